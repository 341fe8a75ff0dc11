// Real numeric primitives of one operand: unary members, two-result members, tests,
// comparisons, maximum and minimum, and the integer routines, called as compiled code calls them
// (cdecl, operands and results by address).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "datasupp.h"
#include "numprim_check.h"

namespace {

using namespace numcheck;

struct UnaryOp {
  const char* name;
  void (*sgl)(const float32*, float32*);
  void (*dbl)(const float64*, float64*);
  void (*ext)(const ExtValue*, ExtValue*);
};
#define QX_OP(op) \
  UnaryOp { #op, Real##op##Sgl, Real##op##Dbl, Real##op##Ext }

template <class S> L CallUnary(void (*f)(const S*, S*), L x) {
  S in = FromL<S>(x), out = FromL<S>(-12345);
  f(&in, &out);
  return ToL(out);
}

struct UnaryCase {
  UnaryOp op;
  L x, want;
  Match m = Match::kNear;
  int widths = kAll;
};

const L kTiny = 1e-30L;
const L kSqrt2 = 1.41421356237309504880168872420969808L;
const L kAsinh1 = 0.881373587019543025232609324979792309L;

const UnaryCase kUnaryCases[] = {
    // Sign handling and rounding.
    {QX_OP(Abs), -2.5L, 2.5L, Match::kExact},
    {QX_OP(Abs), -0.0L, 0, Match::kExact},
    {QX_OP(Abs), -kInf, kInf, Match::kExact},
    {QX_OP(Negate), 3, -3, Match::kExact},
    {QX_OP(Negate), 0, -0.0L, Match::kExact},
    {QX_OP(Negate), -0.0L, 0, Match::kExact},
    {QX_OP(Round), 0.5L, 0, Match::kExact},
    {QX_OP(Round), 1.5L, 2, Match::kExact},
    {QX_OP(Round), 2.5L, 2, Match::kExact},
    {QX_OP(Round), -0.5L, 0, Match::kExact},  // +0
    {QX_OP(Round), -0.25L, 0, Match::kExact},
    {QX_OP(Round), -0.0L, 0, Match::kExact},
    {QX_OP(Round), -1.5L, -2, Match::kExact},
    {QX_OP(Round), -2.5L, -2, Match::kExact},
    {QX_OP(Round), 2.75L, 3, Match::kExact},
    {QX_OP(Round), kInf, kInf, Match::kExact},
    {QX_OP(Round), kNaN, kNaN, Match::kExact},
    // floor(x + 0.5) would round the sum itself here.
    {QX_OP(Round), 0.49999999999999994449L, 0, Match::kExact, kD},
    {QX_OP(Round), 4503599627370497.0L, 4503599627370497.0L, Match::kExact, kDE},
    {QX_OP(Round), 0x1p63L + 1, 0x1p63L + 1, Match::kExact, kE10},
    {QX_OP(Ceil), 1.2L, 2, Match::kExact},
    {QX_OP(Ceil), -0.5L, -0.0L, Match::kExact},
    {QX_OP(Floor), -1.2L, -2, Match::kExact},
    {QX_OP(Floor), 1.8L, 1, Match::kExact},
    {QX_OP(Incr), 1, 2, Match::kExact},
    {QX_OP(Decr), 1, 0, Match::kExact},
    {QX_OP(Decr), -kInf, -kInf, Match::kExact},
    {QX_OP(Sign), -0.0L, 0, Match::kExact},
    {QX_OP(Sign), 5e-40L, 1, Match::kExact, kDE},
    {QX_OP(Sign), -3, -1, Match::kExact},
    {QX_OP(Sign), -kInf, -1, Match::kExact},
    {QX_OP(Recip), 4, 0.25L, Match::kExact},
    {QX_OP(Recip), 0, kInf, Match::kExact},
    {QX_OP(Recip), -0.0L, -kInf, Match::kExact},
    {QX_OP(Recip), -kInf, -0.0L, Match::kExact},
    // Roots, logarithms and exponentials, with their IEEE 754 special results.
    {QX_OP(Sqrt), 4, 2, Match::kExact},
    {QX_OP(Sqrt), 2, kSqrt2},
    {QX_OP(Sqrt), -1, kNaN},
    {QX_OP(Sqrt), -0.0L, -0.0L, Match::kExact},
    {QX_OP(Ln), 1, 0, Match::kExact},
    {QX_OP(Ln), kE, 1},
    {QX_OP(Ln), 0, -kInf},
    {QX_OP(Ln), -0.0L, -kInf},
    {QX_OP(Ln), -1, kNaN},
    {QX_OP(Ln), kInf, kInf},
    {QX_OP(Ln), 0x1p-16440L, -16440 * kLn2, Match::kNear, kE10},  // an extended denormal
    {QX_OP(Log10), 1000, 3},
    {QX_OP(Log10), 0, -kInf},
    {QX_OP(Log2), 8, 3, Match::kExact},
    {QX_OP(Log2), 0.125L, -3, Match::kExact},
    {QX_OP(Log2), 10, 3.32192809488736234787031942948939018L},
    {QX_OP(Log2), -1, kNaN},
    {QX_OP(Ln1p), kTiny, kTiny},
    {QX_OP(Ln1p), kE - 1, 1},
    {QX_OP(Ln1p), -1, -kInf},
    {QX_OP(Ln1p), -2, kNaN},
    {QX_OP(Exp), 0, 1, Match::kExact},
    {QX_OP(Exp), 1, kE},
    {QX_OP(Exp), -1, 1 / kE},
    {QX_OP(Exp), -kInf, 0, Match::kExact},
    {QX_OP(Exp), kInf, kInf},
    {QX_OP(Exp), kNaN, kNaN},
    {QX_OP(Exp), 1000, kInf, Match::kNear, kSD},
    {QX_OP(Exp), 1000, 1.97007111401704699388887935224332313e434L, Match::kNear, kE10},
    {QX_OP(Exp), -1000, 0, Match::kExact, kSD},
    {QX_OP(ExpM1), kTiny, 0, Match::kExact},  // e^x rounds to 1 first
    {QX_OP(ExpM1), 1, kE - 1},
    {QX_OP(ExpM1), -kInf, -1, Match::kExact},
    {QX_OP(Pow10), 2, 100},
    {QX_OP(Pow10), -1, 0.1L},
    {QX_OP(Pow10), -kInf, 0, Match::kExact},
    {QX_OP(Pow2), 10, 1024, Match::kExact},
    {QX_OP(Pow2), -1, 0.5L, Match::kExact},
    {QX_OP(Pow2), 0.5L, kSqrt2},
    {QX_OP(Pow2), kInf, kInf},
    // Trigonometric functions.
    {QX_OP(Sin), kPi / 6, 0.5L, Match::kTrig},
    {QX_OP(Sin), -0.0L, -0.0L, Match::kExact},
    {QX_OP(Sin), kInf, kNaN},
    {QX_OP(Cos), 0, 1, Match::kExact},
    {QX_OP(Tan), kPi / 4, 1, Match::kTrig},
    {QX_OP(Sec), 0, 1, Match::kExact},
    {QX_OP(Sec), kPi / 3, 2, Match::kTrig},
    {QX_OP(Csc), kPi / 2, 1, Match::kTrig},
    {QX_OP(Csc), 0, kInf},
    {QX_OP(Cot), kPi / 4, 1, Match::kTrig},
    {QX_OP(Asin), 1, kPi / 2},
    {QX_OP(Asin), 2, kNaN},
    {QX_OP(Acos), -1, kPi},
    {QX_OP(Acos), -1.5L, kNaN},
    {QX_OP(Atan), kInf, kPi / 2},
    {QX_OP(Atan), -1, -kPi / 4},
    {QX_OP(Sinc), 0, 1, Match::kExact},
    {QX_OP(Sinc), -0.0L, 1, Match::kExact},
    {QX_OP(Sinc), kPi / 2, 2 / kPi, Match::kTrig},
    // Hyperbolic functions and their inverses.
    {QX_OP(Sinh), 1, 1.17520119364380145688238185059560082L},
    {QX_OP(Sinh), -kInf, -kInf},
    {QX_OP(Sinh), 1e-10L, 1e-10L},
    {QX_OP(Cosh), 1, 1.54308063481524377847790562075706168L},
    {QX_OP(Cosh), -kInf, kInf},
    {QX_OP(Tanh), 1, 0.761594155955764888119458282604793496L},
    {QX_OP(Tanh), 1e6L, 1, Match::kExact},
    {QX_OP(Tanh), -kInf, -1, Match::kExact},
    {QX_OP(Asinh), 1, kAsinh1},
    {QX_OP(Asinh), -1, -kAsinh1},
    {QX_OP(Asinh), 1e-10L, 1e-10L},  // ln(1 + 1e-10L + ...) formed directly keeps few digits
    {QX_OP(Asinh), -0.0L, -0.0L, Match::kExact},
    {QX_OP(Asinh), 1e200L, 461.210165779369082113015523058331018L, Match::kNear, kDE},
    {QX_OP(Acosh), 1, 0, Match::kExact},
    {QX_OP(Acosh), 0.5L, kNaN},
    {QX_OP(Acosh), 1e200L, 461.210165779369082113015523058331018L, Match::kNear, kDE},
    {QX_OP(Acosh), kInf, kInf},
    {QX_OP(Atanh), 1, kInf},
    {QX_OP(Atanh), -1, -kInf},
    {QX_OP(Atanh), 0.5L, 0.549306144334054845697622618461262852L},
    {QX_OP(Atanh), 1e-10L, 1e-10L},
    {QX_OP(Atanh), 2, kNaN},
};

class RealUnaryTest : public NumPrimTest {};

TEST_F(RealUnaryTest, CaseTable) {
  for (size_t i = 0; i < std::size(kUnaryCases); ++i) {
    const UnaryCase& c = kUnaryCases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.op.name << "(" << Show(c.x) << ")");
    if (c.widths & kS) { EXPECT_TRUE(Matches<float32>(CallUnary(c.op.sgl, Round<float32>(c.x)), c.want, c.m)); }
    if (c.widths & kD) { EXPECT_TRUE(Matches<float64>(CallUnary(c.op.dbl, Round<float64>(c.x)), c.want, c.m)); }
    if (c.widths & kE10) { EXPECT_TRUE(Matches<ExtValue>(CallUnary(c.op.ext, c.x), c.want, c.m)); }
  }
}

// Every unary member of every width: the result written over its operand equals the result in
// separate storage, bit for bit.
TEST_F(RealUnaryTest, ResultMayShareOperandStorage) {
  const UnaryOp ops[] = {
#define QX_LIST_OP(op, index) QX_OP(op),
      QX_REAL_UNARY_LIST(QX_LIST_OP)
#undef QX_LIST_OP
  };
  for (const UnaryOp& op : ops) {
    SCOPED_TRACE(op.name);
    for (L x : {0.3L, -1.7L}) {
      float32 s = float32(x), s2 = s, sr;
      op.sgl(&s, &sr);
      op.sgl(&s2, &s2);
      EXPECT_EQ(Bytes(sr), Bytes(s2));
      float64 d = float64(x), d2 = d, dr;
      op.dbl(&d, &dr);
      op.dbl(&d2, &d2);
      EXPECT_EQ(Bytes(dr), Bytes(d2));
      ExtValue e = FromL<ExtValue>(x), e2 = e, er;
      op.ext(&e, &er);
      op.ext(&e2, &e2);
      EXPECT_EQ(Bytes(er), Bytes(e2));
    }
  }
}

// The NaN a member makes of its own is the support manager's, whose bits are all set.
TEST_F(RealUnaryTest, SignOfNaNIsTheSupportManagersNaN) {
  float32 s = std::numeric_limits<float32>::quiet_NaN(), sr = 0;
  RealSignSgl(&s, &sr);
  EXPECT_EQ(Bytes(sr), "FFFFFFFF");
  float64 d = -std::numeric_limits<float64>::quiet_NaN(), dr = 0;
  RealSignDbl(&d, &dr);
  EXPECT_EQ(Bytes(dr), "FFFFFFFFFFFFFFFF");
  ExtValue e = FromL<ExtValue>(kNaN), er{};
  RealSignExt(&e, &er);
  EXPECT_EQ(Bytes(er), "FFFFFFFFFFFFFFFFFF7F");
}

// The extended members read and write 10 bytes and nothing beside them.
TEST_F(RealUnaryTest, ExtendedValuesAreTenBytes) {
  uInt8 buf[24];
  std::memset(buf, 0xA5, sizeof buf);
  ExtValue x = FromL<ExtValue>(-2.5L);
  RealAbsExt(&x, reinterpret_cast<ExtValue*>(buf + 7));
  EXPECT_EQ(ToL(*reinterpret_cast<ExtValue*>(buf + 7)), 2.5L);
  for (int i : {0, 6, 17, 23}) EXPECT_EQ(buf[i], 0xA5) << i;
}

// ---- Two results ----

struct TwoResultCase {
  L x, first, second;
  int widths = kAll;
};

template <class S> void CheckMantExp(void (*f)(const S*, S*, S*), const TwoResultCase& c) {
  S in = FromL<S>(c.x), m = FromL<S>(-7), e = FromL<S>(-7);
  f(&in, &m, &e);
  EXPECT_TRUE(Matches<S>(ToL(m), c.first, Match::kNear, 0, 2));
  EXPECT_TRUE(Matches<S>(ToL(e), c.second, Match::kExact));
}

TEST_F(RealUnaryTest, MantExp) {
  const TwoResultCase cases[] = {
      {8, 1, 3},
      {-12, -1.5L, 3},
      {0.75L, 1.5L, -1},
      {1, 1, 0},
      {-kInf, -kInf, kInf},
      {kInf, kInf, kInf},
      {-0.0L, -0.0L, -0.0L},
      {0, 0, 0},
      {kNaN, kNaN, kNaN},
      {0x1p-140L, 1, -140},  // a single denormal
      {0x1p-1070L * 3, 1.5L, -1069, kDE},
      {0x1p16383L * 1.75L, 1.75L, 16383, kE10},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << Show(cases[i].x));
    if (cases[i].widths & kS) CheckMantExp(RealMantExpSgl, cases[i]);
    if (cases[i].widths & kD) CheckMantExp(RealMantExpDbl, cases[i]);
    if (cases[i].widths & kE10) CheckMantExp(RealMantExpExt, cases[i]);
  }
}

TEST_F(RealUnaryTest, TwoResultsSkipNullAddressesAndReadTheOperandFirst) {
  float64 x = 8, e = -1;
  RealMantExpDbl(&x, nullptr, &e);
  EXPECT_EQ(e, 3);
  RealMantExpDbl(&x, &x, nullptr);  // the mantissa over the operand
  EXPECT_EQ(x, 1);
  float64 a = float64(kPi / 6), c = 0;
  RealSinCosDbl(&a, &a, &c);  // the sine over the operand; the cosine still of pi/6
  EXPECT_NEAR(a, 0.5L, 1e-15L);
  EXPECT_NEAR(c, 0.866025403784438646763723170752936183L, 1e-15L);
  ExtValue ex = FromL<ExtValue>(kPi / 3), ec;
  RealSinCosExt(&ex, nullptr, &ec);
  EXPECT_NEAR(double(ToL(ec)), 0.5L, 1e-15L);
  EXPECT_EQ(ToL(ex), kPi / 3);
  float32 s = float32(kPi / 2), ss = 0;
  RealSinCosSgl(&s, &ss, nullptr);
  EXPECT_EQ(ss, 1.0f);
}

// ---- Tests against zero ----

struct TestOp {
  const char* name;
  int32 (*sgl)(const float32*);
  int32 (*dbl)(const float64*);
  int32 (*ext)(const ExtValue*);
};
#define QX_TEST_OP(op) \
  TestOp { #op, Real##op##Sgl, Real##op##Dbl, Real##op##Ext }

TEST_F(RealUnaryTest, TestsAgainstZero) {
  const TestOp ops[] = {QX_TEST_OP(IsNaN),  QX_TEST_OP(EqZero), QX_TEST_OP(NeZero), QX_TEST_OP(GeZero),
                        QX_TEST_OP(LeZero), QX_TEST_OP(GtZero), QX_TEST_OP(LtZero)};
  // Expected results in the order of ops: IsNaN EqZero NeZero GeZero LeZero GtZero LtZero.
  struct Case {
    L x;
    int want[7];
    int widths;
  };
  const Case cases[] = {
      {0, {0, 1, 0, 1, 1, 0, 0}, kAll},
      {1, {0, 0, 1, 1, 0, 1, 0}, kAll},
      {-1, {0, 0, 1, 0, 1, 0, 1}, kAll},
      {kInf, {0, 0, 1, 1, 0, 1, 0}, kAll},
      {-kInf, {0, 0, 1, 0, 1, 0, 1}, kAll},
      // Single and double: -0 is zero, never below it; a NaN is unordered with zero.
      {-0.0L, {0, 1, 0, 1, 1, 0, 0}, kSD},
      {kNaN, {1, 0, 1, 0, 0, 0, 0}, kSD},
      {-kNaN, {1, 0, 1, 0, 0, 0, 0}, kSD},
      // The smallest denormal of single and double is not zero.
      {0x1p-149L, {0, 0, 1, 1, 0, 1, 0}, kS},
      {-0x1p-1074L, {0, 0, 1, 0, 1, 0, 1}, kD},
      // Extended: the sign-and-exponent word alone decides, read as signed. -0 is not zero and
      // is below zero, a NaN is above or below zero by its sign, and a denormal (exponent 0)
      // is zero when positive and below zero when negative.
      {-0.0L, {0, 0, 1, 0, 1, 0, 1}, kE10},
      {kNaN, {1, 0, 1, 1, 0, 1, 0}, kE10},
      {-kNaN, {1, 0, 1, 0, 1, 0, 1}, kE10},
      {0x1p-16445L, {0, 1, 0, 1, 1, 0, 0}, kE10},
      {-0x1p-16445L, {0, 0, 1, 0, 1, 0, 1}, kE10},
      {0x1p-16382L, {0, 0, 1, 1, 0, 1, 0}, kE10},  // the smallest normal is above zero
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (size_t k = 0; k < std::size(ops); ++k) {
      SCOPED_TRACE(testing::Message() << "case " << i << " " << ops[k].name << "(" << Show(cases[i].x) << ")");
      float32 s = float32(cases[i].x);
      float64 d = float64(cases[i].x);
      ExtValue e = FromL<ExtValue>(cases[i].x);
      if (cases[i].widths & kS) { EXPECT_EQ(ops[k].sgl(&s), cases[i].want[k]) << "single"; }
      if (cases[i].widths & kD) { EXPECT_EQ(ops[k].dbl(&d), cases[i].want[k]) << "double"; }
      if (cases[i].widths & kE10) { EXPECT_EQ(ops[k].ext(&e), cases[i].want[k]) << "extended"; }
    }
  }
}

// ---- Comparisons, maximum and minimum ----

struct CompareOp {
  const char* name;
  int32 (*sgl)(const float32*, const float32*);
  int32 (*dbl)(const float64*, const float64*);
  int32 (*ext)(const ExtValue*, const ExtValue*);
};
#define QX_CMP_OP(op) \
  CompareOp { #op, Real##op##Sgl, Real##op##Dbl, Real##op##Ext }

TEST_F(RealUnaryTest, Comparisons) {
  const CompareOp ops[] = {QX_CMP_OP(Eq), QX_CMP_OP(Ne), QX_CMP_OP(Ge), QX_CMP_OP(Le), QX_CMP_OP(Gt), QX_CMP_OP(Lt)};
  // Expected results in the order Eq Ne Ge Le Gt Lt.
  struct Case {
    L a, b;
    int want[6];
  };
  // clang-format off
  const Case cases[] = {
      {1, 2, {0, 1, 0, 1, 0, 1}},
      {2, 1, {0, 1, 1, 0, 1, 0}},
      {1, 1, {1, 0, 1, 1, 0, 0}},
      {0, -0.0L, {1, 0, 1, 1, 0, 0}},  // by value in every width
      {-kInf, kInf, {0, 1, 0, 1, 0, 1}},
      {kNaN, 1, {0, 1, 0, 0, 0, 0}},  // unordered
      {1, kNaN, {0, 1, 0, 0, 0, 0}},
      {kNaN, kNaN, {0, 1, 0, 0, 0, 0}},  // the same bits, still unordered
  };
  // clang-format on
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    for (size_t k = 0; k < std::size(ops); ++k) {
      SCOPED_TRACE(testing::Message() << "case " << i << " " << ops[k].name);
      float32 sa = float32(c.a), sb = float32(c.b);
      float64 da = float64(c.a), db = float64(c.b);
      ExtValue ea = FromL<ExtValue>(c.a), eb = FromL<ExtValue>(c.b);
      EXPECT_EQ(ops[k].sgl(&sa, &sb), c.want[k]) << "single";
      EXPECT_EQ(ops[k].dbl(&da, &db), c.want[k]) << "double";
      EXPECT_EQ(ops[k].ext(&ea, &eb), c.want[k]) << "extended";
    }
  }
}

template <class S> void CheckMaxMin(void (*f)(const S*, const S*, S*, S*), L a, L b, L max, L min) {
  S sa = FromL<S>(a), sb = FromL<S>(b), hi = FromL<S>(-9), lo = FromL<S>(-9);
  f(&sa, &sb, &hi, &lo);
  EXPECT_TRUE(Matches<S>(ToL(hi), max, Match::kExact)) << "max";
  EXPECT_TRUE(Matches<S>(ToL(lo), min, Match::kExact)) << "min";
}

TEST_F(RealUnaryTest, MaxMin) {
  struct Case {
    L a, b, max, min;
  };
  const Case cases[] = {
      {1, 2, 2, 1},
      {2, 1, 2, 1},
      {0, -0.0L, 0, 0},  // equal operands give a twice
      {-0.0L, 0, -0.0L, -0.0L},
      {-kInf, 3, 3, -kInf},
      {1, kNaN, kNaN, kNaN},
      {kNaN, 1, kNaN, kNaN},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Case& c = cases[i];
    CheckMaxMin(RealMaxMinSgl, c.a, c.b, c.max, c.min);
    CheckMaxMin(RealMaxMinDbl, c.a, c.b, c.max, c.min);
    CheckMaxMin(RealMaxMinExt, c.a, c.b, c.max, c.min);
  }
  // The NaN of an unordered pair is the support manager's; a null address is skipped; the
  // results may overwrite the operands.
  float64 a = 1, b = std::numeric_limits<float64>::quiet_NaN(), lo = 0;
  RealMaxMinDbl(&a, &b, nullptr, &lo);
  EXPECT_EQ(Bytes(lo), "FFFFFFFFFFFFFFFF");
  float32 x = 5, y = 7;
  RealMaxMinSgl(&x, &y, &y, &x);
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 7.0f);
  RealMaxMinSgl(&x, &y, &x, &y);
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 5.0f);
}

// ---- Integer routines ----

TEST(IntPrimTest, MultiplyAndDivide) {
  struct Case {
    int32 a, b, mul, div;
  };
  const Case cases[] = {
      {65536, 65536, 0, 1},
      {-3, 7, -21, 0},
      {-7, 2, -14, -3},  // truncation toward zero
      {7, -2, -14, -3},
      {INT_MIN, -1, INT_MIN, INT_MIN},  // the quotient 2^31 keeps its low 32 bits
      {INT_MIN, 1, INT_MIN, INT_MIN},
      {INT_MAX, 2, -2, INT_MAX / 2},
      {5, 0, 0, 0},  // a zero divisor gives 0 without a processor exception
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(IntMul32(c.a, c.b), c.mul);
    EXPECT_EQ(IntDiv32(c.a, c.b), c.div);
  }
  EXPECT_EQ(UIntMul32(0xFFFFFFFFu, 2), 0xFFFFFFFEu);
  EXPECT_EQ(UIntMul32(0x10000u, 0x10001u), 0x10000u);
  EXPECT_EQ(UIntDiv32(0xFFFFFFFFu, 2), 0x7FFFFFFFu);
  EXPECT_EQ(UIntDiv32(7, 0), 0u);
  EXPECT_EQ(UIntDiv32(0x80000000u, 0xFFFFFFFFu), 0u);
}

}  // namespace
