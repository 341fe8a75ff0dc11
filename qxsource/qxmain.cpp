// The run-time's main program, the root window's handler and the run-time's small services.
#include "qxmain.h"

#include <cstring>

#include "archive.h"
#include "config.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "findvi.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "path.h"
#include "qxinit.h"
#include "resource.h"
#include "setstate.h"
#include "support.h"
#include "support2.h"
#include "window.h"

namespace {

constexpr int32 kMemoryFullEntry = 2;
constexpr char kMemoryFullText[] =
    "Application memory full.  Saving and closing VIs can free memory.  You might need to "
    "increase the virtual memory in your system.";
constexpr int32 kStatusText = 1;
// Entries of the load-warning list that OpenAppTopLevelVIs shows in a built application.
constexpr int32 kLoadWarningTexts = 14545;
constexpr int32 kTopLevelFailedEntry = 10;
constexpr int32 kAppTemplateEntry = 11;
constexpr uInt8 kTopLevelFailedText[] = "\x24" "Top level VI(s) could not be opened.";
constexpr uInt8 kAppTemplateText[] = "\x39" "This is the application template and cannot be run alone.";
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

}  // namespace

extern "C" {

MgErr RunTimeMain() {
  MG_TRY(RunTimeInit());
  InitInstr();
  AZSetGrowZoneProc(MemFullHandler);
  WSetHandler(kWRootWindow, RunTimeEventHandler);
  (void)AutoLaunchVIs();
  (void)WEventLoop(1, 0);
  DisposeInstr();
  RunStateCallbacks(nullptr);
  RunTimeShutdown();
  AZSetGrowZoneProc(nullptr);
  return gAppExitError;
}

// No panel windows exist before the VI windows are built.
int32 AnyPanelOpen() { return 0; }

void QuitIfNoPanels() {
  if (!AnyPanelOpen()) WQuit();
}

int32 RunTimeEventHandler(WEvent* event, uInt32) {
  switch (event->code) {
    case weOpenDocument: {
      // The loader takes the file from here once VIs can be opened; until then the request is
      // only recorded.
      Path path = WOpenDocumentPath(event);
      DbgPrintf("RunTimeEventHandler: open document %z", path);
      if (path) (void)FDisposePath(path);
      break;
    }
    case weQuitRequest:
    case weWindClose:
      QuitIfNoPanels();
      break;
    default:
      break;
  }
  return 0;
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
    if (FExists(p) != 1 || FTypeFromExtension(p) != MakeResType("QXIN")) {
      DbgPrintf("AutoLaunch VI %z does not exist", p);
      continue;
    }
    // VIs are loaded and run once the loader exists; until then the VI cannot be started.
    DbgPrintf("AutoLaunch VI %z failed to load", p);
  }
  if (p) (void)FDisposePath(p);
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
        if (member != nullptr) (void)FDisposePath(member);
        continue;
      }
      if (LoadVIFile(member, nullptr, print) == kNoErr) ++opened;
    }
    if (names) (void)AZDisposeHandle(names);
    if (types) (void)AZDisposeHandle(types);
  } else if (openedHere) {
    (void)ArcCloseLibrary(ref);
  }
  MgErr result = kNoErr;
  if (opened == 0) {
    if (built) {
      uInt8 text[256];
      int32 entry = err == kNoErr && members == 0 ? kAppTemplateEntry : kTopLevelFailedEntry;
      if (RGetIndString(RunTimeState.runTimeRsrc, text, kLoadWarningTexts, entry) != kNoErr || text[0] == 0)
        CopyPStr(text, entry == kAppTemplateEntry ? kAppTemplateText : kTopLevelFailedText);
      (void)WAlert(text);
      result = err != kNoErr ? err : kErrFileNotFound;
    } else {
      // The launch window belongs to the run-time's menus and windows; the user is asked for a VI.
      result = FindVIFile(lib, kTypeVI, nullptr) == kFindFound ? LoadVIFile(lib, nullptr, print) : kErrCancelled;
      lib = result == kErrCancelled ? lib : nullptr;  // LoadVIFile disposed of it
    }
  }
  if (lib != nullptr) (void)FDisposePath(lib);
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
    for (DataSpace* ds = reinterpret_cast<DataSpace*>(*main); ds;
         ds = static_cast<DataSpace*>(ds->nextClone))
      freed += EmptyIdleDataSpace(ds, resizing);
  }
  if (freed == 0 && kind == 1) {
    uInt8 text[256];
    if (!RunTimeState.runTimeRsrc ||
        RGetIndString(RunTimeState.runTimeRsrc, text, kMemoryTextsList, kMemoryFullEntry) != kNoErr ||
        text[0] == 0) {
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
