// Memory manager: the application zone (AZ) and the data zone (DZ), relocatable handles with a
// 16-byte block header and master pointers in blocks of 2000, and plain pointers.
// Errors: kErrBadArg (1), kErrMemFull (2), kErrWrongZone (3, reported through DBError where the
// operation says so), kErrMemCorrupt (74, zone check).
#pragma once

#include "mgdefs.h"

// The 16 bytes in front of every handle's data.
struct MG_PACKED BlockHeader {
  uInt32 reserved;  // never written
  int32 size;       // logical size of the data
  uInt32 flags;     // bit 0: locked (recorded only)
  UPtr* masterPtr;  // back pointer to the handle's master pointer
};
static_assert(sizeof(BlockHeader) == 16);
static_assert(offsetof(BlockHeader, size) == 4 && offsetof(BlockHeader, flags) == 8 &&
              offsetof(BlockHeader, masterPtr) == 12);

// Heap statistics filled by the zone check: ten 32-bit words.
struct MG_PACKED HeapStats {
  int32 freeTotal, freeLargest, freeBlocks;
  int32 allocTotal, allocLargest;
  int32 nPointers, nUnlockedHandles, nLockedHandles;
  int32 minusOne;
  int32 zone;
};
static_assert(sizeof(HeapStats) == 40);

// Asked to free memory before an allocation fails: (bytes needed, 1); nonzero means try again.
using GrowZoneProc = int32 (*)(uInt32 needed, int32 one);

extern "C" {
// Application zone.
Handle AZNewHandle(int32 size);
Handle AZNewHandleClear(int32 size);
Ptr AZNewPtr(int32 size);
Ptr AZNewPtrClear(int32 size);
MgErr AZDisposeHandle(Handle h);
MgErr AZDisposePtr(Ptr p);
int32 AZGetHandleSize(Handle h);
[[nodiscard]] MgErr AZSetHandleSize(Handle h, int32 size);
[[nodiscard]] MgErr AZSetHandleSizeClear(Handle h, int32 size);
[[nodiscard]] MgErr AZCopyHandle(Handle* hp);
[[nodiscard]] MgErr AZAppendHandle(Handle src, Handle dst);
[[nodiscard]] MgErr AZAppendPtr(const void* src, Handle h, int32 n);
[[nodiscard]] MgErr AZPtrToHandle(const void* src, Handle* hp, int32 n);
[[nodiscard]] MgErr AZSetHandleFromPtr(const void* src, Handle h, int32 n);
Handle AZHandleFromPtr(const void* data);
[[nodiscard]] MgErr AZLockHandle(Handle h);
[[nodiscard]] MgErr AZUnlockHandle(Handle h);
uInt32 AZGetHandleFlags(Handle h);
uInt32 AZSetHandleFlags(Handle h, uInt32 flags);
int32 AZCheckHandleReport(Handle h);
int32 AZValidateHandle(Handle h);
[[nodiscard]] MgErr AZCheckHandle(Handle h);
[[nodiscard]] MgErr AZCheckPtr(const void* p);
[[nodiscard]] MgErr AZAddMasterBlock();
[[nodiscard]] MgErr AZHeapCheck(int32 print);
void AZSetGrowZoneProc(GrowZoneProc proc);
[[nodiscard]] MgErr AZCompact();
int32 AZZoneNoOp();
[[nodiscard]] MgErr AZGetHeapStats(HeapStats* stats);
Bool32 AZIsHandle(Handle h);
void AZRequestCompact();
Handle AZHandleBeingResized();
// Moves the handle's block into executable memory, where it stays through resizes until it is
// disposed (compiled code). 3 not an AZ handle, 2 memory (the handle is left as it was).
[[nodiscard]] MgErr AZMoveToCodePool(Handle h);
// 1 when h is an AZ handle whose block lies in executable memory.
Bool32 AZIsCodeHandle(Handle h);

// Data zone.
Handle DZNewHandle(int32 size);
Handle DZNewHandleClear(int32 size);
Ptr DZNewPtr(int32 size);
Ptr DZNewPtrClear(int32 size);
MgErr DZDisposeHandle(Handle h);
MgErr DZDisposePtr(Ptr p);
int32 DZGetHandleSize(Handle h);
[[nodiscard]] MgErr DZSetHandleSize(Handle h, int32 size);
[[nodiscard]] MgErr DZSetHandleSizeClear(Handle h, int32 size);
[[nodiscard]] MgErr DZCopyHandle(Handle* hp);
[[nodiscard]] MgErr DZAppendHandle(Handle src, Handle dst);
[[nodiscard]] MgErr DZAppendPtr(const void* src, Handle h, int32 n);
[[nodiscard]] MgErr DZPtrToHandle(const void* src, Handle* hp, int32 n);
[[nodiscard]] MgErr DZSetHandleFromPtr(const void* src, Handle h, int32 n);
Handle DZHandleFromPtr(const void* data);
[[nodiscard]] MgErr DZCheckHandle(Handle h);
[[nodiscard]] MgErr DZCheckPtr(const void* p);
[[nodiscard]] MgErr DZAddMasterBlock();
[[nodiscard]] MgErr DZHeapCheck(int32 print);
void DZSetGrowZoneProc(GrowZoneProc proc);
int32 DZZoneNoOp();
[[nodiscard]] MgErr DZGetHeapStats(HeapStats* stats);
Bool32 DZIsHandle(Handle h);

// Exchanges the contents of two blocks of n bytes.
void SwapBlocks(void* a, void* b, int32 n);

// Start-up (idempotent: a second call does nothing) and shut-down.
[[nodiscard]] MgErr MemInit();
void MemShutdown();
void ToggleMemoryChecking();

// True once MemInit has made both zones (the configuration reader grows its buffers only then).
Bool32 MemIsReady();
// The memory-checking switch ("memoryChecking"), set by the run-time's initialisation.
void MemSetChecking(Bool32 on);
Bool32 MemChecking();
// The idle compaction request set by AZRequestCompact; answers it and clears it (event loop).
Bool32 AZTakeCompactRequest();

// Counters of a zone, for tests and for the debug output.
struct ZoneCounts {
  int32 freeMasterPtrs;
  int32 masterBlocks;
  int32 liveBlocks;  // handles, plain blocks and master blocks
};
void AZGetZoneCounts(ZoneCounts* counts);
void DZGetZoneCounts(ZoneCounts* counts);
// Visits every live handle of the zone with its size (the test kit names what a test left behind).
void AZForEachHandle(void (*visit)(Handle h, int32 size, void* context), void* context);
void DZForEachHandle(void (*visit)(Handle h, int32 size, void* context), void* context);

// Test mode: the n-th allocation or reallocation asked of the pool from now on fails (1 the next
// one, 0 turns the mode off). Every allocation of both zones counts, master blocks included.
void MemFailNthAllocation(int32 n);
}
