// Memory manager: two zones of relocatable handles and plain blocks over one allocator pool.
#include "memory.h"

#include <windows.h>

#include <unordered_set>

#include "dbgtools.h"
#include "numkernel.h"
#include "objheap.h"
#include "thread.h"

namespace {

// The numeric kernel's block primitives, for counts that are never negative here.
inline void Move(const void* src, void* dst, int32 n) {
  // A count of 0 skips the call, so copying nothing from a null source never reaches MoveBlock.
  // The source comes first here, the reverse of memcpy.
  if (n > 0) MoveBlock(src, dst, n);
}
inline void Clear(void* dst, int32 n) {
  if (n > 0) ClearBlock(dst, n);
}

// ---- Pool layer: the allocator under both zones, over a private Win32 heap. ----

struct Pool {
  HANDLE heap;
  uInt32 pageSize;  // growth granule asked for; the Win32 heap commits in pages of its own
};

struct PoolFigures {
  int32 busyBytes;
  int32 busyBlocks;
  int32 freeBytes;
  int32 freeLargest;
};

Pool gDefaultPool;
// Shared by every pool, so allocations for zones, master blocks and code blocks all count down the
// same number.
int32 gFailCountdown;  // test mode: the allocation that brings it from 1 to 0 fails

bool PoolFailNow() {
  if (gFailCountdown <= 0) return false;
  // With 3 set, the calls take it to 2, 1 and 0 and the third one fails. It then rests at 0, where
  // the test above lets everything through.
  return --gFailCountdown == 0;
}

// Registration yields the default pool.
Pool* PoolRegister() {
  // The heap is made once and reused. Flags of 0 keep the heap's own locking, which the zones
  // depend on for PoolAlloc and PoolFree outside the zone lock. If creation fails the field stays
  // null and a later call tries again.
  if (gDefaultPool.heap == nullptr) gDefaultPool.heap = HeapCreate(0, 0, 0);
  return gDefaultPool.heap ? &gDefaultPool : nullptr;
}

void PoolSetPageSize(Pool* pool, uInt32 bytes) { pool->pageSize = bytes; }

// n bytes, not cleared; null when they cannot be had.
void* PoolAlloc(Pool* pool, uInt32 n) {
  // Callers pass an int32 size plus at most the 16-byte header, so 0x7FFFFFFF becomes 0x8000000F:
  // it does not wrap as unsigned and is refused here. A size refused this way does not use up the
  // test countdown.
  if (n > 0x7FFFFFF0u || PoolFailNow()) return nullptr;
  return HeapAlloc(pool->heap, 0, n);
}

// The block at its new size, possibly moved; null with the block untouched on failure.
void* PoolRealloc(Pool* pool, void* block, uInt32 n) {
  // Bytes gained by growing are left with whatever they hold; Resize clears them when its caller
  // asked for that.
  if (n > 0x7FFFFFF0u || PoolFailNow()) return nullptr;
  return HeapReAlloc(pool->heap, 0, block, n);
}

void PoolFree(Pool* pool, void* block) {
  if (block != nullptr) HeapFree(pool->heap, 0, block);
}

// Walks the pool's blocks (the information and size queries).
void PoolWalk(Pool* pool, PoolFigures* fig) {
  *fig = PoolFigures{};
  // The lock keeps other threads from changing the heap between two steps of the walk. When it
  // cannot be taken, the figures stay all zero.
  if (!HeapLock(pool->heap)) return;
  PROCESS_HEAP_ENTRY e{};
  // A null lpData tells HeapWalk to begin at the first entry; each later call continues from the
  // entry it filled in before.
  e.lpData = nullptr;
  uInt32 busy = 0, freeBytes = 0;
  while (HeapWalk(pool->heap, &e)) {
    if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
      busy += e.cbData;
      ++fig->busyBlocks;
    } else if ((e.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) == 0) {
      // Region and uncommitted entries describe address ranges rather than blocks, so they count
      // neither as busy nor as free.
      freeBytes += e.cbData;
      if (int32(e.cbData) > fig->freeLargest) fig->freeLargest = int32(e.cbData);
    }
  }
  HeapUnlock(pool->heap);
  // The sums are unsigned and the figures signed, so a total above 0x7FFFFFFF is held at that
  // value and does not turn negative.
  fig->busyBytes = busy > 0x7FFFFFFFu ? 0x7FFFFFFF : int32(busy);
  fig->freeBytes = freeBytes > 0x7FFFFFFFu ? 0x7FFFFFFF : int32(freeBytes);
}

// The consistency query: true when the pool finds nothing wrong.
bool PoolCheck(Pool* pool) { return HeapValidate(pool->heap, 0, nullptr) != 0; }

// Compiled code runs from its handle's block, and the program is NX-compatible: the blocks of
// code handles come from a pool of executable memory used for nothing else.
Pool gCodePool;

// The executable heap is created when the first handle is moved there and kept afterwards. A null
// answer makes AZMoveToCodePool return kErrMemFull.
Pool* CodePool() {
  if (gCodePool.heap == nullptr) gCodePool.heap = HeapCreate(HEAP_CREATE_ENABLE_EXECUTE, 0, 0);
  return gCodePool.heap ? &gCodePool : nullptr;
}

// ---- Zones ----

constexpr int32 kMasterPtrsPerBlock = 2000;
constexpr int32 kInitialAZBlocks = 5;
constexpr int32 kInitialDZBlocks = 2;
constexpr uInt32 kPoolPageSize = 65535;
constexpr uInt32 kHeaderSize = sizeof(BlockHeader);

// A chunk of master pointers: a 4-byte link and 2000 entries of 4 bytes, 8004 in all. The address
// of an entry is the handle callers hold, so a master block must never move while its zone is in
// use.
struct MG_PACKED MasterBlock {
  MasterBlock* link;
  // An entry is in one of three states: an odd value is a tagged link to the next free entry, null
  // means taken but without data yet, and a non-null even value is the address of a live handle's
  // data.
  UPtr entries[kMasterPtrsPerBlock];
};
static_assert(sizeof(MasterBlock) == 8004 && offsetof(MasterBlock, entries) == 4);

// The state of one zone. AZ and DZ have separate records, and so separate master pointers and
// grow-zone procedures, but MemInit gives both the same pool.
struct ZoneRecord {
  Pool* pool;
  MasterBlock* blocks;  // most recently hit first
  UPtr* freeHead;       // first free master pointer, null when none
  // Has to equal the length of the list at freeHead. FreeListSound walks exactly this many links
  // and then expects the end.
  int32 freeCount;
  int32 blockCount;
  // Changed with an interlocked add and not under the zone lock, because blocks are allocated and
  // freed outside that lock.
  int32 liveBlocks;
  GrowZoneProc growZone;
  // Set by Resize while it runs, so that a grow-zone procedure can ask AZHandleBeingResized which
  // handle it must not dispose.
  Handle beingResized;
  bool zoneCheckRunning;
  bool heapCheckGuard;
};

ZoneRecord* gAZ;
ZoneRecord* gDZ;
// HeapCheck and GetHeapStats switch this on for the length of one check and then put the old value
// back, since ZoneCheck does nothing while it is 0.
Bool32 gChecking;
Bool32 gReady;
Bool32 gCompactRequested;

UPtr* Entries(MasterBlock* b) { return reinterpret_cast<UPtr*>(reinterpret_cast<uint8_t*>(b) + 4); }
BlockHeader* HeaderOf(UPtr data) { return reinterpret_cast<BlockHeader*>(data - kHeaderSize); }
// Entries lie on 4-byte addresses, so bit 0 is spare to mark a free one: a link to 0x1004 is
// stored as 0x1005. The end of the list is stored as 1, which keeps a free entry distinct from a
// null one.
UPtr Tagged(UPtr* next) { return reinterpret_cast<UPtr>(uintptr_t(next) | 1); }
UPtr* Untagged(UPtr v) { return reinterpret_cast<UPtr*>(uintptr_t(v) & ~uintptr_t(1)); }

void ReportWrongZone(int32 line) { (void)DBError(MG_SOURCE_FILE, line, kErrWrongZone, nullptr); }

// Takes the global by reference so that the return reads what MemInit has just stored. It still
// gives null when MemInit fails, which is why the callees test for a null zone.
ZoneRecord* Zone(ZoneRecord* const& z) {
  if (z == nullptr) [[unlikely]]
    (void)MemInit();
  return z;
}
ZoneRecord* AZ() { return Zone(gAZ); }

// The blocks (header addresses) that live in the code pool.
std::unordered_set<const void*> gCodeBlocks;

// The zones' shared lists (the free master pointers, the master blocks in their hit order, the
// code blocks) are changed by the execution thread too: those changes hold this lock. The pools
// serialise their own blocks.
void* ZoneLock() {
  // Made on first use. With checking on, TakeMasterPtr holds this lock while IsEntryOfZone takes
  // it again, so the lock has to allow re-entry by the thread that owns it.
  static void* const lock = NewThreadLock();
  return lock;
}

void CountBlock(ZoneRecord* z, LONG delta) {
  static_assert(sizeof(LONG) == sizeof(z->liveBlocks));
  InterlockedExchangeAdd(reinterpret_cast<volatile LONG*>(&z->liveBlocks), delta);
}

// The set is keyed by the header's address, not by the data address callers see. As long as no
// block has been moved to the code pool, the empty test saves the lookup.
bool InCodePool(const BlockHeader* hdr) {
  ThreadLockGuard guard(ZoneLock());
  return !gCodeBlocks.empty() && gCodeBlocks.count(hdr) != 0;
}

// Resizing has to go to the heap that owns the block. The code pool can be used without a test for
// its heap, because a registered block proves that the heap exists.
Pool* PoolOf(ZoneRecord* z, const BlockHeader* hdr) { return InCodePool(hdr) ? &gCodePool : z->pool; }
ZoneRecord* DZ() { return Zone(gDZ); }

// A live handle of the zone: an entry of one of its master blocks holding a data address. The
// block where it is found moves to the front, so runs of handles of one block find it first.
bool ZoneIsHandle(ZoneRecord* z, Handle h) {
  if (h == nullptr || z == nullptr) return false;
  // The move to the front relinks the block list, which another thread may be walking or
  // growing: under the zone lock, or two threads can drop a block from the list.
  ThreadLockGuard guard(ZoneLock());
  uintptr_t a = uintptr_t(h);
  MasterBlock* prev = nullptr;
  for (MasterBlock* b = z->blocks; b != nullptr; prev = b, b = b->link) {
    // With entries starting at 0x1004, the address 0x100C gives 8, which is entry 2. Offsets from
    // 8000 up belong to some other block or to none.
    uintptr_t off = a - uintptr_t(Entries(b));  // wraps above the block for addresses below it
    if (off >= kMasterPtrsPerBlock * sizeof(UPtr)) continue;
    if (off % sizeof(UPtr) != 0) return false;
    // The handle is read only after its address was found inside a master block, so an arbitrary
    // pointer is refused without being dereferenced.
    UPtr v = *h;
    if (v == nullptr || (uintptr_t(v) & 1) != 0) return false;
    // Relinking needs the predecessor; a block that is already first has none and stays where it
    // is.
    if (prev != nullptr) {
      prev->link = b->link;
      b->link = z->blocks;
      z->blocks = b;
    }
    return true;
  }
  return false;
}

// True when an address is an entry of one of the zone's master blocks (no reordering).
bool IsEntryOfZone(ZoneRecord* z, UPtr* p) {
  ThreadLockGuard guard(ZoneLock());
  int32 seen = 0;
  // The count bounds the walk, so a list damaged into a loop still ends.
  for (MasterBlock* b = z->blocks; b != nullptr && seen <= z->blockCount; b = b->link, ++seen) {
    uintptr_t off = uintptr_t(p) - uintptr_t(Entries(b));
    if (off < kMasterPtrsPerBlock * sizeof(UPtr)) return off % sizeof(UPtr) == 0;
  }
  return false;
}

// The free list holds exactly freeCount entries of the zone's own master blocks.
bool FreeListSound(ZoneRecord* z) {
  if (z->freeCount < 0) return false;
  UPtr* p = z->freeHead;
  for (int32 i = 0; i < z->freeCount; ++i) {
    // Membership is tested before the entry is read, so a broken link is reported and not
    // followed. A free entry without its tag also counts as damage.
    if (p == nullptr || !IsEntryOfZone(z, p) || (uintptr_t(*p) & 1) == 0) return false;
    p = Untagged(*p);
  }
  // After freeCount steps the end must have been reached: a count of 2 with three entries linked
  // leaves a pointer here and fails.
  return p == nullptr;
}

void CheckFreeList(ZoneRecord* z) {
  if (!FreeListSound(z)) (void)MG_FAILURE("the free master-pointer list is broken");
}

// Without a procedure the answer is no, and the allocation that asked fails at once.
bool AskGrowZone(ZoneRecord* z, uInt32 needed) { return z->growZone != nullptr && z->growZone(needed, 1) != 0; }

// A plain block of the AZ (the DZ's plain blocks are the AZ's), retried through the grow zone.
Ptr NewPlain(ZoneRecord* z, int32 n, bool clear) {
  if (z == nullptr || n < 0) return nullptr;
  void* p;
  // An empty request asks the pool for one byte. The loop repeats for as long as the procedure
  // answers nonzero, so a procedure with nothing left to free has to answer 0.
  while ((p = PoolAlloc(z->pool, n == 0 ? 1u : uInt32(n))) == nullptr) {
    if (!AskGrowZone(z, uInt32(n))) return nullptr;
  }
  CountBlock(z, 1);
  if (clear) Clear(p, n);
  return static_cast<Ptr>(p);
}

MgErr AddMasterBlock(ZoneRecord* z) {
  if (z == nullptr) return kErrMemFull;
  MasterBlock* b;
  // When TakeMasterPtr calls this, the grow-zone procedure runs with the zone lock held.
  while ((b = static_cast<MasterBlock*>(PoolAlloc(z->pool, sizeof(MasterBlock)))) == nullptr) {
    if (!AskGrowZone(z, sizeof(MasterBlock))) return kErrMemFull;
  }
  CountBlock(z, 1);
  UPtr* e = Entries(b);
  // Links the entries in address order, so handles from a fresh block are handed out from its
  // start upwards.
  for (int32 i = 0; i < kMasterPtrsPerBlock - 1; ++i) e[i] = Tagged(&e[i + 1]);
  // The head is read only now, after the allocation: a grow-zone procedure may have disposed
  // handles meanwhile, and their entries have to stay on the list behind the new ones.
  e[kMasterPtrsPerBlock - 1] = Tagged(z->freeHead);
  b->link = z->blocks;
  z->blocks = b;
  z->freeHead = &e[0];
  z->freeCount += kMasterPtrsPerBlock;
  ++z->blockCount;
  return kNoErr;
}

UPtr* TakeMasterPtr(ZoneRecord* z) {
  ThreadLockGuard guard(ZoneLock());
  if (gChecking) CheckFreeList(z);
  // A new master block is needed only when the list has run out. If it cannot be had, the caller
  // gets null and the list is unchanged.
  if (z->freeHead == nullptr && AddMasterBlock(z) != kNoErr) return nullptr;
  UPtr* mp = z->freeHead;
  z->freeHead = Untagged(*mp);
  --z->freeCount;
  if (gChecking) CheckFreeList(z);
  *mp = nullptr;
  // The entry leaves here as null, so ZoneIsHandle refuses it and ForEachHandle passes over it
  // until NewHandle stores a data address.
  return mp;
}

// The list works as a stack: the entry released last is the next one handed out, so a stale copy
// of a disposed handle can soon name a different live one.
void ReleaseMasterPtr(ZoneRecord* z, UPtr* mp) {
  ThreadLockGuard guard(ZoneLock());
  *mp = Tagged(z->freeHead);
  z->freeHead = mp;
  ++z->freeCount;
}

void AfterAZAllocation(const void* h, const void* data) {
  // Joining the two addresses tests both at once: a low bit set in either one survives the mask
  // with 3.
  if ((uintptr_t(h) | uintptr_t(data)) & 3) (void)MG_FAILURE("misaligned block");
  (void)AZHeapCheck(0);
}

Handle NewHandle(ZoneRecord* z, int32 n, bool clear) {
  if (z == nullptr || n < 0) return nullptr;
  // The master pointer is taken before the block, and goes back to the free list below if the
  // block cannot be had.
  UPtr* mp = TakeMasterPtr(z);
  if (mp == nullptr) return nullptr;
  void* block;
  while ((block = PoolAlloc(z->pool, uInt32(n) + kHeaderSize)) == nullptr) {
    if (!AskGrowZone(z, uInt32(n))) {
      ReleaseMasterPtr(z, mp);
      return nullptr;
    }
  }
  BlockHeader* hdr = static_cast<BlockHeader*>(block);
  hdr->size = n;
  hdr->flags = 0;
  // The header is complete before the entry gets its data address, because from that moment the
  // handle counts as live.
  hdr->masterPtr = mp;
  *mp = static_cast<UPtr>(block) + kHeaderSize;
  CountBlock(z, 1);
  if (clear) Clear(*mp, n);
  if (z == gAZ && gChecking) AfterAZAllocation(mp, *mp);
  return mp;
}

MgErr DisposeHandle(ZoneRecord* z, Handle h, int32 line) {
  if (!ZoneIsHandle(z, h)) {
    ReportWrongZone(line);
    return kErrWrongZone;
  }
  BlockHeader* hdr = HeaderOf(*h);
  // Asked before the erase below, since afterwards the set could no longer tell which pool owns
  // the block.
  bool code = InCodePool(hdr);
  if (code) {
    ThreadLockGuard guard(ZoneLock());
    // The address leaves the set before the block is freed. Once freed, it could be given out
    // again and registered for another handle, and a later erase would drop that registration.
    gCodeBlocks.erase(hdr);
  }
  PoolFree(code ? &gCodePool : z->pool, hdr);
  CountBlock(z, -1);
  // Released last: the entry now holds an odd link, so a second dispose of the same handle is
  // refused as long as the entry has not been reused.
  ReleaseMasterPtr(z, h);
  return kNoErr;
}

int32 HandleSize(ZoneRecord* z, Handle h, int32 line) {
  if (!ZoneIsHandle(z, h)) {
    ReportWrongZone(line);
    // An empty handle has size 0, so the error needs a value that no size can take.
    return -1;
  }
  return HeaderOf(*h)->size;
}

// The resize: may move the block; on failure the handle keeps its block and size.
MgErr Resize(ZoneRecord* z, Handle h, int32 n, bool clear, int32 line) {
  if (n < 0) return kErrBadArg;
  if (!ZoneIsHandle(z, h)) {
    ReportWrongZone(line);
    return kErrWrongZone;
  }
  // Saved because calls can nest: a grow-zone procedure may resize other handles while this one
  // waits, and the outer handle must be named again afterwards.
  Handle previous = z->beingResized;
  z->beingResized = h;
  MgErr err = kNoErr;
  for (;;) {
    // Read afresh on each pass, because the grow-zone procedure ran in between.
    BlockHeader* hdr = HeaderOf(*h);
    int32 old = hdr->size;
    // An unchanged size never reaches the pool, so it cannot fail or move the block.
    if (n == old) break;
    void* block = PoolRealloc(PoolOf(z, hdr), hdr, uInt32(n) + kHeaderSize);
    if (block == nullptr) {
      if (!AskGrowZone(z, uInt32(n) + kHeaderSize)) {
        err = kErrMemFull;
        break;
      }
      if (!ZoneIsHandle(z, h)) {  // the grow-zone procedure must leave this handle alone
        (void)MG_FAILURE("handle being resized was disposed by the grow-zone procedure");
        err = kErrWrongZone;
        break;
      }
      continue;
    }
    static_cast<BlockHeader*>(block)->size = n;
    // After a move the old header is freed memory: its address serves only as the key to replace
    // in the set.
    if (block != hdr && InCodePool(hdr)) {
      ThreadLockGuard guard(ZoneLock());
      gCodeBlocks.erase(hdr);
      gCodeBlocks.insert(block);
    }
    *h = static_cast<UPtr>(block) + kHeaderSize;
    // Growing from 10 to 16 bytes clears bytes 10 to 15 and keeps the old data.
    if (clear && n > old) Clear(*h + old, n - old);
    break;
  }
  z->beingResized = previous;
  return err;
}

// Offset of src inside the handle's data, or -1: such a source moves with the block.
int32 OffsetInside(Handle h, const void* src) {
  // The unsigned difference covers both ends. For 32 bytes at 0x1000, 0x1008 gives 8, 0x0FF8 wraps
  // to a huge value and 0x1020 gives 32, so the last two answer -1.
  uintptr_t off = uintptr_t(src) - uintptr_t(*h);
  return off < uintptr_t(HeaderOf(*h)->size) ? int32(off) : -1;
}

MgErr CopyHandle(ZoneRecord* z, Handle* hp, bool clearOnWrongZone, int32 line) {
  if (hp == nullptr) return kErrBadArg;
  Handle src = *hp;
  if (!ZoneIsHandle(z, src)) {
    ReportWrongZone(line);
    if (clearOnWrongZone) *hp = nullptr;
    return kErrWrongZone;
  }
  int32 n = HeaderOf(*src)->size;
  // Only size and data carry over: the copy starts with flags of 0 and in the zone's ordinary
  // pool, even when the source is locked or holds code.
  Handle copy = NewHandle(z, n, false);
  if (copy == nullptr) {
    *hp = nullptr;
    return kErrMemFull;
  }
  Move(*src, *copy, n);
  *hp = copy;
  return kNoErr;
}

MgErr AppendHandle(ZoneRecord* z, Handle src, Handle dst, int32 line) {
  if (!ZoneIsHandle(z, src) || !ZoneIsHandle(z, dst)) {
    ReportWrongZone(line);
    return kErrWrongZone;
  }
  int32 n = HeaderOf(*src)->size;
  int32 old = HeaderOf(*dst)->size;
  // Checked by subtraction because old + n could overflow int32. Room for the 16-byte header is
  // kept, so the size handed to the pool stays in range too.
  if (n > INT32_MAX - int32(kHeaderSize) - old) return kErrMemFull;
  MG_TRY(Resize(z, dst, old + n, false, line));
  Move(*src, *dst + old, n);  // read after the resize: src may be dst
  return kNoErr;
}

MgErr AppendPtr(ZoneRecord* z, const void* src, Handle h, int32 n, int32 line) {
  if (n < 0 || (n > 0 && src == nullptr)) return kErrBadArg;
  if (!ZoneIsHandle(z, h)) {
    ReportWrongZone(line);
    return kErrWrongZone;
  }
  int32 old = HeaderOf(*h)->size;
  if (n > INT32_MAX - int32(kHeaderSize) - old) return kErrMemFull;
  // Worked out before the resize: if the block moves, src points at freed memory and only the
  // offset still finds the bytes.
  int32 inside = OffsetInside(h, src);
  MG_TRY(Resize(z, h, old + n, false, line));
  Move(inside >= 0 ? *h + inside : src, *h + old, n);
  return kNoErr;
}

MgErr PtrToHandle(ZoneRecord* z, const void* src, Handle* hp, int32 n) {
  if (hp == nullptr) return kErrBadArg;
  *hp = nullptr;
  // A null source is accepted for n of 0 and gives an empty handle. The result was cleared above,
  // so every error leaves null there.
  if (n < 0 || (n > 0 && src == nullptr)) return kErrBadArg;
  Handle h = NewHandle(z, n, false);
  if (h == nullptr) return kErrMemFull;
  Move(src, *h, n);
  *hp = h;
  return kNoErr;
}

MgErr SetHandleFromPtr(ZoneRecord* z, const void* src, Handle h, int32 n, int32 line) {
  if (n < 0 || (n > 0 && src == nullptr)) return kErrBadArg;
  if (!ZoneIsHandle(z, h)) {
    ReportWrongZone(line);
    return kErrWrongZone;
  }
  int32 inside = OffsetInside(h, src);
  if (inside >= 0 && n <= HeaderOf(*h)->size - inside) {
    // For 10 bytes, src at offset 4 and n of 6, bytes 4 to 9 move down to 0 to 5 and the handle
    // then shrinks to 6. Shrinking first would cut off the end of the source.
    Move(src, *h, n);  // a part of its own data: move it down first, then shrink
    return Resize(z, h, n, false, line);
  }
  MG_TRY(Resize(z, h, n, false, line));
  Move(inside >= 0 ? *h + inside : src, *h, n);
  return kNoErr;
}

Handle HandleFromPtr(ZoneRecord* z, const void* data, int32 line) {
  if (data == nullptr) {
    ReportWrongZone(line);
    return nullptr;
  }
  // Reads the 16 bytes in front of data, so data has to be the start of a handle's block and not a
  // place inside it or a plain block.
  UPtr* mp = HeaderOf(static_cast<UPtr>(const_cast<void*>(data)))->masterPtr;
  // The link must hold both ways: the header leads to a live handle of this zone, and that handle
  // leads back to this address.
  if (!ZoneIsHandle(z, mp) || *mp != data) {
    (void)MG_FAILURE("the block's back pointer does not lead to its handle");
    return nullptr;
  }
  return mp;
}

// The zone check; nothing while memory checking is off or while a check of the zone runs.
MgErr ZoneCheck(ZoneRecord* z, bool print, HeapStats* stats) {
  if (z == nullptr || !gChecking || z->zoneCheckRunning) return kNoErr;
  z->zoneCheckRunning = true;
  MgErr err = kNoErr;
  if (!FreeListSound(z)) {
    (void)MG_FAILURE("the free master-pointer list is broken");
    err = kErrMemCorrupt;
  }
  PoolFigures fig;
  PoolWalk(z->pool, &fig);
  (void)PoolCheck(z->pool);
  int32 blocks = 0;
  // The walk stops one past the expected count, which is enough to show a mismatch even if the
  // list loops.
  for (MasterBlock* b = z->blocks; b != nullptr && blocks <= z->blockCount; b = b->link) ++blocks;
  if (blocks != z->blockCount) {
    (void)MG_FAILURE("the master-block list does not match its count");
    err = kErrMemCorrupt;
  }
  // The caller's record is written only when the check found nothing. The allocated total covers
  // the whole pool, which both zones share.
  if (stats != nullptr && err == kNoErr) {
    *stats = HeapStats{};
    stats->allocTotal = fig.busyBytes;
    stats->minusOne = -1;
    stats->zone = int32(uintptr_t(z));
    if (print) {
      DbgPrintf("Free: totSize %ld, maxSize %ld, nBlocks %ld", long(stats->freeTotal), long(stats->freeLargest),
                long(stats->freeBlocks));
      DbgPrintf("Allocated: totSize %ld, maxSize %ld", long(stats->allocTotal), long(stats->allocLargest));
      DbgPrintf("    nPointers %ld, nUnlockedHdls %ld, nLockedHdls %ld", long(stats->nPointers),
                long(stats->nUnlockedHandles), long(stats->nLockedHandles));
    }
  }
  z->zoneCheckRunning = false;
  return err;
}

MgErr HeapCheck(ZoneRecord* z, int32 print) {
  if (z == nullptr || z->heapCheckGuard) return kNoErr;
  z->heapCheckGuard = true;
  Bool32 saved = gChecking;
  gChecking = 1;
  HeapStats own;
  // The figures are printed from a statistics record, so printing needs one even though nobody
  // else reads it.
  MgErr err = ZoneCheck(z, print != 0, print != 0 ? &own : nullptr);
  gChecking = saved;
  z->heapCheckGuard = false;
  return err;
}

MgErr GetHeapStats(ZoneRecord* z, HeapStats* stats) {
  if (stats == nullptr) return kErrBadArg;
  Bool32 saved = gChecking;
  gChecking = 1;
  MgErr err = ZoneCheck(z, false, stats);
  gChecking = saved;
  return err;
}

// The visitor must not look up handles of the same zone, because ZoneIsHandle moves blocks to the
// front of the list this loop is following.
void ForEachHandle(ZoneRecord* z, void (*visit)(Handle, int32, void*), void* context) {
  if (z == nullptr || visit == nullptr) return;
  for (MasterBlock* b = z->blocks; b != nullptr; b = b->link) {
    UPtr* e = Entries(b);
    for (int32 i = 0; i < kMasterPtrsPerBlock; ++i) {
      if (e[i] == nullptr || (uintptr_t(e[i]) & 1) != 0) continue;  // free entries are tagged
      visit(&e[i], HeaderOf(e[i])->size, context);
    }
  }
}

void GetCounts(ZoneRecord* z, ZoneCounts* c) {
  if (c == nullptr) return;
  *c = ZoneCounts{};
  if (z == nullptr) return;
  c->freeMasterPtrs = z->freeCount;
  c->masterBlocks = z->blockCount;
  c->liveBlocks = z->liveBlocks;
}

// The record itself comes from the pool but is not added to liveBlocks.
ZoneRecord* NewZoneRecord(Pool* pool) {
  ZoneRecord* z = static_cast<ZoneRecord*>(PoolAlloc(pool, sizeof(ZoneRecord)));
  if (z != nullptr) {
    *z = ZoneRecord{};
    z->pool = pool;
  }
  return z;
}

}  // namespace

extern "C" {

Handle AZNewHandle(int32 size) { return NewHandle(AZ(), size, false); }
Handle AZNewHandleClear(int32 size) { return NewHandle(AZ(), size, true); }

Ptr AZNewPtr(int32 size) {
  Ptr p = NewPlain(AZ(), size, false);
  if (p != nullptr && gChecking) AfterAZAllocation(p, p);
  return p;
}

Ptr AZNewPtrClear(int32 size) {
  Ptr p = NewPlain(AZ(), size, true);
  if (p != nullptr && gChecking) AfterAZAllocation(p, p);
  return p;
}

MgErr AZDisposeHandle(Handle h) { return DisposeHandle(AZ(), h, __LINE__); }

// No lookup confirms the pointer, unlike for handles: it has to come from AZNewPtr, AZNewPtrClear
// or their DZ forms and must not have been freed before.
MgErr AZDisposePtr(Ptr p) {
  if (p == nullptr) return kErrBadArg;
  ZoneRecord* z = AZ();
  PoolFree(z->pool, p);
  CountBlock(z, -1);
  return kNoErr;
}

int32 AZGetHandleSize(Handle h) { return HandleSize(AZ(), h, __LINE__); }
MgErr AZSetHandleSize(Handle h, int32 size) { return Resize(AZ(), h, size, false, __LINE__); }

MgErr AZSetHandleSizeClear(Handle h, int32 size) {
  ZoneRecord* z = AZ();
  if (ZoneIsHandle(z, h) && HeaderOf(*h)->size == size) return kNoErr;
  return Resize(z, h, size, true, __LINE__);
}

MgErr AZCopyHandle(Handle* hp) { return CopyHandle(AZ(), hp, true, __LINE__); }
MgErr AZAppendHandle(Handle src, Handle dst) { return AppendHandle(AZ(), src, dst, __LINE__); }
MgErr AZAppendPtr(const void* src, Handle h, int32 n) { return AppendPtr(AZ(), src, h, n, __LINE__); }
MgErr AZPtrToHandle(const void* src, Handle* hp, int32 n) { return PtrToHandle(AZ(), src, hp, n); }
MgErr AZSetHandleFromPtr(const void* src, Handle h, int32 n) { return SetHandleFromPtr(AZ(), src, h, n, __LINE__); }
Handle AZHandleFromPtr(const void* data) { return HandleFromPtr(AZ(), data, __LINE__); }

MgErr AZLockHandle(Handle h) {
  if (!ZoneIsHandle(AZ(), h)) return kErrWrongZone;
  HeaderOf(*h)->flags |= 1u;
  return kNoErr;
}

MgErr AZUnlockHandle(Handle h) {
  if (!ZoneIsHandle(AZ(), h)) return kErrWrongZone;
  HeaderOf(*h)->flags &= ~1u;
  return kNoErr;
}

uInt32 AZGetHandleFlags(Handle h) {
  if (!ZoneIsHandle(AZ(), h)) {
    ReportWrongZone(__LINE__);
    return 0;
  }
  return HeaderOf(*h)->flags;
}

uInt32 AZSetHandleFlags(Handle h, uInt32 flags) {
  if (!ZoneIsHandle(AZ(), h)) {
    ReportWrongZone(__LINE__);
    return 0;
  }
  // Replaces the whole word, so the lock bit kept by AZLockHandle is overwritten as well.
  HeaderOf(*h)->flags = flags;
  return flags;
}

int32 AZCheckHandleReport(Handle h) {
  if (ZoneIsHandle(AZ(), h)) return 1;
  ReportWrongZone(__LINE__);
  return 0;
}

int32 AZValidateHandle(Handle h) {
  if (ZoneIsHandle(AZ(), h)) return 1;
  ReportWrongZone(__LINE__);
  return 0;
}

MgErr AZMoveToCodePool(Handle h) {
  ZoneRecord* z = AZ();
  if (!ZoneIsHandle(z, h)) {
    ReportWrongZone(__LINE__);
    return kErrWrongZone;
  }
  BlockHeader* hdr = HeaderOf(*h);
  // A second call for the same handle succeeds without moving anything.
  if (InCodePool(hdr)) return kNoErr;
  Pool* code = CodePool();
  uInt32 n = uInt32(hdr->size) + kHeaderSize;
  void* block = code != nullptr ? PoolAlloc(code, n) : nullptr;
  if (block == nullptr) return kErrMemFull;
  // The insert can throw when memory is short. It comes before the old block is touched, so a
  // failure frees the new block and leaves the handle as it was.
  try {
    ThreadLockGuard guard(ZoneLock());
    gCodeBlocks.insert(block);
  } catch (...) {
    PoolFree(code, block);
    return kErrMemFull;
  }
  // Header and data are copied together, so size, flags and back pointer arrive with the block and
  // only the master pointer needs changing.
  MoveBlock(hdr, block, int32(n));
  PoolFree(z->pool, hdr);
  *h = static_cast<UPtr>(block) + kHeaderSize;
  return kNoErr;
}

Bool32 AZIsCodeHandle(Handle h) { return ZoneIsHandle(AZ(), h) && InCodePool(HeaderOf(*h)); }

MgErr AZCheckHandle(Handle h) { return ZoneIsHandle(AZ(), h) ? kNoErr : kErrWrongZone; }
MgErr AZCheckPtr(const void* p) { return p != nullptr ? kNoErr : kErrWrongZone; }
MgErr AZAddMasterBlock() { return AddMasterBlock(AZ()); }
MgErr AZHeapCheck(int32 print) { return HeapCheck(AZ(), print); }
void AZSetGrowZoneProc(GrowZoneProc proc) {
  if (ZoneRecord* z = AZ()) z->growZone = proc;
}

MgErr AZCompact() {
  if (gChecking) (void)AZHeapCheck(1);
  return kNoErr;  // the pool does not move blocks, so compaction has nothing to do
}

int32 AZZoneNoOp() { return 0; }
MgErr AZGetHeapStats(HeapStats* stats) { return GetHeapStats(AZ(), stats); }
Bool32 AZIsHandle(Handle h) { return ZoneIsHandle(AZ(), h); }
void AZRequestCompact() { gCompactRequested = 1; }

// Reading clears the request, so several requests made before one call are answered once.
Bool32 AZTakeCompactRequest() {
  Bool32 r = gCompactRequested;
  gCompactRequested = 0;
  return r;
}

Handle AZHandleBeingResized() {
  ZoneRecord* z = AZ();
  return z != nullptr ? z->beingResized : nullptr;
}

Handle DZNewHandle(int32 size) { return NewHandle(DZ(), size, false); }
Handle DZNewHandleClear(int32 size) { return NewHandle(DZ(), size, true); }
// Plain blocks requested for the DZ are counted in the AZ and, when memory is short, ask the AZ's
// grow-zone procedure.
Ptr DZNewPtr(int32 size) { return AZNewPtr(size); }
Ptr DZNewPtrClear(int32 size) { return AZNewPtrClear(size); }
MgErr DZDisposeHandle(Handle h) { return DisposeHandle(DZ(), h, __LINE__); }
MgErr DZDisposePtr(Ptr p) { return AZDisposePtr(p); }
// -1 for a non-handle, as in the AZ: 3 would read as a size.
int32 DZGetHandleSize(Handle h) { return HandleSize(DZ(), h, __LINE__); }
MgErr DZSetHandleSize(Handle h, int32 size) { return Resize(DZ(), h, size, false, __LINE__); }
MgErr DZSetHandleSizeClear(Handle h, int32 size) { return Resize(DZ(), h, size, true, __LINE__); }
MgErr DZCopyHandle(Handle* hp) { return CopyHandle(DZ(), hp, false, __LINE__); }
MgErr DZAppendHandle(Handle src, Handle dst) { return AppendHandle(DZ(), src, dst, __LINE__); }
MgErr DZAppendPtr(const void* src, Handle h, int32 n) { return AppendPtr(DZ(), src, h, n, __LINE__); }
MgErr DZPtrToHandle(const void* src, Handle* hp, int32 n) { return PtrToHandle(DZ(), src, hp, n); }
MgErr DZSetHandleFromPtr(const void* src, Handle h, int32 n) { return SetHandleFromPtr(DZ(), src, h, n, __LINE__); }
Handle DZHandleFromPtr(const void* data) { return HandleFromPtr(DZ(), data, __LINE__); }
MgErr DZCheckHandle(Handle h) { return ZoneIsHandle(DZ(), h) ? kNoErr : kErrWrongZone; }
MgErr DZCheckPtr(const void* p) { return p != nullptr ? kNoErr : kErrWrongZone; }
MgErr DZAddMasterBlock() { return AddMasterBlock(DZ()); }
MgErr DZHeapCheck(int32 print) { return HeapCheck(DZ(), print); }
void DZSetGrowZoneProc(GrowZoneProc proc) {
  if (ZoneRecord* z = DZ()) z->growZone = proc;
}
int32 DZZoneNoOp() { return 0; }
MgErr DZGetHeapStats(HeapStats* stats) { return GetHeapStats(DZ(), stats); }
Bool32 DZIsHandle(Handle h) { return ZoneIsHandle(DZ(), h); }

void SwapBlocks(void* a, void* b, int32 n) {
  if (n <= 0 || a == b) return;
  // Words are exchanged only if both addresses and the length are multiples of 4: 12 aligned bytes
  // take three word swaps, while 10 bytes go one by one below.
  if (((uintptr_t(a) | uintptr_t(b) | uInt32(n)) & 3) == 0) {
    uInt32* x = static_cast<uInt32*>(a);
    uInt32* y = static_cast<uInt32*>(b);
    for (int32 i = 0; i < n / 4; ++i) {
      uInt32 t = x[i];
      x[i] = y[i];
      y[i] = t;
    }
    return;
  }
  uInt8* x = static_cast<uInt8*>(a);
  uInt8* y = static_cast<uInt8*>(b);
  for (int32 i = 0; i < n; ++i) {
    uInt8 t = x[i];
    x[i] = y[i];
    y[i] = t;
  }
}

MgErr MemInit() {
  if (gReady) return kNoErr;
  Pool* pool = PoolRegister();
  if (pool == nullptr) return kErrMemFull;
  PoolSetPageSize(pool, kPoolPageSize);
  // Creates just what is missing, so a call after a failed start continues and does not make a
  // second zone.
  if (gAZ == nullptr) gAZ = NewZoneRecord(pool);
  if (gDZ == nullptr) gDZ = NewZoneRecord(pool);
  if (gAZ == nullptr || gDZ == nullptr) return kErrMemFull;
  gChecking = 0;
  // Starts from the blocks already there: if an earlier attempt stopped at three, two more are
  // added. Five blocks give the AZ 10000 master pointers, and two give the DZ 4000.
  for (int32 i = gAZ->blockCount; i < kInitialAZBlocks; ++i) MG_TRY(AddMasterBlock(gAZ));
  for (int32 i = gDZ->blockCount; i < kInitialDZBlocks; ++i) MG_TRY(AddMasterBlock(gDZ));
  // Set before the calls below, so a MemInit reached from inside them returns at once.
  gReady = 1;
  ObjHeapMgrInit();
  return AZPreAllocate();
}

void MemShutdown() {}

void ToggleMemoryChecking() {
  DbgPrintf("turning memory checking %s", gChecking ? "off" : "on");
  gChecking = !gChecking;
}

Bool32 MemIsReady() { return gReady; }
void MemSetChecking(Bool32 on) { gChecking = on != 0; }
Bool32 MemChecking() { return gChecking; }
// Reads the zone pointer directly and so does not start the memory manager; before start-up the
// counts are all zero.
void AZGetZoneCounts(ZoneCounts* counts) { GetCounts(gAZ, counts); }
void DZGetZoneCounts(ZoneCounts* counts) { GetCounts(gDZ, counts); }
void AZForEachHandle(void (*visit)(Handle, int32, void*), void* context) { ForEachHandle(gAZ, visit, context); }
void DZForEachHandle(void (*visit)(Handle, int32, void*), void* context) { ForEachHandle(gDZ, visit, context); }
void MemFailNthAllocation(int32 n) { gFailCountdown = n > 0 ? n : 0; }

}  // extern "C"
