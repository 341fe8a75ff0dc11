// The run-time's main program, the handler of the hidden root window and the small services of
// the run-time proper: manager message texts, the status-dialog hook, the memory-full handler,
// the auto-launch list and the whole-handle word swap.
#pragma once

#include "eventq.h"
#include "filemgr.h"
#include "mgdefs.h"

constexpr int32 kAutoLaunchList = 200;       // 'PTH#' of the run-time resource file
constexpr int32 kMgrMessageCount = 13;       // manager messages 0..12
constexpr int32 kMemoryTextsList = 317;
constexpr int32 k16BitDLLTextID = 2002;      // 'STR '

// The load-progress dialog's hook: (data, kind 1 text or 2 progress, value, value, -1, -1,
// extra); its answer is handed back to the caller.
using StatusProc = int32 (*)(uInt32 data, int32 kind, int32 a, int32 b, int32 c, int32 d, uintptr_t extra);

extern "C" {
// Runs the run-time: initialisation, the user-interface loop until the user quits, shut-down.
// Answers the initialisation's error, else AppExitError() after shut-down.
MgErr RunTimeMain();
// The root window's handler: launch, open-document, quit and run-time requests; always 0.
int32 RunTimeEventHandler(WEvent* event, uInt32 userData);
// Ends the user-interface loop when no front panel is open.
void QuitIfNoPanels();
// 1 when a VI other than the root VI has an open panel window.
int32 AnyPanelOpen();

// Reads the auto-launch paths one by one until a read fails; answers that read's error.
MgErr AutoLaunchVIs();
// Opens the top-level members (directory flag 16) of a VI library with LoadVIFile: with no library
// in a built application those of the application library inside the executable. When none was
// opened, a built application shows "Top level VI(s) could not be opened." (or, for a library
// without members, that it is the application template) and answers the error (7 when the
// directory was read); otherwise the user is asked for a VI file (43 when cancelled). 0 when a VI
// was opened. A built application's own failure becomes the error RunTimeMain answers.
MgErr OpenAppTopLevelVIs(Path library, int32 print);
// The error with which the application ends: 0, or that of OpenAppTopLevelVIs in a built
// application; RunTimeMain answers it after shut-down and the program entry exits with it.
MgErr AppExitError();
// The application zone's grow-zone procedure: frees what idle VIs can give back; the bytes
// freed (non-zero: try again). With nothing freed and kind 1 the memory-full alert is shown.
int32 MemFullHandler(uInt32 bytesNeeded, int32 kind);
// Manager message n (0..12) into buf; 1 for another n. On failure buf gets the fallback (or is
// emptied without one).
MgErr GetMgrIndString(int32 n, PStr buf, ConstPStr fallback);
// The status-dialog hook: 1 when installed, 0 when one is installed already.
int32 SetStatusProc(StatusProc proc, uInt32 data);
// 1 while a hook is installed.
int32 StatusProcInstalled();
// Clears the hook and answers its data word.
uInt32 TakeStatusProc();
int32 StatusProcText(ConstPStr text, int32 a, int32 b);
int32 StatusProcProgress(int32 a, int32 b, int32 c);
// Byte-swaps every whole 32-bit word of the handle.
void SwapLongs(Handle h);
// The alert shown when a VI calls 16-bit external code ('STR ' 2002).
void CIN16BitDLLAlert();
// Routine-table entry without arguments: 0.
int32 RTNullEntry();
}
