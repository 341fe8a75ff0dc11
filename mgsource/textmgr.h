// Text manager: character stepping through text that may hold double-byte characters.
#pragma once

#include "mgdefs.h"

using FontNumber = int32;

// The application font, the one the formatter steps its formats with.
constexpr FontNumber kAppFont = 0;

extern "C" {
// The index just after the character that begins at index (index + 2 after a lead byte of a
// double-byte font, else index + 1).
int32 TNextCharIndex(const uInt8* text, int32 index, FontNumber font);
// The index of the character before index; 0 for index 0; a negative index is a failure report.
int32 TPrevCharIndex(const uInt8* text, int32 index, FontNumber font);
}

extern "C" {
// Shuts the text manager and its fonts down; safe when they never started.
void TMgrFinish();
}
