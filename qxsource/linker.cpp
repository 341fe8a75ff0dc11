// The linker (see linker.h).
#include "linker.h"

#include <cstring>

#include "dbgtools.h"
#include "initlink.h"

extern "C" {
RsrcRefnum gLinkLoadFile;
Path gLinkLoadPath;
Bool32 gLinkMissingExternal;
}

namespace {

bool ListHolds(ObjID list, uInt32 site) {
  const int32 n = LinkListCount(list);
  for (int32 i = 0; i < n; ++i)
    if (LinkListItem(list, i) == site) return true;
  return false;
}

}  // namespace

extern "C" {

uInt32 FindLinkUser(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag) {
  const uInt16 ownerClass = LinkClassIndex(ownerTag), targetClass = LinkClassIndex(targetTag);
  if (ownerClass >= kLinkClassCount || targetClass >= kLinkClassCount) {
    (void)MG_FAILURE("FindLinkUser: unknown class tag");
    return 0;
  }
  uInt32 owner;
  if (LinkFindByNameTag(ownerName, ownerTag, &owner) == 0) return 0;
  for (uInt32 ref = LinkRec(owner)->owned; ref != 0; ref = LinkRec(ref)->owned) {
    const LinkRecord* r = LinkRec(ref);
    if (LinkClassOf(r) == targetClass && ListHolds(r->sites, site)) return ref;
  }
  return 0;
}

int32 GetLinkTargetName(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, PStr out) {
  const uInt32 ref = FindLinkUser(ownerName, ownerTag, site, targetTag);
  if (ref == 0 || out == nullptr) return 0;
  ConstPStr name = LinkEntryName(LinkRec(ref)->name);
  std::memcpy(out, name, size_t(name[0]) + 1);
  return 1;
}

}  // extern "C"

// ---- Load methods ----

#include <windows.h>

#include <iterator>

#include "archive.h"
#include "extcode.h"
#include "filedlgs.h"
#include "findvi.h"
#include "gencode.h"
#include "load.h"
#include "memory.h"
#include "objmsg.h"
#include "path.h"
#include "qxmain.h"
#include "showerr.h"
#include "support.h"
#include "support2.h"
#include "window.h"

// Defined by the linker core.
extern "C" int32 DefineLink(uInt32 target, ConstPStr name, const TypeDescriptor* qualifier, ResType tag,
                            uInt32 extra);

namespace {

#include "linktexts.inc"

LoadStatusRecord* gLoadStatus = nullptr;
LoadStatusFilterSeam gFilterSeam = nullptr;
LoadStatusClock gClock = nullptr;

uInt32 Now() { return gClock ? gClock() : MilliTicks(); }

constexpr uInt8 kNoName[] = "\0";

// An entry of one of the load texts: from the run-time resource file when it carries it, else
// from the copy built into the program.
void LoadText(int32 list, int32 index, PStr out) {
  out[0] = 0;
  RsrcRefnum rt = RunTimeState.runTimeRsrc != 0 ? RsrcRefnum(RunTimeState.runTimeRsrc) : ErrorTextFile();
  if (rt && RGetIndString(rt, out, list, index) == kNoErr && out[0] != 0) return;
  out[0] = 0;
  const char* const* table = nullptr;
  int32 n = 0;
  switch (list) {
    case kLoadProgressTitleList: table = kStrList318; n = int32(std::size(kStrList318)); break;
    case kLoadProgressTextList: table = kStrList15000; n = int32(std::size(kStrList15000)); break;
    case kFilePromptList: table = kStrList11501; n = int32(std::size(kStrList11501)); break;
    default: return;
  }
  if (index >= 1 && index <= n) CStrToPasStr(table[index - 1], out);
}

void CopyPStrTo(PStr dst, ConstPStr src) { std::memcpy(dst, src, size_t(src[0]) + 1); }

Path NewCopy(Path p) {
  Path c = FEmptyPath(nullptr);
  if (c && FPathCopy(c, p) != kNoErr) {
    (void)FDisposePath(c);
    return nullptr;
  }
  return c;
}

void Dispose(Path p) {
  if (p) (void)FDisposePath(p);
}

// The stored path made absolute against the base: a relative one appended to the base, an
// absolute one resolved against the well-known directories (an ordinary absolute path stays as
// it is). Without a base the stored path as it is; without either the empty path. Null when
// memory is short.
Path ExpectedPath(Path basePath, Path storedPath) {
  if (!FIsPath(storedPath)) return FEmptyPath(nullptr);
  Path p = NewCopy(storedPath);
  if (!p || !FIsPath(basePath)) return p;
  if (FIsPathOfType(storedPath, kRelPath)) {
    if (FAppendPath(basePath, storedPath, p) != kNoErr && FPathCopy(p, storedPath) != kNoErr) {
      Dispose(p);
      return nullptr;
    }
  } else {
    (void)ResolveInKnownDirs(p, kKnownDirLink);
  }
  return p;
}

bool HasExtension(ConstPStr name) {
  for (int32 i = 1; i <= name[0]; ++i)
    if (name[i] == '.') return true;
  return false;
}

// The subroutine's file name: the name, with ".qsb" appended when it has no extension. False
// when that does not fit a name.
bool SubrFileName(ConstPStr name, PStr out) {
  CopyPStrTo(out, name);
  if (HasExtension(name)) return true;
  if (int32(name[0]) + kSubrExtension[0] > 255) return false;
  std::memcpy(out + 1 + out[0], kSubrExtension + 1, kSubrExtension[0]);
  out[0] = uInt8(out[0] + kSubrExtension[0]);
  return true;
}

// The file being read by the load in progress (the loader's pair: it is cleared when the loader
// closes the file, so it never names a closed file).
RsrcRefnum CurrentFile(Path* path) {
  *path = LoadCurrentPath();
  return LoadCurrentFile();
}

// ---- The dialog ----

void SetItemText(LoadStatusDialog* d, int32 item, ConstPStr text) { CopyPStrTo(d->items[item].text, text); }

void SetItemState(LoadStatusDialog* d, int32 item, int32 state) { d->items[item].state = state; }

void ShowCount(LoadStatusRecord* rec) {
  uInt8 fmt[256], text[256];
  LoadText(kLoadProgressTextList, kLoadTextLoaded, fmt);
  (void)FormatPasToPasStr(text, fmt, long(rec->loaded));
  SetItemText(rec->dialog, kLoadItemCount, text);
}

// The dialog as 'DLG2' 6306 makes it: placed at 150, 150, titled with the top-level VI's name,
// items 1, 2, 6 and 7 text items, item 6 "Loading:". False when memory is short.
bool OpenDialog(LoadStatusRecord* rec) {
  auto* d = reinterpret_cast<LoadStatusDialog*>(AZNewPtrClear(int32(sizeof(LoadStatusDialog))));
  if (!d) return false;
  d->left = kLoadStatusLeft;
  d->top = kLoadStatusTop;
  CopyPStrTo(d->title, rec->titleName);
  for (int32 item : {kLoadItemCurrent, kLoadItemDir, kLoadItemCaption, kLoadItemCount}) d->items[item].textItem = 1;
  uInt8 caption[256];
  LoadText(kLoadProgressTitleList, 1, caption);
  SetItemText(d, kLoadItemCaption, caption);
  rec->dialog = d;
  return true;
}

// One pass over the dialog's pending events: the button hit (3 skip, 4 browse, 5 stop), -1 none.
// A dimmed button cannot be hit.
int32 PollDialog(LoadStatusRecord* rec) {
  if (!rec->dialog || !gFilterSeam) return -1;
  int32 hit = gFilterSeam(rec->dialog);
  if (hit < kLoadItemSkip || hit > kLoadItemStop) return -1;
  return rec->dialog->items[hit].state == kDlgItemNormal ? hit : -1;
}

// The skip button's label for the type of the item looked for.
int32 SkipLabel(FileTypeCode type) {
  if (type == kTypeControl) return kLoadTextIgnoreControl;
  if (type == kTypeSubroutine) return kLoadTextIgnoreSubr;
  if (type == kLinkTagFunction) return kLoadTextIgnoreLibrary;
  return kLoadTextIgnoreVI;
}

// Three buttons: 1 to 3. The dialog manager's alert is not part of this run-time: under the
// alert seam the question goes through WAlert (the seam answers the button), else it is a host
// box whose Yes, No and Cancel stand for the three buttons.
int32 ThreeButtonQuestion(ConstPStr message, ConstPStr b1, ConstPStr b2, ConstPStr b3) {
  WAlertSeam seam = WSetAlertSeam(nullptr);
  (void)WSetAlertSeam(seam);
  if (seam) {
    uInt8 text[256];
    (void)FormatToPasStr(text, "%p [%p/%p/%p]", message, b1, b2, b3);
    int32 a = WAlert(text);
    return a >= 1 && a <= 3 ? a : 3;
  }
  char text[256];
  PasStrToCStrMax(message, text, sizeof text);
  switch (MessageBoxA(static_cast<HWND>(WGetMainFrameHost()), text, "", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: return 1;
    case IDNO: return 2;
    default: return 3;
  }
}

// ---- Library functions ----

// The library name and the function name of a link name "library:function" (at the first ':').
bool SplitFunctionName(ConstPStr name, PStr lib, char* function, size_t functionSize) {
  int32 colon = 0;
  for (int32 i = 1; i <= name[0] && colon == 0; ++i)
    if (name[i] == ':') colon = i;
  if (colon == 0) return false;
  lib[0] = uInt8(colon - 1);
  std::memcpy(lib + 1, name + 1, size_t(colon - 1));
  size_t n = size_t(name[0] - colon);
  if (n + 1 > functionSize) return false;
  std::memcpy(function, name + colon + 1, n);
  function[n] = 0;
  return lib[0] > 0 && n > 0;
}

// Binds the function from the library at the path (an absolute one, or the library's bare name):
// 0, or the error of LoadExternalLibFunc (7 not found).
MgErr Bind(Path p, const char* function, XFunBinding* b) {
  char native[kMaxNativePath + 1];
  if (FIsAbsPath(p)) {
    if (FPathToNative(p, native) != kNoErr) return kErrFileNotFound;
  } else {
    uInt8 last[256];
    if (FPathDepth(p) != 1 || FPathLastName(p, last) != kNoErr) return kErrFileNotFound;
    PasStrToCStrMax(last, native, sizeof native);
  }
  void* library = nullptr;
  void* address = nullptr;
  MgErr e = LoadExternalLibFunc(native, function, &library, &address);
  if (e == kNoErr) {
    b->library = library;
    b->function = address;
  }
  return e;
}

// The search path's folder i as a real folder: resolved against the well-known directories, a
// trailing "*" stripped (*tree set), a file stripped to its folder; null when it is not one.
Path SearchFolder(Handle list, int32 i, bool* tree) {
  *tree = false;
  uInt32 n = 0;
  int32 size = AZGetHandleSize(list);
  if (size < 4) return nullptr;
  std::memcpy(&n, *list, 4);
  if (uInt32(i) >= n || uInt32(i) >= uInt32(size - 4) / sizeof(Path)) return nullptr;
  Path entry = nullptr;
  std::memcpy(&entry, *list + 4 + size_t(i) * sizeof(Path), sizeof entry);
  Path dir = NewCopy(entry);
  if (!dir) return nullptr;
  (void)ResolveInKnownDirs(dir, kKnownDirLink);
  uInt8 last[256];
  if (FIsAbsPath(dir) && FPathDepth(dir) > 0 && FPathLastName(dir, last) == kNoErr && last[0] == 1 &&
      last[1] == '*') {
    *tree = true;
    (void)FStripLastName(dir, dir);
  }
  int32 kind = FExists(dir);
  if (kind == 1 && FStripLastName(dir, dir) == kNoErr) kind = FExists(dir);
  if (kind != 2) {
    Dispose(dir);
    return nullptr;
  }
  return dir;
}

int32 SearchXFunTree(Path dir, ConstPStr libName, int32 recursive, int32 depth) {
  if (FExists(dir) != 2) return 0;
  int32 a = ReportLoadProgress(kLoadProgressSearching, libName, dir, kLinkTagFunction);
  if (a >= kFindSkip && a <= kFindWithoutMissing) return a;
  if (FAppendName(dir, libName) != kNoErr) return 0;
  bool here = FExists(dir) == 1;
  if (FStripLastName(dir, dir) != kNoErr) {
    (void)MG_FAILURE("SearchXFunDir: cannot restore the folder");
    return 0;
  }
  if (here) return 1;
  if (!recursive || depth >= kFindMaxTreeDepth) return 0;
  Handle names = AZNewHandle(0), types = AZNewHandle(0);
  int32 r = 0;
  if (names && types && FListDir(dir, names, types) == kNoErr) {
    int32 count = AZGetHandleSize(types) / int32(sizeof(DirTypeRecord));
    for (int32 i = 0; i < count && r == 0; ++i) {
      DirTypeRecord rec;
      std::memcpy(&rec, *types + size_t(i) * sizeof rec, sizeof rec);
      // Only real folders: a shortcut could lead back up the tree.
      if ((rec.flags & kDirIsFile) || (rec.flags & (kDirWasShortcut | kDirUnreadable))) continue;
      PStr entry = StrListGet(names, i);
      if (!entry || FAppendName(dir, entry) != kNoErr) continue;
      r = SearchXFunTree(dir, libName, recursive, depth + 1);
      if (r != 1 && FStripLastName(dir, dir) != kNoErr) {
        (void)MG_FAILURE("SearchXFunDir: cannot restore the folder");
        break;
      }
    }
  }
  if (names) (void)AZDisposeHandle(names);
  if (types) (void)AZDisposeHandle(types);
  return r;
}

// Step 5: the search path. 1 with *found the folder holding the library, 0 none, or the answer
// 3, 4, 5, 6.
int32 WalkXFunSearchPath(ConstPStr libName, Path* found) {
  *found = nullptr;
  Handle list = VISearchPath();
  if (!list) return 0;
  uInt32 n = 0;
  if (AZGetHandleSize(list) >= 4) std::memcpy(&n, *list, 4);
  bool trees = false;
  for (int32 i = 0; uInt32(i) < n; ++i) {
    bool tree = false;
    Path dir = SearchFolder(list, i, &tree);
    if (tree) trees = true;
    if (!dir) continue;
    int32 r = SearchXFunDir(dir, libName, trees ? 1 : 0);
    if (r == 1) {
      *found = dir;
      return 1;
    }
    Dispose(dir);
    if (r >= kFindSkip && r <= kFindWithoutMissing) return r;
  }
  return 0;
}

// Step 6: the user chooses the library until one binds or the user cancels. 1 with *path the
// chosen file, else 0.
int32 BrowseForLibrary(ConstPStr libName, const char* function, XFunBinding* b, Path* path) {
  uInt8 prompt[256];
  LoadText(kFilePromptList, kSelectLibraryPrompt, prompt);
  for (;;) {
    Path choice = FEmptyPath(nullptr);
    if (!choice) return 0;
    uInt8 chosenName[256];
    CopyPStrTo(chosenName, libName);
    MgErr e = FileDialog(-32768, -32768, prompt, choice, chosenName, nullptr, kFDOpen | kFDChooseFiles, 0, nullptr,
                         nullptr, kFDFLSharedLibraries);
    if (e != kNoErr) {
      Dispose(choice);
      return 0;
    }
    e = FIsAbsPath(choice) ? Bind(choice, function, b) : MgErr(kErrFileNotFound);
    if (e == kNoErr) {
      Dispose(*path);
      *path = choice;
      return 1;
    }
    Dispose(choice);
    if (e != kErrFileNotFound) return 0;
  }
}

// Answers 1 and the public record when one of that name and tag exists.
bool PublicRecord(ConstPStr name, ResType tag, uInt32* rec) { return LinkFindByNameTag(name, tag, rec) != 0; }

}  // namespace

LoadStatusFilterSeam SetLoadStatusFilterSeam(LoadStatusFilterSeam seam) {
  LoadStatusFilterSeam old = gFilterSeam;
  gFilterSeam = seam;
  return old;
}

LoadStatusClock SetLoadStatusClock(LoadStatusClock clock) {
  LoadStatusClock old = gClock;
  gClock = clock;
  return old;
}

LoadStatusRecord* CurrentLoadStatus() { return gLoadStatus; }

extern "C" {

// ---- The load-progress dialog ----

int32 BeginLoadStatus() {
  if (gLoadStatus) return 0;
  auto* rec = reinterpret_cast<LoadStatusRecord*>(AZNewPtrClear(int32(sizeof(LoadStatusRecord))));
  if (!rec) return 0;
  rec->result = -1;
  rec->loadingDelay = -1;
  rec->startTime = Now();
  rec->updateInterval = kLoadStatusUpdateMs;
  if (!SetStatusProc(LoadStatusCallback, uInt32(uintptr_t(rec)))) {
    (void)AZDisposePtr(reinterpret_cast<Ptr>(rec));
    return 0;
  }
  gLoadStatus = rec;
  return 1;
}

void EndLoadStatus(int32 installed) {
  if (!installed || !gLoadStatus) return;
  LoadStatusRecord* rec = gLoadStatus;
  if (TakeStatusProc() != uInt32(uintptr_t(rec))) (void)MG_FAILURE("EndLoadStatus: another status hook was installed");
  gLoadStatus = nullptr;
  if (rec->dialog) (void)AZDisposePtr(reinterpret_cast<Ptr>(rec->dialog));
  (void)AZDisposePtr(reinterpret_cast<Ptr>(rec));
}

int32 AskOpenWithoutMissing(LoadStatusRecord* rec) {
  uInt8 fmt[256], text[256], yes[256], no[256], cont[256];
  LoadText(kLoadProgressTextList, kLoadTextOpenWithout, fmt);
  (void)FormatPasToPasStr(text, fmt, rec ? rec->titleName : kNoName);
  LoadText(kLoadProgressTextList, kLoadTextYes, yes);
  LoadText(kLoadProgressTextList, kLoadTextNo, no);
  LoadText(kLoadProgressTextList, kLoadTextContinue, cont);
  switch (ThreeButtonQuestion(text, yes, no, cont)) {
    case 1: return kFindWithoutMissing;
    case 2: return kFindStop;
    default: return 0;
  }
}

int32 LoadStatusCallback(uInt32 data, int32 kind, int32 a, int32 b, int32, int32, uintptr_t extra) {
  auto* rec = reinterpret_cast<LoadStatusRecord*>(uintptr_t(data));
  if (!rec || (kind != kLoadProgressLoading && kind != kLoadProgressSearching)) return 1;
  const bool loading = kind == kLoadProgressLoading;
  Path path = reinterpret_cast<Path>(uintptr_t(uInt32(a)));
  const FileTypeCode type = FileTypeCode(uInt32(b));
  ConstPStr name = reinterpret_cast<ConstPStr>(extra);
  // 1. The first call names the load.
  if (!rec->titled) {
    rec->titled = 1;
    if (name) CopyPStrTo(rec->titleName, name);
    else if (!FIsPath(path) || FPathLastName(path, rec->titleName) != kNoErr) rec->titleName[0] = 0;
    return 0;
  }
  const uInt32 now = Now();
  // 2. A search opens the dialog; loading alone opens it only after a delay of 1 ms or more.
  if (!rec->dialog) {
    bool open = !loading || (rec->loadingDelay >= 1 && now - rec->startTime >= uInt32(rec->loadingDelay));
    if (open && !OpenDialog(rec)) open = false;
  }
  // 3. The item text: the path, else the name, else nothing.
  if (loading) ++rec->loaded;
  uInt8 text[256];
  text[0] = 0;
  Handle t = (FIsPath(path) && !FIsEmptyPath(path)) ? FPathToCStr(path) : nullptr;
  if (t) {
    (void)CStrToPasStr(reinterpret_cast<ConstCStr>(*t), text);
    (void)AZDisposeHandle(t);
  } else if (name) {
    CopyPStrTo(text, name);
  }
  if (loading) CopyPStrTo(rec->item, text);
  if (!rec->dialog) return 0;
  bool pollOnly = (!FIsPath(path) && !name) ||
                  (loading && rec->lastMode == kLoadProgressLoading && now - rec->lastUpdate < uInt32(rec->updateInterval));
  LoadStatusDialog* d = rec->dialog;
  // 4. The update.
  if (!pollOnly) {
    if (loading) {
      if (rec->lastMode != kLoadProgressLoading) {
        uInt8 caption[256];
        LoadText(kLoadProgressTitleList, 1, caption);
        SetItemText(d, kLoadItemCaption, caption);
        for (int32 item = kLoadItemDir; item <= kLoadItemBrowse; ++item) SetItemState(d, item, kDlgItemDimmed);
        SetItemState(d, kLoadItemStop, kDlgItemNormal);
      }
      SetItemText(d, kLoadItemCurrent, rec->item);
      ShowCount(rec);
    } else {
      if (rec->lastMode != kLoadProgressSearching) {
        ShowCount(rec);
        SetItemText(d, kLoadItemCurrent, rec->item);
        for (int32 item = kLoadItemDir; item <= kLoadItemStop; ++item) SetItemState(d, item, kDlgItemNormal);
      }
      if (type != rec->lastKind) {
        uInt8 label[256];
        LoadText(kLoadProgressTextList, SkipLabel(type), label);
        SetItemText(d, kLoadItemSkip, label);
        rec->lastKind = type;
      }
      SetItemText(d, kLoadItemDir, text);
    }
    rec->lastMode = kind;
    rec->lastUpdate = now;
  }
  // 5. The dialog's events; 6. a stop asks whether to open without the missing items.
  int32 answer = PollDialog(rec);
  if (answer == kFindStop) answer = AskOpenWithoutMissing(rec);
  else if (loading) answer = -1;
  if (answer >= kFindSkip) rec->result = answer;
  return answer;
}

// ---- Entry points ----

int32 FindOrLoadVI(ConstPStr name, Path path, VIRecordHandle* out, int32 openPanel) {
  VIRecordHandle dummy = nullptr;
  if (!out) out = &dummy;
  *out = nullptr;
  if (!name) return 0;
  const int32 installed = BeginLoadStatus();
  ArcHoldOpen();
  const RsrcRefnum savedFile = gLinkLoadFile;
  const Path savedPath = gLinkLoadPath;
  gLinkLoadFile = 0;
  gLinkLoadPath = nullptr;
  if (FIsAbsPath(path) && FPathDepth(path) > 0) {
    Path dir = NewCopy(path);
    if (dir && FStripLastName(dir, dir) == kNoErr) (void)SetTopVIDir(dir);
    Dispose(dir);
  }
  uInt32 rec = 0;
  bool loaded = false;
  int32 r = kLinkLoadDone;
  if (!PublicRecord(name, kLinkTagVI, &rec) && !PublicRecord(name, kLinkTagControl, &rec)) {
    ClearRememberedDirs();
    r = LoadVIByName(name, nullptr, kTypeVIOrControl, path, kLinkTagNone, nullptr, openPanel);
    loaded = true;
    if (!PublicRecord(name, kLinkTagVI, &rec)) (void)PublicRecord(name, kLinkTagControl, &rec);
    ClearRememberedDirs();
  }
  VIRecordHandle vi = rec ? reinterpret_cast<VIRecordHandle>(uintptr_t(LinkRec(rec)->target)) : nullptr;
  if (vi && !loaded && openPanel) (void)OpenFPWindow(vi);
  EndLoadStatus(installed);
  (void)ArcReleaseHold();
  gLinkLoadFile = savedFile;
  gLinkLoadPath = savedPath;
  if (r == kLinkLoadStop) {
    if (vi) {
      if (FPHeapWindow((*vi)->panelHeap)) CloseFPWindow((*vi)->panelHeap, 0);
      DisposeInstrParts(vi, 1);
    }
    CloseAllUnusedVIs(0);
    return 0;
  }
  *out = vi;
  return vi ? 1 : 0;
}

int32 FindOrLoadLinkTarget(ConstPStr name, ResType tag, uInt32* out) {
  uInt32 dummy = 0;
  if (!out) out = &dummy;
  *out = 0;
  if (!name) return 0;
  if (int32 id = FindClassByName(name); id != 0) {
    *out = uInt32(id);
    return 1;
  }
  const uInt16 cls = LinkClassIndex(tag);
  LinkRefClass* c = LinkClassAt(cls);
  if (cls >= kLinkClassCount || !c) return 0;
  uInt32 rec = 0;
  if (!PublicRecord(name, tag, &rec)) {
    (void)c->load(name, nullptr, nullptr, 0, nullptr, 0);
    if (!PublicRecord(name, tag, &rec)) return 0;
  }
  *out = LinkRec(rec)->target;
  return 1;
}

// ---- VIs and custom controls ----

int32 LoadVIByName(ConstPStr name, Path basePath, FileTypeCode type, Path storedPath, ResType, TypeDescriptor*,
                   int32 openPanel) {
  if (!name) return 0;
  Path path = ExpectedPath(basePath, storedPath);
  if (!path) return 0;
  int32 a = ReportLoadProgress(kLoadProgressLoading, name, path, type == kTypeControl ? kTypeControl : kTypeVI);
  if (a == kFindStop || a == kFindWithoutMissing) {
    Dispose(path);
    return a;
  }
  RsrcRefnum file = 0;
  int32 fromLibrary = 0;
  const int32 found = FindVIResFile(path, name, type, kRsrcReadOnly, &file, &fromLibrary);
  if (found != kFindFound && found != kFindFoundNearby) {
    Dispose(path);
    return found == kFindStop || found == kFindWithoutMissing ? found : 0;
  }
  const RsrcRefnum savedFile = gLinkLoadFile;
  const Path savedPath = gLinkLoadPath;
  gLinkLoadFile = file;
  gLinkLoadPath = path;
  VIRecordHandle vi = nullptr;
  // The path becomes the VI's (or is disposed of by the failed load).
  const int32 r = LoadInstrument(path, openPanel, name, file, &vi, fromLibrary);
  gLinkLoadFile = savedFile;
  gLinkLoadPath = savedPath;
  return r == kLoadDone ? found : r;
}

int32 InstLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32 openPanel) {
  if (ownerClass != kLinkTagVI && ownerClass != kLinkTagNone) return 0;
  return LoadVIByName(name, basePath, kTypeVI, storedPath, ownerClass, qualifier, openPanel);
}

int32 CCLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                   int32 openPanel) {
  if (ownerClass != kLinkTagVI && ownerClass != kLinkTagControl && ownerClass != kLinkTagNone) return 0;
  return LoadVIByName(name, basePath, kTypeControl, storedPath, ownerClass, qualifier, openPanel);
}

// ---- External subroutines ----

int32 SubrLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass, TypeDescriptor* qualifier,
                     int32) {
  if (!name || name[0] == 0) return 0;
  RsrcRefnum file = 0;
  Path path = nullptr;
  bool openedHere = false;
  int32 found = kFindFoundNearby;
  // 1. The file being loaded may hold it.
  Path currentPath = nullptr;
  const RsrcRefnum current = CurrentFile(&currentPath);
  Handle probe = nullptr;
  if (current != 0 && RGetNamed(current, kSubroutineType, name, &probe) == kNoErr) {
    (void)RReleaseResource(probe);
    file = current;
    path = FIsPath(currentPath) ? NewCopy(currentPath) : FEmptyPath(nullptr);
    if (!path) return 0;
  } else {
    // 2. The expected path, then the search.
    uInt8 fileName[256];
    if (!SubrFileName(name, fileName)) {
      gLinkMissingExternal = 1;
      return 0;
    }
    if (FIsPath(storedPath)) {
      path = ExpectedPath(basePath, storedPath);
    } else {
      path = FIsPath(basePath) ? NewCopy(basePath) : FEmptyPath(nullptr);
      if (path && FIsAbsPath(path) && FPathDepth(path) > 0 &&
          (FStripLastName(path, path) != kNoErr || FAppendName(path, fileName) != kNoErr)) {
        Dispose(path);
        path = nullptr;
      }
    }
    if (!path) {
      gLinkMissingExternal = 1;
      return 0;
    }
    uInt16 ask = 0;
    if (qualifier) std::memcpy(&ask, reinterpret_cast<const uInt8*>(qualifier) + 2, 2);
    if (qualifier && ask == kSubrCtrlLibQualifier) {
      found = FindInDirOrCtrlLib(path, fileName, kTypeSubroutine, kRsrcReadOnly, &file);
    } else {
      found = ReportLoadProgress(kLoadProgressLoading, name, path, kTypeSubroutine);
      if (found != kFindStop)
        found = FindVIResFile(path, fileName, kTypeSubroutine, kRsrcReadOnly, &file, nullptr);
    }
    if (found != kFindFound && found != kFindFoundNearby) {
      if (file) (void)RCloseFile(file);
      Dispose(path);
      if (found == kFindStop || found == kFindWithoutMissing) {
        gLinkMissingExternal = 1;
        return found;
      }
      gLinkMissingExternal = 1;
      return 0;
    }
    openedHere = true;
  }
  // 3.
  if (ownerClass != kLinkTagDataSpace && ownerClass != kLinkTagSubr) {
    char tag[5] = {char(ownerClass & 0xFF), char(ownerClass >> 8 & 0xFF), char(ownerClass >> 16 & 0xFF),
                   char(ownerClass >> 24), 0};
    DbgPrintf("SubrLoadMethod: unexpected reference class %4s", tag);
  }
  // 4. The code.
  void* code = nullptr;
  SubroutineCodeInfo info;
  int32 linkResult = 0;
  RsrcRefnum codeFile = file;
  MgErr e = LoadSubroutineCode(&codeFile, path, name, &code, &info, &linkResult,
                               ownerClass == kLinkTagDataSpace ? 1 : 0);
  if (codeFile == 0) openedHere = false;  // closed with the code's load
  int32 result = 0;
  if (e == kNoErr && code) {
    uInt32 pub = 0;
    if (!PublicRecord(name, kLinkTagSubr, &pub)) {
      if (DefineLink(uInt32(uintptr_t(code)), name, nullptr, kLinkTagSubr, uInt32(uintptr_t(path))) != 0)
        Dispose(path);
      (void)PublicRecord(name, kLinkTagSubr, &pub);
    }
    path = nullptr;  // the public record's
    result = linkResult == kFindStop || linkResult == kFindWithoutMissing ? linkResult : found;
    // 5. A code-interface node gets its call block and its load call.
    auto* hdr = static_cast<QXSBHeader*>(code);
    if (hdr->kind == kCINKind) {
      hdr->word13 = uInt32(uintptr_t(&RunTimeGlobals));
      hdr->word11 = 0;
      hdr->word12 = kCINSelectorLoad;
      if (pub == 0 || !LinkHasPendingRefs(pub))
        (void)reinterpret_cast<int32 (*)(uInt32)>(hdr->entry)(uInt32(codeFile));
    }
  } else {
    Dispose(path);
    gLinkMissingExternal = 1;
  }
  // 6.
  if (openedHere && codeFile != 0) (void)RCloseFile(codeFile);
  return result;
}

// ---- Generic handles ----

int32 GenhLoadMethod(ConstPStr name, Path basePath, Path, ResType, TypeDescriptor* qualifier, int32) {
  Path currentPath = nullptr;
  const RsrcRefnum file = CurrentFile(&currentPath);
  if (!name || !qualifier || file == 0) return 0;
  uInt8 q[kGenhQualifierSize];
  std::memcpy(q, qualifier, 2);
  int16 size = 0;
  std::memcpy(&size, q, 2);
  if (size != kGenhQualifierSize) return 0;
  std::memcpy(q, qualifier, sizeof q);
  ResType type;
  uInt32 id;
  std::memcpy(&type, q + 2, 4);
  std::memcpy(&id, q + 6, 4);
  Handle h = nullptr;
  MgErr e = id != 0 ? RGet(file, type, int32(id), &h) : RGetNamed(file, type, name, &h);
  if (e == kNoErr && h) {
    int32 gotId = 0;
    ResType gotType = 0;
    uInt8 gotName[256];
    if (RGetInfo(h, &gotId, &gotType, gotName) == kNoErr) {
      id = uInt32(gotId);
      std::memcpy(q + 6, &id, 4);
    }
    if (RDetachResource(h) != kNoErr) {
      (void)RReleaseResource(h);
      h = nullptr;
    }
  } else {
    h = nullptr;
  }
  if (DefineLink(uInt32(uintptr_t(h)), name, reinterpret_cast<const TypeDescriptor*>(q), kLinkTagHandle,
                 uInt32(uintptr_t(basePath))) != 0 && h)
    (void)AZDisposeHandle(h);  // a handle of that name was there already
  return 1;
}

// ---- Library functions ----

Path MakeXFunSearchPath(ConstPStr libName, Path basePath, Path storedPath) {
  if (!FIsPath(storedPath)) return FMakePath(nullptr, kRelPath, libName, nullptr);
  Path p = NewCopy(storedPath);
  if (!p) return nullptr;
  if (FIsPathOfType(storedPath, kRelPath) && FPathDepth(storedPath) > 1) {
    if (!FIsPath(basePath)) {
      (void)MG_FAILURE("MakeXFunSearchPath: a relative library path without a base");
      Dispose(p);
      return nullptr;
    }
    if (FAppendPath(basePath, storedPath, p) != kNoErr) {
      Dispose(p);
      return nullptr;
    }
    return p;
  }
  (void)ResolveInKnownDirs(p, kKnownDirLink);
  return p;
}

int32 SearchXFunDir(Path dir, ConstPStr libName, int32 recursive) {
  if (!FIsAbsPath(dir) || !FindVIPlainName(libName)) return 0;
  return SearchXFunTree(dir, libName, recursive, 0);
}

int32 XFunLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType, TypeDescriptor* qualifier, int32) {
  if (!name) return 0;
  uInt8 lib[256];
  char function[256];
  // The name comes from a VI's file: one without a library and a function is refused.
  if (!SplitFunctionName(name, lib, function, sizeof function)) {
    DbgPrintf("XFunLoadMethod: %p names no library function", name);
    gLinkMissingExternal = 1;
    return 0;
  }
  Handle block = AZNewHandleClear(int32(sizeof(XFunBinding)));
  Path path = block ? MakeXFunSearchPath(lib, basePath, storedPath) : nullptr;
  if (!path) {
    if (block) (void)AZDisposeHandle(block);
    gLinkMissingExternal = 1;
    return 0;
  }
  XFunBinding b{};
  int32 result = ReportLoadProgress(kLoadProgressLoading, name, path, kLinkTagFunction);
  if (result == kFindStop || result == kFindWithoutMissing) {
    // ends the method with that answer
  } else if (Bind(path, function, &b) == kNoErr) {
    result = 2;
  } else {
    Path found = nullptr;
    int32 walk = WalkXFunSearchPath(lib, &found);
    bool browse = walk == kFindBrowse;
    result = 0;
    if (walk == kFindSkip || walk == kFindStop || walk == kFindWithoutMissing) {
      result = walk;
    } else if (!browse) {
      Path at = found ? found : FMakePath(nullptr, kRelPath, lib, nullptr);
      if (at && found && FAppendName(at, lib) != kNoErr) {
        Dispose(at);
        at = nullptr;
        found = nullptr;
      }
      if (at && Bind(at, function, &b) == kNoErr) {
        Dispose(path);
        path = at;
        result = 1;
      } else {
        Dispose(at);
        browse = true;
      }
    }
    if (browse && BrowseForLibrary(lib, function, &b, &path)) result = 1;
  }
  if (result == 1 || result == 2) {
    std::memcpy(*block, &b, sizeof b);
    if (DefineLink(uInt32(uintptr_t(block)), name, qualifier, kLinkTagFunction, uInt32(uintptr_t(path))) != 0) {
      UnloadExternalLib(b.library);
      (void)AZDisposeHandle(block);
      Dispose(path);
    }
    return result;
  }
  (void)AZDisposeHandle(block);
  Dispose(path);
  gLinkMissingExternal = 1;
  return result;
}

}  // extern "C"
