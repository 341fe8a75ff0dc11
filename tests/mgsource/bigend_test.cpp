// The bounded big-endian cursors: round trips, and every short read or write refused untouched.
#include "bigend.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Writes one of each kind of value; used with a counting writer and a real one.
MgErr WriteSample(BEWriter& w) {
  static const uInt8 name[] = {3, 'a', 'b', 'c'};
  MG_TRY(w.U8(0x81));
  MG_TRY(w.I8(-2));
  MG_TRY(w.U16(0x1234));
  MG_TRY(w.I16(-3));
  MG_TRY(w.U32(0xA1B2C3D4));
  MG_TRY(w.I32(-4));
  MG_TRY(w.U64(0x0102030405060708ull));
  MG_TRY(w.PasStr(name));
  MG_TRY(w.Align(4));
  MG_TRY(w.Bytes("xy", 2));
  MG_TRY(w.Zeros(2));
  return kNoErr;
}

TEST(BigEndTest, WriterAndReaderRoundTrip) {
  BEWriter counter(nullptr, 0);
  ASSERT_EQ(WriteSample(counter), kNoErr);
  ASSERT_EQ(counter.Pos(), 32u);
  uInt8 buf[32];
  std::memset(buf, 0xEE, sizeof buf);
  BEWriter w(buf, sizeof buf);
  ASSERT_EQ(WriteSample(w), kNoErr);
  EXPECT_EQ(w.Remaining(), 0u);
  static const uInt8 kImage[32] = {0x81, 0xFE, 0x12, 0x34, 0xFF, 0xFD, 0xA1, 0xB2, 0xC3, 0xD4, 0xFF,
                                   0xFF, 0xFF, 0xFC, 1,    2,    3,    4,    5,    6,    7,    8,
                                   3,    'a',  'b',  'c',  0,    0,    'x',  'y',  0,    0};
  EXPECT_EQ(std::memcmp(buf, kImage, 32), 0);

  BEReader r(buf, sizeof buf);
  // None of the values read is 0: each read must write its own.
  uInt8 u8 = 0;
  int8 i8 = 0;
  uInt16 u16 = 0;
  int16 i16 = 0;
  uInt32 u32 = 0;
  int32 i32 = 0;
  uInt64 u64 = 0;
  uInt8 name[256];
  ASSERT_EQ(r.U8(&u8), kNoErr);
  ASSERT_EQ(r.I8(&i8), kNoErr);
  ASSERT_EQ(r.U16(&u16), kNoErr);
  ASSERT_EQ(r.I16(&i16), kNoErr);
  ASSERT_EQ(r.U32(&u32), kNoErr);
  ASSERT_EQ(r.I32(&i32), kNoErr);
  ASSERT_EQ(r.U64(&u64), kNoErr);
  ASSERT_EQ(r.PasStr(name), kNoErr);
  ASSERT_EQ(r.Align(4), kNoErr);
  const uInt8* view = nullptr;
  ASSERT_EQ(r.View(2, &view), kNoErr);
  ASSERT_EQ(r.Skip(2), kNoErr);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(u8, 0x81);
  EXPECT_EQ(i8, -2);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i16, -3);
  EXPECT_EQ(u32, 0xA1B2C3D4u);
  EXPECT_EQ(i32, -4);
  EXPECT_EQ(u64, 0x0102030405060708ull);
  EXPECT_EQ(std::memcmp(name,
                        "\x03"
                        "abc",
                        4),
            0);
  EXPECT_EQ(view, buf + 28);
  ASSERT_EQ(r.Seek(22), kNoErr);
  ASSERT_EQ(r.PasStrView(&view), kNoErr);
  EXPECT_EQ(view, buf + 22);
  EXPECT_EQ(r.Pos(), 26u);
  ASSERT_EQ(r.Seek(27), kNoErr);  // length byte 0: an empty string
  ASSERT_EQ(r.PasStrView(&view), kNoErr);
  ASSERT_EQ(r.Seek(29), kNoErr);  // length byte 'y': past the end
  EXPECT_EQ(r.PasStrView(&view), kErrEOF);
  EXPECT_EQ(r.Pos(), 29u);
}

TEST(BigEndTest, ShortReadsAreRefusedAndChangeNothing) {
  // A 5-byte image inside a larger buffer: nothing past byte 5 may be read.
  const uInt8 data[16] = {4, 'a', 'b', 'c', 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Each row: start position, the read tried there, and whether it fits (then it ends the image).
  enum Kind { kU16, kU32, kU64, kBytes, kSkip, kPStr, kView, kSeek };
  // clang-format off
  static constexpr struct { uInt32 pos; Kind kind; uInt32 n; bool fits; } kCases[] = {
      {4, kU16, 0, false}, {2, kU32, 0, false}, {0, kU64, 0, false}, {1, kBytes, 5, false}, {5, kBytes, 1, false},
      {1, kSkip, 0xFFFFFFFF, false},  // would wrap with pos + n
      {0, kPStr, 0, true},            // length 4 and 4 bytes follow: fits exactly
      {1, kPStr, 0, false},           // length 'a' = 97: past the end
      {5, kPStr, 0, false}, {3, kView, 0xFFFFFFFE, false}, {0, kSeek, 6, false},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    BEReader r(data, 5, kErrRsrcNotFound);
    ASSERT_EQ(r.Seek(c.pos), kNoErr);
    uInt8 out[256];
    std::memset(out, 0xEE, sizeof out);
    uInt16 u16 = 0xEEEE;
    uInt32 u32 = 0xEEEEEEEE;
    uInt64 u64 = 0xEEEEEEEEEEEEEEEEull;
    const uInt8* view = nullptr;
    MgErr e = kNoErr;
    switch (c.kind) {
      case kU16: e = r.U16(&u16); break;
      case kU32: e = r.U32(&u32); break;
      case kU64: e = r.U64(&u64); break;
      case kBytes: e = r.Bytes(out, c.n); break;
      case kSkip: e = r.Skip(c.n); break;
      case kPStr: e = r.PasStr(out); break;
      case kView: e = r.View(c.n, &view); break;
      case kSeek: e = r.Seek(c.n); break;
    }
    if (c.fits) {
      EXPECT_EQ(e, kNoErr);
      EXPECT_TRUE(r.AtEnd());
      continue;
    }
    EXPECT_EQ(e, kErrRsrcNotFound);  // the format's own error code
    EXPECT_EQ(r.Pos(), c.pos);
    EXPECT_EQ(u16, 0xEEEE);
    EXPECT_EQ(u32, 0xEEEEEEEEu);
    EXPECT_EQ(u64, 0xEEEEEEEEEEEEEEEEull);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(view, nullptr);
  }
}

TEST(BigEndTest, FullWriterRefusesAndWritesNothing) {
  uInt8 buf[6];
  std::memset(buf, 0xEE, sizeof buf);
  BEWriter w(buf, 5);
  ASSERT_EQ(w.U32(0x01020304), kNoErr);
  EXPECT_EQ(w.U16(0x0506), kErrMemFull);
  EXPECT_EQ(w.Bytes("ab", 2), kErrMemFull);
  EXPECT_EQ(w.Zeros(0xFFFFFFFF), kErrMemFull);
  EXPECT_EQ(w.Pos(), 4u);
  EXPECT_EQ(buf[4], 0xEE);
  ASSERT_EQ(w.U8(9), kNoErr);
  EXPECT_EQ(w.U8(9), kErrMemFull);
  EXPECT_EQ(buf[5], 0xEE);
  EXPECT_EQ(w.PatchU32(0, 0xA0B0C0D0), kNoErr);
  EXPECT_EQ(w.PatchU32(2, 1), kErrMemFull);  // would run past what was written
  EXPECT_EQ(buf[0], 0xA0);
  EXPECT_EQ(buf[3], 0xD0);
}

TEST(BigEndTest, RangeAndArithmeticChecks) {
  EXPECT_TRUE(BERangeOK(0, 10, 10));
  EXPECT_TRUE(BERangeOK(10, 0, 10));
  EXPECT_FALSE(BERangeOK(11, 0, 10));
  EXPECT_FALSE(BERangeOK(5, 6, 10));
  EXPECT_FALSE(BERangeOK(0xFFFFFFF0u, 0x20, 100));  // off + len wraps
  uInt32 out = 7;
  EXPECT_TRUE(BECheckedMul(0x10000, 0xFFFF, &out));
  EXPECT_EQ(out, 0xFFFF0000u);
  out = 7;
  EXPECT_FALSE(BECheckedMul(0x10000, 0x10000, &out));
  EXPECT_EQ(out, 7u);
  EXPECT_FALSE(BECheckedAdd(0xFFFFFFFFu, 1, &out));
  EXPECT_TRUE(BECheckedAdd(0xFFFFFFFEu, 1, &out));
  EXPECT_EQ(out, 0xFFFFFFFFu);
}

TEST(BigEndTest, NullImageReadsNothing) {
  BEReader r(nullptr, 100);
  uInt8 b = 0;
  EXPECT_EQ(r.Size(), 0u);
  EXPECT_EQ(r.U8(&b), kErrEOF);
}

}  // namespace
