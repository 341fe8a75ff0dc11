// Host lines and shapes: exact pixel sets where the drawing manager decides them (end points,
// bands painted once), bounds and symmetry where the host's rasteriser does, the arc points, the
// pen position and the point buffer.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "mgsource/drawtest.h"

namespace {

constexpr int32 kSize = 24;

class HostDrawTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    Rect r{0, 0, kSize, kSize};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    Clear();
  }
  void TearDown() override {
    for (int32 pen : pens_) DDisposePen(pen);
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    ImageTableTest::TearDown();
  }
  void Clear() { PatBlt(static_cast<HDC>(gPort.dc), 0, 0, kSize, kSize, WHITENESS); }
  int32 NewPen(uInt16 mode, uInt16 width, const uInt8 (&pattern)[8], RGBColor fore = kBlack, RGBColor back = kWhite) {
    PenState s{fore, back, {}, width, mode, 0, 0};
    memcpy(s.pattern, pattern, 8);
    int32 pen = DNewPen(-1, kPenAll, &s);
    pens_.push_back(pen);
    return pen;
  }
  // The top-left 10 x 10 pixels as rows of '.' white, '#' black, 'r' red, 'b' blue, '?' other.
  static std::string Art() {
    std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
    std::string out;
    for (int32 y = 0; y < 10; ++y) {
      for (int32 x = 0; x < 10; ++x) {
        uInt32 c = px[size_t(y * kSize + x)];
        out += c == kWhite ? '.' : c == kBlack ? '#' : c == 0xFF0000 ? 'r' : c == 0x0000FF ? 'b' : '?';
      }
      out += '\n';
    }
    return out;
  }
  std::vector<int32> pens_;
  int32 objects_ = 0;
  ImageNumber port_ = 0;
};

constexpr uInt8 kSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Solid but for one pixel in eight rows: the pen's brush is a pattern, so its shapes are bands.
constexpr uInt8 kBandSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
constexpr uInt8 kChecker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

enum PenKind { kNormal, kXorBand, kXorWide, kWide3, kCheckerCopy, kTransparentPen };

struct PixelCase {
  const char* what;
  PenKind pen;
  int32 originH, originV;
  void (*draw)();
  const char* art;
};

// clang-format off
const PixelCase kPixelCases[] = {
    {"DLine (3, 3) from (0, 0) includes both ends", kNormal, 0, 0, [] { DMoveTo(0, 0), DLine(3, 3); },
     "#.........\n.#........\n..#.......\n...#......\n..........\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    {"DLineTo the pen position sets one pixel", kNormal, 0, 0, [] { DMoveTo(5, 5), DLineTo(5, 5); },
     "..........\n..........\n..........\n..........\n..........\n.....#....\n..........\n..........\n"
     "..........\n..........\n"},
    {"horizontal to the left and vertical upwards", kNormal, 0, 0,
     [] { DMoveTo(6, 2), DLineTo(2, 2), DMoveTo(1, 8), DLineTo(1, 4); },
     "..........\n..........\n..#####...\n..........\n.#........\n.#........\n.#........\n.#........\n"
     ".#........\n..........\n"},
    {"a polyline joins its points and ends on the last", kNormal, 0, 0,
     [] {
       Point pts[3] = {{1, 1}, {1, 5}, {5, 5}};
       DPolyLine(pts, 2);
     },
     "..........\n.#####....\n.....#....\n.....#....\n.....#....\n.....#....\n..........\n..........\n"
     "..........\n..........\n"},
    {"a pixel, then the origin moves everything", kNormal, 2, 3,
     [] { DSetPixel(9, 4), DMoveTo(4, 5), DLine(2, 0); },
     "..........\n.......#..\n..###.....\n..........\n..........\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    {"transparent: nothing is drawn", kTransparentPen, 0, 0,
     [] {
       Rect r{0, 0, 10, 10};
       DMoveTo(0, 0), DLineTo(9, 9), DSetPixel(3, 3), DPaintRect(&r), DFrameRect(&r), DMHLineTo(2, 7, 1);
     },
     "..........\n..........\n..........\n..........\n..........\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    // A one-pixel solid pen frames with one closed host line: its four edges, no more.
    {"a solid frame is its four edges", kNormal, 0, 0, [] { Rect r{1, 1, 6, 6}; DFrameRect(&r); },
     "..........\n.#####....\n.#...#....\n.#...#....\n.#...#....\n.#####....\n..........\n..........\n"
     "..........\n..........\n"},
    {"a solid frame two pixels wide is both columns", kNormal, 0, 0, [] { Rect r{1, 2, 6, 4}; DFrameRect(&r); },
     "..........\n..##......\n..##......\n..##......\n..##......\n..##......\n..........\n..........\n"
     "..........\n..........\n"},
    {"a solid frame at origin (2, 3)", kNormal, 2, 3, [] { Rect r{4, 3, 8, 9}; DFrameRect(&r); },
     "..........\n.######...\n.#....#...\n.#....#...\n.######...\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    // Bands: every pixel of the shape painted once, so xor inverts each exactly once.
    {"xor frame of width 2", kXorWide, 0, 0, [] { Rect r{0, 0, 10, 10}; DFrameRect(&r); },
     "##########\n##########\n##......##\n##......##\n##......##\n##......##\n##......##\n##......##\n"
     "##########\n##########\n"},
    {"xor frame of width 2 drawn twice", kXorWide, 0, 0,
     [] { Rect r{0, 0, 10, 10}; DFrameRect(&r), DFrameRect(&r); },
     "..........\n..........\n..........\n..........\n..........\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    {"xor frame thinner than two widths is its whole rectangle once", kXorWide, 0, 0,
     [] { Rect r{1, 1, 5, 4}; DFrameRect(&r); },
     "..........\n.###......\n.###......\n.###......\n.###......\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    {"band L, vertical first, down and right", kXorBand, 0, 0, [] { DMoveTo(1, 1), DMHLineTo(5, 4, 1); },
     "..........\n.#........\n.#........\n.#........\n.#####....\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    {"band L, horizontal first, up and left", kXorBand, 0, 0, [] { DMoveTo(5, 4), DMHLineTo(1, 1, 0); },
     "..........\n.#........\n.#........\n.#........\n.#####....\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    {"band L, vertical first, up and left", kXorBand, 0, 0, [] { DMoveTo(6, 6), DMHLineTo(2, 1, 1); },
     "..........\n..#####...\n......#...\n......#...\n......#...\n......#...\n......#...\n..........\n"
     "..........\n..........\n"},
    {"band L, horizontal first, right then down, through DMHLine", kXorBand, 0, 0,
     [] { DMoveTo(2, 1), DMHLine(4, 5, 0); },
     "..........\n..#####...\n......#...\n......#...\n......#...\n......#...\n......#...\n..........\n"
     "..........\n..........\n"},
    {"exact-solid L, horizontal first, right then up", kNormal, 0, 0, [] { DMoveTo(1, 8), DMHLineTo(8, 2, 0); },
     "..........\n..........\n........#.\n........#.\n........#.\n........#.\n........#.\n........#.\n"
     ".########.\n..........\n"},
    {"a wide pen paints its rectangle inset by half its width", kWide3, 0, 0,
     [] { Rect r{0, 0, 6, 8}; DPaintRect(&r); },
     "..........\n.######...\n.######...\n.######...\n.######...\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    {"a reversed rectangle is refused", kNormal, 0, 0, [] { Rect r{5, 5, 1, 1}; DPaintRect(&r); },
     "..........\n..........\n..........\n..........\n..........\n..........\n..........\n..........\n"
     "..........\n..........\n"},
    // Pattern brushes line up with port coordinates whatever the origin: red where h + v is even.
    {"a pattern pen at origin (3, 5)", kCheckerCopy, 3, 5, [] { Rect r{5, 3, 9, 7}; DPaintRect(&r); },
     "rbrb......\nbrbr......\nrbrb......\nbrbr......\n..........\n..........\n..........\n..........\n"
     "..........\n..........\n"},
};
// clang-format on

TEST_F(HostDrawTest, PixelSetsOfLinesAndBands) {
  for (const PixelCase& c : kPixelCases) {
    SCOPED_TRACE(c.what);
    Clear();
    gPort.originH = gPort.originV = 0;
    switch (c.pen) {
      case kNormal: ASSERT_EQ(DSelectNormPen(kBlack, kBlack), 0); break;
      case kTransparentPen: ASSERT_EQ(DSelectNormPen(kTransparent, kBlack), 0); break;
      case kXorBand: ASSERT_EQ(DSelectPen(NewPen(kModeXor, 1, kBandSolid), kBlack, kWhite), 0); break;
      case kXorWide: ASSERT_EQ(DSelectPen(NewPen(kModeXor, 2, kSolid), kBlack, kWhite), 0); break;
      case kWide3: ASSERT_EQ(DSelectPen(NewPen(kModeCopy, 3, kSolid), kBlack, kWhite), 0); break;
      case kCheckerCopy: ASSERT_EQ(DSelectPen(NewPen(kModeCopy, 1, kChecker, 0xFF0000, 0x0000FF), 0, 0), 0); break;
    }
    // The pen aligns its pattern to the origin in force when it is selected.
    DSetOrigin(uInt32(c.originH) << 16 | uInt32(c.originV));
    if (c.pen == kCheckerCopy) (void)DUsePen(DCurrentPen());
    c.draw();
    EXPECT_EQ(Art(), c.art);
  }
}

TEST_F(HostDrawTest, OnePenPositionMovedByEveryLineCall) {
  ASSERT_EQ(DSelectNormPen(kBlack, kBlack), 0);
  int16 h = 0, v = 0;
  struct Step {
    void (*call)();
    int16 h, v;
  };
  static const Step kSteps[] = {
      {[] { DMoveTo(3, 4); }, 3, 4},
      {[] { DMove(-5, 2); }, -2, 6},
      {[] { DLine(3, 3); }, 1, 9},
      {[] { DLineTo(7, 1); }, 7, 1},
      {[] { DMHLine(2, 2, 1); }, 9, 3},
      {[] { DSetPixel(5, 5); }, 5, 5},
      {[] {
         Point pts[2] = {{1, 1}, {8, 2}};
         DPolyLine(pts, 1);
       },
       2, 8},
      // No segments, or a polygon: the pen stays.
      {[] {
         Point pts[2] = {{0, 0}, {9, 9}};
         DPolyLine(pts, 0), DPaintPoly(pts, 1, 0);
       },
       2, 8},
      // The transparent pen still moves.
      {[] { DSelectNormPen(kTransparent, 0), DLineTo(10, 10); }, 10, 10},
      // In 16-bit arithmetic.
      {[] { DMoveTo(32767, 0), DMove(1, 0); }, -32768, 0},
  };
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    SCOPED_TRACE(i);
    kSteps[i].call();
    DGetPenPosition(&h, &v);
    EXPECT_EQ(h, kSteps[i].h);
    EXPECT_EQ(v, kSteps[i].v);
  }
  // The position is the process's: another port keeps it.
  ImageNumber other = 0;
  Rect r{0, 0, 4, 4};
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &other), kNoErr);
  ISetPort(other, window_);
  DGetPenPosition(&h, &v);
  EXPECT_EQ(h, -32768);
  ISetPort(port_, window_);
  (void)IDispose(other);
  // A picture port records and neither draws nor moves.
  Clear();
  ASSERT_EQ(DSelectNormPen(kBlack, kBlack), 0);
  gPort.recording = 1;
  DMoveTo(1, 1);
  DLineTo(5, 5);
  Rect all{0, 0, kSize, kSize};
  DPaintRect(&all);
  gPort.recording = 0;
  DGetPenPosition(&h, &v);
  EXPECT_EQ(h, -32768);
  for (uInt32 p : drawtest::ReadPort(kSize, kSize)) ASSERT_EQ(p, kWhite);
}

TEST_F(HostDrawTest, ArcPointsOfAngles) {
  static const struct {
    int16 angle, h, v;
    // clang-format off
  } kCases[] = {
      {0, 49, 0}, {45, 99, 0}, {46, 100, 0}, {90, 100, 49}, {135, 100, 99}, {180, 49, 100},
      {270, 0, 49}, {-90, 0, 49}, {450, 100, 49}, {-360, 49, 0},
  };
  // clang-format on
  Rect square{0, 0, 100, 100};
  for (const auto& c : kCases) {
    int16 h = -1, v = -1;
    DArcPoint(&square, c.angle, &h, &v);
    EXPECT_EQ(h, c.h) << c.angle;
    EXPECT_EQ(v, c.v) << c.angle;
  }
  // A wide rectangle: the tangent scales the other half-side; truncation is towards zero.
  Rect wide{0, 0, 60, 100};  // top, left, bottom, right: 100 wide, 60 high
  int16 h = 0, v = 0;
  DArcPoint(&wide, 46, &h, &v);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(v, int16(30.0 - std::tan(44.0 * M_PI / 180.0) * 50.0 - 1.0));
  EXPECT_EQ(v, -19);
}

// The pixels of the port that differ from white, as a box, and whether they mirror left-right
// and top-bottom within that box.
struct Ink {
  int32 left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  bool mirrorH = true, mirrorV = true;
};
Ink InkOf() {
  std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
  auto at = [&](int32 x, int32 y) { return px[size_t(y * kSize + x)] != kWhite; };
  Ink ink;
  for (int32 y = 0; y < kSize; ++y)
    for (int32 x = 0; x < kSize; ++x)
      if (at(x, y)) {
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
      }
  for (int32 y = 0; y < kSize; ++y)
    for (int32 x = 0; x < kSize; ++x)
      if (at(x, y)) {
        const int32 mx = ink.left + ink.right - 1 - x, my = ink.top + ink.bottom - 1 - y;
        if (!at(mx, y)) ink.mirrorH = false;
        if (!at(x, my)) ink.mirrorV = false;
      }
  return ink;
}

TEST_F(HostDrawTest, OvalsAndRoundRectsStayInTheirRectangleAndMirror) {
  struct ShapeCase {
    const char* what;
    int32 (*draw)(Rect*);
  };
  static const ShapeCase kShapes[] = {
      {"DFrameOval", [](Rect* r) { return DFrameOval(r); }},
      {"DPaintOval", [](Rect* r) { return DPaintOval(r); }},
      {"DFrameRoundRect", [](Rect* r) { return DFrameRoundRect(r, 8, 6); }},
      {"DPaintRoundRect", [](Rect* r) { return DPaintRoundRect(r, 8, 6); }},
  };
  static const uInt16 kWidths[] = {1, 3};
  const Rect r{2, 3, 19, 21};  // 18 wide, 17 high
  for (uInt16 width : kWidths)
    for (const ShapeCase& s : kShapes) {
      SCOPED_TRACE(std::string(s.what) + " width " + std::to_string(width));
      Clear();
      ASSERT_EQ(DSelectPen(NewPen(kModeCopy, width, kSolid), kBlack, kWhite), 0);
      Rect copy = r;
      s.draw(&copy);
      Ink ink = InkOf();
      if (width == 1) {
        EXPECT_TRUE(ink.mirrorH);
        EXPECT_TRUE(ink.mirrorV);
        EXPECT_EQ(ink.left, r.left);
        EXPECT_EQ(ink.top, r.top);
        EXPECT_EQ(ink.right, r.right);
        EXPECT_EQ(ink.bottom, r.bottom);
      } else {
        // Where a wide pen's halves fall is the host's (not even symmetric under every host):
        // within a pixel of the rectangle.
        EXPECT_LE(std::abs(ink.left - r.left), 1);
        EXPECT_LE(std::abs(ink.top - r.top), 1);
        EXPECT_LE(std::abs(ink.right - r.right), 1);
        EXPECT_LE(std::abs(ink.bottom - r.bottom), 1);
      }
    }
}

TEST_F(HostDrawTest, ArcsAndPiesSweepClockwiseFromTwelve) {
  ASSERT_EQ(DSelectNormPen(kBlack, kBlack), 0);
  const Rect r{0, 0, 21, 21};  // centre (10, 10)
  struct ArcCase {
    int32 start, extent;
    bool paint;
    Rect box;  // where the ink may lie
  };
  // clang-format off
  static const ArcCase kArcs[] = {
      {0, 90, false, {0, 9, 12, 21}},      // upper right quarter
      {90, -90, false, {0, 9, 12, 21}},    // the same quarter swept back
      {180, 90, false, {9, 0, 21, 12}},    // lower left
      {90, 180, true, {9, 0, 21, 21}},     // lower half as a pie
      {-90, 180, true, {0, 0, 12, 21}},    // upper half
  };
  // clang-format on
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(std::to_string(c.start) + " over " + std::to_string(c.extent));
    Clear();
    Rect copy = r;
    if (c.paint) DPaintArc(&copy, c.start, c.extent);
    else DFrameArc(&copy, c.start, c.extent);
    Ink ink = InkOf();
    ASSERT_LE(ink.left, ink.right) << "nothing drawn";
    EXPECT_GE(ink.left, c.box.left);
    EXPECT_GE(ink.top, c.box.top);
    EXPECT_LE(ink.right, c.box.right);
    EXPECT_LE(ink.bottom, c.box.bottom);
  }
  // No sweep draws nothing.
  Clear();
  Rect copy = r;
  DFrameArc(&copy, 30, 0);
  EXPECT_GT(InkOf().left, kSize);
}

TEST_F(HostDrawTest, PaintArcKeepsThePenWidth) {
  static const uInt16 kWidths[] = {0, 1, 3};
  for (uInt16 width : kWidths) {
    int32 pen = NewPen(kModeCopy, width, kSolid);
    ASSERT_EQ(DSelectPen(pen, kBlack, kWhite), 0);
    Rect r{2, 2, 20, 20};
    DPaintArc(&r, 0, 120);
    PenState s{};
    ASSERT_EQ(DGetPenState(pen, kPenAll, &s), kNoErr);
    EXPECT_EQ(s.width, width);
    EXPECT_EQ(DCurrentPen(), pen);
  }
}

TEST_F(HostDrawTest, ThePointBufferRefusesWhatItCannotHold) {
  ASSERT_EQ(DSelectNormPen(kBlack, kBlack), 0);
  Point pts[3] = {{1, 1}, {1, 8}, {8, 8}};
  testkit::ClearAlerts();
  // No memory for the buffer: the alert, nothing drawn, the pen where it was.
  DMoveTo(5, 5);
  MemFailNthAllocation(1);
  DPolyLine(pts, 2);
  MemFailNthAllocation(0);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "WPoint memory allocation failed");
  for (uInt32 p : drawtest::ReadPort(kSize, kSize)) ASSERT_EQ(p, kWhite);
  int16 h, v;
  DGetPenPosition(&h, &v);
  EXPECT_EQ(h, 5);
  // A count whose points cannot be counted: refused before any point is read.
  testkit::ClearAlerts();
  DPolyLine(pts, INT32_MAX);
  DPaintPoly(pts, INT32_MAX / 8, 0);
  EXPECT_EQ(testkit::Alerts().size(), 2u);
  EXPECT_EQ(DSetPointBufferSize(0x20000000), kErrMemFull);
  // It grows and shrinks as the calls need it; 0 frees it.
  testkit::ClearAlerts();
  DPaintPoly(pts, 2, 0);
  DPolyLine(pts, 1);
  EXPECT_TRUE(testkit::Alerts().empty());
  std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
  EXPECT_EQ(px[size_t(8 * kSize + 8)], kBlack);
  EXPECT_EQ(DSetPointBufferSize(0), kNoErr);
  testkit::ClearAlerts();
}

}  // namespace
