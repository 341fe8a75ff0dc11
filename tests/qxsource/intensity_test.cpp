// Intensity graphs and charts: the colour table, the z mapping, the cell run tables, the bitmap
// fill per element type, the chart history and the picture of the bitmap, on the graphs of
// intensity.json (tools/vibuild.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "blink.h"
#include "colorramp.h"
#include "fixtures/load_fixtures.inc"
#include "findvi.h"
#include "drawmgr.h"
#include "image.h"
#include "kernel.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "qxinit.h"
#include "objlist.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsup3.h"
#include "scale.h"
#include "stdgraph.h"
#include "testkit.h"
#include "thread.h"

namespace {

// The controls of intensity.json in their order.
enum Control { kIG, kI8, kI16, kI32, kI64, kU8, kU16, kU32, kU64, kSgl, kExt, kIC };

// Loads the intensity VI from its embedded image for each test and gives typed access to its
// graphs. A test sets a colour scale with SetZ, makes its data with Array2D, fills a bitmap, and
// compares the bytes with what Index gives for the expected cell value. The accessors go through
// the heap or the data space at each call, so what they return is good only while those blocks
// stay where they are.
class IntensityTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    ASSERT_EQ(vi_.Load(), kFindFoundNearby);
    ASSERT_EQ(vi_.LoadPanel(), kNoErr);
    heap_ = vi_.heap();
    const ObjID list = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    // Control is used as an index into dcos_, so its enumerators have to follow the order of the
    // panel's element list, from kIG at 0 to kIC at 11.
    for (int32 i = 0; i < OListCount(heap_, list); ++i) dcos_.push_back(OListAt(heap_, list, i));
    ASSERT_EQ(dcos_.size(), 12u);
  }
  void TearDown() override {
    // A handle entered in made_ is disposed here, so a test must not dispose it as well. The
    // alerts are checked before the VI is closed, and the first alert is read only when the check
    // fails.
    for (Handle h : made_) DZDisposeHandle(h);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    EXPECT_EQ(vi_.Close(), 0);
    panelkit::EndWindowTest();
  }
  ObjID G(Control c) const { return PanelObj<FPDataControllerObject>(heap_, dcos_[c])->control; }
  GraphObject& Obj(Control c) const { return *PanelObj<GraphObject>(heap_, G(c)); }
  ObjID ZScale(Control c) const { return OFindPart(heap_, G(c), kPartZScale, 0); }
  ScaleMap& ZMap(Control c) const { return *ScaleMapOf(heap_, ZScale(c)); }
  // The offset counts bytes from the start of the panel's data space. The handle is dereferenced
  // anew at each call, but the returned pointer does not follow the block if it moves.
  template <typename T> T* At(int32 offset) const { return reinterpret_cast<T*>(*GetFPDataSpace(heap_) + offset); }
  IntensityRecord& Rec(Control c) const { return *At<IntensityRecord>(Obj(c).intensityOffset); }
  ChartHistory& Hist() const { return *At<ChartHistory>(Obj(kIC).historyOffset); }
  PlotInfo& Info(Control c) const { return *At<PlotInfo>(Obj(c).plotInfoOffset); }

  // A 2-D array handle {rows, cols, elements} of elements of size bytes, freed at tear-down.
  Handle Array2D(int32 rows, int32 cols, int32 size) {
    // The size is computed in int32, so header and elements together must stay below 2^31 bytes;
    // the largest use, 1000 x 1000 x 8, takes 8,000,008. With 0 rows only the 8-byte header is
    // made.
    Handle h = DZNewHandleClear(8 + rows * cols * size);
    EXPECT_NE(h, nullptr);
    std::memcpy(*h, &rows, 4);
    std::memcpy(*h + 4, &cols, 4);
    made_.push_back(h);
    return h;
  }
  template <typename T> static T* Elems(Handle h) { return reinterpret_cast<T*>(*h + 8); }
  // Makes a bare header with rows and rowBytes 0. FillIntensityBitmap sizes the handle for its
  // pixels, so one bitmap can be filled again at another size.
  Handle Bitmap() {
    Handle h = DZNewHandleClear(8);
    made_.push_back(h);
    return h;
  }
  static int32 Rows(Handle bm) { return reinterpret_cast<IntensityBitmap*>(*bm)->rows; }
  static int32 RowBytes(Handle bm) { return reinterpret_cast<IntensityBitmap*>(*bm)->rowBytes; }
  // Rows are stepped by rowBytes and not by the visible width, because an odd width carries a
  // padding byte: 101 pixels take 102 bytes.
  static uInt8 Px(Handle bm, int32 x, int32 y) {
    return reinterpret_cast<IntensityBitmap*>(*bm)->pixels[y * RowBytes(bm) + x];
  }
  // The colour scale's ends and markers {value, colour}; stepped: no interpolation.
  void SetZ(Control c, double lo, double hi, std::vector<ScaleMarker> marks = {}, bool stepped = false) {
    // The ends are stored as given, so reversed and equal ends can be tested. Without marks the
    // marker list is emptied, which drops what an earlier call in the same test had set.
    ZMap(c).firstValue = lo, ZMap(c).lastValue = hi;
    ASSERT_EQ(ResizeScaleMarkers(&ZMap(c), int32(marks.size())), kNoErr);
    // The markers start 4 bytes into their handle, after the marker count.
    if (!marks.empty()) std::memcpy(*ZMap(c).markers + 4, marks.data(), marks.size() * sizeof(ScaleMarker));
    const uInt32 flags = ObjHdr(heap_, ZScale(c))->flags;
    // The flag is cleared as well as set, so a stepped scale does not carry over into a later
    // smooth call.
    ObjHdr(heap_, ZScale(c))->flags = stepped ? flags | kScaleNoInterpolation : flags & ~kScaleNoInterpolation;
  }
  // Fill tests take their expected bytes from this function, so they check the walk over the
  // cells; the value mapping itself is pinned to literal numbers in the first two tests.
  int32 Index(Control c, double z) const {
    return IntensityIndexOfValue(z, &ZMap(c), ObjHdr(heap_, ZScale(c))->flags);
  }

  panelkit::WindowedVI vi_{kLoadVI_intensity, sizeof kLoadVI_intensity, "qxintensity"};
  ObjHeap heap_ = nullptr;
  std::vector<ObjID> dcos_;
  // Holds only handles that DZDisposeHandle may free. Pictures from MakeIntensityPicture are freed
  // with AZDisposeHandle and stay out of it.
  std::vector<Handle> made_;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The range maps to indexes 1 to 254, with 0 for values below and 255 for values above and for
// NaN. Inside the range the index is 1 + (z - lo) * 253 / (hi - lo), rounded after the 1 is added:
// on 0..253 the value 1.5 becomes 2.5 and rounds to the even 2, where rounding first would give 3.
// Reversed ends are ordered by value, so 11 still gets 254. Equal ends leave no width to divide
// by, and the value at them gets 1.
TEST_F(IntensityTest, ZValuesMapToTheirColourIndexes) {
  struct Row {
    const char* what;
    double lo, hi, z;
    int32 index;
  } rows[] = {
      {"the low end", 1, 11, 1, 1},
      {"the high end", 1, 11, 11, 254},
      {"just above the range", 1, 11, std::nextafter(11.0, 20.0), 255},
      {"just below the range", 1, 11, std::nextafter(1.0, 0.0), 0},
      {"not a number", 1, 11, kNaN, 255},
      {"the middle", 0, 253, 126.4, 127},
      {"a tie rounds to even", 0, 253, 1.5, 2},
      {"reversed ends", 11, 1, 11, 254},
      {"equal ends, at them", 5, 5, 5, 1},
      {"equal ends, below", 5, 5, 4, 0},
      {"equal ends, above", 5, 5, 6, 255},
  };
  for (const Row& r : rows) {
    SetZ(kIG, r.lo, r.hi);
    EXPECT_EQ(Index(kIG, r.z), r.index) << r.what;
  }
}

// On a stepped scale the index is the number of markers at or below the value: with markers at 0,
// 5 and 10, 4.9 gives 1 and 5 gives 2. Values outside the ends still give 0 and 255.
TEST_F(IntensityTest, SteppedScalesIndexByMarkerAndTableHoldsMarkerColours) {
  SetZ(kIG, 0, 10, {{0, 0x112233}, {5, 0x445566}, {10, 0x778899}}, true);
  struct Row {
    double z;
    int32 index;
  } rows[] = {{4.9, 1}, {5, 2}, {10, 3}, {0, 1}, {-0.1, 0}, {10.5, 255}};
  for (const Row& r : rows) EXPECT_EQ(Index(kIG, r.z), r.index) << r.z;
  // Asked directly, the marker search gives the same count, and 0 for a value below the first
  // marker.
  EXPECT_EQ(MarkerIndexOfValue(7, &ZMap(kIG)), 2);
  EXPECT_EQ(MarkerIndexOfValue(-7, &ZMap(kIG)), 0);

  // These two colours belong to the out-of-range indexes and land in entries 0 and 255; the marker
  // colours fill the entries from 1 on.
  ZMap(kIG).lowColor = 0x010101, ZMap(kIG).highColor = 0xFEFEFE;
  ASSERT_EQ(BuildIntensityColorTable(heap_, Obj(kIG).intensityOffset, ZScale(kIG)), kNoErr);
  Handle table = Rec(kIG).colorTable;
  ASSERT_NE(table, nullptr);
  // 4 bytes of count and 256 colours of 4 bytes make 1028.
  ASSERT_EQ(DZGetHandleSize(table), 1028);
  const IntensityColorTable& t = *reinterpret_cast<IntensityColorTable*>(*table);
  EXPECT_EQ(t.count, 256);
  EXPECT_EQ(t.colors[0], 0x010101u);
  EXPECT_EQ(t.colors[1], 0x112233u);
  EXPECT_EQ(t.colors[2], 0x445566u);
  EXPECT_EQ(t.colors[3], 0x778899u);
  EXPECT_EQ(t.colors[255], 0xFEFEFEu);
}

TEST_F(IntensityTest, RampTableSamplesTheRangeInStepsOf254) {
  // A range of 254 makes one table step exactly 1, so entry k + 1 must hold the colour at z = k.
  // The last ramp entry, 254, therefore samples 253, one step short of the high end. Steps of
  // range / 253 would put 254 there.
  SetZ(kIG, 0, 254, {{0, 0x0000FF}, {254, 0xFF0000}});
  ASSERT_EQ(BuildIntensityColorTable(heap_, Obj(kIG).intensityOffset, ZScale(kIG)), kNoErr);
  const IntensityColorTable& t = *reinterpret_cast<IntensityColorTable*>(*Rec(kIG).colorTable);
  EXPECT_EQ(t.colors[0], ZMap(kIG).lowColor);
  EXPECT_EQ(t.colors[255], ZMap(kIG).highColor);
  for (int32 k : {0, 1, 100, 253})
    EXPECT_EQ(t.colors[k + 1], ColorRampValueToColor(heap_, ZScale(kIG), double(k))) << k;
  EXPECT_EQ(t.colors[1], 0x0000FFu);
}

// MakeCellRunTable answers in one of two forms. With more cells than pixels, dense is 1 and there
// is one entry per pixel, counting its cells; otherwise dense is 0 and there is one entry per
// cell, counting its visible pixels. Seven cells on three pixels are cut at 2, 5 and 7, the whole
// numbers nearest to 2.33, 4.67 and 7, which gives 2, 3, 2. A cell wholly outside the clip keeps
// its entry with a count of 0, so entries and cells stay in step.
TEST_F(IntensityTest, RunTablesCountCellsPerPixelOrPixelsPerCell) {
  struct Row {
    const char* what;
    int32 cells, clipStart, clipEnd, fullStart, fullEnd;
    int32 dense;
    std::vector<int16> entries;  // empty: only the sum is checked
    int32 sum;
  } rows[] = {
      {"ten cells a pixel", 1000, 0, 100, 0, 100, 1, {}, 1000},
      {"seven cells on three pixels", 7, 10, 13, 10, 13, 1, {2, 3, 2}, 7},
      {"a hundred pixels a cell", 3, 0, 300, 0, 300, 0, {100, 100, 100}, 300},
      {"the first cell left of the clip", 4, 0, 300, -100, 300, 0, {0, 100, 100, 100}, 300},
      {"the last cell right of the clip", 4, 0, 300, 0, 400, 0, {100, 100, 100, 0}, 300},
      {"one cell a pixel", 5, 0, 5, 0, 5, 0, {1, 1, 1, 1, 1}, 5},
  };
  for (const Row& r : rows) {
    // The start value is neither of the two answers, so a call that leaves dense unwritten fails
    // the comparison.
    int32 dense = -1;
    int16* t = MakeCellRunTable(r.cells, r.clipStart, r.clipEnd, r.fullStart, r.fullEnd, &dense);
    ASSERT_NE(t, nullptr) << r.what;
    EXPECT_EQ(dense, r.dense) << r.what;
    // The table carries no length of its own; it follows from dense, and a wrong choice here would
    // read past its end.
    const int32 n = dense ? r.clipEnd - r.clipStart : r.cells;
    std::vector<int16> got(t, t + n);
    int32 sum = 0;
    for (int16 v : got) sum += v;
    EXPECT_EQ(sum, r.sum) << r.what;
    if (!r.entries.empty()) {
      EXPECT_EQ(got, r.entries) << r.what;
    }
    // The caller owns the run table and frees it as a pointer, not as a handle.
    AZDisposePtr(reinterpret_cast<Ptr>(t));
  }
}

// 1000 x 1000 cells on 100 x 100 pixels put 10 x 10 cells under each pixel, and the pixel must
// show the index of the largest of them.
TEST_F(IntensityTest, DensePixelsShowTheLargestOfTheirCells) {
  SetZ(kIG, 0, 1000);
  Handle data = Array2D(1000, 1000, 8);
  double* z = Elems<double>(data);
  uint32_t seed = 12345;
  for (int32 i = 0; i < 1000 * 1000; ++i) {
    // A fixed seed and 32-bit wrap-around give the same data in each run. The low bits of such a
    // generator repeat quickly, so they are shifted out. The values run from 0 to 999.999 and stay
    // inside the scale.
    seed = seed * 1103515245u + 12345u;
    z[i] = double((seed >> 8) % 1000000) / 1000.0;
  }
  Handle bm = Bitmap();
  const Rect r{0, 0, 100, 100};
  // The four cell numbers are first y, first x, last y and last x, and the last ones are included:
  // 0 to 999 covers all 1000 cells.
  ASSERT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, 0, 999, 999, bm, &r, &r, 0), kNoErr);
  ASSERT_EQ(Rows(bm), 100);
  ASSERT_EQ(RowBytes(bm), 100);
  // The element pointer is taken again after the fill, so the comparison does not rest on the
  // block having stayed in place.
  z = Elems<double>(data);
  int32 wrong = 0;
  for (int32 py = 0; py < 100; ++py)
    for (int32 px = 0; px < 100; ++px) {
      // Kind 3: x runs along the array's rows, y along its columns.
      double best = -1;
      for (int32 x = px * 10; x < px * 10 + 10; ++x)
        for (int32 y = py * 10; y < py * 10 + 10; ++y) best = std::fmax(best, z[x * 1000 + y]);
      // Mismatches are counted and checked once, because an expectation per pixel could print
      // thousands of failures.
      if (Px(bm, px, py) != Index(kIG, best)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

// Three cells over 300 pixels give each cell a block of 100 x 100. Cell (x, y) holds 3x + y, so
// exchanged axes would show: pixel (250, 50) lies in cell (2, 0) and must show 6, not 2.
TEST_F(IntensityTest, SparseCellsRepeatOverTheirPixels) {
  SetZ(kIG, 0, 8);
  Handle data = Array2D(3, 3, 8);
  for (int32 i = 0; i < 9; ++i) Elems<double>(data)[i] = i;
  Handle bm = Bitmap();
  const Rect r{0, 0, 300, 300};
  ASSERT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, 0, 2, 2, bm, &r, &r, 0), kNoErr);
  ASSERT_EQ(Rows(bm), 300);
  ASSERT_EQ(RowBytes(bm), 300);
  int32 wrong = 0;
  for (int32 y = 0; y < 300; ++y)
    for (int32 x = 0; x < 300; ++x)
      if (Px(bm, x, y) != Index(kIG, double((x / 100) * 3 + y / 100))) ++wrong;
  EXPECT_EQ(wrong, 0);

  // An odd width pads each row to an even length.
  const Rect odd{0, 0, 4, 101};
  // The same handle is filled again at a smaller size, so its length must shrink with it: 8 + 4
  // rows of 102 bytes is 416.
  ASSERT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, 0, 2, 2, bm, &odd, &odd, 0), kNoErr);
  EXPECT_EQ(RowBytes(bm), 102);
  EXPECT_EQ(DZGetHandleSize(bm), 8 + 4 * 102);
}

// The walk runs from the first to the last cell in either direction, and an x beyond the row count
// wraps: with 3 rows, 2 to 4 visits rows 2, 0 and 1. Where cells share a pixel, a later cell
// replaces the held one only if it is greater. Comparisons with NaN are false, so a NaN that comes
// first stays, and one that comes later is dropped.
TEST_F(IntensityTest, WalksRunBackwardsAroundTheRingAndNaNNeverWins) {
  SetZ(kIG, 0, 10);
  Handle data = Array2D(3, 2, 8);
  double* z = Elems<double>(data);
  const double v[] = {1, kNaN, 2, 3, 4, 5};  // row x: {z[x][0], z[x][1]}
  std::memcpy(z, v, sizeof v);
  Handle bm = Bitmap();
  struct Row {
    const char* what;
    int32 firstX, lastX;
    Rect clip;
    std::vector<std::vector<double>> shown;  // per pixel row, per pixel
  } rows[] = {
      {"forwards", 0, 2, {0, 0, 2, 3}, {{1, 2, 4}, {kNaN, 3, 5}}},
      {"backwards", 2, 0, {0, 0, 2, 3}, {{4, 2, 1}, {5, 3, kNaN}}},
      {"around the ring", 2, 4, {0, 0, 2, 3}, {{4, 1, 2}, {5, kNaN, 3}}},
      {"two x cells a pixel, a NaN first stays", 0, 1, {0, 0, 2, 1}, {{2}, {kNaN}}},
      {"two y cells a pixel, a NaN second never wins", 0, 0, {0, 0, 1, 1}, {{1}}},
  };
  for (const Row& r : rows) {
    // The clip also decides how many cells share a pixel. Two x cells on a width of 1 compare 1
    // with 2 in the upper pixel and NaN with 3 in the lower one.
    ASSERT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, r.firstX, 1, r.lastX, bm, &r.clip, &r.clip, 0),
              kNoErr)
        << r.what;
    for (size_t y = 0; y < r.shown.size(); ++y)
      for (size_t x = 0; x < r.shown[y].size(); ++x)
        EXPECT_EQ(Px(bm, int32(x), int32(y)), Index(kIG, r.shown[y][x])) << r.what << " " << x << "," << y;
  }
  // Backwards over y: the NaN cell comes first and stays.
  const Rect one{0, 0, 1, 1};
  // Here y runs from 1 down to 0 on a single pixel, so the order is NaN, then 1, the reverse of
  // the last row above. The result changes from the index of 1 to that of NaN.
  ASSERT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 1, 0, 0, 0, bm, &one, &one, 0), kNoErr);
  EXPECT_EQ(Px(bm, 0, 0), Index(kIG, kNaN));
}

// The double graph gives the reference bitmap, and the other element types must reproduce it byte
// for byte. The values are whole numbers from 0 to 120, so they convert exactly even to int8. The
// 120 lies above the scale and also takes the out-of-range path in each type.
TEST_F(IntensityTest, EveryElementTypeGivesTheSameBytes) {
  // Values away from rounding ties of the index (k = 2.53 on 0..100), some out of range.
  const double v[] = {0, 3, 17, 42, 99, 100, 61, 8, 120, 77, 51, 23};
  // Height 8 over 3 y cells does not divide evenly while width 12 over 4 x cells does, so both
  // uneven and even runs are compared.
  const Rect r{0, 0, 8, 12};
  Handle ref = Bitmap();
  {
    SetZ(kIG, 0, 100);
    Handle data = Array2D(4, 3, 8);
    std::memcpy(Elems<double>(data), v, sizeof v);
    ASSERT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, 0, 2, 3, ref, &r, &r, 0), kNoErr);
  }
  struct Row {
    Control c;
    int32 size;
    // Writes one value in the row's element type. The wider types go through memcpy, since 10-byte
    // elements do not fall on aligned addresses. The kExt row copies the first ten bytes of a long
    // double and so needs a compiler whose long double is the 80-bit format.
    void (*put)(uInt8* at, double v);
  } rows[] = {
      {kI8, 1, [](uInt8* p, double x) { *reinterpret_cast<int8*>(p) = int8(x); }},
      {kI16, 2, [](uInt8* p, double x) { int16 t = int16(x); std::memcpy(p, &t, 2); }},
      {kI32, 4, [](uInt8* p, double x) { int32 t = int32(x); std::memcpy(p, &t, 4); }},
      {kI64, 8, [](uInt8* p, double x) { int64_t t = int64_t(x); std::memcpy(p, &t, 8); }},
      {kU8, 1, [](uInt8* p, double x) { *p = uInt8(x); }},
      {kU16, 2, [](uInt8* p, double x) { uInt16 t = uInt16(x); std::memcpy(p, &t, 2); }},
      {kU32, 4, [](uInt8* p, double x) { uInt32 t = uInt32(x); std::memcpy(p, &t, 4); }},
      {kU64, 8, [](uInt8* p, double x) { uint64_t t = uint64_t(x); std::memcpy(p, &t, 8); }},
      {kSgl, 4, [](uInt8* p, double x) { float t = float(x); std::memcpy(p, &t, 4); }},
      {kExt, 10, [](uInt8* p, double x) { long double t = x; std::memcpy(p, &t, 10); }},
  };
  for (const Row& row : rows) {
    SetZ(row.c, 0, 100);
    Handle data = Array2D(4, 3, row.size);
    for (int32 i = 0; i < 12; ++i) row.put(reinterpret_cast<uInt8*>(*data) + 8 + i * row.size, v[i]);
    Handle bm = Bitmap();
    ASSERT_EQ(FillIntensityBitmap(heap_, G(row.c), ZScale(row.c), data, 0, 0, 2, 3, bm, &r, &r, 0), kNoErr);
    // The sizes must agree first, because memcmp reads the reference's length from both blocks.
    ASSERT_EQ(DZGetHandleSize(bm), DZGetHandleSize(ref)) << row.c;
    EXPECT_EQ(std::memcmp(*bm, *ref, size_t(DZGetHandleSize(ref))), 0) << "control " << row.c;
  }
}

// The integers 0 and 10 pass the range test but lie just outside 0.4..9.6, so the plain formula
// would leave the index range: with 253 / 9.2 = 27.5 per unit, 0 gives 1 - 11 = -10 and 10 gives 1
// + 264 = 265. They must take the end indexes 1 and 254 instead, while 11 is really above the
// range and gets 255.
TEST_F(IntensityTest, IntegerDataBetweenAFractionalEndAndItsRoundingTakesTheEndColour) {
  SetZ(kI32, 0.4, 9.6);  // the range test uses 0 and 10
  Handle data = Array2D(3, 1, 4);
  const int32 v[] = {0, 10, 11};
  std::memcpy(Elems<int32>(data), v, sizeof v);
  Handle bm = Bitmap();
  const Rect r{0, 0, 1, 3};
  ASSERT_EQ(FillIntensityBitmap(heap_, G(kI32), ZScale(kI32), data, 0, 0, 0, 2, bm, &r, &r, 0), kNoErr);
  EXPECT_EQ(Px(bm, 0, 0), 1);
  EXPECT_EQ(Px(bm, 1, 0), 254);
  EXPECT_EQ(Px(bm, 2, 0), 255);
}

TEST_F(IntensityTest, FillRefusesWhatItCannotWalk) {
  SetZ(kIG, 0, 10);
  Handle data = Array2D(3, 2, 8);
  Handle bm = Bitmap();
  const Rect r{0, 0, 2, 3};
  EXPECT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, 0, 1, 2, nullptr, &r, &r, 0), 16);
  // The array has two columns, so a last y of 2 is one too many. Unlike x, y does not wrap around.
  EXPECT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, 0, 2, 2, bm, &r, &r, 0), kErrBadArg);
  // With 0x40000000 rows of two 8-byte elements the size is 2^34, which is 0 in 32 bits. A check
  // on the wrapped product would let it through, although the handle holds only six elements.
  int32 huge = 0x40000000;
  std::memcpy(*data, &huge, 4);
  EXPECT_EQ(FillIntensityBitmap(heap_, G(kIG), ZScale(kIG), data, 0, 0, 1, 2, bm, &r, &r, 0), kErrBadArg);
  EXPECT_EQ(FillIntensityBitmap(heap_, G(kIC) + 0, ZScale(kIG), nullptr, 0, 0, 1, 2, bm, &r, &r, 0), kErrBadArg);
}

// The history is a ring of 100 lines: total counts the lines appended, next is the slot to write,
// and pending is held to the capacity. After 250 lines next is 250 mod 100 = 50, and that slot
// also holds the oldest line kept, number 150.
TEST_F(IntensityTest, ChartHistoryKeepsTheLastCapacityLines) {
  Handle up = Array2D(250, 5, 8);
  // The integer division makes each element hold its line number.
  for (int32 i = 0; i < 250 * 5; ++i) Elems<double>(up)[i] = i / 5;
  ASSERT_EQ(UpdateIntensityData(8, 8, heap_, G(kIC), up, &Hist(), &Info(kIC)), kNoErr);
  EXPECT_EQ(Hist().total, 250);
  EXPECT_EQ(Hist().next, 50);
  EXPECT_EQ(Hist().pending, 100);
  // Skips the two int32 dimensions, capacity and line length, at the start of the buffer.
  const double* ring = reinterpret_cast<double*>(*Hist().buffer + 8);
  int32 wrong = 0;
  for (int32 i = 0; i < 100; ++i)
    for (int32 e = 0; e < 5; ++e)
      if (ring[((50 + i) % 100) * 5 + e] != 150 + i) ++wrong;
  EXPECT_EQ(wrong, 0);

  // A new line length empties the history and restarts X at 0 with the same width.
  ScaleMap& x = *ScaleMapOf(heap_, OFindPart(heap_, G(kIC), kPartXScale, 0));
  // The range starts away from 0 and is 100 wide, so the restart to 0..100 can be told from no
  // change. The nonzero strip offset below serves the same purpose.
  x.firstValue = 40, x.lastValue = 140;
  Obj(kIC).stripOffset = 7;
  Handle three = Array2D(2, 3, 8);
  ASSERT_EQ(UpdateIntensityData(8, 8, heap_, G(kIC), three, &Hist(), &Info(kIC)), kNoErr);
  EXPECT_EQ(Hist().total, 2);
  EXPECT_EQ(Hist().next, 2);
  EXPECT_EQ(Hist().pending, 2);
  int32 dims[2];
  std::memcpy(dims, *Hist().buffer, 8);
  EXPECT_EQ(dims[0], 100);
  EXPECT_EQ(dims[1], 3);
  // The capacity stays at 100 lines while the line length drops from 5 to 3, so the buffer is
  // resized to 8 + 2400 bytes.
  EXPECT_EQ(DZGetHandleSize(Hist().buffer), 8 + 100 * 3 * 8);
  const ScaleMap& x2 = *ScaleMapOf(heap_, OFindPart(heap_, G(kIC), kPartXScale, 0));
  EXPECT_EQ(std::fmin(x2.firstValue, x2.lastValue), 0);
  EXPECT_EQ(std::fabs(x2.lastValue - x2.firstValue), 100);
  EXPECT_EQ(Obj(kIC).stripOffset, 0);
  EXPECT_TRUE(ObjHdr(heap_, G(kIC))->flags & kGraphFullChartDraw);

  // Transposed: each column of a 3 x 5 update is a line of 3.
  Info(kIC).options |= 1;
  // The update's columns are lines of 3, which is the current line length, so the history is kept:
  // 5 lines join the 2 already there and fill slots 2 to 6.
  Handle t = Array2D(3, 5, 8);
  for (int32 i = 0; i < 15; ++i) Elems<double>(t)[i] = i;
  ASSERT_EQ(UpdateIntensityData(8, 8, heap_, G(kIC), t, &Hist(), &Info(kIC)), kNoErr);
  EXPECT_EQ(Hist().total, 7);
  EXPECT_EQ(Hist().next, 7);
  // The earlier pointer dates from before the buffer was resized and has to be taken again.
  ring = reinterpret_cast<double*>(*Hist().buffer + 8);
  for (int32 line = 0; line < 5; ++line)
    for (int32 e = 0; e < 3; ++e) EXPECT_EQ(ring[(2 + line) * 3 + e], e * 5 + line) << line << "," << e;
  // Cleared so that the next array is read as 0 lines of 3; transposed it would be 3 lines of 0.
  Info(kIC).options &= ~1u;

  // Nothing to append.
  Handle none = Array2D(0, 3, 8);
  ASSERT_EQ(UpdateIntensityData(8, 8, heap_, G(kIC), none, &Hist(), &Info(kIC)), kNoErr);
  EXPECT_EQ(Hist().total, 7);
}

// Each row spoils one argument and leaves the others good. The history record is compared bytewise
// with a copy taken before the call, which shows that neither its counts nor its buffer handle
// changed.
TEST_F(IntensityTest, BadUpdatesAnswerAnArgumentErrorAndWriteNothing) {
  Handle good = Array2D(2, 5, 8);
  Handle negative = Array2D(2, 5, 8);
  const int32 minus = -2;
  std::memcpy(*negative, &minus, 4);
  Handle overflow = Array2D(2, 5, 8);
  // The product of the sizes is 2^32, which wraps to 0 in 32 bits and would then seem to fit the
  // handle.
  const int32 big[2] = {0x10000, 0x10000};
  std::memcpy(*overflow, big, 8);
  Handle past = Array2D(2, 5, 8);
  const int32 more = 3;
  // Three lines of 5 doubles need 120 bytes, but the handle holds elements for only 80.
  std::memcpy(*past, &more, 4);
  // Lives on the stack, so it cannot be the history that the graph's offset points to in the data
  // space.
  ChartHistory outside{};
  struct Row {
    const char* what;
    int32 elemSize;
    Control c;
    Handle update;
    bool outsideHistory;
  } rows[] = {
      {"no update", 8, kIC, nullptr, false},
      {"negative sizes", 8, kIC, negative, false},
      {"sizes whose product overflows", 8, kIC, overflow, false},
      {"sizes past the handle", 8, kIC, past, false},
      {"another element size", 4, kIC, good, false},
      {"an intensity graph", 8, kIG, good, false},
      {"a history outside the data space", 8, kIC, good, true},
  };
  for (const Row& r : rows) {
    const ChartHistory before = Hist();
    ChartHistory* h = r.outsideHistory ? &outside : &Hist();
    EXPECT_EQ(UpdateIntensityData(r.elemSize, 8, heap_, G(r.c), r.update, h, &Info(kIC)), kErrBadArg) << r.what;
    EXPECT_EQ(std::memcmp(&before, &Hist(), sizeof before), 0) << r.what;
  }
  EXPECT_EQ(UpdateIntensityData(8, 8, heap_, 0x7FFFFF, good, &Hist(), &Info(kIC)), kErrBadArg);
  // A buffer shorter than capacity x line length, and a capacity of 0.
  Handle buf = Hist().buffer;
  // The header still claims 100 lines while only ten fit, so the ring slots past the tenth lie
  // outside the handle.
  ASSERT_EQ(DZSetHandleSize(buf, 8 + 10 * 5 * 8), kNoErr);
  EXPECT_EQ(UpdateIntensityData(8, 8, heap_, G(kIC), good, &Hist(), &Info(kIC)), kErrBadArg);
  const int32 zero = 0;
  // The first header word is the capacity. Zero lines fit any buffer, so a length check alone
  // would pass this one, and the ring position cannot be taken modulo 0.
  std::memcpy(*buf, &zero, 4);
  EXPECT_EQ(UpdateIntensityData(8, 8, heap_, G(kIC), good, &Hist(), &Info(kIC)), kErrBadArg);
}

// Builds the expected record by hand and compares it whole. The handle starts with the record's
// length in the host's byte order, not counting those 4 bytes; the record after it is big-endian.
// With the table that is 6 + 2082 = 2088 bytes in a handle of 2092.
TEST_F(IntensityTest, PictureOfTheBitmapIsOneBigEndianBitCopyRecord) {
  Handle table = DZNewHandleClear(1028);
  made_.push_back(table);
  IntensityColorTable& t = *reinterpret_cast<IntensityColorTable*>(*table);
  t.count = 256;
  // Red rises, green falls and blue stays fixed, so exchanged channels or reversed entries change
  // the bytes.
  for (int32 i = 0; i < 256; ++i) t.colors[i] = uInt32(i) << 16 | uInt32(255 - i) << 8 | 0x0F;
  Handle bm = DZNewHandleClear(8 + 2 * 4);
  made_.push_back(bm);
  const int32 head[2] = {2, 4};
  std::memcpy(*bm, head, 8);
  // Two rows of three pixels, each padded to the 4 bytes that the header gives as rowBytes. The
  // padding is part of the picture's data.
  const uInt8 px[8] = {1, 2, 3, 0, 254, 255, 0, 0};
  std::memcpy(*bm + 8, px, 8);
  const Rect where{10, 20, 12, 23};
  Handle pic = MakeIntensityPicture(table, 8, &where, bm);
  ASSERT_NE(pic, nullptr);

  std::vector<uInt8> want;
  // Bytes are pushed from the high end by shifting, so the expectation does not depend on the
  // host's byte order.
  auto u16 = [&](uInt32 v) { want.push_back(uInt8(v >> 8)), want.push_back(uInt8(v)); };
  auto u32 = [&](uInt32 v) { u16(v >> 16), u16(v & 0xFFFF); };
  // Counts what follows the 6 bytes of operation and length. The 2048 in the middle is 256 table
  // entries of four 16-bit words.
  const uInt32 data = 4 + 8 + 2 + 8 + 2 + 2 + 256 * 8 + 8;
  u16(29);
  u32(data);
  u32(8);
  for (int16 v : {10, 20, 12, 23}) u16(uInt16(v));
  u16(8);
  u32(0);
  u32(0x00FFFFFF);
  u16(255);
  u16(0x8000);
  for (int32 i = 0; i < 256; ++i) {
    u16(0);
    // Multiplying by 0x101 repeats the byte and so widens a colour from 8 to 16 bits: 0xFF becomes
    // 0xFFFF and 0x0F becomes 0x0F0F.
    u16(uInt32(i) * 0x101);
    u16(uInt32(255 - i) * 0x101);
    u16(0x0F0F);
  }
  want.insert(want.end(), px, px + 8);
  const int32 size = AZGetHandleSize(pic);
  ASSERT_EQ(size, int32(4 + want.size()));
  uInt32 length;
  std::memcpy(&length, *pic, 4);
  EXPECT_EQ(length, want.size());
  EXPECT_EQ(std::vector<uInt8>(reinterpret_cast<uInt8*>(*pic) + 4, reinterpret_cast<uInt8*>(*pic) + size), want);
  AZDisposeHandle(pic);

  // Without a table the colour count is 0 and no table follows.
  Handle bare = MakeIntensityPicture(nullptr, 8, &where, bm);
  ASSERT_NE(bare, nullptr);
  // Compared with the full picture, the table and the 16-bit word before it are gone, which leaves
  // 42 bytes.
  EXPECT_EQ(AZGetHandleSize(bare), int32(4 + 6 + 4 + 8 + 2 + 8 + 2 + 8));
  AZDisposeHandle(bare);
}

// The drawing into a 24-bit offscreen port that covers the panel's window coordinates.
class IntensityDrawTest : public IntensityTest {
 protected:
  static constexpr int32 kW = 420, kH = 720;
  void SetUp() override {
    IntensityTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it is asked for here
    // before its results are used.
    if (HasFatalFailure()) return;
    window_ = drawtest::FakeWindow(wkInternal, 0, 24);
    // Rect lists top, left, bottom, right, hence the height before the width.
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
    ISetPort(off_, window_);
    (void)DSelectNormPen(kFill, kFill);
    (void)DPaintRect(&r);
  }
  void TearDown() override {
    // The port is deselected before the offscreen is disposed, and the offscreen goes before the
    // window it was made from. The two checks let a set-up that stopped half-way be torn down too.
    ISetPort(0, nullptr);
    if (off_) {
      EXPECT_EQ(IDispose(off_), kNoErr);
    }
    if (window_) drawtest::FreeWindow(window_);
    gQXPrefs[kPrefKeepIntensityBitmap] = keep_;
    IntensityTest::TearDown();
  }
  // The graph's plot area and scales drawn by their own draw methods, its cells, and the region of the port
  // around the graph saved as build/screenshots/NAME.bmp.
  void DrawGraph(Control c, Handle data, int32 lastY, int32 lastX, int32 firstY = 0) {
    const Rect frame = ObjHdr(heap_, G(c))->bounds;
    (void)DSelectNormPen(0xCCCCCC, 0xCCCCCC);
    Rect f = frame;
    (void)DPaintRect(&f);
    (void)DSelectNormPen(0, 0);
    (void)DFrameRect(&f);
    const ObjID parts = PanelObj<GraphObject>(heap_, G(c))->ddo.parts;
    // The plot area and the scales are drawn first, because the cells go on top of the plot area.
    for (int32 i = 0, n = OListCount(heap_, parts); i < n; ++i) {
      const ObjID part = OListAt(heap_, parts, i);
      const int16 id = ObjHdr(heap_, part)->partId;
      if (id == kContentRectID || id == kPartXScale || id == kPartYScale || id == kPartZScale)
        (void)ODraw(heap_, part, nullptr, 0, kDrawNormal);
    }
    // DrawIntensityPlot takes its pixels from the record's bitmap, so the fill has to come before
    // it.
    Fill(c, data, lastY, lastX, Inside(c), firstY);
    EXPECT_EQ(DrawIntensityPlot(heap_, G(c), nullptr, 0), 0);
  }
  void Shoot(Control c, const char* name) {
    const Rect frame = ObjHdr(heap_, G(c))->bounds;
    panelkit::OffscreenDIB dib(frame.right - frame.left + 20, frame.bottom - frame.top + 20);
    GdiFlush();
    // Copies from the current port, which must still be the offscreen one. The graph lands at (10,
    // 10), leaving a margin of 10 pixels around it.
    BitBlt(dib.DC(), 0, 0, dib.width(), dib.height(), static_cast<HDC>(gPort.dc), frame.left - 10, frame.top - 10,
           SRCCOPY);
    EXPECT_TRUE(dib.Save(name));
  }
  // The plot areas' union inset by 1: where the cells go.
  Rect Inside(Control c) const {
    Rect r = ObjHdr(heap_, OFindPart(heap_, G(c), kContentRectID, 0))->bounds;
    return {int16(r.top + 1), int16(r.left + 1), int16(r.bottom - 1), int16(r.right - 1)};
  }
  // Skips the colour count, so the result can be indexed directly with a bitmap byte. It points
  // into the table's handle and must be fetched again after the table is rebuilt.
  const uInt32* Table(Control c) const { return reinterpret_cast<const uInt32*>(*Rec(c).colorTable + 4); }
  // The record's bitmap filled from data (rows x cols doubles) over rect, as the renderer would.
  // Y cells run from firstY at the top to lastY at the bottom.
  void Fill(Control c, Handle data, int32 lastY, int32 lastX, Rect rect, int32 firstY = 0) {
    // This handle belongs to the graph's record and is left out of made_, so the fixture does not
    // dispose it itself.
    if (Rec(c).bitmap == nullptr) Rec(c).bitmap = DZNewHandleClear(8);
    // The rectangle tells the drawing where the bitmap lies on the panel and has to be the one it
    // is filled for.
    Rec(c).bitmapRect = rect;
    ASSERT_EQ(
        FillIntensityBitmap(heap_, G(c), ZScale(c), data, firstY, 0, lastY, lastX, Rec(c).bitmap, &rect, &rect, 0),
        kNoErr);
  }
  // Here x and y count from the bitmap's own corner, not from the port's.
  uInt8 Byte(Control c, int32 x, int32 y) const {
    const IntensityBitmap* b = reinterpret_cast<IntensityBitmap*>(*Rec(c).bitmap);
    return b->pixels[y * b->rowBytes + x];
  }
  // Drawing again (the scales' and grids' own caches made by the first drawing) makes and keeps
  // no host object.
  void DrawsAgainWithoutObjects(Control c, int32 erase) {
    (void)DSelectNormPen(kFill, kFill);
    // The same pen is selected before both counts, so a difference can only come from the drawing
    // in between.
    const int32 before = DHostObjectCount();
    (void)DrawIntensityPlot(heap_, G(c), nullptr, erase);
    (void)DSelectNormPen(kFill, kFill);
    EXPECT_EQ(DHostObjectCount(), before);
  }
  // The chart's colour table over 0..100 (blue to yellow) and 100 lines of 5 cells, line i all i.
  Handle ChartLines() {
    // At 2.53 indexes per unit, neighbouring lines lie at least two table entries apart, so a
    // picture shifted by one column shows as wrong colours.
    SetZ(kIC, 0, 100, {{0, 0x0000FF}, {100, 0xFFFF00}});
    EXPECT_EQ(BuildIntensityColorTable(heap_, Obj(kIC).intensityOffset, ZScale(kIC)), kNoErr);
    Handle data = Array2D(100, 5, 8);
    for (int32 i = 0; i < 100; ++i)
      for (int32 j = 0; j < 5; ++j) Elems<double>(data)[i * 5 + j] = i;
    return data;
  }
  // Paints the port before the drawing, so a pixel that still has this colour was not touched.
  static constexpr uInt32 kFill = 0x123456;
  WindowRec** window_ = nullptr;
  ImageNumber off_ = 0;
  // Read when the fixture is constructed, before a test changes the preference; TearDown puts it
  // back because the preference is global.
  const uInt32 keep_ = gQXPrefs[kPrefKeepIntensityBitmap];
};

TEST_F(IntensityDrawTest, EachPixelShowsItsCellsTableColour) {
  // The largest cell value is 39 + 29 = 68, so the data spans the scale exactly.
  SetZ(kIG, 0, 68, {{0, 0x0000FF}, {68, 0xFF0000}});
  ASSERT_EQ(BuildIntensityColorTable(heap_, Obj(kIG).intensityOffset, ZScale(kIG)), kNoErr);
  Handle data = Array2D(40, 30, 8);
  for (int32 i = 0; i < 40; ++i)
    for (int32 j = 0; j < 30; ++j) Elems<double>(data)[i * 30 + j] = i + j;
  const Rect in = Inside(kIG);
  // 160 pixels for 40 columns and 120 for 30 rows make each cell 4 x 4, which the division by 4
  // below relies on.
  ASSERT_EQ(in.right - in.left, 160);
  ASSERT_EQ(in.bottom - in.top, 120);
  gQXPrefs[kPrefKeepIntensityBitmap] = 1;
  DrawGraph(kIG, data, 0, 39, 29);  // y 0 at the bottom, as the Y scale shows it
  Shoot(kIG, "intensity-graph");
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  int32 wrong = 0;
  for (int32 y = in.top; y < in.bottom; ++y)
    for (int32 x = in.left; x < in.right; ++x) {
      // The top pixel row shows y 29 and the bottom one y 0: 119 / 4 is 29, and 29 - 29 is 0.
      const int32 i = (x - in.left) / 4, j = 29 - (y - in.top) / 4;
      if (px[size_t(y * kW + x)] != Table(kIG)[Index(kIG, i + j)]) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Index(kIG, 0), 1);
  EXPECT_EQ(Index(kIG, 68), 254);
  EXPECT_EQ(px[size_t((in.bottom - 1) * kW + in.left)], 0x0000FFu);
  EXPECT_EQ(DZGetHandleSize(Rec(kIG).bitmap), 8 + 160 * 120);  // kept
  DrawsAgainWithoutObjects(kIG, 0);

  // With the preference off, the drawing still succeeds but then cuts the bitmap back to its empty
  // header. This comes last, since the checks above need the pixels.
  gQXPrefs[kPrefKeepIntensityBitmap] = 0;
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIG), nullptr, 0), 0);
  ASSERT_EQ(DZGetHandleSize(Rec(kIG).bitmap), 8);
  EXPECT_EQ(Rows(Rec(kIG).bitmap), 0);
  EXPECT_EQ(RowBytes(Rec(kIG).bitmap), 0);
}

TEST_F(IntensityDrawTest, ErasingPaintsTheBackgroundAndGridsBesideTheBitmap) {
  SetZ(kIC, 0, 10);
  ASSERT_EQ(BuildIntensityColorTable(heap_, Obj(kIC).intensityOffset, ZScale(kIC)), kNoErr);
  Handle data = Array2D(50, 5, 8);
  // The value is the high end of the scale, so the cells have index 254, the colour looked for
  // below.
  for (int32 i = 0; i < 250; ++i) Elems<double>(data)[i] = 10;
  const Rect in = Inside(kIC);
  // 50 lines on 50 pixels give one column per line. The rest of the plot area lies outside the
  // bitmap and shows what the erase painted.
  const Rect bm{in.top, in.left, in.bottom, int16(in.left + 50)};
  gQXPrefs[kPrefKeepIntensityBitmap] = 1;
  Fill(kIC, data, 4, 49, bm);
  Obj(kIC).stripOffset = 30;  // pending: reset by the erase
  ObjHdr(heap_, G(kIC))->flags |= kGraphTracking;  // no wrap copy
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIC), nullptr, 1), 0);
  EXPECT_EQ(Obj(kIC).stripOffset, 0);
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  const uInt32 back = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kIC), kContentRectID, 0))->background;
  int32 grid = 0, other = 0, cells = 0;
  // The area is judged in three zones: the bitmap's columns hold the cell colour or grid lines,
  // the column just after it is left out, and the rest may hold only grid lines and the
  // background.
  for (int32 y = in.top; y < in.bottom; ++y)
    for (int32 x = in.left; x < in.right; ++x) {
      const uInt32 c = px[size_t(y * kW + x)];
      if (x < bm.right) cells += c == Table(kIC)[254] || c == Obj(kIC).xGridColor;  // grids redrawn over it
      else if (x == bm.right) continue;  // the position line
      else if (c == Obj(kIC).xGridColor) ++grid;
      else if (c != back) ++other;
    }
  EXPECT_EQ(cells, 50 * (in.bottom - in.top));
  EXPECT_GT(grid, 0);
  EXPECT_EQ(other, 0);
  DrawsAgainWithoutObjects(kIC, 1);
  ObjHdr(heap_, G(kIC))->flags &= ~kGraphTracking;
}

// The strip chart draws its bitmap shifted right by stripOffset and a second time one plot width
// to the left, which fills the area that the shift leaves open.
TEST_F(IntensityDrawTest, StripCopyLiesOneAreaWidthOver) {
  Obj(kIC).kind = kGraphKindIntensityChartStrip;
  // Grid lines would be drawn over the cells and count as wrong colours.
  Obj(kIC).xGridColor = kTransparent;
  Handle data = ChartLines();
  const Rect in = Inside(kIC);
  const int32 width = in.right - in.left;
  const Rect bm{in.top, in.left, in.bottom, int16(in.left + 100)};
  gQXPrefs[kPrefKeepIntensityBitmap] = 1;  // read back below
  Fill(kIC, data, 4, 99, bm);
  Obj(kIC).stripOffset = 150;
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIC), nullptr, 0), 0);
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  const int32 left = in.left + 150;  // the destination's first column
  int32 wrong = 0;
  for (int32 y = in.top; y < in.bottom; ++y)
    for (int32 x = in.left; x < in.right; ++x) {
      // Right of the shifted edge this is the bitmap itself, left of it the copy. If the width
      // were 200, the first pixel of the area would show column 0 + 200 - 150 = 50. Columns
      // outside the bitmap's 100 are skipped.
      const int32 col = x >= left ? x - left : x + width - left;
      if (col < 0 || col >= 100) continue;
      if (px[size_t(y * kW + x)] != Table(kIC)[Byte(kIC, col, y - in.top)]) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_NE(px[size_t(in.top * kW + in.left)], kFill);  // the copy reached the left edge
}

TEST_F(IntensityDrawTest, WrapCopyAndPositionLine) {
  Handle data = ChartLines();
  const Rect in = Inside(kIC);
  const int32 width = in.right - in.left;
  const Rect bm{in.top, in.left, in.bottom, int16(in.left + 100)};
  ScaleMap& x = *ScaleMapOf(heap_, OFindPart(heap_, G(kIC), kPartXScale, 0));
  x.firstValue = 100, x.lastValue = 200;
  gQXPrefs[kPrefKeepIntensityBitmap] = 1;
  DrawGraph(kIC, data, 4, 99);
  // The renderer sets the bitmap's own rectangle: the first 100 lines only.
  const ScaleMap before = *ScaleMapOf(heap_, OFindPart(heap_, G(kIC), kPartXScale, 0));
  // DrawGraph filled the whole plot area, so the record is refilled for only 100 pixels. That
  // leaves room on the right for the position line and the wrapped copy.
  Fill(kIC, data, 4, 99, bm);
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIC), nullptr, 0), 0);
  Shoot(kIC, "intensity-chart-wrap");
  std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  int32 red = 0, copy = 0;
  for (int32 y = in.top; y < in.bottom; ++y) {
    // The line takes the first column after the bitmap and must run over the full height.
    red += px[size_t(y * kW + bm.right)] == 0xFF0000;
    // Column 0 of the bitmap appears again in the last column of the area, so the wrapped copy
    // lies width - 1 columns over, one less than the strip copy.
    copy += px[size_t(y * kW + in.left + width - 1)] == Table(kIC)[Byte(kIC, 0, y - in.top)];
  }
  EXPECT_EQ(red, in.bottom - in.top);
  EXPECT_EQ(copy, in.bottom - in.top);
  const ScaleMap& after = *ScaleMapOf(heap_, OFindPart(heap_, G(kIC), kPartXScale, 0));
  // The drawing must leave the scale as it found it. The earlier state was copied by value,
  // because a reference would show the same memory twice.
  EXPECT_EQ(after.firstValue, before.firstValue);
  EXPECT_EQ(after.lastValue, before.lastValue);
  EXPECT_EQ(after.start, before.start);
  DrawsAgainWithoutObjects(kIC, 0);

  // Values growing against the pixels: the line sits left of the bitmap.
  ScaleMap* xm = ScaleMapOf(heap_, OFindPart(heap_, G(kIC), kPartXScale, 0));
  const double end = xm->firstValue;
  // Exchanging the ends reverses the direction of growth without changing the range.
  xm->firstValue = xm->lastValue, xm->lastValue = end;
  Obj(kIC).stripOffset = 20;
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIC), nullptr, 0), 0);
  px = drawtest::ReadPort(kW, kH);
  // The bitmap is shifted by 20 and covers columns 20 to 119, so the line belongs at 19, and
  // column 120, where it would otherwise stand, must not be red.
  EXPECT_EQ(px[size_t((in.top + 5) * kW + in.left + 19)], 0xFF0000u);
  EXPECT_NE(px[size_t((in.top + 5) * kW + in.left + 120)], 0xFF0000u);
}

TEST_F(IntensityDrawTest, DamagedRecordsDrawNothingOrWithinTheirHandles) {
  SetZ(kIG, 0, 10, {{0, 0x112233}, {5, 0x445566}}, true);
  gQXPrefs[kPrefKeepIntensityBitmap] = 1;
  Handle data = Array2D(2, 2, 8);
  const Rect in = Inside(kIG);
  Fill(kIG, data, 1, 1, in);
  // A marker count past its handle: only the markers held count.
  int32 many = 1000;
  std::memcpy(*ZMap(kIG).markers, &many, 4);
  // Both markers held lie below 100, so the answer is 2; a search that followed the claimed count
  // would read past the handle.
  EXPECT_EQ(MarkerIndexOfValue(100, &ZMap(kIG)), 2);
  ASSERT_EQ(BuildIntensityColorTable(heap_, Obj(kIG).intensityOffset, ZScale(kIG)), kNoErr);
  // A 12-byte colour table claiming 256 colours: the picture takes the two it holds.
  ASSERT_EQ(DZSetHandleSize(Rec(kIG).colorTable, 12), kNoErr);
  Handle pic = MakeIntensityPicture(Rec(kIG).colorTable, 8, &in, Rec(kIG).bitmap);
  ASSERT_NE(pic, nullptr);
  // The offset adds the length word, the operation and its length, and the fields of 4, 8, 2 and 8
  // bytes; the last 1 picks the low byte of the big-endian word.
  EXPECT_EQ(uInt8((*pic)[4 + 6 + 4 + 8 + 2 + 8 + 1]), 1);  // colours - 1
  AZDisposeHandle(pic);
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIG), nullptr, 0), 0);
  // A bitmap whose header claims more rows than it holds: no picture, nothing drawn.
  const int32 rows = 10000;
  std::memcpy(*Rec(kIG).bitmap, &rows, 4);
  (void)DSelectNormPen(kFill, kFill);
  // Repainting removes the previous drawing, so the pixel read after the refused draw shows
  // whether anything was drawn.
  Rect all{0, 0, kH, kW};
  (void)DPaintRect(&all);
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIG), nullptr, 0), 16);
  EXPECT_EQ(drawtest::ReadPort(kW, kH)[size_t(in.top * kW + in.left)], kFill);
  // An intensity offset outside the data space.
  const int32 saved = Obj(kIG).intensityOffset;
  // The offset itself lies inside the data space, but the record starting there would run past its
  // end. The drawing then does nothing and answers 0, while building the table reports the bad
  // argument.
  Obj(kIG).intensityOffset = DZGetHandleSize(GetFPDataSpace(heap_)) - 4;
  EXPECT_EQ(DrawIntensityPlot(heap_, G(kIG), nullptr, 0), 0);
  EXPECT_EQ(BuildIntensityColorTable(heap_, Obj(kIG).intensityOffset, ZScale(kIG)), kErrBadArg);
  // Put back before the fixture closes the VI with this graph in it.
  Obj(kIG).intensityOffset = saved;
}

// Compiled code appending lines while the execution thread runs: each of 200 one-line updates
// made on another thread is served whole on the user-interface thread, and the ring ends with
// the newest lines in order.
struct OffThreadUpdates {
  ObjHeap heap;
  ObjID graph;
  ChartHistory* hist;
  PlotInfo* info;
  std::vector<Handle> lines;
  // Only the worker thread writes this count, and the test reads it after waiting for that thread
  // to end.
  int32 failed = 0;
};
// Grows without a lock, which holds only while the hook runs on a single thread, the very thing
// the test checks.
std::vector<uInt32> gServedThreads;

// Makes the updates one after another and counts failures for the test to check later. Its
// argument lies on the test's stack, so the test must not return before this thread ends.
DWORD WINAPI UpdatesFromAnotherThread(void* arg) {
  OffThreadUpdates* u = static_cast<OffThreadUpdates*>(arg);
  for (Handle line : u->lines)
    if (UpdateIntensityData(8, 8, u->heap, u->graph, line, u->hist, u->info) != kNoErr) ++u->failed;
  return 0;
}

TEST_F(IntensityTest, UpdatesFromTheExecutionThreadAreServedOnTheUserInterfaceThread) {
  const int32 threads = ThreadsAvailable();
  // Both settings are made before InitExec, and KernelThreaded confirms that the kernel started
  // with execution threads.
  ThreadSetAvailable(1);
  KernelSetDisableExecThreads(0);
  InitExec();
  ASSERT_EQ(KernelThreaded(), 1);
  auto frame = std::make_unique<panelkit::DeviceFrame>();  // where the hand-offs go
  OffThreadUpdates u{heap_, G(kIC), &Hist(), &Info(kIC), {}};
  for (int32 i = 0; i < 200; ++i) {
    // The lines are made here and not on the worker, because Array2D also appends to made_, which
    // has no lock.
    Handle line = Array2D(1, 5, 8);
    for (int32 e = 0; e < 5; ++e) Elems<double>(line)[e] = i;
    u.lines.push_back(line);
  }
  gServedThreads.clear();
  gIntensityUpdateServed = [] { gServedThreads.push_back(uInt32(GetCurrentThreadId())); };
  HANDLE t = CreateThread(nullptr, 0, UpdatesFromAnotherThread, &u, 0, nullptr);
  ASSERT_NE(t, nullptr);
  // This wait has to serve the worker's hand-offs while it lasts. A plain wait on the thread would
  // block the user-interface thread while the worker waits for it, and neither would go on.
  EXPECT_EQ(KernelUIWait(t, 60000), 1);
  CloseHandle(t);
  // The hook and the frame are removed once the worker has ended, then the kernel is shut down and
  // the thread settings are restored for the tests that follow.
  gIntensityUpdateServed = nullptr;
  frame.reset();
  ShutdownExec();
  KernelSetDisableExecThreads(1);
  ThreadSetAvailable(threads);

  EXPECT_EQ(u.failed, 0);
  ASSERT_EQ(gServedThreads.size(), 200u);
  for (uInt32 id : gServedThreads) EXPECT_EQ(id, uInt32(GetCurrentThreadId()));
  EXPECT_EQ(Hist().total, 200);
  EXPECT_EQ(Hist().next, 0);
  const double* ring = reinterpret_cast<double*>(*Hist().buffer + 8);
  int32 wrong = 0;
  for (int32 slot = 0; slot < 100; ++slot)
    for (int32 e = 0; e < 5; ++e)
      if (ring[slot * 5 + e] != 100 + slot) ++wrong;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
