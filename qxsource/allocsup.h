// Item descriptors of the data-space layout and the item routines of data controllers and
// arrays. Each builder answers a new application-zone handle holding one descriptor, which the
// caller disposes after DSAllocItem; 0 when memory is short or the type does not fit a
// descriptor (whose size is a 16-bit word).
#pragma once

#include "datatype.h"
#include "objheap.h"

extern "C" {
// Cluster {i32 status, T with 0x10 (value), T with 0x10 | 0x20 (default), T when T holds handles}.
Handle DCOItemType(const TypeDescriptor* t);
// Cluster {i32[n], i32[n], i32[n], E}: three one-dimensional arrays of fixed length n.
Handle ArrayIndexItemType(const TypeDescriptor* elem, int32 n);
// Cluster of three plain numbers of T's representation (of T's first member for a cluster).
Handle NumItemType(const TypeDescriptor* t);
// Cluster {built-in 47, element of the two-dimensional array T}.
Handle TableItemType(const TypeDescriptor* t);

// The items of a front-panel data controller and of an array (skipped when allocated already).
void FPDCOAllocItem(ObjHeap heap, ObjID obj);
void ArrayOAllocItem(ObjHeap heap, ObjID obj);

// Shared by the item methods: allocates the item described by the handle (disposed here) and
// stores its offset and position in the object; with minBytes >= 0 also checks that the data
// space holds that many bytes from the offset. A null handle sets CompileStatus bit 4.
void AllocObjItem(ObjHeap heap, ObjID obj, Handle item, int32 storedDefault, uInt32 offsetField, uInt32 positionField,
                  int32 minBytes);
}
