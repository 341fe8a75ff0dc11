// Helpers the VI file format needs on the loading side (see save.h).
#include "save.h"

#include "support2.h"

namespace {

// Caller lists come from the linker's relations, which refuse recursion; the depth bound only
// keeps a damaged list from running the stack out.
constexpr int32 kMaxCallerDepth = 256;

int32 Search(VIRecordHandle vi, ConstPStr name, int32 depth) {
  if (vi == nullptr || depth > kMaxCallerDepth) return 0;
  if (PasStrCompareNoCase((*vi)->name, name) == 0) return 1;
  Handle callers = (*vi)->callers;
  for (int32 i = VIListCount(callers); i-- > 0;)
    if (Search(VIListAt(callers, i), name, depth + 1) != 0) return 1;
  return 0;
}

}  // namespace

extern "C" {

int32 SearchVIHierarchy(VIRecordHandle vi, ConstPStr name) {
  if (name == nullptr) return 0;
  return Search(vi, name, 0);
}

}  // extern "C"

#include <cstring>

#include "dbgtools.h"

extern "C" {

MgErr MapPictId(int32 mode, uInt32 value, uInt32* ref, uInt8* out8) {
  *ref = 0;
  switch (mode) {
    case kPictBuiltin:
      // The image number of a built-in picture comes with the artwork table; until it is made
      // the low half stays 0 (pictures are drawn by their code).
      *ref = (uInt32(uInt16(-int32(value))) << 16);
      return kNoErr;
    case kPictFromCurrent:
      if (out8 != nullptr) std::memset(out8, 0, 8);
      return kNoErr;
    case kPictResource:
      // Pictures of the run-time resource file need the picture map of loaded images.
      (void)MG_ERROR(kErrRsrcNotFound, "MapPictId: no picture map");
      return kErrRsrcNotFound;
    default:
      (void)MG_FAILURE("MapPictId: unknown mode");
      return kNoErr;
  }
}

}  // extern "C"
