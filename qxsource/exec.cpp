// The run command and the dispatch selectors: top-level runs, resume, abort and wait, the end of
// a run, the dispatch wrappers, node error reports and the call-chain questions.
#include "exec.h"
#include "blink.h"
#include "panelobj.h"

#include <windows.h>

#include <cstring>

#include "allocate.h"
#include "dbgtools.h"
#include "device.h"
#include "eventq.h"
#include "gencode.h"
#include "kernel.h"
#include "memory.h"
#include "resource.h"
#include "setstate.h"
#include "showerr.h"
#include "support.h"
#include "typemgr.h"

namespace {

// Starts, resumes, aborts and ends the runs of VIs, and calls their code through a single entry
// that takes a selector. DoRunCommand checks the state word, then StartTopLevelVI or ResumeVI has
// the code supply what is to run and puts that element on the run queue. An abort names the
// awaited VI to the kernel and loops until the kernel clears it; FinishAwaitedVI is the service
// that takes such a run apart. A panel can show another data space than the VI's main one, so a
// start rebinds the panel to the main one while a resume uses the one shown. InitRunCommand gives
// the kernel its callbacks.
VIRecord* R(VIRecordHandle vi) { return *vi; }
uInt32 ExecOf(VIRecordHandle vi) { return R(vi)->state & kVIStateExecMask; }
DataSpaceHandle MainDS(VIRecordHandle vi) { return reinterpret_cast<DataSpaceHandle>(R(vi)->mainDS); }

void NoBusyCursor() {}
void NoRelink(VIRecordHandle) {}
// Both hooks always point at a function, an empty one by default, so RelinkMarkedVIs calls them
// without a test; SetRelinkProcs keeps this by turning null into the empty one.
void (*gBusyCursor)() = NoBusyCursor;
void (*gRelinkUsers)(VIRecordHandle) = NoRelink;

// Non-null only while WaitForVIDone loops, which is how a second, nested wait is noticed and
// refused.
VIRecordHandle gWaitedVI;  // the VI that WaitForVIDone waits for

ObjID TopObject(ObjHeap heap) {
  ObjID root = ObjHeapHdr(heap)->root;
  if (root == 0) return 0;
  uInt32 v;
  MoveBlock(ObjAddr(heap, root) + offsetof(ObjHeapHdrExtension, top), &v, 4);
  return v;
}

// The data space recorded in the panel heap (the one the panel shows).
DataSpaceHandle PanelDS(ObjHeap heap) {
  // A missing heap or top object gives null, which PanelOrMainDS turns into the main data space.
  ObjID top = heap != nullptr ? TopObject(heap) : 0;
  if (top == 0) return nullptr;
  uInt32 v;
  MoveBlock(ObjAddr(heap, top) + offsetof(FrontPanelObject, dataSpace), &v, 4);
  return reinterpret_cast<DataSpaceHandle>(uintptr_t(v));
}
void SetPanelDS(ObjHeap heap, DataSpaceHandle ds) {
  ObjID top = TopObject(heap);
  if (top == 0) return;
  uInt32 v = uInt32(uintptr_t(ds));
  MoveBlock(&v, ObjAddr(heap, top) + offsetof(FrontPanelObject, dataSpace), 4);
}
DataSpaceHandle PanelOrMainDS(VIRecordHandle vi) {
  DataSpaceHandle ds = PanelDS(R(vi)->panelHeap);
  return ds != nullptr ? ds : MainDS(vi);
}

void ClearErrorFields(DataSpace* ds) {
  ds->errorSource = nullptr;
  ds->errorNode = 0;
  ds->errorCode = 0;
}

// Clears the queue link and the wait fields but leaves the data space, priority and resume address
// alone: Resume relies on the address the code has just put there, while StartTopLevelVI sets all
// three itself.
void PrepareElement(QueueElement* e) {
  e->next = nullptr;
  e->calleeMode = 0;
  e->waitRecord = 0;
  e->waitResume = nullptr;
  e->flags = 0;
}

// The sub-VIs of a starting top-level VI enter the waiting state, and their own sub-VIs when
// they were not waiting for another running hierarchy already; the end of the run undoes it.
void PauseSubVIs(VIRecordHandle vi) {
  Handle subs = R(vi)->subVIs;
  for (int32 i = VIListCount(subs); i-- > 0;) {
    VIRecordHandle sub = VIListAt(subs, i);
    if (sub == nullptr) continue;
    SetVIPausedState(sub, 0);
    if (R(sub)->subVIWaitCount == 1) PauseSubVIs(sub);
  }
}
void EndSubVIWaits(VIRecordHandle vi) {
  Handle subs = R(vi)->subVIs;
  for (int32 i = VIListCount(subs); i-- > 0;) {
    VIRecordHandle sub = VIListAt(subs, i);
    if (sub == nullptr) continue;
    EndSubVIWait(sub);
    // Counterpart of the test for 1 in PauseSubVIs. A sub-VI whose count is still 1 here is
    // awaited by another hierarchy, so its own sub-VIs stay as they are; the descent happens only
    // at 0. The two tests must change together, or waits deeper down are ended too early or not at
    // all.
    if (R(sub)->subVIWaitCount == 0) EndSubVIWaits(sub);
  }
}

// The data space at the top of the call chain that ds serves.
DataSpace* TopOfChain(DataSpace* ds) {
  VIRecordHandle caller;
  uInt32 node;
  // VIGetCaller answers 1 only when the caller element and its data space exist, so the step up
  // needs no further test. The limit of 100000 ends the climb if the caller links form a ring.
  for (int32 depth = 0; depth < 100000 && ds != nullptr && VIGetCaller(ds, &caller, &node); ++depth)
    ds = ds->caller->ds;
  return ds;
}

// Takes every element of the VI's run off the ready queue: its own elements and those of the
// sub-VI calls it is waiting on.
void DequeueRun(VIRecordHandle vi) {
  DataSpace* main = *MainDS(vi);
  DequeueRunQ(&main->own);
  DequeueRunQ(&main->call);
  // The current element may belong to a sub-VI call deep in this run, so it is matched by the top
  // of its chain, not by its owner.
  if (QueueElement* cur = gCurrentElement; cur != nullptr && TopOfChain(cur->ds) == main) DequeueRunQ(cur);
  PriorityQueue ready = KernelReadyQueue();
  if (ready == nullptr) return;
  // Taking an element out changes the links, so the scan starts again from the head after each
  // removal and ends with a pass that finds nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (auto* e = reinterpret_cast<QueueElement*>(uintptr_t(ready[0])); e != nullptr; e = e->next) {
      if (e->ds != nullptr && TopOfChain(e->ds) == main) {
        DequeueRunQ(e);
        removed = true;
        break;
      }
    }
  }
}

void PostRequest(uInt32 request, VIRecordHandle vi) {
  WEvent ev{};
  ev.code = kRunTimeRequestEvent;
  ev.window = kWRootWindow;
  ev.data[0] = request;
  ev.data[1] = uInt32(uintptr_t(vi));
  ev.data[2] = uInt32(uintptr_t(gCurrentElement));
  // The request is only queued here: the event carries the element that was current at posting
  // time, and a failed post is logged without telling the caller.
  if (WPostEvent(&ev, 0, kWPostTopLevel) != kNoErr) DbgPrintf("run-time request %lu could not be posted", request);
}

// One entry of a run-time string list, or the built-in text.
void ListText(int32 list, int32 index, const char* builtin, PStr out) {
  out[0] = 0;
  // An entry that is found but empty counts as missing, so the built-in text replaces it too.
  // Without a built-in text the result is the empty string.
  if (RunTimeState.runTimeRsrc != 0 && RGetIndString(RunTimeState.runTimeRsrc, out, list, index) == kNoErr &&
      out[0] != 0)
    return;
  if (builtin == nullptr) return;
  size_t n = strlen(builtin);
  // The length byte of a Pascal string holds 255 at most, so a longer text is cut; the callers'
  // buffers have 256 bytes for this.
  if (n > 255) n = 255;
  memcpy(out + 1, builtin, n);
  out[0] = uInt8(n);
}

constexpr char kNodeText[] = "node";
constexpr char kControlText[] = "control";
constexpr char kNodeErrorFormat[] = "VI \"%p\" was stopped at %p %p 0x%lx of subVI \"%p\"";

// The dispatch pattern shared by the wrappers.
uInt32 Dispatch(DataSpaceHandle dsh, int32 sel, uInt32 a = 0, uInt32 b = 0, uInt32 c = 0) {
  // These three selectors answer a queue element as a word, so their refusal must be 0, which
  // Resume reads as null. For most others a refusal is 1, since 0 is also what a quiet
  // no-operation returns.
  bool elementResult = sel == kSelResume || sel == kSelResumeFromPanel || sel == kSelAbort;
  if (dsh == nullptr || *dsh == nullptr) {
    (void)MG_FAILURE("dispatch on a missing data space");
    return elementResult ? 0 : 1;
  }
  DataSpace* ds = *dsh;
  VIRecordHandle vi = ds->owner;
  bool noCode = vi == nullptr || (R(vi)->flags & kVIFlagNoCode) != 0;
  // Asked before the checks that report failures: without code or an entry the answer is simply 0.
  if (sel == kSelDataRange && (noCode || ds->dispatch == nullptr)) return 0;
  if (noCode) {
    switch (sel) {
      // Installing on a VI without code also drops an entry left from earlier code, so nothing can
      // jump into it later.
      case kSelInstall: ds->dispatch = nullptr; return kDispatchNoCode;
      case kSelLoaded:
      case kSelCallError:
      case kSelReset:
      case kSelSetCtlData:
      case kSelGetCtlData: return kDispatchNoCode;
      case kSelDispose: return 0;
      default: (void)MG_FAILURE("dispatch on a VI without code"); return elementResult ? 0 : 1;
    }
  }
  // A data space that never got an entry has nothing for the code to dispose, so this returns
  // before the missing entry is reported as a failure.
  if (sel == kSelDispose && ds->dispatch == nullptr) return 0;
  if (sel == kSelInstall) {
    int16 kind = R(vi)->kind;
    if (!VIKindIsListed(kind)) return 0;
    Handle code = R(vi)->code;
    if (code == nullptr || *code == nullptr) {
      (void)MG_FAILURE("dispatch install: the VI has no code block");
      return 1;
    }
    // The entry is the start address of the code block, read through its handle. It stays valid
    // only while the block stays in place; a moved or replaced block needs another install. The
    // selector then goes on to the new code like any other.
    ds->dispatch = *code;
    ds->basePriority = R(vi)->priority;
    ds->requestedPriority = R(vi)->priority;
  }
  if (ds->dispatch == nullptr) {
    (void)MG_FAILURE("dispatch on a data space without entry");
    return elementResult ? 0 : 1;
  }
  // Errors of an earlier run are wiped before the code runs, so ReportNodeError sees only what
  // this run stored.
  if (sel == kSelStart) ClearErrorFields(ds);
  auto entry = reinterpret_cast<DispatchEntry>(ds->dispatch);
  uInt32 r = entry(sel, ds, a, b, c);
  // The handle is read again after the call instead of using ds, because the code may have
  // released or moved the data space.
  if (sel == kSelAbort && *dsh != nullptr) (*dsh)->word192 = 0;
  return r;
}

// Has the code name the element to continue with, clears its stale queue and wait fields, and
// queues it. The errors are cleared before queueing, so the resumed code cannot have its new ones
// wiped.
void Resume(VIRecordHandle vi, int32 sel) {
  DataSpaceHandle dsh = PanelOrMainDS(vi);
  auto* e = reinterpret_cast<QueueElement*>(uintptr_t(Dispatch(dsh, sel)));
  if (e == nullptr) {
    (void)MG_FAILURE("resume: the code gave no element to run");
    return;
  }
  PrepareElement(e);
  ClearErrorFields(*dsh);
  EnqueueRunQ(e);
}

int32 PanelWindowOpen(Handle heap) { return FPHeapWindow(reinterpret_cast<ObjHeap>(heap)) != nullptr ? 1 : 0; }

}  // namespace

void SetRelinkProcs(void (*busyCursor)(), void (*relinkUsers)(VIRecordHandle vi)) {
  gBusyCursor = busyCursor != nullptr ? busyCursor : NoBusyCursor;
  gRelinkUsers = relinkUsers != nullptr ? relinkUsers : NoRelink;
}

extern "C" {

// ---- The run command ----

MgErr DoRunCommand(VIRecordHandle vi, int32 allowResume) {
  if (vi == nullptr) return kErrVINotExecutable;
  uInt32 n = ExecOf(vi);
  if (n == 2 || n == 4 || n == 6 || n == 8 || n == 9 || n == 14) {
    DbgPrintf("DoRunCommand: \"%p\" can not be run. eState=0x%lx", R(vi)->name, n);
    return kErrVINotIdle;
  }
  // A VI whose panel was left in its file at load runs on its main data space (its panel is read
  // when it is opened); a VI that has neither a file nor a panel heap is refused.
  if (R(vi)->panelHeap == nullptr && R(vi)->path == nullptr) {
    DbgPrintf("DoRunCommand: \"%p\" can not be run. fpHeap not open", R(vi)->name);
    return kErrVIPanelNotOpen;
  }
  // Done before the state is judged, because the relink hook may change whether a VI can run; this
  // is why the state is read a second time below.
  RelinkMarkedVIs();
  if (R(vi)->state & kVIStateRetrieval) {
    DbgPrintf("DoRunCommand: \"%p\" can not be run. fp control error", R(vi)->name);
    return kErrRunControlError;
  }
  n = ExecOf(vi);
  // A VI without runnable code, or that is marked broken, never starts, whatever its state word
  // says: its dispatch would be refused.
  if ((R(vi)->flags & (kVIFlagNotRunnableMask | kVIFlagsBadCode)) != 0 && n != kExecSuspended) n = kExecNotRunnable;
  switch (n) {
    case 0:
      RefreshVIStateDisplay(vi, 0, 1);
      ShowVINotRunnable(vi);
      return kErrVINotExecutable;
    case 1:
    case 5:
    case 13:
      // kNoErr means that the command was accepted, not that code is running: other kinds start
      // nothing, and StartTopLevelVI reports its own failures without a result.
      if (R(vi)->kind == kVIKindVI) StartTopLevelVI(vi);
      return kNoErr;
    case 7:
      // Resuming needs the caller's consent; without it a VI in this state is answered as busy.
      if (!allowResume) return kErrVINotIdle;
      ResumeVI(vi);
      return kNoErr;
    default: DbgPrintf("DoRunCommand: \"%p\" unknown eState=0x%lx", R(vi)->name, n); return kErrVINotIdle;
  }
}

void StartTopLevelVI(VIRecordHandle vi) {
  ObjHeap heap = R(vi)->panelHeap;
  DataSpaceHandle main = MainDS(vi);
  DataSpaceHandle bound = heap != nullptr ? PanelDS(heap) : main;
  if (main == nullptr || bound == nullptr || (*bound)->dispatch == nullptr) {
    (void)MG_FAILURE("StartTopLevelVI: no data space with an entry");
    return;
  }
  // The panel may still show the data space of a sub-VI call. A top-level run works on the main
  // one, so the old data space is released first and then the panel heap and the main data space
  // are made to point at each other. The whole window is invalidated because its values now come
  // from elsewhere.
  if (bound != main) {
    (*bound)->boundHeap = nullptr;
    if ((R(vi)->flags & kVIFlagCountsAsBound) == 0) (*bound)->bound = 0;
    if (heap != nullptr) {
      SetPanelDS(heap, main);
      (*main)->boundHeap = heap;
      (*main)->bound = 1;
      if (WindowRec** w = FPHeapWindow(heap); w != nullptr) {
        MessageBeep(MB_OK);
        if ((*w)->host != nullptr) InvalidateRect(static_cast<HWND>((*w)->host), nullptr, FALSE);
      }
    } else {
      R(vi)->flags |= kVIFlagCountsAsBound;
    }
  }
  // The run state, the caller reservations and the sub-VI waits are all in place before any code
  // runs. LeaveRunMode takes back these three, so a step added here needs its counterpart there.
  EnterTopLevelRun(vi);
  // Slots are numbered from 1, and only those that have something to blink get a timer.
  for (int32 slot = 1; slot <= kBlinkSlots; ++slot)
    if (BlinkSlotRecord(slot)->count != 0) BlinkArmTimer(slot);
  ReserveCallers(vi);
  PauseSubVIs(vi);
  DataSpace* ds = *main;
  QueueElement* e = &ds->own;
  PrepareElement(e);
  e->ds = ds;
  e->priority = R(vi)->priority;
  // Cleared so that the test after the start call can tell whether the code supplied an address in
  // this run; an old one would pass for new.
  e->resume = nullptr;
  ClearErrorFields(ds);
  (void)ExecCodeStart(main);
  // Read through the handle again, as the data space may have moved while the code ran.
  ds = *main;
  if (ds->own.resume == nullptr) {
    // Queued without a resume address the kernel would refuse it: the run ends here.
    (void)MG_FAILURE("StartTopLevelVI: the code gave no start address");
    LeaveRunMode(vi);
    return;
  }
  EnqueueRunQ(&ds->own);
}

void ResumeVI(VIRecordHandle vi) {
  SetVIStateRun(vi);
  Resume(vi, kSelResume);
}

void ResumeVIFromPanel(VIRecordHandle vi) {
  SetVIStateSubRun(vi);
  Resume(vi, kSelResumeFromPanel);
}

MgErr AbortVIAndWait(VIRecordHandle vi) {
  if (vi == nullptr) return kErrVINotIdle;
  uInt32 n = ExecOf(vi);
  // Only a VI in one of these four states can be waited for. The execution context is refused
  // because the loop in WaitForVIDone needs execution to go on while it waits.
  if ((n != 2 && n != 6 && n != 9 && n != 14) || IsExecContext()) return kErrVINotIdle;
  WaitForVIDone(vi);
  return kNoErr;
}

MgErr AbortTopCallerAndWait(VIRecordHandle vi) {
  // A sub-VI cannot be ended apart from the run it serves, so the abort is aimed at the VI at the
  // top of its chain.
  return vi != nullptr ? AbortVIAndWait(FindTopRunningVI(vi)) : kErrVINotIdle;
}

void WaitForVIDone(VIRecordHandle vi) {
  if (gWaitedVI != nullptr) {
    (void)MG_FAILURE("WaitForVIDone: a VI is awaited already");
    return;
  }
  gWaitedVI = vi;
  KernelSetAwaitedVI(vi);
  if (volatile uInt32* slice = FunnyQSliceWord()) *slice = 0;
  // Only the kernel ends this loop, by clearing its awaited VI. With threads the loop just waits
  // in short steps on the user-interface side; without them nobody else runs the code, so it must
  // run the slices itself or it would never end.
  while (KernelAwaitedVI() != nullptr) {
    if (KernelThreaded()) (void)KernelUIWait(nullptr, kSliceWindowShortMs);
    else (void)RunExecSlice(1);
  }
  gWaitedVI = nullptr;
}

void FinishAwaitedVI(VIRecordHandle vi) {
  if (vi == nullptr || R(vi)->mainDS == nullptr) return;
  DataSpaceHandle main = MainDS(vi);
  // A resumed VI goes back to suspended instead of ending: the code gets no element, and the run
  // mode, sub-VI waits and caller reservations stay for the run that is still open.
  if (ExecOf(vi) == kExecResumed) {
    (void)ExecCodeSel3(main, nullptr);
    SuspendVI(vi);
    return;
  }
  // The elements leave the queue before the code is told to abort, so none of them can be picked
  // up afterwards.
  DequeueRun(vi);
  (void)ExecCodeSel3(main, &(*main)->call);
  // The await callbacks run while the VI still counts as running; LeaveRunMode comes last.
  RunAwaitCallbacks(vi);
  LeaveRunMode(vi);
}

// Answers 1 when the VI keeps running continuously, with its run mode and reservations untouched,
// and 0 when the run has really ended and been undone.
int32 EndTopLevelRun(VIRecordHandle vi) {
  uInt32 s = R(vi)->state;
  if (s & kVIStateRunContinuously) {
    if ((s & kVIStateRetrieval) == 0) {
      RunStateCallbacks(vi);
      return 1;
    }
    // A retrieval error stops the repetition: the flag is dropped and the run ends as a single one
    // would.
    R(vi)->state &= ~kVIStateRunContinuously;
  }
  LeaveRunMode(vi);
  return 0;
}

// Undoes what StartTopLevelVI set up, and is used for a finished, an aborted and a failed start
// alike. It belongs to one start only: a second call would end sub-VI waits that another hierarchy
// still holds.
void LeaveRunMode(VIRecordHandle vi) {
  SetVIRunMode(vi);
  EndSubVIWaits(vi);
  UnreserveCallers(vi);
}

int32 RequestSubVIPanelOpen(VIRecordHandle vi) {
  PostRequest(kRequestSubVIPanelOpen, vi);
  WindowRec** w = FPHeapWindow(R(vi)->panelHeap);
  // Tells how the window stands now, before the posted request has been handled.
  return w == nullptr || (*w)->shown == 0 ? kPanelNotShown : 0;
}

void RequestSubVIPanelClose(VIRecordHandle vi) { PostRequest(kRequestSubVIPanelClose, vi); }

void SuspendVI(VIRecordHandle vi) { EnterSuspendedState(vi); }

// ---- Dispatch wrappers ----

uInt32 ExecCodeStart(DataSpaceHandle ds) { return Dispatch(ds, kSelStart); }
uInt32 ExecCodeSel1(DataSpaceHandle ds) { return Dispatch(ds, kSelResume); }
uInt32 ExecCodeSel2(DataSpaceHandle ds) { return Dispatch(ds, kSelResumeFromPanel); }
// FinishAwaitedVI passes the call element to end a run, and null when a resumed VI only returns to
// suspension.
uInt32 ExecCodeSel3(DataSpaceHandle ds, QueueElement* e) { return Dispatch(ds, kSelAbort, uInt32(uintptr_t(e))); }
uInt32 ExecCodeSel4(DataSpaceHandle ds) { return Dispatch(ds, kSelDispose); }
uInt32 ExecCodeSel5(DataSpaceHandle ds) { return Dispatch(ds, kSelInstall); }
uInt32 ExecCodeSel6(DataSpaceHandle ds) { return Dispatch(ds, kSelLoaded); }
uInt32 ExecCodeSel8(DataSpaceHandle ds, uInt32 zero, MgErr err, VIRecordHandle vi) {
  return Dispatch(ds, kSelCallError, zero, uInt32(err), uInt32(uintptr_t(vi)));
}
uInt32 ExecCodeSel10(DataSpaceHandle ds, uInt32 a, uInt32 b, uInt32 c) { return Dispatch(ds, kSelDataRange, a, b, c); }
uInt32 ExecCodeSel12(DataSpaceHandle ds, uInt32 a) { return Dispatch(ds, kSelReset, a); }
uInt32 ExecSetCtlData(DataSpaceHandle ds, uInt32 a, uInt32 b) { return Dispatch(ds, kSelSetCtlData, a, b); }
uInt32 ExecGetCtlData(DataSpaceHandle ds, uInt32 a, uInt32 b) { return Dispatch(ds, kSelGetCtlData, a, b); }

// ---- Node errors ----

void ReportNodeError(VIRecordHandle vi, DataSpaceHandle dsh) {
  if (vi == nullptr || dsh == nullptr || *dsh == nullptr) return;
  DataSpace* ds = *dsh;
  MgErr code = ds->errorCode;
  // A cancelled run is no error to the user, so nothing is shown.
  if (code == kErrCancelled) return;
  // Without a recorded source the failing VI is the reported one, and the message names it twice.
  VIRecordHandle failing = ds->errorSource != nullptr ? ds->errorSource : vi;
  int32 node = ds->errorNode;
  uInt8 kind[256], label[256] = {0}, format[256], message[256];
  // Panel control labels come from the panel layer; without it a control has no label here.
  ListText(kNodeErrorList, node >= 0 ? 2 : 1, node >= 0 ? kNodeText : kControlText, kind);
  ListText(kNodeErrorList, 3, kNodeErrorFormat, format);
  // The sign tells the two cases apart: node 5 gives the node word and 5, node -3 the control word
  // and 3. Negating in 64 bits keeps the lowest value in range, so -2147483648 gives 2147483648.
  uInt32 index = node >= 0 ? uInt32(node) : uInt32(-int64(node));
  (void)FormatPasToPasStr(message, format, R(vi)->name, kind, label, index, R(failing)->name);
  (void)ReportError(code, message);
}

// ---- Call chains and pause states ----

int32 VIGetCaller(DataSpace* ds, VIRecordHandle* caller, uInt32* node) {
  QueueElement* e = ds != nullptr ? ds->caller : nullptr;
  // A caller link to the data space's own element marks a top-level run, so it counts as no
  // caller, like a null link. Both outputs are then cleared.
  if (e == nullptr || e == &ds->own || e->ds == nullptr) {
    if (caller != nullptr) *caller = nullptr;
    if (node != nullptr) *node = 0;
    return 0;
  }
  if (caller != nullptr) *caller = e->ds->owner;
  if (node != nullptr) {
    uInt32 w = 0;
    // The caller's node number lies in the 4 bytes just before its node position: position 20
    // reads bytes 16 to 19. A position below 4 would start before the data space, so the node
    // stays 0.
    if (e->nodePos >= 4) MoveBlock(reinterpret_cast<uInt8*>(e->ds) + e->nodePos - 4, &w, 4);
    *node = w;
  }
  return 1;
}

VIRecordHandle FindTopRunningVI(VIRecordHandle vi) {
  uInt32 n = ExecOf(vi);
  if (n <= 2) return vi;
  // In these states the data space has caller links of its own, so the top is found through them;
  // if they lead nowhere, the VI itself is the answer.
  if (n == kExecSuspended || n == kExecResumed || (n & kExecBitPanelCall) != 0) {
    DataSpaceHandle main = MainDS(vi);
    if (main == nullptr) return vi;
    DataSpace* top = TopOfChain(*main);
    return top != nullptr && top->owner != nullptr ? top->owner : vi;
  }
  // A waiting VI is not called yet and has no caller link to follow, so the climb goes through the
  // callers lists instead, until it reaches a VI that is not waiting.
  for (int32 depth = 0; depth < 100000 && (ExecOf(vi) & kExecBitWaiting) != 0; ++depth) {
    Handle callers = R(vi)->callers;
    VIRecordHandle next = nullptr;
    // The callers are tried from the last to the first, and the first active one wins. A caller
    // that is itself waiting counts too, as the next step climbs on from it.
    for (int32 i = VIListCount(callers); i-- > 0;) {
      VIRecordHandle c = VIListAt(callers, i);
      uInt32 cn = c != nullptr ? ExecOf(c) : 0;
      if (cn == kExecRunning || cn == kExecSuspended || cn == kExecResumed || (cn & kExecBitWaiting) != 0) {
        next = c;
        break;
      }
    }
    if (next == nullptr) {
      (void)MG_FAILURE("FindTopRunningVI: a waiting VI without a running caller");
      return vi;
    }
    vi = next;
  }
  return vi;
}

int32 IsVIRunningState(VIRecordHandle vi) {
  uInt32 n = ExecOf(vi);
  return n == kExecRunning || n == kExecSuspended || n == kExecResumed ? 1 : 0;
}

int32 GetPausedSubVIText(ObjHeap heap, int32 slot, PStr out) {
  // Every return of 0 leaves the output untouched, so the caller can keep showing the text it has.
  if (heap == nullptr || out == nullptr || slot != kAbortSlotCode) return 0;
  auto vi = reinterpret_cast<VIRecordHandle>(uintptr_t(FPRootWord(heap, offsetof(ObjHeapHdrExtension, vi))));
  if (vi == nullptr || !IsVIRunningState(vi)) return 0;
  uInt8 format[256];
  ListText(kPausedTextList, 8, nullptr, format);
  if (format[0] == 0) return 0;  // the list is not in the run-time file: the text stays
  (void)FormatPasToPasStr(out, format, R(FindTopRunningVI(vi))->name);
  return 1;
}

int32 BkptMenuState(VIRecordHandle vi, int32 item) {
  if (item == kBkptItemPause)
    return ExecOf(vi) == kExecSuspended && (R(vi)->state & kVIStateRetrieval) != 0 ? kBkptItemEnabled : 0;
  if (item == kBkptItemAbort) return IsVIRunningState(vi) ? 0 : kBkptItemEnabled;
  return 0;
}

void ClearBreakMarks(VIRecordHandle, DataSpace* ds) {
  if (ds == nullptr) return;
  ds->breakRequest = 0;
  ds->runFlags2 = 0;
  // Only the two low flag bits are cleared: 0x07 becomes 0x04.
  ds->dsFlags = uInt8(ds->dsFlags & ~3u);
}

void RelinkMarkedVIs() {
  bool cursor = false;
  for (VIRecordHandle v = gVIList; v != nullptr; v = reinterpret_cast<VIRecordHandle>(R(v)->next)) {
    uInt32 f = R(v)->flags;
    // A marked VI without code is passed over and keeps its mark.
    if ((f & kVIFlagNeedsRelink) == 0 || (f & kVIFlagNoCode) != 0) continue;
    if (!cursor) {
      gBusyCursor();
      cursor = true;
    }
    // The mark goes before the hook runs, so a mark set again during the relink survives for the
    // next pass.
    R(v)->flags &= ~kVIFlagNeedsRelink;
    gRelinkUsers(v);
  }
}

void ClearSubVIBrokenMark(VIRecordHandle vi) {
  Handle subs = R(vi)->subVIs;
  for (int32 i = 0; i < VIListCount(subs); ++i) {
    VIRecordHandle sub = VIListAt(subs, i);
    // One sub-VI with any of these bits is enough to keep the mark. The mask includes the bit
    // cleared below, so a sub-VI still marked because of its own sub-VIs holds back its callers as
    // well.
    if (sub != nullptr && (R(sub)->flags & 0x41000F) != 0) return;
  }
  R(vi)->flags &= ~8u;
  if ((R(vi)->flags & kVIFlagsKeepReleasedIdle) != 0) return;
  SetVIRunMode(vi);
  Handle callers = R(vi)->callers;
  // Clearing one VI may free its callers, so the check moves up: if A calls B and B calls C, a
  // call for B once C is in order clears B and then tries A.
  for (int32 i = VIListCount(callers); i-- > 0;) ClearSubVIBrokenMark(VIListAt(callers, i));
}

void ExecNullHook() {}
void RunGlueNullEntry1546() {}
void RunGlueNullEntry1552() {}

void InitRunCommand() {
  // Starts zeroed, so a service that is not set here reaches the kernel as null.
  KernelServices s{};
  s.finishAwaitedVI = FinishAwaitedVI;
  s.enterPanelSubVICall = EnterPanelSubVICall;
  s.setVIPausedState = SetVIPausedState;
  s.panelWindowOpen = PanelWindowOpen;
  KernelSetServices(&s);
}

}  // extern "C"
