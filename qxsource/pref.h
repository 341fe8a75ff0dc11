// Preferences: the dialog of pages ('DLG2' 6300) that edits the run-time's preferences and, on
// OK, applies them to the live values and writes to the configuration file only the keys whose
// values the user changed (a key equal to its default is removed instead). Most preferences are
// rows of tables that drive filling, reading back, change detection and writing; the directories,
// the cooperation level, the fonts and the date and time flags are kept by hand. The "Paths"
// page edits working copies of the directories and of the VI search path that outlive the
// dialog; the search path reaches the loader on OK, the directories at the next start.
#pragma once

#include "dialog.h"
#include "filemgr.h"
#include "mgdefs.h"

constexpr int32 kPrefDialogID = 6300;
constexpr int32 kPrefWindowKind = 13;
constexpr int32 kPrefTextsList = 309;         // 1 special paths refused, 2 the missing folder, 3 "Use Anyway"
constexpr int32 kPrefBrowsePromptEntry = 26;  // of the file dialog's prompts (11501)
constexpr uInt32 kPrefBrowseFlags = 0x71;     // libraries as containers, folders and libraries chosen
constexpr int32 kPrefDialogHeight = 250;
constexpr int32 kPrefDialogWidth = 430;
constexpr int32 kPrefPageMove = 200;  // a hidden page's items are moved this far down
constexpr int32 kPrefFirstRowTop = 25;
constexpr int32 kPrefFirstRowLeft = 5;
constexpr int32 kPrefInvalidTag = 3;  // list rows of entries that are no usable folder

// Value types of a table row (the configuration kinds), -1 for an item without a value.
enum : int32 {
  kPrefTypeNone = -1,
  kPrefTypeColor = 0,
  kPrefTypeBoolean = 3,
  kPrefTypeInteger = 4,
  kPrefTypePath = 5,
  kPrefTypePathList = 6,
  kPrefTypeFloat = 9,
};

// Layout flags of a row: kept where the stored panel put it, or placed below (level with) the
// previous row's item plus the gap in the low 16 bits.
constexpr uInt32 kPrefKeep = 0x40000000;
constexpr uInt32 kPrefLevel = 0x10000000;
constexpr uInt32 kPrefGapMask = 0xFFFF;

// One row: the item, its value type, its key (0 none), the layout flags and the addresses of
// the live, default and snapshot values. A table ends with item 0.
struct MG_PACKED PrefItem {
  int32 item;
  int32 type;
  int32 key;
  uInt32 flags;
  void* live;
  const void* deflt;
  void* snapshot;
};
static_assert(sizeof(PrefItem) == 28);

// Pages: the first seven are the ring's entries once the dialog has deleted the four others;
// Block Diagram and Debugging keep their tables without a ring entry.
enum : int32 {
  kPrefPagePaths,
  kPrefPagePerformance,
  kPrefPageFrontPanel,
  kPrefPageColors,
  kPrefPagePrinting,
  kPrefPageTimeDate,
  kPrefPageMisc,
  kPrefRingPages,
  kPrefPageBlockDiagram = kPrefRingPages,
  kPrefPageDebugging,
  kPrefTableCount,
};

// Which path the Paths page shows (item 5).
enum : int32 { kPrefLibDir, kPrefTempDir, kPrefDefaultDir, kPrefMenusDir, kPrefSearchPath, kPrefPathCount };

extern "C" {
// Opens the dialog on the page (-1 the page shown last); page 0 with a folder opens the VI
// search path with the folder in the path field. Answers the item that ended it (1 OK, 0 Cancel).
int32 DoPreferencesDialog(int32 page, Path folder);
int32 PrefDialogItemProc(WEvent* event, DialogHandle dialog, uInt32 userData);
// Takes the snapshots and sets the items from the live values (a null dialog: snapshots only).
void FillPrefPages(DialogHandle dialog);
// Hides the page shown (moved down out of the page area), places and shows the page.
void PrefShowPage(DialogHandle dialog, int32 page);
// Snapshots every table, the hand-kept values and the directory working copies (made on first
// use): what the dialog's opening takes before it fills its pages.
void PrefTakeSnapshots();
// Applies the search path, reads the pages back (unless the dialog is null) and writes the keys
// of the values changed since the snapshots, in the dialog's order (directories, Performance and Disk with the cooperation level, Front Panel,
// Block Diagram, Debugging, Colors, fonts, Printing, Time and Date with its three flags,
// Miscellaneous).
void SavePreferences(DialogHandle dialog);
// Writes or removes the key of every row whose live value differs from its snapshot: the count.
int32 WritePrefTable(const PrefItem* table);

// ---- The Paths page ----
Bool32 PrefIsSpecialPath(Path p);
Bool32 PrefPathIsInvalid(Path p);
// The text as a path (made absolute when it begins with a special token): 0, 2 for memory.
[[nodiscard]] MgErr PrefTextToPath(ConstPStr text, Path* p);
// The path's text (relative first when it begins with a token, so it shows without a drive).
void PrefPathToText(Path p, PStr text);
// The list (item 7) from the working copy or the default of the ring's value, buttons set.
void PrefFillPathList(DialogHandle dialog, int32 which, Bool32 useDefault);
void PrefPathsPageItem(DialogHandle dialog, int32 item);
// The list's rows back into the working copy of the ring's value.
void PrefStorePathList(DialogHandle dialog);
void InitPrefPathCopies();
void PrefSnapshotPaths();
void PrefRestorePathCopies();
void PrefApplySearchPath();
void PrefWritePaths();
}

// The loader's offer of a folder for the search path: the dialog on the Paths page with it.
void PrefOfferSearchPathFolder(Path dir);

// The tables (test access) and the page remembered across openings.
const PrefItem* PrefTable(int32 page);
int32 PrefLastPage();
void PrefSetLastPage(int32 page);
// The working copy of a path (a directory's Path, or the search path's list handle) and its
// default; the live cooperation level.
Handle PrefWorkingPath(int32 which);
Handle PrefDefaultPath(int32 which);
int32* PrefCoopLevel();
// Forgets the working copies, the values kept here and the page (tests, shut-down).
void PrefReset();

// The windows invalidated when a colour key was written (null: every window; tests).
using PrefInvalidateProc = void (*)();
PrefInvalidateProc SetPrefInvalidateSeam(PrefInvalidateProc proc);

// Browse... asks through the file dialog (FileDialog, centred, no name, pattern or type list); a
// procedure set here is asked instead, with the same prompt, start path and flags (tests).
using PrefBrowseProc = MgErr (*)(ConstPStr prompt, Path path, uInt32 flags);
PrefBrowseProc SetPrefBrowseSeam(PrefBrowseProc proc);
