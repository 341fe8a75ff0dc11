// Graph cursor placement (see graphcr2.h).
#include "graphcr2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attrsupp.h"
#include "cmenu.h"
#include "copy.h"
#include "crsrsupp.h"
#include "datatype.h"
#include "dbgtools.h"
#include "data.h"
#include "drawmgr.h"
#include "gencode.h"
#include "instr.h"
#include "linmap.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "qxinit.h"
#include "panldisp.h"
#include "panldraw.h"
#include "plotsupp.h"
#include "resource.h"
#include "scale.h"
#include "scalesup.h"
#include "stdgraph.h"
#include "support.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {

// The multiplier and offset of the map at the data-space offset; 1 and 0 without one.
void Display(ObjHeap heap, uInt32 map, double* mult, double* offset) {
  *mult = 1, *offset = 0;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || map == 0) return;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  // The size is tested before the subtraction because the arithmetic is unsigned and would wrap
  // for a data space smaller than one ScaleMap. On either failure the outputs keep the 1 and 0 set
  // at the top, so displayed and data values coincide.
  if (size < sizeof(ScaleMap) || map > size - sizeof(ScaleMap)) return;
  std::memcpy(mult, *ds + map + offsetof(ScaleMap, multiplier), 8);
  std::memcpy(offset, *ds + map + offsetof(ScaleMap, offset), 8);
}

// Hands out a byte offset into the data space, not a pointer, so a caller can hold it in a local
// while memory moves. Zero stands for no map, and the conversions below test for it.
uInt32 GraphMap(ObjHeap heap, ObjID graph, int32 part) {
  return PlotScaleMapOffset(heap, OFindPart(heap, graph, part, 0));
}

int16 ValuePixel(ObjHeap heap, uInt32 map, double displayed) {
  double mult, offset;
  Display(heap, map, &mult, &offset);
  // The inverse of displayed = value * multiplier + offset. With multiplier 2 and offset 10, a
  // displayed 30 becomes the data value 10, and that is what the map turns into a pixel.
  const double v = (displayed - offset) / mult;
  // This is the answer without a map, so callers get a recognisable pixel instead of an
  // uninitialised one.
  int16 px = kScalePixelNone;
  if (map != 0) MapValuesToPixels(heap, map, kNumDbl, &v, 8, 1, &px, 2);
  return px;
}

bool IsIntensity(int16 kind) { return kind == kGraphKindIntensity || kind == kGraphKindIntensityTransposed; }

int16 Kind(ObjHeap heap, ObjID graph) { return PanelObj<GraphObject>(heap, graph)->kind; }

// The data belongs to the graph's owner, which is asked for it here. A null result means no data:
// SnapGraphCursor, LockButton and BringToCenter stop on it when the cursor is locked.
const void* GraphValue(ObjHeap heap, ObjID graph) {
  const ObjID owner = ObjHdr(heap, graph)->owner;
  return reinterpret_cast<const void*>(uintptr_t(uInt32(OGetData(heap, owner, graph, 0, nullptr))));
}

// The layouts of one plot, whose empty plot is a miss rather than a plot to look elsewhere.
bool SinglePlotLayout(ObjHeap heap, ObjID graph) {
  // Without a type descriptor the layout counts as kPlotNone and the answer is false.
  // SnapGraphCursor and UpdateLockedCursors use the answer to decide whether an empty plot ends
  // the search or lets another plot be tried.
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<GraphObject>(heap, graph)->ddo.typeId));
  const uInt8 layout = td != nullptr ? GetPlotDataInfo(heap, graph, &td) : uInt8(kPlotNone);
  return layout == kPlotArray || layout == kPlotXYPoints || layout == kPlotXYArrays || layout == kPlotWaveform;
}

// Moves the label centre by the change of the point.
void FollowPoint(GraphCursor* c, Point was) {
  // Keeps the distance between label and cursor. If the point goes from h 100 to 130, a label
  // centred at 105 goes to 135.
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
    // The count is read anew on each step because visit may have caused the array to shrink; the
    // walk then ends instead of touching a record past the end.
    if (cs == nullptr || k >= now) return;
    GraphCursor c;
    std::memcpy(&c, cs + k, sizeof c);
    visit(c);
    cs = GetGraphCursors(heap, graph, &now);
    if (cs == nullptr || k >= now) return;
    // The whole record is written back, so a change that visit made to the same record through the
    // array itself would be lost here. Changes have to go through the copy.
    std::memcpy(cs + k, &c, sizeof c);
  }
}

}  // namespace

extern "C" {

// Takes the maps as arguments so that a loop over cursors looks them up once. It leaves the label
// centre alone; callers that want the label to follow use FollowPoint or UpdateCursorPoint.
void CursorValuesToPoint(ObjHeap heap, uInt32 xMap, uInt32 yMap, GraphCursor* cursor) {
  cursor->h = ValuePixel(heap, xMap, cursor->x);
  cursor->v = ValuePixel(heap, yMap, cursor->y);
}

void UpdateCursorPoint(ObjHeap heap, ObjID graph, GraphCursor* cursor) {
  // A Point is written vertical first, then horizontal. The old point has to be saved before the
  // conversion overwrites it, because the label is moved by the difference.
  const Point was{cursor->v, cursor->h};
  CursorValuesToPoint(heap, GraphMap(heap, graph, kPartXScale), GraphMap(heap, graph, kPartYScale), cursor);
  FollowPoint(cursor, was);
}

// The way back from pixels to displayed values, one axis at a time. A null output leaves that axis
// out, which lets a caller keep the exact value of an axis that did not move instead of rounding
// it to a pixel.
void CursorPointToValues(ObjHeap heap, ObjID graph, Point point, uInt32 xMap, double* x, uInt32 yMap, double* y) {
  const auto axis = [&](uInt32 map, int32 part, int16 px, double* out) {
    if (out == nullptr) return;
    // A map of 0 asks for the graph's own scale. If the graph has none either, the value stays 0
    // and Display answers 1 and 0, so the output is 0.
    if (map == 0) map = GraphMap(heap, graph, part);
    double v = 0, mult, offset;
    if (map != 0) MapPixelsToValues(heap, map, kNumDbl, &px, 1, 1, &v, 8);
    Display(heap, map, &mult, &offset);
    *out = v * mult + offset;
  };
  axis(xMap, kPartXScale, point.h, x);
  axis(yMap, kPartYScale, point.v, y);
}

// Changes the values of the cursor and leaves h and v as they are: the search starts from the
// pixel point, and the caller follows up with UpdateCursorPoint. Returns 1 when x or y changed,
// while snapped tells whether a data point was found, even the same one as before.
int32 SnapGraphCursor(ObjHeap heap, ObjID graph, GraphCursor* cursor, int32* snapped) {
  if (snapped != nullptr) *snapped = 0;
  const int16 kind = Kind(heap, graph);
  const bool locked = (cursor->flags & kCursorLocked) != 0;
  const void* data = locked || IsIntensity(kind) ? GraphValue(heap, graph) : nullptr;
  if (!locked) {
    if (!IsIntensity(kind)) return 0;
    double x = cursor->x, y = cursor->y;
    // A caller that passes snapped, as the drag does, has set a new pixel point while x and y are
    // still the old ones, so the position is worked out from the point. The other callers have
    // current values.
    if (snapped != nullptr) CursorPointToValues(heap, graph, Point{cursor->v, cursor->h}, 0, &x, 0, &y);
    double z = 0, ignored;
    // The cell under the cursor is its position rounded down: y 3.7 and x 12.9 read plot 3, index
    // 12. The limit keeps the casts within int32, and a NaN fails the comparison too, so it ends
    // with z 0.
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
  // Plot -1 lets the search look at every plot. A cursor locked to its plot stays on it, and so
  // does one on a waveform graph whose vertical position is held.
  int32 plot = -1;
  if ((f & kCursorLockToPlot) ||
      ((kind == kGraphKindWaveformRows || kind == kGraphKindWaveformColumns) && (f & kCursorHoldV)))
    plot = int32(cursor->plot);
  // An axis that is held does not count in the search for the nearest point: with the vertical
  // held the search is horizontal, with the horizontal held vertical, otherwise by squared
  // distance.
  const int32 mode = (f & kCursorHoldV)   ? kPlotSearchHorizontal
                     : (f & kCursorHoldH) ? kPlotSearchVertical
                                          : kPlotSearchSquared;
  int32 p = -1, i = -1;
  const int32 status = FindPlotIndexAtPoint(heap, graph, data, Point{cursor->v, cursor->h}, plot, &p, &i, mode);
  const int32 miss = SinglePlotLayout(heap, graph) ? kPlotPointNoPoints : kPlotPointNoPlots;
  // Nothing found leaves the cursor as it was and snapped at 0; the drag then takes the values
  // under the mouse instead.
  if (status == miss || p < 0 || i < 0) return 0;
  double x = 0, y = 0, z = 0;
  (void)GetPlotPointAtIndex(heap, graph, data, p, i, &x, &y, &z);
  cursor->z = z;
  // Compared before the new values are stored. A change of z alone does not count, since it cannot
  // move the cursor on the screen.
  const int32 changed = x != cursor->x || y != cursor->y;
  cursor->plot = uInt32(p), cursor->index = uInt32(i), cursor->x = x, cursor->y = y;
  if (snapped != nullptr) *snapped = 1;
  return changed;
}

// Reads the point of each locked cursor again from the given data, then places cursor and label on
// the current scales. Free cursors are passed over here; DrawCursorLabels places those.
void UpdateLockedCursors(ObjHeap heap, ObjID graph, const void* data, int32 noList, int32 deferred) {
  int32 count = 0;
  if (GetGraphCursors(heap, graph, &count) == nullptr) return;
  // The list's rows follow when it and its element are shown.
  ObjID list = 0, element = 0;
  // With list set to 0 the loop below skips the display but still updates the cursors.
  if (noList != 0 || !GetCursorList(heap, graph, &list, &element) ||
      ((ObjHdr(heap, list)->flags | ObjHdr(heap, element)->flags) & kObjHidden))
    list = element = 0;
  const bool greyed = list != 0 && ((ObjHdr(heap, list)->flags | ObjHdr(heap, element)->flags) & kObjGreyed);
  // The bits are those of DisplayCursorFields' mask: 0x10 shows the fields of unselected cursors
  // too, and 0x20 invalidates them instead of drawing at once.
  const uInt32 mode = deferred || greyed ? 0x30 : 0x10;
  int32 previous = -1, k = -1;
  bool moved = false;
  const bool single = SinglePlotLayout(heap, graph);
  EachCursor(heap, graph, [&](GraphCursor& c) {
    // Counted before the test for the lock, so that k stays the cursor's index in the array and
    // finds the right row of the list.
    ++k;
    if (!(c.flags & kCursorLocked)) return;
    double x = 0, y = 0, z = 0;
    int32 status = GetPlotPointAtIndex(heap, graph, data, int32(c.plot), int32(c.index), &x, &y, &z);
    // A point that cannot be read is replaced by the nearest one, except when there are no plots,
    // or when the plot is empty and there is no other to go to, because of the layout or the lock
    // to a plot.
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
    if (status == kPlotPointDone) {
      // The bits 1, 2 and 4 are the X, Y and Z field bits of DisplayCursorFields, so the mask can
      // be passed on as it is. The values are stored first because the display reads them from the
      // cursor.
      const uInt32 mask = (x != c.x ? 1u : 0u) | (y != c.y ? 2u : 0u) | (z != c.z ? 4u : 0u);
      c.x = x, c.y = y, c.z = z;
      // The editor's old position is asked for on the first move only. Later moves would report a
      // row this loop had itself chosen, and the editor could not be put back.
      if (list != 0 && mask != 0 && PositionCursorListEditor(heap, list, k, moved ? nullptr : &previous)) {
        moved = true;
        DisplayCursorFields(heap, element, &c, mode | mask);
      }
    }
    // Done for a locked cursor even when its values stayed the same, because the scale maps may
    // place the same values at other pixels.
    UpdateCursorPoint(heap, graph, &c);
  });
  if (moved && previous >= 0) (void)PositionCursorListEditor(heap, list, previous, nullptr);
}

// Draws nothing itself: it works out the pixel points of the free cursors from their values and
// lets the label centres follow. Locked cursors are left to UpdateLockedCursors.
void DrawCursorLabels(ObjHeap heap, ObjID graph) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return;
  const TypeDescriptor* rec = MapDescAt(heap, uInt32(PanelObj<GraphObject>(heap, graph)->plotInfoIndex));
  // A graph whose plot record type is no larger than the old size is passed over before its
  // cursors are looked up.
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

// Stores the label's new size in the cursor in either case, but answers 1 only when the name is
// shown, since a hidden label that changes size needs no redraw.
int32 MeasureCursorLabel(GraphCursor* cursor, FontNumber font) {
  const uInt8* chars = nullptr;
  int32 len = 0;
  if (Handle h = cursor->name; h != nullptr && *h != nullptr && DZGetHandleSize(h) >= 4) {
    // A string handle holds a 4-byte length and then the characters. A length that is negative or
    // larger than the handle counts as empty, so the text record is not given bytes beyond the
    // handle.
    std::memcpy(&len, *h, 4);
    if (len < 0 || len > DZGetHandleSize(h) - 4) len = 0;
    chars = reinterpret_cast<const uInt8*>(*h) + 4;
  }
  const Rect frame{0, 0, 0, 0};
  TextRecord t = TNew(&frame, (cursor->labelMode & kCursorLabelJustify) | 3, chars, uInt32(len), font, 0, kWhite);
  // Without a text record the old size stays and no change is reported.
  if (t == nullptr) return 0;
  Rect b{};
  TGetBoundsRect(t, nullptr, &b);
  TDispose(t);
  const int16 w = int16(b.right - b.left), ht = int16(b.bottom - b.top);
  const bool changed = w != cursor->labelWidth || ht != cursor->labelHeight;
  cursor->labelWidth = w, cursor->labelHeight = ht;
  return (cursor->flags & kCursorShowName) && changed ? 1 : 0;
}

// Makes its own font with GetCursorFont and disposes of it again. The result is the number of
// cursors whose shown label changed size.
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
  // These two sub-messages alone lead to a new measurement; the others, and charts, are answered
  // with 0 and no work.
  if (subMessage != 21 && subMessage != 32) return 0;
  const FontNumber font = GetCursorFont(heap, graph);
  // The whole graph is invalidated only when a shown label changed size, which saves a redraw when
  // the text measures the same as before.
  if (MeasureCursorLabels(heap, graph, font) > 0) (void)OInval(heap, graph, 1);
  TDisposeFont(font);
  return 0;
}

}  // extern "C"

// ---- The cursor list ----

namespace {

// The element cluster's members that the palette addresses, by position.
enum CursorMember : int32 {
  kMemberName = 4,
  kMemberX = 5,
  kMemberY = 6,
  kMemberZ = 7,
  kMemberSelect = 17,
  kMemberStyle = 18,
  kMemberLock = 19,
};
// DisplayCursorFields' mask: the fields, then how.
constexpr uInt32 kFieldX = 0x1, kFieldY = 0x2, kFieldZ = 0x4, kFieldSelect = 0x8;
constexpr uInt32 kFieldsForce = 0x10, kFieldsInval = 0x20, kFieldsShow = 0x40;

bool Shown(ObjHeap heap, ObjID o) { return o != 0 && !(ObjHdr(heap, o)->flags & kObjHidden); }
bool Greyed(ObjHeap heap, ObjID o) { return o != 0 && (ObjHdr(heap, o)->flags & kObjGreyed); }

// Answers 0 for a missing element and for a cluster with too few members, so callers test the
// result instead of the position.
ObjID Member(ObjHeap heap, ObjID element, int32 m) {
  if (element == 0) return 0;
  const ObjID items = PanelObj<ClusterObject>(heap, element)->elements;
  return items != 0 && OListCount(heap, items) > m ? OListAt(heap, items, m) : 0;
}

// The result points into the data space, which can move. Code that resizes something calls Info
// again afterwards, as WriteCursors does before it stores the new cursor handle.
PlotInfo* Info(ObjHeap heap, ObjID graph) {
  Handle ds = GetFPDataSpace(heap);
  const int32 at = PanelObj<GraphObject>(heap, graph)->plotInfoOffset;
  if (ds == nullptr || at <= 0 || uInt32(at) > uInt32(DZGetHandleSize(ds)) - sizeof(PlotInfo)) return nullptr;
  return reinterpret_cast<PlotInfo*>(*ds + at);
}

Handle CursorHandle(ObjHeap heap, ObjID graph) {
  const PlotInfo* info = Info(heap, graph);
  return info != nullptr ? info->cursors : nullptr;
}

// The cursor record at an element address inside the cursor handle, or null.
GraphCursor* CursorAt(Handle cursors, void* at) {
  if (at == nullptr || cursors == nullptr || *cursors == nullptr) return nullptr;
  const uInt8* base = reinterpret_cast<uInt8*>(*cursors) + 4;
  // The address counts as a cursor only when it lies a whole number of records behind the 4-byte
  // count and below that count. An address two records in is index 2, which needs a count of at
  // least 3.
  const ptrdiff_t off = reinterpret_cast<uInt8*>(at) - base;
  int32 n = 0;
  std::memcpy(&n, *cursors, 4);
  if (off < 0 || off % kGraphCursorSize != 0 || off / kGraphCursorSize >= n) return nullptr;
  return reinterpret_cast<GraphCursor*>(at);
}

// The cursor under the list's editor, or null.
GraphCursor* CursorUnderEditor(ObjHeap heap, ObjID graph, ObjID list) {
  ArrayCellWalk w;
  Handle h = CursorHandle(heap, graph);
  if (list == 0 || h == nullptr || !ArrayCellWalkInit(heap, list, &w)) return nullptr;
  const ArrayObject* a = PanelObj<ArrayObject>(heap, list);
  uInt16 unused = 0;
  // The editor's row and column are relative to the view; the walk adds the scroll position and
  // gives the address, which CursorAt checks. A row beyond the last cursor gives null.
  return CursorAt(h, ArrayCellWalkElement(&w, h, a->elemRow, a->elemCol, &unused));
}

// Turns a pointer into an index that survives a move of the array. Callers take it before a menu
// or a measurement and find the record again from it.
int32 IndexOf(ObjHeap heap, ObjID graph, const GraphCursor* c) {
  int32 n = 0;
  const GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  return cs != nullptr && c >= cs && c < cs + n ? int32(c - cs) : -1;
}

// The list's cell: the element's bounds, one pixel larger on each side with the margin flag.
void CellSize(ObjHeap heap, ObjID list, ObjID element, int32* w, int32* h) {
  const Rect b = ObjHdr(heap, element)->bounds;
  // The margin adds one pixel on each side: an element 100 wide and 20 high makes a cell of 102 by
  // 22.
  const int32 gap = (ObjHdr(heap, list)->flags & kObjArrayCellMargin) ? 2 : 0;
  *w = b.right - b.left + gap, *h = b.bottom - b.top + gap;
}

void MoveEditor(ObjHeap heap, ObjID list, int32 row, int32 col) {
  ArrayObject* a = PanelObj<ArrayObject>(heap, list);
  const ObjID element = a->element;
  // Nothing to do when the editor already stands there, which also saves the lookup of the cell
  // size.
  if (element == 0 || (row == a->elemRow && col == a->elemCol)) return;
  int32 w, h;
  CellSize(heap, list, element, &w, &h);
  // The element is moved by the difference of the cells. From row 1 to row 3 with cells 22 high,
  // dv is 44; going back gives -44.
  const int32 dv = (row - a->elemRow) * h, dh = (col - a->elemCol) * w;
  // Row and column have to change together with the element's bounds, or the next move would start
  // from the wrong cell. The shift is packed with the vertical part in the low word; the casts
  // through uInt16 keep a negative vertical part out of the horizontal one.
  a->elemRow = int16(row), a->elemCol = int16(col);
  (void)OOffset(heap, element, uInt32(uInt16(int16(dv))) | uInt32(uInt16(int16(dh))) << 16);
}

// The editor back on the cursor index it stood on before (as PositionCursorListEditor told).
void RestoreEditor(ObjHeap heap, ObjID list, int32 previous) {
  if (list == 0 || previous < 0) return;
  ArrayCellWalk w;
  if (!ArrayCellWalkInit(heap, list, &w)) return;
  const ArrayObject* a = PanelObj<ArrayObject>(heap, list);
  // previous is an index into the cursors, so the scroll origin comes off to get the cell: index 7
  // with origin 5 is cell 2. A list with visibleCols 0 runs downwards, otherwise sideways.
  const int32 off = previous - w.origins[0];
  if (a->visibleCols == 0) MoveEditor(heap, list, off, a->elemCol);
  else MoveEditor(heap, list, a->elemRow, off);
}

// A list's position of the cursor for its walks: shown list and element, editor placed.
struct ListUse {
  ObjID list = 0, element = 0;
  int32 previous = -1;
  bool moved = false;
};
bool PlaceEditor(ObjHeap heap, ListUse* use, int32 k) {
  if (use->list == 0) return false;
  int32 prev = -1;
  if (!PositionCursorListEditor(heap, use->list, k, use->moved ? nullptr : &prev)) return false;
  // Only the first move records where the editor stood. PutEditorBack needs that position, not one
  // of those visited in between.
  if (!use->moved) use->previous = prev, use->moved = true;
  return true;
}
void PutEditorBack(ObjHeap heap, ListUse* use) {
  if (use->moved) RestoreEditor(heap, use->list, use->previous);
  // Clearing the mark makes a second call do nothing.
  use->moved = false;
}

// The list and element when both exist and are shown.
ListUse ShownList(ObjHeap heap, ObjID graph) {
  ListUse u;
  if (GetCursorList(heap, graph, &u.list, &u.element) && Shown(heap, u.list) && Shown(heap, u.element)) return u;
  return ListUse{};
}

// The face of a row's style button.
ObjID StyleFace(ObjHeap heap, ObjID element) {
  const ObjID button = Member(heap, element, kMemberStyle);
  return button != 0 ? OFindPart(heap, button, kPartBoolean1, 0) : 0;
}

// A row procedure for ForEachCursorListRow; the argument carries the graph's id in the pointer
// itself. It relies on the walk having moved the element to the cursor's row, because the face's
// bounds are those of that row.
void DrawStyleButtonProc(ObjHeap heap, ObjID element, GraphCursor* cursor, void* argument) {
  const ObjID graph = ObjID(uintptr_t(argument));
  const ObjID face = StyleFace(heap, element);
  if (cursor == nullptr || face == 0) return;
  Rect r = ObjHdr(heap, face)->bounds;
  if (WRectVisible(&r)) {
    RectInset(&r, 1, 1);
    const Point c{int16((r.top + r.bottom) / 2), int16((r.left + r.right) / 2)};
    // The background colour is read from the face only when its object is large enough to be a
    // cosmetic; otherwise white is used.
    const RGBColor back = ObjIDInUse(heap, face, int32(sizeof(CosmeticObject)))
                              ? PanelObj<CosmeticObject>(heap, face)->background
                              : kWhite;
    (void)DSelectNormPen(back, kWhite);
    (void)DPaintRect(&r);
    (void)DSelectNormPen(cursor->colour, kBlack);
    DrawCursorCrosshair(cursor->flags, c.h, c.v, &r);
    DrawCursorPoint(c.h, c.v, int32(cursor->pointStyle));
  }
  // A new cursor gets its name, label and point the first time its row is walked. It stands
  // outside the visibility test, so a button that is out of sight does not delay it, and
  // InitNewCursor clears the flag so that it happens once.
  if (cursor->flags & kCursorNew) InitNewCursor(heap, graph, element, cursor);
}

void InvalStyleButtonProc(ObjHeap heap, ObjID element, GraphCursor* cursor, void* argument) {
  const ObjID face = StyleFace(heap, element);
  if (cursor == nullptr || face == 0) return;
  Rect r;
  // The argument is the list's content area. A face that only partly shows is invalidated just for
  // that part, and one outside the area not at all.
  if (RectSect(&ObjHdr(heap, face)->bounds, static_cast<const Rect*>(argument), &r)) WInvalRect(kWCurrentWindow, &r);
}

void DisplayFieldsProc(ObjHeap heap, ObjID element, GraphCursor* cursor, void* argument) {
  DisplayCursorFields(heap, element, cursor, uInt32(uintptr_t(argument)));
}

}  // namespace

extern "C" {

// Finds the list and also checks its build, so callers may rely on the element being a cluster
// with the full number of members and on the style button having a face. The outputs are 0 unless
// the whole check passes, and either may be null.
int32 GetCursorList(ObjHeap heap, ObjID graph, ObjID* list, ObjID* element) {
  if (list != nullptr) *list = 0;
  if (element != nullptr) *element = 0;
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  const ObjID l = OFindPart(heap, graph, kPartCursorList, 0);
  if (l == 0) return 0;
  const char* fault = nullptr;
  ObjID e = 0;
  // The order of the checks matters, since a later one reads an object that an earlier one has
  // verified: first the array, then its element, then the element's members.
  if (!IsKindOfClass(heap, l, kClassArray) || !ObjIDInUse(heap, l, int32(sizeof(ArrayObject)))) {
    fault = "is no array";
  } else if (e = PanelObj<ArrayObject>(heap, l)->element;
             e == 0 || !IsKindOfClass(heap, e, kClassCluster) || !ObjIDInUse(heap, e, int32(sizeof(ClusterObject)))) {
    fault = "holds no cluster";
  } else if (const ObjID items = PanelObj<ClusterObject>(heap, e)->elements;
             items == 0 || OListCount(heap, items) != kGraphCursorMembers) {
    fault = "holds no cursor cluster";
  } else if (OFindPart(heap, l, kContentRectID, 0) == 0) {
    fault = "has no content area";
  } else if (const ObjID style = Member(heap, e, kMemberStyle);
             style == 0 || !IsKindOfClass(heap, style, kClassBoolean) || StyleFace(heap, e) == 0) {
    fault = "has no style button face";
  }
  if (fault != nullptr) {
    DbgPrintf("graph 0x%lx: its cursor list %s", long(graph), fault);
    return 0;
  }
  if (list != nullptr) *list = l;
  if (element != nullptr) *element = e;
  return 1;
}

// Moves the list's editor onto cursor k without scrolling, and answers 0 when k is out of view.
// previous receives the cursor index the editor stood on, which can be passed back as k to undo
// the move.
int32 PositionCursorListEditor(ObjHeap heap, ObjID list, int32 k, int32* previous) {
  ArrayCellWalk w;
  if (list == 0 || !ArrayCellWalkInit(heap, list, &w)) return 0;
  const ArrayObject* a = PanelObj<ArrayObject>(heap, list);
  const bool vertical = a->visibleCols == 0;
  // Widened to 64 bits so the subtraction cannot overflow for an extreme index.
  const int64_t off = int64_t(k) - w.origins[0];
  // The visible counts are one less than the number of cells, so the limit itself is allowed. With
  // origin 5 and visibleRows 3, cursors 5 to 8 are rows 0 to 3, and 9 is out of view.
  if (off < 0 || off > (vertical ? a->visibleRows : a->visibleCols)) return 0;
  if (previous != nullptr) *previous = w.origins[0] + (vertical ? a->elemRow : a->elemCol);
  if (vertical) MoveEditor(heap, list, int32(off), a->elemCol);
  else MoveEditor(heap, list, a->elemRow, int32(off));
  return 1;
}

// Calls proc for each visible cell with the list's element moved there, and with a null cursor for
// a cell beyond the last one. Unless always is set, a list outside the visible region is skipped
// altogether.
void ForEachCursorListRow(ObjHeap heap, ObjID list, Handle cursors, CursorRowProc proc, int32 always, void* argument) {
  if (list == 0 || !ObjIDInUse(heap, list, int32(sizeof(ArrayObject)))) return;
  if (!always && !WRectVisible(&ObjHdr(heap, list)->bounds)) return;
  const ObjID element = PanelObj<ArrayObject>(heap, list)->element;
  if (element == 0) return;
  const ObjID content = OFindPart(heap, list, kContentRectID, 0);
  if (content == 0) {
    (void)MG_FAILURE("ForEachCursorListRow: a cursor list without its content area");
    return;
  }
  if (!Shown(heap, content) || !Shown(heap, element)) return;
  ArrayCellWalk w;
  const bool walk = ArrayCellWalkInit(heap, list, &w) != 0;
  // Forced display and the current track are global, so both are saved here and put back at the
  // end.
  const int32 forced = gForceDisplay;
  gForceDisplay = 1;
  const CurrTrack track = gCurrTrack;
  gCurrTrack = CurrTrack{nullptr, 0, 0};
  const ArrayObject* a = PanelObj<ArrayObject>(heap, list);
  const int32 rows = a->visibleRows + 1, cols = a->visibleCols + 1;
  const int32 cells = rows * cols;
  // The walk starts at the cell after the editor's and wraps round, so the last step lands on the
  // cell where the editor stood and no extra move is needed. Four rows with the editor on row 1
  // are visited as 2, 3, 0, 1.
  for (int32 step = 0; step < cells; ++step) {
    // The array object is looked up again on each step because proc may have moved memory.
    a = PanelObj<ArrayObject>(heap, list);
    int32 row = a->elemRow, col = a->elemCol + 1;
    if (col >= cols) col = 0, ++row;
    if (row >= rows) row = 0;
    MoveEditor(heap, list, row, col);
    uInt16 unused = 0;
    GraphCursor* c = walk ? CursorAt(cursors, ArrayCellWalkElement(&w, cursors, row, col, &unused)) : nullptr;
    // The last cell is the editor's own, so the track that was set aside applies again while proc
    // handles it.
    if (step == cells - 1) gCurrTrack = track;
    proc(heap, element, c, argument);
  }
  gCurrTrack = track;
  gForceDisplay = forced;
}

// Shows or invalidates the chosen fields in the row where the element stands now, so the caller
// first places the editor. Without the force bit an unselected cursor is left out.
void DisplayCursorFields(ObjHeap heap, ObjID element, GraphCursor* cursor, uInt32 mask) {
  if (cursor == nullptr || (cursor->selected == 0 && !(mask & kFieldsForce))) return;
  bool show = (mask & kFieldsShow) != 0;
  // When the mask asks for neither way, the content area decides: its no-image flag leads to
  // invalidating, and its absence, or a missing area, to drawing at once.
  if (!show && !(mask & kFieldsInval)) {
    const ObjID list = element != 0 ? ObjHdr(heap, element)->owner : 0;
    const ObjID content = list != 0 ? OFindPart(heap, list, kContentRectID, 0) : 0;
    show = content == 0 || !(ObjHdr(heap, content)->flags & kPlotAreaNoImage);
  }
  // The fields are shown with the array's forced display, as the array's own cell walk does.
  const int32 forced = gForceDisplay;
  gForceDisplay = 1;
  static constexpr struct {
    uInt32 bit;
    int32 member;
  } kFields[] = {{kFieldX, kMemberX}, {kFieldY, kMemberY}, {kFieldZ, kMemberZ}, {kFieldSelect, kMemberSelect}};
  for (const auto& f : kFields) {
    if (!(mask & f.bit)) continue;
    const ObjID field = Member(heap, element, f.member);
    if (field == 0) {
      (void)MG_FAILURE("DisplayCursorFields: a cursor field control is missing");
      break;
    }
    if (!show) {
      (void)OInval(heap, field, 1);
      continue;
    }
    // The display is given the address of a value in this local copy, so the value stays in place
    // if the cursor array moves during the call.
    GraphCursor copy;
    std::memcpy(&copy, cursor, sizeof copy);
    void* value = f.member == kMemberX   ? static_cast<void*>(&copy.x)
                  : f.member == kMemberY ? static_cast<void*>(&copy.y)
                  : f.member == kMemberZ ? static_cast<void*>(&copy.z)
                                         : static_cast<void*>(&copy.selected);
    (void)ODisplayVal(heap, field, nullptr, value);
  }
  gForceDisplay = forced;
}

// Goes through the visible rows with the same fields. As the force bit comes from the caller, a
// mask without it refreshes the rows of selected cursors only.
void RedisplayCursorFields(ObjHeap heap, ObjID graph, uInt32 mask) {
  const ListUse u = ShownList(heap, graph);
  if (u.list == 0) return;
  const ObjID content = OFindPart(heap, u.list, kContentRectID, 0);
  // The way of showing is settled once here, so that DisplayCursorFields does not have to look up
  // the content area for each row.
  mask |= content != 0 && (ObjHdr(heap, content)->flags & kPlotAreaNoImage) ? kFieldsInval : kFieldsShow;
  ForEachCursorListRow(heap, u.list, CursorHandle(heap, graph), DisplayFieldsProc, 1,
                       reinterpret_cast<void*>(uintptr_t(mask)));
}

int32 GetCursorListArea(ObjHeap heap, ObjID graph, Rect* area) {
  ObjID list = 0;
  if (!GetCursorList(heap, graph, &list, nullptr) || !Shown(heap, list)) return 0;
  const ObjID content = OFindPart(heap, list, kContentRectID, 0);
  if (!Shown(heap, content)) return 0;
  *area = ObjHdr(heap, content)->bounds;
  return 1;
}

void DrawCursorStyleButtons(ObjHeap heap, ObjID graph) {
  Rect area;
  ObjID list = 0;
  if (!GetCursorListArea(heap, graph, &area) || !GetCursorList(heap, graph, &list, nullptr)) return;
  WSavedClip saved{};
  // The element can stand in a row that is only partly visible; the clip keeps its button from
  // being drawn outside the list's content area.
  WLimitClip(&area, &saved);
  ForEachCursorListRow(heap, list, CursorHandle(heap, graph), DrawStyleButtonProc, 0,
                       reinterpret_cast<void*>(uintptr_t(graph)));
  WRestoreClip(&saved);
}

void InvalCursorStyleButtons(ObjHeap heap, ObjID graph) {
  Rect area;
  ObjID list = 0;
  if (!GetCursorListArea(heap, graph, &area) || !GetCursorList(heap, graph, &list, nullptr)) return;
  // Walks the rows even when the list lies outside the visible region. The area may be a local
  // since the walk has finished before this function returns.
  ForEachCursorListRow(heap, list, CursorHandle(heap, graph), InvalStyleButtonProc, 1, &area);
}

}  // extern "C"

// ---- The palette ----

namespace {

constexpr int32 kLockMenuList = 81;     // "Locked Style Base": Free, Snap to point, Lock to plot
constexpr int32 kPopupTextsList = 300;  // the pop-up texts
constexpr int32 kAllowDragEntry = 246;  // "Allow Drag"
constexpr int32 kCursorNameEntry = 1;   // of kGraphNamesList: "Cursor %ld"
constexpr int32 kStyleMenu = 80, kHairMenu = 79, kPointMenu = 47;
constexpr int32 kShowNameItem = 4, kBringToCenterItem = 5, kGoToCursorItem = 6;
// The three fixed choices take items 1 to 3 and the separator item 4, so the plots begin at 5:
// plot 2 is item 7.
constexpr int32 kLockFree = 1, kLockSnap = 2, kLockToPlot = 3, kLockFirstPlot = 5;
constexpr uInt32 kVIStateEditMode = 0x80000;
// The array's commands that add, remove or reorder elements.
constexpr int32 kCmdArrayInsert = 24, kCmdArrayDelete = 26;
constexpr uInt32 kModShift = 0x2;
// Marks a list menu disabled as a whole: every item dimmed, no key equivalents.
static constexpr auto& MDisableKeyEquivs = MDisableMenu;

// Answers the state bit itself, not 1, so it is tested against 0. Without a VI behind the heap it
// is 0, the same as run mode.
uInt32 EditState(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  VIRecordHandle vi = root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
  return vi != nullptr && *vi != nullptr ? (*vi)->state & kVIStateEditMode : 0;
}

// The position of the object in the cluster's element list, or -1.
int32 PositionIn(ObjHeap heap, ObjID cluster, ObjID object) {
  if (cluster == 0 || !IsKindOfClass(heap, cluster, kClassCluster)) return -1;
  const ObjID items = PanelObj<ClusterObject>(heap, cluster)->elements;
  const int32 n = items != 0 ? OListCount(heap, items) : 0;
  for (int32 k = 0; k < n; ++k)
    if (OListAt(heap, items, k) == object) return k;
  return -1;
}

void ShowLock(ObjHeap heap, ObjID element, GraphCursor* c) {
  // The flags decide and the indicator follows them, so a click that has already changed the
  // button's value is overwritten by the real state.
  c->lockIndicator = (c->flags & kCursorLocked) ? kCursorTrue : 0;
  int16 v = c->lockIndicator;
  if (const ObjID lock = Member(heap, element, kMemberLock); lock != 0) (void)ODisplayVal(heap, lock, nullptr, &v);
}

// The mid value of a scale map (first and last pixel's values), displayed.
double MapCentre(ObjHeap heap, uInt32 map) {
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || map == 0 || map > uInt32(DZGetHandleSize(ds)) - sizeof(ScaleMap)) return 0;
  ScaleMap m;
  std::memcpy(&m, *ds + map, sizeof m);
  double a = 0, b = 0;
  int16 first = m.firstPixel, last = m.lastPixel;
  MapPixelsToValues(heap, map, kNumDbl, &first, 2, 1, &a, 8);
  MapPixelsToValues(heap, map, kNumDbl, &last, 2, 1, &b, 8);
  // The mean of the two end values, then displayed: ends 0 and 10 with multiplier 2 and offset 1
  // give 11. On a map that is not linear this is not the value at the middle pixel.
  return (a + b) * m.multiplier * 0.5 + m.offset;
}
// The span of a scale map in its data values (last pixel's value minus first pixel's).
double MapSpan(ObjHeap heap, uInt32 map) {
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || map == 0 || map > uInt32(DZGetHandleSize(ds)) - sizeof(ScaleMap)) return 0;
  ScaleMap m;
  std::memcpy(&m, *ds + map, sizeof m);
  double a = 0, b = 0;
  int16 first = m.firstPixel, last = m.lastPixel;
  MapPixelsToValues(heap, map, kNumDbl, &first, 2, 1, &a, 8);
  MapPixelsToValues(heap, map, kNumDbl, &last, 2, 1, &b, 8);
  // Not displayed, and with its sign: a scale running from 10 down to 0 gives -10, so adding the
  // span to a new start keeps the direction.
  return b - a;
}

// A locked cursor onto its plot's point nearest its own point (plot -1: any plot); 0 when
// nothing was found or looked up.
bool SnapLocked(ObjHeap heap, ObjID graph, GraphCursor* c, const void* data) {
  // The search starts from the cursor's pixel point, which therefore has to be current;
  // BringToCenter updates it before the call.
  const int32 plot = (c->flags & kCursorLockToPlot) ? int32(c->plot) : -1;
  int32 p = -1, i = -1;
  const int32 status = FindPlotIndexAtPoint(heap, graph, data, Point{c->v, c->h}, plot, &p, &i, kPlotSearchSquared);
  if (status == kPlotPointNoPlots || p < 0 || i < 0) return false;
  c->plot = uInt32(p), c->index = uInt32(i);
  double x = 0, y = 0, z = 0;
  if (GetPlotPointAtIndex(heap, graph, data, p, i, &x, &y, &z) != 0) return false;
  c->x = x, c->y = y, c->z = z;
  return true;
}

// The plots' names as a PStr "__<name>" each, appended to the lock menu after a separator.
void AppendPlotItems(ObjHeap heap, ObjID graph, MenuHandle menu) {
  const PlotInfo* info = Info(heap, graph);
  Handle plots = info != nullptr ? info->plots : nullptr;
  int32 n = 0;
  if (plots == nullptr || *plots == nullptr || DZGetHandleSize(plots) < 4) return;
  std::memcpy(&n, *plots, 4);
  // A count that does not fit in the handle adds no items, so the loop stays within the plot
  // records.
  if (n <= 0 || n > (DZGetHandleSize(plots) - 4) / int32(sizeof(PlotRecord))) return;
  (void)LMInsertSeparator(menu, -1, 0);
  for (int32 p = 0; p < n; ++p) {
    const PlotRecord* rec = reinterpret_cast<const PlotRecord*>(*plots + 4) + p;
    uInt8 name[256] = {0};
    if (Handle h = rec->name; h != nullptr && *h != nullptr && DZGetHandleSize(h) >= 4) {
      int32 len = 0;
      std::memcpy(&len, *h, 4);
      // A Pascal string holds at most 255 characters, so a longer name is cut; the handle's real
      // size limits it as well.
      len = std::clamp<int32>(len, 0, std::min<int32>(255, DZGetHandleSize(h) - 4));
      name[0] = uInt8(len);
      std::memcpy(name + 1, *h + 4, size_t(len));
    }
    // The first byte is the length of the format, and the Pascal string is passed for its %p.
    static const uInt8 kFormat[] = {4, '_', '_', '%', 'p'};
    uInt8 text[256];
    (void)FormatPasToPasStr(text, kFormat, name);
    (void)LMInsertItem(menu, text, 0, nullptr, 0, -1, kLockFirstPlot + p);
  }
}

// The lock button of the cursor's row: "Free", "Snap to point", "Lock to plot" or a plot.
void LockButton(ObjHeap heap, ObjID graph, ObjID element, GraphCursor* c, const ObjReply* reply) {
  const bool wasLocked = (c->flags & kCursorLocked) != 0;
  // A cursor that was not locked to its plot is snapped to the nearest point of any plot, also
  // when it is locked to a plot now: it then keeps to the plot it landed on.
  const bool wasToPlot = (c->flags & kCursorLockToPlot) != 0;
  // The click has already altered the button's value; it goes back to the present state until a
  // choice is made.
  ShowLock(heap, element, c);
  const int16 kind = Kind(heap, graph);
  int32 choice = 0;
  bool fromMenu = false;
  // Intensity graphs get no menu: the click switches between locked and free.
  if (IsIntensity(kind)) {
    choice = wasLocked ? kLockFree : kLockSnap;
  } else {
    MenuHandle menu = nullptr;
    const int32 id = NewMenuID(kMenuKindRunTime);
    if (LMNewFromStrings(Cookie(RunTimeState.runTimeRsrc), kLockMenuList, id, &menu) != kNoErr || menu == nullptr) {
      DbgPrintf("Couldn't load mLockedStyle");
      ReleaseMenuID(id);
      return;
    }
    AppendPlotItems(heap, graph, menu);
    // More than three items means that plots were added, so the current plot can be ticked. This
    // comes before the edit-mode entries go in at the front, which would shift the item numbers.
    if (MCountItems(menu) > kLockToPlot) MCheckItem(menu, kLockFirstPlot + int32(c->plot), 1);
    MCheckItem(menu,
               (c->flags & kCursorLockToPlot) ? kLockToPlot
               : (c->flags & kCursorLocked)   ? kLockSnap
                                              : kLockFree,
               1);
    // In edit mode "Allow Drag" and a separator are put before the other items, which moves those
    // down by two. In run mode a cursor that may not be dragged shows the menu disabled.
    const bool edit = EditState(heap) != 0;
    if (edit) {
      uInt8 allow[256] = {0};
      if (RGetIndString(RunTimeState.runTimeRsrc, allow, kPopupTextsList, kAllowDragEntry) != kNoErr) allow[0] = 0;
      (void)LMInsertItem(menu, allow, (c->flags & kCursorNoDrag) ? 0 : 1, nullptr, 0, 0, 0);
      (void)LMInsertSeparator(menu, 1, 0);
    } else if (c->flags & kCursorNoDrag) {
      (void)MDisableKeyEquivs(menu);
    }
    int32 menuId = 0, item = 0;
    // The cursor record may move while the menu is up; it is found again by its index.
    const int32 k = IndexOf(heap, graph, c);
    (void)MPopUpAt(menu, reply->where, &menuId, &item, 0, 0, 0);
    MDisposeMenu(menu);
    ReleaseMenuID(id);
    int32 n = 0;
    GraphCursor* cs = GetGraphCursors(heap, graph, &n);
    // The cursors may have changed while the menu was up; if this one is gone, there is nothing
    // left to set.
    if (cs == nullptr || k < 0 || k >= n) return;
    c = cs + k;
    if (edit && item == 1) {
      c->flags ^= kCursorNoDrag;
      item = 0;
    } else if (edit && item > 0) {
      // Undoes the shift by the two entries in front: item 3 becomes 1, which is "Free", and the
      // separator at 2 becomes 0, no choice.
      item -= 2;
    }
    choice = item, fromMenu = true;
  }
  switch (choice) {
    case kLockFree: c->flags &= ~uInt32(kCursorLocked | kCursorLockToPlot); break;
    case kLockSnap: c->flags = (c->flags | kCursorLocked) & ~uInt32(kCursorLockToPlot); break;
    case kLockToPlot: c->flags |= kCursorLocked | kCursorLockToPlot; break;
    default:
      // Choosing a plot sets just the plot number and leaves the lock as it was, so for a free
      // cursor it has no effect on the position yet.
      if (choice >= kLockFirstPlot) c->plot = uInt32(choice - kLockFirstPlot);
      break;
  }
  ShowLock(heap, element, c);
  if (choice <= 0 || !(c->flags & kCursorLocked)) return;
  const void* data = GraphValue(heap, graph);
  if (data == nullptr) {
    DbgPrintf("the lock menu: a locked cursor on a graph without data");
    return;
  }
  int32 p = int32(c->plot), i = int32(c->index);
  // A choice from the menu for a cursor already locked keeps its index: at index 40, picking plot
  // 2 goes to point 40 of plot 2. In the other cases the nearest point is looked up.
  if (!(fromMenu && wasLocked)) {
    const int32 plot = wasToPlot && (c->flags & kCursorLockToPlot) ? int32(c->plot) : -1;
    const int32 status = FindPlotIndexAtPoint(heap, graph, data, Point{c->v, c->h}, plot, &p, &i, kPlotSearchSquared);
    if (status == kPlotPointNoPlots || p < 0 || i < 0) return;
  }
  double x = 0, y = 0, z = 0;
  if (GetPlotPointAtIndex(heap, graph, data, p, i, &x, &y, &z) != 0) return;
  // Stored only after the point could be read, so a failed search or read leaves plot, index and
  // values as they belong together.
  c->plot = uInt32(p), c->index = uInt32(i), c->x = x, c->y = y, c->z = z;
  const Point was{c->v, c->h};
  UpdateCursorPoint(heap, graph, c);
  if (c->h != was.h || c->v != was.v) (void)MoveGraphCursorDrawing(heap, graph, c, c->h - was.h, c->v - was.v, 1);
  DisplayCursorFields(heap, element, c, kFieldX | kFieldY | kFieldZ | kFieldsForce);
}

// "Bring to Center": the cursor to the middle of both scales (a locked one then onto its plot).
void BringToCenter(ObjHeap heap, ObjID graph, ObjID list, ObjID element, GraphCursor* c) {
  c->x = MapCentre(heap, GraphMap(heap, graph, kPartXScale));
  c->y = MapCentre(heap, GraphMap(heap, graph, kPartYScale));
  // Taken before the first update, so that the drawing is moved once by the whole distance,
  // including the snap of a locked cursor.
  const Point was{c->v, c->h};
  UpdateCursorPoint(heap, graph, c);
  if (c->flags & kCursorLocked) {
    const void* data = GraphValue(heap, graph);
    if (data == nullptr) {
      DbgPrintf("Bring to Center: a locked cursor on a graph without data");
      return;
    }
    if (SnapLocked(heap, graph, c, data)) UpdateCursorPoint(heap, graph, c);
  }
  (void)MoveGraphCursorDrawing(heap, graph, c, c->h - was.h, c->v - was.v, 1);
  if (Shown(heap, list) && Shown(heap, element))
    DisplayCursorFields(heap, element, c, kFieldX | kFieldY | kFieldZ | kFieldsForce);
}

// "Go to Cursor": the scales jump to a far cursor, then scroll until it stands at the centre.
void GoToCursor(ObjHeap heap, ObjID graph, GraphCursor* c) {
  // A cursor at most 1000 pixels from the centre on both axes is reached by scrolling alone.
  // Beyond that the scales first jump so that they start at the cursor, which leaves a short way
  // to scroll.
  const ObjID area = OFindPart(heap, graph, kContentRectID, 0);
  if (area == 0) {
    DbgPrintf("Go to Cursor: a graph without a plot area");
    return;
  }
  const Rect b = ObjHdr(heap, area)->bounds;
  const int32 ch = (b.left + b.right) / 2, cv = (b.top + b.bottom) / 2;
  if (std::abs(c->h - ch) > 1000 || std::abs(c->v - cv) > 1000) {
    const ObjID xs = OFindPart(heap, graph, kPartXScale, 0), ys = OFindPart(heap, graph, kPartYScale, 0);
    const double dx = MapSpan(heap, GraphMap(heap, graph, kPartXScale));
    const double dy = MapSpan(heap, GraphMap(heap, graph, kPartYScale));
    // The scales take data values; the cursor keeps displayed ones.
    double mult, offset;
    Display(heap, GraphMap(heap, graph, kPartXScale), &mult, &offset);
    // The displayed value is turned back into a data value: displayed 30 with offset 10 and
    // multiplier 2 gives 10. A multiplier of 0 cannot be divided by, so the value is then used as
    // it is.
    const double x0 = mult != 0 ? (c->x - offset) / mult : c->x;
    Display(heap, GraphMap(heap, graph, kPartYScale), &mult, &offset);
    const double y0 = mult != 0 ? (c->y - offset) / mult : c->y;
    // Moving both ends by the same amount keeps the width of the scale: start 10 and span 50 give
    // 10 to 60.
    if (xs != 0) (void)SetScaleRange(heap, xs, x0, x0 + dx, 1, 0);
    if (ys != 0) (void)SetScaleRange(heap, ys, y0, y0 + dy, 1, 0);
    // The scales have changed, so the old pixel point no longer holds; the scrolling below is
    // aimed at the new one.
    CursorValuesToPoint(heap, GraphMap(heap, graph, kPartXScale), GraphMap(heap, graph, kPartYScale), c);
  }
  // The state says armed, with a last step that lies a full timeout back, so the first scroll step
  // is due at once instead of after a wait.
  int32 state[2] = {1, int32(TickIntervalNow() - uInt32(TrackTimeoutMs()))};
  (void)AutoScrollGraph(heap, graph, &b, Point{c->v, c->h}, nullptr, 1, state, 1);
}

// The style button of the cursor's row: menu 80 with its crosshair, point and colour palettes.
void StyleButton(ObjHeap heap, ObjID graph, ObjPathFrame* frame, ObjID list, ObjID element, GraphCursor* c,
                 const ObjReply* reply) {
  // The button only opens the menu and holds no state, so the value left by the click is cleared.
  c->styleButton = 0;
  MenuHandle style = GetMenuByID(kStyleMenu), hair = GetMenuByID(kHairMenu), point = GetMenuByID(kPointMenu);
  // Two fields of two bits, each 0 to 2, make a palette of nine items. Flags 6 hold 2 in the low
  // and 1 in the high field, so the item is 1 * 3 + 2 + 1 = 6; the choice below is decoded the
  // other way round.
  const int32 hairItem = int32(((c->flags >> 2) & 3) * 3 + (c->flags & 3) + 1);
  const int32 pointItem = int32(c->pointStyle) + 1;
  if (style != nullptr) {
    MCheckItem(style, kShowNameItem, (c->flags & kCursorShowName) ? 1 : 0);
    // The menu is fetched by its id and kept between uses, so the item is enabled or disabled each
    // time instead of relying on its last state.
    if (!EditState(heap) && (c->flags & kCursorNoDrag)) MDisableItem(style, kBringToCenterItem);
    else MEnableItem(style, kBringToCenterItem);
  }
  if (hair != nullptr) MCheckItem(hair, hairItem, 1);
  if (point != nullptr) MCheckItem(point, pointItem, 1);
  // The colour palette's choice goes down the path rewritten to end at the list's element.
  ObjReply copy;
  std::memcpy(&copy, reply, sizeof copy);
  copy.partId = kPartCursorList, copy.ordinal = 0;
  copy.color.flags = 0x900, copy.color.foreground = c->colour, copy.color.current = 0;
  ObjPathFrame saved[4];
  // The frames behind this one are overwritten for the colour command and belong to the caller, so
  // they are saved and put back after the menu.
  std::memcpy(saved, frame + 1, sizeof saved);
  frame[1].kind = ResType(-3), frame[1].state = 2;
  frame[2].kind = 0;
  const int32 k = IndexOf(heap, graph, c);
  // The colour command goes down the whole path when this frame is part of the current one.
  ObjPathFrame* path =
      gObjPathTop != nullptr && gObjPathTop <= frame && frame - gObjPathTop < 240 ? gObjPathTop : frame;
  CMenuObjContext context{};
  (void)CMenuPopupForObj(heap, path, &copy, &context);
  int32 menuId = 0, item = 0;
  if (style != nullptr) (void)MPopUpAt(style, reply->where, &menuId, &item, 0, 0, 0);
  (void)CMenuEvent(menuId, item);
  // The watch ends after CMenuEvent has run, because the popup's context has to last as long as
  // the command it serves.
  ObjHeapWatchEnd(&context.watch);
  std::memcpy(frame + 1, saved, sizeof saved);
  // The ticks describe this cursor, and the next one uses the same menus, so they are taken off
  // again.
  if (hair != nullptr) MCheckItem(hair, hairItem, 0);
  if (point != nullptr) MCheckItem(point, pointItem, 0);
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  if (cs == nullptr || k < 0 || k >= n) return;
  c = cs + k;
  if (menuId != 0 && item != 0) {
    if (menuId == kPointMenu) {
      c->pointStyle = uInt32(item - 1);
      (void)EraseGraphCursor(heap, graph, c, 16, 0, 1, 0);
    } else if (menuId == kHairMenu) {
      const uInt32 old = c->flags;
      // Item 6 gives (5 / 3) * 4 + 5 % 3 = 6, the flags from which item 6 was worked out above.
      // The other flags are kept.
      c->flags = (old & ~uInt32(0xF)) | uInt32(((item - 1) / 3) * 4 + (item - 1) % 3);
      (void)EraseGraphCursor(heap, graph, c, 0, old ^ c->flags, 1, 0);
    } else if (menuId == kStyleMenu && item == kShowNameItem) {
      c->flags ^= kCursorShowName;
      (void)EraseGraphCursor(heap, graph, c, 0, kCursorShowName, 1, 0);
    } else if (menuId == kStyleMenu && item == kBringToCenterItem) {
      BringToCenter(heap, graph, list, element, c);
    } else if (menuId == kStyleMenu && item == kGoToCursorItem) {
      GoToCursor(heap, graph, c);
    }
  }
  // The commands above may have moved or shortened the array, so the record is found again before
  // the button is reset.
  cs = GetGraphCursors(heap, graph, &n);
  if (cs == nullptr || k >= n) return;
  int16 off = 0;
  cs[k].styleButton = 0;
  if (const ObjID button = Member(heap, element, kMemberStyle); button != 0)
    (void)ODisplayVal(heap, button, nullptr, &off);
}

}  // namespace

extern "C" {

void InitNewCursor(ObjHeap heap, ObjID graph, ObjID element, GraphCursor* cursor) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) {
    (void)MG_FAILURE("InitNewCursor without a graph");
    return;
  }
  Handle name = cursor->name;
  int32 len = 0;
  if (name != nullptr && *name != nullptr && DZGetHandleSize(name) >= 4) std::memcpy(&len, *name, 4);
  // A name that already has text is kept; the default is made for an empty one only.
  if (len <= 0) {
    const ObjID list = element != 0 ? ObjHdr(heap, element)->owner : 0;
    int32 cell = 0;
    if (list != 0 && ObjIDInUse(heap, list, int32(sizeof(ArrayObject)))) {
      const ArrayObject* a = PanelObj<ArrayObject>(heap, list);
      // A list runs in one direction, so one of the two is 0 and the other is the cell. In row 2
      // the name becomes "Cursor 2".
      cell = a->elemCol != 0 ? a->elemCol : a->elemRow;
    }
    uInt8 fmt[256] = {0};
    if (RGetIndString(RunTimeState.runTimeRsrc, fmt, kGraphNamesList, kCursorNameEntry) != kNoErr) fmt[0] = 0;
    uInt8 text[256];
    (void)FormatPasToPasStr(text, fmt, long(cell));
    const int32 n = text[0];
    // Without the memory for it the name stays empty.
    const bool sized =
        name == nullptr ? (name = DZNewHandle(4 + n)) != nullptr : DZSetHandleSize(name, 4 + n) == kNoErr;
    if (sized) {
      std::memcpy(*name, &n, 4);
      std::memcpy(*name + 4, text + 1, size_t(n));
      cursor->name = name;
    }
  }
  cursor->flags &= ~uInt32(kCursorNew);
  // Comes before the label is placed, because the label's centre is derived from h and v.
  UpdateCursorPoint(heap, graph, cursor);
  cursor->labelMode = 0x20;
  // The label starts 20 pixels above the cursor: a point at v 150 puts its centre at 130.
  cursor->labelH = cursor->h, cursor->labelV = int16(cursor->v - 20);
  // Cleared before the measurement, so that the size is 0, not some leftover, if no text record
  // can be made.
  cursor->labelWidth = 0, cursor->labelHeight = 0;
  const FontNumber font = GetCursorFont(heap, graph);
  (void)MeasureCursorLabel(cursor, font);
  TDisposeFont(font);
  if (const ObjID area = OFindPart(heap, graph, kContentRectID, 0); area != 0)
    (void)InvalCursorAreas(cursor, &ObjHdr(heap, area)->bounds, int32(cursor->pointStyle), cursor->flags);
  if (element != 0) (void)OInval(heap, element, 1);
}

void SetCursorColor(ObjHeap heap, ObjID graph, RGBColor colour, int32 redraw) {
  ObjID list = 0, element = 0;
  (void)GetCursorList(heap, graph, &list, &element);
  // The colour goes to the cursor under the list's editor, so the editor has to stand on the
  // intended row when this is called.
  GraphCursor* c = CursorUnderEditor(heap, graph, list);
  if (c == nullptr) {
    (void)MG_FAILURE("SetCursorColor: no cursor under the list's editor");
    return;
  }
  c->colour = colour;
  Rect area, r;
  if (GetCursorListArea(heap, graph, &area))
    if (const ObjID face = StyleFace(heap, element); face != 0 && RectSect(&ObjHdr(heap, face)->bounds, &area, &r))
      WInvalRect(kWCurrentWindow, &r);
  if (redraw) (void)EraseGraphCursor(heap, graph, c, int32(c->pointStyle), c->flags, 1, 0);
}

// Sets the colour of the style button's face in the list's element and leaves the cursors
// themselves alone.
void SendCursorPlotMsg(ObjHeap heap, ObjID graph, RGBColor colour) {
  ObjID element = 0;
  if (!GetCursorList(heap, graph, nullptr, &element)) return;
  if (const ObjID face = StyleFace(heap, element); face != 0) (void)OSetColors(heap, face, 0, 0, 0, colour, 0x200);
}

// A free cursor moves by delta in pixels; for a locked one delta means steps through the plots and
// their points. Each is moved without a redraw, and the drawing and the list are brought up to
// date once at the end.
void MoveSelectedCursors(ObjHeap heap, ObjID graph, Point delta) {
  int32 n = 0;
  if ((delta.h == 0 && delta.v == 0) || GetGraphCursors(heap, graph, &n) == nullptr) return;
  const uInt32 xm = GraphMap(heap, graph, kPartXScale), ym = GraphMap(heap, graph, kPartYScale);
  const void* data = GraphValue(heap, graph);
  const bool intensity = IsIntensity(Kind(heap, graph));
  uInt32 joined = 0;
  bool usedImage = false;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  for (int32 k = 0; cs != nullptr && k < n; ++k) {
    GraphCursor& c = cs[k];
    if (c.selected == 0) continue;
    int32 dh = delta.h, dv = delta.v;
    uInt32 mask = 0;
    if (!(c.flags & kCursorLocked)) {
      if (dh != 0) c.h = int16(c.h + dh);
      if (dv != 0) c.v = int16(c.v + dv);
      double x = c.x, y = c.y;
      // An axis without movement gets a null output, so its exact value is kept and not replaced
      // by that of its pixel.
      CursorPointToValues(heap, graph, Point{c.v, c.h}, xm, dh != 0 ? &x : nullptr, ym, dv != 0 ? &y : nullptr);
      c.x = x, c.y = y;
      mask |= (dh != 0 ? kFieldX : 0u) | (dv != 0 ? kFieldY : 0u);
      if (intensity) {
        double z = 0, ignored;
        const double px = std::trunc(c.y), ix = std::trunc(c.x);
        if (std::fabs(px) < 2e9 && std::fabs(ix) < 2e9 &&
            GetPlotPointAtIndex(heap, graph, data, int32(px), int32(ix), &ignored, &ignored, &z) == 0 && z != c.z) {
          c.z = z;
          mask |= kFieldZ;
        }
      }
    } else {
      // Up is the next plot, down the previous; left and right step through the data.
      int64_t plot = int64_t(c.plot) - dv, index = int64_t(c.index) + dh;
      if (plot < 0) plot = c.plot, dv = 0;
      if (index < 0) index = c.index, dh = 0;
      double x = 0, y = 0, z = 0;
      // From here on dh and dv are the distance in pixels by which drawing and label move. They
      // stay 0 when the step leads to no point, and the cursor then stays where it is.
      dh = dv = 0;
      if (data != nullptr && plot <= 0x7FFFFFFF && index <= 0x7FFFFFFF &&
          GetPlotPointAtIndex(heap, graph, data, int32(plot), int32(index), &x, &y, &z) == 0) {
        c.plot = uInt32(plot), c.index = uInt32(index);
        if (x != c.x || y != c.y || (intensity && z != c.z)) {
          mask |= (x != c.x ? kFieldX : 0u) | (y != c.y ? kFieldY : 0u) | (z != c.z ? kFieldZ : 0u);
          c.x = x, c.y = y, c.z = z;
          const Point was{c.v, c.h};
          CursorValuesToPoint(heap, xm, ym, &c);
          dh = c.h - was.h, dv = c.v - was.v;
        }
      }
    }
    c.labelH = int16(c.labelH + dh), c.labelV = int16(c.labelV + dv);
    // A cursor without crosshair, name and point style has nothing on the screen to move.
    if ((c.flags & (kCursorHorizontal | kCursorVertical | kCursorShowName)) || c.pointStyle != 0)
      usedImage |= MoveGraphCursorDrawing(heap, graph, &c, dh, dv, 0) != 0;
    joined |= mask;
    cs = GetGraphCursors(heap, graph, &n);
  }
  if (usedImage) DrawGraphCursors(heap, graph);
  // The fields of all moved cursors are joined into one mask. It lacks the force bit, so
  // unselected rows are not touched.
  RedisplayCursorFields(heap, graph, joined);
}

// Reacts to what the user did in the palette: the movement buttons, the list as a whole, or one
// member of a row. The result is handed back unchanged on each path.
uInt32 DoCursorPalette(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* reply, uInt32 result) {
  if (reply == nullptr || frame == nullptr || !ObjIDInUse(heap, graph, kGraphObjectSize)) return result;
  const int32 part = reply->partId;
  // Adding or removing cursors changes more than one row, so the whole graph is invalidated.
  if (part == kPartCursorList && (result & kResDataChanged) &&
      (command == kCmdArrayDelete || command == kCmdArrayInsert || (command == kCmdPopup && !(result & kResBounds)))) {
    (void)OInval(heap, graph, 1);
    return result;
  }
  if (part == kPartGraphButtons) {
    if (!(result & kResDataChanged)) return result;
    const int32 step = command == kCmdTrack && (reply->key.event.data[2] & kModShift) ? 2 : 1;
    // The button's position in its cluster is the direction: 0 left, 1 right, 2 up, 3 down, as the
    // two tables lay out. With shift held the step is doubled, so button 2 gives dv -2.
    const int32 button = PositionIn(heap, frame[1].object, frame[2].object);
    static constexpr int16 kDh[] = {-1, 1, 0, 0}, kDv[] = {0, 0, -1, 1};
    const ObjID buttons = frame[1].object;
    const ObjID items = buttons != 0 && IsKindOfClass(heap, buttons, kClassCluster)
                            ? PanelObj<ClusterObject>(heap, buttons)->elements
                            : 0;
    if (items == 0 || OListCount(heap, items) != 4) {
      // A stored palette with other than its four movement buttons: left alone.
      DbgPrintf("graph 0x%lx: its cursor movement buttons are not four", long(graph));
      return result;
    }
    if (button < 0 || button > 3) return result;
    const PlotInfo* info = Info(heap, graph);
    // The switch is tested so that a change that leaves the button off moves nothing.
    if (info != nullptr && info->cursorSwitches[button] != 0)
      MoveSelectedCursors(heap, graph, Point{int16(kDv[button] * step), int16(kDh[button] * step)});
    return result;
  }
  if (part != kPartCursorList) return result;
  ObjID list = 0, element = 0;
  if (!GetCursorList(heap, graph, &list, &element)) return result;
  // The path does not go through the element, so the list itself was used and no cursor was
  // edited; its style buttons just need a redraw.
  if (frame[2].object != element) {
    InvalCursorStyleButtons(heap, graph);
    return result;
  }
  const int32 m = PositionIn(heap, element, frame[3].object);
  if (!((result & kResDataChanged) || (m == kMemberName && (result & kResRelayout)))) return result;
  if (m < 0 || m >= kGraphCursorMembers) {
    (void)MG_FAILURE("DoCursorPalette: no member of the cursor cluster");
    return result;
  }
  GraphCursor* c = CursorUnderEditor(heap, graph, list);
  if (c == nullptr) {
    // An empty row (no cursor under the editor): nothing to change.
    DbgPrintf("graph 0x%lx: no cursor under the cursor list's editor", long(graph));
    return result;
  }
  switch (m) {
    case kMemberLock: LockButton(heap, graph, element, c, reply); break;
    case kMemberStyle: StyleButton(heap, graph, frame, list, element, c, reply); break;
    case kMemberX:
    case kMemberY:
    case kMemberZ: {
      const Point was{c->v, c->h};
      UpdateCursorPoint(heap, graph, c);
      // A snap may change x or y once more. The point is then worked out a second time, and the
      // drawing moves once from the first position.
      if (SnapGraphCursor(heap, graph, c, nullptr) == 1) UpdateCursorPoint(heap, graph, c);
      (void)MoveGraphCursorDrawing(heap, graph, c, c->h - was.h, c->v - was.v, 1);
      DisplayCursorFields(heap, element, c,
                          m == kMemberX   ? kFieldX | kFieldZ | kFieldsForce
                          : m == kMemberY ? kFieldY | kFieldZ | kFieldsForce
                                          : kFieldZ);
      break;
    }
    case kMemberName: {
      const bool shown = (c->flags & kCursorShowName) != 0;
      const int32 k = IndexOf(heap, graph, c);
      // The label is erased while its old size is still stored; after the measurement the drawing
      // would be looked for with the new size.
      if (shown) (void)EraseGraphCursor(heap, graph, c, 0, kCursorShowName, 0, 0);
      const FontNumber font = GetCursorFont(heap, graph);
      (void)MeasureCursorLabels(heap, graph, font);
      TDisposeFont(font);
      int32 n = 0;
      GraphCursor* cs = GetGraphCursors(heap, graph, &n);
      // The index stands in for the pointer here because the measurement may have moved the array.
      if (shown && cs != nullptr && k >= 0 && k < n) (void)EraseGraphCursor(heap, graph, cs + k, 0, 0, 1, 0);
      break;
    }
    default: break;
  }
  DrawCursorStyleButtons(heap, graph);
  return result;
}

}  // extern "C"

// ---- Dragging ----

namespace {

// Whether the dragged cursor's row showed in the cursor list at the press, and the auto-scroll
// state (armed, time of the last step) of the drag.
int32 gDragRowShown = 0;
int32 gDragScroll[2] = {0, 0};

Point TrackPoint(const WEvent& e) {
  Point p;
  std::memcpy(&p, &e.data[0], sizeof p);
  return p;
}

// Lets go of the hold flags, which last for one drag, and frees the current track for the next. A
// null cursor is allowed for the case that it vanished during the drag.
void EndDrag(GraphCursor* c) {
  if (c != nullptr) c->flags &= ~uInt32(kCursorHoldH | kCursorHoldV);
  gCurrTrack = CurrTrack{nullptr, 0, 0};
}

}  // namespace

extern "C" {

// Handles one event of a drag at a time; bit 0 of the result is set while the drag goes on and
// cleared when it ends. What has to last between events is kept in gCurrTrack and the two drag
// globals.
uInt32 DragGraphCursor(ObjHeap heap, ObjID graph, ObjPathFrame* frame, int32 command, ObjReply* reply, uInt32 result) {
  if (command != kCmdTrack || reply == nullptr || frame == nullptr) return result;
  // The track kind word: the graph's event method sets kGraphTrackDrag for a grabbed cursor.
  const WEvent& event = reply->key.event;
  if (reply->key.owner != kGraphTrackDrag && reply->key.owner != 2) return result;
  const int32 k = int32(frame[1].index);
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  if (cs == nullptr || k < 0 || k >= n) {
    // The cursors changed under the drag (the list shrank between two steps): it ends.
    DbgPrintf("graph 0x%lx: the dragged cursor %ld is gone", long(graph), long(k));
    // The track is cleared only when it belongs to this graph, so a drag of some other object is
    // not ended by accident.
    if (gCurrTrack.heap == heap && gCurrTrack.object == graph) EndDrag(nullptr);
    return result & ~uInt32(1);
  }
  result |= 1;
  GraphCursor* c = cs + k;
  const Point mouse = TrackPoint(event);
  switch (event.code) {
    case weMouseDown: {
      if (gCurrTrack.heap != nullptr && (gCurrTrack.heap != heap || gCurrTrack.object != graph)) {
        (void)MG_FAILURE("DragGraphCursor: another drag is recorded");
        return result;
      }
      gCurrTrack.heap = heap, gCurrTrack.object = graph;
      // The distance from mouse to cursor at the press is kept so the cursor does not jump to the
      // mouse. With the cursor at 100 and the mouse at 97 it is 3, and a mouse at 120 later gives
      // 123.
      const Point offset{int16(c->v - mouse.v), int16(c->h - mouse.h)};
      bool changed = c->selected == 0;
      for (int32 i = 0; i < n; ++i) {
        if (i != k && cs[i].selected != 0) changed = true;
        // Pressing a cursor makes it the only selected one. changed notes whether that altered
        // anything, so that the list is redisplayed only if needed.
        cs[i].selected = i == k ? kCursorTrue : 0;
      }
      gDragRowShown = 0;
      ObjID list = 0;
      if (GetCursorList(heap, graph, &list, nullptr)) {
        int32 previous = -1;
        // The editor is deliberately left on the dragged row, since the move events show their
        // values there without placing it again.
        gDragRowShown = PositionCursorListEditor(heap, list, k, &previous);
        if (changed) RedisplayCursorFields(heap, graph, kFieldSelect | kFieldsForce);
      }
      gDragScroll[0] = 0;
      uInt32 word = 0;
      // The two halves of the offset are kept as raw bytes in the track's state word and read back
      // the same way on each move.
      std::memcpy(&word, &offset, 4);
      gCurrTrack.state = word;
      return result;
    }
    case weMouseUp:
    case weTrackEnd: EndDrag(c); return result & ~uInt32(1);
    case weMouseMove:
    case weMouseIdle: {
      Rect plot;
      if (!GetCursorPlotRect(heap, graph, &plot)) {
        DbgPrintf("DragGraphCursor: a graph without a plot area");
        return result;
      }
      Point offset;
      std::memcpy(&offset, &gCurrTrack.state, 4);
      const Point to{(c->flags & kCursorHoldV) ? c->v : int16(mouse.v + offset.v),
                     (c->flags & kCursorHoldH) ? c->h : int16(mouse.h + offset.h)};
      // A mouse at rest still counts while scrolling is armed: the scales move under it, so the
      // same pixel stands for new values.
      if (to.h != c->h || to.v != c->v || (event.code == weMouseIdle && gDragScroll[0] != 0)) {
        const double x = c->x, y = c->y, z = c->z;
        const Point was{c->v, c->h};
        // The trial point is put into the cursor just for the search, which reads h and v. The old
        // point returns right after, because the label and the drawing are moved by the difference
        // from it.
        c->v = to.v, c->h = to.h;
        int32 snapped = 0;
        (void)SnapGraphCursor(heap, graph, c, &snapped);
        c->v = was.v, c->h = was.h;
        // Without a data point to land on, the values under the mouse are taken; a held axis keeps
        // the value it had.
        if (!snapped) {
          double nx = c->x, ny = c->y;
          CursorPointToValues(heap, graph, to, 0, (c->flags & kCursorHoldH) ? nullptr : &nx, 0,
                              (c->flags & kCursorHoldV) ? nullptr : &ny);
          c->x = nx, c->y = ny;
        }
        const uInt32 mask = (c->x != x ? kFieldX : 0u) | (c->y != y ? kFieldY : 0u) | (c->z != z ? kFieldZ : 0u);
        // A change of z alone leaves the cursor where it is, so nothing is redrawn in the plot,
        // but the field in the list still follows.
        if (mask & (kFieldX | kFieldY)) {
          UpdateCursorPoint(heap, graph, c);
          (void)MoveGraphCursorDrawing(heap, graph, c, c->h - was.h, c->v - was.v, 1);
        }
        const ListUse u = ShownList(heap, graph);
        // The redraw may have moved the array, so the cursor is looked up again before its fields
        // are shown.
        cs = GetGraphCursors(heap, graph, &n);
        if (cs == nullptr || k >= n) return result;
        c = cs + k;
        if (mask != 0 && gDragRowShown && u.list != 0) DisplayCursorFields(heap, u.element, c, mask);
      }
      if (gQXPrefs[kPrefScrollGraphCursors] != 0)
        (void)AutoScrollGraph(heap, graph, &plot, mouse, nullptr, 1, gDragScroll, 0);
      return result;
    }
    default: return result;
  }
}

}  // extern "C"

// ---- Cursor attributes ----

namespace {

// Attribute indexes of the cursor block.
enum CursorAttr : int32 {
  kAttrActive = 0,
  kAttrInfo = 1,
  kAttrName = 2,
  kAttrColour = 3,
  kAttrStyle = 4,
  kAttrPoint = 5,
  kAttrShowName = 6,
  kAttrAllowDrag = 7,
  kAttrLock = 8,
  kAttrPlot = 9,
  kAttrIndex = 10,
  kAttrPosition = 11,
  kAttrX = 12,
  kAttrY = 13,
  kAttrList = 14,
  kAttrSelected = 15,
};
// SetCursorAttr's change mask.
constexpr uInt32 kChName = 0x4, kChColour = 0x8, kChStyle = 0x10, kChPoint = 0x20, kChShowName = 0x40;
constexpr uInt32 kChLock = 0x100, kChPlot = 0x200, kChIndex = 0x400, kChX = 0x1000, kChY = 0x2000;
// These changes can move the cursor, those in the next mask alter how it is drawn. SetCursorAttr
// uses the split to decide what to erase and when.
constexpr uInt32 kChPlace = kChLock | kChPlot | kChIndex | kChX | kChY;
constexpr uInt32 kChLooks = kChName | kChColour | kChStyle | kChPoint | kChShowName;
constexpr uInt32 kAttrNoMemory = 0x10;
constexpr int32 kInfoMembers = 10;

// The member count follows the descriptor's head and is copied out bytewise. Anything but a
// cluster gives -1, which equals no wanted count.
int32 MemberCount(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kTDCluster) return -1;
  int16 n;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return n;
}

// One value of the block: its index (2 to 13), descriptor and data.
struct Leaf {
  int32 index;
  const TypeDescriptor* td;
  Ptr p;
};
// A whole cursor info breaks down into eleven values, nine single ones and the two of the
// position, so twelve places suffice.
struct Leaves {
  Leaf l[12];
  int32 n = 0;
};

bool Fits(int32 index, const TypeDescriptor* td) {
  if (index == kAttrName) return td->code == kTDString;
  if (index == kAttrShowName || index == kAttrAllowDrag) return td->code == kTDBoolean;
  return td->code >= 1 && td->code <= 30;
}

// The values an attribute of the index reaches, with their forms checked: the cursor info and
// list element as ten members (the last the position), the position as x and y.
bool Collect(int32 index, const TypeDescriptor* td, Ptr p, Leaves* out) {
  if (index == kAttrInfo || index == kAttrPosition) {
    const int32 want = index == kAttrInfo ? kInfoMembers : 2;
    if (MemberCount(td) != want) return false;
    for (int32 m = 0; m < want; ++m) {
      const TypeDescriptor* mtd = nullptr;
      Ptr mp = nullptr;
      if (!AttrMemberAt(td, p, m, &mtd, &mp)) return false;
      // Members 0 to 8 of the info are attributes 2 to 10 in order, and member 9 is the position,
      // whose two members become x and y.
      const int32 sub = index == kAttrPosition ? kAttrX + m : m == kInfoMembers - 1 ? kAttrPosition : kAttrName + m;
      if (!Collect(sub, mtd, mp, out)) return false;
    }
    return true;
  }
  if (!Fits(index, td) || out->n >= 12) return false;
  out->l[out->n++] = Leaf{index, td, p};
  return true;
}

uInt32 ReadStyle(uInt32 flags) {
  const uInt32 s = flags & 15;
  // Closes the gaps left by the two-bit fields, which do not use 3: the flag values 0, 1, 2, 4, 5,
  // 6, 8, 9, 10 read as 0 to 8.
  return (s & 8) ? s - 2 : (s & 4) ? s - 1 : s;
}
// The flag bits of a written style, or -1 when it names none.
int32 WriteStyle(uInt32 v) {
  // Opens the gaps again: 5 becomes 6 and 8 becomes 10, while 9 becomes 11 and is refused.
  const uInt32 bits = v >= 6 ? v + 2 : v >= 3 ? v + 1 : v;
  return bits > 10 ? -1 : int32(bits);
}
// Marker styles 1 to 3 draw nothing and have no attribute value: they read as 0.
uInt32 ReadPoint(uInt32 style) { return style <= 3 ? 0 : style - 3; }
int32 WritePoint(uInt32 v) {
  const uInt32 style = v == 0 ? 0 : v + 3;
  // The first test looks at v itself, because for a huge v the sum v + 3 wraps round to a small
  // style.
  return v > kCursorLastStyle || style > kCursorLastStyle ? -1 : int32(style);
}
uInt32 ReadLock(uInt32 flags) { return !(flags & kCursorLocked) ? 0 : (flags & kCursorLockToPlot) ? 2 : 1; }
bool WriteLock(GraphCursor* c, uInt32 v) {
  // A value above 2 is refused before any flag is touched. Otherwise the indicator is set along
  // with the flags, so that the list's button agrees with them.
  if (v > 2) return false;
  c->flags &= ~uInt32(kCursorLocked | kCursorLockToPlot);
  if (v >= 1) c->flags |= kCursorLocked;
  if (v == 2) c->flags |= kCursorLockToPlot;
  c->lockIndicator = v >= 1 ? kCursorTrue : 0;
  return true;
}

// A null handle, one too short for a length and one whose length does not fit all count as empty,
// so they compare equal to each other.
bool SameName(Handle a, Handle b) {
  const auto text = [](Handle h, const uInt8** chars) {
    *chars = nullptr;
    if (h == nullptr || *h == nullptr || DZGetHandleSize(h) < 4) return 0;
    int32 n = 0;
    std::memcpy(&n, *h, 4);
    if (n < 0 || n > DZGetHandleSize(h) - 4) return 0;
    *chars = reinterpret_cast<const uInt8*>(*h) + 4;
    return int(n);
  };
  const uInt8 *ca, *cb;
  const int na = text(a, &ca), nb = text(b, &cb);
  return na == nb && (na == 0 || std::memcmp(ca, cb, size_t(na)) == 0);
}

// Writes one value of the cursor into the caller's leaf.
MgErr PutLeaf(const Leaf& f, const GraphCursor* c) {
  bool b = false;
  uInt32 u = 0;
  int32 i = 0;
  switch (f.index) {
    case kAttrName: {
      Handle* slot = reinterpret_cast<Handle*>(f.p);
      Handle src = c->name;
      int32 n = 0;
      if (src != nullptr && *src != nullptr && DZGetHandleSize(src) >= 4) std::memcpy(&n, *src, 4);
      n = std::clamp<int32>(n, 0, src != nullptr && *src != nullptr ? DZGetHandleSize(src) - 4 : 0);
      // An existing string of the caller is resized and reused, a missing one is created. Running
      // out of memory is the one error this function reports.
      if (*slot == nullptr) *slot = DZNewHandle(4 + n);
      else if (DZSetHandleSize(*slot, 4 + n) != kNoErr) return kErrMemFull;
      if (*slot == nullptr) return kErrMemFull;
      std::memcpy(**slot, &n, 4);
      if (n > 0) std::memcpy(**slot + 4, *src + 4, size_t(n));
      return kNoErr;
    }
    case kAttrColour: u = c->colour; break;
    case kAttrStyle: u = ReadStyle(c->flags); break;
    case kAttrPoint: u = ReadPoint(c->pointStyle); break;
    case kAttrShowName: b = (c->flags & kCursorShowName) != 0; break;
    case kAttrAllowDrag: b = !(c->flags & kCursorNoDrag); break;
    case kAttrLock: u = ReadLock(c->flags); break;
    case kAttrPlot: u = c->plot; break;
    case kAttrIndex: i = int32(c->index); break;
    case kAttrX: (void)AttrPutNum(f.td, f.p, kNumDbl, &c->x); return kNoErr;
    case kAttrY: (void)AttrPutNum(f.td, f.p, kNumDbl, &c->y); return kNoErr;
    default: return kNoErr;
  }
  if (f.index == kAttrShowName || f.index == kAttrAllowDrag) (void)AttrPutBool(f.td, f.p, b);
  else if (f.index == kAttrIndex) (void)AttrPutNum(f.td, f.p, kNumI32, &i);
  else (void)AttrPutNum(f.td, f.p, kNumU32, &u);
  return kNoErr;
}

uInt32 LeafU32(const Leaf& f) {
  // Stays 0 when the caller's value cannot be converted.
  uInt32 u = 0;
  (void)AttrGetNum(f.td, f.p, kNumU32, &u);
  return u;
}
bool LeafBool(const Leaf& f) {
  bool b = false;
  (void)AttrGetBool(f.td, f.p, &b);
  return b;
}
double LeafDbl(const Leaf& f) {
  double d = 0;
  (void)AttrGetNum(f.td, f.p, kNumDbl, &d);
  return d;
}

// The cursor array's element descriptor as the record's type lays it out.
const TypeDescriptor* CursorElemType(ObjHeap heap, ObjID graph) {
  const TypeDescriptor* rec = MapDescAt(heap, uInt32(PanelObj<GraphObject>(heap, graph)->plotInfoIndex));
  // Member 4 of the plot record's type is the cursor array; its element type is needed to resize
  // the array with the handles inside it.
  const TypeDescriptor* arr = rec != nullptr ? PlotClusterMember(rec, 4) : nullptr;
  return arr != nullptr && PlotArrayDims(arr) == 1 ? PlotArrayElement(arr) : nullptr;
}

// The element descriptor of a caller's 1-D array attribute and its handle slot.
const TypeDescriptor* AttrArrayElem(const TypeDescriptor* td) {
  return td != nullptr && td->code == kTDArray && PlotArrayDims(td) == 1 ? PlotArrayElement(td) : nullptr;
}

// Whether the panel has a window to draw into: without one the attributes change data only.
bool PanelWindowOpen(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr && root->window != nullptr;
}

// The plot image may take erasing: not deferred, the area restorable, an image there.
bool ImageUsable(ObjHeap heap, ObjID graph, int32 deferred) {
  const ObjID area = OFindPart(heap, graph, kContentRectID, 0);
  return deferred == 0 && area != 0 && !(ObjHdr(heap, area)->flags & kPlotAreaNoImage) &&
         ObjIDInUse(heap, area, int32(sizeof(CosmeticObject))) &&
         PanelObj<CosmeticObject>(heap, area)->background != kTransparent &&
         PanelObj<GraphObject>(heap, graph)->image != 0;
}

// Shows a field of the list's row with its old and new value (the list takes part).
void ShowField(ObjHeap heap, const ListUse& u, int32 member, void* old, void* now) {
  if (u.list == 0) return;
  if (const ObjID field = Member(heap, u.element, member); field != 0) (void)ODisplayVal(heap, field, old, now);
}

void InvalFace(ObjHeap heap, const ListUse& u, bool haveArea, const Rect& area) {
  Rect r;
  if (u.list == 0 || !haveArea) return;
  if (const ObjID face = StyleFace(heap, u.element); face != 0 && RectSect(&ObjHdr(heap, face)->bounds, &area, &r))
    WInvalRect(kWCurrentWindow, &r);
}

}  // namespace

extern "C" {

int32 CompareCursorIndex(const void* a, const void* b) {
  int32 x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  // Compared instead of subtracted, since a difference of two int32 values can overflow.
  return x < y ? -1 : x > y ? 1 : 0;
}

int32 CursorAttrAccess(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 index, int32 active) {
  if (td == nullptr || data == nullptr || !ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  // An active index outside the array is not an error: the cursor under the list's editor is used
  // instead.
  const GraphCursor* c = cs != nullptr && active >= 0 && active < n ? cs + active : nullptr;
  if (c == nullptr) {
    ObjID list = 0;
    if (!GetCursorList(heap, graph, &list, nullptr)) return 0;
    c = CursorUnderEditor(heap, graph, list);
    if (c == nullptr) {
      DbgPrintf("graph 0x%lx: no cursor under the cursor list's editor", long(graph));
      return 0;
    }
  }
  if (index == kAttrActive) {
    const PlotInfo* info = Info(heap, graph);
    const int32 a = info != nullptr ? info->word8 : 0;
    if (!AttrPutNum(td, data, kNumI32, &a)) DbgPrintf("cursattr: the active cursor is no number");
    return 0;
  }
  if (index == kAttrList) {
    (void)ReadCursors(heap, graph, td, data);
    return 0;
  }
  if (index == kAttrSelected) {
    (void)ReadSelectedCursors(heap, graph, td, data);
    return 0;
  }
  Leaves leaves;
  // The form of the whole attribute is checked before the first value is written, so a mismatch
  // leaves the caller's data as it was.
  if (index < kAttrInfo || index > kAttrY || !Collect(index, td, data, &leaves)) {
    DbgPrintf("cursattr: attribute %ld is not of its form", long(index));
    return 0;
  }
  // Writing a name allocates memory, which may move the cursor array, so the values are read from
  // a copy.
  GraphCursor copy;
  std::memcpy(&copy, c, sizeof copy);
  for (int32 k = 0; k < leaves.n; ++k)
    if (PutLeaf(leaves.l[k], &copy) != kNoErr) return int32(kAttrNoMemory);
  return 0;
}

MgErr ReadCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data) {
  const TypeDescriptor* elem = AttrArrayElem(td);
  // The element's form is checked on a zeroed element before anything is resized.
  if (elem == nullptr || MemberCount(elem) != kInfoMembers || TypeDataSize(elem) > 4096) {
    DbgPrintf("cursattr: the cursor list is not an array of cursor infos");
    return kNoErr;
  }
  {
    // The zeroed bytes give Collect something to address while it checks the type; the caller's
    // array is not changed until the check has passed.
    std::vector<uInt8> probe(size_t(TypeDataSize(elem)), 0);
    Leaves leaves;
    if (!Collect(kAttrInfo, elem, reinterpret_cast<Ptr>(probe.data()), &leaves)) {
      DbgPrintf("cursattr: the cursor list is not an array of cursor infos");
      return kNoErr;
    }
  }
  Handle* slot = reinterpret_cast<Handle*>(data);
  int32 n = 0;
  (void)GetGraphCursors(heap, graph, &n);
  Handle cursors = n > 0 ? CursorHandle(heap, graph) : nullptr;
  if (MgErr e = ResizeArrayDimsToMatch(elem, 1, slot, cursors); e != kNoErr) {
    DbgPrintf("Couldn't resize in ReadCursors");
    return e;
  }
  int32 count = 0;
  std::memcpy(&count, **slot, 4);
  if (count != n) {
    (void)MG_FAILURE("ReadCursors: the list is not of the cursors' length");
    return kErrBadArg;
  }
  // The elements begin after the 4-byte count, at the next offset that suits their alignment.
  const int32 esize = TypeDataSize(elem), head = AlignDataOffset(elem, 4);
  for (int32 k = 0; k < n; ++k) {
    GraphCursor c;
    int32 now = 0;
    const GraphCursor* cs = GetGraphCursors(heap, graph, &now);
    if (cs == nullptr || k >= now) break;
    std::memcpy(&c, cs + k, sizeof c);
    // Worked out anew for each element because the values are found by address, and the addresses
    // differ from one element to the next.
    Leaves leaves;
    (void)Collect(kAttrInfo, elem, reinterpret_cast<Ptr>(**slot + head + k * esize), &leaves);
    for (int32 i = 0; i < leaves.n; ++i) MG_TRY(PutLeaf(leaves.l[i], &c));
  }
  return kNoErr;
}

MgErr ReadSelectedCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data) {
  const TypeDescriptor* elem = AttrArrayElem(td);
  if (elem == nullptr || !(elem->code >= 1 && elem->code <= 30)) {
    DbgPrintf("cursattr: the selected cursors are not an array of numbers");
    return kNoErr;
  }
  int32 n = 0, count = 0;
  const GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  // The first pass counts, so that the array is sized once; the second fills in the indexes. With
  // cursors 1 and 3 of four selected, the caller gets 1 and 3, in rising order.
  for (int32 k = 0; k < n; ++k) count += cs[k].selected != 0;
  Handle* slot = reinterpret_cast<Handle*>(data);
  MG_TRY(SetArraySize(elem, 1, slot, count));
  std::memcpy(**slot, &count, 4);
  const int32 esize = TypeDataSize(elem), head = AlignDataOffset(elem, 4);
  // Looked up again because resizing the caller's array may have moved memory.
  cs = GetGraphCursors(heap, graph, &n);
  for (int32 k = 0, at = 0; k < n; ++k)
    if (cs[k].selected != 0) (void)AttrPutNum(elem, **slot + head + esize * at++, kNumI32, &k);
  return kNoErr;
}

MgErr WriteSelectedCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 hidden,
                           int32 deferred) {
  const TypeDescriptor* elem = AttrArrayElem(td);
  Handle h = *reinterpret_cast<Handle*>(data);
  if (elem == nullptr || !(elem->code >= 1 && elem->code <= 30)) {
    DbgPrintf("cursattr: the selected cursors are not an array of numbers");
    return kNoErr;
  }
  int32 given = 0;
  const int32 esize = TypeDataSize(elem), head = AlignDataOffset(elem, 4);
  if (h != nullptr && *h != nullptr && DZGetHandleSize(h) >= 4) std::memcpy(&given, *h, 4);
  // A count that does not fit in the handle is treated as an empty list, which deselects every
  // cursor.
  if (given < 0 || esize <= 0 || given > (DZGetHandleSize(h) - head) / esize) given = 0;
  int32 n = 0;
  (void)GetGraphCursors(heap, graph, &n);
  Handle buffer = DZNewHandle(4 * std::max<int32>(given, 1));
  if (buffer == nullptr) return MgErr(kAttrNoMemory);
  int32 kept = 0;
  for (int32 k = 0; k < given; ++k) {
    int32 i = -1;
    (void)AttrGetNum(elem, *h + head + esize * k, kNumI32, &i);
    // Indexes without a cursor are dropped. Given 3, 1, 1, 9 with four cursors, 3, 1, 1 remain;
    // the double does no harm below.
    if (i >= 0 && i < n) std::memcpy(*buffer + 4 * kept++, &i, 4);
  }
  // Sorted so that one pass over the cursors and the list side by side is enough.
  SortArray(*buffer, kept, 4, CompareCursorIndex);
  ListUse u = hidden == 0 && PanelWindowOpen(heap) ? ShownList(heap, graph) : ListUse{};
  // Invalidating is the default; the fields are drawn at once only when nothing is deferred or
  // greyed and the list's content area has no no-image flag.
  uInt32 mode = kFieldSelect | kFieldsForce | kFieldsInval;
  if (u.list != 0) {
    const ObjID content = OFindPart(heap, u.list, kContentRectID, 0);
    if (deferred == 0 && !Greyed(heap, u.list) && !Greyed(heap, u.element) && content != 0 &&
        !(ObjHdr(heap, content)->flags & kPlotAreaNoImage))
      mode = kFieldSelect | kFieldsForce | kFieldsShow;
  }
  const int32 forced = gForceDisplay;
  gForceDisplay = 1;
  for (int32 k = 0, at = 0; k < n; ++k) {
    int32 now = 0;
    GraphCursor* cs = GetGraphCursors(heap, graph, &now);
    if (cs == nullptr || k >= now) break;
    int32 next = -1;
    while (at < kept && (std::memcpy(&next, *buffer + 4 * at, 4), next < k)) ++at;
    const int16 want = at < kept && next == k ? kCursorTrue : 0;
    // A cursor whose selection stays the same is passed over, so only changed rows are touched.
    if ((cs[k].selected != 0) == (want != 0)) continue;
    cs[k].selected = want;
    if (PlaceEditor(heap, &u, k)) DisplayCursorFields(heap, u.element, cs + k, mode);
  }
  gForceDisplay = forced;
  DZDisposeHandle(buffer);
  PutEditorBack(heap, &u);
  return kNoErr;
}

MgErr WriteCursors(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 hidden, int32 deferred) {
  const TypeDescriptor* elem = AttrArrayElem(td);
  const TypeDescriptor* celem = CursorElemType(heap, graph);
  PlotInfo* info = Info(heap, graph);
  Handle src = *reinterpret_cast<Handle*>(data);
  const int32 esize = elem != nullptr ? TypeDataSize(elem) : 0, head = elem != nullptr ? AlignDataOffset(elem, 4) : 0;
  int32 n = 0;
  if (src != nullptr && *src != nullptr && DZGetHandleSize(src) >= 4) std::memcpy(&n, *src, 4);
  if (elem == nullptr || celem == nullptr || info == nullptr || celem->code != kTDCluster ||
      MemberCount(elem) != kInfoMembers || n < 0 ||
      (n > 0 && (esize <= 0 || n > (DZGetHandleSize(src) - head) / esize))) {
    DbgPrintf("cursattr: the cursor list is not an array of cursor infos");
    return kNoErr;
  }
  // Every element is checked before the first change, so a list of the wrong form leaves the
  // cursors as they were.
  for (int32 k = 0; k < n; ++k) {
    Leaves leaves;
    if (!Collect(kAttrInfo, elem, reinterpret_cast<Ptr>(*src + head + k * esize), &leaves)) {
      DbgPrintf("cursattr: the cursor list is not an array of cursor infos");
      return kNoErr;
    }
  }
  const bool image = ImageUsable(heap, graph, deferred);
  const ObjID area = OFindPart(heap, graph, kContentRectID, 0);
  const Rect areaBounds = area != 0 ? ObjHdr(heap, area)->bounds : Rect{};
  const bool draw = hidden == 0 && PanelWindowOpen(heap);
  int32 n0 = 0;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n0);
  // The cursors that are about to go have to be erased now, while their records still say where
  // and how they were drawn.
  if (draw)
    for (int32 k = n; k < n0; ++k)
      (void)EraseGraphCursor(heap, graph, cs + k, int32(cs[k].pointStyle), cs[k].flags, 0, deferred);
  Handle cursors = info->cursors;
  if (MgErr e = ResizeArrayDimsToMatch(celem, 1, &cursors, src); e != kNoErr) {
    DbgPrintf("Couldn't resize in WriteCursors");
    return e;
  }
  // The resize may have given a new handle and moved the data space, so the record is looked up
  // again before the handle is stored.
  Info(heap, graph)->cursors = cursors;
  int32 now = 0;
  std::memcpy(&now, *cursors, 4);
  if (now != n) {
    (void)MG_FAILURE("WriteCursors: the cursors are not of the list's length");
    return kErrBadArg;
  }
  bool any = n != n0;
  for (int32 k = 0; k < n; ++k) {
    cs = reinterpret_cast<GraphCursor*>(*cursors + 4);
    GraphCursor& c = cs[k];
    Leaves leaves;
    (void)Collect(kAttrInfo, elem, reinterpret_cast<Ptr>(*src + head + k * esize), &leaves);
    // A cursor that did not exist before has nothing on the screen, so the erasing below is
    // skipped for it.
    const bool fresh = k >= n0;
    bool changed = false, erased = false;
    GraphCursor old;
    // Kept because the old drawing is erased after the new values are in, and that needs the old
    // point, style and flags.
    std::memcpy(&old, &c, sizeof old);
    for (int32 i = 0; i < leaves.n; ++i) {
      const Leaf& f = leaves.l[i];
      switch (f.index) {
        case kAttrName: {
          Handle name = *reinterpret_cast<Handle*>(f.p);
          // The old label is erased before the string is overwritten, since the copy in old shares
          // the same handle and would show the new text.
          if (c.name == nullptr || !SameName(c.name, name)) {
            changed = true;
            if (!fresh && draw) {
              (void)EraseGraphCursor(heap, graph, &c, int32(c.pointStyle), c.flags, 0, deferred);
              erased = true;
            }
          }
          Handle mine = c.name;
          const MgErr e = CopyStringHandle(name, &mine);
          c.name = mine;
          if (e != kNoErr) return e;
          break;
        }
        case kAttrColour:
          // A colour above kTransparent is ignored and the old one stays.
          if (const uInt32 v = LeafU32(f); v <= kTransparent && v != c.colour) c.colour = v, changed = true;
          break;
        case kAttrStyle:
          if (const int32 bits = WriteStyle(LeafU32(f)); bits >= 0 && uInt32(bits) != (c.flags & 15))
            c.flags = (c.flags & ~uInt32(15)) | uInt32(bits), changed = true;
          break;
        case kAttrPoint:
          if (const int32 p = WritePoint(LeafU32(f)); p >= 0 && uInt32(p) != c.pointStyle)
            c.pointStyle = uInt32(p), changed = true;
          break;
        case kAttrShowName: {
          const uInt32 f2 = LeafBool(f) ? c.flags | kCursorShowName : c.flags & ~uInt32(kCursorShowName);
          changed |= f2 != c.flags;
          c.flags = f2;
          break;
        }
        case kAttrAllowDrag: c.flags = LeafBool(f) ? c.flags & ~uInt32(kCursorNoDrag) : c.flags | kCursorNoDrag; break;
        case kAttrLock: {
          const uInt32 v = LeafU32(f);
          if (v <= 2) {
            changed |= (c.lockIndicator != 0) != (v != 0);
            (void)WriteLock(&c, v);
          }
          break;
        }
        case kAttrPlot:
          if (const uInt32 v = LeafU32(f); v != c.plot) c.plot = v, changed = true;
          break;
        case kAttrIndex: {
          int32 v = 0;
          (void)AttrGetNum(f.td, f.p, kNumI32, &v);
          if (uInt32(v) != c.index) c.index = uInt32(v), changed = true;
          break;
        }
        case kAttrX:
          // Written as not equal by negation, so a NaN counts as a change.
          if (const double v = LeafDbl(f); !(v == c.x)) c.x = v, changed = true;
          break;
        case kAttrY:
          if (const double v = LeafDbl(f); !(v == c.y)) c.y = v, changed = true;
          break;
        default: break;
      }
    }
    if (!changed) continue;
    any = true;
    // The lookups below may move the array, so they work on a copy that is stored back through the
    // handle.
    GraphCursor work;
    std::memcpy(&work, &c, sizeof work);
    // For a locked cursor plot and index decide, and the written x and y are replaced by those of
    // the data point. A free one keeps its position, and on an intensity graph its z is looked up.
    if (work.flags & kCursorLocked) {
      double x = work.x, y = work.y, z = work.z;
      (void)GetPlotPointAtIndex(heap, graph, GraphValue(heap, graph), int32(work.plot), int32(work.index), &x, &y, &z);
      work.x = x, work.y = y, work.z = z;
      UpdateCursorPoint(heap, graph, &work);
    } else {
      UpdateCursorPoint(heap, graph, &work);
      (void)SnapGraphCursor(heap, graph, &work, nullptr);
    }
    cs = reinterpret_cast<GraphCursor*>(*cursors + 4);
    std::memcpy(cs + k, &work, sizeof work);
    if (draw) {
      if (!erased && !fresh) (void)EraseGraphCursor(heap, graph, &old, int32(old.pointStyle), old.flags, 0, deferred);
      if (!image && area != 0) (void)InvalCursorAreas(cs + k, &areaBounds, int32(work.pointStyle), work.flags);
    }
  }
  // With no cursor altered and the same number as before, measuring and redrawing are skipped.
  if (!any) return kNoErr;
  const FontNumber font = GetCursorFont(heap, graph);
  (void)MeasureCursorLabels(heap, graph, font);
  TDisposeFont(font);
  if (!draw) return kNoErr;
  ObjID list = 0, element = 0;
  if (GetCursorList(heap, graph, &list, &element) && Shown(heap, list)) {
    // The list is shown at once only if it is neither deferred nor greyed; otherwise it is
    // invalidated and drawn later.
    if (deferred == 0 && !Greyed(heap, list)) {
      Handle shown = Info(heap, graph)->cursors;
      (void)ODisplayVal(heap, list, nullptr, &shown);
      DrawCursorStyleButtons(heap, graph);
    } else {
      (void)OInval(heap, list, 1);
    }
  }
  if (image && area != 0) DrawGraphCursors(heap, graph);
  return kNoErr;
}

int32 SetCursorAttr(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 index, int32 active,
                    int32 hidden, int32 deferred) {
  if (td == nullptr || data == nullptr || !ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  if (index == kAttrActive) {
    int32 a = 0;
    PlotInfo* info = Info(heap, graph);
    // Stored as given. The active index passed into these attribute functions is tested against
    // the number of cursors there.
    if (info != nullptr && AttrGetNum(td, data, kNumI32, &a)) info->word8 = a;
    return 0;
  }
  if (index == kAttrList || index == kAttrSelected) {
    const MgErr e = index == kAttrList ? WriteCursors(heap, graph, td, data, hidden, deferred)
                                       : WriteSelectedCursors(heap, graph, td, data, hidden, deferred);
    return e == kErrMemFull || e == MgErr(kAttrNoMemory) ? int32(kAttrNoMemory) : 0;
  }
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  if (cs == nullptr || active < 0 || active >= n) return 0;
  Leaves leaves;
  if (index < kAttrInfo || index > kAttrY || !Collect(index, td, data, &leaves)) {
    DbgPrintf("cursattr: attribute %ld is not of its form", long(index));
    return 0;
  }
  GraphCursor* c = cs + active;
  // Showing the name, dragging and the lock are written into the flags while the values are read,
  // so the old flags are kept for erasing what was drawn with them.
  const uInt32 before = c->flags;
  // The other new values wait in locals until the old drawing has been erased.
  uInt32 mask = 0, colour = c->colour, style = c->flags & 15, point = c->pointStyle, plot = c->plot;
  uInt32 dataIndex = c->index;
  Handle name = nullptr;
  double x = c->x, y = c->y;
  for (int32 i = 0; i < leaves.n; ++i) {
    const Leaf& f = leaves.l[i];
    switch (f.index) {
      case kAttrName:
        name = *reinterpret_cast<Handle*>(f.p);
        if (!SameName(name, c->name)) mask |= kChName;
        break;
      case kAttrColour:
        if (const uInt32 v = LeafU32(f); v <= kTransparent && v != c->colour) colour = v, mask |= kChColour;
        break;
      case kAttrStyle:
        if (const int32 bits = WriteStyle(LeafU32(f)); bits >= 0 && uInt32(bits) != style)
          style = uInt32(bits), mask |= kChStyle;
        break;
      case kAttrPoint:
        if (const int32 p = WritePoint(LeafU32(f)); p >= 0 && uInt32(p) != point) point = uInt32(p), mask |= kChPoint;
        break;
      case kAttrShowName: {
        const uInt32 f2 = LeafBool(f) ? c->flags | kCursorShowName : c->flags & ~uInt32(kCursorShowName);
        if (f2 != c->flags) mask |= kChShowName;
        c->flags = f2;
        break;
      }
      case kAttrAllowDrag: c->flags = LeafBool(f) ? c->flags & ~uInt32(kCursorNoDrag) : c->flags | kCursorNoDrag; break;
      case kAttrLock: {
        const uInt32 was = c->flags & kCursorLocked;
        // Only a change between free and locked counts here; the flags and the indicator are
        // written in either case.
        if (WriteLock(c, LeafU32(f)) && (c->flags & kCursorLocked) != was) mask |= kChLock;
        break;
      }
      case kAttrPlot:
        if (const uInt32 v = LeafU32(f); v != c->plot) plot = v, mask |= kChPlot;
        break;
      case kAttrIndex: {
        int32 v = 0;
        (void)AttrGetNum(f.td, f.p, kNumI32, &v);
        if (uInt32(v) != c->index) dataIndex = uInt32(v), mask |= kChIndex;
        break;
      }
      case kAttrX:
        if (const double v = LeafDbl(f); !(v == c->x)) x = v, mask |= kChX;
        break;
      case kAttrY:
        if (const double v = LeafDbl(f); !(v == c->y)) y = v, mask |= kChY;
        break;
      default: break;
    }
  }
  // Reached without a bit when nothing on the screen has to change. The drag permission is such a
  // case: it is already in the flags.
  if (mask == 0) return 0;
  const bool shown = !(ObjHdr(heap, graph)->flags & kObjHidden) && hidden == 0 && PanelWindowOpen(heap);
  ListUse u = shown ? ShownList(heap, graph) : ListUse{};
  // A row out of view cannot be shown, so the list is left out from here on.
  if (!PlaceEditor(heap, &u, active)) u = ListUse{};
  const int32 forced = gForceDisplay;
  gForceDisplay = 1;
  Rect listArea{};
  const bool haveArea = GetCursorListArea(heap, graph, &listArea) != 0;
  // Collects which parts of the old drawing have to go. A new place or colour affects all that was
  // drawn, a new style the old crosshair, a new name or its switch the label.
  uInt32 bits = (mask & (kChPlace | kChColour)) ? c->flags & kCursorDrawnBits : 0;
  if (mask & kChStyle) bits |= before & 15;
  if (mask & kChName) bits |= kCursorShowName;
  if (mask & kChShowName) bits |= before & kCursorShowName;
  const int32 erasePoint = (mask & (kChPlace | kChColour | kChPoint)) ? int32(c->pointStyle) : 0;
  // Looks the cursor up on each call, because the display calls in between may have moved the
  // array.
  const auto erase = [&](int32 redraw) {
    int32 now = 0;
    GraphCursor* list = GetGraphCursors(heap, graph, &now);
    if (list != nullptr && active < now)
      (void)EraseGraphCursor(heap, graph, list + active, erasePoint, bits, redraw, deferred);
  };
  if (shown && (mask & kChLooks)) erase(0);
  uInt32 answer = 0;
  if (mask & kChName) {
    // When the whole info is written, the row is shown once at the end, so the single fields are
    // not shown here.
    if (index != kAttrInfo) {
      Handle old = c->name;
      ShowField(heap, u, kMemberName, &old, &name);
    }
    int32 len = 0;
    if (name != nullptr && *name != nullptr && DZGetHandleSize(name) >= 4) std::memcpy(&len, *name, 4);
    len = std::clamp<int32>(len, 0, name != nullptr && *name != nullptr ? DZGetHandleSize(name) - 4 : 0);
    const bool sized =
        c->name == nullptr ? (c->name = DZNewHandle(4 + len)) != nullptr : DZSetHandleSize(c->name, 4 + len) == kNoErr;
    if (!sized) {
      answer = kAttrNoMemory;
      // Clearing the mask skips the remaining changes but not the end of the function, where the
      // forced display and the list's editor are put back.
      mask = 0;
    } else {
      std::memcpy(*c->name, &len, 4);
      if (len > 0) std::memcpy(*c->name + 4, *name + 4, size_t(len));
      const FontNumber font = GetCursorFont(heap, graph);
      (void)MeasureCursorLabel(c, font);
      TDisposeFont(font);
    }
  }
  if (mask & kChColour) c->colour = colour, InvalFace(heap, u, haveArea, listArea);
  if (mask & kChStyle) c->flags = (c->flags & ~uInt32(15)) | style, InvalFace(heap, u, haveArea, listArea);
  if (mask & kChPoint) c->pointStyle = point, InvalFace(heap, u, haveArea, listArea);
  if (mask & kChPlace) {
    if (index != kAttrInfo && (mask & kChLock)) {
      int16 v = c->lockIndicator;
      ShowField(heap, u, kMemberLock, nullptr, &v);
    }
    if (mask & kChPlot) c->plot = plot;
    if (mask & kChIndex) c->index = dataIndex;
    double nx = c->x, ny = c->y, nz = c->z;
    bool moved = false;
    // The new position is tried on a copy, so that the cursor still holds the old one when its
    // drawing is erased and its fields are shown with old and new value.
    if (!(c->flags & kCursorLocked)) {
      GraphCursor copy;
      std::memcpy(&copy, c, sizeof copy);
      copy.x = x, copy.y = y;
      UpdateCursorPoint(heap, graph, &copy);
      (void)SnapGraphCursor(heap, graph, &copy, nullptr);
      nx = copy.x, ny = copy.y, nz = copy.z;
      moved = nx != c->x || ny != c->y;
    } else if (mask & (kChLock | kChPlot | kChIndex)) {
      double px = 0, py = 0, pz = 0;
      if (GetPlotPointAtIndex(heap, graph, GraphValue(heap, graph), int32(c->plot), int32(c->index), &px, &py, &pz) ==
          0) {
        nx = px, ny = py, nz = pz;
        moved = px != c->x || py != c->y;
      }
    }
    if (moved) {
      // Erased before the new values are stored, as the erasing needs the old point.
      if (shown) erase(0);
      if (index != kAttrInfo) {
        ShowField(heap, u, kMemberX, &c->x, &nx);
        ShowField(heap, u, kMemberY, &c->y, &ny);
        ShowField(heap, u, kMemberZ, &c->z, &nz);
      }
      c->x = nx, c->y = ny, c->z = nz;
      UpdateCursorPoint(heap, graph, c);
    }
  }
  if (mask != 0 && shown) erase(1);
  if (index == kAttrInfo && u.list != 0) {
    int32 now = 0;
    GraphCursor* list = GetGraphCursors(heap, graph, &now);
    if (list != nullptr && active < now) (void)ODisplayVal(heap, u.element, nullptr, list + active);
  }
  gForceDisplay = forced;
  // Puts the list's editor back on the row where the user had it, if PlaceEditor moved it.
  PutEditorBack(heap, &u);
  return int32(answer);
}

}  // extern "C"
