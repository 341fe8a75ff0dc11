// Object support (see osupport.h).
#include "osupport.h"

#include <cstring>

#include "dbgtools.h"

int32 ClusterElemOffset(const TypeDescriptor** desc, int32 offset, int32 n) {
  const TypeDescriptor* td = *desc;
  if (td == nullptr || td->code != kTDCluster) return offset;
  int16 count;
  std::memcpy(&count, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  if (n < 0 || n >= count) {
    (void)MG_FAILURE("cluster element out of range");
    return offset;
  }
  const TypeDescriptor* elem = TypeNthElem(td, 0);
  if (elem == nullptr || AlignDataOffset(elem, offset) != offset) {
    (void)MG_FAILURE("cluster data not aligned");
    return offset;
  }
  for (int32 i = 0; i < n; ++i) {
    offset += TypeDataSize(elem);
    elem = TypeNthElem(td, i + 1);
    if (elem == nullptr) return offset;
    offset = AlignDataOffset(elem, offset);
  }
  *desc = elem;
  return offset;
}
