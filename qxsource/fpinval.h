// Overlap marking, invalidation and bounds of panel objects: the methods of messages 21
// (oMarkUpdate), 22 (oInval) and 23 (oGetBounds), the slide's travel rectangles, the all-alike
// flag of cosmetics and the VI window's icon pane.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

// Flags of marking (ObjFlags and Front Panel flags).
constexpr uInt32 kObjPictsAlike = 0x2;
constexpr uInt32 kObjPartShown = 0x10;  // a part shown with its anchor
constexpr uInt32 kObjSlideHorizontal = 0x200000;
constexpr uInt32 kObjFrameLostMark = 0x400000;
constexpr uInt32 kFPMarksStale = 0x80000;
constexpr uInt32 kFPMarksStale2 = 0x800000;
constexpr uInt32 kTextModeOverlapped = 0x4000;  // text record mode bit kept with the mark
constexpr uInt32 kMarkGrey = 0xB3B3B3;          // stands for a transparent colour while marking

// Modes of oInval and oGetBounds.
enum : int32 { kInvalAll = 0, kInvalValue = 1, kInvalOutline = 2 };
enum : int32 {
  kBoundsObject = 0,
  kBoundsObject1 = 1,
  kBoundsMain = 2,
  kBoundsShown = 3,
  kBoundsObject4 = 4,
  kBoundsMain5 = 5,
};

extern "C" {
// 0 without a region or when rect and clip do not meet; else whether their intersection touches
// the region, which then, with add, takes the intersection in.
int32 RectMarkInRgn(const Rect* rect, const Rect* clip, void* region, int32 add);

// slot 21: (heap, object, region, clip, mark mask) -> nonzero when marked.
int32 FPOMarkUpdateMethod(ObjHeap heap, ObjID panel);
int32 FPDCOOMarkUpdateMethod(ObjHeap heap, ObjID dco, void* region, Rect* clip, uInt32 mask);
int32 CosmOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 MultiCosmOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 BigMultiCosmOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 LabelOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 ScaleOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 DDOOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 ClusterOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 ArrayOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 TableOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 GraphOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 BoolOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 RingOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);
int32 SlideOMarkUpdateMethod(ObjHeap heap, ObjID obj, void* region, Rect* clip, uInt32 mask);

// The travel rectangles of a slide's slider (23) and fill (31) for the scale's pixel ends; the
// union of those of the shown sliders and fills (empty for a Knob).
void SliderTravelRect(ObjHeap heap, ObjID slide, ObjID part, int32 firstPixel, int32 lastPixel, Rect* r);
void FillTravelRect(ObjHeap heap, ObjID slide, ObjID part, int32 firstPixel, int32 lastPixel, Rect* r);
void SlideValueRect(ObjHeap heap, ObjID slide, Rect* r);
// The union of the slide's sliders (23) and fills (31) where they stand now, at their values,
// hidden ones too (empty for a Knob).
void SlideMovingPartsRect(ObjHeap heap, ObjID slide, Rect* r);

// slot 22: (heap, object, mode).
void InvalObjRectByMode(ObjHeap heap, ObjID obj, const Rect* r, int32 mode);
int32 CosmOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 ScaleOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 DDOOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 NumOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 StringOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 ListboxOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 SlideOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 BoolOInvalMethod(ObjHeap heap, ObjID obj, int32 mode);
int32 ListOInvalMethod(ObjHeap heap, ObjID list, int32 mode);
int32 FPDCOOInvalMethod(ObjHeap heap, ObjID dco, int32 mode);

// slot 23: (heap, object, rect out, mode).
int32 DDOOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 BoolOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 KnobOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 CRampOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 ClusterOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 FPOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 FPDCOOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 AnnexOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 CosmOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 BigMultiCosmOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);
int32 ScaleOGetBoundsMethod(ObjHeap heap, ObjID obj, Rect* r, int32 mode);

// 1 when any colour of the cosmetic (of any item of a BigMultiCosmetic) is transparent.
int32 CosmHasTransparency(ObjHeap heap, ObjID cosm);
// The all-alike test of a cosmetic: 1 when a single picture covers its rectangle in one solid
// drawing, or when every picture of a MultiCosmetic or BigMultiCosmetic draws alike (same
// opacity and coverage in the first rectangle); 0 otherwise.
int32 CosmCheckSamePicts(ObjHeap heap, ObjID cosm);
// The all-alike test of a part as its owner's class decides (1 for parts it does not concern).
int32 CosmCheckPartsFlag(ObjHeap heap, ObjID owner, ObjID part);

// Draws the VI window's icon pane (pane rectangle, 32 x 32 icon rectangle) into the current
// port: a black edge down the left and along the bottom, white inside, the VI's icon.
void DrawIconPane(ObjHeap heap, int32 unused, const Rect* pane, const Rect* icon);

// The panel's object region (the Front Panel's, made on first marking), null before.
void* FPObjectRegion(ObjHeap heap);
}
