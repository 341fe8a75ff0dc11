/*
 * Ties dialog items to configuration keys, live values, defaults and snapshots through per-page
 * tables, and runs the dialog that edits them. Opening takes the snapshots, then fills the items
 * from the live values; OK reads the items back and writes the values that differ from their
 * snapshot, removing a key whose value is its default. The directories and the search path travel
 * outside the tables, as working copies that follow the edits of the path list, so Cancel has to
 * restore them. Shared state sits in gPref, which outlives a dialog, and gDlg, which is reset for
 * each one. Snapshots must come before any edit, because saving compares against them.
 */
#include "pref.h"

#include <cstring>

#include <algorithm>

#include "FONTMGR.h"
#include "filedlgs.h"
#include "gencode.h"
#include "osupport.h"
#include "panelsup.h"
#include "resource.h"
#include "showerr.h"
#include "config.h"
#include "dbgtools.h"
#include "findvi.h"
#include "memory.h"
#include "path.h"
#include "qxinit.h"
#include "support.h"
#include "support2.h"
#include "window.h"

namespace {

// Where a row's live value lives: the preference block, the window manager's block, the date
// and time record, or a word kept here for a key no subsystem holds a variable for.
enum Home : int32 { kHomeNone, kHomeQX, kHomeWin, kHomeDate, kHomeOwn };
// These numbers index State::winDefaults as well as picking the field in LiveOf, so both places
// must change together.
enum WinWord : int32 { kWinUseAllFKeys, kWinDropThroughClicks, kWinHotMenus };
// The order must match the initialiser of State::dateDefaults, which gives the time separator
// first.
enum DateWord : int32 { kDateTimeSep, kDateDateSep };
enum OwnWord : int32 {
  kOwnUseDefaultTimer,
  kOwnUseLocaleDecimalPt,
  kOwnShowWireDots,
  kOwnShowTipStringsOnTerms,
  kOwnShowWireGuides,
  kOwnShowSubVIName,
  kOwnPrettyExecHilite,
  kOwnAutoProbe,
  kOwnCount,
};
// Entry i is the key read into own[i], so the list has to stay in the order of OwnWord.
constexpr int32 kOwnKeys[kOwnCount] = {kTokUseDefaultTimer,       kTokUseLocaleDecimalPt, kTokShowWireDots,
                                       kTokShowTipStringsOnTerms, kTokShowWireGuides,     kTokShowSubVIName,
                                       kTokPrettyExecHilite,      kTokAutoProbe};

// The constant half of a PrefItem; BuildTables adds the addresses, some of which come from calls
// at run time. The item number is the dialog item and also the index into State::snapshots, so it
// must stay below kMaxItem, and 0 is reserved as the end mark.
struct RowDesc {
  int32 item, type, key;
  uInt32 flags;
  Home home;
  int32 index;
};

constexpr int32 kNone = kPrefTypeNone, kBool = kPrefTypeBoolean, kInt = kPrefTypeInteger, kColor = kPrefTypeColor,
                kFloat = kPrefTypeFloat;
constexpr uInt32 kKeep = kPrefKeep;
// Places a row relative to the top of the row before it, thus beside it; Below measures from that
// row's bottom instead. PrefShowPage does the arithmetic and masks the gap with kPrefGapMask, so
// the gap has to fit that mask.
constexpr uInt32 Level(uInt32 gap) { return kPrefLevel | gap; }
constexpr uInt32 Below(uInt32 gap) { return gap; }

// clang-format off
constexpr RowDesc kPathsRows[] = {
    {4, kNone, 0, kKeep, kHomeNone, 0},  {5, kNone, 0, kKeep, kHomeNone, 0},  {6, kNone, 0, kKeep, kHomeNone, 0},
    {7, kNone, 0, kKeep, kHomeNone, 0},  {11, kNone, 0, kKeep, kHomeNone, 0}, {12, kNone, 0, kKeep, kHomeNone, 0},
    {13, kNone, 0, kKeep, kHomeNone, 0}, {14, kNone, 0, kKeep, kHomeNone, 0}, {10, kNone, 0, kKeep, kHomeNone, 0},
    {8, kNone, 0, kKeep, kHomeNone, 0},  {9, kNone, 0, kKeep, kHomeNone, 0},
};
// Row order is layout order, since a row is placed from its predecessor. Items 28 and 30 are the
// default checks of fields 27 and 29: they have no type, so they are laid out but not loaded or
// saved by the table walks. The radio items 19 to 25 have no row and move with the page as a
// whole.
constexpr RowDesc kPerformanceRows[] = {
    {15, kNone, 0, kKeep, kHomeNone, 0},
    {16, kBool, kTokAnxiousMemoryDeallocation, Level(6), kHomeQX, kPrefAnxiousDealloc},
    {18, kBool, kTokUseDefaultTimer, Below(0), kHomeOwn, kOwnUseDefaultTimer},
    {26, kBool, kTokCheckAvailDiskSpace, Below(8), kHomeQX, kPrefCheckDiskSpace},
    {27, kInt, kTokAbortMin, Below(2), kHomeQX, kPrefAbortMin},
    {28, kNone, 0, Level(0), kHomeNone, 0},
    {29, kInt, kTokWarnMin, Below(2), kHomeQX, kPrefWarnMin},
    {30, kNone, 0, Level(0), kHomeNone, 0},
};
// Item 40 is the default check of field 39 and carries no key; UseDefaultFor links the two.
constexpr RowDesc kFrontPanelRows[] = {
    {31, kNone, 0, kKeep, kHomeNone, 0},
    {36, kBool, kTokOffscreenUpdates, Level(6), kHomeQX, kPrefOffscreenUpdates},
    {33, kBool, kTokReturnKeyAction, Below(0), kHomeQX, kPrefReturnKeyAction},
    {34, kBool, kTokUseAllFKeys, Below(0), kHomeWin, kWinUseAllFKeys},
    {35, kBool, kTokUseLocaleDecimalPt, Below(0), kHomeOwn, kOwnUseLocaleDecimalPt},
    {39, kInt, kTokBlinkSpeed, Below(6), kHomeQX, kPrefBlinkSpeed},
    {40, kNone, 0, Level(0), kHomeNone, 0},
};
constexpr RowDesc kBlockDiagramRows[] = {
    {41, kNone, 0, kKeep, kHomeNone, 0},
    {42, kBool, kTokShowWireDots, Level(6), kHomeOwn, kOwnShowWireDots},
    {43, kBool, kTokShowTipStringsOnTerms, Below(0), kHomeOwn, kOwnShowTipStringsOnTerms},
    {44, kBool, kTokShowWireGuides, Below(0), kHomeOwn, kOwnShowWireGuides},
    {45, kBool, kTokShowSubVIName, Below(0), kHomeOwn, kOwnShowSubVIName},
};
constexpr RowDesc kDebuggingRows[] = {
    {46, kNone, 0, kKeep, kHomeNone, 0},
    {47, kBool, kTokPrettyExecHilite, Level(6), kHomeOwn, kOwnPrettyExecHilite},
    {48, kBool, kTokAutoProbe, Below(0), kHomeOwn, kOwnAutoProbe},
    {49, kBool, kTokShowWarnings, Below(0), kHomeQX, kPrefShowWarnings},
};
// Item 52 switches the colour fields of the page between defaults and live values in ColorLogic,
// so it has no value of its own to store.
constexpr RowDesc kColorsRows[] = {
    {51, kNone, 0, kKeep, kHomeNone, 0},
    {52, kNone, 0, Level(6), kHomeNone, 0},
    {55, kColor, kTokScrollbarBG, Below(0), kHomeQX, kPrefScrollbarBG},
    {57, kColor, kTokMenuFG, Below(0), kHomeQX, kPrefMenuFG},
    {58, kColor, kTokMenuBG, Below(0), kHomeQX, kPrefMenuBG},
    {59, kColor, kTokBlinkFG, Below(0), kHomeQX, kPrefBlinkFG},
    {60, kColor, kTokBlinkBG, Below(0), kHomeQX, kPrefBlinkBG},
};
// Item 69 has no key because it stands for neither 71 nor 73 being on, and 77 has none because it
// is the off side of the boolean in 76.
constexpr RowDesc kPrintingRows[] = {
    {68, kNone, 0, kKeep, kHomeNone, 0},
    {69, kNone, 0, Level(6), kHomeNone, 0},
    {70, kBool, kTokPrinterDithering, Below(0), kHomeQX, kPrefPrinterDithering},
    {71, kBool, kTokPostScriptPrinting, Below(4), kHomeQX, kPrefPostScriptPrinting},
    {72, kBool, kTokPostScriptLevel2, Below(0), kHomeQX, kPrefPostScriptLevel2},
    {73, kBool, kTokPrintUsingBitmap, Below(4), kHomeQX, kPrefPrintUsingBitmap},
    {74, kBool, kTokColorPrinting, Below(6), kHomeQX, kPrefColorPrinting},
    {75, kBool, kTokUseMargins, kKeep, kHomeQX, kPrefUseMargins},
    {76, kBool, kTokMarginUnitInch, kKeep, kHomeQX, kPrefMarginUnitInch},
    {77, kNone, 0, kKeep, kHomeNone, 0},
    {78, kFloat, kTokMarginT, kKeep, kHomeQX, kPrefMarginT},
    {79, kFloat, kTokMarginL, kKeep, kHomeQX, kPrefMarginL},
    {80, kFloat, kTokMarginR, kKeep, kHomeQX, kPrefMarginR},
    {81, kFloat, kTokMarginB, kKeep, kHomeQX, kPrefMarginB},
};
// Rows 95 and 98 hold a character code as an integer but are shown as one-character text. SetItems
// and ReadItems therefore skip them, while the rows still serve the snapshot and the write. Rows
// 93, 94 and 97 have no key here; SavePreferences writes their flags itself.
constexpr RowDesc kTimeDateRows[] = {
    {91, kNone, 0, kKeep, kHomeNone, 0}, {92, kNone, 0, kKeep, kHomeNone, 0},
    {93, kNone, 0, kKeep, kHomeNone, 0}, {94, kNone, 0, kKeep, kHomeNone, 0},
    {95, kInt, kTokDateSeparator, kKeep, kHomeDate, kDateDateSep},
    {96, kNone, 0, kKeep, kHomeNone, 0}, {97, kNone, 0, kKeep, kHomeNone, 0},
    {98, kInt, kTokTimeSeparator, kKeep, kHomeDate, kDateTimeSep},
};
constexpr RowDesc kMiscRows[] = {
    {99, kNone, 0, kKeep, kHomeNone, 0},
    {101, kBool, kTokShowTipStrings, Level(6), kHomeQX, kPrefShowTipStrings},
    {102, kBool, kTokUseNativeFileDialog, Below(0), kHomeQX, kPrefUseNativeFileDialog},
    {103, kBool, kTokDropThroughClicks, Below(0), kHomeWin, kWinDropThroughClicks},
    {104, kBool, kTokHotMenus, Below(0), kHomeWin, kWinHotMenus},
};
// clang-format on

struct TableDesc {
  const RowDesc* rows;
  int32 count;
};
// Taking the array by reference lets the row count come from the array's type, so adding a row
// needs no second edit.
template <size_t N> constexpr TableDesc Table(const RowDesc (&rows)[N]) { return {rows, int32(N)}; }
// Indexed by page number, not by the order of definition above: the block diagram and debugging
// pages come last. kPageItems has to keep the same order.
constexpr TableDesc kTableDescs[kPrefTableCount] = {
    Table(kPathsRows),  Table(kPerformanceRows),  Table(kFrontPanelRows),
    Table(kColorsRows), Table(kPrintingRows),     Table(kTimeDateRows),
    Table(kMiscRows),   Table(kBlockDiagramRows), Table(kDebuggingRows),
};
// The longest table, printing, has 14 rows. State::tables adds one more slot for the end mark.
constexpr int32 kMaxRows = 16;
// One more than the last dialog item, 105, because snapshots are indexed by item number.
constexpr int32 kMaxItem = 106;

constexpr int32 kCoopLevels = 5;
// Also stands in for a stored level outside 0..4 when the snapshots are taken.
constexpr int32 kDefaultCoopLevel = 2;
constexpr int32 kDefaultTimeSep = ':';
constexpr int32 kDefaultDateSep = '/';

// Indexed by path number, like kDirDefaultIndex and the cases of LiveDir; the search path is not
// among them and takes its key from a token.
constexpr const char* kDirKeys[4] = {"libdir", "tmpdir", "defaultdir", "menusDir"};
constexpr int32 kDirDefaultIndex[4] = {kKnownDefaultLib, kKnownDefaultTemp, kKnownDefaultDefault, kKnownDefaultMenus};
constexpr const char* kTokens[] = {"<foundvi>", "<topvi>", "<vilib>", "<instrlib>", "<userlib>"};

// Owns the path handles in work, snap and deflt, so assigning a fresh State without disposing them
// first would leak; PrefReset does both. The tables hold pointers into this same object, which is
// why they are marked as not built again after a reset.
struct State {
  bool tablesBuilt = false;
  PrefItem tables[kPrefTableCount][kMaxRows + 1] = {};
  uInt32 qxDefaults[kPrefWords] = {};
  // Zero-filled, so the default of the three window manager switches is off and turning one off
  // removes its key.
  uInt32 winDefaults[3] = {};
  uInt32 dateDefaults[2] = {uInt32(kDefaultTimeSep), uInt32(kDefaultDateSep)};
  uInt32 own[kOwnCount] = {};
  uInt32 ownDefaults[kOwnCount] = {};
  bool ownRead = false;
  // One 32-bit word for each item number. The rows without a type get no pointer into it.
  uInt32 snapshots[kMaxItem] = {};
  int32 coopLevel = kDefaultCoopLevel;
  int32 coopSnapshot = kDefaultCoopLevel;
  bool coopRead = false;
  int32 fonts[3] = {}, fontSnapshots[3] = {};
  bool fontsMade = false;
  uInt32 dateFlagDefaults[3] = {};
  // The Paths page: working copies, their snapshots and defaults (directories: Path; the search
  // path: a counted list of Path handles).
  bool pathsMade = false;
  // The list edits work; snap is what Cancel returns to and what a save compares with; deflt
  // decides whether a key is removed. All three are indexed by path number, with the search path
  // held as a list instead of a Path.
  Handle work[kPrefPathCount] = {}, snap[kPrefPathCount] = {}, deflt[kPrefPathCount] = {};
  int32 lastPage = 0;
};
State gPref;
PrefInvalidateProc gInvalidate = nullptr;
PrefBrowseProc gBrowse = nullptr;
void ReadPages(DialogHandle d);

// A null handle, or one too short for the leading count, reads as an empty list, so callers can
// loop without a check of their own.
int32 ListCount(Handle list) {
  return list && AZGetHandleSize(list) >= 4 ? int32(*reinterpret_cast<const uInt32*>(*list)) : 0;
}
// Entry i lies after the 4-byte count, so entry 2 starts at byte 12. The handle returned still
// belongs to the list, and the caller must keep i below ListCount.
Path ListEntry(Handle list, int32 i) {
  Path p;
  std::memcpy(&p, *list + 4 + 4 * i, 4);
  return p;
}
// The entries go first, because the list is what holds their handles. A null list is accepted, so
// the function may be called on a slot that was not filled yet.
void DisposeList(Handle* list) {
  if (!*list) return;
  for (int32 i = 0, n = ListCount(*list); i < n; ++i)
    if (Path p = ListEntry(*list, i)) FDisposePath(p);
  AZDisposeHandle(*list);
  *list = nullptr;
}
// A new list holding copies of the entries; null when memory is short.
Handle CopyList(Handle src) {
  // Four zero bytes are a valid list of no entries, which ExpandPathList then extends. A null
  // source therefore gives an empty list, while null means failure.
  Handle dst = AZNewHandleClear(4);
  if (!dst) return nullptr;
  if (src && ExpandPathList(dst, src) != kNoErr) DisposeList(&dst);
  return dst;
}
void DisposePathOrList(int32 which, Handle* h) {
  if (which == kPrefSearchPath) {
    DisposeList(h);
  } else if (*h) {
    FDisposePath(*h);
    *h = nullptr;
  }
}
// A null source path gives an empty path rather than null, so for both forms a null result means
// the copy could not be made. The caller owns the result.
Handle CopyPathOrList(int32 which, Handle src) {
  if (which == kPrefSearchPath) return CopyList(src);
  Path p = FEmptyPath(nullptr);
  if (p && src && FPathCopy(p, src) != kNoErr) {
    FDisposePath(p);
    p = nullptr;
  }
  return p;
}
bool PathsDiffer(int32 which, Handle a, Handle b) {
  if (which == kPrefSearchPath) return PathListsDiffer(a, b) != 0;
  return FPathCmp(a, b) != 0;
}

// Gives the address of a 32-bit word, which the tables keep for good; the row's index is read in
// the numbering of its home.
void* LiveOf(const RowDesc& r) {
  switch (r.home) {
    case kHomeQX: return &gQXPrefs[r.index];
    case kHomeWin: {
      WPrefs* w = WGetPrefs();
      return r.index == kWinUseAllFKeys         ? &w->useAllFKeys
             : r.index == kWinDropThroughClicks ? &w->dropThroughClicks
                                                : &w->hotMenus;
    }
    case kHomeDate: {
      DateTimePrefsRecord* d = DateTimePrefs();
      return r.index == kDateTimeSep ? &d->timeSeparator : &d->dateSeparator;
    }
    case kHomeOwn: return &gPref.own[r.index];
    default: return nullptr;
  }
}
// Uses the same index as LiveOf, so the default arrays have to be laid out in the order of the
// live words.
const void* DefaultOf(const RowDesc& r) {
  switch (r.home) {
    case kHomeQX: return &gPref.qxDefaults[r.index];
    case kHomeWin: return &gPref.winDefaults[r.index];
    case kHomeDate: return &gPref.dateDefaults[r.index];
    case kHomeOwn: return &gPref.ownDefaults[r.index];
    default: return nullptr;
  }
}

// Runs once until PrefReset. The defaults are copied out of the image first, and the rows then
// point at that copy.
void BuildTables() {
  if (gPref.tablesBuilt) return;
  std::memcpy(gPref.qxDefaults, QXPrefsImage(), sizeof gPref.qxDefaults);
  for (int32 t = 0; t < kPrefTableCount; ++t) {
    const TableDesc& d = kTableDescs[t];
    for (int32 i = 0; i < d.count; ++i) {
      const RowDesc& r = d.rows[i];
      gPref.tables[t][i] = PrefItem{r.item,
                                    r.type,
                                    r.key,
                                    r.flags,
                                    LiveOf(r),
                                    DefaultOf(r),
                                    r.type == kNone ? nullptr : &gPref.snapshots[r.item]};
    }
    // Item 0 is what ends the walks over a table, none of which is given a count.
    gPref.tables[t][d.count] = PrefItem{};
  }
  gPref.tablesBuilt = true;
}

// The keys no subsystem reads at start-up are read here once, before the first snapshot; a key
// that cannot be read keeps its default.
void ReadOwnValues() {
  // Three independent flags guard the words, the level and the fonts, so values changed since the
  // first call are not overwritten by a later one.
  if (gPref.ownRead) return;
  for (int32 i = 0; i < kOwnCount; ++i) {
    int32 v = int32(gPref.ownDefaults[i]);
    // The default is assigned again after a failed read, so the result does not depend on what the
    // reader left in v.
    if (ReadConfigValue(kConfigBoolean, GetConfigToken(kOwnKeys[i]), &v) != kNoErr) v = int32(gPref.ownDefaults[i]);
    gPref.own[i] = uInt32(v);
  }
  gPref.ownRead = true;
  if (!gPref.coopRead) {
    int32 v = kDefaultCoopLevel;
    // Stored as read, even outside 0..4; PrefTakeSnapshots brings it into range.
    if (ReadConfigValue(kConfigInteger, GetConfigToken(kTokCoopLevel), &v) == kNoErr) gPref.coopLevel = v;
    gPref.coopRead = true;
  }
  if (!gPref.fontsMade) {
    WPrefs* w = WGetPrefs();
    gPref.fonts[0] = w->appFont;
    gPref.fonts[1] = w->dialogFont;
    gPref.fonts[2] = w->systemFont;
    gPref.fontsMade = true;
  }
}

// A type without a configuration kind gives -1, which makes WritePrefTable report the row and go
// on with the next.
int32 ConfigKindOf(int32 type) {
  switch (type) {
    case kPrefTypeColor: return kConfigColor;
    case kPrefTypeBoolean: return kConfigBoolean;
    case kPrefTypeInteger: return kConfigInteger;
    case kPrefTypeFloat: return kConfigFloat;
    case kPrefTypePath: return kConfigPath;
    case kPrefTypePathList: return kConfigPathList;
    default: return -1;
  }
}

// Copies the live values so that a later save can tell what changed. Rows without a type, or
// without a place for the copy, are passed over.
void SnapshotTable(const PrefItem* t) {
  for (; t->item != 0; ++t) {
    if (t->type == kPrefTypeNone || !t->live || !t->snapshot) continue;
    switch (t->type) {
      case kPrefTypePath: {
        // The old snapshot is owned by the row and is disposed before it is replaced. kPrefLibDir
        // serves just as a number that is not the search path, to select the single-path copy.
        Path* snap = static_cast<Path*>(t->snapshot);
        if (*snap) FDisposePath(*snap);
        *snap = CopyPathOrList(kPrefLibDir, *static_cast<Path*>(t->live));
        break;
      }
      case kPrefTypePathList: {
        Handle* snap = static_cast<Handle*>(t->snapshot);
        DisposeList(snap);
        *snap = CopyList(*static_cast<Handle*>(t->live));
        break;
      }
      // The other types are one 32-bit word, copied as raw bytes so that a float keeps its exact
      // bits.
      default: std::memcpy(t->snapshot, t->live, 4);
    }
  }
}

// Writes the key (with the value's kind) or removes it when the value is its default.
void WriteOrRemove(int32 kind, ConstPStr key, const void* value, bool isDefault) {
  // An error is logged and dropped, so one key that cannot be written does not stop the rest of
  // the save.
  MgErr e = isDefault ? RemoveConfigKey(kind, key) : WriteConfigValue(kind, key, value);
  if (e != kNoErr) DbgPrintf("preferences: error %ld writing %p", long(e), key);
}

void InvalidateEveryWindow() {
  // An installed procedure replaces the window call entirely.
  if (gInvalidate) {
    gInvalidate();
    return;
  }
  WInvalRect(kWAllWindows, nullptr);
}

// The first name of a path of any kind (false when it has none).
bool FirstName(Path p, uInt8* name) {
  // Reads the path record directly: a 16-bit name count at byte 2, then the names as Pascal
  // strings behind the header. The handle's size is checked before the length byte is read and
  // again before the name is copied. A 9-character name needs 10 bytes behind the header, and the
  // caller's buffer must hold 256.
  if (!p || AZGetHandleSize(p) < kPathHeaderSize) return false;
  const uInt8* rec = reinterpret_cast<const uInt8*>(*p);
  int16 count;
  std::memcpy(&count, rec + 2, 2);
  if (count < 1 || AZGetHandleSize(p) < kPathHeaderSize + 1) return false;
  int32 len = rec[kPathHeaderSize];
  if (kPathHeaderSize + 1 + len > AZGetHandleSize(p)) return false;
  std::memcpy(name, rec + kPathHeaderSize, size_t(len) + 1);
  return true;
}

bool IsToken(const uInt8* name) {
  for (const char* t : kTokens) {
    // The length is compared before the bytes, so the whole name has to match, in the same case:
    // "<vilib>" is a token, "<vilib>2" is not.
    size_t n = std::strlen(t);
    if (name[0] == n && std::memcmp(name + 1, t, n) == 0) return true;
  }
  return false;
}

// {"<foundvi>"} or {"<foundvi>", "*"} as an absolute path: 1 alone, 2 with its folders.
int32 FoundVIForm(Path p) {
  uInt8 first[256], last[256];
  if (!FIsAbsPath(p) || !FirstName(p, first)) return 0;
  // 9 is the length of "<foundvi>", tested before the characters so that a longer name starting
  // the same way is refused.
  if (first[0] != 9 || std::memcmp(first + 1, "<foundvi>", 9) != 0) return 0;
  int32 depth = FPathDepth(p);
  if (depth == 1) return 1;
  if (depth == 2 && FPathLastName(p, last) == kNoErr && last[0] == 1 && last[1] == '*') return 2;
  return 0;
}

// Fills the caller's path with the directory in use. The numbers follow kDirKeys, and any number
// not named here gives the menus directory.
MgErr LiveDir(int32 which, Path p) {
  switch (which) {
    case kPrefLibDir: return GetLibDir(p);
    case kPrefTempDir: return GetTempDir(p);
    case kPrefDefaultDir: return GetDefaultDir(p);
    default: return GetMenusDir(p);
  }
}

}  // namespace

// ---- Tables ----

const PrefItem* PrefTable(int32 page) {
  // The rows stay the property of gPref and end at the row with item 0; a page outside the range
  // gives null.
  BuildTables();
  if (page < 0 || page >= kPrefTableCount) {
    (void)MG_FAILURE("preferences: page out of range");
    return nullptr;
  }
  return gPref.tables[page];
}

int32 PrefLastPage() { return gPref.lastPage; }
void PrefSetLastPage(int32 page) { gPref.lastPage = page; }
// The pointer leads to the level itself: a value stored through it is written by the next save if
// it differs from the snapshot.
int32* PrefCoopLevel() {
  ReadOwnValues();
  return &gPref.coopLevel;
}
// The handle stays owned by gPref and goes stale when the copy is replaced, as PrefStorePathList
// does for the search path and PrefRestorePathCopies for any path with a snapshot.
Handle PrefWorkingPath(int32 which) {
  InitPrefPathCopies();
  return which >= 0 && which < kPrefPathCount ? gPref.work[which] : nullptr;
}
Handle PrefDefaultPath(int32 which) {
  InitPrefPathCopies();
  return which >= 0 && which < kPrefPathCount ? gPref.deflt[which] : nullptr;
}

// Returns the previous procedure so that the caller can put it back; null selects the file dialog
// again.
PrefBrowseProc SetPrefBrowseSeam(PrefBrowseProc proc) {
  PrefBrowseProc old = gBrowse;
  gBrowse = proc;
  return old;
}

PrefInvalidateProc SetPrefInvalidateSeam(PrefInvalidateProc proc) {
  PrefInvalidateProc old = gInvalidate;
  gInvalidate = proc;
  return old;
}

// The handles have to go before the assignment, which merely overwrites them. Afterwards the
// tables, words, fonts and paths are loaded anew on first use; the two installed procedures stay
// in place.
void PrefReset() {
  for (int32 i = 0; i < kPrefPathCount; ++i) {
    DisposePathOrList(i, &gPref.work[i]);
    DisposePathOrList(i, &gPref.snap[i]);
    DisposePathOrList(i, &gPref.deflt[i]);
  }
  gPref = State{};
}

// Compares each keyed row with its snapshot and then with its default. A boolean with snapshot 1,
// live value 0 and default 0 counts as changed and has its key removed. The result is the number
// of changed rows, counted even if the write failed. The snapshots are not renewed here, so a
// second save without new ones writes the same rows again.
int32 WritePrefTable(const PrefItem* t) {
  int32 count = 0;
  if (!t) return 0;
  for (; t->item != 0; ++t) {
    if (t->key == 0 || t->type == kPrefTypeNone) continue;
    const int32 kind = ConfigKindOf(t->type);
    if (kind < 0) {
      (void)MG_FAILURE("preferences: unknown value type");
      continue;
    }
    bool changed, isDefault;
    const void* value = t->live;
    if (t->type == kPrefTypePath || t->type == kPrefTypePathList) {
      // The number just tells PathsDiffer whether to compare single paths or lists.
      const int32 which = t->type == kPrefTypePath ? kPrefLibDir : kPrefSearchPath;
      Handle live = *static_cast<Handle const*>(t->live);
      changed = PathsDiffer(which, live, *static_cast<Handle const*>(t->snapshot));
      isDefault = !PathsDiffer(which, live, *static_cast<Handle const*>(t->deflt));
    } else {
      // Words compare by their bits, so that a stored value the user left alone (a NaN margin)
      // never counts as changed.
      changed = std::memcmp(t->live, t->snapshot, 4) != 0;
      isDefault = std::memcmp(t->live, t->deflt, 4) == 0;
    }
    if (!changed) continue;
    WriteOrRemove(kind, GetConfigToken(t->key), value, isDefault);
    ++count;
  }
  return count;
}

// Values are loaded before they are copied. In the other order the snapshot would hold the zeros
// of a fresh State, and a value loaded later would count as a change by the user.
void PrefTakeSnapshots() {
  BuildTables();
  ReadOwnValues();
  InitPrefPathCopies();
  PrefSnapshotPaths();
  for (int32 t = 0; t < kPrefTableCount; ++t) SnapshotTable(gPref.tables[t]);
  // A stored level outside 0..4 is shown as the default and counts as unchanged until the user
  // picks one: the key is left as it is.
  if (gPref.coopLevel < 0 || gPref.coopLevel >= kCoopLevels) gPref.coopLevel = kDefaultCoopLevel;
  gPref.coopSnapshot = gPref.coopLevel;
  std::memcpy(gPref.fontSnapshots, gPref.fonts, sizeof gPref.fonts);
}

// Brings the live values up to date, then writes page by page. With a null dialog the items are
// not read and the live values are saved as they stand. Snapshots must have been taken before, or
// the comparisons have nothing meaningful to compare with.
void SavePreferences(DialogHandle d) {
  BuildTables();
  ReadOwnValues();
  // Handed to the loader on each save, changed or not; writing the key is a separate step in
  // PrefWritePaths, which does compare.
  PrefApplySearchPath();
  if (d) ReadPages(d);
  PrefWritePaths();
  (void)WritePrefTable(gPref.tables[kPrefPagePerformance]);
  if (gPref.coopLevel != gPref.coopSnapshot)
    WriteOrRemove(kConfigInteger, GetConfigToken(kTokCoopLevel), &gPref.coopLevel,
                  gPref.coopLevel == kDefaultCoopLevel);
  (void)WritePrefTable(gPref.tables[kPrefPageFrontPanel]);
  (void)WritePrefTable(gPref.tables[kPrefPageBlockDiagram]);
  (void)WritePrefTable(gPref.tables[kPrefPageDebugging]);
  // The count of changed rows is what decides on the redraw, so a save that leaves the colours
  // alone does not repaint the windows.
  if (WritePrefTable(gPref.tables[kPrefPageColors]) > 0) InvalidateEveryWindow();
  static constexpr int32 kFontKeys[3] = {kTokAppFont, kTokDialogFont, kTokSystemFont};
  static constexpr int32 kFontStd[3] = {kStdAppFont, kStdDialogFont, kStdSystemFont};
  for (int32 i = 0; i < 3; ++i) {
    // Fonts are compared by number. One equal to the standard font of its role has its key removed
    // instead of written.
    if (gPref.fonts[i] == gPref.fontSnapshots[i]) continue;
    WriteOrRemove(kConfigFont, GetConfigToken(kFontKeys[i]), &gPref.fonts[i],
                  gPref.fonts[i] == StandardFontNumbers[kFontStd[i]]);
  }
  (void)WritePrefTable(gPref.tables[kPrefPagePrinting]);
  (void)WritePrefTable(gPref.tables[kPrefPageTimeDate]);
  // The date and time flags are written (or removed) whether they changed or not.
  DateTimePrefsRecord* dt = DateTimePrefs();
  // These three have no key in their table rows, so WritePrefTable does not reach them. Their
  // default is off: a flag of 0 removes the key.
  const struct {
    int32 key;
    int32 value;
  } flags[3] = {{kTokHour24, int32(gQXPrefs[kPrefHour24] != 0)},
                {kTokDateDayFirst, int32(dt->dateDayFirst != 0)},
                {kTokYearFirst, int32(dt->yearFirst != 0)}};
  for (const auto& f : flags) WriteOrRemove(kConfigBoolean, GetConfigToken(f.key), &f.value, f.value == 0);
  (void)WritePrefTable(gPref.tables[kPrefPageMisc]);
}

// ---- The Paths page ----

Bool32 PrefIsSpecialPath(Path p) {
  // Looks at the first name alone, so "<vilib>" followed by further names is special too, whatever
  // the kind of the path.
  uInt8 first[256];
  return FirstName(p, first) && IsToken(first);
}

// The tests run from cheap to costly: a token is accepted without asking the disk, then an
// existing folder, then a folder with a closing "*", and last a library file.
Bool32 PrefPathIsInvalid(Path p) {
  if (!FIsPath(p)) return 1;
  if (PrefIsSpecialPath(p)) return 0;
  if (FExists(p) == 2) return 0;
  uInt8 last[256];
  // The "*" stands for the folder's subfolders, so the folder before it is what must exist. Depth
  // above 1 makes sure that there is one. Without memory for the parent the path counts as
  // invalid.
  if (FPathDepth(p) > 1 && FPathLastName(p, last) == kNoErr && last[0] == 1 && last[1] == '*') {
    Path parent = FEmptyPath(nullptr);
    if (!parent) return 1;
    bool ok = FStripLastName(p, parent) == kNoErr && FExists(parent) == 2;
    FDisposePath(parent);
    if (ok) return 0;
  }
  // The file's own type, not its name's: a plain file named like a library is no library.
  return FExists(p) == 1 && FileIsVIType(p, kTypeVILibrary) ? 0 : 1;
}

// A text such as "<vilib>" is marked absolute after parsing, because tokens are kept in that form
// and PrefPathToText and FoundVIForm look for it. On an error *p may already hold a path, so the
// callers start it at null and dispose it if it is set.
MgErr PrefTextToPath(ConstPStr text, Path* p) {
  MG_TRY(FTextToPath(text + 1, text[0], p));
  uInt8 first[256];
  if (FirstName(*p, first) && IsToken(first)) MG_TRY(FSetPathType(*p, kAbsPath));
  return kNoErr;
}

// The counterpart of PrefTextToPath: a token path is made relative in a copy before conversion, so
// p itself keeps its type. If the copy fails p is shown as it is, and if the conversion fails the
// text is empty.
void PrefPathToText(Path p, PStr text) {
  text[0] = 0;
  Path shown = p;
  Path copy = nullptr;
  uInt8 first[256];
  if (FIsAbsPath(p) && FirstName(p, first) && IsToken(first)) {
    copy = FEmptyPath(nullptr);
    if (copy && FPathCopy(copy, p) == kNoErr && FSetPathType(copy, kRelPath) == kNoErr) shown = copy;
  }
  LStrHandle s = nullptr;
  if (FPathToLStr(shown, &s) == kNoErr && s) {
    int32 n = (*s)->cnt;
    // A Pascal string has one length byte, so a text of 300 characters is cut to its first 255.
    // The caller's buffer needs 256 bytes.
    if (n > 255) n = 255;
    if (n < 0) n = 0;
    text[0] = uInt8(n);
    std::memcpy(text + 1, (*s)->str, size_t(n));
  }
  if (s) AZDisposeHandle(reinterpret_cast<Handle>(s));
  if (copy) FDisposePath(copy);
}

// Loads the working copies and defaults once, and is called at the head of the functions that use
// them, so none depends on being called first. Snapshots are a separate step.
void InitPrefPathCopies() {
  if (gPref.pathsMade) return;
  for (int32 i = 0; i < kPrefSearchPath; ++i) {
    Path live = FEmptyPath(nullptr), def = FEmptyPath(nullptr);
    if (!live || !def) {
      (void)MG_FAILURE("preferences: no memory for a path");
      if (live) FDisposePath(live);
      if (def) FDisposePath(def);
      return;
    }
    // A directory that cannot be had becomes the not-a-path value, which leaves a real handle to
    // compare, copy and dispose.
    if (LiveDir(i, live) != kNoErr) (void)FNotAPath(live);
    if (GetKnownDirDefault(kDirDefaultIndex[i], def) != kNoErr) (void)FNotAPath(def);
    gPref.work[i] = live;
    gPref.deflt[i] = def;
  }
  Handle defaults = nullptr;
  if (DefaultVISearchPath(&defaults) != kNoErr) defaults = AZNewHandleClear(4);
  gPref.deflt[kPrefSearchPath] = defaults;
  // The path in use comes first, then the one from start-up, then the defaults. It is copied
  // because gPref disposes its own lists, and this one is held elsewhere too.
  Handle live = VISearchPath() ? VISearchPath() : StartupVISearchPath();
  gPref.work[kPrefSearchPath] = CopyList(live ? live : defaults);
  gPref.pathsMade = true;
}

void PrefSnapshotPaths() {
  InitPrefPathCopies();
  for (int32 i = 0; i < kPrefPathCount; ++i) {
    DisposePathOrList(i, &gPref.snap[i]);
    gPref.snap[i] = CopyPathOrList(i, gPref.work[i]);
  }
}

// Copies the snapshots instead of moving them, so they remain valid for another restore. A path
// without a snapshot keeps its working copy.
void PrefRestorePathCopies() {
  if (!gPref.pathsMade) return;
  for (int32 i = 0; i < kPrefPathCount; ++i) {
    if (!gPref.snap[i]) continue;
    DisposePathOrList(i, &gPref.work[i]);
    gPref.work[i] = CopyPathOrList(i, gPref.snap[i]);
  }
}

void PrefApplySearchPath() {
  InitPrefPathCopies();
  // The loader gets absolute entries; the working copy stays as the user left it, so that an
  // unchanged search path is not written back in another form.
  Handle list = CopyList(gPref.work[kPrefSearchPath]);
  if (!list) {
    (void)MG_FAILURE("preferences: no memory for the search path");
    return;
  }
  // found is the index of the "<foundvi>" entry, -1 without one, and tree tells whether its
  // subfolders count. With "<vilib>" and then "<foundvi>\*" the result is 1 and true. The loop
  // runs to the end, so the last such entry wins.
  int32 found = -1;
  Bool32 tree = 0;
  for (int32 i = 0, n = ListCount(list); i < n; ++i) {
    Path p = ListEntry(list, i);
    // Changes the entry in the list, since p is the list's own handle. It has to come before
    // FoundVIForm, which accepts absolute paths alone.
    if (!FIsAbsPath(p)) (void)FSetPathType(p, kAbsPath);
    if (int32 form = FoundVIForm(p); form != 0) {
      found = i;
      tree = form == 2;
    }
  }
  if (MgErr e = SetVISearchPath(list, found, tree); e != kNoErr)
    DbgPrintf("preferences: search path not set (%ld)", long(e));
  DisposeList(&list);
}

void PrefWritePaths() {
  InitPrefPathCopies();
  for (int32 i = 0; i < kPrefPathCount; ++i) {
    // Without a snapshot there is nothing to compare with, so the key is left alone.
    if (!gPref.snap[i] || !PathsDiffer(i, gPref.work[i], gPref.snap[i])) continue;
    uInt8 key[256];
    if (i == kPrefSearchPath) {
      // A token is a Pascal string, hence length plus one bytes, while the directory keys are C
      // strings that are converted. Both end up in one buffer so that a single call can write
      // either.
      ConstPStr k = GetConfigToken(kTokVISearchPath);
      std::memcpy(key, k, size_t(k[0]) + 1);
    } else {
      (void)CStrToPasStr(kDirKeys[i], key);
    }
    WriteOrRemove(i == kPrefSearchPath ? kConfigPathList : kConfigPath, key, &gPref.work[i],
                  !PathsDiffer(i, gPref.work[i], gPref.deflt[i]));
  }
}

// ---- The dialog ----

namespace {

// Entry n of a string list of the run-time resource file, or the built-in text.
void ListEntryOr(int32 list, int32 n, const char* fallback, PStr out) {
  // An empty entry is treated like a missing one, so the built-in text is used without a resource
  // file, on a read error and for a blank string.
  if (RunTimeState.runTimeRsrc && RGetIndString(RsrcRefnum(RunTimeState.runTimeRsrc), out, list, n) == kNoErr &&
      out[0] != 0)
    return;
  (void)CStrToPasStr(fallback, out);
}

constexpr int32 kItemOK = 1, kItemCancel = 2, kItemPageRing = 3, kFirstPageItem = 4, kLastItem = 105;
constexpr int32 kValI32 = 3, kValSgl = 9;
// The stored ring's entries that are deleted at each opening (each index less those deleted).
constexpr int32 kDroppedRingEntries[] = {3, 4, 6, 8, -1};
// The items of each page in the stored panel, first and last.
constexpr struct {
  // Both ends are included. Showing, hiding and moving a page go through these ranges, which also
  // cover items without a table row, such as 19 to 25.
  int32 first, last;
} kPageItems[kPrefTableCount] = {{4, 14},  {15, 30},  {31, 40}, {51, 62}, {68, 81},
                                 {91, 98}, {99, 105}, {41, 45}, {46, 50}};
enum : int32 {
  kPathRing = 5,
  kPathUseDefault = 6,
  kPathList = 7,
  kPathBrowse = 8,
  kPathSpecial = 9,
  kPathField = 10,
  kPathInsertBefore = 11,
  kPathInsertAfter = 12,
  kPathReplace = 13,
  kPathRemove = 14,
};
// For each button of the Paths page, the path-ring values it can be used with (bit per value).
constexpr uInt32 kAll = 0x1F, kSearchOnly = 1u << kPrefSearchPath;
// SetPathButtons tests bit "1 shifted by the path number". 0x1F covers the numbers 0 to 4, and the
// entries for the search path alone are dimmed while a directory is chosen.
constexpr struct {
  int32 item;
  uInt32 rings;
} kPathButtons[] = {{kPathInsertBefore, kSearchOnly},
                    {kPathInsertAfter, kSearchOnly},
                    {kPathReplace, kAll},
                    {kPathRemove, kSearchOnly},
                    {kPathField, kAll},
                    {kPathBrowse, kAll},
                    {kPathSpecial, kSearchOnly}};
constexpr int32 kFontRing = 63, kFontSample = 64, kFontDefault = 65, kFontCustom = 66;
constexpr int32 kDateSepItem = 95, kTimeSepItem = 98;

constexpr const char* kSpecialRingTokens[3] = {"<vilib>", "<topvi>", "<foundvi>"};

struct DialogState {
  int32 shown = -1;             // the page shown (-1 none yet)
  // 16 bytes hold the length byte and up to 14 characters as FillPrefPages cuts them;
  // "<foundvi>\*" takes 12 bytes.
  uInt8 recursive[3][16] = {};  // "<vilib>\*", "<topvi>\*", "<foundvi>\*" as the host writes them
};
DialogState gDlg;

// Colours pass through the dialog as plain 32-bit integers.
int32 ValueKind(int32 type) {
  switch (type) {
    case kPrefTypeColor:
    case kPrefTypeInteger: return kValI32;
    case kPrefTypeBoolean: return kDlgValBoolean;
    case kPrefTypeFloat: return kValSgl;
    default: (void)MG_FAILURE("preferences: unknown value type"); return 0;
  }
}

// The dialog's boolean is 16 bits wide while the stored words are 32, so the value is converted
// and not read straight into the word. v starts at 0, so an item that yields nothing counts as
// off.
bool On(DialogHandle d, int32 item) {
  int16 v = 0;
  DlgGetItemValue(d, item, kDlgValBoolean, &v);
  return v != 0;
}
void SetOn(DialogHandle d, int32 item, bool on) {
  int16 v = on ? 1 : 0;
  (void)DlgSetItemValue(d, item, kDlgValBoolean, &v);
}
int32 GetI32(DialogHandle d, int32 item) {
  int32 v = 0;
  DlgGetItemValue(d, item, kValI32, &v);
  return v;
}
void SetI32(DialogHandle d, int32 item, int32 v) { (void)DlgSetItemValue(d, item, kValI32, &v); }
void SetText(DialogHandle d, int32 item, ConstPStr text) {
  (void)DlgSetItemValue(d, item, kDlgValPStr, const_cast<PStr>(text));
}
void GetText(DialogHandle d, int32 item, PStr text) {
  text[0] = 0;
  DlgGetItemValue(d, item, kDlgValPStr, text);
}
// State 0 also clears the look that DefaultLook sets with state 1, so a caller that needs both
// must dim first.
void Dim(DialogHandle d, int32 item, bool dim) { DlgSetItemState(d, item, dim ? 2 : 0); }

// Sets the items of a table from the live values.
void SetItems(DialogHandle d, const PrefItem* t) {
  for (; t->item != 0; ++t) {
    // The separator items show text, not the integer of their row; FillPrefPages sets them through
    // SetSeparator.
    if (t->type == kPrefTypeNone || !t->live || t->item == kDateSepItem || t->item == kTimeSepItem) continue;
    if (t->type == kPrefTypeBoolean) {
      SetOn(d, t->item, *static_cast<const uInt32*>(t->live) != 0);
    } else {
      (void)DlgSetItemValue(d, t->item, ValueKind(t->type), t->live);
    }
  }
}
// Reads the items of a table back into the live values (words keep their bits where the item
// still shows the same value).
void ReadItems(DialogHandle d, const PrefItem* t) {
  for (; t->item != 0; ++t) {
    // The separators are read as text in ReadPages, where an empty field can be told from a
    // character.
    if (t->type == kPrefTypeNone || !t->live || t->item == kDateSepItem || t->item == kTimeSepItem) continue;
    if (t->type == kPrefTypeBoolean) {
      *static_cast<uInt32*>(t->live) = On(d, t->item) ? 1 : 0;
    } else if (t->type == kPrefTypeFloat) {
      float v = 0, was;
      std::memcpy(&was, t->live, 4);
      DlgGetItemValue(d, t->item, kValSgl, &v);
      // Two NaNs count as the same value here, and so do 0.0 and -0.0; in both cases the stored
      // bits stay, and WritePrefTable, which compares bits, sees no change.
      if (!(v == was) && !(v != v && was != was)) std::memcpy(t->live, &v, 4);
    } else {
      // A field showing its default is read like any other, so the default becomes the live value,
      // and the key is removed if the snapshot differed.
      int32 v = GetI32(d, t->item);
      std::memcpy(t->live, &v, 4);
    }
  }
}

const PrefItem* RowOf(int32 page, int32 item) {
  for (const PrefItem* t = PrefTable(page); t && t->item != 0; ++t)
    if (t->item == item) return t;
  return nullptr;
}

// The default look of a number field: disabled while it shows its default.
void DefaultLook(DialogHandle d, int32 field, bool on) { DlgSetItemState(d, field, on ? 1 : 0); }

// "Use default" of a number field: the default (on) or the live value (off), with its look.
void UseDefaultFor(DialogHandle d, int32 page, int32 check, int32 field) {
  const PrefItem* row = RowOf(page, field);
  if (!row) return;
  const bool on = On(d, check);
  SetI32(d, field, *static_cast<const int32*>(on ? row->deflt : row->live));
  DefaultLook(d, field, on);
}

void DiskCheckLogic(DialogHandle d) {
  const bool on = On(d, 26);
  // Must come before UseDefaultFor below, which gives fields 27 and 29 their own state; dimming
  // afterwards would wipe that look.
  for (int32 i = 27; i <= 30; ++i) Dim(d, i, !on);
  if (!on) return;
  // The checks are worked out from the live values against the default image, and UseDefaultFor
  // then reads them to fill the fields. Switching item 26 off and on therefore discards numbers
  // typed but not saved.
  SetOn(d, 28, gQXPrefs[kPrefAbortMin] == QXPrefsImage()[kPrefAbortMin]);
  SetOn(d, 30, gQXPrefs[kPrefWarnMin] == QXPrefsImage()[kPrefWarnMin]);
  UseDefaultFor(d, kPrefPagePerformance, 28, 27);
  UseDefaultFor(d, kPrefPagePerformance, 30, 29);
}

// The live colours stay untouched while the defaults are shown, so turning the check off brings
// them back. Saving with the check on reads the defaults from the fields.
void ColorLogic(DialogHandle d) {
  const bool on = On(d, 52);
  for (const PrefItem* t = PrefTable(kPrefPageColors); t->item != 0; ++t) {
    if (t->type != kPrefTypeColor) continue;
    SetI32(d, t->item, *static_cast<const int32*>(on ? t->deflt : t->live));
    DlgSetItemState(d, t->item, on ? 1 : 0);
  }
}

// Keeps one of the three modes on and leaves usable just the option that belongs to it: 70 with
// mode 69, 72 with mode 71. Mode 73 dims both.
void PrintModeLogic(DialogHandle d, int32 chosen) {
  for (int32 i : {69, 71, 73}) SetOn(d, i, i == chosen);
  Dim(d, 70, chosen != 69);
  Dim(d, 72, chosen != 71);
}

void MarginLogic(DialogHandle d) {
  const bool on = On(d, 75);
  for (int32 i = 76; i <= 81; ++i) Dim(d, i, !on);
}

// Items other than the chosen one are switched off, so a number outside the group would clear the
// whole group.
void Radio(DialogHandle d, std::initializer_list<int32> group, int32 chosen) {
  for (int32 i : group) SetOn(d, i, i == chosen);
}

void SetSeparator(DialogHandle d, int32 item, int32 ch) {
  uInt8 t[2] = {1, uInt8(ch)};
  SetText(d, item, t);
}

// The text of an item as a path entry of the list.
MgErr ParseField(DialogHandle d, Path* p, uInt8* text) {
  // Empty text is refused before parsing, leaving *p as the caller set it. text has to hold 256
  // bytes.
  GetText(d, kPathField, text);
  if (text[0] == 0) return kErrBadArg;
  return PrefTextToPath(text, p);
}

// An unusable ring value falls back to path 0, so the result can index the path arrays directly.
int32 RingValue(DialogHandle d) {
  int32 v = GetI32(d, kPathRing);
  return v >= 0 && v < kPrefPathCount ? v : 0;
}

void SetPathButtons(DialogHandle d, int32 which, bool useDefault) {
  // The defaults cannot be edited, so showing them dims the listed items whatever the path.
  for (const auto& b : kPathButtons) Dim(d, b.item, useDefault || (b.rings & (1u << which)) == 0);
}

// Position -1 appends. The tag marks an unusable path in the list without keeping it out.
void AppendRow(DialogHandle d, Path p) {
  uInt8 text[256];
  PrefPathToText(p, text);
  DlgListInsertItem(d, kPathList, -1, text, PrefPathIsInvalid(p) ? kPrefInvalidTag : 0);
}

// Question for an entry that is no usable folder: true to take it anyway.
bool AskUseAnyway(Path p) {
  uInt8 fmt[256], shown[256], msg[256], anyway[256];
  Path cut = nullptr;
  uInt8 last[256];
  // A closing "*" is left out of the question, which names the folder itself. If the shortened
  // copy cannot be made, the full path is shown.
  if (FPathDepth(p) > 1 && FPathLastName(p, last) == kNoErr && last[0] == 1 && last[1] == '*') {
    cut = FEmptyPath(nullptr);
    if (cut && FStripLastName(p, cut) != kNoErr) {
      FDisposePath(cut);
      cut = nullptr;
    }
  }
  PrefPathToText(cut ? cut : p, shown);
  if (cut) FDisposePath(cut);
  ListEntryOr(kPrefTextsList, 2, "The directory %p either does not exist or has invalid syntax.", fmt);
  ListEntryOr(kPrefTextsList, 3, "Use Anyway", anyway);
  (void)FormatPasToPasStr(msg, fmt, shown);
  return TwoButtonAlert(kAlertPStr, msg, anyway, nullptr, 1, kDlgCentre, kDlgCentre) != 0;
}

// The row's text as a PStr (cut to 255); false outside the rows.
bool RowText(DialogHandle d, int32 row, PStr t) {
  Handle text = nullptr;
  t[0] = 0;
  if (!DlgListGetItemText(d, kPathList, row, &text) || !text) return false;
  // The length is clamped so that the text fits a Pascal string; t needs 256 bytes.
  const int32 n = std::clamp<int32>((*reinterpret_cast<LStrHandle>(text))->cnt, 0, 255);
  t[0] = uInt8(n);
  std::memcpy(t + 1, (*reinterpret_cast<LStrHandle>(text))->str, size_t(n));
  return true;
}

// The working copy is refreshed after each change of the list, which is why saving does not have
// to read the Paths page again.
void StoreAndRedraw(DialogHandle d) {
  DlgDrawItem(d, kPathList);
  PrefStorePathList(d);
}

// Checks the typed path first and touches the list last, so each early return leaves the list and
// the working copy unchanged.
void InsertOrReplace(DialogHandle d, int32 item) {
  uInt8 text[256];
  Path p = nullptr;
  if (ParseField(d, &p, text) != kNoErr) {
    if (p) FDisposePath(p);
    return;
  }
  const int32 which = RingValue(d);
  // Tokens have a meaning for the search path; a directory setting needs a real place, so they are
  // refused there before the question about missing folders comes up.
  if (which != kPrefSearchPath && PrefIsSpecialPath(p)) {
    uInt8 msg[256];
    ListEntryOr(kPrefTextsList, 1, "Special paths may only be used in the VI Search Path.", msg);
    OneButtonAlert(kAlertPStr, msg, nullptr, kDlgCentre, kDlgCentre);
    FDisposePath(p);
    return;
  }
  const bool invalid = PrefPathIsInvalid(p) != 0;
  if (invalid && !AskUseAnyway(p)) {
    FDisposePath(p);
    return;
  }
  uInt8 shown[256];
  // The list gets the text made from the parsed path, not the text as typed. The path can then go,
  // because PrefStorePathList parses the rows again.
  PrefPathToText(p, shown);
  FDisposePath(p);
  const int32 tag = invalid ? kPrefInvalidTag : 0;
  int32 row = -1;
  const bool selected = DlgGetListSelection(d, kPathList, &row, nullptr) != 0 && row >= 0;
  // With row 2 selected, inserting before gives 2 and after gives 3; without a selection the new
  // row goes to the top.
  int32 at = selected ? row + (item == kPathInsertAfter ? 1 : 0) : 0;
  // Replacing without a selection falls through to an insertion, so an empty list can still
  // receive an entry this way.
  if (item == kPathReplace && selected) {
    DlgListSetItem(d, kPathList, row, shown, tag);
    at = row;
  } else {
    DlgListInsertItem(d, kPathList, at, shown, tag);
    Dim(d, kPathReplace, false);
    Dim(d, kPathRemove, false);
  }
  (void)DlgListSelect(d, kPathList, at, 1);
  StoreAndRedraw(d);
}

void RemoveRow(DialogHandle d) {
  int32 row = -1;
  if (DlgGetListSelection(d, kPathList, &row, nullptr) == 0 || row < 0) return;
  uInt8 t[256];
  // The text goes to the field before its row is deleted, so that one click on an insert button
  // can bring it back.
  if (RowText(d, row, t)) SetText(d, kPathField, t);
  DlgListDeleteItem(d, kPathList, row);
  (void)DlgListSelect(d, kPathList, row > 0 ? row - 1 : 0, 1);
  StoreAndRedraw(d);
  // An empty list has nothing to replace or remove.
  if (DlgListCount(d, kPathList) == 0) {
    Dim(d, kPathReplace, true);
    Dim(d, kPathRemove, true);
  }
}

// The chosen folder goes no further than the text field; it enters the list when an insert or
// replace button is used. A cancelled or failed choice leaves the field as it was.
void Browse(DialogHandle d) {
  uInt8 prompt[256];
  ListEntryOr(kFilePromptList, kPrefBrowsePromptEntry, "Choose a directory or VI library:", prompt);
  Path p = FNotAPath(nullptr);
  if (!p) return;
  const MgErr e = gBrowse ? gBrowse(prompt, p, kPrefBrowseFlags)
                          : FileDialog(kDlgCentre, kDlgCentre, prompt, p, nullptr, nullptr, kPrefBrowseFlags, 0,
                                       nullptr, nullptr, kFDFLNone);
  if (e == kNoErr) {
    uInt8 text[256];
    PrefPathToText(p, text);
    SetText(d, kPathField, text);
  }
  FDisposePath(p);
}

// Handles the items that affect others on their page. Plain checks and numbers need nothing here,
// because ReadPages collects them at saving.
void PageItem(DialogHandle d, int32 page, int32 item) {
  switch (page) {
    case kPrefPagePaths: PrefPathsPageItem(d, item); break;
    case kPrefPagePerformance:
      if (item == 19 || item == 20) Radio(d, {19, 20}, item);
      else if (item >= 21 && item <= 25) Radio(d, {21, 22, 23, 24, 25}, item);
      else if (item == 26) DiskCheckLogic(d);
      else if (item == 28) UseDefaultFor(d, page, 28, 27);
      else if (item == 30) UseDefaultFor(d, page, 30, 29);
      break;
    case kPrefPageFrontPanel:
      if (item == 40) UseDefaultFor(d, page, 40, 39);
      break;
    case kPrefPageColors:
      if (item == 52) ColorLogic(d);
      break;
    case kPrefPagePrinting:
      if (item == 69 || item == 71 || item == 73) PrintModeLogic(d, item);
      else if (item == 75) MarginLogic(d);
      else if (item == 76 || item == 77) Radio(d, {76, 77}, item);
      break;
    case kPrefPageTimeDate:
      if (item >= 92 && item <= 94) Radio(d, {92, 93, 94}, item);
      else if (item == 96 || item == 97) Radio(d, {96, 97}, item);
      break;
    case kPrefPageMisc: break;
    default: (void)MG_FAILURE("preferences: page out of range");
  }
}

// The separator fields take one punctuation character as their whole text.
int32 SeparatorKey(DialogHandle d, int32 item, WEvent* key) {
  const int32 vkey = int16(key->data[4] & 0xFFFF);
  // These keys are answered with 0 and so left to the dialog; the keys handled below return 1.
  if (vkey >= 38 && vkey <= 43) return 0;
  const int32 ch = int32(key->data[3] & 0xFF);
  // The four ranges are the ASCII punctuation characters, without space, digits and letters: ':'
  // (58) is taken, '0' (48) is not.
  const bool punct =
      (ch >= 33 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) || (ch >= 123 && ch <= 126);
  DateTimePrefsRecord* dt = DateTimePrefs();
  if (vkey == vkAscii && punct) {
    SetSeparator(d, item, ch);
  } else if (vkey == vkEnter) {
    // Enter is consumed here, so the work of the OK button has to be done here as well, in the
    // same order.
    SavePreferences(d);
    gPref.lastPage = gDlg.shown;
    DlgEndModal(d, kItemOK);
  } else {
    DbgPrintf("Other");
    // A refused key puts back the live separator, which is the one last saved, not a character
    // typed since the dialog opened.
    SetSeparator(d, item, item == kDateSepItem ? dt->dateSeparator : dt->timeSeparator);
  }
  return 1;
}

// The sample text in the chosen font.
void ShowFont(DialogHandle d) {
  // A ring value outside the three fonts is shown as the first. Which radio item is on follows
  // from comparing the chosen font with the standard font of that role.
  int32 which = GetI32(d, kFontRing);
  if (which < 0 || which > 2) which = 0;
  static constexpr int32 kStd[3] = {kStdAppFont, kStdDialogFont, kStdSystemFont};
  const bool isDefault = gPref.fonts[which] == StandardFontNumbers[kStd[which]];
  Radio(d, {kFontDefault, kFontCustom}, isDefault ? kFontDefault : kFontCustom);
  const ObjID dco = DlgGetItemObj(d, kFontSample);
  if (dco == 0) return;
  const ObjID ctl = PanelObj<FPDataControllerObject>(d, dco)->control;
  if (OFindPart(d, ctl, kPartText, 0) == 0) (void)MG_FAILURE("preferences: the font sample has no text");
}

void ReadPages(DialogHandle d) {
  // The Paths page is absent because PrefStorePathList has already kept its working copies up to
  // date.
  static constexpr int32 kOrder[] = {kPrefPagePerformance, kPrefPageFrontPanel, kPrefPageBlockDiagram,
                                     kPrefPageDebugging,   kPrefPageColors,     kPrefPagePrinting,
                                     kPrefPageTimeDate,    kPrefPageMisc};
  for (int32 page : kOrder) {
    ReadItems(d, gPref.tables[page]);
    if (page == kPrefPagePerformance) {
      // No level checked leaves the level as it was (it would otherwise become 5, no level).
      for (int32 i = 0; i < kCoopLevels; ++i) {
        // Items 21 to 25 stand for levels 0 to 4.
        if (On(d, 21 + i)) {
          gPref.coopLevel = i;
          break;
        }
      }
    } else if (page == kPrefPageTimeDate) {
      DateTimePrefsRecord* dt = DateTimePrefs();
      uInt8 t[256];
      GetText(d, kDateSepItem, t);
      // An emptied field keeps the previous separator, since there would be no character to store.
      if (t[0] > 0) dt->dateSeparator = t[1];
      GetText(d, kTimeSepItem, t);
      if (t[0] > 0) dt->timeSeparator = t[1];
      // Item 92, the third choice, is stored as both flags being 0.
      dt->dateDayFirst = On(d, 93) ? 1 : 0;
      dt->yearFirst = On(d, 94) ? 1 : 0;
      gQXPrefs[kPrefHour24] = On(d, 97) ? 1 : 0;
    }
  }
}

}  // namespace

// The snapshots come first, before the dialog can change anything. A null dialog stops after them,
// which loads the state without a window.
void FillPrefPages(DialogHandle d) {
  PrefTakeSnapshots();
  if (!d) return;
  SetOn(d, kPathUseDefault, !PathsDiffer(kPrefLibDir, gPref.work[kPrefLibDir], gPref.deflt[kPrefLibDir]));
  for (int32 t = 0; t < kPrefTableCount; ++t) SetItems(d, gPref.tables[t]);
  // Performance and Disk.
  Radio(d, {19, 20}, 20);
  // Falls within 21 to 25, because PrefTakeSnapshots has just brought the level into 0..4.
  Radio(d, {21, 22, 23, 24, 25}, 21 + gPref.coopLevel);
  DiskCheckLogic(d);
  // Front Panel.
  SetOn(d, 40, gQXPrefs[kPrefBlinkSpeed] == QXPrefsImage()[kPrefBlinkSpeed]);
  UseDefaultFor(d, kPrefPageFrontPanel, 40, 39);
  // Colors.
  bool allDefault = true;
  // Item 52 is on when no colour differs from its default. It must be set before ColorLogic runs,
  // which reads the item to choose what the fields show.
  for (const PrefItem* t = gPref.tables[kPrefPageColors]; t->item != 0; ++t)
    if (t->type == kPrefTypeColor && std::memcmp(t->live, t->deflt, 4) != 0) allDefault = false;
  SetOn(d, 52, allDefault);
  ColorLogic(d);
  // Printing.
  PrintModeLogic(d, gQXPrefs[kPrefPostScriptPrinting] ? 71 : gQXPrefs[kPrefPrintUsingBitmap] ? 73 : 69);
  MarginLogic(d);
  Radio(d, {76, 77}, gQXPrefs[kPrefMarginUnitInch] ? 76 : 77);
  // Fonts.
  SetI32(d, kFontRing, 0);
  ShowFont(d);
  // Time and Date.
  DateTimePrefsRecord* dt = DateTimePrefs();
  SetSeparator(d, kDateSepItem, dt->dateSeparator);
  SetSeparator(d, kTimeSepItem, dt->timeSeparator);
  // Year first wins if both flags are set, so exactly one of the three items comes on.
  Radio(d, {92, 93, 94}, dt->yearFirst ? 94 : dt->dateDayFirst ? 93 : 92);
  Radio(d, {96, 97}, gQXPrefs[kPrefHour24] ? 97 : 96);
  // The special-paths ring shows the recursive forms as the host writes them.
  for (int32 i = 0; i < 3; ++i) {
    uInt8 name[16], star[2] = {1, '*'};
    (void)CStrToPasStr(kSpecialRingTokens[i], name);
    // Joining the names through a path, and not by text, gives the separator of the platform.
    Path p = FMakePath(nullptr, kRelPath, name, star, nullptr);
    if (!p) {
      (void)MG_FAILURE("preferences: no memory for a path");
      continue;
    }
    uInt8 text[256];
    PrefPathToText(p, text);
    FDisposePath(p);
    // At most 14 characters and the length byte are copied, and the next line sets the length to
    // match the cut.
    std::memcpy(gDlg.recursive[i], text, std::min<size_t>(text[0], 14) + 1);
    gDlg.recursive[i][0] = uInt8(std::min<int32>(text[0], 14));
    // The recursive forms stand at entries 1, 3 and 5 behind their plain tokens. Deleting and
    // inserting at the same index keeps the other entries in place.
    const int32 entry = 2 * i + 1;
    DlgRingDeleteItem(d, kPathSpecial, entry);
    (void)DlgRingInsertItem(d, kPathSpecial, text, entry, nullptr);
  }
}

void PrefShowPage(DialogHandle d, int32 page) {
  if (page < 0 || page >= kPrefRingPages) {
    (void)MG_FAILURE("preferences: page out of range");
    return;
  }
  if (WindowRef w = HeapRoot(d)->window) WInvalRect(w, nullptr);
  if (gDlg.shown >= 0) {
    // The page being left is hidden and moved out of the way, so its items do not lie under those
    // of the new page.
    for (int32 i = kPageItems[gDlg.shown].first; i <= kPageItems[gDlg.shown].last; ++i) {
      DlgHideItem(d, i);
      DlgOffsetItem(d, i, Point{int16(kPrefPageMove), 0});
    }
  }
  const PrefItem* rows = PrefTable(page);
  Rect first{};
  DlgGetItemBounds(d, rows[0].item, &first);
  // The shift is measured from where the first row stands now, so a page lands in the same place
  // however often it was shown and moved away.
  const Point to{int16(kPrefFirstRowTop - first.top), int16(kPrefFirstRowLeft - first.left)};
  for (int32 i = kPageItems[page].first; i <= kPageItems[page].last; ++i) DlgOffsetItem(d, i, to);
  Rect prev{};
  // Read again after the move, because the rows below are placed from these bounds.
  DlgGetItemBounds(d, rows[0].item, &prev);
  for (const PrefItem* t = rows + 1; t->item != 0; ++t) {
    Rect r{};
    DlgGetItemBounds(d, t->item, &r);
    if (!(t->flags & kPrefKeep)) {
      // After a row with top 100 and bottom 116, a gap of 6 gives 106 for a level row and 122 for
      // one below. If the row stands at 130 it moves by -24 or -8.
      const int32 top = ((t->flags & kPrefLevel) ? prev.top : prev.bottom) + int32(t->flags & kPrefGapMask);
      DlgOffsetItem(d, t->item, Point{int16(top - r.top), 0});
      DlgGetItemBounds(d, t->item, &r);
    }
    // Kept rows count as predecessors too, so a row after one is placed from where that one
    // stands.
    prev = r;
  }
  // Shown after the layout is finished, so the items appear in their final places.
  for (int32 i = kPageItems[page].first; i <= kPageItems[page].last; ++i) DlgShowItem(d, i);
  gDlg.shown = page;
  // The list is filled on each visit to the page, from the defaults or the working copy as the
  // check says.
  if (page == kPrefPagePaths) PrefFillPathList(d, RingValue(d), On(d, kPathUseDefault));
  if (WindowRef w = HeapRoot(d)->window) WUpdate(w);
  (void)DlgSetKeyFocus(d, kItemOK, 0, 0);
}

// Three kinds of event matter: cancelling, a finished value change, and a key for one of the
// separator fields. Anything else is answered with 0.
int32 PrefDialogItemProc(WEvent* event, DialogHandle d, uInt32) {
  if (!event) return 0;
  int32 item;
  if (event->code == weDlgCancel) {
    item = kItemCancel;
  } else if (event->code == weDlgValueChanged && (event->data[1] & kDlgChangeDone)) {
    item = int32(event->data[0]);
  } else if (event->code == weDlgKey && event->data[3] != 0) {
    // A key typed into a text being edited may come without its item: the focus names it.
    const int32 target = event->data[0] != 0 ? int32(event->data[0]) : DlgGetKeyFocus(d);
    if (target != kDateSepItem && target != kTimeSepItem) return 0;
    return SeparatorKey(d, target, reinterpret_cast<WEvent*>(uintptr_t(event->data[3])));
  } else {
    return 0;
  }
  switch (item) {
    case kItemOK:
      SavePreferences(d);
      gPref.lastPage = gDlg.shown;
      DlgEndModal(d, kItemOK);
      break;
    case kItemCancel:
      // Just the paths and fonts need undoing: the table values are not written before ReadPages,
      // which Cancel does not reach.
      PrefRestorePathCopies();
      std::memcpy(gPref.fonts, gPref.fontSnapshots, sizeof gPref.fonts);
      gPref.lastPage = gDlg.shown;
      DlgEndModal(d, 0);
      break;
    case kItemPageRing: {
      const int32 page = GetI32(d, kItemPageRing);
      if (page >= 0 && page < kPrefRingPages) PrefShowPage(d, page);
      break;
    }
    default: PageItem(d, gDlg.shown, item);
  }
  // 1 is returned for the cancel event itself; a click on the Cancel item arrives as a value
  // change and returns 0.
  return item == kItemCancel && event->code == weDlgCancel ? 1 : 0;
}

// Builds, fills and runs the dialog, then disposes it. Without a dialog the result is 0, the same
// value Cancel passes to DlgEndModal.
int32 DoPreferencesDialog(int32 page, Path folder) {
  DLG_ON_UI_THREAD(DoPreferencesDialog, page, folder);
  DialogHandle d = DlgNewFromRsrc(RsrcRefnum(RunTimeState.runTimeRsrc), kPrefDialogID, nullptr, kPrefWindowKind,
                                  PrefDialogItemProc, 0);
  if (!d) return 0;
  // Forgets the page of the previous dialog; otherwise PrefShowPage would first move items away
  // that were never put in place in this one.
  gDlg = DialogState{};
  const Rect bounds{0, 0, int16(kPrefDialogHeight), int16(kPrefDialogWidth)};
  DlgSetBounds(d, &bounds);
  DlgPosition(d, kDlgCentre, kDlgCentre);
  DlgSetRoleItem(d, kItemOK, 0);
  // The list names positions before any deletion, so each is lowered by the number already gone:
  // 3, 4, 6 and 8 are deleted at 3, 3, 4 and 5.
  int32 deleted = 0;
  for (int32 i = 0; kDroppedRingEntries[i] >= 0; ++i)
    DlgRingDeleteItem(d, kItemPageRing, kDroppedRingEntries[i] - deleted++);
  FillPrefPages(d);
  // A page number out of range asks for the page shown when the last dialog ended.
  if (page < 0 || page >= kPrefRingPages) page = gPref.lastPage;
  SetI32(d, kItemPageRing, page);
  // Hidden first, so that PrefShowPage has just one page to make visible.
  for (int32 i = kFirstPageItem; i <= kLastItem; ++i) DlgHideItem(d, i);
  PrefShowPage(d, page);
  DlgShowWindow(d, 1);
  // The offered folder is placed in the text field with the search path chosen and its default
  // check off, which leaves the insert buttons usable. The user still has to insert it.
  if (page == kPrefPagePaths && folder) {
    uInt8 text[256];
    PrefPathToText(folder, text);
    SetText(d, kPathField, text);
    SetI32(d, kPathRing, kPrefSearchPath);
    SetOn(d, kPathUseDefault, false);
    PrefFillPathList(d, kPrefSearchPath, 0);
  }
  const int32 r = DlgRunModal(d);
  DlgDispose(d);
  return r;
}

// ---- The Paths page in the dialog ----

void PrefFillPathList(DialogHandle d, int32 which, Bool32 useDefault) {
  if (which < 0 || which >= kPrefPathCount) which = 0;
  InitPrefPathCopies();
  SetPathButtons(d, which, useDefault != 0);
  DlgListClear(d, kPathList);
  // The list shows the defaults or the working copy without taking ownership; nothing is stored
  // until PrefStorePathList runs.
  Handle source = useDefault ? gPref.deflt[which] : gPref.work[which];
  if (which == kPrefSearchPath) {
    for (int32 i = 0, n = ListCount(source); i < n; ++i) AppendRow(d, ListEntry(source, i));
  } else if (source) {
    AppendRow(d, source);
  }
  (void)DlgListSelect(d, kPathList, 0, 1);
  DlgDrawItem(d, kPathList);
}

// Rebuilds the working copy of the chosen path from the texts in the list, so what the list shows
// is what gets saved.
void PrefStorePathList(DialogHandle d) {
  InitPrefPathCopies();
  const int32 which = RingValue(d);
  const int32 n = DlgListCount(d, kPathList);
  auto rowPath = [&](int32 row) -> Path {
    uInt8 t[256];
    if (!RowText(d, row, t)) return nullptr;
    Path p = nullptr;
    if (PrefTextToPath(t, &p) != kNoErr) {
      if (p) FDisposePath(p);
      (void)MG_FAILURE("preferences: no memory for a path");
      return nullptr;
    }
    return p;
  };
  if (which != kPrefSearchPath) {
    // An empty list leaves a directory as it was, because a directory needs one path; an empty
    // search path is allowed.
    if (n == 0) return;
    if (Path p = rowPath(0)) {
      (void)FPathCopy(gPref.work[which], p);
      FDisposePath(p);
    }
    return;
  }
  Handle list = AZNewHandleClear(4);
  if (!list) {
    (void)MG_FAILURE("preferences: no memory for the search path");
    return;
  }
  for (int32 row = 0; row < n; ++row) {
    Path p = rowPath(row);
    // A row that cannot be parsed is left out and the others keep their order.
    if (!p) continue;
    const int32 k = ListCount(list);
    // The list grows before the entry is stored, and the count is raised last, so it stays valid
    // if growing fails. For the third entry the size becomes 16 bytes and the handle goes to byte
    // 12.
    if (AZSetHandleSize(list, 4 + 4 * (k + 1)) != kNoErr) {
      FDisposePath(p);
      break;
    }
    std::memcpy(*list + 4 + 4 * k, &p, 4);
    *reinterpret_cast<uInt32*>(*list) = uInt32(k + 1);
  }
  // The old list is disposed once its successor is complete, and gPref takes over the new one.
  DisposeList(&gPref.work[kPrefSearchPath]);
  gPref.work[kPrefSearchPath] = list;
}

void PrefPathsPageItem(DialogHandle d, int32 item) {
  const int32 which = RingValue(d);
  switch (item) {
    case kPathRing:
      // A newly chosen path starts with the check on when its working copy equals the default.
      SetOn(d, kPathUseDefault, !PathsDiffer(which, gPref.work[which], gPref.deflt[which]));
      PrefFillPathList(d, which, On(d, kPathUseDefault));
      break;
    case kPathUseDefault:
      PrefFillPathList(d, which, On(d, kPathUseDefault));
      // Turning the check on makes the default the working copy. Turning it off again shows that
      // copy, so entries from before are not brought back.
      PrefStorePathList(d);
      break;
    case kPathList: {
      int32 row = -1;
      // Clicks are ignored while the defaults are shown; otherwise the clicked row is copied to
      // the field for editing.
      if (!On(d, kPathUseDefault) && DlgTakeListClick(d, kPathList, &row) && row >= 0) {
        uInt8 t[256];
        if (RowText(d, row, t)) SetText(d, kPathField, t);
      }
      break;
    }
    case kPathBrowse:
      (void)DlgSetKeyFocus(d, kItemOK, 0, 0);
      Browse(d);
      break;
    case kPathSpecial: {
      uInt8 text[256];
      text[0] = 0;
      const int32 entry = GetI32(d, kPathSpecial);
      if (entry >= 0 && entry < 6) {
        // Even entries are the plain tokens and odd ones their recursive forms: 4 gives
        // "<foundvi>" and 5 gives the same token with its folders.
        if (entry % 2) {
          std::memcpy(text, gDlg.recursive[entry / 2], size_t(gDlg.recursive[entry / 2][0]) + 1);
        } else {
          (void)CStrToPasStr(kSpecialRingTokens[entry / 2], text);
        }
        SetText(d, kPathField, text);
      }
      break;
    }
    case kPathField: break;
    case kPathInsertBefore:
    case kPathInsertAfter:
    case kPathReplace: InsertOrReplace(d, item); break;
    case kPathRemove: RemoveRow(d); break;
    default: break;
  }
}

// The folder is just offered in the text field, and the dialog's result is dropped, so the caller
// does not learn whether it was added.
void PrefOfferSearchPathFolder(Path dir) { (void)DoPreferencesDialog(kPrefPagePaths, dir); }
