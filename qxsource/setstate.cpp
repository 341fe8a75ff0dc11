// VI states: transitions of the execution state, reservation of callers, the panel window's
// style and state display, the state-change callbacks, the completion toggles.
//
// The window side draws through the panel window when one is open: a slot refresh invalidates
// the window's state-panel band, which the window's paint draws in the VI's current state.
#include "setstate.h"
#include "blink.h"
#include "panelobj.h"

#include <windows.h>

#include <cstring>

#include "datalog.h"
#include "dbgtools.h"
#include "exec.h"
#include "gencode.h"
#include "kernel.h"
#include "memory.h"
#include "numkernel.h"
#include "objlist.h"
#include "panelsup.h"
#include "keytrans.h"
#include "load.h"
#include "menu.h"
#include "rangebox.h"
#include "resource.h"
#include "retrieve.h"
#include "showerr.h"
#include "statepnl.h"
#include "support.h"
#include "typemgr.h"
#include "viwind.h"

extern "C" {
// GetVIWindowStyle compares this with exactly 1, so another nonzero value does not select the VI's
// own options.
int32 gOpeningVI = 0;
Handle StateCallbackTable = nullptr;
}

namespace {

// Follows the handle afresh at each use. A call that allocates may move the record, so a plain
// pointer must not be kept across one. The handle itself must not be null.
VIRecord* R(VIRecordHandle vi) { return *vi; }
uInt32 ExecOf(VIRecordHandle vi) { return R(vi)->state & kVIStateExecMask; }
// Replaces the execution bits and leaves the rest of the state word alone. n is masked too, so a
// stray high bit in it cannot disturb the other state flags.
void SetExec(VIRecordHandle vi, uInt32 n) {
  R(vi)->state = (R(vi)->state & ~kVIStateExecMask) | (n & kVIStateExecMask);
}
// Null when the VI has no main data space, so the result is tested before use. It is a raw pointer
// into a handle and is fetched again in each function.
DataSpace* MainDSPtr(VIRecordHandle vi) {
  Handle h = R(vi)->mainDS;
  return h != nullptr ? reinterpret_cast<DataSpace*>(*h) : nullptr;
}

WindowRec** VIWindow(VIRecordHandle vi) { return FPHeapWindow(R(vi)->panelHeap); }
HWND HostOf(WindowRec** w) { return w != nullptr ? static_cast<HWND>((*w)->host) : nullptr; }

VIRecordHandle HeapVI(ObjHeap heap) {
  return heap != nullptr
             ? reinterpret_cast<VIRecordHandle>(uintptr_t(FPRootWord(heap, offsetof(ObjHeapHdrExtension, vi))))
             : nullptr;
}

// Invalidates the state-panel band of the VI's window when it shows one.
void InvalidateStatePanel(VIRecordHandle vi) {
  // Marks the full width of the client area, from below the menu band to the end of the state
  // panel. With a menu band of 20 rows and a panel of 30, rows 20 to 50 are marked. The FALSE
  // leaves the background unerased, and the drawing follows with the next paint.
  ObjHeap heap = R(vi)->panelHeap;
  HWND host = HostOf(FPHeapWindow(heap));
  if (host == nullptr) return;
  int32 flags = FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags));
  if ((flags & kVIWinStatePanel) == 0) return;
  RECT client;
  if (!GetClientRect(host, &client)) return;
  RECT band = client;
  band.top = client.top + MenuBarBandHeight(flags);
  band.bottom = band.top + StatePanelHeight(flags);
  InvalidateRect(host, &band, FALSE);
}

// The state index is worked out from the VI's state at the time of the call, so the state word
// must be changed before the slot is refreshed. Without a panel heap this does nothing.
void RefreshSlot(VIRecordHandle vi, int32 slot) {
  if (R(vi)->panelHeap != nullptr) UpdateStatePanelItem(vi, GetSlotState(R(vi)->panelHeap, slot), 0);
}

// The Front Panel of the VI's panel heap, 0 without one.
ObjID PanelTop(ObjHeap heap) {
  // The top ID is accepted only if it names an object in use that is large enough for a front
  // panel. The callers take 0 as "no panel" and skip their work.
  const ObjHeapHdrExtension* root = heap != nullptr ? HeapRoot(heap) : nullptr;
  return root != nullptr && ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject))) ? root->top : 0;
}

// Data-controller flags of a checked indicator whose data item is marked on suspension.
constexpr uInt32 kDCOMarkOnSuspend = kObjIndicator | 0x10000;

// On suspension: the out-of-range flags are brought up to date when the panel checks ranges,
// and the data items of the marked indicators get the value 2 in their first word.
void SuspendPanelRanges(VIRecordHandle vi) {
  ObjHeap heap = R(vi)->panelHeap;
  const ObjID top = PanelTop(heap);
  if (top == 0) return;
  if (PanelObj<DataDisplayObject>(heap, top)->rangeWord & kRangeChecked) (void)UpdateRangeFlags(heap, top, 1);
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr) return;
  const int32 size = DZGetHandleSize(ds);
  const ObjID list = PanelObj<FrontPanelObject>(heap, top)->cluster.elements;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) {
    const ObjID dco = OListAt(heap, list, i);
    if (!ObjIDInUse(heap, dco, int32(sizeof(FPDataControllerObject)))) continue;
    const FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, dco);
    // Both bits of the mask must be set; an indicator with just one of them is passed over.
    if ((c->dco.flags & kDCOMarkOnSuspend) != kDCOMarkOnSuspend) continue;
    const uInt32 at = c->itemOffset;
    // The test for size below 4 has to come first: size - 4 would be negative and turn into a huge
    // unsigned limit. For a 20-byte data space the last offset accepted is 16, whose word ends on
    // the final byte. Offset 0 is skipped.
    if (at == 0 || size < 4 || at > uInt32(size - 4)) continue;
    int32 word;
    // Copied bytewise because the offset need not be aligned. The bit is ORed in, so the other
    // bits of the word survive: 5 becomes 7.
    std::memcpy(&word, *ds + at, 4);
    word |= 2;
    std::memcpy(*ds + at, &word, 4);
  }
}

// The data-space header flags that a return to run mode clears.
void ClearRunHeaderFlags(VIRecordHandle vi) {
  DataSpace* ds = MainDSPtr(vi);
  if (ds == nullptr) return;
  if (ds->dsFlags & kDSFlagStateHook) EmptyStateHook();
  // The flag asks for one clearing: it is dropped together with word60, so a second call leaves a
  // newly written word60 alone.
  if (ds->dsFlags & kDSFlagClearWord60) {
    ds->dsFlags = uInt8(ds->dsFlags & ~kDSFlagClearWord60);
    ds->word60 = 0;
  }
}

// Tells UnreserveVI whether this sub-VI still holds its callers back. It does if it is reserved
// itself, runs at top level, is in retrieval mode or carries the held bit.
bool SubVIKeepsReserved(VIRecordHandle sub) {
  uInt32 s = R(sub)->state;
  return (R(sub)->flags & kVIFlagReserved) != 0 || (s & kVIStateExecMask) == kExecRunning ||
         (s & kVIStateRetrieval) != 0 || (s & kVIStateHeldRunning) != 0;
}

// A raw pointer into the table, which must exist. It is fetched again after anything that may
// resize or move the table.
StateCallbackEntry* Entries() { return reinterpret_cast<StateCallbackEntry*>(*StateCallbackTable); }
// Counts slots, free ones included: 128 bytes give 8. A missing table counts as 0, which also ends
// a loop whose callback disposed of the table.
int32 EntryCount() {
  return StateCallbackTable != nullptr ? AZGetHandleSize(StateCallbackTable) / int32(sizeof(StateCallbackEntry)) : 0;
}

// Runs and clears every entry the filter accepts. An entry is cleared before its procedure runs,
// so a procedure may register or remove callbacks (the table may move meanwhile).
// Answers how many ran.
template <typename Filter> int32 RunEntries(Filter accept) {
  int32 ran = 0;
  // The count is read again on each turn, so slots appended by a callback are visited as well. An
  // entry put into a free slot already passed is not seen in this run.
  for (int32 i = 0; i < EntryCount(); ++i) {
    // Taken as a copy, because the slot is wiped before the procedure is called and the table may
    // move during the call.
    StateCallbackEntry e = Entries()[i];
    if (e.proc == nullptr || !accept(e)) continue;
    Entries()[i] = StateCallbackEntry{};
    e.proc(e.data);
    ++ran;
  }
  return ran;
}
constexpr int32 kExitPasses = 64;  // bounds callbacks that keep registering new ones at exit

}  // namespace

extern "C" {

// ---- Execution-state transitions ----

void SetVIRunMode(VIRecordHandle vi) {
  // Brings a VI back to run mode. Leaving the plain running state also ends the run: the callbacks
  // fire and the windows get their idle style back. The old state is kept at the start because
  // later steps depend on what the VI was doing before.
  uInt32 old = ExecOf(vi);
  // The mask 0xD drops the running bit (2) and keeps 1, 4 and 8. A VI that was running and waiting
  // (6) thus keeps 4, and the run-mode bit is added.
  SetExec(vi, (old & 0xD) | kVIStateRunMode);
  if (R(vi)->flags & kVIFlagCountsAsBound) R(vi)->state |= kVIStateKeepHandleSizes;
  ClearRunHeaderFlags(vi);
  bool window = VIWindow(vi) != nullptr;
  if (window) {
    uInt32 s = R(vi)->state;
    // With an update pending just the slot is drawn; the new window style is left to
    // RefreshVIStateDisplay, which takes the pending bit away.
    if (s & kVIStateUpdatePending) {
      RefreshSlot(vi, kSlotRun);
    } else if ((s & kVIStateClosePending) || (R(vi)->flags & kVIFlagRootVI) ||
               ((old & kExecBitWaiting) && R(vi)->subVIWaitCount >= 1)) {
      RefreshSlot(vi, kSlotRun);
      UpdateVIWindowState(R(vi)->panelHeap);
    }
  }
  if (R(vi)->state & kVIStateRunContinuously) ClearVIRunContinuous(vi);
  // Compares the whole execution state, so a VI that also waited as a sub-VI (6) does not pass as
  // the end of a top-level run.
  if (old == kExecRunning) {
    RunStateCallbacks(vi);
    // The window is looked up again because a callback may have closed it.
    if (VIWindow(vi) != nullptr && VIPanelBlinks(vi)) BlinkPanel(R(vi)->panelHeap);
    // Works only after the state was changed above: it returns at once while it finds a running VI
    // in the list, and this VI would be one.
    RestoreWindowStyles();
  }
  if (VIWindow(vi) != nullptr) {
    EmptyStateChangedHook(vi);
    if (R(vi)->subVIWaitCount < 2 && R(vi)->kind == kVIKindVI) RefreshSlot(vi, kSlotAbort);
  }
}

// Starts a top-level run. The log check comes before the state changes; it can show an alert but
// returns nothing, so the run goes on either way.
void EnterTopLevelRun(VIRecordHandle vi) {
  if (DataSpace* ds = MainDSPtr(vi); ds != nullptr && (ds->endOfRunActions & kDSEndLog)) CheckLogBeforeRun(vi);
  SetExec(vi, (ExecOf(vi) & ~kVIStateRunMode) | kExecRunning);
  // Set to 1, not counted up. RestoreWindowStyles puts it back to 0 once no VI in the list is
  // running.
  RunTimeState.runningCount = 1;
  RefreshVIStateDisplay(vi, 1, 1);
  if (VIWindow(vi) != nullptr) {
    // Must follow SetExec: GetVIWindowStyle picks the VI's own options by the execution bits and
    // would still answer with the idle ones before.
    UpdateVIWindowState(R(vi)->panelHeap);
    RefreshSlot(vi, kSlotRun);
    RefreshSlot(vi, kSlotAbort);
  }
}

void EnterPanelSubVICall(VIRecordHandle vi, int32 counted) {
  if (vi == nullptr) return;
  if (!counted) {
    // Bit and count go together. The bit stays until SetVIPausedState has counted the calls back
    // down to 0, so nested calls do not end it early.
    R(vi)->state |= kExecBitPanelCall;
    R(vi)->panelCallCount++;
  }
  RefreshSlot(vi, kSlotRun);
}

void EnterSuspendedState(VIRecordHandle vi) {
  SuspendPanelRanges(vi);
  // The result is exactly 7 whatever the state was: 12 loses bit 8 and becomes 4, then 7.
  // SetVIPausedState relies on this when it compares the state with kExecSuspended.
  SetExec(vi, (ExecOf(vi) & ~kExecBitPanelCall) | kExecSuspended);
  ClearRunHeaderFlags(vi);
  RefreshSlot(vi, kSlotRun);
  RefreshSlot(vi, kSlotRunContinuous);
  RefreshSlot(vi, kSlotAbort);
}

void SetVIStateRun(VIRecordHandle vi) {
  // Gives 9 from any state: a suspended 7 loses bits 2 and 4, leaving 1, and then gains 9.
  SetExec(vi, (ExecOf(vi) & ~6u) | kExecResumed);
  RefreshSlot(vi, kSlotRun);
  RefreshSlot(vi, kSlotRunContinuous);
}

void SetVIStateSubRun(VIRecordHandle vi) {
  // Gives 12 from any state: a suspended 7 drops to 4 and then gains bit 8.
  SetExec(vi, (ExecOf(vi) & ~3u) | kExecSubResumed);
  // The index is given directly instead of being asked from GetSlotState, so the run slot shows
  // the sub-VI as running.
  UpdateStatePanelItem(vi, kRunSlotSubVIRunning, 0);
  RefreshSlot(vi, kSlotRunContinuous);
}

// With leave 0 a sub-VI call is entered: the waiting bit is set and the wait count goes up. With
// leave set, the panel call is counted down. The wait count is not lowered here but in
// EndSubVIWait, so both are needed to finish a call.
void SetVIPausedState(VIRecordHandle vi, int32 leave) {
  if (vi == nullptr) return;
  uInt32 n = ExecOf(vi);
  uInt32 flags = R(vi)->flags;
  if (leave) {
    if (flags & kVIFlagSubCallNoPause) {
      // For these VIs just the count and the bit change, with no redraw. A count of 2 falls to 1
      // and the bit stays; a count of 1 falls to 0 and the bit goes.
      if (R(vi)->panelCallCount > 0 && --R(vi)->panelCallCount == 0) SetExec(vi, n & ~kExecBitPanelCall);
      return;
    }
    // A suspended VI goes on as resumed. With one panel call, 7 becomes 12, the count reaches 0,
    // and removing bit 8 leaves 4, still waiting.
    if (n == kExecSuspended && (flags & kVIFlagNoCallerReserve) == 0) n = kExecSubResumed;
    if (R(vi)->panelCallCount > 0) R(vi)->panelCallCount--;
    if (R(vi)->panelCallCount == 0) n &= ~kExecBitPanelCall;
  } else {
    // Has to precede the increment below: a count of 0 marks the outermost call, so nested calls
    // do not repeat the alert.
    if (DataSpace* ds = MainDSPtr(vi); ds != nullptr && (ds->endOfRunActions & kDSEndLog) && R(vi)->subVIWaitCount == 0)
      CheckLogBeforeRun(vi);
    // Drops bit 1 and keeps 2, 4 and 8, so a ready VI (1) ends up as 4. Suspended (7) and resumed
    // (9) are spared because their values include bit 1; 9 becomes 13 with the waiting bit.
    if (n != kExecSuspended && n != kExecResumed && (flags & kVIFlagNoCallerReserve) == 0)
      n &= kExecRunning | kExecBitWaiting | kExecBitPanelCall;
    n |= kExecBitWaiting;
    R(vi)->subVIWaitCount++;
  }
  SetExec(vi, n);
  RefreshVIStateDisplay(vi, 1, 1);
  if (VIWindow(vi) != nullptr) {
    UpdateVIWindowState(R(vi)->panelHeap);
    RefreshSlot(vi, kSlotRun);
    RefreshSlot(vi, kSlotRunContinuous);
    RefreshSlot(vi, kSlotAbort);
    if (R(vi)->subVIWaitCount == 0 || (R(vi)->state & kVIStateClearedAtEnd80)) EmptyStateChangedHook(vi);
  }
}

// Ends one wait. From 2 to 1 just the abort slot is redrawn; at 0 the VI goes back to run mode,
// unless it is running itself.
void EndSubVIWait(VIRecordHandle vi) {
  if (R(vi)->subVIWaitCount > 0) R(vi)->subVIWaitCount--;
  if (R(vi)->subVIWaitCount == 1) {
    RefreshSlot(vi, kSlotAbort);
  } else if (R(vi)->subVIWaitCount == 0) {
    // A VI in state 6 is also running at top level, so it skips run mode and merely loses the
    // waiting bit, leaving 2.
    if ((ExecOf(vi) & kExecRunning) == 0) SetVIRunMode(vi);
    SetExec(vi, ExecOf(vi) & ~kExecBitWaiting);
    // Comes after the waiting bit is gone, since GetVIWindowStyle takes that bit as a reason to
    // keep the VI's own window options.
    if (R(vi)->panelHeap != nullptr) UpdateVIWindowState(R(vi)->panelHeap);
    RefreshSlot(vi, kSlotRun);
    RefreshSlot(vi, kSlotRunContinuous);
    RefreshSlot(vi, kSlotAbort);
  }
  EmptyStateChangedHook(vi);
}

// Clears all four execution bits, which makes the VI not runnable. ReserveVI uses it for callers.
// The run-continuously bit is dropped too, unless an update is pending.
void SetVIIdleState(VIRecordHandle vi) {
  if (vi == nullptr) return;
  SetExec(vi, kExecNotRunnable);
  uInt32 s = R(vi)->state;
  if ((s & kVIStateRunContinuously) && (s & kVIStateUpdatePending) == 0) ClearVIRunContinuous(vi);
  RefreshSlot(vi, kSlotRun);
  EmptyStateChangedHook(vi);
}

// Cleans up marks left by a run without touching the execution state. The 0x80 bit is tested
// before it is cleared, because it decides whether the hook is called.
void ResetVIAfterRun(VIRecordHandle vi) {
  if (R(vi)->state & kVIStateClearedAtEnd80) ExecNullHook();
  R(vi)->state &= ~(kVIStateClearedAtEnd40 | kVIStateClearedAtEnd80);
  if (DataSpace* ds = MainDSPtr(vi)) ClearBreakMarks(vi, ds);
  if (R(vi)->panelHeap != nullptr) {
    EmptyStateChangedHook(vi);
    if (R(vi)->subVIWaitCount > 1) RefreshSlot(vi, kSlotAbort);
    RefreshSlot(vi, kSlotRun);
    RefreshSlot(vi, kSlotPause);
  }
}

void SetVIRunContinuous(VIRecordHandle vi) {
  R(vi)->state |= kVIStateRunContinuously;
  RefreshSlot(vi, kSlotRunContinuous);
}

void ClearVIRunContinuous(VIRecordHandle vi) {
  R(vi)->state &= ~kVIStateRunContinuously;
  // The bit is cleared in any case; with an update pending just the redraw is left out.
  if ((R(vi)->state & kVIStateUpdatePending) == 0) RefreshSlot(vi, kSlotRunContinuous);
}

// ---- Reserving callers ----

void ReserveCallers(VIRecordHandle vi) {
  // Keeps the direct and indirect callers of vi out of run mode; vi itself is not reserved. If A
  // calls B and B calls C, reserving for C makes B and then A not runnable.
  if (R(vi)->flags & kVIFlagNoCallerReserve) return;
  Handle callers = R(vi)->callers;
  for (int32 i = VIListCount(callers); i-- > 0;) ReserveVI(VIListAt(callers, i));
}

void ReserveVI(VIRecordHandle v) {
  if (v == nullptr || (R(v)->flags & kVIFlagReserved) != 0) return;
  // Set before going on to the callers. A caller reached by two paths, or through a circle of
  // calls, is then found reserved and ends the recursion.
  R(v)->flags |= kVIFlagReserved;
  // A VI that is already not runnable needs no change, which saves redrawing its slot.
  if (ExecOf(v) != kExecNotRunnable) SetVIIdleState(v);
  Handle callers = R(v)->callers;
  for (int32 i = VIListCount(callers); i-- > 0;) ReserveVI(VIListAt(callers, i));
}

void UnreserveCallers(VIRecordHandle vi) {
  if (R(vi)->flags & kVIFlagNoCallerReserve) return;
  Handle callers = R(vi)->callers;
  for (int32 i = VIListCount(callers); i-- > 0;) UnreserveVI(VIListAt(callers, i));
}

void UnreserveVI(VIRecordHandle v) {
  if (v == nullptr) return;
  Handle subs = R(v)->subVIs;
  for (int32 i = 0; i < VIListCount(subs); ++i) {
    VIRecordHandle sub = VIListAt(subs, i);
    // One busy sub-VI is enough to keep this caller reserved, and the climb stops here because its
    // own callers depend on it in turn. If A calls B and C and B ends while C runs, A is released
    // when C ends.
    if (sub != nullptr && SubVIKeepsReserved(sub)) return;
  }
  // Must come before the next test: the reserved bit 0x10 is part of the mask 0x0041001F, and if
  // still set it would keep the VI from returning to run mode.
  R(v)->flags &= ~kVIFlagReserved;
  if ((R(v)->flags & kVIFlagsKeepReleasedIdle) == 0) SetVIRunMode(v);
  Handle callers = R(v)->callers;
  for (int32 i = VIListCount(callers); i-- > 0;) UnreserveVI(VIListAt(callers, i));
}

// ---- The panel window ----

void RestoreWindowStyles() {
  for (VIRecordHandle v = gVIList; v != nullptr; v = reinterpret_cast<VIRecordHandle>(R(v)->next))
    if (ExecOf(v) == kExecRunning) return;
  // Reached when no VI in the list is running. The second pass then restyles just the windows
  // whose heap carries the own-options flag.
  RunTimeState.runningCount = 0;
  for (VIRecordHandle v = gVIList; v != nullptr; v = reinterpret_cast<VIRecordHandle>(R(v)->next)) {
    ObjHeap heap = R(v)->panelHeap;
    if (heap == nullptr || FPHeapWindow(heap) == nullptr) continue;
    if (ObjHeapHdr(heap)->flags & kFPHeapOwnOptions) {
      // Cleared before the update, because GetVIWindowStyle reads the set flag as a request for
      // the VI's own options.
      ObjHeapHdr(heap)->flags &= ~kFPHeapOwnOptions;
      UpdateVIWindowState(heap);
    }
  }
}

// Chooses options and kind from the VI's kind and state. For an ordinary VI it also writes the
// options to the heap, so a caller that needs the old flags must read them first, as
// UpdateVIWindowState does. Either result pointer may be null.
void GetVIWindowStyle(ObjHeap heap, int32* options, int32* kind) {
  int32 opts = FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags));
  int32 k = FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowKind));
  VIRecordHandle vi = HeapVI(heap);
  // A heap without a VI is treated as an ordinary VI's.
  int16 viKind = vi != nullptr ? R(vi)->kind : int16(kVIKindVI);
  if (viKind == kVIKindVI) {
    // The VI's own options apply to a front panel that is running, waiting or called with its
    // panel shown, while a VI is being opened, or when the heap asks for them.
    bool own = ObjHeapHdr(heap)->kind == kObjHeapFrontPanel &&
               ((vi != nullptr && (ExecOf(vi) & (kExecRunning | kExecBitWaiting | kExecBitPanelCall)) != 0) ||
                gOpeningVI == 1 || (ObjHeapHdr(heap)->flags & kFPHeapOwnOptions) != 0);
    if (own) {
      opts = vi != nullptr ? R(vi)->panelMode : opts;
    } else {
      opts = kIdleWindowOptions;
      k = kIdleWindowKind;
    }
    SetFPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags), int16(opts));
  } else {
    // Other VI kinds keep the options stored in the heap; just the window kind is chosen here.
    k = viKind == kVIKindPanel1 ? kPanel1WindowKind : kIdleWindowKind;
  }
  if (options != nullptr) *options = opts;
  if (kind != nullptr) *kind = k;
}

void UpdateVIWindowState(ObjHeap heap) {
  if (heap == nullptr) return;
  WindowRec** w = FPHeapWindow(heap);
  HWND host = HostOf(w);
  // A minimised window is left alone and the change is not queued, so its style is settled by a
  // later call.
  if (w == nullptr || (host != nullptr && IsIconic(host))) return;
  const int32 bandMask = kVIWinBottomBar | kVIWinRightBar | kVIWinIconPane | kVIWinStatePanel | kVIWinMenuBar;
  const int32 oldFlags = FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags)) & bandMask;
  int32 opts, kind;
  GetVIWindowStyle(heap, &opts, &kind);
  const int32 newFlags = opts & bandMask;
  // The content stays where it is on the screen and keeps its scroll origin; the window grows
  // or shrinks around it by the bands the new options ask for.
  Rect port, content, grown;
  WGetPortRect(w, &port);
  WindowToContentRect(oldFlags, &port, &content);
  ContentToWindowRect(newFlags, &content, &grown);
  // The corner is converted to screen coordinates and shifted by how far the grown rectangle
  // differs. If port.top is 0 at screen row 100 and grown.top is -30, global.top becomes 70 and
  // the content still begins at row 100.
  Point at = {port.top, port.left};
  WLocalToGlobal(w, &at);
  Rect global = {int16(at.v + grown.top - port.top), int16(at.h + grown.left - port.left),
                 int16(at.v + grown.bottom - port.top), int16(at.h + grown.right - port.left)};
  // The port's place, with the window's frame and caption around it inside the work area.
  Rect work;
  PanelWorkArea(WGetKind(w), &work);
  if (global.top < work.top) {
    // Grown above the work area (its caption out of reach): placed as a newly opened panel would be.
    int16 dv = int16(work.top - global.top);
    global.top = int16(global.top + dv);
    global.bottom = int16(global.bottom + dv);
    KeepPanelOnScreen(&work, &global);
  }
  const int32 width = global.right - global.left, height = global.bottom - global.top;
  // Filling the work area wins over centring when both options are set.
  if (opts & kWindowOptFillScreen) {
    global = work;
  } else if (opts & kWindowOptCentred) {
    // Half of the spare room goes on either side: a width of 400 in a work area from 0 to 1000
    // gives 300 to 700.
    global.left = int16(work.left + ((work.right - work.left) - width) / 2);
    global.top = int16(work.top + ((work.bottom - work.top) - height) / 2);
    global.right = int16(global.left + width);
    global.bottom = int16(global.top + height);
  }
  const bool moved = newFlags != oldFlags || global.top != at.v || global.left != at.h ||
                     height != port.bottom - port.top || width != port.right - port.left;
  if (moved) {
    // The port's coordinates now begin at the grown corner. With grown.top at -30, content row 0
    // lies 30 rows below the window's top, so objects keep their coordinates and their place.
    WSetOrigin(w, Point{grown.top, grown.left});
    WSetGlobalRect(w, &global);
  }
  if (moved && host != nullptr && (ObjHeapHdr(heap)->flags & kFPHeapNoInvalidate) == 0)
    InvalidateRect(host, nullptr, FALSE);
  DisposePanelUpdateRgn(heap);
}

void RefreshVIStateDisplay(VIRecordHandle vi, int32 release, int32 rebuild) {
  (void)release;  // the panel stays in memory: it cannot be read back from the VI's file yet
  bool window = VIWindow(vi) != nullptr;
  if (R(vi)->state & kVIStateUpdatePending) {
    // The pending bit is used up even if rebuild is 0 or there is no window, so a later call will
    // not restyle the window for it.
    R(vi)->state &= ~kVIStateUpdatePending;
    if (rebuild && window) {
      UpdateVIWindowState(R(vi)->panelHeap);
      InvalidateStatePanel(vi);
    }
  }
  if (window) RedrawStatePanel(vi);
}

// Draws one state directly into the open window, clipped to the state panel. It does nothing
// without a window or a state panel.
void UpdateStatePanelItem(VIRecordHandle vi, int32 stateIndex, int32 variant) {
  if (vi == nullptr || *vi == nullptr) return;
  ObjHeap heap = R(vi)->panelHeap;
  WindowRef w = heap != nullptr ? FPHeapWindow(heap) : nullptr;
  Rect panel;
  if (w == nullptr || !GetStatePanelRect(heap, &panel)) return;
  // Drawing belongs to the user-interface thread: elsewhere the band is only invalidated.
  if (KernelOffUIThread()) {
    InvalidateStatePanel(vi);
    return;
  }
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  WSavedClip clip;
  WSetClip(&panel, &clip);
  DrawSlotState(Point{panel.top, panel.left}, stateIndex, variant, heap);
  // Undone in reverse order: the clip belongs to the port that WSetup selected, so it is restored
  // before WDone goes back to the saved one.
  WRestoreClip(&clip);
  WDone(saved);
}

void RedrawStatePanel(VIRecordHandle vi) {
  if (vi != nullptr) InvalidateStatePanel(vi);
}

// ---- State-change callbacks ----

int32 StateCallbackTableAdd(VIRecordHandle vi, StateCallbackProc proc, uInt32 data, int32 kind) {
  // The two "from sub" kinds are meant for a VI other than the one now executing. If the current
  // element's data space belongs to vi itself, nothing is registered.
  if ((kind == kStateCBEndOfRunFromSub || kind == kStateCBOnErrorOrAwaitFromSub) && vi != nullptr &&
      gCurrentElement != nullptr && gCurrentElement->ds != nullptr && gCurrentElement->ds->owner == vi)
    return 0;
  if (StateCallbackTable == nullptr) {
    // Zeroed memory matters, since a null proc marks a free slot. The first table has 8 slots of
    // 16 bytes.
    StateCallbackTable = AZNewHandleClear(kStateCallbackGrowth * int32(sizeof(StateCallbackEntry)));
    if (StateCallbackTable == nullptr) {
      (void)MG_FAILURE("StateCallbackTableAdd: no callback table");
      return 0;
    }
  }
  int32 n = EntryCount();
  if (kind == kStateCBRemove) {
    for (int32 i = 0; i < n; ++i) {
      StateCallbackEntry& e = Entries()[i];
      // Removal goes by procedure and data, whatever VI or kind the entry has, and stops at the
      // first match. The null test keeps a free slot with data 0 from counting as one.
      if (e.proc == proc && e.data == data && proc != nullptr) {
        e = StateCallbackEntry{};
        return 1;
      }
    }
    return 0;
  }
  if (proc == nullptr) return 0;
  int32 free = -1;
  // The scan goes on past the first free slot, because a duplicate may lie behind it. The kind is
  // not compared: the same VI, procedure and data under another kind are refused as well.
  for (int32 i = 0; i < n; ++i) {
    const StateCallbackEntry& e = Entries()[i];
    if (e.proc == nullptr) {
      if (free < 0) free = i;
    } else if (e.vi == vi && e.proc == proc && e.data == data) {
      return 0;
    }
  }
  if (free < 0) {
    int32 grown = (n + kStateCallbackGrowth) * int32(sizeof(StateCallbackEntry));
    if (AZSetHandleSize(StateCallbackTable, grown) != kNoErr) {
      (void)MG_FAILURE("StateCallbackTableAdd: the callback table cannot grow");
      return 0;
    }
    // The added part must be zeroed, or leftover bytes would look like procedures to call. From 8
    // slots the table grows to 256 bytes, bytes 128 to 255 are cleared, and slot 8 is used.
    ClearBlock(*StateCallbackTable + n * int32(sizeof(StateCallbackEntry)),
               kStateCallbackGrowth * int32(sizeof(StateCallbackEntry)));
    free = n;
  }
  Entries()[free] = StateCallbackEntry{vi, proc, data, kind};
  return 1;
}

// Ties the callback to the VI at the top of the current call chain, so one registered deep in a
// sub-VI waits for the whole run to end. Exit callbacks get no VI.
int32 AddStateCallback(StateCallbackProc proc, uInt32 data, int32 kind) {
  QueueElement* cur = gCurrentElement;
  if (cur == nullptr || cur->ds == nullptr) {
    (void)MG_FAILURE("AddStateCallback: no current queue element");
    return 0;
  }
  VIRecordHandle vi = nullptr;
  if (kind != kStateCBAtExit) {
    DataSpace* ds = cur->ds;
    VIRecordHandle caller;
    uInt32 node;
    // Call chains are finite: each step goes to a caller that is waiting on this call.
    for (int32 depth = 0; depth < 100000 && VIGetCaller(ds, &caller, &node); ++depth) ds = ds->caller->ds;
    vi = ds->owner;
  }
  return StateCallbackTableAdd(vi, proc, data, kind);
}

// Binds to the named VI itself, without climbing to its callers. If the name is not found the
// answer is 0, for a removal too.
int32 AddStateCallbackByName(ConstPStr name, StateCallbackProc proc, uInt32 data, int32 kind) {
  VIRecordHandle vi = FindVIByName(name);
  return vi != nullptr ? StateCallbackTableAdd(vi, proc, data, kind) : 0;
}

void RunStateCallbacks(VIRecordHandle vi) {
  if (StateCallbackTable == nullptr) return;
  bool error = false;
  // An error in the VI's data space widens the selection below: all of the VI's entries run then,
  // including the kinds for an error or an await.
  if (vi != nullptr)
    if (DataSpace* ds = MainDSPtr(vi)) error = ds->errorCode != 0;
  if (vi == nullptr) {
    // At exit, entries that callbacks register meanwhile run as well.
    for (int32 pass = 0; pass < kExitPasses && RunEntries([](const StateCallbackEntry&) { return true; }) != 0;) ++pass;
    return;
  }
  (void)RunEntries([&](const StateCallbackEntry& e) {
    return e.vi == vi && (error || e.kind == kStateCBEndOfRun || e.kind == kStateCBEndOfRunFromSub);
  });
}

// Runs and clears just the two await kinds. The VI's end-of-run entries stay in the table for
// RunStateCallbacks.
void RunAwaitCallbacks(VIRecordHandle vi) {
  if (StateCallbackTable == nullptr) return;
  (void)RunEntries([&](const StateCallbackEntry& e) {
    return e.vi == vi && (e.kind == kStateCBOnErrorOrAwait || e.kind == kStateCBOnErrorOrAwaitFromSub);
  });
}

void DisposeStateCallbackTable() {
  if (StateCallbackTable != nullptr) AZDisposeHandle(StateCallbackTable);
  StateCallbackTable = nullptr;
}

// ---- Completion toggles ----

void ToggleLogAtCompletion(VIRecordHandle vi) {
  if (R(vi)->datalogBinding == nullptr) {
    (void)MG_FAILURE("ToggleLogAtCompletion: the VI has no datalog record");
    return;
  }
  // The setting is held twice, in the state word and in the data space, where the run transitions
  // read it. Both are flipped, not assigned, so they agree afterwards only if they agreed before.
  R(vi)->state ^= kVIStateLogAtEnd;
  if (DataSpace* ds = MainDSPtr(vi)) ds->endOfRunActions ^= kDSEndLog;
  if (const ObjID top = PanelTop(R(vi)->panelHeap)) ResetRangeStatus(R(vi)->panelHeap, top, 1);
  MarkDocModified(vi, nullptr, kModRunOptions);
}

void TogglePrintAtCompletion(VIRecordHandle vi) {
  R(vi)->state ^= kVIStatePrintAtEnd;
  if (DataSpace* ds = MainDSPtr(vi)) ds->endOfRunActions ^= kDSEndPrint;
  if ((R(vi)->flags & kVIFlagRootVI) == 0) MarkDocModified(vi, nullptr, kModRunOptions);
}

void ToggleSuspendWhenCalled(VIRecordHandle vi) {
  if (R(vi)->flags & (kVIFlagRootVI | kVIFlagNoCallerReserve)) return;
  R(vi)->flags ^= kVIFlagSuspendWhenCalled;
  MarkDocModified(vi, nullptr, kModRunOptions);
  // Outside a panel call just the flag changes. During one, the execution state and the data-space
  // bit are switched at once.
  if ((ExecOf(vi) & kExecBitPanelCall) == 0) return;
  DataSpace* ds = MainDSPtr(vi);
  // Reads the flag after it was flipped, so this is the new setting: on leads to state 9, off to
  // state 12.
  if (R(vi)->flags & kVIFlagSuspendWhenCalled) {
    SetVIStateRun(vi);
    if (ds != nullptr) ds->runFlags4 |= kDSSuspendOnCall;
  } else {
    SetVIStateSubRun(vi);
    if (ds != nullptr) ds->runFlags4 &= uInt16(~kDSSuspendOnCall);
  }
  RefreshSlot(vi, kSlotRunContinuous);
}

void MarkDocModified(VIRecordHandle vi, Handle h, uInt32 mask) {
  // The casts cut the handles to 32 bits, the size %lx expects on Windows.
  DbgPrintf("Doc Mod in RT!!!!! vi %lx  h %lx  modMask %lx", uInt32(uintptr_t(vi)), uInt32(uintptr_t(h)), mask);
}

// Has no effect, so the flag that leads ClearRunHeaderFlags here stays set.
void EmptyStateHook() {}
void EmptyVIHook(VIRecordHandle) {}
void EmptyStateChangedHook(VIRecordHandle) {}

}  // extern "C"

// ---- Retrieval mode's marks and field ----
extern "C" {

void NewLogRecordMarks(VIRecordHandle vi) {
  RetrievalRecord* r = RetrievalOf(reinterpret_cast<VIRecord**>(vi));
  if (r == nullptr) {
    (void)DBFailure("setstate", 1210, "NewLogRecordMarks: no retrieval record");
    return;
  }
  // Frees earlier marks first, since the pointer to them is overwritten below.
  DisposeLogRecordMarks(vi);
  const int32 count = LogRecordCount(reinterpret_cast<VIRecord**>(vi));
  // An empty or unreadable count gives an empty handle, in which AnyLogRecordMarked finds nothing.
  // The handle's size serves as the number of records there.
  Handle marks = AZNewHandleClear(count > 0 ? count : 0);
  RetrievalOf(reinterpret_cast<VIRecord**>(vi))->marks = marks;  // the allocation may have moved blocks
}

void DisposeLogRecordMarks(VIRecordHandle vi) {
  RetrievalRecord* r = RetrievalOf(reinterpret_cast<VIRecord**>(vi));
  if (r == nullptr || r->marks == nullptr) return;
  Handle marks = r->marks;
  // Detached before it is freed, so the record does not point to a disposed handle.
  r->marks = nullptr;
  AZDisposeHandle(marks);
}

void DisposeRetrievalField(VIRecordHandle vi) {
  RetrievalRecord* r = RetrievalOf(reinterpret_cast<VIRecord**>(vi));
  if (r == nullptr || r->field == nullptr) return;
  TextRecord field = r->field;
  // Detached first, so code reached while the field is being deactivated and disposed finds no
  // field in the record.
  r->field = nullptr;
  r->edited = 0;
  TDeactivate(field, 0);  // an active record holds the caret
  TDispose(field);
}

int32 AnyLogRecordMarked(VIRecordHandle vi) {
  RetrievalRecord* r = RetrievalOf(reinterpret_cast<VIRecord**>(vi));
  if (r == nullptr || r->marks == nullptr) return 0;
  const int32 n = AZGetHandleSize(r->marks);
  const UPtr p = *r->marks;
  for (int32 i = 0; i < n; ++i)
    if (p[i] != 0) return 1;
  return 0;
}

}  // extern "C"

// ---- Retrieval mode and the log-file binding ----
namespace {

// Entry outer of string list 700 with entry inner of the list given in its place.
void RetrievalAlert(int32 outer, int32 innerList, int32 inner) {
  // Pascal strings hold a length byte and up to 255 characters, hence the 256-byte buffers.
  uInt8 fmt[256], part[256], text[256];
  LogListText(kRetrieveTextList, outer, fmt);
  LogListText(innerList, inner, part);
  (void)FormatPasToPasStr(text, fmt, part);
  OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
}

// The VI's window is drawn anew: the active window at once, with its menus renewed; another at
// its next update.
void RefreshActiveWindow(VIRecordHandle vi) {
  WindowRef w = VIWindow(vi);
  if (w == nullptr) return;
  WInvalRect(w, nullptr);
  if (!WIsActive(w)) return;
  UpdateVIWindow(R(vi)->panelHeap, nullptr, 0);
  MSendMenuInit(w);
}

}  // namespace

extern "C" {

// All checks come before the retrieval bit is set, so a failure leaves the VI's state as it was;
// an empty log is closed again. After that the window, the number field, the marks and the callers
// are prepared before the record is shown.
void EnterRetrieveMode(VIRecordHandle vi) {
  if (vi == nullptr || (R(vi)->state & kVIStateRetrieval)) return;
  if (LogRecordOf(vi) == nullptr) {
    (void)MG_FAILURE("EnterRetrieveMode: the VI has no log record");
    return;
  }
  if (R(vi)->panelHeap == nullptr && EnsureFPLoaded(vi) != kNoErr) return;
  // Checked separately because loading may report no error and still leave no heap.
  if (R(vi)->panelHeap == nullptr) return;
  if (const MgErr err = OpenLogFile(vi, 0); err != kNoErr) {
    RetrievalAlert(kRetrieveCannotEnter, kRetrieveTextList,
                   err == kErrDatalogType ? kRetrieveIncompatible : kRetrieveOpenFailed);
    return;
  }
  if (LogRecordCount(vi) <= 0) {
    RetrievalAlert(kRetrieveCannotEnter, kRetrieveTextList, kRetrieveNoRecords);
    (void)CloseVILogFile(vi);
    return;
  }
  ObjHeap heap = R(vi)->panelHeap;
  // With rebuild 0 this drops a pending update without acting on it; the window is restyled below.
  RefreshVIStateDisplay(vi, 0, 0);
  R(vi)->state |= kVIStateRetrieval;
  SetFPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags),
                int16(FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags)) | kVIWinStatePanel));
  UpdateVIWindowState(heap);
  (void)CommitKeyFocus(heap);
  RefreshActiveWindow(vi);
  InitEnterTextField(VIWindow(vi), vi);
  // Needs the log open, because the marks are sized by its record count.
  NewLogRecordMarks(vi);
  // Callers stay out of run mode during retrieval. The retrieval bit set above also makes
  // SubVIKeepsReserved hold them if another sub-VI ends meanwhile.
  ReserveCallers(vi);
  ShowLogRecord(vi);
}

void EndRetrieveMode(VIRecordHandle vi) {
  if (vi == nullptr || !(R(vi)->state & kVIStateRetrieval)) return;
  // Asked while the log is still open. If the user declines, the records stay and the marks are
  // thrown away below.
  if (AnyLogRecordMarked(vi)) {
    if (LogAskYesNo(kRetrieveTextList, kRetrieveAskPurge)) (void)PurgeData(vi);
    // A purge that emptied the log has left retrieval mode already.
    if (!(R(vi)->state & kVIStateRetrieval)) return;
  }
  // Must be cleared before UnreserveCallers at the end: SubVIKeepsReserved tests this bit and
  // would keep the callers reserved.
  R(vi)->state &= ~kVIStateRetrieval;
  if (WindowRef w = VIWindow(vi)) WInvalRect(w, nullptr);
  if (RetrievalRecord* r = RetrievalOf(vi); r != nullptr && r->field != nullptr) TDeactivate(r->field, 0);
  if (R(vi)->panelHeap != nullptr) InvalStatePanel(R(vi)->panelHeap);
  (void)CloseVILogFile(vi);
  DisposeRetrievalField(vi);
  DisposeLogRecordMarks(vi);
  if (ObjHeap heap = R(vi)->panelHeap) {
    SetFPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags), int16(R(vi)->panelMode));
    UpdateVIWindowState(heap);
  }
  RefreshActiveWindow(vi);
  UnreserveCallers(vi);
}

void SetVILogFileIndex(VIRecordHandle vi, int32 n) {
  const int32 count = LogRecordCount(vi);
  // The upper limit goes first so that an empty log works: a count of 0 turns n into -1, which the
  // next line raises to 0. With 5 records, 9 becomes 4.
  if (n > count - 1) n = count - 1;
  if (n < 0) n = 0;
  SetRetrievalRecordIndex(vi, n);
  ShowLogRecord(vi);
  if (R(vi)->panelHeap != nullptr) InvalStatePanel(R(vi)->panelHeap);
}

void ChangeLogFileBinding(VIRecordHandle vi) {
  VILogRecord* rec = LogRecordOf(vi);
  if (rec == nullptr) {
    (void)MG_FAILURE("ChangeLogFileBinding: the VI has no log record");
    return;
  }
  // kept starts as the record's own path and is then replaced by a copy, which this function owns
  // and must dispose of on each way out.
  Path kept = rec->path;
  if (FPathDup(&kept) != kNoErr) return;
  const bool retrieval = (R(vi)->state & kVIStateRetrieval) != 0;
  if (CheckDatalogPath(vi, 1, retrieval ? 1 : 0) != kNoErr) {
    DbgPrintf("@@@ error trying to change log file");
    FDisposePath(kept);
    return;
  }
  if (!retrieval) {
    (void)UpdateLogRecordCount(vi);
    FDisposePath(kept);
    return;
  }
  int32 index = 0;
  (void)GetLogRecordIndex(vi, &index);
  (void)CloseVILogFile(vi);
  // The marks belong to the old file's records. With them gone, EndRetrieveMode below does not ask
  // about purging if the new log is empty.
  DisposeLogRecordMarks(vi);
  if (OpenLogFile(vi, 0) != kNoErr) {
    uInt8 text[256];
    LogListText(kLogTextList, kLogChangeFailed, text);
    OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
    (void)FPathCopy(LogRecordOf(vi)->path, kept);
    FDisposePath(kept);
    // The old path is back in place, so retrieval goes on with the former file, with fresh marks
    // if it opens.
    if (OpenLogFile(vi, 0) == kNoErr) NewLogRecordMarks(vi);
    return;
  }
  FDisposePath(kept);
  if (LogRecordCount(vi) <= 0) {
    RetrievalAlert(kRetrieveExiting, kRetrieveTextList, kRetrieveNoRecords);
    EndRetrieveMode(vi);
    return;
  }
  NewLogRecordMarks(vi);
  // The former position is kept where possible and clamped otherwise: record index 40 in a new log
  // of 10 records becomes 9.
  SetVILogFileIndex(vi, index);
}

// The path object stays in the record and is set to the not-a-path value. CheckLogBeforeRun tells
// the two apart to choose between its "no file" and "cannot open" texts.
void ClearLogFileBinding(VIRecordHandle vi) {
  VILogRecord* rec = LogRecordOf(vi);
  if (rec == nullptr || !FIsPathOrNotAPath(rec->path)) {
    (void)MG_FAILURE("ClearLogFileBinding: the VI has no log path");
    return;
  }
  (void)FNotAPath(rec->path);
  MarkDocModified(vi, nullptr, kModLogBinding);
  (void)UpdateLogRecordCount(vi);
}

// Only informs the user: nothing is returned, so the caller carries on with the run. A VI without
// a log record, or with a usable file, passes silently.
void CheckLogBeforeRun(VIRecordHandle vi) {
  const VILogRecord* rec = LogRecordOf(vi);
  if (rec == nullptr || CheckDatalogPath(vi, 0, 0) == kNoErr) return;
  uInt8 fmt[256], first[256], second[256], text[256];
  LogListText(kLogTextList, kLogCannotLog, fmt);
  (void)FormatPasToPasStr(first, fmt, R(vi)->name);
  // Read again from the record instead of through rec, since the calls above may have moved it.
  const Path p = LogRecordOf(vi)->path;
  if (FIsPath(p)) {
    LogListText(kLogTextList, kLogCannotOpen, fmt);
    (void)FormatPasToPasStr(second, fmt, p);
  } else {
    LogListText(kLogTextList, kLogNoFile, second);
  }
  (void)FormatToPasStr(text, "%p\n%p", first, second);
  OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
}

}  // extern "C"
