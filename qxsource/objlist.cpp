// Object lists (see objlist.h).
#include "objlist.h"

#include <cstring>

#include "dbgtools.h"

namespace {

// The stored count bounded by the entries the block holds.
int32 Count(ObjHeap heap, ObjID list) {
  // A stored count of 10 in a 16-byte block reads as 3, since (16 - 4) / 4 = 3, so loops over the
  // list stay inside the block. A negative count reads as 0.
  int32 n;
  std::memcpy(&n, ObjAddr(heap, list), 4);
  const int32 room = (ObjGetSize(heap, list) - 4) / 4;
  return n < 0 ? 0 : n > room ? room : n;
}
// The minimum size of 4 guarantees the count word, which Count reads without a check of its own.
bool ListOK(ObjHeap heap, ObjID list) { return ObjIDInUse(heap, list, 4) != 0; }
void SetCount(ObjHeap heap, ObjID list, int32 n) { std::memcpy(ObjAddr(heap, list), &n, 4); }
// Entry i starts at byte 4 + 4 * i, after the count word. The index is not checked here; callers
// bound it by Count first.
ObjID Entry(ObjHeap heap, ObjID list, int32 i) {
  ObjID v;
  std::memcpy(&v, ObjAddr(heap, list) + 4 + 4 * i, 4);
  return v;
}
void SetEntry(ObjHeap heap, ObjID list, int32 i, ObjID v) { std::memcpy(ObjAddr(heap, list) + 4 + 4 * i, &v, 4); }

// Shrinking a block never moves it, so the result can be ignored.
void Shrink(ObjHeap heap, ObjID list, int32 size) {
  ObjID id = list;
  (void)ObjSetSize(heap, &id, size);
}

}  // namespace

extern "C" {

Bool32 ObjIDInUse(ObjHeap heap, ObjID id, int32 minSize) {
  if (heap == nullptr || *heap == nullptr || id == 0 || ObjCheckID(heap, id) != kNoErr) return 0;
  const ObjHeapHeader* hdr = ObjHeapHdr(heap);
  // The subtraction is unsigned, so this also keeps id far enough above the heap's first byte for
  // a block header to fit before it.
  if (id - hdr->first < kObjBlockHeaderSize) return 0;
  const uInt32 sizeFlags = ObjBlockOf(heap, id)->sizeFlags;
  const uInt32 size = sizeFlags & ~(kObjBlockFree | kObjBlockPadded);
  // The block must end inside the heap: size - 12 <= end + 1 - id, in subtractions.
  if ((sizeFlags & kObjBlockFree) != 0 || size < kObjBlockHeaderSize || size - kObjBlockHeaderSize > hdr->end + 1 - id)
    return 0;
  // ObjGetSize is asked only once the header has passed the checks above.
  return minSize <= ObjGetSize(heap, id) ? 1 : 0;
}

int32 OListCount(ObjHeap heap, ObjID list) { return ListOK(heap, list) ? Count(heap, list) : 0; }

// An unusable list counts as 0 entries, so the range test rejects it too. A result of 0 can also
// be an empty slot.
ObjID OListAt(ObjHeap heap, ObjID list, int32 i) {
  return i >= 0 && i < OListCount(heap, list) ? Entry(heap, list, i) : 0;
}

MgErr OListInsert(ObjHeap heap, ObjID* list, ObjID obj, int32 position) {
  if (heap == nullptr || list == nullptr || *list == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "OListInsert: no list");
    return kErrBadArg;
  }
  if (!ListOK(heap, *list)) return kErrBadArg;
  int32 count = Count(heap, *list);
  int32 size = ObjGetSize(heap, *list);
  // The count word and one more entry need count * 4 + 8 bytes. With 3 entries in 16 bytes, 16 <
  // 20 holds and the block grows to (16 + 16) & ~15 = 32.
  if (size < count * 4 + 8) {
    ObjID id = *list;
    MG_TRY(ObjSetSize(heap, &id, (size + 16) & ~15));
    *list = id;
  }
  if (position < 0) position = 0;
  if (position > count) position = count;
  // Taken after the resize, because growing can move the block.
  UPtr entries = ObjAddr(heap, *list) + 4;
  std::memmove(entries + 4 * (position + 1), entries + 4 * position, size_t(count - position) * 4);
  SetEntry(heap, *list, position, obj);
  SetCount(heap, *list, count + 1);
  return kNoErr;
}

// Unlike OListAt, an index out of range is clamped: -1 removes the first entry, a too large one
// the last.
ObjID OListRemoveAt(ObjHeap heap, ObjID list, int32 index) {
  if (!ListOK(heap, list)) return 0;
  int32 count = Count(heap, list);
  if (count <= 0) return 0;
  if (index < 0) index = 0;
  if (index > count - 1) index = count - 1;
  ObjID removed = Entry(heap, list, index);
  UPtr entries = ObjAddr(heap, list) + 4;
  std::memmove(entries + 4 * index, entries + 4 * (index + 1), size_t(count - 1 - index) * 4);
  SetEntry(heap, list, count - 1, 0);
  SetCount(heap, list, count - 1);
  int32 size = ObjGetSize(heap, list);
  // The remaining entries need count * 4 bytes, count being the old one. With 7 entries in 48
  // bytes, 48 > 44 shrinks the block to 32, enough for the 28 still used.
  if (size > count * 4 + 16) Shrink(heap, list, (size & 15) != 0 ? size & ~15 : size - 16);
  return removed;
}

int32 OListFind(ObjHeap heap, ObjID list, ObjID obj) {
  if (!ListOK(heap, list)) return -1;
  // Searching from the end makes the last of several duplicates the one found, and so the one
  // OListRemove and OListReplace act on.
  for (int32 i = Count(heap, list) - 1; i >= 0; --i)
    if (Entry(heap, list, i) == obj) return i;
  return -1;
}

int32 OListRemove(ObjHeap heap, ObjID list, ObjID obj) {
  if (obj == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "OListRemove: object 0");
    return 0;
  }
  int32 i = OListFind(heap, list, obj);
  if (i < 0) return 0;
  (void)OListRemoveAt(heap, list, i);
  return 1;
}

int32 OListReplace(ObjHeap heap, ObjID list, ObjID oldObj, ObjID newObj) {
  int32 i = OListFind(heap, list, oldObj);
  // A newObj of 0 leaves an empty slot that still counts, until OListCompact closes it.
  if (i >= 0) SetEntry(heap, list, i, newObj);
  return i;
}

void OListCompact(ObjHeap heap, ObjID list) {
  if (list == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "OListCompact: list 0");
    return;
  }
  if (!ListOK(heap, list)) return;
  int32 count = Count(heap, list), kept = 0;
  for (int32 i = 0; i < count; ++i) {
    ObjID e = Entry(heap, list, i);
    // kept never exceeds i, so no unread entry is overwritten and the order stays.
    if (e != 0) SetEntry(heap, list, kept++, e);
  }
  for (int32 i = kept; i < count; ++i) SetEntry(heap, list, i, 0);
  SetCount(heap, list, kept);
  // Rounds up to 16 bytes: 3 entries need 16, 4 entries need 20 and get 32.
  int32 want = (kept * 4 + 4 + 15) & ~15;
  if (want < ObjGetSize(heap, list)) Shrink(heap, list, want);
}

uInt32 ObjReturnFirstArg(uInt32 arg) { return arg; }
int32 PanelReturnZero1592() { return 0; }
int32 PanelReturnZero1593() { return 0; }

}  // extern "C"
