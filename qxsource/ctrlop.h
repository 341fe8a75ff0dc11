// Switching controls and indicators (message 41): (heap, object, indicator: nonzero for an
// indicator) -> nonzero when something changed. Each method ORs the answers of its steps.
#pragma once

#include "objheap.h"

extern "C" {
uInt32 DCOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 DDOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 FPDCOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 ClusterOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 ArrayOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 StringOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 PathOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 NumOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 SlideOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 GraphOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 RefNumOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 TypeDefOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
}
