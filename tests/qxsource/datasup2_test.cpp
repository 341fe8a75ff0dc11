// Binary real primitives and the complex primitives, called as compiled code calls them (cdecl,
// operands and results by address). Complex expectations off the branch cuts are the principal
// values; on and near the cuts they are what the polar-form formulas give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datasup2.h"
#include "gencode.h"
#include "numprim_check.h"

namespace {

using namespace numcheck;

// ---- Binary real members ----

struct BinaryOp {
  // The name is carried only for failure messages; the three pointers let one table row drive the
  // single, double and extended members of the same operation.
  const char* name;
  void (*sgl)(const float32*, const float32*, float32*);
  void (*dbl)(const float64*, const float64*, float64*);
  void (*ext)(const ExtValue*, const ExtValue*, ExtValue*);
};
// Builds a whole row entry from one token: QX_BIN(Pow) becomes the text "Pow" followed by
// RealPowSgl, RealPowDbl and RealPowExt. A member absent at one width therefore stops the build
// instead of leaving a gap in the tests.
#define QX_BIN(op) \
  BinaryOp { #op, Real##op##Sgl, Real##op##Dbl, Real##op##Ext }

// Works on long double at both ends so that a single table of operands serves every width. The
// result starts at -12345, a value no row expects, so a member that stores nothing fails instead
// of passing on leftover memory. S is deduced from the function pointer.
template <class S> L CallBinary(void (*f)(const S*, const S*, S*), L a, L b) {
  S sa = FromL<S>(a), sb = FromL<S>(b), r = FromL<S>(-12345);
  f(&sa, &sb, &r);
  return ToL(r);
}

// One row of operands and one expected value, shared by the widths in the mask. Where the widths
// truly differ, as when single overflows and double does not, the same operands appear in two rows
// with separate masks.
struct BinaryCase {
  BinaryOp op;
  L a, b, want;
  // Exact comparison is the default here, so a row whose result is inherently rounded, such as 1 /
  // 3 or a logarithm, has to ask for kNear.
  Match m = Match::kExact;
  int widths = kAll;
};

const L kSqrt2 = 1.41421356237309504880168872420969808L;

// Operand order matters in two families. LogBase takes the base first: (2, 8) gives 3. Atan2 takes
// the horizontal coordinate first, the reverse of C's atan2: (-1, 0) gives pi and (0, 1) gives
// pi/2. The single sum of 2e38 and 2e38 is infinite because 4e38 exceeds the largest single, about
// 3.4e38. The exponent 4294967298 is 2^32 + 2; cutting it to 32 bits would leave 2 and turn the
// expected NaN into 4.
const BinaryCase kBinaryCases[] = {
    {QX_BIN(Add), 1.5L, 2.25L, 3.75L},
    {QX_BIN(Add), -0.0L, -0.0L, -0.0L},
    {QX_BIN(Add), 0, -0.0L, 0},
    {QX_BIN(Add), 2e38L, 2e38L, kInf, Match::kExact, kS},
    {QX_BIN(Add), 2e38L, 2e38L, 4e38L, Match::kNear, kDE},
    {QX_BIN(Add), 0.1L, 0.2L, 0.3000000000000000444089209850062616L, Match::kExact, kD},
    {QX_BIN(Sub), kInf, kInf, kNaN},
    {QX_BIN(Sub), 5, 7, -2},
    {QX_BIN(Mul), -0.0L, 5, -0.0L},
    {QX_BIN(Mul), 1e200L, 1e200L, kInf, Match::kExact, kD},
    {QX_BIN(Mul), 1e200L, 1e200L, 1e400L, Match::kNear, kE10},
    {QX_BIN(Mul), 0, kInf, kNaN},
    {QX_BIN(Div), 1, 0, kInf},
    {QX_BIN(Div), 1, -0.0L, -kInf},
    {QX_BIN(Div), -1, 0, -kInf},
    {QX_BIN(Div), 0, 0, kNaN},
    {QX_BIN(Div), 1, 3, 1.0L / 3, Match::kNear},
    {QX_BIN(LogBase), 2, 8, 3, Match::kNear},
    {QX_BIN(LogBase), 10, 1000, 3, Match::kNear},
    {QX_BIN(LogBase), 2, 0, -kInf},
    {QX_BIN(LogBase), 1, 5, kInf},
    {QX_BIN(LogBase), -2, 8, kNaN},
    {QX_BIN(Atan2), -1, 0, kPi, Match::kNear},
    {QX_BIN(Atan2), -1, -0.0L, -kPi, Match::kNear},
    {QX_BIN(Atan2), 0, 1, kPi / 2, Match::kNear},
    {QX_BIN(Atan2), 1, 1, kPi / 4, Match::kNear},
    {QX_BIN(Atan2), 1, -0.0L, -0.0L},
    {QX_BIN(Atan2), 0, 0, 0},
    {QX_BIN(Atan2), -0.0L, 0, kPi, Match::kNear},
    // Powers: a below zero with an integral b in the 32-bit range.
    {QX_BIN(Pow), 0, 0, 1},
    {QX_BIN(Pow), -0.0L, -0.0L, 1},
    {QX_BIN(Pow), -8, 3, -512},
    {QX_BIN(Pow), -2, 2, 4},
    {QX_BIN(Pow), -2, -3, -0.125L},
    {QX_BIN(Pow), -8, 0.5L, kNaN},
    {QX_BIN(Pow), -8, 1.0L / 3, kNaN},
    {QX_BIN(Pow), -2, 4294967298.0L, kNaN},  // integral, but beyond the 32-bit range
    {QX_BIN(Pow), 2, 10, 1024},
    {QX_BIN(Pow), 2, 0.5L, kSqrt2, Match::kNear},
    {QX_BIN(Pow), 10, -2, 0.01L, Match::kNear},
    {QX_BIN(Pow), 2, 2000, kInf, Match::kExact, kSD},
    {QX_BIN(Pow), 2, 2000, 0x1p2000L, Match::kExact, kE10},
    // Zeros, infinities, NaNs and a base of 1 as IEEE 754 pow.
    {QX_BIN(Pow), 0, 2, 0},
    {QX_BIN(Pow), 0, 0.5L, 0},
    {QX_BIN(Pow), 0, -1, kInf},
    {QX_BIN(Pow), -0.0L, 3, -0.0L},
    {QX_BIN(Pow), -0.0L, 2, 0},
    {QX_BIN(Pow), -0.0L, -3, -kInf},
    {QX_BIN(Pow), -0.0L, -2, kInf},
    {QX_BIN(Pow), 2, kInf, kInf},
    {QX_BIN(Pow), 0.5L, kInf, 0},
    {QX_BIN(Pow), 2, -kInf, 0},
    {QX_BIN(Pow), -0.5L, -kInf, kInf},
    {QX_BIN(Pow), -1, kInf, 1},
    {QX_BIN(Pow), 1, kInf, 1},
    {QX_BIN(Pow), 1, kNaN, 1},
    {QX_BIN(Pow), kNaN, 0, 1},
    {QX_BIN(Pow), kInf, 0, 1},
    {QX_BIN(Pow), kNaN, 1, kNaN},
    {QX_BIN(Pow), 2, kNaN, kNaN},
    {QX_BIN(Pow), kInf, -2, 0},
    {QX_BIN(Pow), kInf, 0.5L, kInf},
    {QX_BIN(Pow), -kInf, 3, -kInf},
    {QX_BIN(Pow), -kInf, 2, kInf},
    {QX_BIN(Pow), -kInf, -3, -0.0L},
    {QX_BIN(Pow), -kInf, 0.5L, kInf},
};

class RealBinaryTest : public NumPrimTest {};

TEST_F(RealBinaryTest, CaseTable) {
  for (size_t i = 0; i < std::size(kBinaryCases); ++i) {
    const BinaryCase& c = kBinaryCases[i];
    // A failed check inside the loop would otherwise report only the shared source position; the
    // trace adds the row number, the operation and its operands.
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.op.name << "(" << Show(c.a) << ", " << Show(c.b)
                                    << ")");
    if (c.widths & kS) {
      // Operands are brought to the member's own width before the call, while the expected value
      // stays as written in the table. For 1.0L / 3 the member thus sees the nearest single, which
      // is why rows with such operands cannot demand more than their width holds.
      EXPECT_TRUE(Matches<float32>(CallBinary(c.op.sgl, Round<float32>(c.a), Round<float32>(c.b)), c.want, c.m));
    }
    if (c.widths & kD) {
      EXPECT_TRUE(Matches<float64>(CallBinary(c.op.dbl, Round<float64>(c.a), Round<float64>(c.b)), c.want, c.m));
    }
    // The extended member gets the table's operands without a rounding step, since the table is
    // itself written in long double.
    if (c.widths & kE10) { EXPECT_TRUE(Matches<ExtValue>(CallBinary(c.op.ext, c.a, c.b), c.want, c.m)); }
  }
}

// The result written over either operand equals the result in separate storage.
TEST_F(RealBinaryTest, ResultMayShareOperandStorage) {
  // Expanding the family list keeps this test in step with the header: an operation added to
  // QX_REAL_BINARY_LIST is exercised here without an edit. The index in each entry is not needed
  // and is dropped by the macro.
  const BinaryOp ops[] = {
#define QX_LIST_OP(op, index) QX_BIN(op),
      QX_REAL_BINARY_LIST(QX_LIST_OP)
#undef QX_LIST_OP
  };
  for (const BinaryOp& op : ops) {
    SCOPED_TRACE(op.name);
    float64 a = 2.5L, b = 1.5L, r;
    op.dbl(&a, &b, &r);
    // Each overlapping call gets fresh copies, because the first one destroys its left operand and
    // the second its right. Reusing a and b would feed a result into the next call.
    float64 a1 = a, b1 = b, a2 = a, b2 = b;
    op.dbl(&a1, &b1, &a1);
    op.dbl(&a2, &b2, &b2);
    // Comparing bytes instead of values lets a NaN result match an identical NaN, which == would
    // reject, and tells -0 from 0.
    EXPECT_EQ(Bytes(a1), Bytes(r));
    EXPECT_EQ(Bytes(b2), Bytes(r));
    // A negative left operand with a whole right one reaches other paths than the double pair
    // above: Pow has to give 10.5625 here, and LogBase has a base below zero.
    ExtValue ea = FromL<ExtValue>(-3.25L), eb = FromL<ExtValue>(2), er;
    op.ext(&ea, &eb, &er);
    ExtValue ea1 = ea, eb1 = eb;
    op.ext(&ea1, &eb1, &eb1);
    EXPECT_EQ(Bytes(eb1), Bytes(er));
  }
}

// Extended intermediates: the double member of x · 2^n is exact where 2^n alone leaves the
// double range.
TEST_F(RealBinaryTest, Scale2) {
  // The exponent is a 32-bit integer at every width; only x and the result change type. In the row
  // 2^-1000 with n = 1100 the factor 2^1100 is beyond double, whose range ends just below 2^1024,
  // yet the product 2^100 is ordinary. For extended the last finite power is 2^16383, so n = 16384
  // has to overflow to infinity.
  struct Case {
    L x;
    int32 n;
    L want;
    int widths;
  };
  // clang-format off
  const Case cases[] = {
      {3, 4, 48, kAll},
      {1, -1, 0.5L, kAll},
      {-1.5L, 0, -1.5L, kAll},
      {0, 20000, 0, kAll},  // not 0 · inf
      {1, 200, kInf, kS},
      {0x1p-1000L, 1100, 0x1p100L, kDE},
      {1, -1074, 0x1p-1074L, kD},  // rounded once, to the smallest denormal
      {1, -1080, 0, kD},
      {1, 16383, 0x1p16383L, kE10},
      {1, 16384, kInf, kE10},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& c = cases[i];
    if (c.widths & kS) {
      // The result starts at -1, which no row run at this width expects, so a missing store shows
      // up as a mismatch.
      float32 x = float32(c.x), r = -1;
      RealScale2Sgl(&x, &c.n, &r);
      EXPECT_TRUE(Matches<float32>(r, c.want, Match::kExact));
    }
    if (c.widths & kD) {
      float64 x = float64(c.x), r = -1;
      RealScale2Dbl(&x, &c.n, &r);
      EXPECT_TRUE(Matches<float64>(r, c.want, Match::kExact));
    }
    if (c.widths & kE10) {
      ExtValue x = FromL<ExtValue>(c.x), r;
      RealScale2Ext(&x, &c.n, &r);
      EXPECT_TRUE(Matches<ExtValue>(ToL(r), c.want, Match::kExact));
    }
  }
}

// Both outputs start at -9, a value that no row expects for either, and each is checked under its
// own label so that a failure says which of the two is wrong.
template <class S> void CheckQuotRem(void (*f)(const S*, const S*, S*, S*), L a, L b, L q, L r) {
  S sa = FromL<S>(a), sb = FromL<S>(b), sq = FromL<S>(-9), sr = FromL<S>(-9);
  f(&sa, &sb, &sq, &sr);
  EXPECT_TRUE(Matches<S>(ToL(sq), q, Match::kExact)) << "quotient";
  EXPECT_TRUE(Matches<S>(ToL(sr), r, Match::kExact)) << "remainder";
}

TEST_F(RealBinaryTest, QuotRemIsFlooredAndTheRemainderTakesTheSignOfB) {
  // The rule is q = floor(a / b) and r = a - q * b. For -7 and 2 the quotient -3.5 floors to -4
  // and the remainder is -7 + 8 = 1; truncation would give -3 and -1 instead. For 7 and -2 it is
  // -4 and 7 - 8 = -1. Dividing by zero gives an infinite quotient and a NaN remainder.
  struct Case {
    L a, b, q, r;
  };
  // clang-format off
  const Case cases[] = {
      {7, 2, 3, 1},  {-7, 2, -4, 1},   {7, -2, -4, -1}, {-7, -2, 3, -1},
      {7.5L, 2, 3, 1.5L}, {6, 3, 2, 0}, {7, 0, kInf, kNaN},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& c = cases[i];
    CheckQuotRem(RealQuotRemSgl, c.a, c.b, c.q, c.r);
    CheckQuotRem(RealQuotRemDbl, c.a, c.b, c.q, c.r);
    CheckQuotRem(RealQuotRemExt, c.a, c.b, c.q, c.r);
  }
  // Null addresses are skipped; results may overwrite the operands.
  float64 a = -7, b = 2, r = 0;
  RealQuotRemDbl(&a, &b, nullptr, &r);
  EXPECT_EQ(r, 1);
  // The outputs are crossed on purpose: the quotient lands on b and the remainder on a. Both
  // operands must be read before the first store, since a remainder worked out after b became -4
  // would use the wrong divisor.
  RealQuotRemDbl(&a, &b, &b, &a);
  EXPECT_EQ(b, -4);
  EXPECT_EQ(a, 1);
}

// ---- Complex members ----

struct Cx {
  // Long double parts are the common form for the tables; conversion to a member's own type
  // happens only around the call.
  L re, im;
};

// Maps the type of one part to the complex type built from it, so that the helpers below can be
// written once per part type. A type without a specialisation does not compile.
template <class S> struct CplxOf;
template <> struct CplxOf<float32> { using T = CplxSglValue; };
template <> struct CplxOf<float64> { using T = CplxDblValue; };
template <> struct CplxOf<ExtValue> { using T = CplxExtValue; };

// The copy relies on the complex types being laid out as two adjacent parts, real first, with the
// same total size as S[2]. Changing that layout would break this helper and FromCplx together.
template <class S> typename CplxOf<S>::T MakeCplx(Cx z) {
  typename CplxOf<S>::T v;
  S parts[2] = {FromL<S>(z.re), FromL<S>(z.im)};
  std::memcpy(&v, parts, sizeof v);
  return v;
}
template <class S> Cx FromCplx(const typename CplxOf<S>::T& v) {
  S parts[2];
  std::memcpy(parts, &v, sizeof v);
  return {ToL(parts[0]), ToL(parts[1])};
}

// Both parts against want; approximate parts are measured against the magnitude of want.
template <class S> testing::AssertionResult CplxMatches(Cx got, Cx want, Match m) {
  // The larger expected part serves as the yardstick for both. For the square root of -4 the
  // expected value is (0, 2): a tiny rounding residue in the real part would be an enormous error
  // relative to 0, but is small relative to 2.
  L scale = std::max(std::fabs(want.re), std::fabs(want.im));
  // An infinite expected part, as in (inf, pi), would make the yardstick infinite and useless for
  // judging the finite part, so the scale falls back to 0.
  if (!std::isfinite(scale)) scale = 0;
  auto re = Matches<S>(got.re, want.re, m, scale, 64);
  auto im = Matches<S>(got.im, want.im, m, scale, 64);
  if (re && im) return testing::AssertionSuccess();
  // Only the part that failed is named and explained, so a message with "im:" alone means the real
  // part matched.
  return testing::AssertionFailure() << (re ? "" : "re: ") << (re ? "" : re.message()) << " " << (im ? "" : "im: ")
                                     << (im ? "" : im.message());
}

struct CplxUnaryOp {
  const char* name;
  void (*sgl)(const CplxSglValue*, CplxSglValue*);
  void (*dbl)(const CplxDblValue*, CplxDblValue*);
  void (*ext)(const CplxExtValue*, CplxExtValue*);
};
#define QX_CX(op) \
  CplxUnaryOp { #op, Cplx##op##Sgl, Cplx##op##Dbl, Cplx##op##Ext }

// S sits inside CplxOf<S>::T, where the compiler cannot deduce it, so callers have to name the
// width explicitly. The output is preset to (-12345, -12345) so that a part left unstored is
// noticed.
template <class S> Cx CallCplx(void (*f)(const typename CplxOf<S>::T*, typename CplxOf<S>::T*), Cx z) {
  auto in = MakeCplx<S>(z), out = MakeCplx<S>({-12345, -12345});
  f(&in, &out);
  return FromCplx<S>(out);
}

template <class S> Cx RoundCx(Cx z) { return {Round<S>(z.re), Round<S>(z.im)}; }

// Unlike the real table, the default match here is kTrig; rows whose parts must come out precisely
// have to say kExact.
struct CplxCase {
  CplxUnaryOp op;
  Cx z, want;
  Match m = Match::kTrig;
  int widths = kAll;
};

// Negative zero picks the side of a branch cut: ToPolar of (-1, 0) has the angle pi, while (-1,
// -0) has -pi.
constexpr L kM0 = -0.0L;

// Round takes halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. Round,
// Ceil and Floor act on each part separately, whereas Incr and Decr change the real part alone.
// Ln1p is ln(1 + z), so (1, 1) gives ln(2 + i), that is (ln 5) / 2 and atan(1/2). No row narrows
// the widths, so operands have to stay within single range.
const CplxCase kCplxCases[] = {
    // Rectangular and polar forms.
    {QX_CX(ToPolar), {-1, 0}, {1, kPi}},
    {QX_CX(ToPolar), {-1, kM0}, {1, -kPi}},
    {QX_CX(ToPolar), {0, 0}, {0, 0}, Match::kExact},
    {QX_CX(ToPolar), {kM0, kM0}, {kM0, kM0}, Match::kExact},  // z itself
    {QX_CX(ToPolar), {3, 4}, {5, 0.927295218001612232428512462922428804L}},
    {QX_CX(ToPolar), {0, -2}, {2, -kPi / 2}},
    {QX_CX(ToPolar), {-kInf, 1}, {kInf, kPi}},
    {QX_CX(ToPolar), {1e-30L, 1e-30L}, {1.41421356237309504880e-30L, kPi / 4}},
    {QX_CX(FromPolar), {kInf, 0}, {kInf, 0}, Match::kExact},
    {QX_CX(FromPolar), {-kInf, 0}, {-kInf, 0}, Match::kExact},
    {QX_CX(FromPolar), {2, kPi / 2}, {0, 2}},
    {QX_CX(FromPolar), {2, kPi}, {-2, 0}},
    {QX_CX(FromPolar), {1, 0}, {1, 0}, Match::kExact},
    {QX_CX(Conj), {1, 2}, {1, -2}, Match::kExact},
    {QX_CX(Conj), {1, 0}, {1, kM0}, Match::kExact},
    {QX_CX(Negate), {1, kM0}, {-1, 0}, Match::kExact},
    {QX_CX(Round), {2.5L, -1.5L}, {2, -2}, Match::kExact},
    {QX_CX(Round), {-0.5L, 3.5L}, {0, 4}, Match::kExact},
    {QX_CX(Ceil), {1.2L, -1.2L}, {2, -1}, Match::kExact},
    {QX_CX(Floor), {1.2L, -1.2L}, {1, -2}, Match::kExact},
    {QX_CX(Incr), {1, 5}, {2, 5}, Match::kExact},
    {QX_CX(Decr), {1, 5}, {0, 5}, Match::kExact},
    {QX_CX(Recip), {0, 2}, {0, -0.5L}, Match::kExact},
    {QX_CX(Recip), {1, 1}, {0.5L, -0.5L}},
    {QX_CX(Recip), {0, 0}, {kNaN, kNaN}},
    {QX_CX(Sign), {3, 4}, {0.6L, 0.8L}},
    {QX_CX(Sign), {0, 0}, {0, 0}, Match::kExact},
    {QX_CX(Sign), {kM0, 0}, {kM0, 0}, Match::kExact},
    {QX_CX(Sign), {kNaN, 1}, {kNaN, kNaN}},
    // Square root and logarithms: the cut along the negative real axis.
    {QX_CX(Sqrt), {3, 4}, {2, 1}},
    {QX_CX(Sqrt), {-4, 0}, {0, 2}},
    {QX_CX(Sqrt), {-4, kM0}, {0, -2}},
    {QX_CX(Sqrt), {0, 0}, {0, 0}, Match::kExact},
    {QX_CX(Sqrt), {1, 1}, {1.09868411346781L, 0.45508986056222733L}},
    {QX_CX(Sqrt), {kInf, 1}, {kInf, 0}, Match::kExact},
    {QX_CX(Ln), {0, 0}, {-kInf, 0}, Match::kExact},
    {QX_CX(Ln), {-1, 0}, {0, kPi}},
    {QX_CX(Ln), {-1, kM0}, {0, -kPi}},
    {QX_CX(Ln), {1, 1}, {0.34657359027997264L, 0.7853981633974483L}},
    {QX_CX(Log10), {100, 0}, {2, 0}},
    {QX_CX(Log10), {-10, 0}, {1, 1.3643763538418412L}},
    {QX_CX(Log10), {1, 1}, {0.15051499783199057L, 0.3410940884604603L}},
    {QX_CX(Log2), {8, 0}, {3, 0}},
    {QX_CX(Log2), {0, 2}, {1, 2.266180070913597L}},
    {QX_CX(Ln1p), {1, 1}, {0.8047189562170503L, 0.4636476090008061L}},
    {QX_CX(Ln1p), {kE - 1, 0}, {1, 0}},
    // Exponentials.
    {QX_CX(Exp), {0, kPi}, {-1, 0}},
    {QX_CX(Exp), {1, 0}, {kE, 0}},
    {QX_CX(Exp), {1, 1}, {1.4686939399158851L, 2.2873552871788423L}},
    {QX_CX(Exp), {-kInf, 0}, {0, 0}, Match::kExact},
    {QX_CX(ExpM1), {1, 1}, {0.46869393991588515L, 2.2873552871788423L}},
    {QX_CX(ExpM1), {0, 0}, {0, 0}, Match::kExact},
    {QX_CX(Pow10), {2, 0}, {100, 0}},
    {QX_CX(Pow10), {1, 1}, {-6.682015101903131L, 7.43980336957493L}},
    {QX_CX(Pow2), {3, 0}, {8, 0}},
    {QX_CX(Pow2), {1, 1}, {1.5384778027279442L, 1.2779225526272695L}},
    // Trigonometric and hyperbolic functions.
    {QX_CX(Sin), {1, 1}, {1.2984575814159773L, 0.6349639147847361L}},
    {QX_CX(Cos), {1, 1}, {0.8337300251311491L, -0.9888977057628651L}},
    {QX_CX(Tan), {1, 1}, {0.2717525853195118L, 1.0839233273386946L}},
    {QX_CX(Tan), {1, 1000}, {0, 1}},  // limits where both quotients are inf / inf
    {QX_CX(Sec), {1, 1}, {0.49833703055518686L, 0.5910838417210451L}},
    {QX_CX(Csc), {1, 1}, {0.6215180171704284L, -0.30393100162842646L}},
    {QX_CX(Cot), {1, 1}, {0.21762156185440273L, -0.8680141428959249L}},
    {QX_CX(Sinh), {1, 1}, {0.6349639147847361L, 1.2984575814159773L}},
    {QX_CX(Cosh), {1, 1}, {0.8337300251311491L, 0.9888977057628651L}},
    {QX_CX(Tanh), {1, 1}, {1.0839233273386946L, 0.2717525853195118L}},
    {QX_CX(Tanh), {-1000, 1}, {-1, 0}},
    {QX_CX(Sinc), {0, 0}, {1, 0}, Match::kExact},
    {QX_CX(Sinc), {kM0, 0}, {1, 0}, Match::kExact},
    {QX_CX(Sinc), {1, 1}, {0.9667107481003567L, -0.3317468333156206L}},
    // Inverse functions: principal values off the cuts, then the values the polar-form
    // formulas give on and beside them.
    {QX_CX(Asin), {1, 1}, {0.6662394324925153L, 1.0612750619050357L}},
    {QX_CX(Asin), {0.5L, -2}, {0.22101863562288385L, -1.4657153519472905L}},
    {QX_CX(Asin), {2, 0}, {kPi / 2, 1.3169578969248166L}},
    {QX_CX(Asin), {2, kM0}, {kPi / 2, -1.3169578969248166L}},
    {QX_CX(Acos), {1, 1}, {0.9045568943023814L, -1.0612750619050357L}},
    {QX_CX(Acos), {-2, 0.5L}, {2.863838397032079L, -1.3618009008578458L}},
    {QX_CX(Acos), {-2, 0}, {kPi, -1.3169578969248166L}},
    {QX_CX(Atan), {1, 1}, {1.0172219678978514L, 0.40235947810852507L}},
    {QX_CX(Atan), {0.5L, -2}, {1.421546861001807L, -0.5003700000525311L}},
    {QX_CX(Atan), {0, 2}, {-kPi / 2, 0.5493061443340549L}},
    {QX_CX(Atan), {-0.5L, -2}, {1.7200457925879862L, -0.500370000052531L}},
    {QX_CX(Asinh), {1, 1}, {1.0612750619050357L, 0.6662394324925153L}},
    {QX_CX(Asinh), {0, 2}, {1.3169578969248166L, kPi / 2}},
    {QX_CX(Acosh), {1, 1}, {1.0612750619050357L, 0.9045568943023813L}},
    {QX_CX(Acosh), {0.5L, -2}, {1.4657153519472905L, -1.3497776911720125L}},
    {QX_CX(Acosh), {0.5L, 0}, {0, 1.0471975511965976L}},
    {QX_CX(Acosh), {-2, 0}, {-1.3169578969248166L, kPi}},  // ln(z + sqrt(z² - 1)) as it stands
    {QX_CX(Atanh), {1, 1}, {0.40235947810852507L, 1.0172219678978514L}},
    {QX_CX(Atanh), {2, 0}, {0.5493061443340549L, kPi / 2}},
    {QX_CX(Atanh), {2, kM0}, {0.5493061443340549L, -kPi / 2}},
    {QX_CX(Atanh), {0.5L, -2}, {0.09641562020299617L, -1.1265564408348223L}},
};

class CplxTest : public NumPrimTest {};

TEST_F(CplxTest, UnaryCaseTable) {
  for (size_t i = 0; i < std::size(kCplxCases); ++i) {
    const CplxCase& c = kCplxCases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.op.name << "(" << Show(c.z.re) << ", " << Show(c.z.im)
                                    << ")");
    if (c.widths & kS) {
      // Rounding the operand can move the true result off the expected one. Pi in single is about
      // 8.7e-8 too large, so FromPolar of (2, pi) has an imaginary part near -1.7e-7 instead of 0,
      // and that row has to be approximate.
      EXPECT_TRUE(CplxMatches<float32>(CallCplx<float32>(c.op.sgl, RoundCx<float32>(c.z)), c.want, c.m));
    }
    if (c.widths & kD) {
      EXPECT_TRUE(CplxMatches<float64>(CallCplx<float64>(c.op.dbl, RoundCx<float64>(c.z)), c.want, c.m));
    }
    if (c.widths & kE10) { EXPECT_TRUE(CplxMatches<ExtValue>(CallCplx<ExtValue>(c.op.ext, c.z), c.want, c.m)); }
  }
}

// The square root's real part is never below zero, though the rounded pi of single lies above
// pi and puts the halved angle past pi/2.
TEST_F(CplxTest, SqrtRealPartIsNotBelowZeroOnTheCut) {
  for (L re : {-4.0L, -1.0L, -0.25L, -1e30L}) {
    // The two zeros approach the cut from above and from below, where the imaginary part of the
    // root changes sign; the real part must hold on both sides.
    for (L im : {0.0L, kM0}) {
      SCOPED_TRACE(testing::Message() << Show(re) << ", " << Show(im));
      // Testing the sign bit is stricter than testing for a value below zero, because -0 is
      // refused too. With single's pi the cosine of the halved angle is about -4.4e-8, so a plain
      // polar formula would give a slightly negative real part here.
      EXPECT_FALSE(std::signbit(CallCplx<float32>(CplxSqrtSgl, {re, im}).re));
      EXPECT_FALSE(std::signbit(CallCplx<float64>(CplxSqrtDbl, {re, im}).re));
      EXPECT_FALSE(std::signbit(CallCplx<ExtValue>(CplxSqrtExt, {re, im}).re));
    }
  }
}

// Every unary member of every width: the result written over its operand equals the result in
// separate storage.
TEST_F(CplxTest, ResultMayShareOperandStorage) {
  const CplxUnaryOp ops[] = {
#define QX_LIST_OP(op, index) QX_CX(op),
      QX_CPLX_UNARY_LIST(QX_LIST_OP)
#undef QX_LIST_OP
  };
  for (const CplxUnaryOp& op : ops) {
    SCOPED_TRACE(op.name);
    // Both parts are nonzero, so an early store can be seen. Recip, for example, has the real part
    // 0.3 / 0.58, about 0.517; writing that over the operand before the imaginary part is worked
    // out would change the divisor.
    auto s = MakeCplx<float32>({0.3L, -0.7L}), s2 = s, sr = s;
    op.sgl(&s, &sr);
    op.sgl(&s2, &s2);
    EXPECT_EQ(Bytes(sr), Bytes(s2));
    auto d = MakeCplx<float64>({0.3L, -0.7L}), d2 = d, dr = d;
    op.dbl(&d, &dr);
    op.dbl(&d2, &d2);
    EXPECT_EQ(Bytes(dr), Bytes(d2));
    auto e = MakeCplx<ExtValue>({0.3L, -0.7L}), e2 = e, er = e;
    op.ext(&e, &er);
    op.ext(&e2, &e2);
    EXPECT_EQ(Bytes(er), Bytes(e2));
  }
}

struct CplxBinaryOp {
  const char* name;
  void (*sgl)(const CplxSglValue*, const CplxSglValue*, CplxSglValue*);
  void (*dbl)(const CplxDblValue*, const CplxDblValue*, CplxDblValue*);
  void (*ext)(const CplxExtValue*, const CplxExtValue*, CplxExtValue*);
};
#define QX_CXB(op) \
  CplxBinaryOp { #op, Cplx##op##Sgl, Cplx##op##Dbl, Cplx##op##Ext }

// The two-operand counterpart of CallCplx, with the same preset result and the same need to name
// S.
template <class S>
Cx CallCplx2(void (*f)(const typename CplxOf<S>::T*, const typename CplxOf<S>::T*, typename CplxOf<S>::T*), Cx a,
             Cx b) {
  auto x = MakeCplx<S>(a), y = MakeCplx<S>(b), r = MakeCplx<S>({-12345, -12345});
  f(&x, &y, &r);
  return FromCplx<S>(r);
}

TEST_F(CplxTest, BinaryCaseTable) {
  struct Case {
    CplxBinaryOp op;
    Cx a, b, want;
    Match m = Match::kTrig;
  };
  // Rows carry no width mask, so each runs at all three. LogBase again takes the base first.
  // AtanQuot is the arctangent of b / a: for (1, 2) and (3, -1) the quotient is 0.2 - 1.4i. Pow of
  // -8 to 1/3 gives the principal root 1 + 1.732i, where the real member gives NaN.
  const Case cases[] = {
      {QX_CXB(Add), {1, 2}, {3, -4}, {4, -2}, Match::kExact},
      {QX_CXB(Sub), {1, 2}, {3, -4}, {-2, 6}, Match::kExact},
      {QX_CXB(Mul), {1, 2}, {3, 4}, {-5, 10}, Match::kExact},
      {QX_CXB(Mul), {1e20L, 1e20L}, {1e20L, -1e20L}, {2e40L, 0}},
      {QX_CXB(Div), {1, 2}, {3, 4}, {0.44L, 0.08L}},
      {QX_CXB(Div), {1, 0}, {0, 0}, {kNaN, kNaN}},
      {QX_CXB(Div), {1e30L, 0}, {1e30L, 1e30L}, {0.5L, -0.5L}},  // the squares of single parts
      {QX_CXB(LogBase), {2, 0}, {8, 0}, {3, 0}},
      {QX_CXB(LogBase), {1, 1}, {2, -1}, {-0.11568230916171525L, -1.0756472688714318L}},
      {QX_CXB(Pow), {1, 1}, {2, -1}, {1.4900141243594487L, 4.12574447016181L}},
      {QX_CXB(Pow), {0, 1}, {2, 0}, {-1, 0}},
      {QX_CXB(Pow), {-8, 0}, {1.0L / 3, 0}, {1, 1.7320508075688772L}},
      {QX_CXB(Pow), {0, 0}, {2, 0}, {0, 0}, Match::kExact},
      {QX_CXB(Pow), {0, 0}, {0.5L, 3}, {0, 0}, Match::kExact},
      {QX_CXB(Pow), {2, 3}, {0, 0}, {1, 0}, Match::kExact},
      {QX_CXB(Pow), {0, 0}, {0, 0}, {1, 0}, Match::kExact},
      {QX_CXB(AtanQuot), {1, 0}, {1, 0}, {kPi / 4, 0}},
      {QX_CXB(AtanQuot), {1, 2}, {3, -1}, {1.380543138238714L, -0.8418239574966185L}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.op.name);
    EXPECT_TRUE(
        CplxMatches<float32>(CallCplx2<float32>(c.op.sgl, RoundCx<float32>(c.a), RoundCx<float32>(c.b)), c.want, c.m));
    EXPECT_TRUE(
        CplxMatches<float64>(CallCplx2<float64>(c.op.dbl, RoundCx<float64>(c.a), RoundCx<float64>(c.b)), c.want, c.m));
    EXPECT_TRUE(CplxMatches<ExtValue>(CallCplx2<ExtValue>(c.op.ext, c.a, c.b), c.want, c.m));
  }
  // The result over either operand.
  for (const CplxBinaryOp& op : {QX_CXB(Mul), QX_CXB(Div), QX_CXB(Pow)}) {
    SCOPED_TRACE(op.name);
    auto a = MakeCplx<float64>({1, 2}), b = MakeCplx<float64>({3, -4}), r = a;
    op.dbl(&a, &b, &r);
    auto a1 = a, b1 = b;
    op.dbl(&a1, &b1, &a1);
    EXPECT_EQ(Bytes(a1), Bytes(r));
    auto a2 = a, b2 = b;
    op.dbl(&a2, &b2, &b2);
    EXPECT_EQ(Bytes(b2), Bytes(r));
  }
}

// The magnitude keeps the extended range for its squares: no overflow for large parts.
TEST_F(CplxTest, Abs) {
  // A square of 1e30 is beyond single and one of 1e200 beyond double, but both fit extended. The
  // squares of 1e4000 and 1e-4000 leave even the extended range, so those rows require a method
  // that does not square the raw parts. A NaN beside an infinity gives NaN, where C's hypot would
  // return infinity.
  struct Case {
    Cx z;
    L want;
    int widths;
  };
  const Case cases[] = {
      {{3, 4}, 5, kAll},
      {{kM0, kM0}, 0, kAll},
      {{-kInf, kNaN}, kNaN, kAll},
      {{1e30L, 1e30L}, 1.41421356237309504880e30L, kAll},
      {{1e200L, 1e200L}, 1.41421356237309504880e200L, kDE},
      {{1e4000L, -1e4000L}, 1.41421356237309504880e4000L, kE10},
      {{1e-4000L, 1e-4000L}, 1.41421356237309504880e-4000L, kE10},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& c = cases[i];
    if (c.widths & kS) {
      auto z = MakeCplx<float32>(c.z);
      float32 r = -1;
      CplxAbsSgl(&z, &r);
      EXPECT_TRUE(Matches<float32>(r, c.want, Match::kNear));
    }
    if (c.widths & kD) {
      auto z = MakeCplx<float64>(c.z);
      float64 r = -1;
      CplxAbsDbl(&z, &r);
      EXPECT_TRUE(Matches<float64>(r, c.want, Match::kNear));
    }
    if (c.widths & kE10) {
      auto z = MakeCplx<ExtValue>(c.z);
      ExtValue r;
      CplxAbsExt(&z, &r);
      EXPECT_TRUE(Matches<ExtValue>(ToL(r), c.want, Match::kNear));
    }
  }
}

// Tests and comparisons by the values of the parts: -0 is zero, a NaN part is unequal.
TEST_F(CplxTest, TestsAndComparisons) {
  struct TestCase {
    Cx z;
    // A NaN in either part is enough for isNaN. The two zero tests are complements, so a NaN
    // operand counts as not equal to zero. The results are compared as the integers 0 and 1, not
    // merely as zero or nonzero.
    int isNaN, eqZero, neZero;
  };
  // clang-format off
  const TestCase tests[] = {
      {{0, 0}, 0, 1, 0},   {{kM0, 0}, 0, 1, 0},   {{kM0, kM0}, 0, 1, 0}, {{0, 1}, 0, 0, 1},
      {{1, 0}, 0, 0, 1},   {{kNaN, 0}, 1, 0, 1},  {{0, kNaN}, 1, 0, 1},  {{kInf, 0}, 0, 0, 1},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(tests); ++i) {
    SCOPED_TRACE(testing::Message() << "test case " << i);
    const TestCase& c = tests[i];
    auto s = MakeCplx<float32>(c.z);
    auto d = MakeCplx<float64>(c.z);
    auto e = MakeCplx<ExtValue>(c.z);
    EXPECT_EQ(CplxIsNaNSgl(&s), c.isNaN);
    EXPECT_EQ(CplxIsNaNDbl(&d), c.isNaN);
    EXPECT_EQ(CplxIsNaNExt(&e), c.isNaN);
    EXPECT_EQ(CplxEqZeroSgl(&s), c.eqZero);
    EXPECT_EQ(CplxEqZeroDbl(&d), c.eqZero);
    EXPECT_EQ(CplxEqZeroExt(&e), c.eqZero);
    EXPECT_EQ(CplxNeZeroSgl(&s), c.neZero);
    EXPECT_EQ(CplxNeZeroDbl(&d), c.neZero);
    EXPECT_EQ(CplxNeZeroExt(&e), c.neZero);
  }
  // Equality needs both parts equal by value: 0 and -0 match, while (NaN, 1) differs even from an
  // identical copy.
  struct CompareCase {
    Cx a, b;
    int eq;
  };
  // clang-format off
  const CompareCase compares[] = {
      {{1, 2}, {1, 2}, 1},      {{0, 1}, {kM0, 1}, 1},    {{1, 2}, {1, -2}, 0},
      {{1, 2}, {2, 2}, 0},      {{kNaN, 1}, {kNaN, 1}, 0}, {{1, kNaN}, {1, 2}, 0},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(compares); ++i) {
    SCOPED_TRACE(testing::Message() << "compare case " << i);
    const CompareCase& c = compares[i];
    auto sa = MakeCplx<float32>(c.a), sb = MakeCplx<float32>(c.b);
    auto da = MakeCplx<float64>(c.a), db = MakeCplx<float64>(c.b);
    auto ea = MakeCplx<ExtValue>(c.a), eb = MakeCplx<ExtValue>(c.b);
    EXPECT_EQ(CplxEqSgl(&sa, &sb), c.eq);
    EXPECT_EQ(CplxEqDbl(&da, &db), c.eq);
    EXPECT_EQ(CplxEqExt(&ea, &eb), c.eq);
    // The inequality member must be the exact complement of the equality member, which makes it 1
    // whenever a NaN is involved.
    EXPECT_EQ(CplxNeSgl(&sa, &sb), 1 - c.eq);
    EXPECT_EQ(CplxNeDbl(&da, &db), 1 - c.eq);
    EXPECT_EQ(CplxNeExt(&ea, &eb), 1 - c.eq);
  }
}

TEST_F(CplxTest, SplitJoinScaleAndSinCos) {
  // Parts are copied bit for bit, a signalling NaN included; null addresses are skipped.
  CplxExtValue z;
  const uInt8 snan[10] = {1, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF, 0x7F};
  std::memcpy(z.re.bytes, snan, 10);
  z.im = FromL<ExtValue>(-2);
  ExtValue re, im = FromL<ExtValue>(7);
  CplxToPartsExt(&z, &re, nullptr);
  // The comparison has to be on raw bytes, since a NaN does not compare equal even to itself and a
  // change in its payload would go unseen.
  EXPECT_EQ(std::memcmp(re.bytes, snan, 10), 0);
  EXPECT_EQ(ToL(im), 7);
  CplxExtValue back;
  CplxFromPartsExt(&re, &z.im, &back);
  EXPECT_EQ(Bytes(back), Bytes(z));
  float32 m = 0, a = 0;
  auto s = MakeCplx<float32>({-1, 0});
  CplxToPolarPartsSgl(&s, &m, &a);
  EXPECT_EQ(m, 1.0f);
  EXPECT_EQ(a, float32(kPi));
  // With the magnitude skipped, the angle is still delivered through the second address, so m
  // changes from 1 to pi.
  CplxToPolarPartsSgl(&s, nullptr, &m);
  EXPECT_EQ(m, float32(kPi));
  float64 mag = 2, ang = float64(kPi / 2);
  CplxDblValue p;
  CplxFromPolarPartsDbl(&mag, &ang, &p);
  EXPECT_TRUE(CplxMatches<float64>(FromCplx<float64>(p), {0, 2}, Match::kNear));
  // The infinite magnitude at angle zero is the delicate case: multiplying infinity by sin 0 would
  // give NaN, but the imaginary part has to be 0.
  float64 inf = double(kInf), zero = 0;
  CplxFromPolarPartsDbl(&inf, &zero, &p);
  EXPECT_TRUE(CplxMatches<float64>(FromCplx<float64>(p), {kInf, 0}, Match::kExact));

  int32 n = 2;
  auto d = MakeCplx<float64>({3, -1.5L});
  // Both parts are multiplied by 2^2, so 3 becomes 12 and -1.5 becomes -6, with the operand itself
  // as the destination.
  CplxScale2Dbl(&d, &n, &d);
  EXPECT_TRUE(CplxMatches<float64>(FromCplx<float64>(d), {12, -6}, Match::kExact));

  // sin and cos of one operand, copied before either is stored.
  auto w = MakeCplx<float64>({1, 1}), c = w;
  // The sine overwrites the operand. If the cosine were then taken from w, it would be that of
  // about (1.298, 0.635) instead of (1, 1).
  CplxSinCosDbl(&w, &w, &c);
  EXPECT_TRUE(CplxMatches<float64>(FromCplx<float64>(w), {1.2984575814159773L, 0.6349639147847361L}, Match::kNear));
  EXPECT_TRUE(CplxMatches<float64>(FromCplx<float64>(c), {0.8337300251311491L, -0.9888977057628651L}, Match::kNear));
  auto e = MakeCplx<ExtValue>({1, 1}), es = e;
  CplxSinCosExt(&e, &es, nullptr);
  EXPECT_TRUE(CplxMatches<ExtValue>(FromCplx<ExtValue>(es), {1.2984575814159773L, 0.6349639147847361L}, Match::kTrig));
}

// ---- Routine table ----

void* Addr(auto* f) { return reinterpret_cast<void*>(f); }

// Every member sits at the index its family list gives (single, double, extended in a row), and
// compiled code reaches it through the table as a plain cdecl call.
TEST_F(CplxTest, EveryMemberSitsAtItsRoutineTableIndex) {
// The index names the single member's slot; double and extended follow at +1 and +2. Scale2 at
// 1381 thus fills 1381 to 1383, and QuotRem begins at 1384. The checks do not stop at the first
// failure, so a shifted table reports each displaced member by name.
#define QX_CHECK_ROW(family, op, index)                                  \
  EXPECT_EQ(QXRTTable[index], Addr(family##op##Sgl)) << #family #op;     \
  EXPECT_EQ(QXRTTable[index + 1], Addr(family##op##Dbl)) << #family #op; \
  EXPECT_EQ(QXRTTable[index + 2], Addr(family##op##Ext)) << #family #op;
// The lists hand over just an operation and an index, so these wrappers supply the family prefix
// that the row check pastes into the member names.
#define QX_CHECK_REAL(op, index) QX_CHECK_ROW(Real, op, index)
#define QX_CHECK_CPLX(op, index) QX_CHECK_ROW(Cplx, op, index)
  // Families with a list are expanded from it; the remaining members are named one at a time with
  // their first slot.
  QX_REAL_UNARY_LIST(QX_CHECK_REAL)
  QX_REAL_TWO_RESULT_LIST(QX_CHECK_REAL)
  QX_REAL_TEST_LIST(QX_CHECK_REAL)
  QX_REAL_COMPARE_LIST(QX_CHECK_REAL)
  QX_REAL_BINARY_LIST(QX_CHECK_REAL)
  QX_CHECK_REAL(MaxMin, 1441)
  QX_CHECK_REAL(Scale2, 1381)
  QX_CHECK_REAL(QuotRem, 1384)
  QX_CPLX_UNARY_LIST(QX_CHECK_CPLX)
  QX_CPLX_BINARY_LIST(QX_CHECK_CPLX)
  QX_CPLX_TEST_LIST(QX_CHECK_CPLX)
  QX_CPLX_COMPARE_LIST(QX_CHECK_CPLX)
  QX_CHECK_CPLX(Abs, 1218)
  QX_CHECK_CPLX(SinCos, 1321)
  QX_CHECK_CPLX(ToPolarParts, 1324)
  QX_CHECK_CPLX(ToParts, 1327)
  QX_CHECK_CPLX(FromPolarParts, 1387)
  QX_CHECK_CPLX(FromParts, 1390)
  QX_CHECK_CPLX(Scale2, 1414)
#undef QX_CHECK_CPLX
#undef QX_CHECK_REAL
#undef QX_CHECK_ROW
  EXPECT_EQ(QXRTTable[1459], Addr(IntMul32));
  // The 32-bit integer routines have no width variants, so each takes one slot instead of three in
  // a row.
  EXPECT_EQ(QXRTTable[1460], Addr(UIntMul32));
  EXPECT_EQ(QXRTTable[1461], Addr(IntDiv32));
  EXPECT_EQ(QXRTTable[1462], Addr(UIntDiv32));

  using PowProc = void (*)(const float64*, const float64*, float64*);
  float64 a = -8, b = 3, r = 0;
  // The cast must restore the member's real signature, because the table holds plain addresses.
  // The call repeats a row of the real table, -8 to the power 3, through the slot instead of the
  // name.
  reinterpret_cast<PowProc>(QXRTTable[1376])(&a, &b, &r);
  EXPECT_EQ(r, -512);
  using DivProc = int32 (*)(int32, int32);
  // Integer division truncates toward zero, so -7 / 2 is -3, unlike RealQuotRem, which floors the
  // same quotient to -4. Operands also travel by value here and the result is returned instead of
  // being stored through an address.
  EXPECT_EQ(reinterpret_cast<DivProc>(QXRTTable[1461])(-7, 2), -3);
}

}  // namespace
