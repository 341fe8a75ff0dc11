// Run-time start-up and shut-down: the preference block, the version records and colour tables
// of the run-time resource file, the free-space check, the hidden port window, the start-up
// preferences and the two temporary resource files.
// Errors of RunTimeInit: kErrBadArg (1) the version records do not match the executable;
// kErrDiskFull (9) less free space than "abortMin"; kErrRsrcNotFound (15) a required resource of
// the run-time resource file is missing or malformed; the resource manager's errors when that
// file cannot be opened; the file manager's errors for the temporary files and the volume query.
#pragma once

#include "mgdefs.h"
#include "image.h"
#include "resource.h"

// The preference block: 194 words of preferences and tunables. Words 33..64 hold start-up
// preferences whose subsystems keep no variable of their own.
constexpr int32 kPrefWords = 194;
enum PrefWord : int32 {
  kPrefPanelBackground = 4,
  kPrefExecPaletteFG = 8,
  kPrefExecPaletteBG = 9,
  kPrefPanelRect = 12,            // words 12 and 13: a Rect
  kPrefDefPrecision = 14,         // low half: 0 single, 1 double, 2 extended
  kPrefFormulaBoxPrecision = 15,  // high half: NumType 9, 10, 11
  kPrefFlushDrawing = 16,
  kPrefShowWarnings = 26,
  kPrefPriorityCount = 28,
  kPrefCheckDiskSpace = 29,
  kPrefAbortMin = 30,  // kilobytes
  kPrefWarnMin = 31,   // kilobytes
  kPrefReturnKeyAction = 32,
  kPrefDithering = 33,
  kPrefLazyUpdateClipboard = 34,
  kPrefPostScriptPrinting = 35,
  kPrefPostScriptLevel2 = 36,
  kPrefUseMargins = 37,
  kPrefMarginUnitInch = 38,
  kPrefColorPrinting = 39,
  kPrefExportMetaFile = 40,
  kPrefPrinterDithering = 41,
  kPrefPrintUsingBitmap = 42,
  kPrefUseWindowMenuBars = 43,
  kPrefScrollingStripCharts = 44,
  kPrefKeepIntensityBitmap = 45,
  kPrefHour24 = 46,
  kPrefMarginT = 47,  // words 47..50: floats top, left, bottom, right
  kPrefMarginL = 48,
  kPrefMarginB = 49,
  kPrefMarginR = 50,
  kPrefCursorFG = 51,
  kPrefCursorBG = 52,
  kPrefScrollbarFG = 53,
  kPrefScrollbarBG = 54,
  kPrefMenuFG = 55,
  kPrefMenuBG = 56,
  kPrefMenubarFG = 57,
  kPrefMenubarBG = 58,
  kPrefTrackTimeout = 59,  // milliseconds
  kPrefScrollGraphCursors = 60,
  kPrefAnxiousDealloc = 98,
  kPrefOffscreenUpdates = 99,
  kPrefTileUpDown = 102,
  kPrefBlinkFG = 179,
  kPrefBlinkBG = 180,
  kPrefBlinkSpeed = 181,  // milliseconds
  kPrefUseNativeFileDialog = 184,
  kPrefShowTipStrings = 186,
  kPrefUseNewPrintHeader = 189,
};

// Preference key numbers: entry n of string list 11400 of the run-time resource file is the
// name of key n.
enum ConfigToken : int32 {
  kTokPanelBackground = 1,
  kTokExecPaletteFG,
  kTokExecPaletteBG,
  kTokDefPrecision,
  kTokFormulaBoxPrecision,
  kTokFlushDrawing,
  kTokShowWarnings,
  kTokCheckAvailDiskSpace,
  kTokAbortMin,
  kTokWarnMin,
  kTokReturnKeyAction,
  kTokAnxiousMemoryDeallocation,
  kTokOffscreenUpdates,
  kTokTileUpDown,
  kTokUseNativeFileDialog,
  kTokShowTipStrings,
  kTokUseNewPrintHeader,
  kTokLazyUpdateClipboard,
  kTokPostScriptPrinting,
  kTokPostScriptLevel2,
  kTokUseMargins,
  kTokMarginUnitInch,
  kTokColorPrinting,
  kTokPrintUsingBitmap,
  kTokDebugKeys,
  kTokUseWindowMenuBars,
  kTokMemoryChecking,
  kTokScrollingStripCharts,
  kTokKeepIntensityBitmap,
  kTokUseAllFKeys,
  kTokHotMenus,
  kTokDropThroughClicks,
  kTokHour24,
  kTokDateDayFirst,
  kTokYearFirst,
  kTokMarginT,
  kTokMarginL,
  kTokMarginB,
  kTokMarginR,
  kTokTimeSeparator,
  kTokDateSeparator,
  kTokCursorFG,
  kTokCursorBG,
  kTokScrollbarFG,
  kTokScrollbarBG,
  kTokVISearchPath,
  kTokMenuFG,
  kTokMenuBG,
  kTokMenubarFG,
  kTokMenubarBG,
  kTokTrackTimeout,
  kTokScrollGraphCursors,
  kTokUseDefaultTimer,
  kTokUseLocaleDecimalPt,
  kTokShowWireDots,
  kTokShowTipStringsOnTerms,
  kTokShowWireGuides,
  kTokShowSubVIName,
  kTokPrettyExecHilite,
  kTokAutoProbe,
  kTokCoopLevel,
  kTokAppFont,
  kTokDithering = 63,
  kTokPrinterDithering = 64,
  kTokDialogFont,
  kTokSystemFont,
  kTokEditRecentPaths,
  kTokExecRecentPaths,
  kTokBlinkSpeed = 107,
  kTokBlinkFG = 108,
  kTokBlinkBG = 109,
  kTokLast = 109,
};

constexpr int32 kConfigTokenList = 11400;
constexpr int32 kPrecisionNamesList = 11200;  // "single", "double", "extended"
constexpr int32 kFailureFormatsList = 11502;
constexpr int32 kDiskSpaceTextsList = 29370;

// Resources of the run-time resource file read at start-up.
constexpr ResType kTypeColorList = MakeResType("CLR#");
constexpr ResType kTypeColorPalette = MakeResType("PALT");
constexpr ResType kType4BitColors = MakeResType("4BCT");
constexpr ResType kType8BitColors = MakeResType("8BCT");
constexpr ResType kType4BitIndexes = MakeResType("4BIT");
constexpr ResType kType8BitIndexes = MakeResType("8BIT");
constexpr int32 kAppColorsID = 1003;        // 'CLR#': u32 columns, u32 count, count colours
constexpr int32 kAppPaletteID = 1001;       // 'PALT': u32 count (221), count {16-, 256-colour}
constexpr int32 kPreferredColorsID = 2000;  // 'PALT', optional
constexpr int32 kAppPaletteEntries = 221;
constexpr int32 kVersionRecordMinSize = 8;  // u32 number, u16 region, two PStrs

// The host palette tables: colours are u32 words, index maps one byte per entry.
enum ColorMap : int32 {
  kMap4BitColors,  // '4BCT' 401: 16 colours of the 16-colour host palette
  kMap8BitColors,  // '8BCT' 800: 256 colours of the 256-colour host palette
  kMap4BitCube,    // '4BIT' 401: 125 cube indexes to 16-colour host indexes
  kMap8BitTable,   // '8BIT' 800 (221): colour-table index to host index
  kMap4BitHost,    // '4BIT' 410: 16 host indexes to colour-table indexes
  kMap8BitHost,    // '8BIT' 810: 256 host indexes to colour-table indexes
  kColorMapCount,
};

// The temporary resource files, in the temporary directory.
constexpr char kTempRsrcPattern[] = "qxtr%ld.rsc";
constexpr char kTempSubrRsrcPattern[] = "qxtl%ld.rsc";
constexpr ResType kTempRsrcType = MakeResType("QXRS");

// The hidden port window that panels draw into while their own window is closed.
constexpr uInt32 kPortWindowKind = 44;

extern "C" {
// The run-time's start-up after the window manager's: 0, or the error that ended it (what was
// made before the error is released again).
[[nodiscard]] MgErr RunTimeInit();
// The run-time's shut-down before the window manager's; safe after a failed start-up.
void RunTimeShutdown();
}

// The start-up preferences of the configuration file (the execution thread switch, the display,
// printing and margin keys, ...) into gQXPrefs and the settings they drive.
void ReadPreferences();

extern "C" {

// The live preference block and its initial image (the defaults shut-down compares against).
extern uInt32 gQXPrefs[kPrefWords];
const uInt32* QXPrefsImage();

// Entry n of string list 11400 in one shared buffer, overwritten by the next call. A key that
// cannot be read is a failure report; with failure reports returning, the buffer is empty.
PStr GetConfigToken(int32 n);

// What start-up kept of the run-time resource file.
uInt32 RunTimeVersion();            // 'vers' 1
ConstPStr RunTimeProductVersion();  // the short version of 'vers' 1
Handle RunTimeVers2();              // 'vers' 2, number and region in host order
uInt32 OldestLoadableVersion();     // 'vers' 3
uInt32 OldestCompatibleVersion();   // 'vers' 4
// The application colour list, palette and preferred colours (host order; the last may be 0).
Handle RunTimeAppColors();
Handle RunTimeAppPalette();
Handle RunTimePreferredColors();
Handle RunTimeColorMap(int32 which);
// The hidden port window (0 outside start-up and shut-down).
void* RunTimePortWindow();
// The VI search path as start-up read it (a counted list of paths; symbolic folders, a last name
// "*" for the folders below; the finder searches its expanded copy), the position in it of the
// folder of the VI found last, and whether the folders below that one are searched too.
Handle StartupVISearchPath();
// A new copy of the built-in search path (each symbolic folder with "*", and "<foundvi>").
[[nodiscard]] MgErr DefaultVISearchPath(Handle* out);
int32 VISearchFoundVIPosition();
Bool32 VISearchFoundVIRecursive();
// Paths of the temporary resource file (0) and the temporary external-subroutine file (1).
Path RunTimeTempRsrcPath(int32 which);
}

// The standard pens that panels draw with, made at start-up and kept for the run.
enum StandardPen : int32 {
  kStdPenDefault,
  kStdPenStipple,     // 50% checkerboard (rows 0xAA, 0x55): the shading of black-and-white bevels
  kStdPenStippleXor,  // the same pattern in xor mode
  kStdPenDiagonal,    // eight pens of 0xCCCCCC diagonal stripes, the pattern moved down a row each
  kStdPenDither25 = kStdPenDiagonal + 8,
  kStdPenDither50,
  kStdPenDither75,
  kStdPenCount,
};
extern "C" {
// Makes the standard pens once the drawing manager has started (it keeps the ones made before);
// DisposeStandardPens frees them again.
void InitStandardPens();
void DisposeStandardPens();
// The pen number of a standard pen, 0 while it does not exist.
int32 StandardPenNumber(int32 which);
// The images of the built-in pictures: one procedural picture per record of the picture
// table, the 90 sheet pictures cut from 'BMAP' 129 by 'nrct' 129, the icon families 140 to 166
// as the pictures 7000 to 7026; the menus' check mark is picture 2019. Codes that already have
// an image keep it. ForgetFPImages empties the tables (the images go with the image table).
void InitFPImages();
void ForgetFPImages();
}

// The free-space check of start-up for the volume of dir: 0, the volume query's error after its
// alert, 9 below abortMin kilobytes after its alert; a warning alert below warnMin.
[[nodiscard]] MgErr CheckDiskSpace(Path dir, int32 abortMinK, int32 warnMinK);
// The free bytes the check sees instead of the volume's (-1 restores the volume query; tests).
void SetDiskSpaceSeam(int64 freeBytes, MgErr err);

extern "C" {
// The icon family of that id from the run-time resource file: 0, or the error when it has none.
[[nodiscard]] MgErr LoadRunTimeIcon(int32 id, ImageNumber* out);
// A copy of a resource of the run-time resource file in a handle of its own (null when missing).
Handle CopyRunTimeResource(ResType type, int32 id);
}
