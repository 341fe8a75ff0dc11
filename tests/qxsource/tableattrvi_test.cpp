// A VI whose compiled diagram works the attributes of its own table through the attribute entry
// of the routine table (fixtures/tableattrvi): run with the kernel on the user-interface thread
// and on the execution thread, it reads back what it wrote, every handler having run on the
// user-interface thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "attrsupp.h"
#include "device.h"
#include "exec.h"
#include "fixtures/tableattrvi_fixtures.inc"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "runkit.h"
#include "setstate.h"
#include "table.h"
#include "tableattrvi/tattrs_controls.h"
#include "testkit.h"
#include "thread.h"
#include "window.h"

namespace {

std::vector<uInt32> gServedOn;
void RecordThread(uInt32 id) { gServedOn.push_back(id); }

class TableAttrVITest : public DiagramVITest {
 protected:
  void SetUp() override {
    DiagramVITest::SetUp();
    SetAttrServeProbe(RecordThread);
    gServedOn.clear();
  }
  void TearDown() override {
    SetAttrServeProbe(nullptr);
    DiagramVITest::TearDown();
  }
  uInt32 At(uInt32 off) const { return DiagramVITest::At<uInt32>(off); }

  // The values read back, in the order of the data members; then the table's own words.
  std::vector<uInt32> RunOnce(bool execThread, const char* shotName) {
    std::vector<uInt32> r;
    EXPECT_NO_FATAL_FAILURE(OpenAndRun(kTableAttrVI, sizeof kTableAttrVI, "qxtableattrs", execThread));
    if (HasFatalFailure()) return r;
    ObjHeap heap = win_->heap();
    for (uInt32 off : {QX_DATA_OROW, QX_DATA_OCOL, QX_DATA_SROW, QX_DATA_SCOL, QX_DATA_NROWS, QX_DATA_NCOLS,
                       QX_DATA_HCOUNT, QX_DATA_HLEN, QX_DATA_HCHAR, QX_DATA_COLOUR, QX_DATA_WIDTH})
      r.push_back(At(off));
    // The stored words: the origin and the selection.
    const int32 rec = int32(PanelObj<TableObject>(heap, QX_TABLE_OBJ)->itemOffset);
    for (const int32 field : std::initializer_list<int32>{kTSOriginRow, kTSOriginCol, kTSSelection, kTSSelection + 4,
                                                          kTSSelection + 8, kTSSelection + 12}) {
      int32 v;
      std::memcpy(&v, *GetFPDataSpace(heap) + rec + field, 4);
      r.push_back(uInt32(v));
    }
    Close(shotName);
    return r;
  }
};

TEST_F(TableAttrVITest, AttributesRoundTripFromEitherThread) {
  const uInt32 uiThread = GetCurrentThreadId();
  for (bool execThread : {false, true}) {
    SCOPED_TRACE(execThread ? "execution thread" : "user-interface thread");
    gServedOn.clear();
    const std::vector<uInt32> r = RunOnce(execThread, execThread ? "table-attributes" : "table-attributes-ui-thread");
    ASSERT_FALSE(HasFatalFailure());
    // Thirteen requests, each served once, on the user-interface thread.
    EXPECT_EQ(gServedOn.size(), 13u);
    for (uInt32 t : gServedOn) EXPECT_EQ(t, uiThread);
    // Origin (3, 1); selection from (2, 1), 2 x 3; headers "Time", "Value"; the active column's
    // text colour and width.
    EXPECT_EQ(r, (std::vector<uInt32>{3, 1, 2, 1, 2, 3, 2, 5, 'V', 0x00FF00, 70, 3, 1, 2, 1, 4, 4}));
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
