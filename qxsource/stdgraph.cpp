// Graph and chart objects (see stdgraph.h).
#include "stdgraph.h"

#include <algorithm>

#include "dbgtools.h"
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

int16 FormatCodeWithPrecision(int32 p, int32 c) {
  if (c >= -64 && c <= 0) return int16(-p);
  if (c >= 1 && c <= 63) return int16(p + 1);
  if (c >= 100 && c <= 162) return int16(p + 100);
  if (c >= 200 && c <= 299) return int16(p + 200);
  if (c >= 64 && c <= 68) return int16(c);
  if (c >= 512 && c <= 1536) return int16((c & ~3) | std::clamp(p, 0, 3));
  DbgPrintf("FormatCodeWithPrecision: code %ld has no format kind", long(c));
  return int16(c);
}

int32 FormatCodePrecision(int32 c) {
  if (c >= -64 && c <= 0) return -c;
  if (c >= 1 && c <= 63) return c - 1;
  if (c >= 100 && c <= 162) return c - 100;
  if (c >= 64 && c <= 68) return 0;
  if (c >= 200 && c <= 299) return c - 200;
  if (c >= 512 && c <= 1536) return c & 3;
  DbgPrintf("FormatCodePrecision: code %ld has no format kind", long(c));
  return 0;
}

}  // extern "C"
