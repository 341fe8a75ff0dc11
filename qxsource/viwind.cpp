// The VI window's event handler and band geometry.
#include "viwind.h"
#include "panelobj.h"

#include <windows.h>

#include "instr.h"
#include "numkernel.h"
#include "objheap.h"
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
