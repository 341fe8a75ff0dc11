// Cosmetic parts: drawing and display.
#include "panldisp.h"
#include "cmenu.h"
#include "dialog.h"

#include <cstring>

#include <windows.h>

#include "blink.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "data.h"
#include "panel2.h"
#include "size.h"
#include "transact.h"
#include "panelobj.h"
#include "panldraw.h"
#include "picc.h"
#include "drawport.h"
#include "image.h"
#include "panelsup.h"
#include "qxinit.h"
#include "rangebox.h"
#include "typemgr.h"
#include "datatype.h"
#include "filemgr.h"
#include "units.h"
#include "viwind.h"
#include "fpinval.h"
#include "device.h"
#include "support.h"
#include "window.h"

extern "C" {
// Non-zero makes the display methods skip their tests for a value that is already shown.
// ArrayODisplayValMethod sets it while it moves one element object from cell to cell, because what
// the element remembers then belongs to the cell before.
int32 gForceDisplay = 0;
// Non-zero makes the display methods invalidate instead of drawing at once. DeferScope raises it,
// mostly for greyed controls, and puts the old value back.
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

// The i16 count of a multi-cosmetic's pictures that the object really holds.
int32 PictureCount(ObjHeap heap, ObjID obj, int32 first, int32 step) {
  // The first argument is the offset of the item array and the second the size of one item. A
  // stored count of 10 in a block with room for 6 answers 6. Testing size against first keeps the
  // difference from going negative.
  const int32 n = PanelObj<MultiCosmeticObject>(heap, obj)->count;
  const int32 size = ObjGetSize(heap, obj);
  if (n <= 0 || size < first) return 0;
  const int32 fit = (size - first) / step;
  return n < fit ? n : fit;
}

// State 9 of 4 items gives 3. The count must be at least 1: with 0 the result would be -1, so
// callers test for an empty list first.
int32 ClampIndex(uInt16 state, int32 count) { return int32(state) > count - 1 ? count - 1 : int32(state); }

void DrawImage(uInt32 ref, Rect r, RGBColor fore, RGBColor back) {
  // A picture without a live image (a damaged or stale number) is skipped.
  const ImageNumber image = PictRefImage(ref);
  if (image == 0) return;
  (void)IDraw(image, nullptr, &r, fore, back, kBlack, kWhite);
}

// Answers null for an object that is not in use as a label as well as for one without a record, so
// callers test the result before use.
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
  // The edited record moves to the root and the label owns the copy. The root is fetched again
  // after the duplication so that no address from before it is used. Once the label holds the
  // copy, UnderEdit is false for it, and later text changes no longer reach the record being
  // edited.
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
  // A long string is a 4-byte count followed by its bytes, and a negative count is taken as empty.
  // A label without a record is left alone and counts as success.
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
  // The lengths are compared first so that the byte comparison stays inside both texts. An escaped
  // label's record holds the escaped form, so a value with bytes that grow when escaped compares
  // as different and is set again.
  Handle text = rec != nullptr ? TGetText(rec) : nullptr;
  if (text == nullptr) return false;
  uInt32 have, want;
  std::memcpy(&have, *text, 4);
  std::memcpy(&want, longString, 4);
  return have == want && (have == 0 || std::memcmp(*text + 4, static_cast<const uInt8*>(longString) + 4, have) == 0);
}

// A missing, emptied or too short list counts as no strings, which callers treat as a label
// without items.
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

// The other cosmetic draw methods end here after choosing a picture. CheckDrawMode gets the mode
// by address, so the blink test uses whatever it leaves. Picture 0 draws nothing.
int32 CosmODrawMethod(ObjHeap heap, ObjID obj, void*, ObjID, int32 mode) {
  CheckDrawMode(heap, &mode);
  if (!ObjIDInUse(heap, obj, int32(sizeof(CosmeticObject))) || !Visible(heap, obj)) return 0;
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, obj);
  if (c->picture == 0) return 0;
  const bool blink = mode == kDrawBlinkOn;
  DrawImage(c->picture, c->hdr.bounds, blink ? BlinkForeColor() : c->foreground,
            blink ? BlinkBackColor() : c->background);
  return 0;
}

int32 MultiCosmODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  CheckDrawMode(heap, &mode);
  if (!ObjIDInUse(heap, obj, int32(sizeof(MultiCosmeticObject))) || !Visible(heap, obj)) return 0;
  // The mark is cleared only past the visibility test, so a part that was not drawn stays stale
  // and is handled by the next display or draw.
  ObjHdr(heap, obj)->flags &= ~kCosmStateStale;
  const int32 count = PictureCount(heap, obj, int32(offsetof(MultiCosmeticObject, pictures)), 4);
  // With data, the 16-bit state picks the picture: state 7 of 3 pictures is held to index 2.
  // Without data, or with no pictures in the block, the picture chosen last is drawn again.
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
  const int32 count =
      PictureCount(heap, obj, int32(offsetof(BigMultiCosmeticObject, items)), int32(sizeof(BigMultiItem)));
  // Unlike the small version, the item is chosen before the visibility test: each item has its own
  // rectangle, so the new one may be visible where the old one was not.
  if (data != nullptr && count > 0) {
    uInt16 state;
    std::memcpy(&state, data, 2);
    const int32 i = ClampIndex(state, count);
    BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, obj);
    b->current = int16(i);
    b->cosm.hdr.bounds = b->items[i].rect;
    b->cosm.picture = b->items[i].picture;
    // While blinking, the blink colours are stored in the part itself. The item's own colours come
    // back with the next draw in another mode that brings data, or with a display that gets past
    // its index test.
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
  // This is settled before any text is moved. StashEditedText gives the label another record,
  // after which UnderEdit would answer false.
  const bool edited = UnderEdit(heap, label);
  bool overridden = false;
  // A label being edited does not blink: it is drawn normally, and the data passed along is
  // ignored so that the typed text is not replaced.
  if (edited && (mode == kDrawBlinkOn || mode == kDrawBlinkOff)) {
    mode = kDrawNormal;
    overridden = true;
  }
  const uInt32 picture = PanelObj<CosmeticObject>(heap, label)->picture;
  if (picture != 0) (void)CosmODrawMethod(heap, label, nullptr, siblings, mode);
  // The edited record must be moved away before SetLabelText, so that the data goes into the
  // label's copy and not into the text the user is working on.
  if (mode == kDrawNormal && edited) (void)StashEditedText(heap, label);
  if (!overridden && data != nullptr && ObjHdr(heap, label)->partId != 0) (void)SetLabelText(heap, label, data);
  // The record is fetched only now because the stash may have exchanged it.
  TextRecord rec = TextOf(heap, label);
  if (rec == nullptr) return 0;
  uInt32 fore = 0, back = 0;
  TGetStyle(rec, &fore, &back);
  // Off screen, the label's background is made transparent so that the picture drawn first shows
  // through. The old back colour is put back at the end of the method.
  const bool printTransparent = !DIsOnScreen() && IsBuiltinLabelPict(picture);
  if (printTransparent) {
    const uInt32 clear = kTransparent;
    TSetStyle(rec, nullptr, &clear, 0);
  }
  if (mode == kDrawBlinkOn) {
    const RGBColor bf = BlinkForeColor(), bb = BlinkBackColor();
    if (bf < kTransparent && bb < kTransparent) {
      // The whole text is selected while the blink style is set, drawn and taken back. The style
      // must be restored before the old selection returns, so that both changes are made with the
      // same selection.
      uInt32 s = 0, e = 0;
      (void)TGetSelection(rec, &s, &e);
      TSetSelection(rec, 0, 0x7FFFFFFF);
      // A transparent background stays transparent during the blink; only an opaque one takes the
      // blink colour.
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
  // The label now holds a duplicate of the edited text, not necessarily its item's text. Marking
  // it stale makes the test below reload the item even when the index has not changed.
  if (UnderEdit(heap, label) && root->stashedText == nullptr && StashEditedText(heap, label))
    ObjHdr(heap, label)->flags |= kCosmStateStale;
  if (data != nullptr) {
    const uInt32 count = StrListCount(PanelObj<MultiLabelObject>(heap, label)->itemTexts);
    if (count == 0) {
      // Stored without its list (a damaged panel): the text record shows as it stands.
      DbgPrintf("MultiLabelODrawMethod: the label has no strings");
    } else {
      uInt16 state;
      std::memcpy(&state, data, 2);
      // The count is held to 0x7FFF before it becomes signed, so a damaged huge count cannot turn
      // into a negative limit for the index.
      const int32 i = ClampIndex(state, int32(count > 0x7FFF ? 0x7FFF : count));
      MultiLabelObject* m = PanelObj<MultiLabelObject>(heap, label);
      if (uInt32(i) != m->word40 || (m->label.cosm.hdr.flags & kCosmStateStale)) {
        m->label.cosm.hdr.flags &= ~kCosmStateStale;
        m->word40 = uInt32(i);
        DrawPartText(heap, label, i);
      }
    }
  }
  // The data is a state number here, while LabelODrawMethod would read it as a long string. The
  // text has already been set, so null is passed.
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
  // There are two shortcuts: the same index on a part that is not stale needs nothing, and a new
  // index with the same picture only records the index. Either way the panel keeps its pixels.
  if (!gForceDisplay && i == m->word38 && !(m->cosm.hdr.flags & kCosmStateStale)) return 0;
  m->cosm.hdr.flags &= ~kCosmStateStale;
  if (!gForceDisplay && m->pictures[i] == m->cosm.picture) {
    m->word38 = int16(i);
    return 0;
  }
  m->word38 = int16(i);
  m->cosm.picture = m->pictures[i];
  // Drawing at once is allowed only when nothing lies over the part and drawing is not deferred.
  // Otherwise the area is invalidated and the result tells the caller that an update will follow.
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
  const int32 count =
      PictureCount(heap, obj, int32(offsetof(BigMultiCosmeticObject, items)), int32(sizeof(BigMultiItem)));
  if (count <= 0) return 0;
  uInt16 state;
  std::memcpy(&state, value, 2);
  const int32 i = ClampIndex(state, count);
  BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, obj);
  if (!gForceDisplay && i == b->current && !(b->cosm.hdr.flags & kCosmStateStale)) return 0;
  b->cosm.hdr.flags &= ~kCosmStateStale;
  // The item is copied so that its values stay at hand while the part's own fields, and later its
  // bounds, are changed.
  const BigMultiItem item = b->items[i];
  const bool sameRect = std::memcmp(&item.rect, &b->cosm.hdr.bounds, sizeof(Rect)) == 0;
  // The index has changed, but if picture, colours and place all match what the part shows, only
  // the index needs recording.
  if (!gForceDisplay && item.picture == b->cosm.picture && item.foreground == b->cosm.foreground &&
      item.background == b->cosm.background && sameRect) {
    b->current = int16(i);
    return 0;
  }
  b->current = int16(i);
  b->cosm.picture = item.picture;
  b->cosm.foreground = item.foreground;
  b->cosm.background = item.background;
  // When the item sits elsewhere, the part is invalidated once with the old bounds and once with
  // the new ones. Leaving out the first would leave the previous picture standing where the new
  // one does not cover it.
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
  // The comparison is with the text the record holds, so the previous value passed by the caller
  // is not needed.
  if (!gForceDisplay && SameText(rec, value)) return 0;
  // A held text is written only while a dialog sets its item's value.
  const bool held = UnderEdit(heap, label) && (Flags(heap, label) & kLabelEditable) != 0;
  if (held && !gDlgSettingValue) {
    DbgPrintf("can't display val to heapTextObj");
    return 0;
  }
  (void)SetLabelText(heap, label, value);
  // The held flag goes along so that a dialog's edited text can be selected as a whole once its
  // value is set.
  return LabelShowText(heap, label, held ? 1 : 0);
}

int32 MultiLabelODisplayValMethod(ObjHeap heap, ObjID label, void*, void* value) {
  if (value == nullptr) {
    (void)MG_FAILURE("MultiLabelODisplayValMethod: no value");
    return 0;
  }
  if (!ObjIDInUse(heap, label, int32(sizeof(MultiLabelObject)))) return 0;
  // A label under edit is refused before its index or text is touched, so the next display still
  // sees the change as outstanding. There is no exception for dialogs here, unlike in
  // LabelODisplayValMethod.
  const bool held = UnderEdit(heap, label) && (Flags(heap, label) & kLabelEditable) != 0;
  if (held) {
    DbgPrintf("can't displayVal to HeapTextObj");
    return 0;
  }
  if (Flags(heap, label) & kObjHidden) return 0;
  const uInt32 count = StrListCount(PanelObj<MultiLabelObject>(heap, label)->itemTexts);
  if (count == 0) {
    DbgPrintf("MultiLabelODisplayValMethod: the label has no strings");
    return 0;
  }
  uInt16 state;
  std::memcpy(&state, value, 2);
  const int32 i = ClampIndex(state, int32(count > 0x7FFF ? 0x7FFF : count));
  MultiLabelObject* m = PanelObj<MultiLabelObject>(heap, label);
  if (!gForceDisplay && uInt32(i) == m->word40 && !(m->label.cosm.hdr.flags & kCosmStateStale)) return 0;
  m->label.cosm.hdr.flags &= ~kCosmStateStale;
  // Recording the index together with clearing the stale mark is what lets the next display of the
  // same state return early.
  m->word40 = uInt32(i);
  DrawPartText(heap, label, i);
  return LabelShowText(heap, label, 0);
}

// Sets the text without drawing it; the callers draw or invalidate afterwards. A missing item or
// an empty list gives the empty text.
void DrawPartText(ObjHeap heap, ObjID label, int32 n) {
  if (!ObjIDInUse(heap, label, int32(sizeof(MultiLabelObject)))) return;
  TextRecord rec = TextOf(heap, label);
  if (rec == nullptr) return;
  Handle list = PanelObj<MultiLabelObject>(heap, label)->itemTexts;
  const uInt8* s = StrListCount(list) > 0 ? StrListGet(list, n) : nullptr;
  // Turns the item's length byte into the 4-byte count of a long string. The characters must
  // follow the count directly, because TSetTextEscaped reads them there. An item has at most 255
  // of them, so they fit.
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
  // The first pass only measures. The sum is 64 bits wide, since escaping can make the text longer
  // than a 32-bit size can hold.
  for (int32 i = 0; i < n; ++i) escaped += EscapeChar(nullptr, raw[i]);
  if (escaped > 0x7FFFFFF0) return kErrMemFull;
  // At least one byte is asked for, so an empty string still gets a buffer and null can only mean
  // that memory ran out.
  Handle buffer = AZNewHandle(int32(escaped > 0 ? escaped : 1));
  if (buffer == nullptr) return kErrMemFull;
  uInt32 start = 0, end = 0;
  (void)TGetSelection(rec, &start, &end);
  // The string may be the record's own text: read it before the record changes.
  uInt8* out = reinterpret_cast<uInt8*>(*buffer);
  for (int32 i = 0; i < n; ++i) (void)EscapeChar(&out, raw[i]);
  // Turns a position in the raw string into one in the escaped text by adding the lengths of the
  // bytes before it. If the first byte takes 3 characters and the second 1, position 2 becomes 4.
  // Positions past the end give the full escaped length.
  auto mapped = [&](uInt32 p) {
    int64 at = 0;
    for (int32 i = 0; i < n && uInt32(i) < p; ++i) at += EscapeChar(nullptr, raw[i]);
    return int32(at);
  };
  // Both ends are mapped before TSetText, while the raw bytes can still be read.
  const int32 s = mapped(start), e = mapped(end);
  const MgErr err = TSetText(rec, reinterpret_cast<const uInt8*>(*buffer), uInt32(escaped));
  // The buffer is freed before the error is looked at, so both ways out release it. After an error
  // the selection is not set again.
  AZDisposeHandle(buffer);
  if (err != kNoErr) return err;
  TSetSelection(rec, s, e);
  TRecalc(rec);
  return kNoErr;
}

int32 LabelShowText(ObjHeap heap, ObjID label, int32 held) {
  ObjID blinking = 0;
  // Climbs from the label through the controls around it to the nearest blinking one. The climb
  // stops at an object that is not a control, or at a control that is no part of another.
  for (ObjID owner = ObjHdr(heap, label)->owner; owner != 0;) {
    if (!ObjIDInUse(heap, owner, int32(sizeof(DataDisplayObject))) ||
        !IsKindOfClass(heap, owner, kClassDataDisplayObject))
      break;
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
  // In a dialog that is not in edit mode, the new text is selected as a whole, so that typing
  // replaces it.
  if (held && root != nullptr && root->dialogWatches != 0 && (VIState(heap) & kVIStateEditMode) == 0)
    TSetSelection(rec, 0, 0x7FFFFFFF);
  uInt32 fore = 0, back = 0;
  TGetStyle(rec, &fore, &back);
  // A text on a transparent back cannot cover its previous text: what lies behind is redrawn.
  const bool opaque = back < kTransparent || blinking != 0;
  // A blinking label is drawn through ODraw in the blinking control's present phase, so that it
  // does not drop out of step with the rest. A transparent text goes straight to the screen only
  // in that case.
  if (!(Flags(heap, label) & kObjOverlapped) && gDeferDisplay == 0 && opaque) {
    if (blinking != 0) (void)ODraw(heap, label, nullptr, 0, BlinkState(heap, blinking, kDrawNormal));
    else (void)TDraw(rec);
    return 0;
  }
  Rect frame, bounds;
  // For a transparent text the area grows to take in the label's own bounds, because a shorter new
  // text would otherwise leave the rest of the old one uncovered.
  TGetBoundsRect(rec, &frame, &bounds);
  if (!opaque) {
    const Rect own = ObjHdr(heap, label)->bounds;
    RectUnion(&own, &bounds);
  }
  WInvalRect(kWCurrentWindow, &bounds);
  return kDisplayInvalidated;
}

// The reference must have its top bit set, and its low 16 bits are the image number. If codes 9
// and 20 look up to 100 and 111, reference 0x80000069 means image 105 and answers 1. The range
// test relies on the images between the two codes being numbered in sequence.
int32 IsBuiltinLabelPict(uInt32 ref) {
  if (int32(ref) >= 0) return 0;
  const uInt32 lo = LookupPictCode(kLabelPictFirst), hi = LookupPictCode(kLabelPictLast);
  const uInt32 image = ref & 0xFFFF;
  return lo != 0 && image >= lo && image <= hi ? 1 : 0;
}

}  // extern "C"

// ---- Value display of the containers and single-value controls ----

namespace {

constexpr uInt32 kHeapShownOffPanel = 0x1000000;  // header: display even without a window
constexpr uInt32 kVIStateDisplayAlways = 0x8000;
constexpr uInt32 kPartSizesToText = 0x20000;       // a text part whose bounds follow its text
constexpr uInt32 kColorBoxTransparent = 0x100000;  // the colour box may show transparent
constexpr uInt32 kPathTextNotAPath = 0x400;
// One above the largest 24-bit colour, so no ordinary colour equals it, and masking with 0xFFFFFF
// turns it into 0.
constexpr RGBColor kTransparentColor = 0x1000000;

bool IsHidden(ObjHeap heap, ObjID id) { return (Flags(heap, id) & kObjHidden) != 0; }
bool IsGreyed(ObjHeap heap, ObjID id) { return (Flags(heap, id) & kObjGreyed) != 0; }
bool IsOverlapped(ObjHeap heap, ObjID id) { return (Flags(heap, id) & kObjOverlapped) != 0; }
bool InUse(ObjHeap heap, ObjID id, int32 size) { return id != 0 && ObjIDInUse(heap, id, size); }

// Sets gDeferDisplay for the scope when asked; the previous value is always put back.
class DeferScope {
 public:
  // Passing false leaves a deferral set further out in force: the scope can raise the flag but
  // does not lower it for its contents.
  explicit DeferScope(bool on) : saved_(gDeferDisplay) {
    if (on) gDeferDisplay = 1;
  }
  ~DeferScope() { gDeferDisplay = saved_; }
  DeferScope(const DeferScope&) = delete;
  DeferScope& operator=(const DeferScope&) = delete;

 private:
  int32 saved_;
};

// A failed display call without a new value: an internal failure, nothing shown.
bool NoValue(const void* value, const char* what) {
  if (value != nullptr) return false;
  (void)MG_FAILURE(what);
  return true;
}

const TypeDescriptor* TypeOfObj(ObjHeap heap, ObjID obj) {
  if (!InUse(heap, obj, int32(sizeof(DataDisplayObject)))) return nullptr;
  const uInt32 id = PanelObj<DataDisplayObject>(heap, obj)->typeId;
  return id != 0 ? GetTypeDescByID(heap, TypeID(id)) : nullptr;
}

// The mask drops bit 0x10 of the type code, so 0x13 gives 3. The answer 0 stands for an object
// without a type, and callers then convert nothing.
int32 NumCodeOf(ObjHeap heap, ObjID obj) {
  const TypeDescriptor* td = TypeOfObj(heap, obj);
  return td != nullptr ? (td->code & 0xEF) : 0;
}

// Compares the raw bytes of the two values. Without a previous value, or for a type without a
// known size, the answer is false, so the caller goes on and draws.
bool Unchanged(ObjHeap heap, ObjID obj, const void* previous, const void* value) {
  if (previous == nullptr) return false;
  const TypeDescriptor* td = TypeOfObj(heap, obj);
  const int32 size = td != nullptr ? TypeDataSize(td) : 0;
  return size > 0 && std::memcmp(previous, value, size_t(size)) == 0;
}

uInt16 RangeWordOf(ObjHeap heap, ObjID obj) { return PanelObj<DataDisplayObject>(heap, obj)->rangeWord; }
void SetRangeWord(ObjHeap heap, ObjID obj, uInt16 w) { PanelObj<DataDisplayObject>(heap, obj)->rangeWord = w; }
// Gives the element the container's suppression bit for one display (pass) or clears it.
void PassSuppression(ObjHeap heap, ObjID element, bool pass) {
  // Only the suppression bit changes; the other bits of the element's range word stay. A container
  // sets it before displaying the element and clears it afterwards, so it does not outlive the
  // display.
  const uInt16 w = RangeWordOf(heap, element);
  SetRangeWord(heap, element, uInt16((w & ~kRangeSuppressed) | (pass ? kRangeSuppressed : 0)));
}

// The range part's update of a single-value control when its value is checked and not
// suppressed for this display.
int32 RangeUpdate(ObjHeap heap, ObjID obj, void* value, bool deferWhileGreyed) {
  const uInt16 w = RangeWordOf(heap, obj);
  if (!(w & kRangeChecked) || (w & kRangeSuppressed)) return 0;
  // The scope ends with this method, so the deferral covers the range part but not the digits or
  // pictures the caller shows next.
  DeferScope defer(deferWhileGreyed && IsGreyed(heap, obj));
  return int32(RangeCheckDisplay(heap, obj, value));
}

// A long string of formatted number text, as a digital display takes it.
struct NumText {
  int32 length;
  char text[1024];
};

void FormatInto(ObjHeap heap, ObjID obj, const void* value, bool units, NumText* t) {
  // The converted number lives in this local buffer, so it must be formatted before the method
  // returns. If the conversion does not take place, the original value is formatted instead.
  alignas(8) uInt8 converted[32] = {};
  const void* v = value;
  const int32 type = NumCodeOf(heap, obj);
  // Data of another type (a damaged panel) has no units.
  if (units && type >= 1 && type <= 30 && ConvertUnitData(heap, obj, value, 0, converted)) v = converted;
  const int16 format =
      InUse(heap, obj, int32(sizeof(NumericObject))) ? PanelObj<NumericObject>(heap, obj)->displayWord : 0;
  // A type outside 1 to 30 gives an empty text, and so does a negative length from the formatting.
  t->length = type >= 1 && type <= 30 ? FormatNumber(v, type, format, t->text, int32(sizeof t->text)) : 0;
  if (t->length < 0) t->length = 0;
}

// Shows the formatted value in the digital display (10) when there is one.
int32 ShowDigits(ObjHeap heap, ObjID obj, const void* value, bool units) {
  const ObjID digits = OFindPart(heap, obj, kPartTextDisplay, 0);
  if (digits == 0) return 0;
  NumText t;
  FormatInto(heap, obj, value, units, &t);
  return ODisplayVal(heap, digits, nullptr, &t);
}

// After a text part displayed: when its bounds follow its text, re-lay out the owner around it.
int32 RefitAroundText(ObjHeap heap, ObjID obj, ObjID part) {
  // The old area is invalidated, the part takes its new size, the owner is laid out around that
  // part, and the new area is invalidated. The part must go first, because the owner's layout is
  // told to follow it.
  if (part == 0 || !(Flags(heap, part) & kPartSizesToText)) return 0;
  (void)OInval(heap, obj, kInvalAll);
  (void)OSetBounds(heap, part, nullptr, 0);
  (void)OSetBounds(heap, obj, nullptr, int32(ObjHdr(heap, part)->partId));
  (void)OInval(heap, obj, kInvalAll);
  return kDisplayInvalidated | kDisplayBoundsChanged;
}

// The state a Boolean's button shows for a value: 0/1, or 2/3 while a latching one is pressed.
int16 ButtonState(ObjHeap heap, ObjID obj, const void* value) {
  uInt16 word = 0;
  std::memcpy(&word, value, 2);
  // Bit 0x8000 of the word decides. The word 0x8000 gives 1, or 2 while this very object is being
  // tracked; 0 gives 0, or 3 while tracked.
  const bool on = (word & 0x8000) != 0;
  const bool pressed =
      (Flags(heap, obj) & 0x40000) != 0 && gCurrTrack.heap == heap && gCurrTrack.object == obj && gCurrTrack.state != 0;
  if (pressed) return on ? 2 : 3;
  return on ? 1 : 0;
}

// The address of a data controller's value in the panel's data space, 0 when it lies outside.
void* ControllerValue(ObjHeap heap, ObjID dco, Handle ds) {
  if (ds == nullptr || *ds == nullptr || !InUse(heap, dco, int32(sizeof(FPDataControllerObject)))) return nullptr;
  const FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, dco);
  const TypeDescriptor* td = c->dco.typeId != 0 ? GetTypeDescByID(heap, TypeID(c->dco.typeId)) : nullptr;
  if (td == nullptr || c->itemOffset == 0) return nullptr;
  // The value comes after the 4-byte word at the item's offset, from which FPDCODisplayValMethod
  // takes the range status. Offset 16 gives 20, moved up to 24 for a type that needs multiples of
  // 8. The sums are 64 bits wide, so the test against the block size cannot wrap.
  const int64 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
  const int64 size = TypeDataSize(td);
  if (at < 0 || size < 0 || at + size > DZGetHandleSize(ds)) return nullptr;
  return static_cast<uInt8*>(*ds) + at;
}

// The transparent mark: a white swatch with the colour pop-up's black "T".
void DrawTransparentMark(Rect r) {
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&r);
  (void)DSelectNormPen(kBlack, kBlack);
  CMenuDrawTransparentMark(&r, 1);
}

// The display of one value, on the user-interface thread.
int32 DisplayObjValueHere(ObjHeap heap, ObjID obj, void* previous, void* value) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  WindowRef w = root != nullptr ? root->window : nullptr;
  const uInt32 heapFlags = ObjHeapHdr(heap)->flags;
  // Without a window a front panel is displayed only when its heap flag or its VI state asks for
  // it. The root window then serves as the port, and the clip and the flush are left out.
  if (w == nullptr) {
    const bool panel = ObjHeapHdr(heap)->kind == kObjHeapFrontPanel;
    uInt32 state = 0;
    if (root != nullptr && root->vi != nullptr && *root->vi != nullptr)
      state = (*reinterpret_cast<VIRecordHandle>(root->vi))->state;
    if (panel && !(heapFlags & kHeapShownOffPanel) && !(state & kVIStateDisplayAlways)) return 0;
  }
  WindowRec** saved = nullptr;
  WSetup(w != nullptr ? w : WRootWindow(), &saved);
  WSavedClip clip{};
  const bool clipped = w != nullptr && root != nullptr && (heapFlags & kHeapClipToContent) != 0;
  if (clipped) WSetClip(&root->contentRect, &clip);
  // The result bits are used up here: an invalidation resets the countdown, a changed size
  // invalidates the content rectangle, and a lack of memory is reported. The caller just gets 0.
  const int32 result = ODisplayVal(heap, obj, previous, value);
  if (w != nullptr) {
    if (result & kDisplayInvalidated) SetFunnyQCountdown(0);
    // The clip is taken off before WDone puts the previous port back, in the reverse order of
    // setting up.
    if (clipped) WRestoreClip(&clip);
    if (gQXPrefs[kPrefFlushDrawing]) (void)DFlush();
  }
  WDone(saved);
  if (result & kDisplayNoMemory) (void)DbgPrintf("!!! not enough memory for oDisplayVal to complete");
  if (result & kDisplayBoundsChanged) InvalContentRect(heap);
  return 0;
}

// One display request handed from the execution thread to the user-interface thread.
struct DisplayCall {
  ObjHeap heap;
  ObjID obj;
  void* previous;
  void* value;
};

// The frame's routine for a handed-over display: only the request in flight is served.
intptr_t DisplayCallOnUIThread(intptr_t arg) {
  // The argument is checked against the request in flight before it is used as an address, because
  // a message could arrive with an argument that no longer points to a living request.
  if (!WUICallInFlight(DisplayCallOnUIThread, arg) || KernelOffUIThread()) return 0;
  const DisplayCall* c = reinterpret_cast<const DisplayCall*>(arg);
  (void)DisplayObjValueHere(c->heap, c->obj, c->previous, c->value);
  return 1;
}

}  // namespace

extern "C" {

// Ports, clips and the panel's drawing state belong to the user-interface thread: from the
// execution thread the display is handed to it through the main frame (sent, so this thread
// waits until it is drawn); one request is in flight at a time.
int32 DisplayObjValue(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (!KernelOffUIThread()) return DisplayObjValueHere(heap, obj, previous, value);
  DisplayCall call{heap, obj, previous, value};
  (void)WHandToUIThread("DisplayObjValue", DisplayCallOnUIThread, reinterpret_cast<intptr_t>(&call));
  return 0;
}

int32 FPODisplayValMethod(ObjHeap heap, ObjID obj, void*, void*) {
  if (!InUse(heap, obj, int32(sizeof(FrontPanelObject)))) return 0;
  // A panel without data space (stored, never run) has nothing to show.
  Handle ds = PanelObj<FrontPanelObject>(heap, obj)->dataSpace;
  if (ds == nullptr || *ds == nullptr) return 0;
  int32 result = 0;
  // The element list is read through ClusterObject, which relies on a front panel sharing that
  // layout up to this field.
  const ObjID list = PanelObj<ClusterObject>(heap, obj)->elements;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) {
    const ObjID dco = OListAt(heap, list, i);
    // The data space is read from the panel again for each controller, so an address found before
    // one display is not used after it.
    void* v = ControllerValue(heap, dco, PanelObj<FrontPanelObject>(heap, obj)->dataSpace);
    if (v != nullptr) result |= ODisplayVal(heap, dco, nullptr, v);
  }
  return result;
}

int32 FPDCODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "FPDCODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(FPDataControllerObject)))) return 0;
  const ObjID control = PanelObj<FPDataControllerObject>(heap, obj)->control;
  if (!InUse(heap, control, int32(sizeof(DataDisplayObject)))) return 0;
  // Suppression is cleared before the status is looked at, so an early mismatch below cannot leave
  // an old bit in force.
  PassSuppression(heap, control, false);
  FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, obj);
  if ((uInt16(c->dco.status) & (kRangeChecked | kRangeCheckMode2)) == kRangeChecked) {
    Handle ds = GetFPDataSpace(heap);
    const int64 at = int64(c->itemOffset);
    if (ds != nullptr && *ds != nullptr && at + 4 <= DZGetHandleSize(ds)) {
      uInt32 word;
      std::memcpy(&word, static_cast<uInt8*>(*ds) + at, 4);
      const uInt16 old = uInt16(c->dco.status);
      // Takes only the status bits from the data space and keeps the controller's other bits. When
      // the comparison with the old word answers 2, the control's own range update is suppressed
      // for the display that follows.
      const uInt16 now = uInt16((old & ~kRangeStatusMask) | (word & kRangeStatusMask));
      c->dco.status = int16(now);
      if (CompareRangeStatus(old, now) == 2) PassSuppression(heap, control, true);
    }
  }
  const int32 result = ODisplayVal(heap, control, previous, value);
  PassSuppression(heap, control, false);
  return result;
}

int32 ClusterODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "ClusterODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(ClusterObject))) || IsHidden(heap, obj) || Unchanged(heap, obj, previous, value))
    return 0;
  const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
  if (content == 0) return 0;
  int32 result = 0;
  {
    // A greyed cluster defers its elements: they invalidate themselves instead of drawing, and the
    // grey is put over them by the update.
    DeferScope defer(IsGreyed(heap, obj));
    WSavedClip clip{};
    Rect r = ObjHdr(heap, content)->bounds;
    WLimitClip(&r, &clip);
    const bool pass = (RangeWordOf(heap, obj) & kRangeSuppressed) != 0;
    const ObjID list = PanelObj<ClusterObject>(heap, obj)->elements;
    for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) {
      const ObjID element = OListAt(heap, list, i);
      // Addresses by the member's place in the cluster type; none for a mismatched type.
      void* nv = ClusterElemDataAddr(heap, obj, element, value, 0);
      // The element's place in the cluster's type gives the address in both values, so the old and
      // new parts compared belong together. An element without an address is passed over, and the
      // rest are still shown.
      if (nv == nullptr || !InUse(heap, element, int32(sizeof(DataDisplayObject)))) continue;
      void* pv = previous != nullptr ? ClusterElemDataAddr(heap, obj, element, previous, 0) : nullptr;
      PassSuppression(heap, element, pass);
      result |= ODisplayVal(heap, element, pv, nv);
      PassSuppression(heap, element, false);
    }
    WRestoreClip(&clip);
    // The range check comes after the elements and outside their clip. It is given the bits
    // gathered so far, and what it returns replaces them.
    if ((RangeWordOf(heap, obj) & (kRangeChecked | kRangeCheckMode2)) == kRangeChecked)
      result = int32(RangeCheckNumeric(heap, obj, value, uInt32(result)));
  }
  return result;
}

// A cell past the data: alternate pixels in the colour (with a pen the element may have left
// transparent, greying out would draw nothing).
void StippleCell(Rect* cell, RGBColor grey) {
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DGrayOutRect(cell, grey);
}

int32 ArrayODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "ArrayODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(ArrayObject))) || IsHidden(heap, obj)) return 0;
  int32 result = 0;
  DeferScope defer(IsGreyed(heap, obj));
  const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
  ArrayGrid g;
  // With something lying over the content, no cell is drawn singly; the whole content waits for
  // the update.
  if (content != 0 && IsOverlapped(heap, content)) {
    (void)OInval(heap, content, kInvalValue);
    return kDisplayInvalidated;
  }
  // A grid whose element is the array itself is refused, since displaying it would call this
  // method without end.
  if (content == 0 || !GetArrayGrid(heap, obj, &g) || g.element == obj) return 0;
  const ObjID elem = g.element;
  const bool selection = (Flags(heap, obj) & kObjArraySelection) != 0;
  const int32 gap = (Flags(heap, obj) & kObjArrayCellMargin) ? 1 : 0;
  const RGBColor bg = PanelObj<CosmeticObject>(heap, content)->background;
  const bool clear = bg >= kTransparentColor;
  const RGBColor grey = clear ? 0xB3B3B3 : bg;
  Handle ds = ObjHeapHdr(heap)->kind == kObjHeapFrontPanel ? GetFPDataSpace(heap) : nullptr;
  Handle next = nullptr, prev = nullptr;
  // An array's value is a handle, so the argument is the address of that handle and not of the
  // elements.
  std::memcpy(&next, value, sizeof next);
  if (previous != nullptr) std::memcpy(&prev, previous, sizeof prev);
  // Without a private area the cells past the data show no value, as they draw.
  uInt16 defWord = 0;
  void* def = ArrayDefaultElement(heap, obj, &defWord);
  const bool editPending = HeapTextEditPending(heap) != 0;
  int32 editRow = -1, editCol = -1;
  // The walk below starts from the stored current cell, which must lie inside the visible grid
  // before row and column are derived from it.
  ArrayClampCurrentCell(heap, obj, &g);
  // One element object serves all cells, so its own tests for unchanged values would compare with
  // the neighbouring cell. The old setting is put back after the loop, so a return must not be
  // added in between.
  const int32 force = gForceDisplay;
  gForceDisplay = 1;
  PassSuppression(heap, elem, (RangeWordOf(heap, obj) & kRangeSuppressed) != 0);
  Rect cell{};
  {
    PressedLookScope pressed;
    const int32 n = g.rows * g.cols;
    ArrayCellWalk cells;
    (void)ArrayCellWalkInit(heap, obj, &cells);
    for (int32 k = 0; k < n; ++k) {
      ArrayObject* a = PanelObj<ArrayObject>(heap, obj);
      // The walk starts at the cell after the current one and wraps round, so the element ends
      // where it began. With 2 rows, 3 columns and current cell (0,1), it goes (0,2), (1,0),
      // (1,1), (1,2), (0,0), (0,1).
      int32 row = a->elemRow, col = a->elemCol + 1;
      if (col >= g.cols) {
        col = 0;
        if (++row >= g.rows) row = 0;
      }
      // Placed absolutely: the cell's top-left at the content's plus whole cells.
      const Rect eb = ObjHdr(heap, elem)->bounds;
      // With origin 10, cell height 20, row 2 and gap 1, the cell top should be 50. An element
      // whose top is 31 has its cell at 30, so it moves by 20. Working from the origin keeps small
      // errors from adding up over the cells.
      const int32 dv = g.origin.v + row * g.h - (eb.top - gap), dh = g.origin.h + col * g.w - (eb.left - gap);
      a->elemRow = int16(row);
      a->elemCol = int16(col);
      if (dv != 0 || dh != 0) (void)OOffset(heap, elem, PackPoint(dv, dh));
      // The last step is the current cell, so the pressed look is given back before that cell is
      // displayed.
      if (k == n - 1) pressed.Restore();
      cell = ObjHdr(heap, elem)->bounds;
      RectInset(&cell, -gap, -gap);
      uInt16 newWord = 0, oldWord = 0;
      void* nv = ArrayCellWalkElement(&cells, next, row, col, &newWord);
      void* pv = prev != nullptr ? ArrayCellWalkElement(&cells, prev, row, col, &oldWord) : nullptr;
      const uInt32 mask = selection ? ArraySelectionEdges(heap, obj, ds) : 0;
      // A cell with data on just one side changes between value and stipple and is painted afresh.
      // Since pv is null without a previous array, a first display takes this way for all cells
      // that have data.
      if ((nv == nullptr) != (pv == nullptr)) {
        // A transparent background cannot be wiped by painting, so what lies behind must be
        // redrawn by an update.
        if (clear || gDeferDisplay) {
          (void)OInval(heap, elem, kInvalAll);
          result |= kDisplayInvalidated;
        } else {
          (void)DSelectNormPen(bg, bg);
          (void)DPaintRect(&cell);
          if (!IsHidden(heap, elem)) (void)ODraw(heap, elem, nv != nullptr ? nv : def, 0, kDrawNormal);
          if (nv == nullptr) StippleCell(&cell, grey);
        }
      } else if (gDeferDisplay) {
        (void)OInval(heap, elem, kInvalValue);
        result |= kDisplayInvalidated;
      } else {
        // A cell past the data shows the default element with the stipple over it; without a
        // default only the stipple is drawn.
        void* v = nv != nullptr ? nv : def;
        if (selection && mask == 0) {
          // A selection border shown before is erased.
          if (!gap) {
            if (!IsHidden(heap, elem)) (void)ODraw(heap, elem, v, 0, kDrawNormal);
          } else if (clear) {
            InvalPanelRect(heap, &cell);
          } else {
            (void)DSelectNormPen(bg, bg);
            (void)DFrameRect(&cell);
          }
        }
        // The old element is passed only along with a new one. A cell past the data goes without
        // it, so the default is not compared with anything.
        if (v != nullptr) result |= ODisplayVal(heap, elem, nv != nullptr ? pv : nullptr, v);
        if (nv == nullptr) StippleCell(&cell, grey);
        PassSuppression(heap, elem, false);
      }
      // The selection edges come last, so that neither the value nor the stipple covers them.
      if (mask != 0) {
        (void)DSelectNormPen(0x0000FF, 0x0000FF);
        DrawSelectionEdges(mask, &cell);
      }
      // Keeps the first cell visited, with -1 meaning none yet, for following the pending edit
      // once all cells are done.
      if (editPending && editRow < 0) {
        editRow = row;
        editCol = col;
      }
    }
  }
  PassSuppression(heap, elem, false);
  if (editPending && editRow >= 0) {
    ArrayFollowPendingEdit(heap, obj, elem, editRow, editCol, g.w, g.h, &cell);
    EndHeapTextEdit(heap, elem);
  }
  gForceDisplay = force;
  if ((RangeWordOf(heap, obj) & (kRangeChecked | kRangeCheckMode2)) == kRangeChecked)
    result = int32(RangeCheckNumeric(heap, obj, value, uInt32(result)));
  return result;
}

int32 TypeDefODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "TypeDefODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(TypeDefObject))) || IsHidden(heap, obj)) return 0;
  // A stored type definition without its inner control shows nothing.
  const ObjID inner = OFindPart(heap, obj, kPartTypeDefInner, 0);
  if (!InUse(heap, inner, int32(sizeof(DataDisplayObject)))) return 0;
  int32 result = 0;
  {
    // The deferral ends with this block, so it covers the inner control and the range check, not
    // the grey mark below.
    DeferScope defer(IsGreyed(heap, obj));
    const uInt16 word = RangeWordOf(heap, obj);
    if (!(word & kRangeChecked)) {
      result = ODisplayVal(heap, inner, previous, value);
    } else {
      // An outer suppression is handed to the inner control for this one display. Without it, the
      // inner control's state is checked for the definition once it has been shown.
      PassSuppression(heap, inner, (word & kRangeSuppressed) != 0);
      result = ODisplayVal(heap, inner, previous, value);
      PassSuppression(heap, inner, false);
      if (!(word & kRangeSuppressed)) result |= int32(RangeCheckElement(heap, obj, inner));
    }
  }
  // The grey goes on after the inner control, which would otherwise paint over it. Under an
  // overlapping object it is left to the update.
  if (Flags(heap, obj) & (0x2 | 0x10000)) {
    if (IsOverlapped(heap, obj)) {
      (void)OInval(heap, obj, kInvalAll);
      result |= kDisplayInvalidated;
    } else {
      Rect r = ObjHdr(heap, obj)->bounds;
      (void)DGrayOutRect(&r, kMarkGrey);
    }
  }
  return result;
}

int32 StdNumODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "StdNumODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(NumericObject))) || IsHidden(heap, obj)) return 0;
  DeferScope defer(IsGreyed(heap, obj));
  // The range part is brought up to date before the comparison, because the range status can
  // change while the value stays the same.
  int32 result = RangeUpdate(heap, obj, value, false);
  if (Unchanged(heap, obj, previous, value)) return result;
  return result | ShowDigits(heap, obj, value, true);
}

int32 RingODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "RingODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(RingObject))) || IsHidden(heap, obj)) return 0;
  int32 result = RangeUpdate(heap, obj, value, true);
  if (Unchanged(heap, obj, previous, value)) return result;
  if (IsGreyed(heap, obj) || gDeferDisplay) {
    (void)OInval(heap, obj, kInvalValue);
    return kDisplayInvalidated;
  }
  // Pictures and texts are both chosen by this 16-bit index, made from whatever number type the
  // ring holds. Without a type it stays 0, the first item.
  uInt16 index = 0;
  const int32 type = NumCodeOf(heap, obj);
  if (type != 0) NumConvert(type, value, kNumU16, &index);
  const ObjID pict = OFindPart(heap, obj, kPartItemPictures, 0);
  const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
  if (pict != 0 && content != 0) {
    // The rectangle is taken in by one pixel on each side, so the clipped picture cannot touch the
    // content's border.
    Rect r = ObjHdr(heap, content)->bounds;
    RectInset(&r, 1, 1);
    // A picture that nothing overlaps is shown directly. If the content is overlapped too, an
    // update is asked for, limited to the picture when the containment test holds. If only the
    // picture is overlapped, the content is drawn first and the picture shown over it.
    if (!IsOverlapped(heap, pict)) {
      WSavedClip clip{};
      WLimitClip(&r, &clip);
      result |= ODisplayVal(heap, pict, nullptr, &index);
      WRestoreClip(&clip);
    } else if (IsOverlapped(heap, content)) {
      const Rect pb = ObjHdr(heap, pict)->bounds;
      (void)OInval(heap, RectContainsRect(&r, &pb) ? pict : content, kInvalValue);
      result |= kDisplayInvalidated;
    } else {
      (void)ODraw(heap, content, nullptr, 0, kDrawNormal);
      WSavedClip clip{};
      WLimitClip(&r, &clip);
      result |= ODisplayVal(heap, pict, nullptr, &index);
      WRestoreClip(&clip);
    }
  }
  if (const ObjID text = OFindPart(heap, obj, kPartItemTexts, 0)) {
    // The text may change the size of its part, so the ring is laid out again after the display,
    // once the new text is in place.
    result |= ODisplayVal(heap, text, nullptr, &index);
    result |= RefitAroundText(heap, obj, text);
  }
  if (const ObjID digits = OFindPart(heap, obj, kPartTextDisplay, 0)) {
    // The digits show the ring's number as stored, without a unit conversion.
    result |= ShowDigits(heap, obj, value, false);
    result |= RefitAroundText(heap, obj, digits);
  }
  return result;
}

int32 ColorBoxODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "ColorBoxODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(ColorBoxObject)))) return 0;
  const int32 type = NumCodeOf(heap, obj);
  RGBColor now = 0, before = 0;
  if (type != 0) NumConvert(type, value, kNumU32, &now);
  // Only a box that allows it may keep 0x1000000. For the others the mask turns that value into 0,
  // an ordinary colour.
  if (!((Flags(heap, obj) & kColorBoxTransparent) && now == kTransparentColor)) now &= 0xFFFFFF;
  if (previous != nullptr && type != 0) NumConvert(type, previous, kNumU32, &before);
  if (IsHidden(heap, obj) || (previous != nullptr && before == now)) return 0;
  const ObjID swatch = OFindPart(heap, obj, kPartColor, 0);
  if (!InUse(heap, swatch, int32(sizeof(CosmeticObject)))) return 0;
  CosmeticObject* co = PanelObj<CosmeticObject>(heap, swatch);
  // The colour is stored in the swatch and in the control before deciding how to draw, so an
  // update that comes later paints the new one.
  co->background = now;
  co->foreground = now;
  PanelObj<ColorBoxObject>(heap, obj)->color = now;
  if (IsOverlapped(heap, swatch) || IsGreyed(heap, obj) || gDeferDisplay) {
    (void)OInval(heap, swatch, kInvalValue);
    return kDisplayInvalidated;
  }
  if (now == kTransparentColor) DrawTransparentMark(ObjHdr(heap, swatch)->bounds);
  else if (!IsHidden(heap, swatch)) (void)ODraw(heap, swatch, nullptr, 0, kDrawNormal);
  return 0;
}

int32 SlideODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "SlideODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(SlideObject))) || IsHidden(heap, obj)) return 0;
  // The range part is updated even when the value has not changed, and its result bits are added
  // to the invalidation below.
  int32 result = RangeUpdate(heap, obj, value, true);
  if (Unchanged(heap, obj, previous, value)) return result;
  // The needles are laid out again by the window update that the invalidation asks for.
  (void)OInval(heap, obj, kInvalValue);
  return result | kDisplayInvalidated;
}

int32 ColorRampODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "ColorRampODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(ColorRampObject))) || IsHidden(heap, obj) || Unchanged(heap, obj, previous, value))
    return 0;
  int32 result = RangeUpdate(heap, obj, value, false);
  // The ramp's swatch colour follows the ramp part's mapping on the next update.
  if (const ObjID swatch = OFindPart(heap, obj, kPartColor, 0)) {
    (void)OInval(heap, swatch, kInvalValue);
    result |= kDisplayInvalidated;
  }
  // Set only for the digits: in a greyed ramp they invalidate themselves instead of drawing at
  // once.
  DeferScope defer(IsGreyed(heap, obj));
  return result | ShowDigits(heap, obj, value, true);
}

int32 StringODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "StringODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(DataDisplayObject))) || IsHidden(heap, obj)) return 0;
  static const int32 kEmpty[1] = {0};
  // The value is the address of a string handle. A null or emptied handle is read as a string of
  // length 0, so an empty string and a missing one compare as equal.
  auto text = [](void* at) -> const void* {
    Handle h;
    std::memcpy(&h, at, sizeof h);
    return h != nullptr && *h != nullptr ? static_cast<const void*>(*h) : static_cast<const void*>(kEmpty);
  };
  const void* now = text(value);
  int32 length;
  std::memcpy(&length, now, 4);
  if (previous != nullptr) {
    const void* before = text(previous);
    int32 blen;
    std::memcpy(&blen, before, 4);
    // Equal lengths make it possible to compare count and bytes in one go: for "ab" that is 6
    // bytes. A negative length compares the count alone.
    if (blen == length && std::memcmp(before, now, size_t(4 + (length > 0 ? length : 0))) == 0) return 0;
  }
  const ObjID part = OFindPart(heap, obj, kPartText, 0);
  if (part == 0) return 0;
  DeferScope defer(IsGreyed(heap, obj));
  // The text part gets the long string itself, not the handle. The pointer leads straight into the
  // string's block, which must stay in place until the display returns.
  return ODisplayVal(heap, part, nullptr, const_cast<void*>(now));
}

int32 PathODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "PathODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(DataDisplayObject))) || IsHidden(heap, obj)) return 0;
  int32 result = 0;
  Path now = nullptr, before = nullptr;
  std::memcpy(&now, value, sizeof now);
  if (previous != nullptr) std::memcpy(&before, previous, sizeof before);
  // When a value changes between a path and something that is not one, the text part's flag has to
  // follow and the mark is invalidated, before the comparison that may end the method.
  if (previous != nullptr && (FIsPath(now) != 0) != (FIsPath(before) != 0)) {
    if (const ObjID text = OFindPart(heap, obj, kPartText, 0)) {
      if (FIsPath(now)) ObjHdr(heap, text)->flags &= ~kPathTextNotAPath;
      else ObjHdr(heap, text)->flags |= kPathTextNotAPath;
    }
    if (const ObjID mark = OFindPart(heap, obj, kPartPath, 0)) (void)OInval(heap, mark, kInvalValue);
    result |= kDisplayInvalidated;
  }
  if (previous != nullptr && FPathCmp(before, now) == 0) return result;
  // The path's text is laid out by its draw: the update redraws it.
  (void)OInval(heap, obj, kInvalValue);
  return result | kDisplayInvalidated;
}

int32 BoolODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value) {
  if (NoValue(value, "BoolODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(DataDisplayObject))) || IsHidden(heap, obj)) return 0;
  int32 result = RangeUpdate(heap, obj, value, true);
  // Button states are compared, not raw words: 0x8000 and 0x8001 both mean on, so going from one
  // to the other draws nothing.
  int16 state = ButtonState(heap, obj, value);
  const int16 before = previous != nullptr ? ButtonState(heap, obj, previous) : state;
  if (previous != nullptr && before == state) return result;
  if (IsGreyed(heap, obj) || gDeferDisplay) {
    (void)OInval(heap, obj, kInvalValue);
    return kDisplayInvalidated;
  }
  const ObjID button = OFindPart(heap, obj, kPartBoolean1, 0);
  // The button is given the 16-bit state, the form in which the multi-picture display methods read
  // their index.
  if (button != 0) result |= ODisplayVal(heap, button, nullptr, &state);
  const ObjID text = OFindPart(heap, obj, kPartBoolean2, 0);
  if (text != 0 && !IsHidden(heap, text)) result |= BoolDrawText(heap, text, button, &state, 0, kDrawNormal);
  return result;
}

int32 UserItemODisplayValMethod(ObjHeap heap, ObjID obj, void*, void* value) {
  if (NoValue(value, "UserItemODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(DataDisplayObject))) || IsHidden(heap, obj)) return 0;
  const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
  if (content == 0) return 0;
  if (IsOverlapped(heap, content) || IsGreyed(heap, obj) || gDeferDisplay) {
    (void)OInval(heap, content, kInvalValue);
    return kDisplayInvalidated;
  }
  // The contents are drawn on each display, without a comparison: the value is only checked for
  // being there and is not passed on.
  UserItemDrawContents(heap, obj);
  return 0;
}

}  // extern "C"

// ---- The picture control ----

namespace {

constexpr uInt32 kPictNoCache = 0x20000;      // control: never cached; erases before drawing
constexpr uInt32 kPictScreenCache = 0x10000;  // control: on screen, copy through the cache
constexpr uInt32 kContentCacheable = 0x2;     // content part: may be cached; does not erase

// The low 16 bits of the control's word are the cache's image number, and 0 means that there is
// none.
ImageNumber CacheOf(ObjHeap heap, ObjID obj) {
  return ImageNumber(PanelObj<PictureObject>(heap, obj)->word40 & 0xFFFF);
}
void SetCache(ObjHeap heap, ObjID obj, ImageNumber n) { PanelObj<PictureObject>(heap, obj)->word40 = n; }
void DisposeCache(ObjHeap heap, ObjID obj) {
  // The number is set to 0 after disposing, so the same image cannot be disposed a second time.
  if (ImageNumber c = CacheOf(heap, obj)) (void)IDispose(c);
  SetCache(heap, obj, 0);
}

// Either flag state is enough: a control that is never cached, or a content part that may not be,
// has its content drawn before each picture.
bool Erases(ObjHeap heap, ObjID obj, ObjID content) {
  return (Flags(heap, obj) & kPictNoCache) != 0 || (Flags(heap, content) & kContentCacheable) == 0;
}

int32 PortDepth() { return gPort.depth > 0 ? gPort.depth : 24; }

// Runs draw with the cache as the current port, then puts the previous port back.
template <typename F> void IntoCache(ImageNumber cache, F draw) {
  // The port is noted before the switch, so that drawing that follows does not land in the cache.
  // If there was no image or window, the port is set back to none.
  const ImageNumber image = gPort.image;
  WindowRec** window = gPort.window;
  ISetPort(cache, window != nullptr ? window : WRootWindow());
  draw();
  if (image != 0 && window != nullptr) ISetPort(image, window);
  else ISetPort(0, nullptr);
}

void DrawContentPart(ObjHeap heap, ObjID content) { (void)ODraw(heap, content, nullptr, 0, kDrawNormal); }

ObjID ContentOf(ObjHeap heap, ObjID obj, ObjID content, const char* who) {
  if (content == 0) content = OFindPart(heap, obj, kContentRectID, 0);
  if (content == 0) (void)MG_FAILURE(who);
  return content;
}

}  // namespace

extern "C" {

int32 PictRender(ObjHeap heap, ObjID obj, void* value, ObjID content, int32 how) {
  if (!InUse(heap, obj, int32(sizeof(PictureObject)))) return 0;
  content = ContentOf(heap, obj, content, "PictRender: no content part");
  if (content == 0) return 0;
  Handle stream = nullptr;
  if (value != nullptr) std::memcpy(&stream, value, sizeof stream);
  const int32 size = stream != nullptr && *stream != nullptr ? DZGetHandleSize(stream) : 0;
  const bool erase = Erases(heap, obj, content);
  // A stream of fewer than 5 bytes is treated as an empty picture: at most the content part is
  // drawn. Off screen, the cache is dropped as well.
  if (size < 5) {
    if (erase && (how & kPictOntoPort)) DrawContentPart(heap, content);
    if (!DIsOnScreen()) DisposeCache(heap, obj);
    return 0;
  }
  const Rect rect = ObjHdr(heap, content)->bounds;
  // The picture is laid out from (0,0) at the content's size and drawn into the content's
  // rectangle, so its own coordinates do not depend on where the control stands.
  Rect origin{0, 0, int16(rect.bottom - rect.top), int16(rect.right - rect.left)};
  // The value's stream is read (and checked) by the picture layer; the image borrows it.
  ImageNumber pict = 0;
  // The image uses the stream's own data, so the stream must stay as it is until the image is
  // disposed. From here on each way out has to dispose of it.
  if (ICreatePict(gPort.window, &origin, 0, stream, ImgBorrowedData, &pict) != kNoErr || pict == 0)
    return kDisplayNoMemory;
  ImageNumber cache = CacheOf(heap, obj);
  if (cache == 0 && (how & kPictIntoCache)) {
    Rect r = rect;
    if (INewOffscreen(gPort.window != nullptr ? gPort.window : WRootWindow(), &r, PortDepth(), &cache) != kNoErr ||
        cache == 0) {
      (void)IDispose(pict);
      return kDisplayNoMemory;
    }
    SetCache(heap, obj, cache);
    // A new cache is first filled with the content part, so the picture has a background even when
    // this control does not erase.
    IntoCache(cache, [&] { DrawContentPart(heap, content); });
  } else if (cache != 0 && !(how & kPictIntoCache) && DIsOnScreen()) {
    // On screen, a rendering that leaves the cache out would leave an old picture in it, which a
    // later draw might copy. It is therefore dropped.
    DisposeCache(heap, obj);
    cache = 0;
  }
  // Each target that is asked for is erased for itself: the port and the cache can hold different
  // earlier pictures.
  if (erase) {
    if (how & kPictOntoPort) DrawContentPart(heap, content);
    if ((how & kPictIntoCache) && cache != 0) IntoCache(cache, [&] { DrawContentPart(heap, content); });
  }
  Rect dst = rect;
  if ((how & kPictIntoCache) && cache != 0)
    IntoCache(cache, [&] { (void)IDraw(pict, &origin, &dst, kBlack, kWhite, kBlack, kWhite); });
  if (how & kPictOntoPort) (void)IDraw(pict, &origin, &dst, kBlack, kWhite, kBlack, kWhite);
  (void)IDispose(pict);
  return 0;
}

int32 PictDrawCached(ObjHeap heap, ObjID obj, ObjID content) {
  if (!InUse(heap, obj, int32(sizeof(PictureObject)))) return 0;
  content = ContentOf(heap, obj, content, "PictDrawCached: no content part");
  if (content == 0) return 0;
  const ImageNumber cache = CacheOf(heap, obj);
  // Without a cache, only the background is drawn; no stream is at hand here to render from.
  if (cache == 0) {
    DrawContentPart(heap, content);
    return 0;
  }
  // Source and destination are the same rectangle because the cache was created with the content's
  // bounds.
  Rect r = ObjHdr(heap, content)->bounds, src = r;
  (void)IDraw(cache, &src, &r, kBlack, kWhite, kBlack, kWhite);
  return 0;
}

int32 PictODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!InUse(heap, obj, int32(sizeof(PictureObject))) || !Visible(heap, obj)) return 0;
  const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
  const bool cacheable = content != 0 && (Flags(heap, content) & kContentCacheable) != 0;
  // Two flags permit the cache in different ways: one rules it out in general, the other still
  // asks for it on screen. The content part must be cacheable for either.
  const bool allowed = cacheable && !(Flags(heap, obj) & kPictNoCache);
  const bool screen = cacheable && DIsOnScreen() && (Flags(heap, obj) & kPictScreenCache) != 0;
  if (const ImageNumber cache = CacheOf(heap, obj)) {
    // With the port at 24, a cache of 8 is dropped. With the port at 8, a cache of 24 is kept as
    // long as caching is generally allowed.
    const int32 depth = IGetDepth(cache), port = PortDepth();
    // A cache of another depth is made again at the port's depth by the rendering below.
    if (depth < port || (depth > port && !allowed)) DisposeCache(heap, obj);
  }
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  // The parts are drawn from the last to the first, so the first in the list ends up on top.
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!InUse(heap, part, int32(sizeof(PanelObjHeader))) || IsHidden(heap, part)) continue;
    if (part == content) {
      if (!allowed && !screen) {
        (void)PictRender(heap, obj, data, content, kPictOntoPort);
      } else {
        // An existing cache is copied without reading the stream again. This relies on
        // PictODisplayValMethod having refreshed or dropped it whenever the value changed on
        // screen.
        if (CacheOf(heap, obj) == 0) (void)PictRender(heap, obj, data, content, kPictIntoCache);
        (void)PictDrawCached(heap, obj, content);
      }
    } else {
      (void)ODraw(heap, part, nullptr, 0, kDrawNormal);
    }
  }
  return DDOODrawMethod(heap, obj, data, siblings, mode);
}

int32 PictODisplayValMethod(ObjHeap heap, ObjID obj, void*, void* value) {
  if (NoValue(value, "PictODisplayValMethod: no value")) return 0;
  if (!InUse(heap, obj, int32(sizeof(PictureObject))) || IsHidden(heap, obj)) return 0;
  if (IsGreyed(heap, obj) || gDeferDisplay) {
    (void)OInval(heap, obj, kInvalValue);
    return kDisplayInvalidated;
  }
  const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
  if (content == 0) return 0;
  const uInt32 f = Flags(heap, obj);
  const bool cacheable = (Flags(heap, content) & kContentCacheable) != 0;
  // The cache is left out when the content part is not cacheable, or when the control forbids
  // caching and does not ask for the screen cache.
  const bool cachePath = cacheable && !((f & kPictNoCache) && !(f & kPictScreenCache));
  if (cachePath) {
    // The cache is brought up to date even though nothing is drawn now, so the update that follows
    // can copy the new picture from it.
    if (IsOverlapped(heap, content)) {
      const int32 r = PictRender(heap, obj, value, content, kPictIntoCache);
      (void)OInval(heap, content, kInvalValue);
      return r | kDisplayInvalidated;
    }
    // The picture is built up out of sight and reaches the screen in a single copy, so the erasing
    // is not seen.
    if (f & kPictScreenCache) {
      const int32 r = PictRender(heap, obj, value, content, kPictIntoCache);
      return r | PictDrawCached(heap, obj, content);
    }
    return PictRender(heap, obj, value, content, kPictIntoCache | kPictOntoPort);
  }
  // Without the cache, a picture is drawn at once only if its content is free and cacheable.
  // Otherwise the content is invalidated and the update calls the draw method.
  if (!IsOverlapped(heap, content) && cacheable) return PictRender(heap, obj, value, content, kPictOntoPort);
  (void)OInval(heap, content, kInvalValue);
  return kDisplayInvalidated;
}

}  // extern "C"
