// Key focus on panel controls.
#pragma once

#include "objheap.h"

extern "C" {
// Ends the key focus of the panel: with a focus control the focus object and its text are
// cleared from the root record; a panel without one is left as it is. Answers 0.
int32 ForceEndKeyFocus(ObjHeap heap);
}
