// Drag and drop support of the window layer: shell file drops, drop records and shell shortcuts.
#include "dragdrop.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

#include "dbgtools.h"
#include "droptgt.h"
#include "memory.h"
#include "support2.h"

namespace {
// Turns shell drop handles and OLE data objects into drop records whose items can be counted,
// flagged and fetched as paths or text. A record's source is one untyped pointer, so the kind
// argument alone decides how it is read, and callers must pass the same kind for the whole life of
// a record. The usual order is DropNewRecord, DropBuildItemFlags, the flag queries and getters,
// then DropDisposeRecord. File lists from either source go through ScanShellDrop before the shell
// is asked for a name. gOleStarted ties OLE start and stop to the registering and revoking of drop
// targets.
constexpr int32 kMaxPath = 260;   // host path limit with its terminator
// Twice the path limit: a half-resolved path may pass 260 characters as long as the final one does
// not.
constexpr int32 kWorkSize = 520;  // working buffer of ResolvePathShortcuts

// OR with 0x20 folds ASCII case, so 'L' (0x4C) and 'l' (0x6C) both compare as 'l'.
bool EndsWithLnk(const char* path, size_t len) {
  if (len < 4) return false;
  const char* e = path + len - 4;
  return e[0] == '.' && (e[1] | 0x20) == 'l' && (e[2] | 0x20) == 'n' && (e[3] | 0x20) == 'k';
}
// True only between a successful OleInitialize and its OleUninitialize, which keeps the two
// paired.
bool gOleStarted;
}  // namespace

extern "C" {

// After a failure the flag stays false, so a later call tries again.
void OleStartup() {
  if (gOleStarted) return;
  HRESULT hr = OleInitialize(nullptr);
  gOleStarted = SUCCEEDED(hr);
}

// Drop targets are revoked only while the flag is set, so windows have to refuse drops before this
// runs.
void OleShutdown() {
  if (!gOleStarted) return;
  OleUninitialize();
  gOleStarted = false;
}

Bool32 OleStarted() { return gOleStarted ? 1 : 0; }

void DragDropStartHook() {}

// The buffer behind path must hold kMaxPath bytes whatever the length of its text, because the
// target may be longer than the shortcut's own name. COM must be running on the calling thread.
int32 ResolveShortcut(char* path) {
  if (!path) return 0;
  size_t len = strnlen(path, kMaxPath);
  if (len >= size_t(kMaxPath) || !EndsWithLnk(path, len)) return 0;
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  char target[kMaxPath] = "";
  bool ok = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    // IPersistFile takes wide names only; the conversion answers 0 when the name does not fit.
    WCHAR wide[kMaxPath];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kMaxPath) > 0 && SUCCEEDED(file->Load(wide, STGM_READ)) &&
        SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI)) && SUCCEEDED(link->GetPath(target, kMaxPath, nullptr, 0)) &&
        target[0] != 0) {
      target[kMaxPath - 1] = 0;
      std::memcpy(path, target, std::strlen(target) + 1);
      ok = true;
    }
  }
  // Both pointers start null, so a chain that broke off midway releases just what it obtained.
  if (file) file->Release();
  if (link) link->Release();
  return ok ? 1 : 0;
}

// Tests the text before each backslash as a shortcut, from left to right. If "C:\a.lnk" points to
// "D:\data", then "C:\a.lnk\b.txt" is left alone at index 2, becomes "D:\data\b.txt" at index 8,
// and the scan resumes at index 8, behind the new separator. All edits happen in work, so each
// return of 0 leaves the caller's path as it was.
int32 ResolvePathShortcuts(char* path) {
  if (!path) return 0;
  char work[kWorkSize];
  size_t len = strnlen(path, kWorkSize);
  if (len >= size_t(kWorkSize)) return 0;
  std::memcpy(work, path, len + 1);
  bool resolved = false;
  for (size_t i = 0; work[i] != 0;) {
    if (work[i] != '\\') {
      ++i;
      continue;
    }
    if (i >= size_t(kMaxPath)) break;  // the prefix must be shorter than 260 characters
    char prefix[kMaxPath];
    std::memcpy(prefix, work, i);
    prefix[i] = 0;
    if (ResolveShortcut(prefix)) {
      size_t tlen = std::strlen(prefix);
      // A target such as "D:\" loses its backslash, since the remaining text begins with one.
      if (tlen > 0 && prefix[tlen - 1] == '\\') --tlen;
      size_t rest = std::strlen(work + i);
      if (tlen + rest + 1 > size_t(kWorkSize)) return 0;
      // The tail moves first; copying a longer target first would overwrite it.
      std::memmove(work + tlen, work + i, rest + 1);
      std::memcpy(work, prefix, tlen);
      resolved = true;
      i = tlen + 1;
    } else {
      ++i;
    }
  }
  size_t wlen = std::strlen(work);
  // No backslash follows the last component, so the loop never tested the full path.
  if (wlen < size_t(kMaxPath)) {
    if (ResolveShortcut(work)) resolved = true;
    wlen = std::strlen(work);
  }
  if (resolved && wlen < size_t(kMaxPath)) {
    std::memcpy(path, work, wlen + 1);
    return 1;
  }
  return 0;
}

// May be called again: a null handler keeps the stored one, and a second call after OLE has
// started adds the target that was missing.
void WAcceptDrops(WindowRec** w, WDropHandler handler) {
  if (!w || !(*w)->host) return;
  if (handler) (*w)->dropHandler = handler;
  if (gOleStarted && !(*w)->dropTarget) {
    DropTarget* t = DropTargetRegister((*w)->host);
    (*w)->dropTarget = t;
  }
  DragAcceptFiles(static_cast<HWND>((*w)->host), TRUE);
}

void WRefuseDrops(WindowRec** w) {
  if (!w) return;
  (*w)->dropHandler = nullptr;
  if (gOleStarted && (*w)->dropTarget) {
    // The field is emptied before the revoke, so a failed revoke is reported once and not tried
    // again.
    DropTarget* t = static_cast<DropTarget*>((*w)->dropTarget);
    (*w)->dropTarget = nullptr;
    if (DropTargetRevoke((*w)->host, t) != kNoErr) DbgPrintf("WRefuseDrops: the drop target was not revoked");
  }
  if ((*w)->host) DragAcceptFiles(static_cast<HWND>((*w)->host), FALSE);
}

MgErr DropNewRecord(DropRecord* out, void* source) {
  if (!out) return kErrBadArg;
  *out = nullptr;
  // Four zero bytes are a valid list with a count of 0, so the flag queries find no items until
  // the flags are built.
  Handle flags = AZNewHandleClear(4);
  if (!flags) return kErrMemFull;
  DropRecord r = reinterpret_cast<DropRecord>(AZNewHandleClear(int32(sizeof(DropRec))));
  if (!r) {
    AZDisposeHandle(flags);
    return kErrMemFull;
  }
  (*r)->source = source;
  (*r)->flags = flags;
  *out = r;
  return kNoErr;
}

// The source is not released here; it stays with whoever made the record.
void DropDisposeRecord(DropRecord record) {
  if (!record) return;
  if ((*record)->flags) AZDisposeHandle((*record)->flags);
  AZDisposeHandle(reinterpret_cast<Handle>(record));
}

namespace {
// The file list of a drop handle: where its names start, whether they are wide, and how many
// there are; false when the list does not lie inside the block or does not end there.
bool ScanShellDrop(HGLOBAL drop, uInt32* count) {
  if (!drop) return false;
  // GlobalSize answers 0 for a bad handle, which the next test refuses.
  SIZE_T size = GlobalSize(drop);
  if (size < sizeof(DROPFILES)) return false;
  const uInt8* base = static_cast<const uInt8*>(GlobalLock(drop));
  if (!base) return false;
  DROPFILES head;
  std::memcpy(&head, base, sizeof head);
  // With pFiles below size, the subtraction size - pos in the loops cannot wrap.
  bool ok = head.pFiles >= sizeof(DROPFILES) && head.pFiles < size;
  uInt32 n = 0;
  if (ok) {
    const SIZE_T unit = head.fWide ? 2 : 1;
    SIZE_T pos = head.pFiles;
    // From here only the empty closing name sets ok. Narrow names "a", "bc" at offset 20: the
    // first ends at 21, the second runs from 22 to 24, and the zero at 25 closes the list with n =
    // 2.
    ok = false;
    // Names end at a zero character; an empty name ends the list.
    while (unit <= size - pos) {
      SIZE_T start = pos;
      while (unit <= size - pos && (unit == 1 ? base[pos] != 0 : (base[pos] | base[pos + 1]) != 0)) pos += unit;
      if (unit > size - pos) break;  // no terminator inside the block
      if (pos == start) {
        ok = true;
        break;
      }
      pos += unit;
      ++n;
    }
  }
  GlobalUnlock(drop);
  // The count is written on success only, so callers start theirs at 0.
  if (ok && count) *count = n;
  return ok;
}

HDROP ShellSource(DropRecord record) { return static_cast<HDROP>((*record)->source); }

// The pointer leads into a handle's block, so use it before any call that may move that block.
uInt32* FlagWords(DropRecord record, int32* count) {
  Handle f = (*record)->flags;
  if (!f || AZGetHandleSize(f) < 4) return nullptr;
  uInt32* words = reinterpret_cast<uInt32*>(*f);
  *count = int32(words[0]);
  return words;
}
IDataObject* OleSource(DropRecord record) { return static_cast<IDataObject*>((*record)->source); }

FORMATETC Format(CLIPFORMAT format) { return {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

bool Offers(DropRecord record, CLIPFORMAT format) {
  IDataObject* data = record ? OleSource(record) : nullptr;
  if (!data) return false;
  FORMATETC f = Format(format);
  // S_FALSE is a success code too, so the answer is compared with S_OK itself.
  return data->QueryGetData(&f) == S_OK;
}

// The global block of a format of the data object; false when it does not give one. The medium
// is released by the caller only when this answered true.
bool GetBlock(DropRecord record, CLIPFORMAT format, STGMEDIUM* medium) {
  IDataObject* data = record ? OleSource(record) : nullptr;
  if (!data) return false;
  FORMATETC f = Format(format);
  *medium = STGMEDIUM{};
  if (FAILED(data->GetData(&f, medium))) return false;
  if (medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) {
    // Released here because false tells the caller to leave the medium alone.
    ReleaseStgMedium(medium);
    return false;
  }
  return true;
}

}  // namespace

int32 DropShellHandleValid(void* drop) { return ScanShellDrop(static_cast<HGLOBAL>(drop), nullptr) ? 1 : 0; }

int32 DropCountItems(DropRecord record, int32 kind) {
  if (!record) return 0;
  // Without a file list the object counts as one item, which gives its text an item 0 to be
  // flagged on.
  if (kind == kDropOle) return DataObjHasFiles(record) ? DataObjCountFiles(record) : 1;
  if (kind != kDropShell) { DBFailure("dragdrop", __LINE__, "DropCountItems: unknown drop kind"); }
  uInt32 n = 0;
  if (!ScanShellDrop(static_cast<HGLOBAL>(ShellSource(record)), &n)) return 0;
  return int32(n);
}

int32 DropItemHasFile(DropRecord record, int32 i, int32 kind) {
  if (!record) return 0;
  if (kind == kDropOle) return DataObjHasFiles(record);
  if (kind != kDropShell || i < 0 || i >= DropCountItems(record, kind)) return 0;
  // The length excludes the terminator: 259 characters fit, 260 do not.
  UINT len = DragQueryFileA(ShellSource(record), UINT(i), nullptr, 0);
  return len > 0 && len < UINT(kDropNameMax) ? 1 : 0;
}

int32 DropItemHasText(DropRecord record, int32, int32 kind) {
  return record && kind == kDropOle ? DataObjHasText(record) : 0;
}

MgErr DropBuildItemFlags(DropRecord record, int32 kind) {
  if (!record || !(*record)->flags) return kErrBadArg;
  int32 n = DropCountItems(record, kind);
  // Three items take 16 bytes: the count at offset 0 and flag words at 4, 8 and 12.
  MG_TRY(AZSetHandleSize((*record)->flags, 4 + 4 * n));
  // Ask the source first: the flag handle is read again after every call that may allocate.
  for (int32 i = 0; i < n; ++i) {
    uInt32 f = (DropItemHasFile(record, i, kind) ? uInt32(kDropItemFile) : 0u) |
               (DropItemHasText(record, i, kind) ? uInt32(kDropItemText) : 0u);
    reinterpret_cast<uInt32*>(*(*record)->flags)[1 + i] = f;
  }
  reinterpret_cast<uInt32*>(*(*record)->flags)[0] = uInt32(n);
  return kNoErr;
}

namespace {
int32 ItemFlag(DropRecord record, int32 i, uInt32 flag, const char* what) {
  int32 n = 0;
  uInt32* words = record ? FlagWords(record, &n) : nullptr;
  if (!words || i < 0 || i >= n) {
    DBFailure("dragdrop", __LINE__, what);
    return 0;
  }
  // An item with both file and text holds 5 (4 | 1) and answers 1 to either question.
  return (words[1 + i] & flag) ? 1 : 0;
}
}  // namespace

int32 DropItemIsFile(DropRecord record, int32 i) {
  return ItemFlag(record, i, kDropItemFile, "DropItemIsFile: no such item");
}

int32 DropItemIsText(DropRecord record, int32 i) {
  return ItemFlag(record, i, kDropItemText, "DropItemIsText: no such item");
}

namespace {
// File name i of a well-formed file list into name: its length, 0 when there is no such file or
// its name does not fit (a name is refused whole rather than cut to another file's name).
UINT FileName(HDROP drop, int32 i, char* name) {
  uInt32 n = 0;
  if (!ScanShellDrop(static_cast<HGLOBAL>(drop), &n) || i < 0 || uInt32(i) >= n) return 0;
  UINT len = DragQueryFileA(drop, UINT(i), nullptr, 0);
  if (len == 0 || len >= UINT(kDropNameMax)) return 0;
  // A second length that differs from the first means the name was not copied whole.
  if (DragQueryFileA(drop, UINT(i), name, kDropNameMax) != len) return 0;
  name[len] = 0;
  return len;
}
// name must be a kDropNameMax buffer, as ResolveShortcut may write a longer target into it. Its
// answer is ignored because an unresolved name is still a usable path.
MgErr NameToPath(char* name, Path* path) {
  (void)ResolveShortcut(name);
  return FTextToPath(reinterpret_cast<const uInt8*>(name), int32(std::strlen(name)), path);
}
}  // namespace

MgErr DropGetItemPath(DropRecord record, int32 i, Path* path, int32 kind) {
  if (!record || !path) return kErrFileNotFound;
  if (kind == kDropOle) return DataObjGetFilePath(record, i, path);
  if (kind != kDropShell) return kErrFileNotFound;
  char name[kDropNameMax];
  if (!FileName(ShellSource(record), i, name)) return kErrFileNotFound;
  return NameToPath(name, path);
}

MgErr DropGetItemText(DropRecord record, int32, Handle text, int32 kind) {
  if (!record || kind != kDropOle) return kNoErr;
  return DataObjGetText(record, text);
}

Bool32 DataObjHasFiles(DropRecord record) { return Offers(record, CF_HDROP) ? 1 : 0; }

Bool32 DataObjHasText(DropRecord record) { return Offers(record, CF_TEXT) ? 1 : 0; }

int32 DataObjCountFiles(DropRecord record) {
  STGMEDIUM m;
  if (!GetBlock(record, CF_HDROP, &m)) return 0;
  uInt32 n = 0;
  if (!ScanShellDrop(m.hGlobal, &n)) n = 0;
  ReleaseStgMedium(&m);
  return int32(n);
}

MgErr DataObjGetFilePath(DropRecord record, int32 i, Path* path) {
  if (!path) return kErrFileNotFound;
  STGMEDIUM m;
  if (!GetBlock(record, CF_HDROP, &m)) return kErrMemFull;
  char name[kDropNameMax];
  const UINT len = FileName(static_cast<HDROP>(m.hGlobal), i, name);
  // The name has been copied out, so the block can go before the path is built.
  ReleaseStgMedium(&m);
  if (!len) return kErrFileNotFound;
  return NameToPath(name, path);
}

MgErr DataObjGetText(DropRecord record, Handle text) {
  if (!text) return kErrMemFull;
  STGMEDIUM m;
  if (!GetBlock(record, CF_TEXT, &m)) return kErrMemFull;
  // Text from another program is read no further than its block: a block without a terminator
  // ends the text.
  MgErr err = kErrMemFull;
  const SIZE_T size = GlobalSize(m.hGlobal);
  const char* p = static_cast<const char*>(GlobalLock(m.hGlobal));
  // The size limit keeps n + 4 within int32.
  if (p && size < 0x7FFFFFF0) {
    const int32 n = int32(strnlen(p, size));
    if (AZSetHandleSize(text, n + 4) == kNoErr) {
      std::memcpy(*text + 4, p, size_t(n));
      err = kNoErr;
    }
  }
  if (p) GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  if (err != kNoErr) return err;
  // Line ends are normalized before the length is stored, as that can shrink the text: "a", CR,
  // LF, "b" fills 8 bytes with its length word, then 7, and the length becomes 3.
  if (TextNormalizeEOL(text, 4, 1) != kNoErr) return kErrMemFull;
  *reinterpret_cast<int32*>(*text) = AZGetHandleSize(text) - 4;
  return kNoErr;
}

}  // extern "C"
