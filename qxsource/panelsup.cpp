// Panel support routines.
#include "panelsup.h"

#include "dbgtools.h"
#include "objlist.h"
#include "panelobj.h"

extern "C" {

Handle GetFPDataSpace(ObjHeap heap) {
  if (heap == nullptr || *heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) {
    (void)MG_FAILURE("GetFPDataSpace: not a front-panel heap");
    return nullptr;
  }
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || !ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject)))) return nullptr;
  return PanelObj<FrontPanelObject>(heap, root->top)->dataSpace;
}

}  // extern "C"
