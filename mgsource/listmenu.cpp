// List menus: item records, the definition procedure's messages and window events, measuring,
// drawing, placement beside an anchor and scrolling.
#include "listmenu.h"

#include <algorithm>
#include <cstring>

#include "FONTMGR.h"
#include "ansi.h"
#include "dbgtools.h"
#include "device.h"
#include "drawmgr.h"
#include "drawport.h"
#include "memory.h"
#include "scroll.h"
#include "support.h"
#include "window.h"

namespace {

constexpr char kSource[] = "listmenu";

// The record sits in a resizable handle block, so the pointer this gives is good until the next
// resize of that block. Code that inserts, deletes or calls into other menus reads it again
// instead of keeping it.
MenuRec* M(MenuHandle m) { return *m; }

int32 RowHeight(MenuHandle m) { return M(m)->lineHeight + MGetSysColors()->rowMargin; }

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
int32 RoundUp4(int32 n) { return (n + 3) & ~3; }
// Room taken by the length byte and the characters, padded. "Open" needs 1 + 4 = 5 bytes and takes
// 8.
int32 TextArea(const ListMenuItem* it) { return RoundUp4(it->text[0] + 1); }
int32 ItemSize(const ListMenuItem* it) { return kListItemFixed + it->areaSize; }
// What is left of the area after the text, so it is the padded data length and not the length
// first given: 6 bytes of data read back as 8.
int32 DataLength(const ListMenuItem* it) { return it->areaSize - TextArea(it); }
uInt8* DataOf(ListMenuItem* it) { return it->text + TextArea(it); }
// Just the one-character text "-" counts. A longer text starting with a dash is an ordinary item.
bool IsSeparator(const ListMenuItem* it) { return it->text[0] == 1 && it->text[1] == '-'; }

void Failure(int32 line, const char* message) { (void)DBFailure(kSource, line, message); }

// An empty text is answered here as 0, without asking the font manager.
int32 TextWidth(const uInt8* chars, int32 length, FontNumber font) {
  if (length <= 0) return 0;
  FontMetricsRec m{};
  TFontMetrics(chars, length, font, &m);
  return m.width;
}
int32 PWidth(ConstPStr s, FontNumber font) { return TextWidth(s + 1, s[0], font); }

// Case-sensitive comparison of two texts, shorter first on a common start.
int32 ComparePStr(const uInt8* a, int32 na, const uInt8* b, int32 nb) {
  // The common start decides first, byte by byte and unsigned. Only when it is equal does length
  // matter, so "Save" comes before "Save As".
  int32 n = std::min(na, nb);
  for (int32 i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

// The item record at an offset from the items' base (items counted from 1).
ListMenuItem* ItemAt(MenuHandle m, int32 item) {
  // Records vary in length, so reaching item n means stepping over the n - 1 before it. There is
  // no range check: count + 1 gives the end of the last record, and item 1 of an empty menu points
  // at nothing usable.
  auto* it = reinterpret_cast<ListMenuItem*>(MItemsBase(m));
  for (int32 k = 1; k < item; ++k) it = LMNextItem(it);
  return it;
}
// An offset from the block's start stays right when the block moves, which a pointer does not.
// LMInsertItem takes it before it resizes.
int32 OffsetOf(MenuHandle m, int32 item) {
  return int32(reinterpret_cast<uInt8*>(ItemAt(m, item)) - reinterpret_cast<uInt8*>(*m));
}
// The checked form of ItemAt: null for 0, for negative numbers such as special answers, and for
// numbers past the end.
ListMenuItem* Item(MenuHandle m, int32 item) { return item >= 1 && item <= M(m)->count ? ItemAt(m, item) : nullptr; }

// Pointer-resting state of the hit test (one menu is tracked at a time).
struct HitState {
  MenuHandle menu;
  int32 item;
  // Tick at which the pointer came onto the item. A submenu opens once kSubmenuDelayMs has passed
  // since then.
  uInt32 since;
  // The scroll arrow last hit, or 0 when the pointer was on an item or on nothing.
  int32 arrow;
  // Tick of the last scroll step, or of the arrival on the arrow before a first step. It paces the
  // repeat.
  uInt32 lastStep;
};
HitState gHit;

bool OneBitPort() { return DIsBlackWhite() != 0; }

void FillRect(const Rect& r, RGBColor c) {
  // An empty or inverted rectangle is dropped before the pen is touched.
  if (r.top >= r.bottom || r.left >= r.right) return;
  Rect x = r;
  (void)DSelectNormPen(c, kWhite);
  (void)DPaintRect(&x);
}

void Line(int32 h1, int32 v1, int32 h2, int32 v2, RGBColor c) {
  (void)DSelectNormPen(c, kBlack);
  (void)DMoveTo(h1, v1);
  (void)DLineTo(h2, v2);
}

void Triangle(Point a, Point b, Point c, RGBColor color) {
  // The first corner is stored again as the fourth point to close the outline, while the count
  // passed stays 3.
  Point p[4] = {a, b, c, a};
  (void)DSelectNormPen(color, kBlack);
  (void)DPaintPoly(p, 3, 0);
}

// Draws one visible row position (0 the first visible row) as the whole-menu draw or a single
// row draw does.
void DrawRow(MenuHandle m, int32 position, bool highlighted, bool wholeMenu);

// Draws rows through the menu's window when it is open (outside a paint), else the current port.
template <class F> void InMenuWindow(MenuHandle m, F draw) {
  // With no window yet, drawing goes to whatever port is current. Otherwise WSetup and WDone
  // bracket the drawing, with the earlier state in a local. Calls can therefore nest, as when
  // MenuKey scrolls from inside its own drawing.
  WindowRef w = M(m)->window;
  if (!w) {
    draw();
    return;
  }
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  draw();
  WDone(saved);
}

}  // namespace

extern "C" {

void MFitHorizontally(Rect* r, const Rect* screen) {
  constexpr int32 kInset = 4;
  // The right edge already fits, so the one correction left is a push to the right when the left
  // edge is within 4 of the screen's edge.
  if (r->right < screen->right - kInset) {
    if (r->left < screen->left + kInset) RectOffset(r, screen->left + kInset - r->left, 0);
    return;
  }
  // On a screen ending at 640, a menu at 600 to 700 moves by 636 - 700 = -64, to 536 to 636. With
  // hotMenus it moves by its width plus 2 instead, to 498 to 598, and so clears its old place.
  int32 dh = WGetPrefs()->hotMenus ? -(RectWidth(r) + 2) : screen->right - kInset - r->right;
  // The left edge wins over the right: a menu too wide for the screen starts at the screen's left
  // and runs over on the other side.
  if (r->left + dh < screen->left) dh = screen->left - r->left;
  RectOffset(r, dh, 0);
}

void MFitVertically(Rect* r, const Rect* screen) {
  constexpr int32 kInset = 4;
  // With the screen ending at 480, a bottom edge at 490 moves up by 14, to 476.
  if (r->bottom > screen->bottom - kInset) RectOffset(r, 0, screen->bottom - kInset - r->bottom);
}

// Works out where the menu goes and how many rows it can show. sizeRect must hold the full size
// beforehand. On return the menu's height, visibleRows and firstVisibleRow are cut to fit, and out
// holds the place on screen. A positive initial asks for that item to lie over the anchor.
void LMPlaceMenu(MenuHandle menu, const Rect* anchor, int32 flags, const Rect* screen, Rect* out, int32 initial) {
  const int32 count = M(menu)->count;
  int32 first = 1, rows = count;
  *out = M(menu)->sizeRect;
  RectOffset(out, anchor->left - out->left, anchor->top - out->top);
  MFitHorizontally(out, screen);

  // Row height is a divisor below, so it is kept at 1 or more. The 4 added to rows * R throughout
  // is the border, 2 above and 2 below the rows.
  const int32 R = std::max<int32>(1, RowHeight(menu));
  int32 h = RectHeight(&M(menu)->sizeRect);
  int32 below = screen->bottom - anchor->bottom;
  const int32 above = anchor->top - screen->top;
  const int32 screenHeight = RectHeight(screen);
  const int32 i = initial;
  // However little room there is, a menu with items shows one row (the window is then clamped).
  auto fit = [count](int32 n) { return std::max(std::min(count, n), std::min(count, int32(1))); };
  if (i > 0) {
    // Not even one row and the border fit above the anchor, so the menu hangs below it and starts
    // one item before the initial one.
    if (i > 1 && above < R + 4) {
      rows = fit((below - 4) / R);
      h = rows * R + 4;
      first = i - 1;
      out->top = anchor->bottom;
    } else if (i < count && below < R + 4) {
      rows = fit((above - 4) / R);
      h = rows * R + 4;
      // Makes the item after the initial one the last visible row: with item 8 and 5 rows, first
      // is 5 and the rows end at 9.
      first = i - rows + 2;
      out->top = int16(anchor->top - h);
    } else {
      if (h + 4 > screenHeight) {
        // One row less than fits is taken at first. On a screen 480 high with rows of 18, 476 / 18
        // = 26 gives 25 rows. The test further down may add one back.
        rows = fit((screenHeight - 4) / R - 1);
        h = rows * R + 4;
      }
      // Top of the menu if item 1 were shown and the initial item lay at the anchor's top. For
      // item 10, rows of 18 and an anchor at 100 this is 100 - 162 = -62.
      int32 top = anchor->top - (i - 1) * R;
      if (top < screen->top) {
        // Rounds up the rows hidden above the screen. A top of -62 gives (62 + 17) / 18 = 4 rows,
        // so first is 5. The top then moves by 72 to 10, and item 10 is still at 10 + 5 * 18 =
        // 100.
        first = (screen->top - top + R - 1) / R + 1;
      } else if (top + h > screen->bottom) {
        first = (screen->bottom - top - h) / R;
      }
      top += (first - 1) * R;
      // Rows were cut and more than one row's height is still free below, so one more is shown.
      if (count > rows && screen->bottom - (top + h) > R) {
        ++rows;
        h += R;
      }
      out->top = int16(top);
    }
  } else if (h > below) {
    if (RectHeight(anchor) == 0 || !(flags & kPlaceKeepsToAnchor)) {
      // Moves up by what is lacking below, but not past the screen's top. With an empty anchor at
      // 400, a screen of 480 and a height of 184, 80 is free, so the menu goes up 104 to 296 and
      // its ten rows of 18 fit.
      int32 up = std::min(h - below, above);
      RectOffset(out, 0, -up);
      below += up;
    }
    rows = fit(below > 5 * R + 4 ? (below - 4) / R : (anchor->top - screen->top - 4) / R);
    h = rows * R + 4;
    if (rows != 1) (void)MCalcSize(menu);
  }
  // Must follow the MCalcSize call above, since sizing sets the height for all items again and
  // would undo the cut made here.
  M(menu)->sizeRect.bottom = int16(M(menu)->sizeRect.top + h);
  out->bottom = int16(out->top + h);
  // Drawing, hit testing, scrolling and the two arrow tests work from this pair, so it has to
  // agree with the height just set.
  M(menu)->visibleRows = rows;
  M(menu)->firstVisibleRow = first;
}

// ---- Records ----

MgErr LMNewListMenu(MenuHandle* menu, ConstPStr title, int32 menuId) {
  return MNewMenu(menu, title, menuId, ListMenuDefProc, 0);
}

// Entry 1 of the string list is the title and the items start at entry 2. If reading the title
// fails, the menu stays null. If adding items fails, the caller gets the error and also the menu
// with what went in, and still has to dispose of it.
MgErr LMNewFromStrings(Cookie resFile, int32 listId, int32 menuId, MenuHandle* menu) {
  *menu = nullptr;
  uInt8 title[256];
  MG_TRY(RGetIndString(resFile, title, listId, 1));
  MG_TRY(LMNewListMenu(menu, title, menuId));
  return LMAppendItems(resFile, listId, *menu, 2, -1);
}

MgErr LMAppendItems(Cookie resFile, int32 listId, MenuHandle menu, int32 first, int32 count) {
  MgErr result = kNoErr;
  // A negative count means up to the end of the list. The end shows itself as a failed read, which
  // stops the loop without being reported as an error.
  for (int32 entry = first, done = 0; count < 0 || done < count; ++entry, ++done) {
    uInt8 text[256], shown[256];
    if (RGetIndString(resFile, text, listId, entry) != kNoErr) break;
    int32 ch = 0, vk = 0, mods = 0;
    MParseKeyEquiv(text, shown, &ch, &vk, &mods);
    const bool separator = shown[0] == 1 && shown[1] == '-';
    // An item's value is its entry number less one, so with the title in entry 1 the items get 1,
    // 2, 3 and so on. Separators use up a number too.
    MgErr err =
        separator ? LMInsertSeparator(menu, -1, entry - 1) : LMInsertItem(menu, shown, 0, nullptr, 0, -1, entry - 1);
    if (err != kNoErr) {
      // The first error is the one returned, but later entries are still tried.
      if (result == kNoErr) result = err;
      continue;
    }
    // The item was just added at the end, so the count is its number. This line is not reached for
    // a null menu, because the insertion has then failed.
    MSetItemKey(menu, M(menu)->count, ch, vk, mods);
  }
  // Insertions just mark the size as out of date, so one measuring at the end serves the whole
  // batch.
  if (menu) (void)MCalcSize(menu);
  return result;
}

// Opens a gap in the menu's block and builds the record there. The new item goes after item number
// `after`: 0 puts it first and -1 last. The arguments are checked and the block is grown before
// anything is changed, so a failure up to there leaves the menu as it was.
MgErr LMInsertItem(MenuHandle menu, ConstPStr text, int32 checked, const void* data, int32 dataLength, int32 after,
                   int32 value) {
  if (!menu) {
    Failure(__LINE__, "LMInsertItem: no menu");
    return kErrBadArg;
  }
  if (dataLength < 0 || dataLength > kListItemMaxData || (dataLength > 0 && !data)) {
    Failure(__LINE__, "LMInsertItem: bad data length");
    return kErrBadArg;
  }
  const int32 count = M(menu)->count;
  const int32 position = after == -1 ? count : after;
  if (position < 0 || position > count) {
    Failure(__LINE__, "LMInsertItem: position out of range");
    return kErrBadArg;
  }
  uInt8 shown[256];
  static const uInt8 kEmpty[] = {0};
  // Gives the text to show and the mnemonic's place in it, counted from 1, or no positive number
  // when there is none.
  const int32 mnemonic = MParseItemText(text ? text : kEmpty, shown);
  const int32 textArea = RoundUp4(shown[0] + 1), dataArea = RoundUp4(dataLength);
  const int32 size = kListItemFixed + textArea + dataArea;
  Handle h = reinterpret_cast<Handle>(menu);
  const int32 oldSize = AZGetHandleSize(h);
  // Must be worked out while the records are still in their old places. For an append it is simply
  // the end of the block.
  const int32 at = position < count ? OffsetOf(menu, position + 1) : oldSize;
  if (AZSetHandleSize(h, oldSize + size) != kNoErr) return kErrMemFull;
  // Read after the resize, which may have moved the block. The tail is then shifted up with
  // memmove because the two ranges can overlap.
  uInt8* base = reinterpret_cast<uInt8*>(*menu);
  std::memmove(base + at + size, base + at, size_t(oldSize - at));
  // Clears what the shifted records left behind. A new item thus starts with no submenu, shortcut
  // or mnemonic.
  std::memset(base + at, 0, size_t(size));
  auto* it = reinterpret_cast<ListMenuItem*>(base + at);
  it->enabled = 1;
  it->checked = uInt8(checked);
  // Both parts count with their padding: "Open" with 6 data bytes gives 8 + 8 = 16. LMNextItem
  // relies on this sum to find the next record.
  it->areaSize = int16(textArea + dataArea);
  std::memcpy(it->text, shown, size_t(shown[0]) + 1);
  if (dataLength) std::memcpy(DataOf(it), data, size_t(dataLength));
  M(menu)->count = count + 1;
  if (mnemonic > 0) {
    const FontNumber font = M(menu)->font;
    // The underline is the difference between two measured starts of the text. For the third
    // letter, the width of two letters is the offset and the width of three gives its end.
    const int32 offset = mnemonic > 1 ? TextWidth(shown + 1, mnemonic - 1, font) : 0;
    const int32 through = TextWidth(shown + 1, mnemonic, font);
    // Found again from its offset, so that the pointer does not depend on the block staying put
    // during the font calls.
    it = reinterpret_cast<ListMenuItem*>(reinterpret_cast<uInt8*>(*menu) + at);
    it->mnemonicOffset = int16(offset);
    // One less than the letter's width, since the value is used as a distance between line ends.
    // The clamp keeps it within its single byte.
    it->mnemonicWidth = uInt8(std::clamp<int32>(through - offset - 1, 0, 255));
    // Stored in upper case. Mnemonic compares it as it stands, so the character asked for must be
    // in upper case too.
    it->mnemonic = uInt8(ToUpper(shown[mnemonic]));
  }
  it->value = value;
  MInvalSize(menu);
  return kNoErr;
}

// Looks through at most runLength items from start for the sorted place, then leaves the rest to
// LMInsertItem. Items outside that run are not compared, which lets a menu hold several separately
// sorted groups. Unlike in LMInsertItem, text must not be null here.
MgErr LMInsertItemSorted(MenuHandle menu, ConstPStr text, int32 checked, const void* data, int32 dataLength,
                         int32 start, int32 value, int32 runLength, int32 ascending, int32* position) {
  if (!menu) {
    Failure(__LINE__, "LMInsertItemSorted: no menu");
    return kErrBadArg;
  }
  const int32 count = M(menu)->count;
  if (start == -1) start = count;
  const uInt8* key = text + 1;
  int32 keyLength = text[0];
  // Two leading underscores are left out of the comparison when something follows them. The full
  // text is still what gets inserted.
  if (keyLength >= 3 && key[0] == '_' && key[1] == '_') {
    key += 2;
    keyLength -= 2;
  }
  int32 at = std::clamp<int32>(start, 0, count);
  for (int32 n = 0; n < runLength && at < count; ++n) {
    const ListMenuItem* it = ItemAt(menu, at + 1);
    const int32 c = ComparePStr(key, keyLength, it->text + 1, it->text[0]);
    // Stops at the first item that is equal or belongs later. With Apple and Pear in ascending
    // order, Fig passes Apple, stops at Pear and goes in at 1. An equal text ends up after the new
    // one.
    if (c == 0 || (ascending ? c < 0 : c > 0)) break;
    ++at;
  }
  // The number of items before the new one. It is set before the insertion, so it is filled in
  // even if that fails.
  if (position) *position = at;
  return LMInsertItem(menu, text, checked, data, dataLength, at, value);
}

MgErr LMInsertSeparator(MenuHandle menu, int32 after, int32 value) {
  static const uInt8 kDash[] = {1, '-'};
  MG_TRY(LMInsertItem(menu, kDash, 0, nullptr, 0, after, value));
  // The count already includes the separator, hence the - 1 for an append. Being disabled makes
  // keyboard steps pass over it.
  const int32 position = after == -1 ? M(menu)->count - 1 : after;
  ItemAt(menu, position + 1)->enabled = 0;
  return kNoErr;
}

MgErr LMReplaceItem(MenuHandle menu, int32 item, ConstPStr text) {
  // Compiled code calls this: a bad menu or item is refused, never reported as our own failure.
  if (item == 0) return kNoErr;
  if (!menu || !AZIsHandle(reinterpret_cast<Handle>(menu)) || item < 0 || item > M(menu)->count) {
    (void)DbgPrintf("LMReplaceItem: no menu or item %ld out of range", long(item));
    return kErrBadArg;
  }
  ListMenuItem* it = ItemAt(menu, item);
  // The fixed fields and the data are copied out first, because the insertion shifts the old
  // record and may move the whole block.
  const ListMenuItem keep = *it;
  uInt8 data[kListItemMaxData];
  const int32 length = std::clamp<int32>(DataLength(it), 0, kListItemMaxData);
  std::memcpy(data, DataOf(it), size_t(length));
  // The new record goes in first so that the item is not lost when memory is short.
  MG_TRY(LMInsertItem(menu, text, keep.checked, data, length, item - 1, keep.value));
  // The new record took the old one's number and pushed the old one up by one.
  MDeleteItem(menu, item + 1);
  it = ItemAt(menu, item);
  // These fields are not set by insertion, so they are carried over by hand. The item comes out
  // enabled even if it was disabled before.
  it->submenu = keep.submenu;
  it->keyChar = keep.keyChar;
  it->keyModifiers = keep.keyModifiers;
  it->vkey = keep.vkey;
  it->enabled = 1;
  return kNoErr;
}

void LMSetSubmenu(MenuHandle menu, int32 item, MenuHandle submenu) {
  if (!menu || item < 1 || item > M(menu)->count) {
    Failure(__LINE__, "LMSetSubmenu: no menu or item out of range");
    return;
  }
  ItemAt(menu, item)->submenu = submenu;
  // A submenu needs room for its arrow in the width, so the size has to be worked out again.
  MInvalSize(menu);
}

int32 LMFindItemByValue(MenuHandle menu, int32 value) {
  if (!menu) return 0;
  ListMenuItem* it = ItemAt(menu, 1);
  // Steps from record to record instead of calling ItemAt for each number, which would start from
  // the first item every time. If values repeat, the first one wins.
  for (int32 k = 1; k <= M(menu)->count; ++k, it = LMNextItem(it))
    if (it->value == value) return k;
  return 0;
}

// Only the lower end is checked, so the caller must keep item within the count. The pointer is
// good until the menu's block is next resized.
ListMenuItem* LMGetItem(MenuHandle menu, int32 item) {
  if (!menu || item < 1) {
    Failure(__LINE__, "LMGetItem: no menu or item below 1");
    return nullptr;
  }
  return ItemAt(menu, item);
}

ListMenuItem* LMNextItem(ListMenuItem* item) {
  return reinterpret_cast<ListMenuItem*>(reinterpret_cast<uInt8*>(item) + ItemSize(item));
}

void LMDeleteAllItems(MenuHandle menu) {
  WEvent e{};
  e.code = weMenuDeleteAll;
  (void)ListMenuDefProc(&e, menu);
}

// ---- Geometry and scrolling ----

int32 LMRowHeight(MenuHandle menu) { return std::max<int32>(1, RowHeight(menu)); }

void LMRowRect(MenuHandle menu, int32 position, Rect* r) {
  // Position counts visible rows from 0, below the 2-pixel border. With rows of 18, position 3
  // runs from 56 to 74.
  const int32 R = LMRowHeight(menu), top = 2 + position * R;
  *r = WMakeRect(M(menu)->sizeRect.left + 2, top, M(menu)->sizeRect.right - 2, top + R);
}

// A scroll arrow takes the place of a row: the item at the first visible row is covered while this
// holds, as is the one at the last row for the down arrow.
int32 LMUpArrowShown(MenuHandle menu) { return M(menu)->firstVisibleRow > 1 ? 1 : 0; }

int32 LMDownArrowShown(MenuHandle menu) {
  // With first 5, 10 visible rows and 20 items, the last row is 14, so more lies below.
  return M(menu)->firstVisibleRow + M(menu)->visibleRows - 1 < M(menu)->count ? 1 : 0;
}

int32 LMItemChoosable(MenuHandle menu, int32 item) {
  const ListMenuItem* it = Item(menu, item);
  if (!it || !it->enabled || MGetTitleDisabled()) return 0;
  if (!it->submenu) return 1;
  // An item that leads to a submenu with no items cannot be chosen, even though it is enabled.
  return M(it->submenu)->count >= 1 ? 1 : 0;
}

// Scrolls just far enough to bring the target out from under an arrow or from outside the view,
// and does nothing if it can already be seen. Rows still in view are moved on screen, and just the
// uncovered ones are drawn.
void LMScrollToItem(MenuHandle menu, int32 target) {
  MenuRec* r = M(menu);
  const int32 first = r->firstVisibleRow, last = first + r->visibleRows - 1;
  const bool up = LMUpArrowShown(menu) != 0, down = LMDownArrowShown(menu) != 0;
  const int32 usableFirst = up ? first + 1 : first, usableLast = down ? last - 1 : last;
  int32 shift = 0;  // rows the first visible row moves by
  if (target < usableFirst) {
    shift = -(usableFirst - target - (target == 1 ? 1 : 0));
  } else if (target > usableLast) {
    // With rows 5 to 14 of 20 and both arrows, item 13 is the last usable one. Item 15 needs a
    // shift of 2. Item 20 needs 20 - 13 - 1 = 6, one less than the distance, because the down
    // arrow vanishes at the end and frees its row.
    shift = target - usableLast - (target == r->count ? 1 : 0);
  }
  if (shift == 0) return;
  const int32 R = LMRowHeight(menu), rows = r->visibleRows;
  const MSysColors* sys = MGetSysColors();
  InMenuWindow(menu, [&] {
    Rect inner = M(menu)->sizeRect;
    // The scrolled band leaves out the first and last rows, where the arrows stand still.
    inner.top = int16(inner.top + 2 + R);
    inner.bottom = int16(inner.top + (rows - 2) * R);
    (void)DScrollRect(&inner, 0, -shift * R, 0, sys->menuBack, kWhite);
    // Changed after the pixels have moved and before rows are drawn, since DrawRow turns a
    // position into an item through this field.
    M(menu)->firstVisibleRow += shift;
    const bool nowUp = LMUpArrowShown(menu) != 0, nowDown = LMDownArrowShown(menu) != 0;
    const int32 inView = std::min(std::abs(shift), rows - 2);
    for (int32 k = 0; k < inView; ++k) {
      // Moving forward uncovers rows at the bottom of the band, moving back at its top. With 10
      // rows and a shift of 2, positions 8 and 7 are drawn, or 1 and 2 the other way.
      const int32 position = shift > 0 ? rows - 2 - k : 1 + k;
      DrawRow(menu, position, position + M(menu)->firstVisibleRow == M(menu)->highlighted, false);
    }
    // An end row that shows an arrow before and after looks the same and is left alone. With two
    // rows or fewer there is no band between the ends, so both are drawn.
    if (nowUp != up || rows <= 2) DrawRow(menu, 0, false, false);
    if (nowDown != down || rows <= 2) DrawRow(menu, rows - 1, false, false);
  });
}

void LMScrollStep(MenuHandle menu, int32 down) {
  MenuRec* r = M(menu);
  // Aims at the row covered by the arrow, which is one past the usable rows, so the menu moves by
  // one. Where there is no arrow the row is usable already and nothing moves.
  LMScrollToItem(menu, down ? r->firstVisibleRow + r->visibleRows - 1 : r->firstVisibleRow);
}

// ---- Drawing ----

void LMDrawScrollArrow(const Rect* row, int32 down, RGBColor color) {
  const int32 t = row->top, l = row->left;
  if (down)
    Triangle(Point{int16(t + 4), int16(l + 13)}, Point{int16(t + 4), int16(l + 25)},
             Point{int16(t + 10), int16(l + 19)}, color);
  else
    Triangle(Point{int16(t + 10), int16(l + 13)}, Point{int16(t + 10), int16(l + 25)},
             Point{int16(t + 4), int16(l + 19)}, color);
}

// With both item numbers 0 the whole menu is drawn, with nothing highlighted. Otherwise just the
// visible rows of those two items are, and an item given as both is drawn normal. Numbers outside
// the view are ignored.
void LMDrawItems(MenuHandle menu, int32 normal, int32 highlighted, int32 changesOnly) {
  if (!menu) return;
  MenuRec* r = M(menu);
  const bool whole = normal == 0 && highlighted == 0;
  if (whole && changesOnly) return;
  if (whole) {
    // The background is laid down once here, which is why DrawRow leaves out its own fill for a
    // plain row in a whole draw.
    FillRect(r->sizeRect, OneBitPort() ? kWhite : MGetSysColors()->menuBack);
    ScrollDrawGlyph(&M(menu)->sizeRect, 64);
  }
  const int32 first = M(menu)->firstVisibleRow, rows = M(menu)->visibleRows;
  for (int32 k = 0; k < rows; ++k) {
    const int32 row = first + k;
    const bool arrow = (k == 0 && LMUpArrowShown(menu)) || (k == rows - 1 && LMDownArrowShown(menu));
    if (!whole && row != normal && row != highlighted) continue;
    // In this mode disabled items, and the items of a disabled menu, look the same either way and
    // are skipped.
    if (changesOnly && !arrow) {
      const ListMenuItem* it = Item(menu, row);
      if (!it || !it->enabled || !M(menu)->enabled) continue;
    }
    DrawRow(menu, k, !whole && row == highlighted && row != normal, whole);
  }
}

}  // extern "C"

namespace {

void DrawRow(MenuHandle m, int32 position, bool highlighted, bool wholeMenu) {
  const MSysColors* sys = MGetSysColors();
  const bool bw = OneBitPort();
  Rect row;
  LMRowRect(m, position, &row);
  const int32 rows = M(m)->visibleRows, index = M(m)->firstVisibleRow + position;
  const bool upArrow = position == 0 && LMUpArrowShown(m), downArrow = position == rows - 1 && LMDownArrowShown(m);
  const RGBColor back = bw ? kWhite : sys->menuBack;
  // Visible rows with no item behind them are cleared, so nothing old remains there.
  if (!upArrow && !downArrow && (index < 1 || index > M(m)->count)) {
    FillRect(row, back);
    return;
  }
  if (upArrow || downArrow) {
    if (!wholeMenu) FillRect(row, back);
    // If a single visible row has items on both sides, both tests hold and the down arrow is the
    // one drawn.
    LMDrawScrollArrow(&row, downArrow ? 1 : 0, bw ? kBlack : sys->menuText);
    return;
  }
  const ListMenuItem* it = ItemAt(m, index);
  const bool separator = IsSeparator(it);
  const bool greyed = separator || !M(m)->enabled || !LMItemChoosable(m, index);
  // Depends on the enabled flags and not on LMItemChoosable. An enabled item with an empty submenu
  // thus gets the selection fill together with the greyed text colour.
  const bool hilite = highlighted && !separator && it->enabled && M(m)->enabled;
  RGBColor text = hilite ? (bw ? kWhite : sys->selectionText) : (bw ? kBlack : sys->menuText);
  const RGBColor fill = hilite ? (bw ? kBlack : sys->selection) : back;
  if (greyed) text = bw ? kBlack : sys->buttonShadow;
  if (!wholeMenu || hilite) FillRect(row, fill);
  if (separator) {
    const int32 v = row.top + RectHeight(&row) / 2;
    Line(row.left + 1, v, row.right - 2, v, bw ? kBlack : sys->buttonShadow);
    Line(row.left + 1, v + 1, row.right - 2, v + 1, bw ? kWhite : sys->buttonHilite);
  } else {
    Rect check;
    const ImageNumber image = MGetCheckImage(&check);
    const int32 checkWidth = RectWidth(&check);
    // The check mark's width is kept free on unchecked items too, so the texts line up.
    const int32 textLeft = row.left + checkWidth;
    const int32 lineTop = row.top + (RectHeight(&row) - M(m)->lineHeight) / 2;
    if (it->checked) {
      if (image) {
        Rect dst = check;
        RectOffset(&dst, row.left, row.top + (RectHeight(&row) - RectHeight(&check)) / 2);
        (void)IDraw(image, &check, &dst, text, kTransparent, text, kTransparent);
      } else {
        static uInt8 kStar[] = {'*'};
        Rect box = WMakeRect(row.left, lineTop, textLeft + PWidth(reinterpret_cast<const uInt8*>("\1*"), M(m)->font),
                             lineTop + M(m)->lineHeight);
        (void)TBox(&box, 0, kStar, 1, M(m)->font, text, kTransparent, text, kTransparent);
      }
    }
    // Stops short of the key column, whose width CalcSize stored in the item. The size must
    // therefore have been worked out before the first draw.
    Rect box = WMakeRect(textLeft, lineTop, row.right - it->keyWidth, lineTop + M(m)->lineHeight);
    // Drawing gets a local copy of the text rather than a pointer into the menu's block, which can
    // move.
    uInt8 chars[256];
    std::memcpy(chars, it->text, size_t(it->text[0]) + 1);
    (void)TBoxWithShadow(&box, 0, chars + 1, chars[0], M(m)->font, text, kTransparent, text, kTransparent,
                         bw ? kWhite : sys->buttonHilite, greyed ? 1 : 0);
    const int32 textRight = textLeft + PWidth(it->text, M(m)->font);
    if (it->mnemonic) {
      int16 ascent = 0;
      (void)TGetFontAttrs(M(m)->font, &ascent, nullptr, nullptr);
      // The underline goes one pixel below the baseline, at the offset measured when the item was
      // inserted.
      const int32 h = textLeft + it->mnemonicOffset, v = lineTop + ascent + 1;
      Line(h, v, h + it->mnemonicWidth, v, text);
      if (greyed && !bw) Line(h + 1, v + 1, h + 1 + it->mnemonicWidth, v + 1, sys->buttonHilite);
    }
    // The 5 on either side is the 10 that CalcSize adds to the key column.
    const int32 keyLeft = textRight + 5, keyRight = row.right - 5;
    if (it->submenu) {
      const int32 t = row.top, rr = row.right;
      if (greyed && !bw) Line(rr - 16, t + 11, rr - 12, t + 7, sys->buttonHilite);
      Triangle(Point{int16(t + 3), int16(rr - 17)}, Point{int16(t + 7), int16(rr - 13)},
               Point{int16(t + 11), int16(rr - 17)}, text);
    } else if (it->vkey && keyRight > keyLeft) {
      uInt8 key[256];
      MKeyEquivText(it->keyChar, it->vkey, it->keyModifiers, key);
      // Set against the right edge, but pushed right if it would come closer than 5 to the text.
      Rect kb = WMakeRect(std::max(keyLeft, keyRight - PWidth(key, M(m)->font)), lineTop, keyRight,
                          lineTop + M(m)->lineHeight);
      (void)TBoxWithShadow(&kb, 0, key + 1, key[0], M(m)->font, text, kTransparent, text, kTransparent,
                           bw ? kWhite : sys->buttonHilite, greyed ? 1 : 0);
    }
  }
  // With two colours there is no grey text, so the finished row is dimmed as a last step over
  // everything drawn in it.
  if (bw && greyed) {
    Rect g = row;
    (void)DGrayOutRect(&g, kWhite);
  }
}

// Row k's rectangle in global coordinates, the anchor of a submenu opened from it.
Rect GlobalRow(MenuHandle m, int32 item) {
  Rect r;
  LMRowRect(m, item - M(m)->firstVisibleRow, &r);
  Point a{r.top, r.left}, b{r.bottom, r.right};
  // Without a window the row stays in the menu's own coordinates.
  if (WindowRef w = M(m)->window) {
    WLocalToGlobal(w, &a);
    WLocalToGlobal(w, &b);
  }
  return Rect{a.v, a.h, b.v, b.h};
}

// Takes the highlight off one item and puts it on another. Numbers that are not positive, such as
// 0 for no item, are passed over. The check matters, because LMDrawItems with two zeros would draw
// the whole menu.
void Redraw(MenuHandle m, int32 normal, int32 highlighted) {
  InMenuWindow(m, [&] {
    if (normal > 0) LMDrawItems(m, normal, 0, 0);
    if (highlighted > 0) LMDrawItems(m, 0, highlighted, 0);
  });
}

void CalcSize(MenuHandle m) {
  const FontNumber font = M(m)->font;
  static const uInt8 kWW[] = {2, 'W', 'W'}, kArrow[] = {1, '>'};
  const int32 W = PWidth(kWW, font), A = PWidth(kArrow, font);
  int32 widest = 1;
  auto* it = reinterpret_cast<ListMenuItem*>(MItemsBase(m));
  for (int32 k = 1; k <= M(m)->count; ++k, it = LMNextItem(it)) {
    int32 t = PWidth(it->text, font), key = 0;
    if (it->vkey) {
      uInt8 text[256];
      // The letter W stands in for the real key character while measuring, and the result is at
      // least as wide as "WW". Shortcuts with the same modifiers thus get the same column width
      // whatever their letter.
      MKeyEquivText(it->keyChar ? 'W' : 0, it->vkey, it->keyModifiers, text);
      key = std::max(PWidth(text, font), W);
    } else if (it->submenu) {
      key = A;
    }
    if (key) {
      key += 10;
      t += key;
    }
    it->keyWidth = int16(key);
    widest = std::max(widest, t);
  }
  Rect check;
  (void)MGetCheckImage(&check);
  // A widest row of 80 with a check mark 12 wide gives 80 + 12 + 16 = 108, unless the menu's own
  // minimum is larger.
  const int32 width = std::max(widest + RectWidth(&check) + 16, M(m)->minWidth);
  // The height for all items plus the border, before LMPlaceMenu cuts it to the screen.
  const int32 height = M(m)->count * LMRowHeight(m) + 4;
  RectSet(&M(m)->sizeRect, 0, 0, int16(width), int16(height));
}

// Looks for the item whose character, key code and modifiers in words 6, 7 and 5 all match, going
// down into submenus of enabled items. The answer goes into words 2 to 4 as menu, item and value.
int32 KeyEquiv(WEvent* e, MenuHandle m) {
  if (!M(m)->enabled) return 0;
  const int32 ch = int32(MenuWord(e, 6)), vk = uInt16(MenuWord(e, 7)), mods = int32(MenuWord(e, 5));
  auto* it = reinterpret_cast<ListMenuItem*>(MItemsBase(m));
  for (int32 k = 1; k <= M(m)->count; ++k, it = LMNextItem(it)) {
    if (it->keyChar == ch && it->vkey == vk && it->keyModifiers == mods) {
      // A disabled match still ends the search with 1, but with zeros as the answer. The key
      // counts as used and selects nothing.
      const bool on = it->enabled != 0;
      SetMenuWord(e, 2, on ? uInt32(M(m)->menuId) : 0);
      SetMenuWord(e, 3, on ? uInt32(k) : 0);
      SetMenuWord(e, 4, on ? uInt32(it->value) : 0);
      return 1;
    }
    if (it->enabled && it->submenu && M(it->submenu)->defProc) {
      MenuHandle sub = it->submenu;
      // The submenu's procedure may cause this menu's block to move, so the item is kept as an
      // offset and found again afterwards.
      const int32 offset = int32(reinterpret_cast<uInt8*>(it) - reinterpret_cast<uInt8*>(*m));
      if (M(sub)->defProc(e, sub) == 1) return 1;
      it = reinterpret_cast<ListMenuItem*>(reinterpret_cast<uInt8*>(*m) + offset);
    }
  }
  return 0;
}

void Mnemonic(WEvent* e, MenuHandle m, int32* result) {
  const int32 ch = int32(MenuWord(e, 6));
  auto* it = reinterpret_cast<ListMenuItem*>(MItemsBase(m));
  for (int32 k = 1; k <= M(m)->count; ++k, it = LMNextItem(it)) {
    if (it->mnemonic && it->mnemonic == ch) {
      // As in KeyEquiv, a disabled item that matches ends the search and reports menu and item 0.
      SetMenuWord(e, 2, it->enabled ? uInt32(M(m)->menuId) : 0);
      SetMenuWord(e, 3, it->enabled ? uInt32(k) : 0);
      *result = 1;
      return;
    }
  }
}

void DeleteItem(MenuHandle m, int32 item) {
  if (!Item(m, item)) return;
  Handle h = reinterpret_cast<Handle>(m);
  const int32 at = OffsetOf(m, item), size = ItemSize(ItemAt(m, item)), total = AZGetHandleSize(h);
  uInt8* base = reinterpret_cast<uInt8*>(*m);
  // The tail closes over the record before the block shrinks. The other way round, the shrinking
  // would cut off the last records.
  std::memmove(base + at, base + at + size, size_t(total - at - size));
  (void)AZSetHandleSize(h, total - size);
  M(m)->count -= 1;
}

void DeleteAll(MenuHandle m) {
  Handle h = reinterpret_cast<Handle>(m);
  (void)AZSetHandleSize(h, int32(MItemsBase(m) - reinterpret_cast<uInt8*>(*m)));
  M(m)->count = 0;
  RectSet(&M(m)->sizeRect, 0, 0, 0, 0);
}

// Keyboard navigation from the current item (word 3): the answer goes into word 3.
void MenuKey(WEvent* e, MenuHandle m) {
  const int32 count = M(m)->count, vk = int16(MenuWord(e, 7)), ch = int32(MenuWord(e, 6));
  const int32 c = int32(MenuWord(e, 3));
  int32 answer = c;
  // Goes on to the next enabled item, wrapping at the ends: from 5 of 5 a step down gives 1, and
  // from no item a step up gives the last. The limit on tries ends the search when nothing is
  // enabled.
  auto step = [&](int32 from, int32 by) {
    int32 to = from;
    for (int32 tries = 0; tries < count + 1; ++tries) {
      to += by;
      if (to < 1) to = count;
      if (to > count) to = 1;
      const ListMenuItem* it = Item(m, to);
      if (it && it->enabled) break;
    }
    return to;
  };
  auto move = [&](int32 to) {
    answer = to;
    // Under a disabled title the answer is still recorded, but no row is highlighted.
    if (MGetTitleDisabled() || count == 0) return;
    InMenuWindow(m, [&] {
      if (c >= 1 && c <= count && c != to) LMDrawItems(m, c, 0, 0);
      // Scrolling comes before highlighting, because LMDrawItems touches visible rows only and the
      // target may not be one yet.
      LMScrollToItem(m, to);
      LMDrawItems(m, 0, to, 0);
    });
  };
  switch (vk) {
    case vkUp:
      if (count) move(step(c, -1));
      break;
    case vkDown:
      if (count) move(step(c, 1));
      break;
    case vkAscii: {
      if (ch == 27) {
        answer = kMenuCloseCancel;
        break;
      }
      const int32 found = MFindKeyItem(m, ch);
      if (found) {
        // Filling in the menu's ID marks the item as chosen, just as Enter does below. The arrow
        // keys leave word 2 alone and merely move.
        SetMenuWord(e, 2, uInt32(M(m)->menuId));
        move(found);
      } else {
        // An unknown character leaves the current item, or 1 if there was none, and draws nothing.
        answer = std::max(c, 1);
      }
      break;
    }
    case vkEnter:
    case vkRight: {
      const ListMenuItem* it = c >= 1 ? Item(m, c) : nullptr;
      // A submenu takes both Enter and Right. Right on other items ends this menu, which
      // LMTrackMenuBar turns into a move to the next title.
      if (it && it->submenu && LMItemChoosable(m, c)) {
        SetMenuWord(e, 5, 1);
        Rect anchor = GlobalRow(m, c);
        MOpenMenuWindow(m, &anchor, ItemAt(m, c)->submenu, 0);
        answer = kMenuOpenedSubmenu;
      } else if (vk == vkRight) {
        answer = kMenuCloseAll;
      } else if (it && it->enabled && !MGetTitleDisabled()) {
        SetMenuWord(e, 2, uInt32(M(m)->menuId));
      } else if (it && !it->enabled && WGetPrefs()->hotMenus) {
        answer = kMenuCloseCancel;
      }
      break;
    }
    case vkLeft: answer = kMenuCloseBack; break;
    default: break;
  }
  SetMenuWord(e, 3, uInt32(answer));
}

}  // namespace

extern "C" {

// Takes the point in word 2 and the current item in word 4, and puts the new answer back into word
// 4. It is meant to be called over and over while the pointer rests, since submenu opening and
// arrow scrolling depend on time passing between calls.
int32 LMItemAtPoint(WEvent* e, MenuHandle m) {
  if (MGetTitleDisabled()) return 0;
  MenuRec* r = M(m);
  const Point p = [&] {
    Point q;
    const uInt32 w = MenuWord(e, 2);
    std::memcpy(&q, &w, 4);
    return q;
  }();
  const int32 R = LMRowHeight(m), first = r->firstVisibleRow, last = first + r->visibleRows - 1;
  int32 answer = 0;
  if (RectHasPoint(p, &r->sizeRect)) {
    // With rows of 18, first 5 and a point 60 below the top, (60 - 2) / 18 = 3, so the row is 8.
    const int32 row = first + (p.v - r->sizeRect.top - 2) / R;
    if (first >= 2 && row == first) answer = kMenuUpArrow;
    else if (r->count > last && row == last) answer = kMenuDownArrow;
    else if (row >= 1 && row <= r->count && row <= last) answer = row;
  }
  const int32 current = int32(MenuWord(e, 4));
  // Only a change is drawn, so a resting pointer causes no repainting.
  if (answer != current) Redraw(m, current, answer);
  const uInt32 now = DeviceTicks();
  if (answer > 0) {
    const ListMenuItem* it = ItemAt(m, answer);
    SetMenuWord(e, 6, it->enabled);
    // The clock restarts just when the item or the menu changes. Moving about within one row does
    // not put off its submenu.
    if (gHit.menu != m || gHit.item != answer) {
      gHit.menu = m;
      gHit.item = answer;
      gHit.since = now;
    }
    gHit.arrow = 0;
    if (it->submenu && LMItemChoosable(m, answer)) {
      SetMenuWord(e, 5, 1);
      // The submenu that is already open is not opened again, however long the pointer stays.
      if (uInt32(TickDiff(now, gHit.since)) > kSubmenuDelayMs && M(m)->openSubmenu != it->submenu) {
        Rect anchor = GlobalRow(m, answer);
        MOpenMenuWindow(m, &anchor, ItemAt(m, answer)->submenu, 0);
        answer = kMenuOpenedSubmenu;
      }
    }
  } else if (answer == kMenuDownArrow || answer == kMenuUpArrow) {
    SetMenuWord(e, 6, 0);
    // The first hit on an arrow starts the clock below without scrolling. Later hits move one row
    // whenever more than kScrollStepMs has passed.
    if (gHit.menu == m && gHit.arrow == answer) {
      if (uInt32(TickDiff(now, gHit.lastStep)) > kScrollStepMs) {
        LMScrollStep(m, answer == kMenuDownArrow ? 1 : 0);
        gHit.lastStep = now;
      }
    } else {
      gHit.lastStep = now;
    }
    gHit.menu = m;
    gHit.arrow = answer;
    // Forgetting the item makes a return from the arrow to the same row start a fresh wait.
    gHit.item = 0;
  } else {
    gHit.menu = m;
    gHit.item = gHit.arrow = 0;
  }
  SetMenuWord(e, 4, uInt32(answer));
  return 0;
}

void LMGetItemInfo(WEvent* e, MenuHandle m) {
  ListMenuItem* it = Item(m, int32(MenuWord(e, 2)));
  if (!it) return;
  // Words 3, 5 and 7 hold the addresses to fill, and a zero one is left out. The text buffer needs
  // room for the length byte and the characters, up to 256 bytes.
  if (auto* text = reinterpret_cast<uInt8*>(uintptr_t(MenuWord(e, 3))))
    std::memcpy(text, it->text, size_t(it->text[0]) + 1);
  if (auto* data = reinterpret_cast<uInt8*>(uintptr_t(MenuWord(e, 5)))) {
    // Word 4 is the room on entry and the number of bytes copied on return. The smaller of that
    // room and the padded data length is used.
    const int32 n = std::clamp<int32>(std::min<int32>(int32(MenuWord(e, 4)), DataLength(it)), 0, kListItemMaxData);
    std::memcpy(data, DataOf(it), size_t(n));
    SetMenuWord(e, 4, uInt32(n));
  } else {
    SetMenuWord(e, 4, uInt32(it->areaSize));
  }
  if (auto* info = reinterpret_cast<MenuItemInfo*>(uintptr_t(MenuWord(e, 7)))) {
    info->enabled = it->enabled;
    info->checked = it->checked;
    info->submenu = it->submenu;
    info->value = it->value;
    info->keyChar = it->keyChar;
    info->keyModifiers = it->keyModifiers;
    info->vkey = it->vkey;
  }
}

// Carries out menu events by their code. The result is 1 only when a shortcut or mnemonic matched,
// which KeyEquiv uses to stop its search. Item numbers from word 3 go through the checked lookup,
// so one out of range changes nothing.
int32 ListMenuDefProc(WEvent* e, MenuHandle m) {
  if (!m) return 0;
  // An event that arrives while the window is being made finds the menu's window field unset.
  const bool borrowed = e->window && !M(m)->window;
  if (borrowed) M(m)->window = e->window;
  int32 result = 0;
  const int32 item = int32(MenuWord(e, 3));
  switch (e->code) {
    case weMenuDeleteAll: DeleteAll(m); break;
    case weMenuCalcSize: CalcSize(m); break;
    case weMenuDisableItem:
    case weMenuEnableItem:
      if (ListMenuItem* it = Item(m, item)) it->enabled = e->code == weMenuEnableItem ? 1 : 0;
      break;
    case weMenuCheckItem:
      if (ListMenuItem* it = Item(m, item)) it->checked = uInt8(MenuWord(e, 5));
      break;
    case weMenuSetItemKey:
      if (ListMenuItem* it = Item(m, item)) {
        it->keyChar = int32(MenuWord(e, 6));
        it->keyModifiers = int32(MenuWord(e, 5));
        it->vkey = uInt16(MenuWord(e, 7));
      }
      break;
    case weMenuKeyEquiv: result = KeyEquiv(e, m); break;
    case weMenuDeleteItem: DeleteItem(m, item); break;
    case weMenuMnemonic: Mnemonic(e, m, &result); break;
    case weMenuGetItemInfo: LMGetItemInfo(e, m); break;
    case weMenuDisable: M(m)->enabled = 0; break;
    case weMenuSubmenuOffset:
      SetMenuWord(e, 7, 0);
      // Just the low half of the word is cleared and the high half is kept.
      SetMenuWord(e, 8, MenuWord(e, 8) & 0xFFFF0000u);
      break;
    case weMenuSetItemValue:
      if (ListMenuItem* it = Item(m, item)) it->value = int32(MenuWord(e, 4));
      break;
    case weWindDraw:
      InMenuWindow(m, [&] {
        LMDrawItems(m, 0, 0, 0);
        // The highlighted row is drawn over the finished menu, since a whole draw shows no
        // highlight.
        if (M(m)->highlighted > 0) LMDrawItems(m, 0, M(m)->highlighted, 0);
      });
      break;
    case weMenuKey: MenuKey(e, m); break;
    case weMenuHit: (void)LMItemAtPoint(e, m); break;
    default: break;
  }
  // Given back only if the field still holds the borrowed window, so a window set while the event
  // was handled is kept.
  if (borrowed && M(m)->window == e->window) M(m)->window = nullptr;
  return result;
}

}  // extern "C"

// ---- Menu bars ----

namespace {

constexpr int32 kTitleRoom = 4;  // two row margins above a title cell

int32 BarFontWidth(FontNumber font, const char* text) {
  return TextWidth(reinterpret_cast<const uInt8*>(text), int32(std::strlen(text)), font);
}

// Sets the clip to a rectangle for as long as the object lives. The old clip comes back on leaving
// the scope, early returns included.
struct ClipSave {
  Rect saved;
  explicit ClipSave(const Rect* r) : saved(gPort.clipRect) {
    Rect c = *r;
    (void)DSetClip(&c);
  }
  ~ClipSave() { (void)DSetClip(&saved); }
};

Point KeyPoint(const WEvent& e) {
  Point p;
  std::memcpy(&p, &e.data[1], 4);
  return p;
}

}  // namespace

extern "C" {

int32 LMTitleWidth(MenuHandle bar, int32 title) {
  const ListMenuItem* it = Item(bar, title);
  if (!it) return 0;
  // The width of a "W", at least 6, is shared between the two sides of the text. LMDrawTitleCell
  // counts on half of it being to the left.
  return PWidth(it->text, M(bar)->font) + std::max<int32>(BarFontWidth(M(bar)->font, "W"), 6);
}

// Fills in the bar's left edge and then the right edge of each title, so the array needs max + 1
// entries. A bar at 0 with titles 40 and 50 wide gives 0, 40, 90.
int32 LMComputeTitlePositions(MenuHandle bar, const Rect* barRect, int16* positions, int32 max) {
  positions[0] = barRect->left;
  const int32 n = std::min(M(bar)->count, max);
  for (int32 i = 1; i <= n; ++i) positions[i] = int16(positions[i - 1] + LMTitleWidth(bar, i));
  return n;
}

// The first title whose right edge is not left of the point: with edges 0, 40, 90, a point at 40
// is in title 1 and one at 41 in title 2. Past the last title the answer is 0.
int32 LMTitleAtPoint(const Rect* barRect, const int16* positions, int32 count, Point p) {
  if (!RectHasPoint(p, barRect)) return 0;
  for (int32 i = 1; i <= count; ++i)
    if (positions[i] >= p.h) return i;
  return 0;
}

void LMTitleCell(const Rect* barRect, const int16* positions, int32 title, Rect* cell) {
  *cell = WMakeRect(positions[title - 1], barRect->top + kTitleRoom, positions[title], barRect->bottom);
}

void LMDrawTitleCell(FontNumber font, const Rect* cell, const ListMenuItem* title, int32 highlighted) {
  if (!title || RectIsEmpty(cell)) return;
  const MSysColors* sys = MGetSysColors();
  const bool bw = OneBitPort();
  Rect box = *cell;
  // Only the text moves up by 2. The fill below still covers the cell itself.
  RectOffset(&box, 0, -2);
  RGBColor text = highlighted ? (bw ? kWhite : sys->selectionText) : (bw ? kBlack : sys->menuBarText);
  RGBColor back = highlighted ? (bw ? kBlack : sys->selection) : (bw ? kWhite : sys->menuBarBack);
  const bool disabled = !title->enabled;
  FillRect(*cell, back);
  if (disabled) {
    text = bw ? kBlack : sys->buttonShadow;
    back = kTransparent;
  }
  uInt8 chars[256];
  std::memcpy(chars, title->text, size_t(title->text[0]) + 1);
  (void)TBoxWithShadow(&box, 32, chars + 1, chars[0], font, text, back, text, back, sys->buttonHilite,
                       disabled && !bw ? 1 : 0);
  if (title->mnemonic) {
    int16 ascent = 0;
    (void)TGetFontAttrs(font, &ascent, nullptr, nullptr);
    // Half of the room added by LMTitleWidth lies left of the text, so the underline starts from
    // there.
    const int32 h = box.left + std::max<int32>(BarFontWidth(font, "W") / 2, 3) + title->mnemonicOffset;
    const int32 v = box.top + ascent + 1;
    Line(h, v, h + title->mnemonicWidth, v, text);
    if (disabled) Line(h, v + 1, h + title->mnemonicWidth, v + 1, bw ? kWhite : sys->buttonHilite);
  }
}

void LMDrawTitle(MenuHandle bar, const Rect* barRect, const int16* positions, int32 title, int32 highlighted) {
  if (title < 1 || title > M(bar)->count) return;
  ClipSave clip(barRect);
  Rect cell;
  LMTitleCell(barRect, positions, title, &cell);
  LMDrawTitleCell(M(bar)->font, &cell, ItemAt(bar, title), highlighted);
}

void LMDrawMenuBar(MenuHandle bar, const Rect* barRect) {
  if (!bar || !barRect) return;
  const MSysColors* sys = MGetSysColors();
  const bool bw = OneBitPort();
  Rect r = *barRect;
  // The bottom edge moves in by one so that the two closing lines can be drawn at it and just
  // above it. For a bar ending at 20 they lie at 19 and 18.
  r.bottom = int16(r.bottom - 1);
  ClipSave clip(barRect);
  MSetMenuBarOrigin(bar, &r);
  FillRect(r, bw ? kWhite : sys->menuBarBack);
  Line(r.left, r.bottom, r.right - 1, r.bottom, bw ? kBlack : sys->buttonHilite);
  Line(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, bw ? kWhite : sys->buttonShadow);
  // Every title is drawn, past the 50 that are tracked.
  int16 left = r.left;
  // Carries a running left edge instead of a position array, so the number of titles is not
  // limited here.
  for (int32 i = 1; i <= M(bar)->count; ++i) {
    const int16 right = int16(left + LMTitleWidth(bar, i));
    Rect cell = WMakeRect(left, r.top + kTitleRoom, right, r.bottom);
    LMDrawTitleCell(M(bar)->font, &cell, ItemAt(bar, i), 0);
    left = right;
  }
}

// Opens the menu of one title after another until something is chosen or tracking is cancelled. It
// returns 1 for an ended choice, 0 for a cancel and -1 if it stops with no titles to go to. The
// rectangle is changed while tracking and put back at the end.
int32 LMTrackMenuBar(MenuHandle bar, Rect* barRect, int32 title, const int16* positions, int32 count, int32* menuId,
                     int32* item, int32 mode) {
  WindowRef window = WCurrentWindow();
  const int16 savedBottom = barRect->bottom;
  barRect->bottom = int16(barRect->bottom - 1);
  MSetMenuBarOrigin(bar, barRect);
  M(bar)->window = window;
  M(bar)->menuBar = 1;
  *item = 0;
  *menuId = -1;
  int32 result = -1, t = title;
  // A point far to the left of the bar, so that no title is found under it until tracking reports
  // a real one.
  Point back{0, -32767};
  MSetReturnPoint(back);
  while (*menuId < 0) {
    int32 r = -1;
    if (t >= 1 && t <= count && ItemAt(bar, t)->submenu) {
      LMDrawTitle(bar, barRect, positions, t, 1);
      Rect cell = WMakeRect(positions[t - 1], barRect->top, positions[t], barRect->bottom);
      Point a{cell.top, cell.left}, b{cell.bottom, cell.right};
      if (window) {
        WLocalToGlobal(window, &a);
        WLocalToGlobal(window, &b);
      }
      Rect anchor{a.v, a.h, b.v, b.h};
      // The menu of a disabled title still opens, but this flag makes its items unchoosable, and
      // the item is cleared afterwards. It must be set before the window opens, since drawing
      // looks at it too.
      MSetTitleDisabled(ItemAt(bar, t)->enabled ? 0 : 1);
      MOpenMenuWindow(bar, &anchor, ItemAt(bar, t)->submenu, 1);
      r = MTrack(bar, nullptr, 0, menuId, item, mode, 0, 0);
      if (MGetTitleDisabled()) {
        MSetTitleDisabled(0);
        *item = 0;
      }
      MGetReturnPoint(&back);
      // The return point arrives in global coordinates while the title positions are in the
      // window's own.
      if (window) WGlobalToLocal(window, &back);
      LMDrawTitle(bar, barRect, positions, t, 0);
    }
    if (r == kMenuCloseCancel) {
      *menuId = *item = 0;
      result = 0;
      break;
    }
    if (r == kMenuCloseBack || r == kMenuCloseAll) {
      if (count == 0) break;
      // Moves to the neighbouring title and wraps: with 4 titles, going on from 4 leads to 1 and
      // going back from 1 leads to 4.
      t = r == kMenuCloseBack ? (t <= 1 ? count : t - 1) : (t >= count ? 1 : t + 1);
      mode = 2;
      *menuId = -1;
      continue;
    }
    if (*menuId >= 0) {
      result = 1;
      break;
    }
    // The pointer came back over the bar: the title under it, or wait until it reaches one.
    mode = 1;
    t = LMTitleAtPoint(barRect, positions, count, back);
    if (t == 0) {
      // No title is under the pointer, so the mouse is held here until it reaches one or the
      // button comes up, which cancels.
      WCaptureMouse();
      for (;;) {
        WEvent e{};
        WGetMouseEvent(&e, 0);
        if (e.code == weMouseUp || e.code == weTrackEnd) {
          *menuId = *item = 0;
          result = 0;
          break;
        }
        if (e.code == weMouseMove) {
          back = KeyPoint(e);
          if (window) WGlobalToLocal(window, &back);
          t = LMTitleAtPoint(barRect, positions, count, back);
          if (t) break;
        }
      }
      WReleaseMouse();
    }
  }
  barRect->bottom = savedBottom;
  // The bar's window field is the document window: it is nobody's to close.
  M(bar)->window = nullptr;
  M(bar)->openSubmenu = nullptr;
  return result;
}

int32 LMFindSubmenuRec(MenuHandle menu, int32 menuId, int32 depth, MenuHandle* found);

MenuHandle LMFindSubmenuByID(MenuHandle menu, int32 menuId) {
  MenuHandle found = nullptr;
  (void)LMFindSubmenuRec(menu, menuId, 0, &found);
  return found;
}

int32 LMGetSelectionValue(MenuHandle bar, int32 menuId, int32 item) {
  if (!bar || !menuId || !item) return 0;
  MenuHandle m = LMFindSubmenuByID(bar, menuId);
  // Item records are read directly, so a menu with another definition procedure is turned away. A
  // result of 0 can also be an item's real value.
  if (!m || M(m)->defProc != ListMenuDefProc) return 0;
  const ListMenuItem* it = Item(m, item);
  return it ? it->value : 0;
}

// Runs a whole click on the bar, from the title under the point to the chosen item. Any of the
// three result pointers may be null, and without a choice those given receive 0.
int32 LMTrackMenuBarClick(MenuHandle bar, const Rect* barRect, Point where, int32* menuId, int32* item, int32* value) {
  int32 id = 0, chosen = 0;
  if (bar && barRect) {
    const int32 previous = WSetOverrideCursor(-1);
    MSendMenuInit(WCurrentWindow());
    int16 positions[kMaxBarTitles + 1];
    // A copy, because LMTrackMenuBar alters the rectangle it is given.
    Rect r = *barRect;
    const int32 n = LMComputeTitlePositions(bar, &r, positions, kMaxBarTitles);
    (void)LMTrackMenuBar(bar, &r, LMTitleAtPoint(&r, positions, n, where), positions, n, &id, &chosen, 1);
    (void)WSetOverrideCursor(previous);
  }
  const bool choice = id > 0 && chosen > 0;
  const int32 v = choice ? LMGetSelectionValue(bar, id, chosen) : 0;
  if (menuId) *menuId = choice ? id : 0;
  if (item) *item = choice ? chosen : 0;
  if (value) *value = v;
  return choice ? 1 : 0;
}

// Works the bar from the keyboard. A key with a character opens the title with that mnemonic or
// beeps. Otherwise title 1 lights up, and the loop waits for arrows, a mnemonic, Enter or a click.
// The three results must not be null, since they are cleared first.
void LMTrackMenuBarKeys(MenuHandle bar, const Rect* barRect, const WEvent* key, int32* menuId, int32* item,
                        int32* value) {
  *menuId = *item = *value = 0;
  int16 positions[kMaxBarTitles + 1];
  Rect r = *barRect;
  const int32 n = LMComputeTitlePositions(bar, &r, positions, kMaxBarTitles);
  if (n == 0) return;
  auto open = [&](int32 t) {
    int32 id = 0, chosen = 0;
    Rect rr = *barRect;
    (void)LMTrackMenuBar(bar, &rr, t, positions, n, &id, &chosen, 2);
    if (id > 0 && chosen > 0) {
      *menuId = id;
      *item = chosen;
      *value = LMGetSelectionValue(bar, id, chosen);
    }
  };
  auto mnemonicTitle = [&](int32 ch) {
    const int32 t = MFindKeyItem(bar, ch);
    // A match beyond the titles with known positions counts as none, because it could not be drawn
    // or tracked.
    return t >= 1 && t <= n ? t : 0;
  };
  const int32 ch = int32(key->data[3]);
  if (ch && ch != 27) {
    if (int32 t = mnemonicTitle(ch)) {
      LMDrawTitle(bar, &r, positions, t, 1);
      open(t);
    } else {
      WBeep();
    }
    return;
  }
  int32 t = 1;
  LMDrawTitle(bar, &r, positions, t, 1);
  auto change = [&](int32 to) {
    LMDrawTitle(bar, &r, positions, t, 0);
    t = to;
    LMDrawTitle(bar, &r, positions, t, 1);
  };
  WCaptureMouse();
  int32 opened = 0;  // 1 a title, 2 mouse tracking from the point
  Point at{};
  for (;;) {
    WEvent e{};
    WGetMouseEvent(&e, 0);
    if (e.code == weMouseDown) {
      // A press inside the bar turns this into mouse tracking from that point. A press elsewhere
      // just ends it.
      Point p = KeyPoint(e);
      if (WindowRef w = WCurrentWindow()) WGlobalToLocal(w, &p);
      if (RectHasPoint(p, &r)) {
        at = p;
        opened = 2;
      }
      break;
    }
    if (e.code == weTrackEnd) break;
    if (e.code != weKey && e.code != weKeyRepeat) continue;
    const int32 vk = int16(e.data[4]), c = int32(e.data[3]);
    if (vk == vkPopupMenuBar || (vk == vkAscii && c == 27)) break;
    if (vk == vkEnter || vk == vkUp || vk == vkDown) {
      opened = 1;
      break;
    }
    if (vk == vkLeft) change(t <= 1 ? n : t - 1);
    else if (vk == vkRight) change(t >= n ? 1 : t + 1);
    else if (vk == vkAscii && c) {
      if (int32 m = mnemonicTitle(c)) {
        change(m);
        opened = 1;
        break;
      }
      WBeep();
    }
  }
  // Released before a menu opens, because LMTrackMenuBar takes and releases the mouse itself.
  WReleaseMouse();
  // The highlight stays on when the title is about to be opened, and comes off in the other cases.
  if (opened != 1) LMDrawTitle(bar, &r, positions, t, 0);
  if (opened == 1) open(t);
  else if (opened == 2) (void)LMTrackMenuBarClick(bar, barRect, at, menuId, item, value);
}

int32 LMIsMenuKey(const WEvent* event) {
  if (!event || event->code != weKey) return 0;
  const int32 vk = int16(event->data[4]);
  // Arrow keys are never shortcuts. An ordinary character needs the modifier in word 2 tested
  // below, while other keys, such as function keys, pass without it.
  if (vk >= vkUp && vk <= vkRight) return 0;
  if (vk == vkAscii && !(event->data[2] & wmMk)) return 0;
  return 1;
}

// Turns a shortcut key into a weMenuSelect event in place. If no item matches, the event is left
// as it was and the result is 0.
int32 LMMenuKeyToSelect(WEvent* event, MenuHandle menu) {
  if (!menu || !LMIsMenuKey(event)) return 0;
  // Sent before the search, so that changes made to the menus in answer to it are taken into
  // account.
  MSendMenuInit(event->window);
  WEvent e{};
  e.code = weMenuKeyEquiv;
  SetMenuWord(&e, 5, event->data[2] & kMenuKeyEquivModifiers);
  // KeyEquiv compares characters exactly, so the letter is put into upper case first.
  SetMenuWord(&e, 6, uInt32(ToUpper(int32(event->data[3]))));
  SetMenuWord(&e, 7, uInt16(event->data[4]));
  MenuDefProc proc = M(menu)->defProc;
  if (!proc || proc(&e, menu) != 1) return 0;
  // The whole event is about to be replaced, so its window is kept and put back.
  WindowRef w = event->window;
  *event = e;
  event->code = weMenuSelect;
  event->window = w;
  return 1;
}

int32 LMMenuBarKey(WEvent* event, MenuHandle bar, const Rect* barRect) {
  if (!event || !bar) return 0;
  if (barRect) WSetMenuKeyPass(0);
  if (barRect && event->code == weKey && int16(event->data[4]) == vkPopupMenuBar) {
    MSendMenuInit(event->window);
    int32 id = 0, item = 0, value = 0;
    const WEvent key = *event;
    LMTrackMenuBarKeys(bar, barRect, &key, &id, &item, &value);
    // The key becomes a selection even if the user backed out. The menu and item numbers are then
    // 0.
    event->code = weMenuSelect;
    SetMenuWord(event, 2, uInt32(id));
    SetMenuWord(event, 3, uInt32(item));
    SetMenuWord(event, 4, uInt32(value));
    SetMenuWord(event, 5, 0);
    SetMenuWord(event, 6, 0);
    SetMenuWord(event, 7, MenuWord(event, 7) & 0xFFFF0000u);
    return 1;
  }
  // Without a bar rectangle the menu bar key has no special meaning, and this shortcut search is
  // all that happens.
  return LMMenuKeyToSelect(event, bar);
}

void LMNoOp(MenuHandle) {}

int32 LMFindSubmenuRec(MenuHandle menu, int32 menuId, int32 depth, MenuHandle* found) {
  // Submenus may be shared or even hang from their own items: the depth bounds the walk.
  constexpr int32 kMaxDepth = 16;
  // Depth starts at 0 with the menu first asked for. Menus with another definition procedure are
  // not entered, as their items may be laid out differently.
  if (!menu || depth > kMaxDepth || M(menu)->defProc != ListMenuDefProc) return 0;
  for (int32 k = 1; k <= M(menu)->count; ++k) {
    MenuHandle sub = ItemAt(menu, k)->submenu;
    if (!sub) continue;
    // The submenu itself is compared before its own items are searched. If an ID occurs twice, the
    // first one in this order is found.
    if (M(sub)->menuId == menuId) {
      *found = sub;
      return 1;
    }
    if (LMFindSubmenuRec(sub, menuId, depth + 1, found)) return 1;
  }
  return 0;
}

}  // extern "C"
