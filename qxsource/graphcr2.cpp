// Graph cursor placement (see graphcr2.h).
#include "graphcr2.h"

#include <cmath>
#include <cstring>

#include "copy.h"
#include "crsrsupp.h"
#include "datatype.h"
#include "dbgtools.h"
#include "linmap.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "scale.h"
#include "stdgraph.h"
#include "support.h"
#include "textmgr.h"
#include "typemgr.h"

namespace {

// The multiplier and offset of the map at the data-space offset; 1 and 0 without one.
void Display(ObjHeap heap, uInt32 map, double* mult, double* offset) {
  *mult = 1, *offset = 0;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || map == 0) return;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  if (size < sizeof(ScaleMap) || map > size - sizeof(ScaleMap)) return;
  std::memcpy(mult, *ds + map + offsetof(ScaleMap, multiplier), 8);
  std::memcpy(offset, *ds + map + offsetof(ScaleMap, offset), 8);
}

uInt32 GraphMap(ObjHeap heap, ObjID graph, int32 part) {
  return PlotScaleMapOffset(heap, OFindPart(heap, graph, part, 0));
}

int16 ValuePixel(ObjHeap heap, uInt32 map, double displayed) {
  double mult, offset;
  Display(heap, map, &mult, &offset);
  const double v = (displayed - offset) / mult;
  int16 px = kScalePixelNone;
  if (map != 0) MapValuesToPixels(heap, map, kNumDbl, &v, 8, 1, &px, 2);
  return px;
}

bool IsIntensity(int16 kind) { return kind == kGraphKindIntensity || kind == kGraphKindIntensityTransposed; }

int16 Kind(ObjHeap heap, ObjID graph) { return PanelObj<GraphObject>(heap, graph)->kind; }

const void* GraphValue(ObjHeap heap, ObjID graph) {
  const ObjID owner = ObjHdr(heap, graph)->owner;
  return reinterpret_cast<const void*>(uintptr_t(uInt32(OGetData(heap, owner, graph, 0, nullptr))));
}

// The layouts of one plot, whose empty plot is a miss rather than a plot to look elsewhere.
bool SinglePlotLayout(ObjHeap heap, ObjID graph) {
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<GraphObject>(heap, graph)->ddo.typeId));
  const uInt8 layout = td != nullptr ? GetPlotDataInfo(heap, graph, &td) : uInt8(kPlotNone);
  return layout == kPlotArray || layout == kPlotXYPoints || layout == kPlotXYArrays || layout == kPlotWaveform;
}

// Moves the label centre by the change of the point.
void FollowPoint(GraphCursor* c, Point was) {
  c->labelH = int16(c->labelH + (c->h - was.h));
  c->labelV = int16(c->labelV + (c->v - was.v));
}

// Each cursor in turn as a copy handed to visit, written back afterwards: what visit calls may
// move memory, and the cursor array is looked up again each time.
template <typename F> void EachCursor(ObjHeap heap, ObjID graph, F visit) {
  int32 n = 0;
  if (GetGraphCursors(heap, graph, &n) == nullptr) return;
  for (int32 k = 0; k < n; ++k) {
    int32 now = 0;
    GraphCursor* cs = GetGraphCursors(heap, graph, &now);
    if (cs == nullptr || k >= now) return;
    GraphCursor c;
    std::memcpy(&c, cs + k, sizeof c);
    visit(c);
    cs = GetGraphCursors(heap, graph, &now);
    if (cs == nullptr || k >= now) return;
    std::memcpy(cs + k, &c, sizeof c);
  }
}

}  // namespace

extern "C" {

void CursorValuesToPoint(ObjHeap heap, uInt32 xMap, uInt32 yMap, GraphCursor* cursor) {
  cursor->h = ValuePixel(heap, xMap, cursor->x);
  cursor->v = ValuePixel(heap, yMap, cursor->y);
}

void UpdateCursorPoint(ObjHeap heap, ObjID graph, GraphCursor* cursor) {
  const Point was{cursor->v, cursor->h};
  CursorValuesToPoint(heap, GraphMap(heap, graph, kPartXScale), GraphMap(heap, graph, kPartYScale), cursor);
  FollowPoint(cursor, was);
}

void CursorPointToValues(ObjHeap heap, ObjID graph, Point point, uInt32 xMap, double* x, uInt32 yMap, double* y) {
  const auto axis = [&](uInt32 map, int32 part, int16 px, double* out) {
    if (out == nullptr) return;
    if (map == 0) map = GraphMap(heap, graph, part);
    double v = 0, mult, offset;
    if (map != 0) MapPixelsToValues(heap, map, kNumDbl, &px, 1, 1, &v, 8);
    Display(heap, map, &mult, &offset);
    *out = v * mult + offset;
  };
  axis(xMap, kPartXScale, point.h, x);
  axis(yMap, kPartYScale, point.v, y);
}

int32 SnapGraphCursor(ObjHeap heap, ObjID graph, GraphCursor* cursor, int32* snapped) {
  if (snapped != nullptr) *snapped = 0;
  const int16 kind = Kind(heap, graph);
  const bool locked = (cursor->flags & kCursorLocked) != 0;
  const void* data = locked || IsIntensity(kind) ? GraphValue(heap, graph) : nullptr;
  if (!locked) {
    if (!IsIntensity(kind)) return 0;
    double x = cursor->x, y = cursor->y;
    if (snapped != nullptr) CursorPointToValues(heap, graph, Point{cursor->v, cursor->h}, 0, &x, 0, &y);
    double z = 0, ignored;
    const double plot = std::floor(y), index = std::floor(x);
    const bool fits = std::fabs(plot) < 2e9 && std::fabs(index) < 2e9;
    if (!fits || GetPlotPointAtIndex(heap, graph, data, int32(plot), int32(index), &ignored, &ignored, &z) != 0) z = 0;
    cursor->z = z;
    return 0;
  }
  if (data == nullptr) {
    (void)MG_FAILURE("SnapGraphCursor: a locked cursor on a graph without data");
    return 0;
  }
  const uInt32 f = cursor->flags;
  int32 plot = -1;
  if ((f & kCursorLockToPlot) ||
      ((kind == kGraphKindWaveformRows || kind == kGraphKindWaveformColumns) && (f & kCursorHoldV)))
    plot = int32(cursor->plot);
  const int32 mode = (f & kCursorHoldV)   ? kPlotSearchHorizontal
                     : (f & kCursorHoldH) ? kPlotSearchVertical
                                          : kPlotSearchSquared;
  int32 p = -1, i = -1;
  const int32 status = FindPlotIndexAtPoint(heap, graph, data, Point{cursor->v, cursor->h}, plot, &p, &i, mode);
  const int32 miss = SinglePlotLayout(heap, graph) ? kPlotPointNoPoints : kPlotPointNoPlots;
  if (status == miss || p < 0 || i < 0) return 0;
  double x = 0, y = 0, z = 0;
  (void)GetPlotPointAtIndex(heap, graph, data, p, i, &x, &y, &z);
  cursor->z = z;
  const int32 changed = x != cursor->x || y != cursor->y;
  cursor->plot = uInt32(p), cursor->index = uInt32(i), cursor->x = x, cursor->y = y;
  if (snapped != nullptr) *snapped = 1;
  return changed;
}

void UpdateLockedCursors(ObjHeap heap, ObjID graph, const void* data, int32 /*noList*/, int32 /*deferred*/) {
  // The cursor list shows no fields of its own yet: every cursor takes the path without it.
  const bool single = SinglePlotLayout(heap, graph);
  EachCursor(heap, graph, [&](GraphCursor& c) {
    if (!(c.flags & kCursorLocked)) return;
    double x = 0, y = 0, z = 0;
    int32 status = GetPlotPointAtIndex(heap, graph, data, int32(c.plot), int32(c.index), &x, &y, &z);
    const bool retry = status != kPlotPointDone && status != kPlotPointNoPlots &&
                       !(status == kPlotPointNoPoints && (single || (c.flags & kCursorLockToPlot)));
    if (retry) {
      int32 p = -1, i = -1;
      const int32 found =
          FindPlotIndexAtPoint(heap, graph, data, Point{c.v, c.h},
                               status == kPlotPointIndexLimited ? int32(c.plot) : -1, &p, &i, kPlotSearchSquared);
      if (found != kPlotPointNoPlots && p >= 0 && i >= 0) {
        c.plot = uInt32(p), c.index = uInt32(i);
        status = GetPlotPointAtIndex(heap, graph, data, p, i, &x, &y, &z);
      }
    }
    if (status == kPlotPointDone) c.x = x, c.y = y, c.z = z;
    UpdateCursorPoint(heap, graph, &c);
  });
}

void DrawCursorLabels(ObjHeap heap, ObjID graph) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return;
  const TypeDescriptor* rec = MapDescAt(heap, uInt32(PanelObj<GraphObject>(heap, graph)->plotInfoIndex));
  if (rec == nullptr || uInt16(rec->size) <= kOldGraphRunRecordDescSize) return;
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  const uInt32 xm = GraphMap(heap, graph, kPartXScale), ym = GraphMap(heap, graph, kPartYScale);
  for (int32 k = 0; cs != nullptr && k < n; ++k) {
    GraphCursor& c = cs[k];
    if (c.flags & kCursorLocked) continue;
    const Point was{c.v, c.h};
    CursorValuesToPoint(heap, xm, ym, &c);
    FollowPoint(&c, was);
  }
}

int32 MeasureCursorLabel(GraphCursor* cursor, FontNumber font) {
  const uInt8* chars = nullptr;
  int32 len = 0;
  if (Handle h = cursor->name; h != nullptr && *h != nullptr && DZGetHandleSize(h) >= 4) {
    std::memcpy(&len, *h, 4);
    if (len < 0 || len > DZGetHandleSize(h) - 4) len = 0;
    chars = reinterpret_cast<const uInt8*>(*h) + 4;
  }
  const Rect frame{0, 0, 0, 0};
  TextRecord t = TNew(&frame, (cursor->labelMode & kCursorLabelJustify) | 3, chars, uInt32(len), font, 0, kWhite);
  if (t == nullptr) return 0;
  Rect b{};
  TGetBoundsRect(t, nullptr, &b);
  TDispose(t);
  const int16 w = int16(b.right - b.left), ht = int16(b.bottom - b.top);
  const bool changed = w != cursor->labelWidth || ht != cursor->labelHeight;
  cursor->labelWidth = w, cursor->labelHeight = ht;
  return (cursor->flags & kCursorShowName) && changed ? 1 : 0;
}

int32 MeasureCursorLabels(ObjHeap heap, ObjID graph, FontNumber) {
  int32 n = 0;
  if (GetGraphCursors(heap, graph, &n) == nullptr) return 0;
  const FontNumber font = GetCursorFont(heap, graph);
  int32 changed = 0;
  EachCursor(heap, graph, [&](GraphCursor& c) { changed += MeasureCursorLabel(&c, font); });
  TDisposeFont(font);
  return changed;
}

int32 RefreshGraphCursors(ObjHeap heap, ObjID graph, int32 subMessage, void*) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize) || GraphKindIsChart(Kind(heap, graph))) return 0;
  if (subMessage != 21 && subMessage != 32) return 0;
  const FontNumber font = GetCursorFont(heap, graph);
  if (MeasureCursorLabels(heap, graph, font) > 0) (void)OInval(heap, graph, 1);
  TDisposeFont(font);
  return 0;
}

// -- stand-in until the cursor hit test lands (replace this block on merge) --
int32 HitTestGraphCursors(ObjHeap, ObjID, Point, uInt32* flags) {
  if (flags != nullptr) *flags = 0;
  return -1;
}
// -- end of stand-in --

}  // extern "C"
