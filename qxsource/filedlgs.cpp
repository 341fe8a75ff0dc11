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
#include "dragdrop.h"
#include "dbgtools.h"
#include "gencode.h"
#include "kernel.h"
#include "keytrans.h"
#include "memory.h"
#include "objmsg.h"
#include "owner.h"
#include "panelobj.h"
#include "path.h"
#include "qxinit.h"
#include "resource.h"
#include "showerr.h"
#include "support.h"
#include "support2.h"
#include "window.h"

namespace {

// When a seam is set, RunCommonDialog hands it the request and returns its answer before any
// Windows call is made, and FileDialog sends every request that way.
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
// The index is the text's number in list 11480, so the order must match NativeText. Entry 0 is a
// placeholder that keeps the numbers starting at 1; entries 3 and 17 have no enumerator but hold
// their places.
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

// A PStr is a length byte followed by that many characters, with no terminator; a null pointer
// gives an empty string.
std::string TextOf(ConstPStr p) { return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : ""; }

// Text beyond 255 characters is cut, because the length must fit in one byte. The output needs
// room for the kept characters plus the length byte: 256 bytes in general, fewer where the text is
// known to be short, as with the 64-byte key buffers of the recent lists.
void ToPStr(const std::string& s, PStr out) {
  const size_t n = std::min<size_t>(s.size(), 255);
  out[0] = uInt8(n);
  std::memcpy(out + 1, s.data(), n);
}

// Entry of a list of the run-time resource file (empty when it has none).
std::string ListText(int32 list, int32 entry) {
  uInt8 buf[256] = {0};
  // A run-time resource file that is not open is treated like a missing entry, so callers see an
  // empty string and no error.
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, buf, list, entry) != kNoErr) return "";
  return TextOf(buf);
}

// Text n of list 11480, its built-in text when the list has none; CRs become line feeds.
std::string NativeString(int32 n) {
  std::string s = ListText(kNativeTexts, n);
  // The range check keeps a number without a built-in text from reading past the table; such a
  // number gives an empty string.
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

// FPathToText is called twice. The first call, with a length of -1, yields the size needed; the
// second gets the buffer's capacity and fills it. A path whose text is longer than 2048 characters
// gives an empty string, just as a failed conversion does.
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

// An empty path and a failed conversion both give an empty string, so callers test the text and
// need no error code.
std::string NativeText(Path p) {
  char buf[kMaxNativePath + 1];
  if (FIsEmptyPath(p) || FPathToNative(p, buf) != kNoErr) return "";
  return buf;
}

// The characters go through uInt8 before tolower, since a negative char value would be undefined
// behaviour there. Called with two texts of equal length, this is a whole comparison without
// regard to case; FDSetVolumeRing uses it that way.
bool EndsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uInt8(s[s.size() - n + i])) != std::tolower(uInt8(tail[i]))) return false;
  return true;
}

// The pattern's first character is skipped, so that what follows serves as the ending a library
// name must have. This looks at the name alone; whether the file really is a library is asked with
// FileIsVILibrary.
bool IsLibraryName(const std::string& name) { return EndsWithNoCase(name, kVILibraryPattern + 1); }

// Host attributes of a native path: -1 missing, 1 a file, 2 a folder.
int32 NativeKind(const std::string& text) {
  const DWORD a = GetFileAttributesA(text.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

// The low byte of GetVersion's low word is the major version. From 4 on, the hook gets a child
// window of the dialog and WM_NOTIFY messages; below that it gets the dialog itself and a
// registered message for OK.
bool ExplorerStyle() { return LOBYTE(LOWORD(GetVersion())) >= 4; }

// ---- state while the common dialog is up (one at a time) ----
struct NativeState {
  // Set from the high half of lCustData when the hook is initialised. The New and Select Cur Dir
  // branches and the check of the chosen name all read it from here.
  uInt32 flags = 0;
  UINT fileOKMessage = 0;
  std::string defaultName;
  std::string selectedDir;  // the "Select Cur Dir" result, empty when not used
  std::string newName;      // the name the new-name dialog gave
  std::string folder;       // the common dialog's current folder while the new-name dialog runs
  // False between CDN_INITDONE and the first selection change. That one change puts the default
  // name back into the name field; later changes leave the field to the user's selection.
  bool firstSelectionDone = true;
  bool timer = false;
};
NativeState gNative;

}  // namespace

// ---- type lists ----

MgErr FDParseTypeList(const uInt8* bytes, int32 size, std::vector<FDFilter>* out) {
  // Layout: a big-endian count of filters, then for each one a length byte and name padded to four
  // bytes, a big-endian count of types and that many four-byte types. On an error the output keeps
  // the filters read so far, so callers must go by the result.
  out->clear();
  if (size < 4) return kErrBadArg;
  const uInt32 count = BEGet32(bytes);
  int32 at = 4;
  for (uInt32 i = 0; i < count; ++i) {
    if (at >= size) return kErrBadArg;
    const int32 n = bytes[at];
    // The length byte and the name together are rounded up to a multiple of four: a name of 3
    // characters takes 4 bytes, one of 4 characters takes 8.
    const int32 padded = (n + 1 + 3) / 4 * 4;
    // The four extra bytes are the type count after the name, so this one test covers both the
    // name and the BEGet32 below.
    if (size - at < padded + 4) return kErrBadArg;
    FDFilter f;
    f.name.assign(reinterpret_cast<const char*>(bytes + at + 1), size_t(n));
    at += padded;
    const uInt32 k = BEGet32(bytes + at);
    at += 4;
    // The remaining size is divided rather than the count multiplied, because a huge count times
    // four could overflow and pass the test.
    if (k > uInt32(size - at) / 4) return kErrBadArg;
    // A type is four characters in their stored order, as ResType holds them.
    for (uInt32 j = 0; j < k; ++j, at += 4) {
      FileTypeCode t;
      std::memcpy(&t, bytes + at, 4);
      f.types.push_back(t);
    }
    out->push_back(std::move(f));
  }
  // Bytes left over after the last filter count as an error too, so a wrong count at the start
  // does not go unnoticed.
  return at == size ? kNoErr : kErrBadArg;
}

// The output is emptied first, so a resource that cannot be read leaves no filters from an earlier
// call. The resource is released whether or not its contents parse.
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

// Builds the text for lpstrFilter: pairs of shown name and pattern, each ended by a zero byte,
// with one more zero after the last pair. Since zeros are part of the text, it has to be handled
// as a std::string with its size and not as a C string.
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
      // The buffer starts as the one-character string "*", to which FAddTypeExtension adds the
      // type's extension. A length still below 2 means that nothing was added, and the type is
      // passed over.
      uInt8 ext[256] = {1, '*'};
      if (FAddTypeExtension(ext, t) != kNoErr || ext[0] < 2) continue;
      if (!patterns.empty()) patterns += ";";
      patterns += TextOf(ext);
    }
    // A filter none of whose types has an extension would show nothing.
    if (patterns.empty()) continue;
    // Where libraries act as folders they must stay visible under every type filter, or the user
    // could not go into them.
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
  // The index counts from 1, as nFilterIndex does. All Files is 1, and 2 is the pair after it: the
  // first type filter with an extension, or the custom pattern when no type list is given.
  if (typeList != kFDFLNone || custom) *preselect = 2;
  return kNoErr;
}

// ---- path messages ----

void FDShortenPath(Path p, int32 n, PStr out) {
  // The length byte of the result can hold at most 255, and a negative width is taken as 0. Text
  // that fits the width is returned unchanged; the branches below apply to longer text.
  n = std::clamp(n, 0, 255);
  const std::string text = PathText(p);
  std::string r;
  if (int32(text.size()) <= n) {
    r = text;
  } else if (n <= 3) {
    // There is no room for anything but the dots, and fewer of them when the width is below 3.
    r = std::string("...").substr(0, size_t(n));
  } else {
    uInt8 last[256] = {0};
    if (FPathDepth(p) > 0) (void)FPathLastName(p, last);
    const int32 lastLen = last[0];
    // The whole last name fits beside the dots. The root is put in front if there is room for it
    // and at least one more character; the rest of the width is taken from the end of the text.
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
      // With "C:\alpha\beta\gamma.vi" the root takes 3 characters and the last name 8. A width of
      // 16 passes the test, as 3+8+3+1 is 15, and gives "C:\...a\gamma.vi". A width of 14 fails it
      // and gives "...ta\gamma.vi". Both results fill the width exactly.
      std::string head = int32(root) + lastLen + 3 + 1 <= n ? text.substr(0, root) : "";
      const size_t tail = size_t(n) - head.size() - 3;
      r = head + "..." + text.substr(text.size() - tail);
    } else {
      // Here the last name is longer than the width less three, so its beginning is kept and the
      // dots stand for its end. That relation also keeps the copy inside the name.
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

// With one button the result is 1 whatever the user does, so it carries meaning just for the
// two-button question.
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

// Shortens the caller's path in place until it names an existing folder, or with containers a VI
// library. A plain file is stripped like a missing name. The path may end up empty, and a failed
// strip ends the loop, which would otherwise repeat on the same path.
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
  // SaveRecentPaths compares this with the present entries and leaves the configuration alone when
  // texts and order are the same.
  std::vector<std::string> read;  // the texts as they were read, to write back only changes
};
RecentList gRecent[2];

// Any nonzero list number means the second list, so a caller cannot index past the two.
int32 ListIndex(int32 list) { return list ? 1 : 0; }

// The count word of a path list (host order).
uInt32 HostCount(const void* p) {
  uInt32 n;
  std::memcpy(&n, p, 4);
  return n;
}

// 0 a folder, 'QXAR' a VI library, -1 neither.
int64_t RecentType(Path p) {
  // The wider result type keeps -1 apart from every 32-bit type code, while 0 can still mean a
  // folder.
  const int32 kind = FExists(p);
  if (kind == 2) return 0;
  if (kind == 1 && FileIsVILibrary(p)) return int64_t(kTypeVILibrary);
  return -1;
}

void KeyOf(int32 list, uInt8* key) { ToPStr(kRecentKeys[ListIndex(list)], key); }

}  // namespace

std::vector<FDRecent> FDRecentPaths(int32 list) { return gRecent[ListIndex(list)].entries; }

// New entries go to the end, and a full list loses its first, oldest entry. A path already present
// keeps its place, since the comparison returns before anything is moved; it compares exact text,
// so a difference in case makes another entry. The file system is asked only after that
// comparison.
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

// The stored value is a count in host order followed by one four-byte path handle for each entry.
// Every handle that is not null belongs to this routine and is disposed of once its text has been
// taken.
extern "C" void LoadRecentPaths() {
  for (int32 list = 0; list < 2; ++list) {
    RecentList& r = gRecent[list];
    r.entries.clear();
    r.read.clear();
    uInt8 key[64];
    KeyOf(list, key);
    Handle h = nullptr;
    if (ReadConfigValue(kConfigPathList, key, &h) == kNoErr && h != nullptr) {
      // The stored count is limited to what the handle can hold: a 12-byte handle with a count of
      // 5 gives min(5, (12 - 4) / 4) = 2. A handle shorter than its count word counts as having no
      // entries.
      const int32 n = int32(std::min<uInt32>(HostCount(*h), uInt32(std::max<int32>(AZGetHandleSize(h) - 4, 0)) / 4));
      for (int32 i = 0; i < n; ++i) {
        Path p;
        std::memcpy(&p, *h + 4 + 4 * i, 4);
        if (p == nullptr) continue;
        // The text is noted even if FDAddRecentPath then refuses the path because its folder is
        // gone. The two lists differ in that case, and the next save writes the list without the
        // entry.
        r.read.push_back(PathText(p));
        // Without this test FDAddRecentPath would drop the earliest entries to make room; this way
        // the first ones stored are kept and the surplus is ignored.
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
    // An empty list is stored as a missing key and not as a count of zero.
    if (now.empty()) {
      (void)RemoveConfigKey(kConfigPathList, key);
    } else {
      Handle h = AZNewHandleClear(int32(4 + 4 * now.size()));
      // The noted texts stay as they were when memory is short, so the next save sees a difference
      // and tries again.
      if (h == nullptr) continue;
      const uInt32 n = uInt32(now.size());
      std::memcpy(*h, &n, 4);
      for (size_t i = 0; i < now.size(); ++i) {
        Path p = nullptr;
        // A text that does not parse is stored as a null path to keep the count right;
        // LoadRecentPaths passes over such entries.
        if (FTextToPath(reinterpret_cast<const uInt8*>(now[i].data()), int32(now[i].size()), &p) != kNoErr) p = nullptr;
        std::memcpy(*h + 4 + 4 * i, &p, 4);
      }
      if (WriteConfigValue(kConfigPathList, key, &h) != kNoErr) DbgPrintf("SaveRecentPaths: cannot write the list");
      // The paths inside the handle still belong to this routine after the write. They have to go
      // before the handle does, because it holds the last references to them.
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

// An Explorer-style hook runs in a child window, and the messages and control ids used here belong
// to its parent, the dialog proper.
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

// The Explorer style holds the name in a combo box or an edit field, so both ids are written
// there; the older style has just the edit field.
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

// The target of a shell shortcut, or the text itself (the drop layer's resolver, with COM
// started for this thread while it runs).
std::string ShortcutTarget(const std::string& text) {
  // The resolver works in place in a MAX_PATH buffer, so a text that would not fit with its
  // terminator is returned as it came.
  if (text.size() >= MAX_PATH) return text;
  char path[MAX_PATH];
  std::memcpy(path, text.c_str(), text.size() + 1);
  const HRESULT init = CoInitialize(nullptr);
  (void)ResolveShortcut(path);
  // CoUninitialize must match each successful CoInitialize, including the one that reports COM as
  // already started. When COM runs in another mode the call fails, and an unmatched release would
  // take away the other user's count.
  if (SUCCEEDED(init)) CoUninitialize();
  return path;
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
  // Converts both corners of the OK button from screen to dialog coordinates, which the new child
  // windows need for their position.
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
    // The width is measured in the OK button's own font, which the new button also gets. The
    // button is as wide as OK, or as its text plus 8 where that is more.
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
    // With an OK button 23 high and two buttons added, the dialog grows by (23 + 10) * 2 + 15 =
    // 81.
    SetWindowPos(dialog, nullptr, 0, 0, d.right - d.left, d.bottom - d.top + (h + 10) * added + 15,
                 SWP_NOMOVE | SWP_NOZORDER);
  }
  CentreOnScreen(dialog);
}

// Runs the new-name dialog; on success puts the name in the name field and presses OK.
void RunNewName(HWND hook, HWND dialog) {
  const char* tmpl = "NEWARCBOX";
  // The Explorer style uses the one template whatever the flags; the older style picks the
  // template that offers what the flags allow, and does nothing when they allow neither.
  if (!ExplorerStyle()) {
    const uInt32 both = gNative.flags & (kFDNewFolder | kFDNewLibrary);
    if (both == (kFDNewFolder | kFDNewLibrary)) tmpl = "NEWDIRORARCBOX";
    else if (both == kFDNewFolder) tmpl = "NEWDIRBOX";
    else if (both == 0) {
      (void)MG_FAILURE("New... allows neither folders nor VI libraries");
      return;
    }
  }
  // NewDirOrLibrary checks and creates names in this folder. It has to be fetched before the box
  // opens, as the box does not know the common dialog.
  gNative.folder = CurrentFolder(dialog);
  gNative.newName.clear();
  const INT_PTR r =
      DialogBoxParamA(GetModuleHandleA(nullptr), tmpl, hook, DLGPROC(NewDirOrLibrary), LPARAM(gNative.flags));
  if (r > 0 && !gNative.newName.empty()) {
    SetFileName(dialog, gNative.newName);
    // The press of OK is posted, not sent, so it is handled after the hook has returned. The name
    // then goes through the same check as one the user typed.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
  }
}

}  // namespace

// Creating folders has no part in the choice; the deciding flags are new libraries and the
// choosing of folders. With null, RunCommonDialog leaves the template flag off and the system's
// plain dialog appears.
const char* NativeDialogTemplate(uInt32 flags) {
  const bool lib = (flags & kFDNewLibrary) != 0, dir = (flags & kFDChooseFolders) != 0;
  if (lib && dir) return "EXPLORER_NEWARC_SELDIR";
  if (dir) return "EXPLORER_SELDIR";
  if (lib) return "EXPLORER_NEWARC";
  return nullptr;
}

// Answers 0 to go on and 1 to keep the dialog open. Nothing is asked unless a new name is wanted
// and something exists under it. A library name passes unasked where libraries act as folders,
// since NativeFileDialog then treats the choice as a library to look into.
extern "C" int32 ConfirmReplace(void* hwnd, uInt32 flags, const char* name, const char* pathText, const char* title) {
  if (!(flags & kFDNewName)) return 0;
  if ((flags & kFDLibContainers) && name && IsLibraryName(name)) return 0;
  const int32 kind = NativeKind(pathText ? pathText : "");
  if (kind < 0) return 0;
  // The older style has one wording for files and folders; the Explorer style names the kind, so
  // an existing folder gets text 8 and a file text 7.
  const int32 text = !ExplorerStyle() ? kTxReplaceAny : kind == 2 ? kTxReplaceFolder : kTxReplaceFile;
  const std::string message = WithArgument(NativeString(text), pathText);
  const int answer =
      MessageBoxA(static_cast<HWND>(hwnd), message.c_str(), title ? title : "", MB_YESNO | MB_ICONEXCLAMATION);
  return answer == IDYES ? 0 : 1;
}

// Answers 0 to accept and 1 to refuse, which keeps the common dialog open. A shortcut is resolved
// first, so the tests apply to its target. A target that does not exist passes the three kind
// tests and ConfirmReplace as well; whether it must exist is left to OFN_FILEMUSTEXIST.
int32 NativeCheckChoice(void* hwnd, uInt32 flags, const char* pathText, const char* title) {
  const std::string text = ShortcutTarget(pathText ? pathText : "");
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
  // An existing file is sorted by its name alone here: one with the library ending needs a flag
  // that admits libraries, and one without it needs kFDChooseFiles. NativeFileDialog looks at the
  // contents later.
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

// The common dialog runs its own message loop inside the system call, so the program's loop does
// not turn meanwhile. The timer set in the hook calls RunExecSlice in its place.
extern "C" void __stdcall NativeDlgTimerProc(void*, uInt32, uintptr_t, uInt32) { (void)RunExecSlice(1); }

extern "C" uintptr_t __stdcall NativeFileDialogHook(void* window, uInt32 message, uintptr_t wParam, intptr_t lParam) {
  HWND hook = static_cast<HWND>(window);
  if (message == WM_INITDIALOG) {
    const auto* ofn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
    // RunCommonDialog packs the dialog flags into the high half and the number of the OK message
    // into the low half: flags 0x0041 with message 0xC123 arrive as 0x0041C123. Registered
    // messages lie between 0xC000 and 0xFFFF, so 16 bits hold them.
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
        // When the dialog selects its first entry it may write that entry's name over the default.
        // Clearing the mark lets the next selection change put the default back, once.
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
        // For a notification a dialog procedure has to leave its answer in DWLP_MSGRESULT. A
        // nonzero value there, together with a nonzero return, makes the common dialog stay open.
        SetWindowLongPtrA(hook, DWLP_MSGRESULT, refuse);
        return uintptr_t(refuse);
      }
      default: return 0;
    }
  }
  // The number is 0 when the message could not be registered, and must not be compared then. A
  // nonzero answer to this message keeps the older dialog open.
  if (!ExplorerStyle() && gNative.fileOKMessage != 0 && message == gNative.fileOKMessage) {
    const auto* ofn = reinterpret_cast<const OPENFILENAMEA*>(lParam);
    return uintptr_t(NativeCheckChoice(hook, gNative.flags, ofn->lpstrFile, WindowText(hook).c_str()));
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == kSelectCurDirId) {
      // The folder is stored and the dialog is then ended through Cancel. RunCommonDialog sees a
      // failed call but a filled selectedDir, and takes that as the choice. If the user declines
      // to replace the folder, the text is cleared, so that a later Cancel is a real one.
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
  // The ending is added when the typed name lacks it, so a name given with the ending does not get
  // it twice.
  if (id == kNewLibButton && !IsLibraryName(name)) name += kVILibraryPattern + 1;
  Path folder = nullptr;
  if (FTextToPath(reinterpret_cast<const uInt8*>(gNative.folder.data()), int32(gNative.folder.size()), &folder) !=
      kNoErr) {
    if (folder) FDisposePath(folder);
    return 1;
  }
  uInt8 pname[256];
  ToPStr(name, pname);
  // The box is set as parent for the duration of the check and taken back straight after, since
  // its window goes away once a name is accepted.
  SetNativeNameParent(box);
  const int32 bad = CheckFileName(pname, folder, 0, nullptr);
  SetNativeNameParent(nullptr);
  if (bad == 0 && id == kNewDirButton) {
    Path dir = folder;
    // FPathDup puts a copy into dir, so adding the new name leaves folder as it was. The steps in
    // the next line stop at the first failure, and the copy is disposed of in either case.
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

// Returns the previous seam so that a test can put it back.
FileDialogSeam SetFileDialogSeam(FileDialogSeam seam) {
  FileDialogSeam old = gSeam;
  gSeam = seam;
  return old;
}

namespace {

// One run of the common dialog: 0 with the chosen path in chosen, 43 cancelled, else an error.
MgErr RunCommonDialog(const std::string& title, const std::string& folder, const std::string& filter, int32 preselect,
                      uInt32 flags, int32 typeList, Path chosen) {
  // Left over from an earlier run, this text would turn a Cancel into a choice.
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
  // The buffer goes in empty. The hook writes the default name into the dialog once its controls
  // exist.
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
  // The earlier setting is put back and not simply cleared, so the call also works inside another
  // host modal loop.
  const int32 modal = WHostModalLoop();
  WSetHostModalLoop(1);
  const BOOL ok = (flags & kFDOpen) ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
  WSetHostModalLoop(modal);
  // A successful call wins, then the folder stored by Select Cur Dir. Otherwise
  // CommDlgExtendedError tells the cases apart: 0 means the user closed the dialog, any other
  // value that it failed.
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
  // The common dialog has no place to call the caller's filter for each entry. FileDialog sends
  // such requests to its own dialog unless a seam is set.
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
  // The dialog starts in the nearest existing folder above the given path, not in a library,
  // because the system's dialog cannot show the inside of one. A path that is empty or relative,
  // or that yields no native text, leads to the desktop instead.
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
  // Repeats just when the chosen file has the library extension, libraries act as folders and the
  // file does not open as a library. The user is told, and the dialog returns in the same folder
  // with the same name. A real library ends the loop with viLibrary set, so the caller can show
  // its contents.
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
  // The caller's path changes on success alone. When a library was chosen, it holds the library,
  // which FileDialog then opens in its own dialog.
  if (e == kNoErr) e = FPathCopy(path, chosen);
  gNative.defaultName.clear();
  gNative.selectedDir.clear();
  FDisposePath(chosen);
  FDisposePath(start);
  return e;
}

}  // extern "C"

// ---- the own dialog ----

namespace {

// Texts of list 11500.
enum FDText : int32 {
  kFxDrives = 3,
  kFxOpen = 4,
  kFxOK = 5,
  kFxReplace = 7,
  kFxExists = 8,
  kFxMissing = 9,
  kFxNotADir = 10,
  kFxNewDirName = 11,
  kFxNewLibName = 12,
  kFxNewDirOrLibName = 13,
  kFxCannotRead = 14,
  kFxCannotCreateIn = 24,
  kFxCannotCreateFiles = 25,
  kFxAccessError = 26,
  kFxExistingKind = 27,
  kFxListError = 28,
  kFxMustSelect = 29,
  kFxCannotSave = 30,
  kFxFile = 33,
  kFxDirectory = 34,
  kFxVILibrary = 35,
  kFxViewAll = 36,
  kFxCustom = 37,
  kFxUntitled = 38,
};
// Items of the New... name dialog.
enum : int32 { kNDName = 1, kNDDirectory = 2, kNDLibrary = 3, kNDCancel = 4, kNDPrompt = 5 };
// Item states of DlgSetItemState.
constexpr int32 kStateNormal = 0, kStateDimmed = 2;
// Results of the own dialog's run besides kErrCancelled.
constexpr int32 kFDChosen = 0;
constexpr int32 kWholeText = 0x7FFFFFFF;
constexpr int32 kRecordDirHidden = 8, kRecordGrouped = 0x10;
constexpr FileTypeCode kTypeDatalog = MakeResType("QXDL");
constexpr int32 kRingNameWidth = 50;
constexpr int32 kNewNameOffset = 50;
// The result of FCheckDir on which the dialog offers to try again, for example after a disk has
// been put in; other results are not asked about.
constexpr int32 kDriveMissing = 7;

// A new empty path, or a copy of the path (null when memory is short).
Path CopyPath(Path src = nullptr) {
  Path p = FEmptyPath(nullptr);
  if (p && src && FPathCopy(p, src) != kNoErr) {
    FDisposePath(p);
    p = nullptr;
  }
  return p;
}

// A null path equals nothing, not even another null, so a failed copy is never taken for the same
// folder.
bool SamePath(Path a, Path b) { return a && b && FPathCmp(a, b) == 0; }

bool IsLibraryPath(Path p) { return FExists(p) == 1 && FileIsVILibrary(p); }
// An existing folder, or with containers a VI library.
bool IsContainerPath(Path p, uInt32 flags) {
  const int32 kind = FExists(p);
  return kind == 2 || (kind == 1 && (flags & kFDLibContainers) && FileIsVILibrary(p));
}

// One row of the list as the dialog keeps it.
struct FDRow {
  std::string name;
  DirTypeRecord record{0, 0};
  int32 symbol = 0;
  // Listed entries are kNone. The others are rows the dialog adds itself, and their names must not
  // be appended to the path: ".." strips a name, "." leaves the path alone and a separator cannot
  // be selected.
  enum Special { kNone, kParent, kDot, kSeparator } special = kNone;
};

struct PathRingEntry {
  enum Kind { kLevel, kDrives, kSeparator, kRecent } kind;
  // The number of names to take off the end of the path. The kDrives entry uses it too, with the
  // full depth, which leaves the empty path and so the list of volumes.
  int32 levels;      // kLevel
  std::string text;  // kRecent: the folder's path text
};

// The state of the own dialog (one at a time).
struct OwnDialog {
  // The paths belong to RunOwnDialog, which owns them for the length of one run; this structure
  // just points to them. It is copied as a whole to save and restore an outer dialog's state.
  DialogHandle d = nullptr;
  Path path = nullptr;   // the folder or VI library shown, with the chosen name at the end
  Path fixed = nullptr;  // without kFDBrowse: the only folder shown
  uInt32 flags = 0;
  FileDialogFilterProc filter = nullptr;
  void* filterData = nullptr;
  // Element i is row i of the list on the screen, including the added rows. FDFillList replaces
  // both together, and every row number taken from the list is looked up here.
  std::vector<FDRow> rows;
  std::vector<PathRingEntry> pathRing;
  std::vector<std::string> volumes;  // path texts of the volume ring's entries
  std::vector<FDFilter> types;
  int32 remembered = -1;  // the list row while the name field has the key focus
  int32 lastFocus = -1;
  // The values last given to the buttons. The initial -1 matches no real value, so the first
  // FDUpdateButtons sets all of them.
  int32 openText = -1, selectState = -1, openState = -1, defaultItem = -1;
  // Set by SetDir when the folder to be shown can be served by the common dialog; RunOwnDialog
  // then reports it to FileDialog, which switches over.
  bool giveWay = false;
  bool nativeAllowed = false;
  std::string chosenName;
};
OwnDialog gFD;

// The last folder of each recent list.
std::string gLastFolder[2];

Bool32 Alert(int32 entry, Path p) { return FDPathAlert(kFileDialogTexts, entry, p, 1, nullptr, nullptr, 1); }
Bool32 Ask(int32 entry, Path p) { return FDPathAlert(kFileDialogTexts, entry, p, 0, nullptr, nullptr, 1); }

void SetText(DialogHandle d, int32 item, const std::string& s) {
  uInt8 p[256];
  ToPStr(s, p);
  (void)DlgSetItemValue(d, item, kDlgValPStr, p);
}
std::string GetText(DialogHandle d, int32 item) {
  uInt8 p[256] = {0};
  DlgGetItemValue(d, item, kDlgValPStr, p);
  return TextOf(p);
}
int32 GetRing(DialogHandle d, int32 item) {
  int32 v = 0;
  DlgGetItemValue(d, item, kNumI32, &v);
  return v;
}
void SetRing(DialogHandle d, int32 item, int32 v) { (void)DlgSetItemValue(d, item, kNumI32, &v); }

MgErr AppendText(Path p, const std::string& name) {
  uInt8 n[256];
  ToPStr(name, n);
  return FAppendName(p, n);
}
std::string LastName(Path p) {
  uInt8 n[256] = {0};
  if (FPathDepth(p) <= 0 || FPathLastName(p, n) != kNoErr) return "";
  return TextOf(n);
}
// The text typed as a path: absolute as it is, relative against the base; false when it cannot
// be combined.
bool CombineText(const std::string& text, Path base, Path out) {
  Path t = nullptr;
  if (FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &t) != kNoErr) {
    if (t) FDisposePath(t);
    return false;
  }
  // The result counts only if it is absolute, so a relative text against a base that is itself
  // empty or relative is refused. The parsed text is disposed of on both ways out.
  MgErr e = FIsAbsPath(t) ? FPathCopy(out, t) : FAppendPath(base, t, out);
  FDisposePath(t);
  return e == kNoErr && FIsAbsPath(out);
}

int32 SelectedRow(DialogHandle d) {
  int32 row = -1;
  (void)DlgGetListSelection(d, kFDItemList, &row, nullptr);
  // The list may report no row, a row outside the kept rows or the separator; callers see -1 for
  // all of them and may index gFD.rows with any other answer.
  if (row < 0 || row >= int32(gFD.rows.size()) || gFD.rows[size_t(row)].special == FDRow::kSeparator) return -1;
  return row;
}
int32 RowKind(int32 row) {
  const FDRow& r = gFD.rows[size_t(row)];
  // The row for "." has the kind of the folder or library shown plus the dot bit, which lets the
  // callers choose it but not open it. The row must be valid.
  return FDSymbolKind(r.symbol) | (r.special == FDRow::kDot ? kFDKindDot : 0);
}

// The kind a typed name or an empty field stands for.
int32 DefaultKind(uInt32 flags) {
  // Folders come before libraries and libraries before files, so a request that admits files
  // together with folders treats a new name as a folder.
  return (flags & kFDChooseFolders) ? kFDKindFolder : (flags & kFDChooseLibraries) ? kFDKindLibrary : kFDKindFile;
}
int32 ExistingKind(Path p) {
  const int32 k = FExists(p);
  if (k == 2) return kFDKindFolder;
  if (k == 1) return FileIsVILibrary(p) ? kFDKindLibrary : kFDKindFile;
  return 0;
}

}  // namespace

// The parent symbol also stands for "." in a folder, so a symbol alone cannot tell the two rows
// apart; RowKind adds that difference.
int32 FDSymbolKind(int32 symbol) {
  switch (symbol) {
    case kFDSymFolder:
    case kFDSymParent:
    case kFDSymFloppy:
    case kFDSymHardDisk:
    case kFDSymServer: return kFDKindFolder;
    case kFDSymLibrary:
    case kFDSymLibraryDot: return kFDKindLibrary;
    case kFDSymSeparator: return 0;
    default: return kFDKindFile;
  }
}

int32 FDRowSymbol(const DirTypeRecord& r) {
  // The type field means something only when this flag is set. Without it a folder entry gets the
  // plain folder symbol and a file the plain file symbol.
  const bool known = (r.flags & kDirTypeKnown) != 0;
  if (!(r.flags & kDirIsFile)) {
    if (known && r.type == kVolHardDisk) return kFDSymHardDisk;
    if (known && r.type == kVolServer) return kFDSymServer;
    if (known && r.type == kVolFloppy) return kFDSymFloppy;
    return kFDSymFolder;
  }
  if (!known) return kFDSymFile;
  if (r.type == kTypeVI) return kFDSymVI;
  if (r.type == kTypeControl) return kFDSymControl;
  if (r.type == kTypeSubroutine) return kFDSymSubroutine;
  if (r.type == kTypeDatalog) return kFDSymDatalog;
  if (r.type == kTypeVILibrary) return kFDSymLibrary;
  return kFDSymFile;
}

Bool32 FDKindSelectable(int32 kind, uInt32 flags) {
  switch (kind & ~kFDKindDot) {
    case kFDKindFolder: return (flags & kFDChooseFolders) != 0;
    case kFDKindFile: return (flags & kFDChooseFiles) != 0;
    case kFDKindLibrary:
      // Where libraries do not act as folders they are ordinary files, so the permission to choose
      // files covers them as well.
      return (flags & kFDChooseLibraries) || ((flags & kFDChooseFiles) && !(flags & kFDLibContainers));
    default: return 0;
  }
}

Bool32 FDKindOpenable(int32 kind, uInt32 flags) {
  // The dot row stands for the container already on show, so there is nothing to open.
  if (kind & kFDKindDot) return 0;
  if (kind == kFDKindFolder) return (flags & kFDBrowse) != 0;
  if (kind == kFDKindLibrary) return (flags & kFDLibContainers) != 0;
  return 0;
}

// The value is the entry of the type ring: the first shows everything, the last applies the custom
// pattern and those between are the filters. With two filters the count is 4, so 1 and 2 are
// filters and 3 is the pattern. A file of unknown type can pass the first and last entries but no
// filter.
Bool32 FDRowMatchesType(ConstPStr name, const DirTypeRecord& record, int32 value, int32 count, ConstPStr pattern,
                        const std::vector<FDFilter>& filters) {
  if (value == 0) return 1;
  if (value == count - 1) {
    const uInt8 any[] = {1, '*'};
    ConstPStr p = pattern && pattern[0] ? pattern : any;
    return FStrMatchPattern(p + 1, name + 1, p[0], name[0]);
  }
  if (!(record.flags & kDirTypeKnown) || value < 1 || value > int32(filters.size())) return 0;
  const auto& types = filters[size_t(value - 1)].types;
  return std::find(types.begin(), types.end(), record.type) != types.end();
}

// When neither folders nor libraries can be chosen, the Open button does all the work and its text
// turns to OK unless a container is meant. Otherwise Select takes the choice and Open goes into
// it; Return goes to Open just for a selected row that can be opened, and to Select in the other
// cases.
FDButtons FDButtonsFor(int32 kind, Bool32 rowSelected, uInt32 flags) {
  const bool containers = (flags & (kFDChooseFolders | kFDChooseLibraries)) != 0;
  const int32 base = kind & ~kFDKindDot;
  const bool container = base == kFDKindFolder || base == kFDKindLibrary;
  FDButtons b{container || containers ? kFxOpen : kFxOK, kStateNormal, kStateNormal, kFDItemOpen};
  if (containers) {
    b.selectState = FDKindSelectable(kind, flags) ? kStateNormal : kStateDimmed;
    const bool openable = FDKindOpenable(kind, flags) != 0;
    b.openState = openable ? kStateNormal : kStateDimmed;
    b.defaultItem = rowSelected && openable ? kFDItemOpen : kFDItemSelect;
  }
  return b;
}

int32 FDPathKind(Path p, uInt32 flags) {
  if (const int32 k = ExistingKind(p)) return k;
  return DefaultKind(flags);
}

namespace {

// "%p is an existing %p." with the kind's word; nothing for a folder or VI library while files
// may be chosen (they are opened instead).
void FDReportWrongKind(int32 kind, Path p, uInt32 flags) {
  kind &= ~kFDKindDot;
  if ((kind == kFDKindFolder || kind == kFDKindLibrary) && (flags & kFDChooseFiles)) return;
  uInt8 message[256];
  FDFormatPathMessage(kFileDialogTexts, kFxExistingKind, p, message);
  std::string s = TextOf(message);
  const int32 word = kind == kFDKindFolder ? kFxDirectory : kind == kFDKindLibrary ? kFxVILibrary : kFxFile;
  // The message has two places to fill. FDFormatPathMessage replaced the first with the path, so
  // the one found now takes the word for the kind.
  const size_t at = s.find("%p");
  if (at != std::string::npos) s.replace(at, 2, ListText(kFileDialogTexts, word));
  ToPStr(s, message);
  OneButtonAlert(kAlertPStr, message, nullptr, kAlertCentred, kAlertCentred);
}

}  // namespace

// Answers 0 when the path can be taken and 2 when the dialog must go on, by which time the user
// has been told why. A missing path passes unless the request is to open something.
int32 FDCheckChoice(Path p, uInt32 flags, Bool32 insideLibrary) {
  bool exists;
  int32 kind;
  if (insideLibrary) {
    PathOwner lib(CopyPath());
    // A member of a library has no entry in the file system, so it is looked up in the library by
    // its name. It counts as a file.
    int32 id = 0;
    uInt8 name[256] = {0};
    exists = lib.get() && FStripLastName(p, lib.get()) == kNoErr && FPathLastName(p, name) == kNoErr &&
             ArcFindVI(lib.get(), name, &id) == kNoErr;
    kind = kFDKindFile;
  } else {
    kind = ExistingKind(p);
    exists = kind != 0;
  }
  if (exists && !FDKindSelectable(kind, flags)) {
    // Passing no flags makes the message appear for folders and libraries too; with kFDChooseFiles
    // set, FDReportWrongKind would stay silent about them.
    FDReportWrongKind(kind, p, 0);
    return 2;
  }
  if ((flags & kFDNewName) && exists) {
    // An existing folder or library is not offered for replacement; an existing file may be
    // replaced if the user agrees.
    if (kind == kFDKindFolder || kind == kFDKindLibrary) {
      (void)Alert(kFxExists, p);
      return 2;
    }
    return Ask(kFxReplace, p) ? 0 : 2;
  }
  if ((flags & kFDOpen) && !exists) {
    (void)Alert(kFxMissing, p);
    return 2;
  }
  return 0;
}

namespace {

// Host-hidden entries of a folder listing get record flag 8 (hidden from the dialog).
void MarkHidden(Path folder, Handle names, Handle types) {
  // The names are a host-order count followed by packed length-prefixed strings, and the types
  // hold one record for each name in the same order. The walk therefore advances both together,
  // and it stops when a string would run past the handle.
  const std::string dir = NativeText(folder);
  if (dir.empty()) return;
  uInt32 count = 0;
  std::memcpy(&count, *names, 4);
  const int32 size = AZGetHandleSize(names);
  if (AZGetHandleSize(types) < int32(count * sizeof(DirTypeRecord))) return;
  int32 pos = 4;
  for (uInt32 i = 0; i < count && pos < size; ++i) {
    const int32 n = uInt8((*names)[pos]);
    if (n + 1 > size - pos) return;
    std::string full = dir;
    if (full.back() != '\\') full += '\\';
    full.append(reinterpret_cast<const char*>(*names) + pos + 1, size_t(n));
    pos += n + 1;
    const DWORD a = GetFileAttributesA(full.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN)) {
      DirTypeRecord r;
      // The record is copied out, changed and copied back, so the bytes in the handle need no
      // particular alignment.
      std::memcpy(&r, *types + i * sizeof r, sizeof r);
      r.flags |= kRecordDirHidden;
      std::memcpy(*types + i * sizeof r, &r, sizeof r);
    }
  }
}

// Lists a folder (the volumes for the empty path) or a VI library in sort order 2.
MgErr FDList(Path p, Handle names, Handle types) {
  FileInfo info{};
  if (MgErr e = FGetFileInfo(p, &info); e != kNoErr) {
    DbgPrintf("FDList: bad path: err=%ld", long(e));
    return e;
  }
  if (info.folder) {
    MG_TRY(FListDirEx(p, names, types, 1));
    // At the empty path the entries are volumes, and there is no folder text to put in front of
    // their names.
    if (!FIsEmptyPath(p)) MarkHidden(p, names, types);
    return kNoErr;
  }
  return ArcListDir(p, names, types, 2);
}

// The listed entries that stay: record flag 8 goes; unless nothing at all may be chosen, a file
// that is no container must pass the type ring and the caller's filter.
bool FDFilterRows(const std::string& name, const DirTypeRecord& r, Path folder) {
  if (r.flags & kRecordDirHidden) return false;
  const uInt32 f = gFD.flags;
  // Libraries that may be chosen but do not act as folders are plain files in the listing, so such
  // a request still filters. With none of the three kinds choosable, the files are just shown for
  // orientation and all of them stay.
  const bool chooseNothing =
      !(f & kFDChooseFiles) && !(f & kFDChooseFolders) && ((f & kFDLibContainers) || !(f & kFDChooseLibraries));
  if (chooseNothing || !(r.flags & kDirIsFile)) return true;
  if ((f & kFDLibContainers) && (r.flags & kDirTypeKnown) && r.type == kTypeVILibrary) return true;
  uInt8 n[256];
  ToPStr(name, n);
  uInt8 pattern[256] = {0};
  DlgGetItemValue(gFD.d, kFDItemPattern, kDlgValPStr, pattern);
  // The two entries beyond the filters are the view-all entry at the start of the ring and the
  // custom one at its end.
  if (!FDRowMatchesType(n, r, GetRing(gFD.d, kFDItemTypeRing), int32(gFD.types.size()) + 2, pattern, gFD.types))
    return false;
  if (gFD.filter) {
    // The caller's filter comes last and gets the full path. It is not called for folders, for
    // libraries that act as folders or for files the type ring has already dropped. If the path
    // cannot be built, the row is left out.
    PathOwner full(CopyPath(folder));
    if (!full.get() || FAppendName(full.get(), n) != kNoErr || gFD.filter(full.get(), gFD.filterData) == 0)
      return false;
  }
  return true;
}

// Reads the folder, builds the rows, hands them to the list control and then disables what cannot
// be chosen. The kept rows are replaced after the last step that can fail, so after an error the
// old rows still match the list on the screen.
MgErr FDFillList(Path p) {
  DialogHandle d = gFD.d;
  AZOwner names(AZNewHandle(4)), types(AZNewHandle(0));
  if (!names.get() || !types.get()) return kErrMemFull;
  MG_TRY(FDList(p, names.get(), types.get()));
  const uInt32 f = gFD.flags;
  const bool library = !FIsEmptyPath(p) && FExists(p) == 1;
  std::vector<FDRow> rows;
  if (f & kFDBrowse) {
    // The row for going up appears in browse mode unless the volumes are on show, as there is
    // nothing above them.
    if (FPathDepth(p) > 0) rows.push_back({"..", {0, 0}, kFDSymParent, FDRow::kParent});
    if (library ? (f & kFDChooseLibraries) : (f & kFDChooseFolders))
      rows.push_back({".", {0, 0}, library ? kFDSymLibraryDot : kFDSymParent, FDRow::kDot});
  }
  uInt32 count = 0;
  std::memcpy(&count, *names.get(), 4);
  const int32 size = AZGetHandleSize(names.get());
  const int32 records = AZGetHandleSize(types.get()) / int32(sizeof(DirTypeRecord));
  bool cut = false;
  // The walk is bounded by the stated count, by the number of type records and by the size of the
  // names handle, so no entry is read without its record.
  for (int32 i = 0, pos = 4; uInt32(i) < count && i < records && pos < size; ++i) {
    const int32 n = uInt8((*names.get())[pos]);
    if (n + 1 > size - pos) break;
    std::string name(reinterpret_cast<const char*>(*names.get()) + pos + 1, size_t(n));
    pos += n + 1;
    DirTypeRecord r;
    std::memcpy(&r, *types.get() + i * int32(sizeof r), sizeof r);
    if (!FDFilterRows(name, r, p)) continue;
    // One row is kept for the separator, so that no row number passes an i16.
    if (int32(rows.size()) >= kFDMaxRows - 1) {
      cut = true;
      break;
    }
    rows.push_back({name, r, FDRowSymbol(r), FDRow::kNone});
  }
  if (cut) DbgPrintf("FDFillList: only the first %ld entries are listed", long(kFDMaxRows - 1));
  // An empty separator row after the last member of the first group, unless it ends the list.
  for (int32 i = int32(rows.size()) - 1; i >= 0; --i) {
    if (rows[size_t(i)].special == FDRow::kNone && (rows[size_t(i)].record.flags & kRecordGrouped)) {
      // Searching from the end finds the last grouped entry. For "..", A, B and c with A and B
      // grouped, the separator goes in after B as row 3 and c moves to row 4. With nothing after B
      // no separator is added.
      if (i + 1 < int32(rows.size()))
        rows.insert(rows.begin() + i + 1, {"", {0, 0}, kFDSymSeparator, FDRow::kSeparator});
      break;
    }
  }
  int32 bytes = 4;
  // The strings handle is a count word followed by a length byte and characters for each row; the
  // tags handle holds one 32-bit symbol per row. The names came from length-prefixed strings, so
  // each length fits in its byte.
  for (const FDRow& r : rows) bytes += int32(r.name.size()) + 1;
  AZOwner strings(AZNewHandle(bytes)), tags(AZNewHandle(int32(rows.size()) * 4));
  if (!strings.get() || !tags.get()) return kErrMemFull;
  const uInt32 n = uInt32(rows.size());
  std::memcpy(*strings.get(), &n, 4);
  for (int32 i = 0, pos = 4; i < int32(rows.size()); ++i) {
    const FDRow& r = rows[size_t(i)];
    (*strings.get())[pos] = char(r.name.size());
    std::memcpy(*strings.get() + pos + 1, r.name.data(), r.name.size());
    pos += int32(r.name.size()) + 1;
    std::memcpy(*tags.get() + 4 * i, &r.symbol, 4);
  }
  gFD.rows = std::move(rows);
  DlgListSetItems(d, kFDItemList, strings.get(), tags.get());
  // Rows that may not be chosen are disabled; in browse mode folders and containers stay open.
  const bool some = (f & kFDNewName) || !(f & kFDChooseFiles) || !(f & (kFDChooseFolders | kFDBrowse)) ||
                    !(f & (kFDLibContainers | kFDChooseLibraries));
  if (some) {
    for (int32 i = 0; i < int32(gFD.rows.size()); ++i) {
      const FDRow& r = gFD.rows[size_t(i)];
      if (r.special == FDRow::kSeparator) continue;
      const int32 kind = FDSymbolKind(r.symbol);
      // With a new name wanted, existing rows are disabled from the start, because the name is to
      // be typed. Otherwise the row's kind decides.
      bool off = (f & kFDNewName) != 0;
      if (!off) {
        off = kind == kFDKindFolder    ? !(f & kFDChooseFolders)
              : kind == kFDKindLibrary ? !(f & kFDChooseLibraries)
                                       : !(f & kFDChooseFiles);
      }
      // This comes after the other tests so that the user can still move through folders whose
      // choice is not allowed.
      if ((f & kFDBrowse) && (kind == kFDKindFolder || (kind == kFDKindLibrary && (f & kFDLibContainers)))) off = false;
      if (off) DlgListEnableItem(d, kFDItemList, i, 0);
    }
  }
  return kNoErr;
}

void FDUpdateButtons(DialogHandle d) {
  const int32 row = SelectedRow(d);
  int32 kind;
  if (row >= 0) {
    kind = RowKind(row);
  } else {
    // With no row selected, the typed text decides. If it names something that exists, the buttons
    // suit that kind; otherwise they suit the kind a new name would have.
    const std::string text = GetText(d, kFDItemName);
    kind = 0;
    PathOwner p(CopyPath());
    if (!text.empty() && p.get() && CombineText(text, gFD.path, p.get())) kind = ExistingKind(p.get());
    if (kind == 0) kind = DefaultKind(gFD.flags);
  }
  const FDButtons b = FDButtonsFor(kind, row >= 0, gFD.flags);
  // Each button is touched only when its value differs from the one last set, as this routine runs
  // after every change of selection, name or focus.
  if (b.openText != gFD.openText) {
    uInt8 t[256];
    ToPStr(ListText(kFileDialogTexts, b.openText), t);
    DlgSetItemText(d, kFDItemOpen, t);
    gFD.openText = b.openText;
  }
  if (b.selectState != gFD.selectState) DlgSetItemState(d, kFDItemSelect, gFD.selectState = b.selectState);
  if (b.openState != gFD.openState) DlgSetItemState(d, kFDItemOpen, gFD.openState = b.openState);
  if (b.defaultItem != gFD.defaultItem) DlgSetRoleItem(d, gFD.defaultItem = b.defaultItem, 0);
}

void FDSelectionChanged(DialogHandle d) {
  const int32 row = SelectedRow(d);
  // Just ordinary rows that may be chosen fill the name field. Moving over "..", "." or a folder
  // to be opened leaves a typed name in place.
  if (row >= 0 && gFD.rows[size_t(row)].special == FDRow::kNone && FDKindSelectable(RowKind(row), gFD.flags))
    SetText(d, kFDItemName, gFD.rows[size_t(row)].name);
  FDUpdateButtons(d);
}

// The volume ring: the volumes and, for a path on a share, that share's root.
void FDSetVolumeRing(DialogHandle d) {
  gFD.volumes.clear();
  (void)DlgRingClearItems(d, kFDItemVolumeRing);
  AZOwner names(AZNewHandle(4));
  if (names.get() && FListVolumes(names.get(), nullptr) == kNoErr) {
    uInt32 count = 0;
    std::memcpy(&count, *names.get(), 4);
    const int32 size = AZGetHandleSize(names.get());
    for (int32 i = 0, pos = 4; uInt32(i) < count && pos < size; ++i) {
      const int32 n = uInt8((*names.get())[pos]);
      if (n + 1 > size - pos) break;
      uInt8 name[256];
      std::memcpy(name, *names.get() + pos, size_t(n) + 1);
      pos += n + 1;
      PathOwner v(CopyPath());
      if (!v.get() || FAppendName(v.get(), name) != kNoErr) continue;
      gFD.volumes.push_back(PathText(v.get()));
    }
  }
  int32 kind = 0;
  // A share is not among the listed volumes, so its root is added to let the ring show where the
  // dialog is.
  if (FGetPathType(gFD.path, &kind) == kNoErr && kind == 3 && FPathDepth(gFD.path) > 0) {
    PathOwner root(CopyPath());
    if (root.get() && FPathRoot(gFD.path, root.get()) == kNoErr) gFD.volumes.push_back(PathText(root.get()));
  }
  for (size_t i = 0; i < gFD.volumes.size(); ++i) {
    std::string t = gFD.volumes[i];
    // The ring shows the text without its last character, so "C:\" appears as "C:". The stored
    // text keeps it, as it is parsed back into a path later.
    if (!t.empty()) t.pop_back();
    uInt8 p[256];
    ToPStr(t, p);
    (void)DlgRingInsertItem(d, kFDItemVolumeRing, p, int32(i), nullptr);
  }
  // The entry of the current path's volume.
  const std::string now = PathText(gFD.path);
  for (size_t i = 0; i < gFD.volumes.size(); ++i) {
    const std::string& v = gFD.volumes[i];
    // The beginning of the current path, as long as the volume's text, is compared as a whole and
    // without regard to case; the first volume that matches is shown.
    if (!v.empty() && now.size() >= v.size() && EndsWithNoCase(now.substr(0, v.size()), v.c_str())) {
      SetRing(d, kFDItemVolumeRing, int32(i));
      break;
    }
  }
}

void FDSetPathRing(DialogHandle d) {
  gFD.pathRing.clear();
  (void)DlgRingClearItems(d, kFDItemPathRing);
  PathOwner p(CopyPath());
  // If the canonical form cannot be had, the path is shown as it is, so the ring is still filled.
  if (p.get() && FCanonicalPath(p.get(), gFD.path) == nullptr) {
    DbgPrintf("Could not resolve path to set path ring in FDSetPathRing.");
    (void)FPathCopy(p.get(), gFD.path);
  }
  if (!p.get()) return;
  auto add = [&](const std::string& text, PathRingEntry e) {
    uInt8 t[256];
    ToPStr(text, t);
    // The entry is kept only if the ring took it, so an index in the ring is the same index in
    // gFD.pathRing.
    if (DlgRingInsertItem(d, kFDItemPathRing, t, int32(gFD.pathRing.size()), nullptr) == kNoErr)
      gFD.pathRing.push_back(std::move(e));
  };
  const int32 depth = FPathDepth(p.get());
  // The ring runs from the folder shown up to the root. For C:\a\b with depth 3 it gets b with 0
  // levels, a with 1 and the root's text with 2, followed by the drives entry with 3.
  for (int32 k = 0; k < depth; ++k) {
    std::string text;
    if (k == depth - 1) {
      PathOwner root(CopyPath());
      if (root.get() && FPathRoot(p.get(), root.get()) == kNoErr) text = PathText(root.get());
    } else {
      uInt8 n[256] = {0};
      if (FNthName(p.get(), depth - 1 - k, n) == kNoErr) text = TextOf(n);
    }
    add(text, {PathRingEntry::kLevel, k, ""});
  }
  add(ListText(kFileDialogTexts, kFxDrives), {PathRingEntry::kDrives, depth, ""});
  if (gFD.flags & kFDBrowse) {
    add("-", {PathRingEntry::kSeparator, 0, ""});
    for (const FDRecent& r : FDRecentPaths((gFD.flags & kFDSecondRecent) ? 1 : 0)) {
      // A recent library is offered only where libraries act as folders; recent folders, stored
      // with type 0, fit every request.
      if (r.type != 0 && !(r.type == kTypeVILibrary && (gFD.flags & kFDLibContainers))) continue;
      Path rp = nullptr;
      if (FTextToPath(reinterpret_cast<const uInt8*>(r.text.data()), int32(r.text.size()), &rp) != kNoErr) {
        if (rp) FDisposePath(rp);
        continue;
      }
      uInt8 s[256];
      FDShortenPath(rp, kRingNameWidth, s);
      FDisposePath(rp);
      // The shown text is shortened to 50 characters, which could not be turned back into a path,
      // so the entry carries the full text.
      add(TextOf(s), {PathRingEntry::kRecent, 0, r.text});
    }
  }
  SetRing(d, kFDItemPathRing, 0);
}

int32 SetDir(DialogHandle d, int32 levels, uInt32 flags, Bool32 selectPrevious, Path path, Path fallback);

// The folder shown again with its current path.
int32 ShowPath(DialogHandle d) { return SetDir(d, -1, gFD.flags, 0, gFD.path, nullptr); }

// Shows a folder after going up the given number of levels; -1 shows the path as it stands and
// refreshes the volume ring. The path is changed in place and is mostly gFD.path itself. Answers 1
// when the folder is shown or the dialog gives way, 0 when nothing could be listed or the move is
// not allowed.
int32 SetDir(DialogHandle d, int32 levels, uInt32 flags, Bool32 selectPrevious, Path path, Path fallback) {
  // Without browsing there is one permitted folder. Any other target is put back to it and the
  // user is told.
  if (!(flags & kFDBrowse) && (levels != -1 || !SamePath(path, gFD.fixed))) {
    (void)FPathCopy(path, gFD.fixed);
    (void)Alert(kFxMustSelect, gFD.fixed);
    return 0;
  }
  std::string previous;
  for (int32 i = 0; i < levels && FPathDepth(path) > 0; ++i) {
    // The last name taken off is the folder just left on the topmost step, so it can be selected
    // in the list of its parent.
    previous = LastName(path);
    if (FStripLastName(path, path) != kNoErr) break;
    FDFindExistingDir(path, flags & kFDLibContainers);
  }
  if (!selectPrevious) previous.clear();
  // The own dialog may be up just to show a library's inside. Once the path leads out of it, the
  // dialog ends and the common dialog carries on from this path.
  if (gFD.nativeAllowed && !((flags & kFDLibContainers) && IsLibraryPath(path))) {
    gFD.giveWay = true;
    DlgEndModal(d, kFDChosen);
    return 1;
  }
  bool fellBack = false;
  for (;;) {
    if (FDFillList(path) == kNoErr) break;
    (void)Alert(kFxListError, path);
    // The fallback is tried once; if it fails too, the path is shortened name by name up to the
    // volumes. The mark keeps an unreadable fallback from being tried forever.
    if (fallback && !fellBack && !SamePath(path, fallback)) {
      fellBack = true;
      (void)FPathCopy(path, fallback);
    } else if (FPathDepth(path) > 0) {
      if (FStripLastName(path, path) != kNoErr) return 0;
    } else {
      DbgPrintf("Unable to resolve error in SetDir!!!");
      return 0;
    }
  }
  // The remembered row belonged to the old listing, where its number meant another entry.
  gFD.remembered = -1;
  int32 row = -1;
  uInt8 t[256];
  ToPStr(previous.empty() ? GetText(d, kFDItemName) : previous, t);
  if (t[0] != 0) row = DlgListFindText(d, kFDItemList, t);
  // A text such as ".." in the name field could find an added row; such rows are not selected from
  // text.
  if (row >= 0 && gFD.rows[size_t(row)].special != FDRow::kNone) row = -1;
  (void)DlgListSelect(d, kFDItemList, row, row >= 0 ? 1 : 0);
  DlgSetItemState(d, kFDItemNew, IsLibraryPath(path) ? kStateDimmed : kStateNormal);
  DlgDrawItem(d, kFDItemList);
  FDSetPathRing(d);
  if (levels == -1) FDSetVolumeRing(d);
  FDSelectionChanged(d);
  (void)DlgSetKeyFocus(d, kFDItemList, 0, kWholeText);
  // The focus was moved by the dialog itself. Recording it here keeps TrackFocus from treating the
  // move as the user's at the next event.
  gFD.lastFocus = DlgGetKeyFocus(d);
  return 1;
}

// Applies a row's name to the path: ".." goes up, "." stays, any other name is appended.
void ApplyRow(int32 row) {
  const FDRow& r = gFD.rows[size_t(row)];
  if (r.special == FDRow::kParent) (void)FStripLastName(gFD.path, gFD.path);
  else if (r.special == FDRow::kNone) (void)AppendText(gFD.path, r.name);
}

// Reads the name field (see the header of FDAccept); false when the parse failed.
bool FDParseName(DialogHandle d, std::string* name, bool* changed) {
  // Splits the typed text into a folder, which is stored in gFD.path, and a name, which is handed
  // back. With C:\a shown and b\c.vi typed, where b exists, the path becomes C:\a\b, the name c.vi
  // and changed is set. An empty name without a change means there is nothing to act on.
  name->clear();
  *changed = false;
  const std::string text = GetText(d, kFDItemName);
  if (text.empty()) return true;
  if (text == ".") {
    SetText(d, kFDItemName, "");
    return true;
  }
  PathOwner t(CopyPath());
  if (!t.get() || !CombineText(text, gFD.path, t.get())) return true;
  // The text names a folder or library that exists, so it is a place to go to and not a choice.
  // The field is cleared, because its text has now been used up.
  if (IsContainerPath(t.get(), gFD.flags)) {
    *changed = !SamePath(t.get(), gFD.path);
    (void)FPathCopy(gFD.path, t.get());
    SetText(d, kFDItemName, "");
    return true;
  }
  // A separator at the end says that a folder is meant. The whole text must then be an existing
  // container, and no part of it is taken as the file name.
  const bool folderOnly = text.back() == '\\';
  PathOwner rest(CopyPath(t.get()));
  if (!rest.get()) return false;
  if (!folderOnly) {
    *name = LastName(t.get());
    if (FStripLastName(t.get(), rest.get()) != kNoErr) return false;
  }
  // Asked only when the folder part is a bare volume; the user can put in a disk and try again, or
  // give up and stay where he was.
  while (FPathDepth(rest.get()) == 1 && FCheckDir(rest.get()) == kDriveMissing) {
    if (!Ask(kFxCannotRead, rest.get())) return false;
  }
  if (!IsContainerPath(rest.get(), gFD.flags)) {
    (void)Alert(kFxNotADir, folderOnly ? t.get() : rest.get());
    return false;
  }
  SetText(d, kFDItemName, *name);
  if (!SamePath(rest.get(), gFD.path)) {
    (void)FPathCopy(gFD.path, rest.get());
    *changed = true;
  }
  return true;
}

// A VI library to be opened that does not open as one (a damaged or foreign '.qlb') is reported;
// the caller takes its name off again.
void ReportFalseLibrary(int32 kind) {
  if (kind == kFDKindLibrary && (gFD.flags & kFDLibContainers) && FExists(gFD.path) == 1 && !FileIsVILibrary(gFD.path))
    (void)Alert(kNotAVILibrary, gFD.path);
}

// Forms the complete path in gFD.path from the selected row or the typed name, then takes it as
// the choice, refuses it or opens it. Whenever the dialog goes on after that, the path must be
// brought back to an existing container before it is shown.
void FDAccept(DialogHandle d) {
  const int32 row = SelectedRow(d);
  int32 kind;
  if (row >= 0) {
    ApplyRow(row);
    kind = RowKind(row);
  } else {
    std::string name;
    bool changed = false;
    if (!FDParseName(d, &name, &changed)) return;
    // An empty name with a changed folder goes on: the folder reached may itself be the choice,
    // and if not it is shown.
    if (name.empty() && !changed) return;
    if (!name.empty()) {
      uInt8 n[256];
      ToPStr(name, n);
      if (CheckFileName(n, gFD.path, 0, nullptr) != 0) return;
      if (FAppendName(gFD.path, n) != kNoErr) return;
    }
    kind = FDPathKind(gFD.path, gFD.flags);
  }
  const bool selectable = FDKindSelectable(kind, gFD.flags) != 0;
  PathOwner parent(CopyPath());
  // True when the path names a member of a library, which FDCheckChoice must look up inside it.
  // The dot row is left out, as its path is the library itself.
  const bool inLibrary = parent.get() && FPathDepth(gFD.path) > 0 && FStripLastName(gFD.path, parent.get()) == kNoErr &&
                         (gFD.flags & kFDLibContainers) && !(kind & kFDKindDot) && IsLibraryPath(parent.get());
  if (selectable && FDCheckChoice(gFD.path, gFD.flags, inLibrary) == 0) {
    // A file needs a volume and a name, so a path of fewer than two names cannot be one. The name
    // is taken off again before the message, which names the place.
    if ((kind & ~kFDKindDot) == kFDKindFile && FPathDepth(gFD.path) < 2) {
      (void)FStripLastName(gFD.path, gFD.path);
      (void)Alert(kFxCannotCreateFiles, gFD.path);
      return;
    }
    gFD.chosenName = LastName(gFD.path);
    DlgEndModal(d, kFDChosen);
    return;
  }
  const int32 base = kind & ~kFDKindDot;
  if (!selectable && !FDKindOpenable(kind, gFD.flags)) FDReportWrongKind(kind, gFD.path, gFD.flags);
  // FDCheckChoice has refused an existing folder or library as the new name. The name is taken off
  // so that the dialog stays in the parent and does not step into it.
  if ((gFD.flags & kFDNewName) && selectable && (base == kFDKindFolder || base == kFDKindLibrary) &&
      !(kind & kFDKindDot))
    (void)FStripLastName(gFD.path, gFD.path);
  ReportFalseLibrary(kind);
  // Takes off a file name or a missing name added above. A folder or container library stays on
  // the path, which is how a row that can only be opened gets opened here.
  FDFindExistingDir(gFD.path, gFD.flags & kFDLibContainers);
  (void)ShowPath(d);
}

void FDOpenSelection(DialogHandle d) {
  const int32 row = SelectedRow(d);
  if (row >= 0) {
    if (!FDKindOpenable(RowKind(row), gFD.flags)) return;
    const FDRow& r = gFD.rows[size_t(row)];
    // Going up through SetDir, and not by ApplyRow, selects the folder just left in the parent's
    // list.
    if (r.special == FDRow::kParent) {
      (void)SetDir(d, 1, gFD.flags, 1, gFD.path, nullptr);
      return;
    }
    // Selecting the row may have copied its name into the field. Left there, it would look like a
    // name typed for use inside the folder being opened.
    if (GetText(d, kFDItemName) == r.name) SetText(d, kFDItemName, "");
    ApplyRow(row);
    // A row that turns out not to be a container is taken off again.
    ReportFalseLibrary(RowKind(row));
    if (!IsContainerPath(gFD.path, gFD.flags)) (void)FStripLastName(gFD.path, gFD.path);
    (void)ShowPath(d);
    return;
  }
  std::string name;
  bool changed = false;
  if (!FDParseName(d, &name, &changed)) return;
  // FDParseName has already moved into any container the text named, so a name that remains is not
  // one and cannot be opened.
  if (!name.empty()) {
    PathOwner p(CopyPath(gFD.path));
    if (p.get() && AppendText(p.get(), name) == kNoErr) (void)Alert(kFxNotADir, p.get());
  } else if (changed) {
    (void)ShowPath(d);
  }
}

// Goes to a volume, asking to try again while the drive cannot be read.
void FDGoToVolume(DialogHandle d, Path volume) {
  while (FCheckDir(volume) == kDriveMissing) {
    if (!Ask(kFxCannotRead, volume)) {
      (void)ShowPath(d);
      return;
    }
  }
  PathOwner previous(CopyPath(gFD.path));
  (void)FPathCopy(gFD.path, volume);
  // The old folder is the fallback for a volume that cannot be listed. Showing the path again
  // after a failure also brings the volume ring back in line with it.
  if (!SetDir(d, -1, gFD.flags, 0, gFD.path, previous.get())) (void)ShowPath(d);
}

void FDVolumeRingChanged(DialogHandle d, int32 entry) {
  if (entry < 0 || entry >= int32(gFD.volumes.size())) return;
  const std::string text = gFD.volumes[size_t(entry)];
  Path v = nullptr;
  if (FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &v) == kNoErr) FDGoToVolume(d, v);
  if (v) FDisposePath(v);
}

void FDPathRingChanged(DialogHandle d) {
  const int32 v = GetRing(d, kFDItemPathRing);
  bool shown = false;
  if (v > 0 && v < int32(gFD.pathRing.size())) {
    // A copy is taken because SetDir rebuilds gFD.pathRing, and a reference into it would dangle.
    const PathRingEntry e = gFD.pathRing[size_t(v)];
    PathOwner previous(CopyPath(gFD.path));
    if (e.kind == PathRingEntry::kLevel || e.kind == PathRingEntry::kDrives) {
      shown = SetDir(d, e.levels, gFD.flags, 1, gFD.path, previous.get()) != 0;
    } else if (e.kind == PathRingEntry::kSeparator) {
      FDSetPathRing(d);
    } else if (e.text != PathText(gFD.path)) {
      Path p = nullptr;
      if (FTextToPath(reinterpret_cast<const uInt8*>(e.text.data()), int32(e.text.size()), &p) == kNoErr) {
        if (IsContainerPath(p, gFD.flags)) {
          (void)FPathCopy(gFD.path, p);
          shown = SetDir(d, -1, gFD.flags, 0, gFD.path, previous.get()) != 0;
        } else {
          (void)Alert(kFxMissing, p);
          // A recent folder that has gone is dropped from the list, and the ring is rebuilt
          // without it.
          FDRemoveRecentPath((gFD.flags & kFDSecondRecent) ? 1 : 0, p);
          FDSetPathRing(d);
        }
      }
      if (p) FDisposePath(p);
    }
  }
  // Entry 0 is the folder on show. Whenever the choice led nowhere the ring goes back to it, so
  // that it does not name a folder the list does not show.
  if (!shown) SetRing(d, kFDItemPathRing, 0);
}

void FDTypeRingChanged(DialogHandle d) {
  const int32 v = GetRing(d, kFDItemTypeRing);
  // The custom entry is the last one: with two filters the entries are 0 to 3 and the pattern
  // field appears at 3.
  if (v == int32(gFD.types.size()) + 1) DlgShowItem(d, kFDItemPattern);
  else DlgHideItem(d, kFDItemPattern);
  (void)ShowPath(d);
}

void FDPatternChanged(DialogHandle d) {
  if (GetText(d, kFDItemPattern).empty()) SetText(d, kFDItemPattern, "*");
  (void)ShowPath(d);
}

void FDSetTypeRing(DialogHandle d, const std::vector<FDFilter>& types, ConstPStr pattern) {
  (void)DlgRingClearItems(d, kFDItemTypeRing);
  int32 n = 0;
  auto add = [&](const std::string& s) {
    uInt8 t[256];
    ToPStr(s, t);
    if (DlgRingInsertItem(d, kFDItemTypeRing, t, n, nullptr) == kNoErr) ++n;
  };
  add(ListText(kFileDialogTexts, kFxViewAll));
  for (const FDFilter& f : types) add(f.name);
  add(ListText(kFileDialogTexts, kFxCustom));
  gFD.types = types;
  if (pattern && pattern[0]) {
    (void)DlgSetItemValue(d, kFDItemPattern, kDlgValPStr, const_cast<PStr>(pattern));
    DlgShowItem(d, kFDItemPattern);
    // The number of entries made so far is n, so n - 1 is the custom entry. In the other branch
    // the ring starts at the first filter, or at 0 when there is none: then n is 2 and min(1, 0)
    // is 0.
    SetRing(d, kFDItemTypeRing, n - 1);
  } else {
    SetText(d, kFDItemPattern, "*");
    DlgHideItem(d, kFDItemPattern);
    SetRing(d, kFDItemTypeRing, std::min(1, n - 2));
  }
}

// ---- New... ----

struct NewNameRun {
  // Lives on the stack of FDNewDirOrLibrary and reaches CallbackProc through the dialog's user
  // word, so it must stay in place until the modal run is over. The folder is borrowed from
  // gFD.path.
  uInt32 flags;
  Path folder;
  std::string name;
};

// Ends the box with the item pressed, with kErrCancelled, or with -1 when the folder could not be
// created. A name that fails a check just returns, which leaves the box open for another one.
void EndNewName(DialogHandle nd, NewNameRun* run, int32 item) {
  if (item == kNDCancel) {
    DlgEndModal(nd, kErrCancelled);
    return;
  }
  if (item != kNDDirectory && item != kNDLibrary) {
    DbgPrintf("Hit item %ld in CallbackProc", long(item));
    return;
  }
  std::string name = GetText(nd, kNDName);
  if (item == kNDLibrary && !IsLibraryName(name)) name += kVILibraryPattern + 1;
  uInt8 n[256];
  ToPStr(name, n);
  if (CheckFileName(n, run->folder, 0, nullptr) != 0) return;
  PathOwner p(CopyPath(run->folder));
  if (!p.get() || FAppendName(p.get(), n) != kNoErr) return;
  // These flags make anything that exists a refusal: a folder or library because the name is
  // taken, a file because its kind may not be chosen. The question about replacing a file is
  // therefore not reached.
  if (FDCheckChoice(p.get(), kFDNewName | kFDChooseLibraries | kFDChooseFolders, 0) != 0) return;
  run->name = name;
  if (item == kNDDirectory && FNewDir(p.get()) != kNoErr) {
    (void)Alert(kFxCannotCreateIn, run->folder);
    run->name.clear();
    DlgEndModal(nd, -1);
    return;
  }
  DlgEndModal(nd, item);
}

void FDNewDirOrLibrary(DialogHandle d) {
  FileInfo info{};
  if (FGetFileInfo(gFD.path, &info) != kNoErr) {
    (void)Alert(kFxAccessError, gFD.path);
    FDFindExistingDir(gFD.path, gFD.flags & kFDLibContainers);
    return;
  }
  // At the volumes and inside a library no folder can be made, so the box is not opened there.
  if (FPathDepth(gFD.path) <= 0 || !info.folder) {
    (void)Alert(kFxCannotCreateIn, gFD.path);
    return;
  }
  const uInt32 both = gFD.flags & (kFDNewFolder | kFDNewLibrary);
  if (both == 0) {
    (void)MG_FAILURE("New... allows neither folders nor VI libraries");
    return;
  }
  NewNameRun run{gFD.flags, gFD.path, ""};
  DialogHandle nd =
      DlgNewFromRsrc(RunTimeState.runTimeRsrc, kNewNameDialogId, nullptr, 13, CallbackProc, uInt32(uintptr_t(&run)));
  if (nd == nullptr) {
    (void)MG_FAILURE("the New... dialog cannot be made");
    return;
  }
  if (!(both & kFDNewFolder)) DlgHideItem(nd, kNDDirectory);
  if (!(both & kFDNewLibrary)) DlgHideItem(nd, kNDLibrary);
  DlgSetTextItemFlag(nd, kNDPrompt, 1);
  SetText(nd, kNDPrompt,
          ListText(kFileDialogTexts, both == kFDNewFolder    ? kFxNewDirName
                                     : both == kFDNewLibrary ? kFxNewLibName
                                                             : kFxNewDirOrLibName));
  SetText(nd, kNDName, ListText(kFileDialogTexts, kFxUntitled));
  Rect g{};
  WGetGlobalRect(HeapRoot(d)->window, &g);
  DlgPosition(nd, g.left + kNewNameOffset, g.top + kNewNameOffset);
  DlgSetRoleItem(nd, kNDDirectory, 0);
  DlgShowWindow(nd, 0);
  (void)DlgSetKeyFocus(nd, kNDName, 0, kWholeText);
  const int32 r = DlgRunModal(nd);
  DlgDispose(nd);
  if (r == kNDDirectory) {
    // The folder has been created by EndNewName; adding its name to the path makes the dialog go
    // straight into it.
    if (AppendText(gFD.path, run.name) == kNoErr) (void)ShowPath(d);
  } else if (r == kNDLibrary) {
    (void)ShowPath(d);
  }
  if (r != -1) (void)DlgSetKeyFocus(d, (gFD.flags & kFDOpen) ? kFDItemList : kFDItemName, 0, kWholeText);
}

void FileDialogItemProc(DialogHandle d, int32 item) {
  switch (item) {
    case kFDItemList: {
      // The selection is handled before the click, since it sets the default button that the click
      // then presses through this same routine.
      FDSelectionChanged(d);
      int32 hit = -1;
      if (DlgTakeListClick(d, kFDItemList, &hit)) FileDialogItemProc(d, gFD.defaultItem);
      break;
    }
    case kFDItemName: FDUpdateButtons(d); break;
    case kFDItemPathRing: FDPathRingChanged(d); break;
    case kFDItemVolumeRing: {
      const int32 v = GetRing(d, kFDItemVolumeRing);
      // The choice is kept as text, because the list of volumes is read anew and the same volume
      // may get another index. If the volume has gone in the meantime, nothing is opened.
      const std::string chosen = v >= 0 && v < int32(gFD.volumes.size()) ? gFD.volumes[size_t(v)] : "";
      FDSetVolumeRing(d);
      for (size_t i = 0; i < gFD.volumes.size(); ++i)
        if (gFD.volumes[i] == chosen) {
          SetRing(d, kFDItemVolumeRing, int32(i));
          FDVolumeRingChanged(d, int32(i));
          break;
        }
      break;
    }
    case kFDItemEject: {
      PathOwner previous(CopyPath(gFD.path));
      (void)FEmptyPath(gFD.path);
      FDSetVolumeRing(d);
      (void)SetDir(d, -1, gFD.flags, 0, gFD.path, previous.get());
      break;
    }
    case kFDItemNew:
      (void)ForceEndKeyFocus(d);
      FDNewDirOrLibrary(d);
      break;
    case kFDItemSelect: FDAccept(d); break;
    case kFDItemOpen:
      // When just files can be chosen there is no Select button, so Open both opens containers and
      // takes the choice; FDAccept does either.
      if (gFD.flags & (kFDChooseFolders | kFDChooseLibraries)) FDOpenSelection(d);
      else FDAccept(d);
      break;
    case kFDItemCancel: DlgEndModal(d, kErrCancelled); break;
    case kFDItemTypeRing: FDTypeRingChanged(d); break;
    case kFDItemPattern: FDPatternChanged(d); break;
    default: DbgPrintf("default --  dItem hit %ld", long(item));
  }
}

// Before each event: the list row is remembered while the name field has the key focus.
void TrackFocus(DialogHandle d) {
  const int32 focus = DlgGetKeyFocus(d);
  if (focus == gFD.lastFocus) return;
  const int32 row = SelectedRow(d);
  if (gFD.lastFocus == kFDItemList && focus == kFDItemName && row >= 0) {
    gFD.remembered = row;
    (void)DlgListSelect(d, kFDItemList, -1, 0);
  } else if (gFD.lastFocus == kFDItemName && focus == kFDItemList && row < 0 && gFD.remembered >= 0 &&
             gFD.remembered < int32(gFD.rows.size())) {
    (void)DlgListSelect(d, kFDItemList, gFD.remembered, 0);
  }
  gFD.lastFocus = focus;
  FDUpdateButtons(d);
}

void StepVolume(DialogHandle d, int32 delta) {
  const int32 n = int32(gFD.volumes.size());
  if (n == 0) return;
  // Wraps round at both ends: with three volumes, one step left from 0 gives (-1 % 3 + 3) % 3 = 2.
  // The inner addition is needed because the remainder of a negative number is negative in C++.
  const int32 v = ((GetRing(d, kFDItemVolumeRing) + delta) % n + n) % n;
  SetRing(d, kFDItemVolumeRing, v);
  FDVolumeRingChanged(d, v);
}

}  // namespace

DialogHandle FDCurrentDialog() { return gFD.d; }
std::string FDLastFolder(int32 list) { return gLastFolder[list ? 1 : 0]; }
void FDSetLastFolder(int32 list, const std::string& text) { gLastFolder[list ? 1 : 0] = text; }

extern "C" int32 FileDialogEventProc(WEvent* ev, DialogHandle d, uInt32) {
  // Events can arrive while gFD does not describe this dialog, for example before RunOwnDialog has
  // filled it; handling them would use the state of another run.
  if (ev == nullptr || d != gFD.d) return 0;
  TrackFocus(d);
  switch (ev->code) {
    case weKey: {
      if (!(ev->data[2] & wmMk)) return 0;
      const int16 key = int16(ev->data[4] & 0xFFFF);
      if (key == vkUp) {
        (void)SetDir(d, 1, gFD.flags, 1, gFD.path, nullptr);
        return 1;
      }
      if (key == vkDown) {
        const int32 row = SelectedRow(d);
        // Returning 0 here lets a key that cannot open anything be handled as usual.
        if (row < 0 || !FDKindOpenable(RowKind(row), gFD.flags)) return 0;
        FDOpenSelection(d);
        return 1;
      }
      if (key == vkLeft || key == vkRight) {
        StepVolume(d, key == vkLeft ? -1 : 1);
        return 1;
      }
      return 0;
    }
    case weDlgValueChanged:
      if (ev->data[1] & kDlgChangeDone) FileDialogItemProc(d, int32(ev->data[0]));
      return 0;
    case weDlgCancel:
      // A close request or Escape is Cancel, which a dialog without Cancel does not offer.
      if (!(gFD.flags & kFDNoCancel)) FileDialogItemProc(d, kFDItemCancel);
      return 1;
    case weDlgCommand:
      // The volumes are read again as the mouse goes down on the ring, so drives added since the
      // last reading are in the menu.
      if (int32(ev->data[0]) == kFDItemVolumeRing && int32(ev->data[2]) == weMouseDown) FDSetVolumeRing(d);
      return 0;
    case kFDVolumeEvent: {
      uInt8 name[256];
      const auto* raw = reinterpret_cast<const uInt8*>(&ev->data[2]);
      // The name is a length-prefixed string that starts 8 bytes into the event data. Its length
      // is limited to the bytes after that length byte, so a wrong length cannot read past the
      // event.
      const int32 n = std::min<int32>(raw[0], int32(sizeof ev->data - 8 - 1));
      name[0] = uInt8(n);
      std::memcpy(name + 1, raw + 1, size_t(n));
      PathOwner v(CopyPath());
      if (v.get() && FAppendName(v.get(), name) == kNoErr) {
        FDSetVolumeRing(d);
        FDGoToVolume(d, v.get());
      }
      return 0;
    }
    default: return 0;
  }
}

extern "C" int32 CallbackProc(WEvent* ev, DialogHandle nd, uInt32 userData) {
  auto* run = reinterpret_cast<NewNameRun*>(uintptr_t(userData));
  if (ev == nullptr || run == nullptr) return 0;
  if (ev->code == weKey && int16(ev->data[4] & 0xFFFF) == vkEnter) {
    const int32 focus = DlgGetKeyFocus(nd);
    if (focus <= 0) return 0;
    (void)CommitKeyFocus(nd);
    (void)ForceEndKeyFocus(nd);
    // Return on a button acts as a press of it. In the name field it stands for the folder button
    // when folders may be made, otherwise for the library button. The typed text has been
    // committed by then, as EndNewName reads it back from the item.
    const bool boolean =
        ObjClassOf(nd, PanelObj<FPDataControllerObject>(nd, DlgGetItemObj(nd, focus))->control) == kClassBoolean;
    EndNewName(nd, run, boolean ? focus : (run->flags & kFDNewFolder) ? kNDDirectory : kNDLibrary);
    return 1;
  }
  if (ev->code == weDlgValueChanged && (ev->data[1] & kDlgChangeDone)) {
    EndNewName(nd, run, int32(ev->data[0]));
    return 0;
  }
  if (ev->code == weDlgCancel) {
    EndNewName(nd, run, kNDCancel);
    return 1;
  }
  return 0;
}

namespace {

// One run of the own dialog from the start path: 0 chosen (path and name set), 43 cancelled,
// kErrGeneric when the dialog cannot be made; *giveWay when it ended to let the common dialog
// serve (path holding the folder shown).
MgErr RunOwnDialog(int32 left, int32 top, ConstPStr prompt, Path path, std::string* name, ConstPStr pattern,
                   uInt32 flags, FileDialogFilterProc filter, void* filterData, const std::vector<FDFilter>& types,
                   bool nativeAllowed, bool* giveWay) {
  *giveWay = false;
  const int32 list = (flags & kFDSecondRecent) ? 1 : 0;
  PathOwner current(CopyPath()), fixed(CopyPath());
  if (!current.get() || !fixed.get()) return kErrMemFull;
  // The start is the caller's path if it is absolute and has a name, then the last folder used
  // with this list, then the default folder, and failing all of these the volumes.
  if (FIsAbsPath(path) && FPathDepth(path) > 0) {
    (void)FPathCopy(current.get(), path);
  } else {
    const std::string& last = gLastFolder[list];
    Path p = nullptr;
    if (!last.empty() && FTextToPath(reinterpret_cast<const uInt8*>(last.data()), int32(last.size()), &p) == kNoErr &&
        FIsAbsPath(p))
      (void)FPathCopy(current.get(), p);
    else if (GetDefaultDir(current.get()) != kNoErr) (void)FEmptyPath(current.get());
    if (p) FDisposePath(p);
  }
  DialogHandle d = DlgNewFromRsrc(RunTimeState.runTimeRsrc, kFileDialogId, nullptr, 13, FileDialogEventProc, 0);
  if (d == nullptr) {
    (void)MG_FAILURE("the file dialog cannot be made");
    return kErrGeneric;
  }
  // The state of a dialog that is already up is saved whole and put back at the end. This must
  // happen before current and fixed are destroyed, because gFD points to them.
  const OwnDialog outer = gFD;
  gFD = OwnDialog{};
  gFD.d = d;
  gFD.path = current.get();
  gFD.fixed = fixed.get();
  gFD.flags = flags;
  gFD.filter = filter;
  gFD.filterData = filterData;
  gFD.nativeAllowed = nativeAllowed;
  MgErr result = kNoErr;
  if (!(flags & kFDBrowse)) {
    if (!IsContainerPath(current.get(), flags)) {
      (void)Alert(kFxCannotSave, current.get());
      result = kErrCancelled;
    }
    (void)FPathCopy(fixed.get(), current.get());
    for (int32 item : {kFDItemVolumeRing, kFDItemEject, kFDItemNew, kFDItemSelect}) DlgHideItem(d, item);
  }
  if (result == kNoErr) {
    // The path must name an existing container before the first listing; a file name or missing
    // folders at its end are taken off.
    FDFindExistingDir(current.get(), flags & kFDLibContainers);
    if (flags & kFDNoCancel) DlgHideItem(d, kFDItemCancel);
    const bool select = ((flags & kFDChooseFolders) && (flags & kFDBrowse)) ||
                        ((flags & kFDChooseLibraries) && (flags & kFDLibContainers));
    if (!select) DlgHideItem(d, kFDItemSelect);
    if (!(flags & (kFDNewFolder | kFDNewLibrary))) DlgHideItem(d, kFDItemNew);
    DlgHideItem(d, kFDItemEject);
    SetText(d, kFDItemName, *name);
    FDSetVolumeRing(d);
    DlgSetTextItemFlag(d, kFDItemPrompt, 1);
    SetText(d, kFDItemPrompt, TextOf(prompt));
    // The ring must be filled before the first listing, since FDFilterRows reads the ring and the
    // pattern field for each file.
    FDSetTypeRing(d, types, pattern);
    DlgPosition(d, left, top);
    DlgShowWindow(d, 0);
    (void)ShowPath(d);
    if (!gFD.giveWay) {
      // For saving, no row stays selected, so that the name in the field counts when OK is
      // pressed; for opening, the list gets the keys.
      if (!(flags & kFDOpen)) {
        (void)DlgListSelect(d, kFDItemList, -1, 0);
        (void)DlgSetKeyFocus(d, kFDItemName, 0, kWholeText);
      } else {
        (void)DlgSetKeyFocus(d, kFDItemList, 0, kWholeText);
      }
      gFD.lastFocus = DlgGetKeyFocus(d);
      FDUpdateButtons(d);
    }
    result = DlgRunModal(d);
    // Any other way the modal run can end is treated as a Cancel, so callers have just these two
    // results to tell apart.
    if (result != kFDChosen && result != kErrCancelled) result = kErrCancelled;
  }
  *giveWay = gFD.giveWay;
  // The folder reached goes back through the path, so the common dialog can start there. No choice
  // was made, and neither the recent list nor the last folder is touched.
  if (*giveWay) {
    (void)FPathCopy(path, current.get());
    result = kErrCancelled;
  } else if (result == kFDChosen) {
    (void)FPathCopy(path, current.get());
    *name = gFD.chosenName;
    // When just containers could be chosen, the result is itself a folder or library; its parent
    // is remembered as the place the user was working in.
    if ((flags & (kFDChooseFolders | kFDChooseLibraries)) && !(flags & kFDChooseFiles))
      (void)FStripLastName(current.get(), current.get());
    FDFindExistingDir(current.get(), flags & kFDLibContainers);
    FDAddRecentPath(list, current.get());
  } else {
    FDFindExistingDir(current.get(), flags & kFDLibContainers);
  }
  // The last folder is kept after a Cancel as well, so the next dialog without a start path opens
  // where the user left off.
  if (!*giveWay) gLastFolder[list] = PathText(current.get());
  DlgDispose(d);
  gFD = outer;
  return result;
}

}  // namespace

// Switches between the common dialog and the own one until a choice, a Cancel or an error. The
// common dialog serves ordinary folders and the own dialog the inside of VI libraries, besides
// requests the common one cannot meet. The path and the name are written once a choice has been
// made.
extern "C" MgErr FileDialog(int32 left, int32 top, ConstPStr prompt, Path path, PStr name, ConstPStr pattern,
                            uInt32 flags, int32 reserved, FileDialogFilterProc filter, void* filterData,
                            int32 typeList) {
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
  std::string current = name ? TextOf(name) : "";
  // A test seam stands for the common dialog and answers every request in its place.
  const bool nativeAllowed =
      gSeam != nullptr || (gQXPrefs[kPrefUseNativeFileDialog] != 0 && (flags & kFDBrowse) &&
                           !((flags & kFDNewName) && (flags & kFDOpen)) && !(flags & kFDNoCancel) && filter == nullptr);
  PathOwner start(CopyPath(path));
  if (!start.get()) return kErrMemFull;
  // This works on a copy, so the caller's path stays as it was when the user cancels.
  FDFindExistingDir(start.get(), flags & kFDLibContainers);
  bool insideLibrary = (flags & kFDLibContainers) && IsLibraryPath(start.get());
  // A type list that cannot be read ends the request before any dialog.
  std::vector<FDFilter> types;
  if (typeList != kFDFLNone) MG_TRY(FDReadTypeList(typeList, &types));
  for (;;) {
    if (gSeam || (nativeAllowed && !insideLibrary)) {
      uInt8 defaultName[256];
      ToPStr(current, defaultName);
      Bool32 library = 0;
      MgErr e =
          NativeFileDialog(prompt, start.get(), defaultName, pattern, flags, filter, filterData, typeList, &library);
      // A chosen library is not the answer but the next place to look into: start now holds it and
      // the own dialog shows it. A seam's answer is taken as final even then.
      if (!library || gSeam) {
        if (e != kNoErr) return e;
        MG_TRY(FPathCopy(path, start.get()));
        return name ? FPathLastName(path, name) : kNoErr;
      }
      insideLibrary = true;
    }
    bool giveWay = false;
    MgErr e = RunOwnDialog(left, top, prompt, start.get(), &current, pattern, flags, filter, filterData, types,
                           nativeAllowed, &giveWay);
    // The user left the library in the own dialog. Start holds the folder reached, and the common
    // dialog takes over from there.
    if (giveWay) {
      insideLibrary = false;
      continue;
    }
    if (e != kNoErr) return e;
    MG_TRY(FPathCopy(path, start.get()));
    if (name) ToPStr(current, name);
    return kNoErr;
  }
}

// Returns the earlier state of the flag, which the caller hands to NativeDlgEnd. Because of it the
// floating windows are updated only around the outermost of nested dialogs.
Bool32 NativeDlgBegin() {
  if (!WHostDialogUp()) WUpdateFloaters(1);
  return WSetHostDialogUp(1);
}

void NativeDlgEnd(Bool32 previous) {
  (void)WSetHostDialogUp(previous);
  // Runs after the flag has been put back, and just for the call whose NativeDlgBegin found no
  // dialog up.
  if (!previous) WUpdateFloaters(0);
}
