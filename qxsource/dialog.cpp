// Dialogs built from panels (see dialog.h).
#include "dialog.h"

#include "objlist.h"
#include "transact.h"

namespace {
// The dialog word of the root record: non-zero on a dialog's panel.
bool InDialog(ObjHeap heap) {
  return heap != nullptr && *heap != nullptr && HeapRoot(heap) != nullptr && HeapRoot(heap)->dialogWatches != 0;
}
}  // namespace

extern "C" {

// A panel's dialog record and filter come with the dialog manager; until then no panel has one.
int32 DlgHandleEvent(WEvent*, ObjHeap heap) {
  (void)InDialog(heap);
  return 0;
}

int32 DlgNotifyKey(ObjHeap, ObjPathFrame*, WEvent*) { return 0; }

int32 DlgNotifyCommand(ObjHeap, ObjPathFrame*, int32, WEvent*, ObjReply*) { return 0; }

void DlgPostItemEvent(ObjHeap, ObjPathFrame*, uInt32, ObjReply*, int32) {}

int32 DlgGetRoleItem(ObjHeap heap, int32 role, ObjID* object) {
  if (object != nullptr) *object = 0;
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr || role < 0) return 1;
  const ObjID top = HeapRoot(heap)->top;
  if (top == 0 || !ObjIDInUse(heap, top, 0) || ObjGetSize(heap, top) < int32(sizeof(FrontPanelObject))) return 1;
  const ObjID roles = PanelObj<FrontPanelObject>(heap, top)->keyBindings;
  if (roles == 0 || !ObjIDInUse(heap, roles, 0) || role >= OListCount(heap, roles)) return 1;
  const ObjID id = OListAt(heap, roles, role);
  if (id == 0 || !ObjIDInUse(heap, id, 0)) return 1;
  if (object != nullptr) *object = id;
  return 0;
}

void DlgSetRoleObj(ObjHeap heap, ObjID object) {
  if (heap == nullptr || *heap == nullptr || object == 0 || !ObjIDInUse(heap, object, 0)) return;
  if (HeapRoot(heap) == nullptr || HeapRoot(heap)->window == nullptr) return;
  Rect r = ObjHdr(heap, object)->bounds;
  RectInset(&r, -1, -1);
  InvalPanelRect(heap, &r);
}

void SyncFloatingHelpWindow(ObjHeap) {}

}  // extern "C"
