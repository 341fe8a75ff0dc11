// Rings, slides and paths of a running VI under the virtual display, driven by real host input
// (SendInput): the diagram (tests/qxsource/codeblocks/ringslide.c) copies its ring and its
// slide's second needle into indicators. Up and Down wrap the focused ring; a release on "Two"
// in the ring's menu stores 1, which the diagram copies; the picture ring's palette opens as a
// 3 x 3 grid; a drag moves the slide's second needle only; the path glyph's menu makes the path
// valid. The stepped ring, the menu, the palette and the needles are saved as screenshots and
// their pixels checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <utility>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "FONTMGR.h"
#include "codeblocks/ringslide_controls.h"
#include "device.h"
#include "drawmgr.h"
#include "eventq.h"
#include "exec.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "instr.h"
#include "setstate.h"
#include "kernel.h"
#include "linmap.h"
#include "menu.h"
#include "menusupp.h"
#include "objmsg.h"
#include "osupport.h"
#include "livewait.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldraw.h"
#include "scale.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "window.h"

namespace {

using panelkit::MoveMouse;
using panelkit::PressKey;
bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int t = 0; t < ms; t += 20) {
    if (cond()) return true;
    Sleep(20);
  }
  return cond();
}
// The visible pop-up menu window, or 0.
HWND MenuWindow() {
  HWND w = FindWindowA("QXMenuWnd", nullptr);
  return w != nullptr && IsWindowVisible(w) ? w : nullptr;
}
RGBColor Rgb(COLORREF c) { return RGBColor(GetRValue(c)) << 16 | RGBColor(GetGValue(c)) << 8 | GetBValue(c); }

// Passes of the event loop and kernel slices until done answers true or ms have passed.
template <typename Done> bool Until(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    (void)WEventLoop(0, 0);
    (void)RunExecSlice(1);
  }
  return true;
}
// Passes of the event loop and kernel slices until both are idle or ms have passed.
void Idle(int ms) { panelkit::LoopUntilIdle(ms, true); }
// The menu an open menu window shows.
MenuHandle MenuOf(HWND menu) {
  WindowRec** w = WFromHostWindow(menu);
  return w != nullptr ? reinterpret_cast<MenuHandle>(uintptr_t(WGetData(w))) : nullptr;
}

class RingSlideLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    pictures_.Make();
    InitPopupMenus();
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    threads_ = ThreadsAvailable();
    ThreadSetAvailable(1);
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    ASSERT_EQ(DeviceThreadsInit(), kNoErr);
    KernelServices input{};
    input.inputPending = WInputPending;
    KernelSetServices(&input);
    timer_ = SetTimer(nullptr, 0, 30, nullptr);
    SetCursorPos(0, 0);
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_ringslide, sizeof kLoadVI_ringslide, "qxringslide");
    ASSERT_NO_FATAL_FAILURE(vi_->Open());
    heap_ = vi_->heap();
    host_ = vi_->host();
    SetForegroundWindow(host_);
    SetFocus(host_);
  }
  void TearDown() override {
    if (vi_ != nullptr && vi_->vi() != nullptr) {
      SetWord(QX_DATA_QUIT, 1);
      (void)Until([&] { return ((*vi_->vi())->state & kVIStateExecMask) <= kExecReady; }, 5000);
    }
    vi_.reset();
    Idle(50);
    KillTimer(nullptr, timer_);
    ShutdownExec();
    RunTimeState.runningCount = 0;
    EXPECT_EQ(DeviceThreadsShutdown(), kNoErr);
    ThreadSetAvailable(threads_);
    WSetStartupComplete(startup_);
    DisposePopupMenus();
    pictures_.Forget();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  uInt8* Data(uInt32 at) const { return reinterpret_cast<uInt8*>(*(*vi_->vi())->mainDS) + at; }
  uInt32 Word(uInt32 at) const {
    uInt32 v;
    std::memcpy(&v, Data(at), 4);
    return v;
  }
  void SetWord(uInt32 at, uInt32 v) { std::memcpy(Data(at), &v, 4); }
  uInt16 U16(uInt32 at) const {
    uInt16 v;
    std::memcpy(&v, Data(at), 2);
    return v;
  }
  double Dbl(uInt32 at) const {
    double v;
    std::memcpy(&v, Data(at), 8);
    return v;
  }
  POINT Screen(int32 v, int32 h) const {
    const Rect port = (*vi_->window())->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(host_, &p);
    return p;
  }
  Rect PartBounds(uInt32 obj, int32 id, int32 ordinal = 0) const {
    const ObjID part = OFindPart(heap_, ObjID(obj), id, ordinal);
    return part != 0 ? ObjHdr(heap_, part)->bounds : Rect{};
  }
  POINT Centre(const Rect& b) const { return Screen((b.top + b.bottom) / 2, (b.left + b.right) / 2); }
  void Run() {
    ASSERT_EQ(DoRunCommand(vi_->vi(), 0), kNoErr);
    ASSERT_TRUE(Until([&] { return Word(QX_DATA_STEPS) >= 3; }, 20000));
    RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Idle(200);
  }
  // Where a pick releases: the point and the item the menu shows highlighted there.
  struct Pick {
    POINT at;
    int32 item;
  };
  // Presses at the point, lets seen() look at the open menu window once it is painted, then moves
  // to the point it answers and releases there once the menu has the item under it highlighted (a
  // wait that runs out goes on); then waits (bounded) until the menu is gone and reached() holds.
  // True when a menu opened.
  bool PickFromMenu(POINT at, const std::function<Pick(HWND)>& seen, const std::function<bool()>& reached) {
    std::atomic<bool> done{false}, opened{false};
    std::thread input([&] {
      MoveMouse(at.x, at.y);
      (void)WaitFor([&] { return panelkit::PointerAt(at); }, 2000);
      panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
      HWND menu = nullptr;
      if (WaitFor([&] { return (menu = MenuWindow()) != nullptr && panelkit::ShownAndPainted(menu); })) {
        opened = true;
        const Pick to = seen(menu);
        const MenuHandle m = MenuOf(menu);
        // Moved once the tracking has the pointer, and again by a pixel while the item is not
        // highlighted: moves queued together reach the tracker as one, and a menu that a press
        // opened may take its first move as the start of the pointer's way.
        (void)WaitFor([&] { return panelkit::TrackingStarted(menu); }, 3000);
        for (int move = 0; move < 5; ++move) {
          MoveMouse(to.at.x + move % 2, to.at.y);
          if (WaitFor([&] { return m != nullptr && (*m)->highlighted == to.item; }, 1000)) break;
        }
      }
      panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
      done = true;
    });
    (void)Until([&] { return done && reached() && MenuWindow() == nullptr; }, 30000);
    input.join();
    Idle(200);
    return opened;
  }

  panelkit::RunTimePictures pictures_;
  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
  HWND host_ = nullptr;
  Bool32 startup_ = 0;
  int32 threads_ = 0;
  UINT_PTR timer_ = 0;
};

TEST_F(RingSlideLive, RingsStepAndPickSlidesFollowPathsTakeTheirMenu) {
  ASSERT_NO_FATAL_FAILURE(Run());
  EXPECT_EQ(U16(QX_RING_VALUE), 0);

  // The ring takes key focus by Tab; Down wraps from the first item to the last, Up steps on and
  // wraps from the last to the first.
  PressKey(VK_TAB);
  ASSERT_TRUE(Until([&] { return HeapRoot(heap_)->keyFocus == ObjID(QX_RING_OBJ); }, 5000));
  for (const auto& [key, want] : {std::pair<WORD, uInt16>{VK_DOWN, 2}, {VK_UP, 0}, {VK_UP, 1}, {VK_UP, 2}, {VK_UP, 0}}) {
    PressKey(key);
    EXPECT_TRUE(Until([&, want = want] { return U16(QX_RING_VALUE) == want && Word(QX_RINGCOPY_VALUE) == want; },
                      5000))
        << U16(QX_RING_VALUE) << " for " << want;
  }
  // The stepped ring shows "One" as raw GDI text of the item part's font draws it.
  {
    RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Idle(200);
    auto shot = panelkit::ShootClient(host_, "ring-stepped");
    const ObjID texts = OFindPart(heap_, ObjID(QX_RING_OBJ), kPartItemTexts, 0);
    ASSERT_NE(texts, 0u);
    const Rect tb = ObjHdr(heap_, texts)->bounds, port = (*vi_->window())->portRect;
    const Rect box{int16(tb.top - port.top), int16(tb.left - port.left), int16(tb.bottom - port.top),
                   int16(tb.right - port.left)};
    const COLORREF back = shot->Pixel(box.left, box.top);
    const panelkit::Ink want = panelkit::HostText("One", PanelObj<LabelObject>(heap_, texts)->text, back);
    EXPECT_FALSE(want.px.empty());
    EXPECT_EQ(panelkit::InkOf(*shot, box), want);
  }

  // A press on the item texts opens the menu beside the ring; the release on "Two" stores 1. The
  // second time the menu opens with "Two" checked (the screenshot), beside the ring and as wide.
  const Rect ringBounds = ObjHdr(heap_, ObjID(QX_RING_OBJ))->bounds;
  const POINT ringOnScreen = Screen(ringBounds.top, ringBounds.left);
  for (int32 round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RECT placed{};
    bool shot = false;
    const bool opened = PickFromMenu(
        Centre(PartBounds(QX_RING_OBJ, kPartItemTexts)),
        [&](HWND menu) {
          GetWindowRect(menu, &placed);
          RECT r;
          GetClientRect(menu, &r);
          if (round == 1) shot = panelkit::ShootClient(menu, "ring-menu") != nullptr;
          // Three rows: the middle one is "Two".
          POINT p{r.right / 2, r.bottom / 2};
          ClientToScreen(menu, &p);
          return Pick{p, 2};
        },
        [&] { return U16(QX_RING_VALUE) == 1; });
    ASSERT_TRUE(opened) << "the ring's menu never opened";
    EXPECT_GE(placed.right - placed.left, ringBounds.right - ringBounds.left);
    EXPECT_NEAR(placed.left, ringOnScreen.x, 4) << "beside the ring";
    EXPECT_EQ(U16(QX_RING_VALUE), 1);
    EXPECT_TRUE(Until([&] { return Word(QX_RINGCOPY_VALUE) == 1; }, 5000));
    if (round == 1) {
      EXPECT_TRUE(shot);
    }
  }

  // The picture ring's palette: 9 pictures as 3 x 3 cells; the fifth cell chosen stores 4.
  int32 paletteW = 0, paletteH = 0;
  const bool palette = PickFromMenu(
      Centre(PartBounds(QX_PALETTE_OBJ, kPartItemPictures)),
      [&](HWND menu) {
        RECT r;
        GetClientRect(menu, &r);
        paletteW = r.right;
        paletteH = r.bottom;
        (void)panelkit::ShootClient(menu, "ring-palette");
        POINT p{r.right / 2, r.bottom - (r.right / 2)};
        ClientToScreen(menu, &p);
        return Pick{p, 5};
      },
      [&] { return U16(QX_PALETTE_VALUE) == 4; });
  ASSERT_TRUE(palette) << "the palette never opened";
  EXPECT_GE(paletteW, 3 * 35) << "three columns";
  EXPECT_LT(paletteW, 4 * 35);
  EXPECT_GE(paletteH, 3 * 35) << "three rows";
  EXPECT_EQ(U16(QX_PALETTE_VALUE), 4);

  // A drag of the second needle moves it only.
  {
    const Rect n1 = PartBounds(QX_LEVELS_OBJ, kPartNeedle, 1);
    ASSERT_FALSE(n1.bottom == n1.top) << "no second needle";
    const POINT from = Centre(n1), to = Screen(160, (n1.left + n1.right) / 2);
    std::atomic<bool> done{false};
    std::thread input([&] {
      MoveMouse(from.x, from.y);
      (void)WaitFor([&] { return panelkit::PointerAt(from); }, 2000);
      panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
      // The press taken (the needle's track begun), then the steps paced as a hand makes them;
      // the release once the needle has followed them (each bound the old pause).
      (void)WaitFor([] { return gCurrTrack.object != 0 || WCaptureFlag() != 0; }, 200);
      for (int y = from.y; y != to.y; y += (to.y > from.y ? 1 : -1)) {
        MoveMouse(to.x, y);
        Sleep(5);
      }
      MoveMouse(to.x, to.y);
      (void)WaitFor([&] { return std::fabs(Dbl(QX_LEVELS_VALUE + 8) - 5) < 0.2; }, 300);
      panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
      done = true;
    });
    (void)Until([&] { return done.load() && std::fabs(Dbl(QX_SECONDCOPY_VALUE) - 5) < 0.2; }, 20000);
    input.join();
    Idle(200);
    EXPECT_EQ(Dbl(QX_LEVELS_VALUE), 2) << "the first needle stays";
    EXPECT_NEAR(Dbl(QX_LEVELS_VALUE + 8), 5, 0.2);
    EXPECT_NEAR(Dbl(QX_SECONDCOPY_VALUE), 5, 0.2) << "the diagram copies it";
    // Each needle is centred on the pixel its value maps to.
    RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Idle(200);
    auto s = panelkit::ShootClient(host_, "slide-needles");
    const Rect port = (*vi_->window())->portRect;
    const ObjID scale = OFindPart(heap_, ObjID(QX_LEVELS_OBJ), kPartScale, 0);
    for (int32 i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      double v = Dbl(QX_LEVELS_VALUE + 8 * i);
      int16 px = 0;
      MapValuesToPixels(heap_, PanelObj<ScaleObject>(heap_, scale)->mapOffset, kTDDbl, &v, 8, 1, &px, 2);
      const Rect nb = PartBounds(QX_LEVELS_OBJ, kPartNeedle, i);
      EXPECT_NEAR((nb.top + nb.bottom) / 2.0, px, 1.0);
      // The needle's red rows on the screen are centred there too.
      const int32 x = (nb.left + nb.right) / 2 - port.left;
      int32 first = -1, last = -1;
      for (int32 y = nb.top - 3 - port.top; y < nb.bottom + 3 - port.top; ++y)
        if (Rgb(s->Pixel(x, y)) == 0xD00000) {
          if (first < 0) first = y;
          last = y;
        }
      ASSERT_GE(first, 0) << "no needle pixels";
      EXPECT_NEAR((first + last + 1) / 2.0 + port.top, px, 1.5);
    }
  }

  // The path glyph's menu: "Not a Path" makes the empty path not a path, "Valid Path" an empty
  // path again.
  for (const bool valid : {false, true}) {
    SCOPED_TRACE(valid);
    Path p = nullptr;
    std::memcpy(&p, Data(QX_FILE_VALUE), sizeof p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FIsPath(p) != 0, !valid);
    const POINT glyph = Centre(PartBounds(QX_FILE_OBJ, kPartPath));
    const bool opened = PickFromMenu(
        glyph,
        [&](HWND menu) {
          RECT r;
          GetClientRect(menu, &r);
          // Item 1 of two in the upper half, item 2 in the lower.
          POINT at{r.right / 2, valid ? r.bottom / 4 : 3 * r.bottom / 4};
          ClientToScreen(menu, &at);
          return Pick{at, valid ? 1 : 2};
        },
        [&] {
          std::memcpy(&p, Data(QX_FILE_VALUE), sizeof p);
          return p != nullptr && (FIsPath(p) != 0) == valid;
        });
    EXPECT_TRUE(opened) << "the validity menu never opened";
    std::memcpy(&p, Data(QX_FILE_VALUE), sizeof p);
    EXPECT_TRUE(p != nullptr && (FIsPath(p) != 0) == valid);
  }
}

}  // namespace
