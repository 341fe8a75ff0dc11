// Charts of charts.json in their window: the appender of the display method (each layout's ring
// rules), the history checks before each append, the chart draw by update mode (which points are
// mapped, pending, the strip offset, the X range, the point cache, the flags), the page turn and
// the scroll-bar press, incremental drawing against a full redraw pixel for pixel, and what a
// person sees of 300 points in each mode.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphvi.h"
#include "blink.h"
#include "image.h"
#include "linmap.h"
#include "mgsource/drawtest.h"
#include "objmsg.h"
#include "panldraw.h"
#include "plotsup2.h"
#include "plotsup3.h"
#include "qxinit.h"
#include "scalesup.h"
#include "window.h"

namespace {

// The controls of charts.json in their order.
enum Chart {
  kStrip,
  kTwin,
  kPage,
  kWrap,
  kPair,
  kBurst,
  kPairs,
  kRows,
  kStripShot,
  kPageShot,
  kWrapShot,
  kLines,
  kSquares,
  kCharts
};

class ChartTest : public GraphVITest {
 protected:
  ChartTest() : GraphVITest(kLoadVI_charts, sizeof kLoadVI_charts, "qxcharts", kCharts) {}
  void SetUp() override {
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    objects_ = DHostObjectCount();
    scrolling_ = gQXPrefs[kPrefScrollingStripCharts];
    gQXPrefs[kPrefScrollingStripCharts] = 0;
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    ObjHeapHdr(heap_)->flags &= ~0x40000000u;
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
    WUpdate(window_);
    ValidateRect(vi_.host(), nullptr);
  }
  void TearDown() override {
    WSelectPort(nullptr);
    gMouseTransaction = {nullptr, 0, nullptr};
    gQXPrefs[kPrefScrollingStripCharts] = scrolling_;
    for (int32 c = 0; c < kCharts; ++c) {
      if (Obj(c).image != 0) { EXPECT_EQ(IDispose(ImageNumber(Obj(c).image)), kNoErr); }
      Obj(c).image = 0;
    }
    GraphVITest::TearDown();
    EXPECT_EQ(DHostObjectCount(), objects_);
  }
  ChartHistory& Hist(int32 c) const { return *At<ChartHistory>(Obj(c).historyOffset); }
  ChartRing Ring(int32 c) const {
    ChartRing r;
    EXPECT_EQ(GetChartRing(heap_, G(c), &r), kNoErr);
    return r;
  }
  // Value k of slot i of the ring.
  template <typename T> T Slot(int32 c, int32 i, int32 k = 0) const {
    const ChartRing r = Ring(c);
    T v;
    std::memcpy(&v, *Hist(c).buffer + r.first + r.esize * r.row * i + int32(sizeof(T)) * k, sizeof v);
    return v;
  }
  int32 Display(int32 c) {
    WSelectPort(window_);
    const int32 got = ODisplayVal(heap_, G(c), nullptr, Value(c));
    GdiFlush();
    WSelectPort(nullptr);
    return got;
  }
  // The scalar chart c shows v.
  int32 Show(int32 c, double v) {
    std::memcpy(Value(c), &v, sizeof v);
    return Display(c);
  }
  // The scalar chart c shows f(i) for i in from .. to - 1, one display each.
  void ShowRun(int32 c, int32 from, int32 to, double (*f)(int32)) {
    for (int32 i = from; i < to; ++i) (void)Show(c, f(i));
  }
  uInt32 Redraw(int32 c) {
    WSelectPort(window_);
    const uInt32 got = DrawPlots(heap_, G(c), Value(c), 1, 0, 4);
    GdiFlush();
    WSelectPort(nullptr);
    return got;
  }
  // A cleared history, the X range 0 .. its span, the image dropped and the flags of a fresh draw.
  void Restart(int32 c, int16 kind = 0) {
    if (kind != 0) Obj(c).kind = kind;
    ClearChartHistory(heap_, G(c));
    Obj(c).ddo.hdr.flags &= ~(kGraphChartFollowsEnd | kGraphRedrawPending | kGraphTracking);
    WUpdate(window_);
    ValidateRect(vi_.host(), nullptr);
  }
  Rect Interior(int32 c) const {
    Rect r = GetPlotPartsBounds(heap_, G(c), nullptr);
    RectInset(&r, 1, 1);
    return r;
  }
  int16 XPixel(int32 c, double v) {
    int16 p = 0;
    MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, Scale(c, kPartXScale))->mapOffset, 10, &v, 8, 1, &p, 2);
    return p;
  }
  int16 YPixel(int32 c, double v) {
    int16 p = 0;
    MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, Scale(c, kPartYScale))->mapOffset, 10, &v, 8, 1, &p, 2);
    return p;
  }

  // The shot's pixel at panel point (h, v).
  COLORREF ShotAt(const panelkit::OffscreenDIB& shot, int32 h, int32 v) const {
    const Rect port = (*window_)->portRect;
    return shot.Pixel(h - port.left, v - port.top);
  }
  static RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }
  static RGBColor OnScreen(RGBColor c) { return DIndexToColor(DColorToIndex(c, 24, nullptr), 24); }

  // The window's client pixels, saved as build/screenshots/NAME.bmp.
  std::unique_ptr<panelkit::OffscreenDIB> Shoot(const char* name) const {
    RECT client{};
    GetClientRect(vi_.host(), &client);
    auto shot = std::make_unique<panelkit::OffscreenDIB>(client.right, client.bottom);
    panelkit::CopyWindowPixels(vi_.host(), *shot);
    EXPECT_TRUE(shot->Save(name));
    return shot;
  }

  WindowRec** window_ = nullptr;
  int32 objects_ = 0;
  uInt32 scrolling_ = 0;
};

double Index(int32 i) { return i; }
double Wave(int32 i) { return 50 + 40 * std::sin(i / 10.0); }

// ---- The appender ----

TEST_F(ChartTest, EachLayoutAppendsByTheRingRules) {
  // Layout 1: one point a display; the slots hold the values in order.
  Restart(kStrip);
  ShowRun(kStrip, 0, 5, Index);
  EXPECT_EQ(Hist(kStrip).total, 5);
  EXPECT_EQ(Hist(kStrip).next, 5);
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(Slot<double>(kStrip, i), i);

  // Layout 2: one point of two members.
  Restart(kPair);
  reinterpret_cast<double*>(Value(kPair))[0] = 3, reinterpret_cast<double*>(Value(kPair))[1] = 7;
  (void)Display(kPair);
  EXPECT_EQ(Hist(kPair).total, 1);
  EXPECT_EQ(Slot<double>(kPair, 0, 0), 3);
  EXPECT_EQ(Slot<double>(kPair, 0, 1), 7);

  // Layout 15: a point per element; 20 into a ring of 16 keep the last 16, g in slot g mod 16,
  // then 3 more wrap on.
  Restart(kBurst);
  const auto burst = [&](int32 from, int32 n) {
    ASSERT_NO_FATAL_FAILURE(Fill(Value(kBurst), {n}, 2));
    Handle h;
    std::memcpy(&h, Value(kBurst), 4);
    for (int32 i = 0; i < n; ++i) reinterpret_cast<int16*>(*h + 4)[i] = int16(from + i);
    (void)Display(kBurst);
  };
  ASSERT_NO_FATAL_FAILURE(burst(0, 20));
  EXPECT_EQ(Hist(kBurst).total, 20);
  EXPECT_EQ(Hist(kBurst).next, 4);
  for (int32 g = 4; g < 20; ++g) EXPECT_EQ(Slot<int16>(kBurst, g % 16), g) << g;
  ASSERT_NO_FATAL_FAILURE(burst(20, 3));
  EXPECT_EQ(Hist(kBurst).total, 23);
  EXPECT_EQ(Hist(kBurst).next, 7);
  for (int32 g = 7; g < 23; ++g) EXPECT_EQ(Slot<int16>(kBurst, g % 16), g) << g;

  // Layout 16: clusters of {sgl, dbl}, member by member (the double last in the cluster).
  Restart(kPairs);
  const ChartRing pairs = Ring(kPairs);
  ASSERT_NO_FATAL_FAILURE(Fill(Value(kPairs), {2}, pairs.esize));
  Handle h;
  std::memcpy(&h, Value(kPairs), 4);
  for (int32 i = 0; i < 2; ++i) {
    const float f = float(i + 1);
    const double d = 10.0 * (i + 1);
    std::memcpy(*h + pairs.first + pairs.esize * i, &f, 4);
    std::memcpy(*h + pairs.first + pairs.esize * (i + 1) - 8, &d, 8);
  }
  (void)Display(kPairs);
  EXPECT_EQ(Hist(kPairs).total, 2);
  for (int32 i = 0; i < 2; ++i) {
    float f;
    double d;
    std::memcpy(&f, *Hist(kPairs).buffer + pairs.first + pairs.esize * i, 4);
    std::memcpy(&d, *Hist(kPairs).buffer + pairs.first + pairs.esize * (i + 1) - 8, 8);
    EXPECT_EQ(f, i + 1);
    EXPECT_EQ(d, 10 * (i + 1));
  }

  // Layout 18: a point per row of two columns.
  Restart(kRows);
  ASSERT_NO_FATAL_FAILURE(Fill(Value(kRows), {3, 2}, 1));
  std::memcpy(&h, Value(kRows), 4);
  for (int32 i = 0; i < 6; ++i) reinterpret_cast<uInt8*>(*h + 8)[i] = uInt8(i + 1);
  (void)Display(kRows);
  EXPECT_EQ(Hist(kRows).total, 3);
  for (int32 i = 0; i < 6; ++i) EXPECT_EQ(Slot<uInt8>(kRows, i / 2, i % 2), i + 1);
}

TEST_F(ChartTest, OnlyTheDisplayOfAValueAppends) {
  Restart(kStrip);
  ShowRun(kStrip, 0, 3, Index);
  EXPECT_EQ(Hist(kStrip).total, 3);
  (void)Redraw(kStrip);
  WInvalRect(window_, nullptr);
  WUpdate(window_);
  EXPECT_EQ(Hist(kStrip).total, 3);
  EXPECT_EQ(Hist(kStrip).pending, 0);
  // A hidden chart keeps what it is given, and shows nothing of it.
  Obj(kStrip).ddo.hdr.flags |= kObjHidden;
  EXPECT_EQ(Show(kStrip, 9), 0);
  Obj(kStrip).ddo.hdr.flags &= ~uInt32(kObjHidden);
  EXPECT_EQ(Hist(kStrip).total, 4);
  EXPECT_EQ(Hist(kStrip).pending, 1);
}

// A history the chart cannot hold is refused before each append: nothing appended, an empty
// plot area drawn, no failure.
TEST_F(ChartTest, AHistoryItCannotHoldTakesNothing) {
  struct Case {
    const char* what;
    void (*spoil)(ChartHistory& h, GraphObject& g);
  } const kCases[] = {
      {"total negative", [](ChartHistory& h, GraphObject&) { h.total = -1; }},
      {"pending negative", [](ChartHistory& h, GraphObject&) { h.pending = -5; }},
      {"pending above the capacity", [](ChartHistory& h, GraphObject&) { h.total = 5000, h.pending = 1025; }},
      {"pending above the total", [](ChartHistory& h, GraphObject&) { h.total = 2, h.pending = 3; }},
      {"next outside the ring", [](ChartHistory& h, GraphObject&) { h.next = 1024; }},
      {"next negative", [](ChartHistory& h, GraphObject&) { h.next = -1; }},
      {"strip offset past the image", [](ChartHistory&, GraphObject& g) { g.stripOffset = 99; }},
      {"strip offset negative", [](ChartHistory&, GraphObject& g) { g.stripOffset = -1; }},
      {"capacity 0", [](ChartHistory& h, GraphObject&) { std::memset(*h.buffer, 0, 4); }},
      {"buffer shorter than its capacity",
       [](ChartHistory& h, GraphObject&) { ASSERT_EQ(DZSetHandleSize(h.buffer, 8 + 8 * 1000), kNoErr); }},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    Restart(kStrip);
    ShowRun(kStrip, 0, 2, Index);
    const Handle buffer = Hist(kStrip).buffer;
    const int32 size = DZGetHandleSize(buffer);
    std::vector<char> saved(*buffer, *buffer + size);
    const ChartHistory before = Hist(kStrip);
    k.spoil(Hist(kStrip), Obj(kStrip));
    const ChartHistory spoilt = Hist(kStrip);
    ChartRing ring;
    {
      testkit::DebugCapture debug;
      EXPECT_EQ(GetChartRing(heap_, G(kStrip), &ring), kErrBadArg);
      (void)Show(kStrip, 7);
      EXPECT_FALSE(debug.Lines().empty());
    }
    EXPECT_EQ(Hist(kStrip).total, spoilt.total);
    EXPECT_EQ(Hist(kStrip).pending, spoilt.pending);
    EXPECT_EQ(Hist(kStrip).next, spoilt.next);
    // Its plot area shows nothing: the background all over.
    (void)Redraw(kStrip);
    const auto shot = Shoot("chart-refused");
    const Rect in = Interior(kStrip);
    const RGBColor back = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kStrip), kContentRectID, 0))->background;
    int32 ink = 0;
    for (int32 v = in.top; v < in.bottom; ++v)
      for (int32 x = in.left; x < in.right; ++x) ink += Rgb(ShotAt(*shot, x, v)) != OnScreen(back);
    EXPECT_EQ(ink, 0);
    // Mended for the next case.
    ASSERT_EQ(DZSetHandleSize(buffer, size), kNoErr);
    std::memcpy(*buffer, saved.data(), saved.size());
    Hist(kStrip) = before;
    Obj(kStrip).stripOffset = 0;
  }
}

// ---- Update scripts ----

// One step of a chart's script: what is done, then what the chart holds.
struct Step {
  const char* what;
  int32 add;     // points appended by as many displays (0 with redraw: a redraw pass)
  int32 redraw;  // 1: a redraw pass after the displays
  uInt32 flags;  // object flags set before the step
  // After it:
  int32 pending, offset;
  double lo, hi;  // the X range
  int32 cached;   // record 0's points
};

class ChartScriptTest : public ChartTest {
 protected:
  void Play(int32 c, const std::vector<Step>& steps) {
    int32 total = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      Obj(c).ddo.hdr.flags |= s.flags;
      for (int32 i = 0; i < s.add; ++i) {
        const double v = Wave(total++);
        ASSERT_EQ(AppendChartValue(heap_, G(c), &v), kNoErr);
      }
      WSelectPort(window_);
      result_ = DrawPlots(heap_, G(c), Value(c), s.redraw, 0, 4);
      WSelectPort(nullptr);
      EXPECT_EQ(Hist(c).pending, s.pending);
      if (s.offset >= 0) { EXPECT_EQ(Obj(c).stripOffset, s.offset); }
      EXPECT_EQ(Map(c, kPartXScale).firstValue, s.lo);
      EXPECT_EQ(Map(c, kPartXScale).lastValue, s.hi);
      if (s.cached >= 0) { EXPECT_EQ(Record(c, 0).count, s.cached); }
    }
  }
  uInt32 result_ = 0;
};

TEST_F(ChartScriptTest, AStripChartDrawsItsNewPointsIntoItsImage) {
  Restart(kStrip);
  Play(kStrip, {
                   {"the first point", 1, 0, 0, 0, 0, 0, 101, 1},
                   {"the window fills", 100, 0, 0, 0, 0, 0, 101, -1},
                   {"10 more: shifted by 9, the image's offset with it", 10, 0, 0, 0, 9, 9, 110, -1},
                   {"a redraw pass maps nothing", 0, 1, 0, 0, 9, 9, 110, -1},
               });
  // The 10 points were mapped after the two kept (the last inside the plot area, whose line runs
  // into the new columns, and the one past its edge), nothing else.
  EXPECT_EQ(Record(kStrip, 0).count, 12);
}

TEST_F(ChartScriptTest, APageChartAdvancesByWholePagesAndARedrawReportsNoRangeChange) {
  Restart(kPage);
  Play(kPage, {
                  {"the page fills", 101, 0, 0, 0, -1, 0, 101, -1},
                  {"10 past its end: one page on", 10, 0, 0, 0, -1, 101, 202, -1},
                  {"250 more at once: whole pages on", 250, 0, 0, 0, -1, 303, 404, -1},
              });
  // A redraw pass with the range moved by a forced full draw reports no range change.
  Obj(kPage).ddo.hdr.flags |= kGraphFullChartDraw;
  WSelectPort(window_);
  EXPECT_EQ(DrawPlots(heap_, G(kPage), Value(kPage), 1, 0, 4) & kPlotDrawInvalidated, 0u);
  WSelectPort(nullptr);
  EXPECT_EQ(Obj(kPage).ddo.hdr.flags & kGraphFullChartDraw, 0u);
}

TEST_F(ChartScriptTest, AWrapChartTurnsOnByWholePagesAndARedrawKeepsTheNewPage) {
  Restart(kWrap);
  Play(kWrap, {
                  {"the page fills", 101, 0, 0, 0, -1, 0, 101, -1},
                  // The point before the edge is drawn on the old page; the 10 after it lead the
                  // new one.
                  {"10 past its end: one page on", 10, 0, 0, 0, -1, 101, 202, 10},
                  // The redraw maps the page before too (the old points right of the line), then
                  // turns back to the new page.
                  {"a redraw pass", 0, 1, 0, 0, -1, 101, 202, 10},
                  // 250 at once: one page of them (the older ones are never drawn), two pages on.
                  {"250 more at once", 250, 0, 0, 0, -1, 303, 404, 102},
              });
  EXPECT_EQ(result_ & kPlotDrawInvalidated, 0u);
}

// A chart whose X range is wider than its history shows at most the history: a full draw cuts
// the range to lo .. lo + L - 1; a window that does not follow (the scroll bar held) moves right
// to the points the history still holds.
TEST_F(ChartTest, ARangeWiderThanTheHistoryIsCutToIt) {
  const ObjID bar = OFindPart(heap_, G(kBurst), kPartChartScrollBar, 0);
  ASSERT_NE(bar, 0);
  struct Case {
    const char* what;
    int32 points;
    bool tracking;
    double lo, hi;
  } const kCases[] = {
      {"following", 5, false, 0, 15},
      {"held: 40 points, of which the history keeps 16", 40, true, 23, 38},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    Restart(kBurst);
    (void)SetScaleRange(heap_, Scale(kBurst, kPartXScale), 0, 101, 1, 0);
    ASSERT_NO_FATAL_FAILURE(Fill(Value(kBurst), {k.points}, 2));
    Handle h;
    std::memcpy(&h, Value(kBurst), 4);
    for (int32 i = 0; i < k.points; ++i) reinterpret_cast<int16*>(*h + 4)[i] = int16(i);
    ASSERT_EQ(AppendChartValue(heap_, G(kBurst), Value(kBurst)), kNoErr);
    if (k.tracking) {
      gMouseTransaction = {heap_, bar, nullptr};
      Obj(kBurst).ddo.hdr.flags |= kGraphTracking;
    }
    Obj(kBurst).ddo.hdr.flags |= kGraphFullChartDraw;
    (void)Redraw(kBurst);
    Obj(kBurst).ddo.hdr.flags &= ~kGraphTracking;
    gMouseTransaction = {nullptr, 0, nullptr};
    EXPECT_EQ(Map(kBurst, kPartXScale).firstValue, k.lo);
    EXPECT_EQ(Map(kBurst, kPartXScale).lastValue, k.hi);
  }
}

// While the scroll bar is dragged every draw is a full one that does not follow: the window
// stays and the points past it wait; released, the chart follows them.
TEST_F(ChartScriptTest, WhileTheScrollBarIsHeldTheWindowStays) {
  const ObjID bar = OFindPart(heap_, G(kStrip), kPartChartScrollBar, 0);
  ASSERT_NE(bar, 0);
  Restart(kStrip);
  Play(kStrip, {{"the window fills", 101, 0, 0, 0, 0, 0, 101, -1}});
  gMouseTransaction = {heap_, bar, nullptr};
  // Only point 101 still fits the window; 19 wait.
  Play(kStrip, {{"20 while held", 20, 0, kGraphTracking, 19, 0, 0, 101, -1}});
  Obj(kStrip).ddo.hdr.flags &= ~kGraphTracking;
  gMouseTransaction = {nullptr, 0, nullptr};
  Play(kStrip, {{"released: the 19 drawn, the window on", 0, 0, 0, 0, 19, 19, 120, -1}});
}

// A wrap chart's redraw while its scroll bar is held stays on its page: the old page's points
// right of the newest one are not drawn again (the area there is erased).
TEST_F(ChartTest, AHeldWrapChartIsNotMovedBackAPage) {
  const ObjID bar = OFindPart(heap_, G(kWrap), kPartChartScrollBar, 0);
  ASSERT_NE(bar, 0);
  const RGBColor back = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kWrap), kContentRectID, 0))->background;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    Restart(kWrap);
    ShowRun(kWrap, 0, 150, Wave);
    ASSERT_EQ(Map(kWrap, kPartXScale).firstValue, 101);
    if (held) {
      gMouseTransaction = {heap_, bar, nullptr};
      Obj(kWrap).ddo.hdr.flags |= kGraphTracking;
    }
    WInvalRect(window_, &Obj(kWrap).ddo.hdr.bounds);
    WUpdate(window_);
    Obj(kWrap).ddo.hdr.flags &= ~kGraphTracking;
    gMouseTransaction = {nullptr, 0, nullptr};
    const auto shot = Shoot("wrap-chart-held");
    EXPECT_EQ(Map(kWrap, kPartXScale).firstValue, 101);
    // The new page's points show either way; the old page's (60 .. 99, a page to the right) only
    // when not held.
    for (int32 i = 103; i < 148; ++i)
      EXPECT_EQ(Rgb(ShotAt(*shot, XPixel(kWrap, i), YPixel(kWrap, Wave(i)))), OnScreen(0x0000FF)) << i;
    int32 old = 0;
    for (int32 i = 60; i < 100; ++i)
      old += Rgb(ShotAt(*shot, XPixel(kWrap, i + 101), YPixel(kWrap, Wave(i)))) == OnScreen(0x0000FF);
    if (held) {
      EXPECT_EQ(old, 0);
      EXPECT_EQ(Rgb(ShotAt(*shot, XPixel(kWrap, 180), YPixel(kWrap, 50))), OnScreen(back));
    } else {
      EXPECT_EQ(old, 40);
    }
  }
}

// With "scrollingStripCharts" the window itself scrolls by the shift: what was on the screen
// moves left (a mark made there moves with it) and only the exposed columns are drawn.
TEST_F(ChartTest, AScrollingStripChartScrollsTheWindow) {
  gQXPrefs[kPrefScrollingStripCharts] = 1;
  Restart(kStrip);
  ShowRun(kStrip, 0, 101, Wave);
  EXPECT_EQ(Obj(kStrip).image, 0u);
  const Rect in = Interior(kStrip);
  const RGBColor back = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kStrip), kContentRectID, 0))->background;
  // A mark in the plot area, in no column the chart draws into again.
  const int32 markH = in.left + 30, markV = in.bottom - 3;
  const Rect port = (*window_)->portRect;
  HDC dc = GetDC(vi_.host());
  SetPixel(dc, markH - port.left, markV - port.top, RGB(0, 0xFF, 0));
  ReleaseDC(vi_.host(), dc);
  ShowRun(kStrip, 101, 111, Wave);
  EXPECT_EQ(Map(kStrip, kPartXScale).firstValue, 9);
  const auto shot = Shoot("strip-chart-scrolling");
  EXPECT_EQ(Rgb(ShotAt(*shot, markH - 9, markV)), OnScreen(0x00FF00));
  EXPECT_EQ(Rgb(ShotAt(*shot, markH, markV)), OnScreen(back));
  // Points 10 .. 108 lie inside the plot area (109 and 110 on and past its edge).
  for (int32 i = 10; i < 109; ++i)
    EXPECT_EQ(Rgb(ShotAt(*shot, XPixel(kStrip, i), YPixel(kStrip, Wave(i)))), OnScreen(0x0000FF)) << i;
  // The window's update draws the chart again whole: there is no image to copy.
  const Rect whole = Obj(kStrip).ddo.hdr.bounds;
  WInvalRect(window_, &whole);
  WUpdate(window_);
  const auto again = Shoot("strip-chart-scrolling-update");
  for (int32 i = 10; i < 109; ++i)
    EXPECT_EQ(Rgb(ShotAt(*again, XPixel(kStrip, i), YPixel(kStrip, Wave(i)))), OnScreen(0x0000FF)) << i;
}

// Before its window fills (no shift), a strip chart's points go into its image at the offset
// and show on its plot area's background, also after the window's update.
TEST_F(ChartTest, AStripChartShowsItsFirstPointsBeforeItShifts) {
  Restart(kStrip);
  ShowRun(kStrip, 0, 50, Wave);
  EXPECT_EQ(Obj(kStrip).stripOffset, 0);
  const auto shot = Shoot("strip-chart-first-points");
  const RGBColor back = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kStrip), kContentRectID, 0))->background;
  for (int32 i = 2; i < 49; ++i)
    EXPECT_EQ(Rgb(ShotAt(*shot, XPixel(kStrip, i), YPixel(kStrip, Wave(i)))), OnScreen(0x0000FF)) << i;
  EXPECT_EQ(Rgb(ShotAt(*shot, XPixel(kStrip, 70), YPixel(kStrip, 50))), OnScreen(back));
  // The window's update copies the image again: the same points.
  const Rect whole = Obj(kStrip).ddo.hdr.bounds;
  WInvalRect(window_, &whole);
  WUpdate(window_);
  const auto again = Shoot("strip-chart-first-points-update");
  for (int32 i = 2; i < 49; ++i)
    EXPECT_EQ(Rgb(ShotAt(*again, XPixel(kStrip, i), YPixel(kStrip, Wave(i)))), OnScreen(0x0000FF)) << i;
}

// ---- Turning a page, the scroll-bar press ----

class TurnPageTest : public ChartTest {
 protected:
  // Record p of chart c holds the points (x[i], 50 + i).
  void Points(int32 c, int32 p, const std::vector<int16>& x) {
    PlotInfo* info = Info(c);
    ASSERT_EQ(EnsurePlotRecords(info, p + 1, 0), kNoErr);
    PlotRecord& r = Record(c, p);
    const int32 n = int32(x.size());
    const auto sized = [&](Handle h) {
      if (h == nullptr) h = DZNewHandle(4 + 2 * n);
      if (h != nullptr && DZSetHandleSize(h, 4 + 2 * n) == kNoErr) std::memcpy(*h, &n, 4);
      return h;
    };
    r.x = sized(r.x);
    r.y = sized(r.y);
    ASSERT_TRUE(r.x != nullptr && r.y != nullptr);
    for (int32 i = 0; i < n; ++i) {
      reinterpret_cast<int16*>(*r.x + 4)[i] = x[size_t(i)];
      reinterpret_cast<int16*>(*r.y + 4)[i] = int16(50 + i);
    }
    r.count = n;
  }
  std::vector<int16> Xs(int32 c, int32 p) {
    PlotRecord& r = Record(c, p);
    return {reinterpret_cast<int16*>(*r.x + 4), reinterpret_cast<int16*>(*r.x + 4) + r.count};
  }
  uInt32 Turn(int32 c, Rect* r, int32 shift, int32 plots, uInt32 flags, std::vector<panelkit::PictCall>* calls) {
    uInt32 got = 0;
    *calls = panelkit::RecordDrawing(window_, Rect{0, 0, 820, 720},
                                     [&] { got = TurnChartPage(heap_, G(c), r, shift, plots, 1, flags); });
    return got;
  }
};

TEST_F(TurnPageTest, PointsBeforeTheNewPageEdgeStayAndMoveByTheShift) {
  // The interior of page is 211 + 40 + 1 ..
  Rect r = Interior(kPage);
  std::vector<panelkit::PictCall> calls;
  const int16 L = r.left, R = r.right;
  // k = 0 (no point left on the page): every point moves a page and is drawn; the records keep
  // them, moved by the shift in all.
  ASSERT_NO_FATAL_FAILURE(Points(kPage, 0, {int16(R + 5), int16(R + 6), int16(R + 8)}));
  (void)Turn(kPage, &r, 20, 1, kPlotDrawPlots, &calls);
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(Xs(kPage, 0), (std::vector<int16>{int16(R - 15), int16(R - 14), int16(R - 12)}));
  // 1 <= k <= 3 outside wrap mode: nothing drawn; the point before the new edge (R - 20) and
  // those after it are kept, moved left by 20.
  ASSERT_NO_FATAL_FAILURE(Points(kPage, 0, {int16(R - 30), int16(R - 10), int16(R), int16(R + 4), int16(R + 9)}));
  ASSERT_NO_FATAL_FAILURE(Points(kPage, 1, {int16(R - 30), int16(R - 10), int16(R), int16(R + 4), int16(R + 9)}));
  EXPECT_EQ(Turn(kPage, &r, 20, 2, kPlotDrawPlots, &calls), 0u);
  EXPECT_TRUE(calls.empty());
  for (int32 p = 0; p < 2; ++p)
    EXPECT_EQ(Xs(kPage, p),
              (std::vector<int16>{int16(R - 50), int16(R - 30), int16(R - 20), int16(R - 16), int16(R - 11)}));
  // Four points on the page: drawn with the count held to them, then restored and trimmed.
  ASSERT_NO_FATAL_FAILURE(Points(kPage, 0, {int16(L + 1), int16(L + 2), int16(R - 30), int16(R - 1), int16(R + 10)}));
  // A record of another count does not turn.
  ASSERT_NO_FATAL_FAILURE(Points(kPage, 1, {int16(L + 1)}));
  (void)Turn(kPage, &r, 20, 2, kPlotDrawPlots, &calls);
  EXPECT_FALSE(calls.empty());
  // The point before the new page's edge (L + 20) is L + 2: it and those after it stay.
  EXPECT_EQ(Xs(kPage, 0), (std::vector<int16>{int16(L - 18), int16(R - 50), int16(R - 21), int16(R - 10)}));
  EXPECT_EQ(Xs(kPage, 1), (std::vector<int16>{int16(L + 1)}));
}

TEST_F(TurnPageTest, AWrapPageErasesUpToItsFirstPointOrLeavesTheUpdateItsRectangle) {
  Rect r = Interior(kWrap);
  std::vector<panelkit::PictCall> calls;
  const int16 R = r.right;
  ASSERT_NO_FATAL_FAILURE(Points(kWrap, 0, {int16(R - 10), int16(R + 3)}));
  (void)Turn(kWrap, &r, 20, 1, kPlotDrawPlots, &calls);
  // Wrap mode draws with one point on the page; the erase starts right of the first point.
  const auto erased =
      std::find_if(calls.begin(), calls.end(), [](const panelkit::PictCall& k) { return k.name == "DPaintRect"; });
  ASSERT_NE(erased, calls.end());
  EXPECT_EQ(erased->I16(2), R - 9);
  EXPECT_EQ(Xs(kWrap, 0), (std::vector<int16>{int16(R - 30), int16(R - 17)}));
  // A transparent plot area is invalidated, not drawn: the records stay, the rectangle is the
  // update's (the kept points' columns on the new page).
  CosmeticObject* area = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kWrap), kContentRectID, 0));
  const RGBColor back = area->background;
  area->background = kTransparent;
  ASSERT_NO_FATAL_FAILURE(Points(kWrap, 0, {int16(R - 10), int16(R + 3)}));
  const uInt32 got = Turn(kWrap, &r, 20, 1, kPlotDrawTransparent | kPlotDrawPlots, &calls);
  area->background = back;
  EXPECT_EQ(got & kPlotDrawInvalidated, kPlotDrawInvalidated);
  EXPECT_EQ(r.left, R - 30);
  EXPECT_EQ(r.right, R - 17);
  EXPECT_EQ(Xs(kWrap, 0), (std::vector<int16>{int16(R - 10), int16(R + 3)}));
}

TEST_F(ChartTest, ThePressIsTheScrollBarsWhileTracking) {
  const ObjID bar = OFindPart(heap_, G(kStrip), kPartChartScrollBar, 0);
  ASSERT_NE(bar, 0);
  struct Case {
    ObjID tracked;
    bool flag;
    int32 pressed;
    bool logged;
  } const kCases[] = {{bar, true, 1, false}, {bar, false, 0, true}, {G(kStrip), true, 0, false}, {0, true, 0, false}};
  for (const Case& k : kCases) {
    gMouseTransaction = {k.tracked != 0 ? heap_ : nullptr, k.tracked, nullptr};
    if (k.flag) Obj(kStrip).ddo.hdr.flags |= kGraphTracking;
    else Obj(kStrip).ddo.hdr.flags &= ~kGraphTracking;
    testkit::DebugCapture debug;
    EXPECT_EQ(IsPressedPart(heap_, G(kStrip)), k.pressed);
    bool said = false;
    for (const std::string& l : debug.Lines()) said |= l.find("stop the press") != std::string::npos;
    EXPECT_EQ(said, k.logged);
  }
  Obj(kStrip).ddo.hdr.flags &= ~kGraphTracking;
  gMouseTransaction = {nullptr, 0, nullptr};
}

// ---- Incremental drawing against a full redraw ----

// The twin has the strip chart's geometry: given the same history and X range and drawn whole by
// the window's update, its plot area shows what the strip chart drew step by step.
TEST_F(ChartTest, EveryStepDrawsWhatAFullRedrawOfItsHistoryDraws) {
  const Rect a = Interior(kStrip), b = Interior(kTwin);
  ASSERT_EQ(a.right - a.left, b.right - b.left);
  ASSERT_EQ(a.bottom - a.top, b.bottom - b.top);
  const struct {
    int16 kind;
    uInt32 scrolling;  // "scrollingStripCharts"
  } kModes[] = {
      {kGraphKindChartStrip, 0}, {kGraphKindChartStrip, 1}, {kGraphKindChartPage, 0}, {kGraphKindChartWrap, 0}};
  for (const auto& [kind, scrolling] : kModes) {
    SCOPED_TRACE("kind " + std::to_string(kind) + (scrolling ? ", scrolling" : ""));
    gQXPrefs[kPrefScrollingStripCharts] = scrolling;
    Restart(kStrip, kind);
    Restart(kTwin, kind);
    int32 total = 0;
    // n points, one display each or (at once) all appended before the last one's display.
    const struct {
      int32 n;
      bool atOnce;
    } kSteps[] = {{1, false}, {1, false},   {3, false}, {40, true},   {57, false}, {2, false},
                  {9, true},  {101, false}, {30, true}, {150, false}, {120, true}, {5, true}};
    for (const auto& [n, atOnce] : kSteps) {
      SCOPED_TRACE("after " + std::to_string(total + n));
      for (int32 i = 0; i < n; ++i) {
        const double v = Wave(total++);
        if (atOnce && i < n - 1) ASSERT_EQ(AppendChartValue(heap_, G(kStrip), &v), kNoErr);
        else (void)Show(kStrip, v);
      }
      const ChartHistory& from = Hist(kStrip);
      ChartHistory& to = Hist(kTwin);
      std::memcpy(*to.buffer, *from.buffer, size_t(DZGetHandleSize(from.buffer)));
      to.total = from.total, to.next = from.next, to.pending = std::min(from.total, 1024);
      ScaleMap& x = Map(kTwin, kPartXScale);
      x.firstValue = Map(kStrip, kPartXScale).firstValue, x.lastValue = Map(kStrip, kPartXScale).lastValue;
      x.start = Map(kStrip, kPartXScale).start;
      for (int32 p = 0; p < *reinterpret_cast<int32*>(*Info(kTwin)->plots); ++p) Record(kTwin, p).count = 0;
      Obj(kTwin).ddo.hdr.flags |= kGraphFullChartDraw;
      const Rect whole = Obj(kTwin).ddo.hdr.bounds;
      WInvalRect(window_, &whole);
      WUpdate(window_);
      const auto shot = Shoot("chart-steps");
      int32 differ = 0;
      for (int32 v = 0; v < a.bottom - a.top; ++v)
        for (int32 h = 0; h < a.right - a.left; ++h)
          if (ShotAt(*shot, a.left + h, a.top + v) != ShotAt(*shot, b.left + h, b.top + v) && differ++ < 3)
            ADD_FAILURE() << "pixel (" << h << ", " << v << ") of the plot area: " << std::hex
                          << ShotAt(*shot, a.left + h, a.top + v) << " against "
                          << ShotAt(*shot, b.left + h, b.top + v);
      ASSERT_EQ(differ, 0);
    }
  }
}

// ---- What a person sees ----

// 300 points of 50 + 40 sin(i / 10) on a chart whose X span is 120 points, one display each.
TEST_F(ChartTest, ThreeHundredPointsInEachMode) {
  struct Case {
    Chart c;
    const char* shot;
  } const kCases[] = {{kStripShot, "strip-chart-300"}, {kPageShot, "page-chart-300"}, {kWrapShot, "wrap-chart-300"}};
  for (const Case& k : kCases) {
    Restart(k.c);
    ShowRun(k.c, 0, 300, Wave);
    ValidateRect(vi_.host(), nullptr);
  }
  const auto shot = Shoot("charts-300");
  const RGBColor blue = OnScreen(0x0000FF);
  const auto pixel = [&](int32 h, int32 v) { return Rgb(ShotAt(*shot, h, v)); };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.shot);
    const Rect bounds = Obj(k.c).ddo.hdr.bounds;
    panelkit::OffscreenDIB part(bounds.right - bounds.left, bounds.bottom - bounds.top);
    const Rect port = (*window_)->portRect;
    BitBlt(part.DC(), 0, 0, part.width(), part.height(), shot->DC(), bounds.left - port.left, bounds.top - port.top,
           SRCCOPY);
    EXPECT_TRUE(part.Save(k.shot));
    const Rect in = Interior(k.c);
    const RGBColor back = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(k.c), kContentRectID, 0))->background;
    // Point i lies at its pixels, moved by a page where the window shows it there.
    const auto at = [&](int32 i, double page) { return pixel(XPixel(k.c, i + page), YPixel(k.c, Wave(i))); };
    if (k.c == kStripShot) {
      EXPECT_EQ(Map(k.c, kPartXScale).firstValue, 179);
      EXPECT_EQ(Map(k.c, kPartXScale).lastValue, 299);
      for (int32 i = 180; i < 299; ++i) EXPECT_EQ(at(i, 0), blue) << i;
      EXPECT_EQ(XPixel(k.c, 299), Map(k.c, kPartXScale).lastPixel);
    } else {
      EXPECT_EQ(Map(k.c, kPartXScale).firstValue, 240);
      EXPECT_EQ(Map(k.c, kPartXScale).lastValue, 360);
      for (int32 i = 241; i < 299; ++i) EXPECT_EQ(at(i, 0), blue) << i;
      const int16 edge = XPixel(k.c, 299);
      if (k.c == kPageShot) {
        for (int32 h = edge + 2; h < in.right; ++h)
          for (int32 v = in.top; v < in.bottom; v += 7) EXPECT_EQ(pixel(h, v), OnScreen(back)) << h << " " << v;
      } else {
        for (int32 v = in.top; v < in.bottom; v += 5) EXPECT_EQ(pixel(edge + 1, v), OnScreen(kPositionLineColor));
        for (int32 i = 182; i < 239; ++i) EXPECT_EQ(at(i, 120), blue) << i;
      }
    }
  }
}

// ---- Intensity charts ----

TEST_F(ChartTest, AnIntensityChartDrawsNewLinesOrLeavesThemToTheUpdate) {
  Restart(kLines);
  ASSERT_EQ(BuildIntensityColorTable(heap_, Obj(kLines).intensityOffset, Scale(kLines, kPartZScale)), kNoErr);
  // n lines of 4 cells, line i at z = 2 (from + i).
  const auto lines = [&](int32 from, int32 n) {
    ASSERT_NO_FATAL_FAILURE(Fill(Value(kLines), {n, 4}, 8));
    Handle h;
    std::memcpy(&h, Value(kLines), 4);
    for (int32 i = 0; i < 4 * n; ++i) reinterpret_cast<double*>(*h + 8)[i] = 2.0 * (from + i / 4);
  };
  ASSERT_NO_FATAL_FAILURE(lines(0, 5));
  (void)Display(kLines);
  EXPECT_EQ(Hist(kLines).total, 5);
  EXPECT_EQ(Hist(kLines).pending, 0);
  const RGBColor back = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kLines), kContentRectID, 0))->background;
  const int16 middle = YPixel(kLines, 2.5);
  {
    const auto shot = Shoot("intensity-chart-lines");
    // Lines 1 and 4 are cells of two colours, neither the background.
    const RGBColor one = Rgb(ShotAt(*shot, XPixel(kLines, 1.5), middle));
    const RGBColor four = Rgb(ShotAt(*shot, XPixel(kLines, 4.5), middle));
    EXPECT_NE(one, OnScreen(back));
    EXPECT_NE(four, OnScreen(back));
    EXPECT_NE(one, four);
  }
  // Over a transparent plot area the new lines are left to the window's update.
  CosmeticObject* area = PanelObj<CosmeticObject>(heap_, OFindPart(heap_, G(kLines), kContentRectID, 0));
  area->background = kTransparent;
  ValidateRect(vi_.host(), nullptr);
  ASSERT_NO_FATAL_FAILURE(lines(5, 3));
  EXPECT_NE(Display(kLines) & 0x20000, 0);
  RECT u{};
  EXPECT_TRUE(GetUpdateRect(vi_.host(), &u, FALSE));
  EXPECT_EQ(Hist(kLines).pending, 3);
  WUpdate(window_);
  EXPECT_EQ(Hist(kLines).pending, 0);
  area->background = back;
}

// An i32 chart whose Y scale follows its values: every display maps the window again under the
// new range; the points lie at their pixels.
TEST_F(ChartTest, AnAutoscaledIntegerChartDrawsItsPointsUnderItsNewRange) {
  Restart(kSquares);
  for (int32 i = 1; i <= 10; ++i) {
    const int32 square = i * i;
    std::memcpy(Value(kSquares), &square, 4);
    (void)Display(kSquares);
  }
  EXPECT_EQ(Map(kSquares, kPartYScale).firstValue, 1);
  EXPECT_EQ(Map(kSquares, kPartYScale).lastValue, 100);
  const auto shot = Shoot("chart-squares");
  for (int32 i = 2; i <= 9; ++i)
    EXPECT_EQ(Rgb(ShotAt(*shot, XPixel(kSquares, i - 1), YPixel(kSquares, i * i))), OnScreen(0x0000FF)) << i;
}

}  // namespace
