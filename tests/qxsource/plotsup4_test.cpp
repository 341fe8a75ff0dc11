// Plot fills and bars: the fill word's menu indices and the calls FillPlot makes on the graphs
// of graphs.json, recorded into a picture.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graphvi.h"
#include "linmap.h"
#include "plotsup4.h"
#include "testkit.h"

namespace {

using Pts = std::vector<std::pair<int16, int16>>;

class PlotFillTest : public GraphPanelTest {
 protected:
  void SetUp() override {
    GraphPanelTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
  }
  PlotRecord& Plot(Control c, int32 n, const Pts& pts, int16 fill, int16 interpolation = 2) {
    EXPECT_EQ(EnsurePlotRecords(Info(c), std::max(n + 1, 3), 0), kNoErr);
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
    r.fill = fill;
    r.interpolation = interpolation;
    r.fillColor = 0x00C000;
    return r;
  }
  // What FillPlot painted: "poly N" (vertices), "rect t l b r", "line", "clip".
  std::vector<std::string> Fill(Control c, int32 n, Rect* sample = nullptr) {
    const auto calls = panelkit::RecordDrawing(window_, Rect{0, 0, 1100, 1200}, [&] {
      EXPECT_EQ(FillPlot(&Record(c, n), sample, nullptr, heap_, G(c), n), 0);
    });
    std::vector<std::string> out;
    for (const auto& k : calls) {
      if (k.name == "DPaintPoly") out.push_back("poly " + std::to_string(k.U32(0) + 1));
      if (k.name == "DPaintRect") {
        std::string s = "rect";
        for (int32 i = 0; i < 4; ++i) s.append(" ").append(std::to_string(k.I16(2 * i)));
        out.push_back(s);
      }
      if (k.name == "DLineTo") out.push_back("line");
      if (k.name == "WLimitClip") out.push_back("clip");
    }
    return out;
  }
  static Pts Rising(int32 n, int16 x0 = 100, int16 y0 = 100) {
    Pts p;
    for (int32 i = 0; i < n; ++i) p.emplace_back(int16(x0 + i % 400), int16(y0 + i % 50));
    return p;
  }
  WindowRec** window_ = nullptr;
};

TEST(PlotAttrIndexTest, IndicesRoundTripThroughTheFillWord) {
  PlotRecord r{};
  for (int32 bar = 0; bar <= 6; ++bar) {
    SCOPED_TRACE(bar);
    r.fill = 0;
    SetPlotAttrIndex(&r, bar, kPlotAttrBars);
    EXPECT_EQ(GetPlotAttrIndex(r.fill, kPlotAttrBars), bar);
    EXPECT_EQ(r.fill & kFillBaseMask, kFillZero);  // bars without a baseline stand on zero
  }
  for (int32 fill : {0, 1, 2, 3, 4, 9}) {
    SCOPED_TRACE(fill);
    r.fill = 0x1A;
    SetPlotAttrIndex(&r, fill, kPlotAttrFill);
    EXPECT_EQ(GetPlotAttrIndex(r.fill, kPlotAttrFill), fill);
  }
  // Fill index 0 removes the bars too; bar index 0 keeps the baseline.
  r.fill = 0x1B;
  SetPlotAttrIndex(&r, 0, kPlotAttrFill);
  EXPECT_EQ(r.fill, 0);
  r.fill = 0x4B;
  SetPlotAttrIndex(&r, 0, kPlotAttrBars);
  EXPECT_EQ(r.fill, 0x40);
  // Fill to plot 2 is 257; a bar index there starts again from a plain word.
  SetPlotAttrIndex(&r, 6, kPlotAttrFill);
  EXPECT_EQ(r.fill, 257);
  EXPECT_EQ(GetPlotAttrIndex(r.fill, kPlotAttrBars), 0);
  SetPlotAttrIndex(&r, 3, kPlotAttrBars);
  EXPECT_EQ(r.fill, 0x1B);
  // Common styles: presets of interpolation, point style, width and fill word.
  const struct {
    int32 index;
    int16 interpolation, point, fill;
  } styles[] = {{0, 2, 0, 0}, {1, 0, 8, 0}, {2, 2, 8, 0}, {3, 2, 0, 0x10}, {4, 0, 0, 0x19}, {5, 0, 0, 0x1B}};
  for (const auto& s : styles) {
    SCOPED_TRACE(s.index);
    r = PlotRecord{};
    r.lineWidth = 4, r.lineStyle = 2, r.fill = 300;
    SetPlotAttrIndex(&r, s.index, kPlotAttrCommonStyle);
    EXPECT_EQ(r.interpolation, s.interpolation);
    EXPECT_EQ(r.pointStyle, s.point);
    EXPECT_EQ(r.fill, s.fill);
    EXPECT_EQ(r.lineWidth, 1);
    EXPECT_EQ(r.lineStyle, 0);
  }
  // Items out of range choose nothing.
  r.fill = 0x19;
  SetPlotAttrIndex(&r, 7, kPlotAttrBars);
  SetPlotAttrIndex(&r, -1, kPlotAttrFill);
  EXPECT_EQ(r.fill, 0x19);
}

// A stored fill word the menus never make (both bar kinds, two bases at once) takes a choice
// without a failure report: its damaged half reads as the menus show it, no bars or no base.
TEST(PlotAttrIndexTest, AChoiceOnADamagedStoredFillWordMendsIt) {
  const struct {
    int16 stored;
    int32 index, attribute;
    int16 fill;
  } kCases[] = {
      {0x0E, 1, kPlotAttrFill, 0x10},  // both bar kinds: cleared, the chosen base kept
      {0x3C, 0, kPlotAttrBars, 0x00},  // two bases and no bars chosen: a plain word
      {0x39, 2, kPlotAttrBars, 0x1A},  // two bases under bars: the bars stand on zero
      {0x7F, 4, kPlotAttrBars, 0x15},  // every bit: horizontal bars of width 1 on zero
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    testkit::ClearAlerts();
    PlotRecord r{};
    r.fill = c.stored;
    SetPlotAttrIndex(&r, c.index, c.attribute);
    EXPECT_EQ(r.fill, c.fill);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
}

TEST_F(PlotFillTest, FillsBetweenPlotsGoInChunksOfFiveHundredPoints) {
  Plot(kWaveCtl, 1, Rising(1000, 100, 150), 0);
  Plot(kWaveCtl, 0, Rising(1000), int16(kPlotFillToPlot + 1));
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"poly 1000", "poly 1000", "poly 4"}));
  // Stepped on both sides: 1998 vertices a full chunk; one side: 1499.
  Record(kWaveCtl, 1).interpolation = 1;
  Record(kWaveCtl, 0).interpolation = 3;
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"poly 1998", "poly 1998", "poly 6"}));
  Record(kWaveCtl, 1).interpolation = 2;
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"poly 1499", "poly 1499", "poly 5"}));
  // A longer plot: its segments past the other's end are triangles.
  Plot(kWaveCtl, 1, Rising(10, 100, 150), 0);
  Plot(kWaveCtl, 0, Rising(12), int16(kPlotFillToPlot + 1));
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"poly 20", "poly 3", "poly 3"}));
  // A plot that is not there (255 + 7 with three records), or a legend sample: nothing.
  Record(kWaveCtl, 0).fill = int16(kPlotFillToPlot + 7);
  EXPECT_TRUE(Fill(kWaveCtl, 0).empty());
  Record(kWaveCtl, 0).fill = int16(kPlotFillToPlot + 1);
  Rect sample{40, 530, 54, 590};
  EXPECT_TRUE(Fill(kWaveCtl, 0, &sample).empty());
  EXPECT_EQ(sample.left, 530);  // given back as it was
  EXPECT_EQ(sample.bottom, 54);
}

TEST_F(PlotFillTest, BaselineFillsBySegmentOnXYGraphsAndByChunkElsewhere) {
  const Pts back{{100, 100}, {140, 90}, {120, 80}, {160, 120}};  // doubles back in x
  Plot(kWaveCtl, 0, back, kFillZero);
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"poly 6"}));
  Plot(kXYCtl, 0, back, kFillZero);
  EXPECT_EQ(Fill(kXYCtl, 0), (std::vector<std::string>{"poly 4", "poly 4", "poly 4"}));
  // No line: a vertical line per point, none at a NaN.
  Plot(kWaveCtl, 0, {{100, 100}, {110, kScalePixelNone}, {120, 90}}, kFillZero, 0);
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"line", "line"}));
  // 1000 points to the baseline: chunks of 500 points plus the two baseline corners.
  Plot(kWaveCtl, 0, Rising(1000), kFillMinusInf);
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"poly 502", "poly 502", "poly 4"}));
  // A transparent fill colour or a fill word of two baselines paints nothing.
  Record(kWaveCtl, 0).fill = 0x30;
  EXPECT_TRUE(Fill(kWaveCtl, 0).empty());
  Record(kWaveCtl, 0).fill = kFillZero;
  Record(kWaveCtl, 0).fillColor = kTransparent;
  EXPECT_TRUE(Fill(kWaveCtl, 0).empty());
}

TEST_F(PlotFillTest, BarsTheirWidthsAndTheChartClip) {
  // The zero row of the waveform graph's Y scale (-2 .. 2).
  int16 zero = 0;
  const double z = 0;
  MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, Scale(kWaveCtl, kPartYScale))->mapOffset, 10, &z, 8, 1, &zero,
                    2);
  // Full spacing of 10: rectangles x - 4 .. x + 7, from y to the baseline.
  Plot(kWaveCtl, 0, {{100, 50}, {110, 60}, {120, kScalePixelNone}}, 0x1B);
  const std::string top50 = "rect 50 96 " + std::to_string(zero + 1) + " 107";
  const std::string top60 = "rect 60 106 " + std::to_string(zero + 1) + " 117";
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{top50, top60}));
  // Four fifths of 10 is 8; one pixel: lines.
  Record(kWaveCtl, 0).fill = 0x1A;
  EXPECT_EQ(Fill(kWaveCtl, 0)[0], "rect 50 97 " + std::to_string(zero + 1) + " 106");
  Record(kWaveCtl, 0).fill = 0x19;
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"line", "line"}));
  // Horizontal bars off XY graphs draw nothing.
  Record(kWaveCtl, 0).fill = 0x17;
  EXPECT_TRUE(Fill(kWaveCtl, 0).empty());
  // A single point: its bar is one pixel of spacing wide (no second point is read).
  Plot(kWaveCtl, 0, {{100, 50}}, 0x1B);
  EXPECT_EQ(Fill(kWaveCtl, 0), (std::vector<std::string>{"line"}));
  // A chart's bars wider than a pixel are clipped at the first point's x.
  Plot(kChartCtl, 0, {{100, 50}, {110, 60}}, 0x1B);
  const auto chart = Fill(kChartCtl, 0);
  EXPECT_EQ(chart.size(), 2u);
  // XY graphs measure each bar against its neighbours.
  Plot(kXYCtl, 0, {{100, 50}, {104, 60}, {114, 70}}, 0x1B);
  const auto xy = Fill(kXYCtl, 0);
  ASSERT_EQ(xy.size(), 3u);
  EXPECT_EQ(xy[0].substr(0, 11), "rect 50 99 ");
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(PlotFillTest, FillTargetsPlotAreaBoundsAndShiftedDrawing) {
  Plot(kWaveCtl, 0, Rising(3), int16(kPlotFillToPlot + 1));
  Plot(kWaveCtl, 2, Rising(3), int16(kPlotFillToPlot + 9));  // no such plot
  Record(kWaveCtl, 2).flags = kPlotFilledTo;                 // stale
  Handle plots = Info(kWaveCtl)->plots;
  MarkFillTargets(&plots);
  EXPECT_EQ(Record(kWaveCtl, 0).flags & kPlotFilledTo, 0);
  EXPECT_EQ(Record(kWaveCtl, 1).flags & kPlotFilledTo, kPlotFilledTo);
  EXPECT_EQ(Record(kWaveCtl, 2).flags & kPlotFilledTo, 0);
  // The stacked XY graph: two plot areas, their union.
  int32 count = -1;
  const Rect all = GetPlotPartsBounds(heap_, G(kXYCtl), &count);
  EXPECT_EQ(count, 2);
  const Rect a = ObjHdr(heap_, OFindPart(heap_, G(kXYCtl), kContentRectID, 0))->bounds,
             b = ObjHdr(heap_, OFindPart(heap_, G(kXYCtl), kContentRectID, 1))->bounds;
  EXPECT_EQ(all.top, std::min(a.top, b.top));
  EXPECT_EQ(all.bottom, std::max(a.bottom, b.bottom));
  // One record drawn 30 pixels to the right, its pixels put back afterwards.
  PlotRecord& r = Plot(kWaveCtl, 0, {{100, 50}, {110, 60}}, 0);
  r.lineColor = 0xFF;
  const auto calls = panelkit::RecordDrawing(window_, Rect{0, 0, 1100, 1200},
                                             [&] { DrawPlotsShifted(Info(kWaveCtl), 30, 0, heap_, G(kWaveCtl)); });
  std::vector<int32> xs;
  for (const auto& c : calls)
    if (c.name == "DMoveTo" || c.name == "DLineTo") xs.push_back(c.I16(2));
  EXPECT_EQ(xs, (std::vector<int32>{130, 140}));
  EXPECT_EQ(reinterpret_cast<int16*>(*Record(kWaveCtl, 0).x + 4)[0], 100);
}

}  // namespace
