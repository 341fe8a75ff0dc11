// The selection hilite and the key-focus frame in a real window under the virtual display with
// host keys: timer 1 moves the outlines of the selected objects of copies.vi by one pen row a tick
// (each outline pixel the hilite pen of the phase),
// they go when another window takes the focus and come back with it; Tab onto a Boolean of
// Button.vi draws a 1-pixel black frame around its shown bounds and nothing else (saved as
// key-focus-frame.bmp).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eventq.h"
#include "fixtures/load_fixtures.inc"
#include "menusupp.h"
#include "objlist.h"
#include "fpinval.h"
#include "fpselect.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxinit.h"
#include "testkit.h"
#include "window.h"

namespace {

class PanelLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  // Opens the VI in its window, in front with the focus, values at their defaults.
  void OpenVI(const unsigned char* bytes, size_t size, const char* stem) {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    // The run-time's standard pens (the hilite's among them), as its start makes them.
    InitStandardPens();
    pictures_.Make();
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    SetCursorPos(0, 0);
    vi_ = std::make_unique<panelkit::WindowedVI>(bytes, size, stem);
    ASSERT_NO_FATAL_FAILURE(vi_->Open([](ObjHeap heap) { panelkit::ValuesFromDefaults(heap); }));
    heap_ = vi_->heap();
    host_ = vi_->host();
    SetForegroundWindow(host_);
    SetFocus(host_);
    panelkit::Settle(host_, 500, 500);
  }
  void TearDown() override {
    if (vi_ != nullptr) ClearSelection(vi_->heap());
    vi_.reset();
    panelkit::Pump(50);
    WSetStartupComplete(startup_);
    pictures_.Forget();
    DisposeStandardPens();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  ObjID Control(int32 i) const {
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    return PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, elements, i))->control;
  }

  panelkit::RunTimePictures pictures_;
  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
  HWND host_ = nullptr;
  Bool32 startup_ = 0;
};

constexpr COLORREF kHilite = RGB(0xCC, 0xCC, 0xCC), kOff = RGB(255, 255, 255);
constexpr uInt8 kPenRows[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};
// The hilite pen of phase k at a client pixel: the rows rotated down by k rows.
COLORREF PenPixel(int32 k, int32 x, int32 y) {
  return (kPenRows[((y - k) % 8 + 8) % 8] & (0x80 >> (x % 8))) ? kHilite : kOff;
}

class HiliteLive : public PanelLive {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenVI(kLoadVI_copies, sizeof kLoadVI_copies, "qxhilite")); }
  // Selects every control (Boolean, numeric, string, path) and shows the hilite.
  void SelectAll(std::vector<ObjID>* selected) {
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    for (int32 i = 0; i < OListCount(heap_, elements); ++i) {
      selected->push_back(Control(i));
      // The first is made the selection, the others are appended to it (as a shift-click does).
      if (i == 0) {
        ASSERT_EQ(AddToSelection(heap_, selected->back()), 0u);
        continue;
      }
      ObjID list = HeapRoot(heap_)->selection;
      ASSERT_EQ(OListInsert(heap_, &list, selected->back(), kOListAppend), kNoErr);
      HeapRoot(heap_)->selection = list;
    }
    ASSERT_EQ(selected->size(), 4u);
    ASSERT_EQ(OListCount(heap_, HeapRoot(heap_)->selection), 4);
    AddSelectionHilite(heap_);
    ASSERT_EQ(HeapRoot(heap_)->hiliteShown, 1);
  }
  uInt16 Phase() const { return HeapRoot(heap_)->hilitePhase; }
  // Runs the window layer until done answers true (bounded).
  bool LoopUntil(const std::function<bool()>& done) {
    return panelkit::PumpUntil(
        [&] {
          (void)WEventLoop(0, 0);
          return done();
        },
        5000);
  }
  // Stops timer 1 once a tick has gone by, so that the phase and the screen hold still; answers
  // the phase the outlines were last drawn with.
  uInt16 Freeze() {
    for (int32 i = 0; i < 20 && WKillTimer(vi_->window(), 1) != 0; ++i) panelkit::LoopUntilIdle(300);
    panelkit::LoopUntilIdle(300);
    return Phase();
  }
  // The client pixels of the one-pixel frames of the objects' shown bounds.
  std::vector<POINT> Frames(const std::vector<ObjID>& objs) const {
    const Rect port = (*vi_->window())->portRect;
    std::vector<POINT> pts;
    for (const ObjID obj : objs) {
      Rect r{};
      (void)OGetBounds(heap_, obj, &r, kBoundsShown);
      RectOffset(&r, int16(-port.left), int16(-port.top));
      for (int32 x = r.left; x < r.right; ++x) pts.push_back({x, r.top}), pts.push_back({x, r.bottom - 1});
      for (int32 y = r.top + 1; y < r.bottom - 1; ++y) pts.push_back({r.left, y}), pts.push_back({r.right - 1, y});
    }
    return pts;
  }
  // Where the pen's pattern starts in the client area: pattern pens line up with the screen, so
  // the window's place on it (less the port's origin) shifts them.
  POINT PatternOrigin() const {
    Rect g{};
    WGetGlobalRect(vi_->window(), &g);
    const Rect port = (*vi_->window())->portRect;
    return POINT{((g.left - port.left) % 8 + 8) % 8, ((g.top - port.top) % 8 + 8) % 8};
  }
  // The frame pixels that do not show the pen of the phase.
  int32 OffPen(const panelkit::Shot& s, const std::vector<POINT>& pts, int32 phase) const {
    const POINT o = PatternOrigin();
    int32 wrong = 0;
    for (const POINT& p : pts) wrong += s.At(p.x, p.y) != PenPixel(phase, p.x - o.x + 8, p.y - o.y + 8);
    return wrong;
  }
};

// Timer 1 moves the outlines of the selected controls one pen row a tick; another window taking
// the focus takes them away (the panel shows as before the selection) and they come back, moving
// again, when the panel's window has the focus again.
TEST_F(HiliteLive, TimerOneMovesTheOutlinesAndTheFocusHidesAndBringsThemBack) {
  const panelkit::Shot before = panelkit::GrabClient(host_, "selection-live-before");
  ASSERT_GT(before.w, 0);
  std::vector<ObjID> selected;
  ASSERT_NO_FATAL_FAILURE(SelectAll(&selected));
  const std::vector<POINT> frames = Frames(selected);
  const uInt16 start = Phase();
  ASSERT_TRUE(LoopUntil([&] { return uInt16(Phase() - start) >= 3; })) << "phase " << Phase();
  uInt16 k = Freeze();
  const panelkit::Shot moving = panelkit::GrabClient(host_, "selection-live");
  EXPECT_EQ(OffPen(moving, frames, k), 0) << "phase " << k;

  // Another window of the application takes the focus: the outlines go.
  static const uInt8 kTitle[] = "\x05Other";
  Rect r{400, 400, 460, 520};
  WindowRec** other = WNew(
      wkDocument, kTitle, [](WEvent*, uInt32) -> int32 { return 0; }, &r, 0, 1, 0);
  ASSERT_NE(other, nullptr);
  DrawSelectionHilite(heap_);  // the timer runs again
  WShow(other);
  WSelect(other);
  const bool hidden = LoopUntil([&] { return HeapRoot(heap_)->hiliteShown == 0; });
  if (hidden) {
    panelkit::Settle(host_, 300, 300);
    const panelkit::Shot off = panelkit::GrabClient(host_, "selection-live-inactive");
    int32 changed = 0;
    for (const POINT& p : frames) changed += off.At(p.x, p.y) != before.At(p.x, p.y);
    EXPECT_EQ(changed, 0);
  }
  // Back to the panel's window: they show and move again.
  WSelect(vi_->window());
  SetForegroundWindow(host_);
  const bool shown = LoopUntil([&] { return HeapRoot(heap_)->hiliteShown == 1; });
  const uInt16 back = Phase();
  const bool moved = shown && LoopUntil([&] { return uInt16(Phase() - back) >= 2; });
  k = Freeze();
  const panelkit::Shot again = panelkit::GrabClient(host_, "selection-live-again");
  WDispose(other);
  ASSERT_TRUE(hidden) << "the hilite stayed with the focus elsewhere";
  ASSERT_TRUE(shown) << "the hilite did not come back";
  EXPECT_TRUE(moved) << "phase " << Phase();
  EXPECT_EQ(OffPen(again, frames, k), 0) << "phase " << k;
}

// Each outline pixel shows the pen of the phase (and not the next phase's).
TEST_F(HiliteLive, TheOutlinesShowThePenOfThePhase) {
  std::vector<ObjID> selected;
  ASSERT_NO_FATAL_FAILURE(SelectAll(&selected));
  const uInt16 start = Phase();
  ASSERT_TRUE(LoopUntil([&] { return Phase() != start; })) << "phase " << Phase();
  const uInt16 k = Freeze();
  const panelkit::Shot shot = panelkit::GrabClient(host_, "selection-live-pen");
  for (const ObjID obj : selected) {
    SCOPED_TRACE(obj);
    EXPECT_EQ(OffPen(shot, Frames({obj}), k), 0) << "phase " << k;
    EXPECT_GT(OffPen(shot, Frames({obj}), k + 1), 0);  // the pen of the phase, not any pen
  }
}

class KeyFocusLive : public PanelLive {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenVI(kLoadVI_button, sizeof kLoadVI_button, "qxkeyfocus")); }
};

// Tab gives the Stop button the key focus: what changes on screen is a 1-pixel black rectangle
// on the edges of its shown bounds, and nothing else.
TEST_F(KeyFocusLive, TabOntoABooleanDrawsItsFrame) {
  const panelkit::Shot before = panelkit::GrabClient(host_, "key-focus-before");
  ASSERT_GT(before.w, 0);
  const ObjID stop = Control(0);
  panelkit::PressKey(VK_TAB);
  ASSERT_TRUE(panelkit::PumpUntil(
      [&] {
        (void)WEventLoop(0, 0);
        return HeapRoot(heap_)->keyFocus == stop && (ObjHdr(heap_, stop)->flags & kObjKeyFocusShown);
      },
      5000))
      << "key focus " << HeapRoot(heap_)->keyFocus;
  panelkit::Settle(host_, 300, 300);
  const panelkit::Shot after = panelkit::GrabClient(host_, "key-focus-frame");
  ASSERT_EQ(after.w, before.w);
  ASSERT_EQ(after.h, before.h);
  // The frame goes around the whole object as it shows (its shown bounds); where a black edge of
  // the object already lies under it nothing changes.
  const Rect port = (*vi_->window())->portRect;
  Rect whole{};
  (void)OGetBounds(heap_, stop, &whole, kBoundsShown);
  // The object as it shows is its button, one pixel larger (its label is not framed).
  const ObjID button = OFindPart(heap_, stop, kPartBoolean1, 0);
  ASSERT_NE(button, 0u);
  Rect expected = ObjHdr(heap_, button)->bounds;
  RectInset(&expected, -1, -1);
  EXPECT_TRUE(RectEqual(&whole, &expected));
  int32 top = after.h, changed = 0;
  for (int32 y = 0; y < after.h; ++y)
    for (int32 x = 0; x < after.w; ++x)
      if (after.At(x, y) != before.At(x, y)) top = std::min(top, y), ++changed;
  ASSERT_GT(changed, 0) << "nothing changed";
  const int32 out = whole.top - port.top - top;  // the frame's distance outside the object
  ASSERT_GE(out, -1);
  ASSERT_LE(out, 1);
  const int32 t = whole.top - port.top - out, l = whole.left - port.left - out;
  const int32 b = whole.bottom - port.top - 1 + out, r = whole.right - port.left - 1 + out;
  for (int32 y = 0; y < after.h; ++y)
    for (int32 x = 0; x < after.w; ++x) {
      const bool border = (y == t || y == b) && x >= l && x <= r ? true : (x == l || x == r) && y >= t && y <= b;
      if (border) {
        EXPECT_EQ(after.At(x, y), RGB(0, 0, 0)) << x << "," << y;
      } else {
        EXPECT_EQ(after.At(x, y), before.At(x, y)) << x << "," << y;
      }
    }
}

}  // namespace
