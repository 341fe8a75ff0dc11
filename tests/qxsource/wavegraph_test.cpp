// Graphs in their windows on the virtual display. "Wave Graph.vi" (fixtures/load/wavegraph.json,
// diagram codeblocks/wavegraph.c) runs: its diagram writes a sine and a cosine of 200 points to a
// waveform graph and shows the value; the window then shows both plots where the scales put their
// values, in their colours, with grids and a legend of two rows. "XY Intensity.vi" shows a curve
// on an XY graph and a surface of cells on an intensity graph, as a diagram's writes would.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codeblocks/wavegraph_controls.h"
#include "fixtures/load_fixtures.inc"
#include "linmap.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "runkit.h"
#include "panldisp.h"
#include "plotsup3.h"
#include "scale.h"
#include "stdgraph.h"
#include "testkit.h"

namespace {

class WaveGraphRunTest : public RunningPanelTest {};

RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }
RGBColor OnScreen(RGBColor c) { return DIndexToColor(DColorToIndex(c, 24, nullptr), 24); }
Handle HandleAt(UPtr p) {
  Handle h;
  std::memcpy(&h, p, 4);
  return h;
}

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

  // The palette buttons show their state: autoscale X on its glyph in white on the dark face,
  // autoscale Y off its glyph in black on the light face. Turned off, X shows the same glyph in
  // black on the light face.
  using Pixels = std::map<RGBColor, std::vector<int32>>;  // a colour's pixels, row by row
  const auto button = [&](const panelkit::OffscreenDIB& d, int32 id) {
    const Rect r = ObjHdr(heap, OFindPart(heap, g, id, 0))->bounds;
    EXPECT_EQ(r.right - r.left, 16);
    EXPECT_EQ(r.bottom - r.top, 16);
    Pixels at;
    for (int32 v = r.top; v < r.bottom; ++v)
      for (int32 h = r.left; h < r.right; ++h)
        at[Rgb(d.Pixel(h - port.left, v - port.top))].push_back((v - r.top) * 16 + h - r.left);
    return at;
  };
  const auto colours = [](const Pixels& at) {
    std::vector<RGBColor> c;
    for (const auto& [colour, where] : at) c.push_back(colour);
    return c;
  };
  const Pixels xOn = button(shot, kPartAutoscaleXOnce), yOff = button(shot, kPartAutoscaleYOnce);
  EXPECT_EQ(colours(xOn), (std::vector<RGBColor>{0x808080, 0xFFFFFF}));
  EXPECT_EQ(colours(yOff), (std::vector<RGBColor>{0x000000, 0xC0C0C0}));
  EXPECT_NE(xOn.count(0xFFFFFF) ? xOn.at(0xFFFFFF) : std::vector<int32>{},
            yOff.count(0x000000) ? yOff.at(0x000000) : std::vector<int32>{});
  PanelObj<GraphObject>(heap, g)->ddo.hdr.flags &= ~uInt32(kGraphAutoscaleX);
  const Rect xb = ObjHdr(heap, OFindPart(heap, g, kPartAutoscaleXOnce, 0))->bounds;
  const RECT xr{xb.left - port.left, xb.top - port.top, xb.right - port.left, xb.bottom - port.top};
  InvalidateRect(host, &xr, FALSE);
  ASSERT_TRUE(panelkit::WaitPainted(host, 5000));
  panelkit::OffscreenDIB after(client.right, client.bottom);
  panelkit::CopyWindowPixels(host, after);
  const Pixels xOff = button(after, kPartAutoscaleXOnce);
  EXPECT_EQ(colours(xOff), (std::vector<RGBColor>{0x000000, 0xC0C0C0}));
  if (xOn.count(0xFFFFFF) && xOff.count(0x000000)) {
    EXPECT_EQ(xOn.at(0xFFFFFF), xOff.at(0x000000));
  }
}

// The part of the window's picture under a rectangle of the port, saved as a screenshot.
bool SavePart(const panelkit::OffscreenDIB& shot, const Rect& port, const Rect& r, const char* name) {
  panelkit::OffscreenDIB part(r.right - r.left, r.bottom - r.top);
  BitBlt(part.DC(), 0, 0, part.width(), part.height(), shot.DC(), r.left - port.left, r.top - port.top, SRCCOPY);
  return part.Save(name);
}

TEST_F(WaveGraphRunTest, XYAndIntensityGraphsShowTheirValues) {
  panelkit::WindowedVI win(kLoadVI_xyintensity, sizeof kLoadVI_xyintensity, "qxxyintensity");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  ObjHeap heap = win.heap();
  const ObjID list = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  ASSERT_EQ(OListCount(heap, list), 2);
  ObjID graphs[2];
  UPtr values[2];
  for (int32 i = 0; i < 2; ++i) {
    const FPDataControllerObject* dco = PanelObj<FPDataControllerObject>(heap, OListAt(heap, list, i));
    graphs[i] = dco->control;
    values[i] = reinterpret_cast<UPtr>(*GetFPDataSpace(heap)) + dco->itemOffset + 4;
  }
  const auto sized = [](UPtr at, std::vector<int32> dims) {
    Handle h;
    std::memcpy(&h, at, 4);
    int32 n = 1;
    for (int32 d : dims) n *= d;
    EXPECT_EQ(DZSetHandleSize(h, int32(4 * dims.size()) + 8 * n), kNoErr);
    std::memcpy(*h, dims.data(), 4 * dims.size());
    return reinterpret_cast<double*>(*h + 4 * dims.size());
  };
  // A curve of 300 points x = sin 3t, y = sin 2t.
  constexpr int32 kPoints = 300;
  double* x = sized(values[0], {kPoints});
  for (int32 i = 0; i < kPoints; ++i) x[i] = std::sin(3 * 2 * 3.14159265358979 * i / kPoints);
  double* y = sized(values[0] + 4, {kPoints});
  for (int32 i = 0; i < kPoints; ++i) y[i] = std::sin(2 * 2 * 3.14159265358979 * i / kPoints);
  // 40 x 30 cells z = i + j on the colour scale 0 .. 68.
  double* z = sized(values[1], {40, 30});
  for (int32 i = 0; i < 40; ++i)
    for (int32 j = 0; j < 30; ++j) z[i * 30 + j] = i + j;
  // The colour table was built from the colour scale when the VI loaded: its ends are the
  // scale's colours below and above the range.
  {
    const IntensityRecord* rec = reinterpret_cast<const IntensityRecord*>(
        *GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, graphs[1])->intensityOffset);
    ASSERT_NE(rec->colorTable, nullptr);
    const IntensityColorTable* t = reinterpret_cast<const IntensityColorTable*>(*rec->colorTable);
    const ScaleMap* zm = ScaleMapOf(heap, OFindPart(heap, graphs[1], kPartZScale, 0));
    EXPECT_EQ(t->count, kIntensityColors);
    EXPECT_EQ(t->colors[0], zm->lowColor);
    EXPECT_EQ(t->colors[255], zm->highColor);
  }
  for (int32 i = 0; i < 2; ++i) (void)DisplayObjValue(heap, graphs[i], nullptr, values[i]);
  panelkit::Settle(win.host(), 300, 100);

  RECT client{};
  GetClientRect(win.host(), &client);
  panelkit::OffscreenDIB shot(client.right, client.bottom);
  panelkit::CopyWindowPixels(win.host(), shot);
  const Rect port = (*win.window())->portRect;
  EXPECT_TRUE(SavePart(shot, port, ObjHdr(heap, graphs[0])->bounds, "xy-graph"));
  EXPECT_TRUE(SavePart(shot, port, ObjHdr(heap, graphs[1])->bounds, "intensity-graph-window"));
  auto px = [&](int32 h, int32 v) { return Rgb(shot.Pixel(h - port.left, v - port.top)); };

  // Every point of the curve in its colour where the scales put it.
  const ObjID g = graphs[0];
  const ObjID xs = OFindPart(heap, g, kPartXScale, 0), ys = OFindPart(heap, g, kPartYScale, 0);
  std::vector<int16> hs(static_cast<size_t>(kPoints)), vs(static_cast<size_t>(kPoints));
  x = reinterpret_cast<double*>(*HandleAt(values[0]) + 4);
  y = reinterpret_cast<double*>(*HandleAt(values[0] + 4) + 4);
  MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, xs)->mapOffset, kTDDbl, x, 8, kPoints, hs.data(), 2);
  MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, ys)->mapOffset, kTDDbl, y, 8, kPoints, vs.data(), 2);
  const PlotInfo* info =
      reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, g)->plotInfoOffset);
  const RGBColor curve = OnScreen(reinterpret_cast<PlotRecord*>(*info->plots + 4)->lineColor);
  Rect inner = ObjHdr(heap, OFindPart(heap, g, kContentRectID, 0))->bounds;
  RectInset(&inner, 1, 1);
  int32 inside = 0;
  for (int32 i = 0; i < kPoints; ++i) {
    const int16 h = hs[size_t(i)], v = vs[size_t(i)];
    if (h < inner.left || h >= inner.right || v < inner.top || v >= inner.bottom) continue;
    ++inside;
    EXPECT_EQ(px(h, v), curve) << i;
  }
  EXPECT_GT(inside, kPoints * 8 / 10);

  // Each checked cell's centre shows a colour of the table, the index rising with the value.
  const ObjID ig = graphs[1];
  const ObjID ix = OFindPart(heap, ig, kPartXScale, 0), iy = OFindPart(heap, ig, kPartYScale, 0);
  const IntensityRecord* rec =
      reinterpret_cast<IntensityRecord*>(*GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, ig)->intensityOffset);
  const IntensityColorTable* table = reinterpret_cast<const IntensityColorTable*>(*rec->colorTable);
  // The nearest entry of the range (the host may round a colour of the 8-bit picture a little).
  const auto indexOf = [&](RGBColor c) {
    int32 best = -1, bestDistance = 1 << 30;
    for (int32 k = 1; k < kIntensityColors - 1; ++k) {
      const RGBColor t = table->colors[k];
      int32 d = 0;
      for (int32 shift : {0, 8, 16}) d += std::abs(int32((c >> shift) & 0xFF) - int32((t >> shift) & 0xFF));
      if (d < bestDistance) best = k, bestDistance = d;
    }
    return bestDistance <= 24 ? best : -1;
  };
  std::vector<int32> byValue(69, -1);
  for (int32 i = 0; i < 40; i += 3)
    for (int32 j = 0; j < 30; j += 3) {
      const double c[2] = {i + 0.5, j + 0.5};
      int16 h, v;
      MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, ix)->mapOffset, kTDDbl, &c[0], 8, 1, &h, 2);
      MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, iy)->mapOffset, kTDDbl, &c[1], 8, 1, &v, 2);
      const int32 k = indexOf(px(h, v));
      EXPECT_GT(k, 0) << i << " " << j;
      byValue[size_t(i + j)] = k;
    }
  int32 last = 0;
  for (int32 k : byValue) {
    if (k < 0) continue;
    EXPECT_GE(k, last);
    last = k;
  }
  EXPECT_GT(last, 200);  // the largest values near the red end
}

// With both scales fixed a new value changes no range: its display alone must draw the plots over
// the erased plot area, as a whole redraw of the window then draws them. The last paint before it
// updated only a strip of the content below the graph: the display is not held to that strip.
TEST_F(WaveGraphRunTest, ANewValueOnFixedScalesIsDrawnByItsDisplay) {
  panelkit::WindowedVI win(kLoadVI_wavegraph, sizeof kLoadVI_wavegraph, "qxwavegraphfixed");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  ObjHeap heap = win.heap();
  HWND host = win.host();
  const ObjID g = ObjID(QX_GRAPH_OBJ);
  PanelObj<GraphObject>(heap, g)->ddo.hdr.flags &= ~uInt32(kGraphAutoscaleX | kGraphAutoscaleY);
  const ObjID list = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  ASSERT_EQ(OListCount(heap, list), 1);
  const UPtr value = reinterpret_cast<UPtr>(*GetFPDataSpace(heap)) +
                     PanelObj<FPDataControllerObject>(heap, OListAt(heap, list, 0))->itemOffset + 4;
  ASSERT_TRUE(panelkit::WaitPainted(host, 5000));

  RECT client{};
  GetClientRect(host, &client);
  const Rect port = (*win.window())->portRect;
  Rect area = ObjHdr(heap, OFindPart(heap, g, kContentRectID, 0))->bounds;
  RectInset(&area, 1, 1);
  const auto shoot = [&] {
    auto shot = std::make_unique<panelkit::OffscreenDIB>(client.right, client.bottom);
    panelkit::CopyWindowPixels(host, *shot);
    return shot;
  };
  const auto areaPixels = [&](const panelkit::OffscreenDIB& shot) {
    std::vector<RGBColor> at;
    for (int32 v = area.top; v < area.bottom; ++v)
      for (int32 h = area.left; h < area.right; ++h) at.push_back(Rgb(shot.Pixel(h - port.left, v - port.top)));
    return at;
  };
  const PlotInfo* info =
      reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, g)->plotInfoOffset);
  const RGBColor trace = OnScreen(reinterpret_cast<PlotRecord*>(*info->plots + 4)->lineColor);
  const auto traced = [&](const std::vector<RGBColor>& at) { return std::count(at.begin(), at.end(), trace); };
  EXPECT_EQ(traced(areaPixels(*shoot())), 0);
  const Rect content = HeapRoot(heap)->contentRect;
  ASSERT_GT(content.bottom, ObjHdr(heap, g)->bounds.bottom + 2);
  const RECT strip{content.left - port.left, content.bottom - 2 - port.top, content.right - port.left,
                   content.bottom - port.top};
  InvalidateRect(host, &strip, FALSE);
  ASSERT_TRUE(panelkit::WaitPainted(host, 5000));

  // One plot of 101 points, a ramp from -1000 to 1000 over the X scale's 0 .. 100.
  constexpr int32 kPoints = 101;
  Handle h = HandleAt(value);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(DZSetHandleSize(h, 8 + 4 * kPoints), kNoErr);
  int32* d = reinterpret_cast<int32*>(*h);
  d[0] = 1, d[1] = kPoints;
  for (int32 i = 0; i < kPoints; ++i) d[2 + i] = 20 * i - 1000;
  (void)DisplayObjValue(heap, g, nullptr, value);
  ASSERT_TRUE(panelkit::WaitPainted(host, 5000));
  const auto shown = shoot();
  EXPECT_TRUE(SavePart(*shown, port, ObjHdr(heap, g)->bounds, "waveform-graph-fixed-display"));
  const ObjID xs = OFindPart(heap, g, kPartXScale, 0), ys = OFindPart(heap, g, kPartYScale, 0);
  std::vector<int32> index(kPoints);
  for (int32 i = 0; i < kPoints; ++i) index[size_t(i)] = i;
  std::vector<int16> hs(kPoints), vs(kPoints);
  MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, xs)->mapOffset, kTDI32, index.data(), 4, kPoints, hs.data(), 2);
  MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, ys)->mapOffset, kTDI32, *h + 8, 4, kPoints, vs.data(), 2);
  int32 inside = 0;
  for (int32 i = 0; i < kPoints; ++i) {
    const int16 ph = hs[size_t(i)], pv = vs[size_t(i)];
    if (ph < area.left || ph >= area.right || pv < area.top || pv >= area.bottom) continue;
    ++inside;
    EXPECT_EQ(Rgb(shown->Pixel(ph - port.left, pv - port.top)), trace) << i;
  }
  EXPECT_GT(inside, kPoints * 9 / 10);

  // A whole redraw draws the same plot area.
  const std::vector<RGBColor> before = areaPixels(*shown);
  InvalidateRect(host, nullptr, FALSE);
  ASSERT_TRUE(panelkit::WaitPainted(host, 5000));
  EXPECT_TRUE(areaPixels(*shoot()) == before);
}

}  // namespace
