// Scroll bars: geometry, the thumb drag through the tracking step, drawing of disabled bars and
// the arrow glyph's colour on a 24-bit offscreen.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "FONTMGR.h"
#include "mgsource/drawtest.h"
#include "resource.h"
#include "scroll.h"

namespace {

std::string R(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

TEST(ScrollGeometry, ArrowsTrackAndThumb) {
  const int32 a = ScrollArrowLength(1);
  Rect first, second, track, thumb;
  // A long bar: arrows of the metric's length, a thumb raised to the bar's width.
  Rect bar{0, 0, 300, 16};
  (void)ScrollThumbRects(&bar, 0, 10, 100, &first, &second, &track, &thumb, 1);
  EXPECT_EQ(R(first), "0,0," + std::to_string(a) + ",16");
  EXPECT_EQ(R(second), std::to_string(300 - a) + ",0,300,16");
  EXPECT_EQ(track.bottom - track.top, 300 - 2 * a);
  int32 t = (300 - 2 * a) / 10 < 16 ? 16 : (300 - 2 * a) / 10;
  EXPECT_EQ(R(thumb), R(Rect{int16(a), 0, int16(a + t), 16}));
  // At the end of the range the thumb ends at the track's end.
  (void)ScrollThumbRects(&bar, 90, 10, 100, &first, &second, &track, &thumb, 1);
  EXPECT_EQ(thumb.bottom, track.bottom);
  // A short bar: a = L / 4, thumb half the track since the width is not below it.
  Rect shortBar{0, 0, 30, 16};
  (void)ScrollThumbRects(&shortBar, 0, 10, 100, &first, &second, &track, &thumb, 1);
  EXPECT_EQ(R(first), "0,0,7,16");
  EXPECT_EQ(R(track), "7,0,23,16");
  EXPECT_EQ(R(thumb), "7,0,15,16");
  // Horizontal bars run along h.
  Rect hbar{5, 10, 21, 40};
  (void)ScrollThumbRects(&hbar, 0, 10, 100, &first, &second, &track, &thumb, 0);
  EXPECT_EQ(R(first), "5,10,21,17");
  EXPECT_EQ(R(track), "5,17,21,33");
}

class ScrollDrawTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    drawtest::ImageTableTest::SetUp();
    (void)DMgrInit();
    (void)TMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
    ISetPort(off_, window_);
    IClearImage(off_);
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    EXPECT_EQ(IDispose(off_), kNoErr);
    TMgrFinish();
    DMgrFinish();
    drawtest::ImageTableTest::TearDown();
  }
  static constexpr int16 kW = 200, kH = 120;
  ImageNumber off_ = 0;
};

TEST_F(ScrollDrawTest, ThumbDragToMidTrackGivesHalfTheRange) {
  Rect bar{0, 0, 116, 16};
  Rect first, second, track, thumb;
  (void)ScrollThumbRects(&bar, 0, 10, 100, &first, &second, &track, &thumb, 1);
  int32 t = thumb.bottom - thumb.top, T = track.bottom - track.top;
  Point down{int16(thumb.top + 2), 8};
  EXPECT_EQ(ScrollTrack(&bar, down, 1, 0, 10, 100, nullptr, nullptr, 1), 1);
  Point mid{int16(track.top + (T - t) / 2 + 2), 8};
  int32 result = ScrollTrack(&bar, mid, 3, 0, 10, 100, nullptr, nullptr, 1);
  EXPECT_EQ(uInt32(result), 0x80000000u | uInt32(((T - t) / 2 * 90 + (T - t) / 2) / (T - t)));
  EXPECT_EQ(ScrollTrack(&bar, mid, 2, 45, 10, 100, nullptr, nullptr, 1), 0);
  // Arrows: the part while inside, 1 outside, 0 at the release.
  Point up{2, 8};
  EXPECT_EQ(ScrollTrack(&bar, up, 1, 0, 10, 100, nullptr, nullptr, 1), 2);
  EXPECT_EQ(ScrollTrack(&bar, Point{60, 8}, 3, 0, 10, 100, nullptr, nullptr, 1), 1);
  EXPECT_EQ(ScrollTrack(&bar, up, 2, 0, 10, 100, nullptr, nullptr, 1), 0);
  // A disabled bar does not track.
  EXPECT_EQ(ScrollTrack(&bar, down, 1, 0, 10, 10, nullptr, nullptr, 1), 0);
}

TEST_F(ScrollDrawTest, BarsDrawnAndSaved) {
  RGBColor custom = 0x3366CC, arrow = 0xFF0000;
  Rect v{4, 4, 116, 20}, h{100, 30, 116, 190}, dis{4, 30, 96, 46}, cust{4, 56, 96, 72};
  ScrollDrawWhole(&v, 20, 10, 100, nullptr, nullptr, 1);
  ScrollDrawWhole(&h, 0, 30, 100, nullptr, nullptr, 0);
  ScrollDrawWhole(&dis, 0, 10, 10, nullptr, nullptr, 1);
  ScrollDrawWhole(&cust, 50, 10, 100, &arrow, &custom, 1);
  Rect pressedBox{20, 90, 36, 106};
  ScrollDrawArrow(&pressedBox, 0x808080, 0xFFFFFF, kBlack, 3, kBlack, 0xC0C0C0);
  std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  // The custom bar's arrow glyph is drawn in the arrow colour.
  Rect f, s, t, th;
  (void)ScrollThumbRects(&cust, 50, 10, 100, &f, &s, &t, &th, 1);
  int32 red = 0;
  for (int32 y = f.top; y < f.bottom; ++y)
    for (int32 x = f.left; x < f.right; ++x) red += px[size_t(y * kW + x)] == arrow;
  EXPECT_GT(red, 2);
  // Redrawing an unchanged state draws nothing.
  IClearImage(off_);
  ScrollDrawBar(&v, 20, 10, 100, 20, 10, 100, nullptr, nullptr, 1);
  std::vector<uInt32> blank = drawtest::ReadPort(kW, kH);
  EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](uInt32 c) { return c == kWhite; }));
}

}  // namespace
