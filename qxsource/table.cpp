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
#include <initializer_list>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "color.h"
#include "data.h"
#include "dbgtools.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panldraw.h"
#include "panelobj.h"
#include "panelsup.h"
#include "rangebox.h"
#include "scroll.h"
#include "support2.h"
#include "window.h"

namespace {

constexpr int32 kTableObjSize = int32(sizeof(TableObject));
// The TBox mode bits of a cell text besides its justification.
constexpr uInt32 kCellTextMode = 0x408, kCellJustify = 0x30;
// Stored sizes below this are taken as it, so that every cell moves the walk on.
constexpr int32 kMinCellSize = 1;

uInt32 Flags(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->flags; }
bool Hidden(ObjHeap heap, ObjID id) { return (Flags(heap, id) & kObjHidden) != 0; }
Rect Bounds(ObjHeap heap, ObjID id) { return ObjHdr(heap, id)->bounds; }
bool Usable(ObjHeap heap, ObjID table) { return ObjIDInUse(heap, table, kTableObjSize); }
TableObject* Table(ObjHeap heap, ObjID table) { return PanelObj<TableObject>(heap, table); }

// The offset of the table's state record in the panel's data space, 0 when it has none or the
// record does not lie wholly inside it.
int32 StateOffset(ObjHeap heap, ObjID table) {
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = int32(Table(heap, table)->itemOffset);
  if (ds == nullptr || rec <= 0 || int64_t(rec) + kTSSize > DZGetHandleSize(ds)) return 0;
  return rec;
}
int32 StateWord(ObjHeap heap, int32 rec, int32 field) {
  int32 v = 0;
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
  Handle list = rec != 0 ? StateHandle(heap, rec, kTSStyles) : nullptr;
  if (list == nullptr || *list == nullptr) return nullptr;
  const int32 size = DZGetHandleSize(list);
  int32 n = 0;
  if (size >= 4) std::memcpy(&n, *list, 4);
  if (n <= 0 || n > (size - 4) / int32(sizeof(CellStyle))) {
    if (n != 0) DbgPrintf("TableResolveStyle: style list of %ld records in %ld bytes", long(n), long(size));
    return nullptr;
  }
  *count = n;
  return reinterpret_cast<const CellStyle*>(*list + 4);
}

// A resolved cell's sizes, at least kMinCellSize.
CellStyle ResolvedCell(ObjHeap heap, ObjID table, int32 row, int32 col) {
  CellStyle s{};
  s.row = row;
  s.col = col;
  TableResolveStyle(heap, table, &s);
  return s;
}
int32 CellWidth(ObjHeap heap, ObjID table, int32 row, int32 col) {
  const int32 w = ResolvedCell(heap, table, row, col).width;
  return w < kMinCellSize ? kMinCellSize : w;
}
int32 CellHeight(ObjHeap heap, ObjID table, int32 row, int32 col) {
  const int32 h = ResolvedCell(heap, table, row, col).height;
  return h < kMinCellSize ? kMinCellSize : h;
}

// The cell area's colours (part 28: foreground the grid, background the cells).
void AreaColors(ObjHeap heap, ObjID table, RGBColor* fore, RGBColor* back) {
  *fore = kBlack;
  *back = kWhite;
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
  if (area == 0 || !ObjIDInUse(heap, area, int32(sizeof(CosmeticObject)))) return;
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, area);
  *fore = c->foreground;
  *back = c->background;
}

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
  int32 shown = head != 0 ? 0 : 1, at = start + 1;
  if (head != 0) {
    line(start + head, true);
    const int32 second = start + head + 2;
    line(second, false);
    if (second + 2 < end) ++shown;
    at = start + head + 4;
  }
  for (int32 i = origin; at < end; ++i) {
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
  TableObject* t = Table(heap, table);
  t->words48[0] = uInt32(row);
  t->words48[1] = uInt32(col);
  Handle cells = nullptr;
  if (value != nullptr) std::memcpy(&cells, value, sizeof cells);
  if (row >= 0 && col >= 0 && cells == nullptr) return nullptr;
  const int32 at = TableCellOffset(heap, table, cells, 0);
  if (at == 0) return nullptr;
  Handle text = nullptr;
  std::memcpy(&text, reinterpret_cast<const void*>(uintptr_t(uInt32(at))), sizeof text);
  if (text == nullptr || *text == nullptr || DZGetHandleSize(text) < 4) return nullptr;
  const LStr* s = reinterpret_cast<const LStr*>(*text);
  if (s->cnt < 0 || s->cnt > DZGetHandleSize(text) - 4) return nullptr;
  return s;
}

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
  const int32 total = n + 1 > origin + page ? n + 1 : origin + page;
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
  if (StyleRecords(heap, rec, count) == nullptr) return nullptr;
  return StateHandle(heap, rec, kTSStyles);
}
CellStyle* StyleAt(Handle list, int32 i) { return reinterpret_cast<CellStyle*>(*list + 4) + i; }
CellStyle GetStyle(Handle list, int32 i) {
  CellStyle s;
  std::memcpy(&s, StyleAt(list, i), sizeof s);
  return s;
}
void PutStyle(Handle list, int32 i, const CellStyle& s) { std::memcpy(StyleAt(list, i), &s, sizeof s); }

bool AllCells(const CellStyle& s) { return s.row == kCellEvery && s.col == kCellEvery; }
bool WholeRow(const CellStyle& s) { return s.row != kCellEvery && s.col == kCellEvery; }
bool WholeColumn(const CellStyle& s) { return s.row == kCellEvery && s.col != kCellEvery; }

// The font list's handle and its entry count (bounded by the handle), null for none.
Handle FontList(ObjHeap heap, ObjID table, uInt32* count) {
  *count = 0;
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
  uInt8 name[256] = {0};
  int32 size = 0, style = 0, weight = 0;
  if (TGetFontInfo(requested, name, &size, &style, &weight) != kNoErr) mask = 0;
  return TChangeFont(current, name, size, style, weight, mask);
}

CellStyle CurrentStyle(ObjHeap heap, ObjID table, int32 row, int32 col) {
  CellStyle s{};
  s.row = row;
  s.col = col;
  TableGetCellInfo(heap, table, &s);
  return s;
}

// Stores the style of the key with the font made from the key's current font by the mask; the
// other fields are the request's.
uInt32 StoreWithFont(ObjHeap heap, ObjID table, CellStyle s, uInt32 flags, uInt32 mask) {
  if ((flags & kCellFont) == 0) return TableStoreStyle(heap, table, &s, flags);
  const FontNumber font =
      ChangedFont(FontNumber(CurrentStyle(heap, table, s.row, s.col).font), FontNumber(s.font), mask);
  s.font = uInt32(font);
  const uInt32 result = TableStoreStyle(heap, table, &s, flags);
  TDisposeFont(font);
  return result;
}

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
    below[i] = int32(i - kept);
    if (used) {
      const FontNumber f = FontAt(fonts, i);
      std::memcpy(*fonts + 4 + 4 * kept++, &f, 4);
    } else {
      TDisposeFont(FontAt(fonts, i));
    }
  }
  if (kept < nf) {
    for (int32 i = 0; i < n; ++i) {
      CellStyle r = GetStyle(list, i);
      if (r.font < nf) r.font -= uInt32(below[r.font]);
      PutStyle(list, i, r);
    }
    std::memcpy(*fonts, &kept, 4);
    (void)AZSetHandleSize(fonts, int32(4 + 4 * kept));
  }
  AZDisposePtr(reinterpret_cast<Ptr>(below));
}

// The address of the table's value (its array handle) in the data space, null when none.
void* TableValue(ObjHeap heap, ObjID table) {
  const ObjID dco = ObjHdr(heap, table)->owner;
  if (dco == 0 || !ObjIDInUse(heap, dco, int32(sizeof(FPDataControllerObject))) ||
      ObjClassOf(heap, dco) != kClassFPDataController)
    return nullptr;
  Handle ds = nullptr;
  const int32 at = OGetData(heap, dco, table, kGetDataDisplay, &ds);
  if (ds == nullptr || *ds == nullptr || at <= 0 || at > DZGetHandleSize(ds) - 4) return nullptr;
  return *ds + at;
}

}  // namespace

extern "C" {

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
  style->flags = 0;
  if (!Usable(heap, table)) return;
  int32 n = 0;
  const int32 rec = StateOffset(heap, table);
  const CellStyle* list = StyleRecords(heap, rec, &n);
  const int32 r = style->row, c = style->col;
  for (int32 i = 0; i < n; ++i) {
    CellStyle s;
    std::memcpy(&s, list + i, sizeof s);
    const bool rowMatch = s.row == kCellEvery || s.row == r, colMatch = s.col == kCellEvery || s.col == c;
    if (rowMatch && colMatch) (void)MergeCellStyle(&s, style, s.flags);
  }
}

void TableGetCellInfo(ObjHeap heap, ObjID table, CellStyle* style) {
  TableResolveStyle(heap, table, style);
  FontNumber font = StandardFontNumbers[kStdAppFont];
  Handle fonts = Usable(heap, table) ? reinterpret_cast<Handle>(uintptr_t(Table(heap, table)->words48[5])) : nullptr;
  if (fonts != nullptr && *fonts != nullptr) {
    const int32 size = AZGetHandleSize(fonts);
    uInt32 n = 0;
    if (size >= 4) std::memcpy(&n, *fonts, 4);
    if (style->font < n && style->font < uInt32(size - 4) / 4) std::memcpy(&font, *fonts + 4 + 4 * style->font, 4);
  }
  style->font = uInt32(font);
}

int32 CompareCellStyles(const CellStyle* a, const CellStyle* b) {
  const int32 ra = Rank(*a), rb = Rank(*b);
  if (ra != rb) return ra < rb ? -1 : 1;
  const int32 ka = ra == 1 ? a->row : ra == 2 ? a->col : 0, kb = ra == 1 ? b->row : ra == 2 ? b->col : 0;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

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
  if (AZSetHandleSize(fonts, int32(4 + 4 * (n + 1))) != kNoErr) return kErrMemFull;
  // The list holds a reference of each of its fonts.
  const FontNumber held = TChangeFont(font, nullptr, 0, 0, 0, 0);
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
    flags &= ~kCellFont;
    result |= 0x10;
  }
  const CellStyle& s = *style;
  const uInt32 overridden = flags & ~kCellFont;
  int32 target = AllCells(s) ? 0 : -1;
  for (int32 i = 1; i < n; ++i) {
    CellStyle r = GetStyle(list, i);
    if (target < 0 && r.row == s.row && r.col == s.col) target = i;
    const bool cleared = AllCells(s) || (WholeColumn(s) && r.col == s.col && r.row != kCellEvery) ||
                         (WholeRow(s) && r.row == s.row && r.col != kCellEvery);
    if (cleared && !(r.row == s.row && r.col == s.col)) {
      r.flags &= ~overridden;
      PutStyle(list, i, r);
    }
  }
  if (target < 0) {
    if (DZSetHandleSizeClear(list, int32(4 + (n + 1) * int32(sizeof(CellStyle)))) != kNoErr) return result | 0x10;
    CellStyle fresh{};
    fresh.row = s.row;
    fresh.col = s.col;
    target = n++;
    PutStyle(list, target, fresh);
    std::memcpy(*list, &n, 4);
  }
  CellStyle t = GetStyle(list, target);
  result |= MergeCellStyle(&s, &t, flags);
  PutStyle(list, target, t);
  if (target != 0) {
    // Flags whose value the key inherits anyway are dropped.
    uInt32 kept = t.flags;
    t.flags = 0;
    PutStyle(list, target, t);
    CellStyle inherited{};
    inherited.row = s.row;
    inherited.col = s.col;
    TableResolveStyle(heap, table, &inherited);
    CellStyle probe = inherited;
    for (uInt32 bit = kCellFont; bit <= kCellBlink; bit <<= 1) {
      if ((flags & bit) == 0) continue;
      probe = inherited;
      if (MergeCellStyle(&t, &probe, bit) == 0) kept &= ~bit;
    }
    t.flags = kept;
    PutStyle(list, target, t);
  }
  std::vector<CellStyle> sorted(static_cast<size_t>(n));
  std::memcpy(sorted.data(), *list + 4, size_t(n) * sizeof(CellStyle));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CellStyle& a, const CellStyle& b) { return CompareCellStyles(&a, &b) < 0; });
  int32 kept = n;
  while (kept > 1 && sorted[size_t(kept - 1)].flags == 0) --kept;
  std::memcpy(*list + 4, sorted.data(), size_t(kept) * sizeof(CellStyle));
  if (kept < n) {
    std::memcpy(*list, &kept, 4);
    (void)DZSetHandleSize(list, int32(4 + kept * int32(sizeof(CellStyle))));
    result |= 0x10000;
  }
  return result;
}

uInt32 SetTableCellStyle(ObjHeap heap, ObjID table, const CellStyle* style, uInt32 flags, uInt32 fontMask) {
  if (!Usable(heap, table)) return 0;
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
  uInt32 result = StoreWithFont(heap, table, s, flags, fontMask);
  int32 n = 0;
  Handle list = StyleList(heap, table, &n);
  if (list == nullptr) return result;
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
    if (WholeColumn(s) && r.row != kCellEvery && (r.col == kCellEvery || r.col == s.col)) at = r.row;
    else if (WholeRow(s) && r.col != kCellEvery && (r.row == kCellEvery || r.row == s.row)) at = r.col;
    else continue;
    bool seen = false;
    for (int32 k = 0; k < count && !seen; ++k) seen = crossings[k] == at;
    if (!seen) crossings[count++] = at;
  }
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
  if (TableCellSelState(editRow, editCol, sel) == 4) {
    r0 = sel[0] < sel[2] ? sel[0] : sel[2];
    r1 = sel[0] < sel[2] ? sel[2] : sel[0];
    c0 = sel[1] < sel[3] ? sel[1] : sel[3];
    c1 = sel[1] < sel[3] ? sel[3] : sel[1];
    const void* value = TableValue(heap, table);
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
        for (uInt32 i = 0; i < nf; ++i) {
          const FontNumber old = FontAt(fonts, i);
          const FontNumber changed = ChangedFont(old, FontNumber(request->font), request->fontMask);
          std::memcpy(*fonts + 4 + 4 * i, &changed, 4);
          TDisposeFont(old);
        }
        result |= 0x10000;
      }
      flags &= ~kCellFont;
      // A record keeps its font only while it still differs from the one it inherits.
      int32 n = 0;
      Handle list = StyleList(heap, table, &n);
      for (int32 i = 1; i < n; ++i) {
        CellStyle r = GetStyle(list, i);
        if ((r.flags & kCellFont) == 0) continue;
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
  CompactFontList(heap, table);
  (void)OInval(heap, table, 0);
  return result | 0x20000;
}

int32 TableCellSelState(int32 row, int32 col, const int32* sel) {
  const int32 r0 = sel[0] < sel[2] ? sel[0] : sel[2], r1 = sel[0] < sel[2] ? sel[2] : sel[0];
  const int32 c0 = sel[1] < sel[3] ? sel[1] : sel[3], c1 = sel[1] < sel[3] ? sel[3] : sel[1];
  const bool rows = r0 != r1, cols = c0 != c1;
  if (!rows && !cols) return row == r0 && col == c0 ? 1 : 0;
  if (!rows) return row == r0 && col >= c0 && col < c1 ? 2 : 0;
  if (!cols) return col == c0 && row >= r0 && row < r1 ? 3 : 0;
  return row >= r0 && row < r1 && col >= c0 && col < c1 ? 4 : 0;
}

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
  if (blink == kDrawBlinkOn && (style->flags & kCellBlink) && style->blink == kCellBlinking) {
    *text = BlinkForeColor();
    if (*text == kTransparent) *text = areaBack == kTransparent ? kBlack : areaBack;
    *back = BlinkBackColor();
    return;
  }
  *text = style->textColor;
  *back = style->backColor == kTransparent ? areaBack : style->backColor;
}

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
  const RGBColor backPen = bw ? kWhite : areaBack;
  WSavedClip saved;
  WLimitClip(&area, &saved);
  const int32 originRow = StateWord(heap, rec, kTSOriginRow), originCol = StateWord(heap, rec, kTSOriginCol);
  const int32 headH = headRow ? CellHeight(heap, table, kCellHeader, kCellHeader) : 0;
  const int32 headW = headCol ? CellWidth(heap, table, kCellHeader, kCellHeader) : 0;

  if (what & (kTableDrawGrid | kTableDrawAll)) {
    (void)DSelectNormPen(bw ? kBlack : gridColor, kBlack);
    // Horizontal lines, then vertical ones, counting the rows and columns shown; a header's first
    // line stops at the other header.
    const int32 rows = GridAxis(
        area.top, area.bottom, headH, originRow, [&](int32 r) { return CellHeight(heap, table, r, kCellHeader); },
        [&](int32 v, bool first) { HLine(first && headCol ? area.left + headW + 2 : area.left, area.right, v); });
    const int32 cols = GridAxis(
        area.left, area.right, headW, originCol, [&](int32 c) { return CellWidth(heap, table, kCellHeader, c); },
        [&](int32 h, bool first) { VLine(first && headRow ? area.top + headH + 2 : area.top, area.bottom, h); });
    SetStateWord(heap, rec, kTSVisibleRows, rows);
    SetStateWord(heap, rec, kTSVisibleCols, cols);
    // The separators' gaps.
    (void)DSelectNormPen(backPen, kWhite);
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
  for (int32 i = headRow ? -1 : 0; i < visRows && y < area.bottom; ++i) {
    const int32 row = i < 0 ? kCellHeader : originRow + i;
    int32 x = area.left + 1, h = 0;
    for (int32 j = headCol ? -1 : 0; j < visCols && x < area.right; ++j) {
      const int32 col = j < 0 ? kCellHeader : originCol + j;
      CellStyle style{};
      style.row = row;
      style.col = col;
      TableGetCellInfo(heap, table, &style);
      const int32 w = style.width < kMinCellSize ? kMinCellSize : style.width;
      h = style.height < kMinCellSize ? kMinCellSize : style.height;
      const Rect text{int16(y), int16(x), int16(y + h - 2), int16(x + w - 2)};
      Rect frame{int16(y - 1), int16(x - 1), int16(y + h - 1), int16(x + w - 1)};
      const int32 state = TableCellSelState(row, col, sel);
      RGBColor fore, back;
      TableCellColors(heap, table, &style, blink, &fore, &back);
      const LStr* now = CellText(heap, table, newValue, row, col);
      if (what & (kTableDrawBacks | kTableDrawAll)) {
        (void)DSelectNormPen(backPen, kWhite);
        if (now == nullptr) {
          (void)DPaintRect(&frame);
        } else if (state != 4) {
          (void)DFrameRect(&frame);
        }
      }
      if ((what & kTableDrawAll) && row == kCellHeader && col == kCellHeader) {
        (void)DSelectNormPen(bw ? kBlack : gridColor, kBlack);
        VLine(frame.top, frame.bottom + 1, frame.right);
        HLine(frame.left, frame.right + 1, frame.bottom);
      }
      if ((what & (kTableDrawGrid | kTableDrawAll)) && showSel) {
        (void)DSelectNormPen(selColor, kBlack);
        TableDrawSelMark(&frame, state);
      }
      if (now != nullptr) {
        // Taken again after drawing, which may have moved the handles.
        const LStr* before = oldValue != nullptr ? CellText(heap, table, oldValue, row, col) : nullptr;
        now = CellText(heap, table, newValue, row, col);
        static const LStr kNoText = {0, {0}};
        if (oldValue == nullptr || LongStrCompare(before != nullptr ? before : &kNoText, now) != 0) {
          Rect box = text;
          LStr* s = const_cast<LStr*>(now);
          (void)TBox(&box, (uInt32(style.mode) & kCellJustify) | kCellTextMode, s->str, uInt32(s->cnt),
                     FontNumber(style.font), fore, back, kBlack, kWhite);
        }
      }
      x += w + 1 + (col == kCellHeader ? 2 : 0);
    }
    y += h + 1 + (row == kCellHeader ? 2 : 0);
  }
  WRestoreClip(&saved);
  return 0;
}

int32 TableDrawParts(ObjHeap heap, ObjID table, void* value, int32 blink) {
  if (!Usable(heap, table)) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, table)->parts;
  const int32 rec = StateOffset(heap, table);
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))) || Hidden(heap, part)) continue;
    const int16 id = ObjHdr(heap, part)->partId;
    const int32 mode = blink == kDrawBlinkOn ? (BlinkIsBlinkPart(heap, table, id) ? kDrawBlinkOn : kDrawNormal) : blink;
    if (id == kPartRange) {
      int16 status = int16(SetRangeStatus(heap, table, value));
      (void)ODraw(heap, part, &status, 0, mode);
    } else if (id == kTablePartIndex && rec != 0) {
      int32 origin = StateWord(heap, rec, ObjHdr(heap, part)->ordinal == 0 ? kTSOriginCol : kTSOriginRow);
      (void)ODraw(heap, part, &origin, 0, mode);
    } else {
      (void)ODraw(heap, part, nullptr, 0, mode);
    }
    if (id == kTablePartCells) (void)TableDrawCells(heap, table, nullptr, value, kTableDrawGrid, blink);
    if ((id == kTablePartHScroll || id == kTablePartVScroll) && rec != 0)
      DrawBar(heap, part, rec, value, id == kTablePartVScroll);
  }
  return 0;
}

int32 TableODrawMethod(ObjHeap heap, ObjID table, void* value, ObjID siblings, int32 mode) {
  if (!Usable(heap, table)) return 0;
  const Rect r = Bounds(heap, table);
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
  if (Flags(heap, table) & kObjGreyed) {
    (void)OInval(heap, table, 0);
    return 0x20000;
  }
  int32 result = 0;
  const ObjID area = OFindPart(heap, table, kTablePartCells, 0);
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
