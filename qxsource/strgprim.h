// String primitives of the diagram: subsets, splitting at a character, appending a picked or
// selected string, prefix matching, numbers as text with a minimum width, character classes,
// conversion to and from length-byte and zero-terminated strings, and the pattern compiler
// with its matcher.
//
// Strings are data-zone handles {i32 length, bytes}; a null handle is the empty string. The
// length word of an input is held to what its handle holds, so a string is never read past
// its block. Output handles may be the same handles as the inputs (in-place operations).
// Errors: the memory manager's code of a failed resize (kErrMemFull 2, kErrWrongZone 3),
// kErrMemFull when a handle to create cannot be had, kErrBadArg (1) for a required output
// handle or slot that is missing and for a malformed compiled pattern.
#pragma once

#include "mgdefs.h"

// Character classes answered by CharClass (bytes of 128 and above: kCharNone).
enum : int32 {
  kCharNone = 0,
  kCharControl = 1,
  kCharSpace = 2,
  kCharDigit = 3,
  kCharUpper = 4,
  kCharLower = 5,
  kCharPunct = 6,
};

// Kinds of StrToShortOrCStr and ShortOrCStrToStr.
enum : int32 { kCStrKind = 0, kShortStrKind = 1 };

// Compiled pattern code bytes. The repeated forms add kPatStar, kPatPlus or kPatOpt to the
// single forms of literals, any-byte and sets.
enum : uInt8 {
  kPatEnd = 0x00,      // the whole pattern matched
  kPatAnchor = 0x58,   // first byte only: match only at the search offset
  kPatEndText = 0x20,  // end of the text
  kPatLiteral = 0x60,  // operand: the byte
  kPatAny = 0x28,
  kPatSet = 0x30,  // operand: count byte n, then n - 1 member bytes
  kPatStar = 1,
  kPatPlus = 2,
  kPatOpt = 4,
};
// Members a set can hold in its count byte.
constexpr int32 kPatSetMaxMembers = 254;

extern "C" {
// result = the bytes of string from max(offset, 0), at most length of them; empty when the
// offset is at or past the end or the length is not positive.
[[nodiscard]] MgErr StrSubset(Handle string, int32 offset, int32 length, Handle result);
// Splits the string at the first byte from max(offset, 0) on that equals the search string's
// first byte (at that offset itself when the search string is absent or empty): before gets
// the bytes in front of it, after the rest from it on (each may be null). *matchOffset (may be
// null) gets the split position, or -1 without a match (before is then the whole string).
[[nodiscard]] MgErr StrSplitAtChar(Handle string, int32 offset, Handle search, Handle before, Handle after,
                                   int32* matchOffset);
// result = string followed by element index of the one-dimensional array of strings (the
// string alone for an index outside the array).
[[nodiscard]] MgErr StrIndexAndAppend(Handle string, int32 index, Handle array, Handle result);
// result = string followed by trueStr when bit 15 of the boolean is set, else by falseStr.
[[nodiscard]] MgErr StrSelectAndAppend(Handle string, uInt16 boolean, Handle trueStr, Handle falseStr, Handle result);
// result = string followed by line lineIndex of text (lines end at CR, LF or CR LF); nothing is
// appended for a negative index or one past the last line.
[[nodiscard]] MgErr StrPickLineAndAppend(Handle string, int32 lineIndex, Handle text, Handle result);
// Finds the first element of the array that the string begins with: *index (may be null) gets
// its index or -1, remaining (may be null) the string after that prefix or the whole string.
[[nodiscard]] MgErr MatchFirstString(Handle string, Handle array, int32* index, Handle remaining);
// *boolean (may be null) = 0x8000 when the string begins with trueStr, else 0; remaining (may be
// null) = the string after trueStr, else after falseStr, else the whole string.
[[nodiscard]] MgErr MatchTrueFalseString(Handle string, Handle trueStr, Handle falseStr, uInt16* boolean,
                                         Handle remaining);

// Numbers as text right-aligned in at least width bytes ("0" pads the hexadecimal and octal
// forms, a blank the others), into the string in *slot (made when *slot is null).
[[nodiscard]] MgErr NumToHexString(int16 width, uInt32 value, Handle* slot);
[[nodiscard]] MgErr NumToOctString(int16 width, uInt32 value, Handle* slot);
[[nodiscard]] MgErr NumToDecString(int16 width, int32 value, Handle* slot);
[[nodiscard]] MgErr UNumToDecString(int16 width, uInt32 value, Handle* slot);
// The value at value of the numeric type in exponent form with precision digits after the
// point, in fixed form with precision decimals, or in engineering form.
[[nodiscard]] MgErr NumToExpString(uInt16 width, int16 precision, Handle* slot, int32 numType, const void* value);
[[nodiscard]] MgErr NumToFracString(uInt16 width, int16 precision, Handle* slot, int32 numType, const void* value);
[[nodiscard]] MgErr NumToEngString(uInt16 width, int16 precision, Handle* slot, int32 numType, const void* value);

// The class of the low byte of c (kCharControl .. kCharPunct, kCharNone from 128 on).
int32 CharClass(uInt16 c);

// The string as a length-byte (kind 1, cut to 255 bytes) or zero-terminated (kind 0) string
// in the application-zone handle in *slot (made when *slot is null). Another kind is an
// internal failure and is taken as kind 0.
[[nodiscard]] MgErr StrToShortOrCStr(Handle string, Handle* slot, int32 kind);
// The text of the application-zone handle (a length-byte string for kind 1, a zero-terminated
// one for kind 0, held to the handle's size) as a string in *slot (made when *slot is null).
[[nodiscard]] MgErr ShortOrCStrToStr(Handle text, Handle* slot, int32 kind);

// result = first followed by second (either may be null).
[[nodiscard]] MgErr StrConcat(Handle first, Handle second, Handle result);
// 1 when the string begins with the prefix byte for byte (an empty prefix always matches).
Bool32 StrStartsWith(Handle string, Handle prefix);

// Compiles the pattern text into code, in the given code handle resized (may be null: a new
// one). Returns the code handle, or null when memory ran out.
Handle CompilePattern(Handle pattern, Handle code);
// Searches the string from max(offset, 0) for the first match of the compiled pattern: before
// = the bytes in front of the match (from the string's start), match, after = the rest, and
// *pastMatch = the offset after the match; without a match before is the whole string, match
// and after are empty and *pastMatch is -1. Each output may be null. A pattern that can match
// nothing matches the empty text at the end too. kErrBadArg (outputs as without a match) for a
// missing or malformed code handle.
[[nodiscard]] MgErr MatchPattern(Handle code, Handle string, int32 offset, Handle before, Handle match, Handle after,
                                 int32* pastMatch);
// The end of the match of the compiled pattern starting exactly at pos of the text's len
// bytes, the longest the greedy order gives; -1 when it does not match there, when pos is
// outside [0, len] or when the code is malformed. A leading anchor is ignored.
int32 PatternMatchAt(Handle code, const uInt8* text, int32 pos, int32 len);
// 1 when c is in the set of n member bytes (a leading "^" or "~" negates it, "^" also refusing
// bytes below 32; x "-" y ranges within digits, upper-case or lower-case letters).
Bool32 CharInPatternClass(uInt8 c, const uInt8* members, int32 n);
}
