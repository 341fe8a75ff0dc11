// Support manager: the text formatter and its wrappers, the backslash-escape codec, the number
// text that the formatter needs, and the clock and calendar.
// The formatter reports malformed formats through DBFailure; nothing here returns a manager error
// except LongStrAppendFormat (kErrBadArg, kErrMemFull).
#pragma once

#include <cstdarg>

#include "mgdefs.h"

struct _FILETIME;    // the host's file time (100 ns since 1601-01-01 UTC)
struct _SYSTEMTIME;  // the host's calendar record (eight u16)

// The formatter walks the caller's argument list as 32-bit words, so it must be a plain pointer.
static_assert(sizeof(va_list) == sizeof(void*), "va_list must be a pointer into the argument words");

// Numeric type codes (taken modulo 16 by the number routines).
enum : int32 {
  kNumNone = 0,
  kNumI8 = 1, kNumI16 = 2, kNumI32 = 3, kNumI64 = 4,
  kNumU8 = 5, kNumU16 = 6, kNumU32 = 7, kNumU64 = 8,
  kNumSgl = 9, kNumDbl = 10, kNumExt = 11,
  kNumCSgl = 12, kNumCDbl = 13, kNumCExt = 14,
};
// Classes answered by NumTypeClass.
enum : int32 { kClassSigned = 0, kClassUnsigned = 1, kClassFloat = 2, kClassComplex = 3, kClassNone = 64 };
// FormatNumber codes of the integer forms; 1..63 exponent, 0..-63 fixed notation.
enum : int32 { kFmtDec = 64, kFmtUDec = 65, kFmtHex = 66, kFmtOct = 67, kFmtBin = 68 };

// Broken-down local time: the one static record that SecsToTm fills.
struct MG_PACKED TmRecord {
  int32 sec, min, hour;
  int32 mday;  // 1-31
  int32 mon;   // 0-11
  int32 year;  // years since 1900
  int32 wday;  // 0 = Sunday
  int32 yday;  // 0-365
  int32 isdst;
};
static_assert(sizeof(TmRecord) == 36);

// The public calendar record of SecsToDateRec / DateRecToSecs.
struct MG_PACKED DateRec {
  int32 second, minute, hour;
  int32 day;        // 1-31
  int32 month;      // 1-12
  int32 year;       // full year
  int32 dayOfWeek;  // 1-7, 1 = Sunday
  int32 dayOfYear;  // 1-366
  int32 dst;
};
static_assert(sizeof(DateRec) == 36);

// A time stamp with milliseconds.
struct MG_PACKED TimeMs {
  uInt32 secs;
  uInt16 ms;
};
static_assert(sizeof(TimeMs) == 6 && offsetof(TimeMs, ms) == 4);

extern "C" {
// Formats fmt[0..fmtLen) with the argument words at args into at most capacity bytes of dst;
// returns the count written, or with dst null the full length. Never adds a zero byte.
int32 FormatCore(UPtr dst, int32 capacity, const uInt8* fmt, int32 fmtLen, va_list args);
// Formats without limit and adds a zero byte; with dst null only measures. Returns the length.
int32 FormatToCStr(CStr dst, ConstCStr fmt, ...);
// Formats at most 255 bytes into the PStr and sets its length byte; returns the length.
int32 FormatToPasStr(PStr dst, ConstCStr fmt, ...);
int32 FormatPasToPasStr(PStr dst, ConstPStr fmt, ...);
// Formats a PStr format without limit into dst and adds a zero byte; returns the length.
int32 VFormatPasToCStr(CStr dst, ConstPStr fmt, va_list args);
// Sizes h (or a new AZ handle when h is null) to length + 1 and formats into it, zero-terminated.
// Returns the handle, or null when the handle could not be had or resized (h is then unchanged).
Handle FormatToHandle(Handle h, ConstCStr fmt, ...);
// Appends the text formatted from up to three argument words to the LStr in an AZ handle.
// kErrBadArg for a null or inconsistent handle, kErrMemFull when it cannot grow.
[[nodiscard]] MgErr LongStrAppendFormat(Handle lstr, ConstCStr fmt, int32 a1, int32 a2, int32 a3);
// Formats and writes the text to an open file; returns the length, or -1 on a short write or
// when the temporary block could not be had.
int32 FormatToFile(void* file, ConstCStr fmt, ...);
int32 SupportReturnZero();

// Decodes one possibly escaped character at *pos (not past end) and advances *pos past it.
uInt8 ParseEscapeChar(const uInt8** pos, const uInt8* end);
// Writes the escaped form of b at *out and advances it (only counts when out or *out is null);
// returns its length: 1 plain, 2 named escape, 3 hexadecimal escape.
int32 EscapeChar(uInt8** out, uInt8 b);

// Number text used by the formatter.
int32 NumTypeSize(int32 type);
int32 NumTypeClass(int32 type);
int32 HexDigitChar(int32 n);
int32 NumToInt32(int32 type, const void* p);
uInt32 NumToUInt32(int32 type, const void* p);
int32 LongToDecStr(int32 v, char* buf);
int32 ULongToDecStr(uInt32 v, char* buf);
int32 ULongToHexStr(uInt32 v, char* buf);
int32 ULongToOctStr(uInt32 v, char* buf);
int32 ULongToBinStr(uInt32 v, char* buf);
// Text of the value at p of the numeric type under code (integer, exponent and fixed forms),
// zero-terminated in buf of size bytes; returns the length.
int32 FormatNumber(const void* p, int32 type, int32 code, char* buf, int32 size);
// Nonzero when the value's fixed notation is judged to fit in n characters.
int32 FixedFits(int32 type, const void* p, int32 n);

// Clock. MilliTicks reads the multimedia timer once the device manager has set a timer period
// (MilliTicksUseTimer(1)), the system tick count otherwise.
uInt32 MilliTicks();
void MilliTicksUseTimer(Bool32 on);
int32 TickDiff(uInt32 a, uInt32 b);
uInt32 GetSecsNow();
void GetTimeNowDouble(float64* dst);
void GetTimeMs(TimeMs* dst);

// Calendar in local time. SecsToTm fills the static broken-down record and returns it.
TmRecord* SecsToTm(const uInt32* secs);
uInt32 TmToSecs(const TmRecord* tm);
void SecsToDateRec(uInt32 secs, DateRec* dst);
uInt32 DateRecToSecs(const DateRec* rec);
void FileTimeToSecs(const _FILETIME* ft, uInt32* dst);
void SystemTimeToSecs(const _SYSTEMTIME* local, uInt32* dst);
void SecsToSystemTime(uInt32 secs, _SYSTEMTIME* local);

// Locale texts in static buffers (user-interface thread); each call overwrites its buffer.
CStr DateString(uInt32 secs, int32 style);  // 0 short, 1 long, 2 abbreviated
CStr TimeString(uInt32 secs, int32 withSeconds);
CStr DateTimeString(uInt32 secs);
CStr TimeStringMs(const TimeMs* t);
void TimeLock(int32 any);
void TimeUnlock(int32 any);
}
