// Plot points for cursors on a VI of one graph per plot data layout (plotpoints.json): the
// values at a plot and index and the plot and index nearest a pixel, with their statuses, over
// elements of several numeric types. Every X scale shows 0..100 on pixels 100..600 (5 pixels a
// unit), every Y scale 0..10 on pixels 400..100 (30 pixels a unit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "crsrsupp.h"
#include "graphvi.h"
#include "support.h"

namespace {

enum PP {
  kY16,
  kArrays,
  kRows,
  kCols,
  kPairs,
  kPairPlots,
  kXYArrays,
  kXYArrayPlots,
  kWaveform,
  kWaveforms,
  kWaveArrays,
  kWave2D,
  kIntensity,
  kChart,
  kIChart,
  kPPCount
};

constexpr int32 kI16 = 2, kU32 = 7, kSgl = 9, kDbl = 10, kExt = 11;

int16 H(double x) { return int16(100 + 5 * x); }
int16 V(double y) { return int16(400 - 30 * y); }

class PlotPointTest : public GraphVITest {
 protected:
  PlotPointTest() : GraphVITest(kLoadVI_plotpoints, sizeof kLoadVI_plotpoints, "qxplotpoints", kPPCount) {}

  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    Build();
  }

  static int32 Header(int32 code, int32 dims) { return AlignDataOffset(BuiltinType(code), 4 * dims); }
  static void PutNum(UPtr at, int32 code, double v) { NumConvert(kDbl, &v, code, at); }
  // A new array handle of the numeric code: one dimension, or two (d0 x d1, row by row).
  static Handle Array(int32 code, const std::vector<double>& v, int32 d1 = -1) {
    const int32 dims = d1 < 0 ? 1 : 2, size = NumTypeSize(code), head = Header(code, dims);
    Handle h = DZNewHandleClear(head + size * int32(v.size()));
    const int32 d[2] = {d1 < 0 ? int32(v.size()) : d1 > 0 ? int32(v.size()) / d1 : 0, d1};
    std::memcpy(*h, d, size_t(4 * dims));
    for (size_t i = 0; i < v.size(); ++i) PutNum(reinterpret_cast<UPtr>(*h) + head + size * int32(i), code, v[i]);
    return h;
  }
  // A new 1-D array of n records of size bytes each, zeroed (clusters; handles are 4 bytes).
  static Handle Records(int32 n, int32 size) {
    Handle h = DZNewHandleClear(4 + n * size);
    std::memcpy(*h, &n, 4);
    return h;
  }
  static UPtr Rec(Handle h, int32 k, int32 size) { return reinterpret_cast<UPtr>(*h) + 4 + k * size; }
  // Stores h at the handle slot, the handle there before disposed.
  static void Put(UPtr at, Handle h) {
    Handle old;
    std::memcpy(&old, at, 4);
    if (old != nullptr) DZDisposeHandle(old);
    std::memcpy(at, &h, 4);
  }
  static void PutWave(UPtr at, double x0, double dx) {
    std::memcpy(at, &x0, 8);
    std::memcpy(at + 8, &dx, 8);
  }

  void Build() {
    // 3: 100 points, y = i mod 10.
    std::vector<double> hundred;
    for (int32 i = 0; i < 100; ++i) hundred.push_back(i % 10);
    Put(Value(kY16), Array(kI16, hundred));
    // 4: plots of lengths 10, 30 and 20, plot k's values all k + 1.
    Handle plots = Records(3, 4);
    for (int32 k = 0; k < 3; ++k)
      Put(Rec(plots, k, 4), Array(kU32, std::vector<double>(size_t(k == 0 ? 10 : k == 1 ? 30 : 20), k + 1)));
    Put(Value(kArrays), plots);
    // 5: 2 x 4 singles, rows {1 2 3 4} and {4 3 2 1}.
    for (PP c : {kRows, kCols}) Put(Value(c), Array(kSgl, {1, 2, 3, 4, 4, 3, 2, 1}, 4));
    // 6: {dbl x, i16 y}: (10, 1), (11, 1), (30, 5).
    Handle pairs = Records(3, 10);
    const double px[] = {10, 11, 30}, py[] = {1, 1, 5};
    for (int32 i = 0; i < 3; ++i) PutNum(Rec(pairs, i, 10), kDbl, px[i]), PutNum(Rec(pairs, i, 10) + 8, kI16, py[i]);
    Put(Value(kPairs), pairs);
    // 7: two plots of one point each, both at (20, 2).
    Handle pp = Records(2, 4);
    for (int32 k = 0; k < 2; ++k) {
      Handle pts = Records(1, 16);
      PutNum(Rec(pts, 0, 16), kDbl, 20), PutNum(Rec(pts, 0, 16) + 8, kDbl, 2);
      Put(Rec(pp, k, 4), pts);
    }
    Put(Value(kPairPlots), pp);
    // 8: X {1 2 3}, Y {7 8}: two points.
    Put(Value(kXYArrays), Array(kDbl, {1, 2, 3}));
    Put(Value(kXYArrays) + 4, Array(kU32, {7, 8}));
    // 9: plot 0 at (1, 1), (2, 2); plot 1 at (50, 5).
    Handle xyp = Records(2, 8);
    Put(Rec(xyp, 0, 8), Array(kDbl, {1, 2})), Put(Rec(xyp, 0, 8) + 4, Array(kDbl, {1, 2}));
    Put(Rec(xyp, 1, 8), Array(kDbl, {50})), Put(Rec(xyp, 1, 8) + 4, Array(kDbl, {5}));
    Put(Value(kXYArrayPlots), xyp);
    // 10: {x0 10, dx 0.5, ext 0..5}.
    PutWave(Value(kWaveform), 10, 0.5);
    Put(Value(kWaveform) + 16, Array(kExt, {0, 1, 2, 3, 4, 5}));
    // 11: {0, 1, [1 1 1]} and {50, 1, [5 5]}.
    Handle ws = Records(2, 20);
    PutWave(Rec(ws, 0, 20), 0, 1), Put(Rec(ws, 0, 20) + 16, Array(kDbl, {1, 1, 1}));
    PutWave(Rec(ws, 1, 20), 50, 1), Put(Rec(ws, 1, 20) + 16, Array(kDbl, {5, 5}));
    Put(Value(kWaveforms), ws);
    // 12: {0, 2, [[3 4] [9]]} of i16.
    PutWave(Value(kWaveArrays), 0, 2);
    Handle wa = Records(2, 4);
    Put(Rec(wa, 0, 4), Array(kI16, {3, 4})), Put(Rec(wa, 1, 4), Array(kI16, {9}));
    Put(Value(kWaveArrays) + 16, wa);
    // 13: {5, 1, 2 x 3 {1 2 3} {7 8 9}}: rows are plots.
    PutWave(Value(kWave2D), 5, 1);
    Put(Value(kWave2D) + 16, Array(kDbl, {1, 2, 3, 7, 8, 9}, 3));
    // 17 on kind 4: 2 x 3 cells 10..15, the second dimension the points.
    Put(Value(kIntensity), Array(kDbl, {10, 11, 12, 13, 14, 15}, 3));
  }
};

TEST_F(PlotPointTest, ValuesAtAPlotAndIndexForEveryLayout) {
  const struct Case {
    PP c;
    int32 plot, index;
    int32 status;
    double x, y, z;
  } kCases[] = {
      // One plot: the index held to it, another plot reported only when nothing else was held.
      {kY16, 0, 5, 0, 5, 5, 0},
      {kY16, 2, 5, 4, 5, 5, 0},
      {kY16, 2, 100, 2, 99, 9, 0},
      {kY16, 0, -1, 2, 0, 0, 0},
      // Several plots: the plot held first, then the index against that plot.
      {kArrays, 1, 29, 0, 29, 2, 0},
      {kArrays, 7, 0, 4, 0, 3, 0},
      {kArrays, 0, 50, 2, 9, 1, 0},
      {kArrays, 7, 50, 2, 19, 3, 0},  // both held: the index status wins
      {kRows, 1, 2, 0, 2, 2, 0},
      {kCols, 3, 1, 0, 1, 1, 0},
      {kCols, 0, 5, 2, 1, 4, 0},
      {kPairs, 0, 2, 0, 30, 5, 0},
      {kPairs, 1, 0, 4, 10, 1, 0},
      {kPairPlots, 1, 0, 0, 20, 2, 0},
      {kXYArrays, 0, 2, 2, 2, 8, 0},  // the shorter array counts
      {kXYArrayPlots, 1, 0, 0, 50, 5, 0},
      {kWaveform, 0, 4, 0, 12, 4, 0},  // x0 + 4 dx
      {kWaveforms, 1, 1, 0, 51, 5, 0},
      {kWaveArrays, 1, 0, 0, 0, 9, 0},
      {kWaveArrays, 0, 1, 0, 2, 4, 0},
      {kWave2D, 1, 2, 0, 7, 9, 0},
      // Intensity, transposed: index along the second dimension, z the cell; outside: nothing read.
      {kIntensity, 1, 2, 0, 2, 1, 15},
      {kIntensity, 0, 3, 2, 0, 0, 0},
      {kIntensity, 2, 0, 2, 0, 0, 0},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << "control " << k.c << " plot " << k.plot << " index " << k.index);
    double x = -7, y = -7, z = -7;
    EXPECT_EQ(GetPlotPointAtIndex(heap_, G(k.c), Value(k.c), k.plot, k.index, &x, &y, &z), k.status);
    EXPECT_DOUBLE_EQ(x, k.x);
    EXPECT_DOUBLE_EQ(y, k.y);
    EXPECT_DOUBLE_EQ(z, k.z);
  }
}

TEST_F(PlotPointTest, ScaleMultipliersAndOffsetsComeLastWhateverTheStatus) {
  Map(kWaveform, kPartXScale).multiplier = 2, Map(kWaveform, kPartXScale).offset = 1;
  Map(kWaveform, kPartYScale).offset = -1;
  double x, y, z;
  EXPECT_EQ(GetPlotPointAtIndex(heap_, G(kWaveform), Value(kWaveform), 0, 4, &x, &y, &z), 0);
  EXPECT_DOUBLE_EQ(x, 25);  // (10 + 4 x 0.5) x 2 + 1
  EXPECT_DOUBLE_EQ(y, 3);
  // A cell outside the intensity data reads nothing, but the Z offset still shows.
  Map(kIntensity, kPartZScale).offset = 100;
  EXPECT_EQ(GetPlotPointAtIndex(heap_, G(kIntensity), Value(kIntensity), 0, 9, &x, &y, &z), 2);
  EXPECT_DOUBLE_EQ(z, 100);
  // No plots at all: status 3, offsets applied to 0.
  DisposeValue(kArrays);
  Put(Value(kArrays), Records(0, 4));
  Map(kArrays, kPartYScale).offset = 0.5;
  int32 plot = 9, index = 9;
  EXPECT_EQ(GetPlotPointAtIndex(heap_, G(kArrays), Value(kArrays), 0, 0, &x, &y, &z), 3);
  EXPECT_DOUBLE_EQ(y, 0.5);
  EXPECT_EQ(FindPlotIndexAtPoint(heap_, G(kArrays), Value(kArrays), Point{V(1), H(1)}, -1, &plot, &index, 0), 3);
  EXPECT_EQ(plot, -1);
  EXPECT_EQ(index, -1);
}

TEST_F(PlotPointTest, NearestPlotAndIndexForEveryLayout) {
  const struct Case {
    PP c;
    Point at;
    int32 plot, mode;
    int32 status, gotPlot, gotIndex;
  } kCases[] = {
      // 3: the X scale's index; right of the last point held (2), left of 0 saturates (0).
      {kY16, {V(5), H(5)}, 0, 0, 0, 0, 5},
      {kY16, {V(5), H(200)}, 0, 0, 2, 0, 99},
      {kY16, {V(5), H(-10)}, 0, 0, 0, 0, 0},
      {kY16, {V(5), H(5)}, 2, 0, 4, 0, 5},
      // 4: every plot at index 40: none is that long, the longest (1) at its last point.
      {kArrays, {V(2), H(40)}, -1, 0, 0, 1, 29},
      {kArrays, {V(2), H(5)}, -1, 0, 0, 1, 5},
      {kArrays, {V(3), H(5)}, -1, 0, 0, 2, 5},
      {kArrays, {V(2), H(40)}, 0, 0, 2, 0, 9},
      {kArrays, {V(2), H(5)}, 5, 0, 4, 2, 5},
      // 5: the element nearest vertically at the X index.
      {kRows, {V(3), H(1)}, -1, 0, 0, 1, 1},
      {kRows, {V(1.4), H(1)}, -1, 0, 0, 0, 1},
      {kCols, {V(2), H(1)}, -1, 0, 0, 2, 1},  // columns at index 1: 4 3 2 1
      // 6: the first point within 5 pixels stops the search, though the next lies nearer.
      {kPairs, {V(1), int16(H(10) + 3)}, 0, 0, 0, 0, 0},
      {kPairs, {V(5), H(30)}, 0, 0, 0, 0, 2},
      {kPairs, {V(5), H(30)}, 1, 0, 4, 0, 2},
      {kPairs, {V(9), H(30)}, 0, kPlotSearchHorizontal, 0, 0, 2},
      // 7: plots 0 and 1 equally near: plot 0.
      {kPairPlots, {V(2), H(20)}, -1, 0, 0, 0, 0},
      {kPairPlots, {V(2), H(20)}, 1, 0, 0, 1, 0},
      {kXYArrays, {V(8), H(2)}, 0, 0, 0, 0, 1},
      {kXYArrayPlots, {V(5), H(50)}, -1, 0, 0, 1, 0},
      // 10: round((x - x0) / dx), held to the points.
      {kWaveform, {V(0), H(11)}, 0, 0, 0, 0, 2},
      {kWaveform, {V(0), H(90)}, 0, 0, 2, 0, 5},
      // 11: in range the nearest; beyond every waveform the horizontally nearest last point.
      {kWaveforms, {V(1), H(1)}, -1, 0, 0, 0, 1},
      {kWaveforms, {V(5), H(51)}, -1, 0, 0, 1, 1},
      {kWaveforms, {V(1), H(90)}, -1, 0, 0, 1, 1},
      {kWaveforms, {V(1), H(90)}, 0, 0, 2, 0, 2},
      // 12: one plot held to its own length; every plot through the arrays.
      {kWaveArrays, {V(9), H(4)}, 1, 0, 2, 1, 0},
      {kWaveArrays, {V(9), H(0)}, -1, 0, 0, 1, 0},
      {kWaveArrays, {V(9), H(2)}, -1, 0, 0, 0, 1},
      // 13: shared x0 and dx, the nearest row at the index.
      {kWave2D, {V(8), H(6)}, -1, 0, 0, 1, 1},
      {kWave2D, {V(8), H(60)}, 0, 0, 2, 0, 2},
      // 17, kind 4: the X index along the second dimension (3), the Y index the plot (2).
      {kIntensity, {V(1), H(2)}, 0, 0, 0, 1, 2},
      {kIntensity, {V(9), H(9)}, 0, 0, 2, 1, 2},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << "control " << k.c << " at " << k.at.h << "," << k.at.v << " plot " << k.plot);
    int32 plot = 77, index = 77;
    EXPECT_EQ(FindPlotIndexAtPoint(heap_, G(k.c), Value(k.c), k.at, k.plot, &plot, &index, k.mode), k.status);
    EXPECT_EQ(plot, k.gotPlot);
    EXPECT_EQ(index, k.gotIndex);
  }
}

TEST_F(PlotPointTest, EmptyPlotsAndChartsReadNothing) {
  int32 plot, index;
  double x, y, z;
  // An empty single plot: no points.
  Put(Value(kY16), Array(kI16, {}));
  EXPECT_EQ(FindPlotIndexAtPoint(heap_, G(kY16), Value(kY16), Point{V(1), H(1)}, 0, &plot, &index, 0), 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(GetPlotPointAtIndex(heap_, G(kY16), Value(kY16), 0, 0, &x, &y, &z), 1);
  // A named empty plot of layout 4: index 0, status 2; its point: no points.
  Put(Rec(*reinterpret_cast<Handle*>(Value(kArrays)), 2, 4), Array(kU32, {}));
  EXPECT_EQ(FindPlotIndexAtPoint(heap_, G(kArrays), Value(kArrays), Point{V(1), H(3)}, 2, &plot, &index, 0), 2);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(GetPlotPointAtIndex(heap_, G(kArrays), Value(kArrays), 2, 0, &x, &y, &z), 1);
  // Layout 5 with two rows of no points, every plot: index 0, status 2, no element read.
  Handle rows = Array(kSgl, {}, 0);
  *reinterpret_cast<int32*>(*rows) = 2;
  Put(Value(kRows), rows);
  EXPECT_EQ(FindPlotIndexAtPoint(heap_, G(kRows), Value(kRows), Point{V(1), H(3)}, -1, &plot, &index, 0), 2);
  EXPECT_EQ(plot, 0);
  EXPECT_EQ(index, 0);
  // No rows: no plots.
  Put(Value(kRows), Array(kSgl, {}, 0));
  EXPECT_EQ(FindPlotIndexAtPoint(heap_, G(kRows), Value(kRows), Point{V(1), H(3)}, -1, &plot, &index, 0), 3);
  // An array whose dimensions claim more than its handle holds counts as empty.
  Handle big = Array(kI16, {1, 2, 3});
  *reinterpret_cast<int32*>(*big) = 1000000;
  Put(Value(kY16), big);
  EXPECT_EQ(GetPlotPointAtIndex(heap_, G(kY16), Value(kY16), 0, 500000, &x, &y, &z), 1);
  // Charts have no indexed points: a debug line and an internal failure, outputs untouched.
  for (PP c : {kChart, kIChart}) {
    SCOPED_TRACE(c);
    testkit::ClearAlerts();
    EXPECT_EQ(GetPlotPointAtIndex(heap_, G(c), Value(c), 0, 0, &x, &y, &z), 0);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    testkit::ClearAlerts();
  }
  testkit::ClearAlerts();
  EXPECT_EQ(FindPlotIndexAtPoint(heap_, G(kChart), Value(kChart), Point{V(1), H(3)}, 0, &plot, &index, 0), 0);
  EXPECT_EQ(plot, -1);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

TEST_F(PlotPointTest, WaveformIndexOfAZeroOrEndlessStepIsZero) {
  const double x0 = 10, steps[] = {0, std::nan(""), 1e-300};
  for (double dx : steps) {
    SCOPED_TRACE(dx);
    double x = -1;
    const TypeDescriptor* td = GetTypeDescByID(heap_, TypeID(Obj(kWaveform).ddo.typeId));
    ASSERT_EQ(GetPlotDataInfo(heap_, G(kWaveform), &td), kPlotWaveform);
    const int32 i = WaveformIndexAtPixel(heap_, G(kWaveform), td, Point{V(0), H(50)},
                                         reinterpret_cast<const uInt8*>(&x0), reinterpret_cast<const uInt8*>(&dx), &x);
    if (dx == 0 || std::isnan(dx)) EXPECT_EQ(i, 0);
    else EXPECT_EQ(i, std::numeric_limits<int32>::max());  // a finite quotient past i32 is held
  }
}

}  // namespace
