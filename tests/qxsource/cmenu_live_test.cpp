// The colour pop-up on a running VI's panel under the virtual display, driven by real host input
// (SendInput): a press on the Color Box opens the pop-up, moving over cells previews them on the
// box, the release on a cell chooses it and the diagram copies the colour into its indicator;
// released on "More...", the custom-colour dialog opens, where 255 Tab 0 Tab 0 typed across its
// red, green and blue fields gives red; released on the transparent cell, the box shows its transparent
// mark. The pop-up, the dialog and the marked box are saved as screenshots and their pixels
// checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "FONTMGR.h"
#include "cmenu.h"
#include "codeblocks/colorpick_controls.h"
#include "device.h"
#include "dialog.h"
#include "drawmgr.h"
#include "eventq.h"
#include "exec.h"
#include "gencode.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "fpinval.h"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "kernel.h"
#include "keytrans.h"
#include "load.h"
#include "memory.h"
#include "menu.h"
#include "objmsg.h"
#include "osupport.h"
#include "livewait.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "setstate.h"
#include "viwind.h"
#include "picc.h"
#include "resource.h"
#include "testkit.h"
#include "thread.h"
#include "typemgr.h"
#include "window.h"

namespace {

// ---- Host input from a thread of its own ----

using panelkit::MoveMouse;
using panelkit::PointerAt;
using panelkit::ShownAndPainted;
void Button(DWORD flag) { panelkit::MouseButton(flag); }
void TypeKeys(const char* keys) {
  for (const char* k = keys; *k != 0; ++k) {
    const WORD vk = *k == '\t' ? VK_TAB : *k == '\b' ? VK_BACK : WORD(LOBYTE(VkKeyScanA(*k)));
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
    Sleep(60);
  }
}
bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int t = 0; t < ms; t += 20) {
    if (cond()) return true;
    Sleep(20);
  }
  return cond();
}
// Moves the pointer and waits (bounded) until the host has it there.
void MoveTo(POINT p) {
  MoveMouse(p.x, p.y);
  (void)WaitFor([&] { return PointerAt(p); }, 2000);
}

// The screen's pixels of a window's client area.
std::unique_ptr<panelkit::OffscreenDIB> Grab(HWND host) {
  RECT client;
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  auto dib = std::make_unique<panelkit::OffscreenDIB>(client.right, client.bottom);
  HDC screen = GetDC(nullptr);
  BitBlt(dib->DC(), 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  return dib;
}
// A pixel as an RGBColor (0xRRGGBB).
RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }

HWND HostOf(WindowRef w) { return w != nullptr ? static_cast<HWND>((*w)->host) : nullptr; }
HWND ColorMenuHost() { return gColorMenu != nullptr ? HostOf((*gColorMenu)->window) : nullptr; }

// The kernel runs in this thread between passes of the event loop, as in the application.
class LiveRun {
 public:
  LiveRun() : threads_(ThreadsAvailable()) {
    ThreadSetAvailable(1);
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    EXPECT_EQ(DeviceThreadsInit(), kNoErr);
    KernelServices input{};
    input.inputPending = WInputPending;
    KernelSetServices(&input);
    timer_ = SetTimer(nullptr, 0, 30, nullptr);
  }
  ~LiveRun() {
    KillTimer(nullptr, timer_);
    ShutdownExec();
    RunTimeState.runningCount = 0;
    EXPECT_EQ(DeviceThreadsShutdown(), kNoErr);
    ThreadSetAvailable(threads_);
  }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;
  // Passes of the event loop (the host's messages are handled inside it, as in the
  // application's main loop) and kernel slices, until done answers true or ms have passed.
  template <typename Done> static bool Until(Done done, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > ms) return false;
      (void)WEventLoop(0, 0);
      (void)RunExecSlice(1);
    }
    return true;
  }
  // Passes and slices until both are idle, or ms have passed.
  static void Idle(int ms) { panelkit::LoopUntilIdle(ms, true); }

 private:
  int32 threads_;
  UINT_PTR timer_ = 0;
};

class ColorPopupLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);
    testkit::ClearAlerts();
    ISetPort(0, nullptr);
    IMgrInit(350);
    (void)DMgrInit();
    WNDCLASSA probe;
    if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kDocClass, &probe)) WRegisterClasses();
    // The built-in pictures, as start-up makes them (the colour box's swatch is one).
    for (int32 i = 0; i < kPictCodeCount; ++i) {
      saved_[i] = gBuiltinPictImages[i];
      gBuiltinPictImages[i] = 0;
      ASSERT_EQ(INewProcPict(PictCodeTable[i].proc, PictCodeTable[i].param, &gBuiltinPictImages[i]), kNoErr);
    }
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    MenuHandle m = nullptr;
    ASSERT_EQ(CMenuNewColorMenu(kColorMenuID, 0, MGetSysColors()->menuText, MGetSysColors()->menuBack, kBlack, kWhite,
                                kCMenuBoth, &m),
              kNoErr);
    SetCursorPos(0, 0);
  }
  void TearDown() override {
    CMenuDisposeColorMenu();
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WSetStartupComplete(startup_);
    for (int32 i = 0; i < kPictCodeCount; ++i) {
      (void)IDispose(gBuiltinPictImages[i]);
      gBuiltinPictImages[i] = saved_[i];
    }
    ISetPort(0, nullptr);
    DMgrFinish();
    IMgrFinish();
  }

  // Loads "Color Pick.vi" (or the VI given) and opens its panel.
  void Open(const unsigned char* bytes = kLoadVI_colorpick, size_t size = sizeof kLoadVI_colorpick) {
    char buf[MAX_PATH + 1];
    GetTempPathA(sizeof buf, buf);
    file_ = std::string(buf) + "qxcolorpick" + std::to_string(GetCurrentProcessId()) + ".vi";
    HANDLE f = CreateFileA(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, bytes, DWORD(size), &put, nullptr));
    CloseHandle(f);
    Path path = nullptr;
    ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(file_.data()), int32(file_.size()), &path), kNoErr);
    RsrcRefnum rf = 0;
    ASSERT_EQ(ROpenFile(path, kRsrcReadOnly, &rf, nullptr, nullptr), kNoErr);
    ASSERT_EQ(LoadInstrument(path, 0, nullptr, rf, &vi_, 0), kFindFoundNearby);
    ASSERT_EQ(EnsureFPLoaded(vi_), kNoErr) << gQXLoadErrorCode;
    heap_ = (*vi_)->panelHeap;
    WindowRec** w = OpenFPWindowAt(vi_, heap_, 1);
    ASSERT_NE(w, nullptr);
    window_ = w;
    host_ = HostOf(w);
    HeapRoot(heap_)->contentRect = (*w)->portRect;
    SetForegroundWindow(host_);
    SetFocus(host_);
  }
  void Close() {
    (void)CloseVI(vi_, 0, 0, 0);
    vi_ = nullptr;
    LiveRun::Idle(50);
    DeleteFileA(file_.c_str());
  }
  // Closes the VI and its panel when the test ends before it does (a failed assertion), while
  // its run is still served, so that no panel is left for the next test.
  struct CloseOnExit {
    ColorPopupLive* test;
    ~CloseOnExit() {
      if (test->vi_ != nullptr) test->Close();
    }
  };
  uInt32 Word(uInt32 at) const {
    uInt32 v;
    std::memcpy(&v, reinterpret_cast<UPtr>(*(*vi_)->mainDS) + at, 4);
    return v;
  }
  // A panel point in screen coordinates.
  POINT Screen(int32 v, int32 h) const {
    const Rect port = (*window_)->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(host_, &p);
    return p;
  }
  // The colour shown in the middle of the box's swatch.
  RGBColor SwatchShown() const {
    const ObjID swatch = OFindPart(heap_, ObjID(QX_BOX_OBJ), kPartColor, 0);
    const Rect b = ObjHdr(heap_, swatch)->bounds;
    const POINT p = Screen((b.top + b.bottom) / 2, (b.left + b.right) / 2);
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return Rgb(c);
  }
  // The box's swatch on screen: white, with a black T (a bar along the top of the swatch inset by
  // one, half its smaller side either way of its middle, and a stem down the middle) and nothing
  // else; saved when a name is given.
  void CheckTransparentMark(const char* shot) {
    const ObjID swatch = OFindPart(heap_, ObjID(QX_BOX_OBJ), kPartColor, 0);
    const Rect port = (*window_)->portRect, b = ObjHdr(heap_, swatch)->bounds;
    const Rect m{int16(b.top + 1 - port.top), int16(b.left + 1 - port.left), int16(b.bottom - 1 - port.top),
                 int16(b.right - 1 - port.left)};
    const int32 half = std::min(m.right - m.left, m.bottom - m.top) / 2, c = (m.left + m.right) / 2;
    auto dib = Grab(host_);
    if (shot != nullptr) { EXPECT_TRUE(dib->Save(shot)); }
    int32 wrong = 0;
    for (int32 y = m.top; y < m.bottom; ++y)
      for (int32 x = m.left; x < m.right; ++x) {
        const bool bar = y == m.top && x >= c - half && x <= c + half, stem = x == c;
        wrong += Rgb(dib->Pixel(x, y)) != (bar || stem ? kBlack : kWhite);
      }
    EXPECT_EQ(wrong, 0) << "pixels of the transparent mark";
  }
  POINT BoxCentre() const {
    // The box's body (its rectangle also holds its label).
    Rect b{};
    (void)OGetBounds(heap_, ObjID(QX_BOX_OBJ), &b, kBoundsMain);
    return Screen((b.top + b.bottom) / 2, (b.left + b.right) / 2);
  }

  ImageNumber saved_[kPictCodeCount] = {};
  Bool32 startup_ = 0;
  panelkit::RunTimeFile runTime_;
  std::string file_;
  VIRecordHandle vi_ = nullptr;
  ObjHeap heap_ = nullptr;
  WindowRec** window_ = nullptr;
  HWND host_ = nullptr;
};

// The cell geometry of the open pop-up (8 bits: 36 columns of 9-pixel cells).
struct Grid {
  Rect inner;
  int32 cols, w;
  // Cell n's swatch, in the menu window's coordinates.
  Rect Swatch(int32 n) const {
    const int32 left = inner.left + w * ((n - 1) % cols), top = inner.top + 9 * ((n - 1) / cols);
    return Rect{int16(top + 1), int16(left + 1), int16(top + 9), int16(left + w)};
  }
  POINT Centre(HWND host, int32 n) const {
    const Rect s = Swatch(n);
    POINT p{(s.left + s.right) / 2, (s.top + s.bottom) / 2};
    ClientToScreen(host, &p);
    return p;
  }
};
Grid GridOf(MenuHandle m) {
  const Rect size = (*m)->sizeRect;
  const Rect inner{int16(size.top + 2), int16(size.left + 2), int16(size.bottom - 2), int16(size.right - 2)};
  const int32 cols = CMenuColumns(CMenuPaletteForDepth(CMenuDepth()));
  const int32 w = inner.right - inner.left > 9 * cols ? (inner.right - inner.left) / cols : 9;
  return Grid{inner, cols, w};
}

// The colours of the 8-bit palette, written out: the 216 of the 6-level cube (36 x red + 6 x green
// + blue), transparent, then 11 greys.
RGBColor PaletteColour8(int32 cell) {
  static const uInt8 kLevel[] = {0, 0x33, 0x66, 0x99, 0xCC, 0xFF};
  static const RGBColor kGreys[] = {0x000000, 0x191919, 0x333333, 0x4C4C4C, 0x666666, 0x7F7F7F,
                                    0x999999, 0xB2B2B2, 0xCCCCCC, 0xE5E5E5, 0xFFFFFF};
  const int32 i = cell - 1;
  if (i < 216) return RGBColor(kLevel[i / 36]) << 16 | RGBColor(kLevel[i / 6 % 6]) << 8 | kLevel[i % 6];
  if (i == 216) return kTransparent;
  return kGreys[i - 217];
}

// The pop-up's pixels: every opaque cell's swatch in its palette colour; the transparent cell
// white of the menu with a black T (bar along the top of the swatch inset by one, stem down its
// middle); the current cell framed in the menu's text colour, another cell not.
void CheckPopupPixels(const panelkit::OffscreenDIB& shot, const Grid& g, int32 current) {
  const RGBColor text = MGetSysColors()->menuText, back = MGetSysColors()->menuBack;
  auto at = [&](int32 x, int32 y) { return Rgb(shot.Pixel(x, y)); };
  int32 wrong = 0;
  for (int32 n = 1; n <= 228; ++n) {
    const RGBColor c = PaletteColour8(n);
    if (c == kTransparent) continue;
    const Rect s = g.Swatch(n);
    for (int32 y = s.top; y < s.bottom; ++y)
      for (int32 x = s.left; x < s.right; ++x) wrong += at(x, y) != c;
  }
  EXPECT_EQ(wrong, 0) << "swatch pixels not in their palette colour";
  const Rect t = g.Swatch(217);
  const Rect m{int16(t.top + 1), int16(t.left + 1), int16(t.bottom - 1), int16(t.right - 1)};
  const int32 half = std::min(m.right - m.left, m.bottom - m.top) / 2, c = (m.left + m.right) / 2;
  for (int32 x = c - half; x < c + half; ++x) EXPECT_EQ(at(x, m.top), kBlack) << "the T's bar at " << x;
  for (int32 y = m.top; y < m.bottom; ++y) EXPECT_EQ(at(c, y), kBlack) << "the T's stem at " << y;
  EXPECT_EQ(at(c - 2, m.top + 3), back);
  EXPECT_EQ(at(c + 2, m.bottom - 1), back);
  // A frame runs one pixel outside the swatch, from the cell's top-left corner.
  auto framed = [&](int32 n, RGBColor colour) {
    const Rect s = g.Swatch(n);
    int32 off = 0;
    for (int32 x = s.left - 1; x <= s.right; ++x) off += (at(x, s.top - 1) != colour) + (at(x, s.bottom) != colour);
    for (int32 y = s.top - 1; y <= s.bottom; ++y) off += (at(s.left - 1, y) != colour) + (at(s.right, y) != colour);
    return off;
  };
  EXPECT_EQ(framed(current, text), 0) << "the current cell's frame";
  for (int32 n : {6, 150}) EXPECT_EQ(framed(n, back), 0) << "cell " << n << " is not current";
}

TEST_F(ColorPopupLive, APressPreviewsTheReleaseChoosesMoreTakesTypedRed) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  LiveRun live;
  const CloseOnExit closer{this};
  ASSERT_EQ(DoRunCommand(vi_, 0), kNoErr);
  ASSERT_TRUE(LiveRun::Until([&] { return Word(QX_DATA_STEPS) >= 3; }, 20000));
  RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  LiveRun::Idle(200);
  EXPECT_EQ(Word(QX_BOX_VALUE), 0u);
  EXPECT_EQ(SwatchShown(), 0u);

  // 8-bit cells: red 0xFF0000 is cell 181, blue 0x0000FF cell 6, slate 0x336699 cell 52.
  constexpr int32 kRed = 181, kBlue = 6, kSlate = 52, kTransparentCell = 217;
  struct Seen {
    bool menu = false, shot = false;
    RGBColor previewRed = 1, previewBlue = 1;
    std::unique_ptr<panelkit::OffscreenDIB> popup;
    Grid grid{};
    int32 depth = 0, palette = 0, current = 0;
  } seen;
  std::atomic<bool> done{false}, gaveUp{false};
  // An input thread that gives up releases the button, so that the pop-up ends and no later
  // input finds it held.
  auto giveUp = [&] {
    Button(MOUSEEVENTF_LEFTUP);
    gaveUp = true;
  };
  std::thread input([&] {
    MoveTo(BoxCentre());
    // Pressed on the box, dragged over the cells, released on the one chosen.
    Button(MOUSEEVENTF_LEFTDOWN);
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = ColorMenuHost()) != nullptr && ShownAndPainted(menu); })) return giveUp();
    seen.menu = true;
    seen.grid = GridOf(gColorMenu);
    seen.depth = CMenuDepth();
    // Over a cell, the box previews its colour (waited for, at most the wait's bound).
    auto over = [&](int32 cell, RGBColor colour) {
      const POINT p = seen.grid.Centre(menu, cell);
      MoveMouse(p.x, p.y);
      MoveMouse(p.x + 1, p.y);
      (void)WaitFor([&] { return CMenuCurrentCell() == cell && SwatchShown() == colour; }, 3000);
    };
    over(kRed, 0xFF0000u);
    seen.previewRed = SwatchShown();
    over(kBlue, 0x0000FFu);
    seen.previewBlue = SwatchShown();
    over(kSlate, 0x336699u);
    seen.current = CMenuCurrentCell();
    seen.popup = Grab(menu);
    seen.shot = seen.popup->Save("color-popup-live");
    Button(MOUSEEVENTF_LEFTUP);
    done = true;
  });
  const bool chosen = LiveRun::Until([&] { return gaveUp || (done && Word(QX_SHOWN_VALUE) == 0x336699u); }, 30000);
  input.join();
  ASSERT_TRUE(seen.menu) << "the pop-up never opened";
  EXPECT_TRUE(chosen) << std::hex << Word(QX_SHOWN_VALUE);
  EXPECT_EQ(Word(QX_BOX_VALUE), 0x336699u);
  EXPECT_EQ(seen.previewRed, 0xFF0000u);
  EXPECT_EQ(seen.previewBlue, 0x0000FFu);
  (void)LiveRun::Until([&] { return SwatchShown() == 0x336699u; }, 2000);
  EXPECT_EQ(SwatchShown(), 0x336699u);
  EXPECT_EQ(seen.depth, 8);
  EXPECT_EQ(seen.current, kSlate);
  ASSERT_TRUE(seen.shot);
  CheckPopupPixels(*seen.popup, seen.grid, kSlate);

  // "More...": the custom-colour dialog opens on the box's colour; 255, 0, 0 typed into red, green
  // and blue shows red in its colour box; OK gives the box red.
  struct Dialog {
    bool onButton = false, open = false, shot = false;
    uInt8 rgbBefore[3] = {1, 1, 1}, rgbTyped[3] = {1, 1, 1};
    int32 focus[3] = {};
    RGBColor shown = 1, outside = 1;
  } dlg;
  done = false;
  std::thread more([&] {
    MoveTo(BoxCentre());
    Button(MOUSEEVENTF_LEFTDOWN);
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = ColorMenuHost()) != nullptr && ShownAndPainted(menu); })) return giveUp();
    Rect header, button;
    int32 spacing = 0;
    CMenuHeaderLayout(&header, &spacing, &button);
    POINT p{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    ClientToScreen(menu, &p);
    // Moved onto "More..." until the pop-up has it current: a release anywhere else chooses no
    // dialog. A move the pop-up has not seen after a while is made again.
    auto onButton = [] { return CMenuCurrentCell() == kCMenuButton; };
    for (int32 tries = 0; tries < 5 && !onButton(); ++tries) {
      MoveMouse(p.x, p.y);
      MoveMouse(p.x + 1, p.y);
      (void)WaitFor(onButton, 1000);
    }
    dlg.onButton = onButton();
    if (!dlg.onButton) return giveUp();
    Button(MOUSEEVENTF_LEFTUP);
    DialogHandle d = nullptr;
    HWND host = nullptr;
    if (!WaitFor([&] {
          return (d = DlgCurrentModal()) != nullptr && (host = HostOf(HeapRoot(d)->window)) != nullptr &&
                 IsWindowVisible(host);
        })) {
      gaveUp = true;
      return;
    }
    dlg.open = true;
    auto focus = [&] { return DlgGetKeyFocus(d); };
    (void)WaitFor([&] { return focus() == 3; }, 3000);
    for (int32 i = 0; i < 3; ++i) DlgGetItemValue(d, 3 + i, kTDU8, &dlg.rgbBefore[i]);
    const Rect content = HeapRoot(d)->contentRect;
    auto itemControl = [&](int32 item) { return PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control; };
    auto clickAt = [&](int32 v, int32 h) {
      POINT q{h - content.left, v - content.top};
      ClientToScreen(host, &q);
      MoveTo(q);
      Button(MOUSEEVENTF_LEFTDOWN);
      Button(MOUSEEVENTF_LEFTUP);
    };
    // The key focus is on red with its whole text selected: 255 typed replaces it, Tab takes it
    // and moves the focus to green with its text selected, then to blue.
    dlg.focus[0] = focus();
    TypeKeys("255\t");
    (void)WaitFor([&] { return focus() == 4; }, 3000);
    dlg.focus[1] = focus();
    TypeKeys("0\t");
    (void)WaitFor([&] { return focus() == 5; }, 3000);
    dlg.focus[2] = focus();
    TypeKeys("0\t");
    auto typed = [&] {
      for (int32 i = 0; i < 3; ++i) DlgGetItemValue(d, 3 + i, kTDU8, &dlg.rgbTyped[i]);
      return focus() != 5 && dlg.rgbTyped[0] == 255 && dlg.rgbTyped[1] == 0 && dlg.rgbTyped[2] == 0;
    };
    (void)WaitFor(typed, 3000);
    const ObjID ctl = itemControl(6);
    const Rect s = ObjHdr(d, OFindPart(d, ctl, kPartColor, 0))->bounds;
    // The colour box redrawn shows the typed colour (looked for until the screen shows it).
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    std::unique_ptr<panelkit::OffscreenDIB> shot;
    (void)WaitFor(
        [&] {
          shot = Grab(host);
          return Rgb(shot->Pixel((s.left + s.right) / 2 - content.left, (s.top + s.bottom) / 2 - content.top)) ==
                 0xFF0000u;
        },
        3000);
    dlg.shot = shot->Save("color-dialog-live");
    dlg.shown = Rgb(shot->Pixel((s.left + s.right) / 2 - content.left, (s.top + s.bottom) / 2 - content.top));
    dlg.outside = Rgb(shot->Pixel(s.left - 6 - content.left, (s.top + s.bottom) / 2 - content.top));
    const Rect ok = ObjHdr(d, itemControl(1))->bounds;
    clickAt((ok.top + ok.bottom) / 2, (ok.left + ok.right) / 2);
    done = true;
  });
  const bool red = LiveRun::Until([&] { return gaveUp || (done && Word(QX_SHOWN_VALUE) == 0xFF0000u); }, 30000);
  more.join();
  ASSERT_TRUE(dlg.onButton) << "the pop-up never had More... current";
  ASSERT_TRUE(dlg.open) << "the dialog never opened";
  EXPECT_EQ(dlg.rgbBefore[0], 0x33);
  EXPECT_EQ(dlg.rgbBefore[1], 0x66);
  EXPECT_EQ(dlg.rgbBefore[2], 0x99);
  EXPECT_EQ(dlg.focus[0], 3) << "red";
  EXPECT_EQ(dlg.focus[1], 4) << "green, after Tab";
  EXPECT_EQ(dlg.focus[2], 5) << "blue, after Tab";
  EXPECT_EQ(dlg.rgbTyped[0], 255);
  EXPECT_EQ(dlg.rgbTyped[1], 0);
  EXPECT_EQ(dlg.rgbTyped[2], 0);
  EXPECT_TRUE(dlg.shot);
  EXPECT_EQ(dlg.shown, 0xFF0000u) << "the dialog's colour box";
  EXPECT_NE(dlg.outside, 0xFF0000u);
  EXPECT_TRUE(red) << std::hex << Word(QX_SHOWN_VALUE);
  (void)LiveRun::Until([&] { return SwatchShown() == 0xFF0000u; }, 2000);
  EXPECT_EQ(SwatchShown(), 0xFF0000u);
  EXPECT_EQ(CMenuRecentCount(), 2);
  EXPECT_EQ(CMenuRecentAt(1), 0xFF0000u);

  // Transparent, released on its cell: the box, which may show transparent, shows a white swatch
  // with the black T, drawn by the value's display and again by a full redraw of the panel.
  done = false;
  std::thread clear([&] {
    MoveTo(BoxCentre());
    Button(MOUSEEVENTF_LEFTDOWN);
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = ColorMenuHost()) != nullptr && ShownAndPainted(menu); })) return giveUp();
    POINT q = seen.grid.Centre(menu, kTransparentCell);
    MoveMouse(q.x, q.y);
    MoveMouse(q.x + 1, q.y);
    (void)WaitFor([&] { return CMenuCurrentCell() == kTransparentCell; }, 3000);
    Button(MOUSEEVENTF_LEFTUP);
    done = true;
  });
  const bool cleared = LiveRun::Until([&] { return gaveUp || (done && Word(QX_SHOWN_VALUE) == kTransparent); }, 30000);
  clear.join();
  EXPECT_TRUE(cleared) << std::hex << Word(QX_SHOWN_VALUE);
  EXPECT_EQ(Word(QX_BOX_VALUE), kTransparent);
  LiveRun::Idle(200);
  CheckTransparentMark("colorbox-transparent-live");
  RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  LiveRun::Idle(200);
  CheckTransparentMark(nullptr);
  Close();
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
}

// The panel closed (a close request, as a window manager sends it) while the colour pop-up is up:
// the pop-up ends, its preview and choice colour nothing, the VI goes with its panel, the mouse
// is free and no failure is reported.
TEST_F(ColorPopupLive, ThePanelClosedWhileThePopupIsUpEndsThePopup) {
  Open(kLoadVI_colorclose, sizeof kLoadVI_colorclose);
  ASSERT_FALSE(HasFatalFailure());
  LiveRun live;
  ASSERT_EQ(DoRunCommand(vi_, 0), kNoErr);
  ASSERT_TRUE(LiveRun::Until([&] { return Word(QX_DATA_STEPS) >= 3; }, 20000));
  static const uInt8 kName[] = "\016Color Close.vi";
  std::atomic<bool> menuUp{false}, done{false};
  std::thread input([&] {
    MoveTo(BoxCentre());
    Button(MOUSEEVENTF_LEFTDOWN);
    HWND menu = nullptr;
    menuUp = WaitFor([&] { return (menu = ColorMenuHost()) != nullptr && IsWindowVisible(menu); });
    if (menuUp) {
      // Over a cell (a preview), then the close request, then the release over the cell.
      const Grid g = GridOf(gColorMenu);
      POINT p = g.Centre(menu, 181);
      MoveMouse(p.x, p.y);
      (void)WaitFor([] { return CMenuCurrentCell() == 181; }, 3000);
      PostMessageA(host_, WM_CLOSE, 0, 0);
      // The close ends the pop-up before the button comes up.
      (void)WaitFor([&] { return !IsWindowVisible(menu); });
    }
    Button(MOUSEEVENTF_LEFTUP);
    done = true;
  });
  const bool closed = LiveRun::Until([&] { return done && FindVIByName(kName) == nullptr; }, 30000);
  input.join();
  LiveRun::Idle(200);
  ASSERT_TRUE(menuUp) << "the pop-up never opened";
  EXPECT_TRUE(closed) << "the VI stayed";
  EXPECT_FALSE(WCaptureFlag());
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  if (closed) {
    vi_ = nullptr;
    DeleteFileA(file_.c_str());
  } else {
    Close();
  }
}

}  // namespace
