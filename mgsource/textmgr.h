// Text manager: text records (their layout, creation and disposal), character stepping through
// text that may hold double-byte characters, text measuring, and stored text records.
// Errors of TSaveText and TLoadText: kErrEOF (4) a corrupt stored record or font table,
// kErrRsrcAdd (14) the stored form cannot be made, kErrMemFull (2), and the resource manager's.
#pragma once

#include "cookie.h"
#include "eventq.h"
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
  uInt32 start;     // first character offset
  FontNumber font;  // holds a reference
  uInt32 color;     // RGBColor
};
static_assert(sizeof(TextRun) == 12);

// The record a TextRecord handle (DZ) holds: this header, then runCount runs.
struct MG_PACKED TextRecordData {
  uInt32 flags;
  uInt32 mode;
  Handle text;  // AZ: {u32 count, characters}
  Rect frame;
  LongRect bounds;
  Handle layout;  // line layout, made on demand (AZ)
  uInt32 backColor;
  int32 selStart, selEnd;
  uInt16 reserved[2];  // not read by the text manager; kept in the stored form
  uInt32 runCount;     // 0: one style for the whole text
  uInt32 singleStart;  // 0
  FontNumber font;     // the current font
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

// Mode word bits.
constexpr uInt32 kTModeKind = 0x0F, kTModeRight = 0x10, kTModeCenter = 0x20, kTModeAlign = 0x30;
constexpr uInt32 kTModeEditKind = 0xF00, kTModeDisabled = 0x100;
constexpr uInt32 kTModeVScroll = 0x1000, kTModeHScroll = 0x2000, kTModeBars = 0x3000;
constexpr uInt32 kTModeOverDrawing = 0x4000, kTModeKeepSel = 0x8000, kTModeSmallBars = 0x10000;
constexpr uInt32 kTModePassword = 0x20000, kTModeHex = 0x40000;
// Flag of TCharOffsets: entries count characters instead of bytes.
constexpr uInt32 kTextCountChars = 0x20000;

// The four colours of text drawing.
struct MG_PACKED TextColors {
  uInt32 fore, back, bwFore, bwBack;
};

// The line table (AZ): this header, then one TextLine per line.
struct MG_PACKED TLineTableHdr {
  uInt32 count;       // the capacity while a layout is being built
  uInt32 flags;       // kLayoutStale
  int32 changeStart;  // -1: no pending change
  int32 changeEnd;    // end of the changed part in the new text
  int32 growth;       // change in length since the last layout
  uInt16 column;      // remembered column for vertical caret moves; kNoColumn none
  uInt16 anchor;      // anchor side of the selection
};
struct MG_PACKED TextLine {
  uInt32 start;
  int16 ascent;
  int16 height;  // ascent + descent + leading
  int16 width;
  int16 trimmed;  // width without trailing blanks
};
static_assert(sizeof(TLineTableHdr) == 24 && sizeof(TextLine) == 12);
constexpr uInt32 kLayoutStale = 0x01;
constexpr uInt16 kNoColumn = 32767;
constexpr int32 kLineRoomStep = 128;
constexpr int32 kWholeText = 0x7FFFFFFF;  // changeEnd of a request to lay out everything

extern "C" {
// The index just after the character that begins at index (index + 2 after a lead byte of a
// double-byte font, else index + 1).
int32 TNextCharIndex(const uInt8* text, int32 index, FontNumber font);
// The index of the character before index; 0 for index 0; a negative index is a failure report.
int32 TPrevCharIndex(const uInt8* text, int32 index, FontNumber font);

// Starts the text manager and the font manager; answers the scroll-track pen (0 until pens exist).
int32 TMgrInit();
// The pen scroll-bar tracks are painted with (0 until TMgrInit made it).
int32 TScrollTrackPen();
// Shuts the text manager and its fonts down; safe when they never started.
void TMgrFinish();
// Frees a record, its text (unless borrowed), its layout and its font references.
void TDispose(TextRecord rec);
// Width in pixels of the characters in the font on the host context; scaled fonts are stretched
// to the width the unscaled font has at the scale (the spacing stays set with keepSpacing).
int32 TMeasureText(void* dc, const uInt8* chars, uInt32 count, FontEntry* font, int32 keepSpacing);
// ---- Text records ----
// Every call clears gTextLastErr first; an invalid font sets kTextErrBadFont (0x10).
TextRecord TNew(const Rect* frame, uInt32 mode, const uInt8* chars, uInt32 count, FontNumber font, uInt32 fore,
                uInt32 back);
TextRecord TDuplicate(TextRecord rec, int32 shareText);
TextRecord TScaleText(TextRecord rec, const Rect* from, const Rect* to);
void TGetBounds(TextRecord rec, Rect* fullFrame, LongRect* bounds);
void TGetBoundsRect(TextRecord rec, Rect* fullFrame, Rect* bounds);
void TOffset(TextRecord rec, uInt32 packedDistance);
void TSetBounds(TextRecord rec, const Rect* frame);
uInt32 TGetMode(TextRecord rec);
void TSetMode(TextRecord rec, uInt32 mode, int32 redraw);
void TGetStyle(TextRecord rec, uInt32* fore, uInt32* back);
void TSetStyle(TextRecord rec, const uInt32* fore, const uInt32* back, int32 redraw);
void TSetForeColor(TextRecord rec, uInt32 color);
void TSetFont(TextRecord rec, FontNumber font, uInt32 mask, int32 redraw);
FontNumber TGetFontRef(TextRecord rec);
Handle TGetText(TextRecord rec);
// 0, or the memory error (the old text kept).
[[nodiscard]] MgErr TSetText(TextRecord rec, const uInt8* chars, uInt32 count);
int32 TIsBlank(TextRecord rec);
void TRecalc(TextRecord rec);
int32 TGetSelection(TextRecord rec, uInt32* start, uInt32* end);
void TSetSelection(TextRecord rec, int32 start, int32 end);
int32 TGetLineCount(TextRecord rec);
void TSelectLine(TextRecord rec, int32 line, int32* start, int32* end);
void TGetDefaultColors(TextColors* colors);
void TMarkChanged(TextRecord rec, int32 from, int32 oldLength, int32 newLength);
// Splits the runs at [start, end) leaving insertCount free entries; the first and last run inside.
void TSplitRuns(TextRecord rec, int32 start, int32 end, int32 insertCount, int32* firstOut, int32* lastOut);
void TUpdateCurrentStyle(TextRecord rec);
void TCompactRuns(TextRecord rec);
// The inverse-text word: the default black-and-white pair is swapped while it is set.
extern int32 gInverseText;

// ---- Line layout ----
void TUpdateTextLayout(TextRecord rec);
void TLayout(TextRecord rec);
void TLayoutLines(TextRecord rec);
void TBreakLines(TextRecord rec, int32 byWords);
int32 TMeasureLine(TextRecord rec, TextLine* line, int32 length);
int32 TTextRangeWidth(TextRecord rec, int32 start, int32 length);
int32 TLineCharOffsets(TextRecord rec, int32 line, Handle* arrayOut);
int32 TCharOffsets(TextRecord rec, int32 start, int32 length, Handle* arrayOut);
void TFindRun(TextRecord rec, int32 offset, int32* startOut, int32* endOut, FontNumber* fontOut);
int32 TStepChar(TextRecord rec, int32 offset, int32 direction);
// A new pointer block with the display form (length updated), or 0 for modes shown as they are.
uInt8* TDisplayString(uInt32 mode, const uInt8* text, int32* length, FontNumber font);
uInt8* TMeasureCopy(const uInt8* text, int32 length);

// ---- Drawing, measuring and scrolling ----
int32 HostTDraw(Handle rec);
int32 HostTBox(Rect* box, uInt32 mode, uInt8* chars, uInt32 count, FontNumber font, uInt32 fore, uInt32 back,
               uInt32 bwFore, uInt32 bwBack);
int32 TBoxWithShadow(Rect* box, uInt32 mode, uInt8* chars, uInt32 count, FontNumber font, uInt32 fore, uInt32 back,
                     uInt32 bwFore, uInt32 bwBack, uInt32 shadow, int32 withShadow);
int32 TTextOut(void* dc, int32 h, int32 v, uInt32 options, const void* hostRect, const uInt8* chars, int32 count,
               FontEntry* font);
void TDrawLines(TextRecord rec);
void TDrawLine(TextRecord rec, const TextLine* line, int16 top, const uInt8* chars, int32 count);
void TDrawScrollBars(TextRecord rec);
// Tracks a press in a scroll bar of the record, scrolling at each step: 1 vertical, 2
// horizontal, 0 when the point lies in neither.
int32 TScrollBarHit(TextRecord rec, uInt32 point);
void TScroll(TextRecord rec, int32 command);
int32 TScrollToLine(TextRecord rec, int32 line, int32 how, int32 redraw);
int32 TGetScrollLine(TextRecord rec, uInt32* firstLine);
void TScrollBy(TextRecord rec, int32 dv, int32 dh, uInt16 drawBars);
int32 TPtInText(TextRecord rec, uInt32 point);
void TToggleCaret(TextRecord rec);
void TInvertSelection(TextRecord rec, int32 from, int32 to);

// ---- Positions and scrolling ----
uInt32 TOffsetToPoint(TextRecord rec, int32 offset, int32 affinity);
int32 TPointToOffset(TextRecord rec, uInt32 point, uInt32 options);
int32 TScrollToOffset(TextRecord rec, int32 offset, int32 redraw);
int32 TAutoScroll(TextRecord rec, uInt32 point);
void TScrollCmd(TextRecord rec, int32 command, int32 redraw);

// ---- Editing, selection and the caret ----
// Applies a key (VKeyCode) with its character and modifiers to an active text.
void TKey(TextRecord rec, int32 key, uInt32 character, uInt32 modifiers, int32 redraw);
// Inserts at the selection in the current style; forgets the column, clears flags 0x1040.
void TInsert(TextRecord rec, const uInt8* chars, uInt32 count);
// The count inserted, or the memory error with the text unchanged.
int32 TInsertChars(TextRecord rec, const uInt8* chars, uInt32 count, int32 styled);
void TDeleteSelection(TextRecord rec);
void TCut(TextRecord rec, TextRecord clip, int32 redraw);
void TCopySelection(TextRecord rec, TextRecord clip);
void TPaste(TextRecord rec, TextRecord clip, int32 redraw);
// Hexadecimal characters (blanks allowed) as bytes at the selection; 0, inserting nothing, else.
int32 TPasteHex(TextRecord rec, const uInt8* chars, uInt32 count);
// The word (a number, a run of letters, digits and '_', a password line, a hex byte) around an
// offset; anchor (when given) 1 when the offset is nearer the word's end.
void TWordBounds(TextRecord rec, int32 offset, int32* start, int32* end, uInt16* anchor);
// A mouse-down in a text (point: v low, h high): 0 outside it, 1 or 2 tracked in the vertical or
// horizontal scroll bar, 3 handled (the drag tracked until the mouse-up), 4 not editable.
int32 TClick(TextRecord rec, uInt32 point, uInt32 modifiers);
// The first part of TClick; 5: the caller tracks the drag with TTrackSelection.
int32 TClickSelect(TextRecord rec, uInt32 point, uInt32 modifiers);
// One step of a selection drag to the event's point (to point without an event): 1 when the
// selection changed. A word drag keeps the double-clicked word and snaps to word bounds.
int32 TTrackSelection(TextRecord rec, uInt32 point, WEvent* event);
void TActivate(TextRecord rec, int32 redraw);
void TDeactivate(TextRecord rec, int32 redraw);
void THideCaret(TextRecord rec);
void TShowCaret(TextRecord rec);
void TActivateCaret(TextRecord rec);
void TDeactivateCaret(TextRecord rec);
void TInstallCaret(TextRecord rec);
void TRemoveCaret(TextRecord rec);
// Forgets the caret and the drop mark of the texts shown in a window that is freed.
void TForgetWindow(WindowRef w);
void TRestartCaret(int32 delay);
// Frees the caret's occurrence and handler, made again by the next blink (shut-down, test
// isolation); a blinking text stays installed with its timer stopped.
void TDisposeCaretClock();
void TStopCaret(int32 hide);
// The insertion mark while something is dragged over a text.
int32 TBeginDropCaret(TextRecord rec, uInt32 point, WindowRef window);
void TTrackDropCaret(TextRecord rec, uInt32 point);
int32 TEndDropCaret();
int32 TGetDropCaretOffset();
// The caret occurrence's handler: toggles the blinking caret and fires again in 500 ms.
void TCaretTimer();

// Stores the record as 'TRec' id (with its text when withText): 0, 14, or the add's error.
[[nodiscard]] MgErr TSaveText(Cookie refnum, TextRecord record, int32 id, int32 withText);
// Loads 'TRec' (or 'TREC') id into a new record: 0, 15 missing (*recordOut 0), 4 corrupt, 2.
[[nodiscard]] MgErr TLoadText(Cookie refnum, Handle text, int32 id, TextRecord* recordOut, int32 ignored);
}

// For the tests: the first line the last layout made and how many lines it measured.
void TLastLayoutRange(int32* firstLine, int32* linesMade);
