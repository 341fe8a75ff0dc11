// Numeric format codes split into (format kind, precision) and joined again: the pair that
// attributes and the scales' format menus show for the i16 code a number is shown with.
#pragma once

#include "mgdefs.h"

extern "C" {
// The format kind (0 fixed point, 1 exponent, 2 engineering, 3 binary, 4 octal, 5 hexadecimal,
// 6 relative time, 7 time and date) and precision of a code: 1, or 0 with both outputs untouched
// for a code of no kind.
int32 FormatCodeToKind(int32 code, uInt16* kind, uInt16* precision);
// Stores the code of the pair at *code: 1, or 0 (the code unchanged) when the kind is not 0..7 or
// the precision is out of its range. For kind 7 the code at *code is read: a time-and-date code
// keeps its flags; any other starts from the default flags and the date and time settings.
int32 KindToFormatCode(uInt16* code, int16 kind, int16 precision);
}
// The names the graph and attribute layers know the pair by.
inline constexpr auto& PlotStyleCodeToKind = FormatCodeToKind;
inline constexpr auto& PlotStyleKindToCode = KindToFormatCode;
inline constexpr auto& FormatKindToCode = KindToFormatCode;
