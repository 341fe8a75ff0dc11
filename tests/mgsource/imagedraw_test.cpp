// Drawing images and drawing into them: offscreen ports opened and closed, icon families by the
// port's depth, masks, the copies' colouring, the metafile cache, and the images.bmp sheet.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "mgsource/drawtest.h"
#include "mgsource/pixeltest.h"
#include "panelkit.h"
#include "pixmap.h"
#include "print.h"
#include "bigend.h"
#include "qxpict.h"

#include "fixtures/image_fixtures.inc"

namespace {

constexpr uInt32 kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00;

std::string Str(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

// One-bit icon rows (set for black) of a pixel function.
Handle IconRows(const std::function<bool(int, int)>& fn) {
  Handle h = AZNewHandleClear(128);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (fn(x, y)) (*h)[y * 4 + x / 8] |= uInt8(0x80 >> (x % 8));
  return h;
}
bool Ring(int x, int y) { return x >= 4 && x <= 27 && y >= 4 && y <= 27 && !(x >= 6 && x <= 25 && y >= 6 && y <= 25); }
bool Square(int x, int y) { return x >= 4 && x <= 27 && y >= 4 && y <= 27; }
bool Blob(int x, int y) { return x >= 8 && x <= 23 && y >= 10 && y <= 21; }

Handle Pixels(int32 bytes, const std::function<uInt8(int, int)>& fn, int32 perByte) {
  Handle h = AZNewHandleClear(bytes);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uInt8 v = fn(x, y);
      if (perByte == 2) (*h)[y * 16 + x / 2] |= uInt8(x % 2 ? v : v << 4);
      else (*h)[y * 32 + x] = v;
    }
  return h;
}

class ImageDrawTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    drawtest::ImageTableTest::SetUp();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    for (ImageNumber n : made_)
      if (IGetEntry(n, &scratch_)) (void)IDispose(n);
    if (ImageNumber shared = ISharedOffscreen(); shared && IGetEntry(shared, &scratch_)) (void)IDispose(shared);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_) << "host objects left";
    drawtest::ImageTableTest::TearDown();
  }
  // A bitmap port of the size and depth, filled with the colour, made current.
  ImageNumber Port(int32 w, int32 h, int32 depth, uInt32 fill) {
    Rect r{0, 0, int16(h), int16(w)};
    ImageNumber n = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, depth, &n), kNoErr);
    made_.push_back(n);
    ISetPort(n, window_);
    HBRUSH b = CreateSolidBrush(RGB(fill >> 16, (fill >> 8) & 0xFF, fill & 0xFF));
    RECT all{0, 0, w, h};
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
    return n;
  }
  ImageNumber Keep(ImageNumber n) {
    made_.push_back(n);
    return n;
  }
  ImageNumber Member(uInt16 kind, Handle data) {
    ImageNumber n = 0;
    EXPECT_EQ(INewImageOfKind(kind, uInt32(uintptr_t(data)), &n), kNoErr);
    return n;
  }
  // A family of the members given (0 absent) with the square mask.
  ImageNumber Family(bool one, bool four, bool eight) {
    ImageNumber m1 = one ? Member(ImgIcon1, IconRows(Ring)) : 0;
    ImageNumber m4 = four ? Member(ImgIcon4, Pixels(
                                                 512, [](int x, int y) { return uInt8(Ring(x, y) ? 9 : 0); }, 2))
                          : 0;
    ImageNumber m8 = eight ? Member(ImgIcon8, Pixels(
                                                  1024, [](int x, int y) { return uInt8(Ring(x, y) ? 60 : 0); }, 1))
                           : 0;
    ImageNumber mask = Member(ImgIconMask, IconRows(Square));
    ImageNumber f = 0;
    EXPECT_EQ(INewImageOfKind(ImgIconFamily, uInt32(m1) | uInt32(m4) << 16, &f), kNoErr);
    ImageEntry e;
    EXPECT_TRUE(IGetEntry(f, &e));
    e.flags = 0;
    e.data2 = uInt32(m8) | uInt32(mask) << 16;
    EXPECT_TRUE(ISetEntry(f, &e));
    return Keep(f);
  }
  pixeltest::ColorMaps maps_;
  std::vector<ImageNumber> made_;
  ImageEntry scratch_{};
  int32 objects_ = 0;
};

// ---- Icon families and masks ----

TEST_F(ImageDrawTest, AFamilyDrawsTheMemberThatSuitsThePortDepth) {
  static const struct Case {
    bool one, four, eight;
    int32 depth;
    uInt16 expected;
    // clang-format off
  } kCases[] = {
      {true, false, false, 8, ImgIcon1},   // only a one-bit member: drawn on an eight-bit port
      {true, false, true, 4, ImgIcon8},    // no four-bit member on a four-bit port: the eight-bit one
      {true, true, true, 4, ImgIcon4},  {true, true, true, 8, ImgIcon8},  {true, true, true, 24, ImgIcon8},
      {true, true, false, 8, ImgIcon4},  {true, true, true, 1, ImgIcon1},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " expects kind " + std::to_string(c.expected));
    ImageNumber fam = Family(c.one, c.four, c.eight);
    ImageEntry e;
    ASSERT_TRUE(IGetEntry(fam, &e));
    const ImageNumber members[] = {0, ImageNumber(e.data1 & 0xFFFF), ImageNumber(e.data1 >> 16),
                                   ImageNumber(e.data2 & 0xFFFF)};
    Rect dst{0, 0, 32, 32};
    // The member alone, through the same mask, on a port of its own.
    const uInt32 fill = c.depth == 1 ? kWhite : kBlue;
    ImageNumber ref = Port(32, 32, c.depth, fill);
    ImageNumber member = members[c.expected];
    ImageNumber alone = 0;
    ASSERT_EQ(
        INewImageOfKind(ImgIconFamily,
                        uInt32(c.expected == ImgIcon1 ? member : 0) | uInt32(c.expected == ImgIcon4 ? member : 0) << 16,
                        &alone),
        kNoErr);
    ImageEntry ae;
    ASSERT_TRUE(IGetEntry(alone, &ae));
    ae.flags = 0;
    ae.data2 = uInt32(c.expected == ImgIcon8 ? member : 0) | uInt32(e.data2 >> 16) << 16;
    if (c.expected != ImgIcon1) ae.data1 |= members[ImgIcon1];
    ASSERT_TRUE(ISetEntry(alone, &ae));
    (void)IDraw(alone, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
    const std::vector<uInt32> want = drawtest::ReadPort(32, 32);
    ImageEntry clear = ae;
    clear.data1 = clear.data2 = 0;
    ASSERT_TRUE(ISetEntry(alone, &clear));  // the members stay the family's
    ASSERT_EQ(IDispose(alone), kNoErr);
    Port(32, 32, c.depth, fill);
    (void)IDraw(fam, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
    const std::vector<uInt32> got = drawtest::ReadPort(32, 32);
    EXPECT_EQ(got, want);
    // Outside the mask the port shows through; on the ring the member's ink.
    EXPECT_EQ(got[0], want[0]);
    EXPECT_NE(got[5 * 32 + 5], got[0]);
    (void)ref;
  }
}

TEST_F(ImageDrawTest, MaskHitsNeverTakeRowOrColumnZero) {
  ImageNumber fam = Family(true, false, false);
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(fam, &e));
  // A mask with every bit set but one hole at (16, 16).
  Handle all = AZNewHandle(128);
  memset(*all, 0xFF, 128);
  (*all)[16 * 4 + 2] = 0x7F;
  ImageNumber mask = Member(ImgIconMask, all);
  ImageNumber oldMask = ImageNumber(e.data2 >> 16);
  e.data2 = (e.data2 & 0xFFFF) | uInt32(mask) << 16;
  ASSERT_TRUE(ISetEntry(fam, &e));
  Keep(oldMask);
  static const struct Case {
    int16 h, v;
    bool withRect;
    Rect r;
    int32 hit;
    // clang-format off
  } kCases[] = {
      {0, 0, false, {}, 0},     {1, 1, false, {}, 1},    {0, 5, false, {}, 0},   {5, 0, false, {}, 0},
      {31, 31, false, {}, 1},   {32, 5, false, {}, 0},   {16, 16, false, {}, 0}, {17, 16, false, {}, 1},
      {12, 22, true, {20, 10, 52, 42}, 1}, {10, 20, true, {20, 10, 52, 42}, 0},  // (0, 0) of a moved rect
      {12, 22, true, {20, 10, 84, 74}, 1}, {11, 21, true, {20, 10, 84, 74}, 0},  // 64 x 64: halved to 0
      {42, 52, true, {20, 10, 84, 74}, 0},                                       // (16, 16) scaled: the hole
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.h) + "," + std::to_string(c.v));
    EXPECT_EQ(IPtInImage(Point{c.v, c.h}, fam, c.withRect ? &c.r : nullptr), c.hit);
  }
  // Without a mask: the rectangle (or the bounds) decides.
  ImageNumber bm = 0;
  Rect br{0, 0, 10, 10};
  ASSERT_EQ(INewOffscreen(window_, &br, 24, &bm), kNoErr);
  Keep(bm);
  EXPECT_EQ(IPtInImage(Point{0, 0}, bm, nullptr), 1);
  EXPECT_EQ(IPtInImage(Point{10, 10}, bm, nullptr), 0);
}

TEST_F(ImageDrawTest, MaskBoundsAreTightScaledAndClipped) {
  ImageNumber fam = Family(true, false, false);
  Rect out{};
  ASSERT_EQ(IGetMaskBounds(fam, nullptr, nullptr, &out), kNoErr);
  EXPECT_EQ(Str(out), "4,4,28,28");
  Rect r64{10, 20, 74, 84};
  ASSERT_EQ(IGetMaskBounds(fam, &r64, nullptr, &out), kNoErr);
  EXPECT_EQ(Str(out), "18,28,66,76");
  Rect clip{0, 0, 40, 50};
  ASSERT_EQ(IGetMaskBounds(fam, &r64, &clip, &out), kNoErr);
  EXPECT_EQ(Str(out), "18,28,40,50");
  ImageNumber icon = Keep(Member(ImgIcon1, IconRows(Ring)));
  EXPECT_EQ(IGetMaskBounds(icon, nullptr, nullptr, &out), kErrGeneric);
}

TEST_F(ImageDrawTest, ABuiltMaskKeepsAnEnclosedHoleOpaque) {
  ImageNumber one = Keep(Member(ImgIcon1, IconRows(Ring)));
  // An eight-bit member with ink outside the ring: that pixel is not background.
  ImageNumber eight =
      Keep(Member(ImgIcon8, Pixels(
                                1024, [](int x, int y) { return uInt8(x == 1 && y == 1 ? 7 : 0); }, 1)));
  ImageNumber mask = Keep(IMakeIconMask(one, 0, eight));
  ASSERT_NE(mask, 0);
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(mask, &e));
  EXPECT_EQ(e.kind, ImgIconMask);
  EXPECT_EQ(e.flags, ImgOwnsData);
  EXPECT_EQ(e.data2, 0u);
  const uInt8* m = reinterpret_cast<const uInt8*>(*reinterpret_cast<Handle>(uintptr_t(e.data1)));
  auto bit = [m](int x, int y) { return (m[y * 4 + x / 8] >> (7 - x % 8)) & 1; };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int want = Square(x, y) || (x == 1 && y == 1) ? 1 : 0;
      ASSERT_EQ(bit(x, y), want) << x << "," << y;
    }
  // Without a one-bit member every bit stays set.
  ImageNumber full = Keep(IMakeIconMask(0, 0, eight));
  ASSERT_TRUE(IGetEntry(full, &e));
  m = reinterpret_cast<const uInt8*>(*reinterpret_cast<Handle>(uintptr_t(e.data1)));
  for (int i = 0; i < 128; ++i) ASSERT_EQ(m[i], 0xFF);
}

TEST_F(ImageDrawTest, SolidityAndTheCoverageMask) {
  Port(40, 40, 24, kWhite);
  ImageNumber bm = 0;
  Rect r{0, 0, 32, 32};
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &bm), kNoErr);
  Keep(bm);
  Handle mask = nullptr;
  int32 opaque = -1;
  ASSERT_EQ(IIsSolid(bm, &r, kBlack, kWhite, kBlack, kWhite, &mask, &opaque), kNoErr);
  EXPECT_EQ(opaque, 1);
  EXPECT_EQ(mask, nullptr);
  // The family covers its square mask only: not opaque, the mask is the square.
  ImageNumber fam = Family(true, false, false);
  ASSERT_EQ(IIsSolid(fam, &r, kBlack, kWhite, kBlack, kWhite, &mask, &opaque), kNoErr);
  EXPECT_EQ(opaque, 0);
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(AZGetHandleSize(mask), 32 * 4);
  const uInt8* m = reinterpret_cast<const uInt8*>(*mask);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ((m[y * 4 + x / 8] >> (7 - x % 8)) & 1, Square(x, y) ? 1 : 0) << x << "," << y;
  ASSERT_EQ(AZDisposeHandle(mask), kNoErr);
  // Without a mask out and both colours transparent nothing is asked; an empty rect neither.
  opaque = -1;
  EXPECT_EQ(IIsSolid(fam, &r, kTransparent, kTransparent, kBlack, kWhite, nullptr, &opaque), kNoErr);
  EXPECT_EQ(opaque, 0);
  Rect empty{5, 5, 5, 9};
  EXPECT_EQ(IIsSolid(fam, &empty, kBlack, kWhite, kBlack, kWhite, nullptr, &opaque), kNoErr);
  EXPECT_EQ(opaque, 0);
}

// ---- The copies' colours ----

TEST_F(ImageDrawTest, AOneBitSourceIsColouredOverEveryBack) {
  static const struct Case {
    const char* what;
    uInt32 fore, back;
  } kCases[] = {
      {"opaque white back", kRed, kWhite},
      {"coloured back", kRed, kGreen},
      {"transparent back", kRed, kTransparent},
      {"transparent fore", kTransparent, kGreen},
  };
  ImageNumber blob = Keep(Member(ImgIcon1, IconRows(Blob)));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Port(32, 32, 24, kBlue);
    Rect dst{0, 0, 32, 32};
    (void)IDraw(blob, nullptr, &dst, c.fore, c.back, kBlack, kWhite);
    const std::vector<uInt32> px = drawtest::ReadPort(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uInt32 want = Blob(x, y) ? c.fore : c.back;
        if (want == kTransparent) want = kBlue;
        ASSERT_EQ(px[size_t(y * 32 + x)], want) << x << "," << y;
      }
  }
}

TEST_F(ImageDrawTest, TheFourPassCopyMatchesTheMaskedCopy) {
  ImageNumber fam = Family(true, false, true);
  static const struct Case {
    int32 depth;
    uInt32 fore, back;
    Rect dst;
  } kCases[] = {
      {24, kRed, kGreen, {0, 0, 32, 32}},
      {24, kBlack, kWhite, {0, 0, 32, 32}},
      {8, kBlack, kWhite, {0, 0, 32, 32}},
      {1, kBlack, kWhite, {0, 0, 32, 32}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.depth);
    std::vector<uInt32> results[2];
    for (int32 nonNT = 0; nonNT < 2; ++nonNT) {
      ISetForceNonNT(nonNT);
      Port(32, 32, c.depth, c.depth == 1 ? kWhite : kBlue);
      Rect d = c.dst;
      (void)IDraw(fam, nullptr, &d, c.fore, c.back, kBlack, kWhite);
      results[nonNT] = drawtest::ReadPort(32, 32);
    }
    ISetForceNonNT(0);
    EXPECT_EQ(results[0], results[1]);
    // Mask-clear pixels show the port's own colour.
    EXPECT_EQ(results[0][0], results[0][1]);
    EXPECT_NE(results[0][5 * 32 + 5], results[0][0]);
  }
  // A one-bit member drawn over a coloured back on a colour port: the exact pixel set.
  ImageNumber one = Family(true, false, false);
  for (int32 nonNT = 0; nonNT < 2; ++nonNT) {
    ISetForceNonNT(nonNT);
    Port(32, 32, 24, kBlue);
    Rect d{0, 0, 32, 32};
    (void)IDraw(one, nullptr, &d, kRed, kGreen, kBlack, kWhite);
    const std::vector<uInt32> px = drawtest::ReadPort(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(px[size_t(y * 32 + x)], !Square(x, y) ? kBlue : Ring(x, y) ? kRed : kGreen) << x << "," << y;
  }
  ISetForceNonNT(0);
}

TEST_F(ImageDrawTest, ThePaletteChangedModeDrawsTheSamePixels) {
  ImageNumber fam = Family(true, false, true);
  ImageNumber blob = Keep(Member(ImgIcon1, IconRows(Blob)));
  std::vector<uInt32> results[2];
  for (int32 mode = 0; mode < 2; ++mode) {
    ISetPaletteChanged(mode);
    Port(64, 32, 24, kBlue);
    Rect a{0, 0, 32, 32}, b{0, 32, 32, 64};
    (void)IDraw(fam, nullptr, &a, kBlack, kWhite, kBlack, kWhite);
    (void)IDraw(blob, nullptr, &b, kRed, kGreen, kBlack, kWhite);
    results[mode] = drawtest::ReadPort(64, 32);
  }
  ISetPaletteChanged(0);
  EXPECT_EQ(results[0], results[1]);
}

// ---- Ports opened and closed ----

TEST_F(ImageDrawTest, OpenAndCloseNestAndRestoreThePort) {
  ImageNumber outer = Port(20, 20, 24, kWhite);
  Rect clip{2, 2, 10, 10};
  (void)DSetClip(&clip);
  ImageNumber inner = 0, pict = 0;
  Rect ir{100, 50, 110, 60};
  ASSERT_EQ(INewOffscreen(window_, &ir, 24, &inner), kNoErr);
  Keep(inner);
  Rect pr{0, 0, 10, 10};
  pict = Keep(panelkit::NewPicture(pr));
  SavedPort a{}, b{};
  ASSERT_EQ(IOpen(inner, &a), kNoErr);
  EXPECT_EQ(gPort.image, inner);
  EXPECT_EQ(gPort.originH, 50);
  EXPECT_EQ(gPort.originV, 100);
  ASSERT_EQ(IOpen(pict, &b), kNoErr);
  EXPECT_TRUE(gPort.recording);
  Rect box{1, 1, 5, 5};
  (void)DPaintRect(&box);
  EXPECT_EQ(IClose(pict, &b), ImgBitmap);
  EXPECT_EQ(gPort.image, inner);
  EXPECT_FALSE(panelkit::DecodePict(reinterpret_cast<Handle>(uintptr_t([&] {
                 ImageEntry e;
                 (void)IGetEntry(pict, &e);
                 return e.data1;
               }())))
                   .empty());
  EXPECT_EQ(IClose(inner, &a), ImgBitmap);
  EXPECT_EQ(gPort.image, outer);
  EXPECT_EQ(gPort.originH, 0);
  EXPECT_EQ(Str(gPort.clipRect), Str(clip));
  // Opened again, the picture drops what it recorded.
  ASSERT_EQ(IOpen(pict, &b), kNoErr);
  EXPECT_EQ(IClose(pict, &b), ImgBitmap);
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(pict, &e));
  EXPECT_TRUE(panelkit::DecodePict(reinterpret_cast<Handle>(uintptr_t(e.data1))).empty());
  // A PostScript page opens as the port; without a spool its page start fails with 35.
  ImageNumber page = 0;
  ASSERT_EQ(INewPSImage(window_, 8, 0, &page, 0), kNoErr);
  Keep(page);
  ASSERT_EQ(IOpen(page, &a), kNoErr);
  EXPECT_EQ(gPort.image, page);
  EXPECT_EQ(gCurDrawTable, &gPSDrawTable);
  EXPECT_EQ(PLastError(), kErrPrintGeneric);
  EXPECT_EQ(IClose(page, &a), ImgBitmap);
  EXPECT_EQ(gPort.image, outer);
  PSetLastError(kNoErr);
}

TEST_F(ImageDrawTest, TheSharedOffscreenIsCopiedOnlyAtTheOutermostEnd) {
  ImageNumber win = Port(40, 40, 24, kWhite);
  for (int32 copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    Rect all{0, 0, 40, 40}, inner{5, 5, 30, 30};
    WSavedClip c1{}, c2{};
    ASSERT_EQ(IBeginOffscreen(&all, &c1), kNoErr);
    EXPECT_NE(gPort.image, win);
    EXPECT_EQ(IOffscreenNesting(), 1);
    ASSERT_EQ(IBeginOffscreen(&inner, &c2), kNoErr);
    IClearImage(gPort.image);
    (void)DSelectNormPen(kRed, kBlack);
    Rect paint{0, 0, 40, 40};
    (void)DSetClip(&inner);
    (void)DPaintRect(&paint);
    IEndOffscreen(&c2, copy);
    EXPECT_NE(gPort.image, win);
    IEndOffscreen(&c1, copy);
    EXPECT_EQ(gPort.image, win);
    const std::vector<uInt32> px = drawtest::ReadPort(40, 40);
    EXPECT_EQ(px[10 * 40 + 10], copy ? kRed : kWhite);
    EXPECT_EQ(px[2 * 40 + 2], kWhite);
  }
}

// The copy context keeps the last source of a plain copy selected; every other use of that
// source still finds it free: its handle handed out, opened as a port, copied stretched, disposed.
TEST_F(ImageDrawTest, ACopysSourceLeftSelectedIsFreeForEveryOtherUse) {
  const auto source = [&](uInt32 fill) {
    Rect r{0, 0, 10, 10};
    ImageNumber n = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, 24, &n), kNoErr);
    SavedPort sp{};
    EXPECT_EQ(IOpen(n, &sp), kNoErr);
    (void)DSelectNormPen(fill, fill);
    (void)DPaintRect(&r);
    (void)IClose(n, &sp);
    return n;
  };
  const auto host = [](ImageNumber n) {
    ImageEntry e{};
    EXPECT_TRUE(IGetEntry(n, &e));
    return reinterpret_cast<HGDIOBJ>(uintptr_t(e.data2));
  };
  const auto copy = [](ImageNumber n, int16 left, int16 right) {
    Rect from{0, 0, 10, int16(right - left)}, to{0, left, 10, right};
    (void)IDraw(n, &from, &to, kBlack, kWhite, kBlack, kWhite);
  };
  Port(40, 10, 24, kWhite);
  ImageNumber red = source(kRed), blue = source(kBlue);
  (void)DSelectNormPen(kGreen, kGreen);  // the pens drawn with below are made before the count
  HGDIOBJ redBits = host(red), blueBits = host(blue);
  const int32 objects = DHostObjectCount();
  copy(red, 0, 5);
  copy(red, 5, 10);
  // The handle handed out selects into a context of the caller's (a bitmap goes in one at a time).
  HDC mine = CreateCompatibleDC(nullptr);
  HGDIOBJ was = SelectObject(mine, host(red));
  EXPECT_NE(was, nullptr);
  if (was) SelectObject(mine, was);
  DeleteDC(mine);
  copy(red, 0, 5);
  // Opened as a port: the open selects it into the port's context.
  SavedPort sp{};
  ASSERT_EQ(IOpen(red, &sp), kNoErr);
  Rect left{0, 0, 10, 3};
  (void)DSelectNormPen(kGreen, kGreen);
  (void)DPaintRect(&left);
  (void)IClose(red, &sp);
  copy(red, 10, 20);
  copy(blue, 20, 25);
  // Disposed right after its copy: its host bitmap is deleted there and then.
  EXPECT_EQ(IDispose(blue), kNoErr);
  EXPECT_EQ(GetObjectType(blueBits), 0u);
  copy(red, 25, 30);
  // Stretched (five columns onto three): that copy selects the source into a context of its own.
  Rect from{0, 5, 10, 10}, to{0, 30, 10, 33};
  (void)IDraw(red, &from, &to, kBlack, kWhite, kBlack, kWhite);
  copy(red, 33, 40);
  EXPECT_EQ(IDispose(red), kNoErr);
  EXPECT_EQ(GetObjectType(redBits), 0u);
  const std::vector<uInt32> px = drawtest::ReadPort(40, 10);
  std::string row;
  for (int32 x = 0; x < 40; ++x) {
    const uInt32 c = px[size_t(5 * 40 + x)];
    row += c == kRed ? 'r' : c == kBlue ? 'b' : c == kGreen ? 'g' : '?';
  }
  EXPECT_EQ(row, "rrrrrrrrrrgggrrrrrrrbbbbbgggrrrrrgggrrrr");
  // The two source bitmaps are gone, nothing else was made or kept.
  EXPECT_EQ(DHostObjectCount(), objects - 2);
}

// ---- Metafiles ----

HENHMETAFILE FixtureEMF() { return SetEnhMetaFileBits(sizeof kImageFix_emf, kImageFix_emf); }

TEST_F(ImageDrawTest, MetafilesAreCachedOncePerSizeAndSwept) {
  Port(100, 60, 24, kBlue);
  ImageNumber mf = 0;
  ASSERT_EQ(INewMetaFileImage(window_, 0, FixtureEMF(), &mf, nullptr), kNoErr);
  Keep(mf);
  Rect a{0, 0, 40, 40}, b{0, 50, 60, 110};
  (void)IDraw(mf, nullptr, &a, kBlack, kWhite, kBlack, kWhite);
  (void)IDraw(mf, nullptr, &a, kBlack, kWhite, kBlack, kWhite);
  EXPECT_EQ(IMetaCacheCount(), 1);
  (void)IDraw(mf, nullptr, &b, kBlack, kWhite, kBlack, kWhite);
  EXPECT_EQ(IMetaCacheCount(), 2);
  // The drawing covers its middle only: the rest shows the port (the coverage mask).
  const std::vector<uInt32> px = drawtest::ReadPort(100, 60);
  EXPECT_EQ(px[20 * 100 + 20], kRed);
  EXPECT_EQ(px[2 * 100 + 2], kBlue);
  EXPECT_EQ(px[30 * 100 + 80], kRed);
  EXPECT_EQ(px[2 * 100 + 52], kBlue);
  // Draws 4 to 101 of size a; the 102nd sweeps (keeping both), then 101 of a and a sweep drop b.
  for (int i = 0; i < 98; ++i) (void)IDraw(mf, nullptr, &a, kBlack, kWhite, kBlack, kWhite);
  (void)IDraw(mf, nullptr, &a, kBlack, kWhite, kBlack, kWhite);
  EXPECT_EQ(IMetaCacheCount(), 2);
  for (int i = 0; i < 101; ++i) (void)IDraw(mf, nullptr, &a, kBlack, kWhite, kBlack, kWhite);
  EXPECT_EQ(IMetaCacheCount(), 2);
  (void)IDraw(mf, nullptr, &a, kBlack, kWhite, kBlack, kWhite);
  EXPECT_EQ(IMetaCacheCount(), 1);
  // Disposing the metafile drops its entries.
  ASSERT_EQ(IDispose(mf), kNoErr);
  EXPECT_EQ(IMetaCacheCount(), 0);
}

TEST_F(ImageDrawTest, AMetafileRecordedThroughItsPortDrawsWhatWasRecorded) {
  Port(40, 40, 24, kWhite);
  ImageNumber mf = 0;
  Rect rec{0, 0, 19, 19};
  ASSERT_EQ(INewMetaFileImage(window_, 0, nullptr, &mf, &rec), kNoErr);
  Keep(mf);
  SavedPort sp{};
  ASSERT_EQ(IOpen(mf, &sp), kNoErr);
  (void)DSelectNormPen(kGreen, kBlack);
  Rect box{0, 0, 20, 20};
  (void)DPaintRect(&box);
  EXPECT_EQ(IClose(mf, &sp), ImgBitmap);
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(mf, &e));
  ASSERT_NE(e.data1, 0u);
  Rect dst{10, 10, 30, 30};
  ISetMetaCacheEnabled(0);
  (void)IDraw(mf, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
  ISetMetaCacheEnabled(1);
  const std::vector<uInt32> px = drawtest::ReadPort(40, 40);
  EXPECT_EQ(px[20 * 40 + 20], kGreen);
  EXPECT_EQ(px[5 * 40 + 5], kWhite);
}

// ---- Pictures, sub-images and the sheet ----

TEST_F(ImageDrawTest, SubImagesAndStretchedPicturesLandOnTheirExactExtents) {
  ImageNumber big = 0;
  Rect br{0, 0, 20, 40};
  Port(120, 60, 24, kWhite);
  ASSERT_EQ(INewOffscreen(window_, &br, 24, &big), kNoErr);
  Keep(big);
  {
    SavedPort sp{};
    ASSERT_EQ(IOpen(big, &sp), kNoErr);
    IClearImage(big);
    (void)DSelectNormPen(kRed, kBlack);
    Rect left{0, 0, 20, 20};
    (void)DPaintRect(&left);
    (void)IClose(big, &sp);
  }
  // The sub-image of the right half is white; of the left half red.
  ImageNumber sub = 0;
  Rect sr{0, 0, 20, 20};
  ASSERT_EQ(INewSubImage(big, &sr, &sub), kNoErr);
  Keep(sub);
  Rect to{30, 70, 50, 90};
  (void)IDraw(sub, nullptr, &to, kBlack, kWhite, kBlack, kWhite);
  // A picture of one rectangle stretched three times.
  Rect pb{0, 0, 10, 10};
  ImageNumber pict = Keep(panelkit::NewPicture(pb));
  {
    SavedPort sp{};
    ASSERT_EQ(IOpen(pict, &sp), kNoErr);
    (void)DSelectNormPen(kBlue, kBlack);
    Rect r{2, 2, 8, 8};
    (void)DPaintRect(&r);
    (void)IClose(pict, &sp);
  }
  Rect stretched{0, 0, 30, 30};
  (void)IDraw(pict, nullptr, &stretched, kBlack, kWhite, kBlack, kWhite);
  const std::vector<uInt32> px = drawtest::ReadPort(120, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      uInt32 want = kWhite;
      if (x >= 70 && x < 90 && y >= 30 && y < 50) want = kRed;
      if (x >= 6 && x < 24 && y >= 6 && y < 24) want = kBlue;
      ASSERT_EQ(px[size_t(y * 120 + x)], want) << x << "," << y;
    }
}

TEST_F(ImageDrawTest, ImagesSheet) {
  const int32 w = 300, h = 120;
  ImageNumber sheet = Port(w, h, 24, kWhite);
  // A pattern under everything: two-pixel stripes of grey.
  for (int y = 0; y < h; y += 4) {
    Rect stripe{int16(y), 0, int16(y + 2), int16(w)};
    (void)DSelectNormPen(0xC0C0C0, kBlack);
    (void)DPaintRect(&stripe);
  }
  // One family at four port depths: each drawn on its own offscreen, then copied in.
  const int32 depths[] = {1, 4, 8, 24};
  ImageNumber fam = Family(true, true, true);
  for (int32 i = 0; i < 4; ++i) {
    ImageNumber off = 0;
    Rect r{0, 0, 32, 32};
    ASSERT_EQ(INewOffscreen(window_, &r, depths[i], &off), kNoErr);
    Keep(off);
    SavedPort sp{};
    ASSERT_EQ(IOpen(off, &sp), kNoErr);
    IClearImage(off);
    (void)IDraw(fam, nullptr, &r, kBlack, kWhite, kBlack, kWhite);
    (void)IClose(off, &sp);
    Rect to{4, int16(4 + 40 * i), 36, int16(36 + 40 * i)};
    (void)IDraw(off, nullptr, &to, kBlack, kWhite, kBlack, kWhite);
  }
  // Masked over the pattern, twice the size.
  Rect masked{44, 4, 108, 68};
  (void)IDraw(fam, nullptr, &masked, kBlack, kWhite, kBlack, kWhite);
  // Sub-images of a bitmap resource; a metafile; a stretched picture.
  ImageNumber bmap = 0;
  {
    RsrcRefnum r = 0;
    Handle image = nullptr;
    ASSERT_EQ(AZPtrToHandle(kImageFix_resources, &image, int32(sizeof kImageFix_resources)), kNoErr);
    ASSERT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &r, nullptr, nullptr, image), kNoErr);
    ASSERT_EQ(IGetResImage(r, ImgBitmap, 128, &bmap, 1), kNoErr);
    Keep(bmap);
    ASSERT_EQ(RCloseFile(r), kNoErr);
  }
  for (int32 i = 0; i < 2; ++i) {
    ImageNumber sub = 0;
    Rect sr{0, int16(10 * i), 10, int16(10 + 10 * i)};
    ASSERT_EQ(INewSubImage(bmap, &sr, &sub), kNoErr);
    Keep(sub);
    Rect to{44, int16(80 + 34 * i), 74, int16(110 + 34 * i)};
    (void)IDraw(sub, nullptr, &to, kRed, kWhite, kBlack, kWhite);
  }
  ImageNumber mf = 0;
  ASSERT_EQ(INewMetaFileImage(window_, 0, FixtureEMF(), &mf, nullptr), kNoErr);
  Keep(mf);
  Rect mr{44, 160, 104, 220};
  (void)IDraw(mf, nullptr, &mr, kBlack, kWhite, kBlack, kWhite);
  Rect pb{0, 0, 10, 10};
  ImageNumber pict = Keep(panelkit::NewPicture(pb));
  {
    SavedPort sp{};
    ASSERT_EQ(IOpen(pict, &sp), kNoErr);
    (void)DSelectNormPen(kBlue, kBlack);
    Rect r{2, 2, 8, 8};
    (void)DPaintRect(&r);
    (void)DSelectNormPen(kRed, kBlack);
    Rect f{0, 0, 10, 10};
    (void)DFrameRect(&f);
    (void)IClose(pict, &sp);
  }
  Rect pr{44, 230, 104, 290};
  (void)IDraw(pict, nullptr, &pr, kBlack, kWhite, kBlack, kWhite);
  const std::vector<uInt32> px = drawtest::ReadPort(w, h);
  // Mask-clear pixels of the masked family show the pattern: row 44 a stripe, row 46 white.
  EXPECT_EQ(px[size_t(44 * w + 5)], 0xC0C0C0u);
  EXPECT_EQ(px[size_t(46 * w + 5)], kWhite);
  // The metafile's mask: the frame's corner shows the pattern, its middle is red.
  EXPECT_EQ(px[size_t(44 * w + 161)], 0xC0C0C0u);
  EXPECT_EQ(px[size_t(74 * w + 190)], kRed);
  // The stretched picture: 60 / 10 = 6 pixels a unit, its frame on the extent's edges exactly.
  EXPECT_EQ(px[size_t(44 * w + 230)], kRed);
  EXPECT_EQ(px[size_t(103 * w + 289)], kRed);
  EXPECT_NE(px[size_t(104 * w + 290)], kRed);
  EXPECT_EQ(px[size_t(74 * w + 260)], kBlue);
  EXPECT_EQ(px[size_t(56 * w + 242)], kBlue);  // 44 + 2 * 6, 230 + 2 * 6
  EXPECT_NE(px[size_t(55 * w + 242)], kBlue);
  EXPECT_NE(px[size_t(56 * w + 241)], kBlue);
  panelkit::OffscreenDIB shot(w, h);
  BitBlt(shot.DC(), 0, 0, w, h, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
  EXPECT_TRUE(shot.Save("images"));
  (void)sheet;
}

}  // namespace

namespace {

// A picture stream of records written by hand: {u16 opcode, u32 length, data} after the length.
Handle StreamOf(const std::vector<std::vector<uInt8>>& records) {
  std::vector<uInt8> all;
  for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
  Handle h = AZNewHandleClear(int32(4 + all.size()));
  uInt32 n = uInt32(all.size());
  memcpy(*h, &n, 4);
  memcpy(*h + 4, all.data(), all.size());
  return h;
}
std::vector<uInt8> Rec(uInt16 op, const std::vector<uInt32>& words, const std::vector<uInt8>& tail = {}) {
  std::vector<uInt8> r(6 + 4 * words.size());
  BEPut16(r.data(), op);
  BEPut32(r.data() + 2, uInt32(4 * words.size() + tail.size()));
  for (size_t i = 0; i < words.size(); ++i) BEPut32(r.data() + 6 + 4 * i, words[i]);
  r.insert(r.end(), tail.begin(), tail.end());
  return r;
}

TEST_F(ImageDrawTest, RegionAndPatternRecordsReplayOnlyFromPicturesRecordedHere) {
  Rect box{2, 2, 6, 6};
  void* rgn = DNewRectRgn(&box);
  // Five marks of a full 5 x 5 pattern at (5, 15); the bounds record after the points.
  std::vector<uInt8> patt = {0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0, 0, 0, 1, 0, 5, 0, 15, 0, 0, 0, 0, 0, 20, 0, 20};
  auto records =
      std::vector<std::vector<uInt8>>{Rec(kPictOpSelectNormPen, {kRed, kBlack}),
                                      Rec(kPictOpPaintRgn, {uInt32(uintptr_t(rgn))}), Rec(kPictOpPolyPatt, {}, patt)};
  Rect bounds{0, 0, 20, 20};
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "recorded here" : "stored");
    Port(40, 40, 24, kWhite);
    ImageNumber pict = Keep(panelkit::NewPicture(bounds, StreamOf(records), live ? ImgLiveHandles : 0));
    Rect dst{0, 0, 40, 40};
    (void)IDraw(pict, nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
    const std::vector<uInt32> px = drawtest::ReadPort(40, 40);
    // The region scaled twice: (4, 4) to (12, 12).
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        bool in = live && x >= 4 && x < 12 && y >= 4 && y < 12;
        ASSERT_EQ(px[size_t(y * 40 + x)], in ? kRed : kWhite) << x << "," << y;
      }
    // The marks are stamped at the mapped point (10, 30) in every picture.
    EXPECT_EQ(px[30 * 40 + 10], kRed);
    EXPECT_EQ(px[28 * 40 + 8], kRed);
    EXPECT_EQ(px[32 * 40 + 12], kRed);
    EXPECT_EQ(px[27 * 40 + 10], kWhite);
  }
  DDisposeRgn(rgn);
}

}  // namespace

namespace {

TEST_F(ImageDrawTest, IconHostBitmapsArePurgedTwentyAtATimePastEighty) {
  Port(32, 32, 24, kWhite);
  const int32 before = IHostBitmapCount();
  std::vector<ImageNumber> icons;
  Rect dst{0, 0, 32, 32};
  for (int32 i = 0; i < 81 - before; ++i) {
    icons.push_back(Keep(Member(ImgIcon1, IconRows(Blob))));
    (void)IDraw(icons.back(), nullptr, &dst, kBlack, kWhite, kBlack, kWhite);
    if (i + 1 < 81 - before) { ASSERT_EQ(IHostBitmapCount(), before + i + 1); }
  }
  EXPECT_EQ(IHostBitmapCount(), 61);
  // The dropped bitmaps are made again from the pixels, which stay.
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(icons.front(), &e));
  EXPECT_EQ(e.data2, 0u);
  Port(32, 32, 24, kWhite);
  (void)IDraw(icons.front(), nullptr, &dst, kRed, kWhite, kBlack, kWhite);
  EXPECT_EQ(drawtest::ReadPort(32, 32)[16 * 32 + 16], kRed);
}

}  // namespace
