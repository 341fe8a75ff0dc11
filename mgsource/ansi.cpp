// C-library replacements: integers, ASCII classes, zero-terminated strings.
#include "ansi.h"

namespace {
// Takes an unsigned byte, so 128..255 stay positive and sort after ASCII in StrNCaseCmp;
// StrCaseCmp takes bytes as signed and sorts them first.
inline int32 Fold(uInt8 c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

extern "C" {

// Negation is done in unsigned arithmetic, where wraparound is defined; negating -2^31 as a signed
// value would overflow.
int32 Abs(int32 a) { return a < 0 ? int32(0u - uInt32(a)) : a; }

int32 ModPositive(int32 a, int32 b) {
  if (b == 0) return a;   // no remainder exists; leave the value
  if (b == -1) return 0;  // INT32_MIN % -1 traps on this processor
  int32 r = a % b;
  // The remainder takes the sign of a, so a negative one is lifted by the size of b: -7 mod 3
  // gives -1, then 2.
  if (r < 0) r += Abs(b);
  return r;
}

int32 Min(int32 a, int32 b) { return a < b ? a : b; }
int32 Max(int32 a, int32 b) { return a > b ? a : b; }

int32 IsDigit(uInt8 c) { return c >= '0' && c <= '9'; }
int32 IsAlpha(uInt8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int32 IsPunct(uInt8 c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
int32 IsLower(uInt8 c) { return c >= 'a' && c <= 'z'; }
int32 IsUpper(uInt8 c) { return c >= 'A' && c <= 'Z'; }
int32 ToLower(int32 c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
int32 ToUpper(int32 c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

int32 StrLen(ConstCStr s) {
  const char* p = s;
  while (*p) ++p;
  return int32(p - s);
}

int32 StrCat(CStr dst, ConstCStr src) {
  int32 n = StrLen(dst);
  int32 i = 0;
  // The zero is copied before it is tested, so i ends one past it: "ab" plus "cd" has n = 2 and i
  // = 3, and 4 is returned.
  do dst[n + i] = src[i];
  while (src[i++]);
  return n + i - 1;
}

CStr StrCpy(CStr dst, ConstCStr src) {
  int32 i = 0;
  do dst[i] = src[i];
  while (src[i++]);
  return dst;
}

CStr StrNCpy(CStr dst, ConstCStr src, int32 n) {
  int32 i = 0;
  // A source of n or more bytes leaves dst without a terminating zero; a shorter one is padded
  // with zeros up to n.
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

int32 StrCpyMax(CStr dst, ConstCStr src, int32 size) {
  if (size <= 0) return 0;
  int32 i = 0;
  // Stopping at size - 1 keeps a byte for the zero: size 4 and "abcdef" store "abc" and return 3.
  for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return i;
}

int32 StrCatMax(CStr dst, ConstCStr src, int32 size) {
  if (size <= 0) return 0;
  int32 n = 0;
  while (n < size && dst[n]) ++n;
  if (n == size) {  // dst was not terminated within its buffer: terminate it at the end
    dst[size - 1] = 0;
    return size - 1;
  }
  // Here n < size, so at least one byte remains and StrCpyMax can always write its terminator.
  return n + StrCpyMax(dst + n, src, size - n);
}

int32 StrCmp(ConstCStr a, ConstCStr b) {
  const uInt8* x = reinterpret_cast<const uInt8*>(a);
  const uInt8* y = reinterpret_cast<const uInt8*>(b);
  for (;; ++x, ++y) {
    // Gives 0 when both strings end together and a negative value when a is a proper prefix of b.
    if (*x == 0) return -int32(*y);
    if (*y == 0) return 1;
    if (*x != *y) return int32(*x) - int32(*y);
  }
}

int32 StrNCmp(ConstCStr a, ConstCStr b, int32 n) {
  const uInt8* x = reinterpret_cast<const uInt8*>(a);
  const uInt8* y = reinterpret_cast<const uInt8*>(b);
  for (; n > 0; --n, ++x, ++y) {
    if (*x == 0) return -int32(*y);
    if (*y == 0) return 1;
    if (*x != *y) return int32(*x) - int32(*y);
  }
  return 0;
}

int32 StrNCaseCmp(ConstCStr a, ConstCStr b, int32 n) {
  const uInt8* x = reinterpret_cast<const uInt8*>(a);
  const uInt8* y = reinterpret_cast<const uInt8*>(b);
  for (; n > 0; --n, ++x, ++y) {
    int32 cx = Fold(*x), cy = Fold(*y);
    if (cx == 0) return -cy;
    if (cy == 0) return 1;
    if (cx != cy) return cx - cy;
  }
  return 0;
}

int32 StrCaseCmp(ConstCStr a, ConstCStr b) {
  // Bytes as signed values: 128..255 are negative, are not folded and sort before ASCII.
  for (;; ++a, ++b) {
    int32 cx = ToLower(int8(*a)), cy = ToLower(int8(*b));
    if (cx != cy) return cx - cy;
    if (cx == 0) return 0;
  }
}

int32 BlockCompare(const void* a, const void* b, int32 n) {
  const uInt8* x = static_cast<const uInt8*>(a);
  const uInt8* y = static_cast<const uInt8*>(b);
  // Zero bytes do not end the comparison; n of 0 or less compares equal.
  for (int32 i = 0; i < n; ++i)
    if (x[i] != y[i]) return int32(x[i]) - int32(y[i]);
  return 0;
}

}  // extern "C"
