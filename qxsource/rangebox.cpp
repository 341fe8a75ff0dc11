// Range status of controls, data controllers and the panel.
#include "rangebox.h"

#include <cstring>

#include "data.h"
#include "datatype.h"
#include "exec.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "statepnl.h"
#include "osupport.h"
#include "panelsup.h"
#include "setstate.h"
#include "typemgr.h"

namespace {

// Heap header flag: range checking is forced for the panel.
constexpr uInt32 kHeapForceRangeChecks = 0x1000000;
// VI state bit that keeps range checking on.
constexpr uInt32 kVIStateRangeKeep = 0x20;
constexpr int16 kStatePanelRunSlot = 1, kStatePanelModeSlot = 2;

bool IsDDO(ObjHeap heap, ObjID id) { return id != 0 && ObjIDInUse(heap, id, int32(sizeof(DataDisplayObject))); }
bool IsDCO(ObjHeap heap, ObjID id) { return id != 0 && ObjIDInUse(heap, id, int32(sizeof(DataControllerObject))); }
// The in-use test comes first so that the class is read only from an id known to hold an object of
// sufficient size.
bool IsFPDCO(ObjHeap heap, ObjID id) {
  return id != 0 && ObjIDInUse(heap, id, int32(sizeof(FPDataControllerObject))) &&
         ObjClassOf(heap, id) == kClassFPDataController;
}
bool IsPanel(ObjHeap heap, ObjID id) { return id != 0 && ObjIDInUse(heap, id, int32(sizeof(FrontPanelObject))); }

uInt16 RangeWord(ObjHeap heap, ObjID obj) { return PanelObj<DataDisplayObject>(heap, obj)->rangeWord; }
// Replaces only the bits under kRangeStatusMask. The other bits of word are kept, and stray bits
// in status are dropped, so callers may pass another object's whole range word.
uInt16 WithStatus(uInt16 word, uInt32 status) {
  return uInt16((word & ~kRangeStatusMask) | (status & kRangeStatusMask));
}
void SetStatus(ObjHeap heap, ObjID obj, uInt32 status) {
  PanelObj<DataDisplayObject>(heap, obj)->rangeWord = WithStatus(RangeWord(heap, obj), status);
}
// Compares the whole masked field, not a single bit: any other status value counts as in range.
bool OutOfRange(uInt32 word) { return (word & kRangeStatusMask) == kRangeOutOfRange; }

// Shows the indication (1 out of range) on the object's range part; its display result.
int32 ShowOnRangePart(ObjHeap heap, ObjID obj) {
  const ObjID part = OFindPart(heap, obj, kPartRange, 0);
  // Without a range part the answer is 0, so callers can OR it into their reply bits unchanged.
  if (part == 0) return 0;
  int16 indication = OutOfRange(RangeWord(heap, obj)) ? 1 : 0;
  return ODisplayVal(heap, part, 0, &indication);
}

// The address of the value of a front-panel data controller's control in the data space, asked
// with the mode; null when it has none. A Boolean's value is the 16-bit word its bit address
// names.
void* ControllerValue(ObjHeap heap, ObjID dco, int32 mode) {
  if (!IsFPDCO(heap, dco)) return nullptr;
  const ObjID control = PanelObj<FPDataControllerObject>(heap, dco)->control;
  Handle ds = nullptr;
  int32 at = OGetData(heap, dco, control, mode, &ds);
  // Offset 0 and negative offsets mean no value here, as does a missing or empty data space.
  if (ds == nullptr || *ds == nullptr || at <= 0) return nullptr;
  const TypeID type = TypeID(PanelObj<FPDataControllerObject>(heap, dco)->dco.typeId);
  const TypeDescriptor* td = type != 0 ? GetTypeDescByID(heap, type) : nullptr;
  if (td != nullptr && td->code == kTDBoolean) at = BitAddressWord(at);
  // At least 16 bits must fit before the end of the data space: with a size of 100, offset 98
  // passes and 99 gives null.
  if (at > DZGetHandleSize(ds) - 2) return nullptr;
  return *ds + at;
}

// Looks only at the direct owner. The 0 for any other owner is accepted by ControllerValue, which
// turns it into a null value.
ObjID ControllerOf(ObjHeap heap, ObjID obj) {
  const ObjID owner = ObjHdr(heap, obj)->owner;
  return IsFPDCO(heap, owner) ? owner : 0;
}

void RefreshStatePanel(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  if (vi == nullptr || *vi == nullptr) return;
  UpdateStatePanelItem(vi, GetSlotState(heap, kStatePanelRunSlot), 0);
  UpdateStatePanelItem(vi, GetSlotState(heap, kStatePanelModeSlot), 0);
}

// The panel's data controllers (its element list), each one in use.
template <typename Visit> void ForEachController(ObjHeap heap, ObjID panel, Visit visit) {
  const ObjID list = PanelObj<FrontPanelObject>(heap, panel)->cluster.elements;
  // The count is taken once, before the first visit, so a visitor must not add or remove elements.
  const int32 n = OListCount(heap, list);
  for (int32 i = 0; i < n; ++i) {
    const ObjID dco = OListAt(heap, list, i);
    if (IsDCO(heap, dco)) visit(dco);
  }
}

}  // namespace

extern "C" {

// Answers the raw status from the data space's check code. An object without a check (index 0) and
// a panel without a data space both answer 0, which callers store as the status.
uInt32 RunRangeCheck(ObjHeap heap, ObjID obj, void* value, int32 mode) {
  if (!IsDDO(heap, obj)) return 0;
  const int16 index = PanelObj<DataDisplayObject>(heap, obj)->rangeCheck;
  if (index == 0) return 0;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr) return 0;
  return ExecCodeSel10(reinterpret_cast<DataSpaceHandle>(ds), uInt32(int32(index)), uInt32(mode),
                       uInt32(uintptr_t(value)));
}

int32 SetRangeStatus(ObjHeap heap, ObjID obj, void* value) {
  // A null value runs no check and clears the stored status, so the object then counts as in
  // range.
  const uInt32 status = value != nullptr ? RunRangeCheck(heap, obj, value, 0) : 0;
  if (!IsDDO(heap, obj)) return 0;
  SetStatus(heap, obj, status);
  return OutOfRange(status) ? 1 : 0;
}

int32 RangeCheckNumeric(ObjHeap heap, ObjID obj, void* value, int32 bits) {
  if (!IsDDO(heap, obj)) return bits;
  SetStatus(heap, obj, 0);
  // A caller that already knows the value is out of range passes the bit in, and the check code is
  // not run. Otherwise a null value is first looked up through the owning controller.
  if (bits & kReplyOutOfRange) {
    SetStatus(heap, obj, kRangeOutOfRange);
  } else {
    if (value == nullptr) value = ControllerValue(heap, ControllerOf(heap, obj), kGetDataDisplay);
    if (SetRangeStatus(heap, obj, value)) bits |= kReplyOutOfRange;
  }
  return bits | ShowOnRangePart(heap, obj);
}

int32 RangeCheckDisplay(ObjHeap heap, ObjID obj, void* value) {
  if (!IsDDO(heap, obj)) return 0;
  // Unlike RangeCheckNumeric, a null value is not looked up here; it simply clears the status.
  const int32 out = SetRangeStatus(heap, obj, value) ? kReplyOutOfRange : 0;
  return out | ShowOnRangePart(heap, obj);
}

int32 RangeCheckElement(ObjHeap heap, ObjID obj, ObjID other) {
  if (!IsDDO(heap, obj) || !IsDDO(heap, other)) return 0;
  // Runs no check of its own: obj takes over the status last stored on other and keeps the rest of
  // its range word.
  SetStatus(heap, obj, RangeWord(heap, other));
  return ShowOnRangePart(heap, obj);
}

int32 CheckDataRange(ObjHeap heap, ObjID obj) {
  if (!IsDDO(heap, obj) || ObjHdr(heap, obj)->partId != kPartValueDisplay) return 0;
  if ((RangeWord(heap, obj) & kRangeCheckMode2) == 0) return 0;
  // Climbs through nested value displays to the first display object that is not one, or to the
  // last before an owner of another kind. If display A lies in display B, which lies in control C,
  // outer ends at C.
  ObjID outer = obj;
  for (;;) {
    const ObjID owner = ObjHdr(heap, outer)->owner;
    if (!IsDDO(heap, owner)) break;
    outer = owner;
    if (ObjHdr(heap, owner)->partId != kPartValueDisplay) break;
  }
  if (outer == obj) return 0;
  void* value = ControllerValue(heap, ControllerOf(heap, outer), kGetDataValue);
  SetStatus(heap, outer, value != nullptr ? RunRangeCheck(heap, outer, value, 0) : 0);
  // The 1 says that an enclosing object was checked, not that it is out of range; the outcome is
  // in that object's range word.
  return 1;
}

int32 NoteItemRangeStatus(ObjHeap heap, ObjID panel, ObjID item, int32 bits) {
  if (!IsPanel(heap, panel)) return bits;
  // An out-of-range item only adds to the panel's flags, so no other item needs a look. An item of
  // 0 or one not in use is counted as a control.
  if (bits & kReplyOutOfRange) {
    SetStatus(heap, panel, kRangeOutOfRange);
    const bool indicator = item != 0 && ObjIDInUse(heap, item, int32(sizeof(PanelObjHeader))) &&
                           (ObjHdr(heap, item)->flags & kObjIndicator) != 0;
    ObjHdr(heap, panel)->flags |= indicator ? kFPIndicatorOutOfRange : kFPControlOutOfRange;
    RefreshStatePanel(heap);
    return bits;
  }
  // One item back in range does not clear the panel, since another may still be out. The flags are
  // rebuilt from the stored statuses, without running checks again.
  return UpdateRangeFlags(heap, panel, 0) ? bits | kReplyOutOfRange : bits;
}

int32 UpdateRangeFlags(ObjHeap heap, ObjID panel, int32 recheck) {
  if (!IsPanel(heap, panel)) return 0;
  SetStatus(heap, panel, 0);
  // Both flags are cleared and then rebuilt, so they can end up set together when a control and an
  // indicator are out of range.
  ObjHdr(heap, panel)->flags &= ~(kFPControlOutOfRange | kFPIndicatorOutOfRange);
  bool any = false;
  ForEachController(heap, panel, [&](ObjID dco) {
    if ((PanelObj<DataControllerObject>(heap, dco)->status & kRangeChecked) == 0) return;
    if (recheck) DCORecheckRange(heap, dco);
    // Read after the recheck, which rewrites the status tested next.
    const DataControllerObject* c = PanelObj<DataControllerObject>(heap, dco);
    if (!OutOfRange(uInt16(c->status))) return;
    any = true;
    ObjHdr(heap, panel)->flags |= (c->flags & kObjIndicator) ? kFPIndicatorOutOfRange : kFPControlOutOfRange;
    SetStatus(heap, panel, kRangeOutOfRange);
  });
  RefreshStatePanel(heap);
  return any ? 1 : 0;
}

// Checks the control's current value and copies the outcome to the controller, whose status
// UpdateRangeFlags reads. A missing control or value counts as in range.
void DCORecheckRange(ObjHeap heap, ObjID dco) {
  if (!IsFPDCO(heap, dco)) return;
  void* value = ControllerValue(heap, dco, kGetDataDisplay);
  const ObjID control = PanelObj<FPDataControllerObject>(heap, dco)->control;
  const bool out = IsDDO(heap, control) && SetRangeStatus(heap, control, value) != 0;
  DataControllerObject* c = PanelObj<DataControllerObject>(heap, dco);
  c->status = int16(WithStatus(uInt16(c->status), out ? kRangeOutOfRange : 0));
}

// Answers 2 when nothing changed, 1 when the object went out of range and 0 when it came back.
int32 CompareRangeStatus(uInt32 oldWord, uInt32 newWord) {
  const bool was = OutOfRange(oldWord), is = OutOfRange(newWord);
  if (was == is) return 2;
  return is ? 1 : 0;
}

void ResetRangeStatus(ObjHeap heap, ObjID panel, int32) {
  if (!IsPanel(heap, panel)) return;
  uInt16 word = RangeWord(heap, panel);
  // The three "no" bits start set and survive only if each checked controller has them too.
  word = uInt16((word & ~(kRangeChecked | kRangeCheckMode2)) | kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement);
  uInt16 all = kRangeCheckMode2;
  bool found = false;
  ForEachController(heap, panel, [&](ObjID dco) {
    const uInt16 s = uInt16(PanelObj<DataControllerObject>(heap, dco)->status);
    if ((s & kRangeChecked) == 0) return;
    found = true;
    all &= s;
    // Keeps the word's other bits and ANDs the three with s: if s lacks only kRangeNoMaximum, that
    // bit is cleared and the other two stay.
    word = uInt16(word & (~(kRangeNoMinimum | kRangeNoMaximum | kRangeNoIncrement) | s));
  });
  // Without a checked controller, all still holds its starting kRangeCheckMode2, so found must
  // guard its use.
  if (found) word = uInt16(word | kRangeChecked | (all & kRangeCheckMode2));
  PanelObj<DataDisplayObject>(heap, panel)->rangeWord = word;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  if (vi == nullptr || *vi == nullptr) return;
  // The VI's flag is cleared only if neither override bit is set and no checked controller lacks
  // kRangeCheckMode2. With two checked controllers, one lacking it, the flag is set.
  const bool clear = ((*vi)->state & kVIStateRangeKeep) == 0 && (!found || (all & kRangeCheckMode2) != 0) &&
                     (ObjHeapHdr(heap)->flags & kHeapForceRangeChecks) == 0;
  if (clear) (*vi)->flags &= ~kVIFlagRangeChecks;
  else (*vi)->flags |= kVIFlagRangeChecks;
}

}  // extern "C"
