// Data ranges: the range status that the compiled range checks leave on controls.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

// The range-status bits of a range word, and the status of a value out of its range.
constexpr uInt16 kRangeStatusMask = 0x0C;
constexpr uInt16 kRangeOutOfRange = 4;

extern "C" {
// The status word of the object's compiled range check for the value: 0 when the object has no
// range check or the panel no data space; else the data space's dispatch with selector 10.
uInt32 RunRangeCheck(ObjHeap heap, ObjID obj, void* value, int32 mode);
// Runs the check (status 0 without a value), keeps bits 0x0C of its result in the object's range
// word and answers 1 when they say out of range.
int32 SetRangeStatus(ObjHeap heap, ObjID obj, void* value);
}
