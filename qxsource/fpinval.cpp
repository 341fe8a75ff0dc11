// Overlap marking, invalidation and bounds of panel objects.
//
// Regions are host regions (HRGN) in panel coordinates, made and combined through the few
// helpers at the top of this file.
#include "fpinval.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "color.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panldraw.h"
#include "picc.h"
#include "scale.h"
#include "textmgr.h"
#include "transact.h"
#include "viwind.h"

namespace {

// ---- Regions ----
void* RgnNew() { return CreateRectRgn(0, 0, 0, 0); }
// A null region is accepted, so a caller can pass on the result of a failed RgnNew unchecked.
void RgnDispose(void* r) {
  if (r != nullptr) DeleteObject(static_cast<HRGN>(r));
}
void RgnSetEmpty(void* r) { SetRectRgn(static_cast<HRGN>(r), 0, 0, 0, 0); }
// Panel rectangles are rebuilt field by field as a Windows RECT. Any overlap counts, so the region
// need not hold the whole rectangle.
bool RgnTouches(void* r, const Rect& a) {
  RECT h{a.left, a.top, a.right, a.bottom};
  return RectInRegion(static_cast<HRGN>(r), &h) != 0;
}
// When the temporary region cannot be made the target stays as it was, and later overlap tests
// simply do not see this rectangle.
void RgnAddRect(void* r, const Rect& a) {
  HRGN t = CreateRectRgn(a.left, a.top, a.right, a.bottom);
  if (t == nullptr) return;
  CombineRgn(static_cast<HRGN>(r), static_cast<HRGN>(r), t, RGN_OR);
  DeleteObject(t);
}

// ---- Objects ----
const PanelObjHeader* Hdr(ObjHeap heap, ObjID id) {
  // The check covers the size of the common header and no more. Code that reads fields of a larger
  // class must check that class's size as well, as Cosm and PartsList do.
  return ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, id) : nullptr;
}
// An ID that is not in use counts as hidden. A method that leaves early on Hidden may therefore
// call ObjHdr afterwards without checking the object again.
bool Hidden(ObjHeap heap, ObjID id) {
  const PanelObjHeader* h = Hdr(heap, id);
  return h == nullptr || (h->flags & kObjHidden) != 0;
}
bool Has(ObjHeap heap, ObjID id, int32 minSize) { return ObjIDInUse(heap, id, minSize) != 0; }
// Sets or clears all bits of mask in the object's flags; an ID that is not in use is ignored.
void SetMark(ObjHeap heap, ObjID id, uInt32 mask, bool on) {
  if (Hdr(heap, id) == nullptr) return;
  if (on) ObjHdr(heap, id)->flags |= mask;
  else ObjHdr(heap, id)->flags &= ~mask;
}
bool Marked(ObjHeap heap, ObjID id, uInt32 mask) {
  const PanelObjHeader* h = Hdr(heap, id);
  return h != nullptr && (h->flags & mask) != 0;
}
// Accepts objects up to 12 bytes shorter than DataDisplayObject and answers 0 for anything
// smaller. Callers hand that 0 straight to OListCount.
ObjID PartsList(ObjHeap heap, ObjID obj) {
  return Has(heap, obj, int32(sizeof(DataDisplayObject) - 12)) ? PanelObj<DataDisplayObject>(heap, obj)->parts : 0;
}
const CosmeticObject* Cosm(ObjHeap heap, ObjID id) {
  return Has(heap, id, int32(sizeof(CosmeticObject))) ? PanelObj<CosmeticObject>(heap, id) : nullptr;
}
bool Transparent(uInt32 c) { return c == kTransparent; }
// The built-in picture code a picture reference names, -1 for none.
int32 PictCode(uInt32 ref) { return int32(ref) < 0 ? -(int32(ref) >> 16) : -1; }

// A text record's background colour and its overlap mode bit.
Handle TextOf(ObjHeap heap, ObjID id) {
  // The size is the one thing checked here, not the class, so the caller must know that the ID
  // names an object laid out like a label.
  return Has(heap, id, int32(sizeof(LabelObject))) ? PanelObj<LabelObject>(heap, id)->text : nullptr;
}
// An object without a text record counts as not transparent, so a missing text does not cause a
// mark.
bool TextBackTransparent(Handle text) {
  if (text == nullptr || *text == nullptr) return false;
  return Transparent(reinterpret_cast<TextRecordData*>(*text)->backColor);
}
void SetTextMark(Handle text, bool on) {
  if (text == nullptr || *text == nullptr) return;
  auto* t = reinterpret_cast<TextRecordData*>(*text);
  if (on) t->mode |= kTextModeOverlapped;
  else t->mode &= ~kTextModeOverlapped;
}
// Marks a text-holding object, keeping its text record's mode bit in step.
void MarkWithText(ObjHeap heap, ObjID id, uInt32 mask, bool on) {
  // The overlap state is held twice, in the object's flags and in the mode of its text record.
  // Changing one without the other would make the text behave as if the overlap were different.
  SetMark(heap, id, mask, on);
  SetTextMark(TextOf(heap, id), on);
}

VIRecordHandle VIOf(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}
// Without a VI the answer is 0, so every state bit reads as clear.
uInt32 VIState(ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}
constexpr uInt32 kVIStateAllBounds = 0x400000;

// The pixel ends of the object's scale part; false without a scale or its map.
bool ScaleEnds(ObjHeap heap, ObjID obj, int16* p0, int16* p1) {
  // On failure p0 and p1 are left untouched, which is why the callers set both to 0 first and look
  // at the answer before using them.
  const ObjID scale = OFindPart(heap, obj, kPartScale, 0);
  if (scale == 0 || ScaleMapOf(heap, scale) == nullptr) return false;
  (void)GetScaleLimits(heap, obj, nullptr, nullptr, p0, p1);
  return true;
}

// With add set, the clipped rectangle joins the region after the test. The answer tells whether it
// met what was there before, not whether it meets itself.
bool Test(const Rect& r, const Rect* clip, void* rgn, bool add) {
  return RectMarkInRgn(&r, clip, rgn, add ? 1 : 0) != 0;
}

// The parts' messages of DDOOMarkUpdateMethod, skipping one part id (-1 none).
int32 MarkParts(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask, int32 skip) {
  // Each part gets its message even when an earlier one has already reported a mark, because the
  // message also updates the part's own mark and can add its rectangle to the region for the parts
  // that follow.
  int32 res = 0;
  const ObjID parts = PartsList(heap, obj);
  for (int32 i = 0; i < OListCount(heap, parts); ++i) {
    const ObjID p = OListAt(heap, parts, i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr || h->partId == skip) continue;
    res |= OMarkUpdate(heap, p, rgn, clip, mask);
  }
  return res;
}
int32 DDOMarkSkipping(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask, int32 skip) {
  if (Hidden(heap, obj)) return 0;
  // The control's rectangle must be tested before its parts add theirs; afterwards the control
  // would touch its own parts. It is tested without being added, since the parts contribute the
  // real area.
  const bool own = Test(ObjHdr(heap, obj)->bounds, clip, rgn, false);
  const int32 res = MarkParts(heap, obj, rgn, clip, mask, skip);
  // Two parts of one control may overlap each other and report a mark although nothing foreign
  // touches the control. Requiring own as well keeps the control unmarked then, while the answer
  // still passes on the parts' result.
  SetMark(heap, obj, mask, own && res != 0);
  return res;
}

// Replaces the transparent colours of a part while a method marks, and puts them back.
struct GreyFor {
  ObjHeap heap;
  ObjID part = 0;
  uInt32 fore = 0, back = 0;
  // A transparent colour makes CosmOMarkUpdateMethod report a mark whatever lies around the part,
  // so it is swapped for a grey while the marking runs. With background false a transparent
  // background still counts. Both colours are saved in either case, so the destructor can write
  // both back.
  GreyFor(ObjHeap h, ObjID obj, bool background) : heap(h) {
    part = OFindPart(h, obj, kContentRectID, 0);
    if (Cosm(h, part) == nullptr) {
      // Part 0 tells the destructor that nothing was changed and nothing needs putting back.
      part = 0;
      return;
    }
    CosmeticObject* c = PanelObj<CosmeticObject>(h, part);
    fore = c->foreground;
    back = c->background;
    if (Transparent(c->foreground)) c->foreground = kMarkGrey;
    if (background && Transparent(c->background)) c->background = kMarkGrey;
  }
  // The part is looked up again by its ID instead of through a kept pointer, because messages were
  // sent in between. The part must still exist when the scope ends.
  ~GreyFor() {
    if (part == 0) return;
    CosmeticObject* c = PanelObj<CosmeticObject>(heap, part);
    c->foreground = fore;
    c->background = back;
  }
};

}  // namespace

extern "C" {

// The region belongs to the panel and is reused by the next marking pass, so a caller must not
// dispose of it. It can be null while no pass has made it.
void* FPObjectRegion(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || !Has(heap, root->top, int32(sizeof(FrontPanelObject)))) return nullptr;
  return PanelObj<FrontPanelObject>(heap, root->top)->freeArea;
}

// Both the test and the addition use the part of the rectangle inside clip. Starting from an empty
// region, a rectangle from 10 to 30 answers 0 and is added; one from 20 to 40 on the same rows
// then answers 1. A rectangle wholly outside clip answers 0 and adds nothing.
int32 RectMarkInRgn(const Rect* rect, const Rect* clip, void* region, int32 add) {
  if (region == nullptr || rect == nullptr || clip == nullptr) return 0;
  Rect s;
  if (!RectSect(rect, clip, &s)) return 0;
  const int32 touches = RgnTouches(region, s) ? 1 : 0;
  if (add) RgnAddRect(region, s);
  return touches;
}

// ---- Marking ----

int32 FPOMarkUpdateMethod(ObjHeap heap, ObjID panel) {
  // One pass empties the panel's region and sends the items their message in list order with that
  // shared region, so an item is marked when it meets something handled before it. The finished
  // region then goes to the window as its mouse region.
  if (!Has(heap, panel, int32(sizeof(FrontPanelObject)))) return 0;
  const bool busy = (VIState(heap) & kVIStateUpdatePending) != 0;
  int32 cursor = 0;
  // The stale flags are cleared before the messages go out. If a message raises one of them again,
  // it survives this pass and asks for another.
  ObjHdr(heap, panel)->flags &= ~(kFPMarksStale | kFPMarksStale2);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  Rect clip = root != nullptr ? root->contentRect : Rect{0, 0, 0, 0};
  // The region handle stays in the panel between passes and is emptied for reuse, so one region
  // serves the panel for as long as the handle is kept.
  void* rgn = PanelObj<FrontPanelObject>(heap, panel)->freeArea;
  if (rgn == nullptr) {
    rgn = RgnNew();
    PanelObj<FrontPanelObject>(heap, panel)->freeArea = static_cast<Handle>(rgn);
  } else {
    RgnSetEmpty(rgn);
  }
  // The item list and its count are read from the panel again on each round, so no pointer into
  // the heap is held across a message.
  for (int32 i = 0; i < OListCount(heap, PanelObj<FrontPanelObject>(heap, panel)->cluster.items); ++i) {
    if (busy) cursor |= SetCursorForObject(1);
    const ObjID item = OListAt(heap, PanelObj<FrontPanelObject>(heap, panel)->cluster.items, i);
    if (Has(heap, item, 4)) (void)OMarkUpdate(heap, item, rgn, &clip, kObjOverlapped);
  }
  if (busy) (void)SetCursorForObject(1);
  Rect band;
  using BandProc = int32 (*)(Handle, Rect*);
  const BandProc bands[] = {GetStatePanelRect, GetMenuBarRect,  GetStatusBoxRect,
                            GetBottomBarRect,  GetRightBarRect, GetGrowBoxRect};
  // The window's own areas join the region after all items are done. Adding them earlier would
  // mark every item that reaches under a bar as overlapped.
  for (BandProc b : bands)
    if (b(heap, &band)) RgnAddRect(rgn, band);
  if (GetIconPaneRect(heap, &band, nullptr)) RgnAddRect(rgn, band);
  // The root is fetched again because messages have been sent since the first look. Without a
  // window the region is still complete and stays in the panel.
  root = HeapRoot(heap);
  if (root != nullptr && root->window != nullptr) WSetMouseRgn(root->window, rgn, 1);
  if (busy) (void)SetCursorForObject(cursor);
  return 0;
}

// A data controller has no area of its own and passes the message to its control. The control's
// result is dropped, since the panel does not use it; the marks set in the objects are what
// counts.
int32 FPDCOOMarkUpdateMethod(ObjHeap heap, ObjID dco, void* rgn, Rect* clip, uInt32 mask) {
  if (!Has(heap, dco, int32(sizeof(FPDataControllerObject)))) return 0;
  const ObjID ctl = PanelObj<FPDataControllerObject>(heap, dco)->control;
  if (Has(heap, ctl, 4)) (void)OMarkUpdate(heap, ctl, rgn, clip, mask);
  return 0;
}

int32 CosmOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  const CosmeticObject* c = Cosm(heap, obj);
  if (c == nullptr || Hidden(heap, obj)) return 0;
  // Test has to stand first: it also adds the rectangle to the region, and a transparent colour
  // tested before it would end the expression early and leave the rectangle out for later objects.
  const bool m = Test(c->hdr.bounds, clip, rgn, true) || Transparent(c->foreground) || Transparent(c->background);
  SetMark(heap, obj, mask, m);
  return m ? 1 : 0;
}

int32 MultiCosmOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj)) return 0;
  // Pictures that do not cover the same pixels count as a mark, because switching from one to
  // another can uncover pixels the first had painted. As in the plain cosmetic, Test stands first
  // so that the rectangle is added in any case.
  const bool m = Test(ObjHdr(heap, obj)->bounds, clip, rgn, true) || !(ObjHdr(heap, obj)->flags & kObjPictsAlike);
  SetMark(heap, obj, mask, m);
  return m ? 1 : 0;
}

int32 BigMultiCosmOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj)) return 0;
  // The items have rectangles of their own, so the bounds are asked for by message;
  // BigMultiCosmOGetBoundsMethod answers the union of the items instead of the rectangle in the
  // header.
  Rect r;
  (void)OGetBounds(heap, obj, &r, kBoundsObject);
  const bool m = Test(r, clip, rgn, true) || !(ObjHdr(heap, obj)->flags & kObjPictsAlike);
  SetMark(heap, obj, mask, m);
  return m ? 1 : 0;
}

int32 LabelOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  const CosmeticObject* c = Cosm(heap, obj);
  if (c == nullptr || Hidden(heap, obj)) return 0;
  const bool m =
      Test(c->hdr.bounds, clip, rgn, true) || Transparent(c->background) || TextBackTransparent(TextOf(heap, obj));
  // The object and its text record are touched when the mark changes and otherwise left alone.
  // This relies on the two being in step already, so the mark must not be set on a label with
  // SetMark alone.
  if (m != Marked(heap, obj, mask)) MarkWithText(heap, obj, mask, m);
  return m ? 1 : 0;
}

int32 ScaleOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj)) return 0;
  const ObjID labels = OFindPart(heap, obj, kPartTickScale, 0);
  const bool m = Test(ObjHdr(heap, obj)->bounds, clip, rgn, true) || TextBackTransparent(TextOf(heap, labels));
  // The text record belongs to the tick label part, not to the scale. This comparison must come
  // before the scale's own SetMark below; after it the old mark would equal m and the labels would
  // never be updated.
  if (m != Marked(heap, obj, mask) && labels != 0) MarkWithText(heap, labels, mask, m);
  SetMark(heap, obj, mask, m);
  return m ? 1 : 0;
}

int32 DDOOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  return DDOMarkSkipping(heap, obj, rgn, clip, mask, -1);
}

// A cluster without parts is handled as a plain rectangle. Otherwise the members are marked just
// before the content part, so their rectangles are in the region when that part is tested. A shown
// member at 20 to 40 inside a content part at 10 to 100 thus makes the part report a mark, and
// with it the cluster.
int32 ClusterOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj) || !Has(heap, obj, int32(sizeof(ClusterObject)))) return 0;
  const ObjID parts = PartsList(heap, obj);
  if (OListCount(heap, parts) == 0) {
    const bool m = Test(ObjHdr(heap, obj)->bounds, clip, rgn, true);
    SetMark(heap, obj, mask, m);
    return m ? 1 : 0;
  }
  int32 res = 0;
  for (int32 i = 0; i < OListCount(heap, PartsList(heap, obj)); ++i) {
    const ObjID p = OListAt(heap, PartsList(heap, obj), i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr) continue;
    const ObjID members = PanelObj<ClusterObject>(heap, obj)->items;
    if (h->partId == kContentRectID && OListCount(heap, members) > 0) {
      // Members are clipped to the content rectangle, so what sticks out of the cluster neither
      // gets marked for it nor covers other objects. It is a copy because the messages below take
      // a pointer to it.
      Rect inner = h->bounds;
      for (int32 k = 0; k < OListCount(heap, PanelObj<ClusterObject>(heap, obj)->items); ++k) {
        const ObjID m = OListAt(heap, PanelObj<ClusterObject>(heap, obj)->items, k);
        if (Has(heap, m, 4)) (void)OMarkUpdate(heap, m, rgn, &inner, mask);
      }
    }
    res |= OMarkUpdate(heap, p, rgn, clip, mask);
  }
  // Unlike DDOMarkSkipping, the cluster's own rectangle is not tested first: a mark from any part
  // is enough.
  SetMark(heap, obj, mask, res != 0);
  return res;
}

int32 ArrayOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj) || !Has(heap, obj, int32(sizeof(ArrayObject)))) return 0;
  const ObjID elem = PanelObj<ArrayObject>(heap, obj)->element;
  // The element is marked against a region of its own that starts empty and is thrown away. Its
  // parts are therefore compared with each other, and the element's rectangle does not enter the
  // panel's region.
  if (Has(heap, elem, 4)) {
    // The element's marks concern its own parts only: its cell moves over the whole array.
    void* own = RgnNew();
    // These limits span nearly the whole 16-bit coordinate range, so clipping cuts nothing off an
    // element lying outside the panel's visible part.
    Rect wide{-32767, -32767, 32767, 32767};
    (void)OMarkUpdate(heap, elem, own, &wide, mask);
    RgnDispose(own);
  }
  return DDOOMarkUpdateMethod(heap, obj, rgn, clip, mask);
}

int32 TableOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj) || !Has(heap, obj, int32(sizeof(TableObject)))) return 0;
  int32 res;
  {
    // The inner block ends the life of grey, which puts the part's colours back before the text
    // below is marked.
    GreyFor grey(heap, obj, false);
    res = DDOOMarkUpdateMethod(heap, obj, rgn, clip, mask);
  }
  const ObjID text = PanelObj<TableObject>(heap, obj)->words48[4];
  // The text object's mark follows the mark of the whole table and does not come from an overlap
  // test of its own.
  if (TextOf(heap, text) != nullptr) MarkWithText(heap, text, mask, Marked(heap, obj, mask));
  return res;
}

int32 GraphOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj) || !Has(heap, obj, int32(sizeof(GraphObject)))) return 0;
  int32 res;
  {
    // For a graph both colours are replaced, so neither a transparent foreground nor a transparent
    // background of the content part causes a mark.
    GreyFor grey(heap, obj, true);
    res = DDOOMarkUpdateMethod(heap, obj, rgn, clip, mask);
  }
  const ObjID legend = OFindPart(heap, obj, kPartLegend, 0);
  const ObjID text = PanelObj<GraphObject>(heap, obj)->legendLabel;
  // The legend's text takes the legend part's mark, not the graph's, since the two can differ.
  // This must follow the parts' messages, which bring the legend's mark up to date.
  if (legend != 0 && TextOf(heap, text) != nullptr) MarkWithText(heap, text, mask, Marked(heap, legend, mask));
  return res;
}

int32 BoolOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj)) return 0;
  const ObjID p22 = OFindPart(heap, obj, kPartBoolean2, 0), p21 = OFindPart(heap, obj, kPartBoolean1, 0);
  // The special path is for two parts of which one lies within the other. A plain overlap test
  // would then mark whichever of the two came second, because it would touch the first.
  if (p22 == 0 || p21 == 0 || !RectContainsRect(&ObjHdr(heap, p22)->bounds, &ObjHdr(heap, p21)->bounds))
    return DDOOMarkUpdateMethod(heap, obj, rgn, clip, mask);
  // Part 22 is left out and gets no message, so its rectangle is not added to the region. Part 21
  // must be handled here first, as its fresh mark is read just below.
  int32 res = DDOMarkSkipping(heap, obj, rgn, clip, mask, kPartBoolean2);
  if (Hidden(heap, p22)) return res;
  const CosmeticObject* c = Cosm(heap, p22);
  // Part 22 needs a mark when part 21 has one, or when its own background is transparent and part
  // 21 lets the panel show through as well. With an opaque part 21 behind it, a transparent
  // background alone is no reason.
  const bool m =
      Marked(heap, p21, mask) || (c != nullptr && Transparent(c->background) && CosmHasTransparency(heap, p21));
  SetMark(heap, p22, mask, m);
  return res | (m ? 1 : 0);
}

int32 RingOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj)) return 0;
  const ObjID p14 = OFindPart(heap, obj, kPartItemPictures, 0), p28 = OFindPart(heap, obj, kContentRectID, 0);
  if (p14 == 0 || p28 == 0) return DDOOMarkUpdateMethod(heap, obj, rgn, clip, mask);
  int32 m14 = 0;
  // The item pictures are tested before the other parts are marked. Part 28 would otherwise have
  // added its rectangle, and the pictures would touch their own frame every time.
  if (!Hidden(heap, p14)) {
    Rect inner = ObjHdr(heap, p28)->bounds;
    // The one-pixel border of the content part is left out, so something that meets just the
    // border does not mark the pictures.
    RectInset(&inner, 1, 1);
    const Rect own = ObjHdr(heap, p14)->bounds;
    const bool inside = RectContainsRect(&own, &inner);
    const bool m = Test(inside ? own : inner, clip, rgn, false) || !(ObjHdr(heap, p14)->flags & kObjPictsAlike);
    SetMark(heap, p14, mask, m);
    m14 = m ? 1 : 0;
  }
  // The pictures' result joins the answer but not the control's own mark, which DDOMarkSkipping
  // sets from the remaining parts.
  return DDOMarkSkipping(heap, obj, rgn, clip, mask, kPartItemPictures) | m14;
}

void SliderTravelRect(ObjHeap heap, ObjID slide, ObjID part, int32 p0, int32 p1, Rect* r) {
  if (r == nullptr) {
    (void)MG_FAILURE("SliderTravelRect: no rectangle");
    return;
  }
  *r = ObjHdr(heap, part)->bounds;
  // A knob's needle does not travel along a line, so its present bounds are the answer.
  if (IsKindOfClass(heap, slide, kClassKnob)) return;
  const int32 lo = p0 < p1 ? p0 : p1, hi = p0 < p1 ? p1 : p0;
  if (ObjHdr(heap, slide)->flags & kObjSlideHorizontal) {
    // The needle is centred on the scale position and reaches half its width beyond each end. With
    // p0 = 100, p1 = 20 and a width of 9, h is 5 and the rectangle runs from 15 to 105. The width
    // must be read before left and right are overwritten.
    const int32 h = (RectWidth(r) + 1) / 2;
    r->left = int16(lo - h);
    r->right = int16(hi + h);
  } else {
    const int32 h = (RectHeight(r) + 1) / 2;
    r->top = int16(lo - h);
    r->bottom = int16(hi + h);
  }
}

void FillTravelRect(ObjHeap heap, ObjID slide, ObjID part, int32 p0, int32 p1, Rect* r) {
  if (r == nullptr) {
    (void)MG_FAILURE("FillTravelRect: no rectangle");
    return;
  }
  *r = ObjHdr(heap, part)->bounds;
  if (IsKindOfClass(heap, slide, kClassKnob)) return;
  // The scale may run in either direction, so its ends are sorted first. The fill stops exactly at
  // them and is not widened as the needle is: p0 = 100 and p1 = 20 give 20 to 100.
  const int32 lo = p0 < p1 ? p0 : p1, hi = p0 < p1 ? p1 : p0;
  if (ObjHdr(heap, slide)->flags & kObjSlideHorizontal) {
    r->left = int16(lo);
    r->right = int16(hi);
  } else {
    r->top = int16(lo);
    r->bottom = int16(hi);
  }
}

// Joins the whole travel of the shown needle and fill parts, which is all that a change of value
// can repaint on a slide. Without a usable scale their present bounds stand in for the travel. A
// knob answers the empty rectangle.
void SlideValueRect(ObjHeap heap, ObjID slide, Rect* r) {
  *r = Rect{0, 0, 0, 0};
  if (IsKindOfClass(heap, slide, kClassKnob)) return;
  int16 p0 = 0, p1 = 0;
  const bool scaled = ScaleEnds(heap, slide, &p0, &p1);
  const ObjID parts = PartsList(heap, slide);
  for (int32 i = 0; i < OListCount(heap, parts); ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (Hidden(heap, p)) continue;
    Rect t;
    const int32 id = ObjHdr(heap, p)->partId;
    if (id == kPartNeedle && scaled) SliderTravelRect(heap, slide, p, p0, p1, &t);
    else if (id == kPartSlideFill && scaled) FillTravelRect(heap, slide, p, p0, p1, &t);
    else if (id == kPartNeedle || id == kPartSlideFill) t = ObjHdr(heap, p)->bounds;
    else continue;
    RectUnion(&t, r);
  }
}

// In contrast to SlideValueRect this takes the needle and fill where they stand now, and hidden
// ones count too.
void SlideMovingPartsRect(ObjHeap heap, ObjID slide, Rect* r) {
  *r = Rect{0, 0, 0, 0};
  if (IsKindOfClass(heap, slide, kClassKnob)) return;
  const ObjID parts = PartsList(heap, slide);
  for (int32 i = 0; i < OListCount(heap, parts); ++i) {
    const ObjID p = OListAt(heap, parts, i);
    const int32 id = ObjHdr(heap, p)->partId;
    if (id != kPartNeedle && id != kPartSlideFill) continue;
    Rect t = ObjHdr(heap, p)->bounds;
    RectUnion(&t, r);
  }
}

int32 SlideOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* rgn, Rect* clip, uInt32 mask) {
  if (Hidden(heap, obj)) return 0;
  ObjID frame = 0;
  Rect fr;
  const bool holdsScale = GetObjFrameRect(heap, obj, &frame, &fr) != 0;
  // The frame's old mark has to be read before the first pass renews it; the comparison at the end
  // depends on it.
  const bool frameWas = frame != 0 && Marked(heap, frame, mask);
  const bool own = Test(ObjHdr(heap, obj)->bounds, clip, rgn, false);
  // These parts are held back for the second pass, because the needle and fill must be tested over
  // their travel instead of their present place.
  auto special = [](int32 id) {
    return id == kPartNeedle || id == kPartSlideFill || id == kPartScale || id == kPartTravel;
  };
  int32 res = 0;
  // First pass: up to the frame, which is marked when it reports a mark or its pictures differ.
  for (int32 i = 0; i < OListCount(heap, PartsList(heap, obj)); ++i) {
    const ObjID p = OListAt(heap, PartsList(heap, obj), i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr || special(h->partId)) continue;
    if (p == frame) {
      const int32 fm = OMarkUpdate(heap, p, rgn, clip, mask);
      if (fm != 0 || !(ObjHdr(heap, p)->flags & kObjPictsAlike)) {
        SetMark(heap, p, mask, true);
        res = 1;
      }
      // The first pass ends at the frame. With no frame found, frame is 0 and the pass runs
      // through all ordinary parts.
      break;
    }
    res |= OMarkUpdate(heap, p, rgn, clip, mask);
  }
  int16 p0 = 0, p1 = 0;
  const bool scaled = ScaleEnds(heap, obj, &p0, &p1);
  const bool frameMark = frame != 0 && Marked(heap, frame, mask);
  // Second pass: the moving parts over their whole travel, then what lies above them again.
  bool seen = false;
  for (int32 i = 0; i < OListCount(heap, PartsList(heap, obj)); ++i) {
    const ObjID p = OListAt(heap, PartsList(heap, obj), i);
    const PanelObjHeader* h = Hdr(heap, p);
    // The frame was settled in the first pass; a second message would find its own rectangle in
    // the region and mark it for that.
    if (h == nullptr || p == frame) continue;
    const int32 id = h->partId;
    if (!special(id)) {
      if (seen) res |= OMarkUpdate(heap, p, rgn, clip, mask);
      continue;
    }
    // Set before the hidden test, so a hidden moving part also starts the stretch in which later
    // ordinary parts get their message.
    seen = true;
    if (Hidden(heap, p)) continue;
    bool m = false;
    Rect t;
    if (id == kPartNeedle) {
      // When the frame holds the scale, the needle is neither tested nor added to the region, and
      // the frame's mark alone decides below.
      if (!holdsScale) {
        if (scaled) SliderTravelRect(heap, obj, p, p0, p1, &t);
        else t = h->bounds;
        m = Test(t, clip, rgn, true) || !(h->flags & kObjPictsAlike);
      }
    } else if (id == kPartSlideFill) {
      if (scaled) FillTravelRect(heap, obj, p, p0, p1, &t);
      else t = h->bounds;
      const CosmeticObject* c = Cosm(heap, p);
      m = Test(t, clip, rgn, true) || (c != nullptr && (Transparent(c->foreground) || Transparent(c->background)));
    } else {
      m = OMarkUpdate(heap, p, rgn, clip, mask) != 0;
    }
    // A marked frame marks each shown moving part too, whatever its own test said. These marks do
    // not enter res, so they do not mark the slide itself.
    SetMark(heap, p, mask, m || frameMark);
  }
  SetMark(heap, obj, mask, res != 0 && own);
  // Records that the frame was marked before this pass and no longer is. This method raises the
  // flag and does not clear it.
  if (frameWas && !frameMark) ObjHdr(heap, obj)->flags |= kObjFrameLostMark;
  return res;
}

// ---- Invalidation ----

void InvalObjRectByMode(ObjHeap heap, ObjID obj, const Rect* r, int32 mode) {
  // Outline mode invalidates a frame around the rectangle; the other modes invalidate its whole
  // area. Both work on a copy, because callers pass a pointer to the bounds stored in the object.
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->window == nullptr || r == nullptr) return;
  if (mode == kInvalOutline) {
    Rect g = *r;
    RectInset(&g, -1, -1);
    InvalFrameRect(heap, &g, 1);
    return;
  }
  Rect g = *r;
  // The moved flag works once: it is cleared here and this one rectangle grows by 4 to the right
  // and downwards, so right 50 and bottom 30 become 54 and 34. Outline mode returns earlier and
  // leaves the flag set.
  if (Hdr(heap, obj) != nullptr && (ObjHdr(heap, obj)->flags & kObjMoved)) {
    ObjHdr(heap, obj)->flags &= ~kObjMoved;
    g.bottom = int16(g.bottom + 4);
    g.right = int16(g.right + 4);
  }
  PanelWInvalRect(HeapRoot(heap)->window, &g);
}

}  // extern "C"

namespace {
bool NoWindow(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root == nullptr || root->window == nullptr;
}
// Part ids that are repainted when just the value changes. A new part that shows the value must be
// listed here, or DDOOInvalMethod passes over it in value mode.
constexpr int16 kValueParts[] = {8001, 8, 10, 11, 12, 13, 14, 20, 21, 22, 23, 26, 28, 31, 38, 41, 8010};
bool IsValuePart(int32 id) {
  for (int16 v : kValueParts)
    if (v == id) return true;
  return false;
}
// The part shows the standard built-in picture code.
bool ShowsStdPict(ObjHeap heap, ObjID obj, int32 partId, int32 code) {
  // A built-in picture has its negated code in the upper word of the reference. For 0xFED30000 the
  // shift gives -301, so the code is 301. A missing part, or a reference that is not negative,
  // does not match.
  const CosmeticObject* c = Cosm(heap, OFindPart(heap, obj, partId, 0));
  return c != nullptr && PictCode(c->picture) == code;
}
constexpr int32 kStdListboxFrame = 300, kStdNumFrame = 301, kStdStringFrame = 302;
}  // namespace

extern "C" {

int32 CosmOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (NoWindow(heap) || Hidden(heap, obj)) return 0;
  InvalObjRectByMode(heap, obj, &ObjHdr(heap, obj)->bounds, mode);
  return 0;
}

int32 ScaleOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (NoWindow(heap) || Hidden(heap, obj) || !Has(heap, obj, int32(sizeof(ScaleObject)))) return 0;
  Rect r = ObjHdr(heap, obj)->bounds;
  // The smaller rectangle for a change of value is stored in the scale as plain words, so it is
  // copied bytewise into a Rect. The size check above ensures that these words exist.
  if (mode == kInvalValue) std::memcpy(&r, PanelObj<ScaleObject>(heap, obj)->words36, sizeof r);
  InvalObjRectByMode(heap, obj, &r, mode);
  return 0;
}

int32 DDOOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (NoWindow(heap) || Hidden(heap, obj)) return 0;
  // The control repaints through its parts, and InvalObjRectByMode uses up the flag of each part
  // by itself. The control's own flag would otherwise stay set with nothing to use it.
  ObjHdr(heap, obj)->flags &= ~kObjMoved;
  if (mode == kInvalOutline) {
    Rect b;
    (void)OGetBounds(heap, obj, &b, kBoundsShown);
    InvalFrameRect(heap, &b, 1);
    return 0;
  }
  for (int32 i = 0; i < OListCount(heap, PartsList(heap, obj)); ++i) {
    const ObjID p = OListAt(heap, PartsList(heap, obj), i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr) continue;
    if (mode == kInvalAll) (void)OInval(heap, p, kInvalAll);
    else if (IsValuePart(h->partId)) (void)OInval(heap, p, kInvalValue);
  }
  return 0;
}

// While the text display shows built-in picture 301, an outline request invalidates nothing. Other
// modes and other pictures take the common path.
int32 NumOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (mode == kInvalOutline && ShowsStdPict(heap, obj, kPartTextDisplay, kStdNumFrame)) return 0;
  return DDOOInvalMethod(heap, obj, mode);
}

// The same exception as for numbers, here for the text part and built-in picture 302.
int32 StringOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (mode == kInvalOutline && ShowsStdPict(heap, obj, kPartText, kStdStringFrame)) return 0;
  return DDOOInvalMethod(heap, obj, mode);
}

int32 ListboxOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (NoWindow(heap) || Hidden(heap, obj)) return 0;
  // With the standard frame picture, the outline is taken 2 pixels outside the frame part itself
  // instead of around the shown bounds of the whole control.
  if (mode == kInvalOutline && ShowsStdPict(heap, obj, kPartContainerFrame, kStdListboxFrame)) {
    Rect b;
    (void)OGetBounds(heap, OFindPart(heap, obj, kPartContainerFrame, 0), &b, kBoundsObject);
    RectInset(&b, -2, -2);
    InvalFrameRect(heap, &b, 1);
    return 0;
  }
  return DDOOInvalMethod(heap, obj, mode);
}

int32 SlideOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (NoWindow(heap) || Hidden(heap, obj)) return 0;
  (void)NumOInvalMethod(heap, obj, mode);
  // The needle's and fill's present bounds do not tell where they stood before, so the whole
  // travel is invalidated in addition to the value parts. Invalidating the parts alone could leave
  // the old needle on the screen.
  if (mode == kInvalValue) {
    Rect r;
    SlideValueRect(heap, obj, &r);
    PanelWInvalRect(HeapRoot(heap)->window, &r);
  }
  return 0;
}

int32 BoolOInvalMethod(ObjHeap heap, ObjID obj, int32 mode) {
  if (NoWindow(heap) || Hidden(heap, obj)) return 0;
  (void)DDOOInvalMethod(heap, obj, mode);
  // The default button's frame is repainted with it.
  if (ShowsDefaultButtonFrame(heap, obj)) (void)ODragOutline(heap, obj, heap, 0, kOutlineFrame | 0x20u);
  return 0;
}

int32 ListOInvalMethod(ObjHeap heap, ObjID list, int32 mode) {
  for (int32 i = 0; i < OListCount(heap, list); ++i) {
    const ObjID e = OListAt(heap, list, i);
    if (Has(heap, e, 4)) (void)OInval(heap, e, mode);
  }
  return 0;
}

int32 FPDCOOInvalMethod(ObjHeap heap, ObjID dco, int32 mode) {
  if (!Has(heap, dco, int32(sizeof(FPDataControllerObject)))) return 0;
  const ObjID ctl = PanelObj<FPDataControllerObject>(heap, dco)->control;
  if (Has(heap, ctl, 4)) (void)OInval(heap, ctl, mode);
  return 0;
}

}  // extern "C"

// ---- Bounds ----

namespace {
// Mode 3 of a control: its main part and the shown parts anchored to it (with extra part ids
// taken as well, and one part id left out), enlarged by 1.
void ShownBounds(ObjHeap heap, ObjID obj, Rect* r, const int32* extra, int32 extraCount, int32 without) {
  *r = Rect{0, 0, 0, 0};
  // The main part is required, as the bounds grow from it. Its absence is reported and leaves the
  // empty rectangle.
  const ObjID main = OFindPart(heap, obj, kPartMain, 0);
  if (main == 0) {
    (void)MG_FAILURE("oGetBounds: no main part");
    return;
  }
  *r = ObjHdr(heap, main)->bounds;
  // Anchors are compared with the id the found part carries, not with kPartMain.
  const int32 mainId = ObjHdr(heap, main)->partId;
  const ObjID parts = PartsList(heap, obj);
  for (int32 i = 0; i < OListCount(heap, parts); ++i) {
    const ObjID p = OListAt(heap, parts, i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr || p == main || (h->flags & kObjHidden) || !(h->flags & kObjPartShown) || h->partId == without)
      continue;
    // Hidden parts, parts without the shown flag and the excluded id are already out, so the extra
    // ids replace the anchor condition and nothing else. With a main part from 20 to 80 and an
    // anchored part from 5 to 18, the union is 5 to 80 and the final enlargement makes it 4 to 81.
    bool take = h->anchorPartId == mainId;
    for (int32 k = 0; k < extraCount && !take; ++k) take = h->partId == extra[k];
    if (take) RectUnion(&h->bounds, r);
  }
  RectInset(r, -1, -1);
}
// Common to the control classes. The two main-part modes fall back to the control's own bounds
// when there is no main part, whereas the shown mode reports that case as a failure. For an object
// not in use the rectangle is not written at all.
int32 ControlBounds(ObjHeap heap, ObjID obj, Rect* r, int32 mode, const int32* extra, int32 extraCount, int32 without) {
  if (r == nullptr || Hdr(heap, obj) == nullptr) return 0;
  if (mode == kBoundsMain || mode == kBoundsMain5) {
    const ObjID main = OFindPart(heap, obj, kPartMain, 0);
    if (main != 0) return OGetBounds(heap, main, r, kBoundsObject);
    *r = ObjHdr(heap, obj)->bounds;
    return 0;
  }
  if (mode == kBoundsShown) {
    ShownBounds(heap, obj, r, extra, extraCount, without);
    return 0;
  }
  *r = ObjHdr(heap, obj)->bounds;
  return 0;
}
// The object the root names at +28 is owned by obj (the panel shows all bounds while it is set).
bool AllBoundsFor(ObjHeap heap, ObjID obj) {
  // Needs both the VI's state bit and an object named by the root whose owner is obj, so at a
  // given moment one container at most gets the wider treatment.
  if (!(VIState(heap) & kVIStateAllBounds)) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  const PanelObjHeader* h = root != nullptr ? Hdr(heap, root->run28) : nullptr;
  return h != nullptr && h->owner == obj;
}
}  // namespace

extern "C" {

int32 DDOOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  return ControlBounds(heap, obj, r, mode, nullptr, 0, -1);
}

int32 BoolOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  (void)ControlBounds(heap, obj, r, mode, nullptr, 0, -1);
  const ObjID p22 = OFindPart(heap, obj, kPartBoolean2, 0);
  // Part 22 counts even when it is not anchored to the main part. It is enlarged by 1 before the
  // union because ControlBounds has already enlarged the rest.
  if (mode == kBoundsShown && p22 != 0 && !Hidden(heap, p22)) {
    Rect b = ObjHdr(heap, p22)->bounds;
    RectInset(&b, -1, -1);
    RectUnion(&b, r);
  }
  return 0;
}

// The needle is left out of the shown bounds, so they do not change as the knob turns.
int32 KnobOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  return ControlBounds(heap, obj, r, mode, nullptr, 0, kPartNeedle);
}

int32 CRampOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  // These parts are taken without being anchored to the main part, but they must still be shown
  // and not hidden.
  static const int32 extra[] = {kPartScale, 8012, 8013};
  return ControlBounds(heap, obj, r, mode, extra, 3, -1);
}

int32 ClusterOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  (void)ControlBounds(heap, obj, r, mode, nullptr, 0, -1);
  // Members can reach beyond the main part, so they are added while the root's object belongs to
  // this cluster. They are asked in the same mode, which lets a nested cluster decide for itself.
  if (mode == kBoundsMain5 && AllBoundsFor(heap, obj) && Has(heap, obj, int32(sizeof(ClusterObject)))) {
    for (int32 i = 0; i < OListCount(heap, PanelObj<ClusterObject>(heap, obj)->items); ++i) {
      const ObjID m = OListAt(heap, PanelObj<ClusterObject>(heap, obj)->items, i);
      if (!Has(heap, m, 4)) continue;
      Rect b;
      (void)OGetBounds(heap, m, &b, mode);
      RectUnion(&b, r);
    }
  }
  return 0;
}

int32 FPOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  if (r == nullptr) return 0;
  *r = Rect{0, 0, 0, 0};
  if (!Has(heap, obj, int32(sizeof(ClusterObject)))) return 0;
  const bool all = AllBoundsFor(heap, obj);
  for (int32 i = 0; i < OListCount(heap, PanelObj<ClusterObject>(heap, obj)->items); ++i) {
    const ObjID item = OListAt(heap, PanelObj<ClusterObject>(heap, obj)->items, i);
    if (!Has(heap, item, 4)) continue;
    // For a data controller the hidden flag is read from its control, while the bounds are still
    // asked of the item, which forwards the message. When all bounds are wanted, hidden items
    // count too.
    ObjID shown = item;
    if (IsKindOfClass(heap, item, kClassFPDataController) && Has(heap, item, int32(sizeof(FPDataControllerObject))))
      shown = PanelObj<FPDataControllerObject>(heap, item)->control;
    if (!all && Hidden(heap, shown)) continue;
    Rect b;
    (void)OGetBounds(heap, item, &b, mode);
    RectUnion(&b, r);
  }
  return 0;
}

int32 FPDCOOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  if (r == nullptr) return 0;
  *r = Rect{0, 0, 0, 0};
  if (!Has(heap, obj, int32(sizeof(FPDataControllerObject)))) return 0;
  const ObjID ctl = PanelObj<FPDataControllerObject>(heap, obj)->control;
  // A controller without a control leaves the empty rectangle set above.
  return Has(heap, ctl, 4) ? OGetBounds(heap, ctl, r, mode) : 0;
}

int32 AnnexOGetBoundsMethod(ObjHeap, ObjID, Rect* r, int32) {
  if (r != nullptr) *r = Rect{0, 0, 0, 0};
  return 0;
}

int32 CosmOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32) {
  if (r == nullptr) return 0;
  const PanelObjHeader* h = Hdr(heap, obj);
  *r = h != nullptr ? h->bounds : Rect{0, 0, 0, 0};
  // An icon picture: the tight bounds of its mask, scaled to the object's rectangle.
  if (h != nullptr && ObjGetSize(heap, obj) >= int32(sizeof(CosmeticObject))) {
    const uInt32 ref = PanelObj<CosmeticObject>(heap, obj)->picture;
    ImageEntry e{};
    if (ref != 0 && IGetEntry(ImageNumber(ref & 0xFFFF), &e) && e.kind == ImgIconFamily) {
      // The present rectangle is copied because r serves as the output of the same call; frame
      // gives the area the mask is scaled to.
      const Rect frame = *r;
      (void)IGetMaskBounds(ImageNumber(ref & 0xFFFF), &frame, nullptr, r);
    }
  }
  return 0;
}

int32 BigMultiCosmOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  if (r == nullptr || Hdr(heap, obj) == nullptr) return 0;
  // This mode answers the header's rectangle; the other modes build the union of the items.
  if (mode == kBoundsObject1) {
    *r = ObjHdr(heap, obj)->bounds;
    return 0;
  }
  *r = Rect{32767, 32767, -32767, -32767};
  const int32 size = ObjGetSize(heap, obj);
  if (size < int32(offsetof(BigMultiCosmeticObject, items))) return 0;
  int32 n = PanelObj<BigMultiCosmeticObject>(heap, obj)->count;
  // The stored count is limited to what the object's real size can hold, so a count that is too
  // large does not lead to reads past its end.
  const int32 fits = (size - int32(offsetof(BigMultiCosmeticObject, items))) / int32(sizeof(BigMultiItem));
  if (n > fits) n = fits;
  for (int32 i = 0; i < n; ++i) {
    const Rect& b = PanelObj<BigMultiCosmeticObject>(heap, obj)->items[i].rect;
    // The start rectangle is turned inside out, so the first item replaces all four sides. Items
    // from 10 to 20 and from 15 to 40 give 10 to 40. With no items the inside-out rectangle is the
    // answer.
    if (b.top < r->top) r->top = b.top;
    if (b.left < r->left) r->left = b.left;
    if (b.bottom > r->bottom) r->bottom = b.bottom;
    if (b.right > r->right) r->right = b.right;
  }
  return 0;
}

int32 ScaleOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode) {
  if (r == nullptr || Hdr(heap, obj) == nullptr) return 0;
  *r = ObjHdr(heap, obj)->bounds;
  if (mode == kBoundsShown) RectInset(r, -1, -1);
  return 0;
}

int32 CosmHasTransparency(ObjHeap heap, ObjID cosm) {
  const CosmeticObject* c = Cosm(heap, cosm);
  if (c == nullptr) return 0;
  // Here each item has its own pair of colours and one transparent colour is enough. The other
  // cosmetics have a single pair, even with several pictures.
  if (ObjClassOf(heap, cosm) == kClassBigMultiCosmetic) {
    const int32 size = ObjGetSize(heap, cosm);
    int32 n = size >= 40 ? PanelObj<BigMultiCosmeticObject>(heap, cosm)->count : 0;
    const int32 fits = size >= 40 ? (size - 40) / int32(sizeof(BigMultiItem)) : 0;
    if (n > fits) n = fits;
    for (int32 i = 0; i < n; ++i) {
      const BigMultiItem& it = PanelObj<BigMultiCosmeticObject>(heap, cosm)->items[i];
      if (Transparent(it.foreground) || Transparent(it.background)) return 1;
    }
    return 0;
  }
  return Transparent(c->foreground) || Transparent(c->background) ? 1 : 0;
}

// ---- The all-alike flag ----

}  // extern "C"

namespace {

// Whether one picture drawn into rect covers it, and (when asked) its coverage rows.
struct Coverage {
  int32 opaque = 0;
  std::vector<uInt8> rows;
};
// An image that cannot be found answers opaque 0 and no rows, so two missing pictures compare as
// equal. The rectangle is taken by value because the image call gets a pointer to it.
Coverage CoverageOf(uInt32 ref, Rect rect, uInt32 fore, uInt32 back, bool withRows) {
  Coverage c;
  const ImageNumber image = ImageNumber(ref & 0xFFFF);
  ImageEntry e{};
  if (ref == 0 || !IGetEntry(image, &e)) return c;
  Handle mask = nullptr;
  // Coverage depends on whether a colour is transparent, not on its shade. Transparency is
  // therefore kept and other colours become plain black and white for the one-bit case.
  const uInt32 bwFore = fore == kTransparent ? kTransparent : kBlack;
  const uInt32 bwBack = back == kTransparent ? kTransparent : kWhite;
  (void)IIsSolid(image, &rect, fore, back, bwFore, bwBack, withRows ? &mask : nullptr, &c.opaque);
  if (mask != nullptr) {
    // The rows are copied out and the handle is disposed here, so a Coverage can be copied and
    // compared without owning heap memory.
    c.rows.assign(*mask, *mask + AZGetHandleSize(mask));
    AZDisposeHandle(mask);
  }
  return c;
}

// Runs the test with the panel's window (or the run-time's own) as the port when none is set.
void* CurrentWindow() {
  void* w = nullptr;
  DGetPort(nullptr, &w);
  return w;
}

// A port that is already set is used as it is. Otherwise the panel's window, or the run-time's
// own, is set up around the test and the former one is put back afterwards. If no port can be had
// the answer is 0, which reads as not alike and leads to more repainting, not less.
template <typename F> int32 WithPanelPort(ObjHeap heap, F test) {
  if (CurrentWindow() != nullptr) return test();
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  WindowRec** w =
      root != nullptr && root->window != nullptr ? reinterpret_cast<WindowRec**>(root->window) : WRootWindow();
  if (w == nullptr) return 0;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const int32 r = CurrentWindow() != nullptr ? test() : 0;
  WDone(saved);
  return r;
}

}  // namespace

extern "C" {

// For a cosmetic with several pictures, 1 means that all cover the same pixels, so one can replace
// another without uncovering anything. For a single picture the answer is whether it covers its
// rectangle fully. An object that is not a cosmetic is reported as an internal failure and answers
// 0.
int32 CosmCheckSamePicts(ObjHeap heap, ObjID cosm) {
  if (Hdr(heap, cosm) == nullptr || !IsKindOfClass(heap, cosm, kClassCosmetic) ||
      ObjGetSize(heap, cosm) < int32(sizeof(CosmeticObject))) {
    (void)MG_FAILURE("CosmCheckSamePicts: not a cosmetic");
    return 0;
  }
  const int32 cls = ObjClassOf(heap, cosm), size = ObjGetSize(heap, cosm);
  return WithPanelPort(heap, [&]() -> int32 {
    const Rect bounds = ObjHdr(heap, cosm)->bounds;
    const CosmeticObject* c = PanelObj<CosmeticObject>(heap, cosm);
    const uInt32 fore = c->foreground, back = c->background;
    if (cls == kClassMultiCosmetic) {
      int32 n = PanelObj<MultiCosmeticObject>(heap, cosm)->count;
      const int32 fits = (size - int32(offsetof(MultiCosmeticObject, pictures))) / 4;
      if (n > fits) n = fits;
      // With fewer than two pictures there is nothing to switch between, so they count as alike.
      if (n < 2) return 1;
      const Coverage first =
          CoverageOf(PanelObj<MultiCosmeticObject>(heap, cosm)->pictures[0], bounds, fore, back, true);
      for (int32 i = 1; i < n; ++i) {
        const Coverage k = CoverageOf(PanelObj<MultiCosmeticObject>(heap, cosm)->pictures[i], bounds, fore, back, true);
        // Comparing each picture with the first is enough, since pictures equal to the first are
        // equal to each other. The first difference ends the loop and saves the remaining image
        // tests.
        if (k.opaque != first.opaque || k.rows != first.rows) return 0;
      }
      return 1;
    }
    if (cls == kClassBigMultiCosmetic) {
      int32 n = PanelObj<BigMultiCosmeticObject>(heap, cosm)->count;
      const int32 fits = size >= int32(offsetof(BigMultiCosmeticObject, items))
                             ? (size - int32(offsetof(BigMultiCosmeticObject, items))) / int32(sizeof(BigMultiItem))
                             : 0;
      if (n > fits) n = fits;
      if (n < 2) return 1;
      const BigMultiItem item0 = PanelObj<BigMultiCosmeticObject>(heap, cosm)->items[0];
      // Different rectangles settle the question without looking at a picture, so they are
      // compared before the costly coverage tests. After this loop item0.rect stands for every
      // item.
      for (int32 i = 1; i < n; ++i) {
        const Rect& r = PanelObj<BigMultiCosmeticObject>(heap, cosm)->items[i].rect;
        if (!RectEqual(&r, &item0.rect)) return 0;
      }
      const Coverage first = CoverageOf(item0.picture, item0.rect, item0.foreground, item0.background, true);
      for (int32 i = 1; i < n; ++i) {
        const BigMultiItem it = PanelObj<BigMultiCosmeticObject>(heap, cosm)->items[i];
        const Coverage k = CoverageOf(it.picture, item0.rect, it.foreground, it.background, true);
        if (k.opaque != first.opaque || k.rows != first.rows) return 0;
      }
      return 1;
    }
    return CoverageOf(c->picture, bounds, fore, back, false).opaque;
  });
}

// Chooses which parts get a real test: cosmetics with several pictures, parts 31 and 8 of a slide
// or knob, and part 28 of a picture control. Other parts, and IDs not in use, answer 1 untested.
int32 CosmCheckPartsFlag(ObjHeap heap, ObjID owner, ObjID part) {
  if (Hdr(heap, part) == nullptr) return 1;
  const int32 cls = ObjClassOf(heap, part);
  if (cls == kClassMultiCosmetic || cls == kClassBigMultiCosmetic) return CosmCheckSamePicts(heap, part);
  const int32 ownerCls = Hdr(heap, owner) != nullptr ? ObjClassOf(heap, owner) : 0;
  const int16 id = ObjHdr(heap, part)->partId;
  if ((ownerCls == kClassSlide || ownerCls == kClassKnob) && id == 31) {
    // Checked at least 5 pixels each way.
    const Rect saved = ObjHdr(heap, part)->bounds;
    // The enlarged rectangle has to be written into the object, because CosmCheckSamePicts reads
    // the bounds from there. A side under 5 grows by 5, so a height of 3 becomes 8 and a height of
    // 0 becomes 5. The saved bounds must be restored before returning.
    Rect& b = ObjHdr(heap, part)->bounds;
    if (b.bottom - b.top < 5) b.bottom = int16(b.bottom + 5);
    if (b.right - b.left < 5) b.right = int16(b.right + 5);
    const int32 r = CosmCheckSamePicts(heap, part);
    ObjHdr(heap, part)->bounds = saved;
    return r;
  }
  if ((ownerCls == kClassSlide || ownerCls == kClassKnob) && id == 8) {
    const int32 r = CosmCheckSamePicts(heap, part);
    // The exception below applies to a knob whose part failed the coverage test. It reads two
    // bytes at offset 60 of the owner, hence the minimum size of 62.
    if (r || ownerCls != kClassKnob || ObjGetSize(heap, owner) < 62 ||
        ObjGetSize(heap, part) < int32(sizeof(CosmeticObject)))
      return r;
    const CosmeticObject* c = PanelObj<CosmeticObject>(heap, part);
    const Rect& b = c->hdr.bounds;
    int16 word60 = 0;
    memcpy(&word60, reinterpret_cast<const uInt8*>(PanelObj<PanelObjHeader>(heap, owner)) + 60, 2);
    const int32 code = PictRefToBuiltinId(int32(c->picture));
    const bool knobPicture = code == 243 || (code >= 21 && code <= 32);
    // The part passes after all when both colours are opaque, the picture is one of the listed
    // built-in ones and word60 is less than half the part's width. With a width of 60, a word60 of
    // 29 passes and 30 does not.
    if (c->foreground != kTransparent && c->background != kTransparent && word60 < (b.right - b.left) / 2 &&
        knobPicture) {
      // Besides answering 1, this leaves a lasting flag on the part, which is not cleared here
      // when a later check fails.
      ObjHdr(heap, part)->flags |= 0x2;
      return 1;
    }
    return r;
  }
  if (ownerCls == kClassPicture && id == 28) return CosmCheckSamePicts(heap, part);
  return 1;
}

// ---- Icon pane ----

void DrawIconPane(ObjHeap heap, int32, const Rect* pane, const Rect* icon) {
  if (pane == nullptr || icon == nullptr) return;
  Rect p = *pane;
  // Moves the bottom edge up one row, so the lower black line lies inside the pane.
  p.bottom = int16(p.bottom - 1);
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DMoveTo(p.left, p.top);
  (void)DLineTo(p.left, p.bottom);
  (void)DLineTo(p.right, p.bottom);
  // The white fill starts one pixel further right, so the black line on the left edge stays
  // visible.
  p.left = int16(p.left + 1);
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&p);
  VIRecordHandle vi = VIOf(heap);
  const ImageNumber image = VIIconImage(vi);
  // Without an icon image the pane stays white inside its two black lines.
  if (image != 0) {
    Rect dst = *icon;
    // One-bit icons draw their set bits black on white.
    (void)IDraw(image, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  }
}

}  // extern "C"
