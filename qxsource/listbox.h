// Listbox geometry: the row height from the item-text label's font, the visible rows, the top
// row kept inside the items, and the item-text label kept over the rows.
//
// Listbox fields: +40 the data offset of its ListboxData (top row, chosen row, item array) in
// the VI's data space, 0 while none; +48 the item-text label; +52 the listbox flags; +56 the
// row height; +58 the visible rows. Part 26 holds the rows.
#pragma once

#include "objheap.h"

constexpr uInt32 kListboxSymbols = 0x1000;  // a symbol column: rows at least 12 pixels high
constexpr int32 kListboxSymbolRowHeight = 12;
constexpr int32 kListboxRefit = 0x80;  // part 26 changed size: lay out around it again

extern "C" {
// Keeps the top row inside the items: top = min(top, count - visible rows), at least 0. The
// change of the top row (0 without a ListboxData).
int32 LBClampTopRow(ObjHeap heap, ObjID listbox);
// The row height from the item-text label's font (ascent + descent + leading, at least 1, at
// least 12 with symbols); when it changed, the visible rows are the content height rounded to
// whole rows and part 26 is cut to them. 0x80 when part 26 changed size (the caller lays the
// listbox out again around part 26), else 0.
int32 LBFitRowHeight(ObjHeap heap, ObjID listbox);
// Puts the item-text label over part 26 (its left edge 15 pixels in with symbols, 4 for a
// left-justified text), grown by one pixel on every side. True when the label moved.
Bool32 LBPlaceLabel(ObjHeap heap, ObjID listbox);
}
