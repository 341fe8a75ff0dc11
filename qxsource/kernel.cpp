// The execution kernel: priority queues, the ready and pending queues, the kernel loop, the
// execution slice and the execution thread, and the element routines of compiled code.
//
// With the execution thread running, the ready and pending queues and the current element are
// changed by both threads; every change of them then happens under one lock (the kernel's own
// thread takes it only between two calls of compiled code, never around a call). Without the
// thread everything runs in the user-interface thread and no lock is taken.
#include "kernel.h"

#include <windows.h>

#include "dbgtools.h"
#include "data.h"
#include "device.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "thread.h"

extern "C" {
// The element whose code runs now or is to be resumed next. RunKernel keeps it here across passes,
// so an element that need not yield goes on without passing through a queue.
QueueElement* gCurrentElement = nullptr;
}

namespace {

PriorityQueue gReady;
PriorityQueue gPending;
// Set by EnqueuePendingQ and tested by Flush, which does nothing while it is 0. An element put
// into the pending table through PQInsert alone does not set it, so it stays there until the flag
// is next raised.
volatile LONG gPendingFlag;
VIRecordHandle volatile gAwaitedVI;
// Nonzero while RunKernel is in its loop. Without the execution thread it refuses a nested call
// and is the answer of IsExecContext.
volatile LONG gBusy;
// Upper limit for the slice level that RunKernel writes: RunExecSlice sets 1 for a foreground
// slice and 2 otherwise.
int32 gSliceCap = 2;
DWORD gUIThread;
int32 gDisableExecThreads = 1;
int16 gPriorities = kDefaultPriorityCount;
int32 gAnxiousDealloc;
uInt32 (*gDueTime)() = nullptr;

// The execution thread.
ThreadRec* gExecThread;
volatile LONG gThreaded;  // set while the execution thread exists: the queues take the lock
volatile LONG gStopThread;
HANDLE gWork;  // signalled when an element is queued, so the idle thread wakes
CRITICAL_SECTION gLock;
LONG gLockReady;

int32 NoInput() { return 0; }
void NoFinish(VIRecordHandle) {}
int32 NoWindow(Handle) { return 0; }
void NoPanelCall(VIRecordHandle, int32) {}
void NoPaused(VIRecordHandle, int32) {}
MgErr NoLog(VIRecordHandle) { return kNoErr; }
void NoLogFailed(VIRecordHandle, MgErr) {}
void NoPrint(VIRecordHandle) {}

// The kernel calls these slots without a null check, so each must hold a function at all times.
// KernelSetServices therefore skips null entries instead of storing them.
KernelServices gServices = {NoInput, NoFinish, NoWindow, NoPanelCall, NoPaused, NoLog, NoLogFailed, NoPrint};

// The exchange lets one call through, so a second InitExec after a shutdown does not initialize
// the same critical section again.
void InitLock() {
  if (InterlockedCompareExchange(&gLockReady, 1, 0) == 0) InitializeCriticalSection(&gLock);
}

// Held only while the execution thread exists.
class QueueLock {
 public:
  // The decision is taken once and kept in held_, so the destructor leaves the lock exactly when
  // the constructor entered it, even if gThreaded changes in between.
  QueueLock() : held_(gThreaded != 0) {
    if (held_) EnterCriticalSection(&gLock);
  }
  ~QueueLock() {
    if (held_) LeaveCriticalSection(&gLock);
  }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  bool held_;
};

// The two kernel tables are the ones shared between threads. A caller with a table of its own gets
// no lock from the PQ routines and must serialize access itself.
bool KernelTable(PriorityQueue t) { return t != nullptr && (t == gReady || t == gPending); }

// Queue links are 32-bit words, so this works only where addresses fit in 32 bits. As next is the
// first field of an element and the head is word 0 of a table, a table's address can stand in for
// a predecessor element.
uInt32* Link(uInt32 w) { return reinterpret_cast<uInt32*>(uintptr_t(w)); }
uInt32 Word(const void* p) { return uInt32(uintptr_t(p)); }

// The upper bound is inclusive: with 4 priorities, 0 to 4 are valid, 4 being the subroutine
// priority.
bool PriorityInTable(int16 p) { return p >= 0 && p <= gPriorities; }

// Links e after the last element of its priority or higher, so equal priorities run in order of
// arrival. Nothing checks for duplicates: e must not be on a queue already, since its next link is
// overwritten.
void Insert(PriorityQueue t, QueueElement* e) {
  int16 p = e->priority;
  if (!PriorityInTable(p) || t[1 + p] == 0) {
    (void)MG_FAILURE("queue element priority without an insertion point");
    return;
  }
  uInt32 w = t[1 + p];
  e->next = reinterpret_cast<QueueElement*>(uintptr_t(*Link(w)));
  *Link(w) = Word(e);
  // Lower priorities that shared the old insertion point move along with it. Example: A (priority
  // 2) goes into an empty table, so words 1 to 3 name A; B (0) follows and word 1 names B; C (2)
  // goes in after A, words 3 and 2 become C, word 1 stays B, and the list is A, C, B.
  for (int32 k = 1 + p; k >= 1; --k)
    if (t[k] == w) t[k] = Word(e);
}

QueueElement* RemoveHead(PriorityQueue t) {
  auto* e = reinterpret_cast<QueueElement*>(uintptr_t(t[0]));
  if (e == nullptr) return nullptr;
  t[0] = Word(e->next);
  e->next = nullptr;
  int16 p = e->priority;
  // If the head is also the last of its priority, nothing of that priority or higher is left. The
  // insertion points that named it go back to the table itself, or they would lead to an element
  // no longer queued.
  if (PriorityInTable(p) && t[1 + p] == Word(e)) {
    for (int32 k = 1 + p; k >= 1; --k)
      if (t[k] == Word(e)) t[k] = Word(t);
  }
  return e;
}

// The search starts from the priority, so e->priority must still be what it was when e was
// inserted. An element that is not found leaves the table and its own link unchanged.
void Remove(PriorityQueue t, QueueElement* e) {
  int16 p = e->priority;
  if (!PriorityInTable(p)) return;
  // The first element of priority p follows the insertion point of priority p + 1.
  uInt32 prev = p + 1 <= gPriorities ? t[2 + p] : Word(t);
  if (prev == 0) return;
  uInt32 cur = *Link(prev);
  while (cur != 0 && cur != Word(e)) {
    prev = cur;
    cur = *Link(cur);
  }
  if (cur == 0) return;
  *Link(prev) = Word(e->next);
  e->next = nullptr;
  // The predecessor takes over as insertion point, for this priority and for the lower ones that
  // had no element of their own behind e.
  if (t[1 + p] == Word(e)) {
    for (int32 k = 1 + p; k >= 1; --k)
      if (t[k] == Word(e)) t[k] = prev;
  }
}

// Moves the pending elements to the ready queue, highest priority first and otherwise in their
// order. The caller holds the lock. The flag is cleared by the same exchange that tests it.
void Flush() {
  if (InterlockedExchange(&gPendingFlag, 0) == 0 || gPending == nullptr) return;
  while (QueueElement* e = RemoveHead(gPending)) Insert(gReady, e);
}

void WakeThread() {
  // The event resets itself when a wait takes it and stays signalled until then, so an element
  // queued just before the thread starts to wait still wakes it.
  if (gThreaded && gWork != nullptr) SetEvent(gWork);
}

uInt32 ReadSlice() {
  volatile uInt32* w = FunnyQSliceWord();
  return w != nullptr ? *w : 0;
}

void WriteSlice(uInt32 v) {
  if (volatile uInt32* w = FunnyQSliceWord()) *w = v;
}

uInt32 DueTime() { return gDueTime != nullptr ? gDueTime() : NextDueTime(); }

void ModalSlice() { (void)RunExecSlice(1); }

}  // namespace

extern "C" {

MgErr NewRunQueueTable(PriorityQueue* out) {
  if (out == nullptr) return kErrBadArg;
  *out = nullptr;
  auto* t = reinterpret_cast<uInt32*>(DZNewPtr(int32(gPriorities + 2) * 4));
  if (t == nullptr) return kErrMemFull;
  t[0] = 0;
  // With all insertion points at the table itself, the first insert writes word 0, the head. Four
  // priorities need 6 words: the head and the points of priorities 0 to 4.
  for (int32 k = 1; k < gPriorities + 2; ++k) t[k] = Word(t);
  *out = t;
  return kNoErr;
}

void DisposeRunQueueTable(PriorityQueue table) {
  if (table != nullptr) DZDisposePtr(reinterpret_cast<Ptr>(table));
}

void PQInsert(PriorityQueue table, QueueElement* e) {
  if (table == nullptr || e == nullptr) return;
  if (KernelTable(table)) {
    QueueLock lock;
    Insert(table, e);
    WakeThread();
    return;
  }
  Insert(table, e);
}

QueueElement* PQRemoveHead(PriorityQueue table) {
  if (table == nullptr) return nullptr;
  if (KernelTable(table)) {
    QueueLock lock;
    return RemoveHead(table);
  }
  return RemoveHead(table);
}

void PQRemove(PriorityQueue table, QueueElement* e) {
  if (table == nullptr || e == nullptr) return;
  if (KernelTable(table)) {
    QueueLock lock;
    Remove(table, e);
    return;
  }
  Remove(table, e);
}

void EnqueueRunQ(QueueElement* e) { PQInsert(gReady, e); }

void EnqueueRunQ2(QueueElement* e) { EnqueueRunQ(e); }

void DequeueRunQ(QueueElement* e) {
  if (e == nullptr) return;
  QueueLock lock;
  // The current element is on no queue, so it has to be forgotten here. RunKernel copes with this
  // happening while it is inside a call: it then drops the returned resume address.
  if (gCurrentElement == e) gCurrentElement = nullptr;
  if (e->priority >= 0 && e->priority < gPriorities && gReady != nullptr) Remove(gReady, e);
}

void EnqueuePendingQ(QueueElement* e) {
  if (e == nullptr || gPending == nullptr) return;
  QueueLock lock;
  Insert(gPending, e);
  // Raised after the insert and under the same lock, so Flush finds the element when it sees the
  // flag.
  InterlockedExchange(&gPendingFlag, 1);
  WakeThread();
}

void FlushPendingQ() {
  QueueLock lock;
  Flush();
}

PriorityQueue KernelReadyQueue() { return gReady; }
PriorityQueue KernelPendingQueue() { return gPending; }
void KernelSetAwaitedVI(VIRecordHandle vi) { gAwaitedVI = vi; }
VIRecordHandle KernelAwaitedVI() { return gAwaitedVI; }
int32 KernelThreaded() { return gThreaded != 0; }
uInt32 KernelUIThreadId() { return gUIThread; }
int32 KernelOffUIThread() { return gThreaded != 0 && GetCurrentThreadId() != gUIThread; }

// The execution thread may be inside SendMessage to the main frame (an attribute request handed
// over): the user-interface thread answers sent messages while it waits, so that request
// completes and the thread can reach the point waited for.
int32 KernelUIWait(void* object, uInt32 ms) {
  HANDLE h = static_cast<HANDLE>(object);
  const DWORD start = GetTickCount();
  for (;;) {
    // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // present count of 0x10 give 32 ms. Each round waits only for the time left, so a stream of
    // messages cannot extend the limit.
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) return 0;
    const DWORD r =
        MsgWaitForMultipleObjects(h != nullptr ? 1 : 0, h != nullptr ? &h : nullptr, FALSE, ms - spent, QS_SENDMESSAGE);
    // Without an object the handle count is 0 and WAIT_OBJECT_0 means that a message came, hence
    // the test of h.
    if (h != nullptr && r == WAIT_OBJECT_0) return 1;
    if (r == WAIT_TIMEOUT || r == WAIT_FAILED) return 0;
    MSG msg;  // a peek takes the sent messages and leaves the posted ones queued
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}
void KernelSetDisableExecThreads(int32 disable) { gDisableExecThreads = disable != 0; }
// Sizes new tables and bounds the priorities accepted by existing ones, so it must not change
// while a table exists: a higher count would index beyond the table's block.
void KernelSetPriorityCount(int16 count) { gPriorities = count > 0 ? count : kDefaultPriorityCount; }
int16 KernelPriorityCount() { return gPriorities; }
void KernelSetAnxiousDealloc(int32 on) { gAnxiousDealloc = on != 0; }
void KernelSetDueTimeProc(uInt32 (*proc)()) { gDueTime = proc; }

void KernelSetServices(const KernelServices* s) {
  if (s == nullptr) return;
  if (s->inputPending) gServices.inputPending = s->inputPending;
  if (s->finishAwaitedVI) gServices.finishAwaitedVI = s->finishAwaitedVI;
  if (s->panelWindowOpen) gServices.panelWindowOpen = s->panelWindowOpen;
  if (s->enterPanelSubVICall) gServices.enterPanelSubVICall = s->enterPanelSubVICall;
  if (s->setVIPausedState) gServices.setVIPausedState = s->setVIPausedState;
  if (s->logVIData) gServices.logVIData = s->logVIData;
  if (s->logFailed) gServices.logFailed = s->logFailed;
  if (s->printPanel) gServices.printPanel = s->printPanel;
}

// An element may be run unless its data space belongs to a VI without runnable code (no code, or
// code that could not be fixed up) or has no dispatch entry: such code is never entered.
static bool RunnableElement(const QueueElement* e) {
  const DataSpace* ds = e->ds;
  if (ds == nullptr) return false;
  VIRecordHandle vi = ds->owner;
  // Without an owner there are no VI flags to test, and the element is accepted without a look at
  // its dispatch entry.
  if (vi == nullptr) return true;
  return ((*vi)->flags & kVIFlagNoCode) == 0 && ds->dispatch != nullptr;
}

// Each pass takes the current element or the head of the ready queue, calls its code, and stores
// the address the code returns as the place to resume. The loop ends when nothing is ready or
// pending, or when user input waits.
void RunKernel() {
  if (gBusy && !gThreaded) return;
  InterlockedExchange(&gBusy, 1);
  (void)ServiceOccurrences();
  uInt32 slice = ReadSlice();
  int32 pass = 0;
  int32 input = 0;
  do {
    if (VIRecordHandle vi = gAwaitedVI) {
      // Cleared before the call, so that an awaited VI set during the service is kept for the next
      // pass.
      gAwaitedVI = nullptr;
      gServices.finishAwaitedVI(vi);
    }
    QueueElement* e;
    {
      QueueLock lock;
      e = gCurrentElement;
      if (e == nullptr && gReady != nullptr) {
        e = RemoveHead(gReady);
        if (e == nullptr) {
          Flush();
          e = RemoveHead(gReady);
        }
        gCurrentElement = e;
      }
    }
    if (e == nullptr) break;
    uInt32 due = DueTime();
    // A timed occurrence that is near gives a low level: due in 30 ms gives 0, in 60 ms gives 1,
    // in 200 ms gives 2, which a foreground slice then cuts to 1.
    uInt32 level = due < kSliceWindowShortMs ? 0 : due < kSliceWindowLongMs ? 1 : 2;
    if (level > uInt32(gSliceCap)) level = uInt32(gSliceCap);
    // A running count is only ever lowered.
    if (slice == 0 || level < slice) WriteSlice(level);
    if (e->resume == nullptr) {
      (void)MG_FAILURE("queue element without a resume address");
      QueueLock lock;
      // The lock was not held since e was chosen, so the current element may have changed; only e
      // itself is dropped. The continue goes to the loop test, where input is still 0, and the
      // next element gets its turn.
      if (gCurrentElement == e) gCurrentElement = nullptr;
      continue;
    }
    if (!RunnableElement(e)) {
      (void)MG_FAILURE("queue element of a VI without runnable code");
      QueueLock lock;
      if (gCurrentElement == e) gCurrentElement = nullptr;
      continue;
    }
    void* next = CallCode(e->resume, e->ds);
    (void)ServiceOccurrences();
    slice = ReadSlice();
    input = slice == 0 ? gServices.inputPending() : 0;
    {
      QueueLock lock;
      // The code may have handed control to another element (a sub-VI call or its end).
      QueueElement* cur = gCurrentElement;
      // A null address means there is nothing to resume: the current element is let go without
      // being queued.
      if (next == nullptr) {
        gCurrentElement = nullptr;
      } else if (cur != nullptr) {
        cur->resume = next;
        int16 q = cur->priority;
        int16 r = cur->ds->requestedPriority;
        auto* head = reinterpret_cast<QueueElement*>(uintptr_t(gReady[0]));
        // The element yields if its requested priority changed, if the head of the ready queue is
        // at least as urgent, or if input waits. At priority 1 it goes behind a waiting 1 but
        // keeps running before a waiting 0. At the subroutine priority it never yields here and
        // stays current, even when input ends the loop.
        if (q < gPriorities && (r != q || (head != nullptr && head->priority >= q) || input)) {
          // Must precede Insert, which places the element by this field.
          cur->priority = r;
          Insert(gReady, cur);
          gCurrentElement = nullptr;
        }
      }
      // Pending elements join after every second completed call, so a ready queue that never runs
      // empty cannot hold them back for good.
      if (++pass % 2 == 0) Flush();
    }
  } while (!input);
  WriteSlice(0);
  InterlockedExchange(&gBusy, 0);
}

void ExecThreadLoop() {
  while (!gStopThread) {
    RunKernel();
    bool idle;
    {
      QueueLock lock;
      // A raised pending flag counts as work, because the next RunKernel will flush that queue.
      idle = gCurrentElement == nullptr && (gReady == nullptr || gReady[0] == 0) && !gPendingFlag;
    }
    // Nothing ready: wait for a queued element (or poll again soon, for occurrences).
    if (idle && gWork != nullptr) WaitForSingleObject(gWork, 10);
  }
}

void InitExec() {
  InitLock();
  if (gReady == nullptr && NewRunQueueTable(&gReady) != kNoErr) (void)MG_FAILURE("no ready queue");
  if (gPending == nullptr && NewRunQueueTable(&gPending) != kNoErr) (void)MG_FAILURE("no pending queue");
  RunTimeGlobals.readyQueue = gReady;
  // InitExec must run in the user-interface thread, since the off-thread tests compare against the
  // id taken here.
  gUIThread = GetCurrentThreadId();
  DeviceSetExecSliceProc(ModalSlice);
  if (!gDisableExecThreads && ThreadsAvailable() && gExecThread == nullptr) {
    if (gWork == nullptr) gWork = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    gStopThread = 0;
    // Set before the thread starts, because its first pass already needs the lock. If the thread
    // cannot be created this is undone, and the kernel runs in slices of the user-interface loop
    // instead.
    InterlockedExchange(&gThreaded, 1);
    if (ThreadCreate(&gExecThread, ExecThreadLoop) != kNoErr) {
      InterlockedExchange(&gThreaded, 0);
      gExecThread = nullptr;
    }
  }
}

// Stops the execution thread after its current pass and frees the queues.
void ShutdownExec() {
  if (gExecThread != nullptr) {
    gStopThread = 1;
    if (gWork != nullptr) SetEvent(gWork);
    (void)KernelUIWait(gExecThread->handle, 10000);
    (void)ThreadKill(gExecThread);
    gExecThread = nullptr;
    // The queues keep taking the lock until the thread has been dealt with; the tables are freed
    // only after that.
    InterlockedExchange(&gThreaded, 0);
  }
  DeviceSetExecSliceProc(nullptr);
  gCurrentElement = nullptr;
  gAwaitedVI = nullptr;
  gPendingFlag = 0;
  DisposeRunQueueTable(gReady);
  DisposeRunQueueTable(gPending);
  gReady = gPending = nullptr;
  RunTimeGlobals.readyQueue = nullptr;
}

int32 GetExecState() {
  // With no VI running the state is idle whatever the queues hold. Waiting means that a VI runs
  // but no element is current or queued.
  if (RunTimeState.runningCount == 0) return kExecIdle;
  QueueLock lock;
  if (gCurrentElement != nullptr || (gReady != nullptr && gReady[0] != 0) || (gPending != nullptr && gPending[0] != 0))
    return kExecBusy;
  return kExecWaiting;
}

int32 RunExecSlice(int32 foreground) {
  (void)ServiceOccurrences();
  // The execution thread does the running; the user-interface loop only learns the state.
  if (gThreaded) return GetExecState();
  gSliceCap = foreground ? 1 : 2;
  RunKernel();
  return GetExecState();
}

int32 IsExecContext() {
  if (gThreaded) return GetCurrentThreadId() != gUIThread;
  return gBusy != 0;
}

void InitQEFromVI(DataSpace* ds) {
  QueueElement* caller = ds->caller;
  // The caller's word carries both halves: 0x10000002 gives mode 2 and flags 0x1000, which end up
  // in runFlags4. Without a caller both are 0 and the element starts as a plain run with bound
  // set.
  uInt32 word = caller != nullptr ? caller->calleeMode : 0;
  uInt16 m = uInt16(word & 0xFFFF);
  uInt16 f = uInt16(word >> 16);
  VIRecordHandle vi = ds->owner;
  uInt32 viFlags = vi != nullptr ? (*vi)->flags : 0;
  if (m == 0) {
    ds->bound = 1;
  } else {
    ds->modeActive = 1;
    if (ds->boundHeap != nullptr && vi != nullptr &&
        (gServices.panelWindowOpen(ds->boundHeap) || ((*vi)->state & kVIStatePrintAtEnd) != 0)) {
      ds->bound = 1;
      gServices.enterPanelSubVICall(vi, 0);
    } else {
      ds->bound = ((viFlags & 0x49000) != 0 || (f & 0x9000) != 0) ? 1 : 0;
      // Counts the calls that are open on this panel; QEFinished counts them down again when the
      // panel has no open window.
      if (vi != nullptr) {
        (*vi)->state |= kVIStatePanelCall;
        (*vi)->panelCallCount++;
        gServices.enterPanelSubVICall(vi, 1);
      }
    }
  }
  ds->emptied = 0;
  ds->runMode = int16(m);
  ds->runFlags2 = uInt16(f & 0x8040);
  ds->runFlags4 = uInt16(f & 0x1000);
  if (m != 0) {
    ds->runFlags2 = uInt16(ds->runFlags2 + (viFlags & 0x8040));
    ds->runFlags4 = uInt16(ds->runFlags4 + (viFlags & kVIFlagSuspendWhenCalled));
    ds->runFlags2 = uInt16(ds->runFlags2 + ((viFlags & kVIFlagSuspendWhenCalled) >> 6));
  }
}

// The order matters: logging and printing come first, and the data is emptied only at the very
// end.
void QEFinished(DataSpace* ds) {
  VIRecordHandle vi = ds->owner;
  if ((ds->endOfRunActions & 1) != 0 && vi != nullptr) {
    MgErr err = gServices.logVIData(vi);
    if (err != kNoErr) gServices.logFailed(vi, err);
  }
  if ((ds->endOfRunActions & 2) != 0 && vi != nullptr && (*vi)->panelHeap != nullptr) gServices.printPanel(vi);
  ds->runFlags2 = 0;
  ds->runFlags4 = 0;
  // With nested calls the state bit outlives the inner ones: a count of 2 falls to 1 and keeps it,
  // and 1 falls to 0 and clears it.
  if (ds->runMode != 0 && vi != nullptr) {
    if ((*vi)->panelHeap != nullptr && gServices.panelWindowOpen((*vi)->panelHeap)) {
      gServices.setVIPausedState(vi, 1);
    } else if ((*vi)->panelCallCount > 0 && --(*vi)->panelCallCount == 0) {
      (*vi)->state &= ~kVIStatePanelCall;
    }
  }
  ds->modeActive = 0;
  if (gAnxiousDealloc && ds->self != nullptr) {
    if (ds->typeMap != nullptr && *ds->typeMap != nullptr)
      EmptyVarData(reinterpret_cast<const TypeDescriptor*>(*ds->typeMap), ds, reinterpret_cast<uInt8*>(ds) + ds->size);
    ds->emptied = 1;
  }
}

// Notes in the current element where to go on after a wait. A record of 0 keeps the one noted
// before. The result depends only on the state bits of the owner VI, not on whether an element was
// current.
int32 SetQEWait(DataSpaceHandle ds, void* resume, uInt32 record) {
  if (resume == nullptr) (void)MG_FAILURE("wait without a resume address");
  if (QueueElement* e = gCurrentElement) {
    e->waitResume = resume;
    if (record != 0) e->waitRecord = record;
  }
  VIRecordHandle vi = ds != nullptr && *ds != nullptr ? (*ds)->owner : nullptr;
  return vi != nullptr && ((*vi)->state & 0x180) != 0 ? 1 : 0;
}

void KernelFailure() { (void)MG_FAILURE("execution kernel failure"); }

}  // extern "C"
