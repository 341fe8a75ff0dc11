// Range status of controls.
#include "rangebox.h"

#include "datatype.h"
#include "exec.h"
#include "memory.h"
#include "typemgr.h"
#include "objmsg.h"
#include "osupport.h"
#include "objlist.h"
#include "panelobj.h"
#include "panelsup.h"

extern "C" {

uInt32 RunRangeCheck(ObjHeap heap, ObjID obj, void* value, int32 mode) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  const int16 index = PanelObj<DataDisplayObject>(heap, obj)->rangeCheck;
  if (index == 0) return 0;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr) return 0;
  return ExecCodeSel10(reinterpret_cast<DataSpaceHandle>(ds), uInt32(int32(index)), uInt32(mode),
                       uInt32(uintptr_t(value)));
}

int32 SetRangeStatus(ObjHeap heap, ObjID obj, void* value) {
  const uInt32 status = value != nullptr ? RunRangeCheck(heap, obj, value, 0) : 0;
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  DataDisplayObject* d = PanelObj<DataDisplayObject>(heap, obj);
  d->rangeWord = uInt16((d->rangeWord & ~kRangeStatusMask) | (status & kRangeStatusMask));
  return (status & kRangeStatusMask) == kRangeOutOfRange ? 1 : 0;
}

namespace {
// Shows the object's range status on its range part; the part's result flags.
uInt32 ShowRangePart(ObjHeap heap, ObjID obj) {
  const ObjID part = OFindPart(heap, obj, kRangePartId, 0);
  if (part == 0) return 0;
  int16 indication = (PanelObj<DataDisplayObject>(heap, obj)->rangeWord & kRangeStatusMask) == kRangeOutOfRange;
  return uInt32(ODisplayVal(heap, part, nullptr, &indication));
}
}  // namespace

uInt32 RangeCheckDisplay(ObjHeap heap, ObjID obj, void* value) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  const uInt32 out = SetRangeStatus(heap, obj, value) ? 0x1000 : 0;
  return out | ShowRangePart(heap, obj);
}

uInt32 RangeCheckNumeric(ObjHeap heap, ObjID obj, void* value, uInt32 bits) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return bits;
  DataDisplayObject* d = PanelObj<DataDisplayObject>(heap, obj);
  d->rangeWord &= uInt16(~kRangeStatusMask);
  if (bits & 0x1000) {
    d->rangeWord |= kRangeOutOfRange;
  } else if (SetRangeStatus(heap, obj, value)) {
    bits |= 0x1000;
  }
  return bits | ShowRangePart(heap, obj);
}

uInt32 RangeCheckElement(ObjHeap heap, ObjID obj, ObjID other) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject))) ||
      !ObjIDInUse(heap, other, int32(sizeof(DataDisplayObject))))
    return 0;
  const uInt16 status = PanelObj<DataDisplayObject>(heap, other)->rangeWord & kRangeStatusMask;
  DataDisplayObject* d = PanelObj<DataDisplayObject>(heap, obj);
  d->rangeWord = uInt16((d->rangeWord & ~kRangeStatusMask) | status);
  return ShowRangePart(heap, obj);
}

int32 CompareRangeStatus(uInt32 oldWord, uInt32 newWord) {
  const bool was = (oldWord & kRangeStatusMask) == kRangeOutOfRange;
  const bool is = (newWord & kRangeStatusMask) == kRangeOutOfRange;
  if (is && !was) return 1;
  if (was && !is) return 0;
  return 2;
}

namespace {
// The address of a data controller's value in the panel's data space; 0 when outside it.
void* ControllerData(ObjHeap heap, const FPDataControllerObject* c) {
  Handle ds = GetFPDataSpace(heap);
  const TypeDescriptor* td = c->dco.typeId != 0 ? GetTypeDescByID(heap, TypeID(c->dco.typeId)) : nullptr;
  if (ds == nullptr || *ds == nullptr || td == nullptr || c->itemOffset == 0) return nullptr;
  const int64 at = AlignDataOffset(td, int32(c->itemOffset) + 4);
  const int64 size = TypeDataSize(td);
  if (at < 0 || size < 0 || at + size > DZGetHandleSize(ds)) return nullptr;
  return static_cast<uInt8*>(*ds) + at;
}
}  // namespace

int32 UpdateRangeFlags(ObjHeap heap, ObjID panel, int32 recheck) {
  if (!ObjIDInUse(heap, panel, int32(sizeof(FrontPanelObject)))) return 0;
  PanelObjHeader* ph = ObjHdr(heap, panel);
  ph->flags &= ~(kObjCtlOutOfRange | kObjIndOutOfRange);
  DataDisplayObject* pd = PanelObj<DataDisplayObject>(heap, panel);
  pd->rangeWord &= uInt16(~kRangeStatusMask);
  bool any = false;
  const ObjID list = PanelObj<ClusterObject>(heap, panel)->elements;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) {
    const ObjID dco = OListAt(heap, list, i);
    if (dco == 0 || !ObjIDInUse(heap, dco, int32(sizeof(FPDataControllerObject)))) continue;
    FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, dco);
    if (!(uInt16(c->dco.status) & 0x100)) continue;
    bool out;
    if (recheck) {
      out = SetRangeStatus(heap, c->control, ControllerData(heap, c)) != 0;
      c = PanelObj<FPDataControllerObject>(heap, dco);
      c->dco.status = int16((uInt16(c->dco.status) & ~kRangeStatusMask) | (out ? kRangeOutOfRange : 0));
    } else {
      out = (uInt16(c->dco.status) & kRangeStatusMask) == kRangeOutOfRange;
    }
    if (!out) continue;
    any = true;
    ObjHdr(heap, panel)->flags |= (c->dco.flags & kObjIndicator) ? kObjIndOutOfRange : kObjCtlOutOfRange;
    PanelObj<DataDisplayObject>(heap, panel)->rangeWord |= kRangeOutOfRange;
  }
  return any ? 1 : 0;
}

uInt32 NoteItemRangeStatus(ObjHeap heap, ObjID panel, ObjID item, uInt32 bits) {
  if (!ObjIDInUse(heap, panel, int32(sizeof(FrontPanelObject)))) return bits;
  if (bits & 0x1000) {
    DataDisplayObject* pd = PanelObj<DataDisplayObject>(heap, panel);
    pd->rangeWord = uInt16((pd->rangeWord & ~kRangeStatusMask) | kRangeOutOfRange);
    const bool indicator = item != 0 && ObjIDInUse(heap, item, int32(sizeof(PanelObjHeader))) &&
                           (ObjHdr(heap, item)->flags & kObjIndicator) != 0;
    ObjHdr(heap, panel)->flags |= indicator ? kObjIndOutOfRange : kObjCtlOutOfRange;
    return bits;
  }
  if (UpdateRangeFlags(heap, panel, 0)) bits |= 0x1000;
  return bits;
}

}  // extern "C"
