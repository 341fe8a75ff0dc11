// Object utilities of the panel layer: the panel's data space, the label text of a control.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"

extern "C" {
// The panel's data-space handle (the Front Panel's data-space field); 0 when the panel has
// none. A heap that is not a front-panel heap is an internal failure (0).
Handle GetFPDataSpace(ObjHeap heap);
// The text of the control's label part (16) as a PStr of at most 255 characters without leading
// and trailing blanks, in one static buffer overwritten by every call; empty when there is none.
// A data controller stands for its control; an object that is then not a control is an internal
// failure (empty answer).
const uInt8* GetObjLabelText(ObjHeap heap, ObjID id);
}

// Ring items: the item texts (part 12, a MultiLabel's string list) and item pictures (part 14, a
// MultiCosmetic's picture codes or a BigMultiCosmetic's item records) of a ring and the controls
// built like one, kept parallel, and the two pop-up menus the user picks an item from. Parts
// lists, counts and classes come from stored panels: a control without either item part, or a
// part whose class is not the one its id implies, is refused (kErrBadArg, a debug line).
extern "C" {
// Inserts an item at the index (negative: 0; past the end: appended) into both parts: the text
// (null: the empty text) and, with a picture part, the record (null: a cleared one) placed at the
// centre of the content part (28), made the current item. The text insertion's error; when the
// picture part cannot grow, the memory error with the text insertion undone.
[[nodiscard]] MgErr OInsertItem(ObjHeap heap, ObjID control, ConstPStr text, const BigMultiItem* record, int32 index);
// Deletes the item at the index (negative: 0; past the end: the last) from both parts, releasing
// its picture; the current item of a picture part whose last item goes moves back by one.
void ODeleteItem(ObjHeap heap, ObjID control, int32 index);
// Deletes every item: 0, or the error of shrinking the text list (the pictures are then kept).
[[nodiscard]] MgErr OClearItems(ObjHeap heap, ObjID control);
// Replaces the destination's items by copies of the source's: 0 or the first error. Sources whose
// texts and pictures disagree in number, or controls without a common item part, answer
// kErrBadArg with the destination left cleared.
[[nodiscard]] MgErr OCopyItems(ObjHeap srcHeap, ObjID src, ObjHeap dstHeap, ObjID dst);
// The list menu of the item texts beside the ring, as wide as the ring, in the texts' font, the
// current item (from 0) checked and under the mouse: the chosen item from 1, 0 for none.
int32 RingTextPopup(ObjHeap heap, ObjID ring, ObjID textPart, int32 current);
// The palette menu of the item pictures at the point (columns from the ring's word 56, else
// chosen by the count), the current item checked: the chosen item from 1, 0 for none (also when
// the pictures do not fit on the screen: a beep).
int32 RingPictPopup(ObjHeap heap, ObjID ring, Point where, int32 current);
// The columns of a picture menu of count items for the ring's column word: the word when above 0,
// else the count, or for more than 5 items the least n >= 2 with n * n >= count.
int32 RingPictColumns(int32 columnWord, int32 count);
}
