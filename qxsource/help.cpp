// The help window's target and the online help of objects. This run-time shows no help window:
// the pending target is kept for whoever asks, and the window's refresh timer has nothing to
// restart.
#include "help.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "path.h"
#include "window.h"

namespace {
ObjHeap gHelpHeap;
ObjID gHelpObject;
int32 gHelpWord;
int32 gHelpChanged;
}  // namespace

extern "C" {

int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word) {
  if (heap == gHelpHeap && object == gHelpObject) {
    if (heap == nullptr && object == 0) gHelpChanged = 0;
    return word;
  }
  gHelpHeap = heap;
  gHelpObject = object;
  gHelpWord = word;
  gHelpChanged = 1;
  return word;
}

ObjHeap HelpTargetHeap() { return gHelpHeap; }
ObjID HelpTargetObject() { return gHelpObject; }
int32 HelpTargetChanged() { return gHelpChanged; }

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

}  // extern "C"
