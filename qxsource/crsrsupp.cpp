// Plot points for graph cursors (see crsrsupp.h).
#include "crsrsupp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dbgtools.h"
#include "linmap.h"
#include "memory.h"
#include "objlist.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "scale.h"
#include "stdgraph.h"
#include "support.h"
#include "typemgr.h"

namespace {

// Stands for both "no plot" and "no index". The searches test for it with a comparison below 0, so
// it has to stay negative.
constexpr int32 kNoIndex = -1;
constexpr int32 kHandleBytes = 4;  // a handle inside the data space

// The bytes are copied rather than read through a cast pointer because p may lie at any alignment
// inside the data space. A null p gives a null handle, which OpenArray then treats as an empty
// array.
Handle HandleAt(const void* p) {
  Handle h = nullptr;
  if (p != nullptr) std::memcpy(&h, p, sizeof h);
  return h;
}

// The descriptor that follows td inside its cluster's member list.
const TypeDescriptor* Next(const TypeDescriptor* td) {
  // The size is taken as unsigned 16 bits, so a descriptor of 32768 bytes or more still steps
  // forward. Nothing checks for the end of the list: td must be non-null and have a member after
  // it.
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + uInt16(td->size));
}

// An array of n dimensions at its handle: the dimensions and element 0, or all dimensions 0 when
// the handle is missing or does not hold its elements (so no element address is ever formed).
const uInt8* OpenArray(Handle h, int32 n, const TypeDescriptor* elem, int32* dims) {
  // The dimensions are zeroed before the first test and filled in after the last one, so a caller
  // that ignores the returned address still gets usable counts. An empty but valid array returns a
  // non-null address with count 0, so test the count before reading.
  for (int32 k = 0; k < n; ++k) dims[k] = 0;
  if (h == nullptr || *h == nullptr || elem == nullptr) return nullptr;
  // Element 0 follows the n 4-byte dimensions, moved up to the alignment the element needs. An
  // element size of 0 or less is refused below because the size is used as a divisor.
  const int32 size = DZGetHandleSize(h), header = AlignDataOffset(elem, 4 * n), esize = TypeDataSize(elem);
  if (size < header || esize <= 0) return nullptr;
  int64 total = 1;
  // Room for two dimensions, so n may be 1 or 2. The values are collected here first because a bad
  // later dimension must leave the caller's dims at 0.
  int32 d[2];
  for (int32 k = 0; k < n; ++k) {
    std::memcpy(&d[k], *h + 4 * k, 4);
    if (d[k] < 0) return nullptr;
    total *= d[k];
  }
  // Dividing the space instead of multiplying the total keeps the test from overflowing. With an
  // 8-byte header and 8-byte elements, dimensions 3 by 4 need 12 elements: a 104-byte handle has
  // 96 / 8 = 12 and passes, while 103 bytes give 95 / 8 = 11 and are refused.
  if (total > int64(size - header) / esize) {
    DbgPrintf("plot data: an array of %ld bytes holds fewer elements than its dimensions", long(size));
    return nullptr;
  }
  for (int32 k = 0; k < n; ++k) dims[k] = d[k];
  return reinterpret_cast<const uInt8*>(*h) + header;
}

// Reads one element of any numeric type as a double. Bits above the low byte and bit 0x10 of the
// code are dropped first, so 0x1A and 0x0A convert alike. The result starts at 0.
double Num(int32 code, const uInt8* p) {
  double v = 0;
  NumConvert((code & 0xFF) & ~0x10, p, kNumDbl, &v);
  return v;
}

// A missing descriptor gives code 0, so the Get functions can fill in their code outputs without
// testing the type first.
int32 Code(const TypeDescriptor* td) { return td != nullptr ? td->code : 0; }

}  // namespace

extern "C" {

int32 GetYArrayInfo(ObjHeap, const void* data, int32* count, const uInt8** first, int32* stride,
                    const TypeDescriptor* elem, int32* code) {
  *first = OpenArray(HandleAt(data), 1, elem, count);
  *stride = elem != nullptr ? TypeDataSize(elem) : 0;
  *code = Code(elem);
  // The answer is the number of plots, which this layout fixes at one even when the array is
  // empty; emptiness shows in count.
  return 1;
}

// data and desc are both input and output: they come in as the address of the outer handle and the
// cluster type, and leave as the first cluster and the Y element type. The cluster type is
// therefore saved before desc is overwritten.
void GetYArraysInfo(ObjHeap, const void** data, const TypeDescriptor** desc, int32* plots, int32* plotStride,
                    int32* stride, int32* code) {
  const TypeDescriptor* cluster = *desc;
  const TypeDescriptor* inner = PlotClusterMember(cluster, 0);
  const TypeDescriptor* elem = PlotArrayElement(inner);
  *data = cluster != nullptr ? OpenArray(HandleAt(*data), 1, cluster, plots) : nullptr;
  // OpenArray is not called without a cluster type, so plots has to be cleared here.
  if (cluster == nullptr) *plots = 0;
  *plotStride = cluster != nullptr ? TypeDataSize(cluster) : 0;
  *desc = elem;
  *stride = elem != nullptr ? TypeDataSize(elem) : 0;
  *code = Code(elem);
}

// Views one row-major block as plots by rows or by columns. For 3 by 4 elements of 8 bytes, rows
// give 3 plots of 4 points with stride 8 and plot stride 32; columns give 4 plots of 3 points with
// stride 32 and plot stride 8.
void Get2DArrayInfo(ObjHeap, const void* data, int32 kind, const TypeDescriptor* elem, int32* plots, int32* count,
                    int32* stride, int32* plotStride, const uInt8** first, int32* code) {
  *plots = *count = *stride = *plotStride = 0;
  *first = nullptr;
  *code = Code(elem);
  if (kind != kGraphKindWaveformRows && kind != kGraphKindWaveformColumns) {
    (void)MG_FAILURE("Get2DArrayInfo: the graph kind takes no 2-D plots");
    // The outputs were cleared above, so a caller that goes on after this failure sees no plots.
    return;
  }
  int32 dims[2];
  *first = OpenArray(HandleAt(data), 2, elem, dims);
  const int32 size = elem != nullptr ? TypeDataSize(elem) : 0;
  if (kind == kGraphKindWaveformRows) {
    *plots = dims[0], *count = dims[1], *stride = size, *plotStride = size * dims[1];
  } else {
    *plots = dims[1], *count = dims[0], *stride = size * dims[1], *plotStride = size;
  }
}

int32 GetXYPairsInfo(ObjHeap, const void* data, int32* count, int32* stride, const TypeDescriptor* cluster,
                     const uInt8** x, const uInt8** y, int32* xCode, int32* yCode) {
  const TypeDescriptor *xt = PlotClusterMember(cluster, 0), *yt = PlotClusterMember(cluster, 1);
  // Y sits after X inside the same cluster, at the first offset its alignment allows. Both member
  // types are needed for this, so if either is missing the whole layout is reported as empty.
  const int32 yOff = xt != nullptr && yt != nullptr ? AlignDataOffset(yt, TypeDataSize(xt)) : 0;
  *x = xt != nullptr && yt != nullptr ? OpenArray(HandleAt(data), 1, cluster, count) : nullptr;
  // Covers the path where OpenArray was not called and count would otherwise be left unset.
  if (*x == nullptr) *count = 0;
  *y = *x != nullptr ? *x + yOff : nullptr;
  *stride = cluster != nullptr ? TypeDataSize(cluster) : 0;
  *xCode = Code(xt), *yCode = Code(yt);
  return 1;
}

// The stride given back is the distance between points inside one plot. The plots themselves are
// handles lying kHandleBytes apart from firstPlot, and each must be opened with the point cluster
// as its element type.
void GetXYPairPlotsInfo(ObjHeap, const void* data, int32* plots, int32* stride, const TypeDescriptor* cluster,
                        int32* yOffset, int32* xCode, int32* yCode, const TypeDescriptor** yType,
                        const uInt8** firstPlot) {
  const TypeDescriptor *xt = PlotClusterMember(cluster, 0), *yt = PlotClusterMember(cluster, 1);
  // The outer element is a cluster of one array: a handle.
  static const uInt8 kPlotCluster[] = {10, 0, kTDCluster, 0, 1, 0, 4, 0, kTDString, 0};
  const TypeDescriptor* outerElem = reinterpret_cast<const TypeDescriptor*>(kPlotCluster);
  *firstPlot = xt != nullptr && yt != nullptr ? OpenArray(HandleAt(data), 1, outerElem, plots) : nullptr;
  if (*firstPlot == nullptr) *plots = 0;
  *stride = cluster != nullptr ? TypeDataSize(cluster) : 0;
  *yOffset = xt != nullptr && yt != nullptr ? AlignDataOffset(yt, TypeDataSize(xt)) : 0;
  *xCode = Code(xt), *yCode = Code(yt);
  *yType = yt;
}

int32 GetXYArraysInfo(ObjHeap, const void* data, int32* count, int32* xStride, int32* yStride,
                      const TypeDescriptor* xArray, const uInt8** x, const uInt8** y, int32* xCode, int32* yCode) {
  // The two arrays are neighbours in the cluster: the Y descriptor follows the X descriptor, and
  // the Y handle follows the X handle in the data.
  const TypeDescriptor* yArray = xArray != nullptr ? Next(xArray) : nullptr;
  const TypeDescriptor *xe = PlotArrayElement(xArray), *ye = PlotArrayElement(yArray);
  const uInt8* p = static_cast<const uInt8*>(data);
  // The arrays may differ in length, and a point needs both values, so the shorter one sets the
  // count: 10 x values with 7 y values make 7 points. A missing array counts as 0.
  int32 nx = 0, ny = 0;
  *x = p != nullptr ? OpenArray(HandleAt(p), 1, xe, &nx) : nullptr;
  *y = p != nullptr ? OpenArray(HandleAt(p + kHandleBytes), 1, ye, &ny) : nullptr;
  *count = nx < ny ? nx : ny;
  *xStride = xe != nullptr ? TypeDataSize(xe) : 0;
  *yStride = ye != nullptr ? TypeDataSize(ye) : 0;
  *xCode = Code(xe), *yCode = Code(ye);
  return 1;
}

// Opens just the outer array of handle pairs. The headers given back are the offsets of element 0
// within an inner array's block, so a caller can step through plots without opening them here; the
// strides apply inside those inner arrays.
void GetXYArrayPlotsInfo(ObjHeap, const void* data, int32* plots, int32* xStride, int32* yStride,
                         const TypeDescriptor* xArray, int32* xHeader, int32* yHeader, int32* xCode, int32* yCode,
                         const uInt8** firstPlot, int32* plotStride) {
  const TypeDescriptor* yArray = xArray != nullptr ? Next(xArray) : nullptr;
  const TypeDescriptor *xe = PlotArrayElement(xArray), *ye = PlotArrayElement(yArray);
  static const uInt8 kPairCluster[] = {14, 0, kTDCluster, 0, 2, 0, 4, 0, kTDString, 0, 4, 0, kTDString, 0};
  const TypeDescriptor* pair = reinterpret_cast<const TypeDescriptor*>(kPairCluster);
  *firstPlot = xe != nullptr && ye != nullptr ? OpenArray(HandleAt(data), 1, pair, plots) : nullptr;
  if (*firstPlot == nullptr) *plots = 0;
  *plotStride = TypeDataSize(pair);
  *xStride = xe != nullptr ? TypeDataSize(xe) : 0;
  *yStride = ye != nullptr ? TypeDataSize(ye) : 0;
  *xHeader = xe != nullptr ? AlignDataOffset(xe, 4) : 4;
  *yHeader = ye != nullptr ? AlignDataOffset(ye, 4) : 4;
  *xCode = Code(xe), *yCode = Code(ye);
}

// Finds the members of one waveform cluster by walking the descriptors x0, dx, Y array and
// aligning each offset after the previous member. x0 and cluster must not be null. yHandle
// receives the address where the handle lies, not the handle, so the caller opens it again to
// reach the elements.
void GetWaveformInfo(ObjHeap, const void* cluster, const TypeDescriptor* x0, const TypeDescriptor** yElem,
                     const uInt8** dx, const uInt8** yHandle, int32* yCode, int32* ySize, int32* count) {
  const TypeDescriptor* dxt = Next(x0);
  const TypeDescriptor* yt = Next(dxt);
  const TypeDescriptor* e = PlotArrayElement(yt);
  const uInt8* c = static_cast<const uInt8*>(cluster);
  const int32 dxAt = AlignDataOffset(dxt, TypeDataSize(x0)), yAt = AlignDataOffset(yt, dxAt + TypeDataSize(dxt));
  *yElem = e;
  *dx = c + dxAt;
  *yHandle = c + yAt;
  *yCode = Code(e);
  *ySize = e != nullptr ? TypeDataSize(e) : 0;
  (void)OpenArray(HandleAt(*yHandle), 1, e, count);
}

void GetWaveformsInfo(ObjHeap heap, const void** data, const TypeDescriptor** desc, int32* plots,
                      const TypeDescriptor** yElem, int32* stride, const uInt8** x0, const uInt8** dx,
                      const uInt8** yHandle, int32* yCode, int32* ySize) {
  // Saved first, because desc is replaced below by the type of x0.
  const TypeDescriptor* cluster = *desc;
  const TypeDescriptor* x0t = PlotClusterMember(cluster, 0);
  const uInt8* first = cluster != nullptr && x0t != nullptr ? OpenArray(HandleAt(*data), 1, cluster, plots) : nullptr;
  if (first == nullptr) *plots = 0;
  *data = first;
  *desc = x0t;
  *stride = cluster != nullptr ? TypeDataSize(cluster) : 0;
  *x0 = first;
  // Plot 0's point count is dropped: waveforms may differ in length, so a count has to be taken
  // per plot.
  int32 ignored = 0;
  if (x0t != nullptr) {
    // The addresses inside cluster 0 (offsets only while there is no plot).
    static const uInt8 kNone[32] = {};
    // With no plot, the zero buffer makes the Y handle read as null, so the types, code and size
    // can still be worked out without touching plot data. The two addresses would then point into
    // that buffer, which is why they are cleared afterwards.
    GetWaveformInfo(heap, first != nullptr ? first : kNone, x0t, yElem, dx, yHandle, yCode, ySize, &ignored);
    if (first == nullptr) *dx = *yHandle = nullptr;
  } else {
    *yElem = nullptr, *dx = *yHandle = nullptr, *yCode = *ySize = 0;
  }
}

// For clusters where one x0 and dx serve all plots. The Y member is either a 2-D array, where the
// graph kind decides which dimension counts plots, or a 1-D array with one element per plot. x0
// and cluster must not be null.
void GetSharedXInfo(ObjHeap, const TypeDescriptor* x0, const void* cluster, int32 kind, const uInt8** dx,
                    const uInt8** handle, int32* plots) {
  const TypeDescriptor* dxt = Next(x0);
  const TypeDescriptor* yt = Next(dxt);
  const uInt8* c = static_cast<const uInt8*>(cluster);
  const int32 dxAt = AlignDataOffset(dxt, TypeDataSize(x0)), yAt = AlignDataOffset(yt, dxAt + TypeDataSize(dxt));
  *dx = c + dxAt;
  *handle = c + yAt;
  const int32 n = PlotArrayDims(yt);
  int32 dims[2] = {0, 0};
  (void)OpenArray(HandleAt(*handle), n == 2 ? 2 : 1, PlotArrayElement(yt), dims);
  *plots = n == 2 ? dims[kind == kGraphKindWaveformRows ? 0 : 1] : dims[0];
}

void GetSharedXElemInfo(ObjHeap, const TypeDescriptor* x0, const void* handle, int32 kind, int32 layout,
                        int32* plotStride, int32* count, const uInt8** first, int32* code, int32* size) {
  // The third member holds the plots, so two steps from x0 reach its descriptor.
  const TypeDescriptor* yt = Next(Next(x0));
  const TypeDescriptor* e = PlotArrayElement(yt);
  *plotStride = *count = 0;
  *first = nullptr;
  if (layout == kPlotWaveformArrays) {
    // {Y array} clusters: the plots' handles; their element is the Y arrays' element.
    int32 n = 0;
    *first = OpenArray(HandleAt(handle), 1, e, &n);
    *plotStride = e != nullptr ? TypeDataSize(e) : 0;
    // e moves from the outer cluster to the element of its inner array, so the code and size below
    // describe a Y value and not a plot. count stays 0 because each plot has its own length.
    e = PlotArrayElement(PlotClusterMember(e, 0));
  } else {
    // For a 2-D array plotStride stays 0 here; OpenPlots works it out from the kind and the
    // dimensions.
    int32 dims[2];
    *first = OpenArray(HandleAt(handle), 2, e, dims);
    *count = dims[kind == kGraphKindWaveformRows ? 1 : 0];
  }
  *code = Code(e);
  *size = e != nullptr ? TypeDataSize(e) : 0;
}

}  // extern "C"

// ---- The searches ----

namespace {

// Offsets of the X and Y scale maps, where 0 means the axis has no map to convert with.
struct Maps {
  uInt32 x = 0, y = 0;
};
Maps MapsOf(ObjHeap heap, ObjID graph) {
  return {PlotScaleMapOffset(heap, OFindPart(heap, graph, kPartXScale, 0)),
          PlotScaleMapOffset(heap, OFindPart(heap, graph, kPartYScale, 0))};
}

// Without a map every value gets the same kScalePixelNone. That axis then cannot tell points
// apart, and the searches keep the first of equal candidates.
int32 Pixel(ObjHeap heap, uInt32 map, double v) {
  int16 px = kScalePixelNone;
  if (map != 0) MapValuesToPixels(heap, map, kNumDbl, &v, 8, 1, &px, 2);
  return px;
}

// The distance by the search mode.
int64 Distance(int32 dh, int32 dv, int32 mode) {
  // The one-axis modes answer plain pixels, the default mode squared pixels, so tolerances must be
  // given in the matching unit. 64 bits are needed: a difference of 65535 squared is 4294836225,
  // beyond int32.
  if (mode == kPlotSearchVertical) return dv < 0 ? -int64(dv) : dv;
  if (mode == kPlotSearchHorizontal) return dh < 0 ? -int64(dh) : dh;
  return int64(dh) * dh + int64(dv) * dv;
}

}  // namespace

extern "C" {

// Scans in order and stops at the first point within tol, so the answer is not necessarily the
// nearest one. With squared distances 100, 16, 0 and tol 25, point 1 is returned and point 2 is
// not looked at. An empty run gives -1 and the largest int32 as distance.
int32 NearestXYPoint(ObjHeap heap, ObjID graph, int32 count, const uInt8* x, int32 xCode, int32 xStride, const uInt8* y,
                     int32 yCode, int32 yStride, Point point, int32* dist, int32 mode, int32 tol) {
  int64 best = std::numeric_limits<int32>::max();
  int32 at = kNoIndex;
  if (count >= 1 && x != nullptr && y != nullptr) {
    const Maps m = MapsOf(heap, graph);
    for (int32 i = 0; i < count; ++i) {
      const int32 h = Pixel(heap, m.x, Num(xCode, x + int64(i) * xStride));
      const int32 v = Pixel(heap, m.y, Num(yCode, y + int64(i) * yStride));
      const int64 d = Distance(h - point.h, v - point.v, mode);
      // The first point is taken whatever its distance, since even a squared distance above the
      // starting best must yield an index.
      if (at < 0 || d < best) best = d, at = i;
      if (best <= tol) break;
    }
  }
  if (dist != nullptr)
    *dist = int32(best < std::numeric_limits<int32>::max() ? best : std::numeric_limits<int32>::max());
  return at;
}

// elem is the wanted element in plot 0; the same element of plot p lies p plot strides further.
// Only the vertical distance counts, because the x position was settled when the index was chosen.
// On equal distances the lower plot wins.
int32 NearestPlotAtIndex(ObjHeap heap, ObjID graph, int32 code, const uInt8* elem, int32 plotStride, int32 plots,
                         Point point) {
  const uInt32 ymap = MapsOf(heap, graph).y;
  int32 best = kNoIndex, bestD = 0;
  for (int32 p = 0; elem != nullptr && p < plots; ++p) {
    const int32 d = std::abs(Pixel(heap, ymap, Num(code, elem + int64(p) * plotStride)) - point.v);
    if (best < 0 || d < bestD) best = p, bestD = d;
  }
  return best;
}

// index is both input and output. Plots too short to hold it are skipped; if that removes all of
// them, the last point of the longest plot is answered. Index 9 with lengths 3, 5, 5 gives plot 1,
// index 4. With no points at all, plot and index are left unchanged.
int32 NearestPlotOfArrays(ObjHeap heap, ObjID graph, const uInt8* first, Point point, int32* plot, int32* index,
                          int32 stride, int32 code, const TypeDescriptor* elem, int32 plots) {
  const uInt32 ymap = MapsOf(heap, graph).y;
  int32 best = kNoIndex, bestD = 0, longest = kNoIndex, longestN = 0;
  for (int32 p = 0; first != nullptr && p < plots; ++p) {
    int32 n = 0;
    const uInt8* e = OpenArray(HandleAt(first + int64(p) * kHandleBytes), 1, elem, &n);
    if (n > longestN) longest = p, longestN = n;
    if (*index < 0 || *index >= n) continue;
    const int32 d = std::abs(Pixel(heap, ymap, Num(code, e + int64(*index) * stride)) - point.v);
    if (best < 0 || d < bestD) best = p, bestD = d;
  }
  if (best >= 0) {
    *plot = best;
    return kPlotPointDone;
  }
  if (longest < 0) return kPlotPointNoPoints;
  *plot = longest;
  *index = longestN - 1;
  return kPlotPointDone;
}

// Rounds (pixel value - x0) / dx to an index. With x0 = 10, dx = 0.5 and a pixel at 12.2, the
// quotient 4.4 gives index 4 and x = 12.0. The index is not held to the data and may be negative,
// so callers limit it. x0Type must be non-null and be followed by the type of dx.
int32 WaveformIndexAtPixel(ObjHeap heap, ObjID graph, const TypeDescriptor* x0Type, Point point, const uInt8* x0,
                           const uInt8* dx, double* x) {
  const uInt32 xmap = MapsOf(heap, graph).x;
  double at = 0;
  const int16 h = point.h;
  if (xmap != 0) MapPixelsToValues(heap, xmap, kNumDbl, &h, 1, 1, &at, 8);
  const double start = Num(Code(x0Type), x0), step = Num(Code(Next(x0Type)), dx);
  const double q = (at - start) / step;
  int32 index = 0;
  // A step of 0, or a quotient that is infinite or not a number, leaves index 0, because
  // converting such a value to an integer has no meaning.
  if (step != 0 && std::isfinite(q)) {
    const int64 r = RoundToInt64(q);
    index = r > std::numeric_limits<int32>::max()   ? std::numeric_limits<int32>::max()
            : r < std::numeric_limits<int32>::min() ? std::numeric_limits<int32>::min()
                                                    : int32(r);
  }
  if (x != nullptr) *x = double(index) * step + start;
  return index;
}

}  // extern "C"

// ---- The plots of a layout ----

namespace {

// One plot's points: element i has x at x + i xStride (or x0 + i dx, or i itself) and y at
// y + i yStride.
struct Run {
  // With a count of 0 the addresses may be null or point past the data, so test it before reading
  // a value.
  int32 count = 0;
  const uInt8* y = nullptr;
  int32 yCode = 0, yStride = 0;
  const uInt8* x = nullptr;  // null: the x of element i is i (or x0 + i dx with a waveform)
  int32 xCode = 0, xStride = 0;
  const uInt8 *x0 = nullptr, *dx = nullptr;  // waveforms
  const TypeDescriptor* x0Type = nullptr;
};

// The graph's data by layout: the plots and their runs.
struct Plots {
  ObjHeap heap = nullptr;
  int32 layout = kPlotNone, kind = 0;
  int32 count = 0;      // plots
  bool single = false;  // one plot whatever was named
  // The descriptor GetPlotDataInfo leaves behind. What it describes depends on the layout: the
  // element of plain arrays, the cluster of x/y pairs, the X array of array pairs, or x0 of
  // waveforms.
  const TypeDescriptor* anchor = nullptr;
  const void* data = nullptr;
  // Per layout.
  const uInt8* first = nullptr;  // element 0, plot 0's handle or cluster
  int32 plotStride = 0, stride = 0, code = 0, points = 0, yOffset = 0;
  const TypeDescriptor* elem = nullptr;
  Run shared;  // what every plot shares (layouts 3, 5, 10, 12, 13: x0 and dx)

  // Builds plot p's run from a copy of shared, replacing what differs by plot. p must lie in
  // 0..count - 1, as nothing here checks it. The one-plot layouts return shared and ignore p.
  Run At(int32 p) const {
    Run r = shared;
    switch (layout) {
      case kPlotArray:
      case kPlotXYPoints:
      case kPlotXYArrays:
      case kPlotWaveform: return r;
      case kPlotArrayOfArrays:
      case kPlotWaveformArrays:
        r.y = OpenArray(HandleAt(first + int64(p) * plotStride), 1, elem, &r.count);
        r.yCode = code, r.yStride = stride;
        return r;
      case kPlot2DArray:
      case kPlotWaveform2D:
        r.count = points;
        r.y = first + int64(p) * plotStride;
        r.yCode = code, r.yStride = stride;
        return r;
      case kPlotXYPlots:
        // Each plot is a handle to point clusters. One opening gives both axes: Y lies yOffset
        // bytes into the same cluster and uses the same stride, and the number codes are already
        // in shared.
        r.x = OpenArray(HandleAt(first + int64(p) * kHandleBytes), 1, elem, &r.count);
        r.y = r.x != nullptr ? r.x + yOffset : nullptr;
        r.xStride = r.yStride = stride;
        return r;
      case kPlotXYArrayPlots: {  // layout 9
        const uInt8* c = first + int64(p) * plotStride;
        int32 nx = 0, ny = 0;
        r.x = OpenArray(HandleAt(c), 1, PlotArrayElement(anchor), &nx);
        r.y = OpenArray(HandleAt(c + kHandleBytes), 1, PlotArrayElement(Next(anchor)), &ny);
        r.count = nx < ny ? nx : ny;
        return r;
      }
      case kPlotWaveforms: {
        const uInt8* c = first + int64(p) * plotStride;
        const TypeDescriptor* ye = nullptr;
        const uInt8* yh = nullptr;
        int32 size = 0;
        GetWaveformInfo(heap, c, shared.x0Type, &ye, &r.dx, &yh, &r.yCode, &size, &r.count);
        // x0 is the first member, so the cluster's own address is its address.
        r.x0 = c;
        // Opened a second time because GetWaveformInfo gives the handle's place and the count but
        // not the address of element 0.
        r.y = OpenArray(HandleAt(yh), 1, ye, &r.count);
        r.yStride = size;
        return r;
      }
      default: return r;
    }
  }
  // The x and y data values of element i of a run (the caller holds i inside it).
  void Values(const Run& r, int32 i, double* x, double* y) const {
    // The order of the tests picks the source of x: stored x values first, then x0 + i dx, then
    // the index itself. With x0 = 2 and dx = 0.25, element 8 has x = 4.
    if (r.x != nullptr) *x = Num(r.xCode, r.x + int64(i) * r.xStride);
    else if (r.x0 != nullptr) *x = Num(Code(r.x0Type), r.x0) + double(i) * Num(Code(Next(r.x0Type)), r.dx);
    else *x = i;
    *y = Num(r.yCode, r.y + int64(i) * r.yStride);
  }
};

// False (with the layout left at 0) for a graph that is not one, or data missing.
bool OpenPlots(ObjHeap heap, ObjID graph, const void* data, Plots* ps) {
  ps->heap = heap;
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return false;
  ps->kind = PanelObj<GraphObject>(heap, graph)->kind;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<GraphObject>(heap, graph)->ddo.typeId));
  ps->layout = td != nullptr ? GetPlotDataInfo(heap, graph, &td) : uInt8(kPlotNone);
  ps->anchor = td;
  ps->data = data;
  // Without data the layout becomes kPlotNone, so no case below reads through data. The answer is
  // still true, so callers have to test the layout as well as the result.
  if (data == nullptr) ps->layout = kPlotNone;
  Run& s = ps->shared;
  switch (ps->layout) {
    case kPlotArray:
      ps->single = true;
      (void)GetYArrayInfo(heap, data, &s.count, &s.y, &s.yStride, td, &s.yCode);
      ps->count = 1;
      break;
    case kPlotArrayOfArrays: {
      // GetYArraysInfo overwrites both arguments, so it works on copies and the data and anchor
      // kept in ps stay as they were.
      const void* d = data;
      const TypeDescriptor* e = td;
      GetYArraysInfo(heap, &d, &e, &ps->count, &ps->plotStride, &ps->stride, &ps->code);
      ps->first = static_cast<const uInt8*>(d), ps->elem = e;
      break;
    }
    case kPlot2DArray:
      Get2DArrayInfo(heap, data, ps->kind, td, &ps->count, &ps->points, &ps->stride, &ps->plotStride, &ps->first,
                     &ps->code);
      break;
    case kPlotXYPoints:
      ps->single = true, ps->count = 1;
      (void)GetXYPairsInfo(heap, data, &s.count, &s.xStride, td, &s.x, &s.y, &s.xCode, &s.yCode);
      // X and Y are members of the same cluster, so one stride moves both.
      s.yStride = s.xStride;
      break;
    case kPlotXYPlots: {
      const TypeDescriptor* yt = nullptr;
      GetXYPairPlotsInfo(heap, data, &ps->count, &ps->stride, td, &ps->yOffset, &s.xCode, &s.yCode, &yt, &ps->first);
      ps->elem = td;
      break;
    }
    case kPlotXYArrays:
      ps->single = true, ps->count = 1;
      (void)GetXYArraysInfo(heap, data, &s.count, &s.xStride, &s.yStride, td, &s.x, &s.y, &s.xCode, &s.yCode);
      break;
    case kPlotXYArrayPlots: {  // layout 9
      int32 xh = 0, yh = 0;
      GetXYArrayPlotsInfo(heap, data, &ps->count, &s.xStride, &s.yStride, td, &xh, &yh, &s.xCode, &s.yCode, &ps->first,
                          &ps->plotStride);
      break;
    }
    case kPlotWaveform: {
      ps->single = true, ps->count = 1;
      const TypeDescriptor* ye = nullptr;
      const uInt8* yh = nullptr;
      GetWaveformInfo(heap, data, td, &ye, &s.dx, &yh, &s.yCode, &s.yStride, &s.count);
      s.x0 = static_cast<const uInt8*>(data), s.x0Type = td;
      s.y = OpenArray(HandleAt(yh), 1, ye, &s.count);
      break;
    }
    case kPlotWaveforms: {
      const void* d = data;
      const TypeDescriptor* x0t = td;
      const TypeDescriptor* ye = nullptr;
      const uInt8 *x0 = nullptr, *dx = nullptr, *yh = nullptr;
      int32 size = 0, code = 0;
      GetWaveformsInfo(heap, &d, &x0t, &ps->count, &ye, &ps->plotStride, &x0, &dx, &yh, &code, &size);
      ps->first = static_cast<const uInt8*>(d);
      s.x0Type = x0t;
      // At hands this type to GetWaveformInfo, which steps from it without a null test; a count of
      // 0 keeps callers from getting there.
      if (x0t == nullptr) ps->count = 0;
      break;
    }
    case kPlotWaveformArrays:
    case kPlotWaveform2D: {
      const uInt8* h = nullptr;
      s.x0 = static_cast<const uInt8*>(data), s.x0Type = td;
      GetSharedXInfo(heap, td, data, ps->kind, &s.dx, &h, &ps->count);
      int32 size = 0;
      GetSharedXElemInfo(heap, td, h, ps->kind, ps->layout, &ps->plotStride, &ps->points, &ps->first, &ps->code, &size);
      if (ps->layout == kPlotWaveformArrays) {
        ps->stride = size;
        // The path runs from x0 to the outer Y array, its cluster element, that cluster's inner
        // array and finally the Y value. At needs this last type to open each plot's handle.
        ps->elem = PlotArrayElement(PlotClusterMember(PlotArrayElement(Next(Next(td))), 0));
      } else {
        ps->stride = ps->kind == kGraphKindWaveformRows ? size : 0;
        if (ps->kind != kGraphKindWaveformRows) {
          // Columns: an element's neighbour in its plot is a whole row further; plots are adjacent.
          int32 dims[2];
          (void)OpenArray(HandleAt(h), 2, PlotArrayElement(Next(Next(td))), dims);
          // For 3 by 4 elements of 8 bytes taken by columns, the next point of a plot is 4 * 8 =
          // 32 bytes on and the next plot 8 bytes on. By rows the two are 8 and 32.
          ps->stride = size * dims[1];
          ps->plotStride = size;
        } else {
          ps->plotStride = size * ps->points;
        }
      }
      break;
    }
    default: break;
  }
  return true;
}

// The strip chart layouts, for which OpenPlots gathers no runs. The intensity chart is not among
// them, and callers handle it separately.
bool IsChartLayout(int32 layout) {
  return layout == kPlotChartScalar || layout == kPlotChartCluster || layout == kPlotChartArray ||
         layout == kPlotChartClusters || layout == kPlotChart2D;
}

// Holds v to 0..n - 1 (n > 0); true when it moved.
bool Limit(int32* v, int32 n) {
  const int32 was = *v;
  // The upper bound comes first so that the result cannot end up negative: with n = 10, 12 becomes
  // 9 and -3 becomes 0, both answering true, while 9 stays and answers false.
  if (*v >= n) *v = n - 1;
  if (*v < 0) *v = 0;
  return *v != was;
}

// The X-scale index of the pixel (u32, so pixels left of the data give 0), as an index.
int32 XScaleIndex(ObjHeap heap, ObjID graph, int16 h) {
  const uInt32 xmap = MapsOf(heap, graph).x;
  uInt32 u = 0;
  if (xmap != 0) MapPixelsToValues(heap, xmap, 7, &h, 1, 1, &u, 4);
  // Large values are held before the cast. Otherwise they would turn negative, and Limit would
  // move them to the first element instead of the last.
  return u > uInt32(std::numeric_limits<int32>::max()) ? std::numeric_limits<int32>::max() : int32(u);
}
// Serves intensity data, where the position on the Y scale is the plot number.
int32 YScaleIndex(ObjHeap heap, ObjID graph, int16 v) {
  const uInt32 ymap = MapsOf(heap, graph).y;
  uInt32 u = 0;
  if (ymap != 0) MapPixelsToValues(heap, ymap, 7, &v, 1, 1, &u, 4);
  return u > uInt32(std::numeric_limits<int32>::max()) ? std::numeric_limits<int32>::max() : int32(u);
}

// The 2-D dimensions of an intensity layout as (points, plots).
void IntensityDims(const Plots& ps, bool transposed, int32* points, int32* plots, const uInt8** first) {
  // For 3 by 4 data this gives 3 points and 4 plots, or 4 points and 3 plots when transposed.
  // OpenArray fills dims even when it fails, so missing data gives 0 and 0.
  int32 dims[2];
  *first = OpenArray(HandleAt(ps.data), 2, ps.anchor, dims);
  *points = transposed ? dims[1] : dims[0];
  *plots = transposed ? dims[0] : dims[1];
}
// An intensity graph tells its orientation by its kind; an intensity chart by bit 0 of the options
// in its plot information in the panel's data space. If there is no data space or no plot
// information offset, the data counts as not transposed.
bool Transposed(ObjHeap heap, ObjID graph, const Plots& ps) {
  if (ps.layout == kPlotIntensity) return ps.kind == kGraphKindIntensityTransposed;
  const GraphObject* g = PanelObj<GraphObject>(heap, graph);
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || g->plotInfoOffset <= 0 ||
      uInt32(g->plotInfoOffset) > uInt32(DZGetHandleSize(ds)) - sizeof(PlotInfo))
    return false;
  uInt32 options;
  std::memcpy(&options, *ds + g->plotInfoOffset + offsetof(PlotInfo, options), 4);
  return (options & 1) != 0;
}

}  // namespace

extern "C" {

// Opens the data, derives an index from the pixel or searches the points, then picks the plot.
// plot -1 searches all plots; another value names one and is moved into range if needed. Both
// outputs may be null. A status of limited still comes with a usable plot and index.
int32 FindPlotIndexAtPoint(ObjHeap heap, ObjID graph, const void* data, Point point, int32 plot, int32* plotOut,
                           int32* indexOut, int32 mode) {
  if (plotOut != nullptr) *plotOut = kNoIndex;
  if (indexOut != nullptr) *indexOut = kNoIndex;
  Plots ps;
  if (!OpenPlots(heap, graph, data, &ps)) return kPlotPointNoPlots;
  const bool all = plot == -1;
  int32 p = all ? 0 : plot;
  // Five pixels in either unit: the one-axis modes measure plain pixels, the default mode squared
  // pixels, and 5 * 5 = 25.
  const int32 tol = mode == kPlotSearchVertical || mode == kPlotSearchHorizontal ? 5 : 25;
  int32 status = kPlotPointDone, outPlot = kNoIndex, outIndex = kNoIndex;
  // The exits below go through this, so the outputs and the status are delivered together.
  const auto finish = [&](int32 s) {
    if (plotOut != nullptr) *plotOut = outPlot;
    if (indexOut != nullptr) *indexOut = outIndex;
    return s;
  };
  if (IsChartLayout(ps.layout)) {
    DbgPrintf("what does index mean in a chart ???");
    (void)MG_FAILURE("FindPlotIndexAtPoint: chart data");
    return finish(kPlotPointDone);
  }
  // The layouts of one plot: a plot other than 0 is reported, the plot is 0.
  if (ps.single) {
    const Run r = ps.shared;
    if (r.count <= 0) {
      outPlot = 0;
      return finish(kPlotPointNoPoints);
    }
    bool limited = false;
    if (ps.layout == kPlotXYPoints || ps.layout == kPlotXYArrays) {
      outIndex = NearestXYPoint(heap, graph, r.count, r.x, r.xCode, r.xStride, r.y, r.yCode, r.yStride, point, nullptr,
                                mode, tol);
    } else {
      // Here x follows from the index, so the pixel converts directly and no search is needed. The
      // result can fall outside the data and is limited, unlike a search result, which is already
      // an element of the run.
      outIndex = ps.layout == kPlotArray ? XScaleIndex(heap, graph, point.h)
                                         : WaveformIndexAtPixel(heap, graph, r.x0Type, point, r.x0, r.dx, nullptr);
      limited = Limit(&outIndex, r.count);
    }
    outPlot = 0;
    // One status is answered, and a moved index takes precedence over a moved plot. With plot -1,
    // p is 0, so nothing is reported for the plot.
    if (limited) status = kPlotPointIndexLimited;
    else if (p != 0) status = kPlotPointPlotLimited;
    return finish(status);
  }
  if (ps.layout == kPlotIntensity || ps.layout == kPlotIntensityChart) {
    int32 points = 0, plots = 0;
    const uInt8* first = nullptr;
    IntensityDims(ps, Transposed(heap, graph, ps), &points, &plots, &first);
    if (points == 0 || plots == 0) return finish(kPlotPointNoPlots);
    outIndex = XScaleIndex(heap, graph, point.h);
    outPlot = YScaleIndex(heap, graph, point.v);
    // The pixel gives both numbers, so the plot argument and the mode play no part. Moving either
    // number into range is reported as a limited index.
    if (Limit(&outIndex, points)) status = kPlotPointIndexLimited;
    if (Limit(&outPlot, plots)) status = kPlotPointIndexLimited;
    return finish(status);
  }
  if (ps.layout == kPlotNone || ps.count <= 0) return finish(kPlotPointNoPlots);
  // -1 was taken out above, so another negative number such as -2 becomes plot 0 and is reported
  // as limited.
  if (!all && Limit(&p, ps.count)) status = kPlotPointPlotLimited;
  const Run named = ps.At(p);
  switch (ps.layout) {
    case kPlotArrayOfArrays:
    case kPlot2DArray:
    case kPlotWaveformArrays:
    case kPlotWaveform2D: {
      const bool shared = ps.layout == kPlotWaveformArrays || ps.layout == kPlotWaveform2D;
      // One index fits all plots in these layouts, since x comes from the scale alone or from a
      // common x0 and dx. That allows the index to be fixed first and the plots compared at it
      // afterwards.
      int32 i = shared ? WaveformIndexAtPixel(heap, graph, ps.shared.x0Type, point, ps.shared.x0, ps.shared.dx, nullptr)
                       : XScaleIndex(heap, graph, point.h);
      const bool arrays = ps.layout == kPlotArrayOfArrays || ps.layout == kPlotWaveformArrays;
      if (!arrays) {
        // One point count for every plot.
        if (ps.points <= 0) {
          // There is no element to compare plots by, so the named plot, or plot 0 when all were
          // asked for, is answered with index 0.
          outPlot = p, outIndex = 0;
          return finish(kPlotPointIndexLimited);
        }
        if (Limit(&i, ps.points)) status = kPlotPointIndexLimited;
        outIndex = i;
        outPlot = all ? NearestPlotAtIndex(heap, graph, ps.code, ps.first + int64(i) * ps.stride, ps.plotStride,
                                           ps.count, point)
                      : p;
        return finish(status);
      }
      if (!all) {
        if (named.count <= 0) i = 0, status = kPlotPointIndexLimited;
        else if (Limit(&i, named.count)) status = kPlotPointIndexLimited;
        outPlot = p, outIndex = i;
        return finish(status);
      }
      // A pixel left of the data gives a negative index, which NearestPlotOfArrays would treat as
      // held by no plot, answering the last point of the longest one. Holding it to 0 picks the
      // first points instead.
      if (i < 0) i = 0;
      status = NearestPlotOfArrays(heap, graph, ps.first, point, &outPlot, &i, ps.stride, ps.code, ps.elem, ps.count);
      if (status == kPlotPointDone) outIndex = i;
      return finish(status);
    }
    case kPlotXYPlots:
    case kPlotXYArrayPlots: {
      if (!all) {
        outIndex = NearestXYPoint(heap, graph, named.count, named.x, named.xCode, named.xStride, named.y, named.yCode,
                                  named.yStride, point, nullptr, mode, tol);
        outPlot = p;
        return finish(status);
      }
      int32 bestD = 0;
      for (int32 q = 0; q < ps.count; ++q) {
        const Run r = ps.At(q);
        int32 d = 0;
        const int32 i = NearestXYPoint(heap, graph, r.count, r.x, r.xCode, r.xStride, r.y, r.yCode, r.yStride, point,
                                       &d, mode, tol);
        if (i < 0) continue;
        // The nearest point of each plot competes with the best so far, equal distances keeping
        // the earlier plot. The loop ends at the first plot within the tolerance, so later plots
        // are not opened.
        if (outPlot < 0 || d < bestD) outPlot = q, outIndex = i, bestD = d;
        if (bestD <= tol) break;
      }
      return finish(outPlot < 0 ? kPlotPointNoPoints : kPlotPointDone);
    }
    case kPlotWaveforms: {
      if (!all) {
        int32 i = WaveformIndexAtPixel(heap, graph, named.x0Type, point, named.x0, named.dx, nullptr);
        if (named.count <= 0) i = 0, status = kPlotPointIndexLimited;
        else if (Limit(&i, named.count)) status = kPlotPointIndexLimited;
        outPlot = p, outIndex = i;
        return finish(status);
      }
      // Each waveform has its own x0 and dx, so the same pixel gives a different index in each
      // plot. Plots that reach the pixel compete by squared distance on both axes, whatever the
      // mode.
      const Maps m = MapsOf(heap, graph);
      int64 bestD = 0;
      int32 fallback = kNoIndex, fallbackIndex = 0, fallbackH = 0, fallbackV = 0;
      for (int32 q = 0; q < ps.count; ++q) {
        const Run r = ps.At(q);
        double xv = 0, yv = 0;
        int32 i = WaveformIndexAtPixel(heap, graph, r.x0Type, point, r.x0, r.dx, &xv);
        if (i >= 0 && i < r.count) {
          double unused;
          ps.Values(r, i, &unused, &yv);
          const int32 dh = Pixel(heap, m.x, xv) - point.h, dv = Pixel(heap, m.y, yv) - point.v;
          const int64 d = int64(dh) * dh + int64(dv) * dv;
          if (outPlot < 0 || d < bestD) outPlot = q, outIndex = i, bestD = d;
        } else if (outPlot < 0 && r.count > 0) {
          // The fallback compares the data values' pixels, as the in-range step does.
          (void)Limit(&i, r.count);
          // The x from WaveformIndexAtPixel belongs to the index before it was limited, so both
          // values are read again for the end point.
          ps.Values(r, i, &xv, &yv);
          const int32 dh = std::abs(Pixel(heap, m.x, xv) - point.h), dv = std::abs(Pixel(heap, m.y, yv) - point.v);
          if (fallback < 0 || dh < fallbackH || (dh == fallbackH && dv < fallbackV))
            fallback = q, fallbackIndex = i, fallbackH = dh, fallbackV = dv;
        }
      }
      if (outPlot < 0 && fallback >= 0) outPlot = fallback, outIndex = fallbackIndex;
      return finish(outPlot < 0 ? kPlotPointNoPoints : kPlotPointDone);
    }
    default: return finish(kPlotPointNoPlots);
  }
}

// Reads one point's data values and then applies the scales' multiplier and offset. Except for
// intensity data, an index or plot outside the data is moved to the nearest existing one and
// reported.
int32 GetPlotPointAtIndex(ObjHeap heap, ObjID graph, const void* data, int32 plot, int32 index, double* x, double* y,
                          double* z) {
  double xv = 0, yv = 0, zv = 0;
  int32 status = kPlotPointDone;
  Plots ps;
  const bool opened = OpenPlots(heap, graph, data, &ps);
  if (!opened) {
    status = kPlotPointNoPlots;
  } else if (IsChartLayout(ps.layout)) {
    DbgPrintf("what does index mean in a chart ???");
    (void)MG_FAILURE("GetPlotPointAtIndex: chart data");
  } else if (ps.layout == kPlotIntensityChart) {
    DbgPrintf("don't know what to do about charts yet???");
    (void)MG_FAILURE("GetPlotPointAtIndex: intensity chart data");
  } else if (ps.layout == kPlotNone) {
    status = kPlotPointNoPoints;
  } else if (ps.layout == kPlotIntensity) {
    int32 points = 0, plots = 0;
    const uInt8* first = nullptr;
    // The orientation is needed twice, for the dimensions and for the cell. In 3 by 4 data, index
    // 2 of plot 1 is cell 2 * 4 + 1 = 9, or 1 * 4 + 2 = 6 when transposed.
    const bool t = Transposed(heap, graph, ps);
    IntensityDims(ps, t, &points, &plots, &first);
    if (points == 0 || plots == 0) {
      status = kPlotPointNoPlots;
    } else if (index < 0 || index >= points || plot < 0 || plot >= plots) {
      // Intensity data is not moved to the nearest cell: nothing is read, and the values stay 0
      // before scaling.
      status = kPlotPointIndexLimited;
    } else {
      // Stored row-major as dimension 0 by dimension 1.
      const int64 cell = t ? int64(plot) * points + index : int64(index) * plots + plot;
      xv = index, yv = plot;
      zv = Num(Code(ps.anchor), first + cell * TypeDataSize(ps.anchor));
    }
  } else if (ps.count <= 0) {
    status = kPlotPointNoPlots;
  } else {
    int32 p = plot;
    if (ps.single) {
      if (p != 0) status = kPlotPointPlotLimited;
      p = 0;
    } else if (Limit(&p, ps.count)) {
      status = kPlotPointPlotLimited;
    }
    const Run r = ps.At(p);
    if (r.count <= 0 || r.y == nullptr) {
      status = kPlotPointNoPoints;
    } else {
      int32 i = index;
      // Replaces a limited-plot status set above, so when both were moved the index is the one
      // reported.
      if (Limit(&i, r.count)) status = kPlotPointIndexLimited;
      ps.Values(r, i, &xv, &yv);
    }
  }
  // Runs for failed reads too as long as the graph was opened. With multiplier 2 and offset 5, a
  // raw 3 becomes 11, and a value that was not read, still 0, becomes 5. An axis without a scale
  // part or map keeps its raw value.
  if (opened) {
    const int32 parts[3] = {kPartXScale, kPartYScale, kPartZScale};
    double* values[3] = {&xv, &yv, &zv};
    for (int32 k = 0; k < 3; ++k) {
      const ObjID s = OFindPart(heap, graph, parts[k], 0);
      const ScaleMap* m = s != 0 ? ScaleMapOf(heap, s) : nullptr;
      if (m != nullptr) *values[k] = *values[k] * m->multiplier + m->offset;
    }
  }
  if (x != nullptr) *x = xv;
  if (y != nullptr) *y = yv;
  if (z != nullptr) *z = zv;
  return status;
}

}  // extern "C"
