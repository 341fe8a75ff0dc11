// The run-time's main program, the handler of the hidden root window with the quit protocol, the
// launch window, and the small services of the run-time proper: manager message texts, the
// status-dialog hook, the memory-full handler, the auto-launch list and the whole-handle word swap.
#pragma once

#include "device.h"
#include "eventq.h"
#include "filemgr.h"
#include "instr.h"
#include "menusupp.h"
#include "mgdefs.h"

constexpr int32 kAutoLaunchList = 200;  // 'PTH#' of the run-time resource file
constexpr int32 kMgrMessageCount = 13;  // manager messages 0..12
constexpr int32 kMemoryTextsList = 317;
constexpr int32 k16BitDLLTextID = 2002;  // 'STR '

// Run-time requests to the root window (event kRunTimeRequestEvent or 1000): data[0] the
// request, data[1] a VI or a handle, data[2] a queue element.
constexpr uInt32 kRequestPostedProc = 4;
constexpr int32 kRunTimeRequestEventAlt = 1000;

// A procedure posted to the user-interface thread (an AZ handle): the poster sets aborted when
// it gives up waiting; arg[0] holds the record while it is pending, arg[1] the occurrence fired
// when the procedure has run.
using PostedProcFn = void (*)(uInt32* arg);
struct MG_PACKED PostedProcRecord {
  uInt32 aborted;
  PostedProcFn proc;
  uInt32* arg;
};
static_assert(sizeof(PostedProcRecord) == 12);

// Menus and values of the Quit command; value 2 opens a VI file, 3 closes the front window.
constexpr int32 kQuitValue = 21, kExitValue = 22, kOpenValue = 2, kCloseValue = 3;
// The other menus DoMenuCommand knows, and the values it chooses by.
constexpr int32 kLastFixedMenu = 20;
constexpr int32 kPreferencesValue = 22, kShowClipboardValue = 7;
constexpr int32 kShowHelpValue = 1, kOnlineReferenceValue = 5, kOnlineReferenceValue2 = 6, kOnlineHelpValue = 7,
                kAboutValue = 10;
constexpr uInt32 kHelpShowContents = 3;    // WHelp: show the contents of the help file
constexpr int32 kQuitTextsList = 14537;    // 1 the question, 2 the text of its first button
constexpr int32 kLoadingTextList = 15001;  // 1 "Loading "%p""
constexpr int32 kLaunchWindowKind = 263;
constexpr int32 kLaunchHalfWidth = 190, kLaunchHalfHeight = 125;
constexpr int32 kAboutBoxKind = 13;  // a modal dialog window
constexpr int32 kAboutBoxDrop = 25;

// Services of the loader and the load-progress dialog that the root window's handler uses. A
// slot left null keeps its default, which loads nothing: loadVIFile and openAppTopLevelVIs
// answer kErrFileNotFound (loadVIFile disposes of its path, as the loader does), beginLoadStatus
// installs nothing.
struct RootWindowServices {
  MgErr (*loadVIFile)(Path path, VIRecordHandle* out, int32 print);
  MgErr (*openAppTopLevelVIs)(Path library, int32 print);
  int32 (*beginLoadStatus)();
  void (*endLoadStatus)(int32 installed);
};

// The load-progress dialog's hook: (data, kind 1 text or 2 progress, value, value, -1, -1,
// extra); its answer is handed back to the caller.
using StatusProc = int32 (*)(uInt32 data, int32 kind, int32 a, int32 b, int32 c, int32 d, uintptr_t extra);

extern "C" {
// Runs the run-time: initialisation, the user-interface loop until the user quits, shut-down.
// Answers the initialisation's error, else AppExitError() after shut-down.
[[nodiscard]] MgErr RunTimeMain();
// The root window's handler: launch, open-document, quit and run-time requests; always 0.
int32 RunTimeEventHandler(WEvent* event, uInt32 userData);
// Ends the user-interface loop when no front panel is open.
void QuitIfNoPanels();
// 1 when a VI other than the root VI has an open panel window.
int32 AnyPanelOpen();
// Runs the posted procedure of the handle unless it was aborted, fires its occurrence and
// disposes of the handle.
void PostedProcEventHandler(Handle h);
// An application message naming a VI: answered with kErrNotSupported.
[[nodiscard]] MgErr DoVICommandEvent(WEvent* event);
// The command of a menu item, chosen by the menu and the item's value.
void DoMenuCommand(int32 menu, int32 item, int32 value);
// The services in use (never null).
const RootWindowServices* GetRootWindowServices();
// A folder menu's item: its path opened as a VI, else handed to the help engine. With help-only
// set only a help folder menu is acted on. 1 when the item held a path.
int32 DoFolderMenuItem(int32 menu, int32 item, int32 helpOnly);
// The About box (not built in this run-time: nothing is shown).
// The About box: a modal dialog centred like the launch window (25 pixels lower) with the launch
// pictures, the version and the memory figures, closed by a click, a key or a close request; a
// second About command while it is up only beeps.
void DoAboutBox();
// Test seam: called with the About box's window each time its face has been painted.
void SetAboutBoxProbe(void (*probe)(WindowRec** window));
// Called by compiled code: quits without asking (posts the quit request, makes code yield).
void QuitApplication();
// Adds (add 1) an occurrence to the front of the quit list or removes it, and hands out the
// quit occurrence. 0, kErrMemFull, or kErrGeneric (42) when the one to remove is not listed.
[[nodiscard]] MgErr RegisterQuitOccurrence(Occurrence occ, int32 add, Occurrence* quitOcc);
// Routine-table entries 1567 and 1568: kErrNotSupported.
[[nodiscard]] MgErr QuitNullEntry1567();
[[nodiscard]] MgErr QuitNullEntry1568();
// The quit occurrence (made on first use, 0 when it cannot be made) and the quit list (0 before
// the first registration).
Occurrence QuitOccurrence();
Handle QuitList();
// 1 from QuitApplication until the quit attempt ends.
int32 QuitRequested();
// Frees the quit list and the quit occurrence (shut-down, tests).
void DisposeQuitState();

// The launch window: made when the executable carries no application (0 in a built one),
// closed at the launch-done event, the first open-document event or the first panel window.
WindowRec** NewLaunchWindow();
WindowRec** LaunchWindow();
void CloseLaunchWindow();
int32 LaunchWindowHandler(WEvent* event, uInt32 userData);
void DrawLaunchWindow(WindowRec** w, int32 withStatus);
// One line in the small font: place 0 the status line (kept for redraws), 1 a left box, 2 a
// right box of the given width.
void ShowLaunchStatus(WindowRec** w, ConstPStr text, int32 place, int32 width);

// Connects the loader and the load-progress dialog to the root window's handler.
void SetRootWindowServices(const RootWindowServices* services);

// Reads the auto-launch paths one by one until a read fails; answers that read's error.
[[nodiscard]] MgErr AutoLaunchVIs();
// Opens the top-level members (directory flag 16) of a VI library with LoadVIFile: with no library
// in a built application those of the application library inside the executable. When none was
// opened, a built application shows "Top level VI(s) could not be opened." (or, for a library
// without members, that it is the application template) and answers the error (7 when the
// directory was read, 1003 when the last top-level VI was loaded but cannot run; such a VI is
// closed again); otherwise the user is asked for a VI file (43 when cancelled). 0 when a VI
// was opened. A built application's own failure becomes the error RunTimeMain answers.
[[nodiscard]] MgErr OpenAppTopLevelVIs(Path library, int32 print);
// The error with which the application ends: 0, or that of OpenAppTopLevelVIs in a built
// application; RunTimeMain answers it after shut-down and the program entry exits with it.
[[nodiscard]] MgErr AppExitError();
// The application zone's grow-zone procedure: frees what idle VIs can give back; the bytes
// freed (non-zero: try again). With nothing freed and kind 1 the memory-full alert is shown.
int32 MemFullHandler(uInt32 bytesNeeded, int32 kind);
// Manager message n (0..12) into buf; 1 for another n. On failure buf gets the fallback (or is
// emptied without one).
[[nodiscard]] MgErr GetMgrIndString(int32 n, PStr buf, ConstPStr fallback);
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
// Windows > Show Clipboard: the root VI's panel (the clipboard's) in a window of its own, shown
// in front and drawn again; the first time a 200 x 150 content area at (50, 350).
void ShowRootPanelWindow();
}
