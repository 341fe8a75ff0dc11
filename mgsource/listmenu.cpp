// List menus: where a menu goes beside its anchor, and how many of its rows show.
#include "listmenu.h"

#include <algorithm>

#include "window.h"

namespace {

MenuRec* M(MenuHandle m) { return *m; }

int32 RowHeight(MenuHandle m) { return M(m)->lineHeight + MGetSysColors()->rowMargin; }

}  // namespace

extern "C" {

void MFitHorizontally(Rect* r, const Rect* screen) {
  constexpr int32 kInset = 4;
  if (r->right < screen->right - kInset) {
    if (r->left < screen->left + kInset) RectOffset(r, screen->left + kInset - r->left, 0);
    return;
  }
  int32 dh = WGetPrefs()->hotMenus ? -(RectWidth(r) + 2) : screen->right - kInset - r->right;
  if (r->left + dh < screen->left) dh = screen->left - r->left;
  RectOffset(r, dh, 0);
}

void MFitVertically(Rect* r, const Rect* screen) {
  constexpr int32 kInset = 4;
  if (r->bottom > screen->bottom - kInset) RectOffset(r, 0, screen->bottom - kInset - r->bottom);
}

void LMPlaceMenu(MenuHandle menu, const Rect* anchor, int32 flags, const Rect* screen, Rect* out, int32 initial) {
  const int32 count = M(menu)->count;
  int32 first = 1, rows = count;
  *out = M(menu)->sizeRect;
  RectOffset(out, anchor->left - out->left, anchor->top - out->top);
  MFitHorizontally(out, screen);

  const int32 R = std::max<int32>(1, RowHeight(menu));
  int32 h = RectHeight(&M(menu)->sizeRect);
  int32 below = screen->bottom - anchor->bottom;
  const int32 above = anchor->top - screen->top;
  const int32 screenHeight = RectHeight(screen);
  const int32 i = initial;
  // However little room there is, a menu with items shows one row (the window is then clamped).
  auto fit = [count](int32 n) { return std::max(std::min(count, n), std::min(count, int32(1))); };
  if (i > 0) {
    if (i > 1 && above < R + 4) {
      rows = fit((below - 4) / R);
      h = rows * R + 4;
      first = i - 1;
      out->top = anchor->bottom;
    } else if (i < count && below < R + 4) {
      rows = fit((above - 4) / R);
      h = rows * R + 4;
      first = i - rows + 2;
      out->top = int16(anchor->top - h);
    } else {
      if (h + 4 > screenHeight) {
        rows = fit((screenHeight - 4) / R - 1);
        h = rows * R + 4;
      }
      int32 top = anchor->top - (i - 1) * R;
      if (top < screen->top) {
        first = (screen->top - top + R - 1) / R + 1;
      } else if (top + h > screen->bottom) {
        first = (screen->bottom - top - h) / R;
      }
      top += (first - 1) * R;
      if (count > rows && screen->bottom - (top + h) > R) {
        ++rows;
        h += R;
      }
      out->top = int16(top);
    }
  } else if (h > below) {
    if (RectHeight(anchor) == 0 || !(flags & kPlaceKeepsToAnchor)) {
      int32 up = std::min(h - below, above);
      RectOffset(out, 0, -up);
      below += up;
    }
    rows = fit(below > 5 * R + 4 ? (below - 4) / R : (anchor->top - screen->top - 4) / R);
    h = rows * R + 4;
    if (rows != 1) (void)MCalcSize(menu);
  }
  M(menu)->sizeRect.bottom = int16(M(menu)->sizeRect.top + h);
  out->bottom = int16(out->top + h);
  M(menu)->visibleRows = rows;
  M(menu)->firstVisibleRow = first;
}

}  // extern "C"

// ---- Menu bars of a window without a menu-bar record ----

extern "C" {

int32 LMMenuBarKey(void*, void*, const Rect*) { return 0; }

void LMDrawMenuBar(void*, const Rect*) {}

int32 LMTrackMenuBarClick(void*, const Rect*, Point, int32* menu, int32* item) {
  if (menu != nullptr) *menu = 0;
  if (item != nullptr) *item = 0;
  return 0;
}

int32 LMFindItemByValue(MenuHandle, int32) { return 0; }

MenuHandle LMRunTimeMenu(int32) { return nullptr; }

int32 LMRunTimeMenuKind(MenuHandle) { return 0; }

}  // extern "C"
