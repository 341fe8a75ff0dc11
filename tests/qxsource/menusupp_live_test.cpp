// The run-time's menus in a real panel window under the virtual display: the panel bar that
// start-up builds shows in a window with the state panel and the bar, a click on "File" pulls it
// down (a screenshot of it) and "Exit" ends the user-interface loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FONTMGR.h"
#include "mgsource/pathbox.h"
#include "config.h"
#include "drawmgr.h"
#include "drawport.h"
#include "gencode.h"
#include "image.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "livewait.h"
#include "panelkit.h"
#include "plotsup3.h"
#include "palmenu.h"
#include "panelobj.h"
#include "qxinit.h"
#include "qxmain.h"
#include "resource.h"
#include "testkit.h"
#include "transact.h"
#include "viwind.h"
#include "window.h"

namespace {

using panelkit::PanelBuilder;
using panelkit::PointerAt;
using panelkit::ShownAndPainted;

// Gives the directory of the running test executable, with its trailing separator. Without a
// separator in the path, npos + 1 wraps to 0 and the result is empty.
std::string BuildDir() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string s(self);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

// The resource file the run-time executable carries, written beside the tests.
std::string RunTimeResourceCopy() {
  const std::string exe = testkit::ReadAll(BuildDir() + "quarvex.exe");
  AppTrailer t{};
  // The size test has to come first: it keeps the pointer to the trailer from starting before the
  // buffer. An empty return means no usable resource data, and SetUp stops on it.
  if (exe.size() < size_t(kAppTrailerSize) ||
      !ConfigParseAppTrailer(reinterpret_cast<const uInt8*>(exe.data() + exe.size() - kAppTrailerSize), kAppTrailerSize,
                             &t) ||
      t.rsrcOffset >= exe.size() - kAppTrailerSize)
    return {};
  const std::string path = BuildDir() + "menusupp-live-" + testkit::RunTag() + ".rsrc";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  // The resource data lies between rsrcOffset and the trailer. For example, a 1000-byte file with
  // a 16-byte trailer and an offset of 600 gives 384 bytes.
  std::fwrite(exe.data() + t.rsrcOffset, 1, exe.size() - kAppTrailerSize - t.rsrcOffset, f);
  std::fclose(f);
  return path;
}

// Absolute coordinates span 65536 steps over the screen, and the division rounds up so that the
// system's rounding down lands on the wanted pixel. For x = 100 on a screen 1000 wide it gives
// 6554, which maps back to 100; 6553 would map to 99.
void MoveMouse(POINT p) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = LONG((int64_t(p.x) * 65536 + w - 1) / w);
  in.mi.dy = LONG((int64_t(p.y) * 65536 + h - 1) / h);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}
// Acts at the current pointer position, so callers move first and wait for the pointer to arrive.
// Sending press and release in one call keeps other input from falling between them.
void Click() {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof in[0]);
}
// Only the sleeps count towards ms, so a slow condition makes the wait longer. The condition gets
// one more try after the last sleep.
bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
  for (int t = 0; t < ms; t += 20) {
    if (cond()) return true;
    Sleep(20);
  }
  return cond();
}
// RGBColor carries red in bits 16 to 23, COLORREF in its lowest byte, so 0x112233 becomes
// 0x332211.
COLORREF Ref(RGBColor c) { return RGB((c >> 16) & 255, (c >> 8) & 255, c & 255); }

class RunTimeMenusLive : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
    IMgrInit(350);
    (void)DMgrInit();
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
    MSysColorsInit(0);
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
    savedPrefs_.assign(gQXPrefs, gQXPrefs + kPrefWords);
    std::memcpy(gQXPrefs, QXPrefsImage(), sizeof gQXPrefs);
    // Has to follow the copy above, which overwrites the whole preference array.
    gQXPrefs[kPrefShowTipStrings] = 0;
    savedHandler_ = WGetHandler(kWRootWindow);
    WSetHandler(kWRootWindow, RunTimeEventHandler);

    rsrc_ = RunTimeResourceCopy();
    ASSERT_FALSE(rsrc_.empty());
    testkit::PathBox p(rsrc_);
    ASSERT_EQ(ROpenFile(p.p, kRsrcReadOnly, &ref_, nullptr, nullptr), kNoErr);
    RunTimeState.runTimeRsrc = int32(ref_);
    InitPopupMenus();
    ASSERT_NE(GetMenuByID(kPanelBar), nullptr);

    // A front panel with the state panel and the in-window bar.
    HeapRoot(p_.heap())->windowFlags = int16(kVIWinStatePanel | kVIWinMenuBar);
    HeapRoot(p_.heap())->menuBar = reinterpret_cast<Handle>(GetMenuByID(kPanelBar));
    Rect content{0, 0, 200, 360}, window;
    ContentToWindowRect(HeapRoot(p_.heap())->windowFlags, &content, &window);
    // The vertical shift cancels the top that ContentToWindowRect computed, so the window starts
    // at exactly 60: a top of -40 gives a shift of 100. The left edge just moves by 60.
    RectOffset(&window, 60, 60 - window.top);
    static const uInt8 kTitle[] = "\x05Panel";
    w_ = WNew(wkDocument, kTitle, VIWindowEventHandler, &window, 0, 1, uInt32(uintptr_t(p_.heap())));
    ASSERT_NE(w_, nullptr);
    SetForegroundWindow(Host());
    WSelect(w_);
    (void)panelkit::WaitPainted(Host(), 3000);
    panelkit::LoopUntilIdle(500);
  }
  // googletest calls this even when an assertion ended SetUp early, hence the checks on w_ and
  // ref_. The window goes before the menus, because the panel it shows still holds the bar's
  // handle.
  void TearDown() override {
    // Exit leaves the quit flag set, and Pump would return at once in the next test if it stayed
    // so. A leftover WM_QUIT is taken off the queue for the same reason.
    WResetQuit();
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    DisposePanelUpdateRgn(p_.heap());
    ISetPort(0, nullptr);
    if (w_) WDispose(w_);
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    DisposePopupMenus();
    if (ref_) { EXPECT_EQ(RCloseFile(ref_), kNoErr); }
    RunTimeState.runTimeRsrc = 0;
    DeleteFileA(rsrc_.c_str());
    WSetHandler(kWRootWindow, savedHandler_);
    WDisposeEventQueue();
    ReleaseCursorTable();
    DMgrFinish();
    IMgrFinish();
    std::memcpy(gQXPrefs, savedPrefs_.data(), sizeof gQXPrefs);
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }
  HWND Host() { return static_cast<HWND>((*w_)->host); }
  // Runs the event loop until the loop was asked to end, or for at most ms.
  void Pump(int ms) {
    for (int t = 0; t < ms && !WQuitFlag(); t += 10) {
      (void)WEventLoop(0, 0);
      Sleep(10);
    }
  }
  // A point of the window (port coordinates) on the screen.
  POINT Screen(int h, int v) {
    Rect port;
    WGetPortRect(w_, &port);
    // The port's origin need not be the corner of the client area, so it is subtracted first. With
    // port.top = -30, v = 10 becomes client y 40.
    POINT p{h - port.left, v - port.top};
    ClientToScreen(Host(), &p);
    return p;
  }

  PanelBuilder p_;
  WindowRec** w_ = nullptr;
  RsrcRefnum ref_ = 0;
  std::string rsrc_;
  std::vector<uInt32> savedPrefs_;
  WEventHandler savedHandler_ = nullptr;
};

// The main thread has to keep running the event loop, so a second thread supplies the mouse input
// and takes the screenshot while the menu is open. The checks on the picture wait until that
// thread has joined.
TEST_F(RunTimeMenusLive, FilePullsDownAndExitEndsTheLoop) {
  if (!Host()) GTEST_SKIP() << "no host window";
  MenuHandle bar = GetMenuByID(kPanelBar), file = GetMenuByID(kFileMenu);
  Rect barRect;
  ASSERT_TRUE(GetMenuBarRect(p_.heap(), &barRect));
  int16 positions[kMaxBarTitles + 1];
  ASSERT_EQ(LMComputeTitlePositions(bar, &barRect, positions, kMaxBarTitles), 5);
  Rect fileCell;
  LMTitleCell(&barRect, positions, 1, &fileCell);
  const int32 exitItem = LMFindItemByValue(file, 22);
  ASSERT_EQ(exitItem, MCountItems(file));

  // Written by the input thread and read by the main thread only after join, so it needs no lock.
  // If the menu window never appears, shot stays false and the test stops at its check.
  struct Seen {
    bool shot = false, saved = false;
    RECT menu{};
    POINT origin{};
    int rows = 0;
  } seen;
  constexpr int W = 520, H = 420;
  // The copy starts at the screen's corner, so screen coordinates index the picture directly, as
  // long as they stay within 520 by 420.
  panelkit::OffscreenDIB shot(W, H);
  std::thread input([&] {
    const POINT title = Screen((fileCell.left + fileCell.right) / 2, (fileCell.top + fileCell.bottom) / 2);
    MoveMouse(title);
    (void)WaitFor([&] { return PointerAt(title); }, 2000);
    Click();
    HWND menuHost = nullptr;
    if (!WaitFor([&] {
          WindowRef mw = (*file)->window;
          // The order matters: window and host must exist before visibility is asked. The
          // assignment also keeps the host for the steps after the wait.
          return mw && (menuHost = static_cast<HWND>((*mw)->host)) && IsWindowVisible(menuHost);
        }))
      return;
    // The menu and the bar drawn, the title cell in the selection colour.
    const POINT cell = Screen(fileCell.left + 2, (fileCell.top + fileCell.bottom) / 2);
    const COLORREF selection = Ref(MGetSysColors()->selection);
    (void)WaitFor(
        [&] {
          if (!ShownAndPainted(menuHost) || !ShownAndPainted(Host())) return false;
          HDC screen = GetDC(nullptr);
          const COLORREF c = GetPixel(screen, cell.x, cell.y);
          ReleaseDC(nullptr, screen);
          return c == selection;
        },
        3000);
    HDC screen = GetDC(nullptr);
    BitBlt(shot.DC(), 0, 0, W, H, screen, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);
    seen.shot = true;
    GetWindowRect(menuHost, &seen.menu);
    POINT o{0, 0};
    ClientToScreen(menuHost, &o);
    seen.origin = o;
    Rect row;
    // Turns the item number into a row of the visible part. Item 7 with firstVisibleRow 1 is row
    // 6; with firstVisibleRow 3 it is row 4.
    LMRowRect(file, exitItem - 1 - (*file)->firstVisibleRow + 1, &row);
    POINT exit{o.x + (row.left + row.right) / 2, o.y + (row.top + row.bottom) / 2};
    MoveMouse(exit);
    (void)WaitFor([&] { return PointerAt(exit); }, 3000);
    Click();
  });
  Pump(20000);
  input.join();
  EXPECT_TRUE(WQuitFlag());
  ASSERT_TRUE(seen.shot);
  seen.saved = shot.Save("menubar-file-pulled-down");
  EXPECT_TRUE(seen.saved);
  const MSysColors* sys = MGetSysColors();
  // The title cell in the selection colour (a point left of its text).
  const POINT cell = Screen(fileCell.left + 2, (fileCell.top + fileCell.bottom) / 2);
  EXPECT_EQ(shot.Pixel(cell.x, cell.y), Ref(sys->selection));
  // The menu below the title; its separators etched in the shadow colour; "Ctrl+Q" right of
  // "Exit": text pixels in the row's right third, none between them and the item text.
  EXPECT_GE(seen.menu.top, cell.y);
  int etched = 0;
  for (int32 k = 1; k <= MCountItems(file); ++k) {
    uInt8 t[256];
    MGetItemText(file, k, t);
    Rect row;
    LMRowRect(file, k - 1, &row);
    // A separator's text is a single hyphen. One pixel of the shadow colour anywhere down the
    // row's centre column is enough, and line adds at most 1 per row.
    if (t[0] == 1 && t[1] == '-') {
      bool line = false;
      for (int v = row.top; v < row.bottom; ++v)
        line =
            line || shot.Pixel(seen.origin.x + (row.left + row.right) / 2, seen.origin.y + v) == Ref(sys->buttonShadow);
      etched += line;
    }
  }
  EXPECT_EQ(etched, 2);
  Rect exitRow;
  LMRowRect(file, exitItem - 1, &exitRow);
  auto darkIn = [&](int from, int to) {
    int n = 0;
    for (int h = from; h < to; ++h)
      for (int v = exitRow.top; v < exitRow.bottom; ++v) {
        const COLORREF c = shot.Pixel(seen.origin.x + h, seen.origin.y + v);
        // The sum is compared before it is added to n, so each dark pixel adds 1. Black gives 0
        // and counts, a grey of 64 gives 192 and counts, a grey of 128 gives 384 and does not.
        n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200;
      }
    return n;
  };
  const int width = exitRow.right - exitRow.left;
  EXPECT_GT(darkIn(exitRow.left, exitRow.left + width / 3), 0);    // "Exit"
  EXPECT_GT(darkIn(exitRow.right - width / 3, exitRow.right), 0);  // "Ctrl+Q"
}

// Start-up makes the line style and line width palettes with their own procedures.
TEST_F(RunTimeMenusLive, TheLinePalettesAreMadeAtStartUp) {
  const struct {
    int32 id, items;
    MenuDefProc proc;
  } rows[] = {{48, 5, LineStylePaletteProc}, {93, 6, LineWidthPaletteProc}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    MenuHandle m = GetMenuByID(row.id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ((*m)->defProc, row.proc);
    EXPECT_EQ(MCountItems(m), row.items);
  }
}

// The point-style palette made at start-up opens in a menu window of its own: four columns of
// cells with their icons, and the pointer resting on a cell shows that
// item's label in the strip at the top and presses the cell.
TEST_F(RunTimeMenusLive, ThePointStylePaletteOpensInItsWindow) {
  if (!Host()) GTEST_SKIP() << "no host window";
  MenuHandle pal = GetMenuByID(47);
  ASSERT_NE(pal, nullptr);
  ASSERT_EQ(MCountItems(pal), 20);
  const POINT at = Screen(40, 40);
  const Rect g{int16(at.y), int16(at.x), int16(at.y + 1), int16(at.x + 1)};
  MOpenMenuWindow(nullptr, &g, pal, 1);
  WindowRef mw = (*pal)->window;
  ASSERT_NE(mw, nullptr);
  HWND host = static_cast<HWND>((*mw)->host);
  (void)panelkit::WaitPainted(host, 3000);
  panelkit::LoopUntilIdle(300);
  Rect cell;
  PMItemCellRect(pal, 6, &cell);
  WEvent hit{};
  hit.code = weMenuHit;
  hit.window = mw;
  const Point centre{int16(cell.top + 16), int16(cell.left + 16)};
  std::memcpy(&hit.data[0], &centre, 4);
  hit.data[4] = 1;
  (void)PaletteMenuDefProc(&hit, pal);
  // GDI may batch drawing calls per thread; flushing carries them out before the window's pixels
  // are copied.
  GdiFlush();
  const Rect size = (*pal)->sizeRect;
  panelkit::OffscreenDIB shot(RectWidth(&size), RectHeight(&size));
  panelkit::CopyWindowPixels(host, shot);
  EXPECT_TRUE(shot.Save("palette-point-style"));
  // Twenty items in four columns make five rows of 35 pixels; the label strip and 13 more pixels
  // complete the height.
  EXPECT_EQ(RectHeight(&size), 5 * 35 + MPaletteLabelHeight() + 13);
  const MSysColors* sys = MGetSysColors();
  Rect strip;
  PMLayout(pal, nullptr, &strip);
  // Label ink is counted by exact colour, so blended edge pixels are missed and the bound is low.
  // Cell ink is anything other than the menu background, with the cell's outer two pixels left
  // out.
  int labelInk = 0, cellInk = 0;
  for (int y = strip.top; y < strip.bottom; ++y)
    for (int x = strip.left; x < strip.right; ++x) labelInk += shot.Pixel(x, y) == Ref(sys->selectionText);
  Rect first;
  PMItemCellRect(pal, 2, &first);  // the square
  for (int y = first.top + 2; y < first.bottom - 2; ++y)
    for (int x = first.left + 2; x < first.right - 2; ++x) cellInk += shot.Pixel(x, y) != Ref(sys->menuBack);
  EXPECT_GT(labelInk, 5) << "item 6's label in the strip";
  EXPECT_EQ(shot.Pixel(strip.left + 1, strip.top + 1), Ref(sys->selection));
  EXPECT_EQ(shot.Pixel(cell.left + 2, cell.top + 10), Ref(sys->selection)) << "the pressed cell's frame";
  EXPECT_GT(cellInk, 30) << "item 2 shows its icon";
  MCloseMenuWindows(pal);
  panelkit::LoopUntilIdle(100);
}

}  // namespace
