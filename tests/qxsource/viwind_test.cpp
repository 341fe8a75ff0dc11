// The VI window: band geometry, the hook, event routing with scripted events, and a real panel
// window under the virtual display (scrolling, sizing, drawing).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "color.h"
#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "eventq.h"
#include "fpinval.h"
#include "keytrans.h"
#include "menu.h"
#include "objheap.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxinit.h"
#include "statepnl.h"
#include "testkit.h"
#include "toolbar.h"
#include "transact.h"
#include "viwind.h"
#include "window.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::SpyCall;
using panelkit::SpyCalls;
using panelkit::SpyClass;
using panelkit::SpyLog;

// A spy class registered under one of these ids receives the messages of objects that carry it.
// The fixtures write kSpyTop into the top object's classId, or create a control with kSpyControl,
// so that the calls end up in SpyLog.
constexpr int32 kSpyTop = 150, kSpyControl = 151;

// Takes h before v, although Point stores v first. The point is copied as its four raw bytes into
// data[0], and the modifiers go into data[2].
WEvent Event(int32 code, int h = 0, int v = 0, uInt32 mods = 0) {
  WEvent e{};
  e.code = code;
  Point p{int16(v), int16(h)};
  std::memcpy(&e.data[0], &p, 4);
  e.data[2] = mods;
  return e;
}
// A key event holds its modifiers in data[2], the character in data[3] and the key code in
// data[4]. The code is widened through uInt16, so a negative one is not sign-extended; readers
// cast it back to int16.
WEvent Key(int16 vkey, uInt32 ch = 0, uInt32 mods = 0) {
  WEvent e{};
  e.code = weKey;
  e.data[2] = mods;
  e.data[3] = ch;
  e.data[4] = uInt16(vkey);
  return e;
}

// Geometry holds for every combination of the five bands.
TEST(VIWindowBands, EveryCombinationConvertsBackAndKeepsItsBandsOutsideTheContent) {
  // The expected bar thickness is the system's scroll bar size, but at least 8. A bar widens the
  // window by one pixel less than that, so a 17-pixel bar adds 16.
  const int32 s1 = std::max<int32>(8, GetSystemMetrics(SM_CYHSCROLL));
  const int32 s2 = std::max<int32>(8, GetSystemMetrics(SM_CXVSCROLL));
  for (int32 flags = 0; flags < 32; ++flags) {
    SCOPED_TRACE(flags);
    const Rect content{60, 0, 260, 300};
    Rect window, back;
    ContentToWindowRect(flags, &content, &window);
    WindowToContentRect(flags, &window, &back);
    EXPECT_TRUE(RectEqual(&back, &content));
    // The icon pane needs the taller state panel of 34 pixels, unless a menu bar is also shown;
    // then the height stays 21.
    const int32 sp = (flags & kVIWinIconPane) && !(flags & kVIWinMenuBar) ? 34 : 21;
    EXPECT_EQ(StatePanelHeight(flags), sp);
    // The state panel adds its height and one more row. With that panel alone the top is 21 + 1 =
    // 22, so the window starts at 60 - 22 = 38; with the icon pane too it is 35, and the window
    // starts at 25.
    const int32 top =
        ((flags & kVIWinMenuBar) ? MenuBarBandHeight(flags) : 0) + ((flags & kVIWinStatePanel) ? sp + 1 : 0);
    EXPECT_EQ(window.top, content.top - top);
    EXPECT_EQ(window.bottom, content.bottom + ((flags & kVIWinBottomBar) ? s1 - 1 : 0));
    EXPECT_EQ(window.right, content.right + ((flags & kVIWinRightBar) ? s2 - 1 : 0));

    // The rectangle getters work from the heap root's contentRect and windowFlags, so these two
    // assignments are enough to test the bands without a real window.
    PanelBuilder p;
    HeapRoot(p.heap())->contentRect = content;
    HeapRoot(p.heap())->windowFlags = int16(flags);
    Rect r, icon;
    using Getter = int32 (*)(Handle, Rect*);
    const struct {
      Getter get;
      int32 bit;
    } bands[] = {{GetStatePanelRect, kVIWinStatePanel},
                 {GetMenuBarRect, kVIWinMenuBar},
                 {GetBottomBarRect, kVIWinBottomBar},
                 {GetRightBarRect, kVIWinRightBar}};
    for (const auto& b : bands) {
      const int32 shown = b.get(p.heap(), &r);
      EXPECT_EQ(shown, (flags & b.bit) ? 1 : 0);
      if (!shown) {
        EXPECT_TRUE(RectIsEmpty(&r));
        continue;
      }
      EXPECT_FALSE(RectSect(&r, &content, nullptr)) << "band over the content";
      EXPECT_GE(r.top, window.top);
      EXPECT_LE(r.right, window.right + 1);  // the bottom bar reaches one past the content
      EXPECT_LE(r.bottom, window.bottom + 1);
    }
    // The icon pane takes the right end of the state panel's row, so the state panel must stop
    // exactly where the pane starts.
    if (GetIconPaneRect(p.heap(), &r, &icon)) {
      EXPECT_EQ(RectWidth(&r), kIconPaneWidth);
      EXPECT_EQ(r.right, window.right);
      EXPECT_TRUE(RectContainsRect(&icon, &r));
      Rect sp2;
      if (GetStatePanelRect(p.heap(), &sp2)) { EXPECT_EQ(sp2.right, r.left); }
    }
    if (GetStatePanelRect(p.heap(), &r)) { EXPECT_EQ(RectHeight(&r), sp + 1); }
  }
}

TEST(VIWindowHook, InstallsOnceRemovesOnceAndIgnoresOtherModes) {
  auto proc = [](WEvent*, uInt32) -> int32 { return 1; };
  auto other = [](WEvent*, uInt32) -> int32 { return 2; };
  // An answer of 1 means that nothing changed: there was no hook to remove, or one was already
  // installed. The mode 5 call answers 0 and still leaves the first hook in place.
  EXPECT_EQ(SetVIWindowHook(0, nullptr, 0, 0), 1);  // none installed
  // The last argument chooses the moment: 1 runs the hook before the event is handled, 0 runs it
  // after nothing else has taken the event.
  EXPECT_EQ(SetVIWindowHook(1, proc, 7, 1), 0);
  EXPECT_EQ(SetVIWindowHook(1, other, 8, 0), 1);  // the first stays
  EXPECT_EQ(SetVIWindowHook(5, other, 8, 0), 0);
  PanelBuilder p;
  WEvent k = Key(vkAscii, 'a');
  // The heap handle travels in the handler's 32-bit argument, as it does in the last argument of
  // WNew. An answer of 1 rather than 2 proves that the first procedure ran.
  EXPECT_EQ(VIWindowEventHandler(&k, uInt32(uintptr_t(p.heap()))), 1);  // the pre hook of the first
  EXPECT_EQ(SetVIWindowHook(0, nullptr, 0, 0), 0);
  EXPECT_EQ(SetVIWindowHook(0, nullptr, 0, 0), 1);
}

// A panel whose top object is a spy: every message the window layer sends it is recorded.
class VIWindowRouting : public testing::Test {
 protected:
  void SetUp() override {
    SpyLog().clear();
    ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kSpyTop);
    HeapRoot(p_.heap())->contentRect = Rect{30, 0, 230, 300};
    HeapRoot(p_.heap())->windowFlags = int16(kVIWinStatePanel | kVIWinBottomBar | kVIWinRightBar);
    seen_.clear();
    // The event is copied out of the message because args[0] is just the address of the sender's
    // record. seen_ is static, so the lambda reaches it without a capture.
    top_.Answer(oEvent, [](const SpyCall& c) {
      ObjEvent ev;
      std::memcpy(&ev, reinterpret_cast<void*>(c.args[0]), sizeof ev);
      seen_.push_back(ev);
      return int32(kCmdIdle);
    });
  }
  void TearDown() override {
    (void)SetVIWindowHook(0, nullptr, 0, 0);
    // The object gets its real class back before the fixture's members are destroyed.
    ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kClassFrontPanel);
  }
  // The event is passed by value, since key handling may rewrite it in place.
  int32 Send(WEvent e) { return VIWindowEventHandler(&e, uInt32(uintptr_t(p_.heap()))); }
  static inline std::vector<ObjEvent> seen_;
  // Declared before p_, so the spy class is constructed first and destroyed last: it still exists
  // while the panel that uses its id is being torn down.
  SpyClass top_{kSpyTop, kClassFrontPanel};
  PanelBuilder p_;
};

TEST_F(VIWindowRouting, PressesGoToTheTopObjectOnlyInsideTheContent) {
  struct Row {
    int h, v;
    // The content is 30 to 230 high and 0 to 300 wide, with the bottom and right edges excluded.
    // So (299, 229) is the last pixel inside, while v = 5 lies above the content and v = 231 below
    // it.
    size_t events;
  } rows[] = {{10, 100, 1}, {299, 229, 1}, {10, 5, 0}, {10, 231, 0}};
  for (const Row& r : rows) {
    seen_.clear();
    Send(Event(weMouseDown, r.h, r.v));
    ASSERT_EQ(seen_.size(), r.events) << r.h << "," << r.v;
    if (r.events == 0) continue;
    const ObjEvent ev = seen_[0];
    EXPECT_EQ(ev.mode, uInt32(kObjEventClick));
    EXPECT_EQ(ev.where.h, r.h);
    EXPECT_EQ(ev.where.v, r.v);
  }
  SpyLog().clear();
  Send(Event(weMouseMove, 40, 60));
  ASSERT_EQ(SpyCalls(oEvent).size(), 1u);
  Send(Event(wePopupClick, 40, 60));  // a VI-less panel counts as no dialog: the pop-up click is routed
  // The log was not cleared between the two sends, so the move and the pop-up click add up to two.
  EXPECT_EQ(SpyCalls(oEvent).size(), 2u);
}

TEST_F(VIWindowRouting, KeysReachThePostHookOnlyWhenNothingTookThem) {
  // A hook is a plain function pointer and its lambda can capture nothing, so the counter is
  // static. It is reset by hand because a static keeps its value if the test is repeated.
  static int32 posted;
  posted = 0;
  ASSERT_EQ(SetVIWindowHook(
                1, [](WEvent*, uInt32) -> int32 { return ++posted, 5; }, 0, 0),
            0);
  // No focus: the key asks the Front Panel for a control; the spy gives none.
  EXPECT_EQ(Send(Key(vkAscii, 'a')), 5);
  EXPECT_EQ(posted, 1);
  top_.Answer(oDoit, [](const SpyCall&) { return 1; });
  // The spy now answers 1 to oDoit, which counts as taking the key: the handler returns 0 and the
  // post hook's counter stays at 1.
  EXPECT_EQ(Send(Key(vkAscii, 'b')), 0);
  EXPECT_EQ(posted, 1);
  (void)SetVIWindowHook(0, nullptr, 0, 0);
  static int32 pre;
  pre = 0;
  ASSERT_EQ(SetVIWindowHook(
                1, [](WEvent*, uInt32) -> int32 { return ++pre; }, 0, 1),
            0);
  SpyLog().clear();
  // The pre hook returns its incremented counter, 1. That nonzero answer becomes the handler's
  // result and ends the routing.
  EXPECT_EQ(Send(Key(vkAscii, 'c')), 1);
  EXPECT_TRUE(SpyCalls(oDoit).empty());  // stopped at the pre hook
}

TEST_F(VIWindowRouting, EnterBecomesALineFeedUnlessAModifierAsksOtherwise) {
  struct Row {
    uInt32 mods;
    bool lineFeed;
  } rows[] = {{0, true}, {wmShift, false}, {wmOpt, false}, {wmExtended, false}};
  for (const Row& r : rows) {
    WEvent e = Key(vkEnter, 0, r.mods);
    (void)VIWindowKey(&e, p_.heap());
    // The key is changed inside the event itself: a plain Enter becomes an ordinary character key
    // with character 10, and with a modifier it keeps its code.
    EXPECT_EQ(int16(e.data[4]), r.lineFeed ? vkAscii : vkEnter) << r.mods;
    if (r.lineFeed) { EXPECT_EQ(e.data[3], 10u); }
  }
  const uInt32 saved = gQXPrefs[kPrefReturnKeyAction];
  // With the preference at 1 the roles swap: a plain Enter stays Enter, and Enter with wmOpt
  // becomes the line feed. The preferences are global, so the old value is put back before the
  // checks.
  gQXPrefs[kPrefReturnKeyAction] = 1;
  WEvent plain = Key(vkEnter), ctrl = Key(vkEnter, 0, wmOpt);
  (void)VIWindowKey(&plain, p_.heap());
  (void)VIWindowKey(&ctrl, p_.heap());
  gQXPrefs[kPrefReturnKeyAction] = saved;
  EXPECT_EQ(int16(plain.data[4]), vkEnter);
  EXPECT_EQ(int16(ctrl.data[4]), vkAscii);
}

TEST_F(VIWindowRouting, DocumentBoundsGrowByAQuarterWithBarsAndStayIn16Bits) {
  ObjHdr(p_.heap(), p_.top())->bounds = Rect{40, 20, 140, 220};
  // GetContentRect can answer from a stored rectangle, so the heap is marked stale after each
  // change of the bounds; otherwise the previous result could come back.
  InvalContentRect(p_.heap());
  Rect doc;
  GetContentRect(p_.heap(), &doc);
  // The content is 200 high and 300 wide, so the margins are 50 and 75. Bounds of 40, 20, 140, 220
  // become -10, -55, 190, 295.
  EXPECT_EQ(doc.top, 40 - 50);
  EXPECT_EQ(doc.left, 20 - 75);
  EXPECT_EQ(doc.bottom, 140 + 50);
  EXPECT_EQ(doc.right, 220 + 75);
  HeapRoot(p_.heap())->windowFlags = int16(kVIWinStatePanel);
  ObjHdr(p_.heap(), p_.top())->bounds = Rect{-32760, -32760, 32760, 32760};
  InvalContentRect(p_.heap());
  GetContentRect(p_.heap(), &doc);
  // These bounds lie 8 and 7 pixels from the 16-bit limits, and the margin would carry them past.
  // The edges must stop at the limits, because a wrapped top would turn into a large positive
  // number.
  EXPECT_EQ(doc.top, -32768);
  EXPECT_EQ(doc.right, 32767);
  ObjHdr(p_.heap(), p_.top())->bounds = Rect{0, 0, 0, 0};  // nothing: the content itself
  InvalContentRect(p_.heap());
  GetContentRect(p_.heap(), &doc);
  EXPECT_TRUE(RectEqual(&doc, &HeapRoot(p_.heap())->contentRect));
}

// A real panel window: its handler is the VI window's, its heap a built panel with a spy control.
class VIWindowLive : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
    // The global preferences are saved, then replaced by the stock image, so the tests do not
    // depend on what ran before. TearDown copies them back.
    savedPrefs_.assign(gQXPrefs, gQXPrefs + kPrefWords);
    std::memcpy(gQXPrefs, QXPrefsImage(), sizeof gQXPrefs);
    gQXPrefs[kPrefShowTipStrings] = 0;
    HeapRoot(p_.heap())->windowFlags = int16(kVIWinStatePanel | kVIWinIconPane | kVIWinBottomBar | kVIWinRightBar);
    control_ = p_.AddControl(kSpyControl, Rect{20, 20, 60, 120});
    Rect content{0, 0, 200, 300}, window;
    ContentToWindowRect(HeapRoot(p_.heap())->windowFlags, &content, &window);
    // The frame starts above the content, here at -35 for the tall state panel and its row. The
    // vertical shift is therefore 100 + 35 = 135, which puts the frame's top at 100 and the
    // content's at 135.
    RectOffset(&window, 100, 100 - window.top);
    static const uInt8 kTitle[] = "\x05Panel";
    w_ = WNew(wkDocument | wkResizable, kTitle, VIWindowEventHandler, &window, 0, 1, uInt32(uintptr_t(p_.heap())));
    ASSERT_NE(w_, nullptr);
    // The handler must have stored the window in the heap root while WNew was still running; later
    // calls that get just the heap find the window there.
    ASSERT_EQ(HeapRoot(p_.heap())->window, w_);
  }
  void TearDown() override {
    DisposePanelUpdateRgn(p_.heap());
    // The current port is detached before the window goes away, so it does not point at a disposed
    // window. w_ can be null here if SetUp stopped early.
    ISetPort(0, nullptr);
    if (w_ != nullptr) WDispose(w_);
    // A few rounds of the loop let messages left by the disposal be handled while the queue still
    // exists.
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WDisposeEventQueue();
    ReleaseCursorTable();
    DMgrFinish();
    IMgrFinish();
    std::memcpy(gQXPrefs, savedPrefs_.data(), sizeof gQXPrefs);
    // Alerts are reported last, so those raised during the teardown also fail the test.
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  HWND Host() { return static_cast<HWND>((*w_)->host); }
  RECT UpdateBox() {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(Host(), r, FALSE);
    RECT box{};
    GetRgnBox(r, &box);
    DeleteObject(r);
    return box;
  }
  bool Invalid(int x, int y) {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    // The update region is copied without erasing or validating anything, so several points can be
    // asked about in a row. The point is in client coordinates.
    GetUpdateRgn(Host(), r, FALSE);
    const bool in = PtInRegion(r, x, y) != 0;
    DeleteObject(r);
    return in;
  }
  Rect Content() { return HeapRoot(p_.heap())->contentRect; }
  // A press at the client point (h, v), released at once, through the window's event loop.
  void ClickBar(int h, int v, bool) {
    // Both messages are queued before the loop runs, so code that tracks the mouse after the press
    // finds the release already waiting.
    PostMessageA(Host(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(h, v));
    PostMessageA(Host(), WM_LBUTTONUP, 0, MAKELPARAM(h, v));
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
  }

  SpyClass spy_{kSpyControl, kClassNumeric};
  PanelBuilder p_;
  ObjID control_ = 0;
  WindowRec** w_ = nullptr;
  std::vector<uInt32> savedPrefs_;
};

TEST_F(VIWindowLive, CreateLaysTheContentOutInsideTheBands) {
  if (!Host()) GTEST_SKIP() << "no host window";
  const Rect c = Content();
  Rect port;
  WGetPortRect(w_, &port);
  EXPECT_EQ(c.top, port.top + 35);  // a 34-pixel state panel and its black row
  EXPECT_EQ(c.left, port.left);
  EXPECT_EQ(RectHeight(&c), 200);
  EXPECT_EQ(RectWidth(&c), 300);
}

TEST_F(VIWindowLive, ArrowsScrollByWhatRemainsAndPagesNeverPassTheEnd) {
  if (!Host()) GTEST_SKIP() << "no host window";
  // The document reaches 10 pixels right of the content.
  ObjHdr(p_.heap(), p_.top())->bounds = Rect{0, 0, 100, 100};
  HeapRoot(p_.heap())->windowFlags = int16(HeapRoot(p_.heap())->windowFlags);
  InvalContentRect(p_.heap());
  Rect doc;
  GetContentRect(p_.heap(), &doc);
  const Rect c0 = Content();
  // Make the document end exactly 10 pixels past the content's right edge.
  HeapRoot(p_.heap())->docBounds = Rect{c0.top, c0.left, c0.bottom, int16(c0.right + 10)};
  // Clearing the stale flag keeps the hand-set docBounds: with the flag still set, they would be
  // computed again from the top object's bounds.
  ObjHeapHdr(p_.heap())->flags &= ~kHeapDocStale;
  Rect bar;
  ASSERT_TRUE(GetBottomBarRect(p_.heap(), &bar));
  // Three pixels in from the bar's right end lies on the right arrow.
  const int arrowH = bar.right - 3, arrowV = (bar.top + bar.bottom) / 2;
  // The bar's coordinates move with the origin; convert the point to the host's client area.
  Rect port;
  WGetPortRect(w_, &port);
  ClickBar(arrowH - port.left, arrowV - port.top, false);
  Rect c1 = Content();
  EXPECT_EQ(c1.left, c0.left + 10);
  Rect p1;
  WGetPortRect(w_, &p1);
  // Scrolling moves the port's origin along with the content, so port coordinates taken earlier no
  // longer match the client area. Later clicks subtract the new origin.
  EXPECT_EQ(p1.left, port.left + 10);
  // At the end already: the arrow moves nothing further.
  ASSERT_TRUE(GetBottomBarRect(p_.heap(), &bar));
  // The right limit is the same as before. The content's right edge has already moved by 10 and
  // now meets it, so nothing is left to scroll.
  HeapRoot(p_.heap())->docBounds = Rect{c0.top, c0.left, c0.bottom, int16(c0.right + 10)};
  ObjHeapHdr(p_.heap())->flags &= ~kHeapDocStale;
  ClickBar(bar.right - 3 - p1.left, arrowV - p1.top, false);
  EXPECT_EQ(Content().left, c1.left);

  // A page down on the right bar when 50 pixels remain moves 50, not a page.
  Rect c2 = Content();
  HeapRoot(p_.heap())->docBounds = Rect{c2.top, c2.left, int16(c2.bottom + 50), c2.right};
  ObjHeapHdr(p_.heap())->flags &= ~kHeapDocStale;
  ASSERT_TRUE(GetRightBarRect(p_.heap(), &bar));
  Rect p2;
  WGetPortRect(w_, &p2);
  // Thirty pixels above the bar's end is past the arrow, in the part that pages down.
  ClickBar((bar.left + bar.right) / 2 - p2.left, bar.bottom - 30 - p2.top, true);
  EXPECT_EQ(Content().top, c2.top + 50);
  const Rect c3 = Content();
  EXPECT_EQ(RectHeight(&c3), 200);
}

TEST_F(VIWindowLive, SizingInvalidatesTheBandsAtTheirOldAndNewPlaces) {
  if (!Host()) GTEST_SKIP() << "no host window";
  // The update region is emptied first, so that marks found later come from the size event.
  ValidateRect(Host(), nullptr);
  Rect oldBottom, oldRight;
  ASSERT_TRUE(GetBottomBarRect(p_.heap(), &oldBottom));
  ASSERT_TRUE(GetRightBarRect(p_.heap(), &oldRight));
  // The port shrinks by 40 x 30 (the host window keeps its size: only the handler's marks count).
  RECT cr;
  GetClientRect(Host(), &cr);
  cr.right -= 40;
  cr.bottom -= 30;
  Rect port;
  WGetPortRect(w_, &port);
  (*w_)->portRect = Rect{port.top, port.left, int16(port.top + cr.bottom), int16(port.left + cr.right)};
  WEvent e = Event(weWindSize);
  e.window = w_;
  (void)VIWindowEventHandler(&e, uInt32(uintptr_t(p_.heap())));
  Rect newBottom, newRight;
  ASSERT_TRUE(GetBottomBarRect(p_.heap(), &newBottom));
  ASSERT_TRUE(GetRightBarRect(p_.heap(), &newRight));
  EXPECT_NE(newBottom.top, oldBottom.top);
  // The old places must be repainted because the bars have left them, the new ones because the
  // bars now stand there.
  EXPECT_TRUE(Invalid(oldBottom.left + 5, oldBottom.top + 2));
  EXPECT_TRUE(Invalid(newBottom.left + 5, newBottom.top + 2));
  EXPECT_TRUE(Invalid(oldRight.left + 2, oldRight.top + 5));
  EXPECT_TRUE(Invalid(newRight.left + 2, newRight.bottom - 5));
  EXPECT_FALSE(Invalid(newBottom.left + 50, newBottom.top - 50));  // the content is not
  EXPECT_EQ(Content().bottom, port.top + cr.bottom - (std::max<int32>(8, GetSystemMetrics(SM_CYHSCROLL)) - 1));
  // The document's margins are a quarter of the content's size, so a new size makes the stored
  // document rectangle stale.
  EXPECT_TRUE(ObjHeapHdr(p_.heap())->flags & kHeapDocStale);
}

TEST_F(VIWindowLive, DrawPaintsTheStatePanelAndSendsDrawToTheTopObject) {
  if (!Host()) GTEST_SKIP() << "no host window";
  // This fixture spies on a control only, so the test registers its own class for the top object.
  // The object's real class is restored at the end, before this spy is destroyed.
  SpyClass top{kSpyTop, kClassFrontPanel};
  ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kSpyTop);
  SpyLog().clear();
  InvalidateRect(Host(), nullptr, FALSE);
  WUpdate(w_);
  RECT cr;
  GetClientRect(Host(), &cr);
  panelkit::OffscreenDIB shot(cr.right, cr.bottom);
  panelkit::CopyWindowPixels(Host(), shot);
  shot.Save("viwindow-bands");
  Rect sp;
  ASSERT_TRUE(GetStatePanelRect(p_.heap(), &sp));
  Rect port;
  WGetPortRect(w_, &port);
  // Subtracting the port's origin gives client coordinates for the picture. The rectangle's bottom
  // is excluded, so one less is the band's last row, the black one.
  const int y0 = sp.top - port.top, y1 = sp.bottom - port.top - 1;
  const int x1 = sp.right - port.left;
  for (int x = 0; x < x1; x += 7) {
    EXPECT_EQ(shot.Pixel(x, y0), RGB(0xEE, 0xEE, 0xEE)) << x;
    EXPECT_EQ(shot.Pixel(x, y1), RGB(0, 0, 0)) << x;
  }
  EXPECT_EQ(shot.Pixel(x1 - 1, y0 + 5), RGB(0xEE, 0xEE, 0xEE));
  EXPECT_FALSE(SpyCalls(oDraw).empty());
  ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kClassFrontPanel);
}

// An update draws at once what its region meets, whatever the host has marked: over the state
// panel only the band is painted and the panel's objects are not drawn; over the content the top
// object draws; without a region, everything.
TEST_F(VIWindowLive, UpdateDrawsWhatTheRegionMeetsAtOnce) {
  if (!Host()) GTEST_SKIP() << "no host window";
  SpyClass top{kSpyTop, kClassFrontPanel};
  ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kSpyTop);
  Rect port, sp;
  WGetPortRect(w_, &port);
  ASSERT_TRUE(GetStatePanelRect(p_.heap(), &sp));
  Rect content = Content();
  RECT cr;
  GetClientRect(Host(), &cr);
  // Black pixels make an unpainted band visible, and validating leaves the host with no pending
  // region. What appears afterwards was drawn because of the region given to UpdateVIWindow.
  auto blacken = [&] {
    HDC dc = GetDC(Host());
    FillRect(dc, &cr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(Host(), dc);
    ValidateRect(Host(), nullptr);
    SpyLog().clear();
  };
  auto bandPainted = [&] {
    panelkit::OffscreenDIB shot(cr.right, cr.bottom);
    panelkit::CopyWindowPixels(Host(), shot);
    return shot.Pixel(5, sp.top - port.top) == RGB(0xEE, 0xEE, 0xEE);
  };
  static const struct Case {
    const char* what;
    int32 where;  // 0 the state panel, 1 the content, 2 no region
    bool band, objects;
  } kCases[] = {{"state panel", 0, true, false}, {"content", 1, false, true}, {"whole window", 2, true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    blacken();
    Rect r = c.where == 0 ? sp : content;
    void* rgn = c.where == 2 ? nullptr : DNewRectRgn(&r);
    UpdateVIWindow(p_.heap(), rgn, 0);
    // The caller still owns the region after the update and disposes of it here.
    if (rgn != nullptr) DDisposeRgn(rgn);
    EXPECT_EQ(bandPainted(), c.band);
    EXPECT_EQ(!SpyCalls(oDraw).empty(), c.objects);
  }
  PanelBuilder windowless;
  UpdateVIWindow(windowless.heap(), nullptr, 0);  // nothing to draw into
  ObjBlockOf(p_.heap(), p_.top())->classId = uInt32(kClassFrontPanel);
}

// A draw clips itself to its update rectangle only while it paints: afterwards the window is
// clipped to its whole content again, so that drawing outside paints (a value displayed, a
// chart's new points) reaches every object, after a window has grown as before.
TEST_F(VIWindowLive, ADrawLeavesTheWindowClippedToItsWholeContent) {
  if (!Host()) GTEST_SKIP() << "no host window";
  static const struct Case {
    const char* what;
    int32 grow;   // pixels the window grows by (right and down) before the update, from the last row
    int32 where;  // 0 a corner of the content, 1 the state panel and the content's top, 2 all
  } kCases[] = {{"content corner", 0, 0},
                {"band and content", 0, 1},
                {"whole window", 0, 2},
                {"grown, content corner", 60, 0},
                {"grown, whole window", 40, 2}};
  int32 grown = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The growth adds up over the rows, since the same window is used throughout: the expected
    // content widths are 300, 300, 300, 360 and 400.
    grown += c.grow;
    if (c.grow != 0) {
      Rect outer;
      WGetGlobalRect(w_, &outer);
      outer.bottom = int16(outer.bottom + c.grow);
      outer.right = int16(outer.right + c.grow);
      WSetGlobalRect(w_, &outer);
    }
    // Earlier paints must be finished first, or their areas would join the small rectangle
    // invalidated below.
    ASSERT_TRUE(panelkit::WaitPainted(Host(), 5000));
    Rect port;
    WGetPortRect(w_, &port);
    const Rect content = Content();
    ASSERT_EQ(RectWidth(&content), 300 + grown);
    RECT r{content.left - port.left, content.top - port.top, content.left - port.left + 8, content.top - port.top + 8};
    if (c.where == 1) r.top = 0;
    if (c.where == 2) GetClientRect(Host(), &r);
    InvalidateRect(Host(), &r, FALSE);
    WUpdate(w_);
    WindowRec** saved = nullptr;
    // WSetup makes the window's port current, so gPort shows the clip that drawing outside a paint
    // would get. WDone puts the previous port back.
    WSetup(w_, &saved);
    EXPECT_TRUE(RectEqual(&gPort.clipRect, &content)) << gPort.clipRect.top << "," << gPort.clipRect.left << " .. "
                                                      << gPort.clipRect.bottom << "," << gPort.clipRect.right;
    // This corner lies far from the 8-pixel square updated in the first row. It would be invisible
    // if the clip had stayed at the update rectangle.
    const Rect farCorner{int16(content.bottom - 4), int16(content.right - 4), content.bottom, content.right};
    EXPECT_EQ(WRectVisible(&farCorner), 1);
    WDone(saved);
  }
}

TEST(TipWindow, PlacesItselfBelowThenAboveThenBesideTheRectangle) {
  Rect area;
  WGetWorkArea(0, &area);
  RectInset(&area, kTipWorkAreaInset, kTipWorkAreaInset);
  const Rect mid{int16(area.top + 100), int16(area.left + 100), int16(area.top + 120), int16(area.left + 140)};
  Rect tip{0, 0, 16, 60};
  RectOffset(&tip, mid.left, mid.bottom + kTipGap);
  EXPECT_EQ(TipTryPlace(&tip, &area, &mid), 1);
  EXPECT_EQ(tip.top, mid.bottom + kTipGap);
  // At the bottom of the work area, below is pinned back over the rectangle: refused.
  const Rect low{int16(area.bottom - 20), int16(area.left + 100), area.bottom, int16(area.left + 140)};
  Rect below{0, 0, 16, 60};
  RectOffset(&below, low.left, low.bottom + kTipGap);
  // The tip is 16 high, so pinning it to the area's bottom puts its top at bottom - 16. The
  // rectangle starts at bottom - 20, and the two overlap.
  EXPECT_EQ(TipTryPlace(&below, &area, &low), 0);
}

TEST(TipWindow, HideWithoutATipAnswersZeroAndShorterTextsKeepTheSize) {
  EXPECT_EQ(TipHide(), 0);
  WDisposeEventQueue();
  ASSERT_EQ(WMakeEventQueue(), kNoErr);
  WSetStartupComplete(1);
  WInitInternalWindows();
  WNDCLASSA probe;
  // Windows refuses to register a class name twice in one module, so registration is skipped if an
  // earlier test has already done it.
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
  Rect area;
  WGetWorkArea(0, &area);
  const Rect r{int16(area.bottom - 30), int16(area.left + 200), int16(area.bottom - 10), int16(area.left + 260)};
  // Pascal strings: the first byte is the length, 0x16 for the 22 characters here and 2 for the
  // short text.
  static const uInt8 kLong[] =
      "\x16"
      "origin 1000, 2000 wide";
  static const uInt8 kShort[] =
      "\x02"
      "ok";
  ASSERT_EQ(TipShow(kLong, &r), kNoErr);
  auto w = static_cast<WindowRec**>(TipWindow());
  ASSERT_NE(w, nullptr);
  Rect g;
  WGetGlobalRect(w, &g);
  EXPECT_LE(g.bottom, r.top - kTipGap + 1);  // above: below would leave the work area
  Rect before;
  WGetPortRect(w, &before);
  EXPECT_EQ(TipSetText(kShort), kNoErr);
  Rect after;
  WGetPortRect(w, &after);
  // A shorter text reuses the open tip at its old width; the text itself must still change.
  EXPECT_EQ(RectWidth(&after), RectWidth(&before));
  EXPECT_EQ(testkit::TextOfP(TipText()), "ok");
  EXPECT_EQ(TipHide(), 1);
  EXPECT_EQ(TipWindow(), nullptr);
  (void)WEventLoop(0, 0);
  WDisposeEventQueue();
}

}  // namespace
