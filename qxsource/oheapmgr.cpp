// Default methods of the class records and the error-method hook.
#include "oheapmgr.h"

#include "dbgtools.h"
#include "objmsg.h"

namespace {
ErrorMethodHook gErrorHook;
}

extern "C" {

int32 ErrorMethod(ObjHeap heap, ObjID id, ...) {
  // The kind name is the class's name until the kind-name string lists are read; the VI's name
  // is not known to the heap layer yet, so every heap reads "??".
  static const uInt8 kNoVI[] = {2, '?', '?'};
  uInt32 classId = uInt32(ObjClassOf(heap, id));
  const ObjClassRecord* rec = classId < uInt32(kObjClassTableLength) ? gObjClassTable[classId] : &gBadProcClass;
  ResType kind = ObjHeapHdr(heap)->kind;
  DbgPrintf("ErrorMethod: \"%p\" in \"%p\" %4c+%lx", rec->name, kNoVI, (unsigned long)kind, (unsigned long)id);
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

}  // extern "C"
