// Pixels of a 512 x 512 24-bit bitmap read and written at its own depth: IGetBits and ISetBits
// (run-time rows, red-green-blue) against GetDIBits and SetDIBits of the same pixels (host rows).
#include <windows.h>

#include <cstdio>
#include <vector>

#include "bench.h"
#include "drawmgr.h"
#include "image.h"
#include "memory.h"
#include "pixmap.h"

namespace {

constexpr int32 kSize = 512;

// The header of the benchmark's 24-bit bitmap, rows top to bottom.
BITMAPINFO TopDownInfo() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}
ImageNumber gImage;
HBITMAP gBitmap;
std::vector<uInt8> gPixels(size_t(kSize) * kSize * 3);

void Setup() {
  if (gImage) return;
  (void)MemInit();
  IMgrInit(350);
  Rect r{0, 0, kSize, kSize};
  if (INewOffscreen(nullptr, &r, 24, &gImage) != kNoErr) return;
  ImageEntry e{};
  (void)IGetEntry(gImage, &e);
  gBitmap = reinterpret_cast<HBITMAP>(uintptr_t(e.data2));
  for (size_t i = 0; i < gPixels.size(); ++i) gPixels[i] = uInt8(i * 7);
  // The work of a call, beside the time (the same under an emulator): whole rows, each byte read
  // once and written once, reordered sixteen pixels a step where the processor has byte shuffles.
  std::printf("  pixel work a call: %d rows of %d bytes, one pass; byte shuffles %s\n", kSize, kSize * 3,
              __builtin_cpu_supports("ssse3") ? "used" : "not available (three-word steps)");
  std::fflush(stdout);
}

void RunTime(int64_t iterations) {
  Setup();
  Rect all{};
  for (int64_t i = 0; i < iterations; ++i) {
    (void)ISetBits(gImage, 0, 24, &all, kSize * 3, gPixels.data(), 0);
    int32 depth = 24, rowBytes = 0, size = 0;
    Rect r{};
    (void)IGetBits(gImage, 0, &depth, &r, &rowBytes, &size, gPixels.data(), nullptr);
  }
  bench::Sink(gPixels.data());
}

void Host(int64_t iterations) {
  Setup();
  BITMAPINFO info = TopDownInfo();
  HDC dc = GetDC(nullptr);
  for (int64_t i = 0; i < iterations; ++i) {
    SetDIBits(dc, gBitmap, 0, kSize, gPixels.data(), &info, DIB_RGB_COLORS);
    GetDIBits(dc, gBitmap, 0, kSize, gPixels.data(), &info, DIB_RGB_COLORS);
  }
  ReleaseDC(nullptr, dc);
  bench::Sink(gPixels.data());
}

}  // namespace

QX_BENCH_CASE(pixel_bits, "pixels: IGetBits+ISetBits / GetDIBits+SetDIBits, 512 x 512 x 24", RunTime, Host, 40, 1.5);

namespace {
void RunTimeGet(int64_t iterations) {
  Setup();
  for (int64_t i = 0; i < iterations; ++i) {
    int32 depth = 24, rowBytes = 0, size = 0;
    Rect r{};
    (void)IGetBits(gImage, 0, &depth, &r, &rowBytes, &size, gPixels.data(), nullptr);
  }
  bench::Sink(gPixels.data());
}
void HostGet(int64_t iterations) {
  Setup();
  BITMAPINFO info = TopDownInfo();
  HDC dc = GetDC(nullptr);
  for (int64_t i = 0; i < iterations; ++i) GetDIBits(dc, gBitmap, 0, kSize, gPixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  bench::Sink(gPixels.data());
}
}  // namespace
QX_BENCH_CASE(pixel_get, "pixels: IGetBits / GetDIBits, 512 x 512 x 24", RunTimeGet, HostGet, 40, 0);
