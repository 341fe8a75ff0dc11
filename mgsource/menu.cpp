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
  if (IGetBounds(image, &b) == 0) RectOffset(&b, -b.left, -b.top);
  gCheckBounds = b;
}

ImageNumber MGetCheckImage(Rect* bounds) {
  if (bounds) *bounds = gCheckBounds;
  return gCheckImage;
}

}  // extern "C"

// ---- Menu bars and item queries of a window without a menu-bar record ----

#include "eventq.h"
#include "window.h"

extern "C" {

int32 MMenuBarHeight() {
  const int32 h = GetSystemMetrics(SM_CYMENU);
  return h > 0 ? h : 20;
}

uInt32 MGetItemInfo(void* menu, int32) { return menu != nullptr ? kMenuItemEnabled : 0; }

int32 MGetItemData(void*, int32, uInt8*, int32) { return 0; }

void MSendMenuInit(void* window) {
  if (window == nullptr) return;
  WEvent e{};
  e.code = weMenuInit;
  e.window = static_cast<WindowRef>(window);
  (void)WSendEvent(&e);
}

int32 LMMenuBarKey(void*, void*, const Rect*) { return 0; }

void LMDrawMenuBar(void*, const Rect*) {}

int32 LMTrackMenuBarClick(void*, const Rect*, Point, int32* menu, int32* item) {
  if (menu != nullptr) *menu = 0;
  if (item != nullptr) *item = 0;
  return 0;
}

int32 LMFindItemByValue(void*, int32) { return 0; }

Handle LMRunTimeMenu(int32) { return nullptr; }

int32 LMRunTimeMenuKind(void*) { return 0; }

}  // extern "C"
