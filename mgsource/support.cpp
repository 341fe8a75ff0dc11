// Support manager: number text (types, conversions, formatting and parsing of numbers), the text
// formatter, the escape codec, clock and calendar.
#include "support.h"

#include <windows.h>
#include <mmsystem.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ansi.h"
#include "config.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "memory.h"
#include "numkernel.h"
#include "FONTMGR.h"
#include "textmgr.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Number text: types, loads and stores

constexpr int32 kNumSizes[16] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 10, 8, 16, 20, 0};
// Indexed by the same type codes as kNumSizes. Codes 0 and 15 have size 0 and class 64, so they
// test as neither integer nor complex. A complex type stands three places after the real type of
// its parts, which is what type - 3 relies on in StoreNaN and ExtToNum.
constexpr int32 kNumClasses[16] = {64, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 64};
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int32 kScratch = 1100;  // holds any real text: 309 integer digits, 63 decimals, sign

// The decimal-point character of number text; GetDecimalPoint chooses it at start-up.
uInt8 gDecimalPoint = '.';
// The date and time preferences that number text reads (the preference table's defaults).
DateTimePrefsRecord gDateTimePrefs = {':', '/', 0, 0};

// Drops higher bits of a type code so that it can index the sixteen-entry tables without a range
// test.
inline int32 TypeMod16(int32 type) { return type & 15; }
inline bool IsComplex(int32 type) { return kNumClasses[type] == kClassComplex; }
inline bool IsIntegerType(int32 type) { return kNumClasses[type] <= kClassUnsigned; }
inline uInt8 TimeSep() { return uInt8(gDateTimePrefs.timeSeparator); }
inline uInt8 DateSep() { return uInt8(gDateTimePrefs.dateSeparator); }

// A value of one part (the whole of a real value, one half of a complex one) through the
// kernel's loads; u8 and u16 are widened to i32 first.
floatExt LoadPart(int32 type, const uInt8* p) {
  // A complex type loads exactly like the real type of its parts, so the address passed in decides
  // which half is read. An unknown type reads as 0.
  switch (type) {
    case kNumI8: return I8ToExt(reinterpret_cast<const int8*>(p));
    case kNumI16: return I16ToExt(reinterpret_cast<const int16*>(p));
    case kNumI32: return I32ToExt(reinterpret_cast<const int32*>(p));
    case kNumI64: return I64ToExt(reinterpret_cast<const int64*>(p));
    case kNumU8: {
      int32 v = p[0];
      return I32ToExt(&v);
    }
    case kNumU16: {
      uInt16 u;
      memcpy(&u, p, 2);
      int32 v = u;
      return I32ToExt(&v);
    }
    case kNumU32: return U32ToExt(reinterpret_cast<const uInt32*>(p));
    case kNumU64: return U64ToExt(reinterpret_cast<const uInt64*>(p));
    case kNumSgl:
    case kNumCSgl: return SglToExt(reinterpret_cast<const float32*>(p));
    case kNumDbl:
    case kNumCDbl: return DblToExt(reinterpret_cast<const float64*>(p));
    case kNumExt:
    case kNumCExt: return LoadExt(reinterpret_cast<const floatExt*>(p));
    default: return 0;
  }
}

// Calls one of the kernel's stores on v with dst as its address argument; its result.
int32 KernelStore(void (*store)(), floatExt v, void* dst) {
  // The value travels as the single register-stack input and the address as the one 32-bit
  // argument word, so this depends on pointers fitting in 32 bits.
  floatExt io[1] = {v};
  uInt32 arg = uInt32(reinterpret_cast<uintptr_t>(dst));
  return NKCallX87(store, io, 1, 0, &arg, 1);
}

// Stores v as a real type; u8 and u16 go through a 32-bit store and are then held in range.
int32 StorePart(int32 type, floatExt v, uInt8* dst) {
  switch (type) {
    case kNumI8: return KernelStore(ExtToI8, v, dst);
    case kNumI16: return KernelStore(ExtToI16, v, dst);
    case kNumI32: return KernelStore(ExtToI32, v, dst);
    case kNumI64: return KernelStore(ExtToI64, v, dst);
    case kNumU8:
    case kNumU16: {
      int32 w = 0;
      // Going through 32 bits lets values outside the narrow range be held instead of wrapped: 300
      // stored as u8 gives 255 and -5 gives 0. The result is that of the 32-bit store, so it
      // doesn't tell whether the value was held.
      int32 r = KernelStore(ExtToI32, v, &w);
      int32 hi = type == kNumU8 ? 255 : 65535;
      w = w < 0 ? 0 : w > hi ? hi : w;
      if (type == kNumU8) dst[0] = uInt8(w);
      else memcpy(dst, &w, 2);
      return r;
    }
    case kNumU32: return KernelStore(ExtToU32, v, dst);
    case kNumU64: return KernelStore(ExtToU64, v, dst);
    case kNumSgl: return KernelStore(ExtToSgl, v, dst);
    case kNumDbl: return KernelStore(ExtToDbl, v, dst);
    case kNumExt: return KernelStore(ExtToExt, v, dst);
    default: return 0;
  }
}

// The not-a-number of the system in a real type: every bit of a single or a double set, the
// extended form 0x7FFF with every mantissa bit set; integer types get 0.
void StoreNaNPart(int32 type, uInt8* dst) {
  switch (type) {
    case kNumSgl: memset(dst, 0xFF, 4); break;
    case kNumDbl: memset(dst, 0xFF, 8); break;
    case kNumExt:
      memset(dst, 0xFF, 8);
      dst[8] = 0xFF;
      dst[9] = 0x7F;
      break;
    default: memset(dst, 0, size_t(kNumSizes[type])); break;
  }
}

void StoreNaN(int32 type, void* dst) {
  uInt8* d = static_cast<uInt8*>(dst);
  if (IsComplex(type)) {
    StoreNaNPart(type - 3, d);
    StoreNaNPart(type - 3, d + kNumSizes[type] / 2);
  } else {
    StoreNaNPart(type, d);
  }
}

floatExt ExtNaN() {
  // The bytes of v beyond the ten that are copied below stay as this zero leaves them, because
  // floatExt may occupy more than ten bytes.
  floatExt v = 0;
  uInt8 b[10];
  StoreNaNPart(kNumExt, b);
  memcpy(&v, b, 10);
  return v;
}

// The integer value of an integer type widened to 64 bits (by sign for signed types).
int64 WidenInteger(int32 type, const uInt8* p) {
  // The bytes are copied out rather than read through a cast, so the address needs no alignment. A
  // u64 of 2^63 or more comes back negative with the same bits, and callers cast it back to
  // uInt64.
  switch (type) {
    case kNumI8: return int8(p[0]);
    case kNumI16: {
      int16 v;
      memcpy(&v, p, 2);
      return v;
    }
    case kNumI32: {
      int32 v;
      memcpy(&v, p, 4);
      return v;
    }
    case kNumU8: return p[0];
    case kNumU16: {
      uInt16 v;
      memcpy(&v, p, 2);
      return v;
    }
    case kNumU32: {
      uInt32 v;
      memcpy(&v, p, 4);
      return v;
    }
    case kNumI64:
    case kNumU64: {
      int64 v;
      memcpy(&v, p, 8);
      return v;
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Number text: digits

int32 CopyOut(const char* text, int32 n, char* buf, int32 size) {
  // Returns the length without the terminating zero. Text that is too long is reported and cut to
  // size - 1 bytes, and a null or empty buffer gives 0 with nothing written.
  if (buf == nullptr || size <= 0) return 0;
  if (n >= size) {
    MG_FAILURE("number text longer than its buffer");
    n = size - 1;
  }
  memcpy(buf, text, size_t(n));
  buf[n] = 0;
  return n;
}

// size - 1 '#' characters: a time text that does not fit.
int32 Hashes(char* buf, int32 size) {
  if (buf == nullptr || size <= 0) return 0;
  memset(buf, '#', size_t(size - 1));
  buf[size - 1] = 0;
  return size - 1;
}

// Takes shift bits per digit: 4 for hexadecimal, 3 for octal, 1 for binary. Digits come out lowest
// first and are then reversed, so 31 with shift 3 yields 7, then 3, and reads 37. The loop body
// runs at least once, so 0 prints as one digit, and 64 binary digits fit tmp.
int32 RadixStr64(uInt64 v, int32 shift, char* buf) {
  char tmp[65];
  int32 n = 0;
  uInt64 mask = (uInt64(1) << shift) - 1;
  do {
    tmp[n++] = kHexDigits[v & mask];
    v >>= shift;
  } while (v != 0);
  for (int32 i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
  return n;
}

int32 RadixStr(uInt32 v, int32 shift, char* buf) { return RadixStr64(v, shift, buf); }

int32 U64ToDec(uInt64 v, char* buf) {
  char tmp[21];
  int32 n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int32 i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
  return n;
}

int32 I64ToDec(int64 v, char* buf) {
  if (v >= 0) return U64ToDec(uInt64(v), buf);
  buf[0] = '-';
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64, whose
  // negation does not fit the signed type.
  return 1 + U64ToDec(0 - uInt64(v), buf + 1);
}

// The kernel's decimal conversion of x with n digits (significant for n > 0, else down to 10^n).
void ToDecimal(floatExt x, int32 n, DecimalRecord* rec) {
  memset(rec, 0, sizeof *rec);
  floatExt io[1] = {x};
  uInt32 args[2] = {uInt32(n), uInt32(reinterpret_cast<uintptr_t>(rec))};
  (void)NKCallX87(ExtToDecimal, io, 1, 0, args, 2);
}

// Digits are packed two to a byte with digit 0 the least significant, even ones in the low half.
// The number 123 is stored as 0x23, 0x01.
inline int32 RecordDigit(const DecimalRecord& r, int32 i) {
  uInt8 b = r.digits[i >> 1];
  return (i & 1) != 0 ? b >> 4 : b & 15;
}

inline bool IsSpecialRecord(const DecimalRecord& r) {
  return r.exponent == kDecimalInfinity || r.exponent == kDecimalNaN;
}

// Text of a real value under an exponent code (1..63) or a fixed code (0 and below), with the
// layout rules that size sets. When the fixed form gives way to the exponent form the value is
// converted again with the significant digits that form shows, so that its last digit is
// rounded rather than cut.
int32 RealText(floatExt x, int32 code, char* out, int32 size) {
  DecimalRecord rec;
  if (code <= 0) {
    if (code < -63) code = -63;
    ToDecimal(x, code, &rec);
    if (IsSpecialRecord(rec)) return ExtToDecDigits(&rec, code, out, size);
    // e is the power of ten of the leading digit: 1234.5 to two decimals is the digits 123450 with
    // exponent -2 and lastDigit 5, so e is 3.
    int32 e = rec.exponent + rec.lastDigit;
    // The fixed form needs e + 1 integer digits, -code decimals, a point, a sign and the closing
    // zero, which is e - code + 4 bytes in all. That is why the limit is size - 4.
    if (e - code <= size - 4 && e < 308) return ExtToDecDigits(&rec, code, out, size);
    // The exponent form keeps the same number of places after the point: three decimals, code -3,
    // become four significant digits.
    code = 1 - code;
  }
  // Lowered to what the buffer allows before the conversion, so that the last digit shown is
  // rounded.
  if (code > size - 8) code = size - 8 < 1 ? 1 : size - 8;
  // At most 17 significant digits are requested from the kernel. Places beyond them are filled
  // with zeros when the record is printed.
  ToDecimal(x, code < 17 ? code : 17, &rec);
  return ExtToDecDigits(&rec, code, out, size);
}

// The exponent of an exponent-notation text, and where its 'E' stands; false without one.
bool FindExponent(const char* t, int32 n, int32* epos, int32* x) {
  *epos = -1;
  // On failure epos still tells two cases apart: it stays -1 when there is no E at all, as in Inf
  // or NaN, and is the position of the E when what follows is not a proper exponent.
  for (int32 i = 0; i < n; ++i) {
    if (t[i] != 'e' && t[i] != 'E') continue;
    *epos = i;
    int32 j = i + 1;
    bool neg = false;
    if (j < n && (t[j] == '+' || t[j] == '-')) neg = t[j++] == '-';
    if (j >= n) return false;
    int32 v = 0;
    for (; j < n; ++j) {
      // The test on v comes before the multiplication, so a long run of digits is refused before
      // it can overflow.
      if (t[j] < '0' || t[j] > '9' || v > 100000) return false;
      v = v * 10 + (t[j] - '0');
    }
    *x = neg ? -v : v;
    return true;
  }
  return false;
}

// Engineering notation with k digits after the point: 1 to 3 digits before it and an exponent
// that is a multiple of 3.
int32 EngineeringText(floatExt x, int32 k, char* out, int32 size) {
  // Converts in exponent form first and then moves the point. With k 2, 12345.678 has exponent 4,
  // one more than a multiple of 3, so it is converted again with four digits as 1.235E+4. One
  // digit is then moved across the point and the result reads 12.35E+3.
  char t[1024];
  int32 sig = k + 3 > 63 ? 63 : k + 3;
  int32 n = RealText(x, sig, t, sizeof t);
  int32 epos, ex;
  if (!FindExponent(t, n, &epos, &ex)) {
    if (epos >= 0) MG_FAILURE("malformed engineering text");
    memcpy(out, t, size_t(n));
    return n;
  }
  int32 r = ex % 3;
  if (r == 0 || r == 1 || r == -2) {
    sig = r == 0 ? k + 1 : k + 2;
    if (sig > 63) sig = 63;
    n = RealText(x, sig, t, sizeof t);
    if (!FindExponent(t, n, &epos, &ex)) {
      MG_FAILURE("malformed engineering text");
      memcpy(out, t, size_t(n));
      return n;
    }
    // Rounding to fewer digits can carry into the next power of ten, so the remainder is taken
    // again. With k 0, 99.6 is first 9.96E+1 and then 1.0E+2, which changes the remainder from 1
    // to 2.
    r = ex % 3;
  }
  if (r == 0) {
    memcpy(out, t, size_t(n));
    return n;
  }
  // The remainder of a negative exponent is negative in C++. For exponent -2 it is -2, which
  // becomes 1, and the exponent written is -2 - 1 = -3.
  if (r < 0) r += 3;
  // The mantissa: optional sign, the leading digit, then the digits after the point.
  int32 i = 0, o = 0;
  if (t[0] == '-') out[o++] = t[i++];
  if (i >= epos || t[i] < '0' || t[i] > '9') {
    MG_FAILURE("malformed engineering text");
    memcpy(out, t, size_t(n));
    return n;
  }
  out[o++] = t[i++];
  if (i < epos && uInt8(t[i]) == gDecimalPoint) ++i;
  // Supplies zeros once the converted digits run out. After the carry that turns 99.6 into 1.0E+2
  // three digits are needed before the point but two are there, and the padding makes it 100E+0.
  auto nextDigit = [&]() -> char { return i < epos ? t[i++] : '0'; };
  for (int32 m = 0; m < r; ++m) out[o++] = nextDigit();
  if (k > 0) {
    out[o++] = char(gDecimalPoint);
    for (int32 m = 0; m < k; ++m) out[o++] = nextDigit();
  }
  int32 e = ex - r;
  out[o++] = 'E';
  out[o++] = e < 0 ? '-' : '+';
  char num[12];
  int32 dn = int32(U64ToDec(uInt64(e < 0 ? -int64(e) : e), num));
  memcpy(out + o, num, size_t(dn));
  (void)size;
  // No closing zero is written; the length returned is what the caller passes on to CopyOut.
  return o + dn;
}

// Fixed notation with f digits after the point, in a text of ample size.
int32 FixedText(floatExt x, int32 f, char* out) { return RealText(x, -(f > 63 ? 63 : f), out, kScratch); }

// Elapsed time: [h:]mm:ss.f, the leading fields only when they are not zero.
int32 ElapsedText(floatExt x, int32 f, char* buf, int32 size) {
  char t[kScratch * 2];
  int32 n = 0;
  if (std::isnan(x)) {
    if (size < 4) return Hashes(buf, size);
    return CopyOut("NaN", 3, buf, size);
  }
  if (x < 0) {
    t[n++] = '-';
    x = -x;
  }
  if (std::isinf(x)) {
    if (size - n < 4) return Hashes(buf, size);
    memcpy(t + n, "Inf", 3);
    return CopyOut(t, n + 3, buf, size);
  }
  // Hours are kept as a real because they may pass the integer range, and they are printed through
  // FixedText. For 3725 the parts are 1 hour, 2 minutes and 5 seconds, which read 1:02:05 with f
  // 0.
  floatExt h = floorl(x / 3600);
  floatExt m = truncl((x - 3600 * h) / 60);
  floatExt s = fabsl(x - 60 * m - 3600 * h);
  char st[kScratch];
  int32 sn = FixedText(s, f, st);
  int32 mi = int32(m);
  // The split gives seconds below 60, but rounding to f places can lift them to 60. With one
  // decimal 119.96 would read 1:60.0, so the seconds become 00.0 and the minute is carried, giving
  // 2:00.0. A carry out of the minutes goes on to the hours.
  if (sn >= 2 && st[0] == '6' && st[1] == '0') {  // the seconds rounded up to a minute
    st[0] = '0';
    if (++mi == 60) {
      mi = 0;
      h += 1;
    }
  }
  const uInt8 sep = TimeSep();
  if (h != 0) {
    n += FixedText(h, 0, t + n);
    t[n++] = char(sep);
  }
  if (h != 0 || mi != 0) {
    // Minutes get a leading zero only when hours stand before them, and seconds get one only when
    // minutes do, so a lone field is not padded.
    if (h != 0 || mi / 10 != 0) t[n++] = char('0' + mi / 10);
    t[n++] = char('0' + mi % 10);
    t[n++] = char(sep);
    if (sn == 1 || uInt8(st[1]) == gDecimalPoint) t[n++] = '0';
  }
  memcpy(t + n, st, size_t(sn));
  n += sn;
  // A shortened time would read as a different time, so a text that does not fit is replaced by #
  // characters instead of being cut.
  if (n > size - 1) return Hashes(buf, size);
  return CopyOut(t, n, buf, size);
}

// The few conversions of the C library's strftime that the date forms use, in the C locale.
int32 StrFTime(char* out, int32 cap, const char* pattern, const TmRecord* tm) {
  int32 n = 0;
  auto put = [&](char c) {
    // Bytes beyond cap - 1 are dropped so that the closing zero has room. A lone % at the end of
    // the pattern is copied as it stands.
    if (n < cap - 1) out[n++] = c;
  };
  auto two = [&](int32 v) {
    // The value is reduced to two digits, and a negative remainder is brought back into 0 to 99.
    // The year field counts from 1900, so 124 prints as 24.
    v %= 100;
    if (v < 0) v += 100;
    put(char('0' + v / 10));
    put(char('0' + v % 10));
  };
  for (const char* p = pattern; *p != 0; ++p) {
    if (*p != '%' || p[1] == 0) {
      put(*p);
      continue;
    }
    switch (*++p) {
      case 'H': two(tm->hour); break;
      case 'I': two(tm->hour % 12 == 0 ? 12 : tm->hour % 12); break;
      case 'M': two(tm->min); break;
      case 'S': two(tm->sec); break;
      case 'p':
        put(tm->hour < 12 ? 'A' : 'P');
        put('M');
        break;
      case 'd': two(tm->mday); break;
      case 'm': two(tm->mon + 1); break;
      case 'y': two(tm->year); break;
      case 'Y': {
        char y[24];
        int32 k = I64ToDec(int64(tm->year) + 1900, y);
        for (int32 i = 0; i < k; ++i) put(y[i]);
        break;
      }
      default: put(*p); break;
    }
  }
  out[n] = 0;
  return n;
}

// The low 32 bits of trunc(d) for d >= 0.
uInt32 TruncLow32(double d) { return uInt32(uInt64(fmod(trunc(d), 4294967296.0))); }

// Absolute date and time under the flags g (fraction digits g & 3).
int32 AbsoluteText(floatExt v, int32 g, char* buf, int32 size) {
  // The flags as this code reads them: 4 shows the time, 8 uses the 24-hour clock, 16 adds
  // seconds, 32 shows the date, 64 puts the day before the month, 128 adds the year, 256 puts it
  // first and 512 writes it in full. They are turned into a pattern for StrFTime.
  double d = double(v);
  const char* special = std::isnan(d) ? "NaN" : d < 0 ? "Neg" : std::isinf(d) ? "Inf" : nullptr;
  if (special != nullptr) {
    if (size < 4) return Hashes(buf, size);
    return CopyOut(special, 3, buf, size);
  }
  int32 f = g & 3;
  // When a fraction is to be shown the stamp is cut to whole seconds, since the fraction is added
  // to the text separately. Otherwise it is rounded to the nearest second.
  uInt32 stamp = f > 0 ? TruncLow32(d) : RoundToUInt32(d);
  const TmRecord* tm = SecsToTm(&stamp);
  const char t[2] = {char(TimeSep()), 0}, ds[2] = {char(DateSep()), 0};
  char pat[64] = "";
  auto add = [&](const char* s) { StrCatMax(pat, s, int32(sizeof pat)); };
  bool time = (g & 4) != 0;
  if (time) {
    add((g & 8) != 0 ? "%H" : "%I");
    add(t);
    add("%M");
    if ((g & 16) != 0) {
      add(t);
      add("%S");
    }
    if ((g & 8) == 0) add(" %p");
  }
  if ((g & 32) != 0) {
    if (time) add("\n");
    const char* year = (g & 512) != 0 ? "%Y" : "%y";
    bool withYear = (g & 128) != 0, yearFirst = withYear && (g & 256) != 0;
    if (yearFirst) {
      add(year);
      add(ds);
    }
    if ((g & 64) != 0) {
      add("%d");
      add(ds);
      add("%m");
    } else {
      add("%m");
      add(ds);
      add("%d");
    }
    if (withYear && !yearFirst) {
      add(ds);
      add(year);
    }
  }
  char text[256 + 72];
  int32 n = StrFTime(text, 256, pat, tm);
  if (f > 0 && time && (g & 16) != 0) {
    char fx[kScratch];
    // The fraction is taken from the fixed text of the whole value, from its point onwards. It
    // goes in behind the first field group, before any blank or line break, so 03:04:05 PM with
    // two places of .25 becomes 03:04:05.25 PM. The spare bytes at the end of text leave room for
    // it.
    int32 fn = FixedText(v, f, fx);
    const char* point = static_cast<const char*>(memchr(fx, gDecimalPoint, size_t(fn)));
    if (point != nullptr && point + 1 + f <= fx + fn) {
      int32 at = 0;
      while (at < n && text[at] != ' ' && text[at] != '\n' && text[at] != '\t' && text[at] != '\r') ++at;
      memmove(text + at + 1 + f, text + at, size_t(n - at));
      memcpy(text + at, point, size_t(1 + f));
      n += 1 + f;
    }
  }
  if (n + 1 > size) return Hashes(buf, size);
  return CopyOut(text, n, buf, size);
}

// One part of a complex value under a part code (exponent, fixed or engineering).
int32 PartText(floatExt x, int32 code, char* out, int32 size) {
  // Codes 100 to 162 mean engineering notation with 0 to 62 places. Other codes above 63 are held
  // at 63 significant digits before RealText sees them.
  if (code >= 100 && code <= 162) return EngineeringText(x, code - 100, out, size);
  if (code > 63 && code < 100) code = 63;
  else if (code > 162) code = 63;
  return RealText(x, code, out, size);
}

}  // namespace

extern "C" {

int32 NumTypeSize(int32 type) { return kNumSizes[TypeMod16(type)]; }
int32 NumTypeClass(int32 type) { return kNumClasses[TypeMod16(type)]; }
int32 HexDigitChar(int32 n) { return kHexDigits[n & 15]; }

MgErr GetDecimalPoint() {
  static const uInt8 kKey[] =
      "\x12"
      "useLocaleDecimalPt";
  int32 useLocale = 0;
  if (ReadConfigValue(kConfigBoolean, kKey, &useLocale) != kNoErr) useLocale = 0;
  // Two bytes hold one character and the closing zero, so only the first character of the system's
  // setting counts. An empty setting or a disabled option leaves the point as a full stop.
  char point[2] = {0, 0};
  if (useLocale != 0) GetProfileStringA("intl", "sDecimal", "", point, sizeof point);
  gDecimalPoint = point[0] != 0 ? uInt8(point[0]) : uInt8('.');
  return kNoErr;
}

uInt8 NumDecimalPoint() { return gDecimalPoint; }
void NumSetDecimalPoint(uInt8 c) { gDecimalPoint = c != 0 ? c : uInt8('.'); }

DateTimePrefsRecord* DateTimePrefs() { return &gDateTimePrefs; }

// Returns 1 and stores nothing for a null destination, an unknown constant or a type other than
// double and extended. The value is formed in extended precision, and fldpi supplies pi at the
// full width of the register.
int32 GetMathConstant(void* dst, int32 which, int32 type) {
  if (dst == nullptr || which < 0 || which > 5 || (type != kNumDbl && type != kNumExt)) return 1;
  floatExt v;
  switch (which) {
    case 0: v = ExtNaN(); break;
    case 1: v = std::numeric_limits<floatExt>::infinity(); break;
    case 2: v = -std::numeric_limits<floatExt>::infinity(); break;
    default: {
      floatExt pi;
      asm("fldpi" : "=t"(pi));
      v = which == 3 ? pi : which == 4 ? pi / 2 : pi * 2;
      break;
    }
  }
  uInt8* d = static_cast<uInt8*>(dst);
  // The not-a-number is written as a bit pattern instead of going through a kernel store, so its
  // exact form does not depend on a conversion.
  if (which == 0) StoreNaNPart(type, d);
  else if (type == kNumDbl) StorePart(kNumDbl, v, d);
  else memcpy(d, &v, 10);
  return 0;
}

// Returns 3 for not-a-number, 2 for plus infinity, 1 for minus infinity and 0 for anything else,
// which includes a null pointer and types that are not real.
int32 ClassifyFloat(const void* p, int32 type) {
  if (p == nullptr || (type != kNumSgl && type != kNumDbl && type != kNumExt)) return 0;
  floatExt v = LoadPart(type, static_cast<const uInt8*>(p));
  if (std::isnan(v)) return 3;
  if (std::isinf(v)) return v < 0 ? 1 : 2;
  return 0;
}

int32 IsInf(float64 x) { return std::isinf(x) ? 1 : 0; }
int32 IsNaN(float64 x) { return ClassifyFloat(&x, kNumDbl) == 3 ? 1 : 0; }

int32 RoundToInt32(float64 x) {
  // Not-a-number and values too low for the range give the smallest int32; values too high give
  // the largest.
  if (std::isnan(x)) return int32(0x80000000u);
  floatExt X = x;
  if (X >= 2147483647.5L) return 2147483647;
  if (X <= -2147483648.5L) return int32(0x80000000u);
  int64 t;
  if (X >= 0) {
    floatExt tt = truncl(X + 0.5L);
    t = int64(tt);
    // Ties go to the even neighbour. 2.5 becomes 3 after adding a half, the distance is exactly
    // 0.5, and clearing the low bit gives 2; 3.5 becomes 4 and stays.
    if (tt - X == 0.5L) t &= ~int64(1);
  } else {
    floatExt tt = truncl(X - 0.5L);
    t = int64(tt);
    // Clearing the low bit of a negative number moves it down, so 1 is added first: -2.5 is
    // truncated to -3 and becomes -2, while -3.5 is truncated to -4 and stays.
    if (X - tt == 0.5L) t = (t + 1) & ~int64(1);
  }
  if (t > 2147483647) t = 2147483647;
  if (t < -2147483648LL) t = -2147483648LL;
  return int32(t);
}

uInt32 RoundToUInt32(float64 x) {
  // Written as a negated comparison so that not-a-number, which fails any ordering test, gives 0
  // along with zero and negative values.
  if (!(x > 0)) return 0;
  floatExt X = x;
  floatExt t;
  if (X >= 4503599627370496.0L) {  // 2^52: a double this large is already whole
    t = X;
  } else {
    t = truncl(X + 0.5L);
    if (t - X == 0.5L && fmodl(t, 2) != 0) t -= 1;
  }
  // Large values keep their low 32 bits instead of being held at the top: 4294967297 gives 1.
  return uInt32(uInt64(fmodl(t, 4294967296.0L)));
}

int64 RoundToInt64(float64 x) {
  if (x != x) return INT64_MIN;
  // The literal rounds to 2^63 as a double, which is the first value that does not fit. Everything
  // from there up is therefore held at the maximum before the cast, which would otherwise be
  // undefined.
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  floatExt X = x;
  floatExt t = X;
  if (fabsl(X) < 4503599627370496.0L) {  // 2^52: a double this large is already whole
    t = floorl(X + 0.5L);
    if (t - X == 0.5L && fmodl(t, 2) != 0) t -= 1;
  }
  return int64(t);
}

// Integer to integer conversion copies the low bytes, so 300 as i32 becomes 44 as u8. Any
// conversion with a real or complex side goes through extended precision and the range rules of
// StorePart, where 300.0 becomes 255. Type codes outside 0 to 15 are reported here, not reduced.
void NumConvert(int32 fromType, const void* from, int32 toType, void* to) {
  if (uInt32(fromType) >= 16 || uInt32(toType) >= 16) {
    MG_FAILURE("unknown numeric type");
    return;
  }
  if (from == nullptr || to == nullptr || kNumSizes[fromType] == 0 || kNumSizes[toType] == 0) return;
  const uInt8* s = static_cast<const uInt8*>(from);
  if (IsIntegerType(fromType) && IsIntegerType(toType)) {
    int64 w = WidenInteger(fromType, s);
    memcpy(to, &w, size_t(kNumSizes[toType]));
    return;
  }
  floatExt im = 0;
  floatExt re = NumToExt(fromType, s, &im);
  (void)ExtToNum(toType, to, re, im);
}

// Returns the real part and stores the imaginary one, or 0 for a real type, if the caller gave a
// place for it. A null source or an unknown type reads as 0.
floatExt NumToExt(int32 type, const void* p, floatExt* imag) {
  type = TypeMod16(type);
  const uInt8* b = static_cast<const uInt8*>(p);
  if (imag != nullptr) *imag = 0;
  if (b == nullptr || kNumSizes[type] == 0) return 0;
  if (IsComplex(type) && imag != nullptr) *imag = LoadPart(type, b + kNumSizes[type] / 2);
  return LoadPart(type, b);
}

int32 ExtToNum(int32 type, void* dst, floatExt value, floatExt imag) {
  type = TypeMod16(type);
  uInt8* d = static_cast<uInt8*>(dst);
  if (d == nullptr || kNumSizes[type] == 0) return 0;
  if (!IsComplex(type)) return StorePart(type, value, d);
  int32 r = StorePart(type - 3, value, d);
  // Both halves are stored whatever the first one's result was, and the two results are combined
  // bit by bit.
  return StorePart(type - 3, imag, d + kNumSizes[type] / 2) & r;
}

int32 NumToInt32(int32 type, const void* p) {
  if (p == nullptr) return 0;
  const uInt8* b = static_cast<const uInt8*>(p);
  type = TypeMod16(type);
  // Integers take their low 32 bits directly, without the detour through a real, so wider values
  // wrap instead of being held.
  if (IsIntegerType(type)) return int32(WidenInteger(type, b));
  if (kNumSizes[type] == 0) return 0;
  int32 v = 0;
  NumConvert(type, b, kNumI32, &v);
  return v;
}

uInt32 NumToUInt32(int32 type, const void* p) {
  if (p == nullptr) return 0;
  type = TypeMod16(type);
  // Integer types share the signed routine, because the low 32 bits are the same either way. Real
  // types need the unsigned store to keep values from 2^31 up.
  if (IsIntegerType(type) || kNumSizes[type] == 0) return uInt32(NumToInt32(type, p));
  uInt32 v = 0;
  NumConvert(type, p, kNumU32, &v);
  return v;
}

int32 ULongToDecStr(uInt32 v, char* buf) { return U64ToDec(v, buf); }
int32 LongToDecStr(int32 v, char* buf) { return I64ToDec(v, buf); }
int32 ULongToHexStr(uInt32 v, char* buf) { return RadixStr(v, 4, buf); }
int32 ULongToOctStr(uInt32 v, char* buf) { return RadixStr(v, 3, buf); }
int32 ULongToBinStr(uInt32 v, char* buf) { return RadixStr(v, 1, buf); }

// Lays out the digits of a record without rounding them: 12345 with exponent -2 under code -1
// reads 123.4. Callers therefore have to convert with the number of digits they want shown, as
// RealText does. Not-a-number has no sign, infinity keeps one, and a malformed record is reported
// and gives an empty text.
int32 ExtToDecDigits(const DecimalRecord* rec, int32 code, char* buf, int32 size) {
  char t[kScratch];
  int32 n = 0;
  const DecimalRecord& r = *rec;
  if (r.exponent == kDecimalNaN) return CopyOut("NaN", 3, buf, size);
  if (r.sign == kDecimalNegative) t[n++] = '-';
  if (r.exponent == kDecimalInfinity) {
    memcpy(t + n, "Inf", 3);
    return CopyOut(t, n + 3, buf, size);
  }
  if (r.lastDigit < 0 || r.lastDigit > kDecimalMaxLastDigit) {
    MG_FAILURE("decimal record out of range");
    return CopyOut("", 0, buf, size);
  }
  for (int32 i = 0; i <= r.lastDigit; ++i) {
    if (RecordDigit(r, i) > 9) {
      const uInt8* m = r.digits;
      DbgPrintf("sign %d, exp %d, mdigits %d, m %x %x %x %x %x %x %x %x %x", r.sign, r.exponent, r.lastDigit, m[0],
                m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
      MG_FAILURE("bad digit in decimal record");
      return CopyOut("", 0, buf, size);
    }
  }
  // The same choice between fixed and exponent form as in RealText, made again here because a
  // record can also be passed in directly. The two must stay alike, or digits would be cut instead
  // of rounded.
  int32 e = r.exponent + r.lastDigit;
  if (code < -63) code = -63;
  if (code <= 0 && (e - code > size - 4 || e >= 308)) code = 1 - code;
  // A deviation from a literal lowering to 0: a one-digit exponent form still shows the value.
  if (code > 0 && code > size - 8) code = size - 8 < 1 ? 1 : size - 8;
  int32 next = r.lastDigit;
  // Walks from the most significant digit down and gives zeros once the record is used up, so a
  // short record still fills the places asked for.
  auto digit = [&]() -> char { return next >= 0 ? char('0' + RecordDigit(r, next--)) : '0'; };
  const char point = char(gDecimalPoint);
  if (code <= 0) {
    int32 p = -code;
    if (e >= 0) {
      bool lead = true;
      for (int32 i = 0; i <= e; ++i) {
        char c = digit();
        // Leading zeros are dropped, except in the units place, which has to show a digit.
        if (lead && c == '0' && i < e) continue;
        lead = false;
        t[n++] = c;
      }
      if (p > 0) {
        t[n++] = point;
        for (int32 i = 0; i < p; ++i) t[n++] = digit();
      }
    } else {
      t[n++] = '0';
      if (p > 0) {
        t[n++] = point;
        // For a value below 1, z counts the zeros between the point and the first digit, at most
        // p. 0.00123 has e -3, so two zeros come first, and with four places the text is 0.0012.
        int32 z = -e - 1 < p ? -e - 1 : p;
        for (int32 i = 0; i < z; ++i) t[n++] = '0';
        for (int32 i = z; i < p; ++i) t[n++] = digit();
      }
    }
    return CopyOut(t, n, buf, size);
  }
  bool zero = false;
  if (e < -4915) {  // below the kernel's range: written as zero, without a sign
    n = 0;
    zero = true;
    e = 0;
  }
  t[n++] = zero ? '0' : digit();
  // With a single significant digit the point is left out as well, as in 1E+5.
  if (code > 1) {
    t[n++] = point;
    for (int32 i = 1; i < code; ++i) t[n++] = zero ? '0' : digit();
  }
  t[n++] = 'E';
  t[n++] = e < 0 ? '-' : '+';
  n += U64ToDec(uInt64(e < 0 ? -int64(e) : e), t + n);
  return CopyOut(t, n, buf, size);
}

// Chooses the layout from the code: the range kFmtDec to kFmtBin prints as an integer, 200 to 299
// as elapsed time, 512 to 1536 as date and time, and the rest goes to PartText. A null value
// prints as zero. The text is built in a local buffer and copied out at the end, so its length is
// checked in one place.
int32 FormatNumber(const void* p, int32 type, int32 code, char* buf, int32 size) {
  type = TypeMod16(type);
  if (buf == nullptr || size <= 0) return 0;
  bool complex = IsComplex(type);
  if (p == nullptr) return complex ? CopyOut("0 + 0i", 6, buf, size) : CopyOut("0", 1, buf, size);
  const uInt8* b = static_cast<const uInt8*>(p);
  char text[kScratch * 2 + 16];
  int32 n;
  if (code >= kFmtDec && code <= kFmtBin) {
    // 64-bit integers print their whole value.
    bool wide = type == kNumI64 || type == kNumU64;
    if (code == kFmtDec) {
      if (wide)
        n = type == kNumU64 ? U64ToDec(uInt64(WidenInteger(type, b)), text) : I64ToDec(WidenInteger(type, b), text);
      else if (kNumClasses[type] == kClassUnsigned) n = U64ToDec(NumToUInt32(type, b), text);
      else n = I64ToDec(NumToInt32(type, b), text);
    } else if (code == kFmtUDec) {
      n = wide ? U64ToDec(uInt64(WidenInteger(type, b)), text) : U64ToDec(NumToUInt32(type, b), text);
    } else {
      int32 shift = code == kFmtHex ? 4 : code == kFmtOct ? 3 : 1;
      uInt64 v = wide ? uInt64(WidenInteger(type, b)) : uInt64(uInt32(NumToInt32(type, b)));
      // A negative narrow value was widened by its sign, so the upper bits are masked off again.
      // An i8 of -1 prints as FF in hexadecimal.
      if (type == kNumI8 || type == kNumU8) v &= 0xFF;
      else if (type == kNumI16 || type == kNumU16) v &= 0xFFFF;
      n = RadixStr64(v, shift, text);
    }
    return CopyOut(text, n, buf, size);
  }
  if (kNumSizes[type] == 0) return CopyOut("0", 1, buf, size);
  if (!complex) {
    floatExt x = LoadPart(type, b);
    if (code >= 200 && code <= 299) return ElapsedText(x, code - 200, buf, size);
    if (code >= 512 && code <= 1536) return AbsoluteText(x, code - 512, buf, size);
    return CopyOut(text, PartText(x, code, text, size), buf, size);
  }
  // Date and time codes have no meaning for a complex value, so only their count of fraction
  // digits is kept, as a fixed code: 514 becomes -2 and 203 becomes -3.
  if (code >= 512 && code <= 1536) code = -(code & 3);
  else if (code >= 200 && code <= 299) code = 200 - code;
  // Codes below -64 ask for the polar form and carry the part code lowered by 100, so -103 means
  // magnitude and angle with three decimals.
  bool polar = code < -64;
  if (polar) code += 100;
  floatExt io[2] = {LoadPart(type, b), LoadPart(type, b + kNumSizes[type] / 2)};
  if (polar) (void)NKCallX87(CxToPolar, io, 2, 2, nullptr, 0);
  // Each part is laid out for half of the buffer, so a long real part falls back to the exponent
  // form and leaves space for the other.
  int32 half = size / 2;
  n = PartText(io[0], code, text, half);
  text[n++] = ' ';
  if (polar) {
    memcpy(text + n, "arg ", 4);
    n += 4;
    n += PartText(io[1], code, text + n, half);
  } else {
    // The imaginary part always shows its sign: '+' unless its text begins with '-' (so a part
    // that reads as zero, and NaN, get one too).
    char im[kScratch];
    int32 k = PartText(io[1], code, im, half);
    if (k == 0 || im[0] != '-') text[n++] = '+';
    memcpy(text + n, im, size_t(k));
    n += k;
    if (n + 2 < size) {
      text[n++] = ' ';
      text[n++] = 'i';
    }
  }
  return CopyOut(text, n, buf, size);
}

// Estimates whether the fixed form fits n characters. It counts a sign, the size of the decimal
// exponent and, for complex types, four more: 1234.5 counts 3, and -0.001 counts 4. Decimals
// aren't counted. An infinity of an extended type is refused, while other special values need
// three characters.
int32 FixedFits(int32 type, const void* p, int32 n) {
  if (p == nullptr) return 1;
  type = TypeMod16(type);
  const uInt8* b = static_cast<const uInt8*>(p);
  bool complex = IsComplex(type);
  int32 c = complex ? 4 : 0;
  double parts[2];
  int32 nParts = 0;
  if (complex) parts[nParts++] = double(LoadPart(type, b + kNumSizes[type] / 2));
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

}  // extern "C"

// -------------------------------------------------------------------------------------------------
// Number text: parsing

namespace {

inline bool IsBlankByte(uInt8 c) { return c == ' ' || c == '\t'; }
inline bool IsWhiteByte(uInt8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsDigitByte(uInt8 c) { return c >= '0' && c <= '9'; }
// A full stop is accepted as well as the chosen decimal character, so text written with either can
// be read.
inline bool IsPointByte(uInt8 c) { return c == gDecimalPoint || c == '.'; }
inline uInt8 LowerByte(uInt8 c) { return c >= 'A' && c <= 'Z' ? uInt8(c + 32) : c; }

const uInt8* SkipBlanks(const uInt8* p, const uInt8* end) {
  while (p < end && IsBlankByte(*p)) ++p;
  return p;
}

bool OnlyBlanks(const uInt8* p, const uInt8* end) { return SkipBlanks(p, end) == end; }

// The three letters w (lower case) at p, in any case.
bool MatchWord(const uInt8* p, const uInt8* end, const char* w) {
  // Compares a prefix only, so infinity also matches inf. Where the word must stand alone,
  // EqualWord checks the length too.
  int32 n = int32(strlen(w));
  if (end - p < n) return false;
  for (int32 i = 0; i < n; ++i)
    if (LowerByte(p[i]) != uInt8(w[i])) return false;
  return true;
}

constexpr int32 kExponentHold = 9999;  // typed exponents are held here: any more is out of range
constexpr int32 kPowerLimit = 32000;   // the record's power stays clear of the marker values

// Reads a number already delimited by SkipNumberText into a decimal record.
void ScanDecimal(const uInt8* p, const uInt8* end, DecimalRecord* rec) {
  // Digits go to kept, and power records where the point belongs. For 0.00120 the two zeros after
  // the point lower power to -2 and the digits 1, 2, 0 lower it to -5, so the record holds 120
  // with exponent -5. An infinity or not-a-number is noted by a marker in the exponent.
  memset(rec, 0, sizeof *rec);
  p = SkipBlanks(p, end);
  if (p < end && (*p == '+' || *p == '-')) {
    if (*p == '-') rec->sign = kDecimalNegative;
    p = SkipBlanks(p + 1, end);
  }
  if (MatchWord(p, end, "inf")) {
    rec->exponent = kDecimalInfinity;
    return;
  }
  if (MatchWord(p, end, "nan")) {
    rec->exponent = kDecimalNaN;
    rec->sign = 0;
    return;
  }
  uInt8 kept[kDecimalMaxDigits];
  int32 nk = 0;
  int32 power = 0;
  bool afterPoint = false;
  for (; p < end; ++p) {
    uInt8 c = *p;
    if (IsPointByte(c) && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (!IsDigitByte(c)) break;
    int32 d = c - '0';
    if (nk == 0 && d == 0) {  // leading zeros: after the point they lower the power
      if (afterPoint) --power;
      continue;
    }
    // Digits beyond the record's capacity are dropped without rounding. One before the point still
    // raises the power to keep the magnitude; one after the point can be ignored.
    if (nk < kDecimalMaxDigits) {
      kept[nk++] = uInt8(d);
      if (afterPoint) --power;
    } else if (!afterPoint) {
      if (power < kPowerLimit) ++power;
    }
    if (power < -kPowerLimit) power = -kPowerLimit;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    const uInt8* q = SkipBlanks(p + 1, end);
    bool neg = false;
    if (q < end && (*q == '+' || *q == '-')) neg = *q++ == '-';
    q = SkipBlanks(q, end);
    int32 x = 0;
    for (; q < end && IsDigitByte(*q); ++q) {
      x = x * 10 + (*q - '0');
      // The exponent is held while it is read, so a long row of digits can't overflow and still
      // comes out as far out of range.
      if (x > kExponentHold) x = kExponentHold;
    }
    power += neg ? -x : x;
  }
  // Without a non-zero digit the record is plain zero whatever exponent was typed, so 0e500 does
  // not carry a power along.
  if (nk == 0) {
    rec->exponent = 0;
    rec->lastDigit = 0;
    return;
  }
  if (power > kPowerLimit) power = kPowerLimit;
  if (power < -kPowerLimit) power = -kPowerLimit;
  for (int32 i = 0; i < nk; ++i) {
    int32 pos = nk - 1 - i;  // 0 = least significant
    rec->digits[pos >> 1] |= uInt8((pos & 1) != 0 ? kept[i] << 4 : kept[i]);
  }
  rec->exponent = int16(power);
  rec->lastDigit = int16(nk - 1);
}

// The value of a decimal record; the kernel's table of powers of ten is built first when no
// start-up has built it yet.
floatExt RecordValue(const DecimalRecord* rec) {
  if (gPowersOfTen[0] != 1) PowersOfTenInit();
  return DecimalToExt(rec);
}

// One number at *p (delimited by SkipNumberText): its value, the position moved past it.
bool ReadNumber(const uInt8** p, const uInt8* end, floatExt* out) {
  // SkipNumberText answers with its own starting position when there is no number, and then
  // neither the position nor the output is touched.
  const uInt8* e = SkipNumberText(*p, int32(end - *p));
  if (e == *p) return false;
  DecimalRecord rec;
  ScanDecimal(*p, e, &rec);
  *out = RecordValue(&rec);
  *p = e;
  return true;
}

enum class IntForm { kDec, kDecUnsigned, kRadix };

// The integer parsers: blanks, an optional sign (not for the unsigned decimal form), digits of
// the radix. 32-bit accumulation with the holds of each form; 64-bit types accumulate in 64 bits
// with the same holds at their own limits. Narrow types are then held within their range.
// Without a digit the text position is left where it was and the result is 0.
int64 ParseInteger(const uInt8** text, int32 len, int32 type, IntForm form, int32 shift) {
  if (text == nullptr || *text == nullptr || len <= 0) return 0;
  type = TypeMod16(type);
  const uInt8* p = *text;
  const uInt8* end = p + len;
  p = SkipBlanks(p, end);
  bool neg = false;
  // The unsigned decimal form takes no sign, so -5 has no digit at its start, and the parse
  // returns 0 with the position unmoved.
  if (form != IntForm::kDecUnsigned && p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
  const bool wide = type == kNumI64 || type == kNumU64;
  const bool isUnsigned = kNumClasses[type] == kClassUnsigned;
  const uInt64 widthMax = wide ? ~uInt64(0) : 0xFFFFFFFFull;
  const uInt64 signedMax = wide ? 0x7FFFFFFFFFFFFFFFull : 0x7FFFFFFFull;
  uInt64 limit;  // the largest magnitude that accumulates; an overflow holds at it
  if (form == IntForm::kRadix) limit = widthMax;
  else if (isUnsigned) limit = widthMax;
  else limit = neg ? signedMax + 1 : signedMax;
  uInt64 mag = 0;
  bool any = false, over = false;
  const uInt32 radix = form == IntForm::kRadix ? 1u << shift : 10u;
  for (; p < end; ++p) {
    uInt8 c = LowerByte(*p);
    uInt32 d;
    if (IsDigitByte(c)) d = c - '0';
    else if (c >= 'a' && c <= 'f') d = uInt32(c - 'a' + 10);
    else break;
    // Letters count as digits only below the radix, so an a ends a decimal number and an 8 ends an
    // octal one.
    if (d >= radix) break;
    any = true;
    if (over) continue;
    // Tests for overflow before multiplying. With limit 2147483647 and mag 214748364, a next digit
    // of 7 still passes, while 8 gives (limit - 8) / 10 = 214748363 and sets over. Later digits
    // are still consumed, so the position ends behind the whole number.
    if (mag > (limit - d) / radix) over = true;
    else mag = mag * radix + d;
  }
  if (!any) return 0;
  *text = p;
  if (over) mag = form == IntForm::kRadix ? (isUnsigned ? widthMax : signedMax) : limit;
  const bool radixForm = form == IntForm::kRadix;
  // The value in the type's width, the sign applied.
  uInt64 bits = neg ? 0 - mag : mag;
  if (!wide) bits &= 0xFFFFFFFFull;
  switch (type) {
    case kNumI8:
    case kNumI16: {
      const int64 hi = type == kNumI8 ? 127 : 32767;
      if (!radixForm) {
        int64 v = neg ? -int64(mag) : int64(mag);
        // Decimal text is held to the range of the type: 300 as i8 gives 127 and -300 gives -128.
        return v > hi ? hi : v < -hi - 1 ? -hi - 1 : v;
      }
      // Radix digits beyond the type's width hold it at the top; a minus sign negates the
      // magnitude (held at the bottom).
      const uInt64 widthMask = type == kNumI8 ? 0xFFu : 0xFFFFu;
      if (!neg) {
        // Radix text names a bit pattern, so FF as i8 is -1. Only digits that need more bits than
        // the type has, as in 1FF, are held at 127.
        if ((mag & ~widthMask) != 0) return hi;
        return type == kNumI8 ? int64(int8(uInt8(mag))) : int64(int16(uInt16(mag)));
      }
      return mag > uInt64(hi + 1) ? -hi - 1 : -int64(mag);
    }
    case kNumU8:
    case kNumU16: {
      const int64 hi = type == kNumU8 ? 255 : 65535;
      if (form == IntForm::kDec) {
        int64 v = neg ? -int64(mag) : int64(mag);
        // A negative decimal number for an unsigned narrow type is held at 0.
        return v < 0 ? 0 : v > hi ? hi : v;
      }
      return (bits & ~uInt64(hi)) != 0 ? hi : int64(bits);
    }
    case kNumU32: return int64(uInt32(bits));
    case kNumI64:
    case kNumU64: return int64(bits);
    default: return int64(int32(uInt32(bits)));  // i32 and the non-integer types: 32 bits
  }
}

bool EqualWord(const uInt8* p, const uInt8* end, const char* w) {
  return end - p == int32(strlen(w)) && MatchWord(p, end, w);
}

// Digits at *p as a non-negative decimal number (held at 999999999); false without one.
bool ReadDigits(const uInt8** p, const uInt8* end, int32* out) {
  const uInt8* q = *p;
  int32 v = 0;
  while (q < end && IsDigitByte(*q)) {
    v = v * 10 + (*q - '0');
    if (v > 99999999) v = 999999999;
    ++q;
  }
  if (q == *p) return false;
  *out = v;
  *p = q;
  return true;
}

// Elapsed time: [-][[h:]m:]s[.f], or inf, -inf, nan.
bool ParseElapsed(const uInt8* text, int32 len, floatExt* out) {
  // Blanks at both ends are removed first, then the separators are counted before any field is
  // read, because a field's meaning depends on how many follow it: 90 is seconds, while the 1 in
  // 1:02:05.5 is hours and the whole is 3725.5.
  const uInt8* p = SkipBlanks(text, text + len);
  const uInt8* end = text + len;
  while (end > p && IsBlankByte(end[-1])) --end;
  bool neg = false;
  if (p < end && *p == '-') {
    neg = true;
    ++p;
  }
  if (EqualWord(p, end, "inf")) {
    *out = neg ? -std::numeric_limits<floatExt>::infinity() : std::numeric_limits<floatExt>::infinity();
    return true;
  }
  if (EqualWord(p, end, "nan")) {
    if (neg) return false;
    *out = ExtNaN();
    return true;
  }
  const uInt8 sep = TimeSep();
  const uInt8* seps[2];
  int32 nSep = 0;
  bool point = false;
  for (const uInt8* q = p; q < end; ++q) {
    if (IsDigitByte(*q)) continue;
    // A separator behind the decimal point is refused, as is a third one, so a fraction can occur
    // in the seconds alone.
    if (*q == sep && !point) {
      if (nSep == 2) return false;
      seps[nSep++] = q;
    } else if (IsPointByte(*q) && !point) {
      point = true;
    } else {
      return false;
    }
  }
  int32 h = 0, m = 0;
  const uInt8* q = p;
  if (nSep == 2) {
    // The digits have to fill the field up to its separator, which refuses an empty field.
    if (!ReadDigits(&q, seps[0], &h) || q != seps[0]) return false;
    q = seps[0] + 1;
  }
  if (nSep >= 1) {
    const uInt8* stop = seps[nSep - 1];
    if (!ReadDigits(&q, stop, &m) || q != stop) return false;
    q = stop + 1;
  }
  // The seconds: digits with an optional fraction, at least one digit.
  bool digit = false;
  for (const uInt8* r = q; r < end; ++r) digit = digit || IsDigitByte(*r);
  if (!digit) return false;
  DecimalRecord rec;
  ScanDecimal(q, end, &rec);
  floatExt s = RecordValue(&rec);
  // The leading field may be any size, so 90:00 is ninety minutes. A field behind another one must
  // stay below 60, or two spellings would mean the same time.
  if (nSep == 2 && m > 59) return false;
  if (nSep >= 1 && s >= 60) return false;
  floatExt v = (floatExt(h) * 60 + m) * 60 + s;
  *out = neg ? -v : v;
  return true;
}

// Days of a month of a full year.
int32 DaysInMonth(int32 year, int32 month) {
  static constexpr int32 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The time part: white space, h:m[:s[.f]], white space, an optional am or pm, white space.
bool ParseTimePart(const uInt8* p, const uInt8* end, TmRecord* tm, floatExt* fraction) {
  const uInt8 sep = TimeSep();
  while (p < end && IsWhiteByte(*p)) ++p;
  int32 h, m, s = 0;
  // Hours and minutes are both required, and the separator has to follow the hours directly. The
  // record tm is filled only at the end, so a refused text leaves it unchanged.
  if (!ReadDigits(&p, end, &h) || p >= end || *p++ != sep || !ReadDigits(&p, end, &m)) return false;
  *fraction = 0;
  if (p < end && *p == sep) {
    ++p;
    if (!ReadDigits(&p, end, &s)) return false;
    if (p < end && IsPointByte(*p)) {
      const uInt8* f = p++;
      while (p < end && IsDigitByte(*p)) ++p;
      DecimalRecord rec;
      // The text handed over begins at the point itself, so the value is the fraction alone: .25
      // gives 0.25, and a point without digits gives 0.
      ScanDecimal(f, p, &rec);
      *fraction = RecordValue(&rec);
    }
  }
  while (p < end && IsWhiteByte(*p)) ++p;
  int32 half = 0;  // 1 am, 2 pm
  if (MatchWord(p, end, "am")) half = 1;
  else if (MatchWord(p, end, "pm")) half = 2;
  if (half != 0) p += 2;
  while (p < end && IsWhiteByte(*p)) ++p;
  if (p != end || m > 59 || s > 59) return false;
  if (half == 0) {
    if (h > 23) return false;
  } else {
    if (h < 1 || h > 12) return false;
    // On the 12-hour clock 12 stands for 0, so 12 am is hour 0 and 12 pm is hour 12. This is why
    // hour 0 is refused when am or pm is given.
    h = h % 12 + (half == 2 ? 12 : 0);
  }
  tm->hour = h;
  tm->min = m;
  tm->sec = s;
  return true;
}

// The date part: two or three numbers separated by the date separator, ordered by the flags of
// the format (g & 32) or else by the preferences.
bool ParseDatePart(const uInt8* p, const uInt8* end, int32 g, TmRecord* tm) {
  // With two numbers the year stays the one already in tm, so the caller has to fill tm
  // beforehand. It is changed only after the whole date has been accepted.
  const uInt8 sep = DateSep();
  while (p < end && IsWhiteByte(*p)) ++p;
  int32 n[3];
  int32 count = 0;
  for (;;) {
    if (!ReadDigits(&p, end, &n[count])) return false;
    ++count;
    if (count == 3 || p >= end || *p != sep) break;
    ++p;
  }
  while (p < end && IsWhiteByte(*p)) ++p;
  if (p != end || count < 2) return false;
  // The format's own flags decide the order only if it shows a date. Otherwise the user's
  // preferences apply.
  bool formatDate = (g & 32) != 0;
  bool yearFirst = formatDate ? (g & 256) != 0 : gDateTimePrefs.yearFirst != 0;
  bool dayFirst = formatDate ? (g & 64) != 0 : gDateTimePrefs.dateDayFirst != 0;
  int32 year = tm->year + 1900;
  // dm points at the day and month pair. For 24/3/15 with the year first it moves on by one, and
  // the result is 2024, month 3, day 15 unless the day comes first.
  const int32* dm = n;
  if (count == 3) {
    if (yearFirst) {
      year = n[0];
      dm = n + 1;
    } else {
      year = n[2];
    }
    if (year >= 100) {
    } else if (year >= 38) {
      year += 1900;
    } else {
      year += 2000;
    }
  }
  int32 day = dayFirst ? dm[0] : dm[1];
  int32 month = dayFirst ? dm[1] : dm[0];
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // Only days of the calendar, and only dates the 32-bit time stamp holds.
  if (year < 1904 || year > 2039 || day > DaysInMonth(year, month)) return false;
  tm->year = year - 1900;
  tm->mon = month - 1;
  tm->mday = day;
  return true;
}

// Absolute date and time under the flags g: "inf", "nan", or a time and a date in either order.
bool ParseAbsolute(const uInt8* text, int32 len, int32 g, int32 currentType, const void* current, floatExt* out) {
  if (len == 3 && EqualWord(text, text + 3, "inf")) {
    *out = std::numeric_limits<floatExt>::infinity();
    return true;
  }
  if (len == 3 && EqualWord(text, text + 3, "nan")) {
    *out = ExtNaN();
    return true;
  }
  // Supplies the date when the text has a time only: the day of the current value if there is one,
  // else today.
  uInt32 now = current != nullptr ? RoundToUInt32(double(NumToExt(currentType, current, nullptr))) : GetSecsNow();
  // The record is copied, because SecsToTm returns shared storage that the next conversion
  // overwrites. The time is then cleared, so a date alone means midnight.
  TmRecord tm = *SecsToTm(&now);
  tm.hour = tm.min = tm.sec = 0;
  const uInt8* end = text + len;
  const uInt8 *ts = nullptr, *ds = nullptr;
  for (const uInt8* q = text; q < end; ++q) {
    if (ts == nullptr && *q == TimeSep()) ts = q;
    if (ds == nullptr && *q == DateSep()) ds = q;
  }
  if (ts == nullptr && ds == nullptr) return false;
  floatExt fraction = 0;
  // Whichever separator occurs first tells which part leads the text.
  if (ds != nullptr && (ts == nullptr || ds < ts)) {
    // The date first: its numbers, then whatever follows is the time.
    const uInt8* q = text;
    while (q < end && IsWhiteByte(*q)) ++q;
    int32 dummy;
    // A trial run over up to three numbers finds where the date ends; their values are read
    // properly by ParseDatePart, which is given just that stretch.
    for (int32 i = 0; i < 3; ++i) {
      if (!ReadDigits(&q, end, &dummy)) return false;
      if (i == 2 || q >= end || *q != DateSep()) break;
      ++q;
    }
    if (!ParseDatePart(text, q, g, &tm)) return false;
    bool more = false;
    for (const uInt8* r = q; r < end; ++r) more = more || !IsWhiteByte(*r);
    if (more && !ParseTimePart(q, end, &tm, &fraction)) return false;
  } else {
    // The time first; the date, if any, starts at the digits before its separator.
    const uInt8* dateStart = end;
    if (ds != nullptr) {
      // The digits before the first date separator belong to the date, so the end of the time part
      // is found by stepping back over them.
      dateStart = ds;
      while (dateStart > text && IsDigitByte(dateStart[-1])) --dateStart;
    }
    if (!ParseTimePart(text, dateStart, &tm, &fraction)) return false;
    if (ds != nullptr && !ParseDatePart(dateStart, end, g, &tm)) return false;
  }
  uInt32 secs = TmToSecs(&tm);
  *out = floatExt(secs) + fraction;
  return true;
}

// Complex text: re, im i, re +im i, re -im i, or mag arg angle.
bool ParseComplex(const uInt8* text, int32 len, floatExt* re, floatExt* im) {
  const uInt8* p = text;
  const uInt8* end = text + len;
  floatExt a, b;
  // The first number is the real part, the imaginary part or the magnitude, and what follows it
  // decides: nothing, a single i, or the word arg. The text 1.5 -2 i gives 1.5 and -2.
  if (!ReadNumber(&p, end, &a)) return false;
  p = SkipBlanks(p, end);
  if (p == end) {
    *re = a;
    *im = 0;
    return true;
  }
  if (*p == 'i' && OnlyBlanks(p + 1, end)) {
    *re = 0;
    *im = a;
    return true;
  }
  bool polar = false;
  if (MatchWord(p, end, "arg")) {
    polar = true;
    p = SkipBlanks(p + 3, end);
  }
  // The sign between the parts is taken here so that blanks may stand on either side of it.
  // ReadNumber would accept a sign of its own as well.
  if (p < end && *p == '+') p = SkipBlanks(p + 1, end);
  bool neg = false;
  if (p < end && *p == '-') {
    neg = true;
    ++p;
  }
  if (!ReadNumber(&p, end, &b)) return false;
  if (neg) b = -b;
  p = SkipBlanks(p, end);
  if (polar) {
    // The polar form ends with the angle and takes no i. The kernel then replaces the magnitude
    // and angle in io with the real and imaginary parts.
    if (p != end) return false;
    floatExt io[2] = {a, b};
    (void)NKCallX87(PolarToCx, io, 2, 2, nullptr, 0);
    *re = io[0];
    *im = io[1];
    return true;
  }
  if (p == end || *p != 'i' || !OnlyBlanks(p + 1, end)) return false;
  *re = a;
  *im = b;
  return true;
}

}  // namespace

extern "C" {

// Finds the end of a number without computing it. Returning text itself means that there is none,
// even if blanks or a sign were passed, so callers compare the result with the start.
const uInt8* SkipNumberText(const uInt8* text, int32 len) {
  if (text == nullptr || len <= 0) return text;
  const uInt8* end = text + len;
  const uInt8* p = SkipBlanks(text, end);
  bool sign = false;
  if (p < end && (*p == '+' || *p == '-')) {
    sign = true;
    p = SkipBlanks(p + 1, end);
  }
  if (MatchWord(p, end, "inf")) return p + 3;
  // Not-a-number has no sign in number text, so with a sign in front it is not a number at all.
  if (MatchWord(p, end, "nan")) return sign ? text : p + 3;
  int32 digits = 0;
  while (p < end && IsDigitByte(*p)) ++p, ++digits;
  if (p < end && IsPointByte(*p)) {
    const uInt8* q = p + 1;
    int32 after = 0;
    while (q < end && IsDigitByte(*q)) ++q, ++after;
    // The point belongs to the number if there is a digit on at least one side: .5 and 5. both
    // count, a lone point does not.
    if (digits + after > 0) {
      p = q;
      digits += after;
    }
  }
  if (digits == 0) return text;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const uInt8* q = SkipBlanks(p + 1, end);
    if (q < end && (*q == '+' || *q == '-')) q = SkipBlanks(q + 1, end);
    // An exponent is taken only when it has a digit. In 12ex the number therefore ends before the
    // e, and the rest is left to the caller.
    if (q < end && IsDigitByte(*q)) {
      while (q < end && IsDigitByte(*q)) ++q;
      p = q;
    }
  }
  return p;
}

int64 ParseDecInt(const uInt8** text, int32 len, int32 type) { return ParseInteger(text, len, type, IntForm::kDec, 0); }
int64 ParseDecUInt(const uInt8** text, int32 len, int32 type) {
  return ParseInteger(text, len, type, IntForm::kDecUnsigned, 0);
}
int64 ParseHexInt(const uInt8** text, int32 len, int32 type) {
  return ParseInteger(text, len, type, IntForm::kRadix, 4);
}
int64 ParseOctInt(const uInt8** text, int32 len, int32 type) {
  return ParseInteger(text, len, type, IntForm::kRadix, 3);
}
int64 ParseBinInt(const uInt8** text, int32 len, int32 type) {
  return ParseInteger(text, len, type, IntForm::kRadix, 1);
}

int32 TextToExtInto(const uInt8** text, int32 len, floatExt* value) {
  *value = 0;
  if (text == nullptr || *text == nullptr || len <= 0) return 0;
  const uInt8* p = *text;
  if (!ReadNumber(&p, p + len, value)) {
    *value = 0;
    return 0;
  }
  *text = p;
  return 1;
}

// Without a number the destination still receives 0, because TextToExtInto clears the value first.
// The result tells the two cases apart.
int32 TextToNumType(const uInt8** text, int32 len, int32 type, void* dst) {
  floatExt v;
  int32 ok = TextToExtInto(text, len, &v);
  (void)ExtToNum(type, dst, v, 0);
  return ok;
}

// Parses a whole field under a format code and returns 1 if all of it was understood. What a
// failure leaves in dst differs: time, date and complex texts leave it alone, a plain real type
// receives not-a-number, and integer text keeps the value read even when something other than
// blanks follows.
int32 TextToNumeric(const uInt8* text, int32 len, int32 type, void* dst, int32 code, int32 currentType,
                    const void* current) {
  type = TypeMod16(type);
  if (text == nullptr || dst == nullptr || kNumSizes[type] == 0) return 0;
  if (len < 0) len = 0;
  const uInt8* end = text + len;
  const bool complex = IsComplex(type);
  if (!complex && code >= 200 && code <= 299) {
    floatExt v;
    if (!ParseElapsed(text, len, &v)) return 0;
    float64 d = float64(v);
    NumConvert(kNumDbl, &d, type, dst);
    return 1;
  }
  if (!complex && code >= 512 && code <= 1536) {
    floatExt v;
    if (!ParseAbsolute(text, len, code - 512, currentType, current, &v)) return 0;
    float64 d = float64(v);
    NumConvert(kNumDbl, &d, type, dst);
    return 1;
  }
  const int32 cls = kNumClasses[type];
  // A real type under one of the integer codes is read as an integer too, so a field shown in
  // hexadecimal can be typed in hexadecimal. Its value then passes through i32.
  if (cls <= kClassUnsigned || (cls == kClassFloat && code >= kFmtDec && code <= kFmtBin)) {
    const uInt8* p = text;
    int64 v;
    switch (code) {
      case kFmtUDec: v = ParseDecUInt(&p, len, type); break;
      case kFmtHex: v = ParseHexInt(&p, len, type); break;
      case kFmtOct: v = ParseOctInt(&p, len, type); break;
      case kFmtBin: v = ParseBinInt(&p, len, type); break;
      default: v = ParseDecInt(&p, len, type); break;
    }
    // The parsers leave p where it was when they find no digit, which is the sign of failure here,
    // since 0 is a valid value.
    if (p == text) return 0;
    if (cls == kClassFloat) {
      int32 w = int32(v);
      NumConvert(kNumI32, &w, type, dst);
    } else {
      memcpy(dst, &v, size_t(kNumSizes[type]));  // the low bytes: the value in the type's width
    }
    return OnlyBlanks(p, end) ? 1 : 0;
  }
  if (cls == kClassFloat) {
    const uInt8* e = SkipNumberText(text, len);
    if (e == text || !OnlyBlanks(e, end)) {
      StoreNaN(type, dst);
      return 0;
    }
    DecimalRecord rec;
    ScanDecimal(text, e, &rec);
    (void)ExtToNum(type, dst, RecordValue(&rec), 0);
    return 1;
  }
  floatExt re, im;
  if (!ParseComplex(text, len, &re, &im)) return 0;
  (void)ExtToNum(type, dst, re, im);
  return 1;
}

}  // extern "C"

// TextToExt: the value on the register stack (always exactly one value, 0.0 without a number)
// and the flag in eax, over TextToExtInto.
asm(R"(
        .intel_syntax noprefix
        .text
        .globl  _TextToExt
        .def    _TextToExt; .scl 2; .type 32; .endef
        .p2align 4
_TextToExt:
        sub     esp, 28
        lea     eax, [esp+16]
        mov     [esp+8], eax
        mov     eax, [esp+36]
        mov     [esp+4], eax
        mov     eax, [esp+32]
        mov     [esp], eax
        call    _TextToExtInto
        fld     tbyte ptr [esp+16]
        add     esp, 28
        ret
        .att_syntax prefix
)");

// -------------------------------------------------------------------------------------------------
// Escape codec

extern "C" uInt8 ParseEscapeChar(const uInt8** pos, const uInt8* end) {
  const uInt8* p = *pos;
  if (p >= end) return 0;
  uInt8 c = *p++;
  // A backslash that is the last byte stands for itself.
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
  // Hexadecimal is tried before the names, and only capitals count as digits, so B and F are
  // digits while b and f are the named codes 8 and 12. One or two digits are taken: 0D gives 13,
  // and so does D followed by a z, which is left unread. Any other character stands for itself.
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

// The reverse of ParseEscapeChar. It returns the number of bytes the form takes, and with a null
// output it only measures.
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
    // Two digits are written even for small codes, so that a digit following in the text is not
    // taken as part of the escape.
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
// The highest parameter number a positional conversion may name, and the size of the parameter
// table.
constexpr int32 kMaxParams = 10;
constexpr int32 kPathTextMax = 252;
constexpr char kPathTooLong[] = "<path too long>";
constexpr char kNotAPath[] = "<Not A Path>";

// Collects output in two ways. With a null dst it counts what would be written, without a limit,
// so a first run can measure the text. With a buffer it stops at cap and n never passes it. No
// closing zero is added; that is left to the callers.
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

// A format starts out as sequential, and the first numbered conversion turns it into a scan.
// FormatCore then lays out the arguments and runs the format again to write.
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

// The kind decides how far an argument reaches in the list: 8 bytes for a double and 4 for
// anything else. A brace modifier turns a number into a pointer to one, which is why even a real
// then takes 4.
int32 KindOf(const Conversion& c) {
  switch (c.letter) {
    case 'd':
    case 'u':
    case 'x':
    case 'o':
    case 'b':
      if (c.numType >= 0 || c.star) return kKindPointer;
      return c.isLong ? kKindLong : kKindInteger;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': return c.numType >= 0 || c.star ? kKindPointer : kKindDouble;
    case 'c': return c.isLong || c.width == 4 ? kKindLong : kKindInteger;
    case 'q':
    case 'Q': return kKindPoint;
    default: return kKindPointer;
  }
}

// Reports the fault in the format; RunPass ignores the value and returns -1 itself.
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
    // The sign has to stand before the zeros: -42 in a width of 6 becomes -00042. A width smaller
    // than the text never shortens it.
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
  // The precision limits the padding and the text together. For abc with width 5 and precision 4,
  // right alignment spends two on padding and leaves ab, while left alignment writes abc and one
  // blank.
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
  // The record is checked step by step before it is read: a valid handle, the four bytes of kind
  // and count, then for each name a length byte and as many bytes as it says.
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
    // Once a piece does not fit, n becomes -1 and stays so, which makes later pieces drop out too
    // and is the value returned.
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
    // An empty name means one level up.
    if (nl == 0) put("..", 2);
    else put(name, nl);
    // In kind 0 the first name is followed by a colon, and by a backslash too when nothing else
    // comes: C alone reads C:\, while C and Temp read C:\Temp, with that backslash coming from the
    // next name.
    if (i == 0 && kind == 0) put(count == 1 ? ":\\" : ":", count == 1 ? 2 : 1);
  }
  if (count == 0 && kind == 1) put(".", 1);
  return n;
}

int32 RunPass(Formatter& f);

}  // namespace

// Runs the format once if its conversions are sequential, and twice if they are numbered. Numbered
// arguments can't be located until the size of all earlier ones is known, so the first run only
// gathers their kinds. A malformed format returns the count written up to that point.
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
  // The numbers must run from 1 without a gap. If 1 and 3 are used but 2 is not, the size of
  // argument 2 is unknown and 3 can't be found, so the call gives up with 0.
  if (leading < used) {
    DbgPrintf("Not all parameters between 1 and %ld specified", long(leading));
    return 0;
  }
  const uInt8* a = base;
  for (int32 i = 0; i < used; ++i) {
    f.params[i].addr = a;
    // With a double as parameter 1 and a string as parameter 2, the string is found 8 bytes into
    // the list, in whatever order the format names them.
    a += f.params[i].kind == kKindDouble ? 8 : 4;
  }
  f.mode = Mode::kPositionalWrite;
  // The scan has already put the plain text out, so the count goes back to zero and the second run
  // writes over it.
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
      // Bytes from 0x80 up may begin a character of several bytes. It is copied whole, so that a
      // trailing byte that looks like % or a backslash is not taken for one.
      int32 next = TNextCharIndex(fmt, i, StandardFontNumbers[kStdAppFont]);
      if (next > len) next = len;
      o.Put(fmt + i, next - i);
      i = next;
      continue;
    }
    if (ch == '\\') {
      const uInt8* p = fmt + i;
      uInt8 b = ParseEscapeChar(&p, fmt + len);
      // An escaped line feed is written as carriage return and line feed. A raw line feed byte in
      // the format is copied as it is.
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
    // A % at the very end of the format prints as itself, like a doubled one.
    if (i + 1 >= len || fmt[i + 1] == '%') {
      o.Put('%');
      i += 2;
      continue;
    }
    // A conversion.
    ++i;
    Conversion c;
    {
      // Looks ahead with its own index: digits are a parameter number only if a $ follows.
      // Otherwise i has not moved, and the same digits are read again below as a width.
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
        // Further digits are skipped once the number is large, so the width can't overflow.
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
        // The type is a letter for the class and one for the size, and the position of the size
        // letter is added to the first type of that class: iL is the third signed type, i32. The
        // test for a zero byte is needed because strchr also finds the end of the set.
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
      // This also catches a plain conversion placed before the first numbered one. The first run
      // accepts it as sequential, and the second, now in writing mode, refuses it here.
      if (f.mode != Mode::kSequential) {
        DbgPrintf("Can't mix ANSI and %%n$ specifiers");
        return Malformed(f, "mixed parameter styles in format"), -1;
      }
      if (c.star) {
        // The star form takes its type from the argument list: one word with the type code, then
        // the pointer to the value.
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
        // One parameter may be used several times, but with the same kind each time, since its
        // kind fixes where the following parameters lie.
        if (p.kind != kKindNone && p.kind != kind) {
          DbgPrintf("Parameter %ld type info [%ld] redefined (was [%ld])", long(c.param - 1), long(kind), long(p.kind));
          return Malformed(f, "parameter redefined in format"), -1;
        }
        p.kind = kind;
        continue;  // the first pass records the kind and writes nothing
      }
      arg = p.addr;
    }

    char buf[256];
    switch (c.letter) {
      case 'd':
      case 'u':
      case 'x':
      case 'o':
      case 'b': {
        int32 code = c.letter == 'd'   ? kFmtDec
                     : c.letter == 'u' ? kFmtUDec
                     : c.letter == 'x' ? kFmtHex
                     : c.letter == 'o' ? kFmtOct
                                       : kFmtBin;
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
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': {
        int32 type = kNumDbl;
        const void* vp = arg;
        if (c.numType >= 0) {
          type = c.numType;
          vp = reinterpret_cast<const void*>(Word(arg));
        }
        // Significant digits are the precision plus one for the digit before the point. Failing
        // that they come from the width less 5, and else 7 are used, with 17 as the upper limit.
        int32 sig = c.prec >= 0 ? c.prec + 1 : c.width > 6 ? c.width - 5 : 7;
        if (sig > 17) sig = 17;
        int32 code = sig;
        if (c.letter == 'f' || c.letter == 'F') {
          int32 p = c.prec >= 0 ? c.prec : 6;
          if (p > 63) p = 63;
          // The f form gives way to the exponent form with sig digits when the value is judged too
          // long for the width, or for 18 characters if no width was given.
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
          // With a precision the search for the end stops after that many bytes, so the string
          // needs no closing zero within them. A null pointer prints as an empty string and is
          // still padded.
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
      case 'p':
      case 'P':
      case 'H': {
        const uInt8* text = nullptr;
        int32 n = 0;
        uInt32 w = Word(arg);
        // Plain p takes a string with a length byte. P and the long form of p take one with a
        // four-byte length, and H takes a handle to such a string. A null at any of these steps
        // prints as empty.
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
        // With a width of 2 or 4 that many bytes of the argument word are printed in memory order.
        // Any other width prints the first byte alone.
        if (c.width == 2 || c.width == 4) PadString(o, bytes, c.width, c);
        else o.Put(bytes[0]);
        break;
      }
      case 'q':
      case 'Q': {
        uInt32 w = Word(arg);
        char* q = buf;
        if (c.letter == 'Q') {
          *q++ = 'h';
          *q++ = 'v';
        }
        *q++ = '(';
        // The high half of the word comes first. A Point has v first in memory, so on this
        // processor the high half is h, matching the hv in front of the Q form.
        q += LongToDecStr(int16(w >> 16), q);
        *q++ = ',';
        q += LongToDecStr(int16(w & 0xFFFF), q);
        *q++ = ')';
        o.Put(buf, int32(q - buf));
        break;
      }
      case 'r':
      case 'R': {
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
      default: return Malformed(f, "unknown conversion in format"), -1;
    }
  }
  return o.n;
}

int32 CStrLen(ConstCStr s) { return s != nullptr ? int32(strlen(s)) : 0; }

}  // namespace

// No limit is put on the output, so the buffer must be large enough. Calling with a null dst
// returns the length needed, without the closing zero.
extern "C" int32 FormatToCStr(CStr dst, ConstCStr fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32 n = FormatCore(reinterpret_cast<UPtr>(dst), 0x7FFFFFFF, reinterpret_cast<const uInt8*>(fmt), CStrLen(fmt), ap);
  va_end(ap);
  if (dst != nullptr) dst[n] = 0;
  return n;
}

extern "C" int32 FormatToPasStr(PStr dst, ConstCStr fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // A length byte can't count beyond 255, so longer text is cut there.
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

// Measures the text with a null buffer, sizes the handle and formats again into it. FormatCore
// walks the arguments through its own pointer, so the same list can be passed twice. The extra
// byte is for the closing zero. With a null h a new handle is made, which the caller then owns.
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

extern "C" int32 FormatToFile(void* file, ConstCStr fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const uInt8* f = reinterpret_cast<const uInt8*>(fmt);
  int32 len = CStrLen(fmt);
  int32 n = FormatCore(nullptr, 0, f, len, ap);
  // An empty text still asks for one byte, so that a null handle means lack of memory and nothing
  // else.
  Handle h = AZNewHandle(n > 0 ? n : 1);
  int32 result = -1;
  if (h != nullptr) {
    int32 nn = FormatCore(*h, n, f, len, ap);
    int32 put = 0;
    MgErr err = FWrite(static_cast<File>(file), nn, &put, *h);
    result = err == kNoErr && put == nn ? nn : -1;
    AZDisposeHandle(h);
  }
  va_end(ap);
  return result;
}

// Appends to a string that is a four-byte length followed by its bytes. The length stored in it,
// not the size of the handle, says where the new text goes. It is updated last, so if the resize
// fails the string still reads as before.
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
  // The handle is dereferenced again after the resize, because its block may have moved.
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
  // The high half counts units of 2^32 file ticks, each 429.4967296 seconds. Converting the two
  // halves separately turns the unsigned 64-bit count into a double without going through a signed
  // type.
  return double(uInt32(t >> 32)) * 429.4967296 + double(uInt32(t)) * 1e-7;
}
}  // namespace

extern "C" uInt32 MilliTicks() { return gUseMultimediaTimer ? timeGetTime() : GetTickCount(); }

extern "C" void MilliTicksUseTimer(Bool32 on) { InterlockedExchange(&gUseMultimediaTimer, on ? 1 : 0); }

// Subtracting in unsigned arithmetic gives the right distance across the wrap of the counter: 5
// after 0xFFFFFFFB is 10. The two times must lie less than 2^31 ms apart.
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
// These are shared results: SecsToTm returns gTm, and the text functions return the two buffers,
// so the next call that uses the same one overwrites what an earlier caller still points at.
// DateString and DateTimeString share the date buffer, TimeString and TimeStringMs the time
// buffer.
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
  // The outputs already hold the fallback date at this point, so any of the failure returns below
  // leaves a usable record, and callers may ignore the result.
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
    // There are 600000000 file ticks in a minute. The system's bias is UTC minus local time, hence
    // the minus sign: with Bias 300 and DaylightBias -60, an offset of -240 minutes means that
    // daylight time applies.
    int64 offsetMin = (int64((uInt64(lft.dwHighDateTime) << 32 | lft.dwLowDateTime) - t)) / 600000000;
    *dst = offsetMin == -int64(tz.Bias + tz.DaylightBias);
  }
  return true;
}

// The stamp of local calendar fields; false when the system refuses them.
bool LocalToStamp(const SYSTEMTIME& local, uInt32* secs) {
  SYSTEMTIME utc;
  FILETIME ft;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft)) return false;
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
  // The leap day counts from March on. 1 March 2024 gives 59 + 1 - 1 + 1 = 60, counted from 0.
  tm->yday = kDaysBefore[m] + st.wDay - 1 + (m >= 2 && IsLeapYear(st.wYear) ? 1 : 0);
  tm->isdst = dst ? 1 : 0;
}

uInt32 FieldsToSecs(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second) {
  // Out-of-range fields give 0, which is also the stamp of the first second of 1904 UTC, so
  // callers can't tell the two apart. The test comes before the casts to WORD, which would fold a
  // negative number into a valid-looking one.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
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
  // This record counts months, weekdays and days of the year from 1 and holds the full year,
  // unlike TmRecord, which counts from 0 and from 1900.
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
  // Rounds to the nearest second in whole numbers, a tie going to the even one: 2.5 seconds give 2
  // and 3.5 give 4. Times up to the start of 1904 have already been answered with 0.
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
        // The fourth letter of a run is skipped, so dddd, MMMM d becomes ddd, MMM d. Runs of up to
        // three letters pass unchanged, and quoted text is kept because its letters are literal.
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
  // The system's count includes the closing zero, so one is taken off to give the length of the
  // text.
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
  // Style 0 is the system's short date, 1 its long date and 2 the shortened long date; numbers
  // outside that range are held at the nearest one.
  if (style < 0) style = 0;
  if (style > 2) style = 2;
  if (style == 2) {
    AbbreviatedDate(st, gDateText, 128);
  } else if (GetDateFormatA(LOCALE_USER_DEFAULT, style == 0 ? DATE_SHORTDATE : DATE_LONGDATE, &st, nullptr, gDateText,
                            128) <= 0) {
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
  // The date gets the first 128 bytes at most, so the blank and the time have at least as much
  // left. If the system refuses the date, n is 0 and the text begins with the blank.
  int32 n = AbbreviatedDate(st, gDateText, 128);
  gDateText[n++] = ' ';
  TimeText(st, true, gDateText + n, int32(sizeof gDateText) - n);
  return gDateText;
}

extern "C" CStr TimeStringMs(const TimeMs* t) {
  SYSTEMTIME st;
  bool dst;
  StampToLocal(t->secs, &st, &dst);
  // Eight bytes are held back for the point, the milliseconds and the closing zero that follow.
  int32 n = TimeText(st, true, gTimeText, sizeof gTimeText - 8);
  char ms[12];
  int32 k = ULongToDecStr(t->ms, ms);
  gTimeText[n++] = '.';
  // Zeros fill the milliseconds up to three digits, so 7 reads .007 and not .7.
  for (int32 z = k; z < 3; ++z) gTimeText[n++] = '0';
  memcpy(gTimeText + n, ms, size_t(k) + 1);
  return gTimeText;
}

extern "C" void TimeLock(int32) {}
extern "C" void TimeUnlock(int32) {}
