// Helpers of the drawing suites: the image table for a test, stand-in window records and a
// 24-bit offscreen read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "drawport.h"
#include "testkit.h"

namespace drawtest {

// A window record that is not in the window list: enough for a port's window.
inline WindowRec** FakeWindow(uInt32 kind, uInt32 shown, uInt16 depth, void* host = nullptr) {
  WindowRec** w = reinterpret_cast<WindowRec**>(AZNewHandleClear(sizeof(WindowRec)));
  (*w)->kind = kind;
  (*w)->shown = shown;
  (*w)->depth = depth;
  (*w)->host = host;
  return w;
}
inline void FreeWindow(WindowRec** w) {
  if ((*w)->visRgn) DeleteObject(static_cast<HRGN>((*w)->visRgn));
  AZDisposeHandle(reinterpret_cast<Handle>(w));
}

// The image table for the test, freed again at its end; the port released first.
class ImageTableTest : public testing::Test {
 protected:
  void SetUp() override {
    IMgrInit(350);
    window_ = FakeWindow(wkInternal, 0, 24);
    // The port's clip region lives for the process once made: make it before counting.
    if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    gCurDrawTable = nullptr;
    IMgrFinish();
    FreeWindow(window_);
  }
  WindowRec** window_ = nullptr;
};

// The header of a 24-bit bitmap whose rows run top to bottom.
inline BITMAPINFO TopDown24Info(int32 width, int32 height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The 24-bit pixels of the current port's bitmap, rows top to bottom, as 0xRRGGBB.
inline std::vector<uInt32> ReadPort(int32 width, int32 height) {
  std::vector<uInt32> out(size_t(width * height), 0xDEADBEEF);
  HDC dc = static_cast<HDC>(gPort.dc);
  HBITMAP bm = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
  BITMAPINFO info = TopDown24Info(width, height);
  const int32 stride = (width * 3 + 3) & ~3;
  std::vector<uInt8> bytes(size_t(stride * height));
  GdiFlush();
  if (GetDIBits(dc, bm, 0, UINT(height), bytes.data(), &info, DIB_RGB_COLORS) != height) return out;
  for (int32 y = 0; y < height; ++y)
    for (int32 x = 0; x < width; ++x) {
      const uInt8* p = &bytes[size_t(y * stride + x * 3)];
      out[size_t(y * width + x)] = uInt32(p[2]) << 16 | uInt32(p[1]) << 8 | p[0];
    }
  return out;
}

inline std::string FirstAlert() { return testkit::Alerts().empty() ? std::string() : testkit::Alerts()[0]; }

// Whether an alert names the failure of source file and line.
inline bool AlertNames(const std::string& alert, const char* file, int32 line) {
  return alert.find(std::string("\"") + file + "\" line " + std::to_string(line)) != std::string::npos;
}

}  // namespace drawtest
