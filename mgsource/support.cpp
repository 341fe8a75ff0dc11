// Support manager: the text formatter, the escape codec, number text, clock and calendar.
#include "support.h"

#include <windows.h>
#include <mmsystem.h>

#include <cmath>
#include <cstring>

#include "dbgtools.h"
#include "memory.h"
#include "textmgr.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Number text

constexpr int32 kNumSizes[16] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 10, 8, 16, 20, 0};
constexpr int32 kNumClasses[16] = {64, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 64};
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The decimal-point character of number text; GetDecimalPoint sets it from the configuration.
char gDecimalPoint = '.';

inline int32 TypeMod16(int32 type) { return type & 15; }

constexpr uInt64 kPow10U[20] = {1ull,
                                10ull,
                                100ull,
                                1000ull,
                                10000ull,
                                100000ull,
                                1000000ull,
                                10000000ull,
                                100000000ull,
                                1000000000ull,
                                10000000000ull,
                                100000000000ull,
                                1000000000000ull,
                                10000000000000ull,
                                100000000000000ull,
                                1000000000000000ull,
                                10000000000000000ull,
                                100000000000000000ull,
                                1000000000000000000ull,
                                10000000000000000000ull};

// 10^n for n = 0..27 is exact in extended precision; larger powers come from 10^(2^k).
struct PowerTables {
  floatExt exact[28];
  floatExt binary[13];  // 10^(2^k)
  PowerTables() {
    exact[0] = 1;
    for (int i = 1; i < 28; ++i) exact[i] = exact[i - 1] * 10;
    binary[0] = 10;
    for (int k = 1; k < 13; ++k) binary[k] = binary[k - 1] * binary[k - 1];
  }
};
const PowerTables& Powers() {
  static const PowerTables tables;
  return tables;
}

// x times 10^s, staying inside the extended range for the extreme exponents of tiny and huge values.
floatExt ScaleTen(floatExt x, int32 s) {
  const PowerTables& t = Powers();
  if (s == 0) return x;
  int32 a = s < 0 ? -s : s;
  if (a < 28) return s > 0 ? x * t.exact[a] : x / t.exact[a];
  if (a < 4000) {
    floatExt p = 1;
    for (int k = 0; k < 13; ++k)
      if (a & (1 << k)) p *= t.binary[k];
    return s > 0 ? x * p : x / p;
  }
  for (int k = 12; k >= 0; --k)
    if (a & (1 << k)) x = s > 0 ? x * t.binary[k] : x / t.binary[k];
  return x;
}

// The decimal exponent of the leading digit of x > 0.
int32 DecExponent(floatExt x) {
  int32 e = int32(floorl(log10l(x)));
  if (ScaleTen(1, e) > x) --e;
  else if (ScaleTen(1, e + 1) <= x) ++e;
  return e;
}

// Writes the decimal digits of m (m < 10^19) into d; returns their count.
int32 U64Digits(uInt64 m, char* d) {
  char tmp[20];
  int32 n = 0;
  do {
    tmp[n++] = char('0' + m % 10);
    m /= 10;
  } while (m != 0);
  for (int32 i = 0; i < n; ++i) d[i] = tmp[n - 1 - i];
  return n;
}

// nd (1..18) significant digits of x > 0, rounded to nearest, ties to even; returns the decimal
// exponent of the leading digit.
int32 SigDigits(floatExt x, int32 nd, char* d) {
  int32 e = DecExponent(x);
  uInt64 m = uInt64(llrintl(ScaleTen(x, nd - 1 - e)));
  if (m >= kPow10U[nd]) {  // the rounding carried into a new digit
    m = kPow10U[nd - 1];
    ++e;
  } else if (m < kPow10U[nd - 1]) {
    m = kPow10U[nd - 1];
  }
  U64Digits(m, d);
  return e;
}

// The digits of a real value: up to 18 of them, the rest of any text reads as zeros.
struct Digits {
  char d[20];
  int32 n = 0;
  int32 e = 0;  // decimal exponent of the leading digit
  char At(int32 i) const { return i < n ? d[i] : '0'; }
};

// Digits of x > 0 rounded to p places after the decimal point.
void FixedDigits(floatExt x, int32 p, Digits* g) {
  int32 e = DecExponent(x);
  if (e + 1 + p <= 18) {
    uInt64 m = uInt64(llrintl(ScaleTen(x, p)));
    g->n = U64Digits(m, g->d);
    g->e = m == 0 ? 0 : g->n - 1 - p;
    if (m == 0) g->n = 0;
    return;
  }
  g->n = 18;
  g->e = SigDigits(x, 18, g->d);
}

char* PutUInt(char* o, uInt32 v) {
  char tmp[12];
  int32 n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *o++ = tmp[--n];
  return o;
}

char* PutExponentForm(char* o, const Digits& g, int32 sig) {
  *o++ = g.At(0);
  if (sig > 1) {
    *o++ = gDecimalPoint;
    for (int32 i = 1; i < sig; ++i) *o++ = g.At(i);
  }
  *o++ = 'E';
  *o++ = g.e < 0 ? '-' : '+';
  return PutUInt(o, uInt32(g.e < 0 ? -g.e : g.e));
}

// Text of a real value under an exponent (1..63) or fixed (0..-63) code, at most size - 1
// characters long by the rules of the fixed form's fall-back; out holds at least 512 bytes.
int32 RealText(floatExt x, int32 code, char* out, int32 size) {
  char* o = out;
  if (std::isnan(x)) {
    memcpy(o, "NaN", 3);
    return 3;
  }
  if (std::signbit(x) && x != 0) {
    *o++ = '-';
    x = -x;
  }
  if (std::isinf(x)) {
    memcpy(o, "Inf", 3);
    return int32(o - out) + 3;
  }
  if (code < -63) code = -63;
  if (code > 17) code = 17;
  Digits g;
  if (code <= 0) {
    int32 p = -code;
    if (x == 0) {
      g.n = 0;
      g.e = 0;
    } else {
      FixedDigits(x, p, &g);
    }
    if (g.e - code > size - 4 || g.e >= 308) {
      int32 sig = 1 + p > 17 ? 17 : 1 + p;
      if (x != 0) {
        g.n = sig;
        g.e = SigDigits(x, sig, g.d);
      }
      return int32(PutExponentForm(o, g, 1 + p) - out);
    }
    if (g.e >= 0) {
      for (int32 i = 0; i <= g.e; ++i) *o++ = g.At(i);
      if (p > 0) {
        *o++ = gDecimalPoint;
        for (int32 i = 1; i <= p; ++i) *o++ = g.At(g.e + i);
      }
    } else {
      *o++ = '0';
      if (p > 0) {
        *o++ = gDecimalPoint;
        int32 z = -g.e - 1 < p ? -g.e - 1 : p;
        for (int32 i = 0; i < z; ++i) *o++ = '0';
        for (int32 i = 0; i < p - z; ++i) *o++ = g.At(i);
      }
    }
    return int32(o - out);
  }
  if (code > size - 8) code = size - 8 < 1 ? 1 : size - 8;
  if (x == 0) {
    g.n = 0;
    g.e = 0;
  } else {
    g.n = code;
    g.e = SigDigits(x, code, g.d);
    if (g.e < -4915) {  // below the kernel's range: written as zero, without a sign
      o = out;
      g.n = 0;
      g.e = 0;
    }
  }
  return int32(PutExponentForm(o, g, code) - out);
}

// Loads the real part (and, for complex types, the imaginary part) of a value of any type.
floatExt LoadPart(int32 type, const uInt8* p) {
  switch (type) {
    case kNumI8: return floatExt(int8(p[0]));
    case kNumI16: { int16 v; memcpy(&v, p, 2); return v; }
    case kNumI32: { int32 v; memcpy(&v, p, 4); return v; }
    case kNumI64: { int64 v; memcpy(&v, p, 8); return floatExt(v); }
    case kNumU8: return p[0];
    case kNumU16: { uInt16 v; memcpy(&v, p, 2); return v; }
    case kNumU32: { uInt32 v; memcpy(&v, p, 4); return v; }
    case kNumU64: { uInt64 v; memcpy(&v, p, 8); return floatExt(v); }
    case kNumSgl: case kNumCSgl: { float32 v; memcpy(&v, p, 4); return v; }
    case kNumDbl: case kNumCDbl: { float64 v; memcpy(&v, p, 8); return v; }
    case kNumExt: case kNumCExt: {
      floatExt v = 0;
      memcpy(&v, p, 10);
      return v;
    }
    default: return 0;
  }
}
floatExt LoadImag(int32 type, const uInt8* p) {
  return LoadPart(type, p + kNumSizes[type] / 2);
}

// The x87 store to a 32-bit integer: held at the bounds (a NaN takes the lower one), else
// rounded to nearest, ties to even.
int32 ExtToI32Sat(floatExt x) {
  if (x > 2147483647.0L) return 2147483647;
  if (!(x >= -2147483648.0L)) return int32(0x80000000u);
  return int32(llrintl(x));
}
uInt32 ExtToU32Sat(floatExt x) {
  if (x > 4294967295.0L) return 0xFFFFFFFFu;
  if (!(x >= 0)) return 0;
  return uInt32(llrintl(x));
}

int32 CopyOut(const char* text, int32 n, char* buf, int32 size) {
  if (size <= 0) return 0;
  if (n >= size) {
    MG_FAILURE("number text longer than its buffer");
    n = size - 1;
  }
  memcpy(buf, text, size_t(n));
  buf[n] = 0;
  return n;
}

}  // namespace

extern "C" int32 NumTypeSize(int32 type) { return kNumSizes[TypeMod16(type)]; }
extern "C" int32 NumTypeClass(int32 type) { return kNumClasses[TypeMod16(type)]; }
extern "C" int32 HexDigitChar(int32 n) { return kHexDigits[n & 15]; }

extern "C" int32 NumToInt32(int32 type, const void* p) {
  if (p == nullptr) return 0;
  const uInt8* b = static_cast<const uInt8*>(p);
  type = TypeMod16(type);
  switch (type) {
    case kNumI8: return int8(b[0]);
    case kNumI16: { int16 v; memcpy(&v, b, 2); return v; }
    case kNumU8: return b[0];
    case kNumU16: { uInt16 v; memcpy(&v, b, 2); return v; }
    case kNumI32: case kNumI64: case kNumU32: case kNumU64: { int32 v; memcpy(&v, b, 4); return v; }
    case kNumSgl: case kNumDbl: case kNumExt: case kNumCSgl: case kNumCDbl: case kNumCExt:
      return ExtToI32Sat(LoadPart(type, b));
    default: return 0;
  }
}

extern "C" uInt32 NumToUInt32(int32 type, const void* p) {
  if (p == nullptr) return 0;
  type = TypeMod16(type);
  if (kNumClasses[type] >= kClassFloat && kNumClasses[type] <= kClassComplex)
    return ExtToU32Sat(LoadPart(type, static_cast<const uInt8*>(p)));
  return uInt32(NumToInt32(type, p));
}

extern "C" int32 ULongToDecStr(uInt32 v, char* buf) {
  int32 n = int32(PutUInt(buf, v) - buf);
  buf[n] = 0;
  return n;
}

extern "C" int32 LongToDecStr(int32 v, char* buf) {
  if (v >= 0) return ULongToDecStr(uInt32(v), buf);
  buf[0] = '-';
  return 1 + ULongToDecStr(0u - uInt32(v), buf + 1);
}

namespace {
int32 RadixStr(uInt32 v, int32 shift, char* buf) {
  char tmp[33];
  int32 n = 0;
  uInt32 mask = (1u << shift) - 1;
  do {
    tmp[n++] = kHexDigits[v & mask];
    v >>= shift;
  } while (v != 0);
  for (int32 i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
  return n;
}
}  // namespace

extern "C" int32 ULongToHexStr(uInt32 v, char* buf) { return RadixStr(v, 4, buf); }
extern "C" int32 ULongToOctStr(uInt32 v, char* buf) { return RadixStr(v, 3, buf); }
extern "C" int32 ULongToBinStr(uInt32 v, char* buf) { return RadixStr(v, 1, buf); }

extern "C" int32 FormatNumber(const void* p, int32 type, int32 code, char* buf, int32 size) {
  type = TypeMod16(type);
  bool complex = kNumClasses[type] == kClassComplex;
  if (p == nullptr) return complex ? CopyOut("0 + 0i", 6, buf, size) : CopyOut("0", 1, buf, size);
  char text[1100];
  int32 n;
  if (code >= kFmtDec && code <= kFmtBin) {
    switch (code) {
      case kFmtDec:
        n = kNumClasses[type] == kClassUnsigned ? ULongToDecStr(NumToUInt32(type, p), text)
                                                : LongToDecStr(NumToInt32(type, p), text);
        break;
      case kFmtUDec: n = ULongToDecStr(NumToUInt32(type, p), text); break;
      default: {
        uInt32 v = uInt32(NumToInt32(type, p));
        if (type == kNumI8 || type == kNumU8) v &= 0xFF;
        else if (type == kNumI16 || type == kNumU16) v &= 0xFFFF;
        n = RadixStr(v, code == kFmtHex ? 4 : code == kFmtOct ? 3 : 1, text);
        break;
      }
    }
    return CopyOut(text, n, buf, size);
  }
  if (code > 63 || code < -63) {
    MG_FAILURE("number form not available");
    return CopyOut("", 0, buf, size);
  }
  const uInt8* b = static_cast<const uInt8*>(p);
  if (!complex) return CopyOut(text, RealText(LoadPart(type, b), code, text, size), buf, size);
  int32 half = size / 2;
  n = RealText(LoadPart(type, b), code, text, half);
  text[n++] = ' ';
  floatExt im = LoadImag(type, b);
  if (!std::signbit(im) || std::isnan(im)) text[n++] = '+';
  n += RealText(im, code, text + n, half);
  if (n + 2 < size) {
    text[n++] = ' ';
    text[n++] = 'i';
  }
  return CopyOut(text, n, buf, size);
}

extern "C" int32 FixedFits(int32 type, const void* p, int32 n) {
  if (p == nullptr) return 1;
  type = TypeMod16(type);
  const uInt8* b = static_cast<const uInt8*>(p);
  bool complex = kNumClasses[type] == kClassComplex;
  int32 c = complex ? 4 : 0;
  double parts[2];
  int32 nParts = 0;
  if (complex) parts[nParts++] = double(LoadImag(type, b));
  parts[nParts++] = double(LoadPart(type, b));
  for (int32 i = 0; i < nParts; ++i) {
    double d = parts[i];
    if (std::isinf(d)) return (type == kNumExt || type == kNumCExt) ? 0 : n >= 3;
    if (std::isnan(d)) return n >= 3;
    if (d < 0) ++c;
    if (d == 0) ++c;
    else c += std::abs(int32(std::trunc(std::log10(std::fabs(d)))));
  }
  return c <= n;
}

// -------------------------------------------------------------------------------------------------
// Escape codec

extern "C" uInt8 ParseEscapeChar(const uInt8** pos, const uInt8* end) {
  const uInt8* p = *pos;
  if (p >= end) return 0;
  uInt8 c = *p++;
  if (c != '\\' || p == end) {
    *pos = p;
    return c;
  }
  c = *p++;
  auto hexValue = [](uInt8 h) -> int32 {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  int32 v = hexValue(c);
  if (v >= 0) {
    if (p < end && hexValue(*p) >= 0) v = v * 16 + hexValue(*p++);
    c = uInt8(v);
  } else {
    switch (c) {
      case 'b': c = 8; break;
      case 't': c = 9; break;
      case 'n': c = 10; break;
      case 'f': c = 12; break;
      case 'r': c = 13; break;
      case 's': c = 32; break;
      default: break;
    }
  }
  *pos = p;
  return c;
}

extern "C" int32 EscapeChar(uInt8** out, uInt8 b) {
  char named = 0;
  switch (b) {
    case 8: named = 'b'; break;
    case 9: named = 't'; break;
    case 10: named = 'n'; break;
    case 12: named = 'f'; break;
    case 13: named = 'r'; break;
    case 32: named = 's'; break;
    case 92: named = '\\'; break;
    default: break;
  }
  uInt8 form[3];
  int32 n;
  if (named != 0) {
    form[0] = '\\';
    form[1] = uInt8(named);
    n = 2;
  } else if (b >= 33 && b <= 126) {
    form[0] = b;
    n = 1;
  } else {
    form[0] = '\\';
    form[1] = uInt8(kHexDigits[b >> 4]);
    form[2] = uInt8(kHexDigits[b & 15]);
    n = 3;
  }
  if (out != nullptr && *out != nullptr) {
    memcpy(*out, form, size_t(n));
    *out += n;
  }
  return n;
}

// -------------------------------------------------------------------------------------------------
// The formatter

namespace {

// Parameter kinds of positional conversions (the numbers debug lines show).
enum : int32 {
  kKindNone = 0,
  kKindPointer = -2,
  kKindInteger = -1,
  kKindLong = 3,
  kKindPoint = -3,
  kKindDouble = 10,
};
constexpr int32 kMaxParams = 10;
constexpr int32 kPathTextMax = 252;
constexpr char kPathTooLong[] = "<path too long>";
constexpr char kNotAPath[] = "<Not A Path>";

struct Output {
  UPtr dst;
  int32 cap;
  int32 n = 0;

  void Put(uInt8 b) {
    if (dst == nullptr) ++n;
    else if (n < cap) dst[n++] = b;
  }
  void Put(const void* src, int32 k) {
    if (k <= 0) return;
    if (dst == nullptr) {
      n += k;
      return;
    }
    if (k > cap - n) k = cap - n;
    memcpy(dst + n, src, size_t(k));
    n += k;
  }
  void Fill(uInt8 b, int32 k) {
    if (k <= 0) return;
    if (dst == nullptr) {
      n += k;
      return;
    }
    if (k > cap - n) k = cap - n;
    memset(dst + n, b, size_t(k));
    n += k;
  }
};

struct Param {
  int32 kind;
  const uInt8* addr;
};

enum class Mode { kSequential, kPositionalScan, kPositionalWrite };

struct Conversion {
  bool left = false;
  uInt8 pad = ' ';
  int32 width = -1;
  int32 prec = -1;
  bool isLong = false;
  int32 numType = -1;  // a brace modifier: the value is a pointer to this type
  bool star = false;
  int32 param = 0;  // 1..10 for positional conversions
  uInt8 letter = 0;
};

struct Formatter {
  Output out{nullptr, 0};
  const uInt8* fmt = nullptr;
  int32 len = 0;
  const uInt8* args = nullptr;  // next sequential argument word
  Mode mode = Mode::kSequential;
  Param params[kMaxParams] = {};
};

uInt32 Word(const uInt8* p) {
  uInt32 v;
  memcpy(&v, p, 4);
  return v;
}

int32 KindOf(const Conversion& c) {
  switch (c.letter) {
    case 'd': case 'u': case 'x': case 'o': case 'b':
      if (c.numType >= 0 || c.star) return kKindPointer;
      return c.isLong ? kKindLong : kKindInteger;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      return c.numType >= 0 || c.star ? kKindPointer : kKindDouble;
    case 'c':
      return c.isLong || c.width == 4 ? kKindLong : kKindInteger;
    case 'q': case 'Q':
      return kKindPoint;
    default:
      return kKindPointer;
  }
}

int32 Malformed(Formatter& f, const char* why) {
  MG_FAILURE(why);
  return f.out.n;
}

void PadNumeric(Output& o, const char* t, int32 tl, const Conversion& c) {
  int32 pad = c.width > tl ? c.width - tl : 0;
  if (c.left) {
    o.Put(t, tl);
    o.Fill(' ', pad);
  } else if (c.pad == '0') {
    if (tl > 0 && t[0] == '-') {
      o.Put('-');
      ++t;
      --tl;
    }
    o.Fill('0', pad);
    o.Put(t, tl);
  } else {
    o.Fill(' ', pad);
    o.Put(t, tl);
  }
}

void PadString(Output& o, const uInt8* t, int32 tl, const Conversion& c) {
  if (tl < 0) tl = 0;
  int32 budget = c.prec >= 0 ? c.prec : 0x7FFFFFFF;
  int32 pad = c.width > tl ? c.width - tl : 0;
  if (c.left) {
    int32 k = tl < budget ? tl : budget;
    o.Put(t, k);
    budget -= k;
    o.Fill(' ', pad < budget ? pad : budget);
  } else {
    int32 k = pad < budget ? pad : budget;
    o.Fill(c.pad, k);
    budget -= k;
    o.Put(t, tl < budget ? tl : budget);
  }
}

// The text of a path record (kind, count, names) as the user reads it; returns its length, or
// -1 when the text would pass max bytes. A record that is not a valid path reads as not-a-path.
int32 PathText(Handle h, uInt8* out, int32 max) {
  auto notAPath = [&]() {
    int32 n = int32(sizeof kNotAPath) - 1;
    memcpy(out, kNotAPath, size_t(n));
    return n;
  };
  if (h == nullptr || *h == nullptr || AZCheckHandle(h) != kNoErr) return notAPath();
  int32 size = AZGetHandleSize(h);
  if (size < 4) return notAPath();
  const uInt8* rec = *h;
  int16 kind, count;
  memcpy(&kind, rec, 2);
  memcpy(&count, rec + 2, 2);
  if ((kind != 0 && kind != 1 && kind != 3) || count < 0) return notAPath();
  int32 n = 0, pos = 4;
  auto put = [&](const void* s, int32 k) {
    if (n >= 0 && k <= max - n) {
      memcpy(out + n, s, size_t(k));
      n += k;
    } else {
      n = -1;
    }
  };
  for (int32 i = 0; i < count; ++i) {
    if (pos >= size) return notAPath();
    int32 nl = rec[pos];
    if (nl > size - pos - 1) return notAPath();
    const uInt8* name = rec + pos + 1;
    pos += nl + 1;
    if (i > 0) put("\\", 1);
    if (nl == 0) put("..", 2);
    else put(name, nl);
    if (i == 0 && kind == 0) put(count == 1 ? ":\\" : ":", count == 1 ? 2 : 1);
  }
  if (count == 0 && kind == 1) put(".", 1);
  return n;
}

int32 RunPass(Formatter& f);

}  // namespace

extern "C" int32 FormatCore(UPtr dst, int32 capacity, const uInt8* fmt, int32 fmtLen, va_list args) {
  Formatter f;
  f.out = Output{dst, capacity < 0 ? 0 : capacity};
  f.fmt = fmt;
  f.len = fmtLen < 0 ? 0 : fmtLen;
  f.args = reinterpret_cast<const uInt8*>(args);
  const uInt8* base = f.args;
  int32 r = RunPass(f);
  if (r < 0 || f.mode != Mode::kPositionalScan) return r < 0 ? f.out.n : r;
  // Lay the positional parameters out over the argument list in number order.
  int32 used = 0, leading = 0;
  for (int32 i = 0; i < kMaxParams; ++i)
    if (f.params[i].kind != kKindNone) used = i + 1;
  while (leading < kMaxParams && f.params[leading].kind != kKindNone) ++leading;
  if (leading < used) {
    DbgPrintf("Not all parameters between 1 and %ld specified", long(leading));
    return 0;
  }
  const uInt8* a = base;
  for (int32 i = 0; i < used; ++i) {
    f.params[i].addr = a;
    a += f.params[i].kind == kKindDouble ? 8 : 4;
  }
  f.mode = Mode::kPositionalWrite;
  f.out.n = 0;
  r = RunPass(f);
  return r < 0 ? f.out.n : r;
}

namespace {

// Runs one pass over the format; returns the count written, or -1 after a malformed format.
int32 RunPass(Formatter& f) {
  const uInt8* fmt = f.fmt;
  const int32 len = f.len;
  Output& o = f.out;
  int32 i = 0;
  while (i < len) {
    uInt8 ch = fmt[i];
    if (ch >= 0x80) {
      int32 next = TNextCharIndex(fmt, i, kAppFont);
      if (next > len) next = len;
      o.Put(fmt + i, next - i);
      i = next;
      continue;
    }
    if (ch == '\\') {
      const uInt8* p = fmt + i;
      uInt8 b = ParseEscapeChar(&p, fmt + len);
      if (b == 10) o.Put(13);
      o.Put(b);
      i = int32(p - fmt);
      continue;
    }
    if (ch != '%') {
      // Copy the run of plain bytes at once.
      int32 j = i + 1;
      while (j < len && fmt[j] != '%' && fmt[j] != '\\' && fmt[j] < 0x80) ++j;
      o.Put(fmt + i, j - i);
      i = j;
      continue;
    }
    if (i + 1 >= len || fmt[i + 1] == '%') {
      o.Put('%');
      i += 2;
      continue;
    }
    // A conversion.
    ++i;
    Conversion c;
    {
      int32 j = i, v = 0;
      while (j < len && fmt[j] >= '0' && fmt[j] <= '9' && v < 1000) v = v * 10 + (fmt[j++] - '0');
      if (j < len && j > i && fmt[j] == '$') {
        if (v < 1 || v > kMaxParams) return Malformed(f, "bad parameter number in format"), -1;
        c.param = v;
        i = j + 1;
      }
    }
    if (i < len && fmt[i] == '-') {
      c.left = true;
      ++i;
    }
    if (i < len && fmt[i] >= '0' && fmt[i] <= '9') {
      if (fmt[i] == '0') c.pad = '0';
      int32 w = 0;
      while (i < len && fmt[i] >= '0' && fmt[i] <= '9') {
        if (w < 100000) w = w * 10 + (fmt[i] - '0');
        ++i;
      }
      c.width = w;
    }
    if (i < len && fmt[i] == '.') {
      ++i;
      int32 p = 0;
      while (i < len && fmt[i] >= '0' && fmt[i] <= '9') {
        if (p < 100000) p = p * 10 + (fmt[i] - '0');
        ++i;
      }
      c.prec = p;
    }
    if (i < len && fmt[i] == 'l') {
      c.isLong = true;
      ++i;
    } else if (i < len && fmt[i] == '{') {
      ++i;
      if (i < len && fmt[i] == '*') {
        c.star = true;
        ++i;
      } else {
        if (len - i < 2) return Malformed(f, "format ends inside a conversion"), -1;
        uInt8 a = fmt[i], b = fmt[i + 1];
        int32 t = -1;
        auto sizeIndex = [](uInt8 l, const char* set) -> int32 {
          const char* s = strchr(set, l);
          return l != 0 && s != nullptr ? int32(s - set) : -1;
        };
        if (a == 'i' && sizeIndex(b, "BWLQ") >= 0) t = kNumI8 + sizeIndex(b, "BWLQ");
        else if (a == 'u' && sizeIndex(b, "BWLQ") >= 0) t = kNumU8 + sizeIndex(b, "BWLQ");
        else if (a == 'f' && sizeIndex(b, "SDX") >= 0) t = kNumSgl + sizeIndex(b, "SDX");
        else if (a == 'c' && sizeIndex(b, "SDX") >= 0) t = kNumCSgl + sizeIndex(b, "SDX");
        if (t < 0) return Malformed(f, "unknown numeric type in format"), -1;
        c.numType = t;
        i += 2;
      }
      if (i < len && fmt[i] == '}') ++i;
    }
    if (i >= len) return Malformed(f, "format ends inside a conversion"), -1;
    c.letter = fmt[i++];
    if (!strchr("duxobeEfFgGspPHcqQrRz", c.letter) || c.letter == 0)
      return Malformed(f, "unknown conversion in format"), -1;

    // Find the argument.
    const uInt8* arg;
    if (c.param == 0) {
      if (f.mode != Mode::kSequential) {
        DbgPrintf("Can't mix ANSI and %%n$ specifiers");
        return Malformed(f, "mixed parameter styles in format"), -1;
      }
      if (c.star) {
        c.numType = int32(Word(f.args) & 0xFFFF);
        f.args += 4;
      }
      arg = f.args;
      f.args += KindOf(c) == kKindDouble ? 8 : 4;
    } else {
      if (c.star) return Malformed(f, "{*} in a positional format"), -1;
      if (f.mode == Mode::kSequential) {
        f.mode = Mode::kPositionalScan;
        for (Param& p : f.params) p = Param{kKindNone, nullptr};
      }
      Param& p = f.params[c.param - 1];
      if (f.mode == Mode::kPositionalScan) {
        int32 kind = KindOf(c);
        if (p.kind != kKindNone && p.kind != kind) {
          DbgPrintf("Parameter %ld type info [%ld] redefined (was [%ld])", long(c.param - 1), long(kind),
                    long(p.kind));
          return Malformed(f, "parameter redefined in format"), -1;
        }
        p.kind = kind;
        continue;  // the first pass records the kind and writes nothing
      }
      arg = p.addr;
    }

    char buf[256];
    switch (c.letter) {
      case 'd': case 'u': case 'x': case 'o': case 'b': {
        int32 code = c.letter == 'd' ? kFmtDec : c.letter == 'u' ? kFmtUDec : c.letter == 'x' ? kFmtHex
                     : c.letter == 'o' ? kFmtOct : kFmtBin;
        int32 n;
        if (c.numType >= 0) {
          const void* vp = reinterpret_cast<const void*>(Word(arg));
          n = FormatNumber(vp, c.numType, code, buf, sizeof buf);
        } else {
          int32 v = int32(Word(arg));
          if (code == kFmtDec) n = LongToDecStr(v, buf);
          else if (code == kFmtUDec) n = ULongToDecStr(uInt32(v), buf);
          else n = RadixStr(uInt32(v), code == kFmtHex ? 4 : code == kFmtOct ? 3 : 1, buf);
        }
        PadNumeric(o, buf, n, c);
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
        int32 type = kNumDbl;
        const void* vp = arg;
        if (c.numType >= 0) {
          type = c.numType;
          vp = reinterpret_cast<const void*>(Word(arg));
        }
        int32 sig = c.prec >= 0 ? c.prec + 1 : c.width > 6 ? c.width - 5 : 7;
        if (sig > 17) sig = 17;
        int32 code = sig;
        if (c.letter == 'f' || c.letter == 'F') {
          int32 p = c.prec >= 0 ? c.prec : 6;
          if (p > 63) p = 63;
          if (FixedFits(type, vp, c.width >= 0 ? c.width - 1 : 18)) code = -p;
        }
        int32 n = FormatNumber(vp, type, code, buf, sizeof buf);
        PadNumeric(o, buf, n, c);
        break;
      }
      case 's': {
        const char* s = reinterpret_cast<const char*>(Word(arg));
        int32 n = 0;
        if (s != nullptr) {
          if (c.prec >= 1) {
            const void* z = memchr(s, 0, size_t(c.prec));
            n = z ? int32(static_cast<const char*>(z) - s) : c.prec;
          } else {
            n = int32(strlen(s));
          }
        }
        PadString(o, reinterpret_cast<const uInt8*>(s), n, c);
        break;
      }
      case 'p': case 'P': case 'H': {
        const uInt8* text = nullptr;
        int32 n = 0;
        uInt32 w = Word(arg);
        if (c.letter == 'p' && !c.isLong) {
          const uInt8* ps = reinterpret_cast<const uInt8*>(w);
          if (ps != nullptr) {
            n = ps[0];
            text = ps + 1;
          }
        } else {
          const uInt8* ls = reinterpret_cast<const uInt8*>(w);
          if (c.letter == 'H') {
            Handle h = reinterpret_cast<Handle>(w);
            ls = h != nullptr ? *h : nullptr;
          }
          if (ls != nullptr) {
            memcpy(&n, ls, 4);
            text = ls + 4;
          }
        }
        PadString(o, text, n, c);
        break;
      }
      case 'c': {
        uInt8 bytes[4];
        memcpy(bytes, arg, 4);
        if (c.width == 2 || c.width == 4) PadString(o, bytes, c.width, c);
        else o.Put(bytes[0]);
        break;
      }
      case 'q': case 'Q': {
        uInt32 w = Word(arg);
        char* q = buf;
        if (c.letter == 'Q') {
          *q++ = 'h';
          *q++ = 'v';
        }
        *q++ = '(';
        q += LongToDecStr(int16(w >> 16), q);
        *q++ = ',';
        q += LongToDecStr(int16(w & 0xFFFF), q);
        *q++ = ')';
        o.Put(buf, int32(q - buf));
        break;
      }
      case 'r': case 'R': {
        const uInt8* r = reinterpret_cast<const uInt8*>(Word(arg));
        if (r == nullptr) break;
        char* q = buf;
        if (c.letter == 'R') {
          memcpy(q, "tlbr", 4);
          q += 4;
        }
        *q++ = '(';
        for (int32 k = 0; k < 4; ++k) {
          int16 v;
          memcpy(&v, r + 2 * k, 2);
          if (k > 0) {
            *q++ = ',';
            *q++ = ' ';
          }
          q += LongToDecStr(v, q);
        }
        *q++ = ')';
        o.Put(buf, int32(q - buf));
        break;
      }
      case 'z': {
        uInt8 text[kPathTextMax + 4];
        int32 n = PathText(reinterpret_cast<Handle>(Word(arg)), text, kPathTextMax);
        if (n < 0) o.Put(kPathTooLong, int32(sizeof kPathTooLong) - 1);
        else o.Put(text, n);
        break;
      }
      default:
        return Malformed(f, "unknown conversion in format"), -1;
    }
  }
  return o.n;
}

int32 CStrLen(ConstCStr s) { return s != nullptr ? int32(strlen(s)) : 0; }

}  // namespace

extern "C" int32 FormatToCStr(CStr dst, ConstCStr fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32 n = FormatCore(reinterpret_cast<UPtr>(dst), 0x7FFFFFFF, reinterpret_cast<const uInt8*>(fmt),
                       CStrLen(fmt), ap);
  va_end(ap);
  if (dst != nullptr) dst[n] = 0;
  return n;
}

extern "C" int32 FormatToPasStr(PStr dst, ConstCStr fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32 n = FormatCore(dst + 1, 255, reinterpret_cast<const uInt8*>(fmt), CStrLen(fmt), ap);
  va_end(ap);
  dst[0] = uInt8(n);
  return n;
}

extern "C" int32 FormatPasToPasStr(PStr dst, ConstPStr fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32 n = FormatCore(dst + 1, 255, fmt + 1, fmt[0], ap);
  va_end(ap);
  dst[0] = uInt8(n);
  return n;
}

extern "C" int32 VFormatPasToCStr(CStr dst, ConstPStr fmt, va_list args) {
  int32 n = FormatCore(reinterpret_cast<UPtr>(dst), 0x7FFFFFFF, fmt + 1, fmt[0], args);
  if (dst != nullptr) dst[n] = 0;
  return n;
}

extern "C" int32 SupportReturnZero() { return 0; }

extern "C" Handle FormatToHandle(Handle h, ConstCStr fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const uInt8* f = reinterpret_cast<const uInt8*>(fmt);
  int32 len = CStrLen(fmt);
  int32 n = FormatCore(nullptr, 0, f, len, ap);
  if (h != nullptr) {
    // A failed resize leaves the caller's handle as it was and answers null, not the handle.
    if (AZSetHandleSize(h, n + 1) != kNoErr) h = nullptr;
  } else {
    h = AZNewHandle(n + 1);
  }
  if (h != nullptr) {
    int32 nn = FormatCore(*h, n, f, len, ap);
    (*h)[nn] = 0;
    if (nn != n) MG_FAILURE("formatted length differs from the measured one");
  }
  va_end(ap);
  return h;
}

extern "C" MgErr LongStrAppendFormat(Handle lstr, ConstCStr fmt, int32 a1, int32 a2, int32 a3) {
  if (lstr == nullptr || *lstr == nullptr) return kErrBadArg;
  int32 size = AZGetHandleSize(lstr);
  int32 old;
  if (size < 4) return kErrBadArg;
  memcpy(&old, *lstr, 4);
  if (old < 0 || old > size - 4) return kErrBadArg;
  // The argument words, with zero words behind them for formats that ask for more.
  int32 words[8] = {a1, a2, a3, 0, 0, 0, 0, 0};
  va_list ap = reinterpret_cast<va_list>(words);
  const uInt8* f = reinterpret_cast<const uInt8*>(fmt);
  int32 len = CStrLen(fmt);
  int32 n = FormatCore(nullptr, 0, f, len, ap);
  if (n > 0x7FFFFFFF - 4 - old) return kErrMemFull;
  MG_TRY(AZSetHandleSize(lstr, old + n + 4));
  int32 nn = FormatCore(*lstr + 4 + old, n, f, len, ap);
  if (nn != n) {
    DbgPrintf("n = %ld, nn=%ld", long(n), long(nn));
    MG_FAILURE("formatted length differs from the measured one");
  }
  int32 total = old + nn;
  memcpy(*lstr, &total, 4);
  return kNoErr;
}

// -------------------------------------------------------------------------------------------------
// Clock

namespace {
// File time (100 ns since 1601-01-01 UTC) of 1904-01-01 00:00 UTC.
constexpr uInt64 kEpochFileTime = 95616288000000000ull;
static_assert(kEpochFileTime == (uInt64(0x0153B281u) << 32 | 0xE0FB4000u));
constexpr uInt64 kFileTicksPerSec = 10000000ull;

volatile LONG gUseMultimediaTimer = 0;

// Nearest even integer of a non-negative double, held to u32 by keeping the low 32 bits.
uInt32 RoundSecs(double x) {
  if (!(x > 0)) return 0;
  return uInt32(uInt64(llrint(x)));
}

double NowDouble() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  uInt64 t = uInt64(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  t -= kEpochFileTime;
  return double(uInt32(t >> 32)) * 429.4967296 + double(uInt32(t)) * 1e-7;
}
}  // namespace

extern "C" uInt32 MilliTicks() { return gUseMultimediaTimer ? timeGetTime() : GetTickCount(); }

extern "C" void MilliTicksUseTimer(Bool32 on) { InterlockedExchange(&gUseMultimediaTimer, on ? 1 : 0); }

extern "C" int32 TickDiff(uInt32 a, uInt32 b) { return int32(a - b); }

extern "C" uInt32 GetSecsNow() { return RoundSecs(NowDouble()); }

extern "C" void GetTimeNowDouble(float64* dst) { *dst = NowDouble(); }

extern "C" void GetTimeMs(TimeMs* dst) {
  double now = NowDouble();
  double whole = std::trunc(now);
  dst->secs = uInt32(uInt64(whole));
  dst->ms = uInt16(llrint((now - whole) * 1000.0));
}

// -------------------------------------------------------------------------------------------------
// Calendar

namespace {
TmRecord gTm;
char gDateText[256];
char gTimeText[128];

constexpr int32 kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeapYear(int32 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 1904-01-01 00:00:00, a Friday: the record of a stamp the system refuses.
SYSTEMTIME FallbackTime() {
  SYSTEMTIME st{};
  st.wYear = 1904;
  st.wMonth = 1;
  st.wDayOfWeek = 5;
  st.wDay = 1;
  return st;
}

// Local calendar fields of a stamp and whether daylight-saving time is in force at that stamp.
// The zone's rule for the stamp's own date is applied, so a winter date read in summer (or the
// other way round) is not an hour off.
bool StampToLocal(uInt32 secs, SYSTEMTIME* local, bool* dst) {
  *local = FallbackTime();
  *dst = false;
  uInt64 t = uInt64(secs) * kFileTicksPerSec + kEpochFileTime;
  FILETIME ft{DWORD(t), DWORD(t >> 32)};
  SYSTEMTIME utc, loc;
  if (!FileTimeToSystemTime(&ft, &utc)) return false;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &loc)) return false;
  FILETIME lft;
  if (!SystemTimeToFileTime(&loc, &lft)) return false;
  *local = loc;
  TIME_ZONE_INFORMATION tz;
  if (GetTimeZoneInformation(&tz) != TIME_ZONE_ID_INVALID && tz.DaylightDate.wMonth != 0 &&
      tz.DaylightBias != tz.StandardBias) {
    int64 offsetMin = (int64((uInt64(lft.dwHighDateTime) << 32 | lft.dwLowDateTime) - t)) / 600000000;
    *dst = offsetMin == -int64(tz.Bias + tz.DaylightBias);
  }
  return true;
}

// The stamp of local calendar fields; false when the system refuses them.
bool LocalToStamp(const SYSTEMTIME& local, uInt32* secs) {
  SYSTEMTIME utc;
  FILETIME ft;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft))
    return false;
  int64 t = int64(uInt64(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - int64(kEpochFileTime);
  *secs = RoundSecs(double(t) / double(kFileTicksPerSec));
  return true;
}

void FillTm(const SYSTEMTIME& st, bool dst, TmRecord* tm) {
  tm->sec = st.wSecond;
  tm->min = st.wMinute;
  tm->hour = st.wHour;
  tm->mday = st.wDay;
  tm->mon = st.wMonth - 1;
  tm->year = st.wYear - 1900;
  tm->wday = st.wDayOfWeek;
  int32 m = st.wMonth >= 1 && st.wMonth <= 12 ? st.wMonth - 1 : 0;
  tm->yday = kDaysBefore[m] + st.wDay - 1 + (m >= 2 && IsLeapYear(st.wYear) ? 1 : 0);
  tm->isdst = dst ? 1 : 0;
}

uInt32 FieldsToSecs(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second) {
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return 0;
  SYSTEMTIME st{};
  st.wYear = WORD(year);
  st.wMonth = WORD(month);
  st.wDay = WORD(day);
  st.wHour = WORD(hour);
  st.wMinute = WORD(minute);
  st.wSecond = WORD(second);
  uInt32 secs = 0;
  return LocalToStamp(st, &secs) ? secs : 0;
}
}  // namespace

extern "C" TmRecord* SecsToTm(const uInt32* secs) {
  SYSTEMTIME st;
  bool dst;
  StampToLocal(*secs, &st, &dst);
  FillTm(st, dst, &gTm);
  return &gTm;
}

extern "C" uInt32 TmToSecs(const TmRecord* tm) {
  return FieldsToSecs(tm->year + 1900, tm->mon + 1, tm->mday, tm->hour, tm->min, tm->sec);
}

extern "C" void SecsToDateRec(uInt32 secs, DateRec* dst) {
  const TmRecord* tm = SecsToTm(&secs);
  dst->second = tm->sec;
  dst->minute = tm->min;
  dst->hour = tm->hour;
  dst->day = tm->mday;
  dst->month = tm->mon + 1;
  dst->year = tm->year + 1900;
  dst->dayOfWeek = tm->wday + 1;
  dst->dayOfYear = tm->yday + 1;
  dst->dst = tm->isdst;
}

extern "C" uInt32 DateRecToSecs(const DateRec* rec) {
  return FieldsToSecs(rec->year, rec->month, rec->day, rec->hour, rec->minute, rec->second);
}

extern "C" void FileTimeToSecs(const _FILETIME* ft, uInt32* dst) {
  int64 t = int64(uInt64(ft->dwHighDateTime) << 32 | ft->dwLowDateTime) - int64(kEpochFileTime);
  if (t <= 0) {
    *dst = 0;
    return;
  }
  uInt64 q = uInt64(t) / kFileTicksPerSec, r = uInt64(t) % kFileTicksPerSec;
  if (r > kFileTicksPerSec / 2 || (r == kFileTicksPerSec / 2 && (q & 1))) ++q;
  *dst = uInt32(q);
}

extern "C" void SystemTimeToSecs(const _SYSTEMTIME* local, uInt32* dst) {
  uInt32 secs = 0;
  *dst = LocalToStamp(*local, &secs) ? secs : 0;
}

extern "C" void SecsToSystemTime(uInt32 secs, _SYSTEMTIME* local) {
  bool dst;
  StampToLocal(secs, local, &dst);
}

// -------------------------------------------------------------------------------------------------
// Date and time texts

namespace {
// Shortens a long-date pattern: outside quoted text every fourth letter of a run of d or M is
// dropped, so dddd (day name) becomes ddd and MMMM (month name) MMM.
void AbbreviatePattern(const char* in, char* out, int32 outSize) {
  int32 n = 0;
  bool quoted = false;
  for (int32 i = 0; in[i] != 0 && n < outSize - 1;) {
    char ch = in[i];
    if (ch == '\'' || ch == '"') {
      quoted = !quoted;
      out[n++] = ch;
      ++i;
      continue;
    }
    if (!quoted && (ch == 'd' || ch == 'M')) {
      int32 run = 0;
      while (in[i] == ch) {
        ++run;
        ++i;
        if (run % 4 != 0 && n < outSize - 1) out[n++] = ch;
      }
      continue;
    }
    out[n++] = ch;
    ++i;
  }
  out[n] = 0;
}

// The abbreviated date into buf; returns its length (0 when the system refuses).
int32 AbbreviatedDate(const SYSTEMTIME& st, char* buf, int32 size) {
  char pattern[100], shortened[100];
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, pattern, sizeof pattern) == 0)
    strcpy(pattern, "dddd', 'MMMM' 'd', 'yyyy");
  AbbreviatePattern(pattern, shortened, sizeof shortened);
  int32 n = GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, shortened, buf, size);
  if (n <= 0) {
    buf[0] = 0;
    return 0;
  }
  return n - 1;
}

int32 TimeText(const SYSTEMTIME& st, bool withSeconds, char* buf, int32 size) {
  int32 n = GetTimeFormatA(LOCALE_USER_DEFAULT, withSeconds ? 0 : TIME_NOSECONDS, &st, nullptr, buf, size);
  if (n <= 0) {
    buf[0] = 0;
    return 0;
  }
  return n - 1;
}
}  // namespace

extern "C" CStr DateString(uInt32 secs, int32 style) {
  SYSTEMTIME st;
  bool dst;
  StampToLocal(secs, &st, &dst);
  if (style < 0) style = 0;
  if (style > 2) style = 2;
  if (style == 2) {
    AbbreviatedDate(st, gDateText, 128);
  } else if (GetDateFormatA(LOCALE_USER_DEFAULT, style == 0 ? DATE_SHORTDATE : DATE_LONGDATE, &st, nullptr,
                            gDateText, 128) <= 0) {
    gDateText[0] = 0;
  }
  return gDateText;
}

extern "C" CStr TimeString(uInt32 secs, int32 withSeconds) {
  SYSTEMTIME st;
  bool dst;
  StampToLocal(secs, &st, &dst);
  TimeText(st, withSeconds != 0, gTimeText, sizeof gTimeText);
  return gTimeText;
}

extern "C" CStr DateTimeString(uInt32 secs) {
  SYSTEMTIME st;
  bool dst;
  StampToLocal(secs, &st, &dst);
  int32 n = AbbreviatedDate(st, gDateText, 128);
  gDateText[n++] = ' ';
  TimeText(st, true, gDateText + n, int32(sizeof gDateText) - n);
  return gDateText;
}

extern "C" CStr TimeStringMs(const TimeMs* t) {
  SYSTEMTIME st;
  bool dst;
  StampToLocal(t->secs, &st, &dst);
  int32 n = TimeText(st, true, gTimeText, sizeof gTimeText - 8);
  char ms[12];
  int32 k = ULongToDecStr(t->ms, ms);
  gTimeText[n++] = '.';
  for (int32 z = k; z < 3; ++z) gTimeText[n++] = '0';
  memcpy(gTimeText + n, ms, size_t(k) + 1);
  return gTimeText;
}

extern "C" void TimeLock(int32) {}
extern "C" void TimeUnlock(int32) {}
