// Window services: timers on the tick seam, the text clipboard, port set-up with its deferral,
// clipping, scrolling a shown window and the grow box (the host tests need a display:
// QX_XVFB=1).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "device.h"
#include "drawport.h"
#include "menu.h"
#include "panelkit.h"
#include "testkit.h"

namespace {

// Exercises the window services against the real device and host layers. The timer tests replace
// the tick source with gNow, so due times are exact and nothing waits. The clipboard tests pair
// the library's calls with raw host calls, so that one side checks the other. The shown-window
// tests open host windows, skip where there is none, and read results back from the port, the
// host's update rectangle and pixels. File-level variables such as gSliceWindows, gStrips and
// gPaint carry data between a test and the plain function pointers it installs, so a test resets
// them before it looks at them.
uInt32 gNow;
uInt32 FakeTicks() { return gNow; }
const uInt8 kNoTitle[] = {0};

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    DeviceSetTickProc(FakeTicks);
    gNow = 1000;
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WSetStartupComplete(1);
    WInitInternalWindows();
    Rect none{};
    a_ = WNew(wkInternal, kNoTitle, nullptr, &none, 0, 0, 'A');
    b_ = WNew(wkInternal, kNoTitle, nullptr, &none, 0, 0, 'B');
  }
  void TearDown() override {
    // A test that frees a window itself sets the member to null, so the window is not disposed of
    // a second time here.
    for (WindowRec** w : {a_, b_})
      if (w) {
        // Disposing alone leaves the record allocated until its dispose event is delivered;
        // freeing it here avoids running an event loop.
        WDispose(w);
        (void)WFreeRecord(w);
      }
    WDisposeTimers();
    DeviceSetTickProc(nullptr);
    WDisposeEventQueue();
  }
  // The timers posted after the clock reaches t: (window, id) in order.
  std::vector<std::pair<WindowRec**, uInt32>> FiredAt(uInt32 t) {
    // The clock is set to an absolute time, not advanced by t, so successive calls in a test must
    // go forward.
    gNow = t;
    (void)ServiceOccurrences();
    (void)ServiceOccurrences();
    std::vector<std::pair<WindowRec**, uInt32>> out;
    WEvent ev;
    // Drains the whole queue: events other than timers are taken and dropped, so the next call
    // sees just what was posted after this one.
    while (WGetNextEvent(&ev))
      if (ev.code == weTimer) {
        WindowRec** w = ev.window;
        uInt32 id = ev.data[0];
        out.push_back({w, id});
      }
    return out;
  }
  WindowRec** a_ = nullptr;
  WindowRec** b_ = nullptr;
};

TEST_F(TimerTest, EqualDueTimesFireOldestFirstAndARestartKeepsTheDueTime) {
  // All four start at 1000, so the due times are 1050 for ids 1 and 2, 1020 for id 3 and 1030 for
  // id 4.
  EXPECT_EQ(WSetTimer(a_, 50, 1), 1);
  EXPECT_EQ(WSetTimer(b_, 50, 2), 1);
  EXPECT_EQ(WSetTimer(a_, 20, 3), 1);
  EXPECT_EQ(WSetTimer(a_, 30, 4), 1);
  EXPECT_EQ(FiredAt(1010).size(), 0u);
  // Started again: answers 0 and the due time stays 1030.
  gNow = 1025;
  // Had the restart at 1025 moved the due time it would be 1055, and the check at 1030 would find
  // id 3 alone.
  EXPECT_EQ(WSetTimer(a_, 30, 4), 0);
  auto first = FiredAt(1030);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].second, 3u);
  EXPECT_EQ(first[1].second, 4u);
  // Ids 1 and 2 are both due at 1050; the one started first has to come out first.
  auto rest = FiredAt(1050);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0], std::make_pair(a_, uInt32(1)));
  EXPECT_EQ(rest[1], std::make_pair(b_, uInt32(2)));
  // Timers are one-shot: once fired, the timer is gone and the search answers -1.
  EXPECT_EQ(WFindTimer(a_, 1), -1);
  // Killing answers whether it ran.
  EXPECT_EQ(WSetTimer(a_, 5, 9), 1);
  EXPECT_EQ(WKillTimer(a_, 9), 1);
  EXPECT_EQ(WKillTimer(a_, 9), 0);
  // The killed timer would have been due at 1055, well before this time.
  EXPECT_EQ(FiredAt(1100).size(), 0u);
}

TEST_F(TimerTest, AFreedWindowsTimersNeverFire) {
  EXPECT_EQ(WSetTimer(a_, 10, 1), 1);
  EXPECT_EQ(WSetTimer(b_, 10, 2), 1);
  EXPECT_EQ(WSetTimer(a_, 15, 3), 1);
  // Freed at once (its dispose event is taken from the queue unanswered below).
  WDispose(a_);
  // Both of the window's timers must go with the record, though b_'s was started between them; one
  // left behind would post an event for a freed window.
  ASSERT_EQ(WFreeRecord(a_), kNoErr);
  a_ = nullptr;
  auto fired = FiredAt(1100);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].first, b_);
}

TEST_F(TimerTest, ATimerThatCannotBeAddedIsNotStartedAndAnswersZero) {
  for (int32 id = 1; id <= 4; ++id) ASSERT_EQ(WSetTimer(a_, 10 * id, id), 1);
  testkit::ClearAlerts();
  // Makes the next allocation fail; the fifth timer needs one, while the four already running do
  // not depend on it.
  MemFailNthAllocation(1);
  EXPECT_EQ(WSetTimer(b_, 5, 7), 0);
  // Zero switches the failure off again before further calls need memory.
  MemFailNthAllocation(0);
  EXPECT_FALSE(testkit::Alerts().empty());
  // An answer of 0 also means that a running timer was restarted, so the search is what proves
  // this one was not added.
  EXPECT_EQ(WFindTimer(b_, 7), -1);
  // The failed addition must leave the four earlier timers, due from 1010 to 1040, as they were.
  auto fired = FiredAt(1100);
  ASSERT_EQ(fired.size(), 4u);
  for (auto& f : fired) EXPECT_EQ(f.first, a_);
  // With memory it can be started.
  EXPECT_EQ(WSetTimer(b_, 5, 7), 1);
  // The clock stands at 1100, so this timer is due at 1105.
  EXPECT_EQ(FiredAt(1200).size(), 1u);
}

// ---- The text clipboard ----

LStrHandle NewText(const std::string& s) {
  // The 4 extra bytes hold the count in front of the characters: "old" takes 7 bytes. No
  // terminator is stored.
  LStrHandle h = reinterpret_cast<LStrHandle>(AZNewHandle(int32(s.size()) + 4));
  (*h)->cnt = int32(s.size());
  memcpy((*h)->str, s.data(), s.size());
  return h;
}
std::string Text(LStrHandle h) { return std::string(reinterpret_cast<char*>((*h)->str), size_t((*h)->cnt)); }

std::string HostClipboardText() {
  std::string out = "<none>";
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE g = GetClipboardData(CF_TEXT)) {
    out = static_cast<const char*>(GlobalLock(g));
    GlobalUnlock(g);
  }
  CloseClipboard();
  return out;
}

// Puts exactly n bytes on the clipboard and adds no terminator, so a test can offer an
// unterminated block. With n of 0 the clipboard is left empty.
void PutHostBlock(const char* bytes, size_t n) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (n) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, n);
    memcpy(GlobalLock(g), bytes, n);
    GlobalUnlock(g);
    // Once this succeeds the host owns the block, so it must not be freed here.
    SetClipboardData(CF_TEXT, g);
  }
  CloseClipboard();
}

TEST(WindowClipboard, TextRoundTripsWithItsLineEnds) {
  LStrHandle in = NewText("a\nb");
  // Starts from a nonzero kind, so the 0 expected after the put shows that the call cleared it.
  WSetClipboardKind(1, 1);
  ASSERT_EQ(WPutClipboardText(in), kNoErr);
  EXPECT_EQ(HostClipboardText(), "a\r\nb");
  EXPECT_EQ(WGetClipboardKind(), 0);
  LStrHandle out = NewText("old");
  ASSERT_EQ(WGetClipboardText(out), kNoErr);
  // The line end shrinks back to one character, so the count is 3 although the host held 4, and
  // the old contents are replaced.
  EXPECT_EQ(Text(out), "a\nb");
  EXPECT_EQ((*out)->cnt, 3);
  // An empty string leaves the host's clipboard alone and clears the kind.
  LStrHandle empty = NewText("");
  WSetClipboardKind(1, 0);
  ASSERT_EQ(WPutClipboardText(empty), kNoErr);
  EXPECT_EQ(HostClipboardText(), "a\r\nb");
  EXPECT_EQ(WGetClipboardKind(), 0);
  // Through WGetClipboard: a new string the caller owns, and the changed flag cleared.
  WSetClipboardKind(1, 1);
  LStrHandle got = nullptr;
  ImageNumber pict = 0xFFFF;
  EXPECT_EQ(WGetClipboard(&pict, &got), 1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(Text(got), "a\nb");
  EXPECT_EQ(WClipboardChanged(), 0);
  // A picture cannot be taken from it.
  WSetClipboardKind(2, 1);
  EXPECT_EQ(WGetClipboard(&pict, &got), 0);
  WSetClipboardKind(0, 0);
  for (LStrHandle h : {in, out, empty, got}) AZDisposeHandle(reinterpret_cast<Handle>(h));
}

TEST(WindowClipboard, NoTextAnswers42AndForeignBlocksEndAtTheirSize) {
  // The handle starts with text in it to show that a failed read empties it.
  LStrHandle out = NewText("kept?");
  PutHostBlock(nullptr, 0);
  EXPECT_EQ(WGetClipboardText(out), kErrGeneric);
  EXPECT_EQ((*out)->cnt, 0);
  // Another program's block without a terminator: read no further than the block (the host
  // may give its last byte up to a terminator of its own).
  PutHostBlock("xy\rz!", 5);
  ASSERT_EQ(WGetClipboardText(out), kNoErr);
  // A lone carriage return also becomes a newline, not just the pair.
  EXPECT_EQ(Text(out).substr(0, 4), "xy\nz");
  EXPECT_LE((*out)->cnt, 5);
  // A terminator inside the block ends the text there.
  PutHostBlock("ab\0cd", 5);
  ASSERT_EQ(WGetClipboardText(out), kNoErr);
  EXPECT_EQ(Text(out), "ab");
  PutHostBlock(nullptr, 0);
  AZDisposeHandle(reinterpret_cast<Handle>(out));
}

// ---- Shown windows: port set-up, clipping, scrolling and the grow box ----

class ShownWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    IMgrInit(350);
    (void)DMgrInit();
    // Made only when the port has no clip region yet, so one from an earlier test is reused.
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
  }
  void TearDown() override {
    // The port is let go before the windows it may refer to are disposed of.
    ISetPort(0, nullptr);
    for (WindowRec** w : made_) WDispose(w);
    // Disposal finishes when the dispose events are delivered, so the loop runs before the queue
    // and the managers are taken down.
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WDisposeEventQueue();
    DMgrFinish();
    IMgrFinish();
  }
  // Answers null if the window could not be made, but still returns one without a host, which lets
  // the test skip itself. The update and the loop passes use up the first paint, so tests start
  // with none pending.
  WindowRec** Make(uInt32 kind, Rect r) {
    // A counted string: the first byte is the length, 5.
    static const uInt8 kTitle[] = "\x05Panel";
    WindowRec** w = WNew(kind, kTitle, nullptr, &r, 0, 1, 0);
    if (w) made_.push_back(w);
    if (w && (*w)->host) {
      UpdateWindow(static_cast<HWND>((*w)->host));
      for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    }
    return w;
  }
  std::vector<WindowRec**> made_;
};

WindowRec** gSliceWindows[4];
int32 gSlicePorts;
// Runs as the execution slice: one set-up and release pair for each window listed in
// gSliceWindows, leaving the number of port selections in gSlicePorts.
int32 SetUpPairs(int32) {
  int32 before = IPortsSet();
  for (WindowRec** w : gSliceWindows) {
    if (!w) continue;
    // A bogus non-null value: set-up has to overwrite it before it is handed to WDone.
    WindowRec** saved = reinterpret_cast<WindowRec**>(1);
    WSetup(w, &saved);
    EXPECT_EQ(gPort.window, w);
    WDone(saved);
  }
  // The port counter keeps running between calls, so the slice's share is a difference.
  gSlicePorts = IPortsSet() - before;
  return 0;
}

TEST_F(ShownWindowTest, SetUpsOfOneWindowDuringASliceSelectItsPortOnce) {
  WindowRec** w = Make(wkDocument, Rect{100, 100, 160, 200});
  WindowRec** other = Make(wkDocument, Rect{100, 300, 160, 400});
  ASSERT_NE(w, nullptr);
  if (!(*w)->host) GTEST_SKIP() << "no host window here";
  WSetExecProcs(SetUpPairs, nullptr);
  // During a slice the release is put off, so the next pair on the same window finds its port
  // still selected. The order w, other, w gives 3 because each change of window has to release and
  // select again.
  static const struct Case {
    const char* what;
    int32 order[4];  // 1 w, 2 other, 0 none
    int32 ports;
  } kCases[] = {
      {"two pairs on one window", {1, 1, 0, 0}, 1},
      {"another window in between releases it first", {1, 2, 1, 0}, 3},
      {"three pairs", {1, 1, 1, 0}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (int32 i = 0; i < 4; ++i) gSliceWindows[i] = c.order[i] == 1 ? w : c.order[i] == 2 ? other : nullptr;
    (void)WRunIdle(0);
    EXPECT_EQ(gSlicePorts, c.ports);
    // Released after the slice.
    EXPECT_EQ(gPort.window, nullptr);
    EXPECT_EQ(WDeferredWindow(), nullptr);
    EXPECT_EQ((*w)->setupCount, 0);
    EXPECT_EQ(WSetupNesting(), 0);
  }
  WSetExecProcs(nullptr, nullptr);
  // Outside a slice every pair selects and releases.
  int32 before = IPortsSet();
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  WDone(saved);
  WSetup(w, &saved);
  WDone(saved);
  // With no deferral the two pairs cost two selections, where the same pairs inside a slice cost
  // one.
  EXPECT_EQ(IPortsSet() - before, 2);
  EXPECT_EQ(gPort.window, nullptr);
}

TEST_F(ShownWindowTest, LimitAndRestoreClip) {
  WindowRec** w = Make(wkDocument, Rect{100, 100, 200, 200});
  ASSERT_NE(w, nullptr);
  if (!(*w)->host) GTEST_SKIP() << "no host window here";
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  Rect clip{10, 10, 50, 50}, limit{0, 0, 20, 20};
  WSavedClip none{}, kept{};
  // Saves the state before any clip was set, which is why none.set is 0; restoring it later
  // removes the clip altogether.
  WSetClip(&clip, &none);
  EXPECT_EQ(none.set, 0u);
  // Limiting intersects: {10, 10, 50, 50} with {0, 0, 20, 20} leaves {10, 10, 20, 20}. The
  // window's copy and the port's copy must both change.
  WLimitClip(&limit, &kept);
  EXPECT_EQ((*w)->clipRect.top, 10);
  EXPECT_EQ((*w)->clipRect.left, 10);
  EXPECT_EQ((*w)->clipRect.bottom, 20);
  EXPECT_EQ((*w)->clipRect.right, 20);
  EXPECT_EQ(gPort.clipRect.bottom, 20);
  EXPECT_EQ(kept.set, 1u);
  WRestoreClip(&kept);
  EXPECT_EQ((*w)->clipRect.bottom, 50);
  EXPECT_EQ((*w)->clipRect.right, 50);
  EXPECT_EQ(gPort.clipRect.right, 50);
  // Visibility asks the clip first.
  Rect inside{20, 20, 30, 30}, outside{60, 60, 70, 70};
  EXPECT_EQ(WRectVisible(&inside), 1);
  EXPECT_EQ(WRectVisible(&outside), 0);
  WRestoreClip(&none);
  EXPECT_EQ((*w)->clipSet, 0u);
  EXPECT_EQ(WRectVisible(&outside), 1);
  WDone(saved);
  // An empty rectangle invalidates nothing.
  HWND host = static_cast<HWND>((*w)->host);
  // Clears what is already invalid, so the update rectangle shows the effect of WInvalRect alone.
  ValidateRect(host, nullptr);
  // Top and bottom are both 5, so it has width but no height.
  Rect empty{5, 5, 5, 30};
  WInvalRect(w, &empty);
  RECT u{};
  EXPECT_FALSE(GetUpdateRect(host, &u, FALSE));
  WInvalRect(w, &inside);
  ASSERT_TRUE(GetUpdateRect(host, &u, FALSE));
  EXPECT_EQ(u.left, 20);
  EXPECT_EQ(u.bottom, 30);
  ValidateRect(host, nullptr);
}

// The strips a scroll painted, and the paint itself with the current brush.
std::vector<Rect> gStrips;
// Stands in for the port's rectangle painter. It records the rectangle in port coordinates, then
// subtracts the origin to paint in device coordinates. Using the brush selected in the DC lets the
// later pixel check prove which fill colour the scroll selected.
int32 SpyPaintRect(Rect* r) {
  gStrips.push_back(*r);
  RECT h = {r->left - gPort.originH, r->top - gPort.originV, r->right - gPort.originH, r->bottom - gPort.originV};
  FillRect(static_cast<HDC>(gPort.dc), &h,
           static_cast<HBRUSH>(GetCurrentObject(static_cast<HDC>(gPort.dc), OBJ_BRUSH)));
  return 0;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST_F(ShownWindowTest, ScrollingAShownWindow) {
  WindowRec** w = Make(wkDocument, Rect{100, 100, 160, 180});
  ASSERT_NE(w, nullptr);
  if (!(*w)->host) GTEST_SKIP() << "no host window here";
  HWND host = static_cast<HWND>((*w)->host);
  // The drawing table is shared by the whole program, so the original painter is put back at the
  // end.
  auto savedPaint = gHostDrawTable.procs.paintRect;
  gHostDrawTable.procs.paintRect = SpyPaintRect;
  // In the diagonal case, moving up 2 uncovers rows 38 to 40 at full width and moving right 3
  // uncovers columns 10 to 13. The second strip stops at row 38, so the two do not overlap, while
  // the update rectangle is their bounding box, the whole area.
  static const struct Case {
    const char* what;
    Rect rect;
    int32 dh, dv, invalidate;
    RGBColor fill;
    std::vector<Rect> strips;
    Rect update;               // empty: none
    int32 squareDh, squareDv;  // where the black square went
    // clang-format off
  } kCases[] = {
      {"down 5 with a fill", {10, 10, 40, 40}, 0, 5, 1, 0xFF0000, {{10, 10, 15, 40}}, {10, 10, 15, 40}, 0, 5},
      {"left 4, transparent: only scrolls", {10, 10, 40, 40}, -4, 0, 0, kTransparent, {}, {}, -4, 0},
      {"right 3 and up 2", {10, 10, 40, 40}, 3, -2, 1, 0x0000FF, {{38, 10, 40, 40}, {10, 10, 38, 13}},
       {10, 10, 40, 40}, 3, -2},
      {"a 10 x 10 rect by 12: everything out", {10, 10, 20, 20}, 0, 12, 1, 0x00FF00, {{10, 10, 20, 20}},
       {10, 10, 20, 20}, 0, 0},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WindowRec** saved = nullptr;
    WSetup(w, &saved);
    HDC dc = static_cast<HDC>(gPort.dc);
    // RECT runs left, top, right, bottom, unlike Rect, so this is 80 wide and 60 high, the size of
    // the window.
    RECT all = {0, 0, 80, 60}, square = {24, 24, 28, 28};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(dc, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // GDI may batch drawing; flushing makes sure the picture is in place before it is scrolled.
    GdiFlush();
    ValidateRect(host, nullptr);
    gStrips.clear();
    Rect r = c.rect;
    (void)DScrollRect(&r, c.dh, c.dv, c.invalidate, c.fill, c.fill);
    GdiFlush();
    ASSERT_EQ(gStrips.size(), c.strips.size());
    for (size_t i = 0; i < gStrips.size(); ++i) EXPECT_TRUE(SameRect(gStrips[i], c.strips[i])) << i;
    RECT u{};
    BOOL any = GetUpdateRect(host, &u, FALSE);
    if (c.update.bottom > c.update.top) {
      ASSERT_TRUE(any);
      EXPECT_EQ(u.left, c.update.left);
      EXPECT_EQ(u.top, c.update.top);
      EXPECT_EQ(u.right, c.update.right);
      EXPECT_EQ(u.bottom, c.update.bottom);
    } else {
      EXPECT_FALSE(any);
    }
    // Both zero means that the square left the scrolled area or was not tracked, so its pixels are
    // not checked.
    if (c.squareDh || c.squareDv) {
      // The square moved; where it was is white again (or the fill when uncovered there).
      EXPECT_EQ(GetPixel(dc, 25 + c.squareDh, 25 + c.squareDv) & 0xFFFFFF, 0u);
      EXPECT_EQ(GetPixel(dc, 24 - (c.squareDh > 0 ? 1 : 0), 24 - (c.squareDv > 0 ? 1 : 0)) & 0xFFFFFF, 0xFFFFFFu);
    }
    for (const Rect& s : c.strips) {
      COLORREF p = GetPixel(dc, s.left, s.top) & 0xFFFFFF;
      // The fill has red in its high byte and COLORREF has it in the low one, so the channels are
      // taken apart and reordered.
      EXPECT_EQ(p, RGB((c.fill >> 16) & 0xFF, (c.fill >> 8) & 0xFF, c.fill & 0xFF));
    }
    WDone(saved);
    ValidateRect(host, nullptr);
  }
  gHostDrawTable.procs.paintRect = savedPaint;
}

TEST_F(ShownWindowTest, AResizableWindowsGrowBoxWithItsGrip) {
  WindowRec** w = Make(wkDocument | wkResizable, Rect{100, 100, 190, 220});
  ASSERT_NE(w, nullptr);
  if (!(*w)->host) GTEST_SKIP() << "no host window here";
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  HDC dc = static_cast<HDC>(gPort.dc);
  RECT all = {0, 0, 120, 90};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Rect box{72, 102, 90, 120};  // 18 x 18 at the bottom right
  WDrawGrowBox(&box);
  GdiFlush();
  panelkit::OffscreenDIB shot(120, 90);
  // The picture is copied while the window is still set up, because the port's DC is used as the
  // source.
  BitBlt(shot.DC(), 0, 0, 120, 90, dc, 0, 0, SRCCOPY);
  WDone(saved);
  EXPECT_TRUE(shot.Save("growbox"));
  const MSysColors* sys = MGetSysColors();
  // On a true-colour screen the normal pen draws the exact colour.
  auto host = [](RGBColor c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); };
  EXPECT_EQ(shot.Pixel(110, 80), host(sys->buttonFace));
  EXPECT_EQ(shot.Pixel(102, 80), host(sys->windowFrame));
  EXPECT_EQ(shot.Pixel(50, 50), RGB(255, 255, 255));
  // The grip's diagonals from (right - d, bottom) to (right, bottom - d), inside the frame.
  static const struct Grip {
    int32 d;
    bool shadow;
  } kGrip[] = {{5, true}, {6, true}, {7, false}, {9, true}, {10, true}, {11, false}, {13, true}, {14, true}};
  for (const Grip& g : kGrip) {
    // Leaves out the ends of each diagonal, which run into the frame. For d = 5, k is 2 and 3,
    // giving the pixels (117, 88) and (118, 87).
    for (int32 k = 2; k < g.d - 1; ++k) {
      int32 x = 120 - g.d + k, y = 90 - k;
      EXPECT_EQ(shot.Pixel(x, y), host(g.shadow ? sys->buttonShadow : sys->buttonHilite))
          << g.d << ": " << x << "," << y;
    }
  }
  // Without the resizable bit: grey fill, black frame, no grip.
  (*w)->kind &= ~uInt32(wkResizable);
  // The bit was cleared in the record itself; WSetKind would replace the host window when the
  // resizable bit changes.
  WSetup(w, &saved);
  WDrawGrowBox(&box);
  GdiFlush();
  COLORREF fill = GetPixel(static_cast<HDC>(gPort.dc), 115, 87) & 0xFFFFFF;
  COLORREF frame = GetPixel(static_cast<HDC>(gPort.dc), 102, 80) & 0xFFFFFF;
  WDone(saved);
  (*w)->kind |= wkResizable;
  EXPECT_EQ(fill, host(0xB3B3B3));
  EXPECT_EQ(frame, 0u);
}

TEST(WindowSmallCalls, AppInfoProgramsAndPassThroughs) {
  uInt32 v = 0;
  EXPECT_EQ(WGetAppInfo(&v, 1), 0);
  // The answer is 32 bits wide, so the handle is compared by its low 32 bits.
  EXPECT_EQ(v, uInt32(uintptr_t(WInstanceHandle())));
  EXPECT_EQ(WGetAppInfo(&v, 3), 0);
  EXPECT_EQ(v, uInt32(WGetPrefs()->systemFont));
  v = 12345;  // a connection refnum that names no connection
  // For this selector v is read as well as written, so its value beforehand matters.
  EXPECT_EQ(WGetAppInfo(&v, 5), kErrBadArg);
  EXPECT_EQ(WGetAppInfo(&v, 6), 1);
  EXPECT_EQ(WinExecProgram("Z:\\no\\such\\program.exe", 1), kErrGeneric);
  EXPECT_EQ(WPassThrough(77), 77u);
  EXPECT_EQ(WReturnZero(), 0);
  EXPECT_EQ(WReturnOne(), 1);
  ImageNumber pict = 5;
  EXPECT_EQ(IGetClipboard(&pict), kErrFileNotFound);
  // The failed call still writes its result, clearing the 5.
  EXPECT_EQ(pict, 0);
  Point p{};
  testkit::ClearAlerts();
  WGetMousePos(nullptr);
  // A null pointer raises one alert instead of being written through.
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  WGetMousePos(&p);
  // An override cursor answers the one before it and is cleared with 0.
  EXPECT_EQ(WSetOverrideCursor(-2), 0);
  EXPECT_EQ(WSetOverrideCursor(-1), -2);
  EXPECT_EQ(WOverrideCursor(), -1);
  EXPECT_EQ(WSetOverrideCursor(0), -1);
  EXPECT_EQ(WOverrideCursor(), 0);
}

}  // namespace

namespace {

// What the handler saw while the paint was being answered. The test checks it afterwards, when the
// painting state has already been undone.
struct PaintSeen {
  int32 count = 0;
  uInt32 data0 = 0, data1 = 0;
  bool painting = false, current = false, hasDC = false;
} gPaint;

int32 PaintHandler(WEvent* ev, uInt32) {
  if (ev->code != weWindDraw) return 0;
  ++gPaint.count;
  gPaint.data0 = ev->data[0];
  gPaint.data1 = ev->data[1];
  gPaint.painting = WPainting() != 0;
  gPaint.current = gPort.window == ev->window;
  // The port must draw through the DC the host handed out for this paint, not another one for the
  // same window.
  gPaint.hasDC = gPort.dc != nullptr && gPort.dc == (*ev->window)->paintDC;
  // A repaint asked for while one is answered does nothing.
  WUpdate(ev->window);
  return 0;
}

TEST_F(ShownWindowTest, APaintRequestIsAnsweredWithTheRectangleInLocalCoordinates) {
  WindowRec** w = Make(wkDocument, Rect{100, 100, 160, 200});
  ASSERT_NE(w, nullptr);
  if (!(*w)->host) GTEST_SKIP() << "no host window here";
  WSetHandler(w, PaintHandler);
  gPaint = {};
  // Drops any older invalid area, which would otherwise enlarge the rectangle reported.
  ValidateRect(static_cast<HWND>((*w)->host), nullptr);
  Rect r{5, 6, 20, 30};
  WInvalRect(w, &r);
  WUpdate(w);
  EXPECT_EQ(gPaint.count, 1);
  // Top 5 and left 6 pack into 0x00060005; the bottom right corner, 20 and 30, into 0x001E0014.
  EXPECT_EQ(gPaint.data0, uInt32(6) << 16 | 5);  // h high, v low
  EXPECT_EQ(gPaint.data1, uInt32(30) << 16 | 20);
  EXPECT_TRUE(gPaint.painting);
  EXPECT_TRUE(gPaint.current);
  EXPECT_TRUE(gPaint.hasDC);
  // The paint DC is valid during the paint alone, so the record must not keep it.
  EXPECT_EQ((*w)->paintDC, nullptr);
  EXPECT_EQ(WPainting(), 0);
  EXPECT_EQ(gPort.window, nullptr);
  // Nothing invalid: no paint.
  WUpdate(w);
  // The count also stays at 1 because the first update validated the area it painted.
  EXPECT_EQ(gPaint.count, 1);
  WSetHandler(w, nullptr);
}

}  // namespace
