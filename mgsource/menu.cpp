// Menu manager: the standard colours and metrics read from the host at start-up.
#include "menu.h"

#include <windows.h>

#include <algorithm>

namespace {
MSysColors gSys;
bool gRead;

RGBColor Sys(int index) { return WinRGBToColor(GetSysColor(index)); }
}  // namespace

extern "C" {

void MSysColorsInit(int32) {
  gSys.menuText = gSys.menuBarText = gSys.menuTextDefault = gSys.menuBarTextDefault = Sys(COLOR_MENUTEXT);
  gSys.menuBack = gSys.menuBarBack = gSys.menuBackDefault = gSys.menuBarBackDefault = Sys(COLOR_MENU);
  gSys.scrollTrack = gSys.scrollTrackDefault = Sys(COLOR_SCROLLBAR);
  gSys.scrollThumb = gSys.scrollThumbDefault = Sys(COLOR_BTNFACE);
  gSys.barBWText = kBlack;
  gSys.barBWBack = kWhite;
  gSys.barBWHiliteText = kWhite;
  gSys.barBWHiliteBack = kBlack;
  gSys.windowFrame = Sys(COLOR_WINDOWFRAME);
  gSys.buttonFace = gSys.buttonFace2 = Sys(COLOR_BTNFACE);
  gSys.windowBack = Sys(COLOR_WINDOW);
  gSys.buttonHilite = Sys(COLOR_BTNHIGHLIGHT);
  gSys.buttonShadow = Sys(COLOR_BTNSHADOW);
  gSys.buttonText = Sys(COLOR_BTNTEXT);
  gSys.selection = Sys(COLOR_HIGHLIGHT);
  gSys.selectionText = Sys(COLOR_HIGHLIGHTTEXT);
  gSys.windowText = Sys(COLOR_WINDOWTEXT);
  MSysMetricsInit();
  gRead = true;
}

void MSysMetricsInit() {
  gSys.hScrollHeight = std::max(8, GetSystemMetrics(SM_CYHSCROLL));
  gSys.vScrollWidth = std::max(8, GetSystemMetrics(SM_CXVSCROLL));
  gSys.vArrowLength = std::max(6, GetSystemMetrics(SM_CYVSCROLL));
  gSys.hArrowLength = std::max(6, GetSystemMetrics(SM_CXHSCROLL));
  gSys.rowMargin = 2;
}

const MSysColors* MGetSysColors() {
  if (!gRead) MSysColorsInit(0);
  return &gSys;
}

}  // extern "C"

namespace {
ImageNumber gCheckImage;
Rect gCheckBounds;
}  // namespace

extern "C" {

void MSetCheckImage(ImageNumber image) {
  gCheckImage = image;
  RectSet(&gCheckBounds, 0, 0, 0, 0);
  if (!image) return;
  Rect b;
  RectSet(&b, 0, 0, 0, 0);
  (void)IGetBounds(image, &b);  // its answer is the kind's, not a failure
  RectOffset(&b, -b.left, -b.top);
  gCheckBounds = b;
}

ImageNumber MGetCheckImage(Rect* bounds) {
  if (bounds) *bounds = gCheckBounds;
  return gCheckImage;
}

}  // extern "C"
