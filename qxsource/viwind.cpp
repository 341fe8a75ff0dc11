// The VI window's event handler and band geometry.
#include "viwind.h"
#include "osupport.h"
#include "panelobj.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ctrlop.h"
#include "dbgtools.h"
#include "dialog.h"
#include "help.h"
#include "drawmgr.h"
#include "datalog.h"
#include "retrieve.h"
#include "exec.h"
#include "fpinval.h"
#include "fpselect.h"
#include "gencode.h"
#include "image.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "listmenu.h"
#include "menusupp.h"
#include "menu.h"
#include "numkernel.h"
#include "objlist.h"
#include "objheap.h"
#include "objmsg.h"
#include "panel.h"
#include "qxinit.h"
#include "qxmain.h"
#include "rangebox.h"
#include "resource.h"
#include "scroll.h"
#include "textmgr.h"
#include "save.h"
#include "setstate.h"
#include "statepnl.h"
#include "toolbar.h"
#include "transact.h"
#include "typemgr.h"
#include "printvi.h"
#include "visetup.h"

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

// Bit 1 of a VI's window-option byte (the low byte of its panel mode): run is not offered.
constexpr uInt32 kRunNotOffered = 0x1;

// Reads the VI handle out of the heap's root record. The record holds it as a 32-bit value, so it
// is copied into a uInt32 and widened to a pointer. A heap without a root gives null, but the heap
// handle itself is not tested here, so callers with a possibly null heap check Live first.
VIRecordHandle VIOfHeap(Handle heap) {
  ObjID root = ObjHeapHdr(heap)->root;
  if (root == 0) return nullptr;
  uInt32 v;
  MoveBlock(ObjAddr(heap, root) + offsetof(ObjHeapHdrExtension, vi), &v, 4);
  return reinterpret_cast<VIRecordHandle>(uintptr_t(v));
}

// Top and bottom insets of the bands above and below the content.
int32 TopBands(int32 flags) {
  // The state panel takes one row more than StatePanelHeight. GetStatePanelRect and GetMenuBarRect
  // allow for the same row, so a change here has to be made in all three. With the menu preference
  // off and both bands present the sum is 34 + 1 = 35.
  int32 h = 0;
  if (flags & kVIWinMenuBar) h += MenuBarBandHeight(flags);
  if (flags & kVIWinStatePanel) h += StatePanelHeight(flags) + 1;
  return h;
}

}  // namespace

extern "C" {

int32 StatePanelHeight(int32 flags) {
  // The panel takes the full height beside an icon pane only while there is no menu bar. With a
  // menu bar the two bands divide that height.
  return (flags & kVIWinIconPane) && !(flags & kVIWinMenuBar) ? kStatePanelTall : kStatePanelShort;
}

// The band shares the 34 pixels of the icon pane's height with the state panel.
int32 MenuBarBandHeight(int32 flags) {
  // With the preference set the menu manager decides the height, and the bands need no longer add
  // up to the icon pane's 34 pixels. Otherwise the band gets what the state panel leaves, which is
  // nothing when the panel is tall.
  return gQXPrefs[kPrefUseWindowMenuBars] != 0 ? MMenuBarHeight() : kStatePanelTall - StatePanelHeight(flags);
}

// Grows the content by the bands its flags name. A scroll bar adds its size less one because it
// shares a pixel line with its neighbour: a 17-pixel right bar turns a content right edge of 200
// into a window edge of 216. The result is built in a local copy, so both arguments may be the
// same rectangle.
void ContentToWindowRect(int32 flags, const Rect* content, Rect* window) {
  Rect r = *content;
  r.top = int16(r.top - TopBands(flags));
  if (flags & kVIWinBottomBar) r.bottom = int16(r.bottom + HBarHeight() - 1);
  if (flags & kVIWinRightBar) r.right = int16(r.right + VBarWidth() - 1);
  *window = r;
}

// Undoes ContentToWindowRect for the same flags. The insets of the two must stay equal, or a
// window sized from its content would get a different content back.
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
  // The stored field is four bytes wide, and w was set to null beforehand, so no part of the
  // pointer is left undefined.
  MoveBlock(ObjAddr(heap, root) + offsetof(ObjHeapHdrExtension, window), &w, 4);
  // The root VI's window is hidden and marked as not shown, and its VI stays open. The return
  // keeps it from reaching CloseVI below.
  if (vi == RootVI()) {
    if (w != nullptr && (*w)->host != nullptr) ShowWindow(static_cast<HWND>((*w)->host), SW_HIDE);
    if (w != nullptr) (*w)->shown = 0;
    return;
  }
  // Closing goes through the front panel's heap alone; another kind of heap does nothing here. The
  // sweep for unused VIs is posted only after CloseVI has returned 0.
  if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && CloseVI(vi, 0, 0, 0) == 0) PostCloseUnusedVIs();
}

}  // extern "C"

namespace {

// The panel's content rectangle and window flags; false for a heap without a root record.
bool Bands(Handle heap, Rect* content, int32* flags) {
  // The rectangle getters below all rely on this test except the status box, which reads no heap.
  // It must come before HeapRoot, since a heap with no root has no content rectangle to read. On
  // false neither output is written.
  if (heap == nullptr || *heap == nullptr || ObjHeapHdr(heap)->root == 0) return false;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  *content = root->contentRect;
  *flags = root->windowFlags & (kVIWinBottomBar | kVIWinRightBar | kVIWinIconPane | kVIWinStatePanel | kVIWinMenuBar);
  return true;
}
// Gives the getters one convention: an absent band stores an empty rectangle and returns 0, so a
// caller that ignores the result still holds a defined rectangle.
int32 Band(Rect* r, bool present, const Rect& band) {
  *r = present ? band : Rect{0, 0, 0, 0};
  return present ? 1 : 0;
}
// The right edge of the bands that run across the window (the state panel, the menu bar).
int32 AcrossRight(const Rect& c, int32 f) {
  // The right bar widens the window beyond the content, and the icon pane takes its width off
  // again. With a content right edge of 300 and a 17-pixel bar, the bands end at 316 less
  // kIconPaneWidth.
  return c.right + ((f & kVIWinRightBar) ? VBarWidth() - 1 : 0) - ((f & kVIWinIconPane) ? kIconPaneWidth : 0);
}

}  // namespace

extern "C" {

int32 GetStatePanelRect(Handle heap, Rect* r) {
  Rect c;
  int32 f;
  if (!Bands(heap, &c, &f) || !(f & kVIWinStatePanel)) return Band(r, false, {});
  // The panel ends where the content begins, and the extra 1 is the row that TopBands also counts.
  return Band(r, true, Rect{int16(c.top - StatePanelHeight(f) - 1), c.left, c.top, int16(AcrossRight(c, f))});
}

int32 GetMenuBarRect(Handle heap, Rect* r) {
  Rect c;
  int32 f;
  if (!Bands(heap, &c, &f) || !(f & kVIWinMenuBar)) return Band(r, false, {});
  // The menu bar is stacked on top of the state panel if there is one, else directly on the
  // content.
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
  // Reaches one pixel past the content's right edge, so that it meets the right bar. The two bars
  // share the pixel at (c.bottom, c.right), which is why VIWindowMouseDown gives one of them
  // precedence.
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
  // Either bar is enough for a box. It uses the whole bar sizes, without the 1 taken off
  // elsewhere, so it goes one pixel beyond the window edge that ContentToWindowRect computes for a
  // window with both bars.
  return Band(r, true, Rect{c.bottom, c.right, int16(c.bottom + HBarHeight()), int16(c.right + VBarWidth())});
}

int32 GetIconPaneRect(Handle heap, Rect* r, Rect* icon) {
  Rect c;
  int32 f;
  // The icon rectangle is optional and is emptied first, so a window without a pane leaves it
  // empty too.
  if (icon != nullptr) *icon = Rect{0, 0, 0, 0};
  if (!Bands(heap, &c, &f) || !(f & kVIWinIconPane)) return Band(r, false, {});
  // The pane is as tall as the bands beside it. If they come to less than the tall state panel,
  // the pane becomes a square of kIconPaneWidth.
  int32 h = TopBands(f);
  if (h < kStatePanelTall) h = kIconPaneWidth;
  const int32 right = c.right + ((f & kVIWinRightBar) ? VBarWidth() - 1 : 0);
  const Rect pane{int16(c.top - h), int16(right - kIconPaneWidth), c.top, int16(right)};
  if (icon != nullptr) {
    // Centres 33 pixels in the pane's height, rounding down: a height of 35 gives an offset of 1,
    // and 34 gives 0.
    const int32 top = pane.top + (h - 33) / 2;
    *icon = Rect{int16(top), int16(pane.left + 2), int16(top + kIconSize), int16(pane.left + 2 + kIconSize)};
  }
  return Band(r, true, pane);
}

}  // extern "C"

// ---- Routing, scrolling, sizing and drawing ----

namespace {

// One hook serves the windows of this handler. gHookPre tells whether it runs before or after the
// built-in key handling; SetVIWindowHook sets all three variables together and RunHook reads them.
VIWindowHookProc gHook;
uInt32 gHookData;
int32 gHookPre;

// Entry points make this test before they touch the root record. Flags, Content and FrontPanelHeap
// do not repeat it, so they may be called only for a heap known to be live. After a call that can
// close the panel the test has to be made again.
bool Live(Handle heap) { return heap != nullptr && *heap != nullptr && ObjHeapHdr(heap)->root != 0; }
int32 Flags(Handle heap) { return HeapRoot(heap)->windowFlags & 31; }
WindowRef WindowOf(Handle heap) { return Live(heap) ? HeapRoot(heap)->window : nullptr; }
Rect Content(Handle heap) { return HeapRoot(heap)->contentRect; }
bool FrontPanelHeap(Handle heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }
int32 VIKind(Handle heap) {
  VIRecordHandle vi = VIOfHeap(heap);
  // With no VI the kind is -1, which falls outside the kind ranges that the event handler accepts
  // for menu commands.
  return vi != nullptr ? (*vi)->kind : -1;
}
uInt32 VIState(Handle heap) {
  VIRecordHandle vi = VIOfHeap(heap);
  // Without a VI the state reads as 0, so flag tests on it come out clear.
  return vi != nullptr ? (*vi)->state : 0;
}
uInt32 Pref(int32 word) { return gQXPrefs[word]; }
bool UseWindowMenuBars() { return Pref(kPrefUseWindowMenuBars) != 0; }
Point EventPoint(const WEvent* e) {
  Point p;
  // The position is packed into the first data word, so it is copied as four bytes.
  // VIWindowMouseMoved and UpdateVIWindow pack points the same way when they build events of their
  // own.
  MoveBlock(&e->data[0], &p, 4);
  return p;
}
bool In(Point p, const Rect& r) { return RectHasPoint(p, &r) != 0; }
// Coordinates are 16 bits wide, and a plain cast would wrap: 40000 would become -25536, while here
// it stays at 32767.
int16 Clamp16(int32 v) { return int16(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
void SetHeapFlag(Handle heap, uInt32 bit, bool on) {
  if (on) ObjHeapHdr(heap)->flags |= bit;
  else ObjHeapHdr(heap)->flags &= ~bit;
}
void ClipToContent(Handle heap) {
  Rect c = Content(heap);
  WSetClip(&c, nullptr);
}
// An absent band is skipped because its getter returns 0. GetIconPaneRect takes a third argument
// and does not fit this signature, so InvalOuterBands handles that pane itself.
void InvalBand(WindowRef w, int32 (*get)(Handle, Rect*), Handle heap) {
  Rect r;
  if (get(heap, &r)) WInvalRect(w, &r);
}
// The icon pane less its last row, the status box, both bars and the grow box.
void InvalOuterBands(Handle heap, WindowRef w, bool withIcon) {
  Rect r;
  if (withIcon && GetIconPaneRect(heap, &r, nullptr)) {
    r.bottom = int16(r.bottom - 1);
    WInvalRect(w, &r);
  }
  InvalBand(w, GetStatusBoxRect, heap);
  InvalBand(w, GetBottomBarRect, heap);
  InvalBand(w, GetRightBarRect, heap);
  InvalBand(w, GetGrowBoxRect, heap);
}

// What a scroll-bar part moves the content by, never past either end of the range.
int32 ScrollDelta(int32 part, int32 position, int32 page, int32 range) {
  // Distance left before the end of the range. With range 500, page 300 and position 190 it is 10,
  // so a down arrow moves 10 and not 32. It goes negative when the content lies past the end, and
  // the max with 0 below then keeps a downward step from turning into an upward one.
  const int32 toEnd = range - page - position;
  switch (part) {
    case kScrollUpArrow:
    case kScrollLeftArrow: return -std::min(position, 32);
    case kScrollDownArrow:
    case kScrollRightArrow: return std::max(0, std::min(toEnd, 32));
    case kScrollPageUp:
    case kScrollPageLeft: return -std::min(page, position);
    case kScrollPageDown:
    case kScrollPageRight: return std::max(0, std::min(page, toEnd));
    default: return 0;
  }
}

// Scrolls the content by delta along the axis: the origin moves, the content's pixels follow.
void ScrollContent(Handle heap, WindowRef w, int32 delta, bool vertical) {
  // The origin and the content rectangle move by the same delta, which keeps the content at its
  // place in the window while its coordinates change. For a vertical delta of 32, a content top of
  // 35 becomes 67 and the pixels move up by 32, hence the negated amounts given to DScrollRect.
  Rect port;
  WGetPortRect(w, &port);
  Point origin{Clamp16(port.top + (vertical ? delta : 0)), Clamp16(port.left + (vertical ? 0 : delta))};
  Rect c = Content(heap);
  WSetOrigin(w, origin);
  Rect moved = c;
  RectOffset(&moved, vertical ? 0 : delta, vertical ? delta : 0);
  moved = Rect{Clamp16(moved.top), Clamp16(moved.left), Clamp16(moved.bottom), Clamp16(moved.right)};
  // Stored before anything else is drawn, since the band getters and the document bounds are
  // worked out from this rectangle.
  HeapRoot(heap)->contentRect = moved;
  WSetClip(&moved, nullptr);
  (void)DScrollRect(&moved, vertical ? 0 : -delta, vertical ? -delta : 0, 1, kWhite, kWhite);
  // Changes nothing: a front panel in retrieval that has no retrieval record is only reported.
  if (FrontPanelHeap(heap) && (VIState(heap) & kVIStateRetrieval)) {
    VIRecordHandle vi = VIOfHeap(heap);
    if ((*vi)->retrieveRecord == nullptr) (void)DBFailure("viwind", 2837, "VIWindowScrollTrack: no retrieval record");
  }
}

void TipOrigin(WindowRef w, bool show) {
  if (!Pref(kPrefShowTipStrings)) return;
  // A length-prefixed string: byte 0 is the count and the text starts at byte 1. If the run-time
  // file gives no format, or an empty one, the built-in text is copied: its count byte and nine
  // characters, ten bytes.
  uInt8 fmt[256] = {0};
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, fmt, kTipOriginList, 1) != kNoErr ||
      fmt[0] == 0)
    MoveBlock("\x09origin %q", fmt, 10);
  Rect port;
  WGetPortRect(w, &port);
  // "%q" is a point: its horizontal and vertical coordinates.
  char text[300];
  const int n = fmt[0];
  std::string out;
  for (int i = 1; i <= n; ++i) {
    // A '%' in the last place is copied as it stands, because the test on i stops the look at the
    // next character. With left 0 and top 32, "origin %q" becomes "origin 0, 32", the horizontal
    // value first.
    if (fmt[i] == '%' && i < n && fmt[i + 1] == 'q') {
      snprintf(text, sizeof text, "%d, %d", port.left, port.top);
      out += text;
      ++i;
    } else {
      out += char(fmt[i]);
    }
  }
  uInt8 tip[256];
  // The count has to fit one byte, so a longer text is cut at 255 characters.
  tip[0] = uInt8(std::min<size_t>(out.size(), 255));
  MoveBlock(out.data(), tip + 1, tip[0]);
  // Opening the tip needs the content rectangle in global coordinates. Later calls during a drag
  // replace the text alone. The window's data word is the heap handle, which is how the content is
  // found from the window.
  if (show) {
    Rect g = Content(Handle(WGetData(w)));
    Point tl{g.top, g.left}, br{g.bottom, g.right};
    WLocalToGlobal(w, &tl);
    WLocalToGlobal(w, &br);
    Rect global{tl.v, tl.h, br.v, br.h};
    (void)TipShow(tip, &global);
  } else {
    (void)TipSetText(tip);
  }
}

int32 RunHook(WEvent* event, bool pre) {
  // The hook runs in the one phase it was installed for and counts as not handling the key in the
  // other. A nonzero result becomes the event handler's own result.
  if (gHook == nullptr || (gHookPre != 0) != pre) return 0;
  return gHook(event, gHookData);
}

void DrawMenuBand(Handle heap, const Rect& r) {
  Handle bar = HeapRoot(heap)->menuBar;
  // Without a bar to draw, or with window menu bars turned off, the band is still painted:
  // background down to the last row, then a black line on that row. Nothing else would cover those
  // pixels.
  if (UseWindowMenuBars() && bar != nullptr) {
    LMDrawMenuBar(reinterpret_cast<MenuHandle>(bar), &r);
    return;
  }
  Rect fill = r;
  fill.bottom = int16(fill.bottom - 1);
  (void)DSelectNormPen(Pref(kPrefMenubarBG), kWhite);
  (void)DPaintRect(&fill);
  Rect line{int16(r.bottom - 1), r.left, r.bottom, r.right};
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DPaintRect(&line);
}

}  // namespace

extern "C" {

// Mode 1 installs and mode 0 removes; any other mode changes nothing and returns 0. A result of 1
// means refused: a hook was already in place, or there was none to remove. An existing hook must
// therefore be removed before another can be set.
int32 SetVIWindowHook(int32 mode, VIWindowHookProc proc, uInt32 data, int32 pre) {
  if (mode == 1) {
    if (gHook != nullptr) return 1;
    gHook = proc;
    gHookData = data;
    gHookPre = pre;
    return 0;
  }
  if (mode == 0) {
    if (gHook == nullptr) return 1;
    gHook = nullptr;
    gHookData = 0;
    gHookPre = 0;
    return 0;
  }
  return 0;
}

// Works from the window's port rectangle, whose top left is the current scroll origin, so the
// result is right for a scrolled window too. It stores nothing in the heap; callers do that.
void VIWindowContentOf(Handle heap, WindowRef w, Rect* content) {
  Rect port;
  WGetPortRect(w, &port);
  WindowToContentRect(Flags(heap), &port, content);
}

int32 VIWindowEventHandler(WEvent* event, uInt32 data) {
  auto heap = reinterpret_cast<Handle>(uintptr_t(data));
  if (!Live(heap) || event == nullptr) return 0;
  // The dialog layer sees the event first, and a nonzero answer ends the handling here. The order
  // below is key focus, then menu bar, then the switch on the event code.
  if (int32 r = DlgHandleEvent(event, heap)) return r;
  const bool key = event->code == weKey || event->code == weKeyRepeat;
  if (key) (void)KeyFocusPreFilter(heap, event);
  if (Handle bar = HeapRoot(heap)->menuBar) {
    Rect r;
    // The bar's rectangle is passed only when the bar is drawn inside the window. Keys are offered
    // to the bar in either case.
    const bool inWindow = UseWindowMenuBars() && (Flags(heap) & kVIWinMenuBar) && GetMenuBarRect(heap, &r);
    // A key the bar turned into a menu selection is carried out below unless the dialog takes it.
    if (LMMenuBarKey(event, reinterpret_cast<MenuHandle>(bar), inWindow ? &r : nullptr)) {
      if (const int32 d = DlgHandleEvent(event, heap)) return d;
    }
  }
  // The code is read afresh here, not taken from the earlier key test, because LMMenuBarKey may
  // have turned the key into a menu selection.
  switch (event->code) {
    case -131: break;
    case -130:
    case weMenuInit: UpdateWindowMenus(heap); break;
    case weWindCreate: {
      HeapRoot(heap)->window = event->window;
      Rect c;
      VIWindowContentOf(heap, event->window, &c);
      HeapRoot(heap)->contentRect = c;
      // The state panel shows whether a value of the panel is out of range from the start.
      (void)UpdateRangeFlags(heap, HeapRoot(heap)->top, 0);
      // Marks the document bounds stale, so that the next GetContentRect computes them with the
      // content rectangle just stored.
      InvalContentRect(heap);
      break;
    }
    case weMouseDown: VIWindowMouseDown(event, heap); break;
    case weMouseMove:
    case weMouseIdle: {
      const Point p = EventPoint(event);
      // Tracks the pointer for the whole window first and then gives the state panel its own hover
      // handling.
      VIWindowMouseMoved(heap, &p, event->data[2]);
      Rect sp;
      if (GetStatePanelRect(heap, &sp) && In(p, sp)) StatePanelHover(&sp, event, heap);
      break;
    }
    case weKey:
    case weKeyRepeat: {
      // A hook installed for the first phase can swallow the key. The second phase gets the key
      // only if neither the debug commands nor VIWindowKey consumed it; keys for the retrieval
      // field report 0 and so still reach it.
      if (int32 r = RunHook(event, true)) return r;
      if (DebugKeyCommand(event, heap) || VIWindowKey(event, heap)) break;
      return RunHook(event, false);
    }
    // Activation syncs the help window and then does what deactivation does: it repaints the outer
    // bands except the icon pane, and sets the cursor without a pointer position.
    case weWindActivate: SyncFloatingHelpWindow(heap); [[fallthrough]];
    case weWindDeactivate: {
      InvalOuterBands(heap, event->window, false);
      VIWindowMouseMoved(heap, nullptr, 0);
      break;
    }
    case weWindSize: VIWindowSized(event, heap); break;
    case weWindMove: VIWindowMoved(event, heap); break;
    case weWindHide: break;  // the transaction layer keeps nothing for a hidden window
    case weWindDraw: VIWindowDraw(event, heap); break;
    case weWindClose:
      // A VI of the dialog kind ignores the close event here; its window stays.
      if (VIKind(heap) != kVIKindDialog) VIWindowClose(heap, 0);
      break;
    case wePopupClick:
      if (VIKind(heap) == kVIKindDialog) DoMouseTransaction(event, heap);
      else VIWindowPopupClick(event, heap);
      break;
    case weMenuSelect: {
      const int32 kind = VIKind(heap);
      // Kinds outside this list, and a heap without a VI (-1), drop the selection.
      // VIWindowMenuSelect is asked first and DoMenuCommand runs only on its 0; the mouse handlers
      // keep the same order.
      if (kind == 0 || (kind >= 2 && kind <= 6)) {
        const int32 menu = int32(event->data[0]), item = int32(event->data[1]);
        if (VIWindowMenuSelect(menu, item, heap, event->window) == 0) DoMenuCommand(menu, item, int32(event->data[2]));
      }
      break;
    }
    case weAbout: DoAboutBox(); break;
    case weTimer: {
      const uInt32 id = event->data[0];
      // Timer 1 steps the phase before the selection outline is redrawn; the phase is 16 bits wide
      // and wraps to 0. Timers 8 and 9 belong to the state panel's tip, and other ids are only
      // logged.
      if (id == 1) {
        HeapRoot(heap)->hilitePhase = uInt16(HeapRoot(heap)->hilitePhase + 1);
        DrawSelectionHilite(heap);
      } else if (id == 8) {
        StatePanelShowTip(heap);
      } else if (id == 9) {
        StatePanelTipCheck(heap);
      } else {
        DbgPrintf("a timer %lx went off for %lx", (unsigned long)id, (unsigned long)uintptr_t(heap));
      }
      break;
    }
    case weFillFocus:
    case weSetFocus: VIWindowFocus(event, heap); break;
    case weCloseTip: (void)TipHide(); break;
    case weWindRestored: UpdateVIWindowState(heap); break;
    default: break;
  }
  return 0;
}

// Tests the bands one after another, and the first that holds the point takes the click: menu bar,
// state panel, content, the two scroll bars, icon pane. A click in none of them is ignored.
void VIWindowMouseDown(WEvent* event, Handle heap) {
  if (!Live(heap)) return;
  const Point p = EventPoint(event);
  WindowRef w = WindowOf(heap);
  Rect r;
  if (UseWindowMenuBars() && GetMenuBarRect(heap, &r) && In(p, r)) {
    // While this flag is set, VIWindowDraw keeps its painting inside the content and puts back the
    // clip it found, so a paint during tracking does not disturb the band's own drawing.
    SetHeapFlag(heap, kHeapBandBusy, true);
    WSavedClip saved;
    WSetClip(&r, &saved);
    int32 menu = 0, item = 0, value = 0;
    // Tracking a menu can run code that closes the panel. The watch tells whether the heap still
    // exists, and if not, neither the flag nor the clip may be touched.
    ObjHeapWatch barWatch(heap);
    const int32 chosen =
        LMTrackMenuBarClick(reinterpret_cast<MenuHandle>(HeapRoot(heap)->menuBar), &r, p, &menu, &item, &value);
    if (barWatch.Gone()) return;
    WRestoreClip(&saved);
    // Cleared before the command runs, so that any paint the command causes is a normal one and
    // not limited as during tracking.
    SetHeapFlag(heap, kHeapBandBusy, false);
    if (chosen && VIWindowMenuSelect(menu, item, heap, w) == 0) DoMenuCommand(menu, item, value);
    return;
  }
  // A panel closed while a band tracks the mouse is left alone afterwards.
  ObjHeapWatch watch(heap);
  if (GetStatePanelRect(heap, &r) && In(p, r)) {
    SetHeapFlag(heap, kHeapBandBusy, true);
    // The panel lies outside the content, so the content clip must come off for its drawing.
    // ClipToContent restores it afterwards if the heap survived the click.
    WSetClip(nullptr, nullptr);
    (void)StatePanelClick(&r, event, heap);
    if (!watch.Gone() && Live(heap)) {
      ClipToContent(heap);
      SetHeapFlag(heap, kHeapBandBusy, false);
    }
    return;
  }
  if (In(p, Content(heap))) {
    DoMouseTransaction(event, heap);
    return;
  }
  const bool bottom = GetBottomBarRect(heap, &r) && In(p, r);
  Rect rb;
  // The right bar is tried only if the bottom bar missed. The bars share one corner pixel, and
  // this gives it to the bottom bar.
  const bool right = !bottom && GetRightBarRect(heap, &rb) && In(p, rb);
  if (bottom || right) {
    SetHeapFlag(heap, kHeapBandBusy, true);
    VIWindowScrollTrack(heap, p, right ? 1 : 0);
    if (watch.Gone()) return;
    ClipToContent(heap);
    SetHeapFlag(heap, kHeapBandBusy, false);
    return;
  }
  if (GetIconPaneRect(heap, &r, nullptr) && In(p, r)) DoMouseTransaction(event, heap);
}

void VIWindowMouseMoved(Handle heap, const Point* where, uInt32 modifiers) {
  if (!Live(heap)) return;
  VIRecordHandle vi = VIOfHeap(heap);
  // The root VI's window takes no part in cursor tracking.
  if (vi != nullptr && vi == RootVI()) return;
  WindowRef w = WindowOf(heap);
  // A null position means that the pointer is unknown or has to be looked at anew, as after a
  // focus change or before a run. The cursor is set for the window as a whole and no region is
  // set.
  if (where == nullptr) {
    if (VIKind(heap) == kVIKindDialog && !(VIState(heap) & kVIStateUpdatePending)) SetCursorByIndex(-1, w);
    else SetCursorByIndex(StatePanelStub(heap), w);
    return;
  }
  const Point p = *where;
  Rect r;
  const bool inIcon = GetIconPaneRect(heap, &r, nullptr) && In(p, r);
  if (In(p, Content(heap)) || (inIcon && FrontPanelHeap(heap))) {
    // Whatever event led here, the transaction layer gets an idle event with the same point and
    // modifiers. Over the icon pane this is done for front panels only.
    WEvent e{};
    e.code = weMouseIdle;
    e.window = w;
    MoveBlock(&p, &e.data[0], 4);
    e.data[2] = modifiers;
    DoMouseTransaction(&e, heap);
    return;
  }
  int32 (*const bands[])(Handle, Rect*) = {GetMenuBarRect, GetBottomBarRect, GetRightBarRect, GetGrowBoxRect};
  // The cursor is the same all over one of these bands, so the mouse region is the whole band. It
  // is created for this one call and disposed right after it.
  for (auto get : bands) {
    if (get(heap, &r) && In(p, r)) {
      SetCursorByIndex(-1, w);
      void* rgn = DNewRectRgn(&r);
      WSetMouseRgn(w, rgn, 0);
      if (rgn != nullptr) DDisposeRgn(rgn);
      return;
    }
  }
  // Reached only for heaps that are not front panels, since a front panel's icon pane was handled
  // with the content above.
  if (inIcon) {
    SetCursorByIndex(-1, w);
    void* rgn = DNewRectRgn(&r);
    WSetMouseRgn(w, rgn, 0);
    if (rgn != nullptr) DDisposeRgn(rgn);
    return;
  }
  if (GetStatePanelRect(heap, &r) && In(p, r)) {
    SetCursorByIndex(-1, w);
    // Here the region is the single pixel under the pointer, not the whole band, because the state
    // panel holds several items and its hover depends on the exact place.
    Rect one{p.v, p.h, int16(p.v + 1), int16(p.h + 1)};
    void* rgn = DNewRectRgn(&one);
    WSetMouseRgn(w, rgn, 0);
    if (rgn != nullptr) DDisposeRgn(rgn);
  }
}

void VIWindowPopupClick(WEvent* event, Handle heap) {
  // Dialog VIs are turned away because the event handler sends their popup clicks straight to
  // DoMouseTransaction.
  if (!Live(heap) || VIKind(heap) == kVIKindDialog) return;
  const Point p = EventPoint(event);
  Rect r;
  if (UseWindowMenuBars() && GetMenuBarRect(heap, &r) && In(p, r)) {
    WSavedClip saved;
    WSetClip(&r, &saved);
    int32 menu = 0, item = 0, value = 0;
    const int32 chosen =
        LMTrackMenuBarClick(reinterpret_cast<MenuHandle>(HeapRoot(heap)->menuBar), &r, p, &menu, &item, &value);
    WRestoreClip(&saved);
    if (chosen && VIWindowMenuSelect(menu, item, heap, WindowOf(heap)) == 0) DoMenuCommand(menu, item, value);
    return;
  }
  if (In(p, Content(heap))) {
    DoMouseTransaction(event, heap);
    return;
  }
  if (GetIconPaneRect(heap, &r, nullptr) && In(p, r)) {
    // In a heap that is not a front panel the pane swallows the click without a beep. Clicks on
    // the state panel or the scroll bars fall through to the beep at the end.
    if (FrontPanelHeap(heap)) DoMouseTransaction(event, heap);
    return;
  }
  WBeep();
}

namespace {

// A key for the record-number field of data-log retrieval, drawn clipped to the state panel.
void RetrievalFieldKey(WEvent* event, Handle heap, int16 k, uInt32 ch) {
  VIRecordHandle vi = VIOfHeap(heap);
  RetrievalRecord* r = RetrievalOf(vi);
  // Digits and backspace (character 8) edit the field, as do Clear and Delete; arrows, Home and
  // End only move within it. Both groups need the field to exist, while Enter, Up and Down go on
  // without this test.
  const bool edits = (k == vkAscii && ((ch >= '0' && ch <= '9') || ch == 8)) || k == vkClear || k == vkDelete;
  const bool moves = k == vkLeft || k == vkRight || k == vkHome || k == vkEnd;
  if ((edits || moves) && (r == nullptr || r->field == nullptr)) {
    (void)DBFailure("viwind", 2317, "VIWindowKey: no retrieval record");
    return;
  }
  if (!edits && !moves && k != vkEnter && k != vkUp && k != vkDown) {
    WBeep();
    return;
  }
  WindowRef w = WindowOf(heap);
  Rect panel;
  if (w == nullptr || !GetStatePanelRect(heap, &panel)) return;
  WindowRec** saved = nullptr;
  // The keys draw directly into the state panel, so the window's port and the panel's clip are set
  // up first and undone in reverse order at the end.
  WSetup(w, &saved);
  WSavedClip clip;
  WSetClip(&panel, &clip);
  if (k == vkEnter) {
    ResetEnterTextField(heap);
    // The record is looked up again after the reset instead of reusing r, which was fetched before
    // it. The edited mark is cleared before ShowLogRecord runs.
    if (RetrievalRecord* f = RetrievalOf(vi); f != nullptr && f->field != nullptr) {
      (void)TDraw(f->field);
      f->edited = 0;
    }
    ShowLogRecord(vi);
  } else if (k == vkUp || k == vkDown) {
    RetrievalKeyStep(heap, k == vkUp ? 1 : 0);
    if (RetrievalRecord* f = RetrievalOf(vi)) f->edited = 1;
  } else {
    TKey(r->field, k, ch, 0, 1);
    UpdateStatePanelItem(vi, kStateEnter, 0);
    // Keys that merely move the insertion point leave the edited mark as it was.
    if (edits) RetrievalOf(vi)->edited = 1;
  }
  WRestoreClip(&clip);
  WDone(saved);
  (void)event;
}

}  // namespace

int32 VIWindowKey(WEvent* event, Handle heap) {
  if (!Live(heap)) return 0;
  // Layout of a key event: the key code is in the low half of data[4], the character in data[3]
  // and the modifiers in data[2].
  const int16 vkey = int16(event->data[4] & 0xFFFF);
  const uInt32 mods = event->data[2];
  if (vkey == vkHelp) {
    DoMenuCommand(18, 0, 1);
    return 1;
  }
  if (vkey == vkCut || vkey == vkCopy || vkey == vkPaste) {
    // The edit commands live in a different menu depending on which bar the window carries. The
    // item is then found by its command value, so its place in the menu does not matter.
    const int32 slot =
        HeapRoot(heap)->menuBar != nullptr && HeapRoot(heap)->menuBar == reinterpret_cast<Handle>(GetMenuByID(2)) ? 14
                                                                                                                  : 11;
    MenuHandle menu = GetMenuByID(slot);
    const int32 value = vkey == vkCut ? 3 : vkey == vkCopy ? 4 : 5;
    const int32 item = LMFindItemByValue(menu, value);
    MenuItemInfo info{};
    if (item > 0) MGetItemInfo(menu, item, &info);
    // A disabled or absent item is not carried out, yet the key counts as consumed either way.
    if (item > 0 && info.enabled) (void)VIWindowMenuSelect(slot, item, heap, WindowOf(heap));
    return 1;
  }
  if (vkey == vkEnter) {
    // Decides whether Enter acts as Enter or as a typed line feed. With the preference off, a
    // plain Enter becomes character 10 and wmOpt, wmShift or wmExtended keeps it as Enter. With it
    // on, wmOpt is what makes the line feed.
    const bool returnAction = Pref(kPrefReturnKeyAction) != 0;
    if ((!returnAction && !(mods & (wmOpt | wmShift | wmExtended))) || (returnAction && (mods & wmOpt))) {
      // Rewritten in the event itself so that later handlers see the new key. The upper half of
      // the word is kept.
      event->data[4] = (event->data[4] & 0xFFFF0000u) | uInt16(vkAscii);
      event->data[3] = 10;
    }
  }
  // Read again, because the Enter case may just have changed both the key code and the character.
  const int16 k = int16(event->data[4] & 0xFFFF);
  const uInt32 ch = event->data[3] & 0xFF;
  // During retrieval a front panel without key focus sends its keys to the record field. Tab
  // (character 9) is let through to the focus handling, so that the user can still move to a
  // control.
  if ((VIState(heap) & kVIStateRetrieval) && FrontPanelHeap(heap) && !(k == vkAscii && ch == 9) &&
      HeapRoot(heap)->keyFocus == 0) {
    RetrievalFieldKey(event, heap, k, ch);
    return 0;
  }
  return KeyFocusDispatch(event, heap);
}

void VIWindowScrollTrack(Handle heap, Point where, int32 vertical) {
  if (!Live(heap)) return;
  WindowRef w = WindowOf(heap);
  if (w == nullptr) return;
  Rect doc;
  GetContentRect(heap, &doc);
  Rect content = Content(heap);
  Rect total = content;
  // The scroll range covers the document and the visible content together, so a view that lies
  // outside the document still has a valid position. Its first size is kept for comparison when
  // tracking ends.
  RectUnion(&doc, &total);
  const int32 range0 = vertical ? RectHeight(&total) : RectWidth(&total);
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  WSetClip(nullptr, nullptr);
  const bool tip = Pref(kPrefShowTipStrings) != 0;
  if (tip) TipOrigin(w, true);
  WCaptureMouse();
  int32 event = weMouseDown;
  ObjHeapWatch watch(heap);
  for (;;) {
    // Measured anew on each pass, since scrolling moves the content and the document may change
    // meanwhile. With a document from 0 to 1000 and content from 200 to 500, position is 200, page
    // 300 and range 1000.
    content = Content(heap);
    GetContentRect(heap, &doc);
    total = content;
    RectUnion(&doc, &total);
    const int32 position = vertical ? content.top - total.top : content.left - total.left;
    const int32 page = vertical ? RectHeight(&content) : RectWidth(&content);
    const int32 range = vertical ? RectHeight(&total) : RectWidth(&total);
    Rect bar;
    if (!(vertical ? GetRightBarRect(heap, &bar) : GetBottomBarRect(heap, &bar))) break;
    const MSysColors* sc = MGetSysColors();
    // ScrollContent leaves the clip on the content, and the bar lies outside it, so the clip is
    // taken off again for each step.
    WSetClip(nullptr, nullptr);
    const int32 part =
        ScrollTrack(&bar, where, event, position, page, range, &sc->scrollThumb, &sc->scrollTrack, vertical);
    if (part == 0) break;
    int32 delta = 0;
    bool axisVertical = vertical != 0;
    // A dragged thumb reports its target and not a step: the top two bits tell the axis and the
    // low 30 bits the new position. A target of 120 at position 100 gives a delta of 20. Arrow and
    // page parts go through ScrollDelta.
    if ((uInt32(part) & 0xC0000000u) == kScrollHorizontalValue ||
        (uInt32(part) & 0xC0000000u) == kScrollVerticalValue) {
      axisVertical = (uInt32(part) & 0xC0000000u) == kScrollVerticalValue;
      delta = int32(uInt32(part) & 0x3FFFFFFFu) - position;
    } else {
      delta = ScrollDelta(part, position, page, range);
    }
    if (delta != 0 && axisVertical == (vertical != 0)) ScrollContent(heap, w, delta, axisVertical);
    WUpdate(w);
    WEvent e{};
    WGetMouseEvent(&e, TrackTimeoutMs());
    // Waiting for the mouse can let other events run that close the panel, so this test comes
    // before the heap is used again.
    if (watch.Gone()) break;
    event = e.code;
    where = EventPoint(&e);
    if (tip) TipOrigin(w, false);
    if (e.code == weTrackEnd) {
      // One last step with the end of tracking lets the bar draw itself released.
      (void)ScrollTrack(&bar, where, weMouseUp, position, page, range, &sc->scrollThumb, &sc->scrollTrack, vertical);
      break;
    }
  }
  WReleaseMouse();
  if (tip) (void)TipHide();
  // The mouse and the tip were released first because they must be given back even if the panel is
  // gone. Then only the saved port is left to restore.
  if (watch.Gone()) {
    WDone(saved);
    return;
  }
  WSetClip(nullptr, nullptr);
  Rect docNow;
  GetContentRect(heap, &docNow);
  Rect totalNow = Content(heap);
  RectUnion(&docNow, &totalNow);
  // A change of range alters the thumb's size, so the whole bar is repainted. With a document of 0
  // to 1000 and content at 900 to 1200 the range is 1200; scrolled back to 700 to 1000 it is 1000.
  if ((vertical ? RectHeight(&totalNow) : RectWidth(&totalNow)) != range0) {
    Rect bar;
    if (vertical ? GetRightBarRect(heap, &bar) : GetBottomBarRect(heap, &bar)) WInvalRect(w, &bar);
  }
  // The panel's free area is dropped, and GetPanelUpdateRgn builds it again when it is next asked
  // for.
  DisposePanelUpdateRgn(heap);
  WDone(saved);
}

void VIWindowSized(WEvent* event, Handle heap) {
  if (!Live(heap)) return;
  WindowRef w = event->window != nullptr ? event->window : WindowOf(heap);
  DisposePanelUpdateRgn(heap);
  // The bands are invalidated twice. The getters work from the stored content rectangle, so this
  // call marks the old places and has to precede the update; the one further down marks the new
  // places.
  InvalOuterBands(heap, w, true);
  Rect c;
  VIWindowContentOf(heap, w, &c);
  HeapRoot(heap)->contentRect = c;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  WSetClip(&c, nullptr);
  WDone(saved);
  InvalOuterBands(heap, w, true);
  // The document's margins depend on the content size, so the bounds have to be computed again as
  // well.
  InvalContentRect(heap);
}

void VIWindowMoved(WEvent* event, Handle heap) {
  if (!Live(heap)) return;
  WindowRef w = event->window != nullptr ? event->window : WindowOf(heap);
  Rect c;
  VIWindowContentOf(heap, w, &c);
  Point tl{c.top, c.left};
  WLocalToGlobal(w, &tl);
  // Stores the global position of the content's corner, not of the window's frame. The content
  // rectangle needs no change, since it is in the window's own coordinates.
  HeapRoot(heap)->position = tl;
}

void VIWindowFocus(WEvent* event, Handle heap) {
  if (!Live(heap)) return;
  WindowRef w = WindowOf(heap);
  WindowRec** savedPort = nullptr;
  if (w != nullptr) WSetup(w, &savedPort);
  WSavedClip saved;
  Rect c = Content(heap);
  WSetClip(&c, &saved);
  ObjID button = 0;
  // Looked up before the focus changes and set again after either branch. It is skipped while an
  // update is pending, and button then stays 0 so that nothing is set.
  if (FrontPanelHeap(heap) && !(VIState(heap) & kVIStateUpdatePending)) (void)DlgGetRoleItem(heap, 0, &button);
  // This event ends the key focus and takes the selection outline away; the other one refreshes
  // the menus and the cursor and puts the outline back.
  if (event->code == weFillFocus) {
    SetCursorByIndex(-1, w);
    (void)ForceEndKeyFocus(heap);
    (void)UnhiliteSelection(heap);
  } else {
    const int32 kind = VIKind(heap);
    if (kind >= 2 && kind <= 6) MSendMenuInit(w);
    VIWindowMouseMoved(heap, nullptr, 0);
    AddSelectionHilite(heap);
  }
  if (button != 0) DlgSetRoleObj(heap, button);
  WRestoreClip(&saved);
  if (w != nullptr) WDone(savedPort);
}

void UpdateVIWindow(Handle heap, void* region, int32) {
  WindowRef w = WindowOf(heap);
  if (w == nullptr) return;
  Rect r;
  // Only the region's bounds are used, not its shape. A null region stands for the whole window,
  // and empty bounds draw nothing.
  if (region != nullptr) DGetRgnBounds(region, &r);
  else WGetPortRect(w, &r);
  if (RectIsEmpty(&r)) return;
  WEvent e{};
  e.code = weWindDraw;
  e.window = w;
  const Point a{r.top, r.left}, b{r.bottom, r.right};
  // The two corners go into the first two data words, in the form in which VIWindowDraw unpacks
  // them.
  MoveBlock(&a, &e.data[0], 4);
  MoveBlock(&b, &e.data[1], 4);
  VIWindowDraw(&e, heap);
}

void VIWindowDraw(WEvent* event, Handle heap) {
  if (!Live(heap)) return;
  WindowRef w = event->window != nullptr ? event->window : WindowOf(heap);
  Rect update;
  {
    Point a, b;
    MoveBlock(&event->data[0], &a, 4);
    MoveBlock(&event->data[1], &b, 4);
    update = Rect{a.v, a.h, b.v, b.h};
  }
  WindowRec** savedPort = nullptr;
  WSetup(w, &savedPort);
  ImageNumber portImage = 0;
  DGetPort(&portImage, nullptr);
  if (portImage == 0 || DGetDepth() == 0) {
    // No drawing port for the window (the drawing managers are not up): nothing can be drawn.
    WDone(savedPort);
    return;
  }
  WSavedClip outer;
  const bool bandBusy = (ObjHeapHdr(heap)->flags & kHeapBandBusy) != 0;
  Rect content = Content(heap);
  // During band tracking the band's clip is saved in outer. It is filled only in this case, so the
  // restore at the end is made under the same condition.
  if (bandBusy) WSetClip(&content, &outer);
  // The Front Panel keeps its free area between draws (the idle region of hovers), so a region
  // left from the last draw is not a fault here.
  const bool stale = (ObjHeapHdr(heap)->flags & kHeapDocStale) != 0;
  // Stale bounds in an active window also bring the bands in, because the scroll bars show figures
  // derived from those bounds.
  if (!RectContainsRect(&update, &content) || (stale && WIsActive(w))) {
    Rect doc;
    GetContentRect(heap, &doc);
    content = Content(heap);
    // The bands lie outside the content, so the clip is lifted for them. WRectVisible then leaves
    // out the ones that would not show, and the clip goes back to the content before objects are
    // drawn.
    WSetClip(nullptr, nullptr);
    Rect r, icon;
    if (GetIconPaneRect(heap, &r, &icon) && WRectVisible(&r)) DrawIconPane(heap, 0, &r, &icon);
    if (GetStatePanelRect(heap, &r) && WRectVisible(&r)) DrawStatePanel(&r, heap);
    if (GetMenuBarRect(heap, &r) && WRectVisible(&r)) DrawMenuBand(heap, r);
    Rect total = content;
    RectUnion(&doc, &total);
    const MSysColors* sc = MGetSysColors();
    if (GetBottomBarRect(heap, &r) && WRectVisible(&r))
      ScrollDrawWhole(&r, content.left - total.left, RectWidth(&content), RectWidth(&total), &sc->scrollThumb,
                      &sc->scrollTrack, 0);
    if (GetRightBarRect(heap, &r) && WRectVisible(&r))
      ScrollDrawWhole(&r, content.top - total.top, RectHeight(&content), RectHeight(&total), &sc->scrollThumb,
                      &sc->scrollTrack, 1);
    if (GetGrowBoxRect(heap, &r) && WRectVisible(&r)) WDrawGrowBox(&r);
    WSetClip(&content, nullptr);
  }
  Rect visible;
  // Objects are drawn only where the update and the content overlap; an update confined to the
  // bands ends here.
  if (RectSect(&update, &content, &visible)) {
    WSetClip(&visible, nullptr);
    ImageNumber off = 0;
    ImageNumber previousPort = 0;
    void* previousWindow = nullptr;
    if (Pref(kPrefOffscreenUpdates)) {
      Rect area = visible;
      // If no offscreen image can be had, off stays 0 and the drawing goes straight to the window.
      // The later test on off therefore covers both a failure and a preference that is off.
      if (INewOffscreen(w, &area, 0, &off) == kNoErr && off != 0) {
        DGetPort(&previousPort, &previousWindow);
        ISetPort(off, w);
      } else {
        off = 0;
      }
    }
    const ObjID top = HeapRoot(heap)->top;
    if (top != 0) (void)ODraw(heap, top);
    // Drawing a text under edit stashes it; the edit goes on in the drawn record.
    if (Live(heap)) EndHeapTextEdit(heap, 0);
    if (off != 0) {
      // The window's port must be current again before the finished image is copied to it. The
      // image is then disposed, whether or not the heap outlived the drawing.
      ISetPort(previousPort, previousWindow);
      Rect src;
      (void)IGetBounds(off, &src);
      (void)IDraw(off, &src, &visible, kBlack, kWhite, kBlack, kWhite);
      (void)IDispose(off);
    }
    // Drawn after the copy, so the outline goes directly on the window and on top of the objects.
    if (Live(heap)) DrawSelectionHilite(heap);
  }
  // The update's clip was this paint's alone: drawing outside paints (a value's display, a chart's
  // new points) keeps the whole content.
  if (bandBusy) WRestoreClip(&outer);
  else if (Live(heap)) ClipToContent(heap);
  WDone(savedPort);
}

void GetContentRect(Handle heap, Rect* docBounds) {
  if (!Live(heap)) {
    *docBounds = Rect{0, 0, 0, 0};
    return;
  }
  // Returns the bounds of the whole document, not the visible rectangle that Content gives. They
  // are cached and computed only after InvalContentRect has marked them stale.
  if (ObjHeapHdr(heap)->flags & kHeapDocStale) RecalcDocBounds(heap);
  *docBounds = HeapRoot(heap)->docBounds;
}

void InvalContentRect(Handle heap) {
  // Only marks the bounds; it asks for no repaint. Several changes in a row thus cost one
  // computation at the next GetContentRect.
  if (Live(heap)) SetHeapFlag(heap, kHeapDocStale, true);
}

void RecalcDocBounds(Handle heap) {
  if (!Live(heap)) return;
  // Cleared before the measuring, so a GetContentRect made while the objects report their bounds
  // returns the old value instead of starting a second computation.
  SetHeapFlag(heap, kHeapDocStale, false);
  const ObjID top = HeapRoot(heap)->top;
  Rect b{0, 0, 0, 0};
  if (top != 0 && ObjIDInUse(heap, top, 0)) (void)OGetBounds(heap, top, &b, 0);
  const Rect content = Content(heap);
  const int32 flags = Flags(heap);
  LongRect d;
  // With nothing to measure the document equals the visible content, so the scroll bars have no
  // distance to cover.
  if (RectIsEmpty(&b)) {
    d = LongRect{content.top, content.left, content.bottom, content.right};
  } else {
    int32 dv, dh;
    // Chooses the margin around the objects. A window without bars gets a fixed 4 or 10 pixels.
    // With bars it is a quarter of the visible size, except for one kind: content 400 high and 600
    // wide adds 100 above and below and 150 at each side.
    if (!(flags & (kVIWinBottomBar | kVIWinRightBar))) {
      dv = dh = VIKind(heap) == kVIKindPanel1 ? 4 : 10;
    } else if (VIKind(heap) == kVIKindPanel5) {
      dv = dh = 10;
    } else {
      dv = RectHeight(&content) / 4;
      dh = RectWidth(&content) / 4;
    }
    d = LongRect{b.top - dv, b.left - dh, b.bottom + dv, b.right + dh};
  }
  // The margins were added in 32 bits and are cut to the 16-bit range only here, so a document
  // near the limit does not wrap round.
  const Rect doc{Clamp16(d.top), Clamp16(d.left), Clamp16(d.bottom), Clamp16(d.right)};
  const Rect old = HeapRoot(heap)->docBounds;
  HeapRoot(heap)->docBounds = doc;
  WindowRef w = HeapRoot(heap)->window;
  if (w == nullptr) return;
  Rect r;
  // Each bar is repainted only when the bounds along its own axis changed. Without a window the
  // new bounds are still stored.
  if ((doc.left != old.left || doc.right != old.right) && GetBottomBarRect(heap, &r)) WInvalRect(w, &r);
  if ((doc.top != old.top || doc.bottom != old.bottom) && GetRightBarRect(heap, &r)) WInvalRect(w, &r);
}

void DisposePanelUpdateRgn(Handle heap) {
  if (!Live(heap) || !FrontPanelHeap(heap)) return;
  const ObjID top = HeapRoot(heap)->top;
  // The size test must pass before the object is read as a FrontPanelObject, or the field could
  // lie beyond its end.
  if (top == 0 || !ObjIDInUse(heap, top, 0) || ObjGetSize(heap, top) < int32(sizeof(FrontPanelObject))) return;
  if (void* rgn = PanelObj<FrontPanelObject>(heap, top)->freeArea) {
    // The field is emptied before the region is disposed, so that the object does not hold a dead
    // region in between.
    PanelObj<FrontPanelObject>(heap, top)->freeArea = nullptr;
    DDisposeRgn(rgn);
  }
}

void* GetPanelUpdateRgn(Handle heap, ObjID object) {
  if (!Live(heap) || object == 0 || !ObjIDInUse(heap, object, 0)) return nullptr;
  if (ObjGetSize(heap, object) < int32(sizeof(FrontPanelObject)) || !IsKindOfClass(heap, object, kClassFrontPanel))
    return nullptr;
  // Built on demand, when there is none yet or its marks are stale. The field is read again
  // afterwards because OMarkUpdate may have set it. The region returned is the panel's own and
  // DisposePanelUpdateRgn frees it, so a caller must not.
  if (PanelObj<FrontPanelObject>(heap, object)->freeArea == nullptr || (ObjHdr(heap, object)->flags & kFPMarksStale))
    (void)OMarkUpdate(heap, object);
  return PanelObj<FrontPanelObject>(heap, object)->freeArea;
}

ImageNumber PaletteMenuIcon(void* menuRef, int32, int32 item, int32 mode) {
  MenuHandle menu = static_cast<MenuHandle>(menuRef);
  if (mode != 1 || menu == nullptr || GetMenuKind(MGetMenuID(menu)) != 2) return 0;
  uInt8 data[256];
  const int32 n = MGetItemData(menu, item, data, int32(sizeof data));
  // The item data must hold at least the four bytes of the icon id. Short data or an id of 0 means
  // no icon at all, while an id that fails to load falls back to the default icon.
  if (n < 4) return 0;
  int32 id = 0;  // the icon's resource id, in host order
  memcpy(&id, data, 4);
  if (id == 0) return 0;
  ImageNumber image = 0;
  if (LoadRunTimeIcon(id, &image) == kNoErr && image != 0) return image;
  if (LoadRunTimeIcon(kDefaultPaletteIcon, &image) == kNoErr) return image;
  return 0;
}

int32 VIWindowMenuSelect(int32 menu, int32 item, Handle heap, WindowRef window) {
  // Emptied on each selection, so a caller's name left by an earlier OpenMenuItemVI does not carry
  // over into this command.
  gCallerName[0] = 0;
  if (!Live(heap)) return 0;
  MenuHandle m = GetMenuByID(menu);
  MenuItemInfo info{};
  // Commands are told apart by the item's value, not by its position. An unknown menu or an item
  // out of range leaves the value at 0, which the menus with fixed values reject.
  if (m && item >= 1 && item <= MCountItems(m)) MGetItemInfo(m, item, &info);
  const int32 value = info.value;
  VIRecordHandle vi = VIOfHeap(heap);
  // A result of 1 means the command is taken care of, even where nothing was done, as with a
  // missing VI; 0 leaves it to DoMenuCommand. A case that returns the wrong one would either lose
  // the command or run it twice.
  switch (menu) {
    case kFileMenu:
    case kDialogFileMenu:
      switch (value) {
        case 11:
        case 12: (void)VIPageSetup(vi, heap); return 1;
        case 14:
          if (vi) (void)PrintWindowVI(vi, heap, 0);
          return 1;
        default: return 0;
      }
    case kEditMenu:
    case kDialogEditMenu:
    case kTextEditMenu:
    case kTableEditMenu:
      switch (value) {
        case 3:
        case 4:
        case 6: (void)PanelEditCommand(heap, value); return 1;
        case 5:
          // Paste needs a focused text to go into. Without one it does nothing but still counts as
          // handled.
          if (HasKeyFocus(heap)) (void)PanelEditCommand(heap, value);
          return 1;
        case 9: SetupKeyFocus(1); return 1;
        // The Export-Clipboard item, which SetExportItem keeps enabled and checked, so choosing it
        // changes nothing.
        case 10: return 1;
        default: return 0;
      }
    case kOperateMenu:
      switch (value) {
        case 1:
          // A VI whose window options offer no run is not started from the menu either.
          if (!vi || ((*vi)->panelMode & kRunNotOffered) != 0) return 1;
          VIWindowMouseMoved(heap, nullptr, 0);
          (void)DoRunCommand(vi, 1);
          return 1;
        case 2:
          if (vi) (void)AbortTopCallerAndWait(vi);
          return 1;
        // The state bit and the data space's end-of-run flag go together: the end of the next
        // run reads the flag.
        case 4:
          if (vi) TogglePrintAtCompletion(vi);
          return 1;
        case 5:
          // With a log-file binding the toggle goes through ToggleLogAtCompletion. Without one
          // just the state bit is flipped, which is what UpdateOperateMenu shows as the check
          // mark.
          if (vi && (*vi)->datalogBinding != nullptr) ToggleLogAtCompletion(vi);
          else if (vi) (*vi)->state ^= kVIStateLogAtEnd;
          return 1;
        case 7:
          if (vi) ToggleSuspendWhenCalled(vi);
          return 1;
        case 10: (void)PanelResetValues(heap, 0); return 1;
        default: return 0;
      }
    case kWindowsMenu:
      if (value == 2) {
        if (vi) (void)VIInfoDialog(vi, 0);
        return 1;
      }
      if (value == 12) {
        if (window && (WGetKind(window) & wkResizable)) {
          WSelect(window);
          WSetZoomed(window, !WIsZoomed(window));
        }
        return 1;
      }
      return 0;
    // Any item with a path may be opened from this menu. The default case below passes 1 instead,
    // which accepts only items marked with kMenuMarkVIMenu.
    case kProjectMenu: return OpenMenuItemVI(heap, menu, item, 0);
    case kDataLogMenu:
      if (value < 1 || value > 5) return 0;
      if (vi) DataLogMenuCommand(vi, heap, value);
      return 1;
    default:
      // Menus outside the fixed range, and the two id groups inside it, can hold items that open a
      // VI. The other known menus are left to DoMenuCommand.
      if (menu < kFileMenu || menu > kDataLogMenu || (menu >= 17 && menu <= 19) || (menu >= 22 && menu <= 24))
        return OpenMenuItemVI(heap, menu, item, 1);
      return 0;
  }
}

}  // extern "C"

namespace {

void EnableValue(int32 menuId, int32 value, bool on) {
  MenuHandle m = GetMenuByID(menuId);
  // A menu that is not loaded, or that lacks the value, is skipped silently, so callers can
  // address items without first checking which menus exist.
  const int32 item = m ? LMFindItemByValue(m, value) : 0;
  if (item <= 0) return;
  if (on) MEnableItem(m, item);
  else MDisableItem(m, item);
}
void CheckValue(int32 menuId, int32 value, bool on) {
  MenuHandle m = GetMenuByID(menuId);
  if (const int32 item = m ? LMFindItemByValue(m, value) : 0; item > 0) MCheckItem(m, item, on);
}
// The Export-Clipboard item of an Edit menu: always enabled and checked.
void SetExportItem(int32 menuId) {
  EnableValue(menuId, 10, true);
  CheckValue(menuId, 10, true);
}
bool Running(uInt32 state) { return (state & (kVIStateTopLevel | 4 | kVIStatePanelCall)) != 0; }
bool FocusTextSelected(Handle heap) {
  if (HeapRoot(heap)->keyFocus == 0 || HeapRoot(heap)->focusText == nullptr) return false;
  uInt32 start = 0, end = 0;
  return TGetSelection(reinterpret_cast<TextRecord>(HeapRoot(heap)->focusText), &start, &end) != 0 || start != end;
}

void UpdateOperateMenu(int32 kind, uInt32 state, uInt32 windowOptions) {
  // Run is offered only in execution states 0, 1 and 7 and outside retrieval. The option bit
  // tested here is the one that VIWindowMenuSelect tests again before it starts the VI.
  const uInt32 exec = state & kVIStateExecMask;
  EnableValue(kOperateMenu, 1,
              kind != kVIKindControl && kind != kVIKindGlobal && !(state & kVIStateRetrieval) &&
                  (exec == 0 || exec == 1 || exec == 7) && !(windowOptions & kRunNotOffered));
  const bool options = kind == kVIKindVI && !(state & 0x10000) && !(state & kVIStateRetrieval);
  EnableValue(kOperateMenu, 4, options);
  CheckValue(kOperateMenu, 4, (state & kVIStatePrintAtEnd) != 0);
  EnableValue(kOperateMenu, 5, options);
  CheckValue(kOperateMenu, 5, (state & kVIStateLogAtEnd) != 0);
}

// The log-file binding's path (the binding record's first word), or null.
Path BindingPath(VIRecordHandle vi) {
  Handle b = (*vi)->datalogBinding;
  // The record must hold at least the four bytes of a path before they are read. The value is then
  // checked as a handle and as a path before it is returned. What comes back still belongs to the
  // binding and is not a copy.
  if (b == nullptr || AZGetHandleSize(b) < 4) return nullptr;
  Path p = nullptr;
  memcpy(&p, *b, 4);
  return p != nullptr && AZIsHandle(reinterpret_cast<Handle>(p)) && FIsPath(p) ? p : nullptr;
}

// The Data logging menu for an ordinary VI that neither runs nor waits; else all disabled.
void UpdateDataLogMenu(VIRecordHandle vi) {
  if (!GetMenuByID(kDataLogMenu)) return;
  const uInt32 state = vi ? (*vi)->state : 0;
  const bool usable = vi && (*vi)->kind == kVIKindVI && !(state & (kVIStateHeldRunning | 0x2000 | 2 | 4 | 8));
  // Each branch sets all five items, so nothing is left over from the window that was in front
  // before.
  if (!usable) {
    for (int32 v = 1; v <= 5; ++v) EnableValue(kDataLogMenu, v, false);
    CheckValue(kDataLogMenu, 2, false);
    return;
  }
  if (state & kVIStateRetrieval) {
    EnableValue(kDataLogMenu, 1, false);
    EnableValue(kDataLogMenu, 2, true);
    CheckValue(kDataLogMenu, 2, true);
    // Item 3 depends on at least one log record being marked. Item 2 is checked during retrieval
    // and stays enabled, so retrieval can be left again.
    EnableValue(kDataLogMenu, 3, AnyLogRecordMarked(vi) != 0);
    EnableValue(kDataLogMenu, 4, true);
    EnableValue(kDataLogMenu, 5, false);
    return;
  }
  // Only a report: BindingPath accepts a missing binding, and items 2 and 5 are then disabled
  // through valid.
  if ((*vi)->datalogBinding == nullptr) (void)DBFailure("viwind", 1849, "UpdateWindowMenus: no log record");
  const Path binding = BindingPath(vi);
  const bool valid = binding != nullptr && !FIsEmptyPath(binding);
  EnableValue(kDataLogMenu, 1, true);
  EnableValue(kDataLogMenu, 2, valid);
  CheckValue(kDataLogMenu, 2, false);
  EnableValue(kDataLogMenu, 3, false);
  EnableValue(kDataLogMenu, 4, true);
  EnableValue(kDataLogMenu, 5, valid);
}

// The Windows menu lists the open front panels after "Full Size", by file name.
void RebuildWindowsMenu(Handle heap, WindowRef window) {
  MenuHandle m = GetMenuByID(kWindowsMenu);
  if (!m) return;
  // The item with value 12 is the last fixed one. Everything after it is deleted and built again,
  // so no other items may be placed behind it.
  const int32 last = LMFindItemByValue(m, 12);
  if (last <= 0) {
    (void)DbgPrintf("couldn't find last item in the window menu");
    return;
  }
  while (MCountItems(m) > last) MDeleteItem(m, MCountItems(m));
  int32 added = 0;
  for (VIRecordHandle vi = gVIList; vi && *vi; vi = reinterpret_cast<VIRecordHandle>((*vi)->next)) {
    Handle panel = (*vi)->panelHeap;
    // A VI whose panel is not loaded or has no window is not listed.
    if (!panel || !FPHeapWindow(panel)) continue;
    // The name starts empty: MakeVIFileName fills only an empty one (else it took what the stack
    // held, and the menu grew items of any text and width).
    uInt8 name[256] = {0}, text[256] = {2, '_', '_'};
    MakeVIFileName(vi, nullptr, name, 0);
    (void)PasStrAppend(text, name);
    int32 position = 0;
    // The panel's handle is stored with the item as four bytes of data. The count of items already
    // added bounds the sorted part, so an item that failed to go in must not be counted.
    if (LMInsertItemSorted(m, text, 0, &panel, 4, last, 0, added, 1, &position) != kNoErr) continue;
    ++added;
    // The reported position is one less than the item's number. The check mark goes to the panel
    // whose menus are being updated.
    if (panel == heap && FPHeapWindow(panel) == window) MCheckItem(m, position + 1, 1);
  }
  // Inserted after the sorting is done, so it does not shift the range that the sorted insertion
  // counts from, and left out when no panel was listed.
  if (added > 0) (void)LMInsertSeparator(m, last, 13);
}

}  // namespace

extern "C" {

void UpdateWindowMenus(Handle heap) {
  const bool live = heap && Live(heap);
  VIRecordHandle vi = live ? VIOfHeap(heap) : nullptr;
  const int32 kind = vi ? (*vi)->kind : -1;
  const uInt32 state = vi ? (*vi)->state : 0;
  // The low byte of the panel mode holds the window options, among them the bit that withholds
  // Run.
  const uInt32 options = vi ? (*vi)->panelMode & 0xFFu : 0;
  WindowRef window = live ? WindowOf(heap) : nullptr;
  EnableValue(kHelpMenu, 1, true);
  CheckValue(kHelpMenu, 1, HelpWindowShown() != 0);
  EnableValue(kHelpMenu, 7, false);
  // Without a live window most window commands are disabled, and the Edit menu keeps three values
  // enabled. The two rebuilding helpers accept null and clear their menus of window-related
  // entries.
  if (!live) {
    for (int32 v : {3, 5, 6, 7, 8, 9, 11, 14, 23}) EnableValue(kFileMenu, v, false);
    if (MenuHandle edit = GetMenuByID(kEditMenu))
      for (int32 k = 1; k <= MCountItems(edit); ++k) {
        MenuItemInfo info;
        MGetItemInfo(edit, k, &info);
        if (info.value == 22 || info.value == 23 || info.value == 26) MEnableItem(edit, k);
        else MDisableItem(edit, k);
      }
    EnableValue(kWindowsMenu, 12, false);
    EnableValue(kWindowsMenu, 2, false);
    if (MenuHandle bar = GetMenuByID(kPanelBar); bar && MCountItems(bar) >= 3) MDisableItem(bar, 3);
    RebuildWindowsMenu(nullptr, nullptr);
    UpdateDataLogMenu(nullptr);
    return;
  }
  MenuHandle bar = reinterpret_cast<MenuHandle>(HeapRoot(heap)->menuBar);
  // A window with its own bar has menus other than the standard ones, so it is finished here or in
  // the next case and the standard menus are left untouched.
  if (bar && bar == GetMenuByID(kOperateDialogBar)) {
    EnableValue(kDialogFileMenu, 3, !Running(state));
    SetExportItem(kDialogEditMenu);
    UpdateOperateMenu(kind, state, options);
    return;
  }
  if (bar && bar != GetMenuByID(3) && bar != GetMenuByID(kPanelBar)) {
    // In this case the File item follows the front window and not the heap passed in, and it needs
    // a window that can be closed.
    WindowRef front = WGetFront(0);
    EnableValue(kDialogFileMenu, 3, front && (WGetKind(front) & wkClosable));
    SetExportItem(kDialogEditMenu);
    return;
  }
  EnableValue(kFileMenu, 11, kind != kVIKindRoot);
  EnableValue(kFileMenu, 14, kind != kVIKindRoot);
  EnableValue(kFileMenu, 3, (state & kVIStateUpdatePending) || !Running(state));
  EnableValue(kEditMenu, 25, true);
  EnableValue(kEditMenu, 5, HasKeyFocus(heap) != 0);
  // Copying needs a text selection and no more. Cutting and clearing are refused for one further
  // kind of VI, whose text can thus be copied but not changed.
  const bool selected = FocusTextSelected(heap);
  EnableValue(kEditMenu, 4, kind != kVIKindRoot && selected);
  EnableValue(kEditMenu, 3, kind != kVIKindRoot && kind != kVIKindPanel5 && selected);
  EnableValue(kEditMenu, 6, kind != kVIKindRoot && kind != kVIKindPanel5 && selected);
  SetExportItem(kEditMenu);
  RebuildWindowsMenu(heap, window);
  const bool resizable = window && (WGetKind(window) & wkResizable);
  EnableValue(kWindowsMenu, 12, resizable);
  CheckValue(kWindowsMenu, 12, resizable && WIsZoomed(window));
  EnableValue(kWindowsMenu, 2, kind != kVIKindRoot && kind != kVIKindPanel5);
  UpdateOperateMenu(kind, state, options);
  // These two items are addressed by position in the bar, not by value, so the count is checked
  // first.
  if (bar && MCountItems(bar) >= 3) {
    if (kind != kVIKindRoot && !(state & kVIStateHeldRunning)) MEnableItem(bar, 3);
    else MDisableItem(bar, 3);
    if (state & (kVIStateHeldRunning | kVIStateRetrieval)) MDisableItem(bar, 2);
    else MEnableItem(bar, 2);
  }
  UpdateDataLogMenu(vi);
}

// A length-prefixed name, filled by OpenMenuItemVI with the VI a menu selection came from and
// emptied at the start of each selection.
uInt8 gCallerName[256];

int32 OpenMenuItemVI(Handle heap, int32 menu, int32 item, int32 require) {
  Path copy = nullptr;
  const int32 found = CopyMenuItemPath(menu, item, require ? kMenuMarkVIMenu : 0, &copy);
  // 0 means that the item names no path, and the caller may try something else. A negative result
  // counts as handled although nothing is opened.
  if (found <= 0) return found < 0 ? 1 : 0;
  if (heap && Live(heap)) {
    // One byte more than the length, so that the count byte is copied too; the longest name, 255
    // characters, just fills the 256-byte buffer.
    if (VIRecordHandle vi = VIOfHeap(heap)) MoveBlock((*vi)->name, gCallerName, (*vi)->name[0] + 1);
  }
  const RootWindowServices* loader = GetRootWindowServices();
  const int32 installed = loader->beginLoadStatus();
  // The earlier value is saved and put back, so an open inside another open does not clear the
  // outer one's mark. The load status is paired in the same way through the value beginLoadStatus
  // returned.
  const int32 opening = gOpeningVI;
  gOpeningVI = 1;
  (void)loader->loadVIFile(copy, nullptr, 0);  // the loader takes the path
  gOpeningVI = opening;
  loader->endLoadStatus(installed);
  // Reported as handled even if the load failed; its result is not looked at here.
  return 1;
}

}  // extern "C"
