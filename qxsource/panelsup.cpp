// Object utilities of the panel layer: the panel's data space, label texts.
#include "panelsup.h"

#include <cstring>

#include "dbgtools.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "memory.h"
#include "panelobj.h"
#include "textmgr.h"

namespace {
uInt8 gLabelBuffer[256];

bool IsBlank(uInt8 c) { return c == ' ' || c == 8 || c == 12 || c == 10 || c == 13 || c == 9; }

ResType KindOf(ObjHeap heap, ObjID id) {
  const ObjClassRecord* r = ClassRecordOf(ObjClassOf(heap, id));
  ResType k = 0;
  if (r != nullptr) std::memcpy(&k, r->tag + 4, 4);
  return k;
}
}  // namespace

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

const uInt8* GetObjLabelText(ObjHeap heap, ObjID id) {
  gLabelBuffer[0] = 0;
  if (id == 0 || !ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader)))) return gLabelBuffer;
  if (KindOf(heap, id) == kKindController) {
    id = PanelObj<FPDataControllerObject>(heap, id)->control;
    if (id == 0 || !ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader)))) return gLabelBuffer;
  }
  if (KindOf(heap, id) != kKindDDO) {
    (void)MG_FAILURE("label text of an object that is not a control");
    return gLabelBuffer;
  }
  ObjID label = OFindPart(heap, id, kPartLabel, 0);
  // Only a Label holds a text record where the text is read.
  if (label == 0 || !ObjIDInUse(heap, label, int32(sizeof(LabelObject))) || !IsKindOfClass(heap, label, kClassLabel))
    return gLabelBuffer;
  Handle rec = PanelObj<LabelObject>(heap, label)->text;
  if (rec == nullptr || *rec == nullptr) return gLabelBuffer;
  Handle text = reinterpret_cast<TextRecordData*>(*rec)->text;
  if (text == nullptr || *text == nullptr) return gLabelBuffer;
  uInt32 count;
  std::memcpy(&count, *text, 4);
  int32 room = AZGetHandleSize(text) - 4;
  if (room < 0) room = 0;
  if (count > uInt32(room)) count = uInt32(room);
  if (count > 255) count = 255;
  const uInt8* chars = reinterpret_cast<const uInt8*>(*text) + 4;
  uInt32 first = 0, last = count;
  while (first < last && IsBlank(chars[first])) ++first;
  while (last > first && IsBlank(chars[last - 1])) --last;
  gLabelBuffer[0] = uInt8(last - first);
  std::memcpy(gLabelBuffer + 1, chars + first, last - first);
  return gLabelBuffer;
}

}  // extern "C"
