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
