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
#include "memory.h"

namespace {
constexpr int32 kMaxPath = 260;   // host path limit with its terminator
constexpr int32 kWorkSize = 520;  // working buffer of ResolvePathShortcuts

bool EndsWithLnk(const char* path, size_t len) {
  if (len < 4) return false;
  const char* e = path + len - 4;
  return e[0] == '.' && (e[1] | 0x20) == 'l' && (e[2] | 0x20) == 'n' && (e[3] | 0x20) == 'k';
}
bool gOleStarted;
}  // namespace

extern "C" {

void OleStartup() {
  if (gOleStarted) return;
  HRESULT hr = OleInitialize(nullptr);
  gOleStarted = SUCCEEDED(hr);
}

void OleShutdown() {
  if (!gOleStarted) return;
  OleUninitialize();
  gOleStarted = false;
}

Bool32 OleStarted() { return gOleStarted ? 1 : 0; }

void DragDropStartHook() {}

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
    WCHAR wide[kMaxPath];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kMaxPath) > 0 &&
        SUCCEEDED(file->Load(wide, STGM_READ)) &&
        SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI)) &&
        SUCCEEDED(link->GetPath(target, kMaxPath, nullptr, 0)) && target[0] != 0) {
      target[kMaxPath - 1] = 0;
      std::memcpy(path, target, std::strlen(target) + 1);
      ok = true;
    }
  }
  if (file) file->Release();
  if (link) link->Release();
  return ok ? 1 : 0;
}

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
      if (tlen > 0 && prefix[tlen - 1] == '\\') --tlen;
      size_t rest = std::strlen(work + i);
      if (tlen + rest + 1 > size_t(kWorkSize)) return 0;
      std::memmove(work + tlen, work + i, rest + 1);
      std::memcpy(work, prefix, tlen);
      resolved = true;
      i = tlen + 1;
    } else {
      ++i;
    }
  }
  size_t wlen = std::strlen(work);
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

void WAcceptDrops(WindowRec** w, WDropHandler handler) {
  if (!w || !(*w)->host) return;
  if (handler) (*w)->dropHandler = handler;
  DragAcceptFiles(static_cast<HWND>((*w)->host), TRUE);
}

void WRefuseDrops(WindowRec** w) {
  if (!w) return;
  (*w)->dropHandler = nullptr;
  if ((*w)->host) DragAcceptFiles(static_cast<HWND>((*w)->host), FALSE);
}

MgErr DropNewRecord(DropRecord* out, void* source) {
  if (!out) return kErrBadArg;
  *out = nullptr;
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
  SIZE_T size = GlobalSize(drop);
  if (size < sizeof(DROPFILES)) return false;
  const uInt8* base = static_cast<const uInt8*>(GlobalLock(drop));
  if (!base) return false;
  DROPFILES head;
  std::memcpy(&head, base, sizeof head);
  bool ok = head.pFiles >= sizeof(DROPFILES) && head.pFiles < size;
  uInt32 n = 0;
  if (ok) {
    const SIZE_T unit = head.fWide ? 2 : 1;
    SIZE_T pos = head.pFiles;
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
  if (ok && count) *count = n;
  return ok;
}

HDROP ShellSource(DropRecord record) { return static_cast<HDROP>((*record)->source); }

uInt32* FlagWords(DropRecord record, int32* count) {
  Handle f = (*record)->flags;
  if (!f || AZGetHandleSize(f) < 4) return nullptr;
  uInt32* words = reinterpret_cast<uInt32*>(*f);
  *count = int32(words[0]);
  return words;
}
}  // namespace

int32 DropShellHandleValid(void* drop) { return ScanShellDrop(static_cast<HGLOBAL>(drop), nullptr) ? 1 : 0; }

int32 DropCountItems(DropRecord record, int32 kind) {
  if (!record) return 0;
  if (kind != kDropShell) {
    DBFailure("dragdrop", __LINE__, "DropCountItems: unknown drop kind");
  }
  uInt32 n = 0;
  if (!ScanShellDrop(static_cast<HGLOBAL>(ShellSource(record)), &n)) return 0;
  return int32(n);
}

int32 DropItemHasFile(DropRecord record, int32 i, int32 kind) {
  if (!record || kind != kDropShell || i < 0 || i >= DropCountItems(record, kind)) return 0;
  UINT len = DragQueryFileA(ShellSource(record), UINT(i), nullptr, 0);
  return len > 0 && len < UINT(kDropNameMax) ? 1 : 0;
}

int32 DropItemHasText(DropRecord, int32, int32) { return 0; }

MgErr DropBuildItemFlags(DropRecord record, int32 kind) {
  if (!record || !(*record)->flags) return kErrBadArg;
  int32 n = DropCountItems(record, kind);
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
  return (words[1 + i] & flag) ? 1 : 0;
}
}  // namespace

int32 DropItemIsFile(DropRecord record, int32 i) {
  return ItemFlag(record, i, kDropItemFile, "DropItemIsFile: no such item");
}

int32 DropItemIsText(DropRecord record, int32 i) {
  return ItemFlag(record, i, kDropItemText, "DropItemIsText: no such item");
}

MgErr DropGetItemPath(DropRecord record, int32 i, Path* path, int32 kind) {
  if (!record || !path || kind != kDropShell) return kErrFileNotFound;
  if (i < 0 || i >= DropCountItems(record, kind)) return kErrFileNotFound;
  HDROP drop = ShellSource(record);
  UINT len = DragQueryFileA(drop, UINT(i), nullptr, 0);
  // A name that does not fit is refused whole rather than cut to another file's name.
  if (len == 0 || len >= UINT(kDropNameMax)) return kErrFileNotFound;
  char name[kDropNameMax];
  if (DragQueryFileA(drop, UINT(i), name, kDropNameMax) != len) return kErrFileNotFound;
  name[len] = 0;
  (void)ResolveShortcut(name);
  return FTextToPath(reinterpret_cast<const uInt8*>(name), int32(std::strlen(name)), path);
}

}  // extern "C"
