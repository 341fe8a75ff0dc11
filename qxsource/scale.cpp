// Scale map access and the display-scale look-up.
#include "scale.h"

#include "dbgtools.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"

extern "C" {

ScaleMap* ScaleMapOf(ObjHeap heap, ObjID scale) {
  if (!ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return nullptr;
  const uInt32 off = PanelObj<ScaleObject>(heap, scale)->mapOffset;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || off == 0) return nullptr;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  if (size < sizeof(ScaleMap) || off > size - sizeof(ScaleMap)) {
    DbgPrintf("ScaleMapOf: map at %lu outside the data space (%lu bytes)", (unsigned long)off, (unsigned long)size);
    return nullptr;
  }
  return reinterpret_cast<ScaleMap*>(*ds + off);
}

int32 GetScaleLimits(ObjHeap heap, ObjID obj, double* firstValue, double* lastValue, int16* firstPixel,
                     int16* lastPixel) {
  ObjID scale = OFindPart(heap, obj, kPartScale, 0);
  if (scale == 0) return 0;
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  if (firstValue != nullptr) *firstValue = m->firstValue;
  if (lastValue != nullptr) *lastValue = m->lastValue;
  if (firstPixel != nullptr) *firstPixel = m->firstPixel;
  if (lastPixel != nullptr) *lastPixel = m->lastPixel;
  const bool agree = (m->firstPixel < m->lastPixel) == (m->firstValue < m->lastValue);
  const bool reversed = (ObjHdr(heap, scale)->flags & kScaleReversedOrder) != 0;
  return agree != reversed ? 1 : 0;
}

ObjID GetDisplayScaleObj(ObjHeap heap, ObjID part) {
  if (!ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader)))) return 0;
  const ObjID obj = ObjHdr(heap, part)->owner;
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  if (!IsKindOfClass(heap, obj, kClassSlide) && !IsKindOfClass(heap, obj, kClassColorRamp)) return 0;
  if ((ObjHdr(heap, obj)->flags & kObjShowsScale) == 0) return 0;
  ObjID display = OFindPart(heap, obj, kPartValueDisplay, 0);
  return display != 0 ? OFindPart(heap, display, kPartItemTexts, 0) : 0;
}

}  // extern "C"
