// Drawing panel objects: the protocol, the containers and the single-value controls' contents.
#include "panldraw.h"

#include <cstdio>
#include <cstring>

#include "blink.h"
#include "colorramp.h"
#include "datatype.h"
#include "dbgtools.h"
#include "fpinval.h"
#include "drawmgr.h"
#include "drawport.h"
#include "filemgr.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "picc.h"
#include "rangebox.h"
#include "support.h"
#include "textmgr.h"
#include "typemgr.h"
#include "units.h"
#include "viwind.h"
#include "window.h"

extern "C" {
CurrTrack gCurrTrack = {nullptr, 0, 0};
int32 gShowKeyFocus = 1;
int32 gFPBackgroundMode = kFPBackContent;
}

namespace {

constexpr RGBColor kTypeDefGrey = 0xB3B3B3;
// VI state bits read while drawing.
constexpr uInt32 kVIStateEditMode = 0x80000, kVIStateOrderEdit = 0x400000;
// Type Definition flags that grey it out as a whole.
constexpr uInt32 kTypeDefGreyed = 0x2 | 0x10000;
// Boolean flag: it shows the pressed look while pressed.
constexpr uInt32 kBoolLatchLook = 0x40000;
// Event of a dialog's filter: draw the user item.
constexpr int32 kEventDrawUserItem = 35;

uInt32 VIState(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}

bool IsFrontPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }

uInt32 Flags(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->flags; }
bool Hidden(ObjHeap heap, ObjID id) { return (Flags(heap, id) & kObjHidden) != 0; }
Rect Bounds(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->bounds; }
bool Visible(ObjHeap heap, ObjID id) {
  Rect r = Bounds(heap, id);
  return WRectVisible(&r) != 0;
}
int16 PartIdOf(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->partId; }
ObjID PartsOf(ObjHeap heap, ObjID id) {
  return ObjIDInUse(heap, id, int32(sizeof(DataDisplayObject))) ? PanelObj<DataDisplayObject>(heap, id)->parts : 0;
}
// A part id that is one of the parts a list may hold and that is in use: the rest is skipped.
bool UsablePart(ObjHeap heap, ObjID part) { return part != 0 && ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))); }

// Draws the object with its hidden flag cleared (for a data controller: its control's), then
// puts the flag back.
void DrawShown(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  ObjID flagged = obj;
  if (ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject))) && ObjClassOf(heap, obj) == kClassFPDataController)
    flagged = PanelObj<FPDataControllerObject>(heap, obj)->control;
  if (!UsablePart(heap, flagged)) return;
  const uInt32 hidden = Flags(heap, flagged) & kObjHidden;
  ObjHdr(heap, flagged)->flags &= ~kObjHidden;
  (void)ODraw(heap, obj, data, siblings, mode);
  ObjHdr(heap, flagged)->flags |= hidden;
}

// Order editing applies inside the container that holds the root's order-editing object.
bool OrderEditing(ObjHeap heap, ObjID container) {
  if ((VIState(heap) & kVIStateOrderEdit) == 0) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID editing = root != nullptr ? ObjID(root->run28) : 0;
  return editing != 0 && UsablePart(heap, editing) && ObjHdr(heap, editing)->owner == container;
}

// The colour of the panel's background, as grey-out uses it: white for a transparent colour and
// outside front panels.
RGBColor PanelBackColor(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (!IsFrontPanelHeap(heap) || root == nullptr || !ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject))))
    return kWhite;
  const RGBColor c = PanelObj<FrontPanelObject>(heap, root->top)->background;
  return c >= kTransparent ? kWhite : c;
}

void FrameOutline(ObjHeap heap, ObjID obj) {
  (void)DSelectNormPen(kBlack, kBlack);
  (void)ODragOutline(heap, obj, heap, 0, kOutlineFrame);
}

// The numeric type of a control's value (the unit bit cleared), 0 when its type is unknown.
int32 NumTypeOf(ObjHeap heap, ObjID obj) {
  const int32 typeId = int32(PanelObj<DataDisplayObject>(heap, obj)->typeId);
  const TypeDescriptor* td = typeId != 0 ? GetTypeDescByID(heap, TypeID(typeId)) : nullptr;
  return td != nullptr ? (td->code & 0xEF) : 0;
}

// A long string of formatted number text, as a digital display takes it.
struct NumText {
  int32 length;
  char text[1024];
};


// The numeric format word of the numeric family.
int16 FormatWordOf(ObjHeap heap, ObjID obj) {
  return ObjIDInUse(heap, obj, int32(sizeof(NumericObject))) ? PanelObj<NumericObject>(heap, obj)->displayWord : 0;
}

// The digital display's text of a ring or colour ramp: the value in the plain numeric type and
// the format word; without a value the 32-bit integer 0 with format 0.
void PlainNumberText(ObjHeap heap, ObjID obj, const void* data, NumText* t) {
  const int32 type = NumTypeOf(heap, obj);
  if (data != nullptr && type != 0) {
    t->length = FormatNumber(data, type, FormatWordOf(heap, obj), t->text, int32(sizeof t->text));
  } else {
    const int32 zero = 0;
    t->length = FormatNumber(&zero, kTDI32, 0, t->text, int32(sizeof t->text));
  }
  if (t->length < 0) t->length = 0;
}

// The arrows of the numeric family: pressed while the tracked press names the part.
void DrawArrow(ObjHeap heap, ObjID obj, ObjID part, int16 id, int32 blinkState, int32 full) {
  int16 pressed = gCurrTrack.heap == heap && gCurrTrack.object == part ? 1 : 0;
  DrawObjPart(heap, obj, &pressed, part, id, blinkState, full);
}

void DrawRangePart(ObjHeap heap, ObjID obj, void* data, ObjID part, int32 blinkState, int32 full) {
  int16 out = int16(SetRangeStatus(heap, obj, data));
  DrawObjPart(heap, obj, &out, part, kPartRange, blinkState, full);
}

// The draw method of a single-value control: its contents in the blink state of the mode, then the
// base method's key-focus frame and grey-out.
int32 DrawControl(void (*contents)(ObjHeap, ObjID, void*, int32, int32), ObjHeap heap, ObjID obj, void* data,
                  ObjID siblings, int32 mode) {
  if (!Visible(heap, obj)) return 0;
  CheckDrawMode(heap, &mode);
  contents(heap, obj, data, BlinkState(heap, obj, mode), 1);
  return DDOODrawMethod(heap, obj, data, siblings, mode);
}

}  // namespace

extern "C" {

int32 GetObjFrameRect(ObjHeap heap, ObjID obj, ObjID* frameOut, Rect* rect) {
  const ObjID frame = OFindPart(heap, obj, kPartFrame, 0);
  if (frameOut != nullptr) *frameOut = frame;
  if (frame == 0) {
    if (rect != nullptr) *rect = Rect{0, 0, 0, 0};
    return 0;
  }
  const Rect fr = ObjHdr(heap, frame)->bounds;
  if (rect != nullptr) *rect = fr;
  const ObjID scale = OFindPart(heap, obj, kPartScale, 0);
  if (scale == 0) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  if (OListFind(heap, parts, scale) >= OListFind(heap, parts, frame)) return 0;
  // The scale's labels lie inside its rectangle: that is the label bounds here.
  return RectContainsRect(&fr, &ObjHdr(heap, scale)->bounds) ? 1 : 0;
}

void DrawObjPart(ObjHeap heap, ObjID obj, void* data, ObjID part, int32 partId, int32 blinkState, int32 full) {
  const bool blinkable = BlinkIsBlinkPart(heap, obj, partId) != 0;
  const bool phase = blinkState == kDrawBlinkOn || blinkState == kDrawBlinkOff;
  if (!full && phase) {
    if (blinkable) (void)ODraw(heap, part, data, 0, blinkState);
    return;
  }
  (void)ODraw(heap, part, data, 0, blinkable ? blinkState : kDrawNormal);
}

void CheckDrawMode(ObjHeap heap, int32* mode) {
  if (!IsFrontPanelHeap(heap)) {
    *mode = kDrawNormal;
    return;
  }
  if (*mode != kDrawBlinkOn && *mode != kDrawBlinkOff && *mode != kDrawNormal)
    (void)MG_FAILURE("CheckDrawMode: not a draw mode");
}

int32 FPODrawMethod(ObjHeap heap, ObjID obj) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(FrontPanelObject)))) return 0;
  if (Flags(heap, obj) & kFPMarksStale) (void)OMarkUpdate(heap, obj);
  const RGBColor back = PanelObj<FrontPanelObject>(heap, obj)->background;
  if (gFPBackgroundMode != kFPBackNone && back < kTransparent) {
    Rect r{0, 0, 0, 0};
    if (gFPBackgroundMode == kFPBackExtent) GetContentRect(heap, &r);
    else if (const ObjHeapHdrExtension* root = HeapRoot(heap)) r = root->contentRect;
    (void)DSelectNormPen(back, kWhite);
    (void)DPaintRect(&r);
  }
  Handle ds = PanelObj<FrontPanelObject>(heap, obj)->dataSpace;
  if (ds == nullptr || *ds == nullptr) {
    (void)MG_FAILURE("FPODrawMethod: the panel has no data space");
    return 0;
  }
  const ObjID items = PanelObj<ClusterObject>(heap, obj)->items;
  const bool ordering = OrderEditing(heap, obj);
  for (int32 i = OListCount(heap, items) - 1; i >= 0; --i) {
    const ObjID item = OListAt(heap, items, i);
    if (!UsablePart(heap, item)) continue;
    void* data = *PanelObj<FrontPanelObject>(heap, obj)->dataSpace;
    if (ordering) DrawShown(heap, item, data, items, kDrawNormal);
    else (void)ODraw(heap, item, data, items, kDrawNormal);
  }
  return 0;
}

int32 FPDCODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject)))) return 0;
  const FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, obj);
  const ObjID control = c->control;
  if (!UsablePart(heap, control) || Hidden(heap, control)) return 0;
  // A panel without a data space, or a controller without its item, shows the control without a
  // value: the panel may come from a file.
  if (data == nullptr || c->itemOffset == 0) {
    (void)DbgPrintf("FPDCODrawMethod: no data or no data offset");
    (void)ODraw(heap, control, nullptr, siblings, kDrawNormal);
    return 0;
  }
  void* value = nullptr;
  Handle ds = GetFPDataSpace(heap);
  const TypeDescriptor* td = c->dco.typeId != 0 ? GetTypeDescByID(heap, TypeID(c->dco.typeId)) : nullptr;
  if (ds != nullptr && td != nullptr && *ds == data) {
    const int64 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
    const int64 size = TypeDataSize(td);
    // A value outside the data space is drawn as none.
    if (at >= 0 && size >= 0 && at + size <= DZGetHandleSize(ds)) value = static_cast<uInt8*>(data) + at;
  }
  (void)ODraw(heap, control, value, siblings, kDrawNormal);
  return 0;
}

int32 DDOODrawMethod(ObjHeap heap, ObjID obj, void*, ObjID, int32) {
  if (Hidden(heap, obj) || gShowKeyFocus == 0) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root != nullptr && root->keyFocus == obj) {
    const bool dialog = root->dialogWatches != 0 && (VIState(heap) & kVIStateEditMode) == 0;
    if ((Flags(heap, obj) & kObjKeyFocusShown) != 0 || dialog) FrameOutline(heap, obj);
  }
  if (Flags(heap, obj) & kObjGreyed) {
    Rect r = Bounds(heap, obj);
    (void)DGrayOutRect(&r, PanelBackColor(heap));
  }
  return 0;
}

int32 ClusterODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(ClusterObject)))) return 0;
  const bool ordering = OrderEditing(heap, obj);
  if (!ordering && !Visible(heap, obj)) return 0;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    if (id > 8000) {
      (void)ODraw(heap, part, data, 0, mode);
    } else if (id == kPartRange) {
      int16 out = int16(SetRangeStatus(heap, obj, data));
      (void)ODraw(heap, part, &out, 0, kDrawNormal);
    } else {
      (void)ODraw(heap, part, nullptr, 0, kDrawNormal);
    }
    if (id != kContentRectID) continue;
    const ObjID items = PanelObj<ClusterObject>(heap, obj)->items;
    WSavedClip saved{};
    Rect content = Bounds(heap, part);
    if (!ordering) WLimitClip(&content, &saved);
    for (int32 k = OListCount(heap, items) - 1; k >= 0; --k) {
      const ObjID elem = OListAt(heap, items, k);
      if (!UsablePart(heap, elem) || (!ordering && Hidden(heap, elem))) continue;
      void* elemData = ClusterElemDataAddr(heap, obj, elem, data, 0);
      if (ordering) DrawShown(heap, elem, elemData, items, mode);
      else (void)ODraw(heap, elem, elemData, items, mode);
    }
    if (!ordering) WRestoreClip(&saved);
  }
  return DDOODrawMethod(heap, obj, data, siblings, mode);
}

int32 RefNumODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(RefNumObject))) || !Visible(heap, obj)) return 0;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    (void)ODraw(heap, part, nullptr, 0, kDrawNormal);
    if (PartIdOf(heap, part) != kContentRectID) continue;
    Rect content = Bounds(heap, part);
    WSavedClip saved{};
    WLimitClip(&content, &saved);
    const ObjID inner = PanelObj<RefNumObject>(heap, obj)->inner;
    if (UsablePart(heap, inner) && !Hidden(heap, inner)) (void)ODraw(heap, inner, nullptr, 0, kDrawNormal);
    WRestoreClip(&saved);
  }
  return DDOODrawMethod(heap, obj, data, siblings, mode);
}

int32 TypeDefODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(TypeDefObject))) || !Visible(heap, obj)) return 0;
  const ObjID parts = PartsOf(heap, obj);
  const ObjID inner = OFindPart(heap, obj, kPartTypeDefInner, 0);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    if (id == kPartTypeDefInner) {
      (void)ODraw(heap, part, data, siblings, mode);
    } else if (id == kPartRange) {
      int16 out = inner != 0 ? int16(SetRangeStatus(heap, inner, data)) : 0;
      (void)ODraw(heap, part, &out, 0, mode);
    } else {
      (void)ODraw(heap, part, nullptr, 0, mode);
    }
  }
  (void)DDOODrawMethod(heap, obj, data, siblings, mode);
  if (Flags(heap, obj) & kTypeDefGreyed) {
    Rect r = Bounds(heap, obj);
    (void)DGrayOutRect(&r, kTypeDefGrey);
  }
  return 0;
}

void UserItemDrawContents(ObjHeap heap, ObjID obj) {
  Rect r = Bounds(heap, obj);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root != nullptr && root->dialogWatches != 0) {
    WEvent e{};
    e.code = kEventDrawUserItem;
    e.window = root->window;
    int32 position = 0;
    if (ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject)))) {
      const ObjID controllers = PanelObj<ClusterObject>(heap, root->top)->elements;
      for (int32 i = 0, n = OListCount(heap, controllers); i < n && position == 0; ++i) {
        const ObjID c = OListAt(heap, controllers, i);
        if (ObjIDInUse(heap, c, int32(sizeof(FPDataControllerObject))) &&
            PanelObj<FPDataControllerObject>(heap, c)->control == obj)
          position = i + 1;
      }
    }
    e.data[0] = uInt32(position);
    std::memcpy(&e.data[1], &r, sizeof r);
    (void)WSendEvent(&e);
    return;
  }
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&r);
  char text[32];
  const int32 n = std::snprintf(text, sizeof text, "%ldx%ld", long(r.right - r.left), long(r.bottom - r.top));
  (void)TBox(&r, 0x20, reinterpret_cast<uInt8*>(text), uInt32(n), kAppFont, kBlack, kWhite, kBlack, kWhite);
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DFrameRect(&r);
}

int32 UserItemODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!Visible(heap, obj)) return 0;
  UserItemDrawContents(heap, obj);
  return DDOODrawMethod(heap, obj, data, siblings, mode);
}

// ---- Boolean ----

void BoolDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full) {
  int16 state;
  uInt16 word = 0;
  if (data != nullptr) std::memcpy(&word, data, 2);
  const bool on = (word & 0x8000) != 0;
  const bool pressed = (Flags(heap, obj) & kBoolLatchLook) != 0 && gCurrTrack.heap == heap &&
                       gCurrTrack.object == obj && gCurrTrack.state != 0;
  if (pressed) state = data == nullptr || on ? 2 : 3;
  else state = data != nullptr && on ? 1 : 0;
  const ObjID parts = PartsOf(heap, obj);
  ObjID button = 0;
  const bool phase = blinkState == kDrawBlinkOn || blinkState == kDrawBlinkOff;
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    if (id == kPartBoolean1) {
      button = part;
      DrawObjPart(heap, obj, &state, part, id, blinkState, full);
    } else if (id == kPartBoolean2) {
      const bool blinkable = BlinkIsBlinkPart(heap, obj, id) != 0;
      if (!full && phase && !blinkable) continue;
      const int32 mode = blinkable ? blinkState : kDrawNormal;
      (void)BoolDrawText(heap, part, button != 0 ? button : OFindPart(heap, obj, kPartBoolean1, 0), &state, full, mode);
    } else {
      DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
    }
  }
}

int32 BoolDrawText(ObjHeap heap, ObjID text, ObjID button, int16* state, int32 full, int32 mode) {
  if (!UsablePart(heap, text) || !UsablePart(heap, button) || Hidden(heap, text)) return 0;
  if (!ObjIDInUse(heap, text, int32(sizeof(LabelObject)))) return 0;
  TextRecord rec = PanelObj<LabelObject>(heap, text)->text;
  bool changed = false;
  uInt32 fore = 0, back = 0, selStart = 0, selEnd = 0;
  const int32 savedInverse = gInverseText;
  if (rec != nullptr) {
    TGetStyle(rec, &fore, &back);
    Rect tr = Bounds(heap, text), br = Bounds(heap, button);
    if (RectSect(&tr, &br, nullptr) && back >= kTransparent && CosmGetFillColor(heap, button) == fore) {
      changed = true;
      const uInt32 contrast = fore == kBlack ? kWhite : kBlack;
      if (fore == kBlack) gInverseText = 1;
      (void)TGetSelection(rec, &selStart, &selEnd);
      const ObjHeapHdrExtension* root = HeapRoot(heap);
      const bool editing = root != nullptr && root->keyFocus == text && root->focusText == rec;
      if (!editing) TSetSelection(rec, 0, 0x7FFFFFFF);
      TSetStyle(rec, &contrast, nullptr, 0);
    }
  }
  int32 result = 0;
  bool single = true;
  if (ObjIDInUse(heap, text, int32(sizeof(MultiLabelObject))) && IsKindOfClass(heap, text, kClassMultiLabel)) {
    Handle list = PanelObj<MultiLabelObject>(heap, text)->itemTexts;
    uInt32 count = 1;
    if (list != nullptr && *list != nullptr && AZGetHandleSize(list) >= 4) std::memcpy(&count, *list, 4);
    single = count == 1;
  }
  if (single || full) (void)ODraw(heap, text, state, 0, mode);
  else result = ODisplayVal(heap, text, 0, state);
  if (changed) {
    rec = PanelObj<LabelObject>(heap, text)->text;
    if (rec != nullptr) {
      TSetSelection(rec, 0, 0x7FFFFFFF);
      TSetStyle(rec, &fore, nullptr, 0);
      TSetSelection(rec, int32(selStart), int32(selEnd));
    }
    gInverseText = savedInverse;
  }
  return result;
}

int32 BoolODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  return DrawControl(BoolDrawContents, heap, obj, data, siblings, mode);
}

// ---- Numeric and Color Box ----

void StdNumDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full) {
  const int32 type = NumTypeOf(heap, obj);
  const int16 format = ObjIDInUse(heap, obj, int32(sizeof(NumericObject))) ? PanelObj<NumericObject>(heap, obj)->displayWord : 0;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    switch (id) {
      case 2: case 3: case 4: case 5: {
        int16 pressed = gCurrTrack.heap == heap && gCurrTrack.object == part ? 1 : 0;
        DrawObjPart(heap, obj, &pressed, part, id, blinkState, full);
        break;
      }
      case kPartTextDisplay: {
        alignas(8) uInt8 value[32] = {};
        const void* v = value;
        if (data != nullptr) v = ConvertUnitData(heap, obj, data, 0, value) ? value : data;
        NumText t;
        t.length = type != 0 ? FormatNumber(v, type, format, t.text, int32(sizeof t.text)) : 0;
        if (t.length < 0) t.length = 0;
        DrawObjPart(heap, obj, &t, part, id, blinkState, full);
        break;
      }
      case 15: {
        int16 radix = format >= 65 && format <= 68 ? int16(format - 65) : 0;
        DrawObjPart(heap, obj, &radix, part, id, blinkState, full);
        break;
      }
      case kPartColor: {
        if (!ObjIDInUse(heap, part, int32(sizeof(CosmeticObject)))) break;
        RGBColor c = 0;
        if (data != nullptr && type != 0) NumConvert(type, data, 7, &c);
        if (data != nullptr && c == kTransparent) {
          // The transparent mark: a white swatch with a black "T".
          Rect r = Bounds(heap, part);
          (void)DSelectNormPen(kWhite, kWhite);
          (void)DPaintRect(&r);
          RectInset(&r, 1, 1);
          const int32 m = (r.right - r.left < r.bottom - r.top ? r.right - r.left : r.bottom - r.top) / 2;
          const int32 ch = (r.left + r.right) / 2;
          (void)DSelectNormPen(kBlack, kBlack);
          (void)DMoveTo(ch - m, r.top);
          (void)DLineTo(ch + m, r.top);
          (void)DMoveTo(ch, r.top);
          (void)DLineTo(ch, r.bottom);
        } else {
          c = data != nullptr ? (c & 0xFFFFFF) : 0;
        }
        CosmeticObject* co = PanelObj<CosmeticObject>(heap, part);
        co->background = c;
        co->foreground = c;
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        break;
      }
      case kPartRange: {
        int16 out = int16(SetRangeStatus(heap, obj, data));
        DrawObjPart(heap, obj, &out, part, id, blinkState, full);
        break;
      }
      default:
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        break;
    }
  }
}

int32 StdNumODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  return DrawControl(StdNumDrawContents, heap, obj, data, siblings, mode);
}

// ---- String ----

void StringDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full) {
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    if (id == kPartText) {
      Handle h = nullptr;
      if (data != nullptr) std::memcpy(&h, data, sizeof h);
      void* text = h != nullptr && *h != nullptr && DZGetHandleSize(h) >= 4 ? static_cast<void*>(*h) : nullptr;
      DrawObjPart(heap, obj, text, part, id, blinkState, full);
    } else if (id == kPartPath) {
      int16 indicator = (Flags(heap, obj) & kObjIndicator) ? 1 : 0;
      DrawObjPart(heap, obj, &indicator, part, id, blinkState, full);
    } else {
      DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
    }
  }
}

int32 StringODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  return DrawControl(StringDrawContents, heap, obj, data, siblings, mode);
}

// ---- Ring ----

void RingDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full) {
  const int32 type = NumTypeOf(heap, obj);
  uInt16 item = 0;
  if (data != nullptr && type != 0) NumConvert(type, data, kTDU16, &item);
  Rect clip{0, 0, 0, 0};
  bool clipped = false;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    switch (id) {
      case 2: case 3: case 4: case 5:
        DrawArrow(heap, obj, part, id, blinkState, full);
        break;
      case kPartTextDisplay: {
        NumText t;
        PlainNumberText(heap, obj, data, &t);
        DrawObjPart(heap, obj, &t, part, id, blinkState, full);
        break;
      }
      case kPartItemTexts:
        DrawObjPart(heap, obj, &item, part, id, blinkState, full);
        break;
      case kContentRectID:
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        clip = Bounds(heap, part);
        RectInset(&clip, 1, 1);
        clipped = true;
        break;
      case kPartItemPictures: {
        if (!clipped) {
          DrawObjPart(heap, obj, &item, part, id, blinkState, full);
          break;
        }
        const Rect saved = gPort.clipRect;
        Rect c{0, 0, 0, 0};
        (void)RectSect(&saved, &clip, &c);
        (void)DSetClip(&c);
        DrawObjPart(heap, obj, &item, part, id, blinkState, full);
        Rect back = saved;
        (void)DSetClip(&back);
        break;
      }
      case kPartRange:
        DrawRangePart(heap, obj, data, part, blinkState, full);
        break;
      default:
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        break;
    }
  }
}

int32 RingODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!Visible(heap, obj)) return 0;
  RingDrawContents(heap, obj, data, BlinkState(heap, obj, mode), 1);
  return DDOODrawMethod(heap, obj, data, siblings, mode);
}

// ---- Path ----

int32 PathShowText(ObjHeap heap, ObjID path, ObjID text, void* data, int32 draw, int32 blinkState, int32 full) {
  Path p = nullptr;
  if (data != nullptr) std::memcpy(&p, data, sizeof p);
  LStrHandle s = nullptr;
  MgErr err = kNoErr;
  Path empty = nullptr;
  if (p == nullptr) {
    empty = FEmptyPath(nullptr);
    p = empty;
  }
  err = p != nullptr ? FPathToLStr(p, &s) : kErrMemFull;
  if (empty != nullptr) FDisposePath(empty);
  struct {
    int32 length;
    char text[32];
  } failed{};
  const void* shown = nullptr;
  if (err != kNoErr || s == nullptr || *s == nullptr) {
    failed.length = std::snprintf(failed.text, sizeof failed.text, "?%ld", long(err));
    shown = &failed;
  } else {
    shown = *s;
  }
  int32 result = 0;
  if (draw) {
    DrawObjPart(heap, path, const_cast<void*>(shown), text, kPartText, blinkState, full);
  } else {
    result = ODisplayVal(heap, text, 0, shown);
  }
  if (s != nullptr) AZDisposeHandle(reinterpret_cast<Handle>(s));
  return result;
}

void PathDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full) {
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    if (id == kPartText) {
      (void)PathShowText(heap, obj, part, data, 1, blinkState, full);
    } else if (id == kPartPath) {
      int16 indicator = (Flags(heap, obj) & kObjIndicator) ? 1 : 0;
      DrawObjPart(heap, obj, &indicator, part, id, blinkState, full);
      Path p = nullptr;
      if (data != nullptr) std::memcpy(&p, data, sizeof p);
      if (data == nullptr || (p != nullptr && FIsPath(p))) continue;
      // Not a path: a diagonal over the part, lower left to upper right.
      const Rect r = Bounds(heap, part);
      const int32 w = r.right - r.left, h = r.bottom - r.top;
      const int32 m = w < h ? w : h;
      const int32 q = ((m / 2) + 1) / 2;
      RGBColor fg = kBlack;
      if (ObjIDInUse(heap, part, int32(sizeof(CosmeticObject)))) fg = PanelObj<CosmeticObject>(heap, part)->foreground;
      if (fg >= kTransparent) fg = kBlack;
      (void)DSelectNormPen(fg, kBlack);
      (void)DMoveTo(r.left, r.bottom - q - 1);
      (void)DLineTo(r.right - 1, r.top + q);
    } else {
      DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
    }
  }
}

int32 PathODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  return DrawControl(PathDrawContents, heap, obj, data, siblings, mode);
}

// ---- Color Ramp ----

void ColorRampDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full) {
  const int32 type = NumTypeOf(heap, obj);
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    switch (id) {
      case kPartTextDisplay: {
        NumText t;
        PlainNumberText(heap, obj, data, &t);
        DrawObjPart(heap, obj, &t, part, id, blinkState, full);
        break;
      }
      case kPartColor: {
        if (!Visible(heap, part) || !ObjIDInUse(heap, part, int32(sizeof(CosmeticObject)))) break;
        double v = 0;
        if (data != nullptr && type != 0) NumConvert(type, data, kTDDbl, &v);
        const ObjID ramp = OFindPart(heap, obj, kPartScale, 0);
        PanelObj<CosmeticObject>(heap, part)->background = ramp != 0 ? ColorRampValueToColor(heap, ramp, v) : 0;
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        break;
      }
      case kPartRange:
        DrawRangePart(heap, obj, data, part, blinkState, full);
        break;
      default:
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        break;
    }
  }
}

int32 ColorRampODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  return DrawControl(ColorRampDrawContents, heap, obj, data, siblings, mode);
}

}  // extern "C"
