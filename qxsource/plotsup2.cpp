// Numeric format codes and their (kind, precision) pairs; the plot renderer (see plotsup2.h).
#include "plotsup2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "azpalloc.h"
#include "blink.h"
#include "datatype.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "graphcr2.h"
#include "image.h"
#include "instr.h"
#include "linmap.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsup3.h"
#include "plotsupp.h"
#include "qxinit.h"
#include "scale.h"
#include "scalesup.h"
#include "stdgraph.h"
#include "support.h"
#include "transact.h"
#include "typemgr.h"

namespace {

// Both ends belong to kind 7. The base is a multiple of 4, so the low two bits of a code are its
// precision and the bits above them are flags.
constexpr int32 kTimeBase = 512, kTimeLast = 1536;
// The flags every new time-and-date code has, and those the date and time settings add.
constexpr int32 kTimeDefaultFlags = 0x2B4, kTimeHour24 = 0x8, kTimeDayFirst = 0x40, kTimeYearFirst = 0x100;
// Bits 0x10 and 0x80 are left out because KindToFormatCode decides them anew from the other flags
// and the precision. The low two bits are left out because the new precision is added there.
constexpr int32 kTimeKeptFlags = 0x4 | 0x8 | 0x20 | 0x40 | 0x100 | 0x200;

}  // namespace

extern "C" {

// Splits a code by testing ranges that do not overlap. A code outside them, such as 64 or 163,
// returns 0 and leaves both outputs as they were, so the caller must test the answer before it
// uses them.
int32 FormatCodeToKind(int32 code, uInt16* kind, uInt16* precision) {
  int32 k, p;
  if (code >= -64 && code <= 0) {
    // Zero and the negative codes are kind 0, with the precision as the magnitude: -6 gives (0, 6)
    // and 0 gives (0, 0).
    k = 0, p = -code;
  } else if (code >= 1 && code <= 63) {
    // Code 0 is taken by kind 0, so this range starts one higher: code 7 gives (1, 6).
    k = 1, p = code - 1;
  } else if (code >= 100 && code <= 162) {
    k = 2, p = code - 100;
  } else if (code >= 200 && code <= 299) {
    k = 6, p = code - 200;
  } else if (code >= kTimeBase && code <= kTimeLast) {
    // The flags are dropped here. For example 512 + 0x2B4 + 2 = 1206, and 1206 & 3 gives precision
    // 2. KindToFormatCode can rebuild the flags only when it is handed the old code.
    k = 7, p = code & 3;
  } else if (code == kFmtBin) {
    k = 3, p = 0;
  } else if (code == kFmtOct) {
    k = 4, p = 0;
  } else if (code == kFmtHex) {
    k = 5, p = 0;
  } else {
    return 0;
  }
  *kind = uInt16(k);
  *precision = uInt16(p);
  return 1;
}

// The inverse of FormatCodeToKind. For kind 7 the code is input as well as output: a time code
// already there passes on its flags, so the caller must set it before the call. A refused kind or
// precision returns 0 and leaves the code alone.
int32 KindToFormatCode(uInt16* code, int16 kind, int16 precision) {
  int32 c;
  switch (kind) {
    case 0:
      if (precision < 0 || precision > 64) return 0;
      // A negative code is stored in 16 unsigned bits, so precision 6 is kept as 65530. Whoever
      // reads it must go through int16 to get -6 back, as the time case below does.
      c = -precision;
      break;
    case 1:
      if (precision < 0 || precision > 62) return 0;
      c = precision + 1;
      break;
    case 2:
      // Precisions above 62 would give codes the split does not read back.
      if (precision < 0 || precision > 62) return 0;
      c = precision + 100;
      break;
    // Kinds 3, 4 and 5 have one code each, so the precision is neither checked nor kept. Reading
    // the code back gives precision 0.
    case 3: c = kFmtBin; break;
    case 4: c = kFmtOct; break;
    case 5: c = kFmtHex; break;
    case 6:
      if (precision < 0 || precision > 99) return 0;
      c = precision + 200;
      break;
    case 7: {
      if (precision < 0) return 0;
      // Two bits hold the precision, so larger values are lowered to 3 instead of being refused as
      // the other kinds do.
      const int32 p = precision > 3 ? 3 : precision;
      const int32 current = int16(*code);
      int32 flags;
      if (current >= kTimeBase && current <= kTimeLast) {
        const int32 f = current - kTimeBase;
        // An existing time code keeps its choices when its precision changes. With the two bits
        // decided below and a precision of 3 the flags reach at most 1023, so the new code is at
        // most 1535 and stays inside the time range.
        flags = f & kTimeKeptFlags;
        // Bit 0x10 is needed for any precision above 0. At precision 0 it survives only together
        // with 0x4, so going from 2 to 0 clears it when 0x4 is not set.
        if (((f & 0x4) && (f & 0x10)) || p >= 1) flags |= 0x10;
        if ((f & 0x20) && (f & 0x80)) flags |= 0x80;
      } else {
        // Any other code starts from the defaults and the user's date and time settings. With none
        // of the three settings on and precision 2 the result is 512 + 692 + 2 = 1206.
        const DateTimePrefsRecord* dt = DateTimePrefs();
        flags = kTimeDefaultFlags | (gQXPrefs[kPrefHour24] ? kTimeHour24 : 0) | (dt->dateDayFirst ? kTimeDayFirst : 0) |
                (dt->yearFirst ? kTimeYearFirst : 0);
      }
      c = kTimeBase + flags + p;
      break;
    }
    default: return 0;
  }
  *code = uInt16(c);
  return 1;
}

}  // extern "C"

// ---- The plot renderer ----

GraphMouseTransaction gMouseTransaction = {nullptr, 0, nullptr};

namespace {

// One plot's values as the renderer reads them: count points, the first x and y (x null for
// index plots) and their strides and type codes.
struct PlotData {
  // The pointers lead straight into the blocks of the value's handles and own nothing, so they
  // hold only while those blocks stay where they are.
  const uInt8* x = nullptr;
  const uInt8* y = nullptr;
  // Strides are in bytes, which lets one record describe packed arrays, members of clusters and
  // the columns of a 2D array alike.
  int32 xStride = 0, yStride = 0, count = 0, xCode = 0, yCode = 0;
};

// An array descriptor holds its number of dimensions after the head, then four bytes for each
// dimension, then the descriptor of its element. For two dimensions the element therefore starts 8
// bytes past kTDMembersOffset.
const TypeDescriptor* ArrayElement(const TypeDescriptor* array) {
  int16 dims;
  std::memcpy(&dims, reinterpret_cast<const uInt8*>(array) + kTDHeadSize, 2);
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(array) + kTDMembersOffset + 4 * dims);
}
Handle HandleAt(const uInt8* p) {
  Handle h;
  // Copied byte by byte, since a handle inside a cluster or array need not lie at an address
  // aligned for a pointer.
  std::memcpy(&h, p, sizeof h);
  return h;
}
// Dimension k of the array handle (0 without one).
int32 DimOf(Handle h, int32 k) {
  int32 v = 0;
  // The sizes are 32-bit values at the start of the block. Dimension 1 needs a block of at least 8
  // bytes; a shorter one reads as size 0.
  if (h != nullptr && DZGetHandleSize(h) >= 4 * (k + 1)) std::memcpy(&v, *h + 4 * k, 4);
  // A negative stored size counts as 0, so loops over the dimension do not run and no negative
  // count reaches the point mapping.
  return std::max(v, 0);
}
// The first element of an array of dims dimensions.
const uInt8* Elements(Handle h, const TypeDescriptor* elem, int32 dims) {
  // The elements follow the dimension sizes, moved up to the element's alignment. A 2D array has 8
  // bytes of sizes before that adjustment.
  return h != nullptr ? reinterpret_cast<const uInt8*>(*h) + AlignDataOffset(elem, 4 * dims) : nullptr;
}
// The data offset of member k of a cluster.
int32 MemberAt(const TypeDescriptor* cluster, int32 k) {
  // Adds up aligned members until it reaches k. The loop has no other end, so k must be a member
  // the cluster has.
  int32 at = 0;
  for (int32 i = 0;; ++i) {
    const TypeDescriptor* m = TypeNthElem(cluster, i);
    // The alignment is applied before the test for k, so the answer includes the padding in front
    // of member k.
    at = AlignDataOffset(m, at);
    if (i == k) return at;
    at += TypeDataSize(m);
  }
}

// The plots of an index graph (layouts 3, 4, 5): y only. False when the value has no array.
bool IndexPlots(const TypeDescriptor* anchor, const uInt8* data, int32 layout, int32 kind, std::vector<PlotData>* out) {
  // A null handle gives false and no plots. An array that exists but is empty still gives true,
  // which DrawIndexGraph uses to decide whether a single plot is drawn.
  Handle h = data != nullptr ? HandleAt(data) : nullptr;
  if (h == nullptr) return false;
  if (layout == kPlotArray) {
    out->push_back({nullptr, Elements(h, anchor, 1), 0, TypeDataSize(anchor), DimOf(h, 0), 0, anchor->code});
  } else if (layout == kPlotArrayOfArrays) {
    const TypeDescriptor* inner = TypeNthElem(anchor, 0);
    const TypeDescriptor* elem = ArrayElement(inner);
    const int32 n = DimOf(h, 0), cs = TypeDataSize(anchor);
    const uInt8* first = Elements(h, anchor, 1);
    for (int32 p = 0; p < n; ++p) {
      // Each element is a cluster whose first member is the array handle. A null handle still adds
      // a plot with count 0, so the plot's number keeps matching its record. The product is made
      // in 64 bits to keep large arrays from overflowing it.
      Handle a = HandleAt(first + int64(p) * cs + MemberAt(anchor, 0));
      out->push_back({nullptr, Elements(a, elem, 1), 0, TypeDataSize(elem), DimOf(a, 0), 0, elem->code});
    }
  } else {
    // Rows are plots unless the kind asks for columns. With 3 rows of 4 eight-byte values, plot 1
    // starts at byte 32 with stride 8 and has 4 points; by columns it starts at byte 8 with stride
    // 32 and has 3.
    const int32 rows = DimOf(h, 0), cols = DimOf(h, 1), es = TypeDataSize(anchor);
    const uInt8* first = Elements(h, anchor, 2);
    const bool byColumns = kind == kGraphKindWaveformColumns;
    const int32 plots = byColumns ? cols : rows, n = byColumns ? rows : cols;
    for (int32 p = 0; p < plots; ++p)
      out->push_back({nullptr, first + int64(p) * (byColumns ? es : int64(cols) * es), 0, byColumns ? cols * es : es, n,
                      0, anchor->code});
  }
  return true;
}

// The plots of an XY graph (layouts 6 to 9); value is the descriptor of the whole value.
bool XYPlots(const TypeDescriptor* value, const TypeDescriptor* anchor, const uInt8* data, int32 layout,
             std::vector<PlotData>* out) {
  if (data == nullptr) return false;
  // Points of {x, y} clusters: n of them from first.
  const auto points = [&](const TypeDescriptor* xy, const uInt8* first, int32 n) {
    const TypeDescriptor *xt = TypeNthElem(xy, 0), *yt = TypeNthElem(xy, 1);
    const int32 cs = TypeDataSize(xy);
    // With no element pointer the count drops to 0, and both coordinate pointers are then passed
    // on as null.
    if (first == nullptr) n = 0;
    out->push_back({n > 0 ? first + MemberAt(xy, 0) : nullptr, n > 0 ? first + MemberAt(xy, 1) : nullptr, cs, cs, n,
                    xt->code, yt->code});
  };
  // Two arrays {x array, y array} in the cluster at c.
  const auto arrays = [&](const TypeDescriptor* cluster, const uInt8* c) {
    const TypeDescriptor *xa = TypeNthElem(cluster, 0), *ya = TypeNthElem(cluster, 1);
    const TypeDescriptor *xe = ArrayElement(xa), *ye = ArrayElement(ya);
    Handle hx = HandleAt(c + MemberAt(cluster, 0)), hy = HandleAt(c + MemberAt(cluster, 1));
    // Points need both coordinates, so the shorter array decides: 5 x values and 3 y values give 3
    // points.
    const int32 n = std::min(DimOf(hx, 0), DimOf(hy, 0));
    out->push_back({Elements(hx, xe, 1), Elements(hy, ye, 1), TypeDataSize(xe), TypeDataSize(ye),
                    hx != nullptr && hy != nullptr ? n : 0, xe->code, ye->code});
  };
  switch (layout) {
    case kPlotXYPoints: {
      Handle h = HandleAt(data);
      // A null handle means no plot here, and the caller then draws none. The layouts with several
      // plots return true instead, and the caller goes by how many plots were found.
      if (h == nullptr) return false;
      points(anchor, Elements(h, anchor, 1), DimOf(h, 0));
      return true;
    }
    case kPlotXYPlots: {
      Handle h = HandleAt(data);
      const TypeDescriptor* outer = ArrayElement(value);
      const int32 n = DimOf(h, 0), cs = TypeDataSize(outer);
      const uInt8* first = Elements(h, outer, 1);
      for (int32 p = 0; p < n; ++p) {
        Handle a = HandleAt(first + int64(p) * cs + MemberAt(outer, 0));
        points(anchor, Elements(a, anchor, 1), DimOf(a, 0));
      }
      return true;
    }
    // The value is itself the cluster of two arrays here, so data is read in place without going
    // through an outer handle.
    case kPlotXYArrays: arrays(value, data); return true;
    // The remaining layout is an array of clusters that each hold an x array and a y array; every
    // cluster becomes a plot of its own.
    default: {
      Handle h = HandleAt(data);
      const TypeDescriptor* cluster = ArrayElement(value);
      const int32 n = DimOf(h, 0), cs = TypeDataSize(cluster);
      const uInt8* first = Elements(h, cluster, 1);
      for (int32 p = 0; p < n; ++p) arrays(cluster, first + int64(p) * cs);
      return true;
    }
  }
}

// The block holds a 32-bit count and then the records. Nothing is checked: the plots handle must
// exist and i must be below RecordCount. The pointer must be fetched again after a step that can
// move or grow the block.
PlotRecord* RecordAt(PlotInfo* info, int32 i) { return reinterpret_cast<PlotRecord*>(*info->plots + 4) + i; }
int32 RecordCount(const PlotInfo* info) {
  return info->plots != nullptr ? *reinterpret_cast<const int32*>(*info->plots) : 0;
}
// Empties the records from..count - 1.
void EmptyRecords(ObjHeap heap, PlotInfo* info, ObjID xs, ObjID ys, int32 from) {
  // Mapping zero points into the surplus records keeps plots of an earlier, larger value from
  // being drawn again. If three plots shrink to one, records 1 and 2 are emptied.
  for (int32 i = from, n = RecordCount(info); i < n; ++i)
    (void)MapIndexedPoints(heap, info, xs, ys, RecordAt(info, i), nullptr, nullptr, 0, 0, 0, 10, 10);
}

// What the step for a layout decides and DrawPlots then turns into flags for DrawOnePlot. The
// defaults stand for an empty plot area: erase, draw nothing. A nonzero rangeChanged makes
// DrawPlots report kPlotDrawInvalidated.
struct DrawState {
  int32 draw = 0, erase = 1, copyImage = 0, shift = 0;
  uInt32 rangeChanged = 0;
};

// Index graphs: x is the element index. kPlotMapNoMemory when the records could not grow.
uInt32 DrawIndexGraph(ObjHeap heap, PlotInfo* info, ObjID xs, ObjID ys, const TypeDescriptor* anchor, const uInt8* data,
                      int32 layout, int32 kind, int32 keep, uInt32 autoscale, DrawState* st) {
  std::vector<PlotData> plots;
  const bool has = IndexPlots(anchor, data, layout, kind, &plots);
  const int32 p = int32(plots.size());
  // The records must exist before any point is mapped. This call can move them, so RecordAt is
  // asked again for each plot below.
  if (EnsurePlotRecords(info, p, keep) != kNoErr) return kPlotMapNoMemory;
  int32 L = 0;
  for (const PlotData& d : plots) L = std::max(L, d.count);
  // The X range runs from index 0 to the last index of the longest plot, so 100 points give 0 to
  // 99. It is set before the clipping, which has to see the new range. With no points the scale
  // keeps its range.
  if ((autoscale & kGraphAutoscaleX) && L - 1 >= 0) st->rangeChanged |= uInt32(SetScaleRange(heap, xs, 0, L - 1, 0, 0));
  double x0 = 0.0;
  const uInt32 xmap = PanelObj<ScaleObject>(heap, xs)->mapOffset;
  (void)ClipIndexRange(heap, xmap, &x0, &L, 1.0);
  // After the clipping x0 and L describe the part of the index range that is shown, and the two
  // steps below work on that part only.
  const int32 first = int32(x0);
  // A plot's visible count: from element first, at most L.
  const auto visible = [&](const PlotData& d) { return std::max(0, std::min(L, d.count - first)); };
  // The Y range is taken from the visible elements alone, so it follows the window: if elements 10
  // to 19 are shown, a peak at element 50 does not count. This is why the X scale is settled
  // first.
  if (autoscale & kGraphAutoscaleY) {
    double lo = 0, hi = 0;
    int16 found = 0;
    const ScaleMap* ym = ScaleMapOf(heap, ys);
    for (const PlotData& d : plots)
      if (visible(d) > 0)
        FindDataRange(d.y + int64(first) * d.yStride, d.yStride, visible(d), d.yCode, &lo, &hi, &found,
                      ym != nullptr && ym->kind == 1);
    if (found) st->rangeChanged |= uInt32(SetScaleRange(heap, ys, lo, hi, 0, 0));
  }
  // A single array is drawn whenever its handle exists, even when empty. The other layouts need at
  // least one plot.
  st->draw = layout == kPlotArray ? (has ? 1 : 0) : (p > 0 ? 1 : 0);
  uInt32 result = 0;
  for (int32 k = 0; k < p; ++k) {
    const PlotData& d = plots[k];
    const int32 n = visible(d);
    result |= uInt32(MapIndexRunPoints(heap, info, xs, ys, RecordAt(info, k), first, 1,
                                       n > 0 ? d.y + int64(first) * d.yStride : nullptr, d.yStride, n, d.yCode));
  }
  EmptyRecords(heap, info, xs, ys, p);
  // Other bits of the mapping results are dropped, because DrawPlots takes any nonzero answer as a
  // reason to stop.
  return result & kPlotMapNoMemory;
}

uInt32 DrawXYGraph(ObjHeap heap, PlotInfo* info, ObjID xs, ObjID ys, const TypeDescriptor* value,
                   const TypeDescriptor* anchor, const uInt8* data, int32 layout, int32 keep, uInt32 autoscale,
                   DrawState* st) {
  std::vector<PlotData> plots;
  const bool has = XYPlots(value, anchor, data, layout, &plots);
  const int32 p = int32(plots.size());
  if (EnsurePlotRecords(info, p, keep) != kNoErr) return kPlotMapNoMemory;
  // Both scales get their final range before a point is mapped, since the stored pixels are
  // computed from them. An axis whose plots hold no usable value leaves found at 0 and keeps its
  // range.
  for (int32 axis = 0; axis < 2; ++axis) {
    if (!(autoscale & (axis == 0 ? kGraphAutoscaleX : kGraphAutoscaleY))) continue;
    const ObjID s = axis == 0 ? xs : ys;
    const ScaleMap* m = ScaleMapOf(heap, s);
    double lo = 0, hi = 0;
    int16 found = 0;
    for (const PlotData& d : plots)
      FindDataRange(axis == 0 ? d.x : d.y, axis == 0 ? d.xStride : d.yStride, d.count, axis == 0 ? d.xCode : d.yCode,
                    &lo, &hi, &found, m != nullptr && m->kind == 1);
    if (found) st->rangeChanged |= uInt32(SetScaleRange(heap, s, lo, hi, 0, 0));
  }
  st->draw = layout == kPlotXYPoints || layout == kPlotXYArrays ? (has ? 1 : 0) : (p > 0 ? 1 : 0);
  uInt32 result = 0;
  for (int32 k = 0; k < p; ++k) {
    const PlotData& d = plots[k];
    result |= uInt32(
        MapXYPoints(heap, info, xs, ys, RecordAt(info, k), d.x, d.y, d.xStride, d.yStride, d.count, d.xCode, d.yCode));
  }
  EmptyRecords(heap, info, xs, ys, p);
  return result & kPlotMapNoMemory;
}

// The intensity record with its bitmap rectangle set, or null (with a debug line: a damaged
// stored record draws no cells) when the graph has none or it lacks its colour table or bitmap.
IntensityRecord* BitmapRecord(ObjHeap heap, ObjID graph, const Rect& r) {
  Handle ds = GetFPDataSpace(heap);
  const int32 at = PanelObj<GraphObject>(heap, graph)->intensityOffset;
  // The whole record must fit: its offset has to lie past the data space header and leave room for
  // the record's full size before the end of the block.
  if (ds == nullptr || at < kDataSpaceHeaderSize || at > DZGetHandleSize(ds) - int32(sizeof(IntensityRecord))) {
    DbgPrintf("DrawPlots: graph 0x%lx: no intensity record", long(graph));
    return nullptr;
  }
  IntensityRecord* rec = reinterpret_cast<IntensityRecord*>(*ds + at);
  rec->bitmapRect = r;
  if (rec->colorTable == nullptr || rec->bitmap == nullptr) {
    DbgPrintf("DrawPlots: graph 0x%lx: an intensity record without its colour table or bitmap", long(graph));
    return nullptr;
  }
  return rec;
}

// Intensity graphs: the visible cells filled into the bitmap and drawn. A nonzero answer ends
// the drawing with it.
uInt32 DrawIntensityGraph(ObjHeap heap, ObjID graph, ObjID xs, ObjID ys, ObjID zs, void* data, const Rect& bounds,
                          const Rect& interior, uInt32 autoscale, DrawState* st) {
  // Finds the visible cells on both scales, autoscales Z over them, fills the bitmap and draws it.
  // The order matters because each step uses the ranges the one before it settled.
  const GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const int16 kind = g->kind;
  if ((kind != kGraphKindIntensity && kind != kGraphKindIntensityTransposed) || data == nullptr) {
    (void)MG_FAILURE("DrawPlots: an intensity plot on a graph of another kind, or no data");
    return 0;
  }
  const bool transposed = kind == kGraphKindIntensityTransposed;
  Handle h = HandleAt(static_cast<const uInt8*>(data));
  // Untransposed, X runs along dimension 0 and Y along dimension 1. An array of 3 by 4 cells has 3
  // along X and 4 along Y; transposed it has 4 and 3.
  const int32 r = DimOf(h, 0), c = DimOf(h, 1);
  // lastX and lastY go into IndexRangeToPixels as counts and come back as last indices. That is
  // why the test for an empty array is made before the calls.
  int32 firstX = 0, lastX = transposed ? c : r, firstY = 0, lastY = transposed ? r : c;
  const bool empty = lastX == 0 || lastY == 0;
  int16 left = 0, right = 0, top = 0, bottom = 0;
  st->rangeChanged |=
      IndexRangeToPixels(heap, xs, &firstX, &lastX, &left, &right, (autoscale & kGraphAutoscaleX) ? 1 : 0);
  st->rangeChanged |=
      IndexRangeToPixels(heap, ys, &firstY, &lastY, &top, &bottom, (autoscale & kGraphAutoscaleY) ? 1 : 0);
  Rect full{top, left, bottom, right};
  // Cells wholly outside a scale come back with equal pixel ends, so this catches both an empty
  // array and one scrolled out of view. The plot area is then just erased.
  if (empty || RectIsEmpty(&full)) {
    st->draw = 0, st->copyImage = 0, st->erase = 1;
    return 0;
  }
  // Z is fitted to the visible cells, so this must follow the X and Y steps and come before the
  // fill, which is given the Z scale.
  if (autoscale & kGraphAutoscaleZ)
    st->rangeChanged |= uInt32(AutoscaleIntensityZ(heap, graph, h, firstY, firstX, lastY, lastX, transposed));
  // The full rectangle places the cells, while the clamped one limits the filling to the inside of
  // the plot area's border. With bounds from 10 to 210 the edges stay within 11 to 209.
  Rect clamped = full;
  clamped.left = int16(std::clamp<int32>(clamped.left, bounds.left + 1, bounds.right - 1));
  clamped.right = int16(std::clamp<int32>(clamped.right, bounds.left + 1, bounds.right - 1));
  clamped.top = int16(std::clamp<int32>(clamped.top, bounds.top + 1, bounds.bottom - 1));
  clamped.bottom = int16(std::clamp<int32>(clamped.bottom, bounds.top + 1, bounds.bottom - 1));
  IntensityRecord* rec = BitmapRecord(heap, graph, clamped);
  if (rec == nullptr) return kPlotMapNoMemory;
  if (const MgErr e = FillIntensityBitmap(heap, graph, zs, h, firstY, firstX, lastY, lastX, rec->bitmap, &clamped,
                                          &full, transposed);
      e != kNoErr)
    return uInt32(e);
  // The kPlotDrawInvalidated bit of the answer decides whether the cells count as drawn. The erase
  // request has already been given to this call, so st->erase is cleared to keep DrawOnePlot from
  // being asked for it again.
  const bool drawn = (uInt32(DrawIntensityPlot(heap, graph, &interior, 1)) & kPlotDrawInvalidated) != 0;
  st->draw = st->copyImage = drawn ? 1 : 0;
  st->erase = 0;
  return 0;
}

// The part of the id and ordinal 0 walking the whole list: the last match wins.
ObjID LastPart(ObjHeap heap, ObjID parts, int32 id) {
  // Goes on to the end after a match, so with matches at positions 2 and 5 the one at 5 is
  // returned. Without a match the answer is 0.
  ObjID found = 0;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader)))) continue;
    const PanelObjHeader* h = ObjHdr(heap, p);
    if (h->partId == id && h->ordinal == 0) found = p;
  }
  return found;
}

// Transparency (0x1) and overlap (0x10) of the passed plot area, and of all with several.
uInt32 AreaLooks(ObjHeap heap, ObjID parts, ObjID area, int32 areas) {
  uInt32 t = 0;
  const auto look = [&](ObjID p) {
    if (PanelObj<CosmeticObject>(heap, p)->background == kTransparent) t |= kPlotDrawTransparent;
    if (ObjHdr(heap, p)->flags & kObjOverlapped) t |= kPlotDrawOverlapped;
  };
  // The bits are joined, so one transparent or overlapped area among several makes the whole graph
  // count as such. An area ID that is not in use adds nothing.
  if (ObjIDInUse(heap, area, int32(sizeof(CosmeticObject)))) look(area);
  if (areas > 1)
    for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
      const ObjID p = OListAt(heap, parts, i);
      if (ObjIDInUse(heap, p, int32(sizeof(CosmeticObject))) && ObjHdr(heap, p)->partId == kContentRectID) look(p);
    }
  return t;
}

// Frames the rubber band again when this graph's zoom rectangle is being dragged.
void RestoreRubberBand(ObjHeap heap, ObjID graph) {
  const GraphMouseTransaction& t = gMouseTransaction;
  if (t.heap != heap || t.object != graph || t.band == nullptr) return;
  const int16 mode = PanelObj<GraphObject>(heap, graph)->toolMode;
  // Only tool modes 2 to 4 with a band in the transaction have a rectangle to restore; in other
  // modes nothing is framed.
  if (mode < 2 || mode > 4) return;
  Rect r;
  RectFromPoints(t.band[0], t.band[1], &r);
  // The stipple pen in xor mode inverts: framed twice, the band is gone.
  (void)DSelectPen(StandardPenNumber(kStdPenStippleXor), kBlack, kWhite);
  (void)DFrameRect(&r);
}

// ---- Waveform charts: the window of the history, the new points, the three update modes ----

int16* XPixels(PlotRecord* rec) { return reinterpret_cast<int16*>(*rec->x + 4); }
// The pixels follow four bytes at the start of the block, as in the x block. The record's y handle
// must exist.
int16* YPixels(PlotRecord* rec) { return reinterpret_cast<int16*>(*rec->y + 4); }
// Record 0 speaks for the whole chart, because the plots of a chart are mapped with the same
// number of points.
int32 CachedCount(PlotInfo* info) {
  return RecordCount(info) > 0 && RecordAt(info, 0)->x != nullptr ? RecordAt(info, 0)->count : 0;
}
void ResetPointCache(PlotInfo* info) {
  // Only the counts go to 0; the pixel blocks stay allocated and can be filled again.
  for (int32 i = 0, n = RecordCount(info); i < n; ++i) RecordAt(info, i)->count = 0;
}

// What a chart draw shares with its steps.
struct ChartPass {
  // The pointers lead to locals of DrawPlots. The steps narrow interior to the part that needs
  // drawing and set st, and DrawPlots then hands both on to DrawOnePlot. A redraw of 0 stands for
  // new data, any other value for an update pass.
  ObjHeap heap;
  ObjID graph, xs, ys, zs;
  uInt32 t;
  bool scrolling;
  uInt32 autoscale;
  int32 redraw, keep, areas;
  const Rect* bounds;
  Rect* interior;
  DrawState* st;
};

// One plot of the history: its value in slot 0, the stride between slots and its type code.
struct ChartPlot {
  int32 at = 0, stride = 0, code = 0;
};

// The plots of a waveform chart's history by its layout.
std::vector<ChartPlot> ChartPlots(const ChartRing& ring, uInt8 layout) {
  std::vector<ChartPlot> plots;
  // A slot of the history holds one value for each plot side by side, so the bytes of one slot are
  // the stride from a point to the next.
  const int32 rowSize = ring.row * ring.esize;
  if (layout == kPlotChartCluster || layout == kPlotChartClusters) {
    int16 members = 0;
    std::memcpy(&members, reinterpret_cast<const uInt8*>(ring.elem) + kTDHeadSize, 2);
    for (int32 p = 0; p < members; ++p) {
      const TypeDescriptor* m = TypeNthElem(ring.elem, p);
      // Stops at the first member that cannot be plotted, so a cluster of two numbers and a string
      // gives two plots. Numeric members after the string are not reached.
      if (m == nullptr || !IsPlotNumericCode(m->code)) break;
      plots.push_back({MemberAt(ring.elem, p), rowSize, m->code});
    }
  } else if (layout == kPlotChart2D) {
    // For example a row of 3 eight-byte values gives plots at offsets 0, 8 and 16, with a stride
    // of 24.
    for (int32 p = 0; p < ring.row; ++p) plots.push_back({p * ring.esize, rowSize, ring.elem->code});
  } else {
    plots.push_back({0, rowSize, ring.elem->code});
  }
  return plots;
}

// The X scale after its ends moved by shift: its first tick moved on, then drawn or laid out again.
void MoveChartXScale(const ChartPass& c, double shift, bool pending) {
  ScaleMap* m = ScaleMapOf(c.heap, c.xs);
  if (m == nullptr) return;
  // Both ends move by the same amount, so the width of the window is kept, also on a scale that
  // runs backwards.
  m->firstValue += shift;
  m->lastValue += shift;
  const double lo = std::min(m->firstValue, m->lastValue), hi = std::max(m->firstValue, m->lastValue);
  // The first tick moves on by whole increments so that the ticks keep their spacing. With start
  // 0, increment 10 and a window now from 25 to 125 it stops at 30. The guard and the checks on
  // the increment keep the loop finite.
  if (m->increment > 0 && std::isfinite(m->increment))
    for (int32 guard = 0; m->start < lo && m->start < hi && guard < 100000; ++guard) m->start += m->increment;
  const PanelObjHeader* h = ObjHdr(c.heap, c.xs);
  const bool hidden = (h->flags & kObjHidden) != 0;
  // The tick labels follow the moved ends.
  if (!hidden) (void)RecalcScaleLayout(c.heap, c.xs);
  if (c.redraw != 0 && !pending) {
    if (!hidden) (void)ODraw(c.heap, c.xs, nullptr, 0, kDrawNormal);
    return;
  }
  const ObjHeapHdrExtension* root = HeapRoot(c.heap);
  const ObjID label = OFindPart(c.heap, c.xs, kPartTickScale, 0);
  const bool focused = label != 0 && root != nullptr && root->keyFocus == label;
  // The scale is drawn at once only when nothing overlaps it and its tick label does not have the
  // key focus. Otherwise it may be laid out again and left to the window's update.
  if (!(h->flags & kObjOverlapped) && !focused && !(h->flags & 0x4000000)) {
    (void)ODraw(c.heap, c.xs, nullptr, 0, kDrawNormal);
  } else if ((h->flags & 0x5000000) && !hidden) {
    (void)RecalcScaleLayout(c.heap, c.xs);
    (void)OInval(c.heap, c.xs, 0);
  }
}

uInt32 IntensityChartLines(const ChartPass& c, const ChartRing& ring, int32 first, int32 N, int32 done, bool follow,
                           bool forcedFull, int32* pendingLeft);

// Waveform charts (layouts 1, 2, 15, 16, 18) and intensity charts (14): the window of the history
// and the counts of the new points are found alike; then each draws its own way.
uInt32 DrawChart(const ChartPass& c, uInt8 layout) {
  ObjHeap heap = c.heap;
  const ObjID graph = c.graph, xs = c.xs;
  DrawState* st = c.st;
  const uInt32 t = c.t;
  const int32 redraw = c.redraw;
  // Cleared before the mapping so that the test after it sees only what this draw did.
  gChartRangeMovedBack = 0;
  ChartRing ring;
  if (GetChartRing(heap, graph, &ring) != kNoErr) return 0;  // an empty plot area
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const int16 kind = g->kind;
  const bool intensity = layout == kPlotIntensityChart;
  const bool strip = kind == kGraphKindChartStrip || kind == kGraphKindIntensityChartStrip;
  const bool wrap = kind == kGraphKindChartWrap || kind == kGraphKindIntensityChartWrap;
  const bool onScreen = DIsOnScreen() != 0;
  uInt32 flags = g->ddo.hdr.flags;
  // Off the screen the chart is drawn in full. Only the local copy of the flags changes here;
  // DrawPlots sets the object's flag at its end.
  if (!onScreen) flags |= kGraphFullChartDraw;
  const bool pendingRedraw = (flags & kGraphRedrawPending) != 0;
  const ScaleMap* xm = ScaleMapOf(heap, xs);
  if (xm == nullptr) return 0;
  const uInt32 xmap = PanelObj<ScaleObject>(heap, xs)->mapOffset;
  // True when larger values lie at smaller pixels. A scale from 100 down to 0 over pixels 10 to
  // 110 is reversed, since its pixels rise while its values fall.
  const bool reversed = (xm->firstPixel < xm->lastPixel) != (xm->lastValue > xm->firstValue);
  // Counts the steps between the ends, so 0 to 99 gives 99 and the window holds span + 1 points.
  // The cap keeps the conversion to int32 in range, and ends that are not finite give 0.
  const double spanValue = std::fabs(std::trunc(xm->lastValue - xm->firstValue));
  const int32 span = std::isfinite(spanValue) ? int32(std::min(spanValue, 1e9)) : 0;
  // The total keeps counting past the capacity, and point i lies in slot i % L. The pending count
  // is the number of newest points still to draw.
  const int32 L = ring.capacity, total = ring.rec->total;
  int32 pending = ring.rec->pending;
  enum { kKeepCache, kResetOnChange, kResetAlways } reset = kKeepCache;
  bool resetSet = false;
  uInt32& rc = st->rangeChanged;
  // The address is worked out again at every use, because the steps in between can move the data
  // space or the records.
  const auto info = [&] {
    return reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, graph)->plotInfoOffset);
  };
  const auto hist = [&] {
    return reinterpret_cast<ChartHistory*>(*GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, graph)->historyOffset);
  };

  // The last column drawn is drawn again with the new points when other objects cover it.
  if (redraw == 0 && pending != 0 && (((t & kPlotDrawOverlapped) && !strip) || ((t & kPlotDrawTransparent) && wrap))) {
    // Goes back one pixel from the last drawn point and turns that pixel into a point number
    // again. With total 50 and pending 3 the last drawn point is 46; if the pixel beside it maps
    // back to 45.2, pending becomes 5.
    const int32 last = total - pending - 1;
    int16 px = 0;
    MapValuesToPixels(heap, xmap, 3, &last, 4, 1, &px, 2);
    px = int16(px + (reversed ? 1 : -1));
    double v = 0;
    MapPixelsToValues(heap, xmap, 10, &px, 2, 1, &v, 8);
    v = std::isfinite(v) ? std::max(v, 0.0) : 0.0;
    pending = std::clamp(total - int32(std::floor(v)), 0, std::min(total, L));
    reset = kResetAlways, resetSet = true;
  }
  const bool forced = (flags & (kGraphFullChartDraw | kGraphTracking)) != 0;
  // The short way: only the pending points are handled. It is taken when nothing forces a full
  // draw, no autoscaling applies and what is already shown can stay.
  const bool incremental =
      !forced && (redraw == 0 || (strip && !c.scrolling && !(t & kPlotDrawTransparent)) || (!strip && pendingRedraw)) &&
      !(c.autoscale & (kGraphAutoscaleX | kGraphAutoscaleY | (intensity ? kGraphAutoscaleZ : 0u)));
  // When set, the X window may move on to the newest points. Otherwise it stays where it is and
  // just the points inside it are drawn.
  const bool follow = !forced && (redraw == 0 || pendingRedraw);
  int32 N = 0, done = 0;
  bool repainted = false, xChanged = false;
  if (incremental) {
    N = pending;
    // More points are waiting than the window can show. With span 99 and 250 pending only the last
    // 100 are taken, and the cached pixels are dropped because the points they belong to have left
    // the window.
    if (pending >= span + 1) {
      N = pending = span + 1;
      reset = kResetAlways, resetSet = true;
    }
  } else {
    const ImageNumber image = ImageNumber(g->image);
    if (strip && !c.scrolling && image != 0 && (flags & kGraphFullChartDraw)) {
      if (onScreen) {
        g->stripOffset = 0;
        SavedPort port{};
        if (IOpen(image, &port) == kNoErr) {
          DrawPlotPart(heap, graph, nullptr, nullptr, 1);
          (void)IClose(image, &port);
        }
      }
      // Set off the screen too, so the strip image is not painted a second time further down when
      // the range has changed.
      repainted = true;
    }
    g = PanelObj<GraphObject>(heap, graph);
    if (flags & kGraphFullChartDraw) rc = 1;
    // The request is used up in the object, while the local flags still hold it for the later
    // steps of this draw.
    g->ddo.hdr.flags &= ~kGraphFullChartDraw;
    double lo, hi;
    bool change = false;
    // Shows as much of the history as there is: with total 5000 and a capacity of 1024 the window
    // runs from 3976 to 4999.
    if (c.autoscale & kGraphAutoscaleX) {
      hi = std::max(total - 1, 0);
      lo = std::max(hi - L + 1, 0.0);
      change = hi - lo != span;
    } else {
      lo = std::floor(std::min(xm->firstValue, xm->lastValue));
      hi = intensity ? std::floor(std::max(xm->firstValue, xm->lastValue))
                     : std::ceil(std::max(xm->firstValue, xm->lastValue));
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = span, change = true;
    if (hi - lo > L - 1) hi = lo + L - 1, change = true;
    // A window that lags behind what the ring still holds is moved up. With total 5000, capacity
    // 1000 and lo 3000, both ends move by 999 and lo becomes 3999.
    if (!follow && lo < double(total) - L - 1) {
      const double by = double(total) - L - 1 - lo;
      lo += by, hi += by, change = true;
    }
    xChanged = change;
    if (change) {
      (void)RecalcScaleLayout(heap, xs);
      rc |= uInt32(SetScaleRange(heap, xs, lo, hi, 1, 0));
      if (const ObjID bar = OFindPart(heap, graph, kPartChartScrollBar, 0); bar != 0) (void)OInval(heap, bar, 1);
    }
    // A wrapped chart still shows the rest of the previous sweep to the right of the newest point.
    // With total 150, a span of 99 and lo 100, the start goes back to 50 so that points 50 to 149
    // count. This is skipped while the scroll bar is held.
    if (wrap && !IsPressedPart(heap, graph) && lo < total && total < hi) lo = double(total) - span - 1;
    lo = std::max(lo, 0.0);
    if (follow) {
      // N is the number of points from lo on, and done is how many of those were drawn before.
      // With total 150, pending 10 and lo 100, N is 50 and done is 40; pending then grows to 50 so
      // that it covers both.
      N = std::max(int32(total - lo), 0);
      done = int32(total - pending - lo);
      if (total - 1 > hi) --N, --done;
      const int32 M = int32(hi - lo + 1);
      if (N > M) N = M, done = M - pending;
      done = std::max(done, 0);
      pending += done;
    } else {
      hi = std::min(hi, double(total - 1));
      // The window stays put, so N counts the points that exist inside it. Pending becomes the
      // number of points from lo to the newest, and those past the window's end remain pending
      // afterwards.
      N = total > 0 ? std::max(int32(hi - lo + 1), 0) : 0;
      done = std::min(int32(total - pending - lo), L);
      pending = std::max(pending + done, 0);
    }
    // From here on N is at most pending, and pending is at most what the ring holds. The slot
    // arithmetic below relies on this.
    pending = std::min(pending, std::min(total, L));
    N = std::min(N, pending);
  }
  if (!resetSet)
    reset = redraw == 0 || (strip && !c.scrolling && !(t & kPlotDrawTransparent)) ? kResetOnChange : kResetAlways;
  if (redraw != 0 && !wrap && pending == 0) st->erase = 0;
  // Stores how many points are still to be drawn. An update pass clears the range change, so that
  // it does not by itself make DrawPlots ask for another update.
  const auto finish = [&] {
    hist()->pending = std::clamp(pending - std::max(N, 0), 0, std::min(total, L));
    if (redraw != 0) rc = 0;
    return 0u;
  };
  g = PanelObj<GraphObject>(heap, graph);
  if (intensity) {
    int32 left = pending;
    const uInt32 r = IntensityChartLines(c, ring, total - pending, std::max(N, 0), done, follow,
                                         (flags & kGraphFullChartDraw) || xChanged, &left);
    hist()->pending = std::clamp(left, 0, std::min(total, L));
    if (redraw != 0) rc = 0;
    return r;
  }

  // No point to map. What is left to decide is whether the image, the cached points or just an
  // erased area has to appear.
  if (N < 1) {
    N = 0;
    PlotInfo* in = info();
    const int32 cached = CachedCount(in);
    if (strip && redraw != 0 && onScreen && !(t & kPlotDrawTransparent)) {
      // The image holds every point drawn: copied, it is the plot (the copy draws the plots).
      st->copyImage = c.scrolling ? 0 : 1;
      st->draw = st->copyImage;
    } else if (cached == 0) {
      st->erase = redraw != 0 || rc != 0 ? 1 : 0;
      st->draw = 0;
    } else if (redraw == 0 && !follow) {
      ResetPointCache(in);
    } else if (redraw == 0) {
      st->erase = 0;
    } else if (wrap && pendingRedraw) {
      PlotRecord* r0 = RecordAt(in, 0);
      const int16 first = XPixels(r0)[0], last = XPixels(r0)[cached - 1];
      // The width of a page in pixels. Cached points that lie left or right of the interior are
      // brought back into it by turning one page in that direction.
      const int32 w = std::abs(xm->firstPixel - xm->lastPixel);
      int32 shift = 0;
      if (first < c.interior->left) shift = -w;
      if (last > c.interior->right) shift = w;
      if (shift != 0)
        (void)TurnChartPage(
            heap, graph, c.interior, shift, RecordCount(in), c.areas,
            t | kPlotDrawUpdatePass | (st->draw ? kPlotDrawPlots : 0u) | (st->erase && rc ? kPlotDrawErase : 0u));
      in = info();
      if (const int32 n = CachedCount(in); n > 0) {
        c.interior->left = int16(XPixels(RecordAt(in, 0))[0] - 1);
        c.interior->right = int16(XPixels(RecordAt(in, 0))[n - 1] + 1);
      }
    }
    return finish();
  }

  st->draw = 1;
  const std::vector<ChartPlot> plots = ChartPlots(ring, layout);
  const int32 P = int32(plots.size());
  if (EnsurePlotRecords(info(), P, c.keep) != kNoErr) return kPlotMapNoMemory;
  // The Y scale of each plot: one per plot area when there are several.
  std::vector<ObjID> yScales(size_t(P), c.ys);
  if (c.areas > 1) {
    ObjID last = c.ys;
    for (int32 p = 0; p < P; ++p) {
      const ObjID s = OFindPart(heap, graph, kPartYScale, p);
      // With several plot areas each plot has a Y scale. A 2D chart may have fewer scales than
      // plots: with scales 0 and 1 and four plots, plots 2 and 3 use scale 1. Other layouts stop
      // here without drawing.
      if (s == 0 && layout != kPlotChart2D) {
        (void)MG_FAILURE("DrawPlots: a chart plot without its Y scale");
        return 0;
      }
      if (s != 0) last = s;
      yScales[size_t(p)] = last;
    }
  }
  if (c.autoscale & kGraphAutoscaleY) {
    // The points may wrap round the end of the ring, so they are read as up to two runs. With
    // capacity 100, total 130 and N = pending = 50, they start at slot 80: 20 from slot 80 and 30
    // from slot 0.
    const int32 s = ((total - pending) % L + L) % L, e = (s + N) % L;
    const int32 runs[2][2] = {{s, s < e ? N : L - s}, {0, s < e ? 0 : N - (L - s)}};
    double lo = 0, hi = 0;
    int16 found = 0;
    for (int32 p = 0; p < P; ++p) {
      const ScaleMap* ym = ScaleMapOf(heap, yScales[size_t(p)]);
      const uInt8* slot0 = reinterpret_cast<const uInt8*>(*hist()->buffer) + ring.first + plots[size_t(p)].at;
      for (const auto& run : runs)
        if (run[1] > 0)
          FindDataRange(slot0 + int64(run[0]) * plots[size_t(p)].stride, plots[size_t(p)].stride, run[1],
                        plots[size_t(p)].code, &lo, &hi, &found, ym != nullptr && ym->kind == 1);
      // With an area for each plot, every plot sets its own scale and the range starts afresh.
      // With one area the range builds up over all plots and is set once after the loop.
      if (c.areas > 1) {
        if (found) rc |= uInt32(SetScaleRange(heap, yScales[size_t(p)], lo, hi, 0, 0));
        lo = hi = 0, found = 0;
      }
    }
    if (c.areas <= 1 && found) rc |= uInt32(SetScaleRange(heap, c.ys, lo, hi, 0, 0));
  }
  // The known points are skipped where they are still shown: a redraw pass of a strip chart has
  // them in its image, not on a window it scrolls (that window is drawn again in full).
  if ((redraw == 0 || (strip && !c.scrolling && !(t & kPlotDrawTransparent))) && rc == 0 && done > 0) {
    // Both counts drop together, so mapping starts at the first new point: N 50, pending 50 and
    // done 40 leave 10 and 10. With a changed range this is not done, since the old pixels no
    // longer fit the scale.
    pending -= done;
    N -= done;
  }
  if (reset == kResetAlways || (reset == kResetOnChange && rc != 0)) ResetPointCache(info());
  g = PanelObj<GraphObject>(heap, graph);
  // The strip image was painted with the old range, so it is started afresh at offset 0, unless
  // the full draw above has already done it.
  if (strip && !c.scrolling && g->image != 0 && rc != 0 && !repainted) {
    g->stripOffset = 0;
    SavedPort port{};
    if (IOpen(ImageNumber(g->image), &port) == kNoErr) {
      DrawPlotPart(heap, graph, nullptr, nullptr, 0);
      (void)IClose(ImageNumber(g->image), &port);
    }
  }
  int32 shift = 0;
  double valueShift = 0;
  int32 changed = 0;
  if (N > 0) {
    if (pending < N) {
      (void)MG_FAILURE("DrawPlots: fewer points pending than to map");
      N = pending;
    }
    for (int32 p = 0; p < P && N > 0; ++p) {
      const ChartPlot& cp = plots[size_t(p)];
      const uInt8* slot0 = reinterpret_cast<const uInt8*>(*hist()->buffer) + ring.first + cp.at;
      int32 moved = 0;
      // The plots share one X scale, so only the last one is asked for the shift. Moving the scale
      // earlier would map the remaining plots against a different window.
      const int32 last = p == P - 1 && follow ? 1 : 0;
      const int32 r =
          MapChartPoints(heap, graph, xs, yScales[size_t(p)], RecordAt(info(), p), hist(), N, total - pending, slot0,
                         cp.stride, last ? &shift : nullptr, last ? &valueShift : nullptr, last, cp.code, &moved);
      if (r & kPlotMapNoMemory) return kPlotMapNoMemory;
      changed |= moved;
    }
    st->draw = changed != 0 ? 1 : 0;
  }
  if (valueShift != 0) MoveChartXScale(c, valueShift, pendingRedraw);
  st->shift = shift;
  PlotInfo* in = info();
  const int32 cached = CachedCount(in);
  if (strip) {
    if (onScreen && !(t & kPlotDrawTransparent)) {
      if (c.scrolling) {
        if (shift != 0) {
          // The picture on the screen is moved by the shift, and the interior is narrowed to the
          // strip this uncovers. With a shift of 5 and a right edge of 200 the left edge becomes
          // 194. The scrolling wiped the grid there, so it is drawn again.
          const RGBColor back = PanelObj<CosmeticObject>(heap, OFindPart(heap, graph, kContentRectID, 0))->background;
          (void)DScrollRect(c.interior, -shift, 0, 0, back, kWhite);
          if (shift > 0) c.interior->left = int16(c.interior->right - shift - 1);
          else c.interior->right = int16(c.interior->left - shift + 1);
          DrawGraphGrids(heap, graph, c.interior, c.areas, -1, 0);
        }
        st->erase = rc != 0 ? 1 : 0;
      } else {
        if (N > 0) DrawStripPixmap(heap, graph, in, shift, c.areas);
        st->copyImage = 1;
        st->erase = (t & kPlotDrawOverlapped) ? 1 : 0;
      }
    }
    if ((t & kPlotDrawTransparent) && rc == 0 && shift == 0 && !(t & kPlotDrawOverlapped)) st->erase = 0;
    in = info();
    // The cached pixels move along with the picture. Without this the next new point would be
    // joined to a place where the previous one no longer is.
    if (shift != 0)
      for (int32 p = 0, n = RecordCount(in); p < n; ++p) {
        PlotRecord* r = RecordAt(in, p);
        if (r->x == nullptr) continue;
        int16* x = XPixels(r);
        for (int32 k = 0; k < std::min(cached, r->count); ++k) x[k] = int16(x[k] - shift);
      }
    const bool both = (t & kPlotDrawOverlapped) && (t & kPlotDrawTransparent);
    // Nothing is drawn for new data without a new point, nor when a transparent and overlapped
    // plot has shifted.
    st->draw = (redraw == 0 && N == 0) || (both && shift != 0) ? 0 : 1;
    return finish();
  }
  if (redraw == 0 && ((t & kPlotDrawOverlapped) || (wrap && (t & kPlotDrawTransparent)))) st->draw = 0;
  // Mapping moved the range back without reporting a value shift. The scale goes on by one page
  // here, and the shift becomes a page in pixels so that the page is turned below.
  if (gChartRangeMovedBack && valueShift == 0) {
    ScaleMap* m = ScaleMapOf(heap, xs);
    const double page = std::fabs(m->lastValue - m->firstValue);
    m->firstValue += page;
    m->lastValue += page;
    shift = std::abs(m->firstPixel - m->lastPixel);
    st->shift = shift;
  }
  gChartRangeMovedBack = 0;
  uInt32 turned = 0;
  if (shift == 0) {
    // Nothing was turned, but the page beyond the last cached point may still show something
    // older, so that remainder is drawn or invalidated on its own.
    if ((pending == total && (redraw != 0 || rc != 0)) || (wrap && IsPressedPart(heap, graph))) {
      Rect rest = *c.interior;
      if (cached > 0) {
        const int16 x = XPixels(RecordAt(in, 0))[cached - 1];
        if (reversed) rest.right = x;
        else rest.left = int16(x + 1);
      }
      if (!RectIsEmpty(&rest)) {
        if (st->draw == 0) InvalPanelRect(heap, &rest);
        else DrawPlotPart(heap, graph, nullptr, &rest, 0);
      }
    } else if (rc == 0) {
      st->erase = 0;
    } else if (wrap && cached > 0) {
      c.interior->left = XPixels(RecordAt(in, 0))[0];
      c.interior->right = XPixels(RecordAt(in, 0))[cached - 1];
    }
  } else {
    turned = TurnChartPage(heap, graph, c.interior, shift, P, c.areas,
                           t | (redraw ? kPlotDrawUpdatePass : 0u) | (st->draw ? kPlotDrawPlots : 0u) |
                               (st->erase && rc ? kPlotDrawErase : 0u));
  }
  in = info();
  const int32 now = CachedCount(in);
  // Limits the interior to what the cached points cover: their width on a wrapped chart, their
  // height on a covered one. DrawOnePlot then leaves the rest of the area alone.
  if (now > 0 && ((wrap && !(turned & kPlotDrawInvalidated)) ||
                  (rc == 0 && (t & kPlotDrawOverlapped) && redraw == 0 && shift == 0))) {
    if (wrap) {
      c.interior->left = XPixels(RecordAt(in, 0))[0];
      c.interior->right = XPixels(RecordAt(in, 0))[now - 1];
      st->erase = c.interior->left != c.interior->right ? 1 : 0;
    } else {
      int16 top = 32767, bottom = -32768;
      for (int32 p = 0; p < P; ++p) {
        PlotRecord* r = RecordAt(in, p);
        if (r->y == nullptr) continue;
        const int16* y = YPixels(r);
        for (int32 k = 0; k < std::min(now, r->count); ++k) top = std::min(top, y[k]), bottom = std::max(bottom, y[k]);
      }
      if (top <= bottom) c.interior->top = top, c.interior->bottom = int16(bottom + 1);
    }
  }
  return finish();
}

// An intensity chart's new lines (from first, N of them, done of which were drawn before) into
// its bitmap and onto the screen; *pendingLeft the lines still to draw.
uInt32 IntensityChartLines(const ChartPass& c, const ChartRing& ring, int32 first, int32 N, int32 done, bool follow,
                           bool forcedFull, int32* pendingLeft) {
  ObjHeap heap = c.heap;
  const ObjID graph = c.graph, xs = c.xs;
  DrawState* st = c.st;
  const uInt32 t = c.t;
  const int32 redraw = c.redraw;
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const int16 kind = g->kind;
  const bool strip = kind == kGraphKindIntensityChartStrip, wrap = kind == kGraphKindIntensityChartWrap;
  const bool page = kind == kGraphKindIntensityChartPage;
  const bool pendingRedraw = (g->ddo.hdr.flags & kGraphRedrawPending) != 0;
  const uInt32 xmap = PanelObj<ScaleObject>(heap, xs)->mapOffset;
  const auto pixelOf = [&](double v) {
    int16 p = 0;
    MapValuesToPixels(heap, xmap, 10, &v, 8, 1, &p, 2);
    return p;
  };
  const auto valueOf = [&](int16 p) {
    double v = 0;
    MapPixelsToValues(heap, xmap, 10, &p, 2, 1, &v, 8);
    return v;
  };
  // An alias for the caller's count, so an early return leaves it as the caller set it or as
  // lowered so far.
  int32& pending = *pendingLeft;
  if (N < 1) {
    if (redraw != 0) {
      st->copyImage = g->image != 0 && !(t & kPlotDrawTransparent) ? 1 : 0;
      st->draw = st->copyImage;
      DrawGraphGrids(heap, graph, c.interior, c.areas, -1, 0);
    } else if (!follow) {
      DrawPlotPart(heap, graph, nullptr, c.interior, 0);
    } else {
      st->erase = 0;
    }
    return 0;
  }
  st->draw = 1, st->copyImage = 1;
  st->erase = !forcedFull && (redraw == 0 || (!(t & kPlotDrawTransparent) && pendingRedraw)) ? 0 : 1;
  if (EnsurePlotRecords(reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap) + g->plotInfoOffset), 0, 0) != kNoErr)
    return kPlotMapNoMemory;
  int32 last = first + N - 1;
  uInt32& rc = st->rangeChanged;
  // The caller's range change is dropped here, since a full draw arrives through forcedFull. From
  // now on it records only what the autoscaling below changes.
  rc = 0;
  const int32 L = ring.capacity, total = ring.rec->total;
  if (c.autoscale & kGraphAutoscaleX) {
    const ScaleMap* m = ScaleMapOf(heap, xs);
    const double span = std::fabs(std::trunc(m->lastValue - m->firstValue));
    // Once the ring is full and the window already has its width, the range needs no new setting
    // and the window just moves on. Before that it is fitted to the stored lines: total 300 with
    // capacity 100 gives 200 to 299.
    if (!(total > L && span == L - 1)) {
      (void)RecalcScaleLayout(heap, xs);
      rc |= uInt32(SetScaleRange(heap, xs, std::max(total - L, 0), std::max(total - 1, 1), 1, 0));
      if (const ObjID bar = OFindPart(heap, graph, kPartChartScrollBar, 0); rc != 0 && bar != 0)
        (void)OInval(heap, bar, 1);
    }
  }
  // yLast goes in as the number of cells in a line and comes back as the last visible index.
  int32 yFirst = 0, yLast = ring.row;
  int16 yLow = 0, yHigh = 0;
  rc |= IndexRangeToPixels(heap, c.ys, &yFirst, &yLast, &yLow, &yHigh, (c.autoscale & kGraphAutoscaleY) ? 1 : 0);
  Handle buffer = ring.rec->buffer;
  if (c.autoscale & kGraphAutoscaleZ)
    rc |= uInt32(AutoscaleIntensityZ(heap, graph, buffer, yFirst, first, yLast, last, 0));
  if (c.autoscale != 0 && rc == 0 && !forcedFull && (!(t & kPlotDrawTransparent) || !strip)) {
    // With nothing rescaled the lines drawn before can stay, so all three values move past them
    // and first still names the first line to fill.
    pending -= done, N -= done, first += done;
    st->draw = N > 0 ? 1 : 0;
    st->erase = (redraw != 0 && !pendingRedraw) || done == 0 ? 1 : 0;
  }
  // The X range moves when the newest line passes its larger end.
  ScaleMap* m = ScaleMapOf(heap, xs);
  double lo = std::min(m->firstValue, m->lastValue), hi = std::max(m->firstValue, m->lastValue);
  int32 shift = 0;
  // Line number last also needs room for its own width, so the window is too short as soon as its
  // upper end is not above it.
  if (std::ceil(hi) <= last) {
    double valueShift = 0;
    if (!follow) {
      last = int32(std::ceil(hi));
    } else if (strip) {
      shift = pixelOf(last) - pixelOf(hi);
      if (shift != 0) valueShift = valueOf(pixelOf(last)) - hi;
    } else {
      const double width = hi - lo;
      double end = hi;
      // Pages and wrapped charts move by whole widths. A window from 0 to 100 with last 250 goes
      // on to end at 300, a shift of 200. The guard limits the number of steps.
      for (int32 guard = 0; width > 0 && end <= last && guard < 1000000; ++guard) end += width;
      valueShift = end - hi;
      shift = pixelOf(end) - pixelOf(hi);
      if (page && shift != 0) st->erase = 1;
      // A new page that starts before the first new line is filled from its own start, because the
      // lines before it have to appear on that page as well.
      if (lo + valueShift < first) first = int32(lo + valueShift);
    }
    if (valueShift != 0) MoveChartXScale(c, valueShift, pendingRedraw);
    g = PanelObj<GraphObject>(heap, graph);
    if (strip && !(t & kPlotDrawTransparent)) {
      if (g->image == 0) {
        g->stripOffset = 0;
        const RGBColor back = PanelObj<CosmeticObject>(heap, OFindPart(heap, graph, kContentRectID, 0))->background;
        (void)DScrollRect(c.interior, -shift, 0, 0, back, kWhite);
      } else {
        const int32 w = c.bounds->right - c.bounds->left - 2;
        const int32 s = g->stripOffset + shift;
        // A whole number of turns leaves the offset at 0 (w - 0 would lie outside the image).
        g->stripOffset = w <= 0 ? 0 : s >= 0 ? s % w : (w - (-s) % w) % w;
      }
    }
    m = ScaleMapOf(heap, xs);
    lo = std::min(m->firstValue, m->lastValue), hi = std::max(m->firstValue, m->lastValue);
  }
  const bool reversed = (m->firstPixel < m->lastPixel) != (m->lastValue > m->firstValue);
  // The oldest line in view. On a wrapped chart it belongs to the previous sweep: with a window
  // from 200 to 300 and last 250 it is 150.
  const double d = wrap ? last - hi + lo : lo;
  int32 from = int32(std::floor(d));
  // Going to the pixel and back starts the fill at the line that pixel column maps to, as several
  // lines can share a column. After a strip has shifted, the fill starts from the line before.
  if (from < first) from = std::max(from, int32(std::floor(valueOf(pixelOf(strip && shift != 0 ? first - 1 : first)))));
  first = from;
  int32 a = first, b = last;
  // The pixel after the last line is the start of the next line. It is moved back by one towards
  // the last line, so starts of 50 and 55 give pixels 50 to 54, and the rectangle's right edge is
  // 55 again.
  int16 pa = pixelOf(a), pb = pixelOf(b + 1);
  const int16 pl = pixelOf(b);
  if (pl < pb) --pb;
  else if (pl > pb) ++pb;
  // On a reversed scale the newest line lies on the left, so indices and pixels are exchanged
  // together to keep the rectangle in order.
  if (reversed) std::swap(a, b), std::swap(pa, pb);
  Rect full{yLow, pa, yHigh, int16(pb + 1)};
  Rect update = full;
  const Rect& bd = *c.bounds;
  update.top = int16(std::max<int32>(update.top, bd.top + 1));
  update.bottom = int16(std::min<int32>(update.bottom, bd.bottom - 1));
  if (strip) {
    update.left = int16(std::max<int32>(update.left, bd.left + 1));
    update.right = int16(std::min<int32>(update.right, bd.right - 1));
  }
  if (redraw == 0 && pending > 0) {
    st->draw = (t & (kPlotDrawTransparent | kPlotDrawOverlapped)) == 0 ? 1 : 0;
    // A transparent or covered chart is not drawn directly for new data. The area to update is
    // noted in the interior, or a full draw is requested, and N becomes 0 so that the lines stay
    // pending.
    if (st->draw == 0) {
      g = PanelObj<GraphObject>(heap, graph);
      if (st->erase) {
        g->ddo.hdr.flags |= kGraphFullChartDraw;
      } else if (page) {
        *c.interior = update;
      } else if (wrap) {
        c.interior->left = int16(update.left - (reversed ? 1 : 0));
        c.interior->right = int16(update.right + (reversed ? 0 : 1));
      }
      st->erase = 1;
      N = 0;
    }
  }
  if (redraw != 0 || N == 0) st->draw = N > 0 ? 1 : 0;
  if (st->draw && !RectIsEmpty(&update)) {
    IntensityRecord* rec = BitmapRecord(heap, graph, update);
    if (rec == nullptr) return kPlotMapNoMemory;
    if (const MgErr e =
            FillIntensityBitmap(heap, graph, c.zs, buffer, yFirst, a, yLast, b, rec->bitmap, &update, &full, 0);
        e != kNoErr)
      return uInt32(e);
    if (!(uInt32(DrawIntensityPlot(heap, graph, c.interior, st->erase)) & kPlotDrawInvalidated))
      st->erase = st->copyImage = st->draw = 0;
  } else {
    st->copyImage = 0;
  }
  pending -= N;
  return 0;
}

}  // namespace

extern "C" {

// Turns a run of cells into pixels. On entry count is the number of cells; on return it normally
// holds the last visible index. low and high enclose the pixels, with high one past the end. On a
// reversed scale the two indices come back exchanged, first being the larger.
uInt32 IndexRangeToPixels(ObjHeap heap, ObjID scale, int32* first, int32* count, int16* low, int16* high,
                          int32 autoscale) {
  uInt32 result = 0;
  // The upper end is the count and not the last index, because cell i reaches from i to i + 1: 4
  // cells need a scale from 0 to 4.
  if (autoscale && *first <= *count && *count > 0) result = uInt32(SetScaleRange(heap, scale, *first, *count, 0, 0));
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) {
    *low = *high = 0;
    return result;
  }
  int32 last = *count - 1;
  const int32 hi = int32(std::floor(std::max(m->firstValue, m->lastValue)));
  const int32 lo = int32(std::floor(std::min(m->firstValue, m->lastValue)));
  int32 f = *first;
  // No cell lies on the scale. Equal pixel ends tell the caller that there is nothing to draw.
  if (f > hi || lo > last) {
    *low = *high = 0;
    *count = last;
    return result;
  }
  last = std::min(last, hi);
  f = std::max(f, lo);
  const uInt32 map = PanelObj<ScaleObject>(heap, scale)->mapOffset;
  // The start of the cell after the last gives the last cell's far edge. Cells 0 to 3 on a scale
  // from 0 to 4 over pixels 100 to 140 map to 100, 130 and 140, which gives low 100 and high 140.
  const int32 values[3] = {f, last, last + 1};
  int16 px[3];
  MapValuesToPixels(heap, map, 3, values, 4, 3, px, 2);
  int16 pl = px[0], ph = px[2];
  const int16 p = px[1];
  if (p < ph) --ph;
  else if (p > ph) ++ph;
  if (ph < pl) {
    std::swap(f, last);
    std::swap(pl, ph);
  }
  *first = f;
  *count = last;
  *low = pl;
  *high = int16(ph + 1);
  return result;
}

// Answers 1 while the mouse transaction holds this chart's scroll bar and the chart is marked as
// tracking. A transaction without that mark counts as not pressed.
int32 IsPressedPart(ObjHeap heap, ObjID chart) {
  if (!ObjIDInUse(heap, chart, kGraphObjectSize)) return 0;
  const ObjID bar = OFindPart(heap, chart, kPartChartScrollBar, 0);
  const bool tracked = bar != 0 && gMouseTransaction.heap == heap && gMouseTransaction.object == bar;
  if (!tracked) return 0;
  if ((ObjHdr(heap, chart)->flags & kGraphTracking) == 0) {
    DbgPrintf("stop the press");
    return 0;
  }
  return 1;
}

// Finishes the old page with the points that still fit on it, then moves the cached points by s
// pixels so that the plot goes on from the new page's edge. On return r may have been changed to
// the range to update.
uInt32 TurnChartPage(ObjHeap heap, ObjID chart, Rect* r, int32 s, int32 plots, int32 areas, uInt32 flags) {
  if (!ObjIDInUse(heap, chart, kGraphObjectSize) || r == nullptr) return 0;
  const GraphObject* g = PanelObj<GraphObject>(heap, chart);
  const bool wrap = g->kind == kGraphKindChartWrap || g->kind == kGraphKindIntensityChartWrap;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || g->plotInfoOffset < kDataSpaceHeaderSize ||
      g->plotInfoOffset > DZGetHandleSize(ds) - int32(sizeof(PlotInfo)))
    return 0;
  const int32 at = g->plotInfoOffset;
  const auto info = [&] { return reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap) + at); };
  const int32 count = CachedCount(info());
  if (count < 1) return 0;
  // Only the leading records that hold as many points as the first turn with it.
  int32 P = 0;
  // Plots with another number of points are left out, because the split found from record 0 is
  // applied to the others by index.
  for (const int32 n = std::min(plots, RecordCount(info())); P < n && RecordAt(info(), P)->count == count;) ++P;
  const auto X = [&] { return XPixels(RecordAt(info(), 0)); };
  // k becomes the number of leading points that are still on the old page, seen in the direction
  // of the turn.
  int32 k = 0;
  while (k < count && (s > 0 ? X()[k] <= r->right : X()[k] >= r->left)) ++k;
  const auto moveAll = [&](int32 by) {
    for (int32 p = 0; p < P; ++p) {
      int16* x = XPixels(RecordAt(info(), p));
      for (int32 i = 0; i < count; ++i) x[i] = int16(x[i] - by);
    }
  };
  uInt32 result = 0;
  bool drawIt = true, limited = false;
  if (k == 0) {
    // No point is left on the old page: they all move a page and are drawn as they are. A page
    // is the scale's pixel width, as the shift counts it (one more would draw them a pixel off).
    const ScaleMap* m = ScaleMapOf(heap, OFindPart(heap, chart, kPartXScale, 0));
    int32 w = m != nullptr ? std::abs(m->firstPixel - m->lastPixel) : 0;
    if (s > 0) w = -w;
    // Takes off all but one page here and leaves a last page for the end. With s 200 and a width
    // of 100 the points move by 100 now and by the new s of 100 later.
    moveAll(w + s);
    s = -w;
  } else if (k <= 3 && !wrap) {
    // For up to three points left on the old page, no separate draw is made unless the chart
    // wraps.
    drawIt = false;
  } else {
    limited = true;
  }
  if (drawIt) {
    Rect q = *r;
    if (wrap) {
      // On a wrapped chart the rectangle is cut at the first cached point, so that what the sweep
      // has already passed stays on the screen and the rest is erased.
      if (s <= 0) q.right = X()[0];
      else q.left = X()[0];
      if (q.left != q.right) {
        flags |= kPlotDrawErase;
        if (q.left > q.right) {
          const int16 l = q.right;
          q.right = q.left;
          q.left = l;
        }
      }
      if (flags & kPlotDrawUpdatePass) RectInset(&q, -1, 0);
    }
    // The counts are lowered for the draw so that points of the new page do not appear on the old
    // one. They must be put back before the points are moved.
    for (int32 p = 0; limited && p < P; ++p) RecordAt(info(), p)->count = k;
    Rect bounds = GetPlotPartsBounds(heap, chart, nullptr);
    result = DrawOnePlot(heap, chart, &bounds, &q, flags, info(), areas);
    for (int32 p = 0; limited && p < P; ++p) RecordAt(info(), p)->count = count;
  }
  // Starts from the last point at most and then steps back to one just outside the new page, so
  // that the line enters the page from its edge instead of starting at its first point.
  k = std::min(k, count - 1);
  while (k > 0 && (s <= 0 ? X()[k] <= r->right + s : X()[k] >= r->left + s)) --k;
  // The wrapped page was left to an update, so the cached points stay as they are and just the
  // range to update is passed back.
  if (wrap && (result & kPlotDrawInvalidated)) {
    r->left = int16(X()[k] - s);
    r->right = int16(X()[count - 1] - s);
    return result;
  }
  for (int32 p = 0; p < P; ++p) {
    PlotRecord* rec = RecordAt(info(), p);
    int16 *x = XPixels(rec), *y = YPixels(rec);
    // Moves the kept points to the front of the same arrays. The target index is never above the
    // source index, so going upwards overwrites nothing that is still to be read.
    for (int32 i = k; i < count; ++i) x[i - k] = int16(x[i] - s), y[i - k] = y[i];
    rec->count = count - k;
  }
  return result;
}

// Settles the areas, scales and offscreen image first, lets the step for the value's layout map
// the points and fill the DrawState, then draws once through DrawOnePlot. An answer with
// kPlotDrawInvalidated means an update has still to follow.
uInt32 DrawPlots(ObjHeap heap, ObjID graph, void* data, int32 redraw, ObjID plotArea, int32 blinkMode) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  if (g->ddo.hdr.flags & kObjHidden) return 0;
  const ObjID parts = g->ddo.parts;
  if (plotArea == 0) plotArea = OFindPart(heap, graph, kContentRectID, 0);
  int32 areas = 0;
  Rect bounds = GetPlotPartsBounds(heap, graph, &areas);
  // The records kept are at least as many as the legend's rows and the plot areas, even when the
  // value has fewer plots.
  const int32 keep = std::max(GetLegendRowCount(heap, graph), areas);
  Rect interior = bounds;
  RectInset(&interior, 1, 1);
  const uInt32 t = AreaLooks(heap, parts, plotArea, areas);
  const ObjID xs = LastPart(heap, parts, kPartXScale), ys = LastPart(heap, parts, kPartYScale);
  const ObjID zs = LastPart(heap, parts, kPartZScale);
  if (xs == 0 || ys == 0) {
    (void)MG_FAILURE("DrawPlots: a graph without its X or Y scale");
    return 0;
  }
  g = PanelObj<GraphObject>(heap, graph);
  const uInt32 startFlags = g->ddo.hdr.flags;
  const int16 kind = g->kind;
  const bool chart = GraphKindIsChart(kind);
  const bool stripKind = kind == kGraphKindChartStrip || kind == kGraphKindIntensityChartStrip;
  // Scrolling the screen's own pixels is possible only when the plot area is opaque and nothing
  // covers it, as anything else visible there would be moved too.
  const bool scrolling = gQXPrefs[kPrefScrollingStripCharts] && (t & (kPlotDrawTransparent | kPlotDrawOverlapped)) == 0;
  // Scales are refitted for new data, or when a draw for new data was put off to this update. A
  // plain repaint leaves them as they are.
  const uInt32 autoscale = redraw == 0 || (startFlags & kGraphRedrawPending)
                               ? startFlags & (kGraphAutoscaleX | kGraphAutoscaleY | kGraphAutoscaleZ)
                               : 0;
  Handle ds = GetFPDataSpace(heap);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  const bool window = root != nullptr && root->window != nullptr;
  int32 pendingPoints = 0;
  if (chart && ds != nullptr && g->historyOffset >= kDataSpaceHeaderSize &&
      g->historyOffset <= DZGetHandleSize(ds) - int32(sizeof(ChartHistory)))
    std::memcpy(&pendingPoints, *ds + g->historyOffset + offsetof(ChartHistory, pending), 4);

  // A plot area that shows what lies beneath is drawn by the window's update, beneath first.
  const uInt32 see = t & (kPlotDrawTransparent | kPlotDrawOverlapped);
  if (redraw == 0 && window &&
      ((!chart && see != 0) || (stripKind && (t & kPlotDrawOverlapped) && pendingPoints != 0))) {
    // The mark lets the coming update pass autoscale and treat the data as new, although it is
    // called with a nonzero redraw.
    g->ddo.hdr.flags |= kGraphRedrawPending;
    InvalPanelRect(heap, &interior);
    return kPlotDrawInvalidated;
  }

  const bool keepImage = DIsOnScreen() && window &&
                         (((gQXPrefs[kPrefOffscreenUpdates] || (startFlags & kGraphSmoothUpdates)) && see == 0) ||
                          (stripKind && !scrolling && !(t & kPlotDrawTransparent)));
  if (keepImage) {
    if (g->image == 0) {
      ImageNumber image = 0;
      Rect r = bounds;
      if (INewOffscreen(root->window, &r, 0, &image) != kNoErr || image == 0) {
        DbgPrintf("couldn't create pixmap of bnds %R", &bounds);
      } else {
        g = PanelObj<GraphObject>(heap, graph);
        g->image = uInt32(image);
        // Charts and intensity graphs add to what the image already holds, so a new image is given
        // its first content here.
        if ((kind >= kGraphKindChartStrip && kind <= kGraphKindIntensityChartStrip) || GraphKindHasIntensity(kind)) {
          SavedPort port{};
          if (IOpen(image, &port) == kNoErr) {
            DrawPlotPart(heap, graph, nullptr, nullptr, 1);
            (void)IClose(image, &port);
          }
        }
      }
    }
  } else if (g->image != 0) {
    (void)IDispose(ImageNumber(g->image));
    // Cleared along with the disposal, so that a later draw creates a new image and does not use
    // the old number.
    PanelObj<GraphObject>(heap, graph)->image = 0;
  }
  g = PanelObj<GraphObject>(heap, graph);

  PlotInfo* info = ds != nullptr && g->plotInfoOffset >= kDataSpaceHeaderSize &&
                           g->plotInfoOffset <= DZGetHandleSize(ds) - int32(sizeof(PlotInfo))
                       ? reinterpret_cast<PlotInfo*>(*ds + g->plotInfoOffset)
                       : nullptr;
  if (info == nullptr) {
    (void)MG_FAILURE("DrawPlots: a graph without its plot records");
    return 0;
  }
  gPlotBlinkPass = blinkMode == 1 ? 1 : 0;
  // The pointer of an earlier draw is dropped first; the records may have moved since then.
  gPlotBlinkRecord = nullptr;
  if (gPlotBlinkPass && g->blinkPlot >= 0 && g->blinkPlot < RecordCount(info))
    gPlotBlinkRecord = RecordAt(info, g->blinkPlot);
  Handle plots = info->plots;
  MarkFillTargets(&plots);

  const TypeDescriptor* value = GetTypeDescByID(heap, TypeID(g->ddo.typeId));
  const TypeDescriptor* anchor = value;
  const uInt8 layout = value != nullptr ? GetPlotDataInfo(heap, graph, &anchor) : uInt8(kPlotNone);
  const uInt8* d = static_cast<const uInt8*>(data);
  DrawState st;
  uInt32 early = 0;
  switch (layout) {
    case kPlotChartScalar:
    case kPlotChartCluster:
    case kPlotChartArray:
    case kPlotChartClusters:
    case kPlotChart2D:
    case kPlotIntensityChart: {
      const ChartPass pass{heap,      graph,  xs,   ys,    zs,      t,         scrolling,
                           autoscale, redraw, keep, areas, &bounds, &interior, &st};
      early = DrawChart(pass, layout);
      break;
    }
    case kPlotArray:
    case kPlotArrayOfArrays:
    case kPlot2DArray: early = DrawIndexGraph(heap, info, xs, ys, anchor, d, layout, kind, keep, autoscale, &st); break;
    case kPlotXYPoints:
    case kPlotXYPlots:
    case kPlotXYArrays:
    case kPlotXYArrayPlots:
      early = DrawXYGraph(heap, info, xs, ys, value, anchor, d, layout, keep, autoscale, &st);
      break;
    case kPlotWaveform:
    case kPlotWaveforms:
    case kPlotWaveformArrays:
    case kPlotWaveform2D:
      if (MapWaveformClusters(heap, xs, ys, info, anchor, data, layout, autoscale, keep, &st.rangeChanged, kind,
                              &st.draw) &
          kPlotMapNoMemory)
        early = kPlotMapNoMemory;
      break;
    case kPlotIntensity:
      early = DrawIntensityGraph(heap, graph, xs, ys, zs, data, bounds, interior, autoscale, &st);
      break;
    default: DbgPrintf("bad plot type"); break;
  }
  if (early != 0) {
    // Leaving early has to end the blink pass and restore the rubber band too, as the normal end
    // does.
    gPlotBlinkPass = 0;
    RestoreRubberBand(heap, graph);
    return early;
  }

  uInt32 result = 0;
  if (plotArea != 0) {
    const uInt32 flags = t | (st.shift ? kPlotDrawShifted : 0u) | (redraw ? kPlotDrawUpdatePass : 0u) |
                         (st.copyImage ? kPlotDrawStrip : 0u) | (st.erase ? kPlotDrawErase : 0u) |
                         (st.draw ? kPlotDrawPlots : 0u);
    // A graph's cursors follow the scales and their locked plots' new data before the plots draw.
    // The free cursors' points are made from their values at every draw, not only after a range
    // change: a stored panel's points need not match its values until the graph is first drawn.
    if (kind <= 100 || kind >= 200) {
      DrawCursorLabels(heap, graph);
      UpdateLockedCursors(heap, graph, data, 0, 0);
    }
    ds = GetFPDataSpace(heap);
    // The layout steps can enlarge the data space, so the address found earlier is not used again.
    info = reinterpret_cast<PlotInfo*>(*ds + PanelObj<GraphObject>(heap, graph)->plotInfoOffset);
    // The records may have moved while they grew: the blinking one is found again.
    const int32 blinking = PanelObj<GraphObject>(heap, graph)->blinkPlot;
    gPlotBlinkRecord =
        gPlotBlinkPass && blinking >= 0 && blinking < RecordCount(info) ? RecordAt(info, blinking) : nullptr;
    result = DrawOnePlot(heap, graph, &bounds, &interior, flags, info, areas);
  }
  g = PanelObj<GraphObject>(heap, graph);
  // For new data that was only invalidated the mark stays until the update has drawn it. In the
  // other cases it is cleared, and later repaints stop refitting the scales.
  if (redraw == 0 && (result & kPlotDrawInvalidated)) g->ddo.hdr.flags |= kGraphRedrawPending;
  else g->ddo.hdr.flags &= ~kGraphRedrawPending;
  if (((startFlags & kGraphFullChartDraw) && (g->ddo.hdr.flags & kGraphRedrawPending)) || !DIsOnScreen())
    g->ddo.hdr.flags |= kGraphFullChartDraw;
  // A changed range also affects the scales outside the plot area, so the caller is told of an
  // update even when the plots themselves were drawn.
  if (st.rangeChanged != 0) result |= kPlotDrawInvalidated;
  gPlotBlinkPass = 0;
  RestoreRubberBand(heap, graph);
  return result;
}

}  // extern "C"
