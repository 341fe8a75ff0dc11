// Pixel maps: reading and writing bitmap pixels at every depth, depth conversion, the ordered
// dither, bit-copy records drawn onto offscreens of each depth, and records from stored pictures
// that do not hold together.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "mgsource/pixeltest.h"
#include "pixmap.h"

namespace {

using pixeltest::PixelTest;

TEST(PixelRows, RowLengthsAndHeaderHelpers) {
  static const struct Case {
    int32 width, depth, rt, host;
    // clang-format off
  } kCases[] = {
      {1, 1, 2, 4}, {16, 1, 2, 4}, {17, 1, 4, 4}, {33, 1, 6, 8}, {3, 4, 2, 4}, {5, 8, 6, 8}, {3, 24, 10, 12}, {2, 16, 4, 4},
  };
  // clang-format on
  for (const Case& c : kCases) {
    EXPECT_EQ(RTRowBytes(c.width, c.depth), c.rt) << c.width << "@" << c.depth;
    EXPECT_EQ(DIBRowBytes(c.width, c.depth), c.host) << c.width << "@" << c.depth;
  }
  uInt8 header[40 + 1024] = {};
  DIBMakeHeader(header, 10, 3, 5);
  const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(header);
  EXPECT_EQ(h->biBitCount, 8);  // rounded up
  EXPECT_EQ(h->biSizeImage, 36u);
  EXPECT_EQ(DIBNumColors(header), 256);
  EXPECT_EQ(DIBColorTableSize(header), 1024);
  EXPECT_EQ(DIBPixels(header), header + 40 + 1024);
  DIBMakeHeader(header, 10, 3, 24);
  EXPECT_EQ(DIBNumColors(header), 0);
  // A stored (big-endian) header comes back to host order; one whose size is not 40 is refused.
  DIBMakeHeader(header, 0x0102, 3, 1);
  uInt8 stored[40];
  memcpy(stored, header, 40);
  for (int32 i : {0, 4, 8, 16, 20, 24, 28, 32, 36})
    std::swap(stored[i], stored[i + 3]), std::swap(stored[i + 1], stored[i + 2]);
  std::swap(stored[12], stored[13]);
  std::swap(stored[14], stored[15]);
  ASSERT_EQ(DIBSwapHeader(stored), kNoErr);
  EXPECT_EQ(memcmp(stored, header, 40), 0);
  testkit::ClearAlerts();
  stored[0] = 41;
  uInt8 before[40];
  memcpy(before, stored, 40);
  EXPECT_EQ(DIBSwapHeader(stored), kErrBadArg);
  EXPECT_EQ(memcmp(stored, before, 40), 0);
  uInt32 words[2] = {0x01020304, 0xA0B0C0D0};
  DIBSwapWords(words, 2);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0xD0C0B0A0u);
}

TEST(PixelConversion, GreysDitherMatrixAndColourTables) {
  RGBColor colors[] = {0xFFFFFF, 0x000000, 0x808080, 0x0000FF};
  uInt8 greys[4];
  RGBToGray(colors, greys, 4);
  EXPECT_EQ(greys[0], 252);
  EXPECT_EQ(greys[1], 0);
  EXPECT_EQ(greys[2], 16 + 32 + 64 + 16);
  EXPECT_EQ(greys[3], 31);
  int32 m[16];
  MakeDitherMatrix(m, 256);
  static const int32 kMatrix[16] = {0, 192, 48, 240, 128, 64, 176, 112, 32, 224, 16, 208, 160, 96, 144, 80};
  for (int32 i = 0; i < 16; ++i) EXPECT_EQ(m[i], kMatrix[i]) << i;
  MakeDitherMatrix(m, 128);
  EXPECT_EQ(m[1], 96);
  EXPECT_EQ(m[15], 40);
  RTColorEntry table[2] = {{0, 0xFFFF, 0x8080, 0x0101}, {1, 0x1234, 0, 0xFF00}};
  RGBColor rgb[2];
  ColorTableToRGB(table, 2, rgb);
  EXPECT_EQ(rgb[0], 0xFF8001u);
  EXPECT_EQ(rgb[1], 0x1200FFu);
}

TEST(PixelConversion, TheOrderedDitherOfGrey126AndOfFourBitPairs) {
  // Eight pixels of an 8-bit row whose table colour has grey 126, four rows.
  RGBColor table[1] = {0x7E7E7E + 0x020000};  // (0x80 >> 3) + (0x80 >> 2) + (0x7E >> 1) + (0x7E >> 3) = 126
  uInt8 g;
  RGBToGray(table, &g, 1);
  ASSERT_EQ(g, 126);
  uInt8 src[8 * 4] = {};
  uInt8 dst[2 * 4];
  memset(dst, 0xEE, sizeof dst);
  DitherTo1Bit(8, src, dst, 8, 4, table, 1);
  // Row 0: black in columns 1 and 3 (thresholds 192, 240), white in 0 and 2 (0, 48).
  static const uInt8 kRows[4] = {0x55, 0xAA, 0x55, 0xAA};
  EXPECT_EQ(dst[0], kRows[0]);
  EXPECT_EQ(dst[1], 0);  // the row's pad byte
  // Row 1 thresholds 128, 64, 176, 112: black in 0 and 2.
  EXPECT_EQ(dst[2], 0xAA);
  EXPECT_EQ(dst[4], kRows[2]);  // row 2: 32, 224, 16, 208
  EXPECT_EQ(dst[6], kRows[3]);  // row 3: 160, 96, 144, 80
  // Four bits: both pixels of a byte take the threshold of its even column, so grey 40 gives
  // white, white (threshold 0), black, black (48) where eight bits give white, black, black, black.
  RGBColor dark[1] = {0x282828};
  uInt8 nibbles[2] = {0x00, 0x00}, one[2], bytes[4] = {}, eight[2];
  DitherTo1Bit(4, nibbles, one, 4, 1, dark, 1);
  EXPECT_EQ(one[0], 0x30);
  DitherTo1Bit(8, bytes, eight, 4, 1, dark, 1);
  EXPECT_EQ(eight[0], 0x70);
  // 24 bits, odd width: rows are read at their padded length.
  uInt8 rgb[2 * 4] = {0, 0, 0, 255, 255, 255, 255, 255};
  DitherTo1Bit(24, rgb, one, 1, 2, nullptr, 0);
  EXPECT_EQ(one[0], 0x80);
}

TEST_F(PixelTest, IConvertBitsTable) {
  // A 16-bit 5-5-5 pixel 0x4210 is 16 in every channel: 0x84 at 8 bits.
  uInt8 src16[2] = {0x42, 0x10}, out[4] = {};
  Rect one{0, 0, 1, 1};
  IConvertBits(out, src16, &one, &one, 16, 24, 2, 4);
  EXPECT_EQ(out[0], 0x84);
  EXPECT_EQ(out[1], 0x84);
  EXPECT_EQ(out[2], 0x84);
  // 32 bits as the word lies (blue, green, red, unused) to 24.
  uInt8 src32[4] = {0x11, 0x22, 0x33, 0}, o24[4] = {};
  IConvertBits(o24, src32, &one, &one, 32, 24, 4, 4);
  EXPECT_EQ(o24[0], 0x33);
  EXPECT_EQ(o24[2], 0x11);
  // A rect starting inside a byte of one-bit rows, converted to 8 bits: 0 white, 1 black.
  uInt8 bits[2] = {0x5A, 0x00};  // 0101 1010
  Rect bounds{0, 0, 1, 16}, part{0, 1, 1, 6};
  uInt8 o8[6];
  memset(o8, 0xEE, sizeof o8);
  IConvertBits(o8, bits, &bounds, &part, 1, 8, 2, 6);
  uInt8 white = DColorToHostIndex(kWhite, 8), black = DColorToHostIndex(kBlack, 8);
  const uInt8 kWant[5] = {black, white, black, black, white};
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(o8[i], kWant[i]) << i;
  EXPECT_EQ(o8[5], 0xEE);
  // Equal depths on a byte boundary copy no more than the source row holds.
  uInt8 row[4] = {1, 2, 3, 4}, copy[8];
  memset(copy, 0xEE, sizeof copy);
  Rect b4{0, 0, 1, 4}, tail{0, 2, 1, 4};
  IConvertBits(copy, row, &b4, &tail, 8, 8, 4, 8);
  EXPECT_EQ(copy[0], 3);
  EXPECT_EQ(copy[1], 4);
  EXPECT_EQ(copy[2], 0xEE);
  // A depth it cannot convert is an internal failure that writes nothing.
  testkit::ClearAlerts();
  IConvertBits(copy, row, &b4, &b4, 2, 8, 4, 8);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(copy[2], 0xEE);
}

// Pixels for a w x h bitmap at a depth, each pixel value drawn from a list that round-trips.
std::vector<uInt8> Pattern(int32 w, int32 h, int32 depth) {
  std::vector<uInt8> v(size_t(RTRowBytes(w, depth) * h), 0);
  int32 rb = RTRowBytes(w, depth);
  for (int32 y = 0; y < h; ++y)
    for (int32 x = 0; x < w; ++x) {
      int32 k = x * 7 + y * 3;
      uInt8* row = v.data() + y * rb;
      switch (depth) {
        case 1:
          if (k % 3 == 0) row[x >> 3] |= uInt8(0x80 >> (x & 7));
          break;
        case 4: row[x >> 1] |= uInt8((k % 16) << ((x & 1) ? 0 : 4)); break;
        case 8: row[x] = uInt8(k % kColorTableEntries); break;
        case 24:
          row[3 * x] = uInt8(k * 5);
          row[3 * x + 1] = uInt8(k * 11);
          row[3 * x + 2] = uInt8(k * 13);
          break;
      }
    }
  return v;
}

TEST_F(PixelTest, EveryDepthRoundTripsThroughISetBitsAndIGetBits) {
  for (int32 depth : {1, 4, 8, 24}) {
    SCOPED_TRACE(depth);
    const int32 w = 13, h = 5;
    ImageNumber n = Port(w, h, depth, false);
    std::vector<uInt8> in = Pattern(w, h, depth);
    Rect all{};
    EXPECT_EQ(ISetBits(n, 0, depth, &all, RTRowBytes(w, depth), in.data(), 0), kNoErr);
    int32 d = 0, rb = 0, size = 0;
    Rect r{};
    std::vector<uInt8> out(in.size() + 8, 0xCD);
    RGBColor table[256];
    ASSERT_EQ(IGetBits(n, 0, &d, &r, &rb, &size, out.data(), table), kNoErr);
    EXPECT_EQ(d, depth);
    EXPECT_EQ(rb, RTRowBytes(w, depth));
    EXPECT_EQ(size, rb * h);
    EXPECT_EQ(r.right, w);
    // Pad bits of a row are not pixels: compare pixel by pixel.
    for (int32 y = 0; y < h; ++y) {
      int32 bytes = depth * w / 8;
      EXPECT_EQ(memcmp(out.data() + y * rb, in.data() + y * rb, size_t(bytes)), 0) << "row " << y;
    }
    EXPECT_EQ(out[size_t(size)], 0xCD);
    if (depth == 1) {
      EXPECT_EQ(table[0], kWhite);
      EXPECT_EQ(table[1], kBlack);
    }
  }
}

// 24-bit rows of widths around the sixteen-pixel steps of the reordering: what ISetBits writes
// lies in the host bitmap as blue, green, red, and IGetBits gives the red, green, blue rows back
// with the row padding cleared.
TEST_F(PixelTest, TwentyFourBitRowsCrossAsBlueGreenRedEveryWidth) {
  for (int32 w : {1, 13, 16, 17, 33, 50}) {
    SCOPED_TRACE(w);
    const int32 h = 3, rb = RTRowBytes(w, 24);
    ImageNumber n = Port(w, h, 24, false);
    std::vector<uInt8> in(size_t(rb * h));
    for (size_t i = 0; i < in.size(); ++i) in[i] = uInt8(i * 37 + 11);
    Rect all{};
    ASSERT_EQ(ISetBits(n, 0, 24, &all, rb, in.data(), 0), kNoErr);
    ImageEntry e{};
    ASSERT_TRUE(IGetEntry(n, &e));
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD none[4];
    } info{};
    info.h = {sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const int32 hostRB = (w * 3 + 3) & ~3;
    std::vector<uInt8> host(size_t(hostRB * h));
    HDC dc = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(dc, reinterpret_cast<HBITMAP>(uintptr_t(e.data2)), 0, UINT(h), host.data(),
                        reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
              h);
    ReleaseDC(nullptr, dc);
    int32 wrong = 0;
    for (int32 y = 0; y < h; ++y)
      for (int32 x = 0; x < w; ++x)
        for (int32 k = 0; k < 3; ++k)
          wrong += host[size_t(y * hostRB + x * 3 + k)] != in[size_t(y * rb + x * 3 + 2 - k)];
    EXPECT_EQ(wrong, 0);
    int32 d = 0, outRB = 0, size = 0;
    Rect r{};
    std::vector<uInt8> out(size_t(rb * h) + 8, 0xCD);
    ASSERT_EQ(IGetBits(n, 0, &d, &r, &outRB, &size, out.data(), nullptr), kNoErr);
    ASSERT_EQ(outRB, rb);
    for (int32 y = 0; y < h; ++y) {
      EXPECT_EQ(memcmp(out.data() + y * rb, in.data() + y * rb, size_t(w * 3)), 0) << "row " << y;
      for (int32 pad = w * 3; pad < rb; ++pad) EXPECT_EQ(out[size_t(y * rb + pad)], 0) << "row " << y;
    }
    EXPECT_EQ(out[size_t(size)], 0xCD);
  }
}

TEST_F(PixelTest, PartRectanglesAndOtherDepthsArePutThroughTheConversion) {
  // 8-bit pixels into a 20 x 10 rectangle of a 100 x 100 8-bit bitmap change only that rectangle.
  ImageNumber n = Port(100, 100, 8, false);
  std::vector<uInt8> red(20 * 10, DColorToHostIndex(0xFF0000, 8));
  Rect part{30, 40, 40, 60};
  ASSERT_EQ(ISetBits(n, 0, 8, &part, 20, red.data(), 0), kNoErr);
  int32 d = 24, rb = 0, size = 0;
  Rect all{};
  std::vector<uInt8> px(100 * 100 * 3);
  ASSERT_EQ(IGetBits(n, 0, &d, &all, &rb, &size, px.data(), nullptr), kNoErr);
  for (int32 y = 0; y < 100; ++y)
    for (int32 x = 0; x < 100; ++x) {
      const uInt8* p = px.data() + y * rb + 3 * x;
      bool inside = y >= 30 && y < 40 && x >= 40 && x < 60;
      uInt32 c = uInt32(p[0]) << 16 | p[1] << 8 | p[2];
      ASSERT_EQ(c, inside ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
    }
  // 4-bit pixels into a rectangle narrower than a 4-bit bitmap, starting on an odd column.
  ImageNumber four = Port(9, 3, 4, false);
  uInt8 nib[2] = {0x21, 0x30};  // host indexes 2, 1, 3
  Rect strip{1, 3, 2, 6};
  ASSERT_EQ(ISetBits(four, 0, 4, &strip, 2, nib, 0), kNoErr);
  d = 4, rb = 0, size = 0;
  all = Rect{};
  uInt8 got[3 * 6];
  ASSERT_EQ(IGetBits(four, 0, &d, &all, &rb, &size, got, nullptr), kNoErr);
  uInt8 w4 = DColorToHostIndex(kWhite, 4);
  uInt8 row1[9] = {w4, w4, w4, 2, 1, 3, w4, w4, w4};
  for (int32 x = 0; x < 9; ++x) EXPECT_EQ((got[rb + x / 2] >> ((x & 1) ? 0 : 4)) & 15, row1[x]) << x;
  // 24-bit pixels put into a 1-bit bitmap become black and white.
  ImageNumber mono = Port(16, 1, 1, false);
  uInt8 rgb[6] = {0, 0, 0, 255, 255, 255};
  Rect two{0, 4, 1, 6};
  ASSERT_EQ(ISetBits(mono, 0, 24, &two, 6, rgb, 0), kNoErr);
  d = 1, rb = 0, size = 0;
  all = Rect{};
  uInt8 bits[2] = {};
  ASSERT_EQ(IGetBits(mono, 0, &d, &all, &rb, &size, bits, nullptr), kNoErr);
  EXPECT_EQ(bits[0], 0x08);
  EXPECT_EQ(bits[1], 0x00);
}

TEST_F(PixelTest, ArgumentsThatDoNotFitAreRefusedAndTheBufferIsUntouched) {
  ImageNumber n = Port(8, 4, 24, false);
  ImageNumber icon = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon1, 0, &icon), kNoErr);
  static const struct Case {
    const char* what;
    int32 depth;
    Rect rect;
    int32 rowBytes, size;
    MgErr err;
  } kCases[] = {
      {"depth 2", 2, {0, 0, 4, 8}, 0, 0, kErrBadArg},
      {"depth 16 of a 24-bit bitmap", 16, {0, 0, 4, 8}, 0, 0, kErrBadArg},
      {"depth 32 of a 24-bit bitmap", 32, {0, 0, 4, 8}, 0, 0, kErrBadArg},
      {"rect past the bounds", 24, {0, 0, 5, 8}, 0, 0, kErrBadArg},
      {"rect left of the bounds", 24, {0, -1, 4, 8}, 0, 0, kErrBadArg},
      {"row bytes one short", 24, {0, 0, 4, 8}, 23, 0, kErrBadArg},
      {"size one short", 24, {0, 0, 4, 8}, 24, 95, kErrBadArg},
      {"rows times row bytes past 2^31", 24, {0, 0, 4, 8}, 0x40000000, 0, kErrBadArg},
      {"exact fit", 24, {0, 0, 4, 8}, 24, 96, kNoErr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uInt8> buf(200, 0xA5);
    int32 d = c.depth, rb = c.rowBytes, size = c.size;
    Rect r = c.rect;
    EXPECT_EQ(IGetBits(n, 0, &d, &r, &rb, &size, buf.data(), nullptr), c.err);
    if (c.err != kNoErr) {
      for (uInt8 b : buf) ASSERT_EQ(b, 0xA5);
      EXPECT_EQ(ISetBits(n, 0, c.depth, &r, c.rowBytes, buf.data(), 0), c.depth == 24 && c.size ? kNoErr : kErrBadArg);
    }
  }
  int32 d = 0, rb = 0, size = 0;
  Rect r{};
  uInt8 b[4];
  EXPECT_EQ(IGetBits(0, 0, &d, &r, &rb, &size, b, nullptr), kErrImageNotFound);
  EXPECT_EQ(IGetBits(icon, 0, &d, &r, &rb, &size, b, nullptr), kErrBadArg);
  EXPECT_EQ(ISetBits(0, 0, 24, &r, 0, b, 0), kErrImageNotFound);
  EXPECT_EQ(ISetBits(icon, 0, 24, &r, 0, b, 0), kErrBadArg);
  (void)IDispose(icon);
}

// ---- Bit copies ----

struct Record {
  CopyBitsRec rec;
  std::vector<RTColorEntry> table;
  std::vector<uInt8> pixels;
};

RTColorEntry Entry(uInt16 i, RGBColor c) {
  auto ch = [](uInt32 v) { return uInt16(v << 8 | v); };
  return RTColorEntry{i, ch((c >> 16) & 0xFF), ch((c >> 8) & 0xFF), ch(c & 0xFF)};
}

// A 4 x 2 bitmap of the four colours {black, white, red, blue} in the order B W R B / W B W R
// at a depth (1 bit: red and blue as black), drawn to (1, 2).
Record Source(int32 depth) {
  static const RGBColor kColors[8] = {kBlack, kWhite, 0xFF0000, 0x0000FF, kWhite, kBlack, kWhite, 0xFF0000};
  Record r{};
  r.rec.src = {0, 0, 2, 4};
  r.rec.dst = {2, 1, 4, 5};
  r.rec.depth = uInt16(depth);
  r.rec.fore = kBlack;
  r.rec.back = kWhite;
  int32 rb = RTRowBytes(4, depth);
  r.pixels.assign(size_t(rb * 2), 0);
  r.rec.byteCount = uInt32(r.pixels.size());
  if (depth == 4 || depth == 8) {
    static const RGBColor kTable[4] = {kBlack, kWhite, 0xFF0000, 0x0000FF};
    for (uInt16 i = 0; i < 4; ++i) r.table.push_back(Entry(i, kTable[i]));
    r.rec.colorCount = 4;
  }
  for (int32 i = 0; i < 8; ++i) {
    int32 x = i % 4, y = i / 4;
    uInt8* row = r.pixels.data() + y * rb;
    RGBColor c = kColors[i];
    int32 index = c == kBlack ? 0 : c == kWhite ? 1 : c == 0xFF0000 ? 2 : 3;
    if (depth == 1 && c != kWhite) row[x >> 3] |= uInt8(0x80 >> x);
    if (depth == 4) row[x >> 1] |= uInt8(index << ((x & 1) ? 0 : 4));
    if (depth == 8) row[x] = uInt8(index);
    if (depth == 24) {
      row[3 * x] = uInt8(c >> 16);
      row[3 * x + 1] = uInt8(c >> 8);
      row[3 * x + 2] = uInt8(c);
    }
  }
  return r;
}

TEST_F(PixelTest, BitCopiesOfEachSourceDepthOntoOffscreensOfEachDepth) {
  for (int32 dstDepth : {1, 8, 24}) {
    for (int32 srcDepth : {1, 4, 8, 24}) {
      SCOPED_TRACE(testing::Message() << srcDepth << " onto " << dstDepth);
      Port(8, 6, dstDepth);
      Record s = Source(srcDepth);
      (void)DCopyBits(&s.rec, s.table.empty() ? nullptr : s.table.data(), s.pixels.data());
      std::vector<uInt32> px = drawtest::ReadPort(8, 6);
      static const RGBColor kColors[8] = {kBlack, kWhite, 0xFF0000, 0x0000FF, kWhite, kBlack, kWhite, 0xFF0000};
      for (int32 y = 0; y < 6; ++y)
        for (int32 x = 0; x < 8; ++x) {
          RGBColor want = kWhite;
          if (x >= 1 && x < 5 && y >= 2 && y < 4) {
            want = kColors[(y - 2) * 4 + (x - 1)];
            if (srcDepth == 1 || dstDepth == 1) want = want == kWhite ? kWhite : kBlack;
          }
          ASSERT_EQ(px[size_t(y * 8 + x)], want) << x << "," << y;
        }
      ISetPort(0, nullptr);
    }
  }
}

TEST_F(PixelTest, OneBitCopiesWithOneColourTransparentLeaveTheOtherPixels) {
  Port(8, 4, 24);
  // Paint the port blue first, through a copy of a 24-bit bitmap.
  Record fill{};
  fill.rec = {8 * 4 * 3, {0, 0, 4, 8}, {0, 0, 4, 8}, 24, kBlack, kWhite, 0, 0};
  fill.pixels.assign(8 * 4 * 3, 0);
  for (int32 i = 0; i < 32; ++i) fill.pixels[size_t(3 * i + 2)] = 0xFF;
  (void)DCopyBits(&fill.rec, nullptr, fill.pixels.data());
  Record s = Source(1);
  s.rec.fore = 0xFF0000;
  s.rec.back = kTransparent;
  (void)DCopyBits(&s.rec, nullptr, s.pixels.data());
  s.rec.dst = {0, 1, 1, 5};
  s.rec.src = {0, 0, 1, 4};
  s.rec.fore = kTransparent;
  s.rec.back = 0x00FF00;
  (void)DCopyBits(&s.rec, nullptr, s.pixels.data());
  std::vector<uInt32> px = drawtest::ReadPort(8, 4);
  // Row 0 from the back-only copy: the clear bit (column 2 of the source, x = 2) turns green.
  static const uInt32 kRow0[8] = {0xFF, 0xFF, 0x00FF00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int32 x = 0; x < 8; ++x) EXPECT_EQ(px[size_t(x)], kRow0[x]) << x;
  // Rows 2 and 3 from the fore-only copy: set bits red, clear bits still blue.
  static const bool kSet[8] = {true, false, true, true, false, true, false, true};
  for (int32 i = 0; i < 8; ++i) {
    int32 x = 1 + i % 4, y = 2 + i / 4;
    EXPECT_EQ(px[size_t(y * 8 + x)], kSet[i] ? 0xFF0000u : 0x0000FFu) << x << "," << y;
  }
  // Both colours transparent draws nothing.
  s.rec.fore = s.rec.back = kTransparent;
  s.rec.dst = {0, 0, 4, 8};
  (void)DCopyBits(&s.rec, nullptr, s.pixels.data());
  EXPECT_EQ(drawtest::ReadPort(8, 4), px);
}

TEST_F(PixelTest, DitheringTurnsDeepCopiesToOneBitThePatternOfTheirGreys) {
  Port(8, 4, 1);
  DSetDithering(1, 0);
  Record s{};
  s.rec = {8 * 4 * 3, {0, 0, 4, 8}, {0, 0, 4, 8}, 24, kBlack, kWhite, 0, 0};
  s.pixels.assign(8 * 4 * 3, 0x80);  // grey 128
  (void)DCopyBits(&s.rec, nullptr, s.pixels.data());
  DSetDithering(0, 0);
  std::vector<uInt32> px = drawtest::ReadPort(8, 4);
  // Thresholds at grey 128: row 0 black in columns 1 and 3, row 1 in 0 and 2 (128 <= 128), and so on.
  static const char* kRows[4] = {".X.X.X.X", "X.X.X.X.", ".X.X.X.X", "X.X.X.X."};
  for (int32 y = 0; y < 4; ++y)
    for (int32 x = 0; x < 8; ++x)
      EXPECT_EQ(px[size_t(y * 8 + x)], kRows[y][x] == 'X' ? kBlack : kWhite) << x << "," << y;
}

TEST_F(PixelTest, RecordsThatDoNotHoldTogetherDrawNothing) {
  Port(8, 4, 24);
  std::vector<uInt32> before = drawtest::ReadPort(8, 4);
  static const struct Case {
    const char* what;
    uInt32 byteCount;
    int16 right, bottom;
    uInt16 depth, colors;
  } kCases[] = {
      {"byte count one short", 4 * 2 - 1, 4, 2, 8, 4},
      {"depth 2", 100, 4, 2, 2, 0},
      {"depth 16", 100, 4, 2, 16, 0},
      {"depth 32", 100, 4, 2, 32, 0},
      {"257 colours", 100, 4, 2, 8, 257},
      {"17 colours at 4 bits", 100, 4, 2, 4, 17},
      {"width 0", 100, 0, 2, 8, 0},
      {"height 0x8000", 0xFFFFFFFF, 4, int16(0x8000), 8, 0},
      // 98302 row bytes x 32767 rows: past 2^31, where a signed 32-bit product would go negative.
      {"rows x row bytes past 2^31", 0x10000, 0x7FFF, 0x7FFF, 24, 0},
  };
  std::vector<uInt8> pixels(64, 0);  // all black: anything drawn shows
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CopyBitsRec rec{c.byteCount, {0, 0, c.bottom, c.right}, {0, 0, 4, 8}, c.depth, kBlack, kWhite, c.colors, 0};
    EXPECT_EQ(DCopyBitsRecordValid(&rec), 0);
    (void)DCopyBits(&rec, nullptr, pixels.data());
    EXPECT_EQ(drawtest::ReadPort(8, 4), before);
  }
  // The same record with the exact byte count draws.
  CopyBitsRec rec{8, {0, 0, 2, 4}, {0, 0, 2, 4}, 8, kBlack, kWhite, 0, 0};
  EXPECT_EQ(DCopyBitsRecordValid(&rec), 1);
}

TEST_F(PixelTest, APicturePortKeepsNoBitCopyAndDrawsNothing) {
  Port(8, 4, 24);
  std::vector<uInt32> before = drawtest::ReadPort(8, 4);
  gPort.recording = 1;
  Record s = Source(24);
  (void)DCopyBits(&s.rec, nullptr, s.pixels.data());
  gPort.recording = 0;
  EXPECT_EQ(drawtest::ReadPort(8, 4), before);
}

}  // namespace
