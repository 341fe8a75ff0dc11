// Number text of the support manager: conversions, rounding, constants, every FormatNumber form,
// the decimal point, and parsing back (integers with their holds, the decimal scanner, complex,
// elapsed and absolute times), with round trips text -> number -> text.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "config.h"
#include "numkernel.h"
#include "support.h"
#include "testkit.h"

// The register-stack shim of the numeric kernel's tests.
extern "C" {
// Output values come back from the shim here as raw x87 extended numbers. The first one takes the
// first 10 bytes, so read it with a 10-byte memcpy and not with sizeof(ext), which also covers
// padding.
extern uInt8 gShimIo[72];
// Two 12-byte slots with 10 significant bytes each. They hold the values that lay below the
// routine's own on the register stack, read back after the call.
extern uInt8 gShimSentinels[24];
extern void* gShimRoutine;
// Number of floating inputs, floating outputs and 32-bit stack arguments of the routine. They must
// match its real interface, and they are set before each run.
extern int32 gShimNin, gShimNout, gShimNargs;
extern uInt32 gShimArgs[4];
// Register contents after the call. Index 6 is eax, and indexes 0 to 3 are expected to still hold
// the patterns 0x11111111 to 0x44444444.
extern uInt32 gShimRegs[7];
extern int32 gShimEspDelta;
// The x87 status word after the call. Bits 11 to 13 are the top-of-stack index.
extern uInt32 gShimStatus;
// Takes no parameters: the routine, counts and arguments all travel through the globals above, so
// a caller has to fill them before each call and read the results before the next one.
void NKShimRun();
}

namespace {

using ext = floatExt;

// Formats one value and checks the contract of FormatNumber on the way, so every test that goes
// through here also covers termination, the returned length and the buffer limit. The size
// includes the closing zero.
std::string Format(const void* p, int32 type, int32 code, int32 size = 256) {
  // Eight extra bytes follow the size that FormatNumber is told about. The 0x7F filler is neither
  // a zero nor a character of the expected texts, so a missing terminator or an overrun shows up.
  std::vector<char> buf(size_t(size) + 8, '\x7F');
  int32 n = FormatNumber(p, type, code, buf.data(), size);
  EXPECT_EQ(buf[size_t(n)], 0) << "the text ends in a zero";
  EXPECT_EQ(n, int32(strlen(buf.data())));
  // The returned length leaves out the closing zero, so a text that exactly fills the buffer
  // returns size - 1.
  EXPECT_LT(n, size);
  EXPECT_EQ(buf[size_t(size)], '\x7F') << "wrote past the buffer";
  return std::string(buf.data(), size_t(n));
}

std::string FormatD(double v, int32 code, int32 size = 256) { return Format(&v, kNumDbl, code, size); }

// Sets the decimal point (and restores '.') for a scope.
struct DecimalPoint {
  explicit DecimalPoint(char c) { NumSetDecimalPoint(uInt8(c)); }
  // Sets '.' and not the character that was active before, so nested scopes would not unwind to
  // the outer character.
  ~DecimalPoint() { NumSetDecimalPoint('.'); }
};

// Sets the date and time preferences for a scope.
struct Prefs {
  // The member initializer runs before the constructor's body, so this copy is taken while the old
  // preferences are still in place.
  DateTimePrefsRecord saved = *DateTimePrefs();
  Prefs(int32 timeSep, int32 dateSep, bool dayFirst, bool yearFirst) {
    *DateTimePrefs() = DateTimePrefsRecord{timeSep, dateSep, dayFirst, yearFirst};
  }
  // Writes back the whole saved record, so nested scopes unwind correctly in reverse order.
  ~Prefs() { *DateTimePrefs() = saved; }
};

// Bit pattern of a double, for comparisons where == is too weak: a NaN is unequal to itself, and
// 0.0 equals -0.0.
uInt64 Bits(double d) {
  uInt64 b;
  memcpy(&b, &d, 8);
  return b;
}

const uInt8* U(const char* s) { return reinterpret_cast<const uInt8*>(s); }

// Runs TextToNumeric on the whole string without its closing zero. The optional current value is
// declared as kNumU32, so a caller must pass the address of a uInt32; date parsing takes missing
// fields from it.
int32 Parse(const char* text, int32 type, void* dst, int32 code, const void* current = nullptr) {
  return TextToNumeric(U(text), int32(strlen(text)), type, dst, code, kNumU32, current);
}

// ---------------------------------------------------------------------------------------------
// Conversions, rounding, constants

TEST(NumTextConvertTest, NumConvertTable) {
  // Input and expected output are raw bytes, so one table can cover types of every width.
  struct Case {
    int32 from;
    std::vector<uInt8> in;
    int32 to;
    std::vector<uInt8> out;
  };
  // Copies the object's bytes as they lie in memory. The width comes from the argument's type,
  // which is why the table entries carry explicit casts such as uInt8(44).
  auto bytes = [](const auto& v) {
    std::vector<uInt8> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
  };
  // An extended value has 10 significant bytes and the rest of the C++ type is padding with no
  // defined content, so only those 10 are compared.
  auto extBytes = [](ext v) {
    std::vector<uInt8> b(10);
    memcpy(b.data(), &v, 10);
    return b;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  const Case cases[] = {
      // integer to integer: the low bits, no holds
      {kNumI32, bytes(int32(300)), kNumU8, bytes(uInt8(44))},
      {kNumI8, bytes(int8(-1)), kNumU16, bytes(uInt16(65535))},
      {kNumU8, bytes(uInt8(255)), kNumI64, bytes(int64(255))},
      {kNumI64, bytes(int64(-1)), kNumU32, bytes(uInt32(0xFFFFFFFFu))},
      {kNumU32, bytes(uInt32(0x80000000u)), kNumI64, bytes(int64(0x80000000ll))},
      {kNumI16, bytes(int16(-2)), kNumU64, bytes(uInt64(0xFFFFFFFFFFFFFFFEull))},
      // floating to integer: rounded to nearest (ties to even) and held at the limits
      {kNumDbl, bytes(300.0), kNumU8, bytes(uInt8(255))},
      {kNumDbl, bytes(-5.0), kNumU8, bytes(uInt8(0))},
      {kNumDbl, bytes(70000.0), kNumU16, bytes(uInt16(65535))},
      {kNumDbl, bytes(2.5), kNumI32, bytes(int32(2))},
      {kNumDbl, bytes(3.5), kNumI16, bytes(int16(4))},
      {kNumDbl, bytes(-200.0), kNumI8, bytes(int8(-128))},
      {kNumDbl, bytes(1e10), kNumI32, bytes(int32(2147483647))},
      {kNumDbl, bytes(nan), kNumI32, bytes(int32(0x80000000u))},
      {kNumDbl, bytes(-0.4), kNumU32, bytes(uInt32(0))},
      {kNumDbl, bytes(9223372036854777856.0), kNumU64, bytes(uInt64(9223372036854777856ull))},
      // integer to floating, floating to floating
      {kNumU64, bytes(~uInt64(0)), kNumDbl, bytes(18446744073709551616.0)},
      {kNumI64, bytes(int64((1ll << 62) + 1)), kNumExt, extBytes(ext((1ll << 62) + 1))},
      {kNumSgl, bytes(1.5f), kNumDbl, bytes(1.5)},
      {kNumExt, extBytes(1e4000L), kNumDbl, bytes(std::numeric_limits<double>::infinity())},
      {kNumDbl, bytes(0.1), kNumSgl, bytes(0.1f)},
      // complex: a real gets 0i, a complex gives its real part
      {kNumDbl, bytes(1.5), kNumCSgl, [] { float c[2] = {1.5f, 0.0f}; std::vector<uInt8> b(8); memcpy(b.data(), c, 8); return b; }()},
      {kNumCDbl, [] { double c[2] = {1.0, 2.0}; std::vector<uInt8> b(16); memcpy(b.data(), c, 16); return b; }(), kNumI32, bytes(int32(1))},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // The four spare 0xAB bytes act as a guard behind the destination.
    std::vector<uInt8> out(c.out.size() + 4, 0xAB);
    // The source type decides how a value that does not fit is narrowed. The integer 300 is 0x12C,
    // and its low byte 0x2C gives 44 in a uInt8, while the double 300.0 is held at 255.
    NumConvert(c.from, c.in.data(), c.to, out.data());
    EXPECT_EQ(std::vector<uInt8>(out.begin(), out.begin() + long(c.out.size())), c.out);
    EXPECT_EQ(out[c.out.size()], 0xAB) << "only the destination's bytes are written";
  }
}

TEST(NumTextConvertTest, UnknownTypeIsAFailure) {
  int32 a = 5, b = 7;
  // Type 16 stands for a source type that NumConvert does not know. The call must raise one alert
  // and leave the destination at its old value 7.
  NumConvert(16, &a, kNumI32, &b);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
}

TEST(NumTextConvertTest, ToInt32AndRounding) {
  // 2^32 + 5 tells the two ways of narrowing apart: taking the low word gives 5, holding at the
  // limit would give 2147483647.
  int64 big = (int64(1) << 32) + 5;
  EXPECT_EQ(NumToInt32(kNumI64, &big), 5) << "the low 32 bits";
  // A floating source is held instead: 1e12 becomes the largest value of the signed or unsigned
  // result.
  double d = 1e12;
  EXPECT_EQ(NumToInt32(kNumDbl, &d), 2147483647);
  EXPECT_EQ(NumToUInt32(kNumDbl, &d), 4294967295u);
  // For a complex source the real part counts. -7.5 lies halfway between two integers and goes to
  // the even one, -8; the 3.0 is ignored.
  float cx[2] = {-7.5f, 3.0f};
  EXPECT_EQ(NumToInt32(kNumCSgl, cx), -8);

  // The expected results of RoundToInt32 and RoundToUInt32 for the same input. The signed one
  // holds at its limits. The unsigned one gives 0 for negative input and keeps the low 32 bits
  // above the range: 1e10 - 2 * 2^32 = 1410065408, and 4294967295.5 rounds to 2^32, whose low word
  // is 0. The input just below 0.5 would come out as 1 if rounding were done by adding 0.5 and
  // truncating.
  struct Case {
    double x;
    int32 i;
    uInt32 u;
    // clang-format off
  } cases[] = {
      {2.5, 2, 2},     {3.5, 4, 4},   {-2.5, -2, 0},  {-3.5, -4, 0},  {0.5, 0, 0},
      {1.5, 2, 2},     {-0.5, 0, 0},  {-1.5, -2, 0},  {2.4999, 2, 2}, {-2.6, -3, 0},
      {0.49999999999999994, 0, 0},    {1e10, 2147483647, 1410065408}, {-1e10, int32(0x80000000u), 0},
      {4294967296.0 + 7, 2147483647, 7},  {4294967295.5, 2147483647, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RoundToInt32(c.x), c.i);
    EXPECT_EQ(RoundToUInt32(c.x), c.u);
  }
}

// Selectors 0 to 5 give NaN, +infinity, -infinity, pi, pi/2 and 2 pi. The result is 0 when a value
// was stored and 1 when the request was refused.
TEST(NumTextConvertTest, MathConstantsAndClasses) {
  double d = 0;
  ASSERT_EQ(GetMathConstant(&d, 0, kNumDbl), 0);
  EXPECT_EQ(Bits(d), ~uInt64(0)) << "the system's NaN: every bit set";
  uInt8 e[12] = {};
  ASSERT_EQ(GetMathConstant(e, 0, kNumExt), 0);
  // Little-endian bytes, so the last one holds the sign and the top of the exponent. 0x7F leaves
  // the sign bit clear, unlike the double NaN above, where every bit is set.
  const uInt8 extNaN[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(memcmp(e, extNaN, 10), 0);
  ASSERT_EQ(GetMathConstant(&d, 1, kNumDbl), 0);
  EXPECT_EQ(d, std::numeric_limits<double>::infinity());
  ASSERT_EQ(GetMathConstant(&d, 2, kNumDbl), 0);
  EXPECT_EQ(d, -std::numeric_limits<double>::infinity());
  ASSERT_EQ(GetMathConstant(&d, 3, kNumDbl), 0);
  EXPECT_EQ(d, M_PI);
  ASSERT_EQ(GetMathConstant(&d, 4, kNumDbl), 0);
  EXPECT_EQ(d, M_PI / 2);
  ASSERT_EQ(GetMathConstant(&d, 5, kNumDbl), 0);
  EXPECT_EQ(d, 2 * M_PI);
  ext pi = 0;
  ASSERT_EQ(GetMathConstant(&pi, 3, kNumExt), 0);
  EXPECT_EQ(pi, 3.14159265358979323846264338327950288L);
  // A marker value. The next three calls, with two selectors out of range and a destination of
  // type kNumSgl, must all leave it in place.
  d = 42;
  EXPECT_EQ(GetMathConstant(&d, 6, kNumDbl), 1);
  EXPECT_EQ(GetMathConstant(&d, -1, kNumDbl), 1);
  EXPECT_EQ(GetMathConstant(&d, 3, kNumSgl), 1);
  EXPECT_EQ(d, 42) << "nothing stored on refusal";

  // ClassifyFloat answers 0 for an ordinary number, 1 for -infinity, 2 for +infinity and 3 for
  // NaN. An integer type gives 0 whatever its bytes are.
  float fInf = std::numeric_limits<float>::infinity();
  double dNegInf = -std::numeric_limits<double>::infinity(), dOne = 1.0;
  ext xNaN = std::numeric_limits<ext>::quiet_NaN();
  int32 i = 1;
  EXPECT_EQ(ClassifyFloat(&fInf, kNumSgl), 2);
  EXPECT_EQ(ClassifyFloat(&dNegInf, kNumDbl), 1);
  EXPECT_EQ(ClassifyFloat(&xNaN, kNumExt), 3);
  EXPECT_EQ(ClassifyFloat(&dOne, kNumDbl), 0);
  EXPECT_EQ(ClassifyFloat(&i, kNumI32), 0);
  EXPECT_TRUE(IsInf(dNegInf));
  EXPECT_FALSE(IsInf(dOne));
  EXPECT_TRUE(IsNaN(std::nan("")));
  EXPECT_FALSE(IsNaN(dNegInf));
}

// ---------------------------------------------------------------------------------------------
// Formatting

TEST(NumTextFormatTest, IntegerForms) {
  // The table holds addresses of these locals, and the type beside each address tells FormatNumber
  // how many bytes to read and how to take them.
  int64 big = (int64(1) << 32) + 5, minusOne = -1, minI64 = std::numeric_limits<int64>::min();
  uInt64 maxU64 = ~uInt64(0), twoTo40 = uInt64(1) << 40;
  uInt32 u32max = 0xFFFFFFFFu;
  int32 m5 = -5;
  int16 i16m1 = -1;
  int8 i8m1 = -1;
  uInt8 u8 = 200;
  double twoHalf = 2.5, m35 = -3.5, huge = 1e12, m1 = -1.0;
  // Integers print at the width of their type: int8 -1 in binary has eight digits, and int32 -5
  // read as unsigned is 2^32 - 5 = 4294967291. Floating values are rounded and held first, so -3.5
  // becomes -4 and prints as FFFFFFFC in hex, and -1.0 as unsigned becomes 0. A type code with 32
  // added prints like the plain type, and a null pointer prints as 0.
  struct Case {
    const void* p;
    int32 type, code;
    const char* text;
  } cases[] = {
      // 64-bit integers print their whole value
      {&big, kNumI64, kFmtDec, "4294967301"},
      {&minusOne, kNumI64, kFmtDec, "-1"},
      {&minI64, kNumI64, kFmtDec, "-9223372036854775808"},
      {&maxU64, kNumU64, kFmtDec, "18446744073709551615"},
      {&minusOne, kNumI64, kFmtUDec, "18446744073709551615"},
      {&minusOne, kNumI64, kFmtHex, "FFFFFFFFFFFFFFFF"},
      {&twoTo40, kNumU64, kFmtOct, "20000000000000"},
      {&big, kNumI64, kFmtBin, "100000000000000000000000000000101"},
      {&big, kNumI64 + 32, kFmtDec, "4294967301"},
      // narrower types
      {&u32max, kNumU32, kFmtDec, "4294967295"},
      {&m5, kNumI32, kFmtUDec, "4294967291"},
      {&m5, kNumI32, kFmtHex, "FFFFFFFB"},
      {&i16m1, kNumI16, kFmtHex, "FFFF"},
      {&i8m1, kNumI8, kFmtBin, "11111111"},
      {&i8m1, kNumI8, kFmtDec, "-1"},
      {&u8, kNumU8, kFmtOct, "310"},
      {&u8, kNumU8, kFmtDec, "200"},
      // floating values through the 32-bit conversions
      {&twoHalf, kNumDbl, kFmtDec, "2"},
      {&m35, kNumDbl, kFmtHex, "FFFFFFFC"},
      {&huge, kNumDbl, kFmtDec, "2147483647"},
      {&m1, kNumDbl, kFmtUDec, "0"},
      {nullptr, kNumI32, kFmtDec, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Format(c.p, c.type, c.code), c.text);
  }
}

// A positive code is the number of significant digits in exponent notation, so code 5 turns
// 123.456 into 1.2346E+2. Zero or a negative code asks for fixed notation with that many decimals,
// so -2 gives two.
TEST(NumTextFormatTest, ExponentAndFixedForms) {
  const double inf = std::numeric_limits<double>::infinity();
  // The size can change the form. 123456.0 needs 9 bytes with its closing zero, yet size 9 already
  // switches to the exponent and size 10 keeps it fixed, so one byte more than the text must be
  // free. The switch keeps the number of decimals where there is room: 1e300 under code -2 becomes
  // 1.00E+300.
  struct Case {
    double v;
    int32 code, size;
    const char* text;
  } cases[] = {
      // exponent notation
      {0.0, 7, 256, "0.000000E+0"},
      {999.96, 3, 256, "1.00E+3"},  // the rounding carries into a new digit
      {123.456, 5, 256, "1.2346E+2"},
      {-1.5e-7, 2, 256, "-1.5E-7"},
      {1.0 / 3.0, 17, 256, "3.3333333333333331E-1"},
      {1.0 / 3.0, 25, 256, "3.333333333333333100000000E-1"},  // past 17 digits: zeros
      {5e-324, 3, 256, "4.94E-324"},
      {123.456, 5, 8, "1E+2"},  // the digits are lowered to what the buffer allows
      {123.456, 5, 12, "1.235E+2"},
      // fixed notation
      {0.0, -2, 256, "0.00"},
      {0.0004, -2, 256, "0.00"},
      {-0.0004, -2, 256, "0.00"},
      {0.004, -2, 256, "0.00"},
      {0.006, -2, 256, "0.01"},
      {-0.006, -2, 256, "-0.01"},
      {1234.5678, -2, 256, "1234.57"},
      {999.96, -1, 256, "1000.0"},
      {2.5, 0, 256, "2"},
      {3.5, 0, 256, "4"},
      {0.5, 0, 256, "0"},
      {0.6, 0, 256, "1"},
      {-0.6, 0, 256, "-1"},
      {0.05, -3, 256, "0.050"},
      {1.0 / 3.0, -20, 256, "0.33333333333333331500"},
      {1e20, -2, 256, "100000000000000000000.00"},
      {1e300, -2, 256, "1.00E+300"},  // too long for the buffer
      {1e308, -1, 2000, "1.0E+308"},  // 308 digits and more always use the exponent
      {1.96e20, -1, 16, "2.0E+20"},   // rounded, not cut
      {12345.0, -1, 9, "12345.0"},
      {123456.0, -1, 10, "123456.0"},
      {123456.0, -1, 9, "1E+5"},  // and its digits are lowered to what the buffer allows
      {196000.0, -1, 9, "2E+5"},
      // special values
      {std::nan(""), -2, 256, "NaN"},
      {-inf, -2, 256, "-Inf"},
      {inf, 3, 256, "Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " code " << c.code << " size " << c.size);
    EXPECT_EQ(FormatD(c.v, c.code, c.size), c.text);
  }
  // 1e-4930 is still an ordinary nonzero number in extended precision, but it is expected to print
  // as zero.
  ext tiny = 1e-4930L;
  EXPECT_EQ(Format(&tiny, kNumExt, 3), "0.00E+0");
  ext negTiny = -1e-4930L;
  EXPECT_EQ(Format(&negTiny, kNumExt, 3), "0.00E+0") << "written as zero, without a sign";
  // The float nearest to 0.1 is about 0.10000000149, so nine significant digits show the error of
  // the narrow type.
  float f = 0.1f;
  EXPECT_EQ(Format(&f, kNumSgl, 9), "1.00000001E-1");
  // An integer type with a code that is not one of the integer forms is formatted as a floating
  // number.
  int32 i = -1234;
  EXPECT_EQ(Format(&i, kNumI32, -1), "-1234.0");
  // A null pointer gives a bare 0, without the decimals or exponent that code 3 would otherwise
  // ask for.
  EXPECT_EQ(Format(nullptr, kNumDbl, 3), "0");
}

TEST(NumTextFormatTest, DecimalRecordDigits) {
  // ExtToDecDigits on records made by hand: the digits run out into zeros; a bad digit is a
  // failure with a debug line.
  DecimalRecord r{};
  // Each byte packs two decimal digits, the lower one in the low four bits, and the least
  // significant pair comes first. 0x23 followed by 0x01 therefore reads as 123.
  r.digits[0] = 0x23;
  r.digits[1] = 0x01;  // 123
  // The exponent belongs to the last digit: 123 with -2 is 1.23, and further down the same digits
  // with -5 are 0.00123.
  r.exponent = -2;
  // Index of the highest digit counted from 0, so three digits give 2.
  r.lastDigit = 2;
  r.sign = kDecimalNegative;
  char buf[64];
  EXPECT_EQ(ExtToDecDigits(&r, -4, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "-1.2300");
  // As in FormatNumber, a positive code counts all significant digits: 5 gives one digit before
  // the point and four after it. The return value is the length of the text, sign included.
  EXPECT_EQ(ExtToDecDigits(&r, 5, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "-1.2300E+0");
  r.sign = 0;
  r.exponent = -5;
  EXPECT_EQ(ExtToDecDigits(&r, -6, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "0.001230");
  // The low four bits are now 0xA, which is no decimal digit.
  r.digits[0] = 0x2A;
  testkit::ZoneBalance balance;
  // The capture has to exist before the call below so that the debug line lands in it.
  testkit::DebugCapture capture;
  ExtToDecDigits(&r, 3, buf, sizeof buf);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  ASSERT_EQ(capture.Lines().size(), 1u);
  // The line dumps the record as it was passed in: sign, exponent, index of the highest digit,
  // then the digit bytes in hex without leading zeros.
  EXPECT_EQ(capture.Lines()[0], "sign 0, exp -5, mdigits 2, m 2A 1 0 0 0 0 0 0 0\n");
}

// Code 100 + n gives n decimals and an exponent that is a multiple of 3, with one to three digits
// before the point. Rounding comes before the final choice of exponent: 999.96 with no decimals
// rounds to 1000 and becomes 1E+3, while 99.6 rounds to 100 and stays 100E+0.
TEST(NumTextFormatTest, EngineeringForm) {
  struct Case {
    double v;
    int32 code;
    const char* text;
    // clang-format off
  } cases[] = {
      {12346.0, 100, "12E+3"},     {12346.0, 102, "12.35E+3"},  {0.012346, 102, "12.35E-3"},
      {999.96, 100, "1E+3"},       {99.6, 100, "100E+0"},       {1.5, 101, "1.5E+0"},
      {123456.0, 101, "123.5E+3"}, {-4.7e-5, 101, "-47.0E-6"},  {0.0, 102, "0.00E+0"},
      {1e-7, 100, "100E-9"},       {-1234.0, 103, "-1.234E+3"}, {std::nan(""), 100, "NaN"},
      {-std::numeric_limits<double>::infinity(), 101, "-Inf"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatD(c.v, c.code), c.text);
  }
  // Placed after the loop because the table's texts use '.'. The comma must show up in both the
  // engineering and the fixed form.
  DecimalPoint comma(',');
  EXPECT_EQ(FormatD(12346.0, 102), "12,35E+3");
  EXPECT_EQ(FormatD(1.25, -2), "1,25");
}

// Code 200 + n prints hours, minutes and seconds with n decimals, leaving out leading parts that
// are zero. 3725.5 is 3600 + 2 * 60 + 5.5 and reads 1:02:05.5. Hours are not folded into days, so
// 90000 seconds are 25:00:00. A text that does not fit is replaced by size - 1 '#' characters, and
// that holds for Inf too.
TEST(NumTextFormatTest, ElapsedTimeForm) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int32 code, size;
    const char* text;
    // clang-format off
  } cases[] = {
      {59.4, 200, 64, "59"},
      {3600.0, 200, 64, "1:00:00"},
      {-90.0, 200, 64, "-1:30"},
      {3725.5, 201, 64, "1:02:05.5"},
      {59.96, 201, 64, "1:00.0"},  // the seconds round up into a minute
      {3599.9, 200, 64, "1:00:00"},  // and the minutes into an hour
      {0.5, 202, 64, "0.50"},
      {65.0, 200, 64, "1:05"},
      {90000.0, 200, 64, "25:00:00"},
      {36005.25, 202, 64, "10:00:05.25"},
      {std::nan(""), 200, 64, "NaN"},
      {-inf, 200, 64, "-Inf"},
      {3725.5, 201, 10, "1:02:05.5"},  // exact fit
      {3725.5, 201, 9, "########"},  // one short
      {inf, 200, 3, "##"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " code " << c.code << " size " << c.size);
    EXPECT_EQ(FormatD(c.v, c.code, c.size), c.text);
  }
  // The time separator comes from the preferences and the decimal point from its own setting. Both
  // are '.' here, so the last dot starts the fraction and the others separate the parts.
  Prefs dots('.', '/', false, false);
  EXPECT_EQ(FormatD(3725.5, 201), "1.02.05.5");
}

// A time stamp of local calendar fields.
uInt32 Stamp(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second) {
  TmRecord tm{};
  // TmRecord counts years from 1900 and months from 0, while the callers pass calendar numbers.
  tm.year = year - 1900;
  tm.mon = month - 1;
  tm.mday = day;
  tm.hour = hour;
  tm.min = minute;
  tm.sec = second;
  return TmToSecs(&tm);
}

TEST(NumTextFormatTest, AbsoluteTimeForm) {
  const double stamp = Stamp(1997, 12, 31, 13, 45, 30);
  // Flags of the time format. The values below 4 are left for the number of decimals of the
  // seconds, as in 2 | kTime. When both are asked for, the time comes first, then a line break and
  // the date.
  const int32 kTime = 4, k24 = 8, kSecs = 16, kDate = 32, kDayFirst = 64, kYear = 128, kYearFirst = 256,
              kFullYear = 512;
  // With decimals the fraction is rounded by itself: .996 at two decimals prints as .00 and the
  // second stays 30. Without decimals the whole stamp is rounded, so + 0.6 shows second 31.
  // Year-first and day-first can be combined, which gives 97/31/12.
  struct Case {
    double v;
    int32 g, size;
    const char* text;
    // clang-format off
  } cases[] = {
      {stamp, kTime | k24 | kSecs, 64, "13:45:30"},
      {stamp, kTime | kSecs, 64, "01:45:30 PM"},
      {stamp, kTime, 64, "01:45 PM"},
      {stamp, kTime | k24 | kSecs | kDate | kYear | kFullYear, 64, "13:45:30\n12/31/1997"},
      {stamp, kDate | kDayFirst | kYear, 64, "31/12/97"},
      {stamp, kDate | kYear | kYearFirst | kFullYear, 64, "1997/12/31"},
      {stamp, kDate | kDayFirst | kYear | kYearFirst, 64, "97/31/12"},
      {stamp, kDate, 64, "12/31"},
      {stamp + 0.257, 2 | kTime | k24 | kSecs, 64, "13:45:30.26"},
      {stamp + 0.257, 1 | kTime | kSecs, 64, "01:45:30.3 PM"},
      {stamp + 0.996, 2 | kTime | k24 | kSecs, 64, "13:45:30.00"},  // not carried into the seconds
      {stamp + 0.4, kTime | k24 | kSecs, 64, "13:45:30"},  // rounded to a whole second
      {stamp + 0.6, kTime | k24 | kSecs, 64, "13:45:31"},
      {-1.0, kTime, 64, "Neg"},
      {std::nan(""), kTime, 64, "NaN"},
      {std::numeric_limits<double>::infinity(), kTime, 64, "Inf"},
      {stamp, kTime | k24 | kSecs, 9, "13:45:30"},  // exact fit
      {stamp, kTime | k24 | kSecs, 8, "#######"},
      {-1.0, kTime, 3, "##"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "g " << c.g << " size " << c.size);
    // The base 512 has to be added and not combined with |, because kFullYear is also 512 and
    // would vanish into the base.
    EXPECT_EQ(FormatD(c.v, 512 + c.g, c.size), c.text);
  }
  // Both separators change. The line break between time and date does not depend on them.
  Prefs other('.', '-', false, false);
  EXPECT_EQ(FormatD(stamp, 512 + (kTime | k24 | kSecs | kDate | kYear)), "13.45.30\n12-31-97");
  // An unsigned integer is accepted as a time stamp as well as a double. The preferences set above
  // still apply.
  uInt32 u = uInt32(stamp);
  EXPECT_EQ(Format(&u, kNumU32, 512 + (kDate | kYear | kFullYear)), "12-31-1997");
}

// Both parts are written under the same code, the second with an explicit sign and followed by "
// i". Polar codes lie 100 lower: -101 + 100 = -1 asks for one decimal, and -98 + 100 = 2 for two
// significant digits. For 3 + 4i that gives magnitude 5.0 and the angle atan2(4, 3) = 0.927,
// printed as 0.9.
TEST(NumTextFormatTest, ComplexAndPolarForms) {
  double a[2] = {1.0, 2.0}, b[2] = {1.0, -2.0}, nan2[2] = {std::nan(""), std::nan("")};
  double negZero[2] = {1.0, -0.0004}, three4[2] = {3.0, 4.0}, up[2] = {0.0, 2.0};
  double eng[2] = {12346.0, -0.012346}, times[2] = {1.5, 2.25};
  float fs[2] = {0.5f, 0.25f};
  // The size matters for the tail: "1.0 +2.0 i" has 10 characters and needs 11 bytes. With 10
  // bytes the " i" is dropped whole, and the numbers are not replaced by '#' as in the time forms.
  struct Case {
    const void* p;
    int32 type, code, size;
    const char* text;
  } cases[] = {
      {a, kNumCDbl, -1, 64, "1.0 +2.0 i"},
      {b, kNumCDbl, -1, 64, "1.0 -2.0 i"},
      {nan2, kNumCDbl, -1, 64, "NaN +NaN i"},
      {negZero, kNumCDbl, -2, 64, "1.00 +0.00 i"},  // the sign of a part that reads as zero
      {a, kNumCDbl, 2, 64, "1.0E+0 +2.0E+0 i"},
      {eng, kNumCDbl, 102, 64, "12.35E+3 -12.35E-3 i"},
      {times, kNumCDbl, 202, 64, "1.50 +2.25 i"},  // time codes are fixed notation here
      {times, kNumCDbl, 512 + 3, 64, "1.500 +2.250 i"},
      {fs, kNumCSgl, -2, 64, "0.50 +0.25 i"},
      {a, kNumCDbl, -1, 10, "1.0 +2.0"},  // no room for " i"
      {a, kNumCDbl, -1, 11, "1.0 +2.0 i"},
      // polar: magnitude and angle, each under code + 100
      {three4, kNumCDbl, -101, 64, "5.0 arg 0.9"},
      {up, kNumCDbl, -98, 64, "2.0E+0 arg 1.6E+0"},
      {nullptr, kNumCDbl, -1, 64, "0 + 0i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Format(c.p, c.type, c.code, c.size), c.text);
  }
}

// The third argument is a width in characters. The estimate is built from the sign and the
// truncated logarithm, not from a formatted text: 123 counts as 2 although it prints three digits.
TEST(NumTextFormatTest, FixedFitsEstimate) {
  double v = 123.0;
  EXPECT_TRUE(FixedFits(kNumDbl, &v, 2));  // the magnitude only: |trunc(log10)| = 2
  EXPECT_FALSE(FixedFits(kNumDbl, &v, 1));
  // log10(0.005) is about -2.3 and truncates to a magnitude of 2; the minus sign adds one more.
  v = -0.005;
  EXPECT_TRUE(FixedFits(kNumDbl, &v, 3));  // 1 for the sign, 2 for the magnitude
  EXPECT_FALSE(FixedFits(kNumDbl, &v, 2));
  double cx[2] = {0.0, -20.0};
  EXPECT_TRUE(FixedFits(kNumCDbl, cx, 7));  // 4 + (1 zero) + (1 negative + 1)
  EXPECT_FALSE(FixedFits(kNumCDbl, cx, 6));
  // A NaN needs three characters, the length of its text.
  ext nan = std::numeric_limits<ext>::quiet_NaN();
  EXPECT_TRUE(FixedFits(kNumExt, &nan, 3));
  EXPECT_FALSE(FixedFits(kNumExt, &nan, 2));
}

// ---------------------------------------------------------------------------------------------
// The decimal point from the configuration and the host's settings

TEST(NumTextDecimalPointTest, FromLocaleSettingWhenConfigured) {
  char tmp[MAX_PATH], ini[MAX_PATH], exe[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  // GetTempFileNameA with 0 as the number creates the file, so both paths exist from here on and
  // are deleted at the end.
  ASSERT_NE(GetTempFileNameA(tmp, "qxn", 0, ini), 0u);
  ASSERT_NE(GetTempFileNameA(tmp, "qxx", 0, exe), 0u);
  ConfigSetExecutablePath(exe);
  char saved[16] = "";
  // The setting belongs to the user's own Windows profile, so the old value is kept for the end of
  // the test. The returned length is 0 when the key is missing or empty.
  DWORD had = GetProfileStringA("intl", "sDecimal", "", saved, sizeof saved);
  ASSERT_TRUE(WriteProfileStringA("intl", "sDecimal", ","));
  auto open = [&](const char* text) {
    HANDLE f = CreateFileA(ini, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put;
    WriteFile(f, text, DWORD(strlen(text)), &put, nullptr);
    // The file was opened without sharing, so it has to be closed before ConfigOpen can read it.
    CloseHandle(f);
    // A writable array, since argv takes char* and not a string literal.
    char a0[] = "-pref";
    char* argv[] = {a0, ini};
    ConfigOpen(2, argv);
  };
  open("[qxrt]\r\nuseLocaleDecimalPt=True\r\n");
  // NumDecimalPoint reports the stored character, so GetDecimalPoint has to run after each open to
  // work it out from the configuration.
  EXPECT_EQ(GetDecimalPoint(), kNoErr);
  EXPECT_EQ(NumDecimalPoint(), ',');
  double v = 1.25;
  EXPECT_EQ(FormatD(v, -2), "1,25");
  double back = 0;
  EXPECT_TRUE(Parse("1,25", kNumDbl, &back, -2));
  EXPECT_EQ(back, 1.25);
  EXPECT_TRUE(Parse("1.25", kNumDbl, &back, -2)) << "'.' is accepted too";
  // The profile still says ',' here, so getting '.' shows that the configuration key decides and
  // not the host's setting.
  open("[qxrt]\r\nuseLocaleDecimalPt=False\r\n");
  EXPECT_EQ(GetDecimalPoint(), kNoErr);
  EXPECT_EQ(NumDecimalPoint(), '.');
  // Ending on this case also leaves '.' as the decimal point, which the tables of the other tests
  // rely on.
  open("[qxrt]\r\n");
  EXPECT_EQ(GetDecimalPoint(), kNoErr);
  EXPECT_EQ(NumDecimalPoint(), '.') << "an absent key means false";
  // A null value deletes the key, which brings back the state in which there was no setting.
  WriteProfileStringA("intl", "sDecimal", had != 0 ? saved : nullptr);
  ConfigSetExecutablePath(nullptr);
  DeleteFileA(ini);
  DeleteFileA(exe);
}

// ---------------------------------------------------------------------------------------------
// Parsing

TEST(NumTextParseTest, SkipNumberText) {
  // The expected end is the offset just behind the longest number at the start, and 0 means there
  // is none. An exponent counts only with digits, so "1e+" ends at 1, but spaces inside "1e +5"
  // are accepted. A sign may stand before inf and not before nan. Leading spaces belong to the
  // number only if one follows.
  struct Case {
    const char* text;
    int32 end;
    // clang-format off
  } cases[] = {
      {" +12.5e-3x", 9}, {"1e", 1},   {"1e+", 1},     {"1e +5", 5}, {"1E- 5z", 5}, {"+nan", 0},
      {"nan", 3},        {"NaNx", 3}, {"- inf", 5},   {".", 0},     {"5.", 2},     {".5", 2},
      {"abc", 0},        {"  ", 0},   {"12 34", 2},   {"+", 0},     {"0x10", 1},   {"1.2.3", 3},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SkipNumberText(U(c.text), int32(strlen(c.text))) - U(c.text), c.end);
  }
  const char* t = "123";
  EXPECT_EQ(SkipNumberText(U(t), 2) - U(t), 2) << "the length bounds the text";
  DecimalPoint comma(',');
  t = "1,5x";
  EXPECT_EQ(SkipNumberText(U(t), 4) - U(t), 3);
}

// Decimal text is held at the limits of the type. Hex, octal and binary text may also fill the
// type's bits: FF is -1 as an int8, while 1FF needs a ninth bit and is held at 127. A minus sign
// works in hex too, so -10 is -16.
TEST(NumTextParseTest, IntegerParsersAdvanceAndHold) {
  struct Case {
    // All the parsers share this signature and return int64 whatever the target type is. The
    // largest uInt64 therefore appears as -1 in the table.
    int64 (*parse)(const uInt8**, int32, int32);
    const char* text;
    int32 type;
    int64 value;
    // Bytes the parser moved past, including leading spaces and the sign. Digits beyond the limit
    // are still consumed, 11 for 99999999999. Without any digit the pointer stays put, even after
    // a lone '-'.
    int32 consumed;
  } cases[] = {
      {ParseDecInt, "  -12ab", kNumI32, -12, 5},
      {ParseDecInt, "+7", kNumI32, 7, 2},
      {ParseDecInt, "x", kNumI32, 0, 0},
      {ParseDecInt, "-", kNumI32, 0, 0},
      {ParseDecInt, "99999999999", kNumI32, 2147483647, 11},
      {ParseDecInt, "-99999999999", kNumI32, -2147483648LL, 12},
      {ParseDecInt, "4294967295", kNumU32, 4294967295LL, 10},
      {ParseDecInt, "4294967296", kNumU32, 4294967295LL, 10},
      {ParseDecInt, "300", kNumU8, 255, 3},
      {ParseDecInt, "-5", kNumU8, 0, 2},
      {ParseDecInt, "-200", kNumI8, -128, 4},
      {ParseDecInt, "40000", kNumI16, 32767, 5},
      {ParseDecUInt, "-5", kNumI32, 0, 0},
      {ParseDecUInt, "200", kNumI8, 127, 3},
      {ParseDecUInt, "70000", kNumU16, 65535, 5},
      {ParseDecUInt, "99999999999", kNumI32, 2147483647, 11},
      {ParseHexInt, "FFFFFFFF", kNumI32, -1, 8},
      {ParseHexInt, "1FFFFFFFF", kNumI32, 2147483647, 9},
      {ParseHexInt, "1FFFFFFFF", kNumU32, 4294967295LL, 9},
      {ParseHexInt, "abCDg", kNumU32, 0xABCD, 4},
      {ParseHexInt, "-10", kNumI32, -16, 3},
      {ParseHexInt, "FF", kNumI8, -1, 2},
      {ParseHexInt, "1FF", kNumI8, 127, 3},
      {ParseHexInt, "-1", kNumI8, -1, 2},
      {ParseHexInt, "-80", kNumI8, -128, 3},
      {ParseHexInt, "-81", kNumI8, -128, 3},
      {ParseHexInt, "-1", kNumU8, 255, 2},
      {ParseHexInt, "1FF", kNumU16, 0x1FF, 3},
      {ParseOctInt, "177777", kNumI16, -1, 6},
      {ParseOctInt, "789", kNumI32, 7, 1},
      {ParseBinInt, "1010", kNumI32, 10, 4},
      {ParseBinInt, "12", kNumI32, 1, 1},
      // 64-bit types: accumulated and held in 64 bits
      {ParseDecInt, "4294967301", kNumI64, 4294967301LL, 10},
      {ParseDecInt, "9223372036854775807", kNumI64, std::numeric_limits<int64>::max(), 19},
      {ParseDecInt, "9223372036854775808", kNumI64, std::numeric_limits<int64>::max(), 19},
      {ParseDecInt, "-9223372036854775808", kNumI64, std::numeric_limits<int64>::min(), 20},
      {ParseDecInt, "-99999999999999999999", kNumI64, std::numeric_limits<int64>::min(), 21},
      {ParseDecInt, "18446744073709551615", kNumU64, -1, 20},
      {ParseDecInt, "18446744073709551616", kNumU64, -1, 20},
      {ParseDecInt, "-1", kNumU64, -1, 2},
      {ParseHexInt, "FFFFFFFFFFFFFFFF", kNumI64, -1, 16},
      {ParseHexInt, "1FFFFFFFFFFFFFFFF", kNumI64, std::numeric_limits<int64>::max(), 17},
      {ParseHexInt, "-8000000000000000", kNumI64, std::numeric_limits<int64>::min(), 17},
      {ParseBinInt, "1", kNumU64, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " type " << c.type);
    // A fresh pointer for each case, because the parser moves it to the first byte it did not use.
    const uInt8* p = U(c.text);
    EXPECT_EQ(c.parse(&p, int32(strlen(c.text)), c.type), c.value);
    EXPECT_EQ(p - U(c.text), c.consumed);
  }
  const uInt8* p = U("12345");
  EXPECT_EQ(ParseDecInt(&p, 3, kNumI32), 123) << "the length bounds the digits";
}

// The result is 1 only when the whole text is a number, with spaces allowed around it. The value
// is stored as soon as digits were read, so "42x" fails and still stores 42, while "x" stores
// nothing.
TEST(NumTextParseTest, TextToNumericIntegers) {
  struct Case {
    const char* text;
    int32 type, code;
    int32 ok;
    int64 value;  // expected in the type's width; untouched destinations keep 0x5A bytes
  } cases[] = {
      {"  42  ", kNumI32, kFmtDec, 1, 42},
      {"42x", kNumI32, kFmtDec, 0, 42},  // stored, but not a whole number
      {"x", kNumI32, kFmtDec, 0, 0x5A5A5A5A},
      {"", kNumI32, kFmtDec, 0, 0x5A5A5A5A},
      {"300", kNumU8, kFmtDec, 1, 255},
      {"-5", kNumU8, kFmtDec, 1, 0},
      {"99999999999", kNumI32, -3, 1, 2147483647},  // any other code reads decimal
      {"-99999999999", kNumI32, kFmtDec, 1, int32(0x80000000u)},
      {"FFFFFFFF", kNumI32, kFmtHex, 1, -1},
      {"1FFFFFFFF", kNumI32, kFmtHex, 1, 2147483647},
      {"777", kNumU16, kFmtOct, 1, 511},
      {"1010 ", kNumU8, kFmtBin, 1, 10},
      {"4294967301", kNumI64, kFmtDec, 1, 4294967301LL},
      {"-5", kNumI64, kFmtDec, 1, -5},
      {"-5", kNumI64, kFmtHex, 1, -5},
      {"FFFFFFFFFFFFFFFF", kNumU64, kFmtHex, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " type " << c.type);
    // Room for the widest integer, 8 bytes, and a guard behind it. The 0x5A filler also shows
    // whether a failed call left the destination alone.
    uInt8 buf[12];
    memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(Parse(c.text, c.type, buf, c.code), c.ok);
    int32 size = NumTypeSize(c.type);
    int64 expect = c.value;
    // Compares the low bytes of the int64, which come first on this little-endian machine, so one
    // expected value serves every width.
    EXPECT_EQ(memcmp(buf, &expect, size_t(size)), 0);
    EXPECT_EQ(buf[size], 0x5A);
  }
  // Floating types with the integer codes go through a 32-bit integer.
  double d = 0;
  // FFFFFFFF fits the 32 bits of the intermediate integer as -1, and that is what the double
  // receives, not 4294967295.
  EXPECT_TRUE(Parse("FFFFFFFF", kNumDbl, &d, kFmtHex));
  EXPECT_EQ(d, -1.0);
  EXPECT_TRUE(Parse("42", kNumDbl, &d, kFmtDec));
  EXPECT_EQ(d, 42.0);
}

// Any code that is not an integer, time or engineering form reads a plain number; the tests use
// -6. Surplus digits are dropped but still count for the magnitude, which is why the 25-digit text
// comes out near 1.2e24.
TEST(NumTextParseTest, TextToNumericFloats) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    int32 ok;
    double value;
  } cases[] = {
      {"1.5e3", 1, 1500.0},
      {"  .5  ", 1, 0.5},
      {"-2.25E+2", 1, -225.0},
      {"1e 2", 1, 100.0},
      {"- 3", 1, -3.0},
      {"-inf", 1, -inf},
      {"INF", 1, inf},
      {"1234567890123456789012345", 1, 1.234567890123456789e24},  // 18 digits kept
      {"0.0000000000000000000000000000012345678901234567890123", 1, 1.2345678901234568e-30},
      {"1e400", 1, inf},
      {"1e-400", 1, 0.0},
      {"1e99999", 1, inf},
      {"1e-99999", 1, 0.0},
      {"1.7976931348623157e308", 1, 1.7976931348623157e308},
      {"4.9406564584124654e-324", 1, 4.9406564584124654e-324},
      {"0.1", 1, 0.1},
      {"123456.789", 1, 123456.789},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double d = 7;
    EXPECT_EQ(Parse(c.text, kNumDbl, &d, -6), c.ok);
    // Compared by bits, so the result must match the compiler's constant to the last place and a
    // zero must have the right sign.
    EXPECT_EQ(Bits(d), Bits(c.value));
  }
  // Failures store the system's NaN.
  for (const char* bad : {"1e", "-nan", "abc", "", "1.5x", "1 2"}) {
    SCOPED_TRACE(bad);
    double d = 7;
    EXPECT_EQ(Parse(bad, kNumDbl, &d, -6), 0);
    EXPECT_EQ(Bits(d), ~uInt64(0));
  }
  double d = 0;
  // A typed nan succeeds, so the return value is what tells it apart from a failure, which stores
  // a NaN too.
  EXPECT_TRUE(Parse("nan", kNumDbl, &d, -6));
  EXPECT_TRUE(std::isnan(d));
  float f = 0;
  // Leading zeros must not use up the limited number of digits that are kept, or nothing of this
  // value would be left.
  EXPECT_TRUE(Parse("0.000000000000000000000012345678901234567890", kNumSgl, &f, -6));
  EXPECT_FLOAT_EQ(f, 1.2345679e-23f);
  ext x = 0;
  EXPECT_TRUE(Parse("-1.23", kNumExt, &x, 3));
  // Equality with the long double constant shows that the value does not pass through a double on
  // its way.
  EXPECT_EQ(x, -1.23L);
}

// Accepted forms are a real number, an imaginary one ending in i, both together, and magnitude
// "arg" angle. A second number without i or arg is an error, and a failure leaves both parts as
// they were, here 9.
TEST(NumTextParseTest, TextToNumericComplex) {
  struct Case {
    const char* text;
    int32 ok;
    double re, im;
    // clang-format off
  } cases[] = {
      {"2.5i", 1, 0.0, 2.5},     {"1 -2 i", 1, 1.0, -2.0},  {"1 arg 0", 1, 1.0, 0.0},
      {"3", 1, 3.0, 0.0},        {"1+2i", 1, 1.0, 2.0},     {"1.0 +2.0 i", 1, 1.0, 2.0},
      {"1 + -2 i ", 1, 1.0, -2.0}, {"-1 ARG 0", 1, -1.0, 0.0},
      {"1 + 2", 0, 9, 9},        {"i", 0, 9, 9},            {"1 2", 0, 9, 9},
      {"1 arg 2 i", 0, 9, 9},    {"1 +2 ix", 0, 9, 9},      {"", 0, 9, 9},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double z[2] = {9, 9};
    EXPECT_EQ(Parse(c.text, kNumCDbl, z, -2), c.ok);
    EXPECT_EQ(z[0], c.re);
    EXPECT_EQ(z[1], c.im);
  }
  double z[2];
  ASSERT_TRUE(Parse("2 arg 1.5707963267948966", kNumCDbl, z, -2));
  // The cosine of the double nearest to pi/2 is not exactly zero, so the real part needs a
  // tolerance.
  EXPECT_NEAR(z[0], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(z[1], 2.0);
  float fz[2];
  ASSERT_TRUE(Parse("0.5 -0.25 i", kNumCSgl, fz, 202));  // a time code is a number here
  EXPECT_EQ(fz[0], 0.5f);
  EXPECT_EQ(fz[1], -0.25f);
}

// The first part is unlimited and the later ones must stay below 60: 90:00 is 5400 seconds and
// 1:60 is refused. A fraction may follow the last part only. The sign covers the whole value, so
// -0:01:30.5 is -90.5 even though the hours are zero.
TEST(NumTextParseTest, ElapsedTime) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    int32 ok;
    double value;
    // clang-format off
  } cases[] = {
      {"1:30", 1, 90.0},        {"-0:01:30.5", 1, -90.5}, {"  45.25 ", 1, 45.25},
      {"1:02:05.5", 1, 3725.5}, {"25:59:59", 1, 93599.0}, {"90:00", 1, 5400.0},
      {"inf", 1, inf},          {"-INF", 1, -inf},        {"100", 1, 100.0},
      {"1:60", 0, 7},           {"1:2:3:4", 0, 7},        {"-nan", 0, 7},
      {"1:5x", 0, 7},           {"1.5:30", 0, 7},         {"1:61:00", 0, 7},
      {"", 0, 7},               {":30", 0, 7},            {"1:", 0, 7},
      {"1:30.5.5", 0, 7},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double d = 7;
    EXPECT_EQ(Parse(c.text, kNumDbl, &d, 201), c.ok);
    // A refused text leaves the destination at 7, whereas a plain number that fails stores a NaN.
    EXPECT_EQ(d, c.value);
  }
  double d = 0;
  EXPECT_TRUE(Parse("nan", kNumDbl, &d, 200));
  EXPECT_TRUE(std::isnan(d));
  int32 i = 0;
  EXPECT_TRUE(Parse("1:30.6", kNumI32, &i, 200));
  // 90.6 seconds are rounded to 91 for an integer destination, not cut to 90.
  EXPECT_EQ(i, 91);
  Prefs dots('.', '/', false, false);
  EXPECT_FALSE(Parse("1.02.05,5", kNumDbl, &d, 201)) << "',' is no decimal point yet";
  // With ',' as the decimal point the dots can only be separators, so the same text now reads as
  // 3600 + 120 + 5.5.
  DecimalPoint comma(',');
  EXPECT_TRUE(Parse("1.02.05,5", kNumDbl, &d, 201));
  EXPECT_EQ(d, 3725.5);
}

struct Fields {
  int32 year, month, day, hour, minute, second;
};

// The inverse of Stamp, so the tests can compare calendar fields. The conversion to uInt32 drops
// any fraction of a second.
Fields FieldsOf(double stamp) {
  uInt32 s = uInt32(stamp);
  const TmRecord* tm = SecsToTm(&s);
  return Fields{tm->year + 1900, tm->mon + 1, tm->mday, tm->hour, tm->min, tm->sec};
}

bool operator==(const Fields& a, const Fields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

// Lets a failed EXPECT_EQ print readable dates instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Fields& f) {
  return o << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":" << f.second;
}

TEST(NumTextParseTest, AbsoluteTime) {
  // Supplies the fields that a text leaves out: "12:30 pm" takes its date from here, and "5/6" its
  // year. A date without a time means midnight and does not take 13:45:30.
  const uInt32 current = Stamp(1997, 12, 31, 13, 45, 30);
  const int32 kTime = 4, k24 = 8, kSecs = 16, kDate = 32, kDayFirst = 64, kYear = 128, kYearFirst = 256;
  // Two-digit years up to 37 belong to 20xx and from 38 on to 19xx. With am or pm the hour must be
  // 1 to 12, so 12:30 am is 0:30 and 13:00 pm is refused. Time and date may come in either order.
  // Refused texts have an empty expected date, which is not compared.
  struct Case {
    const char* text;
    int32 g;
    int32 ok;
    Fields when;
  } cases[] = {
      {"12:30 pm", kTime, 1, {1997, 12, 31, 12, 30, 0}},
      {"12:30 am", kTime, 1, {1997, 12, 31, 0, 30, 0}},
      {"1:05:09PM", kTime, 1, {1997, 12, 31, 13, 5, 9}},
      {" 23:59:59 ", kTime | k24, 1, {1997, 12, 31, 23, 59, 59}},
      {"31/12/97", kDate | kDayFirst | kYear, 1, {1997, 12, 31, 0, 0, 0}},
      {"1/2/37", kDate | kDayFirst | kYear, 1, {2037, 2, 1, 0, 0, 0}},
      {"1/2/38", kDate | kDayFirst | kYear, 1, {1938, 2, 1, 0, 0, 0}},
      {"5/6", kDate | kDayFirst, 1, {1997, 6, 5, 0, 0, 0}},  // the year of the current value
      {"5/6", kDate, 1, {1997, 5, 6, 0, 0, 0}},
      {"2001/12/31", kDate | kYear | kYearFirst, 1, {2001, 12, 31, 0, 0, 0}},
      {"12:30:15 31/12/1997", kTime | kDate | kDayFirst | kYear, 1, {1997, 12, 31, 12, 30, 15}},
      {"12/31/1997 08:00", kTime | kDate | kYear, 1, {1997, 12, 31, 8, 0, 0}},
      {"08:00 pm\n2/29/2000", kTime | kDate | kYear, 1, {2000, 2, 29, 20, 0, 0}},
      {"13:00 pm", kTime, 0, {}},
      {"0:30 am", kTime, 0, {}},
      {"24:00", kTime, 0, {}},
      {"12:60", kTime, 0, {}},
      {"12:30 xm", kTime, 0, {}},
      {"13/13/97", kDate | kDayFirst | kYear, 0, {}},
      {"31/2/97", kDate | kDayFirst | kYear, 0, {}},  // not a day of the calendar
      {"0/1/97", kDate | kDayFirst | kYear, 0, {}},
      {"1/2/3/4", kDate | kDayFirst | kYear, 0, {}},
      {"12", kTime, 0, {}},
      {"", kTime, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double d = 7;
    ASSERT_EQ(Parse(c.text, kNumDbl, &d, 512 + c.g, &current), c.ok);
    if (c.ok) {
      EXPECT_EQ(FieldsOf(d), c.when);
    } else {
      EXPECT_EQ(d, 7) << "untouched";
    }
  }
  // A fraction of the seconds is added.
  double d = 0;
  // The text repeats the time of day of the current value, so the result is that stamp plus 0.25,
  // which a double holds exactly.
  ASSERT_TRUE(Parse("13:45:30.25", kNumDbl, &d, 512 + kTime + k24 + kSecs, &current));
  EXPECT_EQ(d, double(current) + 0.25);
  // Without a date in the format, the preferences order the numbers.
  {
    // The format has kTime and no kDate, yet a date is accepted. 31/12/97 is valid only if the
    // day-first preference is used.
    Prefs dayFirst(':', '/', true, false);
    ASSERT_TRUE(Parse("31/12/97", kNumDbl, &d, 512 + kTime, &current));
    EXPECT_EQ(FieldsOf(d), (Fields{1997, 12, 31, 0, 0, 0}));
  }
  {
    // Here the separator comes from the preferences as well as the order.
    Prefs yearFirst(':', '-', false, true);
    ASSERT_TRUE(Parse("1998-02-03", kNumDbl, &d, 512 + kTime, &current));
    EXPECT_EQ(FieldsOf(d), (Fields{1998, 2, 3, 0, 0, 0}));
  }
  static constexpr struct Special {
    const char* text;
    bool nan;
  } kSpecials[] = {{"inf", false}, {"INF", false}, {"NaN", true}, {"nan", true}};
  for (const Special& c : kSpecials) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Parse(c.text, kNumDbl, &d, 512 + kTime, &current));
    EXPECT_EQ(std::isnan(d), c.nan);
    // Asks for the positive infinity in particular, not just any infinite value.
    EXPECT_EQ(std::isinf(d) && d > 0, !c.nan);
  }
  EXPECT_FALSE(Parse(" inf", kNumDbl, &d, 512 + kTime, &current)) << "exactly three bytes";
  uInt32 u = 0;
  ASSERT_TRUE(Parse("12:00", kNumU32, &u, 512 + kTime + k24, &current));
  EXPECT_EQ(FieldsOf(u), (Fields{1997, 12, 31, 12, 0, 0}));
}

// TextToExt leaves its number on the x87 register stack and its flag in eax, so it is called
// through the shim, where both results and the state of the stack can be inspected.
TEST(NumTextParseTest, TextToExtKeepsTheRegisterStackBalanced) {
  struct Case {
    const char* text;
    uInt32 flag;
    ext value;
    int32 consumed;
  } cases[] = {
      {"  -12.5e1xyz", 1, -125.0L, 9},
      {"abc", 0, 0.0L, 0},
      {"", 0, 0.0L, 0},
      {"inf", 1, std::numeric_limits<ext>::infinity(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uInt8* p = U(c.text);
    gShimRoutine = reinterpret_cast<void*>(&TextToExt);
    // No floating inputs, one floating output and two stack arguments: the address of the text
    // pointer and the length.
    gShimNin = 0;
    gShimNout = 1;
    gShimNargs = 2;
    // The routine gets the address of p and not p itself, since it moves the pointer. The cast
    // assumes 32-bit addresses.
    gShimArgs[0] = uInt32(reinterpret_cast<uintptr_t>(&p));
    gShimArgs[1] = uInt32(strlen(c.text));
    // A known filler, so an output that was not written cannot pass for the result of the previous
    // case.
    memset(gShimIo, 0xCC, sizeof gShimIo);
    NKShimRun();
    ext got, s0, s1;
    memcpy(&got, gShimIo, 10);
    memcpy(&s0, gShimSentinels, 10);
    memcpy(&s1, gShimSentinels + 12, 10);
    EXPECT_EQ(gShimRegs[6], c.flag) << "the flag in eax";
    EXPECT_EQ(got, c.value) << "exactly one value on the stack";
    ext l2e, pi;
    // The sentinels are compared with the constants the processor loads itself, which gives the
    // same extended bits without relying on a rounded literal.
    asm("fldl2e" : "=t"(l2e));
    asm("fldpi" : "=t"(pi));
    EXPECT_EQ(s0, l2e) << "the values below are kept";
    EXPECT_EQ(s1, pi);
    // The index in bits 11 to 13 returns to 0 when every value pushed has been popped. One value
    // too many or too few would shift it.
    EXPECT_EQ((gShimStatus >> 11) & 7, 0u) << "the stack is empty again";
    EXPECT_EQ(gShimEspDelta, 0) << "the caller removes the arguments";
    EXPECT_EQ(gShimRegs[0], 0x11111111u);
    EXPECT_EQ(gShimRegs[1], 0x22222222u);
    EXPECT_EQ(gShimRegs[2], 0x33333333u);
    EXPECT_EQ(gShimRegs[3], 0x44444444u);
    EXPECT_EQ(p - U(c.text), c.consumed);
  }
  // The C++ form and the typed form.
  const uInt8* const rest = U("12.7 rest");
  const uInt8* p = rest;
  int32 i = 0;
  // Trailing text is no failure here, in contrast to TextToNumeric: the pointer stops behind
  // "12.7", and the value is rounded to 13 for the integer.
  EXPECT_EQ(TextToNumType(&p, 9, kNumI32, &i), 1);
  EXPECT_EQ(i, 13);
  EXPECT_EQ(p - rest, 4);
  double d = 5;
  p = U("x");
  // With no number in the text the result is 0 and the destination becomes 0.0, not the NaN that
  // TextToNumeric stores.
  EXPECT_EQ(TextToNumType(&p, 1, kNumDbl, &d), 0);
  EXPECT_EQ(d, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Both directions

TEST(NumTextRoundTripTest, TextToNumberToText) {
  // Each text is already in the form its code produces, so it must come back character for
  // character, even where the number behind it was rounded, as in "5.0 arg 0.9".
  struct Case {
    const char* text;
    int32 type, code;
  } cases[] = {
      {"1.250", kNumDbl, -3},
      {"-0.001", kNumDbl, -3},
      {"1.2346E+2", kNumDbl, 5},
      {"-4.940656E-324", kNumDbl, 7},
      {"12.35E+3", kNumDbl, 102},
      {"-47.0E-6", kNumDbl, 101},
      {"1:02:05.5", kNumDbl, 201},
      {"-1:30", kNumDbl, 200},
      {"25:00:00", kNumDbl, 200},
      {"1.0 +2.0 i", kNumCDbl, -1},
      {"1.00 -2.50 i", kNumCExt, -2},
      {"5.0 arg 0.9", kNumCDbl, -101},
      {"-9223372036854775808", kNumI64, kFmtDec},
      {"18446744073709551615", kNumU64, kFmtDec},
      {"FFFFFFFFFFFFFFFF", kNumI64, kFmtHex},
      {"1777777777777777777777", kNumU64, kFmtOct},
      {"FFFF", kNumI16, kFmtHex},
      {"-128", kNumI8, kFmtDec},
      {"NaN", kNumDbl, -2},
      {"-Inf", kNumSgl, 3},
      {"13:45:30\n12/31/1997", kNumDbl, 512 + (4 | 8 | 16 | 32 | 128 | 512)},
      {"01:45:30 PM\n31/12/97", kNumDbl, 512 + (4 | 16 | 32 | 64 | 128)},
      {"1997/12/31", kNumU32, 512 + (32 | 128 | 256 | 512)},
  };
  // Differs from every date in the table, so a field wrongly taken from the current value instead
  // of the text would show.
  const uInt32 current = Stamp(2001, 1, 1, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Large enough for the widest type in the table, kNumCExt, with two parts of 10 bytes.
    uInt8 v[20] = {};
    ASSERT_TRUE(Parse(c.text, c.type, v, c.code, &current));
    EXPECT_EQ(Format(v, c.type, c.code), c.text);
  }
}

// Seventeen significant digits are enough to identify any double, provided that both the formatter
// and the scanner round correctly.
TEST(NumTextRoundTripTest, SeventeenDigitsGiveTheSameDouble) {
  // Includes the smallest subnormal, the smallest normal and the largest double. 9007199254740993
  // is 2^53 + 1, which a double cannot hold, so the constant itself becomes 9007199254740992
  // before the test starts.
  const double values[] = {0.1,
                           1.0 / 3.0,
                           2.0 / 3.0,
                           1e23,
                           5e-324,
                           2.2250738585072014e-308,
                           1.7976931348623157e308,
                           123456.789,
                           -2.5e-300,
                           M_PI,
                           9007199254740993.0,
                           0.3,
                           1e-5,
                           6.02214076e23};
  for (double v : values) {
    SCOPED_TRACE(testing::Message() << v);
    std::string text = FormatD(v, 17);
    double back = 0;
    ASSERT_TRUE(Parse(text.c_str(), kNumDbl, &back, 17)) << text;
    // The bits must agree, so an error of one unit in the last place fails the test.
    EXPECT_EQ(Bits(back), Bits(v)) << text;
  }
}

}  // namespace
