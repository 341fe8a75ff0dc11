// Attribute access from compiled code. CtlAttrAccess builds the object path of the target, fills
// an ObjAttrRequest and delivers it; the target's oAttr method walks the levels of its class,
// rebasing the index, until one level's handler serves it.
//
// Threads: panel, path-stack, port and drawing state belong to the user-interface thread and
// the entry takes no lock. On the execution thread CtlAttrAccess hands the whole request to the
// user-interface thread (a private message sent to the main frame) and waits for it; every wait
// of the user-interface thread on the execution thread answers sent messages (KernelUIWait), so
// a request in flight always completes.
#include "attrsupp.h"
#include "panldraw.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

#include "blink.h"
#include "data.h"
#include "dbgtools.h"
#include "device.h"
#include "drawmgr.h"
#include "fpinval.h"
#include "grafattr.h"
#include "image.h"
#include "instr.h"
#include "kernel.h"
#include "keytrans.h"
#include "listbox.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelsup.h"
#include "panldisp.h"
#include "plotsup2.h"
#include "qxinit.h"
#include "textmgr.h"
#include "typemgr.h"
#include "support.h"
#include "table.h"
#include "transact.h"
#include "viwind.h"
#include "window.h"

extern "C" {}

namespace {

// AttrAccessHere lays the request over the head of a zeroed ObjReply and sends that record down
// the path, so the request must not outgrow it. A field added to ObjAttrRequest that breaks this
// would make the request run past the record on the stack.
static_assert(sizeof(ObjAttrRequest) <= sizeof(ObjReply));

// Set to 1 when a reply carries 0x20000 for a panel that has a window. While it is set, further
// requests go out with updateNow 0. A request whose caller asked for updateNow clears it again at
// its end.
int32 gUpdatePending;
void (*gServeProbe)(uInt32 threadId);  // test seam: told the thread of every handler run
int32 gAttrCellOrdinal = -1;           // the cell AttrSetCellSize resizes while its frame is laid out

// This table and kBuiltHandlers are both indexed by AttrLevel, so entry k of each must describe
// the same level. An entry inserted in one table alone would count the indices of one level and
// call the handler of another.
constexpr int32 kLevelTypes[kAttrLevelCount] = {48, 49, 50, 51, 52, 53, 54, 67, 56, 63,
                                                97, 77, 68, 79, 55, 57, 65, 58, 64};
// clang-format off
constexpr AttrHandler kBuiltHandlers[kAttrLevelCount] = {
    ddoattr,
    boolattr, stringattr, pathattr,
    snumattr, ringattr, slideattr, moreslideattr, arrayattr, sRampattr, colorNum, pictattr, TableAttr,
    ListboxAttr, ichartattr, chartattr, igraphattr, graphattr, cursattr,
};
// clang-format on
AttrHandler gHandlers[kAttrLevelCount] = {};

// A null entry in gHandlers means the built-in handler, so a replacement is looked up on each call
// and takes effect from the next request on.
AttrHandler HandlerOf(AttrLevel level) {
  return gHandlers[level] != nullptr ? gHandlers[level] : kBuiltHandlers[level];
}

// Gives how many consecutive indices a level owns, counted afresh from its built-in type on each
// call. A type that is not there yields 0, so the walk passes through such a level with the index
// unchanged.
int32 LevelCount(AttrLevel level) {
  const TypeDescriptor* td = BuiltinType(kLevelTypes[level]);
  return td != nullptr ? AttrCountFromType(td) : 0;
}

// One level of the walk: serves the index when it lies in the level, else rebases it.
uInt32 ServeLevel(AttrLevel level, int32 count, uInt32 r, ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op) {
  // With op 0 the walk passes through without serving or rebasing. An index of -1 marks a request
  // already served, and leaving here keeps the reply bits gathered so far in r.
  if (op == 0 || req->index == -1) return r;  // -1: an earlier level served it
  // Suppose the base level counts 10 indices and a request asks for 13. The base level does not
  // own 13, so it subtracts its count and the class level that runs next sees 3. Handlers
  // therefore always receive an index relative to their own level.
  if (req->index >= 0 && req->index < count) {
    if (op == 1) {
      if (gServeProbe != nullptr) gServeProbe(uInt32(GetCurrentThreadId()));
      r |= HandlerOf(level)(heap, id, req);
    } else {
      (void)MG_FAILURE("oAttr: bad op");
    }
    // Marks the request as served so that later levels of the class skip it. Handlers read
    // req->index for their messages, so it may only be overwritten after the handler has returned.
    req->index = -1;
    return r;
  }
  req->index = int32(uInt32(req->index) - uInt32(count));  // wraps, never overflows
  return r;
}
uInt32 Level(AttrLevel level, uInt32 r, ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op) {
  return ServeLevel(level, LevelCount(level), r, heap, id, req, op);
}

// The kind is the four bytes that follow the first four of the class record's tag. A class without
// a record gives 0, and the comparisons in CtlAttrAccess and GetPanelObjRef then turn the object
// away.
ResType KindOf(ObjHeap heap, ObjID id) {
  const ObjClassRecord* rec = ClassRecordOf(ObjClassOf(heap, id));
  ResType k = 0;
  if (rec != nullptr) std::memcpy(&k, rec->tag + 4, 4);
  return k;
}

bool IsPanelHeap(ObjHeap heap) {
  // The tests run from left to right and each guards the next: the handle, its block, the heap
  // kind, and last the root object. Code after this check reads the heap's root record without
  // testing again.
  return heap != nullptr && *heap != nullptr && ObjHeapHdr(heap)->kind == kObjHeapFrontPanel &&
         ObjHeapHdr(heap)->root != 0 && ObjCheckID(heap, ObjHeapHdr(heap)->root) == kNoErr;
}

// Frames of the owners of child (from the Front Panel down), into *at; false on a path that
// no frame rule covers.
bool OwnerFrames(ObjHeap heap, ObjID child, ObjPathFrame** at, uInt32* hidden, uInt32* greyed, int32 depth) {
  // The recursion climbs from the child to the Front Panel without writing anything, then each
  // level appends its frame on the way back. That is what puts the outermost owner first in the
  // path. The depth limit ends the climb if the owner links run in a circle.
  ObjID owner = ObjHdr(heap, child)->owner;
  if (owner == 0 || ObjCheckID(heap, owner) != kNoErr || depth > 200 ||
      reinterpret_cast<UPtr>(*at + 2) > reinterpret_cast<UPtr>(gObjPathStack) + kObjPathStackSize) {
    (void)MG_FAILURE("GetPanelObjRef: the object is not on a panel");
    return false;
  }
  // The Front Panel ends the climb and writes the first frame, whose index is the child's position
  // in the panel's item list. Its own flags are not merged into hidden and greyed, because this
  // branch returns before they are read.
  int32 cls = ObjClassOf(heap, owner);
  if (cls == kClassFrontPanel) {
    ObjID items = PanelObj<ClusterObject>(heap, owner)->items;
    int32 pos = items != 0 ? OListFind(heap, items, child) : -1;
    if (pos < 0) {
      (void)MG_FAILURE("GetPanelObjRef: a Front Panel without the child");
      return false;
    }
    **at = ObjPathFrame{owner, kKindFrontPanel, kPathToItem, uInt32(pos)};
    ++*at;
    return true;
  }
  // The flags of the owners between the object and the Front Panel are merged, so a control inside
  // a hidden cluster is reported as hidden on its path even when its own flag is clear.
  uInt32 f = ObjHdr(heap, owner)->flags;
  *hidden |= f & kObjHidden;
  *greyed |= f & kObjGreyed;
  // The outer frames must be written before this owner's frame. *at is shared by all the levels of
  // the recursion and has moved past those frames when the call returns.
  if (!OwnerFrames(heap, owner, at, hidden, greyed, depth + 1)) return false;
  // The default frame leads to a part, with index 0. The branches below change just what differs,
  // so a controller keeps state kPathToPart and index 0 and replaces the kind alone.
  ObjPathFrame fr{owner, kKindDDO, kPathToPart, 0};
  if (cls == kClassFPDataController) {
    fr.kind = kKindController;
  } else {
    // The parts list is searched before the class rules, since an array or a cluster owns both
    // parts and contents. A label of an array is found here and gets its part position, while the
    // array's element is not a part and falls through to the array rule.
    ObjID parts = KindOf(heap, owner) == kKindDDO ? PanelObj<DataDisplayObject>(heap, owner)->parts : 0;
    int32 pos = parts != 0 ? OListFind(heap, parts, child) : -1;
    if (pos >= 0) {
      fr.index = uInt32(pos);
    } else if (cls == kClassArray) {
      const ArrayObject* a = PanelObj<ArrayObject>(heap, owner);
      fr.state = kPathToTabEntry;
      // Row and column share one index word, the row in the low 16 bits and the column in the high
      // 16. Row 2 and column 3 give 0x00030002.
      fr.index = uInt32(uInt16(a->elemRow)) | uInt32(uInt16(a->elemCol)) << 16;
    } else if (cls == kClassCluster) {
      ObjID items = PanelObj<ClusterObject>(heap, owner)->items;
      int32 ipos = items != 0 ? OListFind(heap, items, child) : -1;
      if (ipos < 0) {
        (void)MG_FAILURE("GetPanelObjRef: a cluster without the child");
        return false;
      }
      fr.state = kPathToItem;
      fr.index = uInt32(ipos);
    } else if (cls == kClassRefNum) {
      fr.state = kPathToItem;
    } else if (cls == kClassGraphChart) {
      fr.state = kPathEnd;
    } else if (cls == kClassListbox) {
      fr.state = 4;
    } else {
      (void)MG_FAILURE("GetPanelObjRef: an owner without a path rule");
      return false;
    }
  }
  **at = fr;
  ++*at;
  return true;
}

// ---- Values of the caller ----

// Numeric codes that NumConvert takes.
bool IsNumCode(uInt8 code) { return code >= kTDI8 && code <= kTDCExt; }

// The result points straight into the handle's block, so it holds only as long as that block stays
// where it is. The offset was checked by RequestTypeFits when the request came in.
const TypeDescriptor* ReqType(const ObjAttrRequest* req) {
  return reinterpret_cast<const TypeDescriptor*>(*req->typeBlock + req->typeOffset);
}

// Reads a number of the caller's descriptor td at p as numeric type `type`.
bool GetNumAt(const TypeDescriptor* td, const void* p, int32 type, void* out) {
  // A descriptor that is not numeric is refused before anything is written to out. Callers rely on
  // this: they fill their variables with the current values first and find them intact after a
  // refusal.
  if (!IsNumCode(td->code)) return false;
  NumConvert(td->code, p, type, out);
  return true;
}
bool PutNumAt(const TypeDescriptor* td, void* p, int32 type, const void* in) {
  if (!IsNumCode(td->code)) return false;
  NumConvert(type, in, td->code, p);
  return true;
}
bool GetBoolAt(const TypeDescriptor* td, const void* p, bool* out) {
  if (td->code != kTDBoolean) return false;
  uInt16 w;
  // The boolean is the top bit of a 16-bit word, so the other 15 bits are ignored on reading.
  // PutBoolAt writes the whole word, 0x8000 for true and 0 for false.
  std::memcpy(&w, p, 2);
  *out = (w & 0x8000) != 0;
  return true;
}
bool PutBoolAt(const TypeDescriptor* td, void* p, bool v) {
  if (td->code != kTDBoolean) return false;
  uInt16 w = v ? 0x8000 : 0;
  std::memcpy(p, &w, 2);
  return true;
}

bool MemberAt(const TypeDescriptor* td, Ptr data, int32 n, const TypeDescriptor** mtd, Ptr* mp) {
  return AttrMemberAt(td, data, n, mtd, mp);
}

void RefusedValue(const char* what, const ObjAttrRequest* req) {
  DbgPrintf("%s: the value does not fit attribute %ld", what, long(req->index));
}

// A pair attribute {first, second} of numeric type `type`: which 0 the cluster, 1 the first, 2 the
// second. Reads write the asked members; writes answer in *a, *b (kept when not given).
bool GetPairTD(const TypeDescriptor* td, Ptr data, int32 which, int32 type, void* a, void* b) {
  // For a single member td describes the number itself and not a cluster, and one of the two
  // outputs is written. The other keeps what the caller put there, so a write of the left edge
  // alone leaves the top edge at its current value.
  if (which == 1) return GetNumAt(td, data, type, a);
  if (which == 2) return GetNumAt(td, data, type, b);
  const TypeDescriptor *m0, *m1;
  Ptr p0, p1;
  if (!MemberAt(td, data, 0, &m0, &p0) || !MemberAt(td, data, 1, &m1, &p1)) return false;
  // Both member types are checked before either is converted. Without this a cluster with a good
  // first and a bad second member would change *a and then report failure.
  if (!IsNumCode(m0->code) || !IsNumCode(m1->code)) return false;
  return GetNumAt(m0, p0, type, a) && GetNumAt(m1, p1, type, b);
}
bool PutPairTD(const TypeDescriptor* td, Ptr data, int32 which, int32 type, const void* a, const void* b) {
  if (which == 1) return PutNumAt(td, data, type, a);
  if (which == 2) return PutNumAt(td, data, type, b);
  const TypeDescriptor *m0, *m1;
  Ptr p0, p1;
  if (!MemberAt(td, data, 0, &m0, &p0) || !MemberAt(td, data, 1, &m1, &p1)) return false;
  // As on the reading side, both types are checked first, so a refused answer leaves the caller's
  // cluster wholly unwritten.
  if (!IsNumCode(m0->code) || !IsNumCode(m1->code)) return false;
  return PutNumAt(m0, p0, type, a) && PutNumAt(m1, p1, type, b);
}
bool GetPair(const ObjAttrRequest* req, int32 which, int32 type, void* a, void* b) {
  return GetPairTD(ReqType(req), req->data, which, type, a, b);
}
bool PutPair(const ObjAttrRequest* req, int32 which, int32 type, const void* a, const void* b) {
  return PutPairTD(ReqType(req), req->data, which, type, a, b);
}

// The descriptor lies inside the type block with everything it holds.
bool RequestTypeFits(Handle block, int32 offset) {
  // The type block may belong to either memory zone, and its size has to be asked from the zone
  // that owns it. A handle that neither zone recognises is refused without being read.
  if (block == nullptr || *block == nullptr || offset < 0) return false;
  int32 size;
  if (AZCheckHandle(block) == kNoErr) {
    size = AZGetHandleSize(block);
  } else if (DZCheckHandle(block) == kNoErr) {
    size = DZGetHandleSize(block);
  } else {
    return false;
  }
  // The head size is taken from the block size and not added to the offset, so an offset close to
  // 2^31 cannot overflow into a value that passes. A block smaller than a descriptor head makes
  // the right side negative and refuses offset 0 as well.
  if (offset > size - kTDHeadSize) return false;
  return TypeDescCheck(*block + offset, size - offset) == kNoErr;
}

// ---- The control level ----

ObjID FlagTarget(ObjHeap heap, ObjID id) {
  // When the control sits directly in a type definition, the visible and disabled flags are read
  // and changed on that owner. Position and size do not use this and work on the control itself.
  ObjID owner = ObjHdr(heap, id)->owner;
  if (owner != 0 && ObjCheckID(heap, owner) == kNoErr && ObjClassOf(heap, owner) == kClassTypeDefinition) return owner;
  return id;
}

// Greyed is tested first because state 2 sets both flags. Testing kObjDisabled first would report
// a greyed control as state 1.
int32 DisabledState(uInt32 flags) {
  if (flags & kObjGreyed) return 2;
  return (flags & kObjDisabled) ? 1 : 0;
}

// Key focus ends before a control that has it changes.
void EndFocusIfOnPath(ObjHeap heap) {
  // Compares the path of the current request with the saved focus path, so it must run while
  // gObjPathTop still holds that request. A container matches too when the focus lies in something
  // inside it.
  if (SameObjRefPath(heap, gObjPathTop)) (void)ForceEndKeyFocus(heap);
}

uInt32 DDOVisible(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  ObjID t = FlagTarget(heap, id);
  const TypeDescriptor* td = ReqType(req);
  bool shown = (ObjHdr(heap, t)->flags & kObjHidden) == 0;
  if (req->get) {
    if (!PutBoolAt(td, req->data, shown)) RefusedValue("ddoattr", req);
    return 0;
  }
  bool want;
  if (!GetBoolAt(td, req->data, &want)) {
    RefusedValue("ddoattr", req);
    return 0;
  }
  // Setting the state the control already has changes nothing and answers 0, so it ends no key
  // focus and causes no redraw.
  if (want == shown) return 0;
  EndFocusIfOnPath(heap);
  (void)OInval(heap, t, 0);
  // Flipping the bit is enough because want is known to differ from the present state. The object
  // is invalidated on both sides of the flip, once in its old state and once in its new one.
  ObjHdr(heap, t)->flags ^= kObjHidden;
  (void)OInval(heap, t, 0);
  // Two of these bits are acted on at the end of the request: 0x20000 marks an update as pending
  // when the panel has a window, and 0x80 makes AttrAccessHere invalidate the content rectangle.
  return 0x30080;
}

uInt32 DDODisabled(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  ObjID t = FlagTarget(heap, id);
  const TypeDescriptor* td = ReqType(req);
  int32 cur = DisabledState(ObjHdr(heap, t)->flags);
  if (req->get) {
    if (!PutNumAt(td, req->data, kNumI32, &cur)) RefusedValue("ddoattr", req);
    return 0;
  }
  int32 v;
  if (!GetNumAt(td, req->data, kNumI32, &v)) {
    RefusedValue("ddoattr", req);
    return 0;
  }
  // Values outside 0 to 2 are ignored without a message, and so is the state the control is
  // already in.
  if (v < 0 || v > 2 || v == cur) return 0;
  EndFocusIfOnPath(heap);
  PanelObjHeader* h = ObjHdr(heap, t);
  // State 2 sets both flags, state 1 clears greyed and keeps disabled, state 0 clears both.
  // DisabledState reads them back by the same rule, so the two must change together.
  if (v == 2) {
    h->flags |= kObjGreyed | kObjDisabled;
  } else if (v == 1) {
    h->flags = (h->flags & ~kObjGreyed) | kObjDisabled;
  } else {
    h->flags &= ~(kObjGreyed | kObjDisabled);
  }
  // Only a change into or out of the greyed state repaints. Going from 0 to 1 answers 0x10000
  // without touching the window, while 1 to 2 or 2 to 0 invalidates the bounds and answers with
  // 0x20000 set.
  if (v != 2 && cur != 2) return 0x10000;
  Rect b = ObjHdr(heap, t)->bounds;
  InvalPanelRect(heap, &b);
  return 0x30000;
}

uInt32 DDOPosition(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 which) {
  Rect b = ObjHdr(heap, id)->bounds;
  // The present edges are loaded first, so a request for one of them leaves the other as it is.
  // The first member of the pair is left and the second is top.
  uInt32 left = uInt32(int32(b.left)), top = uInt32(int32(b.top));
  if (req->get) {
    if (!PutPair(req, which, kNumU32, &left, &top)) RefusedValue("ddoattr", req);
    return 0;
  }
  if (!GetPair(req, which, kNumU32, &left, &top)) {
    RefusedValue("ddoattr", req);
    return 0;
  }
  // The value arrives unsigned but is read as signed, so 0xFFFFFFF6 means -10 and is kept. Results
  // are limited to 16000 either way, which keeps them inside the 16-bit coordinates of a Rect.
  auto clamp = [](uInt32 v) { return std::clamp(int32(v), int32(-16000), int32(16000)); };
  // The control is moved by a difference, not set to a place. With left at 20 and 50 asked for, dh
  // is 30 and dv 0. The offset passed on holds dv in the low half and dh in the high half, here
  // 0x001E0000.
  int32 dh = clamp(left) - b.left, dv = clamp(top) - b.top;
  if (dh == 0 && dv == 0) return 0;
  (void)OInval(heap, id, 0);
  (void)OOffset(heap, id, uInt32(uInt16(int16(dv))) | uInt32(uInt16(int16(dh))) << 16);
  (void)OInval(heap, id, 0);
  return 0x30080;
}

uInt32 DDOSize(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 which) {
  // The size of the whole control can be read but not set: a write is accepted and has no effect.
  // Sizes are changed through the part rows of the class levels.
  if (!req->get) return 0;
  Rect b = ObjHdr(heap, id)->bounds;
  uInt32 w = uInt32(int32(b.right) - b.left), h = uInt32(int32(b.bottom) - b.top);
  if (!PutPair(req, which, kNumU32, &w, &h)) RefusedValue("ddoattr", req);
  return 0;
}

uInt32 DDOKeyFocus(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if (req->get) {
    if (!PutBoolAt(ReqType(req), req->data, root->keyFocus == id)) RefusedValue("ddoattr", req);
    return 0;
  }
  bool want;
  if (!GetBoolAt(ReqType(req), req->data, &want)) {
    RefusedValue("ddoattr", req);
    return 0;
  }
  WindowRef w = root->window;
  // Focus is changed only in the window that has the focus now. For a panel without a window, or
  // one behind another, the write is ignored.
  if (w == nullptr || reinterpret_cast<WindowRec**>(w) != WGetFocus()) return 0;
  bool has = root->keyFocus == id;
  // Taking the focus away ends it directly, and a request for the state the control already has
  // falls through both tests and does nothing.
  if (!want && has) (void)ForceEndKeyFocus(heap);
  if (want && !has) {
    // Focus is taken the way the panel's keys take it: the take-focus key (selecting the
    // whole text) sent down the request's path, after the window is brought up to date.
    WUpdate(w);
    ObjReply key{};
    key.key.event.code = weKey;
    key.key.event.data[4] = uInt16(kKeyTakeFocus);
    key.key.selStart = 0;
    key.key.selEnd = 0x7FFFFFFF;
    (void)ODoit(heap, HeapRoot(heap)->top, gObjPathTop, kCmdText, &key);
  }
  return 0;
}

// ---- Shared routines of the levels ----

// The TextRecord of a text part (the label family), else 0.
TextRecord PartText(ObjHeap heap, ObjID part) {
  // The class is compared exactly, so a class derived from one of these three gives null. Callers
  // treat null as a part without text and leave the request unanswered or unchanged.
  int32 cls = ObjClassOf(heap, part);
  if (cls == kClassLabel || cls == kClassMultiLabel || cls == kClassBigMultiLabel)
    return PanelObj<LabelObject>(heap, part)->text;
  return nullptr;
}

void NoFit(const char* level, int32 index) {
  DbgPrintf("%s: the value does not fit attribute %ld", level, long(index));
}

// A level's part-size, text-colour and format rows: index i of a triple {pair, first, second}.
struct LevelCtx {
  ObjHeap heap;
  ObjID id;
  ObjAttrRequest* req;
  const TypeDescriptor* td() const { return ReqType(req); }
  // The which values follow the way indices are counted: a pair attribute takes three in a row,
  // the cluster, its first member and its second. A handler passes i minus the first of the three.
  // Reading answers 0 because it changes nothing, while writing returns the reply bits of the
  // shared routine.
  uInt32 Size(int32 partId, int32 which) {
    if (req->get) {
      AttrGetPartSize(heap, id, partId, 0, which, td(), req->data);
      return 0;
    }
    return AttrSetPartSize(heap, id, partId, which, td(), req->data);
  }
  uInt32 TextColors(int32 partId, int32 which) {
    if (req->get) {
      AttrGetTextColors(heap, id, partId, 0, which, td(), req->data);
      return 0;
    }
    return AttrSetTextColors(heap, id, partId, 0, which, td(), req->data);
  }
  uInt32 PartColors(int32 partId, int32 ordinal, int32 which) {
    if (req->get) {
      AttrGetPartColors(heap, id, partId, ordinal, which, td(), req->data);
      return 0;
    }
    // The request is passed along so that the setter can note in it which part changed. The text
    // colour routine has no such parameter and leaves those reply fields alone.
    return AttrSetPartColors(heap, id, partId, ordinal, which, td(), req->data, req);
  }
  uInt32 Format(int32 which) { return AttrFormat(heap, id, which, td(), req->data, req->get); }
  // Reading looks at the first part id alone, which stands for the whole group, while writing
  // applies to all n. The main part of a group therefore has to come first in partIds.
  uInt32 Visible(const int32* partIds, int32 n) {
    if (req->get) {
      if (!PutBoolAt(td(), req->data, !PartsAllHidden(heap, id, partIds[0]))) NoFit("attribute", req->index);
      return 0;
    }
    // The type is checked once before the loop, so a value that is not a boolean leaves the whole
    // group unchanged. After this the word can go to AttrSetPartVisible as it is.
    if (td()->code != kTDBoolean) {
      NoFit("attribute", req->index);
      return 0;
    }
    uInt16 v;
    std::memcpy(&v, req->data, 2);
    // Reply bits are merged over the parts. If one part of four changes and the others already
    // have the asked state, the caller still gets the redraw bits.
    uInt32 r = 0;
    for (int32 i = 0; i < n; ++i) r |= AttrSetPartVisible(heap, id, partIds[i], &v);
    return r;
  }
};

uInt32 BadIndex(const char* level, int32 index) {
  DbgPrintf("bad index in %s %ld", level, long(index));
  (void)MG_FAILURE("attribute level: bad index");
  return 0;
}
}  // namespace

const TypeDescriptor* AttrRequestType(const ObjAttrRequest* req) { return ReqType(req); }
bool AttrGetNum(const TypeDescriptor* td, const void* p, int32 type, void* out) { return GetNumAt(td, p, type, out); }
bool AttrPutNum(const TypeDescriptor* td, void* p, int32 type, const void* in) { return PutNumAt(td, p, type, in); }
bool AttrGetBool(const TypeDescriptor* td, const void* p, bool* out) { return GetBoolAt(td, p, out); }
bool AttrPutBool(const TypeDescriptor* td, void* p, bool v) { return PutBoolAt(td, p, v); }
bool AttrGetPair(const ObjAttrRequest* req, int32 type, void* a, void* b) { return GetPair(req, 0, type, a, b); }
bool AttrPutPair(const ObjAttrRequest* req, int32 type, const void* a, const void* b) {
  return PutPair(req, 0, type, a, b);
}

bool AttrMemberAt(const TypeDescriptor* td, Ptr data, int32 n, const TypeDescriptor** mtd, Ptr* mp) {
  if (td->code != kTDCluster) return false;
  int16 count;
  std::memcpy(&count, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  // This test is also what ends the loop below, which has no condition of its own: n lies below
  // the member count, so i reaches it before the members run out.
  if (n < 0 || n >= count) return false;
  int32 off = 0;
  for (int32 i = 0;; ++i) {
    const TypeDescriptor* m = TypeNthElem(td, i);
    // A member's offset depends on all the members before it. Each step aligns for the current
    // member, and adds its size only when going on to the next, so the offset is already aligned
    // when member n is reached.
    off = AlignDataOffset(m, off);
    if (i == n) {
      *mtd = m;
      *mp = data + off;
      return true;
    }
    off += TypeDataSize(m);
  }
}

extern "C" {

int32 AttrUpdatePending() { return gUpdatePending; }

int32 AttrCountFromType(const TypeDescriptor* td) {
  int16 c;
  // Counts the members and, for each member that is a cluster, its members as well, to any depth.
  // A type {number, {x, y}} gives 2 + 2 = 4: index 0 is the number, 1 the inner cluster, 2 and 3
  // its members. This is why pair attributes occupy three indices in the handlers.
  std::memcpy(&c, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  if (c < 1) return c;
  int32 total = c;
  const uInt8* m = reinterpret_cast<const uInt8*>(td) + kTDMembersOffset;
  for (int32 i = 0; i < c; ++i) {
    const TypeDescriptor* mt = reinterpret_cast<const TypeDescriptor*>(m);
    if (mt->code == kTDCluster) total += AttrCountFromType(mt);
    // Member descriptors lie one behind the other, and the next starts after size bytes with the
    // lowest bit of the size cleared.
    m += mt->size & ~1;
  }
  return total;
}

int32 GetPanelObjRef(ObjHeap heap, ObjID object, uInt32* hidden, uInt32* greyed) {
  ResType kind = KindOf(heap, object);
  // Other kinds of objects have no path and are refused here, before hidden and greyed are
  // written. A caller should therefore set those two beforehand, as AttrAccessHere does.
  if (kind != kKindDDO && kind != kKindCosmetic && kind != kKindScale) return 0;
  uInt32 hid = ObjHdr(heap, object)->flags & kObjHidden, grey = ObjHdr(heap, object)->flags & kObjGreyed;
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) {
    (void)MG_FAILURE("GetPanelObjRef: not a front-panel heap");
    return 0;
  }
  if (gObjPathTop == nullptr) (void)PushObjectPath();
  // Frames are written from gObjPathTop onward through a local pointer, and gObjPathTop itself is
  // not moved. The finished path can then be read from gObjPathTop.
  ObjPathFrame* at = gObjPathTop;
  if (at == nullptr) return 0;
  bool ok = OwnerFrames(heap, object, &at, &hid, &grey, 0);
  if (ok) {
    // The object's own frame closes the path with state kPathEnd. A legend part gets 0xFFFFFFFF
    // there in place of its real kind.
    ResType k = ObjHdr(heap, object)->partId == kPartLegend ? ResType(0xFFFFFFFF) : kind;
    at[0] = ObjPathFrame{object, k, kPathEnd, 0};
    // A frame of kind 0 ends the path, and SameObjRefPath walks until it meets one. Without it the
    // walk would run on into frames left by an earlier, longer path.
    at[1].kind = 0;
  } else {
    // A half-built path is emptied, so that a later reader finds no frames instead of the first
    // few of an unfinished path.
    gObjPathTop->kind = 0;
  }
  if (hidden != nullptr) *hidden = hid;
  if (greyed != nullptr) *greyed = grey;
  return ok ? 1 : 0;
}

int32 SameObjRefPath(ObjHeap heap, const ObjPathFrame* path) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->keyFocus == 0 || root->keyFocusPath == nullptr || *root->keyFocusPath == nullptr ||
      path == nullptr)
    return 0;
  const ObjPathFrame* saved = reinterpret_cast<const ObjPathFrame*>(*root->keyFocusPath);
  // The saved path is bounded by its fixed size as well as by its end frame, so a saved path that
  // fills the whole block is not read past.
  const ObjPathFrame* savedEnd = saved + kKeyFocusPathSize / sizeof(ObjPathFrame);
  while (path->kind != 0 && saved < savedEnd && saved->kind != 0) {
    // Two frames agree when they take the same step, when their next frames name the same object,
    // or when the asked path ends here. The second rule matters when the same child is reached
    // with a different state or index, the third lets a path that stops at a container match a
    // focus path that goes deeper.
    bool match = (path->state == saved->state && path->index == saved->index) ||
                 (saved + 1 < savedEnd && path[1].kind != 0 && saved[1].kind != 0 && path[1].object != 0 &&
                  path[1].object == saved[1].object) ||
                 path->state == kPathEnd;
    if (!match) return 0;
    ++path;
    ++saved;
  }
  // The asked path still has frames while the saved one has ended, so the focus lies in an outer
  // object and not in the asked one. The reverse case, a shorter asked path, counts as a match.
  if (path->kind != 0 && (saved >= savedEnd || saved->kind == 0)) return 0;
  return 1;
}

uInt32 ddoattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  // Ten indices are served. Rows 4 to 6 are the position and rows 7 to 9 the size, each as
  // cluster, first member, second member, and the subtraction turns them into which 0, 1 or 2.
  switch (req->index) {
    case 0: return DDOVisible(heap, id, req);
    case 1: return DDODisabled(heap, id, req);
    case 2: return DDOKeyFocus(heap, id, req);
    case 3: {
      bool on = false;
      // Both arms yield true when the value could not be converted, so one message covers reading
      // and writing. The read is finished inside the condition itself, which leaves only the write
      // for the else branch.
      if (req->get ? !PutBoolAt(ReqType(req), req->data, BlinkGetSlot(heap, id) != 0)
                   : !GetBoolAt(ReqType(req), req->data, &on))
        RefusedValue("ddoattr", req);
      else if (!req->get) {
        const uInt16 v = on ? 0x8000 : 0;
        BlinkSetAttr(heap, id, &v);
      }
      return 0;
    }
    case 4:
    case 5:
    case 6: return DDOPosition(heap, id, req, req->index - 4);
    case 7:
    case 8:
    case 9: return DDOSize(heap, id, req, req->index - 7);
    default:
      DbgPrintf("bad index in ddoattr %ld", long(req->index));
      (void)MG_FAILURE("ddoattr: bad index");
      return 0;
  }
}

// ---- Shared attribute routines ----

void AttrGetPartSize(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                     Ptr data) {
  ObjID part = OFindPart(heap, id, partId, ordinal);
  // When the part does not exist the caller's data is left as it was and no message is given.
  if (part == 0) return;
  Rect b = ObjHdr(heap, part)->bounds;
  uInt32 w = uInt32(int32(b.right) - b.left), h = uInt32(int32(b.bottom) - b.top);
  if (!PutPairTD(td, data, which, kNumU32, &w, &h)) NoFit("part size", which);
}

uInt32 AttrSetPartSize(ObjHeap heap, ObjID id, int32 partId, int32 which, const TypeDescriptor* td, Ptr data) {
  return AttrSetPartSizeOrdinal(heap, id, partId, 0, which, td, data);
}

uInt32 AttrSetPartSizeOrdinal(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which,
                              const TypeDescriptor* td, Ptr data) {
  ObjID part = OFindPart(heap, id, partId, ordinal);
  if (part == 0) return 0;
  Rect b = ObjHdr(heap, part)->bounds;
  uInt32 w = uInt32(int32(b.right) - b.left), h = uInt32(int32(b.bottom) - b.top);
  const uInt32 ow = w, oh = h;
  if (!GetPairTD(td, data, which, kNumU32, &w, &h)) {
    NoFit("part size", which);
    return 0;
  }
  // A dimension that was not asked for keeps its exact old value, even outside the limits. An
  // asked one is read as signed and held between 5 and 16000, so 0xFFFFFFFF is taken as -1 and
  // becomes 5.
  int32 nw = (which == 2) ? int32(ow) : std::clamp(int32(w), int32(5), int32(16000));
  int32 nh = (which == 1) ? int32(oh) : std::clamp(int32(h), int32(5), int32(16000));
  if (uInt32(nw) == ow && uInt32(nh) == oh) return 0;
  // The top left corner stays and the part grows or shrinks to the right and downward. The part
  // takes its bounds first, and then the control is told through the part's id that this part
  // changed, so that it can lay itself out around it.
  Rect n{b.top, b.left, int16(b.top + nh), int16(b.left + nw)};
  (void)OInval(heap, id, 0);
  (void)OSetBounds(heap, part, &n, 0);
  (void)OSetBounds(heap, id, nullptr, int32(ObjHdr(heap, part)->partId));
  (void)OInval(heap, id, 0);
  return 0x30080;
}

uInt32 AttrSetCellSize(ObjHeap heap, ObjID id, int32 ordinal, int32 which, const TypeDescriptor* td, Ptr data) {
  // Cleared on entry too, so the early returns below leave no cell marked as being sized.
  gAttrCellOrdinal = -1;
  if (ordinal < 0) ordinal = 0;
  ObjID cell = OFindPart(heap, id, kContentRectID, ordinal);
  if (cell == 0) return 0;
  Rect b = ObjHdr(heap, cell)->bounds;
  uInt32 w = uInt32(int32(b.right) - b.left), h = uInt32(int32(b.bottom) - b.top);
  const int32 ow = int32(w), oh = int32(h);
  if (!GetPairTD(td, data, which, kNumU32, &w, &h)) {
    NoFit("cell size", which);
    return 0;
  }
  const int32 nw = (which == 2) ? ow : std::clamp(int32(w), int32(5), int32(16000));
  const int32 nh = (which == 1) ? oh : std::clamp(int32(h), int32(5), int32(16000));
  if (nw == ow && nh == oh) return 0;
  Rect n{b.top, b.left, int16(b.top + nh), int16(b.left + nw)};
  (void)OInval(heap, id, 0);
  (void)OSetBounds(heap, cell, &n, 0);
  // The frame grows by the cell's change; the layout reads the ordinal of the cell being sized
  // while the frame takes its new bounds.
  if (ObjID frame = OFindPart(heap, id, kPartContainerFrame, 0)) {
    Rect f = ObjHdr(heap, frame)->bounds;
    // The frame changes by the same amount as the cell: a cell going from 40 to 60 wide moves the
    // frame's right edge by 20. The sum is held inside the 16-bit range, where a plain cast would
    // wrap to the opposite side.
    f.right = int16(std::clamp(int32(f.right) + nw - ow, -32768, 32767));
    f.bottom = int16(std::clamp(int32(f.bottom) + nh - oh, -32768, 32767));
    gAttrCellOrdinal = ordinal;
    (void)OSetBounds(heap, frame, &f, 0);
    gAttrCellOrdinal = -1;
    (void)OSetBounds(heap, id, nullptr, kPartContainerFrame);
  }
  (void)OInval(heap, id, 0);
  return 0x30080;
}

// Gives -1 except while AttrSetCellSize is setting the frame's bounds, so layout code can tell a
// cell resize from any other change of the frame.
int32 AttrCellBeingSized() { return gAttrCellOrdinal; }

void AttrGetTextColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                       Ptr data) {
  ObjID part = OFindPart(heap, id, partId, ordinal);
  TextRecord t = part != 0 ? PartText(heap, part) : nullptr;
  if (t == nullptr) return;
  uInt32 fore = 0, back = 0;
  TGetStyle(t, &fore, &back);
  if (!PutPairTD(td, data, which, kNumU32, &fore, &back)) NoFit("text colors", which);
}

uInt32 AttrSetTextColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                         Ptr data) {
  ObjID part = OFindPart(heap, id, partId, ordinal);
  TextRecord t = part != 0 ? PartText(heap, part) : nullptr;
  if (t == nullptr) return 0;
  uInt32 fore = 0, back = 0;
  TGetStyle(t, &fore, &back);
  uInt32 nf = fore, nb = back;
  if (!GetPairTD(td, data, which, kNumU32, &nf, &nb)) {
    NoFit("text colors", which);
    return 0;
  }
  if (nf > 0xFFFFFF) nf = fore;  // a transparent text colour is not taken
  // The background may be the transparent 0x1000000, so its limit is one higher than that of the
  // text colour. A value beyond the limit keeps the old colour, and the other member of the pair
  // still takes effect.
  if (nb > 0x1000000) nb = back;
  if (nf == fore && nb == back) return 0;
  uInt32 s0 = 0, s1 = 0;
  (void)TGetSelection(t, &s0, &s1);
  // The style change is made with the whole text selected, so the user's selection is saved before
  // and put back after. Dropping the last of these calls would leave the text selected after a
  // mere colour change.
  TSetSelection(t, 0, 0x7FFFFFFF);
  TSetStyle(t, &nf, &nb, 0);
  TSetSelection(t, int32(s0), int32(s1));
  // The background is also kept in the part's own record, apart from the text's style.
  // AttrGetTextColors reads the style and AttrGetPartColors reads this field, so both have to
  // agree.
  PanelObj<CosmeticObject>(heap, part)->background = nb;
  (void)OInval(heap, part, 0);
  return 0x20100;
}

void AttrGetPartColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                       Ptr data) {
  ObjID part = OFindPart(heap, id, partId, ordinal);
  if (part == 0 || KindOf(heap, part) != kKindCosmetic) return;
  int32 fore = int32(PanelObj<CosmeticObject>(heap, part)->foreground);
  int32 back = int32(PanelObj<CosmeticObject>(heap, part)->background);
  if (!PutPairTD(td, data, which, kNumI32, &fore, &back)) NoFit("part colors", which);
}

uInt32 AttrSetPartColors(ObjHeap heap, ObjID id, int32 partId, int32 ordinal, int32 which, const TypeDescriptor* td,
                         Ptr data, ObjAttrRequest* req) {
  ObjID part = OFindPart(heap, id, partId, ordinal);
  if (part == 0 || KindOf(heap, part) != kKindCosmetic) return 0;
  CosmeticObject* c = PanelObj<CosmeticObject>(heap, part);
  int32 fore = int32(c->foreground), back = int32(c->background);
  if (!GetPairTD(td, data, which, kNumI32, &fore, &back)) {
    NoFit("part colors", which);
    return 0;
  }
  // Each colour is judged by itself: a value above 0x1000000 or equal to the present one leaves
  // its bit clear. If the foreground alone changes the mask is 0x100, and the calls below get
  // 0x50100. Both colours are passed either way, and the mask says which one counts.
  uInt32 mask = 0;
  if (uInt32(fore) <= 0x1000000 && uInt32(fore) != c->foreground) mask |= 0x100;
  if (uInt32(back) <= 0x1000000 && uInt32(back) != c->background) mask |= 0x200;
  if (mask == 0) return 0;
  // The part takes the colours (and redraws), then its owner passes them to the parts it keeps
  // alike.
  const int32 pid = ObjHdr(heap, part)->partId, pord = ObjHdr(heap, part)->ordinal;
  (void)OSetColors(heap, part, 0, 0, uInt32(fore), uInt32(back), mask | 0x50000);
  (void)OSetColors(heap, id, pid, pord, uInt32(fore), uInt32(back), mask | 0x50000);
  // The reply fields name the part that changed. Callers that have no request to answer pass null.
  if (req != nullptr) {
    req->replyPartId = ObjHdr(heap, part)->partId;
    req->replyPartOrd = ObjHdr(heap, part)->ordinal;
  }
  return 0x20100;
}

uInt32 AttrSetPartVisible(ObjHeap heap, ObjID id, int32 partId, const uInt16* value) {
  bool allHidden = PartsAllHidden(heap, id, partId) != 0;
  bool show = (*value & 0x8000) != 0;
  // Work is due just when show equals allHidden: show with all parts hidden, or hide with at least
  // one visible. If some parts of the id are visible and others hidden, a request to show changes
  // nothing, since the group already counts as visible.
  if (show != allHidden) return 0;
  (void)SetPartsVisible(heap, id, partId, show ? 1 : 0);
  return 0x30080;
}

int32 AttrFormatFitsType(int32 numType, int32 code) {
  // Types of class 2 and 3 refuse the format codes 0x40 to 0x44. Any other pairing of type and
  // code is accepted.
  int32 cls = NumTypeClass(numType);
  return !((cls == 2 || cls == 3) && code >= 0x40 && code <= 0x44);
}

uInt32 AttrFormat(ObjHeap heap, ObjID id, int32 which, const TypeDescriptor* td, Ptr data, int32 get) {
  NumericObject* n = PanelObj<NumericObject>(heap, id);
  const int32 cur = n->displayWord;
  // A stored code of no format kind reads as fixed point with no digits.
  uInt16 kind = 0, prec = 0;
  (void)FormatCodeToKind(cur, &kind, &prec);
  int16 k16 = int16(kind), p16 = int16(prec);
  if (get) {
    if (!PutPairTD(td, data, which, kNumI16, &k16, &p16)) NoFit("format", which);
    return 0;
  }
  if (!GetPairTD(td, data, which, kNumI16, &k16, &p16)) {
    NoFit("format", which);
    return 0;
  }
  // A pair equal to the current one ends here. The current values were loaded before the read, so
  // asking for one member compares just that member in effect.
  if (k16 == kind && p16 == prec) return 0;
  uInt16 joined = uInt16(cur);
  // The new code is built on top of the current word, which is why joined starts as cur. The
  // comparison is made as a signed 16-bit value because that is how displayWord is stored.
  if (!KindToFormatCode(&joined, k16, p16) || int16(joined) == cur) return 0;
  const int32 code = int16(joined);
  // The type check applies only when the control has a type of its own with a numeric code.
  // Without one the new format is taken as it is.
  const TypeDescriptor* own = n->ddo.typeId != 0 ? GetTypeDescByID(heap, n->ddo.typeId) : nullptr;
  if (own != nullptr && IsNumCode(own->code) && !AttrFormatFitsType(own->code, code)) return 0;
  PanelObj<NumericObject>(heap, id)->displayWord = int16(code);
  (void)OInval(heap, id, 1);
  ObjID p15 = OFindPart(heap, id, kPartShared, 0);
  if (p15 != 0 && (ObjHdr(heap, p15)->flags & kObjHidden) == 0) (void)OInval(heap, p15, 0);
  return 0x30000;
}

// ---- The numeric family ----

// The caller's array handle at slot: null, or a data-zone handle holding its count of
// elements of elemSize bytes; false for anything else (it comes from compiled code).
static bool CallerArray(Handle arr, int32 elemSize, int32* count) {
  *count = 0;
  if (arr == nullptr) return true;
  // The size is checked before the count is read, since the handle may hold fewer than 4 bytes.
  if (DZCheckHandle(arr) != kNoErr || DZGetHandleSize(arr) < 4) return false;
  std::memcpy(count, *arr, 4);
  // The count is compared with a quotient and not multiplied, so a huge count cannot overflow and
  // pass. elemSize must be positive. When the answer is false *count may already hold the bad
  // number and must not be used.
  return *count >= 0 && *count <= (DZGetHandleSize(arr) - 4) / elemSize;
}
// A one-dimensional array descriptor whose element has the code.
static bool ArrayOf(const TypeDescriptor* td, uInt8 code, const TypeDescriptor** elemOut = nullptr) {
  const uInt8* tb = reinterpret_cast<const uInt8*>(td);
  int16 dims = 0;
  if (td->code == kTDArray) std::memcpy(&dims, tb + kTDHeadSize, 2);
  const TypeDescriptor* elem = reinterpret_cast<const TypeDescriptor*>(tb + kTDHeadSize + 2 + 4 * dims);
  // The element's code is read only after the array code and the dimension count have passed,
  // because elem is a meaningful address just for a one-dimensional array. The order of these
  // tests has to stay.
  if (td->code != kTDArray || dims != 1 || elem->code != code) return false;
  if (elemOut != nullptr) *elemOut = elem;
  return true;
}
// Resizes the caller's array of strings at slot to c elements (dropped ones freed, new ones
// empty) and fills element i with string i of the list. 0x10 when memory runs out.
static uInt32 PutStringList(Handle list, int32 c, Handle* slot) {
  Handle arr = *slot;
  int32 old = 0;
  if (!CallerArray(arr, 4, &old)) return 0;
  // Strings beyond the new count are freed before the array shrinks, because afterwards their
  // handles could no longer be reached.
  for (int32 i = c; i < old; ++i) {
    Handle e;
    std::memcpy(&e, *arr + 4 + 4 * i, 4);
    if (e != nullptr && DZCheckHandle(e) == kNoErr) DZDisposeHandle(e);
  }
  if (arr == nullptr) {
    arr = DZNewHandleClear(4 + 4 * c);
    if (arr == nullptr) return 0x10;
    *slot = arr;
  } else if (DZSetHandleSizeClear(arr, 4 + 4 * c) != kNoErr) {
    // If the resize fails, the dropped strings are already gone, so the count must not cover them
    // any more. With 5 old strings and 3 wanted, the array is left with count 3. With 3 old and 5
    // wanted it stays at 3.
    int32 kept = std::min(old, c);
    std::memcpy(*arr, &kept, 4);
    return 0x10;
  }
  if (old < c) std::memset(*arr + 4 + 4 * old, 0, size_t(4 * (c - old)));
  // The count is set before the strings are filled in. If memory runs out halfway, the array is
  // still well formed: entries not yet reached are null or hold their old string.
  std::memcpy(*arr, &c, 4);
  for (int32 i = 0; i < c; ++i) {
    PStr item = StrListGet(list, i);
    int32 n = item != nullptr ? item[0] : 0;
    Handle e;
    std::memcpy(&e, *arr + 4 + 4 * i, 4);
    // A null entry, or one that is no valid handle, gets a new handle. An existing string is
    // resized and reused, so its handle stays the same.
    if (e == nullptr || DZCheckHandle(e) != kNoErr) {
      e = DZNewHandle(4 + n);
      if (e == nullptr) return 0x10;
      std::memcpy(*arr + 4 + 4 * i, &e, 4);
    } else if (DZSetHandleSize(e, 4 + n) != kNoErr) {
      return 0x10;
    }
    // The item is looked up again after the allocation, because the pointer taken before it may no
    // longer hold if memory has moved.
    item = StrListGet(list, i);
    std::memcpy(*e, &n, 4);
    if (n > 0) std::memcpy(*e + 4, item + 1, size_t(n));
  }
  return 0;
}
// Element i of the caller's array of strings as a PStr (cut to 255 characters).
static void CallerString(Handle arr, int32 i, uInt8 (&text)[256]) {
  Handle e;
  std::memcpy(&e, *arr + 4 + 4 * i, 4);
  int32 len = 0;
  if (e != nullptr && DZCheckHandle(e) == kNoErr && DZGetHandleSize(e) >= 4) {
    std::memcpy(&len, *e, 4);
    // The length is held to 255, the most a PStr can say, and to the bytes the handle really has
    // after its count. A stated length of 300 in a handle of 104 bytes gives 100, a negative one
    // gives 0.
    len = std::clamp(len, int32(0), std::min(int32(255), DZGetHandleSize(e) - 4));
  }
  text[0] = uInt8(len);
  if (len > 0) std::memcpy(text + 1, *e + 4, size_t(len));
}

// Boolean Text: the four state strings of the text part 22.
static uInt32 BoolText(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  if (!ArrayOf(ReqType(req), kTDString)) {
    NoFit("boolattr", req->index);
    return 0;
  }
  const ObjID part = OFindPart(heap, id, kPartBoolean2, 0);
  if (part == 0 || !IsKindOfClass(heap, part, kClassMultiLabel) ||
      !ObjIDInUse(heap, part, int32(sizeof(MultiLabelObject))))
    return 0;
  Handle list = PanelObj<MultiLabelObject>(heap, part)->itemTexts;
  if (list == nullptr || *list == nullptr) return 0;
  Handle* slot = reinterpret_cast<Handle*>(req->data);
  if (req->get) {
    int32 count;  // the list's count word
    std::memcpy(&count, *list, 4);
    // At most four strings are given out, whatever the list's count word says, which matches the
    // four states that a write can fill.
    return PutStringList(list, std::clamp(count, int32(0), int32(4)), slot);
  }
  Handle arr = *slot;
  int32 n = 0;
  if (!CallerArray(arr, 4, &n)) {
    NoFit("boolattr", req->index);
    return 0;
  }
  n = std::min(n, int32(4));
  // Which given string each of the four entries takes: one for all, two alternating (FALSE
  // states the first, TRUE states the second), else in order.
  int32 from[4] = {-1, -1, -1, -1};
  // With one string all four states take index 0, with two the states take 0, 1, 0, 1. With three
  // they take 0, 1, 2 and -1, and -1 leaves the fourth state's text as it is.
  for (int32 k = 0; k < 4; ++k) from[k] = n == 1 ? 0 : n == 2 ? k % 2 : (k < n ? k : -1);
  bool changed = false;
  for (int32 k = 0; k < 4; ++k) {
    if (from[k] < 0) continue;
    uInt8 text[256];
    CallerString(arr, from[k], text);
    PStr cur = StrListGet(list, k);
    // A text that is already there is skipped, so writing the same strings again neither touches
    // the list nor redraws the button.
    if (cur != nullptr && cur[0] == text[0] && std::memcmp(cur + 1, text + 1, text[0]) == 0) continue;
    if (StrListSet(list, text, k) != kNoErr) return 0x10;
    changed = true;
  }
  if (!changed) return 0;
  ObjHdr(heap, part)->flags |= kCosmStateStale;
  (void)OInval(heap, part, 0);
  DrawPartText(heap, part, int32(PanelObj<MultiLabelObject>(heap, part)->word40));
  (void)OSetBounds(heap, part, nullptr, 0);
  (void)OInval(heap, part, 0);
  req->replyPartId = kPartBoolean2;
  req->replyPartOrd = 0;
  return 0x30080;
}

// Colors: the foreground and background of each state of the button part 21.
static uInt32 BoolColors(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  const TypeDescriptor* elem = nullptr;
  if (!ArrayOf(ReqType(req), kTDCluster, &elem)) {
    NoFit("boolattr", req->index);
    return 0;
  }
  const int32 esize = TypeDataSize(elem);
  const ObjID part = OFindPart(heap, id, kPartBoolean1, 0);
  if (part == 0 || KindOf(heap, part) != kKindCosmetic || esize <= 0) return 0;
  // Both the class and the object's size must fit before the per-state items are used. Otherwise
  // the part is treated as one with a single pair of colours.
  const bool multi = IsKindOfClass(heap, part, kClassBigMultiCosmetic) &&
                     ObjIDInUse(heap, part, int32(sizeof(BigMultiCosmeticObject)));
  int32 states = 1;
  if (multi) {
    states = PanelObj<BigMultiCosmeticObject>(heap, part)->count;
    // The number of states is limited by how many items the object has room for, so a count word
    // larger than the object cannot lead the loops past its end.
    const int32 room =
        (ObjGetSize(heap, part) - int32(offsetof(BigMultiCosmeticObject, items))) / int32(sizeof(BigMultiItem));
    states = std::clamp(states, int32(0), room);
  }
  auto colorsOf = [&](int32 k, uInt32* f, uInt32* b) {
    if (multi) {
      const BigMultiItem& it = PanelObj<BigMultiCosmeticObject>(heap, part)->items[k];
      *f = it.foreground;
      *b = it.background;
    } else {
      *f = PanelObj<CosmeticObject>(heap, part)->foreground;
      *b = PanelObj<CosmeticObject>(heap, part)->background;
    }
  };
  Handle* slot = reinterpret_cast<Handle*>(req->data);
  if (req->get) {
    // Reading gives at most four pairs, while writing below covers all the states the part has.
    const int32 c = std::min(states, int32(4));
    int32 old = 0;
    if (!CallerArray(*slot, esize, &old)) return 0;
    if (*slot == nullptr) {
      *slot = DZNewHandleClear(4 + esize * c);
      if (*slot == nullptr) return 0x10;
    } else if (DZSetHandleSizeClear(*slot, 4 + esize * c) != kNoErr) {
      return 0x10;
    }
    // The array's address is taken through the slot again after the resize. A pointer kept from
    // before could refer to the old place.
    std::memcpy(**slot, &c, 4);
    for (int32 k = 0; k < c; ++k) {
      uInt32 f, b;
      colorsOf(k, &f, &b);
      if (!PutPairTD(elem, **slot + 4 + esize * k, 0, kNumU32, &f, &b)) NoFit("boolattr", req->index);
    }
    return 0;
  }
  int32 n = 0;
  if (!CallerArray(*slot, esize, &n)) {
    NoFit("boolattr", req->index);
    return 0;
  }
  auto pairAt = [&](int32 k, uInt32* f, uInt32* b) {
    return GetPairTD(elem, **slot + 4 + esize * k, 0, kNumU32, f, b);
  };
  constexpr uInt32 kClear = 0x1000000;
  bool changed = false, clear = false;
  if (!multi) {
    uInt32 f, b;
    if (n < 1 || !pairAt(0, &f, &b)) return 0;
    CosmeticObject* c = PanelObj<CosmeticObject>(heap, part);
    clear = c->foreground == kClear || c->background == kClear || f == kClear || b == kClear;
    changed = c->foreground != f || c->background != b;
    c->foreground = f;
    c->background = b;
  } else {
    n = std::min(n, states);
    for (int32 k = 0; k < states; ++k) {
      // One pair serves all states, and two pairs alternate only when the part has exactly four
      // states. In other cases pairs go in order, so 3 pairs on 4 states leave state 3 with its
      // colours.
      const int32 from = n == 1 ? 0 : (n == 2 && states == 4) ? k % 2 : (k < n ? k : -1);
      uInt32 f, b;
      // A pair with a colour above the transparent value is skipped for its state alone, and the
      // remaining states are still set.
      if (from < 0 || !pairAt(from, &f, &b) || f > kClear || b > kClear) continue;
      BigMultiCosmeticObject* m = PanelObj<BigMultiCosmeticObject>(heap, part);
      BigMultiItem& it = m->items[k];
      clear = clear || it.foreground == kClear || it.background == kClear || f == kClear || b == kClear;
      if (it.foreground == f && it.background == b) continue;
      it.foreground = f;
      it.background = b;
      // The part's own colour fields repeat those of the state shown now. They must follow when
      // that state's item changes, or the part would carry colours that belong to no state.
      if (k == m->current) {
        m->cosm.foreground = f;
        m->cosm.background = b;
      }
      changed = true;
    }
  }
  if (!changed) return 0;
  // When a transparent colour is involved, before or after the change, the heap's top object is
  // marked and CosmCheckSamePicts is run, in addition to the repaint that an opaque change gets.
  if (clear) {
    if (ObjID top = HeapRoot(heap)->top) ObjHdr(heap, top)->flags |= kFPMarksStale2;
    (void)CosmCheckSamePicts(heap, part);
  }
  (void)OInval(heap, part, 0);
  return 0x20100;
}

uInt32 boolattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  const int32 i = req->index;
  if (i >= 0 && i <= 2) return c.Size(kPartBoolean1, i);
  if (i == 3) return BoolText(heap, id, req);
  if (i == 4) return BoolColors(heap, id, req);
  return BadIndex("boolattr", i);
}

// ---- The array level ----

// The dimension count of the array's own type, 0 when it has none.
static int32 ArrayDims(ObjHeap heap, ObjID id) {
  const uInt32 typeId = PanelObj<DataDisplayObject>(heap, id)->typeId;
  const TypeDescriptor* td = typeId != 0 ? GetTypeDescByID(heap, typeId) : nullptr;
  if (td == nullptr || td->code != kTDArray || td->size < kTDHeadSize + 2) return 0;
  int16 dims;
  std::memcpy(&dims, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  // The result stays between 0 and 8 whatever the descriptor says, which bounds the list sizes
  // worked out from it in ArrayLists.
  return std::clamp(int32(dims), int32(0), int32(8));
}

// Visible Columns (0) or Visible Rows (1), write: whole cells added or taken, the frame grown
// with them, the element moved back into the grid when it falls outside.
static uInt32 ArraySetShown(ObjHeap heap, ObjID id, int32 which, uInt32 asked32) {
  // The upper limit is applied while the value is still unsigned, so 0xFFFFFFFF becomes 16000 and
  // not -1. A request for 0 becomes 1, since at least one cell stays visible.
  const int32 asked = std::clamp(int32(std::min<uInt32>(asked32, 16000u)), int32(1), int32(16000));
  ArrayObject* a = PanelObj<ArrayObject>(heap, id);
  // The object stores the last visible column and row, one less than the number shown. The counts
  // are used here and the stored form is adjusted by differences further down.
  const int32 cols = a->visibleCols + 1, rows = a->visibleRows + 1;
  int32 askedCols = which == 0 ? asked : -1, askedRows = which == 1 ? asked : -1;
  // A one-dimensional array showing 5 rows and 1 column ignores a request for columns. If it shows
  // a single cell either direction is open: asking for 4 rows makes askedRows 4 against -1, so the
  // column request is dropped and the array grows downward.
  if (ArrayDims(heap, id) == 1) {
    // One direction only: the one the array already extends in, else the larger request.
    if (rows > cols) {
      askedCols = -1;
    } else if (cols > rows || askedRows <= askedCols) {
      askedRows = -1;
    } else {
      askedCols = -1;
    }
  }
  a = PanelObj<ArrayObject>(heap, id);
  const int32 dc = askedCols >= 0 ? askedCols - cols : 0, dr = askedRows >= 0 ? askedRows - rows : 0;
  if (dc == 0 && dr == 0) return 0;
  const ObjID elem = a->element;
  const ObjID frame = OFindPart(heap, id, kPartContainerFrame, 0);
  if (elem == 0 || !ObjIDInUse(heap, elem, int32(sizeof(PanelObjHeader))) || frame == 0) return 0;
  Rect cell = ObjHdr(heap, elem)->bounds;
  // With flag 0x40000 set the cell is taken one unit larger on each side than the element's
  // bounds, so the step from cell to cell is 2 more than the element's width and height.
  if (ObjHdr(heap, id)->flags & 0x40000) RectInset(&cell, -1, -1);
  const int32 w = cell.right - cell.left, h = cell.bottom - cell.top;
  if (w <= 0 || h <= 0) return 0;
  // The change is trimmed a cell at a time until the frame fits. With cells 40 wide, a right edge
  // at 15920 and 3 more columns, dh starts at 120 and reaches 16040, so it drops to 80 and two
  // columns are added.
  const Rect fr = ObjHdr(heap, frame)->bounds;
  // Whole cells, kept inside +-16000.
  int32 dh = dc * w, dv = dr * h;
  while (dh != 0 && (fr.right + dh > 16000 || fr.left + dh < -16000)) dh -= dh > 0 ? w : -w;
  while (dv != 0 && (fr.bottom + dv > 16000 || fr.top + dv < -16000)) dv -= dv > 0 ? h : -h;
  if (dh / w == 0 && dv / h == 0) return 0;
  (void)OInval(heap, id, 0);
  a = PanelObj<ArrayObject>(heap, id);
  a->visibleCols = int16(a->visibleCols + dh / w);
  a->visibleRows = int16(a->visibleRows + dv / h);
  int32 moveH = 0, moveV = 0;
  // The element object stands in one of the visible cells. If that column is cut off it goes back
  // to column 0: standing in column 4 with cells 40 wide, it moves by -160. Rows are treated the
  // same way.
  if (a->elemCol > a->visibleCols) {
    moveH = -w * a->elemCol;
    a->elemCol = 0;
  }
  if (a->elemRow > a->visibleRows) {
    moveV = -h * a->elemRow;
    a->elemRow = 0;
  }
  if (moveH != 0 || moveV != 0)
    (void)OOffset(heap, elem, uInt32(uInt16(int16(moveV))) | uInt32(uInt16(int16(moveH))) << 16);
  Rect grown = fr;
  grown.right = int16(grown.right + dh);
  grown.bottom = int16(grown.bottom + dv);
  (void)OSetBounds(heap, frame, &grown, 0);
  (void)OSetBounds(heap, id, nullptr, int32(kPartContainerFrame));
  (void)OInval(heap, id, 0);
  return 0x30080;
}

// A one-dimensional array of numbers.
static bool NumericArrayOf(const TypeDescriptor* td, const TypeDescriptor** elem) {
  for (uInt8 code = kTDI8; code <= kTDU64; ++code)
    if (ArrayOf(td, code, elem)) return true;
  return false;
}

// Index Values (3), Range Start (4), Range Size (5): the three i32 lists of the array's item in
// the data space (index, start, end), one entry per dimension.
static uInt32 ArrayLists(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 i) {
  const TypeDescriptor* elem = nullptr;
  if (!NumericArrayOf(ReqType(req), &elem)) {
    NoFit("arrayattr", req->index);
    return 0;
  }
  Handle ds = GetFPDataSpace(heap);
  // itemOffset leads to a record of three handles in the panel's data space, 12 bytes in all. The
  // sum below is made in 64 bits so that a large offset cannot wrap.
  const int32 rec = int32(PanelObj<ArrayObject>(heap, id)->itemOffset);
  // The item and its lists are checked, not trusted: a panel without them answers 0x10 with a
  // debug line instead of reaching the failure routine.
  if (ds == nullptr || *ds == nullptr || rec <= 0 || int64_t(rec) + 12 > DZGetHandleSize(ds)) {
    DbgPrintf("arrayattr: the array has no data-space item");
    return 0x10;
  }
  const int32 dims = ArrayDims(heap, id);
  Handle lists[3];
  std::memcpy(lists, *ds + rec, 12);
  for (Handle l : lists) {
    int32 n = 0;
    // The list's size is checked before its count is read. A list that fails any of these tests
    // leaves n at 0 and is refused below, unless the array has no dimensions, in which case no
    // entry is read.
    if (l != nullptr && *l != nullptr && DZCheckHandle(l) == kNoErr && DZGetHandleSize(l) >= 4 + 4 * dims)
      std::memcpy(&n, *l, 4);
    if (n < dims) {
      DbgPrintf("arrayattr: an index list of the array is missing or shorter than its %ld dimensions", long(dims));
      return 0x10;
    }
  }
  auto entry = [&](int32 list, int32 k) {
    int32 v;
    std::memcpy(&v, *lists[list] + 4 + 4 * k, 4);
    return v;
  };
  auto put = [&](int32 list, int32 k, int32 v) { std::memcpy(*lists[list] + 4 + 4 * k, &v, 4); };
  const int32 esize = TypeDataSize(elem);
  Handle* slot = reinterpret_cast<Handle*>(req->data);
  if (req->get) {
    int32 old = 0;
    if (!CallerArray(*slot, esize, &old)) return 0;
    if (*slot == nullptr) {
      *slot = DZNewHandleClear(4 + esize * dims);
      if (*slot == nullptr) return 0x10;
    } else if (DZSetHandleSizeClear(*slot, 4 + esize * dims) != kNoErr) {
      return 0x10;
    }
    std::memcpy(**slot, &dims, 4);
    for (int32 k = 0; k < dims; ++k) {
      // The range size is not stored. It is the end list minus the start list, and a write of it
      // changes the end.
      const uInt32 v = uInt32(i == 3 ? entry(0, k) : i == 4 ? entry(1, k) : entry(2, k) - entry(1, k));
      (void)PutNumAt(elem, **slot + 4 + esize * k, kNumU32, &v);
    }
    return 0;
  }
  int32 given = 0;
  if (!CallerArray(*slot, esize, &given)) {
    NoFit("arrayattr", req->index);
    return 0;
  }
  bool changed = false;
  // Values beyond the array's dimensions are ignored, and dimensions for which no value was given
  // keep theirs.
  for (int32 k = 0; k < std::min(dims, given); ++k) {
    uInt32 u = 0;
    (void)GetNumAt(elem, **slot + 4 + esize * k, kNumU32, &u);
    // A value with the top bit set reads as negative and becomes 0, so no index, start or size is
    // stored below zero by this route.
    const int32 v = std::max(int32(u), int32(0));
    if (i == 3) {
      if (entry(0, k) != v) put(0, k, v), changed = true;
    } else if (i == 4) {
      const int32 start = entry(1, k), size = entry(2, k) - start;
      // Moving the start keeps the size, so the end moves with it. With start 2 and end 7, a new
      // start of 10 gives end 15. Both old values are read before either is written.
      if (start != v) put(2, k, v + size), put(1, k, v), changed = true;
    } else if (entry(2, k) != entry(1, k) + v) {
      put(2, k, entry(1, k) + v), changed = true;
    }
  }
  if (!changed) return 0;
  (void)OInval(heap, id, 1);
  if (const ObjID index = OFindPart(heap, id, kPartIndexFrame, 0)) (void)OInval(heap, index, 0);
  return 0x30000;
}

uInt32 arrayattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  const int32 i = req->index;
  // The object must be large enough for an ArrayObject before its fields are read. A smaller one
  // leaves the request unanswered.
  if (!ObjIDInUse(heap, id, int32(sizeof(ArrayObject)))) return 0;
  const TypeDescriptor* td = ReqType(req);
  if (i == 0 || i == 1) {
    const ArrayObject* a = PanelObj<ArrayObject>(heap, id);
    uInt32 shown = uInt32((i == 0 ? a->visibleCols : a->visibleRows) + 1);
    if (req->get) {
      if (!PutNumAt(td, req->data, kNumU32, &shown)) NoFit("arrayattr", i);
      return 0;
    }
    if (!GetNumAt(td, req->data, kNumU32, &shown)) {
      NoFit("arrayattr", i);
      return 0;
    }
    return ArraySetShown(heap, id, i, shown);
  }
  if (i == 2) {
    bool visible = false;
    const ObjID parts = PanelObj<DataDisplayObject>(heap, id)->parts;
    // The index display counts as visible when at least one of the parts with this id is not
    // hidden. A write then switches that group and the parts with id 8002 together.
    for (int32 k = 0, n = parts != 0 ? OListCount(heap, parts) : 0; k < n; ++k) {
      const ObjID p = OListAt(heap, parts, k);
      if (p != 0 && ObjHdr(heap, p)->partId == kPartIndexFrame && !(ObjHdr(heap, p)->flags & kObjHidden))
        visible = true;
    }
    if (req->get) {
      if (!PutBoolAt(td, req->data, visible)) NoFit("arrayattr", i);
      return 0;
    }
    bool want;
    if (!GetBoolAt(td, req->data, &want)) {
      NoFit("arrayattr", i);
      return 0;
    }
    if (want == visible) return 0;
    (void)SetPartsVisible(heap, id, kPartIndexFrame, want ? 1 : 0);
    (void)SetPartsVisible(heap, id, 8002, want ? 1 : 0);
    return 0x30080;
  }
  if (i >= 3 && i <= 5) return ArrayLists(heap, id, req, i);
  return BadIndex("arrayattr", i);
}

uInt32 snumattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  int32 i = req->index;
  // Just the width can be set here, so this is a single index with which 1 and not a triple. The
  // caller's type is then a plain number.
  if (i == 0) return c.Size(kPartTextDisplay, 1);
  if (i >= 1 && i <= 3) return c.Format(i - 1);
  if (i >= 4 && i <= 6) return c.TextColors(kPartTextDisplay, i - 4);
  return BadIndex("snumattr", i);
}

// The ring's item strings (part 12's list) to and from the caller's array of strings.
static uInt32 RingStrings(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  if (!ArrayOf(ReqType(req), kTDString)) {
    NoFit("ringattr", req->index);
    return 0;
  }
  ObjID part = OFindPart(heap, id, kPartItemTexts, 0);
  if (part == 0 || ObjClassOf(heap, part) != kClassMultiLabel) return 0;
  Handle list = PanelObj<MultiLabelObject>(heap, part)->itemTexts;
  if (list == nullptr || *list == nullptr) return 0;
  int32 c;
  std::memcpy(&c, *list, 4);
  Handle* slot = reinterpret_cast<Handle*>(req->data);
  if (req->get) return PutStringList(list, c, slot);
  uInt32 typeId = PanelObj<DataDisplayObject>(heap, id)->typeId;
  const TypeDescriptor* own = typeId != 0 ? GetTypeDescByID(heap, typeId) : nullptr;
  // When the ring's own type is an enumeration the strings can be read, which was done above, but
  // a write is ignored.
  if (own != nullptr && own->code >= kTDEnumU8 && own->code <= kTDEnumU32) return 0;
  Handle arr = *slot;
  int32 n = 0;
  if (!CallerArray(arr, 4, &n)) {
    NoFit("ringattr", req->index);
    return 0;
  }
  bool changed = false;
  if (n <= 0) {
    PStr first = StrListGet(list, 0);
    // A list that holds one empty string already counts as empty, so writing an empty array to it
    // again causes no redraw.
    if (!(c == 1 && first != nullptr && first[0] == 0)) {
      StrListEmpty(list);
      changed = true;
    }
  } else {
    for (int32 i = 0; i < n; ++i) {
      uInt8 text[256];
      CallerString(arr, i, text);
      const int32 len = text[0];
      // Positions the list already has are overwritten in place, and further ones are inserted at
      // i, which is then the end of the list because i goes up one at a time from c.
      if (i < c) {
        PStr cur = StrListGet(list, i);
        if (cur != nullptr && cur[0] == text[0] && std::memcmp(cur + 1, text + 1, size_t(len)) == 0) continue;
        if (StrListSet(list, text, i) != kNoErr) return 0x10;
      } else if (StrListInsert(list, text, i) != kNoErr) {
        return 0x10;
      }
      changed = true;
    }
    // Surplus strings are deleted from the last one backward, so a deletion does not shift those
    // still to be removed. With 5 old and 3 new strings, index 4 goes first and then 3.
    for (int32 i = c - 1; i >= n; --i) {
      if (StrListDelete(list, i) != kNoErr) return 0x10;
      changed = true;
    }
  }
  if (!changed) return 0;
  ObjHdr(heap, part)->flags |= 0x80000;
  (void)OInval(heap, part, 0);
  return 0x30000;
}

uInt32 ringattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  int32 i = req->index;
  // The twelve indices before the strings are four triples: the size, the format and two sets of
  // text colours. The array of strings is one index, because only clusters add their members to
  // the count.
  if (i >= 0 && i <= 2) return c.Size(kPartMain, i);
  if (i >= 3 && i <= 5) return c.Format(i - 3);
  if (i >= 6 && i <= 8) return c.TextColors(kPartItemTexts, i - 6);
  if (i >= 9 && i <= 11) return c.TextColors(kPartTextDisplay, i - 9);
  if (i == 12) return RingStrings(heap, id, req);
  return BadIndex("ringattr", i);
}

uInt32 colorNum(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  int32 i = req->index;
  if (i >= 0 && i <= 2) return c.Size(kPartColor, i);
  return BadIndex("colorNum", i);
}

uInt32 sRampattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  int32 i = req->index;
  if (i >= 0 && i <= 2) return c.Size(kPartColor, i);
  if (i >= 3 && i <= 5) return c.Format(i - 3);
  if (i >= 6 && i <= 8) return c.TextColors(kPartTextDisplay, i - 6);
  if (i == 9) {
    // The first id answers a read for the whole scale, and a write goes to all four.
    static constexpr int32 kScaleParts[] = {69, 8013, 8012, kPartScale};
    return c.Visible(kScaleParts, 4);
  }
  if (i == 10) {
    static constexpr int32 kDigital[] = {kPartTextDisplay};
    return c.Visible(kDigital, 1);
  }
  // Sixteen indices are handed on to the graph part routines, renumbered from 0, so index 11 here
  // is their 0 and index 26 their 15.
  if (i >= 11 && i <= 26) {
    return req->get ? GetGraphPartAttr(heap, id, kPartScale, 0, i - 11, c.td(), req->data)
                    : SetGraphPartAttr(heap, id, kPartScale, 0, i - 11, c.td(), req->data, int32(req->hiddenOnPath),
                                       int32(req->greyedOnPath));
  }
  return BadIndex("sRampattr", i);
}

uInt32 slideattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  int32 i = req->index;
  // Rows 4 to 6 act on the needle that is active at this moment, so a program sets the active
  // slider in row 3 before it changes the colours of that slider.
  int32 active = int32(PanelObj<SlideObject>(heap, id)->needleIndex);
  if (i >= 0 && i <= 2) return c.Size(kPartMain, i);
  if (i == 3) {
    if (req->get) {
      if (!PutNumAt(c.td(), req->data, kNumI32, &active)) NoFit("slideattr", i);
      return 0;
    }
    int32 n;
    if (!GetNumAt(c.td(), req->data, kNumI32, &n)) {
      NoFit("slideattr", i);
      return 0;
    }
    uInt32 typeId = PanelObj<DataDisplayObject>(heap, id)->typeId;
    const TypeDescriptor* own = typeId != 0 ? GetTypeDescByID(heap, typeId) : nullptr;
    // A slide whose type is a cluster has one slider for each member, any other has a single one.
    // That bounds the index below, so a slide with 2 members takes 0 and 1.
    int32 sliders = 1;
    if (own != nullptr && own->code == kTDCluster) {
      int16 count;
      std::memcpy(&count, reinterpret_cast<const uInt8*>(own) + kTDHeadSize, 2);
      sliders = count;
    }
    if (n < 0 || n >= sliders || n == active) return 0;
    return uInt32(SetActiveSlider(heap, id, n));
  }
  if (i >= 4 && i <= 6) return c.PartColors(kPartNeedle, active, i - 4);
  if (i >= 7 && i <= 18) {
    // With flag 0x100000 set on the slide, scale writes are ignored except in rows 16 and 18.
    // Reads are not affected.
    if (!req->get && (ObjHdr(heap, id)->flags & 0x100000) && i != 16 && i != 18) return 0;
    return req->get ? GetScaleAttr(heap, id, kPartScale, 0, i - 7, c.td(), req->data)
                    : SetScaleAttr(heap, id, kPartScale, 0, i - 7, c.td(), req->data);
  }
  return BadIndex("slideattr", i);
}

uInt32 moreslideattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  int32 i = req->index;
  int32 active = int32(PanelObj<SlideObject>(heap, id)->needleIndex);
  // Both rows below work on the fill of the active slider. The part may be missing, in which case
  // reads answer 0 and writes do nothing.
  ObjID fill = OFindPart(heap, id, kPartSlideFill, active);
  if (i == 0) {
    uInt32 f = fill != 0 ? ObjHdr(heap, fill)->flags : 0;
    // A missing or hidden fill is mode 0. Otherwise the mode is one more than the two flag bits 22
    // and 23, so bits of value 2 read as mode 3.
    int32 mode = (fill == 0 || (f & kObjHidden)) ? 0 : 1 + int32((f >> 22) & 3);
    if (req->get) {
      if (!PutNumAt(c.td(), req->data, kNumI32, &mode)) NoFit("moreslideattr", i);
      return 0;
    }
    int32 v;
    if (!GetNumAt(c.td(), req->data, kNumI32, &v)) {
      NoFit("moreslideattr", i);
      return 0;
    }
    if (fill == 0 || v < 0 || v > 4) return 0;
    // The attribute's 0 stands for no fill, which SetSlideFillMode receives as 5. The values 1 to
    // 4 go through unchanged.
    return uInt32(SetSlideFillMode(heap, id, active, v == 0 ? 5 : v, 0));
  }
  if (i == 1) {
    if (req->get) {
      uInt32 back =
          fill != 0 && KindOf(heap, fill) == kKindCosmetic ? PanelObj<CosmeticObject>(heap, fill)->background : 0;
      if (!PutNumAt(c.td(), req->data, kNumU32, &back)) NoFit("moreslideattr", i);
      return 0;
    }
    if (fill == 0 || KindOf(heap, fill) != kKindCosmetic) return 0;
    uInt32 col;
    if (!GetNumAt(c.td(), req->data, kNumU32, &col)) {
      NoFit("moreslideattr", i);
      return 0;
    }
    if (col > 0x1000000) return 0;
    const CosmeticObject* co = PanelObj<CosmeticObject>(heap, fill);
    // A fill has the same foreground and background, so both are compared and both are set.
    // Reading can then return the background alone.
    if (co->foreground == col && co->background == col) return 0;
    // The fill's own colours, then the slide's record of its part 31 (both through the
    // set-colours methods, which redraw).
    (void)OSetColors(heap, fill, 0, 0, col, col, 0x50300);
    (void)OSetColors(heap, id, kPartSlideFill, active, col, col, 0x50300);
    req->replyPartId = kPartSlideFill;
    req->replyPartOrd = active;
    return 0x20100;
  }
  return BadIndex("moreslideattr", i);
}

}  // extern "C"

// ---- Strings and paths ----

namespace {

constexpr uInt32 kTModeScrollBars = 0x1000;
// Text mode bits a display mode rewrites (besides password and hexadecimal).
constexpr uInt32 kTModeCodesBits = 0x1 | 0x2 | 0x4 | 0x8;

// First Line, Selection and Display Mode of part 11 (the rows the string and path levels share).
uInt32 TextFirstLine(ObjHeap heap, ObjID part, TextRecord t, ObjAttrRequest* req, const char* level) {
  const TypeDescriptor* td = ReqType(req);
  if (req->get) {
    uInt32 line = 0;
    (void)TGetScrollLine(t, &line);
    int32 v = int32(line);
    if (!PutNumAt(td, req->data, kNumI32, &v)) NoFit(level, req->index);
    return 0;
  }
  uInt32 v;
  if (!GetNumAt(td, req->data, kNumU32, &v)) {
    NoFit(level, req->index);
    return 0;
  }
  // A result of 0 from the scroll call is taken as no change, and the part is not invalidated.
  if (TScrollToLine(t, int32(v), 1, 0) == 0) return 0;
  (void)OInval(heap, part, 1);
  return 0x30000;
}

uInt32 TextSelection(ObjHeap heap, ObjID part, TextRecord t, ObjAttrRequest* req, int32 which, const char* level) {
  uInt32 start = 0, end = 0;
  (void)TGetSelection(t, &start, &end);
  int32 s = int32(start), e = int32(end);
  if (req->get) {
    if (!PutPair(req, which, kNumI32, &s, &e)) NoFit(level, req->index);
    return 0;
  }
  int32 ns = s, ne = e;
  if (!GetPair(req, which, kNumI32, &ns, &ne)) {
    NoFit(level, req->index);
    return 0;
  }
  if (ns == s && ne == e) return 0;
  TSetSelection(t, ns, ne);
  // The selection is read back because the text may settle on other limits than those asked for,
  // for instance past its end. If the outcome equals the old selection there is nothing to redraw.
  uInt32 as = 0, ae = 0;
  (void)TGetSelection(t, &as, &ae);
  if (as == start && ae == end) return 0;
  (void)OInval(heap, part, 1);
  return 0x30000;
}

int32 DisplayModeOf(uInt32 partFlags, uInt32 mode) {
  // The escaped display is a flag of the part, while password and hexadecimal are bits of the text
  // mode, so both have to be looked at. The part flag wins if more than one is set.
  if (partFlags & kLabelEscaped) return 1;
  if (mode & kTModePassword) return 2;
  if (mode & kTModeHex) return 3;
  return 0;
}

uInt32 TextDisplayMode(ObjHeap heap, ObjID part, TextRecord t, ObjAttrRequest* req) {
  const TypeDescriptor* td = ReqType(req);
  uInt32 flags = ObjHdr(heap, part)->flags, mode = TGetMode(t);
  if (req->get) {
    // Written as a 32-bit word whatever the caller's type (diagrams read it into one).
    const uInt32 v = uInt32(DisplayModeOf(flags, mode));
    std::memcpy(req->data, &v, 4);
    return 0;
  }
  uInt32 v;
  if (!GetNumAt(td, req->data, kNumU32, &v)) {
    NoFit("stringattr", req->index);
    return 0;
  }
  if (v > 3) return 0;
  const uInt32 both = mode & (kTModePassword | kTModeHex);
  const bool escaped = (flags & kLabelEscaped) != 0;
  // Tells whether the flag and the two mode bits differ in any way from what the asked mode needs.
  // For mode 2 nothing is due when the password bit alone is set and the part is not escaped.
  bool due;
  switch (v) {
    case 0: due = both != 0 || escaped; break;
    case 1: due = both != 0 || !escaped; break;
    case 2: due = both != kTModePassword || escaped; break;
    default: due = both != kTModeHex || escaped; break;
  }
  if (!due) return 0;
  // The text being edited under key focus keeps its mode.
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root != nullptr && root->focusText != nullptr && root->focusText == t) return 0;
  // The bits of all the display modes are cleared first and those of the new mode added after, so
  // nothing of the old mode is left. Bits outside this group, such as the scroll bar bit, keep
  // their state.
  uInt32 m = mode & ~(kTModePassword | kTModeHex | kTModeCodesBits);
  if (v == 1) {
    flags |= kLabelEscaped;
    m |= 0x1;
  } else {
    flags &= ~kLabelEscaped;
    m |= 0x4;
    if (v == 2) m |= kTModePassword;
    if (v == 3) m |= kTModeHex;
  }
  ObjHdr(heap, part)->flags = flags;
  TSetMode(t, m, 0);
  (void)OInval(heap, part, 0);
  return 0x30000;
}

// The rows 0-6 of both levels: Text Size, First Line, Selection. 0 when i is none of them.
bool TextCommonRow(LevelCtx& c, int32 i, const char* level, uInt32* r) {
  // The result says whether the row belongs to this group, not whether it succeeded. A part
  // without text still answers true with *r at 0, so the caller does not go on to report a bad
  // index.
  if (i >= 0 && i <= 2) {
    *r = c.Size(kPartText, i);
    return true;
  }
  if (i < 3 || i > 6) return false;
  ObjID part = OFindPart(c.heap, c.id, kPartText, 0);
  TextRecord t = part != 0 ? PartText(c.heap, part) : nullptr;
  if (t == nullptr) {
    *r = 0;
    return true;
  }
  *r = i == 3 ? TextFirstLine(c.heap, part, t, c.req, level) : TextSelection(c.heap, part, t, c.req, i - 4, level);
  return true;
}

}  // namespace

extern "C" {

uInt32 stringattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  const int32 i = req->index;
  uInt32 r = 0;
  if (TextCommonRow(c, i, "stringattr", &r)) return r;
  if (i >= 9 && i <= 11) return c.TextColors(kPartText, i - 9);
  if (i == 7 || i == 8) {
    ObjID part = OFindPart(heap, id, kPartText, 0);
    TextRecord t = part != 0 ? PartText(heap, part) : nullptr;
    if (t == nullptr) return 0;
    if (i == 7) return TextDisplayMode(heap, part, t, req);
    const uInt32 mode = TGetMode(t);
    const bool shown = (mode & kTModeScrollBars) != 0;
    if (req->get) {
      if (!PutBoolAt(c.td(), req->data, shown)) NoFit("stringattr", i);
      return 0;
    }
    bool want;
    if (!GetBoolAt(c.td(), req->data, &want)) {
      NoFit("stringattr", i);
      return 0;
    }
    if (want == shown) return 0;
    // The bit is flipped, which is enough because want differs from the present state. The other
    // mode bits are passed back as they were read.
    TSetMode(t, mode ^ kTModeScrollBars, 0);
    (void)OInval(heap, part, 0);
    return 0x30000;
  }
  return BadIndex("stringattr", i);
}

uInt32 pictattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  const int32 i = req->index;
  if (i >= 0 && i <= 2) return c.Size(kContentRectID, i);
  if (i == 3) {
    constexpr uInt32 kPictKeepsDrawing = 0x20000;  // new drawing adds to the picture
    const bool keeps = (ObjHdr(heap, id)->flags & kPictKeepsDrawing) != 0;
    if (req->get) {
      // Reading gives 0 or 2. The value 1 is an action, emptying the picture once, and is not kept
      // as a state.
      const int32 v = keeps ? 2 : 0;
      if (!PutNumAt(c.td(), req->data, kNumI32, &v)) NoFit("pictattr", i);
      return 0;
    }
    int32 v;
    if (!GetNumAt(c.td(), req->data, kNumI32, &v)) {
      NoFit("pictattr", i);
      return 0;
    }
    if (v == 1) {
      // Empty the picture now: its stream becomes an empty one; the erase mode stays.
      auto* slot = reinterpret_cast<Handle*>(uintptr_t(uInt32(OGetData(heap, id, ObjID(0), kGetDataValue, nullptr))));
      // If the picture's data cannot be reached or resized, this leaves before the image is
      // disposed, so the old drawing stays consistent with its data.
      if (slot == nullptr || *slot == nullptr || DZSetHandleSize(*slot, 4) != kNoErr) return 0;
      std::memset(**slot, 0, 4);
    } else if (!((v == 2 && !keeps) || (v == 0 && keeps))) {
      return 0;
    } else {
      ObjHdr(heap, id)->flags ^= kPictKeepsDrawing;
    }
    PictureObject* po = PanelObj<PictureObject>(heap, id);
    // The image made from the old drawing is released and its number cleared, so the field does
    // not keep naming an image that is gone. The object is then invalidated to be drawn from its
    // data.
    if (po->word40 != 0) (void)IDispose(ImageNumber(po->word40));
    PanelObj<PictureObject>(heap, id)->word40 = 0;
    (void)OInval(heap, id, 1);
    return 0x30000;
  }
  if (i == 4) {
    // Mouse: the last mouse event the picture's event method saw over it, relative to its
    // drawing area, with the shift, command, option and control modifiers; a picture that was
    // not under it reads (-1, -1) and no modifiers. Writes are ignored.
    if (!req->get) return 0;
    const TypeDescriptor* pos;
    const TypeDescriptor* mods;
    Ptr pp, mp;
    if (!MemberAt(c.td(), req->data, 0, &pos, &pp) || !MemberAt(c.td(), req->data, 1, &mods, &mp)) {
      NoFit("pictattr", i);
      return 0;
    }
    const PictMouseState* mouse = PictMouse();
    const bool over = mouse->heap == heap && mouse->object == id && id != 0;
    int32 h = -1, v = -1;
    // The event is recorded once for all pictures, so heap and object must both match before it is
    // used. Otherwise -1, -1 and four false modifiers are written.
    if (over) {
      const ObjID area = OFindPart(heap, id, kContentRectID, 0);
      const Rect at = area != 0 ? ObjHdr(heap, area)->bounds : ObjHdr(heap, id)->bounds;
      h = int32(mouse->where.h) - at.left;
      v = int32(mouse->where.v) - at.top;
    }
    if (!PutPairTD(pos, pp, 0, kNumI32, &h, &v)) NoFit("pictattr", i);
    static constexpr uInt32 kModifierBits[4] = {0x40, 0x2, 0x20, 0x1};
    // The order of the bits is that of the members in the caller's modifier cluster. Members that
    // are missing or not boolean are passed over without a message.
    for (int32 k = 0; k < 4; ++k) {
      const TypeDescriptor* b;
      Ptr bp;
      if (MemberAt(mods, mp, k, &b, &bp)) (void)PutBoolAt(b, bp, over && (mouse->modifiers & kModifierBits[k]) != 0);
    }
    return 0;
  }
  // The level counts the members of Mouse too but serves only the whole cluster.
  DbgPrintf("bad index in pictattr %ld", long(i));
  return 0;
}

uInt32 pathattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  LevelCtx c{heap, id, req};
  const int32 i = req->index;
  uInt32 r = 0;
  // Paths share rows 0 to 6 with strings but have no display mode or scroll bar row, so their text
  // colours start at 7 and not at 9.
  if (TextCommonRow(c, i, "pathattr", &r)) return r;
  if (i >= 7 && i <= 9) return c.TextColors(kPartText, i - 7);
  return BadIndex("pathattr", i);
}

}  // extern "C"

extern "C" {

uInt32 DDOOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op) {
  // The base level starts the reply at 0 and comes first for the classes below, so the attributes
  // common to all controls keep the lowest indices.
  return Level(kAttrLevelDDO, 0, heap, id, req, op);
}
// A class method first runs the base level, then its own with the same request. By then the index
// is -1 if the base served it, or already reduced by the base count, so the order of the two calls
// defines the numbering. Replies are merged through r.
#define QX_LEVEL_METHOD(name, level)                                   \
  uInt32 name(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op) { \
    uInt32 r = DDOOAttrMethod(heap, id, req, op);                      \
    return Level(level, r, heap, id, req, op);                         \
  }
QX_LEVEL_METHOD(BoolOAttrMethod, kAttrLevelBoolean)
QX_LEVEL_METHOD(NumOAttrMethod, kAttrLevelNumeric)
QX_LEVEL_METHOD(RingOAttrMethod, kAttrLevelRing)
QX_LEVEL_METHOD(CBoxOAttrMethod, kAttrLevelColorBox)
QX_LEVEL_METHOD(CRampOAttrMethod, kAttrLevelColorRamp)
QX_LEVEL_METHOD(SlideCommonOAttrMethod, kAttrLevelSlide)
QX_LEVEL_METHOD(StringOAttrMethod, kAttrLevelString)
QX_LEVEL_METHOD(PathOAttrMethod, kAttrLevelPath)
QX_LEVEL_METHOD(ArrayOAttrMethod, kAttrLevelArray)
QX_LEVEL_METHOD(PictOAttrMethod, kAttrLevelPicture)
QX_LEVEL_METHOD(TableOAttrMethod, kAttrLevelTable)
QX_LEVEL_METHOD(ListboxOAttrMethod, kAttrLevelListbox)
#undef QX_LEVEL_METHOD

uInt32 SlideOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op) {
  // Three levels in a row: control, the level shared with knobs, and the one for slides alone.
  // KnobOAttrMethod stops after the second, so an index beyond it stays unserved for a knob.
  uInt32 r = SlideCommonOAttrMethod(heap, id, req, op);
  return Level(kAttrLevelSlideOnly, r, heap, id, req, op);
}
uInt32 KnobOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op) {
  return SlideCommonOAttrMethod(heap, id, req, op);
}

uInt32 GraphOAttrMethod(ObjHeap heap, ObjID id, ObjAttrRequest* req, int32 op) {
  uInt32 r = DDOOAttrMethod(heap, id, req, op);
  if (op == 0 || req->index == -1) return r;
  int32 kind = PanelObj<GraphObject>(heap, id)->kind;
  AttrLevel level;
  int32 n;
  // The range 104 to 106 lies inside 101 to 199, so it has to be tested first.
  if (kind >= 104 && kind <= 106) {
    level = kAttrLevelIChart;
    n = LevelCount(level);
  } else if (kind >= 101 && kind <= 199) {
    level = kAttrLevelChart;
    // This level serves one index more than its type counts, so the index equal to the count still
    // reaches the chart handler.
    n = LevelCount(level) + 1;
  } else if (kind == 3 || kind == 4) {
    level = kAttrLevelIGraph;
    n = LevelCount(level);
  } else {
    level = kAttrLevelGraph;
    n = LevelCount(level);
  }
  // Graphs of kind 100 and below have the cursor level behind their own. With n at 30, index 34 is
  // not the graph's, becomes 4 and goes to the cursor level. For other kinds ServeLevel rebases
  // the index and the request stays unserved.
  if ((req->index < 0 || req->index >= n) && kind <= 100) {
    req->index = int32(uInt32(req->index) - uInt32(n));
    return Level(kAttrLevelCursor, r, heap, id, req, op);
  }
  return ServeLevel(level, n, r, heap, id, req, op);
}

}  // extern "C"

namespace {

// One request of CtlAttrAccess, as the entry received it.
struct AttrCall {
  ObjHeap heap;
  ObjID object;
  Handle typeBlock;
  int32 typeOffset, get, updateNow, index;
  Ptr data;
};

// The request's steps, on the user-interface thread.
void AttrAccessHere(AttrCall& c) {
  ObjHeap heap = c.heap;
  const ObjID object = c.object;
  // Requests come from compiled code: a heap, object or descriptor that is not what it must
  // be is refused before anything changes.
  if (!IsPanelHeap(heap) || ObjCheckID(heap, object) != kNoErr || ObjClassOf(heap, object) == 0 ||
      !RequestTypeFits(c.typeBlock, c.typeOffset) || c.data == nullptr) {
    DbgPrintf("CtlAttrAccess: refused request for object %lx", static_cast<unsigned long>(object));
    return;
  }
  ResType kind = KindOf(heap, object);
  if (kind != kKindDDO && kind != kKindCosmetic && kind != kKindScale) return;
  // From here on the function must reach the line that restores gObjPathTop, including when no
  // path can be built, or the path stack would keep this request's frames on top.
  ObjPathFrame* previous = PushObjectPath();
  uInt32 hidden = 0, greyed = 0;
  uInt32 reply = 0;
  if (GetPanelObjRef(heap, object, &hidden, &greyed)) {
    ObjHeapHdrExtension* root = HeapRoot(heap);
    VIRecord** vi = reinterpret_cast<VIRecord**>(root->vi);
    // With this flag set in the VI, one word of the VI record and one of the root record are saved
    // before the command and put back after it, so the attribute change leaves no trace in them.
    bool keep = vi != nullptr && *vi != nullptr && ((*vi)->flags & 0x2000) != 0;
    uInt32 viWord = 0, rootWord = 0;
    if (vi != nullptr && *vi != nullptr) {
      (*vi)->flags |= kVIFlagInAttrAccess;
      if (keep) {
        std::memcpy(&viWord, reinterpret_cast<uInt8*>(*vi) + 56, 4);
        std::memcpy(&rootWord, reinterpret_cast<uInt8*>(root) + 88, 4);
      }
    }
    // The request lies at the head of a zeroed command record, so the common steps of the
    // objects' commands along the path read only zeros past it.
    ObjReply record{};
    ObjAttrRequest& req = *reinterpret_cast<ObjAttrRequest*>(&record);
    req.typeBlock = c.typeBlock;
    req.typeOffset = c.typeOffset;
    req.get = c.get;
    // While an earlier change is still waiting for its update, the objects are told not to update
    // at once. The caller's own wish stays in c.updateNow and is looked at again at the end.
    req.updateNow = gUpdatePending ? 0 : c.updateNow;
    req.index = c.index;
    req.data = c.data;
    req.hiddenOnPath = hidden;
    req.greyedOnPath = greyed;
    WindowRef window = root->window;
    WindowRec** savedPort = nullptr;
    // A panel that is not open has no window, and the root window's port is then used so that text
    // and drawing calls have a valid one. WDone restores the saved port.
    WSetup(window != nullptr ? window : WRootWindow(), &savedPort);
    WSavedClip clip{};
    const bool clipped = window != nullptr && (ObjHeapHdr(heap)->flags & kHeapClipToContent) != 0;
    if (clipped) {
      const Rect content = HeapRoot(heap)->contentRect;
      WSetClip(&content, &clip);
    }
    // Command 27 travels down the path just built; the target's oDoit sends itself oAttr and
    // checks the reply.
    reply = uInt32(ODoit(heap, HeapRoot(heap)->top, gObjPathTop, kCmdAttribute, &record));
    // Only a panel with a window gets the clip restored and drawing flushed, and only for it does
    // a reply with 0x20000 mark an update as pending.
    if (window != nullptr) {
      if (reply & 0x20000) {
        SetFunnyQCountdown(0);
        gUpdatePending = 1;
      }
      if (clipped) WRestoreClip(&clip);
      if (gQXPrefs[kPrefFlushDrawing]) (void)DFlush();
    }
    WDone(savedPort);
    // The root record is looked up again because the command may have moved it. The saved word
    // must go into the present record, not to the old address.
    root = HeapRoot(heap);
    if (vi != nullptr && *vi != nullptr) {
      if (keep) {
        std::memcpy(reinterpret_cast<uInt8*>(*vi) + 56, &viWord, 4);
        std::memcpy(reinterpret_cast<uInt8*>(root) + 88, &rootWord, 4);
      }
      (*vi)->flags &= ~kVIFlagInAttrAccess;
    }
    if (reply & 0x10) DbgPrintf("!!! not enough memory for attribute to change");
  }
  // The path is given back before the last steps, which need only the heap. Invalidating the
  // content rectangle does not depend on the object's path.
  gObjPathTop = previous;
  if (c.updateNow) gUpdatePending = 0;
  if (reply & 0x80) InvalContentRect(heap);
}

// The frame's routine for a handed-over request: only the request in flight is served.
intptr_t AttrCallOnUIThread(intptr_t arg) {
  // A message that does not carry the request now being waited for is answered with 0 and its
  // argument is not touched, because arg is an address on the waiting thread's stack.
  if (!WUICallInFlight(AttrCallOnUIThread, arg) || KernelOffUIThread()) return 0;
  AttrAccessHere(*reinterpret_cast<AttrCall*>(arg));
  return 1;
}

}  // namespace

extern "C" {

void CtlAttrAccess(ObjHeap heap, ObjID object, Handle typeBlock, int32 typeOffset, int32 get, int32 updateNow,
                   int32 index, Ptr data) {
  if (heap == nullptr) return;
  // The request is a local of the calling thread and is passed on by address. That works because
  // WHandToUIThread does not return before the other thread is done with it.
  AttrCall call{heap, object, typeBlock, typeOffset, get, updateNow, index, data};
  if (!KernelOffUIThread()) {
    AttrAccessHere(call);
    return;
  }
  // On the execution thread: the user-interface thread runs the whole request while this one
  // waits; no panel, port, path-stack or drawing state is touched here.
  (void)WHandToUIThread("CtlAttrAccess", AttrCallOnUIThread, reinterpret_cast<intptr_t>(&call));
}

}  // extern "C"

int32 AttrLevelType(AttrLevel level) { return kLevelTypes[level]; }

void SetAttrServeProbe(void (*probe)(uInt32 threadId)) { gServeProbe = probe; }

AttrHandler SetAttrHandlerSeam(AttrLevel level, AttrHandler handler) {
  // The handler in effect is returned, which is the built-in one when none was installed. A test
  // can pass that value back to undo its change, or pass null to return to the built-in handler.
  AttrHandler old = HandlerOf(level);
  gHandlers[level] = handler;
  return old;
}
