// Plot fills and bars: the fill word of a plot record (bar style and fill baseline, or the plot
// filled to), its menu indices, and the painting of fills and bars before a plot's line.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "plotsupp.h"

// Fill word bits below kPlotFillToPlot.
constexpr int16 kFillBaseMask = 0x70, kFillZero = 0x10, kFillPlusInf = 0x20, kFillMinusInf = 0x40;
constexpr int16 kBarMask = 0xC, kBarsVertical = 0x8, kBarsHorizontal = 0x4, kBarWidthMask = 0x3;
// Attributes of the plot menus: common style, bar index, fill index.
constexpr int32 kPlotAttrCommonStyle = 108, kPlotAttrBars = 109, kPlotAttrFill = 110;
// Vertices of the stack buffer fill polygons are built in, and the points of one chunk.
constexpr int32 kFillVertices = 2000, kFillChunk = 500;

extern "C" {
void SetPlotAttrIndex(PlotRecord* rec, int32 index, int32 attribute);
int32 GetPlotAttrIndex(int32 fill, int32 attribute);
// The plot filled to (or null) and the baseline pixel; *fillCopy becomes 0 when nothing fills.
PlotRecord* GetFillBaseline(ObjHeap heap, ObjID graph, int32 plot, PlotRecord* rec, const Rect* sample, int32 count,
                            int16* fillCopy, int16* baseline);
// Paints the plot's fill or bars (a zigzag sample in the legend rectangle when one is given):
// 0, or kPlotMapNoMemory for the sample's points.
int32 FillPlot(PlotRecord* rec, Rect* sample, const Rect* clip, ObjHeap heap, ObjID graph, int32 plot);
}
