// Start-up: from process creation to the first painted panel of a one-VI application whose panel
// holds twenty labelled controls (quarvex-bench-panel.exe, built like the demo), against a minimal
// Win32 program (qxbenchhello.exe: one window, one line of text) from process creation to its
// first WM_PAINT. Both are started by this process, alternately, in the same run, and both are
// watched the same way: a window of the child with the expected title shows, and its client
// area holds at least nine tenths of the dark pixels it holds once settled (measured by the
// warm-up trial, three seconds after the window shows). Goal: within 2x. It makes windows: run
// it on a display (tools/bench.sh gives it a virtual one).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"

namespace {

constexpr DWORD kTimeoutMs = 120000;
constexpr DWORD kSettleMs = 3000;

struct Target {
  const char* exe;
  const char* title;
  int threshold = 0;  // dark pixels that count as painted; 0 until the warm-up trial set it
};

Target gPanel{"quarvex-bench-panel.exe", "Bench Panel.vi"};
Target gHello{"qxbenchhello.exe", "Bench Hello"};

std::string HereDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

struct Find {
  DWORD pid;
  const char* title;
  HWND found;
};

BOOL CALLBACK FindProc(HWND w, LPARAM lp) {
  auto* f = reinterpret_cast<Find*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char title[256];
  if (pid == f->pid && IsWindowVisible(w) && GetWindowTextA(w, title, sizeof title) > 0 &&
      std::strcmp(title, f->title) == 0) {
    f->found = w;
    return FALSE;
  }
  return TRUE;
}

// The visible top-level window of the process with the title, or null.
HWND FindWindowOf(DWORD pid, const char* title) {
  Find f{pid, title, nullptr};
  EnumWindows(FindProc, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// The pixels of the window's client area darker than mid-grey (text, frames, lines), or -1 when
// they cannot be read.
int DarkPixels(HWND w) {
  RECT r;
  if (!GetClientRect(w, &r) || r.right <= 0 || r.bottom <= 0) return -1;
  const int width = r.right, height = r.bottom;
  HDC src = GetDC(w);
  if (src == nullptr) return -1;
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  int dark = -1;
  if (bmp != nullptr) {
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, src, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* px = static_cast<const unsigned char*>(bits);
    dark = 0;
    for (int i = 0; i < width * height; ++i, px += 4)
      if (px[0] + px[1] + px[2] < 3 * 96) ++dark;
    SelectObject(mem, old);
    DeleteObject(bmp);
  }
  DeleteDC(mem);
  ReleaseDC(w, src);
  return dark;
}

// One start of the target: the seconds from its creation to its painted window, or -1. The
// first trial of a target measures its settled picture and sets the threshold.
double Trial(Target& t) {
  std::string path = HereDir() + t.exe;
  std::vector<char> cmd(path.begin(), path.end());
  cmd.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  if (!CreateProcessA(path.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "startup: cannot start %s (error %lu)\n", path.c_str(), GetLastError());
    return -1;
  }
  const DWORD start = GetTickCount();
  double seconds = -1;
  while (GetTickCount() - start < kTimeoutMs && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
    HWND w = FindWindowOf(pi.dwProcessId, t.title);
    int dark = w != nullptr ? DarkPixels(w) : -1;
    if (w != nullptr && t.threshold == 0) {
      QueryPerformanceCounter(&t1);
      Sleep(kSettleMs);
      int settled = DarkPixels(w);
      if (settled > 0) t.threshold = settled - settled / 10;
      else std::fprintf(stderr, "startup: %s shows no dark pixels\n", t.exe);
      seconds = t.threshold > 0 ? double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart) : -1;
      break;
    }
    if (dark >= t.threshold && t.threshold > 0) {
      QueryPerformanceCounter(&t1);
      seconds = double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart);
      break;
    }
    Sleep(2);
  }
  if (seconds < 0 && WaitForSingleObject(pi.hProcess, 0) != WAIT_TIMEOUT)
    std::fprintf(stderr, "startup: %s ended before its window was painted\n", t.exe);
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return seconds;
}

double PanelTrial() { return Trial(gPanel); }
double HelloTrial() { return Trial(gHello); }

}  // namespace

QX_BENCH_CASE(startup, "start-up to the first painted panel", nullptr, nullptr, 1, 2.0, nullptr, nullptr, 0, PanelTrial,
              HelloTrial);
