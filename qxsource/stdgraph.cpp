// Graph and chart objects (see stdgraph.h).
#include "stdgraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arrays.h"
#include "blink.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "image.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "panldraw.h"
#include "picc.h"
#include "plotsup2.h"
#include "plotsup3.h"
#include "plotsup4.h"
#include "plotsupp.h"
#include "scale.h"
#include "scalesup.h"
#include "scroll.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr uInt8 kCodeArray = 0x40, kCodeCluster = 0x50;

GraphObject* Graph(ObjHeap heap, ObjID graph) {
  return ObjIDInUse(heap, graph, kGraphObjectSize) ? PanelObj<GraphObject>(heap, graph) : nullptr;
}

// The plots drawn anew from the graph's value in its panel's window: the renderer's answer, 0
// without a value or a window (nothing shows).
uInt32 RedrawPlots(ObjHeap heap, ObjID graph, void* data) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  WindowRef w = root != nullptr ? root->window : nullptr;
  if (data == nullptr || w == nullptr) return 0;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const uInt32 r = DrawPlots(heap, graph, data, 0, 0, BlinkState(heap, graph, kDrawNormal));
  WDone(saved);
  return r;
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

MgErr ChartRingIn(ObjHeap heap, ObjID graph, Handle ds, ChartRing* ring, const char* who);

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
      ChartRing ring;
      if (ChartRingIn(heap, graph, ds, &ring, "load") != kNoErr) return kErrBadArg;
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
    // The legend's rows are the label's height and 6 more.
    const Rect r = ObjHdr(heap, o.legendLabel)->bounds;
    if (r.bottom - r.top + 6 <= 0) return Refuse(graph, "a legend label without height");
  }
  if (OFindPart(heap, graph, kPartLegend, 0) != 0 && OFindPart(heap, graph, kContentRectID, 0) == 0)
    return Refuse(graph, "a legend without the first plot area");
  if (GraphKindHasIntensity(o.kind) && !IsScale(heap, OFindPart(heap, graph, kPartZScale, 0)))
    return Refuse(graph, "an intensity graph without its colour scale");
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
  if (RedrawPlots(heap, graph, data) & kPlotDrawInvalidated) WUpdate(kWAllWindows);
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
  void* value = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, graph, 0, kGetDataValue, nullptr))));
  return RedrawPlots(heap, graph, value) + 0x10000;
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

namespace {

bool Shown(ObjHeap heap, ObjID p) {
  return ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader))) && (ObjHdr(heap, p)->flags & kObjHidden) == 0;
}
bool Pressed(ObjHeap heap, ObjID p) { return gCurrTrack.heap == heap && gCurrTrack.object == p && p != 0; }

bool IsPaletteButton(int32 id) {
  return (id >= kPartAutoscaleXOnce && id <= kPartAutoscaleYLock) || (id >= kPartPanTool && id <= kPartYFormatButton);
}

PlotInfo* InfoOf(ObjHeap heap, const GraphObject* g) {
  Handle ds = GetFPDataSpace(heap);
  const int32 at = g->plotInfoOffset;
  if (ds == nullptr || at < kDataSpaceHeaderSize || at > DZGetHandleSize(ds) - int32(sizeof(PlotInfo))) return nullptr;
  return reinterpret_cast<PlotInfo*>(*ds + at);
}
int32 RecordsIn(const PlotInfo* info) {
  return info != nullptr && info->plots != nullptr ? *reinterpret_cast<const int32*>(*info->plots) : 0;
}
PlotRecord* RecordOf(PlotInfo* info, int32 i) { return reinterpret_cast<PlotRecord*>(*info->plots + 4) + i; }

// A chart's scroll bar values: page, maximum (the history length) and position.
struct ScrollValues {
  int32 page = 0, max = 0, position = 0;
};
ScrollValues ChartScrollValues(ObjHeap heap, const GraphObject* g, ObjID xs) {
  ScrollValues v;
  const ScaleMap* m = ScaleMapOf(heap, xs);
  Handle ds = GetFPDataSpace(heap);
  if (m == nullptr) return v;
  const double span = std::fabs(m->lastValue - m->firstValue);
  v.page = std::isfinite(span) && span < 2e9 ? int32(span) + 1 : 1;
  int32 total = 0;
  if (ds != nullptr && g->historyOffset >= kDataSpaceHeaderSize &&
      g->historyOffset <= DZGetHandleSize(ds) - int32(sizeof(ChartHistory))) {
    ChartHistory h;
    std::memcpy(&h, *ds + g->historyOffset, sizeof h);
    total = h.total;
    if (h.buffer != nullptr && DZGetHandleSize(h.buffer) >= 4) std::memcpy(&v.max, *h.buffer, 4);
  }
  const double first = std::isfinite(m->firstValue) ? std::clamp(m->firstValue, -2e9, 2e9) : 0.0;
  v.position = int32(std::lround(first)) - std::max(0, total - v.max);
  return v;
}
void DrawChartScrollBar(ObjHeap heap, ObjID graph, ObjID bar, ObjID xs) {
  const ScrollValues v = ChartScrollValues(heap, PanelObj<GraphObject>(heap, graph), xs);
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, bar);
  const RGBColor arrow = c->foreground, back = c->background;
  const Rect r = c->hdr.bounds;
  ScrollDrawWhole(&r, v.position, v.page, v.max, &arrow, &back, 0);
}

// The legend: its rows sized to the label, backgrounds, samples and names.
void DrawLegend(ObjHeap heap, ObjID graph, ObjID legend) {
  const GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const ObjID label = g->legendLabel;
  const Rect lr = ObjIDInUse(heap, label, int32(sizeof(LabelObject))) ? ObjHdr(heap, label)->bounds : Rect{};
  const int32 rowHeight = lr.bottom - lr.top + 6;
  if (rowHeight <= 0) {
    DbgPrintf("graph 0x%lx: a legend label without height", graph);
    return;
  }
  PlotInfo* info = InfoOf(heap, g);
  if (info == nullptr) return;
  Rect box = ObjHdr(heap, legend)->bounds;
  const int32 height = box.bottom - box.top;
  int32 rows = height / rowHeight;
  if (height % rowHeight != 0) {
    rows = std::min(rows + 1, RecordsIn(info));
    ObjHdr(heap, legend)->bounds.bottom = int16(box.top + rows * rowHeight);
  }
  if (RecordsIn(info) < rows && GrowPlotRecords(info, rows, 0) != kNoErr) return;
  const int32 editRow = ObjIDInUse(heap, label, 4) && Pressed(heap, label) ? int32(gCurrTrack.state) : -1;
  (void)ODraw(heap, legend, nullptr, 0, kDrawNormal);
  const ObjID first = OFindPart(heap, graph, kContentRectID, 0);
  if (!ObjIDInUse(heap, first, int32(sizeof(CosmeticObject)))) {
    (void)MG_FAILURE("DrawLegend: a legend without the first plot area");
    return;
  }
  box = ObjHdr(heap, legend)->bounds;
  RectInset(&box, 2, 2);
  box.left = int16(box.left + PanelObj<GraphObject>(heap, graph)->legendNameWidth);
  Rect clip = box;
  clip.left = int16(clip.left + 1), clip.right = int16(clip.right - 1);
  // Backgrounds: one over the whole box when the plot areas look alike.
  const int32 areas = CountGraphPlots(heap, graph);
  const CosmeticObject* a0 = PanelObj<CosmeticObject>(heap, first);
  bool alike = true;
  for (int32 n = 1; n < areas && alike; ++n) {
    const ObjID a = OFindPart(heap, graph, kContentRectID, n);
    if (a == 0) continue;
    const CosmeticObject* c = PanelObj<CosmeticObject>(heap, a);
    alike = c->foreground == a0->foreground && c->background == a0->background;
  }
  // A plot area without a picture of its own is its background colour.
  const auto paint = [&](ObjID area, Rect r) {
    const CosmeticObject* c = PanelObj<CosmeticObject>(heap, area);
    if (const ImageNumber image = PictRefImage(c->picture); image != 0) {
      (void)IDraw(image, nullptr, &r, c->foreground, c->background, kBlack, kWhite);
    } else if (c->background != kTransparent) {
      (void)DSelectNormPen(c->background, kWhite);
      (void)DPaintRect(&r);
    }
  };
  if (areas <= 1 || alike) {
    paint(first, box);
  } else {
    ObjID last = first;
    for (int32 i = 0; i < rows; ++i) {
      if (const ObjID a = OFindPart(heap, graph, kContentRectID, i); a != 0) last = a;
      Rect sample;
      GetLegendRowRects(heap, graph, i, &sample, nullptr);
      paint(last, Rect{sample.top, box.left, int16(sample.bottom + 2), box.right});
    }
  }
  WSavedClip saved{};
  WLimitClip(&clip, &saved);
  for (int32 i = 0; i < rows; ++i) {
    Rect sample;
    GetLegendRowRects(heap, graph, i, &sample, nullptr);
    if (sample.left >= sample.right) continue;
    info = InfoOf(heap, PanelObj<GraphObject>(heap, graph));
    if (info == nullptr || i >= RecordsIn(info)) break;
    (void)FillPlot(RecordOf(info, i), &sample, &clip, heap, graph, i);
    (void)DrawPlotPoints(RecordOf(info, i), &sample, nullptr);
  }
  WRestoreClip(&saved);
  // Names in the label's text style.
  const TextRecord text =
      ObjIDInUse(heap, label, int32(sizeof(LabelObject))) ? PanelObj<LabelObject>(heap, label)->text : nullptr;
  const TextRecordData* t = text != nullptr ? reinterpret_cast<const TextRecordData*>(*text) : nullptr;
  const bool bw = DIsBlackWhite() != 0;
  for (int32 i = 0; i < rows; ++i) {
    if (i == editRow) {
      (void)ODraw(heap, label, nullptr, 0, kDrawNormal);
      continue;
    }
    info = InfoOf(heap, PanelObj<GraphObject>(heap, graph));
    if (info == nullptr || i >= RecordsIn(info) || t == nullptr) break;
    Rect name;
    GetLegendRowRects(heap, graph, i, nullptr, &name);
    name.left = int16(name.left + 2), name.top = int16(name.top + 1);
    Handle s = RecordOf(info, i)->name;
    if (name.left >= name.right || s == nullptr || DZGetHandleSize(s) < 4) continue;
    uInt8 chars[256];
    int32 len;
    std::memcpy(&len, *s, 4);
    len = std::clamp(len, 0, std::min(255, DZGetHandleSize(s) - 4));
    std::memcpy(chars, *s + 4, size_t(len));
    t = reinterpret_cast<const TextRecordData*>(*text);
    (void)TBox(&name, t->mode, chars, uInt32(len), t->font, bw ? kBlack : t->foreColor, bw ? kWhite : t->backColor,
               kBlack, kWhite);
  }
}

}  // namespace

// ---- The chart's history: its checks and the appender ----

namespace {

MgErr BadRing(ObjID graph, const char* who, const char* what) {
  DbgPrintf("%s: chart 0x%lx: %s", who, graph, what);
  return kErrBadArg;
}

MgErr ChartRingIn(ObjHeap heap, ObjID graph, Handle ds, ChartRing* ring, const char* who) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || GraphKindFamily(g->kind) < kGraphFamilyChart || g->historyTypeID == 0)
    return BadRing(graph, who, "no chart history");
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  if (g->historyOffset < kDataSpaceHeaderSize || g->historyOffset > dsSize - int32(sizeof(ChartHistory)))
    return BadRing(graph, who, "history outside the data space");
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(g->historyTypeID));
  const TypeDescriptor* buffer = td != nullptr && td->code == kCodeCluster ? TypeNthElem(td, 3) : nullptr;
  ChartRing r;
  r.dims = Dims(buffer);
  r.elem = r.dims == 1 || r.dims == 2 ? ElementOf(buffer) : nullptr;
  if (r.elem == nullptr) return BadRing(graph, who, "a history record without its buffer");
  r.rec = reinterpret_cast<ChartHistory*>(*ds + g->historyOffset);
  const ChartHistory h = *r.rec;
  // The buffer's shape follows the value: a 2-D value (or an intensity chart) keeps rows.
  const TypeDescriptor* value = GetTypeDescByID(heap, TypeID(g->ddo.typeId));
  const bool rows = GraphKindFamily(g->kind) == kGraphFamilyIntensityChart || Dims(value) == 2;
  if ((r.dims == 2) != rows) return BadRing(graph, who, "a history buffer of another shape than the value");
  const int32 size = h.buffer != nullptr && *h.buffer != nullptr ? DZGetHandleSize(h.buffer) : 0;
  if (size < 4 * r.dims) return BadRing(graph, who, "a history without room");
  std::memcpy(&r.capacity, *h.buffer, 4);
  if (r.dims == 2) std::memcpy(&r.row, *h.buffer + 4, 4);
  r.esize = TypeDataSize(r.elem);
  r.first = r.dims == 2 ? 8 : AlignDataOffset(r.elem, 4);
  if (r.capacity < 1) return BadRing(graph, who, "a history without room");
  if (r.row < 1 || r.esize < 1) return BadRing(graph, who, "a history row of no length");
  if (int64_t(r.first) + int64_t(r.capacity) * r.row * r.esize > size)
    return BadRing(graph, who, "a history buffer shorter than its capacity");
  if (h.total < 0 || h.pending < 0) return BadRing(graph, who, "a negative history count");
  if (h.pending > r.capacity || h.pending > h.total) return BadRing(graph, who, "more points pending than held");
  if (h.next < 0 || h.next >= r.capacity) return BadRing(graph, who, "a write position outside the history");
  // The strip image is the plot area's interior wide (none: only offset 0).
  const Rect b = GetPlotPartsBounds(heap, graph, nullptr);
  const int32 w = b.right - b.left - 2;
  if (g->stripOffset < 0 || (g->stripOffset > 0 && g->stripOffset >= w))
    return BadRing(graph, who, "a strip offset outside the image");
  *ring = r;
  return kNoErr;
}

// The n elements (rows) of an update at src into the ring by its rules.
void RingAppend(const ChartRing& r, const uInt8* src, int32 n) {
  ChartHistory* h = r.rec;
  const int32 c = r.capacity, rowSize = r.row * r.esize;
  const int32 skip = n > c ? n - c : 0, put = n - skip;
  const int32 s = int32((int64_t(h->total) + skip) % c);
  uInt8* ring = reinterpret_cast<uInt8*>(*h->buffer) + r.first;
  const int32 head = std::min(put, c - s);
  if (head > 0) std::memmove(ring + int64_t(s) * rowSize, src + int64_t(skip) * rowSize, size_t(head) * rowSize);
  if (put > head) std::memmove(ring, src + int64_t(skip + head) * rowSize, size_t(put - head) * rowSize);
  h->total += n;
  h->pending = std::min(h->pending + n, c);
  h->next = h->total % c;
}

}  // namespace

extern "C" {

MgErr GetChartRing(ObjHeap heap, ObjID graph, ChartRing* ring) {
  return ChartRingIn(heap, graph, GetFPDataSpace(heap), ring, "chart history");
}

MgErr AppendChartValue(ObjHeap heap, ObjID graph, const void* value) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || GraphKindFamily(g->kind) < kGraphFamilyChart) return kNoErr;
  ChartRing r;
  if (GetChartRing(heap, graph, &r) != kNoErr || value == nullptr) return kErrBadArg;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(g->ddo.typeId));
  const TypeDescriptor* anchor = td;
  const uInt8 layout = td != nullptr ? GetPlotDataInfo(heap, graph, &anchor) : uInt8(kPlotNone);
  const auto bad = [&](const char* what) {
    DbgPrintf("chart 0x%lx: %s; nothing appended", graph, what);
    return kErrBadArg;
  };
  if (layout == kPlotNone) return bad("a value the chart cannot show");
  if (TypeHandleKind(r.elem) != 0) return bad("a history of elements with handles");
  const auto array = [&](int32 dims, Handle* h, int32* n, int32* cols) -> bool {
    std::memcpy(h, value, sizeof *h);
    *n = 0, *cols = 1;
    if (*h == nullptr || **h == nullptr) return true;
    const int32 size = DZGetHandleSize(*h);
    if (size < 4 * dims) return false;
    std::memcpy(n, **h, 4);
    if (dims == 2) std::memcpy(cols, **h + 4, 4);
    const int32 at = dims == 2 ? 8 : AlignDataOffset(r.elem, 4);
    return *n >= 0 && *cols >= 0 && int64_t(at) + int64_t(*n) * *cols * r.esize <= size;
  };
  Handle h = nullptr;
  int32 n = 0, cols = 1;
  switch (layout) {
    case kPlotChartScalar:
    case kPlotChartCluster:
      if (TypeCompare(td, r.elem) != 0) return bad("an update of another type than the history");
      RingAppend(r, static_cast<const uInt8*>(value), 1);
      return kNoErr;
    case kPlotChartArray:
    case kPlotChartClusters:
      if (TypeCompare(anchor, r.elem) != 0) return bad("an update of another type than the history");
      if (!array(1, &h, &n, &cols)) return bad("an update whose count passes its handle");
      if (n > 0) RingAppend(r, reinterpret_cast<const uInt8*>(*h) + AlignDataOffset(r.elem, 4), n);
      return kNoErr;
    case kPlotChart2D:
      if (TypeCompare(anchor, r.elem) != 0) return bad("an update of another type than the history");
      if (!array(2, &h, &n, &cols)) return bad("an update whose sizes pass its handle");
      if (n > 0 && cols != r.row) return bad("an update whose rows differ from the history's");
      if (n > 0) RingAppend(r, reinterpret_cast<const uInt8*>(*h) + 8, n);
      return kNoErr;
    case kPlotIntensityChart: {
      if (TypeCompare(anchor, r.elem) != 0) return bad("an update of another type than the history");
      std::memcpy(&h, value, sizeof h);
      if (h == nullptr || *h == nullptr) return kNoErr;
      PlotInfo* info = InfoOf(heap, g);
      return UpdateIntensityData(r.esize, AlignDataOffset(r.elem, 8), heap, graph, h, r.rec, info);
    }
    default: return bad("a value the chart cannot show");
  }
}

}  // extern "C"

extern "C" {

int16 GraphPaletteButtonState(ObjHeap heap, ObjID graph, ObjID part) {
  const int32 id = ObjHdr(heap, part)->partId;
  const GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const uInt32 f = g->ddo.hdr.flags;
  const bool pressed = Pressed(heap, part);
  switch (id) {
    case kPartAutoscaleXOnce: return pressed || (f & kGraphAutoscaleX) ? 1 : 0;
    case kPartAutoscaleYOnce: return pressed || (f & kGraphAutoscaleY) ? 1 : 0;
    case kPartAutoscaleXLock:
    case kPartAutoscaleYLock: {
      const bool x = id == kPartAutoscaleXLock;
      const uInt32 bit = x ? kGraphAutoscaleX : kGraphAutoscaleY;
      // While its once-button is pressed the lock shows the state the press will leave.
      if (Pressed(heap, OFindPart(heap, graph, x ? kPartAutoscaleXOnce : kPartAutoscaleYOnce, 0)))
        return (gCurrTrack.state & bit) ? 1 : 0;
      return (f & bit) ? 1 : 0;
    }
    case kPartPanTool: return g->toolMode == 1 ? 1 : 0;
    case kPartZoomTool: return (g->toolMode >= 2 && g->toolMode <= 7) || pressed ? 1 : 0;
    case kPartStandardTool: return g->toolMode == 0 ? 1 : 0;
    default: return pressed ? 1 : 0;
  }
}
int32 GraphODrawMethod(ObjHeap heap, ObjID graph, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  if (PanelObj<GraphObject>(heap, graph)->ddo.hdr.flags & kObjIndOutOfRange)
    (void)ChartCheckDataType(heap, graph, 0, 1);
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  Rect bounds = g->ddo.hdr.bounds;
  if (!WRectVisible(&bounds)) return 0;
  if (g->image != 0 && IGetDepth(ImageNumber(g->image)) != DGetDepth()) {
    Rect r{};
    (void)IGetBounds(ImageNumber(g->image), &r);
    (void)IDispose(ImageNumber(g->image));
    ImageNumber image = 0;
    const ObjHeapHdrExtension* root = HeapRoot(heap);
    if (INewOffscreen(root != nullptr ? root->window : nullptr, &r, 0, &image) != kNoErr) image = 0;
    g = PanelObj<GraphObject>(heap, graph);
    g->image = uInt32(image);
    g->ddo.hdr.flags |= kGraphFullChartDraw;
  }
  if (GraphKindIsChart(g->kind) && (g->ddo.hdr.flags & kGraphChartFollowsEnd)) GraphFitChartHistory(heap, graph);
  const ObjID frame = OFindPart(heap, graph, kPartContainerFrame, 0);
  Rect scaleClip{};
  if (frame != 0) {
    scaleClip = ObjHdr(heap, frame)->bounds;
    RectInset(&scaleClip, 1, 1);
  }
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  const int32 blink = BlinkState(heap, graph, mode);
  ObjID pending = 0;
  const auto plots = [&] {
    if (data != nullptr) (void)DrawPlots(heap, graph, data, 1, pending, blink);
    pending = 0;
  };
  const ObjID parts = PanelObj<GraphObject>(heap, graph)->ddo.parts;
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!Shown(heap, p)) continue;
    const int32 id = ObjHdr(heap, p)->partId;
    if (id == kContentRectID) {
      // Its background first: a plot area without a picture of its own draws nothing.
      if (const RGBColor back = PanelObj<CosmeticObject>(heap, p)->background; back != kTransparent) {
        Rect r = ObjHdr(heap, p)->bounds;
        RectInset(&r, 1, 1);
        (void)DSelectNormPen(back, kWhite);
        (void)DPaintRect(&r);
      }
      (void)ODraw(heap, p, nullptr, 0, kDrawNormal);
      pending = p;
      continue;
    }
    if (pending != 0) plots();
    if (id == kPartXScale || id == kPartYScale) {
      WSavedClip saved{};
      if (frame != 0) WLimitClip(&scaleClip, &saved);
      (void)ODraw(heap, p, nullptr, 0, kDrawNormal);
      if (frame != 0) WRestoreClip(&saved);
    } else if (id == kPartLegend) {
      DrawLegend(heap, graph, p);
    } else if (id == kPartValueDisplay) {
      UPtr at = data != nullptr && ChartKindHasHistory(PanelObj<GraphObject>(heap, graph)->kind)
                    ? ObjElemDataAddr(heap, graph, static_cast<UPtr>(data), ObjHdr(heap, p)->ordinal)
                    : nullptr;
      (void)ODraw(heap, p, at, 0, kDrawNormal);
    } else if (id == kPartGraphButtons || id == kPartCursorList) {
      PlotInfo* info = InfoOf(heap, PanelObj<GraphObject>(heap, graph));
      void* at = info == nullptr           ? nullptr
                 : id == kPartGraphButtons ? static_cast<void*>(info->cursorSwitches)
                                           : static_cast<void*>(&info->cursors);
      (void)ODraw(heap, p, at, 0, kDrawNormal);
    } else if (IsPaletteButton(id)) {
      int16 state = GraphPaletteButtonState(heap, graph, p);
      (void)ODraw(heap, p, &state, 0, kDrawNormal);
    } else if (id == kPartChartScrollBar) {
      if (xs != 0 && GraphKindIsChart(PanelObj<GraphObject>(heap, graph)->kind)) DrawChartScrollBar(heap, graph, p, xs);
    } else {
      (void)ODraw(heap, p, nullptr, 0, kDrawNormal);
    }
  }
  if (pending != 0) plots();
  return DDOODrawMethod(heap, graph, data, siblings, mode);
}

int32 GraphODisplayValMethod(ObjHeap heap, ObjID graph, void*, void* value) {
  if (value == nullptr) {
    (void)MG_FAILURE("GraphODisplayValMethod: no value");
    return 0;
  }
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  // A chart keeps every value displayed, shown or not; a history it cannot hold takes nothing
  // (and draws an empty plot area).
  if (GraphKindFamily(PanelObj<GraphObject>(heap, graph)->kind) >= kGraphFamilyChart)
    (void)AppendChartValue(heap, graph, value);
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  if (g->ddo.hdr.flags & kObjHidden) return 0;
  if ((g->ddo.hdr.flags & kObjGreyed) || gDeferDisplay) {
    (void)OInval(heap, graph, 1);
    return 0x20000;
  }
  if (g->ddo.hdr.flags & kGraphChartFollowsEnd) GraphFitChartHistory(heap, graph);
  g = PanelObj<GraphObject>(heap, graph);
  const int16 kind = g->kind;
  const bool chart = GraphKindIsChart(kind);
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  const ObjID bar = chart ? OFindPart(heap, graph, kPartChartScrollBar, 0) : 0;
  ScrollValues old;
  if (bar != 0 && Shown(heap, bar) && xs != 0) old = ChartScrollValues(heap, g, xs);
  int32 result = 0;
  if (const ObjID area = OFindPart(heap, graph, kContentRectID, 0); area != 0) {
    const bool repaint = (kind == kGraphKindChartWrap || kind == kGraphKindChartPage ||
                          kind == kGraphKindIntensityChartWrap || kind == kGraphKindIntensityChartPage) &&
                         (ObjHdr(heap, area)->flags & kObjOverlapped);
    if (repaint) WUpdate(kWAllWindows);
    result = int32(DrawPlots(heap, graph, value, 0, area, BlinkState(heap, graph, kDrawNormal)));
    if (repaint && (result & 0x20000)) {
      WUpdate(kWAllWindows);
      result &= ~0x20000;
    }
  }
  if (!chart) return result;
  const ObjID parts = PanelObj<GraphObject>(heap, graph)->ddo.parts;
  for (int32 i = 0; i < OListCount(heap, parts); ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!Shown(heap, p) || ObjHdr(heap, p)->partId != kPartValueDisplay) continue;
    uInt8 zero[10] = {0};
    UPtr at = ChartKindHasHistory(kind)
                  ? ObjElemDataAddr(heap, graph, static_cast<UPtr>(value), ObjHdr(heap, p)->ordinal)
                  : nullptr;
    result |= ODisplayVal(heap, p, nullptr, at != nullptr ? at : zero);
  }
  if (bar == 0 || !ObjIDInUse(heap, bar, int32(sizeof(CosmeticObject)))) return result;
  if (ObjHdr(heap, bar)->flags & kObjOverlapped) {
    (void)OInval(heap, bar, 0);
    return result | 0x20000;
  }
  if (Shown(heap, bar) && xs != 0) {
    const ScrollValues now = ChartScrollValues(heap, PanelObj<GraphObject>(heap, graph), xs);
    const CosmeticObject* c = PanelObj<CosmeticObject>(heap, bar);
    const RGBColor arrow = c->foreground, back = c->background;
    const Rect r = c->hdr.bounds;
    ScrollDrawBar(&r, now.position, now.page, now.max, old.position, old.page, old.max, &arrow, &back, 0);
  }
  return result;
}

}  // extern "C"
