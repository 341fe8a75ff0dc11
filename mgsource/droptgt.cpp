// The drop target: a hand-written object with the host's drop-target interface. Each of the
// host's four drag calls makes a drop record on the data object, sends the window its drag
// event and frees the record again; the handler's answer 0 gives the copy effect, anything else
// none.
#include "droptgt.h"

#include <windows.h>
#include <ole2.h>

#include "dbgtools.h"
#include "dragdrop.h"
#include "eventq.h"
#include "memory.h"

namespace {

// Lets OLE drive a window's drop handler through an object whose first word points to kTable. The
// host's calls land in the Target functions, which cast the interface pointer back with Self.
// TargetDragEnter keeps a reference to the data object for the over and leave calls, and a leave
// or a drop gives it up. Events pass through DropSendEvent, whose answer SendOn turns into the
// drop effect. DropTargetRegister and DropTargetRevoke bracket the object's life, and gLive counts
// the objects not yet deleted.
int32 gLive;

// The cast works only while vtbl is the first field, since a COM interface pointer is the address
// of a pointer to the function table.
DropTarget* Self(IDropTarget* t) { return reinterpret_cast<DropTarget*>(t); }
IDataObject* Data(DropTarget* t) { return static_cast<IDataObject*>(t->dataObject); }
// The uInt16 step stops a negative y from spreading its sign into the x half: x -5, y 20 packs to
// 0xFFFB0014.
uInt32 Pack(POINTL p) { return uInt32(uInt16(int16(p.y))) | uInt32(uInt16(int16(p.x))) << 16; }

HRESULT __stdcall TargetQueryInterface(IDropTarget* t, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
    *out = t;
    // The pointer handed out is a new reference, which the caller must release.
    t->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG __stdcall TargetAddRef(IDropTarget* t) { return ULONG(++Self(t)->refs); }

ULONG __stdcall TargetRelease(IDropTarget* t) {
  DropTarget* d = Self(t);
  const int32 n = --d->refs;
  if (n <= 0) {
    // A drag may still be under way when the last reference goes, so its data object is released
    // before the memory that points to it is freed.
    if (Data(d)) Data(d)->Release();
    DZDisposePtr(reinterpret_cast<Ptr>(d));
    --gLive;
    return 0;
  }
  return ULONG(n);
}

// Sends one drag event on a fresh record of the data object; the effect by the answer.
void SendOn(DropTarget* d, IDataObject* data, int32 code, POINTL pt, DWORD* effect) {
  DropRecord record = nullptr;
  // Without a record no event is sent, and the host is told that nothing can be dropped.
  if (DropNewRecord(&record, data) != kNoErr) {
    if (effect) *effect = DROPEFFECT_NONE;
    return;
  }
  WEvent ev{};
  ev.data[2] = uInt32(uintptr_t(record));
  const int32 answer = DropSendEvent(&ev, code, kDropOle, d->host, Pack(pt));
  if (effect) *effect = answer == 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  // The record lasts only for this one event, so a handler must not keep it.
  DropDisposeRecord(record);
}

HRESULT __stdcall TargetDragEnter(IDropTarget* t, IDataObject* data, DWORD, POINTL pt, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  DropTarget* d = Self(t);
  // The new reference is taken before the old one is dropped, so the same object passed twice
  // cannot be deleted in between.
  data->AddRef();
  if (Data(d)) Data(d)->Release();
  d->dataObject = data;
  SendOn(d, data, weDragEnter, pt, effect);
  return S_OK;
}

HRESULT __stdcall TargetDragOver(IDropTarget* t, DWORD, POINTL pt, DWORD* effect) {
  DropTarget* d = Self(t);
  if (!Data(d)) {
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  SendOn(d, Data(d), weDragOver, pt, effect);
  return S_OK;
}

HRESULT __stdcall TargetDragLeave(IDropTarget* t) {
  DropTarget* d = Self(t);
  if (!Data(d)) return S_OK;
  DropRecord record = nullptr;
  // SendOn is not used because a leave has no point and no effect to answer. If the record cannot
  // be made the event is skipped, but the data object is still released below.
  if (DropNewRecord(&record, Data(d)) == kNoErr) {
    WEvent ev{};
    ev.data[2] = uInt32(uintptr_t(record));
    (void)DropSendEvent(&ev, weDragLeave, kDropOle, d->host, 0);
    DropDisposeRecord(record);
  }
  Data(d)->Release();
  d->dataObject = nullptr;
  return S_OK;
}

HRESULT __stdcall TargetDrop(IDropTarget* t, IDataObject* data, DWORD, POINTL pt, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  DropTarget* d = Self(t);
  if (Data(d)) Data(d)->Release();
  data->AddRef();
  d->dataObject = data;
  SendOn(d, data, weDropFiles, pt, effect);
  // The host sends no DragLeave after a drop, so the reference has to be given up here.
  data->Release();
  d->dataObject = nullptr;
  return S_OK;
}

// The host calls these by position: the three IUnknown entries come first, then the four of
// IDropTarget. Changing the order or a signature breaks the calls.
struct Table {
  HRESULT(__stdcall* queryInterface)(IDropTarget*, REFIID, void**);
  ULONG(__stdcall* addRef)(IDropTarget*);
  ULONG(__stdcall* release)(IDropTarget*);
  HRESULT(__stdcall* dragEnter)(IDropTarget*, IDataObject*, DWORD, POINTL, DWORD*);
  HRESULT(__stdcall* dragOver)(IDropTarget*, DWORD, POINTL, DWORD*);
  HRESULT(__stdcall* dragLeave)(IDropTarget*);
  HRESULT(__stdcall* drop)(IDropTarget*, IDataObject*, DWORD, POINTL, DWORD*);
};
const Table kTable = {TargetQueryInterface, TargetAddRef,    TargetRelease, TargetDragEnter,
                      TargetDragOver,       TargetDragLeave, TargetDrop};

}  // namespace

extern "C" {

DropTarget* DropTargetNew(void* host) {
  DropTarget* d = reinterpret_cast<DropTarget*>(DZNewPtrClear(int32(sizeof(DropTarget))));
  if (!d) return nullptr;
  d->vtbl = &kTable;
  d->refs = 0;
  d->host = host;
  d->dataObject = nullptr;
  ++gLive;
  return d;
}

int32 DropTargetLiveCount() { return gLive; }

DropTarget* DropTargetRegister(void* host) {
  DropTarget* d = DropTargetNew(host);
  if (!d) return nullptr;
  IDropTarget* t = reinterpret_cast<IDropTarget*>(d);
  // Our own reference comes first, so that undoing the lock on a failed registration cannot bring
  // the count to 0 early; the Release that follows deletes the object.
  t->AddRef();
  if (FAILED(CoLockObjectExternal(t, TRUE, FALSE))) {
    t->Release();
    return nullptr;
  }
  if (FAILED(RegisterDragDrop(static_cast<HWND>(host), t))) {
    // Another target holds the window (or it is no window): drops go on through the shell.
    (void)CoLockObjectExternal(t, FALSE, TRUE);
    t->Release();
    return nullptr;
  }
  return d;
}

MgErr DropTargetRevoke(void* host, DropTarget* target) {
  if (!target) return kErrBadArg;
  IDropTarget* t = reinterpret_cast<IDropTarget*>(target);
  const bool revoked = SUCCEEDED(RevokeDragDrop(static_cast<HWND>(host)));
  // Kept apart from the revoke result so that a failed revoke does not skip the unlock. The
  // reference is dropped in either case.
  const bool unlocked = SUCCEEDED(CoLockObjectExternal(t, FALSE, TRUE));
  t->Release();
  return revoked && unlocked ? kNoErr : kErrDropHost;
}

int32 DropSendEvent(WEvent* event, int32 code, int32 kind, void* host, uInt32 point) {
  WindowRec** w = host ? WFromHostWindow(host) : nullptr;
  if (!w) return 1;
  event->window = w;
  event->code = code;
  event->data[3] = uInt32(kind);
  if (code != weDragLeave) {
    event->data[1] = point;
    Point local;
    // Undoes Pack: the int16 casts bring back negative coordinates, as on a monitor left of the
    // primary one.
    local.v = int16(point & 0xFFFF);
    local.h = int16(point >> 16);
    WGlobalToLocal(w, &local);
    // Data word 0 holds the point local to the window and word 1 the global one, both packed
    // alike.
    event->data[0] = uInt32(uInt16(local.v)) | uInt32(uInt16(local.h)) << 16;
  }
  WDropHandler handler = (*w)->dropHandler;
  if (!handler) return 1;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const int32 answer = handler(event, (*w)->userData);
  // Restores what WSetup saved, so it must follow the handler on every path; the answer is held
  // until then.
  WDone(saved);
  return answer;
}

}  // extern "C"
