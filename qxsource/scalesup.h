// The fit of a numeric display's text part to its format code: a time-and-date format that
// shows both the time and the date takes two lines, every other format one.
#pragma once

#include "mgdefs.h"
#include "objheap.h"

extern "C" {
// Stores the numeric's format code and refits its text part, when the code differs.
void SetPartFormatCode(ObjHeap heap, ObjID obj, int16 code);
// Refits the numeric's text part (10) to its format code; nothing without that part.
void FitPartToFormat(ObjHeap heap, ObjID obj);
// The low four bits of the text part's mode for the format code (2 for time and date).
void SetTextModeForFormat(ObjHeap heap, ObjID part, int16 code);
}
