// Real numeric primitives: unary members, two-result members, tests, comparisons, maximum and
// minimum, integer multiply and divide. Each member is one template over the value type
// (float32, float64, floatExt) that evaluates its formula in extended and rounds once to the
// member's width; the routine-table entries are thin wrappers that load the operands, call the
// template and store the results.
#include "datasupp.h"

#include <cmath>

#include "math.h"
#include "numkernel.h"
#include "support2.h"

namespace realprim {
namespace {

using L = floatExt;

constexpr L kLog2E = 1.44269504088896340735992468100189214L;
constexpr L kLog2Ten = 3.32192809488736234787031942948939018L;

// The kernel's functions of one extended value.
L Kernel(void (*body)(L*), L x) {
  L v[1] = {x};
  body(v);
  return v[0];
}

// ln 2 in two pieces: n·kLn2Hi is exact for every n of the extended exponent range, even under
// the host's default control word (53-bit significands), which the execution thread keeps.
constexpr L kLn2Hi = 0xb17217f7p-32L;
constexpr L kLn2Lo = 1.90821492927058781614426568075500134e-10L;

// e^y as 2^n · 2^f, with n the integer nearest to y·log2 e. The fraction is taken from
// y - n·ln 2 formed in two steps, so that the extended result keeps its precision where y·log2 e
// itself has lost the low bits of its fraction. Infinite exponents give +inf and 0.
L ExpOf(L y) {
  if (y != y) return y;
  if (!(__builtin_fabsl(y) < 12000)) return y > 0 ? __builtin_infl() : 0;  // beyond the range
  L n = __builtin_rintl(y * kLog2E);
  L r = (y - n * kLn2Hi) - n * kLn2Lo;
  return __builtin_scalbnl(Kernel(NKBodyExp2, r * kLog2E), int(n));
}

template <class V> V SupportNaN() {
  if constexpr (std::is_same_v<V, float32>) return gSglNaN;
  else if constexpr (std::is_same_v<V, float64>) return gDblNaN;
  else return gExtNaN;
}

}  // namespace

template <class V> V Abs(V x) { return __builtin_fabsl(x); }
template <class V> V Negate(V x) { return -x; }
template <class V> V Sqrt(V x) { return Narrow<V>(__builtin_sqrtl(x)); }
template <class V> V Ln(V x) { return Narrow<V>(__builtin_logl(x)); }
template <class V> V Log10(V x) { return Narrow<V>(__builtin_log10l(x)); }
// ln x / ln 2, formed by the unit's own base-2 logarithm, which is exact at powers of two.
template <class V> V Log2(V x) { return Narrow<V>(__builtin_log2l(x)); }
template <class V> V Exp(V x) { return Narrow<V>(ExpOf(x)); }
template <class V> V ExpM1(V x) { return Narrow<V>(ExpOf(x) - 1); }
template <class V> V Pow10(V x) { return Narrow<V>(Kernel(NKBodyExp2, L(x) * kLog2Ten)); }
template <class V> V Pow2(V x) { return Narrow<V>(Kernel(NKBodyExp2, x)); }
template <class V> V Recip(V x) { return Narrow<V>(1 / L(x)); }
template <class V> V Ceil(V x) { return Narrow<V>(__builtin_ceill(x)); }
template <class V> V Floor(V x) { return Narrow<V>(__builtin_floorl(x)); }
template <class V> V Incr(V x) { return Narrow<V>(L(x) + 1); }
template <class V> V Decr(V x) { return Narrow<V>(L(x) - 1); }
template <class V> V Sin(V x) { return Narrow<V>(__builtin_sinl(x)); }
template <class V> V Cos(V x) { return Narrow<V>(__builtin_cosl(x)); }
template <class V> V Tan(V x) { return Narrow<V>(__builtin_tanl(x)); }
template <class V> V Sec(V x) { return Narrow<V>(1 / __builtin_cosl(x)); }
template <class V> V Csc(V x) { return Narrow<V>(1 / __builtin_sinl(x)); }
template <class V> V Cot(V x) { return Narrow<V>(1 / __builtin_tanl(x)); }
template <class V> V Asin(V x) { return Narrow<V>(__builtin_asinl(x)); }
template <class V> V Acos(V x) { return Narrow<V>(__builtin_acosl(x)); }
template <class V> V Atan(V x) { return Narrow<V>(__builtin_atanl(x)); }
// The hyperbolic functions and their inverses come from the numeric kernel, whose forms stay
// accurate near 0 and do not overflow for large arguments, and mirror exactly about 0.
template <class V> V Sinh(V x) { return Narrow<V>(Kernel(NKBodySinh, x)); }
template <class V> V Cosh(V x) { return Narrow<V>(Kernel(NKBodyCosh, x)); }
template <class V> V Tanh(V x) { return Narrow<V>(Kernel(NKBodyTanh, x)); }
template <class V> V Asinh(V x) { return Narrow<V>(Kernel(NKBodyAsinh, x)); }
template <class V> V Acosh(V x) { return Narrow<V>(Kernel(NKBodyAcosh, x)); }
template <class V> V Atanh(V x) { return Narrow<V>(Kernel(NKBodyAtanh, x)); }

// Single and double through the support manager's Log1p; extended through the kernel's.
template <class V> V Ln1p(V x) {
  if constexpr (std::is_same_v<V, floatExt>) return Kernel(NKBodyLog1p, x);
  else return Narrow<V>(Log1p(float64(x)));
}

// Nearest integer, ties to the even neighbour, by the unit's own rounding (round to nearest
// under the run-time's control word). Forming floor(x + 0.5) instead would round the sum itself
// for large odd values and for the largest value below 0.5. Operands in [-0.5, 0] give +0.
template <class V> V Round(V x) {
  L r = __builtin_rintl(x);
  if (r == 0) r = 0;
  return Narrow<V>(r);
}

template <class V> V Sign(V x) {
  if (x != x) return SupportNaN<V>();
  if (x > 0) return 1;
  if (x < 0) return -1;
  return 0;
}

template <class V> V Sinc(V x) {
  if (x == 0) return 1;
  return Narrow<V>(__builtin_sinl(x) / L(x));
}

// x = mantissa · 2^exponent with |mantissa| in [1, 2), taken exactly from the binary exponent
// of x; zeros and NaNs give x twice, infinities x and +inf.
template <class V> void MantExp(V x, V* mantissa, V* exponent) {
  V m, e;
  if (x == 0 || x != x) {
    m = e = x;
  } else if (__builtin_isinf(x)) {
    m = x;
    e = __builtin_infl();
  } else {
    int k;
    L f = __builtin_frexpl(x, &k);  // |f| in [0.5, 1)
    m = Narrow<V>(2 * f);
    e = V(k - 1);
  }
  if (mantissa) *mantissa = m;
  if (exponent) *exponent = e;
}

template <class V> void SinCos(V x, V* sin, V* cos) {
  V a = x;
  if (sin) *sin = Sin(a);
  if (cos) *cos = Cos(a);
}

#define QX_INSTANTIATE_UNARY(op, index) \
  template float32 op(float32);         \
  template float64 op(float64);         \
  template floatExt op(floatExt);
QX_REAL_UNARY_LIST(QX_INSTANTIATE_UNARY)
#undef QX_INSTANTIATE_UNARY
template void MantExp(float32, float32*, float32*);
template void MantExp(float64, float64*, float64*);
template void MantExp(floatExt, floatExt*, floatExt*);
template void SinCos(float32, float32*, float32*);
template void SinCos(float64, float64*, float64*);
template void SinCos(floatExt, floatExt*, floatExt*);

}  // namespace realprim

namespace {

using realprim::Storage;

// Tests and comparisons by value, IEEE 754: a NaN is unordered with everything.
template <class V> int32 IsNaN(V x) { return x != x; }
template <class V> int32 EqZero(V x) { return x == 0; }
template <class V> int32 NeZero(V x) { return !(x == 0); }
template <class V> int32 GeZero(V x) { return x >= 0; }
template <class V> int32 LeZero(V x) { return x <= 0; }
template <class V> int32 GtZero(V x) { return x > 0; }
template <class V> int32 LtZero(V x) { return x < 0; }
template <class V> int32 Eq(V a, V b) { return a == b; }
template <class V> int32 Ne(V a, V b) { return !(a == b); }
template <class V> int32 Ge(V a, V b) { return a >= b; }
template <class V> int32 Le(V a, V b) { return a <= b; }
template <class V> int32 Gt(V a, V b) { return a > b; }
template <class V> int32 Lt(V a, V b) { return a < b; }

template <class S>
void TwoResults(void (*f)(typename Storage<S>::V, typename Storage<S>::V*, typename Storage<S>::V*), const S* x,
                S* first, S* second) {
  using V = typename Storage<S>::V;
  V a, b;
  f(Storage<S>::Load(x), &a, &b);
  if (first) Storage<S>::Store(first, a);
  if (second) Storage<S>::Store(second, b);
}

template <class S> void MaxMin(const S* pa, const S* pb, S* max, S* min) {
  using V = typename Storage<S>::V;
  V a = Storage<S>::Load(pa), b = Storage<S>::Load(pb);
  V hi, lo;
  if (a != a || b != b) {
    hi = lo = realprim::Sign(a != a ? a : b);  // the support manager's NaN
  } else {
    hi = a >= b ? a : b;
    lo = a <= b ? a : b;
  }
  if (max) Storage<S>::Store(max, hi);
  if (min) Storage<S>::Store(min, lo);
}

}  // namespace

extern "C" {

#define QX_DEFINE_UNARY(op, index)                                                     \
  void Real##op##Sgl(const float32* x, float32* r) { *r = realprim::op<float32>(*x); } \
  void Real##op##Dbl(const float64* x, float64* r) { *r = realprim::op<float64>(*x); } \
  void Real##op##Ext(const ExtValue* x, ExtValue* r) {                                 \
    Storage<ExtValue>::Store(r, realprim::op<floatExt>(Storage<ExtValue>::Load(x)));   \
  }
QX_REAL_UNARY_LIST(QX_DEFINE_UNARY)
#undef QX_DEFINE_UNARY

#define QX_DEFINE_TWO_RESULT(op, index)                                      \
  void Real##op##Sgl(const float32* x, float32* first, float32* second) {    \
    TwoResults<float32>(realprim::op<float32>, x, first, second);            \
  }                                                                          \
  void Real##op##Dbl(const float64* x, float64* first, float64* second) {    \
    TwoResults<float64>(realprim::op<float64>, x, first, second);            \
  }                                                                          \
  void Real##op##Ext(const ExtValue* x, ExtValue* first, ExtValue* second) { \
    TwoResults<ExtValue>(realprim::op<floatExt>, x, first, second);          \
  }
QX_REAL_TWO_RESULT_LIST(QX_DEFINE_TWO_RESULT)
#undef QX_DEFINE_TWO_RESULT

// The extended zero tests decide on the 16-bit sign-and-exponent word alone, read as signed:
// an extended -0 is not zero and is below zero, a denormal counts as a zero of its sign.
static int16 SignExpWord(const ExtValue* x) {
  int16 w;
  std::memcpy(&w, x->bytes + 8, 2);
  return w;
}
static int32 ExtIsNaN(const ExtValue* x) { return IsNaN<floatExt>(Storage<ExtValue>::Load(x)); }
static int32 ExtEqZero(const ExtValue* x) { return SignExpWord(x) == 0; }
static int32 ExtNeZero(const ExtValue* x) { return SignExpWord(x) != 0; }
static int32 ExtGeZero(const ExtValue* x) { return SignExpWord(x) >= 0; }
static int32 ExtLeZero(const ExtValue* x) { return SignExpWord(x) <= 0; }
static int32 ExtGtZero(const ExtValue* x) { return SignExpWord(x) > 0; }
static int32 ExtLtZero(const ExtValue* x) { return SignExpWord(x) < 0; }

#define QX_DEFINE_TEST(op, index)                                   \
  int32 Real##op##Sgl(const float32* x) { return op<float32>(*x); } \
  int32 Real##op##Dbl(const float64* x) { return op<float64>(*x); } \
  int32 Real##op##Ext(const ExtValue* x) { return Ext##op(x); }
QX_REAL_TEST_LIST(QX_DEFINE_TEST)
#undef QX_DEFINE_TEST

#define QX_DEFINE_COMPARE(op, index)                                                      \
  int32 Real##op##Sgl(const float32* a, const float32* b) { return op<float32>(*a, *b); } \
  int32 Real##op##Dbl(const float64* a, const float64* b) { return op<float64>(*a, *b); } \
  int32 Real##op##Ext(const ExtValue* a, const ExtValue* b) {                             \
    return op<floatExt>(Storage<ExtValue>::Load(a), Storage<ExtValue>::Load(b));          \
  }
QX_REAL_COMPARE_LIST(QX_DEFINE_COMPARE)
#undef QX_DEFINE_COMPARE

void RealMaxMinSgl(const float32* a, const float32* b, float32* max, float32* min) { MaxMin(a, b, max, min); }
void RealMaxMinDbl(const float64* a, const float64* b, float64* max, float64* min) { MaxMin(a, b, max, min); }
void RealMaxMinExt(const ExtValue* a, const ExtValue* b, ExtValue* max, ExtValue* min) { MaxMin(a, b, max, min); }

// Products and quotients in unsigned arithmetic, which wraps instead of trapping or being
// undefined; the two quotients the processor's divide would fault on are answered first.
int32 IntMul32(int32 a, int32 b) { return int32(uInt32(a) * uInt32(b)); }
uInt32 UIntMul32(uInt32 a, uInt32 b) { return a * b; }
int32 IntDiv32(int32 a, int32 b) {
  if (b == 0) return 0;
  if (b == -1) return int32(0u - uInt32(a));
  return a / b;
}
uInt32 UIntDiv32(uInt32 a, uInt32 b) { return b == 0 ? 0 : a / b; }

}  // extern "C"
