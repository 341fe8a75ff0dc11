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

// LoopUntilIdle (panelkit.h) with, when kernel is set, a kernel slice after each pass, so that a
// running VI goes on meanwhile.
void LoopUntilIdle(int ms, bool kernel);

}  // namespace panelkit
