// List menus: vertical lists of text items with check marks, mnemonics, key equivalents,
// separators, disabled items and submenus; their placement beside an anchor and their scrolling.
// Errors: 1 a bad menu, item or data length; 2 no memory.
#pragma once

#include "menu.h"
#include "resource.h"

// Placement flags: pull-downs and pop-ups, and submenus. A menu placed with bit 1 or 2 beside
// an anchor of some height keeps to the anchor and scrolls where it does not fit below it;
// otherwise it moves up first.
constexpr int32 kPlacePullDown = 5;
constexpr int32 kPlaceSubmenu = 8;
constexpr int32 kPlaceKeepsToAnchor = 3;

extern "C" {
// Places the menu at the anchor's top-left corner inside the screen: sets its first visible row,
// visible rows and size rectangle, and the out rectangle (global). An initial item above 0 is
// shown over the anchor, scrolled into view near the screen's edges.
void LMPlaceMenu(MenuHandle menu, const Rect* anchor, int32 flags, const Rect* screen, Rect* out, int32 initial);
// Keeps the rectangle 4 pixels inside the screen's left and right edges (with "hotMenus" a menu
// that passes the right edge goes to the other side of its anchor point).
void MFitHorizontally(Rect* r, const Rect* screen);
// Moves the rectangle up to end 4 pixels above the screen's bottom when it passes that line.
void MFitVertically(Rect* r, const Rect* screen);
}

// One item of a list menu, stored one after another from MItemsBase in item order: the fixed
// fields, the shown text (its area rounded up to 4 bytes) and the caller's data (at most 256
// bytes, its area rounded up to 4 bytes).
struct MG_PACKED ListMenuItem {
  MenuHandle submenu;  // not owned
  int32 value;
  int32 keyChar;       // upper case, 0 none
  int32 keyModifiers;  // Shift, Mk
  uInt16 vkey;         // 0 none
  int16 keyWidth;      // the key column, set by the size message
  int16 mnemonicOffset;
  uInt8 mnemonicWidth;  // underline length
  uInt8 mnemonic;       // upper case, 0 none
  int16 areaSize;       // text area plus data area
  uInt8 enabled;
  uInt8 checked;
  uInt8 text[1];  // PStr
};
constexpr int32 kListItemFixed = 28;
static_assert(offsetof(ListMenuItem, text) == kListItemFixed && offsetof(ListMenuItem, areaSize) == 24);
constexpr int32 kListItemMaxData = 256;
// Hit test: the pointer rests this long on an item before its submenu opens, and on an arrow
// between scroll steps.
constexpr uInt32 kSubmenuDelayMs = 400;
constexpr uInt32 kScrollStepMs = 50;

extern "C" {
[[nodiscard]] MgErr LMNewListMenu(MenuHandle* menu, ConstPStr title, int32 menuId);
[[nodiscard]] MgErr LMNewFromStrings(Cookie resFile, int32 listId, int32 menuId, MenuHandle* menu);
// Items from entries first.. of the string list (count -1: to its end): the first insertion error.
[[nodiscard]] MgErr LMAppendItems(Cookie resFile, int32 listId, MenuHandle menu, int32 first, int32 count);
// Inserts after the item (-1 the last): 0, 1 (bad menu, data or position), 2 (no memory, the
// menu unchanged).
[[nodiscard]] MgErr LMInsertItem(MenuHandle menu, ConstPStr text, int32 checked, const void* data, int32 dataLength,
                                 int32 after, int32 value);
// Inserts in order inside the run of items after the start item (-1 the count).
[[nodiscard]] MgErr LMInsertItemSorted(MenuHandle menu, ConstPStr text, int32 checked, const void* data,
                                       int32 dataLength, int32 start, int32 value, int32 runLength, int32 ascending,
                                       int32* position);
[[nodiscard]] MgErr LMInsertSeparator(MenuHandle menu, int32 after, int32 value);
// New text for the item, keeping everything else; the item is enabled afterwards.
[[nodiscard]] MgErr LMReplaceItem(MenuHandle menu, int32 item, ConstPStr text);
void LMSetSubmenu(MenuHandle menu, int32 item, MenuHandle submenu);
int32 LMFindItemByValue(MenuHandle menu, int32 value);
ListMenuItem* LMGetItem(MenuHandle menu, int32 item);
ListMenuItem* LMNextItem(ListMenuItem* item);
void LMDeleteAllItems(MenuHandle menu);
// The procedure of every list menu: its messages and its window's events.
int32 ListMenuDefProc(WEvent* record, MenuHandle menu);

// Inner routines, exposed for the menu bar and the tests.
int32 LMItemAtPoint(WEvent* record, MenuHandle menu);
void LMScrollToItem(MenuHandle menu, int32 target);
void LMScrollStep(MenuHandle menu, int32 down);
int32 LMUpArrowShown(MenuHandle menu);
int32 LMDownArrowShown(MenuHandle menu);
int32 LMItemChoosable(MenuHandle menu, int32 item);
// Draws into the current port (the menu's window or an offscreen port): neither item given
// draws the whole menu (nothing with changesOnly).
void LMDrawItems(MenuHandle menu, int32 normal, int32 highlighted, int32 changesOnly);
// The triangle of a scroll arrow row.
void LMDrawScrollArrow(const Rect* row, int32 down, RGBColor color);
void LMGetItemInfo(WEvent* record, MenuHandle menu);
// Where row position k (0 the first visible row) lies in the menu.
void LMRowRect(MenuHandle menu, int32 position, Rect* r);
int32 LMRowHeight(MenuHandle menu);
}

// ---- Menu bars: a list menu whose items are the titles, each with its pull-down as submenu ----

constexpr int32 kMaxBarTitles = 50;
constexpr uInt32 kMenuKeyEquivModifiers = 0x22;

extern "C" {
// Draws the whole bar (every title) in the current port, in local coordinates.
void LMDrawMenuBar(MenuHandle bar, const Rect* barRect);
// Tracks a mouse down in the bar: 1 when an item was chosen (all outs set), else 0 (outs 0).
int32 LMTrackMenuBarClick(MenuHandle bar, const Rect* barRect, Point where, int32* menuId, int32* item, int32* value);
// The menu key (virtual key 36) tracks the bar by keys, any other key tries the key equivalents:
// 1 when the event became weMenuSelect.
int32 LMMenuBarKey(WEvent* event, MenuHandle bar, const Rect* barRect);
int32 LMMenuKeyToSelect(WEvent* event, MenuHandle menu);
int32 LMIsMenuKey(const WEvent* event);
int32 LMGetSelectionValue(MenuHandle bar, int32 menuId, int32 item);
MenuHandle LMFindSubmenuByID(MenuHandle menu, int32 menuId);
void LMNoOp(MenuHandle menu);

// Inner routines. Positions: position 0 the bar's left edge, title i spans (i - 1, i]; answers
// the count of positions filled after 0 (at most max).
int32 LMComputeTitlePositions(MenuHandle bar, const Rect* barRect, int16* positions, int32 max);
int32 LMTitleAtPoint(const Rect* barRect, const int16* positions, int32 count, Point p);
int32 LMTitleWidth(MenuHandle bar, int32 title);
void LMDrawTitle(MenuHandle bar, const Rect* barRect, const int16* positions, int32 title, int32 highlighted);
void LMDrawTitleCell(FontNumber font, const Rect* cell, const ListMenuItem* title, int32 highlighted);
// The cell of title t (1-based) in local coordinates.
void LMTitleCell(const Rect* barRect, const int16* positions, int32 title, Rect* cell);
int32 LMTrackMenuBar(MenuHandle bar, Rect* barRect, int32 title, const int16* positions, int32 count, int32* menuId,
                     int32* item, int32 mode);
void LMTrackMenuBarKeys(MenuHandle bar, const Rect* barRect, const WEvent* key, int32* menuId, int32* item,
                        int32* value);
}
