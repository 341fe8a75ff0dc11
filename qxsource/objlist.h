// Object lists: the counted List object of an object heap (an i32 count, then that many
// ObjIDs), grown and shrunk in 16-byte steps. Entries may be 0 (holes); only OListCompact
// removes them. Lists come from loaded heaps: a list that names no used block is empty, and a
// count is bounded by what the block holds. Errors: kErrMemFull (2) when a list cannot grow
// (the list is then unchanged), kErrBadArg (1) for a list that names no used block.
#pragma once

#include "objheap.h"

// Position of OListInsert that appends.
constexpr int32 kOListAppend = 0x7FFFFFFF;

extern "C" {
// 1 when the ObjID names a block in use inside the heap with at least minSize usable bytes:
// the check before following an ObjID read from a heap.
Bool32 ObjIDInUse(ObjHeap heap, ObjID id, int32 minSize);
// The entries of a list (0 for a list that names no used block), bounded by its block's size;
// the entry at i (0 outside 0..count - 1).
int32 OListCount(ObjHeap heap, ObjID list);
ObjID OListAt(ObjHeap heap, ObjID list, int32 i);

// Inserts the object at the position (clamped into 0..count); the list's new ObjID is written
// back through *list when it moved.
[[nodiscard]] MgErr OListInsert(ObjHeap heap, ObjID* list, ObjID obj, int32 position);
// Removes the entry at the index (clamped into range); the removed ObjID, 0 for an empty list.
ObjID OListRemoveAt(ObjHeap heap, ObjID list, int32 index);
// Index of the last entry equal to the object, -1 when absent.
int32 OListFind(ObjHeap heap, ObjID list, ObjID obj);
// 1 when the object was in the list and is removed, else 0.
int32 OListRemove(ObjHeap heap, ObjID list, ObjID obj);
// Overwrites the last entry equal to old with new; its index, -1 (nothing changed) when absent.
int32 OListReplace(ObjHeap heap, ObjID list, ObjID oldObj, ObjID newObj);
// Drops the 0 entries, keeping the order, and shrinks the block.
void OListCompact(ObjHeap heap, ObjID list);

// Routine-table entries of the panel layer: the first answers its first argument unchanged,
// the other two answer 0.
uInt32 ObjReturnFirstArg(uInt32 arg);
int32 PanelReturnZero1592();
int32 PanelReturnZero1593();
}
