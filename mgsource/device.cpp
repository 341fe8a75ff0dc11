// Occurrences and timed handlers, the fire queue, and the device manager.
//
// Any thread may fire an occurrence: the firing only drops the number into the FunnyQ under its
// critical section. Everything else here (occurrence table, handler lists, time-out lists, the
// device table) belongs to the thread that services occurrences. Handlers run after the drained
// numbers were copied out and the critical section was left, so a firing thread never waits for
// a handler.
#include "device.h"

#include <windows.h>

#include "dbgtools.h"
#include "extcode.h"
#include "filemgr.h"
#include "memory.h"
#include "numkernel.h"
#include "support.h"
#include "resource.h"
#include "support2.h"
#include "thread.h"

namespace {

// ---- reference lists (HObjList): u32 count, then the entries ----

Handle ListNew() { return AZNewHandleClear(8); }

int32 ListCount(Handle h) { return h ? int32(reinterpret_cast<uInt32*>(*h)[0]) : 0; }

uInt32 ListAt(Handle h, int32 i) { return reinterpret_cast<uInt32*>(*h)[1 + i]; }

// Grows the list so that extra more entries fit, in the list's 16-byte steps; the inserts that
// follow then cannot fail.
MgErr ListReserve(Handle h, int32 extra) {
  int32 size = AZGetHandleSize(h);
  int32 count = ListCount(h);
  if (extra < 0 || count > 0x1FFFFFF0 - extra) return kErrMemFull;
  int32 need = 4 * (count + extra) + 4;
  if (need <= size) return kNoErr;
  return AZSetHandleSize(h, (need + 15) & ~15);
}

void ListDispose(Handle h) {
  if (h) AZDisposeHandle(h);
}

// ---- time ----

uInt32 (*gTickProc)() = nullptr;

uInt32 Now() { return gTickProc ? gTickProc() : MilliTicks(); }

// ---- fire queue ----

CRITICAL_SECTION gFunnyQLock;
// Held by the thread that services occurrences, for the whole service: the user-interface and
// execution threads both service, and the drain frames, handler lists and time-out lists are one
// thread's at a time. Made with the queue's lock.
CRITICAL_SECTION gServiceLock;
volatile LONG gFunnyQLockState = 0;  // 0 none, 1 being made, 2 ready
FunnyQBlock* volatile gFunnyQ = nullptr;

bool FunnyQLockReady() { return gFunnyQLockState == 2; }

void FunnyQLockInit() {
  if (InterlockedCompareExchange(&gFunnyQLockState, 1, 0) == 0) {
    InitializeCriticalSection(&gFunnyQLock);
    InitializeCriticalSection(&gServiceLock);
    InterlockedExchange(&gFunnyQLockState, 2);
  }
  while (gFunnyQLockState != 2) Sleep(0);
}

// Numbers drained from the queue whose handlers have not run yet; nested services stack up.
struct DrainFrame {
  Occurrence occ[kFunnyQSlots];
  int32 count;
  DrainFrame* outer;
};
DrainFrame* gDrainTop = nullptr;
constexpr int32 kMaxServicePasses = 8;  // bounds one service when handlers keep firing

// ---- occurrence table ----

Handle gOccTable = nullptr;               // OccurEntry[capacity + 1]
Handle gOccTimeouts = nullptr;            // pairs (deadline, occurrence), latest deadline first
OccurHandler gHandlerTimeouts = nullptr;  // ascending deadline
uInt32 gNextDue = kNoTimeoutDue;

OccurEntry* Table() { return reinterpret_cast<OccurEntry*>(*gOccTable); }
uInt32 Capacity() { return Table()[0].generation; }
Handle UnboundList() { return Table()[0].handlers; }

bool ValidOcc(Occurrence n) { return gOccTable && n >= 1 && n <= Capacity() && Table()[n].generation != 0; }

// The list that holds a handler bound to n (0: the unbound list); null when n is invalid.
Handle ListOf(Occurrence n) {
  if (!gOccTable) return nullptr;
  if (n == 0) return UnboundList();
  return ValidOcc(n) ? Table()[n].handlers : nullptr;
}

void UnlinkTimedHandler(OccurHandler h) {
  if (!((**h).flags & kHandlerOnTimeoutList)) return;
  OccurHandler prev = nullptr, cur = gHandlerTimeouts;
  while (cur && cur != h) {
    prev = cur;
    cur = (**cur).next;
  }
  if (cur) {
    if (prev) (**prev).next = (**h).next;
    else gHandlerTimeouts = (**h).next;
  }
  (**h).next = nullptr;
  (**h).flags &= uInt16(~kHandlerOnTimeoutList);
}

void CallHandler(OccurHandler h) {
  OccurProc proc = (**h).proc;
  uInt32 arg = (**h).arg;
  if (proc) proc(arg);  // h may be gone after this
}

// Delivers one drained firing: raises the generation, disarms the armed handlers and calls them
// in list order. A handler disposed, cancelled or rebound by an earlier call is not called.
void DeliverFiring(Occurrence n) {
  if (!ValidOcc(n)) return;
  uInt32 gen = Table()[n].generation + 1;
  if (gen == 0) gen = 1;
  Table()[n].generation = gen;
  Handle list = Table()[n].handlers;
  for (int32 i = 0, count = ListCount(list); i < count; ++i) {
    OccurHandler h = reinterpret_cast<OccurHandler>(ListAt(list, i));
    if (!(**h).armed) continue;
    (**h).generation = gen;
    (**h).armed = 0;
    UnlinkTimedHandler(h);
    (**h).flags |= kHandlerCallDue;
  }
  for (;;) {
    if (!ValidOcc(n)) return;
    list = Table()[n].handlers;
    OccurHandler due = nullptr;
    for (int32 i = 0, count = ListCount(list); i < count && !due; ++i) {
      OccurHandler h = reinterpret_cast<OccurHandler>(ListAt(list, i));
      if ((**h).flags & kHandlerCallDue) due = h;
    }
    if (!due) return;
    (**due).flags &= uInt16(~kHandlerCallDue);
    CallHandler(due);
  }
}

// Replaces n by 0 in the queue and in the drained numbers not yet delivered. The drain frames are
// the servicing thread's: a service of another thread is waited for (the service lock is always
// taken before the queue's).
void ForgetQueuedFirings(Occurrence n) {
  const bool locked = FunnyQLockReady();
  if (locked) {
    EnterCriticalSection(&gServiceLock);
    EnterCriticalSection(&gFunnyQLock);
    if (FunnyQBlock* q = gFunnyQ) {
      for (int32 k = 0; k < kFunnyQSlots && (q->slot[k].claimed & 1); ++k)
        if (q->slot[k].occ == n) q->slot[k].occ = 0;
    }
    LeaveCriticalSection(&gFunnyQLock);
  }
  for (DrainFrame* f = gDrainTop; f; f = f->outer)
    for (int32 i = 0; i < f->count; ++i)
      if (f->occ[i] == n) f->occ[i] = 0;
  if (locked) LeaveCriticalSection(&gServiceLock);
}

int32 FindTimeoutPair(Occurrence n) {
  for (int32 i = 0, count = ListCount(gOccTimeouts); i + 1 < count; i += 2)
    if (ListAt(gOccTimeouts, i + 1) == n) return i;
  return -1;
}

// Moves h from its current list to the end of the list of n.
MgErr MoveHandler(OccurHandler h, Occurrence n) {
  Handle from = ListOf((**h).occ);
  Handle to = ListOf(n);
  if (!from || !to) return kErrBadOccurrence;
  if (from == to) return kNoErr;
  MG_TRY(HObjListInsert(to, uInt32(h), ListCount(to)));
  int32 i = HObjListFind(from, uInt32(h));
  if (i >= 0) (void)HObjListRemoveAt(from, i);
  (**h).occ = n;
  (**h).generation = 2;
  return kNoErr;
}

// ---- device manager state ----

Handle gDeviceTable = nullptr;  // DeviceRecHandle entries sorted by name (case ignored), unit
void* gFrameWindow = nullptr;
void (*gExecSliceProc)() = nullptr;
int32 gAsyncCalls = 0;
uInt32 gSyncTimeoutMs = 10000;

struct RegisteredDriver {
  uInt8 name[256];
  DrvInitProc init;
};
constexpr int32 kMaxRegisteredDrivers = 16;
RegisteredDriver gDrivers[kMaxRegisteredDrivers];

// Drivers prepared from driver files, told apart from those linked into the program on unloading.
constexpr int32 kMaxFileDrivers = 64;
DriverRecord* gFileDrivers[kMaxFileDrivers];
MgErr (*gLibDirProc)(Path) = FAppDir;

uInt8 FoldCase(uInt8 c) { return (c >= 'A' && c <= 'Z') ? uInt8(c + 32) : c; }

// PStr comparison ignoring ASCII case: the first unequal bytes, else the lengths.
int32 ComparePStrNoCase(ConstPStr a, ConstPStr b) {
  int32 n = a[0] < b[0] ? a[0] : b[0];
  for (int32 i = 1; i <= n; ++i) {
    uInt8 x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return int32(x) - int32(y);
  }
  return int32(a[0]) - int32(b[0]);
}

DeviceRecHandle DeviceAt(int32 i) { return reinterpret_cast<DeviceRecHandle>(ListAt(gDeviceTable, i)); }

struct DeviceKey {
  ConstPStr name;
  int32 unit;
};

int32 CompareDeviceKey(const void* key, const void* element) {
  auto* k = static_cast<const DeviceKey*>(key);
  DeviceRecHandle d = *static_cast<const DeviceRecHandle*>(element);
  int32 c = ComparePStrNoCase(k->name, (**d).name);
  return c ? c : k->unit - (**d).unit;
}

// The index of (name, unit), or -1 - (its insertion index).
int32 SearchDevice(ConstPStr name, int32 unit) {
  if (ListCount(gDeviceTable) == 0) return -1;
  DeviceKey key{name, unit};
  return BinarySearch(&reinterpret_cast<uInt32*>(*gDeviceTable)[1], ListCount(gDeviceTable), 4, &key, CompareDeviceKey);
}

void UnloadDRVR(DriverRecord* drv) {
  for (DriverRecord*& f : gFileDrivers) {
    if (f != drv) continue;
    f = nullptr;
    UnloadExternalCode(drv);
    return;
  }
  AZDisposePtr(reinterpret_cast<Ptr>(drv));  // a driver linked into the program
}

// A driver name names one file of the library directory, never a path.
bool DriverNameOK(ConstPStr name) {
  if (name[0] == 0 || (name[0] == 1 && name[1] == '.') || (name[0] == 2 && name[1] == '.' && name[2] == '.'))
    return false;
  for (int32 i = 1; i <= name[0]; ++i)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':' || name[i] < ' ') return false;
  return true;
}

// 'DRVR' code from the 'QXSB' file of the library directory named like the device.
DriverRecord* LoadDriverFile(ConstPStr name) {
  if (!DriverNameOK(name)) {
    DbgPrintf("ROpenFile failed in LoadDRVR");
    return nullptr;
  }
  Path p = FEmptyPath(nullptr);
  if (!p) return nullptr;
  RsrcRefnum r = 0;
  ResType type = 0;
  if (gLibDirProc(p) != kNoErr || FAppendName(p, name) != kNoErr ||
      ROpenFile(p, kRsrcReadOnly, &r, &type, nullptr) != kNoErr) {
    DbgPrintf("ROpenFile failed in LoadDRVR");
    FDisposePath(p);
    return nullptr;
  }
  FDisposePath(p);
  DriverRecord* drv = nullptr;
  Handle h = nullptr;
  void* code = nullptr;
  int32 slot = 0;
  while (slot < kMaxFileDrivers && gFileDrivers[slot]) ++slot;
  if (type != kTypeSubroutine) {
    DbgPrintf("file type mismatch in LoadDRVR");
  } else if (RGetNamed(r, kTypeSubroutine, name, &h) != kNoErr || RDetachResource(h) != kNoErr) {
    DbgPrintf("resource not found in LoadDRVR");
    h = nullptr;
  } else if (slot == kMaxFileDrivers || PrepExternalCode(h, &code, 0, 0, ExtCodeRoutineTable()) != kNoErr) {
    DbgPrintf("PrepExternalCode error in LoadDRVR");
  } else if ((drv = static_cast<DriverRecord*>(code))->tag != kDriverTag) {
    DbgPrintf("magic ID mismatch in LoadDRVR");
    UnloadExternalCode(code);
    drv = nullptr;
  } else {
    drv->useCount = 0;
    void** entries = drv->initEntry ? reinterpret_cast<DrvInitProc>(drv->initEntry)() : nullptr;
    if (!entries) {
      UnloadExternalCode(code);
      drv = nullptr;
    } else {
      drv->entryTable = entries;
      gFileDrivers[slot] = drv;
    }
  }
  if (h) AZDisposeHandle(h);
  (void)RCloseFile(r);
  return drv;
}

MgErr DeviceOpenDriver(DeviceRecHandle dev) {
  DriverRecord* drv = nullptr;
  int32 lender = -1;
  for (int32 i = 0, n = ListCount(gDeviceTable); i < n && lender < 0; ++i)
    if (ComparePStrNoCase((**DeviceAt(i)).name, (**dev).name) == 0) lender = i;
  DbgPrintf("BinSearch of handle 0x%lx returns %ld", long(uInt32(dev)), long(lender));
  if (lender >= 0) drv = (**DeviceAt(lender)).driver;
  else drv = LoadDRVR((**dev).name);
  if (!drv || !drv->entryTable) return kErrDeviceNotFound;
  void** entries = drv->entryTable;
  DeviceRec& d = **dev;
  d.driver = drv;
  d.open = reinterpret_cast<DrvOpenProc>(entries[0]);
  d.prime = reinterpret_cast<DrvPrimeProc>(entries[1]);
  d.poll = reinterpret_cast<DrvPollProc>(entries[2]);
  d.close = reinterpret_cast<DrvCloseProc>(entries[3]);
  d.pending = nullptr;
  d.refnum = 0xFFFF;
  int32 answer = d.open ? d.open(dev, gFrameWindow, kMsgDevicePoll, (**dev).unit) : 1;
  if (answer == 0) {
    drv->useCount++;
    return kNoErr;
  }
  if (drv->useCount == 0) UnloadDRVR(drv);
  (**dev).driver = nullptr;
  return kErrDeviceNotFound;
}

void CompleteRequests(DeviceRecHandle dev) {
  DevParamBlock* prev = nullptr;
  for (DevParamBlock* pb = (**dev).pending; pb;) {
    DevParamBlock* next = pb->next;
    if (pb->result == kDevPending) {
      prev = pb;
    } else {
      if (prev) prev->next = next;
      else (**dev).pending = next;
      pb->next = nullptr;
      if (pb->occ && FireOccurrence(pb->occ) != kNoErr)
        DbgPrintf("CompleteRequests: completion occurrence %ld not fired", long(pb->occ));
    }
    pb = next;
  }
}

void UnlinkRequest(DeviceRecHandle dev, DevParamBlock* target) {
  DevParamBlock* prev = nullptr;
  for (DevParamBlock* pb = (**dev).pending; pb; prev = pb, pb = pb->next) {
    if (pb != target) continue;
    if (prev) prev->next = pb->next;
    else (**dev).pending = pb->next;
    pb->next = nullptr;
    return;
  }
}

int16 IssueRequest(DevParamBlock* pb, uInt32 code, int32 async, Occurrence occ, DeviceRecHandle dev);

// Kills a pending request: a kill request of its own, then the block leaves the pending list.
void KillRequest(DeviceRecHandle dev, DevParamBlock* pb) {
  DevKillBlock kill{};
  kill.target = pb;
  (void)IssueRequest(&kill.header, kDevReqKill, 0, 0, dev);
  UnlinkRequest(dev, pb);
  if (pb->result == kDevPending) pb->result = int16(kErrDeviceAborted);
}

int16 IssueRequest(DevParamBlock* pb, uInt32 code, int32 async, Occurrence occ, DeviceRecHandle dev) {
  pb->zero = 0;
  pb->unit = (**dev).unit;
  pb->frameWindow = int16(uInt32(gFrameWindow) & 0xFFFF);
  pb->next = nullptr;
  pb->occ = occ;
  pb->code = code;
  pb->result = 0;
  if (DrvPrimeProc prime = (**dev).prime) prime(pb);
  else pb->result = int16(kErrDeviceNotFound);
  if (pb->result == kDevPending) {
    pb->next = (**dev).pending;
    (**dev).pending = pb;
  }
  if ((gAsyncCalls && async) || pb->result != kDevPending) {
    CompleteRequests(dev);
    return pb->result;
  }
  // Synchronous: poll until the driver finishes, but never longer than the time limit, so a
  // stuck driver cannot hold the user-interface thread forever.
  uInt32 start = MilliTicks();
  while (pb->result == kDevPending) {
    if (FindDevice(dev) < 0) break;
    DevicePoll(dev);
    if (pb->result != kDevPending) break;
    if (uInt32(TickDiff(MilliTicks(), start)) >= gSyncTimeoutMs) {
      DbgPrintf("DeviceIssueRequest: request %ld of unit %ld timed out", long(code), long(pb->unit));
      if (code == kDevReqKill) UnlinkRequest(dev, pb);
      else KillRequest(dev, pb);
      pb->result = int16(kErrDeviceAborted);
      return pb->result;
    }
    Sleep(0);
  }
  if (FindDevice(dev) >= 0) CompleteRequests(dev);  // a block the poll did not unlink
  return pb->result;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- occurrences

MgErr DeviceInit() {
  FunnyQLockInit();
  if (!gOccTable) {
    Handle table = AZNewHandleClear(int32(sizeof(OccurEntry)) * (kOccurTableStep + 1));
    Handle unbound = ListNew();
    if (!table || !unbound) {
      ListDispose(table);
      ListDispose(unbound);
      MG_FAILURE("DeviceInit: no memory for the occurrence table");
      return kErrMemFull;
    }
    gOccTable = table;
    Table()[0].generation = kOccurTableStep;
    Table()[0].handlers = unbound;
    Table()[0].unused = 0;
  }
  if (!gOccTimeouts && !(gOccTimeouts = ListNew())) return kErrMemFull;
  if (!gFunnyQ) {
    auto* q = reinterpret_cast<FunnyQBlock*>(AZNewPtrClear(kFunnyQSize));
    if (!q) {
      MG_FAILURE("DeviceInit: no memory for the FunnyQ");
      return kErrMemFull;
    }
    q->signature = kFunnyQSignature;
    EnterCriticalSection(&gFunnyQLock);
    gFunnyQ = q;
    LeaveCriticalSection(&gFunnyQLock);
  }
  return DeviceMakeWakeEvent();
}

void FunnyQDispose() {
  if (!FunnyQLockReady()) return;
  EnterCriticalSection(&gFunnyQLock);
  FunnyQBlock* q = gFunnyQ;
  gFunnyQ = nullptr;
  LeaveCriticalSection(&gFunnyQLock);
  if (q) AZDisposePtr(reinterpret_cast<Ptr>(q));
}

Occurrence NewOccurrence() {
  if (!gOccTable) return 0;
  uInt32 capacity = Capacity();
  Occurrence n = 0;
  if (Table()[0].unused >= capacity) {  // every entry is live
    uInt32 grown = capacity + kOccurTableStep;
    if (grown > uInt32(0x7FFFFFF0 / sizeof(OccurEntry)) - 1 ||
        AZSetHandleSizeClear(gOccTable, int32((grown + 1) * sizeof(OccurEntry))) != kNoErr) {
      MG_FAILURE("NewOccurrence: the occurrence table cannot grow");
      return 0;
    }
    ClearBlock(&Table()[capacity + 1], int32(kOccurTableStep * sizeof(OccurEntry)));
    Table()[0].generation = grown;
    n = capacity + 1;
  } else {
    for (uInt32 i = 1; i <= capacity && !n; ++i)
      if (Table()[i].generation == 0) n = i;
    if (!n) return 0;
  }
  Handle list = ListNew();
  if (!list) return 0;
  Table()[n].generation = 2;
  Table()[n].handlers = list;
  Table()[n].unused = 0;
  Table()[0].unused++;
  return n;
}

MgErr DisposeOccurrence(Occurrence n) {
  if (n == 0) return kNoErr;
  if (!ValidOcc(n)) return kErrBadOccurrence;
  while (ListCount(Table()[n].handlers) > 0) {
    OccurHandler h = reinterpret_cast<OccurHandler>(ListAt(Table()[n].handlers, 0));
    MG_TRY(RebindOccurHandler(h, 0, nullptr, (**h).arg));
  }
  ListDispose(Table()[n].handlers);
  int32 pair = FindTimeoutPair(n);
  if (pair >= 0) {
    (void)HObjListRemoveAt(gOccTimeouts, pair);
    (void)HObjListRemoveAt(gOccTimeouts, pair);
  }
  Table()[n].generation = 0;
  Table()[n].handlers = nullptr;
  Table()[0].unused--;
  ForgetQueuedFirings(n);
  return kNoErr;
}

int32 ValidateOccurrence(Occurrence n) {
  if (n == 0) return 0;
  return ValidOcc(n) ? int32(n) : -1;
}

MgErr FireOccurrence(Occurrence n) {
  if (!FunnyQLockReady()) return kErrFireQueueFull;
  bool queued = false;
  EnterCriticalSection(&gFunnyQLock);
  if (FunnyQBlock* q = gFunnyQ) {
    for (int32 k = 0; k < kFunnyQSlots; ++k) {
      if (TestAndSetBit0(&q->slot[k].claimed) == 0) {
        q->slot[k].occ = n;
        if (k >= kFunnyQYieldSlot) InterlockedExchange(reinterpret_cast<volatile LONG*>(&q->slice), 0);
        queued = true;
        break;
      }
      if (q->slot[k].occ == n) {  // already queued: one delivery serves both firings
        queued = true;
        break;
      }
    }
  }
  LeaveCriticalSection(&gFunnyQLock);
  if (!queued) return kErrFireQueueFull;
  DeviceSignalWake();
  return kNoErr;
}

MgErr FireValidOccurrence(Occurrence n) {
  if (n == 0) return kNoErr;
  if (!ValidOcc(n)) return kErrBadOccurrence;
  return FireOccurrence(n);
}

OccurHandler NewOccurHandler(Occurrence n, OccurProc proc, uInt32 arg) {
  Handle list = ListOf(n);
  if (!list) return nullptr;
  auto h = reinterpret_cast<OccurHandler>(AZNewHandleClear(sizeof(OccurHandlerRec)));
  if (!h) return nullptr;
  OccurHandlerRec& r = **h;
  r.bound = n != 0;
  r.occ = n;
  r.generation = n ? Table()[n].generation : 0;
  r.proc = proc;
  r.arg = arg;
  if (HObjListInsert(list, uInt32(h), ListCount(list)) != kNoErr) {
    AZDisposeHandle(reinterpret_cast<Handle>(h));
    return nullptr;
  }
  return h;
}

MgErr RebindOccurHandler(OccurHandler h, Occurrence n, OccurProc proc, uInt32 arg) {
  if (!h) return kErrBadArg;
  if (!ListOf((**h).occ) || !ListOf(n)) return kErrBadOccurrence;
  MG_TRY(MoveHandler(h, n));
  OccurHandlerRec& r = **h;
  r.proc = proc;
  r.arg = arg;
  r.bound = n != 0;
  r.flags &= uInt16(~kHandlerCallDue);
  return kNoErr;
}

MgErr DisposeOccurHandler(OccurHandler h) {
  if (!h) return kErrBadArg;
  Handle list = ListOf((**h).occ);
  if (!list) return kErrBadOccurrence;
  int32 i = HObjListFind(list, uInt32(h));
  if (i >= 0) (void)HObjListRemoveAt(list, i);
  UnlinkTimedHandler(h);
  return AZDisposeHandle(reinterpret_cast<Handle>(h));
}

}  // extern "C"

namespace {
// OnOccurrence; *called tells that the handler ran at once (it may be gone afterwards).
MgErr OnOccurrenceImpl(OccurHandler h, int32 reset, bool* called) {
  *called = false;
  if (!h) return kErrBadArg;
  if (!(**h).bound) return kErrUnboundHandler;
  Occurrence n = (**h).occ;
  if (n == 0 || !ValidOcc(n)) return kNoErr;
  uInt32 current = Table()[n].generation;
  if (reset) (**h).generation = current;
  if ((**h).generation == current) {
    (**h).armed = 1;
    return kNoErr;
  }
  DbgPrintf("Handler called Immediately in OnOccurrence");
  (**h).generation = current;
  (**h).armed = 0;
  (**h).flags &= uInt16(~kHandlerCallDue);
  UnlinkTimedHandler(h);
  *called = true;
  CallHandler(h);
  return kNoErr;
}
}  // namespace

extern "C" {

MgErr OnOccurrence(OccurHandler h, int32 reset) {
  bool called;
  return OnOccurrenceImpl(h, reset, &called);
}

MgErr OnOccurrenceWithTimeout(OccurHandler h, int32 reset, int32 ms) {
  if (h) (**h).flags &= uInt16(~kHandlerTimedOut);
  bool called;
  if (MgErr err = OnOccurrenceImpl(h, reset, &called); err != kNoErr) {
    DbgPrintf("OnOccurrenceWithTimeout: err %ld", long(err));
    return err;
  }
  if (ms < 0 || called || !(**h).armed) return kNoErr;
  if ((**h).flags & kHandlerOnTimeoutList) {
    DbgPrintf("SetHandlerTimeout: handler already on timeout list");
    return kNoErr;
  }
  uInt32 deadline = Now() + uInt32(ms);
  (**h).deadline = deadline;
  OccurHandler prev = nullptr, cur = gHandlerTimeouts;
  while (cur && TickDiff((**cur).deadline, deadline) < 0) {
    prev = cur;
    cur = (**cur).next;
  }
  (**h).next = cur;
  if (prev) (**prev).next = h;
  else gHandlerTimeouts = h;
  (**h).flags |= kHandlerOnTimeoutList;
  return kNoErr;
}

int32 HandlerTimedOut(OccurHandler h) { return h && ((**h).flags & kHandlerTimedOut) ? 1 : 0; }

MgErr CancelOccurHandler(OccurHandler h) {
  if (!h) return kErrBadArg;
  Occurrence n = (**h).occ;
  if (n != 0 && !ValidOcc(n)) return kErrBadOccurrence;
  (**h).armed = 0;
  (**h).flags &= uInt16(~kHandlerCallDue);
  if (n != 0) (**h).generation = Table()[n].generation;
  UnlinkTimedHandler(h);
  return kNoErr;
}

void ReleaseTimedHandler(OccurHandler h) {
  if (h) UnlinkTimedHandler(h);
}

MgErr SetOccurrenceTimeout(Occurrence n, uInt32 tick) {
  if (n == 0) return kNoErr;
  if (!ValidOcc(n) || !gOccTimeouts) return kErrBadOccurrence;
  int32 pair = FindTimeoutPair(n);
  if (pair >= 0) {
    if (ListAt(gOccTimeouts, pair) == tick) return kNoErr;
    (void)HObjListRemoveAt(gOccTimeouts, pair);
    (void)HObjListRemoveAt(gOccTimeouts, pair);
  }
  MG_TRY(ListReserve(gOccTimeouts, 2));
  int32 count = ListCount(gOccTimeouts), at = count;
  for (int32 i = 0; i + 1 < count; i += 2) {
    if (TickDiff(ListAt(gOccTimeouts, i), tick) <= 0) {
      at = i;
      break;
    }
  }
  MG_TRY(HObjListInsert(gOccTimeouts, n, at));
  MG_TRY(HObjListInsert(gOccTimeouts, tick, at));
  return kNoErr;
}

int32 RunOccurrenceTimeouts() {
  if (!gOccTimeouts) return 0;
  int32 count = ListCount(gOccTimeouts);
  if (count & 1) {
    MG_FAILURE("RunOccurrenceTimeouts: odd count in the time-out list");
    return 0;
  }
  uInt32 now = Now();
  int32 fired = 0;
  while (count >= 2) {
    uInt32 deadline = ListAt(gOccTimeouts, count - 2);
    if (TickDiff(deadline, now) > 0) break;
    // A full queue keeps the pair, so the firing is made at a later service.
    if (FireOccurrence(ListAt(gOccTimeouts, count - 1)) != kNoErr) break;
    (void)HObjListRemoveAt(gOccTimeouts, count - 1);
    (void)HObjListRemoveAt(gOccTimeouts, count - 2);
    count -= 2;
    fired = 1;
  }
  if (count >= 2) {
    int32 d = TickDiff(ListAt(gOccTimeouts, count - 2), now);
    gNextDue = d > 0 ? uInt32(d) : 0;
  } else {
    gNextDue = kNoTimeoutDue;
  }
  return fired;
}

void RunHandlerTimeouts() {
  uInt32 now = Now();
  // At most the handlers listed now: one that re-arms itself with 0 ms waits for the next service.
  int32 budget = 0;
  for (OccurHandler h = gHandlerTimeouts; h; h = (**h).next) ++budget;
  while (budget-- > 0 && gHandlerTimeouts && TickDiff((**gHandlerTimeouts).deadline, now) <= 0) {
    OccurHandler h = gHandlerTimeouts;
    gHandlerTimeouts = (**h).next;
    (**h).next = nullptr;
    (**h).flags &= uInt16(~(kHandlerOnTimeoutList | kHandlerCallDue));
    (**h).flags |= kHandlerTimedOut;
    (**h).armed = 0;
    CallHandler(h);
  }
  if (gHandlerTimeouts) {
    int32 d = TickDiff((**gHandlerTimeouts).deadline, now);
    uInt32 ahead = d > 0 ? uInt32(d) : 0;
    if (ahead < gNextDue) gNextDue = ahead;
  }
}

int32 ServiceOccurrences() {
  // The common case, taken without a lock: no firing queued (firings fill the slots from the
  // first), no occurrence and no handler time-out listed. A firing queued meanwhile by another
  // thread is taken by the next service, as if it had come just after this one.
  const FunnyQBlock* queue = gFunnyQ;
  if (!(queue && (queue->slot[0].claimed & 1)) && ListCount(gOccTimeouts) < 2 && !gHandlerTimeouts) {
    if (gOccTimeouts) gNextDue = kNoTimeoutDue;  // as the time-out pass leaves it
    return 0;
  }
  // While another thread services, this one leaves the firings to it (a nested service of the
  // same thread enters again).
  const bool locked = FunnyQLockReady();
  if (locked && !TryEnterCriticalSection(&gServiceLock)) return 0;
  (void)RunOccurrenceTimeouts();
  int32 drained = 0;
  DrainFrame frame;
  frame.count = 0;
  frame.outer = gDrainTop;
  gDrainTop = &frame;
  for (int32 pass = 0; pass < kMaxServicePasses && FunnyQLockReady(); ++pass) {
    frame.count = 0;
    EnterCriticalSection(&gFunnyQLock);
    if (FunnyQBlock* q = gFunnyQ) {
      for (int32 k = 0; k < kFunnyQSlots && (q->slot[k].claimed & 1); ++k) {
        frame.occ[frame.count++] = q->slot[k].occ;
        q->slot[k].occ = 0;
        q->slot[k].claimed = 0;
      }
    }
    LeaveCriticalSection(&gFunnyQLock);
    if (frame.count == 0) break;
    drained = 1;
    for (int32 i = 0; i < frame.count; ++i) {
      Occurrence n = frame.occ[i];
      frame.occ[i] = 0;
      if (n) DeliverFiring(n);
    }
    frame.count = 0;
  }
  gDrainTop = frame.outer;
  RunHandlerTimeouts();
  if (locked) LeaveCriticalSection(&gServiceLock);
  return drained;
}

int32 NextTimeoutDue(int32* has, uInt32* tick) {
  int32 found = 0;
  uInt32 t = 0;
  if (int32 count = ListCount(gOccTimeouts); count >= 2) {
    t = ListAt(gOccTimeouts, count - 2);
    found = 1;
  }
  if (gHandlerTimeouts) {
    uInt32 ht = (**gHandlerTimeouts).deadline;
    if (!found || TickDiff(ht, t) < 0) t = ht;
    found = 1;
  }
  if (has) *has = found;
  if (found && tick) *tick = t;
  return 1;
}

uInt32 NextDueTime() { return gNextDue; }

void SetFunnyQCountdown(uInt32 value) {
  if (FunnyQBlock* q = gFunnyQ) InterlockedExchange(reinterpret_cast<volatile LONG*>(&q->slice), LONG(value));
}

uInt32 GetFunnyQCountdown() {
  FunnyQBlock* q = gFunnyQ;
  return q ? q->slice : 0;
}

volatile uInt32* FunnyQSliceWord() {
  FunnyQBlock* q = gFunnyQ;
  return q ? &q->slice : nullptr;
}

void DeviceSetTickProc(uInt32 (*proc)()) { gTickProc = proc; }
uInt32 DeviceTicks() { return Now(); }

// ---------------------------------------------------------------- devices

DriverRecord* LoadDRVR(ConstPStr name) {
  if (!name) return nullptr;
  DrvInitProc init = nullptr;
  for (const RegisteredDriver& r : gDrivers)
    if (r.init && ComparePStrNoCase(r.name, name) == 0) init = r.init;
  if (!init) return LoadDriverFile(name);
  auto* drv = reinterpret_cast<DriverRecord*>(AZNewPtrClear(sizeof(DriverRecord)));
  if (!drv) return nullptr;
  drv->tag = kDriverTag;
  drv->initEntry = reinterpret_cast<void*>(init);
  drv->useCount = 0;
  void** entries = reinterpret_cast<DrvInitProc>(drv->initEntry)();
  if (!entries) {
    UnloadDRVR(drv);
    return nullptr;
  }
  drv->entryTable = entries;
  return drv;
}

MgErr DeviceRegisterDriver(ConstPStr name, DrvInitProc init) {
  if (!name || name[0] == 0 || !init) return kErrBadArg;
  RegisteredDriver* slot = nullptr;
  for (RegisteredDriver& r : gDrivers) {
    if (r.init && ComparePStrNoCase(r.name, name) == 0) slot = &r;
  }
  for (RegisteredDriver& r : gDrivers)
    if (!slot && !r.init) slot = &r;
  if (!slot) return kErrMemFull;
  MoveBlock(name, slot->name, name[0] + 1);
  slot->init = init;
  return kNoErr;
}

void DeviceUnregisterDriver(ConstPStr name) {
  if (!name) return;
  for (RegisteredDriver& r : gDrivers)
    if (r.init && ComparePStrNoCase(r.name, name) == 0) r.init = nullptr;
}

DeviceRecHandle DeviceOpen(ConstPStr name, int32 unit, MgErr* err) {
  auto fail = [err](MgErr code) -> DeviceRecHandle {
    if (err) *err = code;
    return nullptr;
  };
  if (!name) return fail(kErrBadArg);
  if (!gDeviceTable && !(gDeviceTable = ListNew())) return fail(kErrMemFull);
  int32 at = SearchDevice(name, int16(unit));
  if (at >= 0) {
    if (err) *err = kNoErr;
    return DeviceAt(at);
  }
  at = -1 - at;
  // Room in the table first, so that an opened device can always be listed.
  if (ListReserve(gDeviceTable, 1) != kNoErr) return fail(kErrMemFull);
  auto dev = reinterpret_cast<DeviceRecHandle>(AZNewHandleClear(sizeof(DeviceRec)));
  if (!dev) return fail(kErrMemFull);
  MoveBlock(name, (**dev).name, name[0] + 1);
  (**dev).unit = int16(unit);
  (**dev).refnum = 0xFFFF;
  if (MgErr e = DeviceOpenDriver(dev); e != kNoErr) {
    AZDisposeHandle(reinterpret_cast<Handle>(dev));
    return fail(e);
  }
  (void)HObjListInsert(gDeviceTable, uInt32(dev), at);
  if (err) *err = kNoErr;
  return dev;
}

int16 DeviceRead(DeviceRecHandle dev, DevParamBlock* pb, int32 variant, int32 async, Occurrence occ) {
  if (FindDevice(dev) < 0) {
    if (pb) pb->result = int16(kErrDeviceRefnum);
    return int16(kErrDeviceRefnum);
  }
  if (!pb) return int16(kErrDeviceParam);
  return IssueRequest(pb, variant ? kDevReqReadVariant : kDevReqRead, async, occ, dev);
}

int16 DeviceWrite(DeviceRecHandle dev, DevParamBlock* pb, int32 variant, int32 async, Occurrence occ) {
  if (FindDevice(dev) < 0) {
    if (pb) pb->result = int16(kErrDeviceRefnum);
    return int16(kErrDeviceRefnum);
  }
  if (!pb) return int16(kErrDeviceParam);
  return IssueRequest(pb, variant ? kDevReqWriteVariant : kDevReqWrite, async, occ, dev);
}

MgErr DeviceKillIO(DeviceRecHandle dev, DevParamBlock* pb, int32 /*flag*/) {
  if (FindDevice(dev) < 0) return kErrDeviceRefnum;
  if (!pb) return kNoErr;
  KillRequest(dev, pb);
  return kNoErr;
}

MgErr DeviceClose(DeviceRecHandle dev) {
  if (FindDevice(dev) < 0) return kErrDeviceRefnum;
  while (DevParamBlock* pb = (**dev).pending) {
    KillRequest(dev, pb);
    if ((**dev).pending == pb) UnlinkRequest(dev, pb);
  }
  int32 answer = (**dev).close ? (**dev).close(dev, (**dev).unit) : 0;
  if (DriverRecord* drv = (**dev).driver) {
    if (drv->useCount > 0) drv->useCount--;
    if (drv->useCount == 0) UnloadDRVR(drv);
  }
  int32 at = FindDevice(dev);
  if (at >= 0) (void)HObjListRemoveAt(gDeviceTable, at);
  AZDisposeHandle(reinterpret_cast<Handle>(dev));
  return answer ? kErrDeviceNotFound : kNoErr;
}

void DevicePoll(DeviceRecHandle dev) {
  if (FindDevice(dev) < 0 || !(**dev).pending || !(**dev).poll) return;
  if ((**dev).poll((**dev).unit) != 0) CompleteRequests(dev);
}

int32 DeviceWakeMessage(void** window) {
  if (window) *window = gFrameWindow;
  return int32(kMsgDeviceWake);
}

void DeviceCloseAll() {
  while (ListCount(gDeviceTable) > 0) {
    DeviceRecHandle dev = DeviceAt(0);
    if (DeviceClose(dev) == kErrDeviceRefnum) break;
  }
  ListDispose(gDeviceTable);
  gDeviceTable = nullptr;
}

// Compares handles only: a closed device's handle is never looked into.
int32 FindDevice(DeviceRecHandle dev) {
  if (!dev || !gDeviceTable) return -1;
  return HObjListFind(gDeviceTable, uInt32(dev));
}

DeviceRecHandle FindDeviceByRefnum(uInt32 refnum) {
  for (int32 i = 0, n = ListCount(gDeviceTable); i < n; ++i)
    if ((**DeviceAt(i)).refnum == uInt16(refnum)) return DeviceAt(i);
  return nullptr;
}

void DeviceStartHook() {}

void DeviceSetFrameWindow(void* window) { gFrameWindow = window; }
void* DeviceGetFrameWindow() { return gFrameWindow; }

void DeviceSetLibDirProc(MgErr (*proc)(Path)) { gLibDirProc = proc ? proc : FAppDir; }

int32 DeviceFrameMessage(uInt32 msg, uInt32 wParam, uInt32 lParam) {
  switch (msg) {
    case kMsgCommNotify:
      if (DeviceRecHandle dev = FindDeviceByRefnum(wParam & 0xFFFF)) DevicePoll(dev);
      return 1;
    case kMsgDevicePoll: DevicePoll(reinterpret_cast<DeviceRecHandle>(lParam)); return 1;
    case kMsgDeviceWake: (void)FireValidOccurrence(lParam); return 1;
    case kMsgExecSlice:
      if (gExecSliceProc) gExecSliceProc();
      return 1;
    default: return 0;
  }
}

void DeviceSetExecSliceProc(void (*proc)()) { gExecSliceProc = proc; }
void DeviceSetAsyncCalls(int32 on) { gAsyncCalls = on ? 1 : 0; }
int32 DeviceAsyncCalls() { return gAsyncCalls; }
void DeviceSetSyncTimeout(uInt32 ms) { gSyncTimeoutMs = ms; }

}  // extern "C"
