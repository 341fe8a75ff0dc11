// Byte-order standardisation of heap records: the oStandardize methods of the counted List and of
// the heap-header extension record (the root of front-panel and type heaps). Direction 0
// converts a stored (big-endian) record to host order, any other value host to stored. A field
// beyond the object's usable size is left as it is; values that steer the conversion (counts)
// are read in host order.
#pragma once

#include "objheap.h"

extern "C" {
// Converts one counted list block (i32 count, then count u32 ObjIDs) in place.
void SwapObjList(ObjHeap heap, ObjID id, int32 direction);
// oStandardize of List objects (ObjID 0 is an internal failure). Answers 0.
int32 ListOStandardizeMethod(ObjHeap heap, ObjID id, ...);
// oStandardize of the heap-header extension record. Answers 0.
int32 HdrExtOStandardizeMethod(ObjHeap heap, ObjID id, ...);
}
