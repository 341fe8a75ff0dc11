// The help window's target, the online help of objects and the Help menu's topic. Help files
// open only through the window manager's help engine.
#include "help.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog.h"
#include "filemgr.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "path.h"
#include "resource.h"
#include "support2.h"
#include "window.h"

namespace {
constexpr int32 kHelpTimer = 2;      // the root window's timer of the help window
constexpr int32 kHelpDelayMs = 600;  // the mouse rests this long before the target is taken

struct HelpTarget {
  ObjHeap heap = nullptr;
  ObjID object = 0;
  int32 word = 0;
  bool Is(ObjHeap h, ObjID o) const { return heap == h && object == o; }
  bool Of(ObjHeap h, ObjID o) const { return heap == h && (o == 0 || object == o); }
};
HelpTarget gPending, gCurrent;
int32 gHelpChanged;
int32 gScrollH, gScrollV;

// The object lies in a dialog: its heap's VI is of kind 0.
bool InDialog(ObjHeap heap, ObjID object) {
  if (heap == nullptr || object < 1) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr && (*vi)->kind == kVIKindDialog;
}

void StopHelpTimer() { (void)WKillTimer(kWRootWindow, kHelpTimer); }
void RestartHelpTimer() {
  StopHelpTimer();
  (void)WSetTimer(kWRootWindow, kHelpDelayMs, kHelpTimer);
}
}  // namespace

extern "C" {

int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word) {
  if (gPending.Is(heap, object)) {
    if (heap == nullptr && object == 0) {
      gHelpChanged = 0;
      gPending = {};
      StopHelpTimer();
    }
    return word;
  }
  // Without a help window shown only dialogs hear of targets: any other target stops the timer.
  if (InDialog(heap, object)) RestartHelpTimer();
  else StopHelpTimer();
  gPending = {heap, object, word};
  gHelpChanged = 1;
  return word;
}

ObjHeap HelpTargetHeap() { return gPending.heap; }
ObjID HelpTargetObject() { return gPending.object; }
int32 HelpTargetChanged() { return gHelpChanged; }

void UpdateHelpWindow() {
  StopHelpTimer();
  if (InDialog(gPending.heap, gPending.object)) {
    gScrollH = gScrollV = 0;
    const HelpTarget t = gPending;
    DlgNotifyHelp(t.heap, t.object, uInt32(t.word));
  }
}

void ClearHelpTarget(ObjHeap heap, ObjID object) {
  const bool all = heap == nullptr && object == 0;
  if ((all && gCurrent.heap != nullptr) || (!all && gCurrent.Is(heap, object))) {
    StopHelpTimer();
    gPending = gCurrent = {};
    gHelpChanged = 0;
  } else if (all || gPending.Is(heap, object)) {
    gPending = {};
  }
}

void ForgetHelpTargetsOf(ObjHeap heap, ObjID object) {
  if (heap == nullptr) return;
  if (gCurrent.Of(heap, object)) ClearHelpTarget(gCurrent.heap, gCurrent.object);
  if (gPending.Of(heap, object)) {
    StopHelpTimer();
    gPending = {};
    gHelpChanged = 0;
  }
}

namespace {
// The file exists: the candidate replaces the path.
bool TakeIfExists(Path path, Path candidate) { return FExists(candidate) == 1 && FPathCopy(path, candidate) == kNoErr; }

// The VI whose help an object offers.
VIRecordHandle HelpVIOf(ObjHeap heap, ObjID obj) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle panelVI = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  if (!ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)))) return nullptr;
  const int32 cls = ObjClassOf(heap, obj);
  if (cls < 0 || cls >= kObjClassTableLength) return nullptr;
  const char* tag = reinterpret_cast<const char*>(gObjClassTable[cls]->tag);
  if (std::memcmp(tag + 4, "DCO ", 4) == 0) {
    if (cls != kClassFPDataController || !ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject)))) return nullptr;
    const ObjID control = PanelObj<FPDataControllerObject>(heap, obj)->control;
    return control != 0 && control != obj ? HelpVIOf(heap, control) : nullptr;
  }
  if (std::memcmp(tag + 4, "FPSC", 4) == 0) return panelVI;
  if (std::memcmp(tag + 4, "DDO ", 4) != 0) return nullptr;
  auto ownVI = [&](ObjID typeDef) {
    return ObjIDInUse(heap, typeDef, int32(sizeof(TypeDefObject)))
               ? reinterpret_cast<VIRecordHandle>(uintptr_t(PanelObj<TypeDefObject>(heap, typeDef)->runWord40))
               : nullptr;
  };
  if (cls == kClassTypeDefinition) return ownVI(obj);
  const ObjID owner = ObjHdr(heap, obj)->owner;
  if (owner != 0 && ObjIDInUse(heap, owner, 0) && ObjClassOf(heap, owner) == kClassTypeDefinition) return ownVI(owner);
  return panelVI;
}
}  // namespace

Bool32 FindHelpFile(Path path, Handle, Path base) {
  if (path == nullptr || !FIsPath(path) || FIsEmptyPath(path)) return 0;
  if (FIsAbsPath(path)) return FExists(path) == 1;
  Path candidate = FEmptyPath(nullptr);
  if (candidate == nullptr) return 0;
  bool found = false;
  if (base != nullptr && FIsAbsPath(base) && FStripLastName(base, candidate) == kNoErr &&
      FAppendPath(candidate, path, candidate) == kNoErr)
    found = TakeIfExists(path, candidate);
  if (!found && GetHelpDir(candidate) == kNoErr && FAppendPath(candidate, path, candidate) == kNoErr)
    found = TakeIfExists(path, candidate);
  FDisposePath(candidate);
  return found ? 1 : 0;
}

Bool32 GetHelpTag(ObjHeap heap, ObjID obj, Path* path, Handle* tag) {
  if (path != nullptr) *path = nullptr;
  if (tag != nullptr) *tag = nullptr;
  VIRecordHandle vi = HelpVIOf(heap, obj);
  if (vi == nullptr || *vi == nullptr || (*vi)->helpPath == nullptr) return 0;
  Path file = static_cast<Path>((*vi)->helpPath);
  if (FPathDup(&file) != kNoErr) return 0;
  if (!FindHelpFile(file, (*vi)->helpTag, static_cast<Path>((*vi)->path))) {
    FDisposePath(file);
    return 0;
  }
  if (path != nullptr) *path = file;
  else FDisposePath(file);
  if (tag != nullptr) *tag = (*vi)->helpTag;
  return 1;
}

void OpenHelpForObject(ObjHeap heap, ObjID obj) {
  Path file = nullptr;
  Handle tag = nullptr;
  if (!GetHelpTag(heap, obj, &file, &tag)) return;
  int32 length = 0;
  if (tag != nullptr && *tag != nullptr && AZGetHandleSize(tag) >= 4) {
    std::memcpy(&length, *tag, 4);
    length = std::clamp<int32>(length, 0, AZGetHandleSize(tag) - 4);
  }
  if (length == 0) {
    (void)WHelp(nullptr, file, kHelpContents, 0);
  } else {
    std::vector<char> keyword(size_t(length) + 1, 0);
    std::memcpy(keyword.data(), *tag + 4, size_t(length));
    (void)WHelp(nullptr, file, kHelpKeyword, uInt32(uintptr_t(keyword.data())));
  }
  FDisposePath(file);
}

namespace {
constexpr int32 kHelpFileList = 30001;
constexpr int32 kHelpFileCount = 3;
Path gHelpFiles[kHelpFileCount];
Path gTopicPath;
std::string gTopicKeyword;

// The bytes of a keyword LStr handle, within its handle.
std::string KeywordText(LStrHandle h) {
  if (h == nullptr || *h == nullptr) return {};
  const int32 size = AZGetHandleSize(reinterpret_cast<Handle>(h));
  if (size < 4) return {};
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  n = std::clamp<int32>(n, 0, size - 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}

// Calls the help engine with a keyword (contents for an empty one when asked).
int32 OpenHelp(Path file, uInt32 command, const std::string& keyword) {
  const uInt32 data = command == kHelpKeyword ? uInt32(uintptr_t(keyword.c_str())) : 0;
  return WHelp(nullptr, reinterpret_cast<Handle>(file), command, data);
}
}  // namespace

void InitHelpPaths() {
  for (Path& p : gHelpFiles) {
    if (p != nullptr) FDisposePath(p);
    p = nullptr;
  }
  int32 kept = 0;
  for (int32 i = 1; i <= kHelpFileCount; ++i) {
    uInt8 name[256] = {0};
    if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, name, kHelpFileList, i) != kNoErr ||
        name[0] == 0)
      continue;
    Path file = FEmptyPath(nullptr);
    if (file == nullptr) continue;
    if (GetHelpDir(file) == kNoErr && FAppendName(file, name) == kNoErr && FExists(file) == 1) {
      gHelpFiles[kept++] = file;
    } else {
      FDisposePath(file);
    }
  }
  SetHelpTopic(nullptr, nullptr);
}

Path DefaultHelpFile() { return gHelpFiles[0]; }

void SetHelpTopic(Path path, const char* keyword) {
  if (gTopicPath != nullptr) FDisposePath(gTopicPath);
  gTopicPath = path;
  if (gTopicPath != nullptr && FPathDup(&gTopicPath) != kNoErr) gTopicPath = nullptr;
  gTopicKeyword = keyword != nullptr ? keyword : "";
}

void ShowOnlineHelp() {
  if (gTopicPath == nullptr) return;
  Path file = gTopicPath;
  if (FPathDup(&file) != kNoErr) return;
  if (FindHelpFile(file, nullptr, nullptr))
    (void)OpenHelp(file, gTopicKeyword.empty() ? kHelpContents : kHelpKeyword, gTopicKeyword);
  FDisposePath(file);
}

int32 ControlOnlineHelp(Path path, LStrHandle keyword, int32 operation, Path base) {
  static constexpr uInt32 kCommands[] = {kHelpContents, kHelpKeyword, kHelpQuit};
  if (operation < 0 || operation > 2) return 1;
  Path file = path != nullptr ? path : DefaultHelpFile();
  if (file == nullptr || !FIsPath(file) || FPathDup(&file) != kNoErr) return 2;
  if (!FIsAbsPath(file) && FPathDepth(file) > 0) {
    // A relative path whose first name lies in the help folder is taken from there.
    uInt8 first[256] = {0};
    Path dir = FEmptyPath(nullptr);
    if (dir != nullptr && GetHelpDir(dir) == kNoErr) {
      Path whole = FEmptyPath(nullptr);
      if (whole != nullptr && FAppendPath(dir, file, whole) == kNoErr) {
        // whole = help folder + names; its first name lies there when help folder + first exists.
        Path probe = FEmptyPath(nullptr);
        if (probe != nullptr && FPathCopy(probe, dir) == kNoErr) {
          int32 depth = FPathDepth(dir);
          if (FNthName(whole, depth, first) == kNoErr && FAppendName(probe, first) == kNoErr && FExists(probe) != 0)
            (void)FPathCopy(file, whole);
        }
        if (probe != nullptr) FDisposePath(probe);
      }
      if (whole != nullptr) FDisposePath(whole);
    }
    if (dir != nullptr) FDisposePath(dir);
  }
  (void)FindHelpFile(file, nullptr, base);
  (void)OpenHelp(file, kCommands[operation], KeywordText(keyword));
  FDisposePath(file);
  return 0;
}

int32 ReturnNotSupported() { return kErrNotSupported; }
int32 HelpNullEntry() { return 0; }

}  // extern "C"
