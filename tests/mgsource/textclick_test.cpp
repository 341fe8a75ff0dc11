// Mouse transactions on a real window under the test display: selection drags and word drags in
// a text, and scroll-bar tracking, each driven by mouse messages posted to the window's host
// before the tracking loop takes them. The screen after a drag is compared with a fresh drawing
// of the same selection.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "device.h"
#include "drawmgr.h"
#include "drawport.h"
#include "eventq.h"
#include "image.h"
#include "menu.h"
#include "resource.h"
#include "panelkit.h"
#include "scroll.h"
#include "testkit.h"
#include "textmgr.h"
#include "window.h"

namespace {

constexpr UINT kRunBody = WM_APP + 41;
std::function<void()> gBody;
bool gBodyRan;
LRESULT CALLBACK BodyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunBody) {
    if (gBody && !gBodyRan) {
      gBodyRan = true;
      std::function<void()> body = gBody;
      body();
    }
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
// Runs the body inside a pass of the main loop, where mouse transactions are tracked; passes go
// on until the pass that takes the body's message (others may be queued before it).
void InMainLoop(std::function<void()> body) {
  static HWND runner;
  if (!runner) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = BodyProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QXTextClickBody";
    RegisterClassA(&wc);
    runner = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  gBody = std::move(body);
  gBodyRan = false;
  PostMessageA(runner, kRunBody, 0, 0);
  for (int32 i = 0; i < 1000 && !gBodyRan; ++i) (void)WEventLoop(0, 0);
  gBody = nullptr;
}

uInt32 Packed(int32 h, int32 v) { return uInt32(uInt16(int16(h))) << 16 | uInt16(int16(v)); }

class MouseTrackTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    IMgrInit(350);
    // The port's clip region lives for the process once made: made before counting.
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    (void)TMgrInit();
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
    static const uInt8 kTitle[] = "\x05Texts";
    Rect r{120, 120, 320, 420};
    w_ = WNew(wkDocument, kTitle, nullptr, &r, 0, 1, 0);
    ASSERT_NE(w_, nullptr);
    ASSERT_NE((*w_)->host, nullptr) << "the tests need a display";
    (*w_)->active = 1;
    WSetAppInactive(0);
    SetForegroundWindow(Host());
    UpdateWindow(Host());
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    const uInt8 face[] =
        "\x10"
        "DejaVu Sans Mono";
    mono_ = TNewFont(face, 13, 0, 0);
  }
  void TearDown() override {
    WReleaseMouse();
    WSetCurrentWindow(nullptr);
    ISetPort(0, nullptr);
    TDisposeFont(mono_);
    WDispose(w_);
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {}
    WDisposeEventQueue();
    TMgrFinish();
    DMgrFinish();
    IMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);  // every pen, brush and region made was deleted
  }
  HWND Host() const { return static_cast<HWND>((*w_)->host); }
  // Posts a mouse message at a local point: the cursor goes there first, since the tracking
  // loop takes a message's position from where the cursor was when it was posted.
  // Takes what is queued for the window (moves the pointer's warps made), so that a transaction
  // reads only the messages posted for it.
  void Drain() {
    MSG m;
    while (PeekMessageA(&m, Host(), 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  void Post(UINT msg, int32 h, int32 v) {
    POINT p{h, v};
    ClientToScreen(Host(), &p);
    SetCursorPos(p.x, p.y);
    PostMessageA(Host(), msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(h, v));
  }
  // Runs the body with the window as the current window and port.
  void InWindow(const std::function<void()>& body) {
    InMainLoop([&] {
      Drain();
      WSetCurrentWindow(w_);
      WindowRec** saved = nullptr;
      WSetup(w_, &saved);
      body();
      WDone(saved);
      WSetCurrentWindow(nullptr);
    });
  }
  // The window's pixels in the rectangle, as 0xRRGGBB.
  std::vector<uInt32> Pixels(const Rect& r) {
    std::vector<uInt32> out;
    HDC dc = GetDC(Host());
    GdiFlush();
    for (int32 y = r.top; y < r.bottom; ++y)
      for (int32 x = r.left; x < r.right; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        out.push_back(uInt32(GetRValue(c)) << 16 | uInt32(GetGValue(c)) << 8 | GetBValue(c));
      }
    ReleaseDC(Host(), dc);
    return out;
  }
  TextRecord NewText(const std::string& s, uInt32 mode) {
    TextRecord r = TNew(&frame_, mode, reinterpret_cast<const uInt8*>(s.data()), uInt32(s.size()), mono_, 0, 0xFFFFFF);
    TUpdateTextLayout(r);
    return r;
  }
  // The local point just right of the boundary before the offset, in the middle of its line.
  static void PointAt(TextRecord r, int32 offset, int32* h, int32* v) {
    uInt32 p = TOffsetToPoint(r, offset, 0);
    *h = int16(p >> 16) + 1;
    *v = int16(p & 0xFFFF) - 3;
  }
  WindowRec** w_ = nullptr;
  FontNumber mono_ = -1;
  int32 objects_ = 0;
  Rect frame_{20, 20, 120, 260};
};

constexpr uInt32 kEditable = 4 | 0x400;
const char kWords[] = "alpha beta gamma delta\repsilon zeta eta theta";

TEST_F(MouseTrackTest, DragsSelectAndTheScreenMatchesAFreshDrawing) {
  static const struct Case {
    const char* name;
    uInt32 modifiers;
    int32 from;
    std::vector<int32> to;  // offsets the mouse moves over, the last one where it is released
    int32 start, end;
  } kCases[] = {
      {"rightwards", wmSingleClick, 2, {4, 9}, 2, 9},
      {"leftwards", wmSingleClick, 9, {6, 3}, 3, 9},
      {"over the anchor and back past it", wmSingleClick, 8, {14, 11, 4}, 4, 8},
      {"onto the next line", wmSingleClick, 6, {15, 28}, 6, 28},
      {"a click without a drag", wmSingleClick, 12, {12}, 12, 12},
      // A double click in "beta" selects it; the drag adds whole words on either side.
      {"word drag forwards", wmDoubleClick, 7, {13, 19}, 6, 22},
      {"word drag backwards", wmDoubleClick, 12, {2}, 0, 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TextRecord t = NewText(kWords, kEditable);
    int32 result = 0;
    InWindow([&] {
      (void)TDraw(t);
      int32 h = 0, v = 0;
      for (int32 off : c.to) {
        PointAt(t, off, &h, &v);
        Post(WM_MOUSEMOVE, h, v);
      }
      Post(WM_LBUTTONUP, h, v);
      PointAt(t, c.from, &h, &v);
      result = TClick(t, Packed(h, v), c.modifiers);
      TStopCaret(0);  // no blink between here and the reading of the screen
    });
    EXPECT_EQ(result, 3);
    uInt32 s = 0, e = 0;
    (void)TGetSelection(t, &s, &e);
    EXPECT_EQ(int32(s), c.start);
    EXPECT_EQ(int32(e), c.end);
    const std::vector<uInt32> dragged = Pixels(frame_);
    // The same selection drawn afresh.
    TextRecord fresh = NewText(kWords, kEditable);
    InWindow([&] {
      TDeactivate(t, 0);
      TSetSelection(fresh, c.start, c.end);
      TActivate(fresh, 1);
      TStopCaret(0);
    });
    EXPECT_EQ(Pixels(frame_), dragged);
    InWindow([&] { TDeactivate(fresh, 0); });
    TDispose(fresh);
    TDispose(t);
  }
}

TEST_F(MouseTrackTest, ClicksThatEndAtOnce) {
  // A triple click selects everything without tracking; a display-only text answers 4; a click
  // outside answers 0; Shift extends a caret to the click.
  TextRecord t = NewText(kWords, kEditable);
  TextRecord shown = NewText(kWords, 4);
  int32 triple = 0, display = 0, outside = 0, shifted = 0;
  InWindow([&] {
    int32 h = 0, v = 0;
    PointAt(t, 5, &h, &v);
    triple = TClick(t, Packed(h, v), wmDoubleClick | wmTripleClick);
    display = TClick(shown, Packed(h, v), wmSingleClick);
    outside = TClick(t, Packed(frame_.right + 40, frame_.top), wmSingleClick);
    TSetSelection(t, 3, 3);
    PointAt(t, 10, &h, &v);
    Post(WM_LBUTTONUP, h, v);
    shifted = TClick(t, Packed(h, v), wmSingleClick | wmShift);
    TDeactivate(t, 0);
  });
  EXPECT_EQ(triple, 3);
  EXPECT_EQ(display, 4);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(shifted, 3);
  uInt32 s = 0, e = 0;
  (void)TGetSelection(t, &s, &e);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(e, 10u);
  EXPECT_EQ(reinterpret_cast<TextRecordData*>(*shown)->flags & kTextActive, 0u);
  TDispose(shown);
  TDispose(t);
}

TEST_F(MouseTrackTest, ThumbDraggedToMidTrackGivesHalfTheRange) {
  // A bar of range 90 whose track leaves an even travel, so that the middle is exact.
  Rect bar{10, 280, 126, 296};
  Rect first, second, track, thumb;
  (void)ScrollThumbRects(&bar, 0, 10, 100, &first, &second, &track, &thumb, 1);
  if ((track.bottom - track.top - (thumb.bottom - thumb.top)) % 2) ++bar.bottom;
  (void)ScrollThumbRects(&bar, 0, 10, 100, &first, &second, &track, &thumb, 1);
  const int32 travel = track.bottom - track.top - (thumb.bottom - thumb.top);
  std::vector<int32> results;
  InWindow([&] {
    ScrollDrawWhole(&bar, 0, 10, 100, nullptr, nullptr, 1);
    const int32 h = (bar.left + bar.right) / 2, grab = thumb.top + 3;
    Post(WM_MOUSEMOVE, h, grab + travel / 4);
    Post(WM_MOUSEMOVE, h, grab + travel / 2);
    Post(WM_LBUTTONUP, h, grab + travel / 2);
    int32 value = 0;
    Point down{int16(grab), int16(h)};
    for (int32 i = 0; i < 50; ++i) {
      const int32 r = ScrollTrackSelf(&bar, down, value, 10, 100, nullptr, nullptr, 1);
      results.push_back(r);
      if (r == 0) break;
      if (r < 0) value = r & 0x3FFFFFFF;
    }
  });
  ASSERT_GE(results.size(), 3u);
  EXPECT_EQ(results.front(), 1);  // the press on the thumb
  EXPECT_EQ(results.back(), 0);   // the release
  EXPECT_NE(std::find(results.begin(), results.end(), int32(0x80000000u | 45)), results.end());
  // The thumb ends drawn at 45: along the middle column its last row (the window-frame edge)
  // is the thumb's bottom there.
  Rect at45 = thumb;
  (void)ScrollThumbRects(&bar, 45, 10, 100, &first, &second, &track, &at45, 1);
  const int16 mid = int16((bar.left + bar.right) / 2);
  const std::vector<uInt32> column = Pixels(Rect{track.top, mid, track.bottom, int16(mid + 1)});
  const MSysColors& sys = *MGetSysColors();
  int32 last = -1;
  for (size_t i = 0; i < column.size(); ++i)
    if (column[i] != sys.scrollThumb && column[i] != sys.scrollTrack) last = int32(i);
  EXPECT_EQ(track.top + last + 1, at45.bottom);
}

TEST_F(MouseTrackTest, ATextScrollsFromItsBars) {
  // Forty lines in a frame of a few: the down arrow scrolls a line, the release ends the
  // transaction with the arrow drawn normal again; a click in the bar of a display-only text
  // scrolls it too.
  std::string many;
  for (int32 i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\r";
  for (uInt32 edit : {uInt32(0x400), uInt32(0)}) {
    SCOPED_TRACE(edit);
    TextRecord t = NewText(many, 4 | edit | kTModeVScroll);
    auto d = [&] { return reinterpret_cast<TextRecordData*>(*t); };
    const int32 top = d()->bounds.top;
    const int32 width = MGetSysColors()->vScrollWidth;
    const Rect f = d()->frame;
    Rect bar{f.top, f.right, f.bottom, int16(f.right + width)};
    Rect first, second, track, thumb;
    (void)ScrollThumbRects(&bar, 0, 100, 600, &first, &second, &track, &thumb, 1);
    int32 result = 0;
    std::vector<uInt32> normal, after;
    InWindow([&] {
      (void)TDraw(t);
      const int32 h = (second.left + second.right) / 2, v = (second.top + second.bottom) / 2;
      Post(WM_LBUTTONUP, h, v);
      result = TClick(t, Packed(h, v), wmSingleClick);
      TStopCaret(0);
    });
    after = Pixels(second);
    EXPECT_EQ(result, 1);
    const int32 line = reinterpret_cast<TextLine*>(*d()->layout + sizeof(TLineTableHdr))[0].height;
    EXPECT_EQ(d()->bounds.top, top - line);
    // The arrow box as a whole bar draws it, unpressed.
    InWindow([&] { (void)TDraw(t); });
    normal = Pixels(second);
    EXPECT_EQ(after, normal);
    InWindow([&] { TDeactivate(t, 0); });
    TDispose(t);
  }
}

}  // namespace
