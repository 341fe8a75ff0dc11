// Image manager: the one process-wide image table. Every port, picture, icon, bitmap and cursor
// is an entry named by its 1-based ImageNumber (0 none).
// Errors: kErrMemFull (2) no entry could be had.
#pragma once

#include "mgdefs.h"

using ImageNumber = uInt16;

// Image kinds (0 marks a free entry).
enum : uInt16 {
  kImageFree = 0,
  kImageWindowPort = 13,
};
// Image flags.
enum : uInt16 {
  kImgResourceData = 0x01,
  kImgOwnsData = 0x02,
  kImgBorrowedData = 0x10,
  kImgOwnedByPicture = 0x40,
  kImgEmbedImages = 0x80,
};
constexpr int32 kImageGrowStep = 20;
constexpr int32 kImageMaxEntries = 65535;

struct MG_PACKED ImageEntry {
  uInt16 flags;
  uInt16 kind;
  uInt32 data1;  // in a free entry: the next free entry
  uInt32 data2;
};
static_assert(sizeof(ImageEntry) == 12);

extern "C" {
// Creates the table with count free entries chained in order; a failed allocation is an
// internal failure.
void IMgrInit(int32 count);
// Frees every image and the table; safe when the table was never made.
void IMgrFinish();
// Takes a free entry (the table grows by 20 when none is free): the number, 0 on failure.
ImageNumber IAllocEntry();
void IFreeEntry(ImageNumber image);
uInt16 IGetKind(ImageNumber image);
// A copy of the entry (false for 0, a number beyond the count or a free entry).
bool IGetEntry(ImageNumber image, ImageEntry* out);
// The number of entries of the table (0 before IMgrInit).
int32 IEntryCount();
// An entry of the kind with flags 0x02 and first word data: 0 or 2.
[[nodiscard]] MgErr INewImageOfKind(uInt16 kind, uInt32 data, ImageNumber* out);
// The port image of a window (kind 13, flags 0): 0 or 2.
[[nodiscard]] MgErr INewWindowImage(ImageNumber* out, void* window);
}
