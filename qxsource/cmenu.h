// The colour pop-up: menu 65, a grid of colour cells fitted to the screen's depth, the recent
// colours, a header with the colours being chosen and a "More..." button. While the pointer moves
// over the cells a callback previews the colour; it is called a last time when the menu closes.
#pragma once

#include "color.h"
#include "menu.h"
#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"

// Flags of an opening (and of the callback's calls).
enum : uInt32 {
  kCMenuAtPoint = 0x80,       // open at the point unchanged
  kCMenuFirst = 0x100,        // the foreground is being chosen
  kCMenuSecond = 0x200,       // the background is being chosen
  kCMenuBoth = 0x400,         // both offered: a second header line, keys switch
  kCMenuOneColor = 0x800,     // one colour under "Color:"
  kCMenuNoLabels = 0x1000,    // no labels and swatches
  kCMenuNoButton = 0x2000,    // no "More..." button
  kCMenuHostColors = 0x4000,  // at 4 bits the 16 host colours; cells taken to the host palette
  kCMenuNoTransparent = 0x8000,
  kCMenuLastCall = 0x10000,  // callback: the menu has closed
  kCMenuChosen = 0x20000,    // a colour was previewed or chosen in this opening
  kCMenuFirstPreview = 0x40000,
};
// Cell numbers besides 1..rows x columns.
constexpr int32 kCMenuNoCell = 2001, kCMenuButton = 10000;
constexpr int32 kColorMenuID = 65;
// The palettes: 'CLR#' ids.
constexpr int32 kCMenuPalette1 = 2001, kCMenuPalette4 = 2004, kCMenuPalette8 = 2008, kCMenuPaletteHost4 = 2041;
constexpr int32 kCMenuTextsList = 306;

// The colour command record is the transaction's reply: its point (window-local), and the colour
// view's flags, first (foreground) and second (background) colours; the set-colours command (6)
// carries it down the object path.
using ColorCmdRecord = ObjReply;

using CMenuCallback = int32 (*)(RGBColor first, RGBColor second, uInt32 flags, uInt32 data);

// What the object callback works on during one opening.
struct CMenuObjContext {
  ObjHeap heap;
  ObjPathFrame* path;
  ColorCmdRecord* record;
  ObjHeapWatchRec watch;  // loses its heap when the panel closes while the pop-up is up
};

extern "C" {
// The colour menu (0 before CMenuNewColorMenu).
extern MenuHandle gColorMenu;

// Makes the menu (id, item count 10000) with its state: the palettes from the run-time file,
// the recent list, the menu colours and the flags. 2 without memory for the state.
[[nodiscard]] MgErr CMenuNewColorMenu(int32 menuId, int32 unused, RGBColor text, RGBColor back, RGBColor bwText,
                                      RGBColor bwBack, uInt32 flags, MenuHandle* out);
// Disposes the menu and its state (shut-down and tests).
void CMenuDisposeColorMenu();
// Prepares an opening; depth 0 is the screen's. 0.
int32 CMenuSetup(RGBColor first, RGBColor second, uInt32 flags, int32 depth, CMenuCallback callback, uInt32 data);
// The definition procedure of the colour menu.
int32 CMenuDefProc(WEvent* record, MenuHandle menu);
// Completes an opening after the menu closed: the callback's last answer, 0 without one.
int32 CMenuEvent(int32 menuId, int32 item);
// Prepares an opening for the object the path ends at (the callback is CMenuObjCallback) and
// starts the context's watch on the heap, which the caller ends (ObjHeapWatchEnd). 0.
int32 CMenuPopupForObj(ObjHeap heap, ObjPathFrame* path, ColorCmdRecord* record, CMenuObjContext* context);
// Opens the pop-up at the record's point for the object and completes it: the callback's answer.
int32 CMenuPopupAtObj(ObjHeap heap, ObjPathFrame* path, ColorCmdRecord* record);
// The transactions' colour step: the pop-up for the path's object; the set-colours result bits.
uInt32 CMenuPopupForPath(ObjHeap heap, ObjPathFrame* path, ObjReply* reply);
int32 CMenuObjCallback(RGBColor first, RGBColor second, uInt32 flags, uInt32 context);
// Draws a T (kind 1) or an X (kind 0) in the rectangle in the current pen.
void CMenuDrawTransparentMark(const Rect* r, int32 kind);
// The typed colour dialog ('DLG2' 1200: red, green and blue bytes and the colour box kept in
// step); nonzero when confirmed (the colour then in *out, else the colour given).
int32 CMenuCustomColor(ConstPStr title, RGBColor colour, RGBColor* out);
// Its filter: Esc and Cancel end it with 0, OK with 1; user data addresses the working colour.
int32 CMenuCustomColorFilter(WEvent* event, ObjHeap dialog, uInt32 data);

// The Color Box's event and doit (slots 7 and 8): a click or colour command on its colour part
// (41) opens the pop-up with the box's value as the current colour; the chosen colour becomes the
// value. Each first runs the Numeric's method.
int32 ColorBoxOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 ColorBoxODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* reply);

// The pieces, for tests and the graph pop-ups.
int32 CMenuPaletteForDepth(int32 depth);  // the 'CLR#' id, 0 for none
int32 CMenuRows(int32 paletteId);
int32 CMenuColumns(int32 paletteId);
int32 CMenuCount(int32 paletteId);
RGBColor CMenuCellColor(int32 cell, int32 depth);
int32 CMenuCellAt(Point p, int32 depth);
int32 CMenuKeyMove(int32 current, int32 vkey, int32 character, int32* chosen);
int32 CMenuKeyToggle(const WEvent* key);
int32 CMenuSetCurrent(int32 cell, int32 current, int32 depth);
void CMenuRecentAdd(RGBColor colour);
int32 CMenuRecentCount();
RGBColor CMenuRecentAt(int32 i);  // 0 the oldest
void CMenuCalcSize(MenuHandle menu);
int32 CMenuHeaderWidth(int32* lineHeight, int32* n);
void CMenuHeaderLayout(Rect* header, int32* spacing, Rect* button);
void CMenuDraw(int32 depth);
void CMenuDrawSelection(int32 newCell, int32 oldCell, int32 force);
// The state words tests look at.
uInt32 CMenuFlags();
int32 CMenuCurrentCell();
RGBColor CMenuCurrentColor(int32 second);
int32 CMenuDepth();
}
