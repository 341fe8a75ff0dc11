// The VI window: the event handler of panel windows and the bands around their content (state
// panel, in-window menu bar, icon pane, scroll bars).
#pragma once

#include "eventq.h"
#include "mgdefs.h"
#include "objheap.h"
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
constexpr int32 kStatePanelTall = 34;  // with the icon pane and without the menu bar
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
}

// Heap header flags of the window code.
constexpr uInt32 kHeapEnterShown = 0x80000;  // the state panel shows the Enter button
constexpr uInt32 kHeapBandBusy = 0x200000;   // a band outside the content is drawn or tracked
constexpr uInt32 kHeapDocStale = 0x400000;   // docBounds must be recomputed
// Root flags byte (the high byte of the window-flags word): a grow box without scroll bars.
constexpr int32 kRootForceGrowBox = 16;
constexpr int32 kTipOriginList = 11121;  // entry 1: "origin %q"
constexpr ImageNumber kDefaultPaletteIcon = 5501;

// The window hook: (event, data) -> non-zero when it took the event.
using VIWindowHookProc = int32 (*)(WEvent* event, uInt32 data);

extern "C" {
// Mode 1 installs the one hook (1 refused when one is installed), mode 0 removes it (1 refused
// when none is installed); other modes answer 0. pre: called before key events are handled,
// else when nothing took one.
int32 SetVIWindowHook(int32 mode, VIWindowHookProc proc, uInt32 data, int32 pre);

void VIWindowMouseDown(WEvent* event, Handle heap);
// where null: no point (the cursor is reset).
void VIWindowMouseMoved(Handle heap, const Point* where, uInt32 modifiers);
void VIWindowPopupClick(WEvent* event, Handle heap);
// Non-zero when the key was taken; an Enter may be rewritten in the event itself.
int32 VIWindowKey(WEvent* event, Handle heap);
void VIWindowScrollTrack(Handle heap, Point where, int32 vertical);
void VIWindowSized(WEvent* event, Handle heap);
void VIWindowMoved(WEvent* event, Handle heap);
void VIWindowFocus(WEvent* event, Handle heap);
void VIWindowDraw(WEvent* event, Handle heap);
// Redraws now the parts of the panel's window (state panel, menu bar, scroll bars, icon pane,
// content) that meet the region (its bounds; 0: the whole window). Nothing without a window.
void UpdateVIWindow(Handle heap, void* region, int32 flags);

// The area the scroll bars span, recomputed first when stale.
void GetContentRect(Handle heap, Rect* docBounds);
void InvalContentRect(Handle heap);
void RecalcDocBounds(Handle heap);
// The front panel's cached update region (the Front Panel's free area).
void DisposePanelUpdateRgn(Handle heap);
void* GetPanelUpdateRgn(Handle heap, ObjID object);
// The icon of a palette-menu item (mode 1 of a palette menu only), else 0.
ImageNumber PaletteMenuIcon(void* menu, int32 menuNumber, int32 item, int32 mode);
// The window's content rectangle is the port rectangle less the bands of its flags.
void VIWindowContentOf(Handle heap, WindowRef w, Rect* content);

// Menus of a VI window (for a window without a menu-bar record: nothing is taken).
int32 VIWindowMenuSelect(int32 menu, int32 item, Handle heap, WindowRef window);
void UpdateWindowMenus(Handle heap);
// Opens the VI whose path a menu item holds in its data (with require set only in a menu that
// carries the VI-menu mark): 1 when the item named a VI file and it was opened.
int32 OpenMenuItemVI(Handle heap, int32 menu, int32 item, int32 require);
// The name of the VI whose window chose the menu item being carried out (empty otherwise).
extern uInt8 gCallerName[256];
}
