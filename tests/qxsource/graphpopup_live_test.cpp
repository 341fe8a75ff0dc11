// A running VI's waveform graph and waveform chart ("Graph Popup.vi", whose diagram only runs)
// operated with host input (SendInput) in their real window: the pop-up menus opened by a right
// click (saved as graph-popup.bmp with the Show group open and chart-popup.bmp; each row's text
// as raw GDI text in the menu font), the chart made a page chart through "Update Mode", the X
// autoscale-once button held, the scroll bar's thumb dragged and the zoom button's menu.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "codeblocks/graphpopup_controls.h"
#include "device.h"
#include "exec.h"
#include "fixtures/load_fixtures.inc"
#include "fppopup.h"
#include "gencode.h"
#include "instr.h"
#include "kernel.h"
#include "livewait.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "scale.h"
#include "scalesup.h"
#include "scroll.h"
#include "setstate.h"
#include "stdgraph.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "window.h"

namespace {

using panelkit::InputHandled;
using panelkit::MoveMouse;
using panelkit::PointerAt;
using panelkit::ShownAndPainted;

bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int t = 0; t < ms; t += 20) {
    if (cond()) return true;
    Sleep(20);
  }
  return cond();
}
// The visible menu windows, the first opened first.
std::vector<HWND> MenuWindows() {
  std::vector<HWND> out;
  for (HWND w = FindWindowExA(nullptr, nullptr, "QXMenuWnd", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "QXMenuWnd", nullptr))
    if (IsWindowVisible(w)) out.insert(out.begin(), w);
  return out;
}
// From the input thread: the pointer moved to the screen point, standing there, and the move
// handled by the test thread, whose window w is (bounded: a wait that runs out goes on).
void MoveTo(HWND w, POINT p) {
  MoveMouse(p.x, p.y);
  (void)WaitFor([&] { return PointerAt(p); }, 3000);
  (void)InputHandled(w);
}
template <typename Done> bool Until(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    (void)WEventLoop(0, 0);
    (void)RunExecSlice(1);
  }
  return true;
}

// The item's text as the host alone draws it in the menu font on the menu's background.
panelkit::Ink HostItem(const std::string& text, FontNumber font, COLORREF back, COLORREF fore) {
  const int w = 16 + 16 * int(text.size());
  panelkit::OffscreenDIB dib(w, 40, back);
  const FontEntry* f = TFontEntry(font);
  if (f == nullptr || f->hostFont == nullptr) return panelkit::Ink{};
  HGDIOBJ old = SelectObject(dib.DC(), static_cast<HFONT>(f->hostFont));
  SetBkMode(dib.DC(), TRANSPARENT);
  SetTextColor(dib.DC(), fore);
  TextOutA(dib.DC(), 8, 8, text.data(), int(text.size()));
  SelectObject(dib.DC(), old);
  return panelkit::InkOf(dib, Rect{0, 0, 40, int16(w)});
}
COLORREF Host(RGBColor c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
std::string ItemText(MenuHandle m, int32 k) {
  uInt8 t[256];
  MGetItemText(m, k, t);
  return testkit::TextOfP(t);
}
bool Separator(MenuHandle m, int32 k) {
  const std::string t = ItemText(m, k);
  return t.empty() || t == "-";
}
int32 FindItem(MenuHandle m, const std::string& text) {
  for (int32 k = 1; m != nullptr && k <= MCountItems(m); ++k)
    if (ItemText(m, k) == text) return k;
  return 0;
}

class GraphPopupLive : public testing::Test {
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
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_graphpopup, sizeof kLoadVI_graphpopup, "qxgraphpopup");
    ASSERT_NO_FATAL_FAILURE(vi_->Open());
    heap_ = vi_->heap();
    host_ = vi_->host();
    SetForegroundWindow(host_);
    SetFocus(host_);
    ASSERT_EQ(DoRunCommand(vi_->vi(), 0), kNoErr);
    ASSERT_TRUE(Until([&] { return ((*vi_->vi())->state & kVIStateExecMask) != 0; }, 20000));
    Painted();
  }
  void TearDown() override {
    if (vi_ != nullptr && vi_->vi() != nullptr) {
      SetWord(QX_DATA_QUIT, 1);
      (void)Until([&] { return ((*vi_->vi())->state & kVIStateExecMask) <= kExecReady; }, 5000);
    }
    vi_.reset();
    panelkit::LoopUntilIdle(500);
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
  // The event loop and the kernel run until the window shows with nothing left to paint (bounded).
  void Painted() { (void)Until([&] { return ShownAndPainted(host_); }, 3000); }
  void SetWord(uInt32 at, uInt32 v) { std::memcpy(reinterpret_cast<uInt8*>(*(*vi_->vi())->mainDS) + at, &v, 4); }
  ObjID Graph() const { return ObjID(QX_GRAPH_OBJ); }
  ObjID Chart() const { return ObjID(QX_CHART_OBJ); }
  GraphObject& Obj(ObjID g) const { return *PanelObj<GraphObject>(heap_, g); }
  ObjID Part(ObjID g, int32 id) const { return OFindPart(heap_, g, id, 0); }
  ScaleMap& XMap(ObjID g) const { return *ScaleMapOf(heap_, Part(g, kPartXScale)); }
  POINT Screen(int32 v, int32 h) const {
    const Rect port = (*vi_->window())->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(host_, &p);
    return p;
  }
  POINT Centre(ObjID obj) const {
    const Rect b = ObjHdr(heap_, obj)->bounds;
    return Screen((b.top + b.bottom) / 2, (b.left + b.right) / 2);
  }
  static POINT Row(HWND menu, MenuHandle m, int32 item) {
    Rect r{};
    LMRowRect(m, item - (*m)->firstVisibleRow, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(menu, &p);
    return p;
  }
  // Presses the button (right or left) at the point; when a menu opens, seen() runs in the
  // input thread with the menu windows and answers where to release; then waits, bounded, until
  // every menu is gone and reached() holds. True when a menu opened.
  bool Menu(POINT at, bool right, const std::function<POINT(const std::vector<HWND>&)>& seen,
            const std::function<bool()>& reached) {
    std::atomic<bool> done{false}, opened{false};
    std::thread input([&] {
      MoveTo(host_, at);
      panelkit::MouseButton(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
      if (WaitFor([&] { return !MenuWindows().empty(); })) {
        opened = true;
        // The menu drawn whole and its opening press handled before it is looked at.
        (void)WaitFor([&] {
          const std::vector<HWND> open = MenuWindows();
          return !open.empty() && ShownAndPainted(open.back());
        });
        (void)InputHandled(host_);
        const POINT to = seen(MenuWindows());
        MoveTo(host_, to);
        MoveTo(host_, POINT{to.x + 1, to.y});
      }
      panelkit::MouseButton(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
      // A release the menu took as the end of its opening click (its moves reached it as one)
      // leaves it open, waiting for a click, and this thread's test thread in its tracking: it
      // is cancelled by Escape (the test's checks then fail), so that the test goes on.
      for (int key = 0; key < 3 && !WaitFor([] { return MenuWindows().empty(); }, 5000); ++key)
        panelkit::PressKey(VK_ESCAPE);
      done = true;
    });
    (void)Until([&] { return done && reached() && MenuWindows().empty(); }, 30000);
    input.join();
    Painted();
    return opened;
  }
  // Moves onto the item of the open menu m and waits for its submenu's window, drawn whole.
  static HWND OpenSubmenu(HWND menu, MenuHandle m, int32 item) {
    const POINT p = Row(menu, m, item);
    MoveTo(menu, p);
    MoveTo(menu, POINT{p.x + 1, p.y});
    HWND sub = nullptr;
    (void)WaitFor([&] {
      const std::vector<HWND> open = MenuWindows();
      sub = open.size() >= 2 ? open.back() : nullptr;
      return sub != nullptr && ShownAndPainted(sub);
    });
    (void)InputHandled(menu);
    return sub;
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

TEST_F(GraphPopupLive, TheGraphsMenuShowsItsItemsAndTheShowGroup) {
  const std::vector<std::string> kItems = {"Reinitialize to Default", "Cut Data",    "Copy Data",   "Paste Data",
                                           "Description...",          "Online Help", "Show",        "",
                                           "Clear Graph",             "AutoScale X", "AutoScale Y", "Smooth Updates"};
  std::vector<std::string> texts, shows;
  std::vector<bool> checked, showChecked;
  std::vector<panelkit::Ink> rows, wants;
  bool shot = false, submenu = false;
  const POINT click = Centre(Part(Graph(), kContentRectID));
  const bool opened = Menu(
      click, true,
      [&](const std::vector<HWND>& open) {
        MenuHandle m = GetMenuByID(kRunPopupMenuID);
        for (int32 k = 1; m != nullptr && k <= MCountItems(m); ++k) {
          MenuItemInfo info{};
          MGetItemInfo(m, k, &info);
          texts.push_back(Separator(m, k) ? "" : ItemText(m, k));
          checked.push_back(info.checked != 0);
        }
        RECT client;
        GetClientRect(open[0], &client);
        panelkit::OffscreenDIB d(client.right, client.bottom);
        panelkit::CopyWindowPixels(open[0], d);
        const MSysColors* sys = MGetSysColors();
        for (int32 k = 1; m != nullptr && k <= MCountItems(m); ++k) {
          MenuItemInfo info{};
          MGetItemInfo(m, k, &info);
          if (Separator(m, k) || !info.enabled || info.checked || k == FindItem(m, "Show")) continue;
          Rect r{};
          LMRowRect(m, k - (*m)->firstVisibleRow, &r);
          rows.push_back(panelkit::InkOf(d, r));
          wants.push_back(HostItem(ItemText(m, k), (*m)->font, Host(sys->menuBack), Host(sys->menuText)));
        }
        // The Show group open beside its item: the picture a person looks at.
        HWND sub = m != nullptr ? OpenSubmenu(open[0], m, FindItem(m, "Show")) : nullptr;
        submenu = sub != nullptr;
        MenuHandle show = GetMenuByID(82);
        for (int32 k = 1; show != nullptr && k <= MCountItems(show); ++k) {
          MenuItemInfo info{};
          MGetItemInfo(show, k, &info);
          shows.push_back(ItemText(show, k));
          showChecked.push_back(info.checked != 0);
        }
        shot = panelkit::ShootClient(host_, "graph-popup") != nullptr;
        const Rect port = (*vi_->window())->portRect;
        return Screen(port.bottom - 3, port.right - 3);
      },
      [&] { return true; });
  ASSERT_TRUE(opened) << "no menu opened";
  EXPECT_TRUE(shot);
  EXPECT_TRUE(submenu);
  EXPECT_EQ(texts, kItems);
  ASSERT_EQ(checked.size(), kItems.size());
  for (size_t k = 0; k < kItems.size(); ++k) EXPECT_EQ(checked[k], kItems[k] == "AutoScale X") << kItems[k];
  ASSERT_FALSE(rows.empty());
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_FALSE(wants[k].px.empty());
    EXPECT_EQ(rows[k], wants[k]) << k;
  }
  const std::vector<std::string> kShow = {"Legend", "Palette", "Cursor Display", "X Scale", "Y Scale", "Unit Label"};
  EXPECT_EQ(shows, kShow);
  ASSERT_EQ(showChecked.size(), kShow.size());
  EXPECT_TRUE(showChecked[0]);
  // A release outside the menu changes nothing.
  EXPECT_NE(Obj(Graph()).ddo.hdr.flags & kGraphAutoscaleX, 0u);
}

TEST_F(GraphPopupLive, UpdateModesPageItemMakesThePageChart) {
  ASSERT_EQ(Obj(Chart()).kind, kGraphKindChartStrip);
  bool shot = false;
  const POINT click = Centre(Part(Chart(), kContentRectID));
  const bool opened = Menu(
      click, true,
      [&](const std::vector<HWND>& open) {
        shot = panelkit::ShootClient(host_, "chart-popup") != nullptr;
        MenuHandle m = GetMenuByID(kRunPopupMenuID);
        const int32 item = FindItem(m, "Update Mode");
        HWND sub = item > 0 ? OpenSubmenu(open[0], m, item) : nullptr;
        if (sub == nullptr) return click;
        return Row(sub, GetMenuByID(43), 2);
      },
      [&] { return Obj(Chart()).kind == kGraphKindChartPage; });
  ASSERT_TRUE(opened) << "no menu opened";
  EXPECT_TRUE(shot);
  EXPECT_EQ(Obj(Chart()).kind, kGraphKindChartPage);
}

TEST_F(GraphPopupLive, TheAutoscaleOnceButtonAutoscalesWhileHeld) {
  // The user's own X range far from the data's 0 .. 9.
  Obj(Graph()).ddo.hdr.flags &= ~uInt32(kGraphAutoscaleX | kGraphAutoscaleY);
  Handle h = nullptr;
  const uInt32 at = PanelObj<FPDataControllerObject>(heap_, ObjHdr(heap_, Graph())->owner)->itemOffset + 4;
  std::memcpy(&h, *GetFPDataSpace(heap_) + at, 4);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(DZSetHandleSize(h, 8 + 10 * 8), kNoErr);
  const int32 dims[2] = {1, 10};
  std::memcpy(*h, dims, 8);
  for (int32 k = 0; k < 10; ++k) reinterpret_cast<double*>(*h + 8)[k] = k % 3;
  (void)SetScaleRange(heap_, Part(Graph(), kPartXScale), 0, 100, 1, 0);
  const POINT button = Centre(Part(Graph(), kPartAutoscaleXOnce));
  // The press tracks until the release: the input thread looks while the button is held.
  std::atomic<bool> done{false}, held{false};
  std::atomic<uInt32> during{0};
  std::thread input([&] {
    MoveTo(host_, button);
    panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
    held = WaitFor([&] { return XMap(Graph()).lastValue == 9; }, 10000);
    during = Obj(Graph()).ddo.hdr.flags;
    panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
    done = true;
  });
  (void)Until([&] { return done.load() && gCurrTrack.object == 0; }, 20000);
  input.join();
  Painted();
  EXPECT_TRUE(held.load());
  EXPECT_NE(during.load() & kGraphAutoscaleX, 0u);
  EXPECT_EQ(Obj(Graph()).ddo.hdr.flags & (kGraphAutoscaleX | kGraphAutoscaleY), 0u);
}

TEST_F(GraphPopupLive, DraggingTheThumbMovesXToItsPosition) {
  ChartHistory* hist = reinterpret_cast<ChartHistory*>(*GetFPDataSpace(heap_) + Obj(Chart()).historyOffset);
  hist->total = 64;
  (void)SetScaleRange(heap_, Part(Chart(), kPartXScale), 0, 19, 1, 0);
  (void)OInval(heap_, Chart(), 0);
  Painted();
  const Rect bar = ObjHdr(heap_, Part(Chart(), kPartChartScrollBar))->bounds;
  Rect first, second, track, thumb;
  (void)ScrollThumbRects(&bar, 0, 20, 64, &first, &second, &track, &thumb, 0);
  const int32 v = (thumb.top + thumb.bottom) / 2, h0 = (thumb.left + thumb.right) / 2;
  const int32 dh = (track.right - track.left) / 3;
  const POINT a = Screen(v, h0), b = Screen(v, h0 + dh);
  std::atomic<bool> done{false};
  // Each input handled before the next: the press starts the thumb's tracking, which follows
  // every move.
  std::thread input([&] {
    MoveTo(host_, a);
    panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
    (void)WaitFor([] { return gCurrTrack.object != 0 || WCaptureFlag() != 0; }, 5000);
    (void)InputHandled(host_);
    for (int k = 1; k <= 10; ++k) MoveTo(host_, POINT{a.x + (b.x - a.x) * k / 10, a.y});
    // The chart follows the thumb as it runs: released once X has moved.
    (void)WaitFor([&] { return XMap(Chart()).firstValue > 0; }, 5000);
    panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
    done = true;
  });
  (void)Until([&] { return done.load() && gCurrTrack.object == 0; }, 15000);
  input.join();
  Painted();
  // The thumb's third of the track is about a third of the 44 points it can move over.
  const double first0 = XMap(Chart()).firstValue;
  EXPECT_GT(first0, 5);
  EXPECT_LT(first0, 25);
  EXPECT_DOUBLE_EQ(XMap(Chart()).lastValue - first0, 19);
}

TEST_F(GraphPopupLive, TheZoomButtonsMenuChoosesZoomIn) {
  ASSERT_EQ(Obj(Graph()).toolMode, 0);
  const POINT button = Centre(Part(Graph(), kPartZoomTool));
  const bool opened = Menu(
      button, false,
      [&](const std::vector<HWND>& open) { return Row(open[0], GetMenuByID(91), 5); },
      [&] { return Obj(Graph()).toolMode == 6; });
  ASSERT_TRUE(opened) << "no menu opened";
  EXPECT_EQ(Obj(Graph()).toolMode, 6);
}

// "Legend" chosen from the Show group in the real menu hides the legend; chosen again, it shows
// it: the window's pixels over the legend's rectangle turn plain, then show it as before.
TEST_F(GraphPopupLive, TheShowGroupsLegendItemHidesAndShowsTheLegend) {
  const ObjID legend = Part(Graph(), kPartLegend);
  ASSERT_NE(legend, 0);
  const Rect b = ObjHdr(heap_, legend)->bounds;
  const auto pixels = [&] {
    panelkit::LoopUntilIdle(3000);
    RECT client{};
    GetClientRect(host_, &client);
    panelkit::OffscreenDIB d(client.right, client.bottom);
    panelkit::CopyWindowPixels(host_, d);
    const Rect port = (*vi_->window())->portRect;
    std::vector<COLORREF> out;
    for (int32 v = b.top; v < b.bottom; ++v)
      for (int32 h = b.left; h < b.right; ++h) out.push_back(d.Pixel(h - port.left, v - port.top));
    return out;
  };
  const auto plain = [](const std::vector<COLORREF>& px) {
    for (COLORREF c : px)
      if (c != px.front()) return false;
    return true;
  };
  const auto shown = [&] { return (ObjHdr(heap_, legend)->flags & kObjHidden) == 0; };
  const std::vector<COLORREF> before = pixels();
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(plain(before));
  const POINT click = Centre(Part(Graph(), kContentRectID));
  for (const bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "hide" : "show");
    const bool opened = Menu(
        click, true,
        [&](const std::vector<HWND>& open) {
          MenuHandle m = GetMenuByID(kRunPopupMenuID);
          HWND sub = OpenSubmenu(open[0], m, FindItem(m, "Show"));
          MenuHandle show = GetMenuByID(82);
          if (sub == nullptr || FindItem(show, "Legend") == 0) return click;
          return Row(sub, show, FindItem(show, "Legend"));
        },
        [&] { return shown() != hide; });
    ASSERT_TRUE(opened) << "no menu opened";
    EXPECT_EQ(shown(), !hide);
    const std::vector<COLORREF> after = pixels();
    if (hide) EXPECT_TRUE(plain(after));
    else EXPECT_EQ(after, before);
  }
}

}  // namespace
