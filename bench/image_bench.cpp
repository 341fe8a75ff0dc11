// Image drawing: a masked 8-bit icon family drawn through IDraw onto a 24-bit offscreen against
// MaskBlt of the same host bitmaps from a kept memory context; a 1 000-record enhanced metafile
// drawn through the cache against PlayEnhMetaFile of it.
#include <windows.h>

#include "bench.h"
#include "drawport.h"
#include "memory.h"

namespace {

// Times two kinds of cached image drawn through IDraw against the host calls that give the same
// picture. Setup builds everything once: the offscreen port, a disc-shaped icon family with its
// mask, and a metafile. The references use the host bitmaps locked out of the family's own members
// and the metafile from which the image was copied, so both sides draw the same content into
// gPort.dc. Each timed function calls Setup first, and it returns at once when the port exists.
ImageNumber gPortImage, gFamily, gMetafile;
WindowRec** gWindow;
HDC gMemDC;
HBITMAP gMember, gMask;
HENHMETAFILE gHostMeta;

// Rows are 4 bytes in the one-bit form and 32 in the other, so the callers pass 128 and 1024
// bytes. Pixel (9, 2) is bit 0x40 of byte 9, or byte 73. The block must start cleared because the
// bits are ORed in.
Handle Filled(int32 bytes, uInt8 (*fn)(int32 x, int32 y), bool oneBit) {
  Handle h = AZNewHandleClear(bytes);
  for (int32 y = 0; y < 32; ++y)
    for (int32 x = 0; x < 32; ++x) {
      uInt8 v = fn(x, y);
      if (oneBit) (*h)[y * 4 + x / 8] |= uInt8(v ? 0x80 >> (x % 8) : 0);
      else (*h)[y * 32 + x] = v;
    }
  return h;
}
// A disc of radius 14 around (16, 16). Inside it the value runs from 33 to 71 and is never 0, so
// DiscBit can take nonzero as the mask.
uInt8 Disc(int32 x, int32 y) { return (x - 16) * (x - 16) + (y - 16) * (y - 16) < 196 ? uInt8(20 + x + y) : 0; }
uInt8 DiscBit(int32 x, int32 y) { return Disc(x, y) ? 1 : 0; }

void Setup() {
  if (gPortImage) return;
  (void)MemInit();
  IMgrInit(350);
  (void)DMgrInit();
  gWindow = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (*gWindow)->depth = 24;
  Rect r{0, 0, 256, 256};
  if (INewOffscreen(gWindow, &r, 24, &gPortImage) != kNoErr) return;
  ISetPort(gPortImage, gWindow);
  ImageNumber one = 0, eight = 0, mask = 0;
  (void)INewImageOfKind(ImgIcon1, uInt32(uintptr_t(Filled(128, DiscBit, true))), &one);
  (void)INewImageOfKind(ImgIcon8, uInt32(uintptr_t(Filled(1024, Disc, false))), &eight);
  (void)INewImageOfKind(ImgIconMask, uInt32(uintptr_t(Filled(128, DiscBit, true))), &mask);
  (void)INewImageOfKind(ImgIconFamily, one, &gFamily);
  ImageEntry e{};
  (void)IGetEntry(gFamily, &e);
  e.flags = 0;
  // The family entry packs two image numbers in one word, the 8-bit icon in the low half and the
  // mask in the high half: 5 and 6 would give 0x00060005.
  e.data2 = uInt32(eight) | uInt32(mask) << 16;
  (void)ISetEntry(gFamily, &e);
  Rect none{};
  gMember = static_cast<HBITMAP>(ILockHost(eight, &none, nullptr));
  gMask = static_cast<HBITMAP>(ILockHost(mask, &none, nullptr));
  gMemDC = CreateCompatibleDC(static_cast<HDC>(gPort.dc));
  // The bitmap stays selected from here on, so the reference loop pays for MaskBlt alone.
  SelectObject(gMemDC, gMember);
  // A metafile of 1 000 records: header, 997 rectangles, a brush and its selection, end of file.
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  SelectObject(rec, GetStockObject(GRAY_BRUSH));
  for (int32 i = 0; i < 997; ++i) Rectangle(rec, i % 90, (i * 7) % 90, i % 90 + 10, (i * 7) % 90 + 8);
  // This handle stays with the reference; the image is given a copy of its own.
  gHostMeta = CloseEnhMetaFile(rec);
  (void)INewMetaFileImage(gWindow, 0, CopyEnhMetaFileA(gHostMeta, nullptr), &gMetafile, nullptr);
}

void FamilyProject(int64_t iterations) {
  Setup();
  for (int64_t i = 0; i < iterations; ++i) {
    // The icon moves one pixel per draw and one row down after 200: draw 450 is at (50, 2). Its
    // far edge reaches at most 231, inside the 256-pixel port.
    const int16 x = int16(i % 200), y = int16((i / 200) % 200);
    Rect dst{y, x, int16(y + 32), int16(x + 32)};
    (void)IDraw(gFamily, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  }
  GdiFlush();
}

void FamilyReference(int64_t iterations) {
  Setup();
  HDC dc = static_cast<HDC>(gPort.dc);
  for (int64_t i = 0; i < iterations; ++i) {
    const int32 x = int32(i % 200), y = int32((i / 200) % 200);
    MaskBlt(dc, x, y, 32, 32, gMemDC, 0, 0, gMask, 0, 0, kRopMasked);
  }
  GdiFlush();
}

void MetaProject(int64_t iterations) {
  Setup();
  for (int64_t i = 0; i < iterations; ++i) {
    Rect dst{10, 10, 110, 110};
    (void)IDraw(gMetafile, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  }
  GdiFlush();
}

void MetaReference(int64_t iterations) {
  Setup();
  HDC dc = static_cast<HDC>(gPort.dc);
  for (int64_t i = 0; i < iterations; ++i) {
    RECT r{10, 10, 110, 110};
    PlayEnhMetaFile(dc, gHostMeta, &r);
  }
  GdiFlush();
}

}  // namespace

QX_BENCH_CASE(image_family, "images: IDraw of a masked 8-bit icon family / MaskBlt, 32 x 32 on 24 bits", FamilyProject,
              FamilyReference, 10000, 3.0);
QX_BENCH_CASE(image_metafile, "images: IDraw of a 1 000-record metafile (cached) / PlayEnhMetaFile", MetaProject,
              MetaReference, 1000, 0.2);
