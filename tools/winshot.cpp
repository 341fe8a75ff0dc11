// Waits for a top-level window with the given title and saves its client area as a 24-bit BMP:
//   qxwinshot.exe TITLE OUT.bmp [TIMEOUT_MS [DELAY_MS]]
// DELAY_MS (default 700, time for the first paint) passes between the window's showing and the
// picture.
// Used by tools/run.sh to keep a picture of the demo's panel while the demo shows it. Exit code 0
// saved, 1 no such window in time, 2 the file could not be written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qxwinshot TITLE OUT.bmp [TIMEOUT_MS]\n");
    return 2;
  }
  const DWORD timeout = argc > 3 ? DWORD(std::strtoul(argv[3], nullptr, 10)) : 20000;
  const DWORD start = GetTickCount();
  HWND w = nullptr;
  while ((w = FindWindowA(nullptr, argv[1])) == nullptr || !IsWindowVisible(w)) {
    if (GetTickCount() - start > timeout) return 1;
    Sleep(50);
  }
  Sleep(argc > 4 ? DWORD(std::strtoul(argv[4], nullptr, 10)) : 700);
  RECT r;
  GetClientRect(w, &r);
  const int width = r.right, height = r.bottom;
  if (width <= 0 || height <= 0) return 1;
  HDC src = GetDC(w);
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, width, height, src, 0, 0, SRCCOPY);
  GdiFlush();
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + DWORD(stride) * DWORD(height);
  int rc = 2;
  if (FILE* f = std::fopen(argv[2], "wb")) {
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
              std::fwrite(bits, size_t(stride) * size_t(height), 1, f) == 1;
    rc = std::fclose(f) == 0 && ok ? 0 : 2;
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(w, src);
  return rc;
}
