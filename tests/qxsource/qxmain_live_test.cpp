// The real executable: it starts, creates its temporary resource files, waits in its event loop,
// and when its frame is asked to close it quits with 0 and leaves no temporary file behind; a
// second start hands its file to the running first one and ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support2.h"
#include "window.h"

namespace {

std::string Dir(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The number of files in dir whose names match the pattern.
int CountFiles(const std::string& dir, const char* pattern) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileA(h, &fd));
  FindClose(h);
  return n;
}

struct FrameSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindFrame(HWND hwnd, LPARAM arg) {
  FrameSearch* s = reinterpret_cast<FrameSearch*>(arg);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  if (pid == s->pid && strcmp(cls, kFrameClass) == 0) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Waits, up to ms, for cond; false when the process ended first or the time ran out.
template <typename Cond>
bool WaitFor(HANDLE process, DWORD ms, Cond cond) {
  for (DWORD waited = 0; waited < ms; waited += 250) {
    if (cond()) return true;
    if (WaitForSingleObject(process, 250) == WAIT_OBJECT_0) return cond();
  }
  return false;
}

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

  // Each wait is bounded; under emulation a start takes minutes, so the bounds are generous.
  FrameSearch s{pi.dwProcessId, nullptr};
  bool up = WaitFor(pi.hProcess, 10 * 60 * 1000, [&] {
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
    if (WaitForSingleObject(pi.hProcess, 5 * 60 * 1000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Child {
  PROCESS_INFORMATION pi{};
  bool Start(const std::string& exe, const std::string& args, HANDLE log) {
    std::string cmd = "\"" + exe + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = log;
    si.hStdError = log;
    return CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
  }
  // The exit code, or -1 when the process did not end in time (it is then ended).
  int Wait(DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) {
      TerminateProcess(pi.hProcess, 99);
      WaitForSingleObject(pi.hProcess, 10000);
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return int(code);
  }
  ~Child() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 98);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

// Debug output stays off: with it on, the first instance does not survive its start-up on the
// emulated host of the test machines (a thread ends on an illegal instruction inside the host
// library), which has nothing to do with the hand-over.
TEST(RunTimeInitLive, SecondStartHandsItsFileToTheFirst) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  const std::string exe = Dir(self) + "quarvex.exe";
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string work = std::string(tmp) + "qxdde" + std::to_string(GetCurrentProcessId());
  const std::string tmpdir = work + "\\tmp", cfg = work + "\\live.ini", logPath = work + "\\first.log",
                    doc = work + "\\a doc.vi";
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA(tmpdir.c_str(), nullptr);
  std::ofstream(cfg) << "[qxrt]\r\ntmpdir=" << tmpdir
                     << "\r\ncheckAvailDiskSpace=False\r\nRegisterExtensions=True\r\n";
  std::ofstream(doc) << "not a VI";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);

  Child first;
  ASSERT_TRUE(first.Start(exe, "-pref \"" + cfg + "\"", log));
  FrameSearch s{first.pi.dwProcessId, nullptr};
  bool up = WaitFor(first.pi.hProcess, 10 * 60 * 1000, [&] {
    s.found = nullptr;
    EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&s));
    return s.found != nullptr && CountFiles(tmpdir, "qxtl*.rsc") == 1;
  });
  ASSERT_TRUE(up) << ReadFile(logPath);

  Child second;
  ASSERT_TRUE(second.Start(exe, "\"" + doc + "\"", log));
  EXPECT_EQ(second.Wait(10 * 60 * 1000), 0);
  // The first instance took the hand-over (the second ends only once its commands were acknowledged
  // or refused) and goes on waiting in its loop.
  Sleep(2000);
  EXPECT_EQ(WaitForSingleObject(first.pi.hProcess, 0), DWORD(WAIT_TIMEOUT)) << ReadFile(logPath);

  PostMessageA(s.found, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(5 * 60 * 1000), 0) << ReadFile(logPath);
  EXPECT_EQ(CountFiles(tmpdir, "qxt*.rsc"), 0);
  CloseHandle(log);
  DeleteFileA(cfg.c_str());
  DeleteFileA(doc.c_str());
  DeleteFileA(logPath.c_str());
  RemoveDirectoryA(tmpdir.c_str());
  RemoveDirectoryA(work.c_str());
}

}  // namespace
