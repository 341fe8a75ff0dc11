// The table control's layout and drawing: cell styles resolved from the state record's style
// list, the grid lines, selection marks, backgrounds and texts of the cells shown, the parts.
//
// Along each axis (columns shown; rows alike with heights): with the cell area's left edge a, the
// first cell shown has x = a + 1; a cell of width w has its text box [x, x + w - 2) and its frame
// box one pixel larger on every side; its grid line lies at x + w - 1 and the next cell starts at
// x + w + 1. After the header column (width W) the separator is line, gap, line at a + W,
// a + W + 1, a + W + 2, and the first data column starts at a + W + 4.
#include "table.h"

#include <cstring>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "color.h"
#include "ctrlop.h"
#include "data.h"
#include "dbgtools.h"
#include "fppopup.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panldisp.h"
#include "panldraw.h"
#include "panelobj.h"
#include "panel2.h"
#include "panelsup.h"
#include "qxinit.h"
#include "rangebox.h"
#include "scroll.h"
#include "setstate.h"
#include "size.h"
#include "textmgr.h"
#include "typemgr.h"
#include "support.h"
#include "support2.h"
#include "transact.h"
#include "window.h"

namespace {

// Usable hands this size to ObjIDInUse before the record is read through Table, so a change in the
// size of TableObject carries over to that check by itself.
constexpr int32 kTableObjSize = int32(sizeof(TableObject));
// The TBox mode bits of a cell text besides its justification.
constexpr uInt32 kCellTextMode = 0x408, kCellJustify = 0x30;
// Stored sizes below the least are taken as it, so that every cell moves the walk on; above the
// most (beyond any panel) as that, so that pixel sums stay far inside 32 bits.
constexpr int32 kMinCellSize = 1, kMaxCellSize = 0x8000;
// Records that set no size leave 0 here, which becomes 1; 0x9000 becomes 0x8000. A cell of size 1
// has an empty text box (x to x - 1), but the walk still steps on by size + 1 = 2 pixels, which is
// what ends the layout loops.
int32 ClampSize(int32 v) { return v < kMinCellSize ? kMinCellSize : v > kMaxCellSize ? kMaxCellSize : v; }
// Row and column numbers come from stored records and attributes: their sums saturate.
int32 AddSat(int32 a, int32 b) {
  // The sum is made in 64 bits, so two 32-bit terms cannot overflow before the comparison.
  // INT32_MAX + 1 stays INT32_MAX, so a loop that counts lines with this must end by pixels, a
  // count or a guard and not by waiting for the index to pass a value.
  const int64_t s = int64_t(a) + b;
  return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : int32(s);
}

uInt32 Flags(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->flags; }
bool Hidden(ObjHeap heap, ObjID id) { return (Flags(heap, id) & kObjHidden) != 0; }
Rect Bounds(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->bounds; }
bool Usable(ObjHeap heap, ObjID table) { return ObjIDInUse(heap, table, kTableObjSize); }
TableObject* Table(ObjHeap heap, ObjID table) { return PanelObj<TableObject>(heap, table); }

// The offset of the table's state record in the panel's data space, 0 when it has none or the
// record does not lie wholly inside it.
int32 StateOffset(ObjHeap heap, ObjID table) {
  // The sum is taken in 64 bits so that a huge stored offset cannot wrap and pass the test.
  // StateWord, SetStateWord and StateHandle check nothing themselves: a nonzero answer from here
  // is their precondition, and 0 doubles as "no record" since offsets at or below 0 are refused.
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = int32(Table(heap, table)->itemOffset);
  if (ds == nullptr || rec <= 0 || int64_t(rec) + kTSSize > DZGetHandleSize(ds)) return 0;
  return rec;
}
int32 StateWord(ObjHeap heap, int32 rec, int32 field) {
  int32 v = 0;
  // The data space handle is followed again on each access and no pointer into it is kept, so a
  // block that moved between two calls does no harm. The byte copy also removes any need for the
  // field to be aligned.
  std::memcpy(&v, *GetFPDataSpace(heap) + rec + field, 4);
  return v;
}
void SetStateWord(ObjHeap heap, int32 rec, int32 field, int32 v) {
  std::memcpy(*GetFPDataSpace(heap) + rec + field, &v, 4);
}
Handle StateHandle(ObjHeap heap, int32 rec, int32 field) {
  Handle h = nullptr;
  std::memcpy(&h, *GetFPDataSpace(heap) + rec + field, sizeof h);
  return h;
}

// The style list's records in place and their count; a count the handle does not hold is none.
const CellStyle* StyleRecords(ObjHeap heap, int32 rec, int32* count) {
  *count = 0;
  // An offset of 0 is accepted and simply means no list, so callers may pass StateOffset's answer
  // on without testing it first.
  Handle list = rec != 0 ? StateHandle(heap, rec, kTSStyles) : nullptr;
  if (list == nullptr || *list == nullptr) return nullptr;
  const int32 size = DZGetHandleSize(list);
  int32 n = 0;
  if (size >= 4) std::memcpy(&n, *list, 4);
  // The count is compared with a quotient instead of multiplying it by the record size, so a large
  // stored count cannot overflow the test. A handle under 4 bytes leaves n at 0 and stops at the
  // first half of the condition. A count of 0 is quiet, an impossible one is logged.
  if (n <= 0 || n > (size - 4) / int32(sizeof(CellStyle))) {
    if (n != 0) DbgPrintf("TableResolveStyle: style list of %ld records in %ld bytes", long(n), long(size));
    return nullptr;
  }
  *count = n;
  // This points into the handle's block, so it holds good only until the list is resized or moved.
  // Code that stores styles goes through StyleList, GetStyle and PutStyle instead.
  return reinterpret_cast<const CellStyle*>(*list + 4);
}

// A resolved cell's sizes, at least kMinCellSize.
CellStyle ResolvedCell(ObjHeap heap, ObjID table, int32 row, int32 col) {
  // Cleared first because TableResolveStyle writes just the fields that a matching record flags. A
  // width or height that no record gives therefore stays 0, and CellWidth and CellHeight raise it
  // to 1.
  CellStyle s{};
  s.row = row;
  s.col = col;
  TableResolveStyle(heap, table, &s);
  return s;
}
int32 CellWidth(ObjHeap heap, ObjID table, int32 row, int32 col) {
  return ClampSize(ResolvedCell(heap, table, row, col).width);
}
int32 CellHeight(ObjHeap heap, ObjID table, int32 row, int32 col) {
  return ClampSize(ResolvedCell(heap, table, row, col).height);
}
// A column's width and a row's height as every consumer of the layout takes them: sizes are kept
// for whole rows and columns, so the header cell of the line holds them.
int32 ColWidth(ObjHeap heap, ObjID table, int32 col) { return CellWidth(heap, table, kCellHeader, col); }
// Resolving at the header cell of the line means that a size in the record of some data cell has
// no effect on the layout. For row 5 the records that count are those for every cell, for row 5 as
// a whole, and for the header column or its cell in row 5.
int32 RowHeight(ObjHeap heap, ObjID table, int32 row) { return CellHeight(heap, table, row, kCellHeader); }

// The cell area's colours (part 28: foreground the grid, background the cells).
void AreaColors(ObjHeap heap, ObjID table, RGBColor* fore, RGBColor* back) {
  *fore = kBlack;
  *back = kWhite;
  // Black on white is put in place before the part is looked up, so a table without a usable cell
  // area still gives both colours and callers need no test of their own.
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
  if (area == 0 || !ObjIDInUse(heap, area, int32(sizeof(CosmeticObject)))) return;
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, area);
  *fore = c->foreground;
  *back = c->background;
}

// The line covers left up to but not including right and is one pixel high. An empty or reversed
// span draws nothing, which callers rely on when a header reaches past the area. The pen must have
// been selected before.
void HLine(int32 left, int32 right, int32 v) {
  Rect r{int16(v), int16(left), int16(v + 1), int16(right)};
  if (right > left) (void)DPaintRect(&r);
}
void VLine(int32 top, int32 bottom, int32 h) {
  Rect r{int16(top), int16(h), int16(bottom), int16(h + 1)};
  if (bottom > top) (void)DPaintRect(&r);
}

// The grid lines of one axis between start and end: with a header of size head (0 for none) its
// separator's two lines (the first marked), then a line after every cell from origin on, each cell's
// size given by size. Answers the cells shown, the header's included.
template <typename Size, typename Line>
int32 GridAxis(int32 start, int32 end, int32 head, int32 origin, Size size, Line line) {
  // The count is of data cells, a cut one included. Without a header the cell at the origin counts
  // at once, so shown starts at 1; with a header it starts at 0 and the first data cell is added
  // once the separator leaves room for it.
  int32 shown = head != 0 ? 0 : 1, at = start + 1;
  if (head != 0) {
    line(start + head, true);
    const int32 second = start + head + 2;
    line(second, false);
    if (second + 2 < end) ++shown;
    at = start + head + 4;
  }
  // A cell is counted when the line before it is drawn, so the cell whose own line falls past the
  // end is already in. With start 0, end 50, no header and size 20: lines at 20 and 41, cells at
  // 1, 22 and 43, answer 3. With a header of 20: separator lines at 20 and 22, a line at 43, data
  // cells at 24 and 45, answer 2.
  for (int32 i = origin; at < end; i = AddSat(i, 1)) {
    const int32 l = at + size(i) - 1;
    if (l >= end) break;
    line(l, false);
    if (l + 2 < end) ++shown;
    at = l + 2;
  }
  return shown;
}

// The cell's text in a value (the address of its array handle), or null: a cell outside the
// array, a header beyond its list and the corner cell have none.
const LStr* CellText(ObjHeap heap, ObjID table, void* value, int32 row, int32 col) {
  // TableCellOffset has no row or column parameter: the cell wanted is left in the table object
  // first. A later call for another cell overwrites these two words, so they must be set right
  // before each lookup.
  TableObject* t = Table(heap, table);
  t->words48[0] = uInt32(row);
  t->words48[1] = uInt32(col);
  Handle cells = nullptr;
  if (value != nullptr) std::memcpy(&cells, value, sizeof cells);
  // Just data cells need the array handle. A header cell goes on with a null one, as its text
  // comes from a header list.
  if (row >= 0 && col >= 0 && cells == nullptr) return nullptr;
  const int32 at = TableCellOffset(heap, table, cells, 0);
  if (at == 0) return nullptr;
  Handle text = nullptr;
  // The answer is the address of the string's handle as a 32-bit number and not a distance from
  // some base, which is why it is turned straight into a pointer; 0 means there is no such cell.
  std::memcpy(&text, reinterpret_cast<const void*>(uintptr_t(uInt32(at))), sizeof text);
  if (text == nullptr || *text == nullptr || DZGetHandleSize(text) < 4) return nullptr;
  const LStr* s = reinterpret_cast<const LStr*>(*text);
  // The stored length must lie within the handle, so callers may read cnt bytes from str without a
  // check. The pointer aims into the block and has to be fetched again after anything that can
  // move it, as TableDrawCells does.
  if (s->cnt < 0 || s->cnt > DZGetHandleSize(text) - 4) return nullptr;
  return s;
}

// The array block begins with two counts, rows and then columns, so 8 bytes must be present before
// either is read. A missing or shorter block counts as 0.
int32 ArrayCount(void* value, bool rows) {
  Handle cells = nullptr;
  if (value != nullptr) std::memcpy(&cells, value, sizeof cells);
  int32 n = 0;
  if (cells != nullptr && *cells != nullptr && DZGetHandleSize(cells) >= 8) std::memcpy(&n, *cells + (rows ? 0 : 4), 4);
  return n;
}

// A scroll bar part drawn whole: the origin of its axis, a page of the visible count, a maximum
// of the larger of the array's count + 1 and origin + page; the bar's own two colours.
void DrawBar(ObjHeap heap, ObjID bar, int32 rec, void* value, bool vertical) {
  const int32 origin = StateWord(heap, rec, vertical ? kTSOriginRow : kTSOriginCol);
  const int32 page = StateWord(heap, rec, vertical ? kTSVisibleRows : kTSVisibleCols);
  const int32 n = ArrayCount(value, vertical);
  // The range covers the origin even when the table is scrolled past its data. With 3 rows, origin
  // 5 and a page of 10 the total is max(4, 15) = 15; with 100 rows it is 101, which leaves one
  // line after the last for a new entry.
  const int32 total = std::max(AddSat(n, 1), AddSat(origin, page));
  RGBColor arrow = kBlack, back = kWhite;
  if (ObjIDInUse(heap, bar, int32(sizeof(CosmeticObject)))) {
    arrow = PanelObj<CosmeticObject>(heap, bar)->foreground;
    back = PanelObj<CosmeticObject>(heap, bar)->background;
  }
  const Rect r = Bounds(heap, bar);
  ScrollDrawWhole(&r, origin, page, total, &arrow, &back, vertical ? 1 : 0);
}
// The style list's handle and its record count, null when the table has no valid list.
Handle StyleList(ObjHeap heap, ObjID table, int32* count) {
  *count = 0;
  if (!Usable(heap, table)) return nullptr;
  const int32 rec = StateOffset(heap, table);
  // StyleRecords serves as the check; the handle is then read separately because editing needs the
  // handle, which survives a resize, and not the pointer into it.
  if (StyleRecords(heap, rec, count) == nullptr) return nullptr;
  return StateHandle(heap, rec, kTSStyles);
}
CellStyle* StyleAt(Handle list, int32 i) { return reinterpret_cast<CellStyle*>(*list + 4) + i; }
// Works on a copy, so the list may be resized or sorted while it is held. A change to the copy
// takes effect only through PutStyle. Neither of the two checks the index: it must be below the
// count that StyleList gave.
CellStyle GetStyle(Handle list, int32 i) {
  CellStyle s;
  std::memcpy(&s, StyleAt(list, i), sizeof s);
  return s;
}
void PutStyle(Handle list, int32 i, const CellStyle& s) { std::memcpy(StyleAt(list, i), &s, sizeof s); }

// These three tests sort a record's key into kinds; a key that passes none of them names one cell.
// Header indexes count as definite rows and columns here, so the header row has its own whole-row
// key.
bool AllCells(const CellStyle& s) { return s.row == kCellEvery && s.col == kCellEvery; }
bool WholeRow(const CellStyle& s) { return s.row != kCellEvery && s.col == kCellEvery; }
bool WholeColumn(const CellStyle& s) { return s.row == kCellEvery && s.col != kCellEvery; }

// The font list's handle and its entry count (bounded by the handle), null for none.
Handle FontList(ObjHeap heap, ObjID table, uInt32* count) {
  *count = 0;
  // Unlike StyleList, this gives the handle back even when the stored count does not fit and is
  // reported as 0. A caller must test the handle for "no list" and the count before reading an
  // entry.
  Handle fonts = reinterpret_cast<Handle>(uintptr_t(Table(heap, table)->words48[5]));
  if (fonts == nullptr || *fonts == nullptr) return nullptr;
  const int32 size = AZGetHandleSize(fonts);
  uInt32 n = 0;
  if (size >= 4) std::memcpy(&n, *fonts, 4);
  *count = size >= 4 && n <= uInt32(size - 4) / 4 ? n : 0;
  return fonts;
}
FontNumber FontAt(Handle fonts, uInt32 i) {
  FontNumber f;
  std::memcpy(&f, *fonts + 4 + 4 * i, 4);
  return f;
}

// A new reference of the font changed toward the requested one by the mask.
FontNumber ChangedFont(FontNumber current, FontNumber requested, uInt32 mask) {
  // When the requested font cannot be described its name and sizes are unset, so the mask is
  // cleared and the answer is the current font unchanged. It is a reference of its own in either
  // case, which the caller disposes of or puts into the font list.
  uInt8 name[256] = {0};
  int32 size = 0, style = 0, weight = 0;
  if (TGetFontInfo(requested, name, &size, &style, &weight) != kNoErr) mask = 0;
  return TChangeFont(current, name, size, style, weight, mask);
}

CellStyle CurrentStyle(ObjHeap heap, ObjID table, int32 row, int32 col) {
  // The font field has two meanings. In the stored records and after TableResolveStyle it is an
  // index into the table's font list; after TableGetCellInfo, and so in the answer given here, it
  // is a FontNumber. Mixing the two picks some unrelated font.
  CellStyle s{};
  s.row = row;
  s.col = col;
  TableGetCellInfo(heap, table, &s);
  return s;
}

// Stores the style of the key with the font made from the key's current font by the mask; the
// other fields are the request's.
uInt32 StoreWithFont(ObjHeap heap, ObjID table, CellStyle s, uInt32 flags, uInt32 mask) {
  // Without a font in the request there is nothing to derive, and the store is made directly.
  if ((flags & kCellFont) == 0) return TableStoreStyle(heap, table, &s, flags);
  const FontNumber font =
      ChangedFont(FontNumber(CurrentStyle(heap, table, s.row, s.col).font), FontNumber(s.font), mask);
  // TableStoreStyle expects a FontNumber here and turns it into a list index. The list takes a
  // reference of its own for a new entry, so the one made by ChangedFont is disposed of once the
  // store is done.
  s.font = uInt32(font);
  const uInt32 result = TableStoreStyle(heap, table, &s, flags);
  TDisposeFont(font);
  return result;
}

// The list is kept in this order and TableResolveStyle lets later records win, so the ranks are
// the precedence: every cell, then rows, then columns, then single cells. A record without flags
// ranks last whatever its key, which gathers such records at the tail where TableStoreStyle cuts
// them off.
int32 Rank(const CellStyle& s) {
  if (s.flags == 0) return 4;
  if (AllCells(s)) return 0;
  if (WholeRow(s)) return 1;
  if (WholeColumn(s)) return 2;
  return 3;
}

// A font index's FontNumber, the application font for one the list does not hold.
FontNumber FontOfIndex(ObjHeap heap, ObjID table, uInt32 index) {
  uInt32 n = 0;
  Handle fonts = FontList(heap, table, &n);
  return fonts != nullptr && index < n ? FontAt(fonts, index) : StandardFontNumbers[kStdAppFont];
}

// Removes the font-list entries no font-flagged record names, lowering the later indexes.
void CompactFontList(ObjHeap heap, ObjID table) {
  uInt32 nf = 0;
  Handle fonts = FontList(heap, table, &nf);
  int32 n = 0;
  Handle list = StyleList(heap, table, &n);
  if (fonts == nullptr || list == nullptr || nf == 0) return;
  // One word for each font entry, used twice: first as a mark that some record names the entry,
  // then as the distance by which its index drops. When the memory is not to be had the list just
  // stays longer than needed.
  int32* below = reinterpret_cast<int32*>(AZNewPtrClear(int32(4 * nf)));
  if (below == nullptr) return;
  for (int32 i = 0; i < n; ++i) {
    const CellStyle r = GetStyle(list, i);
    if ((r.flags & kCellFont) != 0 && r.font < nf) below[r.font] = 1;
  }
  // below[i] becomes the number of unused entries before entry i.
  uInt32 kept = 0;
  for (uInt32 i = 0; i < nf; ++i) {
    const bool used = below[i] != 0;
    // With four fonts of which 0 and 2 are in use, below becomes 0, 0, 1, 1: index 0 stays and
    // index 2 turns into 1. The mark had to be read into used first, as this line overwrites it.
    below[i] = int32(i - kept);
    if (used) {
      const FontNumber f = FontAt(fonts, i);
      // kept is at most i, so moving an entry forward cannot overwrite one that has not been
      // looked at yet.
      std::memcpy(*fonts + 4 + 4 * kept++, &f, 4);
    } else {
      TDisposeFont(FontAt(fonts, i));
    }
  }
  if (kept < nf) {
    for (int32 i = 0; i < n; ++i) {
      CellStyle r = GetStyle(list, i);
      // Applied to records without the font flag too, as their index is not consulted. The bound
      // is needed because below has just nf words and such an index may be out of date.
      if (r.font < nf) r.font -= uInt32(below[r.font]);
      PutStyle(list, i, r);
    }
    std::memcpy(*fonts, &kept, 4);
    (void)AZSetHandleSize(fonts, int32(4 + 4 * kept));
  }
  AZDisposePtr(reinterpret_cast<Ptr>(below));
}

// The address of the table's value (its array handle) in the data space as its controller gives
// it for the selector, null when none.
void* ValueAt(ObjHeap heap, ObjID table, int32 selector) {
  // The value belongs to the data controller that owns the table, so the owner's class is checked
  // before it is asked. The selector decides which copy of the value is meant: TableValue asks for
  // the one shown, TableValueToChange for the one to write.
  const ObjID dco = ObjHdr(heap, table)->owner;
  if (dco == 0 || !ObjIDInUse(heap, dco, int32(sizeof(FPDataControllerObject))) ||
      ObjClassOf(heap, dco) != kClassFPDataController)
    return nullptr;
  Handle ds = nullptr;
  const int32 at = OGetData(heap, dco, table, selector, &ds);
  // Four bytes must remain after the offset, the size of the array handle that callers read there.
  // The address points into the data space block and should be asked for again after calls that
  // can move it.
  if (ds == nullptr || *ds == nullptr || at <= 0 || at > DZGetHandleSize(ds) - 4) return nullptr;
  return *ds + at;
}
// The value shown.
void* TableValue(ObjHeap heap, ObjID table) { return ValueAt(heap, table, kGetDataDisplay); }

// The table's geometry as the layout walks take it.
struct Layout {
  // A snapshot taken by GetLayout. Code that changes the origin or redraws the grid holds old
  // numbers afterwards and must use the state record or take a new layout.
  Rect area;
  int32 rec;
  bool headRow, headCol;
  int32 headH, headW;  // 0 for an absent header
  // visRows and visCols are the data lines counted when the grid was last drawn, not worked out
  // again here; the header is not among them, and a line cut by the area's edge is.
  int32 originRow, originCol, visRows, visCols;
};
// True means that the cell area exists and rec is a checked offset, so the fields may be used
// without further tests. On false the structure can be partly filled and should not be relied on.
bool GetLayout(ObjHeap heap, ObjID table, Layout* l) {
  if (!Usable(heap, table)) return false;
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
  l->rec = StateOffset(heap, table);
  if (area == 0 || l->rec == 0) return false;
  l->area = Bounds(heap, area);
  const uInt32 flags = Flags(heap, table);
  l->headRow = (flags & kTableColumnHeaders) != 0;
  l->headCol = (flags & kTableRowHeaders) != 0;
  l->headH = l->headRow ? RowHeight(heap, table, kCellHeader) : 0;
  l->headW = l->headCol ? ColWidth(heap, table, kCellHeader) : 0;
  l->originRow = StateWord(heap, l->rec, kTSOriginRow);
  l->originCol = StateWord(heap, l->rec, kTSOriginCol);
  l->visRows = StateWord(heap, l->rec, kTSVisibleRows);
  l->visCols = StateWord(heap, l->rec, kTSVisibleCols);
  return true;
}

// One axis of the hit test: the line reached, the segment it lies in, whether that is a grid
// line and whether the line is the header's separator.
struct AxisHit {
  // start and end are the text box of a cell, or the pixels of a line, with end not included. The
  // region that answers to the mouse is wider and is worked out separately in HitAxis.
  int32 index, start, end;
  bool line, headerLine;
};
// Walks the segments (cells, and in the modes that give them regions, grid lines) from the near
// edge a until the point p lies before the current segment's hit end. The state bits: 1 the
// segment is the header, 2 lines are segments of their own, 4 the segment is a line.
template <typename Size>
AxisHit HitAxis(int32 a, int32 far, int32 p, bool header, int32 origin, int32 mode, bool showSel, Size size) {
  // Indexed by the state bits. kReach is how far past a segment's end a point still belongs to it;
  // kAdvance is the step from that end to the next segment's start, looked up with the state just
  // entered when lines are segments. Entries 4 and 5 are not reached, since bit 4 is set only
  // while bit 2 is.
  static constexpr int32 kReach[8] = {2, 4, 0, 1, 0, 0, 1, 0};
  static constexpr int32 kAdvance[8] = {3, 5, 1, 1, 3, 5, 1, 1};
  // Mode 0 gives each grid line a region, mode 1 just the header's separator and that only when
  // the selection is shown, and mode 2 none. Example with a cell of 20 at edge 0, box 1 to 19: in
  // mode 2 points 1 to 20 hit the cell and 21 the next; in mode 0 points 19 to 21 hit the line.
  int32 state = header ? (mode == 0 || (mode == 1 && showSel) ? 3 : 1) : (mode == 0 ? 2 : 0);
  AxisHit h{header ? kCellHeader : origin, a + 1, 0, false, false};
  h.end = h.start + size(h.index) - 2;
  auto hitEnd = [&] {
    int32 e = h.end + kReach[state];
    // A segment that would stop one pixel short of the area's far edge takes that last pixel as
    // well, so a point on the edge is not given to a cell that lies outside.
    if (h.end == far - 1 || (!(state & 2) && e == far - 1)) ++e;
    return e;
  };
  // Every segment moves the walk on by a pixel at least; the guard only bounds a wild point.
  for (int32 e = hitEnd(), guard = 0; e <= p && guard < 0x30000; e = hitEnd(), ++guard) {
    // Where lines have regions the walk alternates between a cell and the line after it, and this
    // flips the bit that tells which of the two comes next.
    if (state & 2) state ^= 4;
    if (state & 4) {
      h.headerLine = (state & 1) != 0;
      h.start = h.end + kAdvance[state];
      h.end = h.start + (h.headerLine ? 3 : 1);
    } else {
      // After the header comes the origin, which need not be 0 when the table is scrolled; after a
      // data cell comes the next index.
      h.index = (state & 1) ? origin : AddSat(h.index, 1);
      h.start = h.end + kAdvance[state];
      h.end = h.start + size(h.index) - 2;
      // The header bit is dropped only after the steps above have used it to choose the index and
      // the distance. In mode 1 the line bit goes too, so that lines between data cells have no
      // region.
      state &= ~1;
      if (mode == 1) state &= ~2;
    }
  }
  h.line = (state & 4) != 0;
  return h;
}

// One axis of the edit cell's text box: false when the line is not among those shown.
bool EditAxis(int32 near, int32 index, bool header, int32 origin, int32 visible, int32* lo, int32* hi,
              const std::function<int32(int32)>& size) {
  const bool shown =
      (index == kCellHeader && header) || (index >= origin && index < AddSat(origin, visible) && index != kCellHeader);
  if (!shown) return false;
  // Walks from the near edge the way HitAxis does. The step is 5 after the header and 3 after a
  // data line: with an edge at 0 and a header of 20, the header's box is 1 to 19 and the first
  // data box starts at 24, the a + W + 4 of the layout.
  int32 i = header ? kCellHeader : origin, top = near + 1;
  for (int32 guard = 0; guard < 0x10000; ++guard) {
    const int32 bottom = top + size(i) - 2;
    if (i == index) {
      *lo = top;
      *hi = bottom;
      return true;
    }
    if (bottom > 0x40000) return false;  // far past any area: not shown
    top = bottom + (i == kCellHeader ? 5 : 3);
    i = i == kCellHeader ? origin : AddSat(i, 1);
  }
  return false;
}

TextRecord EditText(ObjHeap heap, ObjID table) {
  const ObjID part = ObjID(Table(heap, table)->words48[4]);
  // The part ID is tested for use and for belonging to this table before its text is taken.
  // Callers get null for a table without an edit part and must stop there.
  if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(LabelObject))) || ObjHdr(heap, part)->owner != table)
    return nullptr;
  return reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
}

// The edit text over its cell while the table edits it (in other heaps whenever it has one).
void DrawEditText(ObjHeap heap, ObjID table) {
  TextRecord text = EditText(heap, table);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (text == nullptr || root == nullptr || root->window == nullptr) return;
  // On a front panel the text is drawn just while this table holds the key focus with this very
  // text. The table can hold the focus without it, and the cell's stored text is what should show
  // then.
  if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel &&
      (root->keyFocus != table || root->focusText != reinterpret_cast<Handle>(text)))
    return;
  Rect box;
  if (TableEditCellRect(heap, table, &box) == 1) return;
  Rect frame;
  LongRect bounds;
  TGetBounds(text, &frame, &bounds);
  // The text is drawn only where its frame matches the box of the edit cell as laid out now. After
  // a scroll the two differ until the edit is placed anew, and drawing would put the text over
  // some other cell.
  if (frame.top == box.top && frame.left == box.left && frame.bottom == box.bottom && frame.right == box.right)
    (void)TDraw(reinterpret_cast<Handle>(text));
}

int32 RowCount(void* value) { return ArrayCount(value, true); }
int32 ColCount(void* value) { return ArrayCount(value, false); }

// The address of the value to change (its array handle), null when none.
void* TableValueToChange(ObjHeap heap, ObjID table, const TypeDescriptor** td) {
  // Both the address and the type descriptor are needed to change a value, so if either is missing
  // the answer is null and the caller has one test to make.
  void* value = ValueAt(heap, table, kGetDataValue);
  *td = value != nullptr ? GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, table)->typeId)) : nullptr;
  return *td != nullptr ? value : nullptr;
}

// When set through SetTableClockSeam this function replaces MilliTicks as the time source of the
// scroll bar's repeat, which lets the timing be driven from outside.
uInt32 (*gTableClock)();
uInt32 TableNow() { return gTableClock != nullptr ? gTableClock() : MilliTicks(); }
int32 TableTrackTimeout() {
  // A setting of 0 or less is taken as 100, so holding the button on a scroll bar cannot turn into
  // a step for each event.
  const int32 t = int32(gQXPrefs[kPrefTrackTimeout]);
  return t > 0 ? t : 100;
}

uInt32 VIStateOf(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}

}  // namespace

extern "C" {

// Copies the flagged fields and answers which of them changed: 0x100 for a colour, 0x10000 for
// anything else. The answer compares values and takes no notice of whether dst had the flag
// before, so taking an equal value sets the flag and still answers 0. TableStoreStyle uses that to
// find settings that add nothing.
uInt32 MergeCellStyle(const CellStyle* src, CellStyle* dst, uInt32 flags) {
  uInt32 changed = 0;
  auto take = [&](auto CellStyle::*field, uInt32 bit, uInt32 change) {
    if ((flags & bit) == 0) return;
    if (dst->*field != src->*field) changed |= change;
    dst->*field = src->*field;
  };
  take(&CellStyle::font, kCellFont, 0x10000);
  take(&CellStyle::mode, kCellMode, 0x10000);
  take(&CellStyle::textColor, kCellTextColor, 0x100);
  take(&CellStyle::backColor, kCellBackColor, 0x100);
  take(&CellStyle::width, kCellWidth, 0x10000);
  take(&CellStyle::height, kCellHeight, 0x10000);
  take(&CellStyle::blink, kCellBlink, 0x10000);
  dst->flags |=
      flags & (kCellFont | kCellMode | kCellTextColor | kCellBackColor | kCellWidth | kCellHeight | kCellBlink);
  return changed;
}

void TableResolveStyle(ObjHeap heap, ObjID table, CellStyle* style) {
  // Flags are cleared but the other fields keep what the caller put there, so a cleared structure
  // must be passed for unset fields to read as 0. On return flags is the union of what the
  // matching records set.
  style->flags = 0;
  if (!Usable(heap, table)) return;
  int32 n = 0;
  const int32 rec = StateOffset(heap, table);
  const CellStyle* list = StyleRecords(heap, rec, &n);
  const int32 r = style->row, c = style->col;
  // The order of the list is the precedence, as each match overwrites the ones before. With width
  // 60 for every cell and 90 for column 2, cell (5, 2) gets 90 and (5, 3) gets 60. An unsorted
  // list would give other results, which is why TableStoreStyle sorts it before it returns.
  for (int32 i = 0; i < n; ++i) {
    CellStyle s;
    std::memcpy(&s, list + i, sizeof s);
    const bool rowMatch = s.row == kCellEvery || s.row == r, colMatch = s.col == kCellEvery || s.col == c;
    if (rowMatch && colMatch) (void)MergeCellStyle(&s, style, s.flags);
  }
}

void TableGetCellInfo(ObjHeap heap, ObjID table, CellStyle* style) {
  TableResolveStyle(heap, table, style);
  // The application font stands in when there is no list or when the index lies outside it, so the
  // caller gets a usable FontNumber in each case.
  FontNumber font = StandardFontNumbers[kStdAppFont];
  Handle fonts = Usable(heap, table) ? reinterpret_cast<Handle>(uintptr_t(Table(heap, table)->words48[5])) : nullptr;
  if (fonts != nullptr && *fonts != nullptr) {
    const int32 size = AZGetHandleSize(fonts);
    uInt32 n = 0;
    if (size >= 4) std::memcpy(&n, *fonts, 4);
    // The index is checked against the stored count and against the room in the handle. A handle
    // under 4 bytes leaves n at 0, so the first comparison fails before the unsigned difference in
    // the second could mislead.
    if (style->font < n && style->font < uInt32(size - 4) / 4) std::memcpy(&font, *fonts + 4 + 4 * style->font, 4);
  }
  style->font = uInt32(font);
}

int32 CompareCellStyles(const CellStyle* a, const CellStyle* b) {
  const int32 ra = Rank(*a), rb = Rank(*b);
  if (ra != rb) return ra < rb ? -1 : 1;
  // Rows are ordered by row number and columns by column number. Single cells compare equal among
  // themselves, as two of them with different keys cannot match the same cell; the stable sort
  // then leaves them as they stood.
  const int32 ka = ra == 1 ? a->row : ra == 2 ? a->col : 0, kb = ra == 1 ? b->row : ra == 2 ? b->col : 0;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Turns style->font from a FontNumber into a list index, adding the font if it is new. On an error
// the field still holds the FontNumber, so the caller must drop the font flag and not store the
// record with it.
int32 TableFontIndex(ObjHeap heap, ObjID table, CellStyle* style) {
  if (!Usable(heap, table)) return kErrBadArg;
  uInt32 n = 0;
  Handle fonts = FontList(heap, table, &n);
  if (fonts == nullptr) return kErrBadArg;
  const FontNumber font = FontNumber(style->font);
  for (uInt32 i = 0; i < n; ++i) {
    if (FontAt(fonts, i) == font) {
      style->font = i;
      return kNoErr;
    }
  }
  // The handle grows before anything is written, so a lack of memory leaves the list and its count
  // as they were.
  if (AZSetHandleSize(fonts, int32(4 + 4 * (n + 1))) != kNoErr) return kErrMemFull;
  // The list holds a reference of each of its fonts.
  const FontNumber held = TChangeFont(font, nullptr, 0, 0, 0, 0);
  // Entry first, count second: the count is raised when the new slot already holds its font.
  std::memcpy(*fonts + 4 + 4 * n, &held, 4);
  const uInt32 grown = n + 1;
  std::memcpy(*fonts, &grown, 4);
  style->font = n;
  return kNoErr;
}

uInt32 TableStoreStyle(ObjHeap heap, ObjID table, CellStyle* style, uInt32 flags) {
  int32 n = 0;
  Handle list = StyleList(heap, table, &n);
  if (list == nullptr) return 0;
  uInt32 result = 0;
  // A font that cannot join the list is not stored: a record never holds a font number.
  if ((flags & kCellFont) != 0 && TableFontIndex(heap, table, style) != kNoErr) {
    // The rest of the request is still stored without the font, and bit 0x10 tells the caller that
    // something was left out.
    flags &= ~kCellFont;
    result |= 0x10;
  }
  const CellStyle& s = *style;
  // The font is left out because it is changed by a mask: a cell in a line may keep, say, its own
  // size while the line's style changes. TableSetLineStyle visits those cells one by one instead.
  const uInt32 overridden = flags & ~kCellFont;
  // Record 0 is the one for every cell, so such a key needs no search; other keys are looked for
  // from record 1 on.
  int32 target = AllCells(s) ? 0 : -1;
  for (int32 i = 1; i < n; ++i) {
    CellStyle r = GetStyle(list, i);
    if (target < 0 && r.row == s.row && r.col == s.col) target = i;
    // Setting a whole line overrides what its single cells had. A width for column 2 takes the
    // width flag from a record for (5, 2), but not from row 5 as a whole, whose other cells still
    // need it.
    const bool cleared = AllCells(s) || (WholeColumn(s) && r.col == s.col && r.row != kCellEvery) ||
                         (WholeRow(s) && r.row == s.row && r.col != kCellEvery);
    if (cleared && !(r.row == s.row && r.col == s.col)) {
      r.flags &= ~overridden;
      PutStyle(list, i, r);
    }
  }
  if (target < 0) {
    // A failed growth returns before the new record is made. Flags already taken from other
    // records by the loop above stay taken.
    if (DZSetHandleSizeClear(list, int32(4 + (n + 1) * int32(sizeof(CellStyle)))) != kNoErr) return result | 0x10;
    CellStyle fresh{};
    fresh.row = s.row;
    fresh.col = s.col;
    target = n++;
    PutStyle(list, target, fresh);
    // The record is in place before the count includes it.
    std::memcpy(*list, &n, 4);
  }
  CellStyle t = GetStyle(list, target);
  result |= MergeCellStyle(&s, &t, flags);
  PutStyle(list, target, t);
  if (target != 0) {
    // Flags whose value the key inherits anyway are dropped.
    uInt32 kept = t.flags;
    // The record's own flags are set to 0 in the list so that resolving the same key shows what it
    // would get without this record. The flags wait in kept and are put back below.
    t.flags = 0;
    PutStyle(list, target, t);
    CellStyle inherited{};
    inherited.row = s.row;
    inherited.col = s.col;
    // Resolving a whole-line key matches just the records that cover that entire line, so a record
    // for one cell in it does not pass for an inherited value.
    TableResolveStyle(heap, table, &inherited);
    CellStyle probe = inherited;
    // Relies on the style flags being single neighbouring bits from kCellFont up to kCellBlink. A
    // new flag must fit into that run or it is not examined here.
    for (uInt32 bit = kCellFont; bit <= kCellBlink; bit <<= 1) {
      if ((flags & bit) == 0) continue;
      probe = inherited;
      // Example: every cell has width 60 and column 3 is given 60. The probe reports no change,
      // the width flag goes, and a record left without flags is cut from the list below.
      if (MergeCellStyle(&t, &probe, bit) == 0) kept &= ~bit;
    }
    t.flags = kept;
    PutStyle(list, target, t);
  }
  // Sorted in a copy and written back in one piece. This restores the precedence order that
  // TableResolveStyle depends on, since a new record was added at the end whatever its kind.
  std::vector<CellStyle> sorted(static_cast<size_t>(n));
  std::memcpy(sorted.data(), *list + 4, size_t(n) * sizeof(CellStyle));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CellStyle& a, const CellStyle& b) { return CompareCellStyles(&a, &b) < 0; });
  int32 kept = n;
  while (kept > 1 && sorted[size_t(kept - 1)].flags == 0) --kept;
  std::memcpy(*list + 4, sorted.data(), size_t(kept) * sizeof(CellStyle));
  if (kept < n) {
    // The smaller count is written before the handle shrinks, so at no point does the count claim
    // more records than the block holds. A failed shrink is harmless for the same reason and is
    // not tested.
    std::memcpy(*list, &kept, 4);
    (void)DZSetHandleSize(list, int32(4 + kept * int32(sizeof(CellStyle))));
    result |= 0x10000;
  }
  return result;
}

uInt32 SetTableCellStyle(ObjHeap heap, ObjID table, const CellStyle* style, uInt32 flags, uInt32 fontMask) {
  if (!Usable(heap, table)) return 0;
  // A whole line is stored in two parts. Sizes are read at header cells alone, so one record for
  // the line is enough for them. The other settings must also reach the crossings with other
  // records, which TableSetLineStyle sees to.
  if (WholeRow(*style) || WholeColumn(*style)) {
    uInt32 result = 0;
    CellStyle s = *style;
    if (flags & (kCellWidth | kCellHeight))
      result |= TableStoreStyle(heap, table, &s, flags & (kCellWidth | kCellHeight));
    if (flags & ~(kCellWidth | kCellHeight))
      result |= TableSetLineStyle(heap, table, style, flags & ~(kCellWidth | kCellHeight), fontMask);
    return result;
  }
  return StoreWithFont(heap, table, *style, flags, fontMask);
}

uInt32 TableSetLineStyle(ObjHeap heap, ObjID table, const CellStyle* style, uInt32 flags, uInt32 fontMask) {
  if (!Usable(heap, table)) return 0;
  const CellStyle s = *style;
  // The line's own record comes first. The crossings stored afterwards are compared with what they
  // inherit, and that must already include the new line style.
  uInt32 result = StoreWithFont(heap, table, s, flags, fontMask);
  int32 n = 0;
  Handle list = StyleList(heap, table, &n);
  if (list == nullptr) return result;
  // Each record adds one crossing at most, so n words are enough; the extra 4 bytes keep the
  // request above 0.
  int32* crossings = reinterpret_cast<int32*>(AZNewPtr(int32(n * 4) + 4));
  if (crossings == nullptr) {
    DbgPrintf("Low memory: table fonts may not be correct");
    return result | 0x10;
  }
  int32 count = 0;
  for (int32 i = 1; i < n; ++i) {
    const CellStyle r = GetStyle(list, i);
    if ((r.flags & flags) == 0) continue;
    int32 at;
    // For a column, a crossing is a row that has a record of its own or a single cell with a
    // record in this column. If row 5 is made red while column 2 is blue, cell (5, 2) would stay
    // blue, as columns outrank rows, so it gets a red record of its own.
    if (WholeColumn(s) && r.row != kCellEvery && (r.col == kCellEvery || r.col == s.col)) at = r.row;
    else if (WholeRow(s) && r.col != kCellEvery && (r.row == kCellEvery || r.row == s.row)) at = r.col;
    else continue;
    // A row can appear through its own record and again through a cell in it. Storing it twice
    // would apply the font change twice, so repeats are left out.
    bool seen = false;
    for (int32 k = 0; k < count && !seen; ++k) seen = crossings[k] == at;
    if (!seen) crossings[count++] = at;
  }
  // Done after the list has been read to its end, because each store may add, drop and reorder
  // records.
  for (int32 k = 0; k < count; ++k) {
    CellStyle cell = s;
    if (WholeColumn(s)) cell.row = crossings[k];
    else cell.col = crossings[k];
    result |= StoreWithFont(heap, table, cell, flags, fontMask);
  }
  AZDisposePtr(reinterpret_cast<Ptr>(crossings));
  return result;
}

uInt32 TableSetSelectionStyle(ObjHeap heap, ObjID table, const TableTextStyle* request) {
  if (!Usable(heap, table) || request == nullptr) return 0;
  const int32 rec = StateOffset(heap, table);
  if (rec == 0) return 0;
  const TableObject* t = Table(heap, table);
  const int32 editRow = int32(t->words48[2]), editCol = int32(t->words48[3]);
  int32 sel[4];
  for (int32 i = 0; i < 4; ++i) sel[i] = StateWord(heap, rec, kTSSelection + 4 * i);
  int32 r0 = editRow, r1 = editRow + 1, c0 = editCol, c1 = editCol + 1;
  // State 4 means that the edit cell lies inside a selected block, and then the block is styled.
  // In each other case the request goes to the edit cell alone.
  if (TableCellSelState(editRow, editCol, sel) == 4) {
    r0 = sel[0] < sel[2] ? sel[0] : sel[2];
    r1 = sel[0] < sel[2] ? sel[2] : sel[0];
    c0 = sel[1] < sel[3] ? sel[1] : sel[3];
    c1 = sel[1] < sel[3] ? sel[3] : sel[1];
    const void* value = TableValue(heap, table);
    // A block that starts at 0 and reaches the array's last row becomes the key for every row, so
    // that rows added later share the style. The end is set to one past the key so that the loops
    // below run exactly once for it.
    if (r0 == 0 && r1 >= ArrayCount(const_cast<void*>(value), true)) r0 = kCellEvery, r1 = kCellEvery + 1;
    if (c0 == 0 && c1 >= ArrayCount(const_cast<void*>(value), false)) c0 = kCellEvery, c1 = kCellEvery + 1;
  }
  CellStyle s{};
  uInt32 flags = 0;
  if (request->mask & kTextStyleJustify) {
    s.mode = request->justify & int32(kCellJustify);
    flags |= kCellMode;
  }
  if (request->mask & kTextStyleColor) {
    s.textColor = request->color;
    flags |= kCellTextColor;
  }
  if (request->mask & kTextStyleFont) {
    s.font = uInt32(request->font);
    flags |= kCellFont;
  }
  uInt32 result = 0;
  const bool all = r0 == kCellEvery && c0 == kCellEvery;
  // Cell by cell only while the table has the focus. Without it, or with the entire table
  // selected, the request applies to the table as a whole whatever the selection is.
  if (HeapRoot(heap)->keyFocus == table && !all) {
    for (int32 r = r0; r < r1; ++r) {
      for (int32 c = c0; c < c1; ++c) {
        CellStyle cell = s;
        cell.row = r;
        cell.col = c;
        result |= SetTableCellStyle(heap, table, &cell, flags, request->fontMask);
      }
    }
  } else {
    if (flags & kCellFont) {
      uInt32 nf = 0;
      if (Handle fonts = FontList(heap, table, &nf); fonts != nullptr) {
        // The fonts are changed inside the list, so each index in the records stays good and a
        // cell with, say, its own size keeps it while the name changes. The new reference takes
        // the slot before the old one is disposed of.
        for (uInt32 i = 0; i < nf; ++i) {
          const FontNumber old = FontAt(fonts, i);
          const FontNumber changed = ChangedFont(old, FontNumber(request->font), request->fontMask);
          std::memcpy(*fonts + 4 + 4 * i, &changed, 4);
          TDisposeFont(old);
        }
        result |= 0x10000;
      }
      // The fonts are dealt with by now. Leaving the flag on would make the final store put one
      // single font on every cell.
      flags &= ~kCellFont;
      // A record keeps its font only while it still differs from the one it inherits.
      int32 n = 0;
      Handle list = StyleList(heap, table, &n);
      for (int32 i = 1; i < n; ++i) {
        CellStyle r = GetStyle(list, i);
        if ((r.flags & kCellFont) == 0) continue;
        // The flag is taken off in the list first so that CurrentStyle gives the font the record's
        // key would inherit; it goes back on only when the two fonts still differ after the
        // change.
        r.flags &= ~kCellFont;
        PutStyle(list, i, r);
        const CellStyle inherited = CurrentStyle(heap, table, r.row, r.col);
        if (FontNumber(inherited.font) != FontOfIndex(heap, table, r.font)) r.flags |= kCellFont;
        PutStyle(list, i, r);
      }
    }
    CellStyle every = s;
    every.row = kCellEvery;
    every.col = kCellEvery;
    result |= TableStoreStyle(heap, table, &every, flags);
  }
  // Run last, when the records have their final flags: it drops the fonts that are no longer named
  // and renumbers the rest.
  CompactFontList(heap, table);
  (void)OInval(heap, table, 0);
  return result | 0x20000;
}

// Answers how a cell takes part in the selection: 0 not at all, 1 the point between cells, 2 a
// line along the top of a row, 3 a line along the left of a column, 4 inside a block. Ends may
// come in either order and the higher one is not included: {2, 1, 5, 3} covers rows 2 to 4 and
// columns 1 and 2.
int32 TableCellSelState(int32 row, int32 col, const int32* sel) {
  const int32 r0 = sel[0] < sel[2] ? sel[0] : sel[2], r1 = sel[0] < sel[2] ? sel[2] : sel[0];
  const int32 c0 = sel[1] < sel[3] ? sel[1] : sel[3], c1 = sel[1] < sel[3] ? sel[3] : sel[1];
  const bool rows = r0 != r1, cols = c0 != c1;
  if (!rows && !cols) return row == r0 && col == c0 ? 1 : 0;
  // With equal rows and different columns the selection has no height: {3, 0, 3, 4} gives state 2
  // for row 3, columns 0 to 3.
  if (!rows) return row == r0 && col >= c0 && col < c1 ? 2 : 0;
  if (!cols) return col == c0 && row >= r0 && row < r1 ? 3 : 0;
  return row >= r0 && row < r1 && col >= c0 && col < c1 ? 4 : 0;
}

// Marks lie on the cell's frame box, outside its text box, so they can be drawn and removed
// without touching the text. A point is a corner of two strokes of 3 pixels; state 0 draws
// nothing. The caller selects the pen.
void TableDrawSelMark(const Rect* box, int32 state) {
  const int32 l = box->left, t = box->top, r = box->right, b = box->bottom;
  switch (state) {
    case 1:
      HLine(l, l + 3, t);
      VLine(t, t + 3, l);
      break;
    case 2: HLine(l, r, t); break;
    case 3: VLine(t, b, l); break;
    case 4: {
      Rect f = *box;
      (void)DFrameRect(&f);
      break;
    }
    default: break;
  }
}

void TableCellColors(ObjHeap heap, ObjID table, const CellStyle* style, int32 blink, RGBColor* text, RGBColor* back) {
  RGBColor areaFore, areaBack;
  AreaColors(heap, table, &areaFore, &areaBack);
  // Blink colours apply just in the blink-on phase and to a cell whose style says that it blinks.
  // Each other phase falls through to the cell's own colours, so a steady cell looks the same
  // throughout.
  if (blink == kDrawBlinkOn && (style->flags & kCellBlink) && style->blink == kCellBlinking) {
    *text = BlinkForeColor();
    // Text cannot be drawn in a transparent colour: the cell area's background is used instead, or
    // black when that is transparent as well.
    if (*text == kTransparent) *text = areaBack == kTransparent ? kBlack : areaBack;
    *back = BlinkBackColor();
    return;
  }
  *text = style->textColor;
  *back = style->backColor == kTransparent ? areaBack : style->backColor;
}

// Looks at the style records and not at the cells shown, so a blinking cell that is scrolled out
// of view still makes the answer 0. A table that is not usable answers 1.
int32 TableNoCellBlinks(ObjHeap heap, ObjID table) {
  if (!Usable(heap, table)) return 1;
  int32 n = 0;
  const CellStyle* styles = StyleRecords(heap, StateOffset(heap, table), &n);
  for (int32 i = 0; i < n; ++i)
    if ((styles[i].flags & kCellBlink) != 0 && styles[i].blink == kCellBlinking) return 0;
  return 1;
}

int32 TableDrawCells(ObjHeap heap, ObjID table, void* oldValue, void* newValue, int32 what, int32 blink) {
  if (!Usable(heap, table)) return 0;
  const ObjID areaPart = OFindPart(heap, table, kTablePartCells, 0);
  const int32 rec = StateOffset(heap, table);
  if (areaPart == 0 || rec == 0) return 0;
  const Rect area = Bounds(heap, areaPart);
  const uInt32 flags = Flags(heap, table);
  const bool headRow = (flags & kTableColumnHeaders) != 0, headCol = (flags & kTableRowHeaders) != 0;
  const bool bw = DIsBlackWhite() != 0;
  RGBColor gridColor, areaBack;
  AreaColors(heap, table, &gridColor, &areaBack);
  if (gridColor == kTransparent) gridColor = areaBack;
  // On a black and white display the pens use plain black and white, as a grid or background
  // colour might otherwise vanish.
  const RGBColor backPen = bw ? kWhite : areaBack;
  WSavedClip saved;
  // Drawing is clipped to the cell area, so cut cells at the edge need no care of their own. The
  // returns above come before this point; one added below would have to restore the clip first.
  WLimitClip(&area, &saved);
  const int32 originRow = StateWord(heap, rec, kTSOriginRow), originCol = StateWord(heap, rec, kTSOriginCol);
  const int32 headH = headRow ? RowHeight(heap, table, kCellHeader) : 0;
  const int32 headW = headCol ? ColWidth(heap, table, kCellHeader) : 0;

  // This pass also renews the visible counts in the state record. A call without these bits works
  // with the counts from the last pass that had them, so a change of origin, size or headers must
  // be followed by a draw that includes the grid.
  if (what & (kTableDrawGrid | kTableDrawAll)) {
    (void)DSelectNormPen(bw ? kBlack : gridColor, kBlack);
    // Horizontal lines, then vertical ones, counting the rows and columns shown; a header's first
    // line stops at the other header.
    const int32 rows = GridAxis(
        area.top, area.bottom, headH, originRow, [&](int32 r) { return RowHeight(heap, table, r); },
        [&](int32 v, bool first) { HLine(first && headCol ? area.left + headW + 2 : area.left, area.right, v); });
    // The first line of a separator starts where the other header's separator ends, at W + 2 from
    // the edge. That keeps the corner open; its two edges are drawn with the corner cell below.
    const int32 cols = GridAxis(
        area.left, area.right, headW, originCol, [&](int32 c) { return ColWidth(heap, table, c); },
        [&](int32 h, bool first) { VLine(first && headRow ? area.top + headH + 2 : area.top, area.bottom, h); });
    SetStateWord(heap, rec, kTSVisibleRows, rows);
    SetStateWord(heap, rec, kTSVisibleCols, cols);
    // The separators' gaps.
    (void)DSelectNormPen(backPen, kWhite);
    // Painted after the grid lines, so each gap also cuts the lines that cross it and the header
    // stands apart from the data over its full length.
    if (headRow) HLine(area.left, area.right, area.top + headH + 1);
    if (headCol) VLine(area.top, area.bottom, area.left + headW + 1);
  }

  // The cells shown: the headers first, then the counted rows and columns from the origin on.
  const int32 visRows = StateWord(heap, rec, kTSVisibleRows), visCols = StateWord(heap, rec, kTSVisibleCols);
  int32 sel[4];
  for (int32 k = 0; k < 4; ++k) sel[k] = StateWord(heap, rec, kTSSelection + 4 * k);
  const RGBColor selColor = bw ? kBlack : RGBColor(uInt32(StateWord(heap, rec, kTSSelColor)));
  const bool showSel = (flags & kTableShowSelection) != 0;
  int32 y = area.top + 1;
  // -1 stands for the header line; data lines count from the origin up to the number shown. The
  // pixel test also ends the loop when the stored count is larger than the area can hold.
  for (int32 i = headRow ? -1 : 0; i < visRows && y < area.bottom; ++i) {
    const int32 row = i < 0 ? kCellHeader : AddSat(originRow, i);
    const int32 h = RowHeight(heap, table, row);
    int32 x = area.left + 1;
    for (int32 j = headCol ? -1 : 0; j < visCols && x < area.right; ++j) {
      const int32 col = j < 0 ? kCellHeader : AddSat(originCol, j);
      CellStyle style{};
      style.row = row;
      style.col = col;
      TableGetCellInfo(heap, table, &style);
      const int32 w = ColWidth(heap, table, col);
      // Example with x = 1 and width 20: the text box runs from 1 to 19, the frame box from 0 to
      // 20, the grid line is at 20 and the next cell starts at 22.
      const Rect text{int16(y), int16(x), int16(y + h - 2), int16(x + w - 2)};
      Rect frame{int16(y - 1), int16(x - 1), int16(y + h - 1), int16(x + w - 1)};
      const int32 state = TableCellSelState(row, col, sel);
      RGBColor fore, back;
      TableCellColors(heap, table, &style, blink, &fore, &back);
      const LStr* now = CellText(heap, table, newValue, row, col);
      if (what & (kTableDrawBacks | kTableDrawAll)) {
        (void)DSelectNormPen(backPen, kWhite);
        // A cell without text is painted whole, which also removes what it showed before. For a
        // cell with text just the frame is cleared, since TBox draws the inside; in a selected
        // block the frame is the selection mark and stays.
        if (now == nullptr) {
          (void)DPaintRect(&frame);
        } else if (state != 4) {
          (void)DFrameRect(&frame);
        }
      }
      // Supplies the two edges that the separators leave out at the corner. They run one pixel
      // further than the frame so that they meet.
      if ((what & kTableDrawAll) && row == kCellHeader && col == kCellHeader) {
        (void)DSelectNormPen(bw ? kBlack : gridColor, kBlack);
        VLine(frame.top, frame.bottom + 1, frame.right);
        HLine(frame.left, frame.right + 1, frame.bottom);
      }
      // Comes after the backgrounds, as clearing the frame box would wipe out a mark drawn before
      // it.
      if ((what & (kTableDrawGrid | kTableDrawAll)) && showSel) {
        (void)DSelectNormPen(selColor, kBlack);
        TableDrawSelMark(&frame, state);
      }
      if (now != nullptr) {
        // Taken again after drawing, which may have moved the handles.
        const LStr* before = oldValue != nullptr ? CellText(heap, table, oldValue, row, col) : nullptr;
        now = CellText(heap, table, newValue, row, col);
        static const LStr kNoText = {0, {0}};
        // With an old value just the cells whose text differs are drawn, a missing text counting
        // as empty; this keeps an update of one cell from redrawing the others. Without an old
        // value each cell that has text is drawn.
        if (oldValue == nullptr || LongStrCompare(before != nullptr ? before : &kNoText, now) != 0) {
          Rect box = text;
          LStr* s = const_cast<LStr*>(now);
          (void)TBox(&box, (uInt32(style.mode) & kCellJustify) | kCellTextMode, s->str, uInt32(s->cnt),
                     FontNumber(style.font), fore, back, kBlack, kWhite);
        }
      }
      // The header takes 2 pixels more for its separator: from a + 1 the step W + 1 + 2 leads to a
      // + W + 4, the start of the first data column.
      x += w + 1 + (col == kCellHeader ? 2 : 0);
    }
    y += h + 1 + (row == kCellHeader ? 2 : 0);
  }
  // Drawn last, over the stored text of its cell, and still inside the clip so that it cannot run
  // out of the area.
  DrawEditText(heap, table);
  WRestoreClip(&saved);
  return 0;
}

int32 TableDrawParts(ObjHeap heap, ObjID table, void* value, int32 blink) {
  if (!Usable(heap, table)) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, table)->parts;
  const int32 rec = StateOffset(heap, table);
  // The parts list is drawn from its last entry to its first, so that entries nearer the start end
  // up on top.
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))) || Hidden(heap, part)) continue;
    const int16 id = ObjHdr(heap, part)->partId;
    // In the blink-on phase a part that does not take part in blinking is drawn in the normal way;
    // other phases are passed on as they are.
    const int32 mode = blink == kDrawBlinkOn ? (BlinkIsBlinkPart(heap, table, id) ? kDrawBlinkOn : kDrawNormal) : blink;
    if (id == kPartRange) {
      int16 status = int16(SetRangeStatus(heap, table, value));
      (void)ODraw(heap, part, &status, 0, mode);
    } else if (id == kTablePartIndex && rec != 0) {
      // An index display does not hold the origin itself, it is given the one from the state
      // record. Ordinal 0 shows the column origin, the other one the row origin.
      int32 origin = StateWord(heap, rec, ObjHdr(heap, part)->ordinal == 0 ? kTSOriginCol : kTSOriginRow);
      (void)ODraw(heap, part, &origin, 0, mode);
    } else {
      (void)ODraw(heap, part, nullptr, 0, mode);
    }
    // The area's picture frames it in the grid colour; the cells' frame boxes are then cleared to
    // the background as every later pass of the cells clears them, so that the first column's and
    // the headers' boxes on the area's edge look the same after a whole redraw as after an update.
    if (id == kTablePartCells)
      (void)TableDrawCells(heap, table, nullptr, value, kTableDrawGrid | kTableDrawBacks, blink);
    // The bars are drawn again from the table's counts after ODraw, because that call was given no
    // value to take a position and range from.
    if ((id == kTablePartHScroll || id == kTablePartVScroll) && rec != 0)
      DrawBar(heap, part, rec, value, id == kTablePartVScroll);
  }
  return 0;
}

int32 TableODrawMethod(ObjHeap heap, ObjID table, void* value, ObjID siblings, int32 mode) {
  if (!Usable(heap, table)) return 0;
  const Rect r = Bounds(heap, table);
  // Tested before the blink state and the parts are looked at, so a table outside the part of the
  // window being drawn costs next to nothing.
  if (!WRectVisible(&r)) return 0;
  (void)TableDrawParts(heap, table, value, BlinkState(heap, table, mode));
  return DDOODrawMethod(heap, table, value, siblings, mode);
}

int32 TableODisplayValMethod(ObjHeap heap, ObjID table, void* oldValue, void* newValue) {
  if (newValue == nullptr) {
    (void)MG_FAILURE("TableODisplayValMethod: no value");
    return 0;
  }
  if (!Usable(heap, table) || Hidden(heap, table)) return 0;
  // A greyed table is not drawn directly here, as only a full redraw also applies the greyed look;
  // the bits returned tell the caller that an area was invalidated.
  if (Flags(heap, table) & kObjGreyed) {
    (void)OInval(heap, table, 0);
    return 0x20000;
  }
  int32 result = 0;
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
  // When another object lies over the cells, drawing now would paint across it. The area is
  // invalidated so that a later redraw brings up everything in the right order.
  if (area != 0 && (Flags(heap, area) & kObjOverlapped)) {
    (void)OInval(heap, area, 0);
    result |= 0x20000;
  } else {
    (void)TableDrawCells(heap, table, oldValue, newValue, oldValue != nullptr ? kTableDrawBacks : kTableDrawAll,
                         kDrawNormal);
  }
  const int32 rec = StateOffset(heap, table);
  for (const int16 id : {kTablePartHScroll, kTablePartVScroll}) {
    const ObjID bar = OFindPart(heap, table, id, 0);
    const bool vertical = id == kTablePartVScroll;
    // After a change of value a bar is redrawn only if the number of rows or columns it stands for
    // has changed. Without an old value both are drawn.
    if (bar == 0 || rec == 0 || Hidden(heap, bar) ||
        (oldValue != nullptr && ArrayCount(oldValue, vertical) == ArrayCount(newValue, vertical)))
      continue;
    if (Flags(heap, bar) & kObjOverlapped) {
      (void)OInval(heap, bar, 0);
      result |= 0x20000;
      continue;
    }
    DrawBar(heap, bar, rec, newValue, vertical);
  }
  // The index displays show the origin, which an ordinary change of value leaves alone; so they
  // are renewed just when the whole value is shown afresh.
  if (oldValue == nullptr && rec != 0) {
    for (int16 ord = 0; ord < 2; ++ord) {
      const ObjID index = OFindPart(heap, table, kTablePartIndex, ord);
      if (index == 0 || Hidden(heap, index)) continue;
      int32 origin = StateWord(heap, rec, ord == 0 ? kTSOriginCol : kTSOriginRow);
      result |= ODisplayVal(heap, index, nullptr, &origin);
    }
  }
  return result;
}

}  // extern "C"

// ---- Cell editing ----
//
// One text part of the table (the edit part) is laid over the cell being edited and holds the key
// focus's text while the table edits; the panel-object layer's text editing types into it. A
// commit writes the text back into the value or a header list. Like every control's commit it
// writes and grows the value on the user-interface thread, in the VI's data space.

namespace {

// Used as the end of a text selection: larger than the length of a text, so that the selection
// reaches its last character.
constexpr uInt32 kEditWholeText = 0x7FFFFFFF;
// The edit text's mode: its justification from the cell's style, editable.
constexpr uInt32 kEditModeKept = 0x4030, kEditModeSet = 0x402;
constexpr uInt32 kEditFontMask = 0x8D;
// These are the ordinals of the two index displays: ordinal 0 goes with the column origin, 1 with
// the row origin, as in TableDrawParts and ShowIndex.
constexpr int16 kIndexOfColumns = 0, kIndexOfRows = 1;

ObjID EditPart(ObjHeap heap, ObjID table) {
  // EditText makes the checks, so an ID that comes back from here belongs to a part of this table
  // that has a text.
  return EditText(heap, table) != nullptr ? ObjID(Table(heap, table)->cell.editPart) : 0;
}
WindowRef PanelWindow(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? root->window : nullptr;
}
bool HoldsFocus(ObjHeap heap, ObjID table) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->keyFocus == table;
}
// The focus text of the panel (whichever control holds the focus).
Handle FocusText(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? root->focusText : nullptr;
}
// Stronger than HoldsFocus: the focus text must also be the table's edit text. The table can keep
// the focus with no text being edited, and then there is nothing to commit.
bool EditsNow(ObjHeap heap, ObjID table) {
  TextRecord text = EditText(heap, table);
  return text != nullptr && HoldsFocus(heap, table) && FocusText(heap) == reinterpret_cast<Handle>(text);
}
bool TabLike(int32 k) {
  return k == kKeyNextControl || k == kKeyPreviousControl || k == kKeyBound || k == kKeyTakeFocus;
}
int16 KeyCode(const ObjReply* r) { return int16(r->key.event.data[4] & 0xFFFF); }
bool KeyEvent(const ObjReply* r) { return r->key.event.code == weKey || r->key.event.code == weKeyRepeat; }
// Changes the two numbers and nothing else: no commit, no scrolling, no placing of the text. A
// running edit must be committed before this, since TableCommitEdit writes to whichever cell is
// named here.
void SetEditCell(ObjHeap heap, ObjID table, int32 row, int32 col) {
  TableObject* t = Table(heap, table);
  t->cell.editRow = row;
  t->cell.editCol = col;
}

// The text a cell is edited with: its string (none inside the array is empty), or the default
// cell text (the string after the state record) for a cell outside the array or a header beyond
// its list. False when the table has no state record.
bool EditCellText(ObjHeap heap, ObjID table, void* value, int32 row, int32 col, std::vector<uInt8>* out) {
  out->clear();
  const int32 rec = StateOffset(heap, table);
  // Four bytes more than the state record are asked for, because the handle of the default cell
  // text lies right behind it.
  if (rec == 0 || int64_t(rec) + kTSSize + 4 > DZGetHandleSize(GetFPDataSpace(heap))) return false;
  TableObject* t = Table(heap, table);
  t->cell.curRow = row;
  t->cell.curCol = col;
  Handle cells = nullptr;
  if (value != nullptr) std::memcpy(&cells, value, sizeof cells);
  int32 at = row >= 0 && col >= 0 && cells == nullptr ? 0 : TableCellOffset(heap, table, cells, 0);
  Handle text = nullptr;
  if (at != 0) std::memcpy(&text, reinterpret_cast<const void*>(uintptr_t(uInt32(at))), sizeof text);
  else text = StateHandle(heap, rec, kTSSize);  // the default cell text
  // A missing string is an empty text and counts as success. False is kept for a table without a
  // state record, which callers treat as a failure.
  if (text == nullptr || *text == nullptr || DZGetHandleSize(text) < 4) return true;
  int32 n = 0;
  std::memcpy(&n, *text, 4);
  n = std::clamp(n, 0, DZGetHandleSize(text) - 4);
  // The characters are copied out, so later calls that move the handle cannot disturb them.
  out->assign(reinterpret_cast<const uInt8*>(*text) + 4, reinterpret_cast<const uInt8*>(*text) + 4 + n);
  return true;
}

// The text in the box as the grid draws a cell's: its justification, font and colours.
void DrawCellBox(ObjHeap heap, ObjID table, const CellStyle& style, Rect box, const uInt8* chars, int32 n) {
  RGBColor fore, back;
  // Null and an empty text differ: null paints the cell area's background, while an empty text is
  // drawn by TBox in the cell's own colours.
  if (chars == nullptr) {
    // As the grid paints a cell without text: the cell area's background.
    AreaColors(heap, table, &fore, &back);
    (void)DSelectNormPen(DIsBlackWhite() ? kWhite : back, kWhite);
    (void)DPaintRect(&box);
    return;
  }
  TableCellColors(heap, table, &style, kDrawNormal, &fore, &back);
  std::vector<uInt8> copy(chars, chars + n);
  (void)TBox(&box, (uInt32(style.mode) & kCellJustify) | kCellTextMode, copy.data(), uInt32(n), FontNumber(style.font),
             fore, back, kBlack, kWhite);
}

// Sends a Tab to an index display, which takes the focus: the path entry leads to it.
uInt32 EnterIndexDisplay(ObjHeap heap, ObjID table, ObjPathFrame* frame, int16 ordinal, ObjReply* reply) {
  const ObjID index = OFindPart(heap, table, kTablePartIndex, ordinal);
  // A path entry names a part by its position in the parts list and not by its ID, so the position
  // is looked up. A display that is not in the list gets no key and the answer is 0.
  const int32 at = index != 0 ? OListFind(heap, PanelObj<DataDisplayObject>(heap, table)->parts, index) : -1;
  if (at < 0) return 0;
  // Writes this entry and the two after it, so the path must have room for three: the table
  // leading to its part, the index display as the end, and an empty entry that closes the path.
  frame[0].state = kPathToPart;
  frame[0].index = uInt32(at);
  frame[1] = ObjPathFrame{index, kKindDDO, kPathEnd, 0};
  frame[2] = ObjPathFrame{0, 0, 0, 0};
  // Whatever key led here, the display receives a plain forward Tab, so that it takes the focus
  // with its whole text selected even when the user was moving backward. Only the low 16 bits are
  // replaced.
  reply->key.event.data[4] = (reply->key.event.data[4] & 0xFFFF0000u) | uInt16(kKeyNextControl);
  reply->key.selStart = 0;
  reply->key.selEnd = kEditWholeText;
  return uInt32(ODoit(heap, index, frame + 1, kCmdText, reply));
}

// Whether the index displays are shown (not every one hidden).
bool IndexDisplaysShown(ObjHeap heap, ObjID table) {
  for (int16 ord = 0; ord < 2; ++ord) {
    const ObjID index = OFindPart(heap, table, kTablePartIndex, ord);
    if (index != 0 && !Hidden(heap, index)) return true;
  }
  return false;
}

}  // namespace

extern "C" {

void TableLoadEditCell(ObjHeap heap, ObjID table, int32 row, int32 col, const Rect* box, int32 setUp) {
  if (!Usable(heap, table)) return;
  // The edit cell is set before the checks, so it names the new cell even when loading its text
  // fails below.
  SetEditCell(heap, table, row, col);
  const ObjID part = EditPart(heap, table);
  TextRecord text = EditText(heap, table);
  if (part == 0) {
    DbgPrintf("TableLoadEditCell: the table has no edit part");
    return;
  }
  void* value = TableValue(heap, table);
  // A header cell can be loaded without a value, as its text is in a header list.
  if (value == nullptr && row >= 0 && col >= 0) {
    (void)MG_FAILURE("TableLoadEditCell: no value");
    return;
  }
  std::vector<uInt8> chars;
  if (!EditCellText(heap, table, value, row, col, &chars)) {
    (void)MG_FAILURE("TableLoadEditCell: no cell text");
    return;
  }
  // With setUp at 0 just the characters are replaced; place, font, colours and selection stay as
  // they are.
  if (setUp == 0) {
    if (TSetText(text, chars.data(), uInt32(chars.size())) != kNoErr) DbgPrintf("TableLoadEditCell: no memory");
    return;
  }
  WindowRef window = PanelWindow(heap);
  WindowRec** saved = nullptr;
  if (window != nullptr) WSetup(window, &saved);
  // The part one pixel around its text, then laid one pixel around the cell's text box.
  Rect frame, inner;
  TGetBoundsRect(text, &frame, &inner);
  Rect& bounds = ObjHdr(heap, part)->bounds;
  // The part's bounds are first brought in line with the text's present frame, so that OSetBounds
  // starts from a part that fits its text. A cell box of top 10, left 20, bottom 26, right 80 then
  // gives a part of 9, 19, 27, 81.
  bounds = Rect{int16(frame.top - 1), int16(frame.left - 1), int16(frame.bottom + 1), int16(frame.right + 1)};
  Rect target = frame;
  if (box != nullptr) target = *box;
  else (void)TableEditCellRect(heap, table, &target);
  target = Rect{int16(target.top - 1), int16(target.left - 1), int16(target.bottom + 1), int16(target.right + 1)};
  (void)OSetBounds(heap, part, &target, 0);
  text = EditText(heap, table);
  if (TSetText(text, chars.data(), uInt32(chars.size())) != kNoErr) DbgPrintf("TableLoadEditCell: no memory");
  TSetSelection(text, 0, int32(kEditWholeText));
  CellStyle style{};
  style.row = row;
  style.col = col;
  TableGetCellInfo(heap, table, &style);
  RGBColor fore, back;
  TableCellColors(heap, table, &style, kDrawNormal, &fore, &back);
  const uInt32 f = fore, b = back;
  TSetStyle(text, &f, &b, 0);
  // Of the old mode just the bits in kEditModeKept survive, with the justification replaced by the
  // cell's, and the bits in kEditModeSet are added. The text thus lines up with the drawn cell
  // below it.
  TSetMode(text, (((TGetMode(text) & ~kCellJustify) | uInt32(style.mode)) & kEditModeKept) | kEditModeSet, 0);
  TSetFont(text, FontNumber(style.font), kEditFontMask, window != nullptr ? 1 : 0);
  if (window != nullptr) WDone(saved);
}

MgErr TableBeginEdit(ObjHeap heap, ObjID table, const Rect* box, const uInt32* range) {
  if (!Usable(heap, table)) return kErrBadArg;
  const TableObject* t = Table(heap, table);
  // Loading places the text and selects it whole; a range given by the caller then replaces that
  // selection.
  TableLoadEditCell(heap, table, t->cell.editRow, t->cell.editCol, box, 1);
  TextRecord text = EditText(heap, table);
  if (text == nullptr) return kErrBadArg;
  TSetSelection(text, range != nullptr ? int32(range[0]) : 0,
                range != nullptr ? int32(range[1]) : int32(kEditWholeText));
  WindowRef window = PanelWindow(heap);
  if (window != nullptr) {
    WindowRec** saved = nullptr;
    WSetup(window, &saved);
    TActivate(text, 1);
    WDone(saved);
  } else {
    TActivate(text, 0);
  }
  // Comes last, when the text is already loaded, placed and active, since from here on keys can
  // reach it.
  return SetKeyFocus(heap, table, CtlIsOperable(heap, table), reinterpret_cast<Handle>(text));
}

uInt32 TableCommitEdit(ObjHeap heap, ObjID table, int32 force) {
  if (!Usable(heap, table)) return 0;
  const ObjID part = EditPart(heap, table);
  if (part == 0) return 0;
  TableObject* t = Table(heap, table);
  const int32 row = t->cell.editRow, col = t->cell.editCol;
  // TableCellOffset reads the cell from the table object, so the edit cell is copied into the
  // current cell before the value is touched.
  t->cell.curRow = row;
  t->cell.curCol = col;
  Rect box, inner;
  TGetBoundsRect(EditText(heap, table), &box, &inner);
  CellStyle style{};
  style.row = row;
  style.col = col;
  TableGetCellInfo(heap, table, &style);
  const bool header = row == kCellHeader || col == kCellHeader;
  WindowRef window = PanelWindow(heap);
  // The cell's stored text drawn again in the edit box (with a window).
  auto redraw = [&](void* value) {
    if (window == nullptr) return;
    WindowRec** saved = nullptr;
    WSetup(window, &saved);
    const LStr* s = CellText(heap, table, value, row, col);
    std::vector<uInt8> copy;
    if (s != nullptr) copy.assign(s->str, s->str + s->cnt);
    DrawCellBox(heap, table, style, box, s != nullptr ? copy.data() : nullptr, int32(copy.size()));
    WDone(saved);
  };
  // Without a changed text there is nothing to write, and the stored text is drawn over the edit
  // box again. force makes the write happen even then, which EditingKey uses when the text layer
  // has already reported the change.
  if (force == 0 && !(Flags(heap, part) & kObjTextChanged)) {
    redraw(TableValue(heap, table));
    return 0;
  }
  const TypeDescriptor* td = nullptr;
  void* value = TableValueToChange(heap, table, &td);
  if (value == nullptr) {
    (void)MG_FAILURE("TableCommitEdit: no value to change");
    return 0;
  }
  Handle cells = nullptr;
  std::memcpy(&cells, value, sizeof cells);
  if (!header && cells == nullptr) {
    // A value without its array handle: the growth below starts from an empty array.
    cells = DZNewHandleClear(8);
    if (cells == nullptr) return kResNoMemory;
    std::memcpy(value, &cells, sizeof cells);
  }
  // The last argument of 1 lets the array grow to take in the cell, so typing just past the data
  // extends it. The other lookups here pass 0.
  const int32 at = TableCellOffset(heap, table, cells, 1);
  if (at == 0) return kResNoMemory;
  Handle slot = nullptr;
  std::memcpy(&slot, reinterpret_cast<const void*>(uintptr_t(uInt32(at))), sizeof slot);
  // The edit text's characters (a long string in the application zone).
  Handle chars = TGetText(EditText(heap, table));
  int32 n = 0;
  if (chars != nullptr && *chars != nullptr && AZGetHandleSize(chars) >= 4) {
    std::memcpy(&n, *chars, 4);
    // The length comes from the text's own block and is limited to what the block holds, so the
    // copy below stays inside it.
    n = std::clamp(n, 0, AZGetHandleSize(chars) - 4);
  }
  // The string is sized first: when it cannot be, nothing is written and the edit stays.
  if (slot == nullptr) {
    slot = DZNewHandle(4 + n);
    if (slot == nullptr) return kResNoMemory;
    // The slot's address is taken again: making the string may not move the array, but stay safe.
    const int32 again = TableCellOffset(heap, table, cells, 0);
    if (again == 0) {
      DZDisposeHandle(slot);
      return kResNoMemory;
    }
    std::memcpy(reinterpret_cast<void*>(uintptr_t(uInt32(again))), &slot, sizeof slot);
  } else if (DZSetHandleSize(slot, 4 + n) != kNoErr) {
    return kResNoMemory;
  }
  // Cleared only now that the string has its size. An earlier return leaves the mark set, so the
  // next commit tries to write the text again.
  ObjHdr(heap, part)->flags &= ~uInt32(kObjTextChanged);
  chars = TGetText(EditText(heap, table));
  std::memcpy(*slot, &n, 4);
  if (n > 0) std::memcpy(*slot + 4, *chars + 4, size_t(n));
  redraw(value);
  // A header list is not part of the table's value, so a header edit reports an element change
  // without a data change.
  const uInt32 result = header ? uInt32(kResElementSize) : uInt32(kResElementSize | kResDataChanged);
  // The mark is taken off before the redraw, so one growth leads to one full display, in which the
  // grid and the scroll bars take the new counts.
  if (Flags(heap, table) & kTableGrew) {
    ObjHdr(heap, table)->flags &= ~uInt32(kTableGrew);
    (void)ODisplayVal(heap, table, nullptr, value);
  }
  return result;
}

uInt32 TableEditKey(ObjHeap heap, ObjID table, ObjPathFrame* frame, uInt32 result, ObjReply* reply) {
  Layout l;
  if (!GetLayout(heap, table, &l) || frame == nullptr || reply == nullptr) return result & ~uInt32(kResTabNext);
  const int16 k = KeyCode(reply);
  const bool tab = TabLike(k);
  // An entering key counts as such only while no text is being edited; otherwise it has another
  // meaning and does not lead into the grid.
  const bool enter = k == kKeyCtrlDown && FocusText(heap) == nullptr;
  const bool holds = HoldsFocus(heap, table);
  // The key comes from an index display when the table does not hold the focus.
  int16 fromIndex = -1;
  // The key then has to come from an index display that does hold the focus. The path entry tells
  // which part that is, and its ordinal decides where the key leads.
  if (!holds) {
    const ObjID parts = PanelObj<DataDisplayObject>(heap, table)->parts;
    const ObjID part =
        parts != 0 && int32(frame->index) < OListCount(heap, parts) ? OListAt(heap, parts, int32(frame->index)) : 0;
    const ObjHeapHdrExtension* root = HeapRoot(heap);
    if (part == 0 || root == nullptr || root->keyFocus != part || ObjHdr(heap, part)->partId != kTablePartIndex) {
      (void)MG_FAILURE("TableEditKey: a key from a part without the focus");
      return result & ~uInt32(kResTabNext);
    }
    fromIndex = ObjHdr(heap, part)->ordinal;
  }
  // The last fully shown cell: a row or column cut by the area's edge does not count, unless it is
  // the origin's. Without a data row or column shown there is none: the key is taken and nothing
  // moves, the edit stays as it is.
  TableObject* t = Table(heap, table);
  const int32 editRow = t->cell.editRow, editCol = t->cell.editCol;
  int32 lastRow = AddSat(l.originRow, l.visRows - 1), lastCol = AddSat(l.originCol, l.visCols - 1);
  // The edit cell is moved to the last cell shown for a moment so that TableEditCellRect can tell
  // whether it is cut, and is put back right after. With origin 3 and 5 rows shown the last row is
  // 7, or 6 when bit 2 says that the bottom edge cuts it.
  SetEditCell(heap, table, lastRow, lastCol);
  Rect box;
  const int32 cut = l.visRows > 0 && l.visCols > 0 ? TableEditCellRect(heap, table, &box) : 1;
  SetEditCell(heap, table, editRow, editCol);
  if (cut == 1 && (tab || enter)) return (result | kResGoOn) & ~uInt32(kResTabNext);
  if ((cut & 2) && lastRow != l.originRow) lastRow = AddSat(lastRow, -1);
  if ((cut & 4) && lastCol != l.originCol) lastCol = AddSat(lastCol, -1);

  if (holds) {
    TextRecord text = EditText(heap, table);
    if (text != nullptr) TDeactivate(text, PanelWindow(heap) != nullptr ? 1 : 0);
    // The old cell is committed here, before the edit cell changes below. The edit row and column
    // are read again afterwards.
    if (EditsNow(heap, table)) result |= TableCommitEdit(heap, table, 0);
  }
  int32 r = Table(heap, table)->cell.editRow, c = Table(heap, table)->cell.editCol;
  bool crossed = false;
  // With index displays shown, Tab runs in a ring: the cells shown, the row index, the column
  // index, and back to the first cell. The key for the previous control goes round the other way.
  if (IndexDisplaysShown(heap, table) && (tab || enter)) {
    int16 to = -1;
    if (fromIndex < 0) {
      if (k == kKeyPreviousControl && r == l.originRow && c == l.originCol) to = kIndexOfColumns;
      else if (k == kKeyNextControl && r == lastRow && c == lastCol) to = kIndexOfRows;
      else if (enter) to = kIndexOfRows;
    } else if (fromIndex == kIndexOfColumns) {
      if (k == kKeyPreviousControl) {
        to = kIndexOfRows;
      } else if (k == kKeyNextControl) {
        r = l.originRow;
        // One place before the first cell, so that the forward step in the switch below lands on
        // the first cell itself. Coming from the other side, lastCol + 1 plays the same part for
        // the backward step.
        c = AddSat(l.originCol, -1);
        crossed = true;
      }
    } else if (k == kKeyNextControl) {
      to = kIndexOfColumns;
    } else if (k == kKeyPreviousControl) {
      r = lastRow;
      c = AddSat(lastCol, 1);
      crossed = true;
    }
    if (to >= 0) {
      if (fromIndex < 0) InvalObjRect(heap, table);
      return (result | EnterIndexDisplay(heap, table, frame, to, reply)) & ~uInt32(kResTabNext);
    }
  }
  if (enter) {
    r = l.originRow;
    c = l.originCol;
  } else {
    switch (k) {
      case vkUp:
        // Moving up from row 0 enters the header row when it is shown, but not from the header
        // column: the corner cell holds no text and cannot be edited.
        if (r > 0 || (r == 0 && l.headRow && c != kCellHeader)) r = AddSat(r, -1);
        break;
      // From the header the move goes to the first row shown, not to row 0, so the view does not
      // jump back in a scrolled table.
      case vkDown: r = r < 0 ? l.originRow : AddSat(r, 1); break;
      case vkLeft:
        if (c > 0 || (c == 0 && l.headCol && r != kCellHeader)) c = AddSat(c, -1);
        break;
      case vkRight: c = c < 0 ? l.originCol : AddSat(c, 1); break;
      case vkAscii: {
        const int32 s[4] = {StateWord(heap, l.rec, kTSSelection), StateWord(heap, l.rec, kTSSelection + 4),
                            StateWord(heap, l.rec, kTSSelection + 8), StateWord(heap, l.rec, kTSSelection + 12)};
        const int32 r0 = std::min(s[0], s[2]), r1 = std::max(s[0], s[2]);
        const int32 c0 = std::min(s[1], s[3]), c1 = std::max(s[1], s[3]);
        // The key stays inside a selected block when the block has more than one cell. With rows 2
        // to 4 and columns 1 and 2 selected, (4, 1) goes to (2, 2) and (4, 2) back to (2, 1).
        const bool wraps = r >= r0 && r < r1 && c >= c0 && c < c1 && (r1 - r0 > 1 || c1 - c0 > 1);
        if (r == kCellHeader) {
          // In the header row a step down would leave the headers, so the next column is taken
          // instead.
          c = AddSat(c, 1);
          if (wraps && c >= c1) {
            c = c0;
            r = AddSat(r, 1) >= r1 ? r0 : AddSat(r, 1);
          }
        } else {
          r = AddSat(r, 1);
          if (wraps && r >= r1) {
            r = r0;
            c = AddSat(c, 1) >= c1 ? c0 : AddSat(c, 1);
          }
        }
        break;
      }
      case kKeyNextControl:
        c = AddSat(c, 1);
        // Tab goes along a row and then to the next one, staying among the cells wholly shown:
        // after the last of them it returns to the origin, so going forward from cell to cell does
        // not scroll.
        if (c > lastCol) {
          c = l.originCol;
          r = AddSat(r, 1) > lastRow ? l.originRow : AddSat(r, 1);
        }
        break;
      case kKeyPreviousControl:
        c = AddSat(c, -1);
        if (c < l.originCol) {
          c = lastCol;
          r = AddSat(r, -1) < l.originRow ? lastRow : AddSat(r, -1);
        }
        break;
      case kKeyBound:
      case kKeyTakeFocus: break;
      default: (void)MG_FAILURE("TableEditKey: not a navigation key"); return result & ~uInt32(kResTabNext);
    }
  }
  SetEditCell(heap, table, r, c);
  // An answer of 1 says that the origin was set for the new cell; the grid must then be redrawn
  // before the text is laid over it, since the edit box is worked out from the visible counts.
  if (TableScrollToEditCell(heap, table, 0) == 1)
    if (void* value = TableValue(heap, table)) result |= uInt32(ODisplayVal(heap, table, nullptr, value));
  if (tab) {
    // The path is cut off at the table itself, because the key may have arrived through an index
    // display and the focus now belongs to the table.
    ObjHdr(heap, table)->flags |= kObjKeyFocusShown;
    result |= kResGoOn;
    frame->state = kPathEnd;
    frame->index = 0;
    frame[1] = ObjPathFrame{0, 0, 0, 0};
  }
  if (crossed) InvalObjRect(heap, table);
  (void)TableBeginEdit(heap, table, nullptr, nullptr);
  return result & ~uInt32(kResTabNext);
}

}  // extern "C"

namespace {

// A key for the table itself (command 15 at the path's end) after the common doit's result r.
uInt32 EditingKey(ObjHeap heap, ObjID table, ObjPathFrame* frame, uInt32 r, ObjReply* reply) {
  const int16 k = KeyCode(reply);
  const bool focusText = FocusText(heap) != nullptr;
  TextRecord text = EditText(heap, table);
  if (!TabLike(k)) {
    if (k == kKeyCtrlDown && !focusText) return TableEditKey(heap, table, frame, r, reply);
    if (r & kResTabStays) {
      // The common doit ended the edit (Ctrl+Up): the table keeps the focus itself.
      if (!focusText) return r;
      if (text != nullptr) TDeactivate(text, PanelWindow(heap) != nullptr ? 1 : 0);
      r |= TableCommitEdit(heap, table, 0);
      // Asked after the commit, as taking a new value may have made the table stop accepting
      // input.
      if (!CtlIsOperable(heap, table)) return 0;
      return uInt32(OEndTracking(heap, table, frame, int32(r)));
    }
    if (!focusText) return r;
    const uInt32 mods = reply->key.event.data[2];
    // These keys move to another cell instead of working inside the text: a shifted arrow, or an
    // ASCII key whose character code is 10. Plain arrows go on to the text editing below.
    if ((k >= vkUp && k <= vkRight && (mods & wmShift)) || (k == vkAscii && (reply->key.event.data[3] & 0xFF) == 10))
      return TableEditKey(heap, table, frame, r, reply);
    const ObjID part = EditPart(heap, table);
    if (part == 0) return r;
    uInt32 e = uInt32(OEditPartText(heap, table, part, ObjHdr(heap, part)->partId, reply, int32(r)));
    if ((e & kResTextChanged) || k == vkEnter || k == vkFinish) {
      e |= TableCommitEdit(heap, table, (e & kResTextChanged) ? 1 : 0);
      // The commit has dealt with the change and its own bits say what happened to the value, so
      // the report of a changed text is not passed on.
      e &= ~uInt32(kResTextChanged);
    }
    return e;
  }
  if (!CtlIsOperable(heap, table)) {
    // A table that may no longer be operated gives up its edit on a Tab key and lets the focus go
    // to the next control.
    if (!EditsNow(heap, table)) return r;
    TDeactivate(text, PanelWindow(heap) != nullptr ? 1 : 0);
    (void)TableCommitEdit(heap, table, 0);
    return kResTabNext;
  }
  if (HoldsFocus(heap, table) && focusText) return TableEditKey(heap, table, frame, r, reply);
  InvalObjRect(heap, table);
  return r;
}

// The first step of a text click: the caret placed in the edit cell, or the edit moved to the
// clicked cell (or header) first.
uInt32 TextClick(ObjHeap heap, ObjID table, Point p, uInt32 mods) {
  Rect box;
  int32 row = 0, col = 0;
  (void)TableHitTest(heap, table, p, &box, &row, &col, 1);
  const TableObject* t = Table(heap, table);
  uInt32 r = 0;
  uInt32 packed = 0;
  // TClickSelect takes the point as one 32-bit word, so the bytes of the Point are copied over as
  // they are.
  std::memcpy(&packed, &p, sizeof packed);
  // A click in the cell already being edited skips to placing the caret, which leaves typed text
  // alone. Loading the cell again would replace it with the stored text.
  if (!(HoldsFocus(heap, table) && t->cell.editRow == row && t->cell.editCol == col)) {
    if (EditsNow(heap, table)) {
      if (PanelWindow(heap) != nullptr) TDeactivate(EditText(heap, table), 1);
      // The commit must come before SetEditCell below, or the text typed for the old cell would be
      // stored in the clicked one.
      r |= TableCommitEdit(heap, table, 0);
    }
    SetEditCell(heap, table, row, col);
    if (TableBeginEdit(heap, table, &box, nullptr) != kNoErr) return r;
  }
  if (TextRecord text = EditText(heap, table)) (void)TClickSelect(text, packed, mods);
  return r;
}

}  // namespace

// ---- Hit testing, the edit cell, selection and scrolling ----

namespace {

// The frame boxes of the data cells shown, row by row: visit(row, col, box).
template <typename Visit> void ForEachShownCell(ObjHeap heap, ObjID table, const Layout& l, Visit visit) {
  // Starts at the frame box, one pixel before the text box: after a header that is headH + 3 from
  // the edge. The boxes equal the frame boxes of TableDrawCells, so marks are removed exactly
  // where they were drawn.
  int32 y = l.headRow ? l.area.top + l.headH + 3 : l.area.top;
  for (int32 i = 0; i < l.visRows && y < l.area.bottom; ++i) {
    const int32 row = AddSat(l.originRow, i);
    const int32 h = RowHeight(heap, table, row);
    int32 x = l.headCol ? l.area.left + l.headW + 3 : l.area.left;
    for (int32 j = 0; j < l.visCols && x < l.area.right; ++j) {
      const int32 col = AddSat(l.originCol, j);
      const int32 w = ColWidth(heap, table, col);
      visit(row, col, Rect{int16(y), int16(x), int16(std::min(y + h, 0x7FFF)), int16(std::min(x + w, 0x7FFF))});
      x += w + 1;
    }
    y += h + 1;
  }
}

// Repaints the marks of the cells whose state differs between the two selections.
void RepaintMarks(ObjHeap heap, ObjID table, const Layout& l, const int32* old, const int32* now) {
  const bool bw = DIsBlackWhite() != 0;
  RGBColor fore, areaBack;
  AreaColors(heap, table, &fore, &areaBack);
  const RGBColor back = bw ? kWhite : areaBack;
  const RGBColor mark = bw ? kBlack : RGBColor(uInt32(StateWord(heap, l.rec, kTSSelColor)));
  WSavedClip saved;
  WLimitClip(&l.area, &saved);
  ForEachShownCell(heap, table, l, [&](int32 row, int32 col, const Rect& box) {
    const int32 o = TableCellSelState(row, col, old), n = TableCellSelState(row, col, now);
    if (o == n) return;
    // A block's frame covers both other kinds of mark, so going to state 4 needs no erasing, and
    // neither does a cell that had no mark. In the remaining cases the old mark is painted out in
    // the background colour first.
    if (n == 4 || o == 0) {
      (void)DSelectNormPen(mark, kBlack);
      TableDrawSelMark(&box, n);
      return;
    }
    (void)DSelectNormPen(back, kWhite);
    TableDrawSelMark(&box, o);
    if (n != 0) {
      (void)DSelectNormPen(mark, kBlack);
      TableDrawSelMark(&box, n);
    }
  });
  WRestoreClip(&saved);
}

void SetSel(ObjHeap heap, ObjID table, int32 r0, int32 c0, int32 r1, int32 c1) {
  const int32 sel[4] = {r0, c0, r1, c1};
  (void)TableSetSelection(heap, table, sel, 0, 0);
}

Point EventPoint(const WEvent& e) {
  Point p;
  std::memcpy(&p, &e.data[0], sizeof p);
  return p;
}

// The index display of the axis shown the origin, or invalidated when overlapped.
uInt32 ShowIndex(ObjHeap heap, ObjID table, int32 rec, bool rows) {
  const ObjID index = OFindPart(heap, table, kTablePartIndex, rows ? 1 : 0);
  if (index == 0 || Hidden(heap, index)) return 0;
  // As with the cells, a covered display is left to the next redraw instead of being painted over
  // the object that covers it.
  if (Flags(heap, index) & kObjOverlapped) {
    (void)OInval(heap, index, 0);
    return kResInvalidated;
  }
  int32 origin = StateWord(heap, rec, rows ? kTSOriginRow : kTSOriginCol);
  return uInt32(ODisplayVal(heap, index, nullptr, &origin));
}

// The grid drawn again whole after scrolling, or the cell area invalidated when overlapped.
uInt32 RedrawGrid(ObjHeap heap, ObjID table, void* value) {
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
  if (area == 0) return 0;
  if (Flags(heap, area) & kObjOverlapped) {
    (void)OInval(heap, area, 0);
    return kResInvalidated;
  }
  (void)TableDrawCells(heap, table, nullptr, value, kTableDrawAll, kDrawNormal);
  return 0;
}

// One operate step in the cell area: auto-scroll, then the selection from the anchor.
uInt32 TrackCells(ObjHeap heap, ObjID table, ObjReply* reply) {
  ObjReplyTableTrack* t = TableTrackView(reply);
  Layout l;
  if (!GetLayout(heap, table, &l)) return 0;
  const int32 code = t->event.code;
  const uInt32 mods = t->event.data[2];
  Point p = EventPoint(t->event);
  void* value = TableValue(heap, table);
  // Scrolls one line for each step while the pointer is outside the area. The point is then moved
  // to the nearest edge, so the hit test below finds the line that has just come into view.
  if (t->mode & kTableTrackScroll) {
    int32 row = l.originRow, col = l.originCol;
    if (p.v < l.area.top) {
      row = std::max(AddSat(row, -1), 0);
      p.v = l.area.top;
    } else if (p.v >= l.area.bottom) {
      row = AddSat(row, 1);
      p.v = int16(l.area.bottom - 1);
    }
    if (p.h < l.area.left) {
      col = std::max(AddSat(col, -1), 0);
      p.h = l.area.left;
    } else if (p.h >= l.area.right) {
      col = AddSat(col, 1);
      p.h = int16(l.area.right - 1);
    }
    if (row != l.originRow || col != l.originCol) {
      SetStateWord(heap, l.rec, kTSOriginRow, row);
      SetStateWord(heap, l.rec, kTSOriginCol, col);
      const ObjHeapHdrExtension* root = HeapRoot(heap);
      // The edit is committed before the grid is drawn at its new origin, because its text still
      // lies over the old place of the cell.
      if (root != nullptr && root->window != nullptr && root->keyFocus != 0) (void)CommitKeyFocus(heap);
      if (value != nullptr) (void)ODisplayVal(heap, table, nullptr, value);
    }
  }
  Rect cell;
  int32 row = 0, col = 0;
  (void)TableHitTest(heap, table, p, &cell, &row, &col, 2);
  const int32 rec = StateOffset(heap, table);
  if (rec == 0) return 0;
  int32 sel[4];
  for (int32 k = 0; k < 4; ++k) sel[k] = StateWord(heap, rec, kTSSelection + 4 * k);
  // A range from the anchor to the hit, ends saturated.
  auto span = [](int32 anchor, int32 hit, int32* lo, int32* hi) {
    *lo = std::min(anchor, hit);
    *hi = AddSat(std::max(anchor, hit), 1);
  };
  uInt32 result = 0;
  // Takes the point of the event itself, not p, which may have been moved to the area's edge
  // above.
  if (code == weMouseDown && (t->mode & kTableTrackText)) result |= TextClick(heap, table, EventPoint(t->event), mods);
  if (code == weMouseMove && (t->mode & kTableTrackText) && HeapRoot(heap) != nullptr &&
      HeapRoot(heap)->keyFocus != 0) {
    if (TextRecord text = EditText(heap, table)) {
      uInt32 packed = 0;
      const Point at = EventPoint(t->event);
      std::memcpy(&packed, &at, sizeof packed);
      (void)TTrackSelection(text, packed, &t->event);
    }
  }
  if (code == weMouseDown) {
    if (t->mode & kTableTrackSelect) {
      const bool extend = (mods & wmShift) != 0;
      auto first = [&](int32* anchor, int32 hit, int32* lo, int32* hi) {
        // An anchor of -1 marks an axis that the drag must leave alone: after a click on a row's
        // edge the columns stay selected over their full width.
        if (*anchor == -1) return;
        // A plain click gives an empty range at the cell. With shift, rows 2 to 5 (5 not included)
        // and a click on row 0 put the anchor at 4 and give 0 to 5; a click on row 7 puts it at 2
        // and gives 2 to 8.
        if (!extend) {
          *lo = *hi = hit;
        } else if (hit < *lo) {
          *anchor = AddSat(*hi, -1);
          *lo = hit;
        } else {
          *anchor = *lo;
          *hi = AddSat(hit, 1);
        }
      };
      int32 anchorRow = t->anchorRow, anchorCol = t->anchorCol;
      first(&anchorRow, row, &sel[0], &sel[2]);
      first(&anchorCol, col, &sel[1], &sel[3]);
      t->anchorRow = anchorRow;
      t->anchorCol = anchorCol;
      (void)TableSetSelection(heap, table, sel, 0, 0);
      gCurrTrack.heap = heap;
      gCurrTrack.object = table;
    }
  } else if (code == weMouseMove && (t->mode & kTableTrackSelect)) {
    // The line under the pointer and the anchor are both included, whichever comes first: anchor 4
    // and hit 1 give 1 to 5, with 5 not included.
    if (t->anchorRow != -1) span(t->anchorRow, row, &sel[0], &sel[2]);
    if (t->anchorCol != -1) span(t->anchorCol, col, &sel[1], &sel[3]);
    (void)TableSetSelection(heap, table, sel, 0, 0);
  }
  if (code == weMouseUp || code == weTrackEnd || (mods & 0x100)) {
    // The record of the current pick is cleared just if it still belongs to this table, so a pick
    // that another object has made since is kept.
    if (MatchesPanelPick(heap, table)) gCurrTrack = CurrTrack{nullptr, 0, 0};
    return result;
  }
  return result | kResGoOn;
}

// One operate step on a scroll bar: the bar tracked on the repeat clock, the origin moved.
uInt32 TrackBar(ObjHeap heap, ObjID table, ObjID bar, bool vertical, ObjReply* reply) {
  ObjReplyTableTrack* t = TableTrackView(reply);
  const int32 rec = StateOffset(heap, table);
  if (rec == 0 || bar == 0) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  // The edit text would stay where it is while the cells move under it, so it is committed before
  // any scrolling.
  if (root != nullptr && root->keyFocus == table) (void)CommitKeyFocus(heap);
  const int32 code = t->event.code;
  const uInt32 now = TableNow();
  const bool release = code == weMouseUp || code == weTrackEnd;
  bool act = release || code == weMouseDown;
  if (code == weMouseDown) t->lastStep = now;
  // The unsigned difference read as a signed number stays right when the clock wraps round.
  // Between press and release the bar acts only once this time has passed, which sets the pace of
  // repeated scrolling.
  if ((code == weMouseMove || code == weMouseIdle) && int32(now - t->lastStep) > TableTrackTimeout()) {
    act = true;
    t->lastStep = now;
  }
  uInt32 result = kResGoOn;
  const int32 field = vertical ? kTSOriginRow : kTSOriginCol;
  const int32 origin = StateWord(heap, rec, field);
  RGBColor arrow = kBlack, back = kWhite;
  if (ObjIDInUse(heap, bar, int32(sizeof(CosmeticObject)))) {
    arrow = PanelObj<CosmeticObject>(heap, bar)->foreground;
    back = PanelObj<CosmeticObject>(heap, bar)->background;
  }
  const Rect r = Bounds(heap, bar);
  void* value = TableValue(heap, table);
  if (act) {
    const int32 page = t->page;
    const int32 a = ScrollTrack(&r, EventPoint(t->event), code, origin, page, t->maximum, &arrow, &back, vertical);
    int32 moved = origin;
    // With the top bit set the answer carries a new origin in its low 30 bits; without it, it is a
    // code for an arrow or page step.
    if (uInt32(a) & 0x80000000u) {
      moved = int32(uInt32(a) & 0x3FFFFFFF);
    } else {
      switch (a) {
        case 0:
        case 1: break;
        case kScrollUpArrow:
        case kScrollLeftArrow: moved = AddSat(origin, -1); break;
        case kScrollDownArrow:
        case kScrollRightArrow: moved = AddSat(origin, 1); break;
        case kScrollPageUp:
        case kScrollPageLeft: moved = AddSat(origin, -AddSat(page, 1)); break;
        case kScrollPageDown:
        case kScrollPageRight: moved = AddSat(origin, AddSat(page, -1)); break;
        default: DbgPrintf("TableODoitMethod: scroll answer %ld", long(a)); break;
      }
    }
    // An origin below 0 does not exist. There is no upper limit here: the table may be scrolled
    // past its data, and the range grows with it below.
    moved = std::max(moved, 0);
    if (moved != origin) {
      SetStateWord(heap, rec, field, moved);
      // Raised along with the origin so that the next step of the same drag works with a range
      // that still contains the page.
      t->maximum = std::max(t->maximum, AddSat(moved, page));
      result |= ShowIndex(heap, table, rec, vertical);
      result |= RedrawGrid(heap, table, value);
    }
  }
  // On release the bar is drawn once more from the final origin and range, and kResGoOn is taken
  // off so that tracking ends.
  if (release) {
    result &= ~uInt32(kResGoOn);
    if (Flags(heap, bar) & kObjOverlapped) {
      (void)OInval(heap, bar, 0);
      result |= kResInvalidated;
    } else {
      DrawBar(heap, bar, rec, value, vertical);
      result |= kResElementSize;
    }
  }
  return result;
}

bool KeyOfTableFocus(ObjHeap heap, ObjID table, const ObjReply* r) {
  // Picks out four key codes while the table itself holds the focus. TableODoitMethod then sets
  // gTableFocusKey, but just for the span of the common doit.
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->keyFocus != table) return false;
  if (r->key.event.code != weKey && r->key.event.code != weKeyRepeat) return false;
  const int16 key = int16(r->key.event.data[4]);
  return key == 38 || key == 39 || key == 42 || key == 43;
}

}  // namespace

extern "C" {

void SetTableClockSeam(uInt32 (*clock)()) { gTableClock = clock; }

int32 TableHitTest(ObjHeap heap, ObjID table, Point where, Rect* rect, int32* row, int32* col, int32 mode) {
  Layout l;
  *row = *col = 0;
  *rect = Rect{0, 0, 0, 0};
  // The outputs were set to 0 above, so a caller that does not look for a missing layout still
  // reads defined numbers, with the code for a cell.
  if (!GetLayout(heap, table, &l)) return kTableHitCell;
  const bool showSel = (Flags(heap, table) & kTableShowSelection) != 0;
  const AxisHit c = HitAxis(l.area.left, l.area.right, where.h, l.headCol, l.originCol, mode, showSel,
                            [&](int32 i) { return ColWidth(heap, table, i); });
  const AxisHit r = HitAxis(l.area.top, l.area.bottom, where.v, l.headRow, l.originRow, mode, showSel,
                            [&](int32 i) { return RowHeight(heap, table, i); });
  *row = r.index;
  *col = c.index;
  auto px = [](int32 v) { return int16(std::clamp(v, -0x8000, 0x7FFF)); };
  Rect box{px(r.start), px(c.start), px(r.end), px(c.end)};
  int32 code = kTableHitCell;
  // Where a column line and a row line cross, the column line wins because it is asked first. row
  // and col still name the cell before the line on both axes.
  if (c.line) {
    code = c.headerLine ? kTableHitHeaderColumnLine : kTableHitColumnLine;
    box.top = l.area.top;
    box.bottom = l.area.bottom;
    // In modes 1 and 2 the header column's line begins below the header row, so its box leaves out
    // the corner. Mode 0 gives it the full height.
    if (code == kTableHitHeaderColumnLine && l.headRow && mode != 0) box.top = px(l.area.top + l.headH + 3);
  } else if (r.line) {
    code = r.headerLine ? kTableHitHeaderRowLine : kTableHitRowLine;
    box.left = l.area.left;
    box.right = l.area.right;
    if (code == kTableHitHeaderRowLine && l.headCol && mode != 0) box.left = px(l.area.left + l.headW + 3);
  } else if (mode != 0 && r.index == kCellHeader && c.index == kCellHeader) {
    box = Rect{l.area.top, l.area.left, px(l.area.top + l.headH + 3), px(l.area.left + l.headW + 3)};
  }
  // A cell cut by the area's edge reports just the part that can be seen; the near edges need no
  // such limit, as the walk starts inside the area.
  box.bottom = std::min(box.bottom, l.area.bottom);
  box.right = std::min(box.right, l.area.right);
  *rect = box;
  return code;
}

// Answers 1 when the edit cell is not among those shown, with *rect left as it was; else a sum of
// 2 (cut at the bottom) and 4 (cut at the right), or 0 when it is wholly shown. Callers that test
// for 1 may therefore use the box with every other answer.
int32 TableEditCellRect(ObjHeap heap, ObjID table, Rect* rect) {
  Layout l;
  if (!GetLayout(heap, table, &l)) return 1;
  const TableObject* t = Table(heap, table);
  const int32 er = int32(t->words48[2]), ec = int32(t->words48[3]);
  int32 top = 0, bottom = 0, left = 0, right = 0;
  if (!EditAxis(l.area.top, er, l.headRow, l.originRow, l.visRows, &top, &bottom,
                [&](int32 i) { return RowHeight(heap, table, i); }) ||
      !EditAxis(l.area.left, ec, l.headCol, l.originCol, l.visCols, &left, &right,
                [&](int32 i) { return ColWidth(heap, table, i); }))
    return 1;
  int32 result = 0;
  if (bottom > l.area.bottom) {
    bottom = l.area.bottom;
    result |= 2;
  }
  if (right > l.area.right) {
    right = l.area.right;
    result |= 4;
  }
  *rect = Rect{int16(top), int16(left), int16(bottom), int16(right)};
  return result;
}

int32 TableShowValue(ObjHeap heap, ObjID table) {
  void* value = Usable(heap, table) ? TableValue(heap, table) : nullptr;
  return value != nullptr ? ODisplayVal(heap, table, nullptr, value) : 0;
}

int32 TableEditorLine(ObjHeap heap, ObjID table, Rect* line) {
  Layout l;
  if (line == nullptr || !GetLayout(heap, table, &l)) return 1;
  const TableObject* t = Table(heap, table);
  const int32 er = t->cell.editRow, ec = t->cell.editCol;
  const bool rowLine = ec == kCellEvery;
  // Exactly one of the two must be the key for every line: the column to ask for a row's line, the
  // row to ask for a column's. Both or neither names no single line.
  if (rowLine == (er == kCellEvery)) return 1;
  // The grid line after the row (or column) lies one pixel past its text box; the header's
  // separator is three pixels.
  int32 lo = 0, hi = 0;
  if (rowLine) {
    if (!EditAxis(l.area.top, er, l.headRow, l.originRow, l.visRows, &lo, &hi,
                  [&](int32 i) { return RowHeight(heap, table, i); }))
      return 1;
    // hi is where the text box ends, the frame takes the pixel there and the grid line follows. A
    // row of height 16 at the area's edge 0 has its box from 1 to 15 and its line at 16.
    const int32 top = std::clamp(hi + 1, -32768, 32767);
    *line = Rect{int16(top), l.area.left, int16(std::min(top + (er == kCellHeader ? 3 : 1), 32767)), l.area.right};
  } else {
    if (!EditAxis(l.area.left, ec, l.headCol, l.originCol, l.visCols, &lo, &hi,
                  [&](int32 i) { return ColWidth(heap, table, i); }))
      return 1;
    const int32 left = std::clamp(hi + 1, -32768, 32767);
    *line = Rect{l.area.top, int16(left), l.area.bottom, int16(std::min(left + (ec == kCellHeader ? 3 : 1), 32767))};
  }
  return 0;
}

int32 TableSetSelection(ObjHeap heap, ObjID table, const int32* selection, int32 hidden, int32 greyed) {
  Layout l;
  if (!GetLayout(heap, table, &l)) {
    // A table whose layout cannot be had, for want of a cell area, still gets its selection
    // stored; just the repainting is left out.
    if (!Usable(heap, table) || StateOffset(heap, table) == 0) return 0;
    l.rec = StateOffset(heap, table);
  }
  // The starts are raised to 0. The second pair is taken as it comes and may lie before the first,
  // which TableCellSelState sorts out.
  int32 now[4] = {std::max(selection[0], 0), std::max(selection[1], 0), selection[2], selection[3]};
  int32 old[4];
  for (int32 k = 0; k < 4; ++k) old[k] = StateWord(heap, l.rec, kTSSelection + 4 * k);
  if (std::equal(now, now + 4, old)) return 0;
  const uInt32 flags = Flags(heap, table);
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
  if ((flags & kTableShowSelection) && hidden == 0 && !(flags & kObjHidden) && area != 0) {
    if (!(Flags(heap, area) & kObjOverlapped) && greyed == 0 && !(flags & kObjGreyed))
      RepaintMarks(heap, table, l, old, now);
    else (void)OInval(heap, area, 0);
  }
  // Written after the marks are repainted, which needs the old and the new selection side by side;
  // both were passed on as copies.
  for (int32 k = 0; k < 4; ++k) SetStateWord(heap, l.rec, kTSSelection + 4 * k, now[k]);
  return int32(kResElementSize);
}

int32 TableScrollToEditCell(ObjHeap heap, ObjID table, int32 force) {
  Layout l;
  if (!GetLayout(heap, table, &l)) return 0;
  const TableObject* t = Table(heap, table);
  const int32 er = int32(t->words48[2]), ec = int32(t->words48[3]);
  // The cell at the origin is as visible as it can be. Even if the area cuts it, scrolling could
  // not show more.
  if (er == l.originRow && ec == l.originCol) return 0;
  Rect box;
  if (TableEditCellRect(heap, table, &box) == 0) return 0;
  // One axis: the origin that shows the edit line whole, as the last one shown when it lies below.
  auto axis = [&](int32 edit, int32 origin, int32 visible, int32 avail, bool cut,
                  const std::function<int32(int32)>& size) {
    if (force != 0) return edit >= 0 ? edit : origin;
    if (edit < origin) return edit >= 0 ? edit : origin;
    if (edit < AddSat(origin, visible) && !cut) return origin;
    int32 sum = size(edit) - 1;
    // A line that fills the area by itself becomes the origin, which shows as much of it as there
    // is room for.
    if (sum >= avail) return edit;
    for (int32 k = edit; k > 0; --k) {
      sum += size(k - 1) + 1;
      if (sum >= avail) return k;
    }
    return 0;
  };
  int32 lo = 0, hi = 0;
  auto rowSize = [&](int32 i) { return RowHeight(heap, table, i); };
  auto colSize = [&](int32 i) { return ColWidth(heap, table, i); };
  const bool rowShown = EditAxis(l.area.top, er, l.headRow, l.originRow, l.visRows, &lo, &hi, rowSize);
  const bool rowCut = !rowShown || hi > l.area.bottom;
  const bool colShown = EditAxis(l.area.left, ec, l.headCol, l.originCol, l.visCols, &lo, &hi, colSize);
  const bool colCut = !colShown || hi > l.area.right;
  // The header and its separator take size + 3 pixels off the room that data lines have.
  const int32 availH = l.area.bottom - l.area.top - (l.headRow ? l.headH + 3 : 0);
  const int32 availW = l.area.right - l.area.left - (l.headCol ? l.headW + 3 : 0);
  // A header is shown whatever the origin is, so editing one does not scroll along that axis.
  if (er != kCellHeader)
    SetStateWord(heap, l.rec, kTSOriginRow, axis(er, l.originRow, l.visRows, availH, rowCut, rowSize));
  if (ec != kCellHeader)
    SetStateWord(heap, l.rec, kTSOriginCol, axis(ec, l.originCol, l.visCols, availW, colCut, colSize));
  return 1;
}

void TableShowScrollBar(ObjHeap heap, ObjID table, int32 barId, int32 visible) {
  if (!Usable(heap, table) || (barId != kTablePartHScroll && barId != kTablePartVScroll)) return;
  (void)SetPartsVisible(heap, table, barId, visible);
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
  const ObjID bar = OFindPart(heap, table, int16(barId), 0);
  const ObjID other = OFindPart(heap, table, barId == kTablePartHScroll ? kTablePartVScroll : kTablePartHScroll, 0);
  if (area == 0 || bar == 0) return;
  // The other bar is about to get shorter, so its present, larger bounds are invalidated now. When
  // a bar is hidden the other one grows, and that call comes after the change instead.
  if (other != 0 && visible) (void)OInval(heap, other, 0);
  const Rect b = Bounds(heap, bar);
  Rect& a = ObjHdr(heap, area)->bounds;
  // The cell area gives up the strip of the bar when it is shown and takes it over when it is
  // hidden, and the other bar keeps the length of the area.
  if (barId == kTablePartHScroll) {
    a.bottom = visible ? b.top : b.bottom;
    if (other != 0) ObjHdr(heap, other)->bounds.bottom = ObjHdr(heap, area)->bounds.bottom;
  } else {
    a.right = visible ? b.left : b.right;
    if (other != 0) ObjHdr(heap, other)->bounds.right = ObjHdr(heap, area)->bounds.right;
  }
  if (other != 0 && !visible) (void)OInval(heap, other, 0);
}

int32 TableOEventMethod(ObjHeap heap, ObjID table, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 r = DDOOEventMethod(heap, table, event, frame, reply);
  if (r == 0 || !Usable(heap, table)) return r;
  const uInt32 flags = Flags(heap, table);
  // A disabled or greyed table still reports the hit, so the click does not go to whatever lies
  // behind it, but no tracking starts.
  if (!(VIStateOf(heap) & kVIStateUpdatePending) && (flags & (kObjDisabled | kObjGreyed))) return kCmdHit;
  void* value = TableValue(heap, table);
  Layout l;
  if (!GetLayout(heap, table, &l)) return r;
  const bool showSel = (flags & kTableShowSelection) != 0;
  const uInt32 scrolls = (flags & kTableSelectionScrolls) ? uInt32(kTableTrackScroll) : 0u;
  ObjReplyTableTrack* t = TableTrackView(reply);
  const int32 kind = int32(event->mode);
  // Sets up what TrackCells reads at each later step. An anchor of -1 keeps the selection along
  // that axis as it is set here.
  auto track = [&](int32 row, int32 col, uInt32 mode) {
    reply->key.tracked = table;
    t->anchorRow = row;
    t->anchorCol = col;
    t->mode = mode;
  };
  if (reply->partId == kTablePartCells && (kind == kObjEventClick || kind == kObjEventIdle)) {
    Rect cell;
    int32 row = 0, col = 0;
    const int32 g = TableHitTest(heap, table, event->where, &cell, &row, &col, 1);
    const bool corner = row == kCellHeader && col == kCellHeader;
    if (r == kCmdIdle) {
      if (value == nullptr) return r;
      const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
      if (!(Flags(heap, area) & kObjOverlapped)) reply->idle.rect = cell;
      if (kind == kObjEventIdle) {
        reply->idle.cursor = g == kTableHitHeaderColumnLine ? kTableCursorRow
                             : g == kTableHitHeaderRowLine  ? kTableCursorColumn
                             : corner                       ? (showSel ? kTableCursorAll : 0)
                                                            : kTableCursorCell;
      }
      return kCmdIdle;
    }
    if (kind != kObjEventClick) return r;
    if (value == nullptr) return kCmdHit;
    (void)PutPathFrame(frame, table, kKindDDO, kPathEnd, 0);
    const int32 rows = RowCount(value), cols = ColCount(value);
    // A click on a header's separator selects the edge of a line and not cells: an equal start and
    // end in one axis with the full extent in the other, which is drawn as a line across the
    // table.
    if (g == kTableHitHeaderColumnLine || g == kTableHitHeaderRowLine) {
      if (row == kCellHeader) SetSel(heap, table, 0, col, rows, col);
      else SetSel(heap, table, row, 0, row, cols);
      track(row, col, kTableTrackSelect | scrolls);
      return kCmdTrack;
    }
    if (g == kTableHitCell && !corner) {
      // Header cells can be edited but not selected, so the click goes to the text alone and both
      // axes are fixed.
      if (row == kCellHeader || col == kCellHeader) track(-1, -1, kTableTrackText);
      else track(row, col, kTableTrackText | kTableTrackSelect | scrolls);
      return kCmdTrack;
    }
    if (g == kTableHitCell) {
      if (showSel) SetSel(heap, table, 0, 0, rows, cols);
      return kCmdHit;
    }
    return r;
  }
  if (reply->partId == kTablePartFrame && value != nullptr && showSel &&
      (kind == kObjEventClick || kind == kObjEventIdle)) {
    const Point p = event->where;
    // The frame outside the cell area: 1 above it, 2 to its left, 3 the corner of both, 0
    // elsewhere. The hit test still gives the line next to the point on the other axis.
    int32 q = p.v < l.area.top ? (p.h < l.area.left ? 3 : 1) : p.h < l.area.left ? 2 : 0;
    Rect cell;
    int32 row = 0, col = 0;
    (void)TableHitTest(heap, table, p, &cell, &row, &col, 0);
    // Beyond the last line shown there is no column to select, so the click is not the table's
    // own.
    if (q == 1 && col >= AddSat(l.originCol, l.visCols)) q = 0;
    if (q == 1 && col < l.originCol && col != 0) q = 3;
    if (q == 2 && row >= AddSat(l.originRow, l.visRows)) q = 0;
    if (q == 2 && row < l.originRow && row != 0) q = 3;
    if (q != 0) {
      if (r == kCmdIdle) {
        reply->idle.cursor = 47 + q;
        return kCmdIdle;
      }
      if (kind != kObjEventClick) return r;
      (void)PutPathFrame(frame, table, kKindDDO, kPathEnd, 0);
      const int32 rows = RowCount(value), cols = ColCount(value);
      if (q == 1) {
        SetSel(heap, table, 0, col, rows, col);
        // The rows already run over their full height; with their anchor at -1 a drag widens the
        // selection by columns only.
        track(-1, col, kTableTrackSelect | scrolls);
      } else if (q == 2) {
        SetSel(heap, table, row, 0, row, cols);
        track(row, -1, kTableTrackSelect | scrolls);
      } else {
        SetSel(heap, table, 0, 0, rows, cols);
        return kCmdHit;
      }
      return kCmdTrack;
    }
  }
  if ((reply->partId == kTablePartHScroll || reply->partId == kTablePartVScroll) && r == kCmdTrack &&
      value != nullptr) {
    const bool vertical = reply->partId == kTablePartVScroll;
    t->page = vertical ? l.visRows : l.visCols;
    // The same range that DrawBar uses, fixed here for the length of the drag; TrackBar raises it
    // when the origin runs past it.
    t->maximum = std::max(AddSat(vertical ? RowCount(value) : ColCount(value), 1),
                          AddSat(vertical ? l.originRow : l.originCol, t->page));
  }
  return r;
}

uInt32 TableODoitMethod(ObjHeap heap, ObjID table, ObjPathFrame* frame, int32 command, ObjReply* reply) {
  if (!Usable(heap, table) || frame == nullptr || reply == nullptr) return 0;
  bool backFollowed = false;
  if (command == kCmdColor) {
    RGBColor fore, areaBack;
    AreaColors(heap, table, &fore, &areaBack);
    // Has to be found out before the common doit changes the colour: only cells whose default
    // background was equal to the area's are meant to follow it.
    backFollowed = CurrentStyle(heap, table, kCellEvery, kCellEvery).backColor == areaBack;
  }
  const int32 savedFocusKey = gTableFocusKey;
  if (command == kCmdText && KeyOfTableFocus(heap, table, reply)) gTableFocusKey = 1;
  // Kept aside because the doit gets the path itself and may change the entry, while the choice
  // below is about where the command was addressed.
  const uInt32 state = frame->state;
  uInt32 r = DDOODoitMethod(heap, table, frame, command, reply);
  // Put back right after the call and before the returns below, so the setting cannot last beyond
  // this one key.
  gTableFocusKey = savedFocusKey;
  // The table is checked again since handling a command may have removed it from the heap.
  if (r == kResNoMemory || !Usable(heap, table)) return r;
  if (state == kPathToPart) {
    const int32 part = reply->partId;
    if (part == kTablePartIndex) {
      if (r & kResDataChanged) {
        if (void* value = TableValue(heap, table)) r |= uInt32(ODisplayVal(heap, table, nullptr, value));
        // A new number in an index display moves the origin and leaves the table's value alone, so
        // the data change is turned into an element change.
        r = (r & ~uInt32(kResDataChanged)) | kResElementSize;
      }
      if (r & kResTabStays) r = uInt32(OEndTracking(heap, table, frame, int32(r)));
      // A key leaving the index display moves the focus into the grid with cell editing.
      else if (command == kCmdText && (r & kResTabNext) && KeyEvent(reply) && TabLike(KeyCode(reply)))
        r = TableEditKey(heap, table, frame, r, reply);
    } else if (command == kCmdTrack && (part == kTablePartHScroll || part == kTablePartVScroll)) {
      // The bar's own step answers whether tracking goes on.
      r = (r & ~uInt32(kResGoOn)) |
          TrackBar(heap, table, OFindPart(heap, table, int16(part), 0), part == kTablePartVScroll, reply);
    } else if (command == kCmdColor && part == kTablePartCells && r == kResColors && (reply->color.flags & 0x200)) {
      RGBColor fore, areaBack;
      AreaColors(heap, table, &fore, &areaBack);
      // The cells' default background is set to the new area colour. Cells with a background of
      // their own lose it too, as a setting for every cell overrides the records below it.
      if (backFollowed) {
        CellStyle s{};
        s.row = s.col = kCellEvery;
        s.backColor = areaBack;
        (void)SetTableCellStyle(heap, table, &s, kCellBackColor, 0);
      }
      if (const ObjID follow = OFindPart(heap, table, 44, 0);
          follow != 0 && ObjIDInUse(heap, follow, int32(sizeof(CosmeticObject)))) {
        PanelObj<CosmeticObject>(heap, follow)->foreground = areaBack;
        PanelObj<CosmeticObject>(heap, follow)->background = areaBack;
        (void)OInval(heap, follow, 0);
      }
      r |= kResInvalidated;
    }
    return r;
  }
  if (state == kPathEnd) {
    // Emptying the table from the menu comes back as a data change, and the value is then shown
    // anew here; the popup method itself draws nothing.
    if (command == kCmdPopup && (r & kResDataChanged)) {
      if (void* value = TableValue(heap, table)) r |= uInt32(ODisplayVal(heap, table, nullptr, value));
    } else if (command == kCmdTrack) {
      r |= TrackCells(heap, table, reply);
    } else if (command == kCmdText && KeyEvent(reply)) {
      r = EditingKey(heap, table, frame, r, reply);
    }
  }
  return r;
}

int32 TableOPopupMethod(ObjHeap heap, ObjID table, ObjReply* reply) {
  if (reply == nullptr || !Usable(heap, table)) return 0;
  if (const int32 r = DDOOPopupMethod(heap, table, reply); r != 0) return r;
  // Counted up even though nothing may be added, and before the tests below: the level says where
  // this method's items belong after those of the common method.
  ++reply->popup.level;
  if (reply->popup.restriction != 0 || gTypeDefContext != 0) return 0;
  const int32 level = reply->popup.level;
  const uInt32 flags = Flags(heap, table);
  const int32 selector = reply->popup.selector;
  if (selector == 0 || selector == 1) {
    PopupAddSeparator(level);
    (void)PopupAddItem(level, kPopSelectionScrolling, 1, (flags & kTableSelectionScrolls) != 0);
    // Emptying and showing the selection make sense just when there is a value, so both items
    // depend on it.
    if (TableValue(heap, table) != nullptr) {
      PopupAddSeparator(level);
      (void)PopupAddItem(level, kPopEmptyTable, (VIStateOf(heap) & kVIStateRetrieval) == 0, 0);
      (void)PopupAddItem(level, kPopShowTableSelection, 1, (flags & kTableShowSelection) != 0);
    }
    return 0;
  }
  // A choice is acted on only at level 0 and in the run-time popup menu; the same item number from
  // another menu is ignored.
  if ((selector != 2 && selector != 3) || level != 0 || reply->popup.chosenMenu != kRunPopupMenuID) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  switch (reply->popup.chosenItem) {
    case kPopShowTableSelection:
      ObjHdr(heap, table)->flags ^= kTableShowSelection;
      (void)OInval(heap, table, 0);
      MarkDocModified(vi, heap, kModTableOption);
      return int32(kResElementSize);
    case kPopSelectionScrolling:
      ObjHdr(heap, table)->flags ^= kTableSelectionScrolls;
      MarkDocModified(vi, heap, kModTableOption);
      return int32(kResElementSize);
    case kPopEmptyTable: {
      const TypeDescriptor* td = nullptr;
      void* value = TableValueToChange(heap, table, &td);
      const int32 rec = StateOffset(heap, table);
      if (value == nullptr || rec == 0) return 0;
      (void)EmptyVarData(td, value, static_cast<uInt8*>(value) + sizeof(Handle));
      // The emptied table goes back to its first cell, as the old origin would show nothing but
      // cells outside the array.
      SetStateWord(heap, rec, kTSOriginRow, 0);
      SetStateWord(heap, rec, kTSOriginCol, 0);
      return int32(kResDataChanged);
    }
    default: return 0;
  }
}

}  // extern "C"

// ---- Attributes ----

namespace {

constexpr int32 kAttrMaxCount = 16000, kAttrMaxPixels = 16001, kAttrMinSize = 2, kAttrMaxSize = 16000;
constexpr uInt32 kAttrMaxColor = 0xFFFFFF;

const TypeDescriptor* ReqType(const ObjAttrRequest* req) { return AttrRequestType(req); }
bool GetNum(const TypeDescriptor* td, const void* p, int32 type, int32* v) { return AttrGetNum(td, p, type, v); }
bool PutNum(const TypeDescriptor* td, void* p, int32 type, int32 v) { return AttrPutNum(td, p, type, &v); }
bool GetPairValues(const ObjAttrRequest* req, int32 type, int32* a, int32* b) { return AttrGetPair(req, type, a, b); }
bool PutPairValues(const ObjAttrRequest* req, int32 type, int32 a, int32 b) { return AttrPutPair(req, type, &a, &b); }
bool GetBoolean(const ObjAttrRequest* req, bool* v) { return AttrGetBool(ReqType(req), req->data, v); }
bool PutBoolean(const ObjAttrRequest* req, bool v) { return AttrPutBool(ReqType(req), req->data, v); }
// A 1-D array of strings.
bool StringArrayType(const TypeDescriptor* td) {
  // The descriptor must be long enough for one dimension and the head of its element type before
  // either is read. The number of dimensions is at byte 4, the element's descriptor at byte 10.
  if (td == nullptr || td->code != kTDArray || td->size < 10 + kTDHeadSize) return false;
  int16 dims;
  std::memcpy(&dims, reinterpret_cast<const uInt8*>(td) + 4, 2);
  return dims == 1 &&
         reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + 10)->code == kTDString;
}
uInt32 NoFit(int32 index) {
  DbgPrintf("TableAttr: the value of index %ld does not fit its type", long(index));
  // 0 means that nothing was changed or invalidated, so a request of an unsuitable type leaves the
  // table as it was and shows up in the log alone.
  return 0;
}
// Commits the edit first while the table edits a cell.
void CommitFirst(ObjHeap heap, ObjID table) {
  if (HoldsFocus(heap, table) && FocusText(heap) != nullptr) (void)CommitKeyFocus(heap);
}
uInt32 Redraw(ObjHeap heap, ObjID table, const ObjAttrRequest* req) {
  return TableAttrRedraw(heap, table, req->updateNow != 0 && gDeferDisplay == 0, int32(req->hiddenOnPath),
                         int32(req->greyedOnPath));
}

// Index 0 (columns) or 1 (rows): the frame sized to show n of them, the header's line included.
uInt32 SetShownCount(ObjHeap heap, ObjID table, int32 n, bool columns) {
  Layout l;
  const ObjID frame = OFindPart(heap, table, kTablePartFrame, 0);
  if (!GetLayout(heap, table, &l) || frame == 0) return 0;
  const bool header = columns ? l.headCol : l.headRow;
  // n includes the header, whose separator adds 2 pixels. Four columns of 20 with a header give 2
  // + 4 * 21 = 86, three without one give 63.
  int32 sum = header ? 2 : 0, fitted = 0;
  for (int32 i = header ? kCellHeader : 0; fitted < n; i = AddSat(i, 1)) {
    const int32 add = (columns ? ColWidth(heap, table, i) : RowHeight(heap, table, i)) + 1;
    if (sum + add >= kAttrMaxPixels) break;
    sum += add;
    ++fitted;
  }
  const Rect old = Bounds(heap, frame);
  Rect now = old;
  // The frame changes by as much as the cell area has to, which keeps the margins between them
  // whatever the frame's border is.
  const int32 delta = columns ? l.area.left + sum - l.area.right : l.area.top + sum - l.area.bottom;
  if (columns) now.right = int16(std::clamp(old.right + delta, -0x8000, 0x7FFF));
  else now.bottom = int16(std::clamp(old.bottom + delta, -0x8000, 0x7FFF));
  gLastOldRect = old;
  if (now.right == old.right && now.bottom == old.bottom) return 0;
  // The table is invalidated before and after the change, so that both the place it leaves and the
  // one it takes are redrawn.
  InvalObjRect(heap, table);
  ObjHdr(heap, frame)->bounds = now;
  // The state record counts data lines only, so the header is taken off again.
  SetStateWord(heap, l.rec, columns ? kTSVisibleCols : kTSVisibleRows, std::max(fitted - (header ? 1 : 0), 0));
  (void)OSetBounds(heap, table, nullptr, int32(kTablePartFrame));
  InvalObjRect(heap, table);
  return kResInvalidated | kResElementSize | kResRelayout;
}

// Whether an active cell's row (or column) is shown: its header shown, or among the visible lines.
bool LineShown(int32 index, bool header, int32 origin, int32 visible) {
  return (index == kCellHeader && header) || (index >= origin && index < AddSat(origin, visible));
}

uInt32 ReadAttr(ObjHeap heap, ObjID table, ObjAttrRequest* req, int32 rec) {
  const int32 i = req->index;
  const uInt32 flags = Flags(heap, table);
  const TableObject* t = Table(heap, table);
  const TypeDescriptor* td = ReqType(req);
  auto word = [&](int32 field) { return StateWord(heap, rec, field); };
  const int32 activeRow = word(kTSActiveRow), activeCol = word(kTSActiveCol);
  // The active cell is resolved once before the switch, as several of the attributes below read
  // its colours and sizes. It may be a key for a whole line and is then resolved as such.
  CellStyle active{};
  active.row = activeRow;
  active.col = activeCol;
  TableGetCellInfo(heap, table, &active);
  bool ok = true;
  switch (i) {
    case 0:
      // The attribute counts the header as a column, the state record does not; writing it in
      // SetShownCount follows the same convention.
      ok = PutNum(td, req->data, kNumU32, AddSat(word(kTSVisibleCols), (flags & kTableRowHeaders) ? 1 : 0));
      break;
    case 1:
      ok = PutNum(td, req->data, kNumU32, AddSat(word(kTSVisibleRows), (flags & kTableColumnHeaders) ? 1 : 0));
      break;
    case 2: ok = PutBoolean(req, !PartsAllHidden(heap, table, kTablePartIndex)); break;
    case 3: ok = PutBoolean(req, !PartsAllHidden(heap, table, kTablePartVScroll)); break;
    case 4: ok = PutBoolean(req, !PartsAllHidden(heap, table, kTablePartHScroll)); break;
    case 5: ok = PutBoolean(req, (flags & kTableRowHeaders) != 0); break;
    case 6: ok = PutBoolean(req, (flags & kTableColumnHeaders) != 0); break;
    case 7: ok = PutNum(td, req->data, kNumU32, word(kTSSelColor)); break;
    case 8: ok = PutPairValues(req, kNumI32, t->cell.editRow, t->cell.editCol); break;
    case 11: ok = PutPairValues(req, kNumU32, word(kTSOriginRow), word(kTSOriginCol)); break;
    case 14: ok = PutPairValues(req, kNumI32, word(kTSSelection), word(kTSSelection + 4)); break;
    case 17:
      // The selection's size is its end less its start, so it is 0 along an axis where nothing is
      // selected.
      ok = PutPairValues(req, kNumI32, AddSat(word(kTSSelection + 8), -word(kTSSelection)),
                         AddSat(word(kTSSelection + 12), -word(kTSSelection + 4)));
      break;
    case 20:
    case 21: {
      if (!StringArrayType(td)) return NoFit(i);
      const MgErr e = CopyArrayHandle(td, StateHandle(heap, rec, i == 20 ? kTSRowHeaders : kTSColHeaders),
                                      reinterpret_cast<Handle*>(req->data));
      return e == kNoErr ? 0 : uInt32(kResNoMemory);
    }
    case 22: ok = PutPairValues(req, kNumI32, activeRow, activeCol); break;
    case 25: ok = PutNum(td, req->data, kNumU32, int32(active.textColor)); break;
    case 26: ok = PutNum(td, req->data, kNumU32, int32(active.backColor)); break;
    case 27: ok = PutPairValues(req, kNumU32, active.width, active.height); break;
    case 28: ok = PutNum(td, req->data, kNumU32, active.width); break;
    case 29: ok = PutNum(td, req->data, kNumU32, active.height); break;
    default: DbgPrintf("TableAttr: index %ld is not served by the table", long(i)); return 0;
  }
  return ok ? 0 : NoFit(i);
}

uInt32 WriteAttr(ObjHeap heap, ObjID table, ObjAttrRequest* req, int32 rec) {
  const int32 i = req->index;
  const TypeDescriptor* td = ReqType(req);
  auto word = [&](int32 field) { return StateWord(heap, rec, field); };
  switch (i) {
    case 0:
    case 1: {
      int32 n;
      if (!GetNum(td, req->data, kNumU32, &n)) return NoFit(i);
      // The number is unsigned, so one that reads as negative here is really a huge one and
      // becomes 16000, not 1. A plain 0 becomes 1.
      n = uInt32(n) > uInt32(kAttrMaxCount) ? kAttrMaxCount : std::max(n, 1);
      return SetShownCount(heap, table, n, i == 0);
    }
    case 2: {
      bool v;
      if (!GetBoolean(req, &v)) return NoFit(i);
      // Nothing to do when the displays already are as asked, which avoids a needless new layout.
      if (v == !PartsAllHidden(heap, table, kTablePartIndex)) return 0;
      (void)SetPartsVisible(heap, table, kTablePartIndex, v ? 1 : 0);
      return kResInvalidated | kResElementSize | kResRelayout;
    }
    case 3:
    case 4: {
      bool v;
      if (!GetBoolean(req, &v)) return NoFit(i);
      // The layout is about to change under the edit text, so a running edit is committed first.
      // The header, origin and scroll bar attributes share this step.
      CommitFirst(heap, table);
      const int16 bar = i == 3 ? kTablePartVScroll : kTablePartHScroll;
      if (v != !PartsAllHidden(heap, table, bar)) TableShowScrollBar(heap, table, bar, v ? 1 : 0);
      return kResInvalidated | kResElementSize;
    }
    case 5:
    case 6: {
      bool v;
      if (!GetBoolean(req, &v)) return NoFit(i);
      CommitFirst(heap, table);
      const uInt32 bit = i == 5 ? kTableRowHeaders : kTableColumnHeaders;
      if (v == ((Flags(heap, table) & bit) != 0)) return 0;
      ObjHdr(heap, table)->flags ^= bit;
      return Redraw(heap, table, req);
    }
    case 7: {
      int32 v;
      if (!GetNum(td, req->data, kNumU32, &v)) return NoFit(i);
      if (uInt32(v) > kAttrMaxColor) return 0;
      SetStateWord(heap, rec, kTSSelColor, v);
      return Redraw(heap, table, req);
    }
    case 8: {
      int32 row, col;
      if (!GetPairValues(req, kNumI32, &row, &col)) return NoFit(i);
      const uInt32 flags = Flags(heap, table);
      row = std::max(row, (flags & kTableColumnHeaders) ? kCellHeader : 0);
      // The header column is allowed only when the row is not the header row, so the corner cannot
      // become the edit cell.
      col = std::max(col, (flags & kTableRowHeaders) && row != kCellHeader ? kCellHeader : 0);
      const TableObject* t = Table(heap, table);
      uInt32 r = 0;
      // The running edit is stored while the edit cell still names the old place. Setting the cell
      // that is already being edited leaves its text alone.
      if ((row != t->cell.editRow || col != t->cell.editCol) && EditsNow(heap, table)) {
        TDeactivate(EditText(heap, table), PanelWindow(heap) != nullptr ? 1 : 0);
        r |= TableCommitEdit(heap, table, 0);
      }
      SetEditCell(heap, table, row, col);
      if (TableScrollToEditCell(heap, table, 0) == 1) r |= Redraw(heap, table, req);
      if (HoldsFocus(heap, table)) (void)TableBeginEdit(heap, table, nullptr, nullptr);
      // The data change from the commit is taken out of the answer to the attribute write.
      return r & ~uInt32(kResDataChanged);
    }
    case 11: {
      int32 row, col;
      if (!GetPairValues(req, kNumU32, &row, &col)) return NoFit(i);
      CommitFirst(heap, table);
      row = std::max(row, 0);
      col = std::max(col, 0);
      if (row == word(kTSOriginRow) && col == word(kTSOriginCol)) return 0;
      SetStateWord(heap, rec, kTSOriginRow, row);
      SetStateWord(heap, rec, kTSOriginCol, col);
      return Redraw(heap, table, req);
    }
    case 14:
    case 17: {
      int32 a, b;
      if (!GetPairValues(req, kNumI32, &a, &b)) return NoFit(i);
      a = std::max(a, 0);
      b = std::max(b, 0);
      int32 s[4] = {word(kTSSelection), word(kTSSelection + 4), word(kTSSelection + 8), word(kTSSelection + 12)};
      auto span = [](int32 from, int32 to) {
        const int64_t d = int64_t(to) - from;
        return int32(std::min<int64_t>(d < 0 ? -d : d, INT32_MAX));
      };
      if (i == 14) {
        // Moving the start keeps the size: rows 2 to 5 moved to 10 become 10 to 13. The size is
        // worked out in 64 bits and without its sign, so reversed ends do no harm.
        const int32 rows = span(s[0], s[2]), cols = span(s[1], s[3]);
        s[0] = a;
        s[1] = b;
        s[2] = AddSat(a, rows);
        s[3] = AddSat(b, cols);
      } else {
        s[2] = AddSat(s[0], a);
        s[3] = AddSat(s[1], b);
      }
      return uInt32(TableSetSelection(heap, table, s, int32(req->hiddenOnPath), int32(req->greyedOnPath)));
    }
    case 20:
    case 21: {
      if (!StringArrayType(td)) return NoFit(i);
      Handle src = nullptr;
      std::memcpy(&src, req->data, sizeof src);
      const int32 field = i == 20 ? kTSRowHeaders : kTSColHeaders;
      Handle headers = StateHandle(heap, rec, field);
      const MgErr e = CopyArrayHandle(td, src, &headers);
      // The handle is written back before the error is looked at, because the copy works on the
      // local variable and may have put a new handle there even if it failed later.
      std::memcpy(*GetFPDataSpace(heap) + rec + field, &headers, sizeof headers);
      if (e != kNoErr) return kResNoMemory;
      return Redraw(heap, table, req);
    }
    case 22: {
      int32 row, col;
      if (!GetPairValues(req, kNumI32, &row, &col)) return NoFit(i);
      // The lower limit is the key for every line, so one write can make a whole row, a whole
      // column or the entire table active. Nothing is redrawn, since the active cell is not shown.
      SetStateWord(heap, rec, kTSActiveRow, std::max(row, kCellEvery));
      SetStateWord(heap, rec, kTSActiveCol, std::max(col, kCellEvery));
      return 0;
    }
    case 25:
    case 26: {
      int32 v;
      if (!GetNum(td, req->data, kNumU32, &v)) return NoFit(i);
      // A text colour must be a plain colour, while a background may also be transparent. Larger
      // numbers are ignored without an error.
      if (uInt32(v) > (i == 25 ? kAttrMaxColor : uInt32(kTransparent))) return 0;
      CellStyle s{};
      s.row = word(kTSActiveRow);
      s.col = word(kTSActiveCol);
      s.textColor = s.backColor = uInt32(v);
      const uInt32 changed = SetTableCellStyle(heap, table, &s, i == 25 ? kCellTextColor : kCellBackColor, 0);
      if (changed == 0 || (changed & kResNoMemory)) return changed;
      Layout l;
      if (!GetLayout(heap, table, &l)) return changed;
      const bool rowShown = LineShown(s.row, l.headRow, l.originRow, l.visRows);
      const bool colShown = LineShown(s.col, l.headCol, l.originCol, l.visCols);
      // Redraws only if the change can be seen: the cell is shown, or a whole line is meant that
      // is shown itself. The style is stored in either case.
      if ((rowShown && (colShown || s.col == kCellEvery)) || (colShown && s.row == kCellEvery))
        return changed | Redraw(heap, table, req);
      return changed;
    }
    case 27:
    case 28:
    case 29: {
      int32 w = 0, h = 0;
      const bool ok = i == 27 ? GetPairValues(req, kNumU32, &w, &h) : GetNum(td, req->data, kNumU32, i == 28 ? &w : &h);
      if (!ok) return NoFit(i);
      auto clamp = [](int32 v) { return uInt32(v) > uInt32(kAttrMaxSize) ? kAttrMaxSize : std::max(v, kAttrMinSize); };
      uInt32 r = 0;
      if (i != 29) {
        // A width belongs to a column as a whole, so the active row plays no part here; the height
        // below is stored for the entire active row in the same way.
        CellStyle s{};
        s.row = kCellEvery;
        s.col = word(kTSActiveCol);
        s.width = clamp(w);
        const uInt32 changed = SetTableCellStyle(heap, table, &s, kCellWidth, 0);
        r |= changed & kResNoMemory;
        // A new size moves the lines after it, so the answer asks for a new layout as well as for
        // the redraw.
        if (changed & ~uInt32(kResNoMemory)) r |= Redraw(heap, table, req) | kResInvalidated | kResRelayout;
      }
      if (i != 28) {
        CellStyle s{};
        s.row = word(kTSActiveRow);
        s.col = kCellEvery;
        s.height = clamp(h);
        const uInt32 changed = SetTableCellStyle(heap, table, &s, kCellHeight, 0);
        r |= changed & kResNoMemory;
        if (changed & ~uInt32(kResNoMemory)) r |= Redraw(heap, table, req) | kResInvalidated | kResRelayout;
      }
      return r;
    }
    default: DbgPrintf("TableAttr: index %ld is not served by the table", long(i)); return 0;
  }
}

}  // namespace

extern "C" {

uInt32 TableAttrRedraw(ObjHeap heap, ObjID table, int32 drawNow, int32 hidden, int32 greyed) {
  if (!Usable(heap, table)) return 0;
  // A table that cannot be seen needs neither drawing nor invalidating; just the change is
  // reported.
  if (hidden != 0) return kResElementSize;
  if (drawNow != 0 && greyed == 0) {
    if (void* value = TableValue(heap, table)) (void)ODisplayVal(heap, table, nullptr, value);
    return kResElementSize;
  }
  (void)OInval(heap, table, 0);
  return kResInvalidated | kResElementSize;
}

uInt32 TableAttr(ObjHeap heap, ObjID table, ObjAttrRequest* req) {
  // The request is checked once here, and so is the state record below, so that ReadAttr and
  // WriteAttr may use the data pointer, the type and rec without tests of their own.
  if (req == nullptr || req->data == nullptr || req->typeBlock == nullptr || *req->typeBlock == nullptr ||
      !Usable(heap, table))
    return 0;
  const int32 rec = StateOffset(heap, table);
  if (rec == 0) {
    DbgPrintf("TableAttr: the table has no state record");
    return 0;
  }
  return req->get ? ReadAttr(heap, table, req, rec) : WriteAttr(heap, table, req, rec);
}

}  // extern "C"
