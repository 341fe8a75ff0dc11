// Scroll bars: geometry, the thumb drag through the tracking step, drawing of disabled bars and
// the arrow glyph's colour on a 24-bit offscreen, exact arrow-glyph corners, the incremental
// redraw checked by recording it, and the screenshot of bars in every state.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FONTMGR.h"
#include "drawmgr.h"
#include "menu.h"
#include "panelkit.h"
#include "mgsource/drawtest.h"
#include "resource.h"
#include "scroll.h"
#include "textmgr.h"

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

constexpr int16 kSheetWidth = 200;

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
  static constexpr int16 kW = kSheetWidth, kH = 160;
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

// The glyph's three corners from the formulas (v, h), for boxes whose glyph is drawn.
TEST_F(ScrollDrawTest, ArrowGlyphCornersAreExactPixels) {
  static const struct Case {
    Rect box;
    int32 direction, pressed;
    Point corners[3];
  } kCases[] = {
      // 16 x 16 at (10, 10): s = 4; up: base row 19 from 15 to 21, apex (16, 18).
      {Rect{10, 10, 26, 26}, 2, 0, {{19, 15}, {19, 21}, {16, 18}}},
      // down: d = 1, e = 0: base row cy - 2 = 16, apex cy + 1 = 19.
      {Rect{10, 10, 26, 26}, 3, 0, {{16, 15}, {16, 21}, {19, 18}}},
      // pressed moves every corner one pixel right and down.
      {Rect{10, 10, 26, 26}, 3, 1, {{17, 16}, {17, 22}, {20, 19}}},
      // left and right on 16 x 16 at (40, 10): cy' = 48, cx' = 18.
      {Rect{40, 10, 56, 26}, 0, 0, {{45, 19}, {51, 19}, {48, 16}}},
      {Rect{40, 10, 56, 26}, 1, 0, {{45, 16}, {51, 16}, {48, 19}}},
      // 22 wide, 16 high: s = 4 from the smaller side, centred on the box.
      {Rect{70, 40, 86, 62}, 3, 0, {{76, 48}, {76, 54}, {79, 51}}},
  };
  constexpr RGBColor kArrow = 0x0000C0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(R(c.box) + " direction " + std::to_string(c.direction));
    IClearImage(off_);
    ScrollDrawArrowGlyph(&c.box, c.direction, kArrow, c.pressed);
    std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
    int32 top = kH, left = kW, bottom = -1, right = -1;
    for (int32 y = 0; y < kH; ++y)
      for (int32 x = 0; x < kW; ++x)
        if (px[size_t(y * kW + x)] == kArrow) {
          top = std::min(top, y), left = std::min(left, x), bottom = std::max(bottom, y), right = std::max(right, x);
        } else {
          ASSERT_EQ(px[size_t(y * kW + x)], kWhite) << x << "," << y;
        }
    for (const Point& p : c.corners) EXPECT_EQ(px[size_t(p.v * kW + p.h)], kArrow) << p.h << "," << p.v;
    // Nothing beyond the corners.
    int32 ct = kH, cl = kW, cb = -1, cr = -1;
    for (const Point& p : c.corners)
      ct = std::min<int32>(ct, p.v), cl = std::min<int32>(cl, p.h), cb = std::max<int32>(cb, p.v),
      cr = std::max<int32>(cr, p.h);
    EXPECT_EQ(top, ct);
    EXPECT_EQ(left, cl);
    EXPECT_EQ(bottom, cb);
    EXPECT_EQ(right, cr);
  }
  // Too small a box: nothing.
  IClearImage(off_);
  Rect small{0, 0, 6, 16};
  ScrollDrawArrowGlyph(&small, 3, kArrow, 0);
  std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uInt32 c) { return c == kWhite; }));
}

// The incremental redraw through the picture recorder: nothing for an unchanged state (also
// after normalising: a value past the range, two disabled states), only the track and thumb for
// a moved thumb, the arrow boxes' insides when the bar becomes disabled.
TEST_F(ScrollDrawTest, IncrementalRedrawRecordsOnlyWhatChanged) {
  const Rect bar{0, 0, 116, 16};
  auto record = [&](std::function<void()> draw) { return panelkit::RecordDrawing(window_, Rect{0, 0, kH, kW}, draw); };
  const int32 objects = DHostObjectCount();
  EXPECT_TRUE(record([&] { ScrollDrawBar(&bar, 20, 10, 100, 20, 10, 100, nullptr, nullptr, 1); }).empty());
  EXPECT_TRUE(record([&] { ScrollDrawBar(&bar, 95, 10, 100, 90, 10, 100, nullptr, nullptr, 1); }).empty());
  EXPECT_TRUE(record([&] { ScrollDrawBar(&bar, 0, 10, 5, 3, 20, 20, nullptr, nullptr, 1); }).empty());
  // A moved thumb repaints the track and draws the thumb; no arrow glyph (no polygon).
  std::vector<panelkit::PictCall> moved =
      record([&] { ScrollDrawBar(&bar, 50, 10, 100, 20, 10, 100, nullptr, nullptr, 1); });
  ASSERT_FALSE(moved.empty());
  bool track = false;
  for (const panelkit::PictCall& c : moved) {
    EXPECT_NE(c.name, "DPaintPoly");
    track |= c.name == "DPaintRect";
  }
  EXPECT_TRUE(track);
  // Becoming enabled draws both glyphs; becoming disabled paints, draws no glyph.
  int32 polys = 0;
  for (const panelkit::PictCall& c : record([&] { ScrollDrawBar(&bar, 0, 10, 100, 0, 10, 10, nullptr, nullptr, 1); }))
    polys += c.name == "DPaintPoly";
  EXPECT_EQ(polys, 2);
  for (const panelkit::PictCall& c : record([&] { ScrollDrawBar(&bar, 0, 10, 10, 0, 10, 100, nullptr, nullptr, 1); }))
    EXPECT_NE(c.name, "DPaintPoly");
  EXPECT_EQ(DHostObjectCount(), objects);
}

// The rows (vertical) or columns along the bar's middle whose pixel is none of the colours.
std::pair<int32, int32> SpanNotIn(const std::vector<uInt32>& px, const Rect& track, bool vertical,
                                  std::initializer_list<uInt32> colours) {
  int32 first = -1, last = -1;
  const int32 from = vertical ? track.top : track.left, to = vertical ? track.bottom : track.right;
  for (int32 i = from; i < to; ++i) {
    const int32 x = vertical ? (track.left + track.right) / 2 : i, y = vertical ? i : (track.top + track.bottom) / 2;
    const uInt32 c = px[size_t(y * kSheetWidth + x)];
    if (std::find(colours.begin(), colours.end(), c) != colours.end()) continue;
    if (first < 0) first = i;
    last = i;
  }
  return {first, last + 1};
}

int32 CountIn(const std::vector<uInt32>& px, const Rect& r, uInt32 colour) {
  int32 n = 0;
  for (int32 y = r.top; y < r.bottom; ++y)
    for (int32 x = r.left; x < r.right; ++x) n += px[size_t(y * kSheetWidth + x)] == colour;
  return n;
}

TEST_F(ScrollDrawTest, ScreenshotOfBarsInEveryState) {
  const MSysColors& sys = *MGetSysColors();
  const RGBColor custom = 0x3366CC, arrow = 0xC00000;
  struct Bar {
    Rect r;
    int32 value, page, total;
    bool custom, vertical;
  };
  // clang-format off
  const Bar bars[] = {
      {Rect{4, 4, 116, 20}, 0, 10, 100, false, true},     // standard, thumb at the top
      {Rect{4, 24, 116, 40}, 60, 10, 100, false, true},   // standard, further down
      {Rect{4, 44, 116, 60}, 45, 10, 100, true, true},    // custom colours
      {Rect{4, 64, 116, 80}, 0, 10, 10, false, true},     // disabled
      {Rect{140, 30, 156, 196}, 30, 20, 100, true, false},  // custom, horizontal
  };
  // clang-format on
  for (const Bar& b : bars)
    ScrollDrawWhole(&b.r, b.value, b.page, b.total, b.custom ? &arrow : nullptr, b.custom ? &custom : nullptr,
                    b.vertical ? 1 : 0);
  // A pressed arrow (its edge colours swapped) beside them.
  const Rect pressed{4, 90, 20, 106};
  ScrollDrawArrow(&pressed, sys.buttonShadow, sys.buttonHilite, kBlack, 3, sys.buttonText, sys.buttonFace);
  // An active text with a selection and both bars.
  const uInt8 face[] =
      "\x10"
      "DejaVu Sans Mono";
  FontNumber mono = TNewFont(face, 12, 0, 0);
  Rect frame{30, 90, 130, 170};
  const char kText[] = "scroll bars beside a text that is longer than its frame, with a selection";
  TextRecord text =
      TNew(&frame, 4 | 0x400 | kTModeBars, reinterpret_cast<const uInt8*>(kText), sizeof kText - 1, mono, 0, 0xFFFFFF);
  ASSERT_NE(text, nullptr);
  TActivate(text, 0);
  TSetSelection(text, 7, 20);
  (void)TDraw(text);
  std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  panelkit::OffscreenDIB shot(kW, kH);
  BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("scrollbars"));
  RGBColor light = custom, dark = custom;
  DGet3DColors(custom, &light, &dark);
  for (const Bar& b : bars) {
    SCOPED_TRACE(R(b.r));
    Rect first, second, track, thumb;
    const bool disabled = b.total <= b.page;
    (void)ScrollThumbRects(&b.r, disabled ? 0 : b.value, disabled ? 1 : b.page, disabled ? 2 : b.total, &first, &second,
                           &track, &thumb, b.vertical);
    // Glyphs in the arrow colour: the given one, the button text, the shadow for a disabled bar.
    const uInt32 glyph = b.custom ? arrow : disabled ? sys.buttonShadow : sys.buttonText;
    EXPECT_GT(CountIn(px, first, glyph), 4);
    EXPECT_GT(CountIn(px, second, glyph), 4);
    // Along the middle of the track only the thumb's edges differ from the track's colours.
    const std::pair<int32, int32> thumbSpan{int32(b.vertical ? thumb.top : thumb.left),
                                            int32(b.vertical ? thumb.bottom : thumb.right)};
    if (b.custom) {
      EXPECT_EQ(SpanNotIn(px, track, b.vertical, {custom}), thumbSpan);
    } else if (disabled) {
      EXPECT_EQ(SpanNotIn(px, track, b.vertical, {sys.scrollThumb, sys.scrollTrack}).first, -1);
    } else {
      // The raised box ends in the window-frame colour; its top edges may share the track's
      // colours (the highlight can be the track colour), so only the end is fixed.
      const std::pair<int32, int32> span = SpanNotIn(px, track, b.vertical, {sys.scrollThumb, sys.scrollTrack});
      EXPECT_EQ(span.second, thumbSpan.second);
      EXPECT_GE(span.first, thumbSpan.first);
    }
  }
  // The pressed arrow: framed in the shadow colour, the glyph one pixel further right and down.
  EXPECT_EQ(px[size_t(pressed.top * kW + pressed.left)], sys.buttonShadow);
  EXPECT_GT(CountIn(px, pressed, sys.buttonText), 4);
  // The text's bars sit right of and below its frame.
  const Rect inner = reinterpret_cast<TextRecordData*>(*text)->frame;  // the frame without the bars
  Rect vbar{inner.top, inner.right, inner.bottom, int16(inner.right + sys.vScrollWidth)};
  EXPECT_GT(CountIn(px, vbar, sys.buttonText), 4);
  TDispose(text);
  TDisposeFont(mono);
}

}  // namespace
