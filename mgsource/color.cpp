// Colour manager.
#include "color.h"

#include <windows.h>

#include <cstring>

#include "dbgtools.h"
#include "drawport.h"
#include "memory.h"
#include "window.h"

namespace {

// Settings fixed for this run-time: the full 221-entry table at 8 bits and more, colour drawing.
constexpr bool kFullTable = true;
// With the full table on and this off, DepthClass answers 4 for depth 4 and 8 for the other
// depths; the black-and-white paths are then not taken.
constexpr bool kForcedBlackWhite = false;

Handle gPaletteHandle;  // kept as given
Handle gColorTable;     // {u32 count, count x {u32 16-colour, u32 256-colour}}
HPALETTE gDefaultPalette;
// Handles lent by the caller and never freed here. The colour maps hold 32-bit words, the other
// four hold bytes. A null member is allowed: MapWord and MapByte then answer -1 and the caller
// uses its fallback.
struct HostMaps {
  Handle colors4, colors8, toHost4, toHost8, fromHost4, fromHost8;
} gMaps;

constexpr uInt8 kLevel6[] = {0, 0x33, 0x66, 0x99, 0xCC, 0xFF};
constexpr uInt8 kLevel5[] = {0, 0x3F, 0x7F, 0xBF, 0xFF};
constexpr RGBColor kGreys6[] = {0x191919, 0x4C4C4C, 0x7F7F7F, 0xB2B2B2, 0xE5E5E5};
constexpr RGBColor kGreys5[] = {0x1F1F1F, 0x5F5F5F, 0x9F9F9F, 0xDFDFDF};
// Midpoints between neighbouring cube levels, for example (0x33 + 0x66) / 2 = 76. The first five
// equal the extra greys' channel values. The sixth serves only the white corner in GreyRefine,
// where n is 5.
constexpr int32 kThreshold6[] = {25, 76, 127, 178, 229, 280};
constexpr int32 kThreshold5[] = {31, 95, 159, 223, 287};
// The 16-colour host palette, used while no '4BCT' map is installed.
constexpr RGBColor kHost16[kHostColors4] = {0xFFFFFF, 0xFFFF00, 0x000080, 0xFF0000, 0xFF00FF, 0x800080,
                                            0x0000FF, 0x00FFFF, 0x00FF00, 0x008000, 0x800000, 0x808000,
                                            0xC0C0C0, 0x808080, 0x008080, 0x000000};

// The 256-colour host palette, used while no '8BCT' map is installed: the host's 20 static
// colours (10 first, 10 last) around the 6-level cube (36 r + 6 g + b) and 20 greys. Without it
// an 8-bit icon drawn before the maps are read came out black.
constexpr RGBColor kHostStaticFirst[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                           0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
constexpr RGBColor kHostStaticLast[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                          0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Indexes 10..225 are the cube, 226..245 the greys from 0x080808 to 0xECECEC, and 246..255 the
// last static colours. Index 190 is cube entry 180, levels 5, 0, 0, which is pure red. An index
// outside the palette gives black.
RGBColor Host256(int32 i) {
  if (i < 0 || i >= kHostColors8) return 0x000000;
  if (i < 10) return kHostStaticFirst[i];
  if (i >= kHostColors8 - 10) return kHostStaticLast[i - (kHostColors8 - 10)];
  if (i < 10 + 216) {
    const int32 c = i - 10;
    return RGBColor(kLevel6[c / 36]) << 16 | RGBColor(kLevel6[c / 6 % 6]) << 8 | kLevel6[c % 6];
  }
  const RGBColor v = RGBColor(0x08 + 0x0C * (i - 10 - 216));
  return v << 16 | v << 8 | v;
}

// The three channel readers mask to one byte, so the marker bit of kTransparent is dropped and it
// reads as black.
int32 Red(RGBColor c) { return int32((c >> 16) & 0xFF); }
int32 Green(RGBColor c) { return int32((c >> 8) & 0xFF); }
int32 Blue(RGBColor c) { return int32(c & 0xFF); }
// Nothing is clamped: a channel outside 0..255 would spill into its neighbour.
RGBColor Pack(int32 r, int32 g, int32 b) { return RGBColor(r) << 16 | RGBColor(g) << 8 | RGBColor(b); }

// The bounds are the first five values of kThreshold6, so a channel goes to its nearest level and
// a tie goes down: 25 gives 0 and 26 gives 1.
int32 Level6(int32 c) { return c <= 25 ? 0 : c <= 76 ? 1 : c <= 127 ? 2 : c <= 178 ? 3 : c <= 229 ? 4 : 5; }
// Dropping the low five bits and adding 32 puts the breaks at 32, 96, 160 and 224: 95 becomes 64 +
// 32 = 96, level 1, while 96 becomes 128, level 2.
int32 Level5(int32 c) { return ((c & 0xE0) + 32) >> 6; }

// The table's colour of an index: from the installed table, else from the cube it describes.
RGBColor TableColor(int32 index, bool few) {
  // Each installed entry is a pair of words, the 16-colour value first and the 256-colour value
  // second, and few picks between them. An index beyond the installed count is computed from the
  // cube and greys below.
  if (gColorTable && index >= 0) {
    uInt32 count = *reinterpret_cast<const uInt32*>(*gColorTable);
    if (uInt32(index) < count && uInt32(AZGetHandleSize(gColorTable)) / 8 > uInt32(index))
      return reinterpret_cast<const uInt32*>(*gColorTable + 4)[2 * index + (few ? 0 : 1)];
  }
  if (few) {
    if (index >= 0 && index < 125) return Pack(kLevel5[index / 25], kLevel5[index / 5 % 5], kLevel5[index % 5]);
    if (index >= 125 && index < kFewColorEntries) return kGreys5[index - 125];
  } else {
    if (index >= 0 && index < 216) return Pack(kLevel6[index / 36], kLevel6[index / 6 % 6], kLevel6[index % 6]);
    if (index >= 216 && index < kColorTableEntries) return kGreys6[index - 216];
  }
  return 0;
}

// Entry i of a map, or -1 when the map is missing or shorter.
int32 MapWord(Handle map, int32 i) {
  // Colours keep their top byte clear, so they are never negative and cannot be mistaken for the
  // -1 of a missing entry.
  if (!map || i < 0 || i >= AZGetHandleSize(map) / 4) return -1;
  return int32(reinterpret_cast<const uInt32*>(*map)[i]);
}
int32 MapByte(Handle map, int32 i) {
  if (!map || i < 0 || i >= AZGetHandleSize(map)) return -1;
  return (*map)[i];
}

int32 DepthClass(int32 depth) {
  if (kForcedBlackWhite) return 1;
  if (depth == 4 || !kFullTable) return 4;
  return 8;
}

// Moves a cube index of a grey-ish colour to one of the extra greys when it lies nearer.
int32 GreyRefine(int32 index, RGBColor color) {
  // Only valid for an index of the cube that kFullTable selects. DColorToIndex therefore calls it
  // at depth 8 and more and leaves the 16-colour index as it is.
  int32 r = Red(color), g = Green(color), b = Blue(color), s = r + g + b;
  // The cube's diagonal steps (43 in the 6-cube, 31 in the 5-cube) and the near-diagonal offsets.
  const int32 step = kFullTable ? 43 : 31, slack = kFullTable ? 38 : 47, fall = kFullTable ? 115 : 145;
  const int32 greys = kFullTable ? 5 : 4, base = kFullTable ? 216 : 125;
  // Offsets from a diagonal entry (n, n, n) in the 6-cube: 1, 6 and 36 raise only blue, green or
  // red by a level; 7, 37 and 42 raise two channels and leave one behind. Every other offset is
  // too colourful for a grey and keeps its index.
  const int32 k1 = 1, k6 = kFullTable ? 6 : 5, k7 = k6 + 1, k36 = kFullTable ? 36 : 25, k37 = k36 + 1,
              k42 = kFullTable ? 42 : 30;
  int32 k = index % step, n = index / step;
  if (k != 0 && k != k1 && k != k6 && k != k7 && k != k36 && k != k37 && k != k42) return index;
  int32 t = kFullTable ? kThreshold6[n] : kThreshold5[n];
  int32 cand = -1;
  if (n < greys) {
    bool hit = false;
    // On the diagonal the sum decides: 0x404040 is index 43, so n = 1 and t = 76, and 192 > 228 -
    // 38 selects grey 217. Off it, the two like channels minus the odd one are compared with t,
    // give or take the slack: (20, 20, 30) is index 1, and 10 > 25 - 38 selects grey 216, while
    // (0, 0, 60) gives -60 and stays in the cube.
    if (k == 0) hit = s > 3 * t - slack;
    else if (k == k1) hit = r + g - b > t - slack;
    else if (k == k6) hit = r - g + b > t - slack;
    else if (k == k7) hit = r - g - b > -t - slack;
    else if (k == k36) hit = r - g - b < slack - t;
    else if (k == k37) hit = r - g + b < t + slack;
    else if (k == k42) hit = r + g - b < t + slack;
    if (hit) cand = n;
  }
  // A diagonal colour may also lie nearer the grey below its cube entry: 0x202020 is index 43 with
  // sum 96, under 228 - 115 = 113, so it becomes grey 216.
  if (cand < 0 && k == 0 && n >= 1 && s < 3 * t - fall) cand = n - 1;
  return cand >= 0 ? base + cand : index;
}

}  // namespace

extern "C" {

uInt32 DPaletteSizeForDepth(int32 depth) {
  // Depths such as 16 or 32 end in the failure call and 0, so callers must first reduce the depth,
  // as DInstallColorTable does.
  if (depth < 4 || kForcedBlackWhite) return 2;
  if (depth == 4 || !kFullTable) return kFewColorEntries;
  if (depth == 8 || depth == 24) return kColorTableEntries;
  DbgPrintf("Depth is %ld !!!", long(depth));
  DBFailure("color", 556, "DPaletteSizeForDepth: unknown depth");
  return 0;
}

int32 DColorToIndex(RGBColor color, int32 depth, RGBColor* exact) {
  int32 r = Red(color), g = Green(color), b = Blue(color);
  int32 index;
  switch (DepthClass(depth)) {
    case 1: index = (color & 0xFFFFFF) == kWhite ? 1 : 0; break;
    // Each formula must match the unpacking in TableColor. In the 6-cube 0x336699 has levels 1, 2,
    // 3 and so index 36 + 12 + 3 = 51.
    case 4: index = 25 * Level5(r) + 5 * Level5(g) + Level5(b); break;
    default: index = 36 * Level6(r) + 6 * Level6(g) + Level6(b); break;
  }
  RGBColor c = color & 0xFFFFFF;
  if (depth >= 8 && c != kWhite && c != kBlack && !kForcedBlackWhite) index = GreyRefine(index, color);
  // The colour is looked up again through DIndexToColor, so it comes from the installed table when
  // there is one.
  if (exact) *exact = DIndexToColor(index, depth) & 0xFFFFFF;
  return index;
}

RGBColor DIndexToColor(int32 index, int32 depth) {
  if (depth < 4 || kForcedBlackWhite) return index ? kWhite : kBlack;
  if (depth == 4 || !kFullTable) return TableColor(index, true);
  if (depth >= 8) return TableColor(index, false);
  DbgPrintf("Weird depth (%d) in DIndexToColor", int(depth));
  return 0;
}

RGBColor DIndexToPaletteColor(int32 hostIndex, int32 depth) {
  // Below 4 bits host index 0 is white, the reverse of DIndexToColor, where 0 is black.
  // DColorToHostIndex follows this order by giving dark colours 1.
  if (depth < 4) return hostIndex == 0 ? kWhite : kBlack;
  if (depth == 4) {
    int32 c = MapWord(gMaps.colors4, hostIndex);
    if (c >= 0) return RGBColor(c);
    return hostIndex >= 0 && hostIndex < kHostColors4 ? kHost16[hostIndex] : kBlack;
  }
  // The fallback works for each entry: with a map that is too short, the indexes beyond its end
  // still get their colour from Host256.
  int32 c = MapWord(gMaps.colors8, hostIndex);
  return c >= 0 ? RGBColor(c) : Host256(hostIndex);
}

int32 DHostIndexToIndex(int32 hostIndex, int32 depth) {
  if (depth == 4 || depth == 8) {
    int32 i = MapByte(depth == 4 ? gMaps.fromHost4 : gMaps.fromHost8, hostIndex);
    if (i >= 0) return i;
    // Without a reverse map the index is found by way of the colour: host index to RGB, then RGB
    // to the table entry chosen for it.
    return DColorToIndex(DIndexToPaletteColor(hostIndex, depth), depth, nullptr);
  }
  return hostIndex != 0 ? 1 : 0;
}

namespace {
bool Dark(RGBColor color) {
  const int32 r = Red(color), g = Green(color), b = Blue(color);
  // Each term is divided on its own and rounds down: 0x7F7F7F gives 31 + 15 + 63 + 15 = 124, dark,
  // and 0x808080 gives 128, not dark.
  return r / 4 + r / 8 + g / 2 + b / 8 < 127;
}
}  // namespace

int32 DColorIsDark(RGBColor color, int32 depth) {
  // Rounding to the table can change the answer: with the built-in table at 8 bits 0x808080
  // becomes grey 0x7F7F7F and counts as dark, though the colour itself does not.
  if (depth == 4 || depth == 8) color = DIndexToColor(DColorToIndex(color, depth, nullptr), depth);
  return Dark(color) ? 1 : 0;
}

uInt8 DColorToHostIndex(RGBColor color, int32 depth) {
  if (depth < 4) return Dark(color) ? 1 : 0;
  int32 index = DColorToIndex(color, depth, nullptr);
  int32 host = MapByte(depth == 4 ? gMaps.toHost4 : gMaps.toHost8, index);
  // Without a map for the depth, or with one too short for the index, host index 0 is returned.
  return host >= 0 ? uInt8(host) : 0;
}

uInt32 ColorToWinPaletteRGB(RGBColor color) {
  // kTransparent also lands here, since it lies above 0xFFFFFF; callers must deal with it before
  // converting.
  if (color > 0xFFFFFF) {
    DBFailure("color", 413, "ColorToWinPaletteRGB: not a colour");
    return kPaletteRelative;
  }
  RGBColor c = color;
  if (c != kWhite && c != kBlack) {
    int32 depth = WGetDepth(nullptr);
    c = DIndexToColor(DColorToIndex(c, depth, nullptr), depth);
  }
  // The host keeps red in the low byte, so the channels swap ends: 0x336699 becomes 0x02996633.
  return kPaletteRelative | uInt32(Blue(c)) << 16 | uInt32(Green(c)) << 8 | uInt32(Red(c));
}

// The top byte is ignored, so a value carrying kPaletteRelative converts like a plain one.
RGBColor WinRGBToColor(uInt32 host) {
  return Pack(int32(host & 0xFF), int32((host >> 8) & 0xFF), int32((host >> 16) & 0xFF));
}

void DCalc3DColors(RGBColor color, RGBColor* light, RGBColor* dark) {
  // Otherwise light is half of each channel plus 128 and dark is half of each channel: 0xC0C0C0
  // gives 0xE0E0E0 and 0x606060. The low bit of each channel is cleared first so that the shift
  // for dark cannot carry it into the next channel.
  if (color == kTransparent) {
    *light = *dark = kTransparent;
    return;
  }
  *light = Pack((Red(color) & 0xFE) / 2 + 128, (Green(color) & 0xFE) / 2 + 128, (Blue(color) & 0xFE) / 2 + 128);
  *dark = (color & 0xFEFEFE) >> 1;
}

void DGet3DColors(RGBColor color, RGBColor* light, RGBColor* dark) {
  // Tested before the depth, so a transparent colour has transparent edges even where fixed greys
  // are used.
  if (color == kTransparent) {
    *light = *dark = kTransparent;
    return;
  }
  int32 depth = WGetDepth(gPort.window);
  if (depth == 4) {
    *light = 0xE4E4E4;
    *dark = 0x666666;
  } else if (depth >= 8) {
    DCalc3DColors(color, light, dark);
  } else {
    *light = *dark = DStdForeColor();
  }
}

RGBColor DHiliteColor(RGBColor color) { return color; }
int32 DNoColorOp(int32, int32, int32) { return 0; }
void ColorNullEntry() {}
int32 ColorReturnZero() { return 0; }

void RGBToHSL(RGBColor color, float* hue, float* lightness, float* saturation) {
  float r = float(Red(color)) / 255.0f, g = float(Green(color)) / 255.0f, b = float(Blue(color)) / 255.0f;
  float mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  float mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  float l = (mx + mn) / 2.0f;
  *lightness = l;
  // A grey has no hue, and d would be zero in the divisions below.
  if (mx == mn) {
    *saturation = 0.0f;
    *hue = -1.0f;
    return;
  }
  float d = mx - mn;
  *saturation = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
  float rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
  // The largest channel picks the part of the circle: red lies around 0, green around 2 and blue
  // around 4, in units of 60 degrees. 0xFF0080 gives about -0.5, so -30 degrees, which wraps to
  // 330.
  float h = r == mx ? bc - gc : g == mx ? 2.0f + rc - bc : 4.0f + gc - rc;
  h *= 60.0f;
  if (h < 0.0f) h += 360.0f;
  *hue = h;
}

}  // extern "C"

namespace {
// One wrap is enough because hue arrives shifted by at most 120 degrees. The channel climbs from
// m1 to m2 over 0..60, stays there to 180, falls back by 240 and then rests at m1.
float HueChannel(float m1, float m2, float h) {
  if (h > 360.0f) h -= 360.0f;
  else if (h < 0.0f) h += 360.0f;
  if (h < 60.0f) return m1 + (m2 - m1) * h / 60.0f;
  if (h < 180.0f) return m2;
  if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) / 60.0f;
  return m1;
}
int32 Scale255(float v) { return int32(v * 255.0f + 0.5f); }
}  // namespace

extern "C" {

RGBColor* HSLToRGB(float hue, float lightness, float saturation, RGBColor* out) {
  float l = lightness, s = saturation;
  // m2 is the largest channel and m1 the smallest, with the lightness halfway between. Hue 0,
  // lightness 0.5, saturation 1 give m2 = 1 and m1 = 0, so red. With saturation 0 the hue is not
  // read, so the -1 from RGBToHSL is accepted.
  float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  float m1 = 2.0f * l - m2;
  float r, g, b;
  if (s == 0.0f) {
    r = g = b = l;
  } else {
    r = HueChannel(m1, m2, hue + 120.0f);
    g = HueChannel(m1, m2, hue);
    b = HueChannel(m1, m2, hue - 120.0f);
  }
  *out = Pack(Scale255(r), Scale255(g), Scale255(b));
  return out;
}

MgErr DInstallColorTable(Handle defaultPalette, Handle colourTable) {
  if (!defaultPalette || !colourTable) return kErrBadArg;
  // Both handles are stored before anything below can fail, so after kErrMemFull the new table is
  // in use while the old window palette remains.
  gPaletteHandle = defaultPalette;
  gColorTable = colourTable;
  int32 screen = WGetDepth(nullptr);
  // Reduced to 1, 4 or 8, the depths for which DPaletteSizeForDepth has a count; a 32-bit screen
  // uses the 221 entries.
  int32 depth = screen >= 8 ? 8 : screen == 4 ? 4 : 1;
  uInt32 count = DPaletteSizeForDepth(depth);
  int32 size = int32(offsetof(LOGPALETTE, palPalEntry) + count * sizeof(PALETTEENTRY));
  LOGPALETTE* rec = reinterpret_cast<LOGPALETTE*>(AZNewPtrClear(size));
  if (!rec) return kErrMemFull;
  rec->palVersion = 0x300;
  rec->palNumEntries = WORD(count);
  for (uInt32 i = 0; i < count; ++i) {
    // The 8-bit palette is filled backwards: entry 0 is table index 220 and the last entry is
    // index 0. The smaller palettes keep the table's order.
    RGBColor c = depth == 1   ? DIndexToColor(int32(i), 1)
                 : depth == 4 ? TableColor(int32(i), true)
                              : TableColor(int32(count - 1 - i), false);
    rec->palPalEntry[i] = {BYTE(Red(c)), BYTE(Green(c)), BYTE(Blue(c)), 0};
  }
  HPALETTE pal = CreatePalette(rec);
  // CreatePalette makes its own copy, so the record can go whether or not the call succeeded.
  AZDisposePtr(reinterpret_cast<Ptr>(rec));
  if (!pal) {
    DBFailure("color", 301, "DInstallColorTable: the host refused the palette");
    return kNoErr;
  }
  DCountHostObject(1);
  // The old palette is deleted only once its successor exists, and each deletion balances the
  // count made at creation.
  if (gDefaultPalette) {
    DeleteObject(gDefaultPalette);
    DCountHostObject(-1);
  }
  gDefaultPalette = pal;
  return kNoErr;
}

void DSetHostColorMaps(Handle colors4, Handle colors8, Handle toHost4, Handle toHost8, Handle fromHost4,
                       Handle fromHost8) {
  gMaps = {colors4, colors8, toHost4, toHost8, fromHost4, fromHost8};
}

void DRemoveColorTable() {
  // The table and maps are only forgotten, since their owner frees them; the window palette was
  // created here and must be deleted here.
  gMaps = {};
  gColorTable = nullptr;
  gPaletteHandle = nullptr;
  if (gDefaultPalette) {
    DeleteObject(gDefaultPalette);
    DCountHostObject(-1);
  }
  gDefaultPalette = nullptr;
}

void* DDefaultPalette() { return gDefaultPalette; }

}  // extern "C"
