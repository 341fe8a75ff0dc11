// The scale map's conversions: data values of the numeric types to 16-bit pixel positions and
// back, linear and logarithmic, over whole strided arrays and one value at a time.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

// The pixel of a value that cannot be placed (not a number), and the pixel limits.
constexpr int16 kScalePixelNone = 15005;
constexpr int16 kScalePixelMax = 15000;

extern "C" {
// Converts count values of the numeric type (bit 0x10 ignored; i8, i16, i32, u8, u16, u32, f32,
// f64, extended) read at src with a stride in bytes into i16 pixels at dst (stride in bytes),
// through the ScaleMap at mapOffset in the panel's data space. Another type is an internal
// failure and writes nothing.
void MapValuesToPixels(ObjHeap heap, uInt32 mapOffset, int32 typeCode, const void* src, int32 srcStride, int32 count,
                       void* dst, int32 dstStride);
// The reverse: count i16 pixels read at src with a stride counted in 16-bit elements into values
// of the type at dst (stride in bytes). Integer types saturate and round halves to even.
void MapPixelsToValues(ObjHeap heap, uInt32 mapOffset, int32 typeCode, const int16* src, int32 srcStride, int32 count,
                       void* dst, int32 dstStride);
// One value to its pixel, held between the two pixel ends.
void MapValueToPixelClamped(ObjHeap heap, uInt32 mapOffset, int32 typeCode, const void* value, int16* pixel);
// Holds the pixel (in place) between the two pixel ends, then converts it to a value.
void MapPixelToValueClamped(ObjHeap heap, uInt32 mapOffset, int32 typeCode, int16* pixel, void* value);
}
