// Font manager: the one reference-counted font table, fonts made from descriptions, derived,
// scaled and released; host font and size lists; text measuring; flattened fonts, 'FREC'
// resources, the font table 'FTAB' 128 of a VI file with its conversion table, and the stored
// text records 'TRec'.
// Errors: kErrMemFull (2) memory; kErrEOF (4) a corrupt stored font table, font or text record;
// kErrRsrcAdd (14) a stored form cannot be made or added; kErrRsrcNotFound (15) a missing
// resource; kErrImageNotFound (16) TGetFontInfo of an invalid font. Bits of gTextLastErr below.
#pragma once

#include "mgdefs.h"
#include "cookie.h"
#include "support2.h"
#include "textmgr.h"

// On-disk constants.
constexpr ResType kFontRecordType = MakeResType("FREC");  // one flattened font
constexpr ResType kFontTableRsrc = MakeResType("FTAB");   // a VI file's font table
constexpr int32 kFontTableRsrcID = 128;
constexpr ResType kTextRecordType = MakeResType("TRec");  // a stored text record
constexpr ResType kOldTextRecordType = MakeResType("TREC");
constexpr uInt32 kFontTableNewForm = 0x10000;  // 'FTAB' flags: entries carry metrics
constexpr uInt32 kFontTableOldEntry = 12;      // entry sizes of the two forms
constexpr uInt32 kFontTableNewEntry = 16;
constexpr uInt32 kFontTableHeader = 8;
constexpr uInt16 kFontFromPanel = 0x8000;  // size or weight taken from the panel font
constexpr uInt32 kFlatFontHeader = 9;      // flattened font: length, 2, size, style, weight
constexpr int32 kFlatFontLongName = 245;   // names this long are stored as the application font

// gTextLastErr bits.
constexpr int32 kTextErrProtected = 0x01;   // a special font kept, or a font resource missing
constexpr int32 kTextErrNoText = 0x02;      // a text resource is missing
constexpr int32 kTextErrSubstitute = 0x04;  // a substitute font was used
constexpr int32 kTextErrMismatch = 0x08;    // a VI font table does not match the panel's fonts
constexpr int32 kTextErrBadFont = 0x10;     // an invalid FontNumber was passed
constexpr int32 kTextErrMetrics = 0x20;     // a font measures differently from when it was stored

// FontStyle bits.
constexpr uInt16 kStyleStrikeout = 0x01, kStyleItalic = 0x02, kStyleUnderline = 0x04;
constexpr uInt16 kStyleOutline = 0x08, kStyleFifth = 0x10;
constexpr uInt16 kStyleScaled = 0x1000, kStyleStock = 0x2000, kStyleFailed = 0x4000;
constexpr uInt16 kStyleRealFace = 0x8000;
constexpr uInt16 kStyleMatchMask = 0x901F, kStyleAttrMask = 0x101F, kStyleStoredMask = 0x1F;

// Measure and kind flags of an entry.
constexpr uInt8 kMeasureNotAnsi = 0x01, kMeasureWidthTable = 0x02, kMeasureDigitsAsSpace = 0x04;
constexpr uInt8 kKindScalable = 0x08;

// TChangeFont masks.
constexpr uInt32 kFontMaskFace = 0x01, kFontMaskStyleSet = 0x02, kFontMaskSize = 0x04;
constexpr uInt32 kFontMaskWeight = 0x08, kFontMaskSizeAdd = 0x10, kFontMaskToggle = 0x20;
constexpr uInt32 kFontMaskWeightAdd = 0x40, kFontMaskStyle = 0x80, kFontMaskAll = 0x8D;

// Indexes of StandardFontNumbers.
enum { kStdAppFont = 0, kStdSystemFont = 1, kStdDialogFont = 2 };

// One entry of the font table.
struct MG_PACKED FontEntry {
  Handle name;     // AZ: PStr, then 256 widths with kMeasureWidthTable; 0 = free entry
  int32 refCount;  // 0: unused but kept with its host font
  void* hostFont;  // HFONT
  int16 size;      // character cell height as the host understands font height
  uInt16 style;    // FontStyle bits
  int16 weight;    // -1000..1000, 0 normal
  int16 ascent, descent, leading;
  uInt16 fixedWidth;  // width of every character of a fixed-width font, else 0
  uInt8 measureFlags;
  uInt8 kindFlags;
  float32 ratio;       // horizontal ratio of a scaled font, else 0
  void* baseHostFont;  // host font of the font a scaled font was made from
  int32 ascentOffset;  // stored ascent of a scaled font minus the host's
};
static_assert(sizeof(FontEntry) == 40);
static_assert(offsetof(FontEntry, refCount) == 4 && offsetof(FontEntry, hostFont) == 8 &&
              offsetof(FontEntry, size) == 12 && offsetof(FontEntry, style) == 14 &&
              offsetof(FontEntry, weight) == 16 && offsetof(FontEntry, ascent) == 18 &&
              offsetof(FontEntry, fixedWidth) == 24 && offsetof(FontEntry, measureFlags) == 26 &&
              offsetof(FontEntry, kindFlags) == 27 && offsetof(FontEntry, ratio) == 28 &&
              offsetof(FontEntry, baseHostFont) == 32 && offsetof(FontEntry, ascentOffset) == 36);

// What TFontMetrics answers.
struct MG_PACKED FontMetricsRec {
  int16 height;  // line height: ascent + descent + leading
  int16 width;
};

// A record of the font conversion table.
struct MG_PACKED FontConversion {
  FontNumber font;  // -1 for an empty entry
  uInt32 flags;     // kConvVersion1Style
};
constexpr uInt32 kConvVersion1Style = 0x01;

extern "C" {
// The last-error word of the font and text calls.
extern int32 gTextLastErr;
// The application, system and dialog font numbers, filled at start-up.
extern FontNumber StandardFontNumbers[3];
// Debug setting: every measurement goes to the host; off by default.
extern int32 gUseNativeFontSizing;

void TFontMgrInit();
void TXFinishFonts();
FontNumber TNewFont(ConstPStr name, int32 size, int32 style, int32 weight);
FontNumber TChangeFont(FontNumber font, ConstPStr name, int32 size, int32 style, int32 weight, uInt32 mask);
FontNumber TMergeFont(FontNumber font, FontNumber source, uInt32 mask, int32 styleMask);
FontNumber TScaleFont(FontNumber font, const Rect* from, const Rect* to);
void TDisposeFont(FontNumber font);
void TSelectFont(void* dc, void* hostFont);
void GetRealName(FontNumber font, PStr nameOut);
// 0, or 16 for an invalid font (empty name, 0x10 set); each output may be null.
[[nodiscard]] MgErr TGetFontInfo(FontNumber font, PStr nameOut, int32* sizeOut, int32* styleOut, int32* weightOut);
int32 TGetFontAttrs(FontNumber font, int16* ascentOut, int16* descentOut, int16* leadingOut);

int32 TGetFontList(Handle list);
int32 TGetFontSizeList(FontNumber font, Handle list);
int32 __stdcall EnumFontsProc(const void* logFont, const void* textMetric, uInt32 fontType, intptr_t mode);
void TFontMetrics(const uInt8* text, int32 length, FontNumber font, FontMetricsRec* out);
void TMeasureTextHost(const uInt8* text, int32 length, FontNumber font, FontMetricsRec* out);
void TFontSampleMetrics(FontNumber font, int16* heightOut, int16* narrowOut, int16* wideOut);
int32 TCompareFonts(FontNumber a, FontNumber b, uInt32 mask);
// record: room for 9 + 255 bytes.
void TFlattenFont(FontNumber font, uInt8* record);
FontNumber TUnflattenFont(const uInt8* record);
[[nodiscard]] MgErr TSaveFontResource(Cookie refnum, FontNumber font, int32 id);
FontNumber TLoadFontResource(Cookie refnum, int32 id);
// 0, 15 (no table; 0x08 when count is not 0), 4 corrupt, 2 memory.
[[nodiscard]] MgErr TLoadFontTable(Cookie refnum, const FontNumber* panelFonts, int32 count);
// table: the 'FTAB' image; 0, 4, 2.
[[nodiscard]] MgErr TConvertFontTable(Cookie refnum, Handle table, const FontNumber* panelFonts, int32 count);
void TReleaseFontConversion();
FontNumber TLoadFontReference(Cookie refnum, uInt32 reference);
}

// ---- For the text manager and the tests ----

// The entry of a valid font in use (count >= 1), else null.
FontEntry* TFontEntry(FontNumber font);
// The entry of any named entry (kept ones too), else null; for the tests.
FontEntry* TFontEntryAny(FontNumber font);
// The number of table entries and the bold and fixed-width fonts made at start-up.
int32 TFontCount();
FontNumber TBoldAppFont();
FontNumber TCourierFont();
// A valid font in use, else the application font with 0x10 set in gTextLastErr.
FontNumber TValidFont(FontNumber font);
// The device context the font manager measures on (screen-compatible, its own).
void* TMeasureDC();
// The printer context TScaleFont measures on (set by printing; null: the measuring context).
void TSetPrinterDC(void* dc);
// Host fonts made and deleted since the process started.
void TFontHostCounts(int32* made, int32* deleted);
// True while TSaveText collects font uses.
bool TCollectingFontUses();
// Collection of font uses around a save: TBeginFontUses answers false when memory fails.
bool TBeginFontUses();
void TCountFontUse(FontNumber font);
void TEndFontUses();
// The count collected for a font so far (for the tests).
int32 TFontUseCount(FontNumber font);
// The conversion table's converted font of a reference, or -1 outside it (or no table).
FontNumber TConvertedReference(Cookie refnum, uInt32 reference);
// True while a conversion table exists.
bool THasFontConversion();
// Unflattens a record of avail bytes: false (and the application font with 0x04) when corrupt.
bool TUnflattenChecked(const uInt8* record, uInt32 avail, FontNumber* out);
