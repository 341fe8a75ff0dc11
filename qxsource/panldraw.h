// Drawing the contents of controls.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

extern "C" {
// The object's frame part (id 8, first ordinal) and its rectangle (rect may be null); without
// one 0 and an empty rectangle. 1 only when a scale part (17) lies before the frame in the
// parts list and its label bounds contain the frame rectangle.
int32 GetObjFrameRect(ObjHeap heap, ObjID obj, ObjID* frame, Rect* rect);
}
