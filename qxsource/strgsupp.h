// Format into string and scan from string: the format-string grammar shared by the type checker,
// the format engine with its length bound and the scan engine; the routine-table entries of the
// diagram's format and scan functions (list and single-value forms); and the spreadsheet-string
// conversions of arrays, which format and scan every cell in single-value mode.
//
// Strings are data-zone handles {i32 length, bytes}; an absent (null) handle is empty. Format
// strings and input text come from VIs and users: every walk stays within the counted bytes,
// widths and precisions saturate, and output too large to hold is refused with kErrMemFull.
//
// Decimal point: each call starts from the run-time's setting (NumDecimalPoint) and keeps its own
// copy, which the decimal-separator forms of the format change for the rest of that call only.
// Numbers are formatted with the run-time's point and the call's point swapped in afterwards;
// numbers are parsed from a copy of the text in which the call's point reads as '.', so the
// process-wide setting is never changed and other threads keep seeing it.
#pragma once

#include "datatype.h"
#include "mgdefs.h"

// Check errors (returned negated by the list entries) and the scan's mismatch.
enum : int32 {
  kFmtErrArgType = 81,      // the conversion does not suit the argument, or a unit on a plain type
  kFmtErrConversion = 82,   // unknown conversion letter
  kFmtErrTooManyArgs = 83,  // more arguments than conversions
  kFmtErrTooFewArgs = 84,   // more conversions than arguments
  kScanErrMismatch = 85,    // the input did not match the format
};

// One argument of the list entries: its descriptor and the address of its data (0 in a scan:
// match the text, store nothing).
struct MG_PACKED TypedArg {
  const TypeDescriptor* type;
  void* data;
};
static_assert(sizeof(TypedArg) == 8);

// The argument block: the failing-conversion word (1-based, 0 none), then one TypedArg each.
struct MG_PACKED TypedArgList {
  uInt32 failed;
  TypedArg args[1];  // as many as the argument count says
};
static_assert(offsetof(TypedArgList, args) == 4);

// Longest unit text kept from braces, and the room for any unit label.
constexpr int32 kFmtUnitTextMax = 255;
constexpr int32 kFmtUnitLabelMax = 300;

extern "C" {
// ---- Routine-table entries (0 success) ----

// result = initial followed by the arguments formatted by the format (default format when the
// format is absent or empty). -81..-84 for a format that does not suit the arguments (result
// empty), 2 when memory ran out.
int32 FormatIntoString(void* context, Handle format, Handle initial, Handle result, int32 count, TypedArgList* args);
// Scans input from offset by the format into the arguments. -1 for a bad offset or count,
// -81..-84 for a bad format, -85 when a conversion failed (its number in args->failed), else 0.
// remaining (may be null) gets the unconsumed tail, *offsetPast (may be null) its start.
int32 ScanFromString(void* context, Handle format, Handle input, Handle remaining, int32 offset, int32* offsetPast,
                     int32 count, void* const* defaults, TypedArgList* args);
// result = initial followed by the value at value (descriptor at typeBase + *typeOffset) under
// the format ("%s" for a string, else "%g", when empty). 2 when memory ran out.
int32 FormatValueIntoString(Handle initial, const uInt32* typeOffset, const uInt8* typeBase, const void* value,
                            Handle format, Handle result);
// Scans the whole input into output by the format ("%s" for a string, else "%g", when empty),
// the default (may be null: zero or empty) standing in for a value that does not convert.
// remaining (may be null) gets the unconsumed tail; its resize error is returned.
int32 ScanValueFromString(Handle input, const uInt32* typeOffset, const uInt8* typeBase, const void* defaultValue,
                          void* output, Handle format, Handle remaining);
// Writes the array (n dimensions of numbers or strings) as lines of cells split by the
// delimiter (a tab when absent or empty), with a header line before each page of three or more
// dimensions. kErrBadArg for another element type or a dimension count below 1, kErrMemFull.
[[nodiscard]] MgErr ArrayToSpreadsheetString(Handle array, const TypeDescriptor* elem, int16 nDims, Handle format,
                                             Handle result, Handle delimiter);
// Reads such text into the array in *slot (made when null). kErrBadArg as above, or the sizing
// error; cells that do not convert are zero or empty.
[[nodiscard]] MgErr SpreadsheetStringToArray(Handle text, Handle format, const TypeDescriptor* elem, int16 nDims,
                                             Handle* slot, Handle delimiter);

// ---- The engines and their helpers ----

// Checks the format against the argument types: 0 or 81..84, the number of the conversion at
// fault in args->failed for 81 and 82 (0 otherwise). The context and flag are not used.
int32 CheckFormatTypes(void* context, const uInt8* fmt, int32 fmtLen, int32 count, TypedArgList* args, int32 flag);
// The default format of the arguments ("%s", "%f" or "%d" each, blank-separated) as a PStr.
void DefaultFormatForType(PStr buffer, const TypedArgList* args, int32 count);
// Bytes the format engine writes for the same arguments: count 0 formats the single value
// (type, data), count n the first n arguments of the list at data (type unused). -1 when the
// text would reach 2^30 bytes or memory for path text ran out.
int32 FormatLength(const TypeDescriptor* type, const void* data, const uInt8* fmt, int32 fmtLen, int32 count);
// Writes the text at out, never more than capacity bytes; answers out plus the length the text
// needs (above out + capacity when it did not fit), or null when path text could not be had.
uInt8* FormatEngine(const TypeDescriptor* type, const void* data, const uInt8* fmt, int32 fmtLen, uInt8* out,
                    int32 capacity, int32 count);
// Scans the input by the format: count 0 stores into the single output (type, defaults = the
// default's address or null, outputs = the output's address), count n into the list at outputs
// (defaults = the default list or null, type unused). Answers the input bytes not consumed.
int32 ScanEngine(const TypeDescriptor* type, const uInt8* fmt, int32 fmtLen, const uInt8* in, int32 inLen,
                 const void* defaults, void* outputs, int32 count);

// At *pos (just after a '%'): ";" or one punctuation character (an escape allowed) and ";".
// Answers 1, *point set (the run-time's point for ";") and *pos moved past ';'; else 0.
int32 DecimalSepSyntax(const uInt8** pos, const uInt8* end, uInt8* point);
// The decimal exponent that chooses the g form: 1 for zero, 3 for an infinity or NaN (7 for the
// extended type), else trunc(log10 |x|), less one when not above 0. Real types only.
int32 DecimalExponent(int32 type, const void* value);
// 1 when the g conversion takes the exponent form for the value at that precision (either part
// of a complex value decides).
int32 UseExponentForm(int32 type, const void* value, int32 precision);
// Length of the number text at text (a real, an imaginary number "x i" or "x +y i"), with
// point or '.' as the decimal point; 0 when no number begins there.
int32 ScanNumberText(const uInt8* text, int32 len, uInt8 point);
}
