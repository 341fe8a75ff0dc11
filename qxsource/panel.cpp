// The Front Panel's and its data controllers' event methods, and the panel's key bindings.
#include "panel.h"

#include <algorithm>

#include "attrsupp.h"
#include "ctrlop.h"
#include "dbgtools.h"
#include "dialog.h"
#include "dragsup.h"
#include "keytrans.h"
#include "osupport.h"
#include "setstate.h"
#include "transact.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "numkernel.h"
#include "objlist.h"
#include "objmsg.h"
#include "resource.h"
#include "window.h"

namespace {

// The first byte is the character count, 0x2D = 45, of the sentence after it. ShowMemErrAlert
// copies that count plus one bytes, so the byte must change whenever the text does.
constexpr uInt8 kNoMemoryText[] =
    "\x2D"
    "Not enough memory to complete this operation.";

// Guards every cast by PanelObj below: the id must name a used block at least as large as the
// struct about to be read from it, so a short or missing block of a damaged heap is refused before
// a field is touched.
bool Sized(ObjHeap heap, ObjID id, size_t size) {
  return id != 0 && ObjIDInUse(heap, id, 0) && ObjGetSize(heap, id) >= int32(size);
}

// The identify-only answer over empty panel space: the free area as the idle region.
int32 HoverAnswer(ObjHeap heap, ObjID obj, ObjReply* reply) {
  // Reads the panel without checking it, so the caller must already have passed the object through
  // Sized, as FPOEventItems does on entry.
  reply->idle.cursor = 0;
  reply->idle.region = PanelObj<FrontPanelObject>(heap, obj)->freeArea;
  return kCmdIdle;
}

// A data display object whose owners lead up to the panel's top object.
bool ControlOnPanel(ObjHeap heap, ObjID top, ObjID obj) {
  // The size test comes before the class test, and the panel's top object itself is refused: only
  // something below it counts as a control on it.
  if (obj == 0 || obj == top || !Sized(heap, obj, sizeof(DataDisplayObject)) ||
      !IsKindOfClass(heap, obj, kClassDataDisplayObject))
    return false;
  ObjID at = obj;
  // The step limit ends the climb when damaged owner links form a ring; an object that owns itself
  // is caught earlier, by the owner == at test. A control owned directly by top succeeds on the
  // first pass.
  for (int32 depth = 0; depth < 256; ++depth) {
    if (!Sized(heap, at, sizeof(DataControllerObject))) return false;
    const ObjID owner = ObjHdr(heap, at)->owner;
    if (owner == top) return true;
    if (owner == 0 || owner == at) return false;
    at = owner;
  }
  return false;
}

bool KeyEventOf(const ObjReply* r) { return r->key.event.code == weKey || r->key.event.code == weKeyRepeat; }
// The key code is the low 16 bits of event word 4. FPODoitMethod keeps the high half when it
// replaces the code, so the two halves must stay separate.
int16 KeyOf(const ObjReply* r) { return int16(r->key.event.data[4] & 0xFFFF); }
VIRecordHandle PanelVI(ObjHeap heap) { return reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi); }
// Without a VI the state reads as 0, so callers testing state bits see none of them set.
uInt32 PanelState(ObjHeap heap) {
  VIRecordHandle vi = PanelVI(heap);
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}
void PanelModified(ObjHeap heap) { MarkDocModified(PanelVI(heap), nullptr, kModPanelValue); }

// The list a Front Panel frame of that state walks: the item list (1) or the tab list (3).
ObjID FrameList(ObjHeap heap, ObjID panel, uInt32 state) {
  const ClusterObject* c = PanelObj<ClusterObject>(heap, panel);
  // Any state other than kPathToTabEntry selects the item list, so callers check the state first.
  // 0 stands for a list that is absent or not a used block.
  const ObjID list = state == kPathToTabEntry ? c->elements : c->items;
  return list != 0 && ObjIDInUse(heap, list, 4) ? list : 0;
}

}  // namespace

extern "C" {

// The Front Panel's items asked in turn (the picture mouse state is FPOEventMethod's).
static int32 FPOEventItems(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);

// Turns a key event into its place in the panel's binding list, or -1 for a key that cannot be
// bound. Return is 0, Escape 1, Home to Page Down 2 to 5, Clear 6, and the function keys follow in
// blocks of twelve. The numbers index stored lists, so changing one would rebind keys on saved
// panels.
int32 PanelKeyBindingIndex(const WEvent* e, int32 booleanFocus) {
  if (e == nullptr || (e->code != weKey && e->code != weKeyRepeat)) return -1;
  const int16 vkey = int16(e->data[4] & 0xFFFF);
  const uInt32 mods = e->data[2];
  const uInt32 ch = e->data[3] & 0xFF;
  const bool enter = (vkey == vkEnter && !(mods & wmRightButton)) || (vkey == vkAscii && (ch == 13 || ch == 10));
  // With a Boolean in focus, Return is not taken here and ends at -1, so PanelKeyToCommand finds
  // no bound control and the key goes on along the normal path.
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
    // The modifiers add up: a function key with index i alone has i + 12 with Shift, i + 24 with
    // wmMk and i + 36 with both.
    int32 index = vkey - 8;
    if (mods & wmShift) index += 12;
    if (mods & wmMk) index += 24;
    return index;
  }
  return -1;
}

int32 PanelLayerStarted = 0;

int32 PanelHasKeyTarget(ObjHeap heap) {
  if (heap == nullptr || *heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || !Sized(heap, root->top, sizeof(FrontPanelObject))) return 0;
  const ObjID bindings = PanelObj<FrontPanelObject>(heap, root->top)->keyBindings;
  if (bindings == 0 || !ObjIDInUse(heap, bindings, 0)) return 0;
  // Looks no further than the table's size, even in a longer stored list. A non-zero entry is
  // enough here; whether it names a control on this panel is tested only by PanelKeyToCommand.
  const int32 n = std::min<int32>(OListCount(heap, bindings), kKeyBindingCount);
  for (int32 k = 0; k < n; ++k)
    if (OListAt(heap, bindings, k) != 0) return 1;
  return 0;
}

ObjID PanelKeyToCommand(ObjHeap heap, const ObjReply* record) {
  if (heap == nullptr || *heap == nullptr || record == nullptr) return 0;
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr) return 0;
  auto vi = reinterpret_cast<VIRecordHandle>(root->vi);
  // No key is bound while the VI has an update pending, nor on a VI of the root kind.
  if (vi != nullptr && (((*vi)->state & kVIStateUpdatePending) || (*vi)->kind == kVIKindRoot)) return 0;
  const ObjID focus = root->keyFocus;
  const bool booleanFocus = focus != 0 && ObjIDInUse(heap, focus, 0) && IsKindOfClass(heap, focus, kClassBoolean);
  const int32 index = PanelKeyBindingIndex(&record->key.event, booleanFocus ? 1 : 0);
  if (index < 0) return 0;
  const ObjID top = root->top;
  if (!Sized(heap, top, sizeof(FrontPanelObject))) return 0;
  const ObjID bindings = PanelObj<FrontPanelObject>(heap, top)->keyBindings;
  // A stored list shorter than the table, or an entry that names no control on this panel,
  // binds nothing.
  if (bindings == 0 || !ObjIDInUse(heap, bindings, 0) || OListCount(heap, bindings) < kKeyBindingCount) return 0;
  const ObjID bound = OListAt(heap, bindings, index);
  // The stored id is checked last, by climbing its owners, so an entry left pointing at a deleted
  // object or one outside this panel answers 0.
  return ControlOnPanel(heap, top, bound) ? bound : 0;
}

int32 FPOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  // Must be cleared before the items are asked: an item that handles the picture sets it again
  // during the call, and the test afterwards relies on telling the two cases apart.
  PictMouse()->setThisEvent = 0;
  const int32 answer = FPOEventItems(heap, obj, event, frame, reply);
  // A whole event without a picture setting its mouse state forgets the recorded picture.
  if (!PictMouse()->setThisEvent) {
    PictMouse()->heap = nullptr;
    PictMouse()->object = 0;
  }
  return answer;
}

static int32 FPOEventItems(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Sized(heap, obj, sizeof(FrontPanelObject)) || frame == nullptr || event == nullptr || reply == nullptr)
    return kCmdHit;
  // The panel's own frame is written first; the items write theirs from frame + 1 on, so the
  // finished path reads from the panel downwards.
  if (!PutPathFrame(frame, obj, kKindFrontPanel, kPathToItem, 0)) return 0;
  const ObjID items = PanelObj<FrontPanelObject>(heap, obj)->cluster.items;
  if (items == 0 || !ObjIDInUse(heap, items, 0)) {
    (void)DBFailure("panel", 120, "FPOEventMethod: the panel has no item list");
    // Ends the path at the panel and blanks the next frame, so that whoever follows the path does
    // not run into leftovers of an earlier one.
    frame->state = kPathEnd;
    frame[1] = ObjPathFrame{0, 0, 0, 0};
    return kCmdHit;
  }
  const bool hover = (event->mode & kObjEventHoverBit) && event->mode != kObjEventDrag;
  const int32 count = OListCount(heap, items);
  for (int32 i = 0; i < count; ++i) {
    // The list is looked up again from the panel on each pass, because the previous item's OEvent
    // has run in between; the count, however, stays as it was before the loop.
    const ObjID item = OListAt(heap, PanelObj<FrontPanelObject>(heap, obj)->cluster.items, i);
    if (item == 0 || !ObjIDInUse(heap, item, 0)) continue;
    // Set before the item is asked, so that when it answers, the path already leads to it.
    frame->index = uInt32(i);
    const int32 answer = OEvent(heap, item, event, frame + 1, reply);
    if (answer == 0) continue;
    // A drop that no item claimed as its target falls to the panel itself.
    if (answer == kCmdDrop && reply->drop.target == 0) {
      reply->drop.target = obj;
      return kCmdDrop;
    }
    if (answer == kCmdHit) {
      auto vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
      // While an update is pending, a drag over an item counts as one over empty panel: the loop
      // ends, and the path is closed at the panel below.
      if (event->mode == kObjEventDrag && vi != nullptr && ((*vi)->state & kVIStateUpdatePending)) break;
      if (hover) return HoverAnswer(heap, obj, reply);
    }
    return answer;
  }
  (void)PutPathFrame(frame, obj, kKindFrontPanel, kPathEnd, 0);
  if (event->mode == kObjEventDrag) return kCmdHit;
  if (hover) return HoverAnswer(heap, obj, reply);
  return kCmdHit;
}

int32 FPDCOOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Sized(heap, obj, sizeof(FPDataControllerObject)) || frame == nullptr) return 0;
  if (!PutPathFrame(frame, obj, kKindController, kPathToPart, 0)) return 0;
  const ObjID control = PanelObj<FPDataControllerObject>(heap, obj)->control;
  if (control == 0 || !ObjIDInUse(heap, control, 0)) return 0;
  const int32 answer = OEvent(heap, control, event, frame + 1, reply);
  // The control has answered first; the controller then gets its turn at the same pop-up record.
  // Its own result is dropped, so the caller still sees kCmdPopup.
  if (answer == kCmdPopup && reply != nullptr && reply->popup.kind == kKindDDO) (void)OPopup(heap, obj, reply);
  return answer;
}

// Carries a command down the path in frame. A key bound to a control first redirects the path;
// then the command goes to the listed item, or, when the path ends here or a drop has no target,
// the panel handles it itself. Item answers pass through FPCheckReply before they are returned.
uInt32 FPODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (!Sized(heap, obj, sizeof(FrontPanelObject)) || frame == nullptr || record == nullptr) return 0;
  if ((frame->object != 0 && frame->object != obj) || frame->kind != kKindFrontPanel) {
    (void)MG_FAILURE("FPODoitMethod: the frame is not this Front Panel's");
    return 0;
  }
  bool bound = false;
  if (command == kCmdText) {
    const ObjID control = PanelKeyToCommand(heap, record);
    if (control != 0) {
      // The record is rewritten for the bound control: the selection spans the whole text, and the
      // key code becomes kKeyBound while the high half of the word is kept.
      record->key.selStart = 0;
      record->key.selEnd = 0x7FFFFFFF;
      record->key.event.data[4] = (record->key.event.data[4] & 0xFFFF0000u) | uInt16(kKeyBound);
      ObjPathFrame* saved = gObjPathTop;
      // The global path top points at this frame only during GetPanelObjRef and is restored before
      // the result is tested, so the failure exit leaves it as it was too.
      gObjPathTop = frame;
      const int32 ok = GetPanelObjRef(heap, control, nullptr, nullptr);
      gObjPathTop = saved;
      if (!ok) {
        (void)MG_FAILURE("FPODoitMethod: the bound control cannot be reached");
        return 0;
      }
      bound = true;
    }
  }
  uInt32 result = 0;
  if (frame->state == kPathToItem || frame->state == kPathToTabEntry) {
    const ObjID list = FrameList(heap, obj, frame->state);
    // The index is unsigned in the frame; read as signed, a value from 0x80000000 up turns
    // negative and is refused along with those past the end.
    if (list == 0 || int32(frame->index) < 0 || int32(frame->index) >= OListCount(heap, list)) {
      (void)MG_FAILURE("FPODoitMethod: the index lies outside the list");
      return 0;
    }
    if (!(command == kCmdDrop && record->drop.target == 0)) {
      const ObjID item = OListAt(heap, list, int32(frame->index));
      if (item == 0 || !ObjIDInUse(heap, item, 0)) return 0;
      result = uInt32(ODoit(heap, item, frame + 1, command, record));
      if (result & kResNoMemory) {
        // The alert is shown here, and the answer skips FPCheckReply and the Tab walk; a colour
        // change made before memory ran out still marks the panel modified.
        ShowMemErrAlert(0);
        if (result & kResColors) PanelModified(heap);
        return result;
      }
      ObjHeapHdrExtension* root = HeapRoot(heap);
      if (bound && result == 0 && root->keyFocus != 0 && root->keyFocusPath != nullptr) {
        // The key stays with the object that had focus.
        const int32 n = std::min<int32>(AZGetHandleSize(root->keyFocusPath) / int32(sizeof(ObjPathFrame)),
                                        kKeyFocusPathSize / int32(sizeof(ObjPathFrame)));
        for (int32 i = 0; i < n && PathFrameFits(frame + i); ++i) {
          MoveBlock(*root->keyFocusPath + i * int32(sizeof(ObjPathFrame)), frame + i, int32(sizeof(ObjPathFrame)));
          if (frame[i].kind == 0) break;
        }
        result = kResGoOn;
      }
      result = uInt32(FPCheckReply(heap, obj, item, int32(result)));
      if ((result & kResTabNext) && !(result & kResTabStays)) {
        if (command != kCmdText) {
          (void)MG_FAILURE("FPODoitMethod: a Tab answer to a command other than 15");
          return result;
        }
        // Posted before the walk, while frame and record still describe the control being left;
        // OTabToNextControl is then handed the same two.
        DlgPostItemEvent(heap, frame, result, record, kCmdText);
        uInt32 walk = OTabToNextControl(heap, 0, frame, record);
        // One more step is made if the control reached also answers Tab; there is no third, so a
        // list of controls that all pass the focus on cannot loop here.
        if (walk & kResTabNext) walk = OTabToNextControl(heap, 0, frame, record);
        return (result & ~uInt32(kResDataChanged)) | walk;
      }
      if ((result & kResColors) && command != kCmdAttribute) PanelModified(heap);
      return result;
    }
  } else if (frame->state != kPathEnd) {
    return 0;
  }
  if (command == kCmdNewDecoration) {
    result = CreatePanelObject(heap, obj, frame, record, 1);
  } else if (command == kCmdDrop) {
    // The transfer record: word 5 (words[2]) its flags, word 9 (words[6]) the heap the objects
    // come from, words 10..16 the drag iterator. Only a drag from inside the program is taken; a
    // copy names this heap as the destination, a move none.
    DragIterator it;
    MoveBlock(&record->words[7], &it, sizeof it);
    if (!DragIterIsInternal(it, 0, 0)) return 0;
    // The source heap has to be read before the next line overwrites the same word with the
    // destination.
    ObjHeap source = reinterpret_cast<ObjHeap>(uintptr_t(record->words[6]));
    record->words[6] = (record->words[2] & 1) ? uInt32(uintptr_t(heap)) : 0;
    if (source != nullptr && *source != nullptr && HeapRoot(source) != nullptr) {
      result = uInt32(OSelect(source, HeapRoot(source)->top, 12, record));
      // In a drag within one panel the source is this heap; only for another heap is the answer
      // also run through this panel's check.
      if (source != heap) result = uInt32(FPCheckReply(heap, obj, 0, int32(result)));
    }
  } else if (command == kCmdText && KeyEventOf(record)) {
    const int16 key = KeyOf(record);
    const int32 startIndex = int32(record->key.owner);
    const uInt32 state = PanelState(heap);
    // A negative start index means no Tab entry was asked for, and the key is then ignored.
    if (startIndex >= 0 && (key == kKeyNextControl || key == kKeyPreviousControl || key == kKeyTakeFocus) &&
        !(state & (kVIStateRetrieval | kVIStateRunContinuously))) {
      const ObjID tabs = FrameList(heap, obj, kPathToTabEntry);
      const int32 count = tabs != 0 ? OListCount(heap, tabs) : 0;
      if (count == 0) return 0;
      // A start past the end takes the last entry: 9 in a list of 4 becomes 3.
      const int32 index = std::min(startIndex, count - 1);
      const ObjID dco = OListAt(heap, tabs, index);
      if (!PutPathFrame(frame, obj, kKindFrontPanel, kPathToTabEntry, uInt32(index))) return 0;
      if (dco == 0 || !ObjIDInUse(heap, dco, 0) || !IsKindOfClass(heap, dco, kClassFPDataController) ||
          !Sized(heap, dco, sizeof(FPDataControllerObject))) {
        // An entry that is no data controller (a damaged stored Tab list) is passed over: the
        // walk names the next controller in the frame below.
        if (!PutPathFrame(frame + 1, 0, kKindController, kPathToPart, 0)) return 0;
        result = uInt32(OTabToNextControl(heap, 0, frame, record));
      } else {
        const ObjID control = PanelObj<FPDataControllerObject>(heap, dco)->control;
        // Builds the whole path, panel to controller to control, before the key is sent, since
        // each ODoit level checks or reads the frame it is given.
        if (!PutPathFrame(frame + 1, dco, kKindController, kPathToPart, 0) ||
            !PutPathFrame(frame + 2, control, kKindDDO, kPathEnd, 0))
          return 0;
        result = uInt32(ODoit(heap, dco, frame + 1, kCmdText, record));
        if (result & kResTabNext) result = (result & ~uInt32(kResTabNext)) | OTabToNextControl(heap, 0, frame, record);
      }
    }
  }
  if (result & (kResRelayout | kResBounds)) ObjHdr(heap, obj)->flags |= 0x80000u;
  if (result & kResNoMemory) ShowMemErrAlert(0);
  if (result & kResColors) PanelModified(heap);
  return result;
}

uInt32 FPDCOODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (!Sized(heap, obj, sizeof(FPDataControllerObject)) || frame == nullptr || record == nullptr) return 0;
  if ((frame->object != 0 && frame->object != obj) || frame->kind != kKindController) {
    (void)MG_FAILURE("FPDCOODoitMethod: the frame is not this controller's");
    return 0;
  }
  const ObjID control = PanelObj<FPDataControllerObject>(heap, obj)->control;
  if (control == 0 || !ObjIDInUse(heap, control, 0)) return 0;
  const uInt32 answer = uInt32(ODoit(heap, control, frame + 1, command, record));
  // Returned without DCOCheckReply; the alert is raised once, by the panel's method above.
  if (answer & kResNoMemory) return answer;
  if (answer == 0) {
    // The controller is offered the pop-up only when the control left it unanswered.
    if (command == kCmdPopup && record->popup.kind == kKindDDO) return uInt32(OPopup(heap, obj, record));
    return 0;
  }
  return uInt32(DCOCheckReply(heap, obj, control, int32(answer)));
}

// Entry which of the memory alerts' list, else its first entry, else the built-in sentence.
void ShowMemErrAlert(int32 which) {
  uInt8 text[256] = {0};
  auto entry = [&](int32 n) {
    // The length is cleared first, so text from a failed earlier read cannot pass as an entry.
    // Entry 0 is refused outright, which is how a call with 0 goes straight to entry 1.
    text[0] = 0;
    return n > 0 && RunTimeState.runTimeRsrc != 0 &&
           RGetIndString(RunTimeState.runTimeRsrc, text, 10000, n) == kNoErr && text[0] != 0;
  };
  if (!entry(which) && !entry(1)) MoveBlock(kNoMemoryText, text, kNoMemoryText[0] + 1);
  (void)WAlert(text);
}

}  // extern "C"
