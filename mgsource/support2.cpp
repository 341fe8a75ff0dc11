// Support manager, second half: strings and string lists, line ends, start-up and special
// values, geometry, reference and long-string lists, byte order, sort and search.
#include "support2.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "ansi.h"
#include "bigend.h"
#include "dbgtools.h"
#include "memory.h"
#include "numkernel.h"
#include "support.h"

extern "C" {
// The line end CR LF as an LStr in an AZ handle. It stays null until SupportInit has allocated it.
LStrHandle gSupportEOLString = nullptr;
// These nine values are zero until SupportInit reaches SetSpecialValues, so nothing may read them
// before start-up has succeeded.
float32 gSglPlusInf, gSglMinusInf, gSglNaN;
float64 gDblPlusInf, gDblMinusInf, gDblNaN;
floatExt gExtPlusInf, gExtMinusInf, gExtNaN;
}

namespace {
int32 gProcessNumber = 0;
uInt8 gTempPStr[256];  // CStrToTempPasStr's buffer; user-interface thread only

// Folds the ASCII letters A to Z only; other bytes keep their value. The int32 result lets
// CompareBytes subtract two of them without wrapping.
inline int32 Fold(uInt8 c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Copies the bit pattern byte by byte, which avoids reading one type through a pointer to another.
// If T is larger than Bits, the remaining bytes stay zero.
template <typename T, typename Bits> T FromBits(Bits b) {
  static_assert(sizeof(T) >= sizeof(Bits));
  T v{};
  std::memcpy(&v, &b, sizeof b);
  return v;
}

// Builds an x87 extended value: the 64-bit mantissa comes first in memory, then the word with sign
// and exponent. Zeroing raw gives any padding bytes of floatExt a fixed value.
floatExt ExtFromParts(uInt16 word, uInt64 mant) {
  uInt8 raw[sizeof(floatExt)] = {};
  std::memcpy(raw, &mant, 8);
  std::memcpy(raw + 8, &word, 2);
  floatExt v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}

void SetSpecialValues() {
  gSglPlusInf = FromBits<float32>(uInt32(0x7F800000));
  gSglMinusInf = FromBits<float32>(uInt32(0xFF800000));
  gSglNaN = FromBits<float32>(uInt32(0xFFFFFFFF));
  gDblPlusInf = FromBits<float64>(uInt64(0x7FF0000000000000ull));
  gDblMinusInf = FromBits<float64>(uInt64(0xFFF0000000000000ull));
  gDblNaN = FromBits<float64>(uInt64(0xFFFFFFFFFFFFFFFFull));
  // The extended format stores the leading mantissa bit explicitly, so an infinity needs bit 63
  // set. The single and double patterns above have no such bit.
  gExtPlusInf = ExtFromParts(0x7FFF, uInt64(1) << 63);
  gExtMinusInf = ExtFromParts(0xFFFF, uInt64(1) << 63);
  gExtNaN = ExtFromParts(0x7FFF, ~uInt64(0));
}

// Both strings compared over the shorter length; the byte difference, else the length difference.
int32 CompareBytes(const uInt8* a, int32 na, const uInt8* b, int32 nb, bool fold) {
  int32 n = na < nb ? na : nb;
  for (int32 i = 0; i < n; ++i) {
    // Folding to lower case also changes the order against the characters between the two
    // alphabets. 'Z' (90) against '_' (95) gives -5 unfolded, but 122 - 95 = 27 folded.
    int32 x = fold ? Fold(a[i]) : a[i];
    int32 y = fold ? Fold(b[i]) : b[i];
    if (x != y) return x - y;
  }
  return na - nb;
}

// A negative count is read as an empty string, so the loops and copies that use this length never
// get a negative one.
inline int32 LStrLen(const LStr* s) { return s->cnt < 0 ? 0 : s->cnt; }

// ---- string lists ----

uInt32 GetU32(const void* p) {
  // The copy through memcpy works at any address, which the packed lists need, and reads the
  // number in the processor's own byte order.
  uInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutU32(void* p, uInt32 v) { std::memcpy(p, &v, 4); }

// The offset of string i of the list held in size bytes at data, or -1 when the strings run
// past the end before it. i == count gives the end of the last string.
int32 StrListOffset(const uInt8* data, int32 size, int32 i) {
  // A list is a 4-byte count followed by packed strings, each a length byte and its text. For "ab"
  // and "c" the offsets are 4 and 7, and i = 2 gives the end, 9.
  int32 off = 4;
  for (int32 k = 0; k < i; ++k) {
    // The length byte at off is about to be read, so off must lie strictly inside the block.
    if (off >= size) return -1;
    off += data[off] + 1;
  }
  // An offset equal to size is accepted because it is the proper end of a full list. Callers that
  // want to read a string there must therefore test off >= size themselves.
  if (off > size) return -1;
  return off;
}

// Checks the handle of a list editing routine; false (after the failure report) when unusable.
bool StrListHandleOK(Handle h, int32* size, int32* count) {
  if (h == nullptr || *h == nullptr) {
    MG_FAILURE("bad string list handle");
    return false;
  }
  *size = AZGetHandleSize(h);
  // A block too small for the count is refused without a failure report, unlike a null handle.
  if (*size < 4) return false;
  *count = int32(GetU32(*h));
  // A negative stored count is treated as an empty list; the handle itself is not changed here.
  if (*count < 0) *count = 0;
  return true;
}

// ---- line ends ----

int32 ZoneSize(Handle h, int32 inAZ) { return inAZ ? AZGetHandleSize(h) : DZGetHandleSize(h); }
// inAZ must name the zone that h was allocated in, here and in ZoneSize, since it alone selects
// which manager's routine is called.
MgErr ZoneResize(Handle h, int32 size, int32 inAZ) {
  return inAZ ? AZSetHandleSize(h, size) : DZSetHandleSize(h, size);
}
inline bool IsEOL(uInt8 c) { return c == 13 || c == 10; }

// ---- geometry ----

// a * b / c with products in 32 bits (wrapping as the processor does) and a truncating
// division; a zero divisor gives 0 and -1 does not trap.
int32 MulDiv32(int32 a, int32 b, int32 c) {
  int32 p = int32(uInt32(a) * uInt32(b));
  if (c == 0) return 0;
  // -2^31 / -1 has no 32-bit quotient and would trap in the divide instruction. The unsigned
  // negation returns -2^31 for it and the plain negative for other values.
  if (c == -1) return int32(0u - uInt32(p));
  return p / c;
}

// Limits a mapped coordinate before PointMap narrows it to 16 bits.
int32 HoldMapped(int32 x) { return x < -kMapCoordLimit ? -kMapCoordLimit : (x > kMapCoordLimit ? kMapCoordLimit : x); }

// Floor division; a zero divisor gives 0.
int32 FloorDiv(int32 a, int32 b) {
  if (b == 0) return 0;
  // The C++ division truncates towards zero, so the quotient is lowered by one when there is a
  // remainder and the signs differ: -7 / 2 gives -3, then -4. Working in 64 bits keeps -2^31 / -1
  // from trapping.
  int64 q = int64(a) / b;
  if ((int64(a) % b != 0) && ((a < 0) != (b < 0))) --q;
  return int32(q);
}

// A double truncated to an i32, held in range; NaN gives 0.
int32 TruncToInt32(float64 x) {
  // NaN is the only value unequal to itself. It must be caught first, because both range tests
  // below are false for it and the cast would then be undefined.
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return int32(x);
}

// ---- reference lists ----

bool RefListOK(Handle h, int32* size, int32* count) {
  if (h == nullptr || *h == nullptr) {
    MG_FAILURE("bad reference list handle");
    return false;
  }
  *size = AZGetHandleSize(h);
  if (*size < 4) {
    MG_FAILURE("reference list too small");
    return false;
  }
  int32 n = int32(GetU32(*h));
  // A reference list is a 4-byte count followed by 32-bit entries, and the block may have spare
  // room. A block of 32 bytes holds up to (32 - 4) / 4 = 7 entries.
  int32 cap = (*size - 4) / 4;
  if (n < 0 || n > cap) {
    MG_FAILURE("reference list count exceeds its handle");
    return false;
  }
  *count = n;
  return true;
}
// The pointer goes into the handle's block, so it must be fetched again after any resize.
inline uInt32* RefEntries(Handle h) { return reinterpret_cast<uInt32*>(*h + 4); }

// ---- sort ----

// Kept for the duration of one sort.
int32 gSortSize = 0;
// SortArray sets this and gSortSize, and the helpers below read them instead of taking parameters.
// A compare procedure must therefore not call SortArray itself, and two sorts must not run at the
// same time.
CompareProc gSortCompare = nullptr;

void SwapElements(uInt8* a, uInt8* b) {
  int32 n = gSortSize;
  // The widest unit that divides the element size is used: 12 bytes go as three words, 6 as three
  // half words, 5 byte by byte. Both sides are read before either is written, so swapping an
  // element with itself is harmless.
  if ((n & 3) == 0) {
    for (int32 i = 0; i < n; i += 4) {
      uInt32 x, y;
      std::memcpy(&x, a + i, 4);
      std::memcpy(&y, b + i, 4);
      std::memcpy(a + i, &y, 4);
      std::memcpy(b + i, &x, 4);
    }
  } else if ((n & 1) == 0) {
    for (int32 i = 0; i < n; i += 2) {
      uInt16 x, y;
      std::memcpy(&x, a + i, 2);
      std::memcpy(&y, b + i, 2);
      std::memcpy(a + i, &y, 2);
      std::memcpy(b + i, &x, 2);
    }
  } else {
    for (int32 i = 0; i < n; ++i) {
      uInt8 t = a[i];
      a[i] = b[i];
      b[i] = t;
    }
  }
}

inline bool Greater(const uInt8* a, const uInt8* b) { return gSortCompare(a, b) > 0; }

// Orders first, middle and last; returns middle.
uInt8* MedianOfThree(uInt8* first, uInt8* last) {
  // Dividing by the element size before halving keeps middle on an element boundary. With four
  // elements the distance is 3, and 3 / 2 = 1 selects the second one.
  uInt8* middle = first + uInt32(last - first) / uInt32(gSortSize) / 2 * uInt32(gSortSize);
  if (Greater(first, middle)) SwapElements(first, middle);
  if (Greater(first, last)) SwapElements(first, last);
  if (Greater(middle, last)) SwapElements(middle, last);
  return middle;
}

// SortArray goes on with the smaller part, about half of the range at most, and stacks the other.
// A 31-bit count thus needs roughly 30 pending ranges, which is below this depth.
constexpr int32 kSortStackDepth = 49;

}  // namespace

extern "C" {

// ---------------------------------------------------------------- start-up

MgErr SupportInit() {
  // The remainder keeps the number within 0 to 9999, so two processes can get the same one.
  gProcessNumber = int32(GetCurrentProcessId() % 10000);
  FPUInit();
  PowersOfTenInit();
  // A second call keeps the existing string. The 6 bytes are the 4-byte count and the two
  // characters; if they cannot be had, start-up ends here, before the special values are set.
  if (gSupportEOLString == nullptr) {
    Handle h = AZNewHandle(6);
    if (h == nullptr) return kErrMemFull;
    LStr* s = reinterpret_cast<LStr*>(*h);
    s->cnt = 2;
    s->str[0] = 13;
    s->str[1] = 10;
    gSupportEOLString = reinterpret_cast<LStrHandle>(h);
  }
  SetSpecialValues();
  return GetDecimalPoint();
}

int32 SupportProcessNumber() { return gProcessNumber; }

// ---------------------------------------------------------------- PStr

PStr PasStrCopy(PStr dst, ConstPStr src) {
  // The length byte is copied along with the text, hence the + 1. memmove allows the two strings
  // to overlap.
  std::memmove(dst, src, size_t(src[0]) + 1);
  return dst;
}

int32 PasStrAppend(PStr dst, ConstPStr src) {
  int32 have = dst[0];
  int32 add = src[0];
  // Text beyond 255 bytes is dropped without an error: appending 10 bytes to a string of 250 takes
  // 5 and returns 255.
  if (add > 255 - have) add = 255 - have;
  std::memmove(dst + 1 + have, src + 1, size_t(add));
  dst[0] = uInt8(have + add);
  return have + add;
}

// n is the size of dst including the length byte. With n = 4, "hello" becomes "hel": 4 bytes are
// copied, and the copied length byte 5 is then replaced by 3. Below 1, dst is left untouched.
PStr PasStrCopyMax(PStr dst, ConstPStr src, int32 n) {
  if (n < 1) return dst;
  int32 count = src[0] + 1;
  if (n < count) count = n;
  std::memmove(dst, src, size_t(count));
  dst[0] = uInt8(count - 1);
  return dst;
}

int32 PasStrCompare(ConstPStr a, ConstPStr b) {
  if (a == b) return 0;
  return CompareBytes(a + 1, a[0], b + 1, b[0], false);
}

int32 PasStrCompareNoCase(ConstPStr a, ConstPStr b) {
  if (a == b) return 0;
  return CompareBytes(a + 1, a[0], b + 1, b[0], true);
}

// Takes pointers to PStr pointers, not to the strings, so it suits SortArray or BinarySearch over
// an array of PStr pointers.
int32 PasStrHandleCompare(const void* pa, const void* pb) {
  return PasStrCompare(*static_cast<const ConstPStr*>(pa), *static_cast<const ConstPStr*>(pb));
}

int32 PasStrHandleCompareNoCase(const void* pa, const void* pb) {
  return PasStrCompareNoCase(*static_cast<const ConstPStr*>(pa), *static_cast<const ConstPStr*>(pb));
}

// dst needs src[0] + 1 bytes, at most 256. Zero bytes inside the text are copied too, so the
// returned length can be greater than what strlen would find.
int32 PasStrToCStr(ConstPStr src, CStr dst) {
  int32 n = src[0];
  std::memmove(dst, src + 1, size_t(n));
  dst[n] = 0;
  return n;
}

// dstSize includes the closing zero: 5 characters into a size of 4 store 3 and the zero. A size of
// 0 or less writes nothing, not even the zero.
int32 PasStrToCStrMax(ConstPStr src, CStr dst, int32 dstSize) {
  if (dstSize <= 0) return 0;
  int32 n = src[0];
  if (n > dstSize - 1) n = dstSize - 1;
  std::memmove(dst, src + 1, size_t(n));
  dst[n] = 0;
  return n;
}

// Text beyond 255 characters is dropped. The length is found before anything moves and the length
// byte is written last, so src and dst may be the same buffer.
int32 CStrToPasStr(ConstCStr src, PStr dst) {
  int32 n = 0;
  while (n < 255 && src[n]) ++n;
  std::memmove(dst + 1, src, size_t(n));
  dst[0] = uInt8(n);
  return n;
}

// The result is valid only until the next call, which overwrites the same buffer; copy it to keep
// it.
PStr CStrToTempPasStr(ConstCStr src) {
  CStrToPasStr(src, gTempPStr);
  return gTempPStr;
}

int32 LongStrToPasStr(const LStr* src, PStr dst) {
  int32 n = LStrLen(src);
  if (n > 255) n = 255;
  std::memmove(dst + 1, src->str, size_t(n));
  dst[0] = uInt8(n);
  return n;
}

// Nothing is resized here: dst must already have room for the 4-byte count and src[0] bytes of
// text.
int32 PasStrToLongStr(ConstPStr src, LStr* dst) {
  int32 n = src[0];
  std::memmove(dst->str, src + 1, size_t(n));
  dst->cnt = n;
  return n;
}

// Line feeds (10) become blanks as well as tabs (9). The loop starts at 1 because byte 0 is the
// length, which may itself be 9 or 10.
void PasStrTabsToBlanks(PStr s) {
  for (int32 i = 1; i <= s[0]; ++i)
    if (s[i] == 10 || s[i] == 9) s[i] = ' ';
}

// ---------------------------------------------------------------- LStr

void LongStrToUpper(LStrHandle h) {
  if (h == nullptr || *h == nullptr) return;
  LStr* s = *h;
  for (int32 i = 0, n = LStrLen(s); i < n; ++i) s->str[i] = uInt8(ToUpper(s->str[i]));
}

void LongStrToLower(LStrHandle h) {
  if (h == nullptr || *h == nullptr) return;
  LStr* s = *h;
  for (int32 i = 0, n = LStrLen(s); i < n; ++i) s->str[i] = uInt8(ToLower(s->str[i]));
}

int32 LongStrCompare(const LStr* a, const LStr* b) {
  if (a == b) return 0;
  return CompareBytes(a->str, LStrLen(a), b->str, LStrLen(b), false);
}

int32 LongStrCompareNoCase(const LStr* a, const LStr* b) {
  if (a == b) return 0;
  return CompareBytes(a->str, LStrLen(a), b->str, LStrLen(b), true);
}

// ---------------------------------------------------------------- string lists

int32 StrListSize(const void* list) {
  // The walk has no block size to check against, so the list must already be well formed;
  // StrListValidate makes that check for data of known size.
  const uInt8* p = static_cast<const uInt8*>(list);
  int32 count = int32(GetU32(p));
  int32 size = 4;
  for (int32 k = 0; k < count; ++k) size += p[size] + 1;
  return size;
}

// The size in bytes decides first, so this is not an alphabetical order: a list holding "b" (6
// bytes) comes before one holding "aa" (7 bytes).
int32 StrListCompare(const void* a, const void* b) {
  int32 na = StrListSize(a), nb = StrListSize(b);
  if (na != nb) return na - nb;
  return BlockCompare(a, b, na);
}

// Checks that the counted strings lie within size bytes. Extra bytes after the last string are
// accepted.
MgErr StrListValidate(const void* list, int32 size) {
  if (list == nullptr || size < 4) return kErrBadArg;
  const uInt8* p = static_cast<const uInt8*>(list);
  int32 count = int32(GetU32(p));
  if (count < 0 || count > size - 4) return kErrBadArg;  // every string takes at least a byte
  return StrListOffset(p, size, count) < 0 ? kErrBadArg : kNoErr;
}

// An index below 0 inserts at the front and one beyond the count at the end. Inserting "b" at 1
// into "a", "c" (8 bytes) finds offset 6, grows the block to 10 and moves 2 bytes from 6 to 8.
MgErr StrListInsert(Handle h, ConstPStr s, int32 i) {
  int32 size, count;
  if (s == nullptr) {
    MG_FAILURE("null string");
    return kErrBadArg;
  }
  if (!StrListHandleOK(h, &size, &count)) return kErrBadArg;
  if (i < 0) i = 0;
  if (i > count) i = count;
  int32 off = StrListOffset(*h, size, i);
  if (off < 0) return kErrBadArg;
  int32 add = s[0] + 1;
  // s may lie inside the list itself: keep a copy across the resize.
  uInt8 str[256];
  std::memcpy(str, s, size_t(add));
  // Nothing in the list has changed up to this point, so a failed resize leaves it intact. The
  // block may move, which is why *h is read again below.
  MG_TRY(AZSetHandleSize(h, size + add));
  MoveBlock(*h + off, *h + off + add, size - off);
  std::memcpy(*h + off, str, size_t(add));
  PutU32(*h, uInt32(count + 1));
  return kNoErr;
}

// An index out of range is held to the first or last string, so a nonempty list always loses one
// unless an error is returned.
MgErr StrListDelete(Handle h, int32 i) {
  int32 size, count;
  if (!StrListHandleOK(h, &size, &count)) return kErrBadArg;
  if (count == 0) return kNoErr;  // nothing to delete
  if (i < 0) i = 0;
  if (i > count - 1) i = count - 1;
  int32 off = StrListOffset(*h, size, i);
  // StrListOffset checks only the strings before i. This confirms that string i has its length
  // byte and its whole text inside the block.
  if (off < 0 || off >= size || (*h)[off] + 1 > size - off) return kErrBadArg;
  int32 len = (*h)[off] + 1;
  // The gap is closed and the count lowered before the block shrinks, because shrinking first
  // would cut off the tail. If the resize reports an error, the string has already been removed.
  MoveBlock(*h + off + len, *h + off, size - off - len);
  PutU32(*h, uInt32(count - 1));
  return AZSetHandleSize(h, size - len);
}

MgErr StrListSet(Handle h, ConstPStr s, int32 i) {
  int32 size, count;
  if (s == nullptr) {
    MG_FAILURE("null string");
    return kErrBadArg;
  }
  if (!StrListHandleOK(h, &size, &count)) return kErrBadArg;
  if (count == 0) return StrListInsert(h, s, 0);  // an empty list gets its first string
  if (i < 0) i = 0;
  if (i > count - 1) i = count - 1;
  int32 off = StrListOffset(*h, size, i);
  if (off < 0 || off >= size || (*h)[off] + 1 > size - off) return kErrBadArg;
  // s may point into this list, and the moves below would overwrite it, so it is copied first.
  uInt8 str[256];
  std::memcpy(str, s, size_t(s[0]) + 1);
  int32 oldLen = (*h)[off] + 1, newLen = str[0] + 1;
  int32 delta = newLen - oldLen;
  int32 tail = off + oldLen;
  // A longer string needs the block grown before the tail moves up; a shorter one needs the tail
  // moved down before the block shrinks. Replacing "abc" by "a" gives delta 2 - 4 = -2.
  if (delta > 0) {
    MG_TRY(AZSetHandleSize(h, size + delta));
    MoveBlock(*h + tail, *h + tail + delta, size - tail);
    std::memcpy(*h + off, str, size_t(newLen));
  } else if (delta < 0) {
    std::memcpy(*h + off, str, size_t(newLen));
    MoveBlock(*h + tail, *h + tail + delta, size - tail);
    return AZSetHandleSize(h, size + delta);
  } else {
    std::memcpy(*h + off, str, size_t(newLen));
  }
  return kNoErr;
}

// Returns a pointer into the handle's block, valid only until the list is edited or the block
// moves. An index out of range gives the first or last string; only an empty or unusable list
// gives null.
PStr StrListGet(Handle h, int32 i) {
  int32 size, count;
  if (!StrListHandleOK(h, &size, &count)) return nullptr;
  if (count == 0) return nullptr;
  if (i < 0) i = 0;
  if (i > count - 1) i = count - 1;
  int32 off = StrListOffset(*h, size, i);
  if (off < 0 || off >= size || (*h)[off] + 1 > size - off) return nullptr;
  return *h + off;
}

void StrListEmpty(Handle h) {
  if (h == nullptr || *h == nullptr) {
    MG_FAILURE("bad string list handle");
    return;
  }
  // Shrinking or keeping a handle of at least 5 bytes cannot fail; growing one can.
  if (AZSetHandleSize(h, 5) != kNoErr) return;
  // An emptied list holds one empty string, not none: count 1 and a zero length byte, 5 bytes in
  // all.
  PutU32(*h, 1);
  (*h)[4] = 0;
}

// ---------------------------------------------------------------- line ends

MgErr TextEOLToCRLF(Handle h, int32 offset, int32 inAZ) {
  if (h == nullptr || *h == nullptr) {
    MG_FAILURE("bad text handle");
    return kErrBadArg;
  }
  int32 size = ZoneSize(h, inAZ);
  if (offset < 0 || offset > size) return kErrBadArg;
  // Counts the line ends of a single byte, each of which needs one more byte. CR LF and LF CR are
  // pairs, while two equal bytes are two line ends: LF, "b", CR LF counts one single.
  int32 singles = 0;
  for (int32 i = offset; i < size;) {
    uInt8 c = (*h)[i];
    if (!IsEOL(c)) {
      ++i;
    } else if (i + 1 < size && IsEOL((*h)[i + 1]) && (*h)[i + 1] != c) {
      i += 2;
    } else {
      ++singles;
      ++i;
    }
  }
  if (singles == 0) {
    // Only pairs: each becomes CR LF in place.
    for (int32 i = offset; i < size;) {
      uInt8 c = (*h)[i];
      if (IsEOL(c)) {
        (*h)[i] = 13;
        (*h)[i + 1] = 10;
        i += 2;
      } else {
        ++i;
      }
    }
    return kNoErr;
  }
  // Tested by subtraction, because size + singles could itself overflow.
  if (singles > 0x7FFFFFFF - size) return kErrMemFull;
  MG_TRY(ZoneResize(h, size + singles, inAZ));
  // Rewrite from the end towards the start, reading the old text at its old place.
  uInt8* t = *h;
  int32 r = size;            // one past the next byte to read
  int32 w = size + singles;  // one past the next byte to write
  // Read backwards, a run of line-end bytes splits into the same number of line ends as read
  // forwards (pairs never span two equal bytes), so the output fills exactly the grown block
  // and the writer never passes a byte not yet read.
  while (r > offset) {
    uInt8 c = t[r - 1];
    if (!IsEOL(c)) {
      t[--w] = c;
      --r;
    } else {
      // The offset bound keeps a byte before offset from being joined into a pair. CR LF CR read
      // backwards is LF CR and then CR, two line ends just as when read forwards.
      if (r - 1 > offset && IsEOL(t[r - 2]) && t[r - 2] != c) r -= 2;
      else r -= 1;
      // The output is filled from the end, so LF is stored before CR.
      t[--w] = 10;
      t[--w] = 13;
    }
  }
  return kNoErr;
}

MgErr TextNormalizeEOL(Handle h, int32 offset, int32 inAZ) {
  if (h == nullptr || *h == nullptr) {
    MG_FAILURE("bad text handle");
    return kErrBadArg;
  }
  int32 size = ZoneSize(h, inAZ);
  if (offset < 0 || offset > size) return kErrBadArg;
  uInt8* t = *h;
  // The write index never passes the read index, since each step reads at least as many bytes as
  // it writes. The text can therefore be rewritten in place.
  int32 w = offset;
  for (int32 r = offset; r < size;) {
    uInt8 c = t[r];
    if (IsEOL(c)) {
      if (r + 1 < size && IsEOL(t[r + 1]) && t[r + 1] != c) r += 2;
      else r += 1;
      // Each line end, single or pair, becomes one LF. Only pairs shorten the text, so without
      // them the handle needs no resize.
      t[w++] = 10;
    } else {
      t[w++] = c;
      ++r;
    }
  }
  if (w == size) return kNoErr;
  return ZoneResize(h, w, inAZ);
}

// ---------------------------------------------------------------- points and rectangles

void PointAdd(Point p, Point* dst) {
  dst->v = int16(dst->v + p.v);
  dst->h = int16(dst->h + p.h);
}

void PointSub(Point p, Point* dst) {
  dst->v = int16(dst->v - p.v);
  dst->h = int16(dst->h - p.h);
}

void PointToGridCell(Point p, const Rect* cell, Point* dst) {
  int32 width = cell->right - cell->left, height = cell->bottom - cell->top;
  // cell is the rectangle of grid cell (0, 0). Floor division puts points left of it into cell -1
  // rather than 0: with left 10 and width 20, h = 5 gives -5 / 20 = -1 and h = 35 gives 1.
  dst->h = int16(FloorDiv(p.h - cell->left, width));
  dst->v = int16(FloorDiv(p.v - cell->top, height));
}

void RectSet(Rect* r, int32 left, int32 top, int32 right, int32 bottom) {
  r->top = int16(top);
  r->left = int16(left);
  r->bottom = int16(bottom);
  r->right = int16(right);
}

void LongRectSet(LongRect* r, int32 left, int32 top, int32 right, int32 bottom) {
  r->top = top;
  r->left = left;
  r->bottom = bottom;
  r->right = right;
}

void RectCenterOn(Rect* r, int32 h, int32 v, int32 width, int32 height) {
  // An odd size puts the extra unit to the right or bottom: h = 50 with width 5 gives left 48 and
  // right 53.
  int32 left = h - FloorDiv(width, 2), top = v - FloorDiv(height, 2);
  r->left = int16(left);
  r->right = int16(left + width);
  r->top = int16(top);
  r->bottom = int16(top + height);
}

int32 RectHeight(const Rect* r) { return r->bottom - r->top; }
int32 RectWidth(const Rect* r) { return r->right - r->left; }
// Subtracting as unsigned makes a difference beyond 32 bits wrap instead of being a signed
// overflow.
int32 LongRectHeight(const LongRect* r) { return int32(uInt32(r->bottom) - uInt32(r->top)); }
int32 LongRectWidth(const LongRect* r) { return int32(uInt32(r->right) - uInt32(r->left)); }

// Positive amounts shrink the rectangle and negative ones enlarge it. Nothing stops the edges from
// crossing, so a large inset leaves a rectangle that RectIsEmpty reports as empty.
void RectInset(Rect* r, int32 dh, int32 dv) {
  r->top = int16(r->top + dv);
  r->bottom = int16(r->bottom - dv);
  r->left = int16(r->left + dh);
  r->right = int16(r->right - dh);
}

void RectOffset(Rect* r, int32 dh, int32 dv) {
  r->top = int16(r->top + dv);
  r->bottom = int16(r->bottom + dv);
  r->left = int16(r->left + dh);
  r->right = int16(r->right + dh);
}

void LongRectOffset(LongRect* r, int32 dh, int32 dv) {
  r->top = int32(uInt32(r->top) + uInt32(dv));
  r->bottom = int32(uInt32(r->bottom) + uInt32(dv));
  r->left = int32(uInt32(r->left) + uInt32(dh));
  r->right = int32(uInt32(r->right) + uInt32(dh));
}

// Intersection of two rectangles of either width; an empty result keeps its corner.
extern "C++" {
namespace {
template <typename R> int32 SectOf(const R* a, const R* b, R* dst) {
  // The result is built in a local, so dst may be the same rectangle as a or b. Spans 0..10 and
  // 20..30 give left 20 and right 10; right is then raised to 20 and the answer is 0.
  R r;
  r.top = a->top > b->top ? a->top : b->top;
  r.left = a->left > b->left ? a->left : b->left;
  r.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
  r.right = a->right < b->right ? a->right : b->right;
  int32 result = 1;
  if (!(r.left < r.right && r.top < r.bottom)) {
    result = 0;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
  }
  if (dst) *dst = r;
  return result;
}
}  // namespace
}

int32 RectSect(const Rect* a, const Rect* b, Rect* dst) { return SectOf(a, b, dst); }

int32 LongRectSect(const LongRect* a, const LongRect* b, LongRect* dst) { return SectOf(a, b, dst); }

int32 RectEqual(const Rect* a, const Rect* b) {
  return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

int32 RectIsEmpty(const Rect* r) { return r->left >= r->right || r->bottom <= r->top; }

void RectCenter(const Rect* r, Point* dst) {
  // The shift rounds down for negative sums too: edges -3 and 0 give -2, where a division by 2
  // would give -1.
  dst->h = int16((r->left + r->right) >> 1);
  dst->v = int16((r->top + r->bottom) >> 1);
}

// Each edge moves by its own difference between a and b, so r changes size as well as place when a
// and b differ in size.
void RectMoveByDelta(const Rect* a, const Rect* b, Rect* r) {
  r->top = int16(r->top + (b->top - a->top));
  r->left = int16(r->left + (b->left - a->left));
  r->bottom = int16(r->bottom + (b->bottom - a->bottom));
  r->right = int16(r->right + (b->right - a->right));
}

int32 RectHasPoint(Point p, const Rect* r) {
  // Left and top belong to the rectangle, right and bottom do not. RectPinPoint and
  // PointDistToRect follow the same rule.
  return r->left <= p.h && p.h < r->right && r->top <= p.v && p.v < r->bottom;
}

int32 RectContainsRect(const Rect* inner, const Rect* outer) {
  return outer->left <= inner->left && inner->right <= outer->right && outer->top <= inner->top &&
         inner->bottom <= outer->bottom;
}

void RectPinPoint(Point p, const Rect* r, Point* dst) {
  // The last position inside is right - 1. For an empty rectangle PinRange has hi <= lo and
  // answers lo, so the point lands on the left edge.
  dst->h = int16(PinRange(p.h, r->left, r->right - 1));
  dst->v = int16(PinRange(p.v, r->top, r->bottom - 1));
}

void RectFromPoints(Point p1, Point p2, Rect* r) {
  r->left = p1.h < p2.h ? p1.h : p2.h;
  r->right = p1.h < p2.h ? p2.h : p1.h;
  r->top = p1.v < p2.v ? p1.v : p2.v;
  r->bottom = p1.v < p2.v ? p2.v : p1.v;
}

void RectUnion(const Rect* src, Rect* dst) {
  // Empty rectangles are left out on either side; otherwise one lying far away would stretch the
  // result to its corner.
  if (RectIsEmpty(src)) return;
  if (RectIsEmpty(dst)) {
    *dst = *src;
    return;
  }
  if (src->top < dst->top) dst->top = src->top;
  if (src->left < dst->left) dst->left = src->left;
  if (src->bottom > dst->bottom) dst->bottom = src->bottom;
  if (src->right > dst->right) dst->right = src->right;
}

void PointMap(Point* p, const Rect* src, const Rect* dst) {
  if (dst == nullptr) return;
  // Scales the distance from the source edge and adds the target edge: v = 30 from 0..100 into
  // 10..60 gives 30 * 50 / 100 + 10 = 25. A source without height maps to the target's top.
  int32 v = MulDiv32(p->v - src->top, dst->bottom - dst->top, src->bottom - src->top) + dst->top;
  int32 h = MulDiv32(p->h - src->left, dst->right - dst->left, src->right - src->left) + dst->left;
  p->v = int16(HoldMapped(v));
  p->h = int16(HoldMapped(h));
}

void RectMap(Rect* r, const Rect* src, const Rect* dst) {
  if (dst == nullptr) return;
  Point tl = {r->top, r->left}, br = {r->bottom, r->right};
  PointMap(&tl, src, dst);
  PointMap(&br, src, dst);
  // Must be taken before r is overwritten. A side that had a size keeps at least 1 when scaling
  // rounds it to nothing, while a side of zero size stays zero.
  bool hadHeight = r->bottom != r->top, hadWidth = r->right != r->left;
  r->top = tl.v;
  r->left = tl.h;
  r->bottom = br.v;
  r->right = br.h;
  if (!hadHeight) r->bottom = r->top;
  else if (r->bottom == r->top) r->bottom = int16(r->top + 1);
  if (!hadWidth) r->right = r->left;
  else if (r->right == r->left) r->right = int16(r->left + 1);
}

void RectPinInside(const Rect* bounds, Rect* r) {
  // The right and bottom edges are pinned first, so that for a rectangle larger than bounds
  // the left and top edges win.
  if (r->right > bounds->right) RectOffset(r, bounds->right - r->right, 0);
  if (r->left < bounds->left) RectOffset(r, bounds->left - r->left, 0);
  if (r->bottom > bounds->bottom) RectOffset(r, 0, bounds->bottom - r->bottom);
  if (r->top < bounds->top) RectOffset(r, 0, bounds->top - r->top);
}

// An axis that sticks out of bounds is moved in at once and its dh or dv stays 0. For an axis
// already inside, only the shift to the nearer edge is computed.
int32 RectPinInsideNearest(const Rect* bounds, Rect* r) {
  int32 dh = 0, dv = 0;
  if (r->left < bounds->left) {
    RectOffset(r, bounds->left - r->left, 0);
  } else if (r->right > bounds->right) {
    RectOffset(r, bounds->right - r->right, 0);
  } else {
    int32 toRight = bounds->right - r->right, toLeft = r->left - bounds->left;
    dh = toRight <= toLeft ? toRight : -toLeft;
  }
  if (r->top < bounds->top) {
    RectOffset(r, 0, bounds->top - r->top);
  } else if (r->bottom > bounds->bottom) {
    RectOffset(r, 0, bounds->bottom - r->bottom);
  } else {
    int32 toBottom = bounds->bottom - r->bottom, toTop = r->top - bounds->top;
    dv = toBottom <= toTop ? toBottom : -toTop;
  }
  // Only the shorter of the two shifts is made. In bounds 0..100, a rectangle at 10..30 across and
  // 60..95 down has dh = -10 and dv = 5, so it moves down 5 to the bottom edge.
  if (Abs(dv) < Abs(dh)) RectOffset(r, 0, dv);
  else RectOffset(r, dh, 0);
  return 0;
}

// Moves the centre to (0, 0) but returns only the horizontal centre it had: edges 10 and 30 become
// -10 and 10, and the result is 20.
int32 RectMoveToOrigin(Rect* r) {
  int32 dv = r->top + (r->bottom - r->top) / 2;
  int32 dh = r->left + (r->right - r->left) / 2;
  RectOffset(r, -dh, -dv);
  return dh;
}

int32 PointDistToRect(Point p, const Rect* r) {
  if (RectHasPoint(p, r)) return 0;
  int32 d = 0;
  // The distance is the sum of the horizontal and vertical steps to the nearest inside position.
  // The + 1 is there because right is already outside: with right = 10, h = 10 is 1 away.
  if (p.h < r->left) d += r->left - p.h;
  else if (p.h >= r->right) d += p.h - r->right + 1;
  if (p.v < r->top) d += r->top - p.v;
  else if (p.v >= r->bottom) d += p.v - r->bottom + 1;
  return d;
}

// The edge is moved onto the point, not past it, so a point that set the right or bottom edge
// still does not count as inside for RectHasPoint.
void RectExtendToPoint(Point p, Rect* r) {
  if (p.h < r->left) r->left = p.h;
  else if (p.h > r->right) r->right = p.h;
  if (p.v < r->top) r->top = p.v;
  else if (p.v > r->bottom) r->bottom = p.v;
}

// Answers 1 top left, 2 top right, 3 bottom right, 4 bottom left, or 0 for none. The order of the
// tests decides when several corners agree, so equal rectangles give 1.
int32 RectSharedCorner(const Rect* a, const Rect* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->top == b->top && a->left == b->left) return 1;
  if (a->bottom == b->bottom && a->left == b->left) return 4;
  if (a->bottom == b->bottom && a->right == b->right) return 3;
  if (a->top == b->top && a->right == b->right) return 2;
  return 0;
}

void RectAddRect(const Rect* src, Rect* dst) {
  dst->top = int16(dst->top + src->top);
  dst->left = int16(dst->left + src->left);
  dst->bottom = int16(dst->bottom + src->bottom);
  dst->right = int16(dst->right + src->right);
}

void RectSubRect(const Rect* src, Rect* dst) {
  dst->top = int16(dst->top - src->top);
  dst->left = int16(dst->left - src->left);
  dst->bottom = int16(dst->bottom - src->bottom);
  dst->right = int16(dst->right - src->right);
}

void RectFitAspect(const Rect* a, const Rect* bounds, Rect* dst) {
  int32 w = RectWidth(a), h = RectHeight(a);
  Point c;
  RectCenter(bounds, &c);
  // These are the amounts by which a exceeds bounds. When neither is positive, the size is kept
  // and only centred; it is never enlarged to fill bounds.
  int32 dx = w - RectWidth(bounds), dy = h - RectHeight(bounds);
  if (dx > 0 || dy > 0) {
    // The volatile store rounds the ratio to a 64-bit double, so no extra x87 precision reaches
    // the truncations below. For 200 wide by 100 high in bounds of 100 by 80, q is 0.5, dx 100 and
    // dy 20, which gives 100 by 50.
    volatile float64 q = float64(h) / float64(w);
    if (dy < dx) {
      int32 nw = w - dx;
      h = TruncToInt32(float64(h) - float64(dx) * q);
      w = nw;
    } else {
      int32 nh = h - dy;
      w = TruncToInt32(float64(w) - float64(dy) / q);
      h = nh;
    }
  }
  // Keeps very flat shapes from vanishing: 1000 by 1 reduced to a width of 100 computes a height
  // of 0.1, truncated to 0 and raised to 2.
  if (w < 2) w = 2;
  if (h < 2) h = 2;
  RectCenterOn(dst, c.h, c.v, w, h);
}

void LongRectToRect(const LongRect* src, Rect* dst) {
  // Narrowing keeps the low 16 bits and does not hold at the limits: 40000 becomes -25536.
  dst->top = int16(src->top);
  dst->left = int16(src->left);
  dst->bottom = int16(src->bottom);
  dst->right = int16(src->right);
}

void RectToLongRect(const Rect* src, LongRect* dst) {
  dst->top = src->top;
  dst->left = src->left;
  dst->bottom = src->bottom;
  dst->right = src->right;
}

// ---------------------------------------------------------------- reference lists

MgErr HObjListInsert(Handle h, uInt32 ref, int32 i) {
  int32 size, count;
  if (!RefListOK(h, &size, &count)) return kErrBadArg;
  if (i < 0) i = 0;
  if (i > count) i = count;
  // The need is the count word, the present entries and one more, rounded up to 16 bytes: with 3
  // entries in 16 bytes, 20 becomes 32. The spare room spares the next few inserts a resize.
  if (4 * count + 8 > size) MG_TRY(AZSetHandleSize(h, (4 * count + 8 + 15) & ~15));
  uInt32* e = RefEntries(h);
  MoveBlock(e + i, e + i + 1, 4 * (count - i));
  e[i] = ref;
  PutU32(*h, uInt32(count + 1));
  return kNoErr;
}

// Returns the removed reference. 0 also stands for an empty or unusable list, so it is ambiguous
// if 0 is stored as an entry.
uInt32 HObjListRemoveAt(Handle h, int32 i) {
  int32 size, count;
  if (!RefListOK(h, &size, &count)) return 0;
  if (count == 0) return 0;
  if (i < 0) i = 0;
  if (i > count - 1) i = count - 1;
  uInt32* e = RefEntries(h);
  uInt32 ref = e[i];
  MoveBlock(e + i + 1, e + i, 4 * (count - 1 - i));
  e[count - 1] = 0;
  PutU32(*h, uInt32(count - 1));
  // Shrinks by at most one 16-byte step, and only with room to spare, so alternating inserts and
  // removals need not resize each time. With 4 entries before the removal and 48 bytes, 32 < 48
  // cuts the block to 32, while 16 are in use.
  if (4 * count + 16 < size) {
    int32 newSize = (size & 15) ? (size & ~15) : size - 16;
    (void)AZSetHandleSize(h, newSize);  // a failed shrink only keeps the larger block
  }
  return ref;
}

int32 HObjListFind(Handle h, uInt32 ref) {
  int32 size, count;
  if (!RefListOK(h, &size, &count)) return -1;
  const uInt32* e = RefEntries(h);
  // Searches from the end, so a reference stored twice is found, and by HObjListRemove removed, at
  // its last place.
  for (int32 i = count - 1; i >= 0; --i)
    if (e[i] == ref) return i;
  return -1;
}

int32 HObjListRemove(Handle h, uInt32 ref) {
  int32 i = HObjListFind(h, ref);
  if (i < 0) return 0;
  HObjListRemoveAt(h, i);
  return 1;
}

int32 HObjListBringToFront(Handle h, uInt32 ref) {
  int32 i = HObjListFind(h, ref);
  if (i < 0) {
    // A null handle has already been reported by RefListOK inside the search, so only a missing
    // reference is logged here.
    if (h != nullptr && *h != nullptr) DbgPrintf("HObjListBringToFront: object not found!!!");
    return 0;
  }
  // 0 means that nothing moved, whether the reference was missing or already in front.
  if (i == 0) return 0;
  uInt32* e = RefEntries(h);
  // Moves the i entries before the reference up by one, over its old place. Bringing C forward in
  // A, B, C gives A, A, B and then C, A, B.
  MoveBlock(e, e + 1, 4 * i);
  e[0] = ref;
  return 1;
}

void HObjListCompact(Handle h) {
  int32 size, count;
  if (!RefListOK(h, &size, &count)) return;
  uInt32* e = RefEntries(h);
  // n never passes i, so the nonzero entries close up in place and keep their order.
  int32 n = 0;
  for (int32 i = 0; i < count; ++i)
    if (e[i] != 0) e[n++] = e[i];
  for (int32 i = n; i < count; ++i) e[i] = 0;
  PutU32(*h, uInt32(n));
  // Rounds the needed size up to 16 bytes: 5 entries need 24 and get 32.
  int32 want = (4 + 4 * n + 15) & ~15;
  if (want < size) (void)AZSetHandleSize(h, want);  // a failed shrink only keeps the larger block
}

// ---------------------------------------------------------------- long-string lists

MgErr LongStrListByteSwap(Handle h) {
  if (h == nullptr || *h == nullptr) {
    MG_FAILURE("bad long-string list handle");
    return kErrBadArg;
  }
  uInt32 size = uInt32(AZGetHandleSize(h));
  uInt8* p = *h;
  // Check the whole walk first, so that a bad list is refused untouched.
  if (size < 4) return kErrBadArg;
  uInt32 count = BEGet32(p);
  uInt32 pos = 4;
  for (uInt32 k = 0; k < count; ++k) {
    if (4 > size - pos) return kErrBadArg;
    uInt32 len = BEGet32(p + pos);
    pos += 4;
    // The plain length is checked before it is rounded, because len + 3 would wrap for lengths
    // near 2^32 and look small. Since pos never exceeds size, the subtraction cannot wrap.
    if (len > size - pos) return kErrBadArg;
    uInt32 padded = (len + 3) & ~3u;
    if (padded > size - pos) return kErrBadArg;
    pos += padded;
  }
  // The padded strings must fill the block exactly; left-over bytes make the list invalid.
  if (pos != size) return kErrBadArg;
  PutU32(p, count);
  pos = 4;
  for (uInt32 k = 0; k < count; ++k) {
    // Only the count and the lengths are converted, not the text. Each length is read before it is
    // overwritten, and the list must be converted only once, as this always reads big-endian.
    uInt32 len = BEGet32(p + pos);
    PutU32(p + pos, len);
    pos += 4 + ((len + 3) & ~3u);
  }
  return kNoErr;
}

LStr* LongStrListGet(const void* list, int32 i) {
  if (list == nullptr) {
    MG_FAILURE("null long-string list");
    return nullptr;
  }
  const uInt8* p = static_cast<const uInt8*>(list);
  // Reads the count and lengths in the processor's order, so a big-endian list must go through
  // LongStrListByteSwap first. No size is checked here.
  int32 count = int32(GetU32(p));
  if (i >= count) i = count - 1;
  // An empty list also ends up with i = 0 and gets the address just after the count, where there
  // is no string; callers must check the count themselves.
  if (i < 0) i = 0;
  uInt32 pos = 4;
  for (int32 k = 0; k < i; ++k) pos += 4 + ((GetU32(p + pos) + 3) & ~3u);
  return reinterpret_cast<LStr*>(const_cast<uInt8*>(p + pos));
}

// ---------------------------------------------------------------- byte order, integers

uInt32 SwapHalfWords(void* p) {
  uInt32 v = GetU32(p);
  PutU32(p, v << 16 | v >> 16);
  // Returns the old upper half, now the lower one: 0x11112222 becomes 0x22221111 and the result is
  // 0x1111.
  return v >> 16;
}

void ByteSwap16(void* p) {
  uInt8* b = static_cast<uInt8*>(p);
  uInt8 t = b[0];
  b[0] = b[1];
  b[1] = t;
}

uInt32 ByteSwap32(void* p) {
  uInt32 v = __builtin_bswap32(GetU32(p));
  PutU32(p, v);
  return v;
}

void ByteSwap64(void* p) {
  uInt8* b = static_cast<uInt8*>(p);
  // Reversing eight bytes means reversing each half and exchanging the halves. Both are read
  // before the first write.
  uInt32 lo = __builtin_bswap32(GetU32(b)), hi = __builtin_bswap32(GetU32(b + 4));
  PutU32(b, hi);
  PutU32(b + 4, lo);
}

int32 PinRange(int32 value, int32 lo, int32 hi) {
  // An empty or reversed range answers lo, which RectPinPoint relies on for empty rectangles.
  if (hi <= lo) return lo;
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

int32 RoundToMultiple(int32 value, int32 n) {
  if (n == 0) return value;  // no multiple of 0 exists
  int64 half = int64(n) / 2;
  // Adding half of n away from zero before the truncating division rounds to the nearest multiple,
  // for positive n with ties away from zero: 6 and 4 give 8 / 4 * 4 = 8, and -6 gives -8. The
  // 64-bit sum cannot overflow.
  int64 q = value >= 0 ? (int64(value) + half) / n : (int64(value) - half) / n;
  return int32(uInt32(uInt64(q * n)));
}

void SupportNoOp() {}

// ---------------------------------------------------------------- sort and search

void SortArray(void* base, int32 count, int32 elementSize, CompareProc compare) {
  if (count < 2 || elementSize <= 0 || base == nullptr || compare == nullptr) return;
  // The helpers read these two, so they must be set before the first comparison. The sort is not
  // stable: equal elements may change their order.
  gSortSize = elementSize;
  gSortCompare = compare;
  const uInt32 size = uInt32(elementSize);
  struct Range {
    uInt8* first;
    uInt8* last;
  } stack[kSortStackDepth];
  int32 depth = 0;
  uInt8* first = static_cast<uInt8*>(base);
  uInt8* last = first + uInt32(count - 1) * size;
  for (;;) {
    uInt32 n = first >= last ? (first == last ? 1 : 0) : uInt32(last - first) / size + 1;
    if (n == 2) {
      if (Greater(first, last)) SwapElements(first, last);
    } else if (n == 3) {
      MedianOfThree(first, last);
    } else if (n > 3) {
      uInt8* middle = MedianOfThree(first, last);
      // After the median step the last element is not below the pivot, so the pivot can wait next
      // to it and only the elements between first and pivot need partitioning.
      uInt8* pivot = last - size;
      SwapElements(middle, pivot);
      uInt8* i = first;
      uInt8* j = pivot;
      for (;;) {
        // The pivot stops the left cursor and the first element (not above the pivot after
        // the median step) the right one; the bounds only matter for a broken compare.
        do i += size;
        while (i < pivot && gSortCompare(i, pivot) < 0);
        do j -= size;
        while (j > first && gSortCompare(j, pivot) > 0);
        if (i >= j) break;
        SwapElements(i, j);
      }
      // The left cursor stopped at the first place of the upper part, so this swap puts the pivot
      // between the two parts. i may equal pivot here, which SwapElements allows.
      SwapElements(i, pivot);
      uInt32 leftCount = uInt32(i - first) / size, rightCount = uInt32(last - i) / size;
      // The larger part waits on the stack; the smaller one, with the pivot's place, goes next.
      if (leftCount < rightCount) {
        // A part of one element is already in order and is not stacked.
        if (rightCount > 1 && depth < kSortStackDepth) stack[depth++] = {i + size, last};
        last = i;
      } else {
        if (leftCount > 1 && depth < kSortStackDepth) stack[depth++] = {first, i - size};
        first = i;
      }
      continue;
    }
    if (depth == 0) break;
    --depth;
    first = stack[depth].first;
    last = stack[depth].last;
  }
  gSortCompare = nullptr;
}

// The array must be sorted by the same compare, which gets the key first and the element second.
// Among equal elements, whichever is hit first is returned.
int32 BinarySearch(const void* base, int32 count, int32 elementSize, const void* key, CompareProc compare) {
  const uInt8* b = static_cast<const uInt8*>(base);
  int32 lo = 0, hi = count - 1, mid = 0, c = 0;
  while (lo <= hi) {
    // Adding as unsigned keeps the sum of two large indexes from overflowing.
    mid = int32((uInt32(lo) + uInt32(hi)) >> 1);
    c = compare(key, b + uInt32(mid) * uInt32(elementSize));
    if (c == 0) return mid;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  if (count <= 0) return -1;
  // A miss returns -1 minus the place where the key belongs. For 25 in 10, 20, 30 the last probe
  // is index 2 with c < 0, giving -3, so the place is 2. An empty array gives -1, place 0.
  return c < 0 ? -1 - mid : -1 - (mid + 1);
}

}  // extern "C"
