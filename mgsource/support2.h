// Support manager, second half: PStr and LStr routines, string lists, line ends in text
// blocks, the support manager's start-up, the special floating-point values, rectangles and
// points, reference lists and long-string lists, byte order, clamping and rounding of
// integers, and the sort and binary search with caller-supplied compare procedures.
// The C-string routines are in ansi.h, the random numbers and stored extended values in math.h.
// Errors: kErrMemFull (2) and kErrWrongZone (3) from a failed resize, kErrBadArg (1) for a
// malformed list or an argument the routine cannot use.
#pragma once

#include "mgdefs.h"

// A 32-bit length followed by that many bytes, no terminator.
struct MG_PACKED LStr {
  int32 cnt;
  uInt8 str[1];
};
static_assert(offsetof(LStr, str) == 4);
using LStrPtr = LStr*;
using LStrHandle = LStr**;

// Four i16 in the order top, left, bottom, right; right and bottom are exclusive.
struct MG_PACKED Rect {
  int16 top, left, bottom, right;
};
static_assert(sizeof(Rect) == 8 && offsetof(Rect, left) == 2 && offsetof(Rect, bottom) == 4 &&
              offsetof(Rect, right) == 6);

struct MG_PACKED LongRect {
  int32 top, left, bottom, right;
};
static_assert(sizeof(LongRect) == 16 && offsetof(LongRect, left) == 4 && offsetof(LongRect, bottom) == 8 &&
              offsetof(LongRect, right) == 12);

// v then h; passed by value as one u32 with v in the low half and h in the high half.
struct MG_PACKED Point {
  int16 v, h;
};
static_assert(sizeof(Point) == 4 && offsetof(Point, h) == 2);

// Coordinates produced by mapping between rectangles are held within this range.
constexpr int32 kMapCoordLimit = 15000;

// Compare procedure of SortArray and BinarySearch: negative, 0 or positive as the first
// sorts before, with or after the second.
using CompareProc = int32 (*)(const void* a, const void* b);

extern "C" {
// Start-up of the support manager: process number, x87 unit and powers of ten, the constant
// CR LF long string, the special values, the decimal point. kErrMemFull when the string cannot
// be had. A second call only sets the values again.
[[nodiscard]] MgErr SupportInit();
// The operating system's process identifier modulo 10000, kept by SupportInit.
int32 SupportProcessNumber();
// The constant end-of-line long string (CR LF), made by SupportInit and never disposed.
extern LStrHandle gSupportEOLString;

// The special values set by SupportInit: infinities of each width and the NaN with every bit
// set (as a single: all 32 bits set).
extern float32 gSglPlusInf, gSglMinusInf, gSglNaN;
extern float64 gDblPlusInf, gDblMinusInf, gDblNaN;
extern floatExt gExtPlusInf, gExtMinusInf, gExtNaN;

// PStr routines. Destination buffers are the caller's; a buffer for any PStr is 256 bytes.
PStr PasStrCopy(PStr dst, ConstPStr src);              // overlap-safe; returns dst
int32 PasStrAppend(PStr dst, ConstPStr src);           // keeps at most 255 bytes; new length
PStr PasStrCopyMax(PStr dst, ConstPStr src, int32 n);  // n = size of dst with the length byte
int32 PasStrCompare(ConstPStr a, ConstPStr b);
int32 PasStrCompareNoCase(ConstPStr a, ConstPStr b);
// pa and pb each point to a PStr pointer (a Handle to a PStr serves): compare procedures.
int32 PasStrHandleCompare(const void* pa, const void* pb);
int32 PasStrHandleCompareNoCase(const void* pa, const void* pb);
int32 PasStrToCStr(ConstPStr src, CStr dst);                    // dst needs length + 1 bytes; length
int32 PasStrToCStrMax(ConstPStr src, CStr dst, int32 dstSize);  // bounded form; length written
int32 CStrToPasStr(ConstCStr src, PStr dst);                    // at most 255 bytes; new length
PStr CStrToTempPasStr(ConstCStr src);                           // into one static buffer, overwritten
int32 LongStrToPasStr(const LStr* src, PStr dst);               // min(length, 255) bytes; new length
int32 PasStrToLongStr(ConstPStr src, LStr* dst);                // dst needs length + 4 bytes; length
void PasStrTabsToBlanks(PStr s);                                // tabs and line feeds become blanks

// LStr routines.
void LongStrToUpper(LStrHandle h);
void LongStrToLower(LStrHandle h);
int32 LongStrCompare(const LStr* a, const LStr* b);
int32 LongStrCompareNoCase(const LStr* a, const LStr* b);

// String lists: an AZ handle of a u32 count and count packed PStrs; indexes count from 0 and
// are pinned into range. The editing routines return 0, the resize error, or kErrBadArg for a
// list whose strings run past its handle.
int32 StrListSize(const void* list);  // byte size of the list's data
int32 StrListCompare(const void* a, const void* b);
[[nodiscard]] MgErr StrListInsert(Handle h, ConstPStr s, int32 i);
[[nodiscard]] MgErr StrListDelete(Handle h, int32 i);
[[nodiscard]] MgErr StrListSet(Handle h, ConstPStr s, int32 i);
PStr StrListGet(Handle h, int32 i);  // null for an empty or malformed list
void StrListEmpty(Handle h);         // count 1 and one empty string
// Checks a string list read from outside: the strings fit the size and the count is sane.
[[nodiscard]] MgErr StrListValidate(const void* list, int32 size);

// Line ends (CR, LF, CR LF, LF CR) of the text from offset to the end of h; inAZ selects the
// zone of h. 0, kErrBadArg for an offset past the end, or the resize error.
[[nodiscard]] MgErr TextEOLToCRLF(Handle h, int32 offset, int32 inAZ);
[[nodiscard]] MgErr TextNormalizeEOL(Handle h, int32 offset, int32 inAZ);

// Points and rectangles.
void PointAdd(Point p, Point* dst);
void PointSub(Point p, Point* dst);
void PointToGridCell(Point p, const Rect* cell, Point* dst);
void RectSet(Rect* r, int32 left, int32 top, int32 right, int32 bottom);
void LongRectSet(LongRect* r, int32 left, int32 top, int32 right, int32 bottom);
void RectCenterOn(Rect* r, int32 h, int32 v, int32 width, int32 height);
int32 RectHeight(const Rect* r);
int32 RectWidth(const Rect* r);
int32 LongRectHeight(const LongRect* r);
int32 LongRectWidth(const LongRect* r);
void RectInset(Rect* r, int32 dh, int32 dv);
void RectOffset(Rect* r, int32 dh, int32 dv);
void LongRectOffset(LongRect* r, int32 dh, int32 dv);
int32 RectSect(const Rect* a, const Rect* b, Rect* dst);  // dst may be null
int32 LongRectSect(const LongRect* a, const LongRect* b, LongRect* dst);
int32 RectEqual(const Rect* a, const Rect* b);
int32 RectIsEmpty(const Rect* r);
void RectCenter(const Rect* r, Point* dst);
void RectMoveByDelta(const Rect* a, const Rect* b, Rect* r);
int32 RectHasPoint(Point p, const Rect* r);
int32 RectContainsRect(const Rect* inner, const Rect* outer);
void RectPinPoint(Point p, const Rect* r, Point* dst);
void RectFromPoints(Point p1, Point p2, Rect* r);
void RectUnion(const Rect* src, Rect* dst);
void PointMap(Point* p, const Rect* src, const Rect* dst);
void RectMap(Rect* r, const Rect* src, const Rect* dst);
void RectPinInside(const Rect* bounds, Rect* r);
int32 RectPinInsideNearest(const Rect* bounds, Rect* r);
int32 RectMoveToOrigin(Rect* r);
int32 PointDistToRect(Point p, const Rect* r);
void RectExtendToPoint(Point p, Rect* r);
int32 RectSharedCorner(const Rect* a, const Rect* b);
void RectAddRect(const Rect* src, Rect* dst);
void RectSubRect(const Rect* src, Rect* dst);
void RectFitAspect(const Rect* a, const Rect* bounds, Rect* dst);
void LongRectToRect(const LongRect* src, Rect* dst);
void RectToLongRect(const Rect* src, LongRect* dst);

// Reference lists: an AZ handle of a u32 count and count u32 entries, capacity in 16-byte steps.
[[nodiscard]] MgErr HObjListInsert(Handle h, uInt32 ref, int32 i);
uInt32 HObjListRemoveAt(Handle h, int32 i);
int32 HObjListRemove(Handle h, uInt32 ref);
int32 HObjListFind(Handle h, uInt32 ref);
int32 HObjListBringToFront(Handle h, uInt32 ref);
void HObjListCompact(Handle h);

// Long-string lists: u32 count, then entries {u32 length, bytes} padded to 4 bytes.
// Turns a list just read big-endian into host order; kErrBadArg (list untouched) when the
// entries do not end exactly at the end of the handle.
[[nodiscard]] MgErr LongStrListByteSwap(Handle h);
LStr* LongStrListGet(const void* list, int32 i);

// Byte order and integers. The pointers may be unaligned.
uInt32 SwapHalfWords(void* p);  // returns the old high half
void ByteSwap16(void* p);
uInt32 ByteSwap32(void* p);  // returns the new value
void ByteSwap64(void* p);
int32 PinRange(int32 value, int32 lo, int32 hi);
int32 RoundToMultiple(int32 value, int32 n);
void SupportNoOp();

// Sorting and searching.
void SortArray(void* base, int32 count, int32 elementSize, CompareProc compare);
int32 BinarySearch(const void* base, int32 count, int32 elementSize, const void* key, CompareProc compare);
}
