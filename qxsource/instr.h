// The VI record and the data-space header: the fields that the code support and the kernel use.
// Compiled code addresses the data-space header through EBP, so its offsets are an interface.
#pragma once

#include "kernel.h"
#include "mgdefs.h"

// VI flags (word 0 of the VI record).
constexpr uInt32 kVIFlagNotRunnableMask = 0x0040001F;  // reasons why the VI cannot run
constexpr uInt32 kVIFlagSuspendWhenCalled = 0x00001000;
constexpr uInt32 kVIFlagNoCode = 0x00010000;           // dispatch calls are refused
constexpr uInt32 kVIFlagSubroutinePriority = 0x00020000;
constexpr uInt32 kVIFlagCountsAsBound = 0x00040000;
constexpr uInt32 kVIFlagBroken = 0x00080000;
constexpr uInt32 kVIFlagsBadCode = kVIFlagNoCode | kVIFlagBroken;  // code that could not be fixed up

// VI state word bits.
constexpr uInt32 kVIStatePanelCall = 0x8;      // a call as a sub-VI in a panel mode is in progress
constexpr uInt32 kVIStatePrintAtEnd = 0x8000;

struct MG_PACKED VIRecord {
  uInt32 flags;
  Handle next;            // next VI in the VI list
  Handle panelHeap;       // front-panel heap or 0
  uInt32 cleared12;
  Handle code;            // the code block ('VICD')
  Handle mainDS;          // main DataSpace handle
  Handle connTypeMap;
  Handle dsTypeMap;
  Handle description;
  void* path;
  uInt32 rsrcID;
  uInt32 word44;
  uInt32 icon;
  uInt32 state;
  uInt32 modMask;
  uInt16 subVIWaitCount;
  uInt16 panelCallCount;
  Handle callers;
  Handle subVIs;
  uInt32 cleared72;
  Handle datalogBinding;
  Handle retrieveRecord;
  uInt16 menuBarID;
  uInt16 panelMode;
  int16 priority;
  int16 kind;
  Handle printRecord;
  uInt32 savedVersion;
  uInt32 word100;
  uInt32 cleared104;
  int32 rsrcRefnum;
  uInt8 cleared112[12];
  uInt8 name[256];
  uInt32 word380;
  uInt32 modTime;
  void* helpPath;
  Handle helpTag;
  uInt32 word396;
  uInt32 flags2;
  uInt8 unused404[8];
};
static_assert(sizeof(VIRecord) == 412);
static_assert(offsetof(VIRecord, code) == 16 && offsetof(VIRecord, mainDS) == 20 &&
              offsetof(VIRecord, state) == 52 && offsetof(VIRecord, panelCallCount) == 62 &&
              offsetof(VIRecord, priority) == 88 && offsetof(VIRecord, kind) == 90 &&
              offsetof(VIRecord, name) == 124 && offsetof(VIRecord, flags2) == 400);
using VIRecordHandle = VIRecord**;

constexpr ResType kDataSpaceTag = MakeResType("DATA");
constexpr int32 kDataSpaceHeaderSize = 200;

struct MG_PACKED DataSpace {
  uInt16 breakRequest;
  uInt16 runFlags2;
  uInt16 runFlags4;
  int16 runMode;
  uInt16 endOfRunActions;   // bit 0 log the panel, bit 1 print it
  uInt16 emptied;
  uInt16 modeActive;
  uInt16 disposing;
  VIRecordHandle owner;
  void* dispatch;           // dispatch entry of the code block, 0 without code
  Handle typeMap;
  Handle self;
  Handle boundHeap;
  uInt32* waitQueue;        // PriorityQueue of callers waiting while a call is served
  uInt32* pauseQueue;       // PriorityQueue where the call element waits at a break point
  uInt16 bound;
  uInt16 staleLayout;
  uInt8 dsFlags;
  uInt8 filler49;
  uInt16 profileWord;
  uInt8 filler52[8];
  uInt32 word60;
  uInt8 filler64[8];
  ResType tag;              // "DATA"
  void* const* rtTable;     // QXRTTable
  uInt32 size;
  QueueElement* caller;     // the caller element of the call being served
  QueueElement own;         // caller of top-level runs
  QueueElement call;        // the element the code runs under
  int16 basePriority;
  int16 requestedPriority;
  void* path;
  uInt8 filler160[8];
  VIRecordHandle errorSource;
  int32 errorNode;
  int32 errorCode;
  void* codeAddress;
  void* nextClone;
  uInt8 filler188[4];
  uInt32 word192;
  uInt8 filler196[4];
};
static_assert(sizeof(DataSpace) == kDataSpaceHeaderSize);
static_assert(offsetof(DataSpace, owner) == 16 && offsetof(DataSpace, dispatch) == 20 &&
              offsetof(DataSpace, boundHeap) == 32 && offsetof(DataSpace, waitQueue) == 36 &&
              offsetof(DataSpace, pauseQueue) == 40 && offsetof(DataSpace, bound) == 44 &&
              offsetof(DataSpace, dsFlags) == 48 && offsetof(DataSpace, profileWord) == 50 &&
              offsetof(DataSpace, word60) == 60 && offsetof(DataSpace, tag) == 72 &&
              offsetof(DataSpace, rtTable) == 76 && offsetof(DataSpace, size) == 80 &&
              offsetof(DataSpace, caller) == 84 && offsetof(DataSpace, own) == 88 &&
              offsetof(DataSpace, call) == 120 && offsetof(DataSpace, basePriority) == 152 &&
              offsetof(DataSpace, requestedPriority) == 154 && offsetof(DataSpace, path) == 156 &&
              offsetof(DataSpace, errorSource) == 168 && offsetof(DataSpace, errorNode) == 172 &&
              offsetof(DataSpace, errorCode) == 176 && offsetof(DataSpace, codeAddress) == 180 &&
              offsetof(DataSpace, nextClone) == 184 && offsetof(DataSpace, word192) == 192);
using DataSpaceHandle = DataSpace**;

extern "C" {
// Head of the list of loaded VIs (kinds 2, 4, 6, 7), linked through their next field.
extern VIRecordHandle gVIList;
}
