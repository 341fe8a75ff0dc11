// File dialogs: the one routine through which the run-time and compiled code ask the user for a
// file, served by the system's common open and save dialogs, with the file-type filters of the
// 'FDFL' type lists. Requests that only the panel dialog can serve (browsing inside a VI library,
// a caller's filter procedure, a dialog fixed to its start folder) are refused with 53 until
// that dialog exists.
// Errors: kErrCancelled (43) the user cancelled; kErrBadArg (1) no path or a nonzero reserved
// word; kErrNotSupported (53) a request that needs the panel dialog; kErrGeneric (42) the common
// dialog failed; kErrMemFull (2); path conversion errors of the file manager.
#pragma once

#include <string>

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

// Builds the common dialog's filter text: pairs of zero-terminated name and pattern texts, ended
// by one more zero byte. Unknown type lists give only "All Files (*.*)". Answers the index (from
// 1) of the pair to preselect.
int32 FileDialogFilterText(int32 typeList, ConstPStr pattern, uInt32 flags, std::string* out);

// What the test seam is shown of a request.
struct FileDialogRequest {
  const char* prompt;       // the title (empty when none)
  const char* startFolder;  // the folder the dialog opens in (empty: the desktop)
  const char* defaultName;  // the name the dialog starts with
  uInt32 flags;
  int32 typeList;
  const std::string* filter;  // the filter text as FileDialogFilterText makes it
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
