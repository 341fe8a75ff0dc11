// Regions, the grey-out, the inversion and the pattern marks of the host drawing procedures.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "mgsource/pixeltest.h"

namespace {

using pixeltest::PixelTest;

// Packs a point as DPtInRgn takes it, h high and v low. The uInt16 casts stop a negative v from
// spreading its sign bits over h: Packed(16, -1) is 0x0010FFFF.
uInt32 Packed(int32 h, int32 v) { return uInt32(uInt16(h)) << 16 | uInt16(v); }

TEST_F(PixelTest, RegionCombinationsByCode) {
  // The two regions share rows 0 to 9 and overlap in columns 5 to 9. The probes at h 2, 7 and 12
  // therefore fall in a alone, in both, and in b alone.
  Rect ra{0, 0, 10, 10}, rb{0, 5, 10, 15};
  void* a = DNewRectRgn(&ra);
  void* b = DNewRectRgn(&rb);
  void* d = DNewRectRgn(nullptr);
  static const struct Case {
    // Read as set operations, 0 is the intersection, 1 a copy of a, 2 a without b, 3 the union and
    // 7 the exclusive or. Code -1 gives the same result as 7.
    int32 code;
    bool onlyA, both, onlyB;
  } kCases[] = {
      {0, false, true, false}, {1, true, true, false}, {2, true, false, false},
      {3, true, true, true},   {7, true, false, true}, {-1, true, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    (void)DCombineRgn(d, a, b, c.code);
    EXPECT_EQ(DPtInRgn(Packed(2, 2), d), c.onlyA ? 1 : 0);
    EXPECT_EQ(DPtInRgn(Packed(7, 2), d), c.both ? 1 : 0);
    EXPECT_EQ(DPtInRgn(Packed(12, 2), d), c.onlyB ? 1 : 0);
  }
  // Copy ignores the second source altogether, even a null one.
  testkit::ClearAlerts();
  (void)DCombineRgn(d, b, nullptr, 1);
  EXPECT_TRUE(testkit::Alerts().empty());
  Rect box{};
  DGetRgnBounds(d, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 15);
  // d holds a copy of b, columns 5 to 15, so moving it by -5 and 3 puts its left edge at 0 and its
  // top at 3.
  DOffsetRgn(d, -5, 3);
  DGetRgnBounds(d, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 3);
  Rect probe{0, 0, 2, 2}, away{20, 20, 30, 30};
  EXPECT_EQ(DRectInRgn(&probe, a), 1);
  EXPECT_EQ(DRectInRgn(&away, a), 0);
  EXPECT_EQ(DIsEmptyRgn(a), 0);
  DSetEmptyRgn(a);
  EXPECT_EQ(DIsEmptyRgn(a), 1);
  DSetRectRgn(a, &ra);
  EXPECT_EQ(DIsEmptyRgn(a), 0);
  void* oval = DNewOvalRgn(&ra);
  EXPECT_EQ(DPtInRgn(Packed(5, 5), oval), 1);
  EXPECT_EQ(DPtInRgn(Packed(0, 0), oval), 0);
  void* round = DNewRoundRectRgn(&ra, 6, 6);
  // Rounding cuts only the corners: the middle of the top edge stays inside while (0, 0) falls
  // out.
  EXPECT_EQ(DPtInRgn(Packed(5, 0), round), 1);
  EXPECT_EQ(DPtInRgn(Packed(0, 0), round), 0);
  for (void* r : {a, b, d, oval, round}) DDisposeRgn(r);
  // Null regions: nothing in them, no failure; the calls that need one report it.
  testkit::ClearAlerts();
  EXPECT_EQ(DPtInRgn(Packed(1, 1), nullptr), 0);
  EXPECT_EQ(DRectInRgn(&probe, nullptr), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
  DCheckRgn(nullptr);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_TRUE(drawtest::AlertNames(testkit::Alerts()[0], "drawmgr", 2360)) << testkit::Alerts()[0];
  Rect any{0, 0, 1, 1};
  DSetEmptyRgn(nullptr);
  DDisposeRgn(nullptr);
  DOffsetRgn(nullptr, 1, 1);
  DSetRectRgn(nullptr, &any);
  // The list was not cleared after DCheckRgn, so its alert counts along with one from each of the
  // four calls above.
  EXPECT_EQ(testkit::Alerts().size(), 5u);
}

TEST_F(PixelTest, GrayOutPutsTheColourIntoTheCheckerboardOnly) {
  Port(8, 8, 24);
  (void)DSelectNormPen(0x0000FF, kBlack);
  Rect r{1, 1, 7, 5};  // v 1..6, h 1..4
  (void)DGrayOutRect(&r, 0xFF0000);
  std::vector<uInt32> px = drawtest::ReadPort(8, 8);
  for (int32 y = 0; y < 8; ++y)
    for (int32 x = 0; x < 8; ++x) {
      // Inside the rectangle only pixels with an even x + y change: (1, 1) turns red and (2, 1)
      // stays white. The colour is the one passed to DGrayOutRect, not the blue of the selected
      // pen.
      bool in = x >= 1 && x < 5 && y >= 1 && y < 7 && (x + y) % 2 == 0;
      ASSERT_EQ(px[size_t(y * 8 + x)], in ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
    }
  // The pen selected before is selected again.
  EXPECT_EQ(DCurrentPen(), kNormalPen);
  // A transparent normal pen draws nothing.
  (void)DSelectNormPen(kTransparent, kBlack);
  Rect all{0, 0, 8, 8};
  (void)DGrayOutRect(&all, kBlack);
  EXPECT_EQ(drawtest::ReadPort(8, 8), px);
}

TEST_F(PixelTest, InvertingARectangleFlipsExactlyItsPixels) {
  Port(6, 4, 24);
  Rect r{1, 2, 3, 5};
  (void)DInvertRect(&r, kBlack, kWhite, kBlack, kWhite, 0);
  std::vector<uInt32> px = drawtest::ReadPort(6, 4);
  for (int32 y = 0; y < 4; ++y)
    for (int32 x = 0; x < 6; ++x) {
      // Right and bottom are exclusive, so columns 2 to 4 and rows 1 to 2 flip from white to
      // black.
      bool in = x >= 2 && x < 5 && y >= 1 && y < 3;
      ASSERT_EQ(px[size_t(y * 6 + x)], in ? 0u : 0xFFFFFFu) << x << "," << y;
    }
  (void)DInvertRectNow(&r);
  // A second inversion of the same rectangle restores it, leaving the whole port white again.
  for (uInt32 p : drawtest::ReadPort(6, 4)) ASSERT_EQ(p, 0xFFFFFFu);
}

// The pen-moving slot as a spy: the last position it was given.
Point gMovedTo;
int32 SpyMoveTo(int32 h, int32 v) {
  // The slot receives h first, but Point stores v first, hence the swapped order.
  gMovedTo = Point{int16(v), int16(h)};
  return 0;
}

TEST_F(PixelTest, PolyPattStampsANinePixelPlusAtEachPoint) {
  Port(16, 12, 24);
  auto savedMove = gHostDrawTable.procs.moveTo;
  // The table is shared by every host port, so the saved procedure is put back at the end of the
  // test.
  gHostDrawTable.procs.moveTo = SpyMoveTo;
  (void)DSelectNormPen(kBlack, kBlack);
  // One byte per row, high bit leftmost: 0x20 sets column 2 and 0xF8 sets columns 0 to 4. The
  // centre (2, 2) lands on the point, so (4, 3) covers columns 2 to 6 and rows 1 to 5.
  uInt8 plus[5] = {0x20, 0x20, 0xF8, 0x20, 0x20};
  int16 h[2] = {4, 11}, v[2] = {3, 8};
  // Just encloses both stamps: rows 3 - 2 = 1 up to 8 + 2 = 10 and columns 4 - 2 = 2 up to 11 + 2
  // = 13, with exclusive ends 11 and 14.
  Rect bounds{1, 2, 11, 14};
  DPolyPatt(plus, 2, h, v, &bounds);
  std::vector<uInt32> px = drawtest::ReadPort(16, 12);
  int32 black = 0;
  for (int32 y = 0; y < 12; ++y)
    for (int32 x = 0; x < 16; ++x) {
      bool in = false;
      for (int32 i = 0; i < 2; ++i)
        in |= (x == h[i] && std::abs(y - v[i]) <= 2) || (y == v[i] && std::abs(x - h[i]) <= 2);
      ASSERT_EQ(px[size_t(y * 16 + x)], in ? 0u : 0xFFFFFFu) << x << "," << y;
      black += in;
    }
  // Two stamps of nine pixels that do not overlap.
  EXPECT_EQ(black, 18);
  EXPECT_EQ(gMovedTo.h, 11);
  EXPECT_EQ(gMovedTo.v, 8);
  // No pattern: a failure, and the pen still moves to the last point.
  testkit::ClearAlerts();
  // Cleared so that the position left by the first call cannot satisfy the check below.
  gMovedTo = {};
  DPolyPatt(nullptr, 2, h, v, &bounds);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(gMovedTo.h, 11);
  // A transparent pen only moves.
  gMovedTo = {};
  (void)DSelectNormPen(kTransparent, kBlack);
  // A different last point shows that the move comes from this call.
  h[1] = 2;
  DPolyPatt(plus, 2, h, v, &bounds);
  EXPECT_EQ(gMovedTo.h, 2);
  // Unchanged pixels cover both the call without a pattern and the one with the transparent pen.
  EXPECT_EQ(drawtest::ReadPort(16, 12), px);
  gHostDrawTable.procs.moveTo = savedMove;
}

TEST_F(PixelTest, RegionsAreFramedAndPaintedWithThePenInDeviceCoordinates) {
  Port(10, 8, 24);
  (void)DSelectNormPen(0x00FF00, kBlack);
  Rect r{1, 1, 6, 8};
  void* rgn = DNewRectRgn(&r);
  DFrameRgn(rgn);
  std::vector<uInt32> px = drawtest::ReadPort(10, 8);
  for (int32 y = 0; y < 8; ++y)
    for (int32 x = 0; x < 10; ++x) {
      bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
      // The frame is one pixel thick and lies inside the region: columns 1 and 7, rows 1 and 5.
      bool edge = inside && (x == 1 || x == 7 || y == 1 || y == 5);
      ASSERT_EQ(px[size_t(y * 10 + x)], edge ? 0x00FF00u : 0xFFFFFFu) << x << "," << y;
    }
  DPaintRgn(rgn);
  px = drawtest::ReadPort(10, 8);
  for (int32 y = 0; y < 8; ++y)
    for (int32 x = 0; x < 10; ++x) {
      bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
      // Painting fills the interior and covers the frame with the pen that is still selected.
      ASSERT_EQ(px[size_t(y * 10 + x)], inside ? 0x00FF00u : 0xFFFFFFu) << x << "," << y;
    }
  DDisposeRgn(rgn);
}

}  // namespace
