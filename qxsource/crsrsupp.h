// Plot points for graph cursors: the plot and data index nearest a pixel, the values of a plot's
// point at an index, for every plot data layout; and the per-layout walks of the data (counts,
// strides, element addresses and codes) that the plot mapping shares.
#pragma once

#include "datatype.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

// Statuses of FindPlotIndexAtPoint and GetPlotPointAtIndex.
enum : int32 {
  kPlotPointDone = 0,
  kPlotPointNoPoints = 1,      // the plot (or every plot searched) has no point
  kPlotPointIndexLimited = 2,  // the data index was held to the plot's points
  kPlotPointNoPlots = 3,       // no plots, or a layout without indexed points
  kPlotPointPlotLimited = 4,   // the plot was held to the existing plots
};
// Search modes of FindPlotIndexAtPoint: the vertical or the horizontal distance only; any other
// value the squared distance.
constexpr int32 kPlotSearchVertical = 1, kPlotSearchHorizontal = 2, kPlotSearchSquared = 0;

extern "C" {
// The nearest plot (plot -1: every plot) and data index to the point (window pixels) in the
// graph's data at data (an array value: the address of its handle); both outputs (each may be
// null) are first -1. Returns the status.
int32 FindPlotIndexAtPoint(ObjHeap heap, ObjID graph, const void* data, Point point, int32 plot, int32* plotOut,
                           int32* indexOut, int32 mode);
// The x, y (and for intensity graphs z) of the plot's point at the index, as displayed (each
// scale's multiplier and offset applied, whatever the status); outputs first 0. The status.
int32 GetPlotPointAtIndex(ObjHeap heap, ObjID graph, const void* data, int32 plot, int32 index, double* x, double* y,
                          double* z);

// ---- The walks of the layouts ----
// Every address is absolute inside the data; element addresses are aligned, sizes those of the
// type; an array handle that does not hold its dimensions' elements counts as empty. The heap is
// not used. Element type codes are those of the descriptors (the unit bit kept).

// Layout 3, a 1-D numeric array (data: the address of its handle; elem: its element type).
int32 GetYArrayInfo(ObjHeap heap, const void* data, int32* count, const uInt8** first, int32* stride,
                    const TypeDescriptor* elem, int32* code);
// Layout 4, an array of clusters {Y array}: *data becomes the address of cluster 0 (the handles of
// the plots, plotStride apart), *desc the Y arrays' element type.
void GetYArraysInfo(ObjHeap heap, const void** data, const TypeDescriptor** desc, int32* plots, int32* plotStride,
                    int32* stride, int32* code);
// Layout 5 (and 13's array), a 2-D numeric array by graph kind: 1 rows are plots, 2 columns are
// (another kind is an internal failure and gives no plots).
void Get2DArrayInfo(ObjHeap heap, const void* data, int32 kind, const TypeDescriptor* elem, int32* plots, int32* count,
                    int32* stride, int32* plotStride, const uInt8** first, int32* code);
// Layout 6, an array of {x, y} (cluster: the point's type).
int32 GetXYPairsInfo(ObjHeap heap, const void* data, int32* count, int32* stride, const TypeDescriptor* cluster,
                     const uInt8** x, const uInt8** y, int32* xCode, int32* yCode);
// Layout 7, an array of clusters {array of {x, y}} (data: the outer handle's address): the plot
// arrays' handles from *firstPlot on, 4 bytes apart; yOffset the y member's place in a point.
void GetXYPairPlotsInfo(ObjHeap heap, const void* data, int32* plots, int32* stride, const TypeDescriptor* cluster,
                        int32* yOffset, int32* xCode, int32* yCode, const TypeDescriptor** yType,
                        const uInt8** firstPlot);
// Layout 8, a cluster {X array, Y array} at data (xArray: the X array's type): count the shorter.
int32 GetXYArraysInfo(ObjHeap heap, const void* data, int32* count, int32* xStride, int32* yStride,
                      const TypeDescriptor* xArray, const uInt8** x, const uInt8** y, int32* xCode, int32* yCode);
// Layout 9, an array of clusters {X array, Y array}: the offsets of element 0 in each array's
// data; the pairs of handles from *firstPlot on, plotStride apart.
void GetXYArrayPlotsInfo(ObjHeap heap, const void* data, int32* plots, int32* xStride, int32* yStride,
                         const TypeDescriptor* xArray, int32* xHeader, int32* yHeader, int32* xCode, int32* yCode,
                         const uInt8** firstPlot, int32* plotStride);
// Layout 10, a cluster {x0, dx, Y array} at cluster (x0: its first member's type).
void GetWaveformInfo(ObjHeap heap, const void* cluster, const TypeDescriptor* x0, const TypeDescriptor** yElem,
                     const uInt8** dx, const uInt8** yHandle, int32* yCode, int32* ySize, int32* count);
// Layout 11, an array of clusters {x0, dx, Y array}: *data becomes the address of cluster 0 (or
// null without plots), *desc the x0 type; the addresses are those in cluster 0.
void GetWaveformsInfo(ObjHeap heap, const void** data, const TypeDescriptor** desc, int32* plots,
                      const TypeDescriptor** yElem, int32* stride, const uInt8** x0, const uInt8** dx,
                      const uInt8** yHandle, int32* yCode, int32* ySize);
// Layouts 12 and 13, {x0, dx, plots} at cluster: the plot count (12: the array's length; 13:
// dimension 0 for kind 1, else dimension 1).
void GetSharedXInfo(ObjHeap heap, const TypeDescriptor* x0, const void* cluster, int32 kind, const uInt8** dx,
                    const uInt8** handle, int32* plots);
// Layout 12: plotStride and the address of the first Y handle (count: 0); layout 13: count (the
// points: dimension 1 for kind 1, else 0) and the address of element [0, 0].
void GetSharedXElemInfo(ObjHeap heap, const TypeDescriptor* x0, const void* handle, int32 kind, int32 layout,
                        int32* plotStride, int32* count, const uInt8** first, int32* code, int32* size);

// ---- Searches ----
// The index of the point nearest the point (in order, the first strictly nearer wins; stop once
// within tol), or -1 with *dist the largest i32 for count < 1.
int32 NearestXYPoint(ObjHeap heap, ObjID graph, int32 count, const uInt8* x, int32 xCode, int32 xStride, const uInt8* y,
                     int32 yCode, int32 yStride, Point point, int32* dist, int32 mode, int32 tol);
// The plot whose element (the one of plot 0 at elem, the others plotStride apart) lies vertically
// nearest the point; the first of equals wins; -1 without plots.
int32 NearestPlotAtIndex(ObjHeap heap, ObjID graph, int32 code, const uInt8* elem, int32 plotStride, int32 plots,
                         Point point);
// Among the plot arrays (handles 4 bytes apart from first) long enough for *index the vertically
// nearest; else the longest non-empty one at its last element; status 1 when every plot is empty.
int32 NearestPlotOfArrays(ObjHeap heap, ObjID graph, const uInt8* first, Point point, int32* plot, int32* index,
                          int32 stride, int32 code, const TypeDescriptor* elem, int32 plots);
// The waveform index at the point's h: round((x - x0) / dx), ties to even; 0 when dx is 0 or the
// quotient is not finite. *x (when given) the x of that index.
int32 WaveformIndexAtPixel(ObjHeap heap, ObjID graph, const TypeDescriptor* x0Type, Point point, const uInt8* x0,
                           const uInt8* dx, double* x);
}

// The names the plot mapping knows the walks by.
inline constexpr auto& GetIndexArrayData = GetYArrayInfo;
inline constexpr auto& GetIndexArraysData = GetYArraysInfo;
inline constexpr auto& GetIndex2DArrayData = Get2DArrayInfo;
inline constexpr auto& GetXYPointArrayData = GetXYPairsInfo;
inline constexpr auto& GetXYPlotArraysData = GetXYPairPlotsInfo;
inline constexpr auto& GetXYArrayPairData = GetXYArraysInfo;
inline constexpr auto& GetXYArrayPairsData = GetXYArrayPlotsInfo;
