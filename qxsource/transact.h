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
