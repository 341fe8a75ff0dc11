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
