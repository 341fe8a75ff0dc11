// Pixel maps: run-time pixel rows against host device-independent bitmaps, reading and writing
// the pixels of bitmap images at a chosen depth, depth conversion, ordered dithering to one bit,
// and the host drawing of bit-copy records.
// Run-time rows run top to bottom, padded to 2 bytes; one-bit pixels are set for black; four- and
// eight-bit pixels are host palette indices; 24-bit pixels are red, green, blue; 16-bit 5-5-5.
// Host rows run bottom to top, padded to 4 bytes; one-bit pixels are set for white; 24-bit pixels
// are blue, green, red.
// Errors: kErrBadArg (1) a depth, rectangle, row length or size that does not fit; kErrMemFull (2)
// no memory; kErrImageNotFound (16) image 0; kErrImageMem (17) the bitmap could not be read.
#pragma once

#include "color.h"
#include "image.h"
#include "mgdefs.h"
#include "support2.h"

constexpr int32 kDIBHeaderSize = 40;      // the host's information header
constexpr int32 kDIBCoreHeaderSize = 12;  // the older core header, accepted where one is read

// The argument of DCopyBits and the body of a picture's bit-copy record, in host order.
struct MG_PACKED CopyBitsRec {
  uInt32 byteCount;  // size of the pixel data
  Rect src;          // only its size counts
  Rect dst;          // port coordinates
  uInt16 depth;      // 1, 4, 8 or 24
  RGBColor fore;     // set bits of a one-bit bitmap
  RGBColor back;     // clear bits
  uInt16 colorCount;
  uInt16 tableWord;
};
static_assert(sizeof(CopyBitsRec) == 34 && offsetof(CopyBitsRec, depth) == 20 &&
              offsetof(CopyBitsRec, colorCount) == 30);

// A colour-table entry of the run-time: each channel an 8-bit value repeated in both bytes.
struct MG_PACKED RTColorEntry {
  uInt16 value, red, green, blue;
};
static_assert(sizeof(RTColorEntry) == 8);

extern "C" {
// Row lengths in bytes: run-time rows padded to 2 bytes, host rows to 4.
int32 RTRowBytes(int32 width, int32 depth);
int32 DIBRowBytes(int32 width, int32 depth);

// ---- Header helpers (a 40-byte information header, its colour table, then the pixels) ----
void DIBMakeHeader(void* header, int32 width, int32 height, int32 depth);
int32 DIBNumColors(const void* header);
int32 DIBColorTableSize(const void* header);
uInt8* DIBPixels(void* header);
void DIBSetOneBitColors(void* header, RGBColor entry0, RGBColor entry1);
// Swaps a stored header between big-endian and host order; 1 when its size does not read 40.
[[nodiscard]] MgErr DIBSwapHeader(void* header);
void InvertBytes(uInt8* p, int32 n);
void DIBSwapWords(uInt32* p, int32 n);

// ---- Host bitmaps from run-time pixels ----
// A host bitmap of the pixels (one-bit rows inverted in place while it is made), or 0.
void* CreateHostData(uInt8* pixels, int32 width, int32 height, int32 depth, const RGBColor* table, int32 count);
// A header (with its colour table) and host rows of the pixels, in two new pointers the caller
// frees with AZDisposePtr: 0, 1 for a depth other than 1, 4, 8 or 24, 2 without memory.
[[nodiscard]] MgErr PreparePCData(const uInt8* pixels, const RGBColor* table, int32 width, int32 height, int32 depth,
                                  int32 count, uInt8** bitsOut, uInt8** headerOut);
// A handle of header, colour table and pixels read from a host bitmap through the palette (the
// program's when null); deeper than 8 bits comes out at 24. 0 on failure.
Handle DIBFromHostBitmap(void* hostBitmap, void* palette);
// A host bitmap made from such a handle, or 0.
void* HostBitmapFromDIB(Handle dib);

// ---- Pixels of bitmaps ----
[[nodiscard]] MgErr GetPixmapBits(void* hostBitmap, int32 ignored, int32 bitmapDepth, int32* depth, const Rect* bounds,
                                  Rect* rect, int32* rowBytes, int32* size, uInt8* buffer, RGBColor* colorTable);
[[nodiscard]] MgErr PutBits(void* hostBitmap, int32 ignored, int32 bitmapDepth, int32 srcDepth, const Rect* bounds,
                            const Rect* rect, int32 rowBytes, const uInt8* pixels, int32 ignored2);
// The pixels of a bitmap image (kind 6): depth 0 the bitmap's; an empty rect the whole bounds;
// row length and size 0 computed. 16 for image 0, 1 for another kind or arguments that do not fit.
[[nodiscard]] MgErr IGetBits(ImageNumber image, int32 ignored, int32* depth, Rect* rect, int32* rowBytes, int32* size,
                             uInt8* buffer, RGBColor* colorTable);
[[nodiscard]] MgErr ISetBits(ImageNumber image, int32 ignored, int32 depth, Rect* rect, int32 rowBytes,
                             const uInt8* pixels, int32 ignored2);
// Converts the rect of the source rows (laid out over bounds) from one depth to another.
void IConvertBits(uInt8* dst, const uInt8* src, const Rect* bounds, const Rect* rect, int32 fromDepth, int32 toDepth,
                  int32 srcRowBytes, int32 dstRowBytes);

// ---- Dithering ----
void RGBToGray(const RGBColor* colors, uInt8* greys, int32 count);
void MakeDitherMatrix(int32* out16, int32 scale);
// Ordered 4 x 4 dither of 4-, 8- or 24-bit rows to one-bit rows (set for black).
void DitherTo1Bit(int32 depth, const uInt8* src, uInt8* dst, int32 width, int32 rows, const RGBColor* table,
                  int32 count);
void ColorTableToRGB(const RTColorEntry* table, int32 count, RGBColor* out);

// ---- Bit copies ----
// Draws a bit-copy record (host slot of DCopyBits). Records come from stored pictures: one that
// does not hold together draws nothing.
int32 DDrawBits(void* record, void* colorTable, void* pixels);
// Whether a bit-copy record holds together: depth 1, 4, 8 or 24, positive sizes, at most 2^depth
// colours and a byte count that covers the rows.
int32 DCopyBitsRecordValid(const CopyBitsRec* rec);
// The "dithering" and "printerDithering" preferences as DDrawBits reads them (read from the
// configuration at the first use; a setter for the preferences dialog and tests).
void DSetDithering(int32 screen, int32 printer);
// The window manager's foreign-palette word: 1 after another program changed the system palette.
void DSetForeignPalette(int32 on);
}
