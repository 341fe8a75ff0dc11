// Window manager: single instance and hand-over, start-up and shut-down, window records, the
// event loop, the window procedures and the modal alert.
#include "window.h"

#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstring>

#include "config.h"
#include "connect.h"
#include "cookie.h"
#include "dbgtools.h"
#include "ddeserver.h"
#include "device.h"
#include "dragdrop.h"
#include "drawmgr.h"
#include "extcode.h"
#include "filemgr.h"
#include "image.h"
#include "memory.h"
#include "resource.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "thread.h"

// The instance section, shared by every process that runs this executable: the counter of
// first instances minus one, and the first instance's main frame.
__attribute__((section(".qxinst"), shared)) volatile LONG gInstanceCount = -1;
__attribute__((section(".qxinst"), shared)) HWND gInstanceFrame = nullptr;
// The process that holds the first instance's check-in.
__attribute__((section(".qxinst"), shared)) volatile LONG gInstanceOwner = 0;

namespace {

// Host facts of the entry.
HINSTANCE gInstance;
Bool32 gIsNT;
int32 gMajor, gMinor;
char gProgramName[MAX_PATH];

// The main frame and the modal alert.
HWND gMainFrame;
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
HRGN gClipRgn;
ImageNumber gWindowImage;
Handle gTimerList;
WKeyEntry gKeyTable[kKeyTableSize];

// Window list and the internal windows.
WindowRec** gWindowList;
WindowRec** gRootWindow;
WindowRec** gDisposeWindow;
WindowRec** gCurrentWindow;

// Event loops.
int32 gLoopLevel;
Bool32 gRunning = 1;
Bool32 gQuit;
Bool32 gCaptured;
int32 (*gExecSlice)(int32);
int32 (*gExecState)();

constexpr int32 kTimerListSize = 4 + 4 * 12;  // count, room for four timers

WindowRec* Rec(WindowRec** w) { return *w; }

// Every window of the program gets a repaint (the main frame owns them all).
void InvalidateAllWindows() {
  for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
    if (Rec(w)->host && Rec(w)->shown && !(Rec(w)->kind & (wkInternal | wkRootLike)))
      InvalidateRect(static_cast<HWND>(Rec(w)->host), nullptr, FALSE);
}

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

// Host class and styles of a kind.
void KindToStyle(uInt32 kind, const char** cls, DWORD* style, DWORD* exStyle) {
  *cls = (kind & wkModal) && (kind & wkFloating) ? kMenuClass : kDocClass;
  *style = 0;
  *exStyle = 0;
  if (kind & wkDocument) {
    *style |= WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (!gIsNT || gMajor > 3 || gMinor >= 51) *exStyle |= WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE;
  } else {
    *style |= WS_POPUP | WS_CLIPCHILDREN;
    if (kind & wkBorderedPopup) *style |= WS_BORDER;
  }
  if ((kind & wkModal) && !(kind & wkFloating)) *exStyle |= WS_EX_DLGMODALFRAME;
  if (kind & wkFloating) *exStyle |= WS_EX_TOPMOST;
  if (kind & wkResizable) *style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  if ((kind & wkMinimisable) && !(kind & wkModal)) {
    *style |= WS_MINIMIZEBOX;
    *exStyle |= WS_EX_APPWINDOW;
  }
}

// Makes the hidden host of a listed window at the global content rectangle: 0 or 17.
MgErr CreateHostWindow(uInt32 kind, ConstPStr title, const Rect& bounds, HWND* out) {
  char text[256];
  size_t n = title ? title[0] : 0;
  if (n) memcpy(text, title + 1, n);
  text[n] = 0;
  const char* cls;
  DWORD style, exStyle;
  KindToStyle(kind, &cls, &style, &exStyle);
  RECT r = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  HWND host = CreateWindowExA(exStyle, cls, text, style, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, gMainFrame, nullptr, gInstance, nullptr);
  if (!host) return kErrImageMem;
  if (HMENU sys = GetSystemMenu(host, FALSE); sys && !(kind & wkClosable))
    EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  *out = host;
  return kNoErr;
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

uInt32 PackPoint(int32 h, int32 v) { return uInt32(uInt16(int16(v))) | uInt32(uInt16(int16(h))) << 16; }

}  // namespace

extern "C" {

// ---- Program entry and single instance ----

int32 SplitCommandLine(char* text, char** argv) {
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
  if (owner == 0 || DWORD(owner) == GetCurrentProcessId()) return false;
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, DWORD(owner));
  if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ended = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  CloseHandle(p);
  return ended;
}
}  // namespace

int32 WInstanceCheckIn() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (InterlockedIncrement(&gInstanceCount) == 0) {
      InterlockedExchange(&gInstanceOwner, LONG(GetCurrentProcessId()));
      return 0;
    }
    InterlockedDecrement(&gInstanceCount);
    LONG owner = gInstanceOwner;
    if (!OwnerGone(owner) || InterlockedCompareExchange(&gInstanceOwner, 0, owner) != owner) break;
    gInstanceFrame = nullptr;
    InterlockedDecrement(&gInstanceCount);
  }
  return 1;
}

void WInstanceCheckOut() {
  InterlockedCompareExchange(&gInstanceOwner, 0, LONG(GetCurrentProcessId()));
  InterlockedDecrement(&gInstanceCount);
}

void* WInstanceFrame() { return gInstanceFrame; }

void* __stdcall DdeForwardCallback(uInt32, uInt32, void*, void*, void*, void*, uInt32, uInt32) {
  return nullptr;
}

int32 IsLaunchOption(const char* arg, int32* index) {
  if (!arg || arg[0] == 0) return 1;
  if (strcmp(arg, "-pref") == 0) {
    ++*index;
    return 1;
  }
  return 0;
}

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
    DWORD n = GetFullPathNameA(argv[i], kForwardPathMax, command + 5, nullptr);
    if (n == 0 || n >= DWORD(kForwardPathMax)) continue;
    command[5 + n] = ')';
    command[6 + n] = 0;
    DdeClientTransaction(reinterpret_cast<LPBYTE>(command), n + 7, conv, nullptr, 0, XTYP_EXECUTE,
                         kDdeForwardTimeoutMs, nullptr);
  }
  strcpy(command, "activate");
  DdeClientTransaction(reinterpret_cast<LPBYTE>(command), 9, conv, nullptr, 0, XTYP_EXECUTE,
                       kDdeForwardTimeoutMs, nullptr);
  DdeDisconnect(conv);
  DdeFreeStringHandle(inst, service);
  DdeFreeStringHandle(inst, topic);
  DdeUninitialize(inst);
  return 1;
}

MgErr GetLaunchArgs(int32 argc, char** argv) {
  WEvent ev;
  for (int32 i = 0; i < argc; ++i) {
    if (IsLaunchOption(argv[i], &i)) continue;
    Path p = nullptr;
    if (FTextToPath(reinterpret_cast<const uInt8*>(argv[i]), int32(strlen(argv[i])), &p) != kNoErr ||
        !FIsPath(p)) {
      DbgPrintf("couldn't convert arg \"%s\" to file path", argv[i]);
      if (p) (void)FDisposePath(p);
      continue;
    }
    if (FIsPathOfType(p, kRelPath)) {
      Path dir = nullptr;
      if (FCurrentDir(&dir) != kNoErr) {
        DbgPrintf("GetLaunchArgs: Couldn't get working dir");
        if (dir) (void)FDisposePath(dir);
        (void)FDisposePath(p);
        continue;
      }
      Path full = FEmptyPath(nullptr);
      MgErr e = full ? FAppendPath(dir, p, full) : kErrMemFull;
      (void)FDisposePath(dir);
      (void)FDisposePath(p);
      if (e != kNoErr) {
        if (full) (void)FDisposePath(full);
        continue;
      }
      p = full;
    }
    WMakeOpenDocumentEvent(&ev, p);
    if (WPostEvent(&ev, 0, kWPostTopLevel) != kNoErr) {
      DbgPrintf("WPostEvent failed in GetLaunchArgs");
      (void)FDisposePath(p);
    }
  }
  memset(&ev, 0, sizeof ev);
  ev.code = weLaunchDone;
  ev.window = kWRootWindow;
  return WPostEvent(&ev, 0, kWPostTopLevel);
}

void WSetHostFacts(void* instance, uInt32 versionWord, const char* programName) {
  gInstance = static_cast<HINSTANCE>(instance);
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
  const ClassDef defs[] = {
      {kFrameClass, reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&QXFrameProc)), 0, true, 888},
      {kDocClass, reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&QXDChildProc)), 0, false, 906},
      {kMenuClass, reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&QXMenuWndProc)), CS_SAVEBITS,
       false, 920},
  };
  HINSTANCE inst = static_cast<HINSTANCE>(WInstanceHandle());
  HICON big = LoadIconA(inst, MAKEINTRESOURCEA(1));
  HICON small = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(1), IMAGE_ICON, 16, 16, 0));
  for (const ClassDef& d : defs) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = d.style;
    wc.lpfnWndProc = d.proc;
    wc.cbWndExtra = 4;
    wc.hInstance = inst;
    wc.hIcon = d.bigIcon ? big : nullptr;
    wc.hIconSm = small;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = d.name;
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

void WInitKeyTable() {
  memset(gKeyTable, 0, sizeof gKeyTable);
  for (int ch = 33; ch <= 126; ++ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) continue;
    SHORT scan = VkKeyScanA(char(ch));
    if (scan == -1) continue;
    int32 index = int32(uInt16(scan));
    if (index < 0 || index >= kKeyTableSize) continue;
    gKeyTable[index] = {uInt8(ch), uInt8(vkAscii)};
  }
  struct KeyCode {
    int vk;
    uInt8 character;
    uInt8 vkey;
  };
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
  for (const KeyCode& k : kKeys)
    for (int shift = 0; shift < 2; ++shift) gKeyTable[shift << 8 | k.vk] = {k.character, k.vkey};
  for (int f = 0; f < 12; ++f)
    for (int shift = 0; shift < 2; ++shift)
      gKeyTable[shift << 8 | (VK_F1 + f)] = {0, uInt8(vkF1 + f)};
  for (int d = 0; d < 10; ++d)
    for (int shift = 0; shift < 2; ++shift)
      gKeyTable[shift << 8 | (VK_NUMPAD0 + d)] = {uInt8('0' + d), uInt8(vkAscii)};
}

void WInitInternalWindows() {
  Rect empty = {0, 0, 0, 0};
  static const uInt8 kNoTitle[] = {0};
  if (!gRootWindow) gRootWindow = WNew(wkInternal, kNoTitle, nullptr, &empty, 0, 0, 0);
  if (!gDisposeWindow)
    gDisposeWindow = WNew(wkInternal, kNoTitle, WDisposeEventHandler, &empty, 0, 0, 0);
}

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

  if (!gClipRgn) gClipRgn = CreateRectRgn(0, 0, 0, 0);
  const char* title = IsBuiltApplication() ? gProgramName : kFrameTitle;
  if (!gMainFrame) {
    gMainFrame = CreateWindowExA(0, kFrameClass, title, WS_VISIBLE | WS_DLGFRAME, -10000, -10000, 10,
                                 10, nullptr, nullptr, static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
    gInstanceFrame = gMainFrame;
    DeviceSetFrameWindow(gMainFrame);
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

int32 WDisposeEventHandler(WEvent* event, uInt32) {
  if (event->code != weDisposeWindow) return 0;
  WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(event->data[0]));
  WFlushWindowEvents(w);
  (void)WFreeRecord(w);
  return 0;
}

void WShutdown() {
  if (!MemIsReady()) return;
  if (gCurrentWindow) {
    Rec(gCurrentWindow)->setupCount = 0;
    gCurrentWindow = nullptr;
  }
  while (gWindowList && !(Rec(gWindowList)->kind & (wkInternal | wkRootLike))) {
    Rec(gWindowList)->setupCount = 0;
    WDispose(gWindowList);
  }
  DrainQueue();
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
  DrainQueue();
  // The dispose window frees the others and is freed last.
  if (gDisposeWindow) (void)WFreeRecord(gDisposeWindow);
  gRootWindow = nullptr;
  if (gClipRgn) DeleteObject(gClipRgn);
  gClipRgn = nullptr;
  if (gMainFrame) DestroyWindow(gMainFrame);
  gMainFrame = nullptr;
  DeviceSetFrameWindow(nullptr);
  HINSTANCE inst = static_cast<HINSTANCE>(WInstanceHandle());
  UnregisterClassA(kFrameClass, inst);
  UnregisterClassA(kDocClass, inst);
  UnregisterClassA(kMenuClass, inst);
  MemShutdown();
}

// ---- Window records ----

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
  if (bounds->bottom <= bounds->top || bounds->right <= bounds->left) *bounds = {0, 0, 5, 5};
  Rec(w)->mouseRgn = CreateRectRgn(0, 0, 0, 0);
  Rect port = {0, 0, int16(bounds->bottom - bounds->top), int16(bounds->right - bounds->left)};
  Rec(w)->portRect = port;
  if (!(kind & wkUnlisted)) {
    HWND host = nullptr;
    if (CreateHostWindow(kind, title, *bounds, &host) == kNoErr) {
      Rec(w)->host = host;
      SetWindowLongA(host, 0, LONG(uintptr_t(w)));
      RECT c;
      GetClientRect(host, &c);
      Rec(w)->portRect = {0, 0, int16(c.bottom), int16(c.right)};
    }
  }
  Rec(w)->clipSet = 0;
  const Rect& pr = Rec(w)->portRect;
  Rec(w)->visRgn = CreateRectRgn(pr.left, pr.top, pr.right, pr.bottom);
  Rec(w)->restoreRect = *bounds;
  WEvent ev{};
  ev.code = weWindCreate;
  ev.window = w;
  WDispatchEvent(&ev);
  if (show && Rec(w)->host) {
    ShowWindow(static_cast<HWND>(Rec(w)->host), SW_SHOWNORMAL);
    Rec(w)->shown = 1;
  }
  return w;
}

void WDispose(WindowRec** w) {
  if (!w) return;
  if (Rec(w)->host && Rec(w)->shown) {
    ShowWindow(static_cast<HWND>(Rec(w)->host), SW_HIDE);
    Rec(w)->shown = 0;
  }
  WEvent ev{};
  ev.code = weDisposeWindow;
  ev.window = gDisposeWindow ? gDisposeWindow : kWRootWindow;
  ev.data[0] = uInt32(uintptr_t(w));
  if (gDisposeWindow && w != gDisposeWindow) (void)WPostEvent(&ev, 0, kWPostTopLevel);
  Rec(w)->disposing = 1;
  Rec(w)->handler = nullptr;
  if (!(Rec(w)->kind & wkUnlisted)) Unlink(w);
}

MgErr WFreeRecord(WindowRec** w) {
  if (!w) return kErrNullWindow;
  if (w == gCurrentWindow) {
    DBError("window", 2176, kErrWindowMixup, "WFreeRecord: window is the current port");
    return kErrWindowMixup;
  }
  if (Rec(w)->setupCount != 0) {
    DBError("window", 2178, kErrWindowMixup, "WFreeRecord: window still set up");
    return kErrWindowMixup;
  }
  if (Rec(w)->mouseRgn) DeleteObject(static_cast<HRGN>(Rec(w)->mouseRgn));
  if (Rec(w)->visRgn) DeleteObject(static_cast<HRGN>(Rec(w)->visRgn));
  if (HWND host = static_cast<HWND>(Rec(w)->host)) {
    SetWindowLongA(host, 0, 0);
    DestroyWindow(host);
  }
  if (w == gRootWindow) gRootWindow = nullptr;
  if (w == gDisposeWindow) gDisposeWindow = nullptr;
  memset(*w, 0, sizeof(WindowRec));
  return AZDisposeHandle(reinterpret_cast<Handle>(w));
}

WindowRec** WResolve(WindowRef ref) {
  WindowRec** w = ref;
  if (ref == kWCurrentWindow) w = gCurrentWindow;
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

WindowRec** WFromHostWindow(void* host) {
  for (WindowRec** w = gWindowList; w; w = Rec(w)->next)
    if (Rec(w)->host == host) return w;
  return nullptr;
}

uInt32 WGetKind(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  return w ? Rec(w)->kind : 0;
}

void WSelect(WindowRef ref) {
  WindowRec** w = WResolve(ref);
  if (!w || !Rec(w)->host) return;
  HWND host = static_cast<HWND>(Rec(w)->host);
  if (IsIconic(host)) ShowWindow(host, SW_RESTORE);
  ShowWindow(host, SW_SHOW);
  SetForegroundWindow(host);
  Rec(w)->shown = 1;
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

WindowRec** WRootWindow() { return gRootWindow; }
WindowRec** WDisposeWindow() { return gDisposeWindow; }
WindowRec** WCurrentWindow() { return gCurrentWindow; }
void WSetCurrentWindow(WindowRec** w) { gCurrentWindow = w; }

// ---- Event loops ----

int32 WLoopLevel() { return gLoopLevel; }
Bool32 WCaptureFlag() { return gCaptured; }
int32 WAtTopLevel() { return gLoopLevel + (gCaptured ? 1 : 0) < 2 ? 1 : 0; }
void WStopEventLoop() { gRunning = 0; }

void WCaptureMouse() {
  if (gCaptured) {
    DBFailure("window", 2558, "WCaptureMouse: the mouse is captured already");
    return;
  }
  gCaptured = 1;
  if (gCurrentWindow && Rec(gCurrentWindow)->host) SetCapture(static_cast<HWND>(Rec(gCurrentWindow)->host));
}

void WReleaseMouse() {
  if (gCaptured) ReleaseCapture();
  gCaptured = 0;
}
Bool32 WQuitFlag() { return gQuit; }
void WResetQuit() { gQuit = 0; }

void WQuit() {
  gQuit = 1;
  PostQuitMessage(0);
}

void WSetExecProcs(int32 (*slice)(int32), int32 (*state)()) {
  gExecSlice = slice;
  gExecState = state;
}

int32 WRunIdle(int32 arg) { return gExecSlice ? gExecSlice(arg) : 0; }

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
  int32 left = TickDiff(due, MilliTicks());
  if (left < 1) return 0;
  *ms = left > 1 ? left - 1 : left;
  return 1;
}

int32 WEventLoop(int32 wait, int32) {
  int32 state = gExecState ? gExecState() : 0;
  uInt32 lastSlice = 0;
  if (gCaptured) {
    ReleaseCapture();
    gCaptured = 0;
  }
  ++gLoopLevel;
  int32 found = 0;
  while (!gQuit && gRunning) {
    MSG msg;
    found = TakeMessage(&msg);
    int32 ms = 0;
    if (!found && wait && state != 2 && WIdleWaitTime(0, 0, &ms)) {
      HANDLE wake = static_cast<HANDLE>(DeviceWakeEvent());
      DWORD timeout = ms < 0 ? INFINITE : DWORD(ms);
      if (wake) MsgWaitForMultipleObjects(1, &wake, FALSE, timeout, QS_ALLINPUT);
      else MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
      found = TakeMessage(&msg);
    }
    if (found && msg.message == kFrameMsgExecSlice && msg.hwnd == gMainFrame) found = 0;
    if (found) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (gQuit) break;
    WEvent ev;
    if (WGetNextEvent(&ev) && !(ev.code == weDropThroughUp && gPrefs.dropThroughClicks))
      WDispatchEvent(&ev);
    ServiceOccurrences();
    if (!found || TickDiff(msg.time, lastSlice) > 0) {
      state = WRunIdle(gAppInactive);
      lastSlice = MilliTicks();
    } else {
      state = gExecState ? gExecState() : 0;
    }
    if (gLoopLevel == 1 && AZTakeCompactRequest()) (void)AZCompact();
    if (!wait) gRunning = 0;
  }
  --gLoopLevel;
  gRunning = 1;
  return found;
}

int32 WCallHandler(WEvent* event) {
  WindowRec** w = event->window;
  if (!w || !Rec(w)->handler) return 0;
  return Rec(w)->handler(event, Rec(w)->userData);
}

int32 WSendEvent(WEvent* event) {
  event->window = WResolve(event->window);
  if (gQuit) return 0;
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
  return WSendEvent(event);
}

// ---- Window procedures ----

intptr_t __stdcall QXFrameProc(void* hwndArg, uInt32 msg, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = static_cast<HWND>(hwndArg);
  switch (msg) {
    case WM_ACTIVATE:
      PostMessageA(hwnd, kFrameMsgReactivate, 0, 0);
      return 0;
    case WM_DESTROY:
      ChangeClipboardChain(hwnd, gNextViewer);
      gNextViewer = nullptr;
      break;
    case WM_CLOSE:
    case WM_QUERYENDSESSION: {
      if (gRootWindow) {
        WEvent ev{};
        ev.code = weQuitRequest;
        ev.window = gRootWindow;
        WDispatchEvent(&ev);
      }
      return gQuit;
    }
    case WM_ACTIVATEAPP:
      gAppInactive = wParam ? 0 : 1;
      if (gRootWindow) {
        WEvent ev{};
        ev.code = gAppInactive ? weAppDeactivate : weAppActivate;
        ev.window = gRootWindow;
        WDispatchEvent(&ev);
        if (!gAppInactive && gClipboardChanged) {
          ev.code = weClipboardChanged;
          WDispatchEvent(&ev);
        }
      }
      return 0;
    case WM_GETMINMAXINFO: {
      MINMAXINFO* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      mm->ptMinTrackSize = {1, 1};
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
      return 0;
    case WM_COMMNOTIFY:
      DeviceFrameMessage(msg, uInt32(wParam), uInt32(lParam));
      return 0;
    case WM_DRAWCLIPBOARD:
      if ((gLoopLevel == 0 || gAppInactive) && OpenClipboard(hwnd)) {
        if (IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_OEMTEXT))
          gClipboardKind = 1;
        else if (IsClipboardFormatAvailable(CF_BITMAP) || IsClipboardFormatAvailable(CF_ENHMETAFILE))
          gClipboardKind = 2;
        CloseClipboard();
        gClipboardChanged = 1;
      }
      if (gNextViewer) SendMessageA(gNextViewer, msg, wParam, lParam);
      if (gRootWindow && gClipboardChanged) {
        WEvent ev{};
        ev.code = weClipboardChanged;
        ev.window = gRootWindow;
        WDispatchEvent(&ev);
      }
      return 0;
    case WM_CHANGECBCHAIN:
      if (reinterpret_cast<HWND>(wParam) == gNextViewer) gNextViewer = reinterpret_cast<HWND>(lParam);
      else if (gNextViewer) SendMessageA(gNextViewer, msg, wParam, lParam);
      return 0;
    case WM_QUERYNEWPALETTE:
      return 0;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) != hwnd)
        DbgPrintf("QXFrameProc: WM_PALETTECHANGED but no gDefaultWinPalette !!");
      return 0;
    case kFrameMsgSocket:
      return 0;
    case kFrameMsgDeviceDone:
    case kFrameMsgOccurrence:
    case kFrameMsgExecSlice:
      DeviceFrameMessage(msg, uInt32(wParam), uInt32(lParam));
      return 0;
    case kFrameMsgReactivate:
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

intptr_t __stdcall QXDChildProc(void* hwndArg, uInt32 msg, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = static_cast<HWND>(hwndArg);
  if (msg == WM_GETMINMAXINFO) {
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
    return 0;
  }
  WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(GetWindowLongA(hwnd, 0)));
  if (!w || Rec(w)->disposing || gAlertUp) return DefWindowProcA(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Rec(w)->paintDC = dc;
      WEvent ev{};
      ev.code = weWindDraw;
      ev.window = w;
      const Rect& pr = Rec(w)->portRect;
      ev.data[0] = PackPoint(ps.rcPaint.left + pr.left, ps.rcPaint.top + pr.top);
      ev.data[1] = PackPoint(ps.rcPaint.right + pr.left, ps.rcPaint.bottom + pr.top);
      WDispatchEvent(&ev);
      EndPaint(hwnd, &ps);
      Rec(w)->paintDC = nullptr;
      return 0;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        if (Rec(w)->kind & wkClosable) {
          WEvent ev{};
          ev.code = weWindClose;
          ev.window = w;
          WDispatchEvent(&ev);
        }
        return 0;
      }
      break;
    case WM_QUERYNEWPALETTE:
      return 1;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

intptr_t __stdcall QXMenuWndProc(void* hwndArg, uInt32 msg, uintptr_t wParam, intptr_t lParam) {
  HWND hwnd = static_cast<HWND>(hwndArg);
  switch (msg) {
    case WM_ERASEBKGND:
      return 0;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
      return 0;
    case WM_WINDOWPOSCHANGING:
      reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOACTIVATE;
      break;
  }
  return QXDChildProc(hwnd, msg, wParam, lParam);
}

// ---- The modal alert ----

int32 WAlert(ConstPStr message) {
  char text[256];
  size_t n = message != nullptr ? message[0] : 0;
  if (n > 0) memcpy(text, message + 1, n);
  text[n] = 0;
  Bool32 savedHostDialog = gHostDialogUp;
  gHostDialogUp = 1;
  gAlertUp = 1;
  int32 result;
  if (gAlertSeam != nullptr)
    result = gAlertSeam(text);
  else
    result = MessageBoxA(gMainFrame, text, "", MB_OK | MB_ICONEXCLAMATION);
  gHostDialogUp = savedHostDialog;
  gAlertUp = 0;
  InvalidateAllWindows();
  return result;
}

void WSetMainFrameHost(void* hwnd) { gMainFrame = static_cast<HWND>(hwnd); }
void* WGetMainFrameHost() { return gMainFrame; }
Bool32 WHostDialogUp() { return gHostDialogUp; }
Bool32 WAlertUp() { return gAlertUp; }

WAlertSeam WSetAlertSeam(WAlertSeam seam) {
  WAlertSeam previous = gAlertSeam;
  gAlertSeam = seam;
  return previous;
}

}  // extern "C"
