// The run-time's own replacements for C-library routines: integer helpers, ASCII character
// classes and case mapping, and the zero-terminated string routines. Case folding is ASCII
// only and no routine consults the locale. None of these routines reports errors.
#pragma once

#include "mgdefs.h"

extern "C" {
int32 Abs(int32 a);                   // -2^31 stays -2^31
int32 ModPositive(int32 a, int32 b);  // a mod b, made non-negative
int32 Min(int32 a, int32 b);
int32 Max(int32 a, int32 b);

// Character classes of one byte: 1 or 0.
int32 IsDigit(uInt8 c);
int32 IsAlpha(uInt8 c);
int32 IsPunct(uInt8 c);
int32 IsLower(uInt8 c);
int32 IsUpper(uInt8 c);
// Exchange 'A'..'Z' and 'a'..'z'; every other value (also outside 0..255) unchanged.
int32 ToLower(int32 c);
int32 ToUpper(int32 c);

// Zero-terminated strings. StrCpy and StrCat trust the destination to be large enough; code
// of the run-time uses the bounded forms StrCpyMax and StrCatMax.
int32 StrLen(ConstCStr s);
int32 StrCat(CStr dst, ConstCStr src);  // returns the new length of dst
CStr StrCpy(CStr dst, ConstCStr src);
CStr StrNCpy(CStr dst, ConstCStr src, int32 n);
int32 StrCmp(ConstCStr a, ConstCStr b);
int32 StrNCmp(ConstCStr a, ConstCStr b, int32 n);
int32 StrCaseCmp(ConstCStr a, ConstCStr b);  // bytes taken as signed values
int32 StrNCaseCmp(ConstCStr a, ConstCStr b, int32 n);
int32 BlockCompare(const void* a, const void* b, int32 n);
// Copies at most size - 1 bytes and always terminates (size 0 writes nothing); the length.
int32 StrCpyMax(CStr dst, ConstCStr src, int32 size);
// Appends while dst keeps within size bytes with its zero; the new length.
int32 StrCatMax(CStr dst, ConstCStr src, int32 size);
}
