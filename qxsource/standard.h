// Byte-order standardisation of panel heap records: the oStandardize method of every panel
// class. Direction 0 converts a stored (big-endian) record to host order, any other value host
// to stored. Each class converts the fields of its own level and hands the object to its parent
// class's method. Values that steer the conversion (counts, the ObjIDs of list blocks) are used
// in host order, so both directions touch the same bytes.
//
// A stored heap is untrusted: a record too short for the fields of its class, a counted run or
// list beyond its block, or a list ObjID that names no used block of the expected class leaves
// the rest of the record as it is and sets gPanelSwapFault, which the loader turns into a
// refused panel ("Could not load front panel.").
#pragma once

#include "objheap.h"

extern "C" {
// Set by a conversion that met a malformed record; cleared by the caller before a heap is
// converted.
extern Bool32 gPanelSwapFault;

// Converts one counted list block (i32 count, then count u32 ObjIDs) in place.
void SwapObjList(ObjHeap heap, ObjID id, int32 direction);

// The oStandardize methods: (heap, ObjID, direction) -> 0.
int32 ListOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 HdrExtOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 GenericOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 CosmOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 LabelOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 MultiLabelOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 BigMultiLabelOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 MultiCosmOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 BigMultiCosmOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 AnnexOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 ScaleOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 DDOOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 StdNumOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 RingOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 ColorBoxOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 SlideOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 KnobOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 PictOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 RefNumOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 TypeDefOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 ClusterOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 FPOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 ArrayOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 TableOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 ListboxOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 GraphOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 DCOOStandardizeMethod(ObjHeap heap, ObjID id, ...);
int32 FPDCOOStandardizeMethod(ObjHeap heap, ObjID id, ...);
}
