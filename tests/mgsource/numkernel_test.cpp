// Tests of the numeric kernel. Every test starts with FPUInit (control word 0x037F): the Windows
// default control word gives 53-bit significands, and the kernel computes with 64-bit ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "numkernel.h"

extern "C" {
// Operands go in and results come out here, one every 12 bytes with the 10 bytes of an extended
// value at the start of each slot, which gives room for six. The shim's variables are globals, so
// two threads cannot use them at once.
extern uInt8 gShimIo[72];
// Two 12-byte slots read back after a call: log2(e) and pi, which lay on the register stack below
// the operands.
extern uInt8 gShimSentinels[24];
extern void* gShimRoutine;
extern int32 gShimNin, gShimNout, gShimNargs;
extern uInt32 gShimArgs[4];
// Held in the order ebx, esi, edi, ebp, ecx, edx, eax, which is how Call reads them.
extern uInt32 gShimRegs[7];
// Bytes the routine itself removed from the stack: 0 when the caller cleans up, 4 when the callee
// pops one 32-bit argument.
extern int32 gShimEspDelta;
extern uInt32 gShimStatus;
void NKShimRun();
void NKShimPushThree();
}

namespace {

using ext = long double;
constexpr ext kInf = std::numeric_limits<ext>::infinity();
constexpr ext kNaN = std::numeric_limits<ext>::quiet_NaN();
constexpr ext kPi = 3.14159265358979323846264338327950288L;
constexpr ext kLog2E = 1.44269504088896340735992468100189214L;

class NumKernelTest : public testing::Test {
 protected:
  void SetUp() override { FPUInit(); }
};

// ---- Machine primitives ----

uInt16 ControlWord() {
  uInt16 cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

TEST_F(NumKernelTest, FPUInitSetsControlWordAndEmptiesStack) {
  NKShimPushThree();  // left on the register stack on purpose
  FPUInit();
  EXPECT_EQ(ControlWord(), 0x037F);
  uInt16 sw = GetFPUStatus();
  // Three pushes onto an empty stack move the top from 0 round to 5, so a 0 here shows that the
  // reset took effect.
  EXPECT_EQ((sw >> 11) & 7, 0) << "stack top after reset";
  EXPECT_EQ(sw & 0x3F, 0) << "exception flags after reset";
}

TEST_F(NumKernelTest, GetFPUStatusReportsExceptionFlags) {
  // Volatile operands keep the compiler from working out the quotient itself, so the division runs
  // on the unit. Control word 0x037F masks the exceptions, so dividing sets a flag and goes on
  // instead of trapping.
  volatile long double zero = 0;
  volatile long double r = 1 / zero;
  (void)r;
  EXPECT_NE(GetFPUStatus() & 0x04, 0) << "zero-divide flag";
  FPUInit();
  EXPECT_EQ(GetFPUStatus() & 0x3F, 0);
}

TEST_F(NumKernelTest, FPUNoOpsDoNothing) {
  FPUNoOp();
  FPUNoOp2();
  EXPECT_EQ(ControlWord(), 0x037F);
}

TEST_F(NumKernelTest, TestAndSetBit0) {
  volatile uInt32 word = 6;
  // The result is the old bit 0, and the other bits are kept: 6 is binary 110, so the first call
  // returns 0 and leaves 7.
  EXPECT_EQ(TestAndSetBit0(&word), 0);
  EXPECT_EQ(word, 7u);
  EXPECT_EQ(TestAndSetBit0(&word), 1);
  EXPECT_EQ(word, 7u);
  word = 0xFFFFFFFF;
  EXPECT_EQ(TestAndSetBit0(&word), 1);
  EXPECT_EQ(word, 0xFFFFFFFFu);
}

// A buffer with a recognisable byte at every offset, checked against a reference copy.
std::vector<uInt8> Pattern(size_t n) {
  std::vector<uInt8> v(n);
  // Because 7 is odd, the values do not repeat within 256 bytes, so a byte copied from the wrong
  // offset shows up.
  for (size_t i = 0; i < n; ++i) v[i] = uInt8(i * 7 + 1);
  return v;
}

TEST_F(NumKernelTest, MoveBlockOverlapsAndAlignments) {
  // Every count from 0 to 19 at every source and destination offset 0..7 inside one block, so
  // both directions, all odd-byte/odd-word combinations and every overlap are exercised.
  constexpr size_t kSize = 40;
  // The destination range varies with the count. The furthest write is for n = 19 and to = 11,
  // which ends at offset 29 of the 40-byte block.
  for (int n = 0; n < 20; ++n)
    for (int from = 0; from < 8; ++from)
      for (int to = 0; to < 8 + n % 5; ++to) {
        SCOPED_TRACE(testing::Message() << "n " << n << " from " << from << " to " << to);
        std::vector<uInt8> buf = Pattern(kSize), want = buf;
        std::memmove(want.data() + to, want.data() + from, n);
        // MoveBlock takes the source first, the reverse of memmove. Comparing whole buffers also
        // catches writes outside the target.
        MoveBlock(buf.data() + from, buf.data() + to, n);
        ASSERT_EQ(buf, want);
      }
}

TEST_F(NumKernelTest, MoveBlockTenBytesUpByThree) {
  std::vector<uInt8> buf = Pattern(16), before = buf;
  // Source bytes 0 to 9 and target bytes 3 to 12 overlap, so a plain copy from the low end would
  // overwrite byte 3 before reading it.
  MoveBlock(buf.data(), buf.data() + 3, 10);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 10, buf.begin() + 3));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 3, buf.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 13, before.end(), buf.begin() + 13));
}

TEST_F(NumKernelTest, MoveBlockNonPositiveCountCopiesNothing) {
  std::vector<uInt8> buf = Pattern(16), before = buf;
  MoveBlock(buf.data(), buf.data() + 4, 0);
  MoveBlock(buf.data(), buf.data() + 4, -5);
  EXPECT_EQ(buf, before);
}

TEST_F(NumKernelTest, ClearBlockClearsExactlyTheRange) {
  for (int n = 0; n < 20; ++n)
    for (int at = 0; at < 4; ++at) {
      SCOPED_TRACE(testing::Message() << "n " << n << " at " << at);
      std::vector<uInt8> buf(32, 0xAB), want = buf;
      std::fill(want.begin() + at, want.begin() + at + n, 0);
      ClearBlock(buf.data() + at, n);
      ASSERT_EQ(buf, want);
    }
  std::vector<uInt8> buf(8, 0xAB), before = buf;
  ClearBlock(buf.data(), -1);
  EXPECT_EQ(buf, before);
}

// The value as text without streaming a long double (which this C library cannot print).
std::string Show(ext x) {
  uInt8 b[10];
  std::memcpy(b, &x, 10);
  char text[64];
  // The decimal part passes through double and can round or overflow, so the exact sign, exponent
  // and significand follow in hex, highest byte first.
  std::snprintf(text, sizeof text, "%.17g [%02x%02x:%02x%02x%02x%02x%02x%02x%02x%02x]", double(x), b[9], b[8], b[7],
                b[6], b[5], b[4], b[3], b[2], b[1], b[0]);
  return text;
}

// got is want to within tol relative to the larger of |want| and floor (for values near 0);
// NaNs match NaNs, infinities and zeros match exactly (sign included); tol 0 asks for equality.
testing::AssertionResult Near(ext got, ext want, ext tol = 1e-17L, ext floor = 0) {
  // A branch that does not return success falls through to the failure at the end. A NaN result
  // for an ordinary want ends there too, since comparisons with NaN are false.
  if (std::isnan(want)) {
    if (std::isnan(got)) return testing::AssertionSuccess();
  } else if (std::isinf(want) || want == 0) {
    if (got == want && std::signbit(got) == std::signbit(want)) return testing::AssertionSuccess();
    if (want == 0 && floor > 0 && std::fabs(got) <= tol * floor) return testing::AssertionSuccess();
  } else if (std::fabs(got - want) <= tol * std::max(std::fabs(want), floor)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "got " << Show(got) << ", want " << Show(want) << ", off by "
                                     << double(got - want);
}
#define EXPECT_EXT_EQ(got, want) EXPECT_TRUE(Near((got), (want), 0))

// Results that go through the sine-cosine instruction: under the CPU emulator that runs Wine on
// some machines it works in double precision, so these are checked to a little below that.
constexpr ext kTrigTol = 1e-14L;

// ---- Register-stack calls through the shim ----

// Which general registers a routine must leave as they were.
enum class Keeps { kAll, kAllButEax, kCalleeSaved };

ext IoAt(const uInt8* base, int i) {
  ext v;
  std::memcpy(&v, base + 12 * i, 10);
  return v;
}

struct ShimResult {
  ext out[4] = {};
  uInt32 eax = 0;
};

// Calls the routine with the operands (ins[0] in st(0)) and stack arguments, checks the register
// contract, the stack balance and the x87 values below the operands, and returns the results.
ShimResult Call(void (*routine)(), std::initializer_list<ext> ins, int nout, std::initializer_list<uInt32> args = {},
                Keeps keeps = Keeps::kAllButEax, int calleePops = 0) {
  std::memset(gShimIo, 0, sizeof gShimIo);
  int i = 0;
  for (ext v : ins) std::memcpy(gShimIo + 12 * i++, &v, 10);
  gShimNin = int32(ins.size());
  gShimNout = nout;
  i = 0;
  for (uInt32 a : args) gShimArgs[i++] = a;
  gShimNargs = int32(args.size());
  gShimRoutine = reinterpret_cast<void*>(routine);
  NKShimRun();
  static constexpr uInt32 kPatterns[7] = {0x11111111, 0x22222222, 0x33333333, 0x44444444,
                                          0x55555555, 0x66666666, 0x77777777};
  static constexpr const char* kNames[7] = {"ebx", "esi", "edi", "ebp", "ecx", "edx", "eax"};
  // The register order lets a contract be a prefix: 4 covers ebx, esi, edi and ebp, 6 adds ecx and
  // edx, and 7 adds eax.
  int kept = keeps == Keeps::kAll ? 7 : keeps == Keeps::kAllButEax ? 6 : 4;
  for (int r = 0; r < kept; ++r) EXPECT_EQ(gShimRegs[r], kPatterns[r]) << kNames[r] << " changed";
  EXPECT_EQ(gShimEspDelta, calleePops) << "stack pointer after the call";
  EXPECT_EXT_EQ(IoAt(gShimSentinels, 0), kLog2E) << "x87 register below the operands";
  EXPECT_EXT_EQ(IoAt(gShimSentinels, 1), kPi) << "x87 register below the operands";
  EXPECT_EQ((gShimStatus >> 11) & 7, 0u) << "register stack not balanced";
  ShimResult r;
  for (int k = 0; k < nout && k < 4; ++k) r.out[k] = IoAt(gShimIo, k);
  r.eax = gShimRegs[6];
  return r;
}

// ---- Real functions ----

struct RealCase {
  void (*routine)();
  const char* name;
  ext x;
  ext want;
  ext tol;
};

class NumKernelRealTest : public NumKernelTest {};

TEST_F(NumKernelRealTest, AgainstLongDoubleReferences) {
  // References are the C library's long double functions, or values known in closed form. For
  // arguments such as 1e3000, whose square overflows, asinh and acosh are compared with log(x) +
  // log(2), since the 1 under the root no longer counts. A tolerance of 1e-18 is about nine steps
  // between neighbouring extended values just above 1.
  const RealCase kCases[] = {
      // sinh: ordinary, tiny, large, beyond overflow of the intermediate 2^y
      {ExtSinh, "sinh", 0.5L, sinhl(0.5L), 1e-18L},
      {ExtSinh, "sinh", -3, sinhl(-3.0L), 1e-18L},
      {ExtSinh, "sinh", 1e-10L, 1e-10L, 1e-18L},
      {ExtSinh, "sinh", -700, sinhl(-700.0L), 1e-16L},
      {ExtSinh, "sinh", kInf, kInf, 0},
      {ExtSinh, "sinh", -20000, -kInf, 0},
      {ExtSinh, "sinh", kNaN, kNaN, 0},
      {ExtCosh, "cosh", 0, 1, 0},
      {ExtCosh, "cosh", 1.5L, coshl(1.5L), 1e-18L},
      {ExtCosh, "cosh", -30, coshl(30.0L), 1e-17L},
      {ExtCosh, "cosh", -kInf, kInf, 0},
      {ExtTanh, "tanh", 0.3L, tanhl(0.3L), 1e-18L},
      {ExtTanh, "tanh", -5, tanhl(-5.0L), 1e-18L},
      {ExtTanh, "tanh", 1e-12L, 1e-12L, 1e-18L},
      {ExtTanh, "tanh", -kInf, -1, 0},
      {ExtTanh, "tanh", 20000, 1, 0},
      {ExtAsinh, "asinh", 0.1L, asinhl(0.1L), 1e-18L},
      {ExtAsinh, "asinh", -2, asinhl(-2.0L), 1e-18L},
      {ExtAsinh, "asinh", 1e10L, asinhl(1e10L), 1e-18L},
      {ExtAsinh, "asinh", 1e-30L, 1e-30L, 1e-18L},
      {ExtAsinh, "asinh", -1e3000L, -(logl(1e3000L) + logl(2.0L)), 1e-18L},
      {ExtAcosh, "acosh", 1, 0, 0},
      {ExtAcosh, "acosh", 2, acoshl(2.0L), 1e-18L},
      {ExtAcosh, "acosh", 1e5L, acoshl(1e5L), 1e-18L},
      {ExtAcosh, "acosh", 1e3000L, logl(1e3000L) + logl(2.0L), 1e-18L},
      {ExtAcosh, "acosh", 0.5L, kNaN, 0},
      {ExtAcosh, "acosh", -2, kNaN, 0},
      {ExtAtanh, "atanh", 0.5L, atanhl(0.5L), 1e-18L},
      {ExtAtanh, "atanh", -0.9L, atanhl(-0.9L), 1e-18L},
      {ExtAtanh, "atanh", 1e-15L, 1e-15L, 1e-18L},
      {ExtAtanh, "atanh", 1, kInf, 0},
      {ExtAtanh, "atanh", 2, kNaN, 0},
      {ExtAtanh, "atanh", -1.5L, kNaN, 0},
      {ExtLog1p, "log1p", 1e-20L, 1e-20L, 1e-19L},
      {ExtLog1p, "log1p", 0.5L, logl(1.5L), 1e-18L},
      {ExtLog1p, "log1p", -0.2L, log1pl(-0.2L), 1e-18L},
      {ExtLog1p, "log1p", 3, logl(4.0L), 1e-18L},
      {ExtLog1p, "log1p", -1, -kInf, 0},
      {ExtLog1p, "log1p", -2, kNaN, 0},
      {ExtExp2, "exp2", 3, 8, 0},
      {ExtExp2, "exp2", 0.5L, sqrtl(2.0L), 1e-18L},
      {ExtExp2, "exp2", -3.25L, exp2l(-3.25L), 1e-18L},
      {ExtExp2, "exp2", 100.7L, exp2l(100.7L), 1e-17L},
      {ExtExp2, "exp2", kInf, kInf, 0},
      {ExtExp2, "exp2", -kInf, 0, 0},
      {ExtExp2M1, "exp2m1", 1e-10L, expm1l(1e-10L / kLog2E), 1e-18L},
      {ExtExp2M1, "exp2m1", 3.5L, exp2l(3.5L) - 1, 1e-18L},
      {ExtExp2M1, "exp2m1", -kInf, -1, 0},
      {ExtExp2M1, "exp2m1", kInf, kInf, 0},
  };
  for (const RealCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << double(c.x) << ")");
    EXPECT_TRUE(Near(Call(c.routine, {c.x}, 1).out[0], c.want, c.tol));
  }
}

TEST_F(NumKernelRealTest, Pow) {
  struct Case {
    ext x, y, want, tol;
  };
  // A negative base needs an integer exponent: (-2)^3 is -8, while (-8)^(1/3) is NaN, and so is
  // (-2)^(2^40), although 2^40 is an integer. A zero base gives 1 for exponent 0 and also for NaN,
  // and plus infinity for -1 whatever the sign of the zero.
  const Case kCases[] = {
      {2, 0.5L, sqrtl(2.0L), 1e-18L},
      {3, 4, 81, 1e-18L},
      {10, -3, 1e-3L, 1e-18L},
      {1.5L, 100.25L, powl(1.5L, 100.25L), 1e-16L},
      {-2, 3, -8, 1e-18L},
      {-2, -2, 0.25L, 1e-18L},
      {-8, 1.0L / 3, kNaN, 0},
      {-2, 0x1p40L, kNaN, 0},  // beyond the 32-bit range of the integer test
      {kNaN, 2, kNaN, 0},
      {0, -1, kInf, 0},
      {-0.0L, -1, kInf, 0},
      {0, 0, 1, 0},
      {0, 2, 0, 0},
      {0, kNaN, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "pow(" << double(c.x) << ", " << double(c.y) << ")");
    EXPECT_TRUE(Near(Call(ExtPow, {c.x, c.y}, 1).out[0], c.want, c.tol));
  }
}

TEST_F(NumKernelRealTest, FlagsRaisedInsideReachTheCaller) {
  FPUInit();
  Call(ExtAtanh, {1}, 1);  // 2/0 inside
  // Read from the status word the shim stored, because the comparisons inside Call run on the same
  // unit afterwards.
  EXPECT_NE(gShimStatus & 0x04, 0u) << "zero-divide flag";
}

// ---- Complex functions ----

using Cpx = std::complex<ext>;

struct CxCase {
  void (*routine)();
  const char* name;
  Cpx (*reference)(Cpx);
};

Cpx RefRecip(Cpx z) { return ext(1) / z; }
Cpx RefCot(Cpx z) { return ext(1) / std::tan(z); }
// Divides by z, so 0 cannot be checked against it; EdgeCases states the expected limit there
// instead.
Cpx RefSinc(Cpx z) { return std::sin(z) / z; }

class NumKernelComplexTest : public NumKernelTest {};

TEST_F(NumKernelComplexTest, AgainstStdComplex) {
  const CxCase kRoutines[] = {
      {CxSin, "sin", [](Cpx z) { return std::sin(z); }},
      {CxCos, "cos", [](Cpx z) { return std::cos(z); }},
      {CxTan, "tan", [](Cpx z) { return std::tan(z); }},
      {CxCot, "cot", RefCot},
      {CxSinh, "sinh", [](Cpx z) { return std::sinh(z); }},
      {CxCosh, "cosh", [](Cpx z) { return std::cosh(z); }},
      {CxTanh, "tanh", [](Cpx z) { return std::tanh(z); }},
      {CxRecip, "recip", RefRecip},
      {CxSinc, "sinc", RefSinc},
      {CxAsin, "asin", [](Cpx z) { return std::asin(z); }},
      {CxAcos, "acos", [](Cpx z) { return std::acos(z); }},
      {CxAsinh, "asinh", [](Cpx z) { return std::asinh(z); }},
      // i·acos z: the principal value in the upper half-plane, its negative in the lower one
      {CxAcosh, "acosh", [](Cpx z) { return Cpx(0, 1) * std::acos(z); }},
      {CxAtan, "atan", [](Cpx z) { return std::atan(z); }},
      {CxAtanh, "atanh", [](Cpx z) { return std::atanh(z); }},
  };
  // Off the branch cuts, in every quadrant, small and moderate.
  const Cpx kPoints[] = {{0.5L, 0.25L}, {-1.2L, 2}, {3, -0.7L}, {-0.1L, -1e-3L}, {0.75L, -3.5L}};
  for (const CxCase& c : kRoutines)
    for (Cpx z : kPoints) {
      SCOPED_TRACE(testing::Message() << c.name << "(" << double(z.real()) << ", " << double(z.imag()) << ")");
      // The real part is in st(0) and the imaginary part in st(1), for the operand and the result
      // alike.
      ShimResult r = Call(c.routine, {z.real(), z.imag()}, 2);
      Cpx want = c.reference(z);
      // Each part is judged against the size of the whole number, because a small part beside a
      // large one carries the large one's rounding error: for 1000 + 0.001i, the imaginary part
      // may be off by 1e-14 * 1000 = 1e-11.
      ext scale = std::abs(want);
      EXPECT_TRUE(Near(r.out[0], want.real(), kTrigTol, scale));
      EXPECT_TRUE(Near(r.out[1], want.imag(), kTrigTol, scale));
    }
}

TEST_F(NumKernelComplexTest, PolarConversions) {
  struct Case {
    ext x, y, r, theta;
  };
  // The zero vector has angle 0, and the negative real axis has angle pi. Squaring 1e3000 would
  // overflow and squaring 1e-3000 would underflow to 0, so a plain sqrt(x*x + y*y) would fail
  // those two rows. A NaN in one part makes both results NaN.
  const Case kCases[] = {
      {0, -2, 2, -kPi / 2},
      {0, 3, 3, kPi / 2},
      {0, 0, 0, 0},
      {3, 4, 5, atan2l(4, 3)},
      {-1, 0, 1, kPi},
      {-2, -2, sqrtl(8), -3 * kPi / 4},
      {1e3000L, 1e3000L, 1e3000L * sqrtl(2), kPi / 4},  // squares would overflow
      {1e-3000L, -1e-3000L, 1e-3000L * sqrtl(2), -kPi / 4},
      {kNaN, 1, kNaN, kNaN},
      {0, kNaN, kNaN, kNaN},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "polar(" << double(c.x) << ", " << double(c.y) << ")");
    ShimResult r = Call(CxToPolar, {c.x, c.y}, 2);
    EXPECT_TRUE(Near(r.out[0], c.r, 1e-18L));
    EXPECT_TRUE(Near(r.out[1], c.theta, 1e-18L));
  }
  ShimResult r = Call(CxToPolar, {-0.0L, -0.0L}, 2);
  // Two negative zeros give a negative zero for both radius and angle; == alone would not see the
  // signs.
  EXPECT_TRUE(r.out[0] == 0 && std::signbit(r.out[0]) && std::signbit(r.out[1]));

  r = Call(PolarToCx, {2, kPi / 3}, 2);
  EXPECT_TRUE(Near(r.out[0], 1, kTrigTol));
  EXPECT_TRUE(Near(r.out[1], sqrtl(3), kTrigTol));
  r = Call(PolarToCx, {1, 1e30L}, 2);  // beyond the instruction's range: reduced, still unit length
  // Checking the length alone leaves open which angle the reduction arrives at.
  EXPECT_TRUE(Near(r.out[0] * r.out[0] + r.out[1] * r.out[1], 1, kTrigTol));
}

TEST_F(NumKernelComplexTest, PolarConversionsIgnoreCallerPrecision) {
  // Computed on a reset unit: even under 24-bit precision the results are full extended.
  uInt16 cw = 0x007F;
  // Bits 8 and 9 of the control word select the precision and are 0 in 0x007F, which means 24-bit
  // significands; the low six bits keep exceptions masked.
  asm volatile("fldcw %0" : : "m"(cw));
  ShimResult r = Call(CxToPolar, {1, 1}, 2);
  // Full precision has to be back before Near runs, or its own subtraction and tolerance would be
  // rounded to 24 bits.
  FPUInit();
  EXPECT_TRUE(Near(r.out[0], sqrtl(2), 1e-18L));
  EXPECT_TRUE(Near(r.out[1], kPi / 4, 1e-18L));
}

TEST_F(NumKernelComplexTest, Divide) {
  // The divisor lies on top, in st(0) and st(1), with the dividend below it. The quotient is (3 +
  // 4i)(1 - 2i) / 5 = 2.2 - 0.4i.
  ShimResult r = Call(CxDivide, {1, 2, 3, 4}, 2);  // (3 + 4i) / (1 + 2i)
  Cpx want = Cpx(3, 4) / Cpx(1, 2);
  EXPECT_TRUE(Near(r.out[0], want.real(), 1e-18L));
  EXPECT_TRUE(Near(r.out[1], want.imag(), 1e-18L));
  r = Call(CxDivide, {0, 0, 3, 4}, 2);  // no trap: infinities or NaNs
  EXPECT_FALSE(std::isfinite(r.out[0]));
  EXPECT_FALSE(std::isfinite(r.out[1]));
}

TEST_F(NumKernelComplexTest, EdgeCases) {
  ShimResult r = Call(CxSinc, {0, 0}, 2);
  EXPECT_EXT_EQ(r.out[0], 1);
  EXPECT_EXT_EQ(r.out[1], 0);

  r = Call(CxAsin, {2, 0}, 2);
  EXPECT_TRUE(Near(r.out[0], kPi / 2, kTrigTol));
  // The argument 2 lies on the branch cut, where the imaginary part is plus or minus ln(2 +
  // sqrt(3)) depending on the side, so the sign is left out.
  EXPECT_TRUE(Near(std::fabs(r.out[1]), logl(2 + sqrtl(3)), kTrigTol));

  // Large imaginary (tan) or real (tanh) parts: the limits, not ∞/∞.
  r = Call(CxTan, {0.5L, 10000}, 2);
  // Sine and cosine both grow like e^10000 here, and their ratio tends to i; the real part must be
  // exactly +0.
  EXPECT_EXT_EQ(r.out[0], 0);
  EXPECT_EXT_EQ(r.out[1], 1);
  r = Call(CxTanh, {-10000, 0.5L}, 2);
  EXPECT_EXT_EQ(r.out[0], -1);
  EXPECT_EXT_EQ(r.out[1], 0);
}

TEST_F(NumKernelComplexTest, SinCosAndExtract) {
  Cpx z(0.7L, -1.3L);
  ShimResult r = Call(CxSinCos, {z.real(), z.imag()}, 4);
  Cpx c = std::cos(z), s = std::sin(z);
  // One call returns both functions: the cosine's real and imaginary parts on top, then the
  // sine's.
  EXPECT_TRUE(Near(r.out[0], c.real(), kTrigTol));
  EXPECT_TRUE(Near(r.out[1], c.imag(), kTrigTol));
  EXPECT_TRUE(Near(r.out[2], s.real(), kTrigTol));
  EXPECT_TRUE(Near(r.out[3], s.imag(), kTrigTol));

  r = Call(CxExtract, {12, -0.375L}, 4);
  // Each part is split into a significand and a power of two: 12 = 1.5 * 2^3 and -0.375 = -1.5 *
  // 2^-2. The two exponents come first, then the two significands.
  EXPECT_EXT_EQ(r.out[0], 3);
  EXPECT_EXT_EQ(r.out[1], -2);
  EXPECT_EXT_EQ(r.out[2], 1.5L);
  EXPECT_EXT_EQ(r.out[3], -1.5L);
  r = Call(CxExtract, {0, 5}, 4);
  // A zero part gives exponent 0 and significand 0, whereas the FXTRACT instruction gives an
  // exponent of minus infinity and raises zero-divide for it.
  EXPECT_EXT_EQ(r.out[0], 0);
  EXPECT_EXT_EQ(r.out[1], 2);
  EXPECT_EXT_EQ(r.out[2], 0);
  EXPECT_EXT_EQ(r.out[3], 1.25L);
  EXPECT_EQ(GetFPUStatus() & 0x04, 0) << "a zero part raises no zero-divide";
}

struct PolarWorker {
  // Differs between the two workers, so a value leaking from one thread to the other would fail
  // the radius check.
  ext scale;
  bool ok;
};

DWORD WINAPI PolarWorkerMain(LPVOID param) {
  auto* w = static_cast<PolarWorker*>(param);
  // Each thread has its own x87 state and starts with the system's default precision, so the
  // fixture's FPUInit has no effect here.
  FPUInit();
  w->ok = true;
  for (int i = 1; i <= 2000 && w->ok; ++i) {
    // A 3-4-5 triangle scaled by the worker's factor, so the radius that replaces io[0] should be
    // 5 * scale * i. NKCallX87 is given its own buffer; Call would have both threads share the
    // shim's globals.
    ext io[2] = {3 * w->scale * i, 4 * w->scale * i};
    (void)NKCallX87(CxToPolar, io, 2, 2, nullptr, 0);
    if (std::fabs(io[0] - 5 * w->scale * i) > 1e-18L * io[0]) w->ok = false;
  }
  return 0;
}

TEST_F(NumKernelComplexTest, PolarConversionsOnOtherThreads) {
  // The caller's FPU state is kept in the call's own frame, so threads running at once, each
  // with its own values, work alike.
  PolarWorker w[2] = {{1e-7L, false}, {3e5L, false}};
  HANDLE t[2];
  for (int i = 0; i < 2; ++i) {
    t[i] = CreateThread(nullptr, 0, PolarWorkerMain, &w[i], 0, nullptr);
    ASSERT_TRUE(t[i]);
  }
  EXPECT_EQ(WaitForMultipleObjects(2, t, TRUE, 10000), WAIT_OBJECT_0);
  for (int i = 0; i < 2; ++i) {
    CloseHandle(t[i]);
    EXPECT_TRUE(w[i].ok) << i;
  }
}

// ---- Loads and stores ----

class NumKernelConvTest : public NumKernelTest {};

// The operand comes from memory, so no register-stack value is passed, just the address as a
// 32-bit stack argument. Loads must preserve even eax.
ext Load(void (*routine)(), const void* p) { return Call(routine, {}, 1, {uInt32(uintptr_t(p))}, Keeps::kAll).out[0]; }
// Turns a routine declared with its real signature into the plain pointer the shim takes. The type
// is lost on the way, so the argument list given to Call has to match the routine by hand.
template <typename F> void (*Fn(F f))() { return reinterpret_cast<void (*)()>(f); }

TEST_F(NumKernelConvTest, Loads) {
  int8 i8 = -5;
  int16 i16 = -30000;
  int32 i32 = std::numeric_limits<int32>::min();
  int64 i64 = std::numeric_limits<int64>::min();
  uInt32 u32 = 0xFFFFFFFF;
  // The x87 integer load is signed, so 64-bit values with the top bit set would come out 2^64 too
  // low without a correction. 2^63 + 1 also needs all 64 bits of the significand.
  uInt64 u64max = ~0ull, u64high = 0x8000000000000001ull, u64low = 5;
  float32 f = 0.1f;
  float64 d = 0.1;
  ext e = 0.1L;
  EXPECT_EXT_EQ(Load(Fn(I8ToExt), &i8), -5);
  EXPECT_EXT_EQ(Load(Fn(I16ToExt), &i16), -30000);
  EXPECT_EXT_EQ(Load(Fn(I32ToExt), &i32), -2147483648.0L);
  EXPECT_EXT_EQ(Load(Fn(I64ToExt), &i64), -0x1p63L);
  EXPECT_EXT_EQ(Load(Fn(U32ToExt), &u32), 4294967295.0L);
  EXPECT_EXT_EQ(Load(Fn(U64ToExt), &u64max), 18446744073709551615.0L);
  EXPECT_EXT_EQ(Load(Fn(U64ToExt), &u64high), 0x1p63L + 1);
  EXPECT_EXT_EQ(Load(Fn(U64ToExt), &u64low), 5);
  EXPECT_EXT_EQ(Load(Fn(SglToExt), &f), ext(0.1f));
  EXPECT_EXT_EQ(Load(Fn(DblToExt), &d), ext(0.1));
  EXPECT_EXT_EQ(Load(Fn(LoadExt), &e), 0.1L);
  EXPECT_EXT_EQ(I8ToExt(&i8), -5) << "callable from C++ as a long double function";
}

struct StoreCase {
  void (*routine)();
  const char* name;
  ext x;
  int size;     // bytes written
  uInt64 want;  // their value, zero-extended
  // The code expected in eax. Saturated 8-, 16- and 32-bit stores still give 1; 0 appears in the
  // 64-bit rows, for out-of-range values, NaN and, with u64, negative zero.
  uInt32 result;
};

TEST_F(NumKernelConvTest, IntegerStores) {
  // 127.6 would round to 128 and is held at 127; ties go to the even neighbour, so 2.5 gives 2,
  // 3.5 gives 4 and -7.5 gives -8. The 64-bit stores do not saturate: 1e19 as i64 stores
  // 0x8000000000000000, and -1 as u64 stores all ones.
  const StoreCase kCases[] = {
      // saturation, ties to even, NaN to the lower bound
      {ExtToI8, "i8", 127.6L, 1, 127, 1},
      {ExtToI8, "i8", 127.4L, 1, 127, 1},
      {ExtToI8, "i8", -300, 1, 0x80, 1},
      {ExtToI8, "i8", -128.5L, 1, 0x80, 1},
      {ExtToI8, "i8", 2.5L, 1, 2, 1},
      {ExtToI8, "i8", 3.5L, 1, 4, 1},
      {ExtToI8, "i8", -7.5L, 1, uInt8(-8), 1},
      {ExtToI8, "i8", kNaN, 1, 0x80, 1},
      {ExtToI8, "i8", kInf, 1, 127, 1},
      {ExtToI16, "i16", 40000, 2, 32767, 1},
      {ExtToI16, "i16", -2.5L, 2, uInt16(-2), 1},
      {ExtToI16, "i16", kNaN, 2, 0x8000, 1},
      {ExtToI32, "i32", 3e9L, 4, 2147483647, 1},
      {ExtToI32, "i32", -2147483648.4L, 4, 0x80000000, 1},
      {ExtToI32, "i32", -2147483647.6L, 4, 0x80000000, 1},
      {ExtToI32, "i32", 1.5L, 4, 2, 1},
      {ExtToI32, "i32", -kInf, 4, 0x80000000, 1},
      {ExtToU32, "u32", -0.4L, 4, 0, 1},
      {ExtToU32, "u32", 4294967295.6L, 4, 0xFFFFFFFF, 1},
      {ExtToU32, "u32", 4294967294.5L, 4, 0xFFFFFFFE, 1},
      {ExtToU32, "u32", 3000000000.0L, 4, 3000000000u, 1},
      {ExtToU32, "u32", kNaN, 4, 0, 1},
      // 64-bit: the integer indefinite on invalid stores
      {ExtToI64, "i64", 0x1p62L + 1, 8, (1ull << 62) + 1, 1},
      {ExtToI64, "i64", -2.5L, 8, uInt64(-2), 1},
      {ExtToI64, "i64", 1e19L, 8, 0x8000000000000000ull, 0},
      {ExtToI64, "i64", kNaN, 8, 0x8000000000000000ull, 0},
      {ExtToU64, "u64", 0x1p63L + 2048, 8, (1ull << 63) + 2048, 1},
      {ExtToU64, "u64", 18446744073709551615.0L, 8, ~0ull, 1},
      {ExtToU64, "u64", 12.5L, 8, 12, 1},
      {ExtToU64, "u64", -1, 8, ~0ull, 0},
      {ExtToU64, "u64", -0.0L, 8, 0, 0},
      {ExtToU64, "u64", 0x1p64L, 8, 0x8000000000000000ull, 0},
      {ExtToU64, "u64", kInf, 8, 0x8000000000000000ull, 0},
      {ExtToU64, "u64", kNaN, 8, 0x8000000000000000ull, 0},
  };
  for (const StoreCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << double(c.x) << ")");
    uInt8 buf[12];
    std::memset(buf, 0xEE, sizeof buf);
    ShimResult r = Call(c.routine, {c.x}, 0, {uInt32(uintptr_t(buf))});
    uInt64 got = 0;
    // Copying c.size bytes into a zeroed 64-bit value zero-extends them, which relies on
    // little-endian order. The widest store takes 8 of the 12 bytes, so a guard byte follows in
    // each case.
    std::memcpy(&got, buf, c.size);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(buf[c.size], 0xEE) << "wrote past the target";
    EXPECT_EQ(r.eax, c.result);
  }
}

TEST_F(NumKernelConvTest, FloatingStores) {
  float32 f;
  Call(ExtToSgl, {1e50L}, 0, {uInt32(uintptr_t(&f))});
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
  ShimResult r = Call(ExtToSgl, {-kInf}, 0, {uInt32(uintptr_t(&f))});
  uInt32 bits;
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(bits, 0xFF800000u);
  EXPECT_EQ(r.eax, 1u);
  Call(ExtToSgl, {1.0L / 3}, 0, {uInt32(uintptr_t(&f))});
  EXPECT_EQ(f, float(1.0L / 3));

  float64 d;
  r = Call(ExtToDbl, {0.1L}, 0, {uInt32(uintptr_t(&d))});
  EXPECT_EQ(d, double(0.1L));
  EXPECT_EQ(r.eax, 1u);
  // Finite as an extended value but beyond a double's range of about 1.8e308, so it becomes
  // infinity.
  Call(ExtToDbl, {-1e4000L}, 0, {uInt32(uintptr_t(&d))});
  EXPECT_EQ(d, -std::numeric_limits<double>::infinity());

  uInt8 e[12];
  std::memset(e, 0xEE, sizeof e);
  ext v = -1.0L / 7;
  r = Call(ExtToExt, {v}, 0, {uInt32(uintptr_t(e))});
  EXPECT_EQ(std::memcmp(e, &v, 10), 0);
  EXPECT_EQ(e[10], 0xEE);
  EXPECT_EQ(r.eax, 1u);
}

// ---- Decimal records ----

class NumKernelDecimalTest : public NumKernelTest {
 protected:
  void SetUp() override {
    // The base goes first so that FPUInit has set 64-bit significands before PowersOfTenInit runs.
    NumKernelTest::SetUp();
    PowersOfTenInit();
  }
  static DecimalRecord ToDecimal(ext x, int32 n) {
    DecimalRecord rec;
    std::memset(&rec, 0xEE, sizeof rec);
    Call(ExtToDecimal, {x}, 0, {uInt32(n), uInt32(uintptr_t(&rec))});
    return rec;
  }
  static ext FromDecimal(const DecimalRecord& rec) {
    ShimResult r = Call(Fn(DecimalToExt), {}, 1, {uInt32(uintptr_t(&rec))});
    EXPECT_EQ(r.eax, 1u);
    return r.out[0];
  }
};

// The digits as text, leading digit first, lastDigit + 1 of them.
std::string Digits(const DecimalRecord& r) {
  std::string s;
  // There are two digits to a byte, the lower one in the low four bits, and digit 0 is the last
  // one written: bytes 0x23 and 0x01 with lastDigit 2 give "123". A lastDigit still holding filler
  // is negative and yields an empty string.
  for (int i = r.lastDigit; i >= 0 && i < 18; --i) s += char('0' + ((r.digits[i / 2] >> (4 * (i % 2))) & 0xF));
  return s;
}

TEST_F(NumKernelDecimalTest, PowersOfTenTable) {
  EXPECT_EXT_EQ(gPowersOfTen[0], 1);
  EXPECT_EXT_EQ(gPowersOfTen[1], 10);
  EXPECT_EXT_EQ(gPowersOfTen[2], 100);
  EXPECT_EXT_EQ(gPowersOfTen[5], 1e16L);
  // The entries checked from index 1 on follow 10^(2^(k - 1)): entry 5 is 10^16 and entry 13 is
  // 10^4096. Powers above 10^27 no longer fit a 64-bit significand exactly, hence the tolerances
  // from here on.
  EXPECT_TRUE(Near(gPowersOfTen[6], 1e32L, 1e-19L));
  EXPECT_TRUE(Near(gPowersOfTen[13], 1e4096L, 1e-16L));
}

TEST_F(NumKernelDecimalTest, ExtToDecimal) {
  struct Case {
    ext x;
    int32 n;
    const char* digits;
    int16 exponent;
    uInt8 sign;
  };
  // A record stands for digits * 10^exponent: 123.456 to 5 digits is 12346 * 10^-2. Ties go to
  // even, so 2.5 gives 2, and 9.5 gives 10, written as 1 * 10^1. 99.99 to 2 digits rounds to 100
  // and keeps two digits by raising the exponent to 1. Zero with n = 4 gets four 0 digits and
  // exponent -3, and a negative zero has sign 0.
  const Case kCases[] = {
      // significant digits
      {123.456L, 5, "12346", -2, 0},
      {-1.5L, 1, "2", 0, 0x80},
      {2.5L, 1, "2", 0, 0},
      {99.99L, 2, "10", 1, 0},  // rounding carries into a new digit
      {999.9999L, 3, "100", 1, 0},
      {1000, 3, "100", 1, 0},
      {0.01L, 1, "1", -2, 0},
      {9.5L, 1, "1", 1, 0},
      {1e300L, 17, "10000000000000000", 284, 0},
      {-6.02214076e23L, 9, "602214076", 15, 0x80},
      {1, 25, "100000000000000000", -17, 0},  // at most 18 digits
      // digits down to the position 10^n
      {0.006L, -2, "1", -2, 0},
      {0.0096L, -2, "1", -2, 0},
      {0.0951L, -2, "1", -1, 0},
      {1234.5678L, -2, "123457", -2, 0},
      {0.25L, 0, "0", 0, 0},
      {0.75L, 0, "1", 0, 0},
      {5, -1, "50", -1, 0},
      // zero records
      {0, -3, "0000", -3, 0},
      {0, 4, "0000", -3, 0},
      {-0.0L, 1, "0", 0, 0},
      {0.004L, -2, "000", -2, 0},  // below half a unit of the last position
      {0.0004L, -2, "000", -2, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << double(c.x) << " with n = " << c.n);
    DecimalRecord r = ToDecimal(c.x, c.n);
    EXPECT_EQ(Digits(r), c.digits);
    EXPECT_EQ(r.exponent, c.exponent);
    EXPECT_EQ(r.sign, c.sign);
    EXPECT_EQ(r.lastDigit, int16(std::strlen(c.digits) - 1));
  }
}

TEST_F(NumKernelDecimalTest, SpecialValuesWriteOnlyExponentAndSign) {
  DecimalRecord r = ToDecimal(-kInf, 5);
  EXPECT_EQ(r.exponent, kDecimalInfinity);
  EXPECT_EQ(r.sign, kDecimalNegative);
  // This is filler from ToDecimal: for infinity the digits and lastDigit are not written, so code
  // using a record has to look at the exponent first.
  EXPECT_EQ(r.digits[0], 0xEE);
  EXPECT_EQ(r.lastDigit, int16(0xEEEE));
  r = ToDecimal(kInf, 5);
  EXPECT_EQ(r.exponent, kDecimalInfinity);
  EXPECT_EQ(r.sign, 0);
  r = ToDecimal(-kNaN, 5);
  EXPECT_EQ(r.exponent, kDecimalNaN);
  EXPECT_EQ(r.sign, 0);
}

TEST_F(NumKernelDecimalTest, DecimalToExt) {
  // lastDigit stays 0 here although there are three digits, 1, 2 and 3: the expected results need
  // the conversion to take the digits without relying on it.
  DecimalRecord r{};
  r.digits[0] = 0x23;
  r.digits[1] = 0x01;
  r.sign = kDecimalNegative;
  r.exponent = -2;
  EXPECT_EXT_EQ(FromDecimal(r), -1.23L);
  r.sign = 0;
  r.exponent = 5;
  EXPECT_EXT_EQ(FromDecimal(r), 12300000);
  r.exponent = 9000;  // beyond the table: overflows to infinity
  EXPECT_EXT_EQ(FromDecimal(r), kInf);
  r.exponent = -9000;
  EXPECT_EXT_EQ(FromDecimal(r), 0);
  DecimalRecord zero{};
  zero.exponent = 9000;
  EXPECT_EXT_EQ(FromDecimal(zero), 0) << "a zero stays zero whatever its exponent";
  DecimalRecord inf{};
  inf.exponent = kDecimalInfinity;
  inf.sign = kDecimalNegative;
  EXPECT_EXT_EQ(FromDecimal(inf), -kInf);
  inf.exponent = kDecimalNaN;
  EXPECT_TRUE(std::isnan(FromDecimal(inf)));
}

TEST_F(NumKernelDecimalTest, RoundTripsSeventeenDigits) {
  const ext kValues[] = {
      1,        0.1L,    3.14159265358979L,    -2.718281828459045L, 1e-300L, 6.02e23L, -9.999999999999999e99L,
      1e-4900L, 1e4900L, 123456789012345678.0L};
  for (ext x : kValues) {
    SCOPED_TRACE(double(x));
    DecimalRecord r = ToDecimal(x, 17);
    EXPECT_EQ(r.lastDigit, 16);
    EXPECT_NE((r.digits[8] & 0x0F), 0) << "the leading digit is not 0";
    // Rounding to 17 digits costs at most 5e-17 relative to the value; the rest of the tolerance
    // is for scaling by powers as large as 10^4900.
    EXPECT_TRUE(Near(FromDecimal(r), x, 1e-15L));
  }
}

// ---- Stubs and trampolines ----

class NumKernelStubTest : public NumKernelTest {};

int gAlerts = 0;
void CountAlert() { ++gAlerts; }

TEST_F(NumKernelStubTest, Absent16BitRoutineAlertsAndRemovesItsArgument) {
  SetCIN16BitDLLAlertHook(nullptr);
  // The routine pops its own 4-byte argument, hence the last value, and may change eax, ecx and
  // edx. With no hook set it must still return 0.
  ShimResult r = Call(Fn(Absent16BitRoutine), {}, 0, {0x1234}, Keeps::kCalleeSaved, 4);
  EXPECT_EQ(r.eax, 0u);
  gAlerts = 0;
  SetCIN16BitDLLAlertHook(CountAlert);
  r = Call(Fn(Absent16BitRoutine), {}, 0, {0x1234}, Keeps::kCalleeSaved, 4);
  EXPECT_EQ(r.eax, 0u);
  EXPECT_EQ(gAlerts, 1);
  EXPECT_EQ(Absent16BitRoutine(7), 0) << "callable as the declared stdcall function";
  EXPECT_EQ(gAlerts, 2);
  // The hook outlives the test, so it is removed for whatever runs next.
  SetCIN16BitDLLAlertHook(nullptr);
}

// The order of the arguments shows in the result: 4 and 2 give 402, while swapped they would give
// 204.
int32 Combine(int32 a, int32 b) { return a * 100 + b; }

TEST_F(NumKernelStubTest, CallStoredProcPassesTheArguments) {
  gStoredProc = reinterpret_cast<void*>(Combine);
  // calleePops keeps its default of 0: the trampoline leaves both arguments for the caller to
  // remove.
  ShimResult r = Call(CallStoredProc, {}, 0, {4, 2}, Keeps::kCalleeSaved);
  EXPECT_EQ(r.eax, 402u);
  EXPECT_EQ(reinterpret_cast<int32 (*)(int32, int32)>(CallStoredProc)(7, 9), 709);
  gStoredProc = nullptr;
  EXPECT_EQ(reinterpret_cast<int32 (*)(int32, int32)>(CallStoredProc)(7, 9), 0);
}

TEST_F(NumKernelStubTest, NKCallX87ReachesStores) {
  int16 v = 0;
  ext io[1] = {-2.5L};
  uInt32 arg = uInt32(uintptr_t(&v));
  // One operand goes in, no register result comes back, and one stack argument carries the target
  // address; the 1 returned is the store's code. -2.5 is a tie and goes to the even -2.
  EXPECT_EQ(NKCallX87(ExtToI16, io, 1, 0, &arg, 1), 1);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(GetFPUStatus() >> 11 & 7, 0) << "register stack balanced";
}

}  // namespace
