// Event records and the run-time event queue: what windows are told, and what is posted to be
// delivered later by the event loops at a chosen loop level.
// Errors: kErrMemFull (2) the queue could not be created or grown.
#pragma once

#include "mgdefs.h"

struct WindowRec;
// A window record handle, or one of the references below.
using WindowRef = WindowRec**;
inline WindowRef const kWCurrentWindow = reinterpret_cast<WindowRef>(intptr_t(-1));
inline WindowRef const kWRootWindow = reinterpret_cast<WindowRef>(intptr_t(-2));
inline WindowRef const kWAllWindows = reinterpret_cast<WindowRef>(intptr_t(-3));

// Event codes.
enum WEventCode : int32 {
  weMouseDown = 1,
  weMouseUp = 2,
  weMouseMove = 3,
  weMouseIdle = 4,
  weTrackEnd = 5,
  weKey = 6,
  weKeyRepeat = 7,
  weWindActivate = 8,
  weWindDeactivate = 9,
  weWindSize = 10,
  weWindMove = 11,
  weWindShow = 12,
  weWindHide = 13,
  weWindDraw = 14,
  weWindClose = 15,
  weAppDeactivate = 17,
  weAppActivate = 18,
  wePopupClick = 19,
  weMenuSelect = 20,
  weMenuKey = 21,
  weMenuHit = 22,
  weAbout = 27,
  weClipboardChanged = 28,
  weTimer = 29,
  weDialogEnd = 37,
  weFillFocus = 39,
  weSetFocus = 40,
  weDragEnter = 42,
  weDragOver = 43,
  weDragLeave = 44,
  weDropFiles = 45,
  weDropThroughUp = 46,
  weCloseTip = 47,
  weWindRestored = 48,
  weCommandAlt = 1000,  // treated like weCommand
  weLaunchDone = -2,
  weWindCreate = -3,
  weWindDestroy = -4,
  weAppCommand = -6,
  weOpenDocument = -18,
  weQuitRequest = -19,
  weMenuInit = -106,
  wePaletteMenuSelect = -116,
  weDisposeWindow = -124,
  weCommand = -1000,
};

// Modifier bits.
enum WModifiers : uInt32 {
  wmOpt = 1,
  wmShift = 2,
  wmCaps = 4,
  wmCmd = 8,
  wmCtrl = 16,
  wmMk = 32,
  wmSingleClick = 64,  // also: left button or Alt down
  wmDoubleClick = 128,
  wmTripleClick = 256,  // with wmDoubleClick
  wmExtended = 0x200,   // key events; otherwise the middle button
  wmRightButton = 0x400,
  wmAutoRepeat = 0x800,
};

// Virtual key codes of key events.
enum VKeyCode : int16 {
  vkClear = 1,
  vkEnter = 2,
  vkBreak = 3,
  vkUp = 4,
  vkDown = 5,
  vkLeft = 6,
  vkRight = 7,
  vkInsert = 8,
  vkDelete = 9,
  vkHome = 10,
  vkEnd = 11,
  vkPageUp = 12,
  vkPageDown = 13,
  vkHelp = 14,
  vkF1 = 15,
  vkF10 = 24,
  vkF12 = 26,
  vkAscii = 27,
  vk2ByteChar = 28,
  vk4ByteChar = 29,
  vkCut = 30,
  vkCopy = 31,
  vkPaste = 32,
  vkRestore = 33,
  vkFinish = 34,
  vkPopupMenuBar = 36,
};

// The event record: the code, the window, eight data words. Mouse and key events use data word
// 0 for the local point, 1 for the global point, 2 for the modifiers, 3 for the character and
// the low half of 4 for the virtual key.
struct MG_PACKED WEvent {
  int32 code;
  WindowRef window;
  uInt32 data[8];
};
static_assert(sizeof(WEvent) == 40);
static_assert(offsetof(WEvent, window) == 4 && offsetof(WEvent, data) == 8);

// Posting modes of WPostEvent.
enum : int32 {
  kWPostAnyLoop = 0,    // deliverable in every loop
  kWPostTopLevel = 1,   // only in the main loop without mouse capture
  kWPostAfterLoop = 2,  // once the loop that posted it has ended
};
constexpr int32 kWLevelAnyLoop = 32767;  // the level stored for kWPostAnyLoop

// One queue entry: the delivery level, then the event.
struct MG_PACKED WQueueEntry {
  int32 level;
  WEvent event;
};
static_assert(sizeof(WQueueEntry) == 44);

extern "C" {
// Appends a copy of the event (window reference resolved in the caller's record); with unique
// set nothing is appended when an equal event is queued. Sets the wake event except when the
// queue cannot be created. 0, 2, or the memory manager's error when growing fails.
[[nodiscard]] MgErr WPostEvent(WEvent* event, int32 unique, int32 mode);
// Takes the oldest deliverable event: 1 when one was copied out, else 0.
int32 WGetNextEvent(WEvent* event);
// The index of the oldest queued event equal to this one (same window and code, and for command
// events the same data word 0), -1 when none.
int32 WFindEvent(const WEvent* event);
// Removes every queued event of the window.
void WFlushWindowEvents(WindowRef window);
// Removes every queued event of this code whose data word 0 is the given word.
void WFlushEventsNaming(int32 code, uInt32 data0);
// Takes the oldest queued event of this code and window whatever its delivery level: 1 when one
// was copied out, else 0.
int32 WTakeEventOfCode(int32 code, WindowRef window, WEvent* event);
// The number of queued events (0 before the queue exists).
int32 WCountEvents();
// Writes one debug line describing the event (nothing for moves, idles and unnamed codes).
void WPrintEvent(const WEvent* event);

// Creates the empty queue (room for one entry) when it does not exist: 0 or 2.
[[nodiscard]] MgErr WMakeEventQueue();
// Frees the queue and everything in it, first the windows whose disposal it holds (test
// isolation; the run-time keeps it to the end).
void WDisposeEventQueue();
// The start-up-complete flag: until it is set only dialog-end events (37) are taken.
void WSetStartupComplete(Bool32 done);
Bool32 WStartupComplete();
// True when an entry of this level may be taken now (loop level plus capture).
Bool32 WLevelDeliverable(int32 level);

// The open-document event for the root window: the path handle (ownership passes to the
// receiver), a 16-bit print flag 0 and a 32-bit load-status reference -2 (none), packed into the
// data words one after another.
void WMakeOpenDocumentEvent(WEvent* event, Handle path);
// The path handle of an open-document event.
Handle WOpenDocumentPath(const WEvent* event);
}
