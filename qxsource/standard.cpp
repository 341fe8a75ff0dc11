// Byte-order standardisation of heap records (see standard.h).
#include "standard.h"

#include <cstdarg>
#include <cstring>
#include <utility>

#include "dbgtools.h"

namespace {

void Swap2(uInt8* p) { std::swap(p[0], p[1]); }
void Swap4(uInt8* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

int32 Direction(va_list ap) { return va_arg(ap, int32); }

// The 32-bit and 16-bit fields of the heap-header extension record that are converted.
constexpr uInt32 kHdrExtWords[] = {0, 8, 16, 100, 104, 116};
constexpr uInt32 kHdrExtHalves[] = {36, 38, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 84, 86};

}  // namespace

extern "C" {

void SwapObjList(ObjHeap heap, ObjID id, int32 direction) {
  int32 size = ObjGetSize(heap, id);
  if (size < 4) return;
  uInt8* p = ObjAddr(heap, id);
  if (direction == 0) Swap4(p);
  int32 n;
  std::memcpy(&n, p, 4);
  if (direction != 0) Swap4(p);
  // A count the block cannot hold converts only the entries that are there.
  int32 room = (size - 4) / 4;
  if (n > room) n = room;
  for (int32 i = 0; i < n; ++i) Swap4(p + 4 + 4 * i);
}

int32 ListOStandardizeMethod(ObjHeap heap, ObjID id, ...) {
  va_list ap;
  va_start(ap, id);
  int32 direction = Direction(ap);
  va_end(ap);
  if (id == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "ListOStandardizeMethod: ObjID 0");
    return 0;
  }
  SwapObjList(heap, id, direction);
  return 0;
}

int32 HdrExtOStandardizeMethod(ObjHeap heap, ObjID id, ...) {
  uInt32 size = uInt32(ObjGetSize(heap, id));
  uInt8* p = ObjAddr(heap, id);
  for (uInt32 off : kHdrExtWords)
    if (off + 4 <= size) Swap4(p + off);
  for (uInt32 off : kHdrExtHalves)
    if (off + 2 <= size) Swap2(p + off);
  return 0;
}

}  // extern "C"
