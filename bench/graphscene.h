// Parts of hand-built graphs and charts for the plot benchmarks: a part of the owner's parts list
// and a linear scale part whose ScaleMap lies in the panel's data space.
#pragma once

#include "objheap.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panelsup.h"
#include "scale.h"

namespace bench {

// A new part of the class and size, id and bounds, appended to the parts list.
inline ObjID NewGraphPart(ObjHeap heap, ObjID owner, int32 size, int32 cls, int16 id, Rect bounds, ObjID* parts) {
  const ObjID p = ObjNew(heap, size, cls);
  ObjHdr(heap, p)->owner = owner;
  ObjHdr(heap, p)->partId = id;
  ObjHdr(heap, p)->bounds = bounds;
  (void)OListInsert(heap, parts, p, kOListAppend);
  return p;
}

// A linear scale part: first .. last over the pixels p0 .. p1, its map at the data-space offset.
inline ObjID NewGraphScale(ObjHeap heap, ObjID graph, int16 id, uInt32 map, double first, double last, int16 p0,
                           int16 p1, Rect bounds, ObjID* parts) {
  const ObjID s = NewGraphPart(heap, graph, int32(sizeof(ScaleObject)), kClassScale, id, bounds, parts);
  PanelObj<ScaleObject>(heap, s)->mapOffset = map;
  ScaleMap* m = reinterpret_cast<ScaleMap*>(*GetFPDataSpace(heap) + map);
  m->firstValue = first, m->lastValue = last, m->firstPixel = p0, m->lastPixel = p1;
  m->multiplier = 1, m->kind = 0;
  return s;
}

}  // namespace bench
