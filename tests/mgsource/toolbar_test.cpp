// The tip window in real windows: where it goes against a work area made smaller by a task bar
// the test injects, how it grows with a longer text, what it paints, and keys typed while it
// shows going to the front document window.
#include "toolbar.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "drawmgr.h"
#include "drawport.h"
#include "eventq.h"
#include "image.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

// A task bar always on top along the bottom of the screen, 200 pixels high.
RECT gBar;
uintptr_t AppBar(uInt32 message, void* data) {
  auto* bar = static_cast<APPBARDATA*>(data);
  if (message == ABM_GETSTATE) return ABS_ALWAYSONTOP;
  if (message == ABM_GETTASKBARPOS) {
    bar->rc = gBar;
    return 1;
  }
  return 0;
}

std::vector<WEvent> gKeys;
int32 DocHandler(WEvent* ev, uInt32) {
  if (ev->code == weKey) gKeys.push_back(*ev);
  return 0;
}

class TipTest : public testing::Test {
 protected:
  void SetUp() override {
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    WSetHostFacts(nullptr, GetVersion(), "");
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
    Rect screen;
    WGetScreenRect(0, &screen);
    gBar = RECT{screen.left, screen.bottom - 200, screen.right, screen.bottom};
    saved_ = WSetAppBarSeam(AppBar);
    WGetWorkArea(0, &area_);
    ASSERT_EQ(area_.bottom, screen.bottom - 200) << "the injected task bar is not seen";
    RectInset(&area_, kTipWorkAreaInset, kTipWorkAreaInset);
    gKeys.clear();
  }
  void TearDown() override {
    (void)TipHide();
    for (WindowRec** w : made_) WDispose(w);
    (void)WEventLoop(0, 0);
    (void)WEventLoop(0, 0);
    (void)WSetAppBarSeam(saved_);
    WDisposeEventQueue();
    ISetPort(0, nullptr);
    DMgrFinish();
    IMgrFinish();
  }
  Rect Global() {
    Rect g;
    WGetGlobalRect(static_cast<WindowRec**>(TipWindow()), &g);
    return g;
  }
  WAppBarSeam saved_ = nullptr;
  Rect area_{};
  std::vector<WindowRec**> made_;
};

Rect R(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}

TEST_F(TipTest, PlacedBelowAboveOrBesideInsideTheWorkArea) {
  static const uInt8 kText[] =
      "\x0b"
      "a tip text.";
  const int32 l = area_.left, t = area_.top, r = area_.right, b = area_.bottom;
  enum Where { kBelow, kAbove, kRight, kLeft };
  static const struct {
    const char* name;
    int32 left, top, right, bottom;  // offsets from the work area's corners
    bool fromRight, fromBottom;
    Where where;
  } kCases[] = {
      {"in the middle", 200, 200, 260, 220, false, false, kBelow},
      {"at the bottom edge", 200, 20, 260, 0, false, true, kAbove},
      // As tall as the work area at its right edge: neither below nor above, and the right is
      // pinned back over it.
      {"bottom-right corner, full height", 60, 0, 0, 0, true, true, kLeft},
      {"left edge, full height", 0, 0, 60, 0, false, true, kRight},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Rect target = R(c.fromRight ? r - c.left : l + c.left, c.fromBottom && c.where != kAbove ? t : t + c.top,
                    c.fromRight ? r - c.right : l + c.right, c.fromBottom ? b - c.bottom : t + c.bottom);
    if (c.where == kAbove) target = R(l + c.left, b - c.top, l + c.right, b);
    ASSERT_EQ(TipShow(kText, &target), kNoErr);
    const Rect g = Global();
    EXPECT_TRUE(RectContainsRect(&g, &area_)) << g.left << "," << g.top << "," << g.right << "," << g.bottom;
    EXPECT_FALSE(RectSect(&g, &target, nullptr));
    switch (c.where) {
      case kBelow: EXPECT_EQ(g.top, target.bottom + kTipGap); break;
      case kAbove: EXPECT_EQ(g.bottom, target.top - kTipGap); break;
      case kRight: EXPECT_EQ(g.left, target.right + kTipGap); break;
      case kLeft: EXPECT_EQ(g.right, target.left - kTipGap); break;
    }
    EXPECT_EQ(TipHide(), 1);
  }
  EXPECT_EQ(TipHide(), 0);  // none shown: nothing to do
  EXPECT_EQ(TipWindow(), nullptr);
}

TEST_F(TipTest, AShorterTextKeepsTheSizeALongerOneGrowsAboutTheCentre) {
  static const uInt8 kMid[] =
      "\x0a"
      "middling x";
  static const uInt8 kShort[] =
      "\x02"
      "ok";
  static const uInt8 kLong[] =
      "\x28"
      "a much longer text than the first one is";
  const Rect target = R(area_.left + 300, area_.top + 200, area_.left + 360, area_.top + 220);
  ASSERT_EQ(TipShow(kMid, &target), kNoErr);
  const Rect first = Global();
  ASSERT_EQ(TipSetText(kShort), kNoErr);
  Rect now = Global();
  EXPECT_TRUE(RectEqual(&now, &first));
  EXPECT_EQ(testkit::TextOfP(TipText()), "ok");
  ASSERT_EQ(TipSetText(kLong), kNoErr);
  now = Global();
  EXPECT_GT(RectWidth(&now), RectWidth(&first));
  Point a, b;
  RectCenter(&first, &a);
  RectCenter(&now, &b);
  EXPECT_LE(std::abs(a.h - b.h), 1);
  EXPECT_LE(std::abs(a.v - b.v), 1);
  // The same text again changes nothing.
  ASSERT_EQ(TipSetText(kLong), kNoErr);
  Rect again = Global();
  EXPECT_TRUE(RectEqual(&again, &now));
}

// Painted: the tip colour inside a black frame with black text; saved for a person to look at.
TEST_F(TipTest, PaintsItsTextOnTheTipColour) {
  static const uInt8 kText[] =
      "\x0b"
      "Tip: 42 Hz.";
  const Rect target = R(area_.left + 100, area_.top + 100, area_.left + 160, area_.top + 120);
  const uInt32 savedBack = WGetPrefs()->tipBackground;
  WGetPrefs()->tipBackground = 0xFFFF80;  // the preferences' default
  ASSERT_EQ(TipShow(kText, &target), kNoErr);
  auto w = static_cast<WindowRec**>(TipWindow());
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  Rect port;
  WGetPortRect(w, &port);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  panelkit::OffscreenDIB shot(RectWidth(&port), RectHeight(&port));
  const COLORREF tip = RGB(WGetPrefs()->tipBackground >> 16, (WGetPrefs()->tipBackground >> 8) & 0xFF,
                           WGetPrefs()->tipBackground & 0xFF);
  // Read back from the screen until the host shows the drawing (its frame's corner), bounded: a
  // loaded display server shows it a moment after the drawing calls return.
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(20)) {
    UpdateWindow(host);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    TipDraw();
    GdiFlush();
    HDC screen = GetDC(nullptr);
    BitBlt(shot.DC(), 0, 0, shot.width(), shot.height(), screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    if (shot.Pixel(0, 0) == RGB(0, 0, 0) && shot.Pixel(1, 1) == tip) break;
  }
  EXPECT_TRUE(shot.Save("tip"));
  EXPECT_EQ(shot.Pixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(shot.Pixel(shot.width() - 1, shot.height() - 1), RGB(0, 0, 0));
  EXPECT_EQ(shot.Pixel(1, 1), tip);
  int32 ink = 0;
  for (int y = 1; y < shot.height() - 1; ++y)
    for (int x = 1; x < shot.width() - 1; ++x) ink += shot.Pixel(x, y) != tip;
  EXPECT_GT(ink, 10);  // the text
  WGetPrefs()->tipBackground = savedBack;
}

// Keys typed while the tip shows go on to the front document window.
TEST_F(TipTest, KeysGoToTheFrontDocumentWindow) {
  static const uInt8 kTitle[] =
      "\x03"
      "Doc";
  Rect r = R(area_.left + 50, area_.top + 50, area_.left + 350, area_.top + 250);
  WindowRec** doc = WNew(wkDocument, kTitle, DocHandler, &r, 0, 1, 0);
  ASSERT_NE(doc, nullptr);
  made_.push_back(doc);
  WSelect(doc);
  static const uInt8 kText[] =
      "\x03"
      "tip";
  const Rect target = R(area_.left + 100, area_.top + 100, area_.left + 160, area_.top + 120);
  ASSERT_EQ(TipShow(kText, &target), kNoErr);
  auto tip = static_cast<WindowRec**>(TipWindow());
  ASSERT_NE(tip, nullptr);
  ASSERT_EQ(WGetFront(0), doc);
  WEvent key{};
  key.code = weKey;
  key.window = tip;
  key.data[3] = 'q';
  (void)WSendEvent(&key);
  ASSERT_EQ(gKeys.size(), 1u);
  EXPECT_EQ(gKeys[0].window, doc);
  EXPECT_EQ(gKeys[0].data[3], uInt32('q'));
  // Anything else is ignored.
  WEvent other{};
  other.code = weMouseDown;
  other.window = tip;
  EXPECT_EQ(TipEventProc(&other, 0), 0);
  EXPECT_EQ(gKeys.size(), 1u);
}

}  // namespace
