// Image table: an AZ handle {u32 count, u16 free head, u16 0, entries}.
#include "image.h"

#include <windows.h>

#include <cstring>

#include "dbgtools.h"
#include "memory.h"

namespace {

struct MG_PACKED ImageTableHeader {
  uInt32 count;
  uInt16 freeHead;
  uInt16 unused;
};
static_assert(sizeof(ImageTableHeader) == 8);

Handle gTable;
HCURSOR gArrow;

ImageTableHeader& Header() { return *reinterpret_cast<ImageTableHeader*>(*gTable); }
ImageEntry* Entry(ImageNumber n) {
  return reinterpret_cast<ImageEntry*>(*gTable + sizeof(ImageTableHeader)) + (n - 1);
}
bool Live(ImageNumber n) { return gTable && n >= 1 && n <= Header().count && Entry(n)->kind != kImageFree; }

// Chains entries first..last as free, ending at the old head.
void ChainFree(uInt32 first, uInt32 last, uInt16 tail) {
  for (uInt32 i = first; i <= last; ++i) {
    ImageEntry* e = Entry(ImageNumber(i));
    memset(e, 0, sizeof *e);
    e->data1 = i < last ? i + 1 : tail;
  }
}

}  // namespace

extern "C" {

void IMgrInit(int32 count) {
  if (gTable) return;
  if (count < 1 || count > kImageMaxEntries) {
    DBFailure("image", __LINE__, "IMgrInit: bad table size");
    return;
  }
  gTable = AZNewHandleClear(int32(sizeof(ImageTableHeader)) + count * int32(sizeof(ImageEntry)));
  if (!gTable) {
    DBFailure("image", __LINE__, "IMgrInit: no memory for the image table");
    return;
  }
  Header().count = uInt32(count);
  Header().freeHead = 1;
  ChainFree(1, uInt32(count), 0);
  gArrow = LoadCursor(nullptr, IDC_ARROW);
}

void IMgrFinish() {
  if (gArrow) SetCursor(gArrow);
  if (!gTable) return;
  (void)AZDisposeHandle(gTable);
  gTable = nullptr;
}

ImageNumber IAllocEntry() {
  if (!gTable) return 0;
  if (Header().freeHead == 0) {
    uInt32 old = Header().count;
    if (old + kImageGrowStep > uInt32(kImageMaxEntries)) {
      DBFailure("image", __LINE__, "IAllocEntry: image table full");
      return 0;
    }
    int32 size = int32(sizeof(ImageTableHeader) + (old + kImageGrowStep) * sizeof(ImageEntry));
    if (AZSetHandleSizeClear(gTable, size) != kNoErr) return 0;
    Header().count = old + kImageGrowStep;
    ChainFree(old + 2, old + kImageGrowStep, 0);
    ImageEntry* e = Entry(ImageNumber(old + 1));
    memset(e, 0, sizeof *e);
    Header().freeHead = ImageNumber(old + 2);
    return ImageNumber(old + 1);
  }
  ImageNumber n = Header().freeHead;
  Header().freeHead = ImageNumber(Entry(n)->data1);
  memset(Entry(n), 0, sizeof(ImageEntry));
  return n;
}

void IFreeEntry(ImageNumber image) {
  if (!Live(image)) {
    DBFailure("image", __LINE__, "IFreeEntry: not an image");
    return;
  }
  ImageEntry* e = Entry(image);
  memset(e, 0, sizeof *e);
  e->data1 = Header().freeHead;
  Header().freeHead = image;
}

uInt16 IGetKind(ImageNumber image) {
  if (!Live(image)) {
    DBFailure("image", __LINE__, "IGetKind: not an image");
    return 0;
  }
  return Entry(image)->kind;
}

bool IGetEntry(ImageNumber image, ImageEntry* out) {
  if (!Live(image)) return false;
  *out = *Entry(image);
  return true;
}

int32 IEntryCount() { return gTable ? int32(Header().count) : 0; }

MgErr INewImageOfKind(uInt16 kind, uInt32 data, ImageNumber* out) {
  *out = IAllocEntry();
  if (*out == 0) return kErrMemFull;
  ImageEntry* e = Entry(*out);
  e->kind = kind;
  e->flags = kImgOwnsData;
  e->data1 = data;
  e->data2 = 0;
  return kNoErr;
}

MgErr INewWindowImage(ImageNumber* out, void* window) {
  *out = IAllocEntry();
  if (*out == 0) return kErrMemFull;
  ImageEntry* e = Entry(*out);
  e->kind = kImageWindowPort;
  e->flags = 0;
  e->data1 = uInt32(uintptr_t(window));
  return kNoErr;
}

}  // extern "C"
