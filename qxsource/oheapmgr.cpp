// Default methods of the class records, the error-method hook and object lifetime.
#include "oheapmgr.h"

#include "dbgtools.h"
#include "instr.h"
#include "linker.h"
#include "memory.h"
#include "objmsg.h"
#include "panelobj.h"

namespace {
ErrorMethodHook gErrorHook;

constexpr uInt8 kNoVIName[] = {2, '?', '?'};

// The name of the VI owning a front-panel heap; "??" for other heaps or a panel without VI.
// The VI word is set by the load: a heap still being converted holds the stored word, which a
// damaged file can make anything, so only a VI record's handle is followed.
ConstPStr HeapVIName(ObjHeap heap) {
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return kNoVIName;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || ObjGetSize(heap, ObjHeapHdr(heap)->root) < int32(offsetof(ObjHeapHdrExtension, vi) + 4))
    return kNoVIName;
  auto vi = reinterpret_cast<VIRecordHandle>(root->vi);
  if (vi == nullptr || !AZIsHandle(reinterpret_cast<Handle>(vi)) ||
      AZGetHandleSize(reinterpret_cast<Handle>(vi)) < kVIRecordSize)
    return kNoVIName;
  return (*vi)->name;
}

// The record of a linked class id, null when the table has none.
const ObjClassRecord* LinkedClassRecord(int32 classId) {
  return classId >= kObjClassCount && classId < kObjClassTableLength ? gObjClassTable[classId] : nullptr;
}

// The link class of a linked class: the first four characters of its tag.
ResType LinkedClassTag(const ObjClassRecord* rec) {
  return MakeResType(rec->tag[0], rec->tag[1], rec->tag[2], rec->tag[3]);
}

// The checks OBindClass and OUnbindClass share for a linked class; null when they fail.
const ObjClassRecord* LinkedClassFor(ObjHeap heap, int32 classId, const char* failure) {
  const ObjClassRecord* rec = LinkedClassRecord(classId);
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel || rec == nullptr || HeapVIName(heap) == kNoVIName) {
    (void)MG_FAILURE(failure);
    return nullptr;
  }
  return rec;
}

}  // namespace

extern "C" {

int32 ErrorMethod(ObjHeap heap, ObjID id, ...) {
  // The kind name is the class's name until the kind-name string lists are read.
  uInt32 classId = uInt32(ObjClassOf(heap, id));
  const ObjClassRecord* rec = classId < uInt32(kObjClassTableLength) ? gObjClassTable[classId] : &gBadProcClass;
  ResType kind = ObjHeapHdr(heap)->kind;
  DbgPrintf("ErrorMethod: \"%p\" in \"%p\" %4c+%lx", rec->name, HeapVIName(heap), (unsigned long)kind,
            (unsigned long)id);
  if (gErrorHook != nullptr) return gErrorHook(heap, id);
  (void)MG_FAILURE("ErrorMethod: the class has no method for the message");
  return 0;
}

int32 NoOpMethod(ObjHeap, ObjID, ...) { return 0; }

void SetErrorMethodHook(ErrorMethodHook hook) {
  if (gErrorHook != nullptr) {
    (void)MG_FAILURE("SetErrorMethodHook: a hook is already installed");
    return;
  }
  gErrorHook = hook;
}

void ClearErrorMethodHook() {
  if (gErrorHook == nullptr) {
    (void)MG_FAILURE("ClearErrorMethodHook: no hook is installed");
    return;
  }
  gErrorHook = nullptr;
}

ObjID NewObjByClassName(ObjHeap heap, ConstPStr name, ResType family) {
  if (heap == nullptr) {
    (void)MG_FAILURE("NewObjByClassName: heap 0");
    return 0;
  }
  uInt32 found = 0;
  if (FindOrLoadLinkTarget(name, family, &found) == 0 || found == 0) return 0;
  // A linked class's target is its class id.
  const int32 classId = int32(found);
  if (found >= uInt32(kObjClassTableLength) || gObjClassTable[classId] == &gBadProcClass) return 0;
  ObjID id = ObjNew(heap, int32(gObjClassTable[classId]->instanceSize), classId);
  if (id == 0) return 0;
  OBindClass(heap, id, classId);
  return id;
}

ObjID CopyObjOnce(ObjHeap src, ObjID id, ObjHeap dst) {
  if (id == 0) {
    (void)MG_FAILURE("CopyObjOnce: object 0");
    return 0;
  }
  if (ObjID copy = ObjBlockOf(src, id)->link; copy != 0) return copy;
  ObjID copy = ObjCopyToHeap(src, id, dst);
  if (copy == 0) return 0;
  OBindClass(dst, copy, ObjClassOf(dst, copy));
  ObjBlockOf(src, id)->link = copy;  // re-read: the copy may have moved a shared heap
  ObjBlockOf(dst, copy)->link = id;
  return copy;
}

void DisposeObj(ObjHeap heap, ObjID id) {
  if (id == 0) {
    (void)MG_FAILURE("DisposeObj: object 0");
    return;
  }
  OUnbindClass(heap, id, ObjClassOf(heap, id));
  ObjDispose(heap, id);
}

void OBindClass(ObjHeap heap, ObjID id, int32 classId) {
  if (classId >= 0 && classId < kObjClassCount) {
    (void)ObjSetClass(heap, id, classId);
    return;
  }
  const ObjClassRecord* rec = LinkedClassFor(heap, classId, "OBindClass: a linked class outside a front panel");
  if (rec == nullptr) return;
  (void)AddLinkRefSite(uInt32(uintptr_t(heap)), id, HeapVIName(heap), kObjHeapFrontPanel, rec->name, nullptr,
                       LinkedClassTag(rec), 0);
}

void OUnbindClass(ObjHeap heap, ObjID id, int32 classId) {
  if (classId >= 0 && classId < kObjClassCount) {
    (void)ObjSetClass(heap, id, 0);
    return;
  }
  const ObjClassRecord* rec = LinkedClassFor(heap, classId, "OUnbindClass: a linked class outside a front panel");
  if (rec == nullptr) return;
  (void)RemoveLinkRefSite(uInt32(uintptr_t(heap)), id, HeapVIName(heap), kObjHeapFrontPanel, rec->name,
                          LinkedClassTag(rec));
}

}  // extern "C"
