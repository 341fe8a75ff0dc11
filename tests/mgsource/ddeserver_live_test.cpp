// The DDE server and the shell registration of the real executable: a running instance writes its
// file types into the registry, opens the VI that a second start hands it, refuses other services'
// and topics' clients, logs a malformed command and comes to the front on "activate"; an instance
// told not to register, and a built application, write no key and accept no client.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixtures/load_fixtures.inc"
#include "livekit.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

using namespace livekit;

// The client's exit codes besides the server's answers (0 and 0x8000): tools/ddeclient.cpp.
constexpr int kClientRefused = 1;
constexpr int kAcknowledged = 0x8000;

const char* const kClassKeys[] = {".QLB", ".VI", "QuarvexLibrary", "QuarvexInstrument"};

void DeleteTree(HKEY root, const std::string& key) {
  HKEY k;
  if (RegOpenKeyA(root, key.c_str(), &k) != ERROR_SUCCESS) return;
  char sub[MAX_PATH];
  std::vector<std::string> subs;
  for (DWORD i = 0; RegEnumKeyA(k, i, sub, sizeof sub) == ERROR_SUCCESS; ++i) subs.emplace_back(sub);
  RegCloseKey(k);
  for (const std::string& s : subs) DeleteTree(root, key + "\\" + s);
  RegDeleteKeyA(root, key.c_str());
}

void DeleteClassKeys() {
  for (const char* k : kClassKeys) DeleteTree(HKEY_CLASSES_ROOT, k);
}

bool KeyExists(const char* key) {
  HKEY k;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, key, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// The default value of a key of HKEY_CLASSES_ROOT; "(none)" when it cannot be read.
std::string DefaultValue(const std::string& key) {
  char value[2 * MAX_PATH] = "";
  LONG size = sizeof value;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return "(none)";
  return value;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

// The client's answer to one execute text, or kClientRefused when no conversation was accepted.
// The test's own windows keep answering meanwhile: a client's connect asks every top-level window.
int Client(const std::string& service, const std::string& topic, const std::string& text) {
  Child c;
  if (!c.Start(BuildDir() + "qxddeclient.exe", "\"" + service + "\" \"" + topic + "\" \"" + text + "\"", nullptr))
    return -2;
  for (const DWORD start = GetTickCount(); GetTickCount() - start < kStartMs;) {
    if (MsgWaitForMultipleObjects(1, &c.pi.hProcess, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    Pump();
  }
  return c.Wait(0);
}

int CountLines(const std::string& log, const std::string& start) {
  int n = 0;
  for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) ++n;
  return n;
}

// The client area of another process's window once it is drawn: two grabs alike, of more than one
// colour (a window not yet drawn shows the screen's black), within a bounded time.
panelkit::Shot Drawn(HWND window, const char* name) {
  panelkit::Shot last = panelkit::GrabClient(window, name);
  for (const DWORD start = GetTickCount(); GetTickCount() - start < kStartMs;) {
    Sleep(50);
    panelkit::Shot now = panelkit::GrabClient(window, name);
    bool drawn = false;
    for (COLORREF c : now.px) drawn = drawn || c != now.px.front();
    if (drawn && now.w == last.w && now.h == last.h && now.px == last.px) return now;
    last = now;
  }
  return last;
}

// A folder of the test's own with a configuration, a log the instances write their debug output
// to, and VI files.
class DdeLiveTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    static int serial;
    work_ = std::string(tmp) + "qxddelive" + testkit::RunTag() + "_" + std::to_string(serial++);
    testkit::RemoveTree(work_);
    CreateDirectoryA(work_.c_str(), nullptr);
    CreateDirectoryA((work_ + "\\tmp").c_str(), nullptr);
    logPath_ = work_ + "\\run.log";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    log_ = CreateFileA(logPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log_, INVALID_HANDLE_VALUE);
    DeleteClassKeys();
  }
  void TearDown() override {
    CloseHandle(log_);
    testkit::RemoveTree(work_);
    DeleteClassKeys();
  }
  // The configuration file for the section, with the lines given after the test's own.
  std::string Config(const std::string& section, const std::string& lines) {
    std::string cfg = work_ + "\\" + section + ".ini";
    std::ofstream(cfg) << "[" << section << "]\r\ntmpdir=" << work_ << "\\tmp\r\ncheckAvailDiskSpace=False\r\n"
                       << "debugging=True\r\n"
                       << lines;
    return cfg;
  }
  template <size_t N> std::string WriteVI(const char* name, const unsigned char (&bytes)[N]) {
    std::string path = work_ + "\\" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(N));
    return path;
  }
  std::string Log() const { return testkit::ReadAll(logPath_); }
  // The process's visible window of that title, waited for.
  HWND WaitForWindow(const Child& c, const char* title) {
    TitleSearch s{c.pi.dwProcessId, title, nullptr};
    WaitFor(c.pi.hProcess, kStartMs, [&] {
      s.found = nullptr;
      EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&s));
      return s.found != nullptr;
    });
    return s.found;
  }
  static HWND Frame(const Child& c) {
    FrameSearch s{c.pi.dwProcessId, nullptr};
    EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  // Asks the instance to quit through its frame: its exit code (-1 when it did not end in time).
  static int Quit(Child& c) {
    if (HWND frame = Frame(c)) PostMessageA(frame, WM_CLOSE, 0, 0);
    return c.Wait(kQuitMs);
  }
  std::string work_, logPath_;
  HANDLE log_ = INVALID_HANDLE_VALUE;
};

TEST_F(DdeLiveTest, ARegisteringInstanceWritesItsFileTypesAndOpensWhatASecondStartHandsIt) {
  const std::string exe = BuildDir() + "quarvex.exe";
  const std::string cfg = Config("qxrt", "RegisterExtensions=True\r\n");
  const std::string first = WriteVI("Close Press.vi", kLoadVI_closepress);
  const std::string handed = WriteVI("Handed Over.vi", kLoadVI_ddeopen);
  panelkit::Shot viaDde;
  {
    Child run;
    ASSERT_TRUE(run.Start(exe, "-pref \"" + cfg + "\" \"" + first + "\"", log_));
    ASSERT_NE(WaitForWindow(run, "Close Press.vi"), nullptr) << Log();

    // The registry rows, read back.
    const std::string command = "\"" + exe + "\" \"%1\"";
    struct Row {
      std::string key, value;
    };
    const Row kRows[] = {
        {".QLB", "QuarvexLibrary"},
        {".VI", "QuarvexInstrument"},
        {"QuarvexLibrary", "Quarvex VI Library"},
        {"QuarvexLibrary\\shell\\open\\ddeexec", "open(%1)"},
        {"QuarvexLibrary\\shell\\open\\ddeexec\\ifexec", " "},
        {"QuarvexLibrary\\shell\\open\\ddeexec\\application", "QXrt"},
        {"QuarvexLibrary\\shell\\open\\command", command},
        {"QuarvexLibrary\\DefaultIcon", exe + ",-3"},
        {"QuarvexInstrument", "Quarvex Instrument"},
        {"QuarvexInstrument\\shell\\open\\ddeexec", "open(%1)"},
        {"QuarvexInstrument\\shell\\open\\ddeexec\\ifexec", " "},
        {"QuarvexInstrument\\shell\\open\\ddeexec\\application", "QXrt"},
        {"QuarvexInstrument\\shell\\open\\command", command},
        {"QuarvexInstrument\\DefaultIcon", exe + ",-2"},
    };
    for (const Row& r : kRows) EXPECT_EQ(Lower(DefaultValue(r.key)), Lower(r.value)) << r.key;

    // A second start hands its VI over and ends; the first opens it (its panel asked for at load).
    {
      Child second;
      ASSERT_TRUE(second.Start(exe, "\"" + handed + "\"", log_));
      EXPECT_EQ(second.Wait(kStartMs), 0);
    }
    HWND panel = WaitForWindow(run, "Handed Over.vi");
    ASSERT_NE(panel, nullptr) << Log();
    DWORD owner = 0;
    GetWindowThreadProcessId(panel, &owner);
    EXPECT_EQ(owner, run.pi.dwProcessId);
    char cls[64] = "";
    GetClassNameA(panel, cls, sizeof cls);
    EXPECT_STREQ(cls, kDocClass);
    EXPECT_EQ(CountLines(Log(), "path to open :"), 1) << Log();
    EXPECT_NE(Log().find("path to open :" + handed), std::string::npos) << Log();
    viaDde = Drawn(panel, "dde-open");

    // Clients of other services and topics are refused; a malformed open is logged and answered 0.
    EXPECT_EQ(Client("QXother", "System", "activate"), kClientRefused);
    const int refusedBefore = CountLines(Log(), "connection refused!!!");
    EXPECT_EQ(Client("QXrt", "Files", "activate"), kClientRefused);
    EXPECT_TRUE(WaitFor(run.pi.hProcess, kStartMs, [&] {
      return CountLines(Log(), "connection refused!!!") > refusedBefore;
    })) << Log();
    EXPECT_EQ(Client("QXrt", "System", "open(C:\\x.vi"), 0);
    EXPECT_TRUE(WaitFor(run.pi.hProcess, kStartMs, [&] {
      return Log().find("unexpected DDE exec[open(C:\\x.vi]") != std::string::npos;
    })) << Log();
    EXPECT_EQ(CountLines(Log(), "path to open :"), 1);

    // "activate" brings the instance to the front, over a window of another program: its frame
    // is activated and hands the activation on to its front panel window.
    {
      HWND other = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "other program", WS_POPUP | WS_VISIBLE, 600, 500, 80, 40,
                                   nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(other, nullptr);
      SetForegroundWindow(other);
      EXPECT_TRUE(WaitFor(run.pi.hProcess, kStartMs, [&] {
        Pump();
        return GetForegroundWindow() == other;
      }));
      EXPECT_EQ(Client("QXrt", "System", "activate"), 0);
      EXPECT_TRUE(WaitFor(run.pi.hProcess, kStartMs, [&] {
        Pump();
        DWORD pid = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &pid);
        return pid == run.pi.dwProcessId;
      })) << GetForegroundWindow();
      DestroyWindow(other);
    }
    EXPECT_EQ(Quit(run), 0) << Log();
  }
  // The same VI opened from the command line shows the same client area.
  Child direct;
  ASSERT_TRUE(direct.Start(exe, "-pref \"" + cfg + "\" \"" + handed + "\"", log_));
  HWND panel = WaitForWindow(direct, "Handed Over.vi");
  ASSERT_NE(panel, nullptr) << Log();
  const panelkit::Shot viaCommandLine = Drawn(panel, "dde-open-direct");
  EXPECT_EQ(viaDde.w, viaCommandLine.w);
  EXPECT_EQ(viaDde.h, viaCommandLine.h);
  EXPECT_TRUE(viaDde.px == viaCommandLine.px);
  EXPECT_EQ(Quit(direct), 0) << Log();
}

// No registration: the plain run-time with "RegisterExtensions" false, and a built application
// (whose default is false). Neither writes a key nor serves a client.
TEST_F(DdeLiveTest, WithoutRegistrationNoKeyIsWrittenAndNoClientAccepted) {
  // The plain run-time, its VI on the command line.
  {
    const std::string cfg = Config("qxrt", "RegisterExtensions=False\r\n");
    const std::string vi = WriteVI("Close Press.vi", kLoadVI_closepress);
    Child run;
    ASSERT_TRUE(run.Start(BuildDir() + "quarvex.exe", "-pref \"" + cfg + "\" \"" + vi + "\"", log_));
    ASSERT_NE(WaitForWindow(run, "Close Press.vi"), nullptr) << Log();
    EXPECT_EQ(Client("QXrt", "System", "activate"), kClientRefused);
    for (const char* k : kClassKeys) EXPECT_FALSE(KeyExists(k)) << k;
    EXPECT_EQ(Quit(run), 0) << Log();
  }
  // The packed demo, in a folder of its own (it writes its table beside itself).
  {
    const std::string exe = work_ + "\\quarvex-demo.exe";
    ASSERT_TRUE(CopyFileA((BuildDir() + "quarvex-demo.exe").c_str(), exe.c_str(), FALSE));
    const std::string cfg = Config("quarvex-demo", "");
    Child run;
    ASSERT_TRUE(run.Start(exe, "-pref \"" + cfg + "\"", log_));
    ASSERT_TRUE(WaitFor(run.pi.hProcess, kStartMs, [&] { return Frame(run) != nullptr; })) << Log();
    EXPECT_EQ(Client("QXrt", "System", "activate"), kClientRefused);
    for (const char* k : kClassKeys) EXPECT_FALSE(KeyExists(k)) << k;
    // Then quit as a user does while its table runs: a close request to its frame, the question
    // whether to abort the running VI answered (once, and again if it is still up a while later).
    if (HWND frame = Frame(run)) PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD answered = 0;
    (void)WaitFor(run.pi.hProcess, kQuitMs, [&] {
      BoxSearch boxes{run.pi.dwProcessId, {}};
      EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&boxes));
      if (!boxes.boxes.empty() && GetTickCount() - answered > 500) {
        for (HWND box : boxes.boxes) panelkit::AnswerMessageWindow(box);
        answered = GetTickCount();
      }
      return false;
    });
    EXPECT_EQ(run.Wait(kStartMs), 0) << Log();
  }
  EXPECT_EQ(Log().find("DDECallBack"), std::string::npos) << Log();
}

}  // namespace
