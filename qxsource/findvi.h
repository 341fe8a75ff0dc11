// Finding VI files: the search for the file that holds a VI, custom control or external
// subroutine that is not in memory (the application's VI library, the folder where the referring
// VI expects it, the VI search path with its "*" trees and the folders found earlier in the same
// load, then the user), the dialog that asks the user for a file of a type, and the test whether
// a file is a VI.
// Names come from VI files and are untrusted: a name that is not a plain file name (a separator,
// "." or "..", a control character, a character or device name the host refuses) is never looked
// up and counts as not found. Folder trees are walked at most kFindMaxTreeDepth levels deep and
// never through shortcuts.
#pragma once

#include "filemgr.h"
#include "mgdefs.h"
#include "resource.h"

// The wanted type that accepts VIs and custom controls.
constexpr FileTypeCode kTypeVIOrControl = MakeResType("VI* ");

// The one set of find and load answers: results of the search, answers of the load-progress
// dialog, results of the class load methods, of LoadInstrument and of linking an owner's
// references. A load passes the search's answer on, so the numbers are shared by design.
enum : int32 {
  kFindNotFound = 0,        // not found; nothing loaded; the load failed
  kFindFound = 1,           // application library, search path or the user's choice; loaded
  kFindFoundNearby = 2,     // in the expected folder (LookInDir: found); loaded (the loader's done)
  kFindSkip = 3,            // the user chose to skip this item (FindVIFile: cancelled); a
                            // reference left unresolved
  kFindBrowse = 4,          // the user asks to browse for it
  kFindStop = 5,            // stop loading
  kFindWithoutMissing = 6,  // open (go on) without the missing items
};

// Modes of the load-progress report.
enum : int32 { kLoadProgressLoading = 1, kLoadProgressSearching = 2 };

// Folder levels below a "*" entry of the search path that are searched.
constexpr int32 kFindMaxTreeDepth = 16;
// How long the load-progress dialog is polled for an answer after the user cancelled.
constexpr uInt32 kFindPollMs = 2000;

// String lists of the run-time resource file.
constexpr int32 kFilePromptList = 11501;  // the file dialog's prompts
constexpr int32 kNotOfTypeList = 299;     // "... is not a VI. Select another?"
constexpr int32 kLoadProgressTextList = 15000;
constexpr int32 kYesNoList = 14535;  // 1 "No", 2 "Yes"

extern "C" {
// Finds the file of a VI, control or subroutine named name, expected at path (updated to the file
// found); the file is opened with the permission (the mode of ROpenFile) into *file. Answers
// kFindNotFound, kFindFound, kFindFoundNearby, or the user's kFindSkip, kFindStop,
// kFindWithoutMissing. *fromLibrary (when given) tells whether the file is a VI-library member.
int32 FindVIResFile(Path path, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file,
                    int32* fromLibrary);
// Asks the user for a file of the type (the prompt names the name when given): kFindFound with the
// path set to the chosen file, kFindSkip when the user cancelled.
int32 FindVIFile(Path path, FileTypeCode type, ConstPStr name);
// 1 when the file, or the VI-library member, has the type ('VI* ' accepts VIs and controls).
Bool32 FileIsVIType(Path path, FileTypeCode type);
// Looks for the name in a folder or a VI library: kFindFoundNearby with dir extended to the file
// found and the file open, else kFindNotFound (dir as it was); with report set, the load-progress
// dialog is told first and its answers 3 to 6 are returned.
int32 LookInDir(Path dir, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32 report,
                int32* fromLibrary);
// The same, through the folder's subfolders and VI libraries in listing order.
int32 LookInDirTree(Path dir, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32 report,
                    int32* fromLibrary);
// For external subroutines: the expected folder (kFindFoundNearby), else the control library's tree
// (kFindFound); path is updated to the file found.
int32 FindInDirOrCtrlLib(Path path, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file);
// Forgets the folders remembered during a top-level load (only while the list is active).
void ClearRememberedDirs();
}

// The VI search path, set by the run-time's initialisation from its preferences: a copy of the
// path list (u32 count, Path handles), the position at which the remembered folders are searched
// (-1: none, the remembered list is then inactive) and whether they are searched as trees.
[[nodiscard]] MgErr SetVISearchPath(Handle list, int32 foundIndex, Bool32 foundTree);
// The kept list (null before it was set) and its remembered folders (null when empty).
Handle VISearchPath();
Handle RememberedDirs();
// Releases the search path and the remembered folders (shut-down; tests).
void DisposeVISearchPath();

// True when the name may be looked up as a file: not empty, not "." or "..", without
// separators, control characters or characters the host refuses, and no device name.
bool FindVIPlainName(ConstPStr name);

// The load-progress report: (mode, name or null, path or null, type) -> the dialog's answer.
// Reports go to the load-progress callback in the status-dialog hook (qxmain.h); a procedure set
// here takes them instead (tests). With neither every report answers 1 (no answer) and the
// search does not wait for one.
using LoadProgressProc = int32 (*)(int32 mode, ConstPStr name, Path path, FileTypeCode type);
LoadProgressProc SetLoadProgressProc(LoadProgressProc proc);
int32 ReportLoadProgress(int32 mode, ConstPStr name, Path path, FileTypeCode type);

// Questions with two buttons: (message, text of button 1, text of button 2) -> true for button 1.
// The default asks in a host Yes/No box owned by the main frame. Answers the previous procedure.
using FindVIAskProc = Bool32 (*)(ConstPStr message, ConstPStr button1, ConstPStr button2);
FindVIAskProc SetFindVIAskProc(FindVIAskProc proc);

// The preferences dialog, offered a folder for the VI search path when the user found an item
// while no remembered list is active. Without one the user is not asked.
using SearchPathOfferProc = void (*)(Path dir);
SearchPathOfferProc SetSearchPathOfferProc(SearchPathOfferProc proc);
