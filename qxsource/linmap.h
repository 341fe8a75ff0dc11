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

struct ScaleMap;

// ---- Tick increments ----
// The multipliers tried for linear increments (one row per stage: decimal, hexadecimal, octal,
// binary, seconds, minutes, hours, days, 30-day months, decimal of a time power) and for
// logarithmic ones (decimal, hexadecimal, octal, binary, seconds to minutes, minutes, hours).
extern const double LinStepTable[10][8];
extern const double LogStepTable[7][3];

extern "C" {
// A round linear increment for the range between a and b (either order) that gives fewer than n
// intervals; d is the digit limit (-1 none), code the labels' format code.
double CalcNiceIncr(double a, double b, int32 n, int16 d, int32 code);
// The same with a < b (else an internal failure; the search goes on).
double ChooseNiceIncr(double a, double b, int32 n, int16 d, int32 code);
// A round ratio for a logarithmic range lo..hi (both positive) that gives fewer than n intervals.
double ChooseLogIncr(double lo, double hi, int32 n, int32 code);
// The power of the base at or below the step, no finer than d digits and at most 14 powers below
// the reference (0: no reference); its exponent in *exponent when given.
double PowerStepBelow(double base, double step, double reference, int32 d, int32* exponent);
// The stage's first multiple of r that divides the range exactly into fewer than n intervals,
// else its first that gives fewer than n intervals, else 0. Without fine steps the third
// multiplier is skipped.
double PickLinStep(int32 stage, double r, double range, int32 n, int32 fineAllowed);
// The power of the base for a ratio over n labels; the ratio's logarithm to the base in *logarithm.
double LogPowerStep(double base, double ratio, int32 n, double* logarithm);
// The logarithmic counterpart of PickLinStep over LogStepTable.
double PickLogStep(int32 stage, double r, double base, double logarithm, int32 n);
// The counting base of a format code (16, 8, 2 or 10) and its stage in the tables.
double FormatBaseStage(int32 code, int32* stage);
// The first stage of a time code's search.
int32 FormatStartStage(int32 code, int32 d);
// log10(b) / log10(a).
double LogOfBase(double a, double b);
// x to the whole power k (1.0 for k = 0).
double IntPower(double x, int32 k);

// ---- Scale ends, increments and markers ----
// Result flags of the setters: the increment or a marker changed; an end changed as well.
constexpr uInt32 kScaleIncrChanged = 0x80, kScaleEndChanged = 0x280;
// Sets a scale's value given in displayed units: which 0 the maximum end, 1 the minimum end, -2
// recompute the increment (value unused), 2.. marker which - 2 on a marker scale, any other the
// first tick above the minimum (whose distance from it, or ratio to it, becomes the increment).
// *out (when given) receives which, or a marker's number after re-sorting. A corrupt map (equal
// or non-finite ends, an increment or multiplier of 0 or not finite, a kind other than 0 and 1, a
// marker count past its handle) is left as it is: 0 with a debug line.
uInt32 SetScaleValue(ObjHeap heap, ObjID scale, int32 which, double value, int32* out);
// The linear and logarithmic setters (value in data units; n below 2 asks for the scale's own
// label count).
uInt32 SetLinScaleValue(ObjHeap heap, ObjID scale, ScaleMap* map, int32 which, double value, int32 n);
uInt32 SetLogScaleValue(ObjHeap heap, ObjID scale, ScaleMap* map, int32 which, double value, int32 n);
// A round value step a few pixels wide within the first tick interval.
double CalcScaleFineStep(ObjHeap heap, ObjID scale, int32 rotary);
}
