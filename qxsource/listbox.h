// The listbox control: a scrolling column of text rows, each with an optional symbol, whose value
// is the selection (one row, or an array of rows). Its run-time record (ListboxData: top row,
// chosen row, the item array) lies in the VI's data space; the item-text label gives the rows'
// font, colour and justification; part 26 holds the rows and, at its right edge, the scroll bar.
// Here: the records, the value in both directions, the row geometry, the drawing, the mouse and
// keys, and the attributes of compiled code.
#pragma once

#include "attrsupp.h"
#include "color.h"
#include "eventq.h"
#include "image.h"
#include "objheap.h"
#include "panelobj.h"
#include "textmgr.h"

// ListboxFlags.
enum : uInt32 {
  kListboxSelectMode = 0x3,
  kListboxNeedsRow = 0x1,  // at least one row stays selected
  kListboxMultiple = 0x2,  // several rows may be selected
  kListboxReselect = 0x4,  // a press on a selected row selects it anew
  kListboxKeyMode = 0x30,
  kListboxCaseSensitive = 0x10,
  kListboxCaseInsensitive = 0x20,
  kListboxSymbols = 0x1000,     // a 16-pixel symbol column; rows at least 12 pixels high
  kListboxArrayValue = 0x2000,  // the value is an array of rows
  kListboxNoScrollBar = 0x4000,
  kListboxKeyMark = 0x2002,  // both: the arrow keys move a keyboard mark
};

// ListboxItem flags.
enum : uInt32 {
  kLBItemDisabled = 0x1,
  kLBItemSelected = 0x2,
  kLBItemUnselectable = 0x4,
  kLBItemMarked = 0x8,  // the keyboard mark
  kLBItemSeparator = 0x10,
};

constexpr int32 kListboxSymbolRowHeight = 12;
constexpr int32 kListboxSymbolWidth = 16;
constexpr int32 kListboxTextMargin = 5;
constexpr int32 kListboxRefit = 0x80;       // part 26 changed size: lay out around it again
constexpr int32 kListboxMaxBottom = 16000;  // rows end above this pixel
constexpr int32 kListboxSymbolCount = 30;
constexpr int32 kListboxOldContentID = 28;  // part 26's id in panels stored before it
constexpr uInt32 kListboxTypeaheadMs = 1000;
constexpr int32 kListboxTypeaheadMax = 255;

// The listbox object: the data-display head, then its own words.
struct MG_PACKED Listbox {
  DataDisplayObject ddo;
  uInt32 itemOffset;    // of its ListboxData in the VI data space; 0 while none is allocated
  uInt32 itemPosition;  // of that record in the VI's type map
  ObjID itemLabel;      // the Label whose text record styles the rows
  uInt32 listFlags;     // ListboxFlags
  int16 rowHeight;      // at least 1 once laid out
  int16 visibleRows;
};
static_assert(sizeof(Listbox) == 60);
static_assert(offsetof(Listbox, itemOffset) == 40 && offsetof(Listbox, itemPosition) == 44 &&
              offsetof(Listbox, itemLabel) == 48 && offsetof(Listbox, listFlags) == 52 &&
              offsetof(Listbox, rowHeight) == 56 && offsetof(Listbox, visibleRows) == 58);

// The run-time record in the data space.
struct MG_PACKED ListboxData {
  int16 topRow;
  int16 chosenRow;  // by a double click or a newline; -1 none
  Handle items;     // i32 count, then count ListboxItem records
};
static_assert(sizeof(ListboxData) == 8 && offsetof(ListboxData, chosenRow) == 2 && offsetof(ListboxData, items) == 4);

// One row; the dialog manager's lists use the same record.
struct MG_PACKED ListboxItem {
  uInt32 flags;  // kLBItem*
  int32 symbol;  // 0 none, 1..30 built-in, negative: a separator
  Handle text;   // LStr
};
static_assert(sizeof(ListboxItem) == 12 && offsetof(ListboxItem, symbol) == 4 && offsetof(ListboxItem, text) == 8);

// The colour set of a row: text, back, and both on black-and-white ports.
struct ListboxColors {
  RGBColor text, back, bwText, bwBack;
};

extern "C" {
// ---- Records, value and geometry ----
// The listbox's ListboxData, null when it has none or it does not lie inside the data space
// (valid until the data space moves).
ListboxData* LBGetData(ObjHeap heap, ObjID listbox);
// The item records and their count, read only within the items handle (null and 0 for none).
ListboxItem* LBItems(const ListboxData* d, int32* count);
// Applies the value (the i32, or the array handle's slot; null: row 0, or none for an array
// listbox) to the rows' selection, redrawing changed rows when draw is set. 1 when a row changed.
int32 LBSetValue(ObjHeap heap, ObjID listbox, const void* value, int32 draw);
// Writes the selection into the value: 0, 8 when the value changed, 0x10 without memory.
int32 LBGetValue(ObjHeap heap, ObjID listbox, void* value, ListboxData* d);
// Rows with a flag of the mask; *first the lowest such row or -1.
int32 LBCountItemsWithFlag(ObjHeap heap, ObjID listbox, uInt32 mask, int32* first);
int32 LBCountSelected(ObjHeap heap, ObjID listbox, int32* first);
int32 LBFindMarked(ObjHeap heap, ObjID listbox, int32* first);
// A negative symbol makes a separator (0x14); otherwise 0x14 goes, and 0x4 comes back with 0x1.
void LBNormalizeItemFlags(ListboxItem* item);
// Resizes the items to count records (added ones zero, dropped ones give up their texts), then
// keeps the top row inside them. 0 or the memory error (the items as they were).
[[nodiscard]] MgErr LBCheckItemArray(ObjHeap heap, ObjID listbox, int32 count);
// Keeps the top row inside the items: top = min(top, count - visible rows), at least 0. The
// change of the top row (0 without a ListboxData).
int32 LBClampTopRow(ObjHeap heap, ObjID listbox);
// The change of the top row that shows the row: mode 0 just into view, 1 and 4 centred, 2 and
// 5 at the top, 3 and 6 at the bottom; modes 0 to 3 leave a visible row where it is.
int32 LBScrollToRowDelta(ObjHeap heap, ObjID listbox, int32 row, int32 mode, const ListboxData* d);
// Sets the visible rows (as many as end above pixel 16000) and lays the listbox out around
// part 26 again; 1 when they changed.
int32 LBSetVisibleRows(ObjHeap heap, ObjID listbox, int32 rows);
// The row height from the item-text label's font (ascent + descent + leading, at least 1, at
// least 12 with symbols); when it changed, the visible rows are the content height rounded to
// whole rows and part 26 is cut to them. 0x80 when part 26 changed size (the caller lays the
// listbox out again around part 26), else 0.
int32 LBFitRowHeight(ObjHeap heap, ObjID listbox);
// Puts the item-text label over part 26 (its left edge 15 pixels in with symbols, 4 for a
// left-justified text), grown by one pixel on every side. True when the label moved.
Bool32 LBPlaceLabel(ObjHeap heap, ObjID listbox);
// The rows' rectangle and the scroll bar's strip at part 26's right edge (either may be null);
// whether the scroll bar is shown. Without part 26 both are empty.
Bool32 LBGetRects(ObjHeap heap, ObjID listbox, Rect* rows, Rect* scrollBar);
// The checks of a stored listbox once its value type and record are resolved: kErrBadArg for a
// value type that disagrees with flag 0x2000 or a listbox without part 26 (or its old id 28).
[[nodiscard]] MgErr LBCheckStored(ObjHeap heap, ObjID listbox);
// slot 38: applies the value and draws the changed rows; greyed or deferred: 0x20000, invalidated.
int32 ListboxODisplayValMethod(ObjHeap heap, ObjID listbox, void* oldValue, void* newValue);

// ---- Drawing ----
// The normal, selected and disabled colour sets for blink state 4 or 2 (own colours) or 1.
void LBGetColors(ObjHeap heap, ObjID listbox, ListboxColors* normal, ListboxColors* selected, ListboxColors* disabled,
                 int32 blink);
// The built-in picture of symbol k (1..30), 0 for any other k.
ImageNumber LBSymbolImage(int32 symbol);
int32 ListboxODrawMethod(ObjHeap heap, ObjID listbox, void* data, ObjID siblings, int32 mode);
// slot 43: the common pop-up items (DDOOPopupMethod); the listbox takes one level of its own.
int32 ListboxOPopupMethod(ObjHeap heap, ObjID listbox, ObjReply* reply);
int32 ListboxODragOutlineMethod(ObjHeap heap, ObjID listbox, ObjHeap panel, uInt32 offset, uInt32 flags);
// The parts from the last to the first, the rows right after part 26.
void LBDrawParts(ObjHeap heap, ObjID listbox, void* data, int32 blink);
// The rows shown and, when asked, the scroll bar; only the label while it edits a row.
void LBDrawVisibleRows(ObjHeap heap, ObjID listbox, int32 blink, int32 drawScrollBar);
// Rows first..last (clipped to those shown) in the rows rectangle.
void ListboxDrawContents(ObjHeap heap, ObjID listbox, ListboxData* d, int32 first, int32 last, const Rect* rows,
                         int32 blink);
// One shown row in its rectangle.
void LBDrawOneRow(ObjHeap heap, ObjID listbox, ListboxData* d, int32 row, const Rect* rowRect, int32 blink);
// One item: text, symbol column or margins, keyboard mark; a separator as a line.
void LBDrawItem(const ListboxItem* item, const Rect* text, const Rect* left, const Rect* right, FontNumber font,
                uInt32 justify, const ListboxColors* colors, int32 symbols);
// Redraws one row after a change (only invalidated while part 26 is overlapped).
void LBDrawRow(ObjHeap heap, ObjID listbox, ListboxData* d, int32 row);
// Redraws part 26, its rows and the scroll bar (for the dialog manager).
void LBRedrawContents(ObjHeap heap, ObjID listbox);
// Redraws the rows after the top row moved from old to now.
void LBScrollTo(ObjHeap heap, ObjID listbox, int32 oldTop, int32 newTop, ListboxData* d, int32 drawScrollBar);

// ---- Mouse and keys ----
int32 ListboxOEventMethod(ObjHeap heap, ObjID listbox, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 ListboxODoitMethod(ObjHeap heap, ObjID listbox, ObjPathFrame* frame, int32 command, ObjReply* record);
// One tracking step in the rows: 0x1 go on, 0x8 the selection changed, 0x10 no memory, 0x10000
// the rows scrolled.
uInt32 LBTrackMouse(ObjHeap heap, ObjID listbox, const WEvent* event, const Rect* rows, uInt32 modifiers,
                    ListboxData* d);
// One tracking step in the scroll bar: 1, or 0x10001 when the rows scrolled.
uInt32 LBTrackScrollBar(ObjHeap heap, ObjID listbox, Point where, const Rect* bar, int32 code, ListboxData* d);
// A key that reached the listbox: 0, or 8 when the value changed.
uInt32 LBDoKey(ObjHeap heap, ObjID listbox, ObjReply* reply, ListboxData* d);
// The next selectable row after from toward limit (up when limit < from), or from itself.
int32 LBNextEnabledRow(Handle items, int32 from, int32 limit, int32 key);
// The row the typed characters find, -1 without selectable rows.
int32 LBTypeaheadFind(uInt32 keyMode, const uInt8* chars, int32 length, const ListboxData* d);
// Whether the text starts with the characters (case-sensitive for key mode 0x10); *after is 1
// when the characters sort after the text.
int32 LBTextMatch(int32 length, const uInt8* chars, Handle text, uInt32 keyMode, int32* after);
// Ends a typeahead in progress.
void LBEndTypeahead();
// Test seam: the millisecond clock of the typeahead and the tracking steps (null: MilliTicks).
void SetListboxClockSeam(uInt32 (*clock)());

// ---- Attributes ----
// The listbox level of oAttr: indexes 0..10.
uInt32 ListboxAttr(ObjHeap heap, ObjID listbox, ObjAttrRequest* req);
// Orders two i32 for SortArray.
int32 CompareI32(const void* a, const void* b);
}
