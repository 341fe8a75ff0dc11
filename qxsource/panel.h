// The Front Panel's and its data controllers' event methods, and the panel's key bindings.
#pragma once

#include "objheap.h"
#include "panelobj.h"

extern "C" {
// The control bound to the key of the record (its key view's event), or 0.
ObjID PanelKeyToCommand(ObjHeap heap, const ObjReply* keyRecord);
// The key-binding index of the key (0..54), or -1 when it has none; booleanFocus: a Boolean has focus.
int32 PanelKeyBindingIndex(const WEvent* event, int32 booleanFocus);
// oEvent of the Front Panel and of a front-panel data controller.
int32 FPOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
int32 FPDCOOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
// oDoit of the Front Panel and of a front-panel data controller.
uInt32 FPODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
uInt32 FPDCOODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// Whether some control of the panel holds a key-navigation role (a non-zero entry of the Front
// Panel's key-binding list).
int32 PanelHasKeyTarget(ObjHeap heap);
// The panel layer's start-up flag: 1 from the run-time's start-up (before the temporary resource
// files open) until its release.
extern int32 PanelLayerStarted;
// The out-of-memory alert: entry 1 of string list 10000 (built in when the list cannot be read).
void ShowMemErrAlert(int32 which);
}
