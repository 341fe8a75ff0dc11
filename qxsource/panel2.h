// Numeric and string operation: the radix pop-up of a numeric, and the commit of the text typed
// into a numeric's digital display or a string's text into the VI's data space.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"

// The radix pop-up menu of numerics (items "Decimal", "Hex", "Octal", "Binary").
constexpr int32 kRadixMenuID = 57;
// The format code of a floating-point decimal display.
constexpr int16 kFmtFloatDecimal = -2;

extern "C" {
// Enables and checks the radix menu's items for the numeric's type and format: an integer
// offers all four and checks its radix; any other type offers only "Decimal", checked for the
// floating-point format.
void PrepareRadixMenu(ObjHeap heap, ObjID numeric);
// The new format code for an item of the radix menu for the numeric type (0x40 or 0x41 for an
// integer in decimal, -2 for a float; 0x42, 0x43, 0x44 for items 2 to 4).
int32 RadixMenuFormat(int32 type, int32 item);
// Commits the text of the reply's text record into the numeric's value: parsed as the type
// under the display's format (an integer type falls back to a double, converted), from the
// display's unit into the data's, then range-checked and shown again. A text that does not
// parse leaves the value and shows it again. The reply bits without 0x40, with 0x8; 0x10 when
// the control has no data.
int32 StdNumCommitText(ObjHeap heap, ObjID obj, ObjReply* reply, int32 bits);
// Commits the text of the reply's text record into the string's value (decoded from backslash
// codes when part 11 shows them) and shows it again. The reply bits without 0x40, with 0x8;
// 0x10 when there is no data or the string cannot grow (the value is then left as it was).
int32 StringCommitText(ObjHeap heap, ObjID obj, ObjReply* reply, int32 bits);
}

extern "C" {
// oEvent and oDoit of Numeric: typing into the digital display, the arrows and arrow keys, the
// radix pop-up (command 22 carries the new format code) and the unit label's edit.
int32 StdNumOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 StdNumODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// oEvent and oDoit of String: typing into its text, committed into the value.
int32 StringOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 StringODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// In a dialog panel that is not being edited: key focus to the numeric with the whole text of its
// digital display selected, and the key-focus frame drawn.
void DlgFocusNumText(ObjHeap heap, ObjID obj, ObjPathFrame* frame);
}
