// Dialogs built from panels (see dialog.h).
#include "dialog.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

#include "bigend.h"
#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "instr.h"
#include "keytrans.h"
#include "listbox.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelsup.h"
#include "panldisp.h"
#include "attrsupp.h"
#include "savescrp.h"
#include "size.h"
#include "support.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "viwind.h"
#include "window.h"

extern "C" {
// Holds 1 only while DlgSetItemValue has its DlgSetObjValue call running. A direct call of
// DlgSetObjValue leaves it alone, so code that tests the flag sees only values set by item through
// DlgSetItemValue.
int32 gDlgSettingValue = 0;
}

namespace {
void (*gHandOffProbe)(uInt32 threadId);
}  // namespace

// The frame's routine for a handed-over dialog or alert call: only the call in flight is served.
intptr_t DlgServeHandedCall(intptr_t arg) {
  // Until WUICallInFlight has confirmed that this routine and arg belong to the call in flight,
  // arg is just a number. It must not be read as a DlgHandedCall before this test, and 0 tells the
  // frame that nothing was run.
  if (!WUICallInFlight(DlgServeHandedCall, arg) || KernelOffUIThread()) return 0;
  if (gHandOffProbe != nullptr) gHandOffProbe(uInt32(GetCurrentThreadId()));
  const auto* c = reinterpret_cast<const DlgHandedCall*>(arg);
  c->run(c->call);
  return 1;
}

// The probe is called on the serving thread just before the handed-over call runs. Passing null
// removes it.
void DlgSetHandOffProbe(void (*probe)(uInt32 threadId)) { gHandOffProbe = probe; }

namespace {

// The largest side of a dialog's panel taken from its scrap.
constexpr int32 kDlgMaxSide = 4096;

// The process-wide modal state: the current modal dialog and the item of the last end.
DialogHandle gModal = nullptr;
// Written by DlgPostEnd and read by DlgRunModal after its loop stops. There is one for the whole
// process, so an inner modal run overwrites it, and the outer dialog's own end writes it again
// before the outer run reads it.
int32 gModalResult = 0;

// A heap is live when the handle, its block and the heap root all exist. Root, VIOf, StateOf,
// KindOf, FilterOf and WindowOf read through the root without a test of their own, so callers have
// to check Live first.
bool Live(ObjHeap heap) { return heap != nullptr && *heap != nullptr && HeapRoot(heap) != nullptr; }
ObjHeapHdrExtension* Root(DialogHandle d) { return HeapRoot(d); }
VIRecordHandle VIOf(ObjHeap heap) { return reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi); }
uInt32 StateOf(ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}
int32 KindOf(ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  return vi != nullptr && *vi != nullptr ? (*vi)->kind : -1;
}
// The filter is kept as a 32-bit word in the root's dialogWatches, where DlgNewInWindow stores it.
// This needs 4-byte pointers, which the 12-byte assertion on DlgRow further down also relies on.
DlgFilterProc FilterOf(ObjHeap heap) {
  return reinterpret_cast<DlgFilterProc>(uintptr_t(HeapRoot(heap)->dialogWatches));
}
WindowRef WindowOf(ObjHeap heap) { return HeapRoot(heap)->window; }

// The front panel of a dialog, or 0.
ObjID TopOf(ObjHeap heap) {
  if (!Live(heap)) return 0;
  const ObjID top = HeapRoot(heap)->top;
  if (top == 0 || !ObjIDInUse(heap, top, int32(sizeof(FrontPanelObject)))) return 0;
  return top;
}
// The list holds data controllers, not display objects, and its order defines the item numbers:
// item n is entry n - 1. ItemDco does that conversion, and ItemCtl goes one step further to the
// controller's display object.
ObjID ItemList(ObjHeap heap) {
  const ObjID top = TopOf(heap);
  if (top == 0) return 0;
  const ObjID list = PanelObj<FrontPanelObject>(heap, top)->cluster.elements;
  return list != 0 && ObjIDInUse(heap, list, 0) ? list : 0;
}
// The entries are indexed by role and hold display objects, unlike the item list with its
// controllers. DlgGetRoleItem therefore has to go through the owner of an entry to find the item
// number.
ObjID RoleList(ObjHeap heap) {
  const ObjID top = TopOf(heap);
  if (top == 0) return 0;
  const ObjID list = PanelObj<FrontPanelObject>(heap, top)->keyBindings;
  return list != 0 && ObjIDInUse(heap, list, 0) ? list : 0;
}

int32 Fail(int32 line, const char* what) { return DBFailure(MG_SOURCE_FILE, line, what); }

// The data controller of item n, 0 after the failure routine when n is out of range.
ObjID ItemDco(DialogHandle d, int32 item) {
  // Items count from 1 and list entries from 0, so item 3 is entry 2. The range test comes before
  // OListAt, and a dialog with no item list fails here as well.
  const ObjID list = ItemList(d);
  if (list == 0 || item < 1 || item > OListCount(d, list)) {
    (void)Fail(__LINE__, "dialog: item out of range");
    return 0;
  }
  const ObjID dco = OListAt(d, list, item - 1);
  if (dco == 0 || !ObjIDInUse(d, dco, int32(sizeof(FPDataControllerObject)))) {
    (void)Fail(__LINE__, "dialog: item without its controller");
    return 0;
  }
  return dco;
}
// The item's display object, 0 after the failure routine.
ObjID ItemCtl(DialogHandle d, int32 item) {
  const ObjID dco = ItemDco(d, item);
  if (dco == 0) return 0;
  const ObjID ctl = PanelObj<FPDataControllerObject>(d, dco)->control;
  if (ctl == 0 || !ObjIDInUse(d, ctl, int32(sizeof(DataDisplayObject)))) {
    (void)Fail(__LINE__, "dialog: item without a display object");
    return 0;
  }
  return ctl;
}

void InvalObj(DialogHandle d, ObjID obj) {
  // Hidden objects and windows that are not shown mark nothing stale. Callers that change the
  // hidden flag depend on this order: they invalidate before hiding and after showing.
  if (obj == 0 || (ObjHdr(d, obj)->flags & kObjHidden) || WindowOf(d) == nullptr || !WIsShown(WindowOf(d))) return;
  Rect r = ObjHdr(d, obj)->bounds;
  InvalPanelRect(d, &r);
}

// The content rectangle (the scroll area) marked stale.
void ContentStale(DialogHandle d) { ObjHeapHdr(d)->flags |= kHeapDocStale; }

// Draws with the dialog's window as the current port for the scope.
class DialogPort {
 public:
  // The window is remembered at construction, so the destructor undoes exactly the setup made here
  // even if the dialog's root changes meanwhile. A dialog without a window makes both ends do
  // nothing. The scope must close before the window is disposed of.
  explicit DialogPort(DialogHandle d) : window_(WindowOf(d)) {
    if (window_ != nullptr) WSetup(window_, &saved_);
  }
  ~DialogPort() {
    if (window_ != nullptr) WDone(saved_);
  }
  // A copy would restore the saved port a second time when it is destroyed.
  DialogPort(const DialogPort&) = delete;
  DialogPort& operator=(const DialogPort&) = delete;

 private:
  WindowRef window_;
  WindowRec** saved_ = nullptr;
};

// The item's value: its type code (bit 0x10 of numbers ignored by the callers), its location
// (a bit address in *ds for Booleans, else an address) and the controller.
struct ItemData {
  ObjID dco = 0, ctl = 0;
  uInt8 code = 0;
  // For types other than Boolean, 0 means that there is no usable value, and readers must test for
  // it. An address is good only as long as the data space block stays where it is.
  int32 at = 0;
  Handle ds = nullptr;
};
bool ItemDataOf(DialogHandle d, int32 item, ItemData* out) {
  out->dco = ItemDco(d, item);
  if (out->dco == 0) return false;
  out->ctl = PanelObj<FPDataControllerObject>(d, out->dco)->control;
  if (out->ctl == 0 || !ObjIDInUse(d, out->ctl, int32(sizeof(DataDisplayObject)))) {
    (void)Fail(__LINE__, "dialog: item without a display object");
    return false;
  }
  // The type is asked of the display object, while the data is asked of the controller together
  // with its display object. The code decides how the location is read, so it has to be known
  // before the location is converted.
  const TypeDescriptor* td = GetTypeDescByID(d, TypeID(OGetType(d, out->ctl)));
  if (td == nullptr) {
    (void)Fail(__LINE__, "dialog: item without a type");
    return false;
  }
  out->code = td->code;
  out->at = OGetData(d, out->dco, out->ctl, kGetDataValue, &out->ds);
  // Other values: the offset in the data space made an address (the space does not move here).
  if (out->code != kTDBoolean) {
    // An offset of 0 or less, or one at or past the end of the data space, becomes address 0 and
    // the function still returns true. With a space of 200 bytes, offset 199 is turned into an
    // address and offset 200 into 0.
    if (out->ds == nullptr || *out->ds == nullptr || out->at <= 0 || out->at >= DZGetHandleSize(out->ds)) out->at = 0;
    else out->at = int32(uintptr_t(*out->ds + out->at));
  }
  return true;
}
bool IsStringCode(uInt8 c) { return c == kTDString || c == kTDString37; }
// The range takes in plain numbers, enums and numbers with units. Clearing bit 0x10 brings the
// last two down to their plain representation: an enum of code 0x16 is handled as 0x06, a 16-bit
// unsigned number, and 0x1A as 0x0A, a double.
bool IsNumberCode(int32 c) { return c >= 1 && c <= 0x1E; }
// Any number kind fits any number item because NumConvert translates between them, and all four
// string kinds fit both string codes. A Boolean fits only a Boolean. A kind outside these groups
// fits nothing.
bool KindFits(int32 kind, uInt8 code) {
  if (kind == kDlgValBoolean) return code == kTDBoolean;
  if (IsNumberCode(kind)) return IsNumberCode(code);
  if (kind == kDlgValLStr || kind == kDlgValLStrAlt || kind == kDlgValCStr || kind == kDlgValPStr)
    return IsStringCode(code);
  return false;
}
// The Boolean's bit: the word's byte offset in the data space handle and its mask.
bool BoolWord(const ItemData& v, int32* word, uInt16* mask) {
  if (v.ds == nullptr || *v.ds == nullptr || v.at < 0) return false;
  *word = BitAddressWord(v.at);
  *mask = BitAddressMask(v.at);
  // The whole 16-bit word has to lie inside the handle, since callers read and write two bytes
  // there. In a space of 10 bytes, word offset 8 passes and 9 does not.
  return *word + 2 <= DZGetHandleSize(v.ds);
}
// This yields the address of the place that holds the string's handle, not the handle itself, so
// that a value with no handle yet can be given one. Null means the item has no usable location.
Handle* StringSlot(const ItemData& v) {
  auto* slot = reinterpret_cast<Handle*>(uintptr_t(uInt32(v.at)));
  return v.at != 0 ? slot : nullptr;
}
// The text of a string value: its characters and length (0 for no handle).
int32 StringLength(Handle h) {
  if (h == nullptr || *h == nullptr || DZGetHandleSize(h) < 4) return 0;
  int32 n;
  std::memcpy(&n, *h, 4);
  // The stored count is not taken at face value: a handle of 10 bytes that claims 50 characters
  // gives 6, and a negative count gives 0. Callers can copy that many bytes from offset 4.
  return n < 0 ? 0 : std::min(n, DZGetHandleSize(h) - 4);
}

// Key focus on the item after its state changed: ended, and given to item 1 when allowed.
void MoveFocusOff(DialogHandle d, int32 item, int32 selEnd) {
  // Nothing happens unless the item holds the focus. Its focus is then ended, and item 1 takes
  // over only if the dialog has a filter, focus moves are allowed and the item is not item 1
  // itself. Testing the state bit here keeps DlgSetKeyFocus from reporting a failure.
  if (DlgGetKeyFocus(d) != item) return;
  (void)ForceEndKeyFocus(d);
  if (FilterOf(d) != nullptr && !(StateOf(d) & kDlgStateNoFocusMove) && DlgItemCount(d) >= 1 && item != 1)
    (void)DlgSetKeyFocus(d, 1, 0, selEnd);
}

// Delivers a dialog event at once to the dialog's filter (the first taker of every event of
// its window): non-zero when the filter consumed it.
int32 Deliver(DialogHandle d, WEvent* ev) {
  // The event goes straight to DlgHandleEvent and is not queued. Senders can therefore put
  // addresses of their own local records and paths into its data words, which stay good until this
  // call returns.
  ev->window = WindowOf(d);
  return DlgHandleEvent(ev, d);
}

void DisposeHelpTexts(DialogHandle d, int32 upTo) {
  // upTo must not exceed the item count. The field is emptied before its handle is released, so a
  // second pass over the same items finds null and releases nothing twice.
  for (int32 i = 1; i <= upTo; ++i) {
    const ObjID list = ItemList(d);
    const ObjID dco = OListAt(d, list, i - 1);
    const ObjID ctl = dco != 0 ? PanelObj<FPDataControllerObject>(d, dco)->control : 0;
    if (ctl == 0) continue;
    Handle h = PanelObj<DataDisplayObject>(d, ctl)->description;
    PanelObj<DataDisplayObject>(d, ctl)->description = nullptr;
    if (h != nullptr) AZDisposeHandle(h);
  }
}

// Attaches the 'DHLP' entries to the items: false when a text could not be kept. A count or
// length that does not fit the resource ends the walk there.
bool AttachHelp(DialogHandle d, Handle help) {
  // The resource is a big-endian 32-bit count followed by the entries in item order, each a
  // big-endian 32-bit length and its characters, padded to a multiple of four. An entry of length
  // 0 leaves its item without a new text but still uses up its place.
  const int32 size = AZGetHandleSize(help);
  const uInt8* p = reinterpret_cast<const uInt8*>(*help);
  if (size < 4) return true;
  const uInt32 count = BEGet32(p);
  const int32 items = DlgItemCount(d);
  int32 pos = 4;
  for (int32 i = 0; uInt32(i) < count && i < items; ++i) {
    if (pos + 4 > size) break;
    const uInt32 len = BEGet32(p + pos);
    // The length is compared unsigned with what remains, so a huge value cannot pass as a negative
    // one. With 20 bytes in all and an entry starting at 4, at most 12 characters fit.
    if (len > uInt32(size - pos - 4)) {
      DbgPrintf("DlgNewFromRsrc: help entry %ld does not fit its resource", long(i));
      break;
    }
    if (len != 0) {
      Handle text = AZNewHandle(int32(len) + 4);
      // The allocation above may have moved the block behind the help handle, so the pointer is
      // taken again before any character is copied.
      p = reinterpret_cast<const uInt8*>(*help);
      if (text == nullptr) {
        // Entry i belongs to item i + 1, so at this point items 1 to i may have received texts. If
        // the third entry fails, i is 2 and items 1 and 2 give theirs back.
        DisposeHelpTexts(d, i);
        return false;
      }
      const uInt32 n = len;
      // The stored text is a length in host order followed by the characters, which is why the
      // handle was made four bytes larger than the text.
      std::memcpy(*text, &n, 4);
      std::memcpy(*text + 4, p + pos + 4, len);
      const ObjID ctl = ItemCtl(d, i + 1);
      if (ctl == 0) {
        AZDisposeHandle(text);
        DisposeHelpTexts(d, i);
        return false;
      }
      Handle old = PanelObj<DataDisplayObject>(d, ctl)->description;
      PanelObj<DataDisplayObject>(d, ctl)->description = text;
      if (old != nullptr) AZDisposeHandle(old);
    }
    // The step covers the length word and the padded text: 5 characters take 4 + 8 = 12 bytes. If
    // the last entry lacks its padding, the position lands past the end and the loop simply stops.
    pos += 4 + int32((len + 3) & ~3u);
  }
  return true;
}

// The listbox's last-hit row (-1 none), from its rows below.
int16 ListLastHit(DialogHandle d, ObjID lb);

}  // namespace

extern "C" {

// ---- Making, placing, showing, disposing ----

DialogHandle DlgNewInWindow(const Rect* bounds, WindowRef parent, int32 kind, DlgFilterProc filter, uInt32 userData,
                            WindowRef window) {
  (void)parent;
  ObjHeap heap = NewDialogVIHeap();
  if (heap == nullptr) return nullptr;
  VIRecordHandle vi = VIOf(heap);
  // The empty Front Panel gets its lists (items, controllers, roles).
  const ObjID top = TopOf(heap);
  // OInit is called only when the panel has no role list yet. Setup counts as failed only if OInit
  // answers 0 and the list is still missing afterwards. No window exists at this point, so only
  // the VI has to be released.
  if (top == 0 || (PanelObj<FrontPanelObject>(heap, top)->keyBindings == 0 && OInit(heap, top, 0, 0) == 0 &&
                   PanelObj<FrontPanelObject>(heap, top)->keyBindings == 0)) {
    DisposeInstrParts(vi, 1);
    return nullptr;
  }
  // A window handed in keeps its place and size, and bounds and kind are not applied to it; it
  // only gets the panel handler and this heap. Otherwise a new window is made, 10 by 10 if no
  // bounds were given.
  WindowRef w = window;
  if (w == nullptr) {
    Rect r = bounds != nullptr ? *bounds : Rect{0, 0, 10, 10};
    static const uInt8 kEmpty[1] = {0};
    w = WNew(uInt32(kind), kEmpty, VIWindowEventHandler, &r, 0, 0, uInt32(uintptr_t(heap)));
    if (w == nullptr) {
      DisposeInstrParts(vi, 1);
      return nullptr;
    }
  } else {
    WSetHandler(w, VIWindowEventHandler);
    // The window's data word is the way back from a window to its dialog. DlgSetKeyFocus reads it
    // from another window, and trusts it only when that window has this same handler.
    WSetData(w, uInt32(uintptr_t(heap)));
  }
  ObjHeapHdrExtension* root = HeapRoot(heap);
  root->window = w;
  root->dialogWatches = uInt32(uintptr_t(filter));
  root->dialogUserData = userData;
  root->windowKind = int16(kind);
  // The dialog flag has to be set before WindowToContentRect is called, because the flags are one
  // of its inputs.
  root->windowFlags = int16(root->windowFlags | kDlgWindowFlag);
  Rect port;
  WGetPortRect(w, &port);
  WindowToContentRect(root->windowFlags, &port, &root->contentRect);
  if ((*vi)->path != nullptr) FDisposePath(reinterpret_cast<Path>((*vi)->path));
  (*vi)->path = nullptr;
  return heap;
}

DialogHandle DlgNew(const Rect* bounds, WindowRef parent, int32 kind, DlgFilterProc filter, uInt32 userData) {
  DLG_ON_UI_THREAD(DlgNew, bounds, parent, kind, filter, userData);
  return DlgNewInWindow(bounds, parent, kind, filter, userData, nullptr);
}

DialogHandle DlgNewFromRsrc(RsrcRefnum file, int32 id, WindowRef parent, int32 kind, DlgFilterProc filter,
                            uInt32 userData) {
  DLG_ON_UI_THREAD(DlgNewFromRsrc, file, id, parent, kind, filter, userData);
  const Rect small{0, 0, 10, 10};
  // The window starts at 10 by 10 because the real size is known only after the panel scrap has
  // been read. From here on each failure path has to dispose of the dialog.
  DialogHandle d = DlgNew(&small, parent, kind, filter, userData);
  if (d == nullptr) return nullptr;
  Handle scrap = nullptr;
  if (RGet(file, kPanelScrapType, id, &scrap) != kNoErr || scrap == nullptr) {
    DlgDispose(d);
    return nullptr;
  }
  MgErr err;
  {
    // The port is set only for the loading. The inner block ends the setup before the window is
    // resized or, after an error, disposed of.
    DialogPort port(d);
    err = LoadPanelScrap(d, scrap);
  }
  // The panel rectangle the scrap stores sizes the window's content.
  Rect panel{};
  // Eight bytes hold four big-endian 16-bit numbers in the order top, left, bottom, right. They
  // must be read before the resource is released just below.
  if (err == kNoErr && AZGetHandleSize(scrap) >= kScrapRect + 8) {
    const uInt8* p = reinterpret_cast<const uInt8*>(*scrap) + kScrapRect;
    panel = Rect{int16(BEGet16(p)), int16(BEGet16(p + 2)), int16(BEGet16(p + 4)), int16(BEGet16(p + 6))};
  }
  (void)RReleaseResource(scrap);
  // An empty rectangle, or one with a side over 4096, is not an error: the dialog keeps its small
  // starting window. The limit also bounds what is added to the 16-bit screen position.
  if (err == kNoErr && RectWidth(&panel) > 0 && RectHeight(&panel) > 0 && RectWidth(&panel) <= kDlgMaxSide &&
      RectHeight(&panel) <= kDlgMaxSide) {
    WindowRef w = WindowOf(d);
    Root(d)->contentRect = panel;
    WSetOrigin(w, Point{panel.top, panel.left});
    // The top left corner on the screen stays and only the size changes. A panel of {20, 30, 220,
    // 330} at position v 100, h 50 gives the screen rectangle {100, 50, 300, 350}.
    const Point at = Root(d)->position;
    const Rect global{at.v, at.h, int16(at.v + RectHeight(&panel)), int16(at.h + RectWidth(&panel))};
    WSetGlobalRect(w, &global);
  }
  if (err != kNoErr) {
    DbgPrintf("DlgNewFromRsrc: 'DLG2' %ld refused (%ld)", long(id), long(err));
    DlgDispose(d);
    return nullptr;
  }
  Handle help = nullptr;
  // Help texts are optional: a dialog without this resource is complete. Once the resource is
  // there, however, failing to copy it or to keep one of its texts fails the whole dialog.
  if (RGet(file, kDlgHelpType, id, &help) == kNoErr && help != nullptr) {
    // A private copy: the resource manager keeps its own.
    Handle copy = nullptr;
    const MgErr e = AZPtrToHandle(*help, &copy, AZGetHandleSize(help));
    (void)RReleaseResource(help);
    const bool kept = e == kNoErr && copy != nullptr && AttachHelp(d, copy);
    if (copy != nullptr) AZDisposeHandle(copy);
    // AttachHelp has already taken back the texts it had attached. DlgDispose walks the items
    // again and finds their fields empty.
    if (!kept) {
      DlgDispose(d);
      return nullptr;
    }
  }
  return d;
}

void DlgDispose(DialogHandle d) {
  DLG_ON_UI_THREAD(DlgDispose, d);
  if (!Live(d)) return;
  // A disposed dialog must not stay the current modal one, or a later event or focus change would
  // go through a dead handle.
  if (gModal == d) gModal = nullptr;
  VIRecordHandle vi = VIOf(d);
  // The order matters: the help texts hang on display objects and have to go while the item list
  // can still be read. The VI record was fetched beforehand because closing the window and
  // releasing the parts come after it.
  DisposeHelpTexts(d, DlgItemCount(d));
  CloseFPWindow(d, 0);
  if (vi == nullptr) return;
  if ((*vi)->path != nullptr) {
    if (FDisposePath(reinterpret_cast<Path>((*vi)->path)) != kNoErr) (void)Fail(__LINE__, "DlgDispose: the path");
    (*vi)->path = nullptr;
  }
  DisposeInstrParts(vi, 1);
}

void DlgSetUserData(DialogHandle d, uInt32 data) {
  DLG_ON_UI_THREAD(DlgSetUserData, d, data);
  // The word is handed to the filter as its third argument and is read afresh for each filter
  // call, so a change made inside the filter already applies to the next one.
  if (Live(d)) Root(d)->dialogUserData = data;
}

void DlgShowWindow(DialogHandle d, int32 updateNow) {
  DLG_ON_UI_THREAD(DlgShowWindow, d, updateNow);
  if (!Live(d) || WindowOf(d) == nullptr) return;
  WShow(WindowOf(d));
  if (updateNow) WUpdate(WindowOf(d));
}

int32 DlgHideWindow(DialogHandle d) {
  DLG_ON_UI_THREAD(DlgHideWindow, d);
  if (Live(d) && WindowOf(d) != nullptr) WHide(WindowOf(d));
  return 0;
}

void DlgPosition(DialogHandle d, int32 left, int32 top) {
  DLG_ON_UI_THREAD(DlgPosition, d, left, top);
  if (!Live(d) || WindowOf(d) == nullptr) return;
  WindowRef w = WindowOf(d);
  Rect p;
  WGetPortRect(w, &p);
  // Either side can be centred alone. Both use the work area less the frame, but the height is
  // divided by three, which puts the dialog above the middle. Ignoring the frame, a window 600
  // wide and 400 high in an area of 1600 by 1000 lands at left 500, top 200.
  if (left == kDlgCentre || top == kDlgCentre) {
    Rect work, frame;
    WGetWorkArea(0, &work);
    WGetScreenOffset(WGetKind(w), &frame);
    if (left == kDlgCentre)
      left = work.left + frame.left + ((work.right - frame.right - work.left - frame.left) - (p.right - p.left)) / 2;
    if (top == kDlgCentre)
      top = work.top + frame.top + ((work.bottom - frame.bottom - work.top - frame.top) - (p.bottom - p.top)) / 3;
  }
  Rect r{int16(top), int16(left), int16(top + RectHeight(&p)), int16(left + RectWidth(&p))};
  DlgSetBounds(d, &r);
  ContentStale(d);
}

void DlgSetBounds(DialogHandle d, const Rect* r) {
  DLG_ON_UI_THREAD(DlgSetBounds, d, r);
  if (!Live(d) || WindowOf(d) == nullptr) return;
  WindowRef w = WindowOf(d);
  Rect g;
  // Without a rectangle the window keeps its present size and is moved back to the position the
  // root remembers. With one, that rectangle becomes both the window's place and the remembered
  // position.
  if (r != nullptr) {
    g = *r;
  } else {
    WGetGlobalRect(w, &g);
    const Point at = Root(d)->position;
    RectOffset(&g, int16(at.h - g.left), int16(at.v - g.top));
  }
  WSetGlobalRect(w, &g);
  Root(d)->position = Point{g.top, g.left};
  // The content size is worked out from a rectangle based at 0, 0. Only the size of the result is
  // used, so the panel's own top left corner, which need not be 0, survives the resize.
  Rect local{0, 0, int16(RectHeight(&g)), int16(RectWidth(&g))};
  Rect content;
  WindowToContentRect(Root(d)->windowFlags, &local, &content);
  Rect& panel = Root(d)->contentRect;
  panel.bottom = int16(panel.top + RectHeight(&content));
  panel.right = int16(panel.left + RectWidth(&content));
  ContentStale(d);
}

// ---- The modal run ----

int32 DlgRunModal(DialogHandle d) {
  DLG_ON_UI_THREAD(DlgRunModal, d);
  if (!Live(d)) return 0;
  // Modal runs nest. The outer dialog and its focused item are kept on this stack frame, and
  // gModal points at the inner dialog until its loop ends. DlgHandleEvent stops the loop only when
  // the end event belongs to gModal.
  DialogHandle outer = gModal;
  const int32 outerFocus = Live(outer) ? DlgGetKeyFocus(outer) : 0;
  gModal = d;
  DlgShowWindow(d, 0);
  (void)WEventLoop(1, 0);
  // The end event may have asked for disposal, so the dialog is tested again before it is touched.
  if (Live(d)) DlgHideWindow(d);
  gModal = outer;
  // The outer dialog may itself have been disposed of during the inner run, hence the second test.
  // Its item gets the focus back with the selection running from 0 to the largest number.
  if (Live(outer) && outerFocus > 0) (void)DlgSetKeyFocus(outer, outerFocus, 0, 0x7FFFFFFF);
  return gModalResult;
}

int32 DlgPollModal(DialogHandle d) {
  DLG_ON_UI_THREAD(DlgPollModal, d);
  DialogHandle outer = gModal;
  // A null dialog leaves the current modal one in place for this pass. Either way the previous one
  // is put back afterwards, so polling does not change who is modal.
  if (d != nullptr) gModal = d;
  const int32 r = WEventLoop(0, 0);
  gModal = outer;
  return r;
}

void DlgEndModal(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgEndModal, d, item);
  DlgPostEnd(d, item, 0);
}

void DlgPostEnd(DialogHandle d, int32 item, int32 dispose) {
  WReleaseMouse();
  // The result is recorded before the liveness test, so it is kept even when no event can be sent.
  // The end is only posted, not carried out here: a filter can call this and still return through
  // a dialog that exists. Hiding and disposal follow in DlgHandleEvent.
  gModalResult = item;
  if (!Live(d)) return;
  WEvent ev{};
  ev.code = weDlgEnd;
  ev.window = WindowOf(d);
  ev.data[0] = uInt32(dispose);
  // Deliverable in every loop: a dialog run inside another ends in its own loop.
  if (WPostEvent(&ev, 0, kWPostAnyLoop) != kNoErr) DbgPrintf("DlgPostEnd: the end could not be posted");
}

DialogHandle DlgCurrentModal() { return gModal; }

int32 DlgNullEntry() { return 0; }

int32 DlgHandleEvent(WEvent* event, ObjHeap heap) {
  DLG_ON_UI_THREAD(DlgHandleEvent, event, heap);
  if (event == nullptr || !Live(heap)) return 0;
  // A dialog without a filter gets no default handling either: weDlgEnd would neither hide it nor
  // stop its loop. A dialog run by DlgRunModal therefore needs a filter.
  DlgFilterProc filter = FilterOf(heap);
  if (filter == nullptr) return 0;
  if (filter(event, heap, Root(heap)->dialogUserData) != 0) return 1;
  // The filter may have disposed of the dialog while handling the event, so nothing of the heap
  // may be read before this test. The default handling below applies to dialogs only, not to other
  // panels with a filter.
  if (!Live(heap) || KindOf(heap) != kVIKindDialog) return 0;
  const bool key = event->code == weKey || event->code == weKeyRepeat;
  // Closing the window and the Escape key (character 27) both become weDlgCancel and are offered
  // to the filter a second time. The event is changed in place, so the caller sees the new code as
  // well.
  if (event->code == weWindClose || (key && (event->data[3] & 0xFF) == 27)) {
    event->code = weDlgCancel;
    return filter(event, heap, Root(heap)->dialogUserData) != 0 ? 1 : 0;
  }
  if (event->code == weDlgEnd) {
    // The word is read out first. The loop has to be stopped before the disposal, because
    // DlgDispose clears gModal and the comparison would then no longer match.
    const uInt32 dispose = event->data[0];
    DlgHideWindow(heap);
    if (gModal == heap) WStopEventLoop();
    if (dispose) DlgDispose(heap);
    return 1;
  }
  return 0;
}

// ---- Items ----

int32 DlgItemCount(DialogHandle d) {
  const ObjID list = ItemList(d);
  return list != 0 ? OListCount(d, list) : 0;
}

ObjID DlgGetItemObj(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgGetItemObj, d, item);
  return ItemDco(d, item);
}

int32 DlgItemOfObj(DialogHandle d, ObjID dco) {
  DLG_ON_UI_THREAD(DlgItemOfObj, d, dco);
  const ObjID list = ItemList(d);
  const int32 at = list != 0 ? OListFind(d, list, dco) : -1;
  if (at < 0) {
    (void)Fail(__LINE__, "DlgItemOfObj: not an item");
    return 0;
  }
  return at + 1;
}

int32 DlgItemOfPanelIndex(DialogHandle d, int32 index) {
  DLG_ON_UI_THREAD(DlgItemOfPanelIndex, d, index);
  const ObjID top = TopOf(d), list = ItemList(d);
  if (top == 0 || list == 0) return 0;
  // The index counts the panel's objects, and the item number comes from the separate item list,
  // which may be ordered differently. The object at the index is looked up there: found at entry
  // 1, it is item 2. An object that is no item gives 0 without a failure report.
  const ObjID objects = PanelObj<FrontPanelObject>(d, top)->cluster.items;
  if (objects == 0 || index < 0 || index >= OListCount(d, objects)) return 0;
  const int32 at = OListFind(d, list, OListAt(d, objects, index));
  return at >= 0 ? at + 1 : 0;
}

int32 DlgItemOfRef(DialogHandle d, const ObjPathFrame* ref) {
  if (!Live(d) || ObjHeapHdr(d)->kind != kObjHeapFrontPanel) {
    (void)Fail(__LINE__, "DlgItemOfRef: not a front panel");
    return 0;
  }
  if (ref == nullptr) return 0;
  // The two path states count differently. An index of kPathToItem goes by the order of panel
  // objects and needs the lookup, while an index of kPathToTabEntry is already a place in the item
  // list, so index 0 is item 1.
  if (ref->state == kPathToItem) return DlgItemOfPanelIndex(d, int32(ref->index));
  if (ref->state == kPathToTabEntry) return int32(ref->index) + 1;
  return 0;
}

uInt32 DlgSetItemValue(DialogHandle d, int32 item, int32 kind, void* value) {
  DLG_ON_UI_THREAD(DlgSetItemValue, d, item, kind, value);
  // The focus is looked up before the value changes. If this item holds it, DlgSetObjValue commits
  // the pending edit first, so that the new value is the one stored last.
  const int32 focus = DlgGetKeyFocus(d) == item ? 1 : 0;
  gDlgSettingValue = 1;
  const uInt32 r = DlgSetObjValue(d, item, kind, value, focus);
  gDlgSettingValue = 0;
  return r;
}

uInt32 DlgSetObjValue(DialogHandle d, int32 item, int32 kind, void* value, int32 focus) {
  ItemData v;
  if (value == nullptr || !ItemDataOf(d, item, &v)) return 0;
  if (!KindFits(kind, v.code)) {
    (void)Fail(__LINE__, "DlgSetItemValue: the kind does not fit the item");
    return 0;
  }
  DialogPort port(d);
  if (focus) (void)CommitKeyFocus(d);
  uInt32 result = 0;
  if (kind == kDlgValBoolean) {
    int32 word;
    uInt16 mask, w;
    if (BoolWord(v, &word, &mask)) {
      std::memcpy(&w, *v.ds + word, 2);
      uInt16 on;
      std::memcpy(&on, value, 2);
      // A Boolean shares its 16-bit word with other bits, so the word is read, the one bit changed
      // and the word written back. Any non-zero 16-bit input counts as true.
      w = uInt16(on != 0 ? (w | mask) : (w & ~mask));
      std::memcpy(*v.ds + word, &w, 2);
      // The display routine is not given the stored word but a word of its own, in which true is
      // the top bit.
      uInt16 shown = on != 0 ? 0x8000 : 0;
      result = uInt32(ODisplayVal(d, v.ctl, nullptr, &shown));
    }
  } else if (IsNumberCode(kind)) {
    if (v.at != 0) {
      // The caller's representation is converted into the item's own. Writing with kind 3, a
      // 32-bit integer, to an enum item of code 0x16 stores a 16-bit unsigned number, since bit
      // 0x10 is cleared on both sides.
      NumConvert(kind & ~0x10, value, v.code & ~0x10, reinterpret_cast<void*>(uintptr_t(uInt32(v.at))));
      uInt8 copy[16];
      std::memcpy(copy, reinterpret_cast<void*>(uintptr_t(uInt32(v.at))), sizeof copy);
      result = uInt32(ODisplayVal(d, v.ctl, nullptr, copy));
    }
  } else {
    const uInt8* chars = nullptr;
    int32 len = 0;
    // The three source forms end up as a pointer and a length: a Pascal string has its length in
    // the first byte, a C string ends at its zero, and otherwise value points to a handle whose
    // count is limited to what the handle holds.
    if (kind == kDlgValPStr) {
      chars = static_cast<const uInt8*>(value) + 1;
      len = *static_cast<const uInt8*>(value);
    } else if (kind == kDlgValCStr) {
      chars = static_cast<const uInt8*>(value);
      len = int32(std::strlen(static_cast<const char*>(value)));
    } else {
      Handle src = *static_cast<Handle*>(value);
      if (src != nullptr && *src != nullptr && AZGetHandleSize(src) >= 4) {
        std::memcpy(&len, *src, 4);
        len = std::max(0, std::min(len, AZGetHandleSize(src) - 4));
        chars = reinterpret_cast<const uInt8*>(*src) + 4;
      }
    }
    Handle* slot = StringSlot(v);
    if (slot == nullptr) return 0;
    // A copy first: the characters may lie in a block that the resize moves.
    uInt8* tmp = len > 0 ? reinterpret_cast<uInt8*>(AZNewPtr(len)) : nullptr;
    // Nothing of the item has been changed yet, so running out of memory here leaves the old text
    // in place. An empty text needs no copy and is not taken for a failure.
    if (len > 0 && tmp == nullptr) return kResNoMemory;
    if (len > 0) std::memcpy(tmp, chars, size_t(len));
    bool stored = false;
    // An item may have no string handle yet. A new one is made in the data zone and put into its
    // slot, whereas an existing handle is resized and stays the same handle.
    if (*slot == nullptr) {
      Handle h = DZNewHandle(len + 4);
      slot = StringSlot(v);
      if (h != nullptr) *slot = h, stored = true;
    } else {
      stored = DZSetHandleSize(*slot, len + 4) == kNoErr;
    }
    if (!stored) {
      if (tmp != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(tmp));
      return kResNoMemory;
    }
    // The count goes in first and the characters after it. An empty text still leaves a handle of
    // four bytes with count 0.
    std::memcpy(**slot, &len, 4);
    if (len > 0) std::memcpy(**slot + 4, tmp, size_t(len));
    if (tmp != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(tmp));
    result = uInt32(ODisplayVal(d, v.ctl, nullptr, slot));
    // Only texts given as C or Pascal strings take this extra step. If the text part has one of
    // the 0x60000 flags, its bounds and then those of the whole control are set again, and the
    // result is marked so that the window is updated below.
    if (kind == kDlgValCStr || kind == kDlgValPStr) {
      const ObjID text = OFindPart(d, v.ctl, kPartText, 0);
      if (text != 0 && (ObjHdr(d, text)->flags & 0x60000u) != 0) {
        (void)OSetBounds(d, text, nullptr, 0);
        (void)OSetBounds(d, v.ctl, nullptr, 0);
        InvalObj(d, v.ctl);
        result |= kResInvalidated;
      }
    }
  }
  if ((result & kResInvalidated) && WindowOf(d) != nullptr && WIsShown(WindowOf(d))) WUpdate(WindowOf(d));
  return result;
}

void DlgGetItemValue(DialogHandle d, int32 item, int32 kind, void* value) {
  DLG_ON_UI_THREAD(DlgGetItemValue, d, item, kind, value);
  DlgGetObjValue(d, item, kind, value);
}

void DlgGetObjValue(DialogHandle d, int32 item, int32 kind, void* value) {
  ItemData v;
  if (value == nullptr || !ItemDataOf(d, item, &v)) return;
  if (!KindFits(kind, v.code)) {
    (void)Fail(__LINE__, "DlgGetItemValue: the kind does not fit the item");
    return;
  }
  if (kind == kDlgValBoolean) {
    int32 word;
    uInt16 mask, w;
    int16 out = 0;
    // A bit outside the data space reads as false. The answer is 16 bits wide and is always
    // written, as 0 or 1.
    if (BoolWord(v, &word, &mask)) {
      std::memcpy(&w, *v.ds + word, 2);
      out = (w & mask) != 0 ? 1 : 0;
    }
    std::memcpy(value, &out, 2);
    return;
  }
  if (IsNumberCode(kind)) {
    // Without a usable location the caller's buffer keeps its old contents, so it should be set
    // beforehand.
    if (v.at != 0) NumConvert(v.code & ~0x10, reinterpret_cast<void*>(uintptr_t(uInt32(v.at))), kind & ~0x10, value);
    return;
  }
  Handle* slot = StringSlot(v);
  Handle src = slot != nullptr ? *slot : nullptr;
  const int32 len = StringLength(src);
  if (kind == kDlgValPStr) {
    auto* out = static_cast<uInt8*>(value);
    // A Pascal string can hold only 255 characters, so a text of 300 is cut to its first 255. The
    // C string below is not cut: its buffer must have room for the whole text and the closing
    // zero.
    out[0] = uInt8(std::min(len, 255));
    if (out[0] != 0) std::memcpy(out + 1, *src + 4, out[0]);
  } else if (kind == kDlgValCStr) {
    auto* out = static_cast<char*>(value);
    if (len > 0) std::memcpy(out, *src + 4, size_t(len));
    out[len] = 0;
  } else {
    // The caller passes the address of an existing handle, which is resized to fit and stays the
    // caller's. With no handle, or when the resize fails, nothing is copied.
    Handle out = *static_cast<Handle*>(value);
    if (out == nullptr || AZSetHandleSize(out, len + 4) != kNoErr) return;
    std::memcpy(*out, &len, 4);
    if (len > 0) std::memcpy(*out + 4, *src + 4, size_t(len));
  }
}

void DlgSetItemText(DialogHandle d, int32 item, ConstPStr text) {
  DLG_ON_UI_THREAD(DlgSetItemText, d, item, text);
  const ObjID ctl = ItemCtl(d, item);
  if (ctl == 0 || text == nullptr) return;
  const ObjID part = OFindPart(d, ctl, kPartBoolean2, 0);
  if (part == 0 || !ObjIDInUse(d, part, int32(sizeof(MultiLabelObject)))) return;
  Handle list = PanelObj<MultiLabelObject>(d, part)->itemTexts;
  if (list != nullptr && *list != nullptr && AZGetHandleSize(list) >= 5) {
    const uInt8* first = reinterpret_cast<const uInt8*>(*list) + 4;
    // If the first state text already equals the new one, length byte included, nothing is rebuilt
    // or redrawn. The size test keeps the comparison within the handle.
    if (4 + 1 + first[0] <= AZGetHandleSize(list) && std::memcmp(first, text, size_t(text[0]) + 1) == 0) return;
  }
  // The four state texts, all the new one.
  const int32 n = text[0] + 1;
  // The block holds a count of 4 and four copies of the Pascal string. For a text of two
  // characters n is 3, which makes 4 + 12 = 16 bytes.
  Handle fresh = AZNewHandle(4 + 4 * n);
  if (fresh == nullptr) return;
  const uInt32 count = 4;
  std::memcpy(*fresh, &count, 4);
  for (int32 i = 0; i < 4; ++i) std::memcpy(*fresh + 4 + i * n, text, size_t(n));
  // The new list is attached before the old one is released, so the part never points at a
  // released handle. When the allocation fails, the old texts remain.
  PanelObj<MultiLabelObject>(d, part)->itemTexts = fresh;
  if (list != nullptr) AZDisposeHandle(list);
  DialogPort port(d);
  const uInt32 r = CtlSetText(d, part, text + 1, text[0], 0, 0);
  if (r & kResRelayout) (void)OSetBounds(d, ctl, nullptr, 0);
  (void)OInval(d, part, 1);
}

void DlgHideItem(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgHideItem, d, item);
  const ObjID ctl = ItemCtl(d, item);
  if (ctl == 0) return;
  if (ObjHdr(d, ctl)->flags & kObjHidden) MoveFocusOff(d, item, 32767);
  // The area is marked stale before the flag is set, because InvalObj ignores hidden objects.
  // DlgShowItem clears its flag first for the same reason.
  InvalObj(d, ctl);
  ObjHdr(d, ctl)->flags |= kObjHidden;
  ContentStale(d);
}

void DlgShowItem(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgShowItem, d, item);
  const ObjID ctl = ItemCtl(d, item);
  if (ctl == 0) return;
  ObjHdr(d, ctl)->flags &= ~uInt32(kObjHidden);
  InvalObj(d, ctl);
  ContentStale(d);
}

void DlgSetItemState(DialogHandle d, int32 item, int32 state) {
  DLG_ON_UI_THREAD(DlgSetItemState, d, item, state);
  const ObjID ctl = ItemCtl(d, item);
  if (ctl == 0) return;
  const uInt32 flags = ObjHdr(d, ctl)->flags;
  // State 2 sets both flags, so greyed has to be tested before disabled. A state outside 0 to 2
  // falls back to the present one and leaves the look as it is.
  const int32 now = (flags & kObjGreyed) ? 2 : (flags & kObjDisabled) ? 1 : 0;
  if (state < 0 || state > 2) state = now;
  uInt32 f = flags & ~uInt32(kObjGreyed | kObjDisabled);
  if (state == 1) f |= kObjDisabled;
  if (state == 2) f |= kObjGreyed | kObjDisabled;
  ObjHdr(d, ctl)->flags = f;
  // An item that is disabled or greyed must not keep the focus. The redraw below is needed only
  // when the item becomes greyed or stops being so; a change between 0 and 1 marks nothing stale.
  if (state != 0) MoveFocusOff(d, item, 0x7FFFFFFF);
  if (now == 2 || state == 2) {
    DialogPort port(d);
    InvalObj(d, ctl);
  }
}

void DlgInvalItem(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgInvalItem, d, item);
  const ObjID ctl = ItemCtl(d, item);
  if (ctl != 0) DlgInvalObj(d, ctl);
}

void DlgInvalObj(DialogHandle d, ObjID object) {
  if (Live(d)) InvalObj(d, object);
}

void DlgOffsetItem(DialogHandle d, int32 item, Point offset) {
  const ObjID ctl = ItemCtl(d, item);
  if (ctl == 0) return;
  // Invalidated before and after the move, so that both the place it leaves and the place it
  // reaches are redrawn.
  InvalObj(d, ctl);
  // The distance goes packed into one word: v in the low half, h in the high one.
  (void)OOffset(d, ctl, PackPoint(offset.v, offset.h));
  InvalObj(d, ctl);
  ContentStale(d);
}

void DlgGetItemBounds(DialogHandle d, int32 item, Rect* r) {
  const ObjID ctl = ItemCtl(d, item);
  if (ctl != 0 && r != nullptr) *r = ObjHdr(d, ctl)->bounds;
}

void DlgSetTextItemFlag(DialogHandle d, int32 item, int32 on) {
  ItemData v;
  if (!ItemDataOf(d, item, &v)) return;
  if (!IsStringCode(v.code)) {
    (void)Fail(__LINE__, "DlgSetTextItemFlag: not a string item");
    return;
  }
  const ObjID text = OFindPart(d, v.ctl, kPartText, 0);
  if (text != 0) {
    if (on) ObjHdr(d, text)->flags |= 1u;
    else ObjHdr(d, text)->flags &= ~1u;
  }
  // The bit is also kListMultiple when the object is a listbox, so the string test above matters
  // before it is touched.
  if (on) ObjHdr(d, v.ctl)->flags |= 0x2000u;
  else ObjHdr(d, v.ctl)->flags &= ~0x2000u;
}

int32 DlgGetKeyFocus(DialogHandle d) {
  DLG_ON_UI_THREAD(DlgGetKeyFocus, d);
  if (!Live(d) || Root(d)->keyFocus == 0) return 0;
  Handle path = Root(d)->keyFocusPath;
  if (path == nullptr || *path == nullptr || AZGetHandleSize(path) < int32(sizeof(ObjPathFrame))) return 0;
  ObjPathFrame f;
  // The first frame of the focus path names the item. It is copied out, so DlgItemOfRef works on a
  // local frame and not on a pointer into the handle.
  std::memcpy(&f, *path, sizeof f);
  return DlgItemOfRef(d, &f);
}

int32 DlgSetKeyFocus(DialogHandle d, int32 item, int32 selStart, int32 selEnd) {
  DLG_ON_UI_THREAD(DlgSetKeyFocus, d, item, selStart, selEnd);
  if (!Live(d)) return 0;
  if (StateOf(d) & kDlgStateNoFocusMove) {
    (void)Fail(__LINE__, "DlgSetKeyFocus: focus moves are forbidden");
    return 0;
  }
  if (ItemDco(d, item) == 0) return 0;
  // An item that already has the focus is left alone, its selection included, and the answer is 0,
  // the same as for a refused move.
  if (DlgGetKeyFocus(d) == item) return 0;
  WindowRef focus = WGetFocus();
  // The focus may be in another window. Its data word is read as an object heap only if it has the
  // panel handler, and that panel's focus is ended before this one begins.
  if (focus != nullptr && focus != WindowOf(d) && WGetHandler(focus) == VIWindowEventHandler) {
    auto other = reinterpret_cast<ObjHeap>(uintptr_t(WGetData(focus)));
    if (Live(other)) (void)ForceEndKeyFocus(other);
  }
  if (WindowOf(d) != nullptr) WSetFocus(WindowOf(d));
  (void)ForceEndKeyFocus(d);
  // The call hands back the former top and makes gObjPathTop the new path, or null when there is
  // none. Each way out from here has to put the former top back.
  ObjPathFrame* old = PushObjectPath();
  if (gObjPathTop == nullptr) {
    gObjPathTop = old;
    return 0;
  }
  uInt32 r = 0;
  if (PutPathFrame(gObjPathTop, TopOf(d), kKindFrontPanel, kPathEnd, 0)) {
    // Taking the focus is sent as an artificial key message with the code kKeyTakeFocus, along a
    // path of one frame for the front panel. The owner field carries the item as an index from 0.
    ObjReply record{};
    record.key.event.code = weKey;
    record.key.event.window = WindowOf(d);
    record.key.event.data[4] = uInt16(kKeyTakeFocus);
    record.key.owner = uInt32(item - 1);
    record.key.selStart = uInt32(selStart);
    record.key.selEnd = uInt32(selEnd);
    DialogPort port(d);
    r = SendPathMessage(d, gObjPathTop, kCmdText, &record);
    // The control keeps the selection it had: the asked one is applied to the focus text.
    Handle text = Root(d)->focusText;
    if (Root(d)->keyFocus != 0 && text != nullptr && *text != nullptr)
      TSetSelection(reinterpret_cast<TextRecord>(text), selStart, selEnd);
  }
  gObjPathTop = old;
  return int32(r);
}

int32 DlgGetRoleItem(ObjHeap heap, int32 role, ObjID* object) {
  if (object != nullptr) *object = 0;
  if (!Live(heap)) return 0;
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel || role < 0 || role >= kDlgRoleCount) {
    (void)Fail(__LINE__, "DlgGetRoleItem: not a front panel or no such role");
    return 0;
  }
  const ObjID roles = RoleList(heap);
  if (roles == 0 || role >= OListCount(heap, roles)) return 0;
  const ObjID id = OListAt(heap, roles, role);
  if (id == 0 || !ObjIDInUse(heap, id, 0)) return 0;
  // The object is reported as soon as it is known to be in use. A role can therefore yield an
  // object together with item number 0, when its owner is no data controller or is not in the item
  // list.
  if (object != nullptr) *object = id;
  const ObjID owner = ObjHdr(heap, id)->owner;
  if (owner == 0 || !ObjIDInUse(heap, owner, 0) || !IsKindOfClass(heap, owner, kClassFPDataController)) return 0;
  const ObjID list = ItemList(heap);
  const int32 at = list != 0 ? OListFind(heap, list, owner) : -1;
  return at >= 0 ? at + 1 : 0;
}

void DlgSetRoleItem(DialogHandle d, int32 item, int32 role) {
  if (!Live(d) || ObjHeapHdr(d)->kind != kObjHeapFrontPanel || role < 0 || role >= kDlgRoleCount) {
    (void)Fail(__LINE__, "DlgSetRoleItem: not a front panel or no such role");
    return;
  }
  const ObjID ctl = ItemCtl(d, item);
  const ObjID roles = RoleList(d);
  if (ctl == 0 || roles == 0 || role >= OListCount(d, roles)) return;
  const ObjID old = OListAt(d, roles, role);
  // Only role 0 changes how objects look here, so both the old and the new holder are redrawn.
  // DlgRedrawObj merely marks areas stale, so doing it before the entry is written is enough.
  if (old != ctl && role == 0) {
    if (old != 0 && ObjIDInUse(d, old, 0)) DlgRedrawObj(d, old);
    DlgRedrawObj(d, ctl);
  }
  PanelObj<ObjList>(d, roles)->entries[role] = ctl;
}

void DlgRedrawObj(ObjHeap heap, ObjID object) {
  if (!Live(heap) || object == 0 || !ObjIDInUse(heap, object, 0) || WindowOf(heap) == nullptr) return;
  Rect r = ObjHdr(heap, object)->bounds;
  // A negative inset enlarges the area by one on each side: {10, 10, 30, 50} becomes {9, 9, 31,
  // 51}.
  RectInset(&r, -1, -1);
  InvalPanelRect(heap, &r);
}

// This only marks the object for redrawing. The role list itself is written by DlgSetRoleItem.
void DlgSetRoleObj(ObjHeap heap, ObjID object) { DlgRedrawObj(heap, object); }

// ---- Events from the panel layer ----

void DlgPostItemEvent(ObjHeap heap, ObjPathFrame* path, uInt32 result, ObjReply* record, int32 command) {
  if (!Live(heap) || FilterOf(heap) == nullptr || WindowOf(heap) == nullptr) return;
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return;
  const bool zero = (StateOf(heap) & kDlgStateItemZero) != 0;
  // The item number sent is -1 when there is no path or the path leads to no item. With the state
  // bit kDlgStateItemZero it is 0 whatever the path says, and the adjustments below are skipped.
  int32 item = path != nullptr ? DlgItemOfRef(heap, path) : -1;
  if (path != nullptr && item == 0) item = -1;
  if (zero) item = 0;
  uInt32 flags = result;
  if (!zero && item > 0 && item <= DlgItemCount(heap)) {
    const ObjID ctl = ItemCtl(heap, item);
    if (ctl != 0) {
      const uInt32 of = ObjHdr(heap, ctl)->flags;
      const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(OGetType(heap, ctl)));
      // On a finished change, a Boolean with these flag bits gets its own value written back. The
      // stored bit stays the same, but the setter displays the control again. Any non-zero word
      // counts as true there, so 0x8000 serves.
      if ((flags & kDlgChangeDone) && td != nullptr && td->code == kTDBoolean && (of & 0x20000u) &&
          (!(of & 0x10000u) || !MatchesPanelPick(heap, ctl))) {
        int16 on = 0;
        DlgGetItemValue(heap, item, kDlgValBoolean, &on);
        uInt16 shown = on ? 0x8000 : 0;
        (void)DlgSetItemValue(heap, item, kDlgValBoolean, &shown);
      }
      // A listbox change counts as finished only if a row was really hit; a last-hit row of -1
      // leaves the flags as they came.
      if ((flags & kDlgChangeListbox) && ObjClassOf(heap, ctl) == kClassListbox && ListLastHit(heap, ctl) >= 0)
        flags |= kDlgChangeDone;
    }
  }
  WEvent ev{};
  ev.code = weDlgValueChanged;
  ev.data[0] = uInt32(item);
  ev.data[1] = flags;
  ev.data[2] = uInt32(uintptr_t(record));
  ev.data[3] = uInt32(command);
  ev.data[4] = uInt32(uintptr_t(path));
  (void)Deliver(heap, &ev);
}

int32 DlgNotifyCommand(ObjHeap heap, ObjPathFrame* path, int32 command, WEvent* event, ObjReply* reply) {
  if (!Live(heap) || FilterOf(heap) == nullptr || WindowOf(heap) == nullptr) return 0;
  WEvent ev{};
  ev.code = weDlgCommand;
  ev.data[0] = uInt32(path != nullptr ? DlgItemOfRef(heap, path) : 0);
  ev.data[1] = uInt32(command);
  ev.data[2] = event != nullptr ? uInt32(event->code) : 0;
  ev.data[3] = uInt32(uintptr_t(path));
  ev.data[4] = uInt32(uintptr_t(reply));
  ev.data[5] = uInt32(uintptr_t(event));
  return Deliver(heap, &ev);
}

int32 DlgNotifyKey(ObjHeap heap, ObjPathFrame* path, WEvent* key) {
  if (!Live(heap) || key == nullptr || FilterOf(heap) == nullptr || WindowOf(heap) == nullptr) return 0;
  constexpr uInt32 kMods = wmOpt | wmShift | wmExtended;
  auto vkey = [&] { return int16(key->data[4] & 0xFFFF); };
  auto setVKey = [&](int16 k) { key->data[4] = (key->data[4] & 0xFFFF0000u) | uInt16(k); };
  // A bare line feed without modifiers is shown to the filter as the Enter key. setVKey replaces
  // only the low half of data[4], so the high half survives the change and the way back.
  const bool lineFeed = (key->data[3] & 0xFF) == 10 && (key->data[2] & kMods) == 0;
  if (lineFeed) {
    key->data[3] = 0;
    setVKey(vkEnter);
  }
  WEvent ev{};
  ev.code = weDlgKey;
  ev.data[0] = uInt32(path != nullptr ? DlgItemOfRef(heap, path) : 0);
  ev.data[1] = uInt32(key->code);
  ev.data[2] = uInt32(uintptr_t(path));
  ev.data[3] = uInt32(uintptr_t(key));
  const int32 r = Deliver(heap, &ev);
  // The line feed is restored only if the filter left the key as a plain Enter. If the filter put
  // another key or modifier in, its change stands and goes on to whoever handles the key next.
  if (lineFeed && vkey() == vkEnter && (key->data[2] & kMods) == 0) {
    key->data[3] = 10;
    setVKey(vkAscii);
  }
  return r;
}

void DlgNotifyHelp(ObjHeap heap, ObjID object, uInt32 word) {
  if (!Live(heap) || KindOf(heap) != kVIKindDialog || WindowOf(heap) == nullptr) return;
  ObjPathFrame* old = PushObjectPath();
  if (gObjPathTop == nullptr) {
    gObjPathTop = old;
    return;
  }
  uInt32 hidden = 0, greyed = 0;
  const int32 made = GetPanelObjRef(heap, object, &hidden, &greyed);
  // The item has to be read from the temporary path before the former path is put back. An object
  // to which no path can be made is reported as item 0.
  const int32 item = made ? DlgItemOfRef(heap, gObjPathTop) : 0;
  gObjPathTop = old;
  WEvent ev{};
  ev.code = weDlgHelpTarget;
  ev.data[0] = uInt32(item);
  ev.data[1] = word;
  (void)Deliver(heap, &ev);
}

}  // extern "C"

// ---- Lists and rings ----
//
// A list item's display object is a listbox; its rows are the 12-byte item records of the
// listbox's ListboxData in the panel's data space: {i16 top row, i16 last-hit row, handle of
// {i32 count, count x {u32 flags, i32 tag, LStr handle}}}. The helpers below edit those records
// from the dialog's side; the listbox keeps its top row inside them (LBClampTopRow).

namespace {

constexpr uInt32 kRowDisabled = 0x1, kRowSelected = 0x2, kRowUnselectable = 0x4, kRowSeparator = 0x10;
constexpr uInt32 kRowDisabledBits = kRowDisabled | kRowUnselectable;
// The sum of disabled, selected, unselectable and separator: 0x1 + 0x2 + 0x4 + 0x10 = 0x17.
constexpr uInt32 kRowResetBits = 0x17;
constexpr uInt32 kListMultiple = 0x2000;  // object flag: the value is an array of rows
constexpr int32 kRowSize = 12;
constexpr int32 kListHeader = 8;  // top row, last-hit row, items handle

using DlgRow = ListboxItem;
// Rows are moved with memmove and counted by dividing a handle size by 12, so the record must be
// two 4-byte words and a 4-byte handle with no padding.
static_assert(sizeof(DlgRow) == kRowSize);

// The listbox of a list item, 0 after the failure routine when the item is not a listbox.
ObjID ListCtl(DialogHandle d, int32 item) {
  const ObjID ctl = ItemCtl(d, item);
  if (ctl == 0) return 0;
  if (ObjClassOf(d, ctl) != kClassListbox || !ObjIDInUse(d, ctl, int32(sizeof(Listbox)))) {
    (void)Fail(__LINE__, "dialog: not a list item");
    return 0;
  }
  return ctl;
}

// The listbox's ListboxData in the data space, null when it has none or it lies outside. The
// address holds until the data space is resized.
uInt8* ListData(DialogHandle d, ObjID lb) {
  const uInt32 off = PanelObj<Listbox>(d, lb)->itemOffset;
  Handle ds = GetFPDataSpace(d);
  if (off == 0 || ds == nullptr || *ds == nullptr) return nullptr;
  const int32 size = DZGetHandleSize(ds);
  // The first test keeps the subtraction from going below zero. In a space of 100 bytes, the last
  // accepted offset is 92, which leaves room for the 8-byte header.
  if (size < kListHeader || off > uInt32(size - kListHeader)) return nullptr;
  return reinterpret_cast<uInt8*>(*ds) + off;
}
Handle ItemsOf(DialogHandle d, ObjID lb) {
  uInt8* p = ListData(d, lb);
  Handle h = nullptr;
  if (p != nullptr) std::memcpy(&h, p + 4, 4);
  return h != nullptr && *h != nullptr ? h : nullptr;
}
// The rows that lie inside the items handle.
int32 RowCount(DialogHandle d, ObjID lb) {
  Handle h = ItemsOf(d, lb);
  if (h == nullptr || DZGetHandleSize(h) < 4) return 0;
  int32 n;
  std::memcpy(&n, *h, 4);
  // The stored count is limited to the whole rows that fit: a handle of 40 bytes claiming 5 rows
  // gives (40 - 4) / 12 = 3. Every loop over rows relies on this count.
  return std::max(0, std::min(n, (DZGetHandleSize(h) - 4) / kRowSize));
}
// No checks are made: the row must be below RowCount, which also guarantees that the items handle
// exists. The pointer goes stale once the data zone allocates or resizes, so callers fetch it
// again after StoreRowText or ResizeRows.
DlgRow* RowAt(DialogHandle d, ObjID lb, int32 row) { return reinterpret_cast<DlgRow*>(*ItemsOf(d, lb) + 4) + row; }
int16 ListWord(DialogHandle d, ObjID lb, int32 at) {
  int16 v = 0;
  if (uInt8* p = ListData(d, lb)) std::memcpy(&v, p + at, 2);
  return v;
}
void SetListWord(DialogHandle d, ObjID lb, int32 at, int16 v) {
  if (uInt8* p = ListData(d, lb)) std::memcpy(p + at, &v, 2);
}
constexpr int32 kTopRowAt = 0, kLastHitAt = 2;
int16 ListLastHit(DialogHandle d, ObjID lb) { return ListData(d, lb) != nullptr ? ListWord(d, lb, kLastHitAt) : -1; }

// A separator (negative tag) is never selectable; a disabled row is not selectable either.
void NormaliseRow(DlgRow* r) { LBNormalizeItemFlags(r); }

// Resizes the rows to n (added rows zero, dropped rows give up their texts), the top row kept
// inside them: 0 or the memory error (rows unchanged).
MgErr ResizeRows(DialogHandle d, ObjID lb, int32 n) {
  if (ListData(d, lb) == nullptr) return kErrBadArg;
  return LBCheckItemArray(d, lb, n);
}

// Stores the text as the row's LStr in a cleared handle of the data zone (the row's own when it
// has one): false when the handle cannot be made.
bool StoreRowText(DialogHandle d, ObjID lb, int32 row, const uInt8* chars, int32 len) {
  // The row is looked up again after the allocation, which may have moved the rows. The characters
  // are copied last, so they must not lie in a block that this resize can move; callers with such
  // text pass a local copy.
  Handle t = RowAt(d, lb, row)->text;
  if (t == nullptr) {
    t = DZNewHandleClear(4 + len);
    if (t == nullptr) return false;
    RowAt(d, lb, row)->text = t;
  } else if (DZSetHandleSizeClear(t, 4 + len) != kNoErr) {
    return false;
  }
  std::memcpy(*t, &len, 4);
  if (len > 0) std::memcpy(*t + 4, chars, size_t(len));
  return true;
}

// The list item's single-row value, -1 without one (an array listbox has none).
bool ListValue(DialogHandle d, int32 item, ItemData* v, int32* row) {
  *row = -1;
  if (!ItemDataOf(d, item, v) || !IsNumberCode(v->code) || v->at == 0) return false;
  NumConvert(v->code & ~0x10, reinterpret_cast<void*>(uintptr_t(uInt32(v->at))), kNumI32, row);
  return true;
}
// Brings the rows' selection in step with the item's value: the value's row is selected unless
// it is disabled, every other row deselected. An array listbox keeps its rows' flags.
void SyncSelection(DialogHandle d, int32 item, ObjID lb) {
  ItemData v;
  int32 want;
  if ((ObjHdr(d, lb)->flags & kListMultiple) || !ListValue(d, item, &v, &want)) return;
  for (int32 i = 0, n = RowCount(d, lb); i < n; ++i) {
    DlgRow* r = RowAt(d, lb, i);
    // The value's own row is only ever switched on here, and not when it is disabled or
    // unselectable. All other rows lose their selection, so a value of -1 clears the whole list.
    if (i == want && !(r->flags & kRowDisabledBits)) r->flags |= kRowSelected;
    else if (i != want) r->flags &= ~kRowSelected;
  }
}

// The change of the top row that centres the row in view.
int32 CentreRowDelta(DialogHandle d, ObjID lb, int32 row) {
  const int32 count = RowCount(d, lb), visible = PanelObj<Listbox>(d, lb)->visibleRows;
  const int32 maxTop = std::max(count - visible, 0), top = ListWord(d, lb, kTopRowAt);
  const int32 r = std::max(0, std::min(row, count - 1));
  // With 20 rows, 5 visible and the top at 0, row 10 gives 10 - 2 = 8, so the list scrolls down by
  // 8. Row 19 would give 17 but is held at the last possible top, 15. Near the start the top goes
  // back to 0.
  const int32 t = r - visible / 2;
  return t >= 0 ? std::min(t, maxTop) - top : -top;
}

// Redraws the rows: the listbox's content part invalidated and the window updated at once.
void RedrawRows(DialogHandle d, ObjID lb) {
  WindowRef w = WindowOf(d);
  if (w == nullptr || !WIsShown(w) || (ObjHdr(d, lb)->flags & kObjHidden)) return;
  const ObjID rows = OFindPart(d, lb, kListboxContentID, 0);
  {
    // The port scope closes before WUpdate is called, so the update does not run inside this
    // setup.
    DialogPort port(d);
    Rect r = ObjHdr(d, rows != 0 ? rows : lb)->bounds;
    InvalPanelRect(d, &r);
  }
  WUpdate(w);
}

// The ring item's display object: one with item texts (part 12) or pictures (part 14).
ObjID RingCtl(DialogHandle d, int32 item) { return ItemCtl(d, item); }

}  // namespace

extern "C" {

int32 DlgListCount(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgListCount, d, item);
  const ObjID lb = ListCtl(d, item);
  return lb != 0 ? RowCount(d, lb) : 0;
}

void DlgListInsertItem(DialogHandle d, int32 item, int32 position, ConstPStr text, int32 tag) {
  DLG_ON_UI_THREAD(DlgListInsertItem, d, item, position, text, tag);
  const ObjID lb = ListCtl(d, item);
  if (lb == 0 || text == nullptr) return;
  const int32 n = RowCount(d, lb);
  // The list grows first, so a failure leaves the rows as they were. The added row at the end is
  // then overwritten by the shift.
  if (ResizeRows(d, lb, n + 1) != kNoErr) {
    (void)Fail(__LINE__, "DlgListInsertItem: the rows cannot grow");
    return;
  }
  if (position < 0 || position > n) position = n;
  DlgRow* at = RowAt(d, lb, position);
  // Inserting at 2 into 5 rows moves 3 rows, or 36 bytes. The row at the gap must then be reset,
  // because its old text handle now belongs to the row after it.
  std::memmove(at + 1, at, size_t(n - position) * kRowSize);
  *at = DlgRow{0, tag, nullptr};
  if (!StoreRowText(d, lb, position, text + 1, text[0])) (void)Fail(__LINE__, "DlgListInsertItem: the row's text");
  NormaliseRow(RowAt(d, lb, position));
  // The item's value is a row number and does not move with the rows. After the insertion the
  // selection goes to whichever row now has that number.
  SyncSelection(d, item, lb);
}

void DlgListSetItems(DialogHandle d, int32 item, Handle strings, Handle tags) {
  DLG_ON_UI_THREAD(DlgListSetItems, d, item, strings, tags);
  const ObjID lb = ListCtl(d, item);
  if (lb == 0 || strings == nullptr || *strings == nullptr) return;
  // Only the strings that lie inside the handle are taken.
  const int32 size = AZGetHandleSize(strings);
  uInt32 claimed = 0;
  if (size >= 4) std::memcpy(&claimed, *strings, 4);
  int32 count = 0;
  // Walks the packed Pascal strings behind the 4-byte count and stops at the first that would run
  // past the handle. A handle that claims 10 strings but holds 3 gives 3 rows.
  for (int32 pos = 4; uInt32(count) < claimed && pos < size && (*strings)[pos] + 1 <= size - pos; ++count)
    pos += (*strings)[pos] + 1;
  if (ResizeRows(d, lb, count) != kNoErr) {
    (void)Fail(__LINE__, "DlgListSetItems: the rows cannot be resized");
    return;
  }
  // Tags past the caller's handle are 0.
  const int32 tagCount = tags != nullptr && *tags != nullptr ? AZGetHandleSize(tags) / 4 : 0;
  for (int32 i = 0, pos = 4; i < count; ++i) {
    const int32 len = reinterpret_cast<uInt8*>(*strings)[pos];
    int32 tag = 0;
    if (i < tagCount) std::memcpy(&tag, *tags + 4 * i, 4);
    // The text goes through a copy: the strings are in the application zone, which may move.
    uInt8 text[256];
    std::memcpy(text, *strings + pos + 1, size_t(len));
    pos += len + 1;
    if (!StoreRowText(d, lb, i, text, len)) {
      (void)Fail(__LINE__, "DlgListSetItems: a row's text");
      return;
    }
    DlgRow* r = RowAt(d, lb, i);
    r->symbol = tag;
    // Rows that are reused lose their old disabled, selected and separator flags. No row is
    // selected here, not even the one the item's value names.
    r->flags &= ~kRowResetBits;
    NormaliseRow(r);
  }
}

int32 DlgListGetItemTag(DialogHandle d, int32 item, int32 row) {
  DLG_ON_UI_THREAD(DlgListGetItemTag, d, item, row);
  const ObjID lb = ListCtl(d, item);
  if (lb == 0 || row < 0 || row >= RowCount(d, lb)) return 0;
  return RowAt(d, lb, row)->symbol;
}

int32 DlgTakeListClick(DialogHandle d, int32 item, int32* row) {
  DLG_ON_UI_THREAD(DlgTakeListClick, d, item, row);
  const ObjID lb = ListCtl(d, item);
  const int32 hit = lb != 0 ? ListWord(d, lb, kLastHitAt) : -1;
  if (row != nullptr) *row = hit;
  // Reading the click also clears it, so one click is reported once and the next call finds -1
  // until another row is hit.
  if (lb != 0) SetListWord(d, lb, kLastHitAt, -1);
  return hit >= 0 ? 1 : 0;
}

void DlgListEnableItem(DialogHandle d, int32 item, int32 row, int32 enable) {
  DLG_ON_UI_THREAD(DlgListEnableItem, d, item, row, enable);
  const ObjID lb = ListCtl(d, item);
  if (lb == 0 || row < 0 || row >= RowCount(d, lb)) return;
  DlgRow* r = RowAt(d, lb, row);
  // Enabling clears both bits, and the normalising step then makes a separator unselectable again.
  // Disabling also removes the selection. Nothing is redrawn; DlgDrawItem does that.
  if (enable) r->flags &= ~kRowDisabledBits;
  else r->flags = (r->flags | kRowDisabledBits) & ~kRowSelected;
  NormaliseRow(r);
}

int32 DlgGetListSelection(DialogHandle d, int32 item, int32* row, Handle text) {
  DLG_ON_UI_THREAD(DlgGetListSelection, d, item, row, text);
  const ObjID lb = ListCtl(d, item);
  int32 first = -1;
  for (int32 i = 0, n = lb != 0 ? RowCount(d, lb) : 0; i < n && first < 0; ++i)
    if (RowAt(d, lb, i)->flags & kRowSelected) first = i;
  if (row != nullptr) *row = first;
  if (first < 0) return 0;
  if (text != nullptr) {
    Handle t = RowAt(d, lb, first)->text;
    const int32 len = StringLength(t);
    if (AZSetHandleSize(text, len + 4) == kNoErr) {
      // Resizing the caller's handle may move memory, so the row's text is fetched again before it
      // is copied.
      t = RowAt(d, lb, first)->text;
      std::memcpy(*text, &len, 4);
      if (len > 0) std::memcpy(*text + 4, *t + 4, size_t(len));
    }
  }
  // An unselectable row is still reported through row and text, but the answer is 0.
  return (RowAt(d, lb, first)->flags & kRowUnselectable) ? 0 : 1;
}

int32 DlgListSelect(DialogHandle d, int32 item, int32 row, int32 scroll) {
  DLG_ON_UI_THREAD(DlgListSelect, d, item, row, scroll);
  const ObjID lb = ListCtl(d, item);
  if (lb == 0) return 1;
  if (scroll) SetListWord(d, lb, kTopRowAt, int16(ListWord(d, lb, kTopRowAt) + CentreRowDelta(d, lb, row)));
  ItemData v;
  int32 now;
  if (ObjHdr(d, lb)->flags & kListMultiple) {
    DbgPrintf("Don't support multiple selection yet!!");
  } else if (ListValue(d, item, &v, &now)) {
    // The new row number is converted into the item's own number type and becomes its value;
    // SyncSelection then sets the row flags from it. Writing the flags alone would leave the value
    // behind.
    NumConvert(kNumI32, &row, v.code & ~0x10, reinterpret_cast<void*>(uintptr_t(uInt32(v.at))));
    SyncSelection(d, item, lb);
  }
  if (ItemDataOf(d, item, &v) && v.at != 0) {
    DialogPort port(d);
    uInt8 copy[16]{};
    std::memcpy(copy, reinterpret_cast<void*>(uintptr_t(uInt32(v.at))), 4);
    (void)ODisplayVal(d, lb, nullptr, copy);
  }
  return 1;
}

int32 DlgListFindText(DialogHandle d, int32 item, ConstPStr text) {
  DLG_ON_UI_THREAD(DlgListFindText, d, item, text);
  const ObjID lb = ListCtl(d, item);
  if (lb == 0 || text == nullptr) return -1;
  for (int32 i = 0, n = RowCount(d, lb); i < n; ++i) {
    Handle t = RowAt(d, lb, i)->text;
    // The match is exact, byte for byte and with regard to case. Lengths are compared first, which
    // keeps memcmp inside both texts. An empty text finds the first row without characters.
    if (StringLength(t) == text[0] && (text[0] == 0 || std::memcmp(*t + 4, text + 1, text[0]) == 0)) return i;
  }
  return -1;
}

void DlgListClear(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgListClear, d, item);
  const ObjID lb = ListCtl(d, item);
  if (lb != 0 && ResizeRows(d, lb, 0) != kNoErr) (void)Fail(__LINE__, "DlgListClear: the rows");
}

void DlgListDeleteItem(DialogHandle d, int32 item, int32 row) {
  DLG_ON_UI_THREAD(DlgListDeleteItem, d, item, row);
  const ObjID lb = ListCtl(d, item);
  const int32 n = lb != 0 ? RowCount(d, lb) : 0;
  if (n == 0 || row < 0) return;
  if (row >= n) row = n - 1;
  // The removed row's text goes past the new end, where the shrink releases it.
  DlgRow gone = *RowAt(d, lb, row);
  DlgRow* at = RowAt(d, lb, row);
  std::memmove(at, at + 1, size_t(n - 1 - row) * kRowSize);
  *RowAt(d, lb, n - 1) = gone;
  if (ResizeRows(d, lb, n - 1) != kNoErr) (void)Fail(__LINE__, "DlgListDeleteItem: the rows");
}

void DlgListSetItem(DialogHandle d, int32 item, int32 row, ConstPStr text, int32 tag) {
  DLG_ON_UI_THREAD(DlgListSetItem, d, item, row, text, tag);
  const ObjID lb = ListCtl(d, item);
  const int32 n = lb != 0 ? RowCount(d, lb) : 0;
  if (n == 0 || row < 0 || text == nullptr) return;
  if (row >= n) row = n - 1;
  uInt8 copy[256];
  // Taken to a local buffer first, since the text may lie in a block that moves when the row's
  // handle is resized. A Pascal string has at most 255 characters, so 256 bytes are enough.
  std::memcpy(copy, text + 1, text[0]);
  if (!StoreRowText(d, lb, row, copy, text[0])) {
    (void)Fail(__LINE__, "DlgListSetItem: the row's text");
    return;
  }
  RowAt(d, lb, row)->symbol = tag;
  NormaliseRow(RowAt(d, lb, row));
}

int32 DlgListGetItemText(DialogHandle d, int32 item, int32 row, Handle* text) {
  DLG_ON_UI_THREAD(DlgListGetItemText, d, item, row, text);
  const ObjID lb = ListCtl(d, item);
  const int32 n = lb != 0 ? RowCount(d, lb) : 0;
  if (n == 0) return 0;
  const int32 at = std::max(0, std::min(row, n - 1));
  // The caller receives the row's own handle, not a copy. It still belongs to the list and must
  // not be disposed of.
  if (text != nullptr) *text = RowAt(d, lb, at)->text;
  // A row outside the list yields the text of the nearest row, and the answer 0 tells the caller
  // that the number was out of range.
  return row == at ? 1 : 0;
}

void DlgDrawItem(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgDrawItem, d, item);
  const ObjID lb = ListCtl(d, item);
  if (lb != 0) RedrawRows(d, lb);
}

// The ring's shown text is drawn again: its items changed under the index it shows.
static void RingTextsChanged(DialogHandle d, ObjID ctl) {
  if (const ObjID texts = OFindPart(d, ctl, kPartItemTexts, 0); texts != 0) {
    // Marking the text part's state stale comes before the redraw; a control without such a part
    // is left alone.
    ObjHdr(d, texts)->flags |= kCosmStateStale;
    DlgInvalObj(d, ctl);
  }
}

MgErr DlgRingInsertItem(DialogHandle d, int32 item, ConstPStr text, int32 index, const BigMultiItem* record) {
  DLG_ON_UI_THREAD(DlgRingInsertItem, d, item, text, index, record);
  const ObjID ctl = RingCtl(d, item);
  if (ctl == 0) return kErrBadArg;
  const MgErr e = OInsertItem(d, ctl, text, record, index);
  // Done whether or not the insertion succeeded; the error is passed on to the caller unchanged.
  RingTextsChanged(d, ctl);
  return e;
}

void DlgRingDeleteItem(DialogHandle d, int32 item, int32 index) {
  DLG_ON_UI_THREAD(DlgRingDeleteItem, d, item, index);
  if (const ObjID ctl = RingCtl(d, item); ctl != 0) {
    ODeleteItem(d, ctl, index);
    RingTextsChanged(d, ctl);
  }
}

MgErr DlgRingClearItems(DialogHandle d, int32 item) {
  DLG_ON_UI_THREAD(DlgRingClearItems, d, item);
  const ObjID ctl = RingCtl(d, item);
  if (ctl == 0) return kErrBadArg;
  const MgErr e = OClearItems(d, ctl);
  RingTextsChanged(d, ctl);
  return e;
}

}  // extern "C"
