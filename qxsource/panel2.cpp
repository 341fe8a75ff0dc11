// Numeric and string operation (see panel2.h).
#include "panel2.h"

#include <cstring>

#include "ctrlop.h"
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

bool IsIntegerType(int32 type) {
  const int32 c = NumTypeClass(type);
  return c == kClassSigned || c == kClassUnsigned;
}

// The characters of a text record's text, and their count (0 without text).
const uInt8* TextChars(TextRecord rec, int32* count) {
  *count = 0;
  if (rec == nullptr || *rec == nullptr) return nullptr;
  Handle text = TGetText(rec);
  if (text == nullptr || *text == nullptr || AZGetHandleSize(text) < 4) return nullptr;
  uInt32 n;
  std::memcpy(&n, *text, 4);
  const uInt32 room = uInt32(AZGetHandleSize(text) - 4);
  *count = int32(n <= room ? n : room);
  return reinterpret_cast<const uInt8*>(*text) + 4;
}

// oDisplayVal of the value with the panel's key focus suspended, so that a display being edited
// shows it too.
int32 ShowValueUnfocused(ObjHeap heap, ObjID obj, void* value) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID focus = root != nullptr ? root->keyFocus : 0;
  if (root != nullptr) root->keyFocus = 0;
  const int32 r = ODisplayVal(heap, obj, nullptr, value);
  if ((root = HeapRoot(heap)) != nullptr) root->keyFocus = focus;
  return r;
}

}  // namespace

extern "C" {

void PrepareRadixMenu(ObjHeap heap, ObjID numeric) {
  MenuHandle menu = GetMenuByID(kRadixMenuID);
  if (menu == nullptr) return;
  const int32 type = ControlNumType(heap, numeric);
  const int32 format = PanelObj<NumericObject>(heap, numeric)->displayWord;
  for (int32 item = 1; item <= 4; ++item) MCheckItem(menu, item, 0);
  if (IsIntegerType(type)) {
    for (int32 item = 2; item <= 4; ++item) MEnableItem(menu, item);
    // Both decimal forms check "Decimal"; a format below them checks nothing.
    if (format >= kFmtDec && format <= kFmtBin) MCheckItem(menu, format <= kFmtUDec ? 1 : format - kFmtDec, 1);
  } else {
    for (int32 item = 2; item <= 4; ++item) MDisableItem(menu, item);
    if (format == kFmtFloatDecimal) MCheckItem(menu, 1, 1);
  }
}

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

int32 StdNumCommitText(ObjHeap heap, ObjID obj, ObjReply* reply, int32 bits) {
  void* d = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, 0, nullptr))));
  if (d == nullptr) return int32(kResNoMemory);
  const int32 n = ControlNumType(heap, obj) & ~0x10;
  const int32 f = PanelObj<NumericObject>(heap, obj)->displayWord;
  int32 len = 0;
  const uInt8* t = TextChars(reply->key.text, &len);
  // A copy: parsing may move nothing, but the text record is not ours to keep addresses into.
  uInt8 text[256];
  if (len > int32(sizeof text)) len = int32(sizeof text);
  if (t != nullptr) std::memcpy(text, t, size_t(len));
  uInt8 parsed[16] = {}, converted[16] = {};
  bool ok = n != 0 && t != nullptr && TextToNumeric(text, len, n, parsed, f, 0, nullptr) != 0;
  if (!ok && t != nullptr && IsIntegerType(n)) {
    float64 x = 0;
    if (TextToNumeric(text, len, kTDDbl, &x, 0, 0, nullptr) != 0) {
      NumConvert(kTDDbl, &x, n, parsed);
      ok = true;
    }
  }
  if (ok) {
    const void* value = parsed;
    if (ConvertUnitData(heap, obj, parsed, 1, converted) != 0) value = converted;
    std::memcpy(d, value, size_t(NumTypeSize(n)));
  }
  (void)CheckDataRange(heap, obj);
  bits |= DisplayNumValue(heap, obj, d, nullptr);
  return int32((uInt32(bits) & ~kResTextChanged) | kResDataChanged);
}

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
  const int32 at = OGetData(heap, obj, 0, 0, &ds);
  if (ds == nullptr || *ds == nullptr || at <= 0 || at > DZGetHandleSize(ds) - 4) return int32(kResNoMemory);
  Handle* slot = reinterpret_cast<Handle*>(*ds + at);
  Handle s = *slot;
  if (s == nullptr) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "StringCommitText: no string handle");
    return bits;
  }
  const bool escaped = (ObjHdr(heap, part)->flags & kLabelEscaped) != 0;
  // The text record may move while the string grows: work on a copy.
  Handle copy = AZNewHandle(len > 0 ? len : 1);
  if (copy == nullptr) return int32(kResNoMemory);
  std::memcpy(*copy, t, size_t(len));
  int32 size = len;
  if (escaped) {
    size = 0;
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
  if (escaped) bits |= ShowValueUnfocused(heap, obj, *ds + at);
  return int32((uInt32(bits) & ~kResTextChanged) | kResDataChanged);
}

}  // extern "C"

// ---- The numeric's and the string's event and doit ----

namespace {

constexpr uInt32 kNumWidestSyntax = 0x10000;        // ObjFlags: typed characters checked as a complex
constexpr uInt32 kPartSelfClick = 0x100000;         // ObjFlags of part 10 or 11: the control takes its text click
constexpr uInt32 kStringLineFeedEnters = 0x200000;  // ObjFlags of part 11
constexpr uInt32 kVIStateEditing = 0x80000;
constexpr uInt32 kTextModeVScroll = 0x1000;

bool IsKeyEvent(const ObjReply* r) { return r->key.event.code == weKey || r->key.event.code == weKeyRepeat; }
int32 KeyOf(const ObjReply* r) { return int32(r->key.event.data[4] & 0xFFFF); }
void SetKeyOf(ObjReply* r, int32 k) {
  r->key.event.data[4] = (r->key.event.data[4] & 0xFFFF0000u) | uInt32(k & 0xFFFF);
}
int32 CharOf(const ObjReply* r) { return int32(r->key.event.data[3] & 0xFF); }

TextRecord PartTextRecord(ObjHeap heap, ObjID part) {
  if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(LabelObject)))) return nullptr;
  return reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
}
bool HoldsFocus(ObjHeap heap, ObjID obj, ObjID part) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->keyFocus != 0 && (root->keyFocus == obj || root->keyFocus == part);
}
uInt32 VIState(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}
bool Dialog(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->dialogWatches != 0 && (VIState(heap) & kVIStateEditing) == 0;
}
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
  const ObjID part = OFindPart(heap, obj, partId, 0);
  if (part == 0) return false;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  return parts != 0 && OListAt(heap, parts, int32(frame->index)) == part &&
         (ObjHdr(heap, part)->flags & kPartSelfClick) != 0;
}
void* DataAddr(ObjHeap heap, ObjID obj, int32 mode) {
  return reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, mode, nullptr))));
}

}  // namespace

extern "C" {

int32 StdNumOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 r = DDOOEventMethod(heap, obj, event, frame, reply);
  if (r == 0) return 0;
  if (r == kCmdText) {
    if (reply->partId == kPartTextDisplay) {
      reply->key.owner = obj;
      (void)EndHere(frame, obj);
    } else if (reply->partId == kPartUnitLabel) {
      const ObjID part = OFindPart(heap, obj, kPartUnitLabel, reply->ordinal);
      if (part == 0) {
        DBFailure(MG_SOURCE_FILE, __LINE__, "StdNumOEventMethod: no unit label of the ordinal");
        return r;
      }
      SavePartText(heap, part);
    }
    return kCmdText;
  }
  if (r != kCmdTrack) return r;
  const int32 id = reply->partId;
  if (id >= 2 && id <= 7) {
    IncDecState& st = reply->incdec.state;
    st.arrow = int16(id == 2 || id == 6 ? kIncDecUp : kIncDecDown);
    st.typeCode = 0;
    st.dataAddr = 0;
    const ObjID display = OFindPart(heap, obj, kPartTextDisplay, 0);
    TextRecord rec = PartTextRecord(heap, display);
    if (HoldsFocus(heap, obj, display) && rec != nullptr && *rec != nullptr) {
      uInt32 s = 0, e = 0;
      (void)TGetSelection(rec, &s, &e);
      st.selStart = int16(s);
      st.selEnd = int16(e);
    } else {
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
  if (menuId != kRadixMenuID || item <= 0) return kCmdHit;
  reply->color.flags = 0;
  reply->color.foreground = uInt32(RadixMenuFormat(type, item));
  (void)EndHere(frame, obj);
  return kCmdOwnChange;
}

uInt32 StdNumODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record) {
  if (frame == nullptr || record == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(NumericObject)))) return 0;
  if (SelfTextClick(heap, obj, frame, command, record, kPartTextDisplay)) {
    (void)EndHere(frame, obj);
    const int32 e = OEditPartText(heap, obj, 0, kPartTextDisplay, record, 0);
    return uInt32(DDOCheckReply(heap, obj, 0, kPartTextDisplay, e));
  }
  const bool own = frame->state == kPathEnd;
  const bool key = IsKeyEvent(record);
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
        for (;;) {
          const PanelObjHeader* h = ObjHdr(heap, at);
          if (h->partId != kPartValueDisplay || h->owner == 0 || !IsKindOfClass(heap, h->owner, kClassNumeric)) break;
          at = h->owner;
        }
        WriteDataRange(heap, at, record, PanelObj<NumericObject>(heap, at)->itemOffset);
        void* v = IncDecClick(heap, obj, record, 1);
        if (v == nullptr) return kResNoMemory;
        return r | uInt32(IncDecApply(heap, obj, record, v, n)) | kResGoOn;
      }
      if (k < kKeyNextControl || k > kKeyTakeFocus) {
        const bool widest =
            (ObjHdr(heap, obj)->flags & kNumWidestSyntax) != 0 && f != kFmtHex && f != kFmtOct && f != kFmtBin;
        if (!NumTextIsValid(record, widest ? int16(kNumCExt) : int16(n), widest ? kFmtFloatDecimal : f))
          return kResGoOn;
      }
    }
    r = uInt32(
        DDOCheckReply(heap, obj, 0, kPartTextDisplay, OEditPartText(heap, obj, 0, kPartTextDisplay, record, int32(r))));
    // The edit was the digital display's, whichever way it ended.
    if (r & kResTextChanged) record->partId = kPartTextDisplay;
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
  if (r == 0) {
    if (command != kCmdOwnChange || !own) return 0;
    const ObjID display = OFindPart(heap, obj, kPartTextDisplay, 0);
    if (HoldsFocus(heap, obj, display)) (void)ForceEndKeyFocus(heap);
    const int32 code = int32(record->color.foreground);
    if (code == f) return 0;
    SetPartFormatCode(heap, obj, int16(code));
    r |= kResRelayout;
    const ObjID radix = OFindPart(heap, obj, kPartShared, 0);
    if (radix != 0) {
      uInt16 shown = uInt16(code > kFmtUDec ? code - kFmtUDec : 0);
      if (IsKindOfClass(heap, radix, kClassMultiCosmetic)) r |= uInt32(ODisplayVal(heap, radix, nullptr, &shown));
    }
    r |= uInt32(DisplayNumValue(heap, obj, DataAddr(heap, obj, 3), nullptr));
    return r | kResElementSize;
  }
  if (command == kCmdTrack && (r & kResGoOn)) {
    const int32 e = record->key.event.code;
    if (e == weMouseUp) r &= ~uInt32(kResGoOn);
    IncDecState& st = record->incdec.state;
    const int32 id = record->partId;
    if (st.arrow != kIncDecNone && id >= 2 && id <= 7) {
      const ObjID pressed = OFindPart(heap, obj, id, record->ordinal);
      const bool shows = pressed != 0 && IsKindOfClass(heap, pressed, kClassMultiCosmetic);
      if (e == weMouseDown) {
        (void)ForceEndKeyFocus(heap);
        uInt16 down = 1;
        if (shows) (void)ODisplayVal(heap, pressed, nullptr, &down);
        if (n != 0) {
          void* v = IncDecClick(heap, obj, record, st.selEnd != -1);
          if (v == nullptr) return kResNoMemory;
          r |= uInt32(IncDecApply(heap, obj, record, v, n));
        }
        if (st.arrow == kIncDecUp) st.arrow = kIncDecUpHeld;
        else if (st.arrow == kIncDecDown) st.arrow = kIncDecDownHeld;
      } else if (e == weMouseUp) {
        uInt16 up = 0;
        if (shows) (void)ODisplayVal(heap, pressed, nullptr, &up);
      } else if (n != 0) {
        r |= uInt32(IncDecApply(heap, obj, record, reinterpret_cast<void*>(uintptr_t(st.dataAddr)), n));
      }
    }
    if (!(r & kResGoOn) && Dialog(heap) && DDOTakesTextFocus(heap, obj)) DlgFocusNumText(heap, obj, frame);
    return r;
  }
  if ((r & kResTextChanged) && record->partId == kPartTextDisplay)
    return uInt32(StdNumCommitText(heap, obj, record, int32(r)));
  if (((command == kCmdText && !(r & kResGoOn)) || (r & kResTextChanged)) && record->partId == kPartUnitLabel) {
    r |= uInt32(ApplyUnitLabelText(heap, obj));
    if (r & 0x80000) r |= 0x4;
    FreeSavedPartText();
    return uInt32(DDOCheckReply(heap, obj, 0, kPartUnitLabel, int32(r)));
  }
  return r;
}

void DlgFocusNumText(ObjHeap heap, ObjID obj, ObjPathFrame* frame) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->dialogWatches == 0 || (VIState(heap) & kVIStateEditing) != 0) return;
  (void)EndHere(frame, obj);
  const ObjID display = OFindPart(heap, obj, kPartTextDisplay, 0);
  TextRecord rec = nullptr;
  if (display != 0 && !(ObjHdr(heap, display)->flags & kObjHidden)) {
    rec = PartTextRecord(heap, display);
    if (rec != nullptr && *rec != nullptr) {
      TSetSelection(rec, 0, 0x7FFFFFFF);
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
  text = OFindPart(heap, obj, kPartText, 0);
  if (text == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "StringODoitMethod: no text part");
    return r;
  }
  if ((r & kResTextChanged) && record->partId == kPartText)
    return uInt32(StringCommitText(heap, obj, record, int32(r)));
  const int16 anchor = ObjHdr(heap, text)->anchorPartId;
  if ((r & kResRelayout) && (record->partId == kPartText || (anchor != 0 && record->partId == anchor))) {
    TextRecord rec = PartTextRecord(heap, text);
    const MSysColors* sys = MGetSysColors();
    const int32 bar = sys != nullptr && sys->vScrollWidth > 8 ? sys->vScrollWidth : 8;
    const Rect& b = ObjHdr(heap, text)->bounds;
    if (rec != nullptr && *rec != nullptr && (TGetMode(rec) & kTextModeVScroll) && b.bottom - b.top < 2 * bar) {
      TSetMode(rec, TGetMode(rec) & ~kTextModeVScroll, 1);
      WindowRef w = HeapRoot(heap) != nullptr ? HeapRoot(heap)->window : nullptr;
      if (w != nullptr) {
        Rect frameRect{}, bounds{};
        TGetBoundsRect(rec, &frameRect, &bounds);
        WInvalRect(w, &frameRect);
      }
    }
  }
  return r;
}

}  // extern "C"
