// Instrument sessions over the instrument I/O library "VISA32.DLL", loaded at run time and bound
// by its function names: the binding, session records named by cookies (VisaRefnum), the
// wrappers that compiled code calls, reads and writes in phases (an asynchronous transfer never
// blocks the execution thread), the all-enabled-events emulation, mapped windows and shut-down.
// Results are the library's status (negative errors, positive warnings, 0 success) or, before a
// call could be made, a manager code: 1 a bad argument, 2 memory, 7 the library could not be
// loaded, 15 the library or the entry is missing.
#pragma once

#include <cstddef>

#include "gpibmgr.h"
#include "kernel.h"
#include "mgdefs.h"

using VisaRefnum = uInt32;
using ViSession = uInt32;
using ViStatus = int32;

constexpr int32 kVisaEntryCount = 44;
constexpr MgErr kVisaErrMissing = 15;
constexpr MgErr kVisaErrNoLibrary = 7;

constexpr ViStatus kViErrorInvObject = int32(0xBFFF000E);
constexpr ViStatus kViErrorTmo = int32(0xBFFF0015);
constexpr ViStatus kViErrorRsrcNFound = int32(0xBFFF0011);
constexpr ViStatus kViErrorNEnabled = int32(0xBFFF0026);
constexpr uInt32 kViAttrTmoValue = 0x3FFF001A;
constexpr uInt32 kViAttrWinAccess = 0x3FFF00C3;
constexpr uInt32 kViDerefAddr = 3;
constexpr uInt32 kViAttrStatus = 0x3FFF4025;
constexpr uInt32 kViAttrRetCount = 0x3FFF4026;
constexpr uInt32 kViEventIOCompletion = 0x3FFF2009;
constexpr uInt32 kViEventTrig = 0xBFFF200A;
constexpr uInt32 kViEventServiceReq = 0x3FFF200B;
constexpr uInt32 kViEventVxiSigp = 0x3FFF2020;
constexpr uInt32 kViAllEnabledEvents = 0x3FFF7FFF;
constexpr uInt32 kViQueue = 1;
constexpr uInt32 kViExclusiveLock = 1;
constexpr uInt32 kViTmoInfinite = 0xFFFFFFFF;

// Getting attribute kinds of VisaGetAttribute.
constexpr int32 kVisaAttrText = 15;
constexpr int32 kVisaAttrBoolean = 16;

constexpr uInt32 kVisaDirectAccess = 0x1;

// A session record (non-relocatable, cleared when made).
struct MG_PACKED VisaSessionRecord {
  uInt8* resourceName;  // PStr, own copy
  uInt8* className;     // PStr, own copy
  VisaRefnum refnum;    // the cookie whose value is the library's session
  uInt8* mapped;        // from viMapAddress
  uInt32 jobId;         // the transfer under way, 0 none
  uInt32 flags;         // kVisaDirectAccess
  WaitLock* lock;       // made on first acquire
};
static_assert(sizeof(VisaSessionRecord) == 28 && offsetof(VisaSessionRecord, lock) == 24);

// The phase block of a read or write, owned by compiled code.
struct MG_PACKED VisaPhaseBlock {
  int32 status;    // out: the library's status
  uInt32 phase;    // in: 0 or 1 start, 2 poll, 3 abort
  uInt32 pending;  // out: 1 while an asynchronous transfer runs
  uInt32 unused;
  uInt32 deadline;  // millisecond ticks, 0xFFFFFFFF none
};
static_assert(sizeof(VisaPhaseBlock) == 20 && offsetof(VisaPhaseBlock, deadline) == 16);

extern "C" {
// Routine-table entries. Strings, arrays, blocks and descriptors come from compiled code.
[[nodiscard]] MgErr VisaOpen(LStrHandle name, uInt32 mode, uInt32 timeout, const void* refnumType, VisaRefnum* out);
[[nodiscard]] MgErr VisaFindRsrc(LStrHandle expr, Handle* names, uInt32* count);
[[nodiscard]] MgErr VisaFindNext(VisaRefnum list, LStrHandle* name);
[[nodiscard]] MgErr VisaClose(VisaRefnum refnum);
[[nodiscard]] MgErr VisaSetAttribute(VisaRefnum refnum, uInt32 attr, uInt32 value);
[[nodiscard]] MgErr VisaGetAttribute(VisaRefnum refnum, uInt32 attr, void* value, int32 kind);
[[nodiscard]] MgErr VisaStatusDesc(VisaRefnum refnum, const void* errorCluster, LStrHandle* text);
[[nodiscard]] MgErr VisaEnableEvent(VisaRefnum refnum, uInt32 event);
[[nodiscard]] MgErr VisaDisableEvent(VisaRefnum refnum, uInt32 event);
[[nodiscard]] MgErr VisaDiscardEvents(VisaRefnum refnum, uInt32 event);
[[nodiscard]] MgErr VisaWaitOnEvent(VisaRefnum refnum, uInt32 event, uInt32 timeout, const void* eventType, uInt32* outType,
                      VisaRefnum* outEvent);
[[nodiscard]] MgErr VisaNullEntry1527();
[[nodiscard]] MgErr VisaNullEntry1528();
[[nodiscard]] MgErr VisaRead(VisaRefnum refnum, LStrHandle data, uInt32 count, uInt32* outCount, VisaPhaseBlock* block);
[[nodiscard]] MgErr VisaWrite(VisaRefnum refnum, LStrHandle data, uInt32* outCount, VisaPhaseBlock* block);
[[nodiscard]] MgErr VisaAssertTrigger(VisaRefnum refnum, uInt32 protocol);
[[nodiscard]] MgErr VisaReadSTB(VisaRefnum refnum, uInt16* status);
[[nodiscard]] MgErr VisaClear(VisaRefnum refnum);
[[nodiscard]] MgErr VisaIn8(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt8* value);
[[nodiscard]] MgErr VisaIn16(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt16* value);
[[nodiscard]] MgErr VisaIn32(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32* value);
[[nodiscard]] MgErr VisaOut8(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 value);
[[nodiscard]] MgErr VisaOut16(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 value);
[[nodiscard]] MgErr VisaOut32(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 value);
[[nodiscard]] MgErr VisaMapAddress(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 size, uInt32 access, void* suggested);
[[nodiscard]] MgErr VisaUnmapAddress(VisaRefnum refnum);
[[nodiscard]] MgErr VisaPeek8(VisaRefnum refnum, uInt32 offset, uInt8* value);
[[nodiscard]] MgErr VisaPeek16(VisaRefnum refnum, uInt32 offset, uInt16* value);
[[nodiscard]] MgErr VisaPeek32(VisaRefnum refnum, uInt32 offset, uInt32* value);
[[nodiscard]] MgErr VisaPoke8(VisaRefnum refnum, uInt32 offset, uInt32 value);
[[nodiscard]] MgErr VisaPoke16(VisaRefnum refnum, uInt32 offset, uInt32 value);
[[nodiscard]] MgErr VisaPoke32(VisaRefnum refnum, uInt32 offset, uInt32 value);
[[nodiscard]] MgErr VisaMoveIn8(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 count, Handle* array);
[[nodiscard]] MgErr VisaMoveIn16(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 count, Handle* array);
[[nodiscard]] MgErr VisaMoveIn32(VisaRefnum refnum, uInt32 space, uInt32 offset, uInt32 count, Handle* array);
[[nodiscard]] MgErr VisaMoveOut8(VisaRefnum refnum, uInt32 space, uInt32 offset, Handle array);
[[nodiscard]] MgErr VisaMoveOut16(VisaRefnum refnum, uInt32 space, uInt32 offset, Handle array);
[[nodiscard]] MgErr VisaMoveOut32(VisaRefnum refnum, uInt32 space, uInt32 offset, Handle array);
[[nodiscard]] MgErr VisaLock(VisaRefnum refnum, uInt32 timeout);
[[nodiscard]] MgErr VisaUnlock(VisaRefnum refnum);
[[nodiscard]] MgErr VisaMemAlloc(VisaRefnum refnum, uInt32 size, uInt32* offset);
[[nodiscard]] MgErr VisaMemFree(VisaRefnum refnum, uInt32 offset);
[[nodiscard]] MgErr VisaAcquireRelease(VisaRefnum refnum, int32* result, QueueElement* element, int32 acquire);
[[nodiscard]] MgErr VisaListSessions(Handle* array);
[[nodiscard]] MgErr VisaNewSession(ConstPStr resourceName, ConstPStr className, ViSession session, VisaRefnum* out);
[[nodiscard]] MgErr VisaDisposeSession(VisaRefnum refnum);
[[nodiscard]] MgErr VisaGetSession(VisaRefnum refnum, ViSession* out);
[[nodiscard]] MgErr VisaOpenDefaultRM(VisaRefnum* out);
}

// Binds the library when not bound: 0 or a warning when bound, else the error.
[[nodiscard]] MgErr VisaBind();
// True for a nonzero refnum held by a session record.
Bool32 VisaIsSession(VisaRefnum refnum);
// The last record in the list with the refnum, when it is a valid cookie; null otherwise.
VisaSessionRecord* VisaFindSession(VisaRefnum refnum);
// Closes every session and the default resource manager and unloads the library (shut-down).
void VisaCloseAll();
// A read or write in phases.
[[nodiscard]] MgErr VisaReadWrite(VisaRefnum refnum, LStrHandle data, uInt32 count, uInt32* outCount, VisaPhaseBlock* block,
                    bool read);

// Test seams: the folder the library is loaded from instead of the application's (null: the
// bare name), the clock of the deadlines (null restores MilliTicks), and the loaded library.
void VisaSetFolder(const char* folder);
void VisaSetClock(uInt32 (*clock)());
void* VisaLibraryModule();
