// Graph data classified by layout: the descriptors of a VI made by the VI builder, loaded with
// its data-space type map, each classified for every family of graph kinds, with the anchor
// descriptor each layout hands back. Then plot records and the mapping of data to pixels on the
// scales of loaded graphs: thinning, clipping, x tables, data ranges, merges, chart points and
// autoscaling; the thinning is saved as plot-thinning.bmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "findvi.h"
#include "graphvi.h"
#include "linmap.h"
#include "scalesup.h"
#include "instr.h"
#include "panelkit.h"
#include "panelobj.h"
#include "plotsupp.h"
#include "stdgraph.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

int32 Word(const TypeDescriptor* td, int32 at) {
  int16 v;
  std::memcpy(&v, reinterpret_cast<const uInt8*>(td) + at, 2);
  return v;
}
const TypeDescriptor* At(const TypeDescriptor* td, int32 at) {
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + at);
}
// A sub-descriptor by a path of steps: 'e' an array's element, '0'..'9' a cluster's member.
const TypeDescriptor* Walk(const TypeDescriptor* td, const char* path) {
  for (const char* p = path; *p != 0; ++p) {
    if (*p == 'e') {
      td = At(td, 6 + 4 * Word(td, 4));
    } else {
      int32 at = 6;
      for (int32 k = 0; k < *p - '0'; ++k) at += Word(At(td, at), 0);
      td = At(td, at);
    }
  }
  return td;
}

// The families of graph kinds, one kind each (and a second of some).
enum Family { kIntensityChart, kChart, kXY, kIntensity, kWaveform, kFamilies };
constexpr int16 kKinds[kFamilies] = {105, 150, 201, 4, 7};

class PlotDataTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    graph_ = b_.NewObject(kClassCosmetic, Rect{0, 0, 10, 10}, 100);
  }
  void TearDown() override { panelkit::EndWindowTest(); }
  void Kind(int16 kind) {
    std::memcpy(reinterpret_cast<uInt8*>(PanelObj<PanelObjHeader>(b_.heap(), graph_)) + kGraphKindOffset, &kind, 2);
  }
  uInt8 Classify(int16 kind, const TypeDescriptor** td) {
    Kind(kind);
    return GetPlotDataInfo(b_.heap(), graph_, td);
  }
  panelkit::PanelBuilder b_;
  ObjID graph_ = 0;
};

TEST_F(PlotDataTest, EveryShapeOnEveryFamily) {
  panelkit::WindowedVI vi(kLoadVI_plotdata, sizeof kLoadVI_plotdata, "qxplotdata");
  ASSERT_EQ(vi.Load(), kFindFoundNearby) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
  // The data items in order, the fillers between them passed over.
  Handle map = (*vi.vi())->dsTypeMap;
  ASSERT_NE(map, nullptr);
  const TypeDescriptor* all = reinterpret_cast<const TypeDescriptor*>(*map);
  std::vector<const TypeDescriptor*> items;
  for (int32 k = 0, at = 6; k < Word(all, 4); ++k, at += Word(At(all, at), 0))
    if (At(all, at)->code != 0x60) items.push_back(At(all, at));
  ASSERT_EQ(items.size(), 29u);
  // clang-format off
  static const struct {
    int32 item;
    const char* shape;
    uInt8 layout[kFamilies];  // intensity chart, chart, XY graph, intensity graph, waveform graph
    const char* anchor[kFamilies];
  } kCases[] = {
      {0, "a number", {0, 1, 0, 0, 0}, {"", "", "", "", ""}},
      {1, "a 1-D array", {0, 15, 0, 0, 3}, {"", "e", "", "", "e"}},
      {2, "a 2-D array", {14, 18, 0, 17, 5}, {"e", "e", "", "e", "e"}},
      {3, "a 3-D array", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {4, "a cluster of two numbers", {0, 2, 0, 0, 0}, {"", "", "", "", ""}},
      {5, "an array of {x, y}", {0, 16, 6, 0, 0}, {"", "e", "e", "", ""}},
      {6, "an array of clusters of three numbers", {0, 16, 0, 0, 0}, {"", "e", "", "", ""}},
      {7, "an array of clusters of an array of {x, y}", {0, 0, 7, 0, 0}, {"", "", "e0e", "", ""}},
      {8, "{x array, y array}", {0, 0, 8, 0, 0}, {"", "", "0", "", ""}},
      {9, "an array of {x array, y array}", {0, 0, 9, 0, 0}, {"", "", "e0", "", ""}},
      {10, "{x0, dx, Y}", {0, 0, 0, 0, 10}, {"", "", "", "", "0"}},
      {11, "an array of {x0, dx, Y}", {0, 0, 0, 0, 11}, {"", "", "", "", "e"}},
      {12, "{x0, dx, array of clusters of an array}", {0, 0, 0, 0, 12}, {"", "", "", "", "0"}},
      {13, "{x0, dx, 2-D array}", {0, 0, 0, 0, 13}, {"", "", "", "", "0"}},
      {14, "an array of clusters of an array", {0, 0, 0, 0, 4}, {"", "", "", "", "e"}},
      {15, "x0 in metres, dx in seconds", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {16, "x0 and dx in metres", {0, 0, 0, 0, 10}, {"", "", "", "", "0"}},
      {17, "x0 in metres, dx without a unit", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {18, "a complex array", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {19, "a Boolean array", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {20, "a cluster holding a string", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {21, "an empty cluster", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {22, "an integer", {0, 1, 0, 0, 0}, {"", "", "", "", ""}},
      {23, "an array of {i16, sgl}", {0, 16, 6, 0, 0}, {"", "e", "e", "", ""}},
      {24, "an array of waveforms of differing units", {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
      {25, "a 64-bit integer array", {0, 15, 0, 0, 3}, {"", "e", "", "", "e"}},
      {26, "an array of a single float with a unit", {0, 15, 0, 0, 3}, {"", "e", "", "", "e"}},
      {27, "a 2-D extended array", {14, 18, 0, 17, 5}, {"e", "e", "", "e", "e"}},
      {28, "a cluster of three numbers", {0, 2, 0, 0, 0}, {"", "", "", "", ""}},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shape);
    for (int32 f = 0; f < kFamilies; ++f) {
      SCOPED_TRACE(kKinds[f]);
      const TypeDescriptor* td = items[size_t(c.item)];
      EXPECT_EQ(Classify(kKinds[f], &td), c.layout[f]);
      EXPECT_EQ(td, Walk(items[size_t(c.item)], c.anchor[f]));
    }
  }
  // The other kinds of each family: 0 is an XY graph, 1 and 2 waveform graphs, 3 an intensity
  // graph, 101 a chart, 104 an intensity chart.
  static const struct {
    int16 kind;
    int32 item;
    uInt8 layout;
  } kKindsToo[] = {{0, 5, 6}, {1, 2, 5}, {2, 13, 13}, {3, 2, 17}, {101, 0, 1}, {104, 2, 14}, {106, 1, 0}, {199, 4, 2}};
  for (const auto& k : kKindsToo) {
    SCOPED_TRACE(k.kind);
    const TypeDescriptor* td = items[size_t(k.item)];
    EXPECT_EQ(Classify(k.kind, &td), k.layout);
  }
  EXPECT_EQ(vi.Close(), 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

TEST_F(PlotDataTest, TypeTestsAndRefusals) {
  // clang-format off
  static const struct {
    int32 code, numeric;
  } kCodes[] = {{1, 1}, {11, 1}, {12, 0}, {14, 0}, {24, 0}, {25, 1}, {27, 1}, {28, 0}, {0x20, 0},
                {0x150A, 1}, {0xFF0A, 1}, {0x0100, 0}, {0, 0}};
  // clang-format on
  for (const auto& c : kCodes) EXPECT_EQ(IsPlotNumericCode(c.code), c.numeric) << c.code;
  // A cluster {dbl, dbl} built in place: the count asked for decides.
  alignas(4) uInt8 cluster[14] = {};
  const int16 words[] = {14, 0x0050, 2, 4, 0x000A, 4, 0x000A};
  for (int i = 0; i < 7; ++i) {
    const int16 w = words[i];
    std::memcpy(cluster + 2 * i, &w, 2);
  }
  cluster[2] = 0x50, cluster[3] = 0;
  cluster[8] = 0x0A, cluster[9] = 0;
  cluster[12] = 0x0A, cluster[13] = 0;
  const TypeDescriptor* c = reinterpret_cast<const TypeDescriptor*>(cluster);
  EXPECT_FALSE(AreMembersNumeric(c, 0));
  EXPECT_TRUE(AreMembersNumeric(c, -1));
  EXPECT_TRUE(AreMembersNumeric(c, 2));
  EXPECT_FALSE(AreMembersNumeric(c, 3));  // a third member would lie past the cluster's size
  // A cluster whose stated size cuts its second member: not read past it.
  const int16 cut = 10;
  std::memcpy(cluster, &cut, 2);
  EXPECT_FALSE(AreMembersNumeric(c, 2));
  const TypeDescriptor* td = c;
  EXPECT_EQ(Classify(150, &td), 0);
  EXPECT_EQ(td, c);
  // No descriptor: 0; no address for it: an internal failure.
  td = nullptr;
  EXPECT_EQ(Classify(1, &td), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
  EXPECT_EQ(GetPlotDataInfo(b_.heap(), graph_, nullptr), 0);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

// ---- Plot records and point mapping ----

using PlotMapTest = GraphPanelTest;

// Noisy values in -2..2, the same on every run.
std::vector<double> Noise(int32 n) {
  std::vector<double> v(n > 0 ? size_t(n) : 0u);
  uInt32 seed = 12345;
  for (int32 i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[size_t(i)] = std::sin(i / 300.0) + 0.8 * (double((seed >> 8) & 0xFFFF) / 65535.0 - 0.5) * 2;
  }
  return v;
}
std::vector<std::pair<int16, int16>> Points(const PlotRecord& r) {
  std::vector<std::pair<int16, int16>> out;
  for (int32 i = 0; i < r.count; ++i)
    out.emplace_back(reinterpret_cast<int16*>(*r.x + 4)[i], reinterpret_cast<int16*>(*r.y + 4)[i]);
  return out;
}
// Each column's lowest and highest pixel of what a plot's points cover: merged runs step through
// the points they stood for (the step divided by the greatest common divisor).
std::map<int16, std::pair<int16, int16>> Columns(const std::vector<std::pair<int16, int16>>& pts, bool joined) {
  std::map<int16, std::pair<int16, int16>> cols;
  auto put = [&](int32 x, int32 y) {
    auto [it, fresh] = cols.try_emplace(int16(x), int16(y), int16(y));
    it->second.first = std::min<int16>(it->second.first, int16(y));
    it->second.second = std::max<int16>(it->second.second, int16(y));
  };
  for (size_t i = 0; i < pts.size(); ++i) {
    put(pts[i].first, pts[i].second);
    if (!joined || i == 0) continue;
    const int32 dx = pts[i].first - pts[i - 1].first, dy = pts[i].second - pts[i - 1].second;
    const int32 g = std::gcd(std::abs(dx), std::abs(dy));
    for (int32 k = 1; g > 0 && k < g; ++k) put(pts[i - 1].first + k * dx / g, pts[i - 1].second + k * dy / g);
  }
  return cols;
}

TEST_F(PlotMapTest, PlotRecordsGetTheirDefaultsAndNames) {
  PlotInfo* info = Info(kWaveCtl);
  ASSERT_EQ(EnsurePlotRecords(info, 1, 3), kNoErr);  // the legend's rows count too
  ASSERT_EQ(*reinterpret_cast<int32*>(*info->plots), 3);
  const PlotRecord& r = Record(kWaveCtl, 2);
  EXPECT_EQ(r.lineColor, 0xFFFFFFu);
  EXPECT_EQ(r.fillColor, 0xFFFFFFu);
  EXPECT_EQ(r.interpolation, 2);
  EXPECT_EQ(r.lineWidth, 1);
  EXPECT_EQ(r.pointStyle | r.fill | r.lineStyle, 0);
  ASSERT_NE(r.name, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*r.name) + 4, size_t(*reinterpret_cast<int32*>(*r.name))), "Plot 2");
  EXPECT_NE(r.x, nullptr);
  // Fewer plots: the array shrinks to them.
  ASSERT_EQ(EnsurePlotRecords(info, 1, 0), kNoErr);
  EXPECT_EQ(*reinterpret_cast<int32*>(*info->plots), 1);
}

TEST_F(PlotMapTest, TenThousandLinePointsKeepEachColumnsExtremes) {
  // The X scale shows 0 .. 9999 on 500 pixels.
  const ScaleMap& xm = Map(kWaveCtl, kPartXScale);
  ASSERT_EQ(std::abs(xm.lastPixel - xm.firstPixel), 500);
  const std::vector<double> ys = Noise(10000);
  uInt16* xs = NewIndexTable16(0, 1, 10000);
  ASSERT_NE(xs, nullptr);
  const ObjID xsc = Scale(kWaveCtl, kPartXScale), ysc = Scale(kWaveCtl, kPartYScale);
  PlotRecord& r = Record(kWaveCtl, 0);
  // With a point style every point stays but exact repeats.
  r.pointStyle = 4;
  ASSERT_EQ(MapIndexedPoints(heap_, Info(kWaveCtl), xsc, ysc, &r, xs, ys.data(), 2, 8, 10000, 6, 10), 0);
  const auto raw = Points(Record(kWaveCtl, 0));
  std::vector<std::pair<int16, int16>> all(10000);
  std::vector<int16> px(10000), py(10000);
  MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, xsc)->mapOffset, 6, xs, 2, 10000, px.data(), 2);
  MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, ysc)->mapOffset, 10, ys.data(), 8, 10000, py.data(), 2);
  size_t distinct = 0;
  for (int32 i = 0; i < 10000; ++i) distinct += i == 0 || px[i] != px[i - 1] || py[i] != py[i - 1];
  EXPECT_EQ(raw.size(), distinct);
  EXPECT_LT(raw.size(), 10000u);
  // Line only: at most two points a column, the same extremes.
  Record(kWaveCtl, 0).pointStyle = 0;
  ASSERT_EQ(MapIndexedPoints(heap_, Info(kWaveCtl), xsc, ysc, &Record(kWaveCtl, 0), xs, ys.data(), 2, 8, 10000, 6, 10),
            0);
  const auto thin = Points(Record(kWaveCtl, 0));
  EXPECT_LE(thin.size(), 2u * 501);
  std::map<int16, int32> perColumn;
  for (const auto& p : thin) EXPECT_LE(++perColumn[p.first], 2) << p.first;
  EXPECT_EQ(Columns(thin, true), Columns(raw, false));

  // What a person sees: the raw points as dots on the left, the thinned plot on the right.
  constexpr int kGap = 20;
  panelkit::OffscreenDIB dib(2 * 501 + 3 * kGap, 240, RGB(255, 255, 255));
  for (const auto& p : raw) SetPixelV(dib.DC(), kGap + p.first - xm.firstPixel, p.second, RGB(0, 0, 160));
  for (const auto& [x, span] : Columns(thin, true))
    for (int32 y = span.first; y <= span.second; ++y)
      SetPixelV(dib.DC(), 2 * kGap + 501 + x - xm.firstPixel, y, RGB(0, 0, 160));
  EXPECT_TRUE(dib.Save("plot-thinning"));
  for (int32 c = 0; c <= 500; ++c) {
    int32 ends[2][2] = {{-1, -1}, {-1, -1}};
    for (int32 side = 0; side < 2; ++side)
      for (int32 y = 0; y < dib.height(); ++y)
        if (dib.Pixel(kGap + side * (501 + kGap) + c, y) != RGB(255, 255, 255)) {
          if (ends[side][0] < 0) ends[side][0] = y;
          ends[side][1] = y;
        }
    ASSERT_GE(ends[0][0], 0) << c;
    EXPECT_EQ(ends[0][0], ends[1][0]) << "column " << c;
    EXPECT_EQ(ends[0][1], ends[1][1]) << "column " << c;
  }
  // On a logarithmic X scale no column is thinned.
  ScaleMap& lm = Map(kWaveCtl, kPartXScale);
  lm.kind = 1, lm.firstValue = 1, lm.lastValue = 10000;
  uInt16* from1 = NewIndexTable16(1, 1, 10000);
  ASSERT_EQ(
      MapIndexedPoints(heap_, Info(kWaveCtl), xsc, ysc, &Record(kWaveCtl, 0), from1, ys.data(), 2, 8, 10000, 6, 10), 0);
  EXPECT_EQ(Record(kWaveCtl, 0).count, 10000);
  AZDisposePtr(reinterpret_cast<Ptr>(from1));
  AZDisposePtr(reinterpret_cast<Ptr>(xs));
}

// Index plots thinned on a linear X scale take each column's elements from the scale's factor:
// the points are those of a table of every x value mapped, whatever the scale's direction, start,
// step, fractional ends, NaN runs or y type.
TEST_F(PlotMapTest, IndexColumnsFromTheScaleAreThoseOfEveryElementMapped) {
  const ObjID xsc = Scale(kWaveCtl, kPartXScale), ysc = Scale(kWaveCtl, kPartYScale);
  const ScaleMap saved = Map(kWaveCtl, kPartXScale);
  const struct Case {
    const char* what;
    int32 n, start, step;
    double first, last;  // the X scale's ends
    bool reversed;       // its pixels run right to left
    int32 nanEvery;      // a run of 300 NaNs every that many elements (0: none)
    bool i16;            // the y values as i16
    bool levels;         // the y values from a few levels (ties, signed zeros, infinities)
  } kCases[] = {
      {"100 000 doubles on 500 pixels", 100000, 0, 1, 0, 99999, false, 0, false, false},
      {"start and step", 20000, 1000, 3, 1000, 60997, false, 0, false, false},
      {"half of them outside the scale", 20000, 0, 1, 5000, 14999, false, 0, false, false},
      {"reversed scale", 30000, 0, 1, 0, 29999, true, 0, false, false},
      {"fractional ends", 12000, 0, 1, 0.5, 11000.25, false, 0, false, false},
      {"NaN runs", 30000, 0, 1, 0, 29999, false, 4000, false, false},
      {"i16 values", 30000, 0, 1, 0, 29999, false, 0, true, false},
      {"ties and infinities", 30001, 0, 1, 0, 30000, false, 0, false, true},
      {"ties and NaN runs", 30003, 0, 1, 0, 30002, false, 7000, false, true},
  };
  const double kLevels[] = {
      -1, 0.0, -0.0, 1, 2, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScaleMap& xm = Map(kWaveCtl, kPartXScale);
    xm.firstValue = c.first, xm.lastValue = c.last;
    xm.firstPixel = c.reversed ? saved.lastPixel : saved.firstPixel;
    xm.lastPixel = c.reversed ? saved.firstPixel : saved.lastPixel;
    std::vector<double> ys = Noise(c.n);
    for (int32 i = 0; c.levels && i < c.n; ++i)
      ys[size_t(i)] = kLevels[(uInt32(i) * 2654435761u >> 7) % (std::size(kLevels) - (i % 50 != 0 ? 2 : 0))];
    for (int32 i = 0; c.nanEvery > 0 && i < c.n; ++i)
      if (i % c.nanEvery < 300) ys[size_t(i)] = std::nan("");
    std::vector<int16> small(size_t(c.n));
    for (int32 i = 0; i < c.n; ++i) small[size_t(i)] = int16(std::lround(std::isnan(ys[size_t(i)]) ? 0 : ys[size_t(i)] * 1000));
    const void* y = c.i16 ? static_cast<const void*>(small.data()) : static_cast<const void*>(ys.data());
    const int32 stride = c.i16 ? 2 : 8, code = c.i16 ? 2 : 10;
    ASSERT_EQ(MapIndexRunPoints(heap_, Info(kWaveCtl), xsc, ysc, &Record(kWaveCtl, 0), c.start, c.step, y, stride, c.n,
                                code),
              0);
    const auto fast = Points(Record(kWaveCtl, 0));
    int32* table = NewIndexTable32(c.start, c.step, c.n);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(MapIndexedPoints(heap_, Info(kWaveCtl), xsc, ysc, &Record(kWaveCtl, 0), table, y, 4, stride, c.n, 3, code),
              0);
    AZDisposePtr(reinterpret_cast<Ptr>(table));
    EXPECT_EQ(fast, Points(Record(kWaveCtl, 0)));
  }
  Map(kWaveCtl, kPartXScale) = saved;
}

TEST_F(PlotMapTest, SixtyFourBitValuesMapAndRangeAsDoubles) {
  const int64 big[] = {-5, int64(1) << 40, 7, -(int64(1) << 41)};
  const uInt64 ubig[] = {3, uInt64(1) << 63, 9};
  double lo = 0, hi = 0;
  int16 have = 0;
  FindDataRange(big, 8, 4, 4, &lo, &hi, &have, 0);
  EXPECT_EQ(have, 1);
  EXPECT_DOUBLE_EQ(lo, -double(int64(1) << 41));
  EXPECT_DOUBLE_EQ(hi, double(int64(1) << 40));
  FindDataRange(ubig, 8, 3, 8, &lo, &hi, &have, 0);
  EXPECT_DOUBLE_EQ(hi, 9223372036854775808.0);
  // Thinned (more than 2.4 points a column) through the 64-bit path.
  std::vector<int64> ys(2000);
  for (int32 i = 0; i < 2000; ++i) ys[size_t(i)] = (i % 7) - 3;
  uInt16* xs = NewIndexTable16(0, 5, 2000);
  PlotRecord& r = Record(kWaveCtl, 0);
  ASSERT_EQ(MapIndexedPoints(heap_, Info(kWaveCtl), Scale(kWaveCtl, kPartXScale), Scale(kWaveCtl, kPartYScale), &r, xs,
                             ys.data(), 2, 8, 2000, 6, 4),
            0);
  EXPECT_GT(r.count, 0);
  EXPECT_LE(r.count, 1002);
  AZDisposePtr(reinterpret_cast<Ptr>(xs));
}

TEST_F(PlotMapTest, ClipIndexRangeKeepsOnePointOutsideEachCutEnd) {
  const uInt32 map = PanelObj<ScaleObject>(heap_, Scale(kWaveCtl, kPartXScale))->mapOffset;
  ScaleMap& xm = Map(kWaveCtl, kPartXScale);
  const struct {
    const char* what;
    double lo, hi, x0, dx;
    int32 count;
    int32 i0, visible;
    double first;
  } kCases[] = {
      {"a range between points", 9.5, 20.5, 0, 1, 100, 9, 13, 9}, {"a range on points", 10, 20, 0, 1, 100, 10, 11, 10},
      {"a falling step", 10, 20, 99, -1, 100, 79, 11, 20},        {"all inside", -5, 200, 0, 1, 100, 0, 100, 0},
      {"left of the range", 10, 20, -300, 1, 100, 0, 0, 0},       {"right of the range", 10, 20, 21, 1, 5, 0, 0, 0},
      {"equal ends (a stored map)", 10, 10, 0, 1, 100, 0, 0, 0},  {"no points", 10, 20, 0, 1, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    xm.firstValue = c.lo, xm.lastValue = c.hi;
    double x0 = c.x0;
    int32 count = c.count;
    EXPECT_EQ(ClipIndexRange(heap_, map, &x0, &count, c.dx), c.i0);
    EXPECT_EQ(count, c.visible);
    if (c.visible > 0) { EXPECT_DOUBLE_EQ(x0, c.first); }
  }
  // The ends in the other order clip alike.
  xm.firstValue = 20.5, xm.lastValue = 9.5;
  double x0 = 0;
  int32 count = 100;
  EXPECT_EQ(ClipIndexRange(heap_, map, &x0, &count, 1), 9);
  EXPECT_EQ(count, 13);
}

TEST_F(PlotMapTest, XTablesHoldTheirSteps) {
  uInt16* t16 = NewIndexTable16(65530, 1, 6);
  int32* t32 = NewIndexTable32(65530, 1, 10);
  double* t64 = NewValueTable64(0.5, 0.25, 3);
  ASSERT_TRUE(t16 && t32 && t64);
  EXPECT_EQ(t16[5], 65535);
  EXPECT_EQ(t32[9], 65539);
  EXPECT_DOUBLE_EQ(t64[2], 1.0);
  for (void* p : {static_cast<void*>(t16), static_cast<void*>(t32), static_cast<void*>(t64)})
    AZDisposePtr(static_cast<Ptr>(p));
  // {i32 x0 65530, i32 dx 1, 12 values} on 65528 .. 65545: x past 65535 lies further right (a
  // 16-bit table would wrap to the left end).
  UPtr v = Value(kIWaveformCtl);
  const int32 x0 = 65530, dx = 1;
  std::memcpy(v, &x0, 4);
  std::memcpy(v + 4, &dx, 4);
  Fill(v + 8, {12}, 8);
  const TypeDescriptor* td = GetTypeDescByID(heap_, TypeID(Obj(kIWaveformCtl).ddo.typeId));
  ASSERT_EQ(GetPlotDataInfo(heap_, G(kIWaveformCtl), &td), kPlotWaveform);
  uInt32 redraw = 0;
  int32 drawn = 0;
  EXPECT_EQ(MapWaveformClusters(heap_, Scale(kIWaveformCtl, kPartXScale), Scale(kIWaveformCtl, kPartYScale),
                                Info(kIWaveformCtl), td, v, kPlotWaveform, 0, 0, &redraw, 1, &drawn),
            0);
  EXPECT_EQ(drawn, 1);
  const auto pts = Points(Record(kIWaveformCtl, 0));
  ASSERT_EQ(pts.size(), 12u);
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_GT(pts[i].first, pts[i - 1].first) << i;
}

TEST_F(PlotMapTest, FindDataRangeCountsOnlyUsableValues) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double reals[] = {nan, 3, -1, inf};
  const int32 ints[] = {0, -5, 0};
  const uInt8 bytes[] = {0, 7, 2};
  // Longer rows: the extremes in the middle, among non-finite values, or in the last few.
  const double row[] = {inf, nan, 2, -inf, 4, 9, nan, -3, 1, inf, -inf, 5, 0.5};
  const double tail[] = {1, 2, 3, 4, 5, 6, 7, 8, nan, -40, 40};
  const double none[] = {inf, nan, -inf, nan, inf, -inf, nan, inf, nan};
  // Zeros keep the sign of the first extreme seen.
  const double zeros[] = {5, -0.0, 3, 0.0, 1, 2, 4, 0.0, -0.0};
  const double zerosPositive[] = {-7, 0.0, -2, -0.0, -1, -2, -4, -0.0, -3};
  const struct {
    const char* what;
    const void* values;
    int32 stride, count, code, log;
    int16 have;
    double lo, hi;
  } kCases[] = {
      {"a long row", row, 8, 13, 10, 0, 1, -3, 9},
      {"the extremes in its last values", tail, 8, 11, 10, 0, 1, -40, 40},
      {"nothing finite", none, 8, 9, 10, 0, 0, 0, 0},
      {"a negative zero first", zeros, 8, 9, 10, 0, 1, -0.0, 5},
      {"a positive zero first", zerosPositive, 8, 9, 10, 0, 1, -7, 0.0},
      {"reals", reals, 8, 4, 10, 0, 1, -1, 3},
      {"reals on a logarithmic scale", reals, 8, 4, 10, 1, 1, 3, 3},
      {"signed integers on a logarithmic scale", ints, 4, 3, 3, 1, 0, 0, 0},
      {"signed integers", ints, 4, 3, 3, 0, 1, -5, 0},
      {"unsigned integers on a logarithmic scale", bytes, 1, 3, 5, 1, 1, 2, 7},
      {"no values", reals, 8, 0, 10, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    double lo = 0, hi = 0;
    int16 have = 0;
    FindDataRange(c.values, c.stride, c.count, c.code, &lo, &hi, &have, c.log);
    EXPECT_EQ(have, c.have);
    EXPECT_DOUBLE_EQ(lo, c.lo);
    EXPECT_DOUBLE_EQ(hi, c.hi);
    EXPECT_EQ(std::signbit(lo), std::signbit(c.lo));
    EXPECT_EQ(std::signbit(hi), std::signbit(c.hi));
  }
  // A later run widens the range it found.
  double lo = 1, hi = 2;
  int16 have = 1;
  MapPlotDataToPoints(reals, 8, 4, 10, &lo, &hi, &have, 0);
  EXPECT_DOUBLE_EQ(lo, -1);
  EXPECT_DOUBLE_EQ(hi, 3);
}

TEST_F(PlotMapTest, MergesAndRepeatsShortenTheRecord) {
  using Pts = std::vector<std::pair<int16, int16>>;
  const struct {
    const char* what;
    Pts in, merged, unrepeated;
  } kCases[] = {
      {"a level run then a rise",
       {{0, 0}, {1, 0}, {2, 0}, {3, 5}},
       {{0, 0}, {2, 0}, {3, 5}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 5}}},
      {"an equal-step run",
       {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 6}},
       {{0, 0}, {3, 6}, {4, 6}},
       {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 6}}},
      {"a column run downwards",
       {{5, 0}, {5, 3}, {5, 4}, {6, 4}},
       {{5, 0}, {5, 4}, {6, 4}},
       {{5, 0}, {5, 3}, {5, 4}, {6, 4}}},
      {"a column that turns back", {{5, 0}, {5, 3}, {5, 1}}, {{5, 0}, {5, 3}, {5, 1}}, {{5, 0}, {5, 3}, {5, 1}}},
      // The merge walks from the third point: the first two stay.
      {"repeats", {{1, 1}, {1, 1}, {2, 3}, {2, 3}}, {{1, 1}, {1, 1}, {2, 3}}, {{1, 1}, {2, 3}}},
      {"a level run that turns back", {{0, 0}, {3, 0}, {1, 0}}, {{0, 0}, {3, 0}, {1, 0}}, {{0, 0}, {3, 0}, {1, 0}}},
  };
  PlotRecord& r = Record(kWaveCtl, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (int32 pass = 0; pass < 2; ++pass) {
      const int32 n = int32(c.in.size());
      ASSERT_EQ(DZSetHandleSize(r.x, 4 + 2 * n), kNoErr);
      ASSERT_EQ(DZSetHandleSize(r.y, 4 + 2 * n), kNoErr);
      for (int32 i = 0; i < n; ++i) {
        reinterpret_cast<int16*>(*r.x + 4)[i] = c.in[size_t(i)].first;
        reinterpret_cast<int16*>(*r.y + 4)[i] = c.in[size_t(i)].second;
      }
      r.count = n;
      if (pass == 0) MergeCollinearPoints(&r);
      else RemoveDuplicatePoints(&r);
      EXPECT_EQ(Points(r), pass == 0 ? c.merged : c.unrepeated) << pass;
    }
  }
}

TEST_F(PlotMapTest, ChartPointsContinueFromWhatWasMapped) {
  // The chart's history of 64 points, the X scale 0 .. 63.
  const GraphObject& g = Obj(kChartCtl);
  ChartHistory& h = *At<ChartHistory>(g.historyOffset);
  const ObjID xs = Scale(kChartCtl, kPartXScale), ys = Scale(kChartCtl, kPartYScale);
  PlotRecord& r = Record(kChartCtl, 0);
  // Its elements are {dbl, dbl}: plot 0's values 16 bytes apart.
  UPtr first = reinterpret_cast<UPtr>(*h.buffer) + 4;
  for (int32 i = 0; i < 64; ++i) {
    const double v = (i % 10) - 5;
    std::memcpy(first + 16 * i, &v, 8);
  }
  int32 shift = -1, changed = 0;
  double vshift = -1;
  ASSERT_EQ(MapChartPoints(heap_, G(kChartCtl), xs, ys, &r, &h, 64, 0, first, 16, &shift, &vshift, 0, 10, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(shift, 0);
  const int32 full = r.count;
  EXPECT_GT(full, 0);
  EXPECT_LE(full, 64);
  // The whole history again: from an empty record, the same points.
  const auto before = Points(r);
  ASSERT_EQ(MapChartPoints(heap_, G(kChartCtl), xs, ys, &r, &h, 64, 0, first, 16, &shift, &vshift, 0, 10, &changed), 0);
  EXPECT_EQ(Points(r), before);
  // Two new points continue from the last one or two, and on a strip chart (this one) from the
  // last inside its plot area: the points after it reached its image only as their lines' start.
  ASSERT_EQ(MapChartPoints(heap_, G(kChartCtl), xs, ys, &r, &h, 2, 64, first, 16, &shift, &vshift, 0, 10, &changed), 0);
  const int32 kept = r.count - 2;
  ASSERT_GE(kept, 1);
  ASSERT_LE(kept, int32(before.size()));
  const auto now = Points(r);
  EXPECT_EQ(std::vector(now.begin(), now.begin() + kept), std::vector(before.end() - kept, before.end()));
  Rect in = GetPlotPartsBounds(heap_, G(kChartCtl), nullptr);
  RectInset(&in, 1, 1);
  EXPECT_LT(now[0].first, in.right);
  for (int32 k = 1; k < kept; ++k) EXPECT_GE(now[size_t(k)].first, in.right) << k;
  // A history without room maps no point.
  Handle room = h.buffer;
  Handle empty = DZNewHandleClear(4);
  h.buffer = empty;
  EXPECT_EQ(MapChartPoints(heap_, G(kChartCtl), xs, ys, &r, &h, 3, 0, first, 16, &shift, &vshift, 0, 10, &changed), 0);
  EXPECT_EQ(r.count, 0);
  h.buffer = room;
  DZDisposeHandle(empty);
}

TEST_F(PlotMapTest, WaveformLayoutsAutoscaleBothScales) {
  const uInt32 autoscale = kGraphAutoscaleX | kGraphAutoscaleY;
  // Layout 10: {x0 2, dx 0.5, 5 values}.
  UPtr w = Value(kWaveformCtl);
  const double x0 = 2, dx = 0.5, vals[] = {1, -3, 4, 0, 2};
  std::memcpy(w, &x0, 8);
  std::memcpy(w + 8, &dx, 8);
  Fill(w + 16, {5}, 8);
  Handle y;
  std::memcpy(&y, w + 16, 4);
  std::memcpy(*y + 4, vals, sizeof vals);
  // Layout 11: two waveforms {0, 1, [1, 2]} and {10, 2, [5, 6, 7]}.
  UPtr ws = Value(kWaveformsCtl);
  Fill(ws, {2}, 20);  // {dbl, dbl, handle} elements
  Handle arr;
  std::memcpy(&arr, ws, 4);
  for (int32 p = 0; p < 2; ++p) {
    UPtr e = reinterpret_cast<UPtr>(*arr) + 4 + 20 * p;
    const double ex0 = p == 0 ? 0 : 10, edx = p == 0 ? 1 : 2;
    std::memcpy(e, &ex0, 8);
    std::memcpy(e + 8, &edx, 8);
    Handle values = DZNewHandleClear(4 + 8 * (2 + p));
    const int32 n = 2 + p;
    std::memcpy(*values, &n, 4);
    for (int32 i = 0; i < n; ++i) {
      const double v = 1 + 4 * p + i;
      std::memcpy(*values + 4 + 8 * i, &v, 8);
    }
    std::memcpy(e + 16, &values, 4);
  }
  // Layout 12: {x0 0, dx 1, [[i16 3, -2], [i16 9]]}.
  UPtr wa = Value(kWaveArraysCtl);
  const double zero = 0, one = 1;
  std::memcpy(wa, &zero, 8);
  std::memcpy(wa + 8, &one, 8);
  Fill(wa + 16, {2}, 4);
  Handle outer;
  std::memcpy(&outer, wa + 16, 4);
  for (int32 p = 0; p < 2; ++p) {
    const int32 n = 2 - p;
    Handle inner = DZNewHandleClear(4 + 2 * n);
    std::memcpy(*inner, &n, 4);
    const int16 v[2] = {int16(p == 0 ? 3 : 9), -2};
    std::memcpy(*inner + 4, v, size_t(2 * n));
    std::memcpy(*outer + 4 + 4 * p, &inner, 4);
  }
  // Layout 13 on a kind-2 graph: {x0 0, dx 1, u8 2 x 3}: columns are the 3 plots of 2 points.
  UPtr w2 = Value(kWave2DCtl);
  std::memcpy(w2, &zero, 8);
  std::memcpy(w2 + 8, &one, 8);
  Fill(w2 + 16, {2, 3}, 1);
  Handle grid;
  std::memcpy(&grid, w2 + 16, 4);
  const uInt8 cells[6] = {1, 2, 3, 40, 50, 60};
  std::memcpy(*grid + 8, cells, 6);

  const struct {
    Control c;
    uInt8 layout;
    UPtr data;
    int16 kind;
    double xlo, xhi, ylo, yhi;
    int32 plots, points0;
  } kCases[] = {
      {kWaveformCtl, kPlotWaveform, w, 1, 2, 4, -3, 4, 1, 5},
      {kWaveformsCtl, kPlotWaveforms, ws, 1, 0, 14, 1, 7, 2, 2},
      {kWaveArraysCtl, kPlotWaveformArrays, wa, 1, 0, 1, -2, 9, 2, 2},
      {kWave2DCtl, kPlotWaveform2D, w2, 2, 0, 1, 1, 60, 3, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.layout));
    const TypeDescriptor* td = GetTypeDescByID(heap_, TypeID(Obj(c.c).ddo.typeId));
    ASSERT_EQ(GetPlotDataInfo(heap_, G(c.c), &td), c.layout);
    uInt32 redraw = 0;
    int32 drawn = 0;
    EXPECT_EQ(MapWaveformClusters(heap_, Scale(c.c, kPartXScale), Scale(c.c, kPartYScale), Info(c.c), td, c.data,
                                  c.layout, autoscale, 0, &redraw, c.kind, &drawn),
              0);
    EXPECT_EQ(drawn, 1);
    EXPECT_NE(redraw, 0u);
    const ScaleMap& xm = Map(c.c, kPartXScale);
    const ScaleMap& ym = Map(c.c, kPartYScale);
    EXPECT_DOUBLE_EQ(std::min(xm.firstValue, xm.lastValue), c.xlo);
    EXPECT_DOUBLE_EQ(std::max(xm.firstValue, xm.lastValue), c.xhi);
    EXPECT_DOUBLE_EQ(std::min(ym.firstValue, ym.lastValue), c.ylo);
    EXPECT_DOUBLE_EQ(std::max(ym.firstValue, ym.lastValue), c.yhi);
    EXPECT_EQ(*reinterpret_cast<int32*>(*Info(c.c)->plots), c.plots);
    EXPECT_EQ(Record(c.c, 0).count, c.points0);
  }
}

}  // namespace
