// The process-control decorations (codes 304 to 362): the builders' worked geometry, the
// dither-pen choice, the gradients' bands on deep and palette ports, every code in every look,
// direction and size on every kind of port, and the contact sheets saved as screenshots.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "color.h"
#include "pixmap.h"
#include "mgsource/drawtest.h"
#include "panelkit.h"
#include "picc.h"
#include "qxinit.h"

namespace {

constexpr RGBColor kInk = 0x000000, kFace = 0x40A0E0, kGround = 0xF4F0E8;
constexpr int32 kFirstDeco = 304, kLastDeco = 362;
constexpr uInt32 kLooks[] = {0x4200, 0x4400, 0x8800, 0x8400};
constexpr uInt32 kDirections[] = {0x10000, 0x20000, 0x40000, 0x80000, 0x30000, 0xC0000};

Rect R(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}
std::string S(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
const PictCodeRecord& Rec(int32 code) { return PictCodeTable[code - kPictCodeFirst]; }
uInt32 WithLook(uInt32 param, uInt32 look) { return (param & ~kPiccLook) | look; }
uInt32 WithDirection(uInt32 param, uInt32 dir) { return (param & ~kPiccDirection) | dir; }

TEST(DecorationBuilders, PipeOnItsNaturalBoundsIsWorkedOneSmaller) {
  static const struct {
    uInt32 direction;
    Rect r, body, flange1, flange2;
  } kCases[] = {
      // 31 x 15 worked: flange 2 along the pipe, the body inset by 2 across.
      {kDirHorizontal, R(0, 0, 32, 16), R(2, 2, 30, 14), R(0, 0, 3, 16), R(29, 0, 32, 16)},
      {kDirVertical, R(0, 0, 16, 32), R(2, 2, 14, 30), R(0, 0, 16, 3), R(0, 29, 16, 32)},
      // 99 x 59 worked: along max (100 / 8, 1) = 12, flange 6; across max (60 / 8, 1) = 7.
      {kDirHorizontal, R(10, 20, 110, 80), R(16, 27, 104, 73), R(10, 20, 17, 80), R(103, 20, 110, 80)},
  };
  for (const auto& c : kCases) {
    Rect r = c.r, body, f1, f2;
    ASSERT_TRUE(DrawPipe(&r, c.direction, &body, &f1, &f2));
    EXPECT_TRUE(RectEqual(&r, &c.r));
    EXPECT_EQ(S(body), S(c.body));
    EXPECT_EQ(S(f1), S(c.flange1));
    EXPECT_EQ(S(f2), S(c.flange2));
  }
}

TEST(DecorationBuilders, TeeAndElbowOutlines) {
  auto pts = [](const Point* p, int32 n) {
    std::string s;
    for (int32 i = 0; i < n; ++i) s.append("(").append(std::to_string(p[i].v)).append(",").append(std::to_string(p[i].h)).append(")");
    return s;
  };
  Rect r = R(0, 0, 32, 32), f1, f2, f3, arc;
  Point tee[11], elbow[8];
  // f = 2, d = 11 on the 31 x 31 worked square; the branch from 10 to 21 up to the top flange.
  ASSERT_TRUE(DrawTee(&r, kDirUp, tee, &f1, &f2, &f3));
  EXPECT_EQ(pts(tee, 11), "(29,2)(18,2)(18,8)(16,10)(2,10)(2,21)(16,21)(18,23)(18,29)(29,29)(29,2)");
  EXPECT_EQ(S(f1), "0,16,3,32");
  EXPECT_EQ(S(f2), "29,16,32,32");
  EXPECT_EQ(S(f3), "8,0,24,3");
  // Pointing down mirrors it top to bottom, to the left turns it.
  ASSERT_TRUE(DrawTee(&r, kDirDown, tee, &f1, &f2, &f3));
  EXPECT_EQ(pts(tee, 3), "(2,2)(13,2)(13,8)");
  EXPECT_EQ(S(f3), "8,29,24,32");
  ASSERT_TRUE(DrawTee(&r, kDirLeft, tee, &f1, &f2, &f3));
  EXPECT_EQ(pts(tee, 3), "(2,29)(2,18)(8,18)");
  EXPECT_EQ(S(f3), "0,8,3,24");
  int32 start = -1;
  ASSERT_TRUE(DrawElbow(&r, 0x10000, elbow, &arc, &start, &f1, &f2));
  EXPECT_EQ(pts(elbow, 8), "(2,18)(2,29)(18,29)(29,18)(29,2)(18,2)(18,18)(2,18)");
  EXPECT_EQ(S(arc), "7,7,30,30");
  EXPECT_EQ(start, 90);
  EXPECT_EQ(S(f1), "16,0,32,3");
  EXPECT_EQ(S(f2), "0,16,3,32");
  static const struct {
    uInt32 direction;
    int32 start;
    const char* arc;
  } kBends[] = {{0x20000, 180, "2,7,25,30"}, {0x40000, 0, "7,2,30,25"}, {0x80000, 270, "2,2,25,25"}};
  for (const auto& b : kBends) {
    ASSERT_TRUE(DrawElbow(&r, b.direction, elbow, &arc, &start, &f1, &f2));
    EXPECT_EQ(start, b.start);
    EXPECT_EQ(S(arc), b.arc);
  }
  const Rect square = R(0, 0, 32, 32);
  EXPECT_TRUE(RectEqual(&r, &square));
}

TEST(DecorationBuilders, EmptyRectanglesPrintTheBuildersLine) {
  Rect e = R(5, 5, 5, 9), a, b, c;
  Point p[11];
  int32 angle;
  testkit::DebugCapture debug;
  EXPECT_FALSE(DrawValve(&e, kDirUp, 0x100, p, &a, &b));
  EXPECT_FALSE(DrawTee(&e, kDirUp, p, &a, &b, &c));
  EXPECT_FALSE(DrawPipe(&e, kDirVertical, &a, &b, &c));
  EXPECT_FALSE(DrawElbow(&e, 0x10000, p, &a, &angle, &b, &c));
  EXPECT_FALSE(DrawPump(&e, kDirLeft, &a, &b, p, &angle));
  EXPECT_FALSE(DrawMotor(&e, p, &a, &b, &c));
  EXPECT_FALSE(MakeHopper(&e, p));
  EXPECT_FALSE(MakeHopper2(&e, p));
  EXPECT_FALSE(MakeOpenTank(&e, p));
  const std::vector<std::string> want = {"DrawValve empty rect",  "DrawTee empty rect",    "DrawPipe empty rect",
                                         "DrawElbow empty rect",  "DrawPump empty rect",   "DrawMotor empty rect",
                                         "MakeHopper empty rect", "MakeHopper empty rect", "Make Open Tank empty rect"};
  ASSERT_EQ(debug.Lines().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NE(debug.Lines()[i].find(want[i]), std::string::npos) << i;
}

class DecorationTest : public drawtest::ImageTableTest {
 protected:
  // The 256-colour host palette as start-up installs it from the run-time's resources: host
  // index i holds the application table's colour i, so 8-bit ports show the table's colours.
  void SetUp() override {
    ImageTableTest::SetUp();
    (void)DMgrInit();
    InitStandardPens();
    colors8_ = AZNewHandleClear(256 * 4);
    toHost8_ = AZNewHandleClear(kColorTableEntries);
    fromHost8_ = AZNewHandleClear(256);
    for (int32 i = 0; i < 256; ++i) {
      reinterpret_cast<RGBColor*>(*colors8_)[i] = i < kColorTableEntries ? DIndexToColor(i, 8) : kWhite;
      (*fromHost8_)[i] = uInt8(std::min(i, kColorTableEntries - 1));
    }
    for (int32 i = 0; i < kColorTableEntries; ++i) (*toHost8_)[i] = uInt8(i);
    DSetHostColorMaps(nullptr, colors8_, nullptr, toHost8_, nullptr, fromHost8_);
  }
  void TearDown() override {
    DSetHostColorMaps(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    AZDisposeHandle(colors8_);
    AZDisposeHandle(toHost8_);
    AZDisposeHandle(fromHost8_);
    ISetPort(0, nullptr);
    for (ImageNumber p : ports_) (void)IDispose(p);
    DisposeStandardPens();
    DMgrFinish();
    ImageTableTest::TearDown();
  }
  ImageNumber Port(int32 depth, int32 width, int32 height) {
    Rect r = R(0, 0, width, height);
    ImageNumber p = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, depth, &p), kNoErr) << depth;
    ports_.push_back(p);
    return p;
  }
  Handle colors8_ = nullptr, toHost8_ = nullptr, fromHost8_ = nullptr;
  // The port's pixels as 0xRRGGBB, rows top to bottom, at any depth (through its colour table).
  static std::vector<uInt32> Read(int32 width, int32 height) {
    if (DGetDepth() == 24) return drawtest::ReadPort(width, height);
    int32 depth = 0, rowBytes = 0, size = 0;
    Rect all{};
    std::vector<uInt8> bits(size_t(width * 4 * height + 64));
    RGBColor table[256] = {};
    std::vector<uInt32> out(size_t(width * height), 0xDEADBEEF);
    if (IGetBits(gPort.image, 0, &depth, &all, &rowBytes, &size, bits.data(), table) != kNoErr) return out;
    for (int32 y = 0; y < height; ++y)
      for (int32 x = 0; x < width; ++x) {
        const uInt8* row = &bits[size_t(y * rowBytes)];
        const int32 bit = x * depth;
        const int32 index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        out[size_t(y * width + x)] = table[index] & 0xFFFFFF;
      }
    return out;
  }
  static void Clear(int32 width, int32 height, RGBColor ground) {
    RECT all{0, 0, width, height};
    HBRUSH b = CreateSolidBrush(RGB(ground >> 16, (ground >> 8) & 0xFF, ground & 0xFF));
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
  }
  std::vector<ImageNumber> ports_;
};

TEST_F(DecorationTest, SelectDitherPenByTheDistanceRatio) {
  ISetPort(Port(24, 8, 8), window_);
  static const struct {
    RGBColor a, b, c, d;
    int32 pen;
    RGBColor fore, back;
    // clang-format off
  } kCases[] = {
      // |a - b| 10 and |c - d| 40: ratio 0.25; the nearer pair's first colour is the fore.
      {100, 110, 200, 240, kStdPenDither25, 100, 200},
      {100, 130, 200, 240, kStdPenDither75, 100, 200},
      {100, 140, 200, 240, kStdPenDither75, 100, 200},  // equal: ratio 1
      {100, 140, 200, 210, kStdPenDither25, 200, 100},  // |c - d| the smaller: fore c, back a
      {100, 100, 200, 200, kStdPenDither75, 100, 200},  // both 0
      {0, 0x20, 0, 0x40, kStdPenDither50, 0, 0},
  };
  // clang-format on
  for (const auto& c : kCases) {
    const int32 pen = SelectDitherPen(c.a, c.b, c.c, c.d);
    EXPECT_EQ(pen, StandardPenNumber(c.pen)) << c.b;
    PenState s{};
    ASSERT_EQ(DGetPenState(pen, kPenFore | kPenBack, &s), kNoErr);
    EXPECT_EQ(s.fore, c.fore) << c.b;
    EXPECT_EQ(s.back, c.back) << c.b;
  }
}

// Shift 3 over 32 pixels: 8 bands of 4 on a deep port, each a colour of its own and lighter than
// the one before; on a palette port bands of one palette entry are painted together.
TEST_F(DecorationTest, GradientBandsOnDeepAndPaletteDepths) {
  WindowRec** deep = drawtest::FakeWindow(wkInternal, 0, 24);
  WindowRec** palette = drawtest::FakeWindow(wkInternal, 0, 8);
  auto paints = [](const std::vector<panelkit::PictCall>& calls) {
    int32 n = 0;
    for (const auto& c : calls) n += c.name == "DPaintRect";
    return n;
  };
  for (uInt32 progression : {kDirVertical, kDirHorizontal}) {
    Rect r = progression == kDirVertical ? R(0, 0, 10, 32) : R(0, 0, 32, 10);
    auto draw = [&] { ShadeRectGradient(&r, 0x203040, 0xC0D0E0, progression, 3); };
    EXPECT_EQ(paints(panelkit::RecordDrawing(deep, R(0, 0, 40, 40), draw)), 8);
    const int32 merged = paints(panelkit::RecordDrawing(palette, R(0, 0, 40, 40), draw));
    EXPECT_GT(merged, 0);
    EXPECT_LT(merged, 2 * 8);  // two halves a stripe, fewer stripes than bands
  }
  // On a 24-bit port the pixels: 8 bands of 4 rows from the bottom up, each lighter.
  ISetPort(Port(24, 10, 32), window_);
  Rect r = R(0, 0, 10, 32);
  ShadeRectGradient(&r, 0x203040, 0xC0D0E0, kDirVertical, 3);
  std::vector<uInt32> px = drawtest::ReadPort(10, 32);
  float last = -1;
  for (int32 band = 0; band < 8; ++band) {
    const uInt32 c = px[size_t((31 - band * 4) * 10)];
    for (int32 row = 31 - band * 4; row > 31 - band * 4 - 4; --row) EXPECT_EQ(px[size_t(row * 10 + 5)], c) << row;
    float h, l, s;
    RGBToHSL(c, &h, &l, &s);
    EXPECT_GT(l, last) << band;
    last = l;
  }
  ISetPort(0, nullptr);
  drawtest::FreeWindow(deep);
  drawtest::FreeWindow(palette);
}

// Every decoration in every look, direction and size on 24-, 8-, 4- and 1-bit ports and in a
// picture: no failure report, the rectangle as it was, no ink outside it, and in the picture no
// gradient of more than 32 bands (runs of touching rectangles of one cross-section).
TEST_F(DecorationTest, EveryCodeLookDirectionSizeAndPort) {
  // Every size on one canvas, apart enough that ink outside one rectangle lands in no other.
  static const Rect kRects[] = {R(2, 2, 2, 2),    R(6, 2, 7, 3),      R(12, 2, 15, 5),    R(20, 2, 27, 7),
                                R(32, 2, 64, 34), R(4, 42, 104, 102), R(110, 2, 170, 102)};
  constexpr int32 kW = 176, kH = 106;
  std::vector<bool> inside(size_t(kW * kH), false);
  for (const Rect& g : kRects)
    for (int32 y = g.top; y < g.bottom; ++y)
      for (int32 x = g.left; x < g.right; ++x) inside[size_t(y * kW + x)] = true;
  WindowRec** pictWindow = drawtest::FakeWindow(wkInternal, 0, 8);
  for (int32 depth : {24, 8, 4, 1, 0}) {
    if (depth) ISetPort(Port(depth, kW, kH), window_);
    const RGBColor ground = depth == 1 ? kWhite : kGround;
    std::set<std::pair<PiccProc, uInt32>> done;
    for (int32 code = kFirstDeco; code <= kLastDeco; ++code) {
      // Codes that differ only in their look draw alike here (every look is tried), and the
      // procedures that take no direction draw alike in every one.
      const PiccProc proc = Rec(code).proc;
      if (!done.insert({proc, Rec(code).param & ~kPiccLook}).second) continue;
      const bool directed =
          proc != PiccMotor && proc != PiccHopper && proc != PiccHopper2 && proc != PiccCentreBar && code < 355;
      for (uInt32 look : kLooks)
        for (uInt32 dir : kDirections) {
          if (!directed && dir != kDirections[0]) continue;
          const uInt32 param = WithDirection(WithLook(Rec(code).param, look), dir);
          const std::string what = "code " + std::to_string(code) + " look " + std::to_string(look) + " dir " +
                                   std::to_string(dir >> 16) + " depth " + std::to_string(depth);
          testkit::ClearAlerts();
          auto drawAll = [&] {
            for (const Rect& given : kRects) {
              Rect r = given;
              (void)Rec(code).proc(0, &r, kInk, kFace, 0, param);
              EXPECT_TRUE(RectEqual(&r, &given)) << what << " at " << S(given);
            }
          };
          if (depth == 0) {
            const auto calls = panelkit::RecordDrawing(pictWindow, R(0, 0, kW, kH), drawAll);
            ASSERT_TRUE(testkit::Alerts().empty()) << what << ": " << drawtest::FirstAlert();
            // A gradient's bands touch along its progression, share their cross-section and
            // change lightness one way; the halves of a cylinder meet at its light middle.
            int32 run = 0, trend = 0;
            float lastL = -1;
            RGBColor pen = 0;
            Rect last = R(0, 0, 0, 0);
            for (const auto& c : calls) {
              if (c.name == "DSelectNormPen") pen = c.U32(0);
              if (c.name != "DPaintRect") continue;
              const Rect q = R(c.I16(2), c.I16(0), c.I16(6), c.I16(4));
              float hue, l, sat;
              RGBToHSL(pen, &hue, &l, &sat);
              const int32 now = l > lastL + 1e-6f ? 1 : l < lastL - 1e-6f ? -1 : 0;
              const bool rows =
                  q.left == last.left && q.right == last.right && (q.bottom == last.top || q.top == last.bottom);
              const bool cols =
                  q.top == last.top && q.bottom == last.bottom && (q.left == last.right || q.right == last.left);
              const bool turned = now != 0 && trend != 0 && now != trend;
              run = (rows || cols) && !turned ? run + 1 : 1;
              if (run == 1) trend = 0;
              if (now != 0 && run > 1) trend = now;
              EXPECT_LE(run, 32) << what << " at " << S(q);
              last = q;
              lastL = l;
            }
            continue;
          }
          Clear(kW, kH, ground);
          drawAll();
          ASSERT_TRUE(testkit::Alerts().empty()) << what << ": " << drawtest::FirstAlert();
          const std::vector<uInt32> px = Read(kW, kH);
          const RGBColor seen = px[size_t(kW * kH - 1)];  // the ground as this depth shows it
          for (size_t i = 0; i < px.size(); ++i)
            if (!inside[i] && px[i] != seen) {
              ADD_FAILURE() << what << ": ink at " << i % kW << "," << i / kW;
              break;
            }
        }
    }
  }
  drawtest::FreeWindow(pictWindow);
}

// The plain look 0x4400 draws the same pixels on a colour and a one-bit port (in black on
// white); the zigzag line draws in any look; the neck tank draws nothing in the shaded look.
TEST_F(DecorationTest, PlainLookAlikeOnColourAndOneBitPorts) {
  constexpr int32 kW = 48, kH = 40;
  const Rect given = R(4, 4, 44, 36);
  std::vector<uInt32> colour[kLastDeco + 1], mono[kLastDeco + 1];
  for (int32 depth : {24, 1}) {
    ISetPort(Port(depth, kW, kH), window_);
    for (int32 code = kFirstDeco; code <= kLastDeco; ++code) {
      Clear(kW, kH, kWhite);
      Rect r = given;
      (void)Rec(code).proc(0, &r, kBlack, kWhite, 0, WithLook(Rec(code).param, 0x4400));
      (depth == 24 ? colour : mono)[code] = Read(kW, kH);
    }
  }
  for (int32 code = kFirstDeco; code <= kLastDeco; ++code) {
    int32 ink = 0, differ = 0;
    for (size_t i = 0; i < colour[code].size(); ++i) {
      ink += colour[code][i] != kWhite;
      differ += (colour[code][i] == kWhite) != (mono[code][i] == kWhite);
    }
    EXPECT_GT(ink, 0) << code;
    EXPECT_EQ(differ, 0) << code;
  }
  ISetPort(Port(24, kW, kH), window_);
  for (uInt32 look : {0x4200u, 0x4400u, 0x8800u, 0x8400u, 0x1100u, 0u}) {
    Clear(kW, kH, kWhite);
    Rect r = given;
    (void)PiccZigzagLine(0, &r, kBlack, kWhite, 0, look);
    const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
    EXPECT_GT(std::count(px.begin(), px.end(), kBlack), 40) << look;
  }
  Clear(kW, kH, kWhite);
  Rect r = given;
  (void)PiccNeckTank(0, &r, kBlack, kFace, 0, 0x4200);
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  EXPECT_EQ(std::count(px.begin(), px.end(), kWhite), kW * kH);
}

// Hits: on the drawn parts, not in the gaps the shape leaves in its rectangle.
TEST_F(DecorationTest, HitsFollowTheParts) {
  ISetPort(Port(24, 8, 8), window_);
  auto pt = [](int32 h, int32 v) { return uInt32(uInt16(v)) | uInt32(uInt16(h)) << 16; };
  static const struct {
    int32 code;
    int32 h, v;
    int32 hit;
    // clang-format off
  } kCases[] = {
      {314, 15, 2, 1},  {314, 2, 2, 0},   {314, 2, 25, 1},  // tee up: the branch, a corner, the pipe
      {312, 2, 15, 1},  {312, 2, 2, 0},   {312, 25, 2, 1},  // tee left
      {316, 25, 5, 1},  {316, 5, 5, 0},   {316, 5, 25, 1},  // elbow bottom right
      {320, 1, 8, 1},   {320, 10, 1, 0},  {320, 10, 8, 1},  // pipe: flange, above the body, the body
      {352, 1, 30, 0},  {352, 16, 30, 1}, {352, 1, 1, 1},   // hopper: beside the spout, the spout, the rim
      {348, 0, 31, 1},  {348, 0, 0, 0},   {348, 16, 1, 1},  // arrow head up
      {356, 0, 0, 0},   {356, 16, 16, 1},                   // zigzag oval
  };
  // clang-format on
  for (const auto& c : kCases) {
    Rect r = Rec(c.code).proc == PiccPipe ? R(0, 0, 32, 16) : R(0, 0, 32, 32);
    EXPECT_EQ(Rec(c.code).proc(1, &r, kInk, kFace, pt(c.h, c.v), Rec(c.code).param), c.hit)
        << c.code << " at " << c.h << "," << c.v;
  }
}

// The contact sheets: every decoration in each look, one to a cell, with its own direction; ink
// lies in each cell's picture and nowhere else; the 8-bit sheet has only palette colours; a
// shaded pipe grows lighter from its edges to its centre line.
TEST_F(DecorationTest, ContactSheets) {
  constexpr int32 kCell = 56, kColumns = 16, kLooksN = 4;
  const int32 codes = kLastDeco - kFirstDeco + 1;
  const int32 cells = codes * kLooksN, rows = (cells + kColumns - 1) / kColumns;
  const int32 width = kCell * kColumns, height = kCell * rows;
  for (int32 depth : {24, 8, 1}) {
    ISetPort(Port(depth, width, height), window_);
    const RGBColor ground = depth == 1 ? kWhite : kGround;
    Clear(width, height, ground);
    std::vector<Rect> rects;
    for (int32 i = 0; i < cells; ++i) {
      const int32 code = kFirstDeco + i / kLooksN;
      const uInt32 param = WithLook(Rec(code).param, kLooks[i % kLooksN]);
      Rect natural = R(0, 0, 0, 0);
      (void)Rec(code).proc(2, &natural, kInk, kFace, 0, param);
      // 48 on the longer side, the natural proportions kept (bars at least 4 across).
      const int32 nw = natural.right, nh = natural.bottom, longer = std::max(nw, nh);
      const int32 w = std::max(nw * 48 / longer, 4), h = std::max(nh * 48 / longer, 4);
      const int32 h0 = (i % kColumns) * kCell + (kCell - w) / 2, v0 = (i / kColumns) * kCell + (kCell - h) / 2;
      Rect r = R(h0, v0, h0 + w, v0 + h);
      rects.push_back(r);
      testkit::ClearAlerts();
      (void)Rec(code).proc(0, &r, kInk, kFace, 0, param);
      EXPECT_TRUE(testkit::Alerts().empty()) << code << ": " << drawtest::FirstAlert();
    }
    const std::vector<uInt32> px = Read(width, height);
    const RGBColor seen = px[0];
    for (int32 i = 0; i < cells; ++i) {
      const int32 cx = (i % kColumns) * kCell, cy = (i / kColumns) * kCell;
      int32 in = 0, out = 0;
      for (int32 y = cy; y < cy + kCell; ++y)
        for (int32 x = cx; x < cx + kCell; ++x) {
          if (px[size_t(y * width + x)] == seen) continue;
          Point p;
          p.h = int16(x), p.v = int16(y);
          (RectHasPoint(p, &rects[size_t(i)]) ? in : out) += 1;
        }
      const int32 code = kFirstDeco + i / kLooksN;
      const uInt32 look = kLooks[i % kLooksN];
      // What a look leaves blank: the symbols of 356 to 361 draw only plain, the pump nothing
      // stippled.
      const bool symbolsOnlyPlain = code >= 356 && code <= 361 && !(look & 0xC00);
      const bool pumpStippled =
          depth == 1 && (code == 322 || code == 323 || code == 343 || code == 344) && !(look & 0x4000);
      if (!symbolsOnlyPlain && !pumpStippled) {
        EXPECT_GT(in, 0) << "code " << code << " look " << look << " depth " << depth;
      }
      EXPECT_EQ(out, 0) << "code " << code << " look " << look << " depth " << depth;
    }
    if (depth == 8) {
      std::set<uInt32> palette;
      for (int32 i = 0; i < kColorTableEntries; ++i) palette.insert(DIndexToColor(i, 8) & 0xFFFFFF);
      std::set<uInt32> foreign;
      for (uInt32 p : px)
        if (!palette.count(p)) foreign.insert(p);
      EXPECT_TRUE(foreign.empty()) << foreign.size() << " colours off the palette, e.g. " << std::hex
                                   << (foreign.empty() ? 0 : *foreign.begin());
    }
    if (depth == 24) {
      // Code 321 (vertical pipe, shaded): across its body at mid height.
      const int32 i = (321 - kFirstDeco) * kLooksN;  // look 0x4200
      Rect r = rects[size_t(i)], body, f1, f2;
      ASSERT_TRUE(DrawPipe(&r, kDirVertical, &body, &f1, &f2));
      const int32 y = (body.top + body.bottom) / 2, centre = (body.left + body.right) / 2;
      auto light = [&](int32 x) {
        float h, l, s;
        RGBToHSL(px[size_t(y * width + x)], &h, &l, &s);
        return l;
      };
      for (int32 x = body.left; x < centre - 1; ++x) EXPECT_LE(light(x), light(x + 1) + 1e-6f) << x;
      for (int32 x = centre; x < body.right - 1; ++x) EXPECT_GE(light(x) + 1e-6f, light(x + 1)) << x;
      EXPECT_LT(light(body.left), light(centre - 1));
      EXPECT_LT(light(body.right - 1), light(centre - 1));
    }
    panelkit::OffscreenDIB shot(width, height);
    BitBlt(shot.DC(), 0, 0, width, height, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(shot.Save("decorations-" + std::to_string(depth)));
  }
}

}  // namespace
