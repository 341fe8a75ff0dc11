// Plot data layouts: a graph's or chart's data type reduced to the one number (0..18) that plot
// drawing, clearing, autoscaling and the cursors switch on, with the sub-descriptor their walk of
// the data starts from; and the plot records, which keep each plot's data mapped to pixels.
#pragma once

#include "color.h"
#include "datatype.h"
#include "mgdefs.h"
#include "objheap.h"
#include "stdgraph.h"

// The shapes of graph data. 0: not plottable by the object.
enum PlotDataLayout : uInt8 {
  kPlotNone = 0,
  kPlotChartScalar = 1,      // one value (waveform chart)
  kPlotChartCluster = 2,     // a cluster of values, one per plot (waveform chart)
  kPlotArray = 3,            // a 1-D array: one plot
  kPlotArrayOfArrays = 4,    // a 1-D array of clusters of one 1-D array: a plot each
  kPlot2DArray = 5,          // rows (kind 2: columns) are plots
  kPlotXYPoints = 6,         // a 1-D array of {x, y}
  kPlotXYPlots = 7,          // a 1-D array of clusters of one 1-D array of {x, y}
  kPlotXYArrays = 8,         // {x array, y array}
  kPlotXYArrayPlots = 9,     // a 1-D array of {x array, y array}
  kPlotWaveform = 10,        // {x0, dx, 1-D array}
  kPlotWaveforms = 11,       // a 1-D array of {x0, dx, 1-D array}
  kPlotWaveformArrays = 12,  // {x0, dx, 1-D array of clusters of one 1-D array}
  kPlotWaveform2D = 13,      // {x0, dx, 2-D array}
  kPlotIntensityChart = 14,  // a 2-D array of z (intensity chart)
  kPlotChartArray = 15,      // a 1-D array, each element a new point (waveform chart)
  kPlotChartClusters = 16,   // a 1-D array of clusters, member p of plot p (waveform chart)
  kPlotIntensity = 17,       // a 2-D array of z (intensity graph)
  kPlotChart2D = 18,         // a 2-D array, one row per point, columns are plots (waveform chart)
};

extern "C" {
// True when the low byte of code (the type code) is a plot numeric: 1..11 or 25..27.
int32 IsPlotNumericCode(int32 code);
// True for an array of one (two) dimensions whose element is plot numeric.
int32 IsNumericArray1D(const TypeDescriptor* td);
int32 IsNumericArray2D(const TypeDescriptor* td);
// False for n = 0, true for n < 0, else true when the first n members of the cluster are plot
// numerics (a member that does not lie inside the cluster is not).
int32 AreMembersNumeric(const TypeDescriptor* cluster, int32 n);
// The layout of the graph's data of the descriptor at *desc by the graph's kind; *desc becomes
// the anchor descriptor (the descriptor itself when the result is 0). Only the kind and the
// descriptor are read; a member is looked for only inside the size of its array or cluster.
uInt8 GetPlotDataInfo(ObjHeap heap, ObjID graph, const TypeDescriptor** desc);
// The walk of plot data descriptors: an array's dimension count (-1 for anything else), its
// element, and member k of a cluster; each null when it does not lie inside the enclosing one.
int32 PlotArrayDims(const TypeDescriptor* td);
const TypeDescriptor* PlotArrayElement(const TypeDescriptor* td);
const TypeDescriptor* PlotClusterMember(const TypeDescriptor* td, int32 k);
// The data-space offset of a scale object's ScaleMap; 0 for no scale object.
uInt32 PlotScaleMapOffset(ObjHeap heap, ObjID scale);
}

// ---- Plot records and point mapping ----

// One plot's looks and its points mapped to pixels, in the plot-record array of PlotInfo.
struct MG_PACKED PlotRecord {
  uInt32 lineColor;     // RGBColor
  int16 interpolation;  // 0 no line, 1 rise then across, 2 straight, 3 across then rise
  int16 lineStyle;      // pen style 0..4
  int16 pointStyle;     // 0 none, 4..19 markers
  int16 fill;           // above 254: fill to plot fill - 255; else bits 3, 0x10, 0x20, 0x40
  int16 lineWidth;      // 0..5
  int16 flags;          // kPlotFilledTo
  Handle name;          // StringHandle
  int32 count;          // mapped points
  Handle x, y;          // {i32 length, i16 pixels}
  Handle spare[4];
  uInt32 fillColor;  // also the markers' colour
  uInt32 word52;
  int16 word56, word58;
};
static_assert(sizeof(PlotRecord) == 60);
static_assert(offsetof(PlotRecord, interpolation) == 4 && offsetof(PlotRecord, pointStyle) == 8 &&
              offsetof(PlotRecord, fill) == 10 && offsetof(PlotRecord, lineWidth) == 12 &&
              offsetof(PlotRecord, flags) == 14 && offsetof(PlotRecord, name) == 16 &&
              offsetof(PlotRecord, count) == 20 && offsetof(PlotRecord, x) == 24 && offsetof(PlotRecord, y) == 28 &&
              offsetof(PlotRecord, fillColor) == 48);
// Record flag: another plot fills down to this one.
constexpr int16 kPlotFilledTo = 0x1;
// The fill word from which a plot fills to another plot (fill - kPlotFillToPlot).
constexpr int16 kPlotFillToPlot = 255;
// Results: the memory for a record or its pixels was not there.
constexpr int32 kPlotMapNoMemory = 16;
// Thinning starts beyond this many points per pixel column of the X scale.
constexpr double kPlotThinningDensity = 2.4;
// The string list of the default cursor (1) and plot (2) names.
constexpr int32 kGraphNamesList = 314;

extern "C" {
// Gives the plot-record array (the handle at plotInfo) max(plots, legendRows) records, the new
// ones with the default looks and the name "Plot n"; 0, or kErrMemFull (1 when both are negative).
[[nodiscard]] MgErr EnsurePlotRecords(void* plotInfo, int32 plots, int32 legendRows);
// Maps count points (x and y values of the numeric type codes at the strides) through the X and
// Y scale parts into the record; beyond 2.4 points per column of a linear X scale a line-only
// plot keeps each column's extremes, a plot with markers or fills all but exact repeats. 0, or
// kPlotMapNoMemory (also for missing values). Count 0 only empties the record.
int32 MapIndexedPoints(ObjHeap heap, void* plotInfo, ObjID xScale, ObjID yScale, PlotRecord* rec, const void* x,
                       const void* y, int32 xStride, int32 yStride, int32 count, int32 xCode, int32 yCode);
// The thinning form: per pixel column the smallest and largest y, in their order.
int32 MapColumnExtremes(ObjHeap heap, void* plotInfo, ObjID xScale, ObjID yScale, PlotRecord* rec, const void* x,
                        const void* y, int32 xStride, int32 yStride, int32 count, int32 xCode, int32 yCode);
// Index plots: element i of the y values (count of them) stands at x = start + i x step. The same
// points as MapIndexedPoints with a table of those x values, which it makes only when it needs
// one: a thinned line-only plot on a linear X scale takes each column's elements from the scale's
// arithmetic and reads the y values in place, without mapping every x.
int32 MapIndexRunPoints(ObjHeap heap, void* plotInfo, ObjID xScale, ObjID yScale, PlotRecord* rec, int32 start,
                        int32 step, const void* y, int32 yStride, int32 count, int32 yCode);
// XY data: every point mapped, then collinear runs merged (line-only plots) or repeats dropped.
int32 MapXYPoints(ObjHeap heap, void* plotInfo, ObjID xScale, ObjID yScale, PlotRecord* rec, const void* x,
                  const void* y, int32 xStride, int32 yStride, int32 count, int32 xCode, int32 yCode);
// One plot of a waveform chart from its history ring: count new points from index first (the
// element of ring position p at firstElem + p x stride), continuing what was mapped before; the
// shift a full chart needs when shifting is allowed. *changed when the pixels changed.
int32 MapChartPoints(ObjHeap heap, ObjID graph, ObjID xScale, ObjID yScale, PlotRecord* rec, const ChartHistory* hist,
                     int32 count, int32 first, const void* firstElem, int32 stride, int32* pixelShift,
                     double* valueShift, int32 shiftAllowed, int32 yCode, int32* changed);
// Layouts 10 to 13 ({x0, dx, values}) mapped into the records, autoscaling X and Y by the object
// flags (their redraw bits ORed into *redraw); *drawn when there was a plot.
int32 MapWaveformClusters(ObjHeap heap, ObjID xScale, ObjID yScale, void* plotInfo, const TypeDescriptor* anchor,
                          const void* data, int32 layout, uInt32 objFlags, int32 legendRows, uInt32* redraw, int32 kind,
                          int32* drawn);
// The visible part of x0, x0 + dx, ... (count values) on the X scale's map, one point outside at
// each cut end: the first visible index, with *x0 and *count cut to it (count 0: nothing shows).
int32 ClipIndexRange(ObjHeap heap, uInt32 mapOffset, double* x0, int32* count, double dx);
// New AZ pointer blocks of count values start, start + step, ...; null when memory is full.
uInt16* NewIndexTable16(int32 start, int32 step, int32 count);
int32* NewIndexTable32(int32 start, int32 step, int32 count);
double* NewValueTable64(double start, double step, int32 count);
// Drop a point equal to the one kept before it; collapse horizontal, vertical and equal-step runs
// to their ends. Both shorten rec->count in place.
void RemoveDuplicatePoints(PlotRecord* rec);
void MergeCollinearPoints(PlotRecord* rec);
// Widens the accumulator (*min, *max, *have) by the smallest and largest usable value of the run
// (finite; above 0, or not 0 unsigned, on a logarithmic scale).
void FindDataRange(const void* values, int32 stride, int32 count, int32 code, double* min, double* max, int16* have,
                   int32 logarithmic);
// Set when a wrap chart's X range was moved back once in this drawing; the renderer clears it.
extern int32 gChartRangeMovedBack;
}
// The name the renderer knows the range search by.
inline constexpr auto& MapPlotDataToPoints = FindDataRange;

// ---- Drawing plot records ----

extern "C" {
// Set by the renderer while a blink pass runs, with the record that blinks.
extern int32 gPlotBlinkPass;
extern PlotRecord* gPlotBlinkRecord;
// Draws the record's line (straight lines as polylines of at most 200 points, steps, gaps at
// 15005) and its markers (the shapes, or with a stamp clip the 5 x 5 stamps); with a legend
// sample rectangle a zigzag in it instead of the points. 0, or kPlotMapNoMemory for the sample.
int32 DrawPlotRecord(PlotRecord* rec, const Rect* legend, const Rect* stampClip);
// Puts back the colours a blink pass replaced.
void EndPlotBlink(PlotRecord* rec, const Rect* legend, RGBColor lineColor, RGBColor fillColor);
// The pen width of markers by line width (2 above 5).
int32 GetPlotMarkerWidth(int32 lineWidth);
// The legend sample's zigzag: new AZ pointer arrays (freed by the caller), or kPlotMapNoMemory.
int32 MakeLegendZigzag(const Rect* sample, int32 lineWidth, int16** xs, int16** ys, int32* count);
// The legend rows that fit the legend part; 0 without one.
int32 GetLegendRowCount(ObjHeap heap, ObjID graph);
}

extern "C" {
// The union of the shown plot areas; *count (when given) the highest ordinal + 1.
Rect GetPlotPartsBounds(ObjHeap heap, ObjID graph, int32* count);
// Sets kPlotFilledTo on exactly the records another record fills to.
void MarkFillTargets(Handle* plots);
// Fills and draws one record (or all, plot -1) with its x pixels moved by dx, then moves them back.
void DrawPlotsShifted(void* plotInfo, int32 dx, int32 plot, ObjHeap heap, ObjID graph);
// Paints the plot areas' interiors (with wholeParts: the frame and the plot areas drawn whole)
// inside the clip when one is given, then their grids, moved by the hint's left coordinate.
void DrawPlotPart(ObjHeap heap, ObjID graph, const Rect* gridHint, const Rect* clip, int32 wholeParts);
// Erases (or only redraws the grids of) the plot area, fills and draws every plot record,
// through the graph's offscreen image when it uses one, or copies a strip chart's circular
// image: 0, or kPlotDrawInvalidated when the area was invalidated instead of erased.
uInt32 DrawOnePlot(ObjHeap heap, ObjID graph, Rect* bounds, Rect* interior, uInt32 flags, void* plotInfo, int32 areas);
// Draws a strip chart's new points (mapped in the window's columns before the shift) into its
// circular image at the strip offset, erasing the columns they bring in, and advances the offset.
void DrawStripPixmap(ObjHeap heap, ObjID graph, void* plotInfo, int32 shift, int32 areas);
}
// The drawing flags DrawOnePlot takes.
enum : uInt32 {
  kPlotDrawTransparent = 0x1,  // a plot area's background is transparent
  kPlotDrawOverlapped = 0x10,  // a plot area lies under other objects
  kPlotDrawShifted = 0x100,    // the X range shifted in this pass
  kPlotDrawUpdatePass = 0x1000,
  kPlotDrawPlots = 0x10000,
  kPlotDrawStrip = 0x100000,  // copy the strip image instead of drawing the plots
  kPlotDrawErase = 0x1000000,
};
// DrawOnePlot's answer when the window's update has to draw the area.
constexpr uInt32 kPlotDrawInvalidated = 0x20000;
// PlotInfo options: fills and markers are clipped to their plot area.
constexpr uInt32 kPlotInfoClipMarks = 0x2;
// The wrap chart's position line.
constexpr RGBColor kPositionLineColor = 0xFF0000;
// The names the graph's draw method knows the records' growth and drawing by, and its record.
inline constexpr auto& GrowPlotRecords = EnsurePlotRecords;
inline constexpr auto& DrawPlotPoints = DrawPlotRecord;
using GraphRunRecord = PlotInfo;
