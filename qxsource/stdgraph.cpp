// Graph and chart objects (see stdgraph.h).
#include "stdgraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arrays.h"
#include "attrsupp.h"
#include "blink.h"
#include "cmenu.h"
#include "colorramp.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "fppopup.h"
#include "gencode.h"
#include "graphcr2.h"
#include "image.h"
#include "instr.h"
#include "keytrans.h"
#include "linmap.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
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
#include "qxinit.h"
#include "scale.h"
#include "scalesup.h"
#include "scroll.h"
#include "setstate.h"
#include "support.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "units.h"
#include "window.h"

namespace {

// The two type codes compared with TypeDescriptor::code here: Dims tests for an array, ChartRingIn
// for the cluster that holds a chart's history record.
constexpr uInt8 kCodeArray = 0x40, kCodeCluster = 0x50;

// Null unless the id is in use with at least kGraphObjectSize bytes, so a caller that has tested
// the result may read the graph's fields. The pointer leads into the object heap, and many
// functions below fetch it again after a call that draws, sends a message or lays out parts
// instead of keeping the old one.
GraphObject* Graph(ObjHeap heap, ObjID graph) {
  return ObjIDInUse(heap, graph, kGraphObjectSize) ? PanelObj<GraphObject>(heap, graph) : nullptr;
}

// The plots drawn anew from the graph's value in its panel's window: the renderer's answer, 0
// without a value or a window (nothing shows).
uInt32 RedrawPlots(ObjHeap heap, ObjID graph, void* data) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  WindowRef w = root != nullptr ? root->window : nullptr;
  // The test stands before WSetup because the saved window state must be given back by WDone:
  // between the two there is no way out of the function.
  if (data == nullptr || w == nullptr) return 0;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const uInt32 r = DrawPlots(heap, graph, data, 0, 0, BlinkState(heap, graph, kDrawNormal));
  WDone(saved);
  return r;
}

// Yields the number of dimensions of an array descriptor, or -1 for null, for another type code
// and for a descriptor too short to hold the count. Callers use -1 as "not an array", so a
// comparison such as dims < 1 covers both cases.
int32 Dims(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kCodeArray || uInt16(td->size) < kTDMembersOffset) return -1;
  int16 n;
  // The count directly follows the descriptor's head and is copied bytewise, so its address need
  // not be aligned.
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return n;
}
// The element's descriptor starts after the fixed part and one 4-byte entry per dimension, for
// instance 8 bytes past kTDMembersOffset for a 2-D array. Null when the argument is no array or
// when the element's own head would pass the array descriptor's stated size.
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
  // The handle is copied out and back bytewise because p may lie at an odd place in packed data.
  // SetArraySize gets the address of the copy, so whatever handle it leaves there must be stored
  // again, also after an error.
  std::memcpy(&slot, p, sizeof slot);
  if (SetArraySize(elem, dims, &slot, 0) != kNoErr) DbgPrintf("ClearGraphData: the array could not be emptied");
  std::memcpy(p, &slot, sizeof slot);
  // Every size word is cleared, not just the first, so that a 2-D array ends as 0 by 0 instead of
  // keeping its old column count. A handle shorter than its size words is left alone.
  if (slot != nullptr && DZGetHandleSize(slot) >= 4 * dims) std::memset(*slot, 0, size_t(4 * dims));
}

// The data offset of member k of the cluster (packed members one after the other).
int32 MemberOffset(const TypeDescriptor* cluster, int32 k, const TypeDescriptor** member) {
  // Walks the members from the first, since a member's place depends on the sizes and alignment of
  // those before it. Two 8-byte members followed by a handle give offset 16 for k = 2. The result
  // is -1 when the cluster has no member k, and then *member is not written.
  int32 at = 0;
  for (int32 i = 0; i <= k; ++i) {
    const TypeDescriptor* m = TypeNthElem(cluster, i);
    if (m == nullptr) return -1;
    // Alignment comes before the comparison with i == k, so the offset returned is where member k
    // really starts and not where the previous one ended.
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
  // A null handle counts as empty and gives 0, while a handle too short for its count word gives
  // -1. With records of 20 bytes a handle of 64 bytes holds (64 - 4) / 20 = 3 of them: a count of
  // 3 is returned, a count of 4 gives -1.
  if (h == nullptr) return 0;
  const int32 size = DZGetHandleSize(h);
  int32 n = -1;
  if (size >= 4) std::memcpy(&n, *h, 4);
  return n >= 0 && n <= (size - 4) / recordSize ? n : -1;
}

// Both the size and the class are checked, so that a part which merely carries a scale's part id
// is not read as a ScaleObject.
bool IsScale(ObjHeap heap, ObjID id) {
  return id != 0 && ObjIDInUse(heap, id, int32(sizeof(ScaleObject))) && ObjClassOf(heap, id) == kClassScale;
}

// Prints the reason and yields the error code, which lets each check in CheckLoadedGraph end in a
// single return statement.
MgErr Refuse(ObjID graph, const char* what) {
  DbgPrintf("load: graph 0x%lx: %s", graph, what);
  return kErrBadArg;
}

// Declared ahead of its definition further down because the load check below already needs the
// same history checks that the appender makes.
MgErr ChartRingIn(ObjHeap heap, ObjID graph, Handle ds, ChartRing* ring, const char* who);

}  // namespace

extern "C" {

// Checks a graph just loaded from a panel against what the drawing, mouse and history code below
// takes for granted: offsets inside the data space, counts that fit their handles, a scale for
// each axis in use and a first plot area. The first failure is printed and ends the check with
// kErrBadArg; nothing in the graph is changed.
MgErr CheckLoadedGraph(ObjHeap heap, ObjID graph) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return Refuse(graph, "shorter than its class");
  // A copy of the whole object, so the many heap lookups below need not fetch the pointer again.
  const GraphObject o = *g;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  // The data space is taken from the VI itself. Without one, the offset and history checks are
  // left out and only the parts are examined.
  Handle ds = vi != nullptr ? (*vi)->mainDS : nullptr;
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  if (ds != nullptr) {
    // Both ends are checked: the offset may not reach into the data space's header, and a full
    // PlotInfo must fit behind it. A data space smaller than the record makes the upper limit
    // negative or too low, so that case is refused as well.
    if (o.plotInfoOffset < kDataSpaceHeaderSize || o.plotInfoOffset > dsSize - int32(sizeof(PlotInfo)))
      return Refuse(graph, "plot info outside the data space");
    PlotInfo info;
    std::memcpy(&info, *ds + o.plotInfoOffset, sizeof info);
    // RecordsIn and RecordOf later trust the count word without looking at the handle's size,
    // which is why a count larger than the handle is refused here.
    if (CountInHandle(info.plots, int32(sizeof(PlotRecord))) < 0)
      return Refuse(graph, "plot records past their handle");
    if (CountInHandle(info.cursors, kGraphCursorSize) < 0) return Refuse(graph, "cursors past their handle");
    // A graph without a history type has no ring to check; for the others ChartRingIn repeats the
    // offset test and examines the buffer too.
    if (o.historyTypeID != 0) {
      if (o.historyOffset < kDataSpaceHeaderSize || o.historyOffset > dsSize - int32(sizeof(ChartHistory)))
        return Refuse(graph, "history outside the data space");
      ChartRing ring;
      // ChartRingIn has already printed its reason under the name "load", so the error is passed
      // on without a second message.
      if (ChartRingIn(heap, graph, ds, &ring, "load") != kNoErr) return kErrBadArg;
    }
  }
  if (!IsScale(heap, OFindPart(heap, graph, kPartXScale, 0))) return Refuse(graph, "no X scale");
  const bool stacked = (o.ddo.hdr.flags & kGraphStackPlots) != 0;
  bool area = false;
  for (int32 i = 0, n = OListCount(heap, o.ddo.parts); i < n; ++i) {
    const ObjID p = OListAt(heap, o.ddo.parts, i);
    // Entries of the part list that name no live panel object are passed over, as they are in
    // CountGraphPlots and in the draw method.
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader)))) continue;
    // The legend's rows are laid out from the first legend part, whatever legend is drawn.
    if (ObjHdr(heap, p)->partId == kPartLegend && ObjHdr(heap, p)->ordinal != 0)
      return Refuse(graph, "a legend that is not the first");
    if (ObjHdr(heap, p)->partId != kContentRectID) continue;
    area = true;
    // Only stacked plots have plot areas of their own: the one area of the others is the first.
    if (!stacked && ObjHdr(heap, p)->ordinal != 0) return Refuse(graph, "an unstacked plot area that is not the first");
    // Stacked plot areas are paired with the Y scale of their own ordinal, unstacked ones share
    // the scale of ordinal 0. DrawGraphGrids looks scales up by the plot's ordinal and gives up
    // without one.
    if (!IsScale(heap, OFindPart(heap, graph, kPartYScale, stacked ? ObjHdr(heap, p)->ordinal : 0)))
      return Refuse(graph, "a plot area without its Y scale");
  }
  if (!area) return Refuse(graph, "no plot area");
  // With stacked plots the loop can have met an area of ordinal 2 and none of ordinal 0, so the
  // first area is asked for separately: the legend, the value display and the colour code all
  // start from it.
  if (OFindPart(heap, graph, kContentRectID, 0) == 0) return Refuse(graph, "no first plot area");
  if (o.legendLabel != 0) {
    const int32 cls = ObjIDInUse(heap, o.legendLabel, int32(sizeof(LabelObject))) ? ObjClassOf(heap, o.legendLabel) : 0;
    if (cls != kClassLabel && cls != kClassMultiLabel && cls != kClassBigMultiLabel)
      return Refuse(graph, "a legend label that is no label");
    // The legend's rows are the label's height and 6 more.
    const Rect r = ObjHdr(heap, o.legendLabel)->bounds;
    // DrawLegend and LegendEvent divide by this sum to find a row, so zero must not get through.
    // An inverted rectangle, whose bottom lies above its top, can bring it to zero or below.
    if (r.bottom - r.top + 6 <= 0) return Refuse(graph, "a legend label without height");
  }
  if (OFindPart(heap, graph, kPartLegend, 0) != 0 && OFindPart(heap, graph, kContentRectID, 0) == 0)
    return Refuse(graph, "a legend without the first plot area");
  // Intensity drawing takes its colours from the Z scale, so kinds with intensity need one in
  // addition to X and Y.
  if (GraphKindHasIntensity(o.kind) && !IsScale(heap, OFindPart(heap, graph, kPartZScale, 0)))
    return Refuse(graph, "an intensity graph without its colour scale");
  return kNoErr;
}

ObjID GraphOInitMethod(ObjHeap heap, ObjID id, uInt32, int32) {
  (void)MG_FAILURE("GraphOInitMethod: graphs are made only by loading a panel");
  // The object handed in is disposed of and 0 returned, so no half-made graph stays in the heap
  // and the caller must not use the id again.
  DisposeObj(heap, id);
  return 0;
}

// Gives the highest ordinal plus one among the visible plot areas, not the number of areas: areas
// 0 and 2 give 3. Callers that loop up to the result must therefore expect an ordinal in between
// without an area. A graph with no visible area gives 0.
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

// Computes one legend row from the label's height, which sets the row pitch. With a label 14 high
// the pitch is 20, so for a legend at top 100 row 1 runs from 122 to 136. With left 10, right 120
// and a name column of 40, the name takes 11 to 50 and the sample 51 to 117. Either output may be
// null.
void GetLegendRowRects(ObjHeap heap, ObjID graph, int32 row, Rect* sample, Rect* name) {
  const ObjID legend = OFindPart(heap, graph, kPartLegend, 0);
  const GraphObject* g = Graph(heap, graph);
  if (legend == 0 || g == nullptr) {
    (void)MG_FAILURE("GetLegendRowRects: a graph without a legend");
    // The output rectangles are not written on this way out, so a caller that cannot be sure of a
    // legend asks OFindPart first, as GraphLegendChoice does.
    return;
  }
  const ObjID label = g->legendLabel;
  // A label that is not in use counts as a rectangle of height zero, which leaves a row pitch of 6
  // and rows without height.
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

// Empties a chart by resetting its counters rather than its storage: the history, the plots' own
// histories and the strip image go back to the start, the X scale returns to 0 with its span kept,
// and the whole graph is invalidated. Graphs that are no charts are left as they are.
void ClearChartHistory(ObjHeap heap, ObjID graph) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr || GraphKindFamily(g->kind) < kGraphFamilyChart) return;
  const int16 kind = g->kind;
  const int32 history = g->historyOffset, info = g->plotInfoOffset;
  Handle ds = GetFPDataSpace(heap);
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  // The clearing stops at the buffer field, so the handle and the capacity stored in it survive.
  // Old points stay in memory, but with the total at 0 they no longer count.
  if (history >= kDataSpaceHeaderSize && history <= dsSize - int32(sizeof(ChartHistory)))
    std::memset(*ds + history, 0, offsetof(ChartHistory, buffer));
  if (info >= kDataSpaceHeaderSize && info <= dsSize - int32(sizeof(PlotInfo))) {
    Handle plots;
    std::memcpy(&plots, *ds + info + offsetof(PlotInfo, plots), sizeof plots);
    ClearPlotHistories(plots);
  }
  // Strip charts scroll an offscreen image, which still shows the cleared points. It is disposed
  // of and its field set to 0, and the offset goes back with it because ChartRingIn refuses an
  // offset that does not lie in the image.
  if (kind == kGraphKindChartStrip || kind == kGraphKindIntensityChartStrip) {
    g->stripOffset = 0;
    if (g->image != 0) (void)IDispose(ImageNumber(g->image));
    g->image = 0;
  }
  if (const ObjID xs = OFindPart(heap, graph, kPartXScale, 0); xs != 0) {
    (void)RecalcScaleLayout(heap, xs);
    // Looked up after the layout was computed again, so the values read are current ones. A scale
    // from 50.5 to 150.5 becomes 0 to 100: the distance is kept, cut to a whole number, and a span
    // that is not finite becomes 0.
    if (const ScaleMap* map = ScaleMapOf(heap, xs); map != nullptr) {
      const double span = std::trunc(std::fabs(map->firstValue - map->lastValue));
      (void)SetScaleRange(heap, xs, 0.0, std::isfinite(span) ? span : 0.0, 0, 0);
    }
  }
  (void)OInval(heap, graph, 1);
}

// Moves the X scale so that it ends at the newest points of the history, keeping its span and
// direction. The draw and display methods call it when kGraphChartFollowsEnd is set, before they
// draw the scale or the plots.
void GraphFitChartHistory(ObjHeap heap, ObjID graph) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return;
  // Cleared before the kind is tested, so one request is served once and a graph that is no chart
  // loses the flag as well.
  g->ddo.hdr.flags &= ~kGraphChartFollowsEnd;
  if (!GraphKindIsChart(g->kind)) return;
  g->stripOffset = 0;
  const int32 history = g->historyOffset, info = g->plotInfoOffset;
  Handle ds = GetFPDataSpace(heap);
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  ScaleMap* map = xs != 0 ? ScaleMapOf(heap, xs) : nullptr;
  if (map != nullptr && history >= kDataSpaceHeaderSize && history <= dsSize - int32(sizeof(ChartHistory))) {
    // Read bytewise from the data space, where the record need not be aligned. With a span of 100
    // a total of 250 gives the range 149 to 249; totals of 40 or 100 both give 0 to 100.
    int32 n;
    std::memcpy(&n, *ds + history + offsetof(ChartHistory, total), sizeof n);
    const double w = std::fabs(map->firstValue - map->lastValue);
    // The newest w + 1 points; never below the first point, also for exactly w of them.
    const double low = std::isfinite(w) && n >= w ? std::max(0.0, n - w - 1) : 0.0;
    const double high = low + (std::isfinite(w) ? w : 0.0);
    // A scale running from high to low stays that way: the two ends are computed in rising order
    // and swapped when stored.
    const bool reversed = map->firstValue > map->lastValue;
    map->firstValue = reversed ? high : low;
    map->lastValue = reversed ? low : high;
    map->start = map->firstValue;
  }
  // The map was written directly, so the scale's layout is computed again from the new ends before
  // anything is drawn.
  if (xs != 0) (void)RecalcScaleLayout(heap, xs);
  if (info >= kDataSpaceHeaderSize && info <= dsSize - int32(sizeof(PlotInfo))) {
    Handle plots;
    std::memcpy(&plots, *ds + info + offsetof(PlotInfo, plots), sizeof plots);
    // What the plots remember was made for the old position of the scale, so it is cleared and the
    // points are taken from the ring again.
    ClearPlotHistories(plots);
  }
}

// Empties the graph's value in place. Charts go to ClearChartHistory, since what they show is the
// history and not the last value; for the others the descriptor's layout decides which arrays
// inside the value are set to no elements, and the plots are then drawn from the emptied value.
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
  // GetPlotDataInfo gets the address of anchor and may move it to an inner descriptor; value keeps
  // the outer one, which is the one whose handle lies at data.
  const uInt8 layout = value != nullptr ? GetPlotDataInfo(heap, graph, &anchor) : uInt8(kPlotNone);
  UPtr p = static_cast<UPtr>(data);
  // A null value of a known layout has nothing to empty. A layout of kPlotNone goes on to the
  // switch so that its message is printed.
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
      // This value is a cluster of two arrays, X first and then Y. Both are emptied, so their
      // lengths agree afterwards.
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
      // Member 2 is the array of a waveform cluster, behind x0 and dx. A cluster with fewer
      // members gives -1 and is left unchanged.
      const int32 at = MemberOffset(value, 2, &m);
      if (at >= 0) EmptyArrayAt(m, p + at);
      break;
    }
    default: DbgPrintf("what type of graph is this"); return;
  }
  // When the renderer answers that it invalidated something instead of drawing it, the windows are
  // updated at once so that the old plots do not stay on the screen.
  if (RedrawPlots(heap, graph, data) & kPlotDrawInvalidated) WUpdate(kWAllWindows);
}

// Switches a chart between strip (1), page (2) and wrap (3) while staying in its family, so an
// intensity chart remains one. The result is 0 when nothing changed; otherwise it holds 0x10000,
// with 0x20000 added when a window update is still due. UpdateModeItem is the way back from kind
// to number.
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
  // The offset belongs to the old mode's picture, so it goes back to 0, and the flag asks for a
  // full draw instead of an addition to what is there.
  g->stripOffset = 0;
  g->ddo.hdr.flags |= kGraphFullChartDraw;
  // With noDraw the new kind is stored and the flag waits for the next draw. This is tested before
  // invalOnly, so a hidden graph is not invalidated either.
  if (noDraw) return 0x10000;
  if (invalOnly) {
    (void)OInval(heap, graph, 1);
    return 0x30000;
  }
  // OGetData hands its result back as a 32-bit integer, which is widened through uintptr_t to make
  // a pointer of it.
  void* value = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, graph, 0, kGetDataValue, nullptr))));
  return RedrawPlots(heap, graph, value) + 0x10000;
}

// Shows or hides the palette frame together with its buttons as one group. The wanted state is the
// top bit of the word at shown; null, or a palette already in that state, changes nothing and
// gives 0.
uInt32 SetPaletteVisible(ObjHeap heap, ObjID graph, const int16* shown) {
  static constexpr int32 kPaletteParts[] = {kPartGraphPalette,   kPartAutoscaleXOnce, kPartAutoscaleYOnce,
                                            kPartAutoscaleXLock, kPartAutoscaleYLock, kPartXFormatButton,
                                            kPartYFormatButton,  kPartPalettePart,    kPartPanTool,
                                            kPartZoomTool,       kPartStandardTool};
  if (shown == nullptr) return 0;
  const bool want = (uInt16(*shown) & 0x8000) != 0;
  // The frame part alone stands for the whole group, so a single button hidden on its own does not
  // count as a hidden palette.
  const bool now = PartsAllHidden(heap, graph, kPartGraphPalette) == 0;
  if (want == now) return 0;
  for (int32 id : kPaletteParts) (void)SetPartsVisible(heap, graph, id, want ? 1 : 0);
  // The result contains the bits of kPopUpdateDue and kPopRelayout. Because the second is present,
  // GraphOPopupMethod does not update the windows itself.
  return 0x30080;
}

// Returns code c with its precision replaced by p and its kind kept. The range of c tells the
// kind; with p = 3, code -2 becomes -3, 5 becomes 4, 107 becomes 103 and 205 becomes 203.
int16 FormatCodeWithPrecision(int32 p, int32 c) {
  if (c >= -64 && c <= 0) return int16(-p);
  if (c >= 1 && c <= 63) return int16(p + 1);
  if (c >= 100 && c <= 162) return int16(p + 100);
  if (c >= 200 && c <= 299) return int16(p + 200);
  // Codes of this range carry no precision, so they come back unchanged whatever p is;
  // FormatCodePrecision answers 0 for them.
  if (c >= 64 && c <= 68) return int16(c);
  // These codes keep the precision in their two lowest bits, so p is held to 0 to 3: code 513 with
  // p = 3 gives 515, and with p = 7 also 515.
  if (c >= 512 && c <= 1536) return int16((c & ~3) | std::clamp(p, 0, 3));
  DbgPrintf("FormatCodeWithPrecision: code %ld has no format kind", long(c));
  return int16(c);
}

// The counterpart of FormatCodeWithPrecision: it takes the precision out of a code by the same
// ranges. Code -3 gives 3, 4 gives 3, 103 gives 3 and 515 gives 3. A new range has to be added to
// both functions, or a code will not come back from a change as it went in.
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

// Draws the X and Y grids in two passes over both axes, for one plot area or for the whole row of
// them. The first pass uses the minor-grid mode where the axis asks for it, the second the plain
// mode, so the plain lines come to lie over the minor ones. Nothing is done when both colours are
// transparent.
void DrawGraphGrids(ObjHeap heap, ObjID graph, const Rect* clip, int32 count, int32 ordinal, int16 offset) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || (g->xGridColor == kTransparent && g->yGridColor == kTransparent)) return;
  const int32 kind = g->kind;
  const uInt32 flags = g->ddo.hdr.flags;
  const bool intensity = GraphKindHasIntensity(kind);
  // A count below 1 means "find it out". The count matters only when ordinal is -1, which stands
  // for the areas 0 to count - 1; another ordinal limits the loop to that one area.
  if (count < 1) count = CountGraphPlots(heap, graph);
  const int32 from = ordinal == -1 ? 0 : ordinal, to = ordinal == -1 ? count - 1 : ordinal;
  // The offset travels in the upper half of a 32-bit word. It goes through uInt16 first, so a
  // negative value does not spill into other bits: -1 becomes 0xFFFF0000.
  const uInt32 word2 = uInt32(uInt16(offset)) << 16;
  for (int32 pass = 0; pass < 2; ++pass) {
    for (int32 axis = 0; axis < 2; ++axis) {
      const RGBColor color = axis == 0 ? g->xGridColor : g->yGridColor;
      if (color == kTransparent) continue;
      const uInt32 minorFlag = axis == 0 ? kGraphXMinorGrid : kGraphYMinorGrid;
      const uInt32 mode = pass == 0 && (flags & minorFlag) ? 29 : 9;
      ObjID scale = 0;
      // The X scale is shared by the plot areas, so it is looked up once before the loop, while
      // the Y scale is looked up for each area inside it.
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
        // A copy taken in by one pixel, so the grid lines stop short of the area's border; a clip
        // rectangle narrows it further.
        Rect r = ObjHdr(heap, area)->bounds;
        RectInset(&r, 1, 1);
        if (clip != nullptr) (void)RectSect(&r, clip, &r);
        // A grid in the area's own background colour would not be seen, so the second pass leaves
        // it out, except on intensity graphs.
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
// The test for 0 is needed because a cleared gCurrTrack holds object 0, which a part that was not
// found would otherwise match.
bool Pressed(ObjHeap heap, ObjID p) { return gCurrTrack.heap == heap && gCurrTrack.object == p && p != 0; }

// Relies on the numeric order of the part ids: two closed ranges cover the autoscale buttons and
// the tool and format buttons. A palette part given an id outside them is neither drawn with a
// state nor operated.
bool IsPaletteButton(int32 id) {
  return (id >= kPartAutoscaleXOnce && id <= kPartAutoscaleYLock) || (id >= kPartPanTool && id <= kPartYFormatButton);
}

// Gives the graph's PlotInfo inside the data space, or null when there is no data space or the
// offset does not leave room for the record. The pointer leads into a handle's block, so the loops
// below ask for it again after drawing or menu calls.
PlotInfo* InfoOf(ObjHeap heap, const GraphObject* g) {
  Handle ds = GetFPDataSpace(heap);
  const int32 at = g->plotInfoOffset;
  if (ds == nullptr || at < kDataSpaceHeaderSize || at > DZGetHandleSize(ds) - int32(sizeof(PlotInfo))) return nullptr;
  return reinterpret_cast<PlotInfo*>(*ds + at);
}
// Zero for a missing record or handle. Otherwise it is the bare count word, which relies on
// CheckLoadedGraph and GrowPlotRecords keeping count and handle size in step.
int32 RecordsIn(const PlotInfo* info) {
  return info != nullptr && info->plots != nullptr ? *reinterpret_cast<const int32*>(*info->plots) : 0;
}
// Records lie behind a 4-byte count. The index is not checked here: callers compare it with
// RecordsIn first.
PlotRecord* RecordOf(PlotInfo* info, int32 i) { return reinterpret_cast<PlotRecord*>(*info->plots + 4) + i; }

// A chart's scroll bar values: page, maximum (the history length) and position.
struct ScrollValues {
  int32 page = 0, max = 0, position = 0;
};
// Translates the X scale and the history into scroll bar terms. With the scale at 500 to 599, a
// total of 1500 points and room for 1024, the page is 100 and the maximum 1024; the first 476
// points have left the ring, so the position is 500 - 476 = 24. Missing data leaves zeros.
ScrollValues ChartScrollValues(ObjHeap heap, const GraphObject* g, ObjID xs) {
  ScrollValues v;
  const ScaleMap* m = ScaleMapOf(heap, xs);
  Handle ds = GetFPDataSpace(heap);
  if (m == nullptr) return v;
  const double span = std::fabs(m->lastValue - m->firstValue);
  // Spans that would not fit an int32, and those that are not finite, are taken as a page of 1
  // before the conversion.
  v.page = std::isfinite(span) && span < 2e9 ? int32(span) + 1 : 1;
  int32 total = 0;
  if (ds != nullptr && g->historyOffset >= kDataSpaceHeaderSize &&
      g->historyOffset <= DZGetHandleSize(ds) - int32(sizeof(ChartHistory))) {
    ChartHistory h;
    std::memcpy(&h, *ds + g->historyOffset, sizeof h);
    total = h.total;
    // The first word of the buffer is its number of elements, that is the ring's capacity and not
    // the number of points filled so far.
    if (h.buffer != nullptr && DZGetHandleSize(h.buffer) >= 4) std::memcpy(&v.max, *h.buffer, 4);
  }
  const double first = std::isfinite(m->firstValue) ? std::clamp(m->firstValue, -2e9, 2e9) : 0.0;
  v.position = int32(std::lround(first)) - std::max(0, total - v.max);
  return v;
}
void DrawChartScrollBar(ObjHeap heap, ObjID graph, ObjID bar, ObjID xs) {
  const ScrollValues v = ChartScrollValues(heap, PanelObj<GraphObject>(heap, graph), xs);
  const CosmeticObject* c = PanelObj<CosmeticObject>(heap, bar);
  // Colours and rectangle are copied out of the heap object first, so the drawing call gets
  // addresses of locals.
  const RGBColor arrow = c->foreground, back = c->background;
  const Rect r = c->hdr.bounds;
  ScrollDrawWhole(&r, v.position, v.page, v.max, &arrow, &back, 0);
}

// The legend: its rows sized to the label, backgrounds, samples and names.
void DrawLegend(ObjHeap heap, ObjID graph, ObjID legend) {
  // Draws the legend in layers: frame, backgrounds, samples clipped to their column, and last the
  // names. The rows follow from the legend's height, which is corrected on the way when it does
  // not hold whole rows.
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
  // A part of a row counts as one more if there is a record for it, and the legend's bottom is
  // moved to match. With rows of 20 and a height of 50, three records give 3 rows and a height of
  // 60, two records give 2 rows and a height of 40.
  if (height % rowHeight != 0) {
    rows = std::min(rows + 1, RecordsIn(info));
    ObjHdr(heap, legend)->bounds.bottom = int16(box.top + rows * rowHeight);
  }
  // The legend may have more rows than there are plots. Records are added so that each row drawn
  // below has one; if that fails, nothing of the legend is drawn.
  if (RecordsIn(info) < rows && GrowPlotRecords(info, rows, 0) != kNoErr) return;
  // While the legend's label is being edited it is the pressed object, and the track record's
  // state holds the row it stands on. Otherwise -1, which matches no row.
  const int32 editRow = ObjIDInUse(heap, label, 4) && Pressed(heap, label) ? int32(gCurrTrack.state) : -1;
  (void)ODraw(heap, legend, nullptr, 0, kDrawNormal);
  const ObjID first = OFindPart(heap, graph, kContentRectID, 0);
  if (!ObjIDInUse(heap, first, int32(sizeof(CosmeticObject)))) {
    (void)MG_FAILURE("DrawLegend: a legend without the first plot area");
    return;
  }
  // Read again because the bottom may just have been changed. The name column is then cut off on
  // the left, which leaves the box of the samples.
  box = ObjHdr(heap, legend)->bounds;
  RectInset(&box, 2, 2);
  box.left = int16(box.left + PanelObj<GraphObject>(heap, graph)->legendNameWidth);
  Rect clip = box;
  clip.left = int16(clip.left + 1), clip.right = int16(clip.right - 1);
  // Backgrounds: one over the whole box when the plot areas look alike.
  const int32 areas = CountGraphPlots(heap, graph);
  const CosmeticObject* a0 = PanelObj<CosmeticObject>(heap, first);
  bool alike = true;
  // Compares colours only and stops at the first difference. Ordinals without an area are passed
  // over, as CountGraphPlots gives the highest ordinal and not the number of areas.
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
    // A row whose ordinal has no plot area of its own takes the background of the last area found,
    // beginning with the first one.
    ObjID last = first;
    for (int32 i = 0; i < rows; ++i) {
      if (const ObjID a = OFindPart(heap, graph, kContentRectID, i); a != 0) last = a;
      Rect sample;
      GetLegendRowRects(heap, graph, i, &sample, nullptr);
      // The strip reaches 2 pixels below the sample and spans the whole box, so the gap between
      // this row and the next is partly filled too.
      paint(last, Rect{sample.top, box.left, int16(sample.bottom + 2), box.right});
    }
  }
  // The loop below leaves with break or continue and not with return, so that WRestoreClip is
  // reached in each case.
  WSavedClip saved{};
  WLimitClip(&clip, &saved);
  for (int32 i = 0; i < rows; ++i) {
    Rect sample;
    GetLegendRowRects(heap, graph, i, &sample, nullptr);
    if (sample.left >= sample.right) continue;
    // FillPlot and the drawing calls may have worked on the data space since the last round, so
    // the record is looked up anew for each row. The fill is drawn before the points, which
    // therefore stay visible on it.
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
    // The row being edited shows the live label in place of the stored name, so the text typed so
    // far is seen.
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
    // A name is a 4-byte length followed by its characters. An unnamed plot, or a name column too
    // narrow for text, leaves the row empty without ending the loop.
    if (name.left >= name.right || s == nullptr || DZGetHandleSize(s) < 4) continue;
    uInt8 chars[256];
    int32 len;
    std::memcpy(&len, *s, 4);
    // The stored length is held to what the handle contains and to 255, so the copy stays within
    // both the handle and chars.
    len = std::clamp(len, 0, std::min(255, DZGetHandleSize(s) - 4));
    std::memcpy(chars, *s + 4, size_t(len));
    // The text record is a handle's block, so its address is taken again after the calls that may
    // have run since the last row.
    t = reinterpret_cast<const TextRecordData*>(*text);
    (void)TBox(&name, t->mode, chars, uInt32(len), t->font, bw ? kBlack : t->foreColor, bw ? kWhite : t->backColor,
               kBlack, kWhite);
  }
}

}  // namespace

// ---- The chart's history: its checks and the appender ----

namespace {

// Like Refuse, but with the name of the asking function, since the load check and the appender
// report through the same tests.
MgErr BadRing(ObjID graph, const char* who, const char* what) {
  DbgPrintf("%s: chart 0x%lx: %s", who, graph, what);
  return kErrBadArg;
}

// Checks a chart's history in the given data space and describes it as a ring: element type,
// capacity, row length, element size and the offset of the first element. Callers that get kNoErr
// may write into the ring without further tests. *ring is filled on success alone.
MgErr ChartRingIn(ObjHeap heap, ObjID graph, Handle ds, ChartRing* ring, const char* who) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || GraphKindFamily(g->kind) < kGraphFamilyChart || g->historyTypeID == 0)
    return BadRing(graph, who, "no chart history");
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0;
  if (g->historyOffset < kDataSpaceHeaderSize || g->historyOffset > dsSize - int32(sizeof(ChartHistory)))
    return BadRing(graph, who, "history outside the data space");
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(g->historyTypeID));
  // The history record is a cluster whose member 3 is the buffer; another type, or a cluster
  // without that member, leaves null, which Dims turns into -1 and the next test refuses.
  const TypeDescriptor* buffer = td != nullptr && td->code == kCodeCluster ? TypeNthElem(td, 3) : nullptr;
  ChartRing r;
  r.dims = Dims(buffer);
  r.elem = r.dims == 1 || r.dims == 2 ? ElementOf(buffer) : nullptr;
  if (r.elem == nullptr) return BadRing(graph, who, "a history record without its buffer");
  // Points into the data space's block, so the ring is good only until that block is resized or
  // moved. The checks work on a copy instead.
  r.rec = reinterpret_cast<ChartHistory*>(*ds + g->historyOffset);
  const ChartHistory h = *r.rec;
  // The buffer's shape follows the value: a 2-D value (or an intensity chart) keeps rows.
  const TypeDescriptor* value = GetTypeDescByID(heap, TypeID(g->ddo.typeId));
  // RingAppend copies row by row for a 2-D buffer and element by element for a 1-D one. A buffer
  // of the other shape would be filled with the wrong stride, so the two must agree.
  const bool rows = GraphKindFamily(g->kind) == kGraphFamilyIntensityChart || Dims(value) == 2;
  if ((r.dims == 2) != rows) return BadRing(graph, who, "a history buffer of another shape than the value");
  const int32 size = h.buffer != nullptr && *h.buffer != nullptr ? DZGetHandleSize(h.buffer) : 0;
  // The size words must be readable before they are copied. A null buffer counts as size 0 and
  // fails here too.
  if (size < 4 * r.dims) return BadRing(graph, who, "a history without room");
  std::memcpy(&r.capacity, *h.buffer, 4);
  // The second size is the row length. A 1-D buffer has no second size and keeps the row length
  // that ChartRing starts with.
  if (r.dims == 2) std::memcpy(&r.row, *h.buffer + 4, 4);
  r.esize = TypeDataSize(r.elem);
  // The elements begin after the size words: at 8 in a 2-D buffer, and in a 1-D one at the first
  // offset from 4 on that suits the element's alignment.
  r.first = r.dims == 2 ? 8 : AlignDataOffset(r.elem, 4);
  if (r.capacity < 1) return BadRing(graph, who, "a history without room");
  if (r.row < 1 || r.esize < 1) return BadRing(graph, who, "a history row of no length");
  // Worked out in 64 bits, since capacity times row times size can pass 32. For 1024 rows of 4
  // elements of 8 bytes behind 8 bytes of sizes, the handle must hold 8 + 32768 = 32776 bytes.
  if (int64_t(r.first) + int64_t(r.capacity) * r.row * r.esize > size)
    return BadRing(graph, who, "a history buffer shorter than its capacity");
  if (h.total < 0 || h.pending < 0) return BadRing(graph, who, "a negative history count");
  // Pending points are those still to be drawn. They must lie in the ring and have been counted in
  // the total, or the renderer would be sent to elements that do not exist.
  if (h.pending > r.capacity || h.pending > h.total) return BadRing(graph, who, "more points pending than held");
  if (h.next < 0 || h.next >= r.capacity) return BadRing(graph, who, "a write position outside the history");
  // The strip image is the plot area's interior wide (none: only offset 0).
  const Rect b = GetPlotPartsBounds(heap, graph, nullptr);
  // Two pixels less than the area for its border on both sides. An offset of 0 is accepted
  // whatever the width, which covers charts that have no image.
  const int32 w = b.right - b.left - 2;
  if (g->stripOffset < 0 || (g->stripOffset > 0 && g->stripOffset >= w))
    return BadRing(graph, who, "a strip offset outside the image");
  *ring = r;
  return kNoErr;
}

// The n elements (rows) of an update at src into the ring by its rules.
void RingAppend(const ChartRing& r, const uInt8* src, int32 n) {
  // Writes at the position total modulo capacity and wraps once at most. With capacity 5 and total
  // 4, three new elements put one at index 4 and two at 0 and 1; the total becomes 7 and next 2.
  // The ring must have passed ChartRingIn, which rules out a capacity of 0.
  ChartHistory* h = r.rec;
  const int32 c = r.capacity, rowSize = r.row * r.esize;
  // An update longer than the ring keeps its newest elements: with capacity 5 and n = 7 the first
  // 2 are skipped. They still count in the total, so the position is worked out as if they had
  // been written.
  const int32 skip = n > c ? n - c : 0, put = n - skip;
  const int32 s = int32((int64_t(h->total) + skip) % c);
  uInt8* ring = reinterpret_cast<uInt8*>(*h->buffer) + r.first;
  const int32 head = std::min(put, c - s);
  // The offsets are widened to 64 bits before multiplying. The part up to the end of the ring is
  // copied first, the rest goes to its start.
  if (head > 0) std::memmove(ring + int64_t(s) * rowSize, src + int64_t(skip) * rowSize, size_t(head) * rowSize);
  if (put > head) std::memmove(ring, src + int64_t(skip + head) * rowSize, size_t(put - head) * rowSize);
  h->total += n;
  // No more than a full ring can be waiting to be drawn, as older points have been overwritten.
  // This and the next line restore the bounds ChartRingIn tests.
  h->pending = std::min(h->pending + n, c);
  h->next = h->total % c;
}

}  // namespace

extern "C" {

// Uses the front panel's current data space, while the load check passes the VI's main data space
// directly.
MgErr GetChartRing(ObjHeap heap, ObjID graph, ChartRing* ring) {
  return ChartRingIn(heap, graph, GetFPDataSpace(heap), ring, "chart history");
}

// Adds one update to a chart's history. The layout tells whether the value is one element, an
// array of elements or a block of rows; types, counts and row lengths are compared with the ring
// before RingAppend runs, so a refused update changes nothing. A graph that is no chart gives
// kNoErr and is left alone.
MgErr AppendChartValue(ObjHeap heap, ObjID graph, const void* value) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || GraphKindFamily(g->kind) < kGraphFamilyChart) return kNoErr;
  ChartRing r;
  if (GetChartRing(heap, graph, &r) != kNoErr || value == nullptr) return kErrBadArg;
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(g->ddo.typeId));
  const TypeDescriptor* anchor = td;
  const uInt8 layout = td != nullptr ? GetPlotDataInfo(heap, graph, &anchor) : uInt8(kPlotNone);
  // Prints the reason and yields the error in one step, so each check can end with return
  // bad(...).
  const auto bad = [&](const char* what) {
    DbgPrintf("chart 0x%lx: %s; nothing appended", graph, what);
    return kErrBadArg;
  };
  if (layout == kPlotNone) return bad("a value the chart cannot show");
  // RingAppend copies bytes. A handle inside an element would then belong both to the value and to
  // the ring, so such elements are refused.
  if (TypeHandleKind(r.elem) != 0) return bad("a history of elements with handles");
  // Reads an array value's handle and sizes and tells whether the elements fit the handle. A null
  // handle is a valid empty array, with n = 0; negative sizes, or a product larger than the
  // handle, give false.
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
      // The value itself is the element, so its address is the source and the count is 1.
      RingAppend(r, static_cast<const uInt8*>(value), 1);
      return kNoErr;
    case kPlotChartArray:
    case kPlotChartClusters:
      // For arrays the type to compare is the anchor, which GetPlotDataInfo moved to the element,
      // and not the value's outer descriptor.
      if (TypeCompare(anchor, r.elem) != 0) return bad("an update of another type than the history");
      if (!array(1, &h, &n, &cols)) return bad("an update whose count passes its handle");
      // An empty array succeeds without touching the ring, so neither the total nor the pending
      // count moves.
      if (n > 0) RingAppend(r, reinterpret_cast<const uInt8*>(*h) + AlignDataOffset(r.elem, 4), n);
      return kNoErr;
    case kPlotChart2D:
      if (TypeCompare(anchor, r.elem) != 0) return bad("an update of another type than the history");
      if (!array(2, &h, &n, &cols)) return bad("an update whose sizes pass its handle");
      // Rows are copied whole, so their length must equal the ring's. An update without rows is
      // let through whatever its column count.
      if (n > 0 && cols != r.row) return bad("an update whose rows differ from the history's");
      if (n > 0) RingAppend(r, reinterpret_cast<const uInt8*>(*h) + 8, n);
      return kNoErr;
    case kPlotIntensityChart: {
      if (TypeCompare(anchor, r.elem) != 0) return bad("an update of another type than the history");
      std::memcpy(&h, value, sizeof h);
      if (h == nullptr || *h == nullptr) return kNoErr;
      PlotInfo* info = InfoOf(heap, g);
      // Intensity data is handed over with the handle, the history record and the plot info, and
      // UpdateIntensityData takes care of the rest. The ring checks above have been made all the
      // same.
      return UpdateIntensityData(r.esize, AlignDataOffset(r.elem, 8), heap, graph, h, r.rec, info);
    }
    default: return bad("a value the chart cannot show");
  }
}

}  // extern "C"

extern "C" {

// Tells the draw method whether a palette button is shown on (1) or off (0). The state comes from
// the graph's flags, its tool mode and the pressed-part record; nothing is stored with the button.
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
      // AutoscaleOnce turns the axis bit on for the time of the press and keeps the earlier flags
      // in gCurrTrack.state. Reading the bit from there keeps the lock from seeming to switch on
      // while the once-button is held.
      const bool x = id == kPartAutoscaleXLock;
      const uInt32 bit = x ? kGraphAutoscaleX : kGraphAutoscaleY;
      // While its once-button is pressed the lock shows the state the press will leave.
      if (Pressed(heap, OFindPart(heap, graph, x ? kPartAutoscaleXOnce : kPartAutoscaleYOnce, 0)))
        return (gCurrTrack.state & bit) ? 1 : 0;
      return (f & bit) ? 1 : 0;
    }
    case kPartPanTool: return g->toolMode == 1 ? 1 : 0;
    // Modes 2 to 7 belong to the zoom tool, so its one button stands for the six of them and is
    // also on while its menu is open.
    case kPartZoomTool: return (g->toolMode >= 2 && g->toolMode <= 7) || pressed ? 1 : 0;
    case kPartStandardTool: return g->toolMode == 0 ? 1 : 0;
    default: return pressed ? 1 : 0;
  }
}
// Draws the graph from the back of its part list to the front, holding the plots back until the
// plot areas they lie on have been painted. Before that it brings the offscreen image to the
// screen's depth and moves a chart that follows its end, because both affect what the parts show.
int32 GraphODrawMethod(ObjHeap heap, ObjID graph, void* data, ObjID siblings, int32 mode) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  if (PanelObj<GraphObject>(heap, graph)->ddo.hdr.flags & kObjIndOutOfRange)
    (void)ChartCheckDataType(heap, graph, 0, 1);
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  Rect bounds = g->ddo.hdr.bounds;
  if (!WRectVisible(&bounds)) return 0;
  // An image of another colour depth than the screen is replaced by an empty one with the same
  // bounds. If that cannot be made the field becomes 0. The full-draw flag is set because the new
  // image holds none of the old plot.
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
  // Has to come before the loop: the X scale is drawn there from the range this call sets.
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
  // Draws the plots over the area last painted and forgets it, so a run of plot areas is followed
  // by a single call. Without a value only the backgrounds appear.
  const auto plots = [&] {
    if (data != nullptr) (void)DrawPlots(heap, graph, data, 1, pending, blink);
    pending = 0;
  };
  const ObjID parts = PanelObj<GraphObject>(heap, graph)->ddo.parts;
  // Runs from the last entry to the first, so parts at the start of the list end up in front.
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
      // Not drawn yet: if the next part is another plot area, its background is painted before the
      // plots, which may cross from one area to the next.
      pending = p;
      continue;
    }
    if (pending != 0) plots();
    if (id == kPartXScale || id == kPartYScale) {
      WSavedClip saved{};
      // Scales are clipped to the inside of the container frame, so that labels which no longer
      // fit do not run over its border. The clip is put back before the next part.
      if (frame != 0) WLimitClip(&scaleClip, &saved);
      (void)ODraw(heap, p, nullptr, 0, kDrawNormal);
      if (frame != 0) WRestoreClip(&saved);
    } else if (id == kPartLegend) {
      DrawLegend(heap, graph, p);
    } else if (id == kPartValueDisplay) {
      // The display's ordinal picks the element it shows. For kinds without a history, or without
      // a value, a null address is passed.
      UPtr at = data != nullptr && ChartKindHasHistory(PanelObj<GraphObject>(heap, graph)->kind)
                    ? ObjElemDataAddr(heap, graph, static_cast<UPtr>(data), ObjHdr(heap, p)->ordinal)
                    : nullptr;
      (void)ODraw(heap, p, at, 0, kDrawNormal);
    } else if (id == kPartGraphButtons || id == kPartCursorList) {
      // These two parts show data kept in PlotInfo and not in the graph's value: the buttons get
      // the switch array itself, the list the address of the cursor handle.
      PlotInfo* info = InfoOf(heap, PanelObj<GraphObject>(heap, graph));
      void* at = info == nullptr           ? nullptr
                 : id == kPartGraphButtons ? static_cast<void*>(info->cursorSwitches)
                                           : static_cast<void*>(&info->cursors);
      (void)ODraw(heap, p, at, 0, kDrawNormal);
      // The list's style buttons show each row's crosshair and marker over their faces.
      if (id == kPartCursorList) DrawCursorStyleButtons(heap, graph);
    } else if (IsPaletteButton(id)) {
      int16 state = GraphPaletteButtonState(heap, graph, p);
      (void)ODraw(heap, p, &state, 0, kDrawNormal);
    } else if (id == kPartChartScrollBar) {
      if (xs != 0 && GraphKindIsChart(PanelObj<GraphObject>(heap, graph)->kind)) DrawChartScrollBar(heap, graph, p, xs);
    } else {
      (void)ODraw(heap, p, nullptr, 0, kDrawNormal);
    }
  }
  // Catches plot areas at the front of the list, which no later part follows.
  if (pending != 0) plots();
  return DDOODrawMethod(heap, graph, data, siblings, mode);
}

// Takes a new value: a chart adds it to its history first, then the plots, the value displays and
// the scroll bar are brought up to date. The result collects the answers of the drawing calls;
// 0x20000 in it means that something was invalidated and waits for an update.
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
  // Tested after the append, so a hidden chart still collects its points and shows them when it
  // becomes visible.
  if (g->ddo.hdr.flags & kObjHidden) return 0;
  // A greyed graph, or a time of deferred display, gets no direct drawing: the graph is
  // invalidated and the later update draws it whole.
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
  // Taken before DrawPlots, since drawing can move the X scale. ScrollDrawBar further down gets
  // these and the new values and can limit itself to the difference.
  if (bar != 0 && Shown(heap, bar) && xs != 0) old = ChartScrollValues(heap, g, xs);
  int32 result = 0;
  if (const ObjID area = OFindPart(heap, graph, kContentRectID, 0); area != 0) {
    // Page and wrap charts with something lying over the plot area get the waiting updates done
    // before and after drawing. Once the second update has run, the 0x20000 bit is taken out so
    // that the caller does not do it again.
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
    // A display whose element cannot be addressed is given these zero bytes, since ODisplayVal is
    // to be passed a value in each case.
    uInt8 zero[10] = {0};
    UPtr at = ChartKindHasHistory(kind)
                  ? ObjElemDataAddr(heap, graph, static_cast<UPtr>(value), ObjHdr(heap, p)->ordinal)
                  : nullptr;
    result |= ODisplayVal(heap, p, nullptr, at != nullptr ? at : zero);
  }
  if (bar == 0 || !ObjIDInUse(heap, bar, int32(sizeof(CosmeticObject)))) return result;
  // A bar with something over it is not drawn directly, as that would paint across the object on
  // top. It is invalidated, and the update draws both in their order.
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

// ---- The mouse: events, palette tools, zoom and pan ----

extern "C" {
// The direction a pan is held to: -1 free, 0 waiting for the first movement of a pan begun with
// Shift, 1 horizontal, 2 vertical. PanStep sets it on the press, so a value from an earlier pan
// has no effect.
int16 gPanAxisLock = -1;
}

namespace {

constexpr int32 kPlotArea = kContentRectID;
constexpr uInt32 kAutoscaleXYZ = kGraphAutoscaleX | kGraphAutoscaleY | kGraphAutoscaleZ;
// Cursor indexes of the panel layer's table the graph shows.
enum : int32 {
  kCursorOpenHand = 42,
  kCursorClosedHand = 43,
  kCursorOnCursorV = 46,
  kCursorOnCursorH = 47,
  kCursorOnCursorCentre = 51,
  kCursorGraphArrow = 52,
  kCursorZoomRect = 53,
  kCursorZoomX = 54,
  kCursorZoomY = 55,
  kCursorZoomIn = 56,
  kCursorZoomOut = 57,
};

WindowRef PanelWindow(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? root->window : nullptr;
}
ObjID XScaleOf(ObjHeap heap, ObjID graph) { return OFindPart(heap, graph, kPartXScale, 0); }
ObjID YScaleOf(ObjHeap heap, ObjID graph, int32 ordinal) { return OFindPart(heap, graph, kPartYScale, ordinal); }
// The bounds of the plot area of the ordinal; false without one.
bool PlotAreaRect(ObjHeap heap, ObjID graph, int32 ordinal, Rect* r) {
  // The rectangle is left unwritten when the area is missing, so callers must look at the result
  // first.
  const ObjID area = OFindPart(heap, graph, kPlotArea, ordinal);
  if (area == 0) return false;
  *r = ObjHdr(heap, area)->bounds;
  return true;
}

// The mapping takes 16-bit pixels, so the argument is held to that range: a shifted pixel of 40000
// is read as 32767 and does not wrap to a negative one.
double ValueAtPixel(ObjHeap heap, ObjID scale, int32 pixel) {
  const int16 px = int16(std::clamp<int32>(pixel, -32768, 32767));
  double v = 0;
  MapPixelsToValues(heap, PanelObj<ScaleObject>(heap, scale)->mapOffset, kTDDbl, &px, 1, 1, &v, int32(sizeof v));
  return v;
}
// The scale shows the values at the two pixels (redrawn by the caller).
void SetRangeAtPixels(ObjHeap heap, ObjID scale, int32 a, int32 b) {
  (void)OInval(heap, scale, 0);
  // Both values are read before the range is set, because setting it changes the very map they are
  // read through.
  const double va = ValueAtPixel(heap, scale, a), vb = ValueAtPixel(heap, scale, b);
  (void)SetScaleRange(heap, scale, va, vb, 1, 0);
}
// The scale moved by d pixels: the values at first + d and last + d.
void ShiftScale(ObjHeap heap, ObjID scale, int32 d) {
  // With end pixels 20 and 220 and d = -5 the scale takes on the values now found at 15 and 215.
  // Its pixels stay where they are. Working in pixels makes the step look alike on linear and
  // logarithmic mappings.
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return;
  const int32 first = m->firstPixel, last = m->lastPixel;
  SetRangeAtPixels(heap, scale, first + d, last + d);
}
struct Span {
  int32 lo = 0, hi = 0;
};
// Orders the two end pixels, so a scale running down or to the left gives lo <= hi as well.
// Without a map both are 0.
Span PixelSpan(ObjHeap heap, ObjID scale) {
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return {};
  return {std::min<int32>(m->firstPixel, m->lastPixel), std::max<int32>(m->firstPixel, m->lastPixel)};
}

// The drag record of this graph's pan or zoom rectangle ({start, current}), null when the
// pressed-part record is not this graph's or holds none.
Point* OwnDrag(ObjHeap heap, ObjID graph) {
  // The pressed-part record has one 32-bit state word, used here for the address of the two
  // points. Heap and object are compared first, since for another object the same word can mean
  // something else, such as saved flags.
  if (gCurrTrack.heap != heap || gCurrTrack.object != graph) return nullptr;
  return reinterpret_cast<Point*>(uintptr_t(gCurrTrack.state));
}
// Claims the pressed-part record for the graph's drag with a new drag record at p; false (with a
// debug line, nothing claimed) when another press holds it.
bool ClaimDrag(ObjHeap heap, ObjID graph, Point p) {
  if (gCurrTrack.heap != nullptr || gCurrTrack.object != 0) {
    DbgPrintf("stdgraph: a pan or zoom press found the pressed part taken; the press is ignored");
    return false;
  }
  // Claimed before the memory is asked for. If the allocation fails the claim stands with state 0
  // and true is returned; OwnDrag then gives null, so the drag runs to its end without moving
  // anything.
  gCurrTrack = CurrTrack{heap, graph, 0};
  auto* d = reinterpret_cast<Point*>(AZNewPtr(2 * int32(sizeof(Point))));
  if (d != nullptr) {
    // Both points start at the press: d[0] is where the drag began, d[1] where it was last seen.
    d[0] = d[1] = p;
    gCurrTrack.state = uInt32(uintptr_t(d));
  }
  return true;
}
void ReleaseDrag(ObjHeap heap, ObjID graph) {
  // Fetched before the record is cleared, because afterwards OwnDrag no longer recognises the drag
  // and the memory could not be found.
  Point* d = OwnDrag(heap, graph);
  if (gCurrTrack.heap == heap && gCurrTrack.object == graph) gCurrTrack = CurrTrack{nullptr, 0, 0};
  // For a zoom the mouse transaction holds the same address as the track record. It is emptied
  // before the memory goes, so that no pointer to freed points remains.
  if (gMouseTransaction.heap == heap && gMouseTransaction.object == graph) gMouseTransaction = {nullptr, 0, nullptr};
  if (d != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(d));
}

// The band framed in the panel's window.
void FrameBand(ObjHeap heap, Point s, Point old, Point now) {
  // Sets the panel's window up for a drawing made outside an update; without a window nothing is
  // drawn.
  WindowRef w = PanelWindow(heap);
  if (w == nullptr) return;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  DrawZoomRects(s, old, now);
  WDone(saved);
}

bool Shift(uInt32 modifiers) { return (modifiers & wmShift) != 0; }

// One event of a pan. The press claims the drag record, each move shifts the scales by the
// distance since the last one, and the release frees the record and ends tracking. kResGoOn asks
// for more events, 0 ends the drag.
uInt32 PanStep(ObjHeap heap, ObjID graph, int32 phase, Point p, uInt32 modifiers, int32 ordinal) {
  switch (phase) {
    case weMouseDown:
      if (!ClaimDrag(heap, graph, p)) return kResGoOn;
      // Shift at the press asks for a pan along one axis, which the first movement then chooses.
      gPanAxisLock = Shift(modifiers) ? 0 : -1;
      // The range is saved before the first movement, so the zoom menu's undo can also take a pan
      // back.
      SaveZoomMemory(heap, graph, ordinal);
      if (GraphKindIsChart(PanelObj<GraphObject>(heap, graph)->kind)) ObjHdr(heap, graph)->flags |= kGraphTracking;
      SetCursorByIndex(kCursorClosedHand, PanelWindow(heap));
      return kResGoOn;
    case weMouseMove: {
      Point* d = OwnDrag(heap, graph);
      if (d == nullptr) return kResGoOn;  // a pan without a drag record does not move
      Rect area;
      Point q = p;
      // Leaving the plot area takes the pan back to where it began.
      if (!PlotAreaRect(heap, graph, ordinal, &area) || !RectHasPoint(p, &area)) q = d[0];
      // Measured from the last point seen and not from the start, because PanGraph has already
      // moved the scales by the earlier steps. When the pointer leaves the area q is the start, so
      // the difference is exactly the way back.
      int32 dh = q.h - d[1].h, dv = q.v - d[1].v;
      // A first movement in both directions counts as horizontal: with dh = 3 and dv = 2 the lock
      // becomes 1 and dv is dropped, now and for the rest of the drag.
      if (gPanAxisLock == 0) {
        if (dh != 0) gPanAxisLock = 1;
        else if (dv != 0) gPanAxisLock = 2;
      }
      if (gPanAxisLock == 1) dv = 0;
      if (gPanAxisLock == 2) dh = 0;
      PanGraph(heap, graph, dh, dv, ordinal);
      // Looked up again because PanGraph draws and may update windows in between; the old address
      // is not relied on.
      if ((d = OwnDrag(heap, graph)) != nullptr) d[1] = q;
      return kResGoOn;
    }
    case weMouseUp:
    case weTrackEnd:
      ReleaseDrag(heap, graph);
      ObjHdr(heap, graph)->flags &= ~uInt32(kGraphTracking);
      SetCursorByIndex(kCursorOpenHand, PanelWindow(heap));
      return 0;
    default: return kResGoOn;
  }
}

// One event of the zoom tool. Modes 2 to 5 drag out a region that is applied on release; modes 6
// and 7 zoom about the pointer at once and repeat while the button is held. The drag record has
// the same form as for a pan.
uInt32 ZoomStep(ObjHeap heap, ObjID graph, int16 mode, int32 phase, Point p, uInt32 modifiers, int32 ordinal) {
  const bool atPoint = mode == 6 || mode == 7;
  switch (phase) {
    case weMouseDown:
      SaveZoomMemory(heap, graph, ordinal);
      if (atPoint) {
        (void)CheckTickInterval(TickIntervalNow(), uInt32(TrackTimeoutMs()));
        // The first step happens on the press itself. The interval check just before it starts the
        // clock for the repeats, which the move and idle events below ask for.
        ZoomAtPoint(heap, graph, p, modifiers, ordinal);
        return kResGoOn;
      }
      // The transaction record shares the drag's address with the track record. ReleaseDrag clears
      // both.
      if (ClaimDrag(heap, graph, p)) gMouseTransaction = {heap, graph, OwnDrag(heap, graph)};
      return kResGoOn;
    case weMouseMove:
    case weMouseIdle: {
      if (atPoint) {
        if (CheckTickInterval(0, uInt32(TrackTimeoutMs()))) ZoomAtPoint(heap, graph, p, modifiers, ordinal);
        return kResGoOn;
      }
      Point* d = OwnDrag(heap, graph);
      Rect r;
      // Idle events draw no band, and mode 5 has none at all: it changes the scales on release
      // without showing a rectangle.
      if (phase != weMouseMove || mode == 5 || d == nullptr || !PlotAreaRect(heap, graph, ordinal, &r)) return kResGoOn;
      Rect grown = r;
      // The pointer may go up to 16 pixels outside the area with the band held at the edge.
      // Further out the band closes up on its starting point.
      RectInset(&grown, -16, -16);
      Point now = p;
      if (!RectHasPoint(p, &grown)) {
        now = d[0];  // far outside: the band collapses
      } else {
        // In mode 3 the band chooses a horizontal range, so it is stretched over the full height
        // of the area and just the pointer's h counts. Mode 4 does the same with the axes
        // exchanged.
        if (mode == 3) {
          d[0].v = int16(r.top + 1);
          d[1].v = int16(r.bottom - 1);
          now = Point{int16(r.bottom - 1), p.h};
        } else if (mode == 4) {
          d[0].h = int16(r.left + 1);
          d[1].h = int16(r.right - 1);
          now = Point{p.v, int16(r.right - 1)};
        }
        if (!RectHasPoint(now, &r)) ClampPointToRect(now, &r, &now, 1);
      }
      FrameBand(heap, d[0], d[1], now);
      // The point stored must be the one just drawn, since the next step removes the band by
      // drawing it a second time from this record.
      d[1] = now;
      return kResGoOn;
    }
    case weMouseUp:
    case weTrackEnd: {
      Point* d = OwnDrag(heap, graph);
      Point a{}, b{};
      bool zoom = false;
      Rect r;
      if (!atPoint && d != nullptr && PlotAreaRect(heap, graph, ordinal, &r)) {
        // Drawing the last band again inverts it back. The new band passed is from d[0] to d[0]
        // and so has no extent.
        if (mode >= 2 && mode <= 4) FrameBand(heap, d[0], d[1], d[0]);  // the band is taken away
        // The axis that is not being zoomed gets the scale's own end pixels. ZoomToRect compares
        // these with the scale and leaves that axis alone when they match.
        if (mode == 3) {
          if (const ScaleMap* m = ScaleMapOf(heap, YScaleOf(heap, graph, ordinal)); m != nullptr) {
            d[0].v = m->firstPixel;
            d[1].v = m->lastPixel;
          }
        } else if (mode == 4) {
          if (const ScaleMap* m = ScaleMapOf(heap, XScaleOf(heap, graph)); m != nullptr) {
            d[0].h = m->firstPixel;
            d[1].h = m->lastPixel;
          }
        }
        RectInset(&r, 1, 1);
        if (!RectHasPoint(p, &r)) {
          ClampPointToRect(d[0], &r, &d[0], 0);
          ClampPointToRect(d[1], &r, &d[1], 0);
        }
        // Copied out before ReleaseDrag, which frees the record the points lie in. The zoom
        // follows the release, so its drawing runs with no press recorded.
        a = d[0];
        b = d[1];
        zoom = true;
      }
      ReleaseDrag(heap, graph);
      if (zoom) ZoomToRect(heap, graph, a, b, ordinal);
      // ZoomToRect leaves kGraphTracking set after its redraw, so the flag is cleared after it and
      // not before.
      ObjHdr(heap, graph)->flags &= ~uInt32(kGraphTracking);
      return 0;
    }
    default: return kResGoOn;
  }
}

// The cursor index over the plot area for the tool mode (-1 for a mode the graph does not know).
int32 ToolCursor(ObjHeap heap, ObjID graph, int16 mode, Point p, uInt32 modifiers) {
  // With the plain tool (0) the answer depends on whether the pointer is on one of the graph's
  // cursors and on which of its lines. The other tools have a fixed shape, except that Shift
  // exchanges zoom in and zoom out in modes 6 and 7, as it does in ZoomAtPoint.
  switch (mode) {
    case 0: {
      uInt32 flags = 0;
      if (HitTestGraphCursors(heap, graph, p, &flags) < 0) return kCursorGraphArrow;
      if (flags & 0x200) return kCursorOnCursorV;
      if (flags & 0x100) return kCursorOnCursorH;
      return kCursorOnCursorCentre;
    }
    case 1: return kCursorOpenHand;
    case 2:
    case 5: return kCursorZoomRect;
    case 3: return kCursorZoomX;
    case 4: return kCursorZoomY;
    case 6: return Shift(modifiers) ? kCursorZoomOut : kCursorZoomIn;
    case 7: return Shift(modifiers) ? kCursorZoomIn : kCursorZoomOut;
    default: return -1;
  }
}

// The frame after the graph's carries the sub-command for the operate method.
bool PutSubCommand(ObjPathFrame* frame, ObjID part, int32 sub, uInt32 argument, uInt32 index) {
  // GraphODoitMethod reads the frame back: the sub-command as its kind, the argument as its state
  // and the row or cursor number as its index. False means that the frame could not be written,
  // and callers then start nothing.
  return PutPathFrame(frame + 1, part, ResType(sub), argument, index) != 0;
}

// Turns a click on a plot area into a tracked drag, of a cursor with the plain tool or of the pan
// and zoom tools, and an idle event into a cursor shape. The drag itself arrives later at
// GraphODoitMethod through the sub-command frame. Cases not handled return what the base method
// answered.
int32 PlotAreaEvent(ObjHeap heap, ObjID graph, const ObjEvent* event, ObjPathFrame* frame, ObjReply* reply,
                    int32 base) {
  const int16 mode = PanelObj<GraphObject>(heap, graph)->toolMode;
  if (event->mode == kObjEventClick) {
    if (mode == 0) {
      const int32 k = HitTestGraphCursors(heap, graph, event->where, nullptr);
      // No cursor under the pointer: the click keeps the base method's meaning.
      if (k < 0) return base;
      if (!PutSubCommand(frame, 0, kGraphSubCursorDrag, 2, uInt32(k))) return base;
      reply->key.tracked = OFindPart(heap, graph, kPlotArea, reply->ordinal);
      reply->key.owner = kGraphTrackDrag;
      return kCmdTrack;
    }
    if (mode < 1 || mode > 7) {
      DbgPrintf("stdgraph: tool mode %d starts no drag", int(mode));
      return base;
    }
    const ObjID area = OFindPart(heap, graph, kPlotArea, reply->ordinal);
    if (area == 0 || !PutSubCommand(frame, 0, kGraphSubToolDrag, 2, 0)) return base;
    // The plot area is named as the tracked object, and kGraphTrackDrag marks the graph as the
    // owner of the drag.
    reply->key.tracked = area;
    reply->key.owner = kGraphTrackDrag;
    return kCmdTrack;
  }
  if (event->mode == kObjEventIdle) {
    const int32 cursor = ToolCursor(heap, graph, mode, event->where, event->modifiers);
    if (cursor < 0) {
      DbgPrintf("stdgraph: tool mode %d has no cursor", int(mode));
      return base;
    }
    reply->idle.cursor = cursor;
    reply->idle.region = nullptr;
    // The answer covers the one pixel under the pointer, because the shape can change from one
    // pixel to the next near a cursor line.
    reply->idle.rect = Rect{event->where.v, event->where.h, int16(event->where.v + 1), int16(event->where.h + 1)};
    return kCmdIdle;
  }
  return base;
}

// The menus of the legend's plot menu (the fill-to menu is made per opening).
enum : int32 {
  kMenuPointStyle = 47,
  kMenuLineStyle = 48,
  kMenuInterpolation = 58,
  kMenuPlot = 71,
  kMenuLineWidth = 93,
  kMenuBarStyles = 95,
  kMenuFillTo = 96,
};
// The position of the item in the plot menu to which each opening attaches its freshly made
// fill-to menu.
constexpr int32 kPlotMenuFillItem = 6;  // "Fill BaseLine"
constexpr int32 kFillToFixedItems = 4;  // "None", "Zero", "-Infinity", "Infinity"

// The items checked for one opening of the plot menu, unchecked again afterwards.
class PlotMenuChecks {
 public:
  void Check(MenuHandle m, int32 item) {
    // Menus that did not load and items outside the menu are passed over, so a stored style
    // without an item simply shows no check mark. LegendEvent checks six items at most, which fits
    // kMax.
    if (m == nullptr || item < 1 || item > MCountItems(m) || count_ == kMax) return;
    MCheckItem(m, item, 1);
    checked_[count_++] = {m, item};
  }
  // Unchecks them all (before a menu among them is disposed).
  void Clear() {
    // The menus are shared between openings, so a mark left behind would show on the next plot's
    // menu. After clearing, the count is 0 and a second call does nothing.
    for (int32 i = 0; i < count_; ++i) MCheckItem(checked_[i].menu, checked_[i].item, 0);
    count_ = 0;
  }
  // Covers the early return in LegendEvent when the fill-to menu cannot be made.
  ~PlotMenuChecks() { Clear(); }

 private:
  static constexpr int32 kMax = 8;
  struct Item {
    MenuHandle menu;
    int32 item;
  } checked_[kMax] = {};
  int32 count_ = 0;
};

// The fill-to menu: the fixed items, then (unless the plots are stacked) a separator and one item
// per plot, shown as named ("__" before the name keeps its marks as they are), the row's own
// disabled. Null (with the debug line) when the string list cannot be made into a menu.
MenuHandle NewFillToMenu(ObjHeap heap, ObjID graph, int32 row, bool stacked) {
  MenuHandle m = nullptr;
  if (LMNewFromStrings(Cookie(RunTimeState.runTimeRsrc), kMenuFillTo, kMenuFillTo, &m) != kNoErr || m == nullptr) {
    // A menu can have been created although an error came back, so it is disposed of before giving
    // up.
    if (m != nullptr) MDisposeMenu(m);
    DbgPrintf("Couldn't load mFillTo");
    return nullptr;
  }
  if (stacked) return m;
  (void)LMInsertSeparator(m, -1, 0);
  const PlotInfo* info = InfoOf(heap, PanelObj<GraphObject>(heap, graph));
  const int32 n = RecordsIn(info);
  for (int32 i = 0; i < n; ++i) {
    // A string with its length in the first byte and "__" behind it; the name goes in from index
    // 3. With at most 253 characters the length byte reaches 255 and the array's 256 bytes are
    // just filled.
    uInt8 text[256] = {0, '_', '_'};
    int32 len = 0;
    // Fetched again in each round, as inserting items allocates memory and the plot info lies in a
    // block that may move.
    info = InfoOf(heap, PanelObj<GraphObject>(heap, graph));
    if (Handle s = info != nullptr ? RecordOf(const_cast<PlotInfo*>(info), i)->name : nullptr;
        s != nullptr && DZGetHandleSize(s) >= 4) {
      std::memcpy(&len, *s, 4);
      len = std::clamp(len, 0, std::min(253, DZGetHandleSize(s) - 4));
      std::memcpy(text + 3, *s + 4, size_t(len));
    }
    text[0] = uInt8(len + 2);
    (void)LMInsertItem(m, text, 0, nullptr, 0, -1, 0);
  }
  // Items count from 1: four fixed ones, the separator as item 5, then the plots. Row 0 is
  // therefore item 6, and a plot cannot be filled to itself.
  MDisableItem(m, row + kFillToFixedItems + 2);
  return m;
}

// A press or pop-up click on the legend: the plot menu of the row's plot.
int32 LegendEvent(ObjHeap heap, ObjID graph, const ObjEvent* event, ObjPathFrame* frame, ObjReply* reply, int32 base) {
  // Handles a press on the legend from start to finish: finds the row, marks the plot's present
  // styles in the shared menus, opens the menu and hands the choice on as a sub-command frame for
  // GraphLegendChoice. The menus are put back as they were before returning.
  if (event->mode != kObjEventPopup && event->mode != kObjEventClick) return base;
  const GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const int32 records = RecordsIn(InfoOf(heap, g));
  const ObjID legend = OFindPart(heap, graph, kPartLegend, reply->ordinal);
  // No plot records: there is no plot to build the menu for.
  if (records <= 0 || legend == 0 || !ObjIDInUse(heap, g->legendLabel, int32(sizeof(PanelObjHeader)))) return base;
  const int32 rowHeight = RectHeight(&ObjHdr(heap, g->legendLabel)->bounds) + 6;
  if (rowHeight <= 0) return base;
  // With rows of 20 a press 45 pixels below the top is on row 2. Space below the last plot counts
  // as the last plot, so with two records the same press gives row 1.
  const int32 row = std::clamp((event->where.v - ObjHdr(heap, legend)->bounds.top) / rowHeight, 0, records - 1);
  (void)ForceEndKeyFocus(heap);
  ClearMenuItemTable();
  // Ending the key focus can store an edited name or change the graph, so the object is fetched
  // again and the record is copied afterwards.
  g = PanelObj<GraphObject>(heap, graph);
  const PlotRecord rec = *RecordOf(InfoOf(heap, g), row);
  const bool stacked = (g->ddo.hdr.flags & kGraphStackPlots) != 0;
  // Items 7 to 9 of the bar menu are offered for graphs of kind XY and disabled for the others.
  // The menu is shared, so both states are set explicitly.
  const bool bars = g->kind == kGraphKindXY;
  PlotMenuChecks checks;
  // Stored styles count from 0 and menu items from 1. GraphLegendChoice takes the 1 away again.
  checks.Check(GetMenuByID(kMenuPointStyle), rec.pointStyle + 1);
  checks.Check(GetMenuByID(kMenuLineStyle), rec.lineStyle + 1);
  checks.Check(GetMenuByID(kMenuLineWidth), rec.lineWidth + 1);
  const int32 bar = GetPlotAttrIndex(rec.fill, kPlotAttrBars);
  MenuHandle barMenu = GetMenuByID(kMenuBarStyles);
  // Bar style 0 is item 1 and the others begin at item 4, so style 1 is shown as item 4.
  // GraphLegendChoice turns item 4 back into 1 with item - 3.
  checks.Check(barMenu, bar == 0 ? 1 : bar + 3);
  for (int32 item = 7; item <= 9 && barMenu != nullptr; ++item) {
    if (bars) MEnableItem(barMenu, item);
    else MDisableItem(barMenu, item);
  }
  MenuHandle fillTo = NewFillToMenu(heap, graph, row, stacked);
  if (fillTo == nullptr) return 0;
  const int32 fill = GetPlotAttrIndex(rec.fill, kPlotAttrFill);
  // Fills 0 to 3 are items 1 to 4. From 4 on they name plots, and the separator shifts them by one
  // more: fill 4, the first plot, is item 6.
  const int32 fillItem = fill < kFillToFixedItems ? fill + 1 : fill + 2;
  // A stored fill past the fixed items of stacked plots names no item: nothing is checked.
  if (!(stacked && fillItem > kFillToFixedItems)) checks.Check(fillTo, fillItem);
  MenuHandle plotMenu = GetMenuByID(kMenuPlot);
  if (plotMenu != nullptr) LMSetSubmenu(plotMenu, kPlotMenuFillItem, fillTo);
  checks.Check(GetMenuByID(kMenuInterpolation), rec.interpolation + 1);
  // The colour menu shows the plot's fill and line colours; its choice goes down this path.
  ObjReply colours = *reply;
  colours.color.flags = 0x700;
  colours.color.foreground = rec.fillColor;
  colours.color.background = rec.lineColor;
  colours.color.current = 0;
  int32 menuId = 0, item = 0;
  bool gone = false;
  // The frame is written before the menu opens, because a colour chosen while it is up is sent
  // along this path at once.
  if (PutSubCommand(frame, legend, kGraphSubLegendChoice, 0, uInt32(row)) && plotMenu != nullptr) {
    CMenuObjContext context{};
    (void)CMenuPopupForObj(heap, frame, &colours, &context);
    (void)MPopUpAt(plotMenu, event->where, &menuId, &item, 0, 0, 0);
    (void)CMenuEvent(menuId, item);
    // The test must come before ObjHeapWatchEnd, which closes the watch it reads.
    gone = context.watch.heap == nullptr;  // the panel closed while the menu was up
    ObjHeapWatchEnd(&context.watch);
  }
  // The marks are taken off while the fill-to menu still exists, the submenu is then detached, and
  // after that the menu is disposed of. In another order the plot menu or the list of checks would
  // refer to a menu that is gone.
  checks.Clear();
  if (plotMenu != nullptr) LMSetSubmenu(plotMenu, kPlotMenuFillItem, nullptr);
  MDisposeMenu(fillTo);
  // The heap belongs to a panel that has closed, so neither the frame nor the graph may be touched
  // from here on.
  if (gone) return 0;
  // A menu closed without a choice counts as a plain hit. Otherwise the frame is rewritten with
  // the item in the upper and the menu in the lower 16 bits, which GraphODoitMethod takes apart
  // again.
  if (menuId == 0 || item == 0) return kCmdHit;
  (void)PutSubCommand(frame, legend, kGraphSubLegendChoice, uInt32(item) * 65536 + uInt32(menuId), uInt32(row));
  return kCmdOwnChange;
}

}  // namespace

extern "C" {

// Moves each coordinate separately, and only if it lies outside. For a rectangle from 10 to 50, h
// = 5 becomes 10, or 11 with inner, and h = 60 becomes 49 either way, since right and bottom are
// exclusive. The point is passed by value, so out may be the same point.
void ClampPointToRect(Point p, const Rect* r, Point* out, int32 inner) {
  const int16 in = inner ? 1 : 0;
  if (p.h < r->left) p.h = int16(r->left + in);
  else if (p.h >= r->right) p.h = int16(r->right - 1);
  if (p.v < r->top) p.v = int16(r->top + in);
  else if (p.v >= r->bottom) p.v = int16(r->bottom - 1);
  *out = p;
}

// The pen inverts what it covers, so framing the old rectangle a second time removes it and
// framing the new one shows it. Callers must therefore pass exactly the rectangle drawn last; if
// old and new are equal, the band stays as it was.
void DrawZoomRects(Point s, Point old, Point now) {
  (void)DSelectPen(StandardPenNumber(kStdPenStippleXor), kBlack, kWhite);
  Rect r;
  RectFromPoints(s, old, &r);
  (void)DFrameRect(&r);
  RectFromPoints(s, now, &r);
  (void)DFrameRect(&r);
}

// The common last step after a scale has changed: it moves the cursors and draws the plots with
// autoscaling held off, so that the new range is not replaced at once by one made from the data.
// Hidden graphs pass noDraw and get the cursor work without the plots.
void RedrawAfterScaleChange(ObjHeap heap, ObjID graph, int32 partId, int32 invalScrollBar, int32 endTracking,
                            int32 noDraw, int32 invalOnly) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return;
  void* data = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, graph, 0, kGetDataValue, nullptr))));
  g = PanelObj<GraphObject>(heap, graph);
  const uInt32 saved = g->ddo.hdr.flags;
  const bool chart = GraphKindIsChart(g->kind);
  // A change of X alone on a chart or on a row or column waveform graph keeps Y autoscaling in
  // force, so Y may still fit itself to the part now in view. In the other cases the autoscale
  // switches of the three axes are off while drawing.
  const bool xOnly = (partId == kPartXScale || partId == kPartChartScrollBar) &&
                     (chart || g->kind == kGraphKindWaveformRows || g->kind == kGraphKindWaveformColumns);
  g->ddo.hdr.flags &= ~(xOnly ? uInt32(kGraphAutoscaleX) : kAutoscaleXYZ);
  g->ddo.hdr.flags |= kGraphFullChartDraw | kGraphTracking;
  DrawCursorLabels(heap, graph);
  // Cursors locked to plots are brought up to date first, so the plots are drawn with cursors that
  // fit the new range.
  UpdateLockedCursors(heap, graph, data, noDraw, invalOnly);
  if (!noDraw) {
    if (RedrawPlots(heap, graph, data) & kPlotDrawInvalidated) {
      if (WindowRef w = PanelWindow(heap); w != nullptr) WUpdate(w);
    }
    if (invalScrollBar && chart) {
      if (const ObjID bar = OFindPart(heap, graph, kPartChartScrollBar, 0); bar != 0) (void)OInval(heap, bar, 1);
    }
  }
  // The user's autoscale switches come back, and just these bits: the full-draw flag set above is
  // not undone here.
  ObjHdr(heap, graph)->flags |= saved & kAutoscaleXYZ;
  // A drag in progress passes 0 and keeps the tracking flag for its next step; the release clears
  // it.
  if (endTracking) ObjHdr(heap, graph)->flags &= ~uInt32(kGraphTracking);
}

// Redraws an intensity graph after an attribute change. The short way at the end draws from the
// kept bitmap; it is taken when the preference keeps the bitmap, the colours are interpolated, the
// caller does not insist on a full redraw and the graph is not an intensity chart.
int32 RedrawIntensityAfterAttr(ObjHeap heap, ObjID graph, const ObjAttrRequest* request, int32 full, int32 noDraw,
                               int32 invalOnly) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return 0;
  const ObjID z = OFindPart(heap, graph, kPartZScale, 0);
  const bool intensityChart = GraphKindFamily(g->kind) == kGraphFamilyIntensityChart;
  const bool keep = gQXPrefs[kPrefKeepIntensityBitmap] != 0;
  const bool stepped = z != 0 && (ObjHdr(heap, z)->flags & kScaleNoInterpolation) != 0;
  if (intensityChart || full || !keep || stepped) {
    RedrawAfterScaleChange(heap, graph, request != nullptr ? request->replyPartId : 0, 1, 1, noDraw, invalOnly);
    return 0;
  }
  WindowRef w = PanelWindow(heap);
  if (w == nullptr) return 0;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  // Drawn without a data pointer. When the answer carries the invalidated bit, the image is then
  // copied to the window.
  if (DrawIntensityPlot(heap, graph, nullptr, 0) & kPlotDrawInvalidated) {
    g = PanelObj<GraphObject>(heap, graph);
    Handle ds = GetFPDataSpace(heap);
    // The offset is checked against the data space like the others, since the record with the
    // bitmap's rectangle is read from there.
    if (g->image != 0 && ds != nullptr && g->intensityOffset >= kDataSpaceHeaderSize &&
        g->intensityOffset <= DZGetHandleSize(ds) - int32(sizeof(IntensityRecord))) {
      IntensityRecord rec;
      std::memcpy(&rec, *ds + g->intensityOffset, sizeof rec);
      // Source and target are the same rectangle: image and window use the same coordinates for
      // the plot.
      Rect src = rec.bitmapRect, dst = rec.bitmapRect;
      (void)IDraw(ImageNumber(g->image), &src, &dst, 0, 0xFFFFFF, 0, 0xFFFFFF);
    }
  }
  WDone(saved);
  return 0;
}

// Gives the scales the values at two corner points of the plot area. Corners on one vertical or
// horizontal line enclose nothing, so a click without a drag leaves the graph as it is.
void ZoomToRect(ObjHeap heap, ObjID graph, Point a, Point b, int32 ordinal) {
  if (a.h == b.h || a.v == b.v || Graph(heap, graph) == nullptr) return;
  if (const ObjID xs = XScaleOf(heap, graph); xs != 0) {
    const int32 lo = std::min(a.h, b.h), hi = std::max(a.h, b.h);
    const Span s = PixelSpan(heap, xs);
    // An axis whose full length was chosen is left untouched. This keeps its range exactly,
    // instead of reading it back from pixels with the rounding that brings.
    if (lo != s.lo || hi != s.hi) SetRangeAtPixels(heap, xs, lo, hi);
  }
  if (const ObjID ys = YScaleOf(heap, graph, ordinal); ys != 0) {
    const ScaleMap* m = ScaleMapOf(heap, ys);
    if (m != nullptr) {
      const int16 first = m->firstPixel, last = m->lastPixel;
      // The two points may come in either order, so both ways of covering the whole axis count as
      // unchanged.
      const bool same = (a.v == first && b.v == last) || (a.v == last && b.v == first);
      if (!same) {
        // The value at the lower point goes first when the scale's first pixel is its bottom.
        if (first > last) SetRangeAtPixels(heap, ys, a.v, b.v);
        else SetRangeAtPixels(heap, ys, b.v, a.v);
      }
    }
  }
  // Tracking is left on, as this also runs in the middle of a held zoom; the mouse-up step clears
  // it.
  RedrawAfterScaleChange(heap, graph, 0, 1, 0, 0, 0);
}

// Zooms by a tenth about a point, which keeps its place on the screen. Each side moves by a tenth
// of its distance from the point: with the axis from 0 to 200 and the point at 50, the sides move
// to 5 and 185, and (50 - 5) / 180 is again a quarter.
void ZoomAtPoint(ObjHeap heap, ObjID graph, Point p, uInt32 modifiers, int32 ordinal) {
  const GraphObject* g = Graph(heap, graph);
  Rect area;
  if (g == nullptr || !PlotAreaRect(heap, graph, ordinal, &area) || !RectHasPoint(p, &area)) return;
  // Mode 6 zooms in and mode 7 out, and Shift turns either into the other.
  const bool in = (g->toolMode == 6) != Shift(modifiers);
  const ObjID xs = XScaleOf(heap, graph), ys = YScaleOf(heap, graph, ordinal);
  if (xs == 0 || ys == 0) return;
  const Span x = PixelSpan(heap, xs), y = PixelSpan(heap, ys);
  int32 sl = int32((p.h - x.lo) * 0.1), sr = int32((x.hi - p.h) * 0.1);
  int32 st = int32((p.v - y.lo) * 0.1), sb = int32((y.hi - p.v) * 0.1);
  SetCursorByIndex(in ? kCursorZoomIn : kCursorZoomOut, PanelWindow(heap));
  // Zooming out uses the same distances outwards: the example above gives -5 to 215, where 50 is
  // still a quarter of the way. ValueAtPixel accepts pixels outside the axis.
  if (!in) {
    sl = -sl;
    sr = -sr;
    st = -st;
    sb = -sb;
  }
  // Point takes v before h, so the vertical limits stand first in each corner.
  ZoomToRect(heap, graph, Point{int16(y.lo + st), int16(x.lo + sl)}, Point{int16(y.hi - sb), int16(x.hi - sr)},
             ordinal);
}

void PanGraph(ObjHeap heap, ObjID graph, int32 dh, int32 dv, int32 ordinal) {
  if ((dh == 0 && dv == 0) || Graph(heap, graph) == nullptr) return;
  if (dh != 0) {
    // The sign is turned because the paper follows the hand: dragging 5 pixels to the right must
    // show the values that lay 5 pixels further left.
    if (const ObjID xs = XScaleOf(heap, graph); xs != 0) ShiftScale(heap, xs, -dh);
  }
  if (dv != 0) {
    if (const ObjID ys = YScaleOf(heap, graph, ordinal); ys != 0) ShiftScale(heap, ys, -dv);
  }
  RedrawAfterScaleChange(heap, graph, 0, 1, 0, 0, 0);
}

// Stores the range of the X scale and of one Y scale in the plot info, for the undo item of the
// zoom menu. PanStep and ZoomStep call it at the press. There is one memory per graph, so a new
// press replaces the old one.
void SaveZoomMemory(ObjHeap heap, ObjID graph, int32 ordinal) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return;
  const ObjID xs = XScaleOf(heap, graph), ys = YScaleOf(heap, graph, ordinal);
  const ScaleMap* xm = xs != 0 ? ScaleMapOf(heap, xs) : nullptr;
  const ScaleMap* ym = ys != 0 ? ScaleMapOf(heap, ys) : nullptr;
  if (xm == nullptr || ym == nullptr) {
    (void)MG_FAILURE("SaveZoomMemory: the graph has no X or Y scale");
    return;
  }
  // The values are read at the end pixels, the same way in which a zoom sets them. All four are
  // read before the plot info is fetched.
  const double x0 = ValueAtPixel(heap, xs, xm->firstPixel), x1 = ValueAtPixel(heap, xs, xm->lastPixel);
  const double y0 = ValueAtPixel(heap, ys, ym->firstPixel), y1 = ValueAtPixel(heap, ys, ym->lastPixel);
  PlotInfo* info = InfoOf(heap, PanelObj<GraphObject>(heap, graph));
  if (info == nullptr) return;
  info->zoomX[0] = x0;
  info->zoomX[1] = x1;
  info->zoomY[0] = y0;
  info->zoomY[1] = y1;
  // With stacked plots there are several Y scales, so the one concerned is remembered and
  // RestoreZoomMemory sets that one back.
  info->zoomYScale = ordinal;
}

void RestoreZoomMemory(ObjHeap heap, ObjID graph) {
  GraphObject* g = Graph(heap, graph);
  const PlotInfo* info = g != nullptr ? InfoOf(heap, g) : nullptr;
  if (info == nullptr) return;
  // A copy, because setting a range lays the scale out anew and the plot info could have moved by
  // the second call. The memory itself is kept, so restoring twice gives the same range.
  // GraphZoomMenu offers the undo only when both saved ranges have an extent.
  const PlotInfo memory = *info;
  if (const ObjID xs = XScaleOf(heap, graph); xs != 0)
    (void)SetScaleRange(heap, xs, memory.zoomX[0], memory.zoomX[1], 1, 0);
  if (const ObjID ys = YScaleOf(heap, graph, memory.zoomYScale); ys != 0)
    (void)SetScaleRange(heap, ys, memory.zoomY[0], memory.zoomY[1], 1, 0);
  RedrawAfterScaleChange(heap, graph, 0, 1, 1, 0, 0);
}

// Scrolls the graph while a point is held outside a rectangle, or away from its middle when
// centred is set. state belongs to the caller: state[0] tells that waiting has begun, state[1]
// holds a time. The answer is 1 when the scales moved, and *shift then holds the distance.
int32 AutoScrollGraph(ObjHeap heap, ObjID graph, const Rect* r, Point p, Point* shift, int32 redraw, int32* state,
                      int32 centred) {
  if (Graph(heap, graph) == nullptr || r == nullptr || state == nullptr) return 0;
  int32 dh = 0, dv = 0;
  if (centred) {
    dh = p.h - (r->left + r->right) / 2;
    dv = p.v - (r->top + r->bottom) / 2;
  } else {
    if (p.h < r->left) dh = p.h - r->left;
    else if (p.h > r->right) dh = p.h - r->right;
    if (p.v < r->top) dv = p.v - r->top;
    else if (p.v > r->bottom) dv = p.v - r->bottom;
  }
  // Back inside: the wait is forgotten, so leaving the rectangle again begins with the long delay.
  if (dh == 0 && dv == 0) {
    if (shift != nullptr) *shift = Point{0, 0};
    state[0] = 0;
    return 0;
  }
  const uInt32 now = TickIntervalNow();
  const int32 interval = TrackTimeoutMs();
  if (state[0] == 0) {
    // The first step waits three intervals.
    state[0] = 1;
    // A time in the future is stored, so the test below holds the first step back longer than the
    // later ones. With an interval of 100 and a start at 1000 it stores 1300, and the first step
    // comes at 1400.
    state[1] = int32(now + 3 * uInt32(interval));
    return 0;
  }
  // The signed difference is negative while the stored time lies ahead, and it stays right when
  // the tick count wraps around.
  if (int32(now - uInt32(state[1])) < interval) return 0;
  const ObjID xs = XScaleOf(heap, graph), ys = YScaleOf(heap, graph, 0);
  if (xs == 0 || ys == 0) {
    (void)MG_FAILURE("AutoScrollGraph: the graph has no X or Y scale");
    return 0;
  }
  // From here on the steps follow one interval apart.
  state[1] = int32(now);
  if (dh != 0) ShiftScale(heap, xs, dh);
  if (dv != 0) ShiftScale(heap, ys, dv);
  if (shift != nullptr) *shift = Point{int16(dv), int16(dh)};
  if (redraw) RedrawAfterScaleChange(heap, graph, 0, 1, 0, 0, 0);
  return 1;
}

// Unpacks one tracking event, with the point in the first data word and the modifiers in the
// third, and passes it to the tool's step function. The mode is read for each event from the graph
// and not kept from the press.
uInt32 GraphToolDrag(ObjHeap heap, ObjID graph, ObjReply* record) {
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || record == nullptr) return 0;
  const int16 mode = g->toolMode;
  const int32 phase = record->key.event.code;
  Point p;
  std::memcpy(&p, &record->key.event.data[0], sizeof p);
  const uInt32 modifiers = record->key.event.data[2];
  if (mode == 1) return PanStep(heap, graph, phase, p, modifiers, record->ordinal);
  if (mode >= 2 && mode <= 7) return ZoomStep(heap, graph, mode, phase, p, modifiers, record->ordinal);
  DbgPrintf("stdgraph: tool mode %d drags nothing", int(mode));
  return 0;
}

// Carries out what the event method prepared. The frame after the graph's holds one of the graph's
// sub-commands or names a part; sub-commands go to their functions, and the rest goes to
// GraphOperateParts.
uInt32 GraphODoitMethod(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* record) {
  // The path's end is tested before frame[1] is read, since behind the last frame there is nothing
  // to read. Zero then leads to the default case.
  const int32 sub = frame != nullptr && frame->state != kPathEnd ? int32(frame[1].kind) : 0;
  switch (sub) {
    case kGraphSubLegendChoice: {
      const int32 row = int32(frame[1].index);
      if (command == kCmdOwnChange) {
        // Item in the upper 16 bits and menu in the lower, as LegendEvent packed them.
        const uInt32 argument = frame[1].state;
        return GraphLegendChoice(heap, graph, row, int32(argument & 0xFFFF), int32(argument >> 16));
      }
      return command == kCmdColor && record != nullptr ? GraphPlotColor(heap, graph, row, &record->color) : 0;
    }
    case kGraphSubCursorColor: return GraphCursorColor(heap, graph, command, record);
    case kGraphSubCursorDrag: return DragGraphCursor(heap, graph, frame, command, record, 0);
    case kGraphSubToolDrag: return command == kCmdTrack ? GraphToolDrag(heap, graph, record) : 0;
    // Another sub-command's frame names no part for the data display object's walk.
    default: return sub < 0 ? 0 : GraphOperateParts(heap, graph, frame, command, record);
  }
}

// Lets the data display object find the part first and then refines the answer for plot areas and
// the legend. A base answer of 0 means that the event was not for this graph, and it is passed on
// unchanged.
int32 GraphOEventMethod(ObjHeap heap, ObjID graph, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  const int32 base = DDOOEventMethod(heap, graph, event, frame, reply);
  if (base == 0 || Graph(heap, graph) == nullptr || event == nullptr || frame == nullptr) return base;
  switch (reply->partId) {
    case kPlotArea: return PlotAreaEvent(heap, graph, event, frame, reply, base);
    case kPartLegend: return LegendEvent(heap, graph, event, frame, reply, base);
    case kPartXUnitLabel:
    case kPartYUnitLabel:
    case kPartZUnitLabel: {
      // When typing starts in a unit label its present text is saved. GraphOperateParts frees that
      // copy once the new text has been committed.
      if (base != kCmdText) return base;
      const ObjID part = OFindPart(heap, graph, reply->partId, reply->ordinal);
      if (part == 0) {
        (void)MG_FAILURE("GraphOEventMethod: the unit label is missing");
        return base;
      }
      SavePartText(heap, part);
      return base;
    }
    default: return base;
  }
}

}  // extern "C"

// ---- The pop-up menu ----

namespace {

// Commands of the graph's items: their texts' entries in the pop-up string list.
enum GraphPopupCommand : int32 {
  kPopScrollbar = 21,
  kPopDigitalDisplay = 28,
  kPopUpdateMode = 105,
  kPopXScale = 107,
  kPopYScale = 108,
  kPopLegend = 119,
  kPopPalette = 127,
  kPopAutoscaleX = 150,
  kPopAutoscaleY = 151,
  kPopAutoscaleZ = 152,
  kPopZScale = 153,
  kPopClearGraph = 155,
  kPopClearChart = 156,
  kPopUnitLabel = 173,
  kPopInterpolateColor = 184,
  kPopCursorDisplay = 187,
  kPopShow = 190,
  kPopIgnoreColorArray = 210,
};
constexpr int32 kPanelPopupMenuID = 64, kShowMenuID = 82;
constexpr int32 kUpdateModeMenuID = 43;
constexpr uInt32 kGraphModified = 0x80000100;
// Popup results: the parts' layout changed; the cursor display cannot be shown; an update is due.
constexpr uInt32 kPopRelayout = 0x80, kPopNoCursorDisplay = 0x10, kPopUpdateDue = 0x20000;

// Appends an item of the level to the menu: its position, 0 when none was added.
int32 AddGraphItem(MenuHandle menu, int32 level, int32 command, bool enabled = true, bool checked = false) {
  // Sets the item's enabling and check mark right after adding it, as the position is known only
  // then. With no menu or no position nothing is marked.
  if (menu == nullptr) return 0;
  uInt8 text[256];
  GetPopupString(command, text);
  const int32 at = AddMenuItemRecord(uInt32(level), menu, text, command, -1);
  if (at > 0 && !enabled) MDisableItem(menu, at);
  if (at > 0 && checked) MCheckItem(menu, at, 1);
  return at;
}

// PartsAllHidden answers nonzero when no part of the id can be seen, so this is true as soon as
// one is shown. For a missing part HasPart is the test to use.
bool AnyShown(ObjHeap heap, ObjID graph, int32 id) { return PartsAllHidden(heap, graph, id) == 0; }
bool HasPart(ObjHeap heap, ObjID graph, int32 id) { return OFindPart(heap, graph, id, 0) != 0; }
uInt32 PartFlags(ObjHeap heap, ObjID part) {
  return ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, part)->flags : 0;
}
// The counterpart of the switch in SetChartUpdateMode: kind to menu item, the same numbers for
// plain and intensity charts. Zero for a graph that is no chart, which checks no item.
int32 UpdateModeItem(int16 kind) {
  switch (kind) {
    case kGraphKindChartStrip:
    case kGraphKindIntensityChartStrip: return 1;
    case kGraphKindChartPage:
    case kGraphKindIntensityChartPage: return 2;
    case kGraphKindChartWrap:
    case kGraphKindIntensityChartWrap: return 3;
    default: return 0;
  }
}

// Adds the graph's items to the pop-up menu and to its Show submenu according to the kind and the
// present state. Nothing is stored about the choice: CarryOutGraphPopup looks the state up again
// when a command comes back.
void BuildGraphPopup(ObjHeap heap, ObjID graph, const ObjReply* reply, int32 level) {
  const GraphObject* g = Graph(heap, graph);
  const int16 kind = g->kind;
  const uInt32 flags = g->ddo.hdr.flags;
  const bool chart = GraphKindIsChart(kind), intensity = GraphKindHasIntensity(kind);
  // Selector 1 uses the run menu, where the Show submenu has to be emptied and attached again for
  // this click. For the other selector the items go into the panel's menu.
  const bool operation1 = reply->popup.selector == 1;
  MenuHandle main = GetMenuByID(operation1 ? kRunPopupMenuID : kPanelPopupMenuID);
  MenuHandle show = GetMenuByID(kShowMenuID);
  if (main == nullptr) return;
  if (operation1 && show != nullptr) {
    MDeleteAllItems(show);
    if (const int32 at = AddGraphItem(main, level, kPopShow); at > 0) (void)AddMenuOwner(uInt32(level), show, main, at);
  }
  (void)AddMenuItemRecord(uInt32(level), main, nullptr, 0, -1);
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  // In retrieval mode the graph shows a stored record, and the clear item for graphs is then
  // disabled.
  const bool retrieving = vi != nullptr && *vi != nullptr && ((*vi)->state & kVIStateRetrieval);
  if (chart) (void)AddGraphItem(main, level, kPopClearChart);
  else (void)AddGraphItem(main, level, kPopClearGraph, !retrieving);
  (void)AddGraphItem(main, level, kPopAutoscaleX, true, (flags & kGraphAutoscaleX) != 0);
  (void)AddGraphItem(main, level, kPopAutoscaleY, true, (flags & kGraphAutoscaleY) != 0);
  if (intensity) {
    // The two Z items read the colour scale's own flags. The interpolation item is checked when
    // kScaleNoInterpolation is off, as the flag states the opposite of the text.
    const uInt32 z = PartFlags(heap, OFindPart(heap, graph, kPartZScale, 0));
    (void)AddGraphItem(main, level, kPopAutoscaleZ, true, (flags & kGraphAutoscaleZ) != 0);
    (void)AddGraphItem(main, level, kPopIgnoreColorArray, true, (z & kScaleOwnerColorTable) != 0);
    (void)AddGraphItem(main, level, kPopInterpolateColor, true, (z & kScaleNoInterpolation) == 0);
  }
  if (!chart) {
    (void)AddGraphItem(main, level, kPopSmoothUpdates, true, (flags & kGraphSmoothUpdates) != 0);
  } else if (MenuHandle modes = GetMenuByID(kUpdateModeMenuID)) {
    if (const int32 at = AddGraphItem(main, level, kPopUpdateMode); at > 0) {
      // The submenu is shared by the charts, so each item is set or cleared and the mark of
      // another chart does not remain.
      for (int32 k = 1; k <= MCountItems(modes); ++k) MCheckItem(modes, k, k == UpdateModeItem(kind) ? 1 : 0);
      (void)AddMenuOwner(uInt32(level), modes, main, at);
    }
  }
  if (show == nullptr) return;
  if (!intensity) (void)AddGraphItem(show, level, kPopLegend, true, AnyShown(heap, graph, kPartLegend));
  (void)AddGraphItem(show, level, kPopPalette, true, AnyShown(heap, graph, kPartGraphPalette));
  if (!chart) {
    // A graph without a cursor list can still show the item in the panel's menu, whereas the run
    // menu disables it.
    const bool has = HasPart(heap, graph, kPartCursorList);
    (void)AddGraphItem(show, level, kPopCursorDisplay, has || !operation1, AnyShown(heap, graph, kPartCursorList));
  } else {
    if (!intensity)
      (void)AddGraphItem(show, level, kPopDigitalDisplay, HasPart(heap, graph, kPartValueDisplay),
                         AnyShown(heap, graph, kPartValueDisplay));
    (void)AddGraphItem(show, level, kPopScrollbar, true, AnyShown(heap, graph, kPartChartScrollBar));
  }
  static constexpr struct {
    int32 command, part;
  } kScaleItems[] = {{kPopXScale, kPartXScale}, {kPopYScale, kPartYScale}, {kPopZScale, kPartZScale}};
  for (const auto& s : kScaleItems) {
    // The scale of ordinal 0 stands for its axis: its presence decides about the item and its
    // visibility about the mark.
    const ObjID scale = OFindPart(heap, graph, s.part, 0);
    if (scale != 0) (void)AddGraphItem(show, level, s.command, true, Shown(heap, scale));
  }
  const bool anyLabel = HasPart(heap, graph, kPartXUnitLabel) || HasPart(heap, graph, kPartYUnitLabel) ||
                        HasPart(heap, graph, kPartZUnitLabel);
  const bool labelShown = AnyShown(heap, graph, kPartXUnitLabel) || AnyShown(heap, graph, kPartYUnitLabel) ||
                          AnyShown(heap, graph, kPartZUnitLabel);
  (void)AddGraphItem(show, level, kPopUnitLabel, anyLabel, labelShown);
}

// The colour scale's range from the first to the last entry of its colour array; an empty or
// unreadable array leaves the range as it is.
void SpanColorArray(ObjHeap heap, ObjID zs) {
  const ScaleMap* map = ScaleMapOf(heap, zs);
  if (map == nullptr || map->markers == nullptr || *map->markers == nullptr) return;
  // CountInHandle also answers -1 for a count the handle cannot hold, so the read of the last
  // marker below stays within the handle.
  const int32 n = CountInHandle(map->markers, int32(sizeof(ScaleMarker)));
  if (n < 1) return;
  ScaleMarker first, last;
  std::memcpy(&first, *map->markers + 4, sizeof first);
  // The first and last entries are taken by position behind the 4-byte count; the array is not
  // searched for its extremes.
  std::memcpy(&last, *map->markers + 4 + (n - 1) * int32(sizeof(ScaleMarker)), sizeof last);
  (void)SetScaleRange(heap, zs, first.value, last.value, 1, 0);
}

void RebuildColorTable(ObjHeap heap, ObjID graph, ObjID zs) {
  // With kScaleOwnerColorTable set, the table is not made from the scale's markers, so building it
  // here would overwrite the colours in use.
  if (PartFlags(heap, zs) & kScaleOwnerColorTable) return;
  if (BuildIntensityColorTable(heap, Graph(heap, graph)->intensityOffset, zs) != kNoErr)
    DbgPrintf("GraphOPopupMethod: the colour table could not be built");
}

void* GraphValue(ObjHeap heap, ObjID graph, int32 selector) {
  return reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, graph, 0, selector, nullptr))));
}

// Shows or hides every part of each id; the click no longer names a part.
uInt32 TogglePartsShown(ObjHeap heap, ObjID graph, ObjReply* reply, std::initializer_list<int32> ids, bool show) {
  // The part id in the reply is cleared as well, because the part clicked may just have been
  // hidden and must not be acted on afterwards.
  for (int32 id : ids) (void)SetPartsVisible(heap, graph, id, show ? 1 : 0);
  reply->partId = 0;
  reply->ordinal = 0;
  return kPopRelayout;
}

// Carries out a chosen item, usually by turning the present state round. The result uses the bits
// GraphOPopupMethod looks at: the update bit from the drawing calls and kPopRelayout from the show
// and hide commands.
uInt32 CarryOutGraphPopup(ObjHeap heap, ObjID graph, ObjReply* reply) {
  const int32 command = reply->popup.chosenItem;
  void* value = GraphValue(heap, graph, kGetDataDisplay);
  // Looks the graph up at each use, since the calls between the uses may move objects in the heap.
  const auto obj = [&]() -> GraphObject* { return Graph(heap, graph); };
  const ObjID zs = OFindPart(heap, graph, kPartZScale, 0);
  // Turns one autoscale bit round and has the axis's buttons redrawn. The plots are drawn only
  // when it was switched on; switching off keeps the range reached so far, so there is nothing new
  // to show.
  const auto autoscale = [&](uInt32 bit, std::initializer_list<int32> buttons) -> uInt32 {
    obj()->ddo.hdr.flags ^= bit;
    for (int32 id : buttons)
      if (const ObjID p = OFindPart(heap, graph, id, 0)) (void)OInval(heap, p, 0);
    return (Graph(heap, graph)->ddo.hdr.flags & bit) ? RedrawPlots(heap, graph, value) : 0;
  };
  switch (command) {
    case kPopClearGraph:
    case kPopClearChart: ClearGraphData(heap, graph, value); return 0;
    case kPopAutoscaleX: return autoscale(kGraphAutoscaleX, {kPartAutoscaleXOnce, kPartAutoscaleXLock});
    case kPopAutoscaleY: return autoscale(kGraphAutoscaleY, {kPartAutoscaleYOnce, kPartAutoscaleYLock});
    case kPopAutoscaleZ: return autoscale(kGraphAutoscaleZ, {});
    case kPopSmoothUpdates: obj()->ddo.hdr.flags ^= kGraphSmoothUpdates; return 0;
    case kPopInterpolateColor: {
      if (zs == 0) return 0;
      ObjHdr(heap, zs)->flags ^= kScaleNoInterpolation;
      obj()->ddo.hdr.flags |= kGraphFullChartDraw;
      if (const ObjID ramp = OFindPart(heap, zs, kPartZRamp, 0); ramp != 0) {
        WindowRef w = PanelWindow(heap);
        // With something lying over the ramp, or without a window, the ramp is left to the next
        // update. Otherwise it is drawn at once, between WSetup and WDone.
        if ((PartFlags(heap, ramp) & kObjOverlapped) || w == nullptr) {
          (void)OInval(heap, ramp, 0);
        } else {
          WindowRec** saved = nullptr;
          WSetup(w, &saved);
          (void)DrawColorRamp(heap, zs, ramp);
          WDone(saved);
        }
      }
      // The colour table depends on whether colours are interpolated, so it is rebuilt after the
      // flag was turned round and before the plots use it.
      RebuildColorTable(heap, graph, zs);
      return RedrawPlots(heap, graph, GraphValue(heap, graph, kGetDataValue));
    }
    case kPopIgnoreColorArray: {
      if (zs == 0) return 0;
      ObjHdr(heap, zs)->flags ^= kScaleOwnerColorTable;
      obj()->ddo.hdr.flags |= kGraphFullChartDraw;
      // The scale's own colours count again: first the range is spread over its colour array, then
      // the table is built from that range. RebuildColorTable would return at once while the flag
      // is still set.
      if (!(ObjHdr(heap, zs)->flags & kScaleOwnerColorTable)) {
        SpanColorArray(heap, zs);
        RebuildColorTable(heap, graph, zs);
      }
      (void)OInval(heap, zs, 0);
      return RedrawPlots(heap, graph, GraphValue(heap, graph, kGetDataValue));
    }
    case kPopLegend:
      return TogglePartsShown(heap, graph, reply, {kPartLegend}, !AnyShown(heap, graph, kPartLegend));
    case kPopPalette: {
      // SetPaletteVisible reads the wanted state from the top bit of a word, so the opposite of
      // the present state is packed that way.
      const int16 shown = AnyShown(heap, graph, kPartGraphPalette) ? 0 : int16(0x8000);
      reply->partId = 0;
      reply->ordinal = 0;
      return SetPaletteVisible(heap, graph, &shown);
    }
    case kPopCursorDisplay:
      if (!HasPart(heap, graph, kPartCursorList) && !AnyShown(heap, graph, kPartCursorList)) return kPopNoCursorDisplay;
      return TogglePartsShown(heap, graph, reply, {kPartCursorList, kPartGraphButtons},
                              !AnyShown(heap, graph, kPartCursorList));
    case kPopDigitalDisplay: {
      const bool show = !AnyShown(heap, graph, kPartValueDisplay);
      // Checked before the displays are shown, so that they meet a value type that has been looked
      // at. Hiding needs no check.
      if (show) (void)ChartCheckDataType(heap, graph, 0, 0);
      return TogglePartsShown(heap, graph, reply, {kPartValueDisplay}, show);
    }
    case kPopScrollbar:
      return TogglePartsShown(heap, graph, reply, {kPartChartScrollBar}, !AnyShown(heap, graph, kPartChartScrollBar));
    case kPopXScale:
      return TogglePartsShown(heap, graph, reply, {kPartXScale}, !AnyShown(heap, graph, kPartXScale));
    case kPopYScale:
      return TogglePartsShown(heap, graph, reply, {kPartYScale}, !AnyShown(heap, graph, kPartYScale));
    case kPopZScale:
      return TogglePartsShown(heap, graph, reply, {kPartZScale}, !AnyShown(heap, graph, kPartZScale));
    case kPopUnitLabel: {
      // The three labels act as one: if one of them is visible, the command hides them all, and
      // only when none is visible does it show them.
      const bool show = !AnyShown(heap, graph, kPartXUnitLabel) && !AnyShown(heap, graph, kPartYUnitLabel) &&
                        !AnyShown(heap, graph, kPartZUnitLabel);
      return TogglePartsShown(heap, graph, reply, {kPartXUnitLabel, kPartYUnitLabel, kPartZUnitLabel}, show);
    }
    default: return 0;
  }
}

}  // namespace

extern "C" {

// Answers the pop-up messages after the base method had its turn. Selectors 0 and 1 build menu
// items, 2 and 3 carry a chosen one out. A nonzero answer from the base method ends the matter, as
// the choice was its own.
int32 GraphOPopupMethod(ObjHeap heap, ObjID graph, ObjReply* reply) {
  if (reply == nullptr || Graph(heap, graph) == nullptr) return 0;
  if (const int32 r = DDOOPopupMethod(heap, graph, reply); r != 0) return r;
  // Each class in the chain takes a level of its own, so items added here can be told from those
  // of the base class. When carrying out, the level is 0 just for a choice that belongs to this
  // one.
  const int32 level = ++reply->popup.level;
  if (reply->popup.restriction != 0 || gTypeDefContext != 0) return 0;
  const int32 selector = reply->popup.selector;
  if (selector == 0 || selector == 1) {
    BuildGraphPopup(heap, graph, reply, level);
    return 0;
  }
  if ((selector != 2 && selector != 3) || level != 0) return 0;
  uInt32 result = 0;
  if (reply->popup.chosenMenu == kUpdateModeMenuID) {
    const uInt32 f = Graph(heap, graph)->ddo.hdr.flags;
    (void)GraphValue(heap, graph, kGetDataDisplay);
    // A hidden graph stores the mode without drawing, and one that may only be invalidated waits
    // for the update.
    result = SetChartUpdateMode(heap, graph, reply->popup.chosenItem, (f & kObjHidden) != 0, (f & kGraphInvalOnly) != 0);
  } else {
    result = CarryOutGraphPopup(heap, graph, reply);
    // Selector 2 marks the document as modified, selector 3 does not. A change of the update mode
    // above does not come this way.
    if (selector == 2) MarkDocModified(nullptr, heap, kGraphModified);
  }
  // With kPopRelayout in the result the parts' layout is still to be dealt with by the caller, so
  // the windows are not updated with the old one.
  if ((result & kPopUpdateDue) && !(result & kPopRelayout)) WUpdate(kWAllWindows);
  return int32(result);
}

}  // extern "C"

// ---- The operate method's sub-commands and part operations ----

namespace {

constexpr int32 kZoomMenuID = 91, kFormatMenuID = 70, kPrecisionMenuID = 75, kFormatKindMenuID = 76,
                kMappingMenuID = 59;
constexpr int32 kZoomUndoItem = 4, kFormatMappingItem = 3;
constexpr int32 kScaleFormatWord = 7;  // the Scale object's i16 format code in its words at 36
constexpr int32 kMenuLegendColor = 65, kMenuCommonPlots = 94;
constexpr int16 kPointStyleShown = 13;  // the marker that keeps the points of a plot without lines
constexpr uInt32 kColorChosen = 0x100, kColorFinal = 0x10000;
constexpr uInt32 kResTextCommitted = 0x40, kResLayout = 0x80, kResPartColors = 0x100, kResScaleChanged = 0x200;
constexpr uInt32 kResCursorSwitch = 0x8;
constexpr uInt32 kResLegendChoice = 0x10000;

void InvalPart(ObjHeap heap, ObjID graph, int32 id, int32 ordinal = 0) {
  if (const ObjID p = OFindPart(heap, graph, id, ordinal); p != 0) (void)OInval(heap, p, 0);
}
void InvalPressed() {
  if (gCurrTrack.heap != nullptr && gCurrTrack.object != 0) (void)OInval(gCurrTrack.heap, gCurrTrack.object, 0);
}
// The record is emptied before the button is invalidated, so the button is drawn unpressed at the
// next update, even if the mouse-up never arrives here.
void ClearPressed(ObjHeap heap, ObjID button) {
  gCurrTrack = CurrTrack{nullptr, 0, 0};
  if (button != 0) (void)OInval(heap, button, 0);
}
// The switches of the redraws: an attribute request's own, else the graph's flag bits.
void RedrawSwitches(ObjHeap heap, ObjID graph, int32 command, const ObjReply* record, int32* noDraw, int32* inval) {
  if (command == kCmdAttribute) {
    // For an attribute command the record passed as ObjReply is really an ObjAttrRequest, so the
    // cast is right only behind this test.
    const auto* req = reinterpret_cast<const ObjAttrRequest*>(record);
    *noDraw = req->hiddenOnPath != 0;
    *inval = req->greyedOnPath != 0;
    return;
  }
  const uInt32 f = Graph(heap, graph)->ddo.hdr.flags;
  *noDraw = (f & kObjHidden) != 0;
  *inval = (f & kGraphInvalOnly) != 0;
}
// Pops the menu up at the top right corner of the button after the window's update: the chosen
// menu and item (0 when none).
void PopUpAtButton(ObjHeap heap, ObjID button, MenuHandle menu, int32* menuId, int32* item) {
  *menuId = 0, *item = 0;
  // The button's pressed look waits in the window's update. It is drawn now because the menu holds
  // the program until a choice is made.
  if (WindowRef w = PanelWindow(heap); w != nullptr) WUpdate(w);
  Rect b{};
  (void)OGetBounds(heap, button, &b, 0);
  (void)MPopUpAt(menu, Point{b.top, b.right}, menuId, item, 0, 0, 0);
}
int16 ScaleFormat(ObjHeap heap, ObjID scale) { return PanelObj<ScaleObject>(heap, scale)->words36[kScaleFormatWord]; }
void SetScaleFormat(ObjHeap heap, ObjID scale, int16 code) {
  PanelObj<ScaleObject>(heap, scale)->words36[kScaleFormatWord] = code;
}

// The repeat interval of a held scroll-bar press ("trackTimeout").
uInt32 TrackInterval() {
  // A preference of 0 or less would make the repeat run without a pause, so 100 is used in its
  // place.
  const int32 t = int32(gQXPrefs[kPrefTrackTimeout]);
  return uInt32(t > 0 ? t : 100);
}

// Draws the plots from the present value and has what was merely invalidated updated at once, for
// commands whose effect is to be seen while the button is still down.
uInt32 DrawPlotsNow(ObjHeap heap, ObjID graph) {
  const uInt32 r = RedrawPlots(heap, graph, GraphValue(heap, graph, kGetDataValue));
  if (r & kPlotDrawInvalidated) WUpdate(kWAllWindows);
  return r;
}

}  // namespace

extern "C" {

// Stores a choice from the plot menu in the row's record. The numbers are the reverse of those
// LegendEvent used for its check marks. A row outside the records changes no style, but the redraw
// is asked for and the result is the same.
uInt32 GraphLegendChoice(ObjHeap heap, ObjID graph, int32 row, int32 menu, int32 item) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return 0;
  PlotInfo* info = InfoOf(heap, g);
  if (info != nullptr && row >= 0 && row < RecordsIn(info)) {
    PlotRecord* rec = RecordOf(info, row);
    switch (menu) {
      case kMenuPointStyle: rec->pointStyle = int16(item - 1); break;
      case kMenuLineStyle: rec->lineStyle = int16(item - 1); break;
      case kMenuInterpolation:
        rec->interpolation = int16(item - 1);
        // A plot with neither lines nor point markers would vanish, so taking the lines away gives
        // it a marker.
        if (rec->interpolation == 0 && rec->pointStyle == 0) rec->pointStyle = kPointStyleShown;
        break;
      case kMenuLineWidth: rec->lineWidth = int16(item - 1); break;
      case kMenuCommonPlots: SetPlotAttrIndex(rec, item - 1, kPlotAttrCommonStyle); break;
      // Items 1 to 3 give style 0 and item 4 gives style 1, matching bar + 3 in LegendEvent.
      case kMenuBarStyles: SetPlotAttrIndex(rec, std::max(0, item - 3), kPlotAttrBars); break;
      // Item 4 gives fill 3 and item 6 gives fill 4, the first plot: item 5 is the separator and
      // falls out of the count.
      case kMenuFillTo: SetPlotAttrIndex(rec, item <= 4 ? item - 1 : item - 2, kPlotAttrFill); break;
      default: break;
    }
  }
  if (OFindPart(heap, graph, kPartLegend, 0) != 0) {
    Rect sample;
    GetLegendRowRects(heap, graph, row, &sample, nullptr);
    InvalPanelRect(heap, &sample);
  }
  // A choice in the colour menu has reached GraphPlotColor already, which draws and invalidates on
  // its own. For other menus the graph is drawn whole.
  if (menu != kMenuLegendColor) {
    (void)OInval(heap, graph, 1);
    Graph(heap, graph)->ddo.hdr.flags |= kGraphFullChartDraw;
  }
  return kResLegendChoice;
}

// Gives a plot new fill and line colours while the user is still picking. Meanwhile only the
// legend's sample is redrawn; the last call, marked by kColorFinal, has the whole graph drawn.
uInt32 GraphPlotColor(ObjHeap heap, ObjID graph, int32 row, const ObjReplyColor* color) {
  GraphObject* g = Graph(heap, graph);
  PlotInfo* info = g != nullptr ? InfoOf(heap, g) : nullptr;
  if (info == nullptr || color == nullptr || row < 0 || row >= RecordsIn(info)) return 0;
  PlotRecord* rec = RecordOf(info, row);
  const bool final = (color->flags & kColorFinal) != 0;
  // The same colours can be reported repeatedly while the pointer moves. They are ignored, except
  // at the end, where the graph must still be drawn.
  if (rec->lineColor == color->background && rec->fillColor == color->foreground && !final) return 0;
  rec->fillColor = color->foreground;
  rec->lineColor = color->background;
  uInt32 result = 0;
  if (OFindPart(heap, graph, kPartLegend, 0) != 0) {
    Rect sample;
    GetLegendRowRects(heap, graph, row, &sample, nullptr);
    const ObjID area = OFindPart(heap, graph, kContentRectID, 0);
    const uInt32 back = ObjIDInUse(heap, area, int32(sizeof(CosmeticObject)))
                            ? PanelObj<CosmeticObject>(heap, area)->background
                            : kTransparent;
    // Transparent colours show as plot area 0's background in the sample, or the row waits for
    // the window's update when that is transparent too.
    const uInt32 line = rec->lineColor, fill = rec->fillColor;
    const bool seeThrough = line == kTransparent || fill == kTransparent;
    if (seeThrough && back == kTransparent) {
      InvalPanelRect(heap, &sample);
    } else if (WindowRef w = PanelWindow(heap); w != nullptr) {
      WindowRec** saved = nullptr;
      WSetup(w, &saved);
      Rect clip = sample;
      clip.left = int16(clip.left + 2);
      WSavedClip savedClip{};
      WLimitClip(&clip, &savedClip);
      // A transparent colour would leave the old sample visible through the new one, so the area's
      // background stands in for it while drawing.
      if (line == kTransparent) rec->lineColor = back;
      if (fill == kTransparent) rec->fillColor = back;
      (void)FillPlot(rec, &sample, nullptr, heap, graph, row);
      // FillPlot may have moved the data space, so the record is looked up again; the colours are
      // put back through the new address.
      info = InfoOf(heap, Graph(heap, graph));
      rec = RecordOf(info, row);
      result = uInt32(DrawPlotRecord(rec, &sample, nullptr));
      rec->lineColor = line;
      rec->fillColor = fill;
      WRestoreClip(&savedClip);
      WDone(saved);
    }
  }
  if (final) {
    (void)OInval(heap, graph, 1);
    Graph(heap, graph)->ddo.hdr.flags |= kGraphFullChartDraw;
  }
  return result | kResPartColors;
}

uInt32 GraphCursorColor(ObjHeap heap, ObjID graph, int32 command, const ObjReply* record) {
  if (command != kCmdColor || record == nullptr || Graph(heap, graph) == nullptr) return 0;
  // The colour menu also reports without a colour having been chosen; such a report changes
  // nothing.
  if (!(record->color.flags & kColorChosen)) return 0;
  const bool final = (record->color.flags & kColorFinal) != 0;
  SetCursorColor(heap, graph, record->color.foreground, final ? 1 : 0);
  if (final) Graph(heap, graph)->ddo.hdr.flags |= kGraphFullChartDraw;
  return kResPartColors;
}

// Opens the zoom tool's menu. Item i stands for tool mode i + 1, so mode 2 is checked as item 1.
// The undo item lies inside that row of numbers, and it is therefore tested first and does not
// become a tool mode.
uInt32 GraphZoomMenu(ObjHeap heap, ObjID graph, ObjID button) {
  GraphObject* g = Graph(heap, graph);
  MenuHandle menu = GetMenuByID(kZoomMenuID);
  if (g == nullptr || menu == nullptr) return 0;
  for (int32 i = 1; i <= 6; ++i) MCheckItem(menu, i, i == g->toolMode - 1 ? 1 : 0);
  const PlotInfo* info = InfoOf(heap, g);
  // A saved range with equal ends on either axis has no extent: either nothing was saved yet or it
  // cannot be shown, and the item is disabled.
  const bool undo = info != nullptr && info->zoomX[0] != info->zoomX[1] && info->zoomY[0] != info->zoomY[1];
  if (undo) MEnableItem(menu, kZoomUndoItem);
  else MDisableItem(menu, kZoomUndoItem);
  int32 menuId = 0, item = 0;
  PopUpAtButton(heap, button, menu, &menuId, &item);
  if (item == kZoomUndoItem) {
    RestoreZoomMemory(heap, graph);
    ClearPressed(heap, button);
  } else if (item >= 1 && item <= 6) {
    // After a choice of tool the pressed record stays for the release to deal with. The undo and
    // an empty choice clear it here and redraw the button.
    Graph(heap, graph)->toolMode = int16(item + 1);
  } else {
    ClearPressed(heap, button);
  }
  InvalPart(heap, graph, kPartPanTool);
  InvalPart(heap, graph, kPartStandardTool);
  return 0;
}

// Opens the menu of an axis's format button with its submenus for precision, format kind and
// mapping, and applies a change to the scale. A change of Y is applied to the other Y scales too,
// so stacked plots keep one format.
uInt32 GraphFormatMenu(ObjHeap heap, ObjID graph, ObjID button, int32 command, const ObjReply* record) {
  const int32 partId = ObjHdr(heap, button)->partId;
  const bool x = partId == kPartXFormatButton;
  const ObjID scale = OFindPart(heap, graph, x ? kPartXScale : kPartYScale, 0);
  MenuHandle menu = GetMenuByID(kFormatMenuID), precisions = GetMenuByID(kPrecisionMenuID),
             kinds = GetMenuByID(kFormatKindMenuID), mappings = GetMenuByID(kMappingMenuID);
  if (scale == 0 || ScaleMapOf(heap, scale) == nullptr || menu == nullptr || precisions == nullptr ||
      kinds == nullptr || mappings == nullptr) {
    ClearPressed(heap, button);
    return 0;
  }
  int16 code = ScaleFormat(heap, scale);
  // A stored code of no kind checks nothing; any choice then writes a code of its own kind.
  uInt16 kind = 0, precision = 0;
  const bool known = FormatCodeToKind(code, &kind, &precision) != 0;
  // For a code of no kind, -1 is used for both, which equals no item's number. Nothing is checked,
  // and each choice then counts as a change.
  const int32 k = known ? kind : -1, q = known ? precision : -1;
  for (int32 i = 1; i <= MCountItems(precisions); ++i) MCheckItem(precisions, i, i == q + 1 ? 1 : 0);
  for (int32 i = 1; i <= MCountItems(kinds); ++i) MCheckItem(kinds, i, i == k + 1 ? 1 : 0);
  const bool valueScale = IsValueScale(heap, scale) != 0;
  const int16 mapping = ScaleMapOf(heap, scale)->kind;
  if (valueScale) {
    MEnableItem(menu, kFormatMappingItem);
    MCheckItem(mappings, 1, mapping == 0 ? 1 : 0);
    MCheckItem(mappings, 2, mapping != 0 ? 1 : 0);
  } else {
    MDisableItem(menu, kFormatMappingItem);
  }
  int32 menuId = 0, item = 0;
  PopUpAtButton(heap, button, menu, &menuId, &item);
  bool formatChanged = false, mappingChanged = false;
  // Items count from 1 and precisions from 0. Choosing the one already in force changes nothing
  // and saves the redraw.
  if (menuId == kPrecisionMenuID && item >= 1 && item - 1 != q) {
    uInt16 c = uInt16(code);
    // A known code keeps its kind and takes the new precision. An unknown one has no kind to keep
    // and becomes kind 0 with the chosen precision.
    if (known) code = FormatCodeWithPrecision(item - 1, code);
    else if (KindToFormatCode(&c, 0, int16(item - 1)) != 0) code = int16(c);
    formatChanged = true;
  } else if (menuId == kFormatKindMenuID && item >= 1 && item - 1 != k) {
    uInt16 c = uInt16(code);
    if (KindToFormatCode(&c, int16(item - 1), int16(known ? q : 0)) != 0) {
      code = int16(c);
      formatChanged = true;
    } else {
      (void)MG_FAILURE("GraphFormatMenu: the format kind has no code");
    }
  } else if (menuId == kMappingMenuID && valueScale && item >= 1 && (item == 1) != (mapping == 0)) {
    mappingChanged = true;
  }
  if (formatChanged || mappingChanged) {
    int32 noDraw = 0, inval = 0;
    RedrawSwitches(heap, graph, command, record, &noDraw, &inval);
    const int16 newMapping = item == 1 ? 0 : 1;
    // A new format can change the width of the labels and with it the scale's bounds. The area is
    // therefore invalidated before and after, so that neither the old labels nor the new ones are
    // left out of the update.
    const auto apply = [&](ObjID s, bool own) {
      if (own) (void)OInval(heap, s, 0);
      Rect before = ObjHdr(heap, s)->bounds;
      if (!own) InvalPanelRect(heap, &before);
      if (formatChanged) SetScaleFormat(heap, s, code);
      if (mappingChanged) ScaleMapOf(heap, s)->kind = newMapping;
      (void)SetScaleValue(heap, s, -2, 0.0, nullptr);
      (void)RecalcScaleLayout(heap, s);
      if (own) (void)OInval(heap, s, 0);
      Rect after = ObjHdr(heap, s)->bounds;
      if (!own) InvalPanelRect(heap, &after);
    };
    apply(scale, true);
    const GraphObject* g = Graph(heap, graph);
    // A Y change redraws the plots in each case. An X change of format needs it only when the X
    // grid is visible, a change of mapping always, as the points then lie elsewhere.
    bool redraw = !x || mappingChanged || (formatChanged && (x ? g->xGridColor : g->yGridColor) != kTransparent);
    if (!x) {
      // Starts at 1, as scale 0 has been done above. Ordinals without a scale are passed over.
      for (int32 n = 1, count = CountGraphPlots(heap, graph); n < count; ++n) {
        const ObjID other = OFindPart(heap, graph, kPartYScale, n);
        if (other == 0 || ScaleMapOf(heap, other) == nullptr) continue;
        apply(other, false);
        redraw = true;
      }
    }
    if (redraw) (void)RedrawAfterScaleChange(heap, graph, 0, 0, 1, noDraw, inval);
  }
  ClearPressed(heap, button);
  return 0;
}

}  // extern "C"

namespace {

// Plots drawn once with only the part's own autoscale switch on, for a press on an autoscale
// button; the flags kept for the release.
uInt32 AutoscaleOnce(ObjHeap heap, ObjID graph, uInt32 bit) {
  // Starts the press of an autoscale-once button: the plots are drawn with this axis alone free to
  // scale, and the bit stays on until the release. With X autoscaling off beforehand, the press
  // turns it on and ReleasePaletteButton turns it off again, while the range found remains.
  GraphObject* g = Graph(heap, graph);
  const uInt32 saved = g->ddo.hdr.flags;
  g->ddo.hdr.flags = (saved & ~(kGraphAutoscaleX | kGraphAutoscaleY)) | bit | kGraphTracking;
  const uInt32 r = DrawPlotsNow(heap, graph);
  Graph(heap, graph)->ddo.hdr.flags = saved | bit;
  // Stored after drawing, as the last step of the press. GraphPaletteButtonState reads it for the
  // lock button and ReleasePaletteButton for the flags to restore.
  gCurrTrack.state = saved;
  return r;
}

// Acts on the mouse-down of a palette button. The once-buttons leave something to undo at the
// release; the locks and tools take effect for good, and the zoom and format buttons run their
// menus to the end here.
uInt32 PressPaletteButton(ObjHeap heap, ObjID graph, int32 partId, ObjID button, int32 command,
                          const ObjReply* record) {
  InvalPressed();
  (void)GraphValue(heap, graph, kGetDataValue);
  GraphObject* g = Graph(heap, graph);
  switch (partId) {
    case kPartAutoscaleXOnce: return AutoscaleOnce(heap, graph, kGraphAutoscaleX);
    case kPartAutoscaleYOnce: return AutoscaleOnce(heap, graph, kGraphAutoscaleY);
    case kPartAutoscaleXLock:
      InvalPart(heap, graph, kPartAutoscaleXOnce);
      // Turning the lock on draws the plots with the axis scaled. Turning it off keeps the range,
      // so there is nothing to draw.
      g->ddo.hdr.flags ^= kGraphAutoscaleX;
      return (g->ddo.hdr.flags & kGraphAutoscaleX) ? DrawPlotsNow(heap, graph) : 0;
    case kPartAutoscaleYLock: {
      InvalPart(heap, graph, kPartAutoscaleYOnce);
      g->ddo.hdr.flags ^= kGraphAutoscaleY;
      if (!(g->ddo.hdr.flags & kGraphAutoscaleY)) return 0;
      // Tracking is set for this one drawing and taken away directly after it, on a graph pointer
      // fetched again.
      g->ddo.hdr.flags |= kGraphTracking;
      const uInt32 r = DrawPlotsNow(heap, graph);
      Graph(heap, graph)->ddo.hdr.flags &= ~kGraphTracking;
      return r;
    }
    case kPartPanTool:
      // Just one tool can be on, so the other two buttons are invalidated to lose their pressed
      // look. The button pressed was invalidated above.
      g->toolMode = 1;
      InvalPart(heap, graph, kPartZoomTool);
      InvalPart(heap, graph, kPartStandardTool);
      return 0;
    case kPartStandardTool:
      g->toolMode = 0;
      InvalPart(heap, graph, kPartZoomTool);
      InvalPart(heap, graph, kPartPanTool);
      return 0;
    case kPartZoomTool: return GraphZoomMenu(heap, graph, button);
    case kPartXFormatButton:
    case kPartYFormatButton: return GraphFormatMenu(heap, graph, button, command, record);
    default: return 0;
  }
}

void ReleasePaletteButton(ObjHeap heap, ObjID graph, int32 partId) {
  // Read before anything else touches the track record. The word holds saved flags just for the
  // once-buttons, so it is written back for those two alone; for the other buttons it means
  // nothing here.
  const uInt32 saved = gCurrTrack.state;
  InvalPressed();
  if (partId == kPartAutoscaleXOnce || partId == kPartAutoscaleYOnce) Graph(heap, graph)->ddo.hdr.flags = saved;
}

// The unit labels' scales: X, Y (of the label's ordinal) and the colour scale.
int32 UnitLabelScale(int32 partId) {
  switch (partId) {
    case kPartXUnitLabel: return kPartXScale;
    case kPartYUnitLabel: return kPartYScale;
    case kPartZUnitLabel: return kPartZScale;
    default: return 0;
  }
}

}  // namespace

extern "C" {

// Turns a scroll bar code into a new position. Even and odd codes go back and forward; Shift makes
// the line steps an eighth of the page, so with a page of 100 at position 50, code 2 gives 49, or
// 38 with Shift. The result is not below 0, and no upper limit is applied.
int32 ChartScrollStep(int32 code, int32 position, int32 page, int32 shift) {
  int32 n = position;
  switch (code) {
    case 0:
    case 1: break;
    case 2:
    // For pages under 8 an eighth would be 0 and the bar would not move, so Shift has no effect
    // there.
    case 4: n = shift && page >= 8 ? position - (page >> 3) : position - 1; break;
    case 3:
    case 5: n = shift && page >= 8 ? position + (page >> 3) : position + 1; break;
    case 6:
    case 8: n = position - std::max(page, 2) - 1; break;
    case 7:
    case 9: n = position + std::max(page, 2) - 1; break;
    default:
      // Without a fixed meaning the code must be that of a dragged thumb, with bit 31 set and the
      // position in the low 30 bits: 0x80000064 means position 100. Another value is reported and
      // the position kept.
      if (!(uInt32(code) & 0x80000000u)) {
        (void)MG_FAILURE("ChartScrollStep: a thumb code without its drag bit");
        return position;
      }
      n = int32(uInt32(code) & 0x3FFFFFFFu);
      break;
  }
  return std::max(n, 0);
}

// Handles one tracking event on a chart's scroll bar: it asks the bar which part is held, works
// out the new position and moves the X scale by the difference. The positions count from the
// oldest point still in the ring, the scale from the first point ever added.
uInt32 GraphScrollBar(ObjHeap heap, ObjID graph, ObjID bar, int32 command, ObjReply* record) {
  GraphObject* g = Graph(heap, graph);
  if (g == nullptr || !ChartKindHasHistory(g->kind) || !ObjIDInUse(heap, bar, int32(sizeof(CosmeticObject)))) return 0;
  const int32 phase = record->key.event.code;
  // The press acts at once and restarts the interval clock. Moves and idle events then pass only
  // once per interval, while the release is let through without waiting.
  if (phase == weMouseDown) {
    g->ddo.hdr.flags |= kGraphTracking;
    (void)CheckTickInterval(0, 0);
  } else if ((phase == weMouseMove || phase == weMouseIdle) && !CheckTickInterval(0, TrackInterval())) {
    return 0;
  }
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  ScaleMap* map = xs != 0 ? ScaleMapOf(heap, xs) : nullptr;
  Handle ds = GetFPDataSpace(heap);
  if (map == nullptr || ds == nullptr || g->historyOffset < kDataSpaceHeaderSize ||
      g->historyOffset > DZGetHandleSize(ds) - int32(sizeof(ChartHistory)))
    return 0;
  const double a = map->firstValue, b = map->lastValue;
  const double span = std::fabs(b - a);
  // The page is an int32, so spans beyond it, or not finite, end the event before the conversion.
  if (!std::isfinite(span) || span >= 2e9) return 0;
  const int32 page = int32(span) + 1;
  ChartHistory h;
  std::memcpy(&h, *ds + g->historyOffset, sizeof h);
  int32 capacity = 0;
  if (h.buffer != nullptr && DZGetHandleSize(h.buffer) >= 4) std::memcpy(&capacity, *h.buffer, 4);
  // With a total of 1500 and room for 1024 the oldest point held is number 476, so a scale from
  // 500 to 599 stands at position 24. The clamp below keeps the position within the 30 bits a
  // thumb code can carry.
  const int32 oldest = std::max(0, h.total - capacity);
  const int32 position = int32(std::clamp<int64>(RoundToInt64(std::min(a, b)), -0x3FFFFFFF, 0x3FFFFFFF)) - oldest;
  Point where;
  std::memcpy(&where, &record->key.event.data[0], sizeof where);
  CosmeticObject* c = PanelObj<CosmeticObject>(heap, bar);
  const Rect r = c->hdr.bounds;
  RGBColor arrow = c->foreground, back = c->background;
  WindowRef w = PanelWindow(heap);
  if (w == nullptr) return 0;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  const int32 code = ScrollTrackThumb(&r, where, phase, position, page, capacity, &arrow, &back, 0);
  WDone(saved);
  const bool shift = (record->key.event.data[2] & wmShift) != 0;
  const int32 n = ChartScrollStep(code, position, page, shift);
  if (n != position) {
    // The old minus the new position, subtracted from both ends: going from 24 to 25 gives d = -1
    // and the range 501 to 600. Both ends move alike, so span and direction are kept.
    const double d = double(position) - double(n);
    int32 noDraw = 0, inval = 0;
    RedrawSwitches(heap, graph, command, record, &noDraw, &inval);
    (void)RecalcScaleLayout(heap, xs);
    (void)SetScaleRange(heap, xs, a - d, b - d, 1, 0);
    (void)RedrawAfterScaleChange(heap, graph, kPartChartScrollBar, 0, 0, noDraw, inval);
  }
  // Code 0 means that no part of the bar is held any more, which ends the tracking begun at the
  // press.
  if (code == 0) Graph(heap, graph)->ddo.hdr.flags &= ~kGraphTracking;
  return 0;
}

// Runs the data display object's own handling and then adds what a graph needs: palette buttons,
// the scroll bar, unit labels, cursor parts, and the redraws that follow a changed scale or
// colour. Bits of the base result r tell what changed and are passed on with the graph's own
// added.
uInt32 GraphOperateParts(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* record) {
  uInt32 r = DDOODoitMethod(heap, graph, frame, command, record);
  // The base method can run long and reach other code, so the graph is checked again before its
  // parts are touched.
  if (record == nullptr || Graph(heap, graph) == nullptr) return r;
  const int32 partId = record->partId;
  if (command == kCmdTrack) {
    const int32 phase = record->key.event.code;
    const bool release = phase == weMouseUp || phase == weTrackEnd;
    // The button is up, so the result must not ask for further events, whatever the part's own
    // method answered.
    if (release) r &= ~uInt32(kResGoOn);
    if (IsPaletteButton(partId)) {
      const ObjID button = OFindPart(heap, graph, partId, record->ordinal);
      if (phase == weMouseDown && button != 0) r |= PressPaletteButton(heap, graph, partId, button, command, record);
      else if (release && partId != kPartAutoscaleXLock && partId != kPartAutoscaleYLock)
        ReleasePaletteButton(heap, graph, partId);
    } else if (partId == kPartChartScrollBar) {
      // A scroll bar stored in a graph that keeps no history is not operated.
      r |= GraphScrollBar(heap, graph, OFindPart(heap, graph, kPartChartScrollBar, record->ordinal), command, record);
    } else if (partId == kPartGraphButtons) {
      // The cursor switches are reported with a bit of their own, which DoCursorPalette receives
      // below with the rest of r.
      r |= kResCursorSwitch;
    }
  } else if ((r & kResTextCommitted) && UnitLabelScale(partId) != 0) {
    // The new unit text is final, so the copy saved by GraphOEventMethod is no longer needed. The
    // label is made visible and its scale laid out again for the new unit.
    FreeSavedPartText();
    if (const ObjID label = OFindPart(heap, graph, partId, record->ordinal); label != 0)
      ObjHdr(heap, label)->flags &= ~uInt32(kObjHidden);
    // The scale is invalidated before and after its layout, since the labels may take another
    // place.
    if (const ObjID scale = OFindPart(heap, graph, UnitLabelScale(partId), record->ordinal); scale != 0) {
      (void)OInval(heap, scale, 0);
      (void)RecalcScaleLayout(heap, scale);
      (void)OInval(heap, scale, 0);
    }
    (void)OSetBounds(heap, graph, nullptr, 0);
    r |= kResLayout;
  }
  int32 noDraw = 0, inval = 0;
  // Asked for after the base method has run, so the switches reflect flags it may have changed.
  RedrawSwitches(heap, graph, command, record, &noDraw, &inval);
  const GraphObject* g = Graph(heap, graph);
  if (partId == kPartCursorList || partId == kPartGraphButtons)
    return DoCursorPalette(heap, graph, frame, command, record, r);
  if (partId == kPartZScale && (r & kResScaleChanged)) {
    // While the drag on the colour scale goes on nothing is rebuilt. The table and the plots
    // follow once at the end of it.
    if (r & kResGoOn) return r;
    const ObjID zs = OFindPart(heap, graph, kPartZScale, record->ordinal);
    if (zs != 0) RebuildColorTable(heap, graph, zs);
    (void)RedrawAfterScaleChange(heap, graph, kPartZScale, 1, 1, noDraw, inval);
    return r;
  }
  // A layout change without a new range concerns the plots only where a visible grid runs along
  // the scale's marks.
  const bool gridded = (partId == kPartXScale && g->xGridColor != kTransparent) ||
                       (partId == kPartYScale && g->yGridColor != kTransparent);
  if ((r & kResScaleChanged) || ((r & kResLayout) && gridded)) {
    // Reading an attribute can come back with the same bits as setting it. Nothing was changed
    // then, so no redraw is made.
    const bool unchanged = command == kCmdAttribute && reinterpret_cast<const ObjAttrRequest*>(record)->get != 0;
    if (!unchanged) (void)RedrawAfterScaleChange(heap, graph, partId, 1, 1, noDraw, inval);
    return r;
  }
  if (partId == kContentRectID && (r & kResPartColors)) {
    Graph(heap, graph)->ddo.hdr.flags |= kGraphFullChartDraw;
    // The legend's samples are painted on the plot area's colours, so their column is invalidated
    // with them; the names beside it are not affected.
    if (const ObjID legend = OFindPart(heap, graph, kPartLegend, 0); legend != 0 && Shown(heap, legend)) {
      Rect samples = ObjHdr(heap, legend)->bounds;
      RectInset(&samples, 2, 2);
      samples.left = int16(samples.left + Graph(heap, graph)->legendNameWidth);
      InvalPanelRect(heap, &samples);
    }
    if (const ObjID list = OFindPart(heap, graph, kPartCursorList, 0); list != 0 && Shown(heap, list))
      RefreshCursorDisplay(heap, graph);
    return r;
  }
  // The legend's names are drawn in its label's text style, so a new legend background is passed
  // on to that style. DrawLegend then uses it for each name.
  if (partId == kPartLegend && (r & kResPartColors)) {
    const ObjID label = Graph(heap, graph)->legendLabel;
    if (ObjIDInUse(heap, label, int32(sizeof(LabelObject))) && PanelObj<LabelObject>(heap, label)->text != nullptr) {
      const uInt32 back = record->color.background;
      TSetStyle(PanelObj<LabelObject>(heap, label)->text, nullptr, &back, 0);
    }
  }
  return r;
}

}  // extern "C"
