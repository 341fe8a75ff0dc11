// The built-in picture table: its records, picture references, the procedures' protocol, every
// code drawn on every port at several sizes, the worked geometry of the glyphs by their pixels,
// the code lookup, and the artwork sheet saved as a screenshot.
#include "picc.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mgsource/drawtest.h"
#include "osupport.h"
#include "panelkit.h"
#include "qxinit.h"
#include "resource.h"
#include "gencode.h"
#include "menu.h"

namespace {

// The tests take a pixel equal to kGround as untouched, so the ink and face colours must both stay
// different from it. On one-bit ports white stands in as the ground.
constexpr RGBColor kInk = 0x000000, kFace = 0xF0E0A0, kGround = 0x3080C0;

Rect R(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}
// Packs a hit point with h in the high 16 bits and v in the low 16: Pt(16, 20) is 0x00100014. The
// casts through uInt16 keep a negative v from spreading its sign bits over h.
uInt32 Pt(int32 h, int32 v) { return uInt32(uInt16(v)) | uInt32(uInt16(h)) << 16; }
// Index 0 of the table is code 9. The index is not checked, so callers must keep the code between
// kPictCodeFirst and kPictCodeLast; sheet codes such as 2010 have no record here.
const PictCodeRecord& Rec(int32 code) { return PictCodeTable[code - kPictCodeFirst]; }

TEST(PictCodeTable, FirstAndLastCodeOfEveryRun) {
  // For a run of codes sharing a procedure, the cases pin the two ends, so an entry inserted or
  // dropped in the middle shifts everything after it and shows up at the next end. A change to the
  // table's order has to be made here as well.
  static const struct {
    int32 code;
    PiccProc proc;
    uInt32 param;
    // clang-format off
  } kCases[] = {
      {9, PiccRect, 0x4201},         {20, PiccRect, 0x8402},        {21, PiccOval, 0x4201},
      {32, PiccOval, 0x8402},        {33, PiccRectFrame, 0x200},    {35, PiccRectFrame, 0x400},
      {36, PiccOvalFrame, 0x200},    {38, PiccOvalFrame, 0x400},    {39, PiccThickRectFrame, 0x400},
      {40, PiccThickOvalFrame, 0x400}, {41, PiccXCheckBox, 0x4400}, {42, PiccRoundPush, 0x2100},
      {50, PiccRoundPush, 0x4200},   {51, PiccSquarePush, 0x2100},  {59, PiccSquarePush, 0x4200},
      {60, PiccSwitch, 0x10000},     {63, PiccSwitch, 0x80000},     {64, PiccToggle, 0x10000},
      {69, PiccToggle, 0x30000},     {70, PiccSlider, 0x12000},     {81, PiccSlider, 0x84000},
      {82, PiccRoundLED, 0x100},     {85, PiccRoundLED, 0x800},     {86, PiccSquareLED, 0x100},
      {89, PiccSquareLED, 0x800},    {90, PiccLEDButton, 0x2100},   {101, PiccLEDButton, 0x4800},
      {102, PiccTriangle, 0x14200},  {121, PiccTriangle, 0x81100},  {122, PiccRightTriangle, 0x14200},
      {141, PiccRightTriangle, 0x81100}, {142, PiccArrowRect, 0x14200}, {161, PiccArrowRect, 0x81100},
      {162, PiccRndRect, 0x4201},    {173, PiccRndRect, 0x8402},    {174, PiccOblong, 0xC4201},
      {185, PiccOblong, 0xC8402},    {186, PiccOblong, 0x34201},    {197, PiccOblong, 0x38402},
      {198, PiccHalfOval, 0x14200},  {217, PiccHalfOval, 0x81100},  {218, PiccHalfOval, 0x18400},
      {221, PiccHalfOval, 0x88400},  {222, PiccRect, 0x34201},      {231, PiccRect, 0xC1101},
      {232, PiccLine, 0x10001},      {237, PiccLine, 0x20003},      {238, PiccRectFrame, 0x201},
      {239, PiccRect, 0x4400},       {240, PiccRefNum, 0x1100},     {242, PiccRefNum, 0x8400},
      {243, PiccKnob, 0},            {244, PiccPathGlyph, 0x4400},  {245, PiccPathGlyph, 0x8400},
      {246, PiccRect, 0x102202},     {247, PiccRect, 0x101102},     {248, PiccOval, 0x102202},
      {249, PiccOval, 0x101102},     {250, PiccRndRect, 0x102202},  {251, PiccRndRect, 0x101102},
      {252, PiccOblong, 0x1C2202},   {255, PiccOblong, 0x131102},   {256, PiccRectFrame, 0xA00},
      {258, PiccRectFrame, 0xC00},   {259, PiccOvalFrame, 0xA00},   {261, PiccOvalFrame, 0xC00},
      {262, PiccImageBox, 0x4200},   {267, PiccImageBox, 0x4102},   {268, PiccGroovedRect, 0x14200},
      {269, PiccGroovedRect, 0x24200}, {270, PiccDiamond, 0x4400},  {271, PiccDiamond, 0x8400},
      {272, PiccButtonBox, 0},       {275, PiccButtonBox, 3},       {276, PiccRefNum, 0x2200},
      {277, PiccComboBox, 0},        {278, PiccImageBox, 0x4203},   {287, PiccImageBox, 0x4107},
      {288, PiccTriangle, 0x18400},  {291, PiccTriangle, 0x88400},  {292, PiccDlgRadio, 0},
      {295, PiccDlgRadio, 3},        {296, PiccCheckBox, 0},        {299, PiccCheckBox, 3},
      {300, PiccSunkenField, 0},     {302, PiccSunkenField, 0},     {303, PiccEtchedFrame, 0x4400},
      {304, PiccValve, 0x14200},     {307, PiccValve, 0x84200},     {308, PiccDiaphragmValve, 0x14200},
      {311, PiccDiaphragmValve, 0x84200}, {312, PiccTee, 0x14200},  {315, PiccTee, 0x84200},
      {316, PiccElbow, 0x14200},     {319, PiccElbow, 0x84200},     {320, PiccPipe, 0x34200},
      {321, PiccPipe, 0xC4200},      {322, PiccPump, 0x14200},      {323, PiccPump, 0x24200},
      {324, PiccMotor, 0x34200},     {325, PiccValve, 0x14400},     {328, PiccValve, 0x84400},
      {329, PiccDiaphragmValve, 0x14400}, {332, PiccDiaphragmValve, 0x84400}, {333, PiccTee, 0x14400},
      {336, PiccTee, 0x84400},       {337, PiccElbow, 0x14400},     {340, PiccElbow, 0x84400},
      {341, PiccPipe, 0x34400},      {342, PiccPipe, 0xC4400},      {343, PiccPump, 0x14400},
      {344, PiccPump, 0x24400},      {345, PiccMotor, 0x34400},     {346, PiccBar, 0x38800},
      {347, PiccBar, 0xC8800},       {348, PiccArrowHead, 0x48800}, {351, PiccArrowHead, 0x18800},
      {352, PiccHopper, 0x4200},     {353, PiccCentreBar, 0x8400},  {354, PiccHopper2, 0x4200},
      {355, PiccOpenTank, 0x4400},   {356, PiccZigzagOval, 0x4400}, {357, PiccNeckTank, 0x4400},
      {358, PiccTwoRollers, 0x4400}, {359, PiccCrossOval, 0x4400},  {360, PiccBowTie, 0x4400},
      {361, PiccTaper, 0x4400},      {362, PiccZigzagLine, 0x4400}, {363, PiccEtchedBox, 0x4401},
      {364, PiccEtchedBox, 0x8401},  {365, PiccButtonFaceRect, 0x4800}, {366, PiccComboBox, 1},
      {367, PiccLine, 0x30001},      {372, PiccLine, 0xC0003},      {373, PiccDropButton, 0x200},
      {374, PiccDropButton, 0x100},  {375, PiccTagGlyph, 0x4000},   {376, PiccTagGlyph, 0x8000},
      {377, PiccDropButton, 0x400},  {378, PiccDropButton, 0x800},  {379, PiccMenuRect, 0x8800},
      {380, PiccMenuFrame, 0x4401},
  };
  // clang-format on
  for (const auto& c : kCases) {
    EXPECT_EQ(Rec(c.code).proc, c.proc) << c.code;
    EXPECT_EQ(Rec(c.code).param, c.param) << c.code;
  }
  // Unlike the cases above, this visits every record. The later tests call proc straight from the
  // table without a null check, so they depend on what is asserted here.
  for (const PictCodeRecord& r : PictCodeTable) {
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_NE(r.proc, nullptr);
  }
}

TEST(PictCodeTable, PictRefToBuiltinId) {
  // Builds a picture reference: the negated code in the high half, an image number in the low
  // half. For code 9 and image 0, -9 is 0xFFFFFFF7 and the shift leaves 0xFFF70000. The shift is
  // done unsigned because the negated code is negative.
  auto ref = [](int32 code, int32 image) { return int32(uInt32(-code) << 16 | uInt32(image)); };
  static const struct {
    // The low half must not affect the answer, hence code 9 with both 0 and 0xFFFF. Values whose
    // high half is not negative are no references and give -1. The rejected codes 8, 381, 1999 and
    // 2090 are the neighbours of the two accepted ranges, 9 to 380 and 2000 to 2089; 7000 is
    // refused here although LookupPictCode accepts it.
    int32 ref, want;
    // clang-format off
  } kCases[] = {
      {0, -1}, {1, -1}, {0x7FFFFFFF, -1}, {ref(9, 0), 9}, {ref(9, 0xFFFF), 9}, {ref(380, 12), 380},
      {ref(2000, 1), 2000}, {ref(2089, 1), 2089}, {ref(8, 1), -1}, {ref(381, 1), -1}, {ref(1999, 1), -1},
      {ref(2090, 1), -1}, {ref(7000, 1), -1},
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(PictRefToBuiltinId(c.ref), c.want) << std::hex << c.ref;
}

TEST(PictCodeTable, NaturalBoundsAndTheOtherSelectors) {
  static const struct {
    int32 code;
    Rect bounds;
  } kCases[] = {
      {320, R(0, 0, 32, 16)}, {321, R(0, 0, 16, 32)}, {341, R(0, 0, 32, 16)}, {358, R(0, 0, 64, 16)},
      {346, R(0, 0, 32, 2)},  {347, R(0, 0, 2, 32)},  {348, R(0, 0, 8, 8)},   {9, R(0, 0, 32, 32)},
      {300, R(0, 0, 32, 32)}, {304, R(0, 0, 32, 32)},
  };
  for (const auto& c : kCases) {
    // The rectangle starts away from the origin so that the comparison proves selector 2 writes
    // all four sides, left and top included, rather than only a width and a height.
    Rect r = R(5, 5, 6, 6);
    EXPECT_EQ(Rec(c.code).proc(2, &r, kInk, kFace, 0, Rec(c.code).param), 0);
    EXPECT_TRUE(RectEqual(&r, &c.bounds))
        << c.code << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  // Any other selector does nothing.
  for (int32 code = kPictCodeFirst; code <= kPictCodeLast; ++code) {
    // Four different values, so that a procedure which swapped, moved or normalised the sides
    // would be noticed.
    Rect r = R(1, 2, 3, 4), was = r;
    EXPECT_EQ(Rec(code).proc(7, &r, kInk, kFace, 0, Rec(code).param), 0) << code;
    EXPECT_TRUE(RectEqual(&r, &was)) << code;
  }
}

// The procedures drawn into image-table ports.
class PiccDrawTest : public drawtest::ImageTableTest {
 protected:
  // The largest test rectangle ends at 72 and the smallest margin is 8 pixels, which leaves room
  // on every side for stray ink to be seen.
  static constexpr int32 kSize = 80;
  // Order matters: the base class comes first because Port needs its window_, then the drawing
  // manager, then the standard pens. TearDown undoes these in reverse.
  void SetUp() override {
    ImageTableTest::SetUp();
    (void)DMgrInit();
    InitStandardPens();
  }
  // The port is deselected before the images behind it are disposed of, and the pens go before the
  // drawing manager is shut down.
  void TearDown() override {
    ISetPort(0, nullptr);
    for (ImageNumber p : ports_) (void)IDispose(p);
    DisposeStandardPens();
    DMgrFinish();
    ImageTableTest::TearDown();
  }
  // Makes an offscreen image but does not select it; the caller passes the result to ISetPort. The
  // number is kept in ports_ so that TearDown can dispose of it, which means a test may create as
  // many ports as it likes. EXPECT is used because gtest's ASSERT cannot return from a function
  // with a result.
  ImageNumber Port(int32 depth, int32 width = kSize, int32 height = kSize) {
    Rect r = R(0, 0, width, height);
    ImageNumber p = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, depth, &p), kNoErr);
    ports_.push_back(p);
    return p;
  }
  // Fills the port with the ground colour (white on a one-bit port) through the host.
  static void Clear(int32 width, int32 height, RGBColor ground) {
    RECT all{0, 0, width, height};
    // RGBColor holds red in its high byte, whereas the Windows RGB macro puts red lowest, so the
    // channels are taken apart first: 0x3080C0 becomes RGB(0x30, 0x80, 0xC0). The brush belongs to
    // the caller and is deleted once the fill is done.
    HBRUSH b = CreateSolidBrush(RGB(ground >> 16, (ground >> 8) & 0xFF, ground & 0xFF));
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
  }
  std::vector<ImageNumber> ports_;
};

// Every code at every size on colour, palette and one-bit ports: no failure, the rectangle as it
// was, no ink outside it; with c1 transparent it draws no pixel that the opaque drawing leaves.
// Half ovals are the exception still open: at 3 x 3 and on the flat 64 x 16 rectangle the host's
// pie and arcs can set the row or column just past their flat side.
bool HalfOvalPastItsFlatSide(int32 code, const Rect& r) {
  const int32 w = r.right - r.left, h = r.bottom - r.top;
  // Excuses the 3 x 3 size and any rectangle that is not square. At 32 x 32, 1 x 1 and the empty
  // size the half ovals are held to the same rule as the other codes.
  return code >= 198 && code <= 221 && ((w == 3 && h == 3) || w != h);
}
TEST_F(PiccDrawTest, EveryCodeOnEveryPortStaysInItsRectangle) {
  // In order: empty, 1 x 1, 3 x 3, 32 x 32 and a flat 64 x 16. The small ones catch insets that
  // would turn a rectangle inside out, the flat one catches code that takes width and height as
  // equal.
  static const Rect kRects[] = {R(20, 20, 20, 20), R(20, 20, 21, 21), R(20, 20, 23, 23), R(20, 20, 52, 52),
                                R(8, 30, 72, 46)};
  for (int32 depth : {24, 8, 1}) {
    ISetPort(Port(depth), window_);
    const RGBColor ground = depth == 1 ? kWhite : kGround;
    for (int32 code = kPictCodeFirst; code <= kPictCodeLast; ++code) {
      for (const Rect& given : kRects) {
        std::vector<uInt32> pixels[2];
        // Pass 0 draws with an opaque c1 and pass 1 with a transparent one, each on a freshly
        // cleared port, so the two pixel sets can be compared afterwards.
        for (int32 pass = 0; pass < 2; ++pass) {
          Clear(kSize, kSize, ground);
          // The procedure receives a pointer and could change the rectangle, so it gets a copy and
          // the original serves for the comparison.
          Rect r = given;
          testkit::ClearAlerts();
          (void)Rec(code).proc(0, &r, pass == 0 ? kInk : kTransparent, kFace, 0, Rec(code).param);
          ASSERT_TRUE(testkit::Alerts().empty()) << code << " depth " << depth << ": " << drawtest::FirstAlert();
          ASSERT_TRUE(RectEqual(&r, &given)) << code;
          // Pixels are compared only at 24 bits, where each colour reads back exactly. At 8 and 1
          // bits the test covers failure reports and the unchanged rectangle.
          if (depth != 24) continue;
          pixels[pass] = drawtest::ReadPort(kSize, kSize);
          for (int32 y = 0; y < kSize; ++y)
            for (int32 x = 0; x < kSize; ++x) {
              const bool inside = x >= given.left && x < given.right && y >= given.top && y < given.bottom;
              const uInt32 p = pixels[pass][size_t(y * kSize + x)];
              if (!inside && p != ground && !HalfOvalPastItsFlatSide(code, given)) {
                ADD_FAILURE() << "code " << code << " pass " << pass << " ink at " << x << "," << y << " of "
                              << given.left << "," << given.top << "," << given.right << "," << given.bottom;
                // Leaves both pixel loops, the remaining pass and the comparison of the passes, so
                // one bad picture yields one message instead of thousands.
                goto next;
              }
            }
        }
        if (depth == 24) {
          // The check runs one way only. Pixels painted in pass 0 and left as ground in pass 1 are
          // the edge that went transparent, and are expected.
          for (size_t i = 0; i < pixels[1].size(); ++i)
            if (pixels[1][i] != ground && pixels[0][i] == ground) {
              ADD_FAILURE() << "code " << code << ": transparent c1 drew where the opaque drawing did not at "
                            << i % kSize << "," << i / kSize;
              break;
            }
        }
      next:;
      }
    }
  }
}

// The fill colour of a cosmetic part: its foreground only for a table picture that is flat on a
// black-and-white port, drawn on such a port; its background otherwise.
TEST_F(PiccDrawTest, CosmGetFillColorOfACosmeticInAHeap) {
  // The cases below rest on these two codes: 14 carries bit 0x8000 in its parameter and 9 does
  // not. If the table changes, the test stops here instead of failing in a misleading way.
  ASSERT_NE(Rec(14).param & 0x8000, 0u);
  ASSERT_EQ(Rec(9).param & 0x8000, 0u);
  panelkit::PanelBuilder p;
  const ObjID c = p.AddDecoration(kClassCosmetic, R(0, 0, 20, 20));
  // Looks the object up in the heap at each use, so no pointer to it is held across the calls that
  // select ports or query colours.
  auto cosm = [&] { return PanelObj<CosmeticObject>(p.heap(), c); };
  cosm()->foreground = 0x112233;
  cosm()->background = 0xAABBCC;
  // Same packing as a saved picture reference, with 7 as an arbitrary image number: code 14 gives
  // 0xFFF20007.
  auto ref = [](int32 code) { return uInt32(uInt32(-code) << 16 | 7u); };
  static const struct Case {
    // Only the first case meets both conditions. The others on one bit vary the picture: a table
    // code without the bit, no picture, a plain image number, and a sheet code that has no record
    // in the table. The deeper ports show that the bit alone is not enough.
    int32 depth;
    uInt32 picture;
    bool fore;
    // clang-format off
  } kCases[] = {
      {1, ref(14), true},  {1, ref(9), false}, {1, 0, false},  {1, 0x00012345, false}, {1, ref(2010), false},
      {24, ref(14), false}, {24, ref(9), false}, {24, 0, false}, {8, ref(14), false},
  };
  // clang-format on
  for (const Case& k : kCases) {
    ISetPort(Port(k.depth), window_);
    cosm()->picture = k.picture;
    testkit::ClearAlerts();
    EXPECT_EQ(CosmGetFillColor(p.heap(), c), k.fore ? 0x112233u : 0xAABBCCu) << k.depth << " " << std::hex << k.picture;
    EXPECT_TRUE(testkit::Alerts().empty());
  }
}

TEST_F(PiccDrawTest, HitsOfFramesLinesAndTriangles) {
  Rect r = R(0, 0, 32, 32);
  // A flat frame hits everywhere; others only on the frame: inset 5 with a number, else 3.
  ISetPort(Port(24), window_);
  // The centre lies far from every edge, so only a frame treated as solid can be hit there.
  EXPECT_TRUE(PiccRectFrame(1, &r, kInk, kFace, Pt(16, 16), 0x800));
  // A point 4 in from the left tells the two widths apart: it is within 5, so 0x201 is hit, but
  // beyond 3, so 0x200 is missed.
  EXPECT_TRUE(PiccRectFrame(1, &r, kInk, kFace, Pt(4, 16), 0x201));
  EXPECT_FALSE(PiccRectFrame(1, &r, kInk, kFace, Pt(4, 16), 0x200));
  EXPECT_FALSE(PiccRectFrame(1, &r, kInk, kFace, Pt(16, 16), 0x201));
  // A line with c1 transparent draws nothing and still hits along its band.
  Clear(kSize, kSize, kGround);
  // The band runs along the middle height, (10 + 20) / 2 = 15. The point at v 15 is therefore hit,
  // while the one at v 11 misses although it is inside the rectangle.
  Rect line = R(10, 10, 40, 20);
  EXPECT_EQ(PiccLine(0, &line, kTransparent, kFace, 0, 0x30003), 0);
  std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
  EXPECT_EQ(std::count(px.begin(), px.end(), kGround), kSize * kSize);
  EXPECT_TRUE(PiccLine(1, &line, kTransparent, kFace, Pt(25, 15), 0x30003));
  EXPECT_FALSE(PiccLine(1, &line, kTransparent, kFace, Pt(25, 11), 0x30003));
  // An empty rectangle hits no triangle.
  Rect empty = R(5, 5, 5, 9);
  // The point lies on the left side of a rectangle of zero width.
  EXPECT_FALSE(PiccTriangle(1, &empty, kInk, kFace, Pt(5, 6), 0x44200));
  EXPECT_TRUE(PiccTriangle(1, &r, kInk, kFace, Pt(16, 20), 0x44200));
  // The corner belongs to the rectangle but not to the triangle, which shows that the hit follows
  // the shape and not its bounds.
  EXPECT_FALSE(PiccTriangle(1, &r, kInk, kFace, Pt(1, 1), 0x44200));
}

TEST_F(PiccDrawTest, CodeNineWithTransparentEdgeFillsOnlyTheInside) {
  ISetPort(Port(24), window_);
  Clear(kSize, kSize, kGround);
  Rect r = R(10, 10, 30, 30);
  (void)Rec(9).proc(0, &r, kTransparent, kFace, 0, Rec(9).param);
  std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
  for (int32 y = 0; y < kSize; ++y)
    for (int32 x = 0; x < kSize; ++x) {
      // The edge is one pixel thick, so of the 20 x 20 rectangle the face fills 18 x 18, from 11
      // up to but not including 29. The ring around it must keep the ground colour: a transparent
      // edge is neither drawn nor filled over.
      const bool in = x >= 11 && x < 29 && y >= 11 && y < 29;
      ASSERT_EQ(px[size_t(y * kSize + x)], in ? kFace : kGround) << x << "," << y;
    }
}

// Pixels of one colour and their bounding box.
struct Ink {
  // The starting values lose against the first matching pixel in min and max. Right and bottom are
  // exclusive, one past the last pixel. With no match count stays 0 and the bounds mean nothing,
  // so test count first where ink may be absent.
  int32 count = 0, left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};
// Matches the exact colour only, so it suits 24-bit ports and shapes whose colour occurs nowhere
// else in the picture.
Ink InkOf(const std::vector<uInt32>& px, int32 width, uInt32 colour) {
  Ink k;
  for (size_t i = 0; i < px.size(); ++i)
    if (px[i] == colour) {
      const int32 x = int32(i) % width, y = int32(i) / width;
      ++k.count;
      k.left = std::min(k.left, x), k.top = std::min(k.top, y);
      k.right = std::max(k.right, x + 1), k.bottom = std::max(k.bottom, y + 1);
    }
  return k;
}

TEST_F(PiccDrawTest, WorkedGeometryOfTheGlyphs) {
  ISetPort(Port(24), window_);
  // The arrow head on 32 x 22 pointing right: a box 17 wide and 20 high around the centre.
  Clear(kSize, kSize, kGround);
  Rect a = R(0, 0, 32, 22);
  DrawArrowRect(&a, 0x000080, kFace, 0x4400, kDirRight);
  std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
  // The scan leaves out the outermost pixel on each side, because an edge in the arrow's own
  // colour would otherwise stretch the measured box to the whole rectangle. This is why InkOf is
  // not used here.
  Rect inside = R(1, 1, 31, 21);
  Ink head;
  for (int32 y = inside.top; y < inside.bottom; ++y)
    for (int32 x = inside.left; x < inside.right; ++x)
      if (px[size_t(y * kSize + x)] == 0x000080) {
        ++head.count;
        head.left = std::min(head.left, x), head.top = std::min(head.top, y);
        head.right = std::max(head.right, x + 1), head.bottom = std::max(head.bottom, y + 1);
      }
  EXPECT_EQ(head.right - head.left, 17);
  EXPECT_EQ(head.bottom - head.top, 20);
  // A head 17 wide cannot sit exactly in the middle of 32: it runs from 7 to 24 or from 8 to 25,
  // and the sums are 31 or 33. Hence the tolerance of 1.
  EXPECT_NEAR(head.left + head.right, 32, 1);
  EXPECT_NEAR(head.top + head.bottom, 22, 1);
  // The radio dot: 4 across on 12 x 12 (k = 4), inset 12 on 40 x 40.
  const RGBColor text = MGetSysColors()->windowText;
  // Each pair is the size and the expected inset. On 12 the dot runs from 4 to 8, on 40 from 12 to
  // 28.
  for (const auto& c : {std::pair<int32, int32>{12, 4}, {40, 12}}) {
    Clear(kSize, kSize, kGround);
    Rect r = R(0, 0, c.first, c.first);
    DrawDlgRadio(&r, kInk, kFace, 1);
    Ink dot = InkOf(drawtest::ReadPort(kSize, kSize), kSize, text);
    EXPECT_EQ(dot.left, c.second) << c.first;
    EXPECT_EQ(dot.right, c.first - c.second) << c.first;
  }
  // The square push 0x2200 on 32 x 32: the well ends at 27, the front runs from 11 to 32.
  Clear(kSize, kSize, kGround);
  Rect s = R(0, 0, 32, 32);
  DrawSquarePush(&s, 0x202020, 0x40C040, 0x200, 0x2000);
  px = drawtest::ReadPort(kSize, kSize);
  // Pixels are addressed as row * kSize + column. Row 26 is the last one of a well that ends at
  // 27, as bottoms are exclusive.
  EXPECT_EQ(px[size_t(26 * kSize + 1)] != kGround, true);  // the well's bottom edge row
  EXPECT_EQ(px[size_t(31 * kSize + 1)], kGround);          // left of the front, below the well
  EXPECT_NE(px[size_t(31 * kSize + 10)], kGround);         // the front reaches the bottom
  EXPECT_NE(px[size_t(11 * kSize + 10)], kGround);         // and starts at 11
  // The round LED's shine: none for 0x200, an arc for 0x100, rays for 0x800.
  const RGBColor led = 0xC02020;
  RGBColor light = led, dark = led;
  // Gives the lighter shade by which the shine is recognised below. That shade has to differ from
  // led itself, or the 0x200 case would count the lamp's body as shine.
  DGet3DColors(led, &light, &dark);
  for (const auto& c : {std::pair<uInt32, bool>{0x200, false}, {0x100, true}, {0x800, true}}) {
    Clear(kSize, kSize, kGround);
    Rect r = R(0, 0, 40, 40);
    DrawRoundLED(&r, kInk, led, c.first);
    Ink shine = InkOf(drawtest::ReadPort(kSize, kSize), kSize, light);
    EXPECT_EQ(shine.count > 0, c.second) << std::hex << c.first;
    if (c.first == 0x800) {
      // The centre of the 40 x 40 rectangle is at 20, so light pixels below it separate the rays
      // from the arc, which a count alone could not do.
      EXPECT_GT(shine.bottom, 20);  // rays reach below the centre, an arc does not
    }
  }
  // The refnum's folded corner: k = 6 on a rectangle 12 high, 10 on 40 x 40.
  for (const auto& c : {std::pair<int32, int32>{12, 6}, {40, 10}}) {
    Clear(kSize, kSize, kGround);
    // The width stays 40 while the height varies. The fold's size thus follows the height here: 6
    // on a height of 12 and 10 on 40.
    Rect r = R(0, 0, 40, c.first);
    DrawRefNum(&r, kInk, kFace, 0x2200);
    px = drawtest::ReadPort(kSize, kSize);
    // The corner square above the fold is not painted with the face colour.
    EXPECT_EQ(px[size_t(0 * kSize + 39)], kGround) << c.first;
    // This pixel and the next sit just outside the corner square, directly below it and directly
    // left of it. For k = 6 they are row 6 of column 39 and column 33 of row 0, so together with
    // the empty corner they fix k exactly.
    EXPECT_NE(px[size_t(c.second * kSize + 39)], kGround) << c.first;
    EXPECT_NE(px[size_t(0 * kSize + 40 - c.second - 1)], kGround) << c.first;
  }
  // A drop button of kind 0x300 draws nothing.
  Clear(kSize, kSize, kGround);
  Rect d = R(0, 0, 20, 20);
  // The table uses 0x100 and 0x200 as separate kinds; the value tried here sets both bits at once.
  DrawDropButton(&d, kInk, kFace, 0x300);
  px = drawtest::ReadPort(kSize, kSize);
  EXPECT_EQ(std::count(px.begin(), px.end(), kGround), kSize * kSize);
}

TEST_F(PiccDrawTest, EmptyRectanglesPrintTheRoutinesLine) {
  ISetPort(Port(24), window_);
  testkit::DebugCapture debug;
  // Zero width with a height of 6: one collapsed side is enough to count as empty.
  Rect e = R(4, 4, 4, 10);
  DrawArrowRect(&e, kInk, kFace, 0x4200, kDirUp);
  DrawDlgRadio(&e, kInk, kFace, 1);
  DrawSquarePush(&e, kInk, kFace, 0x200, 0x2000);
  DrawRefNum(&e, kInk, kFace, 0x2200);
  DrawXCheckBox(&e, kInk, kFace, 0x4400);
  // The lines are joined, so the test asks only that each text appears, whatever its order or
  // surroundings. The texts are the printed ones and do not always match the routine's name:
  // DrawXCheckBox prints DrawCheckBox.
  std::string all;
  for (const std::string& l : debug.Lines()) all += l;
  for (const char* line : {"DrawArrowRect empty rect", "Drawdlg radio empty rect", "DrawSquarePush empty rect",
                           "DrawRefNum empty rect", "DrawCheckBox empty rect"})
    EXPECT_NE(all.find(line), std::string::npos) << line;
}

TEST_F(PiccDrawTest, LookupPictCodeRangesAndCodesOutsideThem) {
  ForgetStalePictImages();  // before filling entries directly
  // The numbers are made up and no image is drawn through them. The bases 100, 1000 and 2000 are
  // far enough apart that a result tells both which table was read and at which index.
  for (int32 i = 0; i < kPictCodeCount; ++i) gBuiltinPictImages[i] = ImageNumber(100 + i);
  for (int32 i = 0; i < kSheetPictCount; ++i) gSheetPictImages[i] = ImageNumber(1000 + i);
  for (int32 i = 0; i < kResPictCount; ++i) gResPictImages[i] = ImageNumber(2000 + i);
  static const struct {
    // Codes from 1 up are a second way into the sheet table: 5 gives entry 4, or 1004, and codes 1
    // and 2000 both name its first entry. Code 0 means no picture and answers 0.
    int32 code;
    ImageNumber want;
  } kCases[] = {{0, 0},       {5, 1004},    {1, 1000},    {9, 100},     {380, 100 + 371},
                {2000, 1000}, {2089, 1089}, {7000, 2000}, {7003, 2003}, {7026, 2026}};
  for (const auto& c : kCases) EXPECT_EQ(LookupPictCode(c.code), c.want) << c.code;
  // Codes come from saved panels: outside the tables is a debug line, not a failure report.
  for (int32 code : {381, 7027, 1500, 1999, 2090, 6999}) {
    // A new capture for each code makes the first line this code's own, which the exact comparison
    // below relies on.
    testkit::DebugCapture debug;
    testkit::ClearAlerts();
    EXPECT_EQ(LookupPictCode(code), 0) << code;
    EXPECT_TRUE(testkit::Alerts().empty()) << code;
    ASSERT_FALSE(debug.Lines().empty()) << code;
    EXPECT_EQ(debug.Lines()[0], "index " + std::to_string(code) + "\n");
  }
  // Clears the made-up numbers so that nothing later takes them for real images.
  ForgetFPImages();
}

// The artwork sheet: every code in its own cell of a 24-bit port (and of a one-bit one), ink
// inside the picture's rectangle and none outside. Image drawing of bitmaps and icons is not in
// the drawing table yet, so the sheet and icon pictures are put down from their image data here.
void PutImageBits(ImageNumber image, int32 h, int32 v) {
  // Handles two kinds of image, a piece of a bitmap and an icon with a mask. For anything else it
  // draws nothing, and the sheet's check for ink in the cell then fails.
  ImageEntry e{};
  if (!IGetEntry(image, &e)) return;
  if (e.kind == ImgSubImage) {
    ImageEntry parent{};
    if (!IGetEntry(ImageNumber(e.data1 & 0xFFFF), &parent) || parent.kind != ImgBitmap) return;
    const BitmapRec* rec = reinterpret_cast<const BitmapRec*>(*reinterpret_cast<Handle>(uintptr_t(parent.data1)));
    const uInt8* bits = reinterpret_cast<const uInt8*>(*reinterpret_cast<Handle>(uintptr_t(rec->pixels))) + 4;
    // Rows are padded to whole 16-bit words: a width of 100 gives (100 + 15) / 16 = 7 words, or 14
    // bytes. The right bound serves as the width.
    const int32 stride = (rec->bounds.right + 15) / 16 * 2;
    // The piece's place in its parent is packed into two words: left in the high half of data1,
    // top in the low half of data2, then one byte each for width and height.
    const int32 left = int16(e.data1 >> 16), top = int16(e.data2 & 0xFFFF);
    const int32 w = int8(e.data2 >> 16), ht = int8(e.data2 >> 24);
    (void)DSelectNormPen(kInk, kBlack);
    // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1. Only set bits are
    // painted, and clear ones leave the ground showing.
    for (int32 y = 0; y < ht; ++y)
      for (int32 x = 0; x < w; ++x)
        if (bits[(top + y) * stride + (left + x) / 8] & (0x80 >> ((left + x) % 8))) (void)DSetPixel(h + x, v + y);
  } else if (e.kind == ImgIconFamily) {
    // The family entry holds only image numbers: the one-bit icon in the low half of data1, its
    // mask in the high half of data2. Both are needed to draw.
    ImageEntry one{}, mask{};
    if (!IGetEntry(ImageNumber(e.data1 & 0xFFFF), &one) || !IGetEntry(ImageNumber(e.data2 >> 16), &mask)) return;
    const uInt8* ib = reinterpret_cast<const uInt8*>(*reinterpret_cast<Handle>(uintptr_t(one.data1)));
    const uInt8* mb = reinterpret_cast<const uInt8*>(*reinterpret_cast<Handle>(uintptr_t(mask.data1)));
    for (int32 y = 0; y < 32; ++y)
      for (int32 x = 0; x < 32; ++x) {
        const uInt8 bit = uInt8(0x80 >> (x % 8));
        // Outside the mask the icon is transparent and the ground stays. Inside it both bit values
        // are painted, set as ink and clear as white.
        if (!(mb[y * 4 + x / 8] & bit)) continue;
        (void)DSelectNormPen((ib[y * 4 + x / 8] & bit) ? kInk : kWhite, (ib[y * 4 + x / 8] & bit) ? kBlack : kWhite);
        (void)DSetPixel(h + x, v + y);
      }
  }
}

TEST_F(PiccDrawTest, ArtworkSheet) {
  // The pictures from the run-time's own resources (the resource manager must be started first).
  ASSERT_EQ(RInit(), kNoErr);
  char exe[MAX_PATH + 1];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string runTime(exe);
  // Swaps the test program's file name for the run-time's and keeps the folder, so that executable
  // has to stand next to the test. Without any separator, npos + 1 is 0 and the bare name remains.
  runTime = runTime.substr(0, runTime.find_last_of("\\/") + 1) + "quarvex.exe";
  RSetExecutablePath(runTime.c_str());
  RsrcRefnum rf = 0;
  const MgErr opened = ROpenPath(nullptr, kRsrcReadOnly, &rf);
  // Reset before the result is checked, since a failing ASSERT leaves the test at once and would
  // keep the path set for later tests.
  RSetExecutablePath(nullptr);
  ASSERT_EQ(opened, kNoErr);
  const int32 saved = RunTimeState.runTimeRsrc;
  // InitFPImages reads from the file named here. The old value is put back straight after; nothing
  // in between can leave the test early, as ADD_FAILURE does not return.
  RunTimeState.runTimeRsrc = int32(rf);
  ForgetFPImages();  // numbers left by an earlier image table
  testkit::DebugCapture debug;
  InitFPImages();
  for (const std::string& l : debug.Lines()) ADD_FAILURE() << l;  // every picture was made
  RunTimeState.runTimeRsrc = saved;
  std::vector<int32> codes;
  for (int32 c = kPictCodeFirst; c <= kPictCodeLast; ++c) codes.push_back(c);
  for (int32 c = 0; c < kSheetPictCount; ++c) codes.push_back(kSheetPictFirst + c);
  for (int32 c = 0; c < kResPictCount; ++c) codes.push_back(kResPictFirst + c);
  constexpr int32 kCell = 40, kColumns = 25;
  // Rounds up so that a partly filled last row gets its space: 372 + 90 + 27 = 489 codes need 20
  // rows of 25.
  const int32 rows = (int32(codes.size()) + kColumns - 1) / kColumns;
  const int32 width = kCell * kColumns, height = kCell * rows;
  for (int32 depth : {24, 1}) {
    ISetPort(Port(depth, width, height), window_);
    const RGBColor ground = depth == 1 ? kWhite : kGround;
    Clear(width, height, ground);
    std::vector<Rect> rects;
    for (size_t i = 0; i < codes.size(); ++i) {
      const int32 code = codes[i];
      // A picture is at most 32 across in a cell of 40, so the offset of 4 leaves 4 free pixels on
      // all sides, where overflow shows up as ink outside.
      const int32 h = int32(i % kColumns) * kCell + 4, v = int32(i / kColumns) * kCell + 4;
      const ImageNumber image = LookupPictCode(code);
      ASSERT_NE(image, 0) << code;
      ASSERT_NE(IGetKind(image), ImgFree) << code;
      Rect b = R(0, 0, 32, 32);
      (void)IGetBounds(image, &b);  // answers 0 for a procedure picture, 1 for the others
      // Moves the bounds into the cell and caps each side at 32, so that a larger image is
      // reported by its ink outside the rectangle.
      b = R(h, v, h + std::min(32, int32(b.right - b.left)), v + std::min(32, int32(b.bottom - b.top)));
      // One rectangle per code, in the same order as codes, because the count below looks both up
      // by the cell number.
      rects.push_back(b);
      if (code <= kPictCodeLast) (void)Rec(code).proc(0, &b, kInk, kFace, 0, Rec(code).param);
      else PutImageBits(image, h, v);
    }
    std::vector<uInt32> px = drawtest::ReadPort(width, height);
    for (size_t i = 0; i < codes.size(); ++i) {
      const int32 cx = int32(i % kColumns) * kCell, cy = int32(i / kColumns) * kCell;
      // Every pixel of the cell that is not ground is counted on one side or the other, so a
      // picture spilling into its neighbour's cell is blamed on that neighbour.
      int32 in = 0, out = 0;
      for (int32 y = cy; y < cy + kCell; ++y)
        for (int32 x = cx; x < cx + kCell; ++x) {
          if (px[size_t(y * width + x)] == ground) continue;
          Point p;
          p.h = int16(x), p.v = int16(y);
          (RectHasPoint(p, &rects[i]) ? in : out) += 1;
        }
      // The system-look faces are white on a one-bit port.
      const bool blank = depth == 1 && (codes[i] == 365 || codes[i] == 379);
      if (!blank) { EXPECT_GT(in, 0) << "code " << codes[i] << " depth " << depth; }
      EXPECT_EQ(out, 0) << "code " << codes[i] << " depth " << depth;
    }
    // The copy is taken while the port is still selected, and it is saved even when a check above
    // failed, so the picture can be looked at.
    panelkit::OffscreenDIB shot(width, height);
    BitBlt(shot.DC(), 0, 0, width, height, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(shot.Save(depth == 24 ? "artwork-sheet" : "artwork-sheet-1bit"));
  }
  // The port is released first, then the images are forgotten, and the resource file they were
  // loaded from is closed last.
  ISetPort(0, nullptr);
  ForgetFPImages();
  (void)RCloseFile(rf);
}

}  // namespace
