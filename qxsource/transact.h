// Panel transactions: the object-path stack.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"
#include "window.h"

constexpr int32 kObjPathStackSize = 4000;

extern "C" {
// The object-path stack: allocated cleared at start-up and never freed.
extern Ptr gObjPathStack;
// Allocates the object-path stack (once) and answers it; an allocation failure is an internal
// failure and answers 0.
Ptr InitObjectPath();

// Invalidates the rectangle (window coordinates) in the window; nothing for a window without
// a host. Stands in for the window manager's WInvalRect.
void PanelWInvalRect(WindowRef window, const Rect* r);
// Invalidates the rectangle clipped to the panel's view rectangle in the panel's window;
// nothing without a window or when they do not meet.
void InvalPanelRect(ObjHeap heap, const Rect* r);
// Invalidates the four edge strips of that thickness of the rectangle.
void InvalFrameRect(ObjHeap heap, const Rect* r, int32 thickness);
// The busy cursor of long operations: (1) at their start and while they work, (the answer of
// the first call) at their end. Shown 100 ms after the first (1), refreshed every 250 ms; (0)
// ends it. Answers whether it was already going (for 0: whether it was shown).
int32 SetCursorForObject(int32 on);
// Test seam: the clock of the busy cursor (null: MilliTicks).
void SetCursorClockSeam(uInt32 (*clock)());
// The busy cursor's state: 0 idle, 1 armed, 2 shown.
int32 BusyCursorState();
}

extern "C" {
// The current text style of context 1 or 2 (other values count as 1): its font as the
// context's (the application font when it has none; no reference is added), its text colour
// (left as passed when the context has none) and its style flags (text-mode bits).
void GetCurrentTextStyle(int32* font, uInt32* color, uInt32* flags, int32 context);
}
