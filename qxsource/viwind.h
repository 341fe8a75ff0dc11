// The VI window: the event handler of panel windows and the bands around their content (state
// panel, in-window menu bar, icon pane, scroll bars).
#pragma once

#include "eventq.h"
#include "mgdefs.h"
#include "support2.h"
#include "window.h"

// Window flags of a panel (the bands a window shows).
enum : int32 {
  kVIWinBottomBar = 1,
  kVIWinRightBar = 2,
  kVIWinIconPane = 4,
  kVIWinStatePanel = 8,
  kVIWinMenuBar = 16,
};
constexpr int32 kStatePanelTall = 34;   // with the icon pane and without the menu bar
constexpr int32 kStatePanelShort = 21;
constexpr int32 kMinScrollBarSize = 8;
constexpr int32 kIconPaneWidth = 35;

extern "C" {
// The event handler of panel windows; the window's user data is the panel heap.
int32 VIWindowEventHandler(WEvent* event, uInt32 heap);
// A close request on a panel window.
void VIWindowClose(Handle heap, int32 option);
// Heights of the state panel and of the menu-bar band for the window flags.
int32 StatePanelHeight(int32 flags);
int32 MenuBarBandHeight(int32 flags);
// Grow a content rectangle to the window's, or shrink a window rectangle to its content.
void ContentToWindowRect(int32 flags, const Rect* content, Rect* window);
void WindowToContentRect(int32 flags, const Rect* window, Rect* content);
// The bands around a panel's content: 1 with the band's rectangle (window coordinates), or 0
// with an empty rectangle when the panel's window flags have no such band. The icon pane also
// gives its 32 x 32 icon rectangle (icon may be null).
int32 GetStatePanelRect(Handle heap, Rect* r);
int32 GetMenuBarRect(Handle heap, Rect* r);
int32 GetStatusBoxRect(Handle heap, Rect* r);
int32 GetBottomBarRect(Handle heap, Rect* r);
int32 GetRightBarRect(Handle heap, Rect* r);
int32 GetGrowBoxRect(Handle heap, Rect* r);
int32 GetIconPaneRect(Handle heap, Rect* r, Rect* icon);
// The area the panel's scroll bars span (the root's docBounds), recomputed first when the heap's
// flag 0x400000 marks it stale; InvalContentRect marks it stale.
void GetContentRect(Handle heap, Rect* r);
void InvalContentRect(Handle heap);
void RecalcDocBounds(Handle heap);
}

// Heap flag: the docBounds rectangle is stale.
constexpr uInt32 kHeapDocBoundsStale = 0x400000;

