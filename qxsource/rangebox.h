// Data ranges: the range status that the compiled range checks leave on controls and data
// controllers, the range part's indication, the panel's out-of-range flags and the VI flag
// that says whether range checking is wanted.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

// The bits of a range word (a control's u16 at 32, a data controller's status word).
constexpr uInt16 kRangeStatusMask = 0x0C;
constexpr uInt16 kRangeOutOfRange = 4;
constexpr uInt16 kRangeNoMinimum = 0x20, kRangeNoMaximum = 0x40, kRangeNoIncrement = 0x80;
constexpr uInt16 kRangeChecked = 0x100, kRangeCheckMode2 = 0x200;
constexpr uInt16 kRangeSuppressed = 0x2000;
// Reply bit: the value just checked is out of range.
constexpr int32 kReplyOutOfRange = 0x1000;
// Front Panel flags: some control, some indicator is out of range.
constexpr uInt32 kFPControlOutOfRange = 0x20000, kFPIndicatorOutOfRange = 0x40000;
// VI flag: range checking is wanted for the VI.
constexpr uInt32 kVIFlagRangeChecks = 0x40000;

extern "C" {
// The status word of the object's compiled range check for the value: 0 when the object has no
// range check or the panel no data space; else the data space's dispatch with selector 10.
uInt32 RunRangeCheck(ObjHeap heap, ObjID obj, void* value, int32 mode);
// Runs the check (status 0 without a value), keeps bits 0x0C of its result in the object's range
// word and answers 1 when they say out of range.
int32 SetRangeStatus(ObjHeap heap, ObjID obj, void* value);
// Checks the value (asked from the control's data controller when null) unless the reply bits
// already say out of range, and shows the result on the range part; the reply bits with 0x1000
// when out of range and the range part's display result.
int32 RangeCheckNumeric(ObjHeap heap, ObjID obj, void* value, int32 bits);
// Checks the value and shows the result on the range part; 0x1000 when out of range.
int32 RangeCheckDisplay(ObjHeap heap, ObjID obj, void* value);
// Takes over the range status of other and shows it on the object's range part.
int32 RangeCheckElement(ObjHeap heap, ObjID obj, ObjID other);
// For an element display (part 8001) with range mode 0x200: checks the outermost enclosing
// element display's value through its data controller; 1 when it checked.
int32 CheckDataRange(ObjHeap heap, ObjID obj);
// The Front Panel's note of an item's reply: with 0x1000 the panel is marked out of range (as a
// control or as an indicator); without, the flags are recomputed and 0x1000 added when some
// item is out of range.
int32 NoteItemRangeStatus(ObjHeap heap, ObjID panel, ObjID item, int32 bits);
// Recomputes the panel's out-of-range flags from its checked data controllers (each checked
// again when recheck is set) and refreshes the state panel; 1 when one is out of range.
int32 UpdateRangeFlags(ObjHeap heap, ObjID panel, int32 recheck);
// Checks the controlled object's value again and sets the controller's status from it.
void DCORecheckRange(ObjHeap heap, ObjID dco);
// 1 when the status became out of range, 0 when it stopped being, 2 when that did not change.
int32 CompareRangeStatus(uInt32 oldWord, uInt32 newWord);
// Recomputes the panel's range summary from its data controllers and sets or clears the VI's
// range-check flag.
void ResetRangeStatus(ObjHeap heap, ObjID panel, int32 unused);
}

// The part id of a control's range part; its oDisplayVal takes an i16: 1 out of range, 0 not.
constexpr int32 kRangePartId = 20;
