// Menu manager: the standard colours and metrics read from the host at start-up, and the image
// drawn beside checked menu items.
#pragma once

#include "color.h"
#include "image.h"
#include "mgdefs.h"
#include "support2.h"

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
// Reads the host's colours and metrics (the flag is not used); calls MSysMetricsInit.
void MSysColorsInit(int32 flag);
void MSysMetricsInit();
// What the start-up read (read now when it has not run yet).
const MSysColors* MGetSysColors();
// The image drawn beside checked items, with its bounds moved to the origin (list menus reserve
// its width in front of every item text).
void MSetCheckImage(ImageNumber image);
// The check image (0 none) and its bounds; bounds may be null.
ImageNumber MGetCheckImage(Rect* bounds);
}

// ---- Menu bars and item queries of a window without a menu-bar record ----
// (The menu manager's full forms replace these; without a bar nothing is taken or drawn.)
constexpr uInt32 kMenuItemEnabled = 1;

extern "C" {
// The height of a menu bar.
int32 MMenuBarHeight();
// The item's info bits (kMenuItemEnabled); 0 for no menu.
uInt32 MGetItemInfo(void* menu, int32 item);
// Copies up to size bytes of the item's data into buf; answers how many (0 for no menu).
int32 MGetItemData(void* menu, int32 item, uInt8* buf, int32 size);
// Tells the window's handler to bring its menus up to date (weMenuInit).
void MSendMenuInit(void* window);
// 1 when the bar turned the event into a menu selection (the event rewritten); bar rect may be null.
int32 LMMenuBarKey(void* bar, void* event, const Rect* barRect);
void LMDrawMenuBar(void* bar, const Rect* barRect);
// 1 with the chosen menu and item when a choice was made.
int32 LMTrackMenuBarClick(void* bar, const Rect* barRect, Point where, int32* menu, int32* item);
// The item of a menu whose value is that one, 0 none.
int32 LMFindItemByValue(void* menu, int32 value);
// The list menu of a slot of the run-time menu table and the kind of a menu (0 when unknown).
Handle LMRunTimeMenu(int32 slot);
int32 LMRunTimeMenuKind(void* menu);
}
