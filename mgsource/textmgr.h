// Text manager: text records (their layout, creation and disposal), character stepping through
// text that may hold double-byte characters, text measuring, and stored text records.
// Errors of TSaveText and TLoadText: kErrEOF (4) a corrupt stored record or font table,
// kErrRsrcAdd (14) the stored form cannot be made, kErrMemFull (2), and the resource manager's.
#pragma once

#include "cookie.h"
#include "mgdefs.h"
#include "support2.h"

using FontNumber = int32;
struct FontEntry;

// The font number the application font has once the font manager has started.
constexpr FontNumber kAppFont = 0;

// Text record flags.
constexpr uInt32 kTextHexHalf = 0x40, kTextNoCaret = 0x80, kTextActive = 0x100;
constexpr uInt32 kTextCaretNextLine = 0x400, kTextShown = 0x800, kTextWordDrag = 0x1000;
constexpr uInt32 kTextScaledCopy = 0x4000, kTextBorrowed = 0x8000;

// One style run.
struct MG_PACKED TextRun {
  uInt32 start;      // first character offset
  FontNumber font;   // holds a reference
  uInt32 color;      // RGBColor
};
static_assert(sizeof(TextRun) == 12);

// The record a TextRecord handle (DZ) holds: this header, then runCount runs.
struct MG_PACKED TextRecordData {
  uInt32 flags;
  uInt32 mode;
  Handle text;          // AZ: {u32 count, characters}
  Rect frame;
  LongRect bounds;
  Handle layout;        // line layout, made on demand (AZ)
  uInt32 backColor;
  int32 selStart, selEnd;
  uInt16 reserved[2];   // not read by the text manager; kept in the stored form
  uInt32 runCount;      // 0: one style for the whole text
  uInt32 singleStart;   // 0
  FontNumber font;      // the current font
  uInt32 foreColor;
};
constexpr int32 kTextHeaderSize = 72;
constexpr int32 kTextRunSize = 12;
static_assert(sizeof(TextRecordData) == kTextHeaderSize);
static_assert(offsetof(TextRecordData, text) == 8 && offsetof(TextRecordData, frame) == 12 &&
              offsetof(TextRecordData, bounds) == 20 && offsetof(TextRecordData, layout) == 36 &&
              offsetof(TextRecordData, backColor) == 40 && offsetof(TextRecordData, selStart) == 44 &&
              offsetof(TextRecordData, reserved) == 52 && offsetof(TextRecordData, runCount) == 56 &&
              offsetof(TextRecordData, font) == 64 && offsetof(TextRecordData, foreColor) == 68);
using TextRecord = Handle;

extern "C" {
// The index just after the character that begins at index (index + 2 after a lead byte of a
// double-byte font, else index + 1).
int32 TNextCharIndex(const uInt8* text, int32 index, FontNumber font);
// The index of the character before index; 0 for index 0; a negative index is a failure report.
int32 TPrevCharIndex(const uInt8* text, int32 index, FontNumber font);

// Starts the text manager and the font manager; answers the scroll-track pen (0 until pens exist).
int32 TMgrInit();
// Shuts the text manager and its fonts down; safe when they never started.
void TMgrFinish();
// Frees a record, its text (unless borrowed), its layout and its font references.
void TDispose(TextRecord rec);
// Width in pixels of the characters in the font on the host context; scaled fonts are stretched
// to the width the unscaled font has at the scale (the spacing stays set with keepSpacing).
int32 TMeasureText(void* dc, const uInt8* chars, uInt32 count, FontEntry* font, int32 keepSpacing);
// Stores the record as 'TRec' id (with its text when withText): 0, 14, or the add's error.
[[nodiscard]] MgErr TSaveText(Cookie refnum, TextRecord record, int32 id, int32 withText);
// Loads 'TRec' (or 'TREC') id into a new record: 0, 15 missing (*recordOut 0), 4 corrupt, 2.
[[nodiscard]] MgErr TLoadText(Cookie refnum, Handle text, int32 id, TextRecord* recordOut, int32 ignored);
}
