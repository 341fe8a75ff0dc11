// Moving panel objects (oOffset, slot 26) and laying out their anchored parts (oSetBounds, slot
// 25): the anchor layout engine, the per-class variants, and the label family's fitting to its
// text. Every change of a rectangle writes the former one into gLastOldRect first; a re-layout
// without a rectangle reads it as the anchor's former place.
#pragma once

#include "objheap.h"
#include "support2.h"
#include "textmgr.h"

// AnchoringMode bits.
enum : uInt32 {
  kAnchorFollowLeft = 0x1,
  kAnchorFollowRight = 0x2,
  kAnchorFollowTop = 0x4,
  kAnchorFollowBottom = 0x8,
  kAnchorEdgeLeft = 0x10,
  kAnchorEdgeRight = 0x20,
  kAnchorEdgeTop = 0x40,
  kAnchorEdgeBottom = 0x80,
  kAnchorPropLeft = 0x100,
  kAnchorPropRight = 0x200,
  kAnchorPropTop = 0x400,
  kAnchorPropBottom = 0x800,
  kAnchorAuto = 0x1000,
  kAnchorAllEdges = 0x00F0,
  kAnchorCentred = 0x000F,
};
// Label auto-size flags.
constexpr uInt32 kLabelFitWidth = 0x20000, kLabelFitHeight = 0x40000;
// BigMultiCosmetic: only the current entry follows (flag words of the object).
constexpr uInt32 kBigMultiCurrentOnly = 0x10000;
constexpr uInt32 kBigMultiSetCurrent = 0x20000;
// Slide and Knob flag: the cached housing image is stale and is rebuilt at the next draw.
constexpr uInt32 kSlideImageStale = 0x400000;

extern "C" {
extern Rect gLastOldRect;
extern int32 gResizingPlot;

Bool32 LayoutAnchoredPart(const Rect* oldAnchor, const Rect* newAnchor, const Rect* part, Rect* out, uInt32 mode);
uInt32 ResolveAutoEdges(uInt32 mode, const Rect* part, const Rect* anchor);
int16 ScaleLength(int16 oldLength, int16 newLength, int16 x);
void ApplyPartRect(ObjHeap heap, ObjID part, const Rect* oldRect, const Rect* newRect, int32 anchorId);
void FitObjectToParts(ObjHeap heap, ObjID obj, Rect* out);
int32 ResizeBaseForPart(ObjHeap heap, ObjID obj, int32 partId);
Bool32 FitLabelToAnchor(ObjHeap heap, ObjID owner, ObjID label);
void LabelFitText(ObjHeap heap, ObjID label, const Rect* r);

// oSetBounds (heap, object, rectangle or null, anchor part id).
int32 DDOOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 StdNumOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
// Slide: as Numeric, then the cached image goes. Knob: the needle's size word follows the part
// it is anchored to; the rectangle is the union of the shown parts but the needle and the scale
// when the knob has a frame; the cached image goes.
int32 SlideOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 KnobOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 RingOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 StringOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 PathOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 ListboxOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 PictOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 RefNumOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 ArrayOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 BoolOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 CosmOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 BigMultiCosmOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 LabelOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 MultiLabelOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
int32 BigMultiLabelOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
// Scale: a new rectangle moves the map's pixel ends (a rotary scale is refitted) and the end and
// track parts with the edges; with null, a changed track (69) puts the pixel ends 1 pixel inside
// it and the parts anchored to the part follow. The ticks and labels are laid out again.
int32 ScaleOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);
// A rotary scale's radius and centre follow the change of height from oldRect to newRect (an
// old height of 0 counts as no change); a centre within 1 pixel of the old centre stays centred.
void RotaryScaleFit(ObjHeap heap, ObjID scale, const Rect* oldRect, const Rect* newRect);
// Graph/Chart: with two or more stacked plots a changed plot area (9) is shared among the plot
// rows (28) by their heights, every row takes the width of the one that changed (or row 0), the
// Y scales and the X scale follow their rows; the rectangle is the union of the shown parts.
int32 GraphOSetBoundsMethod(ObjHeap heap, ObjID id, const Rect* r, int32 partId);

// oOffset (heap, object, point as one word: v low, h high).
int32 DDOOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 ClusterOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 ArrayOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 RefNumOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 SlideOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 GraphOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 PictOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 ListboxOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 FPDCOOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 CosmOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 BigMultiCosmOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 LabelOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 BigMultiLabelOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
int32 ScaleOOffsetMethod(ObjHeap heap, ObjID id, uInt32 pt);
}

inline uInt32 PackPoint(int32 v, int32 h) { return uInt32(uInt16(v)) | (uInt32(uInt16(h)) << 16); }
inline Point UnpackPoint(uInt32 w) { return Point{int16(w & 0xFFFF), int16(w >> 16)}; }
