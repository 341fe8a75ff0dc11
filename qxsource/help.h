// The help window's target: the panel object under the mouse.
#pragma once

#include "objheap.h"

extern "C" {
// Records the object under the mouse as the help window's pending target (the word is kept
// with it) and answers the word; the same target again changes nothing, and (0, 0) clears it.
int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word);
// The pending target and whether it changed since it was last taken.
ObjHeap HelpTargetHeap();
ObjID HelpTargetObject();
int32 HelpTargetChanged();
}
