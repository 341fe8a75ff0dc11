// Drawing panel objects: the protocol, the containers and the single-value controls' contents.
#include "panldraw.h"
#include "cmenu.h"
#include "dialog.h"
#include "fpinit.h"

#include <cstdio>
#include <cstring>

#include "blink.h"
#include "colorchg.h"
#include "colorramp.h"
#include "datatype.h"
#include "dbgtools.h"
#include "fpinval.h"
#include "image.h"
#include "linmap.h"
#include "panldisp.h"
#include "scale.h"
#include "scalesup.h"
#include "data.h"
#include "size.h"
#include "drawmgr.h"
#include "drawport.h"
#include "filemgr.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panel2.h"
#include "panelobj.h"
#include "panelsup.h"
#include "picc.h"
#include "setstate.h"
#include "rangebox.h"
#include "support.h"
#include "textmgr.h"
#include "typemgr.h"
#include "units.h"
#include "viwind.h"
#include "window.h"

extern "C" {
// The press being tracked. Arrow parts match heap and object against themselves, while a Boolean
// matches against the whole control and also needs a nonzero state. With the null heap set here no
// part looks pressed.
CurrTrack gCurrTrack = {nullptr, 0, 0};
// Zero keeps the key-focus outline off the screen. DDOODrawMethod tests it for the ordinary
// outline, and SlideODrawMethod again for a focus held by a hidden value display.
int32 gShowKeyFocus = 1;
// Picks the rectangle FPODrawMethod paints with the panel's background: none, the extent from
// GetContentRect, or otherwise the root's content rectangle. The extent mode also turns off the
// key-focus outline in DDOODrawMethod.
int32 gFPBackgroundMode = kFPBackContent;
}

namespace {

// Besides greyed Type Definitions, arrays use this for cells past their end when the content
// part's own background is transparent.
constexpr RGBColor kTypeDefGrey = 0xB3B3B3;
// The colour of an array's selection sides.
constexpr RGBColor kSelectionSides = 0x0000FF;
// VI state bits read while drawing.
constexpr uInt32 kVIStateEditMode = 0x80000, kVIStateOrderEdit = 0x400000;
// Type Definition flags that grey it out as a whole.
constexpr uInt32 kTypeDefGreyed = 0x2 | 0x10000;
// Boolean flag: it shows the pressed look while pressed.
constexpr uInt32 kBoolLatchLook = 0x40000;
// Event of a dialog's filter: draw the user item.
constexpr int32 kEventDrawUserItem = 35;

// Gives 0 when the heap has no root, the root no VI, or the VI handle is empty, so callers read
// such a heap as one with no state bit set.
uInt32 VIState(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}

bool IsFrontPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }

uInt32 Flags(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->flags; }
bool Hidden(ObjHeap heap, ObjID id) { return (Flags(heap, id) & kObjHidden) != 0; }
// The rectangle is returned as a copy. Callers move or inset it freely, and the object changes
// place only through OSetBounds or OOffset.
Rect Bounds(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->bounds; }
// Tests the rectangle alone. The hidden flag is a separate question, which callers ask with
// Hidden.
bool Visible(ObjHeap heap, ObjID id) {
  Rect r = Bounds(heap, id);
  return WRectVisible(&r) != 0;
}
int16 PartIdOf(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->partId; }
// Gives list 0 for an object that is not in use or is too small to have a parts list, so the part
// loops need no check of their own before they count.
ObjID PartsOf(ObjHeap heap, ObjID id) {
  return ObjIDInUse(heap, id, int32(sizeof(DataDisplayObject))) ? PanelObj<DataDisplayObject>(heap, id)->parts : 0;
}
// A part id that is one of the parts a list may hold and that is in use: the rest is skipped.
bool UsablePart(ObjHeap heap, ObjID part) { return part != 0 && ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))); }

// Draws the object with its hidden flag cleared (for a data controller: its control's), then
// puts the flag back.
void DrawShown(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  // FPDCODrawMethod returns early when its control is hidden, so for a data controller the flag
  // has to be cleared on the control; clearing it on the controller would still draw nothing.
  ObjID flagged = obj;
  if (ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject))) && ObjClassOf(heap, obj) == kClassFPDataController)
    flagged = PanelObj<FPDataControllerObject>(heap, obj)->control;
  if (!UsablePart(heap, flagged)) return;
  const uInt32 hidden = Flags(heap, flagged) & kObjHidden;
  ObjHdr(heap, flagged)->flags &= ~kObjHidden;
  (void)ODraw(heap, obj, data, siblings, mode);
  // Only the saved hidden bit is joined back. Writing back a whole saved flag word would undo
  // other flags that drawing changed in the meantime.
  ObjHdr(heap, flagged)->flags |= hidden;
}

// Order editing applies inside the container that holds the root's order-editing object.
bool OrderEditing(ObjHeap heap, ObjID container) {
  if ((VIState(heap) & kVIStateOrderEdit) == 0) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID editing = root != nullptr ? ObjID(root->run28) : 0;
  // The editing object must be owned by this very container. A cluster nested inside the container
  // being ordered therefore draws in the normal way, with its hidden elements left out and its
  // contents clipped.
  return editing != 0 && UsablePart(heap, editing) && ObjHdr(heap, editing)->owner == container;
}

// The colour of the panel's background, as grey-out uses it: white for a transparent colour and
// outside front panels.
RGBColor PanelBackColor(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (!IsFrontPanelHeap(heap) || root == nullptr || !ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject))))
    return kWhite;
  const RGBColor c = PanelObj<FrontPanelObject>(heap, root->top)->background;
  // Plain colours lie below kTransparent, so one comparison separates them from the transparent
  // ones.
  return c >= kTransparent ? kWhite : c;
}

void FrameOutline(ObjHeap heap, ObjID obj) {
  (void)DSelectNormPen(kBlack, kBlack);
  (void)ODragOutline(heap, obj, heap, 0, kOutlineFrame);
}

// The numeric type of a control's value (the unit bit cleared), 0 when its type is unknown or no
// number (a damaged panel may give a ring a table's type): such a value is never read as a
// number.
int32 NumTypeOf(ObjHeap heap, ObjID obj) {
  // Type id 0 means that no type is set and is not looked up.
  const int32 typeId = int32(PanelObj<DataDisplayObject>(heap, obj)->typeId);
  const TypeDescriptor* td = typeId != 0 ? GetTypeDescByID(heap, TypeID(typeId)) : nullptr;
  // The mask drops bit 0x10, so 0x1A and 0x0A both give 0x0A. A code such as 0x40 keeps its value,
  // fails the test against 16 below and comes out as 0.
  const int32 code = td != nullptr ? (td->code & 0xEF) : 0;
  return code < 16 ? code : 0;
}

// A long string of formatted number text, as a digital display takes it.
struct NumText {
  // Number of bytes used in text. The struct's address is passed on as a long string, so the
  // length must come first with the characters directly behind it.
  int32 length;
  char text[1024];
};

// The numeric format word of the numeric family.
int16 FormatWordOf(ObjHeap heap, ObjID obj) {
  // An object too small to be a numeric has no format word and gets 0.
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
  // A negative result from FormatNumber becomes an empty text, so that the display part is not
  // handed a negative length.
  if (t->length < 0) t->length = 0;
}

// The arrows of the numeric family: pressed while the tracked press names the part.
void DrawArrow(ObjHeap heap, ObjID obj, ObjID part, int16 id, int32 blinkState, int32 full) {
  // The press is compared with the arrow part and not with the control, so that of a control's
  // arrows just the one under the press looks pressed. The part takes its state as the address of
  // a 16-bit integer, which needs to live only for this draw.
  int16 pressed = gCurrTrack.heap == heap && gCurrTrack.object == part ? 1 : 0;
  DrawObjPart(heap, obj, &pressed, part, id, blinkState, full);
}

// The range status is worked out afresh for this draw and narrowed to the 16-bit state whose
// address the part takes.
void DrawRangePart(ObjHeap heap, ObjID obj, void* data, ObjID part, int32 blinkState, int32 full) {
  int16 out = int16(SetRangeStatus(heap, obj, data));
  DrawObjPart(heap, obj, &out, part, kPartRange, blinkState, full);
}

// The draw method of a single-value control: its contents in the blink state of the mode, then the
// base method's key-focus frame and grey-out.
int32 DrawControl(void (*contents)(ObjHeap, ObjID, void*, int32, int32), ObjHeap heap, ObjID obj, void* data,
                  ObjID siblings, int32 mode) {
  if (!Visible(heap, obj)) return 0;
  // Must come before BlinkState: outside a front panel it replaces the mode with the normal one,
  // so no blink phase is derived there. The contents are then drawn with full set to 1, which
  // includes the parts that do not blink.
  CheckDrawMode(heap, &mode);
  contents(heap, obj, data, BlinkState(heap, obj, mode), 1);
  return DDOODrawMethod(heap, obj, data, siblings, mode);
}

}  // namespace

extern "C" {

// Returns 1 when the frame encloses all a redraw inside it could touch: either there is no scale
// in front of the frame, or that scale's labels lie inside the frame's rectangle. The frame and
// its rectangle are handed out for a result of 0 too; without a frame they are 0 and an empty
// rectangle. Either output pointer may be null.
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
  // Parts are drawn from the end of the list to its start, so a smaller index lies further in
  // front. A scale at or behind the frame's index is drawn before the frame and its labels need no
  // check.
  if (OListFind(heap, parts, scale) >= OListFind(heap, parts, frame)) return 0;
  Rect labels;
  CalcScaleLabelBounds(heap, scale, &labels, 1);
  return RectContainsRect(&fr, &labels) ? 1 : 0;
}

// With full zero and a blink phase this is a blink step: blinking parts are drawn in that phase
// and the others are left as they are. Otherwise the part is drawn, in the given blink state if it
// can blink and in normal mode if not.
void DrawObjPart(ObjHeap heap, ObjID obj, void* data, ObjID part, int32 partId, int32 blinkState, int32 full) {
  const bool blinkable = BlinkIsBlinkPart(heap, obj, partId) != 0;
  const bool phase = blinkState == kDrawBlinkOn || blinkState == kDrawBlinkOff;
  if (!full && phase) {
    if (blinkable) (void)ODraw(heap, part, data, 0, blinkState);
    return;
  }
  (void)ODraw(heap, part, data, 0, blinkable ? blinkState : kDrawNormal);
}

// Blinking exists on front panels only, so the mode is overwritten for other heaps. On a front
// panel an unknown mode is reported but left as it is.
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
  // Stale marks are brought up to date before anything is painted.
  if (Flags(heap, obj) & kFPMarksStale) (void)OMarkUpdate(heap, obj);
  const RGBColor back = PanelObj<FrontPanelObject>(heap, obj)->background;
  if (gFPBackgroundMode != kFPBackNone && back < kTransparent) {
    Rect r{0, 0, 0, 0};
    // The rectangle starts out empty and stays so when the heap has no root, in which case nothing
    // is filled.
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
  // Items are drawn from last to first, so item 0 is drawn last and lies in front. The part loops
  // of the controls below keep the same order.
  for (int32 i = OListCount(heap, items) - 1; i >= 0; --i) {
    const ObjID item = OListAt(heap, items, i);
    if (!UsablePart(heap, item)) continue;
    // The handle is followed again for each item. A pointer kept from before the loop would be
    // stale if drawing an item moved the data space.
    void* data = *PanelObj<FrontPanelObject>(heap, obj)->dataSpace;
    if (ordering) DrawShown(heap, item, data, items, kDrawNormal);
    else (void)ODraw(heap, item, data, items, kDrawNormal);
  }
  return 0;
}

// The draw method of a data controller draws nothing of its own: it finds the value inside the
// panel's data space and passes it to the control. The incoming mode is not used; the control is
// drawn in normal mode.
int32 FPDCODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject)))) return 0;
  const FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, obj);
  const ObjID control = c->control;
  // The hidden flag that counts is the control's, which is why DrawShown clears it there.
  if (!UsablePart(heap, control) || Hidden(heap, control)) return 0;
  // A panel without a data space, or a controller without its item, shows the control without a
  // value: the panel may come from a file.
  if (data == nullptr || c->itemOffset == 0) {
    (void)DbgPrintf("FPDCODrawMethod: no data or no data offset");
    (void)ODraw(heap, control, nullptr, siblings, kDrawNormal);
    return 0;
  }
  // Stays null unless the type is known, data is the start of this heap's data space and the value
  // fits in it. The control is drawn in either case, without a value if this stays null.
  void* value = nullptr;
  Handle ds = GetFPDataSpace(heap);
  const TypeDescriptor* td = c->dco.typeId != 0 ? GetTypeDescByID(heap, TypeID(c->dco.typeId)) : nullptr;
  if (ds != nullptr && td != nullptr && *ds == data) {
    // The value lies behind the four bytes at the item's offset, at the place AlignDataOffset
    // gives for its type.
    const int64 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
    // The size is widened to 64 bits so that the sum below cannot wrap. A value of 8 bytes at
    // offset 16 needs a data space of at least 24 bytes.
    const int64 size = TypeDataSize(td);
    // A value outside the data space is drawn as none.
    if (at >= 0 && size >= 0 && at + size <= DZGetHandleSize(ds)) value = static_cast<uInt8*>(data) + at;
  }
  (void)ODraw(heap, control, value, siblings, kDrawNormal);
  return 0;
}

// The common last step of the controls' draw methods. It runs after the parts are drawn because
// the outline and the grey-out have to lie over them.
int32 DDOODrawMethod(ObjHeap heap, ObjID obj, void*, ObjID, int32) {
  if (Hidden(heap, obj)) return 0;
  // A dialog's default button (role 0) is framed one pixel outside its bounds.
  if (HeapRoot(heap) != nullptr && HeapRoot(heap)->dialogWatches != 0 && ObjClassOf(heap, obj) == kClassBoolean) {
    ObjID button = 0;
    (void)DlgGetRoleItem(heap, 0, &button);
    if (button == obj) {
      Rect r = Bounds(heap, obj);
      // A negative inset grows the rectangle: sides at 10 and 20 move to 9 and 21.
      RectInset(&r, -1, -1);
      (void)DSelectNormPen(kBlack, kBlack);
      (void)DFrameRect(&r);
    }
  }
  if (gShowKeyFocus == 0) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  // A printed panel shows no key focus.
  if (root != nullptr && root->keyFocus == obj && gFPBackgroundMode != kFPBackExtent) {
    // In a running dialog the control with the key focus is outlined without needing its own flag.
    // Elsewhere, and in a dialog panel open in edit mode, kObjKeyFocusShown must be set.
    const bool dialog = root->dialogWatches != 0 && (VIState(heap) & kVIStateEditMode) == 0;
    if ((Flags(heap, obj) & kObjKeyFocusShown) != 0 || dialog) FrameOutline(heap, obj);
  }
  if (Flags(heap, obj) & kObjGreyed) {
    // The grey-out comes after the outline, so the outline is greyed along with the contents. It
    // works towards the panel's background colour.
    Rect r = Bounds(heap, obj);
    (void)DGrayOutRect(&r, PanelBackColor(heap));
  }
  return 0;
}

int32 ClusterODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(ClusterObject)))) return 0;
  const bool ordering = OrderEditing(heap, obj);
  // While the order is edited, a cluster outside the visible area goes on, because its elements
  // are then drawn unclipped and may show although the cluster does not.
  if (!ordering && !Visible(heap, obj)) return 0;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    // Parts with ids above 8000 take the cluster's whole value and the caller's mode. The others
    // draw without a value, apart from the range part, which takes its status.
    if (id > 8000) {
      (void)ODraw(heap, part, data, 0, mode);
    } else if (id == kPartRange) {
      int16 out = int16(SetRangeStatus(heap, obj, data));
      (void)ODraw(heap, part, &out, 0, kDrawNormal);
    } else {
      (void)ODraw(heap, part, nullptr, 0, kDrawNormal);
    }
    // The elements are drawn directly after the content part. Parts nearer the start of the list
    // follow later and so lie over the elements.
    if (id != kContentRectID) continue;
    const ObjID items = PanelObj<ClusterObject>(heap, obj)->items;
    WSavedClip saved{};
    Rect content = Bounds(heap, part);
    // Elements may reach past the content rectangle and are cut off at it. During order editing
    // the clip is left alone so that the whole of each element shows, and the restore below is
    // skipped to match.
    if (!ordering) WLimitClip(&content, &saved);
    for (int32 k = OListCount(heap, items) - 1; k >= 0; --k) {
      const ObjID elem = OListAt(heap, items, k);
      if (!UsablePart(heap, elem) || (!ordering && Hidden(heap, elem))) continue;
      // Each element gets the address of its own member within the cluster's value.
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
    // The inner object is drawn directly behind the content part in this order, clipped to it and
    // without a value. Parts further forward in the list are drawn over it afterwards.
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

// An edit counts as pending only with both a text record and a key-focus object. ArrayODrawMethod
// asks before walking its cells, because the walk moves the element that the text belongs to.
int32 HeapTextEditPending(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->focusText != nullptr && root->keyFocus != 0 ? 1 : 0;
}

// Moves the text record of a pending edit from the cell (row, col) to the element's present cell
// after the drawing walk. It does nothing if the focus lies outside this array and element, if the
// element is back at the starting cell, or if the text already meets the cell's rectangle.
void ArrayFollowPendingEdit(ObjHeap heap, ObjID array, ObjID elem, int32 row, int32 col, int32 w, int32 h,
                            const Rect* cell) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->focusText == nullptr) return;
  // The key-focus control is the element or the array, or lies inside one of them.
  bool inside = false;
  ObjID o = root->keyFocus;
  // Climbs from the focus object through its owners. The limit of 64 steps ends the climb even
  // when the owners of a damaged heap form a ring.
  for (int32 depth = 0; depth < 64 && UsablePart(heap, o) && !inside; ++depth) {
    inside = o == elem || o == array;
    o = ObjHdr(heap, o)->owner;
  }
  if (!inside) return;
  const ArrayObject* a = PanelObj<ArrayObject>(heap, array);
  // With cells 40 wide, a text left at column 2 and the element now at column 1 give dh = (1 - 2)
  // * 40 = -40, one cell to the left.
  const int32 dh = (a->elemCol - col) * w, dv = (a->elemRow - row) * h;
  if (dh == 0 && dv == 0) return;
  TextRecord rec = reinterpret_cast<TextRecord>(root->focusText);
  Rect full{}, bounds{};
  TGetBoundsRect(rec, &full, &bounds);
  // A text record that the element's moves took along is with it already.
  if (RectSect(&bounds, cell, nullptr)) return;
  RectOffset(&bounds, dh, dv);
  // The shift is made only if it brings the text onto the cell. A text that would still miss it is
  // left where it is.
  if (RectSect(&bounds, cell, nullptr)) TOffset(rec, PackPoint(dv, dh));
}

// An array has a single element object, which is moved from cell to cell and drawn with each
// cell's value. The grid is drawn right after the content part, and the walk ends at the cell
// where it began, so the element's position is the same afterwards.
int32 ArrayODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(ArrayObject))) || !Visible(heap, obj)) return 0;
  ArrayGrid g;
  // An element that is the array itself would make the drawing call itself without end.
  const bool haveGrid = GetArrayGrid(heap, obj, &g) != 0 && g.element != obj && !Hidden(heap, g.element);
  Handle ds = IsFrontPanelHeap(heap) ? GetFPDataSpace(heap) : nullptr;
  if (ds != nullptr && *ds == nullptr) ds = nullptr;
  Handle arr = nullptr;
  // The array's value is the handle of its data. It is copied out bytewise, which needs no
  // alignment of data.
  if (data != nullptr) std::memcpy(&arr, data, sizeof arr);
  // Offset in the data space of a second handle, the one with the first index of each dimension.
  // An offset of 0, or one whose four bytes do not fit in the data space, leaves origins null, and
  // the index displays are then drawn without a value.
  const uInt32 rec = PanelObj<ArrayObject>(heap, obj)->itemOffset;
  Handle origins = nullptr;
  if (ds != nullptr && rec != 0 && int64(rec) + 4 <= DZGetHandleSize(ds))
    std::memcpy(&origins, static_cast<uInt8*>(*ds) + rec, sizeof origins);
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    // A parts list that names the array itself is guarded against as well, since drawing that part
    // would start the same method again.
    if (!UsablePart(heap, part) || Hidden(heap, part) || part == obj) continue;
    const int16 id = PartIdOf(heap, part);
    if (id == kPartIndexDisplay) {
      // An index display shows the first index of its dimension.
      const int32 d = ObjHdr(heap, part)->ordinal;
      void* index = nullptr;
      // The index of dimension d takes the four bytes at 4 + 4 * d. For d = 2 these are bytes 12
      // to 15, so the block must hold at least 16.
      if (origins != nullptr && *origins != nullptr && d >= 0 && 4 + 4 * int64(d) + 4 <= DZGetHandleSize(origins))
        index = static_cast<uInt8*>(*origins) + 4 + 4 * d;
      (void)ODraw(heap, part, index, 0, kDrawNormal);
    } else if (id == kPartRange) {
      int16 out = int16(SetRangeStatus(heap, obj, data));
      (void)ODraw(heap, part, &out, 0, kDrawNormal);
    } else {
      (void)ODraw(heap, part, nullptr, 0, kDrawNormal);
    }
    if (id != kContentRectID || !haveGrid) continue;
    // The walk below steps on from the current cell, so that cell must lie inside the grid before
    // it starts.
    ArrayClampCurrentCell(heap, obj, &g);
    const ObjID elem = g.element;
    // With the margin flag each cell's rectangle is grown by one pixel on every side before it is
    // greyed or outlined.
    const int32 gap = (Flags(heap, obj) & kObjArrayCellMargin) ? 1 : 0;
    const RGBColor grey = [&] {
      const RGBColor bg = PanelObj<CosmeticObject>(heap, part)->background;
      return bg >= kTransparent ? kTypeDefGrey : bg;
    }();
    const bool selection = (Flags(heap, obj) & kObjArraySelection) != 0;
    const bool editPending = HeapTextEditPending(heap) != 0;
    int32 editRow = -1, editCol = -1;
    PressedLookScope pressed;
    int32 force = gForceDisplay;
    // The one element object is shown with many values in turn. If neighbouring cells hold equal
    // values, a display that skips unchanged values would leave the second cell empty. The former
    // setting is put back after the walk.
    gForceDisplay = 1;
    const int32 n = g.rows * g.cols;
    ArrayCellWalk cells;
    (void)ArrayCellWalkInit(heap, obj, &cells);
    Rect cell{};
    for (int32 k = 0; k < n; ++k) {
      // Looked up again for every cell, so no pointer into the heap is kept across the drawing of
      // the cell before.
      ArrayObject* a = PanelObj<ArrayObject>(heap, obj);
      // Each round goes to the next cell and wraps at the end of a row and of the grid. With 2
      // rows, 3 columns and the element at (1,1), the order is (1,2), (0,0), (0,1), (0,2), (1,0),
      // (1,1): every cell once, ending at the start.
      int32 row = a->elemRow, col = a->elemCol + 1, dv = 0, dh = g.w;
      if (col >= g.cols) {
        col = 0;
        // Back to the first column: with 3 columns of width 40 the element moves by -80.
        dh = -(g.cols - 1) * g.w;
        dv = g.h;
        if (++row >= g.rows) {
          row = 0;
          dv = -(g.rows - 1) * g.h;
        }
      }
      // The cell is recorded along with the move. ArrayFollowPendingEdit later reads the element's
      // place from these two fields.
      a->elemRow = int16(row);
      a->elemCol = int16(col);
      if (dv != 0 || dh != 0) (void)OOffset(heap, elem, PackPoint(dv, dh));
      cell = Bounds(heap, elem);
      RectInset(&cell, -gap, -gap);
      uInt16 boolWord = 0;
      void* value = arr != nullptr ? ArrayCellWalkElement(&cells, arr, row, col, &boolWord) : nullptr;
      // No value means that the cell lies beyond the array's data. It shows the default element,
      // when the array has a record in the data space, and is greyed afterwards.
      const bool past = value == nullptr;
      if (past && rec != 0) value = ArrayDefaultElement(heap, obj, &boolWord);
      // The last round is the current cell again, so the pressed look is given back just before
      // that cell is drawn and the cells before it are drawn without it.
      if (k == n - 1) pressed.Restore();
      (void)ODraw(heap, elem, value, 0, kDrawNormal);
      // Remembers the first cell of the walk, the starting point from which a pending edit's text
      // is later carried to the element's final cell.
      if (editPending && editRow < 0) {
        editRow = row;
        editCol = col;
      }
      if (past) {
        // The element may leave a transparent pen, which greys out nothing.
        (void)DSelectNormPen(kBlack, kBlack);
        (void)DGrayOutRect(&cell, grey);
      }
      // The selection is drawn after the greying so that its sides keep their colour. The pen is
      // chosen per cell because drawing the next element may change it.
      if (selection) {
        const uInt32 mask = ArraySelectionEdges(heap, obj, ds);
        if (mask != 0) {
          (void)DSelectNormPen(kSelectionSides, kSelectionSides);
          DrawSelectionEdges(mask, &cell);
        }
      }
    }
    gForceDisplay = force;
    // Here cell still holds the rectangle of the last cell drawn, which is where the element
    // stands now.
    if (editPending && editRow >= 0) ArrayFollowPendingEdit(heap, obj, elem, editRow, editCol, g.w, g.h, &cell);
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
    // The inner control receives the value and the sibling list unchanged, since the Type
    // Definition adds only decoration around it.
    if (id == kPartTypeDefInner) {
      (void)ODraw(heap, part, data, siblings, mode);
    } else if (id == kPartRange) {
      // The range is judged on the inner control, which holds the limits; without one the value
      // counts as in range.
      int16 out = inner != 0 ? int16(SetRangeStatus(heap, inner, data)) : 0;
      (void)ODraw(heap, part, &out, 0, mode);
    } else {
      (void)ODraw(heap, part, nullptr, 0, mode);
    }
  }
  (void)DDOODrawMethod(heap, obj, data, siblings, mode);
  // This second greying covers the object as a whole and comes after the base method, so it also
  // lies over the key-focus outline.
  if (Flags(heap, obj) & kTypeDefGreyed) {
    Rect r = Bounds(heap, obj);
    (void)DGrayOutRect(&r, kTypeDefGrey);
  }
  return 0;
}

// In a dialog the item's drawing is left to the dialog's event filter, which is sent the item's
// position and rectangle. Anywhere else a placeholder is drawn: a framed white box with the item's
// size, such as 120x40.
void UserItemDrawContents(ObjHeap heap, ObjID obj) {
  Rect r = Bounds(heap, obj);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root != nullptr && root->dialogWatches != 0) {
    WEvent e{};
    e.code = kEventDrawUserItem;
    e.window = root->window;
    // The position counts from 1 in the order of the panel's controllers. It stays 0 when no
    // controller holds this item.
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
    // The rectangle's bytes follow the position, starting at the second data word.
    std::memcpy(&e.data[1], &r, sizeof r);
    (void)WSendEvent(&e);
    return;
  }
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&r);
  // Large enough: the sides are differences of 16-bit coordinates, so each takes six characters at
  // most.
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
  // Index of the look: 0 off, 1 on, 2 pressed while on, 3 pressed while off. Without a value the
  // off look is used, or look 2 while pressed.
  int16 state;
  uInt16 word = 0;
  if (data != nullptr) std::memcpy(&word, data, 2);
  // The value is true when the top bit of its 16-bit word is set: 0x8000 is true and 0x0001 is
  // false.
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
      // The text is not drawn through DrawObjPart, so the blink rule of that function is repeated
      // here: a blink step leaves a text alone that does not blink.
      if (!full && phase && !blinkable) continue;
      // When the button lies behind the text it was met earlier in the loop and is at hand.
      // Otherwise it is looked up, because BoolDrawText needs the button's fill colour.
      const int32 mode = blinkable ? blinkState : kDrawNormal;
      (void)BoolDrawText(heap, part, button != 0 ? button : OFindPart(heap, obj, kPartBoolean1, 0), &state, full, mode);
    } else {
      DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
    }
  }
}

// Draws the Boolean's text, in a contrasting colour if it would vanish on the button. The colour
// is changed in the text record for the length of the drawing and then put back together with the
// selection. With full zero and several strings the new state goes through oDisplayVal, and the
// result is that method's.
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
    // All three must hold for the text to be unreadable: it overlaps the button, its own
    // background is transparent, and its colour equals the button's fill.
    if (RectSect(&tr, &br, nullptr) && back >= kTransparent && CosmGetFillColor(heap, button) == fore) {
      changed = true;
      // Black text turns white and any other colour turns black.
      const uInt32 contrast = fore == kBlack ? kWhite : kBlack;
      if (fore == kBlack) gInverseText = 1;
      (void)TGetSelection(rec, &selStart, &selEnd);
      const ObjHeapHdrExtension* root = HeapRoot(heap);
      const bool editing = root != nullptr && root->keyFocus == text && root->focusText == rec;
      // The style is applied to the selection, so the whole text is selected first. While this
      // very text is being edited its selection is left alone.
      if (!editing) TSetSelection(rec, 0, 0x7FFFFFFF);
      TSetStyle(rec, &contrast, nullptr, 0);
    }
  }
  int32 result = 0;
  bool single = true;
  if (ObjIDInUse(heap, text, int32(sizeof(MultiLabelObject))) && IsKindOfClass(heap, text, kClassMultiLabel)) {
    Handle list = PanelObj<MultiLabelObject>(heap, text)->itemTexts;
    uInt32 count = 1;
    // The string list starts with its 32-bit count. A missing or too short list counts as one
    // string.
    if (list != nullptr && *list != nullptr && AZGetHandleSize(list) >= 4) std::memcpy(&count, *list, 4);
    // The string number is clamped to the list, so a one-string label shows the same text in every
    // state. It is drawn outright instead of being handed a new state.
    single = count == 1;
  }
  if (single || full) (void)ODraw(heap, text, state, 0, mode);
  else result = ODisplayVal(heap, text, 0, state);
  if (changed) {
    // The record is read from the label again rather than reused across the draw. The old colour
    // then goes over the whole text, and the former selection is set last because restoring the
    // colour needs everything selected.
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

bool ShowsDefaultButtonFrame(ObjHeap heap, ObjID obj) {
  if (!IsFrontPanelHeap(heap) || HeapRoot(heap) == nullptr) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root->window == nullptr || root->window != WGetFocus()) return false;
  ObjID button = 0;
  (void)DlgGetRoleItem(heap, 0, &button);
  if (button != obj) return false;
  if (VIState(heap) & kVIStateEditMode) return false;
  // A button with colours of its own is framed only if the root's window flags ask for it.
  if (!HasOnlyDefaultColors(heap, obj) && !(uInt16(root->windowFlags) & kRootDefaultFrame)) return false;
  const ObjID focus = root->keyFocus;
  // Any Boolean with the key focus suppresses the frame, so the default mark does not compete with
  // the button that is focused.
  return !(focus != 0 && ObjIDInUse(heap, focus, 0) && IsKindOfClass(heap, focus, kClassBoolean));
}

int32 BoolODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  const int32 r = DrawControl(BoolDrawContents, heap, obj, data, siblings, mode);
  // The panel's default button is framed while its window has the keyboard focus.
  if (Visible(heap, obj) && ShowsDefaultButtonFrame(heap, obj)) {
    Rect around = Bounds(heap, obj);
    RectInset(&around, -1, -1);
    // The grown rectangle is tested again, since the frame lies one pixel outside the bounds
    // tested above.
    if (WRectVisible(&around)) {
      (void)DSelectNormPen(kBlack, kBlack);
      (void)ODragOutline(heap, obj, heap, 0, kOutlineFrame);
    }
  }
  return r;
}

// ---- Numeric and Color Box ----

void StdNumDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full) {
  const int32 type = NumTypeOf(heap, obj);
  const int16 format =
      ObjIDInUse(heap, obj, int32(sizeof(NumericObject))) ? PanelObj<NumericObject>(heap, obj)->displayWord : 0;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    switch (id) {
      case 2:
      case 3:
      case 4:
      case 5: {
        int16 pressed = gCurrTrack.heap == heap && gCurrTrack.object == part ? 1 : 0;
        DrawObjPart(heap, obj, &pressed, part, id, blinkState, full);
        break;
      }
      case kPartTextDisplay: {
        // Room for a converted number of any width, aligned for a double. It starts as zeros, so a
        // numeric without a value formats this buffer and shows zero.
        alignas(8) uInt8 value[32] = {};
        const void* v = value;
        // Data of another type (a damaged panel) has no units and shows no digits.
        if (data != nullptr && type >= 1 && type <= 30) v = ConvertUnitData(heap, obj, data, 0, value) ? value : data;
        NumText t;
        t.length = type >= 1 && type <= 30 ? FormatNumber(v, type, format, t.text, int32(sizeof t.text)) : 0;
        if (t.length < 0) t.length = 0;
        DrawObjPart(heap, obj, &t, part, id, blinkState, full);
        break;
      }
      case 15: {
        // Format words 65 to 68 select looks 0 to 3, so 67 gives 2. Other words show look 0.
        int16 radix = format >= 65 && format <= 68 ? int16(format - 65) : 0;
        DrawObjPart(heap, obj, &radix, part, id, blinkState, full);
        break;
      }
      case kPartColor: {
        if (!ObjIDInUse(heap, part, int32(sizeof(CosmeticObject)))) break;
        RGBColor c = 0;
        if (data != nullptr && type != 0) NumConvert(type, data, 7, &c);
        // The swatch and its mark are painted before the part itself. The part then gets the
        // transparent colour and leaves them visible.
        if (data != nullptr && c == kTransparent) {
          // The transparent mark: a white swatch with the colour pop-up's black "T".
          Rect r = Bounds(heap, part);
          (void)DSelectNormPen(kWhite, kWhite);
          (void)DPaintRect(&r);
          (void)DSelectNormPen(kBlack, kBlack);
          CMenuDrawTransparentMark(&r, 1);
        } else {
          // The upper byte is cut off: 0x12345678 becomes 0x345678. Left in, it could make a plain
          // colour compare as transparent.
          c = data != nullptr ? (c & 0xFFFFFF) : 0;
        }
        // The value's colour is stored in the part as both of its colours, so the part draws as a
        // plain area and keeps the colour for later draws.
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
      default: DrawObjPart(heap, obj, nullptr, part, id, blinkState, full); break;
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
      // The text part takes the address of the long string and not its handle. A block shorter
      // than four bytes has no length word and is drawn as no text.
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
  // The ring's value is converted to an unsigned 16-bit item number, whatever numeric type it has.
  // Without a readable value the item stays 0.
  if (data != nullptr && type != 0) NumConvert(type, data, kTDU16, &item);
  Rect clip{0, 0, 0, 0};
  bool clipped = false;
  const ObjID parts = PartsOf(heap, obj);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part) || Hidden(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    switch (id) {
      case 2:
      case 3:
      case 4:
      case 5: DrawArrow(heap, obj, part, id, blinkState, full); break;
      case kPartTextDisplay: {
        NumText t;
        PlainNumberText(heap, obj, data, &t);
        DrawObjPart(heap, obj, &t, part, id, blinkState, full);
        break;
      }
      case kPartItemTexts: DrawObjPart(heap, obj, &item, part, id, blinkState, full); break;
      case kContentRectID:
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        clip = Bounds(heap, part);
        // One pixel is taken off each side so that item pictures do not paint over the border. The
        // clip applies only to pictures in front of the content part, which this loop reaches
        // after it.
        RectInset(&clip, 1, 1);
        clipped = true;
        break;
      case kPartItemPictures: {
        if (!clipped) {
          DrawObjPart(heap, obj, &item, part, id, blinkState, full);
          break;
        }
        // The clip is narrowed within the one already set, so a picture cannot leave an outer
        // limit such as a cluster's content. The saved clip is put back at once so that later
        // parts are not cut.
        const Rect saved = gPort.clipRect;
        Rect c{0, 0, 0, 0};
        (void)RectSect(&saved, &clip, &c);
        (void)DSetClip(&c);
        DrawObjPart(heap, obj, &item, part, id, blinkState, full);
        Rect back = saved;
        (void)DSetClip(&back);
        break;
      }
      case kPartRange: DrawRangePart(heap, obj, data, part, blinkState, full); break;
      default: DrawObjPart(heap, obj, nullptr, part, id, blinkState, full); break;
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
  // The value is a path reference. It is turned into text for the text part, which is either drawn
  // or, with draw zero, shown through oDisplayVal, whose result is returned. Drawing itself
  // returns 0.
  Path p = nullptr;
  if (data != nullptr) std::memcpy(&p, data, sizeof p);
  LStrHandle s = nullptr;
  MgErr err = kNoErr;
  Path empty = nullptr;
  if (p == nullptr) {
    // A null path is shown like an empty one. The temporary path belongs to this function and is
    // disposed as soon as its text is made.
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
    // When no text can be made the error number is shown in its place, for example ?2 for error 2.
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
  // The string may be disposed only now, because shown points into it while the part is drawn.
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
      // No data means there is nothing to judge, so no diagonal is drawn. A null path in existing
      // data does get one.
      if (data == nullptr || (p != nullptr && FIsPath(p))) continue;
      // Not a path: a diagonal over the part, lower left to upper right.
      const Rect r = Bounds(heap, part);
      const int32 w = r.right - r.left, h = r.bottom - r.top;
      const int32 m = w < h ? w : h;
      // About a quarter of the shorter side is left free above and below. For a part 30 wide and
      // 20 high, q is (10 + 1) / 2 = 5, and the line runs from left, bottom - 6 to right - 1, top
      // + 5.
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
        // The scale part doubles as the colour table: the value, or 0 without one, is looked up
        // there. The result is stored as the part's background before the part is drawn; without a
        // scale it is 0.
        PanelObj<CosmeticObject>(heap, part)->background = ramp != 0 ? ColorRampValueToColor(heap, ramp, v) : 0;
        DrawObjPart(heap, obj, nullptr, part, id, blinkState, full);
        break;
      }
      case kPartRange: DrawRangePart(heap, obj, data, part, blinkState, full); break;
      default: DrawObjPart(heap, obj, nullptr, part, id, blinkState, full); break;
    }
  }
}

int32 ColorRampODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode) {
  return DrawControl(ColorRampDrawContents, heap, obj, data, siblings, mode);
}

}  // extern "C"

// ---- Slide and Knob ----

namespace {

// Needle flags of a knob: where the tip lies in the needle's rectangle (spanned from the centre).
constexpr uInt32 kKnobTipLeft = 0x2000000, kKnobTipBottom = 0x1000000;
// Both tip bits together, used to clear the old direction before a new one is set.
constexpr uInt32 kKnobTipFlags = kKnobTipLeft | kKnobTipBottom;
// Fill flags: from the high end, from the neighbouring needle, repaint only the changed strips.
constexpr uInt32 kFillFromHigh = 0x400000, kFillFromNeighbour = 0x800000, kFillStrips = 0x2;
// OLayoutParts modes.
constexpr int32 kLayoutRedraw = 1, kLayoutDisplays = 2, kLayoutSetPort = 4;
// The mode bits that OLayoutParts accepts; it reports and ignores a call with any other bit.
constexpr int32 kLayoutModes = kLayoutRedraw | kLayoutDisplays | kLayoutSetPort;
// Large enough for the widest numeric: stands for a missing value.
constexpr uInt8 kZeroValue[32] = {};

bool IsKnob(ObjHeap heap, ObjID obj) { return IsKindOfClass(heap, obj, kClassKnob) != 0; }

const TypeDescriptor* TypeOf(ObjHeap heap, ObjID obj) {
  const TypeID id = TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId);
  return id != 0 ? GetTypeDescByID(heap, id) : nullptr;
}
bool IsClusterType(const TypeDescriptor* td) {
  // The size test makes sure that the member count behind the type's head may be read.
  return td != nullptr && td->code == kTDCluster && td->size >= kTDMembersOffset;
}

// Element i of a slide's value: its data offset and type. A value that is not a cluster has one
// element, the value itself; false for an element the type does not have.
bool SlideElement(const TypeDescriptor* td, int32 i, int32* offset, const TypeDescriptor** elem) {
  *offset = 0;
  *elem = td;
  // For a plain value only element 0 exists, at offset 0 and with the type itself.
  if (!IsClusterType(td)) return i == 0;
  int16 count = 0;
  std::memcpy(&count, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  if (i < 0 || i >= count || TypeNthElem(td, i) == nullptr) return false;
  *offset = ClusterElemOffset(elem, 0, i);
  // ClusterElemOffset moves elem on to the member's type. If elem still points at the cluster, no
  // member was found.
  return *elem != td;
}

// Without a type the code of a double is assumed, so the zero bytes that stand for a missing value
// are read as 0.0.
int32 ElementCode(const TypeDescriptor* elem) { return elem != nullptr ? (elem->code & 0xEF) : kTDDbl; }
// The numeric codes a scale maps to pixels: 8-, 16- and 32-bit integers and the three floats.
bool ScaleMapsCode(int32 code) {
  return (code >= kTDI8 && code <= kTDI32) || (code >= kTDU8 && code <= kTDU32) || (code >= kTDSgl && code <= kTDExt);
}

ImageNumber HousingOf(ObjHeap heap, ObjID slide) {
  // The housing is an offscreen copy of what lies behind the needles: frame, scale and travel
  // parts. SlideDrawContents fills it, and needles are erased by copying from it. 0 means no
  // image.
  return ImageNumber(PanelObj<SlideObject>(heap, slide)->housingImage);
}
void SetHousing(ObjHeap heap, ObjID slide, ImageNumber n) {
  PanelObj<SlideObject>(heap, slide)->housingImage = uInt32(n);
}

// Grows u to cover r as well. Empty rectangles need their own cases: taken as a corner at 0,0 they
// would stretch the union to the origin.
void Join(const Rect& r, Rect* u) {
  if (RectIsEmpty(&r)) return;
  if (RectIsEmpty(u)) {
    *u = r;
    return;
  }
  u->top = r.top < u->top ? r.top : u->top;
  u->left = r.left < u->left ? r.left : u->left;
  u->bottom = r.bottom > u->bottom ? r.bottom : u->bottom;
  u->right = r.right > u->right ? r.right : u->right;
}

// Runs draw with the clip cut down to r (kept when r is null), then puts the clip back.
template <typename F> void Clipped(const Rect* r, F draw) {
  if (r == nullptr) {
    draw();
    return;
  }
  // The former clip is kept and set again after the draw, so calls may be nested.
  const Rect saved = gPort.clipRect;
  Rect c{0, 0, 0, 0};
  (void)RectSect(&saved, r, &c);
  (void)DSetClip(&c);
  draw();
  Rect back = saved;
  (void)DSetClip(&back);
}

// Copies the housing image over the rectangle (cut to the frame when one is given).
void EraseFromHousing(ImageNumber housing, Rect r, const Rect* frame) {
  if (housing == 0 || RectIsEmpty(&r)) return;
  if (frame != nullptr && !RectSect(&r, frame, &r)) return;
  // Source and destination are the same rectangle, because the housing image uses the coordinates
  // of the panel.
  Rect src = r;
  (void)IDraw(housing, &src, &r, kBlack, kWhite, kBlack, kWhite);
}

WindowRef PanelWindowOf(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? root->window : nullptr;
}

void InvalInPanel(ObjHeap heap, const Rect& r) {
  if (RectIsEmpty(&r)) return;
  if (WindowRef w = PanelWindowOf(heap)) WInvalRect(w, &r);
}

// The rectangle from a knob's centre to a tip, and the tip flags that say where the tip lies.
Rect KnobNeedleRect(Point centre, Point tip, uInt32* flags) {
  // Right and bottom sides are exclusive, so the far ends get one pixel more. With the centre at v
  // 50, h 50 and the tip at v 20, h 70 the result is top 20, left 50, bottom 51, right 71, with no
  // flag set.
  switch (PtQuadrant(tip, centre)) {
    case 1: *flags = 0; return Rect{tip.v, centre.h, int16(centre.v + 1), int16(tip.h + 1)};
    case 2: *flags = kKnobTipLeft; return Rect{tip.v, tip.h, int16(centre.v + 1), int16(centre.h + 1)};
    case 3: *flags = kKnobTipLeft | kKnobTipBottom; return Rect{centre.v, tip.h, int16(tip.v + 1), int16(centre.h + 1)};
    default: *flags = kKnobTipBottom; return Rect{centre.v, centre.h, int16(tip.v + 1), int16(tip.h + 1)};
  }
}

// One pass of OLayoutParts over a slide or knob.
struct Layout {
  ObjHeap heap;
  ObjID slide;
  int32 mode;
  bool knob;
  // An array moves its one slide from cell to cell, so equal old and new values say nothing about
  // what is on the screen. With this set, the shortcuts for unchanged values and places are not
  // taken.
  bool inArray;
  bool horizontal;
  const TypeDescriptor* td;
  ObjID scale;
  // Place of the scale's map in the heap, used for every value turned into a pixel or a point. It
  // has meaning only while scale is not 0.
  uInt32 mapOffset;
  // The areas that moved parts have left and have come to occupy. Redraw treats them separately:
  // the old one is erased from the housing, while the new one matters for whether drawing may stay
  // inside the frame.
  Rect oldArea{0, 0, 0, 0};
  Rect newArea{0, 0, 0, 0};
  // Set once a needle or fill has new bounds; without it OLayoutParts does not redraw.
  bool moved = false;
  int32 result = 0;

  // The rectangle moved along the slide's axis so that its centre lies on the pixel.
  Rect Along(Rect r, int16 pixel) const {
    if (horizontal) {
      const int32 w = r.right - r.left;
      // A needle 9 pixels wide at pixel 50 goes from 46 to 55, as half of 9 is rounded down to 4.
      r.left = int16(pixel - w / 2);
      r.right = int16(r.left + w);
    } else {
      const int32 h = r.bottom - r.top;
      r.top = int16(pixel - h / 2);
      r.bottom = int16(r.top + h);
    }
    return r;
  }
  int16 Pixel(int32 code, const void* value) const {
    int16 px = 0;
    // A missing value is mapped from zero bytes and so lands where the scale puts 0, or at the
    // nearer end of the scale.
    MapValueToPixelClamped(heap, mapOffset, code, value != nullptr ? value : kZeroValue, &px);
    return px;
  }

  void SlideNeedle(int32 i, int32 code, const void* oldV, const void* newV) {
    const ObjID needle = OFindPart(heap, slide, kPartNeedle, i);
    if (needle == 0 || scale == 0) return;
    const Rect cur = Bounds(heap, needle);
    const Rect now = Along(cur, Pixel(code, newV));
    // With an old value the former place is worked out from it. Without one the needle's present
    // bounds are taken.
    const Rect before = oldV != nullptr ? Along(cur, Pixel(code, oldV)) : cur;
    if (RectEqual(&now, &before) && !inArray) return;
    Join(before, &oldArea);
    Join(now, &newArea);
    (void)OSetBounds(heap, needle, &now, 0);
    moved = true;
  }

  // 0 when the old needle rectangle can be erased in place; else it was invalidated (0x20000).
  int32 KnobEraseCheck(Rect r) {
    ObjID frame = 0;
    Rect fr;
    // If the frame covers the slide, the part of the old rectangle outside it is cut off, as
    // nothing of the slide shows there.
    if (GetObjFrameRect(heap, slide, &frame, &fr) == 1) (void)RectSect(&r, &fr, &r);
    // Erasing in place needs a frame that nothing overlaps and a rectangle that lies inside it.
    // Otherwise foreign pixels could be painted over, and the window is left to redraw the area.
    if (frame != 0 && (Flags(heap, frame) & kObjOverlapped) == 0 && (RectIsEmpty(&r) || RectContainsRect(&r, &fr)))
      return 0;
    InvalInPanel(heap, r);
    return kDisplayInvalidated;
  }

  // A knob's needle is a line kept as a rectangle from the centre to the tip, with two flags for
  // the tip's corner. Both must be changed together, or the line would point along the wrong
  // diagonal.
  void KnobNeedle(int32 i, int32 code, const void* oldV, const void* newV) {
    const ObjID needle = OFindPart(heap, slide, kPartNeedle, i);
    if (needle == 0 || scale == 0) return;
    const ScaleMap* map = ScaleMapOf(heap, scale);
    if (map == nullptr) return;
    const Point centre{map->centreV, map->centreH};
    const int32 radius = int32(PanelObj<KnobObject>(heap, slide)->needleRadius);
    Point tip;
    ValueToArcPoint(heap, mapOffset, code, radius, newV != nullptr ? newV : kZeroValue, &tip);
    Rect before = Bounds(heap, needle);
    Point oldTip;
    // Without an old value the old tip is read back from the needle's rectangle and flags, the
    // reverse of KnobNeedleRect; the minus ones undo its exclusive sides.
    if (oldV == nullptr) {
      const uInt32 f = Flags(heap, needle);
      oldTip.h = (f & kKnobTipLeft) ? before.left : int16(before.right - 1);
      oldTip.v = (f & kKnobTipBottom) ? int16(before.bottom - 1) : before.top;
    } else {
      ValueToArcPoint(heap, mapOffset, code, radius, oldV, &oldTip);
      uInt32 unused;
      before = KnobNeedleRect(centre, oldTip, &unused);
    }
    if (oldTip.h == tip.h && oldTip.v == tip.v && !inArray) return;
    // An almost level or upright needle gives a very thin rectangle. It is widened before erasing,
    // so that rows 50 to 51 become 49 to 52 and a line wider than one pixel leaves no traces.
    if (before.bottom - before.top < 3) before.top = int16(before.top - 1), before.bottom = int16(before.bottom + 1);
    if (before.right - before.left < 3) before.left = int16(before.left - 1), before.right = int16(before.right + 1);
    bool erased = false;
    if (mode & kLayoutRedraw) {
      const int32 check = KnobEraseCheck(before);
      result |= check;
      if (check == 0) {
        const ImageNumber housing = HousingOf(heap, slide);
        if (housing != 0 && (Flags(heap, slide) & kSlideImageStale) == 0) EraseFromHousing(housing, before, nullptr);
        erased = true;
      }
    }
    // An old place already dealt with by erasing is not handed to Redraw a second time.
    if (!erased) Join(before, &oldArea);
    uInt32 tipFlags;
    const Rect now = KnobNeedleRect(centre, tip, &tipFlags);
    ObjHdr(heap, needle)->flags = (Flags(heap, needle) & ~kKnobTipFlags) | tipFlags;
    (void)OSetBounds(heap, needle, &now, 0);
    Join(now, &newArea);
    moved = true;
  }

  // The value of element k of data as a double (0.0 without data or element).
  double ElementValue(const void* data, int32 k) const {
    double v = 0.0;
    int32 off;
    const TypeDescriptor* elem;
    if (data != nullptr && td != nullptr && SlideElement(td, k, &off, &elem) && ScaleMapsCode(ElementCode(elem)))
      NumConvert(ElementCode(elem), static_cast<const uInt8*>(data) + off, kTDDbl, &v);
    return v;
  }

  void Fills(const void* newV) {
    const ScaleMap* map = scale != 0 ? ScaleMapOf(heap, scale) : nullptr;
    // Knobs have no fills to lay out, and without a map there are no pixels to place them at.
    if (knob || map == nullptr) return;
    // A scale may run from its larger to its smaller value, so the ends are sorted before values
    // are clamped to them.
    const double hi = map->firstValue > map->lastValue ? map->firstValue : map->lastValue;
    const double lo = map->firstValue > map->lastValue ? map->lastValue : map->firstValue;
    const bool cluster = IsClusterType(td);
    const ObjID parts = PartsOf(heap, slide);
    for (int32 n = 0; n < OListCount(heap, parts); ++n) {
      const ObjID fill = OListAt(heap, parts, n);
      if (!UsablePart(heap, fill) || PartIdOf(heap, fill) != kPartSlideFill || Hidden(heap, fill)) continue;
      const int32 k = ObjHdr(heap, fill)->ordinal;
      const uInt32 ff = Flags(heap, fill);
      double value = ElementValue(newV, k);
      value = value < lo ? lo : (value > hi ? hi : value);
      // A NaN fails both comparisons of the clamp and would pass through; it is treated as the low
      // end.
      if (value != value) value = lo;
      double base = (ff & kFillFromHigh) ? hi : lo;
      if ((ff & kFillFromNeighbour) && cluster) {
        // Finds the nearest needle on the side the fill starts from. On a scale from 0 to 10 with
        // needles at 3 and 7, the fill of 7 from the low side starts at 3, and the fill of 3 from
        // the high side starts at 7. With no needle there, the end of the scale stays the base.
        for (int32 j = 0; j < SlideNeedleCount(heap, slide); ++j) {
          if (j == k || OFindPart(heap, slide, kPartNeedle, j) == 0) continue;
          const double v = ElementValue(newV, j);
          if (!(ff & kFillFromHigh) && base < v && v < value) base = v;
          if ((ff & kFillFromHigh) && value < v && v < base) base = v;
        }
      }
      const double ends[2] = {value, base};
      int16 px[2] = {0, 0};
      MapValuesToPixels(heap, mapOffset, kTDDbl, ends, 8, 2, px, 2);
      // Pixels may fall as values rise, so they are sorted. Values at pixels 80 and 20 give the
      // span from 20 to 81, the far side being exclusive.
      const int16 a = px[0] < px[1] ? px[0] : px[1], b = int16((px[0] < px[1] ? px[1] : px[0]) + 1);
      const Rect cur = Bounds(heap, fill);
      Rect now = cur;
      if (horizontal) now.left = a, now.right = b;
      else now.top = a, now.bottom = b;
      if (!RectEqual(&now, &cur) || inArray) {
        (void)OSetBounds(heap, fill, &now, 0);
        moved = true;
        if (ff & kFillStrips) Strips(cur, now);
        else Join(cur, &oldArea), Join(now, &newArea);
      }
      // A plain value has one element and so needs one fill; the others are not looked at.
      if (!cluster) break;
    }
  }

  // The strips between the old and new place of each moved edge of a fill: to the old area where
  // the fill shrank, to the new area where it grew.
  void Strips(const Rect& cur, const Rect& now) {
    const int16 c0 = horizontal ? cur.left : cur.top, c1 = horizontal ? cur.right : cur.bottom;
    const int16 n0 = horizontal ? now.left : now.top, n1 = horizontal ? now.right : now.bottom;
    // A piece of the fill between two pixels along the axis, keeping the fill's sides across it.
    auto strip = [&](int16 from, int16 to) {
      Rect r = now;
      if (horizontal) r.left = from, r.right = to;
      else r.top = from, r.bottom = to;
      return r;
    };
    // A fill from 20 to 60 that grows to 80 adds only 60 to 80 to the new area. If it shrinks to
    // 40, only 40 to 60 goes to the old area.
    if (n0 < c0) Join(strip(n0, c0), &newArea);
    if (n0 > c0) Join(strip(c0, n0), &oldArea);
    if (n1 > c1) Join(strip(c1, n1), &newArea);
    if (n1 < c1) Join(strip(n1, c1), &oldArea);
  }

  // Shows the moved parts at once if that can be done inside an unobstructed frame, and otherwise
  // invalidates both areas and reports it in result.
  void Redraw(void* newV, int32 blink) {
    ObjID frame = 0;
    Rect fr;
    if (GetObjFrameRect(heap, slide, &frame, &fr) == 1) {
      if (!RectSect(&oldArea, &fr, &oldArea)) oldArea = Rect{0, 0, 0, 0};
      if (!RectSect(&newArea, &fr, &newArea)) newArea = Rect{0, 0, 0, 0};
    }
    const bool opaque = frame != 0 && (Flags(heap, frame) & kObjOverlapped) == 0;
    auto inside = [&](const Rect& r) { return RectIsEmpty(&r) || RectContainsRect(&r, &fr); };
    if (opaque && inside(oldArea) && inside(newArea)) {
      const ImageNumber housing = HousingOf(heap, slide);
      // With a current housing image the old area is copied back and only the needles, fills and
      // parts in front of them are drawn. With none, or a stale one, drawing starts at the frame,
      // which also covers the old needles.
      if (housing != 0 && (Flags(heap, slide) & kSlideImageStale) == 0) {
        EraseFromHousing(housing, oldArea, &fr);
        SlideDrawContents(heap, slide, newV, kPartNeedle, blink, 1);
      } else {
        Clipped(&fr, [&] { SlideDrawContents(heap, slide, newV, kPartFrame, blink, 1); });
      }
      return;
    }
    InvalInPanel(heap, oldArea);
    InvalInPanel(heap, newArea);
    result |= kDisplayInvalidated;
  }
};

// A layout pass of the slide: its scale's map when it has a usable scale, else no scale.
Layout NewLayout(ObjHeap heap, ObjID slide, int32 mode, bool knob) {
  Layout L{heap,
           slide,
           mode,
           knob,
           FindEnclosingArray(heap, slide) != 0,
           (Flags(heap, slide) & kObjSlideHorizontal) != 0,
           TypeOf(heap, slide),
           OFindPart(heap, slide, kPartScale, 0),
           0};
  // A scale object too small to have a map is treated like no scale, so that the offset of 0 is
  // not used as a map.
  if (L.scale != 0 && ObjIDInUse(heap, L.scale, int32(sizeof(ScaleObject))))
    L.mapOffset = PanelObj<ScaleObject>(heap, L.scale)->mapOffset;
  else L.scale = 0;
  return L;
}

}  // namespace

extern "C" {

// The look number of a needle. On a slide, 1 marks a needle that is not the active one of a
// control with several, and 0 the rest. On a knob, 0 is the active needle of such a control and 1
// the rest, with 2 added for the other diagonal.
int32 SlidePartDrawStyle(ObjHeap heap, ObjID slide, ObjID needle) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject))) || !UsablePart(heap, needle)) return 0;
  const bool cluster = IsClusterType(TypeOf(heap, slide));
  const bool control = (Flags(heap, slide) & kObjIndicator) == 0;
  const bool current = uInt32(ObjHdr(heap, needle)->ordinal) == PanelObj<SlideObject>(heap, slide)->needleIndex;
  if (!IsKnob(heap, slide)) return cluster && control && !current ? 1 : 0;
  int32 style = cluster && control && current ? 0 : 1;
  const uInt32 tip = Flags(heap, needle) & kKnobTipFlags;
  // One flag alone means lower right or upper left, both on the diagonal from upper left to lower
  // right. A knob with a single needle pointing to the upper left gets 1 + 2 = 3.
  if (tip == kKnobTipBottom || tip == kKnobTipLeft) style += 2;
  return style;
}

// Puts needles and fills where the new value wants them. Mode 0 only sets their bounds; the mode
// bits add the redraw, the digital displays and setting up the window's port. The old value may be
// null, in which case the needles' present bounds count as the old places.
int32 OLayoutParts(ObjHeap heap, ObjID slide, void* oldData, void* newData, int32 mode) {
  if (mode & ~kLayoutModes) {
    (void)MG_FAILURE("OLayoutParts: not a layout mode");
    return 0;
  }
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject)))) return 0;
  const bool knob = IsKnob(heap, slide);
  if (knob && !ObjIDInUse(heap, slide, int32(sizeof(KnobObject)))) return 0;
  // The caller's last old rectangle is kept through the pass and put back at the end, whatever the
  // layout calls do to it.
  const Rect keptOldRect = gLastOldRect;
  WindowRec** savedPort = nullptr;
  if (mode & kLayoutSetPort) {
    WindowRef w = PanelWindowOf(heap);
    // Saves the current port. The matching WDone below must run with the same mode bit, so no
    // return may be added in between.
    WSetup(w != nullptr ? reinterpret_cast<WindowRec**>(w) : WRootWindow(), &savedPort);
  }
  Layout L = NewLayout(heap, slide, mode, knob);
  const int32 count = IsClusterType(L.td) ? SlideNeedleCount(heap, slide) : 1;
  for (int32 i = 0; i < count; ++i) {
    int32 off;
    const TypeDescriptor* elem;
    if (L.td != nullptr && !SlideElement(L.td, i, &off, &elem)) continue;
    if (L.td == nullptr) off = 0, elem = nullptr;
    // Without a type the value cannot be read: the needles show a missing value.
    const uInt8* o = L.td != nullptr && oldData != nullptr ? static_cast<const uInt8*>(oldData) + off : nullptr;
    const uInt8* n = L.td != nullptr && newData != nullptr ? static_cast<const uInt8*>(newData) + off : nullptr;
    const int32 size = elem != nullptr ? TypeDataSize(elem) : 0;
    // A member with the same bytes as before needs neither its display nor its needle touched.
    if (o != nullptr && n != nullptr && size > 0 && std::memcmp(o, n, size_t(size)) == 0 && !L.inArray) continue;
    if (n != nullptr && (mode & kLayoutDisplays)) {
      // Displays are updated before the scale's type test, so a member that the scale cannot map
      // still shows in its display.
      const ObjID display = OFindPart(heap, slide, kPartValueDisplay, i);
      if (display != 0) L.result |= ODisplayVal(heap, display, o, n);
    }
    // A member the scale cannot place (a stored panel's string, say) leaves its needle where it is.
    if (!ScaleMapsCode(ElementCode(elem))) continue;
    if (knob) L.KnobNeedle(i, ElementCode(elem), o, n);
    else L.SlideNeedle(i, ElementCode(elem), o, n);
  }
  // Fills follow once for the whole value, since one that starts at a neighbour depends on the
  // other elements too.
  L.Fills(L.td != nullptr ? newData : nullptr);
  int32 blink = BlinkState(heap, slide, kDrawNormal);
  if (blink == kDrawBlinkOn && (mode & kLayoutDisplays)) blink = kDrawBlinkOff;
  if ((mode & kLayoutRedraw) && L.moved) L.Redraw(newData, blink);
  if (mode & kLayoutSetPort) WDone(savedPort);
  gLastOldRect = keptOldRect;
  return L.result;
}

// Makes needle n the active one and invalidates the two needles concerned. Returns 0x10000 when
// the active needle changed and 0 otherwise.
int32 SetActiveSlider(ObjHeap heap, ObjID slide, int32 n) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject)))) return 0;
  const int32 count = SlideNeedleCount(heap, slide);
  // The index is clamped: with three needles, 5 becomes 2 and -1 becomes 0.
  n = n < 0 ? 0 : (count > 0 && n >= count ? count - 1 : n);
  const int32 old = int32(PanelObj<SlideObject>(heap, slide)->needleIndex);
  if (n == old) return 0;
  // Only the two needles change their look.
  const ObjID before = OFindPart(heap, slide, kPartNeedle, old);
  if (before != 0) (void)OInval(heap, before, 0);
  PanelObj<SlideObject>(heap, slide)->needleIndex = uInt32(n);
  const ObjID after = OFindPart(heap, slide, kPartNeedle, n);
  if (after != 0) (void)OInval(heap, after, 0);
  return 0x10000;
}

// Sets where a fill starts, or hides it, and invalidates what changes. Returns 0x10000 after a
// change; 0 for an unknown mode, a missing fill or the mode already set. With quiet set the VI is
// not marked as modified.
int32 SetSlideFillMode(ObjHeap heap, ObjID slide, int32 ordinal, int32 mode, int32 quiet) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject))) || mode < 1 || mode > 5) return 0;
  const ObjID fill = OFindPart(heap, slide, kPartSlideFill, ordinal);
  if (fill == 0) return 0;
  const uInt32 f = Flags(heap, fill);
  const int32 old = DisplayModeFromFlags(f);
  if (old == mode) return 0;
  // By mode: 1 from the low end, 2 from the high end, 3 from the next needle below, 4 from the
  // next needle above, 5 hidden.
  static constexpr uInt32 kModeBits[] = {0, kFillFromHigh, kFillFromNeighbour, kFillFromHigh | kFillFromNeighbour,
                                         kObjHidden};
  ObjHdr(heap, fill)->flags = (f & ~(kObjHidden | kFillFromHigh | kFillFromNeighbour)) | kModeBits[mode - 1];
  // Fills between two sliders take their colours by mode: the frame and the fill pass theirs on.
  auto recolour = [&](int32 partId) {
    const ObjID part = OFindPart(heap, slide, partId, partId == kPartSlideFill ? ordinal : 0);
    if (part == 0 || !IsKindOfClass(heap, part, kClassCosmetic)) return;
    const CosmeticObject* c = PanelObj<CosmeticObject>(heap, part);
    (void)OSetColors(heap, slide, partId, ordinal, c->foreground, c->background, 0x300);
  };
  recolour(kPartFrame);
  recolour(kPartSlideFill);
  // A fill that was hidden has to appear even if the layout below finds it at the right place
  // already.
  if (old == 5) InvalInPanel(heap, Bounds(heap, fill));
  // The fill step of the layout with the current value.
  Layout L = NewLayout(heap, slide, 0, IsKnob(heap, slide));
  // Without a scale (or on a knob) there is nothing to lay out, and the value is not asked for.
  if (L.scale != 0 && !L.knob) {
    // The address comes back as a 32-bit number. It is made unsigned before it is widened, so that
    // a high address is not sign-extended.
    void* value = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, slide, 0, 2, nullptr))));
    L.Fills(L.td != nullptr ? value : nullptr);
  }
  if (L.moved) {
    InvalInPanel(heap, L.oldArea);
    InvalInPanel(heap, L.newArea);
  } else if (mode == 5) {
    // The layout passes over a fill that is now hidden, so its last place must be invalidated here
    // for it to vanish.
    InvalInPanel(heap, Bounds(heap, fill));
  }
  if (!quiet) MarkDocModified(reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi), nullptr, kModPanelValue);
  return 0x10000;
}

void SlideDrawPart(ObjHeap heap, ObjID slide, ObjID part, void* data, const Rect* clip, int32 blinkState, int32 full) {
  if (!UsablePart(heap, part) || Hidden(heap, part)) return;
  const int16 id = PartIdOf(heap, part);
  // Of several needles or displays only the active slider's blinks; the others are drawn in normal
  // mode, or left out of a blink step.
  const bool blinkable = BlinkIsBlinkPart(heap, slide, id) != 0 && BlinkIsActiveSlider(heap, slide, part) != 0;
  const bool phase = blinkState == kDrawBlinkOn || blinkState == kDrawBlinkOff;
  if (!full && phase && !blinkable) return;
  const int32 mode = blinkable ? blinkState : kDrawNormal;
  auto draw = [&](void* with) { (void)ODraw(heap, part, with, 0, mode); };
  switch (id) {
    case 6:
    case 7: {
      int16 pressed = gCurrTrack.heap == heap && gCurrTrack.object == part ? 1 : 0;
      draw(&pressed);
      break;
    }
    case kPartScale: {
      // The scale part takes the address of an object id, the scale to be shown, and null when
      // there is none.
      ObjID shown = GetDisplayScaleObj(heap, part);
      Clipped(clip, [&] { draw(shown != 0 ? &shown : nullptr); });
      break;
    }
    case kPartNeedle: {
      int16 look = int16(SlidePartDrawStyle(heap, slide, part));
      Clipped(clip, [&] { draw(&look); });
      break;
    }
    case kPartValueDisplay: {
      const TypeDescriptor* td = TypeOf(heap, slide);
      int32 off;
      const TypeDescriptor* elem;
      void* at = nullptr;
      // A display gets the element with its own ordinal. If the type has no such element, it is
      // drawn without a value.
      if (data != nullptr && td != nullptr && SlideElement(td, ObjHdr(heap, part)->ordinal, &off, &elem))
        at = static_cast<uInt8*>(data) + off;
      draw(at);
      break;
    }
    case kPartRange: {
      int16 out = int16(SetRangeStatus(heap, slide, data));
      draw(&out);
      break;
    }
    default: draw(nullptr); break;
  }
}

// Draws the parts from firstPart forward, or all of them for 0, and refills the housing image
// along the way if it is stale. Callers that start at the needle must have erased the old needles
// first, because nothing behind them is drawn.
void SlideDrawContents(ObjHeap heap, ObjID slide, void* data, int32 firstPart, int32 blinkState, int32 full) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject)))) return;
  ObjID frame = 0;
  Rect fr;
  const bool covered = GetObjFrameRect(heap, slide, &frame, &fr) == 1;
  WindowRef window = gPort.window != nullptr ? gPort.window : WRootWindow();
  ImageNumber housing = HousingOf(heap, slide);
  const int32 depth = DGetDepth();
  // An image of another colour depth than the port cannot be kept. It is resized to the new depth,
  // which loses its contents, or given up when that fails.
  if (housing != 0 && frame != 0 && IGetDepth(housing) != depth) {
    Rect r = fr;
    if (IResizeOffscreen(housing, window, &r, depth) != kNoErr) {
      (void)IDispose(housing);
      SetHousing(heap, slide, housing = 0);
    }
    ObjHdr(heap, slide)->flags |= kSlideImageStale;
  }
  // The image is worth having only for drawing on the screen, with a frame that is not empty and
  // that nothing overlaps.
  const bool useCache = frame != 0 && (Flags(heap, frame) & kObjOverlapped) == 0 && DIsOnScreen() && !RectIsEmpty(&fr);
  if (useCache && housing == 0) {
    Rect r = fr;
    // Without a cache (no memory for the image) the slide is drawn all the same, uncached.
    if (INewOffscreen(window, &r, depth, &housing) != kNoErr) housing = 0;
    SetHousing(heap, slide, housing);
    ObjHdr(heap, slide)->flags |= kSlideImageStale;
  }
  const bool refresh = useCache && housing != 0 && (Flags(heap, slide) & kSlideImageStale) != 0;
  const Rect* clip = covered ? &fr : nullptr;
  const auto same = [](int32 a, int32 b) {
    // Fills and needles count as one starting point, so drawing begins with whichever of them lies
    // further back.
    const auto norm = [](int32 id) { return id == kPartSlideFill ? int32(kPartNeedle) : id; };
    return norm(a) == norm(b);
  };
  // The flag frameMet tells whether the pass has reached the frame. An image begun without the
  // frame would be incomplete and must stay stale.
  bool drawing = firstPart == 0, frameMet = false;
  const ObjID parts = PartsOf(heap, slide);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!UsablePart(heap, part)) continue;
    const int16 id = PartIdOf(heap, part);
    if (!drawing && !same(id, firstPart)) continue;
    drawing = true;
    if (part == frame) frameMet = true;
    // Only parts that stay put when the value changes go into the image. A needle or fill drawn
    // here would remain visible after it moved.
    if (refresh && frameMet && (id == kPartFrame || id == kPartScale || id == kPartTravel)) {
      SavedPort saved{};
      // While the image is open, drawing goes into it. After it is closed the same part is drawn
      // once more to the port below.
      if (IOpen(housing, &saved) == kNoErr) {
        SlideDrawPart(heap, slide, part, data, clip, blinkState, 1);
        (void)IClose(housing, &saved);
      }
    }
    SlideDrawPart(heap, slide, part, data, clip, blinkState, full);
  }
  // A cache that this pass did not fill (drawn off screen, or from a part above the frame)
  // stays marked stale.
  if ((refresh && frameMet) || housing == 0) ObjHdr(heap, slide)->flags &= ~kSlideImageStale;
}

// Needles and fills are first laid out with mode 0, which sets their places from the value without
// painting, and then drawn as part of the whole. The layout has to come first because drawing uses
// the parts' stored bounds.
int32 SlideODrawMethod(ObjHeap heap, ObjID slide, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject))) || !Visible(heap, slide)) return 0;
  (void)OLayoutParts(heap, slide, nullptr, data, 0);
  SlideDrawContents(heap, slide, data, 0, BlinkState(heap, slide, mode), 1);
  const int32 r = DDOODrawMethod(heap, slide, data, siblings, mode);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  const ObjID display =
      OFindPart(heap, slide, kPartValueDisplay, int32(PanelObj<SlideObject>(heap, slide)->needleIndex));
  // The active value display may hold the key focus while hidden. It has no outline of its own to
  // show, so the whole slide is outlined.
  if (root != nullptr && display != 0 && root->keyFocus == display && Hidden(heap, display) && gShowKeyFocus)
    FrameOutline(heap, slide);
  return r;
}

}  // extern "C"
