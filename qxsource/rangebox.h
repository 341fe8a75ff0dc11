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

extern "C" {
// The part id of a control's range part; its oDisplayVal takes an i16: 1 out of range, 0 not.
constexpr int32 kRangePartId = 20;
// SetRangeStatus, then the range part shows the result; 0x1000 added when out of range.
uInt32 RangeCheckDisplay(ObjHeap heap, ObjID obj, void* value);
// Clears the status; with 0x1000 in bits the status becomes 4 unchecked, else the value is
// checked (status 0 without one); the range part shows the result. The bits, 0x1000 added.
uInt32 RangeCheckNumeric(ObjHeap heap, ObjID obj, void* value, uInt32 bits);
// Copies the range status of other into obj and shows it on obj's range part.
uInt32 RangeCheckElement(ObjHeap heap, ObjID obj, ObjID other);
// 1 when the status (bits 0x0C) became 4, 0 when it stopped being 4, 2 otherwise.
int32 CompareRangeStatus(uInt32 oldWord, uInt32 newWord);
}

extern "C" {
// Records an item's range result in the panel: with 0x1000 the panel's status becomes 4 and its
// flag 0x20000 (a control) or 0x40000 (an indicator) is set; without it the flags are recomputed
// from the controllers (UpdateRangeFlags) and 0x1000 added when one is out of range.
uInt32 NoteItemRangeStatus(ObjHeap heap, ObjID panel, ObjID item, uInt32 bits);
// Recomputes the panel's out-of-range flags and status from its data controllers' stored
// statuses (re-check: from a fresh check of their values); true when one is out of range.
int32 UpdateRangeFlags(ObjHeap heap, ObjID panel, int32 recheck);
}
