// Another program on the clipboard, for the clipboard tests: it puts text or a picture there, or
// reads what is there. Exit codes: 0 done, 1 nothing of the asked format, 2 the clipboard could
// not be opened, 3 a wrong command line, 4 a file could not be read or written.
// Usage:
//   qxclipclient put-text FILE   the file's bytes (NULs included) as text, one NUL after them
//   qxclipclient put-picture     a 16 x 8 bitmap only
//   qxclipclient get-text FILE   the text up to its first NUL into the file
//   qxclipclient get-picture FILE  the bitmap's width and height ("W H") into the file
//   qxclipclient hold MS EVENT   keeps the clipboard open for MS ms, the named event set once
//                                it holds it
//   qxclipclient put-text FILE MS EVENT  puts the text there, then holds the clipboard as hold
//                                does, while the change's notices are on their way
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kNone = 1, kNoClipboard = 2, kUsage = 3, kFile = 4;

// Another process may hold the clipboard for a moment: a bounded number of tries. Opened for
// a window, the clipboard is held against every other window and program; opened for none, the
// host lets another opener for no window in too.
bool Open(HWND owner = nullptr) {
  for (int i = 0; i < 100; ++i) {
    if (OpenClipboard(owner)) return true;
    Sleep(20);
  }
  return false;
}

bool ReadFileBytes(const char* path, std::vector<char>* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

bool WriteFileBytes(const char* path, const char* bytes, size_t n) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

int PutText(const char* path) {
  std::vector<char> bytes;
  if (!ReadFileBytes(path, &bytes)) return kFile;
  bytes.push_back(0);
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (g == nullptr) return kFile;
  std::memcpy(GlobalLock(g), bytes.data(), bytes.size());
  GlobalUnlock(g);
  if (!Open()) {
    GlobalFree(g);
    return kNoClipboard;
  }
  EmptyClipboard();
  if (SetClipboardData(CF_TEXT, g) == nullptr) GlobalFree(g);
  CloseClipboard();
  return 0;
}

// Keeps the clipboard open for ms after it was taken, the named event set once it is held.
int Hold(const char* ms, const char* event) {
  HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
  if (e == nullptr) return kUsage;
  HWND owner = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!Open(owner)) {
    if (owner != nullptr) DestroyWindow(owner);
    CloseHandle(e);
    return kNoClipboard;
  }
  SetEvent(e);
  CloseHandle(e);
  Sleep(DWORD(std::atoi(ms)));
  CloseClipboard();
  if (owner != nullptr) DestroyWindow(owner);
  return 0;
}

int PutPicture() {
  HDC screen = GetDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(screen, 16, 8);
  ReleaseDC(nullptr, screen);
  if (bm == nullptr) return kFile;
  if (!Open()) {
    DeleteObject(bm);
    return kNoClipboard;
  }
  EmptyClipboard();
  if (SetClipboardData(CF_BITMAP, bm) == nullptr) DeleteObject(bm);
  CloseClipboard();
  return 0;
}

int GetText(const char* path) {
  if (!Open()) return kNoClipboard;
  int result = kNone;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    const char* p = static_cast<const char*>(GlobalLock(h));
    const size_t size = GlobalSize(h);
    if (p != nullptr) {
      const size_t n = strnlen(p, size);
      result = WriteFileBytes(path, p, n) ? 0 : kFile;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return result;
}

int GetPicture(const char* path) {
  if (!Open()) return kNoClipboard;
  int result = kNone;
  if (HANDLE h = GetClipboardData(CF_BITMAP)) {
    BITMAP bm{};
    if (GetObjectA(h, sizeof bm, &bm) == sizeof bm) {
      const std::string text = std::to_string(bm.bmWidth) + " " + std::to_string(bm.bmHeight);
      result = WriteFileBytes(path, text.data(), text.size()) ? 0 : kFile;
    }
  }
  CloseClipboard();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "put-text" && argc == 3) return PutText(argv[2]);
  if (command == "put-text" && argc == 5) {
    const int put = PutText(argv[2]);
    return put != 0 ? put : Hold(argv[3], argv[4]);
  }
  if (command == "hold" && argc == 4) return Hold(argv[2], argv[3]);
  if (command == "put-picture" && argc == 2) return PutPicture();
  if (command == "get-text" && argc == 3) return GetText(argv[2]);
  if (command == "get-picture" && argc == 3) return GetPicture(argv[2]);
  return kUsage;
}
