// A VI whose compiled diagram replaces its graph's cursors through the attribute entry of the
// routine table (fixtures/cursorattrvi): the cursor list, the selection and the active cursor's
// name and x, written and read back on the user-interface thread and on the execution thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "attrsupp.h"
#include "cursorattrvi/cattrs_controls.h"
#include "exec.h"
#include "fixtures/cursorattrvi_fixtures.inc"
#include "graphcrs.h"
#include "kernel.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "runkit.h"
#include "testkit.h"
#include "thread.h"

namespace {

std::vector<uInt32> gServedOn;
void RecordThread(uInt32 id) { gServedOn.push_back(id); }

std::string NameOf(const GraphCursor& c) {
  int32 n = 0;
  if (c.name == nullptr || *c.name == nullptr) return "";
  std::memcpy(&n, *c.name, 4);
  return std::string(*c.name + 4, *c.name + 4 + n);
}

class CursorAttrVITest : public DiagramVITest {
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
};

TEST_F(CursorAttrVITest, TheCursorsRoundTripFromEitherThread) {
  const uInt32 uiThread = GetCurrentThreadId();
  for (bool execThread : {false, true}) {
    SCOPED_TRACE(execThread ? "execution thread" : "user-interface thread");
    gServedOn.clear();
    ASSERT_NO_FATAL_FAILURE(OpenAndRun(kCursorAttrVI, sizeof kCursorAttrVI, "qxcursorattrs", execThread));
    // Eight requests, each served once, on the user-interface thread.
    EXPECT_EQ(gServedOn.size(), 8u);
    for (uInt32 t : gServedOn) EXPECT_EQ(t, uiThread);
    // The list read back as written: "one" first, "two" red... green and not draggable, "six"
    // at x 30 with point style 16; cursor style 5 stored as 6 reads 5 again.
    EXPECT_EQ(At<uInt32>(QX_DATA_COUNT), 3u);
    EXPECT_EQ(At<uInt32>(QX_DATA_LEN0), 3u);
    EXPECT_EQ(At<uInt32>(QX_DATA_CHAR0), uInt32('o'));
    EXPECT_EQ(At<uInt32>(QX_DATA_COLOUR1), 0x00FF00u);
    EXPECT_EQ(At<uInt32>(QX_DATA_STYLE0), 5u);
    EXPECT_EQ(At<uInt32>(QX_DATA_POINT2), 16u);
    EXPECT_EQ(At<uInt32>(QX_DATA_DRAG1), 0u);
    EXPECT_EQ(At<double>(QX_DATA_X2), 30);
    // The selection 2, 0, 2, 7, -1 reads 0, 2.
    EXPECT_EQ(At<uInt32>(QX_DATA_NSEL), 2u);
    EXPECT_EQ(At<uInt32>(QX_DATA_SEL0), 0u);
    EXPECT_EQ(At<uInt32>(QX_DATA_SEL1), 2u);
    // The active cursor (1): its name, and its position after its x alone was written.
    EXPECT_EQ(At<uInt32>(QX_DATA_ALEN), 3u);
    EXPECT_EQ(At<uInt32>(QX_DATA_ACHAR), uInt32('t'));
    EXPECT_EQ(At<double>(QX_DATA_AX), 25);
    EXPECT_EQ(At<double>(QX_DATA_AY), 2);
    // The graph holds them: the stored cursor "old" is gone.
    ObjHeap heap = win_->heap();
    int32 n = 0;
    const GraphCursor* cs = GetGraphCursors(heap, QX_GRAPH_OBJ, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(NameOf(cs[0]), "one");
    EXPECT_EQ(NameOf(cs[2]), "six");
    EXPECT_EQ(cs[0].flags & 0x1F, 6u | kCursorShowName);
    EXPECT_EQ(cs[1].flags & kCursorNoDrag, uInt32(kCursorNoDrag));
    EXPECT_EQ(cs[2].pointStyle, 19u);
    EXPECT_EQ(cs[0].selected, kCursorTrue);
    EXPECT_EQ(cs[1].selected, 0);
    EXPECT_EQ(cs[2].selected, kCursorTrue);
    // X 0..100 on the plot area's 80..400: x 25 stands at 160.
    EXPECT_EQ(cs[1].x, 25);
    EXPECT_EQ(cs[1].h, 160);
    Close(execThread ? "cursor-attributes" : nullptr);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
