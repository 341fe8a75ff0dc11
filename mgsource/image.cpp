// Image table: an AZ handle {u32 count, u16 free head, u16 0, entries}.
#include "image.h"

#include <windows.h>

#include <cstring>

#include "bigend.h"
#include "config.h"
#include "dbgtools.h"
#include "drawport.h"
#include "memory.h"
#include "qxpict.h"
#include "resource.h"
#include "textmgr.h"

namespace {

struct MG_PACKED ImageTableHeader {
  uInt32 count;
  uInt16 freeHead;
  uInt16 unused;
};
static_assert(sizeof(ImageTableHeader) == 8);

Handle gTable;
HCURSOR gArrow;
Handle gMetaCache;  // {u32 count, MetaCacheEntry...}
int32 gHostBitmaps;

ImageTableHeader& Header() { return *reinterpret_cast<ImageTableHeader*>(*gTable); }
ImageEntry* Entry(ImageNumber n) {
  return reinterpret_cast<ImageEntry*>(*gTable + sizeof(ImageTableHeader)) + (n - 1);
}
bool Live(ImageNumber n) { return gTable && n >= 1 && n <= Header().count && Entry(n)->kind != ImgFree; }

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
  if (!gMetaCache) gMetaCache = AZNewHandleClear(4);
}

void IMgrFinish() {
  if (gArrow) SetCursor(gArrow);
  if (gTable) {
    if (gPort.image) ISetPort(0, nullptr);
    uInt32 count = Header().count;
    // Members of a family are entries of their own: each is disposed once, in number order.
    for (uInt32 i = 1; i <= count; ++i)
      if (Entry(ImageNumber(i))->kind == ImgIconFamily) Entry(ImageNumber(i))->data1 = Entry(ImageNumber(i))->data2 = 0;
    for (uInt32 i = 1; i <= count; ++i)
      if (Entry(ImageNumber(i))->kind != ImgFree) (void)IDispose(ImageNumber(i));
    AZDisposeHandle(gTable);
    gTable = nullptr;
  }
  if (gMetaCache) AZDisposeHandle(gMetaCache);
  gMetaCache = nullptr;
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
  e->flags = ImgOwnsData;
  e->data1 = data;
  e->data2 = 0;
  return kNoErr;
}

MgErr INewWindowImage(ImageNumber* out, void* window) {
  *out = IAllocEntry();
  if (*out == 0) return kErrMemFull;
  ImageEntry* e = Entry(*out);
  e->kind = ImgWindowPort;
  e->flags = 0;
  e->data1 = uInt32(uintptr_t(window));
  return kNoErr;
}

}  // extern "C"

namespace {

int32 gPortsSet;

// An internal failure for a number that names no live image.
bool Check(ImageNumber image, int32 line) {
  if (Live(image)) return true;
  DBFailure("image", line, "not an image");
  return false;
}

// A new entry of the kind with its flags and data; 2 when none can be had.
MgErr NewEntry(uInt16 kind, uInt16 flags, uInt32 data1, uInt32 data2, ImageNumber* out) {
  *out = IAllocEntry();
  if (*out == 0) return kErrMemFull;
  ImageEntry* e = Entry(*out);
  e->kind = kind;
  e->flags = flags;
  e->data1 = data1;
  e->data2 = data2;
  return kNoErr;
}

template <typename T>
T* RecOf(uInt32 handle) {
  return reinterpret_cast<T*>(*reinterpret_cast<Handle>(uintptr_t(handle)));
}
Handle H(uInt32 word) { return reinterpret_cast<Handle>(uintptr_t(word)); }
uInt32 W(const void* p) { return uInt32(uintptr_t(p)); }

// A record handle of n cleared bytes, or 0.
Handle NewRec(int32 n) { return AZNewHandleClear(n); }

void DeleteHostBitmap(uInt32 bitmap, bool counted) {
  if (!bitmap) return;
  DeleteObject(reinterpret_cast<HGDIOBJ>(uintptr_t(bitmap)));
  DCountHostObject(-1);
  if (counted) --gHostBitmaps;
}

// Data by the image's flags: disposed as a handle when owned, else released as a resource.
MgErr DisposeData(uInt16 flags, Handle data) {
  if (!data) return kNoErr;
  if (flags & ImgOwnsData) return AZDisposeHandle(data);
  return RReleaseResource(data);
}

// A handle in whichever zone holds it.
MgErr DisposeAnyZone(Handle h) {
  if (!h) return kNoErr;
  return AZIsHandle(h) ? AZDisposeHandle(h) : DZDisposeHandle(h);
}

// Drops every cache entry drawn from the metafile.
void DropMetaCache(uInt32 metafile) {
  if (!gMetaCache || !metafile) return;
  uInt32 count = *reinterpret_cast<uInt32*>(*gMetaCache);
  for (uInt32 i = 0; i < count; ++i) {
    MetaCacheEntry* m = reinterpret_cast<MetaCacheEntry*>(*gMetaCache + 4) + i;
    if (m->metafile != metafile) continue;
    uInt32 mask = m->mask;
    DeleteHostBitmap(m->bitmap, false);
    memset(m, 0, sizeof *m);
    if (mask) (void)IDispose(ImageNumber(mask));
  }
}

// The size of a picture stream's records: its length word, bounded by the handle.
uInt32 StreamSize(Handle stream) {
  int32 size = AZIsHandle(stream) ? AZGetHandleSize(stream) : DZGetHandleSize(stream);
  return size > 0 ? uInt32(size) : 0;
}

HDC PortDC() { return static_cast<HDC>(gPort.dc); }

void RealizeDefaultPalette(HDC dc) {
  if (HPALETTE pal = static_cast<HPALETTE>(DDefaultPalette())) {
    SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
  }
}

// Gives the port's device context back: objects deselected, owned contexts released or deleted.
void ReleasePort() {
  if (gCurDrawTable) (void)DSetPort(0);
  HDC dc = PortDC();
  if (dc) {
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
  }
  if (gPort.windowDC) {
    if (ReleaseDC(static_cast<HWND>(gPort.windowHost), static_cast<HDC>(gPort.windowDC)) != 1)
      DBFailure("image", 1120, "ISetPort: the window device context was not released");
    DCountHostObject(-1);
  }
  if (gPort.memDC) {
    HDC mem = static_cast<HDC>(gPort.memDC);
    if (GetObjectType(mem) == OBJ_ENHMETADC) {
      // A recording never closed: nothing of it is kept.
      if (HENHMETAFILE mf = CloseEnhMetaFile(mem)) DeleteEnhMetaFile(mf);
    } else {
      DeleteDC(mem);
    }
    DCountHostObject(-1);
  }
  // A picture stops recording when it stops being the port.
  if (gPort.recording && gPort.image) PictFinishRecording(gPort.image);
  Rect clip = gPort.clipRect;
  void* rgn = gPort.clipRgn;
  gPort = PortState{};
  gPort.clipRect = clip;
  gPort.clipRgn = rgn;
}

// Reads the bytes of 'CURS' data into the planes of a 32x32 host cursor.
void* MakeHostCursor(const uInt8* data) {
  uInt8 andPlane[kCursorSize * 4], xorPlane[kCursorSize * 4];
  memset(andPlane, 0xFF, sizeof andPlane);
  memset(xorPlane, 0, sizeof xorPlane);
  BEReader r(data, kCursorDataSize);
  uInt16 image[16], mask[16];
  int16 v = 0, h = 0;
  for (uInt16& row : image)
    if (r.U16(&row) != kNoErr) return nullptr;
  for (uInt16& row : mask)
    if (r.U16(&row) != kNoErr) return nullptr;
  if (r.I16(&v) != kNoErr || r.I16(&h) != kNoErr) return nullptr;
  for (int32 y = 0; y < 16; ++y) {
    uInt16 a = uInt16(~mask[y]), x = uInt16(image[y] ^ mask[y]);
    andPlane[4 * y] = uInt8(a >> 8);
    andPlane[4 * y + 1] = uInt8(a);
    xorPlane[4 * y] = uInt8(x >> 8);
    xorPlane[4 * y + 1] = uInt8(x);
  }
  int hotX = h < 0 ? 0 : h >= kCursorSize ? kCursorSize - 1 : h;
  int hotY = v < 0 ? 0 : v >= kCursorSize ? kCursorSize - 1 : v;
  HCURSOR c = CreateCursor(GetModuleHandleA(nullptr), hotX, hotY, kCursorSize, kCursorSize, andPlane, xorPlane);
  if (c) DCountHostObject(1);
  return c;
}

// A one-plane bitmap of the depth for an offscreen port (a device-independent section, so that
// every depth can be selected into a memory context).
HBITMAP NewDepthBitmap(int32 width, int32 height, int32 depth) {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = width;
  info.h.biHeight = -height;
  info.h.biPlanes = 1;
  info.h.biBitCount = WORD(depth);
  info.h.biCompression = BI_RGB;
  if (depth <= 8) {
    int32 n = 1 << depth;
    info.h.biClrUsed = DWORD(n);
    for (int32 i = 0; i < n; ++i) {
      RGBColor c = DIndexToPaletteColor(i, depth == 1 ? 1 : depth <= 4 ? 4 : 8);
      info.colors[i] = {BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE((c >> 16) & 0xFF), 0};
    }
  }
  void* bits = nullptr;
  return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
}

}  // namespace

extern "C" {

bool ISetEntry(ImageNumber image, const ImageEntry* in) {
  if (!Live(image) || in->kind == ImgFree) return false;
  *Entry(image) = *in;
  return true;
}

int32 IHostBitmapCount() { return gHostBitmaps; }

MgErr INewProcPict(ImageProc proc, uInt32 param, ImageNumber* out) {
  return NewEntry(ImgProcPict, 0, W(reinterpret_cast<void*>(proc)), param, out);
}

void* INewHostCursor(Handle data) {
  if (!data || AZGetHandleSize(data) < kCursorDataSize) return nullptr;
  return MakeHostCursor(*data);
}

MgErr INewCursorImage(Handle data, ImageNumber* out) {
  *out = 0;
  if (!data || AZGetHandleSize(data) < kCursorDataSize) return kErrBadArg;
  MG_TRY(NewEntry(ImgCursor, ImgOwnsData, W(data), 0, out));
  Entry(*out)->data2 = W(INewHostCursor(data));
  return kNoErr;
}

MgErr INewBitmapImage(void* hostBitmap, ImageNumber* out) {
  BITMAP bm{};
  if (!hostBitmap || !GetObjectA(static_cast<HBITMAP>(hostBitmap), sizeof bm, &bm)) {
    *out = 0;
    return kErrBadArg;
  }
  MG_TRY(NewEntry(ImgBitmap, ImgOwnsData, 0, 0, out));
  Handle rec = NewRec(sizeof(BitmapRec));
  if (!rec) {
    IFreeEntry(*out);
    *out = 0;
    return kErrImageMem;
  }
  BitmapRec* b = reinterpret_cast<BitmapRec*>(*rec);
  b->bounds = {0, 0, int16(bm.bmHeight), int16(bm.bmWidth)};
  b->depth = uInt32(bm.bmPlanes * bm.bmBitsPixel);
  Entry(*out)->data1 = W(rec);
  Entry(*out)->data2 = W(hostBitmap);
  DCountHostObject(1);
  return kNoErr;
}

MgErr INewOffscreen(void*, Rect* rect, int32 depth, ImageNumber* out) {
  *out = 0;
  if (!rect) return kErrImageMem;
  int32 width = rect->right - rect->left, height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0 || (depth == 0 && !gPort.dc)) return kErrImageMem;
  if (NewEntry(ImgBitmap, ImgOwnsData, 0, 0, out) != kNoErr) return kErrImageMem;
  Handle rec = NewRec(sizeof(BitmapRec));
  HBITMAP bm = nullptr;
  if (rec) {
    if (depth == 0) {
      bm = CreateCompatibleBitmap(PortDC(), width, height);
      depth = GetDeviceCaps(PortDC(), BITSPIXEL) * GetDeviceCaps(PortDC(), PLANES);
    } else {
      bm = NewDepthBitmap(width, height, depth);
    }
  }
  if (!rec || !bm) {
    if (rec) AZDisposeHandle(rec);
    IFreeEntry(*out);
    *out = 0;
    return kErrImageMem;
  }
  DCountHostObject(1);
  BitmapRec* b = reinterpret_cast<BitmapRec*>(*rec);
  b->bounds = *rect;
  b->depth = uInt32(depth);
  Entry(*out)->data1 = W(rec);
  Entry(*out)->data2 = W(bm);
  return kNoErr;
}

MgErr INewSubImage(ImageNumber parent, Rect* rect, ImageNumber* out) {
  *out = 0;
  if (!Check(parent, __LINE__) || !rect) return kErrBadArg;
  int32 width = rect->right - rect->left, height = rect->bottom - rect->top;
  // The entry holds width and height in a signed byte each.
  if (width > kSubImageMaxSize || height > kSubImageMaxSize || width < 0 || height < 0) return kErrBadArg;
  uInt32 d1 = uInt32(parent) | uInt32(uInt16(rect->left)) << 16;
  uInt32 d2 = uInt32(uInt16(rect->top)) | uInt32(uInt8(width)) << 16 | uInt32(uInt8(height)) << 24;
  return NewEntry(ImgSubImage, 0, d1, d2, out);
}

MgErr INewMetaFileImage(void* window, int32 depth, void* metafile, ImageNumber* out, Rect* rect) {
  *out = 0;
  if ((metafile != nullptr) == (rect != nullptr)) {
    DBFailure("image", __LINE__, "INewMetaFileImage: give a metafile or a rectangle");
    return kErrBadArg;
  }
  Rect bounds{};
  if (metafile) {
    ENHMETAHEADER hdr{};
    if (!GetEnhMetaFileHeader(static_cast<HENHMETAFILE>(metafile), sizeof hdr, &hdr)) return kErrBadArg;
    bounds = {0, 0, int16(hdr.rclBounds.bottom - hdr.rclBounds.top), int16(hdr.rclBounds.right - hdr.rclBounds.left)};
  } else {
    bounds = {0, 0, int16(rect->bottom - rect->top + 1), int16(rect->right - rect->left + 1)};
  }
  MG_TRY(NewEntry(ImgMetafile, ImgOwnsData, W(metafile), 0, out));
  Handle rec = NewRec(sizeof(PictRec));
  if (!rec) {
    IFreeEntry(*out);
    *out = 0;
    return kErrImageMem;
  }
  PictRec* p = reinterpret_cast<PictRec*>(*rec);
  p->bounds = bounds;
  p->depth = uInt32(depth ? depth : WGetDepth(static_cast<WindowRef>(window)));
  Entry(*out)->data2 = W(rec);
  if (metafile) DCountHostObject(1);
  return kNoErr;
}

MgErr INewPSImage(void* window, int32 depth, uInt32 spoolFile, ImageNumber* out, uInt32 printRecord) {
  MG_TRY(NewEntry(ImgPSPage, 0, 0, 0, out));
  Handle rec = NewRec(sizeof(PSPortRec));
  if (!rec) {
    IFreeEntry(*out);
    *out = 0;
    return kErrImageMem;
  }
  PSPortRec* p = reinterpret_cast<PSPortRec*>(*rec);
  p->depth = uInt32(depth ? depth : WGetDepth(static_cast<WindowRef>(window)));
  p->spoolFile = spoolFile;
  p->printRecord = printRecord;
  Entry(*out)->data1 = W(rec);
  return kNoErr;
}

MgErr INewCopyImage(void* window, int32 depth, Rect* rect, ImageNumber* out) {
  static const uInt8 kExportMetaFile[] = "\x0E" "exportMetaFile";
  int32 exportMeta = 0;
  if (ReadConfigValue(kConfigBoolean, kExportMetaFile, &exportMeta) != kNoErr) exportMeta = 0;
  if (exportMeta) return INewMetaFileImage(window, depth, nullptr, out, rect);
  *rect = {0, 0, int16(rect->bottom - rect->top), int16(rect->right - rect->left)};
  return INewOffscreen(window, rect, depth, out);
}

void IDisposePictContents(Handle stream) {
  if (!stream) return;
  uInt32 size = StreamSize(stream);
  if (size < 4) return;
  // The records follow the host-order length word, bounded by the handle whatever it says.
  uInt32 length = *reinterpret_cast<const uInt32*>(*stream);
  if (length > size - 4) length = size - 4;
  BEReader r(*stream + 4, length);
  while (!r.AtEnd()) {
    uInt16 op = 0;
    uInt32 n = 0;
    if (r.U16(&op) != kNoErr || r.U32(&n) != kNoErr || n > r.Remaining()) break;
    uInt32 start = r.Pos();
    uInt32 word = 0;
    if ((op == kOpTextDraw || op == kOpImageDraw) && n >= 4) {
      BEReader field(*stream + 4 + start, n);
      (void)field.U32(&word);
    }
    if (r.Skip(n) != kNoErr) break;
    if (op == kOpImageDraw && word != 0 && word <= 0xFFFF) {
      ImageEntry e;
      if (IGetEntry(ImageNumber(word), &e) && (e.flags & ImgOwnedByPicture)) {
        (void)IDispose(ImageNumber(word));
        // The stream may have moved while the image went.
        r = BEReader(*stream + 4, length);
        (void)r.Seek(start + n);
      }
    }
    // A text opcode of a picture recorded here holds its own copy of the text record.
    if (op == kOpTextDraw && word != 0) {
      TDispose(reinterpret_cast<TextRecord>(uintptr_t(word)));
      r = BEReader(*stream + 4, length);
      (void)r.Seek(start + n);
    }
  }
}

MgErr IDispose(ImageNumber image) {
  if (!Check(image, __LINE__)) return kErrBadArg;
  if (image == gPort.image) ISetPort(0, nullptr);
  ImageEntry e = *Entry(image);
  MgErr err = kNoErr;
  auto keep = [&err](MgErr e2) {
    if (err == kNoErr) err = e2;
  };
  switch (e.kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask:
      DeleteHostBitmap(e.data2, true);
      keep(DisposeData(e.flags, H(e.data1)));
      break;
    case ImgIconFamily: {
      const ImageNumber members[] = {ImageNumber(e.data2 >> 16), ImageNumber(e.data1 & 0xFFFF),
                                     ImageNumber(e.data1 >> 16), ImageNumber(e.data2 & 0xFFFF)};
      for (ImageNumber m : members)
        if (m) keep(IDispose(m));
      break;
    }
    case ImgBitmap:
      DeleteHostBitmap(e.data2, false);
      if (e.data1) {
        keep(DisposeData(e.flags, H(RecOf<BitmapRec>(e.data1)->pixels)));
        keep(AZDisposeHandle(H(e.data1)));
      }
      break;
    case ImgPict: {
      Handle stream = H(e.data1);
      if (e.flags & ImgOwnedByPicture) {
        if (e.flags & (ImgRecordedHere | ImgLiveHandles)) IDisposePictContents(stream);
        keep(DisposeAnyZone(stream));
      } else if (!(e.flags & ImgBorrowedData)) {
        // Streams that came from files hold no handles of this process. An owned stream may be
        // a copy in the data zone (duplicates copy in the stream's own zone).
        if (e.flags & (ImgRecordedHere | ImgLiveHandles)) IDisposePictContents(stream);
        keep((e.flags & ImgOwnsData) ? DisposeAnyZone(stream) : DisposeData(e.flags, stream));
      }
      if (e.data2) keep(AZDisposeHandle(H(e.data2)));
      break;
    }
    case ImgCursor:
      keep(DisposeData(e.flags, H(e.data1)));
      if (e.data2) {
        DestroyCursor(reinterpret_cast<HCURSOR>(uintptr_t(e.data2)));
        DCountHostObject(-1);
      }
      break;
    case ImgMetafile:
      if (e.data1) {
        DropMetaCache(e.data1);
        DeleteEnhMetaFile(reinterpret_cast<HENHMETAFILE>(uintptr_t(e.data1)));
        DCountHostObject(-1);
      }
      if (e.data2) keep(AZDisposeHandle(H(e.data2)));
      break;
    case ImgPSPage:
      // The page record belongs to the print job that made it.
    default:
      break;
  }
  if (Live(image)) IFreeEntry(image);
  return err;
}

MgErr IDuplicate(ImageNumber image, ImageNumber* out) {
  *out = 0;
  if (!Check(image, __LINE__)) return kErrBadArg;
  ImageEntry e = *Entry(image);
  if (e.kind != ImgPict && e.kind != ImgPictResource && e.kind != ImgMetafile) {
    DBFailure("image", __LINE__, "IDuplicate: not a picture");
    return kNoErr;
  }
  uInt16 flags = e.kind == ImgPict ? uInt16(e.flags & (0x2A | ImgLiveHandles)) : uInt16(e.flags & ImgOwnsData);
  MG_TRY(NewEntry(e.kind, flags, 0, 0, out));
  MgErr err = kNoErr;
  Handle rec = H(e.data2);
  if (rec) err = AZCopyHandle(&rec);
  if (err == kNoErr) {
    Entry(*out)->data2 = W(rec);
    if (e.kind == ImgMetafile) {
      HENHMETAFILE copy = e.data1 ? CopyEnhMetaFileA(reinterpret_cast<HENHMETAFILE>(uintptr_t(e.data1)), nullptr)
                                  : nullptr;
      if (e.data1 && !copy) err = kErrMemFull;
      if (copy) DCountHostObject(1);
      Entry(*out)->data1 = W(copy);
    } else if (e.data1) {
      Handle stream = H(e.data1);
      err = AZIsHandle(stream) ? AZCopyHandle(&stream) : DZCopyHandle(&stream);
      if (err == kNoErr) {
        Entry(*out)->data1 = W(stream);
        // The copy's records get their own text records and owned images.
        if (e.flags & (ImgRecordedHere | ImgLiveHandles)) PictDuplicateContents(stream);
      }
    }
  }
  if (err != kNoErr) {
    (void)IDispose(*out);
    *out = 0;
  }
  return err;
}

int32 IGetBounds(ImageNumber image, Rect* r) {
  if (!Check(image, __LINE__)) return 1;
  ImageEntry e = *Entry(image);
  switch (e.kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask:
    case ImgIconFamily:
      *r = {0, 0, kIconSize, kIconSize};
      break;
    case ImgBitmap:
      if (e.data1) *r = RecOf<BitmapRec>(e.data1)->bounds;
      break;
    case ImgPictResource:
    case ImgPict:
    case ImgMetafile:
      if (e.data2) *r = RecOf<PictRec>(e.data2)->bounds;
      break;
    case ImgSubImage: {
      int16 left = int16(e.data1 >> 16), top = int16(e.data2 & 0xFFFF);
      int32 width = int8(e.data2 >> 16), height = int8(e.data2 >> 24);
      *r = {top, left, int16(top + height), int16(left + width)};
      break;
    }
    case ImgProcPict:
      if (e.data1) (void)reinterpret_cast<ImageProc>(uintptr_t(e.data1))(2, r, kWhite, kBlack, 0, e.data2);
      return 0;
    case ImgWindowPort:
      if (e.data1) WGetGlobalRect(reinterpret_cast<WindowRef>(uintptr_t(e.data1)), r);
      break;
    default:
      // A page's rectangle is the print job's; other kinds have no bounds.
      break;
  }
  return 1;
}

int32 IGetDepth(ImageNumber image) {
  if (!Check(image, __LINE__)) return 0;
  ImageEntry e = *Entry(image);
  switch (e.kind) {
    case ImgIcon1:
    case ImgIconMask: return 1;
    case ImgIcon4: return 4;
    case ImgIcon8: return 8;
    case ImgBitmap: return e.data1 ? int32(RecOf<BitmapRec>(e.data1)->depth) : 0;
    case ImgPictResource:
    case ImgPict:
    case ImgMetafile: return e.data2 ? int32(RecOf<PictRec>(e.data2)->depth) : 0;
    case ImgPSPage: return e.data1 ? int32(RecOf<PSPortRec>(e.data1)->depth) : 0;
    case ImgWindowPort: {
      WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(e.data1));
      if (!w) w = gPort.window;
      return WGetDepth(w);
    }
    default: return 0;
  }
}

void IClearImage(ImageNumber image) {
  if (!Check(image, __LINE__)) return;
  if (image != gPort.image) {
    DBFailure("image", __LINE__, "IClearImage: the image is not the current port");
    return;
  }
  Rect r{};
  (void)IGetBounds(image, &r);
  (void)DSetClip(&r);
  if (IGetKind(image) == ImgMetafile || !gPort.dc) return;
  RECT host = {r.left - gPort.originH, r.top - gPort.originV, r.right - gPort.originH, r.bottom - gPort.originV};
  FillRect(PortDC(), &host, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void ISetPort(ImageNumber image, void* window) {
  ReleasePort();
  if (image == 0 && window == nullptr) return;
  ++gPortsSet;
  if (image == 0 || window == nullptr || !Check(image, __LINE__)) {
    DBFailure("image", __LINE__, "ISetPort: an image needs its window");
    return;
  }
  WindowRec** w = static_cast<WindowRec**>(window);
  gPort.window = w;
  gPort.depth = IGetDepth(image);
  gPort.blackWhite = gPort.depth == 1 ? 1 : 0;
  gPort.image = image;
  (void)DSetPort(image);
  ImageEntry e = *Entry(image);
  switch (e.kind) {
    case ImgBitmap: {
      HDC mem = CreateCompatibleDC(nullptr);
      if (!mem) {
        DBFailure("image", __LINE__, "ISetPort: no memory device context");
        break;
      }
      DCountHostObject(1);
      gPort.memDC = gPort.dc = mem;
      if (!SelectObject(mem, reinterpret_cast<HGDIOBJ>(uintptr_t(e.data2))))
        DBFailure("image", __LINE__, "ISetPort: the bitmap cannot be selected");
      SetBkMode(mem, TRANSPARENT);
      RealizeDefaultPalette(mem);
      const Rect& b = RecOf<BitmapRec>(e.data1)->bounds;
      WSetOrigin(w, Point{b.top, b.left});
      DSetOrigin(uInt32(uInt16(b.left)) << 16 | uInt16(b.top));
      break;
    }
    case ImgPict:
      gPort.recording = 1;
      break;
    case ImgWindowPort: {
      if ((*w)->kind == wkUnlisted) gPort.outOfList = 1;
      if ((*w)->paintDC) {
        gPort.dc = (*w)->paintDC;
      } else if ((*w)->host) {
        HWND host = static_cast<HWND>((*w)->host);
        HDC dc = GetDC(host);
        if (!dc) {
          DBFailure("image", __LINE__, "ISetPort: no window device context");
        } else {
          DCountHostObject(1);
          gPort.dc = gPort.windowDC = dc;
          gPort.windowHost = host;
        }
      }
      if (gPort.dc) {
        RealizeDefaultPalette(PortDC());
        SetBkMode(PortDC(), TRANSPARENT);
      }
      const Rect& pr = (*w)->portRect;
      DSetOrigin(uInt32(uInt16(pr.left)) << 16 | uInt16(pr.top));
      break;
    }
    case ImgMetafile: {
      static const char kDescription[] = "Quarvex metafile\0";
      // Recorded in memory: no file another process could pre-create or overwrite.
      HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, kDescription);
      if (!dc) {
        DBFailure("image", __LINE__, "ISetPort: the metafile cannot be recorded");
        break;
      }
      DCountHostObject(1);
      gPort.dc = gPort.memDC = dc;
      SetBkMode(dc, TRANSPARENT);
      RealizeDefaultPalette(dc);
      break;
    }
    default:
      break;
  }
  DResetClip();
  DForgetPen();
}

int32 IPortsSet() { return gPortsSet; }

void DGetPort(ImageNumber* image, void** window) {
  if (image) *image = gPort.image;
  if (window) *window = gPort.window;
}

void DResetClip() {
  if (gPort.image && IGetKind(gPort.image) == ImgWindowPort) {
    if (gPort.window && (*gPort.window)->visRgn) WSetClipRgn((*gPort.window)->visRgn);
    return;
  }
  (void)DSetClip(nullptr);
}

RGBColor DChooseBWColor(RGBColor color, RGBColor bwColor, int32 forFore) {
  if (!gPort.blackWhite) return color;
  if (color == kTransparent && !forFore) return color;
  return bwColor;
}

void* IGetCursorHandle(int32 cursor) {
  if (cursor == -1) return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  if (cursor == -2) return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  ImageNumber n = ImageNumber(cursor);
  if (cursor > 0 && cursor <= 0xFFFF && Live(n) && Entry(n)->kind == ImgCursor && Entry(n)->data2)
    return reinterpret_cast<void*>(uintptr_t(Entry(n)->data2));
  DBFailure("image", 2360, "IGetCursorHandle: not a cursor");
  return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
}

MgErr IGetClipboard(ImageNumber* out) {
  if (out) *out = 0;
  return kErrFileNotFound;
}

}  // extern "C"
