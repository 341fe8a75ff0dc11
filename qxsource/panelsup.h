// Panel support routines.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

extern "C" {
// The panel's data-space handle (the Front Panel's data-space field); 0 when the panel has
// none. A heap that is not a front-panel heap is an internal failure (0).
Handle GetFPDataSpace(ObjHeap heap);
}
