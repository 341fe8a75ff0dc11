// The plot renderer on the graphs of graphs.json in their window: what a draw after a change and
// a redraw pass do (deferral, autoscaling, the index tables, intensity cells, the offscreen
// image, the rubber band), the cell ranges of IndexRangeToPixels, and the graph's draw and
// display methods (legend rows and backgrounds, palette states, refit, overlapped charts).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blink.h"
#include "graphvi.h"
#include "image.h"
#include "linmap.h"
#include "objlist.h"
#include "mgsource/drawtest.h"
#include "panldisp.h"
#include "panldraw.h"
#include "plotsup2.h"
#include "plotsup3.h"
#include "scalesup.h"
#include "window.h"

namespace {

class DrawPlotsTest : public GraphPanelTest {
 protected:
  void SetUp() override {
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    objects_ = DHostObjectCount();
    GraphPanelTest::SetUp();
    if (HasFatalFailure()) return;
    // The panel as stored: no refit of its objects for differing fonts as the window opens.
    ObjHeapHdr(heap_)->flags &= ~0x40000000u;
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
    ValidateRect(vi_.host(), nullptr);
  }
  void TearDown() override {
    WSelectPort(nullptr);
    gMouseTransaction = {nullptr, 0, nullptr};
    for (Control c : {kWaveCtl, kXYCtl, kIntensityCtl, kChartCtl}) {
      if (Obj(c).image != 0) {
        EXPECT_EQ(IDispose(ImageNumber(Obj(c).image)), kNoErr);
      }
      Obj(c).image = 0;
    }
    GraphPanelTest::TearDown();
    EXPECT_EQ(DHostObjectCount(), objects_);
  }
  // The 1-D double value of the control: n values of f(i).
  void Values(Control c, int32 n, double (*f)(int32)) {
    ASSERT_NO_FATAL_FAILURE(Fill(Value(c), {n}, 8));
    Handle h;
    std::memcpy(&h, Value(c), 4);
    for (int32 i = 0; i < n; ++i) reinterpret_cast<double*>(*h + 4)[i] = f(i);
  }
  uInt32 Plots(Control c, int32 redraw = 0, int32 blink = 4) {
    WSelectPort(window_);
    const uInt32 got = DrawPlots(heap_, G(c), Value(c), redraw, 0, blink);
    GdiFlush();
    WSelectPort(nullptr);
    return got;
  }
  // The drawing calls of a draw, as "name" or "DPaintRect t l b r".
  std::vector<std::string> Calls(Control c, int32 redraw = 0, uInt32* result = nullptr) {
    std::vector<std::string> out;
    uInt32 got = 0;
    for (const auto& k : panelkit::RecordDrawing(window_, Rect{0, 0, 1100, 1200},
                                                 [&] { got = DrawPlots(heap_, G(c), Value(c), redraw, 0, 4); })) {
      std::string s = k.name;
      if (k.name == "DPaintRect")
        for (int32 i = 0; i < 4; ++i) s.append(" ").append(std::to_string(k.I16(2 * i)));
      out.push_back(s);
    }
    if (result != nullptr) *result = got;
    return out;
  }
  std::string Erase(Control c) const {
    int32 areas = 0;
    Rect r = GetPlotPartsBounds(heap_, G(c), &areas);
    RectInset(&r, 1, 1);
    return "DPaintRect " + std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
           std::to_string(r.right);
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& s) {
    return std::find(calls.begin(), calls.end(), s) != calls.end();
  }
  static bool Lines(const std::vector<std::string>& calls) {
    return std::any_of(calls.begin(), calls.end(),
                       [](const std::string& s) { return s == "DLineTo" || s == "DPolyLine"; });
  }
  ObjID Area(Control c, int32 n = 0) const { return OFindPart(heap_, G(c), kContentRectID, n); }

  WindowRec** window_ = nullptr;
  int32 objects_ = 0;
};

double Sine(int32 i) { return std::sin(i * 0.01); }
double Ramp(int32 i) { return 5 + 0.1 * i; }

TEST_F(DrawPlotsTest, AHiddenGraphDrawsNothingAndKeepsItsScales) {
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 10, Ramp));
  Obj(kWaveCtl).ddo.hdr.flags |= uInt32(kObjHidden) | uInt32(kGraphAutoscaleX) | uInt32(kGraphAutoscaleY);
  const ScaleMap x = Map(kWaveCtl, kPartXScale), y = Map(kWaveCtl, kPartYScale);
  uInt32 got = 1;
  EXPECT_TRUE(Calls(kWaveCtl, 0, &got).empty());
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).lastValue, x.lastValue);
  EXPECT_EQ(Map(kWaveCtl, kPartYScale).lastValue, y.lastValue);
  Obj(kWaveCtl).ddo.hdr.flags &= ~(uInt32(kObjHidden) | uInt32(kGraphAutoscaleX) | uInt32(kGraphAutoscaleY));
}

TEST_F(DrawPlotsTest, ATransparentAreaIsDrawnByTheWindowsUpdate) {
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 10, Ramp));
  CosmeticObject* area = PanelObj<CosmeticObject>(heap_, Area(kWaveCtl));
  const uInt32 background = area->background;
  area->background = kTransparent;
  Obj(kWaveCtl).ddo.hdr.flags |= kGraphAutoscaleY;
  const double top = Map(kWaveCtl, kPartYScale).lastValue;
  // After the change: only invalidated, nothing autoscaled.
  EXPECT_EQ(Plots(kWaveCtl), kPlotDrawInvalidated);
  EXPECT_NE(Obj(kWaveCtl).ddo.hdr.flags & kGraphRedrawPending, 0u);
  EXPECT_EQ(Map(kWaveCtl, kPartYScale).lastValue, top);
  RECT u{};
  EXPECT_TRUE(GetUpdateRect(vi_.host(), &u, FALSE));
  // The redraw pass of the update autoscales, maps and clears the pending flag.
  (void)Plots(kWaveCtl, 1);
  EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags & kGraphRedrawPending, 0u);
  EXPECT_GE(Map(kWaveCtl, kPartYScale).lastValue, 5.9);
  EXPECT_EQ(Record(kWaveCtl, 0).count, 10);
  // A later redraw pass without a pending draw autoscales nothing.
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 10, Sine));
  const double kept = Map(kWaveCtl, kPartYScale).lastValue;
  (void)Plots(kWaveCtl, 1);
  EXPECT_EQ(Map(kWaveCtl, kPartYScale).lastValue, kept);
  // Through the window's own update: the graph's draw method finishes the deferred draw.
  EXPECT_EQ(Plots(kWaveCtl), kPlotDrawInvalidated);
  WUpdate(window_);
  EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags & kGraphRedrawPending, 0u);
  EXPECT_LE(Map(kWaveCtl, kPartYScale).firstValue, 0.0);
  area = PanelObj<CosmeticObject>(heap_, Area(kWaveCtl));
  area->background = background;
  Obj(kWaveCtl).ddo.hdr.flags &= ~kGraphAutoscaleY;
  ValidateRect(vi_.host(), nullptr);
}

TEST_F(DrawPlotsTest, UnplottableDataOnlyErases) {
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 10, Ramp));
  // A 1-D array of numbers is nothing an XY graph plots.
  const int16 kind = Obj(kWaveCtl).kind;
  Obj(kWaveCtl).kind = kGraphKindXY;
  testkit::DebugCapture debug;
  uInt32 got = 1;
  const auto calls = Calls(kWaveCtl, 0, &got);
  Obj(kWaveCtl).kind = kind;
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(Has(calls, Erase(kWaveCtl)));
  EXPECT_FALSE(Lines(calls));
  EXPECT_TRUE(std::any_of(debug.Lines().begin(), debug.Lines().end(),
                          [](const std::string& l) { return l.find("bad plot type") != std::string::npos; }));
}

TEST_F(DrawPlotsTest, IndexTablesHoldEveryShownIndex) {
  const struct {
    double last;  // the X scale's range 0 .. last
    int32 count;  // the mapped points (0: thinned to the columns)
  } kCases[] = {{69999, 0}, {999, 1000}};
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 70000, Sine));
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.last);
    ASSERT_EQ(SetScaleRange(heap_, Scale(kWaveCtl, kPartXScale), 0, k.last, 1, 1) >= 0, true);
    (void)Plots(kWaveCtl);
    const PlotRecord& r = Record(kWaveCtl, 0);
    if (k.count != 0) EXPECT_EQ(r.count, k.count);
    else EXPECT_LT(r.count, 2000);
    // The last shown index lands on the scale's last pixel: a 16-bit table would wrap it.
    const int16* xs = reinterpret_cast<const int16*>(*r.x + 4);
    EXPECT_EQ(*std::max_element(xs, xs + r.count), Map(kWaveCtl, kPartXScale).lastPixel);
  }
}

TEST_F(DrawPlotsTest, AutoscalingXFollowsTheLongestPlotButNotAnEmptyOne) {
  Obj(kWaveCtl).ddo.hdr.flags |= kGraphAutoscaleX;
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 0, Ramp));
  const ScaleMap before = Map(kWaveCtl, kPartXScale);
  EXPECT_EQ(Plots(kWaveCtl) & kPlotDrawInvalidated, 0u);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).firstValue, before.firstValue);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).lastValue, before.lastValue);
  EXPECT_EQ(Record(kWaveCtl, 0).count, 0);
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 50, Ramp));
  EXPECT_NE(Plots(kWaveCtl) & kPlotDrawInvalidated, 0u);  // the range changed
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).firstValue, 0);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).lastValue, 49);
  Obj(kWaveCtl).ddo.hdr.flags &= ~kGraphAutoscaleX;
}

TEST_F(DrawPlotsTest, XYGraphsMapTheShorterOfTheirArrays) {
  // {x array, y array}: 3 and 5 values give 3 points.
  UPtr v = Value(kXYCtl);
  ASSERT_NO_FATAL_FAILURE(Fill(v, {3}, 8));
  ASSERT_NO_FATAL_FAILURE(Fill(v + 4, {5}, 8));
  Handle hx, hy;
  std::memcpy(&hx, v, 4);
  std::memcpy(&hy, v + 4, 4);
  for (int32 i = 0; i < 5; ++i) {
    if (i < 3) reinterpret_cast<double*>(*hx + 4)[i] = 2.0 * i;
    reinterpret_cast<double*>(*hy + 4)[i] = i == 1 ? 7.0 : 10.0 - i;
  }
  Obj(kXYCtl).ddo.hdr.flags |= kGraphAutoscaleX | kGraphAutoscaleY;
  (void)Plots(kXYCtl);
  Obj(kXYCtl).ddo.hdr.flags &= ~(kGraphAutoscaleX | kGraphAutoscaleY);
  EXPECT_EQ(Record(kXYCtl, 0).count, 3);
  EXPECT_LE(Map(kXYCtl, kPartXScale).firstValue, 0.0);
  EXPECT_GE(Map(kXYCtl, kPartXScale).lastValue, 4.0);
  EXPECT_GE(Map(kXYCtl, kPartYScale).lastValue, 10.0);
  // The points lie where the scales put the values.
  const double xv[3] = {0, 2, 4}, yv[3] = {10, 7, 8};
  int16 px[3], py[3];
  MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, Scale(kXYCtl, kPartXScale))->mapOffset, kTDDbl, xv, 8, 3, px,
                    2);
  MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, Scale(kXYCtl, kPartYScale))->mapOffset, kTDDbl, yv, 8, 3, py,
                    2);
  const PlotRecord& r = Record(kXYCtl, 0);
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(reinterpret_cast<const int16*>(*r.x + 4)[i], px[i]) << i;
    EXPECT_EQ(reinterpret_cast<const int16*>(*r.y + 4)[i], py[i]) << i;
  }
}

TEST_F(DrawPlotsTest, IntensityGraphsTakeTheirCellsAlongTheKindsAxes) {
  const struct {
    int16 kind;
    double xLast, yLast;
  } kCases[] = {{kGraphKindIntensity, 2, 5}, {kGraphKindIntensityTransposed, 5, 2}};
  const int16 kind = Obj(kIntensityCtl).kind;
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.kind);
    Obj(kIntensityCtl).kind = k.kind;
    ASSERT_NO_FATAL_FAILURE(Fill(Value(kIntensityCtl), {2, 5}, 8));
    Obj(kIntensityCtl).ddo.hdr.flags |= kGraphAutoscaleX | kGraphAutoscaleY;
    uInt32 got = 0;
    const auto calls = Calls(kIntensityCtl, 0, &got);
    EXPECT_EQ(Map(kIntensityCtl, kPartXScale).lastValue, k.xLast);
    EXPECT_EQ(Map(kIntensityCtl, kPartYScale).lastValue, k.yLast);
    EXPECT_FALSE(Has(calls, Erase(kIntensityCtl)));  // the bitmap covers the area
  }
  // No cells: the area is erased and no bitmap drawn.
  ASSERT_NO_FATAL_FAILURE(Fill(Value(kIntensityCtl), {0, 0}, 8));
  const auto calls = Calls(kIntensityCtl);
  EXPECT_TRUE(Has(calls, Erase(kIntensityCtl)));
  EXPECT_FALSE(Has(calls, "DCopyBits"));
  Obj(kIntensityCtl).kind = kind;
  Obj(kIntensityCtl).ddo.hdr.flags &= ~(kGraphAutoscaleX | kGraphAutoscaleY);
}

TEST_F(DrawPlotsTest, SmoothUpdatesKeepOneImageUntilTheyStop) {
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 100, Sine));
  Obj(kWaveCtl).ddo.hdr.flags |= kGraphSmoothUpdates;
  (void)Plots(kWaveCtl);
  const uInt32 image = Obj(kWaveCtl).image;
  EXPECT_NE(image, 0u);
  (void)Plots(kWaveCtl);
  EXPECT_EQ(Obj(kWaveCtl).image, image);
  Obj(kWaveCtl).ddo.hdr.flags &= ~kGraphSmoothUpdates;
  (void)Plots(kWaveCtl);
  EXPECT_EQ(Obj(kWaveCtl).image, 0u);
}

TEST_F(DrawPlotsTest, TheRubberBandIsFramedAgainAfterThePlots) {
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 10, Ramp));
  Point band[2] = {{100, 150}, {160, 300}};
  gMouseTransaction = {heap_, G(kWaveCtl), band};
  const struct {
    int16 tool;
    bool framed;
  } kCases[] = {{2, true}, {3, true}, {4, true}, {0, false}, {5, false}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.tool);
    Obj(kWaveCtl).toolMode = k.tool;
    const auto calls = Calls(kWaveCtl);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back() == "DFrameRect", k.framed);
  }
  Obj(kWaveCtl).toolMode = 0;
}

TEST_F(DrawPlotsTest, CellRangesBecomePixelSpans) {
  const ObjID xs = Scale(kWaveCtl, kPartXScale), ys = Scale(kWaveCtl, kPartYScale);
  const struct {
    bool y;
    double lo, hi;
    int32 first, last;
    bool shown;
  } kCases[] = {
      {false, 2.5, 7.5, 2, 7, true},
      {true, 2.5, 7.5, 7, 2, true},  // Y pixels run against the values: the ends swap
      {false, -5, -1.5, 0, 9, false},
      {false, 12, 20, 0, 9, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.lo);
    const ObjID s = k.y ? ys : xs;
    ASSERT_GE(SetScaleRange(heap_, s, k.lo, k.hi, 1, 1), 0);
    int32 first = 0, count = 10;
    int16 low = -1, high = -1;
    EXPECT_EQ(IndexRangeToPixels(heap_, s, &first, &count, &low, &high, 0), 0u);
    if (!k.shown) {
      EXPECT_EQ(low, 0);
      EXPECT_EQ(high, 0);
      continue;
    }
    EXPECT_EQ(first, k.first);
    EXPECT_EQ(count, k.last);
    // The span covers the shown cells, the partly shown ones to their ends.
    const ScaleMap& m = Map(kWaveCtl, k.y ? kPartYScale : kPartXScale);
    EXPECT_LE(low, std::min(m.firstPixel, m.lastPixel));
    EXPECT_GE(high, std::max(m.firstPixel, m.lastPixel));
    const double perCell = std::abs(m.lastPixel - m.firstPixel) / 5.0;
    EXPECT_NEAR(high - low, 6 * perCell, 2);
  }
  // With autoscale the scale takes the cells first.
  int32 first = 0, count = 10;
  int16 low = 0, high = 0;
  EXPECT_NE(IndexRangeToPixels(heap_, xs, &first, &count, &low, &high, 1), 0u);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).firstValue, 0);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).lastValue, 10);
  EXPECT_EQ(low, Map(kWaveCtl, kPartXScale).firstPixel);
}

// ---- The graph's draw and display methods ----

class GraphDrawTest : public DrawPlotsTest {
 protected:
  // The graph drawn as the panel draws it (its value passed or not) into the window.
  void DrawGraph(Control c, bool value) {
    WSelectPort(window_);
    (void)ODraw(heap_, G(c), value ? static_cast<void*>(Value(c)) : nullptr, 0, 4);
    GdiFlush();
    WSelectPort(nullptr);
  }
  int32 Display(Control c) {
    WSelectPort(window_);
    const int32 got = ODisplayVal(heap_, G(c), nullptr, Value(c));
    WSelectPort(nullptr);
    return got;
  }
  int32 Records(Control c) const { return *reinterpret_cast<int32*>(*Info(c)->plots); }
  static RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }
  RGBColor Pixel(int32 h, int32 v) {
    RECT client{};
    GetClientRect(vi_.host(), &client);
    panelkit::OffscreenDIB shot(client.right, client.bottom);
    panelkit::CopyWindowPixels(vi_.host(), shot);
    const Rect port = (*window_)->portRect;
    return Rgb(shot.Pixel(h - port.left, v - port.top));
  }
  static RGBColor OnScreen(RGBColor c) { return DIndexToColor(DColorToIndex(c, 24, nullptr), 24); }
  // The waveform graph holding 100 points at 0.5 over X 0..99, its first plot the blinking one;
  // (h, v) the pixel of its point 50.
  void BlinkingWave(int16* h, int16* v) {
    ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 100, [](int32) { return 0.5; }));
    ASSERT_GE(SetScaleRange(heap_, Scale(kWaveCtl, kPartXScale), 0, 99, 1, 1), 0);
    Obj(kWaveCtl).blinkPlot = 0;
    const double at[2] = {50, 0.5};
    MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, Scale(kWaveCtl, kPartXScale))->mapOffset, kTDDbl, &at[0], 8,
                      1, h, 2);
    MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, Scale(kWaveCtl, kPartYScale))->mapOffset, kTDDbl, &at[1], 8,
                      1, v, 2);
  }
};

TEST_F(GraphDrawTest, LegendRowsFollowTheLabelAndTheRecords) {
  const ObjID legend = OFindPart(heap_, G(kWaveCtl), kPartLegend, 0);
  const ObjID label = Obj(kWaveCtl).legendLabel;
  ASSERT_NE(legend, 0);
  Rect& lr = ObjHdr(heap_, label)->bounds;
  lr.bottom = int16(lr.top + 10);  // rows of 16 pixels
  const struct {
    int32 height, records;
    int32 rows;   // the legend's new height / 16
    int32 after;  // the records then
  } kCases[] = {{50, 3, 3, 3}, {50, 2, 2, 2}, {48, 2, 3, 3}, {50, 9, 4, 9}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.height * 100 + k.records);
    Rect& r = ObjHdr(heap_, legend)->bounds;
    r.bottom = int16(r.top + k.height);
    ASSERT_EQ(EnsurePlotRecords(Info(kWaveCtl), k.records, 0), kNoErr);
    DrawGraph(kWaveCtl, false);
    const Rect& now = ObjHdr(heap_, legend)->bounds;
    EXPECT_EQ(now.bottom - now.top, 16 * k.rows);
    EXPECT_EQ(Records(kWaveCtl), k.after);
  }
}

TEST_F(GraphDrawTest, LegendRowsShareABackgroundOnlyWhenThePlotAreasLookAlike) {
  // The stacked XY graph: two plot areas and two legend rows; the gap between the rows shows
  // whether one background was painted under both.
  const ObjID legend = OFindPart(heap_, G(kXYCtl), kPartLegend, 0);
  ASSERT_NE(legend, 0);
  Rect s0, s1;
  GetLegendRowRects(heap_, G(kXYCtl), 0, &s0, nullptr);
  GetLegendRowRects(heap_, G(kXYCtl), 1, &s1, nullptr);
  const int32 h = ObjHdr(heap_, legend)->bounds.left + 2 + Obj(kXYCtl).legendNameWidth;
  const int32 gap = s0.bottom + 3;
  ASSERT_LT(gap, s1.top);
  const struct {
    RGBColor first, second;
    bool shared;
  } kCases[] = {{0xFFFF00, 0x00FFFF, false}, {0xFFFF00, 0xFFFF00, true}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.second);
    PanelObj<CosmeticObject>(heap_, Area(kXYCtl, 0))->background = k.first;
    PanelObj<CosmeticObject>(heap_, Area(kXYCtl, 1))->background = k.second;
    // What lay there before: the panel's own colour.
    WSelectPort(window_);
    Rect all = ObjHdr(heap_, legend)->bounds;
    (void)DSelectNormPen(0x0000FF, kWhite);
    (void)DPaintRect(&all);
    WSelectPort(nullptr);
    DrawGraph(kXYCtl, false);
    EXPECT_EQ(Pixel(h, (s0.top + s0.bottom) / 2), OnScreen(k.first));
    EXPECT_EQ(Pixel(h, (s1.top + s1.bottom) / 2), OnScreen(k.second));
    EXPECT_EQ(Pixel(h, gap) == OnScreen(k.first), k.shared);
  }
}

TEST_F(GraphDrawTest, PaletteButtonsShowTheScaleModesAndThePress) {
  const ObjID g = G(kWaveCtl);
  const auto part = [&](int32 id) { return OFindPart(heap_, g, id, 0); };
  for (int32 id : {34, 35, 36, 37, 74, 75, 76, 77, 78}) ASSERT_NE(part(id), 0) << id;
  const struct {
    uInt32 flags;
    int16 tool;
    int32 pressed;  // the pressed part id, 0 none
    uInt32 state;   // the press's state word
    int32 id;
    int16 shows;
  } kCases[] = {
      {kGraphAutoscaleX, 0, 0, 0, 34, 1},
      {0, 0, 0, 0, 34, 0},
      {0, 0, 34, 1, 34, 1},
      {kGraphAutoscaleX, 0, 0, 0, 36, 1},
      {0, 0, 0, 0, 36, 0},
      {kGraphAutoscaleY, 0, 0, 0, 37, 1},
      // While 34 is pressed, 36 follows the press's autoscale X bit, not the graph's.
      {0, 0, 34, 0x200000, 36, 1},
      {kGraphAutoscaleX, 0, 34, 0, 36, 0},
      {0, 0, 35, 0x400000, 37, 1},
      {0, 1, 0, 0, 74, 1},
      {0, 1, 0, 0, 76, 0},
      {0, 0, 0, 0, 76, 1},
      {0, 3, 0, 0, 75, 1},
      {0, 0, 75, 1, 75, 1},
      {0, 0, 0, 0, 77, 0},
      {0, 0, 78, 1, 78, 1},
  };
  const uInt32 flags = Obj(kWaveCtl).ddo.hdr.flags;
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.id * 1000 + k.pressed);
    Obj(kWaveCtl).ddo.hdr.flags = (flags & ~(kGraphAutoscaleX | kGraphAutoscaleY)) | k.flags;
    Obj(kWaveCtl).toolMode = k.tool;
    gCurrTrack = {k.pressed ? heap_ : nullptr, k.pressed ? part(k.pressed) : 0, k.state};
    EXPECT_EQ(GraphPaletteButtonState(heap_, g, part(k.id)), k.shows);
  }
  gCurrTrack = {nullptr, 0, 0};
  Obj(kWaveCtl).ddo.hdr.flags = flags;
  Obj(kWaveCtl).toolMode = 0;
}

TEST_F(GraphDrawTest, DrawingAChartRefitsItsHistoryFirst) {
  ChartHistory* h = At<ChartHistory>(Obj(kChartCtl).historyOffset);
  h->total = 100;
  ASSERT_GE(SetScaleRange(heap_, Scale(kChartCtl, kPartXScale), 0, 10, 1, 1), 0);
  Obj(kChartCtl).ddo.hdr.flags |= kGraphChartFollowsEnd;
  DrawGraph(kChartCtl, false);
  EXPECT_EQ(Obj(kChartCtl).ddo.hdr.flags & kGraphChartFollowsEnd, 0u);
  EXPECT_EQ(Map(kChartCtl, kPartXScale).firstValue, 89);
  EXPECT_EQ(Map(kChartCtl, kPartXScale).lastValue, 99);
}

TEST_F(GraphDrawTest, DisplayingAValueDrawsThePlotsOrDefersThem) {
  ASSERT_NO_FATAL_FAILURE(Values(kWaveCtl, 20, Ramp));
  RECT u{};
  // Shown: drawn now, nothing left to the update.
  EXPECT_EQ(Display(kWaveCtl) & 0x20000, 0);
  EXPECT_EQ(Record(kWaveCtl, 0).count, 20);
  EXPECT_FALSE(GetUpdateRect(vi_.host(), &u, FALSE));
  // Greyed, or while displays are deferred: invalidated.
  for (int32 defer : {0, 1}) {
    SCOPED_TRACE(defer);
    if (!defer) Obj(kWaveCtl).ddo.hdr.flags |= kObjGreyed;
    gDeferDisplay = defer;
    EXPECT_EQ(Display(kWaveCtl), 0x20000);
    EXPECT_TRUE(GetUpdateRect(vi_.host(), &u, FALSE));
    Obj(kWaveCtl).ddo.hdr.flags &= ~kObjGreyed;
    gDeferDisplay = 0;
    ValidateRect(vi_.host(), nullptr);
  }
  // Hidden: nothing.
  Obj(kWaveCtl).ddo.hdr.flags |= kObjHidden;
  EXPECT_EQ(Display(kWaveCtl), 0);
  Obj(kWaveCtl).ddo.hdr.flags &= ~kObjHidden;
}

TEST_F(GraphDrawTest, AnOverlappedChartIsRepaintedAroundItsPlots) {
  // A wrap chart repaints the window before and after plotting; a graph leaves it to the update.
  const struct {
    Control c;
    int16 kind;
    bool left;  // an update is left pending
  } kCases[] = {{kChartCtl, kGraphKindChartWrap, false},
                {kChartCtl, kGraphKindChartPage, false},
                {kWaveCtl, kGraphKindWaveformRows, true}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.kind);
    const int16 kind = Obj(k.c).kind;
    Obj(k.c).kind = k.kind;
    ObjHdr(heap_, Area(k.c))->flags |= kObjOverlapped;
    const int32 got = Display(k.c);
    RECT u{};
    EXPECT_EQ((got & 0x20000) != 0, k.left);
    EXPECT_EQ(GetUpdateRect(vi_.host(), &u, FALSE) != 0, k.left);
    ObjHdr(heap_, Area(k.c))->flags &= ~kObjOverlapped;
    Obj(k.c).kind = kind;
    Obj(k.c).ddo.hdr.flags &= ~kGraphRedrawPending;
    ValidateRect(vi_.host(), nullptr);
  }
}

TEST_F(GraphDrawTest, TheBlinkingPlotIsDrawnInTheBlinkColours) {
  int16 h, v;
  ASSERT_NO_FATAL_FAILURE(BlinkingWave(&h, &v));
  const struct {
    int32 blink;
    bool blinking;
  } kCases[] = {{1, true}, {4, false}, {2, false}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.blink);
    (void)Plots(kWaveCtl, 1, k.blink);
    EXPECT_EQ(Pixel(h, v), OnScreen(k.blinking ? BlinkForeColor() : Record(kWaveCtl, 0).lineColor));
    EXPECT_EQ(gPlotBlinkPass, 0);  // nothing left for the next draw
  }
}

// The graph's blink method: a blink pass draws the blinking plot in the blink colours in place, the
// normal pass in its own again; an overlapped graph and an intensity display's blink pass are left
// to the window's update (nothing drawn now).
TEST_F(GraphDrawTest, ABlinkDrawsThePlotsInPlaceOrLeavesThemToTheUpdate) {
  int16 h, v;
  ASSERT_NO_FATAL_FAILURE(BlinkingWave(&h, &v));
  (void)Plots(kWaveCtl, 1, 2);
  ValidateRect(vi_.host(), nullptr);
  const RGBColor line = OnScreen(Record(kWaveCtl, 0).lineColor), blink = OnScreen(BlinkForeColor());
  ASSERT_NE(line, blink);
  auto blinkEvent = [&](Control c, int32 event) {
    WSelectPort(window_);
    (void)OBlink(heap_, G(c), static_cast<void*>(Value(c)), event);
    GdiFlush();
    WSelectPort(nullptr);
    RECT u{};
    const bool left = GetUpdateRect(vi_.host(), &u, FALSE) != 0;
    ValidateRect(vi_.host(), nullptr);
    return left;
  };
  const struct {
    const char* what;
    int32 event;
    bool overlapped;
    RGBColor shown;  // at the plot's point afterwards
    bool update;     // left to the window's update
  } kCases[] = {
      {"blink pass", kBlinkEventBlink, false, blink, false},
      {"normal pass", kBlinkEventNormal, false, line, false},
      {"blink pass, overlapped", kBlinkEventBlink, true, line, true},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    // Overlapped: the graph and its blinkable part, a value display (a hidden one, for the test).
    ObjID display = 0;
    if (k.overlapped) {
      display = ObjNew(heap_, int32(gObjClassTable[kClassCosmetic]->instanceSize), kClassCosmetic);
      ASSERT_NE(display, 0);
      ObjHdr(heap_, display)->owner = G(kWaveCtl);
      ObjHdr(heap_, display)->partId = kPartValueDisplay;
      ObjHdr(heap_, display)->flags |= kObjHidden | kObjOverlapped;
      ObjID parts = Obj(kWaveCtl).ddo.parts;
      ASSERT_EQ(OListInsert(heap_, &parts, display, kOListAppend), kNoErr);
      Obj(kWaveCtl).ddo.parts = parts;
      Obj(kWaveCtl).ddo.hdr.flags |= kObjOverlapped;
    }
    EXPECT_EQ(blinkEvent(kWaveCtl, k.event), k.update);
    EXPECT_EQ(Pixel(h, v), k.shown);
    EXPECT_EQ(gPlotBlinkPass, 0);
    Obj(kWaveCtl).ddo.hdr.flags &= ~kObjOverlapped;
    if (display != 0) {
      EXPECT_EQ(OListRemove(heap_, Obj(kWaveCtl).ddo.parts, display), 1);
      ObjDispose(heap_, display);
    }
  }
  // An intensity graph's blink pass only invalidates its plot area.
  ASSERT_NO_FATAL_FAILURE(Fill(Value(kIntensityCtl), {2, 5}, 8));
  EXPECT_TRUE(blinkEvent(kIntensityCtl, kBlinkEventBlink));
}

}  // namespace
