// Palette menus: menus that show their items as a grid of icons in 35-pixel steps, with a label
// strip along the top that names the item under the pointer, and sub-palettes that open after
// the pointer rests on an item. Icons are loaded lazily through the palettes' owner procedure.
// Errors: 2 no memory (the menu unchanged).
#pragma once

#include "menu.h"

// The item area header, the first 4 bytes at MItemsBase.
struct MG_PACKED PaletteMenuHeader {
  int16 columns;    // icons per row, given at creation
  int16 hasLabels;  // 1 when any item has a label (set by the size message)
};
static_assert(sizeof(PaletteMenuHeader) == 4);

// One item, stored one after another after the header: the fixed fields, the label (its area
// rounded up to 4 bytes) and the caller's data (its area rounded up to 4 bytes).
struct MG_PACKED PaletteMenuItem {
  MenuHandle submenu;  // not owned
  int32 icon;          // ImageNumber; 0 none, kPMIconNotLoaded loaded through the owner when drawn
  int32 value;
  int16 areaSize;  // label area plus data area
  uInt8 enabled;
  uInt8 flags;         // kPMItemSelected, kPMItemFolder
  RGBColor colors[4];  // fore, back, one-bit fore, one-bit back; kPMMenuColor: the menu's
  Rect iconRect;       // where in the cell the icon is fitted; empty: the whole inner cell
  uInt8 label[1];      // PStr
};
constexpr int32 kPMItemFixed = 40;
static_assert(offsetof(PaletteMenuItem, areaSize) == 12 && offsetof(PaletteMenuItem, colors) == 16 &&
              offsetof(PaletteMenuItem, iconRect) == 32 && offsetof(PaletteMenuItem, label) == kPMItemFixed);

constexpr int32 kPMIconNotLoaded = -1;
constexpr uInt8 kPMItemSelected = 1, kPMItemFolder = 2;
constexpr RGBColor kPMMenuColor = 0x1000002;
// The grid: cells of 36 pixels sharing their border lines, the inner 32 x 32 rectangle inset 2.
constexpr int32 kPMCellStep = 35, kPMCellSize = 36;
constexpr RGBColor kPMFolderGrey = 0xB3B3B3;
// What PMPurgeIcons counts for each icon it releases.
constexpr int32 kPMIconBytes = 128;
// Phases of the owner call: drawing begins (number: 1 when some icon is not loaded), load the
// icon of item number, drawing ended.
enum : int32 { kPMPhaseBegin = 0, kPMPhaseLoad = 1, kPMPhaseEnd = 2 };

// The palettes' owner: (menu, menu id, number, phase) -> the icon for phase 1, else a result.
using PMOwnerProc = int32 (*)(void* menu, int32 menuId, int32 number, int32 phase);
// The function-palette key hook: 1 when it rewrote the key event, which then goes to the front
// window.
using PMKeyHookProc = int32 (*)(WEvent* event);

extern "C" {
// Installs the owner of every palette (null: none; icons then stay unloaded).
void PMSetOwner(PMOwnerProc owner);
PMOwnerProc PMGetOwner();
void PMSetKeyHook(PMKeyHookProc hook);

[[nodiscard]] MgErr PMNewPaletteMenu(MenuHandle* menu, ConstPStr title, int32 menuId, int32 columns);
// Appends an enabled item; null colours give (menu, menu, black, white), a null rectangle the
// empty one.
[[nodiscard]] MgErr PMAppendItem(MenuHandle menu, ConstPStr label, int32 icon, const RGBColor* colors,
                                 const Rect* iconRect, int32 flags, const void* data, int32 dataLength, int32 value);
// Item n (from 1), or null.
PaletteMenuItem* PMGetItem(MenuHandle menu, int32 n);
PaletteMenuItem* PMNextItem(PaletteMenuItem* item);
// Releases every loaded icon (it becomes not loaded again): the bytes released; 0 for a null
// menu, the palette being drawn or a menu that is no such palette.
int32 PMPurgeIcons(MenuHandle menu);
// How many items fit on the screen holding the point with that many per row.
int32 PMColumnsForScreen(Point where, int32 factor);
void PMItemCellRect(MenuHandle menu, int32 n, Rect* cell);
// Sizes the menu when needed; the content rectangle and the label strip (may be null).
void PMLayout(MenuHandle menu, Rect* content, Rect* labelStrip);
void PMCalcSize(MenuHandle menu);
// The item whose cell holds the point (0 none), drawing the previous one normal and this one
// pressed (see the source).
int32 PMItemAtPoint(MenuHandle menu, Point where, int32 previous, int32 force);
// The item under the point without drawing.
int32 PMItemUnderPoint(MenuHandle menu, Point where);
void PMKeyNavigate(WEvent* record, MenuHandle menu);
void PMDrawCell(MenuHandle menu, int32 item, Rect* cell);
int32 PMDrawAll(MenuHandle menu);
void PMGetItemInfo(WEvent* record, MenuHandle menu);
// Removes length bytes at offset (from the record's start) of the menu's handle.
void PMRemoveBytes(MenuHandle menu, int32 offset, int32 length);
void PMDeleteAllItems(MenuHandle menu);
// The procedure of every palette menu: its messages and its window's events.
int32 PaletteMenuDefProc(WEvent* record, MenuHandle menu);
// The palette whose PMDrawAll runs (0 none).
MenuHandle PMDrawingPalette();
}
