// The VI server: the dispatcher of entry 1082, the posted operations of the user-interface loop,
// values by label, the reference table and the call callbacks.
//
// Requests and their lists come from compiled code: every handle read from them is checked
// with the data zone before use, and every count against the handle that holds it.
#include "qxserver.h"

#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "eventq.h"
#include "exec.h"
#include "findvi.h"
#include "kernel.h"
#include "linker.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "printvi.h"
#include "qxmain.h"
#include "setstate.h"
#include "support.h"
#include "textmgr.h"
#include "typemgr.h"
#include "viwind.h"
#include "window.h"

extern "C" {
// An AZ handle holding an int32 capacity followed by that many caller/VI pairs. It stays null
// until AttachVI first needs it, and a slot is free while its caller is null. The slot's index is
// the data word of the caller's end-of-run callback, so an entry must never move to another slot;
// the table only grows at its end.
Handle VIServerRefTable = nullptr;
}

namespace {

constexpr int32 kDescriptionModified = 0x10000400;
// A caller with this flag has its operation 13 posted to the user-interface loop even when the VI
// is already in memory.
constexpr uInt32 kVIFlagPostServerLoads = 0x20;
// Both limits are inclusive: a side of 40 or 30000 is accepted, 39 or 30001 is refused.
constexpr int32 kMinPanelSide = 40, kMaxPanelSide = 30000;
// Bounds the walk up the callers in CurrentCaller, so that a chain leading back to itself still
// ends.
constexpr int32 kCallChainLimit = 100000;

// The pointer is good only until the block moves. Code that loads, opens or allocates in between
// calls R(vi) again instead of keeping the result.
VIRecord* R(VIRecordHandle vi) { return *vi; }

// Formats into the message buffer, never past its end.
void Msg(char* msg, const char* fmt, ...) {
  // The message buffer is optional: with null the operation still runs and fails in the same way,
  // only without a text.
  if (msg == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  // The formatter gets one byte less than the buffer holds, which leaves room for the terminating
  // zero written at index n. A negative answer gives an empty message.
  int32 n = FormatCore(reinterpret_cast<UPtr>(msg), kVIServerMsgSize - 1, reinterpret_cast<const uInt8*>(fmt),
                       int32(strlen(fmt)), ap);
  va_end(ap);
  msg[n < 0 ? 0 : n] = 0;
}

// A data-zone handle that the zone knows.
bool LiveDZ(Handle h) { return h != nullptr && DZCheckHandle(h) == kNoErr && *h != nullptr; }

// An LStr handle of compiled code whose count fits its handle; null is an empty string.
bool GoodLStr(LStrHandle h) {
  // Null passes, so a caller that goes on to read the string must handle null itself, as LStrOf
  // does.
  if (h == nullptr) return true;
  Handle g = reinterpret_cast<Handle>(h);
  if (!LiveDZ(g)) return false;
  int32 size = DZGetHandleSize(g);
  // The count is compared with size - 4 rather than adding 4 to it, which could overflow. A
  // 10-byte handle thus admits counts 0 to 6.
  return size >= 4 && (*h)->cnt >= 0 && (*h)->cnt <= size - 4;
}

// Gives messages and label reads a readable string when there is no label, so that %P never gets a
// null pointer.
const LStr kEmptyLStr = {0, {0}};
const LStr* LStrOf(LStrHandle h) { return h != nullptr && *h != nullptr ? *h : &kEmptyLStr; }

// A list {i32 count, count entries of size bytes}: its count, or -1 when it does not fit.
int32 ListCount(Handle list, int32 entrySize) {
  if (list == nullptr) return 0;
  if (!LiveDZ(list)) return -1;
  int32 size = DZGetHandleSize(list);
  if (size < 4) return -1;
  int32 n;
  std::memcpy(&n, *list, 4);
  // Dividing the available bytes avoids overflow in n * entrySize. With 12-byte entries a 40-byte
  // handle allows (40 - 4) / 12 = 3 entries, and a count of 4 answers -1.
  if (n < 0 || n > (size - 4) / entrySize) return -1;
  return n;
}
// Valid only after ListCount has accepted a non-null list. The pointer goes stale when the block
// moves, so users take it afresh for each access and work on a copy of the entry.
VIServerListEntry* ListEntries(Handle list) { return reinterpret_cast<VIServerListEntry*>(*list + 4); }

// Checks that the root's top object is in use and at least as large as a FrontPanelObject before
// anyone casts it; 0 means that the heap has no usable panel.
ObjID PanelTop(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || !ObjIDInUse(heap, root->top, int32(sizeof(FrontPanelObject)))) return 0;
  return root->top;
}
// The data controllers of the panel, in the panel's order (0 when none).
ObjID Controllers(ObjHeap heap) {
  ObjID top = PanelTop(heap);
  return top != 0 ? PanelObj<FrontPanelObject>(heap, top)->cluster.elements : 0;
}
// The control a data controller serves, or 0.
ObjID ControlOf(ObjHeap heap, ObjID dco) {
  if (!ObjIDInUse(heap, dco, int32(sizeof(FPDataControllerObject)))) return 0;
  ObjID c = PanelObj<FPDataControllerObject>(heap, dco)->control;
  return ObjIDInUse(heap, c, int32(sizeof(DataDisplayObject))) ? c : 0;
}
// A data controller without a usable control answers false and is therefore counted among the
// controls, not the indicators.
bool IsIndicator(ObjHeap heap, ObjID dco) {
  ObjID c = ControlOf(heap, dco);
  return c != 0 && (ObjHdr(heap, c)->flags & kObjIndicator) != 0;
}
// Points into the heap's type data, so it must be fetched again after anything that can move
// memory; ReadValue does so after each allocation.
const TypeDescriptor* ControlType(ObjHeap heap, ObjID dco) {
  return GetTypeDescByID(heap, TypeID(OGetType(heap, dco)));
}

// The top-level VI of the current call chain, or 0.
VIRecordHandle CurrentCaller() {
  // Starts at the queue element now executing and steps from each data space to its caller's until
  // there is none. If A calls B and B calls C, a request made in C yields A, whose end of run then
  // limits the life of the references.
  QueueElement* cur = gCurrentElement;
  if (cur == nullptr || cur->ds == nullptr) return nullptr;
  DataSpace* ds = cur->ds;
  VIRecordHandle caller;
  uInt32 node;
  for (int32 depth = 0; depth < kCallChainLimit && VIGetCaller(ds, &caller, &node); ++depth) ds = ds->caller->ds;
  return ds->owner;
}

// Appends to what errorText already holds. An empty message or a malformed string handle is
// skipped silently, because the error code reaches the caller by another way.
void AppendMsg(VIServerRequest* req, const char* msg, bool prefix) {
  if (msg == nullptr || msg[0] == 0 || !GoodLStr(req->errorText)) return;
  if (prefix) (void)VIServerPutError(kVIServerCStr, req->errorText, "VI Server: ");
  (void)VIServerPutError(kVIServerCStr, req->errorText, msg);
}

// The standard text of a result when the operation gave none.
void StandardMsg(MgErr err, char* msg) {
  // Keeps a more specific text that the operation already wrote. Errors other than these three
  // leave the message empty, and AppendMsg then adds nothing.
  if (msg[0] != 0) return;
  if (err == kVIServerNotInMemory) Msg(msg, "VI not in memory");
  else if (err == kVIServerPanelNotOpen) Msg(msg, "Front panel not open");
  else if (err == kErrFileNotFound) Msg(msg, "File not found");
}

// Hands the request to the user-interface loop. Success here means only that it was queued: posted
// stays 1 and the outcome arrives later in the request's result.
MgErr Post(VIServerRequest* req, const char* failure, char* msg) {
  // Set before posting, so that the completion's clearing of the flag cannot be overwritten
  // afterwards; it is taken back when the post fails.
  req->posted = 1;
  MgErr err = VIServerPostEvent(req);
  if (err != kNoErr) {
    req->posted = 0;
    Msg(msg, "%s", failure);
  }
  return err;
}

// Shows the panel for a call: opened for use when it has no window (the call then closes it
// again), else brought to the front. false when it could not be opened.
bool ShowPanelForCall(VIServerRequest* req, VIRecordHandle vi) {
  // A panel that already has a window is only selected and leaves callFlags alone, so the end of
  // the call will not close a window that the user had open.
  ObjHeap heap = R(vi)->panelHeap;
  if (heap != nullptr) {
    if (WindowRec** w = FPHeapWindow(heap)) {
      WSelect(w);
      return true;
    }
  }
  // The global is raised only around OpenFPWindow and gets its earlier value back, so that an
  // opening already in progress is not disturbed.
  int32 saved = gOpeningVI;
  gOpeningVI = 1;
  int32 open = OpenFPWindow(vi);
  gOpeningVI = saved;
  if (!open) return false;
  // The heap is read from the VI again, since opening may have been what loaded it. The flag set
  // on the next line is the one VIServerCallDone tests before it posts the close event.
  ObjHeapHdr(R(vi)->panelHeap)->flags |= kFPHeapOwnOptions;
  req->callFlags |= kCallOpenedPanel;
  return true;
}

// The panel window's options and kind: from the window's style when it has one, else from the
// saved kind and the VI's own options.
void PanelStyle(VIRecordHandle vi, ObjHeap heap, int32* options, int32* kind) {
  if (FPHeapWindow(heap) != nullptr) {
    GetVIWindowStyle(heap, options, kind);
  } else {
    *options = R(vi)->panelMode;
    *kind = uInt16(FPRootHalf(heap, offsetof(ObjHeapHdrExtension, windowKind)));
  }
}
// Moves the rectangle's edges inward by the screen offsets of the window kind (sign 1) or outward
// (sign -1). With offsets 20, 4, 4, 4 for top, left, bottom, right, (100, 50, 300, 400) becomes
// (120, 54, 296, 396), and -1 turns that back. SetPanelRect uses 1 and GetPanelRect -1, so a
// rectangle that was read can be set again.
void FrameInset(int32 kind, Rect* r, int32 sign) {
  Rect off;
  WGetScreenOffset(uInt32(kind), &off);
  r->top = int16(r->top + sign * off.top);
  r->left = int16(r->left + sign * off.left);
  r->bottom = int16(r->bottom - sign * off.bottom);
  r->right = int16(r->right - sign * off.right);
}
// The rectangle travels in two request words: arg60 holds top in its first two bytes and left in
// the next two, arg64 holds bottom and right. Copying by halves makes this independent of the
// order of bytes within a word.
Rect ArgRect(const VIServerRequest* req) {
  Rect r;
  std::memcpy(&r.top, &req->arg60, 2);
  std::memcpy(&r.left, reinterpret_cast<const uInt8*>(&req->arg60) + 2, 2);
  std::memcpy(&r.bottom, &req->arg64, 2);
  std::memcpy(&r.right, reinterpret_cast<const uInt8*>(&req->arg64) + 2, 2);
  return r;
}
// The inverse of ArgRect. SetPanelRect uses it to overwrite the rectangle it was given with the
// one it applied.
void SetArgRect(VIServerRequest* req, const Rect& r) {
  std::memcpy(&req->arg60, &r.top, 2);
  std::memcpy(reinterpret_cast<uInt8*>(&req->arg60) + 2, &r.left, 2);
  std::memcpy(&req->arg64, &r.bottom, 2);
  std::memcpy(reinterpret_cast<uInt8*>(&req->arg64) + 2, &r.right, 2);
}
// Answers an all-zero rectangle when the heap has no root.
Rect SavedRect(ObjHeap heap) {
  Rect r{};
  if (HeapRoot(heap) != nullptr) r = HeapRoot(heap)->contentRect;
  return r;
}

// The request gives a content rectangle, or with the frame flag an outer one. An open window needs
// the outer form and a closed panel stores the content form, so exactly one conversion is made
// when the form given is not the form needed.
MgErr SetPanelRect(VIServerRequest* req, VIRecordHandle vi, char* msg) {
  if (vi == nullptr) return kVIServerNotInMemory;
  if (R(vi)->kind != kVIKindVI) {
    Msg(msg, "Not a standard VI");
    return kErrBadArg;
  }
  Rect r = ArgRect(req);
  // The 16-bit edges are subtracted as int32, so nothing wraps. Left -20000 and right 20000 give
  // 40000, which is refused as too wide, and a reversed rectangle gives a negative side that fails
  // the minimum.
  int32 width = r.right - r.left, height = r.bottom - r.top;
  if (width < kMinPanelSide || height < kMinPanelSide || width > kMaxPanelSide || height > kMaxPanelSide) {
    Msg(msg, "Invalid rectangle");
    return kErrBadArg;
  }
  if (EnsureFPLoaded(vi) != kNoErr || R(vi)->panelHeap == nullptr || HeapRoot(R(vi)->panelHeap) == nullptr) {
    Msg(msg, "Couldn't get front panel");
    return kErrBadArg;
  }
  ObjHeap heap = R(vi)->panelHeap;
  int32 options, kind;
  PanelStyle(vi, heap, &options, &kind);
  // Operation 4 shares this code but its rectangle is taken as content whatever arg68 holds; only
  // operation 22 looks at the bit.
  const bool frame = req->op == 22 && (req->arg68 & 1) != 0;
  if (frame) FrameInset(kind, &r, 1);
  if (WindowRec** w = FPHeapWindow(heap)) {
    if (!frame) {
      Rect outer;
      ContentToWindowRect(options, &r, &outer);
      r = outer;
    }
    WSetGlobalRect(w, &r);
  } else {
    if (frame) {
      Rect content;
      WindowToContentRect(options, &r, &content);
      r = content;
    }
    // Without a window only the saved rectangle changes. GetPanelRect answers from the same field
    // for as long as the panel is closed.
    HeapRoot(heap)->contentRect = r;
  }
  // The caller gets back the rectangle as it was applied: the outer one for an open window, the
  // content one for a closed panel.
  SetArgRect(req, r);
  return kNoErr;
}

MgErr GetPanelRect(VIServerRequest* req, VIRecordHandle vi, char* msg) {
  // Cleared before any check, so every failure leaves a zero rectangle and not the values from an
  // earlier request.
  req->arg60 = req->arg64 = 0;
  if (vi == nullptr) return kVIServerNotInMemory;
  if (R(vi)->kind != kVIKindVI) {
    Msg(msg, "Not a standard VI");
    return kErrBadArg;
  }
  if (EnsureFPLoaded(vi) != kNoErr || R(vi)->panelHeap == nullptr || HeapRoot(R(vi)->panelHeap) == nullptr) {
    Msg(msg, "Couldn't get front panel");
    return kErrBadArg;
  }
  ObjHeap heap = R(vi)->panelHeap;
  int32 options, kind;
  PanelStyle(vi, heap, &options, &kind);
  Rect r = SavedRect(heap);
  // An open window is where the panel is now.
  if (WindowRec** w = FPHeapWindow(heap)) {
    Rect outer;
    WGetGlobalRect(w, &outer);
    WindowToContentRect(options, &outer, &r);
  }
  // Bit 0 of arg68 asks for the outer rectangle including the frame; without it the content
  // rectangle is answered.
  if (req->arg68 & 1) {
    Rect outer;
    ContentToWindowRect(options, &r, &outer);
    r = outer;
    FrameInset(kind, &r, -1);
  }
  SetArgRect(req, r);
  return kNoErr;
}

// The panel of a VI for the value operations: 0, or the error with its message.
MgErr PanelForValues(VIRecordHandle vi, char* msg) {
  if (vi == nullptr) return kVIServerNotInMemory;
  MgErr err = EnsureFPLoaded(vi);
  if (err != kNoErr || R(vi)->panelHeap == nullptr) {
    Msg(msg, "Couldn't get front panel for %p", R(vi)->name);
    // A load that reports success but leaves no panel heap still has to fail, because the value
    // operations use the heap without testing it again.
    return err != kNoErr ? err : kErrBadArg;
  }
  return kNoErr;
}

// Starts a run and returns without waiting for its end. All names and values are checked and the
// controls are set first; VIServerCallDone collects the indicators when the run ends. The
// callbacks hold the request's address, so the request must stay in place until then.
MgErr Call(VIServerRequest* req, VIRecordHandle vi, char* msg) {
  if (vi == nullptr) return kVIServerNotInMemory;
  uInt32 state = R(vi)->state & kVIStateExecMask;
  if (state != kExecReady) {
    Msg(msg, "\"%p\" not idle. State=0x%lx", R(vi)->name, state);
    return kVIServerNotIdle;
  }
  ObjHeap heap = R(vi)->panelHeap;
  if (heap == nullptr) {
    Msg(msg, "\"%p\" not open for call.", R(vi)->name);
    return kVIServerPanelNotOpen;
  }
  // Operation 21 keeps the flags it arrives with, such as kCallReadAll, while operation 14 starts
  // with none.
  if (req->op == 14) req->callFlags = 0;
  Handle names = reinterpret_cast<Handle>(uintptr_t(req->arg68));
  int32 n = ListCount(names, int32(sizeof(VIServerListEntry)));
  if (n < 0) {
    Msg(msg, "Malformed list of indicators");
    return kErrBadArg;
  }
  // The indicators are looked up before anything runs, so a misspelt name refuses the call instead
  // of failing after the run. The objects found are not kept; VIServerGetValues looks them up
  // again at the end.
  for (int32 i = 0; i < n; ++i) {
    VIServerListEntry e = ListEntries(names)[i];
    ObjID obj;
    if (VIServerFindControl(11, heap, &e, &obj, msg) != 0) return kErrBadArg;
  }
  MgErr err = VIServerSetValues(10, vi, reinterpret_cast<Handle>(uintptr_t(req->arg64)), msg);
  if (err != kNoErr) return err;
  const Handle main = R(vi)->mainDS;
  // With this end-of-run action pending the run is not started here but from the user-interface
  // loop. The values are already set by now, so the posted part has only to show the panel, add
  // the callback and run.
  if (main != nullptr && *main != nullptr && (reinterpret_cast<DataSpace*>(*main)->endOfRunActions & kDSEndLog)) {
    err = Post(req, "From posting call event", msg);
    return err;
  }
  if (req->arg60 == 1 && !ShowPanelForCall(req, vi)) {
    Msg(msg, "could not open front panel");
    return kErrBadArg;
  }
  // Cleared before the callbacks are registered, since VIServerCallError reports an error by
  // setting it to 1.
  req->arg76 = 0;
  const uInt32 data = uInt32(uintptr_t(req));
  (void)StateCallbackTableAdd(vi, VIServerCallError, data, kStateCBOnErrorOrAwait);
  (void)StateCallbackTableAdd(vi, VIServerCallDone, data, kStateCBEndOfRun);
  // Must precede DoRunCommand: the end-of-run callback clears this flag, and setting it afterwards
  // could leave a finished call marked as pending.
  req->posted = 1;
  err = DoRunCommand(vi, 0);
  if (err != kNoErr) {
    // Nothing runs: the callbacks would never be called.
    (void)StateCallbackTableAdd(vi, VIServerCallError, data, kStateCBRemove);
    (void)StateCallbackTableAdd(vi, VIServerCallDone, data, kStateCBRemove);
    req->posted = 0;
    Msg(msg, "\"%p\" could not be run", R(vi)->name);
  }
  return err;
}

// Operation 19: the panel rendered into arrays. The request holds the address of the depth word
// (64), the panel-rectangle flag (bit 0 of 60), the pixel and colour array handles (76, 80); the
// rectangle is written over offsets 68 and 72.
MgErr PanelImageRequest(VIRecordHandle vi, VIServerRequest* req) {
  int32* depth = reinterpret_cast<int32*>(uintptr_t(req->arg64));
  Handle pixels = reinterpret_cast<Handle>(uintptr_t(req->arg76));
  Handle colors = reinterpret_cast<Handle>(uintptr_t(req->arg80));
  if (depth == nullptr || !DZIsHandle(pixels) || !DZIsHandle(colors)) return kErrBadArg;
  Rect r{};
  MgErr err = VIServerPanelImage(vi, depth, int32(req->arg60 & 1), pixels, colors, &r);
  // The rectangle is built in a local and copied only on success, so a failed request keeps its
  // arg68 and arg72.
  if (err == kNoErr) std::memcpy(reinterpret_cast<uInt8*>(req) + offsetof(VIServerRequest, arg68), &r, sizeof r);
  return err;
}

// Value of a flattened object's data: the location of a control's value (an offset, for a
// Boolean a bit address) in the panel's data space, or 0.
int32 ValueLocation(ObjHeap heap, ObjID dco, Handle* ds) {
  *ds = nullptr;
  return OGetData(heap, dco, 0, kGetDataValue, ds);
}

// Reads one value into the result entry (handles made or resized).
MgErr ReadValue(ObjHeap heap, ObjID dco, VIServerListEntry* out, char* msg) {
  // Fills label, type and value in that order. Each allocation can move memory, so the label, the
  // descriptor and the data location are fetched again after it. On failure the entry may hold
  // some new handles, which the caller must store back in the list so that EmptyResult can dispose
  // of them.
  const TypeDescriptor* td = ControlType(heap, dco);
  Handle label = GetControlLabel(heap, dco);
  const LStr* text = label != nullptr ? reinterpret_cast<const LStr*>(*label) : &kEmptyLStr;
  Handle ds = nullptr;
  int32 loc = td != nullptr ? ValueLocation(heap, dco, &ds) : 0;
  if (td == nullptr || loc == 0 || ds == nullptr) {
    Msg(msg, "%P: can't get operate data", text);
    return kErrGeneric;
  }
  // The label.
  int32 len = text->cnt;
  Handle h = reinterpret_cast<Handle>(out->label);
  if (h == nullptr) {
    if ((h = DZNewHandle(4 + len)) == nullptr) return kErrMemFull;
    out->label = reinterpret_cast<LStrHandle>(h);
  } else if (DZSetHandleSize(h, 4 + len) != kNoErr) {
    return kErrMemFull;
  }
  label = GetControlLabel(heap, dco);  // the zones may have moved
  text = label != nullptr ? reinterpret_cast<const LStr*>(*label) : &kEmptyLStr;
  std::memcpy(*h, &len, 4);
  std::memcpy(*h + 4, text->str, size_t(len));
  // The type as 16-bit words, its length word the word count.
  td = ControlType(heap, dco);
  // The type is stored as a word count and the words. A descriptor of 4 bytes gives a count of 2
  // and a handle of 4 + 2 * 2 = 8 bytes; VIServerFindControl expects this same form when a value
  // is set.
  int32 words = td->size / 2;
  Handle t = out->type;
  if (t == nullptr) {
    if ((t = DZNewHandle(4 + 2 * words)) == nullptr) return kErrMemFull;
    out->type = t;
  } else if (DZSetHandleSize(t, 4 + 2 * words) != kNoErr) {
    return kErrMemFull;
  }
  td = ControlType(heap, dco);
  std::memcpy(*t, &words, 4);
  std::memcpy(*t + 4, td, size_t(2 * words));
  // The value.
  Handle v = reinterpret_cast<Handle>(out->value);
  if (v == nullptr) {
    // Four zero bytes form a string of length 0, the valid starting point for flattening.
    if ((v = DZNewHandleClear(4)) == nullptr) return kErrMemFull;
    out->value = reinterpret_cast<LStrHandle>(v);
  }
  td = ControlType(heap, dco);
  loc = ValueLocation(heap, dco, &ds);
  if (loc == 0 || ds == nullptr) return kErrGeneric;
  // A Boolean occupies one bit of a 16-bit word, so its location is a bit address and cannot be
  // flattened in place. The bit is first widened to a word of its own, 0x8000 for true and 0 for
  // false.
  if (td->code == kTDBoolean) {
    uInt16 w;
    std::memcpy(&w, *ds + BitAddressWord(loc), 2);
    uInt16 b = (w & BitAddressMask(loc)) != 0 ? 0x8000 : 0;
    return FlattenToString(v, td, &b);
  }
  return FlattenToString(v, td, *ds + loc);
}

// The result list sized to n entries; new entries are cleared.
MgErr SizeResult(Handle* result, int32 n) {
  // Makes the list or changes its length while keeping the handles of surviving entries for reuse.
  // All checks on an existing list come before the first disposal, so a malformed one is refused
  // untouched.
  const int32 size = 4 + n * int32(sizeof(VIServerListEntry));
  Handle h = *result;
  if (h == nullptr) {
    if ((h = DZNewHandleClear(size)) == nullptr) return kErrMemFull;
    *result = h;
  } else {
    int32 old = ListCount(h, int32(sizeof(VIServerListEntry)));
    if (old < 0) return kErrBadArg;
    // Every handle of the old entries is reused or given back: each must be the zone's.
    for (int32 i = 0; i < old; ++i) {
      const VIServerListEntry& e = ListEntries(h)[i];
      for (Handle x : {reinterpret_cast<Handle>(e.label), e.type, reinterpret_cast<Handle>(e.value)})
        if (x != nullptr && !LiveDZ(x)) return kErrBadArg;
    }
    // Entries beyond the new count give their handles back.
    for (int32 i = n; i < old; ++i) {
      VIServerListEntry& e = ListEntries(h)[i];
      for (Handle x : {reinterpret_cast<Handle>(e.label), e.type, reinterpret_cast<Handle>(e.value)})
        if (x != nullptr) DZDisposeHandle(x);
    }
    if (DZSetHandleSize(h, size) != kNoErr) return kErrMemFull;
    // A null handle tells ReadValue to make a new one, so added entries must not hold leftover
    // bytes. Growing from 2 to 5 entries clears the last three.
    if (n > old)
      ClearBlock(*h + 4 + old * int32(sizeof(VIServerListEntry)), (n - old) * int32(sizeof(VIServerListEntry)));
  }
  // The count is written last, when the handle is large enough for it and the new entries are
  // cleared.
  std::memcpy(*h, &n, 4);
  return kNoErr;
}

// Empties the result list: every entry's handles are disposed and the count set to 0.
void EmptyResult(Handle* result) {
  // A list whose count does not fit is left as it is, since its entries cannot be walked to find
  // their handles.
  if (*result == nullptr || ListCount(*result, int32(sizeof(VIServerListEntry))) < 0) return;
  (void)SizeResult(result, 0);
}

// Null passes for all three handles. A missing value is later set as an empty string, while a
// missing type is refused by VIServerFindControl when setting.
bool ValidEntryHandles(const VIServerListEntry& e) {
  return GoodLStr(e.label) && (e.type == nullptr || LiveDZ(e.type)) && GoodLStr(e.value);
}

}  // namespace

extern "C" {

// Appends text to the string, so several pieces can be joined by successive calls. A C string is
// measured up to its zero byte; a Pascal string takes its length from the first byte, which is not
// copied. The text must not lie inside h, whose block may move when it grows.
MgErr VIServerPutError(int32 kind, LStrHandle h, const void* text) {
  if (h == nullptr || text == nullptr || (kind != kVIServerCStr && kind != kVIServerPStr)) return kErrBadArg;
  if (!GoodLStr(h)) return kErrBadArg;
  const uInt8* bytes = static_cast<const uInt8*>(text);
  int32 n = kind == kVIServerPStr ? bytes[0] : int32(strlen(static_cast<const char*>(text)));
  if (kind == kVIServerPStr) ++bytes;
  int32 len = (*h)->cnt;
  // Tests 4 + len + n without computing it, as the sum could overflow. With len 2147483640 there
  // is room for 3 more bytes, and n = 4 is refused.
  if (n > 0x7FFFFFFF - 4 - len) return kErrMemFull;
  if (DZSetHandleSize(reinterpret_cast<Handle>(h), 4 + len + n) != kNoErr) return kErrMemFull;
  std::memcpy((*h)->str + len, bytes, size_t(n));
  (*h)->cnt = len + n;
  return kNoErr;
}

// Accepts a data controller, which it follows to its control, or the control itself. The answer is
// the label's own text handle, not a copy, so callers must neither change nor dispose of it. Null
// covers a missing label as well as a malformed one.
Handle GetControlLabel(ObjHeap heap, ObjID obj) {
  if (heap == nullptr || obj == 0 || !ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)))) return nullptr;
  ObjID c = ObjIDInUse(heap, obj, int32(sizeof(FPDataControllerObject))) && ControlOf(heap, obj) != 0 &&
                    IsKindOfClass(heap, obj, kClassFPDataController)
                ? ControlOf(heap, obj)
                : obj;
  if (!IsKindOfClass(heap, c, kClassDataDisplayObject)) return nullptr;
  ObjID label = OFindPart(heap, c, kPartLabel, 0);
  if (label == 0 || !ObjIDInUse(heap, label, int32(sizeof(LabelObject)))) return nullptr;
  Handle rec = PanelObj<LabelObject>(heap, label)->text;
  if (rec == nullptr || *rec == nullptr) return nullptr;
  Handle text = reinterpret_cast<TextRecordData*>(*rec)->text;
  if (text == nullptr || *text == nullptr || AZGetHandleSize(text) < 4) return nullptr;
  int32 cnt;
  std::memcpy(&cnt, *text, 4);
  // The count is checked against the handle here, so callers may read cnt bytes without a test of
  // their own.
  return cnt >= 0 && cnt <= AZGetHandleSize(text) - 4 ? text : nullptr;
}

// Searches in panel order, so with duplicate labels the first one wins. Empty labels never match.
// The label's count must already have been checked, for it is used here as it stands.
ObjID FindControlByLabel(ObjHeap heap, LStrHandle label) {
  if (heap == nullptr || label == nullptr || *label == nullptr || (*label)->cnt <= 0) return 0;
  ObjID list = Controllers(heap);
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) {
    ObjID dco = OListAt(heap, list, i);
    Handle text = GetControlLabel(heap, dco);
    if (text == nullptr || reinterpret_cast<LStr*>(*text)->cnt == 0) continue;
    if (LongStrCompare(*label, reinterpret_cast<const LStr*>(*text)) == 0) return dco;
  }
  return 0;
}

// Answers 0 when found and 1 with a message otherwise, not an error code; callers turn the 1 into
// kErrBadArg. Operations 9 and 10 accept only controls, 11 and 12 only indicators, and the setting
// operations 10 and 12 also compare the types.
int32 VIServerFindControl(int32 op, ObjHeap heap, const VIServerListEntry* entry, ObjID* obj, char* msg) {
  if (obj != nullptr) *obj = 0;
  if (entry == nullptr || !GoodLStr(entry->label)) {
    Msg(msg, "Malformed list entry");
    return 1;
  }
  const LStr* label = LStrOf(entry->label);
  ObjID dco = FindControlByLabel(heap, entry->label);
  if (dco == 0) {
    Msg(msg, "%P not found", label);
    return 1;
  }
  const bool indicator = IsIndicator(heap, dco);
  if ((op == 9 || op == 10) && indicator) {
    Msg(msg, "%P is not a control", label);
    return 1;
  }
  if ((op == 11 || op == 12) && !indicator) {
    Msg(msg, "%P is not an indicator", label);
    return 1;
  }
  if (op == 10 || op == 12) {
    // Setting takes the value in the given type: it must be the control's.
    Handle t = entry->type;
    int32 words = -1;
    if (LiveDZ(t) && DZGetHandleSize(t) >= 4) std::memcpy(&words, *t, 4);
    const TypeDescriptor* given = reinterpret_cast<const TypeDescriptor*>(words >= 0 ? *t + 4 : nullptr);
    // The order of the tests matters: words is at least 2 only when the handle was live and
    // readable, so the size and the descriptor are not touched otherwise. The descriptor's own
    // byte size must be twice the count, for example 6 for 3 words.
    if (words < 2 || words > (DZGetHandleSize(t) - 4) / 2 || given->size != 2 * words ||
        TypeDescCheck(given, 2 * words) != kNoErr) {
      Msg(msg, "%P: malformed type descriptor", label);
      return 1;
    }
    const TypeDescriptor* own = ControlType(heap, dco);
    // The pointer is taken from the handle again after the calls in between, in case the block has
    // moved.
    given = reinterpret_cast<const TypeDescriptor*>(*t + 4);
    if (own == nullptr || TypeCompare(own, given) != 0) {
      Msg(msg, "%P: type descriptor mismatch", label);
      return 1;
    }
  }
  if (obj != nullptr) *obj = dco;
  return 0;
}

// Works in two passes. The first checks every entry, so a bad name or type leaves the panel
// unchanged; the second writes. A value that cannot be unflattened is discovered only in the
// second pass, when earlier entries have already been set.
MgErr VIServerSetValues(int32 op, VIRecordHandle vi, Handle list, char* msg) {
  if (vi == nullptr) return kVIServerNotInMemory;
  ObjHeap heap = R(vi)->panelHeap;
  if (heap == nullptr) return kVIServerPanelNotOpen;
  int32 n = ListCount(list, int32(sizeof(VIServerListEntry)));
  if (n < 0) {
    Msg(msg, "Malformed list of values");
    return kErrBadArg;
  }
  for (int32 i = 0; i < n; ++i) {
    VIServerListEntry e = ListEntries(list)[i];
    ObjID obj;
    if (!ValidEntryHandles(e)) {
      Msg(msg, "Malformed list entry");
      return kErrBadArg;
    }
    if (VIServerFindControl(op, heap, &e, &obj, msg) != 0) return kErrBadArg;
  }
  for (int32 i = 0; i < n; ++i) {
    VIServerListEntry e = ListEntries(list)[i];
    ObjID dco = FindControlByLabel(heap, e.label);
    TypeDescriptor* td = const_cast<TypeDescriptor*>(ControlType(heap, dco));
    Handle ds = nullptr;
    int32 loc = td != nullptr ? ValueLocation(heap, dco, &ds) : 0;
    if (td == nullptr || loc == 0 || ds == nullptr) {
      Msg(msg, "%P: can't get operate data", LStrOf(e.label));
      return kErrGeneric;
    }
    Handle value = reinterpret_cast<Handle>(e.value);
    // Remembers a temporary empty string made for a null value, so that it alone is disposed of
    // and the caller's own handle is not.
    Handle empty = nullptr;
    if (value == nullptr && (value = empty = DZNewHandleClear(4)) == nullptr) return kErrMemFull;
    int32 r;
    if (td->code == kTDBoolean) {
      uInt16 b = 0;
      r = UnflattenFromString(value, td, &b);
      if (r == 0) {
        int32 byte = loc / 8;
        if (byte & 1) byte -= 2;
        std::memcpy(*ds + byte, &b, 2);
      }
    } else {
      r = UnflattenFromString(value, td, *ds + loc);
    }
    if (empty != nullptr) DZDisposeHandle(empty);
    if (r != 0) {
      Msg(msg, "%P: malformed value", LStrOf(e.label));
      return kErrBadArg;
    }
    (void)OInval(heap, dco, 1);
    if (!IsIndicator(heap, dco)) {
      // The control's item records that its value was set.
      const FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, dco);
      int32 item = int32(c->itemOffset);
      // Offset 0 means that there is no item, and the upper bound ensures that all four status
      // bytes lie inside the data space.
      if (item > 0 && item <= DZGetHandleSize(ds) - 4) {
        uInt32 status;
        std::memcpy(&status, *ds + item, 4);
        status |= 2;
        std::memcpy(*ds + item, &status, 4);
      }
    }
  }
  return kNoErr;
}

// Reads the named objects in the order of the list, or all controls (operation 9) or all
// indicators (11) when no names are given. The result handle is reused or made, so the caller must
// store it back after the call, also when an error is answered.
MgErr VIServerGetValues(int32 op, VIRecordHandle vi, Handle names, Handle* result, char* msg) {
  if (result == nullptr) return kErrBadArg;
  if (vi == nullptr) return kVIServerNotInMemory;
  ObjHeap heap = R(vi)->panelHeap;
  if (heap == nullptr) return kVIServerPanelNotOpen;
  const bool wantIndicators = op == 11;
  int32 n = ListCount(names, int32(sizeof(VIServerListEntry)));
  if (n < 0) {
    Msg(msg, "Malformed list of names");
    EmptyResult(result);
    return kErrBadArg;
  }
  MgErr err = kNoErr;
  ObjID list = Controllers(heap);
  const int32 all = OListCount(heap, list);
  if (n == 0) {
    int32 count = 0;
    for (int32 i = 0; i < all; ++i)
      if (IsIndicator(heap, OListAt(heap, list, i)) == wantIndicators) ++count;
    // With nothing of the wanted kind an existing list is emptied and a null one stays null; both
    // count as success.
    if (count == 0) {
      EmptyResult(result);
      return kNoErr;
    }
    if ((err = SizeResult(result, count)) != kNoErr) {
      EmptyResult(result);
      return err;
    }
    for (int32 i = 0, k = 0; i < all && err == kNoErr; ++i) {
      ObjID dco = OListAt(heap, list, i);
      if (IsIndicator(heap, dco) != wantIndicators) continue;
      if (k >= count) {
        Msg(msg, "Internal error: Not enough parameters?");
        err = kErrGeneric;
        break;
      }
      // ReadValue allocates and may move the list, so it works on a copy. The copy is stored back
      // even after an error, which keeps newly made handles in the list where EmptyResult finds
      // them.
      VIServerListEntry e = ListEntries(*result)[k];
      err = ReadValue(heap, dco, &e, msg);
      ListEntries(*result)[k++] = e;
    }
  } else {
    // Checks every name before the list is resized or any value is read.
    for (int32 i = 0; i < n; ++i) {
      VIServerListEntry e = ListEntries(names)[i];
      ObjID obj;
      if (VIServerFindControl(op, heap, &e, &obj, msg) != 0) {
        EmptyResult(result);
        return kErrBadArg;
      }
    }
    // The names may be the result list itself (a call reads its indicators into it): the
    // objects are found before anything is written.
    Handle found = AZNewHandle(4 * n);
    if (found == nullptr) return kErrMemFull;
    for (int32 i = 0; i < n; ++i) {
      ObjID dco = FindControlByLabel(heap, ListEntries(names)[i].label);
      std::memcpy(*found + 4 * i, &dco, 4);
    }
    if ((err = SizeResult(result, n)) == kNoErr) {
      for (int32 i = 0; i < n && err == kNoErr; ++i) {
        ObjID dco;
        std::memcpy(&dco, *found + 4 * i, 4);
        VIServerListEntry e = ListEntries(*result)[i];
        err = ReadValue(heap, dco, &e, msg);
        ListEntries(*result)[i] = e;
      }
    }
    AZDisposeHandle(found);
  }
  if (err != kNoErr) EmptyResult(result);
  return err;
}

// Callbacks of running callers may still carry slot numbers. They do no harm after this, as the
// capacity is then 0 and VIServerReleaseEntry returns at once.
void VIServerDisposeRefTable() {
  if (VIServerRefTable != nullptr) AZDisposeHandle(VIServerRefTable);
  VIServerRefTable = nullptr;
}

}  // extern "C"

namespace {

// True while the VI is in the list of loaded VIs.
bool Listed(VIRecordHandle vi) {
  // Compares handles without looking into vi, so it may be asked about a VI that has been closed
  // in the meantime.
  for (VIRecordHandle v = gVIList; v != nullptr; v = reinterpret_cast<VIRecordHandle>(R(v)->next))
    if (v == vi) return true;
  return false;
}

// Counts all slots, free ones included; without a table it is 0, which also ends the loops over
// it.
int32 RefCapacity() {
  if (VIServerRefTable == nullptr) return 0;
  int32 n;
  std::memcpy(&n, *VIServerRefTable, 4);
  return n;
}
// Requires an existing table, and must be called again after the table has grown.
VIServerRefPair* RefPairs() { return reinterpret_cast<VIServerRefPair*>(*VIServerRefTable + 4); }

// Makes sure that the panel is loaded, holds the VI in memory for the caller and arranges for the
// hold to end with the caller's run. The VI must not be null. Each attach takes a slot of its own,
// so a VI attached twice also has to be released twice.
MgErr AttachVI(VIRecordHandle vi, VIServerRequest* req, char* msg) {
  if (R(vi)->kind != kVIKindVI) {
    Msg(msg, "VI was not correct type");
    PostCloseUnusedVIs();
    return kErrFileNotFound;
  }
  if (R(vi)->panelHeap == nullptr) {
    MgErr err = EnsureFPLoaded(vi);
    if (err != kNoErr) {
      Msg(msg, "Error Loading Front Panel");
      PostCloseUnusedVIs();
      return err;
    }
  }
  VIRecordHandle caller = reinterpret_cast<VIRecordHandle>(uintptr_t(req->arg60));
  // Without a caller (or when it was closed while the load was posted) there is no run that
  // would end the reference: the VI is only loaded.
  if (caller == nullptr || !Listed(caller)) return kNoErr;
  if (VIServerRefTable == nullptr) {
    VIServerRefTable = AZNewHandleClear(4 + kVIServerRefGrowth * int32(sizeof(VIServerRefPair)));
    if (VIServerRefTable == nullptr) {
      Msg(msg, "Error allocating list");
      return kErrMemFull;
    }
    std::memcpy(*VIServerRefTable, &kVIServerRefGrowth, 4);
  }
  int32 cap = RefCapacity(), index = -1;
  for (int32 i = 0; i < cap && index < 0; ++i)
    if (RefPairs()[i].caller == nullptr) index = i;
  if (index < 0) {
    // When no slot is free, the new entry takes the first added slot, whose index is the old
    // capacity. The added slots are cleared before the larger capacity is stored, since a null
    // caller is what marks them free.
    int32 grown = cap + kVIServerRefGrowth;
    MgErr err = AZSetHandleSize(VIServerRefTable, 4 + grown * int32(sizeof(VIServerRefPair)));
    if (err != kNoErr) {
      Msg(msg, "Error growing list");
      return err;
    }
    ClearBlock(*VIServerRefTable + 4 + cap * int32(sizeof(VIServerRefPair)),
               kVIServerRefGrowth * int32(sizeof(VIServerRefPair)));
    std::memcpy(*VIServerRefTable, &grown, 4);
    index = cap;
  }
  // The hold comes before the entry is written, so a failure leaves the slot free and no callback
  // registered.
  MgErr err = HoldVIByName(R(vi)->name, 0);
  if (err != kNoErr) return err;
  RefPairs()[index] = VIServerRefPair{caller, vi};
  (void)AddStateCallbackByName(R(caller)->name, VIServerReleaseEntry, uInt32(index), kStateCBEndOfRun);
  return kNoErr;
}

}  // namespace

extern "C" {

// Attaches outside the dispatcher and leaves the outcome in the request. The "VI Server: " prefix
// is added only when the request is not marked as posted.
void VIServerAttachVI(VIRecordHandle vi, VIServerRequest* req) {
  char msg[kVIServerMsgSize] = {0};
  req->result = vi != nullptr ? AttachVI(vi, req, msg) : kVIServerNotInMemory;
  if (req->result != kNoErr) {
    StandardMsg(req->result, msg);
    AppendMsg(req, msg, req->posted == 0);
  }
}

void VIServerReleaseEntry(uInt32 index) {
  // An index of 0x80000000 or more becomes negative as int32 and is refused, as is one beyond the
  // table.
  if (int32(index) < 0 || int32(index) >= RefCapacity()) return;
  VIServerRefPair p = RefPairs()[index];
  // The slot is freed before the hold is given up, so a second call for the same index finds
  // nothing to release.
  RefPairs()[index] = VIServerRefPair{};
  if (p.caller == nullptr || p.vi == nullptr) return;
  // The VI may be gone: its name is taken only while it is still listed.
  if (Listed(p.vi)) (void)HoldVIByName(R(p.vi)->name, 1);
}

// Gives up one reference before the caller's run ends. When the callback cannot be removed, the
// entry stays for it to release later and kErrFileNotFound is answered.
MgErr VIServerRelease(VIRecordHandle caller, VIRecordHandle vi) {
  int32 cap = RefCapacity();
  for (int32 i = 0; i < cap; ++i) {
    // Free slots have a null caller, so a null caller must never count as a match.
    if (RefPairs()[i].caller != caller || RefPairs()[i].vi != vi || caller == nullptr) continue;
    // The callback goes first. If it stayed registered and the slot were reused, the end of the
    // caller's run would release someone else's reference.
    if (StateCallbackTableAdd(caller, VIServerReleaseEntry, uInt32(i), kStateCBRemove) == 0) {
      DbgPrintf("Couldn't remove cleanup proc for %p linking to %p", R(caller)->name, R(vi)->name);
      break;
    }
    VIServerReleaseEntry(uInt32(i));
    return kNoErr;
  }
  DbgPrintf("Couldn't find entry to release %p linking to %p", caller != nullptr ? R(caller)->name : nullptr,
            vi != nullptr ? R(vi)->name : nullptr);
  return kErrFileNotFound;
}

// Completes a call: clears the posted flag, reads the indicators, asks for a panel opened by the
// call to be closed and drops the error callback. The occurrence is fired last, when a waiter can
// find the results in place.
void VIServerCallDone(uInt32 data) {
  VIServerRequest* req = reinterpret_cast<VIServerRequest*>(uintptr_t(data));
  req->posted = 0;
  req->result = 0;
  // The VI is found by name again, since it may have left memory; without it no values are read
  // and no window is closed.
  VIRecordHandle vi = FindVIByName(req->name);
  Handle list = reinterpret_cast<Handle>(uintptr_t(req->arg68));
  int32 n = ListCount(list, int32(sizeof(VIServerListEntry)));
  if (vi != nullptr && (n != 0 || (req->callFlags & kCallReadAll))) {
    char msg[kVIServerMsgSize] = {0};
    // One handle serves as both names and result, so the values land in the caller's own list.
    // With kCallReadAll and no names a new list may be made, and the next line hands it back.
    MgErr err = VIServerGetValues(11, vi, n > 0 ? list : nullptr, &list, msg);
    req->arg68 = uInt32(uintptr_t(list));
    if (err != kNoErr) {
      req->result = err;
      AppendMsg(req, msg, true);
    }
  }
  if (vi != nullptr && (req->callFlags & kCallOpenedPanel) && R(vi)->panelHeap != nullptr) {
    if (WindowRec** w = FPHeapWindow(R(vi)->panelHeap)) {
      // The close is posted as an event and not carried out inside the end-of-run callback.
      WEvent ev{};
      ev.code = weWindClose;
      ev.window = w;
      (void)WPostEvent(&ev, 0, kWPostAnyLoop);
    }
  }
  (void)StateCallbackTableAdd(vi, VIServerCallError, data, kStateCBRemove);
  (void)FireValidOccurrence(req->occ);
}

// Only raises the flag that Call cleared; reading results and waking the waiter are left to
// VIServerCallDone.
void VIServerCallError(uInt32 data) { reinterpret_cast<VIServerRequest*>(uintptr_t(data))->arg76 = 1; }

// The stored description has the layout of an LStr, so count and text are copied together. Both
// handles are read again after the resize.
MgErr VIServerGetDescription(VIRecordHandle vi, LStrHandle h) {
  if (vi == nullptr || R(vi)->description == nullptr || h == nullptr || !GoodLStr(h)) return kErrBadArg;
  Handle d = R(vi)->description;
  int32 len;
  std::memcpy(&len, *d, 4);
  if (len < 0 || len > AZGetHandleSize(d) - 4) return kErrBadArg;
  if (DZSetHandleSize(reinterpret_cast<Handle>(h), 4 + len) != kNoErr) return kErrMemFull;
  std::memcpy(*h, *R(vi)->description, size_t(4 + len));
  return kNoErr;
}

MgErr VIServerSetDescription(VIRecordHandle vi, LStrHandle h) {
  if (vi == nullptr || R(vi)->description == nullptr || h == nullptr || !GoodLStr(h)) return kErrBadArg;
  Handle d = R(vi)->description;
  int32 len = (*h)->cnt;
  int32 old;
  std::memcpy(&old, *d, 4);
  // An identical text returns early, so that setting the same description does not mark the VI as
  // modified.
  if (old == len && AZGetHandleSize(d) >= 4 + len && std::memcmp(*d + 4, (*h)->str, size_t(len)) == 0) return kNoErr;
  if (AZSetHandleSize(d, 4 + len) != kNoErr) return kErrMemFull;
  std::memcpy(*d, *h, size_t(4 + len));
  MarkDocModified(vi, d, kDescriptionModified);
  return kNoErr;
}

// Wraps the request in a record for the root window's handler, which runs VIServerExecute on the
// user-interface loop. The request is not copied and must stay in place until it is completed.
MgErr VIServerPostEvent(VIServerRequest* req) {
  Handle rec = AZNewHandleClear(int32(sizeof(PostedProcRecord)));
  if (rec == nullptr) return kErrMemFull;
  PostedProcRecord* r = reinterpret_cast<PostedProcRecord*>(*rec);
  r->aborted = 0;
  r->proc = [](uInt32* block) { (void)VIServerExecute(block); };
  // The argument is the address of a field inside the request, from which VIServerExecute gets
  // back to the start by subtracting the same offset. The handler reads the record at arg[0] and
  // the occurrence at arg[1], so postedRecord and postedOcc must remain adjacent.
  r->arg = reinterpret_cast<uInt32*>(reinterpret_cast<uInt8*>(req) + offsetof(VIServerRequest, postedRecord));
  req->postedRecord = rec;
  req->postedOcc = req->occ;
  req->word44 = 0;
  req->self = req;
  WEvent ev{};
  ev.code = kRunTimeRequestEvent;
  ev.window = kWRootWindow;
  ev.data[0] = kRequestPostedProc;
  ev.data[1] = uInt32(uintptr_t(rec));
  MgErr err = WPostEvent(&ev, 0, kWPostTopLevel);
  if (err != kNoErr) {
    // No event carries the record, so nobody else would dispose of it.
    req->postedRecord = nullptr;
    AZDisposeHandle(rec);
    return err;
  }
  SetFunnyQCountdown(0);
  return kNoErr;
}

// The posted half of the operations that Dispatch does not complete itself. It stores the outcome
// in the request, because the poster has long since returned from the dispatcher.
int32 VIServerExecute(uInt32* block) {
  VIServerRequest* req =
      reinterpret_cast<VIServerRequest*>(reinterpret_cast<uInt8*>(block) - offsetof(VIServerRequest, postedRecord));
  char msg[kVIServerMsgSize] = {0};
  MgErr result = kNoErr;
  bool running = false;  // a call was started: its completion clears the posted flag
  // The lookup is repeated here, as the VI may have been loaded or closed between posting and now.
  VIRecordHandle vi = req->op != 26 ? FindVIByName(req->name) : nullptr;
  switch (req->op) {
    case 5:
    case 8:
    case 20: {
      if (vi == nullptr) {
        result = kVIServerNotInMemory;
        break;
      }
      if (req->op == 5) req->arg60 = 0;
      // Operation 5 has just cleared the word and so opens with the VI's own options; operations 8
      // and 20 choose by bit 0, where a set bit means without them.
      const int32 own = (req->arg60 & 1) == 0 ? 1 : 0;
      int32 saved = gOpeningVI;
      gOpeningVI = own;
      int32 open = OpenFPWindow(vi);
      gOpeningVI = saved;
      if (!open) {
        Msg(msg, "Couldn't open front panel");
        result = kErrBadArg;
        break;
      }
      ObjHeap heap = R(vi)->panelHeap;
      uInt32 before = ObjHeapHdr(heap)->flags;
      ObjHeapHdr(heap)->flags = own ? before | kFPHeapOwnOptions : before & ~kFPHeapOwnOptions;
      // The window is updated only when the option flag really changed.
      if (ObjHeapHdr(heap)->flags != before) UpdateVIWindowState(heap);
      if (req->op == 8) {
        Msg(msg, "The block diagram is not available");
        result = kErrBadArg;
      }
      break;
    }
    case 6:
      if (vi == nullptr) {
        result = kVIServerNotInMemory;
      } else if (R(vi)->panelHeap == nullptr || FPHeapWindow(R(vi)->panelHeap) == nullptr) {
        result = kVIServerPanelNotOpen;
      } else {
        VIWindowClose(R(vi)->panelHeap, int32(req->arg60 & 1));
      }
      break;
    case 13:
      // A VI already in memory needs no path. Otherwise the path is tested before the loader and
      // its progress dialog are started.
      if (vi == nullptr) {
        if (req->path == nullptr || !FileIsVIType(req->path, kTypeVI)) {
          Msg(msg, "VI not found at path");
          result = kErrFileNotFound;
          break;
        }
        int32 installed = BeginLoadStatus();
        (void)FindOrLoadVI(req->name, req->path, &vi, 0);
        EndLoadStatus(installed);
        // The loader's answer is ignored; whether it delivered a VI decides.
        if (vi == nullptr) {
          Msg(msg, "VI not found");
          result = kErrFileNotFound;
          break;
        }
      }
      result = AttachVI(vi, req, msg);
      break;
    case 14:
    case 21:
      if (vi == nullptr) {
        Msg(msg, "VI not found at call");
        result = kErrFileNotFound;
        break;
      }
      // Reached when Call posted the run. Names, values and state were checked there, so only the
      // panel, the callback and the run remain.
      if (req->arg60 == 1 && !ShowPanelForCall(req, vi)) {
        Msg(msg, "could not open front panel");
        result = kErrBadArg;
        break;
      }
      (void)StateCallbackTableAdd(vi, VIServerCallDone, uInt32(uintptr_t(req)), kStateCBEndOfRun);
      result = DoRunCommand(vi, 0);
      if (result != kNoErr) {
        (void)StateCallbackTableAdd(vi, VIServerCallDone, uInt32(uintptr_t(req)), kStateCBRemove);
      } else {
        running = true;
      }
      break;
    case 18: break;
    case 38:
      if (vi == nullptr) {
        Msg(msg, "VI was not found for abort");
        result = kErrFileNotFound;
      } else if ((R(vi)->state & kExecRunning) == 0) {
        Msg(msg, "\"%p\" not running at top level.", R(vi)->name);
        result = kVIServerNotIdle;
      } else {
        WaitForVIDone(vi);
      }
      break;
    default:
      Msg(msg, "bad operation");
      result = kErrBadArg;
      break;
  }
  Handle rec = *reinterpret_cast<Handle*>(block);
  // The poster has given up waiting, so nothing more is written into its request, although the
  // operation itself has been carried out.
  if (rec != nullptr && *rec != nullptr && reinterpret_cast<PostedProcRecord*>(*rec)->aborted) return 0;
  // A run that was started keeps the flag at 1 until VIServerCallDone clears it at the end of the
  // run.
  if (!running) req->posted = 0;
  req->result = result;
  if (result != kNoErr) {
    StandardMsg(result, msg);
    AppendMsg(req, msg, false);
  }
  return 0;
}

// Carries out most operations at once and posts those that open, close, load or abort. After an
// answer of 0 the caller must look at posted: when it is 1, the outcome is still to come in
// result.
MgErr VIServerDispatch(VIServerRequest* req) {
  if (req == nullptr) return kErrBadArg;
  req->posted = 0;
  char msg[kVIServerMsgSize] = {0};
  if (req->version != kVIServerVersion) {
    Msg(msg, "VI Server: Version conflict. QX=%ld, CIN=%ld", kVIServerVersion, req->version);
    // This text already begins with the server's name, so it is appended directly and not through
    // AppendMsg with its prefix.
    if (GoodLStr(req->errorText)) (void)VIServerPutError(kVIServerCStr, req->errorText, msg);
    return kErrBadArg;
  }
  req->word32 = 0;
  const int32 op = req->op;
  // These operations skip the name check. None of them has a case below, so they answer "bad
  // operation" even with an empty name.
  const bool nameless = op == 3 || op == 7 || op == 26 || op == 35 || op == 36 || op == 37;
  VIRecordHandle vi = nullptr;
  MgErr err = kNoErr;
  if (!nameless) {
    if (req->name == nullptr || req->name[0] == 0) {
      Msg(msg, "Empty viName string");
      AppendMsg(req, msg, true);
      return kErrBadArg;
    }
    vi = FindVIByName(req->name);
  }
  switch (op) {
    case 4:
    case 22: err = SetPanelRect(req, vi, msg); break;
    case 23: err = GetPanelRect(req, vi, msg); break;
    case 9:
    case 10:
    case 11:
    case 12:
      if ((err = PanelForValues(vi, msg)) != kNoErr) break;
      if ((R(vi)->flags & kVIFlagNoCode) == 0 && (R(vi)->state & kVIStateNeedsCompile) != 0) {
        Msg(msg, "%p needs compiling", R(vi)->name);
        err = kErrBadArg;
        break;
      }
      if (op == 9 || op == 11) {
        Handle result = reinterpret_cast<Handle>(uintptr_t(req->arg64));
        err = VIServerGetValues(op, vi, reinterpret_cast<Handle>(uintptr_t(req->arg60)), &result, msg);
        // Stored back on failure too, since the list may have been made or resized before the
        // error.
        req->arg64 = uInt32(uintptr_t(result));
      } else err = VIServerSetValues(op, vi, reinterpret_cast<Handle>(uintptr_t(req->arg60)), msg);
      break;
    case 13: {
      VIRecordHandle caller = CurrentCaller();
      // Recorded now, while the calling element is current; AttachVI reads it from the request,
      // possibly much later on the user-interface loop.
      req->arg60 = uInt32(uintptr_t(caller));
      if (vi == nullptr || caller == nullptr || (R(caller)->flags & kVIFlagPostServerLoads) != 0) {
        err = Post(req, "From posting load event", msg);
      } else {
        req->result = AttachVI(vi, req, msg);
        err = req->result;
      }
      break;
    }
    case 14:
    case 21: err = Call(req, vi, msg); break;
    case 5:
    case 8:
    case 20: err = Post(req, "From posting open event", msg); break;
    case 6:
    case 18:
    case 38:
      // Refused here and not after a round trip through the event queue. The open operations are
      // posted unchecked and report a missing VI in result.
      if (vi == nullptr) {
        err = kVIServerNotInMemory;
        break;
      }
      err = Post(req,
                 op == 6    ? "From posting close event"
                 : op == 18 ? "From posting print event"
                            : "From posting Abort event",
                 msg);
      break;
    case 15: {
      VIRecordHandle caller = CurrentCaller();
      err = vi == nullptr || caller == nullptr ? kVIServerNotInMemory : VIServerRelease(caller, vi);
      break;
    }
    case 16:
      (void)StateCallbackTableAdd(vi, VIServerCallDone, uInt32(uintptr_t(req)), kStateCBRemove);
      // Completes the call immediately. The end-of-run callback was removed just before, so the
      // results are not read and the occurrence not fired a second time.
      VIServerCallDone(uInt32(uintptr_t(req)));
      err = req->result;
      break;
    case 17: err = VIServerPrintPanel(vi, int32(req->arg60 & 1)); break;
    case 19: err = PanelImageRequest(vi, req); break;
    case 24: err = VIServerGetDescription(vi, reinterpret_cast<LStrHandle>(uintptr_t(req->arg60))); break;
    case 25: err = VIServerSetDescription(vi, reinterpret_cast<LStrHandle>(uintptr_t(req->arg60))); break;
    case 39:
      if ((err = PanelForValues(vi, msg)) != kNoErr) break;
      err = PanelResetValues(R(vi)->panelHeap, 1);
      break;
    default:
      Msg(msg, "bad operation");
      err = kErrBadArg;
      break;
  }
  if (err != kNoErr) {
    StandardMsg(err, msg);
    // The message of operation 1 goes out without the prefix.
    AppendMsg(req, msg, op != 1);
  }
  return err;
}

}  // extern "C"
