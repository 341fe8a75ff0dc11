// Real numeric primitives that compiled code calls through the routine table: the unary
// functions, the members with two results, the tests against zero, the comparisons, maximum and
// minimum, and the 32-bit integer multiply and divide routines. The binary floating-point
// members live in datasup2, beside the complex primitives.
//
// Every floating-point operation has three consecutive table entries, single, double and
// extended, named <Operation>Sgl, <Operation>Dbl and <Operation>Ext; the lists below give the
// single member's index. Operands and results are passed by address, result addresses last; a
// result may share its storage with an operand (every operand is read before a result is
// written). Tests and comparisons return 1 or 0. All three widths compute: the single member
// rounds once to single when it stores, every formula is evaluated in extended (so products and
// sums keep the extended exponent range until they are stored), and the extended member computes
// in extended. Nothing here keeps state; any thread may call these routines.
#pragma once

#include <cstring>
#include <type_traits>

#include "mgdefs.h"

// An extended value as data holds it: 10 bytes, the 64-bit significand with its explicit leading
// bit, then the sign-and-exponent word (sign bit 15, exponent bias 16383). Host order, no padding.
struct MG_PACKED ExtValue {
  uInt8 bytes[10];
};
static_assert(sizeof(ExtValue) == 10);

// Unary members (x, result).
//   Abs: |x| (the sign bit cleared)          Round: nearest integer, ties to even; [-0.5, 0] -> +0
//   Negate: -x (the sign bit flipped)        Sqrt, Ln, Log10, Log2 (ln x / ln 2)
//   Ln1p: ln(1 + x), accurate for small x    Exp; ExpM1: e^x - 1 (no small-x accuracy)
//   Pow10, Pow2: 10^x, 2^x                   Recip: 1 / x;  Ceil, Floor;  Incr: x + 1, Decr: x - 1
//   Sign: 1, -1, +0 for either zero, the support manager's NaN for a NaN
//   Sin, Cos, Tan, Sec, Csc, Cot (radians); Asin, Acos, Atan; Sinh, Cosh, Tanh; Asinh, Acosh,
//   Atanh;  Sinc: sin x / x, 1 for either zero.
// clang-format off
#define QX_REAL_UNARY_LIST(X)                                                            \
  X(Abs, 1100) X(Round, 1103) X(Negate, 1106) X(Sqrt, 1109) X(Ln, 1112) X(Log10, 1115)   \
  X(Log2, 1118) X(Ln1p, 1121) X(Exp, 1124) X(ExpM1, 1127) X(Pow10, 1130) X(Pow2, 1133)   \
  X(Recip, 1136) X(Ceil, 1139) X(Floor, 1142) X(Incr, 1145) X(Decr, 1148) X(Sign, 1151)  \
  X(Sin, 1154) X(Cos, 1157) X(Tan, 1160) X(Sec, 1163) X(Csc, 1166) X(Cot, 1169)          \
  X(Asin, 1172) X(Acos, 1175) X(Atan, 1178) X(Sinh, 1181) X(Cosh, 1184) X(Tanh, 1187)    \
  X(Asinh, 1190) X(Acosh, 1193) X(Atanh, 1196) X(Sinc, 1200)

// Members with two results (x, first, second); a null result address is not computed.
//   MantExp: x = mantissa · 2^exponent, |mantissa| in [1, 2), the exponent stored in the width;
//     zeros give x twice, a NaN gives x twice, an infinity x and +inf.
//   SinCos: sin x, cos x.
#define QX_REAL_TWO_RESULT_LIST(X) X(MantExp, 1203) X(SinCos, 1206)

// Tests (x) -> 1 or 0, by value: -0 is zero, a NaN is not zero and neither at, above nor below
// zero.
#define QX_REAL_TEST_LIST(X)                                                             \
  X(IsNaN, 1330) X(EqZero, 1336) X(NeZero, 1339) X(GeZero, 1342) X(LeZero, 1345)         \
  X(GtZero, 1348) X(LtZero, 1351)

// Comparisons (a, b) -> 1 or 0, by value: +0 equals -0, a NaN is unordered with everything
// (only Ne answers 1).
#define QX_REAL_COMPARE_LIST(X)                                                          \
  X(Eq, 1417) X(Ne, 1420) X(Ge, 1423) X(Le, 1426) X(Gt, 1429) X(Lt, 1432)

#define QX_REAL_DECLARE_UNARY(op, index)                         \
  void Real##op##Sgl(const float32* x, float32* result);         \
  void Real##op##Dbl(const float64* x, float64* result);         \
  void Real##op##Ext(const ExtValue* x, ExtValue* result);
#define QX_REAL_DECLARE_TWO_RESULT(op, index)                                   \
  void Real##op##Sgl(const float32* x, float32* first, float32* second);        \
  void Real##op##Dbl(const float64* x, float64* first, float64* second);        \
  void Real##op##Ext(const ExtValue* x, ExtValue* first, ExtValue* second);
#define QX_REAL_DECLARE_TEST(op, index)       \
  int32 Real##op##Sgl(const float32* x);      \
  int32 Real##op##Dbl(const float64* x);      \
  int32 Real##op##Ext(const ExtValue* x);
#define QX_REAL_DECLARE_COMPARE(op, index)                     \
  int32 Real##op##Sgl(const float32* a, const float32* b);     \
  int32 Real##op##Dbl(const float64* a, const float64* b);     \
  int32 Real##op##Ext(const ExtValue* a, const ExtValue* b);

extern "C" {
QX_REAL_UNARY_LIST(QX_REAL_DECLARE_UNARY)
QX_REAL_TWO_RESULT_LIST(QX_REAL_DECLARE_TWO_RESULT)
QX_REAL_TEST_LIST(QX_REAL_DECLARE_TEST)
QX_REAL_COMPARE_LIST(QX_REAL_DECLARE_COMPARE)

// Maximum and minimum (1441..1443): max is a when a >= b, else b; min is a when a <= b, else b
// (equal operands give a twice); a NaN operand gives the support manager's NaN in both. Either
// result address may be null.
void RealMaxMinSgl(const float32* a, const float32* b, float32* max, float32* min);
void RealMaxMinDbl(const float64* a, const float64* b, float64* max, float64* min);
void RealMaxMinExt(const ExtValue* a, const ExtValue* b, ExtValue* max, ExtValue* min);

// 32-bit integer routines (1459..1462), operands by value. The products are the low 32 bits.
// The quotients truncate toward zero; a divisor of 0 gives 0, and -2147483648 / -1 gives
// -2147483648 (the low 32 bits of the true quotient), with no processor exception.
int32 IntMul32(int32 a, int32 b);
uInt32 UIntMul32(uInt32 a, uInt32 b);
int32 IntDiv32(int32 a, int32 b);
uInt32 UIntDiv32(uInt32 a, uInt32 b);
}

// The same members as C++ functions of the value types float32, float64 and floatExt (defined
// for these three), for the complex primitives, which take every real step through the real
// member of their component width. Values are passed and returned already rounded to V.
namespace realprim {
#define QX_REAL_TEMPLATE_UNARY(op, index) template <class V> V op(V x);
// clang-format on
QX_REAL_UNARY_LIST(QX_REAL_TEMPLATE_UNARY)
#undef QX_REAL_TEMPLATE_UNARY
template <class V> void MantExp(V x, V* mantissa, V* exponent);
template <class V> void SinCos(V x, V* sin, V* cos);
}  // namespace realprim

namespace realprim {
// x rounded once to V. The store goes through memory: on the x87 unit a value kept in a register
// would otherwise carry extended precision past the point where it must be rounded.
template <class V> inline V Narrow(floatExt x) {
  if constexpr (std::is_same_v<V, floatExt>) {
    return x;
  } else {
    volatile V v = V(x);
    return v;
  }
}

// Loads and stores of a value of each width as data holds it, and the value type V it is
// computed in.
template <class S> struct Storage;
template <> struct Storage<float32> {
  using V = float32;
  static V Load(const float32* p) { return *p; }
  static void Store(float32* p, V v) { *p = v; }
};
template <> struct Storage<float64> {
  using V = float64;
  static V Load(const float64* p) { return *p; }
  static void Store(float64* p, V v) { *p = v; }
};
template <> struct Storage<ExtValue> {
  using V = floatExt;
  static V Load(const ExtValue* p) {
    floatExt v = 0;
    std::memcpy(&v, p->bytes, sizeof p->bytes);
    return v;
  }
  static void Store(ExtValue* p, V v) { std::memcpy(p->bytes, &v, sizeof p->bytes); }
};
}  // namespace realprim
