// The Front Panel's and its data controllers' event methods, and the panel's key bindings.
#include "panel.h"

#include "dbgtools.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "numkernel.h"
#include "objlist.h"
#include "objmsg.h"
#include "resource.h"
#include "window.h"

namespace {

constexpr ResType kTagFPSC = MakeResType("FPSC");
constexpr ResType kTagDCO = MakeResType("DCO ");
constexpr ResType kTagDDO = MakeResType("DDO ");
constexpr uInt8 kNoMemoryText[] = "\x2D" "Not enough memory to complete this operation.";

bool Sized(ObjHeap heap, ObjID id, size_t size) {
  return id != 0 && ObjIDInUse(heap, id, 0) && ObjGetSize(heap, id) >= int32(size);
}

// The identify-only answer over empty panel space: the free area as the idle region.
int32 HoverAnswer(ObjHeap heap, ObjID obj, ObjReply* reply) {
  reply->idle.cursor = 0;
  reply->idle.region = PanelObj<FrontPanelObject>(heap, obj)->freeArea;
  return kCmdIdle;
}

}  // namespace

extern "C" {

int32 PanelKeyBindingIndex(const WEvent* e, int32 booleanFocus) {
  if (e == nullptr || (e->code != weKey && e->code != weKeyRepeat)) return -1;
  const int16 vkey = int16(e->data[4] & 0xFFFF);
  const uInt32 mods = e->data[2];
  const uInt32 ch = e->data[3] & 0xFF;
  const bool enter = (vkey == vkEnter && !(mods & wmRightButton)) || (vkey == vkAscii && (ch == 13 || ch == 10));
  if (enter && !booleanFocus) return 0;
  if (vkey == vkAscii && ch == 27) return 1;
  switch (vkey) {
    case vkHome: return 2;
    case vkEnd: return 3;
    case vkPageUp: return 4;
    case vkPageDown: return 5;
    case vkClear: return 6;
    default: break;
  }
  if (vkey >= vkF1 && vkey <= vkF12) {
    int32 index = vkey - 8;
    if (mods & wmShift) index += 12;
    if (mods & wmMk) index += 24;
    return index;
  }
  return -1;
}

ObjID PanelKeyToCommand(ObjHeap heap, const ObjReply* record) {
  if (heap == nullptr || *heap == nullptr || record == nullptr) return 0;
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr) return 0;
  auto vi = reinterpret_cast<VIRecordHandle>(root->vi);
  if (vi != nullptr && (((*vi)->state & kVIStateUpdatePending) || (*vi)->kind == kVIKindRoot)) return 0;
  const ObjID focus = root->keyFocus;
  const bool booleanFocus = focus != 0 && ObjIDInUse(heap, focus, 0) && IsKindOfClass(heap, focus, kClassBoolean);
  const int32 index = PanelKeyBindingIndex(&record->key.event, booleanFocus ? 1 : 0);
  if (index < 0) return 0;
  const ObjID top = root->top;
  if (!Sized(heap, top, sizeof(FrontPanelObject))) return 0;
  const ObjID bindings = PanelObj<FrontPanelObject>(heap, top)->keyBindings;
  if (bindings == 0 || !ObjIDInUse(heap, bindings, 0) || index >= OListCount(heap, bindings)) return 0;
  return OListAt(heap, bindings, index);
}

int32 FPOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Sized(heap, obj, sizeof(FrontPanelObject)) || frame == nullptr || event == nullptr || reply == nullptr)
    return kCmdHit;
  *frame = ObjPathFrame{obj, kTagFPSC, kPathToItem, 0};
  const ObjID items = PanelObj<FrontPanelObject>(heap, obj)->cluster.items;
  if (items == 0 || !ObjIDInUse(heap, items, 0)) {
    (void)DBFailure("panel", 120, "FPOEventMethod: the panel has no item list");
    frame->state = kPathEnd;
    frame[1] = ObjPathFrame{0, 0, 0, 0};
    return kCmdHit;
  }
  const bool hover = (event->mode & kObjEventHoverBit) && event->mode != kObjEventDrag;
  const int32 count = OListCount(heap, items);
  for (int32 i = 0; i < count; ++i) {
    const ObjID item = OListAt(heap, PanelObj<FrontPanelObject>(heap, obj)->cluster.items, i);
    if (item == 0 || !ObjIDInUse(heap, item, 0)) continue;
    frame->index = uInt32(i);
    frame[1] = ObjPathFrame{0, 0, 0, 0};
    const int32 answer = OEvent(heap, item, event, frame + 1, reply);
    if (answer == 0) continue;
    if (answer == kCmdDrop && reply->drop.target == 0) {
      reply->drop.target = obj;
      return kCmdDrop;
    }
    if (answer == kCmdHit) {
      auto vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
      if (event->mode == kObjEventDrag && vi != nullptr && ((*vi)->state & kVIStateUpdatePending)) break;
      if (hover) return HoverAnswer(heap, obj, reply);
    }
    return answer;
  }
  *frame = ObjPathFrame{obj, kTagFPSC, kPathEnd, 0};
  frame[1] = ObjPathFrame{0, 0, 0, 0};
  if (event->mode == kObjEventDrag) return kCmdHit;
  if (hover) return HoverAnswer(heap, obj, reply);
  return kCmdHit;
}

int32 FPDCOOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Sized(heap, obj, sizeof(FPDataControllerObject)) || frame == nullptr) return 0;
  *frame = ObjPathFrame{obj, kTagDCO, kPathToPart, 0};
  frame[1] = ObjPathFrame{0, 0, 0, 0};
  const ObjID control = PanelObj<FPDataControllerObject>(heap, obj)->control;
  if (control == 0 || !ObjIDInUse(heap, control, 0)) return 0;
  const int32 answer = OEvent(heap, control, event, frame + 1, reply);
  if (answer == kCmdPopup && reply != nullptr && reply->popup.kind == kTagDDO) (void)OPopup(heap, obj, reply);
  return answer;
}

void ShowMemErrAlert(int32) {
  uInt8 text[256] = {0};
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, text, 10000, 1) != kNoErr ||
      text[0] == 0)
    MoveBlock(kNoMemoryText, text, kNoMemoryText[0] + 1);
  (void)WAlert(text);
}

}  // extern "C"
