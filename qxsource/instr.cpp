// The VI record and data spaces: creation and disposal of VIs, the list of loaded VIs, the root
// VI, the hold list, the VI operations by name, data-space initialisation and disposal, and the
// panel windows with their placement.
#include "instr.h"
#include "print.h"
#include "printvi.h"
#include "blink.h"
#include "panelobj.h"

#include <windows.h>

#include <algorithm>

#include <climits>
#include <cstring>

#include "allocate.h"
#include "archive.h"
#include "data.h"
#include "dbgtools.h"
#include "dragdrop.h"
#include "exec.h"
#include "filemgr.h"
#include "findvi.h"
#include "gencode.h"
#include "help.h"
#include "image.h"
#include "initlink.h"
#include "linker.h"
#include "load.h"
#include "memory.h"
#include "owner.h"
#include "resource.h"
#include "save.h"
#include "menusupp.h"
#include "numkernel.h"
#include "objlist.h"
#include "objmsg.h"
#include "setstate.h"
#include "showerr.h"
#include "support2.h"
#include "transact.h"
#include "typemgr.h"
#include "viwind.h"

extern "C" {
// Head of the singly linked list of loaded VIs, chained through each record's next field.
// InsertVIInList and RemoveVIFromList are the functions here that change it.
VIRecordHandle gVIList = nullptr;
}

namespace {

// Set by InitInstr. DisposeInstr and DisposeInstrParts both clear it, so RootVI never hands out
// the handle of a root VI that has been disposed of.
VIRecordHandle gRootVI;

// The hold list: a string list of names with a parallel handle of u32 counts.
Handle gHoldNames;
// Entry i is the hold count of name i in gHoldNames. Both handles must gain and lose entries
// together, and entry 0 belongs to the initial empty name and is not used for a hold.
Handle gHoldCounts;

// Panel placement.
bool gStaggerReady;
// Computed at the first staggered placement and then kept, so a later change of the desktop's work
// area does not move the positions.
PanelStagger gStagger;
// Number of staggered placements so far. It goes back to 0 when the VI list is found empty, so the
// next panel starts again at the first position.
int32 gStaggerCounter;

// Dereferences the handle anew at each use. Across calls that may resize or move the block keep
// the handle, not the pointer answered here.
VIRecord* R(VIRecordHandle vi) { return *vi; }
DataSpace* D(DataSpaceHandle ds) { return *ds; }
DataSpaceHandle MainDS(VIRecordHandle vi) { return reinterpret_cast<DataSpaceHandle>(R(vi)->mainDS); }

uInt32 ObjWord(ObjHeap heap, ObjID obj, uInt32 off) {
  uInt32 v;
  MoveBlock(ObjAddr(heap, obj) + off, &v, 4);
  return v;
}
void SetObjWord(ObjHeap heap, ObjID obj, uInt32 off, uInt32 v) { MoveBlock(&v, ObjAddr(heap, obj) + off, 4); }

// Only the execution states 2, 6 and 14 count as running here. GetVIStateByName uses a wider test
// and reports every state above 1 as running.
bool IsRunning(VIRecordHandle vi) {
  uInt32 s = R(vi)->state & kVIStateExecMask;
  return s == 2 || s == 6 || s == 14;
}

void DisposeH(Handle* h) {
  if (*h != nullptr) AZDisposeHandle(*h);
  *h = nullptr;
}
// ---- Hold list ----

bool EnsureHoldList() {
  // The two handles are made together or not at all, so a non-null gHoldNames is enough to show
  // that gHoldCounts exists too.
  if (gHoldNames != nullptr) return true;
  gHoldNames = AZNewHandleClear(4);
  gHoldCounts = AZNewHandleClear(4);
  if (gHoldNames == nullptr || gHoldCounts == nullptr) {
    DisposeH(&gHoldNames);
    DisposeH(&gHoldCounts);
    return false;
  }
  StrListEmpty(gHoldNames);
  return true;
}

int32 HoldEntries() {
  // The number includes the initial empty entry: a list with one held name answers 2, and a list
  // that was never made answers 0.
  if (gHoldNames == nullptr) return 0;
  int32 n;
  MoveBlock(*gHoldNames, &n, 4);
  return n;
}

uInt32 HoldCount(int32 i) {
  uInt32 v;
  MoveBlock(*gHoldCounts + 4 * i, &v, 4);
  return v;
}
void SetHoldCount(int32 i, uInt32 v) { MoveBlock(&v, *gHoldCounts + 4 * i, 4); }

// Index of the name's entry after the initial empty one, -1 when absent.
int32 FindHold(ConstPStr name) {
  int32 n = HoldEntries();
  // The search skips entry 0 and ignores case. Callers can therefore treat an index of 0 or more
  // as a real hold.
  for (int32 i = 1; i < n; ++i) {
    PStr s = StrListGet(gHoldNames, i);
    if (s != nullptr && PasStrCompareNoCase(s, name) == 0) return i;
  }
  return -1;
}

bool IsHeld(ConstPStr name) {
  int32 i = gHoldNames ? FindHold(name) : -1;
  return i >= 0 && HoldCount(i) != 0;
}

// ---- VI list ----

bool InList(VIRecordHandle vi) {
  // Compares handle values without dereferencing the argument, which lets the closing functions
  // ask about a VI that may already have been disposed of.
  for (VIRecordHandle v = gVIList; v != nullptr; v = reinterpret_cast<VIRecordHandle>(R(v)->next))
    if (v == vi) return true;
  return false;
}

bool IsSubVIOf(VIRecordHandle sub, VIRecordHandle vi) {
  Handle list = R(vi)->subVIs;
  return list != nullptr && HObjListFind(list, uInt32(uintptr_t(sub))) >= 0;
}

VIRecordHandle Next(VIRecordHandle vi) { return reinterpret_cast<VIRecordHandle>(R(vi)->next); }

// The panel heap's kind words by VI kind: {VI panel mode, heap window kind}; false for a kind
// without them.
bool ModeWords(int16 kind, uInt16* mode, int16* windowKind) {
  // The outputs are written only for a kind that has them. NewVICore tests the answer before it
  // allocates anything, so a bad kind leaves nothing to undo.
  switch (kind) {
    case kVIKindDialog:
      *mode = 0;
      *windowKind = 13;
      return true;
    case kVIKindPanel1:
      *mode = 0;
      *windowKind = 14;
      return true;
    case kVIKindVI:
    case kVIKindGlobal:
    case kVIKindControl:
      *mode = 31;
      *windowKind = 60;
      return true;
    case kVIKindRoot:
      *mode = 3;
      *windowKind = 60;
      return true;
    case kVIKindPanel5:
      *mode = 27;
      *windowKind = 60;
      return true;
    default: return false;
  }
}

uInt16 MenuBarOf(int16 kind) {
  if (kind == kVIKindGlobal || kind == kVIKindControl) return kVIMenuBarGlobal;
  if (kind == kVIKindPanel5) return kVIMenuBarPanel5;
  return 0;
}

// The panel heap of a new VI with its Front Panel object; 0 on failure.
ObjHeap NewPanelHeap(VIRecordHandle vi) {
  // Builds the heap, the key-focus work handle and the Front Panel object in turn, and releases
  // the earlier ones when a later one fails. On success the root object holds the work handle, the
  // owning VI and the ID of the Front Panel object.
  ObjHeap heap = ObjHeapNew(kFPHeapExtra, kObjHeapFrontPanel, kFPHeapRootSize, kFPHeapRootClass);
  if (heap == nullptr) return nullptr;
  Handle work = AZNewHandleClear(kKeyFocusPathSize);
  if (work == nullptr) {
    ObjHeapDispose(heap);
    return nullptr;
  }
  // From here the work handle is reached through the root object, and DisposePanelHeap reads it
  // back from this word to free it.
  SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, keyFocusPath), uInt32(uintptr_t(work)));
  SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, vi), uInt32(uintptr_t(vi)));
  ObjID top = ObjNew(heap, int32(sizeof(FrontPanelObject)), kClassFrontPanel);
  if (top == 0) {
    (void)MG_FAILURE("NewVICore: could not create the front panel object");
    AZDisposeHandle(work);
    ObjHeapDispose(heap);
    return nullptr;
  }
  SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, top), top);
  return heap;
}

int32 UnloadEachObject(ObjHeap heap, ObjID id, ...) {
  (void)OUnload(heap, id);
  return 0;
}

void DisposePanelHeap(ObjHeap heap) {
  if (heap == nullptr) return;
  // Blinking and help targets are dropped for this heap before its objects are unloaded, so
  // neither is left referring to an object that is gone.
  BlinkUnloadHeap(heap);
  ForgetHelpTargetsOf(heap, 0);
  // What the objects acquired while loaded or drawn (cached images, texts, records, types) goes
  // with the heap; unloading clears the words it frees, so an object already unloaded is left alone.
  (void)ObjHeapBroadcast(heap, UnloadEachObject);
  if (Handle work = reinterpret_cast<Handle>(uintptr_t(FPRootWord(heap, offsetof(ObjHeapHdrExtension, keyFocusPath)))))
    AZDisposeHandle(work);
  ObjHeapDispose(heap);
}

}  // namespace

// ---- Panel-heap root words and VI lists ----

uInt32 FPRootWord(ObjHeap heap, uInt32 off) {
  // A heap without a root object reads as 0, the same as an unset word. FPHeapWindow then answers
  // null, as for a closed panel.
  ObjID root = ObjHeapHdr(heap)->root;
  if (root == 0) return 0;
  uInt32 v;
  MoveBlock(ObjAddr(heap, root) + off, &v, 4);
  return v;
}
void SetFPRootWord(ObjHeap heap, uInt32 off, uInt32 v) {
  ObjID root = ObjHeapHdr(heap)->root;
  if (root != 0) MoveBlock(&v, ObjAddr(heap, root) + off, 4);
}
int16 FPRootHalf(ObjHeap heap, uInt32 off) {
  ObjID root = ObjHeapHdr(heap)->root;
  int16 v = 0;
  if (root != 0) MoveBlock(ObjAddr(heap, root) + off, &v, 2);
  return v;
}
void SetFPRootHalf(ObjHeap heap, uInt32 off, int16 v) {
  ObjID root = ObjHeapHdr(heap)->root;
  if (root != 0) MoveBlock(&v, ObjAddr(heap, root) + off, 2);
}
WindowRec** FPHeapWindow(ObjHeap heap) {
  return heap != nullptr
             ? reinterpret_cast<WindowRec**>(uintptr_t(FPRootWord(heap, offsetof(ObjHeapHdrExtension, window))))
             : nullptr;
}
int32 VIListCount(Handle list) {
  if (list == nullptr || AZGetHandleSize(list) < 4) return 0;
  int32 n;
  MoveBlock(*list, &n, 4);
  // The stored count is held to what the handle has room for. A 12-byte handle has room for (12 -
  // 4) / 4 = 2 entries, so a stored count of 5 answers 2 and a negative one answers 0.
  int32 room = (AZGetHandleSize(list) - 4) / 4;
  return n < 0 ? 0 : n > room ? room : n;
}
VIRecordHandle VIListAt(Handle list, int32 i) {
  // Makes no range check: the list must not be null and i must lie in 0 up to VIListCount less 1.
  uInt32 v;
  MoveBlock(*list + 4 + 4 * i, &v, 4);
  return reinterpret_cast<VIRecordHandle>(uintptr_t(v));
}

extern "C" {

// ---- VI list ----

void InsertVIInList(VIRecordHandle vi) {
  if (InList(vi)) {
    (void)MG_FAILURE("InsertVIInList: the VI is listed already");
    return;
  }
  // Counts the subVIs still to be met while walking the list. The new VI goes right after the last
  // of them, so it follows the VIs it uses. With the list A, B, C and a VI that uses A and B,
  // pending falls from 2 to 0 at B, which gives A, B, VI, C.
  int32 pending = VIListCount(R(vi)->subVIs);
  // With no subVIs there is nothing to follow, and the VI becomes the head. NewVICore takes this
  // way, as its subVI list is still empty.
  if (pending == 0 || gVIList == nullptr) {
    R(vi)->next = reinterpret_cast<Handle>(gVIList);
    gVIList = vi;
    return;
  }
  VIRecordHandle at = gVIList;
  for (;;) {
    if (IsSubVIOf(at, vi) && --pending == 0) break;
    // Some subVIs may not be listed. The walk then reaches the end with pending above 0 and the VI
    // is appended there.
    if (Next(at) == nullptr) break;
    at = Next(at);
  }
  R(vi)->next = R(at)->next;
  R(at)->next = reinterpret_cast<Handle>(vi);
}

int32 RemoveVIFromList(VIRecordHandle vi) {
  int32 found = 0;
  if (gVIList == vi) {
    gVIList = Next(vi);
    found = 1;
  } else {
    for (VIRecordHandle v = gVIList; v != nullptr; v = Next(v)) {
      if (Next(v) == vi) {
        R(v)->next = R(vi)->next;
        found = 1;
        break;
      }
    }
  }
  // The link is cleared only for a VI that was found, so a removed VI does not keep pointing into
  // the list. One that was not listed is left as it is and the answer is 0.
  if (found) R(vi)->next = nullptr;
  if (gVIList == nullptr) gStaggerCounter = 0;
  return found;
}

VIRecordHandle FindVIByName(ConstPStr name) {
  if (name == nullptr) return nullptr;
  for (VIRecordHandle v = gVIList; v != nullptr; v = Next(v))
    if (PasStrCompareNoCase(R(v)->name, name) == 0) return v;
  return nullptr;
}

// ---- Hold list ----

MgErr HoldVIByName(ConstPStr name, int32 release) {
  if (name == nullptr) {
    // A null name is meaningful only with release, where it drops every hold at once whatever the
    // counts are.
    if (!release) return kErrBadArg;
    // The emptied list is released; the next hold makes it again.
    bool held = HoldEntries() > 1;
    DisposeH(&gHoldNames);
    DisposeH(&gHoldCounts);
    if (held) PostCloseUnusedVIs();
    return kNoErr;
  }
  if (!EnsureHoldList()) return kErrMemFull;
  int32 i = FindHold(name);
  if (!release) {
    if (i >= 0) {
      SetHoldCount(i, HoldCount(i) + 1);
      return kNoErr;
    }
    int32 n = HoldEntries();
    // The counts grow before the name is inserted, so that a failed insertion can be undone by
    // shrinking them again. The limit on n keeps the byte size 4 * (n + 1) within an int32.
    if (n >= INT32_MAX / 4 - 1 || AZSetHandleSize(gHoldCounts, 4 * (n + 1)) != kNoErr) return kErrMemFull;
    if (StrListInsert(gHoldNames, name, n) != kNoErr) {
      (void)AZSetHandleSize(gHoldCounts, 4 * n);
      return kErrMemFull;
    }
    // The name was inserted at index n, the old number of entries, so its count goes to the same
    // index.
    SetHoldCount(n, 1);
    return kNoErr;
  }
  // Releasing a name that is not held is no error, so an extra release is harmless.
  if (i < 0) return kNoErr;
  uInt32 c = HoldCount(i);
  // Holds nest: a name held three times needs three releases, and only the last of them removes
  // the entry and asks for unused VIs to be closed.
  if (c > 1) {
    SetHoldCount(i, c - 1);
    return kNoErr;
  }
  int32 n = HoldEntries();
  if (StrListDelete(gHoldNames, i) != kNoErr) return kErrMemFull;
  // Closes the gap in the counts to match the deleted name. With n = 4 and i = 1, 4 * (4 - 1 - 1)
  // = 8 bytes move, counts 2 and 3 become 1 and 2, and the handle shrinks to 12 bytes.
  MoveBlock(*gHoldCounts + 4 * (i + 1), *gHoldCounts + 4 * i, 4 * (n - 1 - i));
  (void)AZSetHandleSize(gHoldCounts, 4 * (n - 1));
  PostCloseUnusedVIs();
  return kNoErr;
}

int32 VIIsNotHeld(ConstPStr name) { return name != nullptr && IsHeld(name) ? 0 : 1; }

void PostCloseUnusedVIs() {
  // Only queues a request for the root window; no VI is closed within this call. A caller can go
  // on using its VI handles until it returns to the event loop.
  WEvent ev{};
  ev.code = kRunTimeRequestEvent;
  ev.window = kWRootWindow;
  ev.data[0] = kRequestCloseUnused;
  (void)WPostEvent(&ev, 1, kWPostTopLevel);
}

// ---- Creation ----

uInt32 VIIconWord(ImageNumber image) { return image == 0 ? 0 : uInt32(image) | (IMgrGeneration() & 0xFFFFu) << 16; }

ImageNumber VIIconImage(VIRecordHandle vi) {
  if (vi == nullptr || *vi == nullptr) return 0;
  const uInt32 word = R(vi)->icon;
  // The high half of the word is the image manager's generation and the low half the image number.
  // Image 5 of generation 3 is stored as 0x00030005; once the generation is no longer 3 the answer
  // is 0, so an old number cannot name another image.
  if (word == 0 || (word >> 16) != (IMgrGeneration() & 0xFFFFu)) return 0;
  return ImageNumber(word & 0xFFFFu);
}

// Runs as a chain in which each step depends on ok. Whatever a step makes is stored in the record
// before it is tested, so the single clean-up at the end can find and release it after a failure
// at any point.
VIRecordHandle NewVICore(int16 kind, ConstPStr name, int32 icon) {
  uInt16 mode;
  int16 windowKind;
  if (!ModeWords(kind, &mode, &windowKind)) {
    (void)MG_FAILURE("NewVICore: bad VI kind");
    DbgPrintf("NewInstr Failed");
    (void)ReportError(kErrVICreate, nullptr);
    return nullptr;
  }
  auto vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(kVIRecordSize));
  ObjHeap heap = nullptr;
  bool registered = false;
  bool ok = vi != nullptr;
  if (ok) {
    // Copies the length byte and the characters of the Pascal string. A null name leaves the
    // cleared record with an empty name.
    if (name != nullptr) MoveBlock(name, R(vi)->name, name[0] + 1);
    R(vi)->kind = kind;
    heap = NewPanelHeap(vi);
    ok = heap != nullptr;
  }
  if (ok) {
    R(vi)->panelHeap = heap;
    // The same mode value goes into the VI record and, below, into the heap root's windowFlags,
    // from where NewFPWindow takes it to work out the window's bands.
    R(vi)->panelMode = mode;
    SetFPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowKind), windowKind);
    SetFPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags), int16(mode));
  }
  bool listed = VIKindIsListed(kind);
  if (ok && (listed || kind == kVIKindRoot)) {
    // A cleared 8-byte handle is an empty list with room for one entry: VIListCount reads its
    // count word as 0.
    Handle callers = AZNewHandleClear(8);
    Handle subs = AZNewHandleClear(8);
    Handle desc = AZNewHandleClear(4);
    R(vi)->callers = callers;
    R(vi)->subVIs = subs;
    R(vi)->description = desc;
    ok = callers && subs && desc;
    if (ok && kind == kVIKindVI) {
      Handle text = AZNewHandleClear(18);
      Handle binding = AZNewHandleClear(28);
      R(vi)->retrieveRecord = text;
      R(vi)->datalogBinding = binding;
      ok = text && binding;
      if (ok) {
        Path p = FNotAPath(nullptr);
        ok = p != nullptr;
        // The first word of the binding holds the path itself, not a copy. Both clean-up routes
        // read it back from there and dispose of it before they free the binding.
        MoveBlock(&p, *binding, 4);
      }
    }
    R(vi)->state = kVIStateIdle;
    if (ok && listed) {
      if (name == nullptr) DbgPrintf("NewVICore: name was NULL... You wanted the window opened??");
      InsertVIInList(vi);
      R(vi)->state |= kVIStateListed;
    }
  } else if (ok) {
    R(vi)->state = kVIStateRunMode;
  }
  // A VI of an unlisted kind gets its data space here and can be used at once. A listed one leaves
  // NewVICore with mainDS still null.
  if (ok && !listed) {
    BeginDataSpaceAlloc(vi);
    (void)EndDataSpaceAlloc(kNoErr);
    ok = R(vi)->mainDS != nullptr && (CompileStatus & kCompileLayoutMemFull) == 0;
    if (ok) InitDataSpace(MainDS(vi));
  }
  if (ok && icon != kNoIcon && RunTimeState.runTimeRsrc != 0) {
    // The run-time file's icon family of the id; without it the VI has no icon.
    ImageNumber image = 0;
    if (IGetResImage(RsrcRefnum(RunTimeState.runTimeRsrc), ImgIconFamily, icon, &image, 1) == kNoErr)
      R(vi)->icon = VIIconWord(image);
  }
  if (ok) {
    R(vi)->menuBarID = MenuBarOf(kind);
    ok = RegisterVI(reinterpret_cast<Handle>(vi)) == kNoErr;
    registered = ok;
  }
  if (ok) return vi;

  DbgPrintf("NewInstr Failed");
  (void)ReportError(kErrVICreate, nullptr);
  if (vi != nullptr) {
    if (registered) (void)RemoveInstrTypeRec(reinterpret_cast<Handle>(vi));
    if (const ImageNumber image = VIIconImage(vi)) (void)IDispose(image);
    // The data space goes before dsTypeMap, because DisposeDataSpace needs the type map to release
    // the data. The link is not removed, hence the 0.
    if (R(vi)->mainDS != nullptr) {
      DisposeDataSpace(MainDS(vi), 0);
      R(vi)->mainDS = nullptr;
    }
    R(vi)->dsTypeMap = DisposedField<AZOwner>(R(vi)->dsTypeMap);
    (void)RemoveVIFromList(vi);
    if (R(vi)->datalogBinding != nullptr) {
      Path p;
      MoveBlock(*R(vi)->datalogBinding, &p, 4);
      if (p != nullptr) FDisposePath(p);
    }
    R(vi)->datalogBinding = DisposedField<AZOwner>(R(vi)->datalogBinding);
    DisposeRetrievalField(vi);  // a VI disposed in retrieval mode still holds its field and marks
    DisposeLogRecordMarks(vi);
    R(vi)->retrieveRecord = DisposedField<AZOwner>(R(vi)->retrieveRecord);
    R(vi)->description = DisposedField<AZOwner>(R(vi)->description);
    R(vi)->subVIs = DisposedField<AZOwner>(R(vi)->subVIs);
    R(vi)->callers = DisposedField<AZOwner>(R(vi)->callers);
    DisposePanelHeap(heap);
    AZDisposeHandle(reinterpret_cast<Handle>(vi));
  }
  return nullptr;
}

ObjHeap NewDialogVIHeap() {
  // Only the heap is answered. Its VI can still be reached through the vi word that NewPanelHeap
  // wrote into the root object.
  VIRecordHandle vi = NewVICore(kVIKindDialog, nullptr, kNoIcon);
  return vi ? R(vi)->panelHeap : nullptr;
}

void InitInstr() {
  gRootVI = NewVICore(kVIKindRoot, kRootVIName, 0);
  if (gRootVI == nullptr) {
    (void)MG_FAILURE("InitInstr: could not create the root VI");
    return;
  }
  R(gRootVI)->flags |= kVIFlagRootVI;
}

void DisposeInstr() {
  if (gRootVI == nullptr) return;
  VIRecordHandle vi = gRootVI;
  // Cleared before the VI is closed, so RootVI already answers null while the root VI is being
  // taken apart.
  gRootVI = nullptr;
  (void)CloseVI(vi, 0, 0, 0);
}

VIRecordHandle RootVI() { return gRootVI; }

// ---- Data spaces ----

void InitDataSpace(DataSpaceHandle ds) {
  VIRecordHandle vi = D(ds)->owner;
  if (vi == nullptr) {
    (void)MG_FAILURE("InitDataSpace: data space without owner");
    return;
  }
  DataSpaceHandle main = MainDS(vi);
  // A clone is pushed in right behind the main data space, newest first: main, old becomes main,
  // new, old. A main data space is tied to the VI's panel instead, if there is one.
  if (ds != main) {
    if (main != nullptr) {
      D(ds)->nextClone = D(main)->nextClone;
      D(main)->nextClone = ds;
    }
  } else if (ObjHeap heap = R(vi)->panelHeap) {
    ObjID top = FPRootWord(heap, offsetof(ObjHeapHdrExtension, top));
    // The Front Panel object keeps the data space whose values it shows. DisposeDataSpace moves or
    // clears this word again, so the two must be kept in step.
    if (top != 0) SetObjWord(heap, top, offsetof(FrontPanelObject, dataSpace), uInt32(uintptr_t(ds)));
    D(ds)->boundHeap = heap;
    D(ds)->bound = 1;
  } else {
    D(ds)->bound = (R(vi)->flags & kVIFlagCountsAsBound) ? 1 : 0;
  }
  DataSpace* h = D(ds);
  h->own.ds = h;
  h->typeMap = R(vi)->dsTypeMap;
  h->self = reinterpret_cast<Handle>(ds);
  h->basePriority = R(vi)->priority;
  h->requestedPriority = R(vi)->priority;
  h->path = R(vi)->path;
  h->rtTable = QXRTTable;
  h->breakRequest = h->runFlags2 = h->runFlags4 = 0;
  h->runMode = 0;
  h->modeActive = h->disposing = 0;
  uInt32 state = R(vi)->state;
  // Bit 0 asks for logging at the end of the run and bit 1 for printing, so a VI with both state
  // flags set gets 3.
  h->endOfRunActions = uInt16(((state & kVIStateLogAtEnd) ? 1 : 0) | ((state & kVIStatePrintAtEnd) ? 2 : 0));
  h->emptied = 0xFFFF;
  if (state & kVIStateDSFlag) h->dsFlags |= 2;
  else h->dsFlags &= uInt8(~2);
  bool queues = true;
  // A queue table that is already there is kept, and a missing one is made. The new table is taken
  // in a local and stored through D(ds) afterwards, not through the earlier pointer h.
  if (h->waitQueue == nullptr) {
    PriorityQueue q = nullptr;
    queues = NewRunQueueTable(&q) == kNoErr;
    D(ds)->waitQueue = q;
  }
  if (queues && D(ds)->pauseQueue == nullptr) {
    PriorityQueue q = nullptr;
    queues = NewRunQueueTable(&q) == kNoErr;
    D(ds)->pauseQueue = q;
  }
  // The function answers nothing, so a missing queue table is recorded on the VI as kVIFlagNoCode.
  if (!queues) R(vi)->flags |= kVIFlagNoCode;
  D(ds)->tag = kDataSpaceTag;
}

void DisposeDataSpace(DataSpaceHandle ds, int32 removeLink) {
  if (ds == nullptr) return;
  VIRecordHandle vi = D(ds)->owner;
  (void)ExecCodeSel4(ds);
  // The users of a public main data space are unpatched first; their clones go with them.
  if (removeLink && vi != nullptr && ds == MainDS(vi) && VIKindIsListed(R(vi)->kind))
    RemoveLinkOf(R(vi)->name, kLinkTagDataSpace, ds);
  // The VI's type map is preferred to the copy in the data space, which serves only when there is
  // no owner.
  Handle typeMap = vi ? R(vi)->dsTypeMap : D(ds)->typeMap;
  if (typeMap == nullptr) { (void)MG_FAILURE("DisposeDataSpace: the VI has no type map"); }
  DataSpaceHandle main = vi ? MainDS(vi) : nullptr;
  // A clone is first unhooked from the chain that starts at the main data space, either at its
  // head or behind the clone that precedes it.
  if (main != nullptr && ds != main) {
    if (D(main)->nextClone == ds) {
      D(main)->nextClone = D(ds)->nextClone;
    } else {
      for (auto c = static_cast<DataSpaceHandle>(D(main)->nextClone); c != nullptr;
           c = static_cast<DataSpaceHandle>(D(c)->nextClone)) {
        if (D(c)->nextClone == ds) {
          D(c)->nextClone = D(ds)->nextClone;
          break;
        }
      }
    }
    // If the panel was showing this clone, it goes back to the main data space and is redrawn,
    // since its controls would otherwise read freed memory.
    if (ObjHeap heap = R(vi)->panelHeap; heap != nullptr && D(ds)->boundHeap == heap) {
      ObjID top = FPRootWord(heap, offsetof(ObjHeapHdrExtension, top));
      if (top != 0) SetObjWord(heap, top, offsetof(FrontPanelObject, dataSpace), uInt32(uintptr_t(main)));
      D(main)->boundHeap = heap;
      if (WindowRec** w = FPHeapWindow(heap); w != nullptr && (*w)->host != nullptr)
        InvalidateRect(static_cast<HWND>((*w)->host), nullptr, FALSE);
    }
  } else if (main == ds && D(ds)->nextClone != nullptr) {
    (void)MG_FAILURE("DisposeDataSpace: the main data space still has clones");
  }
  if (typeMap != nullptr) {
    // DisposeData gets the start and the end of the block, and uses the type map to release what
    // the data owns. This must precede the disposal of the block itself.
    int32 size = DZGetHandleSize(reinterpret_cast<Handle>(ds));
    (void)DisposeData(reinterpret_cast<TypeDescriptor*>(*typeMap), *ds, reinterpret_cast<uInt8*>(*ds) + size);
  }
  if (D(ds)->waitQueue != nullptr) DisposeRunQueueTable(D(ds)->waitQueue);
  if (D(ds)->pauseQueue != nullptr) DisposeRunQueueTable(D(ds)->pauseQueue);
  if (main == ds && vi != nullptr) {
    R(vi)->mainDS = nullptr;
    if (ObjHeap heap = R(vi)->panelHeap) {
      ObjID top = FPRootWord(heap, offsetof(ObjHeapHdrExtension, top));
      // The panel's word is cleared only when it still names this data space, so a binding to
      // another one is left alone.
      if (top != 0 && ObjWord(heap, top, offsetof(FrontPanelObject, dataSpace)) == uInt32(uintptr_t(ds)))
        SetObjWord(heap, top, offsetof(FrontPanelObject, dataSpace), 0);
    }
  }
  DZDisposeHandle(reinterpret_cast<Handle>(ds));
}

void DisposeInstrParts(VIRecordHandle vi, int32 removeLink) {
  // The window closes before the heap goes, as the window's data word is that heap.
  if (ObjHeap heap = R(vi)->panelHeap) {
    if (FPHeapWindow(heap) != nullptr) CloseFPWindow(heap, 0);
    // The panel's references are unpatched while its objects still exist.
    RemoveLinkOf(R(vi)->name, kObjHeapFrontPanel, heap);
    // The field is cleared before the heap is disposed of. DisposeDataSpace below then finds no
    // panel and does not touch its objects.
    R(vi)->panelHeap = nullptr;
    DisposePanelHeap(heap);
  }
  // Must come before dsTypeMap is released further down, since the data is disposed of by that
  // map.
  if (R(vi)->mainDS != nullptr) DisposeDataSpace(MainDS(vi), removeLink);
  if (VIKindIsListed(R(vi)->kind)) (void)RemoveVIFromList(vi);
  (void)RemoveInstrTypeRec(reinterpret_cast<Handle>(vi));
  if (const ImageNumber icon = VIIconImage(vi)) (void)IDispose(icon);
  R(vi)->icon = 0;
  R(vi)->description = DisposedField<AZOwner>(R(vi)->description);
  R(vi)->connTypeMap = DisposedField<AZOwner>(R(vi)->connTypeMap);
  R(vi)->code = DisposedField<AZOwner>(R(vi)->code);
  R(vi)->dsTypeMap = DisposedField<AZOwner>(R(vi)->dsTypeMap);
  DisposeVIPrintInfo(reinterpret_cast<PrintRecordHandle>(R(vi)->printRecord));
  R(vi)->printRecord = DisposedField<AZOwner>(R(vi)->printRecord);
  // Its callers wait for a new definition; the references it owns go (the relations with its
  // subVIs are undone through them).
  if (removeLink) RemoveLinkOf(R(vi)->name, R(vi)->kind == kVIKindControl ? kTypeControl : kTypeVI, vi);
  R(vi)->callers = DisposedField<AZOwner>(R(vi)->callers);
  R(vi)->subVIs = DisposedField<AZOwner>(R(vi)->subVIs);
  DisposeRetrievalField(vi);  // a VI disposed in retrieval mode still holds its field and marks
  DisposeLogRecordMarks(vi);
  R(vi)->retrieveRecord = DisposedField<AZOwner>(R(vi)->retrieveRecord);
  if (R(vi)->datalogBinding != nullptr) {
    Path p;
    MoveBlock(*R(vi)->datalogBinding, &p, 4);
    if (p != nullptr) FDisposePath(p);
  }
  R(vi)->datalogBinding = DisposedField<AZOwner>(R(vi)->datalogBinding);
  R(vi)->path = DisposedField<PathOwner>(R(vi)->path);
  R(vi)->helpPath = DisposedField<PathOwner>(R(vi)->helpPath);
  R(vi)->helpTag = DisposedField<AZOwner>(R(vi)->helpTag);
  if (vi == gRootVI) gRootVI = nullptr;
  AZDisposeHandle(reinterpret_cast<Handle>(vi));
  // Asks for compaction only after the record itself is freed, so vi must not be used from here
  // on.
  AZRequestCompact();
}

// ---- Closing ----

int32 CloseVI(VIRecordHandle vi, int32, int32, int32 abortHeld) {
  // The panel window closes in every case, even when the VI itself then stays loaded because it is
  // held or in use.
  if (ObjHeap heap = R(vi)->panelHeap; heap != nullptr && FPHeapWindow(heap) != nullptr) CloseFPWindow(heap, 0);
  bool held = IsHeld(R(vi)->name);
  // A running VI is waited for unless it is held and abortHeld is 0. In that case it keeps running
  // and is marked below as close pending.
  if (IsRunning(vi) && (abortHeld || !held)) {
    // Compiled code cannot wait for the kernel it runs in: the VI stays, close pending.
    if (IsExecContext()) {
      R(vi)->state |= kVIStateClosePending;
      return 0;
    }
    WaitForVIDone(vi);
  }
  // Disposal needs a VI that is neither held nor used by others. Otherwise it is marked close
  // pending, unless one of the kVIFlagsKeepOpen flags is set.
  if (!held && VIInUseByOthers(vi) == 0) {
    DisposeInstrParts(vi, 1);
    return 0;
  }
  if ((R(vi)->flags & kVIFlagsKeepOpen) == 0) R(vi)->state |= kVIStateClosePending;
  return 0;
}

void CloseAllUnusedVIs(int32 unused) {
  bool closed = true;
  // Closing one VI frees its record and may leave its subVIs unused, so the scan starts again from
  // the head after each success. It ends when a whole pass closes nothing.
  while (closed && gVIList != nullptr) {
    closed = false;
    for (VIRecordHandle v = gVIList; v != nullptr; v = Next(v)) {
      if (R(v)->kind == kVIKindListed7) continue;
      if (FPHeapWindow(R(v)->panelHeap) != nullptr) continue;
      if (IsHeld(R(v)->name) || IsRunning(v) || VIInUseByOthers(v) != 0) continue;
      (void)CloseVI(v, unused, 0, 0);
      // CloseVI answers 0 whether or not the VI went, so list membership is what tells.
      closed = !InList(v);
      if (closed) break;
    }
  }
  CollectTypeGarbage();
}

int32 CloseAllVIs(int32 unused) {
  // Each round takes one VI, releases all its holds, closes it and then sweeps up the VIs this
  // left unused. If every VI is in use by others, the last one in the list is taken.
  while (gVIList != nullptr) {
    // The first VI that no other VI uses; a held VI with a successor is taken at once.
    VIRecordHandle v = gVIList;
    while (Next(v) != nullptr && !IsHeld(R(v)->name) && VIInUseByOthers(v) != 0) v = Next(v);
    while (IsHeld(R(v)->name)) (void)HoldVIByName(R(v)->name, 1);
    (void)CloseVI(v, unused, 0, 0);
    bool stays = InList(v);  // a running VI, which cannot be aborted here
    CloseAllUnusedVIs(unused);
    // Without this exit a VI that cannot be closed would be picked again and again.
    if (stays) break;
  }
  return gVIList == nullptr ? 0 : 1;
}

// ---- By name ----

MgErr RunVIByName(ConstPStr name) {
  VIRecordHandle vi = FindVIByName(name);
  if (vi == nullptr) return kErrFileNotFound;
  return DoRunCommand(vi, 0);
}

MgErr CloseVIPanelByName(ConstPStr name) {
  VIRecordHandle vi = FindVIByName(name);
  if (vi == nullptr) return kErrFileNotFound;
  if (ObjHeap heap = R(vi)->panelHeap; heap != nullptr && FPHeapWindow(heap) != nullptr) CloseFPWindow(heap, 0);
  return kNoErr;
}

MgErr GetVIStateByName(ConstPStr name, int32* runState, int32* windowState) {
  VIRecordHandle vi = FindVIByName(name);
  if (vi == nullptr) return kErrFileNotFound;
  uInt32 s = R(vi)->state & kVIStateExecMask;
  // State 0 means not runnable, 1 idle, and anything higher running. Either output pointer may be
  // null, as GetVIRunState does for the window state.
  if (runState != nullptr) *runState = s == 0 ? kVIRunIdleNotRunnable : s == 1 ? kVIRunIdle : kVIRunRunning;
  if (windowState != nullptr) {
    WindowRec** w = FPHeapWindow(R(vi)->panelHeap);
    if (w == nullptr) *windowState = kVIWindowNone;
    else
      *windowState = (*w)->host != nullptr && GetForegroundWindow() == static_cast<HWND>((*w)->host) ? kVIWindowFront
                                                                                                     : kVIWindowOpen;
  }
  return kNoErr;
}

MgErr GetVIRunState(ConstPStr name, int32* runState) { return GetVIStateByName(name, runState, nullptr); }

// ---- Opening VI files ----

namespace {
// Whether the file begins as a resource file does ("RSRC" and CR LF), whatever its map holds.
bool LooksLikeResourceFile(Path path) {
  File f = nullptr;
  if (FOpen(&f, path, kAccessRead, kDenyNone) != kNoErr) return false;
  uInt8 head[6] = {};
  int32 got = 0;
  // A file shorter than six bytes fails the length test, so the comparison never looks at a partly
  // filled header.
  const bool read = FRead(f, 6, &got, head) == kNoErr && got == 6;
  (void)FClose(f);
  return read && std::memcmp(head, "RSRC\r\n", 6) == 0;
}
}  // namespace

MgErr LoadVIFile(Path path, VIRecordHandle* out, int32 print) {
  // Cleared first, so the caller sees null on every early return.
  if (out != nullptr) *out = nullptr;
  // The path is the call's to dispose of; without one, the path the user finds.
  PathOwner owned(path != nullptr ? path : FEmptyPath(nullptr));
  if (!owned) return kErrFileNotFound;
  if (path == nullptr && FindVIFile(owned.get(), kTypeVI, nullptr) != kFindFound) return kErrFileNotFound;
  path = owned.get();
  VIRecordHandle vi = nullptr;
  uInt8 name[256];
  const bool named = FPathLastName(path, name) == kNoErr && name[0] != 0;
  // A VI file that is there but whose resources cannot be read (a damaged map) would be passed by
  // as no VI, and another file asked for: it is refused with the load error.
  if (named && FTypeFromExtension(path) == kTypeVI && FExists(path) == 1 && FindVIByName(name) == nullptr &&
      LooksLikeResourceFile(path)) {
    RsrcRefnum rf = 0;
    const MgErr opened = ROpenFile(path, kRsrcReadOnly, &rf, nullptr, nullptr);
    // A file that opens is closed at once, as this was only a test. An answer of kErrFileNotFound
    // is not reported here and is left to the ordinary load below.
    if (opened == kNoErr) {
      (void)RCloseFile(rf);
    } else if (opened != kErrFileNotFound) {
      DbgPrintf("LoadVIFile: the file's resources cannot be read (error %ld)", long(opened));
      ShowLoadError(name, kLoadErrorTitle, kLoadErrorList, kNoErr, kLoadErrVIResource, 0);
      return opened;
    }
  }
  // FindOrLoadVI answers 0 when it has no usable VI. vi is then set back to null, whatever was
  // written to it, so that one test covers every failure.
  if (named && FileIsVIType(path, kTypeVI) && FindOrLoadVI(name, path, &vi, kLoadVIFileOpensPanel) == 0) vi = nullptr;
  owned.reset();
  if (vi == nullptr) return kErrFileNotFound;
  // With print the opened panel is printed (its error returned) and the VI is not run.
  MgErr result = kNoErr;
  if (print) {
    result = PrintVI(vi, FPHeapWindow(R(vi)->panelHeap), 0);
  } else if ((R(vi)->flags & kVIFlagRunWhenOpened) && DoRunCommand(vi, 0) == kErrVINotExecutable) {
    result = kErrVINotExecutable;
  }
  if (out != nullptr) *out = vi;
  return result;
}

MgErr OpenVIByPathEx(Path path, int32 move, int32 position, int32 openPanel) {
  if (path == nullptr || !FIsPath(path)) return kErrBadArg;
  // Works on a copy, so the caller keeps its path, unlike LoadVIFile, which disposes of the path
  // it is given.
  PathOwner owned(FEmptyPath(nullptr));
  Path copy = owned.get();
  if (copy == nullptr || FPathCopy(copy, path) != kNoErr) return kErrMemFull;
  VIRecordHandle vi = nullptr;
  uInt8 name[256];
  if (FileIsVIType(copy, kTypeVI) && FPathLastName(copy, name) == kNoErr && name[0] != 0 &&
      FindOrLoadVI(name, copy, &vi, 0) == 0)
    vi = nullptr;
  owned.reset();
  if (vi == nullptr) return kErrFileNotFound;
  // The position packs the vertical coordinate in the high half and the horizontal one in the low
  // half: 0x00640032 means v = 100, h = 50.
  const int16 v = int16(uInt32(position) >> 16), h = int16(position & 0xFFFF);
  MgErr result = kNoErr;
  bool shown = false;
  if (WindowRec** w = FPHeapWindow(R(vi)->panelHeap)) {
    WSelect(w);
    if (move && (*w)->host != nullptr)
      SetWindowPos(static_cast<HWND>((*w)->host), nullptr, h, v, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    shown = true;
  } else if (openPanel) {
    bool open = EnsureFPLoaded(vi) == kNoErr;
    if (open && move) {
      SetFPRootHalf(R(vi)->panelHeap, offsetof(ObjHeapHdrExtension, position), v);
      SetFPRootHalf(R(vi)->panelHeap, offsetof(ObjHeapHdrExtension, position.h), h);
    }
    if (open) open = OpenFPWindow(vi) != 0;
    if (open) {
      shown = true;
    } else {
      result = kErrGeneric;
      PostCloseUnusedVIs();
    }
  } else {
    (void)EnsureFPLoaded(vi);
  }
  // The VI runs if its panel is showing or none was asked for, and only from the idle state 1. A
  // panel that failed to open therefore keeps the VI from running unseen.
  if ((shown || !openPanel) && (R(vi)->flags & kVIFlagRunWhenOpened) && (R(vi)->state & kVIStateExecMask) == 1)
    (void)DoRunCommand(vi, 0);
  return result;
}

MgErr OpenVIByPath(Path path, int32 move, int32 position) {
  return OpenVIByPathEx(path, move, position, kOpenVIByPathPanel);
}

// ---- Panel windows ----

void ComputePanelStagger(const Rect* workArea, const Rect* defaultPanel, PanelStagger* out) {
  Rect a = *workArea;
  a.top = int16(a.top + kStaggerInset);
  a.left = int16(a.left + kStaggerInset + kStaggerLeftStrip);
  a.bottom = int16(a.bottom - kStaggerInset);
  a.right = int16(a.right - kStaggerInset);
  Rect p = *defaultPanel;
  int32 width = a.right - a.left, height = a.bottom - a.top;
  // The panel is cut to the inset area first, so the free space computed below cannot come out
  // negative unless the area itself is.
  if (p.right - p.left > width) p.right = int16(p.left + (width > 0 ? width : 0));
  if (p.bottom - p.top > height) p.bottom = int16(p.top + (height > 0 ? height : 0));
  int32 freeW = width - (p.right - p.left), freeH = height - (p.bottom - p.top);
  if (freeW < 0) freeW = 0;
  if (freeH < 0) freeH = 0;
  // One position more than the number of whole steps that fit, taken for the tighter direction and
  // capped at kStaggerPositions.
  int32 n = freeW / kStaggerHStep + 1;
  if (freeH / kStaggerVStep + 1 < n) n = freeH / kStaggerVStep + 1;
  if (n > kStaggerPositions) n = kStaggerPositions;
  out->area = a;
  out->panel = p;
  if (n >= 2) {
    out->positions = n;
    // The free space is spread over the gaps between positions, so the last one lies near the far
    // edge. With n = 5 and 90 free, the step is 90 / 4 = 22 and the last offset 88.
    out->hStep = freeW / (n - 1);
    out->vStep = freeH / (n - 1);
  } else {
    // With room for a single position, n - 1 would be 0 as a divisor. Two positions with the
    // nominal steps are used instead, even if the second runs past the area.
    out->positions = 2;
    out->hStep = kStaggerHStep;
    out->vStep = kStaggerVStep;
  }
}

void PanelStaggerRect(const PanelStagger* st, int32 k, Rect* out) {
  // The positions repeat: with 5 of them, k = 7 gives position 2. The offset is added to the
  // default panel's own corner, and both edges move alike, which keeps the size.
  int32 pos = k % st->positions;
  int32 dh = pos * st->hStep + st->area.left, dv = pos * st->vStep + st->area.top;
  *out = st->panel;
  out->left = int16(out->left + dh);
  out->right = int16(out->right + dh);
  out->top = int16(out->top + dv);
  out->bottom = int16(out->bottom + dv);
}

void NextStaggeredRect(uInt32 kind, Rect* out) {
  if (!gStaggerReady) {
    RECT wa;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0)) wa = {0, 0, 640, 480};
    // The Windows RECT is ordered left, top, right, bottom, while Rect starts with top, left, so
    // the members are reordered here.
    Rect area = {int16(wa.top), int16(wa.left), int16(wa.bottom), int16(wa.right)};
    ComputePanelStagger(&area, &kDefaultPanelRect, &gStagger);
    gStaggerReady = true;
  }
  PanelStaggerRect(&gStagger, gStaggerCounter, out);
  ++gStaggerCounter;
  // The positions are the window's: its content lies the frame and caption inside them.
  Rect frame;
  WGetScreenOffset(kind, &frame);
  *out = {int16(out->top + frame.top), int16(out->left + frame.left), int16(out->bottom + frame.top),
          int16(out->right + frame.left)};
}

int32 PanelStaggerCounter() { return gStaggerCounter; }

void KeepPanelOnScreen(const Rect* wa, Rect* r) {
  // A stored rectangle larger than the area (a damaged panel's, say) is cut to the area inset on
  // both sides; one of any size keeps its own.
  int32 top = r->top, left = r->left, height = int32(r->bottom) - top, width = int32(r->right) - left;
  const int32 roomV = int32(wa->bottom) - wa->top - 2 * kPanelScreenInset;
  const int32 roomH = int32(wa->right) - wa->left - 2 * kPanelScreenInset;
  if (roomV > 0 && height > roomV) height = roomV;
  if (roomH > 0 && width > roomH) width = roomH;
  // Only the top-left corner is tested. A panel whose corner is inside the area stays where it is,
  // even if its far edges hang outside.
  if (!(top >= wa->top && top < wa->bottom && left >= wa->left && left < wa->right)) {
    const int32 minV = wa->top + kPanelScreenInset, minH = wa->left + kPanelScreenInset;
    const int32 maxV = wa->bottom - kPanelScreenInset - kPanelScreenMargin;
    const int32 maxH = wa->right - kPanelScreenInset - kPanelScreenMargin;
    // The minimum is applied last and so wins when the area is too small for both limits. With
    // minV = 10 and maxV = 400, a top of 900 becomes 400 and one of -50 becomes 10.
    top = std::max(std::min(top, maxV), minV);
    left = std::max(std::min(left, maxH), minH);
  }
  r->top = int16(top);
  r->left = int16(left);
  r->bottom = int16(top + height);
  r->right = int16(left + width);
}

void PanelWorkArea(uInt32 kind, Rect* area) {
  RECT wa;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0)) wa = {0, 0, 640, 480};
  Rect frame;
  WGetScreenOffset(kind, &frame);
  *area = {int16(wa.top + frame.top), int16(wa.left + frame.left), int16(wa.bottom - frame.bottom),
           int16(wa.right - frame.right)};
}

namespace {
int32 FPWindowDropHandler(WEvent* event, uInt32 heap) {
  // Adapts the window layer's handler signature: the data word given to WNew is the panel heap.
  return PanelDropHandler(event, reinterpret_cast<ObjHeap>(uintptr_t(heap)));
}
}  // namespace

WindowRec** NewFPWindow(VIRecordHandle vi, ObjHeap heap, int32 show) {
  // A panel whose stored fonts differ from those in memory refits its objects first; without the
  // memory for that the window does not open.
  if (PanelRootSelectMsg(vi, heap) != 0) return nullptr;
  int32 flags = FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowFlags));
  // The kinds of the window layer's own windows (no host window, never shown) are no panel's:
  // a stored word holding them is damaged, and the panel opens as an ordinary window.
  uInt32 kind = uInt32(uInt16(FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowKind)))) &
                ~uInt32(wkInternal | wkUnlisted | wkRootLike);
  // Nor is a window both modal and floating (it would never close): such a panel opens modal.
  if ((kind & wkModal) && (kind & wkFloating)) kind &= ~uInt32(wkFloating);
  Rect saved;
  MoveBlock(ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, contentRect), &saved, 8);
  Rect window;
  // An empty or inverted saved rectangle means that the panel has no place yet. It then gets the
  // next staggered one, and its saved origin is reset to 0, 0.
  if (saved.bottom > saved.top && saved.right > saved.left) {
    ContentToWindowRect(flags, &saved, &window);
  } else {
    Rect content;
    NextStaggeredRect(kind, &content);
    ContentToWindowRect(flags, &content, &window);
    SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, position), 0);
  }
  // The rectangle is the port's; the frame and caption the host puts around it stay on screen.
  Rect area;
  PanelWorkArea(kind, &area);
  KeepPanelOnScreen(&area, &window);
  uInt8 title[256] = {0};
  // A custom control's window keeps the empty title, and panels of other kinds show the VI's name.
  if (R(vi)->kind != kVIKindControl) MoveBlock(R(vi)->name, title, R(vi)->name[0] + 1);
  // The window's port holds the bands and the content; its handler lays the content out when
  // the window is created.
  WindowRec** w = WNew(kind, title, VIWindowEventHandler, &window, 0, 0, uInt32(uintptr_t(heap)));
  if (w == nullptr) return nullptr;
  // The panels of ordinary VIs and custom controls take files and text dragged from other
  // programs: the panel's drop handler gets the window's data word, the heap.
  if (R(vi)->kind == kVIKindVI || R(vi)->kind == kVIKindControl) WAcceptDrops(w, FPWindowDropHandler);
  // The panel's saved origin is the point of its coordinates at the content's top-left: the
  // window's local origin lies the bands above it, and the content is laid out again there.
  Point origin;
  MoveBlock(ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, position), &origin, 4);
  // Converting a rectangle of no size leaves just the bands, so bands.top is the origin's v less
  // the height of the bands above the content.
  Rect at = {origin.v, origin.h, origin.v, origin.h}, bands;
  ContentToWindowRect(flags, &at, &bands);
  WSetOrigin(w, Point{bands.top, origin.h});
  Rect content;
  VIWindowContentOf(heap, w, &content);
  // The content as really laid out replaces the saved rectangle, since the window may have been
  // moved or cut to fit the screen.
  MoveBlock(&content, ObjAddr(heap, ObjHeapHdr(heap)->root) + offsetof(ObjHeapHdrExtension, contentRect), 8);
  InvalContentRect(heap);
  // From here FPHeapWindow finds the window. The failure returns above leave the word at 0, so the
  // panel still counts as closed.
  SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, window), uInt32(uintptr_t(w)));
  // A panel window carries the panel bar: drawn inside it with window flag 16, its key
  // equivalents taken in any case.
  if (FPRootWord(heap, offsetof(ObjHeapHdrExtension, menuBar)) == 0)
    SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, menuBar), uInt32(uintptr_t(GetMenuByID(kPanelBar))));
  if (show) WSelect(w);
  return w;
}

WindowRec** OpenFPWindowAt(VIRecordHandle vi, ObjHeap heap, int32 show) {
  // A panel has at most one window: an open one is answered again, and selected if asked for.
  if (WindowRec** w = FPHeapWindow(heap)) {
    if (show) WSelect(w);
    return w;
  }
  return NewFPWindow(vi, heap, show);
}

void CloseFPWindow(ObjHeap heap, int32) {
  WindowRec** w = FPHeapWindow(heap);
  if (w == nullptr) return;
  // The heap forgets the window before it is disposed of, so code that runs during the disposal
  // finds the panel closed already and does not close it twice.
  SetFPRootWord(heap, offsetof(ObjHeapHdrExtension, window), 0);
  WRefuseDrops(w);
  WDispose(w);
}

int32 OpenFPWindow(VIRecordHandle vi) {
  // A panel left in the VI's file at load is read now.
  if (vi == nullptr || EnsureFPLoaded(vi) != kNoErr) return 0;
  ObjHeap heap = R(vi)->panelHeap;
  if (heap == nullptr) return 0;
  WindowRec** w = OpenFPWindowAt(vi, heap, 1);
  if (w == nullptr) return 0;
  // An open panel marks the VI's main data space as bound. A VI without a data space still opens
  // its window.
  if (DataSpaceHandle ds = MainDS(vi)) D(ds)->bound = 1;
  return 1;
}

int32 EnsurePanelOpen(VIRecordHandle vi) {
  if (vi == nullptr) return 0;
  // A reentrant VI answers success without opening anything, so 1 does not prove that a window
  // exists.
  if (R(vi)->flags & kVIFlagReentrant) return 1;
  return OpenFPWindow(vi);
}

}  // extern "C"
