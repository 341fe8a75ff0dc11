// oSelect (29): operations on the selection carried to every object of a panel (see fpselsup.h).
#include "fpselsup.h"

#include <cstring>
#include <vector>

#include "copy.h"
#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "fpselect.h"
#include "fpinval.h"
#include "instr.h"
#include "listbox.h"
#include "memory.h"
#include "color.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panel.h"
#include "panelobj.h"
#include "panldraw.h"
#include "rangebox.h"
#include "scalesup.h"
#include "setstate.h"
#include "support2.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

extern "C" {
ObjHeap gTransferSourceHeap = nullptr;
}

namespace {

// Change flags of sub 32 (record word 3).
constexpr uInt32 kStyleFont = 0x1, kStyleJust = 0x2, kStyleStyle = 0x4, kStyleWhole = 0x8, kStyleOwnerSelected = 0x10,
                 kStyleKeyFocus = 0x20;
constexpr uInt32 kTransferDataOp = 0x100000;
constexpr uInt32 kPasteTypeDifferences = 0x7FC0;
constexpr uInt32 kModNewCopy = 0x80000001u, kModMovedIn = 0x80000008u, kModMoved = 0x80001000u, kModRefit = 0x80000400u;

bool Usable(ObjHeap heap, ObjID obj, int32 size = int32(sizeof(PanelObjHeader))) {
  return obj != 0 && ObjIDInUse(heap, obj, size);
}
void ReplyOwn(ObjHeap heap, ObjID obj, ObjReply* r) {
  r->partId = ObjHdr(heap, obj)->partId;
  r->ordinal = ObjHdr(heap, obj)->ordinal;
}
void Modified(ObjHeap heap, uInt32 kind) {
  MarkDocModified(reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi), reinterpret_cast<Handle>(heap), kind);
}
// A copy of a list's entries, so that changes to the list during a walk do not matter.
std::vector<ObjID> Entries(ObjHeap heap, ObjID list) {
  std::vector<ObjID> v;
  if (!Usable(heap, list, int32(sizeof(ObjList)))) return v;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) v.push_back(OListAt(heap, list, i));
  return v;
}
// Whether the object is the key-focus object (or owns it) and the record asks for it too.
bool KeyFocusAsked(ObjHeap heap, ObjID obj, const ObjReply* r) {
  if (!(r->words[0] & kStyleKeyFocus)) return false;
  const ObjID focus = HeapRoot(heap)->keyFocus;
  return focus != 0 && (focus == obj || (Usable(heap, focus) && ObjHdr(heap, focus)->owner == obj));
}
// Sub 32 acts on this object: it is selected, an owner is, or it holds key focus and 0x20 asks.
bool StyleActs(ObjHeap heap, ObjID obj, int32 sub, const ObjReply* r) {
  return sub == 32 && r->words[0] != 0 &&
         (IsSelected(heap, obj) || (r->words[0] & kStyleOwnerSelected) || KeyFocusAsked(heap, obj, r));
}

// Sends the message to the parts from the last to the first, each through the reply check; 0x10
// added to the change flags for them while the object itself is selected.
uInt32 PassToParts(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r, bool selected) {
  const uInt32 saved = r->words[0];
  if (selected && sub == 32) r->words[0] |= kStyleOwnerSelected;
  uInt32 result = 0;
  const std::vector<ObjID> parts = Entries(heap, PanelObj<DataDisplayObject>(heap, obj)->parts);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!Usable(heap, *it)) continue;
    const int32 one = OSelect(heap, *it, sub, r);
    result |= uInt32(DDOCheckReply(heap, obj, 0, r->partId, one));
  }
  r->words[0] = saved;
  return result;
}

// The object's data and its type; null when it has none.
const TypeDescriptor* TypeOf(ObjHeap heap, ObjID obj) {
  if (!Usable(heap, obj, int32(sizeof(DataDisplayObject)))) return nullptr;
  return GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
}

// Sub 12 on a selected object: copy it into the destination (or move it within its heap).
uInt32 Transfer(ObjHeap heap, ObjID obj, ObjReply* r) {
  ObjBlock* block = ObjBlockOf(heap, obj);
  if (block->link != 0) return 0;  // transferred already in this drop
  ObjID container = r->words[0];
  const uInt32 transfer = r->words[2], offset = r->words[3];
  ObjHeap dst = reinterpret_cast<ObjHeap>(uintptr_t(r->words[6]));
  const uInt32 flags = ObjHdr(heap, obj)->flags;
  const ObjID owner = ObjHdr(heap, obj)->owner;
  if (dst != nullptr) {
    if ((flags & kObjNotOnPanelYet) && !(transfer & kTransferDataOp)) return 0;
    if (container == 0) {
      if (dst != heap) {
        (void)MG_FAILURE("transfer between heaps without a container");
        return 0;
      }
      container = owner;
      if (Usable(heap, owner) && IsKindOfClass(heap, owner, kClassFPDataController))
        container = ObjHdr(heap, owner)->owner;
    }
    const int32 err = OCopy(heap, obj, dst, offset, dst != heap ? kCopyToOtherPanel : 0);
    if (err == kErrCancelled) return 0;
    if (err != 0) return kResNoMemory;
    const ObjID copy = ObjBlockOf(heap, obj)->link;
    if (!Usable(dst, copy)) {
      (void)MG_FAILURE("transfer: the copy is missing");
      return 0;
    }
    ObjHeap savedSource = gTransferSourceHeap;
    gTransferSourceHeap = heap;
    const int32 added = Usable(dst, container) ? OAddObject(dst, container, copy, kOListAppend) : 0;
    gTransferSourceHeap = savedSource;
    if (added == 0) {
      // A refused copy belongs to nothing: it goes, so that the destination keeps no orphan.
      DbgPrintf("transfer: the container refused the copy");
      DisposeObj(dst, copy);
      ObjBlockOf(heap, obj)->link = 0;
      return 0;
    }
    (void)OInval(dst, copy, 0);
    Modified(dst, kModNewCopy);
    return AddToSelection(dst, copy) | kResBounds | kResRelayout;
  }
  (void)OInval(heap, obj, 0);
  const bool fpControlIntoPanel = Usable(heap, owner) && IsKindOfClass(heap, owner, kClassFPDataController) &&
                                  Usable(heap, container) && IsKindOfClass(heap, container, kClassFrontPanel);
  if (container != 0 && container != owner && !(flags & kObjNotOnPanelYet) && !fpControlIntoPanel) {
    if (!Usable(heap, container) || OAddObject(heap, container, obj, kOListAppend) == 0) {
      WBeep();
      return 0;
    }
    Modified(heap, kModMovedIn);
  }
  const ObjID where = container != 0 ? container : owner;
  if (!Usable(heap, where) || (!IsKindOfClass(heap, where, kClassArray) && !IsKindOfClass(heap, where, kClassRefNum))) {
    (void)OOffset(heap, obj, offset);
    (void)OInval(heap, obj, 0);
  }
  Modified(heap, kModMoved);
  ObjBlockOf(heap, obj)->link = obj;
  return kResRelayout;
}

// The Boolean's bit address (8 x the byte offset of its word + the bit from the top) and data.
uInt32 PasteBoolean(ObjHeap heap, ObjID obj, const void* source) {
  Handle data = nullptr;
  const int32 bit = OGetData(heap, obj, 0, kGetDataValue, &data);
  if (data == nullptr || *data == nullptr || source == nullptr || bit < 0) return kResNoMemory;
  const int32 at = (bit / 16) * 2;
  if (at + 2 > AZGetHandleSize(data)) return kResNoMemory;
  int16 from;
  std::memcpy(&from, source, 2);
  uInt16 word;
  std::memcpy(&word, *data + at, 2);
  const uInt16 mask = uInt16(0x8000u >> (bit % 16));
  word = (from & 0x8000) ? uInt16(word | mask) : uInt16(word & ~mask);
  std::memcpy(*data + at, &word, 2);
  return 8;
}

}  // namespace

extern "C" {

int32 GetLegendRowCount(ObjHeap heap, ObjID graph) {
  if (!Usable(heap, graph, int32(sizeof(GraphObject)))) return 0;
  const ObjID legend = OFindPart(heap, graph, kPartLegend, 0);
  const ObjID label = PanelObj<GraphObject>(heap, graph)->legendLabel;
  if (!Usable(heap, legend) || !Usable(heap, label)) return 0;
  const int32 row = ObjHdr(heap, label)->bounds.bottom - ObjHdr(heap, label)->bounds.top + 6;
  const int32 h = ObjHdr(heap, legend)->bounds.bottom - ObjHdr(heap, legend)->bounds.top;
  return row > 0 && h > 0 ? h / row : 0;
}

uInt32 PasteValue(ObjHeap heap, ObjID obj, ObjReply* r) {
  ObjHeap source = reinterpret_cast<ObjHeap>(uintptr_t(r->words[2]));
  const void* from = reinterpret_cast<const void*>(uintptr_t(r->words[4]));
  if (source == nullptr || from == nullptr || r->words[3] == 0 || !Usable(heap, obj, int32(sizeof(DataDisplayObject))) ||
      PanelObj<DataDisplayObject>(heap, obj)->typeId == 0)
    return kResNoMemory;
  const TypeDescriptor* mine = TypeOf(heap, obj);
  const TypeDescriptor* theirs = GetTypeDescByID(source, TypeID(r->words[3]));
  if (mine == nullptr || theirs == nullptr) return kResNoMemory;
  if (uInt32(TypeCompare(mine, theirs)) & kPasteTypeDifferences) {
    WBeep();
    return 0;
  }
  if (mine->code == 0x20) return PasteBoolean(heap, obj, from);
  void* to = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, obj, 0, kGetDataValue, nullptr))));
  if (to == nullptr) return kResNoMemory;
  if (ConvertData(theirs, mine, from, to) != kNoErr) return kResNoMemory;
  if (PanelObj<DataDisplayObject>(heap, obj)->rangeWord & 0x100) return SetRangeStatus(heap, obj, to) != 0 ? 0x1008 : 8;
  return 8;
}

uInt32 ApplyTextStyle(TextRecord text, const ObjReply* r) {
  if (text == nullptr || *text == nullptr) return 0;
  const uInt32 flags = r->words[0];
  uInt32 start = 0, end = 0;
  if (flags & kStyleWhole) {
    (void)TGetSelection(text, &start, &end);
    TSetSelection(text, 0, 0x7FFFFFFF);
  }
  uInt32 result = 0;
  if (flags & kStyleFont) {
    TSetFont(text, FontNumber(r->words[3]), r->words[4], 0);
    result |= 0x40;
  }
  if (flags & kStyleJust) {
    TSetMode(text, (TGetMode(text) & ~0x30u) | (r->words[1] & 0x30u), 0);
    result |= 0x40;
  }
  if (flags & kStyleStyle) {
    const uInt32 colour = r->words[2];
    TSetStyle(text, &colour, nullptr, 0);
    result |= 0x100;
  }
  if (flags & kStyleWhole) TSetSelection(text, int32(start), int32(end));
  return result;
}

uInt32 FPOSelectMethod(ObjHeap heap, ObjID panel, int32 sub, ObjReply* r) {
  if (!Usable(heap, panel, int32(sizeof(FrontPanelObject))) || r == nullptr) return 0;
  const int32 before = SetCursorForObject(1);
  uInt32 result = 0;
  const std::vector<ObjID> items = Entries(heap, PanelObj<ClusterObject>(heap, panel)->items);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!Usable(heap, *it)) continue;
    (void)SetCursorForObject(1);
    result |= uInt32(FPCheckReply(heap, panel, *it, OSelect(heap, *it, sub, r)));
  }
  (void)SetCursorForObject(before);
  if (result & kResNoMemory) ShowMemErrAlert(0);
  if (sub == 32) {
    if (result & 0x100) Modified(heap, 0x80000200u);
    if (result & 0x40) Modified(heap, 0x80000400u);
    if (result & 0x80) Modified(heap, 0x80000040u);
  }
  return result;
}

uInt32 FPDCOOSelectMethod(ObjHeap heap, ObjID dco, int32 sub, ObjReply* r) {
  if (!Usable(heap, dco, int32(sizeof(FPDataControllerObject))) || r == nullptr) return 0;
  const ObjID control = PanelObj<FPDataControllerObject>(heap, dco)->control;
  if (!Usable(heap, control)) return 0x8000;
  const uInt32 result = uInt32(OSelect(heap, control, sub, r));
  if (result & 0x8000) {
    DisposeObj(heap, control);
    return result;
  }
  if (!Usable(heap, PanelObj<FPDataControllerObject>(heap, dco)->control)) return result | 0x8000;
  return uInt32(DCOCheckReply(heap, dco, control, int32(result)));
}

uInt32 DDOOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  if (!Usable(heap, obj, int32(sizeof(DataDisplayObject))) || r == nullptr) return 0;
  const bool selected = IsSelected(heap, obj) != 0;
  if (!selected || (sub == 32 && r->words[0] != 0)) return PassToParts(heap, obj, sub, r, selected);
  uInt32 result = 0;
  if (sub == 26) result = PasteValue(heap, obj, r);
  else if (sub == 12) result = Transfer(heap, obj, r);
  ReplyOwn(heap, obj, r);
  return result;
}

uInt32 CosmOSelectMethod(ObjHeap heap, ObjID obj, int32, ObjReply* r) {
  if (Usable(heap, obj) && r != nullptr && IsSelected(heap, obj)) ReplyOwn(heap, obj, r);
  return 0;
}

uInt32 AnnexOSelectMethod(ObjHeap, ObjID, int32, ObjReply*) { return 0; }

uInt32 LabelOSelectMethod(ObjHeap heap, ObjID label, int32 sub, ObjReply* r) {
  if (!Usable(heap, label, int32(sizeof(LabelObject))) || r == nullptr) return 0;
  uInt32 style = 0;
  if (StyleActs(heap, label, sub, r)) {
    (void)OInval(heap, label, 0);
    style = ApplyTextStyle(reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, label)->text), r);
    sub = 21;
  }
  if (sub != 21) return CosmOSelectMethod(heap, label, sub, r);
  const Rect before = ObjHdr(heap, label)->bounds;
  (void)OInval(heap, label, 0);
  (void)OSetBounds(heap, label, nullptr, 0);
  if (RectEqual(&before, &ObjHdr(heap, label)->bounds)) return style;
  (void)OInval(heap, label, 0);
  ReplyOwn(heap, label, r);
  Modified(heap, kModRefit);
  return kResRelayout;
}

uInt32 StdNumOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = DDOOSelectMethod(heap, obj, sub, r);
  if (!Usable(heap, obj, int32(sizeof(DataDisplayObject))) || r == nullptr) return result;
  if (sub == 21 || StyleActs(heap, obj, sub, r)) FitPartToFormat(heap, obj);
  return result;
}

uInt32 SlideOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = StdNumOSelectMethod(heap, obj, sub, r);
  if ((result & kResRelayout) && sub != 21 && r != nullptr &&
      (r->partId == kPartScale || r->partId == kPartNeedle || r->partId == kPartFrame)) {
    (void)OLayoutParts(heap, obj, nullptr, nullptr, 5);
    EndHeapTextEdit(heap, 0);
  }
  return result;
}

void StringTrimCopy(ObjHeap heap, ObjID copy) {
  const ObjID part = OFindPart(heap, copy, kPartText, 0);
  if (!Usable(heap, part, int32(sizeof(LabelObject)))) return;
  auto text = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
  if (text == nullptr || *text == nullptr || !(TGetMode(text) & 0x20000)) return;
  auto setString = [&](int32 mode, const uInt8* chars, int32 n) {
    Handle data = nullptr;
    const int32 at = OGetData(heap, copy, 0, mode, &data);
    if (data == nullptr || *data == nullptr || at < 0 || at + 4 > AZGetHandleSize(data)) return;
    LStrHandle s;
    std::memcpy(&s, *data + at, sizeof s);
    if (s == nullptr) return;
    if (AZSetHandleSize(reinterpret_cast<Handle>(s), 4 + n) != kNoErr) return;
    (*s)->cnt = n;
    if (n > 0) std::memcpy((*s)->str, chars, size_t(n));
  };
  setString(kGetDataDefault, nullptr, 0);
  TSetSelection(text, 0, 0x7FFFFFFF);
  Rect none{};
  TextRecord scratch = TNew(&none, 0, nullptr, 0, 0, kBlack, kWhite);
  if (scratch == nullptr) {
    setString(kGetDataValue, nullptr, 0);
    return;
  }
  TCopySelection(text, scratch);
  Handle shown = TGetText(scratch);
  if (shown != nullptr && *shown != nullptr) {
    std::vector<uInt8> chars(size_t(AZGetHandleSize(shown)));
    if (!chars.empty()) std::memcpy(chars.data(), *shown, chars.size());
    setString(kGetDataValue, chars.data(), int32(chars.size()));
  } else {
    setString(kGetDataValue, nullptr, 0);
  }
  TDispose(scratch);
}

uInt32 StringOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = DDOOSelectMethod(heap, obj, sub, r);
  if (sub == 12 && r != nullptr && (r->words[2] & kTransferDataOp) && (result & kResBounds) &&
      !(result & kResNoMemory)) {
    ObjHeap dst = reinterpret_cast<ObjHeap>(uintptr_t(r->words[6]));
    const ObjID copy = Usable(heap, obj) ? ObjBlockOf(heap, obj)->link : 0;
    if (dst != nullptr && Usable(dst, copy)) StringTrimCopy(dst, copy);
  }
  return result;
}

uInt32 PathOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  if (sub == 30 && Usable(heap, obj) && (ObjHdr(heap, obj)->flags & 0x4000)) {
    auto vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
    if (vi != nullptr && *vi != nullptr && (*vi)->savedVersion < 0x03104008u) {
      const ObjID text = OFindPart(heap, obj, kPartText, 0);
      if (Usable(heap, text)) ObjHdr(heap, text)->flags |= 0x200000;
    }
  }
  return DDOOSelectMethod(heap, obj, sub, r);
}

uInt32 ClusterOSelectMethod(ObjHeap heap, ObjID cluster, int32 sub, ObjReply* r) {
  uInt32 result = DDOOSelectMethod(heap, cluster, sub, r);
  if ((result & (kResNoMemory | 0x8000)) || !Usable(heap, cluster, int32(sizeof(ClusterObject))) || r == nullptr)
    return result;
  const bool selected = IsSelected(heap, cluster) != 0;
  if (selected && !(sub == 32 && r->words[0] != 0)) return result;
  const uInt32 saved = r->words[0];
  if (selected) r->words[0] |= kStyleOwnerSelected;
  bool changed = false;
  const std::vector<ObjID> items = Entries(heap, PanelObj<ClusterObject>(heap, cluster)->items);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!Usable(heap, *it)) continue;
    uInt32 one = uInt32(OSelect(heap, *it, sub, r));
    if (one & kResRelayout) {
      one = (one & ~kResRelayout) | 0x10000;
      changed = true;
    }
    result |= uInt32(ClusterCheckReply(heap, cluster, *it, int32(one)));
  }
  r->words[0] = saved;
  if (changed && UnionShownPartRects(heap, cluster, 0)) result |= kResRelayout;
  return result;
}

uInt32 ListboxOSelectMethod(ObjHeap heap, ObjID lb, int32 sub, ObjReply* r) {
  uInt32 result = DDOOSelectMethod(heap, lb, sub, r);
  if ((result & (kResNoMemory | 0x8000)) || !Usable(heap, lb, int32(sizeof(DataDisplayObject))) || r == nullptr)
    return result;
  const bool selected = IsSelected(heap, lb) != 0;
  const bool styled = sub == 32 && r->words[0] != 0;
  const ObjID label = OFindPart(heap, lb, kPartLabel, 0);
  if ((!selected || styled) && Usable(heap, label)) {
    const uInt32 saved = r->words[0];
    if (sub == 32) r->words[0] |= selected ? kStyleOwnerSelected : 0x8;
    result |= uInt32(OSelect(heap, label, sub, r));
    r->words[0] = saved;
  }
  if (selected || styled || sub == 21) {
    const int32 fit = LBFitRowHeight(heap, lb);
    if (fit == 0) {
      (void)LBPlaceLabel(heap, lb);
      result = 0;
    } else {
      result = uInt32(DDOCheckReply(heap, lb, 0, kListboxContentID, fit));
    }
    ReplyOwn(heap, lb, r);
  }
  return result;
}

uInt32 RefNumOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  const uInt32 result = DDOOSelectMethod(heap, obj, sub, r);
  if ((result & (kResNoMemory | 0x8000)) || !Usable(heap, obj, int32(sizeof(RefNumObject))) || r == nullptr ||
      IsSelected(heap, obj))
    return result;
  const ObjID inner = PanelObj<RefNumObject>(heap, obj)->inner;
  if (!Usable(heap, inner)) return result;
  if (sub == 12 && r->words[0] == 0 && IsSelected(heap, inner)) return result;
  return result | uInt32(RefNumCheckReply(heap, obj, inner, OSelect(heap, inner, sub, r)));
}

uInt32 TypeDefOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* r) {
  if (sub == 26 && r != nullptr && Usable(heap, obj) && IsSelected(heap, obj)) {
    const ObjID inner = OFindPart(heap, obj, kPartTypeDefInner, 0);
    if (!Usable(heap, inner)) {
      // A stored panel may lack the inner control: the paste is refused.
      DbgPrintf("TypeDefOSelectMethod: no inner control");
      WBeep();
      return 0;
    }
    const uInt32 result = PasteValue(heap, inner, r);
    ReplyOwn(heap, obj, r);
    return result;
  }
  return DDOOSelectMethod(heap, obj, sub, r);
}

uInt32 GraphOSelectMethod(ObjHeap heap, ObjID graph, int32 sub, ObjReply* r) {
  uInt32 result = DDOOSelectMethod(heap, graph, sub, r);
  if ((result & kResNoMemory) || r == nullptr || !Usable(heap, graph, int32(sizeof(GraphObject)))) return result;
  if (sub != 21 && sub != 32) return result;
  const ObjID legend = PanelObj<GraphObject>(heap, graph)->legendLabel;
  if (!Usable(heap, legend)) return result;
  const ObjID legendPart = OFindPart(heap, graph, kPartLegend, 0);
  const bool selected = IsSelected(heap, graph) || (legendPart != 0 && IsSelected(heap, legendPart));
  if (selected && r->words[0] == 0) return result;
  const int32 rows = GetLegendRowCount(heap, graph);
  const uInt32 saved = r->words[0];
  if (selected) r->words[0] |= kStyleOwnerSelected;
  uInt32 one = uInt32(OSelect(heap, legend, sub, r));
  r->words[0] = saved;
  if ((one & kResRelayout) && Usable(heap, legendPart)) {
    (void)OInval(heap, legendPart, 0);
    Rect& b = ObjHdr(heap, legendPart)->bounds;
    const Rect& lb = ObjHdr(heap, legend)->bounds;
    b.bottom = int16(b.top + rows * (lb.bottom - lb.top + 6));
    (void)OInval(heap, legendPart, 0);
    r->partId = kPartLegend;
    r->ordinal = 0;
  }
  result |= uInt32(DDOCheckReply(heap, graph, 0, r->partId, int32(one)));
  return result;
}

}  // extern "C"
