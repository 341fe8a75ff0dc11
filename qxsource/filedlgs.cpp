// File dialogs: FileDialog over the system's common open and save dialogs.
#include "filedlgs.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "archive.h"
#include "memory.h"
#include "support2.h"
#include "window.h"

namespace {

FileDialogSeam gSeam = nullptr;

constexpr char kAllFiles[] = "All Files (*.*)";
constexpr char kAllPattern[] = "*.*";
constexpr char kCustomPattern[] = "Custom Pattern";

// The type lists the run-time's file dialogs use, as the 'FDFL' resources hold them.
struct FilterDef {
  const char* name;
  const char* types[3];
};
struct TypeListDef {
  int32 id;
  FilterDef filters[3];
};
// clang-format off
const TypeListDef kTypeLists[] = {
    {kFDFLVIs, {{"VIs", {"QXIN"}}}},
    {kFDFLControls, {{"Controls", {"QXCC"}}}},
    {kFDFLSubroutines, {{"CINs & Subroutines", {"QXSB"}}}},
    {kFDFLVIsAndControls,
     {{"VIs & Controls", {"QXIN", "QXCC"}}, {"VIs", {"QXIN"}}, {"Controls", {"QXCC"}}}},
    {kFDFLDatalogs, {{"Datalogs", {"QXDL"}}}},
    {kFDFLLibraries, {{"VI Libraries", {"QXAR"}}}},
    {kFDFLHelpFiles, {{"Help FIles", {"ALTH"}}}},
    {kFDFLSharedLibraries, {{"Shared Libraries", {"shlb"}}}},
};
// clang-format on

void PutText(std::string* out, const std::string& s) {
  out->append(s);
  out->push_back('\0');
}

std::string TextOf(ConstPStr p) { return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : ""; }

// The path cut back to an existing folder (the empty path when none is left).
void FindExistingDir(Path p) {
  while (FPathDepth(p) > 0 && FExists(p) != 2) {
    if (FStripLastName(p, p) != kNoErr) break;
  }
}

std::string NativeText(Path p) {
  char buf[kMaxNativePath + 1];
  if (FIsEmptyPath(p) || FPathToNative(p, buf) != kNoErr) return "";
  return buf;
}

}  // namespace

int32 FileDialogFilterText(int32 typeList, ConstPStr pattern, uInt32 flags, std::string* out) {
  out->clear();
  PutText(out, kAllFiles);
  PutText(out, kAllPattern);
  bool more = false;
  for (const TypeListDef& list : kTypeLists) {
    if (list.id != typeList) continue;
    for (const FilterDef& f : list.filters) {
      if (!f.name) break;
      std::string patterns;
      for (const char* t : f.types) {
        if (!t) break;
        uInt8 ext[256] = {1, '*'};
        if (FAddTypeExtension(ext, MakeResType(t[0], t[1], t[2], t[3])) != kNoErr) continue;
        if (!patterns.empty()) patterns += ";";
        patterns += TextOf(ext);
      }
      if (patterns.empty()) continue;
      if (flags & kFDLibContainers) patterns += std::string(";") + kVILibraryPattern;
      PutText(out, std::string(f.name) + " (" + patterns + ")");
      PutText(out, patterns);
      more = true;
    }
  }
  if (pattern && pattern[0]) {
    std::string p = TextOf(pattern);
    PutText(out, std::string(kCustomPattern) + " (" + p + ")");
    PutText(out, p);
    more = true;
  }
  out->push_back('\0');
  return more ? 2 : 1;
}

FileDialogSeam SetFileDialogSeam(FileDialogSeam seam) {
  FileDialogSeam old = gSeam;
  gSeam = seam;
  return old;
}

extern "C" {

MgErr NativeFileDialog(ConstPStr prompt, Path path, ConstPStr defaultName, ConstPStr pattern, uInt32 flags,
                       FileDialogFilterProc filter, void* /*filterData*/, int32 typeList, Bool32* viLibrary) {
  if (viLibrary) *viLibrary = 0;
  if (!FIsPath(path)) return kErrBadArg;
  if (filter) return kErrNotSupported;
  std::string filterText;
  int32 preselect = FileDialogFilterText(typeList, pattern, flags, &filterText);
  Path start = FEmptyPath(nullptr);
  if (!start) return kErrMemFull;
  std::string folder;
  if (FIsAbsPath(path) && FPathCopy(start, path) == kNoErr) {
    FindExistingDir(start);
    folder = NativeText(start);
  }
  std::string title = TextOf(prompt), name = TextOf(defaultName);
  // A default name that is not a plain file name would steer the dialog elsewhere: start empty.
  if (name.find_first_of("\\/:") != std::string::npos) name.clear();
  MgErr e = kNoErr;
  Path chosen = FEmptyPath(nullptr);
  if (!chosen) e = kErrMemFull;
  if (e == kNoErr && gSeam) {
    FileDialogRequest req{title.c_str(), folder.c_str(), name.c_str(), flags, typeList, &filterText};
    e = gSeam(&req, chosen);
  } else if (e == kNoErr) {
    char file[kFDMaxFileText + 1] = {};
    std::strncpy(file, name.c_str(), kFDMaxFileText);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = static_cast<HWND>(WGetMainFrameHost());
    ofn.hInstance = GetModuleHandleA(nullptr);
    ofn.lpstrFilter = filterText.c_str();
    ofn.nFilterIndex = DWORD(preselect);
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = "";
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (flags & kFDOpen) ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    BOOL ok = (flags & kFDOpen) ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    if (ok) {
      Path parsed = nullptr;
      e = FTextToPath(reinterpret_cast<const uInt8*>(file), int32(std::strlen(file)), &parsed);
      if (e == kNoErr) e = FPathCopy(chosen, parsed);
      if (parsed) FDisposePath(parsed);
    } else {
      e = CommDlgExtendedError() == 0 ? kErrCancelled : kErrGeneric;
    }
  }
  if (e == kNoErr && !FIsAbsPath(chosen)) e = kErrGeneric;
  if (e == kNoErr) e = FPathCopy(path, chosen);
  if (e == kNoErr && viLibrary && (flags & kFDLibContainers) && FExists(path) == 1 &&
      FTypeFromExtension(path) == kTypeVILibrary)
    *viLibrary = FileIsVILibrary(path);
  if (chosen) FDisposePath(chosen);
  FDisposePath(start);
  return e;
}

MgErr FileDialog(int32 /*left*/, int32 /*top*/, ConstPStr prompt, Path path, PStr name, ConstPStr pattern, uInt32 flags,
                 int32 reserved, FileDialogFilterProc filter, void* filterData, int32 typeList) {
  if (!FIsPath(path) || reserved != 0) return kErrBadArg;
  // Only the panel dialog browses VI libraries, runs a caller's filter or keeps the user in the
  // start folder; the common dialog cannot refuse a name to replace that must be new.
  if (filter || !(flags & kFDBrowse) || (flags & kFDNoCancel) || ((flags & kFDNewName) && (flags & kFDOpen)))
    return kErrNotSupported;
  if ((flags & kFDLibContainers) && FExists(path) == 1 && FileIsVILibrary(path)) return kErrNotSupported;
  uInt8 defaultName[256] = {0};
  if (name) PasStrCopy(defaultName, name);
  Bool32 library = 0;
  MgErr e = NativeFileDialog(prompt, path, defaultName, pattern, flags, filter, filterData, typeList, &library);
  if (e != kNoErr) return e;
  if (library) return kErrNotSupported;
  if (name) return FPathLastName(path, name);
  return kNoErr;
}

}  // extern "C"

Bool32 NativeDlgBegin() {
  if (!WHostDialogUp()) WUpdateFloaters(1);
  return WSetHostDialogUp(1);
}

void NativeDlgEnd(Bool32 previous) {
  (void)WSetHostDialogUp(previous);
  if (!previous) WUpdateFloaters(0);
}
