// Colour ramps: the mapping of a value to a colour through a scale's markers, and the painting
// of the ramp strip beside a scale (Color Ramp controls and the z scales of intensity graphs).
//
// The ramp record is the scale's ScaleMap in the panel's data space: its ends, its under and
// over colours and its marker handle ({i32 count, ScaleMarker...}, ascending values). The
// owner of a z scale keeps a colour table in the data space ({i32 count, u32 colours...}) at
// its intensityOffset; entries 1 to 254 colour the 254 steps of a continuous strip.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

// Scale flags of a ramp.
constexpr uInt32 kRampStepped = 0x80000;     // a value takes the colour of the marker at or below it
constexpr uInt32 kRampFromTable = 0x100000;  // the strip is painted from the owner's colour table
// The number of bands of a strip painted from a colour table.
constexpr int32 kRampTableBands = 254;

extern "C" {
// The colour the scale's ramp gives the value: under the first marker the under colour, past
// the last the over colour (a NaN too), exactly the last marker its colour word as stored;
// between two markers the colour interpolated between them (the lower one's when stepped). A
// ramp without markers gives the under colour, a scale without a map 0.
uInt32 ColorRampValueToColor(ObjHeap heap, ObjID scale, double value);
// The colour at x between c0 (at v0) and c1 (at v1), channel by channel; c0 when v0 = v1.
uInt32 InterpolateRampColor(uInt32 c0, uInt32 c1, double v0, double v1, double x);
// Frames the part's bounds in its foreground colour and paints the ramp strip inside, row by
// row from the bottom; through DrawColorTableRamp when the scale paints from its owner's
// table. 0 for a hidden or missing part, else 1.
int32 DrawColorRamp(ObjHeap heap, ObjID scale, ObjID part);
// The strip from the owner's colour table: 254 bands over the scale's range, or stepped at the
// marker values. An entry the table lacks paints white, as a transparent one does. 1 (0 without a part).
int32 DrawColorTableRamp(ObjHeap heap, ObjID scale, ObjID part);
}
