// A VI whose compiled diagram works the attributes of its own chart, graph, intensity graph and
// slide through the attribute entry of the routine table (fixtures/graphattrvi): run with the
// kernel on the user-interface thread and on the execution thread, it reads back what it wrote,
// every handler having run on the user-interface thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "attrsupp.h"
#include "device.h"
#include "exec.h"
#include "gencode.h"
#include "fixtures/graphattrvi_fixtures.inc"
#include "graphattrvi/gattrs_controls.h"
#include "grafattr.h"
#include "instr.h"
#include "kernel.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "runkit.h"
#include "scale.h"
#include "setstate.h"
#include "stdgraph.h"
#include "testkit.h"
#include "thread.h"
#include "window.h"

namespace {

std::vector<uInt32> gServedOn;
void RecordThread(uInt32 id) { gServedOn.push_back(id); }

struct ReadBack {
  uInt32 count = 0, colour = 0, width = 0, gridX = 0, gridY = 0, zCount = 0, zMid = 0;
  double first = 0, last = 0, xHi = 0, yLo = 0, yHi = 0, incr = 0;
  double chartEnd = 0;  // the chart's X scale, as stored
  uInt32 recordColour = 0;
};

class GraphAttrVITest : public DiagramVITest {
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

  ReadBack RunOnce(bool execThread, const char* shotName) {
    ReadBack r;
    EXPECT_NO_FATAL_FAILURE(OpenAndRun(kGraphAttrVI, sizeof kGraphAttrVI, "qxgraphattrs", execThread));
    if (HasFatalFailure()) return r;
    ObjHeap heap = win_->heap();
    r.count = At<uInt32>(QX_DATA_COUNT);
    r.first = At<double>(QX_DATA_FIRST);
    r.last = At<double>(QX_DATA_LAST);
    r.xHi = At<double>(QX_DATA_XHI);
    r.yLo = At<double>(QX_DATA_YLO);
    r.yHi = At<double>(QX_DATA_YHI);
    r.colour = At<uInt32>(QX_DATA_COLOUR);
    r.width = At<uInt32>(QX_DATA_WIDTH);
    r.gridX = At<uInt32>(QX_DATA_GRIDX);
    r.gridY = At<uInt32>(QX_DATA_GRIDY);
    r.incr = At<double>(QX_DATA_INCR);
    r.zCount = At<uInt32>(QX_DATA_ZCOUNT);
    r.zMid = At<uInt32>(QX_DATA_ZMID);
    GetScaleDisplayRange(ScaleMapOf(heap, OFindPart(heap, QX_CHART_OBJ, kPartXScale, 0)), nullptr, &r.chartEnd);
    const GraphObject* g = PanelObj<GraphObject>(heap, QX_GRAPH_OBJ);
    const PlotInfo* info = reinterpret_cast<const PlotInfo*>(*GetFPDataSpace(heap) + g->plotInfoOffset);
    r.recordColour = reinterpret_cast<const PlotRecord*>(*info->plots + 4)->lineColor;
    Close(shotName);
    return r;
  }
};

TEST_F(GraphAttrVITest, AttributesRoundTripFromEitherThread) {
  const uInt32 uiThread = GetCurrentThreadId();
  for (bool execThread : {false, true}) {
    SCOPED_TRACE(execThread ? "execution thread" : "user-interface thread");
    gServedOn.clear();
    const ReadBack r = RunOnce(execThread, execThread ? "graph-attributes" : "graph-attributes-ui-thread");
    ASSERT_FALSE(HasFatalFailure());
    // Seventeen requests, each served once, on the user-interface thread.
    EXPECT_EQ(gServedOn.size(), 17u);
    for (uInt32 t : gServedOn) EXPECT_EQ(t, uiThread);
    // The last 100 of 1000 points, oldest first; the X scale ends at the newest.
    EXPECT_EQ(r.count, 100u);
    EXPECT_EQ(r.first, 900);
    EXPECT_EQ(r.last, 999);
    EXPECT_EQ(r.xHi, 999);
    EXPECT_EQ(r.chartEnd, 999);
    EXPECT_EQ(r.yLo, 0);
    EXPECT_EQ(r.yHi, 50);
    EXPECT_EQ(r.colour, 0xFF0000u);
    EXPECT_EQ(r.recordColour, 0xFF0000u);
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.gridX, 0x00FF00u);
    EXPECT_EQ(r.gridY, 0x0000FFu);
    EXPECT_EQ(r.incr, 2.5);
    EXPECT_EQ(r.zCount, 256u);
    EXPECT_EQ(r.zMid, 128u << 16);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
