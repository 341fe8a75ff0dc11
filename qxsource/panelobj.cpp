// Event and doit of data display objects, pictures, decorations and Booleans: the methods that
// route a transaction's event from a control down to the part under the mouse and carry the
// chosen command out along the recorded path.
#include "panelobj.h"

#include "attrsupp.h"
#include "ctrlop.h"
#include "data.h"
#include "dbgtools.h"
#include "dragsup.h"
#include "drawmgr.h"
#include "fpselect.h"
#include "help.h"
#include "image.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panldraw.h"
#include "picc.h"
#include "setstate.h"
#include "textmgr.h"
#include "transact.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

constexpr ResType kTagCOSM = MakeResType("COSM");
// With this bit the value changes at mouse up, and then just when the pointer is still over the
// Boolean. It is tested before kBoolFlipBack, so it decides when both bits are set.
constexpr uInt32 kBoolFlipAtRelease = 0x40000;
// The value flips at mouse down and flips again at release, unless kBoolKeepAtRelease is set as
// well.
constexpr uInt32 kBoolFlipBack = 0x10000;
constexpr uInt32 kBoolKeepAtRelease = 0x20000;
// Stands for true in the values handed to ODisplayVal, whichever bit the mask selects: with mask
// 0x0004 and word 0x0005, BitValue answers 0x8000, not 4.
constexpr uInt16 kBoolTrue = 0x8000;

// Guards the casts made by PanelObj: the id must be in use and the object at least as large as the
// struct about to be read through it.
bool Live(ObjHeap heap, ObjID obj, size_t size) {
  return heap != nullptr && *heap != nullptr && obj != 0 && ObjIDInUse(heap, obj, 0) &&
         ObjGetSize(heap, obj) >= int32(size);
}
uInt32 FlagsOf(ObjHeap heap, ObjID obj) { return ObjHdr(heap, obj)->flags; }
VIRecordHandle VIOf(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}
// A heap without a VI answers 0, so EditMode is false there and the lock on numeric and string
// texts counts as off.
uInt32 VIStateOf(ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}
bool EditMode(ObjHeap heap) { return (VIStateOf(heap) & kVIStateUpdatePending) != 0; }
bool GreyedOrDisabled(ObjHeap heap, ObjID obj) { return (FlagsOf(heap, obj) & (kObjGreyed | kObjDisabled)) != 0; }
bool FrontPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }
bool DialogPanel(ObjHeap heap) { return HeapRoot(heap) != nullptr && HeapRoot(heap)->dialogWatches != 0; }
// Answers 0 both for an object without a parts list and for a list id no longer in use, so callers
// handle either as zero parts.
ObjID PartsOf(ObjHeap heap, ObjID obj) {
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  return parts != 0 && ObjIDInUse(heap, parts, 4) ? parts : 0;
}
bool KeyEvent(const ObjReply* r) { return r->key.event.code == weKey || r->key.event.code == weKeyRepeat; }
int16 KeyCode(const ObjReply* r) { return int16(r->key.event.data[4] & 0xFFFF); }
// The drag iterator at the start of the reply's view: its source kind names an inside drag.
bool DragFromInside(const ObjReply* r) { return (r->words[4] & 0xF0u) != 0; }

// A Type Definition whose own type-definition word is set.
bool TypeDefWord(ObjHeap heap, ObjID obj) {
  return Live(heap, obj, sizeof(TypeDefObject)) && IsKindOfClass(heap, obj, kClassTypeDefinition) &&
         PanelObj<TypeDefObject>(heap, obj)->word44 != 0;
}

// The context words of the pass into one part, put back when it returns.
class PartContext {
 public:
  // Part 8010 leaves gInPartMessage as it was and may set gTypeDefContext; other parts set
  // gInPartMessage to 1. Both globals are saved before the checks, so the destructor restores the
  // right values even after the early return with ok_ false.
  PartContext(ObjHeap heap, ObjID obj, ObjID part) : inPart_(gInPartMessage), typeDef_(gTypeDefContext) {
    if (ObjHdr(heap, part)->partId == kPartTypeDefInner) {
      if (!IsKindOfClass(heap, obj, kClassTypeDefinition)) {
        (void)MG_FAILURE("DDO: part 8010 under an object that is not a Type Definition");
        ok_ = false;
        return;
      }
      // The outermost Type Definition with its word set wins: one nested inside it finds
      // gTypeDefContext nonzero and leaves it alone.
      if (gTypeDefContext == 0 && TypeDefWord(heap, obj)) gTypeDefContext = obj;
    } else {
      gInPartMessage = 1;
    }
  }
  ~PartContext() {
    gInPartMessage = inPart_;
    gTypeDefContext = typeDef_;
  }
  PartContext(const PartContext&) = delete;
  PartContext& operator=(const PartContext&) = delete;
  bool ok() const { return ok_; }

 private:
  int32 inPart_;
  ObjID typeDef_;
  bool ok_ = true;
};

bool InSet(int32 id, std::initializer_list<int32> set) {
  for (int32 v : set)
    if (v == id) return true;
  return false;
}

// Turns this level's frame from a step to a part into the end of the path, which discards the part
// index recorded there. False means the frame could not be written.
bool EndPathHere(ObjPathFrame* frame, ObjID obj, ResType kind) {
  return PutPathFrame(frame, obj, kind, kPathEnd, 0) != 0;
}

}  // namespace

extern "C" {

// Is 1 while an event or command is inside a part other than 8010. PartContext sets it and puts it
// back, so nested passes unwind in order.
int32 gInPartMessage;
// The Type Definition whose inner part is being visited, or 0. While it is nonzero, labels other
// than numeric and string texts refuse editing.
ObjID gTypeDefContext;
// While nonzero, a focused control that passes a next or previous key on keeps its shown-focus
// flag.
int32 gTableFocusKey;

// Parts that still take text when their control is not operable. DDOOEventMethod uses the same set
// to decide whether the idle cursor may change over them.
Bool32 PartOperableForText(int32 id) {
  return InSet(id, {10, 11, 16, 17, 18, 19, 27, 65, 68, 71, 72, 73, 77, 78, 8001, 8002, 8010, 8011, 8014});
}
// Parts that can still be tracked with the mouse when their control is not operable; a click on
// other parts of such a control counts as a plain hit.
Bool32 PartOperableForTracking(int32 id) {
  return InSet(id,
               {15, 17, 18, 19, 26, 34, 35, 36, 37, 38, 39, 40, 68, 74, 75, 76, 77, 78, 8002, 8009, 8010, 8011, 8014});
}
// Parts of a non-operable control that still receive ordinary keys. DDOODoitMethod lets Enter,
// Copy, Restore and Finish through without asking here.
Bool32 PartOperableForKeys(int32 id) {
  return InSet(id, {16, 17, 18, 19, 65, 68, 71, 72, 73, 77, 78, 8002, 8009, 8010, 8011, 8014});
}
// Decides whether a text click in a running dialog gives the focus to the control as a whole. For
// a Boolean, colour box or ring the path keeps leading to the part.
Bool32 DDOTakesTextFocus(ObjHeap heap, ObjID obj) {
  return !IsKindOfClass(heap, obj, kClassBoolean) && !IsKindOfClass(heap, obj, kClassColorBox) &&
         !IsKindOfClass(heap, obj, kClassRing);
}

// Offers the event to the parts in list order and stops at the first that answers. Each level
// writes its own frame and hands frame + 1 down, so the finished path leads from this control to
// the part hit. The answer is the command to carry out, 0 when nothing was hit; the switch then
// narrows it by what this control permits.
int32 DDOOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Live(heap, obj, sizeof(DataDisplayObject)) || event == nullptr || reply == nullptr) return 0;
  const uInt32 flags = FlagsOf(heap, obj);
  if ((flags & kObjHidden) || !RectHasPoint(event->where, &ObjHdr(heap, obj)->bounds)) return 0;
  const bool hover = (event->mode & kObjEventHoverBit) != 0;
  const bool edit = EditMode(heap);
  // Outside edit mode a greyed or disabled control swallows the event before a frame is written. A
  // hover event still goes on to the parts, but its answer becomes a plain hit further down.
  if (!edit && GreyedOrDisabled(heap, obj) && !hover) return kCmdHit;
  if (!PutPathFrame(frame, obj, kKindDDO, kPathToPart, 0)) return 0;
  const ObjID parts = PartsOf(heap, obj);
  const int32 count = parts != 0 ? OListCount(heap, parts) : 0;
  int32 result = kCmdHit;
  if (count == 0 && event->mode == kObjEventIdle) return kCmdIdle;
  if (count > 0) {
    // A drag that began inside does not reach the parts of an object that is itself selected.
    if (event->mode == kObjEventDrag && DragFromInside(reply) && IsSelected(heap, obj)) return kCmdHit;
    const bool typeDef = IsKindOfClass(heap, obj, kClassTypeDefinition) != 0;
    // A Type Definition sets the help target before its parts are asked, so a call made by a
    // control inside comes later. Other controls set it after a part has answered, so theirs
    // follows the part's.
    if (typeDef) (void)SetHelpTarget(heap, obj, 0);
    result = 0;
    for (int32 i = 0; i < count && result == 0; ++i) {
      // The list is looked up again on each round because the previous part's handler has run in
      // between.
      const ObjID part = OListAt(heap, PartsOf(heap, obj), i);
      if (part == 0 || !ObjIDInUse(heap, part, 0)) continue;
      // Written before the descent; the loop ends at the first answer, so the index left in the
      // frame is that of the part hit.
      frame->index = uInt32(i);
      PartContext context(heap, obj, part);
      if (!context.ok()) return 0;
      result = OEvent(heap, part, event, frame + 1, reply);
      if (result != 0) {
        // Replaces the ids set deeper down, so the tests below see the direct part of this control
        // and not a part of a part.
        reply->partId = ObjHdr(heap, part)->partId;
        reply->ordinal = ObjHdr(heap, part)->ordinal;
      }
    }
    if (result == 0) return 0;
    if (!typeDef) (void)SetHelpTarget(heap, obj, 0);
    if (!edit && GreyedOrDisabled(heap, obj) && hover) result = kCmdHit;
  }
  const bool operable = CtlIsOperable(heap, obj) != 0;
  switch (result) {
    case kCmdHit:
      // A hit on a part becomes a hit on the control itself: the path is cut here, and a popup is
      // then built for the control.
      if (!EndPathHere(frame, obj, kKindDDO)) return 0;
      if (event->mode == kObjEventPopup && !(flags & kObjNoPopup)) {
        reply->popup.kind = kKindDDO;
        (void)OPopup(heap, obj, reply);
        return kCmdPopup;
      }
      return kCmdHit;
    case kCmdTrack:
      if (!operable && !PartOperableForTracking(reply->partId)) return kCmdHit;
      // For the inner part of a Type Definition, the tracked object set deeper down stays in
      // place.
      if (reply->partId != kPartTypeDefInner) reply->key.tracked = obj;
      return kCmdTrack;
    case kCmdText: {
      if (!operable && !PartOperableForText(reply->partId)) return kCmdHit;
      // A click on a front panel label edits its text just when the VI's kind is 1 and the
      // control's owner is an FPDataController; otherwise it is a plain hit.
      if (event->mode == kObjEventClick && reply->partId == kPartLabel && FrontPanelHeap(heap)) {
        VIRecordHandle vi = VIOf(heap);
        const ObjID owner = ObjHdr(heap, obj)->owner;
        const bool fpControl = owner != 0 && IsKindOfClass(heap, owner, kClassFPDataController);
        if (!(vi != nullptr && (*vi)->kind == 1 && fpControl)) return kCmdHit;
      }
      // In a running dialog the path ends at the control, so the following kCmdText reaches the
      // focus and key handling at the path end of DDOODoitMethod instead of the part.
      if (DialogPanel(heap) && !edit && operable && DDOTakesTextFocus(heap, obj)) {
        if (!EndPathHere(frame, obj, kKindDDO)) return 0;
        reply->key.owner = obj;
      }
      return kCmdText;
    }
    case kCmdIdle:
      if (event->mode == kObjEventIdle) {
        // Applies the same rules to the idle cursor as to a text click, so the cursor does not
        // announce an edit that a click would refuse.
        if (!operable && !PartOperableForText(reply->partId)) {
          reply->idle.cursor = 0;
          return kCmdIdle;
        }
        if (reply->partId == kPartLabel && FrontPanelHeap(heap)) {
          VIRecordHandle vi = VIOf(heap);
          const ObjID owner = ObjHdr(heap, obj)->owner;
          const bool fpControl = owner != 0 && IsKindOfClass(heap, owner, kClassFPDataController);
          if (!(vi != nullptr && (*vi)->kind == 1 && fpControl)) reply->idle.cursor = 0;
        }
      }
      return kCmdIdle;
    default: return result;
  }
}

}  // extern "C"

namespace {

// An attribute request passing an owner that is no parts list's: a cluster's item, a reference
// number's inner object, an array's element. The next frame must name that object.
uInt32 AttrPassOn(ObjHeap heap, ObjID obj, ObjPathFrame* frame, ObjReply* record) {
  const int32 cls = ObjClassOf(heap, obj);
  ObjID next = 0;
  // Clusters and arrays pass commands to their elements themselves.
  if (frame->state == kPathToItem && cls == kClassRefNum && Live(heap, obj, sizeof(RefNumObject))) {
    next = PanelObj<RefNumObject>(heap, obj)->inner;
  } else {
    return 0;  // a list's own rows are its class's to serve
  }
  // A next frame with object 0 names nobody and is accepted; one naming a different object means
  // the path does not belong to this reference number.
  if (next == 0 || !ObjIDInUse(heap, next, 0) || (frame[1].object != 0 && frame[1].object != next)) {
    (void)MG_FAILURE("DDOODoitMethod: the attribute path leaves the object");
    return 0;
  }
  return uInt32(ODoit(heap, next, frame + 1, kCmdAttribute, record));
}

}  // namespace

extern "C" {

// Follows the path recorded by the event method. A frame leading to a part hands the command to
// that part with frame + 1 and checks its reply on the way back; a frame ending here is served by
// the control itself. The answer is a set of kRes bits.
uInt32 DDOODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (!Live(heap, obj, sizeof(DataDisplayObject)) || frame == nullptr || record == nullptr) return 0;
  if ((frame->object != 0 && frame->object != obj) || frame->kind != kKindDDO) {
    (void)MG_FAILURE("DDOODoitMethod: the frame is not this object's");
    return 0;
  }
  if (frame->state == kPathToPart) {
    const ObjID parts = PartsOf(heap, obj);
    const int32 count = parts != 0 ? OListCount(heap, parts) : 0;
    // The index is compared as signed, so a value such as 0xFFFFFFFF becomes -1 and is refused
    // like one past the end.
    if (int32(frame->index) < 0 || int32(frame->index) >= count) {
      (void)MG_FAILURE("DDOODoitMethod: the part index lies outside the parts list");
      return 0;
    }
    const ObjID part = OListAt(heap, parts, int32(frame->index));
    if (part == 0 || !ObjIDInUse(heap, part, 0)) return 0;
    const int32 partId = ObjHdr(heap, part)->partId;
    // Without an operable control, keys outside the four named ones reach just the parts
    // PartOperableForKeys lists; for the rest kResGoOn is answered and the part is not called.
    if (command == kCmdText && KeyEvent(record) && !CtlIsOperable(heap, obj)) {
      const int16 key = KeyCode(record);
      if (key != vkEnter && key != vkCopy && key != vkRestore && key != vkFinish && !PartOperableForKeys(partId))
        return kResGoOn;
    }
    uInt32 result;
    {
      // The block ends before DDOCheckReply, so the reply is checked with the caller's context
      // words back in place.
      PartContext context(heap, obj, part);
      if (!context.ok()) return 0;
      result = uInt32(ODoit(heap, part, frame + 1, command, record));
    }
    // The command may have removed the part, and its header must not be read after that.
    if (!ObjIDInUse(heap, part, 0)) return result;
    // An attribute request keeps the part id and ordinal its handler answered.
    if (command != kCmdAttribute) {
      record->partId = ObjHdr(heap, part)->partId;
      record->ordinal = ObjHdr(heap, part)->ordinal;
    }
    if (result & kResNoMemory) return result;
    // The owner gets to change the part's answer here; the colour test below works on the changed
    // bits.
    result = uInt32(DDOCheckReply(heap, obj, int32(part), record->partId, int32(result)));
    // The attribute handlers pass colour changes to the owners themselves; the request carries
    // no colour record.
    if ((result & kResColors) && command != kCmdAttribute)
      (void)OSetColors(heap, obj, record->partId, record->ordinal, record->color.foreground, record->color.background,
                       record->color.flags);
    return result;
  }
  if (frame->state != kPathEnd) return command == kCmdAttribute ? AttrPassOn(heap, obj, frame, record) : 0;
  uInt32 result = 0;
  if (command == kCmdPopup) {
    result = uInt32(OPopup(heap, obj, record));
  } else if (command == kCmdText && KeyEvent(record)) {
    // Part id and ordinal 0 mean the control itself. kResGoOn is the answer for keys that have no
    // case below.
    record->partId = 0;
    record->ordinal = 0;
    result = kResGoOn;
    const int16 key = KeyCode(record);
    ObjHeapHdrExtension* root = HeapRoot(heap);
    // In a running dialog Enter does not end the focus here but is passed on as kResGoOn, which
    // lets BoolODoitMethod use it to flip the value.
    const bool dialogKeys = DialogPanel(heap) && !EditMode(heap);
    const bool isFocus = root != nullptr && root->keyFocus == obj;
    // Takes the focus mark off the control when it has the focus, and answers 0 for the key as
    // dealt with. Without the focus the answer stays kResGoOn.
    if (key == vkFinish || (key == vkEnter && !dialogKeys)) {
      if (isFocus) {
        ObjHdr(heap, obj)->flags &= ~uInt32(kObjKeyFocusShown);
        (void)OInval(heap, obj, 2);
        result = 0;
      }
    } else if (key == vkEnter) {
      result = kResGoOn;
    } else if (key == kKeyCtrlUp) {
      result = 0x100801;
    } else if (key == kKeyNextControl || key == kKeyPreviousControl || key == kKeyBound || key == kKeyTakeFocus) {
      const uInt32 flags = FlagsOf(heap, obj);
      // kObjSkipTab stops just the next and previous keys; kKeyBound and kKeyTakeFocus reach such
      // a control all the same. A control that already has the focus cannot take it again, which
      // is what makes the next key move past it.
      const bool can = CtlIsOperable(heap, obj) && !(flags & (kObjHidden | kObjGreyed | kObjDisabled)) &&
                       (!(flags & kObjSkipTab) || key == kKeyBound || key == kKeyTakeFocus) && !isFocus;
      if (can) {
        // The flag that shows the focus is set after SetKeyFocus succeeds, so a refused focus is
        // not drawn as held. The control is redrawn in both cases.
        if (SetKeyFocus(heap, obj, 0, nullptr) == kNoErr) ObjHdr(heap, obj)->flags |= kObjKeyFocusShown;
        else result = 0;
        InvalObjRect(heap, obj);
      } else if (key == kKeyBound || key == kKeyTakeFocus) {
        // These keys are aimed at this one control, so a refusal does not move on to a neighbour:
        // kResGoOn if it already has the focus, else 0.
        result = isFocus ? uInt32(kResGoOn) : 0u;
      } else {
        if (isFocus && gTableFocusKey == 0) {
          ObjHdr(heap, obj)->flags &= ~uInt32(kObjKeyFocusShown);
          (void)OInval(heap, obj, 2);
        }
        // Tells the caller to try the next control. BoolODoitMethod also reads this bit as a sign
        // not to flip.
        result = kResTabNext;
      }
    }
  } else if (command == kCmdAttribute) {
    // Read before OAttr, which gets the record to write its answer into; the messages below need
    // the index as it was asked for.
    const int32 index = reinterpret_cast<const ObjAttrRequest*>(record)->index;
    record->partId = 0;
    record->ordinal = 0;
    result = uInt32(OAttr(heap, obj, record, 1));
    if (result & kAttrForbiddenReply) {
      DbgPrintf("bad return val for %lx^+%lx with args %lx(idx%ld)--returned %lx", (unsigned long)uintptr_t(heap),
                (unsigned long)obj, (unsigned long)uintptr_t(record), long(index), (unsigned long)result);
      (void)MG_FAILURE("DDOODoitMethod: an attribute access answered a forbidden bit");
    }
    if (!PartIDIsValid(record->partId))
      DbgPrintf("bad partID for %lx^+%lx with idx %ld -- partID %ld partOrd %ld", (unsigned long)uintptr_t(heap),
                (unsigned long)obj, long(index), long(record->partId), long(record->ordinal));
  }
  return uInt32(DDOCheckReply(heap, obj, 0, record->partId, int32(result)));
}

}  // extern "C"

namespace {
// The picture control's mouse state, read by its attribute handler.
PictMouseState gPictMouse;
}  // namespace

extern "C" {

// Hands out the one state shared by all picture controls, so it describes the last picture that
// answered a hit or an idle event.
PictMouseState* PictMouse() { return &gPictMouse; }

// Adds to the common event handling a note of where the mouse was and over which picture. A
// nonzero result from DDOOEventMethod proves event and reply are not null, so they are used here
// without a test.
int32 PictOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 result = DDOOEventMethod(heap, obj, event, frame, reply);
  if (result == kCmdHit || result == kCmdIdle) {
    gPictMouse.where = event->where;
    gPictMouse.modifiers = event->modifiers;
    gPictMouse.heap = heap;
    gPictMouse.object = obj;
    gPictMouse.setThisEvent = 1;
    if (result == kCmdIdle) {
      reply->idle.region = nullptr;
      // A one-pixel rectangle: at v 40, h 25 it is 40, 25, 41, 26, so a move by one pixel already
      // leaves it and the position can be noted afresh.
      reply->idle.rect = Rect{event->where.v, event->where.h, int16(event->where.v + 1), int16(event->where.h + 1)};
    }
  }
  return result;
}

// Handles a leaf of the path: a decoration has no parts to ask, so a hit ends the path here and
// the event's mode picks the answer. LabelOEventMethod and MultiLabelOEventMethod call it first
// and refine its result.
int32 CosmOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Live(heap, obj, sizeof(CosmeticObject)) || event == nullptr || reply == nullptr) return 0;
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, obj);
  const uInt32 flags = c->hdr.flags;
  const Rect bounds = c->hdr.bounds;
  if (flags & kObjHidden) return 0;
  Rect hit = bounds;
  // A thin line is widened by one pixel on either side to make it easier to hit: a width of 1
  // becomes 3 and a width of 2 becomes 4. The image test uses the true bounds instead.
  if (RectWidth(&hit) < 3) RectInset(&hit, -1, 0);
  if (RectHeight(&hit) < 3) RectInset(&hit, 0, -1);
  // A picture whose image is absent (none made, or a number the table does not hold) is not
  // drawn, so the hit rectangle decides as for an object without one.
  const ImageNumber picture = PictRefImage(c->picture);
  const bool in = picture != 0 ? IPtInImage(event->where, picture, &bounds) != 0
                               : RectHasPoint(event->where, &hit) != 0;
  if (!in) return 0;
  if (!EndPathHere(frame, obj, kTagCOSM)) return 0;
  switch (event->mode) {
    case kObjEventPopup:
      if (flags & kObjNoPopup) return kCmdHit;
      reply->popup.kind = kTagCOSM;
      (void)OPopup(heap, obj, reply);
      return kCmdPopup;
    case kObjEventClick:
      // An indicator is hit but not tracked. The label methods may still turn that hit into
      // kCmdText.
      if (flags & kObjIndicator) return kCmdHit;
      reply->key.tracked = obj;
      return kCmdTrack;
    case kObjEventIdle:
      reply->idle.cursor = 0;
      reply->idle.region = nullptr;
      // The whole bounds are answered just for an object nothing overlaps; for an overlapped one
      // another object may lie under the next pixel, so one pixel is all that can be claimed.
      reply->idle.rect = (flags & kObjOverlapped) ? Rect{event->where.v, event->where.h, int16(event->where.v + 1),
                                                         int16(event->where.h + 1)}
                                                  : bounds;
      return kCmdIdle;
    default: return kCmdHit;
  }
}

// Accepts a path that ends exactly here: the frame after this one must exist and have kind 0, so
// path arrays need a closing entry.
uInt32 CosmODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (!Live(heap, obj, sizeof(CosmeticObject)) || frame == nullptr || record == nullptr) return 0;
  if (command == kCmdAttribute) return 0;  // decorations and labels serve no attributes
  if (frame->kind != kTagCOSM || frame->state != kPathEnd || (frame->object != 0 && frame->object != obj) ||
      frame[1].kind != 0) {
    (void)MG_FAILURE("CosmODoitMethod: the frame is not this object's path end");
    return 0;
  }
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, obj);
  switch (command) {
    case kCmdPopup: return (c->hdr.flags & kObjNoPopup) ? 0 : uInt32(OPopup(heap, obj, record));
    case kCmdColor:
      if (record->color.flags == 0) return 0;
      return uInt32(
          OSetColors(heap, obj, 0, 0, record->color.foreground, record->color.background, record->color.flags));
    case kCmdTrack:
      // Notes the decoration as the tracked object and keeps the tracking going. When it is part
      // of a Boolean, BoolODoitMethod runs after this and puts the Boolean in its place.
      gCurrTrack.heap = heap;
      gCurrTrack.object = obj;
      return kResGoOn;
    default: return 0;
  }
}

}  // extern "C"

// ---- Booleans ----

namespace {

// The Boolean's bit in the data space: its handle, byte offset of its word and mask.
struct BoolBit {
  // The handle is kept, not a pointer into its block; readers dereference it at each use, so a
  // block that moves between calls does no harm.
  Handle ds = nullptr;
  int32 word = 0;
  uInt16 mask = 0;
};

// Fails on a missing handle, a negative address or a word not wholly inside the block. With 4
// bytes, word offset 2 is accepted (2 + 2 = 4) and 3 is refused.
bool FetchBit(ObjHeap heap, ObjID obj, BoolBit* bit) {
  Handle h = nullptr;
  const int32 address = OGetData(heap, obj, ObjID(0), 0, &h);
  if (h == nullptr || *h == nullptr || address < 0) return false;
  const int32 word = BitAddressWord(address);
  if (word < 0 || word + 2 > DZGetHandleSize(h)) return false;
  *bit = BoolBit{h, word, BitAddressMask(address)};
  return true;
}
uInt16 BitValue(const BoolBit& b) {
  uInt16 w;
  // Copied bytewise because the offset is not known to be aligned for a 16-bit read.
  std::memcpy(&w, *b.ds + b.word, 2);
  return (w & b.mask) ? kBoolTrue : 0;
}
// Inverts the bit and shows the new value: the display's bits.
uInt32 Flip(ObjHeap heap, ObjID obj, const BoolBit& b) {
  // The old value must be read before the write, as the display gets both. The XOR touches just
  // the masked bit: word 0x0005 with mask 0x0004 becomes 0x0001, shown as 0x8000 changing to 0.
  // Adding kResDataChanged is left to the caller.
  uInt16 old = BitValue(b), w;
  std::memcpy(&w, *b.ds + b.word, 2);
  w = uInt16(w ^ b.mask);
  std::memcpy(*b.ds + b.word, &w, 2);
  uInt16 now = BitValue(b);
  return uInt32(ODisplayVal(heap, obj, &old, &now));
}
// Shows the current value again in full (the pressed look follows gCurrTrack).
uInt32 Redisplay(ObjHeap heap, ObjID obj, const BoolBit& b) {
  // No old value is passed, since the value is the same and just its look has to be drawn again.
  uInt16 now = BitValue(b);
  return uInt32(ODisplayVal(heap, obj, nullptr, &now));
}

// A part that is missing or hidden counts as not under the point, whatever its bounds are.
bool PartShownHas(ObjHeap heap, ObjID obj, int16 partId, Point p) {
  const ObjID part = OFindPart(heap, obj, partId, 0);
  if (part == 0 || (ObjHdr(heap, part)->flags & kObjHidden)) return false;
  return RectHasPoint(p, &ObjHdr(heap, part)->bounds) != 0;
}

// 1: the key flips the Boolean, 0 it leaves it.
bool KeyFlips(ObjHeap heap, ObjID obj, const ObjReply* r, uInt16 value) {
  // Tells toggling keys from setting keys. Space, line feed, carriage return and Enter flip
  // whatever the value is; T, 1 and + flip just a false value, F, 0 and - just a true one, so
  // typing T twice leaves it true.
  const int16 key = KeyCode(r);
  if (key == vkEnter) return !(r->key.event.data[2] & wmRightButton);
  if (key == kKeyNextControl || key == kKeyPreviousControl || key == kKeyTakeFocus) return false;
  if (key == kKeyBound) return !(FlagsOf(heap, obj) & (kObjHidden | kObjGreyed | kObjDisabled));
  if (key != vkAscii) return false;
  const uInt32 ch = r->key.event.data[3] & 0xFF;
  if (ch == 10 || ch == 13 || ch == 32) return true;
  if (ch == '+' || ch == '1' || ch == 'T' || ch == 't') return value == 0;
  if (ch == '-' || ch == '0' || ch == 'F' || ch == 'f') return value != 0;
  return false;
}

}  // namespace

extern "C" {

// Runs the common doit first, which handles focus, parts and replies, then changes the value
// according to the bits that came back. Keys flip it when the path ends at the control; mouse
// tracking flips it through the parts listed below.
uInt32 BoolODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  if (r & (kResNoMemory | 0x4000)) return r;
  if (!Live(heap, obj, sizeof(DataDisplayObject)) || frame == nullptr || record == nullptr) return r;
  const bool operable = CtlIsOperable(heap, obj) != 0;
  if (command == kCmdText) {
    // The path must end at the Boolean itself, so keys typed into its label or text do not flip
    // it, nor does a key the common doit answered with kResTabNext.
    if (operable && frame->state == kPathEnd && KeyEvent(record) && !(r & kResTabNext)) {
      BoolBit bit;
      if (!FetchBit(heap, obj, &bit)) return kResNoMemory;
      if (!KeyFlips(heap, obj, record, BitValue(bit))) return r;
      return r | Flip(heap, obj, bit) | kResDataChanged;
    }
  } else if (command == kCmdTrack && (r & kResGoOn) && InSet(record->partId, {kPartBoolean1, kPartBoolean2, 63, 64})) {
    BoolBit bit;
    if (!FetchBit(heap, obj, &bit)) return kResNoMemory;
    const uInt16 v = BitValue(bit);
    const int32 e = record->key.event.code;
    const uInt32 flags = FlagsOf(heap, obj);
    // Part 63 acts just while the value is false and part 64 just while it is true; otherwise the
    // tracking ends without a flip.
    if ((record->partId == 63 && v != 0) || (record->partId == 64 && v == 0)) {
      r &= ~uInt32(kResGoOn);
    } else if (flags & kBoolFlipAtRelease) {
      gCurrTrack.heap = heap;
      gCurrTrack.object = obj;
      // Tracking that ends without a mouse up puts the normal look back and leaves the value
      // alone.
      if (e == weTrackEnd) {
        gCurrTrack.state = 0;
        r &= ~uInt32(kResGoOn);
        r |= Redisplay(heap, obj, bit);
      } else if (e == weMouseUp) {
        // State 1 means the pointer was last seen inside. The state is cleared before the flip
        // because the display follows it and would otherwise draw the new value as pressed.
        if (gCurrTrack.state == 1) {
          gCurrTrack.state = 0;
          (void)Flip(heap, obj, bit);
          r = (r & ~uInt32(kResGoOn)) | kResDataChanged;
        } else {
          r &= ~uInt32(kResGoOn);
        }
        gCurrTrack.state = 0;
      } else if (e == weMouseMove || e == weMouseIdle) {
        Point p;
        std::memcpy(&p, &record->key.event.data[0], 4);
        const int32 inside = PartShownHas(heap, obj, kPartBoolean1, p) || PartShownHas(heap, obj, kPartBoolean2, p);
        // Redraws just on crossing the edge, not on each move within or outside the parts.
        if (uInt32(inside) != uInt32(gCurrTrack.state)) {
          gCurrTrack.state = inside;
          r |= Redisplay(heap, obj, bit);
        }
      } else if (e == weMouseDown) {
        gCurrTrack.state = 1;
        r |= Redisplay(heap, obj, bit);
      }
    } else if (flags & kBoolFlipBack) {
      // Flips at the press and back at the release: false becomes true while held and false again
      // afterwards. With kBoolKeepAtRelease the second flip is left out and the value stays true.
      // Both ways the release ends the tracking.
      if (e == weMouseDown) {
        r |= Flip(heap, obj, bit) | kResDataChanged;
      } else if (e == weMouseUp || e == weTrackEnd) {
        if (!(flags & kBoolKeepAtRelease)) {
          gCurrTrack = CurrTrack{nullptr, 0, 0};
          r |= Flip(heap, obj, bit);
        }
        r = (r | kResDataChanged) & ~uInt32(kResGoOn);
      }
      gCurrTrack.heap = heap;
      gCurrTrack.object = obj;
    } else if (e == weMouseDown) {
      r = (r | Flip(heap, obj, bit) | kResDataChanged) & ~uInt32(kResGoOn);
    }
    // The focus below is given once the tracking is over, not during it.
    if (r & kResGoOn) return r;
    if (DialogPanel(heap) && !EditMode(heap)) {
      // Ends the path at the Boolean before it takes the focus, so the path no longer leads to the
      // part that was clicked.
      if (PutPathFrame(frame, obj, kKindDDO, kPathEnd, 0) && SetKeyFocus(heap, obj, 0, nullptr) == kNoErr)
        InvalObjRect(heap, obj);
    }
    return r;
  }
  if ((r & kResTextChanged) && record->partId == kPartBoolean2) MarkDocModified(VIOf(heap), nullptr, kModBooleanText);
  return r;
}

}  // extern "C"

// ---- Labels ----

namespace {

// Puts the point's four bytes unchanged into one word, the form in which the text calls here take
// a position.
uInt32 PackPoint(Point p) {
  uInt32 u;
  std::memcpy(&u, &p, 4);
  return u;
}
TextRecord LabelText(ObjHeap heap, ObjID obj) { return PanelObj<LabelObject>(heap, obj)->text; }

// The frame a decoration's doit expects: this object's, tag 'COSM', at the end of the path.
bool CosmFrameOk(ObjID obj, const ObjPathFrame* frame, const char* who) {
  if (frame->kind != kTagCOSM || frame->state != kPathEnd || (frame->object != 0 && frame->object != obj) ||
      frame[1].kind != 0) {
    DbgPrintf("%s: the frame is not this object's path end", who);
    (void)MG_FAILURE("label doit: the frame is not this object's path end");
    return false;
  }
  return true;
}

// A numeric's or string's text follows the VI's lock of those texts; every other label is
// editable unless it is locked or lies inside a type definition.
bool LabelEditable(ObjHeap heap, ObjID obj) {
  const PanelObjHeader* h = ObjHdr(heap, obj);
  if (h->flags & kObjTextLocked) return false;
  // Answered before the type definition test, so these two texts stay editable inside a type
  // definition.
  if (h->partId == kPartTextDisplay || h->partId == kPartText) return (VIStateOf(heap) & kVIStateTextPartsLocked) == 0;
  return gTypeDefContext == 0;
}

// The panel's window as the drawing port for the lifetime of the object (none without a window).
class PanelPort {
 public:
  // Sets up the window when there is one; the destructor undoes it. Its scope therefore decides
  // which calls draw in the panel, and the braces around its uses below are needed for that.
  explicit PanelPort(ObjHeap heap) : window_(FPHeapWindow(heap)) {
    if (window_ != nullptr) WSetup(window_, &saved_);
  }
  ~PanelPort() {
    if (window_ != nullptr) WDone(saved_);
  }
  PanelPort(const PanelPort&) = delete;
  PanelPort& operator=(const PanelPort&) = delete;
  WindowRef window() const { return window_; }

 private:
  WindowRef window_;
  WindowRec** saved_ = nullptr;
};

// Removes the drop mark and redraws the text while the panel is still the port.
void EndDropMark(ObjHeap heap, TextRecord text) {
  PanelPort port(heap);
  (void)TEndDropCaret();
  if (text != nullptr && port.window() != nullptr) (void)TDraw(text);
}

// Pastes the text dropped as the drag's first item at the drop mark: 0 when the item is not
// text or its text cannot be fetched, 0x10 when no record can hold it, else the paste's bits.
uInt32 DropTextOnLabel(ObjHeap heap, ObjID obj, const DragIterator& it) {
  if (!DragItemIsText(it, 0, 0)) return 0;
  TextRecord text = LabelText(heap, obj);
  // Read before TEndDropCaret takes the mark away, since this offset is where the text goes in.
  const int32 at = TGetDropCaretOffset();
  {
    PanelPort port(heap);
    if (text != nullptr) TSetSelection(text, at, at);
    (void)TEndDropCaret();
  }
  DragEndGiveFocus(heap, obj, 1);
  Handle dropped = AZNewHandle(0);
  if (dropped == nullptr) return 0;
  uInt32 result = 0;
  if (DragItemGetText(it, 0, dropped) == kNoErr && text != nullptr &&
      ObjIDInUse(heap, obj, int32(sizeof(LabelObject)))) {
    // The text is taken by the length stored with it, never up to a terminator.
    const int32 size = AZGetHandleSize(dropped);
    uInt32 n = 0;
    if (size >= 4) std::memcpy(&n, *dropped, 4);
    // The stored length is cut to what the block holds: a 10-byte block that claims 50 characters
    // yields 6. A block under 4 bytes has no length to read and yields 0.
    if (n > uInt32(size - 4)) n = size >= 4 ? uInt32(size - 4) : 0;
    Rect frame = ObjHdr(heap, obj)->bounds;
    TextRecord temp =
        TNew(&frame, 0, n ? reinterpret_cast<const uInt8*>(*dropped + 4) : nullptr, n, TGetFontRef(text), 0, 0xFFFFFF);
    if (temp == nullptr) {
      result = kResNoMemory;
    } else {
      ObjReply key{};
      // The drop is carried out as a Paste key whose text is the temporary record, so it goes
      // through the same editing call as typed input.
      key.key.event.code = weKey;
      key.key.event.data[4] = uInt32(vkPaste);
      key.key.text = temp;
      key.key.owner = obj;
      uInt32 s0 = 0, e0 = 0;
      (void)TGetSelection(text, &s0, &e0);
      key.key.selStart = s0;
      key.key.selEnd = e0;
      result = uInt32(OEditObjText(heap, obj, &key, 0));
      // Fetched again because the edit may have given the label another text record.
      text = LabelText(heap, obj);
      if (text != nullptr) {
        uInt32 s = 0, e = 0;
        (void)TGetSelection(text, &s, &e);
        // Selects what was pasted: with the selection ending at 12 after pasting 5 characters, 7
        // to 12 is selected. The start is held at 0 if the text ends up shorter than that.
        TSetSelection(text, int32(e) - int32(n) > 0 ? int32(e - n) : 0, int32(e));
        PanelPort port(heap);
        TActivate(text, port.window() != nullptr ? 1 : 0);
      }
      // The temporary record belongs to this function and is released after the edit, as is the
      // handle with the dropped text further down.
      TDispose(temp);
    }
  }
  AZDisposeHandle(dropped);
  return result;
}

// The owning control's value as an index: a Boolean's state (0 or 1), else the value's i16.
bool OwnerIndexValue(ObjHeap heap, ObjID owner, ObjID part, int32* v) {
  if (!Live(heap, owner, sizeof(DataDisplayObject))) return false;
  if (IsKindOfClass(heap, owner, kClassBoolean)) {
    BoolBit bit;
    if (!FetchBit(heap, owner, &bit)) return false;
    *v = BitValue(bit) != 0 ? 1 : 0;
    return true;
  }
  Handle h = nullptr;
  const int32 address = OGetData(heap, owner, part, kGetDataDisplay, &h);
  if (h == nullptr || *h == nullptr || address < 0 || address + 2 > DZGetHandleSize(h)) return false;
  int16 value;
  std::memcpy(&value, *h + address, 2);
  *v = value;
  return true;
}

}  // namespace

extern "C" {

// Leaves result as it was unless the drag is one single text item from outside that the label
// accepts. Then it shows the drop mark and ends the path at the label, so the drag commands that
// follow come to LabelODoitMethod.
void LabelBeginTextDrop(ObjHeap heap, ObjID label, ObjPathFrame* frame, ObjReply* reply, int32* result) {
  if (!Live(heap, label, sizeof(LabelObject)) || reply == nullptr || result == nullptr) return;
  DragIterator it;
  std::memcpy(&it, reply->words, sizeof it);
  if (!DragAcceptsKind(heap, label) || it.count != 1 || DragIterIsInternal(it, 0, 0) || !DragItemIsText(it, 0, 0))
    return;
  TextRecord text = LabelText(heap, label);
  if (text == nullptr) return;
  *result = kCmdDragOver;
  {
    PanelPort port(heap);
    (void)TBeginDropCaret(text, PackPoint(reply->where), port.window());
  }
  // Writes the label into the iterator as the target; at the drop, LabelODoitMethod takes an item
  // of 0 to mean that there is no target.
  it.item = label;
  std::memcpy(reply->words, &it, sizeof it);
  (void)EndPathHere(frame, label, kTagCOSM);
}

// Refines the decoration's answer: tracking becomes text editing, the idle cursor follows the
// place in the text, and a text drag may start a drop mark.
int32 LabelOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  int32 r = CosmOEventMethod(heap, obj, event, frame, reply);
  if (r == 0 || !Live(heap, obj, sizeof(LabelObject))) return r;
  const bool editable = LabelEditable(heap, obj);
  TextRecord text = LabelText(heap, obj);
  const int32 hit = text != nullptr ? TPtInText(text, PackPoint(event->where)) : 0;
  // Scrolling is allowed even where editing is not. For an indicator, CosmOEventMethod answers
  // kCmdHit to a click, so this separate test is what lets the scroll through.
  const bool scrollClick = event->mode == kObjEventClick && (hit == 1 || hit == 2);
  if (r == kCmdTrack || scrollClick) {
    if (!editable && !scrollClick) return kCmdHit;
    reply->key.text = text;
    reply->key.owner = obj;
    return kCmdText;
  }
  if (event->mode == kObjEventIdle && !(FlagsOf(heap, obj) & kObjIndicator)) {
    // The cursor can change within the bounds when the text has bars or the pointer is beside the
    // text, so the rectangle shrinks to one pixel there.
    if (hit == 0 || (text != nullptr && (TGetMode(text) & kTModeBars) != 0))
      reply->idle.rect = Rect{event->where.v, event->where.h, int16(event->where.v + 1), int16(event->where.h + 1)};
    reply->idle.cursor = hit == 3 ? 11 : (hit == 1 || hit == 2) ? -1 : 0;
    return kCmdIdle;
  }
  if (event->mode == kObjEventDrag && editable && EditMode(heap)) LabelBeginTextDrop(heap, obj, frame, reply, &r);
  return r;
}

uInt32 LabelODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (!Live(heap, obj, sizeof(LabelObject)) || frame == nullptr || record == nullptr) return 0;
  // Drag commands are finished here, as CosmODoitMethod has no case for them.
  if (command == kCmdDragOver || command == kCmdDrop) {
    if (!CosmFrameOk(obj, frame, "LabelODoitMethod")) return 0;
    TextRecord text = LabelText(heap, obj);
    if (command == kCmdDragOver) {
      const Rect bounds = ObjHdr(heap, obj)->bounds;
      // Once the pointer leaves the label the mark is removed and 0 ends the drag over it; inside,
      // the mark follows the pointer and kResGoOn asks for more.
      if (!RectHasPoint(record->where, &bounds)) {
        EndDropMark(heap, text);
        return 0;
      }
      PanelPort port(heap);
      if (text != nullptr) TTrackDropCaret(text, PackPoint(record->where));
      return kResGoOn;
    }
    DragIterator it;
    std::memcpy(&it, record->drop.iterator, sizeof it);
    if (it.item == 0) {
      EndDropMark(heap, text);
      return 0;
    }
    return DropTextOnLabel(heap, obj, it);
  }
  const uInt32 r = CosmODoitMethod(heap, obj, frame, command, record);
  if (r & kResNoMemory) return r;
  // The decoration's doit does nothing for kCmdText, so the edit happens here; a hidden label
  // takes no text.
  if (command == kCmdText && !(FlagsOf(heap, obj) & kObjHidden)) return uInt32(OEditObjText(heap, obj, record, 0));
  return r;
}

int32 MultiLabelOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  int32 r = CosmOEventMethod(heap, obj, event, frame, reply);
  if (r == 0 || !Live(heap, obj, sizeof(MultiLabelObject))) return r;
  const uInt32 flags = FlagsOf(heap, obj);
  const bool editable = !(flags & kObjTextLocked) && gTypeDefContext == 0;
  if (!editable) return r;
  // Just a label with kObjIndicator set takes a click as text. Without that flag the click stays a
  // track command, which lets the owning control, such as a Boolean, use it.
  if (event->mode == kObjEventClick && (flags & kObjIndicator)) {
    reply->key.text = LabelText(heap, obj);
    reply->key.owner = obj;
    return kCmdText;
  }
  if (event->mode == kObjEventIdle && (flags & kObjIndicator)) {
    reply->idle.cursor = 11;
    return kCmdIdle;
  }
  if (event->mode == kObjEventDrag && EditMode(heap)) LabelBeginTextDrop(heap, obj, frame, reply, &r);
  return r;
}

// After the label's own edit, copies the text shown back into the list of item texts, at the index
// given by the owning control's value. Shift in a key event can also add a new item behind it.
uInt32 MultiLabelODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  uInt32 r = LabelODoitMethod(heap, obj, frame, command, record);
  if ((r & kResNoMemory) || command != kCmdText || !Live(heap, obj, sizeof(MultiLabelObject))) return r;
  const bool key = KeyEvent(record);
  // Nothing needs storing unless the text changed; Enter goes on regardless, since with Shift it
  // adds an item even after no edit.
  if (!(r & kResTextChanged) && !(key && KeyCode(record) == vkEnter)) return r;
  const PanelObjHeader* h = ObjHdr(heap, obj);
  const int32 partId = h->partId;
  int32 v = 0;
  if (!OwnerIndexValue(heap, h->owner, obj, &v)) return kResNoMemory;
  Handle list = PanelObj<MultiLabelObject>(heap, obj)->itemTexts;
  int32 n = 0;
  if (list != nullptr && *list != nullptr && AZGetHandleSize(list) >= 4) std::memcpy(&n, *list, 4);
  if (n <= 0) {
    (void)MG_FAILURE("MultiLabelODoitMethod: the item list is empty");
    return r;
  }
  // Keeps the index within the list: with 4 items a value of 7 gives 3 and a value of -1 gives 0.
  const int32 i = PinRange(v, 0, n - 1);
  if (r & kResTextChanged) {
    Handle chars = TGetText(LabelText(heap, obj));
    if (chars == nullptr || *chars == nullptr || AZGetHandleSize(chars) < 4) {
      r = 0;
    } else {
      uInt32 count = 0;
      std::memcpy(&count, *chars, 4);
      // An item is one length byte followed by its characters, so 255 is the longest that fits,
      // and it fills the 256-byte buffer exactly.
      count = std::min<uInt32>({count, uInt32(AZGetHandleSize(chars) - 4), 255u});
      uInt8 item[256];
      item[0] = uInt8(count);
      std::memcpy(item + 1, *chars + 4, count);
      if (StrListSet(list, item, i) != kNoErr) return r | kResNoMemory;
      // A Boolean's texts come in pairs of off and on: the pressed texts follow at +2.
      if (partId == kPartBoolean2 && n > i + 2) {
        // With 4 texts and the Boolean true, i is 1, so texts 1 and 3 both get the new wording.
        // With just 2 texts there is no pressed pair and this is skipped.
        if (StrListSet(list, item, i + 2) != kNoErr) return r | kResNoMemory;
        (void)OSetBounds(heap, ObjHdr(heap, obj)->owner, nullptr, int32(kPartBoolean2));
      }
    }
  }
  if (partId == kPartItemTexts && key && (record->key.event.data[2] & wmShift)) {
    static const uInt8 kEmpty[1] = {0};
    if (StrListInsert(list, kEmpty, i + 1) != kNoErr) return r | kResNoMemory;
    // Records the new item's index, one behind the current item; the label's text is then emptied
    // to match the empty item just inserted.
    PanelObj<MultiLabelObject>(heap, obj)->word40 = uInt32(i + 1);
    TextRecord text = LabelText(heap, obj);
    if (text != nullptr) {
      if (TSetText(text, nullptr, 0) != kNoErr) return r | kResNoMemory;
      TActivate(text, 0);
    }
    // Reports the added item along with the text and data changes, and kResGoOn, to the callers up
    // the path.
    r |= kResItemAdded | kResTextChanged | kResDataChanged | kResGoOn;
  }
  return r;
}

}  // extern "C"
