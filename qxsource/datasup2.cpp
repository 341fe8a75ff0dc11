// Binary real primitives and the complex primitives. As in datasupp, every member is a template
// over the value type of its (component) width; formulas are evaluated in extended and rounded
// once when their value is stored or handed to another member, and every real step of a complex
// function goes through the real member of the component width.
#include "datasup2.h"

#include <cmath>
#include <cstring>

#include "numkernel.h"

namespace {

using L = floatExt;
using realprim::Narrow;
using realprim::Storage;

constexpr L kLn2 = 0.693147180559945309417232121458176568L;
constexpr L kLn10 = 2.30258509299404568401799145468436421L;

// e^(y·ln x) and the like, as 2^t by the numeric kernel's exponential.
L Exp2Of(L t) {
  L v[1] = {t};
  NKBodyExp2(v);
  return v[0];
}

// ---- Binary real members ----

template <class V> V Add(V a, V b) { return Narrow<V>(L(a) + L(b)); }
template <class V> V Sub(V a, V b) { return Narrow<V>(L(a) - L(b)); }
template <class V> V Mul(V a, V b) { return Narrow<V>(L(a) * L(b)); }
template <class V> V Div(V a, V b) { return Narrow<V>(L(a) / L(b)); }
template <class V> V LogBase(V a, V b) { return Narrow<V>(__builtin_logl(b) / __builtin_logl(a)); }
// The angle of the point whose x coordinate is a and whose y coordinate is b.
template <class V> V Atan2(V a, V b) { return Narrow<V>(__builtin_atan2l(b, a)); }

// True when the finite y is an odd integer.
bool IsOddInteger(L y) {
  if (!(__builtin_fabsl(y) < 0x1p64L)) return false;  // every such value is even
  L h = y / 2;
  return __builtin_floorl(y) == y && __builtin_floorl(h) != h;
}

// a^b. Zeros, infinities, NaNs and a base of 1 take the IEEE 754 pow results (0^b is 0 for
// b > 0, x^0 and 1^y are 1, the limits at the infinities). Other pairs: a below zero needs an
// integral b whose low 32 bits, read as a signed number, equal it; the result is then
// e^(b·ln(-a)), negated for an odd b, else NaN. A positive a gives e^(b·ln a).
template <class V> V Pow(V a, V b) {
  L x = a, y = b;
  if (y == 0 || x == 1) return 1;
  if (x != x || y != y) return Narrow<V>(x + y);
  if (__builtin_isinf(y)) {
    L m = __builtin_fabsl(x);
    if (m == 1) return 1;
    return (m < 1) == (y > 0) ? V(0) : V(__builtin_infl());
  }
  if (x == 0) {
    bool odd = IsOddInteger(y);
    if (y > 0) return odd ? a : V(0);
    return odd ? V(__builtin_copysignl(__builtin_infl(), x)) : V(__builtin_infl());
  }
  if (__builtin_isinf(x)) {
    L r = y > 0 ? __builtin_infl() : 0;
    return V(x < 0 && IsOddInteger(y) ? -r : r);
  }
  if (x < 0) {
    int32 n = __builtin_fabsl(y) < 0x1p63L ? int32(uInt32(uInt64(int64(y)))) : 0;
    if (L(n) != y) return Narrow<V>(__builtin_logl(x));  // the NaN of the logarithm of x
    L r = Exp2Of(y * __builtin_log2l(-x));
    return Narrow<V>((n & 1) ? -r : r);
  }
  return Narrow<V>(Exp2Of(y * __builtin_log2l(x)));
}

template <class V> V Scale2(V x, int32 n) { return Narrow<V>(__builtin_scalbnl(x, n)); }

// q = floor(a / b) by the floor of the same width, remainder a - b·q.
template <class V> void QuotRem(V a, V b, V* q, V* r) {
  *q = realprim::Floor(Div(a, b));
  *r = Narrow<V>(L(a) - L(b) * L(*q));
}

}  // namespace

// ---- Complex members ----

namespace cx {
namespace {

template <class V> struct Cx { V re, im; };

// Loads and stores of complex data of each width, and its value type.
template <class C> struct CStorage;
template <> struct CStorage<CplxSglValue> { using S = float32; };
template <> struct CStorage<CplxDblValue> { using S = float64; };
template <> struct CStorage<CplxExtValue> { using S = ExtValue; };
template <class C> using ValueOf = typename Storage<typename CStorage<C>::S>::V;
// Complex data is packed: the parts are copied through aligned locals.
template <class C> Cx<ValueOf<C>> Load(const C* p) {
  using S = typename CStorage<C>::S;
  S part[2];
  std::memcpy(part, p, sizeof part);
  return {Storage<S>::Load(&part[0]), Storage<S>::Load(&part[1])};
}
template <class C> void Store(C* p, Cx<ValueOf<C>> z) {
  using S = typename CStorage<C>::S;
  S part[2];
  Storage<S>::Store(&part[0], z.re);
  Storage<S>::Store(&part[1], z.im);
  std::memcpy(p, part, sizeof part);
}

// A complex function of the numeric kernel (sine, tangent, ...), rounded to V.
template <class V> Cx<V> Kernel(void (*body)(L*), Cx<V> z) {
  L v[2] = {z.re, z.im};
  body(v);
  return {Narrow<V>(v[0]), Narrow<V>(v[1])};
}

template <class V> bool IsZero(Cx<V> z) { return z.re == 0 && z.im == 0; }

// Magnitude and angle; both zeros give z itself. The kernel scales parts whose squares would
// leave the extended range, and takes the angle by the unit's two-argument arctangent, so the
// sign of a zero imaginary part chooses pi or -pi on the negative real axis.
template <class V> Cx<V> ToPolar(Cx<V> z) {
  if (IsZero(z)) return z;
  return Kernel(NKBodyCxToPolar, z);
}

// r·(cos t, sin t), with cos t and sin t rounded to V first. An infinite r times an exact zero
// sine or cosine gives that part +0 instead of NaN.
template <class V> Cx<V> FromPolar(Cx<V> p) {
  L v[2] = {1, p.im};
  NKBodyPolarToCx(v);  // (cos t, sin t)
  V c = Narrow<V>(v[0]), s = Narrow<V>(v[1]);
  V r = p.re;
  if (__builtin_isinf(r)) {
    if (c == 0) return {V(0), s < 0 ? V(-r) : r};
    if (s == 0) return {c < 0 ? V(-r) : r, V(0)};
  }
  return {Narrow<V>(L(r) * c), Narrow<V>(L(r) * s)};
}

template <class V> V Magnitude(Cx<V> z) {
  if (IsZero(z)) return 0;
  return ToPolar(z).re;
}

template <class V> Cx<V> Conj(Cx<V> z) { return {z.re, realprim::Negate(z.im)}; }
template <class V> Cx<V> Negate(Cx<V> z) { return {realprim::Negate(z.re), realprim::Negate(z.im)}; }
template <class V> Cx<V> Round(Cx<V> z) { return {realprim::Round(z.re), realprim::Round(z.im)}; }
template <class V> Cx<V> Ceil(Cx<V> z) { return {realprim::Ceil(z.re), realprim::Ceil(z.im)}; }
template <class V> Cx<V> Floor(Cx<V> z) { return {realprim::Floor(z.re), realprim::Floor(z.im)}; }
template <class V> Cx<V> Incr(Cx<V> z) { return {realprim::Incr(z.re), z.im}; }
template <class V> Cx<V> Decr(Cx<V> z) { return {realprim::Decr(z.re), z.im}; }

// ---- Arithmetic ----

template <class V> Cx<V> Add(Cx<V> a, Cx<V> b) { return {Narrow<V>(L(a.re) + b.re), Narrow<V>(L(a.im) + b.im)}; }
template <class V> Cx<V> Sub(Cx<V> a, Cx<V> b) { return {Narrow<V>(L(a.re) - b.re), Narrow<V>(L(a.im) - b.im)}; }
template <class V> Cx<V> Mul(Cx<V> a, Cx<V> b) {
  return {Narrow<V>(L(a.re) * b.re - L(a.im) * b.im), Narrow<V>(L(a.im) * b.re + L(a.re) * b.im)};
}
// No scaling beyond the extended range of the intermediates; a zero divisor gives NaN.
template <class V> Cx<V> Div(Cx<V> a, Cx<V> b) {
  L d = L(b.re) * b.re + L(b.im) * b.im;
  return {Narrow<V>((L(a.re) * b.re + L(a.im) * b.im) / d), Narrow<V>((L(a.im) * b.re - L(a.re) * b.im) / d)};
}
template <class V> Cx<V> Recip(Cx<V> z) {
  L d = L(z.re) * z.re + L(z.im) * z.im;
  return {Narrow<V>(z.re / d), Narrow<V>(-(z.im / d))};
}

// ---- Through the polar form ----

// Magnitude to its square root, angle halved. The real part is cos of an angle within
// [-pi/2, pi/2]; the rounded pi of V can put that angle just past pi/2, so the real part is
// taken without sign. Zeros give (+0, im).
template <class V> Cx<V> Sqrt(Cx<V> z) {
  if (IsZero(z)) return {V(0), z.im};
  Cx<V> p = ToPolar(z);
  Cx<V> r = FromPolar(Cx<V>{realprim::Sqrt(p.re), Narrow<V>(L(p.im) / 2)});
  return {realprim::Abs(r.re), r.im};
}
template <class V> Cx<V> Ln(Cx<V> z) {
  Cx<V> p = ToPolar(z);
  return {realprim::Ln(p.re), p.im};
}
template <class V> Cx<V> Log10(Cx<V> z) {
  Cx<V> p = ToPolar(z);
  return {realprim::Log10(p.re), Narrow<V>(p.im / kLn10)};
}
template <class V> Cx<V> Log2(Cx<V> z) {
  Cx<V> p = ToPolar(z);
  return {realprim::Log2(p.re), Narrow<V>(p.im / kLn2)};
}
template <class V> Cx<V> Ln1p(Cx<V> z) { return Ln(Cx<V>{Narrow<V>(1 + L(z.re)), z.im}); }
template <class V> Cx<V> Sign(Cx<V> z) {
  Cx<V> p = ToPolar(z);
  if (p.re != p.re) return p;
  if (p.re == 0) return z;
  return FromPolar(Cx<V>{realprim::Sign(p.re), p.im});
}

// ---- Through the exponential ----

template <class V> Cx<V> Exp(Cx<V> z) { return FromPolar(Cx<V>{realprim::Exp(z.re), z.im}); }
template <class V> Cx<V> ExpM1(Cx<V> z) {
  Cx<V> e = Exp(z);
  return {Narrow<V>(L(e.re) - 1), e.im};
}
template <class V> Cx<V> Pow10(Cx<V> z) { return FromPolar(Cx<V>{realprim::Pow10(z.re), Narrow<V>(z.im * kLn10)}); }
template <class V> Cx<V> Pow2(Cx<V> z) { return FromPolar(Cx<V>{realprim::Pow2(z.re), Narrow<V>(z.im * kLn2)}); }
// e^(b · ln a). z^0 is 1 and 0^b is 0 for re b > 0, where the formula would meet 0 · inf.
template <class V> Cx<V> Pow(Cx<V> a, Cx<V> b) {
  if (IsZero(b)) return {V(1), V(0)};
  if (IsZero(a) && b.re > 0) return {V(0), V(0)};
  return Exp(Mul(b, Ln(a)));
}
template <class V> Cx<V> LogBase(Cx<V> a, Cx<V> b) { return Div(Ln(b), Ln(a)); }

// ---- Trigonometric and hyperbolic functions ----

// sin: (sin x cosh y, cos x sinh y); cos: (cos x cosh y, -sin x sinh y); tan: (sin 2x, sinh 2y) /
// (cos 2x + cosh 2y); sinh, cosh and tanh likewise, all by the numeric kernel.
template <class V> Cx<V> Sin(Cx<V> z) { return Kernel(NKBodyCxSin, z); }
template <class V> Cx<V> Cos(Cx<V> z) { return Kernel(NKBodyCxCos, z); }
template <class V> Cx<V> Tan(Cx<V> z) { return Kernel(NKBodyCxTan, z); }
template <class V> Cx<V> Sinh(Cx<V> z) { return Kernel(NKBodyCxSinh, z); }
template <class V> Cx<V> Cosh(Cx<V> z) { return Kernel(NKBodyCxCosh, z); }
template <class V> Cx<V> Tanh(Cx<V> z) { return Kernel(NKBodyCxTanh, z); }
template <class V> Cx<V> Sec(Cx<V> z) { return Recip(Cos(z)); }
template <class V> Cx<V> Csc(Cx<V> z) { return Recip(Sin(z)); }
template <class V> Cx<V> Cot(Cx<V> z) { return Recip(Tan(z)); }
template <class V> Cx<V> Sinc(Cx<V> z) {
  if (IsZero(z)) return {V(1), V(0)};
  return Div(Sin(z), z);
}

// ---- Inverse functions ----

// asin z = -i ln(i z + sqrt(1 - z²)).
template <class V> Cx<V> Asin(Cx<V> z) {
  L x = z.re, y = z.im;
  Cx<V> s = Sqrt(Cx<V>{Narrow<V>(y * y - x * x + 1), Narrow<V>(-2 * x * y)});
  Cx<V> l = Ln(Cx<V>{Narrow<V>(s.re - y), Narrow<V>(x + s.im)});
  return {l.im, realprim::Negate(l.re)};
}
// acos z = -i ln(z + i sqrt(1 - z²)).
template <class V> Cx<V> Acos(Cx<V> z) {
  L x = z.re, y = z.im;
  Cx<V> s = Sqrt(Cx<V>{Narrow<V>(y * y - x * x + 1), Narrow<V>(-2 * x * y)});
  Cx<V> l = Ln(Cx<V>{Narrow<V>(x - s.im), Narrow<V>(y + s.re)});
  return {l.im, realprim::Negate(l.re)};
}
// atan z = (i/2) (ln(1 - iz) - ln(1 + iz)), with A = i(1 - iz) and B = i(1 + iz).
template <class V> Cx<V> Atan(Cx<V> z) {
  L y = z.im;
  Cx<V> a = Ln(Cx<V>{z.re, Narrow<V>(1 + y)});
  Cx<V> b = Ln(Cx<V>{realprim::Negate(z.re), Narrow<V>(1 - y)});
  return {Narrow<V>((L(b.im) - a.im) / 2), Narrow<V>((L(a.re) - b.re) / 2)};
}
// asinh z = -i asin(i z) = i asin(-i z).
template <class V> Cx<V> Asinh(Cx<V> z) {
  Cx<V> a = Asin(Cx<V>{z.im, realprim::Negate(z.re)});
  return {realprim::Negate(a.im), a.re};
}
// acosh z = ln(z + sqrt(z² - 1)).
template <class V> Cx<V> Acosh(Cx<V> z) {
  L x = z.re, y = z.im;
  Cx<V> s = Sqrt(Cx<V>{Narrow<V>(x * x - y * y - 1), Narrow<V>(2 * x * y)});
  return Ln(Cx<V>{Narrow<V>(x + s.re), Narrow<V>(y + s.im)});
}
// atanh z = (ln(1 + z) - ln(1 - z)) / 2.
template <class V> Cx<V> Atanh(Cx<V> z) {
  Cx<V> a = Ln(Cx<V>{Narrow<V>(1 + L(z.re)), z.im});
  Cx<V> b = Ln(Cx<V>{Narrow<V>(1 - L(z.re)), realprim::Negate(z.im)});
  return {Narrow<V>((L(a.re) - b.re) / 2), Narrow<V>((L(a.im) - b.im) / 2)};
}
template <class V> Cx<V> AtanQuot(Cx<V> a, Cx<V> b) { return Atan(Div(b, a)); }

template <class V> Cx<V> Scale2(Cx<V> z, int32 n) { return {::Scale2(z.re, n), ::Scale2(z.im, n)}; }

// ---- Tests and comparisons, by value ----

template <class V> int32 IsNaN(Cx<V> z) { return z.re != z.re || z.im != z.im; }
template <class V> int32 EqZero(Cx<V> z) { return IsZero(z); }
template <class V> int32 NeZero(Cx<V> z) { return !IsZero(z); }
template <class V> int32 Eq(Cx<V> a, Cx<V> b) { return a.re == b.re && a.im == b.im; }
template <class V> int32 Ne(Cx<V> a, Cx<V> b) { return !(a.re == b.re && a.im == b.im); }

// ---- Routine-table shapes ----

template <class C> void Unary(Cx<ValueOf<C>> (*f)(Cx<ValueOf<C>>), const C* z, C* result) { Store(result, f(Load(z))); }
template <class C> void Binary(Cx<ValueOf<C>> (*f)(Cx<ValueOf<C>>, Cx<ValueOf<C>>), const C* a, const C* b, C* result) {
  Store(result, f(Load(a), Load(b)));
}
template <class C> int32 Test(int32 (*f)(Cx<ValueOf<C>>), const C* z) { return f(Load(z)); }
template <class C> int32 Compare(int32 (*f)(Cx<ValueOf<C>>, Cx<ValueOf<C>>), const C* a, const C* b) {
  return f(Load(a), Load(b));
}

template <class C, class S = typename CStorage<C>::S> void AbsOf(const C* z, S* result) {
  Storage<S>::Store(result, Magnitude(Load(z)));
}
template <class C> void SinCosOf(const C* z, C* sin, C* cos) {
  auto v = Load(z);
  auto s = Sin(v), c = Cos(v);
  if (sin) Store(sin, s);
  if (cos) Store(cos, c);
}
template <class C, class S = typename CStorage<C>::S> void ToPolarPartsOf(const C* z, S* magnitude, S* angle) {
  auto p = ToPolar(Load(z));
  if (magnitude) Storage<S>::Store(magnitude, p.re);
  if (angle) Storage<S>::Store(angle, p.im);
}
// The parts are copied as bytes, so every bit of them (a signalling NaN too) is kept.
template <class C, class S = typename CStorage<C>::S> void ToPartsOf(const C* z, S* re, S* im) {
  uInt8 v[sizeof(C)];
  std::memcpy(v, z, sizeof v);
  if (re) std::memcpy(re, v, sizeof(S));
  if (im) std::memcpy(im, v + sizeof(S), sizeof(S));
}
template <class C, class S = typename CStorage<C>::S>
void FromPolarPartsOf(const S* magnitude, const S* angle, C* result) {
  using V = ValueOf<C>;
  Store(result, FromPolar(Cx<V>{Storage<S>::Load(magnitude), Storage<S>::Load(angle)}));
}
template <class C, class S = typename CStorage<C>::S> void FromPartsOf(const S* re, const S* im, C* result) {
  uInt8 v[sizeof(C)];
  std::memcpy(v, re, sizeof(S));
  std::memcpy(v + sizeof(S), im, sizeof(S));
  std::memcpy(result, v, sizeof v);
}
template <class C> void Scale2Of(const C* z, const int32* n, C* result) { Store(result, Scale2(Load(z), *n)); }

}  // namespace
}  // namespace cx

extern "C" {

#define QX_DEFINE_BINARY(op, index)                                                                    \
  void Real##op##Sgl(const float32* a, const float32* b, float32* r) { *r = op<float32>(*a, *b); }     \
  void Real##op##Dbl(const float64* a, const float64* b, float64* r) { *r = op<float64>(*a, *b); }     \
  void Real##op##Ext(const ExtValue* a, const ExtValue* b, ExtValue* r) {                              \
    Storage<ExtValue>::Store(r, op<floatExt>(Storage<ExtValue>::Load(a), Storage<ExtValue>::Load(b))); \
  }
QX_REAL_BINARY_LIST(QX_DEFINE_BINARY)
#undef QX_DEFINE_BINARY

void RealScale2Sgl(const float32* x, const int32* n, float32* r) { *r = Scale2(*x, *n); }
void RealScale2Dbl(const float64* x, const int32* n, float64* r) { *r = Scale2(*x, *n); }
void RealScale2Ext(const ExtValue* x, const int32* n, ExtValue* r) {
  Storage<ExtValue>::Store(r, Scale2(Storage<ExtValue>::Load(x), *n));
}

}  // extern "C"

namespace {
template <class S> void QuotRemOf(const S* a, const S* b, S* quotient, S* remainder) {
  typename Storage<S>::V q, r;
  QuotRem(Storage<S>::Load(a), Storage<S>::Load(b), &q, &r);
  if (quotient) Storage<S>::Store(quotient, q);
  if (remainder) Storage<S>::Store(remainder, r);
}
}  // namespace

extern "C" {

void RealQuotRemSgl(const float32* a, const float32* b, float32* q, float32* r) { QuotRemOf(a, b, q, r); }
void RealQuotRemDbl(const float64* a, const float64* b, float64* q, float64* r) { QuotRemOf(a, b, q, r); }
void RealQuotRemExt(const ExtValue* a, const ExtValue* b, ExtValue* q, ExtValue* r) { QuotRemOf(a, b, q, r); }

#define QX_DEFINE_CPLX(op, index, shape)                                                           \
  void Cplx##op##Sgl(const CplxSglValue* z, CplxSglValue* r) { cx::shape(cx::op<float32>, z, r); } \
  void Cplx##op##Dbl(const CplxDblValue* z, CplxDblValue* r) { cx::shape(cx::op<float64>, z, r); } \
  void Cplx##op##Ext(const CplxExtValue* z, CplxExtValue* r) { cx::shape(cx::op<floatExt>, z, r); }
#define QX_DEFINE_CPLX_UNARY(op, index) QX_DEFINE_CPLX(op, index, Unary)
QX_CPLX_UNARY_LIST(QX_DEFINE_CPLX_UNARY)
#undef QX_DEFINE_CPLX_UNARY
#undef QX_DEFINE_CPLX

#define QX_DEFINE_CPLX_BINARY(op, index)                                              \
  void Cplx##op##Sgl(const CplxSglValue* a, const CplxSglValue* b, CplxSglValue* r) { \
    cx::Binary(cx::op<float32>, a, b, r);                                             \
  }                                                                                   \
  void Cplx##op##Dbl(const CplxDblValue* a, const CplxDblValue* b, CplxDblValue* r) { \
    cx::Binary(cx::op<float64>, a, b, r);                                             \
  }                                                                                   \
  void Cplx##op##Ext(const CplxExtValue* a, const CplxExtValue* b, CplxExtValue* r) { \
    cx::Binary(cx::op<floatExt>, a, b, r);                                            \
  }
QX_CPLX_BINARY_LIST(QX_DEFINE_CPLX_BINARY)
#undef QX_DEFINE_CPLX_BINARY

#define QX_DEFINE_CPLX_TEST(op, index)                                                \
  int32 Cplx##op##Sgl(const CplxSglValue* z) { return cx::Test(cx::op<float32>, z); } \
  int32 Cplx##op##Dbl(const CplxDblValue* z) { return cx::Test(cx::op<float64>, z); } \
  int32 Cplx##op##Ext(const CplxExtValue* z) { return cx::Test(cx::op<floatExt>, z); }
QX_CPLX_TEST_LIST(QX_DEFINE_CPLX_TEST)
#undef QX_DEFINE_CPLX_TEST

#define QX_DEFINE_CPLX_COMPARE(op, index)                                                                          \
  int32 Cplx##op##Sgl(const CplxSglValue* a, const CplxSglValue* b) { return cx::Compare(cx::op<float32>, a, b); } \
  int32 Cplx##op##Dbl(const CplxDblValue* a, const CplxDblValue* b) { return cx::Compare(cx::op<float64>, a, b); } \
  int32 Cplx##op##Ext(const CplxExtValue* a, const CplxExtValue* b) { return cx::Compare(cx::op<floatExt>, a, b); }
QX_CPLX_COMPARE_LIST(QX_DEFINE_CPLX_COMPARE)
#undef QX_DEFINE_CPLX_COMPARE

void CplxAbsSgl(const CplxSglValue* z, float32* r) { cx::AbsOf(z, r); }
void CplxAbsDbl(const CplxDblValue* z, float64* r) { cx::AbsOf(z, r); }
void CplxAbsExt(const CplxExtValue* z, ExtValue* r) { cx::AbsOf(z, r); }
void CplxSinCosSgl(const CplxSglValue* z, CplxSglValue* s, CplxSglValue* c) { cx::SinCosOf(z, s, c); }
void CplxSinCosDbl(const CplxDblValue* z, CplxDblValue* s, CplxDblValue* c) { cx::SinCosOf(z, s, c); }
void CplxSinCosExt(const CplxExtValue* z, CplxExtValue* s, CplxExtValue* c) { cx::SinCosOf(z, s, c); }
void CplxToPolarPartsSgl(const CplxSglValue* z, float32* m, float32* a) { cx::ToPolarPartsOf(z, m, a); }
void CplxToPolarPartsDbl(const CplxDblValue* z, float64* m, float64* a) { cx::ToPolarPartsOf(z, m, a); }
void CplxToPolarPartsExt(const CplxExtValue* z, ExtValue* m, ExtValue* a) { cx::ToPolarPartsOf(z, m, a); }
void CplxToPartsSgl(const CplxSglValue* z, float32* re, float32* im) { cx::ToPartsOf(z, re, im); }
void CplxToPartsDbl(const CplxDblValue* z, float64* re, float64* im) { cx::ToPartsOf(z, re, im); }
void CplxToPartsExt(const CplxExtValue* z, ExtValue* re, ExtValue* im) { cx::ToPartsOf(z, re, im); }
void CplxFromPolarPartsSgl(const float32* m, const float32* a, CplxSglValue* r) { cx::FromPolarPartsOf(m, a, r); }
void CplxFromPolarPartsDbl(const float64* m, const float64* a, CplxDblValue* r) { cx::FromPolarPartsOf(m, a, r); }
void CplxFromPolarPartsExt(const ExtValue* m, const ExtValue* a, CplxExtValue* r) { cx::FromPolarPartsOf(m, a, r); }
void CplxFromPartsSgl(const float32* re, const float32* im, CplxSglValue* r) { cx::FromPartsOf(re, im, r); }
void CplxFromPartsDbl(const float64* re, const float64* im, CplxDblValue* r) { cx::FromPartsOf(re, im, r); }
void CplxFromPartsExt(const ExtValue* re, const ExtValue* im, CplxExtValue* r) { cx::FromPartsOf(re, im, r); }
void CplxScale2Sgl(const CplxSglValue* z, const int32* n, CplxSglValue* r) { cx::Scale2Of(z, n, r); }
void CplxScale2Dbl(const CplxDblValue* z, const int32* n, CplxDblValue* r) { cx::Scale2Of(z, n, r); }
void CplxScale2Ext(const CplxExtValue* z, const int32* n, CplxExtValue* r) { cx::Scale2Of(z, n, r); }

}  // extern "C"
