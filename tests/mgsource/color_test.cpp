// The colour manager: table indexes with the grey refinement, conversions, 3-D edge colours,
// HSL and the default window palette.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>

#include "mgsource/drawtest.h"

namespace {

using drawtest::AlertNames;

// The application colour table as the data model describes it, built here from the cubes.
Handle BuildTable() {
  // The block is a 32-bit count followed by one pair of 32-bit colours per entry, so entry i sits
  // at words 1 + 2 * i and 2 + 2 * i. That gives the 4 + 8 * n bytes.
  Handle h = AZNewHandleClear(4 + 8 * kColorTableEntries);
  uInt32* w = reinterpret_cast<uInt32*>(*h);
  w[0] = kColorTableEntries;
  static const uInt32 l5[] = {0, 0x3F, 0x7F, 0xBF, 0xFF}, l6[] = {0, 0x33, 0x66, 0x99, 0xCC, 0xFF};
  static const uInt32 g5[] = {0x1F1F1F, 0x5F5F5F, 0x9F9F9F, 0xDFDFDF},
                      g6[] = {0x191919, 0x4C4C4C, 0x7F7F7F, 0xB2B2B2, 0xE5E5E5};
  for (int32 i = 0; i < kColorTableEntries; ++i) {
    // The 4-bit column is a 5-level cube (125 entries), then four greys, then zeros to fill the
    // rest. Index 20 has digits 0, 4, 0 in base 5 and so gives 0x00FF00.
    uInt32 few = i < 125 ? l5[i / 25] << 16 | l5[i / 5 % 5] << 8 | l5[i % 5] : i < 129 ? g5[i - 125] : 0;
    // The 8-bit column is a 6-level cube (216 entries) followed by five greys. Index 51 has digits
    // 1, 2, 3 in base 6, which gives 0x336699; index 218 is the third grey, 0x7F7F7F.
    uInt32 full = i < 216 ? l6[i / 36] << 16 | l6[i / 6 % 6] << 8 | l6[i % 6] : g6[i - 216];
    w[1 + 2 * i] = few;
    w[2 + 2 * i] = full;
  }
  return h;
}

TEST(ColorIndex, ExamplesOfThePlainCubesAndTheGreyRefinement) {
  static const struct Case {
    RGBColor color;
    int32 depth;
    int32 index;
    RGBColor exact;
    // clang-format off
  } kCases[] = {
      {0x808080, 8, 218, 0x7F7F7F},   // cube 129 moves to the extra grey below it
      {0xFFFFFF, 8, 215, 0xFFFFFF},   // corners never move
      {0x000000, 8, 0, 0x000000},
      {0x00FF00, 4, 20, 0x00FF00},
      {0x808080, 4, 62, 0x7F7F7F},    // no refinement below 8 bits
      {0x1A1A1A, 8, 216, 0x191919},   // near black: the darkest extra grey
      {0xE6E6E6, 24, 220, 0xE5E5E5},
      {0x336699, 8, 51, 0x336699},    // off the diagonal: the cube stands
      {0x1000000, 8, 0, 0x000000},    // the transparent bit is not a channel
  };
  // clang-format on
  for (const Case& c : kCases) {
    // The odd start value makes a call that leaves exact unwritten fail, even in the rows that
    // expect black.
    RGBColor exact = 0xDEADBEEF;
    EXPECT_EQ(DColorToIndex(c.color, c.depth, &exact), c.index) << std::hex << c.color << " @" << std::dec << c.depth;
    EXPECT_EQ(exact, c.exact) << std::hex << c.color;
  }
  EXPECT_EQ(DColorToIndex(0x808080, 8, nullptr), 218);
}

TEST(ColorIndex, EveryTableColourMapsToItsOwnIndex) {
  for (int32 i = 0; i < kColorTableEntries; ++i) {
    RGBColor exact = 0;
    // Table colours must be fixed points: each matches itself rather than a neighbour. This also
    // shows that no extra grey is hidden behind a cube entry or the other way round.
    EXPECT_EQ(DColorToIndex(DIndexToColor(i, 8), 8, &exact), i) << i;
    EXPECT_EQ(exact, DIndexToColor(i, 8)) << i;
  }
  // The 16-colour table's greys have no refinement to reach them: only its cube maps back.
  for (int32 i = 0; i < 125; ++i) EXPECT_EQ(DColorToIndex(DIndexToColor(i, 4), 4, nullptr), i) << i;
  // The same with the table installed.
  Handle table = BuildTable(), pal = AZNewHandleClear(4);
  ASSERT_EQ(DInstallColorTable(pal, table), kNoErr);
  for (int32 i = 0; i < kColorTableEntries; ++i) EXPECT_EQ(DColorToIndex(DIndexToColor(i, 8), 8, nullptr), i) << i;
  // The table is taken out before its handles are disposed, and later tests then start with none
  // installed.
  DRemoveColorTable();
  AZDisposeHandle(table);
  AZDisposeHandle(pal);
}

TEST(ColorIndex, ColoursOfAnIndexByDepth) {
  testkit::DebugCapture debug;
  static const struct Case {
    int32 index, depth;
    RGBColor color;
    // clang-format off
  } kCases[] = {
      {0, 1, 0x000000}, {7, 1, 0xFFFFFF}, {20, 4, 0x00FF00}, {128, 4, 0xDFDFDF},
      {218, 8, 0x7F7F7F}, {215, 24, 0xFFFFFF}, {36, 32, 0x330000}, {5, 6, 0},
  };
  // clang-format on
  for (const Case& c : kCases) EXPECT_EQ(DIndexToColor(c.index, c.depth), c.color) << c.index << " @" << c.depth;
  // Exactly one line means that the seven rows with supported depths log nothing; only depth 6
  // does, and it still returns 0. Comparing find with 0 checks the start of the line and leaves
  // its tail free.
  ASSERT_EQ(debug.Lines().size(), 1u);
  EXPECT_EQ(debug.Lines()[0].find("Weird depth (6) in DIndexToColor"), 0u) << debug.Lines()[0];
}

TEST(ColorIndex, PaletteSizesByDepth) {
  testkit::DebugCapture debug;
  testkit::ClearAlerts();
  static const struct Case {
    int32 depth;
    uInt32 size;
  } kCases[] = {{1, 2}, {2, 2}, {4, 129}, {8, 221}, {24, 221}};
  // The sizes follow from the table: 129 is the 125-colour cube plus 4 greys, and 221 is the
  // 216-colour cube plus 5 greys. Depth 2 counts as two colours, like depth 1.
  for (const Case& c : kCases) EXPECT_EQ(DPaletteSizeForDepth(c.depth), c.size) << c.depth;
  EXPECT_TRUE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  EXPECT_EQ(DPaletteSizeForDepth(16), 0u);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_TRUE(AlertNames(testkit::Alerts()[0], "color", 556)) << testkit::Alerts()[0];
  ASSERT_FALSE(debug.Lines().empty());
  EXPECT_EQ(debug.Lines()[0].find("Depth is 16 !!!"), 0u) << debug.Lines()[0];
}

TEST(ColorHost, HostIndexesAndTheDarkTest) {
  // The weights are red / 4 + red / 8 + green / 2 + blue / 8, each division rounding down. The
  // limit lies between 126 and 127: full green gives 255 / 2 = 127 and is light, while full blue
  // gives 31 and is dark.
  static const struct Case {
    RGBColor color;
    uInt8 index;
    // clang-format off
  } kOneBit[] = {
      {0x808080, 0},  // 32 + 16 + 64 + 16 = 128: light
      {0x7F7F7F, 1},  // 124: dark
      {0xFFFFFF, 0},
      {0x000000, 1},
      {0x0000FF, 1},  // blue counts an eighth
      {0x00FF00, 0},
  };
  // clang-format on
  for (const Case& c : kOneBit) {
    EXPECT_EQ(DColorToHostIndex(c.color, 1), c.index) << std::hex << c.color;
    EXPECT_EQ(DColorIsDark(c.color, 1), c.index) << std::hex << c.color;
    EXPECT_EQ(DColorIsDark(c.color, 24), c.index) << std::hex << c.color;
  }
  // At 4 and 8 bits the test reads the table colour the colour shows as: a green just on the
  // dark side (126) shows as the table's full green, which is light.
  for (int32 depth : {1, 24}) EXPECT_EQ(DColorIsDark(0x00FC00, depth), 1) << depth;
  for (int32 depth : {4, 8}) {
    // Checks the premise of the next line: 0xFC is nearest to the top level 0xFF in both cubes, so
    // the dark test sees 127 instead of 126.
    EXPECT_EQ(DIndexToColor(DColorToIndex(0x00FC00, depth, nullptr), depth), 0x00FF00u) << depth;
    EXPECT_EQ(DColorIsDark(0x00FC00, depth), 0) << depth;
    EXPECT_EQ(DColorIsDark(0x000000, depth), 1) << depth;
  }
  // Without maps: host colours of the 16-colour palette and back to the table.
  DSetHostColorMaps(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // One-bit host indexes run opposite to the table's: host 0 is white, while table index 0 at
  // depth 1 is black.
  EXPECT_EQ(DIndexToPaletteColor(0, 1), 0xFFFFFFu);
  EXPECT_EQ(DIndexToPaletteColor(3, 1), 0x000000u);
  EXPECT_EQ(DIndexToPaletteColor(2, 4), 0x000080u);
  // The 256-colour host palette: static colours first and last, the cube, the greys.
  for (const auto& [index, colour] : {std::pair<int32, RGBColor>{7, 0xC0C0C0},
                                      {10, 0x000000},
                                      {10 + 36 * 5 + 6 * 2 + 1, 0xFF6633},
                                      {225, 0xFFFFFF},
                                      {226, 0x080808},
                                      {245, 0xECECEC},
                                      {248, 0x808080},
                                      {255, 0xFFFFFF}})
    EXPECT_EQ(DIndexToPaletteColor(index, 8), colour) << index;
  EXPECT_EQ(DHostIndexToIndex(8, 4), DColorToIndex(0x00FF00, 4, nullptr));
  EXPECT_EQ(DHostIndexToIndex(5, 1), 1);
  EXPECT_EQ(DHostIndexToIndex(0, 2), 0);
  // With maps they are what is read.
  Handle fromHost4 = AZNewHandleClear(16);
  (*fromHost4)[8] = 77;
  // This map is indexed by table index, and 125 bytes cover the 4-bit cube; slot 20 is 0x00FF00.
  // The opposite map above is indexed by host colour and needs 16. The values 77 and 9 differ from
  // the results without maps, so a map that is ignored shows up.
  Handle toHost4 = AZNewHandleClear(125);
  (*toHost4)[20] = 9;
  DSetHostColorMaps(nullptr, nullptr, toHost4, nullptr, fromHost4, nullptr);
  EXPECT_EQ(DHostIndexToIndex(8, 4), 77);
  EXPECT_EQ(DColorToHostIndex(0x00FF00, 4), 9);
  // The maps are detached before their handles are disposed; left installed, they would also steer
  // the conversions in later tests.
  DSetHostColorMaps(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  AZDisposeHandle(fromHost4);
  AZDisposeHandle(toHost4);
}

TEST(ColorHost, PaletteRelativeValuesSwapRedAndBlue) {
  // The top byte 0x02 is the Windows mark for a palette-relative colour, and the low three bytes
  // are in blue, green, red order. Black and white are the same in either order, so these two
  // lines check the mark alone.
  EXPECT_EQ(ColorToWinPaletteRGB(0xFFFFFF), 0x02FFFFFFu);
  EXPECT_EQ(ColorToWinPaletteRGB(0x000000), 0x02000000u);
  // The expected values below are colours of the 8-bit table, so they are checked only when the
  // reported depth is at least 8.
  if (WGetDepth(nullptr) >= 8) {
    EXPECT_EQ(ColorToWinPaletteRGB(0x336699), 0x02996633u);
    EXPECT_EQ(ColorToWinPaletteRGB(0x808080), 0x027F7F7Fu);  // the table's colour of the index
  }
  EXPECT_EQ(WinRGBToColor(0x00996633), 0x336699u);
  // The way back ignores the top byte, so marked and plain values give the same colour.
  EXPECT_EQ(WinRGBToColor(0x02996633), 0x336699u);
  testkit::ClearAlerts();
  (void)ColorToWinPaletteRGB(kTransparent);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_TRUE(AlertNames(testkit::Alerts()[0], "color", 413)) << testkit::Alerts()[0];
}

TEST(Color3D, LightAndDarkCompanions) {
  RGBColor light = 0, dark = 0;
  DCalc3DColors(0x336699, &light, &dark);
  // Light is halfway to white, rounded up: 0x66 gives (102 + 255) / 2 = 178.5, so 179 or 0xB3.
  // Dark is half of each channel, rounded down: 0x99 gives 76 or 0x4C.
  EXPECT_EQ(light, 0x99B3CCu);
  EXPECT_EQ(dark, 0x19334Cu);
  DCalc3DColors(0xFFFFFF, &light, &dark);
  EXPECT_EQ(light, 0xFFFFFFu);
  EXPECT_EQ(dark, 0x7F7F7Fu);
  DCalc3DColors(kTransparent, &light, &dark);
  EXPECT_EQ(light, kTransparent);
  EXPECT_EQ(dark, kTransparent);

  // By the depth of the current port's window.
  static const struct Case {
    uInt16 depth;
    RGBColor color, light, dark;
  } kCases[] = {
      {4, 0x336699, 0xE4E4E4, 0x666666},
      {4, 0x000000, 0xE4E4E4, 0x666666},
      {4, kTransparent, kTransparent, kTransparent},
      {8, 0x336699, 0x99B3CC, 0x19334C},
      {24, 0x336699, 0x99B3CC, 0x19334C},
      {1, 0x336699, 0x000000, 0x000000},
  };
  // The loop points the global port at short-lived windows, so the port is saved here and put back
  // at the end. The checks inside are EXPECT because a failed ASSERT would return before the
  // restore.
  PortState saved = gPort;
  for (const Case& c : kCases) {
    WindowRec** w = drawtest::FakeWindow(wkDocument, 1, c.depth);
    gPort.window = w;
    DGet3DColors(c.color, &light, &dark);
    EXPECT_EQ(light, c.light) << c.depth << " " << std::hex << c.color;
    EXPECT_EQ(dark, c.dark) << c.depth << " " << std::hex << c.color;
    drawtest::FreeWindow(w);
  }
  gPort = saved;
}

TEST(ColorHSL, GreysHaveNoHueAndEveryColourComesBack) {
  float h = 0, l = 0, s = 0;
  for (RGBColor grey : {0x000000u, 0x7F7F7Fu, 0xFFFFFFu}) {
    RGBToHSL(grey, &h, &l, &s);
    EXPECT_EQ(s, 0.0f);
    // A grey has no hue, and -1 marks that, since 0 already means red.
    EXPECT_EQ(h, -1.0f);
  }
  RGBToHSL(0xFF0000, &h, &l, &s);
  EXPECT_FLOAT_EQ(h, 0.0f);
  EXPECT_FLOAT_EQ(l, 0.5f);
  EXPECT_FLOAT_EQ(s, 1.0f);
  RGBToHSL(0x00FF00, &h, &l, &s);
  EXPECT_FLOAT_EQ(h, 120.0f);
  RGBToHSL(0x0000FF, &h, &l, &s);
  EXPECT_FLOAT_EQ(h, 240.0f);
  RGBToHSL(0xFF00FF, &h, &l, &s);
  EXPECT_FLOAT_EQ(h, 300.0f);
  // The steps 17, 51 and 85 all divide 255, so each channel reaches both 0 and 255. That makes 16
  // * 6 * 4 = 384 colours, including black and white, whose hue of -1 must convert back too.
  for (uInt32 r = 0; r < 256; r += 17)
    for (uInt32 g = 0; g < 256; g += 51)
      for (uInt32 b = 0; b < 256; b += 85) {
        RGBColor c = r << 16 | g << 8 | b, back = 0xDEADBEEF;
        RGBToHSL(c, &h, &l, &s);
        // HSLToRGB returns the pointer it was given.
        EXPECT_EQ(HSLToRGB(h, l, s, &back), &back);
        ASSERT_EQ(back, c) << std::hex << c;
      }
}

TEST(ColorPalette, TheDefaultPaletteIsTheTableInReverseAndReplacesTheOldOne) {
  // The baseline count is taken before any install, so the later counts show whether palettes
  // leak.
  const int32 objects = DHostObjectCount();
  Handle table = BuildTable(), pal = AZNewHandleClear(4);
  EXPECT_EQ(DInstallColorTable(nullptr, table), kErrBadArg);
  EXPECT_EQ(DInstallColorTable(pal, nullptr), kErrBadArg);
  ASSERT_EQ(DInstallColorTable(pal, table), kNoErr);
  HPALETTE first = static_cast<HPALETTE>(DDefaultPalette());
  ASSERT_NE(first, nullptr);
  if (WGetDepth(nullptr) >= 8) {
    PALETTEENTRY e[kColorTableEntries] = {};
    ASSERT_EQ(GetPaletteEntries(first, 0, kColorTableEntries, e), UINT(kColorTableEntries));
    for (int32 i = 0; i < kColorTableEntries; ++i) {
      // Palette entry 0 holds table index 220, the lightest extra grey, and entry 220 holds index
      // 0, black.
      RGBColor want = DIndexToColor(220 - i, 8);
      ASSERT_EQ(RGBColor(e[i].peRed) << 16 | RGBColor(e[i].peGreen) << 8 | e[i].peBlue, want) << i;
      ASSERT_EQ(e[i].peFlags, 0) << i;
    }
  }
  ASSERT_EQ(DInstallColorTable(pal, table), kNoErr);
  EXPECT_NE(DDefaultPalette(), first);
  // GetObjectType gives 0 for a handle that is no longer a valid object, so the second install
  // must have deleted the first palette. The count of one above the baseline confirms it.
  EXPECT_EQ(GetObjectType(first), 0u);
  EXPECT_EQ(DHostObjectCount(), objects + 1);
  DRemoveColorTable();
  EXPECT_EQ(DDefaultPalette(), nullptr);
  EXPECT_EQ(DHostObjectCount(), objects);
  AZDisposeHandle(table);
  AZDisposeHandle(pal);
}

// Callers may rely on these entries being inert: two return 0, one only has to return, and
// DHiliteColor hands its colour back unchanged.
TEST(ColorNoEffect, EntriesWithoutEffect) {
  EXPECT_EQ(ColorReturnZero(), 0);
  ColorNullEntry();
  EXPECT_EQ(DNoColorOp(1, 2, 3), 0);
  EXPECT_EQ(DHiliteColor(0x123456), 0x123456u);
}

}  // namespace
