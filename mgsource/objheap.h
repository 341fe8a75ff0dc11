// Object heaps: many small objects inside one relocatable application-zone handle, named by
// their byte offset (ObjID) so that references between them survive moves of the handle and round
// trips through files. Front panels, the type heap, print part lists and two linker tables are
// object heaps.
// Errors: kErrMemFull (2), kErrObjIDLow (44) and kErrObjIDHigh (45) "Invalid ObjID.",
// kErrObjIDNotInHeap (46) a corrupt block word, kErrBadHeap (47) "Invalid heap.".
#pragma once

#include "mgdefs.h"

using ObjHeap = Handle;
using ObjID = uInt32;

// Kinds of the system's heaps, kept in character order in memory and in files.
constexpr ResType kObjHeapFrontPanel = MakeResType("FPHP");  // a VI's front panel
constexpr ResType kObjHeapTypes = MakeResType("DTHP");       // the shared type heap
constexpr ResType kObjHeapPrintParts = MakeResType("PRHP");  // print part lists
constexpr ResType kObjHeapLinkSites = MakeResType("LKHP");   // the linker's site lists
constexpr ResType kObjHeapLinkNames = MakeResType("NAME");   // the linker's name table

// How the system's heaps are made: extra space, root size and root class.
constexpr int32 kFPHeapExtra = 2000, kFPHeapRootSize = 132, kFPHeapRootClass = 126;
constexpr int32 kTypeHeapExtra = 2000, kTypeHeapRootSize = 132, kTypeHeapRootClass = 126;
constexpr int32 kPrintHeapExtra = 1000;
constexpr int32 kLinkSiteHeapExtra = 32766;
constexpr int32 kLinkNameHeapExtra = 16382, kLinkNameHeapRootSize = 3004, kLinkNameHeapRootClass = 6;

// The 56 bytes at the start of every heap. Host order in memory, big-endian in a stored heap
// (the kind excepted).
struct MG_PACKED ObjHeapHeader {
  uInt32 flags;  // kObjHeapInOperation, kObjHeapBusy; other bits belong to the users
  ResType kind;
  ObjID root;          // 0 when the heap has no root object
  uInt32 nextHeap;     // the next heap of the global heap list (memory only)
  uInt32 first;        // offset of the first block (56; larger in an older stored layout)
  uInt32 blockOffset;  // 56 at creation; carried through unread
  uInt32 freeHead;     // first listed free block, 0 when there is none
  uInt16 reserved28, reserved30;
  uInt32 end;  // offset of the heap's last byte
  uInt32 reserved36, reserved40, reserved44;
  uInt32 sentinel48;      // with storedFreeHead: the target of the stored free list's last link
  uInt32 storedFreeHead;  // stored heap: first block of its circular free list; 0 in memory
};
static_assert(sizeof(ObjHeapHeader) == 56);
static_assert(offsetof(ObjHeapHeader, kind) == 4 && offsetof(ObjHeapHeader, root) == 8 &&
              offsetof(ObjHeapHeader, nextHeap) == 12 && offsetof(ObjHeapHeader, first) == 16 &&
              offsetof(ObjHeapHeader, blockOffset) == 20 && offsetof(ObjHeapHeader, freeHead) == 24 &&
              offsetof(ObjHeapHeader, reserved28) == 28 && offsetof(ObjHeapHeader, end) == 32 &&
              offsetof(ObjHeapHeader, reserved36) == 36 && offsetof(ObjHeapHeader, sentinel48) == 48 &&
              offsetof(ObjHeapHeader, storedFreeHead) == 52);

constexpr uInt32 kObjHeapHeaderSize = 56;
constexpr uInt32 kObjHeapInOperation = 0x8;  // set by the heap-operation bracket
constexpr uInt32 kObjHeapBusy = 0x2000;      // the free list is being rearranged
constexpr uInt32 kObjFreeListSentinel = 48;  // where a stored heap's free list ends

// The 12 bytes in front of every object.
struct MG_PACKED ObjBlock {
  uInt32 sizeFlags;  // whole block size (a multiple of 4) | kObjBlockFree | kObjBlockPadded
  uInt32 link;       // free: next free block (0 ends); used: copy link during a copy
  uInt32 classId;    // 0 once the object is disposed
};
static_assert(sizeof(ObjBlock) == 12);
static_assert(offsetof(ObjBlock, link) == 4 && offsetof(ObjBlock, classId) == 8);

constexpr uInt32 kObjBlockHeaderSize = 12;
constexpr uInt32 kObjBlockFree = 1;
constexpr uInt32 kObjBlockPadded = 2;   // the last two bytes of the data area are padding
constexpr uInt32 kObjFragmentSize = 4;  // a free block of only its size word, never listed

// Walk procedure of ObjHeapForEach; its result is not used.
using ObjHeapProc = int32 (*)(ObjHeap heap, ObjID id);
// Per-object message sender of ObjHeapBroadcast (heap, id) and ObjHeapSwap (heap, id, direction).
using ObjMsgSender = int32 (*)(ObjHeap heap, ObjID id, ...);

// The result that stops ObjHeapBroadcast.
constexpr int32 kObjBroadcastStop = int32(0x80000000u);

extern "C" {
// New heap at the front of the heap list, with a root object when rootSize is not 0; 0 when the
// handle cannot be had.
ObjHeap ObjHeapNew(int32 extra, ResType kind, int32 rootSize, int32 rootClass);
// Puts a heap read from a file at the front of the heap list.
void ObjHeapLink(ObjHeap heap);
// Unlinks the heap and frees its handle (0 allowed); every watch on it loses its heap.
void ObjHeapDispose(ObjHeap heap);

// New zero-filled object, or 0 when memory is full (the heap may have moved).
ObjID ObjNew(ObjHeap heap, int32 size, int32 classId);
// Clears the class word and frees the block.
void ObjDispose(ObjHeap heap, ObjID id);
// Zero-fills the whole data area, pad bytes included.
void ObjClear(ObjHeap heap, ObjID id);
// Byte copy of an object (same size and class) in another heap, or 0.
ObjID ObjCopyToHeap(ObjHeap src, ObjID id, ObjHeap dst);
// Resizes an object; the only call that may move it (the new ObjID is written back). 0 or 2.
[[nodiscard]] MgErr ObjSetSize(ObjHeap heap, ObjID* id, int32 size);
// Stores the class id of an object; answers the ObjID.
ObjID ObjSetClass(ObjHeap heap, ObjID id, int32 classId);

// Calls the procedure for every used block in offset order; 0, or 46 at a corrupt block word.
[[nodiscard]] MgErr ObjHeapForEach(ObjHeap heap, ObjHeapProc proc);
// Sends to every used object in offset order; the first kObjBroadcastStop at once, else the
// last result (0 for a heap without objects).
int32 ObjHeapBroadcast(ObjHeap heap, ObjMsgSender sender);
// Converts header and block headers between stored (big-endian) and host order and lets each
// object convert itself: direction 0 stored to host, nonzero host to stored. A stored heap is
// checked whole before anything changes: 47 for a bad header, 46 for a bad block.
[[nodiscard]] MgErr ObjHeapSwap(ObjHeap heap, ObjMsgSender sender, int32 direction);
// After a stored heap was converted: rebuilds the free list from the stored circular one in
// ascending order with neighbours joined. 0, 46 for a broken stored list, 2 when memory is full.
[[nodiscard]] MgErr ObjHeapFixFreeList(ObjHeap heap);
// Turns the bytes between the 56-byte header and the first block into a free block.
void ObjHeapReclaimHead(ObjHeap heap);
// Sets the copy link of every used block to 0.
void ObjHeapClearLinks(ObjHeap heap);

// 0 valid; 44 below the first block, 45 beyond the end, 47 not a live heap.
[[nodiscard]] MgErr ObjCheckID(ObjHeap heap, ObjID id);
// Verifies the block chain and the free list, reporting breaches as internal failures; 0, or 47
// for a handle that is not a live heap.
[[nodiscard]] MgErr ObjHeapCheck(ObjHeap heap);
// Routine-table neighbour of ObjHeapCheck: does nothing.
int32 ObjHeapReturnZero();

// Start-up hooks: of the memory manager's initialisation (does nothing) and of the run-time's
// (answers 0).
void ObjHeapMgrInit();
[[nodiscard]] MgErr ObjHeapMgrStart();

// The run-time's start-up step after the memory manager has made its zones (qxsource/azpalloc).
[[nodiscard]] MgErr AZPreAllocate();
}

// A watch on a heap across a loop that lets other code run (a track, a pop-up, a modal wait):
// when the heap is disposed meanwhile (its panel closed), the watch's heap becomes 0 and the
// loop returns without touching it. Watches nest; each ends in the reverse order of its start.
struct ObjHeapWatchRec {
  ObjHeap heap;
  ObjHeapWatchRec* next;
};
extern "C" {
void ObjHeapWatchBegin(ObjHeapWatchRec* watch, ObjHeap heap);
void ObjHeapWatchEnd(ObjHeapWatchRec* watch);
}
class ObjHeapWatch {
 public:
  explicit ObjHeapWatch(ObjHeap heap) { ObjHeapWatchBegin(&rec_, heap); }
  ~ObjHeapWatch() { ObjHeapWatchEnd(&rec_); }
  ObjHeapWatch(const ObjHeapWatch&) = delete;
  ObjHeapWatch& operator=(const ObjHeapWatch&) = delete;
  // True once the heap was disposed.
  bool Gone() const { return rec_.heap == nullptr; }

 private:
  ObjHeapWatchRec rec_;
};

// The data address of a heap's header (valid until the next call that can allocate in it).
inline ObjHeapHeader* ObjHeapHdr(ObjHeap heap) { return reinterpret_cast<ObjHeapHeader*>(*heap); }
// The block header of an object.
inline ObjBlock* ObjBlockOf(ObjHeap heap, ObjID id) {
  return reinterpret_cast<ObjBlock*>(*heap + id - kObjBlockHeaderSize);
}
// The data address of an object.
inline UPtr ObjAddr(ObjHeap heap, ObjID id) { return *heap + id; }
// Usable size: the requested size rounded up to even (the block less its header and padding).
inline int32 ObjGetSize(ObjHeap heap, ObjID id) {
  const uInt32 word = ObjBlockOf(heap, id)->sizeFlags;
  return int32((word & ~uInt32(3)) - kObjBlockHeaderSize - ((word & kObjBlockPadded) ? 2 : 0));
}
// The class id of an object (the word before its data).
inline int32 ObjClassOf(ObjHeap heap, ObjID id) { return int32(ObjBlockOf(heap, id)->classId); }
