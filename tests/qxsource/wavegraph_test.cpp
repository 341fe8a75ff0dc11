// "Wave Graph.vi" (tests/qxsource/fixtures/load/wavegraph.json, diagram codeblocks/wavegraph.c)
// runs with its panel in a window on the virtual display: its diagram writes a sine and a cosine
// of 200 points to a waveform graph and shows the value; the window then shows both plots where
// the scales put their values, in their colours, with grids and a legend of two rows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codeblocks/wavegraph_controls.h"
#include "fixtures/load_fixtures.inc"
#include "linmap.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "runkit.h"
#include "scale.h"
#include "stdgraph.h"
#include "testkit.h"

namespace {

class WaveGraphRunTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts)); }
  void SetUp() override {
    testkit::ClearAlerts();
    panelkit::BeginWindowTest();
    pictures_.Make();
  }
  void TearDown() override {
    pictures_.Forget();
    panelkit::EndWindowTest();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  panelkit::RunTimePictures pictures_;
};

RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }
RGBColor OnScreen(RGBColor c) { return DIndexToColor(DColorToIndex(c, 24, nullptr), 24); }

TEST_F(WaveGraphRunTest, TheDiagramsPlotsShowWhereTheScalesPutThem) {
  panelkit::WindowedVI win(kLoadVI_wavegraph, sizeof kLoadVI_wavegraph, "qxwavegraph");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  VIRecordHandle vi = win.vi();
  ObjHeap heap = win.heap();
  HWND host = win.host();
  const ObjID g = ObjID(QX_GRAPH_OBJ);
  ASSERT_EQ(ObjClassOf(heap, g), kClassGraphChart);
  const auto info = [&] {
    return reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, g)->plotInfoOffset);
  };
  const auto record = [&](int32 n) { return reinterpret_cast<PlotRecord*>(*info()->plots + 4) + n; };
  const auto rows = [&] {
    Handle h;
    std::memcpy(&h, reinterpret_cast<UPtr>(*(*vi)->mainDS) + QX_GRAPH_VALUE, 4);
    return h != nullptr && *h != nullptr ? reinterpret_cast<int32*>(*h)[0] : 0;
  };

  auto live = std::make_unique<LiveKernel>();
  ASSERT_EQ(DoRunCommand(vi, 0), kNoErr);
  ASSERT_TRUE(LiveKernel::Until([&] { return rows() == 2 && record(1)->count > 0; }));
  ASSERT_TRUE(LiveKernel::Quiet());
  live.reset();

  // Autoscale X: the 200 points fill the X scale.
  const ObjID xs = OFindPart(heap, g, kPartXScale, 0), ys = OFindPart(heap, g, kPartYScale, 0);
  const ScaleMap& xm = *ScaleMapOf(heap, xs);
  EXPECT_EQ(xm.firstValue, 0);
  EXPECT_EQ(xm.lastValue, 199);

  RECT client{};
  GetClientRect(host, &client);
  panelkit::OffscreenDIB shot(client.right, client.bottom);
  panelkit::CopyWindowPixels(host, shot);
  EXPECT_TRUE(shot.Save("waveform-graph"));
  const Rect port = (*win.window())->portRect;
  auto px = [&](int32 h, int32 v) { return Rgb(shot.Pixel(h - port.left, v - port.top)); };

  // Every point of each plot lies where the scales put its value: in its plot's colour, or the
  // other's where the two cross.
  Handle value;
  std::memcpy(&value, reinterpret_cast<UPtr>(*(*vi)->mainDS) + QX_GRAPH_VALUE, 4);
  const int32 n = reinterpret_cast<int32*>(*value)[1];
  ASSERT_EQ(n, 200);
  std::vector<int32> index(size_t(n), 0);
  for (int32 i = 0; i < n; ++i) index[size_t(i)] = i;
  std::vector<int16> hs(static_cast<size_t>(n)), vs(static_cast<size_t>(n));
  MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, xs)->mapOffset, kTDI32, index.data(), 4, n, hs.data(), 2);
  const RGBColor colors[2] = {OnScreen(record(0)->lineColor), OnScreen(record(1)->lineColor)};
  Rect area = ObjHdr(heap, OFindPart(heap, g, kContentRectID, 0))->bounds;
  RectInset(&area, 1, 1);
  for (int32 p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const int32* ys32 = reinterpret_cast<int32*>(*value) + 2 + p * n;
    MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, ys)->mapOffset, kTDI32, ys32, 4, n, vs.data(), 2);
    int32 own = 0, inside = 0;
    for (int32 i = 0; i < n; ++i) {
      const int16 h = hs[size_t(i)], v = vs[size_t(i)];
      if (h < area.left || h >= area.right || v < area.top || v >= area.bottom) continue;
      ++inside;
      const RGBColor c = px(h, v);
      EXPECT_TRUE(c == colors[0] || c == colors[1]) << i << ": " << std::hex << c;
      own += c == colors[p];
    }
    EXPECT_GT(inside, 190);
    EXPECT_GE(own * 10, inside * 9);
  }

  // The legend: two rows, a sample in each plot's colour and its name as the host writes it.
  const TextRecord label = PanelObj<LabelObject>(heap, PanelObj<GraphObject>(heap, g)->legendLabel)->text;
  for (int32 row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    Rect sample, name;
    GetLegendRowRects(heap, g, row, &sample, &name);
    bool colored = false;
    for (int32 v = sample.top; v < sample.bottom && !colored; ++v)
      for (int32 h = sample.left; h < sample.right && !colored; ++h) colored = px(h, v) == colors[row];
    EXPECT_TRUE(colored);
    auto text = HostText(row == 0 ? "sin" : "cos", label);
    ASSERT_NE(text, nullptr);
    const RECT box{name.left + 2 - port.left, name.top + 1 - port.top, name.right - port.left, name.bottom - port.top};
    EXPECT_TRUE(ShowsHostText(shot, box, *text));
  }
}

}  // namespace
