// The execution kernel: priority queues of queue elements, the ready and pending queues, the
// kernel loop that calls compiled code at its resume addresses, the execution slice of the
// user-interface loop and the optional execution thread, and the element routines that
// compiled code calls.
#pragma once

#include "mgdefs.h"

struct DataSpace;
struct VIRecord;

// The scheduler's unit of work.
struct MG_PACKED QueueElement {
  QueueElement* next;  // in the queue it is on; 0 when not queued
  DataSpace* ds;       // loaded into EBP when the code is called
  uInt16 flags;
  int16 priority;     // 0 .. number of priorities (the subroutine priority)
  void* resume;       // never 0 while queued
  uInt32 nodePos;     // offset just past the word naming the node being executed
  uInt32 calleeMode;  // low half run mode, high half run flags, for the callee
  uInt32 waitRecord;
  void* waitResume;
};
static_assert(sizeof(QueueElement) == 32);
static_assert(offsetof(QueueElement, ds) == 4 && offsetof(QueueElement, flags) == 8 &&
              offsetof(QueueElement, priority) == 10 && offsetof(QueueElement, resume) == 12 &&
              offsetof(QueueElement, nodePos) == 16 && offsetof(QueueElement, calleeMode) == 20 &&
              offsetof(QueueElement, waitRecord) == 24 && offsetof(QueueElement, waitResume) == 28);

// A PriorityQueue is a table of (priorities + 2) words: word 0 the head of the list, word 1 + p
// the insertion point of priority p (its last element of priority p or higher, or the table's
// own address when there is none).
using PriorityQueue = uInt32*;

constexpr int16 kDefaultPriorityCount = 4;  // priorities 0..3; 4 is the subroutine priority
constexpr uInt32 kSliceWindowShortMs = 55;
constexpr uInt32 kSliceWindowLongMs = 110;
constexpr int32 kExecIdle = 0, kExecWaiting = 1, kExecBusy = 2;

// Services the kernel takes from the run glue, the VI-state code, the window layer and the
// datalogging and printing code. Each slot has a harmless default; those layers install theirs.
struct KernelServices {
  int32 (*inputPending)();                     // WInputPending: 1 when user input waits
  void (*finishAwaitedVI)(VIRecord** vi);      // abort an awaited VI between two calls
  int32 (*panelWindowOpen)(Handle panelHeap);  // 1 when the heap's window is open
  void (*enterPanelSubVICall)(VIRecord** vi, int32 refreshStatePanel);
  void (*setVIPausedState)(VIRecord** vi, int32 leave);
  MgErr (*logVIData)(VIRecord** vi);            // log the panel to the VI's datalog file
  void (*logFailed)(VIRecord** vi, MgErr err);  // the alert and the datalog unbinding
  void (*printPanel)(VIRecord** vi);
};

extern "C" {
// Queues.
[[nodiscard]] MgErr NewRunQueueTable(PriorityQueue* out);
void DisposeRunQueueTable(PriorityQueue table);
void PQInsert(PriorityQueue table, QueueElement* e);
QueueElement* PQRemoveHead(PriorityQueue table);
void PQRemove(PriorityQueue table, QueueElement* e);
void EnqueueRunQ(QueueElement* e);
void EnqueueRunQ2(QueueElement* e);
void DequeueRunQ(QueueElement* e);
void EnqueuePendingQ(QueueElement* e);
void FlushPendingQ();

// The kernel.
void RunKernel();
void ExecThreadLoop();
void InitExec();
void ShutdownExec();
int32 RunExecSlice(int32 foreground);
int32 GetExecState();
int32 IsExecContext();

// Called by compiled code.
void InitQEFromVI(DataSpace* ds);
void QEFinished(DataSpace* ds);
int32 SetQEWait(DataSpace** ds, void* resume, uInt32 record);
void KernelFailure();

// Kernel variables that compiled code and the rest of the run-time reach.
extern QueueElement* gCurrentElement;  // relocation -5 is its address
PriorityQueue KernelReadyQueue();
PriorityQueue KernelPendingQueue();
void KernelSetAwaitedVI(VIRecord** vi);
// The awaited VI until the kernel has finished it (then 0).
VIRecord** KernelAwaitedVI();
// 1 while the execution thread runs the kernel.
int32 KernelThreaded();
// The user-interface thread (the one that started the kernel); 1 on any other thread while the
// execution thread runs.
uInt32 KernelUIThreadId();
int32 KernelOffUIThread();
// Every wait of the user-interface thread on the execution thread: waits up to ms for the
// object (null: only the time) while answering messages sent to this thread. 1 when the object
// was signalled.
int32 KernelUIWait(void* object, uInt32 ms);
// Before InitExec: "DisableExecThreads" (default true) and the number of priorities (word 28
// of the preference block).
void KernelSetDisableExecThreads(int32 disable);
void KernelSetPriorityCount(int16 count);
int16 KernelPriorityCount();
// "anxiousMemoryDeallocation" (word 98 of the preference block).
void KernelSetAnxiousDealloc(int32 on);
// Installs the services of other layers: slots left null keep their default.
void KernelSetServices(const KernelServices* services);
// The test seam of the slice level: milliseconds to the next timed occurrence (0 restores
// NextDueTime).
void KernelSetDueTimeProc(uInt32 (*proc)());
}
