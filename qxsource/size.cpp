// Moving objects and laying out their anchored parts; labels fitted to their text.
#include "size.h"

#include "listbox.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <algorithm>

#include "dbgtools.h"
#include "fpinval.h"
#include "FONTMGR.h"
#include "graphcr2.h"
#include "image.h"
#include "listbox.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panldraw.h"
#include "scale.h"
#include "scalesup.h"
#include "linmap.h"
#include "stdgraph.h"

extern "C" {
// The rectangle an object or part had before its latest change. The layout has no other record of
// it: a method called with a null rectangle and a part id takes this as the part's old rectangle
// and the part's header for the new one. Nearly every move or resize overwrites it, so code that
// still needs the value copies it to a local before calling OOffset or OSetBounds.
Rect gLastOldRect;
// With -1 a change of the plot area's height is shared among the rows. A value of 0 or more is the
// index of the one row that takes all of it, while the rows after it only shift. ShareAreaChange
// reports lower values and does nothing.
int32 gResizingPlot = -1;
}

namespace {

constexpr uInt32 kGraphImageStale = 0x100000;
constexpr int16 kPartBoolArrow63 = 63, kPartBoolArrow64 = 64;
constexpr int16 kPartLabelScale = 17, kPartLabelX = 18, kPartLabelY = 19, kPartLabel68 = 68;

// Null for id 0 and for an id not in use with room for a header, so callers test the result before
// reading parts from a list. The pointer goes into the heap and is fetched again after calls that
// change objects.
const PanelObjHeader* Hdr(ObjHeap heap, ObjID id) {
  return id != 0 && ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, id) : nullptr;
}
ObjID PartsOf(ObjHeap heap, ObjID id) {
  return ObjIDInUse(heap, id, int32(sizeof(DataDisplayObject))) ? PanelObj<DataDisplayObject>(heap, id)->parts : 0;
}
bool Same(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof(Rect)) == 0; }
// Takes the vertical distance first, as Point and the edge order of Rect do, and swaps the two for
// RectOffset, which wants the horizontal one first.
void Move(Rect* r, int32 v, int32 h) { RectOffset(r, h, v); }

// Every part of the object moves by (v, h).
void OffsetParts(ObjHeap heap, ObjID id, uInt32 pt) {
  // The count is read once, but the list is looked up again for each part, since offsetting a part
  // runs that part's own method on the same heap.
  ObjID parts = PartsOf(heap, id);
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i)
    if (ObjID p = OListAt(heap, PartsOf(heap, id), i); p != 0) (void)OOffset(heap, p, pt);
}

void OffsetSelf(ObjHeap heap, ObjID id, uInt32 pt) {
  Point d = UnpackPoint(pt);
  PanelObjHeader* h = ObjHdr(heap, id);
  // The old rectangle is recorded before the header changes, so that whoever lays out parts
  // anchored to this object can work out how far it went.
  gLastOldRect = h->bounds;
  Move(&h->bounds, d.v, d.h);
}

// Disposes a cached image word and sets the stale flag.
void DropImage(ObjHeap heap, ObjID id, int32 off, uInt32 flag) {
  // The word is copied in and out as bytes because off is a plain byte offset chosen by the
  // caller; it must be that of a 4-byte image field. The field is zeroed after the disposal so
  // that a later call doesn't dispose the same image again. A flag of 0 drops the image without
  // marking anything.
  uInt32 img;
  std::memcpy(&img, ObjAddr(heap, id) + off, 4);
  if (img != 0) {
    (void)IDispose(int32(img));
    img = 0;
    std::memcpy(ObjAddr(heap, id) + off, &img, 4);
  }
  ObjHdr(heap, id)->flags |= flag;
}

void RectUnionInto(const Rect& r, Rect* u, bool* any) {
  // Empty rectangles don't count, so a part without area at (0, 0) can't stretch the union to the
  // origin. The first rectangle that counts replaces *u outright, which makes the earlier content
  // of *u irrelevant while *any is false.
  if (RectIsEmpty(&r)) return;
  if (!*any) {
    *u = r;
    *any = true;
  } else {
    RectUnion(&r, u);
  }
}

// The union of the shown parts other than those with the excluded ids.
Rect UnionShownExcept(ObjHeap heap, ObjID id, int16 a, int16 b, Rect fallback) {
  // The fallback comes back unchanged when no part counts, so an object whose parts are all hidden
  // keeps its rectangle. A caller with just one id to exclude passes it twice.
  Rect u = fallback;
  bool any = false;
  ObjID parts = PartsOf(heap, id);
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const PanelObjHeader* h = Hdr(heap, OListAt(heap, parts, i));
    if (h == nullptr || (h->flags & kObjHidden) || h->partId == a || h->partId == b) continue;
    RectUnionInto(h->bounds, &u, &any);
  }
  return u;
}

// The parts anchored to part k follow its change from gLastOldRect to its rectangle; a part that
// moved and has parts anchored to it lays those out in turn.
void LayoutPartsAnchoredTo(ObjHeap heap, ObjID id, int32 k) {
  ObjID P = k != 0 ? OFindPart(heap, id, k, 0) : 0;
  if (P == 0) return;
  // Both rectangles are copied before the loop, because moving the first anchored part already
  // overwrites gLastOldRect and the parts after it must still see the change of P.
  Rect A = gLastOldRect, A2 = ObjHdr(heap, P)->bounds;
  ObjID parts = PartsOf(heap, id);
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    ObjID Q = OListAt(heap, PartsOf(heap, id), i);
    const PanelObjHeader* q = Hdr(heap, Q);
    if (q == nullptr || Q == P || q->anchorPartId != k) continue;
    Rect old = q->bounds, out;
    // The part's own method runs only if the anchor's change really alters its rectangle.
    if (LayoutAnchoredPart(&A, &A2, &old, &out, uInt16(q->anchorMode))) ApplyPartRect(heap, Q, &old, &out, k);
    q = Hdr(heap, Q);
    // The message sent below names a part by its id alone, without an ordinal, so only a part of
    // ordinal 0 passes its change on.
    if (q->ordinal != 0) continue;
    int16 qid = q->partId;
    ObjID list = PartsOf(heap, id);
    for (int32 j = 0, m = OListCount(heap, list); j < m; ++j) {
      ObjID T = OListAt(heap, list, j);
      const PanelObjHeader* t = Hdr(heap, T);
      // This loop only asks whether anything hangs on Q. One message covers all the parts anchored
      // to that id, hence the break after the first hit. P is left out, so two parts anchored to
      // each other don't send the change back and forth on this test alone.
      if (t != nullptr && T != Q && T != P && t->anchorPartId == qid) {
        (void)OSetBounds(heap, id, nullptr, int32(qid));
        break;
      }
    }
  }
}

}  // namespace

extern "C" {

// Maps a distance x within a length L to the matching distance within L2. The ends, the middle and
// the points three eighths from either end are computed by integer steps, so a part placed there
// lands on the same spot by the same rule each time. With L = 100 and L2 = 201, x = 50 gives 100,
// x = 37 gives 50 + 25 = 75 (plain scaling would give 74), and x = 63 gives 201 - 75 = 126.
int16 ScaleLength(int16 L, int16 L2, int16 x) {
  if (x == 0) return 0;
  if (x == L) return L2;
  if (L2 == L) return x;
  if (x == L / 2) return int16(L2 / 2);
  if (x == ((3 * L) >> 3)) return int16((L2 >> 2) + (L2 >> 3));
  if (x == L - ((3 * L) >> 3)) return int16(L2 - (L2 >> 2) - (L2 >> 3));
  // A zero length has no proportion to apply; this test must stay ahead of the division below.
  if (L == 0) return x;
  // Ties round to the even number: x = 1 with L = 10 and L2 = 25 is 2.5 and gives 2. The caller's
  // rounding mode is put back afterwards, because it applies to all later floating-point work of
  // the thread.
  int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double v = std::nearbyint(double(x) * double(L2) / double(L));
  std::fesetround(saved);
  return int16(v);
}

// Turns the automatic mode into concrete follow bits from where part P lies against its anchor's
// old rectangle A. An edge or proportional bit already set for the chosen side wins, and nothing
// is added there. A part that lies diagonally off the anchor gets no bit on either axis.
uInt32 ResolveAutoEdges(uInt32 e, const Rect* P, const Rect* A) {
  if ((e & kAnchorAuto) == 0) return e;
  // The vertical choice is made only when the two share columns. With an anchor from row 0 to 100,
  // a part at 110..120 is below and follows the bottom; one at 70..90 is 10 from the bottom but 70
  // from the top and also follows the bottom; one at -20..-5 follows the top. Equal distances go
  // to the top.
  if (!(A->right <= P->left) && !(P->right < A->left)) {
    bool below = A->bottom <= P->top;
    bool nearerBottom = A->top < P->bottom && std::abs(P->bottom - A->bottom) < std::abs(P->top - A->top);
    if (below || nearerBottom) {
      if ((e & (kAnchorEdgeBottom | kAnchorPropBottom)) == 0) e |= kAnchorFollowBottom;
    } else if ((e & (kAnchorEdgeTop | kAnchorPropTop)) == 0) {
      e |= kAnchorFollowTop;
    }
  }
  // The same choice for left and right, made only when the two share rows. A part wholly beside
  // the anchor follows the side it stands on, one that overlaps it follows the nearer edge, and a
  // tie goes to the left.
  if (P->top < A->bottom && A->top <= P->bottom) {
    bool right;
    if (P->right <= A->left) right = false;
    else if (A->right <= P->left) right = true;
    else right = std::abs(P->right - A->right) < std::abs(P->left - A->left);
    if (right) {
      if ((e & (kAnchorEdgeRight | kAnchorPropRight)) == 0) e |= kAnchorFollowRight;
    } else if ((e & (kAnchorEdgeLeft | kAnchorPropLeft)) == 0) {
      e |= kAnchorFollowLeft;
    }
  }
  return e;
}

// Computes where part P goes when its anchor changes from A to A2 under the mode e. *out is always
// filled, with P itself when nothing applies, and the result is 1 only if it differs from P.
// Nothing in the heap is touched, so callers can also use it to try out a layout, even with the
// roles of part and anchor exchanged.
Bool32 LayoutAnchoredPart(const Rect* A, const Rect* A2, const Rect* P, Rect* out, uInt32 e) {
  *out = *P;
  // The stored mode is a signed 16-bit word; the mask drops any sign bits that widening brought
  // in.
  e &= 0xFFFF;
  if (e == 0 || Same(*A, *A2)) return 0;
  int32 dT = A2->top - A->top, dL = A2->left - A->left, dB = A2->bottom - A->bottom, dR = A2->right - A->right;
  // An anchor that moved without changing size takes the part along whole, whichever mode bits are
  // set. The edge rules apply only to a change of size.
  if (dL == dR && dT == dB) {
    Move(out, dT, dL);
    return 1;
  }
  e = ResolveAutoEdges(e, P, A);
  // An edge bit ties one edge of the part to the same edge of the anchor, so setting both edges of
  // an axis resizes the part by as much as the anchor, keeping its margins.
  if (e & kAnchorEdgeTop) out->top = int16(out->top + dT);
  if (e & kAnchorEdgeLeft) out->left = int16(out->left + dL);
  if (e & kAnchorEdgeBottom) out->bottom = int16(out->bottom + dB);
  if (e & kAnchorEdgeRight) out->right = int16(out->right + dR);
  // Follow moves keep the part's size.
  auto follow = [](uInt32 lo, uInt32 hi, uInt32 e, int32 d1, int32 d2, int16 aLo, int16 aHi, int16 a2Lo, int16 a2Hi,
                   int16 pLo, int16 pHi, int16* oLo, int16* oHi) {
    int16 size = int16(pHi - pLo);
    // With both bits set the part keeps its size and its centre keeps its relative place. For an
    // anchor going from 0..100 to 0..200 and a part at 40..60, half is 10, the centre distance 50
    // scales to 100, and the part lands at 90..110.
    if ((e & lo) && (e & hi)) {
      // When the anchor grew or shrank evenly about its centre, the part stays where it is.
      if (d1 + d2 == 0) return;
      int16 half = int16(size / 2);
      int16 c = ScaleLength(int16(aHi - aLo), int16(a2Hi - a2Lo), int16(pLo - aLo + half));
      *oLo = int16(a2Lo - half + c);
      *oHi = int16(*oLo + size);
    } else if (e & lo) {
      *oLo = int16(*oLo + d1);
      *oHi = int16(*oHi + d1);
    } else if (e & hi) {
      *oLo = int16(*oLo + d2);
      *oHi = int16(*oHi + d2);
    }
  };
  // The edges go through locals: Rect is packed.
  int16 top = out->top, bottom = out->bottom, left = out->left, right = out->right;
  follow(kAnchorFollowTop, kAnchorFollowBottom, e, dT, dB, A->top, A->bottom, A2->top, A2->bottom, P->top, P->bottom,
         &top, &bottom);
  follow(kAnchorFollowLeft, kAnchorFollowRight, e, dL, dR, A->left, A->right, A2->left, A2->right, P->left, P->right,
         &left, &right);
  out->top = top, out->bottom = bottom, out->left = left, out->right = right;
  int16 aH = int16(A->bottom - A->top), a2H = int16(A2->bottom - A2->top);
  int16 aW = int16(A->right - A->left), a2W = int16(A2->right - A2->left);
  // The proportional edges come last and start from P, so they replace whatever the earlier rules
  // gave that edge. Both edges of an axis are measured from the anchor's top or left: with an
  // anchor going from 0..100 to 0..200, an edge at 25 goes to 50.
  if (e & kAnchorPropTop) out->top = int16(A2->top + ScaleLength(aH, a2H, int16(P->top - A->top)));
  if (e & kAnchorPropBottom) out->bottom = int16(A2->top + ScaleLength(aH, a2H, int16(P->bottom - A->top)));
  if (e & kAnchorPropLeft) out->left = int16(A2->left + ScaleLength(aW, a2W, int16(P->left - A->left)));
  if (e & kAnchorPropRight) out->right = int16(A2->left + ScaleLength(aW, a2W, int16(P->right - A->left)));
  return Same(*out, *P) ? 0 : 1;
}

// A change of place alone is sent as an offset, which carries the part's contents along; only a
// change of size goes through OSetBounds and its layout work.
void ApplyPartRect(ObjHeap heap, ObjID part, const Rect* o, const Rect* n, int32 anchorId) {
  if (RectHeight(o) == RectHeight(n) && RectWidth(o) == RectWidth(n))
    (void)OOffset(heap, part, PackPoint(n->top - o->top, n->left - o->left));
  else (void)OSetBounds(heap, part, n, anchorId);
}

// Gives the rectangle around an object's shown parts, or the object's present rectangle when no
// shown part has an area. The object's header is left for the caller to set, but the range part is
// resized here.
void FitObjectToParts(ObjHeap heap, ObjID obj, Rect* out) {
  *out = ObjHdr(heap, obj)->bounds;
  Rect u{};
  bool any = false;
  ObjID range = 0;
  ObjID parts = PartsOf(heap, obj);
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    ObjID p = OListAt(heap, parts, i);
    const PanelObjHeader* h = Hdr(heap, p);
    if (h == nullptr || (h->flags & kObjHidden)) continue;
    // The range part is kept out of the union because it is derived from it: counted in, it would
    // push the result out by another 2 on every call. For parts covering 0..50 the range and the
    // result become -2..52.
    if (h->partId == kPartRange) {
      range = p;
      continue;
    }
    RectUnionInto(h->bounds, &u, &any);
  }
  if (!any) return;
  *out = u;
  if (range != 0) {
    RectInset(out, -2, -2);
    (void)OSetBounds(heap, range, out, 0);
  }
}

// Works in two ways. With a rectangle, only the base part is changed, by the same edge shifts that
// lead from the present rectangle to R, and a second message naming the base then does the rest.
// Without one, part k has already changed: the parts anchored to it follow, and the object's
// rectangle is recomputed from its parts. The final rectangle therefore comes from the parts and
// need not equal R.
int32 DDOOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* R, int32 k) {
  if (R != nullptr) {
    ObjID B = OFindPart(heap, id, kPartMain, 0);
    if (B == 0) {
      (void)MG_FAILURE("oSetBounds of an object without a base part");
      return 0;
    }
    Rect own = ObjHdr(heap, id)->bounds, b = ObjHdr(heap, B)->bounds, out;
    if (LayoutAnchoredPart(&own, R, &b, &out, kAnchorAllEdges)) {
      ApplyPartRect(heap, B, &b, &out, 0);
      (void)OSetBounds(heap, id, nullptr, int32(ObjHdr(heap, B)->partId));
    }
    return 0;
  }
  LayoutPartsAnchoredTo(heap, id, k);
  gLastOldRect = ObjHdr(heap, id)->bounds;
  Rect fit;
  FitObjectToParts(heap, id, &fit);
  ObjHdr(heap, id)->bounds = fit;
  return 0;
}

// Handles a part, such as a text, that changed size although it is itself anchored to the base.
// The change is turned round: the base is laid out as if anchored to the part, and the part goes
// back to its old rectangle. The return value is the id whose change the caller must lay out next,
// which is the base after such a swap and k in all other cases.
int32 ResizeBaseForPart(ObjHeap heap, ObjID obj, int32 k) {
  if (k == 0) return k;
  ObjID B = OFindPart(heap, obj, kPartMain, 0), Q = OFindPart(heap, obj, k, 0);
  if (B == 0 || Q == 0 || ObjHdr(heap, B)->partId == k) return k;
  const PanelObjHeader* q = ObjHdr(heap, Q);
  uInt32 mode = uInt16(q->anchorMode);
  // The swap is meant only for parts anchored directly to the base whose mode has a bit in 0xF0
  // and none in 0x0F.
  if (q->anchorPartId != ObjHdr(heap, B)->partId || (mode & 0xF0) == 0 || (mode & 0xF) != 0) return k;
  // These are copied before the part is put back. The part is then set before the base, so that
  // the rectangle recorded last is the base's old one, which the layout of the returned id starts
  // from.
  Rect A = gLastOldRect, A2 = q->bounds, b = ObjHdr(heap, B)->bounds, b2;
  if (!LayoutAnchoredPart(&A, &A2, &b, &b2, mode)) return k;
  (void)OInval(heap, obj, 0);
  (void)OSetBounds(heap, Q, &A, 0);
  (void)OSetBounds(heap, B, &b2, 0);
  (void)OInval(heap, obj, 0);
  return ObjHdr(heap, B)->partId;
}

// Keeps a label's place beside its anchor part when the label itself changed size. It computes
// where the anchor would go if it followed the label, then moves the label by the opposite amount.
// Example: a label at rows 0..10 above an anchor at 12..50 grows to 0..15; the anchor would move
// down 5 to 17, so the label moves up 5 to -5..10 and the gap of 2 remains.
Bool32 FitLabelToAnchor(ObjHeap heap, ObjID owner, ObjID label) {
  const PanelObjHeader* l = ObjHdr(heap, label);
  uInt32 mode = uInt16(l->anchorMode);
  if ((mode & kAnchorAuto) == 0 || l->anchorPartId == 0) return 0;
  ObjID P = OFindPart(heap, owner, l->anchorPartId, 0);
  if (P == 0) return 0;
  Rect A = gLastOldRect, A2 = l->bounds, p = ObjHdr(heap, P)->bounds, out;
  if (!LayoutAnchoredPart(&A, &A2, &p, &out, mode)) return 0;
  (void)OOffset(heap, label, PackPoint(p.top - out.top, p.left - out.left));
  // The offset recorded the grown rectangle; putting A back lets the caller see the label's whole
  // change, resize and move together.
  gLastOldRect = A;
  return 1;
}

int32 StdNumOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  // A change of one of these text parts is first handed to the base, so the frame grows with its
  // text instead of the text outgrowing the frame.
  if (r == nullptr && (k == kPartTextDisplay || k == kPartItemTexts || k == kPartColor))
    k = ResizeBaseForPart(heap, id, k);
  return DDOOSetBoundsMethod(heap, id, r, k);
}

int32 RingOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  (void)StdNumOSetBoundsMethod(heap, id, r, k);
  // With item pictures present, the rectangle is taken again without them, so their size doesn't
  // set the size of the ring.
  if (OFindPart(heap, id, kPartItemPictures, 0) != 0)
    ObjHdr(heap, id)->bounds =
        UnionShownExcept(heap, id, kPartItemPictures, kPartItemPictures, ObjHdr(heap, id)->bounds);
  return 0;
}

// The rectangle also holds the sliders and fills where their values put them (a needle may stand
// past the frame's ends), and the cached image goes.
int32 SlideOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  (void)StdNumOSetBoundsMethod(heap, id, r, k);
  Rect moving;
  SlideMovingPartsRect(heap, id, &moving);
  RectUnion(&moving, &ObjHdr(heap, id)->bounds);
  DropImage(heap, id, offsetof(SlideObject, housingImage), kSlideImageStale);
  return 0;
}

int32 KnobOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  // A rotary scale refitted here is left out of the anchored layout (it would be refitted twice).
  ObjID refitted = 0;
  if (r == nullptr && k != 0) {
    if (ObjID part = OFindPart(heap, id, int16(k), 0); part != 0) {
      // Taken before the scale is refitted and put back into gLastOldRect below, because
      // DDOOSetBoundsMethod reads that variable as the part's old rectangle.
      const Rect A = gLastOldRect, A2 = ObjHdr(heap, part)->bounds;
      // The needle and the scale follow the height of the part they are anchored to.
      ObjID needle = OFindPart(heap, id, kPartNeedle, 0);
      int32 h = RectHeight(&A);
      // The radius scales with the part's height and rounds to nearest: 40 with a height going
      // from 100 to 150 gives 60. A part that had no height leaves the radius alone, which also
      // avoids a division by zero.
      if (needle != 0 && ObjHdr(heap, needle)->anchorPartId == k && h != 0) {
        KnobObject* knob = PanelObj<KnobObject>(heap, id);
        knob->needleRadius = uInt32(int32(double(int32(knob->needleRadius)) * RectHeight(&A2) / h + 0.5));
      }
      ObjID scale = OFindPart(heap, id, kPartScale, 0);
      if (scale != 0 && scale != part && ObjHdr(heap, scale)->anchorPartId == k) {
        RotaryScaleFit(heap, scale, &A, &A2);
        // Clearing the anchor id hides the scale from LayoutPartsAnchoredTo, which compares it
        // with k. It must be restored right after the layout, or the scale would no longer follow
        // its part.
        ObjHdr(heap, scale)->anchorPartId = 0;
        refitted = scale;
      }
      gLastOldRect = A;
    }
  }
  (void)DDOOSetBoundsMethod(heap, id, r, k);
  if (refitted != 0) ObjHdr(heap, refitted)->anchorPartId = int16(k);
  ObjID frame = 0;
  (void)GetObjFrameRect(heap, id, &frame, nullptr);
  // A knob with a frame is measured without its needle and scale, so a turning needle doesn't
  // change the object's rectangle.
  if (frame != 0)
    ObjHdr(heap, id)->bounds = UnionShownExcept(heap, id, kPartNeedle, kPartScale, ObjHdr(heap, id)->bounds);
  // The offset is that of SlideObject, so a knob must hold its image word at the same place as a
  // slide.
  DropImage(heap, id, offsetof(SlideObject, housingImage), kSlideImageStale);
  return 0;
}

int32 StringOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  if (r == nullptr) k = ResizeBaseForPart(heap, id, k);
  return DDOOSetBoundsMethod(heap, id, r, k);
}
int32 PathOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  return StringOSetBoundsMethod(heap, id, r, k);
}

int32 ListboxOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  (void)StringOSetBoundsMethod(heap, id, r, k);
  Listbox* l = PanelObj<Listbox>(heap, id);
  // Only whole rows count: a content height of 100 with rows of 16 gives 6. Without a positive row
  // height the old count stays. The count is brought up to date before the label is placed and the
  // top row clamped.
  if (ObjID content = OFindPart(heap, id, kListboxContentID, 0); content != 0 && l->rowHeight > 0)
    l->visibleRows = int16(RectHeight(&ObjHdr(heap, content)->bounds) / l->rowHeight);
  (void)LBPlaceLabel(heap, id);
  (void)LBClampTopRow(heap, id);
  return 0;
}

int32 PictOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  if (r == nullptr && k == kContentRectID) k = ResizeBaseForPart(heap, id, k);
  (void)DDOOSetBoundsMethod(heap, id, r, k);
  DropImage(heap, id, offsetof(PictureObject, word40), 0);
  return 0;
}

int32 RefNumOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  if (r == nullptr && k == kPartText) k = ResizeBaseForPart(heap, id, k);
  return DDOOSetBoundsMethod(heap, id, r, k);
}

int32 ArrayOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  if (r != nullptr) {
    // The element isn't one of the parts, so it is moved here by the shift of the top-left corner.
    // This has to happen before DDOOSetBoundsMethod, which replaces the rectangle the shift is
    // measured from. A pull on the bottom or right edge alone leaves the element in place.
    const Rect& own = ObjHdr(heap, id)->bounds;
    int32 dv = r->top - own.top, dh = r->left - own.left;
    if (ObjID e = PanelObj<ArrayObject>(heap, id)->element; e != 0 && (dv != 0 || dh != 0))
      (void)OOffset(heap, e, PackPoint(dv, dh));
  }
  return DDOOSetBoundsMethod(heap, id, r, k);
}

int32 BoolOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  ObjID text = OFindPart(heap, id, kPartBoolean2, 0), button = OFindPart(heap, id, kPartBoolean1, 0);
  if (k == kPartBoolean2 && text != 0 && button != 0) {
    const PanelObjHeader* t = ObjHdr(heap, text);
    // When a text centred on its button changes and the text's flag 0x10 is set, the button grows
    // to make room for it.
    if (t->anchorPartId == kPartBoolean1 && t->anchorMode == int16(kAnchorCentred) && (t->flags & 0x10)) {
      Rect b = ObjHdr(heap, button)->bounds;
      // The button should exceed the text by 8 across and 4 down. A text 60 wide on a button 50
      // wide gives dw = 18, so each side moves out by 9 and the button becomes 68 wide. An odd
      // difference loses one unit to the halving. Negative differences are ignored, so the button
      // never shrinks here.
      int32 dw = RectWidth(&t->bounds) - RectWidth(&b) + 8, dh = RectHeight(&t->bounds) - RectHeight(&b) + 4;
      if (dw <= 0 && dh <= 0) return DDOOSetBoundsMethod(heap, id, r, kPartBoolean2);
      if (dw > 0) {
        b.left = int16(b.left - (dw >> 1));
        b.right = int16(b.right + (dw >> 1));
      }
      if (dh > 0) {
        b.top = int16(b.top - (dh >> 1));
        b.bottom = int16(b.bottom + (dh >> 1));
      }
      (void)OSetBounds(heap, button, &b, 0);
      (void)OInval(heap, button, 0);
      // The layout goes on from the button instead of the text, so whatever is anchored to the
      // button, the text included, is placed against its new size.
      return DDOOSetBoundsMethod(heap, id, r, kPartBoolean1);
    }
  }
  ObjID a63 = OFindPart(heap, id, kPartBoolArrow63, 0), a64 = OFindPart(heap, id, kPartBoolArrow64, 0);
  // Two arrows that both carry the centred mode would land on the same spot, so after the normal
  // layout they are placed by hand.
  if (a63 != 0 && a64 != 0 && button != 0 && ObjHdr(heap, a63)->anchorMode == int16(kAnchorCentred) &&
      ObjHdr(heap, a64)->anchorMode == int16(kAnchorCentred)) {
    (void)DDOOSetBoundsMethod(heap, id, r, k);
    Rect b = ObjHdr(heap, button)->bounds;
    int32 h = RectHeight(&b);
    for (int32 q = 0; q < 2; ++q) {
      ObjID a = q == 0 ? a63 : a64;
      Rect ar = ObjHdr(heap, a)->bounds;
      // The arrows are centred at one and three quarters of the button's height, 3 to the right of
      // it. With a button at rows 0..40 and arrows 10 high, their tops go to 5 and 25.
      int32 quarter = q == 0 ? h / 4 : (3 * h) / 4;
      int32 top = b.top + quarter - RectHeight(&ar) / 2;
      int32 left = b.right + 3;
      (void)OOffset(heap, a, PackPoint(top - ar.top, left - ar.left));
    }
    return 0;
  }
  return DDOOSetBoundsMethod(heap, id, r, k);
}

int32 CosmOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32) {
  // A plain cosmetic has no parts to lay out. A null rectangle therefore only marks it as moved.
  PanelObjHeader* h = ObjHdr(heap, id);
  if (r != nullptr) {
    gLastOldRect = h->bounds;
    h->bounds = *r;
  }
  h->flags |= kObjMoved;
  return 0;
}

int32 BigMultiCosmOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* R, int32 k) {
  if (R == nullptr) {
    (void)MG_FAILURE("BigMultiCosmetic sized without a rectangle");
    return 0;
  }
  // Copied before CosmOSetBoundsMethod replaces it; the shifts of the items are measured from it.
  Rect old = ObjHdr(heap, id)->bounds;
  (void)CosmOSetBoundsMethod(heap, id, R, k);
  BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, id);
  // The number of items that really fit in the object's storage. The stored count is held between
  // 0 and this, so that a count that is too large can't take the loop past the end of the object.
  int32 room = (ObjGetSize(heap, id) - int32(offsetof(BigMultiCosmeticObject, items))) / int32(sizeof(BigMultiItem));
  int32 n = b->count < 0 ? 0 : (b->count > room ? room : b->count);
  // In this state only the current item takes the rectangle and the others keep theirs. An index
  // outside the items changes none of them.
  if (b->cosm.hdr.flags & kBigMultiSetCurrent) {
    if (b->current >= 0 && b->current < n) b->items[b->current].rect = *R;
    b->cosm.hdr.flags = (b->cosm.hdr.flags & ~0x2u) | 0x4u;
    return 0;
  }
  // Each edge has its own shift, so an item keeps its margins to the whole when the size changes.
  int32 dT = R->top - old.top, dL = R->left - old.left, dB = R->bottom - old.bottom, dR = R->right - old.right;
  for (int32 i = 0; i < n; ++i) {
    Rect& e = b->items[i].rect;
    e.top = int16(e.top + dT);
    e.left = int16(e.left + dL);
    e.bottom = int16(e.bottom + dB);
    e.right = int16(e.right + dR);
    // An item always stays at least 1 high and 1 wide. If its rows are 10..20 and the bottom edge
    // rises by 15, the bottom would be 5 and is set to 11.
    if (e.bottom <= e.top) e.bottom = int16(e.top + 1);
    if (e.right <= e.left) e.right = int16(e.left + 1);
  }
  return 0;
}

// Sets a label and its text frame together, keeping the margins between them. With R the label
// takes that rectangle; without it, the frame is widened or heightened where it is too small for a
// single "v" in the text's font, so a label can't collapse to nothing. A label without a text
// record keeps its rectangle.
void LabelFitText(ObjHeap heap, ObjID label, const Rect* R) {
  LabelObject* l = PanelObj<LabelObject>(heap, label);
  gLastOldRect = l->cosm.hdr.bounds;
  TextRecord rec = l->text;
  if (rec == nullptr) return;
  Rect F{}, b{};
  TGetBoundsRect(rec, &F, &b);
  Rect old = l->cosm.hdr.bounds;
  if (R != nullptr) {
    Rect nf{int16(R->top + (F.top - old.top)), int16(R->left + (F.left - old.left)),
            int16(R->bottom + (F.bottom - old.bottom)), int16(R->right + (F.right - old.right))};
    PanelObj<LabelObject>(heap, label)->cosm.hdr.bounds = *R;
    TSetBounds(rec, &nf);
    return;
  }
  // The margins of the label around its text frame, edge by edge; they are added back to the new
  // frame below.
  Rect M{int16(old.top - F.top), int16(old.left - F.left), int16(old.bottom - F.bottom), int16(old.right - F.right)};
  FontMetricsRec fm{};
  TFontMetrics(reinterpret_cast<const uInt8*>("v"), 1, reinterpret_cast<TextRecordData*>(*rec)->font, &fm);
  Rect nf = F;
  if (fm.height > RectHeight(&F)) nf.bottom = int16(nf.top + fm.height);
  if (fm.width > RectWidth(&F)) {
    // These bits decide which side gives way when the frame is widened: 0x10 keeps the right edge,
    // 0x20 the middle, and other values the left edge. For a frame at 10..12 and a width of 6,
    // 0x20 gives left = (10 - 6 + 12) >> 1 = 8 and right = 14, still centred on 11.
    uInt32 just = reinterpret_cast<TextRecordData*>(*rec)->mode & 0x30;
    if (just == 0x10) {
      nf.left = int16(nf.right - fm.width);
    } else if (just == 0x20) {
      nf.left = int16((nf.left - fm.width + nf.right) >> 1);
      nf.right = int16(nf.left + fm.width);
    } else {
      nf.right = int16(nf.left + fm.width);
    }
  }
  if (Same(nf, F)) return;
  Rect nb{int16(nf.top + M.top), int16(nf.left + M.left), int16(nf.bottom + M.bottom), int16(nf.right + M.right)};
  PanelObj<LabelObject>(heap, label)->cosm.hdr.bounds = nb;
  TSetBounds(rec, &nf);
}

namespace {
// Steps 3 to 5 of fitting a label to its text: the natural bounds of the text as it stands.
bool NaturalBounds(TextRecord rec, Rect* N) {
  // Layout mode 3 is set only for the time of the measurement. The recalculation has to run
  // between setting the mode and reading the bounds, and the old mode is written back before
  // returning. The text frame may have changed by then, so callers save it beforehand.
  uInt32 mode = TGetMode(rec);
  TSetMode(rec, (mode & ~0xFu & ~0xCu) | 3, 0);
  TRecalc(rec);
  Rect full{};
  TGetBoundsRect(rec, &full, N);
  // A mode that was already 3 would leave the text in the measuring layout, so it is reported and
  // replaced by 2, with the bits above the low four kept.
  if ((mode & 0xF) == 3) {
    (void)MG_FAILURE("label text mode restored as layout mode 3");
    mode = (mode & ~0xFu) | 2;
  }
  TSetMode(rec, mode, 0);
  return true;
}

// Applies the natural bounds N by the auto-size flags to the text frame F as it was before the
// measure (laying out by mode 3 refits the frame itself); re-centres when asked.
void ApplyNatural(ObjHeap heap, ObjID label, const Rect& N, bool centred, Point centre, Rect F) {
  LabelObject* l = PanelObj<LabelObject>(heap, label);
  TextRecord rec = l->text;
  Rect old = l->cosm.hdr.bounds;
  // The margins come from the frame passed in, not from the text record, whose frame the
  // measurement has already altered.
  Rect M{int16(old.top - F.top), int16(old.left - F.left), int16(old.bottom - F.bottom), int16(old.right - F.right)};
  uInt32 flags = l->cosm.hdr.flags;
  // Each flag lets the text decide one axis; the other axis keeps the old frame.
  if (flags & kLabelFitWidth) {
    F.left = N.left;
    F.right = N.right;
  }
  if (flags & kLabelFitHeight) {
    F.top = N.top;
    F.bottom = N.bottom;
  }
  // Fitting can shift the middle of the frame, so a centred label is moved back. A frame of 20..80
  // has its centre at 50; a natural width of 20..60 has it at 40, so the frame moves by 10 to
  // 30..70.
  if (centred) {
    Point c;
    RectCenter(&F, &c);
    RectOffset(&F, centre.h - c.h, centre.v - c.v);
  }
  TSetBounds(rec, &F);
  Rect nb{int16(F.top + M.top), int16(F.left + M.left), int16(F.bottom + M.bottom), int16(F.right + M.right)};
  // Recorded just before the label's rectangle changes, because FitLabelToAnchor compares the two.
  gLastOldRect = old;
  PanelObj<LabelObject>(heap, label)->cosm.hdr.bounds = nb;
}

uInt32 TextCount(TextRecord rec) {
  // The text handle starts with its 4-byte length, followed by the characters. A missing handle or
  // block counts as empty.
  Handle t = TGetText(rec);
  uInt32 n = 0;
  if (t != nullptr && *t != nullptr) std::memcpy(&n, *t, 4);
  return n;
}
}  // namespace

// With a rectangle, or without an auto-size flag, LabelFitText does all the work. Otherwise the
// text is measured, the frame and label are fitted to it, and the label is moved to keep its place
// beside its anchor.
int32 LabelOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32) {
  LabelFitText(heap, id, r);
  LabelObject* l = PanelObj<LabelObject>(heap, id);
  if (r != nullptr || (l->cosm.hdr.flags & (kLabelFitWidth | kLabelFitHeight)) == 0 || l->text == nullptr) return 0;
  TextRecord rec = l->text;
  Rect F{}, b{};
  TGetBoundsRect(rec, &F, &b);
  bool centred = l->cosm.hdr.anchorPartId != 0 && l->cosm.hdr.anchorMode == int16(kAnchorCentred);
  Point centre;
  RectCenter(&F, &centre);
  // An empty text has no extent to fit to, so a "v" stands in during the measurement and is
  // removed at the end. If it can't be set, the label stays as LabelFitText left it.
  bool empty = TextCount(rec) == 0;
  if (empty && TSetText(rec, reinterpret_cast<const uInt8*>("v"), 1) != kNoErr) return 0;
  Rect N{};
  NaturalBounds(rec, &N);
  ApplyNatural(heap, id, N, centred, centre, F);
  int16 pid = ObjHdr(heap, id)->partId;
  ObjID owner = ObjHdr(heap, id)->owner;
  // Labels with these four part ids, and labels without an owner, keep the place that the fit gave
  // them.
  if (pid != kPartLabelScale && pid != kPartLabelX && pid != kPartLabelY && pid != kPartLabel68 && owner != 0)
    (void)FitLabelToAnchor(heap, owner, id);
  if (empty) (void)TSetText(PanelObj<LabelObject>(heap, id)->text, nullptr, 0);
  return 0;
}

// Sizes the label for the largest of its strings, so it needn't change size when another one is
// shown. Each string is put into the text record in turn and measured, the union of the results is
// applied, and the shown text and selection are restored. Outside a front panel heap it is treated
// as a plain label.
int32 MultiLabelOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return LabelOSetBoundsMethod(heap, id, r, k);
  MultiLabelObject* m = PanelObj<MultiLabelObject>(heap, id);
  bool centred = m->label.cosm.hdr.anchorMode == int16(kAnchorCentred);
  Point centre;
  // Taken before LabelFitText, which may widen the label to one side and so shift its middle.
  RectCenter(&m->label.cosm.hdr.bounds, &centre);
  LabelFitText(heap, id, r);
  m = PanelObj<MultiLabelObject>(heap, id);
  if (r != nullptr || (m->label.cosm.hdr.flags & (kLabelFitWidth | kLabelFitHeight)) == 0 || m->label.text == nullptr)
    return 0;
  TextRecord rec = m->label.text;
  Rect F{}, b{};
  TGetBoundsRect(rec, &F, &b);
  // Keep the text shown, then measure it and every string of the list.
  Handle shown = TGetText(rec);
  // A private copy, because the measurements overwrite the record's own text. Without it the shown
  // text couldn't be restored, so a failed copy ends the fit before anything is replaced.
  Handle keep = shown;
  if (AZCopyHandle(&keep) != kNoErr) return 0;
  TextRecordData* d = reinterpret_cast<TextRecordData*>(*rec);
  int32 selStart = d->selStart, selEnd = d->selEnd;
  Rect U{};
  bool any = false;
  auto measure = [&](const uInt8* chars, uInt32 n) {
    // An empty string is measured as one "v" and so still asks for a line of text. A string that
    // can't be set is left out of the union.
    if (n == 0) {
      chars = reinterpret_cast<const uInt8*>("v");
      n = 1;
    }
    if (TSetText(rec, chars, n) != kNoErr) return;
    Rect N{};
    NaturalBounds(rec, &N);
    RectUnionInto(N, &U, &any);
  };
  uInt32 n0 = 0;
  std::memcpy(&n0, *keep, 4);
  measure(reinterpret_cast<const uInt8*>(*keep) + 4, n0);
  Handle list = PanelObj<MultiLabelObject>(heap, id)->itemTexts;
  if (list != nullptr && *list != nullptr) {
    int32 size = AZGetHandleSize(list);
    uInt32 count = 0;
    // The list is a 4-byte count followed by strings, each with a length byte in front. A block
    // too short for the count is read as having no strings.
    if (size >= 4) std::memcpy(&count, *list, 4);
    int32 pos = 4;
    for (uInt32 i = 0; i < count && pos < size; ++i) {
      uInt8 len = uInt8((*list)[pos]);
      // Stops at a string that runs past the end of the block, whatever the count says. In a block
      // of 10 bytes with pos = 7, 2 bytes remain after the length byte, so a length of 3 ends the
      // loop.
      if (len > size - pos - 1) break;
      // The characters are copied out first, so that measure doesn't work on a pointer into the
      // list's block while the text calls run; the list handle is read again afterwards. A length
      // byte is at most 255, so the buffer is large enough.
      uInt8 buf[256];
      std::memcpy(buf, *list + pos + 1, len);
      measure(buf, len);
      pos += 1 + len;
      list = PanelObj<MultiLabelObject>(heap, id)->itemTexts;
    }
  }
  (void)TSetText(rec, reinterpret_cast<const uInt8*>(*keep) + 4, n0);
  AZDisposeHandle(keep);
  d = reinterpret_cast<TextRecordData*>(*rec);
  d->selStart = selStart;
  d->selEnd = selEnd;
  // Applied only after the shown text is back, with the frame F as it was before the first
  // measurement.
  if (any) ApplyNatural(heap, id, U, centred, centre, F);
  if (ObjHdr(heap, id)->partId != 0 && ObjHdr(heap, id)->owner != 0)
    (void)FitLabelToAnchor(heap, ObjHdr(heap, id)->owner, id);
  return 0;
}

int32 BigMultiLabelOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* R, int32 k) {
  if (R == nullptr) return MultiLabelOSetBoundsMethod(heap, id, R, k);
  BigMultiLabelObject* b = PanelObj<BigMultiLabelObject>(heap, id);
  Rect old = b->multi.label.cosm.hdr.bounds;
  gLastOldRect = old;
  int32 room = (ObjGetSize(heap, id) - int32(offsetof(BigMultiLabelObject, items))) / int32(sizeof(BigMultiLabelItem));
  int32 n = b->count < 0 ? 0 : (b->count > room ? room : b->count);
  // In the order of the edges in an item's words: top, left, bottom, right. Each word moves with
  // the same edge of the label.
  int32 d[4] = {R->top - old.top, R->left - old.left, R->bottom - old.bottom, R->right - old.right};
  for (int32 i = 0; i < n; ++i)
    for (int32 j = 0; j < 4; ++j) b->items[i].words[j] = int16(b->items[i].words[j] + d[j]);
  b->multi.label.cosm.hdr.bounds = *R;
  if (b->multi.label.text != nullptr) TSetBounds(b->multi.label.text, R);
  return 0;
}

// ---- Scales and graphs ----

namespace {

constexpr uInt32 kScaleRefitIncrement = 0x400000;
constexpr int16 kPartScaleTrack = kPartColorRamp;
constexpr int32 kMinPlotRow = 5;

// Limits the value before the conversion, since converting a double outside the range of int16 is
// undefined in C++.
int16 Clamp16(double v) { return int16(std::clamp(v, -32768.0, 32767.0)); }
int16 MidH(const Rect& r) { return int16((r.left + r.right) >> 1); }
int16 MidV(const Rect& r) { return int16((r.top + r.bottom) >> 1); }

void OffsetPart(ObjHeap heap, ObjID part, int32 v, int32 h) {
  if (part != 0 && (v != 0 || h != 0)) (void)OOffset(heap, part, PackPoint(v, h));
}
void SetPartRect(ObjHeap heap, ObjID part, const Rect& r) {
  if (part != 0 && !Same(ObjHdr(heap, part)->bounds, r)) (void)OSetBounds(heap, part, &r, 0);
}

// The increment again when the scale asks for it, then its ticks, labels and rectangle.
void RefitScale(ObjHeap heap, ObjID scale) {
  if (ObjHdr(heap, scale)->flags & kScaleRefitIncrement) (void)SetScaleValue(heap, scale, -2, 0, nullptr);
  (void)RecalcScaleLayout(heap, scale);
}

// The map's ends: the end at the top (left) of a straight scale moves by dLow, the other by
// dHigh; a reversed map has its last pixel at the top (left).
void MovePixelEnds(ObjHeap heap, ObjID scale, int32 dLow, int32 dHigh) {
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return;
  // Equal ends count as reversed. For a reversed vertical map with firstPixel = 100 and lastPixel
  // = 0, a top edge moving by 5 changes lastPixel to 5, and the bottom edge's shift goes to
  // firstPixel.
  const bool reversed = m->lastPixel <= m->firstPixel;
  m->firstPixel = int16(m->firstPixel + (reversed ? dHigh : dLow));
  m->lastPixel = int16(m->lastPixel + (reversed ? dLow : dHigh));
}
// The map's ends at lo and hi, in the map's own order.
void SetPixelEnds(ScaleMap* m, int32 lo, int32 hi) {
  const bool reversed = m->lastPixel <= m->firstPixel;
  m->firstPixel = int16(reversed ? hi : lo);
  m->lastPixel = int16(reversed ? lo : hi);
}

void FitVerticalScale(ObjHeap heap, ObjID id, const Rect& old, const Rect& R) {
  const int32 dT = R.top - old.top, dL = R.left - old.left, dB = R.bottom - old.bottom, dR = R.right - old.right;
  MovePixelEnds(heap, id, dT, dB);
  const ObjID label = OFindPart(heap, id, kPartTickScale, 0), tick = OFindPart(heap, id, kPartMajorTick, 0);
  // The labels left of the ticks: the track side is the right.
  const bool labelsLeft =
      label != 0 && tick != 0 && MidH(ObjHdr(heap, label)->bounds) < MidH(ObjHdr(heap, tick)->bounds);
  // h is the shift of the side where the track and colour boxes stand, own that of the side where
  // the labels stand. A scale lacking labels or major ticks is treated as having its labels on the
  // right.
  const int32 h = labelsLeft ? dR : dL, own = labelsLeft ? dL : dR;
  OffsetPart(heap, OFindPart(heap, id, kPartLowColorBox, 0), dT, h);
  OffsetPart(heap, OFindPart(heap, id, kPartHighColorBox, 0), dB, h);
  if (ObjID track = OFindPart(heap, id, kPartScaleTrack, 0); track != 0) {
    Rect t = ObjHdr(heap, track)->bounds;
    t.top = int16(t.top + dT);
    t.bottom = int16(t.bottom + dB);
    RectOffset(&t, h, 0);
    SetPartRect(heap, track, t);
  }
  OffsetPart(heap, label, 0, own);
  // The tick columns move with the labels; their outer edge follows the rectangle's.
  const int32 dW = (R.right - R.left) - (old.right - old.left);
  const bool labelsRight =
      label != 0 && tick != 0 && MidH(ObjHdr(heap, label)->bounds) > MidH(ObjHdr(heap, tick)->bounds);
  for (int32 pid : {int32(kPartMajorTick), int32(kPartMinorTick)}) {
    ObjID col = OFindPart(heap, id, pid, 0);
    if (col == 0) continue;
    Rect c = ObjHdr(heap, col)->bounds;
    RectOffset(&c, own, 0);
    // The column has already moved with the label side; taking back the change of width lets its
    // other edge follow the opposite side. If the right edge of the scale moves out by 10, a
    // column at 20..30 first goes to 30..40 and then reaches from 20 to 40. The limits keep it at
    // least 1 wide.
    if (labelsRight) c.left = int16(std::min(c.left - dW, c.right - 1));
    else c.right = int16(std::max(c.right + dW, c.left + 1));
    SetPartRect(heap, col, c);
  }
}

void FitHorizontalScale(ObjHeap heap, ObjID id, const Rect& old, const Rect& R) {
  MovePixelEnds(heap, id, R.left - old.left, R.right - old.right);
  const ObjID label = OFindPart(heap, id, kPartTickScale, 0), tick = OFindPart(heap, id, kPartMajorTick, 0);
  const bool labelsAbove =
      label != 0 && tick != 0 && MidV(ObjHdr(heap, label)->bounds) < MidV(ObjHdr(heap, tick)->bounds);
  // The parts move only up or down here, all with the edge on the tick side; along the scale, only
  // the map's ends change.
  const int32 v = labelsAbove ? R.bottom - old.bottom : R.top - old.top;
  for (int32 pid : {int32(kPartTickScale), int32(kPartMajorTick), int32(kPartMinorTick), int32(kPartScaleTrack),
                    int32(kPartLowColorBox), int32(kPartHighColorBox)})
    OffsetPart(heap, OFindPart(heap, id, pid, 0), v, 0);
}

}  // namespace

void RotaryScaleFit(ObjHeap heap, ObjID scale, const Rect* old, const Rect* R) {
  if (ScaleMap* m = ScaleMapOf(heap, scale)) {
    // A scale stored with no height has no size to scale from: it keeps its radius.
    const int32 oh = RectHeight(old);
    const double ratio = oh != 0 ? double(RectHeight(R)) / oh : 1.0;
    auto centre = [ratio](int16 c, int16 lo, int16 hi, int16 nlo, int16 nhi) {
      // A centre within 1 of the middle is taken as meant to be in the middle and put there
      // exactly, so rounding doesn't let it drift over repeated resizes. Others keep their scaled
      // distance from the top or left: 80 in 0..100 becomes 160 when the height doubles. The
      // height's ratio is used for both axes, so the dial stays round.
      if (std::abs(c - ((lo + hi) >> 1)) <= 1) return int16((nlo + nhi) >> 1);
      return Clamp16(std::trunc((c - lo) * ratio + nlo));
    };
    m->radius = Clamp16(std::trunc(m->radius * ratio + 0.5));
    m->centreH = centre(m->centreH, old->left, old->right, R->left, R->right);
    m->centreV = centre(m->centreV, old->top, old->bottom, R->top, R->bottom);
  }
  RefitScale(heap, scale);
}

int32 ScaleOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* R, int32 k) {
  const uInt32 flags = ObjHdr(heap, id)->flags;
  if (R != nullptr) {
    const Rect old = ObjHdr(heap, id)->bounds;
    gLastOldRect = old;
    // Set before the fitting, whose last step recomputes the ticks, labels and rectangle of the
    // scale.
    ObjHdr(heap, id)->bounds = *R;
    if (flags & kScaleRotary) {
      RotaryScaleFit(heap, id, &old, R);
      return 0;
    }
    if (flags & kScaleHorizontal) FitHorizontalScale(heap, id, old, *R);
    else FitVerticalScale(heap, id, old, *R);
    RefitScale(heap, id);
    return 0;
  }
  // A rotary scale, or a call that names no part, skips the anchored layout and is only
  // recalculated.
  ObjID P = (flags & kScaleRotary) || k == 0 ? 0 : OFindPart(heap, id, k, 0);
  if (P != 0) {
    const Rect A = gLastOldRect, A2 = ObjHdr(heap, P)->bounds;
    if (k == kPartScaleTrack) {
      if (ScaleMap* m = ScaleMapOf(heap, id)) {
        // The map's ends lie 1 inside the track on both sides: a track at 10..110 gives 11 and
        // 109.
        if (flags & kScaleHorizontal) SetPixelEnds(m, A2.left + 1, A2.right - 1);
        else SetPixelEnds(m, A2.top + 1, A2.bottom - 1);
      }
    }
    gLastOldRect = A;
    LayoutPartsAnchoredTo(heap, id, k);
  }
  gLastOldRect = ObjHdr(heap, id)->bounds;
  (void)RecalcScaleLayout(heap, id);
  return 0;
}

namespace {

// The plot rows (28) of a graph by their ordinal, 0 for a row that is missing.
std::vector<ObjID> PlotRows(ObjHeap heap, ObjID graph, int32 n) {
  // Indexed by ordinal, so a gap in the stored rows stays visible as 0 instead of shifting the
  // later ones. Ordinals outside 0..n-1 are ignored, and of two rows with the same ordinal the
  // first in the list counts.
  std::vector<ObjID> rows(size_t(std::max(n, 0)), 0);
  ObjID parts = PartsOf(heap, graph);
  for (int32 i = 0, c = OListCount(heap, parts); i < c; ++i) {
    const PanelObjHeader* h = Hdr(heap, OListAt(heap, parts, i));
    if (h != nullptr && h->partId == kContentRectID && h->ordinal >= 0 && h->ordinal < n && rows[h->ordinal] == 0)
      rows[h->ordinal] = OListAt(heap, parts, i);
  }
  return rows;
}

void MoveXScale(ObjHeap heap, ObjID xs, int32 v) {
  if (xs == 0 || v == 0) return;
  (void)OInval(heap, xs, 0);
  OffsetPart(heap, xs, v, 0);
  (void)OInval(heap, xs, 0);
}

// A change of the plot area's height from A to A2 shared among the rows by their heights (or,
// with gResizingPlot, given to one row); the X scale moves with the bottom row.
void ShareAreaChange(ObjHeap heap, ObjID graph, const std::vector<ObjID>& rows, const Rect& A, const Rect& A2) {
  const int32 dH = RectHeight(&A2) - RectHeight(&A);
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  if (gResizingPlot < -1) {
    (void)MG_FAILURE("the plot being resized is below -1");
    return;
  }
  if (gResizingPlot >= 0) {
    // Rows before the chosen one stay as they are. The chosen one takes the full change at its
    // bottom, and those after it move by the same amount.
    for (size_t i = size_t(gResizingPlot); i < rows.size(); ++i) {
      if (rows[i] == 0) continue;
      Rect b = ObjHdr(heap, rows[i])->bounds;
      if (i == size_t(gResizingPlot)) b.bottom = int16(b.bottom + dH);
      else RectOffset(&b, 0, dH);
      SetPartRect(heap, rows[i], b);
    }
    MoveXScale(heap, xs, dH);
    return;
  }
  // Each row gets its share of what is still left to give, and total and dLeft shrink as it goes,
  // so no rounding is lost. Rows of 30, 30 and 40 with 10 to add become 33, 33 (7 * 30 / 70 = 3)
  // and 44, which is 110 in all.
  int32 total = 0, left = 0;
  for (ObjID r : rows)
    if (r != 0) total += RectHeight(&ObjHdr(heap, r)->bounds), ++left;
  int32 dLeft = dH, grown = 0;
  const int32 dTop = A2.top - A.top;
  for (ObjID r : rows) {
    if (r == 0) continue;
    Rect b = ObjHdr(heap, r)->bounds;
    const int32 h = RectHeight(&b);
    // Rows that have no height left to share by take equal shares.
    const int32 h2 = std::max(total > 0 ? h + dLeft * h / total : h + dLeft / left, kMinPlotRow);
    total -= h;
    --left;
    // Reduced by what the row really took. A row held at the minimum of 5 takes less of a shrink
    // than its share, and the remainder passes to the rows after it.
    dLeft -= h2 - h;
    b.top = int16(b.top + grown + dTop);
    b.bottom = int16(b.top + h2);
    grown += h2 - h;
    SetPartRect(heap, r, b);
  }
  // Uses the growth that was really applied, which differs from dH when the last rows were held at
  // their minimum.
  MoveXScale(heap, xs, grown + dTop);
}

// A straight scale's map against lo and hi, moved by (v, h) first; updated when it moved or its
// ends differ.
void AlignScale(ObjHeap heap, ObjID scale, int32 lo, int32 hi, int32 v, int32 h) {
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return;
  const bool reversed = m->lastPixel <= m->firstPixel;
  // Compared in the map's own direction, so a reversed scale that already fits isn't recalculated.
  const bool inPlace = m->firstPixel == (reversed ? hi : lo) && m->lastPixel == (reversed ? lo : hi);
  if (inPlace && v == 0 && h == 0) return;
  OffsetPart(heap, scale, v, h);
  if (ScaleMap* w = ScaleMapOf(heap, scale)) SetPixelEnds(w, lo, hi);
  RefitScale(heap, scale);
}

}  // namespace

int32 GraphOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 k) {
  const int32 n = CountGraphPlots(heap, id);
  const ObjID area = OFindPart(heap, id, kPartContainerFrame, 0);
  if (n >= 2) {
    const Rect A = gLastOldRect;
    std::vector<ObjID> rows = PlotRows(heap, id, n);
    // The row that changed: the one whose new rectangle keeps a corner of the old.
    int32 changed = -1, corner = 0;
    // All plot rows share one part id, so k can't tell which of them changed. The row that still
    // has a corner in common with the old rectangle is taken. k then becomes 0, so the general
    // method only refits the rectangle and the rows and scales are aligned below.
    if (r == nullptr && k == kContentRectID) {
      for (size_t i = 0; i < rows.size() && changed < 0; ++i)
        if (rows[i] != 0 && (corner = RectSharedCorner(&A, &ObjHdr(heap, rows[i])->bounds)) != 0) changed = int32(i);
      k = 0;
    }
    (void)DDOOSetBoundsMethod(heap, id, r, k);
    if (r == nullptr && k == kPartContainerFrame && area != 0)
      ShareAreaChange(heap, id, rows, A, ObjHdr(heap, area)->bounds);
    // The changed row sets the left and right edges for all rows; without one, row 0 does. If that
    // row is missing, nothing is aligned.
    ObjID ref = changed >= 0 ? rows[size_t(changed)] : rows[0];
    if (ref != 0) {
      const Rect R = ObjHdr(heap, ref)->bounds;
      for (ObjID row : rows) {
        if (row == 0) continue;
        Rect b = ObjHdr(heap, row)->bounds;
        b.left = R.left;
        b.right = R.right;
        SetPartRect(heap, row, b);
      }
      const int32 dh = changed >= 0 && (corner == 2 || corner == 3) ? R.left - A.left : 0;
      ObjID parts = PartsOf(heap, id);
      for (int32 i = 0, c = OListCount(heap, parts); i < c; ++i) {
        const ObjID ys = OListAt(heap, PartsOf(heap, id), i);
        const PanelObjHeader* h = Hdr(heap, ys);
        if (h == nullptr || h->partId != kPartYScale) continue;
        const int32 ord = h->ordinal;
        if (ord < 0 || ord >= n || rows[size_t(ord)] == 0) {
          // A stored Y scale without its plot row stays where it is.
          DbgPrintf("GraphOSetBoundsMethod: Y scale %ld has no plot row", long(ord));
          continue;
        }
        // A Y scale belongs to the row with the same ordinal and spans it from 1 below its top to
        // 2 above its bottom: a row at 10..110 gives 11 and 108.
        const Rect row = ObjHdr(heap, rows[size_t(ord)])->bounds;
        AlignScale(heap, ys, row.top + 1, row.bottom - 2, 0, dh);
      }
      if (ObjID xs = OFindPart(heap, id, kPartXScale, 0); xs != 0) {
        // The X scale moves down or up here only if the last row's bottom edge was pulled. After a
        // change of the whole plot area, ShareAreaChange has already moved it.
        const int32 dv = changed == n - 1 && (corner == 1 || corner == 2) ? R.bottom - A.bottom : 0;
        AlignScale(heap, xs, R.left + 1, R.right - 2, dv, 0);
      }
    }
  } else {
    (void)DDOOSetBoundsMethod(heap, id, r, k);
  }
  // The rectangle: the shown parts, without the scales beside a plot area.
  if (area != 0)
    ObjHdr(heap, id)->bounds = UnionShownExcept(heap, id, kPartXScale, kPartYScale, ObjHdr(heap, id)->bounds);
  else {
    Rect fit;
    FitObjectToParts(heap, id, &fit);
    ObjHdr(heap, id)->bounds = fit;
  }
  DropImage(heap, id, offsetof(GraphObject, image), kGraphImageStale);
  return 0;
}

// ---- oOffset ----

int32 CosmOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  OffsetSelf(heap, id, pt);
  ObjHdr(heap, id)->flags |= kObjMoved;
  return 0;
}

int32 BigMultiCosmOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)CosmOOffsetMethod(heap, id, pt);
  Point d = UnpackPoint(pt);
  BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, id);
  int32 room = (ObjGetSize(heap, id) - int32(offsetof(BigMultiCosmeticObject, items))) / int32(sizeof(BigMultiItem));
  int32 n = b->count < 0 ? 0 : (b->count > room ? room : b->count);
  // In this state only the current item moves; otherwise all items move with the object.
  if (b->cosm.hdr.flags & kBigMultiCurrentOnly) {
    if (b->current >= 0 && b->current < n) Move(&b->items[b->current].rect, d.v, d.h);
    b->cosm.hdr.flags = (b->cosm.hdr.flags & ~0x2u) | 0x4u;
  } else {
    for (int32 i = 0; i < n; ++i) Move(&b->items[i].rect, d.v, d.h);
  }
  return 0;
}

int32 LabelOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  // The text record holds its own coordinates and has to move by the same distance as the label's
  // rectangle.
  if (TextRecord rec = PanelObj<LabelObject>(heap, id)->text; rec != nullptr) TOffset(rec, pt);
  return CosmOOffsetMethod(heap, id, pt);
}

int32 BigMultiLabelOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  Point d = UnpackPoint(pt);
  BigMultiLabelObject* b = PanelObj<BigMultiLabelObject>(heap, id);
  int32 room = (ObjGetSize(heap, id) - int32(offsetof(BigMultiLabelObject, items))) / int32(sizeof(BigMultiLabelItem));
  int32 n = b->count < 0 ? 0 : (b->count > room ? room : b->count);
  for (int32 i = 0; i < n; ++i) {
    b->items[i].words[0] = int16(b->items[i].words[0] + d.v);
    b->items[i].words[1] = int16(b->items[i].words[1] + d.h);
    b->items[i].words[2] = int16(b->items[i].words[2] + d.v);
    b->items[i].words[3] = int16(b->items[i].words[3] + d.h);
  }
  return LabelOOffsetMethod(heap, id, pt);
}

int32 DDOOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  ObjHdr(heap, id)->flags |= kObjMoved;
  // The parts go first: each one records its own old rectangle in gLastOldRect, so the object
  // moves itself last to leave its own there.
  OffsetParts(heap, id, pt);
  OffsetSelf(heap, id, pt);
  return 0;
}

int32 ClusterOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)DDOOOffsetMethod(heap, id, pt);
  // The items are kept in a list apart from the parts, so DDOOOffsetMethod hasn't moved them yet.
  ObjID items = PanelObj<ClusterObject>(heap, id)->items;
  for (int32 i = 0, n = OListCount(heap, items); i < n; ++i)
    if (ObjID o = OListAt(heap, PanelObj<ClusterObject>(heap, id)->items, i); o != 0) (void)OOffset(heap, o, pt);
  return 0;
}

int32 ArrayOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)DDOOOffsetMethod(heap, id, pt);
  if (ObjID e = PanelObj<ArrayObject>(heap, id)->element; e != 0) (void)OOffset(heap, e, pt);
  return 0;
}

int32 RefNumOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)DDOOOffsetMethod(heap, id, pt);
  if (ObjID e = PanelObj<RefNumObject>(heap, id)->inner; e != 0) (void)OOffset(heap, e, pt);
  return 0;
}

int32 SlideOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)DDOOOffsetMethod(heap, id, pt);
  DropImage(heap, id, offsetof(SlideObject, housingImage), kSlideImageStale);
  return 0;
}

int32 GraphOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)DDOOOffsetMethod(heap, id, pt);
  DropImage(heap, id, offsetof(GraphObject, image), kGraphImageStale);
  DrawCursorLabels(heap, id);
  return 0;
}

int32 PictOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)DDOOOffsetMethod(heap, id, pt);
  DropImage(heap, id, offsetof(PictureObject, word40), 0);
  return 0;
}

int32 ListboxOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  (void)DDOOOffsetMethod(heap, id, pt);
  if (ObjID l = PanelObj<Listbox>(heap, id)->itemLabel; l != 0) (void)OOffset(heap, l, pt);
  return 0;
}

int32 FPDCOOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  // The controller's own rectangle and flags stay untouched; the move goes to its control alone.
  if (ObjID c = PanelObj<FPDataControllerObject>(heap, id)->control; c != 0) (void)OOffset(heap, c, pt);
  return 0;
}

int32 ScaleOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt) {
  // The scale map lives in the data space; its pixel fields move with the scale layer's map.
  ObjHdr(heap, id)->flags |= kObjMoved;
  OffsetParts(heap, id, pt);
  OffsetSelf(heap, id, pt);
  return 0;
}

}  // extern "C"
