// Numeric and string operation (see panel2.h).
#include "panel2.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ctrlop.h"
#include "data.h"
#include "dialog.h"
#include "size.h"
#include "transact.h"
#include "dragsup.h"
#include "filemgr.h"
#include "fpinval.h"
#include "fpselect.h"
#include "linmap.h"
#include "panel.h"
#include "panelsup.h"
#include "panldraw.h"
#include "scale.h"
#include "datatype.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "incdec.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panldisp.h"
#include "rangebox.h"
#include "scalesup.h"
#include "support.h"
#include "textmgr.h"
#include "typemgr.h"
#include "units.h"
#include "window.h"

namespace {

// Integer types differ from the other numeric types in three places below: the radix items they
// may choose, the format behind "Decimal", and the second parse through a double when typed text
// fails.
bool IsIntegerType(int32 type) {
  const int32 c = NumTypeClass(type);
  return c == kClassSigned || c == kClassUnsigned;
}

// The characters of a text record's text, and their count (0 without text).
const uInt8* TextChars(TextRecord rec, int32* count) {
  *count = 0;
  // A null record is accepted at either level of the handle, so a caller can pass whatever it
  // found and test the result alone.
  if (rec == nullptr || *rec == nullptr) return nullptr;
  Handle text = TGetText(rec);
  // The text handle holds a 4-byte count followed by the characters. A block of fewer than 4 bytes
  // has no readable count and is treated as having no text.
  if (text == nullptr || *text == nullptr || AZGetHandleSize(text) < 4) return nullptr;
  uInt32 n;
  std::memcpy(&n, *text, 4);
  // The stored count is not taken beyond the block. A 10-byte handle has room for 6 characters, so
  // a stored count of 9 is answered as 6.
  const uInt32 room = uInt32(AZGetHandleSize(text) - 4);
  *count = int32(n <= room ? n : room);
  // The address points into the handle's own block and holds until that block moves. The callers
  // copy the characters before they do anything that may allocate.
  return reinterpret_cast<const uInt8*>(*text) + 4;
}

// oDisplayVal of the value with the panel's key focus suspended, so that a display being edited
// shows it too.
int32 ShowValueUnfocused(ObjHeap heap, ObjID obj, void* value) {
  // With keyFocus at 0 the display call finds no object that is being edited, and the old focus is
  // put back afterwards. Both writes go straight to the header, so no focus change is announced or
  // drawn.
  ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID focus = root != nullptr ? root->keyFocus : 0;
  if (root != nullptr) root->keyFocus = 0;
  const int32 r = ODisplayVal(heap, obj, nullptr, value);
  // The header is looked up again after the display call and the old pointer is not reused,
  // because displaying a value can move the memory it lies in.
  if ((root = HeapRoot(heap)) != nullptr) root->keyFocus = focus;
  return r;
}

}  // namespace

extern "C" {

// Brings the shared radix menu in line with one control just before it pops up. StdNumOEventMethod
// calls this, and RadixMenuFormat later turns the chosen item back into a format. A menu that
// cannot be found is left alone, and the caller then treats the pop-up as cancelled.
void PrepareRadixMenu(ObjHeap heap, ObjID numeric) {
  MenuHandle menu = GetMenuByID(kRadixMenuID);
  if (menu == nullptr) return;
  const int32 type = ControlNumType(heap, numeric);
  const int32 format = PanelObj<NumericObject>(heap, numeric)->displayWord;
  // The menu serves every numeric control, so the marks left by the last one are cleared before
  // the new mark is set.
  for (int32 item = 1; item <= 4; ++item) MCheckItem(menu, item, 0);
  if (IsIntegerType(type)) {
    // Items 2 to 4 are enabled for integers and disabled for other types, so both branches must
    // set them. Item 1 is left as it is, since it applies to either kind.
    for (int32 item = 2; item <= 4; ++item) MEnableItem(menu, item);
    // Both decimal forms check "Decimal"; a format below them checks nothing.
    if (format >= kFmtDec && format <= kFmtBin) MCheckItem(menu, format <= kFmtUDec ? 1 : format - kFmtDec, 1);
  } else {
    for (int32 item = 2; item <= 4; ++item) MDisableItem(menu, item);
    if (format == kFmtFloatDecimal) MCheckItem(menu, 1, 1);
  }
}

// Reverses the marking in PrepareRadixMenu. Item 1 stands for three formats and needs the type to
// choose: float decimal for non-integers, unsigned decimal for the unsigned class, signed decimal
// for the rest. An unknown item writes a debug line and answers hexadecimal.
int32 RadixMenuFormat(int32 type, int32 item) {
  switch (item) {
    case 1:
      if (!IsIntegerType(type)) return kFmtFloatDecimal;
      return NumTypeClass(type) == kClassUnsigned ? kFmtUDec : kFmtDec;
    case 2: return kFmtHex;
    case 3: return kFmtOct;
    case 4: return kFmtBin;
    default: DbgPrintf("what the heck was selected"); return kFmtHex;
  }
}

// Turns the finished text of the digital display into the control's value: parse, convert from the
// shown unit, store, check the range, then display. Text that parses in no way leaves the data
// untouched, and the display step then puts the old value back on the screen. The answer trades
// the text-changed bit for the data-changed one.
int32 StdNumCommitText(ObjHeap heap, ObjID obj, ObjReply* reply, int32 bits) {
  void* d = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, 0, nullptr))));
  if (d == nullptr) return int32(kResNoMemory);
  const int32 n = ControlNumType(heap, obj) & ~0x10;
  const int32 f = PanelObj<NumericObject>(heap, obj)->displayWord;
  int32 len = 0;
  const uInt8* t = TextChars(reply->key.text, &len);
  // A copy: parsing may move nothing, but the text record is not ours to keep addresses into.
  uInt8 text[256];
  // Text longer than the buffer is parsed from its first 256 characters.
  if (len > int32(sizeof text)) len = int32(sizeof text);
  if (t != nullptr) std::memcpy(text, t, size_t(len));
  uInt8 parsed[16] = {}, converted[16] = {};
  bool ok = n != 0 && t != nullptr && TextToNumeric(text, len, n, parsed, f, 0, nullptr) != 0;
  // Text that is no integer in the current format may still be a number, as "2.5" typed into an
  // integer control. It is then read as a double and NumConvert brings it to the control's type.
  // Non-integer types get no second try.
  if (!ok && t != nullptr && IsIntegerType(n)) {
    float64 x = 0;
    if (TextToNumeric(text, len, kTDDbl, &x, 0, 0, nullptr) != 0) {
      NumConvert(kTDDbl, &x, n, parsed);
      ok = true;
    }
  }
  if (ok) {
    const void* value = parsed;
    // A non-zero answer means that a unit conversion was made and its result is in the second
    // buffer. Otherwise the parsed number is stored as it is.
    if (ConvertUnitData(heap, obj, parsed, 1, converted) != 0) value = converted;
    std::memcpy(d, value, size_t(NumTypeSize(n)));
  }
  (void)CheckDataRange(heap, obj);
  // Displaying comes after the range check, so a value that the check changes is shown in its
  // final form. The display's own result bits are added to the answer.
  bits |= DisplayNumValue(heap, obj, d, nullptr);
  return int32((uInt32(bits) & ~kResTextChanged) | kResDataChanged);
}

// Stores the edited text as the string's value, a handle that holds a 4-byte length and then the
// characters. Text with escapes is decoded in two passes, one to learn the size and one to write.
// Each failure before the resize leaves the old string whole, since nothing has been written by
// then.
int32 StringCommitText(ObjHeap heap, ObjID obj, ObjReply* reply, int32 bits) {
  const ObjID part = OFindPart(heap, obj, kPartText, 0);
  if (part == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "StringCommitText: no text part");
    return bits;
  }
  int32 len = 0;
  const uInt8* t = TextChars(reply->key.text, &len);
  if (t == nullptr) return bits;
  Handle ds = nullptr;
  // OGetData gives the offset of the slot within the data space as well as the space's handle. The
  // slot must lie wholly inside it: in a space of 40 bytes the last usable offset is 36. Offset 0
  // counts as no value.
  const int32 at = OGetData(heap, obj, 0, 0, &ds);
  if (ds == nullptr || *ds == nullptr || at <= 0 || at > DZGetHandleSize(ds) - 4) return int32(kResNoMemory);
  Handle* slot = reinterpret_cast<Handle*>(*ds + at);
  Handle s = *slot;
  if (s == nullptr) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "StringCommitText: no string handle");
    return bits;
  }
  // The flag on the text part says that the display shows escape sequences, so what was typed has
  // to be decoded before it is stored.
  const bool escaped = (ObjHdr(heap, part)->flags & kLabelEscaped) != 0;
  // The text record may move while the string grows: work on a copy.
  Handle copy = AZNewHandle(len > 0 ? len : 1);
  if (copy == nullptr) return int32(kResNoMemory);
  std::memcpy(*copy, t, size_t(len));
  int32 size = len;
  if (escaped) {
    size = 0;
    // The first pass decodes only to count. Each call moves p past one plain character or one
    // whole escape, so a letter followed by a two-character escape is 3 characters typed and 2
    // bytes stored.
    const uInt8* p = reinterpret_cast<const uInt8*>(*copy);
    const uInt8* end = p + len;
    while (p < end) {
      (void)ParseEscapeChar(&p, end);
      ++size;
    }
  }
  // A string that cannot grow keeps its value; nothing is copied.
  if (DZSetHandleSize(s, size + 4) != kNoErr) {
    AZDisposeHandle(copy);
    return int32(kResNoMemory);
  }
  // The length is written and the output address taken after the resize, since growing the block
  // may have moved it.
  std::memcpy(*s, &size, 4);
  uInt8* out = reinterpret_cast<uInt8*>(*s) + 4;
  const uInt8* p = reinterpret_cast<const uInt8*>(*copy);
  if (escaped) {
    const uInt8* end = p + len;
    while (p < end) *out++ = ParseEscapeChar(&p, end);
  } else {
    std::memcpy(out, p, size_t(len));
  }
  AZDisposeHandle(copy);
  // Escaped text is shown again because the stored value may be written differently from what was
  // typed, while plain text on the screen already matches. The slot's address is built anew from
  // *ds and the offset, as growing the string may have moved the data space.
  if (escaped) bits |= ShowValueUnfocused(heap, obj, *ds + at);
  return int32((uInt32(bits) & ~kResTextChanged) | kResDataChanged);
}

}  // extern "C"

// ---- The numeric's and the string's event and doit ----

namespace {

constexpr uInt32 kNumWidestSyntax = 0x10000;        // ObjFlags: typed characters checked as a complex
constexpr uInt32 kPartSelfClick = 0x100000;         // ObjFlags of part 10 or 11: the control takes its text click
constexpr uInt32 kStringLineFeedEnters = 0x200000;  // ObjFlags of part 11
// While this bit is set in the VI's state, the dialog focus handling is off, and greyed or
// disabled containers still answer events and keys.
constexpr uInt32 kVIStateEditing = 0x80000;
constexpr uInt32 kTextModeVScroll = 0x1000;

bool IsKeyEvent(const ObjReply* r) { return r->key.event.code == weKey || r->key.event.code == weKeyRepeat; }
// The key code takes the low 16 bits of data[4]. SetKeyOf replaces just those and keeps the high
// half, so whatever shares the word survives a rewritten key.
int32 KeyOf(const ObjReply* r) { return int32(r->key.event.data[4] & 0xFFFF); }
void SetKeyOf(ObjReply* r, int32 k) {
  r->key.event.data[4] = (r->key.event.data[4] & 0xFFFF0000u) | uInt32(k & 0xFFFF);
}
// The character is the low byte of data[3]. The methods below look at it after they have found the
// key code vkAscii.
int32 CharOf(const ObjReply* r) { return int32(r->key.event.data[3] & 0xFF); }

// Part 0 and an object too small to be a label both give null, so the result of OFindPart can be
// passed in without a test.
TextRecord PartTextRecord(ObjHeap heap, ObjID part) {
  if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(LabelObject)))) return nullptr;
  return reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
}
// Focus may rest on the control or on its text part, and either counts. The test for 0 matters
// when the part is missing: part 0 would otherwise equal an empty focus.
bool HoldsFocus(ObjHeap heap, ObjID obj, ObjID part) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->keyFocus != 0 && (root->keyFocus == obj || root->keyFocus == part);
}
// A panel without a VI answers 0, which the callers read as "not editing".
uInt32 VIState(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}
// The dialog behaviour applies to a panel with dialog watches that is being run, not edited.
bool Dialog(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->dialogWatches != 0 && (VIState(heap) & kVIStateEditing) == 0;
}
// Cuts the object path at this object, so that the following doit runs in the object itself and
// does not go down to a part. The next frame's kind of 0 marks the end, so there must be room for
// one frame after this one.
bool EndHere(ObjPathFrame* frame, ObjID obj) {
  if (frame == nullptr) return false;
  *frame = ObjPathFrame{obj, kKindDDO, kPathEnd, 0};
  frame[1].kind = 0;
  return true;
}
// The text click passing down to the part when that part handles its own text click.
bool SelfTextClick(ObjHeap heap, ObjID obj, const ObjPathFrame* frame, int32 command, const ObjReply* r, int32 partId) {
  if (command != kCmdText || r->key.event.code != weMouseDown || frame == nullptr || frame->state != kPathToPart)
    return false;
  // Three things must agree: the part exists, the frame's index in the parts list names that very
  // part, and the part carries the flag. A click on another part of the same control travels down
  // as usual.
  const ObjID part = OFindPart(heap, obj, partId, 0);
  if (part == 0) return false;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  return parts != 0 && OListAt(heap, parts, int32(frame->index)) == part &&
         (ObjHdr(heap, part)->flags & kPartSelfClick) != 0;
}
// The offset from OGetData is widened as an unsigned number, so an address in the upper half of 32
// bits is not sign-extended. Without data the result is null, which the callers answer as out of
// memory or as nothing to do.
void* DataAddr(ObjHeap heap, ObjID obj, int32 mode) {
  return reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, mode, nullptr))));
}

}  // namespace

extern "C" {

// Decides what a press on a numeric means and prepares the reply for StdNumODoitMethod. A click in
// the digital display ends the path here so that the control handles the text. An arrow sets up
// the stepping state. The radix part runs its menu at once and answers with an own change that
// carries the chosen format.
int32 StdNumOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  if (r == 0) return 0;
  if (r == kCmdText) {
    if (reply->partId == kPartTextDisplay) {
      // Making the control the owner and ending the path here go together: the doit edits the text
      // itself when it finds the path ended at the control.
      reply->key.owner = obj;
      (void)EndHere(frame, obj);
    } else if (reply->partId == kPartUnitLabel) {
      const ObjID part = OFindPart(heap, obj, kPartUnitLabel, reply->ordinal);
      if (part == 0) {
        DBFailure(MG_SOURCE_FILE, __LINE__, "StdNumOEventMethod: no unit label of the ordinal");
        return r;
      }
      // The unit label's text is kept aside before the edit starts. The doit releases this copy
      // with FreeSavedPartText after it has applied the new unit.
      SavePartText(heap, part);
    }
    return kCmdText;
  }
  if (r != kCmdTrack) return r;
  const int32 id = reply->partId;
  // Parts 2 to 7 are the arrows. Parts 2 and 6 step up and the others step down, so a slide's
  // arrows 6 and 7 step up and down. The address is cleared here, and a slide fills it with its
  // needle's address before the step.
  if (id >= 2 && id <= 7) {
    IncDecState& st = reply->incdec.state;
    st.arrow = int16(id == 2 || id == 6 ? kIncDecUp : kIncDecDown);
    st.typeCode = 0;
    st.dataAddr = 0;
    const ObjID display = OFindPart(heap, obj, kPartTextDisplay, 0);
    TextRecord rec = PartTextRecord(heap, display);
    // The selection in the digital display is recorded now because the doit ends the key focus
    // before it takes the first step. By then the text record could no longer tell where the caret
    // stood.
    if (HoldsFocus(heap, obj, display) && rec != nullptr && *rec != nullptr) {
      uInt32 s = 0, e = 0;
      (void)TGetSelection(rec, &s, &e);
      st.selStart = int16(s);
      st.selEnd = int16(e);
    } else {
      // An end of -1 marks that the display was not being edited. The doit hands that difference
      // on to IncDecClick.
      st.selEnd = -1;
    }
    return kCmdTrack;
  }
  if (id != kPartShared) return kCmdTrack;
  const int32 type = ControlNumType(heap, obj);
  if (type == 0) {
    // Stored so by a damaged panel: the radix of data that is no number cannot be chosen.
    DbgPrintf("StdNumOEventMethod: a radix part on a control without a numeric type");
    return kCmdHit;
  }
  PrepareRadixMenu(heap, obj);
  MenuHandle menu = GetMenuByID(kRadixMenuID);
  int32 menuId = 0, item = 0;
  if (menu != nullptr) (void)MPopUpAt(menu, event->where, &menuId, &item, 0, 0, 0);
  // A menu closed without a choice, or an answer from another menu, becomes a plain hit, so the
  // format stays as it was.
  if (menuId != kRadixMenuID || item <= 0) return kCmdHit;
  reply->color.flags = 0;
  // The colour part of the reply is borrowed to carry the format code. StdNumODoitMethod reads it
  // from the same field when the own change arrives.
  reply->color.foreground = uInt32(RadixMenuFormat(type, item));
  (void)EndHere(frame, obj);
  return kCmdOwnChange;
}

// Carries out what StdNumOEventMethod decided. The base method goes first, then this one handles
// keys and text, the radix change, the arrows and the unit label, in that order. Text that has
// changed is committed at the end by StdNumCommitText. Rings, slides and colour ramps call this
// method and add their own steps around it.
uInt32 StdNumODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(NumericObject)))) return 0;
  // A display that takes its own text click is edited from here. The path is cut back to the
  // control first, and the base method is skipped.
  if (SelfTextClick(heap, obj, frame, command, record, kPartTextDisplay)) {
    (void)EndHere(frame, obj);
    const int32 e = OEditPartText(heap, obj, 0, kPartTextDisplay, record, 0);
    return uInt32(DDOCheckReply(heap, obj, 0, kPartTextDisplay, e));
  }
  const bool own = frame->state == kPathEnd;
  const bool key = IsKeyEvent(record);
  // A typed line feed is turned into Enter before the base method sees it, so all later tests need
  // to know one key only.
  if (command == kCmdText && own && key && KeyOf(record) == vkAscii && CharOf(record) == 10) SetKeyOf(record, vkEnter);
  uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  if ((r & kResNoMemory) || command == kCmdAttribute) return r;  // the request holds no text or key
  const int32 n = ControlNumType(heap, obj);
  const int16 f = PanelObj<NumericObject>(heap, obj)->displayWord;
  if (command == kCmdText && own) {
    if (key) {
      const int32 k = KeyOf(record);
      if (k == vkUp || k == vkDown) {
        // A control whose data is no number (a damaged panel) takes no step.
        if (!CtlIsOperable(heap, obj) || n == 0) return r;
        record->incdec.state.arrow = int16(k == vkUp ? kIncDecUp : kIncDecDown);
        ObjID at = obj;
        // Climbs from a value display to the numeric that owns it, and on as long as that is a
        // value display too. A digital display inside a slide therefore steps within the slide's
        // range and not within its own.
        for (;;) {
          const PanelObjHeader* h = ObjHdr(heap, at);
          if (h->partId != kPartValueDisplay || h->owner == 0 || !IsKindOfClass(heap, h->owner, kClassNumeric)) break;
          at = h->owner;
        }
        WriteDataRange(heap, at, record, PanelObj<NumericObject>(heap, at)->itemOffset);
        void* v = IncDecClick(heap, obj, record, 1);
        if (v == nullptr) return kResNoMemory;
        // The go-on bit is set since an arrow key changes the value without ending the edit.
        return r | uInt32(IncDecApply(heap, obj, record, v, n)) | kResGoOn;
      }
      // Keys in this range move the focus and bring no character, so the syntax check is skipped
      // for them.
      if (k < kKeyNextControl || k > kKeyTakeFocus) {
        // A control with this flag accepts anything that could belong to a complex number, even if
        // its own type is narrower. Hexadecimal, octal and binary displays keep their own check,
        // because their digits follow other rules.
        const bool widest =
            (ObjHdr(heap, obj)->flags & kNumWidestSyntax) != 0 && f != kFmtHex && f != kFmtOct && f != kFmtBin;
        // A key that would spoil the number's syntax is swallowed here: the text is not touched
        // and the edit goes on.
        if (!NumTextIsValid(record, widest ? int16(kNumCExt) : int16(n), widest ? kFmtFloatDecimal : f))
          return kResGoOn;
      }
    }
    r = uInt32(
        DDOCheckReply(heap, obj, 0, kPartTextDisplay, OEditPartText(heap, obj, 0, kPartTextDisplay, record, int32(r))));
    // The edit was the digital display's, whichever way it ended.
    if (r & kResTextChanged) record->partId = kPartTextDisplay;
    // When Enter leaves the edit going, the whole text is selected and the key is replayed as a
    // move to the next control. The key code is set back to Enter afterwards, so the callers still
    // see the key that was pressed.
    if (key && KeyOf(record) == vkEnter && (r & kResGoOn)) {
      TextRecord rec = PartTextRecord(heap, OFindPart(heap, obj, kPartTextDisplay, 0));
      if (rec != nullptr && *rec != nullptr) TSetSelection(rec, 0, 0x7FFFFFFF);
      record->key.selStart = 0;
      record->key.selEnd = 0x7FFFFFFF;
      SetKeyOf(record, kKeyNextControl);
      r = uInt32(DDOCheckReply(heap, obj, 0, kPartTextDisplay,
                               OEditPartText(heap, obj, 0, kPartTextDisplay, record, int32(r))));
      SetKeyOf(record, vkEnter);
    }
  }
  // With nothing done by the base method, what remains is the format chosen in the radix menu. Any
  // other command ends here with 0.
  if (r == 0) {
    if (command != kCmdOwnChange || !own) return 0;
    const ObjID display = OFindPart(heap, obj, kPartTextDisplay, 0);
    // The edit ends before the format changes, so that text typed in the old format is not taken
    // for the new one.
    if (HoldsFocus(heap, obj, display)) (void)ForceEndKeyFocus(heap);
    const int32 code = int32(record->color.foreground);
    if (code == f) return 0;
    SetPartFormatCode(heap, obj, int16(code));
    r |= kResRelayout;
    const ObjID radix = OFindPart(heap, obj, kPartShared, 0);
    if (radix != 0) {
      // The radix part counts its pictures from 0. Both decimal forms show picture 0, and a format
      // one above kFmtUDec shows picture 1.
      uInt16 shown = uInt16(code > kFmtUDec ? code - kFmtUDec : 0);
      if (IsKindOfClass(heap, radix, kClassMultiCosmetic)) r |= uInt32(ODisplayVal(heap, radix, nullptr, &shown));
    }
    r |= uInt32(DisplayNumValue(heap, obj, DataAddr(heap, obj, 3), nullptr));
    return r | kResElementSize;
  }
  if (command == kCmdTrack && (r & kResGoOn)) {
    const int32 e = record->key.event.code;
    // Releasing the button clears the go-on bit, which ends the tracking whichever part was
    // pressed.
    if (e == weMouseUp) r &= ~uInt32(kResGoOn);
    IncDecState& st = record->incdec.state;
    const int32 id = record->partId;
    if (st.arrow != kIncDecNone && id >= 2 && id <= 7) {
      const ObjID pressed = OFindPart(heap, obj, id, record->ordinal);
      const bool shows = pressed != 0 && IsKindOfClass(heap, pressed, kClassMultiCosmetic);
      // The press ends any text edit, shows the arrow as pushed and takes the first step at once.
      // The selection saved by the event method is what tells IncDecClick whether a caret had been
      // placed.
      if (e == weMouseDown) {
        (void)ForceEndKeyFocus(heap);
        uInt16 down = 1;
        if (shows) (void)ODisplayVal(heap, pressed, nullptr, &down);
        if (n != 0) {
          void* v = IncDecClick(heap, obj, record, st.selEnd != -1);
          if (v == nullptr) return kResNoMemory;
          r |= uInt32(IncDecApply(heap, obj, record, v, n));
        }
        // The held states mark that the first step is done. The slide and the ring test for the
        // plain states, so they prepare a step once for each press and not again while the button
        // stays down.
        if (st.arrow == kIncDecUp) st.arrow = kIncDecUpHeld;
        else if (st.arrow == kIncDecDown) st.arrow = kIncDecDownHeld;
      } else if (e == weMouseUp) {
        uInt16 up = 0;
        if (shows) (void)ODisplayVal(heap, pressed, nullptr, &up);
      } else if (n != 0) {
        // While the button is held, each further event steps the value at the address kept in the
        // state. No new target is looked up.
        r |= uInt32(IncDecApply(heap, obj, record, reinterpret_cast<void*>(uintptr_t(st.dataAddr)), n));
      }
    }
    // In a running dialog the number takes key focus when the arrow or other part is released,
    // ready for typing.
    if (!(r & kResGoOn) && Dialog(heap) && DDOTakesTextFocus(heap, obj)) DlgFocusNumText(heap, obj, frame);
    return r;
  }
  if ((r & kResTextChanged) && record->partId == kPartTextDisplay)
    return uInt32(StdNumCommitText(heap, obj, record, int32(r)));
  // The new unit is applied when the label's edit has ended or its text has changed. The copy made
  // by the event method is released here, after its last use.
  if (((command == kCmdText && !(r & kResGoOn)) || (r & kResTextChanged)) && record->partId == kPartUnitLabel) {
    r |= uInt32(ApplyUnitLabelText(heap, obj));
    if (r & 0x80000) r |= 0x4;
    FreeSavedPartText();
    return uInt32(DDOCheckReply(heap, obj, 0, kPartUnitLabel, int32(r)));
  }
  return r;
}

// Puts key focus on a numeric in a running dialog with its whole text selected, so the next
// character typed replaces the number. It does nothing in edit mode or on a panel without dialog
// watches, and the callers can therefore call it freely.
void DlgFocusNumText(ObjHeap heap, ObjID obj, ObjPathFrame* frame) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->dialogWatches == 0 || (VIState(heap) & kVIStateEditing) != 0) return;
  (void)EndHere(frame, obj);
  const ObjID display = OFindPart(heap, obj, kPartTextDisplay, 0);
  TextRecord rec = nullptr;
  // A hidden or missing digital display leaves the text record null. The control then takes the
  // focus without any text to edit.
  if (display != 0 && !(ObjHdr(heap, display)->flags & kObjHidden)) {
    rec = PartTextRecord(heap, display);
    if (rec != nullptr && *rec != nullptr) {
      TSetSelection(rec, 0, 0x7FFFFFFF);
      // The text is activated only with a window open, since there is otherwise nothing to draw
      // in. The outline below depends on the same condition.
      if (HeapRoot(heap)->window != nullptr) TActivate(rec, 1);
    } else {
      rec = nullptr;
    }
  }
  if (SetKeyFocus(heap, obj, 0, rec) != kNoErr) return;
  if (HeapRoot(heap)->window == nullptr) return;
  (void)DSelectNormPen(kBlack, kBlack);
  (void)ODragOutline(heap, obj, heap, 0, 0x10);
}

// A click in the text ends the path at the string, so StringODoitMethod does the editing and
// stores the value. A press on the path part has nothing to track here and becomes a plain hit.
int32 StringOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  if (r == kCmdText && reply->partId == kPartText) {
    reply->key.owner = obj;
    (void)EndHere(frame, obj);
    return kCmdText;
  }
  if (r == kCmdTrack && reply->partId == kPartPath) return kCmdHit;
  return r;
}

namespace {

// A text part too short for two scroll-bar widths loses its vertical scroll bar (its frame is
// redrawn).
void DropShortScrollBar(ObjHeap heap, ObjID text) {
  TextRecord rec = PartTextRecord(heap, text);
  const MSysColors* sys = MGetSysColors();
  // The bar's width comes from the system colours and is taken as at least 8. With a width of 16,
  // a text part 31 high loses its bar and one 32 high keeps it.
  const int32 bar = sys != nullptr && sys->vScrollWidth > 8 ? sys->vScrollWidth : 8;
  const Rect& b = ObjHdr(heap, text)->bounds;
  if (rec == nullptr || *rec == nullptr || !(TGetMode(rec) & kTextModeVScroll) || b.bottom - b.top >= 2 * bar) return;
  TSetMode(rec, TGetMode(rec) & ~kTextModeVScroll, 1);
  WindowRef w = HeapRoot(heap) != nullptr ? HeapRoot(heap)->window : nullptr;
  if (w != nullptr) {
    // The text's frame is marked for redrawing because the strip that the bar covered now belongs
    // to the text.
    Rect frameRect{}, bounds{};
    TGetBoundsRect(rec, &frameRect, &bounds);
    WInvalRect(w, &frameRect);
  }
}

}  // namespace

// The string's counterpart of StdNumODoitMethod: the base method, then keys and text edited at the
// control, then StringCommitText once the text has changed. Line feed acts as Enter only if the
// text part's flag asks for it, since a string may hold several lines.
uInt32 StringODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  if (SelfTextClick(heap, obj, frame, command, record, kPartText)) {
    (void)EndHere(frame, obj);
    const int32 e = OEditPartText(heap, obj, 0, kPartText, record, 0);
    return uInt32(DDOCheckReply(heap, obj, 0, kPartText, e));
  }
  const bool own = frame->state == kPathEnd;
  ObjID text = OFindPart(heap, obj, kPartText, 0);
  if (command == kCmdText && own && IsKeyEvent(record) && KeyOf(record) == vkAscii && CharOf(record) == 10 &&
      text != 0 && (ObjHdr(heap, text)->flags & kStringLineFeedEnters))
    SetKeyOf(record, vkEnter);
  uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  if ((r & kResNoMemory) || command == kCmdAttribute) return r;  // the request holds no text or key
  if (command == kCmdText && own) {
    // When the control takes focus by this key, the text's present selection is copied into the
    // record. The edit call then starts from the caret's place and not from whatever the record
    // held.
    if (IsKeyEvent(record) && KeyOf(record) == kKeyTakeFocus) {
      TextRecord rec = PartTextRecord(heap, text);
      if (text == 0 || rec == nullptr || *rec == nullptr) {
        DBFailure(MG_SOURCE_FILE, __LINE__, "StringODoitMethod: no text part");
        return r;
      }
      uInt32 s = 0, e = 0;
      (void)TGetSelection(rec, &s, &e);
      record->key.selStart = s;
      record->key.selEnd = e;
    }
    r = uInt32(DDOCheckReply(heap, obj, 0, kPartText, OEditPartText(heap, obj, 0, kPartText, record, int32(r))));
    if (r & kResTextChanged) record->partId = kPartText;
  }
  if (r == 0) return 0;
  // The part is looked up again, since the edit and the base method may have changed the parts
  // since the first search.
  text = OFindPart(heap, obj, kPartText, 0);
  if (text == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "StringODoitMethod: no text part");
    return r;
  }
  if ((r & kResTextChanged) && record->partId == kPartText)
    return uInt32(StringCommitText(heap, obj, record, int32(r)));
  // Resizing the text part, or the part it is anchored to, can leave it too short for a scroll
  // bar. Either one calls for the check.
  const int16 anchor = ObjHdr(heap, text)->anchorPartId;
  if ((r & kResRelayout) && (record->partId == kPartText || (anchor != 0 && record->partId == anchor)))
    DropShortScrollBar(heap, text);
  return r;
}

}  // extern "C"

// ---- Rings, slides, knobs, colour ramps, paths, user items and type definitions ----

namespace {

constexpr int32 kPartArrowUp = 6, kPartArrowDown = 7;  // a slide's increment and decrement arrows
constexpr int32 kPartRingHit = 47;                       // a ring part that pops up its items
constexpr int32 kPartRampStrip = 69;
constexpr uInt32 kSlideRingItems = 0x100000;  // ObjFlags: a slide that shows text items
constexpr uInt32 kSlideHousingStale = 0x400000;
constexpr uInt32 kSlideSideFills = 0x800000;
constexpr uInt32 kSlideDropCopies = 0x100;
constexpr uInt32 kFillColorFlags = 0x8B00;
constexpr uInt32 kPathNotAFile = 0x100000;  // ObjFlags of part 11: the path takes its text click
constexpr int32 kPathValidityMenu = 77;
constexpr int32 kKeyEnterFromDisplay = 34;

// True for a key meant for the control itself. A key on its way to a part has another path state
// and is left to that part.
bool KeyAtEnd(const ObjPathFrame* frame, int32 command, const ObjReply* r) {
  return command == kCmdText && frame->state == kPathEnd && IsKeyEvent(r);
}
bool IsFocus(ObjHeap heap, ObjID obj) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->keyFocus == obj;
}
// A part that does not exist counts as not hidden.
bool Hidden(ObjHeap heap, ObjID part) { return part != 0 && (ObjHdr(heap, part)->flags & kObjHidden) != 0; }
Rect Inset(Rect r, int16 d) { return Rect{int16(r.top + d), int16(r.left + d), int16(r.bottom - d), int16(r.right - d)}; }
// Shared edges count as contained, so a rectangle contains itself.
bool Contains(const Rect& outer, const Rect& inner) {
  return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
         inner.right <= outer.right;
}
// Clears the same bit of the type as StdNumCommitText does before the type is used for conversion.
int32 NumType(ObjHeap heap, ObjID obj) { return ControlNumType(heap, obj) & ~0x10; }

// The type of the control's value and its size; 0 for a control without a type.
int32 ValueSize(ObjHeap heap, ObjID obj) {
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  return td != nullptr ? TypeDataSize(td) : 0;
}

// The current needle's value inside the slide's value: its address and numeric type; false for
// a needle whose type is no number (a stored panel's), with a debug line.
bool NeedleAt(ObjHeap heap, ObjID slide, uInt8* value, uInt8** at, int32* type) {
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, slide)->typeId));
  if (td == nullptr || value == nullptr) return false;
  int32 offset = 0;
  // A slide with several needles keeps their values in a cluster. An index outside the needle
  // count falls back to the first needle. ClusterElemOffset gives the element's offset and also
  // moves td on to that element's type, so the test below judges the needle and not the cluster.
  if (td->code == kTDCluster) {
    int32 n = int32(PanelObj<SlideObject>(heap, slide)->needleIndex);
    if (n < 0 || n >= SlideNeedleCount(heap, slide)) n = 0;
    offset = ClusterElemOffset(&td, 0, n);
  }
  if (td == nullptr || td->code < 1 || td->code > 30) {
    DbgPrintf("SlideODoitMethod: a needle whose type is no number");
    return false;
  }
  *at = value + offset;
  *type = td->code;
  return true;
}

// The path control's value slot and its path; false without a value.
bool PathValue(ObjHeap heap, ObjID obj, int32 mode, Path** slot) {
  *slot = static_cast<Path*>(DataAddr(heap, obj, mode));
  // True says that the slot exists. The path inside it may still be null, so callers that need a
  // path test *slot as well.
  return *slot != nullptr;
}

// Delivers a user item's event to its dialog's window; the result word as the handler left it.
uInt32 UserItemToDialog(ObjHeap heap, ObjID obj, int32 code, uInt32 result, ObjPathFrame* frame, ObjReply* reply,
                        uInt32 last) {
  // Sends a user item's event or doit to the dialog's window as a message. The result travels in
  // data[3], and the handler may replace it before the call returns. Without dialog watches the
  // result passes unchanged.
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->dialogWatches == 0) return result;
  const ObjID dco = ObjHdr(heap, obj)->owner;
  const ObjID list = ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject)))
                         ? PanelObj<FrontPanelObject>(heap, root->top)->cluster.elements
                         : 0;
  WEvent e{};
  e.code = code;
  e.window = root->window;
  // The item number counts from 1 in the panel's element list, so the first element is item 1. It
  // is 0 when the panel has no list.
  e.data[0] = uInt32(list != 0 ? OListFind(heap, list, dco) + 1 : 0);
  // The bounds are four 16-bit numbers and fill data[1] and data[2], which is why the result comes
  // next in data[3].
  const Rect b = ObjHdr(heap, obj)->bounds;
  std::memcpy(&e.data[1], &b, sizeof b);
  e.data[3] = result;
  // Frame and reply are passed as addresses, so they are meant for use while the message is being
  // handled.
  e.data[4] = uInt32(uintptr_t(frame));
  e.data[5] = uInt32(uintptr_t(reply));
  e.data[6] = last;
  (void)WSendEvent(&e);
  return e.data[3];
}

}  // namespace

extern "C" {

int32 RingOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const ObjID pict = OFindPart(heap, obj, kPartItemPictures, 0), content = OFindPart(heap, obj, kContentRectID, 0);
  if (pict == 0 || content == 0) return StdNumOEventMethod(heap, obj, event, frame, reply);
  // Item pictures that hang out of the content are hit only where they show.
  const Rect saved = ObjHdr(heap, pict)->bounds, c = ObjHdr(heap, content)->bounds;
  // Pictures that stay at least one pixel inside the content need no clipping. For a content from
  // 0 to 20, a picture from 1 to 19 is left alone, and one from -5 to 25 is cut to 0 to 20.
  const bool clip = !Contains(Inset(c, 1), saved);
  if (clip) {
    // The cut rectangle is written into the part's own bounds for the length of the hit test,
    // since the base method tests against those. Pictures wholly outside get an empty rectangle
    // and cannot be hit.
    Rect cut{};
    if (!RectSect(&saved, &c, &cut)) cut = Rect{};
    ObjHdr(heap, pict)->bounds = cut;
  }
  const int32 r = StdNumOEventMethod(heap, obj, event, frame, reply);
  // The full bounds must come back before the method returns, or the ring would keep the cut size
  // for drawing and layout.
  if (clip) ObjHdr(heap, pict)->bounds = saved;
  return r;
}

// Adds the item menu to the numeric's behaviour. The arrows and arrow keys are left to
// StdNumODoitMethod in the ring's stepping mode. A press on the items, or Space or Ctrl+Down with
// the ring in focus, opens the menu here afterwards.
uInt32 RingODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(RingObject)))) return 0;
  const bool key = KeyAtEnd(frame, command, record);
  const int32 k = key ? KeyOf(record) : 0;
  const int16 arrow = record->incdec.state.arrow;
  // The stepping mode has to be set before the numeric's doit runs, because that is where the step
  // is taken.
  if ((command == kCmdTrack && (arrow == kIncDecUp || arrow == kIncDecDown)) || k == vkUp || k == vkDown)
    record->incdec.state.mode = kIncDecRing;
  const bool keyed = key && (k == kKeyCtrlDown || (k == vkAscii && CharOf(record) == ' '));
  uInt32 r = StdNumODoitMethod(heap, obj, frame, command, record);
  if (r & kResNoMemory) return r;
  const int32 id = record->partId;
  // For a key, the ring must still hold the focus after the numeric's doit and must not be passing
  // it on. A mouse press counts while tracking goes on over one of the parts that show the items.
  const bool menu = (keyed && !(r & kResTabNext) && IsFocus(heap, obj)) ||
                    (command == kCmdTrack && (r & kResGoOn) &&
                     (id == kPartItemTexts || id == kContentRectID || id == kPartRingHit || id == kPartItemPictures));
  if (!menu) return r;
  // The menu does its own tracking, so the outer tracking ends with it.
  r &= ~uInt32(kResGoOn);
  const int32 type = NumType(heap, obj);
  void* value = DataAddr(heap, obj, 0);
  if (value == nullptr) return kResNoMemory;
  if (type == 0) return r;
  uInt16 current = 0;
  NumConvert(type, value, kTDU16, &current);
  const ObjID pict = OFindPart(heap, obj, kPartItemPictures, 0), texts = OFindPart(heap, obj, kPartItemTexts, 0);
  int32 chosen = 0;
  if (pict != 0) {
    // A key has no position, so the picture menu opens at the top left corner of the item
    // pictures. A click opens it where the mouse was pressed.
    const Point at = keyed ? Point{ObjHdr(heap, pict)->bounds.top, ObjHdr(heap, pict)->bounds.left} : record->where;
    chosen = RingPictPopup(heap, obj, at, current);
  } else if (texts != 0) {
    chosen = RingTextPopup(heap, obj, texts, current);
  } else {
    // Stored so by a damaged panel: a ring without items offers nothing to choose.
    DbgPrintf("RingODoitMethod: a ring without items");
    return 0;
  }
  if (chosen > 0) {
    // The value's address is fetched again, since memory may have moved while the menu was open.
    if ((value = DataAddr(heap, obj, 0)) == nullptr) return kResNoMemory;
    // Menu items count from 1 and ring values from 0: choosing the third item stores 2. An answer
    // of 0 means that nothing was chosen, and the value stays.
    const int32 n = chosen - 1;
    NumConvert(kTDI32, &n, type, value);
    (void)CheckDataRange(heap, obj);
    r |= kResDataChanged | uInt32(ODisplayVal(heap, obj, nullptr, value));
  }
  DlgFocusNumText(heap, obj, frame);
  return r;
}

int32 SlideOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 r = StdNumOEventMethod(heap, obj, event, frame, reply);
  if (r == 0 || reply == nullptr || event == nullptr) return r;
  const int32 id = reply->partId;
  if (r == kCmdDrop && id == kPartValueDisplay && (event->modifiers & 1)) {
    reply->words[0] = uInt32(int32(int16(event->modifiers)));
    reply->words[1] = obj;
    reply->words[2] = 0;
    reply->words[3] = (ObjHdr(heap, obj)->flags & kSlideDropCopies) ? 2 : 0;
    return kCmdDrop;
  }
  if (r == kCmdIdle && (id == kPartFrame || id == kPartNeedle || id == kPartSlideFill)) {
    const Point p = event->where;
    // The answer covers just the pixel under the pointer. Point (v 10, h 20) gives the rectangle
    // 10, 20, 11, 21, so it does not hold for a neighbouring position.
    reply->idle.rect = Rect{p.v, p.h, int16(p.v + 1), int16(p.h + 1)};
  } else if (r == kCmdColor) {
    if (id == kPartSlideFill) {
      reply->color.flags = kFillColorFlags;
    } else if ((id == kPartArrowUp || id == kPartArrowDown) && (ObjHdr(heap, obj)->flags & kSlideSideFills) &&
               OFindPart(heap, obj, kPartSlideFill, 0) != 0) {
      reply->color.flags = kFillColorFlags;
    }
  }
  return r;
}

int32 KnobOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  return SlideOEventMethod(heap, obj, event, frame, reply);
}

// Adds needles and a scale to the numeric's doit, for slides and knobs alike. Before the base call
// it saves the old value and picks the needle that a step applies to. Afterwards it turns scale
// and pointer tracking into a value, moves the focus between needles and redraws from old to new.
uInt32 SlideODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(SlideObject)))) return 0;
  const bool knob = IsKindOfClass(heap, obj, kClassKnob);
  // The value before the command, for the display that compares old and new.
  Handle old = nullptr;
  if (command == kCmdTrack || command == kCmdText) {
    // The copy has to be made before the base call, which may already change the value in place.
    const uInt8* v = static_cast<const uInt8*>(DataAddr(heap, obj, 2));
    const int32 size = ValueSize(heap, obj);
    if (v == nullptr || size <= 0) return kResNoMemory;
    if ((old = AZNewHandle(size)) == nullptr) return kResNoMemory;
    std::memcpy(*old, v, size_t(size));
  }
  // Frees the saved value and passes the result through. Each return after this point has to go
  // through it, or the copy would be lost.
  auto done = [&](uInt32 bits) {
    if (old != nullptr) AZDisposeHandle(old);
    return bits;
  };
  const bool key = KeyAtEnd(frame, command, record);
  const int32 k = key ? KeyOf(record) : 0;
  IncDecState& st = record->incdec.state;
  const int32 part = record->partId;
  // The press is on the slide's digital display, which is a numeric of its own. The slide's range
  // is written into the record first, so that the step keeps to it.
  if (command == kCmdTrack && frame->state == kPathToPart && frame[1].kind != 0 &&
      ObjIDInUse(heap, frame[1].object, int32(sizeof(PanelObjHeader))) &&
      ObjHdr(heap, frame[1].object)->partId == kPartValueDisplay && (st.arrow == kIncDecUp || st.arrow == kIncDecDown))
    WriteDataRange(heap, obj, record, PanelObj<NumericObject>(heap, obj)->itemOffset);
  // A step by the slide's own arrows or by the arrow keys acts on the current needle. Its address
  // goes into the state before the numeric's doit takes the step. A slide with a single value uses
  // that value as its needle.
  if ((command == kCmdTrack && ((part == kPartArrowUp && st.arrow == kIncDecUp) ||
                                (part == kPartArrowDown && st.arrow == kIncDecDown))) ||
      k == vkUp || k == vkDown) {
    uInt8* value = static_cast<uInt8*>(DataAddr(heap, obj, 0));
    uInt8* at = nullptr;
    int32 type = 0;
    if (value == nullptr) return done(kResNoMemory);
    if (!NeedleAt(heap, obj, value, &at, &type)) return done(0);
    st.dataAddr = uInt32(uintptr_t(at));
    st.mode = kIncDecSlide;
  }
  uInt32 r = StdNumODoitMethod(heap, obj, frame, command, record);
  if (record->partId == kPartValueDisplay && Hidden(heap, OFindPart(heap, obj, kPartValueDisplay, 0)) && key &&
      (k == kKeyEnterFromDisplay || (k == vkEnter && (!Dialog(heap) || (VIState(heap) & kVIStateEditing)))))
    (void)OInval(heap, obj, 2);
  if (r == 0 || (r & (kResNoMemory | 0x4000))) return done(r);
  const int32 id = record->partId;
  // The value is looked up only by the steps that use it (an attribute's answer needs none).
  const bool changed = (r & kResDataChanged) || (command == kCmdTrack && (r & kResGoOn));
  uInt8* value = nullptr;
  if (changed || (id == kPartScale && (r & (kResRelayout | kResItemAdded)))) {
    value = static_cast<uInt8*>(DataAddr(heap, obj, 0));
    if (value == nullptr) return done(kResNoMemory);
  }
  if (id == kPartScale) {
    if (command == kCmdTrack && (r & kResDataChanged)) {
      uInt8* at = nullptr;
      int32 type = 0;
      if (NeedleAt(heap, obj, value, &at, &type)) {
        // Tracking on the scale leaves an integer in the record. It is converted to the needle's
        // type, stored and range-checked before the display.
        const int32 tracked = int32(record->key.tracked);
        NumConvert(kTDI32, &tracked, type, at);
        (void)CheckDataRange(heap, obj);
        r |= uInt32(ODisplayVal(heap, obj, old != nullptr ? *old : nullptr, value));
      }
    } else if (r & (kResRelayout | kResItemAdded)) {
      // A new scale item is answered by laying out the parts again, so the bit is taken out and
      // the caller does not act on it a second time.
      r &= ~uInt32(kResItemAdded);
      (void)OLayoutParts(heap, obj, nullptr, value, 5);
    }
  } else {
    const int32 count = SlideNeedleCount(heap, obj);
    // Focus arriving at the slide goes on to a needle. Moving backwards enters at the last one and
    // any other way at the first: with 3 needles, needle 2 or needle 0.
    if (key && !(r & kResTabNext) && IsFocus(heap, obj) &&
        (k == kKeyNextControl || k == kKeyPreviousControl || k == kKeyBound || k == kKeyTakeFocus)) {
      r |= uInt32(SlideFocusNeedle(heap, obj, k == kKeyPreviousControl ? count - 1 : 0, frame, record, 0));
    } else if (command == kCmdText && frame->state == kPathToPart && (r & kResTabNext) && IsKeyEvent(record)) {
      const int32 n = int32(PanelObj<SlideObject>(heap, obj)->needleIndex) + (KeyOf(record) == kKeyPreviousControl ? -1 : 1);
      // Tab walks through the needles before it leaves the slide. With 3 needles, Tab at needle 1
      // goes to 2 and clears the Tab bit. At needle 2 the next would be 3, so the bit stays and
      // the focus moves on to another control.
      if (n >= 0 && n < count) {
        r = (r & ~uInt32(kResTabNext)) | uInt32(SlideFocusNeedle(heap, obj, n, frame, record, 1));
      } else if (Hidden(heap, OFindPart(heap, obj, kPartValueDisplay, 0))) {
        InvalObjRect(heap, obj);
      }
    }
  }
  if (changed) {
    // The needle that was operated becomes the current one before the pointer is turned into a
    // value, because NeedleAt and the focus steps go by needleIndex.
    if ((id == kPartNeedle || id == kPartValueDisplay) &&
        uInt32(record->ordinal) != PanelObj<SlideObject>(heap, obj)->needleIndex)
      SlideSelectNeedle(heap, obj, record->ordinal);
    // If the base call has not changed the data, the pointer's position may do so now. If it has,
    // only the display is left to do. The scale is left out there because its branch above has
    // already shown the value.
    if (!(r & kResDataChanged)) {
      if (SlideTrackToValue(heap, obj, frame, record, value) != 0)
        r |= kResDataChanged | uInt32(ODisplayVal(heap, obj, old != nullptr ? *old : nullptr, value));
    } else if (id != kPartScale) {
      r |= uInt32(ODisplayVal(heap, obj, old != nullptr ? *old : nullptr, value));
    }
  }
  if ((r & kResRelayout) && (record->partId == kPartNeedle || record->partId == kPartFrame)) {
    if (knob && record->partId == kPartNeedle) KnobSetNeedleRadius(heap, obj, record->ordinal);
    (void)OLayoutParts(heap, obj, nullptr, DataAddr(heap, obj, 2), 5);
  }
  const int32 last = record->partId;
  if (PanelObj<SlideObject>(heap, obj)->housingImage != 0 && (r & 0x10380) &&
      (last == kPartScale || last == kPartFrame || last == kPartTravel))
    ObjHdr(heap, obj)->flags |= kSlideHousingStale;
  (void)kSlideRingItems;
  return done(r);
}

int32 ColorRampOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  return StdNumOEventMethod(heap, obj, event, frame, reply);
}

// Adds picking a value from the colour strip to the numeric's doit. A press or a move over the
// strip maps the pointer through the scale to a value, which is stored, checked and shown at once.
uInt32 ColorRampODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(ColorRampObject)))) return 0;
  uInt32 r = StdNumODoitMethod(heap, obj, frame, command, record);
  if (r & kResNoMemory) return r;
  const int32 id = record->partId;
  if (command == kCmdText && id == kPartUnitLabel && (r & kResElementSize)) ReapplyUnitLabel(heap, obj);
  if (id == kPartScale && (r & kResItemAdded)) {
    void* value = DataAddr(heap, obj, 2);
    if (value == nullptr) return kResNoMemory;
    r |= uInt32(ODisplayVal(heap, obj, nullptr, value)) | kResElementSize;
  }
  if (command == kCmdTrack && (r & kResGoOn) && (id == kPartColor || id == kPartRampStrip)) {
    const int32 e = record->key.event.code;
    // The value set by the last press or move stands when the button is released.
    if (e == weMouseUp) return r & ~uInt32(kResGoOn);
    const ObjID scale = OFindPart(heap, obj, kPartScale, 0);
    const int32 type = NumType(heap, obj);
    void* value = DataAddr(heap, obj, 0);
    if (value == nullptr) return kResNoMemory;
    if (scale == 0 || type == 0 || ScaleMapOf(heap, scale) == nullptr) return r;
    if (e == weMouseDown || e == weMouseMove || e == weMouseIdle) {
      // The pointer's position sits in the first 4 bytes of the event's data. Only its vertical
      // part is mapped, so moving sideways leaves the value as it is.
      Point p;
      std::memcpy(&p, &record->key.event.data[0], 4);
      int16 pixel = p.v;
      MapPixelToValueClamped(heap, PanelObj<ScaleObject>(heap, scale)->mapOffset, type, &pixel, value);
      (void)CheckDataRange(heap, obj);
      r |= uInt32(ODisplayVal(heap, obj, nullptr, value)) | kResDataChanged;
    }
  }
  return r;
}

// Decides between dragging the path, editing its text and choosing its validity. The last works
// like the radix menu of a numeric: the menu runs here, and StdPathODoitMethod applies the choice.
int32 PathOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  if (r == 0 || reply == nullptr || event == nullptr) return r;
  Path* slot = nullptr;
  if (event->mode == kObjEventDrag && r == kCmdHit) {
    // The control offers its own path for dragging when the pointer is inside the frame, one item
    // is carried, and the value is a valid path. It names itself as the item and writes the
    // changed iterator back into the reply.
    const ObjID box = OFindPart(heap, obj, kPartContainerFrame, 0);
    DragIterator it;
    std::memcpy(&it, reply->words, sizeof it);
    if (box != 0 && RectHasPoint(event->where, &ObjHdr(heap, box)->bounds) && it.count == 1 &&
        PathValue(heap, obj, 2, &slot) && *slot != nullptr && FIsPath(*slot) &&
        DragItemIsPathAtType(it, 0, ObjClassOf(heap, obj))) {
      (void)EndHere(frame, obj);
      it.item = obj;
      std::memcpy(reply->words, &it, sizeof it);
      return kCmdIdle;
    }
    return r;
  }
  if (r == kCmdText && reply->partId == kPartText) {
    // A value that is not a path has no text to edit, so a click in the text is then a plain hit.
    if (PathValue(heap, obj, 2, &slot) && *slot != nullptr && FIsPath(*slot)) {
      reply->key.owner = obj;
      (void)EndHere(frame, obj);
      return kCmdText;
    }
    return kCmdHit;
  }
  if (r == kCmdTrack && reply->partId == kPartPath) {
    PreparePathValidityMenu(heap, obj);
    MenuHandle menu = GetMenuByID(kPathValidityMenu);
    int32 menuId = 0, item = 0;
    if (menu != nullptr) (void)MPopUpAt(menu, event->where, &menuId, &item, 0, 0, 0);
    if (menuId != kPathValidityMenu || item <= 0) return kCmdHit;
    // The choice is 1 for the first item and 0 for the second. The doit makes an empty path of 1
    // and a "not a path" value of 0.
    uInt32 choice = 0;
    if (item == 1) choice = 1;
    else if (item != 2) DbgPrintf("what the heck was selected");
    reply->color.flags = 0;
    reply->color.foreground = choice;
    (void)EndHere(frame, obj);
    return kCmdOwnChange;
  }
  return r;
}

// Handles a dropped path, text typed into the control, the glyph's tracking and the validity
// choice. Drops are dealt with before the base method is called. Typed text is turned into a path
// at the end, once the edit reports a change.
uInt32 StdPathODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  const bool own = frame->state == kPathEnd;
  Path* slot = nullptr;
  if (command == kCmdDrop && own) {
    DragIterator it;
    std::memcpy(&it, record->drop.iterator, sizeof it);
    // The path taken from the drag belongs to this method. It is copied into the value and then
    // disposed of, also when the copy or the lookup fails.
    Path dropped = nullptr;
    if (DragItemGetPath(it, 0, &dropped) != kNoErr || dropped == nullptr) {
      if (dropped != nullptr) FDisposePath(dropped);
      return 0;
    }
    uInt32 r = 0;
    ObjHeapHdrExtension* root = HeapRoot(heap);
    const ObjID focus = root != nullptr ? root->keyFocus : 0;
    // The focus is set aside for the display call, as in ShowValueUnfocused, so that a path being
    // edited shows the dropped one.
    if (root != nullptr) root->keyFocus = 0;
    if (PathValue(heap, obj, 0, &slot) && *slot != nullptr && FPathCopy(*slot, dropped) == kNoErr) {
      ClearSelection(heap);
      (void)ODisplayVal(heap, obj, nullptr, slot);
      r = kResDataChanged;
    }
    if ((root = HeapRoot(heap)) != nullptr) root->keyFocus = focus;
    FDisposePath(dropped);
    return r;
  }
  if (SelfTextClick(heap, obj, frame, command, record, kPartText)) {
    const ObjID text = OFindPart(heap, obj, kPartText, 0);
    if (ObjHdr(heap, text)->flags & kPathNotAFile) {
      (void)EndHere(frame, obj);
      const int32 e = OEditPartText(heap, obj, 0, kPartText, record, 0);
      return uInt32(DDOCheckReply(heap, obj, 0, kPartText, e));
    }
  }
  if (command == kCmdText && own && IsKeyEvent(record) && KeyOf(record) == vkAscii && CharOf(record) == 10)
    SetKeyOf(record, vkEnter);
  uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  if ((r & kResNoMemory) || command == kCmdAttribute) return r;
  ObjID text = OFindPart(heap, obj, kPartText, 0);
  if (text == 0) {
    // Stored so by a damaged panel: a path without its text has nothing to edit or show.
    DbgPrintf("StdPathODoitMethod: no text part");
    return 0;
  }
  if (command == kCmdText && own) {
    if (IsKeyEvent(record) && KeyOf(record) == kKeyTakeFocus) {
      TextRecord rec = PartTextRecord(heap, text);
      if (rec != nullptr && *rec != nullptr) {
        uInt32 s = 0, e = 0;
        (void)TGetSelection(rec, &s, &e);
        record->key.selStart = s;
        record->key.selEnd = e;
      }
    }
    r = uInt32(DDOCheckReply(heap, obj, 0, kPartText, OEditPartText(heap, obj, 0, kPartText, record, int32(r))));
    if (r & kResTextChanged) record->partId = kPartText;
  }
  if (command == kCmdTrack && (r & kResGoOn)) {
    if (record->key.event.code != weMouseUp) return r;
    r &= ~uInt32(kResGoOn);
    if (record->partId == kPartPath) {
      DbgPrintf("StdPathODoitMethod: invalidate glyph");
      if (gCurrTrack.heap != nullptr && gCurrTrack.object != 0) (void)OInval(gCurrTrack.heap, gCurrTrack.object, 0);
    }
  }
  if ((r & kResTextChanged) && record->partId == kPartText) {
    int32 len = 0;
    const uInt8* t = TextChars(record->key.text, &len);
    if (!PathValue(heap, obj, 0, &slot)) return kResNoMemory;
    // Longer text is cut to its first 1024 characters. A text that cannot be read is handled as an
    // empty one.
    uInt8 chars[1024];
    if (len > int32(sizeof chars)) len = int32(sizeof chars);
    if (t != nullptr) std::memcpy(chars, t, size_t(len));
    Path p = *slot;
    // The slot is looked up again after the parse, since building the path can move memory. If the
    // parse fails the slot keeps its path, and the display below shows that one again.
    if (FTextToPath(chars, t != nullptr ? len : 0, &p) == kNoErr && PathValue(heap, obj, 0, &slot)) *slot = p;
    (void)ShowValueUnfocused(heap, obj, slot);
    r = (r & ~uInt32(kResTextChanged)) | kResDataChanged;
  }
  text = OFindPart(heap, obj, kPartText, 0);
  const int16 anchor = text != 0 ? ObjHdr(heap, text)->anchorPartId : 0;
  if (text != 0 && (r & kResRelayout) && (record->partId == kPartText || (anchor != 0 && record->partId == anchor)))
    DropShortScrollBar(heap, text);
  if (r == 0 && command == kCmdOwnChange && own) {
    if (!PathValue(heap, obj, 0, &slot)) return 0;
    // Ending the focus may finish an edit and so change the value. The slot is therefore fetched a
    // second time before the path is tested.
    if (HoldsFocus(heap, obj, text)) (void)ForceEndKeyFocus(heap);
    if (!PathValue(heap, obj, 0, &slot) || *slot == nullptr) {
      DbgPrintf("StdPathODoitMethod: a value without its path");
      return 0;
    }
    const uInt32 choice = record->color.foreground;
    const bool valid = FIsPath(*slot) != 0;
    // Only a choice that differs from the present state does anything. Choosing "valid" for a
    // valid path returns 0, so the path is not emptied by it.
    if (choice == 1 && !valid) (void)FEmptyPath(*slot);
    else if (choice == 0 && valid) (void)FNotAPath(*slot);
    else return 0;
    (void)ODisplayVal(heap, obj, nullptr, slot);
    if (const ObjID glyph = OFindPart(heap, obj, kPartPath, 0); glyph != 0) (void)OInval(heap, glyph, 0);
    return kResDataChanged | kResElementSize;
  }
  return r;
}

// The dialog hears of the event after the base method and has the last word on the result. The
// doit below works the same way, but passes the command where this one passes the event's address.
int32 UserItemOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  return int32(UserItemToDialog(heap, obj, kDlgUserItemEvent, uInt32(r), frame, reply, uInt32(uintptr_t(event))));
}

uInt32 UserItemODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  const uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  // Out of memory goes straight back to the caller and the dialog is not asked.
  if (r == kResNoMemory) return r;
  return UserItemToDialog(heap, obj, kDlgUserItemDoit, r, frame, record, uInt32(command));
}

// The VI's state word bit with which a greyed or disabled container still passes keys.
constexpr uInt32 kVIStatePassesGreyedKeys = 0x80000;

// Tells whether a container lets a command through to its contents. Commands other than text pass
// freely. Keys are stopped by a hidden container, and by a greyed or disabled one unless the VI is
// being edited.
bool ContainerPassesKey(ObjHeap heap, ObjID obj, int32 command) {
  if (command != kCmdText) return true;
  const uInt32 flags = ObjHdr(heap, obj)->flags;
  if (flags & kObjHidden) return false;
  if ((flags & (kObjGreyed | kObjDisabled)) == 0) return true;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr && ((*vi)->state & kVIStatePassesGreyedKeys) != 0;
}

int32 TypeDefOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  // A menu that comes from the inner object gets the type definition's own part added by a second
  // OPopup call.
  if (r == kCmdPopup && reply != nullptr && reply->partId == kPartTypeDefInner && reply->popup.kind == kKindDDO)
    (void)OPopup(heap, obj, reply);
  return r;
}

// Passes commands through to the inner object and adds what belongs to the container: its menu,
// the range check of the inner value and handing on the key focus.
uInt32 TypeDefODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(TypeDefObject)))) return 0;
  uInt32 r = ContainerPassesKey(heap, obj, command) ? DDOODoitMethod(heap, obj, frame, command, record) : 0;
  if (r == 0 && command == kCmdPopup) {
    r = uInt32(OPopup(heap, obj, record));
    // A menu command that goes on needs a part to edit. Once the path and the focus have reached
    // that part, the go-on bit is cleared. If that fails, the bit stays.
    if ((r & kResGoOn) && OMakePartReply(heap, obj, frame, record) != 0) r &= ~uInt32(kResGoOn);
    r = uInt32(DDOCheckReply(heap, obj, 0, record->partId, int32(r)));
  }
  const ObjID content = OFindPart(heap, obj, kPartTypeDefInner, 0);
  if ((r & kResDataChanged) && record->partId == kPartTypeDefInner && content != 0) {
    if ((PanelObj<DataDisplayObject>(heap, obj)->rangeWord & 0x300) == kRangeChecked)
      (void)RangeCheckElement(heap, obj, content);
    if (ObjHdr(heap, obj)->flags & (0x2 | 0x10000)) (void)OInval(heap, content, 1);
  }
  if (KeyAtEnd(frame, command, record) && !(r & kResTabNext) && content != 0) {
    const int32 k = KeyOf(record);
    if (k == kKeyNextControl || k == kKeyPreviousControl || k == kKeyBound || k == kKeyTakeFocus) {
      if (ContainerPassesKey(heap, obj, kCmdText)) {
        const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
        // Focus that reaches the container is handed to the inner object. The path is lengthened
        // by one frame and ended, and the same key is then given to the inner object. This needs
        // room for two more frames.
        frame[0].state = kPathToPart;
        frame[0].index = uInt32(OListFind(heap, parts, content));
        frame[1] = ObjPathFrame{content, kKindDDO, kPathEnd, 0};
        frame[2].kind = 0;
        return uInt32(ODoit(heap, content, frame + 1, kCmdText, record));
      }
      // A container that stops keys answers with the Tab bit, so walking through the controls
      // passes over it and does not get stuck.
      if (k == kKeyNextControl || k == kKeyPreviousControl) return kResTabNext;
    }
  }
  return r;
}

// Leads the path from the object to the part named in the reply and gives that part key focus. It
// writes three frames, the last as the end mark. If the focus is refused, the part in the reply is
// set to 0 and the answer is 0.
int32 OMakePartReply(ObjHeap heap, ObjID obj, ObjPathFrame* frame, ObjReply* reply) {
  if (frame == nullptr || reply == nullptr) return 0;
  const ObjID part = OFindPart(heap, obj, reply->partId, 0);
  if (part == 0) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  frame[0] = ObjPathFrame{obj, kKindDDO, kPathToPart, uInt32(OListFind(heap, parts, part))};
  frame[1] = ObjPathFrame{part, kKindCosmetic, kPathEnd, 0};
  frame[2].kind = 0;
  Handle text = ObjIDInUse(heap, part, int32(sizeof(LabelObject))) ? PanelObj<LabelObject>(heap, part)->text : nullptr;
  if (SetKeyFocus(heap, part, 1, text) != kNoErr) {
    reply->partId = 0;
    return 0;
  }
  return 1;
}

}  // extern "C"


// ---- Cluster, refnum and array operation ----

namespace {

constexpr ResType kTagCosm = MakeResType("COSM");
constexpr RGBColor kGreyOutColor = 0xB3B3B3;
// One above the largest 24-bit colour, so no plain colour can equal it. GreyOutColor treats this
// value and those above it as having no colour of their own and uses the grey.
constexpr RGBColor kTransparentColor = 0x1000000;
constexpr uInt32 kArrayRedisplay = 0x10000;  // Array: redisplay the whole array after the doit
constexpr uInt32 kPanelBoundsChanged = 0x80000;
// Results of an element's doit after which the content part is drawn again.
constexpr uInt32 kResRedrawsCells = 0x50140;
// The drag view of the reply during mode 22: the iterator's words, then the drop rectangle and
// the object and modifiers that a selected container records.
constexpr int32 kDragWordSource = 0, kDragWordTarget = 1, kDragWordFlags = 3;
constexpr int32 kDragWordRect = 7, kDragWordObject = 9, kDragWordModifiers = 10;
constexpr uInt32 kDropInsideFlags = 6;

// Checks the heap, the ID and the object's size before a cast. Stored panels can name objects that
// are gone or of another kind, and reading those as the expected type would go past their end.
bool Usable(ObjHeap heap, ObjID obj, size_t size) {
  return heap != nullptr && *heap != nullptr && obj != 0 && ObjIDInUse(heap, obj, 0) && ObjGetSize(heap, obj) >= int32(size);
}
uInt32 FlagsOf(ObjHeap heap, ObjID obj) { return ObjHdr(heap, obj)->flags; }
bool Editing(ObjHeap heap) { return (VIState(heap) & kVIStateEditing) != 0; }
bool Inoperable(ObjHeap heap, ObjID obj) {
  return (FlagsOf(heap, obj) & (kObjGreyed | kObjDisabled)) != 0 && !Editing(heap);
}
ObjID ListIfUsable(ObjHeap heap, ObjID list) { return list != 0 && ObjIDInUse(heap, list, 4) ? list : 0; }
RGBColor ContentBack(ObjHeap heap, ObjID content) {
  return Usable(heap, content, sizeof(CosmeticObject)) ? PanelObj<CosmeticObject>(heap, content)->background
                                                        : kTransparentColor;
}
RGBColor GreyOutColor(ObjHeap heap, ObjID content) {
  const RGBColor bg = ContentBack(heap, content);
  return bg >= kTransparentColor ? kGreyOutColor : bg;
}

// A scoped value of a process-wide switch.
class Scoped {
 public:
  // Sets the switch and puts the former value back when the scope ends, on early returns as well.
  // Nested uses restore in reverse order. Copying is forbidden because a second copy would restore
  // the value again at the wrong time.
  Scoped(int32* word, int32 value) : word_(word), saved_(*word) { *word = value; }
  ~Scoped() { *word_ = saved_; }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

 private:
  int32* word_;
  int32 saved_;
};

// The drop-target answer of an element (12) inside a container that is not selected: the
// container becomes the target unless one is set; a copy drag's flags get 0x8 and the drop
// rectangle becomes the given one.
void TakeDropTarget(ObjHeap heap, ObjID obj, ObjReply* reply, const Rect& r) {
  (void)heap;
  // Inner objects are asked first, so the innermost container has already set the target when the
  // outer ones get here, and they leave it alone.
  if (reply->words[kDragWordTarget] != 0) return;
  reply->words[kDragWordTarget] = obj;
  if (reply->words[kDragWordFlags] & 0x2) {
    reply->words[kDragWordFlags] |= 0x8;
    // The rectangle takes 8 bytes, words 7 and 8. The object recorded by a selected container
    // follows at word 9.
    std::memcpy(&reply->words[kDragWordRect], &r, sizeof r);
  }
}
// A selected container dropped into: it records itself and the modifiers and ends the path.
void RecordSelectedDrop(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply,
                        uInt32 flags) {
  (void)heap;
  reply->words[kDragWordObject] = obj;
  reply->words[kDragWordModifiers] = event->modifiers;
  reply->words[kDragWordFlags] = flags;
  reply->words[kDragWordTarget] = 0;
  (void)PutPathFrame(frame, obj, kKindDDO, kPathEnd, 0);
}
// The first word names the heap the drag came from. The container methods use it to keep a
// selected container from accepting a drag that began in its own panel.
bool DragFromHeap(ObjHeap heap, const ObjReply* reply) {
  return reply->words[kDragWordSource] == uInt32(reinterpret_cast<uintptr_t>(heap));
}

// The three frames after frame, as far as they lie on the object-path stack.
void CopyFollowingFrames(const ObjPathFrame* from, ObjPathFrame* to) {
  // Frames past the end of the path stack are read as zero frames, so a deep path is not read
  // beyond its limit.
  for (int32 i = 0; i < 3; ++i) to[i] = PathFrameFits(from + i) ? from[i] : ObjPathFrame{0, 0, 0, 0};
}

// Packs a cell as a frame index: row in the low 16 bits, column in the high ones.
uInt32 PackCell(int32 row, int32 col) { return uInt32(uInt16(row)) | (uInt32(uInt16(col)) << 16); }
// Row and column are read back as signed numbers. Row 2, column 3 is packed as 0x30002, and a low
// half of 0xFFFF comes back as row -1, which the grid checks then refuse.
int32 CellRow(uInt32 index) { return int16(index & 0xFFFF); }
int32 CellCol(uInt32 index) { return int16(index >> 16); }

ObjID ArrayElementOf(ObjHeap heap, ObjID array) {
  // An element that names the array itself is refused, since asking it would call the array's own
  // methods without end.
  const ObjID e = PanelObj<ArrayObject>(heap, array)->element;
  return e != 0 && e != array && Usable(heap, e, sizeof(DataDisplayObject)) ? e : 0;
}

// The address of the array's value (its handle's slot in the data space), null without one.
Handle* ArrayValueSlot(ObjHeap heap, ObjID array) {
  Handle h = nullptr;
  const int32 at = OGetData(heap, array, 0, kGetDataDisplay, &h);
  // The sum is made in 64 bits, so a very large stored offset cannot wrap round and pass the test.
  if (h == nullptr || *h == nullptr || at < 0 || int64(at) + 4 > DZGetHandleSize(h)) return nullptr;
  return reinterpret_cast<Handle*>(static_cast<uInt8*>(*h) + at);
}

// Loads the current cell's value into the element object (the default element past the end);
// 1 when the cell lies past the end of the value.
bool LoadArrayCell(ObjHeap heap, ObjID array, ObjID elem) {
  uInt16 boolWord = 0;
  Handle* slot = ArrayValueSlot(heap, array);
  void* value = slot != nullptr ? ArrayCellElement(heap, array, *slot, &boolWord) : nullptr;
  const bool past = value == nullptr;
  if (past) value = ArrayDefaultElement(heap, array, &boolWord);
  if (value != nullptr) {
    // One element object shows each cell in turn. The display is forced so that a cell with the
    // same value as the one before it is drawn as well.
    Scoped force(&gForceDisplay, 1);
    (void)ODisplayVal(heap, elem, nullptr, value);
  }
  return past;
}

// The index origins of the array's private area: {count, first index per dimension}.
std::vector<int32> IndexOrigins(ObjHeap heap, ObjID array) {
  // Returns a copy, so that the indices from before a doit can be compared with those after it.
  // The result is empty when the record cannot be read.
  std::vector<int32> out;
  const uInt32 rec = PanelObj<ArrayObject>(heap, array)->itemOffset;
  Handle ds = rec != 0 && ObjHeapHdr(heap)->kind == kObjHeapFrontPanel ? GetFPDataSpace(heap) : nullptr;
  if (ds == nullptr || *ds == nullptr || int64(rec) + 4 > DZGetHandleSize(ds)) return out;
  Handle origins = nullptr;
  std::memcpy(&origins, static_cast<uInt8*>(*ds) + rec, sizeof origins);
  if (origins == nullptr || *origins == nullptr || DZGetHandleSize(origins) < 4) return out;
  int32 n = 0;
  std::memcpy(&n, *origins, 4);
  // The count is limited to what the block holds. A 12-byte block has room for 2 indices, so a
  // stored count of 5 becomes 2, and that corrected count is put into the copy.
  n = std::clamp<int32>(n, 0, (DZGetHandleSize(origins) - 4) / 4);
  out.resize(size_t(n) + 1);
  std::memcpy(out.data(), *origins, 4 * (size_t(n) + 1));
  out[0] = n;
  return out;
}

// Shows the whole array again from its value.
void RedisplayArray(ObjHeap heap, ObjID array) {
  Handle* slot = ArrayValueSlot(heap, array);
  // An array without a value has nothing to display, so its area is marked for redrawing instead.
  if (slot == nullptr || *slot == nullptr) {
    (void)OInval(heap, array, kInvalValue);
    return;
  }
  Scoped force(&gForceDisplay, 1);
  (void)ODisplayVal(heap, array, nullptr, slot);
}

// Writes the path into the array's current cell: the cell, the element as the target, the end.
bool PathIntoCell(ObjPathFrame* frame, ObjID array, ObjID elem, int32 row, int32 col) {
  // Without room for the frames the path stays as it was and the caller gives up the step.
  if (!PathFrameFits(frame + 1)) return false;
  frame[0] = ObjPathFrame{array, kKindDDO, kPathToTabEntry, PackCell(row, col)};
  frame[1] = ObjPathFrame{elem, kKindDDO, kPathEnd, 0};
  frame[2] = ObjPathFrame{0, 0, 0, 0};
  return true;
}

bool ShownItemLeft(ObjHeap heap, ObjID cluster) {
  const ObjID items = ListIfUsable(heap, PanelObj<ClusterObject>(heap, cluster)->items);
  for (int32 i = 0, n = OListCount(heap, items); i < n; ++i) {
    const ObjID item = OListAt(heap, items, i);
    if (Usable(heap, item, sizeof(PanelObjHeader)) && !(FlagsOf(heap, item) & kObjHidden)) return true;
  }
  return false;
}

// Ctrl+Down on a container frame: the first element of its Tab list takes key focus with its
// whole text selected.
uInt32 EnterCluster(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record, uInt32 r) {
  // Other keys and commands pass with their result unchanged. For Ctrl+Down the record is
  // rewritten as a move to the next control with the whole text selected, and that is what the
  // first element receives.
  if (command != kCmdText || !IsKeyEvent(record) || KeyOf(record) != kKeyCtrlDown) return r;
  record->key.selStart = 0;
  record->key.selEnd = 0x7FFFFFFF;
  SetKeyOf(record, kKeyNextControl);
  const ObjID tabs = ListIfUsable(heap, PanelObj<ClusterObject>(heap, obj)->elements);
  const ObjID first = OListCount(heap, tabs) > 0 ? OListAt(heap, tabs, 0) : 0;
  if (!Usable(heap, first, sizeof(PanelObjHeader)) || first == obj || !PathFrameFits(frame + 1)) return 0;
  frame[0] = ObjPathFrame{obj, kKindDDO, kPathToTabEntry, 0};
  frame[1] = ObjPathFrame{first, kKindDDO, kPathEnd, 0};
  frame[2] = ObjPathFrame{0, 0, 0, 0};
  r = uInt32(ODoit(heap, first, frame + 1, int32(kCmdText), record));
  // A first element that cannot take focus answers with the Tab bit. The walk then goes on from it
  // to the next one, and the cluster is redrawn to show that the focus has left it.
  if (r & kResTabNext) {
    InvalObjRect(heap, obj);
    const uInt32 walk = uInt32(OTabToNextControl(heap, obj, frame, record));
    if (walk & kResTabNext) InvalObjRect(heap, obj);
    r = (r & ~uInt32(kResTabNext)) | walk;
  }
  return r;
}

}  // namespace

extern "C" {

// Non-zero while a refnum is asking its inner object about an event. RefNumOEventMethod sets it
// for just that call.
int32 gInRefNumInner = 0;

// Called before a container asks its contents. The contents write their own path into the frames
// that follow, so three of them are kept for ORestorePathFrames. For a pop-up the menu table is
// emptied first, and the result passes through unchanged.
int32 OSavePathFrames(ObjHeap heap, ObjID content, ObjPathFrame* frame, ObjPathFrame* save, ObjReply* reply,
                      int32 result) {
  const bool popup = result == kCmdPopup && Usable(heap, content, sizeof(PanelObjHeader)) &&
                     !(FlagsOf(heap, content) & kObjNoPopup);
  if (popup) {
    ClearMenuItemTable();
    reply->popup.level = 0;
  }
  CopyFollowingFrames(frame + 1, save);
  return result;
}

// Undoes the path that the contents wrote when none of them took the event. The reply again names
// the content area, and a pop-up gets the content area's own menu, for which the level starts at 0
// again.
int32 ORestorePathFrames(ObjHeap heap, ObjID content, ObjPathFrame* frame, ObjPathFrame* save, ObjReply* reply,
                         int32 result) {
  for (int32 i = 0; i < 3; ++i)
    if (PathFrameFits(frame + 1 + i)) frame[1 + i] = save[i];
  reply->partId = kContentRectID;
  reply->ordinal = 0;
  if (result == kCmdPopup && Usable(heap, content, sizeof(PanelObjHeader)) && !(FlagsOf(heap, content) & kObjNoPopup)) {
    reply->popup.kind = kTagCosm;
    reply->popup.level = 0;
    (void)OPopup(heap, content, reply);
  }
  return result;
}

// Takes the focus back to the container when an element ends the tracking but the focus is to stay
// here. Both Tab bits are cleared, so no caller walks on. If the focus cannot be set, the go-on
// bit is cleared too.
int32 OEndTracking(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 result) {
  (void)PutPathFrame(frame, obj, kKindDDO, kPathEnd, 0);
  if (SetKeyFocus(heap, obj, 0, nullptr) != kNoErr) result &= ~int32(kResGoOn);
  InvalObjRect(heap, obj);
  ObjHdr(heap, obj)->flags |= kObjKeyFocusShown;
  return result & ~int32(kResTabNext | kResTabStays);
}

// A hit on the content area is passed to the items in list order until one of them answers. A real
// answer is returned with the path leading to that item. Otherwise the path and the reply are put
// back and the cluster answers for its background.
int32 ClusterOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  if (r == 0 || !Usable(heap, obj, sizeof(ClusterObject))) return r;
  if (Inoperable(heap, obj)) return kCmdHit;
  const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
  if (reply->partId == kContentRectID) {
    const bool selected = IsSelected(heap, obj) != 0;
    // A stored cluster without its item list holds nothing to ask.
    const ObjID items = ListIfUsable(heap, PanelObj<ClusterObject>(heap, obj)->items);
    const int32 count = OListCount(heap, items);
    if (count > 0) {
      ObjPathFrame save[3];
      const ObjPathFrame own = *frame;
      r = OSavePathFrames(heap, content, frame, save, reply, r);
      frame->state = kPathToItem;
      int32 a = 0;
      for (int32 i = 0; i < count && a == 0; ++i) {
        // The list is fetched anew for each item, since asking an item may move or change it. An
        // item that names the cluster itself is skipped, which prevents endless recursion.
        const ObjID item = OListAt(heap, ListIfUsable(heap, PanelObj<ClusterObject>(heap, obj)->items), i);
        if (item == obj || !Usable(heap, item, sizeof(PanelObjHeader))) continue;
        frame->index = uInt32(i);
        a = OEvent(heap, item, event, frame + 1, reply);
      }
      if (a == kCmdDrop) {
        if (!selected) {
          const Rect cr = content != 0 ? ObjHdr(heap, content)->bounds : ObjHdr(heap, obj)->bounds;
          TakeDropTarget(heap, obj, reply, cr);
        } else {
          RecordSelectedDrop(heap, obj, event, frame, reply, 0);
        }
      }
      // A selected cluster may be part of what is being dragged. Its contents are then not offered
      // as a place in the drag, and the answer falls back to a plain hit.
      if (event->mode == kObjEventDrag && a == kCmdIdle && selected && DragFromHeap(heap, reply)) a = kCmdHit;
      if (a != 0 && a != kCmdHit) return a;
      r = ORestorePathFrames(heap, content, frame, save, reply, r);
      *frame = own;
    }
  }
  if (frame->state == kPathEnd) {
    if (r == kCmdPopup) {
      // Outside a part message the pop-up on the background is one for a new decoration. Inside
      // one, the cluster builds its own menu, with part 0 named while OPopup runs and the content
      // area named again afterwards.
      if (gInPartMessage == 0) return kCmdNewDecoration;  // the top level's background: no menu
      reply->partId = 0;
      (void)OPopup(heap, obj, reply);
      reply->partId = kContentRectID;
      return kCmdPopup;
    }
    if (r == kCmdDrop && gTypeDefContext == 0) {
      reply->idle.cursor = int32(ContentBack(heap, content));
      return kCmdContainer10;
    }
  }
  return r;
}

// Sends a command to one element of the cluster, clipped to the content area, and deals with Tab
// when that element gives up the focus. A path to a decoration part has been finished by the base
// method. A path that ends here can only enter the cluster by key.
uInt32 ClusterODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  if (!Usable(heap, obj, sizeof(ClusterObject)) || frame == nullptr || record == nullptr) return r;
  if ((r & kResNoMemory) || frame->state == kPathToPart) return r;
  if (frame->state == kPathEnd) return EnterCluster(heap, obj, frame, command, record, r);
  if (frame->state != kPathToItem && frame->state != kPathToTabEntry) {
    (void)MG_FAILURE("ClusterODoitMethod: unknown frame state");
    return 0;
  }
  if (!ContainerPassesKey(heap, obj, command)) return EnterCluster(heap, obj, frame, command, record, r);
  const ClusterObject* c = PanelObj<ClusterObject>(heap, obj);
  // The frame's state says which list its index belongs to: the item list for a path found by a
  // hit, the Tab list for one found by a focus step. The same index can mean different elements in
  // the two.
  const ObjID list = ListIfUsable(heap, frame->state == kPathToItem ? c->items : c->elements);
  const int32 index = int32(frame->index);
  if (index < 0 || index >= OListCount(heap, list)) {
    (void)MG_FAILURE("ClusterODoitMethod: the index lies outside the list");
    return 0;
  }
  const ObjID element = OListAt(heap, list, index);
  if (element == obj || !Usable(heap, element, sizeof(PanelObjHeader))) return 0;
  // Tracking, keys and attributes draw inside the content area only (a stored cluster without
  // one draws unclipped).
  const bool clipped = command == kCmdTrack || command == kCmdText || command == kCmdAttribute;
  // Outside any port (an attribute request of a closed panel) nothing draws: no clip either.
  const ObjID content = clipped && WCurrentWindow() != nullptr ? OFindPart(heap, obj, kContentRectID, 0) : 0;
  WSavedClip saved{};
  // The flag's former state is kept so that a cluster inside another does not clear it too early.
  // The outermost one, which found it clear, clears it again.
  const uInt32 heapFlagBefore = ObjHeapHdr(heap)->flags & kHeapClipToContent;
  if (clipped) {
    if (content != 0) {
      Rect cr = ObjHdr(heap, content)->bounds;
      WLimitClip(&cr, &saved);
    }
    ObjHeapHdr(heap)->flags |= kHeapClipToContent;
  }
  r = uInt32(ODoit(heap, element, frame + 1, command, record));
  if (r & kResTabNext) {
    if (!(r & kResTabStays)) {
      if (command != kCmdText) {
        (void)MG_FAILURE("ClusterODoitMethod: a Tab answer to a command other than 15");
      } else {
        // The dialog is told of the element that was left before the walk changes the path. If the
        // first walk runs off the end, the walk is tried once more.
        DlgPostItemEvent(heap, gObjPathTop != nullptr ? gObjPathTop : frame, r, record, kCmdText);
        uInt32 walk = uInt32(OTabToNextControl(heap, obj, frame, record));
        if (walk & kResTabNext) walk = uInt32(OTabToNextControl(heap, obj, frame, record));
        r = (r & ~uInt32(kResTabNext)) | walk;
      }
    } else {
      r = uInt32(OEndTracking(heap, obj, frame, int32(r)));
    }
  }
  if (clipped) {
    // The clip and the flag are put back before any return below, including the one for out of
    // memory.
    if (content != 0) WRestoreClip(&saved);
    if (!heapFlagBefore) ObjHeapHdr(heap)->flags &= ~kHeapClipToContent;
  }
  if (r & kResNoMemory) return r;
  r = uInt32(ClusterCheckReply(heap, obj, element, int32(r)));
  if ((r & kResRelayout) && !ShownItemLeft(heap, obj)) {
    r = (r & ~uInt32(kResRelayout)) | kResElementSize;
    const ObjHeapHdrExtension* root = HeapRoot(heap);
    if (root != nullptr && Usable(heap, root->top, sizeof(PanelObjHeader))) ObjHdr(heap, root->top)->flags |= kPanelBoundsChanged;
  }
  return r;
}

namespace {
// A pop-up asked at the end of the path of a refnum or an array: the container's own menu, or a
// new decoration when it holds no inner object; any other result passes.
int32 PopupAtPathEnd(ObjHeap heap, ObjID obj, const ObjPathFrame* frame, ObjReply* reply, bool hasInner, int32 r) {
  if (frame->state != kPathEnd || r != kCmdPopup) return r;
  if (!hasInner) return kCmdNewDecoration;
  reply->partId = ObjHdr(heap, obj)->partId;
  reply->ordinal = ObjHdr(heap, obj)->ordinal;
  (void)OPopup(heap, obj, reply);
  return kCmdPopup;
}
}  // namespace

// Lets the inner object show menus, idle answers and drop places, but not be operated. The inner
// object is asked only while the refnum itself is not selected.
int32 RefNumOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  if (r == 0 || !Usable(heap, obj, sizeof(RefNumObject))) return r;
  const ObjID inner = PanelObj<RefNumObject>(heap, obj)->inner;
  // Only an inner object that the refnum owns (a stored one may name anything).
  const bool hasInner = inner != obj && Usable(heap, inner, sizeof(PanelObjHeader)) && ObjHdr(heap, inner)->owner == obj;
  if (reply->partId == kContentRectID && hasInner && !IsSelected(heap, obj)) {
    const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
    ObjPathFrame save[3];
    const ObjPathFrame own = *frame;
    r = OSavePathFrames(heap, content, frame, save, reply, r);
    frame->state = kPathToItem;
    frame->index = 0;
    int32 a;
    {
      // The block limits the switch to this one call, so the code after it runs with the former
      // value.
      Scoped inside(&gInRefNumInner, 1);
      a = OEvent(heap, inner, event, frame + 1, reply);
    }
    if (a == kCmdDrop) {
      TakeDropTarget(heap, obj, reply, content != 0 ? ObjHdr(heap, content)->bounds : ObjHdr(heap, obj)->bounds);
    } else if (a == kCmdTrack || a == kCmdText) {
      // Pressing or typing into the inner object becomes a plain hit, since it describes a type
      // and holds no value to operate.
      a = kCmdHit;
    } else if (a == kCmdIdle && event->mode == kObjEventIdle) {
      reply->idle.cursor = 0;
      reply->idle.rect2 = Rect{0, 0, 0, 0};
    }
    if (a != 0 && a != kCmdHit) return a;
    r = ORestorePathFrames(heap, content, frame, save, reply, r);
    *frame = own;
  }
  return PopupAtPathEnd(heap, obj, frame, reply, hasInner, r);
}

// The inner object receives commands in edit mode alone. Attribute requests are left out here,
// because passing them on again would apply them twice.
uInt32 RefNumODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  const uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  if (!Usable(heap, obj, sizeof(RefNumObject)) || frame == nullptr || record == nullptr) return r;
  if ((r & kResNoMemory) || frame->state == kPathToPart) return r;
  // Attribute requests have travelled on to the inner object already.
  if (frame->state != kPathToItem || command == kCmdAttribute || !Editing(heap)) return r;
  const ObjID inner = PanelObj<RefNumObject>(heap, obj)->inner;
  // The inner object must still name this refnum as its owner. An ID from a stored panel could
  // otherwise send the command to an unrelated object.
  if (inner == obj || !Usable(heap, inner, sizeof(PanelObjHeader)) || ObjHdr(heap, inner)->owner != obj) return 0;
  const uInt32 a = uInt32(ODoit(heap, inner, frame + 1, command, record));
  // Out of memory goes up, so that the memory alert shows.
  if (a & kResNoMemory) return a;
  if (a == 0) return 0;
  if (a & (0x2 | 0x4)) (void)OInval(heap, inner, kInvalAll);
  return uInt32(RefNumCheckReply(heap, obj, inner, int32(a)));
}

}  // extern "C"

namespace {

// The cell a focus step leads to, or an index display.
struct FocusTarget {
  bool cells;
  int32 row, col;
};

// Gives key focus to an index display of the ordinal: the display's answer, or -1 when there is
// no such display.
int32 FocusIndexDisplay(ObjHeap heap, ObjID array, int32 ordinal, ObjPathFrame* frame, ObjReply* record) {
  // A step back from the first index display asks for ordinal -1, which is answered as "no such
  // display". The caller then goes on to the cells.
  if (ordinal < 0 || OFindPart(heap, array, kPartIndexDisplay, ordinal) == 0) return -1;
  return ODoitToPart(heap, array, kPartIndexDisplay, ordinal, frame, record);
}

}  // namespace

extern "C" {

// An array has a single element object that is moved to the cell being operated and loaded with
// that cell's value. The frame's index names the cell. The command is then passed to the element
// as if it had been there all along.
uInt32 ArrayDoitElement(ObjHeap heap, ObjID array, ObjPathFrame* frame, int32 command, ObjReply* record) {
  ArrayGrid g;
  if (!Usable(heap, array, sizeof(ArrayObject)) || !GetArrayGrid(heap, array, &g) || ArrayElementOf(heap, array) == 0) {
    (void)MG_FAILURE("ArrayDoitElement: the array has no element object");
    return 0;
  }
  const ObjID elem = g.element;
  ArrayObject* a = PanelObj<ArrayObject>(heap, array);
  const int32 row = CellRow(frame->index), col = CellCol(frame->index);
  // The element is already at the cell. Its value is loaded again only if nothing holds the focus,
  // because loading would overwrite text that is being typed. Element arrays, clusters and refnums
  // are not reloaded, since their own contents may be in use.
  if (row == a->elemRow && col == a->elemCol) {
    const ObjHeapHdrExtension* root = HeapRoot(heap);
    const int32 cls = ObjClassOf(heap, elem);
    if (command == kCmdText && root != nullptr && root->keyFocus == 0 && cls != kClassArray && cls != kClassCluster &&
        cls != kClassRefNum)
      (void)LoadArrayCell(heap, array, elem);
  } else {
    // A path may come from an older layout of the grid: only a cell of the grid is operated.
    if (row < 0 || col < 0 || row >= g.rows || col >= g.cols) return 0;
    // The move is the distance in cells times the cell size. From row 1 to row 3 with cells 20
    // high, the element moves 40 down. The new cell is recorded before the value is loaded,
    // because loading goes by the current cell.
    const int32 dv = (row - a->elemRow) * g.h, dh = (col - a->elemCol) * g.w;
    a->elemRow = int16(row);
    a->elemCol = int16(col);
    (void)OOffset(heap, elem, PackPoint(dv, dh));
    (void)LoadArrayCell(heap, array, elem);
  }
  Scoped force(&gForceDisplay, 1);
  return uInt32(ODoit(heap, elem, frame + 1, command, record));
}

// Finds where the focus goes next inside an array: through the index displays and then through the
// cells, row by row. A step to an index display is carried out here. A step to a cell only writes
// the path, and IndArrODoitMethod then operates the element there.
uInt32 ArrayFocusStep(ObjHeap heap, ObjID array, ObjPathFrame* frame, uInt32 result, ObjReply* record, int32 command) {
  if (command != kCmdText) {
    (void)MG_FAILURE("ArrayFocusStep: a focus step for a command other than 15");
    return result;
  }
  record->key.selStart = 0;
  record->key.selEnd = 0x7FFFFFFF;
  const bool back = KeyOf(record) == kKeyPreviousControl;
  ArrayGrid g;
  const bool haveCells = GetArrayGrid(heap, array, &g) != 0 && ArrayElementOf(heap, array) != 0;
  const bool indexShown = PartsAllHidden(heap, array, kPartIndexFrame) == 0;
  const int32 lastIndex = [&] {
    const ObjID last = OFindPart(heap, array, kPartIndexDisplay, kOrdinalLast);
    return last != 0 ? int32(ObjHdr(heap, last)->ordinal) : -1;
  }();
  FocusTarget t{true, 0, 0};
  // Focus entering the array goes to the first index display if the index is shown, or else to the
  // first cell.
  if (frame->state == kPathEnd) {
    SetKeyOf(record, kKeyNextControl);
    if (indexShown) {
      const int32 a = FocusIndexDisplay(heap, array, 0, frame, record);
      if (a >= 0) return uInt32(a) | kResGoOn;
    }
  } else if (frame->state == kPathToPart) {
    const ObjID parts = PanelObj<DataDisplayObject>(heap, array)->parts;
    const ObjID part = OListAt(heap, ListIfUsable(heap, parts), int32(frame->index));
    const int32 ordinal = Usable(heap, part, sizeof(PanelObjHeader)) ? ObjHdr(heap, part)->ordinal : 0;
    // From an index display the focus goes to its neighbour. Past the last display it enters the
    // first cell, and before the first one it enters the last cell.
    const int32 a = FocusIndexDisplay(heap, array, back ? ordinal - 1 : ordinal + 1, frame, record);
    if (a >= 0) return uInt32(a) | kResGoOn;
    if (back) t = FocusTarget{true, g.rows - 1, g.cols - 1};
  } else if (frame->state == kPathToTabEntry) {
    // With 2 rows and 3 columns, Tab from row 0, column 2 leads to row 1, column 0. From row 1,
    // column 2 it runs off the grid and goes to the first index display, or to cell 0, 0 when the
    // index is hidden. Going back works in reverse.
    int32 row = CellRow(frame->index), col = CellCol(frame->index) + (back ? -1 : 1);
    if (col < 0) {
      col = g.cols - 1;
      --row;
    } else if (col >= g.cols) {
      col = 0;
      ++row;
    }
    if (row < 0 || row >= g.rows) {
      if (indexShown) {
        const int32 a = FocusIndexDisplay(heap, array, back ? lastIndex : 0, frame, record);
        if (a >= 0) return uInt32(a) | kResGoOn;
      }
      row = back ? g.rows - 1 : 0;
      col = back ? g.cols - 1 : 0;
    }
    t = FocusTarget{true, row, col};
  }
  result &= ~uInt32(kResTabNext);
  // An array without element object has no cells to walk: focus leaves it.
  if (!haveCells) return result | kResTabNext;
  if (!PathIntoCell(frame, array, g.element, t.row, t.col)) return 0;
  return result | kResGoOn;
}

// The lists hold a count followed by the first shown index of each dimension, so dimension d is at
// place 1 + d. The array is redrawn if that index has changed or cannot be compared. The
// data-changed bit is dropped, since scrolling leaves the array's value as it was.
uInt32 ArrayIndexChanged(ObjHeap heap, ObjID array, ObjReply* record, uInt32 result, const int32* oldOrigins,
                         const int32* newOrigins) {
  const int32 d = record->ordinal;
  const bool known = oldOrigins != nullptr && newOrigins != nullptr && d >= 0 && d < oldOrigins[0] && d < newOrigins[0];
  if (!known || oldOrigins[1 + d] != newOrigins[1 + d]) {
    RedisplayArray(heap, array);
    result |= kResElementSize;
  }
  return result & ~uInt32(kResDataChanged);
}

// Works out how much of a cell's border belongs to the selection. The mask names corners: 1 top
// left, 2 top right, 4 bottom left, 8 bottom right, so 15 is the whole frame and 0 is nothing. It
// starts at 15, and each dimension takes corners away.
uInt32 ArraySelectionEdges(ObjHeap heap, ObjID array, Handle dataSpace) {
  if (!Usable(heap, array, sizeof(ArrayObject))) return 0;
  const ArrayObject* a = PanelObj<ArrayObject>(heap, array);
  const uInt32 rec = a->itemOffset;
  if (rec == 0 || dataSpace == nullptr || *dataSpace == nullptr || int64(rec) + 12 > DZGetHandleSize(dataSpace))
    return 0;
  Handle h[3];
  std::memcpy(h, static_cast<uInt8*>(*dataSpace) + rec, sizeof h);
  int32 n[3] = {0, 0, 0};
  for (int32 k = 0; k < 3; ++k) {
    if (h[k] == nullptr || *h[k] == nullptr || DZGetHandleSize(h[k]) < 4) {
      (void)MG_FAILURE("ArraySelectionEdges: an index or selection handle is missing");
      return 0;
    }
    std::memcpy(&n[k], *h[k], 4);
    n[k] = std::clamp<int32>(n[k], 0, (DZGetHandleSize(h[k]) - 4) / 4);
  }
  // The three lists give the first shown index, the selection's start and its end for each
  // dimension. The shortest list sets how many dimensions are compared.
  const int32 dims = std::min({n[0], n[1], n[2]});
  auto at = [&](int32 k, int32 d) {
    int32 v;
    std::memcpy(&v, *h[k] + 4 + 4 * d, 4);
    return v;
  };
  uInt32 mask = 15;
  for (int32 d = 0; d < dims && mask != 0; ++d) {
    int32 cell = 0;
    // The last dimension runs along the columns and the one before it along the rows. A
    // one-dimensional array may also be shown as a column, and its index then follows the row.
    // Dimensions further out are fixed for all visible cells.
    if (d == dims - 1) cell = dims == 1 && a->elemRow != 0 ? a->elemRow : a->elemCol;
    else if (d == dims - 2) cell = a->elemRow;
    const int64 i = int64(at(0, d)) + cell;
    const int64 s = at(1, d), e = at(2, d);
    // In a one-dimensional column the cells run down: its sides are the top and bottom ones.
    const bool lastDim = d == dims - 1 && !(dims == 1 && a->elemRow != 0);
    // The end is not part of the selection: 2 to 5 selects the elements 2, 3 and 4. A selection
    // made backwards, from 5 to 2, selects the same ones.
    if (s < e) {
      if (i < s || i > e - 1) mask = 0;
    } else if (e < s) {
      if (i < e || i > s - 1) mask = 0;
    } else if (i == s) {
      mask &= lastDim ? (1u | 4u) : (1u | 2u);
    } else if (i == s - 1) {
      mask &= lastDim ? (2u | 8u) : (4u | 8u);
    } else {
      mask = 0;
    }
  }
  return mask;
}

void DrawSelectionEdges(uInt32 mask, const Rect* r) {
  // The right and bottom edges of a rectangle lie just outside it, so the last pixels drawn are
  // one less.
  const int32 right = r->right - 1, bottom = r->bottom - 1;
  auto line = [](int32 h1, int32 v1, int32 h2, int32 v2) {
    (void)DMoveTo(h1, v1);
    (void)DLineTo(h2, v2);
  };
  // One corner is drawn as a single pixel, two neighbouring corners as the side between them, and
  // all four as a frame. Masks not listed here, 0 among them, draw nothing.
  switch (mask) {
    case 1: (void)DSetPixel(r->left, r->top); break;
    case 2: (void)DSetPixel(right, r->top); break;
    case 4: (void)DSetPixel(r->left, bottom); break;
    case 8: (void)DSetPixel(right, bottom); break;
    case 3: line(r->left, r->top, right, r->top); break;
    case 5: line(r->left, r->top, r->left, bottom); break;
    case 10: line(right, r->top, right, bottom); break;
    case 12: line(r->left, bottom, right, bottom); break;
    case 15: {
      Rect f = *r;
      (void)DFrameRect(&f);
      break;
    }
    default: break;
  }
}

// Moves the element object to the cell under the pointer and asks it about the event. For a press
// it stays there, so the doit finds it in place. For a hover it goes back, unless the cell has
// become a drop target.
int32 IndArrOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  if (r == 0 || !Usable(heap, obj, sizeof(ArrayObject))) return r;
  if (Inoperable(heap, obj)) return kCmdHit;
  const ObjID elem = ArrayElementOf(heap, obj);
  if (reply->partId == kContentRectID && elem != 0) {
    ArrayGrid g;
    (void)GetArrayGrid(heap, obj, &g);
    ArrayClampCurrentCell(heap, obj, &g);
    ArrayObject* a = PanelObj<ArrayObject>(heap, obj);
    // The cell before the move is remembered so that the element can be put back, both after a
    // hover and when the point lies outside the whole cells.
    const int16 row0 = a->elemRow, col0 = a->elemCol;
    const uInt32 p = ArrayMoveElementToPoint(heap, obj, event);
    const bool identify = (event->mode & kObjEventHoverBit) != 0;
    // The point may lie in the content area's margin beyond the last whole cell.
    a = PanelObj<ArrayObject>(heap, obj);
    const bool inGrid = a->elemRow >= 0 && a->elemCol >= 0 && a->elemRow < g.rows && a->elemCol < g.cols;
    if (!identify && p != 0 && inGrid) {
      const ObjHeapHdrExtension* root = HeapRoot(heap);
      // Waiting redraws are done first, so that they do not paint over the cell that is loaded and
      // drawn next.
      if (root != nullptr && root->window != nullptr) WUpdate(root->window);
      // A cell past the end of the value shows the default element and is greyed out at once,
      // since its display was just drawn as a normal one.
      if (LoadArrayCell(heap, obj, elem)) {
        Rect b = ObjHdr(heap, elem)->bounds;
        (void)DSelectNormPen(kBlack, kBlack);
        (void)DGrayOutRect(&b, GreyOutColor(heap, g.content));
      }
    }
    auto moveBack = [&] {
      // The distance is taken from wherever the element stands now, so the call is correct after
      // any earlier move and does nothing if the cell has not changed.
      ArrayObject* now = PanelObj<ArrayObject>(heap, obj);
      const int32 dv = (row0 - now->elemRow) * g.h, dh = (col0 - now->elemCol) * g.w;
      now->elemRow = row0;
      now->elemCol = col0;
      if (dv != 0 || dh != 0) (void)OOffset(heap, elem, PackPoint(dv, dh));
    };
    if (!inGrid) {
      moveBack();
      return r;
    }
    ObjPathFrame save[3];
    const ObjPathFrame own = *frame;
    r = OSavePathFrames(heap, g.content, frame, save, reply, r);
    frame->state = kPathToTabEntry;
    frame->index = PackCell(a->elemRow, a->elemCol);
    int32 answer;
    {
      Scoped force(&gForceDisplay, 1);
      // The element answers as a part of the array (a cluster element opens its menu).
      Scoped inPart(&gInPartMessage, 1);
      answer = OEvent(heap, elem, event, frame + 1, reply);
    }
    bool stays = false;
    const bool selected = IsSelected(heap, obj) != 0;
    if (answer == kCmdDrop) {
      if (!selected) {
        if (reply->words[kDragWordTarget] == 0) {
          TakeDropTarget(heap, obj, reply, ObjHdr(heap, elem)->bounds);
          // The target's rectangle was taken from the element at this cell, so the element is left
          // there while the drop is offered.
          stays = true;
        }
      } else {
        RecordSelectedDrop(heap, obj, event, frame, reply, gInPartMessage ? kDropInsideFlags : 0);
      }
    }
    if (event->mode == kObjEventDrag && answer == kCmdIdle && selected && DragFromHeap(heap, reply)) answer = kCmdHit;
    if (identify && !stays) moveBack();
    if (answer != 0 && answer != kCmdHit) return answer;
    r = ORestorePathFrames(heap, g.content, frame, save, reply, r);
    *frame = own;
  }
  return PopupAtPathEnd(heap, obj, frame, reply, elem != 0, r);
}

// Runs the base method and then one of three things: a change of an index display, a new layout
// after resizing the frame, or a command to a cell. A focus step can turn the first kind of path
// into the last, so the frame's state is read again after each step.
uInt32 IndArrODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (!Usable(heap, obj, sizeof(ArrayObject)) || frame == nullptr || record == nullptr)
    return DDOODoitMethod(heap, obj, frame, command, record);
  // The indices are copied before the base method runs, since that is where an index display
  // changes them. The copy is compared with the new ones to decide on a redraw.
  const std::vector<int32> before = IndexOrigins(heap, obj);
  uInt32 r = DDOODoitMethod(heap, obj, frame, command, record);
  const uInt32 state = frame->state;
  bool indexDone = false;
  if (command == kCmdText && state == kPathEnd && IsKeyEvent(record) && KeyOf(record) == kKeyCtrlDown) {
    r = ArrayFocusStep(heap, obj, frame, r, record, kCmdText);
  } else if ((r & kResTabNext) && state == kPathToPart) {
    if (!(r & kResTabStays)) {
      const int32 partId = record->partId;
      // The focus step rewrites the key record for the object that gains the focus. It works on a
      // copy, so the original still names the index display that was edited.
      ObjReply copy = *record;
      const bool changed = (r & kResDataChanged) != 0;
      r = ArrayFocusStep(heap, obj, frame, r, &copy, command);
      if (partId == kPartIndexDisplay && changed) {
        const std::vector<int32> after = IndexOrigins(heap, obj);
        r = ArrayIndexChanged(heap, obj, record, r, before.empty() ? nullptr : before.data(),
                              after.empty() ? nullptr : after.data());
        // The change has been handled here, and the flag keeps the branch for index displays below
        // from redrawing the array a second time.
        indexDone = true;
      }
    } else {
      r = uInt32(OEndTracking(heap, obj, frame, int32(r)));
    }
  }
  if (r & kResNoMemory) return r;
  if (state == kPathToPart && frame->state == kPathToPart) {
    const ObjID elem = ArrayElementOf(heap, obj);
    if (record->partId == kPartContainerFrame && (r & kResRelayout) && elem != 0) {
      ArrayGrid g;
      (void)GetArrayGrid(heap, obj, &g);
      const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
      if (content != 0) {
        const Rect cb = ObjHdr(heap, content)->bounds, eb = ObjHdr(heap, elem)->bounds;
        const int32 gap = (FlagsOf(heap, obj) & kObjArrayCellMargin) ? 1 : 0;
        ArrayObject* a = PanelObj<ArrayObject>(heap, obj);
        // The fields hold the last visible row and column, one less than the count. A content area
        // 65 high with cells 20 high shows 3 whole rows and stores 2. At least one row and one
        // column are kept.
        a->visibleRows = int16(std::max<int32>(1, (cb.bottom - cb.top) / g.h) - 1);
        a->visibleCols = int16(std::max<int32>(1, (cb.right - cb.left) / g.w) - 1);
        // The element's cell is worked out again from its place inside the new content area, less
        // the one-pixel margin if there is one. If that cell is no longer visible, the element is
        // moved to the nearest visible one.
        const int32 row = (eb.top - gap - cb.top) / g.h, col = (eb.left - gap - cb.left) / g.w;
        const int32 crow = std::clamp<int32>(row, 0, a->visibleRows), ccol = std::clamp<int32>(col, 0, a->visibleCols);
        a->elemRow = int16(crow);
        a->elemCol = int16(ccol);
        if (crow != row || ccol != col) (void)OOffset(heap, elem, PackPoint((crow - row) * g.h, (ccol - col) * g.w));
      }
    } else if (record->partId == kPartIndexDisplay && (r & kResDataChanged) && !indexDone) {
      const std::vector<int32> after = IndexOrigins(heap, obj);
      r = ArrayIndexChanged(heap, obj, record, r, before.empty() ? nullptr : before.data(),
                            after.empty() ? nullptr : after.data());
    }
    return r;
  }
  // A path that began at an index display or at the array itself may lead to a cell by now, and
  // the element there then receives the command as well.
  if (frame->state != kPathToTabEntry) return r;
  if (!ContainerPassesKey(heap, obj, command)) return r;
  const ObjID elem = ArrayElementOf(heap, obj);
  // An array without element object has no cell to operate.
  if (elem == 0) return state == kPathToTabEntry ? kResGoOn : r;
  uInt32 a = ArrayDoitElement(heap, obj, frame, command, record);
  if (a & kResNoMemory) {
    (void)OInval(heap, elem, kInvalValue);
    return a;
  }
  if ((a & kResTabNext) && frame->state == kPathToTabEntry && command == kCmdText) {
    if (!(a & kResTabStays)) {
      // Tab in a cell looks for the next place. If that is a cell again, the element is moved and
      // operated there. If it is an index display, the focus step has already given it the focus.
      a = ArrayFocusStep(heap, obj, frame, a, record, command);
      if (frame->state == kPathToTabEntry) {
        // The cell left gives up its key focus (and its text edit) before the element moves.
        (void)ForceEndKeyFocus(heap);
        a |= ArrayDoitElement(heap, obj, frame, command, record);
      }
    } else {
      a = uInt32(OEndTracking(heap, obj, frame, int32(a)));
    }
  }
  a = uInt32(ArrayCheckReply(heap, obj, elem, int32(a)));
  // The request for a full redraw is used once: the flag is cleared as soon as the array has been
  // shown.
  if (FlagsOf(heap, obj) & kArrayRedisplay) {
    RedisplayArray(heap, obj);
    ObjHdr(heap, obj)->flags &= ~kArrayRedisplay;
  }
  ArrayGrid g;
  (void)GetArrayGrid(heap, obj, &g);
  // The other cells are redrawn only if there are any. With a single cell, the element object has
  // already drawn everything there is.
  const bool redraw = ((a & kResRelayout) && CalcElementRect(heap, obj) == 0) || (a & kResRedrawsCells);
  if (redraw && g.rows * g.cols > 1 && g.content != 0) (void)OInval(heap, g.content, kInvalAll);
  return a;
}

}  // extern "C"
