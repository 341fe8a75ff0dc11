// Bevelled shapes: the geometry helpers, the looks of DrawRect as exact pixel sets on colour and
// one-bit ports, the other shapes by their bounds, and a sheet of everything in every look.
#include "shapes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "mgsource/drawtest.h"
#include "panelkit.h"
#include "qxinit.h"

namespace {

// A 32 x 32 rectangle at (4, 4) leaves 4 clear pixels on each side of the port, so drawing outside
// the rectangle shows up in ExpectRect as well.
constexpr int32 kPort = 40;
constexpr RGBColor kEdge = 0x6699CC, kFace = 0xCCCCCC;

// Holds one 24-bit and one 1-bit offscreen port of the same size. Each test starts on the colour
// port, cleared to white, and changes port through Use.
class ShapesTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    // Counted after the base class has set up and compared before it tears down, so the two counts
    // differ only by what this fixture and the test itself leave behind.
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    InitStandardPens();
    Rect r{0, 0, kPort, kPort};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &colour_), kNoErr);
    ASSERT_EQ(INewOffscreen(window_, &r, 1, &mono_), kNoErr);
    Use(colour_);
  }
  void TearDown() override {
    // Deselect the port first, so that neither image is the current port when it is disposed of.
    ISetPort(0, nullptr);
    (void)IDispose(colour_);
    (void)IDispose(mono_);
    DisposeStandardPens();
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    ImageTableTest::TearDown();
  }
  // Selecting a port also wipes it: read Pixels() before the next Use, or the drawing is lost.
  // Loops call it on each pass so one look cannot show through the next.
  void Use(ImageNumber port) {
    ISetPort(port, window_);
    White(kPort, kPort);
  }
  // Raster operations are by bits, and bit 0 is white on the one-bit ports: clear with a brush.
  static void White(int32 width, int32 height) {
    RECT all{0, 0, width, height};
    // FillRect leaves out the right and bottom edges, so this covers columns 0 to width - 1 and
    // rows 0 to height - 1.
    FillRect(static_cast<HDC>(gPort.dc), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  static std::vector<uInt32> Pixels() { return drawtest::ReadPort(kPort, kPort); }
  int32 objects_ = 0;
  ImageNumber colour_ = 0, mono_ = 0;
};

// Takes left, top, right, bottom, whereas a braced Rect lists top, left, bottom, right. Keep the
// two apart when adding cases that are not square.
Rect R(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}
// Takes h before v, the reverse of a braced Point, which starts with v.
Point P(int32 h, int32 v) {
  Point p;
  p.h = int16(h);
  p.v = int16(v);
  return p;
}

TEST_F(ShapesTest, InsetRectClampedKeepsAnEvenInside) {
  static const struct {
    Rect r;
    // n is the inset asked for and used the one returned. At least 2 pixels must remain inside:
    // for 10 x 10 and n = 6 the limit is (10 - 2) / 2 = 4, which leaves 4 to 6.
    int32 n, used;
    Rect after;
    // clang-format off
  } kCases[] = {
      {{0, 0, 10, 10}, 6, 4, {4, 4, 6, 6}},
      {{0, 0, 3, 3}, 1, 0, {0, 0, 3, 3}},      // too small to inset
      {{0, 0, 4, 4}, 5, 1, {1, 1, 3, 3}},      // exactly an inside of 2
      {{0, 0, 7, 11}, 5, 2, {2, 2, 5, 9}},     // odd inside: one lost
      {{0, 0, 10, 10}, 0, 0, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, -2, -2, {-2, -2, 12, 12}},  // grows as given
  };
  // clang-format on
  for (const auto& c : kCases) {
    Rect r = c.r;
    EXPECT_EQ(InsetRectClamped(&r, c.n), c.used) << c.n;
    EXPECT_TRUE(RectEqual(&r, &c.after)) << c.n << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

// Each channel is halved, rounding down, and the lighter shade then adds 0x80. For FF8001, 80
// becomes 40 when darker and C0 when lighter, while 01 becomes 00 and 80.
TEST_F(ShapesTest, ShadePensHalveTheChannels) {
  PenState s{};
  static const struct {
    RGBColor c;
    int32 lighter;
    RGBColor want;
    // clang-format off
  } kCases[] = {
      {0x00FF8001, 1, 0x00FFC080}, {0x00FF8001, 0, 0x007F4000}, {0x000000, 1, 0x808080}, {0xFFFFFF, 0, 0x7F7F7F},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SelectShadePen(c.c, c.lighter);
    ASSERT_EQ(DGetPenState(kNormalPen, kPenFore, &s), kNoErr);
    EXPECT_EQ(s.fore, c.want) << std::hex << c.c;
  }
  // Transparent stays transparent; black-and-white ports shade in black.
  SelectShadePen(kTransparent, 1);
  PenRef ref{};
  DGetPenRef(&ref);
  EXPECT_EQ(ref.color, kTransparent);
  // The port must change before the pen is selected: the same colour and lighter flag gave FFC080
  // on the colour port and are expected to give black here.
  Use(mono_);
  SelectShadePen(0x00FF8001, 1);
  ASSERT_EQ(DGetPenState(kNormalPen, kPenFore, &s), kNoErr);
  EXPECT_EQ(s.fore, kBlack);
}

TEST_F(ShapesTest, HitTestsOfOvalsAndConvexPolygons) {
  // Centre (16, 16), radius 16. Point (5, 5) is in because 11 x 11 twice is 242, under 256; (4, 4)
  // is out because 12 x 12 twice is 288. The extreme points count as in, even (32, 16) on the
  // right edge.
  const Rect oval = R(0, 0, 32, 32);
  static const struct {
    int16 h, v;
    bool in;
  } kOval[] = {{16, 16, true}, {0, 0, false},   {0, 16, true}, {16, 0, true},
               {32, 16, true}, {33, 16, false}, {4, 4, false}, {5, 5, true}};
  for (const auto& c : kOval) EXPECT_EQ(PtInOval(P(c.h, c.v), &oval), c.in) << c.h << "," << c.v;
  // The left edge at mid-height is inside the 32-pixel oval above, but an oval 1 pixel wide does
  // not hold it.
  const Rect flat = R(0, 0, 1, 10);
  EXPECT_FALSE(PtInOval(P(0, 5), &flat));

  // Apex at the top and base along v = 10. Corners and edges count as in. At v = 5 the left side
  // is at h = 2.5, so (1, 5) is just outside.
  const Point tri[3] = {P(0, 10), P(5, 0), P(10, 10)};
  static const struct {
    int16 h, v;
    bool in;
  } kTri[] = {{0, 10, true}, {5, 0, true},   {10, 10, true}, {5, 5, true}, {5, 10, true},
              {0, 0, false}, {10, 0, false}, {5, 11, false}, {1, 5, false}};
  for (const auto& c : kTri) EXPECT_EQ(PtInConvexPoly(P(c.h, c.v), 3, tri), c.in) << c.h << "," << c.v;
  // Either winding.
  const Point back[3] = {tri[2], tri[1], tri[0]};
  EXPECT_TRUE(PtInConvexPoly(P(5, 5), 3, back));
  EXPECT_FALSE(PtInConvexPoly(P(0, 0), 3, back));
  // A single point has no sides that could shut anything out, so even a far-off point is answered
  // with true.
  EXPECT_TRUE(PtInConvexPoly(P(99, 99), 1, tri));
}

TEST_F(ShapesTest, TriangleBuilders) {
  const Rect r = R(10, 20, 20, 30);  // left 10, top 20, right 20, bottom 30
  struct Case {
    bool right;
    uInt32 direction;
    // Written v first. The rectangle's last pixels are 29 down and 19 across, as 30 and 20 lie
    // outside it, and the middles are 25 and 15. Points are compared by index, so their order
    // matters too.
    Point want[3];
  };
  static const Case kCases[] = {
      {false, kDirUp, {{29, 10}, {20, 15}, {29, 19}}},
      {false, kDirVertical, {{29, 10}, {20, 15}, {29, 19}}},  // up and down: up
      {false, kDirDown, {{29, 15}, {20, 10}, {20, 19}}},
      {false, kDirHorizontal, {{20, 19}, {29, 19}, {25, 10}}},  // left before right
      {false, kDirLeft, {{20, 19}, {29, 19}, {25, 10}}},
      {false, kDirRight, {{29, 10}, {20, 10}, {25, 19}}},
      {true, kDirUp, {{29, 10}, {20, 10}, {20, 19}}},
      {true, kDirDown, {{20, 19}, {29, 19}, {29, 10}}},
      {true, kDirLeft, {{29, 10}, {20, 10}, {29, 19}}},
      {true, kDirRight, {{29, 19}, {20, 10}, {20, 19}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.right) + " " + std::to_string(c.direction));
    Point pts[4];
    ASSERT_TRUE(c.right ? MakeRightTri(&r, c.direction, pts) : MakeTri(&r, c.direction, pts));
    for (int32 i = 0; i < 3; ++i) {
      EXPECT_EQ(pts[i].v, c.want[i].v) << i;
      EXPECT_EQ(pts[i].h, c.want[i].h) << i;
    }
  }
}

TEST_F(ShapesTest, EmptyRectanglesDrawNothingButADebugLine) {
  struct Case {
    const char* line;
    std::function<void(Rect*)> call;
  };
  // The last two lambdas hold this array by reference, so it must outlive kCases, and kCases
  // cannot be static.
  Point pts[4];
  const Case kCases[] = {
      {"DrawRect empty rect\n", [](Rect* r) { DrawRect(r, kBlack, kBlack, 0x4201, 1, 0); }},
      {"DrawRectFrame empty rect\n", [](Rect* r) { DrawRectFrame(r, kBlack, kBlack, 0x4201, 1); }},
      {"DrawOval empty rect\n", [](Rect* r) { DrawOval(r, kBlack, kBlack, 0x4201, 1); }},
      {"DrawOvalFrame empty rect\n", [](Rect* r) { DrawOvalFrame(r, kBlack, kBlack, 0x4201, 1); }},
      {"DrawHalfOval empty rect\n", [](Rect* r) { DrawHalfOval(r, kBlack, kBlack, 0x4201, kDirUp); }},
      {"DrawRndRect empty rect\n", [](Rect* r) { DrawRndRect(r, kBlack, kBlack, 0x4201, 1); }},
      {"DrawOblong empty rect\n", [](Rect* r) { DrawOblong(r, kBlack, kBlack, 0x4201, 1, kDirUp); }},
      {"MakeTri empty rect\n", [&pts](Rect* r) { EXPECT_FALSE(MakeTri(r, kDirUp, pts)); }},
      {"MakeRightTri empty rect\n", [&pts](Rect* r) { EXPECT_FALSE(MakeRightTri(r, kDirUp, pts)); }},
  };
  // In turn: no width, no height, and a left edge beyond the right one.
  const Rect kEmpty[] = {R(5, 5, 5, 20), R(5, 5, 20, 5), R(20, 5, 5, 20)};
  for (const Case& c : kCases)
    for (const Rect& e : kEmpty) {
      SCOPED_TRACE(c.line);
      // A new capture for each rectangle, so the count of one line below does not include lines
      // from earlier calls.
      testkit::DebugCapture debug;
      Rect r = e;
      c.call(&r);
      ASSERT_EQ(debug.Lines().size(), 1u);
      EXPECT_EQ(debug.Lines()[0], c.line);
      EXPECT_TRUE(RectEqual(&r, &e));
      // The port was cleared once, in SetUp. That is enough, since the first stray pixel ends the
      // test here.
      for (uInt32 p : Pixels()) ASSERT_EQ(p, kWhite);
    }
}

// The expected colour of each pixel of a 32 x 32 DrawRect at (4, 4), from the ring it lies in.
using Expect = std::function<uInt32(int32 ring, int32 x, int32 y)>;

void ExpectRect(const std::vector<uInt32>& px, const Expect& want) {
  int32 bad = 0;
  for (int32 y = 0; y < kPort; ++y)
    for (int32 x = 0; x < kPort; ++x) {
      const int32 lx = x - 4, ly = y - 4;
      const bool inside = lx >= 0 && ly >= 0 && lx < 32 && ly < 32;
      // The ring is the distance to the nearest side, 0 for the outermost pixels and 15 at the
      // middle. For (31, 5) the right side is nearest, giving 0. Pixels outside get -1 and must be
      // white; want is not asked about them.
      const int32 ring = inside ? std::min(std::min(lx, ly), std::min(31 - lx, 31 - ly)) : -1;
      const uInt32 w = inside ? want(ring, lx, ly) : kWhite;
      // bad goes up only on a mismatch, so the total stays exact while just the first eight are
      // printed.
      if (px[size_t(y * kPort + x)] != w && bad++ < 8)
        ADD_FAILURE() << "pixel " << lx << "," << ly << " is " << std::hex << px[size_t(y * kPort + x)] << " not " << w;
    }
  EXPECT_EQ(bad, 0);
}

TEST_F(ShapesTest, DrawRectLooksOnAColourPort) {
  RGBColor light = 0, dark = 0;
  DGet3DColors(kEdge, &light, &dark);
  // With equal shades a raised and a lowered bevel would have the same pixels, and the cases below
  // could not tell them apart.
  ASSERT_NE(light, dark);
  // One raised ring: up-left light, down-right dark, the two odd corners in the edge colour.
  auto bevel = [](uInt32 upLeft, uInt32 downRight) {
    // Captures by value, because the returned function is called after bevel's own parameters are
    // gone.
    return [=](int32 ring, int32 x, int32 y) -> uInt32 {
      if (ring > 0) return kFace;
      if ((x == 31 && y == 0) || (x == 0 && y == 31)) return kEdge;
      return x == 0 || y == 0 ? upLeft : downRight;
    };
  };
  struct Case {
    const char* what;
    uInt32 look;
    int32 width;
    Expect want;
  };
  const Case kCases[] = {
      {"raised", 0x4201, 1, bevel(light, dark)},
      {"lowered", 0x4101, 1, bevel(dark, light)},
      {"plain", 0x8401, 1, [](int32 ring, int32, int32) { return ring == 0 ? kEdge : kFace; }},
      {"flat", 0x0801, 1, [](int32, int32, int32) { return kEdge; }},
      {"outlined, two rings of bevel", 0x102202, 2,
       [=](int32 ring, int32 x, int32 y) -> uInt32 {
         if (ring == 0) return kBlack;
         if (ring >= 3) return kFace;
         // Each ring: light along its top and left, dark along its right and bottom; the
         // dark legs are drawn last and take the corners where they meet the light ones.
         const int32 lo = ring, hi = 31 - ring;
         // Ring 1 runs from 1 to 30. Its top-right and bottom-left corners, (30, 1) and (1, 30),
         // belong to neither shade and are expected white.
         if (ring == 1 && ((x == hi && y == lo) || (x == lo && y == hi))) return kWhite;
         if (x == hi && y > lo) return dark;
         if (y == hi && x > lo) return dark;
         // Ring 2 runs from 2 to 29. The two tests above miss its corners (29, 2) and (2, 29),
         // which are dark here, unlike those of ring 1.
         if (ring == 2 && (x == hi || y == hi)) return dark;
         return light;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Use(colour_);
    Rect r = R(4, 4, 36, 36);
    DrawRect(&r, kEdge, kFace, c.look, c.width, 0);
    const Rect given = R(4, 4, 36, 36);
    EXPECT_TRUE(RectEqual(&r, &given));
    ExpectRect(Pixels(), c.want);
  }
}

TEST_F(ShapesTest, DrawRectLooksOnAOneBitPort) {
  auto ringThenFace = [](int32 ring, int32, int32) { return ring == 0 ? kBlack : kWhite; };
  struct Case {
    uInt32 look;
    int32 width;
    Expect want;
  };
  // 0x4201 and 0x4101 are raised and lowered in colour but share the leading 4, so they look alike
  // here. 0x8401, plain in colour, leads with 8 and fills with black.
  const Case kCases[] = {
      {0x4201, 1, ringThenFace},  // the black-and-white nibble is plain
      {0x4101, 1, ringThenFace},
      {0x8401, 1, [](int32, int32, int32) { return kBlack; }},  // flat
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.look);
    Use(mono_);
    Rect r = R(4, 4, 36, 36);
    DrawRect(&r, kBlack, kWhite, c.look, c.width, 0);
    ExpectRect(Pixels(), c.want);
  }
  // Raised: the outline, and a stipple along the inside of the bottom and right edges only.
  for (uInt32 look : {0x102202u, 0x2202u}) {
    SCOPED_TRACE(look);
    Use(mono_);
    Rect r = R(4, 4, 36, 36);
    DrawRect(&r, kBlack, kWhite, look, 2, 0);
    std::vector<uInt32> px = Pixels();
    // Takes coordinates within the rectangle and adds its offset of 4 on the port.
    auto at = [&](int32 x, int32 y) { return px[size_t((y + 4) * kPort + x + 4)]; };
    int32 stippled = 0, upLeft = 0;
    for (int32 y = 0; y < 32; ++y)
      for (int32 x = 0; x < 32; ++x) {
        const int32 ring = std::min(std::min(x, y), std::min(31 - x, 31 - y));
        if (ring == 0) {
          ASSERT_EQ(at(x, y), kBlack) << x << "," << y;
        } else if (at(x, y) == kBlack) {
          // The stipple may lie in columns or rows 27 to 30, just inside the outline; black
          // anywhere else within counts against the look.
          if (x >= 27 || y >= 27) ++stippled;
          else ++upLeft;
        }
      }
    EXPECT_EQ(upLeft, 0);
    EXPECT_GT(stippled, 40);  // a 50% stipple over three L shapes of about 55 pixels each
    // Half of 3 x 55 is about 82. A solid band, about 165, would break this limit, and a single
    // stippled L, about 27, would miss the lower one.
    EXPECT_LT(stippled, 130);
  }
}

TEST_F(ShapesTest, AnOblongOfASquareIsAnOval) {
  for (ImageNumber port : {colour_, mono_})
    for (uInt32 look : {0x4201u, 0x2101u, 0x1402u, 0x8801u, 0x102202u}) {
      SCOPED_TRACE(look);
      Use(port);
      Rect r = R(5, 5, 29, 29);
      DrawOval(&r, kEdge, kFace, look, 2);
      std::vector<uInt32> oval = Pixels();
      Use(port);
      DrawOblong(&r, kEdge, kFace, look, 2, kDirUp);
      EXPECT_TRUE(Pixels() == oval);
      // Two blank ports would also compare equal, so make sure that something was drawn.
      EXPECT_NE(std::count(oval.begin(), oval.end(), kWhite), kPort * kPort);
    }
}

// Every shape in one look into a 32 x 32 cell at (x, y) of the current port.
void DrawAll(int32 x, int32 y, uInt32 look, RGBColor c1, RGBColor c2, int32 shape) {
  // 26 pixels square, from 3 to 28 within the cell, which leaves a margin of 3 pixels all round.
  Rect r = R(x + 3, y + 3, x + 29, y + 29);
  Point pts[4];
  switch (shape) {
    case 0: DrawRect(&r, c1, c2, look, 2, 0); break;
    case 1: DrawRect(&r, c1, c2, look, 2, kDirVertical); break;
    case 2: DrawRectFrame(&r, c1, c2, look, 5); break;
    case 3: DrawOval(&r, c1, c2, look, 2); break;
    case 4: DrawOvalFrame(&r, c1, c2, look, 5); break;
    case 5: DrawHalfOval(&r, c1, c2, look, kDirUp); break;
    case 6: DrawHalfOval(&r, c1, c2, look, kDirRight); break;
    case 7: DrawRndRect(&r, c1, c2, look, 2); break;
    // Narrowed to 14 wide and 26 high, so the oblong is longer in its own direction; the next case
    // does the same sideways.
    case 8: r.left = int16(x + 9), r.right = int16(x + 23), DrawOblong(&r, c1, c2, look, 2, kDirDown); break;
    case 9: r.top = int16(y + 9), r.bottom = int16(y + 23), DrawOblong(&r, c1, c2, look, 2, kDirRight); break;
    case 10:
      // If no triangle can be made the cell stays blank, and the sheet test then fails on its ink
      // count.
      if (MakeTri(&r, kDirUp, pts)) DrawTriangle(pts, c1, c2, look, 0);
      break;
    case 11:
      if (MakeRightTri(&r, kDirDown, pts)) DrawTriangle(pts, c1, c2, look, 1);
      break;
    case 12: DrawGrooveLine(&r, c1, c2, look, kDirHorizontal); break;
  }
}
// Must match the cases in DrawAll: a number without a case draws nothing and leaves its cell
// without ink.
constexpr int32 kShapes = 13;
// The order matters: the corner checks at the end of the sheet test rely on the first look being
// raised and the fifth outlined.
constexpr uInt32 kLooks[] = {0x2201, 0x1101, 0x4401, 0x8801, 0x102202};

TEST_F(ShapesTest, SheetOfEveryShapeInEveryLook) {
  // The sheet: one row per look, colour port on the left half, one-bit port on the right.
  const int32 cell = 32, cols = kShapes, rows = int32(std::size(kLooks));
  // Two halves of 13 x 32 = 416 pixels with a gap of 8 make 840 across, and five looks make 160
  // down.
  panelkit::OffscreenDIB sheet(cols * cell * 2 + 8, rows * cell);
  ImageNumber colour = 0, mono = 0;
  Rect all = R(0, 0, cols * cell, rows * cell);
  ASSERT_EQ(INewOffscreen(window_, &all, 24, &colour), kNoErr);
  ASSERT_EQ(INewOffscreen(window_, &all, 1, &mono), kNoErr);
  std::vector<uInt32> px[2];
  int32 offset = 0;
  for (ImageNumber port : {colour, mono}) {
    ISetPort(port, window_);
    HDC dc = static_cast<HDC>(gPort.dc);
    White(cols * cell, rows * cell);
    const bool oneBit = port == mono;
    for (int32 row = 0; row < rows; ++row)
      for (int32 s = 0; s < kShapes; ++s)
        DrawAll(s * cell, row * cell, kLooks[row], oneBit ? kBlack : kEdge, oneBit ? kWhite : kFace, s);
    // The flag serves as the index: 0 holds the colour pixels and 1 the one-bit pixels.
    px[oneBit] = drawtest::ReadPort(cols * cell, rows * cell);
    BitBlt(sheet.DC(), offset, 0, cols * cell, rows * cell, dc, 0, 0, SRCCOPY);
    offset += cols * cell + 8;
  }
  // Go back to the fixture's port, so that the images disposed of next are not current.
  ISetPort(colour_, window_);
  (void)IDispose(colour);
  (void)IDispose(mono);
  EXPECT_TRUE(sheet.Save("shapes"));
  // Column 5, row 5 of the one-bit half lies in the first rectangle's face, so white must survive
  // the copy from one bit to the sheet.
  EXPECT_EQ(sheet.Pixel(cols * cell + 8 + 5, 5), RGB(255, 255, 255));
  // Every cell keeps to its rectangle (its outermost pixels stay white) and leaves ink inside.
  for (int32 half = 0; half < 2; ++half) {
    auto at = [&](int32 x, int32 y) { return px[half][size_t(y * cols * cell + x)]; };
    for (int32 row = 0; row < rows; ++row)
      for (int32 s = 0; s < kShapes; ++s) {
        SCOPED_TRACE("half " + std::to_string(half) + " look " + std::to_string(kLooks[row]) + " shape " +
                     std::to_string(s));
        const int32 x0 = s * cell, y0 = row * cell;
        for (int32 i = 0; i < cell; ++i)
          for (int32 d : {0, cell - 1}) {
            // With d at 0 and 31, these two checks walk all four sides of the cell.
            ASSERT_EQ(at(x0 + i, y0 + d), kWhite) << i << "," << d;
            ASSERT_EQ(at(x0 + d, y0 + i), kWhite) << d << "," << i;
          }
        int32 ink = 0;
        for (int32 y = 1; y < cell - 1; ++y)
          for (int32 x = 1; x < cell - 1; ++x) ink += at(x0 + x, y0 + y) != kWhite;
        EXPECT_GT(ink, 20);
      }
  }
  // The rectangle's corners: the raised colour look puts the edge colour at the top-right, the
  // outlined look black all round; on the one-bit port the outline is black.
  EXPECT_EQ(px[0][size_t(3 * cols * cell + 28)], kEdge);
  // Row 4 of the sheet starts at y = 128, so this is (3, 131), the top-left corner of the outlined
  // rectangle; the next line takes its bottom-right corner, (28, 156).
  EXPECT_EQ(px[0][size_t((4 * cell + 3) * cols * cell + 3)], kBlack);
  EXPECT_EQ(px[0][size_t((4 * cell + 28) * cols * cell + 28)], kBlack);
  EXPECT_EQ(px[1][size_t(3 * cols * cell + 3)], kBlack);
  EXPECT_EQ(px[1][size_t(28 * cols * cell + 28)], kBlack);
}

}  // namespace
