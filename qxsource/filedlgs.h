// File dialogs: the one routine through which the run-time and compiled code ask the user for a
// file, folder or VI library, served by the system's common open and save dialogs with the
// file-type filters of the 'FDFL' type lists, "New..." and "Select Cur Dir" added by a hook and
// the executable's own templates (filedlgs.rc); the recent folders of the configuration file; the
// path messages of the file dialogs. Requests that only the panel dialog can serve (browsing
// inside a VI library, a caller's filter procedure, a dialog fixed to its start folder, no Cancel,
// a new name that must also exist) are refused with 53.
// Errors: kErrCancelled (43) the user cancelled; kErrBadArg (1) no path or a nonzero reserved
// word; kErrNotSupported (53) a request that needs the panel dialog; kErrGeneric (42) the common
// dialog failed; kErrMemFull (2); the resource manager's error for a type list that cannot be
// read; path conversion errors of the file manager.
#pragma once

#include <string>
#include <vector>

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
// last name, 43 cancelled, else an error. Left and top are not used by the common dialog.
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

// Test seam: while set, the common dialog is not shown; the procedure answers the request, and on
// 0 stores the chosen file's path in chosen. Answers the previous procedure.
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
