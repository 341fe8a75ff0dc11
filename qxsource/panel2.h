// Numeric and string operation: the radix pop-up of a numeric, and the commit of the text typed
// into a numeric's digital display or a string's text into the VI's data space. Cluster, refnum
// and array operation: events passed on to elements, inner objects and cells, and key focus
// moving between them.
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

// Codes of the events a user item delivers to its dialog's window: after its event method, after
// its doit method. Word 2 the item number, words 3-4 its bounds, word 5 the base method's answer
// (the handler may change it), word 6 the path frame, word 7 the reply, word 8 the event record
// or the command.
constexpr int32 kDlgUserItemEvent = 33, kDlgUserItemDoit = 34;

extern "C" {
// oEvent and oDoit of the classes built on the numeric and display methods: the ring's wrapping
// arrows and item menus, the slide's and knob's needles, the colour ramp's drag along its scale,
// the path's validity menu, drops and text, the user item's hand-over to its dialog and the type
// definition's pop-up and keys into its content.
int32 RingOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 RingODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
int32 SlideOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
int32 KnobOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 SlideODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
int32 ColorRampOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 ColorRampODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
int32 PathOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 StdPathODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
int32 UserItemOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 UserItemODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
int32 TypeDefOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 TypeDefODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// Turns a pop-up choice into a text click on the part of the reply's part id (ordinal 0): the
// path leads to it and it takes the key focus with its text record. Non-zero when it did; when
// the focus cannot be given the reply's part id becomes 0.
int32 OMakePartReply(ObjHeap heap, ObjID obj, ObjPathFrame* frame, ObjReply* reply);
// False for a key (command 15) while the container is hidden, or greyed or disabled while its VI
// is not being edited (state word without 0x80000); true for every other command.
bool ContainerPassesKey(ObjHeap heap, ObjID obj, int32 command);
}

extern "C" {
// 1 while an event passes into a refnum's inner object.
extern int32 gInRefNumInner;
// Around an event passed into a container's content: keep the three frames after frame in save
// (a pop-up answer first empties the pop-up item table) and put them back (the reply naming the
// content part; a pop-up answer then asks the content part for its items). Both answer result.
int32 OSavePathFrames(ObjHeap heap, ObjID content, ObjPathFrame* frame, ObjPathFrame* save, ObjReply* reply,
                      int32 result);
int32 ORestorePathFrames(ObjHeap heap, ObjID content, ObjPathFrame* frame, ObjPathFrame* save, ObjReply* reply,
                         int32 result);
// The container takes key focus itself (Ctrl+Up in an element): its frame ends the path, its
// focus mark shows; the result without 0x800 and 0x100000 (and without 0x1 when refused).
int32 OEndTracking(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 result);
// oEvent and oDoit of Cluster and RefNum.
int32 ClusterOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 ClusterODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
int32 RefNumOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 RefNumODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);

// oEvent and oDoit of Array: its one element object stands in the cell operated.
int32 IndArrOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 IndArrODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// Moves the element object to the frame's cell (row low, column high), loads the cell's value
// and sends it the command with the next frame.
uInt32 ArrayDoitElement(ObjHeap heap, ObjID array, ObjPathFrame* frame, int32 command, ObjReply* record);
// Moves key focus to the next cell or index display (backwards for Shift+Tab), writing the path
// into a cell; result | 0x1, or with 0x800 when the array has no cells to take it.
uInt32 ArrayFocusStep(ObjHeap heap, ObjID array, ObjPathFrame* frame, uInt32 result, ObjReply* record, int32 command);
// After an index display's change: the whole array shown again (and 0x10000) when the origin of
// the record's dimension changed; 0x8 always removed. Origins are {count, origin per dimension}.
uInt32 ArrayIndexChanged(ObjHeap heap, ObjID array, ObjReply* record, uInt32 result, const int32* oldOrigins,
                         const int32* newOrigins);
// The sides of the current cell on the border of the selection: 1 top-left, 2 top-right, 4
// bottom-left, 8 bottom-right corner (15 inside a range, 0 outside).
uInt32 ArraySelectionEdges(ObjHeap heap, ObjID array, Handle dataSpace);
// Draws the sides of the mask in the current pen: the four corners, the edges 3, 5, 10, 12 and
// the frame 15, the right and bottom ones one pixel inside the rectangle.
void DrawSelectionEdges(uInt32 mask, const Rect* r);
}
