// The run-time's start-up step after the memory manager has made its zones.
#include "azpalloc.h"

#include "dbgtools.h"
#include "gencode.h"
#include "memory.h"
#include "objmsg.h"
#include "transact.h"

extern "C" {

// Creates the run-time's global buffers at start-up, then starts the message module and the object
// path, so code that uses these globals has to run after it.
const void* gExtCodeRTTable;
Ptr gLinkRecordBuckets;
Ptr gLinkClassTable;
Ptr gRunTimeMenuTable;
Ptr gRunTimeMenuKinds;
Ptr gCursorTable;
Handle gPictRefMap;

MgErr AZPreAllocate() {
  gExtCodeRTTable = QXRTTable;
  struct Buffer {
    Ptr* where;
    int32 size;
    // clang-format off
  } const buffers[] = {
      {&gLinkRecordBuckets, kLinkRecordBucketsSize}, {&gLinkClassTable, kLinkClassTableSize},
      {&gRunTimeMenuTable, kRunTimeMenuTableSize},   {&gRunTimeMenuKinds, kRunTimeMenuTableSize},
      {&gCursorTable, kCursorTableSize},
  };
  // clang-format on
  bool missing = false;
  for (const Buffer& b : buffers) {
    // A buffer that already exists is kept as it is, so a second call neither leaks nor clears it.
    if (*b.where == nullptr) *b.where = AZNewPtrClear(b.size);
    missing |= *b.where == nullptr;
  }
  if (gPictRefMap == nullptr) gPictRefMap = AZNewHandle(0);
  missing |= gPictRefMap == nullptr;
  if (missing) (void)MG_FAILURE("AZPreAllocate: a global buffer could not be had");
  (void)ObjMsgInit(kObjClassCount);
  // The object path alone decides the result; a missing buffer is reported above but does not
  // change it.
  return InitObjectPath() != nullptr ? kNoErr : kErrMemFull;
}

}  // extern "C"
