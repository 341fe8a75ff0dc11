// Occurrences, timed handlers, the fire queue (FunnyQ) and the device manager.
// Errors: kErrBadArg (1), kErrMemFull (2), kErrDeviceRefnum (36), kErrDeviceNotFound (37),
// kErrDeviceParam (38), kErrDeviceAborted (41), kErrBadOccurrence (68), kErrUnboundHandler (69),
// kErrFireQueueFull (70).
#pragma once

#include "filemgr.h"
#include "mgdefs.h"

constexpr ResType kFunnyQSignature = MakeResType("AsyA");  // first word of the fire queue
constexpr ResType kDriverTag = MakeResType("DRVR");        // code kind of a device driver

constexpr int32 kFunnyQSize = 8192;
constexpr int32 kFunnyQSlots = 1023;
// A firing that lands in this slot or a later one sets the slice word to 0, so that running
// code yields and the queue is drained soon.
constexpr int32 kFunnyQYieldSlot = 1013;
constexpr int32 kOccurTableStep = 60;         // entries added when the table is full
constexpr uInt32 kNoTimeoutDue = 0x7FFFFFFF;  // next-due time when nothing is timed

// Main-frame messages of the device manager.
constexpr uInt32 kMsgCommNotify = 68;     // WM_COMMNOTIFY: poll the device of refnum wParam
constexpr uInt32 kMsgDevicePoll = 0x401;  // WM_USER+1: poll the DeviceRec in lParam
constexpr uInt32 kMsgDeviceWake = 0x402;  // WM_USER+2: fire the occurrence in lParam
constexpr uInt32 kMsgExecSlice = 0x403;   // WM_USER+3: run one execution slice

// Request codes of the parameter-block header.
constexpr uInt32 kDevReqKill = 0;
constexpr uInt32 kDevReqRead = 2;
constexpr uInt32 kDevReqReadVariant = 3;
constexpr uInt32 kDevReqWriteVariant = 4;
constexpr uInt32 kDevReqWrite = 5;
constexpr int16 kDevPending = 1;  // result of a request that has not finished

using Occurrence = uInt32;

// Packed records whose words all lie on 4-byte boundaries, so that their words can be handed to
// atomic operations and linked by address.
#define DEV_PACKED4 __attribute__((packed, aligned(4)))

struct DEV_PACKED4 FunnyQSlot {
  volatile uInt32 claimed;  // bit 0 set by TestAndSetBit0
  volatile uInt32 occ;
};
struct DEV_PACKED4 FunnyQBlock {
  ResType signature;
  volatile uInt32 slice;  // the scheduler's slice word (countdown)
  FunnyQSlot slot[kFunnyQSlots];
};
static_assert(sizeof(FunnyQBlock) == kFunnyQSize);
static_assert(offsetof(FunnyQBlock, slice) == 4 && offsetof(FunnyQBlock, slot) == 8);

// One entry of the occurrence table; entry 0 is the header {capacity, unbound list, live count}.
struct DEV_PACKED4 OccurEntry {
  uInt32 generation;  // 0: free
  Handle handlers;    // reference list of OccurHandler handles, in binding order
  uInt32 unused;
};
static_assert(sizeof(OccurEntry) == 12);

using OccurProc = void (*)(uInt32 arg);

struct MG_PACKED OccurHandlerRec {
  uInt16 armed;
  uInt16 bound;
  Occurrence occ;
  uInt32 generation;  // generation seen
  OccurProc proc;
  uInt32 arg;
  OccurHandlerRec** next;  // handler time-out list
  uInt32 deadline;
  uInt16 flags;
};
static_assert(sizeof(OccurHandlerRec) == 30);
static_assert(offsetof(OccurHandlerRec, occ) == 4 && offsetof(OccurHandlerRec, generation) == 8 &&
              offsetof(OccurHandlerRec, proc) == 12 && offsetof(OccurHandlerRec, arg) == 16 &&
              offsetof(OccurHandlerRec, next) == 20 && offsetof(OccurHandlerRec, deadline) == 24 &&
              offsetof(OccurHandlerRec, flags) == 28);
using OccurHandler = OccurHandlerRec**;

constexpr uInt16 kHandlerOnTimeoutList = 0x0001;
constexpr uInt16 kHandlerTimedOut = 0x0002;
constexpr uInt16 kHandlerCallDue = 0x8000;  // private: fired, call not yet made

// The prepared external-code record of a driver (the words the device manager uses).
struct DEV_PACKED4 DriverRecord {
  uInt32 word0, word1;
  ResType tag;  // kDriverTag
  uInt32 version;
  void* initEntry;  // answers the entry table, 0 on failure
  uInt32 word5, cleared, module, callerWord1, callerWord2, entryAgain;
  void** entryTable;  // open, prime, poll, close
  uInt32 useCount;    // open devices using the driver
  uInt32 runTimeGlobals;
};
static_assert(sizeof(DriverRecord) == 56);
static_assert(offsetof(DriverRecord, tag) == 8 && offsetof(DriverRecord, initEntry) == 16 &&
              offsetof(DriverRecord, entryTable) == 44 && offsetof(DriverRecord, useCount) == 48);

struct DeviceRec;
using DeviceRecHandle = DeviceRec**;

// The 22-byte header of every request block; the caller's own fields follow.
struct MG_PACKED DevParamBlock {
  uInt32 zero;
  int16 unit;
  int16 frameWindow;  // low 16 bits of the main frame window's handle
  DevParamBlock* next;
  Occurrence occ;
  uInt32 code;
  volatile int16 result;
};
static_assert(sizeof(DevParamBlock) == 22);
static_assert(offsetof(DevParamBlock, next) == 8 && offsetof(DevParamBlock, occ) == 12 &&
              offsetof(DevParamBlock, code) == 16 && offsetof(DevParamBlock, result) == 20);

// The block of a kill request: the header and the block to kill.
struct MG_PACKED DevKillBlock {
  DevParamBlock header;
  DevParamBlock* target;
};

// Driver entries, cdecl.
using DrvInitProc = void** (*)();
using DrvOpenProc = int32 (*)(DeviceRecHandle dev, void* frameWindow, uInt32 message, int32 unit);
using DrvPrimeProc = int32 (*)(DevParamBlock* pb);  // leaves pb->result 1 while pending
using DrvPollProc = int32 (*)(int32 unit);          // nonzero when a request finished
using DrvCloseProc = int32 (*)(DeviceRecHandle dev, int32 unit);

struct DEV_PACKED4 DeviceRec {
  uInt8 name[256];  // PStr
  int16 unit;
  uInt16 refnum;  // given by the driver's open entry; 0xFFFF before
  DriverRecord* driver;
  DrvOpenProc open;
  DrvCloseProc close;
  DrvPollProc poll;
  DrvPrimeProc prime;
  DevParamBlock* pending;
};
static_assert(sizeof(DeviceRec) == 284);
static_assert(offsetof(DeviceRec, unit) == 256 && offsetof(DeviceRec, refnum) == 258 &&
              offsetof(DeviceRec, driver) == 260 && offsetof(DeviceRec, open) == 264 &&
              offsetof(DeviceRec, close) == 268 && offsetof(DeviceRec, poll) == 272 &&
              offsetof(DeviceRec, prime) == 276 && offsetof(DeviceRec, pending) == 280);

extern "C" {
// Start-up: the fire queue, its lock, the occurrence table, the time-out list. 2 memory.
[[nodiscard]] MgErr DeviceInit();
// Frees the fire queue; later firings are refused with 70.
void FunnyQDispose();

Occurrence NewOccurrence();
// 68 invalid; 0 for occurrence 0.
[[nodiscard]] MgErr DisposeOccurrence(Occurrence occ);
// occ when valid, 0 for 0, -1 when invalid.
int32 ValidateOccurrence(Occurrence occ);
// Any thread. 70 when the queue is full or does not exist.
[[nodiscard]] MgErr FireOccurrence(Occurrence occ);
// Fires only a valid non-zero occurrence: 68 invalid, 0 for 0, else FireOccurrence.
[[nodiscard]] MgErr FireValidOccurrence(Occurrence occ);

OccurHandler NewOccurHandler(Occurrence occ, OccurProc proc, uInt32 arg);
// 1 null handler, 68 invalid occurrence.
[[nodiscard]] MgErr RebindOccurHandler(OccurHandler h, Occurrence occ, OccurProc proc, uInt32 arg);
// 1 null, 68 invalid occurrence.
[[nodiscard]] MgErr DisposeOccurHandler(OccurHandler h);
// Arms the handler, or calls it at once when its occurrence fired since it last saw it.
// 1 null, 69 not bound.
[[nodiscard]] MgErr OnOccurrence(OccurHandler h, int32 reset);
// The same with a time limit in milliseconds (negative: none).
[[nodiscard]] MgErr OnOccurrenceWithTimeout(OccurHandler h, int32 reset, int32 ms);
// 1 when the handler's last call came from its time-out.
int32 HandlerTimedOut(OccurHandler h);
// 1 null, 68 invalid occurrence.
[[nodiscard]] MgErr CancelOccurHandler(OccurHandler h);
void ReleaseTimedHandler(OccurHandler h);
// Fires occ at the millisecond tick. 68 invalid, 2 memory.
[[nodiscard]] MgErr SetOccurrenceTimeout(Occurrence occ, uInt32 tick);

// Runs due time-outs and the drained firings; 1 when anything was drained. While another thread
// services, answers 0 at once and leaves the firings to that thread.
int32 ServiceOccurrences();
// Fires the occurrences whose time has come; 1 when anything fired.
int32 RunOccurrenceTimeouts();
void RunHandlerTimeouts();
// The earliest deadline of both time-out lists; has = 1 when there is one. Answers 1.
int32 NextTimeoutDue(int32* has, uInt32* tick);
// Milliseconds from the last service to the earliest deadline, kNoTimeoutDue for none.
uInt32 NextDueTime();

void SetFunnyQCountdown(uInt32 value);
uInt32 GetFunnyQCountdown();
// Address of the slice word for compiled code; 0 before start-up.
volatile uInt32* FunnyQSliceWord();

// Device manager (user-interface thread).
DeviceRecHandle DeviceOpen(ConstPStr name, int32 unit, MgErr* err);
int16 DeviceRead(DeviceRecHandle dev, DevParamBlock* pb, int32 variant, int32 async, Occurrence occ);
int16 DeviceWrite(DeviceRecHandle dev, DevParamBlock* pb, int32 variant, int32 async, Occurrence occ);
// 36 not open.
[[nodiscard]] MgErr DeviceKillIO(DeviceRecHandle dev, DevParamBlock* pb, int32 flag);
// 36 not open, 37 the driver refused to close.
[[nodiscard]] MgErr DeviceClose(DeviceRecHandle dev);
void DevicePoll(DeviceRecHandle dev);
// The frame-window message drivers post to have an occurrence fired (1026), and the window.
int32 DeviceWakeMessage(void** window);
void DeviceCloseAll();
int32 FindDevice(DeviceRecHandle dev);
DeviceRecHandle FindDeviceByRefnum(uInt32 refnum);
DriverRecord* LoadDRVR(ConstPStr name);
void DeviceStartHook();

// Drivers linked into the program: LoadDRVR finds them by name (case ignored) before it looks
// for the driver file (the 'QXSB' file of that name in the library directory). 1 bad name or
// null entry, 2 no room.
[[nodiscard]] MgErr DeviceRegisterDriver(ConstPStr name, DrvInitProc init);
void DeviceUnregisterDriver(ConstPStr name);

// The main frame window that the window manager creates; drivers get it at open.
void DeviceSetFrameWindow(void* window);
void* DeviceGetFrameWindow();
// Where LoadDRVR finds the library directory (the run-time installs its own; null restores the
// default, the executable's folder).
void DeviceSetLibDirProc(MgErr (*proc)(Path));
// Routes one main-frame message of the device manager; 1 when it was one.
int32 DeviceFrameMessage(uInt32 msg, uInt32 wParam, uInt32 lParam);
// The execution slice that WM_USER+3 runs (the kernel installs it).
void DeviceSetExecSliceProc(void (*proc)());
// "useAsyncDeviceCalls" as it is in force; the first DeviceThreadsInit sets it from the
// configuration file.
void DeviceSetAsyncCalls(int32 on);
int32 DeviceAsyncCalls();
// How long a synchronous request may stay pending before it is killed with 41.
void DeviceSetSyncTimeout(uInt32 ms);
// Test seam: the millisecond clock of the time-out lists (0 restores MilliTicks).
void DeviceSetTickProc(uInt32 (*proc)());
// The millisecond clock of the time-out lists (the seam's when one is set).
uInt32 DeviceTicks();
}
