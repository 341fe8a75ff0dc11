// Pop-up menus of a running VI's controls under the virtual display, driven by real host input
// (SendInput): the diagram (tests/qxsource/codeblocks/popupvi.c) only runs. A right click on the
// level numeric opens its menu at the mouse (saved as a screenshot: each item's text as raw GDI
// text in the menu font, Cut Data and Paste Data in the disabled colour, Online Help enabled
// since the VI's help file exists); "Reinitialize to Default" puts its default back; the array's
// "Show Selection" is checked the next time; a click outside the menu changes nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "codeblocks/popupvi_controls.h"
#include "device.h"
#include "eventq.h"
#include "exec.h"
#include "fixtures/load_fixtures.inc"
#include "fppopup.h"
#include "gencode.h"
#include "help.h"
#include "instr.h"
#include "kernel.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "livewait.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "setstate.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "window.h"

namespace {

using panelkit::MoveMouse;
using panelkit::PointerAt;

bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int t = 0; t < ms; t += 20) {
    if (cond()) return true;
    Sleep(20);
  }
  return cond();
}
// Whether the pointer stands where it was moved (asked from the input thread).
HWND MenuWindow() {
  HWND w = FindWindowA("QXMenuWnd", nullptr);
  return w != nullptr && IsWindowVisible(w) ? w : nullptr;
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
// Passes and slices until both are idle, or ms have passed.
void Idle(int ms) { panelkit::LoopUntilIdle(ms, true); }

int32 gHelpCalls = 0;
int32 NoHelpEngine(const char*, uInt32, uInt32) {
  ++gHelpCalls;
  return 0;
}

// The item's text as the host alone draws it in the menu font on the menu's background: in the
// text colour, over its highlight shadow one pixel down and right when disabled.
panelkit::Ink HostItem(const std::string& text, FontNumber font, COLORREF back, COLORREF fore, COLORREF shadow,
                       bool disabled) {
  const int w = 16 + 16 * int(text.size());
  panelkit::OffscreenDIB dib(w, 40, back);
  const FontEntry* f = TFontEntry(font);
  if (f == nullptr || f->hostFont == nullptr) return panelkit::Ink{};
  HGDIOBJ old = SelectObject(dib.DC(), static_cast<HFONT>(f->hostFont));
  SetBkMode(dib.DC(), TRANSPARENT);
  if (disabled) {
    SetTextColor(dib.DC(), shadow);
    TextOutA(dib.DC(), 9, 9, text.data(), int(text.size()));
  }
  SetTextColor(dib.DC(), fore);
  TextOutA(dib.DC(), 8, 8, text.data(), int(text.size()));
  SelectObject(dib.DC(), old);
  return panelkit::InkOf(dib, Rect{0, 0, 40, int16(w)});
}
COLORREF Host(RGBColor c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

class PopupLive : public testing::Test {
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
    gHelpCalls = 0;
    oldHelp_ = WSetHelpSeam(NoHelpEngine);
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_popupvi, sizeof kLoadVI_popupvi, "qxpopupvi");
    // The VI's help file lies beside it.
    const std::string& file = vi_->file();
    help_ = file.substr(0, file.find_last_of('\\') + 1) + "qxpopup.hlp";
    std::ofstream(help_) << "help";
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
    DeleteFileA(help_.c_str());
    Idle(50);
    (void)WSetHelpSeam(oldHelp_);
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
  int32 I32(uInt32 at) const {
    int32 v;
    std::memcpy(&v, Data(at), 4);
    return v;
  }
  void SetWord(uInt32 at, uInt32 v) { std::memcpy(Data(at), &v, 4); }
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
  // Presses the right button at the point, lets seen() look at the open menu (its window and
  // handle; it runs in the input thread while the menu tracks), moves to the point it answers and
  // releases there; then waits (bounded) until the menu is gone and reached() holds. True when a
  // menu opened.
  bool PopUp(POINT at, const std::function<POINT(HWND, MenuHandle)>& seen, const std::function<bool()>& reached) {
    std::atomic<bool> done{false}, opened{false};
    std::thread input([&] {
      MoveMouse(at.x, at.y);
      (void)WaitFor([&] { return PointerAt(at); }, 2000);
      panelkit::MouseButton(MOUSEEVENTF_RIGHTDOWN);
      HWND menu = nullptr;
      if (WaitFor([&] { return (menu = MenuWindow()) != nullptr && !GetUpdateRect(menu, nullptr, FALSE); })) {
        opened = true;
        const MenuHandle m = GetMenuByID(kRunPopupMenuID);
        const POINT to = seen(menu, m);
        // The row under the point is current before the release (none outside the menu).
        int32 row = 0;
        for (int32 k = 1; m != nullptr && k <= MCountItems(m); ++k) {
          const POINT r = Row(menu, m, k);
          if (r.x == to.x && r.y == to.y) row = k;
        }
        // Moved once the tracking has the pointer, and again by a pixel while the row is not
        // current: moves queued together reach the tracker as one, and a menu that a press
        // opened may take its first move as the start of the pointer's way.
        (void)WaitFor([&] { return panelkit::TrackingStarted(menu); }, 3000);
        for (int move = 0; move < 5; ++move) {
          MoveMouse(to.x + move % 2, to.y);
          if (m == nullptr || WaitFor([&] { return (*m)->highlighted == row; }, 1000)) break;
        }
      }
      panelkit::MouseButton(MOUSEEVENTF_RIGHTUP);
      done = true;
    });
    (void)Until([&] { return done && reached() && MenuWindow() == nullptr; }, 30000);
    input.join();
    Idle(200);
    return opened;
  }
  // The screen point of a row's middle in the open menu.
  static POINT Row(HWND menu, MenuHandle m, int32 item) {
    Rect r{};
    LMRowRect(m, item - (*m)->firstVisibleRow, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(menu, &p);
    return p;
  }

  panelkit::RunTimePictures pictures_;
  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  std::string help_;
  ObjHeap heap_ = nullptr;
  HWND host_ = nullptr;
  Bool32 startup_ = 0;
  int32 threads_ = 0;
  UINT_PTR timer_ = 0;
  WHelpSeam oldHelp_ = nullptr;
};

TEST_F(PopupLive, ARightClickOpensTheControlsMenuAndItsChoiceIsCarriedOut) {
  ASSERT_EQ(DoRunCommand(vi_->vi(), 0), kNoErr);
  ASSERT_TRUE(Until([&] { return ((*vi_->vi())->state & kVIStateExecMask) != 0; }, 20000));
  SetWord(QX_LEVEL_VALUE, 9);
  Idle(200);

  const char* kItems[] = {"Reinitialize to Default", "Cut Data",   "Copy Data", "Paste Data",
                          "Description...",          "Online Help"};
  const bool kEnabled[] = {true, false, true, false, true, true};
  // On the display: the refit as the window opened made the control's rectangle take in its label.
  const POINT click = Centre(OFindPart(heap_, ObjID(QX_LEVEL_OBJ), kPartTextDisplay, 0));
  RECT placed{};
  std::vector<panelkit::Ink> rows, wants;
  std::vector<bool> enabled;
  bool shot = false;
  const bool opened = PopUp(
      click,
      [&](HWND menu, MenuHandle m) {
        GetWindowRect(menu, &placed);
        if (m == nullptr) return click;
        for (int32 k = 1; k <= MCountItems(m); ++k) {
          MenuItemInfo info{};
          MGetItemInfo(m, k, &info);
          enabled.push_back(info.enabled != 0);
        }
        // The panel with the open menu in front of it.
        auto panel = panelkit::ShootClient(host_, "popup-numeric");
        shot = panel != nullptr;
        RECT client;
        GetClientRect(menu, &client);
        panelkit::OffscreenDIB d(client.right, client.bottom);
        panelkit::CopyWindowPixels(menu, d);
        const MSysColors* sys = MGetSysColors();
        for (int32 k = 1; k <= MCountItems(m) && k <= 6; ++k) {
          Rect r{};
          LMRowRect(m, k - (*m)->firstVisibleRow, &r);
          rows.push_back(panelkit::InkOf(d, r));
          wants.push_back(HostItem(kItems[k - 1], (*m)->font, Host(sys->menuBack),
                                   Host(kEnabled[k - 1] ? sys->menuText : sys->buttonShadow), Host(sys->buttonHilite),
                                   !kEnabled[k - 1]));
        }
        return Row(menu, m, 1);
      },
      [&] { return I32(QX_LEVEL_VALUE) == 5; });
  ASSERT_TRUE(opened) << "no menu opened";
  EXPECT_TRUE(shot);
  // The menu opens at the click point.
  EXPECT_NEAR(placed.left, click.x, 4);
  EXPECT_NEAR(placed.top, click.y, 4);
  ASSERT_EQ(rows.size(), 6u);
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(kItems[k]);
    EXPECT_EQ(enabled[k], kEnabled[k]);
    EXPECT_FALSE(wants[k].px.empty());
    EXPECT_EQ(rows[k], wants[k]);
  }
  // "Reinitialize to Default" put the default back.
  EXPECT_EQ(I32(QX_LEVEL_VALUE), 5);

  // The array's "Show Selection": checked the next time its menu opens.
  const ObjID counts = ObjID(QX_COUNTS_OBJ);
  // On its frame, beside its cells.
  const Rect frame = ObjHdr(heap_, OFindPart(heap_, counts, kPartContainerFrame, 0))->bounds;
  const POINT onArray = Screen(frame.top + 1, (frame.left + frame.right) / 2);
  auto pick = [&](const char* text, bool* checked) {
    return PopUp(
        onArray,
        [&, text](HWND menu, MenuHandle m) {
          for (int32 k = 1; m != nullptr && k <= MCountItems(m); ++k) {
            uInt8 t[256];
            MGetItemText(m, k, t);
            if (testkit::TextOfP(t) != text) continue;
            MenuItemInfo info{};
            MGetItemInfo(m, k, &info);
            *checked = info.checked != 0;
            return Row(menu, m, k);
          }
          return onArray;
        },
        [&] { return true; });
  };
  bool checked = true;
  ASSERT_TRUE(pick("Show Selection", &checked));
  EXPECT_FALSE(checked);
  EXPECT_TRUE(Until([&] { return (ObjHdr(heap_, counts)->flags & kObjArraySelection) != 0; }, 5000));
  ASSERT_TRUE(pick("Show Selection", &checked));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(Until([&] { return (ObjHdr(heap_, counts)->flags & kObjArraySelection) == 0; }, 5000));

  // A release outside the menu chooses nothing.
  SetWord(QX_LEVEL_VALUE, 9);
  const Rect port = (*vi_->window())->portRect;
  const POINT outside = Screen(port.bottom - 5, port.right - 5);
  ASSERT_TRUE(PopUp(
      click, [&](HWND, MenuHandle) { return outside; }, [&] { return true; }));
  EXPECT_EQ(I32(QX_LEVEL_VALUE), 9);
  EXPECT_EQ(gHelpCalls, 0);
}

class PopupWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    testkit::ClearAlerts();
    panelkit::BeginWindowTest();
    pictures_.Make();
    InitPopupMenus();
  }
  void TearDown() override {
    DisposePopupMenus();
    pictures_.Forget();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  panelkit::RunTimeFile file_;
  panelkit::RunTimePictures pictures_;
};

// Stored panels: visible-cell words of 32767 and -5, a cluster without its item list, a picture
// without its content part and a type definition without its content. Each pops up and carries
// every choice out without a failure report, the array's last index inside its data; what a
// missing part would give is left out of the menu and its choice does nothing.
TEST_F(PopupWindowTest, DamagedStoredContainersPopUpWithoutAFailureReport) {
  panelkit::WindowedVI v(kLoadVI_popupbad, sizeof kLoadVI_popupbad, "qxpopupbad");
  ASSERT_NO_FATAL_FAILURE(v.Open());
  ObjHeap h = v.heap();
  const ObjID controllers = PanelObj<FrontPanelObject>(h, HeapRoot(h)->top)->cluster.elements;
  ASSERT_EQ(OListCount(h, controllers), 5);
  enum Kind { kArray, kCluster, kPicture, kTypeDef };
  const struct {
    const char* what;
    Kind kind;
    int32 shown;   // an item the menu holds (0: none expected)
    int32 absent;  // an item it leaves out
  } kCases[] = {
      {"32767 visible", kArray, kPopShowLastElement, 0},
      {"-5 visible", kArray, kPopShowLastElement, 0},
      {"cluster without its item list", kCluster, kPopReinitialize, kPopShowLastElement},
      {"picture without its content part", kPicture, kPopDescription, kPopSmoothUpdates},
      {"type definition without its content", kTypeDef, 0, kPopDescription},
  };
  auto holds = [](int32 command) {
    uInt8 text[256];
    GetPopupString(command, text);
    return FindMenuItemByText(GetMenuByID(kRunPopupMenuID), text, 1) > 0;
  };
  for (int32 i = 0; i < 5; ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(c.what);
    const ObjID ctl = PanelObj<FPDataControllerObject>(h, OListAt(h, controllers, i))->control;
    ClearMenuItemTable();
    ObjReply build{};
    build.popup.selector = 1;
    (void)OPopup(h, ctl, &build);
    if (c.shown != 0) {
      EXPECT_TRUE(holds(c.shown));
    }
    if (c.absent != 0) {
      EXPECT_FALSE(holds(c.absent));
    }
    auto choose = [&](int32 command) {
      ObjReply r{};
      r.popup.selector = 3;
      r.popup.level = -2;
      r.popup.chosenMenu = kRunPopupMenuID;
      r.popup.chosenItem = command;
      ObjPathFrame f[4] = {};
      f[0] = ObjPathFrame{ctl, kKindDDO, kPathEnd, 0};
      return ODoit(h, ctl, f, kCmdPopup, &r);
    };
    if (c.kind == kPicture || c.kind == kTypeDef) {
      // No description dialog opens for a type definition that holds nothing; Smooth Updates of
      // a picture without its content changes only the picture's own flag.
      EXPECT_EQ(choose(c.kind == kTypeDef ? kPopDescription : kPopSmoothUpdates), 0);
      EXPECT_EQ(choose(kPopOnlineHelp), 0);
      (void)choose(kPopCopyData);
      continue;
    }
    (void)choose(kPopShowLastElement);
    Handle index = nullptr;
    const uInt32 rec = ObjClassOf(h, ctl) == kClassArray ? PanelObj<ArrayObject>(h, ctl)->itemOffset : 0;
    if (rec != 0) std::memcpy(&index, *GetFPDataSpace(h) + rec, 4);
    int32 last = -1;
    if (index != nullptr) std::memcpy(&last, *index + 4, 4);
    if (c.kind == kArray) {
      EXPECT_GE(last, 0);
      EXPECT_LE(last, 2);
    }
    for (int32 command : {kPopSelectAll, kPopStartSelection, kPopShowSelection, kPopShowSelection, kPopEmptyArray})
      EXPECT_EQ(choose(command), c.kind == kArray && command == kPopEmptyArray ? int32(kResDataChanged) : 0);
  }
  // A press and a release on each in the window (the track reads its release from the mouse
  // script): a transaction through each, no failure report.
  HWND host = v.host();
  const Rect port = (*v.window())->portRect;
  for (int32 i = 0; i < 5; ++i) {
    const ObjID ctl = PanelObj<FPDataControllerObject>(h, OListAt(h, controllers, i))->control;
    const Rect b = ObjHdr(h, ctl)->bounds;
    POINT at{(b.left + b.right) / 2 - port.left, (b.top + b.bottom) / 2 - port.top};
    const LPARAM local = MAKELPARAM(at.x, at.y);
    ClientToScreen(host, &at);
    const WScriptedEvent up{weMouseUp, Point{int16(at.y), int16(at.x)}, 0, 0, 0, 20};
    WSetMouseScript(&up, 1);
    (void)SendMessageA(host, WM_LBUTTONDOWN, MK_LBUTTON, local);
    (void)SendMessageA(host, WM_LBUTTONUP, 0, local);
    WSetMouseScript(nullptr, 0);
    panelkit::LoopUntilIdle(200);
  }
  ClearMenuItemTable();
  EXPECT_EQ(v.Close(50), 0);
}

}  // namespace
