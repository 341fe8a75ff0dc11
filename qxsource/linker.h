// The linker: binds the things VIs refer to with the things that exist, through the link table
// (linkperm.h) and the reference classes (initlink.h). This file holds the look-ups of an owner's
// references by site, and the linker state the loader and the load methods share.
#pragma once

#include "filemgr.h"
#include "linkperm.h"
#include "resource.h"

extern "C" {
// The file being read by a load (refnum and path, not owned), and the flag a failed external
// subroutine or function load sets.
extern RsrcRefnum gLinkLoadFile;
extern Path gLinkLoadPath;
extern Bool32 gLinkMissingExternal;

// The reference owned by the public record (ownerName, ownerTag) whose class is targetTag's and
// whose site list holds the site exactly; 0 when there is none. An unknown tag is an internal
// failure (answer 0).
uInt32 FindLinkUser(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag);
// The same search; 1 and the found reference's target name in out (256 bytes), else 0 and out
// left as it was.
int32 GetLinkTargetName(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, PStr out);
}

// ---- Load methods ----
// The load methods of the reference classes (VIs and custom controls by name, external
// subroutines, library functions, generic handles), the entry points that start a load from
// outside the linker, and the load-progress dialog's callback with its record.
//
// A library function named by a VI is bound only from an absolute path, or by its bare name from
// the application's folder and the system folder: never through the current directory or the
// host's plain search order, so that a library planted there is not loaded.

#include "instr.h"

// String lists of the run-time resource file.
constexpr int32 kLoadProgressTitleList = 318;  // 1 "Loading:"
// Entries of the load-progress texts (kLoadProgressTextList).
enum : int32 {
  kLoadTextOpenWithout = 3,   // "Some subVIs or controls have not been loaded yet. ..."
  kLoadTextYes = 4,
  kLoadTextNo = 5,
  kLoadTextContinue = 6,      // "Continue Loading"
  kLoadTextIgnoreControl = 7,
  kLoadTextIgnoreSubr = 8,
  kLoadTextIgnoreVI = 9,
  kLoadTextIgnoreLibrary = 10,
  kLoadTextLoaded = 11,       // "%ld Loaded"
};
constexpr int32 kSelectLibraryPrompt = 27;  // of kFilePromptList: "Select a library:"

// The extension of external subroutine files, and the qualifier word that asks for the
// control-library search.
constexpr uInt8 kSubrExtension[] = "\004.qsb";
constexpr uInt16 kSubrCtrlLibQualifier = 0x4450;
// The qualifier of a generic handle: {i16 size 10, ResType type, u32 id}.
constexpr int32 kGenhQualifierSize = 10;
// The call block of a code-interface node: selector 16 is the load call.
constexpr uInt32 kCINSelectorLoad = 16;
// The target block of a bound library function.
struct MG_PACKED XFunBinding {
  void* library;
  void* function;
};
static_assert(sizeof(XFunBinding) == 8);

// The load-progress dialog, kept as the dialog would show it: its place, title and items 1..7
// (texts and states, 0 normal, 2 disabled and dimmed).
constexpr int32 kLoadStatusItemCount = 7;
constexpr int32 kLoadStatusLeft = 150, kLoadStatusTop = 150;
constexpr int32 kLoadStatusUpdateMs = 500;
enum : int32 { kDlgItemNormal = 0, kDlgItemDimmed = 2 };
enum : int32 {
  kLoadItemCurrent = 1,   // the item being loaded or looked for
  kLoadItemDir = 2,       // the folder being searched
  kLoadItemSkip = 3,      // "Ignore SubVI" and its kin
  kLoadItemBrowse = 4,
  kLoadItemStop = 5,
  kLoadItemCaption = 6,   // "Loading:"
  kLoadItemCount = 7,     // "%ld Loaded"
};
struct LoadStatusItem {
  uInt8 text[256];  // PStr
  int32 state;
  Bool32 textItem;
};
struct LoadStatusDialog {
  int32 left, top;
  uInt8 title[256];
  LoadStatusItem items[kLoadStatusItemCount + 1];  // [0] unused
};

// The load-progress record (the data word of the status-dialog hook while it is installed).
struct LoadStatusRecord {
  int32 result;          // the last answer that ended a wait (3, 5, 6), -1 none
  LoadStatusDialog* dialog;  // null until shown
  int32 loaded;          // VIs loaded
  int32 loadingDelay;    // -1: the dialog does not open while only loading
  uInt32 startTime;      // ms
  uInt32 lastUpdate;
  int32 updateInterval;  // kLoadStatusUpdateMs
  int32 lastMode;        // 0 none yet, kLoadProgressLoading, kLoadProgressSearching
  uInt32 lastKind;       // the type whose skip label item 3 shows
  Bool32 titled;         // the first call gave the title
  uInt8 titleName[256];  // PStr: the top-level VI's name
  uInt8 item[256];       // PStr: the current item
};

extern "C" {
// Finds the VI (or custom control) of that name in memory or loads it from path, with the
// load-progress dialog when none is up: 1 and *out, or 0 and *out null (also when the user
// stopped the load: everything loaded for it is closed again).
int32 FindOrLoadVI(ConstPStr name, Path path, VIRecordHandle* out, int32 openPanel);
// A built-in object class of that name (*out its class id), else the target of the public
// record of that name and class tag, loaded by the class when missing: 1, or 0 with *out 0.
int32 FindOrLoadLinkTarget(ConstPStr name, ResType tag, uInt32* out);
// Installs the load-progress callback with a fresh record unless a status hook is installed:
// 1 when this call installed it.
int32 BeginLoadStatus();
// With installed set: removes the callback and disposes of its record and dialog.
void EndLoadStatus(int32 installed);
// The load-progress callback (a status-dialog hook): kind kLoadProgressLoading (a path, b type,
// extra name) or kLoadProgressSearching (a folder, b type, extra name). 0 or -1 go on; 3 skip,
// 4 browse, 5 stop, 6 open without the missing items.
int32 LoadStatusCallback(uInt32 data, int32 kind, int32 a, int32 b, int32 c, int32 d, uintptr_t extra);
// Asks whether to open the top-level VI without the items not loaded yet: 6 yes, 5 no, 0 go on.
int32 AskOpenWithoutMissing(LoadStatusRecord* rec);

// Class load methods (LinkLoadMethod): 0 nothing loaded, 1 or 2 loaded, 3 skipped, 5 stopped,
// 6 go on without the missing items.
int32 InstLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass,
                     TypeDescriptor* qualifier, int32 openPanel);
int32 CCLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass,
                   TypeDescriptor* qualifier, int32 openPanel);
int32 SubrLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass,
                     TypeDescriptor* qualifier, int32 openPanel);
int32 GenhLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass,
                     TypeDescriptor* qualifier, int32 openPanel);
int32 XFunLoadMethod(ConstPStr name, Path basePath, Path storedPath, ResType ownerClass,
                     TypeDescriptor* qualifier, int32 openPanel);

// Finds and loads a VI or custom control by name: the search result (1, 2) when it loaded, else
// 0, 5 or 6. The paths stay the caller's.
int32 LoadVIByName(ConstPStr name, Path basePath, FileTypeCode type, Path storedPath, ResType ownerTag,
                   TypeDescriptor* qualifier, int32 openPanel);
// The path a library is first bound from: the library name alone without a stored path, a
// relative stored path of several names appended to the base, else the stored path resolved
// against the well-known directories. A new path, or null.
Path MakeXFunSearchPath(ConstPStr libName, Path basePath, Path storedPath);
// Looks for the library file in a folder (and, with recursive, its subfolders in listing order):
// 1 with dir set to the folder that holds it, 0 not found (dir as it was), or the load-progress
// answer 3, 4, 5, 6.
int32 SearchXFunDir(Path dir, ConstPStr libName, int32 recursive);
}

// Test seams. The filter of the load-progress dialog: answers the button the user hits while
// the dialog is polled (-1 none, 3 skip, 4 browse, 5 stop); a hit on a dimmed item counts as
// none. Without a seam no button is ever hit. The clock of the record (MilliTicks by default).
using LoadStatusFilterSeam = int32 (*)(const LoadStatusDialog* dialog);
LoadStatusFilterSeam SetLoadStatusFilterSeam(LoadStatusFilterSeam seam);
using LoadStatusClock = uInt32 (*)();
LoadStatusClock SetLoadStatusClock(LoadStatusClock clock);
// The record of the installed load-progress callback, null when none is installed.
LoadStatusRecord* CurrentLoadStatus();
