// The line width and line style palettes: pop-up menus that show each choice as a sample line,
// the submenus of a graph's plot menu. Item k stands for width (style) k - 1.
#pragma once

#include "eventq.h"
#include "menu.h"
#include "mgdefs.h"

// The palette data (the menu's definition word: an AZ handle of 10 bytes).
struct MG_PACKED LinePaletteData {
  int16 count;
  int16 itemHeight;
  int16 itemWidth;
  int32 current;  // 1-based; 0 none
};
static_assert(sizeof(LinePaletteData) == 10 && offsetof(LinePaletteData, current) == 6);
constexpr int32 kLineStyleMenu = 48, kLineWidthMenu = 93;

extern "C" {
// A new palette menu stored into *slot: 0, 2 without memory for its data, or MNewMenu's error.
[[nodiscard]] MgErr NewLineWidthPalette(int32 menuId, MenuHandle* slot);
[[nodiscard]] MgErr NewLineStylePalette(int32 menuId, MenuHandle* slot);
// Frees a palette menu and its data; any other menu is only disposed.
void DisposeLinePalette(MenuHandle menu);
// The palettes' procedures: 14 draw, 22 track (point word 2, hilited item word 4 in and out),
// -105 current item := word 3, -101 size; anything else 0.
int32 LineWidthPaletteProc(WEvent* record, MenuHandle menu);
int32 LineStylePaletteProc(WEvent* record, MenuHandle menu);
void DrawLineWidthPalette(MenuHandle menu);
void DrawLineStylePalette(MenuHandle menu);
int32 TrackLineWidthPalette(MenuHandle menu, Point where, int32 hilited);
int32 TrackLineStylePalette(MenuHandle menu, Point where, int32 hilited);
}
