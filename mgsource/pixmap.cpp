// Pixel maps, depth conversion and dithering, and the host drawing of bit-copy records.
#include "pixmap.h"

#include <windows.h>

#include <tmmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "config.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "drawport.h"
#include "memory.h"

namespace {

// The header and the full 256 entries lie together, so its address can be passed as a BITMAPINFO
// at any depth. GetDIBits fills the entries in for depths up to eight bits, and SetDIBits reads
// them.
struct DIBInfo {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};

// The smallest listed depth that holds the given one: 2 becomes 4, 15 becomes 16, zero or less
// becomes 1, and more than 32 becomes 32.
int32 RoundDepth(int32 depth) {
  static const int32 kDepths[] = {1, 4, 8, 16, 24, 32};
  for (int32 d : kDepths)
    if (depth <= d) return d;
  return 32;
}

// An RGBColor holds red in bits 16 to 23 and blue in the low byte, while the host's entry starts
// with blue: 0x112233 becomes 0x33, 0x22, 0x11, 0. Bits above the 24 are dropped, and FromQuad is
// the way back.
RGBQUAD Quad(RGBColor c) { return RGBQUAD{BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE((c >> 16) & 0xFF), 0}; }
RGBColor FromQuad(const RGBQUAD& q) { return RGBColor(q.rgbRed) << 16 | RGBColor(q.rgbGreen) << 8 | q.rgbBlue; }

// Sizes that fit a 32-bit signed count: the product, or -1.
int32 CheckedProduct(int64_t a, int64_t b) {
  // The factors are widened to 64 bits before they are multiplied, so two 32-bit counts cannot
  // overflow here. Callers that allocate test for a result of zero or less, which refuses empty
  // and oversized pictures in one go.
  if (a < 0 || b < 0) return -1;
  int64_t p = a * b;
  return p > 0x7FFFFFFF ? -1 : int32(p);
}

// A device context of the screen's format with the program's palette realised, deleted by its
// destructor.
class ScreenDC {
 public:
  // The context can be null when the host has none to give, so users test get() before drawing or
  // reading. The palette goes in first because conversions to and from palette bitmaps made
  // through this context go by the palette selected in it.
  ScreenDC() : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ && DDefaultPalette()) {
      old_ = SelectPalette(dc_, static_cast<HPALETTE>(DDefaultPalette()), FALSE);
      RealizePalette(dc_);
    }
  }
  // The former palette is selected back before the context goes, so that the program's shared
  // palette is not still held by a deleted context.
  ~ScreenDC() {
    if (!dc_) return;
    if (old_) SelectPalette(dc_, old_, FALSE);
    DeleteDC(dc_);
  }
  // A copy would make two destructors delete the same context.
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HPALETTE old_ = nullptr;
};

// Reduces the drawing manager's answer to a plain truth value; HostToRunTime uses it to decide
// which of two host colours counts as black.
bool IsDark(RGBColor c) { return DColorIsDark(c, 1) != 0; }

// Host pixel values of rows at a depth turned into the run-time's, in place: one bit by the
// darkness of the two table colours, four and eight bits by the host index of their table colour,
// 24 bits to red, green, blue. 16 bits read as 5-5-5 already and 32 bits stay as they are.
// Sixteen pixels (48 bytes, three loads) at a time by byte shuffles, each output word gathered
// from the loaded ones; all three are loaded before any is stored, so that dst may be src.
// Answers the pixels done; the caller does the rest.
__attribute__((target("ssse3"))) int32 SwapRGBRowShuffled(uInt8* dst, const uInt8* src, int32 width) {
  // In the masks the digit is the source vector (a, b, c) joined with the output vector (0 to 2).
  // Pixels 5 and 10 straddle two vectors: pixel 5 is source bytes 15 to 17, so output byte 15 is
  // source byte 17, which is b[1], and output byte 17 is source byte 15, which is a[15]. That is
  // why one output needs two or three shuffles joined by OR.
  constexpr char z = char(0x80);  // a shuffle index that gives 0
  const __m128i a0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, z);
  const __m128i b0 = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, 1);
  const __m128i a1 = _mm_setr_epi8(z, 15, z, z, z, z, z, z, z, z, z, z, z, z, z, z);
  const __m128i b1 = _mm_setr_epi8(0, z, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, z, 15);
  const __m128i c1 = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, z, z, 0, z);
  const __m128i b2 = _mm_setr_epi8(14, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z);
  const __m128i c2 = _mm_setr_epi8(z, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
  int32 x = 0;
  // Only full groups of 16 pixels are taken, so no load or store reaches past width * 3 bytes. A
  // width of 21 returns 16 and leaves five pixels to SwapRGBRow.
  for (; x + 16 <= width; x += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(src + x * 3);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
    __m128i* out = reinterpret_cast<__m128i*>(dst + x * 3);
    _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)));
    _mm_storeu_si128(
        out + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, c1)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(c, c2)));
  }
  return x;
}

// The processor is asked once and the answer kept. SwapRGBRowShuffled is compiled for SSSE3 and
// must not be called without this test, since a processor lacking it would stop on an illegal
// instruction.
bool HasShuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// A row of 24-bit pixels with the first and third byte of each exchanged, from src into dst (which
// may be src); by byte shuffles where the processor has them, else four pixels at a time as
// three words.
void SwapRGBRow(uInt8* dst, const uInt8* src, int32 width) {
  // Three stages share the row: a width of 21 takes 16 pixels by shuffles, 4 as words and 1 by
  // bytes. Each stage leaves src and dst at the first pixel not yet done.
  int32 x = 0;
  if (HasShuffle() && width >= 16) {
    x = SwapRGBRowShuffled(dst, src, width);
    src += x * 3;
    dst += x * 3;
  }
  for (; x + 4 <= width; x += 4, src += 12, dst += 12) {
    // All 12 bytes are loaded before the first store, which in-place use depends on. The shifts
    // assume little-endian words: the low byte of o0 is source byte 2 and its top byte is source
    // byte 5, the third byte of the second pixel. memcpy is used because rows of 24-bit pixels
    // need not be aligned.
    uInt32 w0, w1, w2;
    memcpy(&w0, src, 4);
    memcpy(&w1, src + 4, 4);
    memcpy(&w2, src + 8, 4);
    uInt32 o0 = ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | (w0 & 0xFF) << 16 | ((w1 >> 8) & 0xFF) << 24;
    uInt32 o1 = (w1 & 0xFF) | (w0 >> 24) << 8 | (w2 & 0xFF) << 16 | (w1 & 0xFF000000);
    uInt32 o2 = ((w1 >> 16) & 0xFF) | (w2 >> 24) << 8 | (w2 & 0xFF0000) | ((w2 >> 8) & 0xFF) << 24;
    memcpy(dst, &o0, 4);
    memcpy(dst + 4, &o1, 4);
    memcpy(dst + 8, &o2, 4);
  }
  for (; x < width; ++x, src += 3, dst += 3) {
    uInt8 r = src[0], g = src[1], b = src[2];
    dst[0] = b;
    dst[1] = g;
    dst[2] = r;
  }
}

// 24-bit pixels of each row reordered between red, green, blue and blue, green, red.
void SwapRGB(uInt8* bits, int32 rowBytes, int32 rows, int32 width) {
  // Applying it twice restores the row, so the same routine serves both directions. Bytes after
  // the pixels of each row are left alone.
  for (int32 y = 0; y < rows; ++y) {
    uInt8* p = bits + size_t(y) * rowBytes;
    SwapRGBRow(p, p, width);
  }
}

void HostToRunTime(uInt8* bits, int32 rowBytes, int32 rows, int32 width, int32 depth, const RGBQUAD* table) {
  // Callers have already checked that this product fits 32 bits. The one, four and eight bit cases
  // work on whole rows, padding included, which is why they need no width.
  int32 bytes = rowBytes * rows;
  if (depth == 1) {
    // A set run-time bit means black. If host entry 0 is the dark one, every bit is inverted; if
    // entry 1 is, the bits are right already. When both colours are equally dark the bits say
    // nothing, so the whole block becomes all black or all white.
    bool dark0 = IsDark(FromQuad(table[0])), dark1 = IsDark(FromQuad(table[1]));
    if (dark0 == dark1) memset(bits, dark0 ? 0xFF : 0, size_t(bytes));
    else if (dark0) InvertBytes(bits, bytes);
  } else if (depth == 4 || depth == 8) {
    uInt8 map[256];
    // The map is worked out once per table entry rather than per pixel. At four bits one byte
    // holds two pixels, and both halves go through the map: byte 0x2F becomes map[2] in the high
    // half and map[15] in the low half.
    for (int32 i = 0; i < (1 << depth); ++i) map[i] = DColorToHostIndex(FromQuad(table[i]), depth);
    for (int32 i = 0; i < bytes; ++i) {
      uInt8 b = bits[i];
      bits[i] = depth == 8 ? map[b] : uInt8(map[b >> 4] << 4 | (map[b & 15] & 15));
    }
  } else if (depth == 24) {
    SwapRGB(bits, rowBytes, rows, width);
  }
}

// The colour table of run-time pixels of a depth: one bit black, white (host bits are inverted);
// four and eight bits the program's palette.
void RunTimeTable(DIBInfo* info, int32 depth) {
  // The inversion in RunTimeToHost and this order belong together: run-time 1 (black) becomes host
  // 0, which is entry 0, black. Changing one without the other would give negatives.
  if (depth == 1) {
    info->colors[0] = Quad(kBlack);
    info->colors[1] = Quad(kWhite);
    info->h.biClrUsed = 2;
  } else if (depth == 4 || depth == 8) {
    int32 n = 1 << depth;
    for (int32 i = 0; i < n; ++i) info->colors[i] = Quad(DIndexToPaletteColor(i, depth));
    info->h.biClrUsed = DWORD(n);
  }
}

// Run-time values turned into host ones, in place (the inverse of HostToRunTime over RunTimeTable).
void RunTimeToHost(uInt8* bits, int32 rowBytes, int32 rows, int32 width, int32 depth) {
  // Four and eight bit values need no change, because RunTimeTable lists the program's palette in
  // the order of the run-time's own indices. At one bit the padding is inverted as well, which has
  // no effect on the picture.
  if (depth == 1) InvertBytes(bits, rowBytes * rows);
  else if (depth == 24) SwapRGB(bits, rowBytes, rows, width);
}

void TopDownHeader(DIBInfo* info, int32 width, int32 height, int32 depth) {
  // Only the header is cleared, so colours already in info stay. biClrUsed becomes zero, hence
  // RunTimeTable has to come after this call.
  memset(&info->h, 0, sizeof info->h);
  info->h.biSize = sizeof(BITMAPINFOHEADER);
  info->h.biWidth = width;
  // A negative height tells the host that the top row comes first, as in the run-time's rows.
  // DIBMakeHeader gives the opposite, bottom-up order.
  info->h.biHeight = -height;
  info->h.biPlanes = 1;
  info->h.biBitCount = WORD(depth);
  info->h.biCompression = BI_RGB;
}

// The whole bitmap in run-time form, top row first, in host row lengths, into bits.
bool ReadRunTimeInto(uInt8* bits, HBITMAP bm, HDC dc, int32 width, int32 height, int32 depth) {
  DIBInfo info{};
  TopDownHeader(&info, width, height, depth);
  // GetDIBits answers the number of rows it copied, so anything but the full height is a failure.
  // It also writes the colour table into info, which HostToRunTime then needs to interpret the
  // pixels.
  if (GetDIBits(dc, bm, 0, UINT(height), bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != height) {
    DbgPrintf("GetHostBits: GetDIBits failure!!!");
    return false;
  }
  HostToRunTime(bits, DIBRowBytes(width, depth), height, width, depth, info.colors);
  return true;
}

// The whole bitmap in run-time form, top row first, in host row lengths: a new pointer or null.
uInt8* ReadRunTime(HBITMAP bm, HDC dc, int32 width, int32 height, int32 depth, MgErr* err) {
  // The block belongs to the caller, who releases it with AZDisposePtr. An empty or oversized
  // bitmap is reported as lack of memory, a failed read as a bad argument.
  int32 rb = DIBRowBytes(width, depth), bytes = CheckedProduct(rb, height);
  uInt8* bits = bytes > 0 ? reinterpret_cast<uInt8*>(AZNewPtr(bytes)) : nullptr;
  if (!bits) {
    DbgPrintf("GetPixmapBits: theDIB is null");
    *err = kErrImageMem;
    return nullptr;
  }
  if (!ReadRunTimeInto(bits, bm, dc, width, height, depth)) {
    AZDisposePtr(reinterpret_cast<Ptr>(bits));
    *err = kErrBadArg;
    return nullptr;
  }
  *err = kNoErr;
  return bits;
}

// An empty rectangle is refused even if it lies within the bounds, so callers that let an empty
// one stand for the whole must replace it first.
bool Inside(const Rect& r, const Rect& b) {
  return r.top >= b.top && r.left >= b.left && r.bottom <= b.bottom && r.right <= b.right && r.top < r.bottom &&
         r.left < r.right;
}
bool Empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

bool KnownFrom(int32 d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }
// Depths that pixels can be converted to. 16 and 32 bits are missing: they can be read from, but
// written just when source and destination have the same depth.
bool KnownTo(int32 d) { return d == 1 || d == 4 || d == 8 || d == 24; }

// A pixel of a row at a depth (x counted from the row's first pixel).
uInt32 GetPixel(const uInt8* row, int32 x, int32 depth) {
  // The leftmost pixel sits in the highest bits of a byte. At one bit, x 10 is in byte 1 shifted
  // down by 5; at four bits, x 3 is the low half of byte 1. At 32 bits the fourth byte is dropped.
  switch (depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: return uInt32(row[2 * x]) << 8 | row[2 * x + 1];
    case 24: return uInt32(row[3 * x]) << 16 | uInt32(row[3 * x + 1]) << 8 | row[3 * x + 2];
    default: return uInt32(row[4 * x]) | uInt32(row[4 * x + 1]) << 8 | uInt32(row[4 * x + 2]) << 16;
  }
}

void PutPixel(uInt8* row, int32 x, int32 depth, uInt32 v) {
  // At one and four bits the byte is read, changed and written back, so its other pixels survive;
  // PlacePixels relies on that at the edges of a rectangle. Any value other than zero sets a
  // one-bit pixel.
  switch (depth) {
    case 1: {
      uInt8 bit = uInt8(0x80 >> (x & 7));
      row[x >> 3] = v ? uInt8(row[x >> 3] | bit) : uInt8(row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      int32 shift = (x & 1) ? 0 : 4;
      row[x >> 1] = uInt8((row[x >> 1] & ~(15 << shift)) | (v & 15) << shift);
      break;
    }
    case 8: row[x] = uInt8(v); break;
    case 16:
      row[2 * x] = uInt8(v >> 8);
      row[2 * x + 1] = uInt8(v);
      break;
    case 24:
      row[3 * x] = uInt8(v >> 16);
      row[3 * x + 1] = uInt8(v >> 8);
      row[3 * x + 2] = uInt8(v);
      break;
    default:
      row[4 * x] = uInt8(v);
      row[4 * x + 1] = uInt8(v >> 8);
      row[4 * x + 2] = uInt8(v >> 16);
      row[4 * x + 3] = uInt8(v >> 24);
  }
}

// The colour of a run-time pixel value of a depth.
RGBColor ColorOf(uInt32 v, int32 depth) {
  switch (depth) {
    case 16: {
      // Each five-bit part is widened to eight by repeating its top three bits below it, so that
      // the ends of the range meet: 31 gives 248 | 7 = 255 and 0 stays 0, while 16 gives 128 | 4 =
      // 132.
      uInt32 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      return (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
    }
    case 24: return v & 0xFFFFFF;
    case 32: return v & 0xFFFFFF;  // blue, green, red as the word lies
    default: return DIndexToPaletteColor(int32(v), depth);
  }
}

// Copies width pixels of a depth from the start of src into dst at pixel x.
void PlacePixels(uInt8* dst, int32 x, const uInt8* src, int32 width, int32 depth) {
  // Whole bytes can be copied when both the start and the length fall on byte boundaries: at four
  // bits, x 2 and width 6 copy 3 bytes to offset 1. With x 1 the halves would be out of step, so
  // the pixels are moved one by one. From eight bits up the test holds for every x.
  if ((x * depth) % 8 == 0 && (width * depth) % 8 == 0) {
    memcpy(dst + x * depth / 8, src, size_t(width * depth / 8));
    return;
  }
  for (int32 i = 0; i < width; ++i) PutPixel(dst, x + i, depth, GetPixel(src, i, depth));
}

// -1 means not decided yet; ReadDitherPrefs or DSetDithering turns both into 0 or 1.
int32 gDither = -1, gPrinterDither = -1;
// Shared by all whole-bitmap writes of PutBits. It grows when needed and does not shrink, and its
// contents matter only until that call ends.
std::vector<uInt8> gScratch;
int32 gForeignPalette;

void ReadDitherPrefs() {
  // The configuration is read at most once. If DSetDithering ran earlier, its choice stands and
  // the configuration is not consulted.
  if (gDither >= 0) return;
  int32 v = 0;
  // Both names are Pascal strings whose first byte is the length in octal: \011 is 9 and \020 is
  // 16. Change the length together with the text.
  static const uInt8 kDithering[] = "\011dithering";
  static const uInt8 kPrinterDithering[] = "\020printerDithering";
  gDither = ReadConfigValue(kConfigBoolean, kDithering, &v) == kNoErr && v ? 1 : 0;
  // Cleared again so that the first preference cannot be taken for the second; a value that cannot
  // be read counts as off.
  v = 0;
  gPrinterDither = ReadConfigValue(kConfigBoolean, kPrinterDithering, &v) == kNoErr && v ? 1 : 0;
}

// A one-bit host bitmap copied with colours: set run-time bits (host 0) take fore, clear ones
// back; a transparent colour leaves its pixels as they are.
void BlitOneBit(HDC dst, const RECT& d, HDC src, int32 w, int32 h, RGBColor fore, RGBColor back) {
  // When a one-bit bitmap is copied to a colour context, the host paints 0 bits in the text colour
  // and 1 bits in the background colour. Since run-time bits were inverted for the host, fore is
  // the text colour here. The context's two colours are left changed, and DDrawBits puts them
  // back.
  if (fore != kTransparent && back != kTransparent) {
    SetTextColor(dst, ColorToWinPaletteRGB(fore));
    SetBkColor(dst, ColorToWinPaletteRGB(back));
    StretchBlt(dst, d.left, d.top, d.right - d.left, d.bottom - d.top, src, 0, 0, w, h, SRCCOPY);
    return;
  }
  // Make the drawn pixels black (AND), then put the colour into them (OR).
  bool foreOnly = back == kTransparent;
  // With only fore drawn, the AND pass paints its pixels black and ANDs the rest with white, which
  // keeps them; the OR pass then adds the colour and ORs the rest with black, which keeps them
  // again. With only back drawn the two roles are exchanged. The case of both transparent is
  // turned away earlier, in DDrawBits.
  RGBColor c = foreOnly ? fore : back;
  SetTextColor(dst, ColorToWinPaletteRGB(foreOnly ? kBlack : kWhite));
  SetBkColor(dst, ColorToWinPaletteRGB(foreOnly ? kWhite : kBlack));
  StretchBlt(dst, d.left, d.top, d.right - d.left, d.bottom - d.top, src, 0, 0, w, h, SRCAND);
  SetTextColor(dst, ColorToWinPaletteRGB(foreOnly ? c : kBlack));
  SetBkColor(dst, ColorToWinPaletteRGB(foreOnly ? kBlack : c));
  StretchBlt(dst, d.left, d.top, d.right - d.left, d.bottom - d.top, src, 0, 0, w, h, SRCPAINT);
}

}  // namespace

extern "C" {

// Run-time rows end on a 2-byte boundary, host rows on a 4-byte one. Five pixels at eight bits
// take 6 bytes here and 8 in DIBRowBytes, so the two layouts cannot be copied as one block unless
// the lengths happen to agree.
int32 RTRowBytes(int32 width, int32 depth) { return (width * depth + 15) / 16 * 2; }
int32 DIBRowBytes(int32 width, int32 depth) { return (width * depth + 31) / 32 * 4; }

void DIBMakeHeader(void* header, int32 width, int32 height, int32 depth) {
  // The positive height makes the rows run bottom-up. biClrUsed stays zero, which means the full
  // table for the depth, and the colour entries after the header are not touched; the caller fills
  // in both as needed.
  BITMAPINFOHEADER* h = static_cast<BITMAPINFOHEADER*>(header);
  memset(h, 0, sizeof *h);
  h->biSize = kDIBHeaderSize;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = WORD(RoundDepth(depth));
  h->biSizeImage = DWORD((h->biBitCount * width + 31) / 32 * height * 4);
}

int32 DIBNumColors(const void* header) {
  const BITMAPINFOHEADER* h = static_cast<const BITMAPINFOHEADER*>(header);
  int32 bits;
  // Both kinds of header start with their own size, so reading it through the larger type is
  // valid. The short core header has no count field, so there the depth alone decides.
  if (h->biSize == kDIBCoreHeaderSize) {
    bits = static_cast<const BITMAPCOREHEADER*>(header)->bcBitCount;
  } else {
    // A count in the header wins over the depth, even at 24 bits, where a table can still lie
    // between header and pixels. With a zero count 8 bits give 256 and 24 bits give 0.
    if (h->biClrUsed) return int32(h->biClrUsed);
    bits = h->biBitCount;
  }
  return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

int32 DIBColorTableSize(const void* header) {
  const BITMAPINFOHEADER* h = static_cast<const BITMAPINFOHEADER*>(header);
  // Entries after a core header are three bytes long, after the others four.
  return DIBNumColors(header) * (h->biSize == kDIBCoreHeaderSize ? 3 : 4);
}

uInt8* DIBPixels(void* header) {
  // The pixels follow the header and the table directly. An eight-bit picture with a zero count
  // has 256 * 4 = 1024 table bytes to skip, so biSize and biClrUsed must be right before this is
  // called.
  return static_cast<uInt8*>(header) + static_cast<BITMAPINFOHEADER*>(header)->biSize + DIBColorTableSize(header);
}

void DIBSetOneBitColors(void* header, RGBColor entry0, RGBColor entry1) {
  // The table is taken to start right after an information header, and room for two entries must
  // exist there; PreparePCData allocates at least two at every depth.
  RGBQUAD* t = reinterpret_cast<RGBQUAD*>(static_cast<uInt8*>(header) + kDIBHeaderSize);
  t[0] = Quad(entry0);
  t[1] = Quad(entry1);
}

MgErr DIBSwapHeader(void* header) {
  uInt8* p = static_cast<uInt8*>(header);
  auto swap32 = [](uInt8* q) {
    std::swap(q[0], q[3]);
    std::swap(q[1], q[2]);
  };
  // The direction is found from the size field: if it reads as the expected size the header is in
  // host order and is about to be swapped, otherwise it is taken as swapped and turned back first.
  uInt32 size;
  memcpy(&size, p, 4);
  bool stored = size != uInt32(kDIBHeaderSize);
  if (stored) swap32(p);
  memcpy(&size, p, 4);
  if (size != uInt32(kDIBHeaderSize)) {
    // The trial swap is undone, so a header that is refused comes back as it was.
    if (stored) swap32(p);
    DBFailure("pixmap", 240, "DIBSwapHeader: not an information header");
    return kErrBadArg;
  }
  // In the other direction the trial swap above has already done the size field; swapping it again
  // would undo it.
  if (!stored) swap32(p);
  swap32(p + 4);
  swap32(p + 8);
  std::swap(p[12], p[13]);
  std::swap(p[14], p[15]);
  for (int32 i = 0; i < 5; ++i) swap32(p + 16 + 4 * i);
  return kNoErr;
}

void InvertBytes(uInt8* p, int32 n) {
  for (int32 i = 0; i < n; ++i) p[i] = uInt8(~p[i]);
}

void DIBSwapWords(uInt32* p, int32 n) {
  // n counts 32-bit words, not bytes. The order of the bytes in each is reversed, 0x11223344
  // becoming 0x44332211, so a second call restores them.
  for (int32 i = 0; i < n; ++i) {
    uInt32 v = p[i];
    p[i] = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
  }
}

MgErr PreparePCData(const uInt8* pixels, const RGBColor* table, int32 width, int32 height, int32 depth, int32 count,
                    uInt8** bitsOut, uInt8** headerOut) {
  *bitsOut = nullptr;
  *headerOut = nullptr;
  // Without a table the count follows from the depth and the entries come from the program's
  // palette further down.
  if (!table) count = depth < 4 ? 2 : depth < 8 ? 16 : depth == 8 ? 256 : 0;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
    DbgPrintf("PreparePCData: Invalid depth of %ld. No pcData created.", long(depth));
    return kErrBadArg;
  }
  if (depth == 24) count = 0;
  // The clamp bounds both the allocation and the loop that fills the entries.
  count = std::clamp(count, 0, 256);
  int32 hostRB = DIBRowBytes(width, depth), rtRB = RTRowBytes(width, depth);
  int32 bytes = CheckedProduct(hostRB, height);
  if (width <= 0 || height <= 0 || bytes <= 0) return kErrBadArg;
  // Room for two entries is the least, since a one-bit picture gets black and white whatever count
  // was given.
  uInt8* header = reinterpret_cast<uInt8*>(AZNewPtrClear(kDIBHeaderSize + 4 * std::max(count, 2)));
  uInt8* bits = reinterpret_cast<uInt8*>(AZNewPtr(bytes));
  if (!header || !bits) {
    if (header) AZDisposePtr(reinterpret_cast<Ptr>(header));
    if (bits) AZDisposePtr(reinterpret_cast<Ptr>(bits));
    return kErrMemFull;
  }
  DIBMakeHeader(header, width, height, depth);
  BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(header);
  h->biClrUsed = DWORD(count);
  RGBQUAD* colors = reinterpret_cast<RGBQUAD*>(header + kDIBHeaderSize);
  // At one bit the caller's table is not used: the pixels are inverted below to match black as
  // entry 0 and white as entry 1.
  if (depth == 1) {
    h->biClrUsed = 2;
    colors[0] = Quad(kBlack);
    colors[1] = Quad(kWhite);
  } else if (depth == 4 || depth == 8) {
    for (int32 i = 0; i < count; ++i) colors[i] = Quad(table ? table[i] : DIndexToPaletteColor(i, depth));
  }
  int32 n = std::min(hostRB, rtRB);
  for (int32 y = 0; y < height; ++y) {
    // The header describes bottom-up rows, so run-time row 0 goes last: with a height of 10 it
    // lands in row 9. Conversion happens on the copy, and the caller's pixels are not changed.
    uInt8* dst = bits + size_t(height - 1 - y) * size_t(hostRB);
    memcpy(dst, pixels + size_t(y) * size_t(rtRB), size_t(n));
    // Host rows can be longer than run-time ones; the extra bytes are cleared so that no leftovers
    // of the new block stay in the data.
    if (hostRB > n) memset(dst + n, 0, size_t(hostRB - n));
    RunTimeToHost(dst, hostRB, 1, width, depth);
  }
  *bitsOut = bits;
  *headerOut = header;
  return kNoErr;
}

void* CreateHostData(uInt8* pixels, int32 width, int32 height, int32 depth, const RGBColor* table, int32 count) {
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  // CreateBitmap wants rows on 2-byte boundaries, just as the run-time stores them, so one-bit
  // pixels need no copy. They are inverted in place for the call and back again afterwards, hence
  // pixels must be writable. The bitmap holds no colours; BlitOneBit supplies them when drawing.
  if (depth == 1) {
    int32 bytes = CheckedProduct(RTRowBytes(width, 1), height);
    if (bytes <= 0) return nullptr;
    InvertBytes(pixels, bytes);
    HBITMAP bm = CreateBitmap(width, height, 1, 1, pixels);
    InvertBytes(pixels, bytes);
    if (bm) DCountHostObject(1);
    return bm;
  }
  uInt8 *bits = nullptr, *header = nullptr;
  HBITMAP bm = nullptr;
  if (PreparePCData(pixels, table, width, height, depth, count, &bits, &header) == kNoErr) {
    // The new bitmap takes the format of this context: the port's if there is one, else the
    // screen's, which is borrowed only for the call.
    HDC dc = static_cast<HDC>(gPort.dc);
    HDC screen = dc ? nullptr : GetDC(nullptr);
    bm = CreateDIBitmap(dc ? dc : screen, reinterpret_cast<BITMAPINFOHEADER*>(header), CBM_INIT, bits,
                        reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS);
    if (screen) ReleaseDC(nullptr, screen);
    AZDisposePtr(reinterpret_cast<Ptr>(bits));
    AZDisposePtr(reinterpret_cast<Ptr>(header));
  }
  if (!bm) {
    DbgPrintf("CreateHostData: CreatePCData failed. No hostData created.");
    return nullptr;
  }
  // Every bitmap handed out is counted, so whoever deletes it has to count it down, as DDrawBits
  // does.
  DCountHostObject(1);
  return bm;
}

Handle DIBFromHostBitmap(void* hostBitmap, void* palette) {
  BITMAP bm{};
  if (!hostBitmap || !GetObjectA(static_cast<HBITMAP>(hostBitmap), sizeof bm, &bm)) {
    DbgPrintf("GetDIBits failure");
    return nullptr;
  }
  int32 depth = bm.bmPlanes * bm.bmBitsPixel;
  // Anything deeper than eight bits is stored as 24, so a 32-bit bitmap loses its fourth byte and
  // needs no table. Below that the depth is rounded up to one the host knows, 2 becoming 4.
  depth = depth > 8 ? 24 : RoundDepth(depth);
  int32 colors = depth <= 8 ? 1 << depth : 0;
  int32 bytes = CheckedProduct(DIBRowBytes(bm.bmWidth, depth), bm.bmHeight);
  if (bytes <= 0) return nullptr;
  Handle h = AZNewHandleClear(kDIBHeaderSize + 4 * colors + bytes);
  if (!h) return nullptr;
  HDC dc = GetDC(nullptr);
  // The palette must be in the context before GetDIBits, which uses it to turn the indices of a
  // palette bitmap into colours. A null argument means the program's palette.
  HPALETTE pal = static_cast<HPALETTE>(palette ? palette : DDefaultPalette()), old = nullptr;
  if (pal) {
    old = SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
  }
  DIBMakeHeader(*h, bm.bmWidth, bm.bmHeight, depth);
  // The count makes DIBPixels find the pixels at the very offset used in the GetDIBits call below.
  reinterpret_cast<BITMAPINFOHEADER*>(*h)->biClrUsed = DWORD(colors);
  int32 got = GetDIBits(dc, static_cast<HBITMAP>(hostBitmap), 0, UINT(bm.bmHeight), *h + kDIBHeaderSize + 4 * colors,
                        reinterpret_cast<BITMAPINFO*>(*h), DIB_RGB_COLORS);
  if (old) SelectPalette(dc, old, FALSE);
  ReleaseDC(nullptr, dc);
  if (got != bm.bmHeight) {
    DbgPrintf("GetDIBits failure");
    AZDisposeHandle(h);
    return nullptr;
  }
  return h;
}

void* HostBitmapFromDIB(Handle dib) {
  // Only the presence of a header is checked; the table and pixels are taken to be as long as the
  // header says.
  if (!dib || AZGetHandleSize(dib) < kDIBHeaderSize) return nullptr;
  HDC dc = GetDC(nullptr);
  HPALETTE old = nullptr;
  if (HPALETTE pal = static_cast<HPALETTE>(DDefaultPalette())) {
    old = SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
  }
  // The result is a bitmap in the screen's format that no longer depends on the handle. It belongs
  // to the caller and is counted as a host object.
  HBITMAP bm = CreateDIBitmap(dc, reinterpret_cast<BITMAPINFOHEADER*>(*dib), CBM_INIT, DIBPixels(*dib),
                              reinterpret_cast<BITMAPINFO*>(*dib), DIB_RGB_COLORS);
  if (old) SelectPalette(dc, old, FALSE);
  ReleaseDC(nullptr, dc);
  if (bm) DCountHostObject(1);
  return bm;
}

// The rows of a 24-bit device-independent section of this size copied straight between its memory
// and run-time rows (rowBytes apart), red and blue exchanged: into the section when toSection,
// else out of it (the bytes after each row's pixels cleared). False, with nothing done, for
// any other bitmap. The run-time's sections are all top-down (NewDepthBitmap makes them; the
// host does not tell a section's row order: it answers every height positive).
bool SectionRows(HBITMAP bm, int32 width, int32 height, uInt8* rows, int32 rowBytes, bool toSection) {
  DIBSECTION ds{};
  // For a section GetObject fills the whole DIBSECTION and answers its size; for an ordinary
  // bitmap it fills only the BITMAP part and answers less, which is how the two are told apart.
  // The size and both row lengths are compared before any byte is touched.
  if (GetObjectA(bm, sizeof ds, &ds) != int(sizeof ds) || !ds.dsBm.bmBits || ds.dsBm.bmBitsPixel != 24 ||
      ds.dsBm.bmWidth != width || ds.dsBm.bmHeight != height || ds.dsBm.bmWidthBytes < width * 3 ||
      rowBytes < width * 3)
    return false;
  GdiFlush();  // drawing still queued for the section lands first
  uInt8* base = static_cast<uInt8*>(ds.dsBm.bmBits);
  for (int32 y = 0; y < height; ++y) {
    uInt8* host = base + size_t(y) * size_t(ds.dsBm.bmWidthBytes);
    uInt8* own = rows + size_t(y) * size_t(rowBytes);
    // In this direction rows is only read, which is what lets PutBits pass its constant pixels
    // here.
    if (toSection) {
      SwapRGBRow(host, own, width);
    } else {
      SwapRGBRow(own, host, width);
      if (rowBytes > width * 3) memset(own + width * 3, 0, size_t(rowBytes - width * 3));
    }
  }
  return true;
}

// The colour table of pixels read at a depth, when asked for: the program's palette at four and
// eight bits, white and black at one.
void ColorTableOut(int32 depth, RGBColor* colorTable) {
  // For one bit the order is white, black, because a set run-time bit is black; it is the reverse
  // of the host table in RunTimeTable. The caller's table needs 2, 16 or 256 entries by depth, and
  // at other depths it is left as it was.
  if (!colorTable) return;
  if (depth == 8 || depth == 4) {
    for (int32 i = 0; i < (1 << depth); ++i) colorTable[i] = DIndexToPaletteColor(i, depth);
  } else if (depth == 1) {
    colorTable[0] = kWhite;
    colorTable[1] = kBlack;
  }
}

MgErr GetPixmapBits(void* hostBitmap, int32, int32 bitmapDepth, int32* depth, const Rect* bounds, Rect* rect,
                    int32* rowBytes, int32* size, uInt8* buffer, RGBColor* colorTable) {
  // Zero in depth, rowBytes or size asks for the default, which is written back. A call with a
  // null buffer thus serves as a query: for 100 x 50 pixels at eight bits it gives 100 bytes a row
  // and a size of 5000. 16 and 32 bits are granted only for a bitmap of that same depth.
  int32 want = *depth ? *depth : bitmapDepth;
  if (!(want == 1 || want == 4 || want == 8 || want == 24 || (want == 16 && bitmapDepth == 16) ||
        (want == 32 && bitmapDepth == 32)))
    return kErrBadArg;
  if (Empty(*rect)) *rect = *bounds;
  if (!Inside(*rect, *bounds)) return kErrBadArg;
  int32 w = rect->right - rect->left, h = rect->bottom - rect->top;
  // A caller may ask for longer rows than needed, but not for shorter ones, and size must cover
  // the rows at the length chosen.
  int32 need = RTRowBytes(w, want);
  if (*rowBytes == 0) *rowBytes = need;
  if (*rowBytes < need) return kErrBadArg;
  int32 total = CheckedProduct(h, *rowBytes);
  if (total < 0) return kErrBadArg;
  if (*size == 0) *size = total;
  if (*size < total) return kErrBadArg;
  *depth = want;
  if (buffer) {
    BITMAP bm{};
    if (!hostBitmap || !GetObjectA(static_cast<HBITMAP>(hostBitmap), sizeof bm, &bm)) {
      DbgPrintf("GetObject failed!!");
      return kErrBadArg;
    }
    int32 bw = bounds->right - bounds->left, bh = bounds->bottom - bounds->top;
    // The recorded bounds must agree with the real bitmap, because the row lengths and offsets
    // below are computed from them.
    if (bw != bm.bmWidth || bh != bm.bmHeight) return kErrBadArg;
    int32 from = RoundDepth(bitmapDepth);
    // Rows of the host's length are needed to read directly into the buffer. At eight bits a width
    // of 100 qualifies with the default length, while a width of 5 does not, since its default is
    // 6 bytes and the host writes 8.
    const bool asTheHostHasThem = want == from && *rowBytes == DIBRowBytes(bw, from) && rect->top == bounds->top &&
                                  rect->left == bounds->left && rect->bottom == bounds->bottom &&
                                  rect->right == bounds->right;
    // The rows lie as the host gives them: a 24-bit section's are read row by row from its memory,
    // reordered on the way (no device context needed); others straight into the buffer.
    if (asTheHostHasThem && from == 24 &&
        SectionRows(static_cast<HBITMAP>(hostBitmap), bw, bh, buffer, *rowBytes, false)) {
      ColorTableOut(want, colorTable);
      return kNoErr;
    }
    ScreenDC screen;
    if (!screen.get()) return kErrMemFull;
    MgErr err;
    if (asTheHostHasThem) {
      if (!ReadRunTimeInto(buffer, static_cast<HBITMAP>(hostBitmap), screen.get(), bw, bh, from)) return kErrBadArg;
    } else {
      // Otherwise the whole bitmap is read into a temporary block, and the rectangle is cut out
      // and converted from there, so the cost follows the bitmap's size and not the rectangle's.
      uInt8* bits = ReadRunTime(static_cast<HBITMAP>(hostBitmap), screen.get(), bw, bh, from, &err);
      if (!bits) return err;
      IConvertBits(buffer, bits, bounds, rect, from, want, DIBRowBytes(bw, from), *rowBytes);
      AZDisposePtr(reinterpret_cast<Ptr>(bits));
    }
  }
  ColorTableOut(want, colorTable);
  return kNoErr;
}

MgErr PutBits(void* hostBitmap, int32, int32 bitmapDepth, int32 srcDepth, const Rect* bounds, const Rect* rectIn,
              int32 rowBytes, const uInt8* pixels, int32) {
  // An empty rectangle stands for the whole bitmap. The caller's rectangle is not changed, unlike
  // in GetPixmapBits.
  Rect rect = Empty(*rectIn) ? *bounds : *rectIn;
  if (!Inside(rect, *bounds) || !KnownFrom(srcDepth) || !pixels) return kErrBadArg;
  BITMAP bm{};
  if (!hostBitmap || !GetObjectA(static_cast<HBITMAP>(hostBitmap), sizeof bm, &bm)) return kErrBadArg;
  int32 bw = bounds->right - bounds->left, bh = bounds->bottom - bounds->top;
  if (bw != bm.bmWidth || bh != bm.bmHeight) return kErrBadArg;
  int32 to = RoundDepth(bitmapDepth);
  int32 w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Row lengths are checked against the source depth, because pixels still has that depth here.
  if (rowBytes < RTRowBytes(w, srcDepth) || CheckedProduct(rowBytes, h) < 0) return kErrBadArg;
  // Pixels of another depth are converted to the bitmap's, which must then be one it can hold.
  if (srcDepth != to && !KnownTo(to)) {
    DbgPrintf("PutBits: this case is not done yet so no bits put");
    return kErrBadArg;
  }
  bool whole = srcDepth == to && rect.top == bounds->top && rect.left == bounds->left &&
               rect.bottom == bounds->bottom && rect.right == bounds->right;
  // A whole 24-bit section is written row by row into its memory, reordered on the way.
  if (whole && to == 24 &&
      SectionRows(static_cast<HBITMAP>(hostBitmap), bw, bh, const_cast<uInt8*>(pixels), rowBytes, true))
    return kNoErr;
  ScreenDC screen;
  if (!screen.get()) return kErrMemFull;
  int32 hostRB = DIBRowBytes(bw, to);
  uInt8* block;
  if (whole) {
    int32 bytes = CheckedProduct(hostRB, bh);
    // Whole-bitmap writes at the bitmap's depth go through one kept scratch block of the host's
    // heap, so that a stream of frames does not take and free a bitmap's size each time.
    if (bytes <= 0) return kErrMemFull;
    if (gScratch.size() < size_t(bytes)) {
      try {
        gScratch.resize(size_t(bytes));
      } catch (...) { return kErrMemFull; }
    }
    block = gScratch.data();
    // The given rows may be shorter or longer than the host's: 6 bytes against 8 copies 6 and
    // clears 2, while 12 against 8 copies 8.
    int32 n = std::min(rowBytes, hostRB);
    for (int32 y = 0; y < bh; ++y) {
      uInt8* dst = block + size_t(y) * hostRB;
      if (to == 24) SwapRGBRow(dst, pixels + size_t(y) * rowBytes, bw);
      else memcpy(dst, pixels + size_t(y) * rowBytes, size_t(n));
      if (hostRB > n) memset(dst + n, 0, size_t(hostRB - n));
    }
  } else {
    MgErr err;
    // A partial write first reads the whole bitmap, then puts the new pixels into that copy and
    // writes everything back. Without the read, the pixels around the rectangle would be lost.
    block = ReadRunTime(static_cast<HBITMAP>(hostBitmap), screen.get(), bw, bh, to, &err);
    if (!block) return err;
    uInt8* row = nullptr;
    if (srcDepth != to) {
      row = reinterpret_cast<uInt8*>(AZNewPtrClear(RTRowBytes(w, to) + 4));
      if (!row) {
        AZDisposePtr(reinterpret_cast<Ptr>(block));
        return kErrMemFull;
      }
    }
    // Each source row is treated as a picture one pixel high whose bounds and rectangle are equal,
    // so IConvertBits works from offset zero and only one converted row is needed at a time.
    Rect one = {0, 0, 1, int16(w)};
    for (int32 y = 0; y < h; ++y) {
      const uInt8* src = pixels + size_t(y) * rowBytes;
      if (row) {
        IConvertBits(row, src, &one, &one, srcDepth, to, rowBytes, RTRowBytes(w, to));
        src = row;
      }
      // The rectangle is in the coordinates of bounds, so its distance from the top left corner of
      // bounds gives the row and the pixel within block.
      uInt8* dst = block + size_t(rect.top - bounds->top + y) * hostRB;
      PlacePixels(dst, rect.left - bounds->left, src, w, to);
    }
    if (row) AZDisposePtr(reinterpret_cast<Ptr>(row));
  }
  DIBInfo info{};
  TopDownHeader(&info, bw, bh, to);
  RunTimeTable(&info, to);
  // A whole 24-bit picture was already reordered while it was copied into the scratch block; a
  // second exchange would swap red and blue back.
  if (!(whole && to == 24)) RunTimeToHost(block, hostRB, bh, bw, to);
  int32 done = SetDIBits(screen.get(), static_cast<HBITMAP>(hostBitmap), 0, UINT(bh), block,
                         reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  // Only the partial path owns its block; the whole path used gScratch, which stays for the next
  // call.
  if (!whole) AZDisposePtr(reinterpret_cast<Ptr>(block));
  if (done != bh) {
    DbgPrintf("PutBits: SetDIBits failed");
    return kErrBadArg;
  }
  return kNoErr;
}

namespace {
// The host bitmap and record of a bitmap image: 16 for 0, 1 for another kind.
MgErr BitmapOf(ImageNumber image, void** bitmap, BitmapRec* rec) {
  if (image == 0) return kErrImageNotFound;
  ImageEntry e{};
  // Entries of other kinds, and bitmaps lacking their record or host bitmap, are refused before
  // either is used. The record is copied out for the caller, while the bitmap still belongs to the
  // image and must not be deleted.
  if (!IGetEntry(image, &e) || e.kind != ImgBitmap || !e.data1 || !e.data2) return kErrBadArg;
  *bitmap = reinterpret_cast<void*>(uintptr_t(e.data2));
  *rec = **reinterpret_cast<BitmapRec**>(uintptr_t(e.data1));
  return kNoErr;
}
}  // namespace

MgErr IGetBits(ImageNumber image, int32 ignored, int32* depth, Rect* rect, int32* rowBytes, int32* size, uInt8* buffer,
               RGBColor* colorTable) {
  void* bm = nullptr;
  BitmapRec rec{};
  // The image is checked first, so a bad image number is reported even if the other pointers are
  // null. The bounds passed on are those of the local copy of the record.
  MG_TRY(BitmapOf(image, &bm, &rec));
  if (!depth || !rect || !rowBytes || !size) return kErrBadArg;
  return GetPixmapBits(bm, ignored, int32(rec.depth), depth, &rec.bounds, rect, rowBytes, size, buffer, colorTable);
}

MgErr ISetBits(ImageNumber image, int32 ignored, int32 depth, Rect* rect, int32 rowBytes, const uInt8* pixels,
               int32 ignored2) {
  void* bm = nullptr;
  BitmapRec rec{};
  MG_TRY(BitmapOf(image, &bm, &rec));
  if (!rect) return kErrBadArg;
  // Zero means that the pixels already have the image's depth.
  if (depth == 0) depth = int32(rec.depth);
  return PutBits(bm, ignored, int32(rec.depth), depth, &rec.bounds, rect, rowBytes, pixels, ignored2);
}

void IConvertBits(uInt8* dst, const uInt8* src, const Rect* bounds, const Rect* rect, int32 from, int32 to,
                  int32 srcRowBytes, int32 dstRowBytes) {
  if (!KnownFrom(from) || !(KnownTo(to) || to == from)) {
    DBFailure("pixmap", 780, "IConvertBits: a depth it does not convert");
    return;
  }
  // src covers bounds, while dst holds just the rectangle, starting at its first pixel.
  int32 x0 = rect->left - bounds->left, y0 = rect->top - bounds->top;
  int32 w = rect->right - rect->left, h = rect->bottom - rect->top;
  const uInt8* first = src + size_t(y0) * size_t(srcRowBytes);
  // Equal depths need no conversion if the rectangle starts on a byte: at four bits, x0 4 copies
  // from offset 2, while x0 3 is 12 bits in and takes the pixel loop. The length is held to what
  // is left of the source row and to the destination row, so neither is overrun.
  if (from == to && (x0 * from) % 8 == 0) {
    int32 offset = x0 * from / 8;
    int32 n = std::min(dstRowBytes, srcRowBytes - offset);
    for (int32 y = 0; y < h; ++y)
      memcpy(dst + size_t(y) * dstRowBytes, first + size_t(y) * srcRowBytes + offset, size_t(n));
    return;
  }
  // 16 and 32 bits do not reach this line: they are accepted only when the depths are equal, and
  // then the copy above applies to every x0. The shift is therefore by 1, 4 or 8.
  uInt32 mask = to == 24 ? 0xFFFFFF : (1u << to) - 1;
  for (int32 y = 0; y < h; ++y) {
    const uInt8* s = first + size_t(y) * srcRowBytes;
    uInt8* d = dst + size_t(y) * dstRowBytes;
    for (int32 x = 0; x < w; ++x) {
      RGBColor c = ColorOf(GetPixel(s, x0 + x, from), from);
      // Pixels go from value to colour to the nearest value of the new depth as the drawing
      // manager sees it; at 24 bits the colour is the value. Bits of a destination byte beyond the
      // last pixel keep what they held before.
      uInt32 v = to == 24 ? c : DColorToHostIndex(c, to) & mask;
      PutPixel(d, x, to, v);
    }
  }
}

void RGBToGray(const RGBColor* colors, uInt8* greys, int32 count) {
  for (int32 i = 0; i < count; ++i) {
    uInt32 r = (colors[i] >> 16) & 0xFF, g = (colors[i] >> 8) & 0xFF, b = colors[i] & 0xFF;
    // The shifts weigh red 3/8, green 1/2 and blue 1/8. Each is cut off separately, so white gives
    // 31 + 63 + 127 + 31 = 252 and the sum cannot exceed a byte.
    greys[i] = uInt8((r >> 3) + (r >> 2) + (g >> 1) + (b >> 3));
  }
}

void MakeDitherMatrix(int32* out16, int32 scale) {
  static const int32 kOrder[16] = {0, 192, 48, 240, 128, 64, 176, 112, 32, 224, 16, 208, 160, 96, 144, 80};
  // The half added before the division rounds to the nearest. A scale of 256 returns the order as
  // it is, with thresholds from 0 to 240.
  for (int32 i = 0; i < 16; ++i) out16[i] = (kOrder[i] * scale + 128) / 256;
}

void DitherTo1Bit(int32 depth, const uInt8* src, uInt8* dst, int32 width, int32 rows, const RGBColor* table,
                  int32 count) {
  if (depth != 4 && depth != 8 && depth != 24) return;
  int32 thresholds[16];
  MakeDitherMatrix(thresholds, 256);
  uInt8 greys[256] = {};
  if (depth != 24 && table) RGBToGray(table, greys, std::clamp(count, 0, 256));
  int32 srcRB = RTRowBytes(width, depth), dstRB = RTRowBytes(width, 1);
  for (int32 y = 0; y < rows; ++y) {
    const uInt8* s = src + size_t(y) * srcRB;
    uInt8* d = dst + size_t(y) * dstRB;
    memset(d, 0, size_t(dstRB));
    // Four thresholds serve each row, and the pattern repeats every four rows and columns.
    const int32* t = thresholds + 4 * (y % 4);
    for (int32 x = 0; x < width; ++x) {
      int32 grey;
      if (depth == 24) {
        const uInt8* p = s + 3 * x;
        // The same weights as in RGBToGray, taken from bytes lying red, green, blue.
        grey = (p[2] >> 3) + (p[1] >> 1) + (p[0] >> 2) + (p[0] >> 3);
      } else if (depth == 8) {
        grey = greys[s[x]];
      } else {
        grey = greys[(x & 1) ? s[x >> 1] & 15 : s[x >> 1] >> 4];
      }
      // At four bits two neighbouring pixels share a threshold, so only columns 0 and 2 of the
      // matrix are used: x 5 gives 4 % 4 = 0.
      int32 column = depth == 4 ? (x & ~1) % 4 : x % 4;
      // A set bit is black, so darker pixels pass more thresholds. Black, 0, is at or below all of
      // them and gives solid black; white, 252, is above the highest, 240, and sets nothing.
      if (grey <= t[column]) d[x >> 3] = uInt8(d[x >> 3] | (0x80 >> (x & 7)));
    }
  }
}

void ColorTableToRGB(const RTColorEntry* table, int32 count, RGBColor* out) {
  // The low eight bits of each component are dropped: 0x80FF gives 0x80.
  for (int32 i = 0; i < count; ++i)
    out[i] = RGBColor(table[i].red >> 8) << 16 | RGBColor(table[i].green >> 8) << 8 | RGBColor(table[i].blue >> 8);
}

int32 DCopyBitsRecordValid(const CopyBitsRec* rec) {
  int32 d = rec->depth;
  if (d != 1 && d != 4 && d != 8 && d != 24) return 0;
  int32 w = rec->src.right - rec->src.left, h = rec->src.bottom - rec->src.top;
  int32 dw = rec->dst.right - rec->dst.left, dh = rec->dst.bottom - rec->dst.top;
  // The limit on the sides keeps the row length calculation within 32 bits.
  if (w < 1 || h < 1 || w > 0x7FFF || h > 0x7FFF || dw < 1 || dh < 1 || dw > 0x7FFF || dh > 0x7FFF) return 0;
  // At eight bits this allows at most 256 entries, the size of the table DDrawBits keeps on its
  // stack, which is why that function calls this check before it converts any colours.
  if (d < 24 && rec->colorCount > (1u << d)) return 0;
  // The pixel data must be as long as the rows require: 5 x 10 pixels at eight bits need 6 * 10 =
  // 60 bytes.
  int64_t need = int64_t(RTRowBytes(w, d)) * h;
  return need <= int64_t(rec->byteCount) ? 1 : 0;
}

void DSetDithering(int32 screen, int32 printer) {
  // Setting both here also stops ReadDitherPrefs from reading the configuration later on.
  gDither = screen ? 1 : 0;
  gPrinterDither = printer ? 1 : 0;
}

void DSetForeignPalette(int32 on) { gForeignPalette = on ? 1 : 0; }

int32 DDrawBits(void* record, void* colorTable, void* pixelsArg) {
  if (!record || !pixelsArg) return 0;
  // The record is copied out, so the caller's need not be aligned. The function answers 0 on every
  // path, drawn or not.
  CopyBitsRec rec;
  memcpy(&rec, record, sizeof rec);
  if (rec.fore == kTransparent && rec.back == kTransparent) return 0;
  if (gPort.recording) return 0;
  if (rec.src.right - rec.src.left < 1 || rec.src.bottom - rec.src.top < 1) {
    DbgPrintf("DDrawBits: width &/or height <= 0. Can't create pcdata.");
    return 0;
  }
  if (!DCopyBitsRecordValid(&rec)) {
    DbgPrintf("DDrawBits: a bit-copy record that does not hold together");
    return 0;
  }
  uInt8* pixels = static_cast<uInt8*>(pixelsArg);
  RGBColor fore = DChooseBWColor(rec.fore, kBlack, 1), back = DChooseBWColor(rec.back, kWhite, 0);
  int32 width = rec.src.right - rec.src.left, height = rec.src.bottom - rec.src.top;
  int32 dw = rec.dst.right - rec.dst.left, dh = rec.dst.bottom - rec.dst.top;
  int32 depth = rec.depth, count = rec.colorCount;
  RGBColor rgb[256];
  const RGBColor* table = nullptr;
  if (colorTable && depth <= 8 && count > 0) {
    ColorTableToRGB(static_cast<const RTColorEntry*>(colorTable), count, rgb);
    table = rgb;
  } else {
    // A zero count goes with the null table, for which PreparePCData chooses the count and colours
    // by depth.
    count = 0;
  }
  ReadDitherPrefs();
  uInt8* dither = nullptr;
  // Dithering applies when deeper pixels go to a one-bit port, and the printer's preference is
  // taken when outOfList is set.
  if (depth > 1 && gPort.depth == 1 && (gPort.outOfList ? gPrinterDither : gDither)) {
    // The size is counted in bits with the width rounded up to 16, which matches RTRowBytes: a
    // width of 17 gives 32 bits or 4 bytes a row. If the memory cannot be had, the picture is
    // drawn without dithering.
    int32 bytes = CheckedProduct((width + 15) & ~15, height);
    dither = bytes > 0 ? reinterpret_cast<uInt8*>(AZNewPtrClear(bytes / 8 + 2)) : nullptr;
    if (dither) {
      DitherTo1Bit(depth, pixels, dither, width, height, table, count);
      // From here on the picture is an ordinary one-bit one, drawn in fore and back; the old table
      // no longer applies.
      pixels = dither;
      depth = 1;
      table = nullptr;
      count = 2;
    }
  }
  HDC dc = static_cast<HDC>(gPort.dc);
  // Port coordinates less the port's origin give those of the device context.
  RECT d = {rec.dst.left - gPort.originH, rec.dst.top - gPort.originV, rec.dst.right - gPort.originH,
            rec.dst.bottom - gPort.originV};
  // One-bit pictures need a bitmap, because BlitOneBit gives them their colours and transparency.
  // With a foreign palette only pictures deeper than eight bits on an eight-bit port take that
  // way, without one only unscaled pictures do. An eight-bit icon of 32 x 32 drawn at 64 x 64
  // therefore goes through StretchDIBits.
  bool hostPath = depth == 1 || (gForeignPalette && depth > 8 && gPort.depth == 8) ||
                  (!gForeignPalette && width == dw && height == dh);
  if (!dc) {
    DBFailure("pixmap", 1082, "DDrawBits: no device context");
  } else if (!hostPath) {
    uInt8 *bits = nullptr, *header = nullptr;
    if (PreparePCData(pixels, table, width, height, depth, count, &bits, &header) == kNoErr) {
      // In this mode rows and columns left out when shrinking are simply dropped rather than
      // combined with their neighbours.
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchDIBits(dc, d.left, d.top, dw, dh, 0, 0, width, height, bits, reinterpret_cast<BITMAPINFO*>(header),
                    DIB_RGB_COLORS, SRCCOPY);
      AZDisposePtr(reinterpret_cast<Ptr>(bits));
      AZDisposePtr(reinterpret_cast<Ptr>(header));
    }
  } else if (HBITMAP bm = static_cast<HBITMAP>(CreateHostData(pixels, width, height, depth, table, count))) {
    HDC mem = CreateCompatibleDC(dc);
    if (mem) {
      HGDIOBJ old = SelectObject(mem, bm);
      // BlitOneBit changes both colours of the port's context, so they are kept here and set back
      // after the copy.
      COLORREF text = GetTextColor(dc), bk = GetBkColor(dc);
      SetStretchBltMode(dc, COLORONCOLOR);
      if (depth == 1) BlitOneBit(dc, d, mem, width, height, fore, back);
      else StretchBlt(dc, d.left, d.top, dw, dh, mem, 0, 0, width, height, SRCCOPY);
      SetTextColor(dc, text);
      SetBkColor(dc, bk);
      // The bitmap must be out of the memory context before that is deleted, since the host does
      // not delete a bitmap that is still selected.
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    DeleteObject(bm);
    // Balances the count made in CreateHostData.
    DCountHostObject(-1);
  }
  if (dither) AZDisposePtr(reinterpret_cast<Ptr>(dither));
  return 0;
}

}  // extern "C"
