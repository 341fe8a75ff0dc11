// oSelect (29): operations on the selection carried to every object of a panel, and the data
// operations of arrays and tables on their own selection (see fpselsup.h).
#include "fpselsup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "arrays.h"
#include "color.h"
#include "copy.h"
#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "fpinit.h"
#include "fpinval.h"
#include "fpselect.h"
#include "graphcr2.h"
#include "instr.h"
#include "listbox.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panel.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "plotsupp.h"
#include "rangebox.h"
#include "scalesup.h"
#include "setstate.h"
#include "size.h"
#include "support2.h"
#include "table.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

extern "C" {
// Transfer sets this to the heap it copies from just around OAddObject and puts the earlier value
// back afterwards, so that code run by the add can tell where the copy came from. Saving the old
// value, not clearing to null, keeps an outer transfer's setting when transfers nest.
ObjHeap gTransferSourceHeap = nullptr;
}

namespace {

// Change flags of sub 32 (record word 3).
constexpr uInt32 kStyleFont = 0x1, kStyleJust = 0x2, kStyleStyle = 0x4, kStyleWhole = 0x8, kStyleOwnerSelected = 0x10,
                 kStyleKeyFocus = 0x20;
// Tested in record word 2 of sub 12. With it Transfer also copies an object still flagged
// kObjNotOnPanelYet, and StringOSelectMethod trims the copy it made.
constexpr uInt32 kTransferDataOp = 0x100000;
// A mask over TypeCompare's result: one of these bits is enough to refuse a value. Differences
// outside the mask pass, and PasteValue then converts from the source type to the control's own.
constexpr uInt32 kPasteTypeDifferences = 0x7FC0;
constexpr uInt32 kModNewCopy = 0x80000001u, kModMovedIn = 0x80000008u, kModMoved = 0x80001000u, kModRefit = 0x80000400u;

// ID 0 stands for no object. Pass the size of the struct that is going to be read through the ID;
// the default covers the common header alone and is not enough before a cast to a larger object
// type.
bool Usable(ObjHeap heap, ObjID obj, int32 size = int32(sizeof(PanelObjHeader))) {
  return obj != 0 && ObjIDInUse(heap, obj, size);
}
// Puts the object's part ID and ordinal into the shared record. Owners hand r->partId to their
// reply check after OSelect returns, so a method that answers for itself must call this last.
void ReplyOwn(ObjHeap heap, ObjID obj, ObjReply* r) {
  r->partId = ObjHdr(heap, obj)->partId;
  r->ordinal = ObjHdr(heap, obj)->ordinal;
}
void Modified(ObjHeap heap, uInt32 kind) {
  MarkDocModified(reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi), reinterpret_cast<Handle>(heap), kind);
}
// A copy of a list's entries, so that changes to the list during a walk do not matter.
std::vector<ObjID> Entries(ObjHeap heap, ObjID list) {
  // An unusable list gives an empty vector, so callers need no test of their own. The copied IDs
  // can go stale while the walk runs, which is why the loops over them test Usable again before
  // each message.
  std::vector<ObjID> v;
  if (!Usable(heap, list, int32(sizeof(ObjList)))) return v;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) v.push_back(OListAt(heap, list, i));
  return v;
}
// Whether the object is the key-focus object (or owns it) and the record asks for it too.
bool KeyFocusAsked(ObjHeap heap, ObjID obj, const ObjReply* r) {
  if (!(r->words[0] & kStyleKeyFocus)) return false;
  const ObjID focus = HeapRoot(heap)->keyFocus;
  // The focus may sit on the object itself or on something it directly owns; owners further up are
  // not matched.
  return focus != 0 && (focus == obj || (Usable(heap, focus) && ObjHdr(heap, focus)->owner == obj));
}
// Sub 32 acts on this object: it is selected, an owner is, or it holds key focus and 0x20 asks.
bool StyleActs(ObjHeap heap, ObjID obj, int32 sub, const ObjReply* r) {
  // A sub 32 whose word 0 is zero carries no change and restyles nothing, whatever is selected.
  // The 0x10 bit is normally not the sender's: owners such as PassToParts add it on the way down,
  // so the parts of a selected control act although they are not in the selection list themselves.
  return sub == 32 && r->words[0] != 0 &&
         (IsSelected(heap, obj) || (r->words[0] & kStyleOwnerSelected) || KeyFocusAsked(heap, obj, r));
}

// Sends the message to the parts from the last to the first, each through the reply check; 0x10
// added to the change flags for them while the object itself is selected.
uInt32 PassToParts(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r, bool selected) {
  // The record is shared by the whole walk, so word 0 is restored at the end. Without that, the
  // 0x10 added for this object's parts would leak to its siblings and restyle objects nobody
  // selected.
  const uInt32 saved = r->words[0];
  if (selected && sub == 32) r->words[0] |= kStyleOwnerSelected;
  uInt32 result = 0;
  const std::vector<ObjID> parts = Entries(heap, PanelObj<DataDisplayObject>(heap, obj)->parts);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    // An earlier part's handling may have disposed this one, so the copied ID is tested before
    // use.
    if (!Usable(heap, *it)) continue;
    const int32 one = OSelect(heap, *it, sub, r);
    // r->partId is read after OSelect has returned, when it names the part that answered; the
    // check turns that part's answer into bits for this object, and the bits of the walk are
    // joined.
    result |= uInt32(DDOCheckReply(heap, obj, 0, r->partId, one));
  }
  r->words[0] = saved;
  return result;
}

// The object's data and its type; null when it has none.
const TypeDescriptor* TypeOf(ObjHeap heap, ObjID obj) {
  if (!Usable(heap, obj, int32(sizeof(DataDisplayObject)))) return nullptr;
  return GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
}

void CopyValueAcross(ObjHeap heap, ObjID obj, ObjHeap dst, ObjID copy);

// Sub 12 on a selected object: copy it into the destination (or move it within its heap).
uInt32 Transfer(ObjHeap heap, ObjID obj, ObjReply* r) {
  // Record words: 0 container, 2 transfer flags, 3 offset, 6 destination heap. A null heap means a
  // move in place, otherwise a copy is made. The block's link doubles as the mark of a finished
  // transfer: it holds the copy's ID, or the object's own ID after a move. It is left set on
  // success, because StringOSelectMethod reads it to find the copy.
  ObjBlock* block = ObjBlockOf(heap, obj);
  if (block->link != 0) return 0;  // transferred already in this drop
  ObjID container = r->words[0];
  const uInt32 transfer = r->words[2], offset = r->words[3];
  ObjHeap dst = reinterpret_cast<ObjHeap>(uintptr_t(r->words[6]));
  const uInt32 flags = ObjHdr(heap, obj)->flags;
  const ObjID owner = ObjHdr(heap, obj)->owner;
  if (dst != nullptr) {
    // An object not yet on the panel is copied for a data operation and skipped otherwise.
    if ((flags & kObjNotOnPanelYet) && !(transfer & kTransferDataOp)) return 0;
    // Without a container the copy goes beside the original, which makes sense within one heap
    // alone, since an owner's ID means nothing in another. When the owner is a data controller,
    // the controller's owner is taken, so the copy does not become a second child of the
    // controller.
    if (container == 0) {
      if (dst != heap) {
        (void)MG_FAILURE("transfer between heaps without a container");
        return 0;
      }
      container = owner;
      if (Usable(heap, owner) && IsKindOfClass(heap, owner, kClassFPDataController))
        container = ObjHdr(heap, owner)->owner;
    }
    const int32 err = OCopy(heap, obj, dst, offset, dst != heap ? kCopyToOtherPanel : 0);
    // A cancelled copy ends quietly with 0; other errors are answered as out of memory, which
    // makes the panel show its alert.
    if (err == kErrCancelled) return 0;
    if (err != 0) return kResNoMemory;
    // OCopy leaves the copy's ID in the original's link. The ID belongs to the destination heap
    // and must be looked up there.
    const ObjID copy = ObjBlockOf(heap, obj)->link;
    if (!Usable(dst, copy)) {
      (void)MG_FAILURE("transfer: the copy is missing");
      return 0;
    }
    ObjHeap savedSource = gTransferSourceHeap;
    gTransferSourceHeap = heap;
    // A container that is not usable in the destination counts as a refusal, so the copy is
    // disposed below just as when OAddObject turns it down.
    const int32 added = Usable(dst, container) ? OAddObject(dst, container, copy, kOListAppend) : kAddRefused;
    gTransferSourceHeap = savedSource;
    if (added != kAddDone) {
      // A copy the container did not take (refused, or no memory for its lists) belongs to
      // nothing: it goes, so that the destination keeps no orphan.
      if (added != kAddNoMemory) DbgPrintf("transfer: the container refused the copy");
      DisposeObj(dst, copy);
      // The link would otherwise name a disposed object and also make a later visit believe the
      // transfer was done.
      ObjBlockOf(heap, obj)->link = 0;
      return added == kAddNoMemory ? uInt32(kResNoMemory) : 0u;
    }
    // A control copied into another panel has its data there only once it is added: its value
    // follows it then.
    if (dst != heap) CopyValueAcross(heap, obj, dst, copy);
    (void)OInval(dst, copy, 0);
    Modified(dst, kModNewCopy);
    // kResBounds tells the callers that a copy was made; StringOSelectMethod tests it before
    // trimming. AddToSelection's own answer is joined, so 0x10 comes through when the selection
    // list cannot grow.
    return AddToSelection(dst, copy) | kResBounds | kResRelayout;
  }
  (void)OInval(heap, obj, 0);
  // A control owned by its data controller and dropped on the front panel already belongs there
  // through the controller. It must not be added to the panel directly, so it is merely offset.
  const bool fpControlIntoPanel = Usable(heap, owner) && IsKindOfClass(heap, owner, kClassFPDataController) &&
                                  Usable(heap, container) && IsKindOfClass(heap, container, kClassFrontPanel);
  // The owner changes when the drop names another container, except for an object not yet on the
  // panel and for the controller case above. A failed add beeps and returns before the offset is
  // applied and before the link is set, so the object does not count as transferred.
  if (container != 0 && container != owner && !(flags & kObjNotOnPanelYet) && !fpControlIntoPanel) {
    if (!Usable(heap, container) || OAddObject(heap, container, obj, kOListAppend) == 0) {
      WBeep();
      return 0;
    }
    Modified(heap, kModMovedIn);
  }
  // The container the object ends up in, or its present owner when none was named. Inside an array
  // or a refnum the drop's offset is not applied.
  const ObjID where = container != 0 ? container : owner;
  if (!Usable(heap, where) || (!IsKindOfClass(heap, where, kClassArray) && !IsKindOfClass(heap, where, kClassRefNum))) {
    (void)OOffset(heap, obj, offset);
    (void)OInval(heap, obj, 0);
  }
  Modified(heap, kModMoved);
  // Its own ID as the link marks the object as moved, so a second visit in the same drop does not
  // offset it twice.
  ObjBlockOf(heap, obj)->link = obj;
  return kResRelayout;
}

// The Boolean's bit address (8 x the byte offset of its word + the bit from the top) and data.
uInt32 PasteBoolean(ObjHeap heap, ObjID obj, const void* source) {
  // Sets or clears one bit in the control's data, leaving the other 15 bits of the word alone. The
  // source is a 16-bit word whose top bit is the value. Missing data, a negative bit address or a
  // word beyond the end of the handle answers kResNoMemory; success answers 8, as PasteValue does.
  Handle data = nullptr;
  const int32 bit = OGetData(heap, obj, 0, kGetDataValue, &data);
  if (data == nullptr || *data == nullptr || source == nullptr || bit < 0) return kResNoMemory;
  // Bit address 21 gives byte offset 2, since 21 / 16 is 1 and words are two bytes. The handle
  // must then hold at least 4 bytes.
  const int32 at = (bit / 16) * 2;
  if (at + 2 > DZGetHandleSize(data)) return kResNoMemory;
  int16 from;
  std::memcpy(&from, source, 2);
  uInt16 word;
  std::memcpy(&word, *data + at, 2);
  // Bits are counted from the top of the word: for bit address 21 the remainder is 5, and 0x8000
  // shifted right by 5 gives the mask 0x0400.
  const uInt16 mask = uInt16(0x8000u >> (bit % 16));
  word = (from & 0x8000) ? uInt16(word | mask) : uInt16(word & ~mask);
  std::memcpy(*data + at, &word, 2);
  return 8;
}

// The control's value (a Boolean's bit, else its data deep) copied into its copy in another
// panel; nothing for an object without data or types that differ.
void CopyValueAcross(ObjHeap heap, ObjID obj, ObjHeap dst, ObjID copy) {
  // Both objects must be large enough for the data fields that TypeOf reads, and the second four
  // characters of the class tag must be "DDO "; objects of other classes carry no value to copy.
  if (!Usable(heap, obj, int32(sizeof(DataDisplayObject))) || !Usable(dst, copy, int32(sizeof(DataDisplayObject))) ||
      std::memcmp(gObjClassTable[ObjClassOf(heap, obj)]->tag + 4, "DDO ", 4) != 0)
    return;
  const TypeDescriptor* mine = TypeOf(heap, obj);
  const TypeDescriptor* theirs = TypeOf(dst, copy);
  if (mine == nullptr || theirs == nullptr || (uInt32(TypeCompare(mine, theirs)) & kPasteTypeDifferences)) return;
  Handle from = nullptr, to = nullptr;
  const int32 at = OGetData(heap, obj, 0, kGetDataValue, &from);
  if (from == nullptr || *from == nullptr || at < 0) return;
  // For type code 0x20 OGetData's result is a bit address, not a byte offset. The source bit is
  // widened to a word with the top bit set or clear, which is the form PasteBoolean reads, and the
  // copy's own bit address is found there.
  if (mine->code == 0x20) {
    const int32 word = (at / 16) * 2;
    if (word + 2 > DZGetHandleSize(from)) return;
    uInt16 bits;
    std::memcpy(&bits, *from + word, 2);
    const int16 v = int16((bits & (0x8000u >> (at % 16))) ? 0x8000 : 0);
    (void)PasteBoolean(dst, copy, &v);
    return;
  }
  // Other values are copied whole by their type. Both ranges are checked against their handles
  // first, in 64 bits so that offset plus size cannot overflow; if either does not fit, the copy
  // keeps the value it has.
  const int32 into = OGetData(dst, copy, 0, kGetDataValue, &to);
  const int32 size = TypeDataSize(mine);
  if (to == nullptr || *to == nullptr || into < 0 || int64(at) + size > DZGetHandleSize(from) ||
      int64(into) + size > DZGetHandleSize(to))
    return;
  // A failed deep copy is logged and not answered, since the copied control itself is already in
  // place.
  if (CopyData(mine, *from + at, *to + into) != kNoErr) DbgPrintf("transfer: the copy's value could not be copied");
}

}  // namespace

extern "C" {

// Record words: 2 the source heap, 3 the type ID of the data in that heap, 4 the address of the
// data. Answers 0x10 when something needed is missing or the conversion fails, 0 with a beep when
// the types differ too much, and 8 when the value was written, with 0x1000 added when the range
// check reports something.
uInt32 PasteValue(ObjHeap heap, ObjID obj, ObjReply* r) {
  ObjHeap source = reinterpret_cast<ObjHeap>(uintptr_t(r->words[2]));
  const void* from = reinterpret_cast<const void*>(uintptr_t(r->words[4]));
  if (source == nullptr || from == nullptr || r->words[3] == 0 ||
      !Usable(heap, obj, int32(sizeof(DataDisplayObject))) || PanelObj<DataDisplayObject>(heap, obj)->typeId == 0)
    return kResNoMemory;
  const TypeDescriptor* mine = TypeOf(heap, obj);
  // A type ID is an index into its own heap's types, so the source's ID has to be looked up in the
  // source heap.
  const TypeDescriptor* theirs = GetTypeDescByID(source, TypeID(r->words[3]));
  if (mine == nullptr || theirs == nullptr) return kResNoMemory;
  if (uInt32(TypeCompare(mine, theirs)) & kPasteTypeDifferences) {
    WBeep();
    return 0;
  }
  if (mine->code == 0x20) return PasteBoolean(heap, obj, from);
  // Called without a handle slot, OGetData gives the address of the data itself, unlike the calls
  // elsewhere in these functions that pass a slot and get an offset.
  void* to = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, kGetDataValue, nullptr))));
  if (to == nullptr) return kResNoMemory;
  if (ConvertData(theirs, mine, from, to) != kNoErr) return kResNoMemory;
  // Bit 0x100 of the range word asks for checking. The check runs after the conversion because it
  // looks at the value now stored in the control.
  if (PanelObj<DataDisplayObject>(heap, obj)->rangeWord & 0x100) return SetRangeStatus(heap, obj, to) != 0 ? 0x1008 : 8;
  return 8;
}

// Record words: 0 change flags, 1 justification bits, 2 colour, 3 font, 4 the mask passed with the
// font. The setters work on the text's current selection, so 0x8 widens the selection to
// everything for the duration. Answers 0x40 for a font or justification change and 0x100 for a
// colour change; FPOSelectMethod turns these bits into modification marks.
uInt32 ApplyTextStyle(TextRecord text, const ObjReply* r) {
  if (text == nullptr || *text == nullptr) return 0;
  const uInt32 flags = r->words[0];
  uInt32 start = 0, end = 0;
  if (flags & kStyleWhole) {
    (void)TGetSelection(text, &start, &end);
    TSetSelection(text, 0, 0x7FFFFFFF);
  }
  uInt32 result = 0;
  if (flags & kStyleFont) {
    TSetFont(text, FontNumber(r->words[3]), r->words[4], 0);
    result |= 0x40;
  }
  if (flags & kStyleJust) {
    // Bits 0x30 of the mode hold the justification and the rest must survive. Mode 0x20012 with
    // 0x20 in word 1 becomes 0x20022.
    TSetMode(text, (TGetMode(text) & ~0x30u) | (r->words[1] & 0x30u), 0);
    result |= 0x40;
  }
  if (flags & kStyleStyle) {
    const uInt32 colour = r->words[2];
    TSetStyle(text, &colour, nullptr, 0);
    result |= 0x100;
  }
  // The former selection comes back last, because the calls above apply to whatever is selected
  // when they run.
  if (flags & kStyleWhole) TSetSelection(text, int32(start), int32(end));
  return result;
}

// Carries one message to the panel's items, last to first, and joins their checked replies. The
// former cursor is kept and put back after the walk. An item that fails does not stop the others.
uInt32 FPOSelectMethod(ObjHeap heap, ObjID panel, int32 sub, ObjReply* r) {
  if (!Usable(heap, panel, int32(sizeof(FrontPanelObject))) || r == nullptr) return 0;
  const int32 before = SetCursorForObject(1);
  uInt32 result = 0;
  const std::vector<ObjID> items = Entries(heap, PanelObj<ClusterObject>(heap, panel)->items);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!Usable(heap, *it)) continue;
    (void)SetCursorForObject(1);
    result |= uInt32(FPCheckReply(heap, panel, *it, OSelect(heap, *it, sub, r)));
  }
  (void)SetCursorForObject(before);
  // Shown after the walk, so several failing items give one alert.
  if (result & kResNoMemory) ShowMemErrAlert(0);
  // For a restyle the panel translates the joined reply bits into document marks here, so the text
  // methods below it can simply report what changed.
  if (sub == 32) {
    if (result & 0x100) Modified(heap, 0x80000200u);
    if (result & 0x40) Modified(heap, 0x80000400u);
    if (result & 0x80) Modified(heap, 0x80000040u);
  }
  return result;
}

// A controller passes the message to its single control. Bit 0x8000 in an answer means that the
// control is gone or must go: a control that answers it is disposed here, and the bit travels on
// so that the controller's owner can react.
uInt32 FPDCOOSelectMethod(ObjHeap heap, ObjID dco, int32 sub, ObjReply* r) {
  if (!Usable(heap, dco, int32(sizeof(FPDataControllerObject))) || r == nullptr) return 0;
  const ObjID control = PanelObj<FPDataControllerObject>(heap, dco)->control;
  if (!Usable(heap, control)) return 0x8000;
  const uInt32 result = uInt32(OSelect(heap, control, sub, r));
  if (result & 0x8000) {
    DisposeObj(heap, control);
    return result;
  }
  // The control field is read again because the message may have removed or replaced the control.
  // Without a usable one there is nothing for DCOCheckReply to work on, and 0x8000 is answered
  // instead.
  if (!Usable(heap, PanelObj<FPDataControllerObject>(heap, dco)->control)) return result | 0x8000;
  return uInt32(DCOCheckReply(heap, dco, control, int32(result)));
}

// The base behaviour for controls. An unselected control hands the message to its parts; a
// selected one acts as a whole, pasting on 26 and transferring on 12, and its parts are not asked.
// A restyle is the exception: it goes down to the parts even when the control is selected, since
// the text lives in them.
uInt32 DDOOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  if (!Usable(heap, obj, int32(sizeof(DataDisplayObject))) || r == nullptr) return 0;
  const bool selected = IsSelected(heap, obj) != 0;
  if (!selected || (sub == 32 && r->words[0] != 0)) return PassToParts(heap, obj, sub, r, selected);
  uInt32 result = 0;
  if (sub == 26) result = PasteValue(heap, obj, r);
  else if (sub == 12) result = Transfer(heap, obj, r);
  // Reached for a selected control on other subs too, which then answer 0 but still name the
  // control in the record.
  ReplyOwn(heap, obj, r);
  return result;
}

// An unselected decoration answers 0 and leaves the record untouched. A selected one knows the
// transfer alone; a paste of data does nothing to it.
uInt32 CosmOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  if (!Usable(heap, obj) || r == nullptr || !IsSelected(heap, obj)) return 0;
  // A selected decoration or label copies itself in a transfer as a control does: a Cut or Copy
  // of decorations only must leave them in the clipboard.
  const uInt32 result = sub == 12 ? Transfer(heap, obj, r) : 0;
  ReplyOwn(heap, obj, r);
  return result;
}

// Takes no part in selection messages and leaves the record as it was.
uInt32 AnnexOSelectMethod(ObjHeap, ObjID, int32, ObjReply*) { return 0; }

// A restyle that applies to this label runs first and then continues as sub 21, the refit, because
// a new font can change the label's size. The other subs, and a restyle that does not concern the
// label, go to CosmOSelectMethod.
uInt32 LabelOSelectMethod(ObjHeap heap, ObjID label, int32 sub, ObjReply* r) {
  if (!Usable(heap, label, int32(sizeof(LabelObject))) || r == nullptr) return 0;
  uInt32 style = 0;
  if (StyleActs(heap, label, sub, r)) {
    (void)OInval(heap, label, 0);
    style = ApplyTextStyle(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, label)->text), r);
    sub = 21;
  }
  if (sub != 21) return CosmOSelectMethod(heap, label, sub, r);
  // The old bounds are kept to detect a change, and the old area is invalidated before OSetBounds
  // runs without a rectangle. If the bounds come out equal, just the style bits are answered and
  // the owner need not lay out again.
  const Rect before = ObjHdr(heap, label)->bounds;
  (void)OInval(heap, label, 0);
  (void)OSetBounds(heap, label, nullptr, 0);
  if (RectEqual(&before, &ObjHdr(heap, label)->bounds)) return style;
  (void)OInval(heap, label, 0);
  // The reply must name this label, since the owner's check uses the part ID to decide what to lay
  // out after kResRelayout.
  ReplyOwn(heap, label, r);
  Modified(heap, kModRefit);
  return kResRelayout;
}

uInt32 StdNumOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = DDOOSelectMethod(heap, obj, sub, r);
  // The message may have disposed the object, so it is tested again before its part is fitted.
  if (!Usable(heap, obj, int32(sizeof(DataDisplayObject))) || r == nullptr) return result;
  // PassToParts has already restored word 0, so this test sees the flags as the caller sent them
  // and not the 0x10 meant for the parts. The number's part is fitted again after a refit or after
  // a restyle that applied to this control.
  if (sub == 21 || StyleActs(heap, obj, sub, r)) FitPartToFormat(heap, obj);
  return result;
}

uInt32 SlideOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = StdNumOSelectMethod(heap, obj, sub, r);
  // r->partId tells which part asked for the relayout. A scale, needle or frame makes the slide
  // lay out its parts again, and a text edit open in the heap is ended. Sub 21 is left out.
  if ((result & kResRelayout) && sub != 21 && r != nullptr &&
      (r->partId == kPartScale || r->partId == kPartNeedle || r->partId == kPartFrame)) {
    (void)OLayoutParts(heap, obj, nullptr, nullptr, 5);
    EndHeapTextEdit(heap, 0);
  }
  return result;
}

// Replaces the copy's string value with the characters its text part holds and empties its
// default. It applies when the text mode has bit 0x20000; otherwise the copy stays as it is. The
// text is read through a scratch record, which is disposed on the way out.
void StringTrimCopy(ObjHeap heap, ObjID copy) {
  const ObjID part = OFindPart(heap, copy, kPartText, 0);
  if (!Usable(heap, part, int32(sizeof(LabelObject)))) return;
  auto text = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
  if (text == nullptr || *text == nullptr || !(TGetMode(text) & 0x20000)) return;
  // Resizes the string to its 4-byte count plus n characters and fills it: 5 characters need 9
  // bytes. The mode chooses the value or the default. A missing slot, a null string or a failed
  // resize leaves the old string in place.
  auto setString = [&](int32 mode, const uInt8* chars, int32 n) {
    Handle data = nullptr;
    const int32 at = OGetData(heap, copy, 0, mode, &data);
    if (data == nullptr || *data == nullptr || at < 0 || at + 4 > DZGetHandleSize(data)) return;
    LStrHandle s;
    std::memcpy(&s, *data + at, sizeof s);
    if (s == nullptr) return;
    if (DZSetHandleSize(reinterpret_cast<Handle>(s), 4 + n) != kNoErr) return;
    (*s)->cnt = n;
    if (n > 0) std::memcpy((*s)->str, chars, size_t(n));
  };
  setString(kGetDataDefault, nullptr, 0);
  TSetSelection(text, 0, 0x7FFFFFFF);
  Rect none{};
  TextRecord scratch = TNew(&none, 0, nullptr, 0, 0, kBlack, kWhite);
  // Without a scratch record the characters cannot be fetched; the value is emptied so that the
  // copy does not keep the full original string.
  if (scratch == nullptr) {
    setString(kGetDataValue, nullptr, 0);
    return;
  }
  TCopySelection(text, scratch);
  Handle shown = TGetText(scratch);
  // The text handle holds its count, then the characters.
  int32 count = 0;
  if (shown != nullptr && *shown != nullptr && AZGetHandleSize(shown) >= 4) std::memcpy(&count, *shown, 4);
  // The count is believed only when the handle really holds that many characters after its 4 count
  // bytes: a handle of 9 bytes allows a count of up to 5. Anything else empties the value.
  if (count > 0 && count <= AZGetHandleSize(shown) - 4) {
    // The characters are copied out of the text's handle before setString resizes another handle,
    // since a resize can move memory and leave a pointer into the text stale.
    std::vector<uInt8> chars(static_cast<size_t>(count));
    std::memcpy(chars.data(), *shown + 4, chars.size());
    setString(kGetDataValue, chars.data(), count);
  } else {
    setString(kGetDataValue, nullptr, 0);
  }
  TDispose(scratch);
}

uInt32 StringOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = DDOOSelectMethod(heap, obj, sub, r);
  // The trim runs for a data operation that really produced a copy: kResBounds is set and memory
  // did not run out. The bit may also come from a part that was transferred; this control's link
  // is then 0 and nothing is trimmed.
  if (sub == 12 && r != nullptr && (r->words[2] & kTransferDataOp) && (result & kResBounds) &&
      !(result & kResNoMemory)) {
    ObjHeap dst = reinterpret_cast<ObjHeap>(uintptr_t(r->words[6]));
    const ObjID copy = Usable(heap, obj) ? ObjBlockOf(heap, obj)->link : 0;
    if (dst != nullptr && Usable(dst, copy)) StringTrimCopy(dst, copy);
  }
  return result;
}

uInt32 PathOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  // A path control loaded from a VI saved before version 0x03104008 gets bit 0x200000 on its text
  // part. This comes before the call below, so that the parts already have the flag when the
  // message reaches them.
  if (sub == 30 && Usable(heap, obj) && (ObjHdr(heap, obj)->flags & 0x4000)) {
    auto vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
    if (vi != nullptr && *vi != nullptr && (*vi)->savedVersion < 0x03104008u) {
      const ObjID text = OFindPart(heap, obj, kPartText, 0);
      if (Usable(heap, text)) ObjHdr(heap, text)->flags |= 0x200000;
    }
  }
  return DDOOSelectMethod(heap, obj, sub, r);
}

// The cluster's own parts are asked first, then its items, last to first. A selected cluster has
// acted as a whole in DDOOSelectMethod, so its items are skipped unless the message is a restyle.
// Out of memory or 0x8000 ends the work before the items are touched.
uInt32 ClusterOSelectMethod(ObjHeap heap, ObjID cluster, int32 sub, ObjReply* r) {
  uInt32 result = DDOOSelectMethod(heap, cluster, sub, r);
  if ((result & (kResNoMemory | 0x8000)) || !Usable(heap, cluster, int32(sizeof(ClusterObject))) || r == nullptr)
    return result;
  const bool selected = IsSelected(heap, cluster) != 0;
  if (selected && !(sub == 32 && r->words[0] != 0)) return result;
  const uInt32 saved = r->words[0];
  // Items of a selected cluster count as having a selected owner and so take the style; the word
  // is restored after the walk for the record's next user.
  if (selected) r->words[0] |= kStyleOwnerSelected;
  bool changed = false;
  const std::vector<ObjID> items = Entries(heap, PanelObj<ClusterObject>(heap, cluster)->items);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!Usable(heap, *it)) continue;
    uInt32 one = uInt32(OSelect(heap, *it, sub, r));
    // An item's relayout request is exchanged for 0x10000 before the check, and merely remembered.
    // The cluster then measures its parts once after the last item and asks its own owner for a
    // relayout if its rectangle changed.
    if (one & kResRelayout) {
      one = (one & ~kResRelayout) | 0x10000;
      changed = true;
    }
    result |= uInt32(ClusterCheckReply(heap, cluster, *it, int32(one)));
  }
  r->words[0] = saved;
  if (changed && UnionShownPartRects(heap, cluster, 0)) result |= kResRelayout;
  return result;
}

uInt32 ListboxOSelectMethod(ObjHeap heap, ObjID lb, int32 sub, ObjReply* r) {
  uInt32 result = DDOOSelectMethod(heap, lb, sub, r);
  if ((result & (kResNoMemory | 0x8000)) || !Usable(heap, lb, int32(sizeof(DataDisplayObject))) || r == nullptr)
    return result;
  const bool selected = IsSelected(heap, lb) != 0;
  const bool styled = sub == 32 && r->words[0] != 0;
  const ObjID label = OFindPart(heap, lb, kPartLabel, 0);
  // The label is asked separately when the list box is unselected or being restyled.
  if ((!selected || styled) && Usable(heap, label)) {
    const uInt32 saved = r->words[0];
    // A selected list box marks the label as having a selected owner. An unselected one adds 0x8,
    // so if the label does act, its whole text takes the style and not just the selected
    // characters.
    if (sub == 32) r->words[0] |= selected ? kStyleOwnerSelected : 0x8;
    result |= uInt32(OSelect(heap, label, sub, r));
    r->words[0] = saved;
  }
  // The rows follow the font, so their height is fitted again after a restyle or a refit, and also
  // for other messages while the list box is selected.
  if (selected || styled || sub == 21) {
    const int32 fit = LBFitRowHeight(heap, lb);
    if (fit == 0) {
      (void)LBPlaceLabel(heap, lb);
      result = 0;
    } else {
      result = uInt32(DDOCheckReply(heap, lb, 0, kListboxContentID, fit));
    }
    ReplyOwn(heap, lb, r);
  }
  return result;
}

// A refnum control holds an inner control. A selected refnum has acted as a whole and the inner
// one is not asked; otherwise the inner control gets the message too, and RefNumCheckReply turns
// its answer into bits for the refnum.
uInt32 RefNumOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = DDOOSelectMethod(heap, obj, sub, r);
  if ((result & (kResNoMemory | 0x8000)) || !Usable(heap, obj, int32(sizeof(RefNumObject))) || r == nullptr ||
      IsSelected(heap, obj))
    return result;
  const ObjID inner = PanelObj<RefNumObject>(heap, obj)->inner;
  if (!Usable(heap, inner)) return result;
  // An inner control selected by itself stays in its refnum when a transfer names no container.
  if (sub == 12 && r->words[0] == 0 && IsSelected(heap, inner)) return result;
  return result | uInt32(RefNumCheckReply(heap, obj, inner, OSelect(heap, inner, sub, r)));
}

uInt32 TypeDefOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  // A data paste on a selected type definition goes to its inner control, which holds the value.
  if (sub == 26 && r != nullptr && Usable(heap, obj) && IsSelected(heap, obj)) {
    const ObjID inner = OFindPart(heap, obj, kPartTypeDefInner, 0);
    if (!Usable(heap, inner)) {
      // A stored panel may lack the inner control: the paste is refused.
      DbgPrintf("TypeDefOSelectMethod: no inner control");
      WBeep();
      return 0;
    }
    const uInt32 result = PasteValue(heap, inner, r);
    // The record names the outer object and not the inner control, because the owner's reply check
    // knows the outer object as its part.
    ReplyOwn(heap, obj, r);
    return result;
  }
  return DDOOSelectMethod(heap, obj, sub, r);
}

uInt32 GraphOSelectMethod(ObjHeap heap, ObjID graph, int32 sub, ObjReply* r) {
  // The cursor labels follow a change of their font (32) and every other sub-message.
  const bool graphUsable = Usable(heap, graph, int32(sizeof(GraphObject)));
  // The font is noted before the message so that a change can be seen afterwards. Both font
  // numbers are disposed in done, so each return from here on has to pass through done exactly
  // once.
  const FontNumber before = sub == 32 && graphUsable ? GetCursorFont(heap, graph) : 0;
  uInt32 result = DDOOSelectMethod(heap, graph, sub, r);
  const auto done = [&](uInt32 answer) {
    if (sub == 32 && graphUsable) {
      const FontNumber after = GetCursorFont(heap, graph);
      // A restyle refreshes the cursors when the font differs from before; other subs refresh them
      // whenever memory did not run out.
      if (after != before) (void)RefreshGraphCursors(heap, graph, sub, r);
      TDisposeFont(after);
      TDisposeFont(before);
    } else if (graphUsable && !(answer & kResNoMemory)) {
      (void)RefreshGraphCursors(heap, graph, sub, r);
    }
    return answer;
  };
  if ((result & kResNoMemory) || r == nullptr || !graphUsable) return done(result);
  // The legend's label is not among the parts walked by DDOOSelectMethod's caller here, so a refit
  // or restyle is sent to it explicitly; the other subs end at this point.
  if (sub != 21 && sub != 32) return done(result);
  const ObjID legend = PanelObj<GraphObject>(heap, graph)->legendLabel;
  if (!Usable(heap, legend)) return done(result);
  const ObjID legendPart = OFindPart(heap, graph, kPartLegend, 0);
  // Selecting the legend part has the same effect on the legend's label as selecting the whole
  // graph.
  const bool selected = IsSelected(heap, graph) || (legendPart != 0 && IsSelected(heap, legendPart));
  if (selected && r->words[0] == 0) return done(result);
  const int32 rows = GetLegendRowCount(heap, graph);
  const uInt32 saved = r->words[0];
  if (selected) r->words[0] |= kStyleOwnerSelected;
  uInt32 one = uInt32(OSelect(heap, legend, sub, r));
  r->words[0] = saved;
  if ((one & kResRelayout) && Usable(heap, legendPart)) {
    (void)OInval(heap, legendPart, 0);
    Rect& b = ObjHdr(heap, legendPart)->bounds;
    const Rect& lb = ObjHdr(heap, legend)->bounds;
    // The legend has one band per row, each the label's height plus 6. With 3 rows, a label 14
    // high and a top of 100, the bottom becomes 100 + 3 * 20 = 160. The area is invalidated before
    // and after, so both the old and the new extent are redrawn.
    b.bottom = int16(b.top + rows * (lb.bottom - lb.top + 6));
    (void)OInval(heap, legendPart, 0);
    // The relayout now concerns the legend part, not the label that answered, so the record is
    // changed before DDOCheckReply reads it.
    r->partId = kPartLegend;
    r->ordinal = 0;
  }
  result |= uInt32(DDOCheckReply(heap, graph, 0, r->partId, int32(one)));
  return done(result);
}

}  // extern "C"

// ---- Arrays and tables: cut, trim and paste of their own selection ----

namespace {

constexpr int32 kSubCut = 24, kSubTrim = 25, kSubPaste = 26;
// Type differences that refuse a paste.
constexpr int32 kPasteRefused = 0x7FC0;

// The selected control's value: its descriptor, its handle slot (re-found after every call that
// can move memory) and its dimension count.
struct Value {
  ObjHeap heap = nullptr;
  ObjID obj = 0;
  const TypeDescriptor* td = nullptr;
  int32 dims = 0;
  // Finds the place in the data where the array's handle is stored, or null when the data is
  // missing, too short or holds no array. The address points into a movable block, so use it at
  // once and ask again after a call that allocates or resizes.
  Handle* Slot() const {
    Handle h = nullptr;
    const int32 at = OGetData(heap, obj, 0, kGetDataValue, &h);
    if (h == nullptr || *h == nullptr || at < 0 || int64(at) + 4 > DZGetHandleSize(h)) return nullptr;
    auto* slot = reinterpret_cast<Handle*>(static_cast<uInt8*>(*h) + at);
    return *slot != nullptr && **slot != nullptr ? slot : nullptr;
  }
  Handle Array() const {
    Handle* s = Slot();
    return s != nullptr ? *s : nullptr;
  }
  // An array's data starts with one 4-byte size per dimension. When the handle is missing or too
  // short the sizes come back as zeros.
  std::vector<int32> Sizes() const {
    std::vector<int32> s(size_t(dims), 0);
    Handle a = Array();
    if (a != nullptr && DZGetHandleSize(a) >= 4 * dims) std::memcpy(s.data(), *a, 4 * size_t(dims));
    return s;
  }
};

// Answers 0 for a missing descriptor and for anything but an array, so callers can use the result
// as the test for an array too. The count is the 16-bit word right after the descriptor's head.
int32 DimsOf(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kTDArray || td->size < 6) return 0;
  int16 n = 0;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return n;
}

// True for a value of at least one dimension whose handle exists. An array that has no handle yet
// therefore makes the data operations answer 0 without doing anything.
bool ViewValue(ObjHeap heap, ObjID obj, Value* v) {
  v->heap = heap;
  v->obj = obj;
  v->td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  v->dims = DimsOf(v->td);
  return v->dims >= 1 && v->Array() != nullptr;
}

// The paste's source array: its descriptor (in the source heap) and its handle.
struct Source {
  const TypeDescriptor* td = nullptr;
  Handle data = nullptr;
};
// Word 4 is taken here as the array's handle, whereas PasteValue takes it as the address of the
// value. The type ID is looked up in the source heap. The handle stays with the sender and is not
// disposed here.
bool SourceOf(const ObjReply* record, Source* s) {
  ObjHeap heap = reinterpret_cast<ObjHeap>(uintptr_t(record->words[2]));
  if (heap == nullptr || *heap == nullptr) return false;
  s->td = GetTypeDescByID(heap, TypeID(record->words[3]));
  s->data = reinterpret_cast<Handle>(uintptr_t(record->words[4]));
  return s->td != nullptr && s->data != nullptr && *s->data != nullptr;
}

// The source's dimension sizes, when it is an array of n dimensions that holds them.
bool SourceSizes(const Source& s, int32 n, std::vector<int32>* sizes) {
  // Fails when the number of dimensions differs, when the handle is too short for the sizes, or
  // when a size is negative; the caller then beeps before changing anything.
  if (DimsOf(s.td) != n || DZGetHandleSize(s.data) < 4 * n) return false;
  sizes->assign(static_cast<size_t>(n), 0);
  std::memcpy(sizes->data(), *s.data, 4 * size_t(n));
  return std::all_of(sizes->begin(), sizes->end(), [](int32 x) { return x >= 0; });
}

// Clamps every start and end to 0..size and puts reversed ends in order, from the last dimension.
void Normalise(const std::vector<int32>& sizes, int32* starts, int32* ends) {
  // Ends are exclusive, so end minus start is the length. With size 5, a start of 7 and an end of
  // 2 become 5 and 2 and are swapped to 2 and 5, selecting 3 elements.
  for (size_t k = sizes.size(); k-- > 0;) {
    starts[k] = std::clamp(starts[k], 0, std::max(sizes[k], 0));
    ends[k] = std::clamp(ends[k], 0, std::max(sizes[k], 0));
    if (starts[k] > ends[k]) std::swap(starts[k], ends[k]);
  }
}

// One insert or delete on the value: 0, 0x10 out of memory; other errors are reported and the
// operation goes on.
uInt32 InsertDelete(const Value& v, std::vector<int32> at, std::vector<int32> counts, const void* fill) {
  // Positive counts insert and negative counts delete at the given positions, one per dimension.
  // With zeros throughout there is nothing to do and the array is not touched.
  if (std::all_of(counts.begin(), counts.end(), [](int32 c) { return c == 0; })) return 0;
  Handle a = v.Array();
  if (a == nullptr) return kResNoMemory;
  const MgErr err = ArrayInsertDelete(v.td, a, at.data(), counts.data(), fill);
  if (err == kErrMemFull) return kResNoMemory;
  if (err != kNoErr) (void)MG_ERROR(err, "the selection's insert or delete failed");
  return 0;
}

// Writes the source over the block from the starts on, converted first when only the
// representation differs; a conversion that yields nothing beeps.
uInt32 WriteBlock(const Value& v, const Source& s, const std::vector<int32>& starts, int32 compare) {
  // The value must already have room for the block, so callers insert or delete first. The
  // source's sizes determine how much is overwritten.
  Handle a = v.Array();
  if (a == nullptr) return kResNoMemory;
  if (compare & kTCNumKind) {
    Handle converted = nullptr;
    const MgErr err = ConvertArrayData(s.td, v.td, s.data, &converted);
    if (err != kNoErr || converted == nullptr) {
      if (converted != nullptr) DZDisposeHandle(converted);
      WBeep();
      return err == kErrMemFull ? uInt32(kResNoMemory) : 0u;
    }
    // The array's handle is looked up again because the conversion allocated memory. The converted
    // copy belongs to this function and is disposed whether or not the write worked.
    const MgErr put = ReplaceArraySubset(v.td, v.Array(), starts.data(), converted);
    DZDisposeHandle(converted);
    if (put != kNoErr) (void)MG_ERROR(put, "the pasted block could not be written");
    return 0;
  }
  const MgErr put = ReplaceArraySubset(v.td, a, starts.data(), s.data);
  if (put != kNoErr) (void)MG_ERROR(put, "the pasted block could not be written");
  return 0;
}

// Compares the control's type with the source's before anything changes: a refused paste beeps
// and leaves the value and the selection as they were. -1 when refused.
int32 PasteCompare(const Value& v, const Source& s) {
  const int32 compare = TypeCompare(v.td, s.td);
  if (compare & kPasteRefused) {
    WBeep();
    return -1;
  }
  return compare;
}

// ---- Arrays ----

// The array's selection record in the panel's data space: {current index, starts, ends} handles
// of {count, one i32 per dimension}, then the element value that fills inserted elements.
struct ArraySelection {
  Handle start = nullptr, end = nullptr;
  int32 fillAt = 0;
  // Skips the count in front of the per-dimension numbers. The pointer goes into a handle and is
  // good until memory moves, so it is fetched anew at each use.
  int32* Starts() const { return reinterpret_cast<int32*>(*start) + 1; }
  int32* Ends() const { return reinterpret_cast<int32*>(*end) + 1; }
};

// Reads the record at the array's offset in the data space. It is accepted when its three handles
// exist, are long enough and have a count equal to the value's dimensions; for 2 dimensions that
// is 4 + 4 * 2 = 12 bytes. Otherwise the operation is dropped, because the selection would not
// match the array.
bool ViewArraySelection(ObjHeap heap, ObjID array, const Value& v, ArraySelection* sel) {
  Handle ds = GetFPDataSpace(heap);
  const uInt32 rec = PanelObj<ArrayObject>(heap, array)->itemOffset;
  if (ds == nullptr || *ds == nullptr || rec == 0 || int64(rec) + 12 > DZGetHandleSize(ds)) return false;
  Handle words[3] = {};
  std::memcpy(words, static_cast<uInt8*>(*ds) + rec, sizeof words);
  for (Handle r : words) {
    if (r == nullptr || *r == nullptr || DZGetHandleSize(r) < 4 + 4 * int64(v.dims)) return false;
    int32 count = 0;
    std::memcpy(&count, *r, 4);
    if (count != v.dims) return false;
  }
  sel->start = words[1];
  sel->end = words[2];
  // The element's descriptor follows the array's head, the 16-bit dimension count and 4 bytes per
  // dimension.
  const auto* element =
      reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(v.td) + kTDHeadSize + 2 + 4 * v.dims);
  // The fill value lies after the record's three 4-byte handles, at the element type's alignment.
  // A place outside the data space is stored as 0, and inserts then run without a fill value.
  sel->fillAt = AlignDataOffset(element, int32(rec) + 12);
  if (sel->fillAt <= 0 || int64(sel->fillAt) + element->size > DZGetHandleSize(ds)) sel->fillAt = 0;
  return true;
}

// Cut deletes the selected block, trim deletes everything around it, and paste resizes the block
// to the source and overwrites it. The selection record is updated to fit the new array. The
// answer is 0 when nothing could be done, otherwise it includes kResDataChanged.
uInt32 ArrayDataOperation(ObjHeap heap, ObjID array, int32 sub, const ObjReply* record) {
  Value v;
  ArraySelection sel;
  if (!ViewValue(heap, array, &v) || !ViewArraySelection(heap, array, v, &sel)) return 0;
  const int32 n = v.dims;
  std::vector<int32> sizes = v.Sizes();
  // Works directly in the stored record, so the clamped, ordered selection remains even if the
  // operation is refused later. Local copies follow, because the inserts and deletes below may
  // move memory.
  Normalise(sizes, sel.Starts(), sel.Ends());
  std::vector<int32> starts(sel.Starts(), sel.Starts() + n), ends(sel.Ends(), sel.Ends() + n);
  std::vector<int32> counts(static_cast<size_t>(n));
  uInt32 result = 0;
  if (sub == kSubCut) {
    bool anyWhole = false, anyPart = false;
    for (int32 k = 0; k < n; ++k) {
      counts[k] = starts[k] - ends[k];
      (sizes[k] + counts[k] == 0 ? anyWhole : anyPart) = true;
    }
    // Dimensions selected from end to end are left alone when another is selected in part. In a 4
    // by 5 array with rows 0 to 4 and columns 1 to 3 selected, the counts -4 and -2 become 0 and
    // -2, leaving 4 by 3. With each dimension whole, the array becomes empty.
    if (anyWhole && anyPart)
      for (int32 k = 0; k < n; ++k)
        if (sizes[k] + counts[k] == 0) counts[k] = 0;
    result = InsertDelete(v, starts, counts, nullptr);
    // The selection collapses to the point where the block was, ready for a paste there.
    std::memcpy(sel.Ends(), sel.Starts(), 4 * size_t(n));
  } else if (sub == kSubTrim) {
    // Two deletes, front first. With size 10 and selection 3 to 7, 3 elements go at position 0;
    // the block then lies at 0 to 4, so the last 3 go at position 4. The selection ends as 0 to 4.
    for (int32 k = 0; k < n; ++k) counts[k] = -starts[k];
    result = InsertDelete(v, std::vector<int32>(static_cast<size_t>(n), 0), counts, nullptr);
    std::vector<int32> from(static_cast<size_t>(n));
    for (int32 k = 0; k < n; ++k) {
      from[k] = ends[k] - starts[k];
      counts[k] = -(sizes[k] - ends[k]);
    }
    if (result == 0) result = InsertDelete(v, from, counts, nullptr);
    for (int32 k = 0; k < n; ++k) {
      sel.Starts()[k] = 0;
      sel.Ends()[k] = from[k];
    }
  } else {
    Source s;
    std::vector<int32> source;
    if (!SourceOf(record, &s)) return 0;
    // Type and dimension checks come before the first insert or delete, so a refused paste leaves
    // the array's contents alone.
    const int32 compare = PasteCompare(v, s);
    if (compare < 0) return 0;
    if (!SourceSizes(s, n, &source)) {
      WBeep();
      return 0;
    }
    // Growing comes first and uses the fill value, shrinking second. A selection of 2 with a
    // source of 5 gives grow 3 and shrink 0; a selection of 5 with a source of 2 gives grow 0 and
    // shrink -3. Two passes let one dimension grow while another shrinks.
    std::vector<int32> grow(static_cast<size_t>(n)), shrink(static_cast<size_t>(n));
    for (int32 k = 0; k < n; ++k) {
      const int32 length = ends[k] - starts[k];
      grow[k] = std::max(0, source[k] - length);
      shrink[k] = -std::max(0, length + grow[k] - source[k]);
    }
    Handle ds = GetFPDataSpace(heap);
    const void* fill = sel.fillAt != 0 ? static_cast<uInt8*>(*ds) + sel.fillAt : nullptr;
    result = InsertDelete(v, starts, grow, fill);
    if (result == 0) result = InsertDelete(v, starts, shrink, nullptr);
    if (result != 0) return result;
    // The pasted block becomes the new selection. This is done once the room is there; when memory
    // ran out, the return above left the old selection.
    for (int32 k = 0; k < n; ++k) sel.Ends()[k] = starts[k] + source[k];
    result = WriteBlock(v, s, starts, compare);
  }
  if (result & kResNoMemory) return result;
  // Trim is left out because it brings in no new element values. The slot is looked up afresh, as
  // the array may have moved.
  if (sub != kSubTrim && (PanelObj<DataDisplayObject>(heap, array)->rangeWord & kRangeChecked))
    result |= uInt32(RangeCheckDisplay(heap, array, v.Slot()));
  return result | kResDataChanged;
}

// ---- Tables ----

uInt32 TableDataOperation(ObjHeap heap, ObjID table, int32 sub, const ObjReply* record) {
  // The table's version of the array operations. Its selection is four plain numbers inside the
  // data space record, not handles, and a value that is not two-dimensional is left alone.
  Value v;
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = int32(PanelObj<TableObject>(heap, table)->itemOffset);
  if (ds == nullptr || *ds == nullptr || rec <= 0 || int64(rec) + kTSSize > DZGetHandleSize(ds)) return 0;
  if (!ViewValue(heap, table, &v) || v.dims != 2) return 0;
  // The address is computed anew at each use, since the data space can move when the value is
  // resized.
  auto selection = [&] {
    return reinterpret_cast<int32*>(static_cast<uInt8*>(*GetFPDataSpace(heap)) + rec + kTSSelection);
  };
  const std::vector<int32> sizes = v.Sizes();
  // {start row, start column, end row, end column} as starts and ends.
  int32 starts[2] = {selection()[0], selection()[1]}, ends[2] = {selection()[2], selection()[3]};
  Normalise(sizes, starts, ends);
  auto store = [&](const int32* s, const int32* e) {
    int32* w = selection();
    w[0] = s[0], w[1] = s[1], w[2] = e[0], w[3] = e[1];
  };
  uInt32 result = 0;
  if (sub == kSubCut) {
    std::vector<int32> counts{starts[0] - ends[0], starts[1] - ends[1]};
    const bool allRows = sizes[0] + counts[0] == 0, allCols = sizes[1] + counts[1] == 0;
    // As for arrays, an axis selected from end to end is kept when the other is partly selected.
    // Unlike there, only an axis that lost lines collapses in the selection: cutting columns 1 to
    // 3 over all 4 rows leaves rows 0 to 4 and columns 1 to 1 selected.
    if (allRows && !allCols) counts[0] = 0;
    if (allCols && !allRows) counts[1] = 0;
    result = InsertDelete(v, {starts[0], starts[1]}, counts, nullptr);
    for (int32 k = 0; k < 2; ++k)
      if (counts[k] != 0) ends[k] = starts[k];
    store(starts, ends);
  } else if (sub == kSubTrim) {
    // An empty selection trims nothing, since it would otherwise delete the whole table; its
    // ordered form is still stored.
    if (ends[0] > starts[0] && ends[1] > starts[1]) {
      result = InsertDelete(v, {0, 0}, {-starts[0], -starts[1]}, nullptr);
      const int32 rows = ends[0] - starts[0], cols = ends[1] - starts[1];
      if (result == 0) result = InsertDelete(v, {rows, cols}, {-(sizes[0] - ends[0]), -(sizes[1] - ends[1])}, nullptr);
      const int32 s[2] = {0, 0}, e[2] = {rows, cols};
      store(s, e);
    } else {
      store(starts, ends);
    }
  } else {
    Source s;
    std::vector<int32> source;
    if (!SourceOf(record, &s)) return 0;
    const int32 compare = PasteCompare(v, s);
    if (compare < 0) return 0;
    // Unlike arrays, a table does not convert between number representations, so such a paste ends
    // here before anything is changed.
    if (compare & kTCNumKind) {
      DbgPrintf("TableOSelectMethod: a paste of another representation is not taken");
      return 0;
    }
    if (!SourceSizes(s, 2, &source)) {
      WBeep();
      return 0;
    }
    // How many rows and columns the block must gain or lose to match the source. A selection of 2
    // by 3 and a source of 4 by 1 give 2 and -2: opposite signs, so rows and columns are adjusted
    // in separate calls. Otherwise one call does both.
    const int32 dr = source[0] - (ends[0] - starts[0]), dc = source[1] - (ends[1] - starts[1]);
    const std::vector<int32> at{starts[0], starts[1]};
    if ((dr < 0 && dc > 0) || (dr > 0 && dc < 0)) {
      result = InsertDelete(v, at, {dr, 0}, nullptr);
      if (result == 0) result = InsertDelete(v, at, {0, dc}, nullptr);
    } else {
      result = InsertDelete(v, at, {dr, dc}, nullptr);
    }
    if (result != 0) return result;
    const int32 e[2] = {starts[0] + source[0], starts[1] + source[1]};
    store(starts, e);
    result = WriteBlock(v, s, at, compare);
  }
  return result & kResNoMemory ? result : result | kResDataChanged;
}

bool DataSub(int32 sub) { return sub == kSubCut || sub == kSubTrim || sub == kSubPaste; }

// Sub 30 on a table a version before this one saved: its header flags, selection colour, font
// list and per-cell style entries brought to the present layout; 0x10 when memory runs out.
uInt32 ConvertOldTable(ObjHeap heap, ObjID table) {
  // Each step has its own version limit, and the steps run in sequence, so a table from before
  // 0x03102003 passes through all of them. Header flag 0x4000 must be set and the table's record
  // must fit in the data space.
  uInt32 flags = ObjHdr(heap, table)->flags;
  auto vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
  if (!(flags & 0x4000) || vi == nullptr || *vi == nullptr) return 0;
  const uInt32 version = (*vi)->savedVersion;
  Handle ds = GetFPDataSpace(heap);
  const uInt32 rec = PanelObj<TableObject>(heap, table)->itemOffset;
  if (ds == nullptr || *ds == nullptr || rec == 0 || int64(rec) + kTSSize > DZGetHandleSize(ds)) return 0;
  auto styles = [&] {
    Handle h = nullptr;
    std::memcpy(&h, *ds + rec + kTSStyles, 4);
    return h != nullptr && *h != nullptr ? h : nullptr;
  };
  if (version < 0x03104012u) {
    // Column headers follow the old header flag; a transparent selection colour becomes blue
    // without the header flag.
    flags = (flags & 0x20000) ? flags | 0x80000 : flags & ~0x80000u;
    uInt32 colour = 0;
    std::memcpy(&colour, *ds + rec + kTSSelColor, 4);
    if (colour == kTransparent) {
      flags &= ~0x20000u;
      colour = 0xFF;
      std::memcpy(*ds + rec + kTSSelColor, &colour, 4);
    } else {
      flags |= 0x20000;
    }
    flags |= 0x200000;
    ObjHdr(heap, table)->flags = flags;
  }
  if (version < 0x03102003u) {
    // The old word held no font list: a new one, the application font alone (the old word is
    // not disposed, it names nothing of ours).
    Handle fonts = AZNewHandleClear(8);
    if (fonts == nullptr) return kResNoMemory;
    const uInt32 one = 1;
    const FontNumber app = TChangeFont(StandardFontNumbers[kStdAppFont], nullptr, 0, 0, 0, 0);
    std::memcpy(*fonts, &one, 4);
    std::memcpy(*fonts + 4, &app, 4);
    PanelObj<TableObject>(heap, table)->words48[5] = uInt32(uintptr_t(fonts));
    // Clears 8 bytes starting 8 bytes into the first style entry, which follows the 4-byte count.
    // A handle shorter than 20 bytes does not hold them and is skipped.
    if (Handle h = styles(); h != nullptr && DZGetHandleSize(h) >= 20) std::memset(*h + 12, 0, 8);
  }
  if (version < 0x03202019u) {
    // Style entries of 36 bytes grow to 40: the word at 32 moves to 36 and 32 becomes 0.
    Handle h = styles();
    int32 n = 0;
    if (h != nullptr && DZGetHandleSize(h) >= 4) std::memcpy(&n, *h, 4);
    constexpr int32 kOld = 36, kNew = int32(sizeof(CellStyle));
    // The count is used only if that many 36-byte entries really fit in the handle; otherwise the
    // entries are left as they are. Two entries take 76 bytes before and 84 after.
    if (h != nullptr && n > 0 && n <= (DZGetHandleSize(h) - 4) / kOld) {
      if (DZSetHandleSize(h, 4 + kNew * n) != kNoErr) return kResNoMemory;
      // The last entry moves first because old and new places overlap. Entry 1 goes from offset 40
      // to 44 and then reaches up to 84, which would overwrite entry 2, still at 76, in a forward
      // walk.
      for (int32 i = n - 1; i >= 0; --i) {
        uInt8* to = reinterpret_cast<uInt8*>(*h) + 4 + kNew * i;
        std::memmove(to, reinterpret_cast<uInt8*>(*h) + 4 + kOld * i, kOld);
        std::memcpy(to + 36, to + 32, 4);
        std::memset(to + 32, 0, 4);
      }
    }
  }
  return 0;
}

// After a restyle changed an array's parts: the first index display that is selected (or holds
// the key focus when the record asks for it) lends its text style to the other index displays,
// which are then stacked again inside their frame.
void LendIndexDisplayStyle(ObjHeap heap, ObjID array, const ObjReply* r) {
  const std::vector<ObjID> parts = Entries(heap, PanelObj<DataDisplayObject>(heap, array)->parts);
  std::vector<ObjID> displays;
  ObjID source = 0;
  for (const ObjID p : parts) {
    if (!Usable(heap, p, int32(sizeof(DataDisplayObject))) || ObjHdr(heap, p)->partId != kPartIndexDisplay) continue;
    displays.push_back(p);
    if (source == 0 && (IsSelected(heap, p) || KeyFocusAsked(heap, p, r))) source = p;
  }
  if (source == 0) return;
  const ObjID part = OFindPart(heap, source, kPartTextDisplay, 0);
  if (!Usable(heap, part, int32(sizeof(LabelObject)))) return;
  auto text = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
  if (text == nullptr || *text == nullptr) return;
  ObjReply lend{};
  uInt32 fore = 0, back = 0;
  TGetStyle(text, &fore, &back);
  // The 0x10 bit makes the other displays act although they are not selected. The text's mode,
  // foreground colour and font go along in the words that ApplyTextStyle reads; the background is
  // not passed on.
  lend.words[0] = kStyleFont | kStyleJust | kStyleStyle | kStyleOwnerSelected;
  lend.words[1] = TGetMode(text);
  lend.words[2] = fore;
  lend.words[3] = uInt32(TGetFontRef(text));
  lend.words[4] = kFontMaskAll;
  for (const ObjID p : displays)
    if (p != source && Usable(heap, p)) (void)OSelect(heap, p, 32, &lend);
  if (Usable(heap, array, int32(sizeof(ArrayObject)))) ArrayStackIndexDisplays(heap, array, source);
}

// A drag of the boundary line of a row or column (the edit cell with column or row -2, marked by
// the selected cell editor): the editor takes the transfer, then the row's height or the column's
// width follows the offset, for the edit cell's line alone or, with transfer flag 0x2, for every
// selected line (all lines when the edit cell's is not among them). Lines stay 3 pixels at least.
constexpr uInt32 kTransferAllLines = 0x2;
// A drag that would go below this is refused as a whole and not clamped, so the line keeps its
// size.
constexpr int32 kMinDraggedLine = 3;
uInt32 DragTableBoundary(ObjHeap heap, ObjID table, ObjID editor, ObjReply* r) {
  const int32 row = PanelObj<TableObject>(heap, table)->cell.editRow;
  const int32 col = PanelObj<TableObject>(heap, table)->cell.editCol;
  const bool rowLine = col == kCellEvery;
  // Exactly one of row and column must be kCellEvery for the edit cell to name a line; with both
  // or neither there is no boundary to drag.
  if (rowLine == (row == kCellEvery)) return 0;
  CellStyle info{};
  info.row = row;
  info.col = col;
  TableGetCellInfo(heap, table, &info);
  const Point offset = UnpackPoint(r->words[3]);
  const int32 delta = rowLine ? offset.v : offset.h;
  // The line's present size, taken as at least 1, plus the movement across it. A width of 20
  // dragged by -18 gives 2, below the minimum, and the drag ends with no change.
  const int32 size = std::max(rowLine ? info.height : info.width, 1) + delta;
  if (delta == 0 || size < kMinDraggedLine) return 0;
  const uInt32 reply = uInt32(OSelect(heap, editor, 12, r));
  // Resizing goes on only after a plain relayout answer with the table still there. Another
  // answer, such as a failure or extra bits, is handed back as it is.
  if (reply != kResRelayout || !ObjIDInUse(heap, table, int32(sizeof(TableObject)))) return reply;
  const uInt32 what = rowLine ? kCellHeight : kCellWidth;
  CellStyle s{};
  // Both fields get the size; the flag in what decides which one SetTableCellStyle applies.
  s.width = s.height = size;
  s.row = row;
  s.col = col;
  const bool allLines = (r->words[2] & kTransferAllLines) != 0;
  if (allLines) {
    // The selected lines, bounded by the value's lines (a stored selection may name 2^31).
    Handle ds = GetFPDataSpace(heap);
    const int32 rec = int32(PanelObj<TableObject>(heap, table)->itemOffset);
    int32 sel[4] = {0, 0, 0, 0};
    if (ds != nullptr && *ds != nullptr && rec > 0 && int64(rec) + kTSSize <= DZGetHandleSize(ds))
      std::memcpy(sel, *ds + rec + kTSSelection, sizeof sel);
    const int32 axis = rowLine ? 0 : 1;
    int32 from = std::max(std::min(sel[axis], sel[axis + 2]), 0), to = std::max(sel[axis], sel[axis + 2]);
    Value v;
    const int32 lines = ViewValue(heap, table, &v) && v.dims == 2 ? v.Sizes()[size_t(axis)] : 0;
    const int32 at = rowLine ? row : col;
    to = std::min(to, std::max(lines, at + 1));
    if (at >= from && at < to) {
      for (int32 i = from; i < to; ++i) {
        (rowLine ? s.row : s.col) = i;
        (void)SetTableCellStyle(heap, table, &s, what, 0);
      }
    } else {
      // With row and column both kCellEvery the size is set for every line in a single call.
      s.row = s.col = kCellEvery;
      (void)SetTableCellStyle(heap, table, &s, what, 0);
    }
    Rect line{};
    // The editor marks the boundary, so it is moved to the line's new place when TableEditorLine
    // can give one.
    if (TableEditorLine(heap, table, &line) == 0) (void)OSetBounds(heap, editor, &line, 0);
  } else {
    (void)SetTableCellStyle(heap, table, &s, what, 0);
  }
  return 0x10000 | uInt32(TableShowValue(heap, table));
}

}  // namespace

extern "C" {

// A selected array acts as a whole, with cut, trim and paste going to ArrayDataOperation and not
// to PasteValue. Otherwise its parts are asked first and the element after them, and the element's
// answer goes through ArrayCheckReply.
uInt32 ArrayOSelectMethod(ObjHeap heap, ObjID array, int32 sub, ObjReply* record) {
  if (!ObjIDInUse(heap, array, int32(sizeof(ArrayObject))) || record == nullptr) return 0;
  const bool selected = IsSelected(heap, array) != 0;
  const bool restyle = sub == 32 && record->words[0] != 0;
  if (selected && !restyle)
    return DataSub(sub) ? ArrayDataOperation(heap, array, sub, record) : DDOOSelectMethod(heap, array, sub, record);
  const ObjID element = PanelObj<ArrayObject>(heap, array)->element;
  const bool elementSelected = Usable(heap, element) && IsSelected(heap, element);
  const bool transfer = sub == 12, toHeap = record->words[6] != 0, toContainer = record->words[0] != 0;
  // The element alone is never copied out of its array.
  if (elementSelected && transfer && toHeap && !toContainer) return 0;
  uInt32 result = DDOOSelectMethod(heap, array, sub, record);
  if (result & kResNoMemory) return result;
  if (result & 0x80) {
    // Bit 0x80 reports a size change among the parts; after a restyle the index displays must then
    // be brought to one style and stacked again.
    if (restyle) LendIndexDisplayStyle(heap, array, record);
    Modified(heap, 0x80000040u);
  }
  // An element selected by itself is not moved when the transfer names neither a heap nor a
  // container, so dragging it does not shift it inside its array.
  if (!Usable(heap, element) || (elementSelected && transfer && !toHeap && !toContainer)) return result;
  const uInt32 saved = record->words[0];
  if (selected && sub == 32) record->words[0] |= kStyleOwnerSelected;
  const uInt32 reply = uInt32(OSelect(heap, element, sub, record));
  record->words[0] = saved;
  if (!Usable(heap, array, int32(sizeof(ArrayObject)))) return result | reply;
  // A size change in the element needs the element rectangle computed again. The smaller changes
  // leave the layout alone and just redraw the content area.
  if (reply & 0x80) (void)CalcElementRect(heap, array);
  else if (reply & (0x10000 | 0x100 | 0x40))
    if (const ObjID area = OFindPart(heap, array, kContentRectID, 0)) (void)OInval(heap, area, kInvalValue);
  return result | uInt32(ArrayCheckReply(heap, array, element, int32(reply)));
}

uInt32 TableOSelectMethod(ObjHeap heap, ObjID table, int32 sub, ObjReply* record) {
  if (!ObjIDInUse(heap, table, int32(sizeof(TableObject))) || record == nullptr) return 0;
  if (sub == 30) {
    // The conversion comes before the parts get the message, so that they meet the table in its
    // present layout. Running out of memory stops here.
    const uInt32 converted = ConvertOldTable(heap, table);
    if (converted & kResNoMemory) return converted;
    return converted | DDOOSelectMethod(heap, table, sub, record);
  }
  if (sub == 32 && record->words[0] != 0) {
    // A text style: to the selected cells, and while the table edits a cell to its edit text whole.
    ObjHeapHdrExtension* root = HeapRoot(heap);
    const bool focus = root != nullptr && root->keyFocus == table;
    uInt32 result = 0;
    if (IsSelected(heap, table) || focus) {
      // Only the font, justification and colour flags are passed on; routing bits such as 0x10
      // mean nothing for the cells' styles.
      const TableTextStyle style{record->words[0] & (kTextStyleFont | kTextStyleJustify | kTextStyleColor),
                                 int32(record->words[3]), int32(record->words[1]), record->words[2], record->words[4]};
      result |= TableSetSelectionStyle(heap, table, &style);
      const ObjID editor = ObjID(PanelObj<TableObject>(heap, table)->cell.editPart);
      // The focus text is restyled only when it is the text of this table's own cell editor, not
      // some other text that holds the focus.
      if (focus && root->focusText != nullptr && Usable(heap, editor, int32(sizeof(LabelObject))) &&
          PanelObj<LabelObject>(heap, editor)->text == root->focusText) {
        // A copy of the record takes the 0x8 flag, so that the original goes on to the parts below
        // without it.
        ObjReply whole = *record;
        whole.words[0] |= kStyleWhole;
        result |= ApplyTextStyle(reinterpret_cast<TextRecord>(root->focusText), &whole);
      }
    }
    return result | DDOOSelectMethod(heap, table, sub, record);
  }
  // A transfer that reaches an unselected table whose own cell editor is selected is a drag of a
  // row or column boundary, not a move of the table.
  if (sub == 12 && !IsSelected(heap, table)) {
    const ObjID editor = ObjID(PanelObj<TableObject>(heap, table)->cell.editPart);
    if (Usable(heap, editor) && ObjHdr(heap, editor)->owner == table && IsSelected(heap, editor))
      return DragTableBoundary(heap, table, editor, record);
  }
  if (!DataSub(sub) || !IsSelected(heap, table)) return DDOOSelectMethod(heap, table, sub, record);
  return TableDataOperation(heap, table, sub, record);
}

}  // extern "C"
