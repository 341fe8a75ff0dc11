// Numeric format codes and their (kind, precision) pairs; the plot renderer (see plotsup2.h).
#include "plotsup2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "azpalloc.h"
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

constexpr int32 kTimeBase = 512, kTimeLast = 1536;
// The flags every new time-and-date code has, and those the date and time settings add.
constexpr int32 kTimeDefaultFlags = 0x2B4, kTimeHour24 = 0x8, kTimeDayFirst = 0x40, kTimeYearFirst = 0x100;
constexpr int32 kTimeKeptFlags = 0x4 | 0x8 | 0x20 | 0x40 | 0x100 | 0x200;

}  // namespace

extern "C" {

int32 FormatCodeToKind(int32 code, uInt16* kind, uInt16* precision) {
  int32 k, p;
  if (code >= -64 && code <= 0) {
    k = 0, p = -code;
  } else if (code >= 1 && code <= 63) {
    k = 1, p = code - 1;
  } else if (code >= 100 && code <= 162) {
    k = 2, p = code - 100;
  } else if (code >= 200 && code <= 299) {
    k = 6, p = code - 200;
  } else if (code >= kTimeBase && code <= kTimeLast) {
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

int32 KindToFormatCode(uInt16* code, int16 kind, int16 precision) {
  int32 c;
  switch (kind) {
    case 0:
      if (precision < 0 || precision > 64) return 0;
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
    case 3: c = kFmtBin; break;
    case 4: c = kFmtOct; break;
    case 5: c = kFmtHex; break;
    case 6:
      if (precision < 0 || precision > 99) return 0;
      c = precision + 200;
      break;
    case 7: {
      if (precision < 0) return 0;
      const int32 p = precision > 3 ? 3 : precision;
      const int32 current = int16(*code);
      int32 flags;
      if (current >= kTimeBase && current <= kTimeLast) {
        const int32 f = current - kTimeBase;
        flags = f & kTimeKeptFlags;
        if (((f & 0x4) && (f & 0x10)) || p >= 1) flags |= 0x10;
        if ((f & 0x20) && (f & 0x80)) flags |= 0x80;
      } else {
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
  const uInt8* x = nullptr;
  const uInt8* y = nullptr;
  int32 xStride = 0, yStride = 0, count = 0, xCode = 0, yCode = 0;
};

const TypeDescriptor* ArrayElement(const TypeDescriptor* array) {
  int16 dims;
  std::memcpy(&dims, reinterpret_cast<const uInt8*>(array) + kTDHeadSize, 2);
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(array) + kTDMembersOffset + 4 * dims);
}
Handle HandleAt(const uInt8* p) {
  Handle h;
  std::memcpy(&h, p, sizeof h);
  return h;
}
// Dimension k of the array handle (0 without one).
int32 DimOf(Handle h, int32 k) {
  int32 v = 0;
  if (h != nullptr && DZGetHandleSize(h) >= 4 * (k + 1)) std::memcpy(&v, *h + 4 * k, 4);
  return std::max(v, 0);
}
// The first element of an array of dims dimensions.
const uInt8* Elements(Handle h, const TypeDescriptor* elem, int32 dims) {
  return h != nullptr ? reinterpret_cast<const uInt8*>(*h) + AlignDataOffset(elem, 4 * dims) : nullptr;
}
// The data offset of member k of a cluster.
int32 MemberAt(const TypeDescriptor* cluster, int32 k) {
  int32 at = 0;
  for (int32 i = 0;; ++i) {
    const TypeDescriptor* m = TypeNthElem(cluster, i);
    at = AlignDataOffset(m, at);
    if (i == k) return at;
    at += TypeDataSize(m);
  }
}

// The plots of an index graph (layouts 3, 4, 5): y only. False when the value has no array.
bool IndexPlots(const TypeDescriptor* anchor, const uInt8* data, int32 layout, int32 kind, std::vector<PlotData>* out) {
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
      Handle a = HandleAt(first + int64(p) * cs + MemberAt(anchor, 0));
      out->push_back({nullptr, Elements(a, elem, 1), 0, TypeDataSize(elem), DimOf(a, 0), 0, elem->code});
    }
  } else {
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
    if (first == nullptr) n = 0;
    out->push_back({n > 0 ? first + MemberAt(xy, 0) : nullptr, n > 0 ? first + MemberAt(xy, 1) : nullptr, cs, cs, n,
                    xt->code, yt->code});
  };
  // Two arrays {x array, y array} in the cluster at c.
  const auto arrays = [&](const TypeDescriptor* cluster, const uInt8* c) {
    const TypeDescriptor *xa = TypeNthElem(cluster, 0), *ya = TypeNthElem(cluster, 1);
    const TypeDescriptor *xe = ArrayElement(xa), *ye = ArrayElement(ya);
    Handle hx = HandleAt(c + MemberAt(cluster, 0)), hy = HandleAt(c + MemberAt(cluster, 1));
    const int32 n = std::min(DimOf(hx, 0), DimOf(hy, 0));
    out->push_back({Elements(hx, xe, 1), Elements(hy, ye, 1), TypeDataSize(xe), TypeDataSize(ye),
                    hx != nullptr && hy != nullptr ? n : 0, xe->code, ye->code});
  };
  switch (layout) {
    case kPlotXYPoints: {
      Handle h = HandleAt(data);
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
    case kPlotXYArrays: arrays(value, data); return true;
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

PlotRecord* RecordAt(PlotInfo* info, int32 i) { return reinterpret_cast<PlotRecord*>(*info->plots + 4) + i; }
int32 RecordCount(const PlotInfo* info) {
  return info->plots != nullptr ? *reinterpret_cast<const int32*>(*info->plots) : 0;
}
// Empties the records from..count - 1.
void EmptyRecords(ObjHeap heap, PlotInfo* info, ObjID xs, ObjID ys, int32 from) {
  for (int32 i = from, n = RecordCount(info); i < n; ++i)
    (void)MapIndexedPoints(heap, info, xs, ys, RecordAt(info, i), nullptr, nullptr, 0, 0, 0, 10, 10);
}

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
  if (EnsurePlotRecords(info, p, keep) != kNoErr) return kPlotMapNoMemory;
  int32 L = 0;
  for (const PlotData& d : plots) L = std::max(L, d.count);
  if ((autoscale & kGraphAutoscaleX) && L - 1 >= 0) st->rangeChanged |= uInt32(SetScaleRange(heap, xs, 0, L - 1, 0, 0));
  double x0 = 0.0;
  const uInt32 xmap = PanelObj<ScaleObject>(heap, xs)->mapOffset;
  (void)ClipIndexRange(heap, xmap, &x0, &L, 1.0);
  const int32 first = int32(x0);
  // A plot's visible count: from element first, at most L.
  const auto visible = [&](const PlotData& d) { return std::max(0, std::min(L, d.count - first)); };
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
  st->draw = layout == kPlotArray ? (has ? 1 : 0) : (p > 0 ? 1 : 0);
  uInt32 result = 0;
  for (int32 k = 0; k < p; ++k) {
    const PlotData& d = plots[k];
    const int32 n = visible(d);
    result |= uInt32(MapIndexRunPoints(heap, info, xs, ys, RecordAt(info, k), first, 1,
                                       n > 0 ? d.y + int64(first) * d.yStride : nullptr, d.yStride, n, d.yCode));
  }
  EmptyRecords(heap, info, xs, ys, p);
  return result & kPlotMapNoMemory;
}

uInt32 DrawXYGraph(ObjHeap heap, PlotInfo* info, ObjID xs, ObjID ys, const TypeDescriptor* value,
                   const TypeDescriptor* anchor, const uInt8* data, int32 layout, int32 keep, uInt32 autoscale,
                   DrawState* st) {
  std::vector<PlotData> plots;
  const bool has = XYPlots(value, anchor, data, layout, &plots);
  const int32 p = int32(plots.size());
  if (EnsurePlotRecords(info, p, keep) != kNoErr) return kPlotMapNoMemory;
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

// Intensity graphs: the visible cells filled into the bitmap and drawn. A nonzero answer ends
// the drawing with it.
uInt32 DrawIntensityGraph(ObjHeap heap, ObjID graph, ObjID xs, ObjID ys, ObjID zs, void* data, const Rect& bounds,
                          const Rect& interior, uInt32 autoscale, DrawState* st) {
  const GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const int16 kind = g->kind;
  if ((kind != kGraphKindIntensity && kind != kGraphKindIntensityTransposed) || data == nullptr) {
    (void)MG_FAILURE("DrawPlots: an intensity plot on a graph of another kind, or no data");
    return 0;
  }
  const bool transposed = kind == kGraphKindIntensityTransposed;
  Handle h = HandleAt(static_cast<const uInt8*>(data));
  const int32 r = DimOf(h, 0), c = DimOf(h, 1);
  int32 firstX = 0, lastX = transposed ? c : r, firstY = 0, lastY = transposed ? r : c;
  const bool empty = lastX == 0 || lastY == 0;
  int16 left = 0, right = 0, top = 0, bottom = 0;
  st->rangeChanged |=
      IndexRangeToPixels(heap, xs, &firstX, &lastX, &left, &right, (autoscale & kGraphAutoscaleX) ? 1 : 0);
  st->rangeChanged |=
      IndexRangeToPixels(heap, ys, &firstY, &lastY, &top, &bottom, (autoscale & kGraphAutoscaleY) ? 1 : 0);
  Rect full{top, left, bottom, right};
  if (empty || RectIsEmpty(&full)) {
    st->draw = 0, st->copyImage = 0, st->erase = 1;
    return 0;
  }
  if (autoscale & kGraphAutoscaleZ)
    st->rangeChanged |= uInt32(AutoscaleIntensityZ(heap, graph, h, firstY, firstX, lastY, lastX, transposed));
  Rect clamped = full;
  clamped.left = int16(std::clamp<int32>(clamped.left, bounds.left + 1, bounds.right - 1));
  clamped.right = int16(std::clamp<int32>(clamped.right, bounds.left + 1, bounds.right - 1));
  clamped.top = int16(std::clamp<int32>(clamped.top, bounds.top + 1, bounds.bottom - 1));
  clamped.bottom = int16(std::clamp<int32>(clamped.bottom, bounds.top + 1, bounds.bottom - 1));
  Handle ds = GetFPDataSpace(heap);
  const int32 at = g->intensityOffset;
  if (ds == nullptr || at < kDataSpaceHeaderSize || at > DZGetHandleSize(ds) - int32(sizeof(IntensityRecord))) {
    (void)MG_FAILURE("DrawPlots: no intensity record");
    return kPlotMapNoMemory;
  }
  IntensityRecord* rec = reinterpret_cast<IntensityRecord*>(*ds + at);
  rec->bitmapRect = clamped;
  if (rec->colorTable == nullptr || rec->bitmap == nullptr) {
    (void)MG_FAILURE("DrawPlots: an intensity record without its colour table or bitmap");
    return kPlotMapNoMemory;
  }
  if (const MgErr e = FillIntensityBitmap(heap, graph, zs, h, firstY, firstX, lastY, lastX, rec->bitmap, &clamped,
                                          &full, transposed);
      e != kNoErr)
    return uInt32(e);
  const bool drawn = (uInt32(DrawIntensityPlot(heap, graph, &interior, 1)) & kPlotDrawInvalidated) != 0;
  st->draw = st->copyImage = drawn ? 1 : 0;
  st->erase = 0;
  return 0;
}

// The part of the id and ordinal 0 walking the whole list: the last match wins.
ObjID LastPart(ObjHeap heap, ObjID parts, int32 id) {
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
  if (mode < 2 || mode > 4) return;
  Rect r;
  RectFromPoints(t.band[0], t.band[1], &r);
  // The stipple pen in xor mode inverts: framed twice, the band is gone.
  (void)DSelectPen(StandardPenNumber(kStdPenStippleXor), kBlack, kWhite);
  (void)DFrameRect(&r);
}

}  // namespace

extern "C" {

uInt32 IndexRangeToPixels(ObjHeap heap, ObjID scale, int32* first, int32* count, int16* low, int16* high,
                          int32 autoscale) {
  uInt32 result = 0;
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
  if (f > hi || lo > last) {
    *low = *high = 0;
    *count = last;
    return result;
  }
  last = std::min(last, hi);
  f = std::max(f, lo);
  const uInt32 map = PanelObj<ScaleObject>(heap, scale)->mapOffset;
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

uInt32 DrawPlots(ObjHeap heap, ObjID graph, void* data, int32 redraw, ObjID plotArea, int32 blinkMode) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  if (g->ddo.hdr.flags & kObjHidden) return 0;
  const ObjID parts = g->ddo.parts;
  if (plotArea == 0) plotArea = OFindPart(heap, graph, kContentRectID, 0);
  int32 areas = 0;
  Rect bounds = GetPlotPartsBounds(heap, graph, &areas);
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
  const bool scrolling = gQXPrefs[kPrefScrollingStripCharts] && (t & (kPlotDrawTransparent | kPlotDrawOverlapped)) == 0;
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
    case kPlotIntensityChart:
      // Charts draw their history elsewhere; until then their plot area is only erased.
      break;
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
    if (kind <= 100 || kind >= 200) {
      if (st.rangeChanged != 0) DrawCursorLabels(heap, graph);
      UpdateLockedCursors(heap, graph, data, 0, 0);
    }
    ds = GetFPDataSpace(heap);
    info = reinterpret_cast<PlotInfo*>(*ds + PanelObj<GraphObject>(heap, graph)->plotInfoOffset);
    // The records may have moved while they grew: the blinking one is found again.
    const int32 blinking = PanelObj<GraphObject>(heap, graph)->blinkPlot;
    gPlotBlinkRecord =
        gPlotBlinkPass && blinking >= 0 && blinking < RecordCount(info) ? RecordAt(info, blinking) : nullptr;
    result = DrawOnePlot(heap, graph, &bounds, &interior, flags, info, areas);
  }
  g = PanelObj<GraphObject>(heap, graph);
  if (redraw == 0 && (result & kPlotDrawInvalidated)) g->ddo.hdr.flags |= kGraphRedrawPending;
  else g->ddo.hdr.flags &= ~kGraphRedrawPending;
  if (((startFlags & kGraphFullChartDraw) && (g->ddo.hdr.flags & kGraphRedrawPending)) || !DIsOnScreen())
    g->ddo.hdr.flags |= kGraphFullChartDraw;
  if (st.rangeChanged != 0) result |= kPlotDrawInvalidated;
  gPlotBlinkPass = 0;
  RestoreRubberBand(heap, graph);
  return result;
}

}  // extern "C"
