// Colour manager: every RGBColor maps onto one fixed application colour table (a 5x5x5 cube and
// 4 greys for 16-colour screens, a 6x6x6 cube and 5 greys for 256 colours and more), the default
// window palette built from it, host palette indexes, 3-D edge colours and HSL.
// Errors: kErrBadArg (1) a missing table, kErrMemFull (2) no memory for the palette record.
#pragma once

#include "mgdefs.h"

using RGBColor = uInt32;  // 0x00RRGGBB
constexpr RGBColor kTransparent = 0x1000000;
constexpr RGBColor kWhite = 0xFFFFFF;
constexpr RGBColor kBlack = 0x000000;

constexpr int32 kColorTableEntries = 221;  // the 256-colour table: 216 cube entries, 5 greys
constexpr int32 kFewColorEntries = 129;    // the 16-colour table: 125 cube entries, 4 greys
constexpr int32 kHostColors4 = 16;
constexpr int32 kHostColors8 = 256;
// A palette-relative host colour value carries this in its top byte.
constexpr uInt32 kPaletteRelative = 0x02000000;

extern "C" {
// Stores the palette handle (kept, not used further) and the colour table ({u32 count, count x
// {u32 16-colour colour, u32 256-colour colour}}, host order) and builds the default window
// palette, deleting the one it replaces: 0, 1 for a null handle, 2 without memory.
[[nodiscard]] MgErr DInstallColorTable(Handle defaultPalette, Handle colourTable);
// The host palette tables (host order; each may be 0): '4BCT' 401 and '8BCT' 800 colours by host
// index, '4BIT' 401 and '8BIT' 800 table index to host index, '4BIT' 410 and '8BIT' 810 host index
// to table index. The colour manager only reads them; the owner clears them before freeing.
void DSetHostColorMaps(Handle colors4, Handle colors8, Handle toHost4, Handle toHost8, Handle fromHost4,
                       Handle fromHost8);
// Forgets the table and the maps and deletes the default window palette.
void DRemoveColorTable();
// The default window palette (an HPALETTE, 0 before DInstallColorTable).
void* DDefaultPalette();

uInt32 DPaletteSizeForDepth(int32 depth);
// The table index of a colour at a depth; exact (may be null) receives that index's colour.
int32 DColorToIndex(RGBColor color, int32 depth, RGBColor* exact);
RGBColor DIndexToColor(int32 index, int32 depth);
int32 DHostIndexToIndex(int32 hostIndex, int32 depth);
RGBColor DIndexToPaletteColor(int32 hostIndex, int32 depth);
uInt8 DColorToHostIndex(RGBColor color, int32 depth);
// Nonzero for a dark colour (r/4 + r/8 + g/2 + b/8 < 127) as it shows at a depth: at 4 and 8 bits
// the table colour it maps to, else the colour itself. Depth 1 draws black on it when it is not.
int32 DColorIsDark(RGBColor color, int32 depth);
// The palette-relative host value of a colour at the screen's depth.
uInt32 ColorToWinPaletteRGB(RGBColor color);
RGBColor WinRGBToColor(uInt32 host);
void DCalc3DColors(RGBColor color, RGBColor* light, RGBColor* dark);
// As DCalc3DColors by the depth of the current port's window (fixed greys at 4 bits, black below).
void DGet3DColors(RGBColor color, RGBColor* light, RGBColor* dark);
RGBColor DHiliteColor(RGBColor color);
int32 DNoColorOp(int32 a, int32 b, int32 c);
// Colour-manager entries of the routine table without effect on this host.
void ColorNullEntry();
int32 ColorReturnZero();
// Hue in degrees (0..360, -1 for greys), lightness and saturation 0..1.
void RGBToHSL(RGBColor color, float* hue, float* lightness, float* saturation);
RGBColor* HSLToRGB(float hue, float lightness, float saturation, RGBColor* out);
}
