// Menu manager: menu records and the messages that drive a menu's definition procedure, item
// texts and key equivalents, the menus' font, the standard colours and metrics read from the
// host at start-up, the image drawn beside checked items, and the tracker that opens menus in
// windows of their own and follows the mouse and keys until an item is chosen.
// Errors: kErrMemFull (2) a record could not be made; kErrBadArg (1) a copy of no menu.
#pragma once

#include "color.h"
#include "eventq.h"
#include "image.h"
#include "mgdefs.h"
#include "support2.h"
#include "textmgr.h"

struct MenuRec;
using MenuHandle = MenuRec**;
// A menu kind's procedure: answers the numbered messages and, as the handler of the menu's
// window, the window events; 1 only for a lookup that found something, else 0.
using MenuDefProc = int32 (*)(WEvent* record, MenuHandle menu);

// Messages sent to a definition procedure (window 0) and menu-window events. Word numbers count
// from the code: word 0 the code, word 1 the window, words 2 to 9 the data words.
enum MenuMessage : int32 {
  weMenuDeleteAll = -100,
  weMenuCalcSize = -101,
  weMenuDisableItem = -103,
  weMenuEnableItem = -104,
  weMenuCheckItem = -105,
  weMenuSetItemKey = -107,
  weMenuKeyEquiv = -108,
  weMenuDeleteItem = -109,
  weMenuMnemonic = -110,
  weMenuGetItemInfo = -111,
  weMenuDisable = -112,
  weMenuSubmenuOffset = -114,
  weMenuSetItemValue = -115,
};

// Answers of the tracker's menu-window events in the item word.
enum : int32 {
  kMenuCloseAll = -2,       // close every submenu; at the top of a bar the next title
  kMenuCloseBack = -3,      // close the innermost submenu; at the top of a bar the previous title
  kMenuCloseCancel = -4,    // close the innermost submenu; at the top level cancel
  kMenuOpenedSubmenu = -5,  // the procedure opened a submenu
  kMenuDownArrow = -6,      // the lower scroll arrow of a list menu
  kMenuUpArrow = -7,        // the upper scroll arrow
};

// Word k (2..9) of a message or event record.
inline uInt32 MenuWord(const WEvent* record, int32 k) { return record->data[k - 2]; }
inline void SetMenuWord(WEvent* record, int32 k, uInt32 value) { record->data[k - 2] = value; }

// One menu, an AZ handle created cleared. The items (the definition procedure's records) start
// at the first 4-byte boundary after the title's last byte (MItemsBase).
struct MG_PACKED MenuRec {
  MenuDefProc defProc;
  int32 defData;
  int32 reserved;
  Rect sizeRect;  // content with its top-left at (0, 0); empty until sized
  int32 minWidth;
  FontNumber font;  // one reference held
  int32 lineHeight;
  WindowRef window;  // the menu window while open, else 0
  int32 count;
  int32 menuId;
  int32 userWords[4];
  Rect anchor;  // global: what the menu was last opened beside
  int32 enabled;
  MenuRec** openSubmenu;
  int32 visibleRows;
  int32 firstVisibleRow;  // may be 0 or negative: blank rows above item 1
  int32 highlighted;      // 0 none, kMenuDownArrow / kMenuUpArrow
  uInt8 choosable;
  uInt8 leftward;
  uInt8 menuBar;
  uInt8 title[1];  // PStr
};
constexpr int32 kMenuTitleOffset = 91;
static_assert(offsetof(MenuRec, sizeRect) == 12 && offsetof(MenuRec, font) == 24 && offsetof(MenuRec, window) == 32 &&
              offsetof(MenuRec, count) == 36 && offsetof(MenuRec, userWords) == 44 && offsetof(MenuRec, anchor) == 60 &&
              offsetof(MenuRec, enabled) == 68 && offsetof(MenuRec, openSubmenu) == 72 &&
              offsetof(MenuRec, highlighted) == 84 && offsetof(MenuRec, choosable) == 88 &&
              offsetof(MenuRec, menuBar) == 90 && offsetof(MenuRec, title) == kMenuTitleOffset);

// What weMenuGetItemInfo fills (26 bytes).
struct MG_PACKED MenuItemInfo {
  int32 enabled;
  int32 checked;
  MenuHandle submenu;
  int32 value;
  int32 keyChar;
  int32 keyModifiers;
  uInt16 vkey;
};
static_assert(sizeof(MenuItemInfo) == 26 && offsetof(MenuItemInfo, vkey) == 24);

// The modifiers a key equivalent keeps: Shift and the menu key.
constexpr uInt32 kMenuKeyModifiers = wmShift | wmMk;
// Line heights above this take the menu's font at this size.
constexpr int32 kMenuMaxLineHeight = 48;

// The host's standard colours and the scroll-bar metrics, as the start-up read them.
struct MSysColors {
  RGBColor menuText, menuBack, menuBarText, menuBarBack, scrollTrack, scrollThumb;
  RGBColor menuTextDefault, menuBackDefault, menuBarTextDefault, menuBarBackDefault, scrollTrackDefault,
      scrollThumbDefault;
  // Menu-bar black-and-white pairs: {text, back} normally and highlighted.
  RGBColor barBWText, barBWBack, barBWHiliteText, barBWHiliteBack;
  RGBColor windowFrame, buttonFace, buttonFace2, windowBack, buttonHilite, buttonShadow, buttonText, selection,
      selectionText, windowText;
  int32 hScrollHeight, vScrollWidth;  // at least 8
  int32 vArrowLength, hArrowLength;   // at least 6
  int32 rowMargin;
};

extern "C" {
// ---- Start-up state ----

// Reads the host's colours and metrics (the flag is not used); calls MSysMetricsInit.
void MSysColorsInit(int32 flag);
void MSysMetricsInit();
// What the start-up read (read now when it has not run yet).
const MSysColors* MGetSysColors();
// Ascent plus descent of the system font (the standard menu line height) and of the bold
// application font (palette labels); measured once the font manager runs.
int32 MStdLineHeight();
int32 MPaletteLabelHeight();
// The image drawn beside checked items, with its bounds moved to the origin (list menus reserve
// its width in front of every item text); 0 clears it. An image the table does not know is
// refused with a debug line.
void MSetCheckImage(ImageNumber image);
// The check image (0 none) and its bounds; bounds may be null.
ImageNumber MGetCheckImage(Rect* bounds);

// ---- Records ----

// A cleared record with the id, the title, the system font, the standard line height and
// enabled 1, no procedure: 0 or 2 (the out handle then 0).
[[nodiscard]] MgErr MNewMenuRecord(MenuHandle* menu, int32 menuId, ConstPStr title);
// MNewMenuRecord with the procedure and its data word.
[[nodiscard]] MgErr MNewMenu(MenuHandle* menu, ConstPStr title, int32 menuId, MenuDefProc proc, int32 defData);
// Drops the font reference and frees the record (submenus are not owned); nothing for null.
void MDisposeMenu(MenuHandle menu);
// Places a menu bar where it is drawn or tracked: its size rectangle becomes the rectangle, so that
// the tracker's hit test finds the pointer over the bar.
void MSetMenuBarOrigin(MenuHandle bar, const Rect* barRect);
// Replaces *menu by a copy carrying the new id and its own font reference: 0, 2 or 1 (no menu);
// on failure *menu becomes 0.
[[nodiscard]] MgErr MCopyMenu(MenuHandle* menu, int32 menuId);

MenuRec* MMenuPtr(MenuHandle menu);
uInt8* MItemsBase(MenuHandle menu);
int32 MGetMenuID(MenuHandle menu);
int32 MCountItems(MenuHandle menu);
void MSetMenuMinWidth(MenuHandle menu, int32 width);
// The four user words; each pointer may be null (that word is not read or written).
void MGetMenuWords(MenuHandle menu, int32* w1, int32* w2, int32* w3, int32* w4);
void MSetMenuWords(MenuHandle menu, const int32* w1, const int32* w2, const int32* w3, const int32* w4);
// The menu takes the font (at size 48 when its line height is above 48): the new line height.
int32 MSetMenuFont(MenuHandle menu, FontNumber font);
// Standard line height + 2 x row margin + 2.
int32 MMenuBarHeight();
// Ascent plus descent (an invalid font is reported and the fallback's sum answered).
int32 MFontHeight(FontNumber font);

// ---- Message calls ----

int32 MCalcSize(MenuHandle menu);
void MInvalSize(MenuHandle menu);
void MDeleteAllItems(MenuHandle menu);
// Item 0 does nothing; an item outside 1..count or no menu is refused with a debug line.
void MDeleteItem(MenuHandle menu, int32 item);
// Item -1 is the last item, 0 does nothing.
void MEnableItem(MenuHandle menu, int32 item);
void MDisableItem(MenuHandle menu, int32 item);
void MCheckItem(MenuHandle menu, int32 item, int32 check);
// Modifiers are masked to Shift and the menu key.
void MSetItemKey(MenuHandle menu, int32 item, int32 character, int32 vkey, int32 modifiers);
void MSetItemValue(MenuHandle menu, int32 item, int32 value);
// The buffer is emptied first; item 0 leaves it empty.
void MGetItemText(MenuHandle menu, int32 item, PStr text);
// The data bytes copied (at most capacity).
int32 MGetItemData(MenuHandle menu, int32 item, void* buffer, int32 capacity);
// Clears the record and fills it; no menu, no record or an item outside 1..count is refused with
// a debug line (a given record stays cleared).
void MGetItemInfo(MenuHandle menu, int32 item, MenuItemInfo* info);
// The enabled item whose mnemonic is the character (upper-cased), else 0.
int32 MFindKeyItem(MenuHandle menu, int32 character);
// Clears the enabled flag: the flag it had.
int32 MDisableMenu(MenuHandle menu);
// weMenuInit to the window's handler at once.
void MSendMenuInit(WindowRef window);

// ---- Texts ----

// The shown text of an item text (mnemonic markers removed, at most 255 characters): the
// mnemonic's 1-based position in it, 0 for none.
int32 MParseItemText(ConstPStr text, PStr shown);
// Splits "text:keys" into the item text and the key equivalent (character upper-cased, virtual
// key, modifiers); each out pointer may be null.
void MParseKeyEquiv(ConstPStr text, PStr itemText, int32* character, int32* vkey, int32* modifiers);
// The shown key equivalent, as "Ctrl+Shift+F5".
void MKeyEquivText(int32 character, int32 vkey, int32 modifiers, PStr text);

// ---- Tracking ----

// Pops the menu up beside a rectangle of the current port (local coordinates; global while no
// window is the port) under the arrow cursor: 1 when an item was chosen, else 0 (outs 0).
int32 MPopUp(MenuHandle menu, const Rect* where, int32* menuId, int32* item, int32 ignored, int32 initial,
             int32 ignored2);
// Test seam: while set, MPopUp hands the menu, its anchor and initial item to the procedure
// instead of tracking: it answers the item (0 none; a submenu's: id << 16 | item). Answers the old.
using MPopUpSeam = int32 (*)(MenuHandle menu, const Rect* where, int32 initial);
MPopUpSeam MSetPopUpSeam(MPopUpSeam seam);
// MPopUp beside the one-point rectangle at the local point.
int32 MPopUpAt(MenuHandle menu, Point where, int32* menuId, int32* item, int32 ignored, int32 initial, int32 ignored2);
// Tracks the open chain from the root until a choice or the end: mode 0 pop-up (anchor
// required), 1 menu bar by the pointer, 2 menu bar by keys, 3 an open menu. Answers -1, or -2,
// -3, -4 when keyboard navigation left the top menu of a bar (modes 1 to 3).
int32 MTrack(MenuHandle root, const Rect* anchor, int32 ignored, int32* menuId, int32* item, int32 mode, int32 initial,
             int32 ignored2);
// Opens the menu beside the global anchor, below it (pull-down) or beside it (submenu), and makes
// it the parent's open submenu.
void MOpenMenuWindow(MenuHandle parent, const Rect* anchor, MenuHandle menu, int32 pullDown);
// Where MOpenMenuWindow puts the menu on that screen (global); sets the menu's scroll state,
// size and leftward byte and the tracker's leftward flag.
void MMenuWindowRect(MenuHandle parent, const Rect* anchor, MenuHandle menu, int32 pullDown, const Rect* screen,
                     Rect* placed);
// The menu window (kind 3, shown, not activated) one pixel right and down of the global rectangle.
void MCreateMenuWindow(MenuHandle menu, const Rect* global);
// Closes the windows of the menu and its open submenus, innermost first.
void MCloseMenuWindows(MenuHandle menu);
// The deepest menu of the open chain whose window's size rectangle or anchor holds the global
// point (edges included), 0 when none.
MenuHandle MMenuAtPoint(Point global, MenuHandle root);
// The menu whose open submenu is the innermost one; 0 when the root has none open.
MenuHandle MInnermostParent(MenuHandle root);
// Passes a click that ended tracking outside every menu on to the document window under it
// (with "dropThroughClicks" at the top level).
void MRepostClick(WEvent* event, int32 repost, int32 click);
int32 MGetTitleDisabled();
void MSetTitleDisabled(int32 disabled);
// The global point where the pointer came back over the bar (modes 1 and 2).
void MGetReturnPoint(Point* p);
void MSetReturnPoint(Point p);
}
