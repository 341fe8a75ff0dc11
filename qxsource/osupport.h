// Object support: finding a control's parts, showing and hiding them, class kinship, walking
// the elements of a cluster's data, and the layout steps that fit a container's frame (part 9)
// to what it holds. Everything here reads loaded heaps: an ObjID that names no used block is
// treated as absent, so a damaged heap gives "not found" and never a read outside the heap.
#pragma once

#include "datatype.h"
#include "image.h"
#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"

// Border between a refnum's inner object and its frame.
constexpr int32 kRefNumFrameMargin = 5;
// Gap below the last index display of an array to the bottom of the index-display frame.
constexpr int32 kIndexFrameGap = 2;

extern "C" {
// The part with that id and ordinal, 0 when absent. Part id 0: the main part (the last in the
// list with anchor 0 and an id other than 66); ordinal kOrdinalLast: the highest of that id.
ObjID OFindPart(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal);
// 1 when no part with the id is shown (also when there is none).
int32 PartsAllHidden(ObjHeap heap, ObjID obj, int32 partId);
// Shows or hides every part with the id, invalidating each that changes; 1 when one changed.
int32 SetPartsVisible(ObjHeap heap, ObjID obj, int32 partId, int32 show);
// 1 when some part is anchored to the part id (never for id 0).
int32 PartHasDependents(ObjHeap heap, ObjID obj, int32 partId);

// The data offset of element n of the cluster *desc whose data starts at offset (which must be
// aligned for its first element), each element placed after the previous one by
// AlignDataOffset; *desc then names element n. A descriptor that is not a cluster answers the
// offset unchanged. An element number outside the cluster is an internal failure: the offset
// and *desc stay unchanged.
int32 ClusterElemOffset(const TypeDescriptor** desc, int32 offset, int32 n);
// The address of an element's data inside the cluster's data at data, by the element's index in
// the cluster's data-order list; 0 without data, for an element not in that list, or for a
// cluster whose type is not a cluster of that many elements.
void* ClusterElemDataAddr(ObjHeap heap, ObjID cluster, ObjID element, void* data, int32 unused);

// Fits a cluster's frame around its shown items enlarged by the margin and the frame's
// thickness, along the axes the cluster's flags 0x200000 / 0x400000 allow; 1 when it changed.
int32 UnionShownPartRects(ObjHeap heap, ObjID cluster, int32 margin);
// Fits an array's frame around its grid of visible cells; 1 when it changed.
int32 CalcElementRect(ObjHeap heap, ObjID array);
// The visible grid of an array as its cell walks use it: the cell size (the element's bounds,
// one pixel larger on each side with the gap; an empty one counts as one pixel), the rows and
// columns (the stored last row and column plus one, clamped to what the content part holds and
// to at least one) and the content part's top-left. 0 without an element object.
struct ArrayGrid {
  ObjID element;
  ObjID content;  // 0: none; the origin is then the element's cell at the current cell
  int32 w, h;
  int32 rows, cols;
  Point origin;
};
int32 GetArrayGrid(ObjHeap heap, ObjID array, ArrayGrid* grid);
// Brings a current cell that lies outside the grid back into it, moving the element object by
// the cells it changes (stored panels may hold any current cell).
void ArrayClampCurrentCell(ObjHeap heap, ObjID array, const ArrayGrid* grid);
// Fits a refnum's frame 5 pixels around its inner object; 1 when it changed.
int32 RefNumFitFrame(ObjHeap heap, ObjID refnum);
// Moves an array's element control to the cell under the event's point: the pixel offset as a
// Point passed as one word (v low, h high), 0 when it did not move. A drag passing over only
// moves the event's point back into the element's cell.
uInt32 ArrayMoveElementToPoint(ObjHeap heap, ObjID array, ObjEvent* event);
// Stacks an array's index displays (part 8002) below each other from the last in the parts
// list, and ends the index-display frame (part 30) 2 pixels below them.
void ArrayStackIndexDisplays(ObjHeap heap, ObjID array, ObjID source);
// Applies a graph's data type: clears its flag 0x40000, and hides the value displays (8001)
// that a chart's data no longer has (one per cluster element or plot, else one). 0, 2 when the
// type cannot be registered, or the naming error.
int32 ChartCheckDataType(ObjHeap heap, ObjID graph, TypeID type, int32 unused);
// Empties every plot history of the handle {count, count 60-byte records}.
void ClearPlotHistories(Handle histories);
// The image of a built-in picture code: 0 for code 0; codes 1 to 8 stand for 2000 to 2007. A code
// outside the three tables (codes come from saved panels) logs "index %ld" and answers 0.
ImageNumber LookupPictCode(int32 code);
}

extern "C" {
// Redraws the object (oInval mode 2) and repaints the pixel at its top-left corner in the panel's
// window, so that a key-focus mark appears or goes with it.
void InvalObjRect(ObjHeap heap, ObjID obj);
// The nearest Array among the owners of the object (never the object itself); 0 when a data
// controller or the end of the owner chain comes first.
ObjID FindEnclosingArray(ObjHeap heap, ObjID obj);
// The needles of a slide: one per element when its value is a cluster, else 1.
int32 SlideNeedleCount(ObjHeap heap, ObjID slide);
// Makes needle n (held inside the needle count) the current one and repaints the old and the
// new needle (and, while blinking, the old needle's fill and digital display).
void SlideSelectNeedle(ObjHeap heap, ObjID slide, int32 n);
// The knob's needle radius from its needle part of the ordinal: the height for a needle at most
// one pixel wide, the width for one at most one pixel high, else the diagonal.
// Then lets the frame part of that ordinal update its all-parts-alike flag.
void KnobSetNeedleRadius(ObjHeap heap, ObjID knob, int32 ordinal);
// Checks "Valid Path" or "Not a Path" in menu 77 of the run-time menu table by the path control's
// value (read through its data controller); nothing without the menu or a value.
void PreparePathValidityMenu(ObjHeap heap, ObjID path);
// Sends command 15 with the record to the part of that id and ordinal (0 when there is none),
// writing the path to it from frame on: this level on to the part, the part as the target, the end.
int32 ODoitToPart(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, ObjPathFrame* frame, ObjReply* record);
// Gives needle n's digital display the key focus with its whole text selected (when the display
// does not keep the key itself, by SetKeyFocus: then 0x1 and not 0x800, and with redraw the slide
// repainted), and makes n the current needle.
int32 SlideFocusNeedle(ObjHeap heap, ObjID slide, int32 n, ObjPathFrame* frame, ObjReply* record, int32 redraw);
}

extern "C" {
// Shows the new value on the object's digital display (part 10) with key focus suspended, so
// that a display being edited shows it too; the display's result bits, 0 without a value or a
// display.
int32 DisplayNumValue(ObjHeap heap, ObjID obj, void* value, void* old);
// The display name of the object's kind into out (a PStr of up to 255 characters): entry 1 of
// the run-time file's string list for refnums, tables, graphs and type definitions (empty when
// the list is missing), else the class name.
void GetObjKindName(ObjHeap heap, ObjID obj, PStr out);
// The line height of the font of the part's text record; a missing object or part, or a part
// without text, is an internal failure and answers 0.
int16 OPartTextWidth(ObjHeap heap, ObjID obj, int32 partId);
// A non-zero start becomes the mark; 1 (and the mark moved to now) when the interval has passed
// since the mark.
int32 CheckTickInterval(uInt32 start, uInt32 interval);
// Test seam: the millisecond clock of CheckTickInterval (null: MilliTicks).
void SetTickIntervalClockSeam(uInt32 (*clock)());
// The clock CheckTickInterval reads (the seam's, else MilliTicks).
uInt32 TickIntervalNow();
// 1 when the object is the one being pressed (gCurrTrack).
int32 MatchesPanelPick(ObjHeap heap, ObjID obj);
}

extern "C" {
// Puts back the text saved before the edit of the key-focus control (a restore key sent along
// the saved key-focus path, from the object's frame when given); a stash still left afterwards
// is logged, reported and dropped.
void EndHeapTextEdit(ObjHeap heap, ObjID obj);
// Moves key focus to the next control of the container's Tab list (the Front Panel's data
// controllers when container is 0, a cluster's elements), backwards with Shift, wrapping; the
// answer of the control that took it (0 for focus codes 42 and 43, an empty list or a start
// outside the list).
int32 OTabToNextControl(ObjHeap heap, ObjID container, ObjPathFrame* frame, ObjReply* reply);
}

extern "C" {
// Applies a key or a text click of command 15 to the control's text part (found by id when part
// is 0): gives the part key focus, passes keys on to OEditObjText, and reports the text's
// change (0x40) when focus leaves (0x800 in bits). Answers the result bits.
int32 OEditPartText(ObjHeap heap, ObjID control, ObjID part, int32 partId, ObjReply* reply, int32 bits);
// One key of an edit on the part's text record: moves, edits, cut, copy and paste through the
// reply's text record, restore from the stash, and the end of the edit with Enter or Finish.
int32 OEditObjText(ObjHeap heap, ObjID part, ObjReply* reply, int32 bits);
}

extern "C" {
// Applies the unit label again of the control that the object's ramp numeric (part 8009) leads
// to (the owner of the object its word 40 names through the word 40 of the next).
void ReapplyUnitLabel(ObjHeap heap, ObjID obj);
}
