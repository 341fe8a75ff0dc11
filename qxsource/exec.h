// The run command and the dispatch selectors: starting, resuming, aborting and waiting for VIs,
// the end of a top-level run, the calls of a code block's dispatch entry, node error reports,
// and the questions about call chains and pause states that the state panel and menus ask.
#pragma once

#include "instr.h"
#include "mgdefs.h"
#include "objheap.h"

// Selectors of a code block's dispatch entry: entry(selector, data-space address, arguments).
enum : int32 {
  kSelStart = 0,            // start a top-level run: the code writes the own element's resume
  kSelResume = 1,           // resume a suspended VI: answers the element to run
  kSelResumeFromPanel = 2,  // the same in run-continuously mode
  kSelAbort = 3,            // (element or 0)
  kSelDispose = 4,          // the data space is being disposed of or unlinked
  kSelInstall = 5,          // after creation, load or cloning
  kSelLoaded = 6,
  kSelCallError = 8,    // (0, error code, VIRecord)
  kSelDataRange = 10,   // (three values)
  kSelReset = 12,       // (one value)
  kSelSetCtlData = 14,  // (two values)
  kSelGetCtlData = 15,  // (two values)
  kSelLast = 16,
};
// What a dispatch on a VI without code answers.
constexpr uInt32 kDispatchNoCode = 2;

// Results of the run command beside the VI errors of the error list.
constexpr MgErr kErrRunControlError = 1002;  // the panel is in datalog retrieval mode

// Run-time requests to the root window posted around a call of a sub-VI that shows its panel:
// data[0] the request, data[1] the VIRecord, data[2] the waiting element.
constexpr uInt32 kRequestSubVIPanelOpen = 2;
constexpr uInt32 kRequestSubVIPanelClose = 3;
constexpr int32 kPanelNotShown = 64;

// String list 313: entry 1 "control", 2 "node", 3 the node-error message.
constexpr int32 kNodeErrorList = 313;
// String list 11720, entry 8: the paused sub-VI text of the abort slot (slot code 37).
constexpr int32 kPausedTextList = 11720;
constexpr int32 kAbortSlotCode = 37;
// Breakpoint menu items and their enabled state.
constexpr int32 kBkptItemPause = 2, kBkptItemAbort = 3;
constexpr int32 kBkptItemEnabled = 2;

using DispatchEntry = uInt32 (*)(int32 selector, DataSpace* ds, ...);

extern "C" {
// The run command: 0, 1000 not idle (or suspended without allowResume), 1001 no panel heap, 1002
// the panel is in retrieval mode, 1003 not executable.
[[nodiscard]] MgErr DoRunCommand(VIRecordHandle vi, int32 allowResume);
void StartTopLevelVI(VIRecordHandle vi);
void ResumeVI(VIRecordHandle vi);
void ResumeVIFromPanel(VIRecordHandle vi);
// 0, or 1000 when the VI does not run at top level or the caller is compiled code.
[[nodiscard]] MgErr AbortVIAndWait(VIRecordHandle vi);
[[nodiscard]] MgErr AbortTopCallerAndWait(VIRecordHandle vi);
// Stops the VI between two calls of compiled code and waits until the kernel has done so.
void WaitForVIDone(VIRecordHandle vi);
// Called by the kernel between two calls for the VI that WaitForVIDone awaits.
void FinishAwaitedVI(VIRecordHandle vi);
// Called by compiled code at the end of a top-level run: 1 to run again, 0 when the run ended.
int32 EndTopLevelRun(VIRecordHandle vi);
void LeaveRunMode(VIRecordHandle vi);
int32 RequestSubVIPanelOpen(VIRecordHandle vi);
void RequestSubVIPanelClose(VIRecordHandle vi);
void SuspendVI(VIRecordHandle vi);

// Calls of the dispatch entry of a data space's code.
uInt32 ExecCodeStart(DataSpaceHandle ds);
uInt32 ExecCodeSel1(DataSpaceHandle ds);
uInt32 ExecCodeSel2(DataSpaceHandle ds);
uInt32 ExecCodeSel3(DataSpaceHandle ds, QueueElement* e);
uInt32 ExecCodeSel4(DataSpaceHandle ds);
uInt32 ExecCodeSel5(DataSpaceHandle ds);
uInt32 ExecCodeSel6(DataSpaceHandle ds);
uInt32 ExecCodeSel8(DataSpaceHandle ds, uInt32 zero, MgErr err, VIRecordHandle vi);
uInt32 ExecCodeSel10(DataSpaceHandle ds, uInt32 a, uInt32 b, uInt32 c);
uInt32 ExecCodeSel12(DataSpaceHandle ds, uInt32 a);
uInt32 ExecSetCtlData(DataSpaceHandle ds, uInt32 a, uInt32 b);
uInt32 ExecGetCtlData(DataSpaceHandle ds, uInt32 a, uInt32 b);

// Called by compiled code when a node fails: shows the error recorded in the data space.
void ReportNodeError(VIRecordHandle vi, DataSpaceHandle ds);

// 1 when the data space serves a call of another VI: its VIRecord and the caller's node word.
int32 VIGetCaller(DataSpace* ds, VIRecordHandle* caller, uInt32* node);
// The VI at the top of the VI's call chain.
VIRecordHandle FindTopRunningVI(VIRecordHandle vi);
// 1 for states 2, 7 and 9.
int32 IsVIRunningState(VIRecordHandle vi);
// 1 when the abort slot's text of a running VI was made.
int32 GetPausedSubVIText(ObjHeap heap, int32 slot, PStr out);
int32 BkptMenuState(VIRecordHandle vi, int32 item);
void ClearBreakMarks(VIRecordHandle vi, DataSpace* ds);
// Re-patches the users of every VI marked for relinking.
void RelinkMarkedVIs();
void ClearSubVIBrokenMark(VIRecordHandle vi);

// The empty routines of the table; ExecNullHook is also called after a run.
void ExecNullHook();
void RunGlueNullEntry1546();
void RunGlueNullEntry1552();

// Installs the kernel services of the run command and the VI states.
void InitRunCommand();
}

// Where the busy cursor and the relinking of a VI's data-space users go (the cursor and the
// linker install theirs; by default nothing happens).
void SetRelinkProcs(void (*busyCursor)(), void (*relinkUsers)(VIRecordHandle vi));
