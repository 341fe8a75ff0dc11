// The panel's selection (see fpselect.h).
#include "fpselect.h"

#include "objlist.h"
#include "panelobj.h"

namespace {
ObjHeapHdrExtension* Root(ObjHeap heap) { return heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr; }
bool SelectionEmpty(ObjHeap heap) {
  const ObjHeapHdrExtension* root = Root(heap);
  return root == nullptr || root->selection == 0 || !ObjIDInUse(heap, root->selection, 0) ||
         OListCount(heap, root->selection) == 0;
}
}  // namespace

extern "C" {

Bool32 IsSelected(ObjHeap heap, ObjID obj) {
  if (SelectionEmpty(heap) || obj == 0) return 0;
  const ObjID list = Root(heap)->selection;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i)
    if (OListAt(heap, list, i) == obj) return 1;
  return 0;
}

void ClearSelection(ObjHeap heap) {
  if (SelectionEmpty(heap)) return;
  UnhiliteSelection(heap);
  PanelObj<ObjList>(heap, Root(heap)->selection)->count = 0;
}

// The hilite of an empty selection draws nothing; the flag records whether it is shown.
void AddSelectionHilite(ObjHeap heap) {
  if (ObjHeapHdrExtension* root = Root(heap)) root->hiliteShown = SelectionEmpty(heap) ? 0 : 1;
}

void UnhiliteSelection(ObjHeap heap) {
  if (ObjHeapHdrExtension* root = Root(heap)) root->hiliteShown = 0;
}

uInt32 PanelEditCommand(ObjHeap heap, int32) {
  // Nothing selected: nothing to cut, copy or clear.
  (void)SelectionEmpty(heap);
  return 0;
}

}  // extern "C"
