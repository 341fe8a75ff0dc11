// Range status of controls.
#include "rangebox.h"

#include "exec.h"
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

}  // extern "C"
