// Increment and decrement arrows: the stepping of a numeric control's value by its arrows or the
// arrow keys, inside its data range, wrapping for rings, bounded by the scale for slides, faster
// with Shift and by the place of the digit at the text cursor. The state is the increment view
// of the operate reply (IncDecState, panelobj.h).
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"

// Display words of date-and-time and of elapsed-time displays.
constexpr int32 kFormatDateTimeFirst = 512, kFormatDateTimeLast = 1536;
constexpr int32 kFormatElapsedFirst = 200, kFormatElapsedLast = 299;
// Repeat periods of a held arrow (ms): with Shift, without.
constexpr uInt32 kIncDecFastPeriod = 96, kIncDecSlowPeriod = 320;
// A step is tried this many times, reduced after each failure, before the press gives up.
constexpr int32 kIncDecTries = 21;

// The five operations of a step routine.
enum IncDecOp : int32 {
  kIncDecScale = 0,          // sign +1: step times factor, -1: step divided by it
  kIncDecMayAccelerate = 1,  // the value is a multiple of factor x step
  kIncDecStepIsZero = 2,
  kIncDecApplyStep = 3,  // v = v +- step inside the range (or wrapped); 0 when it failed
  kIncDecDefaults = 4,   // absent range members become the type's limits and default step
};

extern "C" {
// A step routine: the operation on the value slot v (op 0: sign is +1 or -1; op 3: sign +1
// increments, -1 decrements) with the state's step, range, radix factor and mode.
typedef int32 (*IncDecProc)(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecI8(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecI16(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecI32(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecI64(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecU8(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecU16(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecU32(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecU64(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecSgl(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecDbl(int32 op, int32 sign, IncDecState* st, uInt8* v);
int32 IncDecExt(int32 op, int32 sign, IncDecState* st, uInt8* v);

// 1 of the type into the slot (1 for integers, 1.0 for floats); another code is an internal
// failure and leaves the slot.
void DefaultIncDecStep(int32 type, uInt8* slot);
// The numeric type code of the control's data (a cluster's first member), flag 0x10 kept; 0 when
// the control has no data type of a code in 1..30.
int32 ControlNumType(ObjHeap heap, ObjID obj);
// The control's type code (flag 0x10 cleared; a cluster's first member) and its range flags
// into the state. A code outside 1..30 is an internal failure and answers 0, else 1.
int32 LoadIncDecType(ObjHeap heap, ObjID obj, IncDecState* st);
// Fills the state for a press: value, range, selection (when useSelection and the digital
// display has a text), radix and the ring or slide limits. Answers the value's address, 0 when
// the control gives none.
void* IncDecClick(ObjHeap heap, ObjID obj, ObjReply* reply, int32 useSelection);
// The members of the data-range cluster at the data-space offset into the state's minimum,
// maximum and increment, each unless its flag says it is absent.
void WriteDataRange(ObjHeap heap, ObjID obj, ObjReply* reply, uInt32 rangeOffset);
// One step of the press: stores the new value, checks the data range and redisplays; answers
// the reply bits (0x8 when the value changed).
int32 IncDecApply(ObjHeap heap, ObjID obj, ObjReply* reply, void* value, int32 type);
// 8 when the state's value is to be shown now, else 0.
int32 IncDecStep(ObjHeap heap, ObjID obj, ObjReply* reply);
// The step less the conversion of 0 from the display unit into the data unit.
void SubtractUnitOffset(ObjHeap heap, ObjID obj, int32 type, uInt8* step);
// The place value of the digit at the text cursor into the state's step.
void DigitStep(ObjHeap heap, ObjID obj, IncDecState* st);
void NumberDigitStep(ObjHeap heap, ObjID obj, IncDecState* st, const uInt8* text, int32 len, int32 cursor);
void ElapsedTimeDigitStep(IncDecState* st, const uInt8* text, int32 len, int32 cursor);
void DateTimeDigitStep(IncDecState* st, const uInt8* text, int32 len, int32 cursor, int32 format, int32 sign);

// Test seam: the millisecond clock of the repeat (null: MilliTicks).
void IncDecSetClockSeam(uInt32 (*clock)());
}
