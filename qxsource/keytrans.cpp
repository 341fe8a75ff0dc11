// Key focus on panel controls (see keytrans.h).
#include "keytrans.h"

#include "panelobj.h"

extern "C" {

int32 ForceEndKeyFocus(ObjHeap heap) {
  if (heap == nullptr) return 0;
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->keyFocus == 0) return 0;
  root->keyFocus = 0;
  root->focusText = nullptr;
  return 0;
}

}  // extern "C"
