// Range status of controls.
#include "rangebox.h"

#include "exec.h"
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

}  // extern "C"
