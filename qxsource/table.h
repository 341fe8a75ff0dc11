// The table control: a grid of text cells showing a two-dimensional array of strings, with an
// optional header column of row names and header row of column names. Its run-time state record
// (TableState) lies in the VI's data space at the table's item offset, followed by the default
// cell text; cell sizes, fonts and colours come from the record's list of cell styles, applied
// from the general (all cells) to the particular (one cell).
//
// Table fields (after the data-display header): +40 the data offset of its TableState, +44 its
// type-map position, +48/+52 the current row and column (the cell TableCellOffset addresses),
// +56/+60 the edit row and column, +64 the edit-text part, +68 the font list {u32 count, then
// that many FontNumbers}, +72 reserved.
#pragma once

#include "attrsupp.h"
#include "drawmgr.h"
#include "eventq.h"
#include "objheap.h"
#include "panelobj.h"

// A cell style: the stored records of the style list and the resolved style of one cell.
struct MG_PACKED CellStyle {
  int32 row;    // -2 every row, -1 the column-header row
  int32 col;    // -2 every column, -1 the row-header column
  uInt32 font;  // stored: an index into the font list; resolved: the FontNumber
  int32 mode;   // bits 0x30: the justification
  uInt32 textColor;
  uInt32 backColor;  // transparent: the cell area's background
  int32 width;
  int32 height;
  int32 blink;   // kCellBlinking while the cell blinks
  uInt32 flags;  // which of the fields above the record sets
};
static_assert(sizeof(CellStyle) == 40);

enum : uInt32 {
  kCellFont = 0x1,
  kCellMode = 0x2,
  kCellTextColor = 0x4,
  kCellBackColor = 0x8,
  kCellWidth = 0x10,
  kCellHeight = 0x20,
  kCellBlink = 0x40,
};
constexpr int32 kCellBlinking = 121;
constexpr int32 kCellEvery = -2, kCellHeader = -1;

// Table flag bits.
enum : uInt32 {
  kTableGrew = 0x10000,
  kTableShowSelection = 0x20000,
  kTableColumnHeaders = 0x40000,  // the header row (row -1) above the data rows
  kTableRowHeaders = 0x80000,     // the header column (column -1) left of the data columns
  kTableSelectionScrolls = 0x200000,
};

// TableState fields, offsets from the record's start.
enum : int32 {
  kTSOriginRow = 0,
  kTSOriginCol = 4,
  kTSVisibleRows = 8,
  kTSVisibleCols = 12,
  kTSSelection = 16,  // start row, start column, end row, end column (ends exclusive)
  kTSSelColor = 32,
  kTSRowHeaders = 36,
  kTSColHeaders = 40,
  kTSActiveRow = 44,
  kTSActiveCol = 48,
  kTSStyles = 52,
  kTSDefaultHeader = 56,
  kTSSize = 60,
};

// Table part ids.
enum : int16 {
  kTablePartFrame = 9,
  kTablePartCells = 28,
  kTablePartHScroll = 38,
  kTablePartVScroll = 39,
  kTablePartIndex = 8001,
};

// The table's tracking state in the operate reply, after the key view's words: the anchor (-1 keeps
// that axis's range as it is), the tracking mode, a scroll bar's page and maximum, and the clock of
// the last scroll-bar step that acted.
struct MG_PACKED ObjReplyTableTrack {
  WEvent event;
  uInt32 owner, selStart, selEnd;
  Handle text;
  ObjID tracked;
  int32 anchorRow, anchorCol;
  uInt32 mode;
  int32 page, maximum;
  uInt32 lastStep;
};
static_assert(offsetof(ObjReplyTableTrack, tracked) == offsetof(ObjReplyKey, tracked) &&
              offsetof(ObjReplyTableTrack, anchorRow) == 60 && sizeof(ObjReplyTableTrack) <= sizeof(ObjReply::words));
inline ObjReplyTableTrack* TableTrackView(ObjReply* reply) {
  return reinterpret_cast<ObjReplyTableTrack*>(reply->words);
}
// Tracking modes.
enum : uInt32 {
  kTableTrackText = 0x20,    // a text click: editing
  kTableTrackSelect = 0x40,  // cell selection
  kTableTrackScroll = 0x80,  // scroll while the pointer is outside the cell area
};

// TableHitTest's region codes.
enum : int32 {
  kTableHitCell = 0,
  kTableHitColumnLine = 1,
  kTableHitRowLine = 2,
  kTableHitHeaderColumnLine = 3,  // the separator after the header column
  kTableHitHeaderRowLine = 4,     // the separator below the header row
};
// Table hover cursors (panel cursor indexes).
enum : int32 {
  kTableCursorCell = 11,
  kTableCursorColumn = 48,
  kTableCursorRow = 49,
  kTableCursorAll = 50,
};
// Pop-up item texts of string list 300.
enum : int32 { kPopShowTableSelection = 159, kPopEmptyTable = 170, kPopSelectionScrolling = 247 };

// A text-style change of the selected cells: mask 1 the font, 2 the justification (bits 0x30 of
// justify), 4 the text colour; fontMask the TChangeFont mask of the font properties taken.
struct TableTextStyle {
  uInt32 mask;
  int32 font;  // FontNumber
  int32 justify;
  uInt32 color;
  uInt32 fontMask;
};
enum : uInt32 { kTextStyleFont = 1, kTextStyleJustify = 2, kTextStyleColor = 4 };

// TableDrawCells' what bits.
enum : int32 { kTableDrawGrid = 1, kTableDrawBacks = 2, kTableDrawAll = 4 };

extern "C" {
// Copies the flagged fields of src into dst and ORs the flags into dst's: 0x10000 when the font,
// text mode, width, height or blink changed, 0x100 when a colour did.
uInt32 MergeCellStyle(const CellStyle* src, CellStyle* dst, uInt32 flags);
// The style of the cell (style->row, style->col): every record of the list whose key is all
// cells, the cell's row, its column or the cell itself, in list order; the font left an index.
void TableResolveStyle(ObjHeap heap, ObjID table, CellStyle* style);
// The same with the font index replaced by the font list's FontNumber (the application font for
// an index the list does not hold).
void TableGetCellInfo(ObjHeap heap, ObjID table, CellStyle* style);
// Orders style records: flags 0 last, all cells first, then rows by row, columns by column, cells.
int32 CompareCellStyles(const CellStyle* a, const CellStyle* b);
// The style's font number becomes its index in the table's font list, appended (with a reference
// of its own) when new; nonzero when it could not be appended, the style unchanged.
int32 TableFontIndex(ObjHeap heap, ObjID table, CellStyle* style);
// Stores the flagged fields of the style in the record of its key (made when missing), clearing
// the flags on the records it overrides and dropping those its record repeats of what it
// inherits: the change bits, 0x10000 when records were dropped, 0x10 when memory ran out.
uInt32 TableStoreStyle(ObjHeap heap, ObjID table, CellStyle* style, uInt32 flags);
// Sets the flagged attributes of a cell, a row, a column or all cells; the font is the current
// font changed toward the given one by the TChangeFont mask.
uInt32 SetTableCellStyle(ObjHeap heap, ObjID table, const CellStyle* style, uInt32 flags, uInt32 fontMask);
// Sets a row's or column's attributes so that they also hold where it crosses a column or row
// with a record of its own.
uInt32 TableSetLineStyle(ObjHeap heap, ObjID table, const CellStyle* style, uInt32 flags, uInt32 fontMask);
// Applies a text-style change to the selected cells (or the edit cell, or all cells); 0x20000
// added, the table invalidated.
uInt32 TableSetSelectionStyle(ObjHeap heap, ObjID table, const TableTextStyle* request);
// The cell against a selection {start row, start column, end row, end column}, ends in either
// order: 0 outside, 1 the insertion point, 2 on a column range of one row, 3 on a row range of
// one column, 4 inside a block.
int32 TableCellSelState(int32 row, int32 col, const int32* selection);
// The selection mark of the state around the frame box, with the current pen.
void TableDrawSelMark(const Rect* box, int32 state);
// The text and background colours of a cell of the style; blink 1 is the blink phase.
void TableCellColors(ObjHeap heap, ObjID table, const CellStyle* style, int32 blink, RGBColor* text, RGBColor* back);
// Draws the cell area: grid lines and selection marks, backgrounds, texts (what: kTableDraw*);
// with an old value only the cells whose text differs. Values are addresses of the array handle.
int32 TableDrawCells(ObjHeap heap, ObjID table, void* oldValue, void* newValue, int32 what, int32 blink);
// Draws the table's parts from the last to the first, the grid after the cell area and the scroll
// bars whole.
int32 TableDrawParts(ObjHeap heap, ObjID table, void* value, int32 blink);
// The point's cell: its row and column, the rectangle of what it hit and the region code. Mode 0
// gives grid lines regions of their own; modes 1 and 2 give every pixel to a cell (mode 1 still
// gives the header separators their own while the selection is shown).
int32 TableHitTest(ObjHeap heap, ObjID table, Point where, Rect* rect, int32* row, int32* col, int32 mode);
// The edit cell's text box: 1 when the cell is not among those shown, else 0 | 2 when the box was
// cut at the cell area's bottom | 4 when cut at its right.
int32 TableEditCellRect(ObjHeap heap, ObjID table, Rect* rect);
// Shows the table's value again (oDisplayVal with its display data): its result, 0 without one.
int32 TableShowValue(ObjHeap heap, ObjID table);
// The boundary line of the edit cell's row (its column -2) or column (its row -2) across the
// cell area: the grid line after it, 3 pixels for a header's separator; 1 when the edit cell is
// no boundary or its line is not among those shown.
int32 TableEditorLine(ObjHeap heap, ObjID table, Rect* line);
// Stores a selection {start row, start column, end row, end column}, repainting the marks of the
// cells whose state changed: 0 when it equals the stored one, else 0x10000.
int32 TableSetSelection(ObjHeap heap, ObjID table, const int32* selection, int32 hidden, int32 greyed);
// Scrolls the edit cell into view (force: makes it the origin): 1 when the origin may have changed.
int32 TableScrollToEditCell(ObjHeap heap, ObjID table, int32 force);
// Shows or hides a scroll bar (38 or 39), moving the cell area's edge and the other bar's end.
void TableShowScrollBar(ObjHeap heap, ObjID table, int32 bar, int32 visible);
// The clock of the scroll-bar repeat (null: the millisecond clock).
void SetTableClockSeam(uInt32 (*clock)());
// Makes (row, col) the edit cell and loads its text into the edit text (the default cell text
// outside the array); with setUp also lays the edit part over the box (null: the cell's text box)
// and gives it the cell's colours, justification and font, all of the text selected.
void TableLoadEditCell(ObjHeap heap, ObjID table, int32 row, int32 col, const Rect* box, int32 setUp);
// Loads the edit cell, selects the range (null: all of the text), activates the edit text and
// gives the table the key focus with it: SetKeyFocus's result.
[[nodiscard]] MgErr TableBeginEdit(ObjHeap heap, ObjID table, const Rect* box, const uInt32* range);
// Writes the edit text into its cell when it was modified or force is set, growing the array or a
// header list to reach it: 0 (only redrawn), 0x10 (memory; nothing written), 0x10008 (a data
// cell), 0x10000 (a header).
uInt32 TableCommitEdit(ObjHeap heap, ObjID table, int32 force);
// A navigation key (Tab-like, Ctrl+Down, Shift-arrows, line feed) while editing or from an index
// display: commits, moves the edit cell or the focus, begins editing again; the result without
// 0x800.
uInt32 TableEditKey(ObjHeap heap, ObjID table, ObjPathFrame* frame, uInt32 result, ObjReply* reply);
// The table level's attributes (indexes 0..29 of built-in descriptor 68).
uInt32 TableAttr(ObjHeap heap, ObjID table, ObjAttrRequest* req);
// After an attribute change: 0x10000 when hidden; drawn now (0x10000) or invalidated (0x30000).
uInt32 TableAttrRedraw(ObjHeap heap, ObjID table, int32 drawNow, int32 hidden, int32 greyed);
int32 TableOEventMethod(ObjHeap heap, ObjID table, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 TableODoitMethod(ObjHeap heap, ObjID table, ObjPathFrame* frame, int32 command, ObjReply* reply);
int32 TableOPopupMethod(ObjHeap heap, ObjID table, ObjReply* reply);
int32 TableODrawMethod(ObjHeap heap, ObjID table, void* value, ObjID siblings, int32 mode);
int32 TableODisplayValMethod(ObjHeap heap, ObjID table, void* oldValue, void* newValue);
}
