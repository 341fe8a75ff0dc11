// File dialogs: the one routine through which the run-time and compiled code ask the user for a
// file, folder or VI library: the run-time's own panel dialog ('DLG2' 1700), which lists folders,
// volumes and the members of VI libraries, filters them by type, pattern and a caller's procedure
// and keeps rings of parent and recent folders; or, when "useNativeFileDialog" is set and the
// request needs nothing only the own dialog offers, the system's common open and save dialogs with
// the file-type filters of the 'FDFL' type lists, "New..." and "Select Cur Dir" added by a hook
// and the executable's own templates (filedlgs.rc). Also the recent folders of the configuration
// file and the path messages of the file dialogs.
// Errors: kErrCancelled (43) the user cancelled; kErrBadArg (1) no path or a nonzero reserved
// word; kErrGeneric (42) a dialog that cannot be made or the common dialog failed; kErrMemFull
// (2); the resource manager's error for a type list that cannot be read; path conversion errors of
// the file manager.
#pragma once

#include <string>
#include <vector>

#include "dialog.h"
#include "filemgr.h"
#include "mgdefs.h"

// FileDialogFlags.
enum : uInt32 {
  kFDLibContainers = 0x1,  // VI libraries are listed and browsed like folders
  kFDNewFolder = 0x2,
  kFDNewLibrary = 0x4,
  kFDChooseFiles = 0x8,
  kFDChooseFolders = 0x10,
  kFDChooseLibraries = 0x20,
  kFDBrowse = 0x40,
  kFDNewName = 0x80,
  kFDOpen = 0x100,  // an existing file is asked for; else a name to save
  kFDNoCancel = 0x200,
  kFDSecondRecent = 0x400,
};

// The type lists ('FDFL' ids).
constexpr ResType kTypeFileFilters = MakeResType("FDFL");
enum : int32 {
  kFDFLNone = -1,
  kFDFLVIs = 128,
  kFDFLControls = 129,
  kFDFLSubroutines = 130,
  kFDFLVIsAndControls = 131,
  kFDFLDatalogs = 132,
  kFDFLLibraries = 133,
  kFDFLHelpFiles = 134,
  kFDFLSharedLibraries = 135,
};

// The pattern that the VI-library containers add to every filter.
constexpr char kVILibraryPattern[] = "*.qlb";
// Longest file text the common dialog hands back, without its terminator.
constexpr int32 kFDMaxFileText = 260;

// A caller's filter: nonzero keeps the listed file (full path) in the list.
using FileDialogFilterProc = int32 (*)(Path file, void* data);

extern "C" {
// Asks the user for a file: 0 with path naming the chosen entry and name (when given) holding its
// last name, 43 cancelled, else an error. Left and top place the own dialog as DlgPosition does.
[[nodiscard]] MgErr FileDialog(int32 left, int32 top, ConstPStr prompt, Path path, PStr name, ConstPStr pattern,
                               uInt32 flags, int32 reserved, FileDialogFilterProc filter, void* filterData,
                               int32 typeList);
// The common dialog itself: 0 with the chosen path, 43 cancelled, else an error. *viLibrary
// (when given) is set when the chosen file is a VI library that the caller may browse.
[[nodiscard]] MgErr NativeFileDialog(ConstPStr prompt, Path path, ConstPStr defaultName, ConstPStr pattern,
                                     uInt32 flags, FileDialogFilterProc filter, void* filterData, int32 typeList,
                                     Bool32* viLibrary);
}

// One filter of a type list: its name and the file types it shows.
struct FDFilter {
  std::string name;
  std::vector<FileTypeCode> types;
};
// Reads 'FDFL' id of the run-time resource file: 0, the resource manager's error, or kErrBadArg
// for a list whose counts run past its end or that holds bytes after its last filter.
[[nodiscard]] MgErr FDReadTypeList(int32 id, std::vector<FDFilter>* out);
// The same from the bytes of a stored type list.
[[nodiscard]] MgErr FDParseTypeList(const uInt8* bytes, int32 size, std::vector<FDFilter>* out);

// Builds the common dialog's filter text: pairs of zero-terminated name and pattern texts, ended
// by one more zero byte, and the index (from 1) of the pair to preselect. A type list that cannot
// be read gives its error (typeList -1: none).
[[nodiscard]] MgErr FileDialogFilterText(int32 typeList, ConstPStr pattern, uInt32 flags, std::string* out,
                                         int32* preselect);

// The path's text, shortened to n characters (at most 255) with "..." where it is cut: the root
// (for a relative path its first name) is kept when it fits with the last name, "..." and one
// more character; the end of the text fills the rest. A last name longer than n - 3 is cut and
// followed by "...". For n of 3 or less, "..." cut to n.
void FDShortenPath(Path p, int32 n, PStr out);
// Entry of the string list formatted with the path's text (shortened to fit 255 characters) for
// its first "%p"; the path's text is never read as a format.
void FDFormatPathMessage(int32 list, int32 entry, Path p, PStr out);
// Shows the formatted entry in a centred one- or two-button alert (button texts 0: the alert's
// own); for two buttons true when button 1 was chosen.
Bool32 FDPathAlert(int32 list, int32 entry, Path p, Bool32 oneButton, ConstPStr button1, ConstPStr button2,
                   int32 defaultButton);
// Strips names until the path is an existing folder, or with containers set a VI library (the
// empty path when none is left).
void FDFindExistingDir(Path p, Bool32 containers);

// ---- recent folders ----
// The recent folders of a list (0: "editRecentPaths", 1: "execRecentPaths"), oldest first, and
// each's type (0 a folder, 'QXAR' a VI library); at most kFDMaxRecent.
constexpr int32 kFDMaxRecent = 7;
struct FDRecent {
  std::string text;  // the path's text
  FileTypeCode type;
};
std::vector<FDRecent> FDRecentPaths(int32 list);
// Appends an existing folder or VI library to the list (the oldest goes when it is full);
// paths without names, already listed, or neither a folder nor a VI library are ignored.
void FDAddRecentPath(int32 list, Path p);
// Removes the path from the list when it is there.
void FDRemoveRecentPath(int32 list, Path p);
// The list's last folder of the own dialog (a path text, empty for none), where a request
// without an absolute start path starts.
std::string FDLastFolder(int32 list);
void FDSetLastFolder(int32 list, const std::string& text);
// Reads both lists from the configuration file (non-paths, missing folders and entries past the
// seventh are dropped); SaveRecentPaths writes a list back when it changed since, removing the
// key of an empty list.
extern "C" void LoadRecentPaths();
extern "C" void SaveRecentPaths();

// What the test seam is shown of a request.
struct FileDialogRequest {
  const char* prompt;       // the title (empty when none)
  const char* startFolder;  // the folder the dialog opens in (empty: the desktop)
  const char* defaultName;  // the name the dialog starts with
  uInt32 flags;
  int32 typeList;
  const std::string* filter;  // the filter text as FileDialogFilterText makes it
  int32 preselect;            // the filter pair preselected, from 1
};

// Test seam: while set, no dialog is shown; the procedure answers every request in place of the
// common dialog (which still refuses a filter procedure with 53), and on 0 stores the chosen
// file's path in chosen. Answers the previous procedure.
using FileDialogSeam = MgErr (*)(const FileDialogRequest* request, Path chosen);
FileDialogSeam SetFileDialogSeam(FileDialogSeam seam);

// Brackets a system dialog: the floating windows are hidden and the window manager marks a host
// dialog as up. NativeDlgBegin answers the previous mark, which NativeDlgEnd restores (the
// floating windows come back with the outermost end).
Bool32 NativeDlgBegin();
void NativeDlgEnd(Bool32 previous);

// ---- the common dialog's parts ----
// Its hook; the dialog procedure of the three new-name templates; the timer procedure that runs
// one execution slice every kNativeDlgTimerMs while the dialog is up.
constexpr uInt32 kNativeDlgTimerMs = 110;
extern "C" {
uintptr_t __stdcall NativeFileDialogHook(void* hwnd, uInt32 message, uintptr_t wParam, intptr_t lParam);
intptr_t __stdcall NewDirOrLibrary(void* hwnd, uInt32 message, uintptr_t wParam, intptr_t lParam);
void __stdcall NativeDlgTimerProc(void* hwnd, uInt32 message, uintptr_t id, uInt32 time);
// Asks before a replace: 0 accept, 1 refuse. Accepts at once without kFDNewName, for a VI library
// name with kFDLibContainers, and for a path that does not exist.
int32 ConfirmReplace(void* hwnd, uInt32 flags, const char* name, const char* pathText, const char* title);
}
// The common dialog's check of the chosen path: 0 accept, 1 refuse (the user was told why).
int32 NativeCheckChoice(void* hwnd, uInt32 flags, const char* pathText, const char* title);
// The child template the flags ask for (nullptr: none).
const char* NativeDialogTemplate(uInt32 flags);

// ---- the own dialog ('DLG2' 1700) ----
constexpr int32 kFileDialogId = 1700;
constexpr int32 kNewNameDialogId = 1800;
// Its items.
enum : int32 {
  kFDItemList = 1,
  kFDItemName = 2,
  kFDItemPathRing = 3,
  kFDItemVolumeRing = 4,
  kFDItemEject = 5,
  kFDItemNew = 6,
  kFDItemSelect = 7,
  kFDItemOpen = 8,
  kFDItemCancel = 9,
  kFDItemPrompt = 10,
  kFDItemTypeRing = 11,
  kFDItemPattern = 12,
};
// The row symbols (listbox row tags) and the separator tag.
enum : int32 {
  kFDSymFile = 13,
  kFDSymFolder = 14,
  kFDSymParent = 15,
  kFDSymFloppy = 17,
  kFDSymHardDisk = 18,
  kFDSymServer = 20,
  kFDSymVI = 21,
  kFDSymDatalog = 22,
  kFDSymControl = 23,
  kFDSymSubroutine = 24,
  kFDSymLibrary = 26,
  kFDSymLibraryDot = 27,
  kFDSymSeparator = -1,
};
// Kinds of an entry for the buttons; kFDKindDot marks the "." row of a folder or VI library.
enum : int32 { kFDKindFile = 1, kFDKindFolder = 2, kFDKindLibrary = 4, kFDKindDot = 8 };
// The rows of a folder with more entries than a row number holds are cut here.
constexpr int32 kFDMaxRows = 32767;
// A dialog event: data from word 2 on a volume name (PStr).
constexpr int32 kFDVolumeEvent = 38;

// The kind of a row's symbol (a separator: 0).
int32 FDSymbolKind(int32 symbol);
// The symbol of a listed entry (its record flags and type).
int32 FDRowSymbol(const DirTypeRecord& record);
// Whether an entry of the kind may be chosen / opened under the flags.
Bool32 FDKindSelectable(int32 kind, uInt32 flags);
Bool32 FDKindOpenable(int32 kind, uInt32 flags);
// Whether a listed entry passes the type ring: value 0 "View All", the last value (count - 1)
// "Custom Pattern" against the pattern, else filter value of the type list (1-based).
Bool32 FDRowMatchesType(ConstPStr name, const DirTypeRecord& record, int32 ringValue, int32 ringCount,
                        ConstPStr pattern, const std::vector<FDFilter>& filters);
// What FDUpdateButtons sets for a selection of the kind (rowSelected: a list row, not typed):
// item 8's text entry of list 11500 (4 "Open", 5 "OK"), the states of items 7 and 8 and the
// item that is the default button.
struct FDButtons {
  int32 openText;
  int32 selectState;
  int32 openState;
  int32 defaultItem;
};
FDButtons FDButtonsFor(int32 kind, Bool32 rowSelected, uInt32 flags);
// The kind of an entry by path: existing folder 2, VI library 4, other file 1; a missing one 2
// with kFDChooseFolders, else 4 with kFDChooseLibraries, else 1.
int32 FDPathKind(Path p, uInt32 flags);
// 0 when the path may be chosen under the flags, 2 refused (the user was told why).
int32 FDCheckChoice(Path p, uInt32 flags, Bool32 insideLibrary);
extern "C" {
// The own dialog's filter, and the filter of the New... name dialog ('DLG2' 1800).
int32 FileDialogEventProc(WEvent* event, DialogHandle dialog, uInt32 userData);
int32 CallbackProc(WEvent* event, DialogHandle dialog, uInt32 userData);
}
// The own dialog in progress (0 none), for tests that drive it.
DialogHandle FDCurrentDialog();
