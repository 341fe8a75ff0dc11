// The colour pop-up of panel objects.
#pragma once

#include "objheap.h"
#include "panelobj.h"

extern "C" {
// Shows the colour menu at the reply's point for the object the path ends at and carries the
// choice out; answers the result bits.
uInt32 CMenuPopupForPath(ObjHeap heap, ObjPathFrame* path, ObjReply* reply);
}
