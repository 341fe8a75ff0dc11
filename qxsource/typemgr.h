// Type manager: the one shared type heap in which every distinct type descriptor is kept once,
// the per-VI type lists that give descriptors their TypeIDs, the reading of a VI's stored type
// heap ('DTHP') into the shared heap, and the collection of descriptors no VI refers to.
//
// Descriptor addresses got from the type heap are valid only until the heap next grows: code
// keeps TypeIDs or ObjIDs and re-derives an address after any call that can allocate.
// Errors: kErrMemFull (2) when the heap cannot grow, kErrGeneric (42) for a VI without a type
// record or current list, kErrBadArg (1) for a stored type heap whose lists or descriptors do not
// fit their blocks.
#pragma once

#include "datatype.h"
#include "objheap.h"
#include "objmsg.h"
#include "resource.h"

// The type heap holds objects of the classes kClassObjHeapHdrExtension (its root),
// kClassList, kClassInstrumentTypeRecord and kClassTypeDescriptor.

// The type heap's root record keeps its two lists in ObjHeapHdrExtension's typeRecords and
// typeList; in a stored 'DTHP' typeList names the VI's type list.

// Fields of other records that the type manager reads and writes.
constexpr uInt32 kVIRecFileVersion = 96;    // VIRecord: version of the environment that saved it
constexpr uInt32 kVIRecTypeRecIndex = 100;  // VIRecord: index of its record in the record list

// File versions whose stored type heaps may hold the type-list word in the other byte order.
constexpr uInt32 kSwappedListWordFirst = 0x3202013;
constexpr uInt32 kSwappedListWordLast = 0x4002020;

// Operation codes of the heap-operation bracket used here.
constexpr int32 kHeapOpLoadTypes = 7;
constexpr int32 kHeapOpCollectTypes = 9;

// Selectors of GetTypeSlot.
constexpr int32 kTypeListCurrent = 0;
constexpr int32 kTypeListOldest = int32(0x80000001u);
constexpr int32 kTypeListNewest = 0x7fffffff;

// One VI's entry in the type heap.
struct MG_PACKED InstrumentTypeRecord {
  uInt32 vi;       // VIRecord handle of the owner
  uInt32 lists;    // ObjID of its List of type lists, oldest first
  uInt32 current;  // ObjID of its current type list
};
static_assert(sizeof(InstrumentTypeRecord) == 12);
static_assert(offsetof(InstrumentTypeRecord, lists) == 4 && offsetof(InstrumentTypeRecord, current) == 8);

extern "C" {
// The shared type heap, made by TypeMgrInit and kept to the end of the process.
extern ObjHeap gTypeHeap;

// Creates the type heap with its two lists and the void descriptor. kErrMemFull on failure.
[[nodiscard]] MgErr TypeMgrInit();
// Gives the VI its type record with two empty type lists, the second one current.
[[nodiscard]] MgErr RegisterVI(Handle vi);
// Disposes of the VI's type record and its lists; kErrGeneric when it has none.
[[nodiscard]] MgErr RemoveInstrTypeRec(Handle vi);
// ObjID of the VI's type record, or 0.
ObjID FindInstrTypeRec(Handle vi);
// Writes each record's index in the record list into its VI.
void RenumberInstrTypeRecs();
// Gives the interned descriptor an id in the VI's current list (the highest empty slot first).
[[nodiscard]] MgErr RegisterTypeID(Handle vi, ObjID td, TypeID* id);
// Reads the VI's stored type heap, resource 'DTHP' of that id in the file, into the shared heap
// and makes its type list the VI's current one. *found (may be null) tells whether the resource
// was there; without one the VI keeps its list and the result is 0. Errors of the resource
// manager and of LoadTypeListFromHeap.
[[nodiscard]] MgErr LoadTypeList(Handle vi, int32 rsrcId, RsrcRefnum file, int32* found);
// Reads a VI's stored type heap (the 'DTHP' resource, detached from its file) into the shared
// heap and makes its type list the VI's current one; the handle is consumed. kErrBadArg for a
// stored heap whose header, blocks, list or descriptors do not fit (the VI keeps its list).
[[nodiscard]] MgErr LoadTypeListFromHeap(Handle vi, Handle stored);

// The address of the slot of the id in the chosen list, or null.
ObjID* GetTypeSlot(ObjHeap fp, TypeID id, int32 selector);
// The interned descriptor of the id, or null; valid until the type heap next grows.
TypeDescriptor* GetTypeDescByID(ObjHeap fp, TypeID id);
// A new id of the destination VI naming the descriptor of the source's id (0: void), or 0.
TypeID TranslateTypeID(ObjHeap dst, ObjHeap src, TypeID id);
// ObjID of the interned copy of the descriptor, or 0 when out of memory; *found is set when
// the descriptor was interned already.
ObjID InternTypeDesc(const TypeDescriptor* td, int32* found);
ObjID InternType(const TypeDescriptor* td);
// Stores the interned descriptor (null empties the slot) in the id's slot. kErrMemFull.
[[nodiscard]] MgErr SetTypeDescForID(ObjHeap fp, TypeID id, const TypeDescriptor* td);
[[nodiscard]] MgErr SetTypeIDFromHeapOffset(ObjHeap fp, TypeID id, ObjID td);
void ClearTypeSlot(ObjHeap fp, TypeID id);
// ObjID of a new descriptor block of that size, or 0.
ObjID AllocTypeBlock(int32 size);
// The order of the sorted list: a descriptor against the address of a list entry.
int32 TypeDescCompare(const void* td, const void* entry);
// Frees every descriptor that no type list refers to.
void CollectTypeGarbage();
// The collector's per-object step: disposes of an unmarked descriptor. Answers 0.
int32 FreeUnmarkedTypeDesc(ObjHeap heap, ObjID id);

// The heap-operation bracket: marks the heap as inside operation code (1 to 13; a nested call
// passes the same code and raises the count) and ends one level.
void BeginHeapOp(ObjHeap heap, int32 code);
void EndHeapOp(ObjHeap heap);

int32 TypeIDToIndex(TypeID id);
TypeID TypeIndexToID(int32 index);
}
