// Support manager: the text formatter and its wrappers, the backslash-escape codec, the number
// text that the formatter needs, and the clock and calendar.
// The formatter reports malformed formats through DBFailure; nothing here returns a manager error
// except LongStrAppendFormat (kErrBadArg, kErrMemFull).
#pragma once

#include <cstdarg>

#include "mgdefs.h"
#include "numkernel.h"

struct _FILETIME;    // the host's file time (100 ns since 1601-01-01 UTC)
struct _SYSTEMTIME;  // the host's calendar record (eight u16)

// The formatter walks the caller's argument list as 32-bit words, so it must be a plain pointer.
static_assert(sizeof(va_list) == sizeof(void*), "va_list must be a pointer into the argument words");

// Numeric type codes (taken modulo 16 by the number routines).
enum : int32 {
  kNumNone = 0,
  kNumI8 = 1,
  kNumI16 = 2,
  kNumI32 = 3,
  kNumI64 = 4,
  kNumU8 = 5,
  kNumU16 = 6,
  kNumU32 = 7,
  kNumU64 = 8,
  kNumSgl = 9,
  kNumDbl = 10,
  kNumExt = 11,
  kNumCSgl = 12,
  kNumCDbl = 13,
  kNumCExt = 14,
};
// Classes answered by NumTypeClass.
enum : int32 { kClassSigned = 0, kClassUnsigned = 1, kClassFloat = 2, kClassComplex = 3, kClassNone = 64 };
// FormatNumber codes of the integer forms; 1..63 exponent, 0..-63 fixed notation.
enum : int32 { kFmtDec = 64, kFmtUDec = 65, kFmtHex = 66, kFmtOct = 67, kFmtBin = 68 };

// The date and time preferences that number text reads: separator characters, and the order
// of day and month and of the year.
struct DateTimePrefsRecord {
  int32 timeSeparator;  // ':' by default
  int32 dateSeparator;  // '/' by default
  Bool32 dateDayFirst;
  Bool32 yearFirst;
};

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

// ---- Number text: types, conversions and formatting ----
// Type codes are taken modulo 16 except by NumConvert, for which a code of 16 or more is an
// internal failure.
int32 NumTypeSize(int32 type);
int32 NumTypeClass(int32 type);
int32 HexDigitChar(int32 n);
// Chooses the decimal-point character: the first character of the host's "sDecimal" setting of
// section "intl" when the configuration key "useLocaleDecimalPt" is true, else '.'. Returns 0.
[[nodiscard]] MgErr GetDecimalPoint();
// The decimal-point character that number text writes (and accepts besides '.').
uInt8 NumDecimalPoint();
void NumSetDecimalPoint(uInt8 c);  // 0 stands for '.'
// The date and time preferences of number text; the run-time's start-up and the preferences
// dialog set them (defaults ':', '/', false, false).
DateTimePrefsRecord* DateTimePrefs();

// Stores constant which (0 NaN, 1 +Inf, 2 -Inf, 3 pi, 4 pi/2, 5 2pi) as type 10 or 11; returns
// 0, or 1 (storing nothing) for another which or type.
int32 GetMathConstant(void* dst, int32 which, int32 type);
// 0 finite, 1 -Inf, 2 +Inf, 3 NaN of a value of type 9, 10 or 11; 0 for other types.
int32 ClassifyFloat(const void* p, int32 type);
int32 IsInf(float64 x);
int32 IsNaN(float64 x);
// Nearest integer, halves to even (held at the limits; NaN gives -2^31).
int32 RoundToInt32(float64 x);
// The same unsigned: 0 at or below 0, the low 32 bits from 2^32 up.
uInt32 RoundToUInt32(float64 x);
// Nearest 64-bit integer, halves to even (held at the limits; NaN gives -2^63).
int64 RoundToInt64(float64 x);
// Converts one value: between integer types the low bits of the 64-bit widened source; with a
// floating or complex type involved through the kernel's loads and stores (rounded, held at
// the integer limits; a real into a complex gets 0i, a complex into a real gives its real part).
void NumConvert(int32 fromType, const void* from, int32 toType, void* to);
// The value as extended; a complex value's imaginary part goes to imag (0 for real values).
floatExt NumToExt(int32 type, const void* p, floatExt* imag);
// Stores value (and imag for a complex type) as the type through the kernel's stores; returns
// 1, or 0 when a store was invalid.
int32 ExtToNum(int32 type, void* dst, floatExt value, floatExt imag);
// The value as a 32-bit integer: integers sign- or zero-extended or their low 32 bits, floating
// and complex values converted (held at the limits).
int32 NumToInt32(int32 type, const void* p);
uInt32 NumToUInt32(int32 type, const void* p);
// Digit texts, zero-terminated; each returns the length.
int32 LongToDecStr(int32 v, char* buf);  // buffer of 13
int32 ULongToDecStr(uInt32 v, char* buf);
int32 ULongToHexStr(uInt32 v, char* buf);  // upper case, no leading zeros
int32 ULongToOctStr(uInt32 v, char* buf);
int32 ULongToBinStr(uInt32 v, char* buf);  // buffer of 33
// The text of a decimal record under an exponent (code > 0 significant digits) or a fixed
// (code <= 0, -code decimals) form, by the layout rules that size sets; returns the length.
int32 ExtToDecDigits(const DecimalRecord* rec, int32 code, char* buf, int32 size);
// Text of the value at p of the numeric type under the format code (64..68 integer radixes,
// 1..63 exponent, 0..-63 fixed, 100..162 engineering, 200..299 elapsed time, 512..1536 absolute
// date and time, below -64 polar for complex types), zero-terminated in buf of size bytes;
// returns the length. 64-bit integers print their whole value.
int32 FormatNumber(const void* p, int32 type, int32 code, char* buf, int32 size);
// Nonzero when the value's fixed notation is judged to fit in n characters.
int32 FixedFits(int32 type, const void* p, int32 n);

// ---- Number text: parsing ----
// Text is a counted run of bytes. The decimal point is the configured one or '.'.

// The end of the longest prefix shaped like a decimal number; text itself when there is none.
const uInt8* SkipNumberText(const uInt8* text, int32 len);
// Integer parsers: blanks, sign (not ParseDecUInt), digits of the radix; the value held within
// the type's range, *text moved past the digits (left alone when there is none, result 0).
// 8- to 32-bit types and the floating types accumulate in 32 bits (a caller reading only the
// low word gets the 32-bit result); 64-bit types accumulate and hold in 64 bits.
int64 ParseDecInt(const uInt8** text, int32 len, int32 type);
int64 ParseDecUInt(const uInt8** text, int32 len, int32 type);
int64 ParseHexInt(const uInt8** text, int32 len, int32 type);
int64 ParseOctInt(const uInt8** text, int32 len, int32 type);
int64 ParseBinInt(const uInt8** text, int32 len, int32 type);
// The number at *text as extended, left on the x87 register stack (one value, 0.0 without a
// number), with 1 or 0 in eax; *text moved to the end of the number's shape. C++ callers use
// TextToExtInto, which answers the flag and stores the value.
floatExt TextToExt(const uInt8** text, int32 len);
int32 TextToExtInto(const uInt8** text, int32 len, floatExt* value);
// TextToExt, then the value (0.0 without a number) stored as the type; returns the flag.
int32 TextToNumType(const uInt8** text, int32 len, int32 type, void* dst);
// Stores the text's value as the type under the format code; nonzero when the whole text
// (trailing blanks aside) is a number of that form. current (of currentType; null: now)
// supplies the date of an absolute time that gives only a time.
int32 TextToNumeric(const uInt8* text, int32 len, int32 type, void* dst, int32 code, int32 currentType,
                    const void* current);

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
