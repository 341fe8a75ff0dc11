// The contents of rings, paths and colour ramps: the data each part receives (spy parts) and the
// pixels drawn by the control itself (the not-a-path diagonal, the ramp's swatch colour), read
// back from a 24-bit offscreen port.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "color.h"
#include "colorramp.h"
#include "drawmgr.h"
#include "filemgr.h"
#include "image.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "resource.h"
#include "scale.h"
#include "testkit.h"

namespace {

using panelkit::SpyClass;

constexpr int32 kW = 80, kH = 60;
constexpr int32 kSpyPart = 153;
constexpr uInt32 kGround = 0x808080;

// What a spy part received with oDraw, decoded by its part id.
struct Drawn {
  int16 id;
  bool data;
  std::string text;  // long-string data
  int32 word;        // 16-bit data
};

class ContentsTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    testkit::ClearAlerts();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &port_), kNoErr);
    ISetPort(port_, window_);
    RECT all{0, 0, kW, kH};
    HBRUSH b = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
    HeapRoot(p_.heap())->contentRect = Rect{0, 0, kH, kW};
    spy_.Answer(oDraw, [this](const panelkit::SpyCall& c) {
      Drawn d{ObjHdr(c.heap, c.object)->partId, c.args[0] != 0, {}, -1};
      const void* p = reinterpret_cast<const void*>(uintptr_t(c.args[0]));
      if (p != nullptr && (d.id == kPartTextDisplay || d.id == kPartText)) {
        int32 n = 0;
        std::memcpy(&n, p, 4);
        d.text.assign(static_cast<const char*>(p) + 4, size_t(n));
      } else if (p != nullptr) {
        int16 w = 0;
        std::memcpy(&w, p, 2);
        d.word = w;
      }
      drawn_.push_back(d);
      return 0;
    });
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    (void)IDispose(port_);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  ObjID Part(ObjID owner, int16 id, Rect r = Rect{10, 10, 30, 30}) { return p_.AddPart(owner, kSpyPart, id, 0, r); }
  std::vector<uInt32> Pixels() { return drawtest::ReadPort(kW, kH); }
  void Save(const char* name) {
    panelkit::OffscreenDIB shot(kW, kH);
    BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(shot.Save(name));
  }
  SpyClass spy_{kSpyPart, kClassCosmetic};
  panelkit::PanelBuilder p_;
  ImageNumber port_ = 0;
  int32 objects_ = 0;
  std::vector<Drawn> drawn_;
};

// Without a value a ring shows item 0 and the digital text "0"; parts go last to first.
TEST_F(ContentsTest, RingWithoutAValue) {
  const ObjID ring = p_.AddControl(kClassRing, Rect{0, 0, 40, 70});
  for (int32 id : {int32(kPartItemTexts), int32(kPartItemPictures), int32(kContentRectID), int32(kPartTextDisplay), 3,
                   int32(kPartRange)})
    (void)Part(ring, int16(id));
  (void)ODraw(p_.heap(), ring, nullptr, 0, kDrawNormal);
  ASSERT_EQ(drawn_.size(), 6u);
  static constexpr struct Want {
    int16 id;
    bool data;
    int32 word;
  } kWant[] = {{kPartRange, true, 0},        {3, true, 0},
               {kPartTextDisplay, true, -1}, {int16(kContentRectID), false, -1},
               {kPartItemPictures, true, 0}, {kPartItemTexts, true, 0}};
  for (size_t i = 0; i < drawn_.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn_[i].id, kWant[i].id);
    EXPECT_EQ(drawn_[i].data, kWant[i].data);
    EXPECT_EQ(drawn_[i].word, kWant[i].word);
  }
  EXPECT_EQ(drawn_[2].text, "0");
}

// The item picture is clipped to the content part inset by one (the spy paints its bounds).
TEST_F(ContentsTest, RingItemPictureClippedToTheContent) {
  spy_.Answer(oDraw, [](const panelkit::SpyCall& c) {
    if (ObjHdr(c.heap, c.object)->partId != kPartItemPictures) return 0;
    Rect r = ObjHdr(c.heap, c.object)->bounds;
    (void)DSelectNormPen(0x0000FF, 0x0000FF);
    (void)DPaintRect(&r);
    return 0;
  });
  const ObjID ring = p_.AddControl(kClassRing, Rect{0, 0, 40, 70});
  (void)Part(ring, kPartItemPictures, Rect{5, 5, 40, 60});
  (void)Part(ring, kContentRectID, Rect{10, 10, 30, 30});  // later in the list: drawn first
  (void)ODraw(p_.heap(), ring, nullptr, 0, kDrawNormal);
  const auto px = Pixels();
  for (int32 y = 0; y < kH; ++y)
    for (int32 x = 0; x < kW; ++x) {
      const bool in = x >= 11 && x < 29 && y >= 11 && y < 29;
      ASSERT_EQ(px[size_t(y * kW + x)], in ? 0x0000FFu : kGround) << x << "," << y;
    }
  // The clip is put back: a later drawing reaches the whole port.
  Rect all{0, 0, kH, kW};
  (void)DSelectNormPen(kWhite, kWhite);
  (void)DPaintRect(&all);
  EXPECT_EQ(Pixels()[0], kWhite);
}

TEST_F(ContentsTest, PathTextAndNotAPathDiagonal) {
  const ObjID path = p_.AddControl(kClassPath, Rect{0, 0, 50, 70});
  ObjHdr(p_.heap(), path)->flags |= kObjIndicator;
  (void)Part(path, kPartText, Rect{40, 0, 50, 70});
  const ObjID box = Part(path, kPartPath, Rect{10, 10, 30, 30});
  PanelObj<CosmeticObject>(p_.heap(), box)->foreground = 0xFF0000;
  Path valid = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>("C:\\a\\b"), 6, &valid), kNoErr);
  (void)ODraw(p_.heap(), path, &valid, 0, kDrawNormal);
  ASSERT_EQ(drawn_.size(), 2u);
  EXPECT_EQ(drawn_[0].word, 1);  // the indicator flag
  EXPECT_EQ(drawn_[1].text, "C:\\a\\b");
  for (uInt32 c : Pixels()) ASSERT_EQ(c, kGround);  // a valid path: no diagonal
  // Not a path: the diagonal in the part's foreground, lower left to upper right (m 20, q 5).
  drawn_.clear();
  Path bad = FNotAPath(nullptr);
  ASSERT_NE(bad, nullptr);
  (void)ODraw(p_.heap(), path, &bad, 0, kDrawNormal);
  Save("path-not-a-path");
  const auto px = Pixels();
  EXPECT_EQ(px[size_t(24 * kW + 10)], 0xFF0000u);  // the start (left, bottom - q - 1)
  int32 lastY = 99;
  for (int32 x = 0; x < kW; ++x) {
    int32 hits = 0, at = -1;
    for (int32 y = 0; y < kH; ++y)
      if (px[size_t(y * kW + x)] != kGround) {
        ASSERT_EQ(px[size_t(y * kW + x)], 0xFF0000u);
        ++hits;
        at = y;
      }
    if (x < 10 || x > 29) {
      EXPECT_EQ(hits, 0) << x;
      continue;
    }
    if (x == 29) continue;  // the end pixel is the rasteriser's to draw or not
    EXPECT_EQ(hits, 1) << x;
    EXPECT_GE(at, 15);
    EXPECT_LE(at, lastY);
    lastY = at;
  }
  EXPECT_EQ(drawn_.size(), 2u);
  // No value: the empty path's text, no diagonal.
  drawn_.clear();
  (void)ODraw(p_.heap(), path, nullptr, 0, kDrawNormal);
  ASSERT_EQ(drawn_.size(), 2u);
  EXPECT_EQ(drawn_[1].text, "");
  FDisposePath(valid);
  FDisposePath(bad);
}

// The swatch takes the colour the ramp gives the value (0.0 without a type or value).
TEST_F(ContentsTest, ColorRampSwatchAndDisplay) {
  Handle markers = DZNewHandleClear(4 + 24);
  const int32 n = 2;
  const double v0 = -1, v1 = 1;
  const uInt32 c0 = 0x000000, c1 = 0x00C8FF;
  std::memcpy(*markers, &n, 4);
  std::memcpy(*markers + 4, &v0, 8);
  std::memcpy(*markers + 12, &c0, 4);
  std::memcpy(*markers + 16, &v1, 8);
  std::memcpy(*markers + 24, &c1, 4);
  const ObjID ramp = p_.AddControl(kClassColorRamp, Rect{0, 0, 50, 70});
  const ObjID scale = p_.AddPart(ramp, kClassScale, kPartScale, 0, Rect{0, 0, 50, 10});
  PanelObj<ScaleObject>(p_.heap(), scale)->mapOffset = 64;
  auto* map = reinterpret_cast<ScaleMap*>(*GetFPDataSpace(p_.heap()) + 64);
  map->markers = markers;
  const ObjID swatch = p_.AddPart(ramp, kClassCosmetic, kPartColor, 0, Rect{10, 20, 30, 40});
  (void)Part(ramp, kPartTextDisplay);
  (void)ODraw(p_.heap(), ramp, nullptr, 0, kDrawNormal);
  const uInt32 want = ColorRampValueToColor(p_.heap(), scale, 0.0);
  EXPECT_EQ(want, 0x00647Fu);
  EXPECT_EQ(PanelObj<CosmeticObject>(p_.heap(), swatch)->background, want);
  ASSERT_EQ(drawn_.size(), 1u);
  EXPECT_EQ(drawn_[0].text, "0");
  DZDisposeHandle(markers);
}

}  // namespace
