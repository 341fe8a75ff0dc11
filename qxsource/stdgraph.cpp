// Graph and chart objects (see stdgraph.h).
#include "stdgraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "scale.h"
#include "scalesup.h"
#include "typemgr.h"

namespace {

constexpr uInt8 kCodeArray = 0x40, kCodeCluster = 0x50;

GraphObject* Graph(ObjHeap heap, ObjID graph) {
  return ObjIDInUse(heap, graph, kGraphObjectSize) ? PanelObj<GraphObject>(heap, graph) : nullptr;
}

// The plots drawn anew. The renderer is not here yet: the value parts are invalidated, and the
// window's update draws them (the renderer's own answer when it invalidates).
uInt32 RedrawPlots(ObjHeap heap, ObjID graph) {
  (void)OInval(heap, graph, 1);
  return 0x20000;
}

int32 Dims(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kCodeArray || uInt16(td->size) < kTDMembersOffset) return -1;
  int16 n;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return n;
}
const TypeDescriptor* ElementOf(const TypeDescriptor* array) {
  const int32 dims = Dims(array);
  if (dims < 0 || kTDMembersOffset + 4 * dims + kTDHeadSize > uInt16(array->size)) return nullptr;
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(array) + kTDMembersOffset + 4 * dims);
}

// Empties the array of the descriptor whose handle slot is at p: no elements, every size 0.
void EmptyArrayAt(const TypeDescriptor* array, UPtr p) {
  const TypeDescriptor* elem = ElementOf(array);
  const int32 dims = Dims(array);
  if (elem == nullptr || dims < 1) return;
  Handle slot;
  std::memcpy(&slot, p, sizeof slot);
  if (SetArraySize(elem, dims, &slot, 0) != kNoErr) DbgPrintf("ClearGraphData: the array could not be emptied");
  std::memcpy(p, &slot, sizeof slot);
  if (slot != nullptr && DZGetHandleSize(slot) >= 4 * dims) std::memset(*slot, 0, size_t(4 * dims));
}

// The data offset of member k of the cluster (packed members one after the other).
int32 MemberOffset(const TypeDescriptor* cluster, int32 k, const TypeDescriptor** member) {
  int32 at = 0;
  for (int32 i = 0; i <= k; ++i) {
    const TypeDescriptor* m = TypeNthElem(cluster, i);
    if (m == nullptr) return -1;
    at = AlignDataOffset(m, at);
    if (i == k) {
      *member = m;
      return at;
    }
    at += TypeDataSize(m);
  }
  return -1;
}

// The count word of an array handle held to the records of the size that follow it; -1 when the
// count says more than the handle holds.
int32 CountInHandle(Handle h, int32 recordSize) {
  if (h == nullptr) return 0;
  const int32 size = DZGetHandleSize(h);
  int32 n = -1;
  if (size >= 4) std::memcpy(&n, *h, 4);
  return n >= 0 && n <= (size - 4) / recordSize ? n : -1;
}

bool IsScale(ObjHeap heap, ObjID id) {
  return id != 0 && ObjIDInUse(heap, id, int32(sizeof(ScaleObject))) && ObjClassOf(heap, id) == kClassScale;
}

MgErr Refuse(ObjID graph, const char* what) {
  DbgPrintf("load: graph 0x%lx: %s", graph, what);
  return kErrBadArg;
}

}  // namespace

extern "C" {

MgErr CheckLoadedGraph(ObjHeap heap, ObjID graph) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return Refuse(graph, "shorter than its class");
  const GraphObject o = *g;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  Handle ds = vi != nullptr ? (*vi)->mainDS : nullptr;
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  if (ds != nullptr) {
    if (o.plotInfoOffset < kDataSpaceHeaderSize || o.plotInfoOffset > dsSize - int32(sizeof(PlotInfo)))
      return Refuse(graph, "plot info outside the data space");
    PlotInfo info;
    std::memcpy(&info, *ds + o.plotInfoOffset, sizeof info);
    if (CountInHandle(info.plots, int32(sizeof(PlotRecord))) < 0)
      return Refuse(graph, "plot records past their handle");
    if (CountInHandle(info.cursors, kGraphCursorSize) < 0) return Refuse(graph, "cursors past their handle");
    if (o.historyTypeID != 0) {
      if (o.historyOffset < kDataSpaceHeaderSize || o.historyOffset > dsSize - int32(sizeof(ChartHistory)))
        return Refuse(graph, "history outside the data space");
      ChartHistory h;
      std::memcpy(&h, *ds + o.historyOffset, sizeof h);
      const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(o.historyTypeID));
      const TypeDescriptor* buffer = td != nullptr && td->code == kCodeCluster ? TypeNthElem(td, 3) : nullptr;
      if (buffer == nullptr || buffer->code != kCodeArray) return Refuse(graph, "a history record without its buffer");
      int32 capacity = 0;
      if (h.buffer != nullptr && DZGetHandleSize(h.buffer) >= 4) std::memcpy(&capacity, *h.buffer, 4);
      if (capacity < 1) return Refuse(graph, "a history without room");
    }
  }
  if (!IsScale(heap, OFindPart(heap, graph, kPartXScale, 0))) return Refuse(graph, "no X scale");
  const bool stacked = (o.ddo.hdr.flags & kGraphStackPlots) != 0;
  bool area = false;
  for (int32 i = 0, n = OListCount(heap, o.ddo.parts); i < n; ++i) {
    const ObjID p = OListAt(heap, o.ddo.parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader))) || ObjHdr(heap, p)->partId != kContentRectID) continue;
    area = true;
    if (!IsScale(heap, OFindPart(heap, graph, kPartYScale, stacked ? ObjHdr(heap, p)->ordinal : 0)))
      return Refuse(graph, "a plot area without its Y scale");
  }
  if (!area) return Refuse(graph, "no plot area");
  if (o.legendLabel != 0) {
    const int32 cls = ObjIDInUse(heap, o.legendLabel, int32(sizeof(LabelObject))) ? ObjClassOf(heap, o.legendLabel) : 0;
    if (cls != kClassLabel && cls != kClassMultiLabel && cls != kClassBigMultiLabel)
      return Refuse(graph, "a legend label that is no label");
  }
  return kNoErr;
}

ObjID GraphOInitMethod(ObjHeap heap, ObjID id, uInt32, int32) {
  (void)MG_FAILURE("GraphOInitMethod: graphs are made only by loading a panel");
  DisposeObj(heap, id);
  return 0;
}

int32 CountGraphPlots(ObjHeap heap, ObjID graph) {
  if (!ObjIDInUse(heap, graph, int32(sizeof(DataDisplayObject)))) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, graph)->parts;
  int32 count = 0;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader)))) continue;
    const PanelObjHeader* h = ObjHdr(heap, p);
    if (h->partId == kContentRectID && (h->flags & kObjHidden) == 0 && h->ordinal + 1 > count) count = h->ordinal + 1;
  }
  return count;
}

void GetLegendRowRects(ObjHeap heap, ObjID graph, int32 row, Rect* sample, Rect* name) {
  const ObjID legend = OFindPart(heap, graph, kPartLegend, 0);
  const GraphObject* g = Graph(heap, graph);
  if (legend == 0 || g == nullptr) {
    (void)MG_FAILURE("GetLegendRowRects: a graph without a legend");
    return;
  }
  const ObjID label = g->legendLabel;
  const Rect labelRect = ObjIDInUse(heap, label, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, label)->bounds : Rect{};
  const int32 rowHeight = labelRect.bottom - labelRect.top + 6, width = g->legendNameWidth;
  const Rect l = ObjHdr(heap, legend)->bounds;
  Rect r;
  r.top = int16(l.top + row * rowHeight + 2);
  r.bottom = int16(r.top + rowHeight - 6);
  if (name != nullptr) {
    *name = r;
    name->left = int16(l.left + 1);
    name->right = int16(l.left + width);
  }
  if (sample != nullptr) {
    *sample = r;
    sample->left = int16(l.left + width + 1);
    sample->right = int16(l.right - 3);
  }
}

void ClearChartHistory(ObjHeap heap, ObjID graph) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr || GraphKindFamily(g->kind) < kGraphFamilyChart) return;
  const int16 kind = g->kind;
  const int32 history = g->historyOffset, info = g->plotInfoOffset;
  Handle ds = GetFPDataSpace(heap);
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  if (history >= kDataSpaceHeaderSize && history <= dsSize - int32(sizeof(ChartHistory)))
    std::memset(*ds + history, 0, offsetof(ChartHistory, buffer));
  if (info >= kDataSpaceHeaderSize && info <= dsSize - int32(sizeof(PlotInfo))) {
    Handle plots;
    std::memcpy(&plots, *ds + info + offsetof(PlotInfo, plots), sizeof plots);
    ClearPlotHistories(plots);
  }
  if (kind == kGraphKindChartStrip || kind == kGraphKindIntensityChartStrip) {
    g->stripOffset = 0;
    if (g->image != 0) (void)IDispose(ImageNumber(g->image));
    g->image = 0;
  }
  if (const ObjID xs = OFindPart(heap, graph, kPartXScale, 0); xs != 0) {
    (void)RecalcScaleLayout(heap, xs);
    if (const ScaleMap* map = ScaleMapOf(heap, xs); map != nullptr) {
      const double span = std::trunc(std::fabs(map->firstValue - map->lastValue));
      (void)SetScaleRange(heap, xs, 0.0, std::isfinite(span) ? span : 0.0, 0, 0);
    }
  }
  (void)OInval(heap, graph, 1);
}

void GraphFitChartHistory(ObjHeap heap, ObjID graph) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return;
  g->ddo.hdr.flags &= ~kGraphChartFollowsEnd;
  if (!GraphKindIsChart(g->kind)) return;
  g->stripOffset = 0;
  const int32 history = g->historyOffset, info = g->plotInfoOffset;
  Handle ds = GetFPDataSpace(heap);
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  ScaleMap* map = xs != 0 ? ScaleMapOf(heap, xs) : nullptr;
  if (map != nullptr && history >= kDataSpaceHeaderSize && history <= dsSize - int32(sizeof(ChartHistory))) {
    int32 n;
    std::memcpy(&n, *ds + history + offsetof(ChartHistory, total), sizeof n);
    const double w = std::fabs(map->firstValue - map->lastValue);
    // The newest w + 1 points; never below the first point, also for exactly w of them.
    const double low = std::isfinite(w) && n >= w ? std::max(0.0, n - w - 1) : 0.0;
    const double high = low + (std::isfinite(w) ? w : 0.0);
    const bool reversed = map->firstValue > map->lastValue;
    map->firstValue = reversed ? high : low;
    map->lastValue = reversed ? low : high;
    map->start = map->firstValue;
  }
  if (xs != 0) (void)RecalcScaleLayout(heap, xs);
  if (info >= kDataSpaceHeaderSize && info <= dsSize - int32(sizeof(PlotInfo))) {
    Handle plots;
    std::memcpy(&plots, *ds + info + offsetof(PlotInfo, plots), sizeof plots);
    ClearPlotHistories(plots);
  }
}

void ClearGraphData(ObjHeap heap, ObjID graph, void* data) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return;
  const int16 kind = g->kind;
  if (GraphKindFamily(kind) >= kGraphFamilyChart) {
    ClearChartHistory(heap, graph);
    return;
  }
  if (kind > kGraphKindWaveformPlain) {
    DbgPrintf("not done yet");
    return;
  }
  const TypeDescriptor* const value = GetTypeDescByID(heap, TypeID(g->ddo.typeId));
  const TypeDescriptor* anchor = value;
  const uInt8 layout = value != nullptr ? GetPlotDataInfo(heap, graph, &anchor) : uInt8(kPlotNone);
  UPtr p = static_cast<UPtr>(data);
  if (p == nullptr && layout != kPlotNone) return;
  switch (layout) {
    case kPlotNone: DbgPrintf("bad typeCode"); return;
    case kPlotChartScalar:
    case kPlotChartCluster:
    case kPlotChartArray:
    case kPlotChartClusters: (void)MG_FAILURE("ClearGraphData: chart data on a graph"); return;
    case kPlotArray:
    case kPlotArrayOfArrays:
    case kPlot2DArray:
    case kPlotXYPoints:
    case kPlotXYPlots:
    case kPlotXYArrayPlots:
    case kPlotWaveforms:
    case kPlotIntensityChart:
    case kPlotIntensity:
      // The value is one array: empty it by its own descriptor (the anchor may lie deeper).
      EmptyArrayAt(value, p);
      break;
    case kPlotXYArrays: {
      for (int32 k = 0; k < 2; ++k) {
        const TypeDescriptor* m = nullptr;
        const int32 at = MemberOffset(value, k, &m);
        if (at >= 0) EmptyArrayAt(m, p + at);
      }
      break;
    }
    case kPlotWaveform:
    case kPlotWaveformArrays:
    case kPlotWaveform2D: {
      // x0 and dx keep their values.
      const TypeDescriptor* m = nullptr;
      const int32 at = MemberOffset(value, 2, &m);
      if (at >= 0) EmptyArrayAt(m, p + at);
      break;
    }
    default: DbgPrintf("what type of graph is this"); return;
  }
  (void)RedrawPlots(heap, graph);
}

uInt32 SetChartUpdateMode(ObjHeap heap, ObjID graph, int32 mode, int32 noDraw, int32 invalOnly) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return 0;
  const bool intensity = GraphKindFamily(g->kind) == kGraphFamilyIntensityChart;
  int16 kind = g->kind;
  switch (mode) {
    case 1: kind = intensity ? kGraphKindIntensityChartStrip : kGraphKindChartStrip; break;
    case 2: kind = intensity ? kGraphKindIntensityChartPage : kGraphKindChartPage; break;
    case 3: kind = intensity ? kGraphKindIntensityChartWrap : kGraphKindChartWrap; break;
    default: break;
  }
  if (kind == g->kind) return 0;
  g->kind = kind;
  g->stripOffset = 0;
  g->ddo.hdr.flags |= kGraphFullChartDraw;
  if (noDraw) return 0x10000;
  if (invalOnly) {
    (void)OInval(heap, graph, 1);
    return 0x30000;
  }
  return RedrawPlots(heap, graph) + 0x10000;
}

uInt32 SetPaletteVisible(ObjHeap heap, ObjID graph, const int16* shown) {
  static constexpr int32 kPaletteParts[] = {kPartGraphPalette,   kPartAutoscaleXOnce, kPartAutoscaleYOnce,
                                            kPartAutoscaleXLock, kPartAutoscaleYLock, kPartXFormatButton,
                                            kPartYFormatButton,  kPartPalettePart,    kPartPanTool,
                                            kPartZoomTool,       kPartStandardTool};
  if (shown == nullptr) return 0;
  const bool want = (uInt16(*shown) & 0x8000) != 0;
  const bool now = PartsAllHidden(heap, graph, kPartGraphPalette) == 0;
  if (want == now) return 0;
  for (int32 id : kPaletteParts) (void)SetPartsVisible(heap, graph, id, want ? 1 : 0);
  return 0x30080;
}

int16 FormatCodeWithPrecision(int32 p, int32 c) {
  if (c >= -64 && c <= 0) return int16(-p);
  if (c >= 1 && c <= 63) return int16(p + 1);
  if (c >= 100 && c <= 162) return int16(p + 100);
  if (c >= 200 && c <= 299) return int16(p + 200);
  if (c >= 64 && c <= 68) return int16(c);
  if (c >= 512 && c <= 1536) return int16((c & ~3) | std::clamp(p, 0, 3));
  DbgPrintf("FormatCodeWithPrecision: code %ld has no format kind", long(c));
  return int16(c);
}

int32 FormatCodePrecision(int32 c) {
  if (c >= -64 && c <= 0) return -c;
  if (c >= 1 && c <= 63) return c - 1;
  if (c >= 100 && c <= 162) return c - 100;
  if (c >= 64 && c <= 68) return 0;
  if (c >= 200 && c <= 299) return c - 200;
  if (c >= 512 && c <= 1536) return c & 3;
  DbgPrintf("FormatCodePrecision: code %ld has no format kind", long(c));
  return 0;
}

}  // extern "C"

void DrawGraphGrids(ObjHeap heap, ObjID graph, const Rect* clip, int32 count, int32 ordinal, int16 offset) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || (g->xGridColor == kTransparent && g->yGridColor == kTransparent)) return;
  const int32 kind = g->kind;
  const uInt32 flags = g->ddo.hdr.flags;
  const bool intensity = GraphKindHasIntensity(kind);
  if (count < 1) count = CountGraphPlots(heap, graph);
  const int32 from = ordinal == -1 ? 0 : ordinal, to = ordinal == -1 ? count - 1 : ordinal;
  const uInt32 word2 = uInt32(uInt16(offset)) << 16;
  for (int32 pass = 0; pass < 2; ++pass) {
    for (int32 axis = 0; axis < 2; ++axis) {
      const RGBColor color = axis == 0 ? g->xGridColor : g->yGridColor;
      if (color == kTransparent) continue;
      const uInt32 minorFlag = axis == 0 ? kGraphXMinorGrid : kGraphYMinorGrid;
      const uInt32 mode = pass == 0 && (flags & minorFlag) ? 29 : 9;
      ObjID scale = 0;
      if (axis == 0 && (scale = OFindPart(heap, graph, kPartXScale, 0)) == 0) {
        (void)MG_FAILURE("DrawGraphGrids: no X scale");
        return;
      }
      for (int32 n = from; n <= to; ++n) {
        const ObjID area = OFindPart(heap, graph, kContentRectID, n);
        if (!ObjIDInUse(heap, area, int32(sizeof(CosmeticObject)))) {
          (void)MG_FAILURE("DrawGraphGrids: no plot area");
          return;
        }
        if (axis == 1 && (scale = OFindPart(heap, graph, kPartYScale, n)) == 0) {
          (void)MG_FAILURE("DrawGraphGrids: no Y scale");
          return;
        }
        Rect r = ObjHdr(heap, area)->bounds;
        RectInset(&r, 1, 1);
        if (clip != nullptr) (void)RectSect(&r, clip, &r);
        if (PanelObj<CosmeticObject>(heap, area)->background == color && !intensity && pass == 1) continue;
        (void)ComputeScaleTicks(heap, scale, DrawScaleGridLine, word2, uInt32(uintptr_t(&r)), mode, color, nullptr);
      }
    }
  }
}
