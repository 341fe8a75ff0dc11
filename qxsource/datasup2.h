// Binary real primitives and the complex primitives that compiled code calls through the routine
// table. Conventions as in datasupp.h: three consecutive entries per operation (<Operation>Sgl,
// Dbl, Ext; for the complex members the suffix names the component width), operands and results
// by address with result addresses last, a result may share storage with an operand, tests and
// comparisons return 1 or 0, all three widths compute, formulas are evaluated in extended.
//
// A complex value is its real part followed by its imaginary part. A polar pair has the same
// layout with the magnitude first and the angle (radians, in [-pi, pi]) second. The complex
// functions go through the polar form (CplxToPolar ... CplxFromPolar) and take every real step
// through the real member of their component width, so their branch cuts follow from the angle
// range of CplxToPolar: on the negative real axis the sign of a zero imaginary part chooses pi
// or -pi.
#pragma once

#include "datasupp.h"

struct MG_PACKED CplxSglValue {
  float32 re, im;
};
struct MG_PACKED CplxDblValue {
  float64 re, im;
};
struct MG_PACKED CplxExtValue {
  ExtValue re, im;
};
static_assert(sizeof(CplxSglValue) == 8 && sizeof(CplxDblValue) == 16 && sizeof(CplxExtValue) == 20);

// Binary real members (a, b, result).
//   Add, Sub, Mul, Div;  LogBase: logarithm of b to the base a (ln b / ln a)
//   Pow: a^b; zeros, infinities and NaNs as IEEE 754 pow; a finite a below zero needs an
//     integral b in the 32-bit range, else NaN
//   Atan2: the angle of the point (x = a, y = b), in [-pi, pi]
// clang-format off
#define QX_REAL_BINARY_LIST(X) \
  X(Add, 1360) X(Sub, 1363) X(Mul, 1366) X(Div, 1369) X(LogBase, 1372) X(Pow, 1375) X(Atan2, 1378)

// Complex unary members (z, result). ToPolar: the polar pair (both zeros: z itself);
// FromPolar: the rectangular value of a polar pair; Conj; Round, Ceil, Floor part by part;
// Negate; Sqrt (principal, real part not below zero); Ln (principal), Log10, Log2, Ln1p; Exp,
// ExpM1, Pow10, Pow2; Recip (0 gives NaN in both parts); Incr, Decr (real part); Sign:
// z / |z|, z itself for 0; the trigonometric and hyperbolic functions and their inverses;
// Sinc: sin z / z, (1, 0) for 0.
#define QX_CPLX_UNARY_LIST(X)                                                                 \
  X(ToPolar, 1209) X(FromPolar, 1212) X(Conj, 1215) X(Round, 1221) X(Negate, 1224)            \
  X(Sqrt, 1227) X(Ln, 1230) X(Log10, 1233) X(Log2, 1236) X(Ln1p, 1239) X(Exp, 1242)           \
  X(ExpM1, 1245) X(Pow10, 1248) X(Pow2, 1251) X(Recip, 1254) X(Ceil, 1257) X(Floor, 1260)     \
  X(Incr, 1263) X(Decr, 1266) X(Sign, 1269) X(Sin, 1272) X(Cos, 1275) X(Tan, 1278)            \
  X(Sec, 1281) X(Csc, 1284) X(Cot, 1287) X(Asin, 1290) X(Acos, 1293) X(Atan, 1296)            \
  X(Sinh, 1300) X(Cosh, 1303) X(Tanh, 1306) X(Asinh, 1309) X(Acosh, 1312) X(Atanh, 1315)      \
  X(Sinc, 1318)

// Complex binary members (a, b, result): Add, Sub, Mul, Div (a zero divisor gives NaN in both
// parts); LogBase: ln b / ln a; Pow: e^(b · ln a), with 0^b = 0 for re b > 0 and z^0 = 1;
// AtanQuot: the arctangent of b / a.
#define QX_CPLX_BINARY_LIST(X) \
  X(Add, 1393) X(Sub, 1396) X(Mul, 1399) X(Div, 1402) X(LogBase, 1405) X(Pow, 1408) X(AtanQuot, 1411)

// Complex tests (z) -> 1 or 0: IsNaN (either part), EqZero (both parts, -0 counting as zero),
// NeZero (either part not zero; a NaN is not zero).
#define QX_CPLX_TEST_LIST(X) X(IsNaN, 1333) X(EqZero, 1354) X(NeZero, 1357)

// Complex comparisons (a, b) -> 1 or 0 by the values of the parts; a NaN part is unequal.
#define QX_CPLX_COMPARE_LIST(X) X(Eq, 1435) X(Ne, 1438)

#define QX_REAL_DECLARE_BINARY(op, index)                                          \
  void Real##op##Sgl(const float32* a, const float32* b, float32* result);         \
  void Real##op##Dbl(const float64* a, const float64* b, float64* result);         \
  void Real##op##Ext(const ExtValue* a, const ExtValue* b, ExtValue* result);
// clang-format on
#define QX_CPLX_DECLARE_UNARY(op, index)                           \
  void Cplx##op##Sgl(const CplxSglValue* z, CplxSglValue* result); \
  void Cplx##op##Dbl(const CplxDblValue* z, CplxDblValue* result); \
  void Cplx##op##Ext(const CplxExtValue* z, CplxExtValue* result);
#define QX_CPLX_DECLARE_BINARY(op, index)                                                 \
  void Cplx##op##Sgl(const CplxSglValue* a, const CplxSglValue* b, CplxSglValue* result); \
  void Cplx##op##Dbl(const CplxDblValue* a, const CplxDblValue* b, CplxDblValue* result); \
  void Cplx##op##Ext(const CplxExtValue* a, const CplxExtValue* b, CplxExtValue* result);
#define QX_CPLX_DECLARE_TEST(op, index)       \
  int32 Cplx##op##Sgl(const CplxSglValue* z); \
  int32 Cplx##op##Dbl(const CplxDblValue* z); \
  int32 Cplx##op##Ext(const CplxExtValue* z);
#define QX_CPLX_DECLARE_COMPARE(op, index)                           \
  int32 Cplx##op##Sgl(const CplxSglValue* a, const CplxSglValue* b); \
  int32 Cplx##op##Dbl(const CplxDblValue* a, const CplxDblValue* b); \
  int32 Cplx##op##Ext(const CplxExtValue* a, const CplxExtValue* b);

extern "C" {
QX_REAL_BINARY_LIST(QX_REAL_DECLARE_BINARY)

// x · 2^n (1381..1383), exact within the extended range, rounded once when stored.
void RealScale2Sgl(const float32* x, const int32* n, float32* result);
void RealScale2Dbl(const float64* x, const int32* n, float64* result);
void RealScale2Ext(const ExtValue* x, const int32* n, ExtValue* result);
// Floored quotient q = floor(a / b) and remainder a - b·q, which takes the sign of b
// (1384..1386); either result address may be null.
void RealQuotRemSgl(const float32* a, const float32* b, float32* quotient, float32* remainder);
void RealQuotRemDbl(const float64* a, const float64* b, float64* quotient, float64* remainder);
void RealQuotRemExt(const ExtValue* a, const ExtValue* b, ExtValue* quotient, ExtValue* remainder);

QX_CPLX_UNARY_LIST(QX_CPLX_DECLARE_UNARY)
QX_CPLX_BINARY_LIST(QX_CPLX_DECLARE_BINARY)
QX_CPLX_TEST_LIST(QX_CPLX_DECLARE_TEST)
QX_CPLX_COMPARE_LIST(QX_CPLX_DECLARE_COMPARE)

// Magnitude sqrt(re² + im²) (1218..1220), without overflow of the squares.
void CplxAbsSgl(const CplxSglValue* z, float32* result);
void CplxAbsDbl(const CplxDblValue* z, float64* result);
void CplxAbsExt(const CplxExtValue* z, ExtValue* result);
// sin z and cos z (1321..1323); either result address may be null.
void CplxSinCosSgl(const CplxSglValue* z, CplxSglValue* sin, CplxSglValue* cos);
void CplxSinCosDbl(const CplxDblValue* z, CplxDblValue* sin, CplxDblValue* cos);
void CplxSinCosExt(const CplxExtValue* z, CplxExtValue* sin, CplxExtValue* cos);
// Magnitude and angle of CplxToPolar (1324..1326); either address may be null.
void CplxToPolarPartsSgl(const CplxSglValue* z, float32* magnitude, float32* angle);
void CplxToPolarPartsDbl(const CplxDblValue* z, float64* magnitude, float64* angle);
void CplxToPolarPartsExt(const CplxExtValue* z, ExtValue* magnitude, ExtValue* angle);
// Real and imaginary part, copied (1327..1329); either address may be null.
void CplxToPartsSgl(const CplxSglValue* z, float32* re, float32* im);
void CplxToPartsDbl(const CplxDblValue* z, float64* re, float64* im);
void CplxToPartsExt(const CplxExtValue* z, ExtValue* re, ExtValue* im);
// The rectangular value of the polar pair (magnitude, angle) (1387..1389).
void CplxFromPolarPartsSgl(const float32* magnitude, const float32* angle, CplxSglValue* result);
void CplxFromPolarPartsDbl(const float64* magnitude, const float64* angle, CplxDblValue* result);
void CplxFromPolarPartsExt(const ExtValue* magnitude, const ExtValue* angle, CplxExtValue* result);
// (re, im) (1390..1392).
void CplxFromPartsSgl(const float32* re, const float32* im, CplxSglValue* result);
void CplxFromPartsDbl(const float64* re, const float64* im, CplxDblValue* result);
void CplxFromPartsExt(const ExtValue* re, const ExtValue* im, CplxExtValue* result);
// Each part · 2^n by RealScale2 (1414..1416).
void CplxScale2Sgl(const CplxSglValue* z, const int32* n, CplxSglValue* result);
void CplxScale2Dbl(const CplxDblValue* z, const int32* n, CplxDblValue* result);
void CplxScale2Ext(const CplxExtValue* z, const int32* n, CplxExtValue* result);
}
