// Switching controls and indicators.
#include "ctrlop.h"

#include <algorithm>
#include <cstring>

#include "data.h"
#include "dialog.h"
#include "keytrans.h"
#include "gencode.h"
#include "panldisp.h"
#include "resource.h"
#include "datatype.h"
#include "dbgtools.h"
#include "eventq.h"
#include "exec.h"
#include "fpinval.h"
#include "instr.h"
#include "memory.h"
#include "panelsup.h"
#include "rangebox.h"
#include "showerr.h"
#include "typemgr.h"
#include "viwind.h"

#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "setstate.h"
#include "support.h"
#include "textmgr.h"

namespace {

// While this flag is set in a slide's header, SlideOSetIndicatorMethod leaves the visibility of
// parts 6 and 7 as it is.
constexpr uInt32 kSlideKeepsArrows = 0x800000;
constexpr uInt32 kModPanelDefaults = 0x24000000;  // the modification mask of new default values
constexpr int16 kPartArrowUp = 2, kPartArrowDown = 3, kPartSlider6 = 6, kPartSlider7 = 7;

// Sets or clears flag 1 (the object's first word); 1 when it changed.
uInt32 OwnFlag(ObjHeap heap, ObjID id, int32 indicator) {
  // The flag word is edited in place through a raw pointer, so no call that could move the heap's
  // blocks may come between reading it and the toggle below.
  uInt32* flags = reinterpret_cast<uInt32*>(ObjAddr(heap, id));
  bool is = (*flags & kObjIndicator) != 0;
  // Both sides are compared as truth values, so an indicator of 5 equals a set flag and answers 0.
  // The toggle below therefore runs only when the bit differs, which makes it land on the
  // requested state.
  if ((indicator != 0) == is) return 0;
  *flags ^= kObjIndicator;
  return 1;
}

// Passes the switch on to the parts that carry partId and joins their answers, so one changed part
// is enough for a nonzero result.
uInt32 ToParts(ObjHeap heap, ObjID id, int16 partId, int32 indicator) {
  uInt32 changed = 0;
  ObjID parts = PanelObj<DataDisplayObject>(heap, id)->parts;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    // The list is looked up from the object again on each turn, because the OSetIndicator call
    // below may disturb what was read before; only the count is fixed at the start.
    ObjID p = OListAt(heap, PanelObj<DataDisplayObject>(heap, id)->parts, i);
    // The id must be in use and its object at least header-sized before partId can be read from
    // it.
    if (p != 0 && ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader))) && ObjHdr(heap, p)->partId == partId)
      changed |= uInt32(OSetIndicator(heap, p, indicator));
  }
  return changed;
}

// The common end of the numeric and slide switches. The caller passes in what it has already
// changed, so that a change in its own parts alone still brings the layout and redraw below.
uInt32 NumSteps(ObjHeap heap, ObjID id, int32 indicator, uInt32 changed) {
  changed |= OwnFlag(heap, id, indicator);
  // The arrows belong to controls: indicator 0 shows them, any other value hides them.
  changed |= uInt32(SetPartsVisible(heap, id, kPartArrowUp, indicator == 0));
  changed |= uInt32(SetPartsVisible(heap, id, kPartArrowDown, indicator == 0));
  // The area is invalidated on both sides of the layout: first where the object was, then where it
  // ends up. With only one of the two, a change of size could leave old pixels or miss new ones.
  if (changed != 0) {
    (void)OInval(heap, id, 0);
    (void)OSetBounds(heap, id, nullptr, 0);
    (void)OInval(heap, id, 0);
  }
  return changed;
}

}  // namespace

extern "C" {

uInt32 DCOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) { return OwnFlag(heap, id, indicator); }
uInt32 DDOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) { return OwnFlag(heap, id, indicator); }

// Keeps the controller and its control in the same state; the answer is nonzero when either of
// them changed.
uInt32 FPDCOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = OwnFlag(heap, id, indicator);
  ObjID control = PanelObj<FPDataControllerObject>(heap, id)->control;
  if (control != 0) changed |= uInt32(OSetIndicator(heap, control, indicator));
  return changed;
}

// Switches the elements before the cluster itself, since showing or hiding an element's arrows can
// alter the rectangles that the cluster is then fitted to.
uInt32 ClusterOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = 0;
  ObjID members = PanelObj<ClusterObject>(heap, id)->elements;
  for (int32 i = 0, n = OListCount(heap, members); i < n; ++i) {
    ObjID m = OListAt(heap, PanelObj<ClusterObject>(heap, id)->elements, i);
    if (m != 0) changed |= uInt32(OSetIndicator(heap, m, indicator));
  }
  // This runs even when no element reported a change, and its answer counts as a change of the
  // cluster.
  changed |= uInt32(UnionShownPartRects(heap, id, 0));
  // The bitwise or has no short circuit, so the cluster's own flag is updated whatever the
  // elements answered. A logical or would skip it after the first change.
  return changed | OwnFlag(heap, id, indicator);
}

uInt32 ArrayOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = 0;
  if (ObjID elem = PanelObj<ArrayObject>(heap, id)->element; elem != 0) {
    uInt32 c = uInt32(OSetIndicator(heap, elem, indicator));
    // CalcElementRect is called only after the element changed; when it answers 0, the content
    // part is invalidated here.
    if (c != 0 && CalcElementRect(heap, id) == 0)
      if (ObjID cell = OFindPart(heap, id, kContentRectID, 0)) (void)OInval(heap, cell, 0);
    changed |= c;
  }
  return changed | OwnFlag(heap, id, indicator);
}

uInt32 StringOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = OwnFlag(heap, id, indicator);
  // The switch moves no parts of a string, so a redraw is enough and no layout is asked for.
  if (changed != 0) (void)OInval(heap, id, 0);
  return changed;
}
uInt32 PathOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  return StringOSetIndicatorMethod(heap, id, indicator);
}

uInt32 NumOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) { return NumSteps(heap, id, indicator, 0); }

uInt32 SlideOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = 0;
  // The arrows of parts 2 and 3 are still handled by NumSteps; the flag spares only these two
  // parts.
  if ((ObjHdr(heap, id)->flags & kSlideKeepsArrows) == 0) {
    changed |= uInt32(SetPartsVisible(heap, id, kPartSlider6, indicator == 0));
    changed |= uInt32(SetPartsVisible(heap, id, kPartSlider7, indicator == 0));
  }
  // The value display part is switched before NumSteps, so that its change is counted when
  // NumSteps decides on the layout.
  changed |= ToParts(heap, id, kPartValueDisplay, indicator);
  return NumSteps(heap, id, indicator, changed);
}

// Switches the value display parts and the graph's own flag. It asks for no redraw or layout
// itself, beyond what the parts do in their own switches.
uInt32 GraphOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = ToParts(heap, id, kPartValueDisplay, indicator);
  return changed | OwnFlag(heap, id, indicator);
}

uInt32 RefNumOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = 0;
  if (ObjID inner = PanelObj<RefNumObject>(heap, id)->inner; inner != 0) {
    changed |= uInt32(OSetIndicator(heap, inner, indicator));
    // The frame is fitted on each call with an inner object, even when that object was already in
    // the wanted state, and a change of the frame counts in the answer.
    changed |= uInt32(RefNumFitFrame(heap, id));
  }
  return changed | OwnFlag(heap, id, indicator);
}

uInt32 TypeDefOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator) {
  uInt32 changed = 0;
  if (ObjID inner = OFindPart(heap, id, kPartTypeDefInner, 0); inner != 0) {
    uInt32 c = uInt32(OSetIndicator(heap, inner, indicator));
    // The outer bounds follow the inner object, so they are worked out again only when the inner
    // one changed.
    if (c != 0) (void)OSetBounds(heap, id, nullptr, 0);
    changed |= c;
  }
  return changed | OwnFlag(heap, id, indicator);
}

// With makeDefault nonzero it ends by marking the document modified, without a redraw; with 0 it
// redraws the panel's elements and renews the range marks. The answer is that of ExecCodeSel12, or
// 0 without a usable panel or data space.
uInt32 PanelResetValues(ObjHeap heap, int32 makeDefault) {
  RelinkMarkedVIs();
  const ObjHeapHdrExtension* root = heap != nullptr ? HeapRoot(heap) : nullptr;
  if (root == nullptr || !ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject)))) return 0;
  DataSpaceHandle ds = reinterpret_cast<DataSpaceHandle>(PanelObj<FrontPanelObject>(heap, root->top)->dataSpace);
  // A missing data space gives the answer 0 but does not stop the work below.
  uInt32 answer = ds != nullptr && *ds != nullptr ? ExecCodeSel12(ds, uInt32(makeDefault)) : 0;
  if (makeDefault != 0) {
    MarkDocModified(reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi), nullptr, kModPanelDefaults);
    return answer;
  }
  // The root is looked up again here, since the pointer taken at the top need not have survived
  // the calls in between.
  ObjID top = HeapRoot(heap)->top;
  // The count and the list are read afresh on every turn, so the loop follows the list as it
  // stands then.
  for (int32 i = 0; i < OListCount(heap, PanelObj<FrontPanelObject>(heap, top)->cluster.elements); ++i) {
    ObjID dco = OListAt(heap, PanelObj<FrontPanelObject>(heap, top)->cluster.elements, i);
    if (dco != 0 && ObjIDInUse(heap, dco, 4)) (void)OInval(heap, dco, 1);
  }
  // The reset values may lie out of range: a panel that checks ranges marks them again.
  if (PanelObj<DataDisplayObject>(heap, top)->rangeWord & kRangeChecked) (void)UpdateRangeFlags(heap, top, 1);
  return answer;
}

}  // extern "C"

// ---- Reply checks ----

namespace {

constexpr int32 kReplyDataChanged = 0x8, kReplyResized = 0x80, kReplyBoundsChanged = 0x400;
constexpr uInt32 kSlotPanelChanged = 0x2;  // data-space slot flags: the panel changed the value

// Both bits are tested together: 0x100 alone passes, while 0x200, 0x300 and 0 fail. A plain test
// of bit 0x100 would wrongly accept 0x300.
bool Checked(uInt16 word) { return (word & 0x300) == 0x100; }
uInt16 RangeWord(ObjHeap heap, ObjID id) { return PanelObj<DataDisplayObject>(heap, id)->rangeWord; }

// Whether one of the object's parts follows the part id.
bool HasPartAnchoredTo(ObjHeap heap, ObjID obj, int32 partId) {
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (p != 0 && ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader))) && ObjHdr(heap, p)->anchorPartId == partId)
      return true;
  }
  return false;
}

// The layout is always done; redraw only decides whether the areas before and after it are
// invalidated.
void Relayout(ObjHeap heap, ObjID obj, int32 partId, bool redraw) {
  if (redraw) (void)OInval(heap, obj, kInvalAll);
  (void)OSetBounds(heap, obj, nullptr, partId);
  if (redraw) (void)OInval(heap, obj, kInvalAll);
}

// Only reports the id. The callers go on to the layout with it in either case.
void NoteBadPartId(int32 partId) {
  if (!PartIDIsValid(partId)) (void)DbgPrintf("bad partID in DDOCheckReply -- partID %ld", long(partId));
}

// Id 0 stands for no object and is rejected before the heap is asked.
bool Usable(ObjHeap heap, ObjID id, int32 size) { return id != 0 && ObjIDInUse(heap, id, size); }

}  // namespace

extern "C" {

// Handles the resizing of a part and hands the reply bits back unchanged, so the caller can pass
// them on.
int32 DDOCheckReply(ObjHeap heap, ObjID obj, int32, int32 partId, int32 bits) {
  if (bits == 0 || !Usable(heap, obj, int32(sizeof(DataDisplayObject)))) return bits;
  if (bits & kReplyResized) {
    NoteBadPartId(partId);
    // A redraw is needed when another part is anchored to the resized one and so moves with it, or
    // when the object's range is being checked.
    Relayout(heap, obj, partId, HasPartAnchoredTo(heap, obj, partId) || Checked(RangeWord(heap, obj)));
  }
  return bits;
}

int32 DDOCheckReplyScale(ObjHeap heap, ObjID obj, int32, int32 partId, int32 bits) {
  if (bits == 0 || !Usable(heap, obj, int32(sizeof(DataDisplayObject)))) return bits;
  if (bits & kReplyResized) {
    NoteBadPartId(partId);
    // These part ids redraw even when nothing is anchored to them. Unlike in DDOCheckReply, the
    // range word plays no role.
    const bool always = partId == 45 || partId == 40 || partId == 27;
    Relayout(heap, obj, partId, always || HasPartAnchoredTo(heap, obj, partId));
  }
  return bits;
}

int32 FPCheckReply(ObjHeap heap, ObjID panel, ObjID item, int32 bits) {
  if (bits == 0 || !Usable(heap, panel, int32(sizeof(FrontPanelObject)))) return bits;
  // For an item whose range is checked, the reply is replaced by the answer of
  // NoteItemRangeStatus, and the test for resizing below goes by that new value.
  if (item != 0 && (bits & (0x2 | kReplyDataChanged)) && Usable(heap, item, int32(sizeof(DataDisplayObject))) &&
      Checked(RangeWord(heap, item)))
    bits = int32(NoteItemRangeStatus(heap, panel, item, uInt32(bits)));
  if (bits & (kReplyResized | kReplyBoundsChanged)) {
    ObjHdr(heap, panel)->flags |= kFPMarksStale;
    InvalContentRect(heap);
  }
  return bits;
}

int32 DCOCheckReply(ObjHeap heap, ObjID controller, ObjID, int32 bits) {
  if (bits == 0 || !Usable(heap, controller, int32(sizeof(FPDataControllerObject)))) return bits;
  if (!(bits & kReplyDataChanged)) return bits;
  FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, controller);
  Handle ds = GetFPDataSpace(heap);
  // The offset is widened to 64 bits so that adding 4 cannot overflow. An offset of 0 or less
  // means no slot, and all four bytes must lie inside the handle.
  const int64 at = int64(c->itemOffset);
  if (ds != nullptr && *ds != nullptr && at > 0 && at + 4 <= DZGetHandleSize(ds)) {
    // The word is copied out and back rather than accessed through a cast pointer, so the slot
    // needs no alignment.
    uInt32 word;
    std::memcpy(&word, static_cast<uInt8*>(*ds) + at, 4);
    word |= kSlotPanelChanged;
    std::memcpy(static_cast<uInt8*>(*ds) + at, &word, 4);
  }
  c = PanelObj<FPDataControllerObject>(heap, controller);
  const uInt16 status = uInt16(c->dco.status);
  if (Checked(status)) {
    // The reply bit alone decides the new status: out of range when set, otherwise 0. Bits outside
    // kRangeStatusMask are kept.
    const uInt16 range = (bits & kReplyOutOfRange) ? kRangeOutOfRange : 0;
    c->dco.status = int16((status & ~kRangeStatusMask) | range);
  }
  return bits;
}

// A data change in a cluster with range checking goes through RangeCheckNumeric, whose answer
// becomes the reply; otherwise the bits pass through unchanged.
int32 ClusterCheckReply(ObjHeap heap, ObjID cluster, ObjID, int32 bits) {
  if (bits == 0 || !Usable(heap, cluster, int32(sizeof(DataDisplayObject)))) return bits;
  if ((bits & kReplyDataChanged) && Checked(RangeWord(heap, cluster)))
    bits = int32(RangeCheckNumeric(heap, cluster, nullptr, uInt32(bits)));
  return bits;
}

int32 ArrayCheckReply(ObjHeap heap, ObjID array, ObjID part, int32 bits) {
  return ClusterCheckReply(heap, array, part, bits);
}

int32 RefNumCheckReply(ObjHeap heap, ObjID refnum, ObjID, int32 bits) {
  if (bits == 0 || !Usable(heap, refnum, int32(sizeof(RefNumObject)))) return bits;
  if (!(bits & kReplyResized)) return bits;
  const ObjID inner = PanelObj<RefNumObject>(heap, refnum)->inner;
  const ObjID content = OFindPart(heap, refnum, kContentRectID, 0);
  if (Usable(heap, inner, int32(sizeof(PanelObjHeader))) && content != 0) {
    // When the inner object's bounds already equal the content rectangle, the frame fits, and
    // redrawing the value is enough. Otherwise the frame is fitted between two full invalidations.
    const Rect a = ObjHdr(heap, inner)->bounds, b = ObjHdr(heap, content)->bounds;
    if (std::memcmp(&a, &b, sizeof a) == 0) {
      (void)OInval(heap, refnum, kInvalValue);
      return bits;
    }
  }
  (void)OInval(heap, refnum, kInvalAll);
  // The layout starts from the container frame and is skipped when RefNumFitFrame had nothing to
  // change.
  if (RefNumFitFrame(heap, refnum)) (void)OSetBounds(heap, refnum, nullptr, int32(kPartContainerFrame));
  (void)OInval(heap, refnum, kInvalAll);
  return bits;
}

}  // extern "C"

// ---- Key filters of numeric text ----

namespace {

// The character sets of number text: prefixes of the first are taken by type and format.
constexpr char kNumberChars[] = "0123456789Ee+-infINFaArgRG";
// All 24 characters are used for hexadecimal; the count is passed at the call, so it must follow
// any change of this string.
constexpr char kHexChars[] = "0123456789aAbBcCdDeEfF+-";
constexpr char kBinOctChars[] = "01+-01234567+-";  // binary: the first four, octal: the other ten

// The length is explicit because the sets are prefixes or slices of longer strings. Characters are
// compared as unsigned bytes, so ch must be 0 to 255.
bool InSet(int32 ch, const char* set, int32 n) {
  for (int32 i = 0; i < n; ++i)
    if (uInt8(set[i]) == ch) return true;
  return false;
}

int16 KeyVCode(const WEvent& e) { return int16(e.data[4] & 0xFFFF); }
// The key code fills only the low 16 bits of the word; the high half is kept.
void SetKeyVCode(WEvent* e, int16 v) { e->data[4] = (e->data[4] & 0xFFFF0000u) | uInt16(v); }

}  // namespace

extern "C" {

int32 NumCharIsValid(int32 ch, int16 numType, int16 format) {
  ch &= 0xFF;
  // Backspace and delete edit the text rather than add to it, so they pass for every type and
  // format.
  if (ch == 8 || ch == 0x7F) return 1;
  const bool integerForm = format == kFmtHex || format == kFmtOct || format == kFmtBin;
  // This test comes before the type is looked at, so even an integer type takes the decimal point
  // unless the format is hexadecimal, octal or binary.
  if (!integerForm && ch == NumDecimalPoint()) return 1;
  if (format == kFmtBin) return InSet(ch, kBinOctChars, 4);
  if (format == kFmtOct) return InSet(ch, kBinOctChars + 4, 10);
  if (format == kFmtHex) return InSet(ch, kHexChars, 24);
  // The first 22 characters cover digits, exponent, signs and the letters of Inf and NaN; these
  // formats add the colon.
  if (format >= 200 && format <= 299) return ch == ':' || InSet(ch, kNumberChars, 22);
  // Date and time formats take the separators of the preferences, space, line feed and the letters
  // of am and pm, besides the 22 number characters.
  if (format >= 512 && format <= 1536) {
    const DateTimePrefsRecord* dt = DateTimePrefs();
    if (dt != nullptr && (ch == (dt->timeSeparator & 0xFF) || ch == (dt->dateSeparator & 0xFF))) return 1;
    if (ch == ' ' || ch == 10) return 1;
    switch (ch) {
      case 'a':
      case 'A':
      case 'p':
      case 'P':
      case 'm':
      case 'M': return 1;
      default: return InSet(ch, kNumberChars, 22);
    }
  }
  // Here the type picks the length of the prefix. The minus is the 14th character, so signed types
  // (14) accept it and unsigned ones (13) do not.
  switch (NumTypeClass(numType)) {
    case kClassComplex: return InSet(ch, kNumberChars, 26);
    case kClassSigned: return InSet(ch, kNumberChars, 14);
    case kClassUnsigned: return InSet(ch, kNumberChars, 13);
    default: return InSet(ch, kNumberChars, 22);
  }
}

// Answers 1 when the key may go to the number text. It may rewrite the event on the way, so the
// caller must go on with the changed event.
int32 NumTextIsValid(ObjReply* key, int16 numType, int16 format) {
  if (key == nullptr) return 0;
  WEvent& e = key->key.event;
  if (e.code != weKey && e.code != weKeyRepeat) return 0;
  const uInt32 ch = e.data[3] & 0xFF;
  // A line feed is turned into Enter first, and Shift with Enter then into a line feed. A shifted
  // line feed so passes through both steps and ends as a character, which only the date and time
  // formats accept.
  if (KeyVCode(e) == vkAscii && ch == 10) SetKeyVCode(&e, vkEnter);
  if ((e.data[2] & wmShift) && KeyVCode(e) == vkEnter) {
    SetKeyVCode(&e, vkAscii);
    e.data[3] = (e.data[3] & ~0xFFu) | 10;
  }
  switch (KeyVCode(e)) {
    case vkClear:
    case vkEnter:
    case vkUp:
    case vkDown:
    case vkLeft:
    case vkRight:
    case vkDelete:
    case vkHome:
    case vkEnd:
    case vkCut:
    case vkCopy:
    case vkRestore:
    case vkFinish: return 1;
    case vkAscii: return NumCharIsValid(int32(e.data[3] & 0xFF), numType, format);
    case vkPaste: {
      // Every pasted character must be valid; spaces pass.
      Handle chars = key->key.text != nullptr ? TGetText(TextRecord(key->key.text)) : nullptr;
      // With no text to look at there is nothing to refuse, so the paste is let through.
      if (chars == nullptr || *chars == nullptr) return 1;
      // The text is a long string: a 32-bit length, then the characters.
      const int32 size = AZGetHandleSize(chars);
      int32 n = 0;
      if (size >= 4) std::memcpy(&n, *chars, 4);
      // The stored length is held to what the handle really contains: 50 in a handle of 24 bytes
      // becomes 20. A handle shorter than four bytes gives no characters.
      n = n < 0 ? 0 : n > size - 4 ? size - 4 : n;
      for (int32 i = 0; i < n; ++i) {
        const int32 c = uInt8((*chars)[4 + i]);
        // One bad character refuses the whole paste. Spaces are let through here although most
        // formats refuse a typed one.
        if (c != ' ' && !NumCharIsValid(c, numType, format)) return 0;
      }
      return 1;
    }
    default: return 0;
  }
}

}  // extern "C"

// ---- Operability and default values ----

namespace {

constexpr MgErr kErrNoOperateData = 1010;

}  // namespace

extern "C" {

int32 CtlIsOperable(ObjHeap heap, ObjID obj) {
  if (heap == nullptr || *heap == nullptr || obj == 0 || !ObjIDInUse(heap, obj, 0) || HeapRoot(heap) == nullptr)
    return 0;
  auto vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
  // Without a VI the state counts as 0, which makes indicators inoperable and other objects
  // operable.
  const uInt32 state = vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
  // The order of the tests matters: a pending update allows everything, even an indicator, before
  // the object is looked at.
  if (state & kVIStateUpdatePending) return 1;
  // An object too small to hold a panel header has no part id or flags to read, so it is answered
  // before the header is used.
  if (ObjGetSize(heap, obj) < int32(sizeof(PanelObjHeader))) return 1;
  const PanelObjHeader* h = ObjHdr(heap, obj);
  if (state & kVIStateRetrieval) return PartOperableForTracking(h->partId) ? 1 : 0;
  if (h->flags & kObjIndicator) {
    // An indicator can be operated only in run state 7, or in 9 with bit 0x80 also set.
    const uInt32 run = state & kVIStateExecMask;
    return run == 7 || (run == 9 && (state & 0x80)) ? 1 : 0;
  }
  return 1;
}

int32 ObjAlwaysFalse(ObjHeap, ObjID) { return 0; }

// Copies the current value to the default when makeDefault is nonzero, else the default to the
// value. Returns 0 when done and 1 after reporting the error.
int32 CtlDefaultValue(ObjHeap heap, ObjID object, int32 makeDefault) {
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, object)->typeId));
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
  auto refuse = [] {
    (void)ReportError(kErrNoOperateData, nullptr);
    return 1;
  };
  if (td == nullptr) return refuse();
  // A Boolean is a single bit in a shared word of the data space, so it cannot go through CopyData
  // like the other types; OGetData answers a bit address here instead of a pointer.
  if (td->code == kTDBoolean) {
    Handle ds = nullptr;
    const int32 bit = OGetData(heap, object, ObjID(0), kGetDataValue, &ds);
    // The 32-bit answer is an address. It goes through an unsigned type so that a set top bit is
    // not spread over the upper half of a wider pointer.
    auto* deflt =
        reinterpret_cast<uInt16*>(uintptr_t(uInt32(OGetData(heap, object, ObjID(0), kGetDataDefault, nullptr))));
    if (bit == 0 || ds == nullptr || *ds == nullptr || deflt == nullptr) return refuse();
    uInt16 word;
    std::memcpy(&word, *ds + BitAddressWord(bit), 2);
    // The default keeps the Boolean in its top bit: 0x8000 for true, 0 for false. The shown value
    // does not change, so there is no redraw.
    if (makeDefault) {
      *deflt = (word & BitAddressMask(bit)) ? 0x8000 : 0;
      MarkDocModified(vi, nullptr, kModPanelDefaults);
      return 0;
    }
    // Only the object's own bit is changed, since the other bits of the word may belong to other
    // values.
    word = (*deflt & 0x8000) ? uInt16(word | BitAddressMask(bit)) : uInt16(word & ~BitAddressMask(bit));
    std::memcpy(*ds + BitAddressWord(bit), &word, 2);
    if (PanelObj<DataDisplayObject>(heap, object)->rangeWord & kRangeChecked) (void)SetRangeStatus(heap, object, deflt);
    (void)OInval(heap, object, 1);
    return 0;
  }
  void* value = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, object, ObjID(0), kGetDataValue, nullptr))));
  void* deflt = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, object, ObjID(0), kGetDataDefault, nullptr))));
  if (value == nullptr || deflt == nullptr) return refuse();
  if (makeDefault) {
    (void)CopyData(td, value, deflt);
    MarkDocModified(vi, nullptr, kModPanelDefaults);
    return 0;
  }
  (void)CopyData(td, deflt, value);
  // The restored value may differ in range from the old one, so its status is set again before the
  // redraw.
  if (PanelObj<DataDisplayObject>(heap, object)->rangeWord & kRangeChecked) (void)SetRangeStatus(heap, object, value);
  (void)OInval(heap, object, 1);
  return 0;
}

}  // extern "C"

// ---- Text setting and the description dialog ----

namespace {
// The description dialog: its 'DLG2', window kind, items and the list of its title format.
constexpr int32 kDescDialogId = 1300, kDescDialogKind = 13, kDescTitleList = 11230;
constexpr int32 kDescOK = 1, kDescCancel = 2, kDescText = 3, kDescTitle = 4;
}  // namespace

extern "C" {

// Works in one of three ways. A length of 0 or more with text replaces the text, without text it
// only recalculates, and a negative length sends a key, with text carrying the character rather
// than an address.
uInt32 CtlSetText(ObjHeap heap, ObjID obj, const uInt8* text, int32 length, int32 key, uInt32 modifiers) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(LabelObject)))) {
    (void)MG_FAILURE("CtlSetText: no text part");
    return 0;
  }
  uInt32 flags = ObjHdr(heap, obj)->flags;
  const ObjID owner = ObjHdr(heap, obj)->owner;
  // Only the local copy of the flags is changed: for a text owned by a numeric, bit 0x40000 no
  // longer asks for automatic sizing, while 0x20000 still does.
  if (owner != 0 && ObjIDInUse(heap, owner, 0) && IsKindOfClass(heap, owner, kClassNumeric)) flags &= ~0x40000u;
  uInt32 autoSize = flags & 0x60000u;
  TextRecord rec = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, obj)->text);
  if (rec == nullptr || *rec == nullptr) {
    (void)MG_FAILURE("CtlSetText: the part has no text record");
    return 0;
  }
  uInt32 reply = 0;
  if (length >= 0 && text != nullptr) {
    if (flags & kLabelEscaped) {
      // The conversion reads a long string: {i32 length, the characters}.
      Ptr block = AZNewPtr(length + 4);
      // This leaves at once, before any layout; the failures further down still reach the sizing
      // at the end.
      if (block == nullptr) return kResNoMemory;
      std::memcpy(block, &length, 4);
      if (length > 0) std::memcpy(block + 4, text, size_t(length));
      const MgErr e = TSetTextEscaped(block, rec);
      // The block is released before the result is examined, so no outcome of the conversion can
      // leak it.
      AZDisposePtr(block);
      if (e == kErrMemFull) {
        reply = kResNoMemory;
      } else if (e != kNoErr) {
        (void)MG_FAILURE("CtlSetText: the codes conversion failed");
        reply = kResNoMemory;
      }
    } else if (TSetText(rec, text, uInt32(length)) != kNoErr) {
      reply = kResNoMemory;
    }
  } else if (length >= 0) {
    TRecalc(rec);
  } else {
    TKey(rec, key, uInt32(uintptr_t(text)), modifiers, 1);
    // Moving the cursor or copying does not alter the text, so no sizing follows. The range test
    // relies on the four arrow codes being consecutive.
    if ((key >= vkUp && key <= vkRight) || key == vkCopy) autoSize = 0;
  }
  if (autoSize != 0) {
    (void)OInval(heap, obj, 1);
    (void)OSetBounds(heap, obj, nullptr, 0);
    (void)OInval(heap, obj, 1);
    // The bit is joined to the reply, so an earlier memory failure is still reported beside the
    // new layout.
    reply |= kResRelayout;
  }
  return reply;
}

int32 DescDlgFilter(WEvent* event, ObjHeap dialog, uInt32 userData) {
  if (event == nullptr) return 0;
  int32 item = 0;
  // The cancel event is mapped to the number of the Cancel item, so both ways of cancelling end in
  // the same branch.
  if (event->code == weDlgCancel) item = 2;
  else if (event->code == weDlgValueChanged && (event->data[1] & kDlgChangeDone)) item = int32(event->data[0]);
  if (item == kDescOK) DlgEndModal(dialog, 1);
  else if (item == kDescCancel) DlgEndModal(dialog, 0);
  else if (item == kDescText) {
    // The user data is the address of the caller's edited variable, which must stay alive as long
    // as the dialog does.
    if (auto* changed = reinterpret_cast<int32*>(uintptr_t(userData))) *changed = 1;
    DbgPrintf(" string value changed ");
  }
  return 0;
}

// Returns 1 only when the stored text was replaced. The handle in *text may be exchanged for a new
// one, or be null on return when the text is empty, so the caller must not keep the old one.
int32 DescriptionDialog(Handle* text, ConstPStr name, int32 readOnly, int32 noFocus) {
  // Set by the filter on any edit of the text; the answer goes by what is stored instead, so
  // that a cancelled edit answers 0.
  int32 edited = 0;
  // The filter holds the address of a local variable, so every return after the dialog is open has
  // to dispose of it first.
  DialogHandle d = DlgNewFromRsrc(RunTimeState.runTimeRsrc, kDescDialogId, nullptr, kDescDialogKind, DescDlgFilter,
                                  uInt32(uintptr_t(&edited)));
  if (d == nullptr) {
    (void)MG_FAILURE("DescriptionDialog: the dialog cannot be opened");
    return 0;
  }
  // A reader gets no Cancel button, and the text's control becomes an indicator.
  if (readOnly) {
    DlgHideItem(d, kDescCancel);
    const ObjID dco = DlgGetItemObj(d, kDescText);
    const ObjID ctl = dco != 0 ? PanelObj<FPDataControllerObject>(d, dco)->control : 0;
    if (ctl != 0) (void)OSetIndicator(d, ctl, 1);
  }
  uInt8 format[256] = {0}, title[256] = {0};
  // The fallback is a Pascal string: the length byte 14, then the 14 characters, 15 bytes in all.
  // It serves when the resource cannot be read or is empty.
  if (RGetIndString(RunTimeState.runTimeRsrc, format, kDescTitleList, 1) != kNoErr || format[0] == 0)
    std::memcpy(format, "\x0e%p Description", 15);
  (void)FormatPasToPasStr(title, format, name != nullptr ? name : reinterpret_cast<ConstPStr>("\0"));
  (void)DlgSetItemValue(d, kDescTitle, kDlgValPStr, title);
  DlgSetTextItemFlag(d, kDescTitle, 1);
  if (WindowRef w = HeapRoot(d)->window) WSetTitle(w, title);
  int32 changed = 0;
  // A null handle is given a zero length, so that the dialog and the comparison below have a long
  // string to work with. If it stays empty, it ends as null again and the answer is 0.
  if (text != nullptr && *text == nullptr) {
    *text = AZNewHandleClear(4);
    if (*text == nullptr) {
      DlgDispose(d);
      return 0;
    }
  }
  if (text != nullptr) (void)DlgSetItemValue(d, kDescText, kDlgValLStr, text);
  DlgPosition(d, kDlgCentre, kDlgCentre);
  if (!noFocus) (void)DlgSetKeyFocus(d, kDescText, 0, 0x7FFFFFFF);
  const int32 ended = DlgRunModal(d);
  // A text still being edited counts as typed.
  if (ended == 1 && !readOnly) (void)CommitKeyFocus(d);
  if (ended == 1 && !readOnly && text != nullptr) {
    // If this allocation fails, the old text stays and the answer remains 0.
    Handle now = AZNewHandle(4);
    if (now != nullptr) {
      DlgGetItemValue(d, kDescText, kDlgValLStr, &now);
      // A handle too short for a length counts as different, so LongStrCompare never reads a
      // length that is not there.
      const bool same = *text != nullptr && AZGetHandleSize(now) >= 4 &&
                        LongStrCompare(reinterpret_cast<const LStr*>(*now), reinterpret_cast<const LStr*>(**text)) == 0;
      if (same) {
        AZDisposeHandle(now);
      } else {
        // The old handle is released and the new one takes its place, so exactly one of the two
        // survives on either branch.
        if (*text != nullptr) AZDisposeHandle(*text);
        *text = now;
        changed = 1;
      }
    }
  }
  if (text != nullptr && *text != nullptr) {
    int32 n = 0;
    if (AZGetHandleSize(*text) >= 4) std::memcpy(&n, **text, 4);
    // An empty description is stored as null. Clearing an existing one still answers 1, because
    // changed was set before.
    if (n <= 0) {
      DbgPrintf(" empty string no label saved ");
      AZDisposeHandle(*text);
      *text = nullptr;
    }
  }
  (void)edited;
  DlgDispose(d);
  return changed;
}

}  // extern "C"
