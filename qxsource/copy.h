// Copying panel objects (message 27, oCopy): every class copies its common fields through its
// parent class, then what it owns itself (parts lists, element and owned objects, text records,
// handles, picture uses, data-space items, type ids, panel roles), into the same heap or another
// one, moved by an offset. The copy link of each block keeps a copy operation to one copy per
// object; CopyPanelObjects is the whole operation with its take-back on failure.
//
// Every method takes (source heap, object, destination heap, offset, flags): offset a packed
// Point (v low half, h high half), flags bit 0 set when the copy goes to another panel (it then
// takes the source's panel role even when that role is held there). The answer is 0, 2 when
// memory is short, 1 for a picture use that cannot be had, 43 for a type definition whose
// control cannot be linked, or the error of a reference read from the source heap that does not
// hold (ObjCheckID's 44, 45, 47, or 46 for a block not in use, too small, or a list whose count
// runs past its block, or a data offset beyond the data space).
#pragma once

#include "objheap.h"

// Flags bit of oCopy: the destination is another panel.
constexpr uInt32 kCopyToOtherPanel = 0x1;

struct TypeDescriptor;
// The descriptor at a type-map position of the heap's VI (whole inside the map), or null.
const TypeDescriptor* MapDescAt(ObjHeap heap, uInt32 position);

extern "C" {
int32 AnnexOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 CosmOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 MultiCosmOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 BigMultiCosmOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 LabelOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 MultiLabelOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 BigMultiLabelOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 ScaleOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 DCOOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 DDOOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 GraphOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 ClusterOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 ArrayOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 TableOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 ListboxOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 NumOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 SlideOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 PictOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 RefNumOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);
int32 TypeDefOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags);

// When the object holds one of the 55 roles of its front panel, the copy takes the same role in
// the destination panel if that entry is free or force is set. Both heaps must be front panels.
void CopyPanelRole(ObjHeap heap, ObjID obj, ObjHeap dst, ObjID copy, int32 force);

// One copy operation: clears the copy links of both heaps, sends oCopy to each of the n objects
// and writes each copy's ObjID to copies[i] (copies may be null). On failure everything the
// operation made in the destination heap is taken back (blocks, handles, text records, picture
// uses, link references, panel roles), the copies are all 0 and the error is answered; items
// added to the destination VI's data space stay there (freed with it).
[[nodiscard]] MgErr CopyPanelObjects(ObjHeap src, const ObjID* objs, int32 n, ObjHeap dst, uInt32 offset, uInt32 flags,
                                     ObjID* copies);
}
