// Type manager and the shared type heap (see typemgr.h).
//
// Every routine here may grow the type heap and so move it: addresses inside it are taken
// anew after each call that can allocate, and lists are named by ObjID.
#include "typemgr.h"
#include "panelobj.h"

#include <cstring>

#include "ansi.h"
#include "dbgtools.h"
#include "memory.h"
#include "objlist.h"
#include "resource.h"
#include "standard.h"
#include "support2.h"

#include <cstdarg>
#include <initializer_list>

extern "C" {
// Keeps one shared heap in which equal type descriptors are stored once, and gives VIs numbered
// slots that refer to them. The heap's root names two lists: the sorted descriptors that
// InternTypeDesc searches, and the per-VI records. A record names its VI, a list of type lists,
// and which of those is current; a type id is a 1-based position in a type list. RegisterTypeID
// fills slots, GetTypeSlot finds them, and CollectTypeGarbage frees descriptors that no slot names
// any more. LoadTypeListFromHeap interns a stored heap's descriptors and installs the translated
// list as the VI's current one. TypeMgrInit has to succeed before any of this works.
ObjHeap gTypeHeap = nullptr;
}

namespace {

// The object's address is worked out anew on each call, so callers can hold an ObjID across
// allocations that move the heap.
uInt32 Word(ObjHeap heap, ObjID id, uInt32 off) {
  uInt32 v;
  std::memcpy(&v, ObjAddr(heap, id) + off, 4);
  return v;
}
void SetWord(ObjHeap heap, ObjID id, uInt32 off, uInt32 v) { std::memcpy(ObjAddr(heap, id) + off, &v, 4); }

// The root id is read from the heap header each time, and the offset counts from the start of the
// root object's data.
uInt32 RootWord(ObjHeap heap, uInt32 off) { return Word(heap, ObjHeapHdr(heap)->root, off); }
void SetRootWord(ObjHeap heap, uInt32 off, uInt32 v) { SetWord(heap, ObjHeapHdr(heap)->root, off, v); }

int32 ListCount(ObjHeap heap, ObjID list) { return int32(Word(heap, list, 0)); }
// A list is a count word followed by its entries, so entry 2 lies at offset 4 + 4 * 2 = 12. The
// index is not checked here; callers keep it below ListCount.
ObjID ListEntry(ObjHeap heap, ObjID list, int32 i) { return Word(heap, list, 4 + 4 * uInt32(i)); }
void SetListEntry(ObjHeap heap, ObjID list, int32 i, ObjID v) { SetWord(heap, list, 4 + 4 * uInt32(i), v); }

uInt32 VIWord(Handle vi, uInt32 off) {
  uInt32 v;
  std::memcpy(&v, *vi + off, 4);
  return v;
}
void SetVIWord(Handle vi, uInt32 off, uInt32 v) { std::memcpy(*vi + off, &v, 4); }

// Answers a copy of the record. It stays valid when the heap moves, but it does not follow later
// writes; LoadTypeListFromHeap relies on that to keep the old current list at hand.
InstrumentTypeRecord Record(ObjID rec) {
  InstrumentTypeRecord r;
  std::memcpy(&r, ObjAddr(gTypeHeap, rec), sizeof r);
  return r;
}

// The mark word of the collector: the copy link in the block header.
uInt32 Mark(ObjHeap heap, ObjID id) { return ObjBlockOf(heap, id)->link; }
// The word serves two purposes: CollectTypeGarbage stores 1 for a descriptor in use, and
// LoadTypeListFromHeap stores the shared-heap id of a stored descriptor. Both call
// ObjHeapClearLinks first, since zero has to mean "not visited yet".
void SetMark(ObjHeap heap, ObjID id, uInt32 v) { ObjBlockOf(heap, id)->link = v; }

// The VI behind a front-panel heap, or null (with a report) for another kind of heap.
Handle VIOfPanel(ObjHeap fp) {
  if (fp == nullptr || *fp == nullptr || ObjHeapHdr(fp)->kind != kObjHeapFrontPanel) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "not a front-panel heap");
    return nullptr;
  }
  // The root keeps the handle as a 32-bit word, so this cast, like the ones from Handle to uInt32
  // below, needs 32-bit pointers.
  return reinterpret_cast<Handle>(RootWord(fp, offsetof(ObjHeapHdrExtension, vi)));
}

// A new empty List in the type heap, or 0.
ObjID NewList() { return ObjNew(gTypeHeap, 4, kClassList); }

// The operation code and nesting count of the heap-operation bracket: two i16 of the root.
constexpr int32 kHeapOpFirst = 1, kHeapOpLast = 13;

int16 RootHalf(ObjHeap heap, uInt32 off) {
  int16 v;
  std::memcpy(&v, ObjAddr(heap, ObjHeapHdr(heap)->root) + off, 2);
  return v;
}
// The value is narrowed to 16 bits, because the operation code and the nesting count are separate
// halves; writing a full word would overwrite two bytes beyond the field.
void SetRootHalf(ObjHeap heap, uInt32 off, int32 v) {
  int16 s = int16(v);
  std::memcpy(ObjAddr(heap, ObjHeapHdr(heap)->root) + off, &s, 2);
}

// True when id is the data of a used block of the heap (the walk follows the block sizes, which
// the conversion of a stored heap has checked).
bool IsObject(ObjHeap heap, ObjID id) {
  const ObjHeapHeader* h = ObjHeapHdr(heap);
  // The header's end is the offset of the last byte, inclusive, which is why the walk runs while
  // off <= end and the room left in a block is end + 1 - off.
  if (id < h->first + kObjBlockHeaderSize || id > h->end) return false;
  for (uInt32 off = h->first; off <= h->end;) {
    const ObjBlock* b = reinterpret_cast<const ObjBlock*>(*heap + off);
    // The two low bits of the size word are flags, one of them marking a free block, so they are
    // masked off before the size is used as a step.
    uInt32 size = b->sizeFlags & ~3u;
    // The minimum size guarantees that the walk advances, since a zero size would loop forever.
    // The upper limit keeps the next header read inside the heap.
    if (size < kObjFragmentSize || size > h->end + 1 - off) return false;
    if (off + kObjBlockHeaderSize == id) return (b->sizeFlags & kObjBlockFree) == 0;
    // Blocks are visited in ascending order, so once a data offset has passed id, the id points
    // into the middle of a block and is no object.
    if (off + kObjBlockHeaderSize > id) return false;
    off += size;
  }
  return false;
}

// An object of the class with at least minSize usable bytes.
bool IsObjectOf(ObjHeap heap, ObjID id, int32 classId, int32 minSize) {
  // IsObject has to come first: the class and size are looked up through the id, which is
  // meaningful only once it is known to name a used block.
  return IsObject(heap, id) && ObjClassOf(heap, id) == classId && ObjGetSize(heap, id) >= minSize;
}

// The per-object conversion of a stored type heap: the classes such a heap holds. Objects of
// other classes are left alone; nothing reads them.
int32 StandardizeTypeHeapObject(ObjHeap heap, ObjID id, ...) {
  // The direction arrives as the first variable argument and is handed on to the swap routine
  // chosen by the object's class.
  va_list ap;
  va_start(ap, id);
  int32 direction = va_arg(ap, int32);
  va_end(ap);
  switch (ObjClassOf(heap, id)) {
    case kClassTypeDescriptor: SwapTypeDescriptorIn(ObjAddr(heap, id), ObjGetSize(heap, id), direction); break;
    case kClassList: SwapObjList(heap, id, direction); break;
    case kClassObjHeapHdrExtension: (void)HdrExtOStandardizeMethod(heap, id, direction); break;
    default: break;
  }
  return 0;
}

}  // namespace

extern "C" {

// Ids start at 1, so index 0 is id 1 and index 4 is id 5. That leaves id 0 free, which
// TranslateTypeID reads as the void type.
int32 TypeIDToIndex(TypeID id) { return id - 1; }
TypeID TypeIndexToID(int32 index) { return index + 1; }

namespace {
// The new shared type heap's lists, the sorted one holding the void type: false when memory ran out.
bool FillTypeHeap(ObjHeap heap) {
  ObjID records = NewList();
  if (records == 0) return false;
  // The list is hung on the root at once. When a later step fails, nothing is undone here, because
  // TypeMgrInit disposes the whole heap.
  SetRootWord(heap, offsetof(ObjHeapHdrExtension, typeRecords), records);
  ObjID sorted = NewList();
  if (sorted == 0) return false;
  SetRootWord(heap, offsetof(ObjHeapHdrExtension, typeList), sorted);
  const TypeDescriptor* voidType = BuiltinType(kTDVoid);
  ObjID v = AllocTypeBlock(voidType->size);
  if (v == 0) return false;
  std::memcpy(ObjAddr(heap, v), voidType, size_t(voidType->size));
  sorted = RootWord(heap, offsetof(ObjHeapHdrExtension, typeList));
  if (OListInsert(heap, &sorted, v, 0) != kNoErr) return false;
  // OListInsert takes the list id by address and may replace it, so the root must be given the id
  // it leaves behind.
  SetRootWord(heap, offsetof(ObjHeapHdrExtension, typeList), sorted);
  return true;
}
}  // namespace

MgErr TypeMgrInit() {
  ObjHeap heap = ObjHeapNew(kTypeHeapExtra, kObjHeapTypes, kTypeHeapRootSize, kClassObjHeapHdrExtension);
  if (heap == nullptr) return kErrMemFull;
  if (ObjHeapHdr(heap)->root != 0) {
    gTypeHeap = heap;  // the list and type allocations work on the shared heap
    if (FillTypeHeap(heap)) return kNoErr;
    // Cleared before the heap is disposed, so that the null checks in the other routines see that
    // there is no type heap.
    gTypeHeap = nullptr;
  }
  ObjHeapDispose(heap);
  return kErrMemFull;
}

// Answers a block whose contents the caller must fill in; it is in no list yet. A size below the
// descriptor head, or a missing heap, answers 0 just as a failed allocation does.
ObjID AllocTypeBlock(int32 size) {
  if (gTypeHeap == nullptr || size < kTDHeadSize) return 0;
  return ObjNew(gTypeHeap, size, kClassTypeDescriptor);
}

// The order of the sorted list: first by the 16-bit size, then by the bytes. A descriptor of size
// 4 thus comes before any of size 8, whatever they contain. The entry argument points at a list
// word holding an ObjID, not at a descriptor.
int32 TypeDescCompare(const void* td, const void* entry) {
  ObjID e;
  std::memcpy(&e, entry, 4);
  const uInt8* a = static_cast<const uInt8*>(td);
  const uInt8* b = ObjAddr(gTypeHeap, e);
  if (a == b) return 0;
  uInt16 sa, sb;
  std::memcpy(&sa, a, 2);
  std::memcpy(&sb, b, 2);
  if (sa != sb) return sa < sb ? -1 : 1;
  return BlockCompare(a, b, sa);
}

// Answers the shared block equal to td, adding one when there is none, so equal descriptors can be
// compared by id. A caller whose td points into the type heap must not use that pointer
// afterwards, since the heap may have moved.
ObjID InternTypeDesc(const TypeDescriptor* td, int32* found) {
  if (found != nullptr) *found = 0;
  if (gTypeHeap == nullptr || td == nullptr || td->size < kTDHeadSize) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "InternTypeDesc: no descriptor");
    return 0;
  }
  ObjID sorted = RootWord(gTypeHeap, offsetof(ObjHeapHdrExtension, typeList));
  int32 r = BinarySearch(ObjAddr(gTypeHeap, sorted) + 4, ListCount(gTypeHeap, sorted), 4, td, TypeDescCompare);
  if (r >= 0) {
    if (found != nullptr) *found = 1;
    return ListEntry(gTypeHeap, sorted, r);
  }
  int32 size = td->size;
  // A descriptor inside the type heap moves with it while the block is allocated.
  const uInt8* p = reinterpret_cast<const uInt8*>(td);
  uInt8* base = *gTypeHeap;
  int32 heapSize = reinterpret_cast<const BlockHeader*>(base - sizeof(BlockHeader))->size;
  bool inside = p >= base && p < base + heapSize;
  // Only the distance from the heap's start survives a move. For a td 200 bytes into the heap, the
  // copy below reads from the new base + 200, while an outside td is read where it was.
  uInt32 offset = inside ? uInt32(p - base) : 0;
  ObjID blk = AllocTypeBlock(size);
  if (blk == 0) return 0;
  std::memmove(ObjAddr(gTypeHeap, blk), inside ? *gTypeHeap + offset : p, size_t(size));
  sorted = RootWord(gTypeHeap, offsetof(ObjHeapHdrExtension, typeList));
  // A failed insertion leaves the block unlisted for the collector.
  if (OListInsert(gTypeHeap, &sorted, blk, -1 - r) != kNoErr) return 0;
  SetRootWord(gTypeHeap, offsetof(ObjHeapHdrExtension, typeList), sorted);
  return blk;
}

ObjID InternType(const TypeDescriptor* td) { return InternTypeDesc(td, nullptr); }

// Uses the index cached in the VI instead of searching, then checks that the record found names
// the same VI. The check catches a stale index, for example after the VI's record has been
// removed.
ObjID FindInstrTypeRec(Handle vi) {
  if (gTypeHeap == nullptr || vi == nullptr) return 0;
  ObjID records = RootWord(gTypeHeap, offsetof(ObjHeapHdrExtension, typeRecords));
  if (records == 0) return 0;
  // The index is compared as unsigned, so a negative value stored in the VI is a very large number
  // here and is rejected too.
  uInt32 idx = VIWord(vi, kVIRecTypeRecIndex);
  if (idx >= uInt32(ListCount(gTypeHeap, records))) {
    DbgPrintf("Error: FindInstrTypeRec: cached idx out of range");
    return 0;
  }
  ObjID rec = ListEntry(gTypeHeap, records, int32(idx));
  if (rec == 0 || Record(rec).vi != reinterpret_cast<uInt32>(vi)) {
    DbgPrintf("Error: FindInstrTypeRec: cached idx invalid");
    return 0;
  }
  return rec;
}

// Must follow each change to the record list that shifts positions, because FindInstrTypeRec
// trusts the cached index only as far as it matches the record there. Empty entries are skipped,
// but still count as positions.
void RenumberInstrTypeRecs() {
  if (gTypeHeap == nullptr) return;
  ObjID records = RootWord(gTypeHeap, offsetof(ObjHeapHdrExtension, typeRecords));
  if (records == 0) return;
  int32 n = ListCount(gTypeHeap, records);
  for (int32 i = 0; i < n; ++i) {
    ObjID rec = ListEntry(gTypeHeap, records, i);
    if (rec == 0) continue;
    Handle vi = reinterpret_cast<Handle>(Record(rec).vi);
    if (vi != nullptr) SetVIWord(vi, kVIRecTypeRecIndex, uInt32(i));
  }
}

// Builds a record whose list of type lists starts as {oldest, current}, two separate empty lists.
// If any step fails, everything made so far is taken back and the remaining VIs keep valid
// indexes.
MgErr RegisterVI(Handle vi) {
  if (gTypeHeap == nullptr || vi == nullptr) return kErrBadArg;
  ObjHeap heap = gTypeHeap;
  ObjID rec = ObjNew(heap, sizeof(InstrumentTypeRecord), kClassInstrumentTypeRecord);
  if (rec == 0) return kErrMemFull;
  SetWord(heap, rec, offsetof(InstrumentTypeRecord, vi), reinterpret_cast<uInt32>(vi));
  ObjID records = RootWord(heap, offsetof(ObjHeapHdrExtension, typeRecords));
  MgErr err = OListInsert(heap, &records, rec, kOListAppend);
  if (err != kNoErr) {
    ObjDispose(heap, rec);
    return err;
  }
  SetRootWord(heap, offsetof(ObjHeapHdrExtension, typeRecords), records);
  ObjID lists = NewList(), oldest = 0, current = 0;
  if (lists != 0) oldest = NewList();
  if (oldest != 0) current = NewList();
  // Each list is created only when the one before it succeeded, so testing current alone covers
  // all three allocations.
  err = current == 0 ? kErrMemFull : OListInsert(heap, &lists, oldest, kOListAppend);
  if (err == kNoErr) err = OListInsert(heap, &lists, current, kOListAppend);
  if (err != kNoErr) {
    for (ObjID o : {current, oldest, lists})
      if (o != 0) ObjDispose(heap, o);
    (void)OListRemove(heap, RootWord(heap, offsetof(ObjHeapHdrExtension, typeRecords)), rec);
    ObjDispose(heap, rec);
    RenumberInstrTypeRecs();
    return err;
  }
  SetWord(heap, rec, offsetof(InstrumentTypeRecord, lists), lists);
  SetWord(heap, rec, offsetof(InstrumentTypeRecord, current), current);
  RenumberInstrTypeRecs();
  return kNoErr;
}

// Disposes the VI's type lists and its record, but not the descriptors they name. Those may be
// shared with other VIs and stay until CollectTypeGarbage finds them unused.
MgErr RemoveInstrTypeRec(Handle vi) {
  ObjID rec = FindInstrTypeRec(vi);
  if (rec == 0) return kErrGeneric;
  ObjHeap heap = gTypeHeap;
  ObjID lists = Record(rec).lists;
  if (lists != 0) {
    for (int32 i = 0, n = ListCount(heap, lists); i < n; ++i) {
      ObjID l = ListEntry(heap, lists, i);
      if (l != 0) ObjDispose(heap, l);
    }
    ObjDispose(heap, lists);
  }
  ObjDispose(heap, rec);
  (void)OListRemove(heap, RootWord(heap, offsetof(ObjHeapHdrExtension, typeRecords)), rec);
  RenumberInstrTypeRecs();
  return kNoErr;
}

// Puts td in the VI's current list and answers its position as an id. Nothing checks whether td is
// already there, so registering it twice gives two ids.
MgErr RegisterTypeID(Handle vi, ObjID td, TypeID* id) {
  ObjID rec = FindInstrTypeRec(vi);
  if (rec == 0) {
    DbgPrintf("Error: RegisterTypeID: could not find instrTypeRec");
    return kErrGeneric;
  }
  ObjHeap heap = gTypeHeap;
  ObjID current = Record(rec).current;
  if (current == 0) {
    DbgPrintf("Error: RegisterTypeID: could not find typeList");
    return kErrGeneric;
  }
  int32 n = ListCount(heap, current);
  // Empty slots are reused from the end. In {A, 0, B, 0, C} the scan stops at index 3 and answers
  // id 4; with no empty slot, td is appended to the five entries and gets id 6.
  for (int32 i = n - 1; i >= 0; --i) {
    if (ListEntry(heap, current, i) == 0) {
      SetListEntry(heap, current, i, td);
      if (id != nullptr) *id = TypeIndexToID(i);
      return kNoErr;
    }
  }
  ObjID before = current;
  MG_TRY(OListInsert(heap, &current, td, kOListAppend));
  // Growing the list can give it a new id. The current list is named both in the record and among
  // the record's lists, so both places have to change together.
  if (current != before) {
    SetWord(heap, rec, offsetof(InstrumentTypeRecord, current), current);
    if (OListReplace(heap, Record(rec).lists, before, current) < 0)
      DBFailure(MG_SOURCE_FILE, __LINE__, "RegisterTypeID: current list not among the lists");
  }
  if (id != nullptr) *id = TypeIndexToID(ListCount(heap, current) - 1);
  return kNoErr;
}

// Answers an address inside the type heap, good only until the next call that can allocate; the
// callers here read or write the slot at once. Answers null for an unknown VI, a missing list or
// an id outside 1 to the list's count.
ObjID* GetTypeSlot(ObjHeap fp, TypeID id, int32 selector) {
  Handle vi = VIOfPanel(fp);
  if (vi == nullptr) return nullptr;
  ObjID rec = FindInstrTypeRec(vi);
  if (rec == 0) return nullptr;
  ObjHeap heap = gTypeHeap;
  InstrumentTypeRecord r = Record(rec);
  ObjID list = r.current;
  if (selector != kTypeListCurrent) {
    int32 n = ListCount(heap, r.lists);
    int32 pos;
    if (selector == kTypeListOldest) pos = 0;
    else if (selector == kTypeListNewest) pos = n - 1;
    else pos = OListFind(heap, r.lists, r.current) - selector;
    if (pos < 0 || pos >= n) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "GetTypeSlot: no such type list");
      return nullptr;
    }
    list = ListEntry(heap, r.lists, pos);
  }
  if (list == 0 || id < 1 || id > ListCount(heap, list)) return nullptr;
  return reinterpret_cast<ObjID*>(ObjAddr(heap, list) + 4 + 4 * (id - 1));
}

// The slot is only a step on the way: its ObjID is copied out and turned into the descriptor's
// address. That address, too, ends with the next allocation, so callers that need the descriptor
// longer must copy it.
TypeDescriptor* GetTypeDescByID(ObjHeap fp, TypeID id) {
  ObjID* slot = GetTypeSlot(fp, id, kTypeListCurrent);
  ObjID td = 0;
  if (slot != nullptr) std::memcpy(&td, slot, 4);
  if (td == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "GetTypeDescByID: no descriptor for the id");
    return nullptr;
  }
  return reinterpret_cast<TypeDescriptor*>(ObjAddr(gTypeHeap, td));
}

// Both VIs refer to the same shared heap, so only the ObjID is carried over and no descriptor is
// copied. Each successful call registers a slot in dst's VI, even when that VI already has one for
// the same type.
TypeID TranslateTypeID(ObjHeap dst, ObjHeap src, TypeID id) {
  ObjID td = 0;
  if (id != 0) {
    ObjID* slot = GetTypeSlot(src, id, kTypeListCurrent);
    if (slot != nullptr) std::memcpy(&td, slot, 4);
    if (td == 0) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "TranslateTypeID: no descriptor for the id");
      return 0;
    }
  } else {
    // Entry 0 of the sorted list is taken as the void type. FillTypeHeap puts it there, and the
    // collector keeps that entry even when no VI uses it.
    td = ListEntry(gTypeHeap, RootWord(gTypeHeap, offsetof(ObjHeapHdrExtension, typeList)), 0);
  }
  Handle vi = VIOfPanel(dst);
  TypeID out = 0;
  if (vi == nullptr || RegisterTypeID(vi, td, &out) != kNoErr) return 0;
  return out;
}

MgErr SetTypeIDFromHeapOffset(ObjHeap fp, TypeID id, ObjID td) {
  ObjID* slot = GetTypeSlot(fp, id, kTypeListCurrent);
  if (slot == nullptr) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "no slot for the id");
    return kNoErr;
  }
  // A td of 0 empties the slot without shifting the others, so existing ids keep their meaning,
  // and RegisterTypeID may hand this id out again.
  std::memcpy(slot, &td, 4);
  return kNoErr;
}

MgErr SetTypeDescForID(ObjHeap fp, TypeID id, const TypeDescriptor* td) {
  ObjID obj = 0;
  if (td != nullptr) {
    // Interning comes before the slot is looked up, because it can move the type heap and would
    // leave a slot address taken earlier pointing at old memory.
    obj = InternType(td);
    if (obj == 0) return kErrMemFull;
  }
  return SetTypeIDFromHeapOffset(fp, id, obj);
}

void ClearTypeSlot(ObjHeap fp, TypeID id) { (void)SetTypeIDFromHeapOffset(fp, id, 0); }

int32 FreeUnmarkedTypeDesc(ObjHeap heap, ObjID id) {
  // The class test matters as much as the mark: lists and records are never marked, and without it
  // the sweep would dispose them as well.
  if (ObjClassOf(heap, id) == kClassTypeDescriptor && Mark(heap, id) == 0) ObjDispose(heap, id);
  return 0;
}

// Marks the descriptors named by any type list of any VI, then frees the rest. With sorted {V, A,
// B, C} and only B in use, V and B are marked, the list becomes {V, 0, B, 0}, A and C are
// disposed, and compaction leaves {V, B}.
void CollectTypeGarbage() {
  ObjHeap heap = gTypeHeap;
  if (heap == nullptr) return;
  if (ObjHeapHdr(heap)->flags & kObjHeapInOperation) {
    DbgPrintf("Not a good time to collect garbage from type heap.");
    return;
  }
  ObjHeapClearLinks(heap);
  BeginHeapOp(heap, kHeapOpCollectTypes);
  ObjID records = RootWord(heap, offsetof(ObjHeapHdrExtension, typeRecords));
  for (int32 i = 0, n = ListCount(heap, records); i < n; ++i) {
    ObjID rec = ListEntry(heap, records, i);
    if (rec == 0) continue;
    ObjID lists = Record(rec).lists;
    for (int32 j = 0, m = lists ? ListCount(heap, lists) : 0; j < m; ++j) {
      ObjID list = ListEntry(heap, lists, j);
      for (int32 k = 0, c = list ? ListCount(heap, list) : 0; k < c; ++k) {
        ObjID td = ListEntry(heap, list, k);
        if (td != 0) SetMark(heap, td, 1);
      }
    }
  }
  ObjID sorted = RootWord(heap, offsetof(ObjHeapHdrExtension, typeList));
  int32 n = ListCount(heap, sorted);
  if (n > 0) SetMark(heap, ListEntry(heap, sorted, 0), 1);
  for (int32 i = 0; i < n; ++i) {
    ObjID td = ListEntry(heap, sorted, i);
    // Emptied before the sweep, while the descriptor's mark can still be read; afterwards the
    // entry would name a disposed block.
    if (td != 0 && Mark(heap, td) == 0) SetListEntry(heap, sorted, i, 0);
  }
  (void)ObjHeapForEach(heap, FreeUnmarkedTypeDesc);
  EndHeapOp(heap);
  // The holes have to go before the next search, because TypeDescCompare reads each entry it is
  // given as a descriptor's id.
  OListCompact(heap, RootWord(heap, offsetof(ObjHeapHdrExtension, typeList)));
}

// Operations nest only with the same code. Two Begin calls bring the count to 2, the first
// EndHeapOp lowers it to 1 with the flag still set, and the second clears the flag and the code.
void BeginHeapOp(ObjHeap heap, int32 code) {
  if (heap == nullptr || code < kHeapOpFirst || code > kHeapOpLast || ObjHeapHdr(heap)->root == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "BeginHeapOp: bad heap or operation code");
    return;
  }
  ObjHeapHeader* h = ObjHeapHdr(heap);
  if (h->flags & kObjHeapInOperation) {
    if (RootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCode)) != code) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "BeginHeapOp: another operation is under way");
      return;
    }
    SetRootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCount),
                RootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCount)) + 1);
    return;
  }
  h->flags |= kObjHeapInOperation;
  SetRootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCode), code);
  SetRootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCount), 1);
}

void EndHeapOp(ObjHeap heap) {
  if (heap == nullptr || ObjHeapHdr(heap)->root == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "EndHeapOp: bad heap");
    return;
  }
  int32 count = RootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCount)) - 1;
  if (count < 0 || !(ObjHeapHdr(heap)->flags & kObjHeapInOperation)) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "EndHeapOp: no operation under way");
    return;
  }
  SetRootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCount), count);
  if (count == 0) {
    ObjHeapHdr(heap)->flags &= ~kObjHeapInOperation;
    SetRootHalf(heap, offsetof(ObjHeapHdrExtension, heapOpCode), 0);
  }
}

// ---- Loading a VI's stored type heap -------------------------------------------------------

MgErr LoadTypeList(Handle vi, int32 rsrcId, RsrcRefnum file, int32* found) {
  if (found != nullptr) *found = 0;
  Handle stored = nullptr;
  MgErr err = RGet(file, kObjHeapTypes, rsrcId, &stored);
  // A VI without a stored type heap keeps its current (empty) list.
  if (err == kErrRsrcNotFound) return kNoErr;
  if (err != kNoErr) return err;
  // Set as soon as the resource has been read, so found can be 1 even though a later step answers
  // an error.
  if (found != nullptr) *found = 1;
  MG_TRY(RDetachResource(stored));
  return LoadTypeListFromHeap(vi, stored);
}

// Takes ownership of stored and disposes it on success and failure alike, so the caller must not
// touch it again. On an error the VI keeps its previous current list; descriptors interned by then
// stay in the shared heap until a collection.
MgErr LoadTypeListFromHeap(Handle vi, Handle stored) {
  if (stored == nullptr) return kErrBadArg;
  if (vi == nullptr || gTypeHeap == nullptr || AZGetHandleSize(stored) < int32(kObjHeapHeaderSize)) {
    // Released as a plain handle here, because its size and header have not yet been accepted as
    // those of an object heap.
    AZDisposeHandle(stored);
    return kErrBadArg;
  }
  ObjHeapLink(stored);
  MgErr err = ObjHeapSwap(stored, StandardizeTypeHeapObject, 0);
  if (err == kNoErr) err = ObjHeapFixFreeList(stored);
  ObjID root = err == kNoErr ? ObjHeapHdr(stored)->root : 0;
  if (err == kNoErr &&
      !IsObjectOf(stored, root, kClassObjHeapHdrExtension, int32(offsetof(ObjHeapHdrExtension, typeList)) + 4))
    err = kErrBadArg;
  ObjID list = 0;
  if (err == kNoErr) {
    list = RootWord(stored, offsetof(ObjHeapHdrExtension, typeList));
    uInt32 version = VIWord(vi, kVIRecFileVersion);
    // For this range of file versions the list word may still be in the other byte order. It is
    // swapped only when it names no object as it stands: 0x40010000, for example, becomes
    // 0x00000140, and IsObjectOf then has to accept the result.
    if (version >= kSwappedListWordFirst && version <= kSwappedListWordLast && !IsObject(stored, list)) {
      list = uInt32(__builtin_bswap32(list));
      SetRootWord(stored, offsetof(ObjHeapHdrExtension, typeList), list);
    }
    if (!IsObjectOf(stored, list, kClassList, 4)) err = kErrBadArg;
  }
  int32 count = err == kNoErr ? ListCount(stored, list) : 0;
  // The count comes from the file, so it is held against the block's real size: 24 usable bytes
  // leave room for (24 - 4) / 4 = 5 entries.
  if (err == kNoErr && (count < 0 || count > (ObjGetSize(stored, list) - 4) / 4)) err = kErrBadArg;
  if (err != kNoErr) {
    ObjHeapDispose(stored);
    return err;
  }
  ObjHeapClearLinks(stored);
  BeginHeapOp(stored, kHeapOpLoadTypes);
  for (int32 i = 0; i < count && err == kNoErr; ++i) {
    ObjID e = ListEntry(stored, list, i);
    if (e == 0) continue;
    if (!IsObjectOf(stored, e, kClassTypeDescriptor, kTDHeadSize) ||
        TypeDescCheck(ObjAddr(stored, e), ObjGetSize(stored, e)) != kNoErr) {
      err = kErrBadArg;
      break;
    }
    // Equal stored descriptors are interned once: the translation waits in the mark word.
    if (Mark(stored, e) == 0) {
      ObjID t = InternType(reinterpret_cast<const TypeDescriptor*>(ObjAddr(stored, e)));
      if (t == 0) {
        err = kErrMemFull;
        break;
      }
      SetMark(stored, e, t);
    }
    SetListEntry(stored, list, i, Mark(stored, e));
  }
  if (err == kNoErr) {
    // Copied only after the loop has replaced each non-empty entry with its shared-heap id, so the
    // words in the copy already mean the right thing there. Empty entries stay 0, which keeps the
    // stored positions, and so the ids, unchanged.
    ObjID copy = ObjCopyToHeap(stored, list, gTypeHeap);
    if (copy == 0) {
      err = kErrMemFull;
    } else {
      ObjID records = RootWord(gTypeHeap, offsetof(ObjHeapHdrExtension, typeRecords));
      uInt32 idx = VIWord(vi, kVIRecTypeRecIndex);
      ObjID rec =
          records != 0 && idx < uInt32(ListCount(gTypeHeap, records)) ? ListEntry(gTypeHeap, records, int32(idx)) : 0;
      // Makes the same test as FindInstrTypeRec. Without a matching record nothing would refer to
      // the copied list, so it is disposed again.
      if (rec == 0 || Record(rec).vi != reinterpret_cast<uInt32>(vi)) {
        DBFailure(MG_SOURCE_FILE, __LINE__, "LoadTypeList: the VI has no type record");
        ObjDispose(gTypeHeap, copy);
        err = kErrGeneric;
      } else {
        InstrumentTypeRecord r = Record(rec);
        SetWord(gTypeHeap, rec, offsetof(InstrumentTypeRecord, current), copy);
        if (OListReplace(gTypeHeap, r.lists, r.current, copy) < 0)
          DBFailure(MG_SOURCE_FILE, __LINE__, "LoadTypeList: current list not among the lists");
        // The old list goes last, once neither the record nor its lists name it; r still holds its
        // id because it was copied before the record changed.
        if (r.current != 0) ObjDispose(gTypeHeap, r.current);
      }
    }
  }
  EndHeapOp(stored);
  ObjHeapDispose(stored);
  return err;
}

}  // extern "C"
