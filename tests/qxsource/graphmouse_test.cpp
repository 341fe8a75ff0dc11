// The graph's mouse on the graphs of graphs.json: the palette tools' drags driven by scripted
// operate records (press, moves, held, release) through the operate method, the zoom and pan
// routines, the zoom memory, the redraw after a scale change, auto-scroll, and the event method's
// cursors and drag starts over the plot area.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphcr2.h"
#include "graphcrs.h"
#include "menu.h"
#include "menusupp.h"
#include "graphvi.h"
#include "linmap.h"
#include "panldraw.h"
#include "plotsup2.h"
#include "plotsup4.h"
#include "qxinit.h"
#include "scalesup.h"
#include "transact.h"
#include "window.h"

namespace {

// The clock of the tick intervals, in milliseconds, moved by hand. Held-button repeats and
// auto-scroll therefore depend on the steps of a test and not on the speed of the machine.
uInt32 gNow = 1000;
uInt32 FakeNow() { return gNow; }

// One step of a scripted drag: the tracking phase (weMouseDown ... weTrackEnd), the point
// relative to the plot area's top left corner, Shift, and the milliseconds before it.
struct Step {
  int32 phase;
  int16 dv, dh;
  bool shift = false;
  uInt32 wait = 0;
};

struct Range {
  double first, last;
};

// Drives the graph's methods directly with hand-made records, without a track loop. What has to
// survive from one step of a drag to the next lives in process-wide globals such as gCurrTrack and
// gMouseTransaction, which is why TearDown clears them.
class GraphMouseTest : public GraphPanelTest {
 protected:
  void SetUp() override {
    GraphPanelTest::SetUp();
    // A fatal failure in the base's SetUp only returns from that function, so it has to be asked
    // for here before the VI is used.
    if (HasFatalFailure()) return;
    ObjHeapHdr(heap_)->flags &= ~0x40000000u;
    window_ = vi_.Show();
    ASSERT_NE(window_, nullptr);
    gNow = 1000;
    // From here on intervals are measured with gNow; TearDown gives the seam a null pointer to end
    // that.
    SetTickIntervalClockSeam(FakeNow);
    InitStandardPens();  // the band's inverting pen
  }
  void TearDown() override {
    SetTickIntervalClockSeam(nullptr);
    // A test that stops in mid-drag would leave its part registered here, and the next test's
    // press would be ignored as finding the pressed part taken.
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    gMouseTransaction = {nullptr, 0, nullptr};
    gPanAxisLock = -1;
    for (Control c : {kWaveCtl, kChartCtl}) {
      Obj(c).toolMode = 0;
      // An image the control holds is disposed of and its number cleared, so that nothing uses the
      // number after this.
      if (Obj(c).image != 0) { EXPECT_EQ(IDispose(ImageNumber(Obj(c).image)), kNoErr); }
      Obj(c).image = 0;
    }
    ReleaseCursorTable();
    DisposeStandardPens();
    GraphPanelTest::TearDown();
  }
  Rect AreaRect(Control c, int32 n = 0) const {
    return ObjHdr(heap_, OFindPart(heap_, G(c), kContentRectID, n))->bounds;
  }
  // Turns an offset from the plot area's corner into a point in the panel's coordinates, so the
  // scripted steps do not depend on where the graph lies.
  Point At(Control c, int16 dv, int16 dh) const {
    const Rect r = AreaRect(c);
    return Point{int16(r.top + dv), int16(r.left + dh)};
  }
  // The value the scale shows at a pixel now.
  double ValueAt(Control c, int32 part, int32 pixel) const {
    // The mapping reads its pixels as int16, one here, and writes one double.
    const int16 px = int16(pixel);
    double v = 0;
    MapPixelsToValues(heap_, PanelObj<ScaleObject>(heap_, Scale(c, part))->mapOffset, kTDDbl, &px, 1, 1, &v, 8);
    return v;
  }
  // A copy taken now; the references that Map returns follow the scale as it changes.
  Range Shown(Control c, int32 part) const { return {Map(c, part).firstValue, Map(c, part).lastValue}; }
  // The range the scale would show with its first and last pixel moved to a and b.
  Range At(Control c, int32 part, int32 a, int32 b) const { return {ValueAt(c, part, a), ValueAt(c, part, b)}; }
  // Runs the steps through the operate method as the track loop would; the last result.
  uInt32 Drag(Control c, const std::vector<Step>& steps) {
    uInt32 r = 0;
    for (const Step& s : steps) {
      // The clock moves before the step is sent: a weMouseIdle with a wait of 500 arrives 500 ms
      // after the step before it. As the state is kept in the globals, one drag may also be spread
      // over several calls, as TheBandLeavesNoPixelBehind does.
      gNow += s.wait;
      r = Operate(c, s.phase, At(c, s.dv, s.dh), s.shift ? uInt32(wmShift) : 0u);
    }
    return r;
  }
  // Sends one tracking phase to the operate method. The path has the shape the event method builds
  // for a tool drag: the graph first, then an entry with the sub-command in kind and 2 in state,
  // then an empty entry that ends the path.
  uInt32 Operate(Control c, int32 phase, Point p, uInt32 modifiers) {
    ObjPathFrame frame[3] = {{G(c), kKindDDO, kPathToPart, 0}, {0, ResType(kGraphSubToolDrag), 2, 0}, {}};
    ObjReply reply{};
    reply.partId = kContentRectID;
    reply.key.event.code = phase;
    // The point travels as raw bytes in the first data word, two int16 with v before h; the
    // modifiers are in the third word.
    std::memcpy(&reply.key.event.data[0], &p, sizeof p);
    reply.key.event.data[2] = modifiers;
    return GraphODoitMethod(heap_, G(c), frame, kCmdTrack, &reply);
  }
  static void ExpectRange(const Range& got, const Range& want, const char* what) {
    // The added 1 keeps the tolerance from shrinking to nothing where the wanted value is 0.
    EXPECT_NEAR(got.first, want.first, 1e-6 * (1 + std::fabs(want.first))) << what;
    EXPECT_NEAR(got.last, want.last, 1e-6 * (1 + std::fabs(want.last))) << what;
  }

  WindowRec** window_ = nullptr;
};

// With Shift the first axis that moves is locked for the rest of the drag, even when later moves
// come without Shift: from (50, 100) the move to (50, 110) locks X, and (90, 150) then shifts X by
// 50 and Y by nothing. A point outside the plot area, such as 30 pixels left of it, puts the
// ranges back, and a release there leaves them so.
TEST_F(GraphMouseTest, PanDragsMoveTheScalesByTheMousesPixels) {
  // References to the live maps: the pixels used below are read anew for each case.
  const ScaleMap& x = Map(kWaveCtl, kPartXScale);
  const ScaleMap& y = Map(kWaveCtl, kPartYScale);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int32 dh, dv;  // the expected shift of the scales in pixels
  } cases[] = {
      {"40 pixels right",
       {{weMouseDown, 50, 100}, {weMouseMove, 50, 120}, {weMouseMove, 50, 140}, {weMouseUp, 50, 140}},
       40,
       0},
      {"down and left", {{weMouseDown, 50, 100}, {weMouseMove, 80, 90}, {weMouseUp, 80, 90}}, -10, 30},
      {"Shift follows the first axis",
       {{weMouseDown, 50, 100, true}, {weMouseMove, 50, 110, true}, {weMouseMove, 90, 150}, {weMouseUp, 90, 150}},
       50,
       0},
      {"Shift, first down",
       {{weMouseDown, 50, 100, true}, {weMouseMove, 60, 100, true}, {weMouseMove, 90, 150}, {weMouseUp, 90, 150}},
       0,
       40},
      {"leaving the area goes back",
       {{weMouseDown, 50, 100}, {weMouseMove, 60, 140}, {weMouseMove, 50, -30}, {weMouseUp, 50, -30}},
       0,
       0},
      {"held still", {{weMouseDown, 50, 100}, {weMouseIdle, 50, 100, false, 500}, {weMouseUp, 50, 100}}, 0, 0},
  };
  Obj(kWaveCtl).toolMode = 1;
  for (const Case& k : cases) {
    const Range x0 = Shown(kWaveCtl, kPartXScale), y0 = Shown(kWaveCtl, kPartYScale);
    // The scales show what lay on the side the mouse came from, hence the minus: 40 pixels to the
    // right give the values 40 pixels lower. This has to be worked out before the drag changes the
    // map.
    const Range wantX = At(kWaveCtl, kPartXScale, x.firstPixel - k.dh, x.lastPixel - k.dh);
    const Range wantY = At(kWaveCtl, kPartYScale, y.firstPixel - k.dv, y.lastPixel - k.dv);
    // Drag returns the last step's answer. The release ends the tracking with 0, where a press
    // answers kResGoOn.
    EXPECT_EQ(Drag(kWaveCtl, k.steps), 0u) << k.what;
    // An axis that should not move is compared with the range read before the drag, not with one
    // mapped back from pixels.
    ExpectRange(Shown(kWaveCtl, kPartXScale), k.dh == 0 ? x0 : wantX, k.what);
    ExpectRange(Shown(kWaveCtl, kPartYScale), k.dv == 0 ? y0 : wantY, k.what);
    EXPECT_EQ(gCurrTrack.object, 0u) << k.what;
    // The zoom memory holds the ranges of the press: the undo restores them.
    RestoreZoomMemory(heap_, G(kWaveCtl));
    ExpectRange(Shown(kWaveCtl, kPartXScale), x0, k.what);
    ExpectRange(Shown(kWaveCtl, kPartYScale), y0, k.what);
  }
}

TEST_F(GraphMouseTest, AChartPansWithItsTrackingFlagOnlyWhileDragging) {
  Obj(kChartCtl).toolMode = 1;
  // The press alone registers the graph in gCurrTrack and sets its tracking flag; the release has
  // to undo both, even when the mouse never moved.
  ASSERT_EQ(Operate(kChartCtl, weMouseDown, At(kChartCtl, 20, 20), 0), uInt32(kResGoOn));
  EXPECT_NE(Obj(kChartCtl).ddo.hdr.flags & kGraphTracking, 0u);
  EXPECT_EQ(gCurrTrack.object, G(kChartCtl));
  EXPECT_EQ(Operate(kChartCtl, weMouseUp, At(kChartCtl, 20, 20), 0), 0u);
  EXPECT_EQ(Obj(kChartCtl).ddo.hdr.flags & kGraphTracking, 0u);
  EXPECT_EQ(gCurrTrack.object, 0u);
}

// Mode 2 zooms both axes, mode 3 only X and mode 4 only Y. A rectangle without width or height
// changes neither scale, not even the one along which it does extend. A point 10 pixels past the
// right edge is pulled back to h - 2, while one 17 pixels past it collapses the rectangle, and the
// release then changes nothing.
TEST_F(GraphMouseTest, ZoomRectanglesTakeTheValuesAtTheirEdges) {
  const Rect r = AreaRect(kWaveCtl);
  const ScaleMap& x = Map(kWaveCtl, kPartXScale);
  const ScaleMap& y = Map(kWaveCtl, kPartYScale);
  const int16 h = int16(RectWidth(&r)), v = int16(RectHeight(&r));
  struct Case {
    const char* what;
    int16 mode;
    std::vector<Step> steps;
    bool xChanges, yChanges;
    int32 left = 0, right = 0, top = 0, bottom = 0;  // the expected pixels (relative) of the new ranges
  } cases[] = {
      {"rectangle",
       2,
       {{weMouseDown, 40, 100}, {weMouseMove, 70, 200}, {weMouseMove, 90, 300}, {weMouseUp, 90, 300}},
       true,
       true,
       100,
       300,
       40,
       90},
      {"dragged up and left",
       2,
       {{weMouseDown, 90, 300}, {weMouseMove, 40, 100}, {weMouseUp, 40, 100}},
       true,
       true,
       100,
       300,
       40,
       90},
      {"zero width", 2, {{weMouseDown, 40, 100}, {weMouseMove, 90, 100}, {weMouseUp, 90, 100}}, false, false},
      {"zero height", 2, {{weMouseDown, 40, 100}, {weMouseMove, 40, 300}, {weMouseUp, 40, 300}}, false, false},
      {"X only keeps Y",
       3,
       {{weMouseDown, 40, 100}, {weMouseMove, 90, 300}, {weMouseUp, 90, 300}},
       true,
       false,
       100,
       300},
      {"Y only keeps X",
       4,
       {{weMouseDown, 40, 100}, {weMouseMove, 90, 300}, {weMouseUp, 90, 300}},
       false,
       true,
       0,
       0,
       40,
       90},
      {"far outside collapses",
       2,
       {{weMouseDown, 40, 100},
        {weMouseMove, 90, 300},
        {weMouseMove, 90, int16(h + 17)},
        {weMouseUp, 90, int16(h + 17)}},
       false,
       false},
      {"just outside is clamped",
       2,
       {{weMouseDown, 40, 100}, {weMouseMove, 90, int16(h + 10)}, {weMouseUp, 90, int16(h + 10)}},
       true,
       true,
       100,
       h - 2,
       40,
       90},
      {"mode 5 zooms at the release", 5, {{weMouseDown, 40, 100}, {weMouseUp, 90, 300}}, false, false},
  };
  (void)v;
  for (const Case& k : cases) {
    Obj(kWaveCtl).toolMode = k.mode;
    const Range x0 = Shown(kWaveCtl, kPartXScale), y0 = Shown(kWaveCtl, kPartYScale);
    // For a case that leaves an axis alone, left and right or top and bottom are 0; the range
    // computed from them is not used.
    const Range wantX = At(kWaveCtl, kPartXScale, r.left + k.left, r.left + k.right);
    // The vertical scale's first pixel is its bottom: the lower edge's value first.
    const Range wantY = At(kWaveCtl, kPartYScale, r.top + k.bottom, r.top + k.top);
    EXPECT_EQ(Drag(kWaveCtl, k.steps), 0u) << k.what;
    ExpectRange(Shown(kWaveCtl, kPartXScale), k.xChanges ? wantX : x0, k.what);
    ExpectRange(Shown(kWaveCtl, kPartYScale), k.yChanges ? wantY : y0, k.what);
    EXPECT_EQ(gCurrTrack.object, 0u) << k.what;
    // The band's transaction has to be closed too, also where the rectangle collapsed and nothing
    // was zoomed.
    EXPECT_EQ(gMouseTransaction.object, 0u) << k.what;
    // The undo also runs after cases that changed nothing, and there it has to leave the ranges as
    // they are.
    RestoreZoomMemory(heap_, G(kWaveCtl));
    ExpectRange(Shown(kWaveCtl, kPartXScale), x0, k.what);
  }
  (void)x;
  (void)y;
}

// Modes 6 and 7 zoom in and out, and Shift swaps them. The four spans are read after the press,
// after an idle exactly one interval later, after an idle one millisecond past that, and after a
// move at the same time; only the first and the third may show a new zoom step.
TEST_F(GraphMouseTest, ZoomInAndOutRepeatWhileTheButtonIsHeld) {
  const int32 t = TrackTimeoutMs();
  const Point p = At(kWaveCtl, 60, 150);
  struct Case {
    const char* what;
    int16 mode;
    bool shift;
    bool narrows;
  } cases[] = {{"in", 6, false, true},
               {"out", 7, false, false},
               {"in with Shift", 6, true, false},
               {"out with Shift", 7, true, true}};
  for (const Case& k : cases) {
    Obj(kWaveCtl).toolMode = k.mode;
    const Range x0 = Shown(kWaveCtl, kPartXScale), y0 = Shown(kWaveCtl, kPartYScale);
    const double under = ValueAt(kWaveCtl, kPartXScale, p.h), underY = ValueAt(kWaveCtl, kPartYScale, p.v);
    std::vector<double> spans;
    auto span = [&] { return std::fabs(Map(kWaveCtl, kPartXScale).lastValue - Map(kWaveCtl, kPartXScale).firstValue); };
    EXPECT_EQ(Operate(kWaveCtl, weMouseDown, p, k.shift ? uInt32(wmShift) : 0u), uInt32(kResGoOn)) << k.what;
    spans.push_back(span());
    // The repeat needs more than one interval: with the press at 1000 it comes at 1000 + t + 1,
    // not at 1000 + t.
    gNow += uInt32(t);  // not more than one interval yet
    (void)Operate(kWaveCtl, weMouseIdle, p, k.shift ? uInt32(wmShift) : 0u);
    spans.push_back(span());
    gNow += 1;
    (void)Operate(kWaveCtl, weMouseIdle, p, k.shift ? uInt32(wmShift) : 0u);
    spans.push_back(span());
    (void)Operate(kWaveCtl, weMouseMove, p, k.shift ? uInt32(wmShift) : 0u);
    spans.push_back(span());
    EXPECT_EQ(Operate(kWaveCtl, weMouseUp, p, 0), 0u);
    const double s0 = std::fabs(x0.last - x0.first);
    // Once at the press, once more after the interval, not again at once.
    if (k.narrows) {
      EXPECT_LT(spans[0], s0) << k.what;
      EXPECT_LT(spans[2], spans[1]) << k.what;
    } else {
      EXPECT_GT(spans[0], s0) << k.what;
      EXPECT_GT(spans[2], spans[1]) << k.what;
    }
    // Compared for exact equality, since without a zoom step the range must not be written at all.
    EXPECT_EQ(spans[1], spans[0]) << k.what;
    EXPECT_EQ(spans[3], spans[2]) << k.what;
    // The value under the point keeps its place (within a pixel's worth).
    EXPECT_NEAR(ValueAt(kWaveCtl, kPartXScale, p.h), under, spans[0] / 400) << k.what;
    EXPECT_NEAR(ValueAt(kWaveCtl, kPartYScale, p.v), underY, 4.0 / 100) << k.what;
    RestoreZoomMemory(heap_, G(kWaveCtl));
    (void)y0;
    // The ranges are set outright after the undo, so each case starts from exactly the same
    // values.
    SetScaleRange(heap_, Scale(kWaveCtl, kPartXScale), x0.first, x0.last, 1, 0);
    SetScaleRange(heap_, Scale(kWaveCtl, kPartYScale), y0.first, y0.last, 1, 0);
  }
}

TEST_F(GraphMouseTest, ZoomAtAPointOutsideThePlotAreaDoesNothing) {
  Obj(kWaveCtl).toolMode = 6;
  const Range x0 = Shown(kWaveCtl, kPartXScale);
  // The point lies 5 pixels above the plot area, although its horizontal place is inside.
  ZoomAtPoint(heap_, G(kWaveCtl), At(kWaveCtl, -5, 40), 0, 0);
  ExpectRange(Shown(kWaveCtl, kPartXScale), x0, "outside");
}

// Only one part can be tracked at a time. When gCurrTrack already names another one, the press and
// the move after it answer kResGoOn, write a debug line, and change neither the other part's entry
// nor the scales.
TEST_F(GraphMouseTest, APressThatFindsThePressedPartTakenIsIgnored) {
  const ObjID other = Scale(kWaveCtl, kPartYScale);
  for (int16 mode : {1, 2}) {
    Obj(kWaveCtl).toolMode = mode;
    // The 1234 is a marker: it shows afterwards that the ignored press did not overwrite the
    // state.
    gCurrTrack = CurrTrack{heap_, other, 1234};
    const Range x0 = Shown(kWaveCtl, kPartXScale);
    testkit::DebugCapture debug;
    EXPECT_EQ(Drag(kWaveCtl, {{weMouseDown, 40, 100}, {weMouseMove, 60, 200}}), uInt32(kResGoOn));
    // Stops here when nothing was logged, as the next line reads the first entry.
    ASSERT_FALSE(debug.Lines().empty());
    EXPECT_NE(debug.Lines()[0].find("pressed part taken"), std::string::npos) << debug.Lines()[0];
    EXPECT_EQ(gCurrTrack.object, other);
    EXPECT_EQ(gCurrTrack.state, 1234u);
    ExpectRange(Shown(kWaveCtl, kPartXScale), x0, "ignored");
    // Frees the entry, so the next tool mode begins with a fresh one.
    gCurrTrack = CurrTrack{nullptr, 0, 0};
  }
}

TEST_F(GraphMouseTest, TheRedrawSuspendsAutoscaleAndPutsItBack) {
  ASSERT_NO_FATAL_FAILURE(Fill(Value(kWaveCtl), {2, 50}, 8));
  Handle h;
  // The value holds a handle, which memcpy reads without depending on the alignment of the data.
  std::memcpy(&h, Value(kWaveCtl), 4);
  // The two 4-byte dimensions come first, hence the + 8. The 2 * 50 samples run from 100 to 199,
  // far from the range of -2 to 2 set below, so a Y scale fitted to the data no longer ends at 2.
  for (int32 i = 0; i < 100; ++i) reinterpret_cast<double*>(*h + 8)[i] = 100 + i;
  struct Case {
    const char* what;
    int32 part;
    bool xAutoscaled, yAutoscaled;
  } cases[] = {{"a waveform graph's X change keeps autoscale Y", kPartXScale, false, true},
               {"its Y change autoscales nothing", kPartYScale, false, false},
               {"any other change autoscales nothing", 0, false, false}};
  // The last values 9999 and 2 tell whether an axis was fitted: one that was autoscaled has lost
  // its value. Both autoscale flags are on before each call and have to be on after it, whichever
  // axis was held back meanwhile.
  for (const Case& k : cases) {
    (void)SetScaleRange(heap_, Scale(kWaveCtl, kPartXScale), 0, 9999, 1, 0);
    (void)SetScaleRange(heap_, Scale(kWaveCtl, kPartYScale), -2, 2, 1, 0);
    Obj(kWaveCtl).ddo.hdr.flags |= kGraphAutoscaleX | kGraphAutoscaleY;
    RedrawAfterScaleChange(heap_, G(kWaveCtl), k.part, 1, 1, 0, 0);
    EXPECT_EQ(Map(kWaveCtl, kPartXScale).lastValue != 9999, k.xAutoscaled) << k.what;
    EXPECT_EQ(Map(kWaveCtl, kPartYScale).lastValue != 2, k.yAutoscaled) << k.what;
    EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags & (kGraphAutoscaleX | kGraphAutoscaleY),
              uInt32(kGraphAutoscaleX | kGraphAutoscaleY))
        << k.what;
    EXPECT_EQ(Obj(kWaveCtl).ddo.hdr.flags & kGraphTracking, 0u) << k.what;
  }
  Obj(kWaveCtl).ddo.hdr.flags &= ~uInt32(kGraphAutoscaleX | kGraphAutoscaleY);
}

// The state array carries the timing from call to call. The caller keeps it, starts it at zero and
// passes the same one each time; a point back inside the rectangle resets its first entry.
TEST_F(GraphMouseTest, AutoScrollWaitsThreeIntervalsThenStepsOncePerInterval) {
  const int32 t = TrackTimeoutMs();
  const Rect r = AreaRect(kWaveCtl);
  const ScaleMap& x = Map(kWaveCtl, kPartXScale);
  // Five pixels past the right edge and level with the area: each scroll should move X by 5 and Y
  // not at all.
  const Point outside{int16(r.top + 20), int16(r.right + 5)};
  int32 state[2] = {0, 0};
  // Starts at 1, 1 so that an axis without a shift shows that it was set to 0.
  Point shift{1, 1};
  const Range x0 = Shown(kWaveCtl, kPartXScale);
  const Range one = At(kWaveCtl, kPartXScale, x.firstPixel + 5, x.lastPixel + 5);
  std::vector<int32> scrolled;
  // Ticks: the arming call, then every half interval for five intervals.
  scrolled.push_back(AutoScrollGraph(heap_, G(kWaveCtl), &r, outside, &shift, 1, state, 0));
  for (int32 i = 0; i < 10; ++i) {
    gNow += uInt32(t / 2);
    scrolled.push_back(AutoScrollGraph(heap_, G(kWaveCtl), &r, outside, &shift, 1, state, 0));
  }
  // Entry k is the answer k half intervals after the arming call. The first scroll comes at k = 8,
  // four intervals in, and the next at k = 10, one interval later; the half interval between them
  // scrolls nothing.
  EXPECT_EQ(scrolled, (std::vector<int32>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(shift.h, 5);
  EXPECT_EQ(shift.v, 0);
  (void)one;
  EXPECT_GT(Map(kWaveCtl, kPartXScale).firstValue, x0.first);
  // Back inside: inactive, no shift.
  EXPECT_EQ(AutoScrollGraph(heap_, G(kWaveCtl), &r, At(kWaveCtl, 20, 20), &shift, 1, state, 0), 0);
  EXPECT_EQ(state[0], 0);
  EXPECT_EQ(shift.h, 0);
}

// The right and bottom sides are exclusive, so a point past them lands on 79 and 49 with or
// without inner. A nonzero inner keeps the point one pixel off the left and top sides as well: (5,
// 10) becomes (11, 21) instead of (10, 20).
TEST_F(GraphMouseTest, ClampingHoldsAPointInsideTheRectangle) {
  const Rect r{10, 20, 50, 80};
  struct Case {
    Point p;
    int32 inner;
    Point want;
  } cases[] = {{{5, 10}, 1, {11, 21}},
               {{5, 10}, 0, {10, 20}},
               {{60, 90}, 1, {49, 79}},
               {{50, 80}, 0, {49, 79}},
               {{30, 40}, 1, {30, 40}}};
  for (const Case& k : cases) {
    Point out{};
    ClampPointToRect(k.p, &r, &out, k.inner);
    EXPECT_EQ(out.v, k.want.v) << k.p.v << "," << k.p.h;
    EXPECT_EQ(out.h, k.want.h) << k.p.v << "," << k.p.h;
  }
}

// Redrawing the bitmap alone is enough only when all of these hold: the preference keeps the
// bitmap, no full redraw is asked for, the colour scale interpolates, and the control is an
// intensity graph and not a chart. Each later case breaks one of them.
TEST_F(GraphMouseTest, AnIntensityAttributeRedrawsThePlotsOrOnlyTheBitmap) {
  // The preference belongs to the whole process, so the value found is put back at the end.
  const uInt32 keep = gQXPrefs[kPrefKeepIntensityBitmap];
  struct Case {
    const char* what;
    Control c;
    int32 full;
    uInt32 keep;
    bool stepped;
    bool plotsRedrawn;
  } cases[] = {{"kept bitmap", kIntensityCtl, 0, 1, false, false},
               {"full", kIntensityCtl, 1, 1, false, true},
               {"bitmap not kept", kIntensityCtl, 0, 0, false, true},
               {"colour scale without interpolation", kIntensityCtl, 0, 1, true, true},
               {"intensity chart", kIChartCtl, 0, 1, false, true}};
  for (const Case& k : cases) {
    gQXPrefs[kPrefKeepIntensityBitmap] = k.keep;
    const ObjID z = Scale(k.c, kPartZScale);
    ASSERT_NE(z, 0u) << k.what;
    if (k.stepped) ObjHdr(heap_, z)->flags |= kScaleNoInterpolation;
    // Cleared before the call, so the flag read afterwards can come only from this redraw.
    Obj(k.c).ddo.hdr.flags &= ~uInt32(kGraphFullChartDraw);
    EXPECT_EQ(RedrawIntensityAfterAttr(heap_, G(k.c), nullptr, k.full, 1, 0), 0) << k.what;
    // The plots' redraw marks the next chart draw a full one; the bitmap alone leaves the flags.
    EXPECT_EQ((Obj(k.c).ddo.hdr.flags & kGraphFullChartDraw) != 0, k.plotsRedrawn) << k.what;
    // Taken off after each case, or the colour scale would stay stepped for the cases that follow.
    ObjHdr(heap_, z)->flags &= ~kScaleNoInterpolation;
  }
  gQXPrefs[kPrefKeepIntensityBitmap] = keep;
}

// Each step of the band frames the band drawn before and the new one with the inverting dotted
// pen: framed twice, a rectangle is gone.
TEST_F(GraphMouseTest, TheBandFramesTheOldAndTheNewRectangle) {
  // The corner where the drag began stays fixed; each case gives the opposite corner as drawn
  // before and as it is now. In the first case the old band is still empty, and in the last the
  // new corner lies above and left of the start.
  const Point s{40, 100};
  struct Case {
    Point old, now;
  } cases[] = {{{40, 100}, {60, 150}}, {{60, 150}, {90, 120}}, {{90, 120}, {20, 80}}};
  for (const Case& k : cases) {
    std::vector<std::string> frames;
    std::string names;
    int32 pens = 0;
    for (const auto& c :
         panelkit::RecordDrawing(window_, Rect{0, 0, 400, 700}, [&] { DrawZoomRects(s, k.old, k.now); })) {
      names += c.name + " ";
      if (c.name.find("Pen") != std::string::npos) ++pens;
      // Only the frames are compared, while the names of all drawing calls are kept for the
      // failure message.
      if (c.name != "DFrameRect") continue;
      std::string f;
      // The call's data begins with the rectangle, four int16 at byte offsets 0, 2, 4 and 6: top,
      // left, bottom, right.
      for (int32 i = 0; i < 4; ++i) f += std::to_string(c.I16(2 * i)) + " ";
      frames.push_back(f);
    }
    auto frame = [&](Point a, Point b) {
      Rect r;
      RectFromPoints(a, b, &r);
      return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
             std::to_string(r.right) + " ";
    };
    EXPECT_GE(pens, 1) << names;
    // Exactly two frames in this order: the old one first, which erases it, then the new one.
    EXPECT_EQ(frames, (std::vector<std::string>{frame(s, k.old), frame(s, k.now)}));
  }
}

// The band drawn in the window: moved about and brought back to its start, it leaves every pixel
// as it was.
TEST_F(GraphMouseTest, TheBandLeavesNoPixelBehind) {
  Obj(kWaveCtl).toolMode = 2;
  HWND host = vi_.host();
  RECT client{};
  GetClientRect(host, &client);
  // Carries out a pending paint now, so that the picture taken before the drag is complete and a
  // late paint does not count as a change.
  UpdateWindow(host);
  panelkit::OffscreenDIB before(client.right, client.bottom), during(client.right, client.bottom),
      back(client.right, client.bottom);
  panelkit::CopyWindowPixels(host, before);
  (void)Drag(kWaveCtl,
             {{weMouseDown, 40, 100}, {weMouseMove, 60, 150}, {weMouseMove, 90, 220}, {weMouseMove, 70, 260}});
  // GDI may hold drawing calls back in a batch; they have to reach the window before its pixels
  // are read.
  GdiFlush();
  panelkit::CopyWindowPixels(host, during);
  (void)Drag(kWaveCtl, {{weMouseMove, 40, 100}});
  GdiFlush();
  panelkit::CopyWindowPixels(host, back);
  int32 changed = 0, left = 0;
  for (int32 y = 0; y < client.bottom; ++y)
    for (int32 x = 0; x < client.right; ++x) {
      changed += before.Pixel(x, y) != during.Pixel(x, y);
      left += before.Pixel(x, y) != back.Pixel(x, y);
    }
  // Shows that a band was really drawn; without this the check for no pixels left would pass on a
  // drag that drew nothing. The last band, from (40, 100) to (70, 260), has a frame of a few
  // hundred pixels, of which the dotted pen changes a part.
  EXPECT_GT(changed, 100);
  EXPECT_EQ(left, 0);
  (void)Drag(kWaveCtl, {{weMouseUp, 40, 100}});
}

// ---- The event method over the plot area ----

TEST_F(GraphMouseTest, TheToolModeChoosesTheCursorAndStartsTheDrag) {
  struct Case {
    int16 mode;
    int32 cursor, shiftCursor;
    bool drags;
  } cases[] = {{0, 52, 52, false}, {1, 42, 42, true}, {2, 53, 53, true}, {3, 54, 54, true},  {4, 55, 55, true},
               {5, 53, 53, true},  {6, 56, 57, true}, {7, 57, 56, true}, {9, -1, -1, false}, {-1, -1, -1, false}};
  const Point p = At(kWaveCtl, 50, 100);
  for (const Case& k : cases) {
    Obj(kWaveCtl).toolMode = k.mode;
    for (bool shift : {false, true}) {
      ObjPathFrame frame[6] = {};
      ObjReply reply{};
      // A value that is none of the expected cursors, so a reply left unwritten is noticed.
      reply.idle.cursor = -7;
      ObjEvent hover{kObjEventIdle, p, shift ? uInt32(wmShift) : 0};
      const int32 got = GraphOEventMethod(heap_, G(kWaveCtl), &hover, frame, &reply);
      EXPECT_EQ(reply.partId, kContentRectID);
      const int32 want = shift ? k.shiftCursor : k.cursor;
      if (want < 0) {
        EXPECT_EQ(reply.idle.cursor, 0) << k.mode;  // the base's standard cursor stands
      } else {
        EXPECT_EQ(got, kCmdIdle) << k.mode;
        EXPECT_EQ(reply.idle.cursor, want) << k.mode << " shift " << shift;
        EXPECT_EQ(reply.idle.rect.left, p.h);
        // The cursor's rectangle is one pixel wide, so the answer holds for this pixel only.
        EXPECT_EQ(reply.idle.rect.right, p.h + 1);
      }
    }
    ObjPathFrame frame[6] = {};
    ObjReply reply{};
    ObjEvent click{kObjEventClick, p, 0};
    const int32 got = GraphOEventMethod(heap_, G(kWaveCtl), &click, frame, &reply);
    if (k.drags) {
      EXPECT_EQ(got, kCmdTrack) << k.mode;
      // The tracked part is the plot area, while the path names the graph. This is the same path
      // that Operate builds by hand for the scripted drags.
      EXPECT_EQ(reply.key.tracked, OFindPart(heap_, G(kWaveCtl), kContentRectID, 0)) << k.mode;
      EXPECT_EQ(reply.key.owner, kGraphTrackDrag);
      EXPECT_EQ(frame[0].object, G(kWaveCtl));
      EXPECT_EQ(int32(frame[1].kind), kGraphSubToolDrag) << k.mode;
      EXPECT_EQ(frame[1].object, 0u);
      EXPECT_EQ(frame[1].state, 2u);
      // An entry with kind 0 ends the path.
      EXPECT_EQ(frame[2].kind, 0u);
    } else {
      EXPECT_NE(got, kCmdTrack) << k.mode;
      EXPECT_NE(int32(frame[1].kind), kGraphSubToolDrag) << k.mode;
    }
  }
}

// ---- Graph cursors under the standard tool ----

class GraphCursorMouseTest : public GraphVITest {
 protected:
  GraphCursorMouseTest() : GraphVITest(kLoadVI_cursors, sizeof kLoadVI_cursors, "qxcursormouse", 2) {}
  void SetUp() override {
    GraphVITest::SetUp();
    if (HasFatalFailure()) return;
    int32 n = 0;
    GraphCursor* c = GetGraphCursors(heap_, G(0), &n);
    ASSERT_EQ(n, 2);
    // Cursor 0 with its full lines at (200, 300); cursor 1 out of the way.
    c[0].v = 200, c[0].h = 300;
    c[1].v = 290, c[1].h = 490;
  }
};

// The points miss their targets by up to 3 pixels and still have to hit. Near the centre both
// lines are within reach as well, and there the centre has to win: (202, 301) gives cursor 51, not
// 46 or 47.
TEST_F(GraphCursorMouseTest, TheStandardToolFindsTheCursorUnderTheMouse) {
  struct Case {
    const char* what;
    Point p;
    int32 cursor;
    bool drags;
  } cases[] = {{"on the centre", {202, 301}, 51, true},
               {"on the vertical line", {150, 302}, 46, true},
               {"on the horizontal line", {203, 400}, 47, true},
               {"away from the cursors", {130, 150}, 52, false}};
  PanelObj<GraphObject>(heap_, G(0))->toolMode = 0;
  for (const Case& k : cases) {
    ObjPathFrame frame[6] = {};
    ObjReply reply{};
    ObjEvent hover{kObjEventIdle, k.p, 0};
    EXPECT_EQ(GraphOEventMethod(heap_, G(0), &hover, frame, &reply), kCmdIdle) << k.what;
    EXPECT_EQ(reply.idle.cursor, k.cursor) << k.what;
    ObjPathFrame press[6] = {};
    ObjReply pressed{};
    ObjEvent click{kObjEventClick, k.p, 0};
    const int32 got = GraphOEventMethod(heap_, G(0), &click, press, &pressed);
    if (k.drags) {
      EXPECT_EQ(got, kCmdTrack) << k.what;
      EXPECT_EQ(int32(press[1].kind), kGraphSubCursorDrag) << k.what;
      // The entry's index tells the operate method which cursor is dragged, here the first.
      EXPECT_EQ(press[1].index, 0u) << k.what;
      EXPECT_EQ(press[1].state, 2u) << k.what;
      EXPECT_EQ(pressed.key.tracked, OFindPart(heap_, G(0), kContentRectID, 0)) << k.what;
    } else {
      EXPECT_NE(got, kCmdTrack) << k.what;  // the base code stands: no drag
      EXPECT_NE(int32(press[1].kind), kGraphSubCursorDrag) << k.what;
    }
  }
}

// ---- The legend's plot menu ----

// What the menus showed while the plot menu was up.
struct MenuState {
  bool opened = false;
  std::vector<int32> checked47, checked95, checked58, checkedFill;
  std::vector<bool> barsEnabled;  // items 7 to 9 of menu 95
  int32 fillItems = 0;
  std::vector<bool> fillEnabled;
};
MenuState gShown;
// The answer the next pop-up gives: an item number, or 0 for a menu closed without a choice.
int32 gChoice = 0;

// The checked items of a menu, numbered from 1 as the menu calls number them. A null menu gives an
// empty list.
std::vector<int32> Checked(MenuHandle m) {
  std::vector<int32> out;
  for (int32 i = 1; m != nullptr && i <= MCountItems(m); ++i) {
    MenuItemInfo info{};
    MGetItemInfo(m, i, &info);
    if (info.checked) out.push_back(i);
  }
  return out;
}
// Takes the place of the menu's tracking: it records what a user would see and answers at once
// with gChoice. It appends to the lists in gShown, which therefore has to be reset before each
// pop-up, as ClickLegend does.
int32 PopUpSeam(MenuHandle menu, const Rect*, int32) {
  gShown.opened = true;
  gShown.checked47 = Checked(GetMenuByID(47));
  gShown.checked95 = Checked(GetMenuByID(95));
  gShown.checked58 = Checked(GetMenuByID(58));
  for (int32 i = 7; i <= 9; ++i) {
    MenuItemInfo info{};
    MGetItemInfo(GetMenuByID(95), i, &info);
    gShown.barsEnabled.push_back(info.enabled != 0);
  }
  MenuItemInfo fill{};
  MGetItemInfo(menu, 6, &fill);
  // Without the submenu the fill fields keep their empty values.
  if (fill.submenu != nullptr) {
    gShown.checkedFill = Checked(fill.submenu);
    gShown.fillItems = MCountItems(fill.submenu);
    for (int32 i = 1; i <= gShown.fillItems; ++i) {
      MenuItemInfo info{};
      MGetItemInfo(fill.submenu, i, &info);
      gShown.fillEnabled.push_back(info.enabled != 0);
    }
  }
  return gChoice;
}

class GraphLegendTest : public GraphMouseTest {
 protected:
  void SetUp() override {
    GraphMouseTest::SetUp();
    if (HasFatalFailure()) return;
    InitPopupMenus();
    // The seam in place before is kept, and TearDown puts it back before the menus are disposed
    // of.
    old_ = MSetPopUpSeam(PopUpSeam);
    gShown = MenuState{};
    gChoice = 0;
  }
  void TearDown() override {
    (void)MSetPopUpSeam(old_);
    ClearMenuItemTable();
    DisposePopupMenus();
    GraphMouseTest::TearDown();
  }
  // A click on legend row `row` (rows of the label's height + 6 from the legend's top).
  int32 ClickLegend(Control c, int32 dv, ObjPathFrame* frame, uInt32 mode = kObjEventClick) {
    const Rect legend = ObjHdr(heap_, OFindPart(heap_, G(c), kPartLegend, 0))->bounds;
    // Right of the plot areas, which the legend may overlap.
    const int16 h = int16(std::max<int32>(legend.left, AreaRect(c).right) + 3);
    ObjReply reply{};
    ObjEvent click{mode, Point{int16(legend.top + dv), h}, 0};
    // Starts a fresh record, so afterwards opened speaks of this click alone.
    gShown = MenuState{};
    return GraphOEventMethod(heap_, G(c), &click, frame, &reply);
  }
  int32 RowHeight(Control c) const { return RectHeight(&ObjHdr(heap_, Obj(c).legendLabel)->bounds) + 6; }

  panelkit::RunTimeFile file_;
  MPopUpSeam old_ = nullptr;
};

TEST_F(GraphLegendTest, TheRowUnderTheClickGivesThePlotMenuItsChecks) {
  // The two rows get different styles, so checks taken from the wrong row would show: 4 should
  // check item 5, and 7 item 8.
  Record(kWaveCtl, 0).pointStyle = 4;
  Record(kWaveCtl, 1).pointStyle = 7;
  Record(kWaveCtl, 1).interpolation = 2;
  const int32 h = RowHeight(kWaveCtl);
  const Rect legend = ObjHdr(heap_, OFindPart(heap_, G(kWaveCtl), kPartLegend, 0))->bounds;
  const int32 below = RectHeight(&legend) - 1;  // the legend's last line, past its last row
  ASSERT_GE(below, 2 * h);
  struct Case {
    const char* what;
    int32 dv;
    uInt32 mode;
    uInt32 row;
  } cases[] = {{"first row", 2, kObjEventClick, 0},
               {"second row", h + 2, kObjEventClick, 1},
               {"below the last row", below, kObjEventClick, 1},
               {"pop-up click", h + 2, kObjEventPopup, 1}};
  for (const Case& k : cases) {
    ObjPathFrame frame[4] = {};
    // The seam answers 0, so the click ends as a plain hit and no choice is handed on.
    EXPECT_EQ(ClickLegend(kWaveCtl, k.dv, frame, k.mode), kCmdHit) << k.what;
    ASSERT_TRUE(gShown.opened) << k.what;
    EXPECT_EQ(frame[1].index, k.row) << k.what;
    // Stored values count from 0 and menu items from 1, hence the + 1.
    EXPECT_EQ(gShown.checked47, std::vector<int32>{Record(kWaveCtl, int32(k.row)).pointStyle + 1}) << k.what;
    EXPECT_EQ(gShown.checked58, std::vector<int32>{Record(kWaveCtl, int32(k.row)).interpolation + 1}) << k.what;
    // A waveform graph draws no horizontal bars: items 7 to 9 of the bar palette are disabled.
    EXPECT_EQ(gShown.barsEnabled, (std::vector<bool>{false, false, false})) << k.what;
    // The fill-to menu: four fixed items, a separator and the two plots, the row's own disabled.
    EXPECT_EQ(gShown.fillItems, 7) << k.what;
    ASSERT_EQ(gShown.fillEnabled.size(), 7u);
    // The plots are items 6 and 7, at index 5 and 6 of the list: for the second row index 6 has to
    // be disabled and index 5 enabled. A plot cannot be filled to itself.
    EXPECT_FALSE(gShown.fillEnabled[5 + k.row]) << k.what;
    EXPECT_TRUE(gShown.fillEnabled[5 + (1 - k.row)]) << k.what;
    // Closed without a choice: nothing is left checked, the fill-to menu is taken off.
    EXPECT_TRUE(Checked(GetMenuByID(47)).empty()) << k.what;
    EXPECT_TRUE(Checked(GetMenuByID(58)).empty()) << k.what;
    EXPECT_TRUE(Checked(GetMenuByID(95)).empty()) << k.what;
    MenuItemInfo fill{};
    MGetItemInfo(GetMenuByID(71), 6, &fill);
    EXPECT_EQ(fill.submenu, nullptr) << k.what;
  }
}

// Filling to plot 1 checks item 7, after the four fixed items, the separator and plot 0. Stacked
// XY plots get only the four fixed items, so the same fill word checks nothing there. A fill word
// without bars checks item 1 of the bar palette, and one with bars checks item 1 of the fill menu.
TEST_F(GraphLegendTest, TheFillAndBarChecksFollowThePlotsFillWord) {
  struct Case {
    const char* what;
    Control c;
    int16 fill;
    std::vector<int32> fillChecked, barChecked;
    int32 items;
    bool bars;
  } cases[] = {
      {"filled to plot 1", kWaveCtl, int16(kPlotFillToPlot + 1), {7}, {1}, 7, false},
      {"filled to zero", kWaveCtl, kFillZero, {2}, {1}, 7, false},
      {"stacked XY plots", kXYCtl, kFillZero, {2}, {1}, 4, true},
      {"stacked, filled to a plot", kXYCtl, int16(kPlotFillToPlot + 1), {}, {1}, 4, true},
      {"vertical bars",
       kWaveCtl,
       int16(kBarsVertical | 1),
       {1},
       {GetPlotAttrIndex(kBarsVertical | 1, 109) + 3},
       7,
       false},
  };
  for (const Case& k : cases) {
    Record(k.c, 0).fill = k.fill;
    ObjPathFrame frame[4] = {};
    EXPECT_EQ(ClickLegend(k.c, 2, frame), kCmdHit) << k.what;
    EXPECT_EQ(gShown.checkedFill, k.fillChecked) << k.what;
    EXPECT_EQ(gShown.checked95, k.barChecked) << k.what;
    EXPECT_EQ(gShown.fillItems, k.items) << k.what;
    EXPECT_EQ(gShown.barsEnabled, (std::vector<bool>(3, k.bars))) << k.what;
    // Leaves the record unfilled for the next case that uses the same control.
    Record(k.c, 0).fill = 0;
  }
}

TEST_F(GraphLegendTest, AChoiceIsHandedToTheOperateMethod) {
  gChoice = 3;  // "Line Style" of menu 71
  // A click at h + 1 falls on the second row, which is why the path's index is 1 below.
  const int32 h = RowHeight(kWaveCtl);
  ObjPathFrame frame[4] = {};
  EXPECT_EQ(ClickLegend(kWaveCtl, h + 1, frame), kCmdOwnChange);
  EXPECT_EQ(frame[0].object, G(kWaveCtl));
  EXPECT_EQ(frame[1].object, OFindPart(heap_, G(kWaveCtl), kPartLegend, 0));
  EXPECT_EQ(int32(frame[1].kind), kGraphSubLegendChoice);
  // The item chosen in the high word and the menu's ID in the low one: 3 * 65536 + 71 = 196679.
  EXPECT_EQ(frame[1].state, 3u * 65536 + 71);
  EXPECT_EQ(frame[1].index, 1u);
  EXPECT_EQ(frame[2].kind, 0u);
}

TEST_F(GraphLegendTest, AGraphWithoutPlotRecordsShowsNoMenu) {
  Handle plots = Info(kWaveCtl)->plots;
  // The count stands at the head of the plots block. Only this number is set to 0 while the
  // records stay, so writing it back restores the graph; that happens before the checks, so a
  // failing check cannot leave the graph without its plots.
  const int32 count = *reinterpret_cast<int32*>(*plots);
  *reinterpret_cast<int32*>(*plots) = 0;
  ObjPathFrame frame[4] = {};
  const int32 got = ClickLegend(kWaveCtl, 2, frame);
  *reinterpret_cast<int32*>(*plots) = count;
  EXPECT_FALSE(gShown.opened);
  EXPECT_NE(got, kCmdOwnChange);
  EXPECT_NE(int32(frame[1].kind), kGraphSubLegendChoice);
}

// Stored graphs the mouse must survive: tool modes 9 and -1, a fill word past the stacked plots'
// fixed fill items, no plot records. Each is hovered, clicked and dragged over its plot area and
// clicked on its legend in its window: no failure, no drag from a tool mode the graph does not
// know, no menu without plot records, nothing checked for the stacked fill.
TEST(GraphMouseCorruptTest, DamagedToolsAndPlotsAreHoveredAndClickedSafely) {
  ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers());
  ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
  // Empties the list of alerts, so that those counted at the end were raised by this test.
  testkit::ClearAlerts();
  {
    // The pictures, the file and the VI live in this block, so they are gone before the window
    // test is ended.
    panelkit::RunTimePictures pictures;
    pictures.Make();
    panelkit::RunTimeFile file;
    InitPopupMenus();
    panelkit::WindowedVI vi(kLoadVI_graphtoolsbad, sizeof kLoadVI_graphtoolsbad, "qxgraphtoolsbad");
    ASSERT_NO_FATAL_FAILURE(vi.Open());
    ObjHeap heap = vi.heap();
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    MPopUpSeam old = MSetPopUpSeam(PopUpSeam);
    struct Row {
      const char* what;
      int16 tool;
      bool menu;
      int32 fillItems;
    } rows[] = {{"tool mode 9", 9, true, 7},
                {"tool mode -1", -1, true, 7},
                {"fill 300, stacked", 0, true, 4},
                {"no plot records", 2, false, 0}};
    for (int32 i = 0; i < 4; ++i) {
      SCOPED_TRACE(rows[i].what);
      const ObjID g = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, i))->control;
      // The stored tool mode has to arrive as it was saved; a value corrected while loading would
      // leave the damaged case untested.
      EXPECT_EQ(PanelObj<GraphObject>(heap, g)->toolMode, rows[i].tool);
      const ObjID xs = OFindPart(heap, g, kPartXScale, 0);
      const double x0 = ScaleMapOf(heap, xs)->firstValue, x1 = ScaleMapOf(heap, xs)->lastValue;
      const Rect area = ObjHdr(heap, OFindPart(heap, g, kContentRectID, 0))->bounds;
      const Point mid{int16((area.top + area.bottom) / 2), int16((area.left + area.right) / 2)};
      ObjPathFrame frame[6] = {};
      ObjReply reply{};
      ObjEvent hover{kObjEventIdle, mid, 0};
      (void)GraphOEventMethod(heap, g, &hover, frame, &reply);
      const WScriptedEvent script[] = {{weMouseMove, Point{int16(mid.v + 30), int16(mid.h + 40)}, 0, 0, 0, 10},
                                       {weMouseUp, Point{int16(mid.v + 30), int16(mid.h + 40)}, 0, 0, 0, 10}};
      // The transaction takes its moves from this script instead of the host's mouse: one move of
      // 30 down and 40 right, then the release at the same point. The script is taken off after
      // each transaction, so nothing of it reaches the next.
      WSetMouseScript(script, 2);
      WEvent e{};
      e.code = weMouseDown;
      std::memcpy(&e.data[0], &mid, 4);
      DoMouseTransaction(&e, heap);
      WSetMouseScript(nullptr, 0);
      EXPECT_EQ(gCurrTrack.object, 0u);
      // Only the first two graphs have a tool mode the graph does not know, and for them the drag
      // must leave the X range exactly as it was. The fourth has the zoom tool, whose drag may
      // change it.
      if (i < 2) {
        EXPECT_EQ(ScaleMapOf(heap, xs)->firstValue, x0);
        EXPECT_EQ(ScaleMapOf(heap, xs)->lastValue, x1);
      }
      const Rect legend = ObjHdr(heap, OFindPart(heap, g, kPartLegend, 0))->bounds;
      gShown = MenuState{};
      const Point on{int16(legend.top + 2), int16(legend.left + 5)};
      // Starting at the second entry leaves only the release, enough for a click on the legend.
      WSetMouseScript(script + 1, 1);
      e.code = weMouseDown;
      std::memcpy(&e.data[0], &on, 4);
      DoMouseTransaction(&e, heap);
      WSetMouseScript(nullptr, 0);
      // The graph without plot records must open no menu, and its count of fill items therefore
      // stays 0.
      EXPECT_EQ(gShown.opened, rows[i].menu);
      EXPECT_EQ(gShown.fillItems, rows[i].fillItems);
      if (i == 2) { EXPECT_TRUE(gShown.checkedFill.empty()); }
    }
    (void)MSetPopUpSeam(old);
    ReleaseCursorTable();
    EXPECT_EQ(vi.Close(), 0);
    ClearMenuItemTable();
    DisposePopupMenus();
    pictures.Forget();
  }
  panelkit::EndWindowTest();
  // Any alert raised on the way fails the test, with the alert's text as the message.
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
}

}  // namespace
