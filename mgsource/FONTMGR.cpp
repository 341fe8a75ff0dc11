// Font manager: the font table and its host fonts, measuring, font lists and the stored fonts
// of VI files. User-interface thread only.
#include "FONTMGR.h"

#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "bigend.h"
#include "config.h"
#include "dbgtools.h"
#include "memory.h"
#include "resource.h"

// Bits gather here across nested calls, but several entry points, TNewFont and TFontMetrics among
// them, start by setting it to 0. Code that makes two such calls saves the first result and ORs it
// back, or the earlier bits are lost.
int32 gTextLastErr;
// Index 0 is the application font, 1 the system font and 2 the dialog font, matching the special
// names "0", "1" and "2". TFontMgrInit holds these at -1 until each font exists.
FontNumber StandardFontNumbers[3] = {0, 1, 2};
int32 gUseNativeFontSizing;

namespace {

constexpr int32 kTableStep = 8;
constexpr int32 kMaxWeight = 1000;
constexpr int32 kMinLineHeight = 3;
constexpr int32 kMinSizeAdd = 2;
constexpr int32 kMinScaledSize = 4;
constexpr int32 kScaleAttempts = 8;
constexpr char kScaleSample[] = "The quick brown dog jumps over the lazy fox.";
constexpr char kNarrowSample[] = "abcdefghijklnopqrstuvxyzIJ0123456789,.;-";
constexpr char kWideSample[] = "mwABCDEFGHKLMNOPQRSTUVWXYZ+";
const uInt8 kSpecialNames[3][2] = {{1, '0'}, {1, '1'}, {1, '2'}};
const uInt8 kHelvetica[] = "\x09Helvetica";
// The length byte stands in a literal of its own because a hex escape swallows the hex digits
// after it: "\x0BC..." would read the C of Courier as part of the number. The keys below are split
// for the same reason.
const uInt8 kCourierNew[] =
    "\x0B"
    "Courier New";
const uInt8 kConfigKeys[3][12] = {
    "\x07"
    "appFont",
    "\x0A"
    "systemFont",
    "\x0A"
    "dialogFont"};
const uInt8 kTTMultKey[] = "\x17TTFontSmallerMultiplier";
const uInt8 kBitmapMultKey[] =
    "\x1B"
    "BitmapFontSmallerMultiplier";
const char* const kSpecialWords[3] = {"APP", "SYSTEM", "DIALOG"};
// Enumeration modes of EnumFontsProc.
enum { kEnumFaces = 1, kEnumSizes = 2, kEnumDescribe = 3 };

Handle gTable;  // AZ: capacity x FontEntry
// Slots in use or once used; capacity may be larger. A slot below gCount is in one of three
// states: free (no name), kept (a name but refCount 0, ready for reuse) or in use (refCount of 1
// or more).
int32 gCount;
FontNumber gBold = -1, gCourier = -1;
HGDIOBJ gDefaultFont, gSelectedFont;
HDC gSelectedDC, gMeasureDC, gPrinterDC;
constexpr float kDefaultTTMultiplier = 1.05f, kDefaultBitmapMultiplier = 1.3f;
float gTTMultiplier = kDefaultTTMultiplier, gBitmapMultiplier = kDefaultBitmapMultiplier;
// Nonzero only while TScaleFont runs. TNewFont passes it as the host font's average character
// width, and 0 lets the host pick the natural width for the height.
int32 gScalingWidth;
// Host fonts created and deleted by this code; stock objects enter neither count, so made minus
// deleted is the number still alive.
int32 gHostMade, gHostDeleted;
Handle gUses;  // AZ: one u32 per table entry while a save collects font uses
Handle gConv;  // AZ: FontConversion records of the last font table read
// Meaningful only while gConv is set: the file that the conversion records belong to. gConvBits
// holds the problems found then, so that a repeated request can report them again.
Cookie gConvFile;
int32 gConvBits;
// The enumeration's target: the list being built, or the description found.
Handle gEnumList;
LOGFONTA gEnumFont;
uInt32 gEnumType;
bool gEnumFound;

// Reads the handle afresh at each call. An entry pointer taken earlier must be fetched again after
// anything that may resize the table, such as TNewFont or TDisposeFont.
FontEntry* Entries() { return reinterpret_cast<FontEntry*>(*gTable); }
int32 Capacity() { return AZGetHandleSize(gTable) / int32(sizeof(FontEntry)); }
ConstPStr NameOf(const FontEntry* e) { return *e->name; }
// The special names are exactly one digit long, so "12" is an ordinary face name. On false, which
// is left untouched.
bool IsSpecialName(ConstPStr n, int32* which) {
  if (n[0] != 1 || n[1] < '0' || n[1] > '2') return false;
  *which = n[1] - '0';
  return true;
}
int32 Clamp(int32 v, int32 lo, int32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Host weight (0..1000, 400 normal) to the run-time's scale and back.
int32 FromHostWeight(int32 w) {
  // Weight 0 means "no preference" to the host, so it maps to normal; the formula below would turn
  // it into -1000, the lightest weight.
  if (w == 0) return 0;
  // The scale has a different slope on each side of normal: 400 gives 0, 700 gives 3000 / 6 = 500,
  // 1000 gives 1000, and 100 gives -3000 / 4 = -750.
  return w <= 400 ? (10 * w - 4000) / 4 : (10 * w - 4000) / 6;
}
// The inner integer division truncates toward 0, so results fall on whole hundreds: 500 gives 3 *
// 4 + 16 = 28, times 25 = 700; 499 gives 2 and so 600; -750 gives 100. Weight 0 gives 400.
int32 ToHostWeight(int32 weight) {
  int32 k = weight >= 0 ? 6 : 4;
  return ((k * weight) / 1000 * 4 + 16) * 25;
}

// A memory context matching the screen, made at first use and kept until TXFinishFonts. It is
// shared, so code that selects a font into it puts the previous one back. Null when the host can't
// make one, and the next call tries again.
HDC MeasureDC() {
  if (!gMeasureDC) gMeasureDC = CreateCompatibleDC(nullptr);
  return gMeasureDC;
}

// Answers 0 both for empty text and when the host fails, so a caller can't tell the two apart.
int32 Extent(HDC dc, const char* s, int32 n) {
  SIZE sz{};
  if (n > 0 && !GetTextExtentPoint32A(dc, s, n, &sz)) return 0;
  return sz.cx;
}

// The host won't delete a font that is still selected into a context. The default font therefore
// replaces it first in the last context given to TSelectFont and in the measuring context.
void DeleteHostFont(HGDIOBJ font) {
  if (font == gSelectedFont && gSelectedDC) {
    SelectObject(gSelectedDC, gDefaultFont);
    gSelectedFont = gDefaultFont;
  }
  if (gMeasureDC) SelectObject(gMeasureDC, gDefaultFont);
  if (DeleteObject(font)) ++gHostDeleted;
}

// Frees the host font and the name of an unused, named entry; the entry becomes free.
void FreeEntry(int32 i) {
  if (!gTable || i < 0 || i >= gCount || Entries()[i].refCount != 0 || !Entries()[i].name) {
    MG_FAILURE("freeing a font entry that is in use or free");
    return;
  }
  FontEntry* e = &Entries()[i];
  // Stock fonts belong to the system, so only fonts created here are deleted.
  if (!(e->style & kStyleStock) && e->hostFont) DeleteHostFont(e->hostFont);
  Handle name = e->name;
  // The slot is cleared before the name handle goes, so the table holds no reference to a disposed
  // name. A null name is what marks the slot as free.
  std::memset(e, 0, sizeof *e);
  AZDisposeHandle(name);
}

// Width table, fixed width and flags of an entry, measured on the measuring context.
void Measure(int32 i) {
  FontEntry* e = &Entries()[i];
  // Everything starts out as "not measured". A return or failure further down then leaves an entry
  // that TFontMetrics measures through the host instead of with stale widths.
  e->fixedWidth = 0;
  e->measureFlags = 0;
  e->kindFlags = 0;
  (void)AZSetHandleSize(e->name, (*e->name)[0] + 1);  // drops an old width table
  if (e->size < 1) return;
  HDC dc = MeasureDC();
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, e->hostFont);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  if (tm.tmCharSet != ANSI_CHARSET) e->measureFlags |= kMeasureNotAnsi;
  if (tm.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) e->kindFlags |= kKindScalable;
  uInt8 widths[256];
  // Real-face entries, which include the scaled ones, and native sizing get no width table; their
  // text is measured by the host.
  bool table = !(e->style & kStyleRealFace) && !gUseNativeFontSizing;
  for (int32 c = 0; table && c < 256; ++c) {
    char ch = char(c);
    int32 w = Extent(dc, &ch, 1);
    // Each width must fit in one byte. A single character 256 or more pixels wide drops the whole
    // table.
    if (w < 0 || w >= 256) table = false;
    else widths[c] = uInt8(w);
  }
  // A table is only good if character widths simply add up. If "Wi" measures differently from W
  // plus i, for instance through kerning or overhang, the sums would be wrong and the font is left
  // to the host.
  if (table && Extent(dc, "Wi", 2) != widths['W'] + widths['i']) table = false;
  if (table) {
    // Tabs count as spaces, in line with TMeasureTextHost, which replaces them with spaces before
    // it measures.
    widths['\t'] = widths[' '];
    bool same = true;
    for (int32 c = 1; c < 256 && same; ++c) same = widths[c] == widths[0];
    // A fixed-pitch font needs one number rather than 256 bytes. If that width is 0, TFontMetrics
    // treats the font as having no fixed width and asks the host.
    if (same) {
      e->fixedWidth = widths[0];
      e->measureFlags |= kMeasureDigitsAsSpace;
    } else {
      bool asSpace = true;
      for (const char* p = "0123456789ABCDEF"; *p && asSpace; ++p) asSpace = widths[uInt8(*p)] == widths[' '];
      if (asSpace) e->measureFlags |= kMeasureDigitsAsSpace;
      if (!(e->measureFlags & kMeasureNotAnsi)) {
        Handle name = e->name;
        // The widths go into the name handle, right behind the Pascal string. With a 9-character
        // name the name takes bytes 0 to 9, the table starts at byte 10 and the handle holds 266
        // bytes. The entry is looked up again because memory was allocated in between.
        if (AZAppendPtr(widths, name, 256) == kNoErr) Entries()[i].measureFlags |= kMeasureWidthTable;
      }
    }
  }
  SelectObject(dc, old);
}

// The first font the host lists for the face (its description and kind), if any.
bool DescribeFace(HDC dc, const char* face) {
  LOGFONTA lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
  gEnumFound = false;
  // The callback answers 0 after the first font, which ends the enumeration and leaves that font
  // in gEnumFont and gEnumType. Nothing found leaves gEnumFound false, and those two keep their
  // older values.
  EnumFontFamiliesExA(dc, &lf, reinterpret_cast<FONTENUMPROCA>(EnumFontsProc), kEnumDescribe, 0);
  return gEnumFound;
}

void PStrToC(ConstPStr s, char* out, int32 size) {
  // Cuts the name so that the terminator fits: a buffer of LF_FACESIZE, 32 bytes, takes at most 31
  // characters.
  int32 n = s[0] < size - 1 ? s[0] : size - 1;
  std::memcpy(out, s + 1, size_t(n));
  out[n] = 0;
}

// Appends an entry (growing the table by 8 when full): its index, or -1 when memory fails.
int32 AppendEntry() {
  if (gCount == Capacity() && AZSetHandleSizeClear(gTable, (gCount + kTableStep) * int32(sizeof(FontEntry))) != kNoErr)
    return -1;
  std::memset(&Entries()[gCount], 0, sizeof(FontEntry));
  return gCount++;
}

// Cuts the table back to the smallest multiple of 8 that keeps every entry in use.
void TrimTable() {
  if (gCount <= kTableStep) return;
  int32 last = -1;
  for (int32 i = 0; i < gCount; ++i)
    if (Entries()[i].refCount > 0) last = i;
  // Rounds up to whole steps: if slot 9 is the last in use, (10 + 7) / 8 * 8 keeps 16 slots. With
  // no slot in use the result is 0, which the next line raises to 8.
  int32 keep = (last + 1 + kTableStep - 1) / kTableStep * kTableStep;
  if (keep < kTableStep) keep = kTableStep;
  if (keep >= gCount) return;
  // Everything from keep upwards has refCount 0, as FreeEntry demands. Kept fonts up here lose
  // their host font before the table shrinks; otherwise the handles would leak.
  for (int32 i = keep; i < gCount; ++i)
    if (Entries()[i].name) FreeEntry(i);
  gCount = keep;
  (void)AZSetHandleSize(gTable, keep * int32(sizeof(FontEntry)));
}

FontNumber AppFont() {
  FontNumber a = StandardFontNumbers[kStdAppFont];
  // Answers 0 when the application font isn't usable, so the result still has to go through
  // TFontEntry. No reference is added.
  return TFontEntry(a) ? a : 0;
}

// The application font with one more reference.
FontNumber AppFontRef() {
  // Failure paths answer this font in place of the one asked for. The added reference lets the
  // caller dispose of it like any other font.
  FontNumber a = AppFont();
  if (FontEntry* e = TFontEntryAny(a)) ++e->refCount;
  return a;
}

// The configuration code makes and describes fonts through these pointers. The lambdas adapt the
// calls to the signatures it expects.
const struct ConfigFontProcs kConfigProcs = {
    [](ConstPStr face, int32 size, int32 style, int32 weight) -> int32 { return TNewFont(face, size, style, weight); },
    [](int32 font, PStr face, int32* size, int32* style, int32* weight) -> MgErr {
      return TGetFontInfo(font, face, size, style, weight);
    },
};

}  // namespace

// ---- Entries ----

FontEntry* TFontEntry(FontNumber font) {
  if (!gTable || font < 0 || font >= gCount) return nullptr;
  FontEntry* e = &Entries()[font];
  // Kept fonts (refCount 0) count as absent here; TFontEntryAny finds them too. The pointer leads
  // into the table and is not a reference.
  return e->refCount >= 1 && e->name ? e : nullptr;
}

FontEntry* TFontEntryAny(FontNumber font) {
  if (!gTable || font < 0 || font >= gCount) return nullptr;
  FontEntry* e = &Entries()[font];
  return e->name ? e : nullptr;
}

int32 TFontCount() { return gTable ? gCount : 0; }
FontNumber TBoldAppFont() { return gBold; }
FontNumber TCourierFont() { return gCourier; }

FontNumber TValidFont(FontNumber font) {
  if (TFontEntry(font)) return font;
  // A bad number is replaced by the application font and reported in the error bits. No reference
  // is added, so the result must not be disposed of.
  gTextLastErr |= kTextErrBadFont;
  return AppFont();
}

void* TMeasureDC() { return MeasureDC(); }
void TSetPrinterDC(void* dc) { gPrinterDC = static_cast<HDC>(dc); }

void TFontHostCounts(int32* made, int32* deleted) {
  if (made) *made = gHostMade;
  if (deleted) *deleted = gHostDeleted;
}

// ---- Start-up and shut-down ----

extern "C" void TFontMgrInit() {
  gTextLastErr = 0;
  // Needed before any font can be deleted, since DeleteHostFont selects this one in place of the
  // font that goes away.
  gDefaultFont = gSelectedFont = GetStockObject(ANSI_VAR_FONT);
  // A key the configuration no longer holds gives its default back.
  float32 f = kDefaultTTMultiplier;
  gTTMultiplier = ReadConfigValue(kConfigFloat, kTTMultKey, &f) == kNoErr ? f : kDefaultTTMultiplier;
  f = kDefaultBitmapMultiplier;
  gBitmapMultiplier = ReadConfigValue(kConfigFloat, kBitmapMultKey, &f) == kNoErr ? f : kDefaultBitmapMultiplier;
  // Must come before the kConfigFont reads below, which need these procedures to make fonts. A
  // second start-up gets this far, refreshes the two multipliers and stops at the table check.
  ConfigSetFontProcs(&kConfigProcs);
  if (gTable) return;
  gTable = AZNewHandleClear(kTableStep * int32(sizeof(FontEntry)));
  if (!gTable) return;
  gCount = 0;
  // With -1, a special name asked for at a nonzero size falls back to Helvetica, and TDisposeFont
  // protects no entry yet.
  for (FontNumber& n : StandardFontNumbers) n = -1;
  for (int32 k = 0; k < 3; ++k) {
    FontNumber d = TNewFont(kSpecialNames[k], 0, 0, 0);
    FontNumber cfg = -1;
    if (ReadConfigValue(kConfigFont, kConfigKeys[k], &cfg) != kNoErr) cfg = -1;
    // True only when the configuration names a usable font other than the default. The two entries
    // then swap roles, so that looking up the special name finds the configured font.
    if (cfg != d && TFontEntry(cfg) && TFontEntry(d)) {
      // The configured font takes the special name; the default keeps its real face name.
      uInt8 real[256];
      GetRealName(d, real);
      Handle special = Entries()[d].name, own = Entries()[cfg].name;
      if (AZSetHandleFromPtr(real, own, real[0] + 1) == kNoErr) {
        Entries()[cfg].name = special;
        Entries()[d].name = own;
        // Both must be measured again: the width table lives in the name handle, and the handles
        // have just changed owners, so each table would describe the other font.
        Measure(cfg);
        Measure(d);
      }
      StandardFontNumbers[k] = cfg;
    } else {
      // Evens out the references: a newly made default holds 1 and gains 1 below. If the
      // configuration answered that same entry, it holds 2, drops to 1 here and also ends at 2.
      if (cfg == d) TDisposeFont(cfg);
      if (FontEntry* e = TFontEntry(d)) ++e->refCount;
      StandardFontNumbers[k] = d;
    }
  }
  FontNumber app = AppFont();
  // The weight bit is the only one in the mask, so face, size and style come from the application
  // font and the null name is not read.
  gBold = TChangeFont(app, nullptr, 0, 0, kMaxWeight, kFontMaskWeight);
  gCourier = TNewFont(kCourierNew, TFontEntry(app) ? Entries()[app].size : 0, 0, 0);
  for (int32 i = 0; i < gCount; ++i)
    if (Entries()[i].name && Entries()[i].refCount == 0) FreeEntry(i);
  gTextLastErr = 0;
}

extern "C" void TXFinishFonts() {
  if (gTable) {
    // The conversion records hold font references that go back through TDisposeFont, so they must
    // be released while the table still exists.
    TReleaseFontConversion();
    TEndFontUses();
    if (TFontEntry(gBold)) TDisposeFont(gBold);
    gBold = gCourier = -1;
    for (int32 i = 0; i < gCount; ++i) {
      FontEntry* e = &Entries()[i];
      if (!e->name) continue;
      if (e->refCount != 0) DbgPrintf("TXFinishFonts: %ld refcnt should be 0 (%ld)", long(i), long(e->refCount));
      // Whatever references remain, the entry goes now. FreeEntry refuses an entry in use, hence
      // the forced 0.
      e->refCount = 0;
      FreeEntry(i);
    }
    AZDisposeHandle(gTable);
    gTable = nullptr;
    gCount = 0;
  }
  StandardFontNumbers[0] = 0;
  StandardFontNumbers[1] = 1;
  StandardFontNumbers[2] = 2;
  ConfigSetFontProcs(nullptr);
  if (gSelectedDC) SelectObject(gSelectedDC, gDefaultFont);
  gSelectedDC = nullptr;
  gSelectedFont = gDefaultFont;
  // Deleted last, because FreeEntry above uses this context to deselect the fonts it deletes.
  if (gMeasureDC) DeleteDC(gMeasureDC);
  gMeasureDC = nullptr;
}

// ---- Making and releasing fonts ----

extern "C" FontNumber TNewFont(ConstPStr nameIn, int32 size, int32 style, int32 weight) {
  if (!gTable) {
    MG_FAILURE("TNewFont before the font manager started");
    return 0;
  }
  if (gUses) MG_FAILURE("TNewFont while font uses are being collected");
  gTextLastErr = 0;
  uInt8 name[256];
  std::memcpy(name, nameIn, size_t(nameIn[0]) + 1);  // the caller's name may lie in the table
  // Style, weight and size are brought into their stored form before the search. Comparing raw
  // values would miss existing entries and make duplicates.
  style &= kStyleMatchMask;
  weight = Clamp(weight, -kMaxWeight, kMaxWeight);
  size = Clamp(size, -32768, 32767);

  int32 freeSlot = -1, lastKept = -1;
  for (int32 i = 0; i < gCount; ++i) {
    FontEntry* e = &Entries()[i];
    if (!e->name) {
      if (freeSlot < 0) freeSlot = i;
      continue;
    }
    // A match may be a kept entry with refCount 0; raising the count revives it without making a
    // new host font.
    if (e->size == size && (e->style & kStyleMatchMask) == style && e->weight == weight &&
        PasStrCompareNoCase(NameOf(e), name) == 0) {
      ++e->refCount;
      // The font was a substitute when it was made, so each later request for it reports that
      // again.
      if (e->style & kStyleFailed) gTextLastErr |= kTextErrSubstitute;
      return i;
    }
    if (e->refCount == 0) lastKept = i;
  }

  HDC dc = MeasureDC();
  char face[LF_FACESIZE];
  PStrToC(name, face, LF_FACESIZE);
  BYTE charset = ANSI_CHARSET;
  HGDIOBJ host = nullptr;
  bool stock = false, takeMetrics = false;
  int32 special;
  if (IsSpecialName(name, &special)) {
    // A special name with a size borrows only the real face of that standard font. With size 0 the
    // host's own user-interface font decides face, size, style and weight.
    if (size != 0) {
      uInt8 real[256];
      if (TFontEntry(StandardFontNumbers[special])) {
        GetRealName(StandardFontNumbers[special], real);
        PStrToC(real, face, LF_FACESIZE);
      } else {
        PStrToC(kHelvetica, face, LF_FACESIZE);
      }
    } else {
      LOGFONTA lf{};
      bool described = false;
      NONCLIENTMETRICSA ncm{};
      ncm.cbSize = sizeof ncm;
      // Fallback order: the system font tries the menu font, then the icon title font, then the
      // stock system font. The other two start at the icon title font and end with the stock
      // variable font or, if the character sets differ, the system face at that font's height.
      if (special == kStdSystemFont && SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
        lf = ncm.lfMenuFont;
        described = true;
      } else if (SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0)) {
        described = true;
      } else if (special == kStdSystemFont) {
        host = GetStockObject(SYSTEM_FONT);
      } else {
        LOGFONTA var{}, sys{};
        GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof var, &var);
        GetObjectA(GetStockObject(SYSTEM_FONT), sizeof sys, &sys);
        if (var.lfCharSet != sys.lfCharSet) {
          lf = sys;
          lf.lfHeight = var.lfHeight;
          described = true;
        } else {
          host = GetStockObject(ANSI_VAR_FONT);
        }
      }
      takeMetrics = true;
      if (described) {
        lstrcpynA(face, lf.lfFaceName, LF_FACESIZE);
        // This is the host's requested height, which may be negative to mean character height. It
        // serves only to create the font; the measured cell height replaces it in the entry
        // further down.
        size = lf.lfHeight;
        style |= (lf.lfItalic ? kStyleItalic : 0) | (lf.lfUnderline ? kStyleUnderline : 0) |
                 (lf.lfStrikeOut ? kStyleStrikeout : 0);
        weight = FromHostWeight(lf.lfWeight);
        charset = lf.lfCharSet;
      } else {
        stock = true;
      }
    }
  }
  uInt16 entryStyle = uInt16(style);
  if (!stock) {
    // The character set of the first font listed for this face wins over the default. An unknown
    // face keeps the set chosen above.
    if (dc && DescribeFace(dc, face)) charset = gEnumFont.lfCharSet;
    LOGFONTA lf{};
    lf.lfHeight = size;
    lf.lfWidth = gScalingWidth;
    lf.lfWeight = ToHostWeight(weight);
    lf.lfItalic = (style & kStyleItalic) != 0;
    lf.lfUnderline = (style & kStyleUnderline) != 0;
    lf.lfStrikeOut = (style & kStyleStrikeout) != 0;
    lf.lfCharSet = charset;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    host = CreateFontIndirectA(&lf);
    if (host) ++gHostMade;
    // For a real-face font the host may have picked another face than the one asked for. The font
    // is then made again under the chosen face's name, and the first one is deleted only after its
    // successor exists.
    if (host && (style & kStyleRealFace) && dc) {
      HGDIOBJ old = SelectObject(dc, host);
      char chosen[LF_FACESIZE] = "";
      GetTextFaceA(dc, LF_FACESIZE, chosen);
      SelectObject(dc, old);
      if (chosen[0] && lstrcmpA(chosen, lf.lfFaceName) != 0) {
        lstrcpynA(lf.lfFaceName, chosen, LF_FACESIZE);
        if (HGDIOBJ again = CreateFontIndirectA(&lf)) {
          ++gHostMade;
          DeleteHostFont(host);
          host = again;
        }
      }
    }
    if (!host) {
      MG_FAILURE("no host font could be made");
      // The stock mark matters here: the replacement is a system object, and the mark keeps
      // FreeEntry from deleting it.
      entryStyle |= kStyleFailed | kStyleStock;
      gTextLastErr |= kTextErrSubstitute;
      host = GetStockObject(ANSI_VAR_FONT);
    }
  } else {
    entryStyle |= kStyleStock;
  }

  // Slot order: the first free slot, then the last kept font, which is given up for this, and only
  // then a new slot at the end. The table thus grows only when every slot is in use.
  int32 slot = freeSlot;
  if (slot < 0) {
    if (lastKept < 0) {
      slot = AppendEntry();
    } else {
      FreeEntry(lastKept);
      slot = lastKept;
    }
  }
  Handle nameH = slot >= 0 ? AZNewHandle(name[0] + 1) : nullptr;
  if (!nameH) {
    // The new host font has no owner yet and would leak here. The caller still gets a usable font
    // with a reference, plus the substitute bit.
    if (!(entryStyle & kStyleStock)) DeleteHostFont(host);
    gTextLastErr |= kTextErrSubstitute;
    return AppFontRef();
  }
  std::memcpy(*nameH, name, size_t(name[0]) + 1);
  FontEntry* e = &Entries()[slot];
  std::memset(e, 0, sizeof *e);
  e->name = nameH;
  e->refCount = 1;
  e->hostFont = host;
  e->size = int16(size);
  e->style = entryStyle;
  e->weight = int16(weight);
  TEXTMETRICA tm{};
  if (dc) {
    HGDIOBJ old = SelectObject(dc, host);
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
  }
  e->ascent = int16(tm.tmAscent);
  e->descent = int16(tm.tmDescent);
  e->leading = int16(tm.tmExternalLeading);
  if (takeMetrics) {
    // Stores what the host really delivered, so an entry asked for with size 0 ends up with a
    // positive, measured size.
    e->size = int16(tm.tmHeight);
    e->weight = int16(FromHostWeight(tm.tmWeight));
  }
  // Keeps the line at least 3 pixels high: ascent 1 with descent and leading 0 becomes ascent 3.
  if (e->ascent + e->descent + e->leading < kMinLineHeight) e->ascent = int16(kMinLineHeight - e->descent - e->leading);
  Measure(slot);
  return slot;
}

extern "C" FontNumber TChangeFont(FontNumber font, ConstPStr name, int32 size, int32 style, int32 weight, uInt32 mask) {
  bool bad = !TFontEntry(font);
  // A bad font is replaced by the application font and the change applied to that. The caller gets
  // a new reference in any case where an entry exists; its reference to the old font stays its
  // own.
  if (bad) font = AppFont();
  FontEntry* e = TFontEntry(font);
  if (!e) {
    gTextLastErr = kTextErrBadFont;
    return font;
  }
  // No change asked for: the same font number comes back with one more reference, which makes this
  // the way to duplicate a reference.
  if (mask == 0) {
    ++e->refCount;
    gTextLastErr = bad ? kTextErrBadFont : 0;
    return font;
  }
  uInt8 face[256];
  std::memcpy(face, NameOf(e), size_t(NameOf(e)[0]) + 1);
  int32 s = e->size, st = e->style & kStyleMatchMask, w = e->weight;
  if ((mask & kFontMaskFace) && name) std::memcpy(face, name, size_t(name[0]) + 1);
  // Relative changes run before the absolute ones, so the absolute value wins if a mask holds
  // both. Toggling flips the given attributes; otherwise they are added to those already set.
  if (mask & kFontMaskStyleSet) {
    int32 bits = style & kStyleAttrMask;
    st = (mask & kFontMaskToggle) ? st ^ bits : st | bits;
  }
  if (mask & kFontMaskStyle) st = style;
  if (mask & kFontMaskSizeAdd) {
    s += size;
    // Stops a relative change from running through zero: 12 plus -20 gives 2.
    if (s < kMinSizeAdd) s = kMinSizeAdd;
  }
  if (mask & kFontMaskSize) s = size;
  if (mask & kFontMaskWeightAdd) w += weight;
  if (mask & kFontMaskWeight) w = weight;
  FontNumber f = TNewFont(face, s, st, w);
  if (bad) gTextLastErr |= kTextErrBadFont;
  return f;
}

extern "C" FontNumber TMergeFont(FontNumber font, FontNumber source, uInt32 mask, int32 styleMask) {
  if (source == font && styleMask < 1) return font;
  FontNumber result;
  if (mask == kFontMaskAll) {
    result = TChangeFont(source, nullptr, 0, 0, 0, 0);
  } else {
    FontNumber src = TValidFont(source);
    FontEntry* s = TFontEntry(src);
    FontEntry* f = TFontEntry(font);
    if (!s) return font;
    uInt8 face[256];
    std::memcpy(face, NameOf(s), size_t(NameOf(s)[0]) + 1);
    int32 style = s->style & kStyleAttrMask;
    // Without the toggle bit the source's attributes are added to the font. Toggling would switch
    // off those that both have.
    uInt32 m = mask & ~kFontMaskToggle;
    if (styleMask > 0 && f) style |= f->style & styleMask;
    result = TChangeFont(font, face, s->size, style, s->weight, m);
  }
  int32 err = gTextLastErr;
  // The caller's reference to font passes into this call and is replaced by the one on the result.
  // Released last, it can't drop the entry to 0 while the result may still be the same entry.
  TDisposeFont(font);
  gTextLastErr |= err;
  return result;
}

extern "C" void TDisposeFont(FontNumber font) {
  if (!gTable || font < 0 || font >= gCount || Entries()[font].refCount < 1 || !Entries()[font].name) {
    DbgPrintf("Trying to dispose of an invalid font %ld ###### fcnt %ld", long(font), long(TFontCount()));
    gTextLastErr |= kTextErrBadFont;
    return;
  }
  FontEntry* e = &Entries()[font];
  if (e->refCount == 1) {
    for (int32 k = 0; k < 3; ++k) {
      if (StandardFontNumbers[k] != font) continue;
      DbgPrintf("Trying to completely dispose of %s font ######", kSpecialWords[k]);
      // The last reference to a standard font is never given up. The count goes to 2 instead, so
      // one more surplus disposal passes before this guard acts again.
      e->refCount = 2;
      gTextLastErr |= kTextErrProtected;
      return;
    }
  }
  --e->refCount;
  // During a save the use counts are indexed by font number, so no entry is freed and the table
  // isn't trimmed, even at refCount 0.
  if (gUses) {
    DbgPrintf(e->refCount == 0 ? "********** Completely disposing a font %ld while collecting ref counts"
                               : "**** disposing a font %ld while collecting ref counts",
              long(font));
    return;
  }
  if (e->refCount > 0) return;
  // Real-face fonts are freed at once. Others stay behind with refCount 0, so a later TNewFont can
  // revive them, until their slot is needed or trimmed away.
  if (e->style & kStyleRealFace) FreeEntry(font);
  TrimTable();
}

extern "C" FontNumber TScaleFont(FontNumber font, const Rect* from, const Rect* to) {
  FontEntry* e = TFontEntry(font);
  if (!e) {
    DbgPrintf("Trying to scale a bogus font %ld", long(font));
    FontNumber a = AppFontRef();
    gTextLastErr |= kTextErrBadFont;
    return a;
  }
  int32 hFrom = from->bottom - from->top, hTo = to->bottom - to->top;
  int32 wFrom = from->right - from->left, wTo = to->right - to->left;
  // Equal heights or an empty rectangle leave nothing to scale, so the same font comes back with
  // another reference. A change in width alone doesn't make a new font.
  if (hFrom == hTo || hFrom <= 0 || wFrom <= 0 || hTo <= 0 || wTo <= 0) {
    ++e->refCount;
    return font;
  }
  uInt8 face[256];
  std::memcpy(face, NameOf(e), size_t(NameOf(e)[0]) + 1);
  // Everything needed from the entry is copied out here, because making and disposing of fonts
  // below may resize the table and leave e pointing at old memory.
  int32 size = e->size, style = e->style & kStyleMatchMask, weight = e->weight;
  bool scalable = (e->kindFlags & kKindScalable) != 0;
  int16 ascent = e->ascent, descent = e->descent, leading = e->leading;
  HGDIOBJ baseHost = e->hostFont;
  float r = float(hTo) / float(hFrom);

  HDC screen = MeasureDC();
  if (!screen) {
    ++e->refCount;
    return font;
  }
  HGDIOBJ old = SelectObject(screen, baseHost);
  TEXTMETRICA tm{};
  GetTextMetricsA(screen, &tm);
  int32 w0 = Extent(screen, kScaleSample, int32(sizeof kScaleSample - 1));
  SelectObject(screen, old);
  // Starts from the smaller of nominal size and measured height: size 16, height 13 and a ratio of
  // 0.5 give 6.
  int32 s = int32(float(size < tm.tmHeight ? size : tm.tmHeight) * r);
  gScalingWidth = tm.tmAveCharWidth * wTo / wFrom;
  // Printing measures on the printer's context; without a printer, on the screen's.
  HDC target = gPrinterDC ? gPrinterDC : screen;
  // The width the sample sentence should have after scaling: 200 pixels, going from a width of 100
  // to 50, gives 100.
  float want = float(wTo) * float(w0) / float(wFrom);
  FontNumber attempt = -1;
  for (int32 a = 1; a <= kScaleAttempts; ++a) {
    if (a > 1) {
      // Later attempts narrow the characters by 5 percent but at least 1 pixel: 40 becomes 38 and
      // 7 becomes 6.
      int32 dw = gScalingWidth * 5 / 100;
      gScalingWidth -= dw > 1 ? dw : 1;
      if (gScalingWidth < 1) gScalingWidth = 1;
      // Bitmap fonts also lose height at each retry. Scalable ones do so only at attempts 4 and 8,
      // since their width can change on its own.
      if (!scalable || a % 4 == 0) {
        int32 ds = s * 5 / 100;
        s -= ds > 1 ? ds : 1;
      }
      // The attempt carries kStyleRealFace, so its last reference frees the entry at once. A kept
      // entry would match the next request of equal size, and the narrower width would have no
      // effect.
      TDisposeFont(attempt);
    }
    if (s < kMinScaledSize) s = kMinScaledSize;
    attempt = TNewFont(face, s, style | kStyleScaled | kStyleRealFace, weight);
    FontEntry* t = TFontEntry(attempt);
    if (!t) break;
    HGDIOBJ o = SelectObject(target, t->hostFont);
    int32 w = Extent(target, kScaleSample, int32(sizeof kScaleSample - 1));
    SelectObject(target, o);
    DbgPrintf("TScaleFont: attempt %ld size %ld width %ld target %ld", long(a), long(s), long(w), long(want));
    // The multiplier leaves a margin. For a target of 100 and the default 1.05, a width of 95
    // passes (99.75) and 96 fails; for bitmap fonts at 1.3, 76 passes (98.8) and 77 fails. After
    // eight attempts the last one is used even if it is too wide.
    bool ok = (t->kindFlags & kKindScalable) ? float(w) * gTTMultiplier <= want : float(w) * gBitmapMultiplier < want;
    if (ok) break;
  }
  // The metrics are adjusted once per entry. A nonzero ratio shows that an earlier scaling already
  // set them, and a second pass would compute the offset from changed values.
  if (FontEntry* t = TFontEntry(attempt); t && t->ratio == 0) {
    int16 a = int16(float(ascent) * r), d = int16(float(descent) * r);
    t->ascentOffset = a - t->ascent;
    // Leading takes up the rounding, so the line height is the scaled total. Ascent 11, descent 3
    // and leading 1 at 0.5 give 5 and 1, a total of 7, and so leading 1.
    t->leading = int16(float(ascent + descent + leading) * r) - a - d;
    t->ascent = a;
    t->descent = d;
    t->ratio = float(wTo) / float(wFrom);
    t->baseHostFont = baseHost;
  }
  // Left nonzero, this would squeeze every font made afterwards.
  gScalingWidth = 0;
  return attempt;
}

extern "C" void TSelectFont(void* dc, void* hostFont) {
  // Selecting a font costs the host a font lookup even when the context holds it already.
  const bool held = dc && hostFont && GetCurrentObject(static_cast<HDC>(dc), OBJ_FONT) == hostFont;
  if (!dc || (!held && !SelectObject(static_cast<HDC>(dc), static_cast<HGDIOBJ>(hostFont)))) {
    MG_FAILURE("TSelectFont: no context, or the font could not be selected");
    return;
  }
  // Remembered so that DeleteHostFont can deselect the font from this context before deleting it.
  gSelectedDC = static_cast<HDC>(dc);
  gSelectedFont = hostFont;
}

extern "C" void GetRealName(FontNumber font, PStr nameOut) {
  FontEntry* e = TFontEntry(font);
  HDC dc = MeasureDC();
  if (!e || !dc) {
    // With no entry or no context the name is "*", so the caller still gets a valid Pascal string.
    nameOut[0] = 1;
    nameOut[1] = '*';
    return;
  }
  HGDIOBJ old = SelectObject(dc, e->hostFont);
  char face[LF_FACESIZE] = "";
  GetTextFaceA(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  CStrToPasStr(face, nameOut);
}

extern "C" MgErr TGetFontInfo(FontNumber font, PStr nameOut, int32* sizeOut, int32* styleOut, int32* weightOut) {
  gTextLastErr = 0;
  FontEntry* e = TFontEntry(font);
  if (!e) {
    if (nameOut) nameOut[0] = 0;
    gTextLastErr = kTextErrBadFont;
    return kErrImageNotFound;
  }
  // The stored name, so a special font answers "0", "1" or "2"; GetRealName gives the host's face.
  // For a bad font the name is emptied and the other outputs are left untouched.
  if (nameOut) std::memcpy(nameOut, NameOf(e), size_t(NameOf(e)[0]) + 1);
  if (sizeOut) *sizeOut = e->size;
  if (styleOut) *styleOut = e->style & kStyleStoredMask;
  if (weightOut) *weightOut = e->weight;
  return kNoErr;
}

extern "C" int32 TGetFontAttrs(FontNumber font, int16* ascentOut, int16* descentOut, int16* leadingOut) {
  gTextLastErr = 0;
  FontEntry* e = TFontEntry(font);
  if (!e) {
    // The outputs are filled from the application font even when font is bad, and the answer 1
    // tells the caller so. They stay unset only if that font is missing too.
    gTextLastErr = kTextErrBadFont;
    e = TFontEntry(AppFont());
    if (!e) return 1;
  }
  if (ascentOut) *ascentOut = e->ascent;
  if (descentOut) *descentOut = e->descent;
  if (leadingOut) *leadingOut = e->leading;
  return gTextLastErr ? 1 : 0;
}

// ---- Font and size lists ----

extern "C" int32 __stdcall EnumFontsProc(const void* logFont, const void* textMetric, uInt32 fontType, intptr_t mode) {
  (void)textMetric;
  const LOGFONTA* lf = static_cast<const LOGFONTA*>(logFont);
  switch (mode) {
    case kEnumFaces:
    case kEnumSizes: {
      uInt8 item[256];
      if (mode == kEnumFaces) {
        CStrToPasStr(lf->lfFaceName, item);
        if (item[0] > 254) item[0] = 254;
      } else {
        // Writes the digits behind the length byte and uses the returned count as the length:
        // height 16 gives the bytes 2, '1', '6'.
        item[0] = uInt8(std::snprintf(reinterpret_cast<char*>(item + 1), 20, "%ld", long(lf->lfHeight)));
      }
      // Faces are kept sorted (case-sensitive) and sizes in the host's order; no duplicates.
      int32 n = int32(*reinterpret_cast<uInt32*>(*gEnumList));
      int32 at = n;
      for (int32 i = 0; i < n; ++i) {
        int32 c = PasStrCompare(StrListGet(gEnumList, i), item);
        if (c == 0) return 1;
        // Remembers the first larger name as the insertion point, but the scan goes on, since a
        // duplicate may still follow. Inserting "Courier" between "Arial" and "Times" gives
        // position 1; with nothing larger the item goes to the end.
        if (mode == kEnumFaces && c > 0 && at == n) at = i;
      }
      (void)StrListInsert(gEnumList, item, at);
      return 1;
    }
    case kEnumDescribe:
      gEnumFont = *lf;
      gEnumType = fontType;
      gEnumFound = true;
      return 0;
    default: DbgPrintf("In EnumFontsProc with invalid parameter"); return 0;
  }
}

namespace {
// A string list starts with a 32-bit count, so an empty one is just those four bytes.
MgErr EmptyList(Handle list) {
  MG_TRY(AZSetHandleSize(list, 4));
  *reinterpret_cast<uInt32*>(*list) = 0;
  return kNoErr;
}
int32 ListCount(Handle list) { return int32(*reinterpret_cast<uInt32*>(*list)); }
}  // namespace

extern "C" int32 TGetFontList(Handle list) {
  HDC dc = MeasureDC();
  if (!dc) {
    DbgPrintf("Couldn't get a dc in TGetFontList");
    return 0;
  }
  if (!list || EmptyList(list) != kNoErr) return 0;
  // The callback finds its target through this global, because the one value the host hands
  // through is used for the mode. It is reset once the enumeration is over.
  gEnumList = list;
  EnumFontFamiliesA(dc, nullptr, reinterpret_cast<FONTENUMPROCA>(EnumFontsProc), kEnumFaces);
  gEnumList = nullptr;
  return ListCount(list);
}

extern "C" int32 TGetFontSizeList(FontNumber font, Handle list) {
  if (!list || EmptyList(list) != kNoErr) return 0;
  FontEntry* e = TFontEntry(font);
  if (!e) return 0;
  HDC dc = MeasureDC();
  if (!dc) {
    DbgPrintf("Couldn't get a dc in TGetFontSizeList");
    return 0;
  }
  uInt8 name[256];
  std::memcpy(name, NameOf(e), size_t(NameOf(e)[0]) + 1);
  int32 special;
  // The host doesn't know the special names, so the enumeration needs the real face behind them.
  if (IsSpecialName(name, &special) && TFontEntry(StandardFontNumbers[special]) &&
      Entries()[StandardFontNumbers[special]].size != 0)
    GetRealName(StandardFontNumbers[special], name);
  char face[LF_FACESIZE];
  PStrToC(name, face, LF_FACESIZE);
  // Scalable faces have no list of sizes at the host, so a fixed choice from 9 to 36 is offered.
  // Only raster faces are asked for the sizes they really have.
  if (DescribeFace(dc, face) && (gEnumType & TRUETYPE_FONTTYPE || !(gEnumType & RASTER_FONTTYPE))) {
    for (const char* s : {"\x01"
                          "9",
                          "\x02"
                          "12",
                          "\x02"
                          "14",
                          "\x02"
                          "18",
                          "\x02"
                          "24",
                          "\x02"
                          "36"})
      (void)StrListInsert(list, reinterpret_cast<ConstPStr>(s), ListCount(list));
    return ListCount(list);
  }
  gEnumList = list;
  EnumFontFamiliesA(dc, face, reinterpret_cast<FONTENUMPROCA>(EnumFontsProc), kEnumSizes);
  gEnumList = nullptr;
  return ListCount(list);
}

// ---- Measuring ----

extern "C" void TMeasureTextHost(const uInt8* text, int32 length, FontNumber font, FontMetricsRec* out) {
  FontNumber f = TValidFont(font);
  FontEntry* e = TFontEntry(f);
  out->height = out->width = 0;
  if (!e) return;
  int32 h = e->ascent + e->descent + e->leading;
  out->height = int16(h < kMinLineHeight ? kMinLineHeight : h);
  if (length <= 0) return;
  uInt8 local[256];
  // Text of up to 256 bytes is copied on the stack, longer text into an allocated block. If that
  // fails, the height is already set and the width stays 0.
  uInt8* copy = length <= int32(sizeof local) ? local : DZNewPtr(length);
  if (!copy) return;
  for (int32 i = 0; i < length; ++i) copy[i] = text[i] == '\t' || text[i] == 0 ? ' ' : text[i];
  int32 w = TMeasureText(MeasureDC(), copy, uInt32(length), e, 0);
  out->width = int16(w > 32767 ? 32767 : w);
  if (copy != local) DZDisposePtr(copy);
}

extern "C" void TFontMetrics(const uInt8* text, int32 length, FontNumber font, FontMetricsRec* out) {
  gTextLastErr = 0;
  FontNumber f = TValidFont(font);
  FontEntry* e = TFontEntry(f);
  // Adding up stored widths avoids a call to the host, but needs a fixed width or a width table.
  // Without either, or with native sizing, the host measures.
  if (!e || gUseNativeFontSizing || !(e->fixedWidth || (e->measureFlags & kMeasureWidthTable))) {
    int32 err = gTextLastErr;
    TMeasureTextHost(text, length, f, out);
    gTextLastErr |= err;
    return;
  }
  out->height = int16(e->leading + e->ascent + e->descent);
  int32 w = 0;
  if (length > 0) {
    if (e->fixedWidth) {
      // The product is formed in 64 bits and then capped, as the width field holds 16: 8 pixels
      // times 5000 characters is 40000 and becomes 32767.
      int64 total = int64(e->fixedWidth) * length;
      w = total > 32767 ? 32767 : int32(total);
    } else {
      // The table follows the name's length byte and characters, where Measure appended it.
      const uInt8* widths = *e->name + (*e->name)[0] + 1;
      for (int32 i = 0; i < length && w <= 32767; ++i) w += widths[text[i]];
    }
  }
  out->width = int16(w > 32767 ? 32767 : w);
}

extern "C" void TFontSampleMetrics(FontNumber font, int16* heightOut, int16* narrowOut, int16* wideOut) {
  FontMetricsRec narrow, wide;
  TFontMetrics(reinterpret_cast<const uInt8*>(kNarrowSample), int32(sizeof kNarrowSample - 1), font, &narrow);
  // The second TFontMetrics call clears the error bits, so those of the first are saved and
  // merged. The three numbers serve as a font's fingerprint, which MetricsDiffer compares with the
  // values stored in a file.
  int32 err = gTextLastErr;
  TFontMetrics(reinterpret_cast<const uInt8*>(kWideSample), int32(sizeof kWideSample - 1), font, &wide);
  gTextLastErr |= err;
  if (heightOut) *heightOut = narrow.height;
  if (narrowOut) *narrowOut = narrow.width;
  if (wideOut) *wideOut = wide.width;
}

extern "C" int32 TCompareFonts(FontNumber a, FontNumber b, uInt32 mask) {
  // Answers the mask bits in which the fonts differ, 0 when they agree in what was asked and -1
  // when a number is bad. Equal numbers count as equal without a validity check.
  if (!(mask & kFontMaskAll) || a == b) return 0;
  FontEntry* x = TFontEntry(a);
  FontEntry* y = TFontEntry(b);
  if (!x || !y) {
    DbgPrintf("Illegal fonts (%ld, %ld)!!!!", long(a), long(b));
    gTextLastErr |= kTextErrBadFont;
    return -1;
  }
  int32 bits = 0;
  if ((mask & kFontMaskFace) && PasStrCompareNoCase(NameOf(x), NameOf(y)) != 0) bits |= kFontMaskFace;
  if (mask >= kFontMaskStyle && ((x->style ^ y->style) & kStyleAttrMask)) bits |= kFontMaskStyle;
  if ((mask & kFontMaskSize) && x->size != y->size) bits |= kFontMaskSize;
  if ((mask & kFontMaskWeight) && x->weight != y->weight) bits |= kFontMaskWeight;
  return bits;
}

// ---- Flattened fonts and 'FREC' ----

extern "C" void TFlattenFont(FontNumber font, uInt8* record) {
  gTextLastErr = 0;
  FontNumber f = TValidFont(font);
  int32 err = gTextLastErr;
  FontEntry* e = TFontEntry(f);
  uInt8 name[256] = {1, '0'};
  int32 size = 0, style = 0, weight = 0;
  if (e) {
    std::memcpy(name, NameOf(e), size_t(NameOf(e)[0]) + 1);
    size = e->size;
    style = e->style & kStyleStoredMask;
    weight = e->weight;
  }
  // A name too long for the record is replaced as a whole by "0", the application font, because a
  // cut name could mean another face.
  if (name[0] >= kFlatFontLongName) {
    name[0] = 1;
    name[1] = '0';
  }
  // Byte 0 holds the whole record's length and the numbers are big-endian. The name starts at byte
  // 8 with its own length byte, which TUnflattenChecked checks against byte 0.
  record[0] = uInt8(kFlatFontHeader + name[0]);
  record[1] = 2;
  BEPut16(record + 2, uInt16(size));
  BEPut16(record + 4, uInt16(style));
  BEPut16(record + 6, uInt16(weight));
  std::memcpy(record + 8, name, size_t(name[0]) + 1);
  gTextLastErr = err;
}

bool TUnflattenChecked(const uInt8* record, uInt32 avail, FontNumber* out) {
  // The order matters: avail is tested before byte 0 or byte 8 is read. After that the record must
  // lie within avail and the name within the record. On failure the caller still gets a font
  // reference to dispose of.
  if (!record || avail < kFlatFontHeader + 1 || record[0] < kFlatFontHeader + 1 || record[0] > avail ||
      record[0] < kFlatFontHeader + record[8]) {
    *out = AppFontRef();
    gTextLastErr = kTextErrSubstitute;
    return false;
  }
  *out = TNewFont(record + 8, int16(BEGet16(record + 2)), BEGet16(record + 4) & kStyleStoredMask,
                  int16(BEGet16(record + 6)));
  return true;
}

extern "C" FontNumber TUnflattenFont(const uInt8* record) {
  FontNumber f;
  (void)TUnflattenChecked(record, record ? record[0] : 0, &f);
  return f;
}

extern "C" MgErr TSaveFontResource(Cookie refnum, FontNumber font, int32 id) {
  uInt8 rec[kFlatFontHeader + 256];
  TFlattenFont(font, rec);
  Handle h = AZNewHandle(rec[0]);
  if (!h) return kErrMemFull;
  std::memcpy(*h, rec, rec[0]);
  // The handle is disposed of only if adding fails; after success it is left to the resource file.
  if (MgErr err = RAdd(h, refnum, kFontRecordType, id, nullptr); err != kNoErr) {
    AZDisposeHandle(h);
    return err;
  }
  return kNoErr;
}

extern "C" FontNumber TLoadFontResource(Cookie refnum, int32 id) {
  Handle h = nullptr;
  if (RGet(refnum, kFontRecordType, id, &h) != kNoErr) {
    FontNumber f = AppFontRef();
    gTextLastErr = kTextErrProtected;
    return f;
  }
  uInt8 rec[kFlatFontHeader + 256];
  uInt32 n = uInt32(AZGetHandleSize(h));
  if (n > sizeof rec) n = sizeof rec;
  // Copied before the resource is released, and cut to the buffer. A record that claims more than
  // the n bytes copied is rejected by the check below.
  std::memcpy(rec, *h, n);
  (void)RReleaseResource(h);
  FontNumber f;
  (void)TUnflattenChecked(rec, n, &f);
  return f;
}

// ---- The font table of a VI file ----

namespace {

// A parsed view that owns nothing: data points into the resource, which must stay loaded while the
// view is used. The first panel entries describe panel fonts; those from panel up to total are the
// references that get converted.
struct StoredTable {
  const uInt8* data;
  uInt32 size;
  uInt32 flags;
  uInt32 panel, total, entrySize;
  bool newForm;
};
// The last three fields are filled only from the newer table form and stay 0 for the old one,
// where they say nothing about the font.
struct StoredEntry {
  uInt32 nameOffset;  // 0: empty
  int16 size, style, weight;
  int16 lineHeight, narrow, wide;
};

// Checks the whole table: every entry and every name inside the resource. 4 when corrupt.
MgErr ParseTable(const uInt8* data, uInt32 size, StoredTable* t) {
  BEReader r(data, size);
  uInt16 p, e;
  MG_TRY(r.U32(&t->flags));
  MG_TRY(r.U16(&p));
  MG_TRY(r.U16(&e));
  if (e < p) return kErrEOF;
  t->data = data;
  t->size = size;
  t->panel = p;
  t->total = e;
  t->newForm = (t->flags & kFontTableNewForm) != 0;
  t->entrySize = t->newForm ? kFontTableNewEntry : kFontTableOldEntry;
  uInt32 bytes;
  // The multiplication is checked for overflow before the range test, since a wrapped product
  // could pass for a small table.
  if (!BECheckedMul(e, t->entrySize, &bytes) || !BERangeOK(kFontTableHeader, bytes, size)) return kErrEOF;
  for (uInt32 i = 0; i < e; ++i) {
    uInt32 off = BEGet32(data + kFontTableHeader + i * t->entrySize);
    if (off == 0) continue;
    // The length byte and all its characters must fit: at offset 100 of 110 bytes the name may
    // have at most 9 characters.
    if (off >= size || data[off] > size - off - 1) return kErrEOF;
  }
  return kNoErr;
}

StoredEntry EntryOf(const StoredTable& t, uInt32 i) {
  const uInt8* p = t.data + kFontTableHeader + i * t.entrySize;
  StoredEntry e{};
  e.nameOffset = BEGet32(p);
  e.size = int16(BEGet16(p + 4));
  e.style = int16(BEGet16(p + 6));
  e.weight = int16(BEGet16(p + 8));
  if (t.newForm) {
    e.lineHeight = int16(BEGet16(p + 10));
    e.narrow = int16(BEGet16(p + 12));
    e.wide = int16(BEGet16(p + 14));
  }
  return e;
}

bool MetricsDiffer(const StoredEntry& e, FontNumber font) {
  int16 h, n, w;
  // A comparison shouldn't leave traces, and TFontSampleMetrics resets the error bits, so the
  // caller's are put back.
  int32 err = gTextLastErr;
  TFontSampleMetrics(font, &h, &n, &w);
  gTextLastErr = err;
  return h != e.lineHeight || n != e.narrow || w != e.wide;
}

FontConversion* ConvRecords() { return reinterpret_cast<FontConversion*>(*gConv); }
int32 ConvCount() { return gConv ? AZGetHandleSize(gConv) / int32(sizeof(FontConversion)) : 0; }

}  // namespace

extern "C" MgErr TConvertFontTable(Cookie refnum, Handle table, const FontNumber* panelFonts, int32 count) {
  // The records of the last file are kept, so a second request costs nothing and reports the same
  // bits. A different file replaces them.
  if (gConv && gConvFile == refnum) {
    gTextLastErr = gConvBits;
    return kNoErr;
  }
  TReleaseFontConversion();
  if (!table) return kErrBadArg;
  StoredTable t;
  MG_TRY(ParseTable(*table, uInt32(AZGetHandleSize(table)), &t));
  if (!t.newForm) DbgPrintf("Mutating old font table");
  int32 refs = int32(t.total - t.panel);
  Handle conv = AZNewHandle(refs * int32(sizeof(FontConversion)));
  if (!conv) return kErrMemFull;
  int32 bits = 0;
  bool version1 = (t.flags & 0xFF) == 1;
  for (int32 k = 0; k < refs; ++k) {
    StoredEntry e = EntryOf(t, t.panel + uInt32(k));
    // A font number of -1 marks an empty entry. The numbering of the references stays intact, and
    // releasing the records skips it.
    FontConversion c = {-1, 0};
    if (e.nameOffset != 0) {
      uInt8 face[256];
      std::memcpy(face, *table + e.nameOffset, size_t((*table)[e.nameOffset]) + 1);
      int32 size = e.size, style = e.style, weight = e.weight;
      // Markers in the stored values mean "take this from the panel". The size, weight or style
      // then comes from the first panel font with the same face or, failing that, from the
      // application font with the substitute bit set.
      bool sizeM = uInt16(e.size) == kFontFromPanel, weightM = uInt16(e.weight) == kFontFromPanel;
      bool styleM = (uInt16(e.style) & 0x8000) != 0;
      if (sizeM || weightM || styleM) {
        FontEntry* src = nullptr;
        for (int32 i = 0; i < count && !src; ++i)
          if (FontEntry* p = TFontEntry(panelFonts[i]); p && PasStrCompareNoCase(NameOf(p), face) == 0) src = p;
        if (!src) {
          src = TFontEntry(AppFont());
          bits |= kTextErrSubstitute;
        }
        if (src) {
          if (sizeM) size = src->size;
          // Bit 0x400 is carried over from the stored style, because the version 1 test below
          // still looks at it.
          if (styleM) style = (src->style & kStyleStoredMask) | (e.style & 0x400);
          if (weightM) weight = src->weight;
        }
      }
      c.font = TNewFont(face, size, style & kStyleStoredMask, weight);
      // TNewFont clears the error bits at each call, so they are collected here for the whole
      // table.
      bits |= gTextLastErr;
      if (version1 && (style & 0x400)) c.flags |= kConvVersion1Style;
      if (!t.newForm || MetricsDiffer(e, c.font)) bits |= kTextErrMetrics;
    }
    reinterpret_cast<FontConversion*>(*conv)[k] = c;
  }
  // Published only once every record is filled, so gConv doesn't refer to a half-built table. The
  // records own one reference per font until TReleaseFontConversion.
  gConv = conv;
  gConvFile = refnum;
  gConvBits = bits;
  gTextLastErr = bits;
  return kNoErr;
}

extern "C" void TReleaseFontConversion() {
  if (!gConv) return;
  Handle conv = gConv;
  // Counted before gConv is cleared, as ConvCount would answer 0 afterwards.
  int32 n = ConvCount();
  gConv = nullptr;
  gConvFile = 0;
  for (int32 i = 0; i < n; ++i)
    if (FontNumber f = reinterpret_cast<FontConversion*>(*conv)[i].font; f >= 0) TDisposeFont(f);
  AZDisposeHandle(conv);
}

bool THasFontConversion() { return gConv != nullptr; }

extern "C" MgErr TLoadFontTable(Cookie refnum, const FontNumber* panelFonts, int32 count) {
  Handle h = nullptr;
  if (MgErr err = RGet(refnum, kFontTableRsrc, kFontTableRsrcID, &h); err != kNoErr) {
    // A file without a font table is a mismatch only if the panel has fonts.
    gTextLastErr = count != 0 ? kTextErrMismatch : 0;
    return err;
  }
  StoredTable t;
  MgErr err = ParseTable(*h, uInt32(AZGetHandleSize(h)), &t);
  // The references are converted before the panel comparison, and their bits are merged into the
  // final result. A table that fails here reports through the return value alone.
  if (err == kNoErr) err = TConvertFontTable(refnum, h, panelFonts, count);
  if (err != kNoErr) {
    (void)RReleaseResource(h);
    gTextLastErr = 0;
    return err;
  }
  int32 bits = 0, converted = gTextLastErr;
  if (int32(t.panel) != count) {
    bits |= kTextErrMismatch;
  } else {
    // Stops at the first difference, since one is enough to mark the panel as changed.
    for (int32 i = 0; i < count && bits == 0; ++i) {
      StoredEntry e = EntryOf(t, uInt32(i));
      FontEntry* f = TFontEntry(panelFonts[i]);
      if (!f || e.nameOffset == 0) {
        bits |= kTextErrMismatch;
        continue;
      }
      uInt8 real[256];
      GetRealName(panelFonts[i], real);
      // Fetched again after the call in between, so the comparison works on a current pointer.
      f = TFontEntry(panelFonts[i]);
      if (PasStrCompareNoCase(*h + e.nameOffset, real) != 0 ||
          (e.size != f->size && (e.style & kStyleStoredMask) != (f->style & kStyleStoredMask) && e.weight != f->weight))
        bits |= kTextErrMismatch;
      else if (!t.newForm || MetricsDiffer(e, panelFonts[i])) bits |= kTextErrMetrics;
    }
  }
  gTextLastErr = bits | converted;
  (void)RReleaseResource(h);
  return kNoErr;
}

// Answers -1 for another file, an empty entry or a number out of range. The font still belongs to
// the records; TLoadFontReference adds a reference for its caller.
FontNumber TConvertedReference(Cookie refnum, uInt32 reference) {
  if (!gConv || gConvFile != refnum || reference >= uInt32(ConvCount())) return -1;
  return ConvRecords()[reference].font;
}

extern "C" FontNumber TLoadFontReference(Cookie refnum, uInt32 reference) {
  if (!gConv || gConvFile != refnum) {
    // Loads the table on demand, with no panel fonts at hand. Values marked as coming from the
    // panel then fall back to the application font.
    if (TLoadFontTable(refnum, nullptr, 0) != kNoErr) return AppFontRef();
  }
  FontNumber f = TConvertedReference(refnum, reference);
  if (FontEntry* e = TFontEntry(f)) {
    ++e->refCount;
    return f;
  }
  DbgPrintf("Error in TLoadFontReference !!!!! %ld", long(reference));
  return AppFontRef();
}

// ---- Font uses of a save ----

bool TCollectingFontUses() { return gUses != nullptr; }

bool TBeginFontUses() {
  if (gUses) return true;
  // One counter for each entry that exists now; fonts with higher numbers aren't counted. An empty
  // table still gets one counter, so that a null handle can only mean that no collection is
  // running or memory failed.
  gUses = AZNewHandleClear((gCount > 0 ? gCount : 1) * 4);
  return gUses != nullptr;
}

void TCountFontUse(FontNumber font) {
  if (!gUses || font < 0 || font >= AZGetHandleSize(gUses) / 4) return;
  ++reinterpret_cast<uInt32*>(*gUses)[font];
}

int32 TFontUseCount(FontNumber font) {
  if (!gUses || font < 0 || font >= AZGetHandleSize(gUses) / 4) return 0;
  return int32(reinterpret_cast<uInt32*>(*gUses)[font]);
}

void TEndFontUses() {
  // From here on TDisposeFont frees and trims again. Fonts released during the collection wait at
  // refCount 0 until they are reused, trimmed or finished.
  if (gUses) AZDisposeHandle(gUses);
  gUses = nullptr;
}
