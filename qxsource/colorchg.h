// Set-colours methods (message 19, oSetColors): a cosmetic takes new colours and redraws; an
// owner told that one of its parts took new colours passes them to the parts it keeps alike.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

// oSetColors flags.
constexpr uInt32 kSetFore = 0x100;           // set the foreground
constexpr uInt32 kSetBack = 0x200;           // set the background
constexpr uInt32 kSetMarkAfter = 0x10000;    // after: mark the panel for transparency, re-check
constexpr uInt32 kSetMarkBefore = 0x40000;   // before: mark the panel when transparency goes
constexpr uInt32 kSetColorsChanged = 0x100;  // the result: a colour word changed

extern "C" {
// slot 19: (heap, object, part id, ordinal, foreground, background, flags) -> 0x100 or 0.
uInt32 CosmOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                            uInt32 flags);
uInt32 BigMultiCosmOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                                    uInt32 flags);
uInt32 LabelOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                             uInt32 flags);
uInt32 ScaleOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                             uInt32 flags);
uInt32 ColorRampOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                                 uInt32 flags);
uInt32 NumOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                           uInt32 flags);
uInt32 SlideOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                             uInt32 flags);
uInt32 ArrayOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                             uInt32 flags);
uInt32 BoolOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                            uInt32 flags);
uInt32 GraphOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                             uInt32 flags);
uInt32 PictOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                            uInt32 flags);
uInt32 ListboxOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                               uInt32 flags);
uInt32 DDOOSetColorsMethod(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back,
                           uInt32 flags);

// Sends the first part of the object with the id (and the ordinal; a negative one takes any)
// the colours as a cosmetic; 0 when flags is 0 or there is no such part.
uInt32 SetPartColors(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, uInt32 fore, uInt32 back, uInt32 flags);
// The colours of one entry of a BigMultiCosmetic (the object's own words follow its current
// entry); no redraw.
uInt32 BigMultiCosmSetEntryColors(ObjHeap heap, ObjID obj, uInt32 fore, uInt32 back, uInt32 flags, int32 entry);
// The ordinals of the sliders whose fill (part 23 of the same ordinal) is drawn in mode 2 (a)
// and mode 1 (b); -1 each when there is none or the slide does not fill between sliders.
void SlideFillSliderOrdinals(ObjHeap heap, ObjID slide, int32* a, int32* b);
// The display mode a part's flags encode: 5 hidden, else 1 to 4 from bits 0xC00000.
int32 DisplayModeFromFlags(uInt32 flags);
}
