// File dialogs: FileDialog over the system's common open and save dialogs, with the buttons of
// the executable's templates, the checks of the chosen name, the type lists and the recent folders.
#include "filedlgs.h"

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "archive.h"
#include "bigend.h"
#include "config.h"
#include "dialog.h"
#include "dbgtools.h"
#include "gencode.h"
#include "kernel.h"
#include "memory.h"
#include "resource.h"
#include "showerr.h"
#include "support.h"
#include "support2.h"
#include "window.h"

namespace {

FileDialogSeam gSeam = nullptr;

constexpr int32 kFileDialogTexts = 11500;
constexpr int32 kNativeTexts = 11480;
constexpr int32 kNotAVILibrary = 39;
constexpr char kAllPattern[] = "*.*";
constexpr char kFileNameOKMessage[] = "commdlg_FileNameOK";

// Control and command ids of the common dialog and of the templates.
constexpr int32 kFileNameEdit = 1152;   // edt1
constexpr int32 kFileNameCombo = 1148;  // cmb13
constexpr int32 kSelectCurDirId = 100;
constexpr int32 kNewId = 101;
constexpr int32 kNewNameText = 500, kNewNameEdit = 501, kNewDirButton = 502, kNewLibButton = 503;
constexpr UINT_PTR kTimerId = 0x5146;

// The texts of list 11480, each with its built-in default (line feeds where the list has CRs).
enum NativeText : int32 {
  kTxInvalidName = 1,
  kTxCannotCreateDir = 2,
  kTxNewVILibrary = 4,
  kTxNewDirectory = 5,
  kTxNewDirOrLib = 6,
  kTxReplaceFile = 7,
  kTxReplaceFolder = 8,
  kTxReplaceAny = 9,
  kTxNoExistingFile = 10,
  kTxNoExistingLib = 11,
  kTxNoExistingDir = 12,
  kTxSelectCurDir = 13,
  kTxNew = 14,
  kTxAllFiles = 15,
  kTxCustomPattern = 16,
};
const char* const kNativeDefaults[] = {"",
                                       "Invalid Name",
                                       "Unable to create directory.",
                                       "Unable to create VI library.",
                                       "New VI Library",
                                       "New Directory",
                                       "New Directory or VI Library",
                                       "%s\nThis file already exists.\nDo you want to replace it?",
                                       "%s\nThis folder already exists.\nDo you want to replace it?",
                                       "%s already exists.\nDo you want to replace it?",
                                       "You may not select an existing file.",
                                       "You may not select an existing VI library.",
                                       "You may not select an existing directory.",
                                       "Select Cur Dir",
                                       "New...",
                                       "All Files (*.*)",
                                       "Custom Pattern",
                                       "This filename is not valid."};

std::string TextOf(ConstPStr p) { return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : ""; }

void ToPStr(const std::string& s, PStr out) {
  const size_t n = std::min<size_t>(s.size(), 255);
  out[0] = uInt8(n);
  std::memcpy(out + 1, s.data(), n);
}

// Entry of a list of the run-time resource file (empty when it has none).
std::string ListText(int32 list, int32 entry) {
  uInt8 buf[256] = {0};
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, buf, list, entry) != kNoErr) return "";
  return TextOf(buf);
}

// Text n of list 11480, its built-in text when the list has none; CRs become line feeds.
std::string NativeString(int32 n) {
  std::string s = ListText(kNativeTexts, n);
  if (s.empty() && n > 0 && n < int32(sizeof kNativeDefaults / sizeof kNativeDefaults[0])) s = kNativeDefaults[n];
  std::replace(s.begin(), s.end(), '\r', '\n');
  return s;
}

// The text with its first "%s" replaced by the argument (which is never read as a format).
std::string WithArgument(const std::string& format, const std::string& arg) {
  std::string s = format;
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, arg);
  return s;
}

std::string PathText(Path p) {
  struct {
    int32 n;
    char c[2048];
  } t{};
  t.n = -1;
  if (FPathToText(p, &t) != kNoErr || t.n < 0 || t.n > int32(sizeof t.c)) return "";
  t.n = int32(sizeof t.c);
  if (FPathToText(p, &t) != kNoErr) return "";
  return std::string(t.c, size_t(t.n));
}

std::string NativeText(Path p) {
  char buf[kMaxNativePath + 1];
  if (FIsEmptyPath(p) || FPathToNative(p, buf) != kNoErr) return "";
  return buf;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uInt8(s[s.size() - n + i])) != std::tolower(uInt8(tail[i]))) return false;
  return true;
}

bool IsLibraryName(const std::string& name) { return EndsWithNoCase(name, kVILibraryPattern + 1); }

// Host attributes of a native path: -1 missing, 1 a file, 2 a folder.
int32 NativeKind(const std::string& text) {
  const DWORD a = GetFileAttributesA(text.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

bool ExplorerStyle() { return LOBYTE(LOWORD(GetVersion())) >= 4; }

// ---- state while the common dialog is up (one at a time) ----
struct NativeState {
  uInt32 flags = 0;
  UINT fileOKMessage = 0;
  std::string defaultName;
  std::string selectedDir;  // the "Select Cur Dir" result, empty when not used
  std::string newName;      // the name the new-name dialog gave
  std::string folder;       // the common dialog's current folder while the new-name dialog runs
  bool firstSelectionDone = true;
  bool timer = false;
};
NativeState gNative;

}  // namespace

// ---- type lists ----

MgErr FDParseTypeList(const uInt8* bytes, int32 size, std::vector<FDFilter>* out) {
  out->clear();
  if (size < 4) return kErrBadArg;
  const uInt32 count = BEGet32(bytes);
  int32 at = 4;
  for (uInt32 i = 0; i < count; ++i) {
    if (at >= size) return kErrBadArg;
    const int32 n = bytes[at];
    const int32 padded = (n + 1 + 3) / 4 * 4;
    if (size - at < padded + 4) return kErrBadArg;
    FDFilter f;
    f.name.assign(reinterpret_cast<const char*>(bytes + at + 1), size_t(n));
    at += padded;
    const uInt32 k = BEGet32(bytes + at);
    at += 4;
    if (k > uInt32(size - at) / 4) return kErrBadArg;
    // A type is four characters in their stored order, as ResType holds them.
    for (uInt32 j = 0; j < k; ++j, at += 4) {
      FileTypeCode t;
      std::memcpy(&t, bytes + at, 4);
      f.types.push_back(t);
    }
    out->push_back(std::move(f));
  }
  return at == size ? kNoErr : kErrBadArg;
}

MgErr FDReadTypeList(int32 id, std::vector<FDFilter>* out) {
  out->clear();
  Handle h = nullptr;
  MgErr e = RGet(RunTimeState.runTimeRsrc, kTypeFileFilters, id, &h);
  if (e != kNoErr) return e;
  e = FDParseTypeList(reinterpret_cast<const uInt8*>(*h), AZGetHandleSize(h), out);
  if (e != kNoErr) (void)MG_FAILURE("broken type list");
  (void)RReleaseResource(h);
  return e;
}

MgErr FileDialogFilterText(int32 typeList, ConstPStr pattern, uInt32 flags, std::string* out, int32* preselect) {
  out->clear();
  *preselect = 1;
  std::vector<FDFilter> filters;
  if (typeList != kFDFLNone) MG_TRY(FDReadTypeList(typeList, &filters));
  auto put = [out](const std::string& s) {
    out->append(s);
    out->push_back('\0');
  };
  put(NativeString(kTxAllFiles));
  put(kAllPattern);
  for (const FDFilter& f : filters) {
    std::string patterns;
    for (FileTypeCode t : f.types) {
      uInt8 ext[256] = {1, '*'};
      if (FAddTypeExtension(ext, t) != kNoErr || ext[0] < 2) continue;
      if (!patterns.empty()) patterns += ";";
      patterns += TextOf(ext);
    }
    // A filter none of whose types has an extension would show nothing.
    if (patterns.empty()) continue;
    if (flags & kFDLibContainers) patterns += std::string(";") + kVILibraryPattern;
    put(f.name + " (" + patterns + ")");
    put(patterns);
  }
  const bool custom = pattern && pattern[0];
  if (custom) {
    const std::string p = TextOf(pattern);
    put(NativeString(kTxCustomPattern) + " (" + p + ")");
    put(p);
  }
  out->push_back('\0');
  if (typeList != kFDFLNone || custom) *preselect = 2;
  return kNoErr;
}

// ---- path messages ----

void FDShortenPath(Path p, int32 n, PStr out) {
  n = std::clamp(n, 0, 255);
  const std::string text = PathText(p);
  std::string r;
  if (int32(text.size()) <= n) {
    r = text;
  } else if (n <= 3) {
    r = std::string("...").substr(0, size_t(n));
  } else {
    uInt8 last[256] = {0};
    if (FPathDepth(p) > 0) (void)FPathLastName(p, last);
    const int32 lastLen = last[0];
    if (n >= lastLen + 3) {
      // The root's text (a relative path's first name) with its separator.
      size_t root = 0;
      if (FIsAbsPath(p)) {
        Path rp = FEmptyPath(nullptr);
        if (rp && FPathRoot(p, rp) == kNoErr) root = PathText(rp).size();
        if (rp) FDisposePath(rp);
      } else if (FPathDepth(p) > 0) {
        root = text.find('\\');
        root = root == std::string::npos ? 0 : root;
      }
      if (root < text.size() && root > 0 && text[root] == '\\') ++root;
      if (root > text.size()) root = 0;
      std::string head = int32(root) + lastLen + 3 + 1 <= n ? text.substr(0, root) : "";
      const size_t tail = size_t(n) - head.size() - 3;
      r = head + "..." + text.substr(text.size() - tail);
    } else {
      r = std::string(reinterpret_cast<const char*>(last + 1), size_t(n - 3)) + "...";
    }
  }
  ToPStr(r, out);
}

void FDFormatPathMessage(int32 list, int32 entry, Path p, PStr out) {
  const std::string format = ListText(list, entry);
  // The path fills what the rest of the message leaves of 255 characters.
  const int32 room = std::max<int32>(3, 255 - int32(format.size()) + 2);
  uInt8 shortened[256];
  FDShortenPath(p, room, shortened);
  std::string s = format;
  const size_t at = s.find("%p");
  if (at != std::string::npos) s.replace(at, 2, TextOf(shortened));
  ToPStr(s, out);
}

Bool32 FDPathAlert(int32 list, int32 entry, Path p, Bool32 oneButton, ConstPStr button1, ConstPStr button2,
                   int32 defaultButton) {
  uInt8 message[256];
  FDFormatPathMessage(list, entry, p, message);
  if (oneButton) {
    OneButtonAlert(kAlertPStr, message, button1, kAlertCentred, kAlertCentred);
    return 1;
  }
  return TwoButtonAlert(kAlertPStr, message, button1, button2, defaultButton, kAlertCentred, kAlertCentred) ? 1 : 0;
}

void FDFindExistingDir(Path p, Bool32 containers) {
  while (FPathDepth(p) > 0) {
    const int32 kind = FExists(p);
    if (kind == 2 || (containers && kind == 1 && FileIsVILibrary(p))) break;
    if (FStripLastName(p, p) != kNoErr) break;
  }
}

// ---- recent folders ----

namespace {

constexpr const char* kRecentKeys[2] = {"editRecentPaths", "execRecentPaths"};
struct RecentList {
  std::vector<FDRecent> entries;
  std::vector<std::string> read;  // the texts as they were read, to write back only changes
};
RecentList gRecent[2];

int32 ListIndex(int32 list) { return list ? 1 : 0; }

// The count word of a path list (host order).
uInt32 HostCount(const void* p) {
  uInt32 n;
  std::memcpy(&n, p, 4);
  return n;
}

// 0 a folder, 'QXAR' a VI library, -1 neither.
int64_t RecentType(Path p) {
  const int32 kind = FExists(p);
  if (kind == 2) return 0;
  if (kind == 1 && FileIsVILibrary(p)) return int64_t(kTypeVILibrary);
  return -1;
}

void KeyOf(int32 list, uInt8* key) { ToPStr(kRecentKeys[ListIndex(list)], key); }

}  // namespace

std::vector<FDRecent> FDRecentPaths(int32 list) { return gRecent[ListIndex(list)].entries; }

void FDAddRecentPath(int32 list, Path p) {
  if (!FIsAbsPath(p) || FPathDepth(p) <= 0) return;
  const std::string text = PathText(p);
  if (text.empty()) return;
  auto& entries = gRecent[ListIndex(list)].entries;
  for (const FDRecent& r : entries)
    if (r.text == text) return;
  const int64_t type = RecentType(p);
  if (type < 0) return;
  if (int32(entries.size()) >= kFDMaxRecent) entries.erase(entries.begin());
  entries.push_back({text, FileTypeCode(type)});
}

void FDRemoveRecentPath(int32 list, Path p) {
  const std::string text = PathText(p);
  auto& entries = gRecent[ListIndex(list)].entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const FDRecent& r) { return r.text == text; }),
                entries.end());
}

extern "C" void LoadRecentPaths() {
  for (int32 list = 0; list < 2; ++list) {
    RecentList& r = gRecent[list];
    r.entries.clear();
    r.read.clear();
    uInt8 key[64];
    KeyOf(list, key);
    Handle h = nullptr;
    if (ReadConfigValue(kConfigPathList, key, &h) == kNoErr && h != nullptr) {
      const int32 n = int32(std::min<uInt32>(HostCount(*h), uInt32(std::max<int32>(AZGetHandleSize(h) - 4, 0)) / 4));
      for (int32 i = 0; i < n; ++i) {
        Path p;
        std::memcpy(&p, *h + 4 + 4 * i, 4);
        if (p == nullptr) continue;
        r.read.push_back(PathText(p));
        if (int32(r.entries.size()) < kFDMaxRecent) FDAddRecentPath(list, p);
        FDisposePath(p);
      }
      AZDisposeHandle(h);
    }
  }
}

extern "C" void SaveRecentPaths() {
  for (int32 list = 0; list < 2; ++list) {
    RecentList& r = gRecent[list];
    std::vector<std::string> now;
    for (const FDRecent& e : r.entries) now.push_back(e.text);
    if (now == r.read) continue;
    uInt8 key[64];
    KeyOf(list, key);
    if (now.empty()) {
      (void)RemoveConfigKey(kConfigPathList, key);
    } else {
      Handle h = AZNewHandleClear(int32(4 + 4 * now.size()));
      if (h == nullptr) continue;
      const uInt32 n = uInt32(now.size());
      std::memcpy(*h, &n, 4);
      for (size_t i = 0; i < now.size(); ++i) {
        Path p = nullptr;
        if (FTextToPath(reinterpret_cast<const uInt8*>(now[i].data()), int32(now[i].size()), &p) != kNoErr) p = nullptr;
        std::memcpy(*h + 4 + 4 * i, &p, 4);
      }
      if (WriteConfigValue(kConfigPathList, key, &h) != kNoErr) DbgPrintf("SaveRecentPaths: cannot write the list");
      for (size_t i = 0; i < now.size(); ++i) {
        Path p;
        std::memcpy(&p, *h + 4 + 4 * i, 4);
        if (p) FDisposePath(p);
      }
      AZDisposeHandle(h);
    }
    r.read = now;
  }
}

// ---- the common dialog ----

namespace {

HWND DialogOf(HWND hook) { return ExplorerStyle() ? GetParent(hook) : hook; }

std::string WindowText(HWND w) {
  char buf[512] = {0};
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

// The folder the common dialog shows.
std::string CurrentFolder(HWND dialog) {
  char buf[MAX_PATH + 1] = {0};
  if (ExplorerStyle()) {
    if (SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof buf, LPARAM(buf)) <= 0) buf[0] = 0;
  } else if (GetCurrentDirectoryA(sizeof buf, buf) == 0 || GetCurrentDirectoryA(sizeof buf, buf) > MAX_PATH) {
    buf[0] = 0;
  }
  return buf;
}

void SetFileName(HWND dialog, const std::string& name) {
  if (ExplorerStyle()) (void)SendMessageA(dialog, CDM_SETCONTROLTEXT, kFileNameCombo, LPARAM(name.c_str()));
  SetDlgItemTextA(dialog, kFileNameEdit, name.c_str());
}

void CentreOnScreen(HWND w) {
  RECT r;
  if (!GetWindowRect(w, &r)) return;
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  SetWindowPos(w, nullptr, (cx - (r.right - r.left)) / 2, (cy - (r.bottom - r.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The target of a shell shortcut, or the text itself.
std::string ResolveShortcut(const std::string& text) {
  if (!EndsWithNoCase(text, ".lnk")) return text;
  std::string target = text;
  const HRESULT init = CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH + 1];
      if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, MAX_PATH + 1) > 0 &&
          SUCCEEDED(file->Load(wide, STGM_READ))) {
        char buf[MAX_PATH + 1] = {0};
        if (link->GetPath(buf, sizeof buf, nullptr, 0) == S_OK && buf[0] != 0) target = buf;
      }
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return target;
}

void Exclaim(HWND owner, const std::string& text, const std::string& title) {
  (void)MessageBoxA(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Before explorer-style dialogs: the "New..." and "Select Cur Dir" buttons below OK, each of its
// size widened to its text, and the dialog grown to hold them.
void AddOldStyleButtons(HWND dialog, uInt32 flags) {
  HWND ok = GetDlgItem(dialog, IDOK);
  if (ok == nullptr) return;
  RECT r;
  GetWindowRect(ok, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  const HFONT font = HFONT(SendMessageA(ok, WM_GETFONT, 0, 0));
  const int h = r.bottom - r.top;
  int top = r.bottom + 10, added = 0;
  auto add = [&](int32 id, const std::string& text) {
    HDC dc = GetDC(dialog);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE s{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &s);
    if (old) SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    const int w = std::max<int>(r.right - r.left, s.cx + 8);
    HWND b = CreateWindowExA(0, "BUTTON", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, r.left, top,
                             w, h, dialog, reinterpret_cast<HMENU>(intptr_t(id)), GetModuleHandleA(nullptr), nullptr);
    if (b && font) SendMessageA(b, WM_SETFONT, WPARAM(font), 0);
    top += h + 10;
    ++added;
  };
  if (flags & (kFDNewFolder | kFDNewLibrary)) add(kNewId, NativeString(kTxNew));
  if (flags & kFDChooseFolders) add(kSelectCurDirId, NativeString(kTxSelectCurDir));
  if (added > 0) {
    RECT d;
    GetWindowRect(dialog, &d);
    SetWindowPos(dialog, nullptr, 0, 0, d.right - d.left, d.bottom - d.top + (h + 10) * added + 15,
                 SWP_NOMOVE | SWP_NOZORDER);
  }
  CentreOnScreen(dialog);
}

// Runs the new-name dialog; on success puts the name in the name field and presses OK.
void RunNewName(HWND hook, HWND dialog) {
  const char* tmpl = "NEWARCBOX";
  if (!ExplorerStyle()) {
    const uInt32 both = gNative.flags & (kFDNewFolder | kFDNewLibrary);
    if (both == (kFDNewFolder | kFDNewLibrary)) tmpl = "NEWDIRORARCBOX";
    else if (both == kFDNewFolder) tmpl = "NEWDIRBOX";
    else if (both == 0) {
      (void)MG_FAILURE("New... allows neither folders nor VI libraries");
      return;
    }
  }
  gNative.folder = CurrentFolder(dialog);
  gNative.newName.clear();
  const INT_PTR r =
      DialogBoxParamA(GetModuleHandleA(nullptr), tmpl, hook, DLGPROC(NewDirOrLibrary), LPARAM(gNative.flags));
  if (r > 0 && !gNative.newName.empty()) {
    SetFileName(dialog, gNative.newName);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
  }
}

}  // namespace

const char* NativeDialogTemplate(uInt32 flags) {
  const bool lib = (flags & kFDNewLibrary) != 0, dir = (flags & kFDChooseFolders) != 0;
  if (lib && dir) return "EXPLORER_NEWARC_SELDIR";
  if (dir) return "EXPLORER_SELDIR";
  if (lib) return "EXPLORER_NEWARC";
  return nullptr;
}

extern "C" int32 ConfirmReplace(void* hwnd, uInt32 flags, const char* name, const char* pathText, const char* title) {
  if (!(flags & kFDNewName)) return 0;
  if ((flags & kFDLibContainers) && name && IsLibraryName(name)) return 0;
  const int32 kind = NativeKind(pathText ? pathText : "");
  if (kind < 0) return 0;
  const int32 text = !ExplorerStyle() ? kTxReplaceAny : kind == 2 ? kTxReplaceFolder : kTxReplaceFile;
  const std::string message = WithArgument(NativeString(text), pathText);
  const int answer =
      MessageBoxA(static_cast<HWND>(hwnd), message.c_str(), title ? title : "", MB_YESNO | MB_ICONEXCLAMATION);
  return answer == IDYES ? 0 : 1;
}

int32 NativeCheckChoice(void* hwnd, uInt32 flags, const char* pathText, const char* title) {
  const std::string text = ResolveShortcut(pathText ? pathText : "");
  const size_t sep = text.find_last_of('\\');
  if (sep == std::string::npos) {
    (void)MG_FAILURE("chosen path without a separator");
    return 0;
  }
  const std::string name = text.substr(sep + 1);
  const int32 kind = NativeKind(text);
  HWND owner = static_cast<HWND>(hwnd);
  if (kind == 2 && !(flags & kFDChooseFolders)) {
    Exclaim(owner, NativeString(kTxNoExistingDir), title);
    return 1;
  }
  if (kind == 1 && IsLibraryName(name) && !(flags & (kFDLibContainers | kFDChooseLibraries))) {
    Exclaim(owner, NativeString(kTxNoExistingLib), title);
    return 1;
  }
  if (kind == 1 && !IsLibraryName(name) && !(flags & kFDChooseFiles)) {
    Exclaim(owner, NativeString(kTxNoExistingFile), title);
    return 1;
  }
  return ConfirmReplace(hwnd, flags, name.c_str(), text.c_str(), title);
}

extern "C" void __stdcall NativeDlgTimerProc(void*, uInt32, uintptr_t, uInt32) { (void)RunExecSlice(1); }

extern "C" uintptr_t __stdcall NativeFileDialogHook(void* window, uInt32 message, uintptr_t wParam, intptr_t lParam) {
  HWND hook = static_cast<HWND>(window);
  if (message == WM_INITDIALOG) {
    const auto* ofn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
    const uInt32 data = uInt32(ofn->lCustData);
    gNative.flags = data >> 16;
    gNative.fileOKMessage = data & 0xFFFF;
    if (!ExplorerStyle()) {
      SetDlgItemTextA(hook, kFileNameEdit, gNative.defaultName.c_str());
      AddOldStyleButtons(hook, gNative.flags);
    }
    gNative.timer = SetTimer(hook, kTimerId, kNativeDlgTimerMs, TIMERPROC(NativeDlgTimerProc)) != 0;
    return 1;
  }
  if (message == WM_DESTROY) {
    if (gNative.timer) KillTimer(hook, kTimerId);
    gNative.timer = false;
    gNative.firstSelectionDone = true;
    return 0;
  }
  HWND dialog = DialogOf(hook);
  if (message == WM_NOTIFY && ExplorerStyle()) {
    const auto* n = reinterpret_cast<const OFNOTIFYA*>(lParam);
    switch (n->hdr.code) {
      case CDN_INITDONE:
        CentreOnScreen(dialog);
        gNative.firstSelectionDone = false;
        // Also here: a folder without entries sends no selection change.
        SetFileName(dialog, gNative.defaultName);
        return 0;
      case CDN_SELCHANGE:
        if (!gNative.firstSelectionDone) {
          gNative.firstSelectionDone = true;
          SetFileName(dialog, gNative.defaultName);
        }
        return 0;
      case CDN_FILEOK: {
        const int32 refuse = NativeCheckChoice(dialog, gNative.flags, n->lpOFN->lpstrFile, WindowText(dialog).c_str());
        SetWindowLongPtrA(hook, DWLP_MSGRESULT, refuse);
        return uintptr_t(refuse);
      }
      default: return 0;
    }
  }
  if (!ExplorerStyle() && gNative.fileOKMessage != 0 && message == gNative.fileOKMessage) {
    const auto* ofn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
    return uintptr_t(NativeCheckChoice(hook, gNative.flags, ofn->lpstrFile, WindowText(hook).c_str()));
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == kSelectCurDirId) {
      gNative.selectedDir = CurrentFolder(dialog).substr(0, kFDMaxFileText);
      if (ConfirmReplace(dialog, gNative.flags, nullptr, gNative.selectedDir.c_str(), WindowText(dialog).c_str()) !=
          0) {
        gNative.selectedDir.clear();
      } else {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
      }
      return 1;
    }
    if (LOWORD(wParam) == kNewId) {
      RunNewName(hook, dialog);
      return 1;
    }
  }
  return 0;
}

extern "C" intptr_t __stdcall NewDirOrLibrary(void* window, uInt32 message, uintptr_t wParam, intptr_t lParam) {
  HWND box = static_cast<HWND>(window);
  if (message == WM_INITDIALOG) {
    (void)lParam;
    CentreOnScreen(box);
    SendDlgItemMessageA(box, kNewNameEdit, EM_LIMITTEXT, 255, 0);
    return 1;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
  const int32 id = LOWORD(wParam);
  if (id == IDCANCEL) {
    gNative.newName.clear();
    EndDialog(box, 0);
    return 1;
  }
  if (id != kNewDirButton && id != kNewLibButton) return 0;
  char buf[256] = {0};
  GetDlgItemTextA(box, kNewNameEdit, buf, sizeof buf);
  std::string name = buf;
  if (id == kNewLibButton && !IsLibraryName(name)) name += kVILibraryPattern + 1;
  Path folder = nullptr;
  if (FTextToPath(reinterpret_cast<const uInt8*>(gNative.folder.data()), int32(gNative.folder.size()), &folder) !=
      kNoErr) {
    if (folder) FDisposePath(folder);
    return 1;
  }
  uInt8 pname[256];
  ToPStr(name, pname);
  SetNativeNameParent(box);
  const int32 bad = CheckFileName(pname, folder, 0, nullptr);
  SetNativeNameParent(nullptr);
  if (bad == 0 && id == kNewDirButton) {
    Path dir = folder;
    const bool copied = FPathDup(&dir) == kNoErr;
    const bool made = copied && FAppendName(dir, pname) == kNoErr && FNewDir(dir) == kNoErr;
    if (copied) FDisposePath(dir);
    if (!made) {
      const int32 title = ExplorerStyle()                                                     ? kTxNewVILibrary
                          : (gNative.flags & kFDNewLibrary) && (gNative.flags & kFDNewFolder) ? kTxNewDirOrLib
                          : (gNative.flags & kFDNewFolder)                                    ? kTxNewDirectory
                                                                                              : kTxNewVILibrary;
      Exclaim(box, NativeString(kTxCannotCreateDir), NativeString(title));
      FDisposePath(folder);
      return 1;
    }
  }
  FDisposePath(folder);
  if (bad != 0) return 1;
  gNative.newName = name;
  EndDialog(box, id == kNewDirButton ? 1 : 2);
  return 1;
}

FileDialogSeam SetFileDialogSeam(FileDialogSeam seam) {
  FileDialogSeam old = gSeam;
  gSeam = seam;
  return old;
}

namespace {

// One run of the common dialog: 0 with the chosen path in chosen, 43 cancelled, else an error.
MgErr RunCommonDialog(const std::string& title, const std::string& folder, const std::string& filter, int32 preselect,
                      uInt32 flags, int32 typeList, Path chosen) {
  gNative.selectedDir.clear();
  gNative.firstSelectionDone = true;
  MgErr e = kNoErr;
  std::string result;
  if (gSeam) {
    FileDialogRequest req{title.c_str(), folder.c_str(), gNative.defaultName.c_str(), flags, typeList,
                          &filter,       preselect};
    return gSeam(&req, chosen);
  }
  const UINT fileOK = RegisterWindowMessageA(kFileNameOKMessage);
  char file[kFDMaxFileText + 1] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = static_cast<HWND>(WGetMainFrameHost());
  ofn.hInstance = GetModuleHandleA(nullptr);
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = DWORD(preselect);
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.lpstrDefExt = "";
  ofn.lpfnHook = LPOFNHOOKPROC(NativeFileDialogHook);
  ofn.lCustData = LPARAM(((flags & 0xFFFF) << 16) | (fileOK & 0xFFFF));
  // The dialog would otherwise change the process's current folder, which relative paths use.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_NOCHANGEDIR;
  if (flags & kFDOpen) ofn.Flags |= OFN_FILEMUSTEXIST;
  if (ExplorerStyle()) {
    ofn.Flags |= OFN_EXPLORER;
    if (const char* t = NativeDialogTemplate(flags)) {
      ofn.Flags |= OFN_ENABLETEMPLATE;
      ofn.lpTemplateName = t;
    }
  }
  const int32 modal = WHostModalLoop();
  WSetHostModalLoop(1);
  const BOOL ok = (flags & kFDOpen) ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
  WSetHostModalLoop(modal);
  if (ok) result = file;
  else if (!gNative.selectedDir.empty()) result = gNative.selectedDir;
  else e = CommDlgExtendedError() == 0 ? kErrCancelled : kErrGeneric;
  if (e == kNoErr) {
    Path parsed = nullptr;
    e = FTextToPath(reinterpret_cast<const uInt8*>(result.data()), int32(result.size()), &parsed);
    if (e == kNoErr) e = FPathCopy(chosen, parsed);
    if (parsed) FDisposePath(parsed);
  }
  return e;
}

}  // namespace

extern "C" {

MgErr NativeFileDialog(ConstPStr prompt, Path path, ConstPStr defaultName, ConstPStr pattern, uInt32 flags,
                       FileDialogFilterProc filter, void* /*filterData*/, int32 typeList, Bool32* viLibrary) {
  if (viLibrary) *viLibrary = 0;
  if (!FIsPath(path)) return kErrBadArg;
  if (filter) return kErrNotSupported;
  std::string filterText;
  int32 preselect = 1;
  MG_TRY(FileDialogFilterText(typeList, pattern, flags, &filterText, &preselect));
  Path start = FEmptyPath(nullptr);
  Path chosen = FEmptyPath(nullptr);
  if (!start || !chosen) {
    if (start) FDisposePath(start);
    if (chosen) FDisposePath(chosen);
    return kErrMemFull;
  }
  std::string folder;
  if (FIsAbsPath(path) && !FIsEmptyPath(path) && FPathCopy(start, path) == kNoErr) {
    FDFindExistingDir(start, 0);
    folder = NativeText(start);
  }
  if (folder.empty()) {
    char desktop[MAX_PATH + 1] = {0};
    if (SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE)) folder = desktop;
  }
  const std::string title = TextOf(prompt);
  gNative.defaultName = TextOf(defaultName);
  // A default name that is not a plain file name would steer the dialog elsewhere: start empty.
  if (gNative.defaultName.find_first_of("\\/:") != std::string::npos) gNative.defaultName.clear();
  const Bool32 up = NativeDlgBegin();
  MgErr e;
  for (;;) {
    e = RunCommonDialog(title, folder, filterText, preselect, flags, typeList, chosen);
    if (e == kNoErr && !FIsAbsPath(chosen)) e = kErrGeneric;
    if (e != kNoErr || !(flags & kFDLibContainers) || FExists(chosen) != 1 ||
        FTypeFromExtension(chosen) != kTypeVILibrary)
      break;
    if (FileIsVILibrary(chosen)) {
      if (viLibrary) *viLibrary = 1;
      break;
    }
    (void)FDPathAlert(kFileDialogTexts, kNotAVILibrary, chosen, 1, nullptr, nullptr, 1);
    uInt8 last[256] = {0};
    if (FPathLastName(chosen, last) == kNoErr) gNative.defaultName = TextOf(last);
    Path dir = FEmptyPath(nullptr);
    if (dir && FStripLastName(chosen, dir) == kNoErr) folder = NativeText(dir);
    if (dir) FDisposePath(dir);
  }
  NativeDlgEnd(up);
  if (e == kNoErr) e = FPathCopy(path, chosen);
  gNative.defaultName.clear();
  gNative.selectedDir.clear();
  FDisposePath(chosen);
  FDisposePath(start);
  return e;
}

MgErr FileDialog(int32 left, int32 top, ConstPStr prompt, Path path, PStr name, ConstPStr pattern, uInt32 flags,
                 int32 reserved, FileDialogFilterProc filter, void* filterData, int32 typeList) {
  // Compiled code on the execution thread (row 940) has the whole request served on the
  // user-interface thread, which owns the dialogs.
  DLG_ON_UI_THREAD(FileDialog, left, top, prompt, path, name, pattern, flags, reserved, filter, filterData, typeList);
  if (!FIsPath(path)) {
    (void)MG_FAILURE("FileDialog without a path");
    return kErrBadArg;
  }
  if (reserved != 0) {
    (void)MG_FAILURE("FileDialog with a nonzero reserved word");
    return kErrBadArg;
  }
  // The common dialog serves what it can, whatever "useNativeFileDialog" says: only the panel
  // dialog browses VI libraries, runs a caller's filter, keeps the user in the start folder, goes
  // without Cancel or asks for a new name that must exist, and it is not built.
  const bool native = (flags & kFDBrowse) && !((flags & kFDNewName) && (flags & kFDOpen)) && !(flags & kFDNoCancel) &&
                      filter == nullptr;
  if (!native) return kErrNotSupported;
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
