// Panel transactions: the object-path stack.
#pragma once

#include "mgdefs.h"

constexpr int32 kObjPathStackSize = 4000;

extern "C" {
// The object-path stack: allocated cleared at start-up and never freed.
extern Ptr gObjPathStack;
// Allocates the object-path stack (once) and answers it; an allocation failure is an internal
// failure and answers 0.
Ptr InitObjectPath();
}

extern "C" {
// The current text style of context 1 or 2 (other values count as 1): its font as the
// context's (the application font when it has none; no reference is added), its text colour
// (left as passed when the context has none) and its style flags (text-mode bits).
void GetCurrentTextStyle(int32* font, uInt32* color, uInt32* flags, int32 context);
}
