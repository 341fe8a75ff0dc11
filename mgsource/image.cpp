// Image table: an AZ handle {u32 count, u16 free head, u16 0, entries}.
#include "image.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bigend.h"
#include "config.h"
#include "dbgtools.h"
#include "drawport.h"
#include "memory.h"
#include "pixmap.h"
#include "postscpt.h"
#include "qxpict.h"
#include "resource.h"
#include "textmgr.h"
#include "window.h"

namespace {

// Sits at the start of the block behind gTable, with the entries right after it. count covers used
// and free slots alike. Image numbers start at 1, which leaves 0 to mean both "no image" and, in
// freeHead, "no free slot".
struct MG_PACKED ImageTableHeader {
  uInt32 count;
  uInt16 freeHead;
  uInt16 unused;
};
// Entry finds slot 1 by adding this size to the start of the block, so a change here would shift
// every entry.
static_assert(sizeof(ImageTableHeader) == 8);

Handle gTable;
HCURSOR gArrow;
HDC gReuseDC;         // a device context IClose offers to the next bitmap port made
ImageNumber gShared;  // the shared offscreen of nested flicker-free redraws
// Number of IBeginOffscreen calls not yet matched by IEndOffscreen; the outermost pair opens and
// closes the shared offscreen, the inner ones just count.
int16 gSharedNesting;
// Slot at which PurgeHostBitmaps resumes, so that successive purges work their way round the table
// instead of hitting the same low numbers.
ImageNumber gPurgePos = 1;
int32 gMetaDraws;   // metafile draws since the cache's last sweep
Handle gMetaCache;  // {u32 count, MetaCacheEntry...}
// Host bitmaps that LockHost made for icon entries. Other bitmaps are left out of the count:
// DeleteHostBitmap lowers it just for callers that pass counted as true.
int32 gHostBitmaps;

ImageTableHeader& Header() { return *reinterpret_cast<ImageTableHeader*>(*gTable); }
// Gives an address inside a block that IAllocEntry may resize and so move. Take the pointer again
// after any call that can allocate an image. There is no range check here; Live does that.
ImageEntry* Entry(ImageNumber n) { return reinterpret_cast<ImageEntry*>(*gTable + sizeof(ImageTableHeader)) + (n - 1); }
// The tests run in this order because the later ones read the table: first that it exists, then
// that the number is in 1..count, then that the slot is in use.
bool Live(ImageNumber n) { return gTable && n >= 1 && n <= Header().count && Entry(n)->kind != ImgFree; }

// Chains entries first..last as free, ending at the old head.
void ChainFree(uInt32 first, uInt32 last, uInt16 tail) {
  // In a free slot data1 holds the number of the next free one. ChainFree(1, 4, 0) links 1 to 2, 2
  // to 3, 3 to 4, and 4 to 0, the end of the list. Clearing the slot is also what makes Live treat
  // it as free.
  for (uInt32 i = first; i <= last; ++i) {
    ImageEntry* e = Entry(ImageNumber(i));
    memset(e, 0, sizeof *e);
    e->data1 = i < last ? i + 1 : tail;
  }
}

}  // namespace

extern "C" {

namespace {

HDC gCopyDC = nullptr;  // see CopyDC
// Goes up whenever IMgrInit starts without a table, so a holder of image numbers can tell that
// they belong to an earlier table. An init that then fails has raised it too.
uInt32 gGeneration;

// The copy context keeps the last source of a plain copy selected until another source is
// copied: selecting a bitmap costs the host far more than a small copy. Every other use of that
// bitmap (a port opened on it, its handle handed out, its deletion, a copy of another kind) takes
// it out first, so nothing else ever finds it selected.
HGDIOBJ gHeld;          // the source left selected in gCopyDC, null none
// Must go back into gCopyDC for the held bitmap to be free, since the host lets a bitmap be
// selected into just one memory context at a time.
HGDIOBJ gHeldOriginal;  // what gCopyDC held before
// CopyDC's answer for the port it was last asked about while that port stays set.
HDC gCopyPort, gCopyAnswer;
// The value of gPortsSet when the answer was stored. The handle alone would not do, as the host
// can give the same context handle out again. -1 matches no count, since gPortsSet starts at 0 and
// rises.
int32 gCopyPortSet = -1;

// Puts the original object back, after which the held bitmap can be deleted or selected elsewhere.
// Calling it with nothing held does nothing, so callers need not test first.
void ReleaseCopyHold() {
  if (!gHeld) return;
  SelectObject(gCopyDC, gHeldOriginal);
  gHeld = gHeldOriginal = nullptr;
}
// Takes the bitmap out of the copy context when it holds it.
void FreeHeld(const void* bitmap) {
  // The null test keeps an entry without a host bitmap from matching; a bitmap other than the held
  // one leaves the hold alone.
  if (bitmap && bitmap == gHeld) ReleaseCopyHold();
}
}  // namespace

uInt32 IMgrGeneration() { return gGeneration; }

// A call while a table exists returns at once and leaves both the table and the generation as they
// are. After a failure gTable is still null, and IAllocEntry then answers 0.
void IMgrInit(int32 count) {
  if (gTable) return;
  ++gGeneration;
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
  // All slots are chained in rising order, so the first images made get the numbers 1, 2, 3 and so
  // on.
  ChainFree(1, uInt32(count), 0);
  gArrow = LoadCursor(nullptr, IDC_ARROW);
  // Four zero bytes are a cache with a count of zero slots; MakeMetaEntry grows it when the first
  // entry is needed.
  if (!gMetaCache) gMetaCache = AZNewHandleClear(4);
}

// The order of the teardown matters. Images go while the table and the metafile cache still exist,
// because IDispose reads both, and the copy context goes last, after the bitmap it may hold has
// been taken out.
void IMgrFinish() {
  if (gArrow) SetCursor(gArrow);
  if (gTable) {
    // The port is left first: a bitmap still selected into the port's context could not be deleted
    // by the disposals below.
    if (gPort.image) ISetPort(0, nullptr);
    uInt32 count = Header().count;
    // Members of a family are entries of their own: each is disposed once, in number order.
    for (uInt32 i = 1; i <= count; ++i)
      if (Entry(ImageNumber(i))->kind == ImgIconFamily) Entry(ImageNumber(i))->data1 = Entry(ImageNumber(i))->data2 = 0;
    // The kind is read afresh for each number because one disposal can free other slots: a
    // metafile takes the mask images of its cached drawings with it.
    for (uInt32 i = 1; i <= count; ++i)
      if (Entry(ImageNumber(i))->kind != ImgFree) (void)IDispose(ImageNumber(i));
    AZDisposeHandle(gTable);
    gTable = nullptr;
  }
  gShared = 0;
  gSharedNesting = 0;
  gPurgePos = 1;
  gMetaDraws = 0;
  if (gMetaCache) AZDisposeHandle(gMetaCache);
  gMetaCache = nullptr;
  ReleaseCopyHold();
  // The remembered answer is the context deleted just below; forgetting it makes the next plain
  // copy ask CopyDC for a new one.
  gCopyPort = gCopyAnswer = nullptr;
  gCopyPortSet = -1;
  if (gCopyDC) DeleteDC(gCopyDC);
  gCopyDC = nullptr;
}

// Takes the head of the free list, or grows the table by one step when the list is empty. Returns
// 0 when there is no table, no memory or no room, so callers must test for 0 before they use the
// number.
ImageNumber IAllocEntry() {
  if (!gTable) return 0;
  if (Header().freeHead == 0) {
    uInt32 old = Header().count;
    // The table grows by whole steps, so it is full as soon as one more step would pass the
    // maximum, even when a few numbers below the maximum are still unused.
    if (old + kImageGrowStep > uInt32(kImageMaxEntries)) {
      DBFailure("image", __LINE__, "IAllocEntry: image table full");
      return 0;
    }
    int32 size = int32(sizeof(ImageTableHeader) + (old + kImageGrowStep) * sizeof(ImageEntry));
    if (AZSetHandleSizeClear(gTable, size) != kNoErr) return 0;
    Header().count = old + kImageGrowStep;
    // The first new slot goes to the caller and the rest become the free list. With 100 slots and
    // a step of 10, slot 101 is returned, 102 to 110 are chained and the head becomes 102.
    ChainFree(old + 2, old + kImageGrowStep, 0);
    ImageEntry* e = Entry(ImageNumber(old + 1));
    memset(e, 0, sizeof *e);
    Header().freeHead = ImageNumber(old + 2);
    return ImageNumber(old + 1);
  }
  ImageNumber n = Header().freeHead;
  // The link to the next free slot lives in data1, so it must be read before the slot is cleared.
  Header().freeHead = ImageNumber(Entry(n)->data1);
  // The cleared slot still counts as free for Live. Until the caller stores a kind, IFreeEntry and
  // the other checked calls refuse the number.
  memset(Entry(n), 0, sizeof(ImageEntry));
  return n;
}

// Gives back the slot and nothing else: handles and host objects named by its words must already
// be gone or belong to someone else, as IDispose and the failure paths of the constructors see to.
// The number goes to the head of the list, so the next IAllocEntry hands it out again.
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

bool IIsLive(ImageNumber image) { return Live(image); }

// Hands out a copy, which stays readable when the table moves. data2 is compared with the held
// bitmap whatever the kind; a chance match would merely end a selection that the next copy makes
// again.
bool IGetEntry(ImageNumber image, ImageEntry* out) {
  if (!Live(image)) return false;
  *out = *Entry(image);
  // The host bitmap handed out is free for whatever the caller does with it.
  FreeHeld(reinterpret_cast<void*>(uintptr_t(out->data2)));
  return true;
}

int32 IEntryCount() { return gTable ? int32(Header().count) : 0; }

// Sets the owning flag, so the image takes over data and IDispose frees it. The word must
// therefore be what IDispose expects of the kind: for an icon the handle of its bits, for a bitmap
// the handle of its record. A kind of ImgFree would lose the slot, as it would be in no list.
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

// The window is borrowed: IDispose has no case for this kind and so just gives the slot back.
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

// Counts the ISetPort calls that ask for a port; the calls with zero and null, which just leave
// one, are not counted. CopyHost compares it to see whether the port has been set again since its
// last copy.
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

// Follows the handle to where the record lies now. The handle must not be 0, and the pointer holds
// until the block is resized, moved or disposed.
template <typename T> T* RecOf(uInt32 handle) {
  return reinterpret_cast<T*>(*reinterpret_cast<Handle>(uintptr_t(handle)));
}
Handle H(uInt32 word) { return reinterpret_cast<Handle>(uintptr_t(word)); }
// An entry's data words are 32 bits wide, so the trip through W and back through H or RecOf gives
// the same pointer where pointers fit in 32 bits.
uInt32 W(const void* p) { return uInt32(uintptr_t(p)); }

// A record handle of n cleared bytes, or 0.
Handle NewRec(int32 n) { return AZNewHandleClear(n); }

// The hold is ended first because the host does not delete a bitmap that is selected into a
// context. counted must be true for exactly the bitmaps LockHost added to gHostBitmaps, those of
// icons. The caller clears its own word that named the bitmap.
void DeleteHostBitmap(uInt32 bitmap, bool counted) {
  if (!bitmap) return;
  FreeHeld(reinterpret_cast<void*>(uintptr_t(bitmap)));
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
  // The walk goes on after a match, since one metafile has an entry for each size it was drawn at.
  for (uInt32 i = 0; i < count; ++i) {
    MetaCacheEntry* m = reinterpret_cast<MetaCacheEntry*>(*gMetaCache + 4) + i;
    if (m->metafile != metafile) continue;
    // The mask number is saved and the slot cleared before IDispose runs; m points into the cache
    // block and is not used after that call.
    uInt32 mask = m->mask;
    DeleteHostBitmap(m->bitmap, false);
    memset(m, 0, sizeof *m);
    if (mask) (void)IDispose(ImageNumber(mask));
  }
}

int32 GetHandleSizeAny(Handle h) { return AZIsHandle(h) ? AZGetHandleSize(h) : DZGetHandleSize(h); }

// The size of a picture stream's records: its length word, bounded by the handle.
uInt32 StreamSize(Handle stream) {
  // Answers the size of the whole handle, its 4-byte length word included. Callers compare the
  // word with it themselves, as IDisposePictContents does.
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
    // Stock objects replace the pen and brush left in the context, so that those can be deleted
    // and a borrowed context goes back without them.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
  }
  // windowDC and memDC mark what the port owns and must give back. A context that stands in
  // gPort.dc alone, such as a window's paint context, is borrowed and left as it is.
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
      // Deleting the context also lets go of the port's bitmap, which can then be selected
      // elsewhere, as when an offscreen is drawn after IClose.
      DeleteDC(mem);
    }
    DCountHostObject(-1);
  }
  // A picture stops recording when it stops being the port.
  if (gPort.recording && gPort.image) PictFinishRecording(gPort.image);
  // The clip rectangle and region outlive the port; without this the reset would lose the region's
  // handle. Everything else returns to its defaults, so gPort.image is 0 afterwards.
  Rect clip = gPort.clipRect;
  void* rgn = gPort.clipRgn;
  gPort = PortState{};
  gPort.clipRect = clip;
  gPort.clipRgn = rgn;
}

// Reads the bytes of 'CURS' data into the planes of a 32x32 host cursor.
void* MakeHostCursor(const uInt8* data) {
  uInt8 andPlane[kCursorSize * 4], xorPlane[kCursorSize * 4];
  // An AND bit of 1 with an XOR bit of 0 leaves the screen as it is. The planes start that way
  // throughout, and the 16x16 data then fills the upper left quarter of the 32x32 cursor.
  memset(andPlane, 0xFF, sizeof andPlane);
  memset(xorPlane, 0, sizeof xorPlane);
  // The reader is given the full data size on trust, so the callers must have checked that the
  // data is that long. It reads 16 image rows, 16 mask rows and then the hot spot, vertical before
  // horizontal.
  BEReader r(data, kCursorDataSize);
  uInt16 image[16], mask[16];
  int16 v = 0, h = 0;
  for (uInt16& row : image)
    if (r.U16(&row) != kNoErr) return nullptr;
  for (uInt16& row : mask)
    if (r.U16(&row) != kNoErr) return nullptr;
  if (r.I16(&v) != kNoErr || r.I16(&h) != kNoErr) return nullptr;
  for (int32 y = 0; y < 16; ++y) {
    // Per pixel: mask 1 with image 1 gives AND 0, XOR 0, black; mask 1 with image 0 gives AND 0,
    // XOR 1, white; mask 0 with image 0 leaves the screen; mask 0 with image 1 inverts it.
    uInt16 a = uInt16(~mask[y]), x = uInt16(image[y] ^ mask[y]);
    andPlane[4 * y] = uInt8(a >> 8);
    andPlane[4 * y + 1] = uInt8(a);
    xorPlane[4 * y] = uInt8(x >> 8);
    xorPlane[4 * y + 1] = uInt8(x);
  }
  // The hot spot is brought inside the cursor: -3 becomes 0 and 40 becomes 31.
  int hotX = h < 0 ? 0 : h >= kCursorSize ? kCursorSize - 1 : h;
  int hotY = v < 0 ? 0 : v >= kCursorSize ? kCursorSize - 1 : v;
  HCURSOR c = CreateCursor(GetModuleHandleA(nullptr), hotX, hotY, kCursorSize, kCursorSize, andPlane, xorPlane);
  if (c) DCountHostObject(1);
  return c;
}

// A one-plane bitmap of the depth for an offscreen port (a device-independent section, so that
// every depth can be selected into a memory context).
HBITMAP NewDepthBitmap(int32 width, int32 height, int32 depth) {
  // The header comes first because the struct is passed as a BITMAPINFO; 256 colours are room
  // enough for the deepest indexed depth, 8 bits.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = width;
  // A negative height asks for rows from the top down, so row 0 of the image is the first in
  // memory.
  info.h.biHeight = -height;
  info.h.biPlanes = 1;
  info.h.biBitCount = WORD(depth);
  info.h.biCompression = BI_RGB;
  if (depth <= 8) {
    // A depth of 4 gives 16 colours and 8 gives 256; deeper bitmaps carry no table, as their
    // pixels hold the colours themselves.
    int32 n = 1 << depth;
    info.h.biClrUsed = DWORD(n);
    for (int32 i = 0; i < n; ++i) {
      // One bit as the host's monochrome bitmaps have it (0 black, 1 white), so that the raster
      // operations of the copies mean on it what they mean on them.
      RGBColor c = depth == 1 ? (i ? kWhite : kBlack) : DIndexToPaletteColor(i, depth <= 4 ? 4 : 8);
      // RGBColor holds red in bits 16 to 23 and blue in the lowest byte, while the host's table
      // wants blue first: 0xFF8000 is stored as 0x00, 0x80, 0xFF.
      info.colors[i] = {BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE((c >> 16) & 0xFF), 0};
    }
  }
  void* bits = nullptr;
  // The pixel address is not kept, as the memory belongs to the bitmap and goes when it is
  // deleted.
  return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
}

}  // namespace

extern "C" {

// Overwrites the raw entry. What the old words named is not freed, so the caller must have dealt
// with it or carried it over. ImgFree is refused because a slot marked free this way would be
// missing from the free list.
bool ISetEntry(ImageNumber image, const ImageEntry* in) {
  if (!Live(image) || in->kind == ImgFree) return false;
  *Entry(image) = *in;
  return true;
}

int32 IHostBitmapCount() { return gHostBitmaps; }

// The procedure goes into data1 and its parameter into data2. It is called with 0 to draw, 1 to
// test a point and 2 to give its bounds. The entry owns neither word, so disposal leaves both
// alone.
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
  // From here on the image owns the data handle; when this fails the caller still has it.
  MG_TRY(NewEntry(ImgCursor, ImgOwnsData, W(data), 0, out));
  // The host cursor may be missing (0) and the image is returned all the same; IGetCursorHandle
  // then reports a failure and answers with the arrow.
  Entry(*out)->data2 = W(INewHostCursor(data));
  return kNoErr;
}

// On success the image owns the host bitmap and IDispose deletes it. On any error the bitmap still
// belongs to the caller.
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
  // Rectangles are ordered top, left, bottom, right: a bitmap 640 wide and 480 high gets {0, 0,
  // 480, 640}.
  b->bounds = {0, 0, int16(bm.bmHeight), int16(bm.bmWidth)};
  b->depth = uInt32(bm.bmPlanes * bm.bmBitsPixel);
  Entry(*out)->data1 = W(rec);
  Entry(*out)->data2 = W(hostBitmap);
  // Counts the bitmap as a host object of the image. A caller whose bitmap was counted when it was
  // made takes one off again afterwards.
  DCountHostObject(1);
  return kNoErr;
}

MgErr INewOffscreen(void*, Rect* rect, int32 depth, ImageNumber* out) {
  *out = 0;
  if (!rect) return kErrImageMem;
  int32 width = rect->right - rect->left, height = rect->bottom - rect->top;
  // Depth 0 means "as the current port", so it needs a port with a device context. Empty
  // rectangles are refused before anything is allocated.
  if (width <= 0 || height <= 0 || (depth == 0 && !gPort.dc)) return kErrImageMem;
  if (NewEntry(ImgBitmap, ImgOwnsData, 0, 0, out) != kNoErr) return kErrImageMem;
  Handle rec = NewRec(sizeof(BitmapRec));
  HBITMAP bm = nullptr;
  if (rec) {
    if (depth == 0) {
      bm = CreateCompatibleBitmap(PortDC(), width, height);
      // The depth recorded is the one the device reports, bits per pixel times planes, so that the
      // record agrees with the bitmap just made.
      depth = GetDeviceCaps(PortDC(), BITSPIXEL) * GetDeviceCaps(PortDC(), PLANES);
    } else {
      bm = NewDepthBitmap(width, height, depth);
    }
  }
  // The bitmap is made after the record and just when there is one, so a bitmap cannot be left
  // over here: at most the record and the slot have to go back.
  if (!rec || !bm) {
    if (rec) AZDisposeHandle(rec);
    IFreeEntry(*out);
    *out = 0;
    return kErrImageMem;
  }
  DCountHostObject(1);
  BitmapRec* b = reinterpret_cast<BitmapRec*>(*rec);
  // The bounds keep the caller's rectangle and are not moved to 0,0. ISetPort takes the port's
  // origin from them, so drawing into the offscreen uses the same coordinates as drawing into the
  // window.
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
  // Parent 5 with a rectangle at left 20, top 10 and 32 by 32 in size gives d1 0x00140005 and d2
  // 0x2020000A. IGetBounds takes the words apart again. The parent is named, not owned.
  uInt32 d1 = uInt32(parent) | uInt32(uInt16(rect->left)) << 16;
  uInt32 d2 = uInt32(uInt16(rect->top)) | uInt32(uInt8(width)) << 16 | uInt32(uInt8(height)) << 24;
  return NewEntry(ImgSubImage, 0, d1, d2, out);
}

MgErr INewMetaFileImage(void* window, int32 depth, void* metafile, ImageNumber* out, Rect* rect) {
  *out = 0;
  // Either both or neither were given. A metafile brings its own bounds; a rectangle starts an
  // image that is still to be recorded.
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
    // The size is one more than the rectangle's in each direction: 50 high and 100 wide gives {0,
    // 0, 51, 101}.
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
  // An image made from a rectangle has no metafile yet, so there is nothing to count. IOpen and
  // IClose record one, and the count of the recording context passes over to it.
  if (metafile) DCountHostObject(1);
  return kNoErr;
}

// The page record belongs to the entry, while the spool file and the print record are kept as
// plain words. A depth of 0 takes the window's.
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
  // A length-prefixed string: the first byte is 14, the number of letters that follow.
  static const uInt8 kExportMetaFile[] =
      "\x0E"
      "exportMetaFile";
  int32 exportMeta = 0;
  if (ReadConfigValue(kConfigBoolean, kExportMetaFile, &exportMeta) != kNoErr) exportMeta = 0;
  // This way leaves the caller's rectangle as it was; the offscreen way below first moves it to
  // 0,0, and the caller sees that change.
  if (exportMeta) return INewMetaFileImage(window, depth, nullptr, out, rect);
  *rect = {0, 0, int16(rect->bottom - rect->top), int16(rect->right - rect->left)};
  return INewOffscreen(window, rect, depth, out);
}

// Frees the text records and owned images that a stream's records name, not the stream itself.
// Those words are live pointers and numbers, so it must be called just for streams made in this
// process, which is why IDispose tests the flags first.
void IDisposePictContents(Handle stream) {
  if (!stream) return;
  uInt32 size = StreamSize(stream);
  if (size < 4) return;
  // The records follow the host-order length word, bounded by the handle whatever it says.
  uInt32 length = *reinterpret_cast<const uInt32*>(*stream);
  // A handle of 104 bytes whose word claims 5000 is walked for 100 bytes.
  if (length > size - 4) length = size - 4;
  BEReader r(*stream + 4, length);
  while (!r.AtEnd()) {
    uInt16 op = 0;
    uInt32 n = 0;
    // A record that is cut short or claims more than is left ends the walk; what stands behind it
    // cannot be found any more.
    if (r.U16(&op) != kNoErr || r.U32(&n) != kNoErr || n > r.Remaining()) break;
    uInt32 start = r.Pos();
    uInt32 word = 0;
    // In both opcodes the first word of the data is the one that matters here: the text record's
    // address or the image number.
    if ((op == kOpTextDraw || op == kOpImageDraw) && n >= 4) {
      BEReader field(*stream + 4 + start, n);
      (void)field.U32(&word);
    }
    if (r.Skip(n) != kNoErr) break;
    if (op == kOpImageDraw && word != 0 && word <= 0xFFFF) {
      ImageEntry e;
      // An image the picture merely draws stays alive for its other users; the flag marks those
      // made for this picture alone.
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
  // The port has to be left before the case work, which deletes the bitmap selected into it or
  // frees the stream it records to.
  if (image == gPort.image) ISetPort(0, nullptr);
  ImageEntry e = *Entry(image);
  MgErr err = kNoErr;
  // Keeps the first error and lets the disposal run on, so that one failed handle does not leave
  // the other parts or the slot behind.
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
      // A family packs its members in two words: the one-bit icon in the low half of data1, the
      // 4-bit one in the high half, the 8-bit one in the low half of data2 and the mask in its
      // high half.
      const ImageNumber members[] = {ImageNumber(e.data2 >> 16), ImageNumber(e.data1 & 0xFFFF),
                                     ImageNumber(e.data1 >> 16), ImageNumber(e.data2 & 0xFFFF)};
      for (ImageNumber m : members)
        if (m) keep(IDispose(m));
      break;
    }
    case ImgBitmap:
      DeleteHostBitmap(e.data2, false);
      if (e.data1) {
        // The flags decide how the stored pixels go, as a handle or as a resource. The record
        // around them was allocated with the entry and is an AZ handle in either case. The pixels
        // must go first, as the record names them.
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
      // The record of bounds and depth belongs to the entry even where the stream is borrowed.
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
        // Cached drawings are found by the metafile's handle value. They must go first, or a later
        // metafile that gets the same value would be drawn with them.
        DropMetaCache(e.data1);
        DeleteEnhMetaFile(reinterpret_cast<HENHMETAFILE>(uintptr_t(e.data1)));
        DCountHostObject(-1);
      }
      if (e.data2) keep(AZDisposeHandle(H(e.data2)));
      break;
    case ImgPSPage:
      // The page record was made with the entry; the spool file and print record it names
      // belong to the print job.
      if (e.data1) keep(AZDisposeHandle(H(e.data1)));
      break;
    default: break;
  }
  // Comes last, so that the number stays taken while the parts go; the test covers a slot that was
  // already freed on the way.
  if (Live(image)) IFreeEntry(image);
  return err;
}

MgErr IDuplicate(ImageNumber image, ImageNumber* out) {
  *out = 0;
  if (!Check(image, __LINE__)) return kErrBadArg;
  ImageEntry e = *Entry(image);
  // Other kinds answer no error with an image number of 0, so a caller must look at the number as
  // well.
  if (e.kind != ImgPict && e.kind != ImgPictResource && e.kind != ImgMetafile) {
    DBFailure("image", __LINE__, "IDuplicate: not a picture");
    return kNoErr;
  }
  uInt16 flags = e.kind == ImgPict ? uInt16(e.flags & (0x2A | ImgLiveHandles)) : uInt16(e.flags & ImgOwnsData);
  // Both words of the new entry start at 0 and each is filled once its copy exists. If a step
  // fails, the IDispose at the end frees the copies made so far and cannot reach the original's
  // handles.
  MG_TRY(NewEntry(e.kind, flags, 0, 0, out));
  MgErr err = kNoErr;
  Handle rec = H(e.data2);
  // The copy call replaces the handle in the variable, so from here on rec is the copy and the
  // entry e still names the original.
  if (rec) err = AZCopyHandle(&rec);
  if (err == kNoErr) {
    Entry(*out)->data2 = W(rec);
    if (e.kind == ImgMetafile) {
      HENHMETAFILE copy =
          e.data1 ? CopyEnhMetaFileA(reinterpret_cast<HENHMETAFILE>(uintptr_t(e.data1)), nullptr) : nullptr;
      if (e.data1 && !copy) err = kErrMemFull;
      if (copy) DCountHostObject(1);
      Entry(*out)->data1 = W(copy);
    } else if (e.data1) {
      Handle stream = H(e.data1);
      // The copy is made in the zone the stream lives in; DisposeAnyZone finds the right one when
      // it is freed.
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

// Returns 0 for a procedural picture and 1 otherwise, even for a number that names no image. An
// image without its record leaves the rectangle untouched, so callers that need a defined result
// clear it first.
int32 IGetBounds(ImageNumber image, Rect* r) {
  if (!Check(image, __LINE__)) return 1;
  ImageEntry e = *Entry(image);
  switch (e.kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask:
    case ImgIconFamily: *r = {0, 0, kIconSize, kIconSize}; break;
    case ImgBitmap:
      if (e.data1) *r = RecOf<BitmapRec>(e.data1)->bounds;
      break;
    case ImgPictResource:
    case ImgPict:
    case ImgMetafile:
      if (e.data2) *r = RecOf<PictRec>(e.data2)->bounds;
      break;
    case ImgSubImage: {
      // Left and top come back as signed 16-bit values, so 0xFFF6 reads as -10. From the words
      // 0x00140005 and 0x2020000A come left 20, top 10, width 32 and height 32.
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
      // A window image without a window of its own answers for the window of the current port.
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
  // The clip is opened to the whole image so that the fill reaches all of it, and it stays that
  // way after the call.
  Rect r{};
  (void)IGetBounds(image, &r);
  (void)DSetClip(&r);
  // On a metafile the fill would be recorded as part of the picture, so there just the clip is
  // set.
  if (IGetKind(image) == ImgMetafile || !gPort.dc) return;
  // Port coordinates become device ones by taking off the origin: with the origin at left 20, top
  // 10, a bounds corner at 20,10 fills from 0,0.
  RECT host = {r.left - gPort.originH, r.top - gPort.originV, r.right - gPort.originH, r.bottom - gPort.originV};
  FillRect(PortDC(), &host, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Ends the old port and makes the image the target of drawing in the window. Zero and null mean no
// port at all. The old port is gone even when the new one is refused, so the caller cannot count
// on falling back to it.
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
      // A bitmap still held by the copy context could not be selected into the port's.
      FreeHeld(reinterpret_cast<void*>(uintptr_t(e.data2)));
      if (gReuseDC) {
        // The context IClose hands back: the bitmap is selected into it again.
        gPort.dc = gReuseDC;
        // memDC and windowDC stay null on this path, so the port does not own the context yet;
        // IClose puts back the saved owner fields right after this call.
        SelectObject(gReuseDC, reinterpret_cast<HGDIOBJ>(uintptr_t(e.data2)));
        const Rect& b = RecOf<BitmapRec>(e.data1)->bounds;
        WSetOrigin(w, Point{b.top, b.left});
        // The origin travels in one word, left in the high half and top in the low: left 20 and
        // top 10 give 0x0014000A.
        DSetOrigin(uInt32(uInt16(b.left)) << 16 | uInt16(b.top));
        break;
      }
      HDC mem = CreateCompatibleDC(nullptr);
      if (!mem) {
        DBFailure("image", __LINE__, "ISetPort: no memory device context");
        break;
      }
      DCountHostObject(1);
      // Naming the context in memDC as well makes the port its owner, so ReleasePort deletes it.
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
    // A picture has no device context: drawing calls look at recording and append records to its
    // stream.
    case ImgPict: gPort.recording = 1; break;
    case ImgWindowPort: {
      if ((*w)->kind == wkUnlisted) gPort.outOfList = 1;
      // While the window is being painted its paint context is borrowed and windowDC stays null,
      // so leaving the port does not release it.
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
      // The host reads this text up to two zero bytes in a row: the one written here and the
      // literal's own end.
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
    default: break;
  }
  // Clip and pen come last because they depend on the new context and origin; the pen that was
  // selected before belonged to the old context.
  DResetClip();
  DForgetPen();
}

int32 IPortsSet() { return gPortsSet; }

void DGetPort(ImageNumber* image, void** window) {
  if (image) *image = gPort.image;
  if (window) *window = gPort.window;
}

// A window port is clipped to the window's visible region, and its clip is left alone when it has
// none. Other images get no clip.
void DResetClip() {
  if (gPort.image && IGetKind(gPort.image) == ImgWindowPort) {
    if (gPort.window && (*gPort.window)->visRgn) WSetClipRgn((*gPort.window)->visRgn);
    return;
  }
  (void)DSetClip(nullptr);
}

// On a one-bit port the caller's second colour replaces the first. A transparent background stays
// transparent there, while a transparent foreground is replaced, for example by black when bwColor
// is black.
RGBColor DChooseBWColor(RGBColor color, RGBColor bwColor, int32 forFore) {
  if (!gPort.blackWhite) return color;
  if (color == kTransparent && !forFore) return color;
  return bwColor;
}

void* IGetCursorHandle(int32 cursor) {
  if (cursor == -1) return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  if (cursor == -2) return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  ImageNumber n = ImageNumber(cursor);
  // The range test on the full 32 bits guards the shortened number: 65537 would otherwise pass as
  // image 1. The handle returned still belongs to the image.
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

// ---- Offscreen ports and image drawing ----

namespace {

// One record is enough, because nested redraws reuse the offscreen that the outermost one opened.
SavedPort gSharedSaved;

// The window whose port was current at the last IOpen (for copying window contents).
WindowRec** gOpenedFromWindow;
Point gOpenedFromTopLeft;

// Cleared by MakeMetaEntry while it measures a metafile, which makes DrawMetafilePath play it
// directly.
int32 gMetaCacheEnabled = 1;
// Set while ICopyImage draws a cached metafile bitmap, whose uncovered pixels are cleared once
// when the entry is made: the bitmap and its mask then go on in two plain passes, far cheaper
// than a masked copy on hosts that build that copy from several.
bool gSourceCleared;
int32 gForceNonNT;
int32 gPaletteChanged;
double gPrintScale = 1.0;

bool EmptyRect(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }
Rect IntersectRect(const Rect& a, const Rect& b) {
  Rect r{int16(std::max(a.top, b.top)), int16(std::max(a.left, b.left)), int16(std::min(a.bottom, b.bottom)),
         int16(std::min(a.right, b.right))};
  // Rectangles that do not meet collapse to an empty one at the larger top and left: {0, 0, 10,
  // 10} with {20, 20, 30, 30} gives {20, 20, 20, 20}.
  if (EmptyRect(r)) r = {r.top, r.left, r.top, r.left};
  return r;
}
int32 Width(const Rect& r) { return r.right - r.left; }
int32 Height(const Rect& r) { return r.bottom - r.top; }

// Puts a length byte in front of the key, as the settings reader expects. The buffer has room for
// 63 letters. A key that is missing or cannot be read counts as off.
bool ConfigFlag(const char* key) {
  uInt8 p[64];
  size_t n = strlen(key);
  p[0] = uInt8(n);
  memcpy(p + 1, key, n);
  int32 v = 0;
  if (ReadConfigValue(kConfigBoolean, p, &v) != kNoErr) v = 0;
  return v != 0;
}

// Counts slots, free ones included; a slot is in use when its metafile word is not 0.
uInt32 MetaCacheSlots() { return gMetaCache ? *reinterpret_cast<uInt32*>(*gMetaCache) : 0; }
MetaCacheEntry* MetaSlot(uInt32 i) { return reinterpret_cast<MetaCacheEntry*>(*gMetaCache + 4) + i; }

// Frees one cache slot: its host bitmap and its mask image.
void DropMetaSlot(uInt32 i) {
  MetaCacheEntry* m = MetaSlot(i);
  uInt32 mask = m->mask;
  DeleteHostBitmap(m->bitmap, false);
  memset(m, 0, sizeof *m);
  if (mask && Live(ImageNumber(mask))) (void)IDispose(ImageNumber(mask));
}

int32 ScreenDepth() { return WGetDepth(nullptr); }

// The host bitmap of a one-bit icon record (128 bytes, set for black).
void* IconHostBitmap(Handle data, int32 depth) {
  // The sizes are those of a 32x32 image: 128 bytes at one bit a pixel, 512 at four and 1024 at
  // eight.
  int32 need = depth == 1 ? 128 : depth == 4 ? 512 : 1024;
  if (!data || AZGetHandleSize(data) < need) return nullptr;
  // Made for the screen, not the port, so that the bitmap serves ports of every depth.
  void* saved = gPort.dc;
  gPort.dc = nullptr;
  void* bm = CreateHostData(reinterpret_cast<uInt8*>(*data), kIconSize, kIconSize, depth, nullptr, 0);
  gPort.dc = saved;
  return bm;
}

// Deletes up to 20 icon host bitmaps from the rotating position on, once round the table.
void PurgeHostBitmaps() {
  // Just icons are purged: LockHost can make their bitmaps again from the stored bits. For an
  // image bitmap the host object may hold the sole copy of the picture. A pointer to an icon's
  // bitmap is thus good until the next purge.
  if (gHostBitmaps < kHostBitmapPurgeAt) return;
  uInt32 count = Header().count;
  int32 dropped = 0;
  if (gPurgePos < 1 || gPurgePos > count) gPurgePos = 1;
  uInt32 start = gPurgePos, i = start;
  do {
    ImageEntry* e = Entry(ImageNumber(i));
    // Relies on the icon kinds having neighbouring values, from ImgIcon1 to ImgIconMask.
    if (e->kind >= ImgIcon1 && e->kind <= ImgIconMask && e->data2) {
      DeleteHostBitmap(e->data2, true);
      e->data2 = 0;
      ++dropped;
    }
    i = i >= count ? 1 : i + 1;
  } while (dropped < kHostBitmapPurgeCount && i != start);
  gPurgePos = ImageNumber(i);
}

// A device context that the copies draw from, with the program's palette.
// The one memory DC kept for plain copies of colour bitmaps onto the screen's surfaces (windows
// and offscreens): making and deleting a DC for each copy costs more than copying a small
// rectangle. Null for a port that is no display surface or that uses a palette.
HDC CopyDC(HDC port) {
  if (GetDeviceCaps(port, TECHNOLOGY) != DT_RASDISPLAY || (GetDeviceCaps(port, RASTERCAPS) & RC_PALETTE)) return nullptr;
  // Made on first need and kept until IMgrFinish; if it cannot be made the answer is null and the
  // copy takes the general path.
  if (!gCopyDC) gCopyDC = CreateCompatibleDC(nullptr);
  return gCopyDC;
}

// Scoped helper: the palette is put back before the context is deleted. Bitmaps are not its
// business; each pass takes out what it selected.
struct MemDC {
  HDC dc = nullptr;
  HPALETTE oldPal = nullptr;
  explicit MemDC(HDC like) {
    dc = CreateCompatibleDC(like);
    if (dc && DDefaultPalette()) {
      oldPal = SelectPalette(dc, static_cast<HPALETTE>(DDefaultPalette()), FALSE);
      RealizePalette(dc);
    }
  }
  ~MemDC() {
    if (!dc) return;
    if (oldPal) SelectPalette(dc, oldPal, FALSE);
    DeleteDC(dc);
  }
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;
};

// A host bitmap read out as a device-independent block through the program's palette.
struct DIBCopy {
  // Owned, and freed when the object goes out of scope. info and bits follow it without a test, so
  // it must not be null when they are called.
  Handle h = nullptr;
  ~DIBCopy() {
    if (h) AZDisposeHandle(h);
  }
  BITMAPINFO* info() const { return reinterpret_cast<BITMAPINFO*>(*h); }
  void* bits() const { return DIBPixels(*h); }
};

// The host's colour word has red lowest, the reverse of RGBColor: 0xFF8000 becomes 0x000080FF.
COLORREF Ref(RGBColor c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// One pass of a copy: the source (host bitmap in mem, or its readout dib) onto the port with a
// raster operation; a one-bit source shows its 0 bits in c0 and its 1 bits in c1.
struct Blitter {
  HDC port;
  RECT d;
  int32 sx, sy, sw, sh;
  bool stretch;
  void Pass(HDC mem, HBITMAP bm, const DIBCopy* dib, uInt32 rop, RGBColor c0, RGBColor c1, bool oneBit) {
    if (dib && dib->h) {
      if (oneBit) {
        // The two colours are written into the readout's own table, so the next pass over the same
        // block has to set its own pair, and does.
        RGBQUAD* t = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uInt8*>(dib->info()) + kDIBHeaderSize);
        t[0] = {BYTE(c0 & 0xFF), BYTE((c0 >> 8) & 0xFF), BYTE((c0 >> 16) & 0xFF), 0};
        t[1] = {BYTE(c1 & 0xFF), BYTE((c1 >> 8) & 0xFF), BYTE((c1 >> 16) & 0xFF), 0};
      }
      int32 h = dib->info()->bmiHeader.biHeight;
      // The source row is counted from the bottom of the block: in one 32 rows high, a strip from
      // row 4 with 8 rows starts at 32 - 4 - 8 = 20.
      StretchDIBits(port, d.left, d.top, d.right - d.left, d.bottom - d.top, sx, h - sy - sh, sw, sh, dib->bits(),
                    dib->info(), DIB_RGB_COLORS, rop);
      return;
    }
    // The old object is put back at the end of the pass, which lets the same context serve the
    // mask in one pass and the source in the next.
    HGDIOBJ old = SelectObject(mem, bm);
    if (oneBit) {
      // When a one-bit bitmap is copied to a colour surface, the host paints 0 bits in the
      // target's text colour and 1 bits in its background colour.
      SetTextColor(port, Ref(c0));
      SetBkColor(port, Ref(c1));
    }
    if (stretch) StretchBlt(port, d.left, d.top, d.right - d.left, d.bottom - d.top, mem, sx, sy, sw, sh, rop);
    else BitBlt(port, d.left, d.top, d.right - d.left, d.bottom - d.top, mem, sx, sy, rop);
    SelectObject(mem, old);
  }
};

// The host bitmap of a mask image: the icon mask's (made when missing) or a bitmap image's.
HBITMAP MaskBitmap(ImageNumber mask) {
  if (!mask || !Live(mask)) return nullptr;
  Rect r{};
  int32 depth = 0;
  return static_cast<HBITMAP>(ILockHost(mask, &r, &depth));
}

void DrawBitmapPath(ImageNumber m, ImageNumber mask, Rect src, Rect dst, RGBColor fore, RGBColor back,
                    RGBColor foreGiven, RGBColor backGiven);
void DrawMetafilePath(ImageNumber image, const Rect* srcGiven, Rect dst);

}  // namespace

extern "C" {

void ISetForceNonNT(int32 on) { gForceNonNT = on; }
// The host's version word has its top bit clear on the NT family. The answer decides whether the
// copies use MaskBlt; ISetForceNonNT turns them to the several-pass way.
bool IsNT() { return !gForceNonNT && (GetVersion() & 0x80000000u) == 0; }
void ISetMetaCacheEnabled(int32 on) { gMetaCacheEnabled = on; }
void ISetPaletteChanged(int32 on) { gPaletteChanged = on ? 1 : 0; }
int32 IPaletteChanged() { return gPaletteChanged; }
// IDrawToPrinter divides by this value, so zero and negative scales fall back to 1.
void ISetPrintScale(double scale) { gPrintScale = scale > 0 ? scale : 1.0; }
ImageNumber ISharedOffscreen() { return gShared; }
int32 IOffscreenNesting() { return gSharedNesting; }

int32 IMetaCacheCount() {
  int32 n = 0;
  for (uInt32 i = 0; i < MetaCacheSlots(); ++i)
    if (MetaSlot(i)->metafile) ++n;
  return n;
}

// Makes the image the port and records the old one in saved. Each successful IOpen needs an IClose
// with the same image and record. Until then the record is the sole keeper of the old port's
// contexts.
MgErr IOpen(ImageNumber image, SavedPort* saved) {
  if (!gPort.window || !gPort.image || !saved || !Live(image)) {
    DBFailure("image", __LINE__, "IOpen: no current port or not an image");
    return kErrBadArg;
  }
  uInt16 kind = Entry(image)->kind;
  if (kind != ImgBitmap && kind != ImgPict && kind != ImgMetafile && kind != ImgPSPage) {
    DBFailure("image", __LINE__, "IOpen: an image of this kind cannot be opened");
    return kErrBadArg;
  }
  if (kind == ImgPict && gPort.recording) {
    DBFailure("image", __LINE__, "IOpen: a picture is recording already");
    return kErrBadArg;
  }
  WindowRec** w = gPort.window;
  if (IGetKind(gPort.image) == ImgWindowPort) {
    gOpenedFromWindow = w;
    gOpenedFromTopLeft = {(*w)->portRect.top, (*w)->portRect.left};
  }
  memset(saved, 0, sizeof *saved);
  saved->image = gPort.image;
  saved->originH = gPort.originH;
  saved->originV = gPort.originV;
  saved->depth = uInt16(gPort.depth);
  saved->blackWhite = uInt16(gPort.blackWhite);
  WSavedClip clip{};
  // Stores the present clip and takes it off; IClose puts it back as its last step on the port.
  WSetClip(nullptr, &clip);
  saved->clipRect = clip.rect;
  saved->clipSet = clip.set;
  if (HDC dc = PortDC()) {
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
  }
  saved->dc = W(gPort.dc);
  saved->memDC = W(gPort.memDC);
  saved->windowDC = W(gPort.windowDC);
  // The owner fields are emptied so that the release inside ISetPort does not free the contexts
  // just saved. Without this IClose would return to a context that no longer exists.
  gPort.memDC = nullptr;
  gPort.windowDC = nullptr;
  (*w)->portImage = image;
  if (kind == ImgPict) {
    ImageEntry& e = *Entry(image);
    // Opening a picture starts it afresh: its definition count goes to 0 and its stream is cut
    // back to a length word of 0. Records from an earlier recording do not survive.
    if (e.data2) RecOf<PictRec>(e.data2)->defCount = 0;
    Handle stream = H(e.data1);
    if (stream) {
      MgErr err = AZIsHandle(stream) ? AZSetHandleSize(stream, 4) : DZSetHandleSize(stream, 4);
      if (err == kNoErr) *reinterpret_cast<uInt32*>(*stream) = 0;
    }
  }
  ISetPort(image, w);
  // A page starts its spool with the prolog once it is the port.
  if (kind == ImgPSPage) PSFlushFileToPrinter(image);
  return kNoErr;
}

// Undoes IOpen and returns the kind of the image that is the port again, or 0 when it could not be
// restored.
int32 IClose(ImageNumber image, SavedPort* saved) {
  if (!gPort.window || !gPort.image || !saved || !Live(image)) {
    DBFailure("image", __LINE__, "IClose: no current port or not an image");
    return 0;
  }
  uInt16 kind = Entry(image)->kind;
  if (kind != ImgBitmap && kind != ImgPict && kind != ImgMetafile && kind != ImgPSPage) {
    DBFailure("image", __LINE__, "IClose: an image of this kind cannot be closed");
    return 0;
  }
  WindowRec** w = gPort.window;
  // The page's last statements go to its spool while it is still the port.
  if (kind == ImgPSPage && gPort.image == image) PSEndPage(image);
  // The recording context of a metafile is kept from the release, which would discard it.
  HDC recording = nullptr;
  if (kind == ImgMetafile && gPort.image == image && gPort.memDC) {
    recording = static_cast<HDC>(gPort.memDC);
    gPort.memDC = nullptr;
  }
  // Releases the image's own context first, which frees its bitmap for drawing.
  ISetPort(0, nullptr);
  if (kind == ImgBitmap) {
    WSetOrigin(w, Point{int16(saved->originV), int16(saved->originH)});
  } else if (kind == ImgMetafile && recording) {
    // The recording context becomes the metafile: one host object either way.
    HENHMETAFILE mf = CloseEnhMetaFile(recording);
    // The recording context was counted when it was opened and the finished metafile takes that
    // count over. When none comes out, the count is taken back here.
    if (!mf) DCountHostObject(-1);
    // A second recording replaces the first: the cached drawings of the old metafile go before its
    // handle does.
    if (uInt32 old = Entry(image)->data1) {
      DropMetaCache(old);
      DeleteEnhMetaFile(reinterpret_cast<HENHMETAFILE>(uintptr_t(old)));
      DCountHostObject(-1);
    }
    Entry(image)->data1 = W(mf);
    ENHMETAHEADER hdr{};
    // The bounds of what was really drawn replace those the image was made with.
    if (mf && GetEnhMetaFileHeader(mf, sizeof hdr, &hdr) && Entry(image)->data2)
      RecOf<PictRec>(Entry(image)->data2)->bounds = {int16(hdr.rclBounds.top), int16(hdr.rclBounds.left),
                                                     int16(hdr.rclBounds.bottom), int16(hdr.rclBounds.right)};
  }
  ImageNumber prev = ImageNumber(saved->image);
  if (!Live(prev)) {
    DBFailure("image", __LINE__, "IClose: the saved port is no image");
    return 0;
  }
  bool prevWindow = Entry(prev)->kind == ImgWindowPort;
  void* paint = (*w)->paintDC;
  // The saved context is offered to ISetPort in two ways: through gReuseDC when the former port is
  // a bitmap, and as the window's paint context when it is a window. In both, ISetPort uses it
  // without making or owning a new one.
  gReuseDC = reinterpret_cast<HDC>(uintptr_t(saved->dc));
  if (prevWindow) (*w)->paintDC = gReuseDC;
  ISetPort(prev, w);
  gReuseDC = nullptr;
  gPort.blackWhite = saved->blackWhite;
  // Ownership comes back after ISetPort, so that leaving this port later frees the contexts
  // exactly once.
  gPort.memDC = reinterpret_cast<void*>(uintptr_t(saved->memDC));
  gPort.windowDC = reinterpret_cast<void*>(uintptr_t(saved->windowDC));
  if (gPort.windowDC) gPort.windowHost = (*w)->host;
  if (prevWindow) {
    (*w)->paintDC = paint;
    gPort.dc = reinterpret_cast<void*>(uintptr_t(saved->dc));
  }
  (*w)->portImage = prevWindow ? 0 : prev;
  // Restored after ISetPort, because that call resets the clip.
  WSavedClip clip{saved->clipRect, saved->clipSet};
  WRestoreClip(&clip);
  if (prevWindow) gOpenedFromWindow = nullptr;
  DForgetPen();
  return Entry(prev)->kind;
}

MgErr IResizeOffscreen(ImageNumber image, void* window, Rect* rect, int32 depth) {
  if (!Check(image, __LINE__) || Entry(image)->kind != ImgBitmap || !rect) return kErrBadArg;
  if (!window) return kErrNullWindow;
  ImageEntry e = *Entry(image);
  // Depth 0 takes the window's depth, and -1 on the next line keeps the one the image has.
  if (depth == 0) depth = WGetDepth(static_cast<WindowRef>(window));
  else if (depth == -1) depth = int32(RecOf<BitmapRec>(e.data1)->depth);
  BitmapRec* b = RecOf<BitmapRec>(e.data1);
  // Same size, place and depth with a bitmap present: nothing is made and the old pixels stay.
  if (int32(b->depth) == depth && RectEqual(&b->bounds, rect) && e.data2) return kNoErr;
  b->bounds = *rect;
  b->depth = uInt32(depth);
  if (gPort.dc && Width(*rect) > 0 && Height(*rect) > 0) {
    // The new bitmap is made before the old one goes, so a failure leaves the old one in place.
    // The picture is not carried over.
    HBITMAP bm = CreateCompatibleBitmap(PortDC(), Width(*rect), Height(*rect));
    if (bm) {
      DeleteHostBitmap(e.data2, false);
      DCountHostObject(1);
      Entry(image)->data2 = W(bm);
    }
  }
  return Entry(image)->data2 ? kNoErr : kErrImageMem;
}

// Starts a flicker-free redraw. The outermost call opens the shared offscreen, made once and then
// resized as needed. Nested calls add just their clip. The nesting goes up even when the offscreen
// failed, and drawing then lands on the port itself, so each call needs its IEndOffscreen.
MgErr IBeginOffscreen(Rect* rect, WSavedClip* clipOut) {
  MgErr err = kNoErr;
  if (gSharedNesting == 0 && rect && !EmptyRect(*rect)) {
    WindowRec** w = gPort.window;
    if (!gShared) {
      err = INewOffscreen(w, rect, 0, &gShared);
    } else {
      err = IResizeOffscreen(gShared, w, rect, 0);
      // An offscreen that cannot take the new size is thrown away, so that the next redraw starts
      // with a fresh one.
      if (err != kNoErr) {
        (void)IDispose(gShared);
        gShared = 0;
      }
    }
    if (err == kNoErr) err = IOpen(gShared, &gSharedSaved);
    if (err != kNoErr && gShared) {
      (void)IDispose(gShared);
      gShared = 0;
    }
  }
  if (rect) WLimitClip(rect, clipOut);
  ++gSharedNesting;
  return err;
}

void IEndOffscreen(WSavedClip* clip, int32 copy) {
  WRestoreClip(clip);
  if (gSharedNesting > 0) --gSharedNesting;
  // Inner calls stop here. So does the outermost one when the offscreen could not be opened, as
  // there is nothing to copy.
  if (gSharedNesting != 0 || !gShared || gPort.image != gShared) return;
  (void)IClose(gShared, &gSharedSaved);
  if (copy) {
    // The offscreen's bounds are the rectangle it was opened for, in window coordinates. Drawing
    // it without a source and onto those bounds puts each pixel where it was drawn.
    Rect b{};
    (void)IGetBounds(gShared, &b);
    (void)IDraw(gShared, nullptr, &b, kBlack, kWhite, kBlack, kWhite);
  }
}

// Finds the image's host bitmap and makes it on first use. It stays in data2 and belongs to the
// image, so callers must not delete it. The entry is looked up again after a bitmap is made,
// before data2 is stored.
static void* LockHost(ImageNumber image, Rect* rect, int32* depthOut) {
  if (!Check(image, __LINE__)) return nullptr;
  ImageEntry& e = *Entry(image);
  switch (e.kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask: {
      int32 depth = e.kind == ImgIcon4 ? 4 : e.kind == ImgIcon8 ? 8 : 1;
      if (depthOut) *depthOut = depth;
      if (!e.data2) {
        void* bm = IconHostBitmap(H(e.data1), depth);
        if (!bm) return nullptr;
        Entry(image)->data2 = W(bm);
        ++gHostBitmaps;
      }
      return reinterpret_cast<void*>(uintptr_t(Entry(image)->data2));
    }
    case ImgBitmap: {
      BitmapRec* b = RecOf<BitmapRec>(e.data1);
      if (depthOut) *depthOut = int32(b->depth);
      // The rectangle is moved from the image's coordinates to the bitmap's: with bounds that
      // start at left 100, a left of 110 becomes 10.
      if (rect) RectOffset(rect, -b->bounds.left, -b->bounds.top);
      if (!e.data2) {
        int32 width = Width(b->bounds), height = Height(b->bounds);
        if (width <= 0 || height <= 0) {
          DbgPrintf("ILockHost: width &/or height <= 0. Can't create hostData.");
          return nullptr;
        }
        Handle px = H(b->pixels);
        // A 'BMAP' resource: one-bit rows after its 4-byte header.
        int32 need = RTRowBytes(width, int32(b->depth)) * height + 4;
        // A bitmap can be built from stored pixels just at one bit a pixel and when all its rows
        // are there; any other image without a host bitmap answers null.
        if (!px || int32(b->depth) != 1 || GetHandleSizeAny(px) < need) return nullptr;
        void* saved = gPort.dc;
        gPort.dc = nullptr;
        void* bm = CreateHostData(reinterpret_cast<uInt8*>(*px) + 4, width, height, 1, nullptr, 0);
        gPort.dc = saved;
        if (!bm) return nullptr;
        Entry(image)->data2 = W(bm);
      }
      return reinterpret_cast<void*>(uintptr_t(Entry(image)->data2));
    }
    default: return nullptr;
  }
}

void* ILockHost(ImageNumber image, Rect* rect, int32* depthOut) {
  void* bm = LockHost(image, rect, depthOut);
  FreeHeld(bm);
  return bm;
}

// ICopyImage for the image layer's own bitmaps: keep lets a plain copy leave its source selected
// in the copy context (the layer frees it before any other use).
static void CopyHost(void* hostBitmap, const Rect* srcIn, const Rect* dstIn, RGBColor fore, RGBColor back,
                     ImageNumber mask, int32 srcDepth, bool keep) {
  HDC port = PortDC();
  if (!port) {
    DBFailure("image", __LINE__, "ICopyImage: no device context");
    return;
  }
  if (!hostBitmap || !srcIn || !dstIn) return;
  HBITMAP src = static_cast<HBITMAP>(hostBitmap);
  Blitter b{port,          {dstIn->left, dstIn->top, dstIn->right, dstIn->bottom},
            srcIn->left,   srcIn->top,
            Width(*srcIn), Height(*srcIn),
            false};
  // Equal sizes allow the faster unscaled calls and the held source; any difference goes through
  // StretchBlt.
  b.stretch = b.sw != b.d.right - b.d.left || b.sh != b.d.bottom - b.d.top;
  // Plain means the pixels go over unchanged: no mask, no one-bit source that must be coloured, no
  // scaling and no palette change that calls for a readout.
  const bool plain = !mask && srcDepth != 1 && !b.stretch && gPaletteChanged == 0;
  // Every path but the plain copy selects or reads the source (and the mask) elsewhere.
  if (!plain || gPort.outOfList) ReleaseCopyHold();
  // Such a port is sent device-independent pixels. Mask and colours play no part on this path, so
  // DrawBitmapPath deals with both beforehand.
  if (gPort.outOfList && !ConfigFlag("printUsingBitmap")) {
    DIBCopy dib;
    dib.h = DIBFromHostBitmap(src, nullptr);
    if (dib.h) b.Pass(nullptr, nullptr, &dib, kRopCopy, kBlack, kWhite, false);
    return;
  }
  if (plain) {
    if (gCopyPort != port || gCopyPortSet != gPortsSet)
      gCopyPort = port, gCopyPortSet = gPortsSet, gCopyAnswer = CopyDC(port);
    if (HDC copy = gCopyAnswer) {
      // A repeated copy of the same source skips the selection and goes straight to BitBlt.
      if (gHeld != src) {
        if (HGDIOBJ old = SelectObject(copy, src)) {
          // What SelectObject returns is the context's original object just the first time; when
          // one held source replaces another it is the former source, which must not be taken for
          // the original.
          if (!gHeld) gHeldOriginal = old;
          gHeld = src;
        } else {
          // The source could not be selected, for instance because another context has it. The
          // hold is ended and the general path below is tried.
          ReleaseCopyHold();
        }
      }
      if (gHeld == src) {
        BitBlt(port, b.d.left, b.d.top, b.d.right - b.d.left, b.d.bottom - b.d.top, copy, b.sx, b.sy, kRopCopy);
        if (!keep) ReleaseCopyHold();
        return;
      }
    }
  }
  ReleaseCopyHold();
  MemDC mem(port);
  if (!mem.dc) {
    DbgPrintf("ICopyImage: no hMemoryDC.  Can't copy image.");
    return;
  }
  // The passes change the port's text and background colours, so they are kept here and put back
  // at the end.
  COLORREF oldText = GetTextColor(port), oldBk = GetBkColor(port);
  SetStretchBltMode(port, COLORONCOLOR);
  HBITMAP maskBm = MaskBitmap(mask);
  DIBCopy srcDib, maskDib;
  bool paletteMode = gPaletteChanged != 0;
  // Source and mask are both read out or neither is: if one readout fails, the copy goes on with
  // the bitmaps themselves.
  if (paletteMode) {
    srcDib.h = DIBFromHostBitmap(src, nullptr);
    if (maskBm) maskDib.h = DIBFromHostBitmap(maskBm, nullptr);
    if (!srcDib.h || (maskBm && !maskDib.h)) {
      DbgPrintf("ICopyImage: GetDIBits failed!!!  Trying not forceCorrectColors.");
      paletteMode = false;
    }
  }
  const DIBCopy* sd = paletteMode ? &srcDib : nullptr;
  const DIBCopy* md = paletteMode ? &maskDib : nullptr;
  const bool oneBit = srcDepth == 1;
  const bool portOneBit = gPort.depth == 1;
  // The host keeps a one-bit source's black (set) pixels as 0 bits, the mask's opaque ones too.
  const bool opaqueColors = fore != kTransparent && back != kTransparent;
  if (maskBm && oneBit && !portOneBit) {
    HBITMAP colored = nullptr;
    // MaskBlt cannot scale, needs real bitmaps and wants two solid colours; if any of these is
    // missing the several-pass way below does the work.
    if (IsNT() && !b.stretch && !paletteMode && opaqueColors) {
      // The source in its two colours first: a masked copy of a one-bit source does not colour
      // it on every host.
      colored = CreateCompatibleBitmap(port, b.sw, b.sh);
    }
    HDC tint = colored ? CreateCompatibleDC(port) : nullptr;
    if (tint) {
      HGDIOBJ oldTint = SelectObject(tint, colored);
      SetTextColor(tint, Ref(fore));
      SetBkColor(tint, Ref(back));
      HGDIOBJ old = SelectObject(mem.dc, src);
      BitBlt(tint, 0, 0, b.sw, b.sh, mem.dc, b.sx, b.sy, kRopCopy);
      SelectObject(mem.dc, old);
      // The tinted copy starts at 0,0, but the mask is still read at the source's offset, so mask
      // and source must line up pixel for pixel.
      MaskBlt(port, b.d.left, b.d.top, b.sw, b.sh, tint, 0, 0, maskBm, b.sx, b.sy, kRopMasked);
      SelectObject(tint, oldTint);
      DeleteDC(tint);
      DeleteObject(colored);
    } else {
      if (colored) DeleteObject(colored);
      // A transparent back leaves the opaque area's clear pixels as the port shows them.
      if (back != kTransparent) {
        // Three steps per opaque pixel. The AND with a black-on-opaque mask clears it; the next
        // pass shows the opaque bits white, lets the brush colour through them and ORs it in.
        // Pixels outside the mask are ANDed with white and ORed with black, so they stay.
        b.Pass(mem.dc, maskBm, md, kRopAnd, kBlack, kWhite, true);
        HBRUSH brush = CreateSolidBrush(Ref(back));
        HGDIOBJ oldBrush = SelectObject(port, brush);
        b.Pass(mem.dc, maskBm, md, kRopBrushAndSrcOr, kWhite, kBlack, true);
        SelectObject(port, oldBrush);
        DeleteObject(brush);
      }
      if (fore != kTransparent) {
        // Traced with a red fore 0xFF0000: a set pixel is ANDed with black to 0, then ORed to red.
        // A clear pixel is ANDed with white and ORed with black, which leaves what the port shows.
        b.Pass(mem.dc, src, sd, kRopAnd, kBlack, kWhite, true);
        b.Pass(mem.dc, src, sd, kRopOr, fore, kBlack, true);
      }
    }
  } else if (maskBm && oneBit) {
    // On a one-bit port the opaque area is first turned white, since its mask bits are 0 and are
    // ORed in inverted. The AND then puts the source's black pixels into it. The given colours are
    // not needed.
    b.Pass(mem.dc, maskBm, md, kRopNotSrcOr, kBlack, kWhite, true);
    b.Pass(mem.dc, src, sd, kRopAnd, kBlack, kWhite, true);
  } else if (maskBm && gSourceCleared && !paletteMode) {
    // A source whose pixels outside the mask are clear already: two passes.
    b.Pass(mem.dc, maskBm, md, kRopAnd, kBlack, kWhite, true);
    // The mask pass has blackened the opaque area, and the source is black outside it, so a single
    // OR fills the area and leaves the surroundings alone.
    b.Pass(mem.dc, src, sd, kRopOr, kBlack, kWhite, false);
  } else if (maskBm) {
    if (IsNT() && !b.stretch && !paletteMode) {
      HGDIOBJ old = SelectObject(mem.dc, src);
      MaskBlt(port, b.d.left, b.d.top, b.d.right - b.d.left, b.d.bottom - b.d.top, mem.dc, b.sx, b.sy, maskBm, b.sx,
              b.sy, kRopMasked);
      SelectObject(mem.dc, old);
    } else {
      // The source's pixels outside the mask are cleared in the source itself.
      HDC clear = CreateCompatibleDC(port);
      if (clear) {
        HGDIOBJ old = SelectObject(clear, src);
        SetTextColor(clear, RGB(0, 0, 0));
        SetBkColor(clear, RGB(255, 255, 255));
        HGDIOBJ oldMask = SelectObject(mem.dc, maskBm);
        BITMAP info{};
        GetObjectA(src, sizeof info, &info);
        // This changes the source image for good: each pixel under a 1 bit of the mask becomes
        // black. The whole bitmap is treated, not just the part being copied.
        BitBlt(clear, 0, 0, info.bmWidth, info.bmHeight, mem.dc, 0, 0, kRopNotSrcAnd);
        SelectObject(mem.dc, oldMask);
        SelectObject(clear, old);
        DeleteDC(clear);
        if (paletteMode) {
          // The readout was taken before the clearing, so it still has the old pixels and must be
          // made again.
          AZDisposeHandle(srcDib.h);
          srcDib.h = DIBFromHostBitmap(src, nullptr);
        }
      }
      b.Pass(mem.dc, maskBm, md, kRopAnd, kBlack, kWhite, true);
      b.Pass(mem.dc, src, sd, kRopOr, kBlack, kWhite, false);
    }
  } else if (!oneBit || (back == kWhite && fore != kTransparent)) {
    // With a white back a single copy is enough: 0 bits appear in fore and 1 bits in white. Deeper
    // sources ignore both colours.
    b.Pass(mem.dc, src, sd, kRopCopy, fore, kWhite, oneBit);
  } else if (fore == kTransparent) {
    // Only the clear pixels take the back: cleared, then painted through the brush.
    HBRUSH brush = CreateSolidBrush(Ref(back));
    HGDIOBJ oldBrush = SelectObject(port, brush);
    // A set pixel is black here and its inverse white, so the AND keeps the port. A clear pixel is
    // white, its inverse black, and the port goes to 0; the next pass then ORs the brush colour
    // into it.
    b.Pass(mem.dc, src, sd, kRopNotSrcAnd, kBlack, kWhite, true);
    b.Pass(mem.dc, src, sd, kRopBrushAndSrcOr, kBlack, kWhite, true);
    SelectObject(port, oldBrush);
    DeleteObject(brush);
  } else {
    if (back != kTransparent) {
      HBRUSH brush = CreateSolidBrush(Ref(back));
      // An opaque back fills the whole destination first; the two passes after it then set the
      // source's black pixels to fore. With a transparent back the fill is left out and the port
      // shows through.
      FillRect(port, &b.d, brush);
      DeleteObject(brush);
    }
    b.Pass(mem.dc, src, sd, kRopAnd, kBlack, kWhite, true);
    b.Pass(mem.dc, src, sd, kRopOr, fore, kBlack, true);
  }
  SetTextColor(port, oldText);
  SetBkColor(port, oldBk);
}

// A bitmap of the caller's: nothing keeps it selected after the copy.
void ICopyImage(void* hostBitmap, const Rect* srcIn, const Rect* dstIn, RGBColor fore, RGBColor back, ImageNumber mask,
                int32 srcDepth) {
  CopyHost(hostBitmap, srcIn, dstIn, fore, back, mask, srcDepth, false);
}

// Common entry for drawing any kind of image. A null source means the image's bounds, a null
// destination means the source rectangle itself. The answer is 0 on every path, drawn or not.
int32 HostIDraw(ImageNumber image, Rect* srcIn, Rect* dstIn, RGBColor fore, RGBColor back, RGBColor bwFore,
                RGBColor bwBack) {
  if (fore == kTransparent && back == kTransparent) return 0;
  if (!Check(image, __LINE__)) return 0;
  // While a picture records, the call is stored with the colours as given and with null rectangles
  // as empty ones. The choice of black and white colours is left to the replay.
  if (gPort.recording) {
    Rect none{};
    (void)RecordPictOp(kPictOpIDraw, uInt32(image), srcIn ? srcIn : &none, dstIn ? dstIn : &none, fore, back, bwFore,
                       bwBack);
    return 0;
  }
  RGBColor f = DChooseBWColor(fore, bwFore, 1), bk = DChooseBWColor(back, bwBack, 0);
  Rect src{};
  ImageNumber target = image;
  ImageEntry e = *Entry(image);
  if (e.kind == ImgSubImage) {
    (void)IGetBounds(image, &src);
    // A sub-image is drawn as a part of its parent: src is its rectangle in the parent's
    // coordinates and e becomes the parent's entry. This goes one level deep; a parent that is
    // itself a sub-image falls to the default case and draws nothing.
    target = ImageNumber(e.data1 & 0xFFFF);
    if (!Check(target, __LINE__)) return 0;
    e = *Entry(target);
  } else {
    (void)IGetBounds(image, &src);
  }
  if (srcIn) src = *srcIn;
  // A procedural picture draws itself into the destination whatever its natural bounds.
  if ((e.kind != ImgProcPict && EmptyRect(src)) || (dstIn && EmptyRect(*dstIn))) return 0;
  Rect dst = dstIn ? *dstIn : src;
  if (EmptyRect(dst)) return 0;
  const bool srcGiven = srcIn != nullptr || IGetKind(image) == ImgSubImage;
  switch (e.kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask:
    case ImgBitmap: DrawBitmapPath(target, 0, src, dst, f, bk, fore, back); break;
    case ImgIconFamily: {
      ImageNumber one = ImageNumber(e.data1 & 0xFFFF), four = ImageNumber(e.data1 >> 16),
                  eight = ImageNumber(e.data2 & 0xFFFF), mask = ImageNumber(e.data2 >> 16);
      // The mask is required because it alone says which pixels belong to the icon.
      if (!mask || !Live(mask)) {
        DBFailure("image", __LINE__, "IDraw: an icon family without its mask");
        return 0;
      }
      Rect none{};
      (void)ILockHost(mask, &none, nullptr);
      int32 d = gPort.blackWhite ? 1 : DGetDepth();
      ImageNumber m = 0;
      // At depth 8 or more the 8-bit member is taken, else the 4-bit one, else the one-bit one. At
      // depth 4 a family without a 4-bit member uses its 8-bit one. A depth 8 port with just the
      // 4-bit and one-bit members gets the 4-bit one.
      if (d >= 8 && eight) m = eight;
      if (!m && d >= 4 && four) m = four;
      if (!m && d == 4 && eight) m = eight;
      if (!m) m = one;
      // A family stored without its one-bit icon shows its deepest member on a shallow port.
      if (!m) m = eight ? eight : four;
      if (!m || !Live(m)) {
        DBFailure("image", __LINE__, "IDraw: an icon family without its one-bit member");
        return 0;
      }
      DrawBitmapPath(m, mask, src, dst, f, bk, fore, back);
      break;
    }
    case ImgPict: {
      WSavedClip saved{};
      // The clip is narrowed because the picture's own records may draw outside the destination,
      // most of all when it is scaled up below.
      WLimitClip(&dst, &saved);
      Rect to = dst;
      if (srcGiven) {
        Rect bounds{};
        (void)IGetBounds(target, &bounds);
        to = bounds;
        // The whole picture is scaled so that src lands on dst. With bounds 100 by 100, src the
        // upper left 50 by 50 and dst 100 by 100 at the same corner, the picture is drawn 200 by
        // 200 and the clip cuts off the rest.
        RectMap(&to, &src, &dst);
      }
      IDrawPicture(target, fore, &to, 0);
      WRestoreClip(&saved);
      break;
    }
    case ImgProcPict:
      if (e.data1)
        (void)reinterpret_cast<ImageProc>(uintptr_t(e.data1))(0, &dst, fore == kTransparent ? fore : f, bk, 0, e.data2);
      break;
    case ImgWindowPort: {
      WindowRec** w = reinterpret_cast<WindowRec**>(uintptr_t(e.data1));
      if (!w || !(*w)->host || !gPort.dc) break;
      HWND host = static_cast<HWND>((*w)->host);
      HDC from = GetDC(host);
      if (!from) break;
      // Source coordinates are the window's own, which start at its port rectangle; the host
      // context starts at 0,0.
      int32 ox = (*w)->portRect.left, oy = (*w)->portRect.top;
      StretchBlt(PortDC(), dst.left - gPort.originH, dst.top - gPort.originV, Width(dst), Height(dst), from,
                 src.left - ox, src.top - oy, Width(src), Height(src), kRopCopy);
      ReleaseDC(host, from);
      break;
    }
    case ImgMetafile: DrawMetafilePath(target, srcGiven ? &src : nullptr, dst); break;
    default: break;
  }
  return 0;
}

}  // extern "C"

namespace {

void DrawBitmapPath(ImageNumber m, ImageNumber mask, Rect src, Rect dst, RGBColor fore, RGBColor back,
                    RGBColor foreGiven, RGBColor backGiven) {
  ImageNumber temp = 0;
  // A port out of the list gets no masked or one-bit copies. An icon with a mask is painted as
  // runs of colour, and anything else is first drawn into a temporary offscreen, whose pixels are
  // then copied.
  if (gPort.outOfList && !ConfigFlag("printUsingBitmap")) {
    if (mask) {
      IDrawIconBits(m, mask, &src, &dst);
      return;
    }
    WindowRec** page = gPort.window;
    if (page && gPort.dc) {
      Rect r{0, 0, int16(Height(src)), int16(Width(src))};
      if (INewOffscreen(page, &r, 0, &temp) == kNoErr) {
        SavedPort sp;
        // With the temporary as port the outOfList mark is off, so the nested draw takes the
        // ordinary path and does not come back here. If this open fails the image is copied as it
        // is.
        if (IOpen(temp, &sp) == kNoErr) {
          IClearImage(temp);
          Rect from = src;
          (void)HostIDraw(m, &from, &r, foreGiven, backGiven, kBlack, kWhite);
          (void)IClose(temp, &sp);
          m = temp;
          // The temporary has the size of the source at 0,0, so the copy reads it from there.
          src = r;
        }
      }
    }
  }
  int32 depth = 0;
  // The copy's own lock: its source may stay selected in the copy context.
  void* bm = LockHost(m, &src, &depth);
  if (bm) {
    Rect d = dst;
    RectOffset(&d, -gPort.originH, -gPort.originV);
    CopyHost(bm, &src, &d, fore, back, mask, depth, true);
  }
  if (temp) (void)IDispose(temp);
  // Must follow the copy, as the purge may delete the very bitmap that was locked above.
  PurgeHostBitmaps();
}

// The palette a metafile lists, as a host palette (0 without entries).
HPALETTE MetafilePalette(HENHMETAFILE mf) {
  // The first call asks for the number of entries and the second fills them. A palette that is
  // returned must go through DeletePalette, which keeps the count of host objects right.
  UINT n = GetEnhMetaFilePaletteEntries(mf, 0, nullptr);
  if (n == 0 || n == GDI_ERROR || n > 256) return nullptr;
  struct {
    WORD version, count;
    PALETTEENTRY entries[256];
  } lp{};
  // The version number the host requires in a logical palette.
  lp.version = 0x300;
  lp.count = WORD(n);
  if (GetEnhMetaFilePaletteEntries(mf, n, lp.entries) != n) return nullptr;
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
  if (pal) DCountHostObject(1);
  return pal;
}

void DeletePalette(HPALETTE pal) {
  if (!pal) return;
  DeleteObject(pal);
  DCountHostObject(-1);
}

// Makes the cache entry of a metafile at R's size: its bitmap and coverage mask.
bool MakeMetaEntry(ImageNumber image, HENHMETAFILE mf, HPALETTE pal, int32 width, int32 height) {
  // Plays the metafile once into a bitmap, measures which pixels it covers, and stores both for
  // later draws. On any failure what was made is freed again and the caller simply draws nothing.
  HDC screen = GetDC(nullptr);
  HBITMAP bm = screen ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  HDC mem = screen ? CreateCompatibleDC(screen) : nullptr;
  if (screen) ReleaseDC(nullptr, screen);
  if (!bm || !mem) {
    if (bm) DeleteObject(bm);
    if (mem) DeleteDC(mem);
    return false;
  }
  DCountHostObject(1);
  HGDIOBJ old = SelectObject(mem, bm);
  HPALETTE oldPal = nullptr;
  if (pal) {
    oldPal = SelectPalette(mem, pal, FALSE);
    RealizePalette(mem);
  }
  RECT all{0, 0, width, height};
  // Pixels the metafile does not touch come out white here; the mask made below keeps them off the
  // port.
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  PlayEnhMetaFile(mem, mf, &all);
  if (oldPal) SelectPalette(mem, oldPal, FALSE);
  SelectObject(mem, old);
  DeleteDC(mem);
  // Its pixels through the palette, as a device-independent host bitmap.
  Handle dib = DIBFromHostBitmap(bm, pal);
  DeleteHostBitmap(W(bm), false);
  HBITMAP cached = dib ? static_cast<HBITMAP>(HostBitmapFromDIB(dib)) : nullptr;
  if (dib) AZDisposeHandle(dib);
  if (!cached) return false;
  // Coverage, with the cache off so that the test plays the metafile itself.
  Handle coverage = nullptr;
  int32 opaque = 0;
  Rect r{0, 0, int16(height), int16(width)};
  int32 was = gMetaCacheEnabled;
  // Without this the coverage test would draw through the cache, miss, and come back here to make
  // the same entry without end.
  gMetaCacheEnabled = 0;
  MgErr err = IIsSolid(image, &r, kBlack, kWhite, kBlack, kWhite, &coverage, &opaque);
  gMetaCacheEnabled = was;
  ImageNumber maskImage = 0;
  // A metafile that covers its whole rectangle gets no mask, and its draws are then plain copies
  // that can leave the source selected.
  if (err == kNoErr && !opaque && coverage) {
    void* mbm = CreateHostData(reinterpret_cast<uInt8*>(*coverage), width, height, 1, nullptr, 0);
    if (!mbm || INewBitmapImage(mbm, &maskImage) != kNoErr) {
      if (mbm) DeleteHostBitmap(W(mbm), false);
      err = kErrImageMem;
    } else {
      DCountHostObject(-1);  // INewBitmapImage counted the bitmap a second time
    }
  }
  if (coverage) AZDisposeHandle(coverage);
  if (err != kNoErr) {
    DeleteHostBitmap(W(cached), false);
    return false;
  }
  if (maskImage) {
    // The pixels outside the coverage are cleared once, for the two-pass draws.
    HBITMAP maskBm = static_cast<HBITMAP>(ILockHost(maskImage, nullptr, nullptr));
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    if (a && b && maskBm) {
      HGDIOBJ oa = SelectObject(a, cached), ob = SelectObject(b, maskBm);
      SetTextColor(a, RGB(0, 0, 0));
      SetBkColor(a, RGB(255, 255, 255));
      // The mask's 1 bits, those outside the coverage, read as white, and the AND with their
      // inverse makes these pixels black. CopyHost counts on that while gSourceCleared is set.
      BitBlt(a, 0, 0, width, height, b, 0, 0, kRopNotSrcAnd);
      SelectObject(a, oa);
      SelectObject(b, ob);
    }
    if (a) DeleteDC(a);
    if (b) DeleteDC(b);
  }
  // The slot count stands for "none free"; the loop replaces it by the first slot without a
  // metafile.
  uInt32 slot = MetaCacheSlots();
  for (uInt32 i = 0; i < MetaCacheSlots(); ++i)
    if (!MetaSlot(i)->metafile) {
      slot = i;
      break;
    }
  if (slot == MetaCacheSlots()) {
    uInt32 grown = MetaCacheSlots() + kMetaCacheGrowStep;
    // The added bytes are cleared, so that the new slots read as free.
    if (AZSetHandleSizeClear(gMetaCache, int32(4 + grown * sizeof(MetaCacheEntry))) != kNoErr) {
      DeleteHostBitmap(W(cached), false);
      if (maskImage) (void)IDispose(maskImage);
      return false;
    }
    *reinterpret_cast<uInt32*>(*gMetaCache) = grown;
  }
  MetaCacheEntry* m = MetaSlot(slot);
  m->metafile = W(mf);
  m->bitmap = W(cached);
  m->mask = maskImage;
  m->size = r;
  m->depth = uInt32(ScreenDepth());
  // Starts at 1, so an entry just made outlives the next sweep even if it is not drawn again.
  m->useMark = 1;
  return true;
}

// An entry in use has its mark set to 0 here and raised by each draw. One that is still at 0 when
// the next sweep comes was not drawn in between and is dropped.
void SweepMetaCache() {
  for (uInt32 i = 0; i < MetaCacheSlots(); ++i) {
    MetaCacheEntry* m = MetaSlot(i);
    if (!m->metafile) continue;
    if (m->useMark == 0) DropMetaSlot(i);
    else MetaSlot(i)->useMark = 0;
  }
}

void DrawMetafilePath(ImageNumber image, const Rect* srcGiven, Rect dst) {
  // The cache's own draws (the coverage test while an entry is made) are not counted.
  if (gMetaCacheEnabled) {
    if (gMetaDraws >= kMetaCacheSweepAt) {
      SweepMetaCache();
      gMetaDraws = 0;
      return;
    }
    ++gMetaDraws;
  }
  HENHMETAFILE mf = reinterpret_cast<HENHMETAFILE>(uintptr_t(Entry(image)->data1));
  if (!mf || !gPort.dc) return;
  WSavedClip savedClip{};
  // Cuts off what falls outside the destination when just a part of the metafile is asked for,
  // since the whole of it is drawn at scale.
  WLimitClip(&dst, &savedClip);
  Rect R = dst;
  if (srcGiven) {
    Rect b{};
    (void)IGetBounds(image, &b);
    RectOffset(&b, -b.left, -b.top);
    // R becomes the rectangle of the whole picture, placed so that the part asked for lands on
    // dst. Its size is what the cache is searched by, so each scale has an entry of its own.
    R = b;
    RectMap(&R, srcGiven, &dst);
  }
  RectOffset(&R, -gPort.originH, -gPort.originV);
  HDC port = PortDC();
  HPALETTE pal = gMetaCacheEnabled ? MetafilePalette(mf) : nullptr;
  // Two cases play the metafile straight onto the port: the coverage test, which must not meet the
  // cache, and a port out of the list, which gets the records instead of pixels.
  if (!gMetaCacheEnabled || gPort.outOfList) {
    HPALETTE old = nullptr;
    if (pal) {
      old = SelectPalette(port, pal, FALSE);
      RealizePalette(port);
    }
    RECT r{R.left, R.top, R.right, R.bottom};
    PlayEnhMetaFile(port, mf, &r);
    if (old) SelectPalette(port, old, FALSE);
  } else if (Width(R) > 0 && Height(R) > 0) {
    int32 depth = ScreenDepth();
    MetaCacheEntry* found = nullptr;
    for (uInt32 i = 0; i < MetaCacheSlots(); ++i) {
      MetaCacheEntry* m = MetaSlot(i);
      if (m->metafile != W(mf) || Height(m->size) != Height(R) || Width(m->size) != Width(R)) continue;
      // An entry made for another screen depth is dropped, and the search goes on for one that
      // fits.
      if (int32(m->depth) != depth) {
        DropMetaSlot(i);
        continue;
      }
      found = m;
      break;
    }
    if (!found && MakeMetaEntry(image, mf, pal, Width(R), Height(R))) {
      // The entry is searched for again, because making it may have moved the cache block and its
      // slot is not reported.
      for (uInt32 i = 0; i < MetaCacheSlots(); ++i) {
        MetaCacheEntry* m = MetaSlot(i);
        if (m->metafile == W(mf) && Height(m->size) == Height(R) && Width(m->size) == Width(R)) found = m;
      }
    }
    if (found) {
      ++found->useMark;
      // Size and bitmap are copied out first, as found points into the cache block. The entry
      // still owns the bitmap.
      Rect size = found->size;
      void* bitmap = reinterpret_cast<void*>(uintptr_t(found->bitmap));
      // Tells CopyHost that the source is black outside the mask. It must go back to false at
      // once, since other sources give no such promise.
      gSourceCleared = true;
      CopyHost(bitmap, &size, &R, kBlack, kWhite, ImageNumber(found->mask), depth, true);
      gSourceCleared = false;
    }
  }
  DeletePalette(pal);
  WRestoreClip(&savedClip);
}

// The mask bit of an icon mask record at (row, column).
bool MaskBit(const uInt8* mask, int32 row, int32 col) { return (mask[row * 4 + col / 8] >> (7 - col % 8)) & 1; }

// The pixel value of an icon member at (row, column).
uInt32 MemberPixel(const uInt8* data, int32 depth, int32 row, int32 col) {
  if (depth == 1) return MaskBit(data, row, col);
  if (depth == 4) {
    // A row takes 16 bytes and the left pixel of a pair is the high half: row 2, column 5 is the
    // low half of byte 34.
    uInt8 b = data[row * 16 + col / 2];
    return col % 2 ? b & 0x0F : b >> 4;
  }
  return data[row * 32 + col];
}

// The data of a member image of the kind and size, or null.
const uInt8* MemberData(ImageNumber n, uInt16 kind, int32 size) {
  // Kind and size are both tested, so readers of the result may index the full record. The pointer
  // goes stale when the handle moves or is disposed.
  if (!n || !Live(n) || Entry(n)->kind != kind) return nullptr;
  Handle h = H(Entry(n)->data1);
  if (!h || AZGetHandleSize(h) < size) return nullptr;
  return reinterpret_cast<const uInt8*>(*h);
}

}  // namespace

extern "C" {

int32 IPtInImage(Point p, ImageNumber image, const Rect* rect) {
  if (!Check(image, __LINE__)) return 0;
  ImageEntry e = *Entry(image);
  if (e.kind == ImgIconFamily) {
    ImageNumber mask = ImageNumber(e.data2 >> 16);
    if (const uInt8* bits = MemberData(mask, ImgIconMask, 128)) {
      int32 h = p.h, v = p.v;
      if (rect) {
        // The point is brought to icon coordinates: 40 pixels into a rectangle 64 wide becomes
        // column 20. Without a rectangle it is taken as being in them already.
        h -= rect->left;
        v -= rect->top;
        int32 w = Width(*rect), ht = Height(*rect);
        if (w != kIconSize && w != 0) h = h * kIconSize / w;
        if (ht != kIconSize && ht != 0) v = v * kIconSize / ht;
      }
      // Hits are looked for in rows and columns 1 to 31. This also keeps MaskBit inside the 128
      // bytes.
      if (h < 1 || h > 31 || v < 1 || v > 31) return 0;
      return MaskBit(bits, v, h) ? 1 : 0;
    }
  } else if (e.kind == ImgProcPict) {
    if (!rect || !e.data1) return 0;
    Rect r = *rect;
    // The procedure gets the point in one word, horizontal in the high half and vertical in the
    // low.
    uInt32 packed = uInt32(uInt16(p.h)) << 16 | uInt16(p.v);
    return reinterpret_cast<ImageProc>(uintptr_t(e.data1))(1, &r, kBlack, kWhite, packed, e.data2) ? 1 : 0;
  }
  // The plain rectangle test serves the other kinds, and also a family whose mask data is missing
  // or too short.
  Rect b{};
  if (rect) b = *rect;
  else (void)IGetBounds(image, &b);
  return RectHasPoint(p, &b) ? 1 : 0;
}

// Finds the smallest rectangle round the set bits of a family's mask, fits it to rect and cuts it
// to clip. Without usable mask data the whole 32x32 square is taken. Other kinds answer an error.
MgErr IGetMaskBounds(ImageNumber image, const Rect* rect, const Rect* clip, Rect* out) {
  if (!Check(image, __LINE__) || !out) return kErrBadArg;
  ImageEntry e = *Entry(image);
  if (e.kind != ImgIconFamily) return kErrGeneric;
  Rect r{0, 0, kIconSize, kIconSize};
  if (const uInt8* bits = MemberData(ImageNumber(e.data2 >> 16), ImgIconMask, 128)) {
    auto rowEmpty = [&](int32 y) {
      for (int32 i = 0; i < 4; ++i)
        if (bits[y * 4 + i]) return false;
      return true;
    };
    auto colEmpty = [&](int32 x) {
      for (int32 y = 0; y < kIconSize; ++y)
        if (MaskBit(bits, y, x)) return false;
      return true;
    };
    // Each side moves inward while its row or column is empty. The tests of one side against the
    // other stop an all-clear mask at {32, 32, 32, 32}, which is empty.
    int32 top = 0, bottom = kIconSize, left = 0, right = kIconSize;
    while (top < bottom && rowEmpty(top)) ++top;
    while (bottom > top && rowEmpty(bottom - 1)) --bottom;
    while (left < right && colEmpty(left)) ++left;
    while (right > left && colEmpty(right - 1)) --right;
    r = {int16(top), int16(left), int16(bottom), int16(right)};
  }
  if (rect) {
    int32 w = Width(*rect), ht = Height(*rect);
    if (ht != kIconSize && ht != 0) {
      // The shift by 5 divides by the icon's 32 pixels: a top of 8 drawn at height 64 becomes 8 *
      // 64 / 32 = 16.
      r.top = int16((r.top * ht) >> 5);
      r.bottom = int16((r.bottom * ht) >> 5);
    }
    if (w != kIconSize && w != 0) {
      r.left = int16((r.left * w) >> 5);
      r.right = int16((r.right * w) >> 5);
    }
    RectOffset(&r, rect->left, rect->top);
  }
  if (clip) r = IntersectRect(r, *clip);
  *out = r;
  return kNoErr;
}

// Builds a mask from the icon's own pixels: everything is opaque except the background that can be
// reached from the border. Clear areas enclosed by the drawing therefore stay opaque. Without a
// one-bit icon the whole square is opaque.
ImageNumber IMakeIconMask(ImageNumber icon1, ImageNumber icon4, ImageNumber icon8) {
  Handle mask = AZNewHandle(128);
  if (!mask) return 0;
  memset(*mask, 0xFF, 128);
  const uInt8* one = MemberData(icon1, ImgIcon1, 128);
  if (one) {
    const uInt8* four = MemberData(icon4, ImgIcon4, 512);
    const uInt8* eight = MemberData(icon8, ImgIcon8, 1024);
    // A pixel is background when it is clear in the one-bit icon and has value 0 in each deeper
    // member that exists.
    uInt8 bg[kIconSize][kIconSize];
    for (int32 y = 0; y < kIconSize; ++y)
      for (int32 x = 0; x < kIconSize; ++x)
        bg[y][x] = !MaskBit(one, y, x) && (!four || MemberPixel(four, 4, y, x) == 0) &&
                   (!eight || MemberPixel(eight, 8, y, x) == 0);
    uInt8* m = reinterpret_cast<uInt8*>(*mask);
    auto clearBit = [m](int32 y, int32 x) { m[y * 4 + x / 8] &= uInt8(~(0x80 >> (x % 8))); };
    // A pixel whose mask bit has been cleared is no longer open. The mask thus also marks what has
    // been visited, which is what lets the fill end.
    auto isOpen = [&](int32 y, int32 x) { return bg[y][x] && MaskBit(m, y, x); };
    // Scan-line flood fill from every background pixel of the border; at most 256 segments wait.
    struct Seed {
      int8 y, x;
    };
    Seed pending[256];
    auto fill = [&](int32 sy, int32 sx) {
      int32 n = 0;
      pending[n++] = {int8(sy), int8(sx)};
      while (n > 0) {
        Seed s = pending[--n];
        int32 y = s.y, x = s.x;
        if (!isOpen(y, x)) continue;
        int32 l = x, r = x;
        while (l > 0 && isOpen(y, l - 1)) --l;
        while (r < kIconSize - 1 && isOpen(y, r + 1)) ++r;
        for (int32 i = l; i <= r; ++i) clearBit(y, i);
        for (int32 dy : {-1, 1}) {
          int32 ny = y + dy;
          if (ny < 0 || ny >= kIconSize) continue;
          for (int32 i = l; i <= r; ++i) {
            // Puts just the first open pixel of each run in the neighbouring row on the stack, as
            // the fill widens to the whole run when it takes the pixel up.
            if (!isOpen(ny, i) || (i > l && isOpen(ny, i - 1))) continue;
            if (n < 256) pending[n++] = {int8(ny), int8(i)};
          }
        }
      }
    };
    // The four borders are tried pixel by pixel; those that an earlier fill has reached are no
    // longer open and return at once.
    for (int32 i = 0; i < kIconSize; ++i) {
      fill(0, i);
      fill(kIconSize - 1, i);
      fill(i, 0);
      fill(i, kIconSize - 1);
    }
  }
  ImageNumber out = 0;
  if (NewEntry(ImgIconMask, ImgOwnsData, W(mask), 0, &out) != kNoErr) {
    AZDisposeHandle(mask);
    return 0;
  }
  return out;
}

// Finds which pixels the image covers by drawing it twice, on white and on black: a pixel that
// keeps the background both times is not covered. The mask goes out when some pixel is uncovered,
// and the caller must then dispose it. An opaque image gives opaqueOut 1 and no mask.
MgErr IIsSolid(ImageNumber image, Rect* rect, RGBColor fore, RGBColor back, RGBColor bwFore, RGBColor bwBack,
               Handle* maskOut, int32* opaqueOut) {
  if (opaqueOut) *opaqueOut = 0;
  if (maskOut) *maskOut = nullptr;
  if (!gPort.window) {
    DBFailure("image", __LINE__, "IIsSolid: no current window");
    return kErrBadArg;
  }
  if (!image || !rect || EmptyRect(*rect)) return kNoErr;
  if (!maskOut && fore == kTransparent && back == kTransparent) return kNoErr;
  if (!Check(image, __LINE__)) return kErrBadArg;
  // A bitmap image fills its rectangle by nature, so no drawing is needed.
  if (Entry(image)->kind == ImgBitmap) {
    if (opaqueOut) *opaqueOut = 1;
    return kNoErr;
  }
  int32 width = Width(*rect), height = Height(*rect);
  int32 rowBytes = RTRowBytes(width, 1);
  int64_t bytes = int64_t(rowBytes) * height;
  // A mask of 64K bytes or more is not worked out: the image is then reported as opaque. The
  // 64-bit product keeps the size itself from overflowing.
  if (bytes >= 0x10000) {
    if (opaqueOut) *opaqueOut = 1;
    return kNoErr;
  }
  ImageNumber off = 0;
  MgErr err = INewOffscreen(gPort.window, rect, 1, &off);
  if (err != kNoErr) {
    DbgPrintf("IIsSolid ERROR!!!!!!!!!!:%ld", long(err));
    return err;
  }
  Handle first = AZNewHandleClear(int32(bytes)), second = AZNewHandleClear(int32(bytes));
  auto drawOnto = [&](bool white, Handle into) -> MgErr {
    SavedPort sp;
    MgErr e2 = IOpen(off, &sp);
    if (e2 != kNoErr) return e2;
    RECT all{0, 0, width, height};
    FillRect(PortDC(), &all, static_cast<HBRUSH>(GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH)));
    Rect r = *rect;
    (void)IDraw(image, nullptr, &r, fore, back, bwFore, bwBack);
    (void)IClose(off, &sp);
    int32 depth = 1, rb = rowBytes, size = int32(bytes);
    Rect whole{};
    return IGetBits(off, 0, &depth, &whole, &rb, &size, reinterpret_cast<uInt8*>(*into), nullptr);
  };
  // Padding bits past the width count as covered.
  auto pad = [&](Handle h) {
    // With width 20 in 4-byte rows there are 12 spare bits, 0x0FFF. The two bytes are swapped
    // because the leftmost pixel is the top bit of the first byte, while the host's words have
    // their low byte first.
    uInt16* w = reinterpret_cast<uInt16*>(*h);
    int32 words = rowBytes / 2, extra = words * 16 - width;
    if (extra <= 0) return;
    uInt16 bits = uInt16((1u << extra) - 1);
    for (int32 y = 0; y < height; ++y) w[y * words + words - 1] |= uInt16(bits << 8 | bits >> 8);
  };
  auto allSet = [&](Handle h) {
    const uInt16* w = reinterpret_cast<const uInt16*>(*h);
    for (int32 i = 0; i < int32(bytes / 2); ++i)
      if (w[i] != 0xFFFF) return false;
    return true;
  };
  if (!first || !second) err = kErrImageMem;
  if (err == kNoErr) err = drawOnto(true, first);
  bool opaque = false;
  if (err == kNoErr) {
    pad(first);
    // If the drawing on white left no white pixel, all is covered and the second drawing can be
    // skipped.
    opaque = allSet(first);
    if (!opaque) {
      err = drawOnto(false, second);
      if (err == kNoErr) {
        // Traced per pixel with 1 for black: an untouched one is 0 on white and 1 on black, giving
        // 0 | ~1 = 0; a black one gives 1; a white one is 0 both times and gives 0 | ~0 = 1,
        // covered.
        uInt8* a = reinterpret_cast<uInt8*>(*first);
        const uInt8* b = reinterpret_cast<const uInt8*>(*second);
        // Covered: not the background of both drawings (white on the first, black on the second).
        for (int32 i = 0; i < int32(bytes); ++i) a[i] = uInt8(a[i] | ~b[i]);
        pad(first);
        opaque = allSet(first);
      }
    }
  }
  if (err != kNoErr) DbgPrintf("IIsSolid ERROR!!!!!!!!!!:%ld", long(err));
  if (opaqueOut) *opaqueOut = opaque ? 1 : 0;
  if (err == kNoErr && maskOut && !opaque) {
    *maskOut = first;
    // The mask now belongs to the caller, and the null keeps the cleanup below from freeing it.
    first = nullptr;
  }
  if (first) AZDisposeHandle(first);
  if (second) AZDisposeHandle(second);
  (void)IDispose(off);
  return err;
}

void IDrawIconBits(ImageNumber member, ImageNumber mask, const Rect* src, const Rect* dst) {
  if (!Check(member, __LINE__)) return;
  uInt16 kind = Entry(member)->kind;
  if (kind != ImgIcon1 && kind != ImgIcon4 && kind != ImgIcon8) {
    DBFailure("image", __LINE__, "IDrawIconBits: not an icon member");
    return;
  }
  int32 depth = kind == ImgIcon1 ? 1 : kind == ImgIcon4 ? 4 : 8;
  // A 32x32 member takes 128 bytes per bit of depth: 128, 512 or 1024.
  const uInt8* data = MemberData(member, kind, depth * 128);
  const uInt8* m = MemberData(mask, ImgIconMask, 128);
  if (!data || !src || !dst) return;
  for (int32 y = 0; y < kIconSize; ++y) {
    int32 x = 0;
    while (x < kIconSize) {
      // Without a usable mask every pixel of the icon is painted.
      if (m && !MaskBit(m, y, x)) {
        ++x;
        continue;
      }
      uInt32 v = MemberPixel(data, depth, y, x);
      // The run is extended while the pixels are opaque and have the same value, so that a row of
      // one colour costs a single rectangle.
      int32 end = x + 1;
      while (end < kIconSize && (!m || MaskBit(m, y, end)) && MemberPixel(data, depth, y, end) == v) ++end;
      // The run's first and last pixel mapped, then one wider and taller.
      Rect r{int16(y), int16(x), int16(y), int16(end - 1)};
      RectMap(&r, src, dst);
      // Unscaled, a run from column 3 to 7 is mapped by its pixels 3 and 7, and the right edge
      // then becomes 8, as rectangles end past their last pixel.
      r.right = int16(r.right + 1);
      r.bottom = int16(r.bottom + 1);
      RGBColor c = depth == 1 ? (v ? kBlack : kWhite) : DIndexToPaletteColor(int32(v), depth);
      // On a one-bit port white stays white and any other colour is painted black.
      if (gPort.blackWhite) c = c == kWhite ? kWhite : kBlack;
      (void)DSelectNormPen(c, c);
      (void)DPaintRect(&r);
      x = end;
    }
  }
}

}  // extern "C"

// ---- Image resources, picture files, clipboard and printing ----

namespace {

// The header is four 16-bit bounds, a 16-bit depth, a 16-bit definition count and a 32-bit record
// length: 8 + 2 + 2 + 4 bytes.
constexpr int32 kDSIMHeader = 16;
constexpr int32 kDSIMHeaderOld = 18;
// Opens a placeable Windows metafile, in which 22 bytes of placing information stand before the
// ordinary header.
constexpr uInt32 kPlaceableKey = 0x9AC6CDD7;
constexpr int32 kPlaceableHeader = 22;
constexpr int32 kWinMetaHeader = 18;
constexpr int32 kMaxImportSize = 64 << 20;  // picture files larger than this are not read
// Least data size by image kind, so the order must follow the kinds' values: the one-bit, 4-bit
// and 8-bit icons and the mask, with nothing at 0.
constexpr int32 kIconBytes[] = {0, 128, 512, 1024, 128};

uInt32 LE32(const uInt8* p) { return uInt32(p[0]) | uInt32(p[1]) << 8 | uInt32(p[2]) << 16 | uInt32(p[3]) << 24; }
uInt16 LE16(const uInt8* p) { return uInt16(p[0] | p[1] << 8); }

// Walks records {u16 opcode, u32 length, data} of len bytes: false when one runs past the end.
bool WalkRecords(const uInt8* p, uInt32 len, uInt32* defs, int16* badOp = nullptr, uInt32* badLen = nullptr) {
  uInt32 pos = 0, n = 0;
  while (pos < len) {
    if (len - pos < kPictRecordHead) {
      if (badOp) *badOp = 0;
      if (badLen) *badLen = 0;
      return false;
    }
    uInt16 op = BEGet16(p + pos);
    uInt32 size = BEGet32(p + pos + 2);
    // Compares by subtracting from what is left. Adding the size to pos instead could wrap round
    // for a size near 2^32 and let the record pass.
    if (size > len - pos - kPictRecordHead) {
      if (badOp) *badOp = int16(op);
      if (badLen) *badLen = size;
      return false;
    }
    // Pens and fonts are definitions that later records refer to, hence their count is kept with
    // the picture. It is reported just when the whole walk succeeds.
    if (op == kPictOpNewPen || op == kPictOpNewFont) ++n;
    pos += kPictRecordHead + size;
  }
  if (defs) *defs = n;
  return true;
}

// A resource's data given back on a refusal: kept by the caller in mode 0, released otherwise.
void GiveBack(Handle data, int32 mode) {
  if (data && mode != 0) (void)RReleaseResource(data);
}

// Whether an information header (host order) with its table and pixels fits in size bytes and
// has a depth the run-time draws: the table's size and the pixels' offset through the outs.
bool DIBHolds(const uInt8* p, int32 size, int32* tableBytes, int32* pixelOffset) {
  if (size < 4) return false;
  uInt32 hs = LE32(p);
  int32 width, height, bits, colors;
  // The older header has 16-bit sizes and 3-byte colours, the newer one 32-bit sizes and 4-byte
  // colours, where a colour count may shorten the table.
  if (hs == uInt32(kDIBCoreHeaderSize)) {
    if (size < kDIBCoreHeaderSize) return false;
    width = LE16(p + 4);
    height = int16(LE16(p + 6));
    bits = LE16(p + 10);
    colors = bits <= 8 ? 1 << bits : 0;
    *tableBytes = colors * 3;
  } else if (hs == uInt32(kDIBHeaderSize)) {
    if (size < kDIBHeaderSize) return false;
    width = int32(LE32(p + 4));
    height = int32(LE32(p + 8));
    bits = LE16(p + 14);
    if (LE32(p + 16) != BI_RGB) return false;
    uInt32 used = LE32(p + 32);
    colors = bits <= 8 ? 1 << bits : 0;
    if (used && bits <= 8) {
      // More colours than the depth can index are refused. A smaller count is taken as given: 8
      // bits with 16 used colours has a table of 64 bytes.
      if (used > uInt32(colors)) return false;
      colors = int32(used);
    }
    *tableBytes = colors * 4;
  } else {
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    DbgPrintf("DIBToDSIM: bad depth --> d=%d", int(bits));
    return false;
  }
  // Width and height must fit the 16-bit fields of a Rect. A negative height is allowed and means
  // rows from the top down.
  if (width <= 0 || width > 0x7FFF || height == 0 || height < -0x7FFF || height > 0x7FFF) return false;
  // Needs 64 bits: 32767 by 32767 pixels of 24 bits take rows of 98304 bytes, over 3.2 billion
  // bytes in all, more than an int32 holds.
  int64_t pixels = int64_t(DIBRowBytes(width, bits)) * (height < 0 ? -height : height);
  *pixelOffset = int32(hs) + *tableBytes;
  return int64_t(*pixelOffset) + pixels <= size;
}

// Whether enhanced-metafile bits hold together: the header and a chain of records that ends
// with the end-of-file record inside the byte count.
bool EnhMetaHolds(const uInt8* p, uInt32 size) {
  // The header holds its record type at 0, its own size at 4, the signature at 40 and the total
  // byte count at 48; 88 bytes is its shortest form.
  if (size < 88 || LE32(p) != EMR_HEADER || LE32(p + 40) != ENHMETA_SIGNATURE) return false;
  uInt32 bytes = LE32(p + 48), headerSize = LE32(p + 4);
  if (bytes > size || headerSize < 88 || headerSize > bytes) return false;
  uInt32 pos = 0;
  while (pos + 8 <= bytes) {
    uInt32 type = LE32(p + pos), n = LE32(p + pos + 4);
    // A size of at least 8 makes each step go forward. The chain must then reach the end-of-file
    // record exactly at the byte count; anything left over refuses the data.
    if (n < 8 || n % 4 || n > bytes - pos) return false;
    if (type == EMR_EOF) return pos + n == bytes;
    pos += n;
  }
  return false;
}

// The same for Windows-metafile bits: the 18-byte header, then records of u32 size in words and
// a u16 function, ending with function 0.
bool WinMetaHolds(const uInt8* p, uInt32 size) {
  if (size < uInt32(kWinMetaHeader)) return false;
  uInt16 type = LE16(p), headerWords = LE16(p + 2);
  uInt32 words = LE32(p + 6);
  // Sizes here are in 16-bit words: 9 for the header and 3 for the shortest record, the one that
  // ends the file.
  if ((type != 1 && type != 2) || headerWords != 9 || words > size / 2 || words < 9 + 3) return false;
  uInt32 bytes = words * 2, pos = kWinMetaHeader;
  while (pos + 6 <= bytes) {
    uInt32 n = LE32(p + pos);
    uInt16 fn = LE16(p + pos + 4);
    // Three words are the least a record can have, so the walk moves on with each step. The
    // comparison in words keeps n * 2 from overflowing.
    if (n < 3 || n > (bytes - pos) / 2) return false;
    if (fn == 0) return true;
    pos += n * 2;
  }
  return false;
}

HENHMETAFILE EnhFromWinBits(const uInt8* p, uInt32 size) {
  if (!WinMetaHolds(p, size)) return nullptr;
  // The bits carry no physical size of their own, so one is proposed: 3000 units of 0.01 mm, a
  // square of 30 mm that may be stretched freely.
  METAFILEPICT mfp{MM_ANISOTROPIC, 3000, 3000, nullptr};
  return SetWinMetaFileBits(LE32(p + 6) * 2, p, nullptr, &mfp);
}

HENHMETAFILE EnhFromBits(const uInt8* p, uInt32 size) {
  if (!EnhMetaHolds(p, size)) return nullptr;
  // The length passed is the metafile's own byte count, which the check has shown to lie within
  // size; bytes after it are ignored.
  return SetEnhMetaFileBits(LE32(p + 48), p);
}

// 'GetClipMetaFile': the metafile of a clipboard file's picture format.
HENHMETAFILE ClipMetaFile(const uInt8* p, uInt32 size) {
  if (size < 4) return nullptr;
  uInt16 ident = LE16(p), count = LE16(p + 2);
  if (ident != 50000 && ident != 50001 && ident != 50002) return nullptr;
  const bool old = ident == 50000;
  // Size of one directory entry. In the old form the code reads a 2-byte format, then length and
  // offset; in the newer ones all three are 4 bytes.
  const uInt32 headerSize = old ? 89 : 172;
  if (uInt64(count) * headerSize > size - 4) {
    DbgPrintf("read of clipboard header failed");
    return nullptr;
  }
  for (uInt32 i = 0; i < count; ++i) {
    const uInt8* h = p + 4 + i * headerSize;
    uInt32 format = old ? LE16(h) : LE32(h);
    uInt32 length = old ? LE32(h + 2) : LE32(h + 4), offset = old ? LE32(h + 6) : LE32(h + 8);
    // Format 3 is a Windows metafile picture and 14 an enhanced metafile. The first entry of the
    // wanted format decides, even when its bits turn out to be bad.
    if (format != (old ? 3u : 14u)) continue;
    // Length is compared with what follows the offset, so the two are not added and cannot wrap.
    if (offset > size || length > size - offset) {
      DbgPrintf("ConvertClipMetaToEnhMeta: Unable to read clipboard's metafile bits");
      return nullptr;
    }
    HENHMETAFILE mf = nullptr;
    if (old) {
      // A metafile picture record of 8 bytes precedes the bits.
      if (length < 8) return nullptr;
      mf = EnhFromWinBits(p + offset + 8, length - 8);
      if (!mf) DbgPrintf("ConvertClipMetaToEnhMeta: Unable to set clipboard's metafile bits into metafile");
    } else {
      mf = EnhFromBits(p + offset, length);
      if (!mf) DbgPrintf("Unable to render metafile format from clipboard file");
    }
    return mf;
  }
  DbgPrintf("Unable to render metafile format from clipboard file");
  return nullptr;
}

// The whole file, or an error (files beyond the import limit are refused).
MgErr ReadWholeFile(Path path, std::vector<uInt8>* out, const char* who) {
  File f = nullptr;
  MgErr err = FOpen(&f, path, kAccessRead, kDenyNone);
  if (err != kNoErr) {
    DbgPrintf("%s: FMOpen err=%ld", who, long(err));
    return err;
  }
  int32 size = 0;
  err = FGetEOF(f, &size);
  // The size is judged before memory is taken for it.
  if (err == kNoErr && (size < 0 || size > kMaxImportSize)) err = kErrImageNotFound;
  if (err == kNoErr) {
    // The vector reports lack of memory by an exception; it is turned into an error code here, as
    // the callers work with codes.
    try {
      out->resize(size_t(size));
    } catch (...) { err = kErrMemFull; }
  }
  int32 got = 0;
  if (err == kNoErr && size > 0) err = FRead(f, size, &got, out->data());
  if (err == kNoErr && got != size) err = kErrEOF;
  if (err != kNoErr) DbgPrintf("%s: FMRead err=%ld when reading header, colors, & bits", who, long(err));
  (void)FClose(f);
  return err;
}

// 'GetBitmap': a bitmap file's header, colours and pixels as a block in host order.
MgErr BitmapFileBlock(const std::vector<uInt8>& file, Handle* dib) {
  *dib = nullptr;
  // The file starts with "BM" and a 14-byte header; four bytes more are needed to read the size of
  // the header that follows.
  if (file.size() < 14 + 4 || LE16(file.data()) != 0x4D42) return kErrImageNotFound;
  const uInt8* p = file.data() + 14;
  const uInt32 rest = uInt32(file.size() - 14);
  uInt32 hs = LE32(p);
  if (hs != uInt32(kDIBCoreHeaderSize) && hs != uInt32(kDIBHeaderSize)) {
    DbgPrintf("GetBitmap: a header size of %lu", static_cast<unsigned long>(hs));
    return kErrImageNotFound;
  }
  int32 table = 0, pixelAt = 0;
  if (!DIBHolds(p, int32(rest), &table, &pixelAt)) return kErrImageNotFound;
  // The pixels start at the file header's offset.
  uInt32 offBits = LE32(file.data() + 10);
  // The pixels may start later than the end of the table but not inside it. With a 40-byte header
  // and 256 colours the earliest offset is 14 + 40 + 1024 = 1078.
  if (offBits < 14 + hs + uInt32(table) || offBits > file.size()) return kErrImageNotFound;
  uInt32 pixels = uInt32(file.size()) - offBits;
  int32 t2 = 0, at2 = 0;
  // Header, table and pixels are put next to each other, so a gap in the file disappears and later
  // readers can compute where the pixels start.
  std::vector<uInt8> block(size_t(hs) + table + pixels);
  memcpy(block.data(), p, size_t(hs) + table);
  memcpy(block.data() + hs + table, file.data() + offBits, pixels);
  // Checked once more, because the first check took the pixels to start right after the table;
  // where the file has a gap fewer bytes are left for them.
  if (!DIBHolds(block.data(), int32(block.size()), &t2, &at2)) return kErrImageNotFound;
  Handle h = AZNewHandle(int32(block.size()));
  if (!h) return kErrMemFull;
  memcpy(*h, block.data(), block.size());
  *dib = h;
  return kNoErr;
}

// A new picture image of a stream handle (owned), its bounds, depth and definition count.
MgErr NewPictOf(Handle stream, const Rect& bounds, int32 depth, uInt32 defs, uInt16 flags, ImageNumber* out) {
  *out = 0;
  // The record is made before the entry, so one disposal is all the cleanup a failure needs. On an
  // error the stream still belongs to the caller.
  Handle rec = NewRec(sizeof(PictRec));
  if (!rec) return kErrImageMem;
  if (NewEntry(ImgPict, flags, W(stream), W(rec), out) != kNoErr) {
    AZDisposeHandle(rec);
    return kErrImageMem;
  }
  PictRec* pr = RecOf<PictRec>(W(rec));
  pr->bounds = bounds;
  pr->depth = uInt32(depth);
  pr->defCount = defs;
  return kNoErr;
}

// Copies the stream's records into out without those naming live objects (text records, images,
// regions), which would name nothing once stored: the copied byte count, or false on no memory.
bool StorableRecords(Handle stream, std::vector<uInt8>* out) {
  int32 have = GetHandleSizeAny(stream);
  if (have < 4) return true;
  uInt32 len = std::min<uInt32>(*reinterpret_cast<const uInt32*>(*stream), uInt32(have - 4));
  const uInt8* p = reinterpret_cast<const uInt8*>(*stream) + 4;
  uInt32 pos = 0;
  // A record that does not fit in what is left ends the copy, and those before it are kept.
  while (len - pos >= kPictRecordHead) {
    uInt16 op = BEGet16(p + pos);
    uInt32 n = BEGet32(p + pos + 2);
    if (n > len - pos - kPictRecordHead) break;
    bool live = op == kPictOpTDraw || op == kPictOpIDraw || op == kPictOpFrameRgn || op == kPictOpPaintRgn;
    if (!live) out->insert(out->end(), p + pos, p + pos + kPictRecordHead + n);
    pos += kPictRecordHead + n;
  }
  return true;
}

MgErr AddCopy(Handle data, RsrcRefnum refnum, ResType type, int32 id, ConstPStr name) {
  Handle copy = data;
  // The copy call puts the new handle into the variable. RAdd takes that one over on success,
  // while the image goes on using its own.
  MgErr err = AZCopyHandle(&copy);
  if (err != kNoErr) return err;
  err = RAdd(copy, refnum, type, id, name);
  if (err != kNoErr) {
    DbgPrintf("error adding resource! err = %ld", long(err));
    AZDisposeHandle(copy);
  }
  return err;
}

MgErr AddBytes(const void* bytes, int32 n, RsrcRefnum refnum, ResType type, int32 id, ConstPStr name) {
  Handle h = AZNewHandle(n);
  if (!h) return kErrMemFull;
  if (n) memcpy(*h, bytes, size_t(n));
  MgErr err = RAdd(h, refnum, type, id, name);
  if (err != kNoErr) {
    DbgPrintf("error adding resource! err = %ld", long(err));
    AZDisposeHandle(h);
  }
  return err;
}

}  // namespace

extern "C" {

// Answers 0 for kinds with no resource type of their own, such as a family or a window image;
// ILoadResImage treats that as not found.
ResType IKindToResType(int32 kind) {
  switch (kind) {
    case ImgIcon1: return MakeResType("ICON");
    case ImgIcon4: return MakeResType("icl4");
    case ImgIcon8: return MakeResType("icl8");
    case ImgIconMask: return MakeResType("ICN#");
    case ImgBitmap: return MakeResType("BMAP");
    case ImgPictResource: return MakeResType("PICT");
    case ImgPict: return MakeResType("DSIM");
    case ImgProcPict: return MakeResType("PICC");
    case ImgCursor: return MakeResType("CURS");
    case ImgWDIB: return MakeResType("WDIB");
    case ImgMetafile: return MakeResType("WEMF");
    default: return 0;
  }
}

// Makes an image of stored bytes. Mode 0 takes a plain handle, which stays with the caller when
// the check refuses it. Mode 1 detaches the resource and owns it. Mode 2 leaves it a resource,
// which the image releases when disposed.
MgErr IResDataToImage(int32 kind, Handle data, ImageNumber* out, int32 mode) {
  *out = 0;
  if (!data || !*data) return kErrImageNotFound;
  const int32 size = GetHandleSizeAny(data);
  const uInt8* p = reinterpret_cast<const uInt8*>(*data);
  // Every stored form is checked before anything is made of it.
  bool good = false;
  switch (kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask: good = size >= kIconBytes[kind]; break;
    case ImgBitmap: {
      // The header is height and then width, both big-endian; both must be positive and all the
      // rows must be present.
      int32 height = size >= 4 ? BEGet16(p) : 0, width = size >= 4 ? BEGet16(p + 2) : 0;
      good = size >= 4 && height > 0 && width > 0 && height <= 0x7FFF && width <= 0x7FFF &&
             int64_t(RTRowBytes(width, 1)) * height + 4 <= size;
      break;
    }
    case ImgPict: {
      if (size < kDSIMHeader) break;
      // Four zero bytes at 14 mark the 18-byte header, which has no length of its own: a resource
      // of 118 bytes then has 100 bytes of records. Otherwise the length stands at 12 and the
      // records start at 16.
      bool second = size > 17 && p[14] == 0 && p[15] == 0 && p[16] == 0 && p[17] == 0;
      uInt32 len = second ? uInt32(size - kDSIMHeaderOld) : BEGet32(p + 12);
      uInt32 at = second ? kDSIMHeaderOld : kDSIMHeader;
      good = len <= uInt32(size) - at && BEGet16(p + 8) <= 32 && WalkRecords(p + at, len, nullptr);
      break;
    }
    case ImgCursor: good = size >= kCursorDataSize; break;
    case ImgWDIB: {
      if (size < kDIBHeaderSize) break;
      // The header is stored big-endian: a host-order copy is checked.
      std::vector<uInt8> copy(p, p + size);
      uInt32 hs = BEGet32(copy.data());
      if (hs != uInt32(kDIBHeaderSize) || DIBSwapHeader(copy.data()) != kNoErr) break;
      int32 table = 0, at = 0;
      good = DIBHolds(copy.data(), size, &table, &at);
      break;
    }
    case ImgMetafile: good = EnhMetaHolds(p, uInt32(size)); break;
    case ImgPictResource: good = true; break;
    default: break;  // procedural pictures and unknown kinds are not loaded
  }
  if (!good) {
    DbgPrintf("IResDataToImage: kind %ld data that does not hold together", long(kind));
    GiveBack(data, mode);
    return kErrImageNotFound;
  }
  if (mode == 1) {
    // After this the resource file no longer counts the handle as its own. A handle that was no
    // resource to begin with is accepted as it is.
    MgErr err = RDetachResource(data);
    if (err != kNoErr && err != kErrRsrcNotFound) DBFailure("image", __LINE__, "IResDataToImage: detach failed");
  }
  const uInt16 flags = mode == 2 ? ImgResourceData : ImgOwnsData;
  auto freeData = [&]() {
    if (mode == 2) (void)RReleaseResource(data);
    else (void)DisposeAnyZone(data);
  };
  switch (kind) {
    case ImgWDIB: {
      // The header is turned round in a copy, since in mode 2 the data is still the resource and
      // must stay as stored.
      std::vector<uInt8> copy(p, p + size);
      (void)DIBSwapHeader(copy.data());
      Handle h = AZNewHandle(size);
      if (h) memcpy(*h, copy.data(), size_t(size));
      void* bm = h ? HostBitmapFromDIB(h) : nullptr;
      if (h) AZDisposeHandle(h);
      freeData();
      if (!bm) return kErrImageNotFound;
      MgErr err = INewBitmapImage(bm, out);
      if (err != kNoErr) DeleteHostBitmap(W(bm), false);
      else DCountHostObject(-1);  // counted by HostBitmapFromDIB and again by INewBitmapImage
      return err;
    }
    case ImgPict: {
      bool second = size > 17 && p[14] == 0 && p[15] == 0 && p[16] == 0 && p[17] == 0;
      uInt32 len = second ? uInt32(size - kDSIMHeaderOld) : BEGet32(p + 12);
      uInt32 at = second ? kDSIMHeaderOld : kDSIMHeader;
      Rect bounds{int16(BEGet16(p)), int16(BEGet16(p + 2)), int16(BEGet16(p + 4)), int16(BEGet16(p + 6))};
      int32 depth = BEGet16(p + 8);
      // The longer header has no room for a definition count, so it is taken as 0.
      uInt32 defs = second ? 0 : BEGet16(p + 10);
      Handle stream = AZNewHandle(int32(len + 4));
      if (!stream) {
        freeData();
        return kErrImageMem;
      }
      *reinterpret_cast<uInt32*>(*stream) = len;
      // The source address is taken from the handle again, because allocating the stream may have
      // moved the data and left p stale.
      memcpy(*stream + 4, *data + at, len);
      freeData();
      // Stored bytes: no record of it names a live object of this process.
      MgErr err = NewPictOf(stream, bounds, depth, defs, uInt16(flags | ImgOwnsData), out);
      if (err != kNoErr) AZDisposeHandle(stream);
      return err;
    }
    case ImgMetafile: {
      // The host makes its own metafile from the bits, so the data can be freed right after.
      HENHMETAFILE mf = SetEnhMetaFileBits(LE32(p + 48), p);
      if (mode == 2) (void)RReleaseResource(data);
      else if (DisposeAnyZone(data) != kNoErr) DbgPrintf("   failed disposing rsrcData");
      if (!mf) return kErrImageNotFound;
      MgErr err = INewMetaFileImage(nullptr, 8, mf, out, nullptr);
      if (err != kNoErr) {
        DeleteEnhMetaFile(mf);
        return kErrImageMem;
      }
      return kNoErr;
    }
    default: break;
  }
  ImageNumber n = 0;
  if (NewEntry(uInt16(kind), flags, 0, 0, &n) != kNoErr) {
    freeData();
    return kErrMemFull;
  }
  if (kind == ImgBitmap) {
    Handle rec = NewRec(sizeof(BitmapRec));
    if (!rec) {
      IFreeEntry(n);
      freeData();
      return kErrImageMem;
    }
    BitmapRec* b = RecOf<BitmapRec>(W(rec));
    // The stored rows stay as they are; LockHost makes the host bitmap from them when the image is
    // first drawn.
    b->pixels = W(data);
    b->bounds = {0, 0, int16(BEGet16(p)), int16(BEGet16(p + 2))};
    b->depth = 1;
    Entry(n)->data1 = W(rec);
  } else if (kind == ImgCursor) {
    Entry(n)->data1 = W(data);
    Entry(n)->data2 = W(MakeHostCursor(reinterpret_cast<const uInt8*>(*data)));
  } else if (kind != ImgPictResource) {
    Entry(n)->data1 = W(data);
  } else {
    // The image keeps no data of this kind: its entry has both words 0.
    freeData();
  }
  *out = n;
  return kNoErr;
}

// Loads by name when one is given, else by id. detach decides whether the image owns its data or
// leaves it with the resource file. A family loads its members through this same function.
MgErr ILoadResImage(RsrcRefnum refnum, int32 kind, int32 id, ConstPStr name, ImageNumber* out, int32 detach) {
  *out = 0;
  auto get = [&](ResType type, Handle* h) {
    *h = nullptr;
    return name ? RGetNamed(refnum, type, name, h) : RGet(refnum, type, id, h);
  };
  if (kind == ImgIconFamily) {
    ImageNumber family = 0;
    MG_TRY(NewEntry(ImgIconFamily, 0, 0, 0, &family));
    ImageNumber one = 0, four = 0, eight = 0, mask = 0;
    (void)ILoadResImage(refnum, ImgIcon1, id, name, &one, detach);
    (void)ILoadResImage(refnum, ImgIcon4, id, name, &four, detach);
    (void)ILoadResImage(refnum, ImgIcon8, id, name, &eight, detach);
    // One icon of any depth is enough for a family; with none the slot goes back.
    if (!one && !four && !eight) {
      IFreeEntry(family);
      return kErrImageNotFound;
    }
    // A family stored without its mask gets one made from its members (the whole square when it
    // has no one-bit icon either); one that cannot be had refuses the family.
    if (ILoadResImage(refnum, ImgIconMask, id, name, &mask, detach) != kNoErr) mask = IMakeIconMask(one, four, eight);
    if (!mask) {
      for (ImageNumber m : {one, four, eight})
        if (m) (void)IDispose(m);
      IFreeEntry(family);
      return kErrImageMem;
    }
    // With members 7, 8 and 9 and mask 10, data1 becomes 0x00080007 and data2 0x000A0009, the
    // layout that IDispose and HostIDraw take apart.
    Entry(family)->data1 = uInt32(one) | uInt32(four) << 16;
    Entry(family)->data2 = uInt32(eight) | uInt32(mask) << 16;
    *out = family;
    return kNoErr;
  }
  if (kind == ImgIcon1 || kind == ImgIconMask) {
    Handle h = nullptr;
    // This resource holds the 128 bytes of the icon and then the 128 bytes of its mask. For the
    // icon a plain 128-byte resource will do instead, but a mask has no such second source.
    MgErr err = get(MakeResType("ICN#"), &h);
    bool plain = false;
    if (err != kNoErr && kind == ImgIcon1) {
      err = get(MakeResType("ICON"), &h);
      plain = true;
    }
    if (err != kNoErr) return err;
    int32 size = 0;
    (void)RGetSize(h, &size);
    // A one-bit icon with its mask must be whole: a short one is refused.
    const int32 need = plain ? 128 : 256;
    if (size < need) {
      (void)RReleaseResource(h);
      return kErrImageNotFound;
    }
    // The needed half is copied out, so the resource can be released at once and the image owns
    // its own 128 bytes.
    Handle copy = AZNewHandle(128);
    if (!copy) {
      (void)RReleaseResource(h);
      return kErrMemFull;
    }
    memcpy(*copy, *h + (kind == ImgIconMask ? 128 : 0), 128);
    (void)RReleaseResource(h);
    err = IResDataToImage(kind, copy, out, 0);
    if (err != kNoErr) AZDisposeHandle(copy);
    return err;
  }
  // Id -2 is the host's wait cursor. The number returned is -2 cut to 16 bits, not a slot of the
  // table.
  if (kind == ImgCursor && id == -2 && !name) {
    if (!LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT))) return kErrImageNotFound;
    *out = ImageNumber(0xFFFE);
    return kNoErr;
  }
  ResType type = IKindToResType(kind);
  if (!type || kind == ImgProcPict) return kErrImageNotFound;
  Handle h = nullptr;
  MG_TRY(get(type, &h));
  return IResDataToImage(kind, h, out, detach ? 1 : 2);
}

MgErr IGetResImage(RsrcRefnum refnum, int32 kind, int32 id, ImageNumber* out, int32 detach) {
  return ILoadResImage(refnum, kind, id, nullptr, out, detach);
}

MgErr IGetNamedResImage(RsrcRefnum refnum, int32 kind, ConstPStr name, ImageNumber* out, int32 detach) {
  return ILoadResImage(refnum, kind, 0, name, out, detach);
}

// Turns a host-order bitmap block into a picture with a single bit-copy record. The block is read
// and left to the caller; the stream made here belongs to the new image.
MgErr DIBToDSIM(ImageNumber* out, Handle dib) {
  *out = 0;
  if (!dib) return kErrImageNotFound;
  const int32 size = GetHandleSizeAny(dib);
  int32 tableBytes = 0, pixelAt = 0;
  if (!DIBHolds(reinterpret_cast<const uInt8*>(*dib), size, &tableBytes, &pixelAt)) return kErrImageNotFound;
  const uInt8* p = reinterpret_cast<const uInt8*>(*dib);
  const bool core = LE32(p) == uInt32(kDIBCoreHeaderSize);
  int32 width = core ? LE16(p + 4) : int32(LE32(p + 4));
  int32 height = core ? int16(LE16(p + 6)) : int32(LE32(p + 8));
  int32 depth = core ? LE16(p + 10) : LE16(p + 14);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  const int32 colors = tableBytes / (core ? 3 : 4);
  // Rows are padded differently on the two sides, so each has its own length; 24-bit rows of the
  // picture are not padded at all.
  const int32 rtRow = depth == 24 ? width * 3 : RTRowBytes(width, depth), hostRow = DIBRowBytes(width, depth);
  const uInt32 pixelBytes = uInt32(rtRow) * uInt32(height);
  // The fixed fields take 24 bytes, and a table takes 2 more plus 8 for each colour. With 256
  // colours the pixels thus start 24 + 2050 = 2074 bytes into the record.
  const uInt32 data = 4 + 8 + 2 + 8 + 2 + (colors ? 2 + 8 * uInt32(colors) : 0) + pixelBytes;
  if (data > 0x7FFFFFF0u - 10) return kErrMemFull;
  Handle stream = AZNewHandleClear(int32(4 + kPictRecordHead + data));
  if (!stream) return kErrMemFull;
  // Read from the handle again, since allocating the stream may have moved the block.
  p = reinterpret_cast<const uInt8*>(*dib);
  uInt8* s = reinterpret_cast<uInt8*>(*stream);
  *reinterpret_cast<uInt32*>(s) = kPictRecordHead + data;
  BEWriter w(s + 4, kPictRecordHead + data);
  (void)w.U16(kPictOpCopyBits);
  (void)w.U32(data);
  (void)w.U32(pixelBytes);
  for (int16 v : {int16(0), int16(0), int16(height), int16(width)}) (void)w.I16(v);
  (void)w.U16(uInt16(depth));
  (void)w.U32(kBlack);
  (void)w.U32(kWhite);
  (void)w.U16(uInt16(colors ? colors - 1 : 0));
  if (colors) {
    (void)w.U16(0);
    const uInt8* t = p + LE32(p);
    for (int32 i = 0; i < colors; ++i) {
      // The host stores blue, green, red. Each byte is widened to 16 bits by 0x101, so that 0x80
      // becomes 0x8080 and 0xFF becomes 0xFFFF.
      const uInt8* c = t + i * (core ? 3 : 4);
      (void)w.U16(0);
      (void)w.U16(uInt16(c[2] * 0x101));
      (void)w.U16(uInt16(c[1] * 0x101));
      (void)w.U16(uInt16(c[0] * 0x101));
    }
  }
  uInt8* rows = s + 4 + w.Pos();
  for (int32 y = 0; y < height; ++y) {
    // The picture runs from the top down. A host block with a positive height runs from the bottom
    // up, so the first row written is the last one stored.
    const uInt8* from = p + pixelAt + size_t(topDown ? y : height - 1 - y) * size_t(hostRow);
    uInt8* to = rows + size_t(y) * size_t(rtRow);
    if (depth == 24) {
      for (int32 x = 0; x < width; ++x) {
        to[3 * x] = from[3 * x + 2];
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x + 2] = from[3 * x];
      }
    } else {
      memcpy(to, from, size_t(std::min(rtRow, hostRow)));
      // One-bit pixels mean the opposite on the two sides: the picture's 1 bits are black, the
      // host's are white.
      if (depth == 1) InvertBytes(to, rtRow);
    }
  }
  Rect bounds{0, 0, int16(height), int16(width)};
  MgErr err = NewPictOf(stream, bounds, depth, 0, ImgOwnsData, out);
  if (err != kNoErr) AZDisposeHandle(stream);
  return err;
}

// Copies the pixels of the first bit-copy record into array, after two 32-bit words for rows and
// columns. A picture without such a record, or with a damaged one, leaves the array as it was.
void IGetPictBits(ImageNumber image, Handle array) {
  if (!array || !Check(image, __LINE__)) return;
  ImageEntry e = *Entry(image);
  if (e.kind != ImgPict || !e.data1) return;
  Handle stream = H(e.data1);
  int32 have = GetHandleSizeAny(stream);
  if (have < 4) return;
  uInt32 len = std::min<uInt32>(*reinterpret_cast<const uInt32*>(*stream), uInt32(have - 4));
  const uInt8* p = reinterpret_cast<const uInt8*>(*stream) + 4;
  uInt32 pos = 0;
  while (len - pos >= kPictRecordHead) {
    uInt16 op = BEGet16(p + pos);
    uInt32 n = BEGet32(p + pos + 2);
    if (n > len - pos - kPictRecordHead) return;
    if (op != kPictOpCopyBits) {
      pos += kPictRecordHead + n;
      continue;
    }
    BEReader r(p + pos + kPictRecordHead, n);
    uInt32 count = 0, fore = 0, back = 0;
    int16 top = 0, left = 0, bottom = 0, right = 0;
    uInt16 depth = 0, colors = 0, tableWord = 0;
    if (r.U32(&count) || r.I16(&top) || r.I16(&left) || r.I16(&bottom) || r.I16(&right) || r.U16(&depth) ||
        r.U32(&fore) || r.U32(&back) || r.U16(&colors))
      return;
    // The table is one more word and then 8 bytes for each colour; the field holds one less than
    // the number of colours.
    if (colors && (r.U16(&tableWord) || r.Skip((uInt32(colors) + 1) * 8))) return;
    const int32 rows = bottom - top;
    // Empty bounds, an unknown depth or pixels past the record leave the array as it was.
    if (rows <= 0 || (depth != 1 && depth != 4 && depth != 8 && depth != 24) || count > r.Remaining() ||
        count > 0x7FFFFFF0u - 8)
      return;
    const uInt32 at = r.Pos();
    // The handle must be one of the data zone. The extra 8 bytes are for the row and column
    // counts.
    if (DZSetHandleSize(array, int32(count + 8)) != kNoErr) return;
    // The stream may have moved.
    p = reinterpret_cast<const uInt8*>(*H(Entry(image)->data1)) + 4;
    // Columns come from the byte count, not from the bounds, so they include any padding: 300
    // bytes in 10 rows at 24 bits are 300 * 8 / 10 / 24 = 10 columns.
    int32 columns = int32(uInt64(count) * 8 / uInt32(rows) / depth);
    int32 head[2] = {rows, columns};
    memcpy(*array, head, 8);
    memcpy(*array + 8, p + pos + kPictRecordHead + at, count);
    return;
  }
}

// Makes a picture of a caller's stream, or an empty one when it is null. The stream's first word
// is overwritten with the handle's size less 4, whatever it held. On success the image owns the
// stream.
MgErr ICreatePict(void* window, const Rect* bounds, int32 depth, Handle stream, uInt32 flags, ImageNumber* out) {
  *out = 0;
  // This bit picks the zone for a stream made or enlarged here. It is taken out of the flags
  // before they reach the entry.
  const bool az = (flags & 0x20) != 0;
  if (!stream) {
    stream = az ? AZNewHandleClear(4) : DZNewHandleClear(4);
    if (!stream) return kErrMemFull;
  } else {
    int32 size = GetHandleSizeAny(stream);
    if (size < 4) {
      MgErr err = az ? AZSetHandleSize(stream, 4) : DZSetHandleSize(stream, 4);
      if (err != kNoErr) return err;
      size = 4;
    }
    *reinterpret_cast<uInt32*>(*stream) = uInt32(size - 4);
  }
  uInt32 defs = 0;
  int16 badOp = 0;
  uInt32 badLen = 0;
  uInt32 len = *reinterpret_cast<const uInt32*>(*stream);
  // Records that do not hold together are reported in the log, and the picture is still made, with
  // a definition count of 0.
  if (!WalkRecords(reinterpret_cast<const uInt8*>(*stream) + 4, len, &defs, &badOp, &badLen))
    DbgPrintf("ICreatePict: pictDataSize<0...  opcode=%d dataSize=%d(+6)  pictSize=%d", int(badOp), int(badLen),
              int(len));
  Rect b = bounds ? *bounds : Rect{};
  if (!depth) depth = WGetDepth(static_cast<WindowRef>(window));
  ImageNumber n = 0;
  if (NewEntry(ImgPict, uInt16((flags & ~0x20u) | ImgOwnsData), W(stream), 0, &n) != kNoErr) return kErrMemFull;
  // A caller's stream is stored bytes: the flags carry no mark of live records.
  Entry(n)->flags &= uInt16(~(ImgLiveHandles | ImgRecordedHere));
  Handle rec = NewRec(sizeof(PictRec));
  if (!rec) {
    IFreeEntry(n);
    return kErrImageMem;
  }
  PictRec* pr = RecOf<PictRec>(W(rec));
  pr->bounds = b;
  pr->depth = uInt32(depth);
  pr->defCount = defs;
  Entry(n)->data2 = W(rec);
  *out = n;
  return kNoErr;
}

// Writes the image to a resource file in its stored form. Handles go out as copies, so the image
// stays usable and can still be disposed as before.
MgErr IAdd(ImageNumber image, RsrcRefnum refnum, ConstPStr name, int32 id) {
  if (!Check(image, __LINE__)) return kErrBadArg;
  ImageEntry e = *Entry(image);
  ResType type = IKindToResType(e.kind);
  switch (e.kind) {
    case ImgIcon1:
    case ImgIcon4:
    case ImgIcon8:
    case ImgIconMask:
    case ImgCursor: return e.data1 ? AddCopy(H(e.data1), refnum, type, id, name) : kErrBadArg;
    case ImgIconFamily: {
      // The three icons are written, each under its own type with the same id and name. The mask
      // is not among them; a load that finds none makes one with IMakeIconMask.
      const ImageNumber members[] = {ImageNumber(e.data1 & 0xFFFF), ImageNumber(e.data1 >> 16),
                                     ImageNumber(e.data2 & 0xFFFF)};
      MgErr first = kNoErr;
      for (int32 i = 0; i < 3; ++i) {
        if (!members[i]) continue;
        MgErr err = IAdd(members[i], refnum, name, id);
        if (err != kNoErr && first == kNoErr) {
          first = err;
          DbgPrintf(i == 0 ? "error calling IAdd (2)! err = %ld" : "error calling IAdd (3)! err = %ld", long(err));
        }
      }
      return first;
    }
    case ImgBitmap: {
      // The readout needs the bitmap free of the copy context.
      FreeHeld(reinterpret_cast<void*>(uintptr_t(e.data2)));
      Handle dib = DIBFromHostBitmap(reinterpret_cast<void*>(uintptr_t(e.data2)), nullptr);
      if (!dib) return kErrImageMem;
      // Stored headers are big-endian; IResDataToImage turns them back when it loads the resource.
      MgErr err = DIBSwapHeader(*dib);
      if (err == kNoErr) err = RAdd(dib, refnum, MakeResType("WDIB"), id, name);
      if (err != kNoErr) {
        DbgPrintf("error adding resource! err = %ld", long(err));
        AZDisposeHandle(dib);
      }
      return err;
    }
    case ImgPict: {
      std::vector<uInt8> records;
      if (e.data1) (void)StorableRecords(H(e.data1), &records);
      // The definitions are counted over the records that are written, since those naming live
      // objects were left out.
      uInt32 defs = 0;
      (void)WalkRecords(records.data(), uInt32(records.size()), &defs);
      const PictRec* pr = e.data2 ? RecOf<PictRec>(e.data2) : nullptr;
      std::vector<uInt8> out(kDSIMHeader + records.size());
      BEWriter w(out.data(), uInt32(out.size()));
      Rect b = pr ? pr->bounds : Rect{};
      for (int16 v : {b.top, b.left, b.bottom, b.right}) (void)w.I16(v);
      (void)w.U16(uInt16(pr ? pr->depth : 0));
      (void)w.U16(uInt16(defs));
      (void)w.U32(uInt32(records.size()));
      if (!records.empty()) memcpy(out.data() + kDSIMHeader, records.data(), records.size());
      return AddBytes(out.data(), int32(out.size()), refnum, type, id, name);
    }
    case ImgMetafile: {
      HENHMETAFILE mf = reinterpret_cast<HENHMETAFILE>(uintptr_t(e.data1));
      if (!mf) return kErrBadArg;
      // Asked first for the size and then for the bits.
      UINT n = GetEnhMetaFileBits(mf, 0, nullptr);
      std::vector<uInt8> bits(n);
      if (!n || GetEnhMetaFileBits(mf, n, bits.data()) != n) return kErrImageMem;
      MG_TRY(AddBytes(bits.data(), int32(n), refnum, type, id, name));
      // A bit copy of its drawing goes beside it, for readers that cannot play metafiles.
      Rect b{};
      (void)IGetBounds(image, &b);
      int32 width = Width(b), height = Height(b);
      // Stands until a step below succeeds, so that a bitmap or context that could not be made is
      // reported as an error.
      MgErr err = kErrImageMem;
      HPALETTE pal = MetafilePalette(mf);
      HDC screen = GetDC(nullptr);
      HBITMAP bm = width > 0 && height > 0 ? CreateCompatibleBitmap(screen, width, height) : nullptr;
      HDC mem = CreateCompatibleDC(screen);
      ReleaseDC(nullptr, screen);
      if (bm && mem) {
        DCountHostObject(1);
        HGDIOBJ old = SelectObject(mem, bm);
        HPALETTE oldPal = pal ? SelectPalette(mem, pal, FALSE) : nullptr;
        if (pal) RealizePalette(mem);
        RECT all{0, 0, width, height};
        FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        PlayEnhMetaFile(mem, mf, &all);
        if (oldPal) SelectPalette(mem, oldPal, FALSE);
        SelectObject(mem, old);
        Handle dib = DIBFromHostBitmap(bm, pal);
        DeleteHostBitmap(W(bm), false);
        // The bitmap has been deleted and taken off the count; the null keeps the cleanup at the
        // end from deleting it again.
        bm = nullptr;
        ImageNumber pict = 0;
        if (dib) {
          err = DIBToDSIM(&pict, dib);
          AZDisposeHandle(dib);
        }
        if (err == kNoErr) {
          // The bit copy is a picture, so it is stored under the picture type and can share the id
          // and name with the metafile.
          err = IAdd(pict, refnum, name, id);
          (void)IDispose(pict);
        }
      }
      if (bm) DeleteObject(bm);
      if (mem) DeleteDC(mem);
      DeletePalette(pal);
      if (err != kNoErr) DbgPrintf("IAdd: failed adding dsim version of enhanced metafile");
      return err;
    }
    default: return kNoErr;
  }
}

// Tries each format in turn: enhanced metafile, Windows metafile, placeable one, clipboard file
// and last a bitmap file. Each reader checks the data itself and answers null if it does not fit,
// so the order alone makes the choice.
MgErr IGetFile(Path path, ImageNumber* out, int32 alert) {
  *out = 0;
  std::vector<uInt8> file;
  MgErr err = ReadWholeFile(path, &file, "GetClipMetaFile");
  HENHMETAFILE mf = nullptr;
  if (err == kNoErr) {
    const uInt8* p = file.data();
    const uInt32 size = uInt32(file.size());
    mf = EnhFromBits(p, size);
    if (!mf) mf = EnhFromWinBits(p, size);
    if (!mf && size >= uInt32(kPlaceableHeader) && LE32(p) == kPlaceableKey)
      mf = EnhFromWinBits(p + kPlaceableHeader, size - kPlaceableHeader);
    if (!mf) mf = ClipMetaFile(p, size);
  }
  if (mf) {
    // On success the image owns the metafile; on an error it is deleted here.
    err = INewMetaFileImage(nullptr, ScreenDepth(), mf, out, nullptr);
    if (err != kNoErr) {
      DbgPrintf("IGetFile: ICreatePCMetaFile returned err=%ld", long(err));
      DeleteEnhMetaFile(mf);
    }
    return err;
  }
  Handle dib = nullptr;
  if (err == kNoErr) err = BitmapFileBlock(file, &dib);
  if (err == kNoErr) {
    err = DIBToDSIM(out, dib);
    AZDisposeHandle(dib);
  }
  if (err == kNoErr) return kNoErr;
  DbgPrintf("IGetFile: we could not obtain an image from the file.");
  if (alert) {
    static const char kText[] =
        "Quarvex could not import the picture.  Possible reasons include:\r"
        "the file may not contain a valid picture type, "
        "the file may be in use by another application, "
        "the file may be corrupt, "
        "or there may not be enough available memory.";
    uInt8 p[256];
    // The length byte holds at most 255, so a longer text is cut there.
    size_t n = std::min<size_t>(sizeof kText - 1, 255);
    p[0] = uInt8(n);
    memcpy(p + 1, kText, n);
    (void)WAlert(p);
  }
  // Lack of memory is passed on as it is; every other error becomes "not found".
  return err == kErrMemFull || err == kErrImageMem ? err : kErrImageNotFound;
}

// Puts copies of the image on the clipboard, so the image itself stays with its owner. The answer
// is no error on every path, also when the clipboard could not be opened.
MgErr ISetClipboard(ImageNumber image) {
  if (!Check(image, __LINE__)) return kNoErr;
  if (!WOpenClipboard(1)) return kNoErr;
  EmptyClipboard();
  ImageEntry e = *Entry(image);
  if (e.kind == ImgBitmap && e.data2) {
    HBITMAP src = reinterpret_cast<HBITMAP>(uintptr_t(e.data2));
    FreeHeld(src);
    BITMAP bm{};
    if (GetObjectA(src, sizeof bm, &bm)) {
      HDC screen = GetDC(nullptr);
      HBITMAP copy = CreateCompatibleBitmap(screen, bm.bmWidth, bm.bmHeight);
      // A bitmap made for the screen would have the screen's depth, so a one-bit source gets a
      // real one-bit bitmap instead.
      if (bm.bmBitsPixel * bm.bmPlanes == 1)
        copy = (DeleteObject(copy), CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr));
      HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen);
      ReleaseDC(nullptr, screen);
      if (copy && a && b) {
        HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, copy);
        BitBlt(b, 0, 0, bm.bmWidth, bm.bmHeight, a, 0, 0, SRCCOPY);
        // Both bitmaps are taken out of the contexts first: one handed to the clipboard must not
        // be selected anywhere.
        SelectObject(a, oa);
        SelectObject(b, ob);
        // The clipboard owns what it is given.
        SetClipboardData(CF_BITMAP, copy);
        // At 8 bits or less the pixels are palette indexes, so a copy of the palette goes along
        // with the bitmap.
        if (bm.bmBitsPixel * bm.bmPlanes <= 8 && DDefaultPalette()) {
          HPALETTE pal = static_cast<HPALETTE>(DDefaultPalette());
          PALETTEENTRY entries[256];
          UINT n = GetPaletteEntries(pal, 0, 256, entries);
          struct {
            WORD version, count;
            PALETTEENTRY e[256];
          } lp{0x300, WORD(n), {}};
          memcpy(lp.e, entries, n * sizeof(PALETTEENTRY));
          if (HPALETTE dup = n ? CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp)) : nullptr)
            SetClipboardData(CF_PALETTE, dup);
        }
      } else if (copy) {
        DeleteObject(copy);
      }
      if (a) DeleteDC(a);
      if (b) DeleteDC(b);
    }
  } else if (e.kind == ImgMetafile && e.data1) {
    HENHMETAFILE copy = CopyEnhMetaFileA(reinterpret_cast<HENHMETAFILE>(uintptr_t(e.data1)), nullptr);
    if (!copy) DbgPrintf("ISetClipboard: Copying Enhanced Metafile for Clipboard failed!!");
    else SetClipboardData(CF_ENHMETAFILE, copy);
  }
  CloseClipboard();
  return kNoErr;
}

// Prints a bitmap image at the size it has at 72 pixels to the inch. Returns no error if at least
// one transfer to the printer worked.
MgErr IDrawToPrinter(ImageNumber image, int32, void* printerDC) {
  if (!Check(image, __LINE__) || Entry(image)->kind != ImgBitmap) return kErrNotSupported;
  HDC printer = static_cast<HDC>(printerDC);
  if (!printer) return kErrPrintDriver;
  HBITMAP bm = static_cast<HBITMAP>(ILockHost(image, nullptr, nullptr));
  BITMAP info{};
  if (!bm || !GetObjectA(bm, sizeof info, &info)) {
    DbgPrintf("GetObject failed");
    return kErrPrintDriver;
  }
  Handle dib = DIBFromHostBitmap(bm, nullptr);
  if (!dib) return kErrPrintDriver;
  // The printer stands in as the port's context while the bitmap is sent, and the old one is put
  // back before the function returns.
  void* savedDC = gPort.dc;
  gPort.dc = printer;
  SetStretchBltMode(printer, COLORONCOLOR);
  const double s = gPrintScale;
  // A bitmap 144 pixels wide at 600 dots per inch gives 144 * 600 / 72 = 1200 dots; with a print
  // scale of 2 it is 600.
  const int32 w = int32(info.bmWidth * GetDeviceCaps(printer, LOGPIXELSX) / 72.0 / s);
  const int32 h = int32(info.bmHeight * GetDeviceCaps(printer, LOGPIXELSY) / 72.0 / s);
  auto draw = [&]() {
    int32 got = StretchDIBits(printer, 0, 0, w, h, 0, 0, info.bmWidth, info.bmHeight, DIBPixels(*dib),
                              reinterpret_cast<BITMAPINFO*>(*dib), DIB_RGB_COLORS, SRCCOPY);
    return got != 0 && got != int32(GDI_ERROR);
  };
  bool drawn = false;
  int32 escape = NEXTBAND;
  if (Escape(printer, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), nullptr) > 0) {
    // Band by band until the printer answers an empty band.
    for (int32 guard = 0; guard < 10000; ++guard) {
      RECT band{};
      if (Escape(printer, NEXTBAND, 0, nullptr, &band) <= 0 || IsRectEmpty(&band)) break;
      // draw stands first so that it runs for each band; the other way round, the first success
      // would skip the bands that follow.
      drawn = draw() || drawn;
    }
  } else {
    // Without bands the whole bitmap is drawn once.
    drawn = draw();
  }
  gPort.dc = savedDC;
  AZDisposeHandle(dib);
  return drawn ? kNoErr : kErrPrintDriver;
}

void ISetWindowCursor(int32 cursor, void* window) {
  // The window value -2 means the front window. Its cursor is remembered and set at once, without
  // the checks below, as IGetCursorHandle answers with the arrow for a bad number.
  if (window == reinterpret_cast<void*>(intptr_t(-2))) {
    if (WindowRec** front = WGetFront(0)) (*front)->cursorId = cursor;
    SetCursor(static_cast<HCURSOR>(IGetCursorHandle(cursor)));
    return;
  }
  if (cursor != -1 && cursor != -2 && (cursor <= 0 || cursor > 0xFFFF || !Live(ImageNumber(cursor)))) {
    DBFailure("image", __LINE__, "ISetWindowCursor: not a cursor");
    return;
  }
  WindowRec** w = static_cast<WindowRec**>(window);
  // A window that has this cursor already needs no work.
  if (!w || (*w)->cursorId == cursor) return;
  (*w)->cursorId = cursor;
  // For a window that is not active the number is just remembered, and the cursor on the screen
  // stays as it is.
  if (WIsActive(w)) WSetCursorId(cursor);
}

}  // extern "C"
