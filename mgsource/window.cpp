// Window manager: single instance and hand-over, start-up and shut-down, window records, the
// event loop, the window procedures and the modal alert.
#include "window.h"

#include <windows.h>
#include <dde.h>
#include <ddeml.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "connect.h"
#include "color.h"
#include "cookie.h"
#include "dbgtools.h"
#include "ddeserver.h"
#include "device.h"
#include "dragdrop.h"
#include "drawmgr.h"
#include "drawport.h"
#include "extcode.h"
#include "filemgr.h"
#include "image.h"
#include "memory.h"
#include "menu.h"
#include "resource.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "thread.h"

// The instance section, shared by every process that runs this executable: the counter of
// first instances minus one, and the first instance's main frame.
__attribute__((section(".qxinst"), shared)) volatile LONG gInstanceCount = -1;
// A window handle means the same in every process of the desktop, so a later instance can read it
// through WInstanceFrame. WInit stores it once the frame exists, and WInstanceCheckIn clears it
// when it takes over from an owner that has ended.
__attribute__((section(".qxinst"), shared)) HWND gInstanceFrame = nullptr;
// The process that holds the first instance's check-in.
__attribute__((section(".qxinst"), shared)) volatile LONG gInstanceOwner = 0;

// The current drawing port, shared with the drawing and image managers.
PortState gPort;

namespace {

// Host facts of the entry.
HINSTANCE gInstance;
Bool32 gIsNT;
int32 gMajor, gMinor;
char gProgramName[MAX_PATH];

// The main frame and the modal alert.
HWND gMainFrame;
// The routines other threads have the user-interface thread run (kFrameMsgUICall).
void* volatile gUICalls[kUICallSlots];
HWND gNextViewer;
Bool32 gHostDialogUp;
Bool32 gAlertUp;
WAlertSeam gAlertSeam;
Bool32 gAppInactive;
int32 gClipboardKind;
Bool32 gClipboardChanged;

// Start-up state.
WPrefs gPrefs;
const WPrefs kDefaultPrefs = {1, 1, 1, 0, 1, 2, 0xFFFF80, {}};
ImageNumber gWindowImage;
Handle gTimerList;
WKeyEntry gKeyTable[kKeyTableSize];

// Window list and the internal windows.
WindowRec** gWindowList;
WindowRec** gRootWindow;
WindowRec** gDisposeWindow;

// Newest modal window first, linked through nextModal. The head is the one that WGetFront and
// WReactivate put before all others; the tail is the oldest, behind which WNew places a plain
// window.
WindowRec** gModalList;
WindowRec** gFocus;
Bool32 gFocusChanging;
int32 gScreenDepth;

// Event loops.
int32 gLoopLevel;
// WStopEventLoop clears this to end the innermost loop. WEventLoop sets it again on its way out,
// so that the loop around it goes on.
Bool32 gRunning = 1;
Bool32 gQuit;
Bool32 gCaptured;
// Mouse tracking runs through three values: 0 while WCaptureMouse's tracking goes on, 2 once the
// capture was lost or the window deactivated, and 1 after WGetMouseEvent has handed out
// weTrackEnd. Asking again at 1 is reported as a failure.
int32 gTrackState;
Bool32 gHostModalLoop;
int32 (*gExecSlice)(int32);
int32 (*gExecState)();

// Port selection: the window left selected after its last WDone during a slice.
WindowRec** gDeferred;

// Window procedures and key translation.
Bool32 gSuppressChar;
// The pointer position of the last host message, in screen coordinates. The next variable holds
// the position last written into an event; when both are equal, a mouse move of the host is turned
// into weMouseIdle.
Point gLastHostPos;
Point gLastStamped;
// Set to 1 before a menu key is dispatched. If it is still 1 afterwards, the host's own menu
// handling gets the key; a handler that takes the key changes it through WSetMenuKeyPass.
int32 gMenuKeyPass;
Bool32 gRestoredFromIcon;
// The cursor id last set on the host over a client area; kNoCursorId after it was forgotten, so
// that the next set-cursor request sets it again.
constexpr int32 kNoCursorId = 0x7FFFFFFF;
int32 gCursorId = kNoCursorId;
// Set when, after another window changed the system palette, realising the program's palette
// changed entries; image drawing then reads sources through the palette. Cleared on activation.
Bool32 gPaletteChanged;
WAppBarSeam gAppBarSeam;
// The last two presses: [0] the last one, [1] the one before it.
struct ClickHistory {
  int32 kind;
  int32 count;  // how many of the two entries hold a press
  uInt32 time[2];
  Point where[2];
} gClicks;

constexpr int32 kExecStateBusy = 2;           // the kernel has ready work
constexpr int32 kTimerListSize = 4 + 4 * 12;  // count, room for four timers

WindowRec* Rec(WindowRec** w) { return *w; }

// Every window of the program gets a repaint (the main frame owns them all).
void InvalidateAllWindows() {
  for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
    if (Rec(w)->host && Rec(w)->shown && !(Rec(w)->kind & (wkInternal | wkRootLike)))
      InvalidateRect(static_cast<HWND>(Rec(w)->host), nullptr, FALSE);
}

// A window that is not in the list changes nothing but its own next field, so the call may come
// after the window was taken out already.
void Unlink(WindowRec** w) {
  if (gWindowList == w) {
    gWindowList = Rec(w)->next;
  } else {
    for (WindowRec** p = gWindowList; p; p = Rec(p)->next) {
      if (Rec(p)->next == w) {
        Rec(p)->next = Rec(w)->next;
        break;
      }
    }
  }
  Rec(w)->next = nullptr;
}

// One removed host message of any window; false when none is waiting.
bool TakeMessage(MSG* msg) { return PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE) != 0; }

// Shut-down takes every queued event, also before the run-time's start-up completed, so that
// closed windows are freed; only dispose events are acted on.
void DrainQueue() {
  WSetStartupComplete(1);
  WEvent ev;
  while (WGetNextEvent(&ev))
    if (ev.code == weDisposeWindow && ev.window == gDisposeWindow) WDisposeEventHandler(&ev, 0);
}

// The vertical part goes to the low half and the horizontal to the high half: h 10 and v 20 give
// 0x000A0014. The step through uInt16 stops a negative v from spilling its sign into the h half,
// so v -1 with h 0 gives 0x0000FFFF. Unpack restores the signs.
uInt32 PackPoint(int32 h, int32 v) { return uInt32(uInt16(int16(v))) | uInt32(uInt16(int16(h))) << 16; }
uInt32 Pack(Point p) { return PackPoint(p.h, p.v); }
Point Unpack(uInt32 word) { return Point{int16(word & 0xFFFF), int16(word >> 16)}; }

HWND HostOf(WindowRec** w) { return w ? static_cast<HWND>(Rec(w)->host) : nullptr; }
bool IsFloating(WindowRec** w) { return (Rec(w)->kind & wkFloating) != 0; }
bool IsModal(WindowRec** w) { return (Rec(w)->kind & wkModal) != 0; }

int32 ExecState() { return gExecState ? gExecState() : 0; }

// The port lets go of its window (its device context is given back) and takes it again the way
// it held it: through the port image it had, or as the bare current window. Used wherever a host
// call or a host swap must not find the window's context selected.
struct PortHold {
  WindowRec** window;
  ImageNumber image;
};

// The image number is remembered before ISetPort(0) drops it. The window is cleared separately
// because a port can also be the bare current window, without an image. Each hold needs one
// RestoreWindowPort.
PortHold ReleaseWindowPort() {
  PortHold hold{gPort.window, gPort.image};
  if (gPort.image) ISetPort(0, nullptr);
  gPort.window = nullptr;
  return hold;
}

void RestoreWindowPort(const PortHold& hold) {
  // Nothing is selected when no window was held, or when the handle no longer leads to a record
  // because the window was freed during the host call.
  if (!hold.window || !*hold.window) return;
  if (hold.image) ISetPort(hold.image, hold.window);
  else gPort.window = hold.window;
}

// The window is the drawing port while its handler runs (the set-up and done pair of a
// delivery); the saved window is given back afterwards.
WindowRec** HandlerPortBegin(WindowRec** w) {
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  return saved;
}

void HandlerPortEnd(WindowRec**, WindowRec** saved) { WDone(saved); }

// The visible region: the port rectangle, cut to the clip rectangle while one is set.
void BuildVisRgn(WindowRec** w) {
  Rect r = Rec(w)->portRect;
  if (Rec(w)->clipSet) {
    const Rect& c = Rec(w)->clipRect;
    r = {std::max(r.top, c.top), std::max(r.left, c.left), std::min(r.bottom, c.bottom), std::min(r.right, c.right)};
    // Rectangles that do not meet come out inverted and are squeezed to an empty one. A port that
    // ends at 100 and a clip from 150 to 200 give top 150 and bottom 100; bottom is then raised to
    // 150.
    if (r.bottom < r.top) r.bottom = r.top;
    if (r.right < r.left) r.right = r.left;
  }
  if (Rec(w)->visRgn) SetRectRgn(static_cast<HRGN>(Rec(w)->visRgn), r.left, r.top, r.right, r.bottom);
  else Rec(w)->visRgn = CreateRectRgn(r.left, r.top, r.right, r.bottom);
}

// Sends an event with no data to the window at once.
int32 SendSimple(WindowRec** w, int32 code, uInt32 data0 = 0) {
  // This goes straight to WSendEvent, whereas DispatchSimple goes through WDispatchEvent and so
  // passes the mouse region test and the focus change on a press. For codes that are not mouse
  // events both end in the same delivery.
  WEvent ev{};
  ev.code = code;
  ev.window = w;
  ev.data[0] = data0;
  return WSendEvent(&ev);
}

int32 DispatchSimple(WindowRec** w, int32 code, uInt32 data0 = 0) {
  WEvent ev{};
  ev.code = code;
  ev.window = w;
  ev.data[0] = data0;
  return WDispatchEvent(&ev);
}

// Waits for host input of any kind or the wake event, at most ms (-1: no limit).
void WaitForInput(int32 ms) {
  HANDLE wake = static_cast<HANDLE>(DeviceWakeEvent());
  DWORD timeout = ms < 0 ? INFINITE : DWORD(ms);
  // The wait reacts to input that arrived since the queue was last looked at, so the callers take
  // messages first and wait only when there was none. A wait ended by the wake event also resets
  // it, as it was made with automatic reset.
  if (wake) MsgWaitForMultipleObjects(1, &wake, FALSE, timeout, QS_ALLINPUT);
  else MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
}

// A frame WM_USER + 3 taken from the queue is answered and counts as no message.
bool IsFrameSliceMessage(const MSG& msg) {
  if (msg.message != kFrameMsgExecSlice || msg.hwnd != gMainFrame) return false;
  ReplyMessage(0);
  return true;
}

}  // namespace

extern "C" {

// ---- Program entry and single instance ----

int32 SplitCommandLine(char* text, char** argv) {
  // With argv null the words are only counted, and the text keeps its shape apart from tabs turned
  // into blanks, so a caller can count, allocate and call again. In the second pass each word is
  // ended in place and argv points into text. The line a "b c" d gives the three words a, b c and
  // d. A quote opens a quoted word only at its first character; one without a partner runs to the
  // end of the text.
  if (!text) return 0;
  for (char* p = text; *p; ++p)
    if (*p == '\t') *p = ' ';
  int32 n = 0;
  char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == 0) break;
    char term = ' ';
    if (*p == '"') {
      term = '"';
      ++p;
    }
    if (argv) argv[n] = p;
    while (*p && *p != term) ++p;
    ++n;
    if (*p) {
      if (argv) *p = 0;
      ++p;
    }
  }
  return n;
}

namespace {
// True when the process that checked in as the first instance has ended without checking out
// (it crashed or was ended): its check-in is then given back for it.
bool OwnerGone(LONG owner) {
  // Owner 0 means that nobody is recorded, which may be an instance between its increment and its
  // store, so it does not count as gone.
  if (owner == 0 || DWORD(owner) == GetCurrentProcessId()) return false;
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, DWORD(owner));
  // An invalid-parameter error says that no process has this number. Any other error, such as a
  // refused access, leaves the owner counted as alive.
  if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;
  // A process that has ended can still be opened while someone holds a handle to it. Its handle is
  // then signalled, so a wait of zero length tells the two cases apart.
  bool ended = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  CloseHandle(p);
  return ended;
}
}  // namespace

// Slots are numbered from 1, because 0 means failure: no routine given, or a full table. A routine
// that is registered already gets its old slot. The compare-exchange lets several threads register
// at once, since a slot goes from empty to filled exactly once and is not given back.
int32 WRegisterUICall(WUICallProc proc) {
  if (!proc) return 0;
  void* p = reinterpret_cast<void*>(proc);
  for (int32 i = 0; i < kUICallSlots; ++i) {
    void* was = InterlockedCompareExchangePointer(&gUICalls[i], p, nullptr);
    if (was == nullptr || was == p) return i + 1;
  }
  return 0;
}

namespace {
// The hand-off in flight (WHandToUIThread), guarded by a lock made on first use.
void* volatile gHandOffProc;
volatile intptr_t gHandOffArg;
CRITICAL_SECTION gHandOffCS;
volatile LONG gHandOffReady;  // 0 none, 1 being made, 2 ready
// The first thread moves the state from 0 to 1, makes the critical section and publishes 2; others
// that arrive meanwhile yield until they read 2. Entering the section before that would use it
// uninitialised. It is not deleted afterwards.
class HandOffLock {
 public:
  HandOffLock() {
    if (InterlockedCompareExchange(&gHandOffReady, 1, 0) == 0) {
      InitializeCriticalSection(&gHandOffCS);
      InterlockedExchange(&gHandOffReady, 2);
    }
    while (gHandOffReady != 2) Sleep(0);
    EnterCriticalSection(&gHandOffCS);
  }
  ~HandOffLock() { LeaveCriticalSection(&gHandOffCS); }
  HandOffLock(const HandOffLock&) = delete;
  HandOffLock& operator=(const HandOffLock&) = delete;
};
}  // namespace

// SendMessage blocks until QXFrameProc has run the routine on the frame's thread, so arg may point
// to data on the caller's stack. The lock lets one request through at a time. An answer of 0
// counts as not taken, so the routine must return something else when it has done its work.
intptr_t WHandToUIThread(const char* who, WUICallProc serve, intptr_t arg) {
  HWND frame = static_cast<HWND>(DeviceGetFrameWindow());
  const int32 slot = WRegisterUICall(serve);
  if (frame == nullptr || slot == 0) {
    (void)DbgPrintf("%s: no user-interface thread to take the request", who);
    return 0;
  }
  HandOffLock lock;
  // The argument is stored before the routine. WUICallInFlight reads them the other way round, so
  // once it sees the routine the matching argument is there.
  gHandOffArg = arg;
  InterlockedExchangePointer(&gHandOffProc, reinterpret_cast<void*>(serve));
  const intptr_t answer = SendMessageA(frame, kFrameMsgUICall, WPARAM(slot), LPARAM(arg));
  InterlockedExchangePointer(&gHandOffProc, nullptr);
  gHandOffArg = 0;
  if (answer == 0) (void)DbgPrintf("%s: the user-interface thread did not take the request", who);
  return answer;
}

// A compare-exchange of null with null changes nothing and serves as an atomic read. The answer is
// 1 only while WHandToUIThread waits with exactly this routine and argument; the same routine with
// another argument gives 0.
int32 WUICallInFlight(WUICallProc serve, intptr_t arg) {
  return serve != nullptr && arg != 0 &&
                 InterlockedCompareExchangePointer(&gHandOffProc, nullptr, nullptr) == reinterpret_cast<void*>(serve) &&
                 gHandOffArg == arg
             ? 1
             : 0;
}

// The counter starts at -1. The first process raises it to 0, records itself and gets 0. A second
// raises it to 1, lowers it back to 0 and gets 1. If the first ended without checking out, the
// counter is still 0: the newcomer clears the owner, lowers the counter to -1 and succeeds in its
// second attempt.
int32 WInstanceCheckIn() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (InterlockedIncrement(&gInstanceCount) == 0) {
      InterlockedExchange(&gInstanceOwner, LONG(GetCurrentProcessId()));
      return 0;
    }
    InterlockedDecrement(&gInstanceCount);
    LONG owner = gInstanceOwner;
    // Of several newcomers that find the same dead owner, only the one whose exchange succeeds
    // gives the check-in back. If two of them lowered the counter, it would fall below -1 and the
    // next first instance would not reach 0.
    if (!OwnerGone(owner) || InterlockedCompareExchange(&gInstanceOwner, 0, owner) != owner) break;
    gInstanceFrame = nullptr;
    InterlockedDecrement(&gInstanceCount);
  }
  return 1;
}

// Only for a process whose check-in answered 0: a refused one has taken its count back already and
// would lower the counter twice. The owner is cleared only if it is this process, so the mark of
// another instance stays.
void WInstanceCheckOut() {
  InterlockedCompareExchange(&gInstanceOwner, 0, LONG(GetCurrentProcessId()));
  InterlockedDecrement(&gInstanceCount);
}

void* WInstanceFrame() { return gInstanceFrame; }

namespace {
// The hand-over transaction in flight and whether its answer came.
DWORD gForwardTransaction;
volatile LONG gForwardAnswered;

// One execute transaction of the hand-over, waited for up to kDdeForwardTimeoutMs while this
// thread answers what is sent to its windows. The running instance may send a message to every
// window meanwhile (the palette it realizes when the handed file's panel comes to the front);
// waiting in a synchronous transaction answers none, so both sides would wait out the time-out.
void ForwardExecute(DWORD inst, HCONV conv, char* command, DWORD size) {
  InterlockedExchange(&gForwardAnswered, 0);
  gForwardTransaction = 0;
  DWORD id = 0;
  if (!DdeClientTransaction(reinterpret_cast<LPBYTE>(command), size, conv, nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC,
                            &id))
    return;
  // From here on DdeForwardCallback accepts the completion that carries this number.
  gForwardTransaction = id;
  // The server's acknowledgement is the answer; the completion it leads to may not come (the
  // host can pair an acknowledgement with an earlier command's memory), so an acknowledged
  // transaction that has not completed is abandoned before the next one.
  bool acknowledged = false;
  const DWORD start = GetTickCount();
  // The time spent is an unsigned difference from the start, so it stays right when the tick count
  // wraps. Each pass first handles what is in the queue and then waits for no more than the rest
  // of the time.
  for (DWORD spent = 0; !gForwardAnswered && !acknowledged && spent < kDdeForwardTimeoutMs;
       spent = GetTickCount() - start) {
    MSG m;
    while (!gForwardAnswered && !acknowledged && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      acknowledged = m.message == WM_DDE_ACK;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (!gForwardAnswered && !acknowledged)
      (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, kDdeForwardTimeoutMs - spent, QS_ALLINPUT);
  }
  // An unanswered transaction is given up here, so that its late completion does not get mixed up
  // with the next command.
  if (!gForwardAnswered) DdeAbandonTransaction(inst, conv, id);
  gForwardTransaction = 0;
}
}  // namespace

void* __stdcall DdeForwardCallback(uInt32 type, uInt32, void*, void*, void*, void*, uInt32 data1, uInt32) {
  // The transaction number arrives in data1. A completion of an earlier, abandoned transaction
  // carries another number and is ignored.
  if (type == XTYP_XACT_COMPLETE && gForwardTransaction != 0 && data1 == gForwardTransaction)
    InterlockedExchange(&gForwardAnswered, 1);
  return nullptr;
}

// An option that has a value moves the caller's index onto that value, and the caller's loop then
// steps past it. With -pref, x, a the index goes from 0 to 1 here and to 2 in the loop, so a is
// the first file. A null or empty argument is skipped in the same way.
int32 IsLaunchOption(const char* arg, int32* index) {
  if (!arg || arg[0] == 0) return 1;
  if (strcmp(arg, "-pref") == 0) {
    ++*index;
    return 1;
  }
  return 0;
}

// The answer is 1 as soon as a conversation was made, whether or not single commands were answered
// in time, and 0 when no running instance could be reached. On both roads the strings and the DDE
// instance are given back.
int32 ForwardToRunningInstance(int32 argc, char** argv) {
  DWORD inst = 0;
  PFNCALLBACK cb = reinterpret_cast<PFNCALLBACK>(reinterpret_cast<void*>(&DdeForwardCallback));
  if (DdeInitializeA(&inst, cb, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return 0;
  HSZ service = DdeCreateStringHandleA(inst, kDdeService, CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(inst, kDdeTopic, CP_WINANSI);
  HCONV conv = service && topic ? DdeConnect(inst, service, topic, nullptr) : nullptr;
  if (!conv) {
    if (service) DdeFreeStringHandle(inst, service);
    if (topic) DdeFreeStringHandle(inst, topic);
    DdeUninitialize(inst);
    return 0;
  }
  char command[kForwardBufSize];
  for (int32 i = 0; i < argc; ++i) {
    if (IsLaunchOption(argv[i], &i)) continue;
    memcpy(command, "open(", 5);
    // The path is made complete here because the running instance may have another current
    // directory.
    DWORD n = GetFullPathNameA(argv[i], kForwardPathMax, command + 5, nullptr);
    // The host answers 0 on failure and the size it needs when the buffer is too small; both skip
    // this argument and go on with the next.
    if (n == 0 || n >= DWORD(kForwardPathMax)) continue;
    command[5 + n] = ')';
    command[6 + n] = 0;
    // The size counts five characters of open(, the path, the closing bracket and the terminator.
    // A path of 8 characters makes 15 bytes.
    ForwardExecute(inst, conv, command, n + 7);
  }
  strcpy(command, "activate");
  ForwardExecute(inst, conv, command, 9);
  DdeDisconnect(conv);
  DdeFreeStringHandle(inst, service);
  DdeFreeStringHandle(inst, topic);
  DdeUninitialize(inst);
  return 1;
}

// Each file argument becomes an open-document event; after them comes one weLaunchDone, also when
// there were no files. An argument that cannot be converted is logged and skipped. The event takes
// over the path, so this function disposes it only when the posting fails.
MgErr GetLaunchArgs(int32 argc, char** argv) {
  WEvent ev;
  for (int32 i = 0; i < argc; ++i) {
    if (IsLaunchOption(argv[i], &i)) continue;
    Path p = nullptr;
    if (FTextToPath(reinterpret_cast<const uInt8*>(argv[i]), int32(strlen(argv[i])), &p) != kNoErr || !FIsPath(p)) {
      DbgPrintf("couldn't convert arg \"%s\" to file path", argv[i]);
      if (p) FDisposePath(p);
      continue;
    }
    if (FIsPathOfType(p, kRelPath)) {
      Path dir = nullptr;
      if (FCurrentDir(&dir) != kNoErr) {
        DbgPrintf("GetLaunchArgs: Couldn't get working dir");
        if (dir) FDisposePath(dir);
        FDisposePath(p);
        continue;
      }
      // FAppendPath fills a third path, so the directory and the relative path are both disposed
      // whatever it answers.
      Path full = FEmptyPath(nullptr);
      MgErr e = full ? FAppendPath(dir, p, full) : kErrMemFull;
      FDisposePath(dir);
      FDisposePath(p);
      if (e != kNoErr) {
        if (full) FDisposePath(full);
        continue;
      }
      p = full;
    }
    WMakeOpenDocumentEvent(&ev, p);
    if (WPostEvent(&ev, 0, kWPostTopLevel) != kNoErr) {
      DbgPrintf("WPostEvent failed in GetLaunchArgs");
      FDisposePath(p);
    }
  }
  memset(&ev, 0, sizeof ev);
  ev.code = weLaunchDone;
  ev.window = kWRootWindow;
  return WPostEvent(&ev, 0, kWPostTopLevel);
}

void WSetHostFacts(void* instance, uInt32 versionWord, const char* programName) {
  gInstance = static_cast<HINSTANCE>(instance);
  // The top bit is clear on hosts of the NT family, the lowest byte is the major version and the
  // next one the minor. The word 0x00003303 reads as NT 3.51, since 0x33 is 51.
  gIsNT = (versionWord & 0x80000000u) == 0;
  gMajor = int32(versionWord & 0xFF);
  gMinor = int32(versionWord >> 8 & 0xFF);
  snprintf(gProgramName, sizeof gProgramName, "%s", programName ? programName : "");
}

void* WInstanceHandle() { return gInstance ? gInstance : GetModuleHandleA(nullptr); }
Bool32 WHostIsNT() { return gIsNT; }
int32 WHostMajorVersion() { return gMajor; }
int32 WHostMinorVersion() { return gMinor; }
const char* WProgramName() { return gProgramName; }

int32 WHostTooOld(uInt32 versionWord) {
  bool nt = (versionWord & 0x80000000u) == 0;
  int32 major = int32(versionWord & 0xFF), minor = int32(versionWord >> 8 & 0xFF);
  // NT is accepted from 3.51 on, so 3.50 is too old and 4.0 passes with any minor version; hosts
  // outside the NT family need major version 4.
  if (nt) return major < 3 || (major == 3 && minor < 51) ? 1 : 0;
  return major < 4 ? 1 : 0;
}

void WRegisterClasses() {
  struct ClassDef {
    const char* name;
    WNDPROC proc;
    UINT style;
    bool bigIcon;
    int32 line;
  };
  // clang-format off
  const ClassDef defs[] = {
      {kFrameClass, reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&QXFrameProc)), 0, true, 888},
      {kDocClass, reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&QXDChildProc)), 0, false, 906},
      {kMenuClass, reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&QXMenuWndProc)), CS_SAVEBITS,
       false, 920},
  };
  // clang-format on
  HINSTANCE inst = static_cast<HINSTANCE>(WInstanceHandle());
  HICON big = LoadIconA(inst, MAKEINTRESOURCEA(1));
  HICON small = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(1), IMAGE_ICON, 16, 16, 0));
  for (const ClassDef& d : defs) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = d.style;
    wc.lpfnWndProc = d.proc;
    // The four extra bytes hold the handle of the window record. WNew and WSetKind write it and
    // QXDChildProc reads it at the start of a message; the host sets it to 0 at first, which means
    // no record.
    wc.cbWndExtra = 4;
    wc.hInstance = inst;
    wc.hIcon = d.bigIcon ? big : nullptr;
    wc.hIconSm = small;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = d.name;
    // A host that refuses the extended structure gets the plain one, which has no small icon. Only
    // when both are refused is the failure reported.
    if (RegisterClassExA(&wc)) continue;
    WNDCLASSA plain{};
    plain.style = d.style;
    plain.lpfnWndProc = d.proc;
    plain.cbWndExtra = 4;
    plain.hInstance = inst;
    plain.hIcon = wc.hIcon;
    plain.hbrBackground = wc.hbrBackground;
    plain.lpszClassName = d.name;
    if (!RegisterClassA(&plain)) DBFailure("window", d.line, "WinMain: cannot register a window class");
  }
}

// ---- Start-up and shut-down ----

WPrefs* WGetPrefs() { return &gPrefs; }
const WPrefs* WDefaultPrefs() { return &kDefaultPrefs; }
void* WNextClipboardViewer() { return gNextViewer; }
const WKeyEntry* WKeyTable() { return gKeyTable; }

// The index is 256 for Shift plus the virtual key, the same sum that WTranslateKeyDown builds. On
// a US keyboard the exclamation mark is Shift with key 0x31, so it lands at 305. Letters are left
// out. The named keys, function keys and keypad digits are written later and so win over a
// character at the same index; they are entered with and without Shift.
void WInitKeyTable() {
  memset(gKeyTable, 0, sizeof gKeyTable);
  for (int ch = 33; ch <= 126; ++ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) continue;
    SHORT scan = VkKeyScanA(char(ch));
    if (scan == -1) continue;
    // VkKeyScanA puts the shift state in the high byte and the key in the low one, so its answer
    // is the index already. States with Ctrl or Alt give higher numbers, which are dropped when
    // they fall outside the table.
    int32 index = int32(uInt16(scan));
    if (index < 0 || index >= kKeyTableSize) continue;
    gKeyTable[index] = {uInt8(ch), uInt8(vkAscii)};
  }
  struct KeyCode {
    int vk;
    uInt8 character;
    uInt8 vkey;
  };
  // clang-format off
  static const KeyCode kKeys[] = {
      {VK_RETURN, 0, vkEnter},    {VK_CANCEL, 0, vkBreak},   {VK_CLEAR, 0, vkClear},
      {VK_INSERT, 0, vkInsert},   {VK_HOME, 0, vkHome},      {VK_END, 0, vkEnd},
      {VK_PRIOR, 0, vkPageUp},    {VK_NEXT, 0, vkPageDown},  {VK_DELETE, 0, vkDelete},
      {VK_LEFT, 0, vkLeft},       {VK_UP, 0, vkUp},          {VK_RIGHT, 0, vkRight},
      {VK_DOWN, 0, vkDown},       {VK_TAB, 9, vkAscii},      {VK_BACK, 8, vkAscii},
      {VK_ESCAPE, 27, vkAscii},   {VK_SPACE, 32, vkAscii},   {VK_MULTIPLY, '*', vkAscii},
      {VK_ADD, '+', vkAscii},     {VK_SUBTRACT, '-', vkAscii}, {VK_DECIMAL, '.', vkAscii},
      {VK_DIVIDE, '/', vkAscii},
  };
  // clang-format on
  for (const KeyCode& k : kKeys)
    for (int shift = 0; shift < 2; ++shift) gKeyTable[shift << 8 | k.vk] = {k.character, k.vkey};
  for (int f = 0; f < 12; ++f)
    for (int shift = 0; shift < 2; ++shift) gKeyTable[shift << 8 | (VK_F1 + f)] = {0, uInt8(vkF1 + f)};
  for (int d = 0; d < 10; ++d)
    for (int shift = 0; shift < 2; ++shift) gKeyTable[shift << 8 | (VK_NUMPAD0 + d)] = {uInt8('0' + d), uInt8(vkAscii)};
}

void WInitInternalWindows() {
  Rect empty = {0, 0, 0, 0};
  static const uInt8 kNoTitle[] = {0};
  // Being internal, both windows come back from WNew before a host window, regions or a create
  // event are made. The null tests let the call be repeated without making them twice.
  if (!gRootWindow) gRootWindow = WNew(wkInternal, kNoTitle, nullptr, &empty, 0, 0, 0);
  if (!gDisposeWindow) gDisposeWindow = WNew(wkInternal, kNoTitle, WDisposeEventHandler, &empty, 0, 0, 0);
}

// The order carries dependencies. Window records are handles, so memory comes up before the
// internal windows; the frame exists before other windows, which name it as their owner; and the
// event queue exists before GetLaunchArgs posts into it.
MgErr WInit(int32 argc, char** argv) {
  OleStartup();
  DragDropStartHook();
  gPrefs = kDefaultPrefs;
  ConfigOpen(argc, argv);
  (void)DebugInit();
  MG_TRY(MemInit());
  MG_TRY(SupportInit());
  CookieInit();
  (void)RInit();
  FSetCritErrMode();
  (void)DeviceInit();
  (void)DdeServerInit();
  MG_TRY(DeviceThreadsInit());
  DeviceStartHook();

  if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
  const char* title = IsBuiltApplication() ? gProgramName : kFrameTitle;
  if (!gMainFrame) {
    // The frame is visible to the host but lies far outside the screen. It receives the posted and
    // sent messages of other threads and owns the program's host windows.
    gMainFrame = CreateWindowExA(0, kFrameClass, title, WS_VISIBLE | WS_DLGFRAME, -10000, -10000, 10, 10, nullptr,
                                 nullptr, static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
    gInstanceFrame = gMainFrame;
    DeviceSetFrameWindow(gMainFrame);
    // The host can notify the new viewer during this very call, while gNextViewer and the root
    // window are still null; QXFrameProc tests both before it uses them.
    if (gMainFrame) gNextViewer = SetClipboardViewer(gMainFrame);
  }
  WInitKeyTable();
  WInitInternalWindows();
  (void)DMgrInit();
  IMgrInit(350);
  if (!gWindowImage) MG_TRY(INewWindowImage(&gWindowImage, nullptr));
  DBStartHook();
  if (WMakeEventQueue() != kNoErr) DBFailure("window", 1114, "WInit: no memory for the event queue");
  if (!gTimerList) gTimerList = AZNewHandleClear(kTimerListSize);
  if (!gTimerList) DBFailure("window", 1116, "WInit: no memory for the timer list");
  (void)GetLaunchArgs(argc, argv);
  return ExtCodeInit();
}

// The second half of WDispose: data[0] carries the handle of the closed window. Its queued events
// are removed before the record goes, since they hold the same handle.
int32 WDisposeEventHandler(WEvent* event, uInt32) {
  if (event->code != weDisposeWindow) return 0;
  WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(event->data[0]));
  WFlushWindowEvents(w);
  (void)WFreeRecord(w);
  return 0;
}

// Takes the queued disposals ahead of whatever else waits in the queue, so the memory of closed
// windows comes back without running an event loop.
void WFreeDisposedWindows() {
  WEvent ev;
  while (gDisposeWindow && WTakeEventOfCode(weDisposeWindow, gDisposeWindow, &ev)) WDisposeEventHandler(&ev, 0);
}

// Windows go first, while the managers they use still exist, and the memory manager goes last
// because records, lists and the queue live in it. Without a ready memory manager there is nothing
// to undo, which also makes a second call harmless.
void WShutdown() {
  if (!MemIsReady()) return;
  if (gPort.window) {
    Rec(gPort.window)->setupCount = 0;
    ISetPort(0, nullptr);
    gPort.window = nullptr;
  }
  // WNew links new windows at the head, so those opened after start-up stand before the internal
  // ones and the loop ends at the first internal window. The set-up count is cleared because
  // WFreeRecord would report a window that is still set up.
  while (gWindowList && !(Rec(gWindowList)->kind & (wkInternal | wkRootLike))) {
    Rec(gWindowList)->setupCount = 0;
    WDispose(gWindowList);
  }
  // WDispose only posted the disposals, so the records are freed here, before the managers below
  // are finished.
  DrainQueue();
  WDisposeTimers();
  IMgrFinish();
  gWindowImage = 0;
  TMgrFinish();
  DMgrFinish();
  DeviceCloseAll();
  NCShutdown();
  DdeShutdown();
  RShutdown();
  (void)DeviceThreadsShutdown();
  FunnyQDispose();
  DBShutdownHook();
  OleShutdown();
  while (gWindowList) WDispose(gWindowList);
  // The internal windows were unlinked just before. The root window's record is freed through the
  // queue; the dispose window posts nothing for itself.
  DrainQueue();
  // The dispose window frees the others and is freed last.
  if (gDisposeWindow) (void)WFreeRecord(gDisposeWindow);
  gRootWindow = nullptr;
  if (gPort.clipRgn) {
    DeleteObject(static_cast<HRGN>(gPort.clipRgn));
    DCountHostObject(-1);
  }
  gPort.clipRgn = nullptr;
  // A device context the port still holds goes back to its window now; the host windows go next.
  if (gPort.windowDC) {
    ReleaseDC(static_cast<HWND>(gPort.windowHost), static_cast<HDC>(gPort.windowDC));
    DCountHostObject(-1);
  }
  gPort.windowDC = nullptr;
  gPort.windowHost = nullptr;
  gPort.dc = nullptr;
  if (gMainFrame) DestroyWindow(gMainFrame);
  gMainFrame = nullptr;
  DeviceSetFrameWindow(nullptr);
  DRemoveColorTable();
  HINSTANCE inst = static_cast<HINSTANCE>(WInstanceHandle());
  UnregisterClassA(kFrameClass, inst);
  UnregisterClassA(kDocClass, inst);
  UnregisterClassA(kMenuClass, inst);
  MemShutdown();
}

// ---- Window records ----

void WKindToStyle(uInt32 kind, const char** cls, uInt32* style, uInt32* exStyle) {
  *cls = (kind & wkModal) && (kind & wkFloating) ? kMenuClass : kDocClass;
  DWORD s = 0, x = 0;
  if (kind & wkDocument) {
    s |= WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    // The edge styles go to every host outside the NT family and to NT from 3.51 on. NT 3.50 fails
    // all three tests and gets none.
    if (!gIsNT || gMajor > 3 || gMinor >= 51) x |= WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE;
  } else {
    s |= WS_POPUP | WS_CLIPCHILDREN;
    if (kind & wkBorderedPopup) s |= WS_BORDER;
  }
  if ((kind & wkModal) && !(kind & wkFloating)) x |= WS_EX_DLGMODALFRAME;
  if (kind & wkFloating) x |= WS_EX_TOPMOST;
  if (kind & wkResizable) s |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  // A modal window gets no minimise box even when its kind asks for one.
  if ((kind & wkMinimisable) && !(kind & wkModal)) {
    s |= WS_MINIMIZEBOX;
    x |= WS_EX_APPWINDOW;
  }
  *style = s;
  *exStyle = x;
}

void WAdjustHostRect(uInt32 style, uInt32 exStyle, const Rect* content, Rect* outer) {
  // Hosts before NT 4 measure a modal frame without its thick border.
  if (gIsNT && gMajor < 4 && (exStyle & WS_EX_DLGMODALFRAME)) style &= ~uInt32(WS_THICKFRAME);
  // The rectangle given is the content area, and the host grows it outwards by caption and
  // borders. The styles passed must be those of the window itself, or the content ends up with
  // another size.
  RECT r = {content->left, content->top, content->right, content->bottom};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  *outer = WMakeRect(r.left, r.top, r.right, r.bottom);
}

// The window is made without WS_VISIBLE, so it stays hidden until WShowHost. The title is turned
// from a length byte and text into a terminated string, 255 characters at most. On an error *out
// is left as it was.
MgErr WCreateHostWindow(uInt32 kind, ConstPStr title, const Rect* bounds, void* after, void** out) {
  if (kind & (wkInternal | wkUnlisted)) {
    DBFailure("window", 1501, "WCreateHostWindow: an internal window gets no host window");
    return kErrImageMem;
  }
  if (!out) {
    DBFailure("window", 1502, "WCreateHostWindow: no place for the host window");
    return kErrImageMem;
  }
  char text[256];
  size_t n = title ? title[0] : 0;
  if (n) memcpy(text, title + 1, n);
  text[n] = 0;
  const char* cls;
  uInt32 style, exStyle;
  WKindToStyle(kind, &cls, &style, &exStyle);
  Rect outer;
  WAdjustHostRect(style, exStyle, bounds, &outer);
  // Only NT before 3.51 is given no extended styles.
  bool oldNT = gIsNT && gMajor == 3 && gMinor < 51;
  HWND host = CreateWindowExA(oldNT ? 0 : exStyle, cls, text, style, outer.left, outer.top, outer.right - outer.left,
                              outer.bottom - outer.top, gMainFrame, nullptr, static_cast<HINSTANCE>(WInstanceHandle()),
                              nullptr);
  if (!host) return kErrImageMem;
  if (HMENU sys = (style & WS_SYSMENU) ? GetSystemMenu(host, FALSE) : nullptr) {
    if (!(style & WS_MAXIMIZEBOX)) {
      DeleteMenu(sys, SC_MAXIMIZE, MF_BYCOMMAND);
      DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND);
      DeleteMenu(sys, SC_RESTORE, MF_BYCOMMAND);
    }
    if (!(style & WS_MINIMIZEBOX)) DeleteMenu(sys, SC_MINIMIZE, MF_BYCOMMAND);
    // After the deletions above, a menu without both boxes reads Move, separator, Close. The
    // separator stands at position 1 and is removed. If Minimise was kept, it stands at position 1
    // instead and the test leaves the menu alone.
    if (!(style & WS_MAXIMIZEBOX) && (GetMenuState(sys, 1, MF_BYPOSITION) & MF_SEPARATOR))
      DeleteMenu(sys, 1, MF_BYPOSITION);
    if (!(kind & wkClosable)) EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  WPlaceHostWindow(host, after);
  *out = host;
  return kNoErr;
}

void WPlaceHostWindow(void* hostArg, void* after) {
  HWND host = static_cast<HWND>(hostArg);
  if (!host) return;
  // A topmost window stays in the topmost band: HWND_TOP would not be its own group, so the
  // insertion point follows the window's extended style when none is given.
  bool topmost = (GetWindowLongA(host, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  HWND insertAfter = static_cast<HWND>(after);
  if (!insertAfter) insertAfter = topmost ? HWND_TOPMOST : HWND_TOP;
  SetWindowPos(host, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void WDestroyHostWindow(void* host) {
  if (host) DestroyWindow(static_cast<HWND>(host));
}

// Null means only that there was no memory for the record. If the host refuses its window, the
// record is returned all the same without a host, and the geometry functions then work from
// hostWhere and portRect. The events run in the order create, then show.
WindowRec** WNew(uInt32 kind, ConstPStr title, WEventHandler handler, Rect* bounds, int32, int32 show,
                 uInt32 userData) {
  WindowRec** w = reinterpret_cast<WindowRec**>(AZNewHandleClear(int32(sizeof(WindowRec))));
  if (!w) return nullptr;
  Rec(w)->handler = handler;
  Rec(w)->userData = userData;
  Rec(w)->kind = kind;
  Rec(w)->cursorId = -1;
  if (!(kind & wkUnlisted)) {
    Rec(w)->next = gWindowList;
    gWindowList = w;
  }
  if (kind & wkInternal) return w;
  // An empty or inverted rectangle becomes 5 by 5 at the origin. The change is written into the
  // caller's rectangle.
  if (bounds->bottom <= bounds->top || bounds->right <= bounds->left) *bounds = {0, 0, 5, 5};
  Rec(w)->mouseRgn = CreateRectRgn(0, 0, 0, 0);
  Rec(w)->portRect = {0, 0, int16(bounds->bottom - bounds->top), int16(bounds->right - bounds->left)};
  if (!(kind & wkUnlisted)) {
    // A plain window shown while modal windows are up goes behind the oldest of them.
    HWND after = nullptr;
    if (!(kind & (wkModal | wkFloating)) && gModalList) {
      // The walk ends at the oldest modal window, since the list has the newest first. Standing
      // behind that one puts the new window behind the others too. A floating modal window gives
      // no place.
      WindowRec** last = gModalList;
      while (Rec(last)->nextModal) last = Rec(last)->nextModal;
      if (!IsFloating(last)) after = HostOf(last);
    }
    void* host = nullptr;
    if (WCreateHostWindow(kind, title, bounds, after, &host) == kNoErr) {
      Rec(w)->host = host;
      // Until this line the extra word is 0, so messages the host sends while creating the window
      // find no record and get default handling. From here on they reach the record.
      SetWindowLongA(static_cast<HWND>(host), 0, LONG(uintptr_t(w)));
      RECT c;
      GetClientRect(static_cast<HWND>(host), &c);
      // The client area is measured instead of trusting the request, because the host may have
      // made the window larger or smaller.
      Rec(w)->portRect = {0, 0, int16(c.bottom), int16(c.right)};
      POINT o = {0, 0};
      ClientToScreen(static_cast<HWND>(host), &o);
      Rec(w)->hostWhere = PackPoint(o.x, o.y);
    }
  }
  if (!Rec(w)->host) Rec(w)->hostWhere = PackPoint(bounds->left, bounds->top);
  // Document windows take drops from other programs; the window's drop handler decides.
  if ((kind & wkDocument) && Rec(w)->host) WAcceptDrops(w, nullptr);
  Rec(w)->clipSet = 0;
  (void)WUpdateDepth(w);
  BuildVisRgn(w);
  Rec(w)->restoreRect = *bounds;
  DispatchSimple(w, weWindCreate);
  if (show) {
    // Such a floater is not shown while a modal window is up. Marked as hidden by the manager, it
    // appears when WShowFloaters runs after the last modal window is gone.
    if (gModalList && (kind & wkFloating) && !(kind & (wkModal | wkFloatOverModal))) Rec(w)->hiddenByManager = 1;
    else WShow(w);
  }
  return w;
}

// Closing has two stages. Here the window is hidden, unlinked and loses its handler; the record
// itself is freed when the posted dispose event is handled. So a handler may close its own window
// and still return through code that reads the record.
void WDispose(WindowRec** w) {
  if (!w) return;
  if (w == gDeferred) WFlushDeferredPort();
  if (Rec(w)->host) WHide(w);
  WEvent ev{};
  ev.code = weDisposeWindow;
  ev.window = gDisposeWindow ? gDisposeWindow : kWRootWindow;
  ev.data[0] = uInt32(uintptr_t(w));
  if (gDisposeWindow && w != gDisposeWindow) (void)WPostEvent(&ev, 0, kWPostTopLevel);
  // QXDChildProc gives host messages of a disposing window default handling, and WDone no longer
  // keeps such a window as the deferred port.
  Rec(w)->disposing = 1;
  Rec(w)->handler = nullptr;
  WLinkModal(w, 0);
  if (gFocus == w) gFocus = nullptr;
  if (!(Rec(w)->kind & wkUnlisted)) Unlink(w);
  // Without a dispose window (before start-up, after shut-down) no event would free the record
  // later: it is freed now, the events queued for it first.
  if (!gDisposeWindow) {
    WFlushWindowEvents(w);
    (void)WFreeRecord(w);
  }
}

MgErr WFreeRecord(WindowRec** w) {
  if (!w) return kErrNullWindow;
  MgErr err = kNoErr;
  // A window still in use is reported and freed all the same: the port lets go of it first, so
  // that neither the record nor its host window is kept for ever nor left behind in the port.
  if (w == gPort.window) {
    DBError("window", 2176, kErrWindowMixup, "WFreeRecord: window is the current port");
    ISetPort(0, nullptr);
    gPort.window = nullptr;
    err = kErrWindowMixup;
  }
  if (Rec(w)->setupCount != 0) {
    DBError("window", 2178, kErrWindowMixup, "WFreeRecord: window still set up");
    Rec(w)->setupCount = 0;
    err = kErrWindowMixup;
  }
  WKillWindowTimers(w);
  TForgetWindow(w);
  // A record freed by hand leaves no queued disposal behind to free it a second time.
  WFlushEventsNaming(weDisposeWindow, uInt32(uintptr_t(w)));
  if (Rec(w)->mouseRgn) DeleteObject(static_cast<HRGN>(Rec(w)->mouseRgn));
  if (Rec(w)->visRgn) DeleteObject(static_cast<HRGN>(Rec(w)->visRgn));
  if (Rec(w)->dropTarget) WRefuseDrops(w);
  if (HWND host = HostOf(w)) {
    // Destroying the host window sends it further messages. With the extra word at 0 they find no
    // record, instead of one that is about to be freed.
    SetWindowLongA(host, 0, 0);
    WDestroyHostWindow(host);
  }
  // The fixed references are dropped together with the record. After this a null gDisposeWindow
  // makes WDispose free records at once.
  if (w == gRootWindow) gRootWindow = nullptr;
  if (w == gDisposeWindow) gDisposeWindow = nullptr;
  if (w == gFocus) gFocus = nullptr;
  memset(*w, 0, sizeof(WindowRec));
  MgErr freed = AZDisposeHandle(reinterpret_cast<Handle>(w));
  // An earlier misuse error takes precedence over the result of freeing; the record is freed in
  // both cases.
  return err != kNoErr ? err : freed;
}

// The host's class and styles follow from the kind, so most changes need a new host window. An
// open offscreen image or a paint in progress is tied to the old one, hence the two refusals.
MgErr WSetKind(WindowRec** w, uInt32 kind) {
  if (!w) return kErrNullWindow;
  if (Rec(w)->portImage) {
    DBFailure("window", 1399, "WSetKind: the window has an offscreen image open");
    return kErrWindowMixup;
  }
  if (Rec(w)->paintDC) {
    DBFailure("window", 1400, "WSetKind: called while the window paints");
    return kErrWindowMixup;
  }
  uInt32 old = Rec(w)->kind;
  if (old == kind) return kNoErr;
  HWND oldHost = HostOf(w);
  // The exclusive-or leaves only the bits that changed. If that is just the closable bit, the
  // close item is switched and the host window stays; without a host the kind is merely stored.
  if ((old ^ kind) == wkClosable || !oldHost) {
    if (oldHost) WEnableHostClose(oldHost, (kind & wkClosable) ? 1 : 0);
    Rec(w)->kind = kind;
    return kNoErr;
  }
  Rect global;
  WGetGlobalRect(w, &global);
  uInt8 title[256];
  WGetTitle(w, title);
  void* host = nullptr;
  // The new host window is made before the old one is touched, so a failure leaves the window as
  // it was. It is placed right behind the old one, which keeps its place among the other windows.
  MG_TRY(WCreateHostWindow(kind, title, &global, oldHost, &host));
  Bool32 wasShown = Rec(w)->shown;
  WHide(w);
  WEventHandler handler = Rec(w)->handler;
  // The handler hears of the hiding before and the showing after, but of nothing during the swap
  // itself. Both extra words are switched before the old host is destroyed, so its last messages
  // find no record.
  Rec(w)->handler = nullptr;
  SetWindowLongA(oldHost, 0, 0);
  SetWindowLongA(static_cast<HWND>(host), 0, LONG(uintptr_t(w)));
  // The port's device context belongs to the old host: let go of it until the swap is done.
  PortHold hold{};
  if (w == gPort.window) hold = ReleaseWindowPort();
  WDestroyHostWindow(oldHost);
  Rec(w)->host = host;
  Rec(w)->kind = kind;
  BuildVisRgn(w);
  RestoreWindowPort(hold);
  Rec(w)->handler = handler;
  if (wasShown) WShow(w);
  return kNoErr;
}

// The special references are not handles and must not be dereferenced, so the functions that take
// a WindowRef come through here. Null and kWAllWindows are reported and answered with the root
// window; functions that accept them test for them first. The result is null while there is no
// root window, which the callers check.
WindowRec** WResolve(WindowRef ref) {
  WindowRec** w = ref;
  if (ref == kWCurrentWindow) w = gPort.window;
  else if (ref == kWRootWindow) w = gRootWindow;
  else if (ref == kWAllWindows) w = nullptr;
  if (!w) {
    DBError("window", 4196, kErrNullWindow, "WResolve: no such window");
    w = gRootWindow;
  }
  return w;
}

WindowRec** WFirstWindow(int32 zero) { return zero == 0 ? gWindowList : nullptr; }
WindowRec** WNextWindow(WindowRec** w) { return w ? Rec(w)->next : nullptr; }
WindowRec** WFirstModal() { return gModalList; }

// Only listed windows are found, so a window of kind wkUnlisted or a foreign host window gives
// null.
WindowRec** WFromHostWindow(void* host) {
  if (!host) return nullptr;
  for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
    if (Rec(w)->host == host) return w;
  return nullptr;
}

WindowRec** WFindWindowAtPoint(WindowRec** w, Point global) {
  if (w) return w;
  HWND h = WindowFromPoint(POINT{global.h, global.v});
  if (h) h = GetAncestor(h, GA_ROOT);
  return WFromHostWindow(h);
}

// ---- Showing and activation ----

void WShow(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  if (Rec(w)->kind & wkInternal) {
    DBFailure("window", 8201, "WShow: an internal window is never shown");
    return;
  }
  if (Rec(w)->shown) return;
  // Floaters are brought in line before the window appears: a modal window hides those that may
  // not stay over it.
  if (!IsFloating(w)) WShowFloaters(gAppInactive, (gModalList || IsModal(w)) ? 1 : 0);
  WShowHost(w, 1);
}

void WHide(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  // A minimised window counts as not shown, since QXDChildProc cleared the flag, yet its icon is
  // still there. The second test lets it be hidden as well.
  if (!Rec(w)->shown && !WIsIconic(w)) return;
  WShowHost(w, 0);
  if (!IsFloating(w)) WShowFloaters(gAppInactive, gModalList ? 1 : 0);
}

void WSelect(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  if (HWND host = HostOf(w)) {
    // A minimised window is opened first, because raising it alone would leave it an icon.
    if (IsIconic(host)) ShowWindow(host, SW_SHOWNOACTIVATE);
    SetWindowPos(host, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | (IsFloating(w) ? SWP_NOACTIVATE : 0));
  }
  WShow(w);
}

// The window's events and flags change before the host call, so when the host sends its own size
// and activation messages the record already has the new state.
void WShowHost(WindowRec** w, int32 show) {
  WSetVisible(w, show);
  HWND host = HostOf(w);
  // The host call may paint: the port lets go of the window around it.
  PortHold hold{};
  if (host && w == gPort.window) hold = ReleaseWindowPort();
  if (show) {
    if (host) ShowWindow(host, IsFloating(w) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (IsModal(w)) WLinkModal(w, 1);
  } else {
    if (IsModal(w)) {
      WLinkModal(w, 0);
      // The last modal window gone: a window the host activated meanwhile (refused then) is
      // activated by the reactivation, also when no host activation follows.
      if (!gModalList && gMainFrame) PostMessageA(gMainFrame, kFrameMsgReactivate, 0, 0);
    }
    // The host would pick another window itself when the active one is hidden. Activating the
    // frame first leads to its posted reactivation, and WReactivate then chooses the window by
    // this program's rules.
    if (host && !IsFloating(w) && GetActiveWindow() == host && gMainFrame) SetActiveWindow(gMainFrame);
    if (host) ShowWindow(host, SW_HIDE);
  }
  RestoreWindowPort(hold);
}

void WSetVisible(WindowRec** w, int32 visible) {
  uInt32 v = visible ? 1 : 0;
  if (Rec(w)->shown == v) return;
  Rec(w)->shown = 1;  // the handler hears of the change while the window still counts as shown
  WSendShowHide(w, visible);
  Rec(w)->shown = v;
  // A floating window is active exactly while it is shown. Another window loses its active state
  // when hidden, but showing it does not activate it; that is left to WActivate.
  if (IsFloating(w)) WSetActive(w, int32(v));
  else if (!v) WSetActive(w, 0);
}

void WSendShowHide(WindowRec** w, int32 show) {
  // The focus leaves before the hide event is sent. From a floating window it goes to the front
  // window, from another window to none.
  if (!show && gFocus == w) {
    WindowRec** next = nullptr;
    if (IsFloating(w)) next = WGetFront(0);
    WSetFocus(next == w ? nullptr : next);
  }
  SendSimple(w, show ? weWindShow : weWindHide);
}

int32 WActivate(WindowRec** w, int32 activate) {
  // While a modal window is up, a plain window is refused: the modal one is selected again and 0
  // is returned, on which QXDChildProc ends the message. The posted reactivation repeats the
  // correction after the host has finished its activation.
  if (activate && !(Rec(w)->kind & (wkModal | wkFloating)) && gModalList && gModalList != w) {
    if (gMainFrame) PostMessageA(gMainFrame, kFrameMsgReactivate, 0, 0);
    WSelect(gModalList);
    return 0;
  }
  if (IsFloating(w)) WSetActive(w, int32(Rec(w)->shown));
  else WSetActive(w, activate);
  if (activate && !IsFloating(w)) WSetFocus(w);
  return 1;
}

// The event goes out only on a change, and before the flag is written, so during it WIsActive
// still gives the old state.
void WSetActive(WindowRec** w, int32 active) {
  uInt32 a = active ? 1 : 0;
  if (Rec(w)->active == a) return;
  SendSimple(w, a ? weWindActivate : weWindDeactivate);
  Rec(w)->active = a;
}

// No active window means that this thread does not hold the activation, so nothing is forced to
// the front. Otherwise the newest modal window wins; without one it is the topmost visible window
// of this program that does not float, taken in the host's order.
void WReactivate() {
  HWND active = GetActiveWindow();
  if (!active || gHostDialogUp) return;
  if (gModalList) {
    if (HWND host = HostOf(gModalList)) BringWindowToTop(host);
    return;
  }
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
    WindowRec** w = WFromHostWindow(h);
    if (!w || !IsWindowVisible(h) || IsFloating(w)) continue;
    if (h != active) SetActiveWindow(h);
    // Its host is active but its activation was refused while a modal window was up (the host
    // activated it before the modal window went): without this its clicks would be ignored
    // until the next activation.
    else if (!Rec(w)->active) (void)WActivate(w, 1);
    return;
  }
}

void WLinkModal(WindowRec** w, int32 mode) {
  if (!w) {
    DBFailure("window", 8297, "WLinkModal: no window");
    return;
  }
  // The window is taken out first in both modes and with mode 1 put at the head again. Showing a
  // modal window a second time therefore moves it to the front and does not enter it twice.
  if (gModalList == w) {
    gModalList = Rec(w)->nextModal;
  } else {
    for (WindowRec** p = gModalList; p; p = Rec(p)->nextModal) {
      if (Rec(p)->nextModal == w) {
        Rec(p)->nextModal = Rec(w)->nextModal;
        break;
      }
    }
  }
  Rec(w)->nextModal = nullptr;
  if (mode == 1) {
    Rec(w)->nextModal = gModalList;
    gModalList = w;
  }
}

// Three cases are told apart. With hide set, every shown floater goes. With no modal window, those
// marked by the manager come back. With one, only floaters of kind wkFloatOverModal stay or come
// back. The mark hiddenByManager separates them from floaters the program itself has hidden, which
// are not brought back.
void WShowFloaters(int32 hide, int32 modalShown) {
  if (gHostDialogUp) return;
  for (WindowRec** w = gWindowList; w; w = Rec(w)->next) {
    if (!IsFloating(w) || (Rec(w)->kind & wkInternal)) continue;
    bool stays = (Rec(w)->kind & wkFloatOverModal) != 0;
    if (hide) {
      if (Rec(w)->shown) {
        WShowHost(w, 0);
        Rec(w)->hiddenByManager = 1;
      }
    } else if (!modalShown) {
      if (Rec(w)->hiddenByManager) {
        Rec(w)->hiddenByManager = 0;
        WShowHost(w, 1);
      }
    } else if (Rec(w)->shown && !stays) {
      WShowHost(w, 0);
      Rec(w)->hiddenByManager = 1;
    } else if (Rec(w)->hiddenByManager && stays) {
      Rec(w)->hiddenByManager = 0;
      WShowHost(w, 1);
    }
  }
}

void WUpdateFloaters(int32 hide) { WShowFloaters(hide, gModalList ? 1 : 0); }

void WSetFocus(WindowRec** w) {
  if (w == gFocus || gFocusChanging) return;
  // While the two events run, gFocus still names the old window and a nested WSetFocus is ignored.
  // Each side is told the other's handle in data[0], 0 for none.
  gFocusChanging = 1;
  WindowRec** old = gFocus;
  if (old) SendSimple(old, weFillFocus, uInt32(uintptr_t(w)));
  if (w) SendSimple(w, weSetFocus, uInt32(uintptr_t(old)));
  gFocus = w;
  gFocusChanging = 0;
}

WindowRec** WGetFocus() { return gFocus; }

int32 WIsShown(WindowRef ref) {
  if (!ref) return 0;
  WindowRec** w = WResolve(ref);
  return w && Rec(w)->shown ? 1 : 0;
}

int32 WIsActive(WindowRef ref) {
  if (!ref) return 0;
  WindowRec** w = WResolve(ref);
  return w && Rec(w)->active ? 1 : 0;
}

int32 WIsIconic(WindowRef ref) {
  if (!ref) return 0;
  HWND host = HostOf(WResolve(ref));
  return host && IsIconic(host) ? 1 : 0;
}

int32 WIsZoomed(WindowRef ref) {
  if (!ref) return 0;
  HWND host = HostOf(WResolve(ref));
  return host && IsZoomed(host) ? 1 : 0;
}

void WSetZoomed(WindowRef ref, int32 zoom) {
  WindowRec** w = WResolve(ref);
  HWND host = HostOf(w);
  if (!host || !(Rec(w)->kind & wkResizable) || WIsZoomed(w) == (zoom ? 1 : 0)) return;
  // The rectangle is measured before the host call, because afterwards it is that of the maximised
  // window. It is stored only when zooming in, so a restore keeps the remembered one.
  Rect kept;
  WGetGlobalRect(w, &kept);
  ShowWindow(host, zoom ? SW_MAXIMIZE : SW_RESTORE);
  if (zoom) Rec(w)->restoreRect = kept;
}

// The newest modal window comes first, unless it floats. Otherwise the active flag in the records
// decides, not the host's order, so the answer can be null while the program is in the background.
WindowRec** WGetFront(int32) {
  if (gModalList && !IsFloating(gModalList)) return gModalList;
  for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
    if (!IsFloating(w) && Rec(w)->active) return w;
  return nullptr;
}

WindowRec** WFirstNonFloating() {
  for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
    if (!IsFloating(w)) return w;
  return nullptr;
}

// ---- Geometry ----

Point WSetPackedPoint(int32 x, int32 y) { return Point{int16(y), int16(x)}; }
Rect WMakeRect(int32 left, int32 top, int32 right, int32 bottom) {
  return Rect{int16(top), int16(left), int16(bottom), int16(right)};
}

// The screen point of a resolved window's content origin.
static Point TopLeftOf(WindowRec** w) {
  // With a host window the host is asked each time, since hostWhere is brought up to date only
  // when a move is handled. Without one the stored position is all there is.
  if (HWND host = HostOf(w)) {
    POINT o = {0, 0};
    ClientToScreen(host, &o);
    return WSetPackedPoint(o.x, o.y);
  }
  return Unpack(Rec(w)->hostWhere);
}

void WGetTopLeft(WindowRef ref, Point* p) {
  if (WindowRec** w = WResolve(ref)) *p = TopLeftOf(w);
}

// A resolved window's content rectangle on the screen.
static Rect GlobalRectOf(WindowRec** w) {
  const Point o = TopLeftOf(w);
  const Rect& pr = Rec(w)->portRect;
  return {o.v, o.h, int16(o.v + pr.bottom - pr.top), int16(o.h + pr.right - pr.left)};
}

void WGetGlobalRect(WindowRef ref, Rect* r) {
  if (WindowRec** w = WResolve(ref)) *r = GlobalRectOf(w);
}

void WGetBoundsGlobal(WindowRef ref, Rect* r) {
  Point a = {r->top, r->left}, b = {r->bottom, r->right};
  WLocalToGlobal(ref, &a);
  WLocalToGlobal(ref, &b);
  *r = {a.v, a.h, b.v, b.h};
}

void WGetPortRect(WindowRef ref, Rect* r) {
  if (WindowRec** w = WResolve(ref)) *r = Rec(w)->portRect;
}

void WSaveRestoreRect(WindowRef ref, const Rect* r) {
  if (WindowRec** w = WResolve(ref)) Rec(w)->restoreRect = *r;
}

void WGlobalToLocal(WindowRef ref, Point* p) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  const Point o = TopLeftOf(w);
  // The port's own origin is added, which differs from 0 after WSetOrigin. With the content at 200
  // on the screen and portRect.left at 50, the global 230 becomes 230 - 200 + 50 = 80;
  // WLocalToGlobal turns 80 back into 230.
  p->h = int16(p->h - o.h + Rec(w)->portRect.left);
  p->v = int16(p->v - o.v + Rec(w)->portRect.top);
}

void WLocalToGlobal(WindowRef ref, Point* p) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  const Point o = TopLeftOf(w);
  p->h = int16(p->h + o.h - Rec(w)->portRect.left);
  p->v = int16(p->v + o.v - Rec(w)->portRect.top);
}

void WMoveTo(WindowRef ref, int32 h, int32 v) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  Rect r = GlobalRectOf(w);
  // Both edges are shifted by the same distance, so the size stays and only the place changes.
  int16 dh = int16(h - r.left), dv = int16(v - r.top);
  r = {int16(r.top + dv), int16(r.left + dh), int16(r.bottom + dv), int16(r.right + dh)};
  WSetHostRect(w, &r);
}

void WSetGlobalRect(WindowRef ref, const Rect* r) {
  if (WindowRec** w = WResolve(ref)) WSetHostRect(w, r);
}

// The rectangle is the content area in screen coordinates; the frame is added here from the
// window's present styles. Minimised and maximised windows are put back to normal first, so the
// rectangle applies to the normal window.
void WSetHostRect(WindowRec** w, const Rect* r) {
  HWND host = HostOf(w);
  int32 width = r->right - r->left, height = r->bottom - r->top;
  if (host) {
    if (IsIconic(host)) ShowWindow(host, SW_SHOWNOACTIVATE);
    if (IsZoomed(host)) ShowWindow(host, SW_SHOWNOACTIVATE);
    Rect outer;
    WAdjustHostRect(uInt32(GetWindowLongA(host, GWL_STYLE)), uInt32(GetWindowLongA(host, GWL_EXSTYLE)), r, &outer);
    SetWindowPos(host, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The host may limit the size, so the record takes the client area as it really came out.
    RECT c;
    GetClientRect(host, &c);
    width = c.right;
    height = c.bottom;
    // The port's visible area changed with the host: select it again.
    if (w == gPort.window && gPort.image) RestoreWindowPort(ReleaseWindowPort());
  }
  // The host has usually sent its own move and size messages by now, and QXDChildProc has passed
  // them on. WHostMoved and WHostSized compare with the record first, so a second call with the
  // same values sends no second event.
  WHostMoved(w, r->left, r->top);
  WHostSized(w, width, height);
}

void WHostMoved(WindowRec** w, int32 h, int32 v) {
  uInt32 where = PackPoint(h, v);
  if (Rec(w)->hostWhere == where) return;
  Rec(w)->hostWhere = where;
  DispatchSimple(w, weWindMove);
}

void WHostSized(WindowRec** w, int32 width, int32 height) {
  Rect& pr = Rec(w)->portRect;
  if (pr.right - pr.left == width && pr.bottom - pr.top == height) return;
  pr.bottom = int16(pr.top + height);
  pr.right = int16(pr.left + width);
  // The visible region is rebuilt before the size event, so that a handler which draws at once can
  // reach the new area.
  BuildVisRgn(w);
  DispatchSimple(w, weWindSize);
}

void WGetScreenOffset(uInt32 kind, Rect* r) {
  const char* cls;
  uInt32 style, exStyle;
  WKindToStyle(kind, &cls, &style, &exStyle);
  // Framing an empty content rectangle leaves only the thickness of the frame. An outer rectangle
  // with top -23, left -4, bottom 4 and right 4 gives the offsets 23, 4, 4 and 4.
  Rect empty = {0, 0, 0, 0}, outer;
  WAdjustHostRect(style, exStyle, &empty, &outer);
  *r = {int16(-outer.top), int16(-outer.left), outer.bottom, outer.right};
}

void WGetScreenRect(int32, Rect* r) {
  *r = WMakeRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// Starts from the whole screen and takes off a task bar that is always on top and does not hide
// itself. Hosts below version 4 are not asked. The requests go through the seam when one is set.
void WGetWorkArea(int32, Rect* r) {
  WGetScreenRect(0, r);
  if (gMajor < 4) return;
  APPBARDATA bar{};
  bar.cbSize = sizeof bar;
  auto ask = [&bar](uInt32 message) -> uintptr_t {
    return gAppBarSeam ? gAppBarSeam(message, &bar) : SHAppBarMessage(message, &bar);
  };
  UINT state = UINT(ask(ABM_GETSTATE));
  if (!(state & ABS_ALWAYSONTOP) || (state & ABS_AUTOHIDE)) return;
  if (!ask(ABM_GETTASKBARPOS)) return;
  const RECT& t = bar.rc;
  // A bar as tall as the screen stands at the left or right, one as wide at the top or bottom. On
  // a screen of 1024 by 768 a bar from 740 to 768 over the full width fails the first test and
  // passes the second, and lowers the bottom to 740.
  if (t.top <= r->top && t.bottom >= r->bottom) {
    if (t.left <= r->left) r->left = int16(t.right);
    else r->right = int16(t.left);
  } else if (t.left <= r->left && t.right >= r->right) {
    if (t.bottom >= r->bottom) r->bottom = int16(t.top);
    else r->top = int16(t.bottom);
  }
}

// ---- Accessors ----

uInt32 WGetKind(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  return w ? Rec(w)->kind : 0;
}

void WSetHandler(WindowRef ref, WEventHandler handler) {
  if (WindowRec** w = WResolve(ref)) Rec(w)->handler = handler;
}

WEventHandler WGetHandler(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  return w ? Rec(w)->handler : nullptr;
}

void WSetData(WindowRef ref, uInt32 data) {
  if (WindowRec** w = WResolve(ref)) Rec(w)->userData = data;
}

uInt32 WGetData(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  return w ? Rec(w)->userData : 0;
}

void WSetTitle(WindowRef ref, ConstPStr title) {
  if (!ref) {
    DBError("window", 3774, kErrNullWindow, "WSetTitle: no window");
    return;
  }
  HWND host = HostOf(WResolve(ref));
  if (!host) return;
  char text[256];
  size_t n = title ? title[0] : 0;
  if (n) memcpy(text, title + 1, n);
  text[n] = 0;
  SetWindowTextA(host, text);
}

void WGetTitle(WindowRef ref, PStr title) {
  title[0] = 0;
  WindowRec** w = WResolve(ref);
  if (!w) return;
  const char* fixed = (Rec(w)->kind & wkInternal)   ? "Event handler"
                      : (Rec(w)->kind & wkRootLike) ? "Root window"
                                                    : nullptr;
  // Windows without a host title get a fixed name instead. The title is returned with its length
  // in the first byte.
  if (fixed) {
    title[0] = uInt8(strlen(fixed));
    memcpy(title + 1, fixed, title[0]);
    return;
  }
  if (HWND host = HostOf(w)) {
    char text[256];
    int n = GetWindowTextA(host, text, sizeof text);
    n = std::max(0, std::min(n, 255));
    title[0] = uInt8(n);
    memcpy(title + 1, text, size_t(n));
  }
}

void WEnableHostClose(void* host, int32 enable) {
  if (!host) {
    DBFailure("window", 7583, "WEnableHostClose: no host window");
    return;
  }
  if (HMENU sys = GetSystemMenu(static_cast<HWND>(host), FALSE))
    EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void WEnableClose(WindowRef ref, int32 enable) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  // The kind bit and the menu item change together, because the close messages in QXDChildProc are
  // decided by the bit alone.
  if (enable) Rec(w)->kind |= wkClosable;
  else Rec(w)->kind &= ~uInt32(wkClosable);
  if (HWND host = HostOf(w)) WEnableHostClose(host, enable);
}

void WSendClose(WindowRef ref) { DispatchSimple(WResolve(ref), weWindClose); }
void WSendCreate(WindowRef ref) { DispatchSimple(WResolve(ref), weWindCreate); }

namespace {
// Older display modes spread a pixel over planes: 1 bit in 4 planes and 4 bits in 1 plane both
// give depth 4.
int32 DepthOf(HDC dc) { return dc ? GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) : 0; }
}  // namespace

int32 WUpdateDepth(WindowRec** w) {
  int32 depth = 0;
  // The port's device context is used when this window is the port; otherwise one is borrowed. A
  // window without a host gets null, for which the host lends the context of the screen. The
  // answer is 1 only when the depth changed.
  if (w == gPort.window && gPort.dc) {
    depth = DepthOf(static_cast<HDC>(gPort.dc));
  } else {
    HWND host = HostOf(w);
    HDC dc = GetDC(host);
    depth = DepthOf(dc);
    ReleaseDC(host, dc);
  }
  if (Rec(w)->depth == uInt16(depth)) return 0;
  Rec(w)->depth = uInt16(depth);
  return 1;
}

int32 WGetDepth(WindowRef ref) {
  if (ref) {
    WindowRec** w = WResolve(ref);
    if (w && Rec(w)->depth) return Rec(w)->depth;
  }
  // The screen's depth is asked once and kept; a window with a depth of its own does not come this
  // far.
  if (gScreenDepth == 0) {
    HDC dc = GetDC(nullptr);
    gScreenDepth = DepthOf(dc);
    ReleaseDC(nullptr, dc);
    if (gScreenDepth <= 0) DBFailure("window", 1886, "WGetDepth: the screen has no depth");
  }
  return gScreenDepth;
}

WindowRec** WRootWindow() { return gRootWindow; }
WindowRec** WDisposeWindow() { return gDisposeWindow; }
WindowRec** WCurrentWindow() { return gPort.window; }
void WSetCurrentWindow(WindowRec** w) { gPort.window = w; }

void WSetClipRgn(void* region) {
  if (!region) {
    DBFailure("window", 7646, "WSetClipRgn: no region");
    return;
  }
  // The region is copied, so the caller keeps ownership of the one passed in. Its bounding box
  // becomes the port's clip rectangle.
  RECT box;
  GetRgnBox(static_cast<HRGN>(region), &box);
  gPort.clipRect = {int16(box.top), int16(box.left), int16(box.bottom), int16(box.right)};
  if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
  CombineRgn(static_cast<HRGN>(gPort.clipRgn), static_cast<HRGN>(region), nullptr, RGN_COPY);
  if (HDC dc = static_cast<HDC>(gPort.dc)) {
    SelectClipRgn(dc, static_cast<HRGN>(gPort.clipRgn));
    // The stored region is in port coordinates and the device context counts from the window's
    // corner, so the selected clip is shifted by the origin. The context has its own copy, which
    // leaves gPort.clipRgn unshifted.
    OffsetClipRgn(dc, -gPort.originH, -gPort.originV);
  }
}

void WSetOrigin(WindowRef ref, Point p) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  // Port and clip rectangle are shifted by the same distance, so both still cover the same pixels.
  // Moving the origin from 0 to 50 turns a port from 0 to 300 into one from 50 to 350.
  int32 dh = p.h - Rec(w)->portRect.left, dv = p.v - Rec(w)->portRect.top;
  RectOffset(&Rec(w)->portRect, dh, dv);
  if (Rec(w)->clipSet) RectOffset(&Rec(w)->clipRect, dh, dv);
  if (w == gPort.window) DSetOrigin(uInt32(uInt16(p.h)) << 16 | uInt16(p.v));
  BuildVisRgn(w);
}

// ---- Event loops ----

int32 WLoopLevel() { return gLoopLevel; }
Bool32 WCaptureFlag() { return gCaptured; }
// Captured tracking counts as one more level. The main loop alone is 1 and passes; the main loop
// with tracking, or a second loop inside it, makes 2 and does not.
int32 WAtTopLevel() { return gLoopLevel + (gCaptured ? 1 : 0) < 2 ? 1 : 0; }
void WStopEventLoop() { gRunning = 0; }
int32 WTrackState() { return gTrackState; }
void WSetCaptureLost() {
  if (gCaptured) gTrackState = 2;
}
Bool32 WAppInactive() { return gAppInactive; }
void WSetAppInactive(Bool32 inactive) { gAppInactive = inactive ? 1 : 0; }

void WCaptureMouse() {
  if (gCaptured) {
    DBFailure("window", 2558, "WCaptureMouse: the mouse is captured already");
    return;
  }
  gCaptured = 1;
  gTrackState = 0;
  if (HWND host = HostOf(gPort.window)) SetCapture(host);
}

void WReleaseMouse() {
  const Bool32 captured = gCaptured;
  gCaptured = 0;  // first: the host's capture notice of this release is no loss
  if (captured) ReleaseCapture();
}
Bool32 WQuitFlag() { return gQuit; }
void WResetQuit() { gQuit = 0; }

void WQuit() {
  gQuit = 1;
  // The flag ends the loops of this file, and the posted message wakes a loop that is waiting for
  // the host.
  PostQuitMessage(0);
}

void WSetExecProcs(int32 (*slice)(int32), int32 (*state)()) {
  gExecSlice = slice;
  gExecState = state;
}

// While the host runs a loop of its own, for moving a window or for its menu, the loops here stand
// still. The polling flag then lets the poll thread send slice messages to the frame, so execution
// goes on. Only changes are passed on, as each one signals the poll thread.
void WSetHostModalLoop(int32 on) {
  Bool32 v = on ? 1 : 0;
  if (gHostModalLoop == v) return;
  gHostModalLoop = v;
  DeviceSetPollingFlag(v);
}

int32 WHostModalLoop() { return gHostModalLoop; }

int32 WRunIdle(int32 arg) {
  // Port deferral is used only here at the top level and is set back to its former state
  // afterwards. A window still deferred after the slice is let go first, so no window is left as
  // the port.
  bool top = WAtTopLevel() != 0;
  if (top && gPort.window) DBFailure("window", 3907, "WRunIdle: a window is the drawing port at the top level");
  // At the top level the set-ups of one slice on one window select its port once.
  Bool32 armed = top ? WArmPortDeferral(1) : 0;
  int32 r = gExecSlice ? gExecSlice(arg) : 0;
  if (top) {
    WFlushDeferredPort();
    (void)WArmPortDeferral(armed);
  }
  return r;
}

// Answers 1 when the caller may wait and puts the length in *ms, -1 for no limit. With 0 there is
// an event or something due already, and *ms is not written. The earlier of the next time-out and
// the optional deadline counts.
int32 WIdleWaitTime(int32 useDeadline, uInt32 deadline, int32* ms) {
  if (WCountEvents() > 0) return 0;
  int32 has = 0;
  uInt32 due = 0;
  NextTimeoutDue(&has, &due);
  if (useDeadline && (!has || TickDiff(deadline, due) < 0)) {
    due = deadline;
    has = 1;
  }
  if (!has) {
    *ms = -1;
    return 1;
  }
  int32 left = TickDiff(due, DeviceTicks());
  // The wait ends one millisecond early so as not to oversleep: 5 left gives 4, 1 left stays 1,
  // and 0 or less means do not wait.
  if (left < 1) return 0;
  *ms = left > 1 ? left - 1 : left;
  return 1;
}

namespace {
bool Listed(WindowRec** w) {
  // Compares handles without following them, so it may be asked about a window that was freed in
  // the meantime.
  for (WindowRec** l = gWindowList; l; l = Rec(l)->next)
    if (l == w) return true;
  return false;
}
}  // namespace

// Each pass handles at most one host message and one queued event and then gives execution a slice
// when it is due. With wait 0 it makes a single pass. The answer tells whether the last pass took
// a host message. Disposed windows and stopped loops are allowed for at the end.
int32 WEventLoop(int32 wait, int32) {
  int32 state = ExecState();
  uInt32 lastSlice = 0;
  WReleaseMouse();
  // A loop entered below the top level (an alert run while the start-up opens a panel, before
  // the main loop) is the top level itself, where slices and events set up their own windows:
  // the window that is the port meanwhile gets it back at the end, if it is still there.
  WindowRec** outerPort = nullptr;
  Rect outerClip{};
  if (gLoopLevel == 0 && gPort.window) {
    WFlushDeferredPort();
    outerPort = gPort.window;
    outerClip = gPort.clipRect;
    WSelectPort(nullptr);
  }
  ++gLoopLevel;
  int32 found = 0;
  while (!gQuit && gRunning) {
    MSG msg;
    found = TakeMessage(&msg);
    int32 ms = 0;
    // The loop sleeps only when no message is waiting and the kernel has no ready work.
    if (!found && wait && state != kExecStateBusy && WIdleWaitTime(0, 0, &ms)) {
      WaitForInput(ms);
      found = TakeMessage(&msg);
    }
    if (found && IsFrameSliceMessage(msg)) found = 0;
    if (found) {
      gLastHostPos = WSetPackedPoint(msg.pt.x, msg.pt.y);
      TranslateMessage(&msg);
      // A press on the frame of a window can start the host's own move or size loop inside the
      // dispatch, so polling must be on before it. It is switched off after each dispatch,
      // whichever message had switched it on.
      if (state != 0 && (msg.message == WM_NCLBUTTONDOWN || msg.message == WM_NCRBUTTONDOWN)) WSetHostModalLoop(1);
      DispatchMessageA(&msg);
      WSetHostModalLoop(0);
    }
    if (gQuit) break;
    WEvent ev;
    // With drop-through clicks on, this release event is taken out of the queue without being
    // delivered; it has a use only for WGetMouseEvent.
    if (WGetNextEvent(&ev) && !(ev.code == weDropThroughUp && gPrefs.dropThroughClicks)) WDispatchEvent(&ev);
    ServiceOccurrences();
    // A message older than the last slice does not start a new one, so a backlog is worked off
    // first, while newer input cannot starve execution. After a slice that ended at 1000, a
    // message stamped 990 gives no slice and one stamped 1001 does.
    if (!found || TickDiff(msg.time, lastSlice) > 0) {
      state = WRunIdle(gAppInactive);
      lastSlice = DeviceTicks();
    } else {
      state = ExecState();
    }
    // Memory is compacted only in the outermost loop, where no handler of an outer loop is still
    // at work.
    if (gLoopLevel == 1 && AZTakeCompactRequest()) (void)AZCompact();
    if (wait && gLoopLevel == 1 && WOverrideCursor()) (void)WSetOverrideCursor(0);
    if (!wait) gRunning = 0;
  }
  --gLoopLevel;
  gRunning = 1;
  if (outerPort && Listed(outerPort) && !Rec(outerPort)->disposing) {
    WSelectPort(outerPort);
    (void)DSetClip(&outerClip);
  }
  return found;
}

namespace {
const WScriptedEvent* gScript;
int32 gScriptCount, gScriptTaken;
uInt32 gScriptClock;

uInt32 ScriptClock() { return gScriptClock; }

void TakeScripted(WEvent* event, WindowRec** w) {
  // A script that has run out ends the tracking, so a tracking loop under test comes to its end.
  if (gScriptTaken >= gScriptCount) {
    event->code = weTrackEnd;
    return;
  }
  const WScriptedEvent& s = gScript[gScriptTaken++];
  gScriptClock += uInt32(s.advanceMs);
  event->code = s.code;
  event->data[1] = Pack(s.global);
  Point local = s.global;
  if (w) WGlobalToLocal(w, &local);
  event->data[0] = Pack(local);
  event->data[2] = s.modifiers;
  event->data[3] = s.character;
  event->data[4] = uInt16(s.vkey);
  gLastStamped = s.global;
}
}  // namespace

void WSetMouseScript(const WScriptedEvent* events, int32 count) {
  gScriptTaken = 0;
  if (events && count > 0) {
    gScript = events;
    gScriptCount = count;
    // The clock is kept between scripts, so a later script goes on from where the earlier one
    // stopped.
    if (!gScriptClock) gScriptClock = 100000;
    DeviceSetTickProc(ScriptClock);
  } else {
    gScript = nullptr;
    gScriptCount = 0;
    DeviceSetTickProc(nullptr);
  }
}

int32 WMouseScriptTaken() { return gScriptTaken; }
uInt32 WMouseScriptClock() { return gScriptClock; }

// Gives the next event of a captured tracking. A negative time-out waits without limit, 0 does not
// sleep, and a positive one ends in weMouseIdle when it has passed. Events of the tracking window
// are returned; everything else is dispatched from here, so other windows and execution go on
// meanwhile.
void WGetMouseEvent(WEvent* event, int32 timeout) {
  memset(event, 0, sizeof *event);
  WindowRec** w = gPort.window;
  event->window = w;
  if (gScript) {
    TakeScripted(event, w);
    return;
  }
  if (gTrackState == 1) {
    DBFailure("window", 2600, "WGetMouseEvent: asked again after the end of tracking");
    event->code = weTrackEnd;
    return;
  }
  // The end of tracking is handed out once and recorded as 1. Without this end a caller would keep
  // waiting for a release that goes to another window.
  if (!gCaptured || gAppInactive || gTrackState == 2) {
    event->code = weTrackEnd;
    gTrackState = 1;
    return;
  }
  // Without a time-out there is no deadline to sleep towards.
  const bool timed = timeout >= 0;
  const uInt32 deadline = DeviceTicks() + uInt32(timed ? timeout : 0);
  // The mark starts one above the last slice, so the first pass runs a slice at once. Later a
  // message sets it to its own time and an empty pass to one tick after the slice, which makes the
  // next pass run one.
  uInt32 lastSlice = 0, mark = 1;
  int32 state = ExecState();
  HWND host = HostOf(w);
  for (;;) {
    if (TickDiff(mark, lastSlice) > 0) {
      state = WRunIdle(1);
      lastSlice = DeviceTicks();
    }
    WEvent queued;
    if (WGetNextEvent(&queued)) {
      // Here the release of a drop-through click is returned as an ordinary mouse release, which
      // ends the tracking that its press had begun.
      if (queued.code == weDropThroughUp && gPrefs.dropThroughClicks) {
        *event = queued;
        event->code = weMouseUp;
        return;
      }
      WDispatchEvent(&queued);
      state = ExecState();
    }
    MSG msg;
    bool found = TakeMessage(&msg);
    int32 ms = 0;
    if (!found && timeout != 0 && state != kExecStateBusy && WIdleWaitTime(timed ? 1 : 0, deadline, &ms)) {
      WaitForInput(ms);
      found = TakeMessage(&msg);
    }
    if (found && IsFrameSliceMessage(msg)) found = false;
    if (!found) {
      mark = lastSlice + 1;
    } else {
      mark = msg.time;
      gLastHostPos = WSetPackedPoint(msg.pt.x, msg.pt.y);
      bool handled = false;
      if (host && msg.hwnd == host) {
        handled = true;
        switch (msg.message) {
          case WM_KEYDOWN:
          case WM_SYSKEYDOWN:
            // A system key goes to the caller only when it is a modifier pressed alone, reported
            // as weMouseIdle; other system keys are passed on for their character.
            if (WTranslateKeyDown(uInt32(msg.lParam), uInt32(msg.wParam), event) &&
                (msg.message == WM_KEYDOWN || event->code == weMouseIdle)) {
              event->window = w;
              WSetEventWhere(w, event);
              if (msg.message == WM_SYSKEYDOWN && event->code == weKey) event->data[4] = vkPopupMenuBar;
              return;
            }
            // The host makes a key's character only by translating its key down: without this,
            // Escape and the characters never reached a tracking loop.
            TranslateMessage(&msg);
            break;
          case WM_CHAR:
          case WM_SYSCHAR:
            if (WTranslateChar(uInt32(msg.lParam), uInt32(msg.wParam), event)) {
              event->window = w;
              WSetEventWhere(w, event);
              if (msg.message == WM_SYSCHAR) event->data[4] = vkPopupMenuBar;
              return;
            }
            break;
          case WM_KEYUP:
          case WM_SYSKEYUP:
          case WM_DEADCHAR:
          case WM_SYSDEADCHAR: break;
          case WM_MOUSEMOVE:
          case WM_LBUTTONDOWN:
          case WM_LBUTTONUP:
          case WM_RBUTTONDOWN:
          case WM_RBUTTONUP: {
            int32 code = msg.message == WM_MOUSEMOVE     ? weMouseMove
                         : msg.message == WM_LBUTTONDOWN ? weMouseDown
                         : msg.message == WM_RBUTTONDOWN ? wePopupClick
                                                         : weMouseUp;
            uInt32 mods = WGetModifiers();
            if (msg.message == WM_LBUTTONDOWN) mods |= WCountClicks(msg.time, gLastHostPos, 1);
            if (msg.message == WM_RBUTTONDOWN) mods |= WCountClicks(msg.time, gLastHostPos, 2);
            // A move to the position last stamped is no move: the host also sends one when nothing
            // but the windows below the pointer changed.
            if (code == weMouseMove && gLastHostPos.h == gLastStamped.h && gLastHostPos.v == gLastStamped.v)
              code = weMouseIdle;
            memset(event, 0, sizeof *event);
            event->code = code;
            event->window = w;
            event->data[2] = mods;
            WSetEventWhere(w, event);
            return;
          }
          case WM_MBUTTONDOWN:
          case WM_MBUTTONUP:
          case WM_LBUTTONDBLCLK:
          case WM_RBUTTONDBLCLK:
          case WM_MBUTTONDBLCLK:
            // No event of their own while tracking: dropped.
            break;
          // Messages not listed, such as painting, get the normal dispatch even though they belong
          // to the tracking window.
          default: handled = false;
        }
      }
      if (!handled) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        WSetHostModalLoop(0);
        // After a dispatched message the next pass follows at once, unless the message is from the
        // deadline or later; then the time-out is tested below.
        if (!timed || TickDiff(deadline, msg.time) > 0) continue;
      }
    }
    if (timed && TickDiff(DeviceTicks(), deadline) > 0) {
      memset(event, 0, sizeof *event);
      event->code = weMouseIdle;
      event->window = w;
      event->data[2] = WGetModifiers();
      // A time-out repeats the last stamped position instead of asking the host, so the caller
      // sees the pointer where its last event had put it.
      event->data[1] = Pack(gLastStamped);
      Point local = gLastStamped;
      if (w) WGlobalToLocal(w, &local);
      event->data[0] = Pack(local);
      return;
    }
  }
}

void WSetMouseRgn(WindowRef ref, void* region, int32 state) {
  WindowRec** w = WResolve(ref);
  if (!w) return;
  if (!Rec(w)->mouseRgn) Rec(w)->mouseRgn = CreateRectRgn(0, 0, 0, 0);
  // The region is copied and stays the caller's; without one the region becomes empty. The state
  // says whether moves inside or outside count.
  if (region) CombineRgn(static_cast<HRGN>(Rec(w)->mouseRgn), static_cast<HRGN>(region), nullptr, RGN_COPY);
  else SetRectRgn(static_cast<HRGN>(Rec(w)->mouseRgn), 0, 0, 0, 0);
  Rec(w)->mouseRgnState = state ? 1 : 0;
}

int32 WMouseRgnTest(WindowRec** w, Point local) {
  HRGN rgn = static_cast<HRGN>(Rec(w)->mouseRgn);
  // Moves pass when being inside equals the stored state. A new window has an empty region and
  // state 0, so a point is outside, 0 equals 0, and moves are delivered everywhere. With state 1
  // only moves inside the region pass.
  uInt32 inside = rgn && PtInRegion(rgn, local.h, local.v) ? 1 : 0;
  return inside == Rec(w)->mouseRgnState ? 1 : 0;
}

// Tells a long task whether it should return to the event loop. Queued events, tracking and an
// inactive program all count as input.
int32 WInputPending() {
  ServiceOccurrences();
  if (WCountEvents() > 0 || gCaptured || gAppInactive) return 1;
  MSG m;
  if (!PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) return 0;
  if (m.message != WM_MOUSEMOVE) return 1;
  WindowRec** w = WFromHostWindow(m.hwnd);
  if (w && Rec(w)->active) {
    Point p = WSetPackedPoint(m.pt.x, m.pt.y);
    WGlobalToLocal(w, &p);
    if (WMouseRgnTest(w, p)) return 1;
  }
  // A move that the window would ignore is removed, or it would stand at the head of the queue and
  // hide what comes behind it.
  PeekMessageA(&m, m.hwnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
  return 0;
}

int32 WCallHandler(WEvent* event) {
  WindowRec** w = event->window;
  if (!w || !Rec(w)->handler) return 0;
  return Rec(w)->handler(event, Rec(w)->userData);
}

// Delivers at once, without the queue. A window with a host is made the drawing port around its
// handler, for codes above 0; others are called without a port. After WQuit nothing is delivered
// any more.
int32 WSendEvent(WEvent* event) {
  event->window = WResolve(event->window);
  if (gQuit) return 0;
  WindowRec** w = event->window;
  if (event->code > 0 && w && Rec(w)->host) {
    WindowRec** saved = HandlerPortBegin(w);
    int32 r = WCallHandler(event);
    HandlerPortEnd(w, saved);
    return r;
  }
  if (event->code == weAppCommand && event->data[3] != 0) {
    AppMsgBeginEvent();
    int32 r = WCallHandler(event);
    AppMsgEndEvent();
    return r;
  }
  return WCallHandler(event);
}

int32 WDispatchEvent(WEvent* event) {
  event->window = WResolve(event->window);
  WindowRec** w = event->window;
  int32 code = event->code;
  if (w && ((code >= weMouseDown && code <= weMouseIdle) || code == wePopupClick)) {
    // Moves outside the window's wish are dropped before any handler runs, and a press takes the
    // focus before the window hears of it.
    if (code == weMouseMove && !WMouseRgnTest(w, Unpack(event->data[0]))) return 0;
    if ((code == weMouseDown || code == wePopupClick) && w != gFocus) WSetFocus(w);
  }
  return WSendEvent(event);
}

// ---- The clipboard notice ----

namespace {

// Another program, or the host's own clipboard service, may hold the clipboard for a moment
// after it changed it, and a reader may hold it while this program copies: opening is tried
// again after a short pause, a bounded number of times.
constexpr int32 kClipboardOpenTries = 100;
// With 100 tries and a pause before all but the first, an attempt gives up after 99 pauses of 10
// ms, about one second.
constexpr DWORD kClipboardOpenPauseMs = 10;
// A change notice that finds the clipboard held is taken again on the notified frame's timer.
constexpr UINT_PTR kClipboardRetakeTimer = 0x5143;
constexpr UINT kClipboardRetakeMs = 20;
// 150 ticks of 20 ms make about three seconds before the notice is given up.
constexpr int32 kClipboardRetakes = 150;

HWND gClipboardRetakeWindow;
int32 gClipboardRetakesLeft;

void CancelClipboardRetake() {
  if (gClipboardRetakeWindow) KillTimer(gClipboardRetakeWindow, kClipboardRetakeTimer);
  gClipboardRetakeWindow = nullptr;
  gClipboardRetakesLeft = 0;
}

// Reads which kind the changed clipboard holds and sets the changed flag; false when the
// clipboard cannot be opened now.
bool TakeClipboardChange(HWND hwnd) {
  if (!OpenClipboard(hwnd)) return false;
  // Text is looked for first, so a clipboard holding both text and a picture counts as text. If
  // neither is there, the kind stays as it was while the change is still flagged.
  if (IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_OEMTEXT)) gClipboardKind = 1;
  else if (IsClipboardFormatAvailable(CF_BITMAP) || IsClipboardFormatAvailable(CF_ENHMETAFILE)) gClipboardKind = 2;
  CloseClipboard();
  gClipboardChanged = 1;
  return true;
}

void ClipboardNotice(HWND hwnd) {
  // Notices are ignored while an event loop runs and the program is active. One that is accepted
  // ends an older retake, since it will read the newest state anyway.
  if (gLoopLevel != 0 && !gAppInactive) return;
  CancelClipboardRetake();
  if (TakeClipboardChange(hwnd)) return;
  if (SetTimer(hwnd, kClipboardRetakeTimer, kClipboardRetakeMs, nullptr)) {
    gClipboardRetakeWindow = hwnd;
    gClipboardRetakesLeft = kClipboardRetakes;
  }
}

// One tick of the retake: the change is taken (and the root window told) once the clipboard
// can be opened; after the last try the notice is given up.
void ClipboardRetake(HWND hwnd) {
  // The host does not take back a timer message it has already queued, so a tick can come after
  // the retake was cancelled.
  if (hwnd != gClipboardRetakeWindow) {
    KillTimer(hwnd, kClipboardRetakeTimer);
    return;
  }
  if (TakeClipboardChange(hwnd)) {
    CancelClipboardRetake();
    if (gRootWindow) DispatchSimple(gRootWindow, weClipboardChanged);
  } else if (--gClipboardRetakesLeft <= 0) {
    CancelClipboardRetake();
  }
}

bool OpenClipboardPatiently(HWND owner) {
  for (int32 i = 0; i < kClipboardOpenTries; ++i) {
    if (i > 0) Sleep(kClipboardOpenPauseMs);
    if (OpenClipboard(owner)) return true;
  }
  return false;
}

}  // namespace

Bool32 WOpenClipboard(Bool32 toWrite) {
  if (!OpenClipboardPatiently(gMainFrame)) return 0;
  // What this program puts there replaces the change a retake would still read.
  if (toWrite) CancelClipboardRetake();
  return 1;
}

// ---- Window procedures and key translation ----

intptr_t __stdcall QXFrameProc(void* hwndArg, uInt32 msg, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = static_cast<HWND>(hwndArg);
  switch (msg) {
    // The work is posted and not done here, because the host is still in the middle of the
    // activation.
    case WM_ACTIVATE: PostMessageA(hwnd, kFrameMsgReactivate, 0, 0); return 0;
    case WM_DESTROY:
      if (hwnd == gClipboardRetakeWindow) CancelClipboardRetake();
      // The frame must leave the viewer chain before it goes, or the chain would point to a
      // destroyed window.
      ChangeClipboardChain(hwnd, gNextViewer);
      gNextViewer = nullptr;
      break;
    case WM_CLOSE:
    case WM_QUERYENDSESSION: {
      if (gRootWindow) DispatchSimple(gRootWindow, weQuitRequest);
      // The request only asks the handlers; the answer is whether one of them has called WQuit.
      // The frame is not destroyed here, as the message does not reach the default procedure.
      return gQuit;
    }
    case WM_ACTIVATEAPP:
      gAppInactive = wParam ? 0 : 1;
      if (gRootWindow) WSendAppActivate(gRootWindow, gAppInactive);
      if (!gAppInactive) {
        gPaletteChanged = 0;
        if (gRootWindow && gClipboardChanged) DispatchSimple(gRootWindow, weClipboardChanged);
      }
      return 0;
    case WM_GETMINMAXINFO: {
      MINMAXINFO* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      mm->ptMinTrackSize = {1, 1};
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      // Whatever the host asks, the frame keeps its place outside the screen, its size and its
      // inactive state.
      reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
      return 0;
    case WM_COMMNOTIFY: DeviceFrameMessage(msg, uInt32(wParam), uInt32(lParam)); return 0;
    case WM_DRAWCLIPBOARD:
      ClipboardNotice(hwnd);
      // Each viewer must pass the notice on, or the programs behind it in the chain hear nothing.
      if (gNextViewer) SendMessageA(gNextViewer, msg, wParam, lParam);
      if (gRootWindow && gClipboardChanged) DispatchSimple(gRootWindow, weClipboardChanged);
      return 0;
    case WM_TIMER:
      if (wParam != kClipboardRetakeTimer) break;
      ClipboardRetake(hwnd);
      return 0;
    case WM_CHANGECBCHAIN:
      // If the next viewer leaves, its successor takes its place; other changes concern viewers
      // further on and are passed along.
      if (reinterpret_cast<HWND>(wParam) == gNextViewer) gNextViewer = reinterpret_cast<HWND>(lParam);
      else if (gNextViewer) SendMessageA(gNextViewer, msg, wParam, lParam);
      return 0;
    case WM_QUERYNEWPALETTE: {
      HDC dc = GetDC(hwnd);
      int32 changed = dc ? WRealizePalette(dc) : 0;
      if (dc) ReleaseDC(hwnd, dc);
      return changed;
    }
    case WM_PALETTECHANGED: {
      // Realising the palette causes this message, so the frame's own notice is dropped; answering
      // it would start another round.
      if (reinterpret_cast<HWND>(wParam) == hwnd) return 0;
      HPALETTE pal = static_cast<HPALETTE>(DDefaultPalette());
      if (!pal) {
        DbgPrintf("QXFrameProc: WM_PALETTECHANGED but no gDefaultWinPalette !!");
        return 0;
      }
      int32 changed = 0;
      if (HDC dc = GetDC(hwnd)) {
        HPALETTE old = SelectPalette(dc, pal, FALSE);
        // The count tells how many entries were changed. The old palette is selected again before
        // the context goes back.
        UINT n = RealizePalette(dc);
        changed = n == GDI_ERROR ? 0 : int32(n);
        if (old) SelectPalette(dc, old, FALSE);
        ReleaseDC(hwnd, dc);
      }
      InvalidateAllWindows();
      if (changed > 0) gPaletteChanged = 1;
      return changed;
    }
    case kFrameMsgSocket: NCSocketNotify(uInt32(wParam), uInt32(lParam)); return 0;
    case kFrameMsgDeviceDone:
    case kFrameMsgOccurrence:
    case kFrameMsgExecSlice: DeviceFrameMessage(msg, uInt32(wParam), uInt32(lParam)); return 0;
    case kFrameMsgReactivate: WReactivate(); return 0;
    case kFrameMsgUICall:
      // Slot numbers start at 1, as given out by WRegisterUICall. A number outside the table or an
      // empty slot answers 0, which WHandToUIThread takes as not served.
      if (wParam >= 1 && wParam <= uintptr_t(kUICallSlots)) {
        auto proc =
            reinterpret_cast<WUICallProc>(InterlockedCompareExchangePointer(&gUICalls[wParam - 1], nullptr, nullptr));
        if (proc) return proc(lParam);
      }
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int32 __stdcall WFindModalDialog(void* hwndArg, intptr_t result) {
  HWND hwnd = static_cast<HWND>(hwndArg);
  char cls[16];
  // The name is the host's class for dialogs. The dialog must belong to the frame's thread and be
  // both visible and enabled. A hit is stored through result and 0 ends the enumeration.
  if (IsWindowEnabled(hwnd) && IsWindowVisible(hwnd) &&
      GetWindowThreadProcessId(hwnd, nullptr) == GetWindowThreadProcessId(gMainFrame, nullptr) &&
      GetClassNameA(hwnd, cls, sizeof cls) && strcmp(cls, "#32770") == 0) {
    *reinterpret_cast<HWND*>(result) = hwnd;
    return 0;
  }
  return 1;
}

namespace {

HWND FindHostDialog() {
  HWND found = nullptr;
  EnumWindows(reinterpret_cast<WNDENUMPROC>(reinterpret_cast<void*>(&WFindModalDialog)),
              reinterpret_cast<LPARAM>(&found));
  return found;
}

// The grow box: the bottom-right corner of the port, a scroll bar high and wide (at least 8).
bool InGrowBox(WindowRec** w, int32 x, int32 y) {
  const Rect& pr = Rec(w)->portRect;
  int32 gh = std::max(8, GetSystemMetrics(SM_CYHSCROLL)), gw = std::max(8, GetSystemMetrics(SM_CXVSCROLL));
  // The client position is turned into port coordinates first. In a port of 300 by 200 with scroll
  // bars of 16, the box covers h from 284 to 299 and v from 184 to 199.
  int32 h = x + pr.left, v = y + pr.top;
  return h >= pr.right - gw && h < pr.right && v >= pr.bottom - gh && v < pr.bottom;
}

// A key event from the window procedure: stamped with stampWindow's position, dispatched to
// the focus window (or the given window when nothing has the focus).
void DispatchKey(WEvent* ev, WindowRec** target, WindowRec** stampWindow) {
  ev->window = target;
  WSetEventWhere(stampWindow ? stampWindow : target, ev);
  WDispatchEvent(ev);
}

intptr_t ChildMouse(HWND hwnd, WindowRec** w, UINT msg, uintptr_t wParam, intptr_t lParam) {
  // An inactive window gets no mouse events of its own; the activation decides first whether the
  // click is for it.
  if (!Rec(w)->active) return DefWindowProcA(hwnd, msg, wParam, lParam);
  int32 x = int16(LOWORD(lParam)), y = int16(HIWORD(lParam));
  POINT sp = {x, y};
  ClientToScreen(hwnd, &sp);
  gLastHostPos = WSetPackedPoint(sp.x, sp.y);
  // A press in the grow box is given to the host as a press on the bottom-right border, which
  // starts the host's sizing loop inside this call. Polling is switched on before, and the event
  // loop switches it off after its dispatch.
  if (msg == WM_LBUTTONDOWN && (Rec(w)->kind & wkResizable) && InGrowBox(w, x, y)) {
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZENWSE)));
    WSetHostModalLoop(1);
    DefWindowProcA(hwnd, WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MAKELPARAM(sp.x, sp.y));
    return 0;
  }
  WEvent ev{};
  ev.code = msg == WM_MOUSEMOVE     ? weMouseMove
            : msg == WM_LBUTTONDOWN ? weMouseDown
            : msg == WM_RBUTTONDOWN ? wePopupClick
                                    : weMouseUp;
  uInt32 mods = WGetModifiers();
  if (msg == WM_LBUTTONDOWN) mods |= WCountClicks(uInt32(GetMessageTime()), gLastHostPos, 1);
  if (msg == WM_RBUTTONDOWN) mods |= WCountClicks(uInt32(GetMessageTime()), gLastHostPos, 2);
  if (ev.code == weMouseMove && gLastHostPos.h == gLastStamped.h && gLastHostPos.v == gLastStamped.v)
    ev.code = weMouseIdle;
  ev.data[2] = mods;
  ev.window = w;
  WSetEventWhere(w, &ev);
  WDispatchEvent(&ev);
  return 0;
}

// 1 when an item of the built flags carries a file.
bool DropAnyFile(DropRecord record) {
  Handle f = (*record)->flags;
  // The first word of the block is the count and is read only when the block is large enough to
  // hold it; otherwise there are no items.
  int32 n = f && AZGetHandleSize(f) >= 4 ? int32(reinterpret_cast<uInt32*>(*f)[0]) : 0;
  for (int32 i = 0; i < n; ++i)
    if (DropItemIsFile(record, i)) return true;
  return false;
}

// Sets the host cursor of a cursor id over a client area (-1 the arrow, -2 the wait cursor; the
// cursor images of other ids are the image manager's) unless it is the one set last.
void ShowCursorId(int32 id) {
  if (id == gCursorId) return;
  gCursorId = id;
  SetCursor(LoadCursorA(nullptr, id == -2 ? IDC_WAIT : IDC_ARROW));
}

// A shell file drop: the window comes to the front and its drop handler hears of the drop as
// weDropFiles with the drop record. The drop handle comes from another program: a handle whose
// file list is malformed, or a drop whose record cannot be made, reaches no handler. The handle
// is always finished.
void ChildDropFiles(WindowRec** w, HDROP drop) {
  // Hosts outside the NT family serve drops through OLE only.
  if (!gIsNT) {
    DragFinish(drop);
    return;
  }
  WSelect(w);
  DropRecord record = nullptr;
  // Selecting the window runs handlers, one of which may have freed it, so the record is tested
  // again before the drop is looked at.
  if (*w && DropShellHandleValid(drop) && DropNewRecord(&record, drop) == kNoErr) {
    if (DropBuildItemFlags(record, kDropShell) == kNoErr && DropAnyFile(record)) {
      WEvent ev{};
      ev.code = weDropFiles;
      ev.window = w;
      WSetEventWhere(w, &ev);
      ev.data[2] = uInt32(uintptr_t(record));
      ev.data[3] = kDropShell;
      WindowRec** saved = HandlerPortBegin(w);
      if (Rec(w)->dropHandler) (void)Rec(w)->dropHandler(&ev, Rec(w)->userData);
      HandlerPortEnd(w, saved);
    }
    DropDisposeRecord(record);
  }
  DragFinish(drop);
}

}  // namespace

intptr_t __stdcall QXDChildProc(void* hwndArg, uInt32 msg, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = static_cast<HWND>(hwndArg);
  // The host took the pointer capture from the tracking window without deactivating it (a late
  // focus change cancels the mode): the tracking ends, as at a deactivation, instead of going on
  // blind while the pointer's messages go to the window under it.
  if (msg == WM_CAPTURECHANGED && gCaptured && reinterpret_cast<HWND>(lParam) != hwnd) WSetCaptureLost();
  if (msg == WM_GETMINMAXINFO) {
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
    return 0;
  }
  // While a dialog of the host is up, clicks and activations of other windows are turned towards
  // the dialog, and the click itself is swallowed.
  if (gHostDialogUp) {
    if (msg == WM_MOUSEACTIVATE) {
      if (HWND dlg = FindHostDialog()) SetActiveWindow(dlg);
      return MA_NOACTIVATEANDEAT;
    }
    if (msg == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
      if (HWND dlg = FindHostDialog()) {
        PostMessageA(dlg, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(dlg));
        return 1;
      }
    }
  }
  WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(GetWindowLongA(hwnd, 0)));
  // A close request of another program (a window manager, a task list) takes the close box's
  // road; a host window with a record is never destroyed behind the record's back.
  if (msg == WM_CLOSE && w) {
    if (!Rec(w)->disposing && !gAlertUp && (Rec(w)->kind & wkClosable)) DispatchSimple(w, weWindClose);
    return 0;
  }
  // A window without a record, one being closed, or any window during an alert gets the host's
  // default handling, so no event reaches a handler then.
  if (!w || Rec(w)->disposing || gAlertUp) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (msg == WM_SIZE) {
    // Minimising counts as deactivating and hiding, so the handler gets both events although the
    // host still shows an icon. Restoring does the reverse, and then compares the size with the
    // record.
    if (wParam == SIZE_MINIMIZED) {
      WActivate(w, 0);
      WSetVisible(w, 0);
    } else if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
      if (GetActiveWindow() == hwnd && !Rec(w)->active) WActivate(w, 1);
      WSetVisible(w, IsWindowVisible(hwnd) ? 1 : 0);
      RECT c;
      GetClientRect(hwnd, &c);
      WHostSized(w, c.right, c.bottom);
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
  }
  // As an icon the window has no content to draw. Only the messages that leave this switch with
  // break go on to the ordinary handling below.
  if (IsIconic(hwnd)) {
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        DrawIcon(dc, 0, 0, LoadIconA(static_cast<HINSTANCE>(WInstanceHandle()), MAKEINTRESOURCEA(1)));
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_ACTIVATE:
        if (gModalList && gModalList != w && gMainFrame) PostMessageA(gMainFrame, kFrameMsgReactivate, 0, 0);
        break;
      // The flag is kept until WPaint has drawn the opened window and then leads to
      // weWindRestored.
      case WM_QUERYOPEN: gRestoredFromIcon = 1; return 1;
      case WM_ERASEBKGND: return DefWindowProcA(hwnd, WM_ICONERASEBKGND, wParam, lParam);
      case WM_SYSCOMMAND:
      case WM_ENTERMENULOOP:
      case WM_MOUSEACTIVATE: break;
      default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
  }
  switch (msg) {
    case WM_MOVE: {
      POINT o = {0, 0};
      ClientToScreen(hwnd, &o);
      WHostMoved(w, o.x, o.y);
      return 0;
    }
    case WM_ACTIVATE: {
      bool on = LOWORD(wParam) != WA_INACTIVE;
      if (!on && gCaptured) gTrackState = 2;
      // The host may have changed the cursor outside the client area, so the remembered one is
      // forgotten and the next request sets it again.
      gCursorId = kNoCursorId;
      // A refused activation ends here without default handling, which would give the window the
      // keyboard.
      if (WActivate(w, on ? 1 : 0) == 0) return 0;
      break;
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) ShowCursorId(Rec(w)->active ? Rec(w)->cursorId : -1);
      break;
    case WM_NCHITTEST: gCursorId = kNoCursorId; break;
    case WM_DROPFILES: ChildDropFiles(w, reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_PAINT: WPaint(w); return 0;
    case WM_NCACTIVATE:
      gCursorId = kNoCursorId;
      if (wParam && IsFloating(w) && gMainFrame) PostMessageA(gMainFrame, kFrameMsgReactivate, 0, 0);
      break;
    case WM_KEYDOWN: {
      WEvent ev{};
      WindowRec** target = gFocus ? gFocus : w;
      ev.window = target;
      // Keys go to the focus window, which need not be the one the host addressed. A plain
      // character gives 0 here and follows as WM_CHAR.
      if (WTranslateKeyDown(uInt32(lParam), uInt32(wParam), &ev) && ev.code != 0) DispatchKey(&ev, target, nullptr);
      return 0;
    }
    case WM_KEYUP: {
      WEvent ev{};
      WindowRec** target = gFocus ? gFocus : w;
      ev.window = target;
      // Only a released modifier key makes an event, so that a handler can follow its state; other
      // releases go to the host.
      if (WTranslateKeyDown(uInt32(lParam), uInt32(wParam), &ev) && ev.code == weMouseIdle) {
        DispatchKey(&ev, target, nullptr);
        return 0;
      }
      break;
    }
    case WM_CHAR: {
      WEvent ev{};
      WindowRec** target = gFocus ? gFocus : w;
      if (WTranslateChar(uInt32(lParam), uInt32(wParam), &ev)) DispatchKey(&ev, target, nullptr);
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 && gPrefs.useAllFKeys) {
        WEvent ev{};
        ev.code = weKey;
        ev.data[2] = WGetModifiers();
        ev.data[4] = vkF10;
        DispatchKey(&ev, w, nullptr);
        return 0;
      }
      break;
    case WM_SYSCHAR: {
      // Alt with the space bar opens the host's system menu and is left to it.
      if (wParam == ' ') break;
      WEvent ev{};
      WindowRec** target = gFocus ? gFocus : w;
      if (WTranslateChar(uInt32(lParam), uInt32(wParam), &ev)) {
        ev.data[4] = vkPopupMenuBar;
        DispatchKey(&ev, target, w);
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      // The host uses the low four bits of the command itself, so they are masked off before the
      // comparison.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        if (Rec(w)->kind & wkClosable) DispatchSimple(w, weWindClose);
        return 0;
      }
      if ((wParam & 0xFFF0) == SC_KEYMENU) {
        if (lParam == ' ') {
          WSetHostModalLoop(1);
          break;
        }
        WEvent ev{};
        ev.code = weKey;
        ev.window = w;
        ev.data[2] = WGetModifiers();
        ev.data[4] = vkPopupMenuBar;
        // The handler gets the menu key first and may claim it. During tracking it is not
        // dispatched, so the pass value stays 1 and the host takes the key.
        gMenuKeyPass = 1;
        if (!gCaptured) WDispatchEvent(&ev);
        if (gMenuKeyPass == 1) return DefWindowProcA(hwnd, msg, wParam, lParam);
        return 0;
      }
      break;
    case WM_ENTERMENULOOP: WSetHostModalLoop(1); break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return ChildMouse(hwnd, w, msg, wParam, lParam);
    case WM_QUERYNEWPALETTE: return 1;
    case WM_MOUSEACTIVATE:
      // Under a modal window a click neither activates another window nor reaches it. If the
      // program was in the background, the modal window is raised.
      if (gModalList) {
        if (gAppInactive) {
          if (HWND top = HostOf(gModalList)) BringWindowToTop(top);
          WSetFocus(w);
        }
        return MA_NOACTIVATEANDEAT;
      }
      if (IsFloating(w)) return MA_NOACTIVATE;
      if (LOWORD(lParam) != HTCLIENT) return MA_ACTIVATE;
      // The setting decides whether the click that activates a window is also delivered to it or
      // only brings it forward.
      return gPrefs.dropThroughClicks ? MA_ACTIVATE : MA_ACTIVATEANDEAT;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

intptr_t __stdcall QXMenuWndProc(void* hwndArg, uInt32 msg, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = static_cast<HWND>(hwndArg);
  switch (msg) {
    case WM_ERASEBKGND: return 0;
    case WM_GETMINMAXINFO: reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1}; return 0;
    case WM_WINDOWPOSCHANGING: reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOACTIVATE; break;
    case WM_PAINT:
      // Painting is shared with the document windows once the record is stored in the extra word;
      // the other messages of a menu window do not reach its handler from here.
      if (GetWindowLongA(hwnd, 0)) return QXDChildProc(hwnd, msg, wParam, lParam);
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

uInt32 WGetModifiers() {
  uInt32 m = 0;
  // The high bit of a key state means held down, the low bit means switched on, so Caps Lock is
  // tested by the low one.
  if (GetKeyState(VK_SHIFT) & 0x8000) m |= wmShift;
  if (GetKeyState(VK_CAPITAL) & 1) m |= wmCaps;
  if (GetKeyState(VK_CONTROL) & 0x8000) m |= wmOpt | wmCtrl | wmMk;
  if (GetKeyState(VK_LBUTTON) & 0x8000) m |= wmSingleClick;
  if (GetKeyState(VK_MBUTTON) & 0x8000) m |= wmExtended;
  if (GetKeyState(VK_RBUTTON) & 0x8000) m |= wmRightButton;
  if (GetKeyState(VK_MENU) & 0x8000) m |= wmSingleClick;
  return m;
}

// Returns 1 when ev is a finished event for the caller. For keys from the table the same value is
// kept in gSuppressChar, so the character the host makes from that key is dropped by
// WTranslateChar. A character key without Ctrl returns 0 and is left to WM_CHAR, where the
// keyboard layout has been applied.
int32 WTranslateKeyDown(uInt32 lParam, uInt32 key, WEvent* ev) {
  uInt32 mods = WGetModifiers();
  int32 index = ((mods & wmShift) ? 256 : 0) + int32(key & 255);
  gSuppressChar = 0;
  const WKeyEntry& e = gKeyTable[index];
  const bool repeat = (lParam & 0xFFFF) != 1;
  if (e.vkey != 0 && !(e.vkey == vkAscii && !(mods & wmCtrl))) {
    WindowRef window = ev->window;
    memset(ev, 0, sizeof *ev);
    ev->code = weKey;
    ev->window = window;
    // The character from the table was already chosen with Shift, so Shift is taken out of the
    // modifiers for character keys.
    uInt32 m = e.vkey == vkAscii ? (mods & ~uInt32(wmShift)) : mods;
    if (repeat) m |= wmAutoRepeat;
    if (lParam & (1u << 24)) m |= wmExtended;
    ev->data[2] = m;
    ev->data[3] = e.character;
    ev->data[4] = e.vkey;
    // Bit 31 marks a release and bit 29 a held Alt key; in both cases nothing is suppressed and 0
    // is returned.
    gSuppressChar = (lParam & 0x80000000u) ? 0 : 1;
    if (lParam & (1u << 29)) gSuppressChar = 0;
  } else if ((key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL) && !repeat) {
    WindowRef window = ev->window;
    memset(ev, 0, sizeof *ev);
    ev->code = weMouseIdle;
    ev->window = window;
    ev->data[2] = mods;
    if (window) WSetEventWhere(window, ev);
    return 1;
  }
  return gSuppressChar;
}

int32 WTranslateChar(uInt32 lParam, uInt32 character, WEvent* ev) {
  // One character is swallowed for each key that was delivered already at its key down; without
  // this the handler would get the key twice.
  if (gSuppressChar) {
    gSuppressChar = 0;
    return 0;
  }
  WindowRef window = ev->window;
  memset(ev, 0, sizeof *ev);
  ev->code = weKey;
  ev->window = window;
  uInt32 m = WGetModifiers();
  if ((lParam & 0xFFFF) != 1) m |= wmAutoRepeat;
  ev->data[2] = m;
  ev->data[3] = character & 0xFF;
  ev->data[4] = uInt32(vkAscii);
  // A carriage return with the extended-key bit comes from the keypad and becomes the Enter key
  // without a character.
  if ((character & 0xFF) == '\r' && (lParam & (1u << 24))) {
    ev->data[3] = 0;
    ev->data[4] = uInt32(vkEnter);
  }
  WMapCtrlChar(ev);
  return 1;
}

void WMapCtrlChar(WEvent* ev) {
  if (ev->code != weKey && ev->code != weKeyRepeat) return;
  uInt32 m = ev->data[2], ch = ev->data[3];
  // The host delivers Ctrl with a letter as 1 to 26. Ctrl+C arrives as 3 and becomes 3 | 96 = 99,
  // the letter c; with Shift it is 3 | 64 = 67, C. Other characters and named keys stay as they
  // are.
  if (!(m & wmMk) || int16(ev->data[4] & 0xFFFF) != vkAscii || ch < 1 || ch > 26) return;
  ev->data[3] = ch | ((m & wmShift) ? 64 : 96);
}

void WSetEventWhere(WindowRec** w, WEvent* ev) {
  // Local coordinates go to data[0] and global ones to data[1]. The position is remembered as the
  // last stamped one, against which the next move is compared.
  Point global = gLastHostPos, local = gLastHostPos;
  if (w) WGlobalToLocal(w, &local);
  ev->data[0] = Pack(local);
  ev->data[1] = Pack(global);
  gLastStamped = global;
}

int32 WIsSameClick(uInt32 time, uInt32 earlier, Point p, Point q) {
  // The unsigned difference stays right when the host's tick count wraps. A distance of up to 2
  // each way still counts as the same place.
  if (time - earlier > GetDoubleClickTime()) return 0;
  return std::abs(p.h - q.h) <= 2 && std::abs(p.v - q.v) <= 2 ? 1 : 0;
}

// The press is compared with the last one of the same kind, and that one with the press before it.
// With a double-click time of 500, left presses at 1000, 1200 and 1400 on one spot give single,
// then double, then double and triple together.
uInt32 WCountClicks(uInt32 time, Point p, int32 kind) {
  uInt32 bits = wmSingleClick;
  if (kind == gClicks.kind && gClicks.count >= 1 && WIsSameClick(time, gClicks.time[0], p, gClicks.where[0])) {
    bits = wmDoubleClick;
    if (gClicks.count >= 2 && WIsSameClick(gClicks.time[0], gClicks.time[1], gClicks.where[0], gClicks.where[1]))
      bits = wmDoubleClick | wmTripleClick;
  } else if (kind != gClicks.kind) {
    gClicks.kind = kind;
  }
  gClicks.time[1] = gClicks.time[0];
  gClicks.where[1] = gClicks.where[0];
  gClicks.time[0] = time;
  gClicks.where[0] = p;
  if (gClicks.count < 2) ++gClicks.count;
  return bits;
}

int32 WRealizePalette(void* dcArg) {
  HPALETTE pal = static_cast<HPALETTE>(DDefaultPalette());
  HDC dc = static_cast<HDC>(dcArg);
  if (!pal || !dc) return 0;
  SelectPalette(dc, pal, FALSE);
  UINT n = RealizePalette(dc);
  // The answer is the number of changed entries; a missing palette or context, or a failure of the
  // host, counts as 0.
  return n == GDI_ERROR ? 0 : int32(n);
}

void WSendAppActivate(WindowRec** root, int32 deactivated) {
  if (!root) {
    DBError("window", 3998, kErrNullWindow, "WSendAppActivate: no root window");
    return;
  }
  // On deactivation the focus goes first, so the window that has it hears of the loss before the
  // program does; floaters follow last.
  if (deactivated) WSetFocus(nullptr);
  DispatchSimple(root, deactivated ? weAppDeactivate : weAppActivate);
  WShowFloaters(deactivated, gModalList ? 1 : 0);
}

Bool32 WPaletteChanged() { return gPaletteChanged; }
void WSetPaletteChanged(Bool32 changed) { gPaletteChanged = changed ? 1 : 0; }
int32 WLastCursorId() { return gCursorId; }

void MakeWinRect(void* hostRect, uInt32 topLeft, uInt32 bottomRight) {
  RECT* r = static_cast<RECT*>(hostRect);
  Point a = Unpack(topLeft), b = Unpack(bottomRight);
  *r = RECT{a.h, a.v, b.h, b.v};
}

Point WLastHostMousePos() { return gLastHostPos; }
void WSetLastHostMousePos(Point p) { gLastHostPos = p; }
void WSetMenuKeyPass(int32 pass) { gMenuKeyPass = pass; }

// ---- The modal alert ----

int32 WAlert(ConstPStr message) {
  char text[256];
  size_t n = message != nullptr ? message[0] : 0;
  if (n > 0) memcpy(text, message + 1, n);
  text[n] = 0;
  // An alert may come up while another dialog of the host is shown, so the old flag is given back
  // and not simply cleared.
  Bool32 savedHostDialog = gHostDialogUp;
  gHostDialogUp = 1;
  gAlertUp = 1;
  int32 result;
  if (gAlertSeam != nullptr) result = gAlertSeam(text);
  else result = MessageBoxA(gMainFrame, text, "", MB_OK | MB_ICONEXCLAMATION);
  // An alert raised while a paint request is answered leaves that window minimised.
  if (WPainting() && gPort.window && Rec(gPort.window)->host) {
    WindowRec** w = gPort.window;
    // The flags are set directly, without events, because the window's handler is still inside its
    // paint call.
    Rec(w)->active = 0;
    Rec(w)->shown = 0;
    PostMessageA(HostOf(w), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    if (gMainFrame) PostMessageA(gMainFrame, kFrameMsgReactivate, 0, 0);
  }
  gHostDialogUp = savedHostDialog;
  gAlertUp = 0;
  WInvalRect(kWAllWindows, nullptr);
  return result;
}

void WSetMainFrameHost(void* hwnd) { gMainFrame = static_cast<HWND>(hwnd); }
void* WGetMainFrameHost() { return gMainFrame; }
Bool32 WHostDialogUp() { return gHostDialogUp; }
Bool32 WAlertUp() { return gAlertUp; }

Bool32 WSetHostDialogUp(Bool32 up) {
  Bool32 previous = gHostDialogUp;
  gHostDialogUp = up ? 1 : 0;
  // The host's dialog gone: a window the host activated while it was up (refused then) takes its
  // activation through the reactivation.
  if (previous && !gHostDialogUp && gMainFrame) PostMessageA(gMainFrame, kFrameMsgReactivate, 0, 0);
  return previous;
}

WAlertSeam WGetAlertSeam() { return gAlertSeam; }

WAppBarSeam WSetAppBarSeam(WAppBarSeam seam) {
  WAppBarSeam previous = gAppBarSeam;
  gAppBarSeam = seam;
  return previous;
}

WAlertSeam WSetAlertSeam(WAlertSeam seam) {
  WAlertSeam previous = gAlertSeam;
  gAlertSeam = seam;
  return previous;
}

}  // extern "C"

// ---- Timers, clipboard, port selection, painting, clipping and small services ----

namespace {

// The timer list: a count, then entries sorted latest first, soonest last.
struct MG_PACKED TimerEntry {
  // The handle is stored as a plain number, so a search compares it without following it. Packing
  // keeps an entry at 12 bytes, which the size sums for the list rely on.
  uInt32 window;
  uInt32 due;
  uInt32 id;
};
static_assert(sizeof(TimerEntry) == 12);
constexpr int32 kTimerGrowStep = 4;

Occurrence gTimerOcc;
OccurHandler gTimerHandler;

// Both helpers follow the handle anew on each call, so they stay right after the list was resized
// and its block moved.
int32& TimerCount() { return *reinterpret_cast<int32*>(*gTimerList); }
TimerEntry* Timers() { return reinterpret_cast<TimerEntry*>(*gTimerList + 4); }

void TimerFired(uInt32) { (void)WTimerService(); }

// Arms the handler for the next firing, the occurrence's time-out at the soonest due time.
void ArmTimers() {
  // Must run after every change to the list, as only the last entry, the soonest, is handed to the
  // occurrence. An empty list sets no time-out.
  if (!gTimerHandler) return;
  (void)OnOccurrence(gTimerHandler, 0);
  if (gTimerList && TimerCount() > 0) (void)SetOccurrenceTimeout(gTimerOcc, Timers()[TimerCount() - 1].due);
}

void RemoveTimer(int32 i) {
  int32 n = TimerCount();
  // The entries behind the removed one move down by one. Removing index 1 of 4 moves two of them,
  // and the order stays.
  memmove(Timers() + i, Timers() + i + 1, size_t(n - i - 1) * sizeof(TimerEntry));
  TimerCount() = n - 1;
}

// Port selection and painting.
int32 gSetupNesting;
Bool32 gDeferArmed;
Bool32 gPainting;
int32 gLastCursor;
int32 gOverrideCursor;

ImageNumber SharedWindowImage() {
  // The shared image may have been disposed or its number used for another kind of image; then a
  // new one is made. The answer is 0 when that fails.
  ImageEntry e{};
  if (!gWindowImage || !IGetEntry(gWindowImage, &e) || e.kind != ImgWindowPort)
    if (INewWindowImage(&gWindowImage, nullptr) != kNoErr) gWindowImage = 0;
  return gWindowImage;
}

bool IsListedShown(WindowRec** w) {
  return Rec(w)->shown && Rec(w)->host && !(Rec(w)->kind & (wkInternal | wkRootLike));
}

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r = {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
  if (r.bottom < r.top) r.bottom = r.top;
  if (r.right < r.left) r.right = r.left;
  return r;
}
bool IsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// A line of the grip, both end points included.
void GripLine(int32 h0, int32 v0, int32 h1, int32 v1, RGBColor color) {
  (void)DSelectNormPen(color, color);
  HDC dc = static_cast<HDC>(gPort.dc);
  if (!dc) return;
  // The host's line leaves out its last point, so that one is set separately.
  MoveToEx(dc, h0 - gPort.originH, v0 - gPort.originV, nullptr);
  LineTo(dc, h1 - gPort.originH, v1 - gPort.originV);
  SetPixelV(dc, h1 - gPort.originH, v1 - gPort.originV, ColorToWinPaletteRGB(color));
}

}  // namespace

extern "C" {

// ---- Timers ----

int32 WSetTimer(WindowRef ref, int32 delay, int32 id) {
  WindowRec** w = WResolve(ref);
  if (!gTimerList) gTimerList = AZNewHandleClear(kTimerListSize);
  if (!gTimerList) {
    DBError("window", 6648, kErrMemFull, "WSetTimer: no timer list");
    return 0;
  }
  uInt32 due = DeviceTicks() + uInt32(delay);
  // One window can have one timer of a given id; a second start answers 0 and leaves the first
  // running.
  if (WFindTimer(w, id) >= 0) return 0;
  int32 n = TimerCount(), at = 0;
  // The search runs from the soonest end. With due times 300, 200, 100 and a new 150, the entry
  // 200 is the first that is later, so the new one goes to index 2 and the list reads 300, 200,
  // 150, 100. Of equal times the older timer stays nearer the end and fires first.
  for (int32 i = n - 1; i >= 0; --i)
    if (TickDiff(Timers()[i].due, due) > 0) {
      at = i + 1;
      break;
    }
  // A timer that cannot be added is not started.
  if (n % kTimerGrowStep == 0 &&
      AZSetHandleSize(gTimerList, 4 + (n + kTimerGrowStep) * int32(sizeof(TimerEntry))) != kNoErr) {
    DBError("window", 6648, kErrMemFull, "WSetTimer: the timer list cannot grow");
    return 0;
  }
  // The list grows by four entries when the count is a multiple of four: with 4 timers it becomes
  // 4 + 8 * 12 = 100 bytes. So there is room for this shift.
  memmove(Timers() + at + 1, Timers() + at, size_t(n - at) * sizeof(TimerEntry));
  Timers()[at] = {uInt32(uintptr_t(w)), due, uInt32(id)};
  TimerCount() = n + 1;
  if (!gTimerOcc) gTimerOcc = NewOccurrence();
  if (gTimerOcc && !gTimerHandler) gTimerHandler = NewOccurHandler(gTimerOcc, TimerFired, 0);
  ArmTimers();
  return 1;
}

int32 WFindTimer(WindowRec** w, int32 id) {
  if (!gTimerList) return -1;
  for (int32 i = TimerCount() - 1; i >= 0; --i)
    if (Timers()[i].window == uInt32(uintptr_t(w)) && Timers()[i].id == uInt32(id)) return i;
  return -1;
}

int32 WKillTimer(WindowRef ref, int32 id) {
  int32 i = WFindTimer(WResolve(ref), id);
  if (i < 0) return 0;
  RemoveTimer(i);
  ArmTimers();
  return 1;
}

void WKillWindowTimers(WindowRec** w) {
  if (!gTimerList) return;
  bool removed = false;
  // Going from the end backwards, a removal does not move an entry that has still to be looked at.
  for (int32 i = TimerCount() - 1; i >= 0; --i)
    if (Timers()[i].window == uInt32(uintptr_t(w))) {
      RemoveTimer(i);
      removed = true;
    }
  if (removed) ArmTimers();
}

int32 WTimerService() {
  int32 fired = 0;
  // The time is read once, and the loop takes from the soonest end until an entry lies in the
  // future. Each timer fires once: its entry is removed before the event is posted, and a handler
  // that wants another must set it again.
  uInt32 now = DeviceTicks();
  while (gTimerList && TimerCount() > 0 && TickDiff(Timers()[TimerCount() - 1].due, now) <= 0) {
    TimerEntry t = Timers()[TimerCount() - 1];
    TimerCount() -= 1;
    WEvent ev{};
    ev.code = weTimer;
    ev.window = reinterpret_cast<WindowRec**>(uintptr_t(t.window));
    ev.data[0] = t.id;
    (void)WPostEvent(&ev, 0, kWPostAnyLoop);
    ++fired;
  }
  ArmTimers();
  return fired;
}

void WDisposeTimers() {
  // The handler goes before the occurrence it listens to. Both are made again by the next
  // WSetTimer.
  if (gTimerHandler) (void)DisposeOccurHandler(gTimerHandler);
  if (gTimerOcc) (void)DisposeOccurrence(gTimerOcc);
  gTimerHandler = nullptr;
  gTimerOcc = 0;
  if (gTimerList) AZDisposeHandle(gTimerList);  // made again by the next WSetTimer
  gTimerList = nullptr;
}

// ---- The text clipboard ----

int32 WGetClipboardKind() { return gClipboardKind; }
Bool32 WClipboardChanged() { return gClipboardChanged; }
void WSetClipboardKind(int32 kind, Bool32 changed) {
  gClipboardKind = kind;
  gClipboardChanged = changed ? 1 : 0;
}

// Answers 1 for text, 2 for a picture and 0 for neither. A returned string belongs to the caller;
// if the caller gives no place for it, it is disposed here. The changed flag is cleared even when
// the reading fails.
int32 WGetClipboard(ImageNumber* picture, LStrHandle* text) {
  gClipboardChanged = 0;
  if (gClipboardKind == 1) {
    LStrHandle h = reinterpret_cast<LStrHandle>(AZNewHandleClear(4));
    if (h && WGetClipboardText(h) == kNoErr) {
      if (text) *text = h;
      else AZDisposeHandle(reinterpret_cast<Handle>(h));
      return 1;
    }
    if (h) AZDisposeHandle(reinterpret_cast<Handle>(h));
    if (text) *text = nullptr;
    return 0;
  }
  if (gClipboardKind == 2 && IGetClipboard(picture) == kNoErr) return 2;
  return 0;
}

MgErr WPutClipboardText(LStrHandle text) {
  if (!text || !*text) {
    DBFailure("window", 2329, "WPutClipboardText: no text");
    return kErrBadArg;
  }
  // The stored count is not taken beyond the block, whose first 4 bytes are the count itself. A
  // count of 50 in a block of 24 bytes is read as 20.
  int32 len = std::clamp((*text)->cnt, 0, std::max(0, AZGetHandleSize(reinterpret_cast<Handle>(text)) - 4));
  // Empty text leaves the host's clipboard as it was and only resets the kind.
  if (len == 0) {
    gClipboardKind = 0;
    return kNoErr;
  }
  Handle t = AZNewHandle(len + 1);
  if (!t) return kErrMemFull;
  memcpy(*t, (*text)->str, size_t(len));
  (*t)[len] = 0;
  MgErr err = TextEOLToCRLF(t, 0, 1);
  if (err == kNoErr) {
    // The size is read again because the conversion of the line ends can lengthen the text; it
    // includes the terminator.
    int32 size = AZGetHandleSize(t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(size));
    void* p = block ? GlobalLock(block) : nullptr;
    if (!p) {
      err = kErrMemFull;
    } else {
      memcpy(p, *t, size_t(size));
      GlobalUnlock(block);
      if (!WOpenClipboard(1)) {
        err = kErrMemFull;
      } else {
        EmptyClipboard();
        // After success the block belongs to the host. The pointer is cleared so that the clean-up
        // below does not free it.
        if (SetClipboardData(CF_TEXT, block)) block = nullptr;
        else err = kErrMemFull;
        CloseClipboard();
      }
    }
    if (block) GlobalFree(block);
  }
  AZDisposeHandle(t);
  if (err == kNoErr) gClipboardKind = 0;
  return err;
}

MgErr WGetClipboardText(LStrHandle text) {
  if (!text) {
    DBFailure("window", 2360, "WGetClipboardText: no string");
    return kErrBadArg;
  }
  Handle h = reinterpret_cast<Handle>(text);
  bool got = false;
  if (WOpenClipboard(0)) {
    HANDLE block = GetClipboardData(CF_TEXT);
    // Text from another program is read no further than its block, which ends it when it has
    // no terminator.
    SIZE_T size = block ? GlobalSize(block) : 0;
    const char* p = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    // The limit keeps the length plus the 4 count bytes within a signed 32-bit number.
    if (p && size < 0x7FFFFFF0) {
      int32 n = int32(strnlen(p, size));
      if (AZSetHandleSize(h, n + 4) == kNoErr) {
        memcpy((*text)->str, p, size_t(n));
        (*text)->cnt = n;
        got = true;
      }
    }
    if (p) GlobalUnlock(block);
    CloseClipboard();
  }
  if (got) {
    // This runs after the clipboard was closed, as it works on the copy only. The line ends may
    // change the length, so the count is taken from the block again.
    MgErr err = TextNormalizeEOL(h, 4, 1);
    if (err != kNoErr) {
      if (AZSetHandleSize(h, 4) == kNoErr) (*text)->cnt = 0;
      return err;
    }
    (*text)->cnt = AZGetHandleSize(h) - 4;
    return kNoErr;
  }
  // Whatever went wrong with the clipboard, the caller gets a valid empty string along with the
  // error.
  if (AZSetHandleSize(h, 4) != kNoErr) return kErrMemFull;
  (*text)->cnt = 0;
  return kErrGeneric;
}

// ---- Port selection ----

void WSelectPort(WindowRec** w) {
  if (!w) {
    ISetPort(0, nullptr);
    return;
  }
  // A window with an offscreen image draws into that, another one through the shared window image.
  // The shared image's entry is pointed at the window in both cases.
  ImageNumber shared = SharedWindowImage();
  ImageNumber image = Rec(w)->portImage ? ImageNumber(Rec(w)->portImage) : shared;
  ImageEntry e{};
  if (shared && IGetEntry(shared, &e)) {
    e.data1 = uInt32(uintptr_t(w));
    (void)ISetEntry(shared, &e);
  }
  // Selecting a port sets its clip anew. When the same offscreen window is selected again, its
  // clip rectangle is kept across the call.
  bool keepClip = Rec(w)->portImage && w == gPort.window;
  Rect clip = gPort.clipRect;
  if (image) ISetPort(image, w);
  else ISetPort(0, nullptr);
  if (keepClip) (void)DSetClip(&clip);
  // Without an image table there is no port to draw through, but the window is still the one
  // set up, so that the nesting stays balanced.
  gPort.window = w;
}

void WSetup(WindowRef ref, WindowRec*** saved) {
  // Each call needs one WDone with the window returned in saved. A null reference selects no port
  // but still counts in the nesting.
  WindowRec** w = ref ? WResolve(ref) : nullptr;
  if (gPort.image && IGetKind(gPort.image) != ImgWindowPort) DbgPrintf("WSetup called between IOpen and IClose");
  // The window was left selected by the last WDone, so nothing has to be selected and only the
  // counts change. Null is handed back as the saved window, which lets the matching WDone defer
  // again.
  if (gDeferArmed && w && w == gDeferred) {
    if (gPort.window != w) DBFailure("window", 3951, "WSetup: the deferred window is not the current one");
    if (saved) *saved = nullptr;
    gDeferred = nullptr;
    ++gSetupNesting;
    ++Rec(w)->setupCount;
    return;
  }
  WFlushDeferredPort();
  if (saved) *saved = gPort.window;
  WSelectPort(w);
  gDeferred = nullptr;
  ++gSetupNesting;
  if (w) ++Rec(w)->setupCount;
}

void WDone(WindowRec** saved) {
  WindowRec** cur = gPort.window;
  // The record may have been freed by the handler that just ran, so the handle is tested before
  // the count is lowered.
  if (cur && *cur && Rec(cur)->setupCount > 0) --Rec(cur)->setupCount;
  if (gSetupNesting > 0) --gSetupNesting;
  // At the end of the outermost pair the port stays on the window, on the chance that the next
  // set-up is for the same one. A window being closed is not kept.
  if (gDeferArmed && gSetupNesting == 0 && cur && *cur && !Rec(cur)->disposing) {
    if (saved) DBFailure("window", 3973, "WDone: a window to restore while the port is deferred");
    gDeferred = cur;
    return;
  }
  WSelectPort(saved);
}

void WFlushDeferredPort() {
  // Must come before anything that needs the port free or selects another window; WSetup, WPaint
  // and WDispose call it for this reason.
  if (!gDeferred) return;
  if (gDeferred != gPort.window) DBFailure("window", 3898, "WFlushDeferredPort: the deferred window is not current");
  gDeferred = nullptr;
  WSelectPort(nullptr);
}

int32 WSetupNesting() { return gSetupNesting; }
WindowRec** WDeferredWindow() { return gDeferred; }
Bool32 WArmPortDeferral(Bool32 armed) {
  Bool32 previous = gDeferArmed;
  gDeferArmed = armed ? 1 : 0;
  return previous;
}

// ---- Painting ----

void WPaint(WindowRec** w) {
  WFlushDeferredPort();
  Bool32 wasPainting = gPainting;
  gPainting = 1;
  if (Rec(w)->paintDC) DBFailure("window", 2027, "WPaint: the window is painting already");
  bool wasCurrent = gPort.window == w;
  if (wasCurrent) WSelectPort(nullptr);
  HWND host = HostOf(w);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(host, &ps);
  if (!dc) DBFailure("window", 2033, "WPaint: no paint device context");
  Rec(w)->paintDC = dc;
  WEvent ev{};
  ev.code = weWindDraw;
  ev.window = w;
  const Rect& pr = Rec(w)->portRect;
  // The host gives the area in client coordinates; the port's origin is added so that the handler
  // gets port coordinates. With the origin at 50, a client left of 10 becomes 60.
  ev.data[0] = PackPoint(ps.rcPaint.left + pr.left, ps.rcPaint.top + pr.top);
  ev.data[1] = PackPoint(ps.rcPaint.right + pr.left, ps.rcPaint.bottom + pr.top);
  WDispatchEvent(&ev);
  WFlushDeferredPort();
  EndPaint(host, &ps);
  // The handler may have freed its own window, so the record is tested before each use from here
  // on.
  if (*w) Rec(w)->paintDC = nullptr;
  if (wasCurrent && *w) WSelectPort(w);
  gPainting = wasPainting;
  // The restored event waits for the outermost paint, when the window's content has been drawn.
  if (!wasPainting && gRestoredFromIcon && *w) {
    gRestoredFromIcon = 0;
    DispatchSimple(w, weWindRestored);
  }
}

Bool32 WPainting() { return gPainting; }

void WUpdateHost(WindowRec** w) {
  if (HWND host = HostOf(w)) UpdateWindow(host);
}

void WUpdate(WindowRef ref) {
  // An update asked for during a paint is left out, since it would start painting inside painting.
  if (gPainting) return;
  if (ref == kWAllWindows) {
    for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
      if (IsListedShown(w)) WUpdate(w);
    return;
  }
  WindowRec** w = WResolve(ref);
  // The flag is set around the host's call, so WPaint finds painting under way and leaves a
  // pending restored event for a later paint.
  gPainting = 1;
  WUpdateHost(w);
  gPainting = 0;
}

void WInvalHostRect(WindowRec** w, const Rect* r) {
  HWND host = HostOf(w);
  if (!host || !r) return;
  const Rect& pr = Rec(w)->portRect;
  // Port coordinates are turned back into client coordinates by taking off the port's origin.
  RECT c = {r->left - pr.left, r->top - pr.top, r->right - pr.left, r->bottom - pr.top};
  InvalidateRect(host, &c, FALSE);
}

void WInvalRect(WindowRef ref, const Rect* r) {
  if (!ref) return;
  if (ref == kWAllWindows) {
    for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
      if (IsListedShown(w)) WInvalRect(w, nullptr);
    return;
  }
  WindowRec** w = WResolve(ref);
  // Without a rectangle the whole port is meant. An empty one is dropped.
  Rect x = r ? *r : Rec(w)->portRect;
  if (IsEmpty(x)) return;
  WInvalHostRect(w, &x);
}

int32 WRectVisible(const Rect* r) {
  if (!gPort.window) {
    DBError("window", 4300, kErrNullWindow, "WRectVisible: no current window");
    return 0;
  }
  // The cheap test against the clip rectangle comes first. An offscreen port ends there with 1;
  // only for a window is the host asked as well, which knows the parts covered by other windows.
  if (!r || IsEmpty(Intersect(*r, gPort.clipRect))) return 0;
  if (IGetKind(gPort.image) != ImgWindowPort) return 1;
  HDC dc = static_cast<HDC>(gPort.dc);
  if (!dc) return 1;
  RECT h = {r->left - gPort.originH, r->top - gPort.originV, r->right - gPort.originH, r->bottom - gPort.originV};
  return RectVisible(dc, &h) ? 1 : 0;
}

void WDrawGrowBox(const Rect* r) {
  WindowRec** w = gPort.window;
  HDC dc = static_cast<HDC>(gPort.dc);
  if (!w || !r || !dc || IsEmpty(*r)) return;
  const MSysColors* sys = MGetSysColors();
  bool resizable = (Rec(w)->kind & wkResizable) != 0;
  PenRef saved;
  DGetPenRef(&saved);
  RECT h = {r->left - gPort.originH, r->top - gPort.originV, r->right - gPort.originH, r->bottom - gPort.originV};
  RGBColor fill = resizable ? sys->buttonFace : 0xB3B3B3, frame = resizable ? sys->windowFrame : kBlack;
  (void)DSelectNormPen(fill, fill);
  PatBlt(dc, h.left, h.top, h.right - h.left, h.bottom - h.top, PATCOPY);
  (void)DSelectNormPen(frame, frame);
  if (HBRUSH b = static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH))) FrameRect(dc, &h, b);
  if (resizable) {
    int32 width = r->right - r->left, height = r->bottom - r->top;
    // A line runs from the bottom edge to the right edge, d away from the corner. With the corner
    // at 100,100 and d 5 it goes from 95,100 to 100,95. Two dark lines and a light one make a
    // ridge, and the larger ridges are drawn only when the box has room for them.
    auto diag = [&](int32 d, RGBColor c) { GripLine(r->right - d, r->bottom, r->right, r->bottom - d, c); };
    diag(5, sys->buttonShadow);
    diag(6, sys->buttonShadow);
    diag(7, sys->buttonHilite);
    if (width > 9 && height > 9) {
      diag(9, sys->buttonShadow);
      diag(10, sys->buttonShadow);
      diag(11, sys->buttonHilite);
    }
    if (width > 13 && height > 13) {
      diag(13, sys->buttonShadow);
      diag(14, sys->buttonShadow);
    }
    if (sys->hScrollHeight > 12 && sys->vScrollWidth > 13) diag(15, sys->buttonHilite);
  }
  DSetPenRef(&saved);
}

// ---- Clipping ----

void WSetClip(const Rect* r, WSavedClip* saved) {
  WindowRec** w = gPort.window;
  // Outside a window port the clip belongs to the port alone and is saved as set. In a window port
  // it is stored in the record, so it survives the selection of another window, and the visible
  // region follows it.
  if (!gPort.image || IGetKind(gPort.image) != ImgWindowPort || !w) {
    if (saved) *saved = {gPort.clipRect, 1};
    Rect clip = r ? *r : gPort.clipRect;
    (void)DSetClip(r ? &clip : nullptr);
    return;
  }
  if (saved) *saved = {Rec(w)->clipRect, Rec(w)->clipSet};
  if (r) {
    Rec(w)->clipRect = *r;
    Rec(w)->clipSet = 1;
  } else {
    Rec(w)->clipSet = 0;
  }
  // The region is computed from the record before the port's clip is reset.
  WCalcVisRgn(w);
  DResetClip();
}

void WLimitClip(const Rect* r, WSavedClip* saved) {
  if (!r) {
    DBFailure("window", 2511, "WLimitClip: no rectangle");
    return;
  }
  WindowRec** w = gPort.window;
  if (!w) {
    DBFailure("window", 2512, "WLimitClip: no current window");
    return;
  }
  Rect clip;
  // In a window without a clip the new rectangle is taken alone, since the visible region cuts it
  // to the port anyway; otherwise the clip can only shrink.
  if (gPort.image && IGetKind(gPort.image) == ImgWindowPort)
    clip = Rec(w)->clipSet ? Intersect(Rec(w)->clipRect, *r) : *r;
  else clip = Intersect(gPort.clipRect, *r);
  WSetClip(&clip, saved);
}

void WRestoreClip(const WSavedClip* saved) {
  // A window that had no clip gets none back, whatever rectangle was saved with it.
  if (saved && saved->set) WSetClip(&saved->rect, nullptr);
  else WSetClip(nullptr, nullptr);
}

void WCalcVisRgn(WindowRec** w) {
  if (w) BuildVisRgn(w);
}

void WUpdateVisRgn(WindowRef ref) { WCalcVisRgn(WResolve(ref)); }

// ---- Cursors and the mouse ----

void WSetCursorId(int32 id) {
  if (id == gLastCursor) return;
  gLastCursor = id;
  SetCursor(static_cast<HCURSOR>(IGetCursorHandle(id)));
}

int32 WSetOverrideCursor(int32 id) {
  int32 previous = gOverrideCursor;
  // Ids other than 0, -1 and -2 are cut to 16 bits, so -3 becomes 65533.
  if (id != 0 && id != -1 && id != -2) id = int32(uInt16(id));
  if (id != 0) {
    WSetCursorId(id);
    gOverrideCursor = id;
    return previous;
  }
  // Ending the override gives the front window its own cursor back; a window without one gets the
  // arrow id -1.
  if (WindowRec** front = WGetFront(0)) WSetCursorId(Rec(front)->cursorId ? Rec(front)->cursorId : -1);
  gOverrideCursor = 0;
  return previous;
}

int32 WOverrideCursor() { return gOverrideCursor; }

void WGetMousePos(Point* p) {
  if (!p) {
    DBFailure("window", 4392, "WGetMousePos: no point");
    return;
  }
  *p = gLastStamped;
}

// ---- Application information, programs and help ----

int32 WGetAppInfo(uInt32* value, int32 selector) {
  switch (selector) {
    case 1: *value = uInt32(uintptr_t(WInstanceHandle())); return 0;
    case 2: *value = uInt32(gPrefs.appFont); return 0;
    case 3: *value = uInt32(gPrefs.systemFont); return 0;
    case 4: *value = uInt32(gPrefs.dialogFont); return 0;
    // For this selector *value is read as well as written.
    case 5: return NCGetSocket(*value, value);
    default: return 1;
  }
}

// Running the command is the job: it is handed to the host as given.
int32 WinExecProgram(const char* command, int32 minimised) {
  if (!command) return kErrGeneric;
  UINT r = WinExec(command, minimised ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  // The host answers a number below 32 for a failure.
  return r < 32 ? kErrGeneric : 0;
}

namespace {
WHelpSeam gHelpSeam;
}  // namespace

WHelpSeam WSetHelpSeam(WHelpSeam seam) {
  WHelpSeam old = gHelpSeam;
  gHelpSeam = seam;
  return old;
}

int32 WHelp(WindowRef ref, Handle path, uInt32 command, uInt32 data) {
  // The converted path is a new handle that is disposed on every road below. The answers are 0 for
  // success, 1 when the host refuses and 2 when there is no usable path.
  Handle file = path ? FPathToCStr(path) : nullptr;
  if (!file) return 2;
  if (gHelpSeam) {
    const int32 answer = gHelpSeam(reinterpret_cast<const char*>(*file), command, data);
    AZDisposeHandle(file);
    return answer;
  }
  HWND owner = ref ? HostOf(WResolve(ref)) : gMainFrame;
  if (!owner) owner = gMainFrame;
  BOOL ok = WinHelpA(owner, reinterpret_cast<const char*>(*file), command, data);
  AZDisposeHandle(file);
  return ok ? 0 : 1;
}

void WBeep() { MessageBeep(MB_OK); }
void WSleep(int32 ms) { Sleep(DWORD(std::max(0, ms))); }

void WSendClipboardChanged(WindowRec** root) {
  if (!root) {
    DBError("window", 4016, kErrNullWindow, "WSendClipboardChanged: no root window");
    return;
  }
  DispatchSimple(root, weClipboardChanged);
}

uInt32 WPassThrough(uInt32 x) { return x; }
void WNoOp() {}
int32 WReturnZero() { return 0; }
int32 WReturnOne() { return 1; }

}  // extern "C"
