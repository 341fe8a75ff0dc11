// Panel transactions: the object-path stack.
#include "transact.h"

#include "dbgtools.h"
#include "dragsup.h"
#include "memory.h"
#include "FONTMGR.h"
#include "panelobj.h"
#include "support.h"

#include <windows.h>

extern "C" {

// The one block that holds the nested object paths as consecutive ObjPathFrame records. It stays
// null until InitObjectPath first succeeds.
Ptr gObjPathStack;

// A second call returns the block already made. A failed allocation leaves the global null, so the
// next call tries again, and callers must check the result.
Ptr InitObjectPath() {
  if (gObjPathStack == nullptr) gObjPathStack = AZNewPtrClear(kObjPathStackSize);
  if (gObjPathStack == nullptr) (void)MG_FAILURE("InitObjectPath: no memory for the object-path stack");
  return gObjPathStack;
}

void PanelWInvalRect(WindowRef window, const Rect* r) {
  if (window == nullptr || r == nullptr || RectIsEmpty(r)) return;
  WindowRec** w = WResolve(window);
  if (w == nullptr || (*w)->host == nullptr) return;
  WInvalRect(w, r);
}

// The rectangle is cut to the visible content first, so a part scrolled out of view causes no
// redraw. A null or empty heap handle, or a panel without a window, is ignored.
void InvalPanelRect(ObjHeap heap, const Rect* r) {
  const ObjHeapHdrExtension* root = heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr;
  if (root == nullptr || root->window == nullptr || r == nullptr) return;
  Rect s;
  if (!RectSect(r, &root->contentRect, &s)) return;
  PanelWInvalRect(root->window, &s);
}

// Invalidates the border of r, t units thick, and leaves the inside alone. With r = {10, 20, 50,
// 80} and t = 2 the strips are {10, 20, 12, 80}, {48, 20, 50, 80}, {10, 20, 50, 22} and {10, 78,
// 50, 80}; the corners are covered twice.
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
// 0 means not busy, 1 means busy but still within the delay, and 2 means the busy cursor is on
// show.
int32 gBusyState;
uInt32 gBusyDue;
uInt32 (*gBusyClock)();
uInt32 BusyNow() { return gBusyClock != nullptr ? gBusyClock() : MilliTicks(); }
// Cursor 34 is the system's busy cursor; the arrow comes back when it ends.
void ShowBusyCursor(bool on) { SetCursor(LoadCursorA(nullptr, on ? IDC_WAIT : IDC_ARROW)); }
}  // namespace

extern "C" {

// Replaces the clock the busy cursor reads. Passing null goes back to MilliTicks.
void SetCursorClockSeam(uInt32 (*clock)()) { gBusyClock = clock; }
int32 BusyCursorState() { return gBusyState; }

void NoOpTransactHook() {}

// Called repeatedly with a nonzero argument during long work, and with 0 at its end. The first
// call starts the delay and returns 0, and later ones return 1. The ending call returns 1 if the
// busy cursor was showing, and the arrow is put back in that case alone, so short work causes no
// flicker.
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
  // The signed difference keeps the test right when the millisecond counter wraps: with a due time
  // of 0xFFFFFFF0 and now = 5 it is 21, so the delay is over. Armed at 1000, the cursor is due at
  // 1100 and first shows on a call at 1101 or later.
  if (gBusyState == 1 && int32(now - gBusyDue) > 0) {
    gBusyState = 2;
    gBusyDue = now + kBusyRefreshMs;
  }
  // Setting the cursor again on each busy call restores it if something else changed it in
  // between.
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
  // While this is false, both getters report the standard application font instead of the font
  // field.
  Bool32 fontGiven;
  Bool32 colorGiven;
  uInt32 style;
};
// Context 2 uses the second entry and any other number the first, so an unexpected context falls
// back rather than reading outside the array.
TextStyleEntry gTextStyles[2];
}  // namespace

extern "C" {

// Null pointers are skipped. The color is written only if one was given, so the caller must set
// its own default in the variable before the call.
void GetCurrentTextStyle(int32* font, uInt32* color, uInt32* flags, int32 context) {
  const TextStyleEntry& e = gTextStyles[context == 2 ? 1 : 0];
  if (font != nullptr) *font = e.fontGiven ? e.font : StandardFontNumbers[kStdAppFont];
  if (color != nullptr && e.colorGiven) *color = e.color;
  if (flags != nullptr) *flags = e.flags;
}

// Reads the same entries as GetCurrentTextStyle, but returns the style word, and the flags through
// mode. It gives no color.
void GetDefaultTextStyle(int32* font, uInt32* style, uInt32* mode, int32 which) {
  const TextStyleEntry& e = gTextStyles[which == 2 ? 1 : 0];
  if (font != nullptr) *font = e.fontGiven ? e.font : StandardFontNumbers[kStdAppFont];
  if (style != nullptr) *style = e.style;
  if (mode != nullptr) *mode = e.flags;
}

}  // extern "C"

// ---- The object path and mouse transactions ----

#include "dialog.h"
#include "drawmgr.h"
#include "fpinit.h"
#include "fpselect.h"
#include "image.h"
#include "instr.h"
#include "keytrans.h"
#include "objmsg.h"
#include "qxinit.h"
#include "toolbar.h"
#include "typemgr.h"
#include "viwind.h"
#include "cmenu.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panel.h"
#include "panldraw.h"
#include "setstate.h"
#include "textmgr.h"

namespace {

// A slot of 0 is not loaded yet. Reach the slots through CursorSlots, which first drops numbers
// left from an earlier image table.
ImageNumber gCursorTable[kCursorSlots];
uInt32 gCursorGeneration;  // the image table the slots' numbers belong to

// The slots, emptied without disposing when the image table they were loaded into is gone.
ImageNumber* CursorSlots() {
  if (gCursorGeneration != IMgrGeneration()) {
    for (ImageNumber& image : gCursorTable) image = 0;
    gCursorGeneration = IMgrGeneration();
  }
  return gCursorTable;
}

VIRecordHandle HeapVIOf(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}

// Frames fit the stack block from the given start.
int32 FramesLeft(const ObjPathFrame* at) {
  // The count includes the frame at the given address itself, and the division drops a partial
  // frame at the end of the block.
  const int32 used = int32(reinterpret_cast<const uInt8*>(at) - reinterpret_cast<const uInt8*>(gObjPathStack));
  return (kObjPathStackSize - used) / int32(sizeof(ObjPathFrame));
}

}  // namespace

// A zero or negative preference gives 100 ms, so the callers here get a positive wait.
extern "C" int32 TrackTimeoutMs() {
  const int32 t = int32(gQXPrefs[kPrefTrackTimeout]);
  return t > 0 ? t : 100;
}

extern "C" {

// First frame of the path now in use, or null when there is none. A path runs from here to a frame
// whose kind is 0.
ObjPathFrame* gObjPathTop;
ObjEvent gObjEvent;

// Starts an empty path behind the current one and returns the old top. There is no matching pop:
// the caller keeps the returned value and writes it back to gObjPathTop when done. That holds
// after a refusal too, when the top is null but the old path still belongs to an outer caller.
ObjPathFrame* PushObjectPath() {
  ObjPathFrame* old = gObjPathTop;
  if (InitObjectPath() == nullptr) {
    gObjPathTop = nullptr;
    return old;
  }
  ObjPathFrame* start = reinterpret_cast<ObjPathFrame*>(gObjPathStack);
  if (old != nullptr) {
    start = old;
    int32 left = FramesLeft(start);
    // Walks to the end frame of the old path, so that the new one starts right after it. An old
    // path of two frames and its end frame puts the new start at old + 3. The count of frames left
    // stops the walk if no end frame turns up within the block.
    while (left > 1 && start->kind != 0) {
      ++start;
      --left;
    }
    ++start;
  }
  const int32 offset = int32(reinterpret_cast<uInt8*>(start) - reinterpret_cast<uInt8*>(gObjPathStack));
  if (offset < 0 || offset >= kObjPathStartLimit) {
    // Refused: the caller finds no current path and operates nothing.
    DbgPrintf("PushObjectPath: the object-path stack is full at %ld", long(offset));
    gObjPathTop = nullptr;
    return old;
  }
  *start = ObjPathFrame{0, 0, 0, 0};
  gObjPathTop = start;
  return old;
}

// Answers whether this frame and the end frame after it both fit in the stack block, which is why
// the test uses twice the frame size.
int32 PathFrameFits(const ObjPathFrame* frame) {
  if (frame == nullptr) return 0;
  if (gObjPathStack == nullptr) return 1;
  const uInt8* at = reinterpret_cast<const uInt8*>(frame);
  const uInt8* base = reinterpret_cast<const uInt8*>(gObjPathStack);
  // Frames outside the stack block live in their caller's own record.
  if (at < base || at >= base + kObjPathStackSize) return 1;
  return at + 2 * sizeof(ObjPathFrame) <= base + kObjPathStackSize ? 1 : 0;
}

// Writes a frame and an end frame behind it, so the path is terminated after each step. To
// lengthen a path, call again with frame + 1, which overwrites that end frame. On 0 nothing was
// written, and the path must not be extended further.
int32 PutPathFrame(ObjPathFrame* frame, ObjID object, ResType kind, uInt32 state, uInt32 index) {
  if (!PathFrameFits(frame)) {
    DbgPrintf("PutPathFrame: the path runs past the object-path stack");
    return 0;
  }
  frame[0] = ObjPathFrame{object, kind, state, index};
  frame[1] = ObjPathFrame{0, 0, 0, 0};
  return 1;
}

}  // extern "C"

namespace {
int32 ClearCopyLink(ObjHeap heap, ObjID id) {
  ObjBlockOf(heap, id)->link = 0;
  return 0;
}
}  // namespace

extern "C" {

// Sends a command from the top object down the path and returns the result bits, or 0 if the heap
// has no root. A drop is also bracketed as a heap operation on the receiving heap and on the
// source heap.
uInt32 SendPathMessage(ObjHeap heap, ObjPathFrame* path, int32 command, ObjReply* reply) {
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr) return 0;
  ObjHeap other = nullptr;
  if (command == kCmdDrop) {
    // A drop copies each object once: the links of the copies before it are forgotten.
    (void)ObjHeapForEach(heap, ClearCopyLink);
    BeginHeapOp(heap, 1);
    // A source equal to the receiving heap is left out, as that heap's links are already cleared
    // and its operation already begun.
    if (reply != nullptr && reply->drop.source != nullptr && reply->drop.source != heap) {
      other = reply->drop.source;
      (void)ObjHeapForEach(other, ClearCopyLink);
      BeginHeapOp(other, 1);
    }
  }
  const ObjID top = HeapRoot(heap)->top;
  const uInt32 result = uInt32(ODoit(heap, top, path, command, reply));
  if (command == kCmdDrop) {
    EndHeapOp(heap);
    if (other != nullptr) EndHeapOp(other);
  }
  return result;
}

// Turns the objects' idle answer into a mouse region and a cursor for the window. An object may
// supply a region of its own; otherwise its rectangle is cut to the visible content and made into
// one.
void TransactionIdleStep(ObjHeap heap, const ObjReply* reply) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr) return;
  WindowRef w = root->window;
  if (reply->idle.region == nullptr) {
    Rect visible = root->contentRect, s;
    if (RectSect(&visible, &reply->idle.rect, &s)) {
      void* rgn = DNewRectRgn(&s);
      if (w != nullptr) WSetMouseRgn(w, rgn, 0);
      // This region was created here and is released here. One supplied in the reply is passed on
      // below and not disposed of by this function.
      if (rgn != nullptr) DDisposeRgn(rgn);
    } else {
      DbgPrintf("******* bad idle rect ********* %d %d %d %d", reply->idle.rect.top, reply->idle.rect.left,
                reply->idle.rect.bottom, reply->idle.rect.right);
    }
  } else if (w != nullptr) {
    WSetMouseRgn(w, reply->idle.region, 1);
  }
  VIRecordHandle vi = HeapVIOf(heap);
  // In a dialog, cursor 0 is replaced by -1, unless an update is pending. Other panels get the
  // cursor the objects asked for.
  if (vi != nullptr && (*vi)->kind == kVIKindDialog && reply->idle.cursor == 0 &&
      !((*vi)->state & kVIStateUpdatePending))
    SetCursorByIndex(-1, w);
  else SetCursorByIndex(reply->idle.cursor, w);
}

}  // extern "C"

namespace {

constexpr ResType kTagCOSM = MakeResType("COSM");
constexpr uInt32 kGreyPair = 0xB3B3B3;
constexpr int32 kMenuPanelPopup = 64;
constexpr int32 kMenuPanelRunPopup = 72;
constexpr int32 kMenuPanelColor = 82;

// Set by SetTransactClockSeam to replace MilliTicks for the auto-scroll timing. It is separate
// from the busy cursor's clock.
uInt32 (*gTransactClock)();
uInt32 TransactNow() { return gTransactClock != nullptr ? gTransactClock() : MilliTicks(); }

// Shows the pop-up menu the objects filled, then sends the chosen item back down the same path as
// kCmdPopup. An empty or absent menu beeps, and cancelling sends nothing.
uInt32 PopupStep(ObjHeap heap, ObjPathFrame* path, ObjReply* reply, const ObjHeapWatch& watch) {
  MenuHandle menu = GetMenuByID(reply->popup.selector == 1 ? kMenuPanelRunPopup : kMenuPanelPopup);
  TrimMenuSeparators(menu);
  if (menu == nullptr || MCountItems(menu) == 0) {
    WBeep();
    return 0;
  }
  int32 menuId = 0, item = 0;
  (void)MPopUpAt(menu, reply->where, &menuId, &item, 0, 0, 0);
  // The panel can be closed while the menu is open, so the heap is checked before it is used
  // again. The item table is global and is cleared on this exit as well.
  if (watch.Gone()) {
    ClearMenuItemTable();
    return 0;
  }
  uInt32 owner = 0;
  // These start as the menu's own numbers and are passed by address to the lookup, so an item with
  // a record can be reported under the numbers its class knows.
  int32 chosenMenu = menuId, chosenItem = item;
  // The item's record holds the level tag of the class that added it.
  if (menuId != 0 && item != 0 && LookupMenuItemRecord(&owner, &chosenMenu, &chosenItem) != 0)
    reply->popup.level = int32(owner);
  ClearMenuItemTable();
  if (menuId == 0 || item == 0) return 0;
  reply->popup.chosenMenu = chosenMenu;
  reply->popup.chosenItem = chosenItem;
  for (int32 i = 0; i < 3; ++i) reply->popup.menus[i] = nullptr;
  reply->popup.restriction = 0;
  // The objects see the same command when filling the menu and when acting on it, so the reply has
  // to differ: selector 1 becomes 3 and any other becomes 2, and the level is negated, so 7 is
  // sent as -7.
  reply->popup.selector = reply->popup.selector == 1 ? 3 : 2;
  reply->popup.level = -reply->popup.level;
  uInt32 result = SendPathMessage(heap, path, kCmdPopup, reply);
  if (watch.Gone()) return 0;
  if (result & (kResRelayout | kResBounds)) InvalContentRect(heap);
  DlgPostItemEvent(heap, path, result, reply, kCmdPopup);
  // An object that answers go-on wants a text step after its menu item, and gets it along the same
  // path.
  if (result & kResGoOn && !watch.Gone()) {
    result = SendPathMessage(heap, path, kCmdText, reply);
    DlgPostItemEvent(heap, path, result, reply, kCmdText);
  }
  return result;
}

// A right-click, or an object that asks for it, opens the color menu. Otherwise the command goes
// straight down the path with both colors set to the grey pair.
uInt32 ColorStep(ObjHeap heap, ObjPathFrame* path, ObjReply* reply, bool popupClick) {
  if (reply->color.askPopup != 0 || popupClick) return uInt32(CMenuPopupForPath(heap, path, reply));
  reply->color.foreground = kGreyPair;
  reply->color.background = kGreyPair;
  reply->color.flags |= 0x50000;
  const uInt32 result = SendPathMessage(heap, path, kCmdColor, reply);
  DlgPostItemEvent(heap, path, result, reply, kCmdColor);
  return result;
}

// Returns just the relayout and bounds bits and posts no item event, unlike the popup, color and
// text steps.
uInt32 OwnChangeStep(ObjHeap heap, ObjPathFrame* path, ObjReply* reply) {
  const uInt32 result = SendPathMessage(heap, path, kCmdOwnChange, reply);
  if (result & (kResRelayout | kResBounds)) InvalContentRect(heap);
  return result & (kResRelayout | kResBounds);
}

// The track ends with the button's release, whatever object it started on; a panel closed while
// it tracks (the heap is gone) ends it at once, without touching the heap or its window.
uInt32 TrackStep(ObjHeap heap, ObjPathFrame* path, ObjReply* reply, const WEvent* event, const ObjHeapWatch& watch) {
  MoveBlock(event, &reply->key.event, int32(sizeof(WEvent)));
  if (reply->key.tracked == 0) {
    DbgPrintf("lastPathSeg %lx", (unsigned long)uintptr_t(gObjPathTop));
    (void)MG_FAILURE("DoMouseTransaction: tracking without a tracked object");
    return 0;
  }
  // Starting to track another object first commits the text being edited, so that edit is finished
  // before the tracked value changes.
  if (reply->key.tracked != HeapRoot(heap)->keyFocus) (void)CommitKeyFocus(heap);
  // Read before the loop, because the heap may be gone by the time the loop ends.
  WindowRef w = HeapRoot(heap)->window;
  // The breaks in the loop below lead to the WReleaseMouse after it. A return added inside the
  // loop would leave the mouse captured.
  WCaptureMouse();
  uInt32 result = 0;
  for (;;) {
    result = SendPathMessage(heap, path, kCmdTrack, reply);
    if (watch.Gone() || !(result & kResGoOn)) break;
    DlgPostItemEvent(heap, path, result, reply, kCmdTrack);
    if (watch.Gone()) break;
    if (w != nullptr) WUpdate(w);
    // Tested after the send, so the objects receive the release event itself before the loop ends.
    if (reply->key.event.code == weTrackEnd || reply->key.event.code == weMouseUp) break;
    // The new event overwrites the one in the reply, and the next pass sends it down the path.
    WGetMouseEvent(&reply->key.event, TrackTimeoutMs());
    if (watch.Gone()) break;
  }
  // Global tracking state and the capture are cleaned up before the heap is checked, so this
  // happens even when the panel closed during the track.
  gCurrTrack = CurrTrack{nullptr, 0, 0};
  WReleaseMouse();
  if (watch.Gone()) return 0;
  DlgPostItemEvent(heap, path, result, reply, kCmdTrack);
  if (watch.Gone()) return 0;
  if (w != nullptr) WUpdate(w);
  return result;
}

// Lets the text follow the mouse, then sends the resulting selection to its owner as kCmdText. It
// does nothing without an owner, a text record and a mouse-down event.
uInt32 TextClickStep(ObjHeap heap, ObjPathFrame* path, ObjReply* reply, const WEvent* event,
                     const ObjHeapWatch& watch) {
  MoveBlock(event, &reply->key.event, int32(sizeof(WEvent)));
  auto text = reinterpret_cast<TextRecord>(reply->key.text);
  if (reply->key.owner == 0 || text == nullptr || event->code != weMouseDown) return 0;
  Rect bounds;
  LongRect lb;
  TGetBounds(text, &bounds, &lb);
  Point p = reply->where;
  // A click beside the text is moved to the nearest point in its bounds, so it still lands on a
  // character position.
  RectPinPoint(p, &bounds, &p);
  uInt32 point;
  MoveBlock(&p, &point, 4);
  VIRecordHandle vi = HeapVIOf(heap);
  const ObjID focus = HeapRoot(heap)->keyFocus;
  if (vi != nullptr && ((*vi)->state & kVIStateRetrieval) && focus == 0) (void)ForceEndKeyFocus(heap);
  // Focus held by another object ends before TClick runs, and only if the point lies in the text.
  // A click in the text that already has the focus keeps it.
  if (focus != 0 && focus != ObjID(reply->key.owner) && TPtInText(text, point) == 3) (void)ForceEndKeyFocus(heap);
  // TClick follows the mouse while the button is held; the panel may close meanwhile.
  if (TClick(text, point, event->data[2]) != 3 || watch.Gone()) return 0;
  uInt32 selStart = 0, selEnd = 0;
  (void)TGetSelection(text, &selStart, &selEnd);
  reply->key.selStart = selStart;
  reply->key.selEnd = selEnd;
  const uInt32 result = SendPathMessage(heap, path, kCmdText, reply);
  DlgPostItemEvent(heap, path, result, reply, kCmdText);
  return result;
}

}  // namespace

extern "C" {

void SetTransactClockSeam(uInt32 (*clock)()) { gTransactClock = clock; }

// Handles one mouse event on a panel. OEvent asks the objects what lies under the mouse; they
// write their path and reply and answer with a command. DlgNotifyCommand sees that command first,
// and a nonzero answer from it skips the switch. Otherwise the matching step carries the command
// out along the path.
void DoMouseTransaction(WEvent* event, ObjHeap heap) {
  if (event == nullptr || heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr) return;
  VIRecordHandle vi = HeapVIOf(heap);
  if (vi != nullptr && ((*vi)->flags & 0x04000000u)) return;
  if (InitObjectPath() == nullptr) return;
  // Transactions can nest, since a step may run a menu or a mouse loop. The returns below this
  // point therefore put back both this event and, once pushed, the old path top.
  const ObjEvent savedEvent = gObjEvent;
  Point where;
  MoveBlock(&event->data[0], &where, 4);
  gObjEvent.where = where;
  gObjEvent.modifiers = event->data[2];
  switch (event->code) {
    case weMouseDown: gObjEvent.mode = kObjEventClick; break;
    case wePopupClick: gObjEvent.mode = kObjEventPopup; break;
    default: gObjEvent.mode = kObjEventIdle; break;
  }
  const bool popupClick = event->code == wePopupClick;
  ObjReply reply{};
  reply.where = where;
  WindowRef w = HeapRoot(heap)->window;
  // The root VI's window asks no objects: its whole port becomes the mouse region, with cursor -1.
  if (vi != nullptr && vi == RootVI()) {
    if (w != nullptr) WGetPortRect(w, &reply.idle.rect);
    reply.idle.cursor = -1;
    TransactionIdleStep(heap, &reply);
    gObjEvent = savedEvent;
    return;
  }
  if (gObjEvent.mode == kObjEventPopup) {
    ClearMenuItemTable();
    reply.popup.menus[0] = reinterpret_cast<Handle>(GetMenuByID(kMenuPanelPopup));
    reply.popup.menus[1] = reinterpret_cast<Handle>(GetMenuByID(kMenuPanelRunPopup));
    reply.popup.menus[2] = reinterpret_cast<Handle>(GetMenuByID(kMenuPanelColor));
    reply.popup.level = 0;
    reply.popup.restriction = 0;
    reply.popup.word36 = -1;
    // A front panel that forbids pop-ups treats the right-click as hovering. Its text focus and
    // selection are kept, as those are dropped in the other branch.
    if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && (HeapRoot(heap)->windowFlags & kRootNoPopup)) {
      gObjEvent.mode = kObjEventIdle;
    } else {
      reply.popup.selector = 1;
      (void)ForceEndKeyFocus(heap);
      ClearSelection(heap);
    }
  }
  // This must follow the popup block, which may just have changed the mode to idle.
  if (gObjEvent.mode & kObjEventHoverBit) {
    // Default for objects that give no rectangle: one pixel, so a mouse at v = 30, h = 40 gives
    // {30, 40, 31, 41}. Once the mouse leaves that pixel the objects are asked again.
    reply.idle.rect = Rect{where.v, where.h, int16(where.v + 1), int16(where.h + 1)};
    reply.idle.region = nullptr;
    reply.idle.cursor = 0;
    reply.idle.rect2 = Rect{0, 0, 0, 0};
  }
  ObjPathFrame* oldTop = PushObjectPath();
  ObjPathFrame* path = gObjPathTop;
  if (path == nullptr) {
    gObjPathTop = oldTop;
    gObjEvent = savedEvent;
    return;
  }
  ObjHeapWatch watch(heap);
  // The watch is set up before this call because an object may close the panel while it answers.
  // After it, the heap may be used only if the watch says it still exists.
  const int32 command = OEvent(heap, HeapRoot(heap)->top, &gObjEvent, path, &reply);
  if (watch.Gone()) {
    gObjPathTop = oldTop;
    gObjEvent = savedEvent;
    return;
  }
  if (HeapRoot(heap) != nullptr && HeapRoot(heap)->stashedText != nullptr)
    (void)MG_FAILURE("DoMouseTransaction: a stashed text is left after oEvent");
  if (DlgNotifyCommand(heap, path, command, event, &reply) == 0) {
    switch (command) {
      case kCmdNone: (void)MG_FAILURE("DoMouseTransaction: the top object answered no command"); break;
      case kCmdHit:
        if (gObjEvent.mode == kObjEventClick) (void)CommitKeyFocus(heap);
        else if (gObjEvent.mode == kObjEventIdle) (void)MG_FAILURE("DoMouseTransaction: a hit while hovering");
        break;
      case kCmdIdle: TransactionIdleStep(heap, &reply); break;
      case kCmdPopup: (void)PopupStep(heap, path, &reply, watch); break;
      case kCmdColor: (void)ColorStep(heap, path, &reply, popupClick); break;
      case kCmdTrack: (void)TrackStep(heap, path, &reply, event, watch); break;
      case kCmdText: (void)TextClickStep(heap, path, &reply, event, watch); break;
      case kCmdOwnChange: (void)OwnChangeStep(heap, path, &reply); break;
      // These commands need no preparation: they go down the path as answered, and the result is
      // ignored.
      case 33:
      case 37:
      case 38:
      case 39: (void)SendPathMessage(heap, path, command, &reply); break;
      default: break;
    }
    if (!watch.Gone() && HeapRoot(heap) != nullptr && HeapRoot(heap)->stashedText != nullptr)
      (void)MG_FAILURE("DoMouseTransaction: a stashed text is left after the command");
  }
  gObjPathTop = oldTop;
  gObjEvent = savedEvent;
}

}  // extern "C"

// ---- Drags over a panel ----

namespace {

// The panel the drag last entered. A leave for another panel is ignored, so a late one cannot wipe
// the state of the panel entered since.
ObjHeap gDragHeap;
uInt32 gDropTarget;
// Result bits of the last drag-over message. Bit 0 means the target is following the drag, so
// further moves go straight to it and it is told when the drag leaves.
uInt32 gDragState;
// True while the mouse is in the band around the visible content and the scroll delay is running.
bool gScrollArmed;
uInt32 gScrollDue;
constexpr int32 kAutoScrollBand = 16;
constexpr double kScrollSlack = 1.25;

// Iterator words: source heap, target word, index, item count or flags, source kind, drop record, 0.
constexpr int32 kIterTarget = 1;

// The path the objects wrote when they were last asked about the drag under way. A drag is a
// series of host calls, and the path stack holds a path only while one of them runs: the later
// events of the drag (the target following the mouse, the drop, the leave) send along this copy.
constexpr int32 kDragPathFrames = 64;
ObjPathFrame gDragPath[kDragPathFrames];
int32 gDragPathCount;  // its frames with the end frame, 0 when none

// Copies up to and including the end frame. A path with no end frame among its first 64 frames
// leaves the count at 0, and the later messages of the drag are then not sent.
void KeepDragPath(const ObjPathFrame* from) {
  gDragPathCount = 0;
  if (from == nullptr) return;
  // Checking frame i - 1 is enough, because PathFrameFits also covers the frame behind it, which
  // is the one about to be read.
  for (int32 i = 0; i < kDragPathFrames && (i == 0 || PathFrameFits(from + i - 1)); ++i) {
    gDragPath[i] = from[i];
    if (from[i].kind == 0) {
      gDragPathCount = i + 1;
      return;
    }
  }
}

// Sends the command along a fresh copy of the drag's path; 0 when there is none.
uInt32 SendAlongDragPath(ObjHeap heap, int32 command, ObjReply* reply) {
  if (gDragPathCount == 0) return 0;
  ObjPathFrame* old = PushObjectPath();
  ObjPathFrame* to = gObjPathTop;
  if (to == nullptr) {
    gObjPathTop = old;
    return 0;
  }
  // The kept path is copied onto the stack for each message, so whatever the objects do to the
  // path while handling it does not change the copy kept for the next event.
  for (int32 i = 0; i < gDragPathCount; ++i) {
    if (!PathFrameFits(to + i)) {
      gObjPathTop = old;
      return 0;
    }
    to[i] = gDragPath[i];
  }
  const uInt32 result = SendPathMessage(heap, to, command, reply);
  gObjPathTop = old;
  return result;
}

}  // namespace

extern "C" {

// Moves the visible rectangle over the panel by dh and dv; the picture shifts the opposite way.
// With contentRect {0, 0, 100, 200} and dh = 8 the pixels move 8 to the left and the rectangle
// becomes {0, 8, 100, 208}.
void ScrollPanelBy(ObjHeap heap, int32 dh, int32 dv) {
  if (heap == nullptr) {
    (void)MG_FAILURE("ScrollPanelBy: no heap");
    return;
  }
  if (dh == 0 && dv == 0) return;
  ObjHeapHdrExtension* root = HeapRoot(heap);
  WindowRef w = root != nullptr ? root->window : nullptr;
  if (w == nullptr) return;
  Rect port;
  WGetPortRect(w, &port);
  Rect v = root->contentRect, hbar{}, vbar{};
  const bool hasH = GetBottomBarRect(heap, &hbar) != 0, hasV = GetRightBarRect(heap, &vbar) != 0;
  // The pixels are scrolled under the old origin, since v still holds the old coordinates. The
  // rectangles are shifted next, and the origin is then moved to match them.
  WSetOrigin(w, Point{port.top, port.left});
  WSetClip(&v, nullptr);
  (void)DScrollRect(&v, -dh, -dv, 1, 0xFFFFFF, 0xFFFFFF);
  RectOffset(&port, int16(dh), int16(dv));
  RectOffset(&v, int16(dh), int16(dv));
  // The scroll bars stay put in the window, so their panel coordinates have to move along with the
  // origin.
  RectOffset(&hbar, int16(dh), int16(dv));
  RectOffset(&vbar, int16(dh), int16(dv));
  root->contentRect = v;
  WSetOrigin(w, Point{port.top, port.left});
  WSetClip(&port, nullptr);
  Rect content;
  GetContentRect(heap, &content);
  if (dv != 0 && hasH) PanelWInvalRect(w, &hbar);
  if (dh != 0 && hasV) PanelWInvalRect(w, &vbar);
  WUpdate(w);
  // Set again after the update, so that the window is left with the new origin and a clip that
  // covers just the content.
  WSetOrigin(w, Point{port.top, port.left});
  WSetClip(&v, nullptr);
}

void AutoScrollStep(ObjHeap heap, Point p, uInt32 modifiers) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr) return;
  const Rect v = root->contentRect;
  Rect u = v, content;
  GetContentRect(heap, &content);
  RectUnion(&content, &u);
  // One step is 8 units, or 40 with Shift held. The two axes are judged separately, so a mouse
  // past a corner scrolls diagonally.
  const int32 step = (modifiers & wmShift) ? 40 : 8;
  const double wv = RectWidth(&v), hv = RectHeight(&v);
  int32 dh = 0, dv = 0;
  // Scrolling stops once the visible rectangle lies 1.25 of its size beyond the content.
  if (p.h < v.left && int32(u.left - kScrollSlack * wv) < v.left) dh = -step;
  if (p.h >= v.right && int32(u.right + kScrollSlack * wv) > v.right) dh = step;
  if (p.v < v.top && int32(u.top - kScrollSlack * hv) < v.top) dv = -step;
  if (p.v >= v.bottom && int32(u.bottom + kScrollSlack * hv) > v.bottom) dv = step;
  if (dh == 0 && dv == 0) return;
  ScrollPanelBy(heap, dh, dv);
  DisposePanelUpdateRgn(heap);
}

// Enter resets the drag state, leave informs the target, and other events ask or follow the
// objects. Returns 77 when the objects answer kCmdHit, which means they do not take the drag, and
// 0 otherwise.
int32 PanelDragTransaction(ObjHeap heap, WEvent* event, uInt32* iterator) {
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr || event == nullptr || iterator == nullptr)
    return 0;
  Point p;
  MoveBlock(&event->data[0], &p, 4);
  ObjReply reply{};
  reply.where = p;
  if (event->code == weDragEnter) {
    gDropTarget = 0;
    gDragState = 0;
    gDragPathCount = 0;
    gScrollArmed = false;
    gDragHeap = heap;
    return 0;
  }
  if (event->code == weDragLeave) {
    if (heap != gDragHeap) return 0;
    if (gDragState & 1) {
      reply.drop.target = gDropTarget;
      // A kCmdDrop with no source heap tells the target that the drag has left. The iterator is
      // copied before its target word is cleared, so the message still carries the old target.
      reply.drop.source = nullptr;
      MoveBlock(iterator, reply.drop.iterator, 28);
      iterator[kIterTarget] = 0;
      gDragState = SendAlongDragPath(heap, kCmdDrop, &reply);
    }
    gDropTarget = 0;
    gDragState = 0;
    gDragPathCount = 0;
    return 0;
  }
  const ObjEvent saved = gObjEvent;
  ObjPathFrame* oldTop = gObjPathTop;
  int32 command = kCmdDragOver, previous = 0;
  int32 answer = 0;
  // Runs at most twice. If the objects answer kCmdDragOver, a second pass sends that command along
  // the path they just wrote, and then sets the command to idle, which ends the loop.
  while (command == kCmdDragOver) {
    const ObjHeapHdrExtension* root = HeapRoot(heap);
    Rect band = root->contentRect;
    RectInset(&band, -kAutoScrollBand, -kAutoScrollBand);
    // With visible content {0, 0, 100, 200} the band reaches to {-16, -16, 116, 216}: a mouse at h
    // = 205 scrolls, while one at h = 220 is outside and disarms the scroll.
    const bool inBand = !RectHasPoint(p, &root->contentRect) && RectHasPoint(p, &band);
    if (inBand) {
      const uInt32 now = TransactNow(), timeout = uInt32(TrackTimeoutMs());
      // The first scroll waits longer than the rest. With a timeout of 100 and arming at 1000, the
      // due time is 1300 and scrolling starts after 1400; from then on steps come more than 100 ms
      // apart.
      if (!gScrollArmed) {
        gScrollArmed = true;
        gScrollDue = now + 3 * timeout;
      } else if (int32(now - (gScrollDue + timeout)) > 0) {
        gScrollDue = now;
        AutoScrollStep(heap, p, event->data[2]);
      }
    } else {
      gScrollArmed = false;
    }
    if ((gDragState & 1) || previous == kCmdDragOver) {
      reply.drop.target = gDropTarget;
      MoveBlock(iterator, reply.drop.iterator, 28);
      reply.drop.iterator[kIterTarget] = gDropTarget;
      gDragState = SendAlongDragPath(heap, kCmdDragOver, &reply);
      // The target may change the iterator while it handles the message, so the caller gets the
      // seven words back.
      MoveBlock(reply.drop.iterator, iterator, 28);
      command = kCmdIdle;
    } else {
      // The objects asked see the panel's selection as the iterator's list, counted again
      // (a drop from outside keeps the count of its own items).
      DragIterator it;
      MoveBlock(iterator, &it, sizeof it);
      (void)DragIterSetList(&it, HeapRoot(heap)->selection);
      MoveBlock(&it, reply.words, sizeof it);
      gObjEvent.mode = kObjEventDrag;
      gObjEvent.where = p;
      gObjEvent.modifiers = event->data[2];
      // A refused push leaves the top null. The loop then stops without asking the objects, and
      // the old path is restored below.
      if (gObjPathTop == nullptr) (void)PushObjectPath();
      if (gObjPathTop == nullptr) break;
      command = OEvent(heap, HeapRoot(heap)->top, &gObjEvent, gObjPathTop, &reply);
      KeepDragPath(gObjPathTop);
      answer = command == kCmdHit ? 77 : 0;
      gDropTarget = reply.words[kIterTarget];
      iterator[kIterTarget] = gDropTarget;
    }
    previous = command;
  }
  if (event->code == weDropFiles) {
    // Refused drop: no object under the mouse takes it, so nothing is sent and the user hears a
    // beep.
    if (command == kCmdHit) {
      WBeep();
      answer = 77;
    } else {
      ObjReply drop{};
      drop.where = p;
      drop.drop.target = gDropTarget;
      MoveBlock(iterator, drop.drop.iterator, 28);
      drop.drop.source = reinterpret_cast<ObjHeap>(uintptr_t(iterator[0]));
      (void)SendAlongDragPath(heap, kCmdDrop, &drop);
      gDropTarget = 0;
      gDragState = 0;
      gDragPathCount = 0;
      answer = 0;
    }
  }
  gObjPathTop = oldTop;
  gObjEvent = saved;
  return answer;
}

int32 PanelDropHandler(WEvent* event, ObjHeap heap) {
  if (event == nullptr) return 1;
  // A drag from another program: the drop record rides in the event and its kind names the
  // source. The iterator counts the drop's items and builds their flags, so that the objects
  // under the mouse can ask what each item carries; a drop that cannot say is refused (a leave
  // still reaches the panel, which forgets its drag).
  DropRecord record = reinterpret_cast<DropRecord>(uintptr_t(event->data[2]));
  const int32 kind = int32(event->data[3]);
  if (record == nullptr || (kind != kDropShell && kind != kDropOle)) return 1;
  DragIterator it{};
  if (DragIterInitDrop(record, kind, &it) != kNoErr && event->code != weDragLeave) return 1;
  // PanelDragTransaction reads and writes 28 bytes here, which is these seven words.
  uInt32 iterator[7];
  MoveBlock(&it, iterator, sizeof iterator);
  return PanelDragTransaction(heap, event, iterator);
}

// Creates the object, adds it to the top object's list and reports what to do next as result bits.
// Go-on means that frame now holds a path to the new object and the reply is ready for a text
// message.
uInt32 CreatePanelObject(ObjHeap heap, ObjID container, ObjPathFrame* frame, ObjReply* reply, int32 lastArg) {
  if (heap == nullptr || reply == nullptr) return 0;
  ObjReplyNewDecoration& view = reply->newDeco;
  const ObjID obj = NewPanelObject(heap, reply->where, view.kind, view.className, view.templateWord, view.flags);
  if (obj == 0) return 0;
  const ObjID top = HeapRoot(heap)->top;
  const int32 added = OAddObject(heap, top, obj, kOListAppend);
  // The object is not in any list yet, so it must be unloaded and disposed of here. Answer 2 shows
  // the memory alert and other failures beep.
  if (added != 1) {
    (void)OUnload(heap, obj);
    DisposeObj(heap, obj);
    if (added == 2) ShowMemErrAlert(5);
    else WBeep();
    return 0;
  }
  uInt32 bits = 0;
  if (view.defer == 0) {
    if (view.kind == kTagCOSM) {
      // The id and the block size are checked before the block is read as a ClusterObject, so a
      // bad container gives an item list of 0.
      const ObjID items = container != 0 && ObjIDInUse(heap, container, int32(sizeof(ClusterObject)))
                              ? PanelObj<ClusterObject>(heap, container)->items
                              : 0;
      if (items == 0) {
        (void)MG_FAILURE("CreatePanelObject: the container has no item list");
        return 0;
      }
      (void)OSetBounds(heap, obj, nullptr, 0);
      InvalObjRect(heap, obj);
      // Prepares the reply as a mouse-down with the whole text selected, 0 to 0x7FFFFFFF, so that
      // the following kCmdText opens the new label for typing.
      if (ObjHdr(heap, obj)->flags & 0x100000u) {
        reply->key.event.code = weMouseDown;
        reply->key.selStart = 0;
        reply->key.selEnd = 0x7FFFFFFF;
        int32 index = 0;
        // The path names the item by its position in the container's list, so that position has to
        // be looked up.
        for (int32 i = 0, n = OListCount(heap, items); i < n; ++i)
          if (OListAt(heap, items, i) == obj) index = i;
        if (frame != nullptr && PutPathFrame(frame, container, kKindFrontPanel, kPathToItem, uInt32(index)) &&
            PutPathFrame(frame + 1, obj, kTagCOSM, kPathEnd, 0))
          bits = kResGoOn | kResRelayout;
      }
    }
  } else {
    // Deferred creation: the new object and its context are handed back in the reply, and no path
    // is laid.
    view.object = obj;
    view.container = container;
    view.lastArg = uInt32(lastArg);
  }
  InvalObjRect(heap, obj);
  MarkDocModified(HeapVIOf(heap), nullptr, kModNewObject);
  return bits | kResRelayout;
}

// Lays a path to the label just added, if the list grew by exactly one. With 4 items before and 5
// now, it points to index 4. Returns 0 if the count differs or the last item is not a label.
int32 PathToNewItem(ObjHeap heap, int32 before, ObjPathFrame* path) {
  if (heap == nullptr || HeapRoot(heap) == nullptr || path == nullptr) return 0;
  const ObjID top = HeapRoot(heap)->top;
  const ObjID items =
      top != 0 && ObjIDInUse(heap, top, int32(sizeof(ClusterObject))) ? PanelObj<ClusterObject>(heap, top)->items : 0;
  const int32 n = items != 0 ? OListCount(heap, items) : 0;
  if (n != before + 1) return 0;
  // The new item is the one the list gained: appended last.
  const ObjID obj = OListAt(heap, items, n - 1);
  if (obj == 0 || !ObjIDInUse(heap, obj, int32(sizeof(LabelObject))) || !IsKindOfClass(heap, obj, kClassLabel))
    return 0;
  return PutPathFrame(path, top, kKindFrontPanel, kPathToItem, uInt32(n - 1)) &&
         PutPathFrame(path + 1, obj, kTagCOSM, kPathEnd, 0);
}

// Creates a label at the given point and pastes the text into it by sending the label a paste key.
// Both exits after the path is pushed dispose of the text handle, so the caller must not use it
// afterwards.
void PlaceTextLabel(ObjHeap heap, Handle text, Point where) {
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr) return;
  ObjPathFrame* old = PushObjectPath();
  ObjPathFrame* path = gObjPathTop;
  if (path == nullptr || !PutPathFrame(path, HeapRoot(heap)->top, kKindFrontPanel, kPathEnd, 0)) {
    gObjPathTop = old;
    if (text != nullptr) AZDisposeHandle(text);
    return;
  }
  VIRecordHandle vi = HeapVIOf(heap);
  const bool clipboard = vi != nullptr && vi == RootVI();
  ObjReply reply{};
  reply.where = where;
  reply.newDeco.kind = kTagCOSM;
  reply.newDeco.templateWord = 0;
  reply.newDeco.flags = clipboard ? 0x85 : 0x80;
  // A Pascal string: a length byte of 5 and five letters, 6 bytes in total.
  MoveBlock("\x05Label", reply.newDeco.className, 6);
  reply.newDeco.defer = 0;
  const ObjID top = HeapRoot(heap)->top;
  const ObjID items =
      ObjIDInUse(heap, top, int32(sizeof(ClusterObject))) ? PanelObj<ClusterObject>(heap, top)->items : 0;
  // Counted before the creation, so that PathToNewItem can tell whether an item was really added.
  const int32 before = items != 0 ? OListCount(heap, items) : 0;
  uInt32 result = SendPathMessage(heap, path, kCmdNewDecoration, &reply);
  // A label whose template does not make it editable is laid no path by its creation: the path
  // to it is made here, so that the text reaches it.
  if (!(result & kResGoOn) && (result & kResRelayout) && PathToNewItem(heap, before, path)) result |= kResGoOn;
  WindowRef w = HeapRoot(heap)->window;
  if (text != nullptr && (result & kResGoOn)) {
    // The first kCmdText opens the label for editing, and the paste is skipped if that runs out of
    // memory. On the clipboard panel, or without a window, this message is not sent and the paste
    // goes ahead directly.
    if (w == nullptr || clipboard || SendPathMessage(heap, path, kCmdText, &reply) != kResNoMemory) {
      const int32 n = AZGetHandleSize(text) >= 4 ? *reinterpret_cast<int32*>(*text) : 0;
      const Rect frame{0, 0, 20, 30};
      // The handle holds a 4-byte length followed by the characters. A negative length, or one
      // larger than the handle holds, gives an empty text: in a 12-byte handle 8 is accepted and 9
      // becomes 0.
      const int32 count = n >= 0 && n <= AZGetHandleSize(text) - 4 ? n : 0;
      TextRecord rec = TNew(&frame, 0, reinterpret_cast<const uInt8*>(*text) + 4, uInt32(count), 0, 0xFFFFFF, 0);
      if (rec == nullptr) (void)MG_FAILURE("PlaceTextLabel: no text record for the pasted text");
      if (rec != nullptr) {
        reply.key.event.code = weKey;
        // A paste key with the whole range selected replaces the label's initial text.
        reply.key.event.data[4] = uInt32(uInt16(vkPaste));
        reply.key.selStart = 0;
        reply.key.selEnd = 0x7FFFFFFF;
        reply.key.text = reinterpret_cast<Handle>(rec);
        (void)SendPathMessage(heap, path, kCmdText, &reply);
        TDispose(rec);
      }
    }
  }
  if (text != nullptr) AZDisposeHandle(text);
  if (w != nullptr) {
    WUpdate(w);
    InvalContentRect(heap);
  }
  gObjPathTop = old;
}

// Selects through the top object when the heap is flagged for it, and clears the flag afterwards.
// If memory runs out it returns 2 and leaves the flag set, so a later call tries again.
int32 PanelRootSelectMsg(VIRecordHandle vi, ObjHeap heap) {
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr) return 0;
  if (!(ObjHeapHdr(heap)->flags & 0x40000000u)) return 0;
  const bool had = vi != nullptr && ((*vi)->flags & 0x2000000u);
  if (vi != nullptr) (*vi)->flags |= 0x2000000u;
  // The selection calls below may change these two words, so they are saved here and put back
  // afterwards; selecting alone then leaves no trace in them.
  const uInt32 viWord = vi != nullptr ? (*vi)->modMask : 0;
  const Handle rootWord = HeapRoot(heap)->selectSaved;
  ClearSelection(heap);
  ObjReply record{};
  const int32 answer = OSelect(heap, HeapRoot(heap)->top, 21, &record);
  if (vi != nullptr) (*vi)->modMask = viWord;
  HeapRoot(heap)->selectSaved = rootWord;
  // The bit is cleared only if this call set it, so an outer caller that had it set still finds it
  // set.
  if (vi != nullptr && !had) (*vi)->flags &= ~0x2000000u;
  if (answer & kResNoMemory) return 2;
  ObjHeapHdr(heap)->flags &= ~0x40000000u;
  return 0;
}

// Turns a menu key into a menu-select event, but only for item 1 of the Help menu. Returns 1 when
// the event was rewritten.
int32 ForwardMenuSelect(WEvent* event) {
  if (event == nullptr || event->window == nullptr) return 0;
  WindowRec** wr = WResolve(event->window);
  auto heap = wr != nullptr ? reinterpret_cast<ObjHeap>(uintptr_t((*wr)->userData)) : nullptr;
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr || HeapRoot(heap)->menuBar == nullptr) return 0;
  // The translation works on a copy, so the caller's event is unchanged whenever the answer is 0.
  WEvent copy = *event;
  if (LMMenuKeyToSelect(&copy, reinterpret_cast<MenuHandle>(HeapRoot(heap)->menuBar)) == 0) return 0;
  if (int32(copy.data[0]) != kHelpMenu || copy.data[2] != 1) return 0;
  copy.code = weMenuSelect;
  copy.window = event->window;
  *event = copy;
  return 1;
}

// Loads the cursor into its slot on first use; a slot already filled returns at once. A failed
// load leaves the slot at 0, so it is tried again next time.
MgErr LoadCursorRsrc(int32 index) {
  if (index < 0 || index >= kCursorSlots) return kErrBadArg;
  if (CursorSlots()[index] != 0) return kNoErr;
  // The busy cursor has the special resource number -2. The others follow the base number in slot
  // order.
  const int32 id = index == kBusyCursorIndex ? -2 : index + kCursorResourceBase;
  Handle data = CopyRunTimeResource(MakeResType("CURS"), id);
  if (data == nullptr) return kErrRsrcNotFound;
  ImageNumber image = 0;
  const MgErr err = INewCursorImage(data, &image);
  if (err != kNoErr) {
    AZDisposeHandle(data);
    return err;
  }
  gCursorTable[index] = image;
  return kNoErr;
}

// Going through CursorSlots first matters: if the image table was replaced, the old numbers are
// dropped and not disposed of in the new table.
void ReleaseCursorTable() {
  for (ImageNumber* image = CursorSlots(); image != gCursorTable + kCursorSlots; ++image) {
    if (*image != 0) (void)IDispose(*image);
    *image = 0;
  }
}

// Returns 0 both for an index outside the table and for a slot that is not loaded. It does not
// load the cursor.
ImageNumber CursorSlotImage(int32 index) { return index >= 0 && index < kCursorSlots ? CursorSlots()[index] : 0; }

void SetCursorByIndex(int32 index, WindowRef window) {
  WindowRec** w = window != nullptr ? WResolve(window) : nullptr;
  int32 id = index;
  // Indexes within the table are translated to image numbers, loading them if needed. Other
  // values, such as -1 and -2, are used as cursor ids directly. If the load fails, the window
  // keeps its present cursor.
  if (index >= 0 && index < kCursorSlots) {
    if (LoadCursorRsrc(index) != kNoErr) return;
    id = int32(CursorSlots()[index]);
  }
  if (w == nullptr) return;
  (*w)->cursorId = id;
  // Only the front window's cursor shows; ids that name no cursor image stay recorded.
  const bool known = id == -1 || id == -2 || (index >= 0 && index < kCursorSlots);
  if (known && (*w)->active) WSetCursorId(id);
}

// Shows the text as a tip for the area made of the visible content and the scroll bars that are
// present.
void GetPanelVisibleRect(ObjHeap heap, ConstPStr text) {
  const ObjHeapHdrExtension* root = heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr;
  if (root == nullptr || root->window == nullptr) return;
  Rect r = root->contentRect, bar;
  if (GetRightBarRect(heap, &bar)) RectUnion(&bar, &r);
  if (GetBottomBarRect(heap, &bar)) RectUnion(&bar, &r);
  // The two corners are converted separately because WLocalToGlobal takes a point, and the tip's
  // rectangle is given in global coordinates.
  Point tl{r.top, r.left}, br{r.bottom, r.right};
  WLocalToGlobal(root->window, &tl);
  WLocalToGlobal(root->window, &br);
  Rect g{tl.v, tl.h, br.v, br.h};
  (void)TipShow(text, &g);
}

}  // extern "C"
