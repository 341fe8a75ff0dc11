// Cosmetic parts: drawing and display.
#include "panldisp.h"

#include <cstring>

#include "blink.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panldraw.h"
#include "support.h"
#include "window.h"

extern "C" {
int32 gForceDisplay = 0;
int32 gDeferDisplay = 0;
}

namespace {

// Built-in picture codes whose labels print on a transparent background.
constexpr int32 kLabelPictFirst = 9, kLabelPictLast = 20;
constexpr uInt32 kVIStateEditMode = 0x80000;

uInt32 Flags(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->flags; }
bool Visible(ObjHeap heap, ObjID id) {
  Rect r = ObjHdr(heap, id)->bounds;
  return WRectVisible(&r) != 0;
}
ImageNumber ImageOf(uInt32 ref) { return ImageNumber(ref & 0xFFFF); }

// The i16 count of a multi-cosmetic's pictures that the object really holds.
int32 PictureCount(ObjHeap heap, ObjID obj, int32 first, int32 step) {
  const int32 n = PanelObj<MultiCosmeticObject>(heap, obj)->count;
  const int32 size = ObjGetSize(heap, obj);
  if (n <= 0 || size < first) return 0;
  const int32 fit = (size - first) / step;
  return n < fit ? n : fit;
}

int32 ClampIndex(uInt16 state, int32 count) { return int32(state) > count - 1 ? count - 1 : int32(state); }

void DrawImage(uInt32 ref, Rect r, RGBColor fore, RGBColor back) {
  if (ImageOf(ref) == 0) return;
  (void)IDraw(ImageOf(ref), nullptr, &r, fore, back, kBlack, kWhite);
}

TextRecord TextOf(ObjHeap heap, ObjID label) {
  return ObjIDInUse(heap, label, int32(sizeof(LabelObject))) ? PanelObj<LabelObject>(heap, label)->text : nullptr;
}

// The label's text record is the one the heap's text edit works on.
bool UnderEdit(ObjHeap heap, ObjID label) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  TextRecord rec = TextOf(heap, label);
  return root != nullptr && root->keyFocus != 0 && rec != nullptr && root->focusText == rec;
}

// The label's record goes to the root as the pending heap text edit and the label keeps a
// duplicate, unless an edit is pending already. true when it happened.
bool StashEditedText(ObjHeap heap, ObjID label) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->stashedText != nullptr) return false;
  TextRecord rec = TextOf(heap, label);
  TextRecord copy = TDuplicate(rec, 0);
  if (copy == nullptr) return false;
  HeapRoot(heap)->stashedText = rec;
  PanelObj<LabelObject>(heap, label)->text = copy;
  return true;
}

// Sets a label's text from a long string, escaped when the label asks for it.
MgErr SetLabelText(ObjHeap heap, ObjID label, const void* longString) {
  TextRecord rec = TextOf(heap, label);
  if (rec == nullptr || longString == nullptr) return kNoErr;
  if (Flags(heap, label) & kLabelEscaped) return TSetTextEscaped(longString, rec);
  int32 n;
  std::memcpy(&n, longString, 4);
  if (n < 0) n = 0;
  return TSetText(rec, static_cast<const uInt8*>(longString) + 4, uInt32(n));
}

// The record's text equals the long string's bytes.
bool SameText(TextRecord rec, const void* longString) {
  Handle text = rec != nullptr ? TGetText(rec) : nullptr;
  if (text == nullptr) return false;
  uInt32 have, want;
  std::memcpy(&have, *text, 4);
  std::memcpy(&want, longString, 4);
  return have == want && (have == 0 || std::memcmp(*text + 4, static_cast<const uInt8*>(longString) + 4, have) == 0);
}

uInt32 StrListCount(Handle list) {
  uInt32 n = 0;
  if (list != nullptr && *list != nullptr && AZGetHandleSize(list) >= 4) std::memcpy(&n, *list, 4);
  return n;
}

uInt32 VIState(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}

}  // namespace

extern "C" {

int32 CosmODrawMethod(ObjHeap heap, ObjID obj, void*, ObjID, int32 mode) {
  CheckDrawMode(heap, &mode);
  if (!ObjIDInUse(heap, obj, int32(sizeof(CosmeticObject))) || !Visible(heap, obj)) return 0;
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, obj);
  if (c->picture == 0) return 0;
  const bool blink = mode == kDrawBlinkOn;
  DrawImage(c->picture, c->hdr.bounds, blink ? BlinkForeColor() : c->foreground, blink ? BlinkBackColor() : c->background);
  return 0;
}

int32 MultiCosmODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  CheckDrawMode(heap, &mode);
  if (!ObjIDInUse(heap, obj, int32(sizeof(MultiCosmeticObject))) || !Visible(heap, obj)) return 0;
  ObjHdr(heap, obj)->flags &= ~kCosmStateStale;
  const int32 count = PictureCount(heap, obj, int32(offsetof(MultiCosmeticObject, pictures)), 4);
  if (data != nullptr && count > 0) {
    uInt16 state;
    std::memcpy(&state, data, 2);
    const int32 i = ClampIndex(state, count);
    MultiCosmeticObject* m = PanelObj<MultiCosmeticObject>(heap, obj);
    m->word38 = int16(i);
    m->cosm.picture = m->pictures[i];
  }
  return CosmODrawMethod(heap, obj, nullptr, siblings, mode);
}

int32 BigMultiCosmODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  CheckDrawMode(heap, &mode);
  if (!ObjIDInUse(heap, obj, int32(sizeof(BigMultiCosmeticObject)))) return 0;
  const int32 count = PictureCount(heap, obj, int32(offsetof(BigMultiCosmeticObject, items)), int32(sizeof(BigMultiItem)));
  if (data != nullptr && count > 0) {
    uInt16 state;
    std::memcpy(&state, data, 2);
    const int32 i = ClampIndex(state, count);
    BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, obj);
    b->current = int16(i);
    b->cosm.hdr.bounds = b->items[i].rect;
    b->cosm.picture = b->items[i].picture;
    b->cosm.foreground = mode == kDrawBlinkOn ? BlinkForeColor() : b->items[i].foreground;
    b->cosm.background = mode == kDrawBlinkOn ? BlinkBackColor() : b->items[i].background;
  }
  if (!Visible(heap, obj)) return 0;
  ObjHdr(heap, obj)->flags &= ~kCosmStateStale;
  return CosmODrawMethod(heap, obj, nullptr, siblings, mode);
}

int32 LabelODrawMethod(ObjHeap heap, ObjID label, void* data, ObjID siblings, int32 mode) {
  CheckDrawMode(heap, &mode);
  if (!ObjIDInUse(heap, label, int32(sizeof(LabelObject))) || !Visible(heap, label)) return 0;
  const bool edited = UnderEdit(heap, label);
  bool overridden = false;
  if (edited && (mode == kDrawBlinkOn || mode == kDrawBlinkOff)) {
    mode = kDrawNormal;
    overridden = true;
  }
  const uInt32 picture = PanelObj<CosmeticObject>(heap, label)->picture;
  if (picture != 0) (void)CosmODrawMethod(heap, label, nullptr, siblings, mode);
  if (mode == kDrawNormal && edited) (void)StashEditedText(heap, label);
  if (!overridden && data != nullptr && ObjHdr(heap, label)->partId != 0) (void)SetLabelText(heap, label, data);
  TextRecord rec = TextOf(heap, label);
  if (rec == nullptr) return 0;
  uInt32 fore = 0, back = 0;
  TGetStyle(rec, &fore, &back);
  const bool printTransparent = !DIsOnScreen() && IsBuiltinLabelPict(picture);
  if (printTransparent) {
    const uInt32 clear = kTransparent;
    TSetStyle(rec, nullptr, &clear, 0);
  }
  if (mode == kDrawBlinkOn) {
    const RGBColor bf = BlinkForeColor(), bb = BlinkBackColor();
    if (bf < kTransparent && bb < kTransparent) {
      uInt32 s = 0, e = 0;
      (void)TGetSelection(rec, &s, &e);
      TSetSelection(rec, 0, 0x7FFFFFFF);
      const uInt32 newBack = back >= kTransparent ? back : bb;
      TSetStyle(rec, &bf, &newBack, 0);
      (void)TDraw(rec);
      TSetStyle(rec, &fore, &back, 0);
      TSetSelection(rec, int32(s), int32(e));
    }
  } else {
    (void)TDraw(rec);
  }
  if (printTransparent) TSetStyle(rec, nullptr, &back, 0);
  return 0;
}

int32 MultiLabelODrawMethod(ObjHeap heap, ObjID label, void* data, ObjID siblings, int32 mode) {
  CheckDrawMode(heap, &mode);
  if (!ObjIDInUse(heap, label, int32(sizeof(MultiLabelObject))) || !Visible(heap, label)) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (UnderEdit(heap, label) && root->stashedText == nullptr && StashEditedText(heap, label))
    ObjHdr(heap, label)->flags |= kCosmStateStale;
  if (data != nullptr) {
    const uInt32 count = StrListCount(PanelObj<MultiLabelObject>(heap, label)->itemTexts);
    if (count == 0) {
      (void)MG_FAILURE("MultiLabelODrawMethod: the label has no strings");
    } else {
      uInt16 state;
      std::memcpy(&state, data, 2);
      const int32 i = ClampIndex(state, int32(count > 0x7FFF ? 0x7FFF : count));
      MultiLabelObject* m = PanelObj<MultiLabelObject>(heap, label);
      if (uInt32(i) != m->word40 || (m->label.cosm.hdr.flags & kCosmStateStale)) {
        m->label.cosm.hdr.flags &= ~kCosmStateStale;
        m->word40 = uInt32(i);
        DrawPartText(heap, label, i);
      }
    }
  }
  return LabelODrawMethod(heap, label, nullptr, siblings, mode);
}

// ---- Display ----

int32 MultiCosmODisplayValMethod(ObjHeap heap, ObjID obj, void*, void* value) {
  if (value == nullptr) {
    (void)MG_FAILURE("MultiCosmODisplayValMethod: no value");
    return 0;
  }
  if (!ObjIDInUse(heap, obj, int32(sizeof(MultiCosmeticObject))) || (Flags(heap, obj) & kObjHidden)) return 0;
  const int32 count = PictureCount(heap, obj, int32(offsetof(MultiCosmeticObject, pictures)), 4);
  if (count <= 0) return 0;
  uInt16 state;
  std::memcpy(&state, value, 2);
  const int32 i = ClampIndex(state, count);
  MultiCosmeticObject* m = PanelObj<MultiCosmeticObject>(heap, obj);
  if (!gForceDisplay && i == m->word38 && !(m->cosm.hdr.flags & kCosmStateStale)) return 0;
  m->cosm.hdr.flags &= ~kCosmStateStale;
  if (!gForceDisplay && m->pictures[i] == m->cosm.picture) {
    m->word38 = int16(i);
    return 0;
  }
  m->word38 = int16(i);
  m->cosm.picture = m->pictures[i];
  if (!(m->cosm.hdr.flags & kObjOverlapped) && gDeferDisplay == 0) {
    DrawImage(m->cosm.picture, m->cosm.hdr.bounds, m->cosm.foreground, m->cosm.background);
    return 0;
  }
  (void)OInval(heap, obj, 0);
  return kDisplayInvalidated;
}

int32 BigMultiCosmODisplayValMethod(ObjHeap heap, ObjID obj, void*, void* value) {
  if (value == nullptr) {
    (void)MG_FAILURE("BigMultiCosmODisplayValMethod: no value");
    return 0;
  }
  if (!ObjIDInUse(heap, obj, int32(sizeof(BigMultiCosmeticObject))) || (Flags(heap, obj) & kObjHidden)) return 0;
  const int32 count = PictureCount(heap, obj, int32(offsetof(BigMultiCosmeticObject, items)), int32(sizeof(BigMultiItem)));
  if (count <= 0) return 0;
  uInt16 state;
  std::memcpy(&state, value, 2);
  const int32 i = ClampIndex(state, count);
  BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, obj);
  if (!gForceDisplay && i == b->current && !(b->cosm.hdr.flags & kCosmStateStale)) return 0;
  b->cosm.hdr.flags &= ~kCosmStateStale;
  const BigMultiItem item = b->items[i];
  const bool sameRect = std::memcmp(&item.rect, &b->cosm.hdr.bounds, sizeof(Rect)) == 0;
  if (!gForceDisplay && item.picture == b->cosm.picture && item.foreground == b->cosm.foreground &&
      item.background == b->cosm.background && sameRect) {
    b->current = int16(i);
    return 0;
  }
  b->current = int16(i);
  b->cosm.picture = item.picture;
  b->cosm.foreground = item.foreground;
  b->cosm.background = item.background;
  if (!sameRect) {
    (void)OInval(heap, obj, 0);
    PanelObj<BigMultiCosmeticObject>(heap, obj)->cosm.hdr.bounds = item.rect;
    (void)OInval(heap, obj, 0);
    return kDisplayInvalidated;
  }
  if (!(b->cosm.hdr.flags & kObjOverlapped) && gDeferDisplay == 0) {
    DrawImage(item.picture, item.rect, item.foreground, item.background);
    return 0;
  }
  (void)OInval(heap, obj, 0);
  return kDisplayInvalidated;
}

int32 LabelODisplayValMethod(ObjHeap heap, ObjID label, void*, void* value) {
  if (value == nullptr) {
    (void)MG_FAILURE("LabelODisplayValMethod: no value");
    return 0;
  }
  if (!ObjIDInUse(heap, label, int32(sizeof(LabelObject))) || (Flags(heap, label) & kObjHidden)) return 0;
  TextRecord rec = TextOf(heap, label);
  if (rec == nullptr) return 0;
  if (!gForceDisplay && SameText(rec, value)) return 0;
  // The dialog layer that may set a held item's text is not part of this run-time yet.
  const bool held = UnderEdit(heap, label) && (Flags(heap, label) & kLabelEditable) != 0;
  if (held) {
    DbgPrintf("can't display val to heapTextObj");
    return 0;
  }
  (void)SetLabelText(heap, label, value);
  return LabelShowText(heap, label, held ? 1 : 0);
}

int32 MultiLabelODisplayValMethod(ObjHeap heap, ObjID label, void*, void* value) {
  if (value == nullptr) {
    (void)MG_FAILURE("MultiLabelODisplayValMethod: no value");
    return 0;
  }
  if (!ObjIDInUse(heap, label, int32(sizeof(MultiLabelObject)))) return 0;
  const bool held = UnderEdit(heap, label) && (Flags(heap, label) & kLabelEditable) != 0;
  if (held) {
    DbgPrintf("can't displayVal to HeapTextObj");
    return 0;
  }
  if (Flags(heap, label) & kObjHidden) return 0;
  const uInt32 count = StrListCount(PanelObj<MultiLabelObject>(heap, label)->itemTexts);
  if (count == 0) {
    (void)MG_FAILURE("MultiLabelODisplayValMethod: the label has no strings");
    return 0;
  }
  uInt16 state;
  std::memcpy(&state, value, 2);
  const int32 i = ClampIndex(state, int32(count > 0x7FFF ? 0x7FFF : count));
  MultiLabelObject* m = PanelObj<MultiLabelObject>(heap, label);
  if (!gForceDisplay && uInt32(i) == m->word40 && !(m->label.cosm.hdr.flags & kCosmStateStale)) return 0;
  m->label.cosm.hdr.flags &= ~kCosmStateStale;
  m->word40 = uInt32(i);
  DrawPartText(heap, label, i);
  return LabelShowText(heap, label, 0);
}

void DrawPartText(ObjHeap heap, ObjID label, int32 n) {
  if (!ObjIDInUse(heap, label, int32(sizeof(MultiLabelObject)))) return;
  TextRecord rec = TextOf(heap, label);
  if (rec == nullptr) return;
  Handle list = PanelObj<MultiLabelObject>(heap, label)->itemTexts;
  const uInt8* s = StrListCount(list) > 0 ? StrListGet(list, n) : nullptr;
  struct {
    int32 length;
    uInt8 chars[256];
  } text{0, {}};
  if (s != nullptr) {
    text.length = s[0];
    std::memcpy(text.chars, s + 1, s[0]);
  }
  if (Flags(heap, label) & kLabelEscaped) (void)TSetTextEscaped(&text, rec);
  else (void)TSetText(rec, text.chars, uInt32(text.length));
}

MgErr TSetTextEscaped(const void* longString, TextRecord rec) {
  if (rec == nullptr || longString == nullptr) return kErrBadArg;
  int32 n;
  std::memcpy(&n, longString, 4);
  if (n < 0) n = 0;
  const uInt8* raw = static_cast<const uInt8*>(longString) + 4;
  // Escaped, a byte takes at most three characters.
  int64 escaped = 0;
  for (int32 i = 0; i < n; ++i) escaped += EscapeChar(nullptr, raw[i]);
  if (escaped > 0x7FFFFFF0) return kErrMemFull;
  Handle buffer = AZNewHandle(int32(escaped > 0 ? escaped : 1));
  if (buffer == nullptr) return kErrMemFull;
  uInt32 start = 0, end = 0;
  (void)TGetSelection(rec, &start, &end);
  // The string may be the record's own text: read it before the record changes.
  uInt8* out = reinterpret_cast<uInt8*>(*buffer);
  for (int32 i = 0; i < n; ++i) (void)EscapeChar(&out, raw[i]);
  auto mapped = [&](uInt32 p) {
    int64 at = 0;
    for (int32 i = 0; i < n && uInt32(i) < p; ++i) at += EscapeChar(nullptr, raw[i]);
    return int32(at);
  };
  const int32 s = mapped(start), e = mapped(end);
  const MgErr err = TSetText(rec, reinterpret_cast<const uInt8*>(*buffer), uInt32(escaped));
  AZDisposeHandle(buffer);
  if (err != kNoErr) return err;
  TSetSelection(rec, s, e);
  TRecalc(rec);
  return kNoErr;
}

int32 LabelShowText(ObjHeap heap, ObjID label, int32 held) {
  ObjID blinking = 0;
  for (ObjID owner = ObjHdr(heap, label)->owner; owner != 0;) {
    if (!ObjIDInUse(heap, owner, int32(sizeof(DataDisplayObject))) || !IsKindOfClass(heap, owner, kClassDataDisplayObject)) break;
    if (IsObjBlinking(heap, owner)) {
      blinking = owner;
      break;
    }
    if (ObjHdr(heap, owner)->partId == 0) break;
    owner = ObjHdr(heap, owner)->owner;
  }
  TextRecord rec = TextOf(heap, label);
  if (rec == nullptr) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (held && root != nullptr && root->dialogWatches != 0 && (VIState(heap) & kVIStateEditMode) == 0)
    TSetSelection(rec, 0, 0x7FFFFFFF);
  if (!(Flags(heap, label) & kObjOverlapped) && gDeferDisplay == 0) {
    if (blinking != 0) (void)ODraw(heap, label, nullptr, 0, BlinkState(heap, blinking, kDrawNormal));
    else (void)TDraw(rec);
    return 0;
  }
  Rect frame, bounds;
  TGetBoundsRect(rec, &frame, &bounds);
  WInvalRect(kWCurrentWindow, &bounds);
  return kDisplayInvalidated;
}

int32 IsBuiltinLabelPict(uInt32 ref) {
  if (int32(ref) >= 0) return 0;
  const uInt32 lo = LookupPictCode(kLabelPictFirst), hi = LookupPictCode(kLabelPictLast);
  const uInt32 image = ref & 0xFFFF;
  return lo != 0 && image >= lo && image <= hi ? 1 : 0;
}

}  // extern "C"
