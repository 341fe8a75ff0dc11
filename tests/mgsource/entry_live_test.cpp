// The real executable: a first start comes up and enters its loop, a second start hands its file
// over to it and ends, and the first quits cleanly when its frame is asked to close. Each start
// of a process is slow under emulation, so the whole story uses two starts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "window.h"

namespace {

// The trailing backslash stays, so "C:\t\x.exe" gives "C:\t\" and a file name can be appended
// directly. With no backslash, npos + 1 wraps to 0 and the result is empty.
std::string Dir(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

// A file that cannot be opened reads as an empty string, so a caller that polls simply finds no
// match and tries again.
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
    si.hStdInput = nullptr;
    si.hStdOutput = log;
    si.hStdError = log;
    // Handle inheritance must be on, or the log handle in the startup record would mean nothing in
    // the child.
    return CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
  }
  // The exit code, or -1 when the process did not end in time (it is then ended).
  int Wait(DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) {
      TerminateProcess(pi.hProcess, 99);
      // TerminateProcess only begins the ending, so a second, bounded wait lets the process really
      // go.
      WaitForSingleObject(pi.hProcess, 10000);
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return int(code);
  }
  // An ASSERT that fails leaves the test early; ending the child here keeps it from outliving the
  // test. A start that failed leaves pi zeroed, and then nothing is closed.
  ~Child() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 98);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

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
  // Both the process id and the class must match, so a frame belonging to another running copy is
  // passed over.
  if (pid == s->pid && strcmp(cls, kFrameClass) == 0) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForFrame(DWORD pid, HANDLE process, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 250) {
    FrameSearch s{pid, nullptr};
    EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    // The wait on the process doubles as the pause between searches, so a child that dies at
    // start-up ends the search at once instead of using up ten minutes.
    if (WaitForSingleObject(process, 250) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

bool WaitForText(const std::string& path, const std::string& text, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 500) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    Sleep(500);
  }
  return false;
}

TEST(ProgramEntryLive, SecondStartHandsItsFileToTheFirstWhichThenQuitsCleanly) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  const std::string exe = Dir(self) + "quarvex.exe";
  ASSERT_NE(GetFileAttributesA(exe.c_str()), INVALID_FILE_ATTRIBUTES) << exe;

  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string work = std::string(tmp) + "qxlive" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(work.c_str(), nullptr);
  // The space in the document's name makes the second start depend on its argument being quoted.
  const std::string cfg = work + "live.ini", logPath = work + "first.log", doc = work + "a doc.vi";
  {
    std::ofstream(cfg) << "[qxrt]\r\ndebugging=True\r\nRegisterExtensions=True\r\n";
    std::ofstream(doc) << "not a VI";
  }
  // TRUE makes the log handle inheritable; both children then write into the same file.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);

  Child first;
  ASSERT_TRUE(first.Start(exe, "-pref \"" + cfg + "\"", log));
  HWND frame = WaitForFrame(first.pi.dwProcessId, first.pi.hProcess, 10 * 60 * 1000);
  ASSERT_NE(frame, nullptr) << ReadFile(logPath);
  char title[64] = "";
  GetWindowTextA(frame, title, sizeof title);
  EXPECT_STREQ(title, kFrameTitle);

  // The second start finds the first through the shared section and its DDE server.
  Child second;
  ASSERT_TRUE(second.Start(exe, "\"" + doc + "\"", log));
  EXPECT_EQ(second.Wait(10 * 60 * 1000), 0);
  // The second process may end before the first has handled the request, so the log is polled
  // rather than read once.
  EXPECT_TRUE(WaitForText(logPath, "RunTimeEventHandler: open document " + doc, 120 * 1000))
      << ReadFile(logPath);
  EXPECT_NE(ReadFile(logPath).find("path to open :" + doc), std::string::npos);

  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(5 * 60 * 1000), 0) << ReadFile(logPath);
  EXPECT_FALSE(IsWindow(frame));
  // The log was opened without delete sharing, so its handle must be closed before the file can be
  // deleted.
  CloseHandle(log);
  DeleteFileA(cfg.c_str());
  DeleteFileA(doc.c_str());
  DeleteFileA(logPath.c_str());
  RemoveDirectoryA(work.c_str());
}

}  // namespace
