// Data-space layout: builds a VI's main data space (the 200-byte header, then one item per
// front-panel object that keeps data) together with its type map, a cluster descriptor with one
// member per item, so that the whole data space is one typed value. Items are appended between
// DSAllocStart and DSAllocFinish by the message-55 methods of the panel classes.
//
// A layout that cannot grow a handle or initialise an item goes on in the failed state (bit 2 of
// CompileStatus): later items still get offsets, but nothing more is copied or allocated, and
// both handles describe the items before the failure.
#pragma once

#include <cstring>

#include "datatype.h"
#include "numkernel.h"
#include "instr.h"
#include "objheap.h"
#include "panelobj.h"

// The type map: a cluster descriptor in an application-zone handle. Its size word saturates.
constexpr uInt16 kTypeMapSizeOverflow = 0xFFFF;
constexpr int32 kTypeMapHeaderSize = kTDMembersOffset;  // size, type word, member count
constexpr int32 kFillerDescSize = 8;                    // fixed block: size, type word, i32 count
// Growth steps of the two handles beyond what is needed, and their first capacity.
constexpr int32 kTypeMapGrowStep = 256;
constexpr int32 kDataSpaceGrowStep = 1024;
constexpr int32 kLayoutFirstCapacity = 1024;

// Built-in descriptors of items.
constexpr int32 kBuiltinListboxItem = 78;
constexpr int32 kBuiltinScaleItem = 92;
constexpr int32 kBuiltinGraphItem = 41;
constexpr int32 kBuiltinGraphExtraItem = 60;
constexpr int32 kBuiltinTableItem = 47;
constexpr int32 kTableItemDataSize = 60;
// The bytes each class's item must have from its offset to the end of the data space (the
// element of arrays and tables adds its size).
constexpr int32 kListboxItemBytes = 8, kScaleItemBytes = 96, kArrayItemBytes = 12;

// The layout in progress.
struct DSAllocStateRec {
  Handle ds;       // DataSpace under construction (data zone)
  Handle typeMap;  // type map under construction (application zone)
  Handle oldDS;    // the VI's handles when the layout began; the caller owns them
  Handle oldTypeMap;
  int32 dataCapacity;
  int32 mapCapacity;
  int32 dataSize;      // next free data offset
  int32 mapSize;       // next free byte of the type map
  int32 lastPosition;  // type-map position of the last item
  int32 memberCount;
  VIRecordHandle vi;
  Bool32 active;  // between DSAllocStart and DSAllocFinish
};

// Host-order words of type maps, data spaces and data at any byte position, shared by the
// layout and data code; the signed readers widen to int32.
inline uInt16 DSGet16(const void* p) {
  uInt16 v;
  std::memcpy(&v, p, 2);
  return v;
}
inline int32 DSGetI16(const void* p) {
  int16 v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void DSPut16(void* p, uInt16 v) { std::memcpy(p, &v, 2); }
inline uInt32 DSGet32(const void* p) {
  uInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32 DSGetI32(const void* p) {
  int32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void DSPut32(void* p, uInt32 v) { std::memcpy(p, &v, 4); }

extern "C" {
extern DSAllocStateRec DSAllocState;

// Opens a layout of the VI: newFlag 0 continues its data space when it has one, else new
// handles become its main data space and type map. Failure shows in CompileStatus bit 2.
void DSAllocStart(VIRecordHandle vi, int32 newFlag);
// Appends an item of the descriptor (which must lie outside both handles under construction);
// the descriptor's type-map position goes to *position when given. The item's data offset.
int32 DSAllocItem(const TypeDescriptor* td, int32* position, int32 storedDefault);
int32 DSAllocItemAt(Handle th, int32 off, int32* position, int32 storedDefault);
// Appends a filler of n bytes (plus what aligns it); the offset at which the n bytes begin.
int32 DSAllocPad(int32 n, int32 unused, int32 storedDefault, int32 alignment);
// Appends the filler that aligns the next item for the descriptor's natural alignment.
void DSAlignForType(const TypeDescriptor* td);
// Closes the layout: writes the type map's size and count words and the data size, and trims.
void DSAllocFinish(VIRecordHandle vi);
// True while a layout is open.
Bool32 DSAllocInProgress();
// The natural alignment of a descriptor's data (1, 2, 4 or 8).
int32 DSNaturalAlignment(const TypeDescriptor* td);
// Sets flag 0x10 on the descriptor and, in clusters and variants, on every member.
void TypeSetKeepFlagDeep(TypeDescriptor* td);

// The message-55 methods: (heap, object, argument) -> 0. Outside a layout they do nothing.
int32 FPOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 FPDCOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 ClusterOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 ArrayOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 RefNumOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 TypeDefOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 NumOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 TableOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 ListboxOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 ScaleOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
int32 GraphOAllocMethod(ObjHeap heap, ObjID id, int32 arg);
}
