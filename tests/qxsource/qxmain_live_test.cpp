// The real executable: it starts, creates its temporary resource files, waits in its event loop,
// and when its frame is asked to close it quits with 0 and leaves no temporary file behind; a
// second start hands its file to the running first one and ends. The demo application runs its
// top-level VI, writes its table and quits with 0 (earlier, footer included, when its Stop button
// is clicked or Escape is pressed); a demo whose library or top-level VI is corrupt, or whose
// subVI has no code, shows why and quits with an error. An application whose library holds an
// About VI runs it from Help > About.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/load_fixtures.inc"
#include "livekit.h"
#include "livewait.h"
#include "panelkit.h"
#include "qxsource/demotable.h"
#include "support2.h"
#include "testkit.h"
#include "window.h"

namespace {

using namespace livekit;
using panelkit::InputHandled;
using panelkit::PointerAt;
using panelkit::ShownAndPainted;
using panelkit::TrackingStarted;

TEST(RunTimeInitLive, ExecutableStartsWaitsAndQuitsCleanly) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  const std::string exe = Dir(self) + "quarvex.exe";
  ASSERT_TRUE(Exists(exe)) << exe;

  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string work = std::string(tmp) + "qxlive" + std::to_string(GetCurrentProcessId());
  const std::string tmpdir = work + "\\tmp", cfg = work + "\\live.ini";
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA(tmpdir.c_str(), nullptr);
  std::ofstream(cfg) << "[qxrt]\r\ntmpdir=" << tmpdir << "\r\ncheckAvailDiskSpace=False\r\n";

  std::string cmd = "\"" + exe + "\" -pref \"" + cfg + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));

  // Each wait is bounded: a start that hangs fails within a minute.
  FrameSearch s{pi.dwProcessId, nullptr};
  bool up = WaitFor(pi.hProcess, kStartMs, [&] {
    s.found = nullptr;
    EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&s));
    return s.found != nullptr && CountFiles(tmpdir, "qxtr*.rsc") == 1 && CountFiles(tmpdir, "qxtl*.rsc") == 1;
  });
  EXPECT_TRUE(up);
  // Still running: it waits in its event loop.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 2000), DWORD(WAIT_TIMEOUT));

  DWORD code = 99;
  if (s.found) {
    PostMessageA(s.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, kQuitMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  }
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 98);
    WaitForSingleObject(pi.hProcess, 10000);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(CountFiles(tmpdir, "qxt*.rsc"), 0);

  DeleteFileA(cfg.c_str());
  RemoveDirectoryA(tmpdir.c_str());
  RemoveDirectoryA(work.c_str());
}

std::string ReadFile(const std::string& path) { return testkit::ReadAll(path); }

// The first instance's debug output goes to the log shown when a check fails.
TEST(RunTimeInitLive, SecondStartHandsItsFileToTheFirst) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  const std::string exe = Dir(self) + "quarvex.exe";
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string work = std::string(tmp) + "qxdde" + std::to_string(GetCurrentProcessId());
  const std::string tmpdir = work + "\\tmp", cfg = work + "\\live.ini", logPath = work + "\\first.log",
                    doc = work + "\\a doc.qlb";
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA(tmpdir.c_str(), nullptr);
  std::ofstream(cfg) << "[qxrt]\r\ntmpdir=" << tmpdir
                     << "\r\ncheckAvailDiskSpace=False\r\nRegisterExtensions=True\r\ndebugging=True\r\n";
  // Not a VI library: the instance that opens it asks the user for a VI with its file dialog.
  std::ofstream(doc) << "not a VI library";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);

  Child first;
  ASSERT_TRUE(first.Start(exe, "-pref \"" + cfg + "\"", log));
  FrameSearch s{first.pi.dwProcessId, nullptr};
  bool up = WaitFor(first.pi.hProcess, kStartMs, [&] {
    s.found = nullptr;
    EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&s));
    return s.found != nullptr && CountFiles(tmpdir, "qxtl*.rsc") == 1;
  });
  ASSERT_TRUE(up) << ReadFile(logPath);

  // Started without a document, the first instance asks for a VI.
  BoxSearch boxes{first.pi.dwProcessId, {}};
  EXPECT_TRUE(WaitFor(first.pi.hProcess, kStartMs, [&] {
    boxes.boxes.clear();
    EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&boxes));
    return !boxes.boxes.empty();
  })) << ReadFile(logPath);

  Child second;
  ASSERT_TRUE(second.Start(exe, "\"" + doc + "\"", log));
  EXPECT_EQ(second.Wait(kStartMs), 0);
  // The first instance received the document (its log names it). It is not a VI library and
  // opens no panel: with the question cancelled, no front panel is open and the instance quits.
  EXPECT_TRUE(WaitFor(first.pi.hProcess, kStartMs, [&] {
    return ReadFile(logPath).find("a doc.qlb") != std::string::npos;
  })) << ReadFile(logPath);
  for (HWND box : boxes.boxes) PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(first.Wait(kQuitMs), 0) << ReadFile(logPath);
  EXPECT_EQ(CountFiles(tmpdir, "qxt*.rsc"), 0);
  CloseHandle(log);
  DeleteFileA(cfg.c_str());
  DeleteFileA(doc.c_str());
  DeleteFileA(logPath.c_str());
  RemoveDirectoryA(tmpdir.c_str());
  RemoveDirectoryA(work.c_str());
}

// ---- The demo application ----

// The height of the demo's panel, whose bottom is the client's (its bands lie above it).
constexpr int kDemoPanelHeight = 650;

struct DemoRun {
  int code = -1;                    // exit code, -1 when it did not end in time
  std::vector<std::string> alerts;  // the texts of the message boxes it showed
  std::string table;                // the table file it wrote (empty when none)
};

// Mouse input at a screen point: moves there (absolute), then the buttons as given.
void MouseInput(POINT at, std::initializer_list<DWORD> buttons) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  std::vector<INPUT> in(1 + buttons.size());
  in[0].type = INPUT_MOUSE;
  in[0].mi.dx = LONG((int64_t(at.x) * 65536 + sw - 1) / sw);
  in[0].mi.dy = LONG((int64_t(at.y) * 65536 + sh - 1) / sh);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  size_t i = 1;
  for (DWORD b : buttons) {
    in[i].type = INPUT_MOUSE;
    in[i++].mi.dwFlags = b;
  }
  EXPECT_EQ(SendInput(UINT(in.size()), in.data(), sizeof(INPUT)), UINT(in.size()));
}

// How a run of the demo ends once its table is written: by itself after its closing show, or by
// Stop pressed in the show (a click on it, again every 300 ms until the demo has quit), which
// quits at once: for a test whose checks hold by then.
enum class ShowEnd { kByItself, kStop };

// The demo's panel window, or none.
HWND DemoPanelOf(DWORD pid) {
  TitleSearch s{pid, "Demo Table.vi", nullptr};
  EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Whether the table text ends with its footer line.
bool HasFooter(const std::string& table) {
  const size_t at = table.rfind("sum of the squares: ");
  return at != std::string::npos && table.find("\r\n", at) == table.size() - 2;
}

// The table file of the demo run in progress (RunDemo's), for an act that looks at it.
std::string gDemoTable;

// Whether the run-time has closed the table file: no handle of the demo's left open on it.
bool DemoTableClosed() {
  HANDLE f = CreateFileA(gDemoTable.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

// Starts a packed demo executable with a configuration of its own (its section is the
// executable's name) and waits for it to end, answering each message box it shows. While it
// runs, act (when given) is asked with the process id every 20 ms until it answers true.
// The demo writes its table beside its executable: each run starts a copy of the build's
// name.exe (or the given image) in a folder of its own, so that no other run of the demo,
// in this process or another, meets its table.
DemoRun RunDemo(const std::string& name, const std::function<bool(DWORD)>& act = {}, const std::string& image = {},
                ShowEnd end = ShowEnd::kByItself) {
  DemoRun run;
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  static int serial;
  const std::string work =
      std::string(tmp) + "qxdemo" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
  const std::string tmpdir = work + "\\tmp", cfg = work + "\\demo.ini", exe = work + "\\" + name + ".exe";
  testkit::RemoveTree(work);  // left by an earlier process of the same number
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA(tmpdir.c_str(), nullptr);
  if (image.empty()) {
    EXPECT_TRUE(CopyFileA((BuildDir() + name + ".exe").c_str(), exe.c_str(), FALSE)) << name << " " << GetLastError();
  } else {
    std::ofstream(exe, std::ios::binary | std::ios::trunc) << image;
  }
  std::ofstream(cfg) << "[" << name << "]\r\ntmpdir=" << tmpdir << "\r\ncheckAvailDiskSpace=False\r\n";
  std::string cmd = "\"" + exe + "\" -pref \"" + cfg + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  if (pi.hProcess == nullptr) return run;
  std::vector<HWND> answered;
  DWORD lastAnswer = 0;
  bool acted = !act;
  DWORD lastStop = 0;
  const std::string tablePath = work + "\\quarvex-demo-table.txt";
  gDemoTable = tablePath;
  for (const DWORD start = GetTickCount(); GetTickCount() - start < kStartMs;) {
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
    if (!acted) acted = act(pi.dwProcessId);
    if (acted && end == ShowEnd::kStop && GetTickCount() - lastStop >= 300 && HasFooter(ReadFile(tablePath))) {
      if (HWND panel = DemoPanelOf(pi.dwProcessId)) {
        // The Stop button spans panel rows 140..164 and columns 20..100.
        RECT client{};
        GetClientRect(panel, &client);
        POINT at{60, 152 + client.bottom - kDemoPanelHeight};
        ClientToScreen(panel, &at);
        SetForegroundWindow(panel);
        MouseInput(at, {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
        lastStop = GetTickCount();
      }
    }
    BoxSearch s{pi.dwProcessId, {}};
    EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&s));
    for (HWND box : s.boxes) {
      bool seen = false;
      for (HWND a : answered) seen = seen || a == box;
      // A run-time alert still up a while after its Enter is given another.
      if (seen &&
          !(panelkit::MessageWindowKind(box) == panelkit::MessageWindow::kAlert && GetTickCount() - lastAnswer > 500))
        continue;
      if (!seen) {
        std::string text;
        EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
        run.alerts.push_back(text);
        answered.push_back(box);
      }
      panelkit::AnswerMessageWindow(box);
      lastAnswer = GetTickCount();
    }
  }
  EXPECT_TRUE(acted);
  DWORD code = 0;
  if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code)) {
    run.code = int(code);
  } else {
    TerminateProcess(pi.hProcess, 98);
    WaitForSingleObject(pi.hProcess, 10000);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(CountFiles(tmpdir, "qxt*.rsc"), 0);
  run.table = ReadFile(tablePath);
  // Every table starts with the run's date and time; the checks look at what follows.
  if (!run.table.empty()) run.table = testkit::AfterRunStamp(run.table);
  testkit::RemoveTree(work);
  return run;
}

// RunDemo for a test whose checks hold once the table is written: Stop ends the closing show.
DemoRun RunDemoToStop(const std::string& name, const std::function<bool(DWORD)>& act) {
  return RunDemo(name, act, {}, ShowEnd::kStop);
}

std::string AlertsOf(const DemoRun& run) {
  std::string all;
  for (const std::string& a : run.alerts) all += a + "|";
  return all;
}

TEST(DemoLive, RunsItsTopLevelVIWritesTheTableAndQuits) {
  DemoRun run = RunDemo("quarvex-demo");
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_EQ(run.table, DemoTable(10));
}

// The Stop button pressed as soon as the panel shows, by a click or by its key (Escape): the table
// ends after the row that is being written, with the footer of the rows so far, and the demo quits
// as usual. One test per way of pressing it.
// The panel window once it is shown, made the foreground window.
HWND DemoPanel(DWORD pid) {
  HWND found = DemoPanelOf(pid);
  if (found != nullptr) SetForegroundWindow(found);
  return found;
}
// A stop press is given three times, 300 ms apart (an answer of false keeps them coming) or until
// the table has its footer: one that lands while the panel is still being shown on a loaded
// machine is lost, and one after the table has stopped ends the closing show.
DWORD gLastPress = 0;
int gPresses = 0;
bool PressDue() {
  const DWORD now = GetTickCount();
  if (gLastPress != 0 && now - gLastPress < 300) return false;
  gLastPress = now;
  ++gPresses;
  return true;
}
bool ClickStop(DWORD pid) {
  HWND found = DemoPanel(pid);
  if (found == nullptr || !PressDue()) return false;
  // The panel's bottom is the client's (its origin lies below the window's bands);
  // the Stop button spans panel rows 140..164 and columns 20..100.
  RECT client{};
  GetClientRect(found, &client);
  POINT at{60, 152 + client.bottom - kDemoPanelHeight};
  ClientToScreen(found, &at);
  SetCursorPos(at.x, at.y);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
  return gPresses >= 3 || HasFooter(ReadFile(gDemoTable));
}
bool EscapeStop(DWORD pid) {
  // The key goes to the foreground window: tried again until the panel is it.
  HWND found = DemoPanel(pid);
  if (found == nullptr || GetForegroundWindow() != found || !PressDue()) return false;
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_ESCAPE;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
  return gPresses >= 3 || HasFooter(ReadFile(gDemoTable));
}
struct StopCase {
  const char* name;
  bool (*press)(DWORD pid);
};
class DemoStopLive : public testing::TestWithParam<StopCase> {};
const StopCase kStopCases[] = {{"ClickOnStop", ClickStop}, {"Escape", EscapeStop}};

TEST_P(DemoStopLive, ItsStopButtonOrEscapeEndsTheTableEarlyWithItsFooter) {
  gLastPress = 0, gPresses = 0;
  DemoRun run = RunDemoToStop("quarvex-demo", GetParam().press);
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  const std::string& got = run.table;
  // The header, rows 1..k in order with k < 10, and the sum of their squares.
  std::string want = "   n      n*n\r\n";
  int sum = 0, rows = 0;
  for (int n = 1; n <= 10; ++n) {
    char line[32];
    snprintf(line, sizeof line, "%4d %6d\r\n", n, n * n);
    if (got.compare(0, want.size() + strlen(line), want + line) != 0) break;
    want += line;
    sum += n * n;
    ++rows;
  }
  want += "sum of the squares: " + std::to_string(sum) + "\r\n";
  EXPECT_GE(rows, 1) << got;
  EXPECT_LT(rows, 10) << got;
  EXPECT_EQ(got, want);
}
INSTANTIATE_TEST_SUITE_P(Presses, DemoStopLive, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// The process's visible window of that class, or none.
struct ClassSearch {
  DWORD pid;
  const char* className;
  HWND found;
};

BOOL CALLBACK FindOfClass(HWND hwnd, LPARAM arg) {
  ClassSearch* s = reinterpret_cast<ClassSearch*>(arg);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char name[64] = "";
  GetClassNameA(hwnd, name, sizeof name);
  if (pid == s->pid && strcmp(name, s->className) == 0 && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Waits, at most ms, for cond; its last answer.
bool WaitUntil(const std::function<bool()>& cond, DWORD ms) {
  for (const DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(10))
    if (cond()) return true;
  return cond();
}

// Whether another process's menu window is shown with nothing left to paint and the screen shows
// the row through the point (client coordinates) highlighted: its margins in the selection colour,
// as the menu draws the row the pointer is on once it has taken the move.
bool MenuShowsRowAt(HWND menu, POINT local) {
  RECT r{};
  if (!ShownAndPainted(menu) || !GetClientRect(menu, &r)) return false;
  POINT left{3, local.y}, right{r.right - 4, local.y};
  ClientToScreen(menu, &left);
  ClientToScreen(menu, &right);
  const COLORREF selection = GetSysColor(COLOR_HIGHLIGHT);
  HDC screen = GetDC(nullptr);
  const bool shown = GetPixel(screen, left.x, left.y) == selection && GetPixel(screen, right.x, right.y) == selection;
  ReleaseDC(nullptr, screen);
  return shown;
}

// Moves the pointer there (a move event, as the menu tracker follows them), waits (bounded) until
// it stands there, the application has handled the move and taken() holds (what shows that it has
// acted on the move; a wait that runs out goes on), then clicks.
void ClickAt(HWND w, POINT local, const std::function<bool()>& taken = {}) {
  POINT at = local;
  ClientToScreen(w, &at);
  MouseInput(at, {});
  (void)WaitUntil([&] { return PointerAt(at) && (!taken || taken()); }, 3000);
  (void)InputHandled(w);
  MouseInput(at, {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
}

// Brings the window in front; whether it is in front with its activation handled: a click that
// reaches a window while it is still being activated is taken as the activation only.
bool InFront(HWND w) {
  SetForegroundWindow(w);
  return GetForegroundWindow() == w && InputHandled(w);
}

// Stop's click that ends the table (the button spans panel rows 140..164 and columns 20..100):
// given to the panel in front once the pointer's move onto it is handled, and again (five times at
// most) while the table has no footer a second after the click was handled. The diagram takes
// Stop within a slice of its pause; on a loaded machine a click is lost now and then (a run of
// 100 rows would then go on for 20 s).
void PressStop(HWND panel, int top) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    SetForegroundWindow(panel);
    ClickAt(panel, POINT{60, 152 + top});
    (void)InputHandled(panel);
    if (WaitUntil([&] { return HasFooter(ReadFile(gDemoTable)) || !IsWindow(panel); }, 1000)) return;
  }
}

// The running demo's panel shows the bar and the state panel (a screenshot of them); File, Exit
// pulled down from that bar by real clicks asks whether to abort the running VI and, answered
// "Quit", ends the application with exit code 0.
TEST(DemoLive, ExitFromItsFileMenuQuitsWithZero) {
  int step = 0;
  bool shot = false;
  int red = 0, black = 0, titleInk = 0, bandTop = -1;
  DemoRun run = RunDemo("quarvex-demo", [&](DWORD pid) {
    TitleSearch s{pid, "Demo Table.vi", nullptr};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&s));
    if (s.found == nullptr) return false;
    if (step == 0) {
      // The bar and the state panel as the screen shows them: the state panel is found by its
      // abort button, whose cell is red from its fourth row (the slot starts one row down).
      RECT client{};
      GetClientRect(s.found, &client);
      red = black = titleInk = 0;
      bandTop = -1;
      const int w = client.right, h = 80;
      panelkit::OffscreenDIB bmp(w, h);
      HDC dc = GetDC(s.found);
      BitBlt(bmp.DC(), 0, 0, w, h, dc, 0, 0, SRCCOPY);
      ReleaseDC(s.found, dc);
      shot = bmp.Save("demo-bar-and-state-panel");
      for (int y = 0; y < h && bandTop < 0; ++y)
        if (bmp.Pixel(81, y) == RGB(255, 0, 0)) bandTop = y - 4;
      if (bandTop < 4) return false;
      for (int y = 1; y < bandTop - 1; ++y)
        for (int x = 2; x < 60 && x < w; ++x) {
          const COLORREF c = bmp.Pixel(x, y);
          titleInk += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200;
        }
      for (int y = bandTop + 1; y < bandTop + 20; ++y) {
        for (int x = 71; x < 91; ++x) red += bmp.Pixel(x, y) == RGB(255, 0, 0);  // abort: its red
        for (int x = 28; x < 48; ++x) black += bmp.Pixel(x, y) == RGB(0, 0, 0);  // running: the dark arrow
      }
      // The bar's titles and the state panel's cells can reach the screen a pass after the band:
      // look again until all of them show (the run's bound ends a wait that never sees them).
      if (titleInk <= 20 || red <= 40 || black <= 20) return false;
      ClickAt(s.found, POINT{14, bandTop / 2});
      step = 1;
      return false;
    }
    ClassSearch m{pid, "QXMenuWnd", nullptr};
    EnumWindows(FindOfClass, reinterpret_cast<LPARAM>(&m));
    if (m.found == nullptr) return false;
    // The menu placed and painted before its size is taken.
    if (!WaitUntil([&] { return ShownAndPainted(m.found); }, 3000)) return false;
    RECT r{};
    GetClientRect(m.found, &r);
    const POINT exit{r.right / 2, r.bottom - 10};  // "Exit", the last item
    ClickAt(m.found, exit, [&] { return MenuShowsRowAt(m.found, exit); });
    return true;
  });
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_NE(AlertsOf(run).find("Quitting will abort all running VIs."), std::string::npos) << AlertsOf(run);
  EXPECT_TRUE(shot);
  EXPECT_GT(titleInk, 20) << "the bar's titles";
  EXPECT_GT(red, 40) << "the abort button's cell";
  EXPECT_GT(black, 20) << "the running arrow's cell";
}

// Ctrl with the key, pressed and released on the keyboard: whether all four inputs were taken.
bool CtrlKeyInput(WORD key) {
  INPUT keys[4] = {};
  const WORD vks[4] = {VK_CONTROL, key, key, VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = vks[i];
    keys[i].ki.wScan = WORD(MapVirtualKeyA(vks[i], 0));
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  return SendInput(4, keys, sizeof(INPUT)) == 4;
}

// Ctrl+Q typed on the keyboard as soon as the panel shows: the panel window's bar turns it into
// File > Exit, the run-time asks whether to abort the running VI (answered Quit) and the
// application ends with exit code 0 before the table's footer is written.
TEST(DemoLive, CtrlQOnItsPanelQuits) {
  DemoRun run = RunDemo("quarvex-demo", [&](DWORD pid) {
    TitleSearch s{pid, "Demo Table.vi", nullptr};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&s));
    if (s.found == nullptr) return false;
    // The keys go to the foreground window: tried again until the panel is it.
    SetForegroundWindow(s.found);
    if (GetForegroundWindow() != s.found) return false;
    return CtrlKeyInput('Q');
  });
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  ASSERT_EQ(run.alerts.size(), 1u) << AlertsOf(run);
  EXPECT_NE(run.alerts[0].find("Quitting will abort all running VIs."), std::string::npos) << AlertsOf(run);
  EXPECT_EQ(run.table.find("sum of the squares"), std::string::npos) << run.table;
}

// The client area of the panel window as the screen shows it, saved under that name.
struct PanelShot {
  int w = 0, h = 0;
  std::vector<COLORREF> px;
  // CLR_INVALID outside the shot (a window not yet at its size).
  COLORREF At(int x, int y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? CLR_INVALID : px[size_t(y) * size_t(w) + size_t(x)];
  }
  // The dark pixels of the rectangle (left, top, right, bottom in client coordinates).
  std::vector<int> Dark(RECT r) const {
    std::vector<int> at;
    for (int y = std::max<int>(r.top, 0); y < r.bottom && y < h; ++y)
      for (int x = std::max<int>(r.left, 0); x < r.right && x < w; ++x) {
        const COLORREF c = At(x, y);
        if (GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60) at.push_back(y * w + x);
      }
    return at;
  }
};

PanelShot GrabPanel(HWND wnd, const char* name) {
  RECT client{};
  GetClientRect(wnd, &client);
  PanelShot s;
  s.w = client.right;
  s.h = client.bottom;
  panelkit::OffscreenDIB bmp(s.w, s.h);
  HDC dc = GetDC(wnd);
  BitBlt(bmp.DC(), 0, 0, s.w, s.h, dc, 0, 0, SRCCOPY);
  ReleaseDC(wnd, dc);
  EXPECT_TRUE(bmp.Save(name));
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) s.px.push_back(bmp.Pixel(x, y));
  return s;
}

// Key input: each key pressed and released in turn.
void KeyInput(const std::vector<WORD>& vks) {
  for (WORD vk : vks) {
    INPUT key[2] = {};
    key[0].type = key[1].type = INPUT_KEYBOARD;
    key[0].ki.wVk = key[1].ki.wVk = vk;
    key[1].ki.dwFlags = KEYEVENTF_KEYUP;
    EXPECT_EQ(SendInput(2, key, sizeof(INPUT)), 2u);
  }
}

// The client row of the demo panel's top: the panel's bottom is the client's (its bands lie
// above it).
int PanelTop(HWND panel) {
  RECT client{};
  GetClientRect(panel, &client);
  return client.bottom - kDemoPanelHeight;
}

// A user types a new row count into the running demo: the Rows control's number is selected
// whole by a double click, a triple click or a drag across it, the count typed and Enter pressed
// replace it, and the table the demo writes then has that many rows with the footer of their
// squares. The panel is saved before and after the edit. One test per gesture (each run of the
// demo takes its rows' time and its closing show).
struct RowsCase {
  const char* name;
  // Digits other than those of "10" (a partial selection gives other rows), a count above 10 so
  // that the input may land any time before the default's tenth row (2 s) on a loaded machine.
  const char* typed;
  int rows;
  std::function<void(std::function<POINT(int, int)>, HWND)> select;
};
class DemoRowsLive : public testing::TestWithParam<RowsCase> {};

constexpr DWORD kDown = MOUSEEVENTF_LEFTDOWN, kUp = MOUSEEVENTF_LEFTUP;

// A drag as a hand makes it over the window of another process: pressed at the first screen
// point, moved through the others one at a time (each move handled there before the next, so
// that none is merged into a later one), released at the last.
void DragAlong(HWND w, const std::vector<POINT>& points) {
  MouseInput(points.front(), {kDown});
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    (void)InputHandled(w);
    MouseInput(points[i], {});
  }
  (void)InputHandled(w);
  MouseInput(points.back(), {kUp});
}

// A straight drag in ten moves, released where it ends.
void DragInTenMoves(HWND w, POINT from, POINT to) {
  std::vector<POINT> points{from};
  for (int k = 1; k <= 10; ++k)
    points.push_back(POINT{from.x + (to.x - from.x) * k / 10, from.y + (to.y - from.y) * k / 10});
  points.push_back(to);
  DragAlong(w, points);
}
// Selecting gestures over the number, in panel coordinates (h, v); the text "10" begins at the
// display's left, and any point on its line picks it.
const RowsCase kRowsCases[] = {
    {"DoubleClick", "13", 13,
     [](auto at, HWND) {
       MouseInput(at(30, 50), {kDown, kUp, kDown, kUp});
     }},
    {"TripleClick", "12", 12,
     [](auto at, HWND) {
       MouseInput(at(30, 50), {kDown, kUp, kDown, kUp, kDown, kUp});
     }},
    {"Drag", "14", 14,
     [](auto at, HWND panel) {
       std::vector<POINT> points;
       for (int h = 70; h >= 10; h -= 10) points.push_back(at(h, 50));
       points.push_back(at(10, 50));
       DragAlong(panel, points);
     }},
};

TEST_P(DemoRowsLive, ARowCountTypedIntoItsRowsControlSetsTheTableLength) {
  const RowsCase& c = GetParam();
  PanelShot before, after;
  RECT display{};
  const std::string shot = std::string("demo-rows-") + c.typed;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr) return false;
    const int top = PanelTop(panel);
    // The Rows control spans panel rows 40..60 and columns 20..100.
    display = RECT{20, 40 + top, 100, 60 + top};
    // Acted on once the panel shows the count.
    before = GrabPanel(panel, "demo-rows-before");
    if (before.Dark(display).empty()) return false;
    c.select(
        [&](int h, int v) {
          POINT p{h, v + top};
          ClientToScreen(panel, &p);
          return p;
        },
        panel);
    std::vector<WORD> vks(c.typed, c.typed + strlen(c.typed));
    vks.push_back(VK_RETURN);
    KeyInput(vks);
    // The new digits are looked for until they show, for at most ten seconds and while the
    // panel is still there.
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 10000 && IsWindow(panel); Sleep(20)) {
      PanelShot now = GrabPanel(panel, shot.c_str());
      if (now.px.empty()) break;
      after = std::move(now);
      if (!after.Dark(display).empty() && after.Dark(display) != before.Dark(display)) break;
    }
    return true;
  });
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_EQ(run.table, DemoTable(c.rows));
  // The control shows other digits than before.
  ASSERT_FALSE(after.px.empty());
  EXPECT_FALSE(after.Dark(display).empty());
  EXPECT_NE(before.Dark(display), after.Dark(display));
}
INSTANTIATE_TEST_SUITE_P(Gestures, DemoRowsLive, testing::ValuesIn(kRowsCases),
                         [](const testing::TestParamInfo<RowsCase>& i) { return std::string(i.param.name); });

// Whether every pixel on the edges of the rectangle (edges included) is black.
bool BlackFrame(const PanelShot& s, int l, int t, int r, int b) {
  if (s.px.empty() || r >= s.w || b >= s.h || l < 0 || t < 0) return false;
  for (int x = l; x <= r; ++x)
    if (s.At(x, t) != RGB(0, 0, 0) || s.At(x, b) != RGB(0, 0, 0)) return false;
  for (int y = t; y <= b; ++y)
    if (s.At(l, y) != RGB(0, 0, 0) || s.At(r, y) != RGB(0, 0, 0)) return false;
  return true;
}

// A click into the Rows number gives it the key focus and Tab takes the focus on to Stop, the
// next control: Stop's key-focus frame (a black rectangle one pixel outside its button, panel
// rows 140..164, columns 20..100) shows, which it did not before; the table is written whole.
TEST(DemoLive, TabFromRowsOntoStopDrawsStopsFrame) {
  PanelShot before, after;
  bool framed = false;
  int top = 0;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr) return false;
    top = PanelTop(panel);
    before = GrabPanel(panel, "demo-tab-before");
    // Acted on once the panel is drawn: its background beside Stop, the count in Rows.
    if (before.px.empty() || before.At(10, 150 + top) != RGB(0xB3, 0xB3, 0xB3) ||
        before.Dark(RECT{20, 40 + top, 100, 60 + top}).empty())
      return false;
    POINT rows{30, 50 + top};
    ClientToScreen(panel, &rows);
    MouseInput(rows, {kDown, kUp});
    // Tab once the click is handled and has given Rows the key focus: its display shows the caret
    // or the selection (a wait that runs out goes on).
    (void)InputHandled(panel);
    const RECT display{20, 40 + top, 100, 60 + top};
    (void)WaitUntil(
        [&] {
          const PanelShot now = GrabPanel(panel, "demo-tab-rows-focus");
          if (now.px.empty()) return true;
          for (LONG y = display.top; y < display.bottom; ++y)
            for (LONG x = display.left; x < display.right; ++x)
              if (now.At(x, y) != before.At(x, y)) return true;
          return false;
        },
        3000);
    KeyInput({VK_TAB});
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 10000 && IsWindow(panel) && !framed; Sleep(20)) {
      PanelShot now = GrabPanel(panel, "demo-tab-stop-frame");
      if (now.px.empty()) break;
      after = std::move(now);
      framed = BlackFrame(after, 19, 139 + top, 100, 164 + top);
    }
    return true;
  });
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_EQ(run.table, DemoTable(10));
  EXPECT_FALSE(BlackFrame(before, 19, 139 + top, 100, 164 + top));
  EXPECT_TRUE(framed) << "Stop's frame does not show";
}

// The Pause slide's needle (at its default, 200 of 0..500) is dragged past the left end while
// the table runs: the slide shows 0 (its needle's centre on the scale's first pixel, panel column
// 20, and no fill), the rows go on at that pace and the table is written whole.
TEST(DemoLive, ThePauseSlideDraggedToZeroWhileTheTableRuns) {
  PanelShot shot;
  bool atZero = false;
  int top = 0;
  // The needle's red and the fill's green on the slide's track row (panel row 256).
  const auto red = [](const PanelShot& s, int x, int y) { return s.At(x, y) == RGB(0xD0, 0, 0); };
  const auto green = [](const PanelShot& s, int x, int y) { return s.At(x, y) == RGB(0, 0xA0, 0); };
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr) return false;
    top = PanelTop(panel);
    const PanelShot first = GrabPanel(panel, "demo-pause-before");
    // Acted on once the needle shows at 200 (pixel 20 + 96 * 200 / 500 = 58).
    if (first.px.empty() || !red(first, 58, 256 + top)) return false;
    POINT from{58, 256 + top}, to{2, 256 + top};
    ClientToScreen(panel, &from);
    ClientToScreen(panel, &to);
    DragInTenMoves(panel, from, to);
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 10000 && IsWindow(panel) && !atZero; Sleep(20)) {
      PanelShot now = GrabPanel(panel, "demo-pause-zero");
      if (now.px.empty()) break;
      shot = std::move(now);
      atZero = red(shot, 20, 256 + top) && !red(shot, 58, 256 + top);
    }
    return true;
  });
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_EQ(run.table, DemoTable(10));
  ASSERT_TRUE(atZero) << "the needle did not reach 0";
  // The needle is 7 pixels wide around column 20; the track right of it shows no fill.
  EXPECT_TRUE(red(shot, 17, 256 + top) && red(shot, 23, 256 + top));
  EXPECT_FALSE(red(shot, 16, 256 + top) || red(shot, 24, 256 + top));
  for (int x = 25; x < 116; ++x) EXPECT_FALSE(green(shot, x, 256 + top)) << x;
}

// The process's visible pop-up menu window, or none.
HWND MenuWindowOf(DWORD pid) {
  for (HWND w = FindWindowExA(nullptr, nullptr, "QXMenuWnd", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "QXMenuWnd", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// A count of 100 (the most) typed into the running demo's Rows control, then a right click on it:
// its menu's "Description..." shows the control's description in a dialog titled "Rows
// Description" (Escape closes it); once the table has passed its tenth row, "Reinitialize to
// Default" puts the default 10 back, so that the table ends at once, short of 100 rows (the 18 s
// the rest would take leave a loaded machine time for the menus).
TEST(DemoLive, ARightClickOnRowsShowsItsDescriptionAndPutsItsDefaultBack) {
  bool described = false, menus = true, pastTen = false;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr) return false;
    const int top = PanelTop(panel);
    auto at = [&](int h, int v) {
      POINT p{h, v + top};
      ClientToScreen(panel, &p);
      return p;
    };
    if (GrabPanel(panel, "demo-rows-popup").Dark(RECT{20, 40 + top, 100, 60 + top}).empty()) return false;
    // Bounded well past what a loaded machine needs to open a window or handle a message.
    auto wait = [](const std::function<bool()>& cond) {
      for (const DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20))
        if (cond()) return true;
      return cond();
    };
    // The panel in front with its activation handled and the pointer's move onto the point
    // handled.
    auto ready = [&](POINT p) {
      (void)wait([&] { return InFront(panel); });
      MouseInput(p, {});
      (void)wait([&] { return PointerAt(p) && InputHandled(panel); });
    };
    // Picks the item (1..6 of the numeric's six) from the menu a right click on Rows opens; a
    // press that opened no menu (taken as an activation) is given again, three times at most.
    auto choose = [&](int item) {
      HWND menu = nullptr;
      for (int attempt = 0; attempt < 3 && menu == nullptr; ++attempt) {
        ready(at(60, 50));
        MouseInput(at(60, 50), {MOUSEEVENTF_RIGHTDOWN});
        if (!WaitUntil([&] { return (menu = MenuWindowOf(pid)) != nullptr; }, 5000))
          MouseInput(at(60, 50), {MOUSEEVENTF_RIGHTUP});
      }
      if (menu == nullptr) return false;
      // Released over the item once the menu shows it highlighted, the moves given once its
      // tracking has the pointer. The tracker of a menu that a press opened takes its first move
      // as the start of the pointer's way and highlights from the next one on, and moves still
      // queued together reach it as one (a handled check does not see input queued behind the
      // running diagram's own messages): while the row is not highlighted, the pointer is moved
      // on by a pixel again, five times at most.
      (void)WaitUntil([&] { return ShownAndPainted(menu) && TrackingStarted(menu); }, 5000);
      RECT r{};
      GetClientRect(menu, &r);
      POINT row{r.right / 2, int(r.bottom * (2 * item - 1) / 12)}, p = row;
      ClientToScreen(menu, &p);
      MouseInput(p, {});
      (void)InputHandled(menu);
      for (int move = 1; move <= 5; ++move) {
        MouseInput(POINT{p.x + move % 2, p.y}, {});
        if (WaitUntil([&] { return MenuShowsRowAt(menu, row); }, 1000)) break;
      }
      MouseInput(p, {MOUSEEVENTF_RIGHTUP});
      if (wait([&] { return MenuWindowOf(pid) == nullptr; })) return true;
      // A release the menu took as the end of its opening click leaves it open: a click chooses.
      MouseInput(p, {kDown, kUp});
      return wait([&] { return MenuWindowOf(pid) == nullptr; });
    };
    // The count typed first, while the table is short of its default's ten rows (2 s): the double
    // click that selects Rows' number, given as a menu's right click is.
    ready(at(30, 50));
    MouseInput(at(30, 50), {kDown, kUp, kDown, kUp});
    (void)InputHandled(panel);
    KeyInput({'1', '0', '0', VK_RETURN});
    menus = choose(5);
    TitleSearch dialog{pid, "Rows Description", nullptr};
    described = wait([&] {
      EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&dialog));
      return dialog.found != nullptr;
    });
    if (described) {
      SetForegroundWindow(dialog.found);
      KeyInput({VK_ESCAPE});
      (void)wait([&] { return !IsWindowVisible(dialog.found); });
    }
    // Reset once the table is past its tenth row (a date line, the header, then the rows).
    // The table grows beside the demo's copy, in this process's work folder of the run.
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string works = std::string(tmp) + "qxdemo" + std::to_string(GetCurrentProcessId()) + "_";
    pastTen = wait([&] {
      WIN32_FIND_DATAA found;
      HANDLE f = FindFirstFileA((works + "*").c_str(), &found);
      bool past = false;
      for (bool more = f != INVALID_HANDLE_VALUE; more && !past; more = FindNextFileA(f, &found)) {
        const std::string now = ReadFile(std::string(tmp) + found.cFileName + "\\quarvex-demo-table.txt");
        past = std::count(now.begin(), now.end(), '\n') >= 14;
      }
      if (f != INVALID_HANDLE_VALUE) FindClose(f);
      return past;
    });
    menus = choose(1) && menus;
    return true;
  });
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_TRUE(menus) << "a menu did not open or close";
  EXPECT_TRUE(described) << "no description dialog";
  EXPECT_TRUE(pastTen) << "the typed count was not taken";
  bool shortOf100 = false;
  for (int rows = 12; rows < 100 && !shortOf100; ++rows) shortOf100 = run.table == DemoTable(rows);
  EXPECT_TRUE(shortOf100) << run.table;
}

TEST(DemoLive, CorruptLibraryOrTopLevelVIIsShownAndEndsWithAnError) {
  // A copy of the demo whose library directory is unreadable (its tag changed).
  std::string badlib = ReadFile(BuildDir() + "quarvex-demo.exe");
  static const char kHead[] = {0, 0, 0, 0, 'a', 'd', 'i', 'r', 0, 0, 0, 2};
  size_t at = badlib.rfind(std::string(kHead, sizeof kHead));  // the library follows the image
  ASSERT_NE(at, std::string::npos);
  badlib[at + 7] = 'X';  // "adir" no more

  struct Case {
    const char* exe;
    std::vector<const char*> alerts;
    int code = 0;       // the exit code, 0: any error code (an exception is none)
    std::string image;  // the executable's bytes, empty for the build's
  };
  const Case kCases[] = {
      {"quarvex-demo-badlib", {"Top level VI(s) could not be opened."}, 0, badlib},
      {"quarvex-demo-badvi",
       {"An error occurred loading VI 'Demo Table.vi'.", "Top level VI(s) could not be opened."},
       0,
       {}},
      // The subVI lacks its code: the top-level VI cannot run and is never called.
      {"quarvex-demo-nocode", {"A subVI is not executable.", "Top level VI(s) could not be opened."}, 1003, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.exe);
    DemoRun run = RunDemo(c.exe, {}, c.image);
    EXPECT_GT(run.code, 0) << AlertsOf(run);
    if (c.code != 0) { EXPECT_EQ(run.code, c.code) << AlertsOf(run); }
    ASSERT_EQ(run.alerts.size(), c.alerts.size()) << AlertsOf(run);
    for (size_t i = 0; i < c.alerts.size(); ++i)
      EXPECT_NE(run.alerts[i].find(c.alerts[i]), std::string::npos) << run.alerts[i];
  }
}

// ---- The plain run-time with a VI on its command line ----

// The VI named on the command line opens with its panel (its own flags do not ask for it); a close
// request to the panel window (as a window manager or a task list sends it) closes it as its close
// box does, and the run-time then quits with 0 (by itself once no panel is open, or when its frame
// is asked to close), without an alert and without its temporary files.
TEST(RunTimeInitLive, AVIOnTheCommandLineShowsItsPanelWhichACloseRequestCloses) {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string work = std::string(tmp) + "qxcmdvi" + std::to_string(GetCurrentProcessId());
  const std::string tmpdir = work + "\\tmp", cfg = work + "\\live.ini", vi = work + "\\Close Press.vi",
                    logPath = work + "\\run.log";
  testkit::RemoveTree(work);
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA(tmpdir.c_str(), nullptr);
  std::ofstream(cfg) << "[qxrt]\r\ntmpdir=" << tmpdir << "\r\ncheckAvailDiskSpace=False\r\ndebugging=True\r\n";
  std::ofstream(vi, std::ios::binary)
      .write(reinterpret_cast<const char*>(kLoadVI_closepress), std::streamsize(sizeof kLoadVI_closepress));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);
  int code = -2;
  std::vector<HWND> boxes;
  std::string texts;
  {
    Child run;
    ASSERT_TRUE(run.Start(BuildDir() + "quarvex.exe", "-pref \"" + cfg + "\" \"" + vi + "\"", log));
    TitleSearch panel{run.pi.dwProcessId, "Close Press.vi", nullptr};
    EXPECT_TRUE(WaitFor(run.pi.hProcess, kStartMs, [&] {
      panel.found = nullptr;
      EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&panel));
      return panel.found != nullptr;
    })) << ReadFile(logPath);
    char cls[64] = "";
    if (panel.found != nullptr) GetClassNameA(panel.found, cls, sizeof cls);
    EXPECT_STREQ(cls, kDocClass);
    // The launch is over (its events handled) once the run-time waits for input.
    (void)WaitForInputIdle(run.pi.hProcess, kStartMs);
    if (panel.found != nullptr) PostMessageA(panel.found, WM_CLOSE, 0, 0);
    EXPECT_TRUE(
        WaitFor(run.pi.hProcess, kQuitMs, [&] { return !IsWindow(panel.found) || !IsWindowVisible(panel.found); }));
    // Quit by itself, or when asked.
    if (WaitForSingleObject(run.pi.hProcess, 3000) != WAIT_OBJECT_0) {
      FrameSearch s{run.pi.dwProcessId, nullptr};
      EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&s));
      if (s.found != nullptr) PostMessageA(s.found, WM_CLOSE, 0, 0);
    }
    BoxSearch shown{run.pi.dwProcessId, {}};
    EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&shown));
    boxes = shown.boxes;
    for (HWND box : boxes) {
      EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
      PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    }
    code = run.Wait(kQuitMs);
  }
  EXPECT_TRUE(boxes.empty()) << "an alert or dialog came up: " << texts << "\n" << ReadFile(logPath);
  EXPECT_EQ(code, 0) << ReadFile(logPath);
  EXPECT_EQ(CountFiles(tmpdir, "qxt*.rsc"), 0);
  CloseHandle(log);
  testkit::RemoveTree(work);
}

// Another program on the system clipboard (qxclipclient): "get-text" answers the text there
// ("<exit code N>" when it reads none), "put-text" puts the text there.
std::string ClipboardText() {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string f = std::string(dir) + "qxdemoclip" + std::to_string(GetCurrentProcessId()) + ".txt";
  DeleteFileA(f.c_str());
  livekit::Child c;
  if (!c.Start(livekit::BuildDir() + "qxclipclient.exe", "get-text \"" + f + "\"", nullptr)) return "<not started>";
  const int code = c.Wait(20000);
  std::string text = code == 0 ? ReadFile(f) : "<exit code " + std::to_string(code) + ">";
  DeleteFileA(f.c_str());
  return text;
}
int PutClipboardText(const std::string& text) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string f = std::string(dir) + "qxdemoclipin" + std::to_string(GetCurrentProcessId()) + ".txt";
  std::ofstream(f, std::ios::binary) << text;
  livekit::Child c;
  const int code =
      c.Start(livekit::BuildDir() + "qxclipclient.exe", "put-text \"" + f + "\"", nullptr) ? c.Wait(20000) : -2;
  DeleteFileA(f.c_str());
  return code;
}

// Ctrl+C typed on the running demo's panel while the Rows control's number is selected (a double
// click) reaches Edit > Copy through the menu's key equivalent: the number goes to the system
// clipboard, where another program reads it; the run goes on to its ten rows.
TEST(DemoLive, CtrlCOnTheSelectedRowsNumberPutsItOnTheSystemClipboard) {
  ASSERT_EQ(PutClipboardText("before"), 0);
  ASSERT_EQ(ClipboardText(), "before");
  std::string copied;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr || GetForegroundWindow() != panel) return false;
    const int top = PanelTop(panel);
    // The Rows control spans panel rows 40..60 and columns 20..100; acted on once it shows.
    if (GrabPanel(panel, "demo-ctrl-c").Dark(RECT{20, 40 + top, 100, 60 + top}).empty()) return false;
    POINT at{30, 50 + top};
    ClientToScreen(panel, &at);
    MouseInput(at, {kDown, kUp, kDown, kUp});
    EXPECT_TRUE(CtrlKeyInput('C'));
    // Read until the copy shows, for at most ten seconds and while the demo runs.
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 10000 && IsWindow(panel); Sleep(50)) {
      copied = ClipboardText();
      if (copied != "before") break;
    }
    return true;
  });
  EXPECT_EQ(copied, "10");
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_EQ(run.table, DemoTable(10));
}

// The bands of rows of a window's client area that hold pixels other than its background (the
// pixel at its top left corner): each band's middle row, from the top; bands under 4 rows (the
// separators) left out. From x0 to x1 only.
std::vector<int> InkBands(HWND w, int x0, int x1, int y0, int y1) {
  RECT client{};
  GetClientRect(w, &client);
  const int width = client.right, height = std::min<int>(client.bottom, y1);
  std::vector<int> out;
  if (width <= 0 || height <= 0) return out;
  panelkit::OffscreenDIB bmp(width, height);
  HDC dc = GetDC(w);
  BitBlt(bmp.DC(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
  ReleaseDC(w, dc);
  const COLORREF back = bmp.Pixel(x0, y0);
  int start = -1;
  for (int y = y0; y <= height; ++y) {
    bool ink = false;
    for (int x = x0; y < height && x < std::min(x1, width) && !ink; ++x) ink = bmp.Pixel(x, y) != back;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      if (y - start >= 4) out.push_back((start + y) / 2);
      start = -1;
    }
  }
  return out;
}

// The columns of the panel's bar (rows 1 .. bandTop - 2, left of the icon at its right end) that
// hold dark ink, in runs: each title's middle column, gaps of under 8 columns joined.
std::vector<int> BarTitles(HWND panel, int bandTop) {
  RECT client{};
  GetClientRect(panel, &client);
  panelkit::OffscreenDIB bmp(client.right, bandTop);
  HDC dc = GetDC(panel);
  BitBlt(bmp.DC(), 0, 0, client.right, bandTop, dc, 0, 0, SRCCOPY);
  ReleaseDC(panel, dc);
  std::vector<int> out;
  int start = -1, last = -100;
  const int right = client.right - 48;
  for (int x = 0; x <= right; ++x) {
    bool ink = false;
    for (int y = 1; x < right && y < bandTop - 1 && !ink; ++y) {
      const COLORREF c = bmp.Pixel(x, y);
      ink = GetRValue(c) + GetGValue(c) + GetBValue(c) < 200;
    }
    if (ink) {
      if (start < 0 || x - last >= 8) {
        if (start >= 0) out.push_back((start + last) / 2);
        start = x;
      }
      last = x;
    }
  }
  if (start >= 0) out.push_back((start + last) / 2);
  return out;
}

// Print pages of the set-up's file printer (its port file in the prefix).
int PrintedPages() {
  const std::string ps = ReadFile("C:\\qxprint\\Quarvex File Printer.ps");
  int pages = 0;
  for (size_t at = ps.find("%%Page:"); at != std::string::npos; at = ps.find("%%Page:", at + 1)) ++pages;
  return pages;
}

// The demo's print and information menus with real clicks on its bar: its run aborted from the
// state panel, File > Print Window... (the system's Print dialog, confirmed) prints its panel to
// the set-up's file printer; Windows > Show VI Info... opens the information dialog (closed with
// Escape); Operate > Print at Completion turned on, the run started again with Ctrl+R prints the
// panel when it ends, before the application quits.
TEST(DemoLive, ItsPanelPrintsFromItsMenusAndAtCompletion) {
  DeleteFileA("C:\\qxprint\\Quarvex File Printer.ps");
  int step = 0, bandTop = -1, windowPages = -1;
  bool info = false;
  std::vector<int> titles;
  const auto menu = [](DWORD pid) {
    ClassSearch m{pid, "QXMenuWnd", nullptr};
    EnumWindows(FindOfClass, reinterpret_cast<LPARAM>(&m));
    return m.found;
  };
  // The bar title pulled down last, and whether its menu is to be pulled down again.
  int pulled = -1;
  bool repull = false;
  DWORD pulledAt = 0;
  const auto pull = [&](HWND panel, int title) {
    pulled = title;
    ClickAt(panel, POINT{title, bandTop / 2});
    pulledAt = GetTickCount();
  };
  // Clicks the text row that pick chooses of the pulled-down menu's rows (at least `least` of
  // them), once the menu is painted and tracked and shows the row under the pointer highlighted;
  // false while it is not there yet. A menu whose tracking ended before it took the pointer's
  // move (the host took the capture away) is closed and pulled down again.
  const auto clickRow = [&](DWORD pid, size_t least, const std::function<int(const std::vector<int>&)>& pick) {
    HWND m = menu(pid);
    if (m == nullptr || !ShownAndPainted(m) || !TrackingStarted(m)) return false;
    RECT r{};
    GetClientRect(m, &r);
    const std::vector<int> rows = InkBands(m, 4, r.right - 4, 2, r.bottom);
    if (rows.size() < least) return false;
    const POINT row{r.right / 2, pick(rows)};
    POINT at = row;
    ClientToScreen(m, &at);
    MouseInput(at, {});
    if (!WaitUntil([&] { return PointerAt(at) && MenuShowsRowAt(m, row); }, 3000)) {
      if (menu(pid) != nullptr) KeyInput({VK_ESCAPE});
      (void)WaitUntil([&] { return menu(pid) == nullptr; }, 3000);
      repull = true;
      return false;
    }
    MouseInput(at, {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
    return true;
  };
  // A menu pulled down again where it is due; true when it was.
  const auto pulledAgain = [&](DWORD pid, HWND panel) {
    // A title click the panel did not take (no menu 2 s after it) is given again too.
    if (menu(pid) != nullptr || !(repull || GetTickCount() - pulledAt > 2000)) return false;
    repull = false;
    SetForegroundWindow(panel);
    (void)InputHandled(panel);
    pull(panel, pulled);
    return true;
  };
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    TitleSearch s{pid, "Demo Table.vi", nullptr};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&s));
    if (s.found == nullptr) return false;
    switch (step) {
      case 0: {
        // The state panel's abort button (its red cell) once the bar's titles show.
        RECT client{};
        GetClientRect(s.found, &client);
        panelkit::OffscreenDIB bmp(client.right, 80);
        HDC dc = GetDC(s.found);
        BitBlt(bmp.DC(), 0, 0, client.right, 80, dc, 0, 0, SRCCOPY);
        ReleaseDC(s.found, dc);
        bandTop = -1;
        for (int y = 0; y < 80 && bandTop < 0; ++y)
          if (bmp.Pixel(81, y) == RGB(255, 0, 0)) bandTop = y - 4;
        if (bandTop < 4) return false;
        titles = BarTitles(s.found, bandTop);
        if (titles.size() != 5) return false;  // File, Edit, Operate, Windows, Help
        ClickAt(s.found, POINT{81, bandTop + 10});
        step = 1;
        return false;
      }
      case 1:
        // Aborted: the run-time has closed the table file, which ends without its footer; the
        // window stays. File pulled down.
        if (!DemoTableClosed()) return false;
        pull(s.found, titles[0]);
        step = 2;
        return false;
      case 2: {
        // "Print Window...": the text row before the last separator and "Exit".
        if (pulledAgain(pid, s.found) || !clickRow(pid, 3, [](const std::vector<int>& rows) { return rows[rows.size() - 2]; })) return false;
        step = 3;
        return false;
      }
      case 3:
        // The Print dialog is confirmed by the run's answers; its page lands in the port file.
        if (PrintedPages() < 1) return false;
        windowPages = PrintedPages();
        DeleteFileA("C:\\qxprint\\Quarvex File Printer.ps");
        pull(s.found, titles[3]);  // Windows
        step = 10;
        return false;
      case 10: {
        // "Show VI Info...": the first row.
        if (pulledAgain(pid, s.found) || !clickRow(pid, 1, [](const std::vector<int>& rows) { return rows[0]; })) return false;
        step = 11;
        return false;
      }
      case 11: {
        // The information dialog on the demo's VI, closed with Escape.
        TitleSearch d{pid, "VI Information", nullptr};
        EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&d));
        if (d.found == nullptr) return false;
        info = true;
        SetForegroundWindow(d.found);
        INPUT esc[2] = {};
        esc[0].type = esc[1].type = INPUT_KEYBOARD;
        esc[0].ki.wVk = esc[1].ki.wVk = VK_ESCAPE;
        esc[1].ki.dwFlags = KEYEVENTF_KEYUP;
        (void)SendInput(2, esc, sizeof(INPUT));
        step = 12;
        return false;
      }
      case 12: {
        TitleSearch d{pid, "VI Information", nullptr};
        EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&d));
        if (d.found != nullptr || menu(pid) != nullptr) return false;
        // The panel in front again and its activation handled before its bar is clicked: an
        // activation the demo handles while it tracks the menu takes the pointer capture from it.
        if (!InFront(s.found)) return false;
        pull(s.found, titles[2]);  // Operate
        step = 4;
        return false;
      }
      case 4: {
        // "Print at Completion": the second text row ("Run" the first).
        if (pulledAgain(pid, s.found) || !clickRow(pid, 3, [](const std::vector<int>& rows) { return rows[1]; })) return false;
        step = 5;
        return false;
      }
      default: {
        // The menu gone and its choice handled.
        if (menu(pid) != nullptr || !InputHandled(s.found)) return false;
        SetForegroundWindow(s.found);
        if (GetForegroundWindow() != s.found) return false;
        INPUT keys[4] = {};
        const WORD vks[4] = {VK_CONTROL, 'R', 'R', VK_CONTROL};
        for (int i = 0; i < 4; ++i) {
          keys[i].type = INPUT_KEYBOARD;
          keys[i].ki.wVk = vks[i];
          keys[i].ki.wScan = WORD(MapVirtualKeyA(vks[i], 0));
          keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
        }
        return SendInput(4, keys, sizeof(INPUT)) == 4;
      }
    }
  });
  EXPECT_EQ(step, 5);
  EXPECT_EQ(windowPages, 1);
  EXPECT_TRUE(info) << "no VI Information dialog";
  // The second run ended (its footer written), printed its panel and quit.
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_NE(run.table.find("sum of the squares: 385"), std::string::npos) << run.table;
  EXPECT_EQ(PrintedPages(), 1) << AlertsOf(run);
}

// ---- The demo's chart operated ----

// The columns of the Chart's plot area (panel rows 98..240, columns 500..700) that hold its
// line's blue.
int ChartColumns(const PanelShot& shot, int top) {
  int columns = 0;
  for (int x = 500; x < 700; ++x) {
    bool blue = false;
    for (int y = 98 + top; y < 240 + top && !blue; ++y) blue = shot.At(x, y) == RGB(0, 0, 0xFF);
    columns += blue;
  }
  return columns;
}

// "Clear Chart" from the Chart's pop-up menu while the table runs (Rows typed to 40, then the
// Pause slide dragged from 200 to about 70) empties it: soon after the choice its line holds far
// fewer columns than before (the rows go on adding points, one every 70 ms or so), and the run
// goes on to its 40 rows.
TEST(DemoLive, ClearChartFromItsPopUpEmptiesTheChartWhileTheTableRuns) {
  int before = 0, after = -1;
  bool chosen = false;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr || GetForegroundWindow() != panel) return false;
    const int top = PanelTop(panel);
    auto at = [&](int h, int v) {
      POINT p{h, v + top};
      ClientToScreen(panel, &p);
      return p;
    };
    const PanelShot start = GrabPanel(panel, "demo-chart-clear-start");
    // Acted on once Rows shows its count and the Pause needle stands at 200 (its pixel 58).
    if (start.px.empty() || start.Dark(RECT{20, 40 + top, 100, 60 + top}).empty() ||
        start.At(58, 256 + top) != RGB(0xD0, 0, 0))
      return false;
    MouseInput(at(30, 50), {kDown, kUp, kDown, kUp});
    KeyInput({'4', '0', VK_RETURN});
    // The count taken before the pace is raised.
    (void)InputHandled(panel);
    DragInTenMoves(panel, at(58, 256), at(33, 256));
    auto wait = [](const std::function<bool()>& cond) {
      for (const DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20))
        if (cond()) return true;
      return cond();
    };
    // At least 25 points (50 columns) on the chart.
    (void)wait([&] { return (before = ChartColumns(GrabPanel(panel, "demo-chart-before-clear"), top)) >= 48; });
    // A menu that could not be used is closed again (Escape), so that the run can end.
    auto giveUp = [&] {
      MouseInput(at(600, 170), {MOUSEEVENTF_RIGHTUP});
      if (MenuWindowOf(pid) != nullptr) KeyInput({VK_ESCAPE});
      return true;
    };
    MouseInput(at(600, 170), {MOUSEEVENTF_RIGHTDOWN});
    HWND menu = nullptr;
    if (!wait([&] { return (menu = MenuWindowOf(pid)) != nullptr && ShownAndPainted(menu); })) return giveUp();
    // "Clear Chart" is the fourth item from the end (then AutoScale X, AutoScale Y, Update Mode)
    // of the eleven, once all of them show.
    RECT r{};
    std::vector<int> rows;
    if (!wait([&] {
          GetClientRect(menu, &r);
          rows = InkBands(menu, 4, r.right - 4, 3, r.bottom - 3);
          return rows.size() >= 11;
        }))
      return giveUp();
    POINT p{r.right / 2, rows[rows.size() - 4]};
    ClientToScreen(menu, &p);
    MouseInput(p, {});
    (void)WaitUntil([&] { return PointerAt(p); }, 3000);
    (void)InputHandled(menu);
    MouseInput(POINT{p.x + 1, p.y}, {MOUSEEVENTF_RIGHTUP});
    if (!wait([&] { return MenuWindowOf(pid) == nullptr; })) {
      // A release the menu took as the end of its opening click leaves it open: a click chooses.
      MouseInput(POINT{p.x + 1, p.y}, {kDown, kUp});
      if (!wait([&] { return MenuWindowOf(pid) == nullptr; })) return giveUp();
    }
    chosen = true;
    // The choice reaches the chart once the menu has gone: looked at until the line is short.
    after = before;
    (void)WaitUntil([&] { return (after = ChartColumns(GrabPanel(panel, "demo-chart-cleared"), top)) < before / 2; },
                    5000);
    return true;
  });
  EXPECT_TRUE(chosen) << "the menu did not open or close";
  EXPECT_GE(before, 48);
  EXPECT_GE(after, 0);
  EXPECT_LT(after, before / 2) << "the chart was not cleared";
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_EQ(run.table, DemoTable(40));
}

// ---- An application's own About VI ----

// In an application whose library holds "About Test.vi" (build/quarvex-about-test.exe, its
// top-level VI idle in a window with the menu bar), Help > About... picked by real clicks opens
// that VI's panel instead of the dialog and runs it; its OK button ends the run, which closes its
// window; the next About command opens it again. A close request to the top-level VI's window
// then ends the application with 0.
TEST(AboutLive, HelpAboutRunsTheLibrarysAboutVIUntilItsOKButton) {
  int step = 0, opened = 0;
  bool closed = false;
  DWORD since = 0;
  int titleY = -1;
  std::vector<int> titles;
  HWND about = nullptr;
  // OK's click (the button spans rows 60..84 and columns 80..160 of the 100-row panel) given to
  // the panel once it is in front with its activation handled, and again (three times at most)
  // while the window stays. Whether the window went.
  auto pressOK = [&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      (void)WaitUntil([&] { return InFront(about); }, 5000);
      RECT client{};
      GetClientRect(about, &client);
      ClickAt(about, POINT{120, 72 + client.bottom - 100});
      if (WaitUntil([&] { return !IsWindow(about) || !IsWindowVisible(about); }, 7000)) return true;
    }
    return false;
  };
  DemoRun run = RunDemo("quarvex-about-test", [&](DWORD pid) {
    TitleSearch host{pid, "Host.vi", nullptr};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&host));
    if (host.found == nullptr || !ShownAndPainted(host.found)) return false;
    TitleSearch box{pid, "About Test.vi", nullptr};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&box));
    switch (step) {
      case 0:
      case 3: {
        // The bar's titles: the first band of ink from the top; Help is the fifth.
        SetForegroundWindow(host.found);
        RECT client{};
        GetClientRect(host.found, &client);
        const std::vector<int> bands = InkBands(host.found, 2, client.right - 48, 1, 60);
        if (bands.empty()) return false;
        titleY = bands[0];
        titles = BarTitles(host.found, 2 * titleY + 1);
        if (titles.size() != 5) return false;  // File, Edit, Operate, Windows, Help
        ClickAt(host.found, POINT{titles[4], titleY});
        since = GetTickCount();
        step += 1;
        return false;
      }
      case 1:
      case 4: {
        // "About...", the Help menu's last row.
        ClassSearch m{pid, "QXMenuWnd", nullptr};
        EnumWindows(FindOfClass, reinterpret_cast<LPARAM>(&m));
        if (m.found == nullptr || !ShownAndPainted(m.found)) {
          if (GetTickCount() - since > 5000) step -= 1;  // the click was lost: pull it down again
          return false;
        }
        RECT r{};
        GetClientRect(m.found, &r);
        const std::vector<int> rows = InkBands(m.found, 4, r.right - 4, 2, r.bottom);
        if (rows.empty()) return false;
        const POINT row{r.right / 2, rows.back()};
        ClickAt(m.found, row, [&] { return MenuShowsRowAt(m.found, row); });
        step += 1;
        return false;
      }
      case 2: {
        // The About VI's panel (no bands: the client is the panel).
        if (box.found == nullptr || !ShownAndPainted(box.found)) return false;
        about = box.found;
        ++opened;
        (void)GrabPanel(about, "about-vi");
        if (!pressOK()) return true;
        closed = true;
        step = 3;
        return false;
      }
      default:
        // Opened again: its OK ends it, then the top-level VI's window is asked to close.
        if (box.found == nullptr || !ShownAndPainted(box.found)) return false;
        ++opened;
        about = box.found;
        closed = pressOK() && closed;
        PostMessageA(host.found, WM_CLOSE, 0, 0);
        return true;
    }
  });
  EXPECT_EQ(opened, 2) << "the About VI's panel did not open (twice)";
  EXPECT_TRUE(closed) << "its window did not close when it stopped";
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
}

// ---- The Squares graph's cursor dragged in the running demo ----

// Once the Squares graph shows all ten squares (its X scale fitted to them, 1 .. 10), cursor "n"
// (locked to the plot, on its first point) is grabbed by its vertical line and dragged to the
// column of point 6, a real drag in the real demo while it shows its panel before the quit: n
// stands on that point, and its palette row shows 6 and 36 in its x and y fields, drawn as the
// Table draws row 6's "n" and "n*n" cells (the fields and the cells share the panel's font and
// white background). The table is written whole.
namespace squaresgraph {
// Panel coordinates from demo/table.json: the plot area (X 0 .. 9 once fitted, Y 0 .. 100), the
// row the line is grabbed on (clear of n's marker and horizontal line), the palette row's x and y
// text (inside the fields' frames), the Table's cell text boxes (row r's at its cells' top + 20 +
// 17 r, column c's at its left + 1 + 77 c, 74 x 14).
constexpr int kAreaLeft = 70, kAreaRight = 490, kAreaTop = 446, kAreaBottom = 586, kGrabRow = 500;
constexpr int kCellsTop = 92, kCellsLeft = 132;
constexpr RECT kFieldX{84, 626, 136, 638}, kFieldY{142, 626, 194, 638};
constexpr int kPoint = 6;
constexpr COLORREF kRed = RGB(0xFF, 0, 0), kBlue = RGB(0, 0, 0xFF);

// The pixel of point n (x = n, y = n * n) once X is fitted to the ten points.
int PointColumn(int n) { return kAreaLeft + (kAreaRight - kAreaLeft) * (n - 1) / 9; }
int PointRow(int n) { return kAreaBottom - (kAreaBottom - kAreaTop) * n * n / 100; }
RECT CellBox(int row, int col) {
  const int y = kCellsTop + 20 + 17 * row, x = kCellsLeft + 1 + 77 * col;
  return RECT{x, y, x + 74, y + 14};
}
// The ink of a panel box in the shot (its top-left pixel is its background).
panelkit::Ink InkAt(const panelkit::OffscreenDIB& shot, RECT r, int top) {
  return panelkit::InkOf(shot, Rect{int16(r.top + top), int16(r.left), int16(r.bottom + top), int16(r.right)});
}
// Whether the panel pixel or one of its neighbours has the colour.
bool Near(const panelkit::OffscreenDIB& shot, int h, int v, COLORREF c) {
  for (int dv = -1; dv <= 1; ++dv)
    for (int dh = -1; dh <= 1; ++dh)
      if (shot.Pixel(h + dh, v + dv) == c) return true;
  return false;
}
// The red columns of the panel row between the plot area's edges.
std::vector<int> RedColumns(const panelkit::OffscreenDIB& shot, int row, int top) {
  std::vector<int> at;
  for (int x = kAreaLeft; x <= kAreaRight; ++x)
    if (shot.Pixel(x, row + top) == kRed) at.push_back(x);
  return at;
}
std::unique_ptr<panelkit::OffscreenDIB> Shoot(HWND panel) {
  RECT client{};
  if (!GetClientRect(panel, &client) || client.right <= 0) return nullptr;
  auto shot = std::make_unique<panelkit::OffscreenDIB>(client.right, client.bottom);
  panelkit::CopyWindowPixels(panel, *shot);
  return shot;
}
}  // namespace squaresgraph

TEST(DemoLive, DraggingCursorNOfTheSquaresGraphShowsNAndItsSquareInThePalette) {
  using namespace squaresgraph;
  bool dragged = false, shown = false;
  std::vector<int> after;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr) return false;
    const int top = PanelTop(panel);
    const auto first = Shoot(panel);
    // Acted on once point 9 stands where the fitted X scale puts it (ten points in).
    if (first == nullptr || !Near(*first, PointColumn(9), PointRow(9) + top, kBlue)) return false;
    // n's vertical line stands on the plot area's left edge (point 1): grabbed 2 pixels right of it.
    POINT from{PointColumn(1) + 2, kGrabRow + top}, to{PointColumn(kPoint), kGrabRow + top};
    ClientToScreen(panel, &from);
    ClientToScreen(panel, &to);
    MouseInput(from, {});
    (void)WaitUntil([&] { return PointerAt(from); }, 3000);
    (void)InputHandled(panel);
    DragInTenMoves(panel, from, to);
    dragged = true;
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 10000 && IsWindow(panel) && !shown; Sleep(20)) {
      const auto now = Shoot(panel);
      if (now == nullptr) break;
      after = RedColumns(*now, kGrabRow, top);
      const panelkit::Ink x = InkAt(*now, kFieldX, top), y = InkAt(*now, kFieldY, top);
      shown = x.w > 0 && x == InkAt(*now, CellBox(kPoint - 1, 0), top) && y.w > 0 &&
              y == InkAt(*now, CellBox(kPoint - 1, 1), top);
      if (shown) (void)now->Save("demo-graph-cursor-drag");
    }
    return true;
  });
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_EQ(run.table, DemoTable(10));
  ASSERT_TRUE(dragged);
  EXPECT_TRUE(shown) << "n's palette row does not show 6 and 36";
  // n's vertical line now stands on point 6's column.
  ASSERT_FALSE(after.empty());
  EXPECT_LE(std::abs(after.front() - PointColumn(kPoint)), 1) << after.front();
}

}  // namespace

// ---- A new user tries every object of the running demo (right click, double click, drag, keys) ----

namespace {

// A point of the demo's panel (panel coordinates) a user operates, and what is tried on it.
struct DemoTarget {
  const char* what;
  POINT at;
  bool keys;  // typed keys (letters and arrows), after the double click gave it the key focus
};
// The controls' middles (and the Rows and Pause points the run needs) and their labels' middles, from
// the demo's panel description. Stop and Rows are tried at the end, the Pause slide just before them:
// Stop ends the table, Rows and Pause set its length and pace.
// clang-format off
constexpr DemoTarget kDemoTargets[] = {
    {"output file", {225, 50}, true},      {"Sum", {60, 100}, true},
    {"Table", {225, 180}, true},           {"Table's scroll bar", {314, 200}, false},
    {"Square values", {405, 99}, true},    {"Square values' index", {355, 99}, true},
    {"Base", {70, 206}, true},             {"Base's arrow", {114, 206}, false},
    {"Squares", {110, 358}, true},         {"Chart", {605, 180}, true},
    {"Chart's plot area", {600, 170}, false},
    // Labels at their texts' start (a label's bounds reach past its text).
    {"label Rows", {32, 30}, false},       {"label output file", {142, 30}, false},
    {"label Sum", {32, 80}, false},        {"label Table", {142, 80}, false},
    {"label Square values", {345, 80}, false}, {"label Stop", {32, 130}, false},
    {"label Base", {32, 186}, false},      {"label Pause (ms)", {142, 280}, false},
    {"label Squares", {32, 306}, false},   {"label Chart", {462, 80}, false},
    {"Pause (ms)", {68, 256}, true},
};
// clang-format on
// Empty panel space: a click there commits an edit and closes a pop-up menu.
constexpr POINT kDemoEmpty{600, 360};

// The walk one target at a time (kDemoTargets[first, end)), each tried on a run of the demo of
// its own, so that each run takes a few seconds; the last two try Rows and Stop's menu.
struct DemoGroup {
  const char* name;
  size_t first, end;
  bool rows, stopMenu;
};
constexpr size_t kDemoTargetCount = sizeof kDemoTargets / sizeof kDemoTargets[0];
// clang-format off
const DemoGroup kDemoGroups[] = {
    {"OutputFile", 0, 1, false, false},        {"Sum", 1, 2, false, false},
    {"Table", 2, 3, false, false},             {"TablesScrollBar", 3, 4, false, false},
    {"SquareValues", 4, 5, false, false},      {"SquareValuesIndex", 5, 6, false, false},
    {"Base", 6, 7, false, false},              {"BasesArrow", 7, 8, false, false},
    {"Squares", 8, 9, false, false},           {"Chart", 9, 10, false, false},
    {"ChartsPlotArea", 10, 11, false, false},  {"LabelRows", 11, 12, false, false},
    {"LabelOutputFile", 12, 13, false, false}, {"LabelSum", 13, 14, false, false},
    {"LabelTable", 14, 15, false, false},      {"LabelSquareValues", 15, 16, false, false},
    {"LabelStop", 16, 17, false, false},       {"LabelBase", 17, 18, false, false},
    {"LabelPause", 18, 19, false, false},      {"LabelSquares", 19, 20, false, false},
    {"LabelChart", 20, 21, false, false},      {"Pause", 21, 22, false, false},
    {"Rows", kDemoTargetCount, kDemoTargetCount, true, false},
    {"StopsMenu", kDemoTargetCount, kDemoTargetCount, false, true},
};
// clang-format on

// What went wrong while the user tried the demo ("" when nothing did).
std::string gDemoTrial;

// The running demo's run made long (20 s of rows) for a user's gestures: 100 typed over Rows'
// count, selected by a double click, until Rows shows other digits than "10" (the panel as first
// drawn), three tries at most. A click on empty panel space then ends Rows' key focus, so that
// keys typed later do not reach it. Answers whether Rows took it.
bool LengthenDemo(HWND panel, int top, const PanelShot& first) {
  const RECT display{20, 40 + top, 100, 60 + top};
  const std::vector<int> ten = first.Dark(display);
  POINT rows{30, 50 + top}, empty{kDemoEmpty.x, kDemoEmpty.y + top};
  ClientToScreen(panel, &rows);
  ClientToScreen(panel, &empty);
  bool hundred = false;
  for (int attempt = 0; attempt < 3 && !hundred; ++attempt) {
    MouseInput(rows, {kDown, kUp, kDown, kUp});
    KeyInput({'1', '0', '0', VK_RETURN});
    (void)InputHandled(panel);
    MouseInput(empty, {kDown, kUp});
    hundred = WaitUntil(
        [&] {
          const PanelShot now = GrabPanel(panel, "demo-tried-rows");
          return !now.px.empty() && now.Dark(display).size() > ten.size();
        },
        3000);
  }
  return hundred;
}

// Tries each gesture on each target of the group on the running demo (for the last two, on Rows
// and on Stop's menu), and clicks Stop; answers false (with gDemoTrial saying why) once a message
// box shows or the panel is gone.
bool TryEveryDemoObject(DWORD pid, HWND panel, int top, const DemoGroup& group) {
  auto at = [&](POINT p) {
    POINT s{p.x, p.y + top};
    ClientToScreen(panel, &s);
    return s;
  };
  // Bounded well past what a loaded machine needs to handle a gesture.
  auto wait = [](const std::function<bool()>& cond, DWORD ms) {
    for (const DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(20))
      if (cond()) return true;
    return cond();
  };
  auto sound = [&](const std::string& doing) {
    BoxSearch boxes{pid, {}};
    EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&boxes));
    if (!boxes.boxes.empty()) gDemoTrial = "a message box after " + doing;
    else if (!IsWindow(panel)) gDemoTrial = "the panel is gone after " + doing;
    return gDemoTrial.empty();
  };
  // What was given so far handled by the demo and its panel painted again (each bounded: a wait
  // that runs out goes on, and the checks after it see what came of it).
  auto settled = [&] {
    (void)InputHandled(panel);
    (void)wait([&] { return ShownAndPainted(panel) || !IsWindow(panel); }, 3000);
  };
  // The pop-up menu a right click opens (a point without a menu opens none) is closed again by a
  // click on empty panel space. Whether one came is known once the click is handled (a menu's
  // own loop takes the release as the end of its opening click and stays open).
  auto rightClick = [&](POINT p) {
    MouseInput(at(p), {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP});
    (void)InputHandled(panel);
    if (HWND menu = MenuWindowOf(pid)) {
      (void)wait([&] { return ShownAndPainted(menu); }, 3000);
      MouseInput(at(kDemoEmpty), {kDown, kUp});
      (void)wait([&] { return MenuWindowOf(pid) == nullptr; }, 5000);
      settled();
    }
    return MenuWindowOf(pid) == nullptr;
  };
  auto drag = [&](POINT p) {
    DragAlong(panel, {at(p), at(POINT{p.x + 3, p.y + 2}), at(POINT{p.x + 9, p.y + 6}), at(POINT{p.x + 9, p.y + 6})});
  };
  const POINT stop{60, 152};
  for (size_t i = group.first; i < group.end; ++i) {
    const DemoTarget& t = kDemoTargets[i];
    const std::string name = t.what;
    SetForegroundWindow(panel);
    MouseInput(at(t.at), {});
    settled();
    if (!sound("a hover on " + name)) return false;
    if (!rightClick(t.at)) gDemoTrial = "the pop-up menu of " + name + " stays open";
    if (!sound("a right click on " + name)) return false;
    MouseInput(at(t.at), {kDown, kUp, kDown, kUp});
    settled();
    if (!sound("a double click on " + name)) return false;
    if (t.keys) KeyInput({'A', VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN});
    drag(t.at);
    settled();
    MouseInput(at(kDemoEmpty), {kDown, kUp});
    settled();
    if (!sound(std::string(t.keys ? "keys typed into, " : "") + "a drag on and a click beside " + name)) return false;
  }
  // Rows: its number selected by a double click and by a drag, a count typed over it each time.
  if (group.rows) {
    const POINT rows{30, 50};
    if (!rightClick(rows) || !sound("a right click on Rows")) return false;
    MouseInput(at(rows), {kDown, kUp, kDown, kUp});
    KeyInput({'9', '9', VK_RETURN});
    settled();
    std::vector<POINT> across;
    for (int h = 70; h >= 10; h -= 10) across.push_back(at(POINT{h, 50}));
    across.push_back(at(POINT{10, 50}));
    DragAlong(panel, across);
    KeyInput({'9', '8', VK_RETURN});
    settled();
    if (!sound("a count typed into Rows")) return false;
  }
  // Stop: a hover (and on its own run a right click), then the click that ends the table.
  MouseInput(at(stop), {});
  settled();
  if (group.stopMenu && (!rightClick(stop) || !sound("a right click on Stop"))) return false;
  PressStop(panel, top);
  return true;
}

}  // namespace

// A user tries everything on the running demo's panel: on each control, the parts a user aims at
// and each label, a hover, a right click (its pop-up menu closed by a click beside it), a double
// click, typed keys and a drag; then a count typed into Rows (selected by a double click and by a
// drag) and a right click on Stop. The demo runs on through all of it without a message box (a
// failure report is one) until Stop's click ends its table, with the footer, and it quits with 0.
// The run is made long first (100 typed into Rows: 20 s of rows). One test per target.
class DemoWalkLive : public testing::TestWithParam<DemoGroup> {};

TEST_P(DemoWalkLive, EveryGestureOnEveryObjectLeavesItRunningUntilStop) {
  const DemoGroup& group = GetParam();
  gDemoTrial.clear();
  bool tried = false;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr) return false;
    const int top = PanelTop(panel);
    const PanelShot first = GrabPanel(panel, "demo-tried-before");
    // Acted on once the panel is drawn whole: the count in Rows, Pause's needle at 200.
    if (!ShownAndPainted(panel) || first.px.empty() || first.Dark(RECT{20, 40 + top, 100, 60 + top}).empty() ||
        first.At(58, 256 + top) != RGB(0xD0, 0, 0))
      return false;
    if (!LengthenDemo(panel, top, first)) {
      gDemoTrial = "Rows did not take 100";
      return true;
    }
    tried = TryEveryDemoObject(pid, panel, top, group);
    if (IsWindow(panel) && group.rows) (void)GrabPanel(panel, "demo-tried-after");
    return true;
  });
  EXPECT_TRUE(tried) << gDemoTrial << " | " << AlertsOf(run);
  EXPECT_TRUE(gDemoTrial.empty()) << gDemoTrial;
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  // The table ended by Stop, short of the rows typed last (100, or 98 on the Rows run), with its
  // footer (the Base ring tried on the way may have turned later squares hexadecimal).
  const std::string footer = "sum of the squares: ";
  const size_t at = run.table.rfind(footer);
  ASSERT_NE(at, std::string::npos) << run.table;
  EXPECT_EQ(run.table.find("\r\n", at), run.table.size() - 2) << run.table;
  const auto lines = std::count(run.table.begin(), run.table.end(), '\n');
  EXPECT_GE(lines, 3) << run.table;
  EXPECT_LT(lines, (group.rows ? 98 : 100) + 2) << run.table;
}
INSTANTIATE_TEST_SUITE_P(Groups, DemoWalkLive, testing::ValuesIn(kDemoGroups),
                         [](const testing::TestParamInfo<DemoGroup>& i) { return std::string(i.param.name); });

// ---- The running demo's output file indicator and its labels operated ----

namespace {

// The running demo's panel, made slow enough for a user's gestures: the Pause slide dragged to its
// right end (500 ms a row) and 100 typed into Rows; answers whether both took.
bool SlowDemoDown(HWND panel, int top) {
  auto at = [&](int h, int v) {
    POINT p{h, v + top};
    ClientToScreen(panel, &p);
    return p;
  };
  MouseInput(at(58, 256), {kDown});
  for (int k = 1; k <= 10; ++k) {
    Sleep(30);
    MouseInput(at(58 + 82 * k / 10, 256), {});
  }
  Sleep(100);
  MouseInput(at(140, 256), {kUp});
  if (!WaitUntil([&] { return GrabPanel(panel, "demo-operated-slow").At(116, 256 + top) == RGB(0xD0, 0, 0); }, 5000))
    return false;
  const RECT display{20, 40 + top, 100, 60 + top};
  const size_t ten = GrabPanel(panel, "demo-operated-slow").Dark(display).size();
  MouseInput(at(30, 50), {kDown, kUp, kDown, kUp});
  KeyInput({'1', '0', '0', VK_RETURN});
  return WaitUntil([&] { return GrabPanel(panel, "demo-operated-slow").Dark(display).size() > ten; }, 5000);
}

// The text rows of the pop-up menu a right click at the panel point opens (0 when none opens
// within the bound, a click lost on a loaded machine tried three times); the menu is closed again
// by a click on empty panel space.
int PopupRowsAt(DWORD pid, HWND panel, int top, POINT p, const char* shot = nullptr) {
  POINT s{p.x, p.y + top}, empty{600, 360 + top};
  ClientToScreen(panel, &s);
  ClientToScreen(panel, &empty);
  HWND menu = nullptr;
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    SetForegroundWindow(panel);
    MouseInput(s, {});
    (void)WaitUntil([&] { return PointerAt(s); }, 3000);
    MouseInput(s, {MOUSEEVENTF_RIGHTDOWN});
    open = WaitUntil([&] { return (menu = MenuWindowOf(pid)) != nullptr && ShownAndPainted(menu); }, 5000);
    MouseInput(s, {MOUSEEVENTF_RIGHTUP});
  }
  int rows = 0;
  if (open) {
    RECT r{};
    // The rows once the menu is drawn whole (it may be painted in passes): the same count before
    // and after the demo has handled what came before, with nothing left to paint.
    (void)WaitUntil(
        [&] {
          GetClientRect(menu, &r);
          const int before = int(InkBands(menu, 4, r.right - 4, 3, r.bottom - 3).size());
          if (before == 0 || !InputHandled(panel) || !ShownAndPainted(menu)) return false;
          GetClientRect(menu, &r);
          rows = int(InkBands(menu, 4, r.right - 4, 3, r.bottom - 3).size());
          return rows == before;
        },
        5000);
    if (shot != nullptr) {
      panelkit::OffscreenDIB bmp(r.right, r.bottom);
      HDC dc = GetDC(menu);
      BitBlt(bmp.DC(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
      ReleaseDC(menu, dc);
      EXPECT_TRUE(bmp.Save(shot));
    }
  }
  if (MenuWindowOf(pid) != nullptr) {
    MouseInput(empty, {kDown, kUp});
    EXPECT_TRUE(WaitUntil([&] { return MenuWindowOf(pid) == nullptr; }, 5000)) << "a menu stays open";
  }
  return rows;
}

}  // namespace

// A right click on a control's label opens that control's run-time pop-up menu, for every control
// of the demo (its string, table, array, Boolean and ring among them): the same menu a right click
// on the control itself opens, or for the array, whose body is its element and index (each with a
// menu of its own), the common items and the array's six. From the output file's label,
// "Description..." shows that indicator's description dialog.
namespace {
struct LabelCase {
  const char* label;
  POINT label_at, body_at;  // the label's text, a point of the control that opens its menu
  int rows;                 // the menu's text rows when no body point opens the control's own
};
// clang-format off
const LabelCase kDemoLabels[] = {
      {"Rows", {32, 30}, {60, 50}, 0},              {"output file", {142, 30}, {225, 50}, 0},
      {"Sum", {32, 80}, {60, 100}, 0},              {"Table", {142, 80}, {225, 180}, 0},
      {"Square values", {345, 80}, {0, 0}, 12},     {"Stop", {32, 130}, {60, 152}, 0},
      {"Base", {32, 186}, {70, 206}, 0},            {"Pause (ms)", {142, 280}, {68, 256}, 0},
      {"Squares", {32, 306}, {110, 358}, 0},        {"Chart", {462, 80}, {605, 180}, 0},
};
// clang-format on

// Each run of the demo tries two labels, or (the last run) the description, so that no run is
// long.
constexpr int kLabelPairs = int(std::size(kDemoLabels)) / 2;
class DemoLabelLive : public testing::TestWithParam<int> {};
}  // namespace

TEST_P(DemoLabelLive, ARightClickOnEachLabelOpensItsControlsMenu) {
  const bool describe = GetParam() == kLabelPairs;
  std::vector<LabelCase> labels;
  if (!describe) labels = {kDemoLabels[2 * GetParam()], kDemoLabels[2 * GetParam() + 1]};
  std::vector<std::pair<int, int>> rows(std::size(labels), {-1, -1});
  bool slow = false, described = !describe;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr || GetForegroundWindow() != panel) return false;
    const int top = PanelTop(panel);
    const PanelShot first = GrabPanel(panel, "demo-label-menus");
    if (first.px.empty() || first.Dark(RECT{20, 40 + top, 100, 60 + top}).empty() ||
        first.At(58, 256 + top) != RGB(0xD0, 0, 0))
      return false;
    if (!(slow = LengthenDemo(panel, top, first))) return true;
    for (size_t i = 0; i < std::size(labels); ++i) {
      rows[i].first = labels[i].rows != 0 ? labels[i].rows : PopupRowsAt(pid, panel, top, labels[i].body_at);
      rows[i].second =
          PopupRowsAt(pid, panel, top, labels[i].label_at,
                      strcmp(labels[i].label, "output file") == 0 ? "demo-output-file-label-menu" : nullptr);
    }
    if (!describe) {
      PressStop(panel, top);
      return true;
    }
    // "Description..." (the fifth of the string's six items) from the output file's label: the
    // menu stays open after the right button's release, and its row is clicked once all six show.
    POINT label{142, 30 + top};
    ClientToScreen(panel, &label);
    HWND menu = nullptr;
    std::vector<int> bands;
    RECT r{};
    for (int attempt = 0; attempt < 3 && bands.size() != 6; ++attempt) {
      SetForegroundWindow(panel);
      MouseInput(label, {});
      (void)WaitUntil([&] { return PointerAt(label); }, 3000);
      MouseInput(label, {MOUSEEVENTF_RIGHTDOWN});
      const bool open = WaitUntil([&] { return (menu = MenuWindowOf(pid)) != nullptr && ShownAndPainted(menu); }, 5000);
      MouseInput(label, {MOUSEEVENTF_RIGHTUP});
      if (open)
        (void)WaitUntil(
            [&] {
              GetClientRect(menu, &r);
              bands = InkBands(menu, 4, r.right - 4, 3, r.bottom - 3);
              return bands.size() == 6;
            },
            3000);
    }
    if (bands.size() == 6 && MenuWindowOf(pid) == menu) {
      const POINT row{r.right / 2, bands[4]};
      ClickAt(menu, row, [&] { return MenuShowsRowAt(menu, row); });
      TitleSearch dialog{pid, "output file Description", nullptr};
      described = WaitUntil(
          [&] {
            EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&dialog));
            return dialog.found != nullptr;
          },
          10000);
      if (described) {
        SetForegroundWindow(dialog.found);
        KeyInput({VK_ESCAPE});
        (void)WaitUntil([&] { return !IsWindowVisible(dialog.found); }, 10000);
      }
    }
    if (MenuWindowOf(pid) != nullptr) KeyInput({VK_ESCAPE});
    PressStop(panel, top);
    return true;
  });
  ASSERT_TRUE(slow) << "the run was not made long";
  for (size_t i = 0; i < std::size(labels); ++i) {
    SCOPED_TRACE(labels[i].label);
    EXPECT_GE(rows[i].first, 6) << "the control's own menu";
    EXPECT_EQ(rows[i].second, rows[i].first) << "the label's menu";
  }
  EXPECT_TRUE(described) << "no description dialog from the label's menu";
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_NE(run.table.rfind("sum of the squares: "), std::string::npos) << run.table;
}
INSTANTIATE_TEST_SUITE_P(Pairs, DemoLabelLive, testing::Range(0, kLabelPairs + 1),
                         [](const testing::TestParamInfo<int>& i) {
                           if (i.param == kLabelPairs) return std::string("OutputFileDescription");
                           return std::string(kDemoLabels[2 * i.param].label, 0, 4)
                               .append("And")
                               .append(kDemoLabels[2 * i.param + 1].label, 0, 4);
                         });

namespace {

// The text rows of another process's open menu (InkBands from row y0 down) once their count has
// held for 300 ms: the host may show the window, with nothing left to paint, before its drawing
// reaches the screen, and a loaded machine shows it in passes. Empty when none show in time.
std::vector<int> SettledMenuRows(HWND menu, int y0) {
  std::vector<int> rows;
  DWORD since = GetTickCount();
  (void)WaitUntil(
      [&] {
        RECT r{};
        GetClientRect(menu, &r);
        std::vector<int> now = InkBands(menu, 4, r.right - 4, y0, r.bottom);
        if (now.size() != rows.size()) since = GetTickCount();
        rows = std::move(now);
        return !rows.empty() && GetTickCount() - since >= 300;
      },
      5000);
  return rows;
}

// The fraction of dark pixels in a rectangle of the shot (client coordinates).
double DarkShare(const PanelShot& shot, RECT r) {
  return double(shot.Dark(r).size()) / double((r.right - r.left) * (r.bottom - r.top));
}

// Edit > Copy pulled down from the running demo panel's bar by real clicks: Edit is the bar's
// second title, Copy its second text row (Cut, Copy, Paste, Clear ...). The bar ends where the
// state panel begins, 4 rows above its abort button's red cell. Answers the step that did not
// come about, or nothing once the Copy row has taken its click (the menu closed).
std::string CopyFromTheEditMenu(DWORD pid, HWND panel, int top) {
  const PanelShot bands = GrabPanel(panel, "demo-output-file-copied");
  int bandTop = -1;
  for (int y = 0; y < top && bandTop < 0; ++y)
    if (bands.At(81, y) == RGB(255, 0, 0)) bandTop = y - 4;
  const std::vector<int> titles = bandTop >= 4 ? BarTitles(panel, bandTop) : std::vector<int>{};
  if (titles.size() < 2) return "the bar's titles";
  SetForegroundWindow(panel);
  ClickAt(panel, POINT{titles[1], bandTop / 2});
  HWND menu = nullptr;
  if (!WaitUntil([&] { return (menu = MenuWindowOf(pid)) != nullptr && ShownAndPainted(menu); }, 5000))
    return "the Edit menu";
  const std::vector<int> rows = SettledMenuRows(menu, 2);
  if (rows.size() < 2) return "the Edit menu's rows (" + std::to_string(rows.size()) + ")";
  RECT r{};
  GetClientRect(menu, &r);
  const POINT copy{r.right / 2, rows[1]};
  // A click the menu did not take under load (it stays open) is given again.
  for (int attempt = 0; attempt < 3 && MenuWindowOf(pid) == menu; ++attempt) {
    ClickAt(menu, copy, [&] { return MenuShowsRowAt(menu, copy); });
    (void)WaitUntil([&] { return MenuWindowOf(pid) != menu; }, 3000);
  }
  return MenuWindowOf(pid) == menu ? "the Copy row's click" : "";
}

}  // namespace

// The output file indicator's text in the running demo: a triple click selects all of it, shown
// inverted (dark behind the text, the field beyond the text's end as it was); Ctrl+C puts it on
// the system clipboard, where another program reads it; a letter typed over the selection
// changes nothing, so that Edit > Copy, pulled down from the panel's bar, copies the whole text
// again. The selected field is saved as demo-output-file-selected.
TEST(DemoLive, TheOutputFileIndicatorsTextIsSelectedAndCopiedByKeysAndFromTheEditMenu) {
  ASSERT_EQ(PutClipboardText("before"), 0);
  std::string byKeys, byMenu, menuStep = "not reached";
  bool slow = false;
  double textBefore = -1, textSelected = -1, beyondSelected = -1;
  DemoRun run = RunDemoToStop("quarvex-demo", [&](DWORD pid) {
    HWND panel = DemoPanel(pid);
    if (panel == nullptr || GetForegroundWindow() != panel) return false;
    const int top = PanelTop(panel);
    const PanelShot first = GrabPanel(panel, "demo-output-file");
    if (first.px.empty() || first.Dark(RECT{20, 40 + top, 100, 60 + top}).empty() ||
        first.At(58, 256 + top) != RGB(0xD0, 0, 0))
      return false;
    // The field spans panel rows 40..60 and columns 130..320; its text starts at column 132 and
    // ends short of 280 ("quarvex-demo-table.txt").
    const RECT text{134, 44 + top, 230, 54 + top}, beyond{290, 44 + top, 316, 54 + top};
    textBefore = DarkShare(first, text);
    if (!(slow = SlowDemoDown(panel, top))) return true;
    POINT at{225, 50 + top};
    ClientToScreen(panel, &at);
    MouseInput(at, {kDown, kUp, kDown, kUp, kDown, kUp});
    (void)WaitUntil(
        [&] {
          const PanelShot shot = GrabPanel(panel, "demo-output-file-selected");
          textSelected = DarkShare(shot, text);
          beyondSelected = DarkShare(shot, beyond);
          return textSelected > 0.7;
        },
        5000);
    auto copied = [&] {
      std::string got;
      for (const DWORD start = GetTickCount(); GetTickCount() - start < 10000 && IsWindow(panel); Sleep(50))
        // An empty read is the other program between emptying the clipboard and putting its text.
        if ((got = ClipboardText()) != "before" && !got.empty()) break;
      return got;
    };
    EXPECT_TRUE(CtrlKeyInput('C'));
    byKeys = copied();
    KeyInput({'A'});
    EXPECT_EQ(PutClipboardText("before"), 0);
    menuStep = CopyFromTheEditMenu(pid, panel, top);
    if (menuStep.empty()) byMenu = copied();
    // Whatever came about, a menu still open would take Stop's click (and the table would run
    // its 100 rows).
    if (MenuWindowOf(pid) != nullptr) KeyInput({VK_ESCAPE});
    (void)WaitUntil([&] { return MenuWindowOf(pid) == nullptr; }, 3000);
    PressStop(panel, top);
    return true;
  });
  ASSERT_TRUE(slow) << "the run was not made long";
  EXPECT_LT(textBefore, 0.5) << "the field's text before the click";
  EXPECT_GT(textSelected, 0.7) << "the selected text is not shown inverted";
  EXPECT_EQ(beyondSelected, 0.0) << "the selection reaches past the text";
  EXPECT_EQ(byKeys, "quarvex-demo-table.txt");
  EXPECT_EQ(menuStep, "") << "Edit > Copy was not chosen";
  EXPECT_EQ(byMenu, "quarvex-demo-table.txt");
  EXPECT_EQ(run.code, 0) << AlertsOf(run);
  EXPECT_TRUE(run.alerts.empty()) << AlertsOf(run);
  EXPECT_NE(run.table.rfind("sum of the squares: "), std::string::npos) << run.table;
}
