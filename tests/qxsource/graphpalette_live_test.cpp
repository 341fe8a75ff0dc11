// The cursor palette's graph (cursorpalette.json) operated with host input (SendInput) in its real
// window under the virtual display: B's full vertical line dragged 40 pixels moves B along its
// plot with its row's x following; a click on the palette's right button steps the selected B one
// point, with Shift two, its row's x following; Shift held on it steps B two points a step; the
// lock button's menu pops up in its menu window and "Lock to plot" snaps the free A onto the
// nearest point. The window after the drag is saved as graph-cursor-drag.bmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "cursorplots.h"
#include "fixtures/load_fixtures.inc"
#include "graphcr2.h"
#include "graphcrs.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "qxinit.h"
#include "stdgraph.h"
#include "testkit.h"
#include "transact.h"
#include "window.h"

namespace {

using panelkit::MoveMouse;

template <typename Done> bool Until(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    (void)WEventLoop(0, 0);
  }
  return true;
}
void For(DWORD ms) {
  (void)Until([] { return false; }, ms);
}
void ShiftKey(bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = VK_SHIFT;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

constexpr int32 kMemberX = 5, kMemberLock = 19;

class CursorPaletteLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    pictures_.Make();
    InitStandardPens();
    InitPopupMenus();
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    SetCursorPos(0, 0);
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_cursorpalette, sizeof kLoadVI_cursorpalette,
                                                 "qxcursorpalettelive");
    ASSERT_NO_FATAL_FAILURE(vi_->Open([](ObjHeap heap) { SetPlots(heap); }));
    heap_ = vi_->heap();
    host_ = vi_->host();
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    graph_ = PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, elements, 0))->control;
    ASSERT_EQ(GetCursorList(heap_, graph_, &list_, &element_), 1);
    SetForegroundWindow(host_);
    SetFocus(host_);
    panelkit::Settle(host_, 500, 300);
  }
  void TearDown() override {
    ShiftKey(false);
    ReleaseCursorTable();
    vi_.reset();
    For(50);
    WSetStartupComplete(startup_);
    ClearMenuItemTable();
    DisposePopupMenus();
    DisposeStandardPens();
    pictures_.Forget();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  // The palette tests' two plots into the graph's value.
  static void SetPlots(ObjHeap heap) {
    const ObjID elements = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    const ObjID dco = OListAt(heap, elements, 0);
    UPtr value =
        reinterpret_cast<UPtr>(*GetFPDataSpace(heap)) + PanelObj<FPDataControllerObject>(heap, dco)->itemOffset + 4;
    // The value's empty array makes way for the plots.
    Handle old = nullptr;
    std::memcpy(&old, value, 4);
    if (old != nullptr) DZDisposeHandle(old);
    Handle plots = CursorPalettePlots();
    std::memcpy(value, &plots, 4);
  }
  // The window's client pixels as they are now.
  std::unique_ptr<panelkit::OffscreenDIB> Pixels() const {
    RECT c{};
    GetClientRect(host_, &c);
    auto dib = std::make_unique<panelkit::OffscreenDIB>(c.right, c.bottom);
    panelkit::CopyWindowPixels(host_, *dib);
    return dib;
  }
  GraphCursor& At(int32 k) const {
    int32 n = 0;
    return GetGraphCursors(heap_, graph_, &n)[k];
  }
  ObjID Member(int32 m) const { return OListAt(heap_, PanelObj<ClusterObject>(heap_, element_)->elements, m); }
  POINT Screen(int32 v, int32 h) const {
    const Rect port = (*vi_->window())->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(host_, &p);
    return p;
  }
  // A press at from, moves to `to` in steps (with Shift held when asked), a rest, a release,
  // while the event loop runs; midway runs on the input thread before the release.
  void Drag(Point from, Point to, bool shift, const std::function<void()>& midway = nullptr) {
    std::atomic<bool> finished{false};
    const POINT a = Screen(from.v, from.h), b = Screen(to.v, to.h);
    std::thread input([&] {
      MoveMouse(a.x, a.y);
      Sleep(150);
      if (shift) ShiftKey(true);
      Sleep(50);
      panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
      Sleep(150);
      const int steps = 10;
      for (int k = 1; k <= steps && (a.x != b.x || a.y != b.y); ++k) {
        MoveMouse(a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps);
        Sleep(15);
      }
      Sleep(100);
      if (midway) midway();
      panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
      Sleep(50);
      if (shift) ShiftKey(false);
      finished = true;
    });
    (void)Until([&] { return finished.load() && gCurrTrack.object == 0; }, 20000);
    input.join();
    For(200);
  }

  panelkit::RunTimeFile runTime_;
  panelkit::RunTimePictures pictures_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr;
  HWND host_ = nullptr;
  ObjID graph_ = 0, list_ = 0, element_ = 0;
  int32 startup_ = 0;
};

// B (locked to plot 1 at index 3, x 3) with a full vertical line: grabbed 3 pixels right of the
// line and away from its marker, dragged 40 pixels right (10 points of X), it moves along plot 1
// to index 13, its row's x showing 13; dragged back, it returns to index 3.
TEST_F(CursorPaletteLive, DraggingBsLineMovesItAlongItsPlot) {
  At(1).flags |= kCursorVerticalFull;
  InvalPanelRect(heap_, &ObjHdr(heap_, graph_)->bounds);
  panelkit::Settle(host_, 300, 100);
  ASSERT_EQ(At(1).index, 3u);
  const Point b{At(1).v, At(1).h};
  const Rect xField = ObjHdr(heap_, Member(kMemberX))->bounds;
  // Row 1's x field, one row below the editor's (row 0).
  const int32 rowHeight = ObjHdr(heap_, element_)->bounds.bottom - ObjHdr(heap_, element_)->bounds.top;
  auto before = Pixels();
  ASSERT_NE(before, nullptr);
  Drag(Point{int16(b.v - 30), int16(b.h + 3)}, Point{int16(b.v - 30), int16(b.h + 43)}, false);
  EXPECT_EQ(At(1).plot, 1u);
  EXPECT_EQ(At(1).index, 13u);
  EXPECT_DOUBLE_EQ(At(1).x, 13);
  EXPECT_EQ(At(1).h, b.h + 40);
  EXPECT_EQ(At(1).flags & (kCursorHoldH | kCursorHoldV), 0u);
  // The drag selected B alone.
  EXPECT_EQ(At(1).selected, kCursorTrue);
  EXPECT_EQ(At(0).selected, 0);
  panelkit::Settle(host_, 200, 100);
  auto after = panelkit::ShootClient(host_, "graph-cursor-drag");
  ASSERT_NE(after, nullptr);
  const Rect port = (*vi_->window())->portRect;
  // B's line (blue) now stands at its new place, and no longer at the old.
  const auto blue = [&](const panelkit::OffscreenDIB& d, int32 h) {
    int32 n = 0;
    for (int32 v = 70; v < 250; ++v) n += d.Pixel(h - port.left, v - port.top) == RGB(0, 0, 255);
    return n;
  };
  EXPECT_GT(blue(*after, b.h + 40), 100);
  EXPECT_LT(blue(*after, b.h), 10);
  // Row 1's x field was drawn anew.
  int32 changed = 0;
  for (int32 v = xField.top + rowHeight; v < xField.bottom + rowHeight; ++v)
    for (int32 h = xField.left; h < xField.right; ++h)
      changed += before->Pixel(h - port.left, v - port.top) != after->Pixel(h - port.left, v - port.top);
  EXPECT_GT(changed, 0);
  // Dragged back, B is at index 3 again, and the drag left no drawing object behind.
  const DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  Drag(Point{int16(b.v - 30), int16(b.h + 43)}, Point{int16(b.v - 30), int16(b.h + 3)}, false);
  EXPECT_EQ(At(1).index, 3u);
  EXPECT_EQ(At(1).h, b.h);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objects);
}

// Shift held on the right movement button: the selected B steps two points per tracking step.
TEST_F(CursorPaletteLive, ShiftOnTheRightButtonStepsTheSelectedCursorByTwoPoints) {
  At(1).selected = kCursorTrue;
  const ObjID buttons = OFindPart(heap_, graph_, kPartGraphButtons, 0);
  ASSERT_NE(buttons, 0);
  const Rect right = ObjHdr(heap_, OListAt(heap_, PanelObj<ClusterObject>(heap_, buttons)->elements, 1))->bounds;
  // The face shows its arrow: some pixels of the button are dark.
  {
    auto shot = Pixels();
    ASSERT_NE(shot, nullptr);
    const Rect port = (*vi_->window())->portRect;
    int32 ink = 0;
    for (int32 v = right.top; v < right.bottom; ++v)
      for (int32 h = right.left; h < right.right; ++h) ink += shot->Pixel(h - port.left, v - port.top) == RGB(0, 0, 0);
    EXPECT_GT(ink, 10);
  }
  const Point mid{int16((right.top + right.bottom) / 2), int16((right.left + right.right) / 2)};
  uInt32 held = 0;
  Drag(mid, mid, true, [&] { held = At(1).index; });
  // Every step was two points; at least the press stepped. The tracking may take a further step
  // between the reading while held and the release being handled.
  EXPECT_GE(held, 5u);
  EXPECT_EQ((held - 3) % 2, 0u);
  const uInt32 released = At(1).index;
  EXPECT_GE(released, held);
  EXPECT_EQ((released - 3) % 2, 0u);
  EXPECT_DOUBLE_EQ(At(1).x, double(released));
  EXPECT_EQ(At(1).plot, 1u);
}

// A click on the right movement button (pressed and released where it is) steps the selected B
// along plot 1 by one point, with Shift by two, and B's row shows its new x as the host draws it
// in the field's font. A slow machine may take a repeat step before the release: the distance is
// then a whole number of steps.
TEST_F(CursorPaletteLive, AClickOnTheRightButtonStepsTheSelectedCursorOneOrWithShiftTwoPoints) {
  const ObjID buttons = OFindPart(heap_, graph_, kPartGraphButtons, 0);
  ASSERT_NE(buttons, 0);
  const Rect right = ObjHdr(heap_, OListAt(heap_, PanelObj<ClusterObject>(heap_, buttons)->elements, 1))->bounds;
  const POINT mid = Screen((right.top + right.bottom) / 2, (right.left + right.right) / 2);
  const ObjID xText = OFindPart(heap_, Member(kMemberX), kPartTextDisplay, 0);
  ASSERT_NE(xText, 0);
  // Row 1's x text, one row below the editor's (row 0), inside the field's frame.
  const int32 rowHeight = ObjHdr(heap_, element_)->bounds.bottom - ObjHdr(heap_, element_)->bounds.top;
  const Rect t = ObjHdr(heap_, xText)->bounds, port = (*vi_->window())->portRect;
  const Rect box{int16(t.top + rowHeight - port.top + 2), int16(t.left - port.left + 2),
                 int16(t.bottom + rowHeight - port.top - 2), int16(t.right - port.left - 2)};
  const struct {
    const char* what;
    bool shift;
    uInt32 step;
  } kCases[] = {{"click", false, 1}, {"Shift+click", true, 2}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    At(0).selected = 0;
    At(1).selected = kCursorTrue;
    const uInt32 from = At(1).index;
    std::atomic<bool> finished{false};
    std::thread input([&] {
      // Apart from the last click by more than the double-click time.
      Sleep(GetDoubleClickTime() + 50);
      MoveMouse(mid.x, mid.y);
      Sleep(150);
      if (k.shift) ShiftKey(true);
      Sleep(50);
      panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
      Sleep(20);
      panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
      Sleep(50);
      if (k.shift) ShiftKey(false);
      finished = true;
    });
    (void)Until([&] { return finished.load() && gCurrTrack.object == 0 && At(1).index != from; }, 20000);
    input.join();
    For(200);
    const uInt32 moved = At(1).index - from;
    EXPECT_GE(moved, k.step);
    EXPECT_EQ(moved % k.step, 0u);
    EXPECT_EQ(At(1).plot, 1u);
    EXPECT_DOUBLE_EQ(At(1).x, double(At(1).index));
    // The button is false again once released.
    EXPECT_EQ(reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap_) + PanelObj<GraphObject>(heap_, graph_)->plotInfoOffset)
                  ->cursorSwitches[1],
              0);
    panelkit::Settle(host_, 200, 100);
    auto shot = Pixels();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(
        panelkit::InkOf(*shot, box),
        panelkit::HostText(std::to_string(At(1).index),
                           reinterpret_cast<Handle>(PanelObj<LabelObject>(heap_, xText)->text), RGB(255, 255, 255)));
  }
}

// The lock button of A's row: its menu opens in a menu window at the press; "Lock to plot",
// where the button is released, snaps A onto the nearest point (plot 0's last, x 19) and keeps
// it on plot 0.
struct MenuFound {
  HWND skip = nullptr;
  MenuHandle menu = nullptr;
  HWND host = nullptr;
};
BOOL CALLBACK FindMenuWindow(HWND hwnd, LPARAM arg) {
  auto* f = reinterpret_cast<MenuFound*>(arg);
  if (hwnd == f->skip || !IsWindowVisible(hwnd)) return TRUE;
  WindowRec** w = WFromHostWindow(hwnd);
  if (w == nullptr) return TRUE;
  auto m = reinterpret_cast<MenuHandle>(uintptr_t(WGetData(w)));
  if (m == nullptr || (*m)->window != w) return TRUE;
  f->menu = m, f->host = hwnd;
  return FALSE;
}

TEST_F(CursorPaletteLive, TheLockMenuPopsUpAndLockToPlotSnaps) {
  const Rect lock = ObjHdr(heap_, Member(kMemberLock))->bounds;
  const POINT p = Screen((lock.top + lock.bottom) / 2, (lock.left + lock.right) / 2);
  const DWORD ui = GetCurrentThreadId();
  std::atomic<bool> finished{false}, opened{false};
  std::atomic<int32> items{0};
  std::thread input([&] {
    MoveMouse(p.x, p.y);
    Sleep(150);
    // The button stays down: the choice is made where it is released.
    panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
    MenuFound f;
    f.skip = host_;
    for (int i = 0; i < 300 && f.menu == nullptr; ++i) {
      Sleep(10);
      EnumThreadWindows(ui, FindMenuWindow, reinterpret_cast<LPARAM>(&f));
    }
    if (f.menu != nullptr) {
      opened = true;
      items = (*f.menu)->count;
      Sleep(300);
      POINT o{0, 0};
      ClientToScreen(f.host, &o);
      Rect row;
      LMRowRect(f.menu, 3 - (*f.menu)->firstVisibleRow, &row);  // item 3, "Lock to plot"
      MoveMouse(o.x + (row.left + row.right) / 2, o.y + (row.top + row.bottom) / 2);
      Sleep(300);
    }
    panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
    if (!opened) {
      keybd_event(VK_ESCAPE, 0, 0, 0);
      keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    }
    finished = true;
  });
  (void)Until([&] { return finished.load() && gCurrTrack.object == 0; }, 20000);
  input.join();
  For(200);
  EXPECT_TRUE(opened.load());
  // Free, Snap to point, Lock to plot, a separator and the two plots.
  EXPECT_EQ(items.load(), 6);
  EXPECT_EQ(At(0).flags & (kCursorLocked | kCursorLockToPlot), uInt32(kCursorLocked | kCursorLockToPlot));
  EXPECT_EQ(At(0).plot, 0u);
  EXPECT_EQ(At(0).index, 19u);
  EXPECT_DOUBLE_EQ(At(0).x, 19);
  EXPECT_DOUBLE_EQ(At(0).y, 5);
  EXPECT_EQ(At(0).lockIndicator, kCursorTrue);
}

}  // namespace
