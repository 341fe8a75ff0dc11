// Helpers of the live tests that start the real executables: processes started with their output
// in a log, bounded waits on a condition, and the windows of another process found by class or
// title.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "panelkit.h"
#include "window.h"

namespace livekit {

inline std::string Dir(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

// The folder of the test executable, with its separator: the build's executables lie there.
inline std::string BuildDir() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  return Dir(self);
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The number of files in dir whose names match the pattern.
inline int CountFiles(const std::string& dir, const char* pattern) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileA(h, &fd));
  FindClose(h);
  return n;
}

// The process's main frame window.
struct FrameSearch {
  DWORD pid;
  HWND found;
};

inline BOOL CALLBACK FindFrame(HWND hwnd, LPARAM arg) {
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

// The process's visible top-level window of that title, or none.
struct TitleSearch {
  DWORD pid;
  const char* title;
  HWND found;
};

inline BOOL CALLBACK FindTitled(HWND hwnd, LPARAM arg) {
  TitleSearch* s = reinterpret_cast<TitleSearch*>(arg);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char text[256] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  if (pid == s->pid && strcmp(text, s->title) == 0 && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The process's visible dialog boxes.
struct BoxSearch {
  DWORD pid;
  std::vector<HWND> boxes;
};

inline BOOL CALLBACK FindBoxes(HWND hwnd, LPARAM arg) {
  BoxSearch* s = reinterpret_cast<BoxSearch*>(arg);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  if (pid == s->pid && panelkit::MessageWindowKind(hwnd) != panelkit::MessageWindow::kNone) s->boxes.push_back(hwnd);
  return TRUE;
}

inline BOOL CALLBACK CollectText(HWND hwnd, LPARAM arg) {
  char text[512] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  if (text[0]) *reinterpret_cast<std::string*>(arg) += text;
  return TRUE;
}

// Bounds of the waits for a start (a window up, a process ended) and for a quit.
constexpr DWORD kStartMs = 60 * 1000, kQuitMs = 30 * 1000;

// Waits, up to ms, for cond; false when the process ended first or the time ran out.
template <typename Cond> bool WaitFor(HANDLE process, DWORD ms, Cond cond) {
  for (const DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
    if (cond()) return true;
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return cond();
  }
  return cond();
}

// A started process, its output (when a log is given) in the log; ended when forgotten.
struct Child {
  PROCESS_INFORMATION pi{};
  bool Start(const std::string& exe, const std::string& args, HANDLE log) {
    std::string cmd = "\"" + exe + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (log != nullptr) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdOutput = log;
      si.hStdError = log;
    }
    return CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, log != nullptr, 0, nullptr, nullptr, &si, &pi) !=
           0;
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

}  // namespace livekit
