// Dialogs built from panels: the filter hooks that panel windows offer their events, keys and
// commands to, and the panel roles. A panel in no dialog takes nothing here.
#pragma once

#include "eventq.h"
#include "objheap.h"
#include "panelobj.h"

extern "C" {
// Non-zero when a dialog's filter took the event.
int32 DlgHandleEvent(WEvent* event, ObjHeap heap);
// Non-zero when the filter took the key.
int32 DlgNotifyKey(ObjHeap heap, ObjPathFrame* path, WEvent* event);
// Non-zero when the dialog took the command.
int32 DlgNotifyCommand(ObjHeap heap, ObjPathFrame* path, int32 command, WEvent* event, ObjReply* reply);
// Tells the dialog of the item whose value the command changed.
void DlgPostItemEvent(ObjHeap heap, ObjPathFrame* path, uInt32 result, ObjReply* record, int32 command);
// The object holding the panel role (role 0: the default button): 0, or 1 when there is none.
int32 DlgGetRoleItem(ObjHeap heap, int32 role, ObjID* object);
// Invalidates the object's rectangle grown by 1 in the panel's window.
void DlgSetRoleObj(ObjHeap heap, ObjID object);
// Brings the floating help window in line with the front window (none is shown by this run-time).
void SyncFloatingHelpWindow(ObjHeap heap);
}
