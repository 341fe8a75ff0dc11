// Graphs and charts of a panel made by the VI builder: each family loads with its data-space
// records placed, shows in a window and closes without a failure report; the class's small
// routines (plot count, legend rows, clearing, update mode, palette) on the loaded objects; and
// the damaged graphs the panel load refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "findvi.h"
#include "graphvi.h"
#include "image.h"
#include "instr.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "plotsupp.h"
#include "stdgraph.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

TEST_F(GraphPanelTest, EveryFamilyLoadsItsRecordsAtTheirPlaces) {
  const struct {
    Control c;
    int16 kind;
    bool intensity, history;
    int32 plots;  // plot records made by the builder, and CountGraphPlots
    int32 areas;
  } kCases[] = {
      {kWaveCtl, 1, false, false, 2, 1},   {kXYCtl, 0, false, false, 2, 2},     {kIntensityCtl, 3, true, false, 1, 1},
      {kChartCtl, 103, false, true, 2, 1}, {kIChartCtl, 104, true, true, 1, 1}, {kWave2DCtl, 2, false, false, 1, 1},
  };
  const int32 dsSize = DZGetHandleSize(GetFPDataSpace(heap_));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    const GraphObject& g = Obj(c.c);
    EXPECT_EQ(g.kind, c.kind);
    EXPECT_EQ(g.image, 0u);
    EXPECT_GE(g.plotInfoOffset, 200);
    EXPECT_LE(g.plotInfoOffset + int32(sizeof(PlotInfo)), dsSize);
    EXPECT_EQ(g.intensityOffset != 0, c.intensity);
    EXPECT_EQ(g.historyOffset != 0, c.history);
    EXPECT_EQ((g.ddo.hdr.flags & kGraphChartFollowsEnd) != 0, c.history);
    const PlotInfo& info = *At<PlotInfo>(g.plotInfoOffset);
    ASSERT_NE(info.plots, nullptr);
    EXPECT_EQ(*reinterpret_cast<int32*>(*info.plots), c.plots);
    const PlotRecord& r0 = *reinterpret_cast<PlotRecord*>(*info.plots + 4);
    EXPECT_EQ(r0.interpolation, 2);
    EXPECT_EQ(r0.lineWidth, 1);
    EXPECT_EQ(r0.lineColor, 0xFFFFFFu);
    EXPECT_EQ(CountGraphPlots(heap_, G(c.c)), c.areas);
    if (c.history) {
      const ChartHistory& h = *At<ChartHistory>(g.historyOffset);
      EXPECT_EQ(h.total, 0);
      ASSERT_NE(h.buffer, nullptr);
      EXPECT_EQ(*reinterpret_cast<int32*>(*h.buffer), c.kind == 103 ? 64 : 8);
    }
  }
}

TEST_F(GraphPanelTest, EveryFamilyShowsInAWindowAndCloses) {
  WindowRec** w = vi_.Show();
  ASSERT_NE(w, nullptr);
  panelkit::Settle(vi_.host(), 200, 50);
  // Each value shown, each graph selected and asked for help and a pop-up: none ends in a
  // failure report.
  for (size_t i = 0; i < dcos_.size(); ++i) {
    const ObjID g = G(Control(i));
    (void)DisplayObjValue(heap_, g, nullptr, Value(Control(i)));
    (void)OSelect(heap_, g, 0, 0, 0);
    (void)OHelp(heap_, g, 0, 0, 0);
    (void)OPopup(heap_, g, 0, 0, 0);
  }
  panelkit::Pump(50);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(GraphPanelTest, PlotCountFollowsTheShownPlotAreas) {
  const ObjID g = G(kXYCtl);
  ObjID areas[2] = {OFindPart(heap_, g, kContentRectID, 0), OFindPart(heap_, g, kContentRectID, 1)};
  ASSERT_NE(areas[0], 0);
  ASSERT_NE(areas[1], 0);
  for (ObjID a : areas) ObjHdr(heap_, a)->flags |= kObjHidden;
  EXPECT_EQ(CountGraphPlots(heap_, g), 0);
  ObjHdr(heap_, areas[0])->flags &= ~kObjHidden;
  ObjHdr(heap_, areas[0])->ordinal = 3;
  EXPECT_EQ(CountGraphPlots(heap_, g), 4);
}

TEST_F(GraphPanelTest, LegendRowsStackByTheLabelsHeight) {
  // The builder's legend: top 30, from 525 to 615; its label 14 high; the name column 40 wide.
  const Rect legend = ObjHdr(heap_, OFindPart(heap_, G(kWaveCtl), kPartLegend, 0))->bounds;
  ASSERT_EQ(legend.top, 30);
  ASSERT_EQ(legend.left, 525);
  ASSERT_EQ(legend.right, 615);
  const struct {
    int32 row;
    Rect sample, name;
  } kCases[] = {
      {0, {32, 566, 46, 612}, {32, 526, 46, 565}},
      {1, {52, 566, 66, 612}, {52, 526, 66, 565}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.row);
    Rect sample{-1, -1, -1, -1}, name{-1, -1, -1, -1};
    GetLegendRowRects(heap_, G(kWaveCtl), c.row, &sample, &name);
    EXPECT_EQ(std::memcmp(&sample, &c.sample, sizeof sample), 0) << sample.top << " " << sample.left;
    EXPECT_EQ(std::memcmp(&name, &c.name, sizeof name), 0) << name.top << " " << name.left;
  }
  Rect only{};
  GetLegendRowRects(heap_, G(kWaveCtl), 1, nullptr, &only);  // either rectangle may be left out
  EXPECT_EQ(only.top, 52);
  // Rows of 14 + 6 pixels fit the legend's height.
  EXPECT_EQ(GetLegendRowCount(heap_, G(kWaveCtl)), (legend.bottom - legend.top) / 20);
}

// The grid lines a drawing makes, in order: {vertical, position, colour}.
struct GridLine {
  bool vertical;
  int32 at;
  uInt32 color;
  bool operator==(const GridLine& o) const { return vertical == o.vertical && at == o.at && color == o.color; }
};
std::vector<GridLine> GridLines(const std::vector<panelkit::PictCall>& calls) {
  std::vector<GridLine> out;
  uInt32 color = 0;
  int32 h = 0, v = 0;
  for (const auto& c : calls) {
    if (c.name == "DSelectNormPen") color = c.U32(0);
    if (c.name == "DMoveTo") v = c.I16(0), h = c.I16(2);
    if (c.name == "DLine") out.push_back(c.I16(2) == 0 ? GridLine{true, h, color} : GridLine{false, v, color});
  }
  return out;
}

TEST_F(GraphPanelTest, GridsDrawAtTheTicksOfEachAskedPlotArea) {
  WindowRec** w = vi_.Show();
  ASSERT_NE(w, nullptr);
  auto draw = [&](Control c, const Rect* clip, int32 count, int32 ordinal, int16 offset = 0) {
    return GridLines(panelkit::RecordDrawing(w, Rect{0, 0, 1100, 1200},
                                             [&] { DrawGraphGrids(heap_, G(c), clip, count, ordinal, offset); }));
  };
  // The waveform graph: an X grid in grey, no Y grid: vertical lines only, twice (two passes).
  GraphObject& g = Obj(kWaveCtl);
  ASSERT_EQ(g.xGridColor, 0x808080u);
  ASSERT_EQ(g.yGridColor, kTransparent);
  const ScaleMap& xm = Map(kWaveCtl, kPartXScale);
  const auto plain = draw(kWaveCtl, nullptr, 0, -1);
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(plain.size() % 2, 0u);
  const std::vector<GridLine> pass(plain.begin(), plain.begin() + plain.size() / 2);
  EXPECT_EQ(std::vector<GridLine>(plain.begin() + plain.size() / 2, plain.end()), pass);
  for (const GridLine& l : plain) {
    EXPECT_TRUE(l.vertical);
    EXPECT_EQ(l.color, 0x808080u);
    EXPECT_NE(l.at, xm.firstPixel);
    EXPECT_NE(l.at, xm.lastPixel);
  }
  // Moved sideways by the offset.
  const auto moved = draw(kWaveCtl, nullptr, 0, -1, 7);
  ASSERT_EQ(moved.size(), plain.size());
  EXPECT_EQ(moved[0].at, plain[0].at + 7);
  // With minor lines: pass 0 adds them (in another shade), pass 1 draws the majors again.
  g.ddo.hdr.flags |= kGraphXMinorGrid;
  const auto minor = draw(kWaveCtl, nullptr, 0, -1);
  g.ddo.hdr.flags &= ~kGraphXMinorGrid;
  ASSERT_GT(minor.size(), plain.size());
  EXPECT_EQ(std::vector<GridLine>(minor.end() - int32(pass.size()), minor.end()), pass);
  int32 shaded = 0;
  for (size_t i = 0; i + pass.size() < minor.size(); ++i) shaded += minor[i].color != 0x808080u;
  EXPECT_EQ(size_t(shaded), minor.size() - plain.size());
  // A plot area of the grid's own colour gets pass 0 only.
  CosmeticObject* area = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kWaveCtl), kContentRectID, 0));
  const uInt32 back = area->background;
  area->background = 0x808080;
  EXPECT_EQ(draw(kWaveCtl, nullptr, 0, -1), pass);
  area->background = back;
  // A clip that misses the plot area draws nothing.
  const Rect away{900, 900, 950, 950};
  EXPECT_TRUE(draw(kWaveCtl, &away, 0, -1).empty());
  // The stacked XY graph with only a Y grid: ordinal 1 draws inside plot area 1 only, -1 in both.
  GraphObject& xy = Obj(kXYCtl);
  xy.xGridColor = kTransparent;
  xy.yGridColor = 0x00FF00;
  Rect areas[2];
  for (int32 n = 0; n < 2; ++n) areas[n] = ObjHdr(heap_, OFindPart(heap_, G(kXYCtl), kContentRectID, n))->bounds;
  const auto one = draw(kXYCtl, nullptr, 2, 1), both = draw(kXYCtl, nullptr, 0, -1);
  ASSERT_FALSE(one.empty());
  for (const GridLine& l : one) {
    EXPECT_FALSE(l.vertical);
    EXPECT_GT(l.at, areas[1].top);
    EXPECT_LT(l.at, areas[1].bottom - 1);
  }
  int32 inFirst = 0;
  for (const GridLine& l : both) inFirst += l.at > areas[0].top && l.at < areas[0].bottom - 1;
  EXPECT_GT(inFirst, 0);
  EXPECT_EQ(both.size(), size_t(inFirst) + one.size());
  // Both grids transparent: nothing.
  xy.yGridColor = kTransparent;
  EXPECT_TRUE(draw(kXYCtl, nullptr, 0, -1).empty());
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(GraphPanelTest, ClearingEmptiesTheValueByItsLayout) {
  // Layout 8: {x array, y array}: both arrays empty.
  UPtr xy = Value(kXYCtl);
  Fill(xy, {3}, 8);
  Fill(xy + 4, {3}, 8);
  ClearGraphData(heap_, G(kXYCtl), xy);
  EXPECT_EQ(Length(xy), 0);
  EXPECT_EQ(Length(xy + 4), 0);
  // Layout 10: {x0, dx, Y}: Y empty, x0 and dx kept.
  UPtr w = Value(kWaveformCtl);
  const double x0 = 2.5, dx = 0.5;
  std::memcpy(w, &x0, 8);
  std::memcpy(w + 8, &dx, 8);
  Fill(w + 16, {4}, 8);
  ClearGraphData(heap_, G(kWaveformCtl), w);
  EXPECT_EQ(Length(w + 16), 0);
  EXPECT_EQ(std::memcmp(w, &x0, 8), 0);
  EXPECT_EQ(std::memcmp(w + 8, &dx, 8), 0);
  // Layout 5 on a kind-2 graph through its own array ({x0, dx, 2-D} is 13: the third member).
  UPtr w2 = Value(kWave2DCtl);
  Fill(w2 + 16, {2, 3}, 1);
  ClearGraphData(heap_, G(kWave2DCtl), w2);
  EXPECT_EQ(Length(w2 + 16, 0), 0);
  EXPECT_EQ(Length(w2 + 16, 1), 0);
}

TEST_F(GraphPanelTest, ClearingAStripChartDropsItsHistoryOffsetAndImage) {
  GraphObject& g = Obj(kChartCtl);
  ChartHistory& h = *At<ChartHistory>(g.historyOffset);
  h.total = 70, h.pending = 3, h.next = 6;
  g.stripOffset = 17;
  g.image = panelkit::NewPicture(Rect{0, 0, 10, 10});
  ASSERT_NE(g.image, 0u);
  const PlotInfo& info = *At<PlotInfo>(g.plotInfoOffset);
  PlotRecord& r = *reinterpret_cast<PlotRecord*>(*info.plots + 4);
  ASSERT_EQ(DZSetHandleSize(r.x, 4 + 2 * 5), kNoErr);
  r.count = 5;
  ClearGraphData(heap_, G(kChartCtl), Value(kChartCtl));
  EXPECT_EQ(h.total, 0);
  EXPECT_EQ(h.pending, 0);
  EXPECT_EQ(h.next, 0);
  EXPECT_EQ(*reinterpret_cast<int32*>(*h.buffer), 64);  // the room stays
  EXPECT_EQ(Obj(kChartCtl).stripOffset, 0);
  EXPECT_EQ(Obj(kChartCtl).image, 0u);
  EXPECT_EQ(r.count, 0);
  // The X range keeps its span from 0.
  const ScaleMap* xm = ScaleMapOf(heap_, OFindPart(heap_, G(kChartCtl), kPartXScale, 0));
  ASSERT_NE(xm, nullptr);
  EXPECT_DOUBLE_EQ(std::min(xm->firstValue, xm->lastValue), 0);
  EXPECT_DOUBLE_EQ(std::max(xm->firstValue, xm->lastValue), 63);
}

TEST_F(GraphPanelTest, ARefitShowsTheNewestPointsOfTheHistory) {
  GraphObject& g = Obj(kChartCtl);
  ChartHistory& h = *At<ChartHistory>(g.historyOffset);
  const ObjID xs = OFindPart(heap_, G(kChartCtl), kPartXScale, 0);
  const struct {
    int32 written;
    double first, last;
    double wantFirst, wantLast;
  } cases[] = {
      {100, 0, 10, 89, 99}, {5, 0, 10, 0, 10}, {10, 0, 10, 0, 10},  // exactly the span: from 0, not from -1
      {100, 10, 0, 99, 89},                                         // a reversed scale stays reversed
      {0, 40, 50, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.written << " " << c.first);
    h.total = c.written;
    ScaleMap* m = ScaleMapOf(heap_, xs);
    m->firstValue = c.first, m->lastValue = c.last;
    g.ddo.hdr.flags |= kGraphChartFollowsEnd;
    g.stripOffset = 9;
    PlotRecord& r = Record(kChartCtl, 0);
    ASSERT_EQ(DZSetHandleSize(r.x, 4 + 2 * 5), kNoErr);
    r.count = 5;
    GraphFitChartHistory(heap_, G(kChartCtl));
    m = ScaleMapOf(heap_, xs);
    EXPECT_DOUBLE_EQ(m->firstValue, c.wantFirst);
    EXPECT_DOUBLE_EQ(m->lastValue, c.wantLast);
    EXPECT_EQ(g.ddo.hdr.flags & kGraphChartFollowsEnd, 0u);
    EXPECT_EQ(Obj(kChartCtl).stripOffset, 0);
    EXPECT_EQ(Record(kChartCtl, 0).count, 0);
  }
  h.total = 0;
  // A graph only loses the flag: its X scale stays.
  GraphObject& w = Obj(kWaveCtl);
  const ScaleMap before = Map(kWaveCtl, kPartXScale);
  w.ddo.hdr.flags |= kGraphChartFollowsEnd;
  GraphFitChartHistory(heap_, G(kWaveCtl));
  EXPECT_EQ(w.ddo.hdr.flags & kGraphChartFollowsEnd, 0u);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).firstValue, before.firstValue);
  EXPECT_EQ(Map(kWaveCtl, kPartXScale).lastValue, before.lastValue);
}

TEST_F(GraphPanelTest, UpdateModeMovesAChartWithinItsFamily) {
  const struct {
    Control c;
    int16 from;
    int32 mode, invalOnly;
    int16 to;
    uInt32 result;
  } kCases[] = {
      // Drawn: the draw's answer (nothing, outside a window) and 0x10000.
      {kIChartCtl, 104, 2, 1, 105, 0x30000}, {kChartCtl, 101, 2, 1, 102, 0x30000}, {kChartCtl, 101, 1, 0, 103, 0x10000},
      {kIChartCtl, 106, 3, 0, 104, 0x10000}, {kChartCtl, 102, 2, 0, 102, 0},       {kChartCtl, 102, 9, 0, 102, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from * 10 + c.mode);
    GraphObject& g = Obj(c.c);
    g.kind = c.from;
    g.stripOffset = 9;
    g.ddo.hdr.flags &= ~kGraphFullChartDraw;
    EXPECT_EQ(SetChartUpdateMode(heap_, G(c.c), c.mode, 0, c.invalOnly), c.result);
    EXPECT_EQ(Obj(c.c).kind, c.to);
    EXPECT_EQ(Obj(c.c).stripOffset, c.result ? 0 : 9);
    EXPECT_EQ((Obj(c.c).ddo.hdr.flags & kGraphFullChartDraw) != 0, c.result != 0);
  }
  Obj(kChartCtl).kind = 101;
  EXPECT_EQ(SetChartUpdateMode(heap_, G(kChartCtl), 2, 1, 0), 0x10000u);  // not drawn
}

TEST_F(GraphPanelTest, ThePaletteShowsAndHidesItsElevenParts) {
  static constexpr int32 kIds[] = {33, 34, 35, 36, 37, 42, 74, 75, 76, 77, 78};
  const ObjID g = G(kWaveCtl);
  const int16 hide = 0, show = int16(0x8000);
  EXPECT_EQ(SetPaletteVisible(heap_, g, &show), 0u);  // shown already
  EXPECT_EQ(SetGraphPaletteVisible(heap_, g, &hide), 0x30080u);
  for (int32 id : kIds) EXPECT_EQ(PartsAllHidden(heap_, g, id), 1) << id;
  EXPECT_EQ(SetPaletteVisible(heap_, g, &hide), 0u);
  EXPECT_EQ(SetPaletteVisible(heap_, g, &show), 0x30080u);
  for (int32 id : kIds) EXPECT_EQ(PartsAllHidden(heap_, g, id), 0) << id;
}

// Graphs are made only by loading a panel: initialising one is an internal failure, and the
// object does not stay.
TEST(GraphInitTest, InitialisingAGraphIsAFailureReport) {
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  panelkit::BeginWindowTest();
  testkit::ClearAlerts();
  {
    panelkit::PanelBuilder b;
    const ObjID g = b.NewObject(kClassGraphChart, Rect{0, 0, 100, 100}, kGraphObjectSize);
    EXPECT_EQ(OInit(b.heap(), g, 0, 0), 0);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_FALSE(ObjIDInUse(b.heap(), g, kGraphObjectSize));
  }
  testkit::ClearAlerts();
  panelkit::EndWindowTest();
}

// Each damaged graph's VI loads, but its panel does not: the panel's load error, no panel heap,
// no failure report, and the debug line that names the refusal.
TEST(GraphLoadTest, DamagedGraphsAreRefusedWithTheLoadError) {
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  const struct {
    const char* what;
    const unsigned char* vi;
    size_t size;
    const char* logged;
  } kRefused[] = {
      {"a plot-info record past the data space", kLoadVI_graphbad_infopast, sizeof kLoadVI_graphbad_infopast,
       "outside the data space"},
      {"plot records shorter than a plot record", kLoadVI_graphbad_shortrecords, sizeof kLoadVI_graphbad_shortrecords,
       "is not of its type"},
      {"a history type id naming no type", kLoadVI_graphbad_historytype, sizeof kLoadVI_graphbad_historytype,
       "names no type"},
      {"a history of capacity 0", kLoadVI_graphbad_nohistory, sizeof kLoadVI_graphbad_nohistory,
       "a history without room"},
      {"1025 points pending in a history of 64", kLoadVI_graphbad_chartcounts, sizeof kLoadVI_graphbad_chartcounts,
       "more points pending than held"},
      {"a negative total", kLoadVI_graphbad_chartnegative, sizeof kLoadVI_graphbad_chartnegative,
       "a negative history count"},
      {"the next write at 64 of 64", kLoadVI_graphbad_chartring, sizeof kLoadVI_graphbad_chartring,
       "a write position outside the history"},
      {"a strip offset of 5000", kLoadVI_graphbad_chartstrip, sizeof kLoadVI_graphbad_chartstrip,
       "a strip offset outside the image"},
      {"kind 0x7FFF", kLoadVI_graphbad_kind, sizeof kLoadVI_graphbad_kind, "kind 32767"},
      {"a stacked graph without plot area 1's Y scale", kLoadVI_graphbad_stacked, sizeof kLoadVI_graphbad_stacked,
       "without its Y scale"},
      {"no X scale", kLoadVI_graphbad_noxscale, sizeof kLoadVI_graphbad_noxscale, "no X scale"},
      {"a 60-byte graph object", kLoadVI_graphbad_small, sizeof kLoadVI_graphbad_small, nullptr},
      {"a legend label that is no label", kLoadVI_graphbad_legendlabel, sizeof kLoadVI_graphbad_legendlabel,
       "is no label"},
      {"a legend label 6 pixels above its top", kLoadVI_graphbad_flatlegend, sizeof kLoadVI_graphbad_flatlegend,
       "a legend label without height"},
      {"a legend whose plot area has ordinal 3", kLoadVI_graphbad_nofirstarea, sizeof kLoadVI_graphbad_nofirstarea,
       "an unstacked plot area that is not the first"},
      // Without a legend such a graph loaded; its plot area then named Y scale 3, which it lacks.
      {"an unstacked plot area of ordinal 3 in a pan-tool graph", kLoadVI_graphbad_areaordinal,
       sizeof kLoadVI_graphbad_areaordinal, "an unstacked plot area that is not the first"},
      {"stacked plot areas without the first", kLoadVI_graphbad_nofirststacked, sizeof kLoadVI_graphbad_nofirststacked,
       "no first plot area"},
      {"an intensity graph without its colour scale", kLoadVI_graphbad_nozscale, sizeof kLoadVI_graphbad_nozscale,
       "without its colour scale"},
      // Drawn, its rows were laid out from a first legend it lacks.
      {"a legend stored with an ordinal other than 0", kLoadVI_graphbad_legendordinal,
       sizeof kLoadVI_graphbad_legendordinal, "a legend that is not the first"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.what);
    panelkit::BeginWindowTest();
    testkit::ClearAlerts();
    {
      testkit::DebugCapture debug;
      panelkit::WindowedVI vi(c.vi, c.size, "qxgraphbad");
      ASSERT_EQ(vi.Load(), kFindFoundNearby);
      gQXLoadErrorCode = 0;
      EXPECT_NE(vi.LoadPanel(), kNoErr);
      EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrPanelLinks + 1));
      EXPECT_EQ((*vi.vi())->panelHeap, nullptr);
      EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
      if (c.logged != nullptr) {
        bool said = false;
        for (const std::string& line : debug.Lines()) said = said || line.find(c.logged) != std::string::npos;
        std::string all;
        for (const std::string& line : debug.Lines()) all += line + "\n";
        EXPECT_TRUE(said) << c.logged << "\n" << all;
      }
      EXPECT_EQ(vi.Close(), 0);
    }
    panelkit::EndWindowTest();
  }
}

}  // namespace
