// Object heaps: header, blocks, first-fit allocation with fragments and merging, growth,
// resizing, walks, the stored big-endian form and the global list of live heaps.
#include "objheap.h"

#include <cstring>

#include "bigend.h"
#include "dbgtools.h"
#include "memory.h"

namespace {

ObjHeap gHeapList;          // the most recently created or linked heap; 0 when there is none
ObjHeapWatchRec* gWatches;  // the innermost watch first

constexpr uInt32 kSizeMask = ~uInt32(3);
// Object sizes beyond this cannot be had in a 32-bit heap.
constexpr uInt32 kMaxObjSize = 0x7FFFF000u;

inline uInt32 BlockSize(const ObjBlock* b) { return b->sizeFlags & kSizeMask; }
inline bool IsFree(const ObjBlock* b) { return (b->sizeFlags & kObjBlockFree) != 0; }
inline ObjBlock* BlockAt(ObjHeap heap, uInt32 off) { return reinterpret_cast<ObjBlock*>(*heap + off); }
// A 32-bit word of the heap by its offset (every header and block word lies on a multiple of 4).
inline uInt32* WordAt(ObjHeap heap, uInt32 off) { return reinterpret_cast<uInt32*>(*heap + off); }
constexpr uInt32 kFreeHeadWord = offsetof(ObjHeapHeader, freeHead);
constexpr uInt32 kLinkWord = offsetof(ObjBlock, link);

// Block size for an object of n bytes (n rounded up to even, plus the header, rounded up to a
// multiple of 4) and whether that last rounding added two pad bytes.
struct BlockNeed {
  uInt32 size;
  uInt32 padBit;
};
BlockNeed NeedFor(uInt32 n) {
  uInt32 data = (n + 1) & ~uInt32(1);
  uInt32 size = (data + kObjBlockHeaderSize + 3) & kSizeMask;
  return {size, size - (data + kObjBlockHeaderSize) == 2 ? kObjBlockPadded : 0};
}

inline uInt32 UsableSize(const ObjBlock* b) {
  return BlockSize(b) - kObjBlockHeaderSize - ((b->sizeFlags & kObjBlockPadded) ? 2 : 0);
}

bool OnHeapList(ObjHeap heap) {
  if (heap == nullptr) return false;
  for (ObjHeap h = gHeapList; h != nullptr; h = reinterpret_cast<ObjHeap>(ObjHeapHdr(h)->nextHeap)) {
    if (h == heap) return true;
  }
  return false;
}

// The busy bit catches a nested entry into the free-list code of one heap.
bool ObjHeapLock(ObjHeap heap) {
  ObjHeapHeader* hdr = ObjHeapHdr(heap);
  if (hdr->flags & kObjHeapBusy) {
    (void)MG_FAILURE("object heap entered while busy");
    return false;
  }
  hdr->flags |= kObjHeapBusy;
  return true;
}
void ObjHeapUnlock(ObjHeap heap) { ObjHeapHdr(heap)->flags &= ~kObjHeapBusy; }

// Inserts the free block at off into the free list in offset order, absorbing a fragment right
// behind it and joining it with a listed neighbour that ends or starts within 4 bytes of it.
void ObjInsertFree(ObjHeap heap, uInt32 off) {
  ObjHeapHeader* hdr = ObjHeapHdr(heap);
  ObjBlock* b = BlockAt(heap, off);
  uInt32 size = BlockSize(b);
  if (off + size + kObjFragmentSize <= hdr->end + 1) {
    const ObjBlock* behind = BlockAt(heap, off + size);
    if (IsFree(behind) && BlockSize(behind) == kObjFragmentSize) size += kObjFragmentSize;
  }
  b->sizeFlags = size | kObjBlockFree;
  if (hdr->freeHead == 0) {
    if (size > kObjFragmentSize) {
      b->link = 0;
      hdr->freeHead = off;
    }
    return;
  }
  uInt32* prevLink = WordAt(heap, kFreeHeadWord);  // the word that names next
  uInt32 prev = 0;
  uInt32 next = hdr->freeHead;
  while (next != 0 && next < off) {
    prev = next;
    prevLink = WordAt(heap, next + kLinkWord);
    next = *prevLink;
  }
  if (prev != 0 && prev + BlockSize(BlockAt(heap, prev)) + kObjFragmentSize >= off) {
    ObjBlock* p = BlockAt(heap, prev);
    uInt32 grown = off + size - prev;
    if (next != 0 && off + size + kObjFragmentSize >= next) {
      ObjBlock* n = BlockAt(heap, next);
      grown = next + BlockSize(n) - prev;
      p->link = n->link;
    }
    p->sizeFlags = grown | kObjBlockFree;
    return;
  }
  if (next != 0 && off + size + kObjFragmentSize >= next) {
    // Read next before writing: a 4-byte block's link word would be next's size word.
    const ObjBlock* n = BlockAt(heap, next);
    uInt32 nextLink = n->link, grown = next + BlockSize(n) - off;
    b->sizeFlags = grown | kObjBlockFree;
    b->link = nextLink;
    *prevLink = off;
    return;
  }
  if (size > kObjFragmentSize) {
    b->link = next;
    *prevLink = off;
  }
}

// Marks a used block free and inserts it.
void ObjFreeBlock(ObjHeap heap, uInt32 off) {
  ObjBlock* b = BlockAt(heap, off);
  if (IsFree(b)) {
    (void)MG_FAILURE("freeing a free object block");
    return;
  }
  if (!ObjHeapLock(heap)) return;
  b->sizeFlags = (b->sizeFlags & ~kObjBlockPadded) | kObjBlockFree;
  ObjInsertFree(heap, off);
  ObjHeapUnlock(heap);
}

// Makes the bytes [off, off + size) a block of its own and frees it (size a multiple of 4).
void FreeRegion(ObjHeap heap, uInt32 off, uInt32 size) {
  if (size == 0) return;
  BlockAt(heap, off)->sizeFlags = size;
  ObjFreeBlock(heap, off);
}

// Takes the first listed free block that holds need bytes; answers its offset or 0.
uInt32 ObjAllocBlock(ObjHeap heap, BlockNeed need) {
  if (!ObjHeapLock(heap)) return 0;
  ObjHeapHeader* hdr = ObjHeapHdr(heap);
  uInt32* prevLink = WordAt(heap, kFreeHeadWord);
  for (uInt32 cur = hdr->freeHead; cur != 0; cur = *prevLink) {
    ObjBlock* b = BlockAt(heap, cur);
    uInt32 size = BlockSize(b);
    if (size < need.size) {
      prevLink = WordAt(heap, cur + kLinkWord);
      continue;
    }
    uInt32 rest = size - need.size;
    if (rest < kObjFragmentSize) {
      *prevLink = b->link;
      b->sizeFlags = size | need.padBit;
    } else {
      uInt32 restOff = cur + need.size;
      ObjBlock* r = BlockAt(heap, restOff);
      r->sizeFlags = rest | kObjBlockFree;
      if (rest == kObjFragmentSize) {
        *prevLink = b->link;
      } else {
        r->link = b->link;
        *prevLink = restOff;
      }
      b->sizeFlags = need.size | need.padBit;
    }
    b->link = 0;
    b->classId = 0;
    memset(reinterpret_cast<uInt8*>(b) + kObjBlockHeaderSize, 0, BlockSize(b) - kObjBlockHeaderSize);
    ObjHeapUnlock(heap);
    return cur;
  }
  ObjHeapUnlock(heap);
  return 0;
}

// Grows the handle by amount (rounded up to 4) and makes the new bytes a free block.
MgErr ObjHeapAddSpace(ObjHeap heap, uInt32 amount) {
  if (amount > kMaxObjSize) return kErrMemFull;
  amount = (amount + 3) & kSizeMask;
  int32 have = AZGetHandleSize(heap);
  if (have < 0 || amount > uInt32(0x7FFFFFFF - have)) return kErrMemFull;
  MG_TRY(AZSetHandleSize(heap, have + int32(amount)));
  ObjHeapHeader* hdr = ObjHeapHdr(heap);
  uInt32 off = hdr->end + 1;
  hdr->end += amount;
  if (!ObjHeapLock(heap)) return kNoErr;
  BlockAt(heap, off)->sizeFlags = amount | kObjBlockFree;
  ObjInsertFree(heap, off);
  ObjHeapUnlock(heap);
  return kNoErr;
}

// The size of the block at off when it is positive and the block ends inside the heap as it
// is now (a walk's callback may have grown the heap).
bool SoundBlockAt(ObjHeap heap, uInt32 off, uInt32* size) {
  *size = BlockSize(BlockAt(heap, off));
  return *size != 0 && *size <= ObjHeapHdr(heap)->end + 1 - off;
}

// The first listed free block after off and the last one before it.
void ListedNeighbours(ObjHeap heap, uInt32 off, uInt32* prev, uInt32* next) {
  *prev = 0;
  uInt32 cur = ObjHeapHdr(heap)->freeHead;
  while (cur != 0 && cur < off) {
    *prev = cur;
    cur = BlockAt(heap, cur)->link;
  }
  *next = cur;
}

// Takes a listed block off the free list.
void Unlist(ObjHeap heap, uInt32 off) {
  uInt32* link = WordAt(heap, kFreeHeadWord);
  while (*link != 0 && *link != off) link = WordAt(heap, *link + kLinkWord);
  if (*link == off) *link = BlockAt(heap, off)->link;
}

}  // namespace

extern "C" {

ObjHeap ObjHeapNew(int32 extra, ResType kind, int32 rootSize, int32 rootClass) {
  if (extra < 0 || rootSize < 0 || uInt32(extra) > kMaxObjSize / 2 || uInt32(rootSize) > kMaxObjSize / 2)
    return nullptr;
  uInt32 e = (uInt32(extra) + 3) & kSizeMask;
  uInt32 r = (uInt32(rootSize) + 3) & kSizeMask;
  uInt32 t = e + r + 24;
  ObjHeap heap = AZNewHandleClear(int32(t + kObjHeapHeaderSize));
  if (heap == nullptr) return nullptr;
  ObjHeapHeader* hdr = ObjHeapHdr(heap);
  hdr->flags = kObjHeapBusy;
  hdr->nextHeap = reinterpret_cast<uInt32>(gHeapList);
  gHeapList = heap;
  hdr->kind = kind;
  hdr->first = kObjHeapHeaderSize;
  hdr->blockOffset = kObjHeapHeaderSize;
  hdr->freeHead = kObjHeapHeaderSize;
  hdr->end = t + kObjHeapHeaderSize - 1;
  ObjBlock* b = BlockAt(heap, kObjHeapHeaderSize);
  b->sizeFlags = t | kObjBlockFree;
  b->link = 0;
  hdr->flags = 0;
  if (r != 0) {
    ObjID root = ObjNew(heap, int32(r), rootClass);
    if (root == 0) (void)MG_FAILURE("ObjHeapNew: no memory for the root object");
    ObjHeapHdr(heap)->root = root;
  }
  return heap;
}

void ObjHeapLink(ObjHeap heap) {
  if (heap == nullptr || OnHeapList(heap)) {
    (void)MG_FAILURE("ObjHeapLink: no heap, or the heap is already linked");
    return;
  }
  ObjHeapHdr(heap)->nextHeap = reinterpret_cast<uInt32>(gHeapList);
  gHeapList = heap;
}

void ObjHeapDispose(ObjHeap heap) {
  if (heap == nullptr) return;
  ObjHeap* link = &gHeapList;
  while (*link != nullptr && *link != heap)
    link = reinterpret_cast<ObjHeap*>(WordAt(*link, offsetof(ObjHeapHeader, nextHeap)));
  if (*link == nullptr) {
    (void)MG_FAILURE("ObjHeapDispose: the heap is not on the heap list");
    return;
  }
  *link = reinterpret_cast<ObjHeap>(ObjHeapHdr(heap)->nextHeap);
  for (ObjHeapWatchRec* w = gWatches; w != nullptr; w = w->next)
    if (w->heap == heap) w->heap = nullptr;
  AZDisposeHandle(heap);
}

void ObjHeapWatchBegin(ObjHeapWatchRec* watch, ObjHeap heap) {
  watch->heap = heap;
  watch->next = gWatches;
  gWatches = watch;
}

void ObjHeapWatchEnd(ObjHeapWatchRec* watch) {
  ObjHeapWatchRec** link = &gWatches;
  while (*link != nullptr && *link != watch) link = &(*link)->next;
  if (*link != nullptr) *link = watch->next;
}

ObjID ObjNew(ObjHeap heap, int32 size, int32 classId) {
  if (heap == nullptr || size < 0 || classId < 1) {
    (void)MG_FAILURE("ObjNew: no heap, a negative size or a class id below 1");
    return 0;
  }
  if (ObjHeapHdr(heap)->flags & kObjHeapBusy) {
    (void)MG_FAILURE("ObjNew: object heap entered while busy");
    return 0;
  }
  if (uInt32(size) > kMaxObjSize) return 0;
  BlockNeed need = NeedFor(uInt32(size));
  uInt32 off = ObjAllocBlock(heap, need);
  if (off == 0) {
    const uInt32 steps[] = {uInt32(size) + 4000, uInt32(size) + 2000, uInt32(size)};
    bool grown = false;
    for (uInt32 amount : steps) {
      if (amount != 0 && ObjHeapAddSpace(heap, amount) == kNoErr) {
        grown = true;
        break;
      }
    }
    if (!grown) return 0;
    off = ObjAllocBlock(heap, need);
    if (off == 0) return 0;
  }
  BlockAt(heap, off)->classId = uInt32(classId);
  return off + kObjBlockHeaderSize;
}

void ObjDispose(ObjHeap heap, ObjID id) {
  if (heap == nullptr || id == 0) {
    (void)MG_FAILURE("ObjDispose: no heap or ObjID 0");
    return;
  }
  ObjBlockOf(heap, id)->classId = 0;
  ObjFreeBlock(heap, id - kObjBlockHeaderSize);
}

void ObjClear(ObjHeap heap, ObjID id) {
  ObjBlock* b = ObjBlockOf(heap, id);
  memset(ObjAddr(heap, id), 0, BlockSize(b) - kObjBlockHeaderSize);
}

ObjID ObjCopyToHeap(ObjHeap src, ObjID id, ObjHeap dst) {
  if (src == nullptr || id == 0 || dst == nullptr) {
    (void)MG_FAILURE("ObjCopyToHeap: a null argument");
    return 0;
  }
  const ObjBlock* b = ObjBlockOf(src, id);
  uInt32 n = UsableSize(b);
  int32 classId = int32(b->classId);
  ObjID copy = ObjNew(dst, int32(n), classId);
  if (copy == 0) return 0;
  memcpy(ObjAddr(dst, copy), ObjAddr(src, id), n);  // both re-read: src may be dst
  return copy;
}


MgErr ObjSetSize(ObjHeap heap, ObjID* idp, int32 size) {
  if (heap == nullptr || idp == nullptr || *idp == 0 || size < 0) {
    (void)MG_FAILURE("ObjSetSize: no heap, ObjID 0 or a negative size");
    return kErrBadArg;
  }
  if (uInt32(size) > kMaxObjSize) return kErrMemFull;
  const ObjID id = *idp;
  const uInt32 off = id - kObjBlockHeaderSize;
  ObjBlock* b = BlockAt(heap, off);
  const uInt32 cur = BlockSize(b);
  const uInt32 oldUsable = UsableSize(b);
  const BlockNeed need = NeedFor(uInt32(size));
  // Bytes beyond the old size read as zero after a grow.
  auto clearGrown = [&](uInt32 blockOff) {
    uInt32 newUsable = UsableSize(BlockAt(heap, blockOff));
    if (newUsable > oldUsable) memset(*heap + blockOff + kObjBlockHeaderSize + oldUsable, 0, newUsable - oldUsable);
  };

  if (need.size < cur) {
    b->sizeFlags = need.size | need.padBit;
    FreeRegion(heap, off + need.size, cur - need.size);
    return kNoErr;
  }
  if (need.size == cur) {
    b->sizeFlags = cur | need.padBit;
    clearGrown(off);
    return kNoErr;
  }

  uInt32 prev, next;
  ListedNeighbours(heap, off, &prev, &next);
  const uInt32 objEnd = off + cur;
  const bool nextAdjacent = next != 0 && next <= objEnd + kObjFragmentSize;
  const uInt32 nextEnd = next != 0 ? next + BlockSize(BlockAt(heap, next)) : 0;
  if (nextAdjacent && nextEnd - off >= need.size) {
    Unlist(heap, next);
    b->sizeFlags = need.size | need.padBit;
    clearGrown(off);
    FreeRegion(heap, off + need.size, nextEnd - (off + need.size));
    return kNoErr;
  }
  if (next != 0 && prev != 0 && prev + BlockSize(BlockAt(heap, prev)) + kObjFragmentSize >= off) {
    uInt32 regionEnd = nextAdjacent ? nextEnd : objEnd;
    if (regionEnd - prev >= need.size) {
      Unlist(heap, prev);
      if (nextAdjacent) Unlist(heap, next);
      memmove(*heap + prev, *heap + off, cur);
      BlockAt(heap, prev)->sizeFlags = need.size | need.padBit;
      clearGrown(prev);
      FreeRegion(heap, prev + need.size, regionEnd - (prev + need.size));
      *idp = prev + kObjBlockHeaderSize;
      return kNoErr;
    }
  }
  ObjID moved = ObjNew(heap, size, int32(b->classId));
  if (moved == 0) return kErrMemFull;
  memcpy(ObjAddr(heap, moved), ObjAddr(heap, id), oldUsable);
  ObjDispose(heap, id);
  *idp = moved;
  return kNoErr;
}

ObjID ObjSetClass(ObjHeap heap, ObjID id, int32 classId) {
  ObjBlockOf(heap, id)->classId = uInt32(classId);
  return id;
}

MgErr ObjHeapForEach(ObjHeap heap, ObjHeapProc proc) {
  const uInt32 stop = ObjHeapHdr(heap)->end;  // blocks added by a callback are not visited
  uInt32 size = 0;
  for (uInt32 off = ObjHeapHdr(heap)->first; off <= stop; off += size) {
    if (!SoundBlockAt(heap, off, &size)) return kErrObjIDNotInHeap;
    if (!IsFree(BlockAt(heap, off))) {
      proc(heap, off + kObjBlockHeaderSize);
      // The callback may have resized or freed the object: its size word leads on.
      if (!SoundBlockAt(heap, off, &size)) return kErrObjIDNotInHeap;
    }
  }
  return kNoErr;
}

int32 ObjHeapBroadcast(ObjHeap heap, ObjMsgSender sender) {
  const uInt32 stop = ObjHeapHdr(heap)->end;
  int32 result = 0;
  uInt32 size = 0;
  for (uInt32 off = ObjHeapHdr(heap)->first; off <= stop; off += size) {
    bool sound = SoundBlockAt(heap, off, &size);
    if (sound && !IsFree(BlockAt(heap, off))) {
      result = sender(heap, off + kObjBlockHeaderSize);
      if (result == kObjBroadcastStop) return result;
      sound = SoundBlockAt(heap, off, &size);
    }
    if (!sound) {
      (void)MG_FAILURE("ObjHeapBroadcast: corrupt block word");
      return kObjBroadcastStop;
    }
  }
  return result;
}

namespace {

// The header words that the byte-order conversion reverses.
constexpr uInt32 kSwappedHeaderWords[] = {0, 8, 16, 20, 24, 32};

inline void Swap32At(UPtr p) {
  uInt32 v;
  memcpy(&v, p, 4);
  v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}

// Checks a stored (big-endian) heap whole: header against the handle's size, every block's size
// against what is left of the heap, the root against the used blocks.
MgErr CheckStoredHeap(ObjHeap heap) {
  int32 have = AZGetHandleSize(heap);
  if (have < int32(kObjHeapHeaderSize)) return kErrBadHeap;
  const UPtr p = *heap;
  const uInt32 first = BEGet32(p + 16), end = BEGet32(p + 32), root = BEGet32(p + 8);
  if (end >= uInt32(have) || first < kObjHeapHeaderSize || (first & 3) != 0 || first > end + 1) return kErrBadHeap;
  bool rootFound = root == 0;
  for (uInt32 off = first; off <= end;) {
    uInt32 left = end + 1 - off;
    if (left < 4) return kErrObjIDNotInHeap;
    uInt32 word = BEGet32(p + off);
    uInt32 size = word & kSizeMask;
    if (size < 4 || size > left) return kErrObjIDNotInHeap;
    if (!(word & kObjBlockFree)) {
      if (size < kObjBlockHeaderSize || ((word & kObjBlockPadded) && size < kObjBlockHeaderSize + 4))
        return kErrObjIDNotInHeap;
      if (off + kObjBlockHeaderSize == root) rootFound = true;
    }
    off += size;
  }
  return rootFound ? kNoErr : kErrBadHeap;
}

// Reverses a block's header words: the size word first or last by direction, the link when the
// block holds one, the class word when it is used.
void SwapBlockWords(UPtr b, uInt32 size, bool used) {
  if (size >= 8) Swap32At(b + 4);
  if (used) Swap32At(b + 8);
}

}  // namespace

MgErr ObjHeapSwap(ObjHeap heap, ObjMsgSender sender, int32 direction) {
  if (heap == nullptr) return kErrBadHeap;
  if (direction == 0) {
    MG_TRY(CheckStoredHeap(heap));
    for (uInt32 w : kSwappedHeaderWords) Swap32At(*heap + w);
    // Busy and in-operation are states of a running heap, never of a stored one.
    ObjHeapHdr(heap)->flags &= ~(kObjHeapBusy | kObjHeapInOperation);
    const uInt32 first = ObjHeapHdr(heap)->first, end = ObjHeapHdr(heap)->end;
    for (uInt32 off = first; off <= end;) {
      UPtr b = *heap + off;
      Swap32At(b);
      uInt32 word;
      memcpy(&word, b, 4);
      SwapBlockWords(b, word & kSizeMask, !(word & kObjBlockFree));
      off += word & kSizeMask;
    }
    if (sender != nullptr) {
      for (uInt32 off = first; off <= end;) {
        const ObjBlock* b = BlockAt(heap, off);
        uInt32 size = BlockSize(b);
        if (!IsFree(b)) sender(heap, off + kObjBlockHeaderSize, 0);
        off += size;
      }
    }
    return kNoErr;
  }
  const uInt32 first = ObjHeapHdr(heap)->first, end = ObjHeapHdr(heap)->end;
  if (sender != nullptr) {
    for (uInt32 off = first; off <= end;) {
      const ObjBlock* b = BlockAt(heap, off);
      uInt32 size = BlockSize(b);
      if (size == 0) {
        (void)MG_FAILURE("ObjHeapSwap: corrupt block word");
        return kErrObjIDNotInHeap;
      }
      if (!IsFree(b)) sender(heap, off + kObjBlockHeaderSize, direction);
      off += size;
    }
  }
  for (uInt32 off = first; off <= end;) {
    UPtr b = *heap + off;
    uInt32 word;
    memcpy(&word, b, 4);
    uInt32 size = word & kSizeMask;
    if (size == 0) {
      (void)MG_FAILURE("ObjHeapSwap: corrupt block word");
      return kErrObjIDNotInHeap;
    }
    SwapBlockWords(b, size, !(word & kObjBlockFree));
    Swap32At(b);
    off += size;
  }
  for (uInt32 w : kSwappedHeaderWords) Swap32At(*heap + w);
  return kNoErr;
}

MgErr ObjHeapFixFreeList(ObjHeap heap) {
  if (heap == nullptr) return kErrBadHeap;
  ObjHeapHeader* hdr = ObjHeapHdr(heap);
  hdr->freeHead = 0;  // the converted word from the file is never used: the list is rebuilt
  const uInt32 first = hdr->first, end = hdr->end;
  // The free blocks that can be listed, in offset order, as the targets a stored link may name.
  uInt32 candidates = 0;
  for (uInt32 off = first; off <= end;) {
    const ObjBlock* b = BlockAt(heap, off);
    uInt32 size = BlockSize(b);
    if (size == 0 || size > end + 1 - off) return kErrObjIDNotInHeap;
    if (IsFree(b) && size >= 8) ++candidates;
    off += size;
  }
  uInt32* listed = nullptr;
  uInt32* order = nullptr;
  if (candidates != 0) {
    listed = reinterpret_cast<uInt32*>(AZNewPtr(int32(candidates * 4)));
    order = reinterpret_cast<uInt32*>(AZNewPtr(int32(candidates * 4)));
    if (listed == nullptr || order == nullptr) {
      if (listed != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(listed));
      if (order != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(order));
      return kErrMemFull;
    }
    uInt32 i = 0;
    for (uInt32 off = first; off <= end; off += BlockSize(BlockAt(heap, off))) {
      const ObjBlock* b = BlockAt(heap, off);
      if (IsFree(b) && BlockSize(b) >= 8) listed[i++] = off;
    }
  }
  auto isCandidate = [&](uInt32 off) {
    uInt32 lo = 0, hi = candidates;
    while (lo < hi) {
      uInt32 mid = lo + (hi - lo) / 2;
      if (listed[mid] == off) return true;
      if (listed[mid] < off) lo = mid + 1;
      else hi = mid;
    }
    return false;
  };
  // Follow the stored list (circular through the header's sentinel); every link must name a
  // listable free block and the walk must end before it could repeat one.
  MgErr err = kNoErr;
  uInt32 count = 0;
  uInt32 cur = __builtin_bswap32(hdr->storedFreeHead);
  while (cur != kObjFreeListSentinel && cur != 0) {
    if (count == candidates || !isCandidate(cur)) {
      err = kErrObjIDNotInHeap;
      break;
    }
    order[count++] = cur;
    cur = BlockAt(heap, cur)->link;
  }
  if (err == kNoErr) {
    hdr->storedFreeHead = 0;
    for (uInt32 i = 0; i < count; ++i) {
      if (!ObjHeapLock(heap)) break;
      ObjInsertFree(heap, order[i]);
      ObjHeapUnlock(heap);
    }
    hdr = ObjHeapHdr(heap);
    hdr->reserved28 = hdr->reserved30 = 0;
    hdr->reserved36 = hdr->reserved40 = hdr->reserved44 = hdr->sentinel48 = hdr->storedFreeHead = 0;
  }
  if (listed != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(listed));
  if (order != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(order));
  return err;
}

void ObjHeapReclaimHead(ObjHeap heap) {
  ObjHeapHeader* hdr = ObjHeapHdr(heap);
  uInt32 first = hdr->first;
  if (first <= kObjHeapHeaderSize) return;
  uInt32 gap = first - kObjHeapHeaderSize;
  memset(*heap + kObjHeapHeaderSize, 0, gap);
  hdr->first = kObjHeapHeaderSize;
  FreeRegion(heap, kObjHeapHeaderSize, gap);
}

void ObjHeapClearLinks(ObjHeap heap) {
  if (ObjHeapHdr(heap)->flags & kObjHeapInOperation) {
    (void)MG_FAILURE("ObjHeapClearLinks: the heap is inside an operation");
    return;
  }
  const uInt32 end = ObjHeapHdr(heap)->end;
  for (uInt32 off = ObjHeapHdr(heap)->first; off <= end;) {
    ObjBlock* b = BlockAt(heap, off);
    uInt32 size = BlockSize(b);
    if (size == 0 || size > end + 1 - off) {
      (void)MG_FAILURE("ObjHeapClearLinks: corrupt block word");
      return;
    }
    if (!IsFree(b)) b->link = 0;
    off += size;
  }
}

MgErr ObjCheckID(ObjHeap heap, ObjID id) {
  if (!OnHeapList(heap)) return kErrBadHeap;
  const ObjHeapHeader* hdr = ObjHeapHdr(heap);
  if (id < hdr->first) return kErrObjIDLow;
  if (id > hdr->end) return kErrObjIDHigh;
  return kNoErr;
}

namespace {
void ObjHeapCheckFreeList(ObjHeap heap) {
  const ObjHeapHeader* hdr = ObjHeapHdr(heap);
  uInt32 prev = 0;
  for (uInt32 cur = hdr->freeHead; cur != 0; cur = BlockAt(heap, cur)->link) {
    if (cur > hdr->end || cur < hdr->first || cur <= prev) {
      (void)MG_FAILURE("ObjHeapCheckFreeList: free block outside the heap or out of order");
      return;
    }
    const ObjBlock* b = BlockAt(heap, cur);
    if (BlockSize(b) < 4 || !IsFree(b)) {
      (void)MG_FAILURE("ObjHeapCheckFreeList: listed block is not a free block");
      return;
    }
    prev = cur;
  }
}
}  // namespace

MgErr ObjHeapCheck(ObjHeap heap) {
  if (!OnHeapList(heap)) return kErrBadHeap;
  const uInt32 end = ObjHeapHdr(heap)->end;
  uInt32 prev = 0;
  for (uInt32 off = ObjHeapHdr(heap)->first; off <= end;) {
    uInt32 size = BlockSize(BlockAt(heap, off));
    if (size < 4 || size > end + 1 - off) {
      DbgPrintf("Bad Block Header heap 0x%lx, objID 0x%lx, prevID 0x%lx", (unsigned long)(uintptr_t)heap,
                (unsigned long)off, (unsigned long)prev);
      (void)MG_FAILURE("ObjHeapCheck: bad block header");
      return kNoErr;
    }
    prev = off;
    off += size;
  }
  ObjHeapCheckFreeList(heap);
  return kNoErr;
}

int32 ObjHeapReturnZero() { return 0; }

void ObjHeapMgrInit() {}
MgErr ObjHeapMgrStart() { return kNoErr; }

}  // extern "C"
