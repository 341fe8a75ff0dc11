// Drawing a graph's plots as a whole: the erase or invalidation of the plot area, the order of
// fills and lines, the plot-area painting, and a strip chart's circular image, on the graphs of
// graphs.json; pixels read back from 24-bit offscreens.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphvi.h"
#include "image.h"
#include "linmap.h"
#include "mgsource/drawtest.h"
#include "plotsup4.h"
#include "window.h"

namespace {

using Pts = std::vector<std::pair<int16, int16>>;

class DrawOnePlotTest : public GraphPanelTest {
 protected:
  void SetUp() override {
    // The port's clip region lives for the process once made: make it before counting.
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    objects_ = DHostObjectCount();
    GraphPanelTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    for (ImageNumber i : images_) EXPECT_EQ(IDispose(i), kNoErr);
    for (Control c : {kWaveCtl, kChartCtl}) Obj(c).image = 0, Obj(c).stripOffset = 0;
    GraphPanelTest::TearDown();
    // The drawing manager has finished: its pens are gone with it.
    EXPECT_EQ(DHostObjectCount(), objects_);
  }
  PlotRecord& Plot(Control c, int32 n, const Pts& pts, RGBColor color = 0x0000FF) {
    EXPECT_EQ(EnsurePlotRecords(Info(c), std::max(n + 1, 2), 0), kNoErr);
    PlotRecord& r = Record(c, n);
    for (Handle h : {r.x, r.y}) {
      EXPECT_EQ(DZSetHandleSize(h, int32(4 + 2 * pts.size())), kNoErr);
      *reinterpret_cast<int32*>(*h) = int32(pts.size());
    }
    for (size_t i = 0; i < pts.size(); ++i) {
      reinterpret_cast<int16*>(*r.x + 4)[i] = pts[i].first;
      reinterpret_cast<int16*>(*r.y + 4)[i] = pts[i].second;
    }
    r.count = int32(pts.size());
    r.interpolation = 2, r.pointStyle = 0, r.fill = 0, r.lineWidth = 1, r.lineStyle = 0;
    r.lineColor = color;
    return r;
  }
  Rect Area(Control c) const { return ObjHdr(heap_, OFindPart(heap_, G(c), kContentRectID, 0))->bounds; }
  uInt32 Draw(Control c, uInt32 flags, Rect* interior = nullptr) {
    Rect bounds = Area(c), inner = bounds;
    RectInset(&inner, 1, 1);
    if (interior == nullptr) interior = &inner;
    const uInt32 got = DrawOnePlot(heap_, G(c), &bounds, interior, flags, Info(c), 1);
    EXPECT_EQ(bounds.left, Area(c).left);  // given back as it came
    return got;
  }
  // The calls, as "name" or "DPaintRect t l b r" / "DLineTo x y" / "DMoveTo x y".
  std::vector<std::string> Calls(const std::function<void()>& draw) {
    std::vector<std::string> out;
    for (const auto& k : panelkit::RecordDrawing(window_, Rect{0, 0, 1100, 1200}, draw)) {
      std::string s = k.name;
      if (k.name == "DPaintRect")
        for (int32 i = 0; i < 4; ++i) s.append(" ").append(std::to_string(k.I16(2 * i)));
      if (k.name == "DLineTo" || k.name == "DMoveTo")
        s.append(" ").append(std::to_string(k.I16(2))).append(" ").append(std::to_string(k.I16(0)));
      out.push_back(s);
    }
    return out;
  }
  // A 24-bit offscreen of the rectangle (kept to the end of the test).
  ImageNumber Offscreen(Rect r) {
    ImageNumber i = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, 24, &i), kNoErr);
    images_.push_back(i);
    return i;
  }
  static void Paint(Rect r, RGBColor c) {
    (void)DSelectNormPen(c, c);
    (void)DPaintRect(&r);
  }
  WindowRec** window_ = nullptr;
  int32 objects_ = 0;
  std::vector<ImageNumber> images_;
};

TEST_F(DrawOnePlotTest, AreasThatCannotBeErasedNowAreInvalidated) {
  Plot(kWaveCtl, 0, {{100, 100}, {200, 120}});
  const ObjID area = OFindPart(heap_, G(kWaveCtl), kContentRectID, 0);
  const uInt32 background = PanelObj<CosmeticObject>(heap_, area)->background;
  const struct {
    uInt32 areaColor, flags;
    uInt32 result;
    bool erased;
  } cases[] = {
      {background, kPlotDrawErase | kPlotDrawPlots, 0, true},
      {kTransparent, kPlotDrawErase | kPlotDrawPlots | kPlotDrawTransparent, kPlotDrawInvalidated, false},
      {background, kPlotDrawErase | kPlotDrawPlots | kPlotDrawOverlapped, kPlotDrawInvalidated, false},
      // In the window's update the area is drawn whatever lies beneath it.
      {kTransparent, kPlotDrawErase | kPlotDrawPlots | kPlotDrawTransparent | kPlotDrawUpdatePass, 0, true},
      // Without the erase flag nothing is invalidated, and only an update redraws the grids.
      {background, kPlotDrawPlots | kPlotDrawOverlapped, 0, false},
  };
  Rect inner = Area(kWaveCtl);
  RectInset(&inner, 1, 1);
  const std::string erase = "DPaintRect " + std::to_string(inner.top) + " " + std::to_string(inner.left) + " " +
                            std::to_string(inner.bottom) + " " + std::to_string(inner.right);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.flags);
    PanelObj<CosmeticObject>(heap_, area)->background = k.areaColor;
    ValidateRect(vi_.host(), nullptr);
    uInt32 got = 0;
    const auto calls = Calls([&] { got = Draw(kWaveCtl, k.flags); });
    EXPECT_EQ(got, k.result);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), erase), k.erased ? 1 : 0);
    RECT u{};
    EXPECT_EQ(GetUpdateRect(vi_.host(), &u, FALSE) != 0, k.result != 0);
    // The plots are drawn in any case.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DLineTo 200 120"), 1);
  }
  PanelObj<CosmeticObject>(heap_, area)->background = background;
  ValidateRect(vi_.host(), nullptr);
}

TEST_F(DrawOnePlotTest, FillsComeBeforeLinesAndTheLastPlotFirst) {
  Plot(kWaveCtl, 0, {{100, 100}, {110, 110}});
  Plot(kWaveCtl, 1, {{300, 100}, {310, 110}}).fill = kFillZero;
  Record(kWaveCtl, 1).fillColor = 0x00FF00;
  Record(kWaveCtl, 0).fill = kFillZero;
  Record(kWaveCtl, 0).fillColor = 0x00FF00;
  std::vector<std::string> order;
  for (const std::string& s : Calls([&] { (void)Draw(kWaveCtl, kPlotDrawPlots); }))
    if (s == "DPaintPoly" || s.rfind("DLineTo", 0) == 0) order.push_back(s);
  EXPECT_EQ(order, (std::vector<std::string>{"DPaintPoly", "DPaintPoly", "DLineTo 310 110", "DLineTo 110 110"}));
  // Without the plot flag nothing of the records is drawn.
  for (const std::string& s : Calls([&] { (void)Draw(kWaveCtl, kPlotDrawErase); }))
    EXPECT_TRUE(s != "DPaintPoly" && s.rfind("DLineTo", 0) != 0) << s;
}

TEST_F(DrawOnePlotTest, PlotPartPaintsInsideItsClip) {
  const Rect area = Area(kWaveCtl);
  const struct {
    Rect clip;
    bool given;
    std::vector<std::string> paints;
  } cases[] = {
      {{},
       false,
       {"DPaintRect " + std::to_string(area.top + 1) + " " + std::to_string(area.left + 1) + " " +
        std::to_string(area.bottom - 1) + " " + std::to_string(area.right - 1)}},
      {{0, 0, int16(area.top + 10), int16(area.left + 20)},
       true,
       {"DPaintRect " + std::to_string(area.top + 1) + " " + std::to_string(area.left + 1) + " " +
        std::to_string(area.top + 10) + " " + std::to_string(area.left + 20)}},
      {{0, 0, 5, 5}, true, {}},   // misses the plot area: nothing painted, no grid inside it
      {{9, 9, 9, 50}, true, {}},  // an empty clip draws nothing at all
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.paints.size());
    std::vector<std::string> paints;
    for (const std::string& s :
         Calls([&] { DrawPlotPart(heap_, G(kWaveCtl), nullptr, k.given ? &k.clip : nullptr, 0); }))
      if (s.rfind("DPaintRect", 0) == 0) paints.push_back(s);
    EXPECT_EQ(paints, k.paints);
  }
}

TEST_F(DrawOnePlotTest, WrapChartsEraseAroundTheNewestPointsWithARedLine) {
  GraphObject& g = Obj(kChartCtl);
  const int16 kind = g.kind;
  g.kind = kGraphKindChartWrap;
  const Rect area = Area(kChartCtl);
  Rect interior{int16(area.top + 1), int16(area.left + 40), int16(area.bottom - 1), int16(area.left + 60)};
  const auto calls = Calls([&] { (void)Draw(kChartCtl, kPlotDrawErase | kPlotDrawPlots, &interior); });
  g.kind = kind;
  // The erased columns run from one right of the old left to three past its right.
  EXPECT_EQ(interior.left, area.left + 41);
  EXPECT_EQ(interior.right, area.left + 63);
  const std::string moveTo = "DMoveTo " + std::to_string(area.left + 61) + " " + std::to_string(area.top + 1);
  const auto at = std::find(calls.begin(), calls.end(), moveTo);
  ASSERT_NE(at, calls.end());
  ASSERT_NE(at + 1, calls.end());
  EXPECT_EQ(at[1], "DLineTo " + std::to_string(area.left + 61) + " " + std::to_string(area.bottom - 1));
}

// A strip chart's plot area 100 columns wide, its image painted with a colour per column.
class StripImageTest : public DrawOnePlotTest {
 protected:
  void SetUp() override {
    DrawOnePlotTest::SetUp();
    if (HasFatalFailure()) return;
    PanelObjHeader* h = ObjHdr(heap_, OFindPart(heap_, G(kChartCtl), kContentRectID, 0));
    saved_ = h->bounds;
    h->bounds.right = int16(h->bounds.left + 102);
    bounds_ = h->bounds;
    l_ = bounds_.left + 1, r_ = bounds_.right - 1;
    Obj(kChartCtl).image = Offscreen(bounds_);
    screen_ = Offscreen(Rect{0, 0, 800, 800});
    ISetPort(screen_, window_);
  }
  void TearDown() override {
    ObjHdr(heap_, OFindPart(heap_, G(kChartCtl), kContentRectID, 0))->bounds = saved_;
    DrawOnePlotTest::TearDown();
  }
  static RGBColor ColumnColor(int32 k) { return RGBColor(0x100 * (k + 1) + 0x30); }
  // Runs draw with the image as the port and answers the image's row y, column by column.
  std::vector<uInt32> ImageRow(int32 y, const std::function<void()>& draw = nullptr) {
    SavedPort sp{};
    EXPECT_EQ(IOpen(ImageNumber(Obj(kChartCtl).image), &sp), kNoErr);
    if (draw) draw();
    const int32 w = bounds_.right - bounds_.left, h = bounds_.bottom - bounds_.top;
    const std::vector<uInt32> px = drawtest::ReadPort(w, h);
    (void)IClose(ImageNumber(Obj(kChartCtl).image), &sp);
    std::vector<uInt32> row;
    for (int32 x = l_; x < r_; ++x) row.push_back(px[size_t((y - bounds_.top) * w + x - bounds_.left)]);
    return row;
  }
  void PaintColumns() {
    (void)ImageRow(bounds_.top, [&] {
      for (int32 k = 0; k < r_ - l_; ++k)
        Paint(Rect{bounds_.top, int16(l_ + k), bounds_.bottom, int16(l_ + k + 1)}, ColumnColor(k));
    });
  }
  Rect saved_{}, bounds_{};
  int32 l_ = 0, r_ = 0;
  ImageNumber screen_ = 0;
};

TEST_F(StripImageTest, TheImageReachesTheWindowFromItsOffsetOn) {
  PaintColumns();
  for (int32 offset : {0, 30}) {
    SCOPED_TRACE(offset);
    Obj(kChartCtl).stripOffset = offset;
    Paint(Rect{0, 0, 800, 800}, kWhite);
    Rect bounds = bounds_, interior = bounds_;
    RectInset(&interior, 1, 1);
    EXPECT_EQ(DrawOnePlot(heap_, G(kChartCtl), &bounds, &interior, kPlotDrawPlots | kPlotDrawStrip, Info(kChartCtl), 1),
              0u);
    const std::vector<uInt32> px = drawtest::ReadPort(800, 800);
    const int32 y = (bounds_.top + bounds_.bottom) / 2;
    for (int32 k = 0; k < 100; ++k) ASSERT_EQ(px[size_t(y * 800 + l_ + k)], ColumnColor((k + offset) % 100)) << k;
    // The frame row around the area is not the image's.
    EXPECT_EQ(px[size_t(y * 800 + l_ - 1)], kWhite);
    EXPECT_EQ(px[size_t(y * 800 + r_)], kWhite);
  }
}

TEST_F(StripImageTest, NewPointsGoToTheColumnsAtTheOffset) {
  const RGBColor kLine = 0x0000FF;
  const int32 y = bounds_.top + 20;
  const struct {
    int32 offset, shift;
    int32 newOffset;
    std::vector<std::pair<int32, int32>> fresh;  // image column ranges [from, to) that are new
  } cases[] = {
      {30, 10, 40, {{30, 40}}},         {0, 10, 10, {{0, 10}}},  // offset 0 stands for the whole width
      {95, 10, 5, {{95, 100}, {0, 5}}},                          // runs past the right edge: the rest at the left
      {30, -10, 20, {{20, 30}}},        {5, -10, 95, {{0, 5}, {95, 100}}},  // past the left edge
      {30, 150, 0, {{0, 100}}},  // wider than the area: all of it, from 0 again
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.offset << " " << k.shift);
    PaintColumns();
    // A horizontal line over the columns the shift brings in, in window columns before it.
    const int32 x0 = k.shift > 100 ? l_ + k.shift : k.shift > 0 ? r_ - 1 : l_ + k.shift - 1;
    const int32 x1 = k.shift > 100 ? l_ + k.shift + 100 : k.shift > 0 ? r_ + k.shift : l_;
    Plot(kChartCtl, 0, {{int16(x0), int16(y)}, {int16(x1), int16(y)}}, kLine);
    Record(kChartCtl, 1).count = 0;
    Obj(kChartCtl).stripOffset = k.offset;
    std::vector<uInt32> row, above;
    DrawStripPixmap(heap_, G(kChartCtl), Info(kChartCtl), k.shift, 1);
    row = ImageRow(y);
    above = ImageRow(y - 5);
    EXPECT_EQ(Obj(kChartCtl).stripOffset, k.newOffset);
    for (int32 c = 0; c < 100; ++c) {
      bool fresh = false;
      for (const auto& f : k.fresh) fresh = fresh || (c >= f.first && c < f.second);
      // Fresh columns hold the line, erased to the background (or a grid line) above it.
      if (fresh) {
        EXPECT_EQ(row[size_t(c)], kLine) << c;
        EXPECT_NE(above[size_t(c)], ColumnColor(c)) << c;
      } else {
        EXPECT_EQ(above[size_t(c)], ColumnColor(c)) << c;
      }
    }
  }
  // No plot area is an internal failure, and changes nothing.
  Obj(kChartCtl).stripOffset = 7;
  testkit::ClearAlerts();
  DrawStripPixmap(heap_, G(kChartCtl), Info(kChartCtl), 10, 0);
  EXPECT_EQ(Obj(kChartCtl).stripOffset, 7);
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
}

// One loaded VI of the given fixture in a real window; its first control is the graph.
class GraphWindowTest : public testing::Test {
 protected:
  GraphWindowTest(const unsigned char* bytes, size_t size, const char* stem) : vi_(bytes, size, stem) {}
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    ASSERT_EQ(vi_.Load(), kFindFoundNearby);
    ASSERT_EQ(vi_.LoadPanel(), kNoErr);
    heap_ = vi_.heap();
    const ObjID list = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    for (int32 i = 0; i < OListCount(heap_, list); ++i)
      graphs_.push_back(PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, list, i))->control);
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    WSelectPort(nullptr);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    EXPECT_EQ(vi_.Close(), 0);
    panelkit::EndWindowTest();
  }
  PlotInfo* Info(ObjID g) const {
    return reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap_) + PanelObj<GraphObject>(heap_, g)->plotInfoOffset);
  }
  PlotRecord& Record(ObjID g, int32 n) const { return reinterpret_cast<PlotRecord*>(*Info(g)->plots + 4)[n]; }
  // Maps the values (x, y) into record n through the graph's X scale and its plot area's Y scale.
  void Map(ObjID g, int32 n, const std::vector<double>& xs, const std::vector<double>& ys, int32 area = 0) {
    ASSERT_EQ(
        MapIndexedPoints(heap_, Info(g), OFindPart(heap_, g, kPartXScale, 0), OFindPart(heap_, g, kPartYScale, area),
                         &Record(g, n), xs.data(), ys.data(), 8, 8, int32(xs.size()), kTDDbl, kTDDbl),
        0);
  }
  // Paints the graph's plot areas whole and draws its plots into the window's port.
  uInt32 DrawInWindow(ObjHeap heap, ObjID g) {
    WSelectPort(window_);
    int32 areas = 0;
    Rect bounds = GetPlotPartsBounds(heap, g, &areas), interior = bounds;
    RectInset(&interior, 1, 1);
    DrawPlotPart(heap, g, nullptr, nullptr, 1);
    const uInt32 got = DrawOnePlot(heap, g, &bounds, &interior, kPlotDrawErase | kPlotDrawPlots, Info(g), areas);
    GdiFlush();
    WSelectPort(nullptr);
    return got;
  }

  panelkit::WindowedVI vi_;
  ObjHeap heap_ = nullptr;
  std::vector<ObjID> graphs_;
  WindowRec** window_ = nullptr;
};

class GraphWindowShotTest : public GraphWindowTest {
 protected:
  GraphWindowShotTest() : GraphWindowTest(kLoadVI_graphwindow, sizeof kLoadVI_graphwindow, "qxgraphwin") {}
};

RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }
// The colour the drawing shows for an RGB colour: its entry of the application colour table.
RGBColor OnScreen(HWND, RGBColor c) { return DIndexToColor(DColorToIndex(c, 24, nullptr), 24); }

TEST_F(GraphWindowShotTest, SineFilledToZeroOverBarsWithGrids) {
  const ObjID g = graphs_[0];
  // Two periods of a sine over 200 indices; 20 bars of full spacing standing above it.
  std::vector<double> xs(200), ys(200), bx(20), by(20);
  for (int32 i = 0; i < 200; ++i) xs[size_t(i)] = i, ys[size_t(i)] = std::sin(2 * 3.14159265358979 * i / 100);
  for (int32 i = 0; i < 20; ++i) bx[size_t(i)] = 5 + 10 * i, by[size_t(i)] = 1.2 + 0.01 * i;
  // The window's own drawing first: the graph's draw method maps its (empty) value, keeping a
  // record for each legend row.
  const HWND host = vi_.host();
  panelkit::Settle(host, 300, 100);
  ASSERT_NO_FATAL_FAILURE(Map(g, 0, xs, ys));
  ASSERT_NO_FATAL_FAILURE(Map(g, 1, bx, by));
  ASSERT_EQ(Record(g, 0).fill, kFillZero);
  ASSERT_EQ(Record(g, 1).fill, kBarsVertical | kFillZero);
  // The X grid's columns (major and minor), as the grid drawing places them at the ticks.
  std::set<int32> columns;
  uInt32 color = 0;
  for (const auto& c :
       panelkit::RecordDrawing(window_, Rect{0, 0, 300, 600}, [&] { DrawGraphGrids(heap_, g, nullptr, 0, -1, 0); })) {
    if (c.name == "DSelectNormPen") color = c.U32(0);
    if (c.name == "DMoveTo" && color != 0xC0C0C0) columns.insert(c.I16(2));
  }
  ASSERT_GT(columns.size(), 2u);

  ASSERT_EQ(DrawInWindow(heap_, g), 0u);
  RECT client{};
  GetClientRect(host, &client);
  panelkit::OffscreenDIB shot(client.right, client.bottom);
  panelkit::CopyWindowPixels(host, shot);
  EXPECT_TRUE(shot.Save("graph-window"));
  const Rect port = (*window_)->portRect;
  auto px = [&](int32 h, int32 v) { return Rgb(shot.Pixel(h - port.left, v - port.top)); };

  auto row = [&](double value) {
    int16 p = 0;
    MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, OFindPart(heap_, g, kPartYScale, 0))->mapOffset, kTDDbl,
                      &value, 8, 1, &p, 2);
    return int32(p);
  };
  // Below the sine's lowest value only the grids show: a grey at exactly the grid's columns, the
  // background between them.
  const int32 low = row(-1.3);
  const Rect area = ObjHdr(heap_, OFindPart(heap_, g, kContentRectID, 0))->bounds;
  const RGBColor background = px(area.left + 2, row(-1.45));
  for (int32 x = area.left + 1; x < area.right - 1; ++x) {
    const RGBColor c = px(x, low);
    const bool grey = c != background && (c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
    EXPECT_EQ(grey, columns.count(x) == 1) << x;
    if (!grey) {
      EXPECT_EQ(c, background) << x;
    }
  }
  // Between the sine and the zero row: the fill colour, at each quarter period's peak and trough.
  const int32 zero = row(0.0);
  const PlotRecord& sine = Record(g, 0);
  const int16* sx = reinterpret_cast<const int16*>(*sine.x + 4);
  const int16* sy = reinterpret_cast<const int16*>(*sine.y + 4);
  ASSERT_EQ(sine.count, 200);
  for (int32 i : {25, 75, 125, 175}) EXPECT_EQ(px(sx[i] + 1, (sy[i] + zero) / 2), OnScreen(host, 0xB0E0FF)) << i;
  // The bars above the sine, a whole spacing wide.
  const PlotRecord& bars = Record(g, 1);
  const int16* bxs = reinterpret_cast<const int16*>(*bars.x + 4);
  for (int32 i = 0; i < 20; ++i)
    for (int32 dx = -8; dx <= 8; ++dx) ASSERT_EQ(px(bxs[i] + dx, row(1.1)), OnScreen(host, 0xFF8000)) << i << " " << dx;
  // The line in its colour at every mapped point inside the plot area's frame (the host may leave
  // the very last out).
  for (int32 i = 0; i + 1 < sine.count; ++i)
    if (sx[i] > area.left && sx[i] < area.right - 1) {
      EXPECT_EQ(px(sx[i], sy[i]), OnScreen(host, 0x0000C0)) << i;
    }
}

class GraphLooksTest : public GraphWindowTest {
 protected:
  GraphLooksTest() : GraphWindowTest(kLoadVI_graphlooks, sizeof kLoadVI_graphlooks, "qxgraphlooks") {}
};

TEST_F(GraphLooksTest, StoredLooksOutOfRangeDrawWithoutAFailure) {
  // Line widths, point styles, interpolations and fills the drawing does not know, a fill to a
  // plot that is not there and a fill between stacked plots: each record drawn as far as sound.
  const struct {
    int16 lineWidth, pointStyle, interpolation, fill;
  } stored[] = {{9, 8, 2, 0},   {1, 2, 2, 0}, {1, 25, 2, 0}, {1, 0, 7, 16},
                {1, 0, 2, 260}, {1, 0, 2, 3}, {-4, 4, 2, 0}, {1, 0, -1, 31}};
  const ObjID wave = graphs_[0], stacked = graphs_[1];
  for (int32 n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Record(wave, n).lineWidth, stored[n].lineWidth);
    EXPECT_EQ(Record(wave, n).pointStyle, stored[n].pointStyle);
    EXPECT_EQ(Record(wave, n).interpolation, stored[n].interpolation);
    EXPECT_EQ(Record(wave, n).fill, stored[n].fill);
    std::vector<double> xs, ys;
    for (int32 i = 0; i < 20; ++i) xs.push_back(i), ys.push_back(1 + n + (i % 3) * 0.3);
    ASSERT_NO_FATAL_FAILURE(Map(wave, n, xs, ys));
  }
  for (int32 n = 0; n < 2; ++n) {
    std::vector<double> xs, ys;
    for (int32 i = 0; i < 20; ++i) xs.push_back(i), ys.push_back(2 + 3 * n + (i % 4));
    ASSERT_NO_FATAL_FAILURE(Map(stacked, n, xs, ys, n));
  }
  panelkit::Settle(vi_.host(), 300, 100);
  for (ObjID g : {wave, stacked}) {
    testkit::DebugCapture debug;
    EXPECT_EQ(DrawInWindow(heap_, g), 0u);
    for (const std::string& line : debug.Lines()) EXPECT_EQ(line.find("failure"), std::string::npos) << line;
  }
}

}  // namespace
