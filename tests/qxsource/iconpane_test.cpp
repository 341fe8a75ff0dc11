// The VI window's icon pane drawn by its pixels (black left and bottom edge, white fill, the VI's
// icon in its 32 x 32 rectangle) and the bounds of cosmetics that show an icon.
#include <gtest/gtest.h>
#include <windows.h>

#include "fpinval.h"
#include "instr.h"
#include "mgsource/drawtest.h"
#include "mgsource/pixeltest.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"

namespace {

// Counts the host objects before DMgrInit and compares after DMgrFinish, so a test that leaves a
// port, brush or image behind fails in TearDown. Tests therefore dispose what they make and
// deselect their port first.
class IconPane : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    // The base goes first, so what it creates is already in the count taken next and does not look
    // like a leak.
    drawtest::ImageTableTest::SetUp();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
  }
  void TearDown() override {
    // Also covers a test that an ASSERT ended early, with its port still selected: the graphics
    // manager is not shut down under a selected port.
    ISetPort(0, nullptr);
    DMgrFinish();
    // Compared before the base tears down, since the base's own objects were part of the first
    // count.
    EXPECT_EQ(DHostObjectCount(), objects_);
    drawtest::ImageTableTest::TearDown();
  }
  pixeltest::ColorMaps maps_;
  int32 objects_ = 0;
};

// Paints a port blue, draws the pane over it and compares all 60 x 50 pixels with a computed
// colour. Blue occurs nowhere in the expected pane, so a pixel the drawing missed, or one painted
// outside the pane, shows up.
TEST_F(IconPane, EdgesFillAndIcon) {
  const int32 w = 60, h = 50;
  Rect r{0, 0, int16(h), int16(w)};
  ImageNumber port = 0;
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &port), kNoErr);
  ISetPort(port, window_);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT all{0, 0, w, h};
  FillRect(static_cast<HDC>(gPort.dc), &all, blue);
  DeleteObject(blue);
  // The VI's icon: an 8-bit member (index 60 where x > y), all of it opaque.
  Handle pixels = AZNewHandleClear(1024);
  // One byte per pixel, row by row: 32 * 32 = 1024. The triangle is not symmetric, so an icon
  // drawn flipped or with rows and columns exchanged would fail the comparison.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) (*pixels)[y * 32 + x] = uInt8(x > y ? 60 : 0);
  Handle maskBits = AZNewHandle(128);
  // 32 rows of 4 bytes with each bit set: the mask leaves no pixel of the icon open.
  memset(*maskBits, 0xFF, 128);
  Handle oneBits = AZNewHandleClear(128);
  ImageNumber eight = 0, mask = 0, one = 0, fam = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon8, uInt32(uintptr_t(pixels)), &eight), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconMask, uInt32(uintptr_t(maskBits)), &mask), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIcon1, uInt32(uintptr_t(oneBits)), &one), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconFamily, one, &fam), kNoErr);
  ImageEntry e;
  // The entry is edited in a local variable, so nothing changes in the image table until ISetEntry
  // puts it back.
  ASSERT_TRUE(IGetEntry(fam, &e));
  e.flags = 0;
  // The low half holds the 8-bit member and the high half the mask: numbers 5 and 6 would give
  // 0x00060005. The one-bit member was already given to INewImageOfKind.
  e.data2 = uInt32(eight) | uInt32(mask) << 16;
  ASSERT_TRUE(ISetEntry(fam, &e));
  panelkit::PanelBuilder panel;
  Handle vi = AZNewHandleClear(sizeof(VIRecord));
  // The icon word is the one field set in a zeroed record. The heap's root leads the drawing to
  // the record.
  reinterpret_cast<VIRecord*>(*vi)->icon = VIIconWord(fam);
  HeapRoot(panel.heap())->vi = vi;
  // Rect runs top, left, bottom, right: a 40 x 40 pane with the 32 x 32 icon 4 pixels inside it.
  Rect pane{5, 5, 45, 45}, icon{9, 9, 41, 41};
  DrawIconPane(panel.heap(), 0, &pane, &icon);
  const std::vector<uInt32> px = drawtest::ReadPort(w, h);
  // The expected icon colours come from the palette by index, so the test does not fix their RGB
  // values.
  const uInt32 ink = DIndexToPaletteColor(60, 8), paper = DIndexToPaletteColor(0, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The later tests win: blue by default, then edge or fill, then the icon over the fill. The
      // bottom line reaches one pixel past the fill, so at x = 45 the pixel at y = 44 is black
      // while the one at y = 43 stays blue.
      uInt32 want = 0x0000FF;
      // Lines hold both end points: the left edge 5..44 down, the bottom 5..45 across.
      if ((x == 5 && y >= 5 && y <= 44) || (y == 44 && x >= 5 && x <= 45)) want = 0x000000;
      else if (x >= 6 && x < 45 && y >= 5 && y < 44) want = 0xFFFFFF;
      // Moves the pixel into the icon's own coordinates: (9, 9) is its corner with x equal to y,
      // so paper; (10, 9) is ink.
      if (x >= 9 && x < 41 && y >= 9 && y < 41) want = (x - 9) > (y - 9) ? ink : paper;
      ASSERT_EQ(px[size_t(y * w + x)], want) << x << "," << y;
    }
  panelkit::OffscreenDIB shot(w, h);
  // Copies from the current port, so it has to run before the port is deselected below.
  BitBlt(shot.DC(), 0, 0, w, h, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("icon-pane"));
  // The builder outlives this record, so the root lets go of it before it is freed.
  HeapRoot(panel.heap())->vi = nullptr;
  ASSERT_EQ(AZDisposeHandle(vi), kNoErr);
  // The port is deselected before it is disposed, so the current port never names a freed image.
  ISetPort(0, nullptr);
  ASSERT_EQ(IDispose(fam), kNoErr);
  ASSERT_EQ(IDispose(port), kNoErr);
}

TEST_F(IconPane, AnIconCosmeticIsBoundedByItsMask) {
  Handle maskBits = AZNewHandleClear(128);
  // A row is 4 bytes and the highest bit is the leftmost pixel: x = 4, y = 4 sets 0x08 in byte 16.
  // The square runs from 4 to 27 both ways, 24 pixels.
  for (int y = 4; y <= 27; ++y)
    for (int x = 4; x <= 27; ++x) (*maskBits)[y * 4 + x / 8] |= uInt8(0x80 >> (x % 8));
  ImageNumber one = 0, mask = 0, fam = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon1, uInt32(uintptr_t(AZNewHandleClear(128))), &one), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconMask, uInt32(uintptr_t(maskBits)), &mask), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgIconFamily, one, &fam), kNoErr);
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(fam, &e));
  e.flags = 0;
  // The low half stays 0: the family has a mask but no 8-bit member.
  e.data2 = uInt32(mask) << 16;
  ASSERT_TRUE(ISetEntry(fam, &e));
  panelkit::PanelBuilder p;
  ObjID c = p.AddDecoration(kClassCosmetic, {10, 20, 74, 84});
  // The image number sits in the low 16 bits of the picture word, with bit 16 set.
  PanelObj<CosmeticObject>(p.heap(), c)->picture = 0x10000u | fam;
  Rect r{};
  (void)OGetBounds(p.heap(), c, &r, 0);
  // The 32-pixel icon is stretched over 64, a factor of 2. The mask's 4 to 28 becomes 8 to 56, and
  // from the object's top 10 and left 20 that gives 18 to 66 and 28 to 76.
  EXPECT_EQ(r.top, 18);
  EXPECT_EQ(r.left, 28);
  EXPECT_EQ(r.bottom, 66);
  EXPECT_EQ(r.right, 76);
  // Any other picture: the object's rectangle.
  PanelObj<CosmeticObject>(p.heap(), c)->picture = 0x10000u | one;
  (void)OGetBounds(p.heap(), c, &r, 0);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 84);
  ASSERT_EQ(IDispose(fam), kNoErr);
}

// A family of a one-bit ring with a square mask: it covers only its square.
ImageNumber RingFamily() {
  Handle ring = AZNewHandleClear(128), mask = AZNewHandleClear(128);
  for (int y = 4; y <= 27; ++y)
    for (int x = 4; x <= 27; ++x) {
      (*mask)[y * 4 + x / 8] |= uInt8(0x80 >> (x % 8));
      // Two pixels of ink on each side, 4 and 5 and again 26 and 27. Inside them the mask is set
      // but the ink bits are clear.
      if (x < 6 || x > 25 || y < 6 || y > 25) (*ring)[y * 4 + x / 8] |= uInt8(0x80 >> (x % 8));
    }
  ImageNumber one = 0, m = 0, fam = 0;
  // EXPECT rather than ASSERT, because a fatal assertion can stand only in a function that returns
  // void.
  EXPECT_EQ(INewImageOfKind(ImgIcon1, uInt32(uintptr_t(ring)), &one), kNoErr);
  EXPECT_EQ(INewImageOfKind(ImgIconMask, uInt32(uintptr_t(mask)), &m), kNoErr);
  EXPECT_EQ(INewImageOfKind(ImgIconFamily, one, &fam), kNoErr);
  ImageEntry e;
  EXPECT_TRUE(IGetEntry(fam, &e));
  e.flags = 0;
  e.data2 = uInt32(m) << 16;
  EXPECT_TRUE(ISetEntry(fam, &e));
  return fam;
}

TEST_F(IconPane, CosmeticsAreAlikeWhenTheirPicturesDrawAlike) {
  Rect pr{0, 0, 40, 40};
  ImageNumber port = 0, solid = 0;
  ASSERT_EQ(INewOffscreen(window_, &pr, 24, &port), kNoErr);
  ISetPort(port, window_);
  Rect sr{0, 0, 32, 32};
  ASSERT_EQ(INewOffscreen(window_, &sr, 24, &solid), kNoErr);
  // Equal bits under different image numbers, so a later answer of "alike" cannot come from
  // comparing the numbers.
  const ImageNumber ring = RingFamily(), ring2 = RingFamily();
  panelkit::PanelBuilder p;
  const Rect r{0, 0, 32, 32};
  ObjID plain = p.AddDecoration(kClassCosmetic, r);
  PanelObj<CosmeticObject>(p.heap(), plain)->picture = 0x10000u | solid;
  EXPECT_EQ(CosmCheckSamePicts(p.heap(), plain), 1) << "a bitmap is one solid drawing";
  PanelObj<CosmeticObject>(p.heap(), plain)->picture = 0x10000u | ring;
  EXPECT_EQ(CosmCheckSamePicts(p.heap(), plain), 0) << "the ring covers only its square";
  // Two pictures of a MultiCosmetic: alike when they cover alike.
  ObjID multi = p.NewObject(kClassMultiCosmetic, r, int32(sizeof(MultiCosmeticObject)) + 4);
  auto* m = PanelObj<MultiCosmeticObject>(p.heap(), multi);
  // Ink and paper differ, black on white, so the families are judged with two distinct colours.
  m->cosm.foreground = 0;
  m->cosm.background = 0xFFFFFF;
  m->count = 2;
  m->pictures[0] = 0x10000u | ring;
  m->pictures[1] = 0x10000u | ring2;
  EXPECT_EQ(CosmCheckSamePicts(p.heap(), multi), 1);
  PanelObj<MultiCosmeticObject>(p.heap(), multi)->pictures[1] = 0x10000u | solid;
  EXPECT_EQ(CosmCheckSamePicts(p.heap(), multi), 0);
  EXPECT_EQ(CosmCheckPartsFlag(p.heap(), 0, multi), 0) << "a MultiCosmetic part is checked itself";
  // A count beyond the object reads only the pictures it holds: one picture is alike.
  PanelObj<MultiCosmeticObject>(p.heap(), multi)->count = 1000;
  // The ring goes back in first, as the solid picture left from the check above would make an
  // unlike pair.
  PanelObj<MultiCosmeticObject>(p.heap(), multi)->pictures[1] = 0x10000u | ring2;
  EXPECT_EQ(CosmCheckSamePicts(p.heap(), multi), 1);
  // A part no rule concerns.
  EXPECT_EQ(CosmCheckPartsFlag(p.heap(), 0, plain), 1);
  // Deselected first, as the port itself is among the images disposed next.
  ISetPort(0, nullptr);
  for (ImageNumber n : {ring, ring2, solid, port}) ASSERT_EQ(IDispose(n), kNoErr);
}

}  // namespace
