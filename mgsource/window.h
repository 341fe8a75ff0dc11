// Window manager: the program entry's single instance and hand-over, start-up and shut-down of
// the managers, window records and the window list, the window procedures, the event loop and
// the modal alert.
// Errors: kErrMemFull (2), kErrImageMem (17) a host window could not be made, kErrNullWindow
// (26) a window reference that names no window, kErrWindowMixup (27) freeing a window in use.
#pragma once

#include "eventq.h"
#include "image.h"
#include "mgdefs.h"
#include "support2.h"

// Kind bits of a window.
enum WKind : uInt32 {
  wkModal = 0x1,
  wkFloating = 0x2,
  wkDocument = 0x4,
  wkClosable = 0x8,
  wkResizable = 0x10,
  wkMinimisable = 0x20,
  wkFloatOverModal = 0x80,
  wkBorderedPopup = 0x100,
  wkInternal = 0x2000,  // no host window, never shown (root and dispose windows)
  wkUnlisted = 0x4000,  // no host window and not in the window list (the printing port)
  wkRootLike = 0x8000,  // skipped by repaints and the first closing pass of shut-down
};

// An event handler: (event, the window's user data) -> result.
using WEventHandler = int32 (*)(WEvent* event, uInt32 userData);
// A drop handler: 0 accepts the drag, any other answer refuses it.
using WDropHandler = int32 (*)(WEvent* event, uInt32 userData);

// A window record (an AZ handle, created cleared).
struct MG_PACKED WindowRec {
  uInt32 shown;
  uInt32 hiddenByManager;
  uInt32 disposing;
  uInt32 active;
  uInt16 depth;
  int16 setupCount;
  WEventHandler handler;
  WDropHandler dropHandler;
  void* dropTarget;
  Rect portRect;
  Rect restoreRect;
  int32 cursorId;
  WindowRec** next;
  WindowRec** nextModal;
  uInt32 kind;
  uInt32 userData;
  void* host;  // HWND
  void* visRgn;
  void* mouseRgn;
  uInt32 mouseRgnState;
  uInt32 hostWhere;  // Point
  uInt32 portImage;
  void* paintDC;
  Rect clipRect;
  uInt32 clipSet;
};
static_assert(sizeof(WindowRec) == 108);
static_assert(offsetof(WindowRec, handler) == 20 && offsetof(WindowRec, portRect) == 32 &&
              offsetof(WindowRec, cursorId) == 48 && offsetof(WindowRec, next) == 52 &&
              offsetof(WindowRec, kind) == 60 && offsetof(WindowRec, host) == 68 &&
              offsetof(WindowRec, clipRect) == 96 && offsetof(WindowRec, clipSet) == 104);

// The window manager's preferences block: 46 words of settings, filled from the built-in
// defaults by WInit and then from the configuration file by the run-time's initialisation.
struct MG_PACKED WPrefs {
  int32 useAllFKeys;
  int32 dropThroughClicks;
  int32 hotMenus;
  int32 appFont;
  int32 systemFont;
  int32 dialogFont;
  uInt32 tipBackground;
  int32 reserved[39];
};
static_assert(sizeof(WPrefs) == 46 * 4);

// Names of the three window classes.
constexpr char kFrameClass[] = "QXFrame";
constexpr char kDocClass[] = "QXDChild";
constexpr char kMenuClass[] = "QXMenuWnd";
// The title of the main frame when the executable carries no application.
constexpr char kFrameTitle[] = "Quarvex Runtime";
// The refusal shown on a host older than NT 3.51 or Windows 95.
constexpr char kOldHostText[] = "This version of Quarvex runs only under Windows NT 3.51 or later or Windows 95.";
// The single-instance service of the running instance and its topic.
constexpr char kDdeService[] = "QXrt";
constexpr char kDdeTopic[] = "System";
constexpr uInt32 kDdeForwardTimeoutMs = 5000;  // each hand-over transaction
constexpr uInt32 kInstanceRetryMs = 1000;      // between attempts to reach the first instance
// A second start gives up reaching a first instance that never answers after this long.
constexpr uInt32 kInstanceGiveUpMs = 60000;
constexpr int32 kForwardBufSize = 1024;  // "open(" + full path + ")"
constexpr int32 kForwardPathMax = 1018;
// Private messages of the main frame, from WM_USER.
enum : uInt32 {
  kFrameMsgSocket = 0x400,
  kFrameMsgDeviceDone = 0x401,
  kFrameMsgOccurrence = 0x402,
  kFrameMsgExecSlice = 0x403,
  kFrameMsgReactivate = 0x404,
  kFrameMsgUICall = 0x405,  // wParam: a slot of WRegisterUICall; lParam: its argument
};
// A routine that another thread has the user-interface thread run: SendMessage of
// kFrameMsgUICall to the main frame with the routine's slot. The routine checks its argument
// (the message can come from anywhere) and answers what SendMessage returns.
using WUICallProc = intptr_t (*)(intptr_t arg);
constexpr int32 kUICallSlots = 8;
// Host key table: (Shift << 8 | virtual key) -> {character, VKeyCode}.
constexpr int32 kKeyTableSize = 512;
struct WKeyEntry {
  uInt8 character;
  uInt8 vkey;
};

extern "C" {
// ---- Program entry and single instance ----

// Counts the arguments of the command-line text (tabs become blanks; double quotes group); with
// an array, stores each argument's start and cuts the text into C strings in place.
int32 SplitCommandLine(char* text, char** argv);
// 0 when this process is the first instance (the shared counter went from -1 to 0), else 1.
int32 WInstanceCheckIn();
// Gives the first instance's increment back (end of WinMain).
void WInstanceCheckOut();
// Registers a routine for kFrameMsgUICall: its slot (1 and up; the same slot again for a routine
// registered before), 0 when the table is full.
int32 WRegisterUICall(WUICallProc proc);
// From a thread other than the user-interface thread: runs serve(arg) there through the main frame
// (sent, so this thread waits until it is served) and answers serve's answer, 0 when it was not
// served. One hand-off is in flight at a time, process-wide. When no frame or slot takes it, or the
// frame does not serve it, a debug line that starts with who says so.
intptr_t WHandToUIThread(const char* who, WUICallProc serve, intptr_t arg);
// 1 when arg is the argument of serve's hand-off in flight: a served routine takes only that one,
// since the frame's message can come from anywhere.
int32 WUICallInFlight(WUICallProc serve, intptr_t arg);
// The running first instance's main frame (an HWND), 0 until its start-up made it.
void* WInstanceFrame();
// Hands the file arguments to the running instance over DDE ("open(<full path>)" each, then
// "activate"): 1 when the conversation was made and the commands sent, else 0.
int32 ForwardToRunningInstance(int32 argc, char** argv);
// The forwarding client's DDE callback: 0 for every transaction.
void* __stdcall DdeForwardCallback(uInt32 type, uInt32 fmt, void* conv, void* hsz1, void* hsz2, void* data,
                                   uInt32 data1, uInt32 data2);
// 1 when the argument is no file: empty, or "-pref" (then *index skips the file name after it).
int32 IsLaunchOption(const char* arg, int32* index);
// Posts an open-document event per file argument and then the launch-done event to the root
// window; answers the last post's result.
[[nodiscard]] MgErr GetLaunchArgs(int32 argc, char** argv);
// Host facts recorded by the entry: instance handle, NT flag, version bytes, program name.
void WSetHostFacts(void* instance, uInt32 versionWord, const char* programName);
void* WInstanceHandle();
Bool32 WHostIsNT();
int32 WHostMajorVersion();
int32 WHostMinorVersion();
const char* WProgramName();
// 1 when the host version word is one the run-time refuses (NT before 3.51, 3.x without NT).
int32 WHostTooOld(uInt32 versionWord);
// Registers the three window classes (extended call first, the plain one when it fails); a class
// that cannot be registered is an internal failure.
void WRegisterClasses();

// ---- Start-up and shut-down ----

// Starts every manager in order: 0, or the error of the memory, support, device-thread or
// window-image step (the later steps are then not done).
[[nodiscard]] MgErr WInit(int32 argc, char** argv);
// Stops everything; does nothing when the memory manager never started.
void WShutdown();
// Creates the root window and then the dispose window when they do not exist.
void WInitInternalWindows();
// The dispose window's handler: for weDisposeWindow frees the window of data word 0.
int32 WDisposeEventHandler(WEvent* event, uInt32 userData);
// The preferences block and its built-in defaults.
WPrefs* WGetPrefs();
const WPrefs* WDefaultPrefs();
// The main frame's next clipboard viewer (0 when the frame is the only viewer).
void* WNextClipboardViewer();
// Builds the key table from the host's keyboard layout.
void WInitKeyTable();
const WKeyEntry* WKeyTable();

// ---- Window records ----

// A new window record; for kind wkInternal only listed. 0 when memory is full. An empty bounds
// rectangle becomes 5 x 5 at (0, 0) in the caller's rectangle.
WindowRec** WNew(uInt32 kind, ConstPStr title, WEventHandler handler, Rect* bounds, int32 ignored, int32 show,
                 uInt32 userData);
// Closes the window: hides it, unlists it and posts its dispose event (freed at the top level);
// without a dispose window the record is freed at once.
void WDispose(WindowRec** w);
// Frees now the records of every window whose disposal is queued (before the queue is dropped).
void WFreeDisposedWindows();
// Frees a closed window's record and host window: 0, or 27 when it is still in use.
[[nodiscard]] MgErr WFreeRecord(WindowRec** w);
// Changes the kind; a new host window is made unless only the closable bit changed. 0 or 17.
[[nodiscard]] MgErr WSetKind(WindowRec** w, uInt32 kind);
// -1 the current window, -2 the root window; a reference that names nothing is reported (26)
// and the root window answered.
WindowRec** WResolve(WindowRef ref);
// The head of the window list (argument 0), and the next listed window.
WindowRec** WFirstWindow(int32 zero);
WindowRec** WNextWindow(WindowRec** w);
WindowRec** WFromHostWindow(void* host);
// The window given, or when it is 0 the listed window whose host lies under the global point.
WindowRec** WFindWindowAtPoint(WindowRec** w, Point global);
// The head of the modal list (shown modal windows, most recently shown first).
WindowRec** WFirstModal();

// Showing and activation.
void WShow(WindowRef w);
void WHide(WindowRef w);
// Brings the window to the front (restoring it when minimised) and shows it.
void WSelect(WindowRef w);
void WShowHost(WindowRec** w, int32 show);
void WSetVisible(WindowRec** w, int32 visible);
void WSendShowHide(WindowRec** w, int32 show);
// 0 when activation went to a modal window instead, else 1.
int32 WActivate(WindowRec** w, int32 activate);
void WSetActive(WindowRec** w, int32 active);
void WReactivate();
// Out of the modal list; mode 1 then at its head.
void WLinkModal(WindowRec** w, int32 mode);
void WShowFloaters(int32 hide, int32 modalShown);
void WUpdateFloaters(int32 hide);
void WSetFocus(WindowRec** w);
WindowRec** WGetFocus();
int32 WIsShown(WindowRef w);
int32 WIsActive(WindowRef w);
int32 WIsIconic(WindowRef w);
int32 WIsZoomed(WindowRef w);
void WSetZoomed(WindowRef w, int32 zoom);
// The front window (argument 0): the top modal window unless floating, else the first listed
// window that is neither floating nor inactive; 0 when none.
WindowRec** WGetFront(int32 zero);
WindowRec** WFirstNonFloating();

// Geometry (global rectangles are content rectangles in screen coordinates).
void WMoveTo(WindowRef w, int32 h, int32 v);
void WSetGlobalRect(WindowRef w, const Rect* r);
void WSetHostRect(WindowRec** w, const Rect* r);
void WGetGlobalRect(WindowRef w, Rect* r);
void WGetBoundsGlobal(WindowRef w, Rect* r);
void WGetPortRect(WindowRef w, Rect* r);
void WGetTopLeft(WindowRef w, Point* p);
void WSaveRestoreRect(WindowRef w, const Rect* r);
void WGlobalToLocal(WindowRef w, Point* p);
void WLocalToGlobal(WindowRef w, Point* p);
// The non-client thickness around the client area of a host of that kind (all positive).
void WGetScreenOffset(uInt32 kind, Rect* r);
void WGetScreenRect(int32 ignored, Rect* r);
// The screen less an always-on-top task bar that does not hide itself.
void WGetWorkArea(int32 ignored, Rect* r);
void WHostMoved(WindowRec** w, int32 h, int32 v);
void WHostSized(WindowRec** w, int32 width, int32 height);
// The host class name and styles of a kind.
void WKindToStyle(uInt32 kind, const char** cls, uInt32* style, uInt32* exStyle);
void WAdjustHostRect(uInt32 style, uInt32 exStyle, const Rect* content, Rect* outer);
// Makes the hidden host of a listed window at the global content rectangle, placed after the
// given host: 0 or 17.
[[nodiscard]] MgErr WCreateHostWindow(uInt32 kind, ConstPStr title, const Rect* bounds, void* after, void** host);
void WPlaceHostWindow(void* host, void* after);
void WDestroyHostWindow(void* host);

// Accessors.
uInt32 WGetKind(WindowRef w);
void WSetHandler(WindowRef w, WEventHandler handler);
WEventHandler WGetHandler(WindowRef w);
void WSetData(WindowRef w, uInt32 data);
uInt32 WGetData(WindowRef w);
void WSetTitle(WindowRef w, ConstPStr title);
// "Event handler" for internal windows, "Root window" for kind wkRootLike, else the host's text.
void WGetTitle(WindowRef w, PStr title);
void WEnableClose(WindowRef w, int32 enable);
void WEnableHostClose(void* host, int32 enable);
void WSendClose(WindowRef w);
void WSendCreate(WindowRef w);
// 1 when the window's depth changed.
int32 WUpdateDepth(WindowRec** w);
// The window's depth; for 0 the desktop's (measured once).
int32 WGetDepth(WindowRef w);
// The root and dispose windows (0 before WInit made them).
WindowRec** WRootWindow();
WindowRec** WDisposeWindow();
// The window of the current drawing port (0 when none).
WindowRec** WCurrentWindow();
void WSetCurrentWindow(WindowRec** w);
// The port's clip becomes a copy of the region (its rectangle the region's bounds), selected into
// the port's device context moved by the negative origin.
void WSetClipRgn(void* region);
// Moves the port rectangle (and the clip rectangle while set) so that its top-left is the point;
// for the current window also the drawing origin.
void WSetOrigin(WindowRef w, Point p);

// ---- Event loops ----

// Runs the event loop: until stopped or quit with wait set, one pass with wait 0. Answers
// whether the last look at the host queue found a message.
int32 WEventLoop(int32 wait, int32 ignored);
void WStopEventLoop();
// Ends every loop: sets the quit flag and posts the host's quit message.
void WQuit();
Bool32 WQuitFlag();
// Clears the quit flag (a new session of loops, tests).
void WResetQuit();
// 1 in the main loop or outside loops, when the mouse is not captured.
int32 WAtTopLevel();
// The nesting depth of WEventLoop and the mouse-capture flag.
int32 WLoopLevel();
Bool32 WCaptureFlag();
// Captures the mouse for tracking (twice is an internal failure) / releases it.
void WCaptureMouse();
void WReleaseMouse();
// Tracking state: 0 tracking, 1 the end event was handed out, 2 the capture was lost.
int32 WTrackState();
void WSetCaptureLost();
// The mouse-tracking pump: the next mouse or key event of the current port's window, after
// keeping slices and queued events going; time-out in ms, -1 none.
void WGetMouseEvent(WEvent* event, int32 timeout);
// Copies the region into the window's mouse region; state 1: moves wanted inside, 0: outside.
void WSetMouseRgn(WindowRef w, void* region, int32 state);
int32 WMouseRgnTest(WindowRec** w, Point local);
// Delivery with filtering / without (no delivery once quitting); the handler's result.
int32 WDispatchEvent(WEvent* event);
int32 WSendEvent(WEvent* event);
int32 WCallHandler(WEvent* event);
// 1 when the loop may sleep, with the time in *ms (-1 no limit); 0 when it must not.
int32 WIdleWaitTime(int32 useDeadline, uInt32 deadline, int32* ms);
// One execution slice; answers the execution state (0 while no kernel is attached).
int32 WRunIdle(int32 arg);
// The execution slice and state of the kernel, attached by the run-time.
void WSetExecProcs(int32 (*slice)(int32 arg), int32 (*state)());
// Marks a host modal loop (the device-poll thread then keeps slices running).
void WSetHostModalLoop(int32 on);
int32 WHostModalLoop();
// 1 when input waits.
int32 WInputPending();
// The application-inactive flag (set by the frame on activation changes).
Bool32 WAppInactive();
void WSetAppInactive(Bool32 inactive);

// ---- Window procedures and key translation ----
intptr_t __stdcall QXFrameProc(void* hwnd, uInt32 msg, uintptr_t wParam, intptr_t lParam);
intptr_t __stdcall QXDChildProc(void* hwnd, uInt32 msg, uintptr_t wParam, intptr_t lParam);
intptr_t __stdcall QXMenuWndProc(void* hwnd, uInt32 msg, uintptr_t wParam, intptr_t lParam);
// Enumeration callback: stores the thread's enabled, visible host dialog and stops.
int32 __stdcall WFindModalDialog(void* hwnd, intptr_t result);
// 1 when an event was made and the character message that follows must be dropped; may make a
// weMouseIdle event for a modifier key (then 1).
int32 WTranslateKeyDown(uInt32 lParam, uInt32 key, WEvent* event);
// 1 when a weKey event was made.
int32 WTranslateChar(uInt32 lParam, uInt32 character, WEvent* event);
void WMapCtrlChar(WEvent* event);
uInt32 WGetModifiers();
// Stamps the local and global positions from the last host mouse position.
void WSetEventWhere(WindowRec** w, WEvent* event);
// Click bits of a press: 64 single, 128 double, 384 triple; kind 1 left, 2 right.
uInt32 WCountClicks(uInt32 time, Point global, int32 kind);
int32 WIsSameClick(uInt32 time, uInt32 earlier, Point p, Point q);
// The last host mouse position (screen), as the event loops recorded it.
Point WLastHostMousePos();
void WSetLastHostMousePos(Point p);
// Cleared by a menu handler to keep the host out of its menu-bar loop.
void WSetMenuKeyPass(int32 pass);
Point WSetPackedPoint(int32 x, int32 y);
Rect WMakeRect(int32 left, int32 top, int32 right, int32 bottom);
// The host rectangle (a RECT) from two packed points, top-left and bottom-right.
void MakeWinRect(void* hostRect, uInt32 topLeft, uInt32 bottomRight);
// The application's activation change for the root window: deactivation first takes the focus
// away; then the floating windows are hidden or shown again.
void WSendAppActivate(WindowRec** root, int32 deactivated);
// Selects the default palette into the device context as foreground palette and realises it:
// the entries changed (0 without a default palette).
int32 WRealizePalette(void* dc);
// The palette-changed flag that image drawing reads (see the frame's palette messages).
Bool32 WPaletteChanged();
void WSetPaletteChanged(Bool32 changed);
// The cursor id last set over a client area (0x7FFFFFFF after it was forgotten).
int32 WLastCursorId();

// ---- The modal alert ----

// Shows the message in a modal message box owned by the main frame (exclamation icon, empty
// caption), waits for the user and repaints every window; answers the box's result.
int32 WAlert(ConstPStr message);

// The host window of the main frame (an HWND), null until it exists; the owner of alerts.
void WSetMainFrameHost(void* hwnd);
void* WGetMainFrameHost();
// True while a host message box or dialog is up / while WAlert shows its box; window messages
// then get default processing.
Bool32 WHostDialogUp();
Bool32 WAlertUp();
// Marks a host dialog (message box, common dialog) up or down; answers the previous mark.
Bool32 WSetHostDialogUp(Bool32 up);

// ---- Timers, clipboard, port selection, painting, clipping and small services ----

// A saved clip: the rectangle and whether it was set.
struct MG_PACKED WSavedClip {
  Rect rect;
  uInt32 set;
};
static_assert(sizeof(WSavedClip) == 12);

// Timers post weTimer (data word 0 the id) through one occurrence. WSetTimer: 1 started, 0 when
// (window, id) runs already or the list cannot grow; WKillTimer: 1 when it ran.
int32 WSetTimer(WindowRef w, int32 delay, int32 id);
int32 WKillTimer(WindowRef w, int32 id);
int32 WFindTimer(WindowRec** w, int32 id);
void WKillWindowTimers(WindowRec** w);
// Posts the due timers (the occurrence's handler): how many.
int32 WTimerService();
// Drops every timer, their list and the occurrence (shut-down, test isolation).
void WDisposeTimers();

// The clipboard kind (0 nothing usable, 1 text, 2 picture) and changed flag the frame keeps.
int32 WGetClipboardKind();
Bool32 WClipboardChanged();
void WSetClipboardKind(int32 kind, Bool32 changed);
// 0 nothing, 1 text (a new LStr handle the caller owns), 2 picture.
int32 WGetClipboard(ImageNumber* picture, LStrHandle* text);
// Line ends become CR LF; an empty string puts nothing. 0, 2, or the conversion's error.
[[nodiscard]] MgErr WPutClipboardText(LStrHandle text);
// Line ends become LF. 0, 42 when the clipboard holds no text (the string emptied), 2.
[[nodiscard]] MgErr WGetClipboardText(LStrHandle text);
// Opens the clipboard for the main frame, trying for a moment while another program holds it;
// to write, a pending retake of another program's change is dropped. 1 when it is open.
Bool32 WOpenClipboard(Bool32 toWrite);

// The window of the current port (0 none), nested by WSetup/WDone; during an execution slice
// at the top level the last WDone leaves the port selected until WFlushDeferredPort.
void WSelectPort(WindowRec** w);
void WSetup(WindowRef w, WindowRec*** saved);
void WDone(WindowRec** saved);
void WFlushDeferredPort();
int32 WSetupNesting();
WindowRec** WDeferredWindow();
// Arms the deferral (WRunIdle at the top level); answers the previous state.
Bool32 WArmPortDeferral(Bool32 armed);

// Answers the window's paint request: weWindDraw with the paint rectangle in local coordinates.
void WPaint(WindowRec** w);
Bool32 WPainting();
// Repaints the invalid parts now (kWAllWindows: every listed, shown window).
void WUpdate(WindowRef w);
void WUpdateHost(WindowRec** w);
// Invalidates a local rectangle (null: the port rectangle) without erasing.
void WInvalRect(WindowRef w, const Rect* r);
void WInvalHostRect(WindowRec** w, const Rect* r);
// 1 when any part of the rectangle may be visible in the current port.
int32 WRectVisible(const Rect* r);
void WDrawGrowBox(const Rect* r);

void WSetClip(const Rect* r, WSavedClip* saved);
void WLimitClip(const Rect* r, WSavedClip* saved);
void WRestoreClip(const WSavedClip* saved);
void WCalcVisRgn(WindowRec** w);
void WUpdateVisRgn(WindowRef w);

// The host cursor of a cursor image (-1 arrow, -2 wait) when it differs from the last one set.
void WSetCursorId(int32 id);
// Answers the previous override; 0 clears it and gives the front window its cursor again.
int32 WSetOverrideCursor(int32 id);
int32 WOverrideCursor();
// The last stamped mouse position, screen coordinates.
void WGetMousePos(Point* p);

// 1 instance, 2 application font, 3 system font, 4 dialog font, 5 a connection's socket: 0, 1 for
// another selector, or the connection's error.
int32 WGetAppInfo(uInt32* value, int32 selector);
// 0, or 42 when the program could not be started.
int32 WinExecProgram(const char* command, int32 minimised);
// 0 the help engine took the call, 1 it did not, 2 the path cannot be converted.
int32 WHelp(WindowRef w, Handle path, uInt32 command, uInt32 data);
// Test seam: while set, WHelp hands the file's native path, the command and its data word (for
// command 257 the keyword's C string) to the procedure instead of the help engine; its answer is
// WHelp's. Answers the previous one.
using WHelpSeam = int32 (*)(const char* file, uInt32 command, uInt32 data);
WHelpSeam WSetHelpSeam(WHelpSeam seam);
void WBeep();
void WSleep(int32 ms);
void WSendClipboardChanged(WindowRec** root);
uInt32 WPassThrough(uInt32 x);
void WNoOp();
int32 WReturnZero();
int32 WReturnOne();

// Test seam: while set, WAlert hands the message (as a C string) to the procedure, whose answer
// it returns, instead of showing a box. Answers the previous procedure.
using WAlertSeam = int32 (*)(const char* text);
WAlertSeam WSetAlertSeam(WAlertSeam seam);
WAlertSeam WGetAlertSeam();
// Test seam: scripted tracking input. While a script is set, each WGetMouseEvent takes its next
// event (for the current port's window, the local point made from the global one), after moving
// the device tick clock on by the event's milliseconds; once the script is spent every call
// answers weTrackEnd. The events stay the caller's; null (or a count of 0) ends the script and
// gives the tick clock back to MilliTicks.
struct WScriptedEvent {
  int32 code;
  Point global;
  uInt32 modifiers;
  uInt32 character;
  int16 vkey;
  int32 advanceMs;
};
void WSetMouseScript(const WScriptedEvent* events, int32 count);
// How many scripted events were taken, and the scripted clock.
int32 WMouseScriptTaken();
uInt32 WMouseScriptClock();
// Test seam: while set, the work area asks this procedure (message, APPBARDATA) instead of the
// shell's task bar. Answers the previous procedure.
using WAppBarSeam = uintptr_t (*)(uInt32 message, void* data);
WAppBarSeam WSetAppBarSeam(WAppBarSeam seam);
}
