// VI states: the execution state in the low bits of a VI's state word and its transitions, the
// reservation of the callers of a running VI, the panel window's style and state display, the
// deferred state-change callbacks, the completion toggles and the document-modified hook.
#pragma once

#include "instr.h"
#include "mgdefs.h"
#include "objheap.h"

// Execution states (the low four bits of the state word) and their bits.
constexpr uInt32 kExecNotRunnable = 0;
constexpr uInt32 kExecReady = 1;
constexpr uInt32 kExecRunning = 2;
constexpr uInt32 kExecSubVIWaiting = 4;
constexpr uInt32 kExecSuspended = 7;
constexpr uInt32 kExecResumed = 9;       // resumed by the run command
constexpr uInt32 kExecSubResumed = 12;   // resumed from the state panel
constexpr uInt32 kExecBitWaiting = 4;    // waiting as a sub-VI of a running VI
constexpr uInt32 kExecBitPanelCall = 8;  // running as a sub-VI with its panel shown

// Further state-word bits.
constexpr uInt32 kVIStateClearedAtEnd40 = 0x40;
constexpr uInt32 kVIStateClearedAtEnd80 = 0x80;
constexpr uInt32 kVIStateHeldRunning = 0x400000;  // keeps a caller reserved

// VI flags used by the state code.
constexpr uInt32 kVIFlagReserved = 0x10;         // a VI it calls runs at top level
constexpr uInt32 kVIFlagNoCallerReserve = 0x20;  // callers not reserved with it
constexpr uInt32 kVIFlagSubCallNoPause = 0x20000;
constexpr uInt32 kVIFlagsKeepReleasedIdle = 0x0041001F;  // a released caller stays out of run mode

// Data-space header bits used by the state code.
constexpr uInt16 kDSEndLog = 1;           // endOfRunActions: log at completion
constexpr uInt16 kDSEndPrint = 2;         // endOfRunActions: print at completion
constexpr uInt8 kDSFlagStateHook = 0x10;  // dsFlags
constexpr uInt8 kDSFlagClearWord60 = 4;   // dsFlags
constexpr uInt16 kDSSuspendOnCall = 1;    // runFlags4 bit set while suspend-when-called is on

// Front-panel heap header flags of the window code.
constexpr uInt32 kFPHeapOwnOptions = 0x800000;  // the window takes the VI's own options
constexpr uInt32 kFPHeapNoInvalidate = 0x200000;

// State-panel slots and the state index of the run slot while resumed from the panel.
enum : int32 { kSlotRecordField = 0, kSlotRun = 1, kSlotRunContinuous = 2, kSlotAbort = 3, kSlotPause = 4 };
constexpr int32 kRunSlotSubVIRunning = 3;

// Window options and kinds chosen by GetVIWindowStyle.
constexpr int32 kIdleWindowOptions = 31;
constexpr int32 kIdleWindowKind = 60;
constexpr int32 kPanel1WindowKind = 14;
// Window options beyond the bands: the window fills the work area, or is centred in it.
constexpr int32 kWindowOptFillScreen = 0x40;
constexpr int32 kWindowOptCentred = 0x20;

// Callback kinds of the state-callback table.
enum : int32 {
  kStateCBRemove = 0,
  kStateCBAtExit = 1,
  kStateCBEndOfRun = 2,
  kStateCBOnErrorOrAwait = 3,
  kStateCBEndOfRunFromSub = 4,
  kStateCBOnErrorOrAwaitFromSub = 5,
};
using StateCallbackProc = void (*)(uInt32 data);

// One entry of the callback table (an application-zone handle of these).
struct MG_PACKED StateCallbackEntry {
  VIRecordHandle vi;       // 0 = not tied to a VI
  StateCallbackProc proc;  // 0 = free entry
  uInt32 data;
  int32 kind;
};
static_assert(sizeof(StateCallbackEntry) == 16);
constexpr int32 kStateCallbackGrowth = 8;

// Modification masks passed to MarkDocModified.
constexpr uInt32 kModRunOptions = 0x10000100;
constexpr uInt32 kModNewObject = 0x80000001;    // an object was added to the panel
constexpr uInt32 kModPanelValue = 0x80000200;   // a value or colour changed from the panel
constexpr uInt32 kModTableOption = 0x80000100;  // a table's selection option was switched
constexpr uInt32 kModBooleanText = 0x80000800;  // a Boolean's text was edited
constexpr uInt32 kModLogBinding = 0x10001000;

extern "C" {
// Set while a VI is being opened for use: its window then takes the VI's own options.
extern int32 gOpeningVI;
// The deferred callbacks: 0 until the first registration.
extern Handle StateCallbackTable;

// Transitions of the execution state.
void SetVIRunMode(VIRecordHandle vi);
void EnterTopLevelRun(VIRecordHandle vi);
// Records a call as a sub-VI with its panel shown (state bit 8, panel-call count) and refreshes
// the run slot; with counted set the caller has recorded it already and only the slot is drawn.
void EnterPanelSubVICall(VIRecordHandle vi, int32 counted);
void EnterSuspendedState(VIRecordHandle vi);
void SetVIStateRun(VIRecordHandle vi);
void SetVIStateSubRun(VIRecordHandle vi);
void SetVIPausedState(VIRecordHandle vi, int32 leave);
void EndSubVIWait(VIRecordHandle vi);
void SetVIIdleState(VIRecordHandle vi);
void ResetVIAfterRun(VIRecordHandle vi);
void SetVIRunContinuous(VIRecordHandle vi);
void ClearVIRunContinuous(VIRecordHandle vi);

// Callers of a top-level VI are kept out of run mode while it runs.
void ReserveCallers(VIRecordHandle vi);
void UnreserveCallers(VIRecordHandle vi);
void ReserveVI(VIRecordHandle vi);
void UnreserveVI(VIRecordHandle vi);

// The panel window in step with the state.
void RestoreWindowStyles();
void GetVIWindowStyle(ObjHeap heap, int32* options, int32* kind);
void UpdateVIWindowState(ObjHeap heap);
void RefreshVIStateDisplay(VIRecordHandle vi, int32 release, int32 rebuild);
void UpdateStatePanelItem(VIRecordHandle vi, int32 stateIndex, int32 variant);
void RedrawStatePanel(VIRecordHandle vi);

// State-change callbacks. The adders answer 1 when an entry was added (or removed, kind 0).
int32 AddStateCallback(StateCallbackProc proc, uInt32 data, int32 kind);
int32 AddStateCallbackByName(ConstPStr name, StateCallbackProc proc, uInt32 data, int32 kind);
int32 StateCallbackTableAdd(VIRecordHandle vi, StateCallbackProc proc, uInt32 data, int32 kind);
// vi 0: every entry (run-time exit).
void RunStateCallbacks(VIRecordHandle vi);
void RunAwaitCallbacks(VIRecordHandle vi);
// Frees the table (after the run-time exit has run it).
void DisposeStateCallbackTable();

// Completion toggles of the Operate menu.
void ToggleLogAtCompletion(VIRecordHandle vi);
void TogglePrintAtCompletion(VIRecordHandle vi);
void ToggleSuspendWhenCalled(VIRecordHandle vi);

// Retrieval mode's deletion marks (one zero byte per log record) and its record-number field.
void NewLogRecordMarks(VIRecordHandle vi);
void DisposeLogRecordMarks(VIRecordHandle vi);
void DisposeRetrievalField(VIRecordHandle vi);
int32 AnyLogRecordMarked(VIRecordHandle vi);

// Retrieval mode: entered with the log open and a record shown; left after asking whether the
// marked records go. Each tells the user why it could not act.
void EnterRetrieveMode(VIRecordHandle vi);
void EndRetrieveMode(VIRecordHandle vi);
// Selects record n (clamped to the log) and shows it.
void SetVILogFileIndex(VIRecordHandle vi, int32 n);
// Asks for a new log file; in retrieval mode the new file's records are shown.
void ChangeLogFileBinding(VIRecordHandle vi);
void ClearLogFileBinding(VIRecordHandle vi);
// Before a run that logs at completion: an alert when the log file cannot be used.
void CheckLogBeforeRun(VIRecordHandle vi);

// Modifications are not tracked in the run-time: a debug line.
void MarkDocModified(VIRecordHandle vi, Handle h, uInt32 mask);

void EmptyStateHook();
void EmptyVIHook(VIRecordHandle vi);
void EmptyStateChangedHook(VIRecordHandle vi);
}
