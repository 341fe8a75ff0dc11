// Panel transactions: the object-path stack.
#include "transact.h"

#include "dbgtools.h"
#include "memory.h"
#include "FONTMGR.h"
#include "panelobj.h"
#include "support.h"

#include <windows.h>

extern "C" {

Ptr gObjPathStack;

Ptr InitObjectPath() {
  if (gObjPathStack == nullptr) gObjPathStack = AZNewPtrClear(kObjPathStackSize);
  if (gObjPathStack == nullptr) (void)MG_FAILURE("InitObjectPath: no memory for the object-path stack");
  return gObjPathStack;
}

void PanelWInvalRect(WindowRef window, const Rect* r) {
  if (window == nullptr || r == nullptr || RectIsEmpty(r)) return;
  WindowRec** w = WResolve(window);
  if (w == nullptr || (*w)->host == nullptr) return;
  // Window coordinates count from the port rectangle's top-left.
  const Rect& port = (*w)->portRect;
  RECT h{r->left - port.left, r->top - port.top, r->right - port.left, r->bottom - port.top};
  InvalidateRect(static_cast<HWND>((*w)->host), &h, FALSE);
}

void InvalPanelRect(ObjHeap heap, const Rect* r) {
  const ObjHeapHdrExtension* root = heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr;
  if (root == nullptr || root->window == nullptr || r == nullptr) return;
  Rect s;
  if (!RectSect(r, &root->contentRect, &s)) return;
  PanelWInvalRect(root->window, &s);
}

void InvalFrameRect(ObjHeap heap, const Rect* r, int32 t) {
  if (r == nullptr) return;
  const Rect strips[4] = {
      {r->top, r->left, int16(r->top + t), r->right},
      {int16(r->bottom - t), r->left, r->bottom, r->right},
      {r->top, r->left, r->bottom, int16(r->left + t)},
      {r->top, int16(r->right - t), r->bottom, r->right},
  };
  for (const Rect& s : strips) InvalPanelRect(heap, &s);
}

}  // extern "C"

namespace {
constexpr uInt32 kBusyDelayMs = 100;
constexpr uInt32 kBusyRefreshMs = 250;
int32 gBusyState;
uInt32 gBusyDue;
uInt32 (*gBusyClock)();
uInt32 BusyNow() { return gBusyClock != nullptr ? gBusyClock() : MilliTicks(); }
// Cursor 34 is the system's busy cursor; the arrow comes back when it ends.
void ShowBusyCursor(bool on) { SetCursor(LoadCursorA(nullptr, on ? IDC_WAIT : IDC_ARROW)); }
}  // namespace

extern "C" {

void SetCursorClockSeam(uInt32 (*clock)()) { gBusyClock = clock; }
int32 BusyCursorState() { return gBusyState; }

int32 SetCursorForObject(int32 on) {
  if (gBusyState < 0 || gBusyState > 2) {
    (void)MG_FAILURE("SetCursorForObject: bad busy-cursor state");
    gBusyState = 0;
  }
  if (on == 0) {
    const int32 shown = gBusyState == 2 ? 1 : 0;
    gBusyState = 0;
    if (shown) ShowBusyCursor(false);
    return shown;
  }
  const uInt32 now = BusyNow();
  if (gBusyState == 0) {
    gBusyDue = now + kBusyDelayMs;
    gBusyState = 1;
    return 0;
  }
  if (gBusyState == 1 && int32(now - gBusyDue) > 0) {
    gBusyState = 2;
    gBusyDue = now + kBusyRefreshMs;
  }
  if (gBusyState == 2) ShowBusyCursor(true);
  return 1;
}

}  // extern "C"

namespace {
// The default text styles of the two contexts: both empty at start.
struct TextStyleEntry {
  int32 font;
  uInt32 color;
  uInt32 flags;
  Bool32 fontGiven;
  Bool32 colorGiven;
};
TextStyleEntry gTextStyles[2];
}  // namespace

extern "C" {

void GetCurrentTextStyle(int32* font, uInt32* color, uInt32* flags, int32 context) {
  const TextStyleEntry& e = gTextStyles[context == 2 ? 1 : 0];
  if (font != nullptr) *font = e.fontGiven ? e.font : StandardFontNumbers[kStdAppFont];
  if (color != nullptr && e.colorGiven) *color = e.color;
  if (flags != nullptr) *flags = e.flags;
}

}  // extern "C"
