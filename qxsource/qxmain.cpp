// The run-time's main program, the root window's handler and the run-time's small services.
#include "qxmain.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "FONTMGR.h"
#include "archive.h"
#include "blink.h"
#include "config.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "device.h"
#include "dialog.h"
#include "drawmgr.h"
#include "exec.h"
#include "filedlgs.h"
#include "filemgr.h"
#include "findvi.h"
#include "gencode.h"
#include "help.h"
#include "image.h"
#include "fpselect.h"
#include "instr.h"
#include "kernel.h"
#include "linker.h"
#include "load.h"
#include "memory.h"
#include "menusupp.h"
#include "numkernel.h"
#include "palmenu.h"
#include "panel.h"
#include "path.h"
#include "pref.h"
#include "qxinit.h"
#include "resource.h"
#include "setstate.h"
#include "showerr.h"
#include "support.h"
#include "support2.h"
#include "viwind.h"
#include "window.h"

namespace {

// The root window's timer of the help window.
constexpr int32 kHelpWindowTimer = 2;
constexpr int32 kMemoryFullEntry = 2;
constexpr char kMemoryFullText[] =
    "Application memory full.  Saving and closing VIs can free memory.  You might need to "
    "increase the virtual memory in your system.";
constexpr int32 kStatusText = 1;
// Entries of the load-warning list that OpenAppTopLevelVIs shows in a built application.
constexpr int32 kTopLevelFailedEntry = 10;
constexpr int32 kAppTemplateEntry = 11;
constexpr uInt8 kTopLevelFailedText[] =
    "\x24"
    "Top level VI(s) could not be opened.";
constexpr uInt8 kAppTemplateText[] =
    "\x39"
    "This is the application template and cannot be run alone.";
// ArcReadDir's sort mode that lists top-level members first.
constexpr int32 kArcListTopLevelFirst = 2;
constexpr int32 kStatusProgress = 2;

// Manager messages: {string list, entry}.
constexpr struct {
  int16 list, entry;
} kMgrMessages[kMgrMessageCount] = {
    {500, 1}, {500, 2}, {500, 3}, {502, 1}, {502, 2}, {501, 1}, {501, 2},
    {501, 3}, {501, 4}, {501, 5}, {501, 6}, {501, 7}, {501, 8},
};

StatusProc gStatusProc;
uInt32 gStatusData;

// The error with which the application ends: set when a built application could not open its
// top-level VIs.
MgErr gAppExitError;

void CopyPStr(PStr dst, ConstPStr src) {
  if (src) {
    memmove(dst, src, size_t(src[0]) + 1);
  } else {
    dst[0] = 0;
  }
}

// Empties the variable-size data of a data space that is not in use; the bytes given back.
// The data space whose handle the memory manager is resizing is left alone.
int32 EmptyIdleDataSpace(DataSpace* ds, Handle resizing) {
  if (!ds || ds->emptied != 0 || !ds->typeMap || !*ds->typeMap) return 0;
  if (resizing && ds->self == resizing) return 0;
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(*ds->typeMap);
  int32 freed = EmptyVarData(td, ds, reinterpret_cast<uInt8*>(ds) + ds->size);
  ds->emptied = 1;
  return freed;
}

constexpr RootWindowServices kDefaultServices = {
    [](Path path, VIRecordHandle* out, int32) -> MgErr {
      if (out) *out = nullptr;
      if (path) FDisposePath(path);
      return kErrFileNotFound;
    },
    [](Path, int32) -> MgErr { return kErrFileNotFound; },
    []() -> int32 { return 0; },
    [](int32) {},
};
RootWindowServices gServices = kDefaultServices;

WindowRec** gLaunchWindow;
uInt8 gStatusText[256];
Handle gQuitList;
Occurrence gQuitOccurrence;
int32 gQuitRequested;

constexpr char kQuitQuestionText[] = "Quitting will abort all running VIs.";
constexpr char kQuitButtonText[] = "Quit";
constexpr char kLoadingText[] = "Loading \"%p\"";

// The quit list: a u32 count, then the occurrences.
int32 QuitListCount(Handle h) {
  uInt32 n;
  memcpy(&n, *h, 4);
  return int32(n);
}
uInt32 QuitListAt(Handle h, int32 i) {
  uInt32 v;
  memcpy(&v, *h + 4 + 4 * i, 4);
  return v;
}

// Entry n of a string list of the run-time resource file, or the built-in text.
void ListText(int32 list, int32 n, const char* builtin, PStr out) {
  if (RunTimeState.runTimeRsrc && RGetIndString(RunTimeState.runTimeRsrc, out, list, n) == kNoErr && out[0]) return;
  size_t len = strlen(builtin);
  out[0] = uInt8(len);
  memcpy(out + 1, builtin, len);
}

// A device context of the window for drawing outside a paint request (the paint request's own
// while one is answered).
struct WindowDC {
  HWND host;
  HDC dc;
  bool own;
  explicit WindowDC(WindowRec** w)
      : host(static_cast<HWND>((*w)->host)), dc(static_cast<HDC>((*w)->paintDC)), own(false) {
    if (!dc) {
      dc = GetDC(host);
      own = true;
    }
  }
  ~WindowDC() {
    if (own && dc) ReleaseDC(host, dc);
  }
};

void DrawStatusLine(HDC dc, WindowRec** w, ConstPStr text, int32 place, int32 width) {
  const Rect& pr = (*w)->portRect;
  RECT r;
  if (place == 0) r = {pr.left + 20, pr.bottom - 25, pr.right - 10, pr.bottom - 5};
  else if (place == 1) r = {pr.left + 10, pr.bottom - 50, pr.right - width - 10, pr.bottom - 30};
  else r = {pr.right - width - 10, pr.bottom - 50, pr.right - 10, pr.bottom - 30};
  HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  if (place == 0) FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, reinterpret_cast<const char*>(text + 1), text[0], &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

// A VI that a quit aborts: running (execution states 2, 6 and 14), not flagged to survive a quit
// and not held by name.
bool QuitAbortsVI(VIRecordHandle vi) {
  uInt32 state = (*vi)->state & 0xF;
  if (state != 2 && state != 6 && state != 14) return false;
  if ((*vi)->flags2 & 4) return false;
  return VIIsNotHeld((*vi)->name) != 0;
}

VIRecordHandle NextVI(VIRecordHandle vi) { return reinterpret_cast<VIRecordHandle>((*vi)->next); }

void FireQuitOccurrence() {
  if (Occurrence occ = QuitOccurrence()) (void)FireOccurrence(occ);
}

void QuitCommand() {
  if (gQuitList && QuitListCount(gQuitList) > 0) {
    int32 n = QuitListCount(gQuitList);
    for (int32 i = 0; i < n; ++i) (void)FireOccurrence(Occurrence(QuitListAt(gQuitList, i)));
    return;
  }
  bool ask = false;
  if (!gQuitRequested && RunTimeState.runningCount != 0) {
    for (VIRecordHandle vi = gVIList; vi && *vi && !ask; vi = NextVI(vi)) ask = QuitAbortsVI(vi);
  }
  bool quit = true;
  if (ask) {
    uInt8 question[256], button[256];
    ListText(kQuitTextsList, 1, kQuitQuestionText, question);
    ListText(kQuitTextsList, 2, kQuitButtonText, button);
    quit = TwoButtonAlert(kAlertPStr, question, button, nullptr, 1, kAlertCentred, kAlertCentred) != 0;
  }
  if (quit) {
    for (WindowRec** w = WFirstWindow(0); w; w = WNextWindow(w))
      if ((*w)->kind & wkFloating) WHide(w);
    if (ask) {
      for (VIRecordHandle vi = gVIList; vi && *vi; vi = NextVI(vi))
        if (QuitAbortsVI(vi)) (void)AbortVIAndWait(vi);
    }
    // The clipboard panel's copies go before the VIs they came from.
    EndKeyFocus();
    if (CloseAllVIs(0) == 0) {
      WQuit();
      gQuitRequested = 0;
      return;
    }
  }
  FireQuitOccurrence();
  gQuitRequested = 0;
}

// The panel heap of the front window when it is a VI window, else 0.
Handle FrontVIHeap() {
  WindowRec** w = WGetFront(0);
  if (!w || WGetHandler(w) != VIWindowEventHandler) return nullptr;
  return reinterpret_cast<Handle>(uintptr_t(WGetData(w)));
}

// A Windows-menu item holds the panel heap of its window in its data: that window to the front,
// when the heap is still a loaded VI's.
void BringPanelToFront(MenuHandle menu, int32 item) {
  Handle heap = nullptr;
  if (!menu || MGetItemData(menu, item, &heap, 4) != 4 || !heap) return;
  for (VIRecordHandle vi = gVIList; vi && *vi; vi = NextVI(vi)) {
    if ((*vi)->panelHeap == heap) {
      if (WindowRec** w = FPHeapWindow(heap)) WSelect(w);
      return;
    }
  }
}

void LaunchDone() {
  if (AnyPanelOpen()) return;
  CloseLaunchWindow();
  if (IsBuiltApplication()) (void)gServices.openAppTopLevelVIs(nullptr, 0);
  else (void)gServices.loadVIFile(nullptr, nullptr, 0);
  if (!gVIList) WQuit();
}

void OpenDocument(WEvent* event) {
  uInt8* bytes = reinterpret_cast<uInt8*>(event->data);
  Path path = WOpenDocumentPath(event);
  uInt16 print;
  int32 status;
  memcpy(&print, bytes + 4, 2);
  memcpy(&status, bytes + 6, 4);
  if (gLaunchWindow && path) {
    uInt8 name[256], fmt[256], text[256];
    if (FPathLastName(path, name) != kNoErr) name[0] = 0;
    ListText(kLoadingTextList, 1, kLoadingText, fmt);
    (void)FormatPasToPasStr(text, fmt, name);
    ShowLaunchStatus(gLaunchWindow, text, 0, 0);
  }
  int32 installed = status != -2 ? gServices.beginLoadStatus() : 0;
  if (path && FTypeFromExtension(path) == kTypeVILibrary) {
    (void)gServices.openAppTopLevelVIs(path, print);
    FDisposePath(path);
  } else {
    // The loader takes the path.
    (void)gServices.loadVIFile(path, nullptr, print);
  }
  if (status != -2) gServices.endLoadStatus(installed);
  memset(bytes, 0, 4);
  CloseLaunchWindow();
}

void RunTimeRequest(WEvent* event) {
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(uintptr_t(event->data[1]));
  QueueElement* e = reinterpret_cast<QueueElement*>(uintptr_t(event->data[2]));
  switch (event->data[0]) {
    case kRequestCloseUnused:
      CloseAllUnusedVIs(0);
      QuitIfNoPanels();
      break;
    case kRequestSubVIPanelOpen:
      if (!vi || !*vi || !e || e->calleeMode == 0) break;
      if (OpenFPWindow(vi)) {
        if (WindowRec** w = FPHeapWindow((*vi)->panelHeap); w && (*w)->host)
          InvalidateRect(static_cast<HWND>((*w)->host), nullptr, FALSE);
        EnqueueRunQ(e);
      } else if ((*vi)->state & 8) {
        (void)ExecCodeSel8(reinterpret_cast<DataSpaceHandle>((*vi)->mainDS), 0, kErrVIPanelNotOpen, vi);
      }
      break;
    case kRequestSubVIPanelClose:
      if (!vi || !*vi) break;
      if ((*vi)->panelHeap) CloseFPWindow((*vi)->panelHeap, 0);
      if (e && e->calleeMode != 0) EnqueueRunQ(e);
      break;
    case kRequestPostedProc: PostedProcEventHandler(reinterpret_cast<Handle>(uintptr_t(event->data[1]))); break;
    case kReloadRequest:
      // Reloading is not offered; the request's path copy is given back.
      if (Path p = reinterpret_cast<Path>(uintptr_t(event->data[1]))) FDisposePath(p);
      break;
    default: break;
  }
}

// The launch pictures ('DSIM' images of the run-time resource file), the launch text and the
// About box's texts.
constexpr int32 kLaunchPicture = 5000, kLaunchPictureBW = 5001;
constexpr int32 kLaunchPicture2 = 4998, kLaunchPicture2BW = 4999;
constexpr int32 kPictImageKind = 9;
constexpr int32 kLaunchTextID = 5200;  // 'STR '
constexpr int32 kAboutTextList = 316;
enum : int32 { kAboutVersionEntry = 1, kAboutFreeEntry = 3, kAboutAllocatedEntry = 5 };
constexpr uInt32 kTBoxCentred = 0x20;

ImageNumber LoadLaunchPicture(int32 id) {
  ImageNumber image = 0;
  if (RunTimeState.runTimeRsrc == 0 ||
      IGetResImage(RsrcRefnum(RunTimeState.runTimeRsrc), kPictImageKind, id, &image, 1) != kNoErr || image == 0) {
    DbgPrintf("can't load the launch picture");
    return 0;
  }
  return image;
}

// Draws the picture centred across the port with its top (or, top < 0, its bottom at -top) there;
// its placed rectangle in *placed (empty when there is no picture).
void DrawLaunchPicture(int32 id, const Rect& port, int32 top, Rect* placed) {
  *placed = Rect{0, 0, 0, 0};
  const ImageNumber image = LoadLaunchPicture(id);
  if (image == 0) return;
  Rect src;
  (void)IGetBounds(image, &src);
  const int32 w = RectWidth(&src), h = RectHeight(&src);
  const int32 left = (port.left + port.right - w) / 2, t = top >= 0 ? top : -top - h;
  *placed = Rect{int16(t), int16(left), int16(t + h), int16(left + w)};
  (void)IDraw(image, &src, placed, kBlack, kWhite, kBlack, kWhite);
  (void)IDispose(image);
}

// The pictures and the launch text of the launch window and the About box, on a white ground.
void DrawLaunchArt(WindowRec** w, int32 withStatus) {
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  ImageNumber port = 0;
  DGetPort(&port, nullptr);
  if (port != 0) {
    const Rect pr = (*w)->portRect;
    const bool bw = DIsBlackWhite() != 0;
    Rect first, second;
    DrawLaunchPicture(bw ? kLaunchPictureBW : kLaunchPicture, pr, pr.top + 10, &first);
    DrawLaunchPicture(bw ? kLaunchPicture2BW : kLaunchPicture2, pr, -(pr.bottom - (withStatus ? 35 : 55)), &second);
    Handle text = nullptr;
    if (RunTimeState.runTimeRsrc != 0 &&
        RGet(RsrcRefnum(RunTimeState.runTimeRsrc), MakeResType("STR "), kLaunchTextID, &text) == kNoErr && text) {
      int32 size = 0;
      (void)RGetSize(text, &size);
      uInt8* chars = reinterpret_cast<uInt8*>(*text);
      const int32 n = size > 0 ? std::min<int32>(chars[0], size - 1) : 0;
      const int16 below = RectIsEmpty(&first) ? int16(pr.top) : first.bottom;
      Rect box = RectIsEmpty(&first) ? Rect{0, int16(pr.left + 10), 0, int16(pr.right - 10)} : first;
      box.top = int16(below + 10);
      box.bottom = int16(below + 45);
      if (n > 0)
        (void)TBox(&box, kTBoxCentred, chars + 1, uInt32(n), StandardFontNumbers[kStdAppFont], kBlack, kWhite, kBlack,
                   kWhite);
      (void)RReleaseResource(text);
    }
  }
  WDone(saved);
}

// Entry n of the About box's string list formatted with the argument (the built-in text when
// the list cannot be read).
void AboutLine(int32 entry, PStr out, const void* arg, long value) {
  uInt8 fmt[256];
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, fmt, kAboutTextList, entry) != kNoErr ||
      fmt[0] == 0) {
    const char* text = entry == kAboutVersionEntry ? "Version %p - Click in window to continue."
                       : entry == kAboutFreeEntry  ? "Free Memory: %ldK"
                                                   : "Memory Allocated: %ldK";
    fmt[0] = uInt8(std::strlen(text));
    std::memcpy(fmt + 1, text, fmt[0]);
  }
  if (entry == kAboutVersionEntry) (void)FormatPasToPasStr(out, fmt, arg);
  else (void)FormatPasToPasStr(out, fmt, value);
}

int32 TextWidth(HDC dc, ConstPStr text) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  SIZE size{};
  GetTextExtentPoint32A(dc, reinterpret_cast<const char*>(text + 1), text[0], &size);
  SelectObject(dc, old);
  return size.cx;
}

// The About box's face: the launch pictures, the version line and the application zone's
// memory figures in kilobytes (the free memory only when there is some).
void DrawAboutBox(WindowRec** w) {
  if (!w || !(*w)->host) return;
  DrawLaunchWindow(w, 0);
  WindowDC dc(w);
  if (!dc.dc) return;
  uInt8 version[256];
  AboutLine(kAboutVersionEntry, version, RunTimeProductVersion(), 0);
  DrawStatusLine(dc.dc, w, version, 0, 0);
  HeapStats stats{};
  if (AZGetHeapStats(&stats) != kNoErr) return;
  uInt8 allocated[256], free[256];
  AboutLine(kAboutAllocatedEntry, allocated, nullptr, long(stats.allocTotal / 1024));
  const bool showFree = stats.freeTotal / 1024 != 0;
  if (showFree) AboutLine(kAboutFreeEntry, free, nullptr, long(stats.freeTotal / 1024));
  const int32 width = TextWidth(dc.dc, showFree ? free : allocated);
  DrawStatusLine(dc.dc, w, allocated, 1, width);
  if (showFree) DrawStatusLine(dc.dc, w, free, 2, width);
}

bool gAboutUp = false;
void (*gAboutProbe)(WindowRec** window) = nullptr;

// Closes the About box on a click, a key or a close request; paints it on its draw event.
int32 AboutFilter(WEvent* event, DialogHandle dialog, uInt32) {
  switch (event->code) {
    case weMouseDown:
    case weKey:
    case weDlgCancel: DlgEndModal(dialog, 1); return 1;
    case weWindDraw:
      DrawAboutBox(HeapRoot(dialog)->window);
      if (gAboutProbe != nullptr) gAboutProbe(HeapRoot(dialog)->window);
      return 1;
    default: return 0;
  }
}

// The name of the VI that is the About box while it runs: the callback finds it by name, since
// the run-time's exit runs the callbacks that are left after the VIs have gone.
uInt8 gAboutVIName[256];

// Ends the About box that an application's About VI shows once that VI stops: its panel window is
// asked to close.
void AboutVIStopped(uInt32) {
  VIRecordHandle vi = FindVIByName(gAboutVIName);
  if (vi != nullptr && (*vi)->panelHeap != nullptr) {
    if (WindowRec** w = FPHeapWindow((*vi)->panelHeap)) {
      WEvent ev{};
      ev.code = weWindClose;
      ev.window = w;
      (void)WPostEvent(&ev, 0, kWPostAnyLoop);
    }
  }
  gAboutUp = false;
}

// The path of the first member of the application library whose name begins with "About" (case
// ignored), or none (not a built application, or no such member).
Path FindAboutVIMember() {
  const RsrcRefnum lib = IsBuiltApplication() ? RunTimeState.appLibrary : 0;
  if (lib == 0) return nullptr;
  Handle names = AZNewHandle(4);
  Handle types = AZNewHandle(0);
  Path member = nullptr;
  if (names && types && ArcReadDir(lib, names, types, kArcListTopLevelFirst) == kNoErr) {
    const int32 members = int32(AZGetHandleSize(types) / int32(sizeof(DirTypeRecord)));
    static const uInt8 kAbout[] = "\5About";
    for (int32 i = 0; i < members && member == nullptr; ++i) {
      uInt8 name[256];
      CopyPStr(name, StrListGet(names, i));
      uInt8 head[6] = {5};
      std::memcpy(head + 1, name + 1, 5);
      if (name[0] < 5 || PasStrCompareNoCase(head, kAbout) != 0) continue;
      member = FEmptyPath(nullptr);
      if (member != nullptr && (FAppPath(member) != kNoErr || FAppendName(member, name) != kNoErr)) {
        FDisposePath(member);
        member = nullptr;
        break;
      }
    }
  }
  if (names) AZDisposeHandle(names);
  if (types) AZDisposeHandle(types);
  return member;
}

// The application's own About VI as the About box: loaded with its panel, started at top level
// when idle, and ended with its run; any other state closes it again. False when the application
// has no such member (the dialog stands in).
bool RunAboutVI() {
  Path member = FindAboutVIMember();
  if (member == nullptr) return false;
  VIRecordHandle vi = nullptr;
  const int32 opening = gOpeningVI;
  gOpeningVI = 1;
  (void)LoadVIFile(member, &vi, 0);  // the loader takes the path
  gOpeningVI = opening;
  if (vi == nullptr) return true;
  if (((*vi)->state & kVIStateExecMask) == kExecReady) StartTopLevelVI(vi);
  CopyPStr(gAboutVIName, (*vi)->name);
  if (((*vi)->state & kVIStateExecMask) == kExecRunning &&
      StateCallbackTableAdd(vi, AboutVIStopped, 0, kStateCBEndOfRun) != 0) {
    gAboutUp = true;
  } else if (((*vi)->state & kVIStateExecMask) != kExecRunning) {
    (void)CloseVI(vi, 0, 0, 0);
  }
  return true;
}

}  // namespace

extern "C" {

void ShowRootPanelWindow() {
  constexpr Point kClipboardWindowAt{50, 350};
  VIRecordHandle root = RootVI();
  if (!root || !*root || !(*root)->panelHeap) {
    WBeep();
    return;
  }
  ObjHeap heap = (*root)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  if (w == nullptr) {
    // The first opening: a 200 x 150 content area at (50, 350) of the screen. The saved content
    // rectangle places the window; the panel's own origin stays at its contents' (0, 0).
    const Rect content{kClipboardWindowAt.v, kClipboardWindowAt.h, int16(kClipboardWindowAt.v + 150),
                       int16(kClipboardWindowAt.h + 200)};
    MoveBlock(&content, ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, contentRect), 8);
    SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, position), 0);
    w = OpenFPWindowAt(root, heap, 1);
    if (w == nullptr) {
      WBeep();
      return;
    }
  } else {
    WSelect(w);
  }
  WShow(w);
  Rect port;
  WGetPortRect(w, &port);
  WInvalRect(w, &port);
}

MgErr RunTimeMain() {
  MG_TRY(RunTimeInit());
  LoadRecentPaths();
  InitInstr();
  SetupKeyFocus(1);
  AZSetGrowZoneProc(MemFullHandler);
  // External code that calls a 16-bit library entry of the numeric kernel is told so.
  SetCIN16BitDLLAlertHook(CIN16BitDLLAlert);
  WSetHandler(kWRootWindow, RunTimeEventHandler);
  WSetExecProcs(RunExecSlice, GetExecState);
  KernelServices input{};
  input.inputPending = WInputPending;
  KernelSetServices(&input);
  // The root window's handler opens VIs through the loader and its load-progress dialog.
  const RootWindowServices loader = {LoadVIFile, OpenAppTopLevelVIs, BeginLoadStatus, EndLoadStatus};
  SetRootWindowServices(&loader);
  gLaunchWindow = NewLaunchWindow();
  (void)AutoLaunchVIs();
  (void)WEventLoop(1, 0);
  CloseLaunchWindow();
  WSetExecProcs(nullptr, nullptr);
  DisposeHelpWindow();
  DisposeInstr();
  RunStateCallbacks(nullptr);
  DisposeQuitState();
  SaveRecentPaths();
  RunTimeShutdown();
  AZSetGrowZoneProc(nullptr);
  return gAppExitError;
}

int32 AnyPanelOpen() {
  VIRecordHandle root = RootVI();
  for (VIRecordHandle vi = gVIList; vi && *vi; vi = reinterpret_cast<VIRecordHandle>((*vi)->next))
    if (vi != root && (*vi)->panelHeap && FPHeapWindow((*vi)->panelHeap)) return 1;
  return 0;
}

void QuitIfNoPanels() {
  if (AnyPanelOpen()) return;
  // No panel is left for the help window to describe.
  SyncFloatingHelpWindow(nullptr);
  WQuit();
}

void SetRootWindowServices(const RootWindowServices* s) {
  gServices = kDefaultServices;
  if (!s) return;
  if (s->loadVIFile) gServices.loadVIFile = s->loadVIFile;
  if (s->openAppTopLevelVIs) gServices.openAppTopLevelVIs = s->openAppTopLevelVIs;
  if (s->beginLoadStatus) gServices.beginLoadStatus = s->beginLoadStatus;
  if (s->endLoadStatus) gServices.endLoadStatus = s->endLoadStatus;
}

const RootWindowServices* GetRootWindowServices() { return &gServices; }

int32 RunTimeEventHandler(WEvent* event, uInt32) {
  // Key equivalents of the panel bar's menus become menu selections before anything else.
  if (MenuHandle bar = GetMenuByID(kPanelBar)) (void)LMMenuBarKey(event, bar, nullptr);
  switch (event->code) {
    case weLaunchDone: LaunchDone(); break;
    // Another program's text replaces the clipboard panel's contents.
    case weClipboardChanged: SetupKeyFocus(1); break;
    case weOpenDocument: OpenDocument(event); break;
    case weQuitRequest:
    case weWindClose: DoMenuCommand(kFileMenu, 0, kQuitValue); break;
    case weMenuSelect: DoMenuCommand(int32(event->data[0]), int32(event->data[1]), int32(event->data[2])); break;
    case weAppCommand: (void)DoVICommandEvent(event); break;
    case kRunTimeRequestEvent:
    case kRunTimeRequestEventAlt: RunTimeRequest(event); break;
    case weTimer:
      // Timer 2 takes the help target; the others blink.
      if (int32(event->data[0]) == kHelpWindowTimer) {
        UpdateHelpWindow();
        break;
      }
      if (int32(event->data[0]) != kBlinkTimerBase + 1) (void)MG_FAILURE("RunTimeEventHandler: an unknown timer");
      BlinkTimerProc(int32(event->data[0]));
      break;
    default: break;
  }
  return 0;
}

void PostedProcEventHandler(Handle h) {
  if (!h || !*h) return;
  if (AZGetHandleSize(h) < int32(sizeof(PostedProcRecord))) {
    DBFailure("qxmain", __LINE__, "PostedProcEventHandler: the record is too small");
    return;
  }
  PostedProcRecord* r = reinterpret_cast<PostedProcRecord*>(*h);
  if (r->aborted) {
    DbgPrintf("PostedProcEventHandler: PostedProc was aborted before we got here.");
  } else {
    PostedProcFn proc = r->proc;
    uInt32* arg = r->arg;
    if (proc) proc(arg);
    r = reinterpret_cast<PostedProcRecord*>(*h);
    if (r->aborted) {
      DbgPrintf("PostedProcEventHandler: PostedProc was aborted while being handled.");
    } else if (arg) {
      // The occurrence comes from the poster (compiled code may leave it 0 or stale).
      if (arg[1] != 0 && FireValidOccurrence(Occurrence(arg[1])) != kNoErr)
        DbgPrintf("PostedProcEventHandler: the occurrence could not be fired");
      arg[0] = 0;
    }
  }
  AZDisposeHandle(h);
}

MgErr DoVICommandEvent(WEvent*) { return kErrNotSupported; }

void DoAboutBox() {
  if (gAboutUp) {
    WBeep();
    return;
  }
  if (RunAboutVI()) return;
  Rect screen;
  WGetScreenRect(0, &screen);
  const int32 h = (screen.left + screen.right) / 2, v = (screen.top + screen.bottom) / 2 + kAboutBoxDrop;
  Rect r = {int16(v - kLaunchHalfHeight), int16(h - kLaunchHalfWidth), int16(v + kLaunchHalfHeight),
            int16(h + kLaunchHalfWidth)};
  DialogHandle d = DlgNew(&r, nullptr, kAboutBoxKind, AboutFilter, 0);
  if (d == nullptr) {
    DbgPrintf("DoAboutBox: the About box cannot be made");
    return;
  }
  gAboutUp = true;
  (void)DlgRunModal(d);
  DlgDispose(d);
  gAboutUp = false;
}

void SetAboutBoxProbe(void (*probe)(WindowRec** window)) { gAboutProbe = probe; }

void DoMenuCommand(int32 menu, int32 item, int32 value) {
  switch (menu) {
    case kFileMenu:
    case kDialogFileMenu:
      switch (value) {
        case kQuitValue:
        case kExitValue: QuitCommand(); break;
        case kOpenValue: (void)gServices.loadVIFile(nullptr, nullptr, 0); break;
        case kCloseValue:
          if (WindowRec** front = WGetFront(0)) WSendClose(front);
          break;
        default: (void)OpenMenuItemVI(FrontVIHeap(), menu, item, 0); break;
      }
      return;
    case kEditMenu:
    case kTextEditMenu:
    case kTableEditMenu:
      if (value == kPreferencesValue) (void)DoPreferencesDialog(-1, nullptr);
      return;
    case kWindowsMenu:
      if (value == kShowClipboardValue) {
        ShowRootPanelWindow();
      } else if (value == 0) {
        BringPanelToFront(GetMenuByID(menu), item);
      }
      return;
    case kHelpMenu:
      switch (value) {
        case kShowHelpValue: ShowHelpWindow(!HelpWindowShown()); break;
        case kOnlineReferenceValue:
        case kOnlineReferenceValue2:
        case kOnlineHelpValue: ShowOnlineHelp(); break;
        case kAboutValue: DoAboutBox(); break;
        default:
          // An item that opened through the first offer is not opened a second time.
          if (DoFolderMenuItem(menu, item, 0)) return;
          break;
      }
      (void)DoFolderMenuItem(menu, item, 1);
      return;
    default:
      if (menu >= kFileMenu && menu <= kLastFixedMenu && menu != kOperateMenu && menu != kDialogEditMenu &&
          menu != kBrowseMenu && menu != kTextMenu)
        return;
      (void)DoFolderMenuItem(menu, item, 1);
      return;
  }
}

int32 DoFolderMenuItem(int32 menu, int32 item, int32 helpOnly) {
  Path copy = nullptr;
  const int32 found = CopyMenuItemPath(menu, item, helpOnly ? kMenuMarkHelpFolder : 0, &copy);
  if (found <= 0) return found < 0 ? 1 : 0;
  Path forHelp = copy;
  if (FPathDup(&forHelp) != kNoErr) forHelp = nullptr;
  VIRecordHandle vi = nullptr;
  const int32 opening = gOpeningVI;
  gOpeningVI = 1;
  (void)gServices.loadVIFile(copy, &vi, 0);  // the loader takes the path
  gOpeningVI = opening;
  if (!vi && forHelp && WHelp(nullptr, reinterpret_cast<Handle>(forHelp), kHelpShowContents, 0) != 0) WBeep();
  if (forHelp) FDisposePath(forHelp);
  return 1;
}

void QuitApplication() {
  gQuitRequested = 1;
  WEvent ev{};
  ev.code = weQuitRequest;
  ev.window = kWRootWindow;
  if (WPostEvent(&ev, 0, kWPostTopLevel) != kNoErr) DbgPrintf("QuitApplication: the quit request could not be posted");
  SetFunnyQCountdown(0);
}

MgErr RegisterQuitOccurrence(Occurrence occ, int32 add, Occurrence* quitOcc) {
  if (add) {
    if (!gQuitList) gQuitList = AZNewHandleClear(16);
    if (!gQuitList || HObjListInsert(gQuitList, occ, 0) != kNoErr) return kErrMemFull;
  } else if (!gQuitList || !HObjListRemove(gQuitList, occ)) {
    return kErrGeneric;
  }
  if (quitOcc) {
    *quitOcc = QuitOccurrence();
    if (!*quitOcc) return kErrMemFull;
  }
  return kNoErr;
}

MgErr QuitNullEntry1567() { return kErrNotSupported; }
MgErr QuitNullEntry1568() { return kErrNotSupported; }

Occurrence QuitOccurrence() {
  if (!gQuitOccurrence) gQuitOccurrence = NewOccurrence();
  return gQuitOccurrence;
}

Handle QuitList() { return gQuitList; }
int32 QuitRequested() { return gQuitRequested; }

void DisposeQuitState() {
  if (gQuitList) AZDisposeHandle(gQuitList);
  gQuitList = nullptr;
  if (gQuitOccurrence) (void)DisposeOccurrence(gQuitOccurrence);
  gQuitOccurrence = 0;
  gQuitRequested = 0;
}

WindowRec** NewLaunchWindow() {
  if (IsBuiltApplication()) return nullptr;
  Rect screen;
  WGetScreenRect(0, &screen);
  int32 h = (screen.left + screen.right) / 2, v = (screen.top + screen.bottom) / 2;
  Rect r = {int16(v - kLaunchHalfHeight), int16(h - kLaunchHalfWidth), int16(v + kLaunchHalfHeight),
            int16(h + kLaunchHalfWidth)};
  static const uInt8 kNoTitle[] = {0};
  gStatusText[0] = 0;
  return WNew(kLaunchWindowKind, kNoTitle, LaunchWindowHandler, &r, 0, 1, 0);
}

WindowRec** LaunchWindow() { return gLaunchWindow; }

void CloseLaunchWindow() {
  if (!gLaunchWindow) return;
  WDispose(gLaunchWindow);
  gLaunchWindow = nullptr;
}

int32 LaunchWindowHandler(WEvent* event, uInt32) {
  if (event->code == weWindDraw) DrawLaunchWindow(event->window, 1);
  return 0;
}

void DrawLaunchWindow(WindowRec** w, int32 withStatus) {
  if (!w || !(*w)->host) return;
  {
    WindowDC dc(w);
    if (!dc.dc) return;
    RECT all = {0, 0, (*w)->portRect.right - (*w)->portRect.left, (*w)->portRect.bottom - (*w)->portRect.top};
    FillRect(dc.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  DrawLaunchArt(w, withStatus);
  WindowDC dc(w);
  if (dc.dc && withStatus && gStatusText[0]) DrawStatusLine(dc.dc, w, gStatusText, 0, 0);
}

void ShowLaunchStatus(WindowRec** w, ConstPStr text, int32 place, int32 width) {
  if (place == 0) CopyPStr(gStatusText, text);
  if (!w || !(*w)->host) return;
  WindowDC dc(w);
  if (dc.dc) DrawStatusLine(dc.dc, w, text, place, width);
}

MgErr AutoLaunchVIs() {
  Path p = nullptr;
  MgErr err = kNoErr;
  for (int32 n = 1;; ++n) {
    err = RGetIndPath(RunTimeState.runTimeRsrc, &p, kAutoLaunchList, n);
    if (err) break;
    if (!FIsPath(p)) {
      DbgPrintf("AutoLaunch VI %z has a bad path type", p);
      continue;
    }
    (void)ResolveInKnownDirs(p, kKnownDirLink);
    if (FExists(p) != 1 || FTypeFromExtension(p) != kTypeVI) {
      DbgPrintf("AutoLaunch VI %z does not exist", p);
      continue;
    }
    // Found or loaded by name with the load-status dialog, its panel made present, held by name
    // and started.
    uInt8 name[256];
    VIRecordHandle vi = nullptr;
    bool started = false;
    if (FPathLastName(p, name) == kNoErr) {
      const int32 installed = BeginLoadStatus();
      const int32 found = FindOrLoadVI(name, p, &vi, 0);
      EndLoadStatus(installed);
      started = found == 1 && vi != nullptr && EnsureFPLoaded(vi) == kNoErr && HoldVIByName((*vi)->name, 0) == kNoErr &&
                DoRunCommand(vi, 0) == kNoErr;
    }
    if (!started) DbgPrintf("AutoLaunch VI %z failed to load", p);
  }
  if (p) FDisposePath(p);
  return err;
}

MgErr OpenAppTopLevelVIs(Path library, int32 print) {
  const bool built = IsBuiltApplication() != 0;
  Path lib = FEmptyPath(nullptr);
  if (lib == nullptr) return kErrMemFull;
  RsrcRefnum ref = 0;
  bool openedHere = false;
  MgErr err = kNoErr;
  if (library == nullptr) {
    err = FAppPath(lib);
    ref = built ? RunTimeState.appLibrary : 0;
    if (ref == 0) err = err ? err : kErrBadArg;  // no application inside the executable
  } else if ((err = FPathCopy(lib, library)) == kNoErr) {
    ResType type = 0;
    err = ArcOpenLibrary(&ref, lib, &type, nullptr);
    openedHere = err == kNoErr;
    if (err == kNoErr && type != kTypeVILibrary) err = kErrBadArg;
  }
  int32 members = 0, opened = 0;
  MgErr notOpened = kErrFileNotFound;  // why the last top-level VI was not opened
  bool unrunnable = false;
  if (err == kNoErr) {
    Handle names = AZNewHandle(4);
    Handle types = AZNewHandle(0);
    err = names && types ? ArcReadDir(ref, names, types, kArcListTopLevelFirst) : kErrMemFull;
    if (err == kNoErr) members = int32(AZGetHandleSize(types) / int32(sizeof(DirTypeRecord)));
    if (openedHere) (void)ArcCloseLibrary(ref);
    // Top-level members come first; the first member without the flag ends them.
    for (int32 i = 0; err == kNoErr && i < members; ++i) {
      DirTypeRecord rec;
      std::memcpy(&rec, *types + i * int32(sizeof rec), sizeof rec);
      if ((rec.flags & kArcTopLevel) == 0) break;
      uInt8 name[256];
      CopyPStr(name, StrListGet(names, i));
      Path member = FEmptyPath(nullptr);
      if (member == nullptr || name[0] == 0 || FPathCopy(member, lib) != kNoErr ||
          FAppendName(member, name) != kNoErr) {
        if (member != nullptr) FDisposePath(member);
        continue;
      }
      VIRecordHandle vi = nullptr;
      MgErr loaded = LoadVIFile(member, &vi, print);
      if (loaded == kNoErr) {
        ++opened;
      } else {
        notOpened = loaded;
        // A top-level VI that cannot run is not kept: it ends the application like a load error.
        if (vi != nullptr) {
          unrunnable = true;
          (void)CloseVI(vi, 0, 0, 0);
        }
      }
    }
    if (unrunnable) CloseAllUnusedVIs(0);
    if (names) AZDisposeHandle(names);
    if (types) AZDisposeHandle(types);
  } else if (openedHere) {
    (void)ArcCloseLibrary(ref);
  }
  MgErr result = kNoErr;
  if (opened == 0) {
    if (built) {
      uInt8 text[256];
      int32 entry = err == kNoErr && members == 0 ? kAppTemplateEntry : kTopLevelFailedEntry;
      if (RGetIndString(RunTimeState.runTimeRsrc, text, kLoadWarningList, entry) != kNoErr || text[0] == 0)
        CopyPStr(text, entry == kAppTemplateEntry ? kAppTemplateText : kTopLevelFailedText);
      (void)WAlert(text);
      result = err != kNoErr ? err : notOpened;
    } else {
      // The user is asked for a VI, starting at the library.
      CloseLaunchWindow();
      result = FindVIFile(lib, kTypeVI, nullptr) == kFindFound ? LoadVIFile(lib, nullptr, print) : kErrCancelled;
      lib = result == kErrCancelled ? lib : nullptr;  // LoadVIFile disposed of it
    }
  }
  if (lib != nullptr) FDisposePath(lib);
  if (library == nullptr && built && result != kNoErr) gAppExitError = result;
  return result;
}

int32 MemFullHandler(uInt32, int32 kind) {
  Handle resizing = AZHandleBeingResized();
  AZRequestCompact();
  int32 freed = 0;
  for (VIRecordHandle vi = gVIList; vi && *vi; vi = reinterpret_cast<VIRecordHandle>((*vi)->next)) {
    uInt32 state = (*vi)->state & 0xF;
    if (state != 0 && state != 1 && state != 4 && state != 5 && state != 7) continue;
    Handle main = (*vi)->mainDS;
    if (!main || !*main || main == resizing) continue;
    for (DataSpace* ds = reinterpret_cast<DataSpace*>(*main); ds; ds = static_cast<DataSpace*>(ds->nextClone))
      freed += EmptyIdleDataSpace(ds, resizing);
  }
  // Loaded palette icons are reloaded when next drawn.
  if (const MenuIDTable* t = GetMenuIDTable(); t->kinds && t->menus)
    for (int32 id = 0; id < t->size; ++id)
      if (t->kinds[id] == kMenuKindPalette && t->menus[id]) freed += PMPurgeIcons(t->menus[id]);
  if (freed == 0 && kind == 1) {
    uInt8 text[256];
    if (!RunTimeState.runTimeRsrc ||
        RGetIndString(RunTimeState.runTimeRsrc, text, kMemoryTextsList, kMemoryFullEntry) != kNoErr || text[0] == 0) {
      text[0] = uInt8(sizeof kMemoryFullText - 1);
      memcpy(text + 1, kMemoryFullText, sizeof kMemoryFullText - 1);
    }
    (void)WAlert(text);
  }
  return freed;
}

MgErr GetMgrIndString(int32 n, PStr buf, ConstPStr fallback) {
  if (!buf) return kErrBadArg;
  MgErr err = kErrBadArg;
  if (n >= 0 && n < kMgrMessageCount) {
    err = RunTimeState.runTimeRsrc
              ? RGetIndString(RunTimeState.runTimeRsrc, buf, kMgrMessages[n].list, kMgrMessages[n].entry)
              : kErrRsrcFileNotFound;
  }
  if (err) CopyPStr(buf, fallback);
  return err;
}

int32 SetStatusProc(StatusProc proc, uInt32 data) {
  if (gStatusProc) return 0;
  gStatusProc = proc;
  gStatusData = data;
  return 1;
}

int32 StatusProcInstalled() { return gStatusProc ? 1 : 0; }

uInt32 TakeStatusProc() {
  uInt32 data = gStatusData;
  gStatusProc = nullptr;
  gStatusData = 0;
  return data;
}

int32 StatusProcText(ConstPStr text, int32 a, int32 b) {
  if (!gStatusProc) return 1;
  return gStatusProc(gStatusData, kStatusText, a, b, -1, -1, uintptr_t(text));
}

int32 StatusProcProgress(int32 a, int32 b, int32 c) {
  if (!gStatusProc) return 1;
  return gStatusProc(gStatusData, kStatusProgress, a, b, -1, -1, uintptr_t(uInt32(c)));
}

void SwapLongs(Handle h) {
  if (!h || !*h) return;
  int32 n = AZGetHandleSize(h) / 4;
  for (int32 i = 0; i < n; ++i) (void)ByteSwap32(*h + 4 * i);
}

void CIN16BitDLLAlert() {
  uInt8 text[256] = {0};
  Handle h = nullptr;
  if (RunTimeState.runTimeRsrc && RGetString(RunTimeState.runTimeRsrc, k16BitDLLTextID, &h) == kNoErr) {
    int32 size = AZGetHandleSize(h);
    if (size >= 1 && (*h)[0] + 1 <= size) memcpy(text, *h, size_t((*h)[0]) + 1);
  }
  (void)WAlert(text);
}

int32 RTNullEntry() { return 0; }

MgErr AppExitError() { return gAppExitError; }

}  // extern "C"
