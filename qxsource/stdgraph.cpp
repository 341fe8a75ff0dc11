// Graph and chart objects (see stdgraph.h).
#include "stdgraph.h"

#include "objlist.h"
#include "panelobj.h"

extern "C" {

int32 CountGraphPlots(ObjHeap heap, ObjID graph) {
  if (!ObjIDInUse(heap, graph, int32(sizeof(DataDisplayObject)))) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, graph)->parts;
  int32 count = 0;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader)))) continue;
    const PanelObjHeader* h = ObjHdr(heap, p);
    if (h->partId == kContentRectID && (h->flags & kObjHidden) == 0 && h->ordinal + 1 > count) count = h->ordinal + 1;
  }
  return count;
}

}  // extern "C"
