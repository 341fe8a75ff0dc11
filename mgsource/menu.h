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
