// List menus: the placement of a menu beside its anchor on a screen, with the scroll state of a
// list menu taller than the room it gets.
#pragma once

#include "menu.h"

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

// ---- Menu bars of a window without a menu-bar record ----
// Without a bar nothing is taken or drawn; the menu bar's own forms complete these.
extern "C" {
// 1 when the bar turned the event into a menu selection (the event rewritten); bar rect may be null.
int32 LMMenuBarKey(void* bar, void* event, const Rect* barRect);
void LMDrawMenuBar(void* bar, const Rect* barRect);
// 1 with the chosen menu and item when a choice was made.
int32 LMTrackMenuBarClick(void* bar, const Rect* barRect, Point where, int32* menu, int32* item);
// The item of a menu whose value is that one, 0 none.
int32 LMFindItemByValue(MenuHandle menu, int32 value);
// The list menu of a slot of the run-time menu table and the kind of a menu (0 when unknown).
MenuHandle LMRunTimeMenu(int32 slot);
int32 LMRunTimeMenuKind(MenuHandle menu);
}
