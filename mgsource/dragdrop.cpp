// Drag and drop support of the window layer: shell shortcuts.
#include "dragdrop.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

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

}  // extern "C"
