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

// ---- The object path and mouse transactions ----

#include "dialog.h"
#include "drawmgr.h"
#include "fpselect.h"
#include "image.h"
#include "instr.h"
#include "keytrans.h"
#include "objmsg.h"
#include "qxinit.h"
#include "toolbar.h"
#include "typemgr.h"
#include "viwind.h"

namespace {

ImageNumber gCursorTable[kCursorSlots];

VIRecordHandle HeapVIOf(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}

// Frames fit the stack block from the given start.
int32 FramesLeft(const ObjPathFrame* at) {
  const int32 used = int32(reinterpret_cast<const uInt8*>(at) - reinterpret_cast<const uInt8*>(gObjPathStack));
  return (kObjPathStackSize - used) / int32(sizeof(ObjPathFrame));
}

int32 TrackTimeoutMs() {
  const int32 t = int32(gQXPrefs[kPrefTrackTimeout]);
  return t > 0 ? t : 100;
}

}  // namespace

extern "C" {

ObjPathFrame* gObjPathTop;
ObjEvent gObjEvent;

ObjPathFrame* PushObjectPath() {
  if (InitObjectPath() == nullptr) return gObjPathTop;
  ObjPathFrame* old = gObjPathTop;
  ObjPathFrame* start = reinterpret_cast<ObjPathFrame*>(gObjPathStack);
  if (old != nullptr) {
    start = old;
    int32 left = FramesLeft(start);
    while (left > 1 && start->kind != 0) {
      ++start;
      --left;
    }
    ++start;
  }
  const int32 offset = int32(reinterpret_cast<uInt8*>(start) - reinterpret_cast<uInt8*>(gObjPathStack));
  if (offset >= kObjPathStartLimit) {
    (void)MG_FAILURE("PushObjectPath: the object-path stack is full");
    return old;
  }
  *start = ObjPathFrame{0, 0, 0, 0};
  gObjPathTop = start;
  return old;
}

uInt32 SendPathMessage(ObjHeap heap, ObjPathFrame* path, int32 command, ObjReply* reply) {
  if (heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr) return 0;
  ObjHeap other = nullptr;
  if (command == kCmdDrop) {
    BeginHeapOp(heap, 1);
    if (reply != nullptr && reply->drop.source != nullptr && reply->drop.source != heap) {
      other = reply->drop.source;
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

void TransactionIdleStep(ObjHeap heap, const ObjReply* reply) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr) return;
  WindowRef w = root->window;
  if (reply->idle.region == nullptr) {
    Rect visible = root->contentRect, s;
    if (RectSect(&visible, &reply->idle.rect, &s)) {
      void* rgn = DNewRectRgn(&s);
      if (w != nullptr) WSetMouseRgn(w, rgn, 0);
      if (rgn != nullptr) DDisposeRgn(rgn);
    } else {
      DbgPrintf("******* bad idle rect ********* %d %d %d %d", reply->idle.rect.top, reply->idle.rect.left,
                reply->idle.rect.bottom, reply->idle.rect.right);
    }
  } else if (w != nullptr) {
    WSetMouseRgn(w, reply->idle.region, 1);
  }
  VIRecordHandle vi = HeapVIOf(heap);
  if (vi != nullptr && (*vi)->kind == kVIKindDialog && reply->idle.cursor == 0 &&
      !((*vi)->state & kVIStateUpdatePending))
    SetCursorByIndex(-1, w);
  else
    SetCursorByIndex(reply->idle.cursor, w);
}

void DoMouseTransaction(WEvent* event, ObjHeap heap) {
  if (event == nullptr || heap == nullptr || *heap == nullptr || HeapRoot(heap) == nullptr) return;
  VIRecordHandle vi = HeapVIOf(heap);
  if (vi != nullptr && ((*vi)->flags & 0x04000000u)) return;
  if (InitObjectPath() == nullptr) return;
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
  ObjReply reply{};
  reply.where = where;
  WindowRef w = HeapRoot(heap)->window;
  if (vi != nullptr && vi == RootVI()) {
    if (w != nullptr) WGetPortRect(w, &reply.idle.rect);
    reply.idle.cursor = -1;
    TransactionIdleStep(heap, &reply);
    gObjEvent = savedEvent;
    return;
  }
  if (gObjEvent.mode == kObjEventPopup) {
    reply.popup.word36 = -1;
    if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && (HeapRoot(heap)->windowFlags & kRootNoPopup)) {
      gObjEvent.mode = kObjEventIdle;
    } else {
      reply.popup.selector = 1;
      (void)ForceEndKeyFocus(heap);
      ClearSelection(heap);
    }
  }
  if (gObjEvent.mode & kObjEventHoverBit) {
    reply.idle.rect = Rect{where.v, where.h, int16(where.v + 1), int16(where.h + 1)};
    reply.idle.region = nullptr;
    reply.idle.cursor = 0;
    reply.idle.rect2 = Rect{0, 0, 0, 0};
  }
  ObjPathFrame* oldTop = PushObjectPath();
  ObjPathFrame* path = gObjPathTop;
  const int32 command = OEvent(heap, HeapRoot(heap)->top, &gObjEvent, path, &reply);
  if (HeapRoot(heap) != nullptr && HeapRoot(heap)->stashedText != nullptr)
    (void)MG_FAILURE("DoMouseTransaction: a stashed text is left after oEvent");
  if (DlgNotifyCommand(heap, path, command, event, &reply) == 0) {
    switch (command) {
      case kCmdNone: (void)MG_FAILURE("DoMouseTransaction: the top object answered no command"); break;
      case kCmdHit:
        if (gObjEvent.mode == kObjEventClick)
          (void)CommitKeyFocus(heap);
        else if (gObjEvent.mode == kObjEventIdle)
          (void)MG_FAILURE("DoMouseTransaction: a hit while hovering");
        break;
      case kCmdIdle: TransactionIdleStep(heap, &reply); break;
      case kCmdTrack: {
        MoveBlock(event, &reply.key.event, int32(sizeof(WEvent)));
        if (reply.key.tracked == 0) {
          DbgPrintf("lastPathSeg %lx", (unsigned long)uintptr_t(gObjPathTop));
          (void)MG_FAILURE("DoMouseTransaction: tracking without a tracked object");
          break;
        }
        if (reply.key.tracked != HeapRoot(heap)->keyFocus) (void)CommitKeyFocus(heap);
        WCaptureMouse();
        uInt32 result = 0;
        for (;;) {
          result = SendPathMessage(heap, path, kCmdTrack, &reply);
          if (!(result & kResGoOn)) break;
          DlgPostItemEvent(heap, path, result, &reply, kCmdTrack);
          if (w != nullptr) WUpdate(w);
          if (reply.key.event.code == weTrackEnd) break;
          WGetMouseEvent(&reply.key.event, TrackTimeoutMs());
        }
        WReleaseMouse();
        DlgPostItemEvent(heap, path, result, &reply, kCmdTrack);
        if (w != nullptr) WUpdate(w);
        break;
      }
      case 33:
      case 37:
      case 38:
      case 39: (void)SendPathMessage(heap, path, command, &reply); break;
      // The pop-up, colour, text-click and command-22 steps are the later layers'.
      default: break;
    }
    if (HeapRoot(heap) != nullptr && HeapRoot(heap)->stashedText != nullptr)
      (void)MG_FAILURE("DoMouseTransaction: a stashed text is left after the command");
  }
  gObjPathTop = oldTop;
  gObjEvent = savedEvent;
}

MgErr LoadCursorRsrc(int32 index) {
  if (index < 0 || index >= kCursorSlots) return kErrBadArg;
  if (gCursorTable[index] != 0) return kNoErr;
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

void ReleaseCursorTable() {
  for (ImageNumber& image : gCursorTable) {
    if (image != 0) (void)IDispose(image);
    image = 0;
  }
}

ImageNumber CursorSlotImage(int32 index) { return index >= 0 && index < kCursorSlots ? gCursorTable[index] : 0; }

void SetCursorByIndex(int32 index, WindowRef window) {
  WindowRec** w = window != nullptr ? WResolve(window) : nullptr;
  int32 id = index;
  if (index >= 0 && index < kCursorSlots) {
    if (LoadCursorRsrc(index) != kNoErr) return;
    id = int32(gCursorTable[index]);
  }
  if (w == nullptr) return;
  (*w)->cursorId = id;
  // Only the front window's cursor shows; ids that name no cursor image stay recorded.
  const bool known = id == -1 || id == -2 || (index >= 0 && index < kCursorSlots);
  if (known && (*w)->active) WSetCursorId(id);
}

void GetPanelVisibleRect(ObjHeap heap, ConstPStr text) {
  const ObjHeapHdrExtension* root = heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr;
  if (root == nullptr || root->window == nullptr) return;
  Rect r = root->contentRect, bar;
  if (GetRightBarRect(heap, &bar)) RectUnion(&bar, &r);
  if (GetBottomBarRect(heap, &bar)) RectUnion(&bar, &r);
  Point tl{r.top, r.left}, br{r.bottom, r.right};
  WLocalToGlobal(root->window, &tl);
  WLocalToGlobal(root->window, &br);
  Rect g{tl.v, tl.h, br.v, br.h};
  (void)TipShow(text, &g);
}

}  // extern "C"
