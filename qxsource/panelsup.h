// Object utilities of the panel layer: the panel's data space, the label text of a control.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

extern "C" {
// The panel's data-space handle (the Front Panel's data-space field); 0 when the panel has
// none. A heap that is not a front-panel heap is an internal failure (0).
Handle GetFPDataSpace(ObjHeap heap);
// The text of the control's label part (16) as a PStr of at most 255 characters without leading
// and trailing blanks, in one static buffer overwritten by every call; empty when there is none.
// A data controller stands for its control; an object that is then not a control is an internal
// failure (empty answer).
const uInt8* GetObjLabelText(ObjHeap heap, ObjID id);
}
