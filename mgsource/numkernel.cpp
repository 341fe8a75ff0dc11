// Bodies of the numeric kernel's elementary functions and decimal conversion. The register-stack
// entry points in numkernel.S pop the operands into a per-call frame, call the body here on an
// empty register stack and push the results back: v[0] is st(0), v[1] st(1), and so on, on entry
// the operands and on return the results. The unit's own instructions (2^x - 1, y·log2 x,
// y·log2(x + 1), scale, two-argument arctangent, sine-cosine, extract, packed-BCD store) do the
// work, so results are those of the unit in extended precision.
#include "numkernel.h"

namespace {

using ext = long double;

// ---- The unit's instructions ----

ext Exp2M1Insn(ext f) {  // 2^f - 1 for |f| <= 1
  asm("f2xm1" : "+t"(f));
  return f;
}
ext ScaleInsn(ext x, ext n) {  // x·2^trunc(n)
  asm("fscale" : "+t"(x) : "u"(n));
  return x;
}
ext RoundInsn(ext x) {  // to an integer with the current rounding
  asm("frndint" : "+t"(x));
  return x;
}
ext Yl2xInsn(ext x, ext y) {  // y·log2 x
  ext r;
  asm("fyl2x" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
ext Yl2xp1Insn(ext x, ext y) {  // y·log2(1 + x) for |x| < 1 - √2/2
  ext r;
  asm("fyl2xp1" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
ext AtanInsn(ext y, ext x) {  // angle of (x, y), -π to π
  ext r;
  asm("fpatan" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
ext SqrtInsn(ext x) {
  asm("fsqrt" : "+t"(x));
  return x;
}
ext Ln2() {
  ext r;
  asm("fldln2" : "=t"(r));
  return r;
}
ext Log2E() {
  ext r;
  asm("fldl2e" : "=t"(r));
  return r;
}
ext Log2Ten() {
  ext r;
  asm("fldl2t" : "=t"(r));
  return r;
}
ext Log10Two() {
  ext r;
  asm("fldlg2" : "=t"(r));
  return r;
}
int32 ToInt32Insn(ext x) {  // nearest with the current rounding; the indefinite when out of range
  int32 n;
  asm("fistpl %0" : "=m"(n) : "t"(x) : "st");
  return n;
}
uInt16 ControlWordInsn() {
  uInt16 cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetControlWordInsn(uInt16 cw) { asm volatile("fldcw %0" : : "m"(cw)); }
uInt16 StatusInsn() {
  uInt16 sw;
  asm volatile("fnstsw %0" : "=m"(sw));
  return sw;
}
void ClearExceptionsInsn() { asm volatile("fnclex"); }

// Sine and cosine from one instruction. The instruction takes |x| < 2^63; larger finite
// arguments are first reduced modulo 2π (they carry no fractional information at that size).
void SinCos(ext x, ext* s, ext* c) {
  if (x != x || x - x != 0) {  // NaN or infinite: both are NaN
    *s = *c = x - x;
    return;
  }
  if (!(__builtin_fabsl(x) < 0x1p63L)) {
    constexpr ext kTwoPi = 6.28318530717958647692528676655900577L;
    asm("1: fprem1; fnstsw %%ax; testb $4, %%ah; jnz 1b" : "+t"(x) : "u"(kTwoPi) : "eax", "cc");
  }
  ext sn, cs;
  asm("fsincos" : "=t"(cs), "=u"(sn) : "0"(x));
  *s = sn;
  *c = cs;
}

bool IsNaN(ext x) { return x != x; }
bool IsInf(ext x) { return x - x != 0 && x == x; }
bool SignBit(ext x) { return __builtin_signbit(x); }
ext Abs(ext x) { return __builtin_fabsl(x); }
ext CopySign(ext x, ext s) { return __builtin_copysignl(x, s); }

constexpr ext kHalfPi = 1.57079632679489661923132169163975144L;
constexpr ext kLog1pThreshold = 0.29289;  // the instruction's valid range ends at 1 - √2/2

// factor·ln(1 + w) in units of ln 2: factor·log2(1 + w). Near 0 the instruction on w itself keeps
// the precision that forming 1 + w would lose.
ext FactorLog1p(ext w, ext factor) {
  if (Abs(w) <= kLog1pThreshold) return Yl2xp1Insn(w, factor);
  return Yl2xInsn(1 + w, factor);
}

ext Ln(ext x) { return Yl2xInsn(x, Ln2()); }

// The kernel's quiet NaN: every exponent and significand bit set.
ext QuietNaN() {
  union {
    ext x;
    uInt8 b[sizeof(ext)];
  } u{};
  for (int i = 0; i < 8; ++i) u.b[i] = 0xFF;
  u.b[8] = 0xFF;
  u.b[9] = 0x7F;
  return u.x;
}

// ---- Real functions ----

ext NKExp2M1(ext y) {
  if (IsInf(y)) return y > 0 ? y : -1;
  if (IsNaN(y)) return y;
  ext n = RoundInsn(y);
  if (n == 0) return Exp2M1Insn(y);
  return ScaleInsn(Exp2M1Insn(y - n) + 1, n) - 1;
}

ext NKExp2(ext x) {
  if (IsInf(x)) return x > 0 ? x : 0;
  if (IsNaN(x)) return x;
  ext n = RoundInsn(x);
  return ScaleInsn(Exp2M1Insn(x - n) + 1, n);
}

ext NKSinh(ext x) {
  if (IsInf(x)) return x;
  ext h = CopySign(0.5L, x);
  ext u = NKExp2M1(Abs(x) * Log2E());
  if (IsInf(u)) return h * u;  // u/(1 + u) would be ∞/∞
  return h * (u + u / (1 + u));
}

ext NKCosh(ext x) {
  ext e = 1 + NKExp2M1(Abs(x) * Log2E());
  return (e + 1 / e) * 0.5L;
}

ext NKTanh(ext x) {
  if (IsInf(x)) return CopySign(1, x);
  ext u = NKExp2M1(2 * Abs(x) * Log2E());
  if (IsInf(u)) return CopySign(1, x);  // u/(u + 2) would be ∞/∞
  return CopySign(u / (u + 2), x);
}

// Beyond this, asinh a and acosh a are ln 2a to full precision, and forming w would overflow.
constexpr ext kHyperbolicLarge = 0x1p64L;

ext NKAsinh(ext x) {
  ext a = Abs(x);
  ext factor = SignBit(x) ? -Ln2() : Ln2();
  if (a > kHyperbolicLarge && !IsInf(a)) return factor * (Yl2xInsn(a, 1) + 1);
  ext ra = 1 / a;
  ext w = a + a / (SqrtInsn(1 + ra * ra) + ra);
  return FactorLog1p(w, factor);
}

ext NKAcosh(ext x) {
  if (x > kHyperbolicLarge && !IsInf(x)) return Ln2() * (Yl2xInsn(x, 1) + 1);
  ext w = (x - 1) + SqrtInsn((x + 1) * (x - 1));
  return FactorLog1p(w, Ln2());
}

ext NKAtanh(ext x) {
  ext a = Abs(x);
  ext w = 2 * a / (1 - a);
  return FactorLog1p(w, SignBit(x) ? -Ln2() * 0.5L : Ln2() * 0.5L);
}

ext NKLog1p(ext x) { return FactorLog1p(x, Ln2()); }

ext NKPow(ext x, ext y) {
  if (x > 0) return NKExp2(Yl2xInsn(x, y));
  if (x == 0) {
    if (y < 0) return 1 / 0.0L;
    if (y > 0) return 0;
    return 1;  // y = 0 or NaN
  }
  // x < 0 or NaN: only an integral exponent in the 32-bit range gives a (real) result.
  int32 n = ToInt32Insn(y);
  if (ext(n) != y) return QuietNaN();
  ext r = NKExp2(Yl2xInsn(Abs(x), y));
  return (n & 1) ? -r : r;
}

// ---- Complex functions ----

struct Cx {
  ext re, im;
};

Cx ToPolar(ext x, ext y) {
  if (IsNaN(x)) return {x, x};
  if (x == 0) {
    if (y == 0) return {y, y};
    if (IsNaN(y)) return {y, y};
    return y > 0 ? Cx{y, kHalfPi} : Cx{-y, -kHalfPi};
  }
  ext angle = AtanInsn(y, x);
  if (IsNaN(angle)) return {angle, angle};
  // Scaled so that the squares neither overflow nor underflow for large or tiny parts.
  ext m = Abs(x) > Abs(y) ? Abs(x) : Abs(y);
  if (!IsInf(m) && (m > 0x1p8000L || m < 0x1p-8000L)) {
    ext sig, e;
    asm("fxtract" : "=t"(sig), "=u"(e) : "0"(m));
    ext xs = ScaleInsn(x, -e), ys = ScaleInsn(y, -e);
    return {ScaleInsn(SqrtInsn(xs * xs + ys * ys), e), angle};
  }
  return {SqrtInsn(x * x + y * y), angle};
}

Cx FromPolar(ext r, ext theta) {
  ext s, c;
  SinCos(theta, &s, &c);
  return {r * c, r * s};
}

Cx Divide(Cx divisor, Cx dividend) {
  ext a = divisor.re, b = divisor.im, c = dividend.re, d = dividend.im;
  ext n = a * a + b * b;
  return {(a * c + b * d) / n, (a * d - b * c) / n};
}

Cx Recip(Cx z) {
  ext n = z.re * z.re + z.im * z.im;
  return {z.re / n, -z.im / n};
}

Cx Sin(Cx z) {
  ext s, c;
  SinCos(z.re, &s, &c);
  return {s * NKCosh(z.im), c * NKSinh(z.im)};
}

Cx Cos(Cx z) {
  ext s, c;
  SinCos(z.re, &s, &c);
  return {c * NKCosh(z.im), -s * NKSinh(z.im)};
}

Cx Tan(Cx z) {
  ext s, c;
  SinCos(2 * z.re, &s, &c);
  ext d = c + NKCosh(2 * z.im);
  // A large imaginary part makes both quotients ∞/∞; their limits are 0 and ±1.
  if (IsInf(d) && !IsNaN(z.re)) return {CopySign(0, s), CopySign(1, z.im)};
  return {s / d, NKSinh(2 * z.im) / d};
}

Cx Tanh(Cx z) {
  ext s, c;
  SinCos(2 * z.im, &s, &c);
  ext d = NKCosh(2 * z.re) + c;
  if (IsInf(d) && !IsNaN(z.im)) return {CopySign(1, z.re), CopySign(0, s)};
  return {NKSinh(2 * z.re) / d, s / d};
}

Cx Sinh(Cx z) {
  ext s, c;
  SinCos(z.im, &s, &c);
  return {NKSinh(z.re) * c, NKCosh(z.re) * s};
}

Cx Cosh(Cx z) {
  ext s, c;
  SinCos(z.im, &s, &c);
  return {NKCosh(z.re) * c, NKSinh(z.re) * s};
}

// Principal square root of 1 - z² through the polar form.
Cx SqrtOneMinusSquare(Cx z) {
  ext a = z.re, b = z.im;
  Cx p = ToPolar(1 - a * a + b * b, -2 * a * b);
  return FromPolar(SqrtInsn(p.re), ScaleInsn(p.im, -1));
}

Cx Asin(Cx z) {
  Cx s = SqrtOneMinusSquare(z);
  Cx p = ToPolar(s.re - z.im, z.re + s.im);
  return {p.im, -Ln(p.re)};
}

Cx Acos(Cx z) {
  Cx s = SqrtOneMinusSquare(z);
  Cx p = ToPolar(z.re - s.im, z.im + s.re);
  return {p.im, -Ln(p.re)};
}

Cx Atanh(Cx z) {
  Cx p1 = ToPolar(1 - z.re, -z.im);
  Cx p2 = ToPolar(1 + z.re, z.im);
  return {ScaleInsn(Ln(p2.re) - Ln(p1.re), -1), ScaleInsn(p2.im - p1.im, -1)};
}

// Binary exponent and significand (1 <= |significand| < 2); a zero gives 0 and 0.
void Extract(ext x, ext* e, ext* sig) {
  if (x == 0) {
    *e = 0;
    *sig = x;
    return;
  }
  ext s, ex;
  asm("fxtract" : "=t"(s), "=u"(ex) : "0"(x));
  *e = ex;
  *sig = s;
}

}  // namespace

// ---- Bodies behind the register-stack entry points (v: st(0), st(1), ...) ----

extern "C" {
void NKBodyExp2M1(ext* v) { v[0] = NKExp2M1(v[0]); }
void NKBodySinh(ext* v) { v[0] = NKSinh(v[0]); }
void NKBodyCosh(ext* v) { v[0] = NKCosh(v[0]); }
void NKBodyTanh(ext* v) { v[0] = NKTanh(v[0]); }
void NKBodyAsinh(ext* v) { v[0] = NKAsinh(v[0]); }
void NKBodyAcosh(ext* v) { v[0] = NKAcosh(v[0]); }
void NKBodyAtanh(ext* v) { v[0] = NKAtanh(v[0]); }
void NKBodyLog1p(ext* v) { v[0] = NKLog1p(v[0]); }
void NKBodyPow(ext* v) { v[0] = NKPow(v[0], v[1]); }
void NKBodyExp2(ext* v) { v[0] = NKExp2(v[0]); }

static void Put(ext* v, Cx z) {
  v[0] = z.re;
  v[1] = z.im;
}
void NKBodyCxToPolar(ext* v) { Put(v, ToPolar(v[0], v[1])); }
void NKBodyPolarToCx(ext* v) { Put(v, FromPolar(v[0], v[1])); }
void NKBodyCxDivide(ext* v) { Put(v, Divide({v[0], v[1]}, {v[2], v[3]})); }
void NKBodyCxRecip(ext* v) { Put(v, Recip({v[0], v[1]})); }
void NKBodyCxSin(ext* v) { Put(v, Sin({v[0], v[1]})); }
void NKBodyCxCos(ext* v) { Put(v, Cos({v[0], v[1]})); }
void NKBodyCxTan(ext* v) { Put(v, Tan({v[0], v[1]})); }
void NKBodyCxCot(ext* v) { Put(v, Recip(Tan({v[0], v[1]}))); }
void NKBodyCxSinh(ext* v) { Put(v, Sinh({v[0], v[1]})); }
void NKBodyCxCosh(ext* v) { Put(v, Cosh({v[0], v[1]})); }
void NKBodyCxTanh(ext* v) { Put(v, Tanh({v[0], v[1]})); }

// cos z and sin z from one sine-cosine of the real part and one sinh-cosh of the imaginary part.
void NKBodyCxSinCos(ext* v) {
  ext a = v[0], b = v[1], s, c;
  SinCos(a, &s, &c);
  ext ch = NKCosh(b), sh = NKSinh(b);
  v[0] = c * ch;
  v[1] = -s * sh;
  v[2] = s * ch;
  v[3] = c * sh;
}

void NKBodyCxExtract(ext* v) {
  ext a = v[0], b = v[1];
  Extract(a, &v[0], &v[2]);
  Extract(b, &v[1], &v[3]);
}

void NKBodyCxSinc(ext* v) {
  Cx z{v[0], v[1]};
  if (z.re == 0 && z.im == 0) return Put(v, {1, 0});
  Put(v, Divide(z, Sin(z)));
}

void NKBodyCxAsin(ext* v) { Put(v, Asin({v[0], v[1]})); }
void NKBodyCxAcos(ext* v) { Put(v, Acos({v[0], v[1]})); }
void NKBodyCxAsinh(ext* v) {  // -i·asin(i·z)
  Cx r = Asin({-v[1], v[0]});
  Put(v, {r.im, -r.re});
}
void NKBodyCxAcosh(ext* v) {  // i·acos z
  Cx r = Acos({v[0], v[1]});
  Put(v, {-r.im, r.re});
}
void NKBodyCxAtan(ext* v) {  // -i·atanh(i·z)
  Cx r = Atanh({-v[1], v[0]});
  Put(v, {r.im, -r.re});
}
void NKBodyCxAtanh(ext* v) { Put(v, Atanh({v[0], v[1]})); }
}  // extern "C"

// ---- Powers of ten and decimal records ----

// 1, then 10^(2^k) for k = 0..12; written once by PowersOfTenInit, read-only afterwards.
extern "C" ext gPowersOfTen[kPowersOfTenCount];
ext gPowersOfTen[kPowersOfTenCount];

extern "C" void PowersOfTenInit() {
  gPowersOfTen[0] = 1;
  // 10 = 2^(log2 10), split into integer and fraction for the instruction; the product is 10 to
  // within the constant's rounding, and made exact because every later entry squares it.
  ext t = Log2Ten();
  ext n = RoundInsn(t);
  gPowersOfTen[1] = RoundInsn(ScaleInsn(Exp2M1Insn(t - n) + 1, n));
  for (int i = 2; i < kPowersOfTenCount; ++i) gPowersOfTen[i] = gPowersOfTen[i - 1] * gPowersOfTen[i - 1];
}

namespace {

int DigitAt(const DecimalRecord& r, int i) { return (r.digits[i / 2] >> (4 * (i % 2))) & 0xF; }
void SetDigit(DecimalRecord& r, int i, int d) {
  int shift = 4 * (i % 2);
  r.digits[i / 2] = uInt8((r.digits[i / 2] & ~(0xF << shift)) | (d << shift));
}

void ZeroRecord(DecimalRecord& r, int64 n) {
  int64 k = n > 0 ? n - 1 : -n;
  if (k > kDecimalMaxLastDigit) k = kDecimalMaxLastDigit;
  for (uInt8& d : r.digits) d = 0;
  r.sign = 0;
  r.exponent = int16(-k);
  r.lastDigit = int16(k);
}

// x·10^s with 10^s = 2^(s·log2 10); applied in two halves where 10^s alone would leave the
// range of extended (scaling the smallest denormals up, or the largest values down).
ext ScaleByPowerOfTen(ext x, int32 s) {
  if (s > 4900 || s < -4900) {
    int32 h = s / 2;
    return x * NKExp2(ext(h) * Log2Ten()) * NKExp2(ext(s - h) * Log2Ten());
  }
  return x * NKExp2(ext(s) * Log2Ten());
}

// floor(log10 |x|) for a finite x other than 0: the product rounded toward minus infinity.
int32 DecimalExponent(ext x) {
  ext l = Yl2xInsn(Abs(x), Log10Two());
  uInt16 cw = ControlWordInsn();
  SetControlWordInsn(uInt16((cw & ~0x0C00) | 0x0400));
  int32 e = ToInt32Insn(l);
  SetControlWordInsn(cw);
  return e;
}

}  // namespace

extern "C" int32 NKBodyExtToDecimal(ext* v, const uInt32* args) {
  ext x = v[0];
  int32 n = int32(args[0]);
  DecimalRecord* rec = reinterpret_cast<DecimalRecord*>(uintptr_t(args[1]));
  if (rec == nullptr) return 0;
  DecimalRecord& r = *rec;
  if (IsInf(x)) {
    r.exponent = kDecimalInfinity;
    r.sign = SignBit(x) ? kDecimalNegative : 0;
    return 1;
  }
  if (IsNaN(x)) {
    r.exponent = kDecimalNaN;
    r.sign = 0;
    return 1;
  }
  if (n > kDecimalMaxDigits) n = kDecimalMaxDigits;
  if (x == 0) {
    ZeroRecord(r, n);
    return 1;
  }
  int32 e = DecimalExponent(x);
  int32 k, s;
  bool divided = false;
  if (n >= 1) {
    k = n - 1;
    s = k - e;
  } else {
    int64 d = int64(e) - n;
    if (d < -1) {
      ZeroRecord(r, n);
      return 1;
    }
    if (d == -1) {  // below one unit of the last position but at least a tenth of it
      x = x / 10;
      k = 0;
      s = -e;
      divided = true;
    } else {
      k = int32(d > kDecimalMaxLastDigit ? kDecimalMaxLastDigit : d);
      s = k - e;
    }
  }
  ext scaled = ScaleByPowerOfTen(x, s);
  ClearExceptionsInsn();
  asm("fbstp %0" : "=m"(*reinterpret_cast<uInt8(*)[10]>(&r)) : "t"(scaled) : "st");
  bool overflow = (StatusInsn() & 0x01) != 0;
  int32 exponent = divided ? e + 1 : -s;
  if (divided && !overflow && DigitAt(r, 0) == 0 && DigitAt(r, 1) == 0) {
    // Below half a unit of the last position: rounds to zero there.
    ZeroRecord(r, n);
    return 1;
  }
  // The estimate of the leading digit's exponent can be one off near powers of ten, and rounding
  // can carry into a new digit: 1 0 0 ... or 0 9 9 ... at the leading position are fixed here.
  bool carry = overflow;
  if (!carry && DigitAt(r, k) == 0) {
    if (k % 2 == 1) {
      if (DigitAt(r, k - 1) == 0) {
        carry = true;
      } else {
        SetDigit(r, k, 9);
        exponent -= 1;
      }
    } else if (DigitAt(r, k + 1) != 0) {
      SetDigit(r, k, 1);
      SetDigit(r, k + 1, 0);
      exponent += 1;
    } else {
      SetDigit(r, k, 9);
      exponent -= 1;
    }
  }
  if (carry) {
    for (uInt8& d : r.digits) d = 0;
    SetDigit(r, k, 1);
    r.sign = SignBit(x) ? kDecimalNegative : 0;
    exponent += 1;
  }
  r.exponent = int16(exponent);
  r.lastDigit = int16(k);
  return 1;
}

extern "C" int32 NKBodyDecimalToExt(ext* v, const uInt32* args) {
  const DecimalRecord* rec = reinterpret_cast<const DecimalRecord*>(uintptr_t(args[0]));
  if (rec == nullptr) {
    v[0] = QuietNaN();
    return 0;
  }
  if (rec->exponent == kDecimalInfinity) {
    v[0] = (rec->sign & kDecimalNegative) ? -__builtin_infl() : __builtin_infl();
    return 1;
  }
  if (rec->exponent == kDecimalNaN) {
    v[0] = QuietNaN();
    return 1;
  }
  ext digits;
  asm("fbld %1" : "=t"(digits) : "m"(*reinterpret_cast<const uInt8(*)[10]>(rec)));
  if (digits == 0) {
    v[0] = digits;
    return 1;
  }
  int32 e = rec->exponent < 0 ? -int32(rec->exponent) : rec->exponent;
  ext p = 1;
  for (int i = 0; e >> i != 0; ++i)
    if ((e >> i) & 1) p *= i + 1 < kPowersOfTenCount ? gPowersOfTen[i + 1] : __builtin_infl();
  v[0] = rec->exponent > 0 ? digits * p : digits / p;
  return 1;
}

// ---- Hooks of the stubs ----

extern "C" {
void (*gCIN16BitDLLAlertHook)() = nullptr;
void* gStoredProc = nullptr;
void SetCIN16BitDLLAlertHook(void (*alert)()) { gCIN16BitDLLAlertHook = alert; }
}
