// Drawing the contents of controls.
#include "panldraw.h"

#include "objlist.h"
#include "osupport.h"
#include "panelobj.h"

extern "C" {

int32 GetObjFrameRect(ObjHeap heap, ObjID obj, ObjID* frameOut, Rect* rect) {
  const ObjID frame = OFindPart(heap, obj, kPartFrame, 0);
  if (frameOut != nullptr) *frameOut = frame;
  if (frame == 0) {
    if (rect != nullptr) *rect = Rect{0, 0, 0, 0};
    return 0;
  }
  const Rect fr = ObjHdr(heap, frame)->bounds;
  if (rect != nullptr) *rect = fr;
  const ObjID scale = OFindPart(heap, obj, kPartScale, 0);
  if (scale == 0) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  if (OListFind(heap, parts, scale) >= OListFind(heap, parts, frame)) return 0;
  // The scale's labels lie inside its rectangle: that is the label bounds here.
  return RectContainsRect(&fr, &ObjHdr(heap, scale)->bounds) ? 1 : 0;
}

}  // extern "C"
