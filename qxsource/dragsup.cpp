// Drag items over internal drags (panel objects) and external ones (drop records), and the key
// focus at the end of a drag.
#include "dragsup.h"

#include "dbgtools.h"
#include "instr.h"
#include "keytrans.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "window.h"

namespace {

// Answers questions about the items of a drag by index, over panel objects dragged inside the
// program and over drop records from outside. Each item operation tests the kind first: an
// internal drag reads the heap and the object list, another one passes the index to the Drop
// routines with the record. Iterators travel by value, so only the routines that take a pointer to
// one change the caller's copy. The focus routines at the end are separate and work on the panel,
// not on an iterator.
bool Internal(const DragIterator& it) { return (it.kind & 0xF0) != 0; }
bool External(const DragIterator& it) { return it.kind == kDropShell || it.kind == kDropOle; }

// The file path of a type definition's definition VI, 0 when the item is none or has none.
Path TypeDefPath(const DragIterator& it, int32 i) {
  // A list of 3 objects accepts the indexes 0 to 2; an index outside the list never reaches
  // OListAt.
  if (!it.heap || !it.list || i < 0 || i >= OListCount(it.heap, it.list)) return nullptr;
  const ObjID obj = OListAt(it.heap, it.list, i);
  if (!obj || ObjClassOf(it.heap, obj) != kClassTypeDefinition) return nullptr;
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(uintptr_t(PanelObj<TypeDefObject>(it.heap, obj)->runWord40));
  if (!vi || !*vi) return nullptr;
  Path p = static_cast<Path>((*vi)->path);
  // The path returned is the VI record's own, not a copy, so DragItemGetPath copies it and nobody
  // here disposes it.
  return p && FIsPath(p) ? p : nullptr;
}

}  // namespace

extern "C" {

void DragIterInitObjects(ObjHeap heap, ObjID list, DragIterator* out) {
  *out = DragIterator{};
  out->heap = heap;
  out->list = list;
  out->count = heap && list ? OListCount(heap, list) : 0;
  out->kind = kDropInternal;
}

MgErr DragIterInitDrop(DropRecord record, int32 kind, DragIterator* out) {
  *out = DragIterator{};
  out->record = record;
  out->kind = kind;
  out->count = DropCountItems(record, kind);
  // The iterator is complete before the flags are built, so it holds its count even when this
  // returns an error.
  return DropBuildItemFlags(record, kind);
}

int32 DragIterSetList(DragIterator* it, ObjID list) {
  it->list = list;
  if (Internal(*it)) it->count = it->heap && list ? OListCount(it->heap, list) : 0;
  else if (External(*it)) it->count = DropCountItems(it->record, it->kind);
  else it->count = 0;
  return 1;
}

int32 DragIterIsInternal(DragIterator it, int32, uInt32) { return Internal(it) ? 1 : 0; }

int32 DragItemIsPath(DragIterator it, int32 i, uInt32) {
  if (Internal(it)) return TypeDefPath(it, i) ? 1 : 0;
  return it.record ? DropItemIsFile(it.record, i) : 0;
}

int32 DragItemIsPathAtType(DragIterator it, int32 i, int32 destinationClass) {
  return destinationClass == kClassPath ? DragItemIsPath(it, i, 0) : 0;
}

int32 DragItemIsText(DragIterator it, int32 i, uInt32) {
  if (Internal(it) || !it.record) return 0;
  return DropItemIsText(it.record, i);
}

MgErr DragItemGetPath(DragIterator it, int32 i, Path* path) {
  if (!path) return kErrBadArg;
  if (!Internal(it)) return it.record ? DropGetItemPath(it.record, i, path, it.kind) : kErrFileNotFound;
  if (!it.list) return kNoErr;
  // The caller's path is replaced before the item is looked up, so an item without a path leaves
  // an emptied path with the error, not the old one.
  Path made = FEmptyPath(*path);
  if (!made) return kErrMemFull;
  *path = made;
  Path from = TypeDefPath(it, i);
  if (!from) return kErrBadArg;
  return FPathCopy(*path, from);
}

MgErr DragItemGetText(DragIterator it, int32 i, Handle text) {
  if (!text) {
    DBFailure("dragsup", __LINE__, "DragItemGetText: no text handle");
    return kErrBadArg;
  }
  if (Internal(it)) return kErrBadArg;
  return it.record ? DropGetItemText(it.record, i, text, it.kind) : kNoErr;
}

uInt32 DragIterPassArg1(DragIterator it, int32, uInt32) { return uInt32(uintptr_t(it.heap)); }
uInt32 DragPassArg2(DragIterator it, int32, uInt32) { return it.item; }
int32 DragPassArg4(DragIterator it, int32, uInt32) { return it.count; }

int32 DragRecSetItem(DragIterator* record, uInt32 value) {
  record->item = value;
  return 1;
}

int32 DragAcceptsKind(ObjHeap heap, ObjID object) {
  if (!heap || !object) return 0;
  const PanelObjHeader* h = PanelObj<PanelObjHeader>(heap, object);
  if (h->anchorPartId == 0) return 1;
  switch (h->partId) {
    case 10:
    case 11:
    case 12:
    case 16:
    case 22: return 1;
    default: return 0;
  }
}

void DragEndKeyFocus(ObjHeap panel) {
  if (!panel || !*panel) return;
  // Committing the edit ends the work here; the window takes the focus only when no control held
  // it.
  if (HeapRoot(panel) && HeapRoot(panel)->keyFocus != 0) {
    (void)CommitKeyFocus(panel);
    return;
  }
  if (WindowRec** w = FPHeapWindow(panel)) WSetFocus(w);
}

void DragEndGiveFocus(ObjHeap panel, ObjID object, int32 give) {
  DragEndKeyFocus(panel);
  // The old edit is committed before the focus moves, and the panel handle is tested again after
  // that commit. A refused focus is only logged, as there is no result to return.
  if (give && panel && *panel && object) {
    if (SetKeyFocus(panel, object, give, nullptr) != kNoErr) DbgPrintf("DragEndGiveFocus: focus could not be given");
  }
}

}  // extern "C"
