// The VI window's event handler and band geometry.
#include "viwind.h"
#include "panelobj.h"

#include <windows.h>

#include "image.h"
#include "instr.h"
#include "numkernel.h"
#include "objheap.h"
#include "objmsg.h"
#include "typemgr.h"

namespace {

// Bar sizes as the host reports them, at least 8 pixels.
int32 HBarHeight() {
  int32 s = GetSystemMetrics(SM_CYHSCROLL);
  return s < kMinScrollBarSize ? kMinScrollBarSize : s;
}
int32 VBarWidth() {
  int32 s = GetSystemMetrics(SM_CXVSCROLL);
  return s < kMinScrollBarSize ? kMinScrollBarSize : s;
}

void PutRootWord(Handle heap, uInt32 off, uInt32 v) {
  ObjID root = ObjHeapHdr(heap)->root;
  if (root != 0) MoveBlock(&v, ObjAddr(heap, root) + off, 4);
}

VIRecordHandle VIOfHeap(Handle heap) {
  ObjID root = ObjHeapHdr(heap)->root;
  if (root == 0) return nullptr;
  uInt32 v;
  MoveBlock(ObjAddr(heap, root) + offsetof(ObjHeapHdrExtension, vi), &v, 4);
  return reinterpret_cast<VIRecordHandle>(uintptr_t(v));
}

// Top and bottom insets of the bands above and below the content.
int32 TopBands(int32 flags) {
  int32 h = 0;
  if (flags & kVIWinMenuBar) h += MenuBarBandHeight(flags);
  if (flags & kVIWinStatePanel) h += StatePanelHeight(flags) + 1;
  return h;
}

// The panel's objects in the update rectangle of a weWindDraw (data words 0 and 1: its top-left
// and bottom-right corners).
void VIWindowDrawPanel(const WEvent* event, Handle heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->top == 0) return;
  const ObjID top = root->top;
  Rect update{int16(event->data[0] & 0xFFFF), int16(event->data[0] >> 16), int16(event->data[1] & 0xFFFF),
              int16(event->data[1] >> 16)};
  WindowRec** saved = nullptr;
  WSetup(event->window, &saved);
  WSavedClip clip{};
  WLimitClip(&update, &clip);
  (void)ODraw(heap, top, nullptr, 0, 4);
  WRestoreClip(&clip);
  WDone(saved);
}

}  // namespace

extern "C" {

int32 StatePanelHeight(int32 flags) {
  return (flags & kVIWinIconPane) && !(flags & kVIWinMenuBar) ? kStatePanelTall : kStatePanelShort;
}

// The band shares the 34 pixels of the icon pane's height with the state panel.
int32 MenuBarBandHeight(int32 flags) { return kStatePanelTall - StatePanelHeight(flags); }

void ContentToWindowRect(int32 flags, const Rect* content, Rect* window) {
  Rect r = *content;
  r.top = int16(r.top - TopBands(flags));
  if (flags & kVIWinBottomBar) r.bottom = int16(r.bottom + HBarHeight() - 1);
  if (flags & kVIWinRightBar) r.right = int16(r.right + VBarWidth() - 1);
  *window = r;
}

void WindowToContentRect(int32 flags, const Rect* window, Rect* content) {
  Rect r = *window;
  r.top = int16(r.top + TopBands(flags));
  if (flags & kVIWinBottomBar) r.bottom = int16(r.bottom - (HBarHeight() - 1));
  if (flags & kVIWinRightBar) r.right = int16(r.right - (VBarWidth() - 1));
  *content = r;
}

void VIWindowClose(Handle heap, int32) {
  VIRecordHandle vi = VIOfHeap(heap);
  if (vi == nullptr) return;
  WindowRec** w = nullptr;
  ObjID root = ObjHeapHdr(heap)->root;
  MoveBlock(ObjAddr(heap, root) + offsetof(ObjHeapHdrExtension, window), &w, 4);
  if (vi == RootVI()) {
    if (w != nullptr && (*w)->host != nullptr) ShowWindow(static_cast<HWND>((*w)->host), SW_HIDE);
    if (w != nullptr) (*w)->shown = 0;
    return;
  }
  if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && CloseVI(vi, 0, 0, 0) == 0) PostCloseUnusedVIs();
}

int32 VIWindowEventHandler(WEvent* event, uInt32 data) {
  auto heap = reinterpret_cast<Handle>(uintptr_t(data));
  if (heap == nullptr || *heap == nullptr) return 0;
  switch (event->code) {
    case weWindCreate:
      PutRootWord(heap, offsetof(ObjHeapHdrExtension, window), uInt32(uintptr_t(event->window)));
      break;
    case weWindDraw:
      VIWindowDrawPanel(event, heap);
      break;
    case weWindClose:
      if (VIRecordHandle vi = VIOfHeap(heap); vi != nullptr && (*vi)->kind != kVIKindDialog)
        VIWindowClose(heap, int32(event->data[0]));
      break;
    default:
      break;
  }
  return 0;
}

}  // extern "C"

namespace {

// The panel's content rectangle and window flags; false for a heap without a root record.
bool Bands(Handle heap, Rect* content, int32* flags) {
  if (heap == nullptr || *heap == nullptr || ObjHeapHdr(heap)->root == 0) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  *content = root->contentRect;
  *flags = root->windowFlags & (kVIWinBottomBar | kVIWinRightBar | kVIWinIconPane | kVIWinStatePanel | kVIWinMenuBar);
  return true;
}
int32 Band(Rect* r, bool present, const Rect& band) {
  *r = present ? band : Rect{0, 0, 0, 0};
  return present ? 1 : 0;
}
// The right edge of the bands that run across the window (the state panel, the menu bar).
int32 AcrossRight(const Rect& c, int32 f) {
  return c.right + ((f & kVIWinRightBar) ? VBarWidth() - 1 : 0) - ((f & kVIWinIconPane) ? kIconPaneWidth : 0);
}

}  // namespace

extern "C" {

int32 GetStatePanelRect(Handle heap, Rect* r) {
  Rect c;
  int32 f;
  if (!Bands(heap, &c, &f) || !(f & kVIWinStatePanel)) return Band(r, false, {});
  return Band(r, true, Rect{int16(c.top - StatePanelHeight(f) - 1), c.left, c.top, int16(AcrossRight(c, f))});
}

int32 GetMenuBarRect(Handle heap, Rect* r) {
  Rect c;
  int32 f;
  if (!Bands(heap, &c, &f) || !(f & kVIWinMenuBar)) return Band(r, false, {});
  const int32 bottom = c.top - ((f & kVIWinStatePanel) ? StatePanelHeight(f) + 1 : 0);
  return Band(r, true, Rect{int16(bottom - MenuBarBandHeight(f)), c.left, int16(bottom), int16(AcrossRight(c, f))});
}

// The status box shows the run-time's banner text; this run-time has none, so it never shows.
int32 GetStatusBoxRect(Handle heap, Rect* r) {
  (void)heap;
  return Band(r, false, {});
}

int32 GetBottomBarRect(Handle heap, Rect* r) {
  Rect c;
  int32 f;
  if (!Bands(heap, &c, &f) || !(f & kVIWinBottomBar)) return Band(r, false, {});
  return Band(r, true, Rect{c.bottom, c.left, int16(c.bottom + HBarHeight() - 1), int16(c.right + 1)});
}

int32 GetRightBarRect(Handle heap, Rect* r) {
  Rect c;
  int32 f;
  if (!Bands(heap, &c, &f) || !(f & kVIWinRightBar)) return Band(r, false, {});
  return Band(r, true, Rect{c.top, c.right, int16(c.bottom + 1), int16(c.right + VBarWidth() - 1)});
}

int32 GetGrowBoxRect(Handle heap, Rect* r) {
  Rect c;
  int32 f;
  if (!Bands(heap, &c, &f) || !(f & (kVIWinBottomBar | kVIWinRightBar))) return Band(r, false, {});
  return Band(r, true, Rect{c.bottom, c.right, int16(c.bottom + HBarHeight()), int16(c.right + VBarWidth())});
}

int32 GetIconPaneRect(Handle heap, Rect* r, Rect* icon) {
  Rect c;
  int32 f;
  if (icon != nullptr) *icon = Rect{0, 0, 0, 0};
  if (!Bands(heap, &c, &f) || !(f & kVIWinIconPane)) return Band(r, false, {});
  int32 h = TopBands(f);
  if (h < kStatePanelTall) h = kIconPaneWidth;
  const int32 right = c.right + ((f & kVIWinRightBar) ? VBarWidth() - 1 : 0);
  const Rect pane{int16(c.top - h), int16(right - kIconPaneWidth), c.top, int16(right)};
  if (icon != nullptr) {
    const int32 top = pane.top + (h - 33) / 2;
    *icon = Rect{int16(top), int16(pane.left + 2), int16(top + kIconSize), int16(pane.left + 2 + kIconSize)};
  }
  return Band(r, true, pane);
}

}  // extern "C"

extern "C" {

void InvalContentRect(Handle heap) {
  if (heap != nullptr && *heap != nullptr) ObjHeapHdr(heap)->flags |= kHeapDocBoundsStale;
}

void RecalcDocBounds(Handle heap) {
  ObjHeapHdrExtension* root = heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr;
  if (root == nullptr) return;
  Rect b{0, 0, 0, 0};
  if (root->top != 0) (void)OGetBounds(heap, root->top, &b, 0);
  root = HeapRoot(heap);
  const Rect content = root->contentRect;
  if (b.right <= b.left || b.bottom <= b.top) {
    b = content;
  } else {
    VIRecordHandle vi = VIOfHeap(heap);
    const int32 kind = vi != nullptr ? (*vi)->kind : int32(kVIKindVI);
    int32 dh, dv;
    if ((root->windowFlags & (kVIWinBottomBar | kVIWinRightBar)) == 0) {
      dh = dv = kind == kVIKindPanel1 ? 4 : 10;
    } else if (kind == kVIKindPanel5) {
      dh = dv = 10;
    } else {
      dh = (content.right - content.left) / 4;
      dv = (content.bottom - content.top) / 4;
    }
    RectInset(&b, -dh, -dv);
  }
  root->docBounds = b;
  ObjHeapHdr(heap)->flags &= ~kHeapDocBoundsStale;
}

void GetContentRect(Handle heap, Rect* r) {
  *r = Rect{0, 0, 0, 0};
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr) return;
  if (ObjHeapHdr(heap)->flags & kHeapDocBoundsStale) RecalcDocBounds(heap);
  *r = HeapRoot(heap)->docBounds;
}

}  // extern "C"
