// The line width and line style palettes: pop-up menus that show each choice as a sample line,
// the submenus of a graph's plot menu. Item k stands for width (style) k - 1.
#pragma once

#include "eventq.h"
#include "menu.h"
#include "mgdefs.h"
#include "objheap.h"
#include "scale.h"
#include "stdgraph.h"

// The palette data (the menu's definition word: an AZ handle of 10 bytes).
struct MG_PACKED LinePaletteData {
  int16 count;
  int16 itemHeight;
  int16 itemWidth;
  int32 current;  // 1-based; 0 none
};
static_assert(sizeof(LinePaletteData) == 10 && offsetof(LinePaletteData, current) == 6);
constexpr int32 kLineStyleMenu = 48, kLineWidthMenu = 93;

extern "C" {
// A new palette menu stored into *slot: 0, 2 without memory for its data, or MNewMenu's error.
[[nodiscard]] MgErr NewLineWidthPalette(int32 menuId, MenuHandle* slot);
[[nodiscard]] MgErr NewLineStylePalette(int32 menuId, MenuHandle* slot);
// Frees a palette menu and its data; any other menu is only disposed.
void DisposeLinePalette(MenuHandle menu);
// The palettes' procedures: 14 draw, 22 track (point word 2, hilited item word 4 in and out),
// -105 current item := word 3, -101 size; anything else 0.
int32 LineWidthPaletteProc(WEvent* record, MenuHandle menu);
int32 LineStylePaletteProc(WEvent* record, MenuHandle menu);
void DrawLineWidthPalette(MenuHandle menu);
void DrawLineStylePalette(MenuHandle menu);
int32 TrackLineWidthPalette(MenuHandle menu, Point where, int32 hilited);
int32 TrackLineStylePalette(MenuHandle menu, Point where, int32 hilited);
}

// ---- Intensity plots ----
// An intensity graph or chart shows z values as colours: the colour scale (part 68) maps each
// value to an index of the colour table, the bitmap holds one index per pixel of the visible cells.

// The intensity record, in the VI's data space at the graph's intensityOffset.
struct MG_PACKED IntensityRecord {
  Handle colorTable;  // IntensityColorTable (DZ)
  Handle bitmap;      // IntensityBitmap (DZ)
  Rect bitmapRect;    // window coordinates of the bitmap, set before each fill
  uInt8 reserved[8];
};
static_assert(sizeof(IntensityRecord) == 24 && offsetof(IntensityRecord, bitmapRect) == 8);

// Entry 0 the colour below the range, 1..254 the range, 255 the colour above it.
constexpr int32 kIntensityColors = 256;
struct MG_PACKED IntensityColorTable {
  int32 count;  // always 256
  uInt32 colors[kIntensityColors];
};
static_assert(sizeof(IntensityColorTable) == 1028);

// One byte (a colour index) per pixel; rows of an even length, top to bottom.
struct MG_PACKED IntensityBitmap {
  int32 rows;
  int32 rowBytes;
  uInt8 pixels[1];
};
constexpr int32 kIntensityBitmapHeader = 8;

extern "C" {
// Rebuilds the colour table of the record at offset from the colour scale: 0, or 16 without memory.
[[nodiscard]] MgErr BuildIntensityColorTable(ObjHeap heap, int32 offset, ObjID colorScale);
// A loaded intensity graph or chart whose record holds no whole colour table (a stored VI keeps
// none until its colour scale changes) gets it built from its colour scale, unless the table is
// the owner's own; without it the cells would draw in black. A failure is a debug line only.
void EnsureIntensityColorTable(ObjHeap heap, ObjID graph);
// The number of markers from the first whose value is not above z (0 below the first).
int32 MarkerIndexOfValue(double z, const ScaleMap* map);
// The colour index of z on the colour scale (the fill's mapping, one value at a time).
int32 IntensityIndexOfValue(double z, const ScaleMap* map, uInt32 scaleFlags);
// The run table of one axis (AZ pointer of i16, or null): per pixel the cells it covers when
// there are more cells than pixels (*dense 1), else per cell the pixels it covers.
int16* MakeCellRunTable(int32 cells, int32 clippedStart, int32 clippedEnd, int32 fullStart, int32 fullEnd,
                        int32* dense);
// Fills the bitmap with the colour indexes of the cells firstY..lastY, firstX..lastX (x modulo
// the array's x count) over the clipped rectangle: 0, 16 without memory, 1 for arguments that
// name cells outside the array.
[[nodiscard]] MgErr FillIntensityBitmap(ObjHeap heap, ObjID graph, ObjID colorScale, Handle data, int32 firstY,
                                        int32 firstX, int32 lastY, int32 lastX, Handle bitmap, const Rect* clipped,
                                        const Rect* full, int32 transposed);
// Fits the colour scale to the visible cells: SetScaleRange's redraw flags, or 0.
int32 AutoscaleIntensityZ(ObjHeap heap, ObjID graph, Handle data, int32 firstY, int32 firstX, int32 lastY, int32 lastX,
                          int32 transposed);
// Appends the update's lines to an intensity chart's history (entry 1037; from the execution
// thread the call is served on the user-interface thread): 0, 1 for bad arguments, 2 without memory.
[[nodiscard]] MgErr UpdateIntensityData(int32 elemSize, int32 elemOffset, ObjHeap heap, ObjID graph, Handle update,
                                        ChartHistory* hist, PlotInfo* info);
// Reshapes the history to lines of the new length and empties it; with a graph, restarts its X
// scale at 0: 0, or 2 without memory (the history unchanged).
[[nodiscard]] MgErr ResizeIntensityHistory(ObjHeap heap, ObjID graph, ChartHistory* hist, int32 elemSize,
                                           int32 elemOffset, int32 lineLength);
// A picture block of one bit-copy record of the bitmap (AZ handle), or null.
Handle MakeIntensityPicture(Handle colorTable, int32 depth, const Rect* rect, Handle bitmap);
// Test seam: called after each update is served, on the thread that served it.
extern void (*gIntensityUpdateServed)();
// Draws the intensity record's bitmap into the plot area: 0x20000 when drawn into the graph's
// offscreen image, 16 without memory, else 0.
int32 DrawIntensityPlot(ObjHeap heap, ObjID graph, const Rect* repaint, int32 erase);
}
