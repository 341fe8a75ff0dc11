// A Boolean on a VI's panel window under the virtual display: a real press, moves and release
// (SendInput) and its bound key reach the button along the object path and change the value in
// the panel's data space and its artwork; before, pressed and after are saved as screenshots.
// On a running VI the same press and key change what its diagram computes: it copies the
// switch into a light and counts the changes, shown on the panel.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "codeblocks/boolcopy_controls.h"
#include "exec.h"
#include "kernel.h"
#include "keytrans.h"
#include "textmgr.h"
#include "thread.h"
#include "data.h"
#include "datatype.h"
#include "device.h"
#include "drawmgr.h"
#include "eventq.h"
#include "filemgr.h"
#include "fpinval.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "setstate.h"
#include "panldraw.h"
#include "picc.h"
#include "resource.h"
#include "testkit.h"
#include "transact.h"
#include "viwind.h"
#include "typemgr.h"
#include "window.h"

namespace {

using panelkit::Pump;

// The value of the panel's n-th control as the data layer addresses it.
bool ControlValue(ObjHeap heap, int32 n) {
  const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
  const auto* c = PanelObj<FPDataControllerObject>(heap, ObjID(DSGet32(ObjAddr(heap, elements) + 4 + 4 * n)));
  Handle ds = nullptr;
  const int32 bit = OGetData(heap, c->control, ObjID(0), 0, &ds);
  if (ds == nullptr) return false;
  uInt16 w;
  std::memcpy(&w, *ds + BitAddressWord(bit), 2);
  return (w & BitAddressMask(bit)) != 0;
}

// The left button pressed where the cursor is: true when the press was sent.
bool PressLeftButton() {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  return SendInput(1, &in, sizeof in) == 1u;
}
// A press is tracked inside the window's handler: what is looked at while the button is held,
// and the release, come from another thread while the tracking loop waits for mouse events. The
// look is repeated every 20 ms until it answers that it saw the press (bounded to 5 s; the test's
// checks then fail on what it saw).
std::thread LookThenRelease(std::function<bool()> look) {
  return std::thread([look] {
    for (int tries = 0; !look() && tries < 250; ++tries) Sleep(20);
    INPUT up{};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    (void)SendInput(1, &up, sizeof up);
  });
}

class BooleanWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Real keys reach the panel windows.
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    // The button artwork of the fixture: built-in pictures 272 and 273.
    ASSERT_NO_FATAL_FAILURE(pictures_.Make({272, 273}));
  }
  void TearDown() override {
    pictures_.Restore();
    panelkit::EndWindowTest();
  }
  panelkit::BuiltinPictures pictures_;
};

TEST_F(BooleanWindowTest, APressAndTheBoundKeyChangeTheValueAndItsArtwork) {
  panelkit::WindowedVI win(kLoadVI_button, sizeof kLoadVI_button, "qxbutton");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  ObjHeap heap = win.heap();
  WindowRec** w = win.window();
  HWND host = win.host();
  SetForegroundWindow(host);
  panelkit::Settle(host, 300, 100);
  RECT client;
  GetClientRect(host, &client);
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const int cw = client.right, ch = client.bottom;
  auto grab = [&](const char* shot) { return panelkit::ShootClient(host, shot); };
  auto differ = [&](const panelkit::OffscreenDIB& a, const panelkit::OffscreenDIB& b, Rect box) {
    int32 n = 0;
    for (int y = box.top; y < box.bottom && y < ch; ++y)
      for (int x = box.left; x < box.right && x < cw; ++x) n += a.Pixel(x, y) != b.Pixel(x, y);
    return n;
  };
  const Rect button{40, 20, 64, 80}, lamp{40, 120, 64, 180};
  EXPECT_FALSE(ControlValue(heap, 0));
  const auto before = grab("boolean-before");
  // Press in the middle of the button: a release-acting button only looks pressed.
  const POINT at{origin.x + 50, origin.y + 52};
  SetCursorPos(at.x, at.y);
  Pump(50);
  ASSERT_TRUE(PressLeftButton());
  std::unique_ptr<panelkit::OffscreenDIB> pressed;
  bool valueWhilePressed = true;
  std::thread releaser = LookThenRelease([&] {
    valueWhilePressed = ControlValue(heap, 0);
    pressed = grab("boolean-pressed");
    return gCurrTrack.object != 0 && differ(*before, *pressed, button) > 0;
  });
  Pump(1200);
  releaser.join();
  EXPECT_FALSE(valueWhilePressed);
  ASSERT_NE(pressed, nullptr);
  EXPECT_TRUE(ControlValue(heap, 0));
  EXPECT_FALSE(WCaptureFlag());
  EXPECT_EQ(gCurrTrack.object, 0u);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump(100);
  const auto after = grab("boolean-after");
  EXPECT_GT(differ(*before, *pressed, button), 0);
  EXPECT_GT(differ(*before, *after, button), 0);
  EXPECT_EQ(differ(*before, *after, lamp), 0);
  // The indicator takes no press.
  SetCursorPos(origin.x + 150, origin.y + 52);
  Pump(50);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  (void)SendInput(1, &in, sizeof in);
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  (void)SendInput(1, &in, sizeof in);
  Pump(300);
  EXPECT_FALSE(ControlValue(heap, 1));
  // F2 is bound to the button: the window's key handler, as the event loop hands it the key,
  // flips it back.
  WEvent key{};
  key.code = weKey;
  key.window = w;
  key.data[4] = uInt32(uInt16(vkF1 + 1));
  EXPECT_EQ(VIWindowKey(&key, heap), 1);
  EXPECT_FALSE(ControlValue(heap, 0));
  (void)win.Close(50);
}

// ---- A running diagram ----

// The kernel runs in this thread between the host's messages and hands back when input is
// pending, as in the application; a thread timer stands for the user's input. It looks for input
// only once the slice word has fallen to 0, which the device layer's countdown thread does: the
// test process has threads off unless asked (the program's entry turns them on), and without it
// a diagram that loops with no timer due would keep the kernel until it ends.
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
    EXPECT_EQ(DeviceThreadsRunning(), 2);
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

  // Runs the kernel and the host's messages until done answers true or ms have passed.
  template <typename Done> static bool Until(Done done, DWORD ms) { return panelkit::RunKernelUntil(done, ms); }
  static void For(DWORD ms) {
    (void)Until([] { return false; }, ms);
  }

 private:
  int32 threads_;
  UINT_PTR timer_ = 0;
};

template <typename T> T DataAt(VIRecordHandle vi, uInt32 offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<UPtr>(*(*vi)->mainDS) + offset, sizeof v);
  return v;
}
// A Boolean value: the top bit of its 16-bit word.
bool BoolAt(VIRecordHandle vi, uInt32 offset) { return (DataAt<uInt16>(vi, offset) & 0x8000) != 0; }

using panelkit::HostText;
using panelkit::Ink;
using panelkit::InkOf;

int32 Differ(const panelkit::OffscreenDIB& a, const panelkit::OffscreenDIB& b, Rect box) {
  int32 n = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) n += a.Pixel(x, y) != b.Pixel(x, y);
  return n;
}

// "Bool Copy.vi" runs with its panel open: its diagram copies the release-acting switch into the
// light and counts the changes. A real click on the switch turns the light on, F2 (bound to the
// switch) turns it off again; the data space and the panel's pixels show both.
TEST_F(BooleanWindowTest, ARunningDiagramFollowsAClickAndTheBoundKey) {
  panelkit::WindowedVI win(kLoadVI_boolcopy, sizeof kLoadVI_boolcopy, "qxboolcopy");
  ASSERT_NO_FATAL_FAILURE(win.Open());
  VIRecordHandle vi = win.vi();
  ObjHeap heap = win.heap();
  WindowRec** w = win.window();
  HWND host = win.host();
  SetForegroundWindow(host);
  SetFocus(host);
  LiveRun live;
  ASSERT_EQ(DoRunCommand(vi, 0), kNoErr);
  ASSERT_TRUE(LiveRun::Until([&] { return DataAt<uInt32>(vi, QX_DATA_STEPS) >= 3; }, 20000));
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  LiveRun::For(200);

  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  const Rect port = (*w)->portRect;
  auto local = [&](Rect r) {  // panel to client coordinates
    return Rect{int16(r.top - port.top), int16(r.left - port.left), int16(r.bottom - port.top),
                int16(r.right - port.left)};
  };
  auto grab = [&](const char* shot) { return panelkit::ShootClient(host, shot); };
  const Rect button = local({40, 20, 64, 80}), lamp = local({40, 120, 64, 180});
  // The count's digits, in the display.
  const Rect count = local({90, 20, 110, 100});
  const ObjID changes = ObjID(QX_CHANGES_OBJ);
  const ObjID display = OFindPart(heap, changes, kPartTextDisplay, 0);
  ASSERT_NE(display, 0u);
  const TextRecord countText = PanelObj<LabelObject>(heap, display)->text;
  ASSERT_NE(countText, nullptr);
  // The display shows the count as the host draws its digits in the display's font.
  auto showsCount = [&](const panelkit::OffscreenDIB& shot, const char* digits) {
    const Ink want = HostText(digits, countText, shot.Pixel(count.left, count.top));
    EXPECT_GT(want.w * want.h, 0) << digits;
    EXPECT_EQ(InkOf(shot, count), want) << digits;
  };

  EXPECT_FALSE(BoolAt(vi, QX_SWITCH_VALUE));
  EXPECT_FALSE(BoolAt(vi, QX_LIGHT_VALUE));
  EXPECT_EQ(DataAt<int32>(vi, QX_CHANGES_VALUE), 0);
  const auto before = grab("boolcopy-before");
  showsCount(*before, "0");

  // A click: pressed (the screenshot from another thread while the press is tracked), released.
  SetCursorPos(origin.x + (button.left + button.right) / 2, origin.y + (button.top + button.bottom) / 2);
  LiveRun::For(50);
  ASSERT_TRUE(PressLeftButton());
  std::unique_ptr<panelkit::OffscreenDIB> pressed;
  bool lightWhilePressed = true;
  std::thread releaser = LookThenRelease([&] {
    lightWhilePressed = BoolAt(vi, QX_LIGHT_VALUE);
    pressed = grab("boolcopy-pressed");
    return Differ(*before, *pressed, button) > 0;
  });
  const bool copied =
      LiveRun::Until([&] { return BoolAt(vi, QX_LIGHT_VALUE) && DataAt<int32>(vi, QX_CHANGES_VALUE) == 1; }, 10000);
  releaser.join();
  ASSERT_TRUE(copied) << DataAt<int32>(vi, QX_CHANGES_VALUE) << " switch " << BoolAt(vi, QX_SWITCH_VALUE);
  EXPECT_FALSE(lightWhilePressed);
  ASSERT_NE(pressed, nullptr);
  EXPECT_TRUE(BoolAt(vi, QX_SWITCH_VALUE));
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  LiveRun::For(100);
  const auto clicked = grab("boolcopy-after-click");
  EXPECT_GT(Differ(*before, *pressed, button), 0);
  EXPECT_EQ(Differ(*before, *pressed, lamp), 0);
  EXPECT_GT(Differ(*before, *clicked, button), 0);
  EXPECT_GT(Differ(*before, *clicked, lamp), 0);
  // The light shows the switch's artwork of its new state.
  int32 unlike = 0;
  for (int y = 0; y < button.bottom - button.top; ++y)
    for (int x = 0; x < button.right - button.left; ++x)
      unlike += clicked->Pixel(button.left + x, button.top + y) != clicked->Pixel(lamp.left + x, lamp.top + y);
  EXPECT_EQ(unlike, 0);
  showsCount(*clicked, "1");

  // F2, a real key press on the focused panel window: the bound switch flips back and the
  // diagram follows.
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_F2;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);

  ASSERT_TRUE(
      LiveRun::Until([&] { return !BoolAt(vi, QX_LIGHT_VALUE) && DataAt<int32>(vi, QX_CHANGES_VALUE) == 2; }, 10000))
      << BoolAt(vi, QX_SWITCH_VALUE) << " " << DataAt<int32>(vi, QX_CHANGES_VALUE);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  LiveRun::For(100);
  const auto keyed = grab("boolcopy-after-key");
  EXPECT_EQ(Differ(*before, *keyed, button), 0);
  EXPECT_EQ(Differ(*before, *keyed, lamp), 0);
  showsCount(*keyed, "2");

  // The diagram ends when asked; the VI is idle again.
  uInt32 quit = 1;
  std::memcpy(reinterpret_cast<UPtr>(*(*vi)->mainDS) + QX_DATA_QUIT, &quit, 4);
  EXPECT_TRUE(LiveRun::Until([&] { return ((*vi)->state & kVIStateExecMask) == kExecReady; }, 10000));
  (void)win.Close(50);
}

// ---- Damaged stored panels ----

// A VI fixture written to a temporary file and loaded with its panel in a window; closed and
// removed at the end.
class PanelVI {
 public:
  PanelVI(const uInt8* bytes, size_t size) : vi_(bytes, size, "qxdamaged") {
    EXPECT_EQ(vi_.Load(), kFindFoundNearby);
    if (vi_.vi() == nullptr) return;
    panelErr_ = vi_.LoadPanel();
    loadCode_ = gQXLoadErrorCode;
    if (panelErr_ != kNoErr || vi_.heap() == nullptr) return;
    (void)vi_.Show();
  }
  ~PanelVI() { (void)vi_.Close(50); }
  PanelVI(const PanelVI&) = delete;
  PanelVI& operator=(const PanelVI&) = delete;

  MgErr panelErr() const { return panelErr_; }
  uInt32 loadCode() const { return loadCode_; }
  ObjHeap heap() const { return panelErr_ == kNoErr ? vi_.heap() : nullptr; }
  WindowRec** window() const { return vi_.window(); }
  // The panel's n-th control (in Tab-list order as built).
  ObjID Control(int32 n) const {
    const ObjID items = PanelObj<FrontPanelObject>(heap(), HeapRoot(heap())->top)->cluster.items;
    const int32 count = OListCount(heap(), items);
    const auto* c = PanelObj<FPDataControllerObject>(heap(), OListAt(heap(), items, count - 1 - n));
    return c->control;
  }
  // A key as the event loop hands it to the panel window.
  int32 Key(int16 vkey, uInt32 ch = 0, uInt32 mods = 0) const {
    WEvent key{};
    key.code = weKey;
    key.window = window();
    key.data[2] = mods;
    key.data[3] = ch;
    key.data[4] = uInt32(uInt16(vkey));
    return VIWindowKey(&key, heap());
  }
  bool Value(ObjID control) const {
    Handle ds = nullptr;
    const int32 bit = OGetData(heap(), control, ObjID(0), 0, &ds);
    uInt16 w = 0;
    if (ds != nullptr) std::memcpy(&w, *ds + BitAddressWord(bit), 2);
    return (w & BitAddressMask(bit)) != 0;
  }

 private:
  panelkit::WindowedVI vi_;
  MgErr panelErr_ = kNoErr;
  uInt32 loadCode_ = 0;
};

// Stored panels damaged where keys, Tab, labels and pictures are read: each is refused with the
// panel's load error, or loads, draws and takes its keys with what is damaged binding or showing
// nothing (and the debug line that says so). The first row is the intact panel: F2 presses Stop.
TEST_F(BooleanWindowTest, DamagedStoredPanelsAreRefusedOrBindNothing) {
  enum Check { kIntact, kRefused, kNoPictures, kTabSkipsTheEntry };
  const struct Case {
    const char* what;
    const uInt8* bytes;
    size_t size;
    Check check;
    bool f2Presses;  // F2 is bound to Stop
    std::vector<std::string> logged;
    // clang-format off
  } kCases[] = {
      {"intact", kLoadVI_button, sizeof kLoadVI_button, kIntact, true, {}},
      {"a key-binding list of 10 entries", kLoadVI_damaged_keys10, sizeof kLoadVI_damaged_keys10, kIntact, false, {}},
      {"F2 bound to the Front Panel", kLoadVI_damaged_keyfp, sizeof kLoadVI_damaged_keyfp, kIntact, false, {}},
      {"F2 bound to no object", kLoadVI_damaged_keynowhere, sizeof kLoadVI_damaged_keynowhere, kIntact, false, {}},
      {"a label part of another class", kLoadVI_damaged_label, sizeof kLoadVI_damaged_label, kRefused, false, {}},
      {"button pictures 381 and 9000", kLoadVI_damaged_pict, sizeof kLoadVI_damaged_pict, kNoPictures, true,
       {"index 381", "index 9000"}},
      {"a Tab-list entry that is no controller", kLoadVI_damaged_tab, sizeof kLoadVI_damaged_tab, kTabSkipsTheEntry,
       true, {}},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::DebugCapture debug;
    PanelVI vi(c.bytes, c.size);
    if (c.check == kRefused) {
      EXPECT_EQ(vi.panelErr(), kErrBadHeap);
      EXPECT_EQ(vi.loadCode(), uInt32(kLoadErrPanel));
      continue;
    }
    ASSERT_EQ(vi.panelErr(), kNoErr) << vi.loadCode();
    ASSERT_NE(vi.window(), nullptr);
    ObjHeap heap = vi.heap();
    HWND host = static_cast<HWND>((*vi.window())->host);
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    const ObjID stop = vi.Control(0);
    EXPECT_FALSE(vi.Value(stop));
    (void)vi.Key(vkF1 + 1);
    EXPECT_EQ(vi.Value(stop), c.f2Presses);
    if (c.check == kNoPictures) {
      // The button draws no artwork: its box shows the panel's colour only.
      panelkit::OffscreenDIB shot(220, 120);
      panelkit::CopyWindowPixels(host, shot);
      EXPECT_TRUE(shot.Save("damaged-button-pictures"));
      // The Booleans' bodies (their rectangles also hold their labels).
      Rect button{}, lamp{};
      (void)OGetBounds(heap, stop, &button, kBoundsMain);
      (void)OGetBounds(heap, vi.Control(1), &lamp, kBoundsMain);
      int32 other = 0, drawn = 0;
      for (int y = button.top; y < button.bottom; ++y)
        for (int x = button.left; x < button.right; ++x) {
          other += shot.Pixel(x, y) != RGB(0xCC, 0xCC, 0xCC);
          drawn += shot.Pixel(lamp.left + x - button.left, y) != RGB(0xCC, 0xCC, 0xCC);
        }
      EXPECT_EQ(other, 0);
      EXPECT_GT(drawn, 0);
    }
    if (c.check == kTabSkipsTheEntry) {
      // From no key focus, Tab passes over the first entry to the second control.
      (void)ForceEndKeyFocus(heap);
      ASSERT_EQ(HeapRoot(heap)->keyFocus, 0u);
      (void)vi.Key(vkAscii, 9);
      EXPECT_EQ(HeapRoot(heap)->keyFocus, vi.Control(1));
    }
    for (const std::string& line : c.logged) {
      bool seen = false;
      for (const std::string& l : debug.Lines()) seen = seen || l.find(line) != std::string::npos;
      EXPECT_TRUE(seen) << line;
    }
  }
}

// A Boolean's text part lies in front of its button: the text shows over the artwork, in each
// state, and the button without text shows the artwork alone.
TEST_F(BooleanWindowTest, ABooleansTextShowsOverItsButton) {
  PanelVI vi(kLoadVI_buttontext, sizeof kLoadVI_buttontext);
  ASSERT_EQ(vi.panelErr(), kNoErr) << vi.loadCode();
  ASSERT_NE(vi.window(), nullptr);
  ObjHeap heap = vi.heap();
  HWND host = static_cast<HWND>((*vi.window())->host);
  const ObjID go = vi.Control(0), plain = vi.Control(1);
  const Rect a = ObjHdr(heap, go)->bounds, b = ObjHdr(heap, plain)->bounds;
  auto shot = [&](const char* name) {
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(100);
    auto dib = std::make_unique<panelkit::OffscreenDIB>(220, 120);
    panelkit::CopyWindowPixels(host, *dib);
    EXPECT_TRUE(dib->Save(name));
    return dib;
  };
  // The pixels in which the two buttons differ, and how many of those are dark (the text).
  auto textPixels = [&](const panelkit::OffscreenDIB& d, int32* dark) {
    int32 n = 0;
    *dark = 0;
    for (int y = 0; y < a.bottom - a.top; ++y)
      for (int x = 0; x < a.right - a.left; ++x) {
        const COLORREF p = d.Pixel(a.left + x, a.top + y);
        if (p == d.Pixel(b.left + x, b.top + y)) continue;
        ++n;
        *dark += GetRValue(p) < 0x60 && GetGValue(p) < 0x60 && GetBValue(p) < 0x60;
      }
    return n;
  };
  int32 dark = 0;
  const auto off = shot("boolean-text-off");
  EXPECT_GT(textPixels(*off, &dark), 0);
  EXPECT_GT(dark, 0);
  (void)vi.Key(vkAscii, 9);  // focus on go
  ASSERT_EQ(HeapRoot(heap)->keyFocus, go);
  (void)vi.Key(vkAscii, ' ');
  EXPECT_TRUE(vi.Value(go));
  (void)ForceEndKeyFocus(heap);
  const auto on = shot("boolean-text-on");
  EXPECT_GT(textPixels(*on, &dark), 0);
  EXPECT_GT(dark, 0);
  EXPECT_GT(Differ(*off, *on, a), 0);
}

}  // namespace
