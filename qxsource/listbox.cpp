// The listbox control (see listbox.h).
//
// Row geometry: with the rows rectangle R, the top row t and the row height h (at least 1), the
// shown row r (t <= r < t + visible rows) spans R.top + (r - t) x h to one row height below. The
// selection lives in the items' flag 0x2; every change is written back into the control's value.
#include "listbox.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "color.h"
#include "data.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "fpinit.h"
#include "fpinval.h"
#include "fppopup.h"
#include "fpselect.h"
#include "image.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelsup.h"
#include "panldisp.h"
#include "panldraw.h"
#include "qxinit.h"
#include "scroll.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {

// Offsets of the label's left edge inside the rows part, used by LBPlaceLabel before it grows the
// rectangle by one pixel: with symbols the label starts 15 - 1 = 14 pixels in, with left-justified
// text 4 - 1 = 3.
constexpr int32 kSymbolIndent = 15, kLeftTextIndent = 4;
// The justification field of a text's mode. The row drawing takes 0 as left (a left margin) and
// 0x10 as right (a right margin); another value gets neither margin.
constexpr uInt32 kJustifyMask = 0x30, kJustifyRight = 0x10;
// A bit of the label's text mode that WriteAttr flips together with kListboxNoScrollBar, so the
// two must stay in step.
constexpr uInt32 kTextModeScrollBar = 0x1000;
constexpr uInt32 kVIStateOperateIndicators = 0x80000;
// The high half of gCurrTrack.state while no row anchors the drag. Rows are packed there in 16
// bits, so this value is not available as a row number.
constexpr uInt32 kNoAnchor = 0xFFFF;
constexpr int32 kPathDone = 4;  // a path frame whose work an earlier level did
// Result bit set when a double-click chose a row, and also when tracking moved the top row.
constexpr uInt32 kResChosen = 0x10000;

// Track modes of gCurrTrack.state's low half.
enum : uInt32 {
  kTrackNone = 0,
  kTrackScrollBar = 1,
  kTrackSingle = 2,
  // A provisional mode: the first selectable row that the drag reaches turns it into select or
  // deselect, or into single when the listbox does not allow several rows.
  kTrackExtend = 4,
  kTrackSelect = 5,
  kTrackDeselect = 6
};

// Symbol k (1..30) shows built-in picture kSymbolCodes[k - 1].
constexpr int16 kSymbolCodes[kListboxSymbolCount] = {2019, 2076, 2077, 2020, 2022, 2021, 2023, 2081, 2082, 2078,
                                                     2079, 2080, 2017, 2008, 2009, 2012, 2014, 2013, 2015, 2016,
                                                     2018, 2069, 2073, 2074, 2075, 2010, 2011, 2066, 2070, 2071};

Listbox* LB(ObjHeap heap, ObjID lb) { return PanelObj<Listbox>(heap, lb); }
// Requires the object to be at least as large as a Listbox, so the fields read through LB lie
// inside it.
bool Usable(ObjHeap heap, ObjID lb) { return ObjIDInUse(heap, lb, int32(sizeof(Listbox))); }
uInt32 Flags(ObjHeap heap, ObjID lb) { return LB(heap, lb)->listFlags; }
// Held at 1 or more because the height is used as a divisor, in LBTrackMouse and LBSetVisibleRows
// among others.
int32 RowHeight(ObjHeap heap, ObjID lb) { return std::max<int32>(LB(heap, lb)->rowHeight, 1); }
int32 Visible(ObjHeap heap, ObjID lb) { return std::max<int32>(LB(heap, lb)->visibleRows, 0); }
bool Hidden(ObjHeap heap, ObjID id) { return (ObjHdr(heap, id)->flags & kObjHidden) != 0; }

// Returns 0 both for a listbox without a label and for an id that is no longer a label-sized
// object, so callers need a single test.
ObjID ItemLabel(ObjHeap heap, ObjID lb) {
  ObjID l = LB(heap, lb)->itemLabel;
  return l != 0 && ObjIDInUse(heap, l, int32(sizeof(LabelObject))) ? l : 0;
}
TextRecord LabelText(ObjHeap heap, ObjID lb) {
  ObjID l = ItemLabel(heap, lb);
  return l != 0 ? PanelObj<LabelObject>(heap, l)->text : nullptr;
}
ObjID Content(ObjHeap heap, ObjID lb) { return OFindPart(heap, lb, kListboxContentID, 0); }

// The LStr of a row's text, length 0 for a text handle too short for what it claims.
int32 TextOf(Handle text, const uInt8** chars) {
  *chars = nullptr;
  // The characters are not copied: *chars points into the handle's block and goes stale when that
  // handle is resized or disposed. It is null whenever the length is 0 because of a bad handle.
  if (text == nullptr || *text == nullptr) return 0;
  const int32 size = DZGetHandleSize(text);
  if (size < 4) return 0;
  int32 n;
  std::memcpy(&n, *text, 4);
  // The subtraction cannot go below zero because size is at least 4 here. A 9-byte handle that
  // claims 5 characters gives 5; one that claims 6 gives 0.
  if (n < 0 || n > size - 4) return 0;
  *chars = reinterpret_cast<const uInt8*>(*text) + 4;
  return n;
}

// One flag is enough because LBNormalizeItemFlags sets it for separators and for disabled rows
// alike.
bool Selectable(const ListboxItem& it) { return (it.flags & kLBItemUnselectable) == 0; }

// The value's address in the data space (the i32, or the array handle's slot), null for none.
void* ValueAddr(ObjHeap heap, ObjID lb) {
  // The cast through uInt32 keeps an address with its top bit set from being sign-extended when it
  // is widened to a pointer.
  return reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, lb, 0, kGetDataValue, nullptr))));
}


// The replacement clock set by SetListboxClockSeam; while it is null the time comes from
// MilliTicks. Typeahead and mouse repeat both read the time through Now.
uInt32 (*gClock)();
uInt32 Now() { return gClock != nullptr ? gClock() : MilliTicks(); }

// The typeahead: the time of the last character (0 none), the characters typed.
uInt32 gTypeTime;
// The typed characters belong to no particular listbox: there is one buffer for the whole program,
// which is why focus changes and mouse presses on rows must end the typeahead.
int32 gTypeLength;
uInt8 gTypeBuffer[kListboxTypeaheadMax];
// The press that started the present tracking: its modifiers and the repeat clock.
uInt32 gPressModifiers;
// The time of the last repeat step. The press sets it, and tracking ignores moves until the repeat
// interval has passed since then.
uInt32 gRepeatClock;
// Whether the scroll bar's press took its thumb: the thumb then follows every move.
bool gThumbDrag;

bool IsKey(const ObjReply* r) { return r->key.event.code == weKey || r->key.event.code == weKeyRepeat; }
int16 KeyOf(const ObjReply* r) { return int16(r->key.event.data[4] & 0xFFFF); }
Point PointOf(const WEvent* e) {
  Point p;
  std::memcpy(&p, &e->data[0], 4);
  return p;
}

// Stores and nothing more: callers that want the rows redrawn call LBScrollTo afterwards, which
// draws from the stored top row.
void StoreTop(ListboxData* d, int32 top) { d->topRow = int16(top); }

// Takes the keyboard mark off its row, redrawing it.
void Unmark(ObjHeap heap, ObjID lb, ListboxData* d) {
  // Walks all the rows instead of stopping at the first marked one, so no second mark can survive.
  int32 n = 0;
  ListboxItem* items = LBItems(d, &n);
  for (int32 i = 0; i < n; ++i)
    if (items[i].flags & kLBItemMarked) {
      // The flag goes before the drawing because LBDrawRow paints the frame from the flag.
      items[i].flags &= ~kLBItemMarked;
      LBDrawRow(heap, lb, d, i);
    }
}

// Sets or clears one flag of a row; true when it changed (the row redrawn when draw).
bool SetRowFlag(ObjHeap heap, ObjID lb, ListboxData* d, int32 row, uInt32 flag, bool on, bool draw) {
  // The result lets callers report a data change for real changes alone. A row outside the list is
  // not an error: it gives false and touches nothing.
  int32 n = 0;
  ListboxItem* items = LBItems(d, &n);
  if (row < 0 || row >= n || ((items[row].flags & flag) != 0) == on) return false;
  // The exclusive-or sets or clears correctly because the test above has established that the flag
  // differs from the wanted state.
  items[row].flags ^= flag;
  if (draw) LBDrawRow(heap, lb, d, row);
  return true;
}

// The rectangles of one row: text, left (symbol column or margin, may be empty), right margin.
struct RowRects {
  // Together the three rectangles cover the whole row without overlap. left and right hold
  // something meaningful for drawing just when hasLeft or hasRight is set; otherwise they still
  // equal the full row.
  Rect text, left, right;
  bool hasLeft, hasRight;
};
RowRects SplitRow(const Rect& row, bool symbols, uInt32 justify) {
  RowRects r{row, row, row, false, false};
  // The symbol column takes the place of the left margin, so left-justified text beside symbols
  // gets no extra margin.
  if (symbols) {
    r.left.right = int16(row.left + kListboxSymbolWidth);
    r.text.left = r.left.right;
    r.hasLeft = true;
  } else if ((justify & kJustifyMask) == 0) {
    r.left.right = int16(row.left + kListboxTextMargin);
    r.text.left = r.left.right;
    r.hasLeft = true;
  }
  // Independent of the left side: right-justified text beside symbols has both a symbol column and
  // a right margin.
  if ((justify & kJustifyMask) == kJustifyRight) {
    r.right.left = int16(row.right - kListboxTextMargin);
    r.text.right = r.right.left;
    r.hasRight = true;
  }
  return r;
}
// Moves all three pieces by the same height, which lets ListboxDrawContents split the first row
// once and reuse that split for the rows below.
void MoveDown(RowRects* r, int32 h) {
  RectOffset(&r->text, 0, int16(h));
  RectOffset(&r->left, 0, int16(h));
  RectOffset(&r->right, 0, int16(h));
}
void PaintBack(const Rect& r, RGBColor c, RGBColor bw) {
  Rect p = r;
  // An empty rectangle returns before a pen is selected.
  if (RectIsEmpty(&p)) return;
  (void)DSelectNormPen(c, bw);
  (void)DPaintRect(&p);
}

// One pass of drawing rows: the label's font (released at the end), justification and sets.
class RowPainter {
 public:
  RowPainter(ObjHeap heap, ObjID lb, int32 blink) : heap_(heap), lb_(lb) {
    TextRecord t = LabelText(heap, lb);
    // TGetFontRef hands out a reference that the destructor gives back. Without a label the font
    // stays 0 and nothing is released.
    font_ = t != nullptr ? TGetFontRef(t) : FontNumber(0);
    justify_ = t != nullptr ? TGetMode(t) & kJustifyMask : 0;
    symbols_ = (Flags(heap, lb) & kListboxSymbols) != 0;
    LBGetColors(heap, lb, &normal_, &selected_, &disabled_, blink);
  }
  ~RowPainter() {
    if (font_ != 0) TDisposeFont(font_);
  }
  // Not copyable, because two painters holding the same font reference would both dispose of it.
  RowPainter(const RowPainter&) = delete;
  RowPainter& operator=(const RowPainter&) = delete;
  RowRects Split(const Rect& row) const { return SplitRow(row, symbols_, justify_); }
  void Draw(const ListboxItem& it, const RowRects& r) const {
    // The disabled colours win over the selected ones, so a row that is both shows as disabled.
    // Separators use the disabled set too, which makes their line grey.
    const ListboxColors* set = (it.flags & (kLBItemDisabled | kLBItemSeparator)) ? &disabled_
                               : (it.flags & kLBItemSelected)                    ? &selected_
                                                                                 : &normal_;
    LBDrawItem(&it, &r.text, r.hasLeft ? &r.left : nullptr, r.hasRight ? &r.right : nullptr, font_, justify_, set,
               symbols_ ? 1 : 0);
  }

 private:
  ObjHeap heap_;
  ObjID lb_;
  FontNumber font_ = 0;
  uInt32 justify_ = 0;
  bool symbols_ = false;
  ListboxColors normal_{}, selected_{}, disabled_{};
};

// With rows.top 20, top row 5 and height 16, row 7 spans 20 + 2 x 16 = 52 to 68. The bottom is
// taken from the new top, so the two assignments must stay in this order.
Rect RowRect(const Rect& rows, int32 row, int32 top, int32 h) {
  Rect r = rows;
  r.top = int16(rows.top + (row - top) * h);
  r.bottom = int16(r.top + h);
  return r;
}

// When another object covers the rows part, painting a row directly would draw over that object.
// LBDrawRow then invalidates the area instead.
bool ContentOverlapped(ObjHeap heap, ObjID lb) {
  ObjID c = Content(heap, lb);
  return c != 0 && (ObjHdr(heap, c)->flags & kObjOverlapped) != 0;
}

}  // namespace

extern "C" {

// ---- Records, value and geometry ----

ListboxData* LBGetData(ObjHeap heap, ObjID lb) {
  // Returns a pointer into the data space's handle, not a copy. It goes stale if the data space is
  // resized, so callers fetch it again after work that may allocate.
  if (!Usable(heap, lb)) return nullptr;
  // Offset 0 means that the listbox has no record.
  const uInt32 off = LB(heap, lb)->itemOffset;
  Handle ds = GetFPDataSpace(heap);
  if (off == 0 || ds == nullptr || *ds == nullptr) return nullptr;
  const int32 size = DZGetHandleSize(ds);
  // The size is compared with the record first, so the unsigned subtraction cannot wrap around and
  // let a large offset pass.
  if (size < int32(sizeof(ListboxData)) || off > uInt32(size) - sizeof(ListboxData)) return nullptr;
  return reinterpret_cast<ListboxData*>(*ds + off);
}

ListboxItem* LBItems(const ListboxData* d, int32* count) {
  *count = 0;
  // Every refusal leaves the count at 0, so callers may loop over the count without testing the
  // pointer. A null record is accepted for the same reason.
  if (d == nullptr || d->items == nullptr || *d->items == nullptr) return nullptr;
  const int32 size = DZGetHandleSize(d->items);
  if (size < 4) return nullptr;
  int32 n;
  std::memcpy(&n, *d->items, 4);
  // The stored count is limited to the records the handle really holds: a claim of 10 in a block
  // with room for 8 gives 8, and a negative claim gives 0.
  const int32 room = (size - 4) / int32(sizeof(ListboxItem));
  *count = std::clamp(n, 0, room);
  return reinterpret_cast<ListboxItem*>(*d->items + 4);
}

int32 LBSetValue(ObjHeap heap, ObjID lb, const void* value, int32 draw) {
  // Brings the items' selected flags into line with a value, the opposite direction to LBGetValue.
  // Returns 1 when at least one row changed, which does not depend on whether the rows were drawn.
  ListboxData* d = LBGetData(heap, lb);
  int32 n = 0;
  ListboxItem* items = LBItems(d, &n);
  if (n == 0) return 0;
  const bool array = (Flags(heap, lb) & kListboxArrayValue) != 0;
  // The value is read as an i32 or as an array handle according to the listbox's flag, so the type
  // has to agree with that flag before the value is touched.
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(LB(heap, lb)->ddo.typeId));
  if (td == nullptr || td->code != (array ? kTDArray : kTDI32)) {
    (void)MG_FAILURE("LBSetValue: the value's type does not match the listbox");
    return 0;
  }
  // The wanted rows are collected first and compared afterwards, so the order of an array value
  // and duplicates in it make no difference.
  std::vector<uInt8> wanted(size_t(n), 0);
  if (array) {
    Handle a = nullptr;
    if (value != nullptr) std::memcpy(&a, value, sizeof a);
    if (a != nullptr && *a != nullptr && DZGetHandleSize(a) >= 4) {
      int32 k;
      std::memcpy(&k, *a, 4);
      // Limits the claimed length to the elements the handle holds, counted after the 4-byte
      // length.
      k = std::clamp(k, 0, (DZGetHandleSize(a) - 4) / 4);
      for (int32 i = 0; i < k; ++i) {
        int32 row;
        std::memcpy(&row, *a + 4 + 4 * i, 4);
        // Row numbers outside the list are skipped, not clamped, so a value of 9 in a five-row
        // list selects nothing.
        if (row >= 0 && row < n) wanted[size_t(row)] = 1;
      }
    }
  } else {
    // A null value stands for row 0 here, while in the array form it stands for no rows. A value
    // of -1 clears the selection.
    int32 row = 0;
    if (value != nullptr) std::memcpy(&row, value, 4);
    if (row >= 0 && row < n) wanted[size_t(row)] = 1;
  }
  std::vector<int32> changed;
  for (int32 i = 0; i < n; ++i) {
    const uInt32 f = items[i].flags;
    // A disabled row cannot become selected this way. One that is already selected and still
    // wanted keeps its selection.
    if (wanted[size_t(i)] && (f & (kLBItemDisabled | kLBItemSelected)) == 0) {
      items[i].flags |= kLBItemSelected;
      changed.push_back(i);
    } else if (!wanted[size_t(i)] && (f & kLBItemSelected)) {
      items[i].flags &= ~kLBItemSelected;
      changed.push_back(i);
    }
  }
  // Drawing waits until all the flags are settled, and the record is fetched again for each
  // changed row.
  if (draw)
    for (int32 row : changed) LBDrawRow(heap, lb, LBGetData(heap, lb), row);
  return changed.empty() ? 0 : 1;
}

int32 LBGetValue(ObjHeap heap, ObjID lb, void* value, ListboxData* d) {
  // Writes the selection from the items' flags into the value. Nothing is written and 0 is
  // returned when the value already says the same, so callers can use the result as a change
  // report.
  if (value == nullptr || d == nullptr) return 0;
  int32 n = 0;
  ListboxItem* items = LBItems(d, &n);
  if ((Flags(heap, lb) & kListboxArrayValue) == 0) {
    int32 row = -1;
    // Runs from the end and stops at the first hit, so with rows 2 and 5 both selected the value
    // becomes 5. With none selected it is -1.
    for (int32 i = n - 1; i >= 0 && row < 0; --i)
      if (items[i].flags & kLBItemSelected) row = i;
    int32 old;
    std::memcpy(&old, value, 4);
    if (old == row) return 0;
    std::memcpy(value, &row, 4);
    return kResDataChanged;
  }
  std::vector<int32> rows;
  for (int32 i = 0; i < n; ++i)
    if (items[i].flags & kLBItemSelected) rows.push_back(i);
  Handle a = nullptr;
  std::memcpy(&a, value, sizeof a);
  bool changed = false;
  const int32 k = int32(rows.size());
  // The new empty array goes into the caller's slot at once. If no row is selected, the slot ends
  // up with an empty array and the result is still 0.
  if (a == nullptr) {
    a = DZNewHandleClear(4);
    if (a == nullptr) return kResNoMemory;
    std::memcpy(value, &a, sizeof a);
  }
  int32 len = 0;
  if (DZGetHandleSize(a) >= 4) std::memcpy(&len, *a, 4);
  // The handle is resized when the count differs or the block is too small for it. A block that is
  // larger than needed but has the right count is kept.
  if (len != k || DZGetHandleSize(a) < 4 + 4 * k) {
    if (DZSetHandleSize(a, 4 + 4 * k) != kNoErr) return kResNoMemory;
    std::memcpy(*a, &k, 4);
    changed = true;
  }
  // Compares before it writes: with [1, 4] stored and rows 1 and 5 selected, just the second
  // element is replaced and a change is reported.
  for (int32 i = 0; i < k; ++i) {
    int32 old;
    std::memcpy(&old, *a + 4 + 4 * i, 4);
    if (old != rows[size_t(i)]) {
      std::memcpy(*a + 4 + 4 * i, &rows[size_t(i)], 4);
      changed = true;
    }
  }
  return changed ? int32(kResDataChanged) : 0;
}

int32 LBCountItemsWithFlag(ObjHeap heap, ObjID lb, uInt32 mask, int32* first) {
  *first = -1;
  // An item counts when it has at least one bit of the mask. *first is the lowest such row, or -1.
  int32 n = 0, count = 0;
  const ListboxItem* items = LBItems(LBGetData(heap, lb), &n);
  for (int32 i = 0; i < n; ++i)
    if (items[i].flags & mask) {
      if (count++ == 0) *first = i;
    }
  return count;
}
int32 LBCountSelected(ObjHeap heap, ObjID lb, int32* first) {
  return LBCountItemsWithFlag(heap, lb, kLBItemSelected, first);
}
int32 LBFindMarked(ObjHeap heap, ObjID lb, int32* first) {
  return LBCountItemsWithFlag(heap, lb, kLBItemMarked, first);
}

void LBNormalizeItemFlags(ListboxItem* item) {
  // The symbol decides whether a row is a separator: a negative one makes it so. The disabled flag
  // is left alone, so a separator that becomes a normal row again is still disabled if it was
  // before.
  if (item->symbol < 0) {
    item->flags |= kLBItemSeparator | kLBItemUnselectable;
    return;
  }
  // Both flags are cleared first and unselectable is then restored for disabled rows; the reverse
  // order would make disabled rows selectable.
  item->flags &= ~(kLBItemSeparator | kLBItemUnselectable);
  if (item->flags & kLBItemDisabled) item->flags |= kLBItemUnselectable;
}

MgErr LBCheckItemArray(ObjHeap heap, ObjID lb, int32 count) {
  // Gives the item array exactly count records, owning the text handles of the records it drops.
  // New records are all zero: no text, no symbol, no flags. On failure the stored count stays as
  // it was.
  ListboxData* d = LBGetData(heap, lb);
  if (d == nullptr || count < 0) return kErrBadArg;
  // Keeps the byte size computed below within an int32, including the 4 bytes of the count.
  if (count > (0x7FFFFFFF - 4) / int32(sizeof(ListboxItem))) return kErrMemFull;
  const int32 bytes = 4 + count * int32(sizeof(ListboxItem));
  if (d->items == nullptr) {
    Handle h = DZNewHandleClear(bytes);
    if (h == nullptr) return kErrMemFull;
    // Fetched again because the allocation above may have moved the record.
    d = LBGetData(heap, lb);
    d->items = h;
  } else {
    int32 old = 0;
    ListboxItem* items = LBItems(d, &old);
    const int32 keep = std::min(old, count);
    if (DZGetHandleSize(d->items) != bytes) {
      // The dropped records' texts go only once the array has its new size.
      std::vector<Handle> dropped;
      // The handles are noted before the array shrinks, since afterwards the records that held
      // them are no longer inside the block.
      for (int32 i = keep; i < old; ++i)
        if (items[i].text != nullptr) dropped.push_back(items[i].text);
      const int32 before = DZGetHandleSize(d->items);
      if (DZSetHandleSize(d->items, bytes) != kNoErr) return kErrMemFull;
      if (bytes > before) std::memset(*d->items + before, 0, size_t(bytes - before));
      for (Handle h : dropped) DZDisposeHandle(h);
    }
    // Records past the old count (the handle held them already) start cleared.
    if (count > keep)
      std::memset(*d->items + 4 + keep * int32(sizeof(ListboxItem)), 0, size_t(count - keep) * sizeof(ListboxItem));
  }
  // The count is written last, when the records it covers exist and are cleared. The top row is
  // then pulled back if the list became shorter.
  std::memcpy(*d->items, &count, 4);
  (void)LBClampTopRow(heap, lb);
  return kNoErr;
}

int32 LBClampTopRow(ObjHeap heap, ObjID lb) {
  // Returns how far the top row moved and draws nothing. With 10 items, 4 visible rows and top row
  // 8, the top becomes 6 and the result is -2.
  ListboxData* d = LBGetData(heap, lb);
  if (d == nullptr) return 0;
  int32 count = 0;
  (void)LBItems(d, &count);
  const int32 top = d->topRow;
  int32 t = std::min(top, count - Visible(heap, lb));
  // A list shorter than the visible rows makes the difference negative; its top row is 0.
  if (t < 0) t = 0;
  StoreTop(d, t);
  return t - top;
}

int32 LBScrollToRowDelta(ObjHeap heap, ObjID lb, int32 row, int32 mode, const ListboxData* d) {
  // Works out the distance to scroll without storing it. Mode 0 scrolls as little as possible, 1
  // centres the row, 2 puts it at the top and 3 at the bottom; 4 to 6 repeat 1 to 3 for a row that
  // is already in view.
  if (d == nullptr) return 0;
  int32 count = 0;
  (void)LBItems(d, &count);
  const int32 visible = Visible(heap, lb), maxTop = std::max(count - visible, 0), top = d->topRow;
  // Modes 0 to 3 leave the list alone while the row is in view. Modes 4 to 6 skip this test, which
  // paging relies on.
  if (mode >= 0 && mode <= 3 && row >= top && row <= top + visible - 1) return 0;
  const int32 r = PinRange(row, 0, count - 1);
  int32 t;
  switch (mode) {
    // With 20 rows, 5 visible and top row 0, row 12 gives a new top of 12 - 5 + 1 = 8 here, 12 - 2
    // = 10 in mode 1 and 12 in mode 2.
    case 0: t = r < top ? r : r - visible + 1; break;
    case 1:
    case 4: t = r - visible / 2; break;
    case 2:
    case 5: t = r; break;
    case 3:
    case 6: t = r - visible + 1; break;
    default: t = 0; break;
  }
  // A top above the list becomes row 0, whose distance is -top; one too far down becomes the last
  // top that still fills the view.
  return t >= 0 ? std::min(t, maxTop) - top : -top;
}

int32 LBSetVisibleRows(ObjHeap heap, ObjID lb, int32 n) {
  // Resizes the rows part to hold n whole rows and returns 1, or returns 0 when nothing has to
  // change.
  const ObjID content = Content(heap, lb);
  if (!Usable(heap, lb) || content == 0 || n == Visible(heap, lb)) return 0;
  const int32 h = RowHeight(heap, lb);
  Rect r = ObjHdr(heap, content)->bounds;
  if (n < 0) n = 0;
  // Computed in 64 bits because n times the height can exceed an int32. When the bottom would pass
  // the limit, n becomes the number of whole rows that fit above it.
  if (int64_t(n) * h + r.top > kListboxMaxBottom - 1) n = std::max(0, (kListboxMaxBottom - r.top) / h);
  // Tested a second time because the limit may have brought n back to the present number.
  if (n == Visible(heap, lb)) return 0;
  LB(heap, lb)->visibleRows = int16(n);
  // The listbox is invalidated before and after the bounds change, so both the area it leaves and
  // the area it takes are redrawn.
  r.bottom = int16(r.top + n * h);
  (void)OInval(heap, lb, kInvalAll);
  (void)OSetBounds(heap, content, &r, 0);
  (void)OSetBounds(heap, lb, nullptr, int32(kListboxContentID));
  (void)OInval(heap, lb, kInvalAll);
  return 1;
}

int32 LBFitRowHeight(ObjHeap heap, ObjID lb) {
  // Derives the row height from the label's font, then fits the number of rows and the rows part
  // to it. Returns kListboxRefit when the part's bounds changed, and the caller then has to update
  // the listbox's own bounds.
  ObjID content = Content(heap, lb), label = ItemLabel(heap, lb);
  if (content == 0 || label == 0 || PanelObj<LabelObject>(heap, label)->text == nullptr) return 0;
  (void)OInval(heap, lb, kInvalAll);
  FontNumber font = TGetFontRef(PanelObj<LabelObject>(heap, label)->text);
  int16 ascent = 0, descent = 0, leading = 0;
  (void)TGetFontAttrs(font, &ascent, &descent, &leading);
  // The font reference is needed for the measurements alone and is given back before any of the
  // later returns.
  TDisposeFont(font);
  int32 h = ascent + descent + leading;
  if ((Flags(heap, lb) & kListboxSymbols) != 0 && h < kListboxSymbolRowHeight) h = kListboxSymbolRowHeight;
  if (h < 1) h = 1;  // a font without height still gives rows
  Listbox* l = LB(heap, lb);
  if (h == l->rowHeight) return 0;
  l->rowHeight = int16(h);
  Rect r = ObjHdr(heap, content)->bounds;
  // Rounds to the nearest whole number of rows: a part 100 pixels high with rows of 16 gives (100
  // + 8) / 16 = 6 rows, and its height becomes 96.
  int32 visible = (RectHeight(&r) + h / 2) / h;
  if (visible < 0) visible = 0;
  l->visibleRows = int16(visible);
  int16 bottom = int16(r.top + visible * h);
  // The part already ends on a row boundary, so no refit is reported even though the row height
  // changed. The top row is still clamped, because the visible count may be different.
  if (bottom == r.bottom) {
    (void)LBClampTopRow(heap, lb);
    return 0;
  }
  r.bottom = bottom;
  (void)OSetBounds(heap, content, &r, 0);
  (void)OInval(heap, lb, kInvalAll);
  return kListboxRefit;
}

Bool32 LBPlaceLabel(ObjHeap heap, ObjID lb) {
  ObjID content = Content(heap, lb), label = ItemLabel(heap, lb);
  if (content == 0 || label == 0) return 0;
  // Lays the label over the whole rows part, indented to where the text starts. Returns 1 when the
  // label had to move.
  Rect want = ObjHdr(heap, content)->bounds;
  TextRecord text = PanelObj<LabelObject>(heap, label)->text;
  if ((Flags(heap, lb) & kListboxSymbols) != 0) want.left = int16(want.left + kSymbolIndent);
  else if (text != nullptr && (TGetMode(text) & kJustifyMask) == 0) want.left = int16(want.left + kLeftTextIndent);
  RectInset(&want, -1, -1);
  Rect now = ObjHdr(heap, label)->bounds;
  // Unchanged bounds return here, so OSetBounds is not called for a label already in place.
  if (std::memcmp(&now, &want, sizeof(Rect)) == 0) return 0;
  (void)OSetBounds(heap, label, &want, 0);
  return 1;
}

Bool32 LBGetRects(ObjHeap heap, ObjID lb, Rect* rows, Rect* bar) {
  const ObjID content = Usable(heap, lb) ? Content(heap, lb) : 0;
  // Panels without part 26 are refused when they load; one made since gets empty rectangles.
  Rect c = content != 0 ? ObjHdr(heap, content)->bounds : Rect{0, 0, 0, 0};
  // The bar starts as an empty rectangle on the right edge, which is what callers get when no
  // scroll bar is shown.
  Rect b{c.top, c.right, c.bottom, c.right};
  const bool shown = content != 0 && (Flags(heap, lb) & kListboxNoScrollBar) == 0;
  if (shown) {
    // In a part narrower than the scroll bar the rows shrink to zero width instead of turning
    // inside out, and the bar takes the whole part.
    c.right = int16(std::max<int32>(c.left, c.right - ScrollBarWidth()));
    b.left = c.right;
  }
  // Either output may be null when the caller needs just the other one.
  if (rows != nullptr) *rows = c;
  if (bar != nullptr) *bar = b;
  return shown ? 1 : 0;
}

MgErr LBCheckStored(ObjHeap heap, ObjID lb) {
  if (!Usable(heap, lb)) return kErrBadArg;
  // The old part number is accepted as well, because ListboxODrawMethod renumbers such a part when
  // it first draws.
  if (Content(heap, lb) == 0 && OFindPart(heap, lb, kListboxOldContentID, 0) == 0) {
    DbgPrintf("load: listbox 0x%lx has no rows part", (unsigned long)lb);
    return kErrBadArg;
  }
  // The same agreement between flag and value type that LBSetValue demands, tested here once when
  // the panel loads.
  const bool array = (Flags(heap, lb) & kListboxArrayValue) != 0;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(LB(heap, lb)->ddo.typeId));
  if (td == nullptr || td->code != (array ? kTDArray : kTDI32)) {
    DbgPrintf("load: listbox 0x%lx: its value type does not match flag 0x2000", (unsigned long)lb);
    return kErrBadArg;
  }
  return kNoErr;
}

int32 ListboxODisplayValMethod(ObjHeap heap, ObjID lb, void*, void* newValue) {
  if (!Usable(heap, lb)) return 0;
  // The value is shown at once unless the listbox is greyed or display is deferred; in those cases
  // it is invalidated, and the draw that follows takes over the value. A hidden listbox gets its
  // flags updated without drawing.
  if ((ObjHdr(heap, lb)->flags & kObjGreyed) == 0 && gDeferDisplay == 0) {
    (void)LBSetValue(heap, lb, newValue, Hidden(heap, lb) ? 0 : 1);
    return 0;
  }
  (void)OInval(heap, lb, kInvalValue);
  return kResInvalidated;
}

// ---- Drawing ----

void LBGetColors(ObjHeap heap, ObjID lb, ListboxColors* normal, ListboxColors* selected, ListboxColors* disabled,
                 int32 blink) {
  // Without a label the text is black, and without a usable rows part the background is white.
  uInt32 t = kBlack, unused = 0;
  if (TextRecord text = LabelText(heap, lb)) TGetStyle(text, &t, &unused);
  RGBColor b = kWhite;
  const ObjID content = Content(heap, lb);
  if (content != 0 && ObjIDInUse(heap, content, int32(sizeof(CosmeticObject))))
    b = PanelObj<CosmeticObject>(heap, content)->background;
  if (b & 0xFF000000) b = kWhite;  // transparent
  *normal = {t, b, kBlack, kWhite};
  *disabled = {0xCCCCCC, b, kBlack, kWhite};
  if (blink == kDrawNormal || blink == kDrawBlinkOff) {
    // When the highlight colour equals the background or the text, a selected row would not stand
    // out or would be unreadable, so text and background are swapped instead.
    const RGBColor h = DHiliteColor(b);
    *selected = (h == b || h == t) ? ListboxColors{b, t, kWhite, kBlack} : ListboxColors{t, h, kWhite, kBlack};
  } else if (blink == kDrawBlinkOn) {
    // A transparent blink colour falls back to the listbox's own text or background colour.
    const RGBColor fg = BlinkForeColor(), bg = BlinkBackColor();
    *selected = {fg == kTransparent ? t : fg, bg == kTransparent ? b : bg, kWhite, kBlack};
  } else {
    (void)MG_FAILURE("LBGetColors: not a blink state");
    *selected = {b, t, kWhite, kBlack};
  }
}

ImageNumber LBSymbolImage(int32 k) {
  // Symbols outside the table, including the negative ones of separators and 0, give image 0,
  // which LBDrawItem takes as no picture.
  if (k < 1 || k > kListboxSymbolCount) return 0;
  return LookupPictCode(kSymbolCodes[k - 1]);
}

void LBDrawItem(const ListboxItem* it, const Rect* text, const Rect* left, const Rect* right, FontNumber font,
                uInt32 justify, const ListboxColors* c, int32 symbols) {
  // The union of the pieces is the full row; the separator's background and the keyboard mark's
  // frame use it.
  Rect all = *text;
  if (left != nullptr) RectUnion(left, &all);
  if (right != nullptr) RectUnion(right, &all);
  if (it->flags & kLBItemSeparator) {
    PaintBack(all, c->back, c->bwBack);
    const int32 mid = (all.top + all.bottom) / 2;
    (void)DSelectNormPen(c->text, c->bwText);
    // One pixel high at the row's middle and one pixel short of the right edge: a row from 10 to
    // 110 gets a line from 10 to 109. A separator returns here, so it shows neither text nor mark.
    Rect line{int16(mid), all.left, int16(mid + 1), int16(all.left + std::max(0, RectWidth(&all) - 1))};
    (void)DPaintRect(&line);
    return;
  }
  const uInt8* chars = nullptr;
  const int32 n = TextOf(it->text, &chars);
  Rect box = *text;
  PaintBack(box, c->back, c->bwBack);
  // The background is painted before this test, so a row without text still covers what was drawn
  // there.
  if (n > 0 && !RectIsEmpty(&box))
    (void)TBox(&box, (justify & kJustifyMask) | ((it->flags & kLBItemDisabled) ? kTModeDisabled : 0),
               const_cast<uInt8*>(chars), uInt32(n), font, c->text, c->back, c->bwText, c->bwBack);
  if (left != nullptr) {
    PaintBack(*left, c->back, c->bwBack);
    // Without a symbol column the picture is skipped, but the left margin's background has still
    // been painted.
    if (ImageNumber img = symbols ? LBSymbolImage(it->symbol) : 0) {
      Rect ib{};
      (void)IGetBounds(img, &ib);
      if (!RectIsEmpty(&ib)) {
        const int32 w = RectWidth(&ib), h = RectHeight(&ib);
        Rect dst;
        // Centred in the symbol column and then moved one pixel to the right. Vertically the
        // picture is centred on the text rectangle, which has the row's height.
        dst.left = int16(left->left + (kListboxSymbolWidth - w) / 2 + 1);
        dst.top = int16(text->top + (RectHeight(text) - h) / 2);
        dst.right = int16(dst.left + w);
        dst.bottom = int16(dst.top + h);
        (void)IDraw(img, &ib, &dst, c->text, c->back, c->bwText, c->bwBack);
      }
    }
  }
  if (right != nullptr) PaintBack(*right, c->back, c->bwBack);
  // Drawn last and around the full row, so the mark lies over the text, the symbol and the
  // margins.
  if (it->flags & kLBItemMarked) {
    // Without a stipple pen the frame is drawn in plain black.
    const int32 pen = StandardPenNumber(kStdPenStipple);
    if (pen != 0) (void)DSelectPen(pen, kBlack, kWhite);
    else (void)DSelectNormPen(kBlack, kBlack);
    (void)DFrameRect(&all);
  }
}

void ListboxDrawContents(ObjHeap heap, ObjID lb, ListboxData* d, int32 first, int32 last, const Rect* rows,
                         int32 blink) {
  // A null record means that the caller has not fetched it; the listbox's own is used.
  if (d == nullptr) d = LBGetData(heap, lb);
  if (d == nullptr) {
    DbgPrintf("No LBD in ListboxDrawContents!!!");
    return;
  }
  RowPainter paint(heap, lb, blink);
  const int32 h = RowHeight(heap, lb), top = d->topRow;
  int32 n = 0;
  (void)LBItems(d, &n);
  // The requested range is cut to rows that are both in view and in the list. With top row 3, 5
  // visible rows and 6 items, a request for 0 to 10 draws 3 to 5.
  first = std::max(first, top);
  last = std::min({last, top + Visible(heap, lb) - 1, n - 1});
  if (first > last) return;
  RowRects r = paint.Split(RowRect(*rows, first, top, h));
  for (int32 i = first; i <= last; ++i) {
    // Drawing allocates nothing in the data zone, but read the records afresh for each row.
    const ListboxItem* items = LBItems(LBGetData(heap, lb), &n);
    // The count is read again with the records, so the loop ends if the list has become shorter.
    if (i >= n) break;
    paint.Draw(items[i], r);
    MoveDown(&r, h);
  }
}

void LBDrawOneRow(ObjHeap heap, ObjID lb, ListboxData* d, int32 row, const Rect* rowRect, int32 blink) {
  int32 n = 0;
  const ListboxItem* items = LBItems(d, &n);
  // The order of the tests matters: a null record stops the evaluation before topRow is read.
  // Unlike LBDrawRow, this method takes a row out of view as the caller's mistake.
  if (d == nullptr || row < 0 || row >= n || row < d->topRow || row >= d->topRow + Visible(heap, lb)) {
    (void)MG_FAILURE("LBDrawOneRow: the row is not shown");
    return;
  }
  RowPainter paint(heap, lb, blink);
  paint.Draw(items[row], paint.Split(*rowRect));
}

void LBDrawRow(ObjHeap heap, ObjID lb, ListboxData* d, int32 row) {
  if (d == nullptr) {
    (void)MG_FAILURE("LBDrawRow: no ListboxData");
    return;
  }
  int32 n = 0;
  (void)LBItems(d, &n);
  const int32 top = d->topRow;
  // A row out of view is passed over silently, which lets the selection code call this for any row
  // it changes.
  if (row < top || row > std::min(top + Visible(heap, lb), n) - 1) return;
  Rect rows;
  (void)LBGetRects(heap, lb, &rows, nullptr);
  const Rect r = RowRect(rows, row, top, RowHeight(heap, lb));
  // Invalidates just this row's rectangle, so whatever lies on top is redrawn in its proper order.
  if (ContentOverlapped(heap, lb)) {
    InvalPanelRect(heap, &r);
    return;
  }
  LBDrawOneRow(heap, lb, d, row, &r, BlinkState(heap, lb, kDrawNormal));
}

void LBDrawVisibleRows(ObjHeap heap, ObjID lb, int32 blink, int32 drawScrollBar) {
  const ObjID label = ItemLabel(heap, lb);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  // While the label has the key focus it is in use as the row's editor, and drawing the rows would
  // paint over the text being edited.
  if (label != 0 && root != nullptr && root->keyFocus == label) {
    (void)ODraw(heap, label, nullptr, 0, kDrawNormal);  // it is editing a row in place
    return;
  }
  ListboxData* d = LBGetData(heap, lb);
  if (d == nullptr) return;
  Rect rows, bar;
  const bool shown = LBGetRects(heap, lb, &rows, &bar) != 0;
  int32 n = 0;
  (void)LBItems(d, &n);
  const int32 top = d->topRow, visible = Visible(heap, lb);
  if (shown && drawScrollBar) ScrollDrawWhole(&bar, top, visible, n, nullptr, nullptr, 1);
  // The last row is limited by the view and by the list, so a short list leaves the rest of the
  // part as its own drawing left it.
  if (visible >= 1) ListboxDrawContents(heap, lb, d, top, std::min(top + visible - 1, n - 1), &rows, blink);
}

void LBDrawParts(ObjHeap heap, ObjID lb, void* data, int32 blink) {
  const ObjID parts = PanelObj<DataDisplayObject>(heap, lb)->parts;
  // Goes from the end of the part list to its start, so parts earlier in the list are drawn over
  // later ones. The rows follow their own part at once and thus lie under the parts drawn after
  // it.
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))) || Hidden(heap, part)) continue;
    const int16 id = ObjHdr(heap, part)->partId;
    // In the blink's on phase, parts that do not blink are drawn normally.
    const int32 m = blink == kDrawBlinkOn ? (BlinkIsBlinkPart(heap, lb, id) ? kDrawBlinkOn : kDrawNormal) : blink;
    (void)ODraw(heap, part, nullptr, 0, m);
    if (id == kListboxContentID) {
      void* value = data != nullptr ? data : ValueAddr(heap, lb);
      // Takes over the value before the rows are drawn, because the rows are painted from the
      // items' flags. It asks for no drawing since the next call draws them anyway.
      if (value != nullptr) (void)LBSetValue(heap, lb, value, 0);
      LBDrawVisibleRows(heap, lb, blink, 1);
    }
  }
}

int32 ListboxOPopupMethod(ObjHeap heap, ObjID lb, ObjReply* reply) {
  if (reply == nullptr) return 0;
  // The common items only; the listbox still takes a level of its own.
  const int32 r = DDOOPopupMethod(heap, lb, reply);
  if (r == 0) ++reply->popup.level;
  return r;
}

int32 ListboxODrawMethod(ObjHeap heap, ObjID lb, void* data, ObjID siblings, int32 mode) {
  if (!Usable(heap, lb)) return 0;
  // Gives a part with the old number the present one. It has to happen before the drawing below,
  // which finds the rows part by that number.
  if (ObjID old = OFindPart(heap, lb, kListboxOldContentID, 0); old != 0 && Content(heap, lb) == 0) {
    ObjHdr(heap, old)->partId = kListboxContentID;
    DbgPrintf("Mutated kContentRectID to kListboxContentID");
  }
  const Rect r = ObjHdr(heap, lb)->bounds;
  if (!WRectVisible(&r)) return 0;
  // The parts are drawn here with the blink state; the base method then gets the normal mode.
  LBDrawParts(heap, lb, data, BlinkState(heap, lb, mode));
  return DDOODrawMethod(heap, lb, data, siblings, kDrawNormal);
}

int32 ListboxODragOutlineMethod(ObjHeap heap, ObjID lb, ObjHeap panel, uInt32 offset, uInt32 flags) {
  const ObjID frame = OFindPart(heap, lb, kPartContainerFrame, 0);
  // In the default colour the outline follows the container's frame, two pixels outside it. Other
  // cases go to the base method.
  if ((flags & kOutlineFrame) && frame != 0 && IsDefaultColor300(heap, lb)) {
    Rect r = ObjHdr(heap, frame)->bounds;
    RectInset(&r, -2, -2);
    (void)DSelectNormPen(kBlack, kBlack);
    (void)DFrameRect(&r);
    return 0;
  }
  return DDOODragOutlineMethod(heap, lb, panel, offset, flags);
}

void LBRedrawContents(ObjHeap heap, ObjID lb) {
  const ObjID content = Content(heap, lb);
  // A hidden listbox, or one whose rows part is hidden, is not drawn.
  if (!Usable(heap, lb) || content == 0 || Hidden(heap, lb) || Hidden(heap, content)) return;
  // A covered part is invalidated instead of drawn, as in LBDrawRow.
  if (ObjHdr(heap, content)->flags & kObjOverlapped) {
    (void)OInval(heap, content, kInvalAll);
    return;
  }
  (void)ODraw(heap, content, nullptr, 0, kDrawNormal);
  LBDrawVisibleRows(heap, lb, kDrawNormal, 1);
}

void LBScrollTo(ObjHeap heap, ObjID lb, int32 oldTop, int32 newTop, ListboxData* d, int32 drawScrollBar) {
  // The caller must have stored the new top row already: drawing starts from d->topRow, and the
  // two arguments serve to detect that nothing moved.
  if (oldTop == newTop || d == nullptr) return;
  const ObjID content = Content(heap, lb);
  if (content == 0) return;
  if (ObjHdr(heap, content)->flags & kObjOverlapped) {
    const Rect c = ObjHdr(heap, content)->bounds;
    InvalPanelRect(heap, &c);
    return;
  }
  Rect rows, bar;
  const bool shown = LBGetRects(heap, lb, &rows, &bar) != 0;
  int32 n = 0;
  (void)LBItems(d, &n);
  const int32 top = d->topRow, visible = Visible(heap, lb);
  // All the visible rows are painted again; no pixels are shifted from the old position.
  ListboxDrawContents(heap, lb, d, top, std::min(top + visible, n) - 1, &rows, kDrawNormal);
  if (shown && drawScrollBar) ScrollDrawWhole(&bar, top, visible, n, nullptr, nullptr, 1);
}

// ---- Mouse and keys ----

void SetListboxClockSeam(uInt32 (*clock)()) { gClock = clock; }
void LBEndTypeahead() {
  // Time 0 marks that no typeahead is running, which also turns off the left and right arrow keys
  // in LBDoKey.
  gTypeTime = 0;
  gTypeLength = 0;
}

int32 ListboxOEventMethod(ObjHeap heap, ObjID lb, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Usable(heap, lb)) return 0;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  // An indicator cannot be operated unless the VI's state allows it or the object is not an
  // indicator at all.
  const bool locked = (ObjHdr(heap, lb)->flags & kObjIndicator) &&
                      !(vi != nullptr && *vi != nullptr && ((*vi)->state & kVIStateOperateIndicators));
  // The base method decides first; what follows refines its answer for the rows part alone.
  const int32 c = DDOOEventMethod(heap, lb, event, frame, reply);
  if (c == 0 || reply->partId != kListboxContentID) return c;
  Rect rows, bar;
  const bool shown = LBGetRects(heap, lb, &rows, &bar) != 0;
  if (c == kCmdIdle && event->mode == kObjEventIdle) {
    reply->idle.rect = rows;
    if (shown && RectHasPoint(event->where, &bar)) {
      // Over the scroll bar the rectangle in the answer is the single pixel under the pointer,
      // whereas over the rows it is the whole rows area.
      reply->idle.rect = Rect{event->where.v, event->where.h, int16(event->where.v + 1), int16(event->where.h + 1)};
      reply->idle.cursor = -1;
    }
    return kCmdIdle;
  }
  // On a locked listbox a press on the rows becomes a plain hit and starts no tracking. The scroll
  // bar still tracks, so the list can be read.
  if (c == kCmdTrack && locked && RectHasPoint(event->where, &rows)) return kCmdHit;
  return c;
}

uInt32 LBTrackScrollBar(ObjHeap heap, ObjID lb, Point where, const Rect* bar, int32 code, ListboxData* d) {
  int32 n = 0;
  (void)LBItems(d, &n);
  const int32 visible = Visible(heap, lb);
  // Held inside the list before it is handed to ScrollTrack, and stored so that the later
  // comparison uses the same row.
  const int32 top = n > 0 ? std::clamp<int32>(d->topRow, 0, n - 1) : 0;
  StoreTop(d, top);
  const int32 a = ScrollTrack(bar, where, code, top, visible, n, nullptr, nullptr, 1);
  // Decided at the press and kept for the rest of the drag; the doit method uses it to let thumb
  // moves through without waiting.
  if (code == weMouseDown || code == wePopupClick) gThumbDrag = a == 1;
  int32 t = top;
  // The top bit marks a thumb position, and the low 30 bits are the new top row: 0x80000007 means
  // row 7.
  if (uInt32(a) & 0x80000000u) {
    t = int32(uInt32(a) & 0x3FFFFFFF);
  } else {
    switch (a) {
      case 0:
      case 1: return kResGoOn;
      case kScrollUpArrow: t = top - 1; break;
      case kScrollDownArrow: t = top + 1; break;
      // A page moves by one row less than the view, so one row stays in sight: with 5 visible rows
      // and top row 10, paging goes to 6 or 14.
      case kScrollPageUp: t = top - visible + 1; break;
      case kScrollPageDown: t = top + visible - 1; break;
      default: DbgPrintf("LBTrackScrollBar: answer %ld", long(a)); return kResGoOn;
    }
  }
  // A list that does not fill the view stays at row 0; otherwise the last page is the furthest
  // position.
  if (t < 0 || n == 0 || n < visible) t = 0;
  else t = std::min(t, n - visible);
  if (t == top) return kResGoOn;
  StoreTop(d, t);
  // The final 0 leaves the scroll bar out of this redraw.
  LBScrollTo(heap, lb, top, t, d, 0);
  return kResGoOn | kResChosen;
}

uInt32 LBTrackMouse(ObjHeap heap, ObjID lb, const WEvent* event, const Rect* rows, uInt32, ListboxData* d) {
  void* value = ValueAddr(heap, lb);
  if (value == nullptr) return kResNoMemory;
  int32 n = 0;
  ListboxItem* items = LBItems(d, &n);
  if (n == 0) return 0;
  uInt32 result = kResGoOn;
  const uInt32 flags = Flags(heap, lb);
  const bool needsRow = (flags & kListboxNeedsRow) != 0;
  const int32 top = d->topRow, bottom = top + Visible(heap, lb) - 1, h = RowHeight(heap, lb);
  const Point p = PointOf(event);
  // The pointer's height measured from the top of row 0 as if the whole list were laid out, so
  // dividing by the row height gives a row number directly.
  int32 num = p.v + h * top - rows->top;
  // Division rounds toward zero, so without this a pointer just above row 0 would count as row 0:
  // with height 16, -1 becomes -17, and -17 / 16 gives -1.
  if (num < 0) num -= h;
  const int32 raw = num / h;
  // raw can lie outside the list and tells whether the pointer is on a row; row is the nearest
  // existing one.
  int32 row = std::clamp(raw, 0, n - 1);
  LBEndTypeahead();
  Unmark(heap, lb, d);
  items = LBItems(d, &n);
  // The low half holds the mode and the high half the anchor row; both carry over from one mouse
  // event to the next.
  uInt32 mode = gCurrTrack.state & 0xFFFF, anchor = gCurrTrack.state >> 16;
  if (mode != kTrackNone && mode != kTrackSingle && raw >= 0 && raw < n && Selectable(items[raw]) &&
      anchor == kNoAnchor) {
    if (mode == kTrackExtend) {
      // The row where the drag starts decides for the whole drag: starting on a selected row
      // removes rows, starting on an unselected one adds them.
      mode = (items[raw].flags & kLBItemSelected) ? kTrackDeselect : kTrackSelect;
      anchor = uInt32(raw);
      // Where several rows are not allowed, adding a row becomes an ordinary single selection.
      if (mode == kTrackSelect && !(flags & kListboxMultiple)) mode = kTrackSingle, anchor = 0;
    } else {
      DbgPrintf("gCurrTrack.state 0x%08lx", (unsigned long)gCurrTrack.state);
    }
    gCurrTrack.state = mode | (anchor << 16);
  }
  // The distance that brings the pointer's row just into view: with rows 5 to 9 shown, row 12
  // gives 3 and row 3 gives -2.
  const int32 scroll = row < top ? row - top : row > bottom ? row - bottom : 0;
  // Rows are drawn one by one when the list stays in place. When it scrolls, LBScrollTo draws them
  // all, and drawing here would be wasted.
  const bool each = scroll == 0;
  auto set = [&](int32 r, bool on) {
    if (SetRowFlag(heap, lb, d, r, kLBItemSelected, on, each)) result |= kResDataChanged;
  };
  switch (mode) {
    case kTrackNone:
    case kTrackExtend: break;
    case kTrackSingle: {
      // Where no row has to stay selected, dragging off the rows on any side clears the selection.
      if (!needsRow && (raw < 0 || raw >= n || p.h < rows->left || p.h >= rows->right)) {
        row = -1;
      } else if (needsRow && anchor != kNoAnchor && row != int32(anchor)) {
        // Where a row must stay selected, an unselectable row under the pointer is replaced by the
        // nearest selectable one on the way back to the last position. With the anchor at 3 and
        // rows 5 and 6 disabled, a pointer on 6 selects row 4.
        const int32 a = int32(anchor), step = a > row ? 1 : -1;
        while (row != a && !Selectable(items[row])) row += step;
      }
      // In single mode the anchor is the last row reached, and the next move searches back toward
      // it.
      gCurrTrack.state = kTrackSingle | ((row < 0 ? kNoAnchor : uInt32(row)) << 16);
      // When a row is required and the pointer is on one that cannot be selected, the old
      // selection is kept.
      if (!needsRow || (row >= 0 && Selectable(items[row]))) {
        for (int32 i = 0; i < n; ++i)
          if (i != row) set(i, false);
        items = LBItems(d, &n);
        if (row >= 0 && Selectable(items[row])) {
          // Pressing a row that is already selected changes nothing, but with the reselect flag
          // the press itself is reported as a data change. Moves during the drag are not.
          if (!(items[row].flags & kLBItemSelected)) set(row, true);
          else if ((flags & kListboxReselect) && (event->code == weMouseDown || event->code == wePopupClick))
            result |= kResDataChanged;
        }
      }
      break;
    }
    case kTrackSelect:
      // Rows between the anchor and the pointer are added. Rows that an earlier move added stay
      // selected when the pointer comes back.
      for (int32 i = std::min(row, int32(anchor)); i <= std::max(row, int32(anchor)); ++i) {
        items = LBItems(d, &n);
        if ((items[i].flags & (kLBItemSelected | kLBItemUnselectable)) == 0) set(i, true);
      }
      break;
    case kTrackDeselect: {
      const int32 a = int32(anchor);
      // Where the selection may become empty, the whole range from the anchor to the pointer is
      // cleared.
      if (!needsRow) {
        for (int32 i = std::min(row, a); i <= std::max(row, a); ++i) set(i, false);
        break;
      }
      int32 first = -1;
      // Where one row must remain, the number still selected is counted down so that the last one
      // is spared. With rows 2, 3 and 4 selected, a drag from 2 to 4 clears 2 and 3 and keeps 4.
      int32 left = LBCountSelected(heap, lb, &first);
      const int32 step = row >= a ? 1 : -1;
      for (int32 i = a;; i += step) {
        items = LBItems(d, &n);
        if ((items[i].flags & kLBItemSelected) && left > 1) {
          set(i, false);
          --left;
        }
        // The loop can run in either direction, so it ends on reaching the row and not by
        // comparing sizes.
        if (i == row) break;
      }
      // When the last selected row is the one under the pointer, the drag goes on as a single
      // selection, and further moves carry that row along.
      if (left == 1 && (LBItems(d, &n)[row].flags & kLBItemSelected)) gCurrTrack.state = kTrackSingle;
      break;
    }
    default:
      DbgPrintf("trackMode : %d, state 0x%04lx", int(mode), (unsigned long)gCurrTrack.state);
      (void)MG_FAILURE("LBTrackMouse: bad track mode");
      return 0;
  }
  // Done after the flags are set, so the redraw shows the new selection in the scrolled position.
  if (scroll != 0) {
    const int32 old = d->topRow;
    StoreTop(d, old + scroll);
    LBScrollTo(heap, lb, old, old + scroll, d, 1);
    result |= kResChosen;
  }
  // The value is written once, after the switch, and the record and address are fetched afresh for
  // it.
  if (result & kResDataChanged) result |= uInt32(LBGetValue(heap, lb, ValueAddr(heap, lb), LBGetData(heap, lb)));
  return result;
}

int32 LBNextEnabledRow(Handle items, int32 from, int32 limit, int32 key) {
  // A temporary record around the handle, so that LBItems applies its usual checks of size and
  // count.
  ListboxData probe{0, -1, items};
  int32 n = 0;
  const ListboxItem* it = LBItems(&probe, &n);
  limit = std::clamp(limit, 0, std::max(n - 1, 0));
  const int32 step = key == vkUp ? -1 : 1;
  // Starts beside from and returns from itself when no selectable row lies before the limit. With
  // nothing selected (-1), the down key starts at row 0, while the up key finds nothing and
  // returns -1.
  for (int32 r = from + step; step < 0 ? r >= limit : r <= limit; r += step)
    if (r >= 0 && r < n && Selectable(it[r])) return r;
  return from;
}

namespace {
// Folds the letters A to Z alone; bytes outside ASCII are compared as they are.
uInt8 Fold(uInt8 c, bool sensitive) { return sensitive ? c : uInt8(c >= 'A' && c <= 'Z' ? c + 32 : c); }
// Orders two strings as the typeahead does: the common length first, then the shorter first.
int32 CompareText(const uInt8* a, int32 la, const uInt8* b, int32 lb, bool sensitive) {
  for (int32 i = 0; i < std::min(la, lb); ++i) {
    const uInt8 x = Fold(a[i], sensitive), y = Fold(b[i], sensitive);
    if (x != y) return x < y ? -1 : 1;
  }
  return la == lb ? 0 : la < lb ? -1 : 1;
}
}  // namespace

int32 LBTextMatch(int32 length, const uInt8* chars, Handle text, uInt32 keyMode, int32* after) {
  // Tests whether the text begins with the typed characters. *after says that the characters sort
  // after the text: typed "cb" against "cat" gives no match and 1, typed "ca" gives a match and 0.
  const uInt8* t = nullptr;
  const int32 tl = TextOf(text, &t);
  const bool sensitive = (keyMode & kListboxKeyMode) == kListboxCaseSensitive;
  int32 cmp = 0;
  for (int32 i = 0; i < std::min(length, tl) && cmp == 0; ++i) {
    const uInt8 x = Fold(chars[i], sensitive), y = Fold(t[i], sensitive);
    if (x != y) cmp = x < y ? -1 : 1;
  }
  // When the text is a shorter beginning of what was typed, as "ca" is of "cat", the typed
  // characters sort after it.
  if (after != nullptr) *after = (cmp > 0 || (cmp == 0 && tl < length)) ? 1 : 0;
  return cmp == 0 && length <= tl ? 1 : 0;
}

int32 LBTypeaheadFind(uInt32 keyMode, const uInt8* chars, int32 length, const ListboxData* d) {
  // Takes the first selectable row that begins with the characters. Failing that, it takes the row
  // whose text sorts nearest after them, and failing that the nearest before. For "apple", "melon"
  // and "pear", typing "n" finds "pear", and typing "z" finds "pear" too.
  int32 n = 0;
  const ListboxItem* items = LBItems(d, &n);
  const bool sensitive = (keyMode & kListboxKeyMode) == kListboxCaseSensitive;
  int32 above = -1, below = -1;  // the smallest text after the characters, the greatest before
  const uInt8* aboveText = nullptr;
  const uInt8* belowText = nullptr;
  int32 aboveLen = 0, belowLen = 0;
  for (int32 i = 0; i < n; ++i) {
    if (!Selectable(items[i])) continue;
    int32 after = 0;
    // The first match in list order wins, even if a later matching text would sort before it.
    if (LBTextMatch(length, chars, items[i].text, keyMode, &after)) return i;
    const uInt8* t = nullptr;
    const int32 tl = TextOf(items[i].text, &t);
    if (!after) {
      // Strictly smaller, so of equal texts the upper row is kept.
      if (above < 0 || CompareText(t, tl, aboveText, aboveLen, sensitive) < 0) {
        above = i, aboveText = t, aboveLen = tl;
      }
    } else if (above < 0 && (below < 0 || CompareText(t, tl, belowText, belowLen, sensitive) > 0)) {
      below = i, belowText = t, belowLen = tl;
    }
  }
  // The result is -1 when no row can be selected; LBDoKey brings that into range.
  return above >= 0 ? above : below;
}

uInt32 LBDoKey(ObjHeap heap, ObjID lb, ObjReply* reply, ListboxData* d) {
  int32 n = 0;
  ListboxItem* items = LBItems(d, &n);
  if (n == 0) return 0;
  StoreTop(d, std::clamp<int32>(d->topRow, 0, n - 1));
  const uInt32 flags = Flags(heap, lb);
  // Both bits of the mask must be set. The movement keys then carry the keyboard mark and leave
  // the selection alone, and the space bar acts on the marked row.
  const bool km = (flags & kListboxKeyMark) == kListboxKeyMark;
  int32 first = -1, marked = -1;
  const int32 sel = LBCountSelected(heap, lb, &first);
  (void)LBFindMarked(heap, lb, &marked);
  // This is -1 when there is no mark or no selection.
  const int32 cur = km ? marked : first;
  const int32 top = d->topRow, visible = Visible(heap, lb);
  const int16 key = KeyOf(reply);
  const uInt8 ch = uInt8(reply->key.event.data[3] & 0xFF);
  // p is the mode passed to LBScrollToRowDelta below; 0 scrolls just far enough to show the
  // target.
  int32 target = cur, p = 0;
  bool moves = true;  // the target takes the selection (or the mark)
  uInt32 result = 0;
  switch (key) {
    case vkUp:
    case vkDown:
      target = LBNextEnabledRow(d->items, cur, key == vkUp ? 0 : n - 1, key);
      LBEndTypeahead();
      break;
    case vkLeft:
    case vkRight: {
      // The left and right keys step between the rows that match the typed characters, so they do
      // nothing unless a typeahead is running.
      if (gTypeTime == 0) return 0;
      const int32 start = std::clamp(cur, 0, n - 1), step = key == vkLeft ? -1 : 1;
      // Adding n keeps the remainder from being negative: in a five-row list, left from row 0 goes
      // to (0 - 1 + 5) % 5 = 4. The search ends on returning to its start, and the target then
      // stays where it was.
      for (int32 r = (start + step + n) % n; r != start; r = (r + step + n) % n)
        if (Selectable(items[r]) && LBTextMatch(gTypeLength, gTypeBuffer, items[r].text, flags, nullptr)) {
          target = r;
          break;
        }
      break;
    }
    // This key and the other paging keys scroll without touching the selection or the mark.
    case vkHome: target = 0, p = 2, moves = false; break;
    case vkEnd: target = n - visible, p = 2, moves = false; break;
    case vkPageUp: target = std::max(top - visible + 1, 0), p = 5, moves = false; break;
    // The target is normally the last row in view, so the modes that ignore visible rows would not
    // move; mode 5 puts it at the top regardless.
    case vkPageDown: target = std::min(top + visible - 1, n - visible), p = 5, moves = false; break;
    case vkAscii:
      if (ch == ' ') {
        // With exactly one row required, the space bar has nothing it could toggle.
        if ((flags & kListboxSelectMode) == kListboxNeedsRow) return 0;
        target = std::clamp(cur, 0, n - 1);
        moves = false;
        const bool selected = (items[target].flags & kLBItemSelected) != 0;
        // A selected row may be cleared if another remains or none is required, even when it is
        // unselectable. An unselected row may be set only if it is selectable.
        if (cur >= 0 && (!selected || sel > 1 || !(flags & kListboxNeedsRow)) &&
            (selected || Selectable(items[target]))) {
          items[target].flags ^= kLBItemSelected;
          result |= kResDataChanged;
          LBDrawRow(heap, lb, d, target);
        }
        break;
      }
      if (ch == 10) {
        // Records the choice if exactly one row is selected; the later read of attribute 7
        // collects it.
        if (sel == 1) d->chosenRow = int16(first);
        LBEndTypeahead();
        return 0;
      }
      {
        const uInt32 now = Now();
        // After too long a pause the characters start a new search. The unsigned difference stays
        // right when the clock wraps around.
        if (gTypeTime == 0 || now - gTypeTime > kListboxTypeaheadMs) gTypeLength = 0;
        // A clock reading of 0 is stored as 1, since 0 means that no typeahead is running.
        gTypeTime = now != 0 ? now : 1;
        // With the buffer full the character is dropped and the target stays at the current row,
        // while the time is still renewed.
        if (gTypeLength < kListboxTypeaheadMax) {
          gTypeBuffer[gTypeLength++] = ch;
          target = LBTypeaheadFind(flags, gTypeBuffer, gTypeLength, d);
        }
        target = std::clamp(target, 0, n - 1);
        p = 1;
      }
      break;
    default: LBEndTypeahead(); return 0;
  }
  // Computed before the rows change, because it decides whether they are drawn one by one or by
  // the scroll at the end.
  const int32 delta = LBScrollToRowDelta(heap, lb, target, p, d);
  if (moves && target != cur && target >= 0 && target < n) {
    const uInt32 flag = km ? kLBItemMarked : kLBItemSelected;
    // The other rows lose the flag before the target gets it, so at most one row holds it
    // afterwards.
    for (int32 i = 0; i < n; ++i)
      if (i != target) (void)SetRowFlag(heap, lb, d, i, flag, false, delta == 0);
    (void)SetRowFlag(heap, lb, d, target, flag, true, delta == 0);
    if (!km) result |= kResDataChanged;
  }
  // A moved mark is not a data change, so in mark mode the movement keys leave the value
  // untouched.
  if (result & kResDataChanged) (void)LBGetValue(heap, lb, ValueAddr(heap, lb), d);
  if (delta != 0) {
    const int32 old = d->topRow;
    StoreTop(d, old + delta);
    LBScrollTo(heap, lb, old, old + delta, d, 1);
  }
  return result;
}

uInt32 ListboxODoitMethod(ObjHeap heap, ObjID lb, ObjPathFrame* frame, int32 command, ObjReply* record) {
  // The base method runs first, and its result bits are kept and added to in the branches below.
  uInt32 r = DDOODoitMethod(heap, lb, frame, command, record);
  if ((r & 0x4000) || r == kResNoMemory || !Usable(heap, lb) || frame == nullptr || record == nullptr) return r;
  ListboxData* d = LBGetData(heap, lb);
  if (d == nullptr) {
    DbgPrintf("ListboxODoitMethod: no ListboxData");
    return r;
  }
  if (frame->state == kPathDone) return r;
  if (command == kCmdText && frame->state == kPathEnd && IsKey(record)) {
    const int16 key = KeyOf(record);
    const bool leaves =
        key == kKeyNextControl || key == kKeyPreviousControl || key == kKeyBound || key == kKeyTakeFocus;
    // These keys finish the work in the listbox, so the typed characters and the keyboard mark are
    // dropped.
    if (leaves || key == vkEnter || key == vkFinish) {
      LBEndTypeahead();
      Unmark(heap, lb, d);
    }
    if (r & kResTabNext) return r;
    // A key withdraws an earlier choice; within LBDoKey the line-feed character can set a new one.
    LBGetData(heap, lb)->chosenRow = -1;
    if (leaves) return r | kResGoOn;
    return r | LBDoKey(heap, lb, record, LBGetData(heap, lb));
  }
  if (command != kCmdTrack || record->partId != kListboxContentID) return r;
  // The part's own doit named itself the tracked object: the listbox tracks.
  gCurrTrack.heap = heap;
  gCurrTrack.object = lb;
  Rect rows, bar;
  const bool shown = LBGetRects(heap, lb, &rows, &bar) != 0;
  const WEvent* e = &record->key.event;
  const Point p = PointOf(e);
  switch (e->code) {
    case weMouseDown:
    case wePopupClick: {
      // A new press forgets the earlier choice, so a row reported as chosen comes from this press
      // or a later one.
      d->chosenRow = -1;
      gCurrTrack.state = kTrackNone;
      // Kept for the whole drag: later moves and the release use the press's modifiers, not their
      // own.
      gPressModifiers = e->data[2];
      // Starts the repeat interval at the press, so the first repeated step comes one interval
      // later.
      gRepeatClock = Now();
      if (shown && RectHasPoint(p, &bar)) {
        gCurrTrack.state = kTrackScrollBar;
        return LBTrackScrollBar(heap, lb, p, &bar, e->code, d);
      }
      const uInt32 flags = Flags(heap, lb);
      // Shift extends when several rows are allowed. It also works where the selection may be
      // empty, because there a shift-press on the selected row clears it.
      const bool extend = (gPressModifiers & wmShift) && ((flags & kListboxMultiple) || !(flags & kListboxNeedsRow));
      gCurrTrack.state = (extend ? kTrackExtend : kTrackSingle) | (kNoAnchor << 16);
      return LBTrackMouse(heap, lb, e, &rows, gPressModifiers, d);
    }
    case weMouseUp:
    case weTrackEnd: {
      if (gCurrTrack.state != 0) {
        if ((gCurrTrack.state & 0xFFFF) == kTrackScrollBar) {
          r = LBTrackScrollBar(heap, lb, p, &bar, e->code, d);
        } else if ((gPressModifiers & wmDoubleClick) && RectHasPoint(p, &rows)) {
          int32 first = -1;
          // A double-click counts as a choice when exactly one row is selected; with several rows
          // selected it chooses none.
          if (LBCountSelected(heap, lb, &first) == 1) {
            r |= kResChosen;
            LBGetData(heap, lb)->chosenRow = int16(first);
          }
        }
      }
      // Closes the path at the listbox and cuts off the frame below, since the tracking has ended.
      frame->state = kPathEnd;
      frame->index = 0;
      frame[1].kind = 0;
      const ObjHeapHdrExtension* root = HeapRoot(heap);
      // The release gives the listbox the key focus unless it already has it, so that keys reach
      // LBDoKey.
      if (root != nullptr && root->keyFocus != lb) {
        VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(root->vi);
        if (root->dialogWatches != 0 &&
            !(vi != nullptr && *vi != nullptr && ((*vi)->state & kVIStateOperateIndicators)))
          InvalObjRect(heap, lb);
        (void)SetKeyFocus(heap, lb, 0, nullptr);
      }
      // Tracking ends when this bit is absent, whatever the scroll bar's last answer was.
      return r & ~uInt32(kResGoOn);
    }
    case weMouseMove:
    case weMouseIdle: {
      // A dragged thumb follows every move (its release only ends the drag); the arrows, the page
      // areas and the rows step once per repeat interval.
      const bool onBar = (gCurrTrack.state & 0xFFFF) == kTrackScrollBar;
      if (!(onBar && gThumbDrag)) {
        const uInt32 now = Now();
        // The signed view of the difference keeps the comparison working when the clock wraps
        // around.
        if (int32(now - gRepeatClock) < TrackTimeoutMs()) return r;
        gRepeatClock = now;
      }
      if (onBar) return LBTrackScrollBar(heap, lb, p, &bar, e->code, d);
      if (gCurrTrack.state != 0) r = LBTrackMouse(heap, lb, e, &rows, gPressModifiers, d);
      return r;
    }
    default: return r;
  }
}

}  // extern "C"

// ---- Attributes ----

namespace {

const TypeDescriptor* ReqType(const ObjAttrRequest* req) {
  return reinterpret_cast<const TypeDescriptor*>(*req->typeBlock + req->typeOffset);
}
// Relies on the numeric type codes forming one unbroken run from kTDI8 to kTDCExt.
bool IsNum(const TypeDescriptor* td) { return td != nullptr && td->code >= kTDI8 && td->code <= kTDCExt; }
// The element descriptor of a one-dimensional array descriptor, else null.
const TypeDescriptor* ArrayElem(const TypeDescriptor* td) {
  // The descriptor must reach past byte 10, where the element's descriptor starts in an array of
  // one dimension; the number of dimensions is at byte 4.
  if (td == nullptr || td->code != kTDArray || td->size < 10 + kTDHeadSize) return nullptr;
  int16 dims;
  std::memcpy(&dims, reinterpret_cast<const uInt8*>(td) + 4, 2);
  if (dims != 1) return nullptr;
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + 10);
}
// Converts the caller's number, of whichever numeric type, into the 32-bit type asked for. Returns
// false without touching *v when the data is not a number.
bool GetI32(const ObjAttrRequest* req, int32 type, int32* v) {
  const TypeDescriptor* td = ReqType(req);
  if (!IsNum(td)) return false;
  NumConvert(td->code, req->data, type, v);
  return true;
}
bool PutI32(const ObjAttrRequest* req, int32 type, int32 v) {
  const TypeDescriptor* td = ReqType(req);
  if (!IsNum(td)) return false;
  NumConvert(type, &v, td->code, req->data);
  return true;
}
bool GetBool(const ObjAttrRequest* req, bool* v) {
  const TypeDescriptor* td = ReqType(req);
  if (td->code != kTDBoolean) return false;
  uInt16 w;
  std::memcpy(&w, req->data, 2);
  *v = (w & 0x8000) != 0;
  return true;
}
bool PutBool(const ObjAttrRequest* req, bool v) {
  if (ReqType(req)->code != kTDBoolean) return false;
  const uInt16 w = v ? 0x8000 : 0;
  std::memcpy(req->data, &w, 2);
  return true;
}

// The caller's array at the request's slot: its handle (null: empty), count and element size.
struct CallerArray {
  // The slot is kept and not the handle, so that Resize can store a newly allocated handle where
  // the caller will find it.
  Handle* slot;
  const TypeDescriptor* elem;
  int32 elemSize;
  int32 Count() const {
    Handle h = *slot;
    if (h == nullptr || *h == nullptr || DZGetHandleSize(h) < 4 || elemSize <= 0) return 0;
    int32 n;
    std::memcpy(&n, *h, 4);
    // The claimed count is cut to the elements that fit in the handle, as LBItems does for the
    // records.
    return std::clamp(n, 0, (DZGetHandleSize(h) - 4) / elemSize);
  }
  // Computed from the handle at each call, so the address must not be kept across a Resize.
  uInt8* At(int32 i) const { return reinterpret_cast<uInt8*>(**slot) + 4 + i * elemSize; }
  // Gives the array n elements; numbers added are zero.
  bool Resize(int32 n) {
    const int32 bytes = 4 + n * elemSize;
    if (*slot == nullptr) {
      Handle h = DZNewHandleClear(bytes);
      if (h == nullptr) return false;
      *slot = h;
    } else {
      const int32 before = DZGetHandleSize(*slot);
      if (before != bytes && DZSetHandleSize(*slot, bytes) != kNoErr) return false;
      // The added bytes are cleared, so new string elements start as null handles, which ReadAttr
      // then fills in.
      if (bytes > before) std::memset(**slot + before, 0, size_t(bytes - before));
    }
    // Written after the resize has succeeded; on failure the array keeps its old count.
    std::memcpy(**slot, &n, 4);
    return true;
  }
};
bool CallerArrayOf(const ObjAttrRequest* req, bool strings, CallerArray* a) {
  const TypeDescriptor* e = ArrayElem(ReqType(req));
  // Refuses an array whose elements are of the other sort, since string elements are handles and
  // numeric ones are plain values of their type's size.
  if (e == nullptr || (strings ? e->code != kTDString : !IsNum(e))) return false;
  *a = CallerArray{reinterpret_cast<Handle*>(req->data), e, strings ? int32(sizeof(Handle)) : TypeDataSize(e)};
  return true;
}

uInt32 NoFit(int32 index) {
  DbgPrintf("ListboxAttr: the value of index %ld does not fit its type", long(index));
  return 0;
}

uInt32 ReadAttr(ObjHeap heap, ObjID lb, ObjAttrRequest* req, ListboxData* d) {
  const int32 i = req->index;
  const uInt32 flags = Flags(heap, lb);
  int32 n = 0;
  ListboxItem* items = LBItems(d, &n);
  bool ok = true;
  switch (i) {
    case 0: ok = PutI32(req, kNumI32, Visible(heap, lb)); break;
    case 1: {
      Rect b{};
      (void)OGetBounds(heap, lb, &b, 0);
      ok = PutI32(req, kNumU32, b.right - b.left);
      break;
    }
    case 2: ok = PutI32(req, kNumI32, int32(flags & kListboxSelectMode)); break;
    case 3: {
      const uInt32 k = flags & kListboxKeyMode;
      // The flag bits are turned into the attribute's numbers: 1 case sensitive, 2 case
      // insensitive, 0 for another setting. WriteAttr maps them back.
      ok = PutI32(req, kNumI32, k == kListboxCaseSensitive ? 1 : k == kListboxCaseInsensitive ? 2 : 0);
      break;
    }
    case 4: ok = PutBool(req, (flags & kListboxNoScrollBar) == 0); break;
    case 5: ok = PutBool(req, (flags & kListboxSymbols) != 0); break;
    case 6: ok = PutI32(req, kNumI32, d->topRow); break;
    case 7:
      ok = PutI32(req, kNumI32, d->chosenRow);
      // Reading consumes the choice: a second read gives -1 until another row is chosen.
      LBGetData(heap, lb)->chosenRow = -1;
      break;
    case 8: {
      CallerArray a;
      if (!CallerArrayOf(req, true, &a)) return NoFit(i);
      const int32 old = a.Count();
      // Texts of elements dropped go; elements added start as empty strings.
      for (int32 k = n; k < old; ++k) {
        Handle h;
        std::memcpy(&h, a.At(k), sizeof h);
        if (h != nullptr) DZDisposeHandle(h);
      }
      if (!a.Resize(n)) return kResNoMemory;
      for (int32 k = 0; k < n; ++k) {
        // The records are fetched again in each round because the allocations in this loop may
        // move them.
        items = LBItems(LBGetData(heap, lb), &n);
        const uInt8* chars = nullptr;
        const int32 len = TextOf(items[k].text, &chars);
        Handle h;
        std::memcpy(&h, a.At(k), sizeof h);
        if (h == nullptr) {
          h = DZNewHandleClear(4);
          if (h == nullptr) return kResNoMemory;
          std::memcpy(a.At(k), &h, sizeof h);
        }
        if (DZSetHandleSize(h, len + 4) != kNoErr) return kResNoMemory;
        items = LBItems(LBGetData(heap, lb), &n);
        // The characters' address is taken again after the resize, which may have moved the item's
        // text.
        TextOf(items[k].text, &chars);
        std::memcpy(*h, &len, 4);
        if (len > 0) std::memcpy(*h + 4, chars, size_t(len));
      }
      break;
    }
    case 9:
    case 10: {
      CallerArray a;
      if (!CallerArrayOf(req, false, &a)) return NoFit(i);
      std::vector<int32> out;
      for (int32 k = 0; k < n; ++k) {
        // Attribute 9 lists one symbol per row, while attribute 10 lists the numbers of the
        // disabled rows and is therefore usually shorter than the list.
        if (i == 9) out.push_back(items[k].symbol);
        else if (items[k].flags & kLBItemDisabled) out.push_back(k);
      }
      if (!a.Resize(int32(out.size()))) return kResNoMemory;
      for (size_t k = 0; k < out.size(); ++k) NumConvert(kNumI32, &out[k], a.elem->code, a.At(int32(k)));
      break;
    }
    default:
      DbgPrintf("bad index in ListboxAttr %ld", long(i));
      (void)MG_FAILURE("ListboxAttr: bad index");
      return 0;
  }
  return ok ? 0 : NoFit(i);
}

// Draws the row now, or asks for the whole listbox to be redrawn.
void RowChanged(ObjHeap heap, ObjID lb, int32 row, bool drawNow, bool* redraw) {
  if (drawNow) LBDrawRow(heap, lb, LBGetData(heap, lb), row);
  else *redraw = true;
}

uInt32 WriteAttr(ObjHeap heap, ObjID lb, ObjAttrRequest* req, ListboxData* d) {
  const int32 i = req->index;
  // Writing whichever attribute withdraws the chosen row, which is also all that a write of
  // attribute 7 does.
  d->chosenRow = -1;
  // Rows are drawn at once if the caller asks for it, nothing on the path is hidden and display is
  // not deferred.
  const bool drawNow = req->updateNow != 0 && req->hiddenOnPath == 0 && gDeferDisplay == 0;
  bool redraw = false;
  uInt32 result = 0;
  Listbox* l = LB(heap, lb);
  switch (i) {
    case 0: {
      int32 v;
      if (!GetI32(req, kNumU32, &v)) return NoFit(i);
      // The number is read as unsigned, so bits that would mean -1 count as a huge value and give
      // the maximum, while 0 gives 1.
      v = (uInt32(v) > uInt32(kListboxMaxBottom)) ? kListboxMaxBottom : std::max(v, 1);
      if (LBSetVisibleRows(heap, lb, v)) {
        result |= kResInvalidated | kResRelayout;
        redraw = true;
      }
      break;
    }
    case 1: {
      int32 w;
      if (!GetI32(req, kNumU32, &w)) return NoFit(i);
      Rect b{};
      (void)OGetBounds(heap, lb, &b, 0);
      // The width is held to at least 64 and to a right edge within the limit.
      if (uInt32(w) < 64) w = 64;
      else if (int64_t(uInt32(w)) + b.left > kListboxMaxBottom) w = kListboxMaxBottom - b.left;
      if (b.right - b.left != w) {
        b.right = int16(std::min<int32>(b.left + w, 32767));
        (void)OInval(heap, lb, kInvalAll);
        (void)OSetBounds(heap, lb, &b, 0);
        (void)OInval(heap, lb, kInvalAll);
        result |= kResInvalidated | kResRelayout;
      }
      break;
    }
    case 2: {
      int32 v;
      if (!GetI32(req, kNumI32, &v)) return NoFit(i);
      // Modes outside 0 to 3 are ignored without an error, since they would spill into other
      // flags.
      if (v >= 0 && v <= 3) l->listFlags = (l->listFlags & ~kListboxSelectMode) | uInt32(v);
      break;
    }
    case 3: {
      int32 v;
      if (!GetI32(req, kNumI32, &v)) return NoFit(i);
      l->listFlags &= ~kListboxKeyMode;
      if (v == 1) l->listFlags |= kListboxCaseSensitive;
      else if (v == 2) l->listFlags |= kListboxCaseInsensitive;
      break;
    }
    case 4: {
      bool v;
      if (!GetBool(req, &v)) return NoFit(i);
      // Acts on a real change alone, because both the flag and the label's mode bit are flipped
      // and not set.
      if (v != ((l->listFlags & kListboxNoScrollBar) == 0)) {
        l->listFlags ^= kListboxNoScrollBar;
        if (TextRecord t = LabelText(heap, lb)) TSetMode(t, TGetMode(t) ^ kTextModeScrollBar, 0);
        redraw = true;
      }
      break;
    }
    case 5: {
      bool v;
      if (!GetBool(req, &v)) return NoFit(i);
      if (v != ((l->listFlags & kListboxSymbols) != 0)) {
        l->listFlags ^= kListboxSymbols;
        // The flag is flipped before this call, since the row height depends on whether symbols
        // are shown. The label is placed last, when the rows part has its new bounds.
        if (LBFitRowHeight(heap, lb) & kListboxRefit) (void)OSetBounds(heap, lb, nullptr, int32(kListboxContentID));
        (void)LBPlaceLabel(heap, lb);
        redraw = true;
      }
      break;
    }
    case 6: {
      int32 v;
      if (!GetI32(req, kNumI32, &v)) return NoFit(i);
      int32 n = 0;
      (void)LBItems(d, &n);
      const int32 hi = n - Visible(heap, lb);
      // The same range that LBClampTopRow enforces, so the last page is the furthest top row that
      // can be set.
      v = hi < 0 ? 0 : std::clamp(v, 0, hi);
      if (v != d->topRow) {
        StoreTop(d, v);
        redraw = true;
      }
      break;
    }
    case 7: break;
    case 8: {
      CallerArray a;
      if (!CallerArrayOf(req, true, &a)) return NoFit(i);
      int32 old = 0;
      (void)LBItems(d, &old);
      const int32 n = a.Count();
      bool changed = n != old;
      // The array gets its new size before the texts are copied, so each row written below has a
      // record.
      if (LBCheckItemArray(heap, lb, n) != kNoErr) return kResNoMemory;
      for (int32 k = 0; k < n; ++k) {
        Handle src;
        std::memcpy(&src, a.At(k), sizeof src);
        int32 count = 0;
        ListboxItem* items = LBItems(LBGetData(heap, lb), &count);
        const uInt8* now = nullptr;
        const uInt8* given = nullptr;
        // Compared before the copy, which overwrites the old text.
        const int32 nl = TextOf(items[k].text, &now), gl = TextOf(src, &given);
        if (items[k].text == nullptr || nl != gl || (gl > 0 && std::memcmp(now, given, size_t(gl)) != 0))
          changed = true;
        // Works on a local copy of the handle and stores it back through a freshly fetched record,
        // because copying the string may allocate and move the records.
        Handle text = items[k].text;
        if (src != nullptr) {
          if (CopyStringHandle(src, &text) != kNoErr) return kResNoMemory;
        } else if (text == nullptr) {
          // A null string from the caller becomes an empty one, so the row owns a text handle
          // either way.
          text = DZNewHandleClear(4);
          if (text == nullptr) return kResNoMemory;
        } else if (DZSetHandleSize(text, 4) != kNoErr) {
          return kResNoMemory;
        } else {
          std::memset(*text, 0, 4);
        }
        LBItems(LBGetData(heap, lb), &count)[k].text = text;
      }
      if (changed) {
        // A list with different texts is shown from its start.
        StoreTop(LBGetData(heap, lb), 0);
        redraw = true;
        // The value may name rows that did not exist until now; applying it again selects them. No
        // drawing here, as the redraw below covers it.
        if (n > old)
          if (void* value = ValueAddr(heap, lb)) (void)LBSetValue(heap, lb, value, 0);
      }
      break;
    }
    case 9: {
      CallerArray a;
      if (!CallerArrayOf(req, false, &a)) return NoFit(i);
      const int32 given = a.Count();
      int32 n = 0;
      ListboxItem* items = LBItems(d, &n);
      for (int32 k = 0; k < n; ++k) {
        int32 v = 0;
        // Rows beyond the caller's array get symbol 0.
        if (k < given) NumConvert(a.elem->code, a.At(k), kNumI32, &v);
        if (v == items[k].symbol) continue;
        // Crossing zero turns a row into a separator or back, so its flags have to be worked out
        // again.
        const bool sign = (v < 0) != (items[k].symbol < 0);
        items[k].symbol = v;
        if (sign) LBNormalizeItemFlags(&items[k]);
        // Without the symbol column a new picture is invisible, so just a change to or from a
        // separator needs drawing.
        if ((l->listFlags & kListboxSymbols) || sign) RowChanged(heap, lb, k, drawNow, &redraw);
        items = LBItems(LBGetData(heap, lb), &n);
      }
      break;
    }
    case 10: {
      CallerArray a;
      if (!CallerArrayOf(req, false, &a)) return NoFit(i);
      int32 n = 0;
      (void)LBItems(d, &n);
      std::vector<int32> rows;
      for (int32 k = 0; k < a.Count(); ++k) {
        int32 v = 0;
        NumConvert(a.elem->code, a.At(k), kNumI32, &v);
        if (v >= 0 && v < n) rows.push_back(v);
      }
      // Sorted so that one pass over the rows can follow the list: [4, 1, 4] becomes [1, 4, 4],
      // and the step over smaller entries also passes duplicates.
      if (!rows.empty()) SortArray(rows.data(), int32(rows.size()), 4, CompareI32);
      size_t at = 0;
      for (int32 k = 0; k < n; ++k) {
        while (at < rows.size() && rows[at] < k) ++at;
        const bool wanted = at < rows.size() && rows[at] == k;
        ListboxItem* items = LBItems(LBGetData(heap, lb), &n);
        ListboxItem& it = items[k];
        if (((it.flags & kLBItemDisabled) != 0) == wanted) continue;
        if (wanted) {
          // A row that becomes disabled also loses its selection.
          it.flags |= kLBItemDisabled | kLBItemUnselectable;
          it.flags &= ~kLBItemSelected;
        } else {
          it.flags &= ~(kLBItemDisabled | kLBItemUnselectable);
          // Enabling clears the unselectable flag as well, and this call puts it back for a
          // separator.
          LBNormalizeItemFlags(&it);
        }
        RowChanged(heap, lb, k, drawNow, &redraw);
      }
      break;
    }
    default: DbgPrintf("bad index in ListboxAttr %ld", long(i)); break;
  }
  // With something hidden on the path nothing is invalidated here.
  if (redraw && req->hiddenOnPath == 0) {
    (void)OInval(heap, lb, kInvalValue);
    result |= 0x30000;
  }
  return result;
}

}  // namespace

extern "C" {

int32 CompareI32(const void* a, const void* b) {
  int32 x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  // Compared and not subtracted, since a difference of two far-apart values would overflow.
  return x < y ? -1 : x > y ? 1 : 0;
}

uInt32 ListboxAttr(ObjHeap heap, ObjID lb, ObjAttrRequest* req) {
  ListboxData* d = LBGetData(heap, lb);
  // A listbox without a record or a request without data is left alone, with result 0; both
  // helpers rely on these pointers being present.
  if (d == nullptr || req == nullptr || req->data == nullptr) return 0;
  return req->get ? ReadAttr(heap, lb, req, d) : WriteAttr(heap, lb, req, d);
}

}  // extern "C"
