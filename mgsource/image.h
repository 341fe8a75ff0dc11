// Image manager: the one process-wide image table. Every port, picture, icon, bitmap and cursor
// is an entry named by its 1-based ImageNumber (0 none).
// Errors: kErrBadArg (1) bad arguments or cursor data, kErrMemFull (2) no entry could be had,
// kErrImageMem (17) a record or host object could not be made.
#pragma once

#include "mgdefs.h"
#include "support2.h"

using ImageNumber = uInt16;
using RGBColor = uInt32;

enum ImageKind : uInt16 {
  ImgFree = 0,
  ImgIcon1 = 1,        // 'ICON' 32x32 one bit: data handle, host bitmap
  ImgIcon4 = 2,        // 'icl4'
  ImgIcon8 = 3,        // 'icl8'
  ImgIconMask = 4,     // 'ICN#'
  ImgIconFamily = 5,   // four member numbers: one-bit, four-bit | eight-bit, mask
  ImgBitmap = 6,       // BitmapRec handle, host bitmap
  ImgSubImage = 7,     // u16 parent, i16 left | i16 top, i8 width, i8 height
  ImgPictResource = 8, // as ImgPict
  ImgPict = 9,         // opcode stream, PictRec handle
  ImgProcPict = 10,    // drawing procedure, its parameter
  ImgCursor = 11,      // 68 bytes of 'CURS' data, host cursor
  ImgWDIB = 12,        // never stored: loads as ImgBitmap
  ImgWindowPort = 13,  // WindowRec handle
  ImgPSPage = 14,      // PSPortRec handle
  ImgMetafile = 16,    // host enhanced metafile (0 while recording), PictRec handle
};

enum ImageFlags : uInt16 {
  ImgResourceData = 0x01,    // the data is a loaded resource, released as one
  ImgOwnsData = 0x02,        // the data handle is the image's, disposed as an AZ handle
  ImgLiveHandles = 0x04,     // pictures: recorded in this process, so its text, image and region
                             // records name live handles (disposed with it, drawn by the replay)
  ImgRecordedHere = 0x08,    // pictures: recorded by this process with its own pen and font numbers
                             // as references (no definition records)
  ImgBorrowedData = 0x10,    // pictures: the stream is not the image's
  ImgOwnedByPicture = 0x40,  // freed with the picture that records it; a stream in either zone
  ImgEmbedImages = 0x80,     // recording: images drawn are embedded as duplicates
};
constexpr int32 kImageGrowStep = 20;
constexpr int32 kImageMaxEntries = 65535;
constexpr int32 kSubImageMaxSize = 127;  // width and height are signed bytes
constexpr int32 kCursorDataSize = 68;    // 16 image rows, 16 mask rows, v, h of the hot spot
constexpr int32 kCursorSize = 32;        // the host cursor is 32 x 32
constexpr int32 kIconSize = 32;

struct MG_PACKED ImageEntry {
  uInt16 flags;
  uInt16 kind;
  uInt32 data1;  // in a free entry: the next free entry
  uInt32 data2;
};
static_assert(sizeof(ImageEntry) == 12);

struct MG_PACKED BitmapRec {
  uInt32 pixels;  // pixel-data handle, 0 for a host bitmap or an offscreen port
  Rect bounds;    // while the port, its top-left is the drawing origin
  uInt32 depth;
};
static_assert(sizeof(BitmapRec) == 16 && offsetof(BitmapRec, bounds) == 4 && offsetof(BitmapRec, depth) == 12);

struct MG_PACKED PictRec {
  Rect bounds;
  uInt32 depth;
  uInt32 defCount;  // definition records of the stream (the recorder's table while recording)
};
static_assert(sizeof(PictRec) == 16 && offsetof(PictRec, depth) == 8 && offsetof(PictRec, defCount) == 12);

struct MG_PACKED PSPortRec {
  uInt32 depth;
  uInt32 spoolFile;
  uInt32 printRecord;
};
static_assert(sizeof(PSPortRec) == 12);

// One entry of the metafile-bitmap cache: a metafile drawn at one size.
struct MG_PACKED MetaCacheEntry {
  uInt32 metafile;  // 0: a free slot
  uInt32 bitmap;
  uInt32 mask;      // ImageNumber of a one-bit mask, 0 when opaque
  Rect size;
  uInt32 depth;
  uInt32 useMark;
};
static_assert(sizeof(MetaCacheEntry) == 28);

// A procedural picture: selector 0 draws into the rectangle with the colours, 1 answers whether
// the point hits the picture, 2 fills the rectangle with the picture's bounds.
using ImageProc = int32 (*)(int32 selector, Rect* r, RGBColor c1, RGBColor c2, uInt32 point, uInt32 param);

// Picture opcodes whose records own something.
constexpr uInt16 kOpTextDraw = 19;   // u32 text record handle
constexpr uInt16 kOpImageDraw = 20;  // u32 image number, ...
constexpr uInt32 kPictRecordHead = 6;  // u16 opcode, u32 data length

extern "C" {
// Creates the table with count free entries chained in order; a failed allocation is an
// internal failure.
void IMgrInit(int32 count);
// Makes the arrow the cursor, disposes every image once (icon-family members as themselves),
// frees the table and the metafile cache; safe when the table was never made.
void IMgrFinish();
// Takes a free entry (the table grows by 20 when none is free): the number, 0 on failure.
ImageNumber IAllocEntry();
void IFreeEntry(ImageNumber image);
uInt16 IGetKind(ImageNumber image);
// A copy of the entry (false for 0, a number beyond the count or a free entry).
bool IGetEntry(ImageNumber image, ImageEntry* out);
// Replaces the live entry's flags, kind and data (false when it is not live).
bool ISetEntry(ImageNumber image, const ImageEntry* in);
// The number of entries of the table (0 before IMgrInit).
int32 IEntryCount();

// ---- Constructors: 0 or the error, the new number (0 on failure) through out ----
[[nodiscard]] MgErr INewImageOfKind(uInt16 kind, uInt32 data, ImageNumber* out);
[[nodiscard]] MgErr INewWindowImage(ImageNumber* out, void* window);
[[nodiscard]] MgErr INewProcPict(ImageProc proc, uInt32 param, ImageNumber* out);
// 1 for data shorter than a cursor record.
[[nodiscard]] MgErr INewCursorImage(Handle data, ImageNumber* out);
// Takes over the host bitmap; 17 when the record cannot be had.
[[nodiscard]] MgErr INewBitmapImage(void* hostBitmap, ImageNumber* out);
// A bitmap port of the rectangle's size: depth 0 like the current port's device, else one plane
// of that depth; 17 on any failure.
[[nodiscard]] MgErr INewOffscreen(void* window, Rect* rect, int32 depth, ImageNumber* out);
// A rectangle of another image; 1 when wider or taller than 127.
[[nodiscard]] MgErr INewSubImage(ImageNumber parent, Rect* rect, ImageNumber* out);
// Around a host metafile, or (metafile 0) one to be recorded over rect; 1 unless exactly one of
// them is given.
[[nodiscard]] MgErr INewMetaFileImage(void* window, int32 depth, void* metafile, ImageNumber* out, Rect* rect);
[[nodiscard]] MgErr INewPSImage(void* window, int32 depth, uInt32 spoolFile, ImageNumber* out, uInt32 printRecord);
// The image a copy of a panel region is drawn into: an offscreen of rect moved to (0, 0), or with
// "exportMetaFile" a metafile recorded over rect.
[[nodiscard]] MgErr INewCopyImage(void* window, int32 depth, Rect* rect, ImageNumber* out);
// The 32x32 host cursor of 'CURS' data (0 for short data).
void* INewHostCursor(Handle data);

// ---- Disposal, copies and queries ----
[[nodiscard]] MgErr IDispose(ImageNumber image);
// Frees what the records of an opcode stream own; a record past the end stops the walk.
void IDisposePictContents(Handle stream);
[[nodiscard]] MgErr IDuplicate(ImageNumber image, ImageNumber* out);
int32 IGetBounds(ImageNumber image, Rect* r);
int32 IGetDepth(ImageNumber image);
void IClearImage(ImageNumber image);
// The live host bitmaps of icons and bitmaps made for drawing.
int32 IHostBitmapCount();

// ---- The current port ----
// Makes (image, window) the current port; (0, 0) only releases it.
void ISetPort(ImageNumber image, void* window);
// How many times ISetPort made a port (releases not counted).
int32 IPortsSet();
void DGetPort(ImageNumber* image, void** window);
// The clip becomes the port's whole area.
void DResetClip();
// On a black-and-white port an opaque colour becomes the substitute; a transparent one stays
// transparent, or with forFore set becomes the substitute too.
RGBColor DChooseBWColor(RGBColor color, RGBColor bwColor, int32 forFore);

// ---- Cursors and the clipboard ----
// The host cursor of a cursor: -1 the arrow, -2 the wait cursor, else a cursor image's.
void* IGetCursorHandle(int32 cursor);
// No image can be taken from the clipboard: out 0 and 7.
[[nodiscard]] MgErr IGetClipboard(ImageNumber* out);
}
