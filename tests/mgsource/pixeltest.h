// Helpers of the pixel suites: host colour maps in which every 8-bit table colour is its own host
// index and sixteen cube colours are the 4-bit host colours, and offscreen ports to draw into.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "mgsource/drawtest.h"

namespace pixeltest {

// The 4-bit host colours: sixteen entries of the 5 x 5 x 5 cube (table indexes), which map back to
// themselves.
constexpr int32 kCube4[16] = {0, 4, 20, 24, 100, 104, 120, 124, 62, 12, 2, 10, 50, 60, 112, 122};

class ColorMaps {
 public:
  ColorMaps() {
    colors4_ = AZNewHandleClear(16 * 4);
    colors8_ = AZNewHandleClear(256 * 4);
    toHost4_ = AZNewHandleClear(kFewColorEntries);
    toHost8_ = AZNewHandleClear(kColorTableEntries);
    fromHost4_ = AZNewHandleClear(16);
    fromHost8_ = AZNewHandleClear(256);
    for (int32 i = 0; i < 16; ++i) {
      reinterpret_cast<uInt32*>(*colors4_)[i] = DIndexToColor(kCube4[i], 4);
      (*toHost4_)[kCube4[i]] = uInt8(i);
      (*fromHost4_)[i] = uInt8(kCube4[i]);
    }
    for (int32 i = 0; i < 256; ++i) {
      reinterpret_cast<uInt32*>(*colors8_)[i] = i < kColorTableEntries ? DIndexToColor(i, 8) : 0;
      (*fromHost8_)[i] = uInt8(i < kColorTableEntries ? i : 0);
      if (i < kColorTableEntries) (*toHost8_)[i] = uInt8(i);
    }
    DSetHostColorMaps(colors4_, colors8_, toHost4_, toHost8_, fromHost4_, fromHost8_);
  }
  ~ColorMaps() {
    DSetHostColorMaps(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (Handle h : {colors4_, colors8_, toHost4_, toHost8_, fromHost4_, fromHost8_}) AZDisposeHandle(h);
  }
  ColorMaps(const ColorMaps&) = delete;
  ColorMaps& operator=(const ColorMaps&) = delete;

 private:
  Handle colors4_, colors8_, toHost4_, toHost8_, fromHost4_, fromHost8_;
};

// The image table, the drawing manager and the colour maps for a test; Port makes an offscreen
// of a depth, cleared white, and makes it current.
class PixelTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    for (ImageNumber n : ports_) (void)IDispose(n);
    ports_.clear();
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    ImageTableTest::TearDown();
  }
  ImageNumber Port(int32 width, int32 height, int32 depth, bool current = true) {
    Rect r{0, 0, int16(height), int16(width)};
    ImageNumber n = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, depth, &n), kNoErr);
    ports_.push_back(n);
    ISetPort(n, window_);
    IClearImage(n);
    if (!current) ISetPort(0, nullptr);
    return n;
  }
  ColorMaps maps_;
  int32 objects_ = 0;
  std::vector<ImageNumber> ports_;
};

}  // namespace pixeltest
