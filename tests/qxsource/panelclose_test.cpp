// Presses and closes on a panel window under the virtual display, with real host input
// (SendInput) and close requests (WM_CLOSE, as a window manager or a task list sends it): a press
// on a decoration ends with its release, after which a press on a button still reacts; a panel
// closed while a press tracks the mouse ends the track without touching the freed panel; a close
// request closes the panel as its close box does.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "data.h"
#include "eventq.h"
#include "fixtures/load_fixtures.inc"
#include "instr.h"
#include "load.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "testkit.h"
#include "window.h"

namespace {

// Passes of the event loop (host messages and queued events) for the time given.
void Loop(int ms) {
  const DWORD end = GetTickCount() + DWORD(ms);
  do {
    while (WEventLoop(0, 0) != 0) {}
    Sleep(10);
  } while (int32(GetTickCount() - end) < 0);
}
// Passes of the event loop until done answers true or ms have passed.
template <typename Done> bool LoopUntil(Done done, int ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > DWORD(ms)) return false;
    while (WEventLoop(0, 0) != 0) {}
    Sleep(10);
  }
  return true;
}

void Mouse(DWORD flag) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  (void)SendInput(1, &in, sizeof in);
}

// The Boolean's value (the panel's first control).
bool ButtonValue(ObjHeap heap) {
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const auto* c = PanelObj<FPDataControllerObject>(heap, OListAt(heap, elements, 0));
  Handle ds = nullptr;
  const int32 bit = OGetData(heap, c->control, ObjID(0), 0, &ds);
  if (ds == nullptr) return false;
  uInt16 w;
  std::memcpy(&w, *ds + BitAddressWord(bit), 2);
  return (w & BitAddressMask(bit)) != 0;
}

const uInt8 kVIName[] = "\016Close Press.vi";

class PanelCloseTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    // The button's artwork and the decoration's rectangle.
    ASSERT_NO_FATAL_FAILURE(pictures_.Make({11, 272, 273}));
  }
  void TearDown() override {
    WReleaseMouse();
    pictures_.Restore();
    panelkit::EndWindowTest();
  }
  // The screen point of a panel point of the window.
  static POINT Screen(WindowRec** w, int32 v, int32 h) {
    const Rect port = (*w)->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(static_cast<HWND>((*w)->host), &p);
    return p;
  }
  // Opens the VI's panel in its window, in front and drawn.
  static void Show(panelkit::WindowedVI& win) {
    ASSERT_NO_FATAL_FAILURE(win.Open());
    SetForegroundWindow(win.host());
    panelkit::Settle(win.host(), 300, 100);
  }
  // A press and release at the screen point: true once the mouse is free and nothing is pressed.
  // Should the track outlive its release, a close request ends it after a few seconds.
  static bool PressAndRelease(HWND host, POINT at) {
    SetCursorPos(at.x, at.y);
    Loop(50);
    std::atomic<bool> freed{false};
    std::thread watchdog([&] {
      for (int t = 0; t < 5000 && !freed; t += 20) Sleep(20);
      if (!freed) PostMessageA(host, WM_CLOSE, 0, 0);
    });
    Mouse(MOUSEEVENTF_LEFTDOWN);
    Mouse(MOUSEEVENTF_LEFTUP);
    const bool ended = LoopUntil([&] { return !WCaptureFlag() && gCurrTrack.object == 0; }, 3000);
    freed = true;
    watchdog.join();
    return ended;
  }
  // A close request to the panel's window, as a window manager sends it: the panel and its VI
  // (named) go; no failure report.
  static void CloseByRequest(panelkit::WindowedVI& win, const uInt8* name) {
    PostMessageA(win.host(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(LoopUntil([&] { return FindVIByName(name) == nullptr; }, 3000));
    if (FindVIByName(name) == nullptr) win.Forget();
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  panelkit::BuiltinPictures pictures_;
};

// A press and release on the decoration end its track (the mouse is free again at once); then a
// press on the button changes its value; the close request closes the panel and its VI.
TEST_F(PanelCloseTest, APressOnADecorationEndsWithItsReleaseAndTheButtonStillReacts) {
  panelkit::WindowedVI win(kLoadVI_closepress, sizeof kLoadVI_closepress, "qxclosepress");
  ASSERT_NO_FATAL_FAILURE(Show(win));
  ObjHeap heap = win.heap();
  WindowRec** w = win.window();
  ASSERT_TRUE(PressAndRelease(win.host(), Screen(w, 52, 150))) << "the track outlived the release";
  ASSERT_NE(FindVIByName(kVIName), nullptr);
  EXPECT_FALSE(ButtonValue(heap));
  EXPECT_TRUE(PressAndRelease(win.host(), Screen(w, 52, 50)));
  EXPECT_TRUE(LoopUntil([&] { return ButtonValue(heap); }, 3000)) << "the button took no press";
  // A close request takes the close box's road: the panel and its unused VI go.
  CloseByRequest(win, kVIName);
}

// The panel closed while a press on it tracks the mouse (the decoration, then the button): the
// track ends with the panel, the mouse is free, nothing reads the freed panel and no failure is
// reported.
TEST_F(PanelCloseTest, APanelClosedWhileAPressTracksEndsTheTrack) {
  const struct {
    const char* what;
    int32 v, h;
  } kPresses[] = {
      {"the decoration", 52, 150},
      {"the button", 52, 50},
  };
  for (const auto& c : kPresses) {
    SCOPED_TRACE(c.what);
    panelkit::WindowedVI win(kLoadVI_closepress, sizeof kLoadVI_closepress, "qxclosetrack");
    ASSERT_NO_FATAL_FAILURE(Show(win));
    HWND host = win.host();
    const POINT at = Screen(win.window(), c.v, c.h);
    SetCursorPos(at.x, at.y);
    Loop(50);
    // Pressed; while the track waits for the mouse, the close request comes, then the release.
    std::atomic<bool> tracking{false};
    std::thread input([&] {
      for (int t = 0; t < 5000 && !WCaptureFlag(); t += 10) Sleep(10);
      tracking = WCaptureFlag() != 0;
      PostMessageA(host, WM_CLOSE, 0, 0);
      // The close ends the track (the mouse is free) before the button comes up.
      for (int t = 0; t < 5000 && WCaptureFlag(); t += 10) Sleep(10);
      Mouse(MOUSEEVENTF_LEFTUP);
    });
    Mouse(MOUSEEVENTF_LEFTDOWN);
    const bool closed = LoopUntil([&] { return FindVIByName(kVIName) == nullptr; }, 8000);
    input.join();
    Loop(100);
    EXPECT_TRUE(tracking) << "the press was not tracked";
    EXPECT_TRUE(closed);
    if (closed) win.Forget();
    EXPECT_FALSE(WCaptureFlag());
    EXPECT_EQ(gCurrTrack.object, 0u);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

// Decorations in front of a button's middle (one of them made wide across the whole panel): the
// press there tracks the decoration and ends with its release; the close request then closes the
// panel. No failure report.
TEST_F(PanelCloseTest, APressOnADecorationInFrontOfAControlEndsAndThePanelCloses) {
  panelkit::WindowedVI win(kLoadVI_decounder, sizeof kLoadVI_decounder, "qxdecounder");
  ASSERT_NO_FATAL_FAILURE(Show(win));
  WindowRec** w = win.window();
  static const uInt8 kName[] = "\015Deco Under.vi";
  for (const POINT at : {Screen(w, 52, 50), Screen(w, 100, 200)}) {
    ASSERT_TRUE(PressAndRelease(win.host(), at)) << "the track outlived the release";
    ASSERT_NE(FindVIByName(kName), nullptr);
  }
  CloseByRequest(win, kName);
}

// A panel whose stored window lies far off the screen and is larger than it opens on the screen,
// cut to the work area; a press in it ends with its release and the close request closes it.
TEST_F(PanelCloseTest, AWindowStoredFarOffAndHugeOpensOnTheScreen) {
  panelkit::WindowedVI win(kLoadVI_farwindow, sizeof kLoadVI_farwindow, "qxfarwindow");
  ASSERT_NO_FATAL_FAILURE(Show(win));
  // The panel window's own rectangle (the host's frame lies around it).
  RECT shown{}, area{};
  ASSERT_TRUE(GetClientRect(win.host(), &shown));
  MapWindowPoints(win.host(), nullptr, reinterpret_cast<POINT*>(&shown), 2);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_GE(shown.left, area.left);
  EXPECT_GE(shown.top, area.top);
  EXPECT_LE(shown.right, area.right);
  EXPECT_LE(shown.bottom, area.bottom);
  EXPECT_TRUE(PressAndRelease(win.host(), Screen(win.window(), 52, 50)));
  static const uInt8 kName[] = "\015Far Window.vi";
  CloseByRequest(win, kName);
}

// Stored window kinds no panel window has: the bits of the window layer's own windows (no host
// window, never shown), and modal and floating at once (every kind bit set: such a window never
// closed, and the next drawing found no device context). The panel opens in an ordinary window
// all the same, shown, takes a press and closes by request.
TEST_F(PanelCloseTest, AWindowStoredWithAKindNoPanelHasOpensAsAPanelWindow) {
  const struct {
    const char* what;
    const unsigned char* vi;
    size_t size;
    const uInt8* name;
  } kCases[] = {
      {"the window layer's own kinds", kLoadVI_internalwindow, sizeof kLoadVI_internalwindow,
       reinterpret_cast<const uInt8*>("\022Internal Window.vi")},
      {"modal and floating", kLoadVI_modalfloatwindow, sizeof kLoadVI_modalfloatwindow,
       reinterpret_cast<const uInt8*>("\025Modal Float Window.vi")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    panelkit::WindowedVI win(c.vi, c.size, "qxkindwindow");
    ASSERT_NO_FATAL_FAILURE(Show(win));
    EXPECT_TRUE(IsWindowVisible(win.host()));
    EXPECT_TRUE(PressAndRelease(win.host(), Screen(win.window(), 52, 50)));
    CloseByRequest(win, c.name);
    testkit::ClearAlerts();
  }
}

// Reference words of a stored panel that name a place inside another object's block: a
// controller's control, a control's parts list, a control's owner (messages sent up to it would
// read its class from the middle of the other block). Each panel is refused with its load error;
// no failure report.
TEST_F(PanelCloseTest, ReferencesIntoTheMiddleOfABlockNeverEndInAFailureReport) {
  const struct {
    const char* what;
    const unsigned char* vi;
    size_t size;
  } kCases[] = {
      {"a controller's control", kLoadVI_into_control, sizeof kLoadVI_into_control},
      {"a control's parts list", kLoadVI_into_parts, sizeof kLoadVI_into_parts},
      {"a control's owner", kLoadVI_into_owner, sizeof kLoadVI_into_owner},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ClearAlerts();
    panelkit::WindowedVI win(c.vi, c.size, "qxinto");
    ASSERT_EQ(win.Load(), kFindFoundNearby);
    gQXLoadErrorCode = 0;
    EXPECT_NE(win.LoadPanel(), kNoErr);
    EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrPanelLinks + 1));
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
}

// A decoration whose colour words are no colours (at or above 0x1000000) is transparent: it
// paints nothing over the panel's background; pressed, it tracks and ends with the release; the
// panel closes. No failure report.
TEST_F(PanelCloseTest, ColourWordsThatAreNoColoursPaintNothing) {
  panelkit::WindowedVI win(kLoadVI_decocolour, sizeof kLoadVI_decocolour, "qxdecocolour");
  ASSERT_NO_FATAL_FAILURE(Show(win));
  WindowRec** w = win.window();
  const panelkit::Shot shot = panelkit::GrabClient(win.host(), "deco-colour-no-colour");
  const Rect port = (*w)->portRect;
  int32 painted = 0;
  for (int32 v = 40; v < 64; ++v)
    for (int32 h = 120; h < 180; ++h) painted += shot.At(h - port.left, v - port.top) != RGB(0xCC, 0xCC, 0xCC);
  EXPECT_EQ(painted, 0) << "pixels of the decoration not the panel's background";
  EXPECT_TRUE(PressAndRelease(win.host(), Screen(w, 52, 150)));
  static const uInt8 kName[] = "\016Deco Colour.vi";
  CloseByRequest(win, kName);
}

// Icon families stored in the VI without their mask and one-bit icon (an 8-bit member alone, and
// 4-bit and 8-bit members): each gets a mask of its whole square and is drawn there from its
// deepest member, is hit there, tracks and ends with the release; the panel closes. No failure
// report.
TEST_F(PanelCloseTest, IconFamiliesWithoutTheirMaskAreDrawnWhole) {
  panelkit::WindowedVI win(kLoadVI_decoicon, sizeof kLoadVI_decoicon, "qxdecoicon");
  ASSERT_NO_FATAL_FAILURE(Show(win));
  WindowRec** w = win.window();
  const panelkit::Shot shot = panelkit::GrabClient(win.host(), "deco-icon-without-mask");
  const Rect port = (*w)->portRect;
  for (const int32 left : {120, 160}) {
    SCOPED_TRACE(left);
    // The made mask covers the whole square: no pixel of it keeps the panel's background; the
    // pixels beside it do.
    int32 background = 0;
    for (int32 v = 40; v < 72; ++v)
      for (int32 h = left; h < left + 32; ++h)
        background += shot.At(h - port.left, v - port.top) == RGB(0xCC, 0xCC, 0xCC);
    EXPECT_EQ(background, 0);
    EXPECT_EQ(shot.At(left - 1 - port.left, 56 - port.top), RGB(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(shot.At(left + 32 - port.left, 56 - port.top), RGB(0xCC, 0xCC, 0xCC));
    EXPECT_TRUE(PressAndRelease(win.host(), Screen(w, 41, left + 1)));
  }
  static const uInt8 kName[] = "\014Deco Icon.vi";
  CloseByRequest(win, kName);
}

// Decorations whose stored pictures hold together but whose records cannot all be drawn: a
// 'DSIM' selecting a pen it never defined, one with an opcode no picture has, one with a short
// record (each before a painted rectangle), and a 'WEMF' with a record of no known type before
// its red rectangle. The pictures stop at the record they cannot draw and paint nothing; the
// metafile is drawn past its unknown record. Each is hit and tracks, the panel closes. No failure
// report.
TEST_F(PanelCloseTest, DecorationsWithDamagedPictureRecordsAreDrawnWithoutThem) {
  panelkit::WindowedVI win(kLoadVI_decopictdamaged, sizeof kLoadVI_decopictdamaged, "qxdecopict");
  ASSERT_NO_FATAL_FAILURE(Show(win));
  WindowRec** w = win.window();
  const panelkit::Shot shot = panelkit::GrabClient(win.host(), "deco-picture-damaged");
  const Rect port = (*w)->portRect;
  const auto count = [&](int32 top, int32 left, int32 bottom, int32 right, COLORREF c) {
    int32 n = 0;
    for (int32 v = top; v < bottom; ++v)
      for (int32 h = left; h < right; ++h) n += shot.At(h - port.left, v - port.top) == c;
    return n;
  };
  for (const int32 left : {100, 144, 188}) {
    SCOPED_TRACE(left);
    EXPECT_EQ(count(40, left, 72, left + 40, RGB(0xCC, 0xCC, 0xCC)), 32 * 40) << "a picture record was drawn";
    EXPECT_TRUE(PressAndRelease(win.host(), Screen(w, 56, left + 20)));
  }
  // The metafile's rectangle covers the middle half of its 40 x 40 frame.
  EXPECT_GT(count(76, 100, 116, 140, RGB(0xFF, 0, 0)), 300) << "the metafile was not drawn";
  EXPECT_EQ(shot.At(102 - port.left, 78 - port.top), RGB(0xCC, 0xCC, 0xCC));
  EXPECT_TRUE(PressAndRelease(win.host(), Screen(w, 96, 120)));
  static const uInt8 kName[] = "\024Deco Pict Damaged.vi";
  CloseByRequest(win, kName);
}

// The panel closed while its string is typed into (key focus, its text active and blinking): the
// text stops before it goes. No failure report.
TEST_F(PanelCloseTest, APanelClosedWhileItsStringIsTypedIntoCloses) {
  panelkit::WindowedVI win(kLoadVI_closepress, sizeof kLoadVI_closepress, "qxclosetext");
  ASSERT_NO_FATAL_FAILURE(Show(win));
  ObjHeap heap = win.heap();
  EXPECT_TRUE(PressAndRelease(win.host(), Screen(win.window(), 90, 100)));
  ASSERT_TRUE(LoopUntil([&] { return HeapRoot(heap)->keyFocus != 0 && HeapRoot(heap)->focusText != nullptr; }, 3000))
      << "the string took no key focus";
  INPUT key[2]{};
  key[0].type = key[1].type = INPUT_KEYBOARD;
  key[0].ki.wVk = key[1].ki.wVk = 'X';
  key[1].ki.dwFlags = KEYEVENTF_KEYUP;
  (void)SendInput(2, key, sizeof(INPUT));
  Loop(150);
  CloseByRequest(win, kVIName);
}

}  // namespace
