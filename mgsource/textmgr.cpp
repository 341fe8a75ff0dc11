// Text manager: character stepping. Only single-byte fonts exist until the font table is built,
// so every character is one byte long.
#include "textmgr.h"

#include <windows.h>

#include "dbgtools.h"

namespace {
// True when the font's entry in the font table is marked double-byte.
bool IsDoubleByteFont(FontNumber) { return false; }

// The host's lead-byte rule for the byte that begins a character of a double-byte font.
bool IsLeadByte(uInt8 b) { return IsDBCSLeadByte(b) != 0; }
}  // namespace

extern "C" int32 TNextCharIndex(const uInt8* text, int32 index, FontNumber font) {
  if (IsDoubleByteFont(font) && text[index] != 0 && IsLeadByte(text[index])) return index + 2;
  return index + 1;
}

extern "C" int32 TPrevCharIndex(const uInt8* text, int32 index, FontNumber font) {
  if (index < 0) {
    MG_FAILURE("negative character index");
    return 0;
  }
  if (index == 0) return 0;
  if (!IsDoubleByteFont(font)) return index - 1;
  // Walk forward from the start: a trail byte cannot be told from a lead byte looking backwards.
  int32 i = 0, prev = 0;
  while (i < index) {
    prev = i;
    i = TNextCharIndex(text, i, font);
  }
  return prev;
}

// No font table is made yet, so there is nothing to free.
extern "C" void TMgrFinish() {}
