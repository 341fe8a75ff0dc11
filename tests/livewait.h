// Bounded waits of the live tests that give host input from a thread of their own: what the host
// is asked without pumping (so an input thread or another process's window can ask it), and the
// event loop run with the kernel until both are idle.
#pragma once

#include <windows.h>

#include <cstdlib>

namespace panelkit {

// Whether the host has the pointer at the screen point (within a pixel).
inline bool PointerAt(POINT p) {
  POINT c;
  return GetCursorPos(&c) && std::abs(c.x - p.x) <= 1 && std::abs(c.y - p.y) <= 1;
}

// Whether the host shows the window with nothing left to paint.
inline bool ShownAndPainted(HWND w) { return w != nullptr && IsWindowVisible(w) && !GetUpdateRect(w, nullptr, FALSE); }

// Whether the thread of the window holds the pointer capture: a tracking loop (a menu's) has
// started and takes the pointer's moves; a move given before goes to the window under the pointer
// and is lost to it.
inline bool TrackingStarted(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return w != nullptr && GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && info.hwndCapture != nullptr;
}

// Whether the thread of the window (another process's, or this process's test thread seen from an
// input thread) has handled the input given before: empty messages sent to it one after another,
// each waited for (bounded 5 s). A sent message is taken by the thread's next retrieval, which may
// be the one that hands out input queued before it; the next one only by a later retrieval, once
// that input was handled (a modal loop, such as a pop-up menu's, takes them too). False when the
// window is gone or a send runs out. Retrievals hand out posted messages before input: while the
// thread has its own messages posted (a running VI's), all three may be taken before the input,
// so that two moves given around this check can still reach the thread as one. Where that
// matters, wait for what the input shows (a menu row highlighted, a selection drawn).
inline bool InputHandled(HWND w) {
  for (int i = 0; i < 3; ++i) {
    DWORD_PTR r = 0;
    if (!IsWindow(w) || !SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &r)) return false;
  }
  return true;
}

// LoopUntilIdle (panelkit.h) with, when kernel is set, a kernel slice after each pass, so that a
// running VI goes on meanwhile.
void LoopUntilIdle(int ms, bool kernel);

}  // namespace panelkit
