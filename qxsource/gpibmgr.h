// GPIB manager and operations: parsing of address and command texts, one record per board with
// its descriptor and a cache of 16 device descriptors, the process-wide time limit, closing, the
// status block shared with compiled code, the wait locks that serialise VIs on one board (or
// one VISA session), and the operations: phased reads and writes, clear, trigger, waits, status,
// serial poll, bus commands, board set-up, the multi-device routines and the SRQ wait.
// Manager codes: kGpibErrNoBoard (2) no board record, kGpibErrAddress (30) a bad address text
// (and a trigger without address), kGpibErrNoData (31) no data to send, kGpibErrCommand (38) a
// bad command text, address or missing argument, kGpibErrBoard (39) a bad board number,
// kGpibErrUnknown (17) an unknown command index, kGpibErrTimeout (6) the SRQ wait timed out.
#pragma once

#include "kernel.h"
#include "mgdefs.h"
#include "support2.h"

constexpr MgErr kGpibErrNoBoard = 2;
constexpr int32 kGpibErrTimeout = 6;
constexpr int32 kGpibErrUnknown = 17;
constexpr int32 kGpibErrAddress = 30;
constexpr MgErr kGpibErrNoData = 31;
constexpr MgErr kGpibErrCommand = 38;
constexpr MgErr kGpibErrBoard = 39;

constexpr int32 kGpibBoardCount = 1000;  // boards 0..999
constexpr int32 kGpibCacheSize = 16;     // device descriptors kept per board
constexpr uInt16 kGpibNoAddress = 0xFFFF;
constexpr int32 kGpibStepCount = 18;
constexpr int32 kGpibDefaultStep = 13;  // 10000 ms
constexpr int32 kGpibMaxPad = 30;
constexpr int32 kGpibSecondaryBase = 96;      // a secondary address is sent as 96 + address
constexpr int32 kGpibOption6 = 6;             // the driver's configuration option set per device
constexpr uInt32 kGpibOption6On = 16;         // the record's value for option 6 on
constexpr uInt16 kGpibListEnd = 0xFFFF;       // ends an address list
constexpr int32 kGpibResultsPerAddress = 30;  // multi-device routine 15

// Milliseconds of each time-limit step (0: no limit; 1 to 4 are below a millisecond).
constexpr int32 kGpibStepMs[kGpibStepCount] = {0,   0,   0,    0,    0,     1,     3,      10,     30,
                                               100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000};

// Commands of GpibParseMisc and GpibMisc, by index.
enum GpibCommand : int32 {
  kGpibCac,
  kGpibCmd,
  kGpibDma,
  kGpibGts,
  kGpibIst,
  kGpibLlo,
  kGpibLoc,
  kGpibOff,
  kGpibPct,
  kGpibPpc,
  kGpibPpu,
  kGpibRpp,
  kGpibRsc,
  kGpibRsv,
  kGpibSic,
  kGpibSre,
  kGpibNoCommand = 16,
};

// A wait lock: the owner and the elements waiting for it by priority. It may start a larger
// record.
struct MG_PACKED WaitLock {
  QueueElement* owner;
  PriorityQueue waiting;
};
static_assert(sizeof(WaitLock) == 8 && offsetof(WaitLock, waiting) == 4);

// Answers of WaitLockAcquireRelease.
constexpr int32 kWaitLockAcquired = 0;
constexpr int32 kWaitLockQueued = 1;  // suspend until scheduled, then acquire again
constexpr int32 kWaitLockReleased = 2;

struct MG_PACKED GpibCacheEntry {
  int32 descriptor;  // -1 none
  uInt16 address, eosMode, sendEnd, step;
  uInt32 stamp;
  uInt32 option6;
};
static_assert(sizeof(GpibCacheEntry) == 20);

struct MG_PACKED GpibBoardRecord {
  WaitLock lock;
  int32 board;
  int32 descriptor;                        // -1 none
  uInt16 address, eosMode, sendEnd, step;  // as last given to the board descriptor
  uInt16 systemController;
  uInt16 cleared;       // 1 when no interface clear is needed before the next command
  uInt16 remoteEnable;  // remote enable with interface clear
  uInt16 filler;
  uInt32 option6;  // option 6 value for devices
  int32 deviceCount;
  GpibCacheEntry devices[kGpibCacheSize];
  uInt32 nextStamp;
  int32 xferDescriptor;  // the transfer under way, -1 none
  uInt32 xferLength;     // the string's length before a line end was appended
  uInt32 xferCount;
  uInt32 asyncAllowed;
};

// The status block that compiled code passes to the GPIB entries.
struct MG_PACKED GpibBlock {
  uInt32 error;     // driver error (with status 0x8000), or a manager code
  uInt32 phase;     // 0 synchronous start, 1 asynchronous start, 2 poll, 3 abort
  uInt32 pending;   // 1 while a transfer or wait goes on
  uInt32 deadline;  // millisecond ticks, 0 none
  uInt32 reserved;
  Handle addressList;  // i16 array handle
  Handle resultList;   // i16 array handle
  LStrHandle data;
  uInt32 count;
  int16 limit;  // or the second value
  uInt16 address;
  int16 endMode;  // or the first value
  int16 result;
  uInt16 status;
  int16 mask;
  uInt16 statusError;
  int16 value;
  uInt32 boardDescriptor;  // kept between the phases of a wait
  uInt32 deviceDescriptor;
};
static_assert(offsetof(GpibBlock, error) == 0 && offsetof(GpibBlock, phase) == 4 && offsetof(GpibBlock, pending) == 8 &&
              offsetof(GpibBlock, deadline) == 12 && offsetof(GpibBlock, addressList) == 20 &&
              offsetof(GpibBlock, resultList) == 24 && offsetof(GpibBlock, data) == 28 &&
              offsetof(GpibBlock, count) == 32 && offsetof(GpibBlock, limit) == 36 &&
              offsetof(GpibBlock, address) == 38 && offsetof(GpibBlock, endMode) == 40 &&
              offsetof(GpibBlock, result) == 42 && offsetof(GpibBlock, status) == 44 &&
              offsetof(GpibBlock, mask) == 46 && offsetof(GpibBlock, statusError) == 48 &&
              offsetof(GpibBlock, value) == 50 && offsetof(GpibBlock, boardDescriptor) == 52 &&
              offsetof(GpibBlock, deviceDescriptor) == 56);
constexpr uInt32 kGpibPhaseSync = 0, kGpibPhaseAsync = 1, kGpibPhasePoll = 2, kGpibPhaseAbort = 3;

extern "C" {
// Routine-table entries. Texts, handles and blocks come from compiled code.
// [board ":"] primary ["+" secondary]: 0 or 30 (also in *err).
[[nodiscard]] MgErr GpibParseAddress(LStrHandle text, int32* board, uInt16* address, int32* err);
// A bus command text: 0, 38 or 39 (also in *err); start is an offset into the text.
[[nodiscard]] MgErr GpibParseMisc(LStrHandle text, int32* board, int32* command, uInt16* address, int32* value,
                                  int32* start, int32* length, int32* err);
[[nodiscard]] MgErr GpibMakeAddress(int32 primary, int32 secondary, uInt16* address);
// Acquires or releases the board's wait lock for the element: 0 (2 without a board record).
[[nodiscard]] MgErr GpibAcquireRelease(int32 board, int32* result, QueueElement* element, int32 acquire);
// Sets the default time limit (-1 only reads): the previous default's milliseconds.
int32 GpibSetTimeLimit(int32 ms);
// Closes a device, or the board for address 0xFFFF: 39 for a board that cannot be recorded.
[[nodiscard]] MgErr GpibClose(int32 board, uInt16 address);

[[nodiscard]] MgErr GpibWrite(int32 board, uInt16 address, LStrHandle data, int32 limit, int32 mode, Handle bools,
                              GpibBlock* block);
[[nodiscard]] MgErr GpibRead(int32 board, uInt16 address, LStrHandle data, int32 limit, int32 mode, int32 count,
                             Handle bools, GpibBlock* block);
[[nodiscard]] MgErr GpibClear(int32 board, uInt16 address, Handle bools, GpibBlock* block);
[[nodiscard]] MgErr GpibTrigger(int32 board, uInt16 address, Handle bools, GpibBlock* block);
[[nodiscard]] MgErr GpibWait(int32 board, uInt16 address, uInt16* statusByte, int32 limit, Handle mask, Handle bools,
                             GpibBlock* block);
[[nodiscard]] MgErr GpibStatus(int32 board, Handle bools, GpibBlock* block);
[[nodiscard]] MgErr GpibSerialPoll(int32 board, uInt16 address, uInt16* statusByte, Handle bools, GpibBlock* block);
[[nodiscard]] MgErr GpibMisc(int32 board, int32 command, uInt16 address, const uInt8* bytes, Handle byteArray,
                             Handle bools, GpibBlock* block);
[[nodiscard]] MgErr GpibInit(int32 board, uInt16 address, uInt32 flags, GpibBlock* block);
[[nodiscard]] MgErr Gpib4882Call(int32 board, Handle bools, int32 routine, GpibBlock* block);
[[nodiscard]] MgErr GpibWaitSRQ(int32 board, Handle bools, GpibBlock* block);

// Wait locks (also used by VISA sessions).
// A cleared record of size bytes (at least 8) that starts with an empty lock; 0 on failure.
WaitLock* NewWaitLock(int32 size);
void DisposeWaitLock(WaitLock* lock);
// 0 acquired, 1 queued (suspend until scheduled), 2 released or no lock.
int32 WaitLockAcquireRelease(WaitLock* lock, QueueElement* element, int32 acquire);
// Puts every waiter on the ready queue.
void WaitLockWakeAll(WaitLock* lock);

// Status as 16 packed Booleans (element i is status bit i): the handle is sized to 16 elements.
[[nodiscard]] MgErr GpibStatusToBools(uInt16 status, Handle bools);
// The first 16 elements (fewer when shorter) as a status word; 0 for an empty array or none.
uInt16 GpibBoolsToStatus(Handle bools);
}

// The board's record, made on first use: 0 for a board outside 0..999 or without memory.
GpibBoardRecord* GpibGetBoard(int32 board);
// The board descriptor with its settings brought up to date (-1 for none given): -1 when the
// board has none.
int32 GpibGetBoardDescriptor(int32 board, uInt16 address, int32 limit, int32 sendEnd, int32 eosMode,
                             GpibBoardRecord* rec);
// A device descriptor from the board's cache, re-addressed or opened as needed: -1 on failure.
int32 GpibGetDevice(int32 board, uInt16 address, int32 limit, int32 sendEnd, int32 eosMode, GpibBoardRecord* rec);
// Takes the cached descriptor of the address off line: 0.
[[nodiscard]] MgErr GpibCloseDevice(GpibBoardRecord* rec, uInt16 address);
// Takes the board's descriptors off line, wakes its waiters and frees the record: 0, or 38 when
// the record is not the one recorded for its board.
[[nodiscard]] MgErr GpibCloseBoard(GpibBoardRecord* rec);
// Closes every board (run-time shut-down).
void GpibCloseAll();
// The time-limit step of a per-call limit in milliseconds (-1: the default step).
int32 GpibLimitStep(int32 ms);
int32 GpibDefaultStep();

// Test seams: the clock of the deadlines (null restores MilliTicks), and a fresh manager:
// every board closed, the default step and the configuration key read again.
void GpibSetClock(uInt32 (*clock)());
void GpibResetManager();
