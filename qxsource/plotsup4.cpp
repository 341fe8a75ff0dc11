// Plot fills and bars (see plotsup4.h).
#include "plotsup4.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dbgtools.h"
#include "drawmgr.h"
#include "linmap.h"
#include "memory.h"
#include "objlist.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "scale.h"
#include "stdgraph.h"
#include "window.h"

namespace {

// One missing coordinate is enough: a point with a pixel in x but none in y still counts as a gap.
bool Gap(int16 x, int16 y) { return x == kScalePixelNone || y == kScalePixelNone; }
// The block starts with a 4-byte count, so the pixels begin at offset 4. The pointer goes straight
// into the block and holds only while that block stays where it is.
int16* Px(Handle h) { return reinterpret_cast<int16*>(*h + 4); }

const GraphObject* Graph(ObjHeap heap, ObjID graph) {
  return ObjIDInUse(heap, graph, kGraphObjectSize) ? PanelObj<GraphObject>(heap, graph) : nullptr;
}

// The graph's plot records and their count.
PlotRecord* Records(ObjHeap heap, const GraphObject* g, int32* count) {
  *count = 0;
  Handle ds = GetFPDataSpace(heap);
  // An offset of zero or less means the graph has no plot info; the count is already 0 then, so
  // callers may test either result.
  if (ds == nullptr || g->plotInfoOffset <= 0) return nullptr;
  const PlotInfo* info = reinterpret_cast<const PlotInfo*>(*ds + g->plotInfoOffset);
  if (info->plots == nullptr) return nullptr;
  *count = *reinterpret_cast<int32*>(*info->plots);
  return reinterpret_cast<PlotRecord*>(*info->plots + 4);
}

// The pen is shared, so every fill sets it up again for its own colour. Style and fill rule are in
// the mask too and take their zero values from s, which clears what an earlier user left.
void UseFillPen(RGBColor color) {
  PenState s{};
  s.fore = color;
  s.width = 1;
  (void)DSetPenState(DPlotFillPen(), kPenWidth | kPenStyle | kPenFore | kPenFillRule, &s);
  (void)DSelectPen(DPlotFillPen(), DStdForeColor(), DStdBackColor());
}

void Paint(Point* v, int32 n) {
  // DPaintPoly gets the index of the last vertex, not the vertex count: a quad passes 3. Fewer
  // than three vertices enclose nothing.
  if (n >= 3) (void)DPaintPoly(v, n - 1, 0);
}

// Appends the outline of points [from, to] (stepped for interpolations 1 and 3) at out, forwards
// or backwards; the vertex count.
int32 Outline(const int16* xs, const int16* ys, int32 from, int32 to, int32 interp, bool backwards, Point* out) {
  // Segments from..to give to - from + 1 vertices, or 2 * (to - from) + 1 when stepped: points
  // 0..2 stepped give 5. The caller's array must have room for them.
  int32 n = 0;
  auto put = [&](int32 h, int32 v) { out[n++] = Point{int16(v), int16(h)}; };
  const bool stepped = interp == 1 || interp == 3;
  if (!backwards) {
    put(xs[from], ys[from]);
    for (int32 i = from + 1; i <= to; ++i) {
      // Interpolation 1 changes y first and then runs across at the new value; 3 runs across at
      // the old value and then changes y. The backwards branch uses the same corners, so both
      // directions trace one path.
      if (stepped) interp == 1 ? put(xs[i - 1], ys[i]) : put(xs[i], ys[i - 1]);
      put(xs[i], ys[i]);
    }
  } else {
    put(xs[to], ys[to]);
    for (int32 i = to; i > from; --i) {
      if (stepped) interp == 1 ? put(xs[i - 1], ys[i]) : put(xs[i], ys[i - 1]);
      put(xs[i - 1], ys[i - 1]);
    }
  }
  return n;
}

// Expects n of at least 1, as FillPlot ensures. Without interpolation each point drops a line to
// the baseline; otherwise the area under the line is painted as polygons.
void FillToBaseline(const PlotRecord* rec, const int16* xs, const int16* ys, int32 n, int16 base, int32 kind) {
  const int32 interp = rec->interpolation;
  if (interp == 0) {
    for (int32 i = 0; i < n; ++i)
      if (!Gap(xs[i], ys[i])) {
        (void)DMoveTo(xs[i], ys[i]);
        (void)DLineTo(xs[i], base);
      }
    return;
  }
  if (interp > 3) return;  // no line shape to fill under
  // The x values of an XY plot can run back, where one joined outline would cross itself, so each
  // segment is painted as its own quad.
  if (kind == kGraphKindXY) {
    for (int32 i = 1; i < n; ++i) {
      Point q[4];
      const int16 x0 = xs[i - 1], x1 = xs[i], y0 = ys[i - 1], y1 = ys[i];
      // Points are written v first, then h. For points (10, 50) and (20, 30), interpolation 1
      // gives a block with its top at 30, 2 a slope from 50 to 30, and 3 a block with its top at
      // 50.
      if (interp == 1) q[0] = {base, x0}, q[1] = {base, x1}, q[2] = {y1, x1}, q[3] = {y1, x0};
      else if (interp == 2) q[0] = {base, x0}, q[1] = {base, x1}, q[2] = {y1, x1}, q[3] = {y0, x0};
      else q[0] = {base, x0}, q[1] = {base, x1}, q[2] = {y0, x1}, q[3] = {y0, x0};
      (void)DPaintPoly(q, 3, 0);
    }
    return;
  }
  Point v[kFillVertices];
  // Neighbouring chunks share a point, so no segment between them is lost. That is why the step is
  // kFillChunk - 1.
  const int32 chunks = (n - 1) / (kFillChunk - 1);
  for (int32 c = 0; c <= chunks; ++c) {
    const int32 from = c * (kFillChunk - 1), to = c < chunks ? from + kFillChunk - 1 : n - 1;
    // When n - 1 is a multiple of the step, the last chunk starts on the last point and has no
    // segment. A single point ends here too, so it fills nothing.
    if (to <= from) continue;
    int32 k = 0;
    v[k++] = Point{base, xs[from]};
    k += Outline(xs, ys, from, to, interp, false, v + k);
    v[k++] = Point{base, xs[to]};
    Paint(v, k);
  }
}

void FillBetween(const int16* xs, const int16* ys, int32 n, int32 interp, const int16* us, const int16* vs, int32 m,
                 int32 targetInterp) {
  // A stepped outline of kFillChunk points has 2 * kFillChunk - 1 vertices and two of them share
  // this array, so kFillVertices must be at least 4 * kFillChunk - 2.
  Point v[kFillVertices];
  // Points are paired by index, not by x. Both counts must be at least 1, since common - 1 is used
  // as an index below.
  const int32 common = std::min(n, m);
  const int32 chunks = (common - 1) / (kFillChunk - 1);
  for (int32 c = 0; c <= chunks; ++c) {
    const int32 from = c * (kFillChunk - 1), to = c < chunks ? from + kFillChunk - 1 : common - 1;
    if (to <= from) continue;
    int32 k = Outline(xs, ys, from, to, interp, false, v);
    // Going back along the other plot closes the ring; running it forwards would make the two long
    // sides cross.
    k += Outline(us, vs, from, to, targetInterp, true, v + k);
    Paint(v, k);
  }
  // The segments of the longer plot left over: triangles to the shorter plot's last point.
  const bool thisLonger = n > m;
  const int16 *lx = thisLonger ? xs : us, *ly = thisLonger ? ys : vs, *sx = thisLonger ? us : xs,
              *sy = thisLonger ? vs : ys;
  const int32 longInterp = thisLonger ? interp : targetInterp, last = common - 1;
  // With 5 and 3 points, i is 3 and 4: segments 2-3 and 3-4 of the longer plot are each closed at
  // point 2 of the shorter one.
  for (int32 i = common; i < std::max(n, m); ++i) {
    int32 k = Outline(lx, ly, i - 1, i, longInterp, false, v);
    v[k++] = Point{sy[last], sx[last]};
    Paint(v, k);
  }
}

// The one width of every bar (from the first two points' spacing) and the bars.
void Bars(const PlotRecord* rec, const int16* xs, const int16* ys, int32 n, int16 base, int32 kind, int32 fill) {
  const bool horizontal = (fill & kBarMask) == kBarsHorizontal;
  // Width 1 is a one-pixel line, 2 is four fifths of the spacing, and other values take the full
  // spacing.
  const int32 style = fill & kBarWidthMask;
  const int16* along = horizontal ? ys : xs;
  // XY points need not be evenly spaced, so each bar here gets a width of its own, from the nearer
  // of its neighbours.
  if (kind == kGraphKindXY && style != 1) {
    int32 first = 0;
    while (first < n && Gap(xs[first], ys[first])) ++first;
    int32 prev = -1;
    for (int32 i = first; i < n; ++i) {
      if (Gap(xs[i], ys[i])) continue;
      // Distances are at least 1, and a neighbour without a pixel counts as 1 away, so a bar
      // beside such a gap becomes narrow.
      auto dist = [&](int32 j) { return along[j] == kScalePixelNone ? 1 : std::max(1, std::abs(along[i] - along[j])); };
      int32 w = 1;
      const bool hasNext = i + 1 < n;
      if (prev < 0) w = hasNext ? dist(i + 1) : 1;
      else if (hasNext) w = std::min(dist(prev), dist(i + 1));
      else w = dist(i - 1);
      // A spacing of 10 gives 8, 3 gives 2, and 1 stays 1.
      if (style == 2) w = std::max(std::min(w * 4 / 5, w - 1), 1);
      Rect r;
      if (!horizontal) {
        // With x = 100 and w = 10 the edges are 96 and 107.
        r.left = int16(xs[i] - (w - 1) / 2);
        r.right = int16(r.left + w + 1);
        r.top = std::min(base, ys[i]);
        r.bottom = int16(std::max(base, ys[i]) + 1);
      } else {
        // With y = 50 and w = 5 the edges are 47 and 53.
        r.top = int16(ys[i] - w + w / 2);
        r.bottom = int16(ys[i] + w / 2 + 1);
        r.left = std::min(base, xs[i]);
        r.right = int16(std::max(base, xs[i]) + 1);
      }
      (void)DPaintRect(&r);
      if (along[i] != kScalePixelNone) prev = i;
    }
    return;
  }
  if (horizontal && kind != kGraphKindXY) return;  // offered on XY graphs only
  DbgPrintf("plotype = %d, fillStyle = %d", int(kind), int(fill));
  int32 w = 1;
  if (style != 1) {
    // A single point has no spacing to measure: its bar is one pixel wide.
    const int32 s = n >= 2 ? std::abs(along[0] - along[1]) : 1;
    w = style == 2 ? std::max(std::min(s * 4 / 5, s - 1), 1) : s;
    // Two first points on the same pixel give a spacing of 0, which is raised to a one-pixel bar.
    w = std::max(w, 1);
  }
  WSavedClip saved{};
  const bool clipped = GraphKindIsChart(kind) && w >= 2;
  if (clipped) {
    // Finds the first point whose x differs from the start, to learn which way the chart runs. The
    // clip then cuts off the part of the first bar that lies on the far side of its own point. n <
    // 2 is tested before xs[j], which would not exist for a single point.
    int32 j = 1;
    while (j < n - 1 && xs[j] == xs[0]) ++j;
    Rect side{-32767, -32767, 32767, 32767};
    if (n < 2 || xs[j] <= xs[0]) side.right = xs[0];
    else side.left = xs[0];
    WLimitClip(&side, &saved);
    UseFillPen(rec->fillColor);
  }
  for (int32 i = 0; i < n; ++i) {
    if (Gap(xs[i], ys[i])) continue;
    // Horizontal bars arrive here only with width style 1; the wider ones were painted above.
    if (horizontal) {
      (void)DMoveTo(xs[i], ys[i]);
      (void)DLineTo(base, ys[i]);
    } else if (w == 1) {
      (void)DMoveTo(xs[i], ys[i]);
      (void)DLineTo(xs[i], base);
    } else {
      Rect r;
      r.left = int16(xs[i] - (w - 1) / 2);
      r.right = int16(xs[i] + w - (w - 1) / 2 + 1);
      r.top = std::min(base, ys[i]);
      r.bottom = int16(std::max(base, ys[i]) + 1);
      (void)DPaintRect(&r);
    }
  }
  if (clipped) WRestoreClip(&saved);
}

}  // namespace

extern "C" {

void SetPlotAttrIndex(PlotRecord* rec, int32 index, int32 attribute) {
  if (rec == nullptr) return;
  // A fill word is either kPlotFillToPlot plus a plot number, or a base combined with bar bits.
  // The first kind has no bits to keep, so editing starts from 0.
  int32 w = rec->fill >= kPlotFillToPlot ? 0 : rec->fill;
  switch (attribute) {
    case kPlotAttrCommonStyle:
      rec->pointStyle = 0, rec->lineWidth = 1, rec->interpolation = 0, rec->lineStyle = 0, w = 0;
      switch (index) {
        case 0: rec->interpolation = 2; break;
        case 1: rec->pointStyle = 8; break;
        case 2: rec->pointStyle = 8, rec->interpolation = 2; break;
        case 3: rec->interpolation = 2, w = kFillZero; break;
        case 4: w = 0x19; break;
        case 5: w = 0x1B; break;
        default: break;  // an unknown preset: the plain settings
      }
      break;
    case kPlotAttrBars:
      if (index < 0 || index > 6) return;  // no item chosen
      w &= ~0xF;
      // Items 1 to 3 are vertical and 4 to 6 horizontal, each with widths 1 to 3: item 5 becomes
      // kBarsHorizontal with width 2.
      if (index >= 1 && index <= 3) w |= index + kBarsVertical;
      else if (index >= 4) w |= (index - 3) + kBarsHorizontal;
      if ((w & kFillBaseMask) == 0) w |= kFillZero;
      break;
    case kPlotAttrFill:
      if (index < 0) return;
      w &= ~kFillBaseMask;
      // Item 0 clears the bars along with the base, while items 1 to 3 keep them. From item 4 on
      // the whole word is replaced, which also drops the bars; the cap keeps it within the int16
      // field.
      if (index == 0) w = 0;
      else if (index == 1) w |= kFillZero;
      else if (index == 2) w |= kFillMinusInf;
      else if (index == 3) w |= kFillPlusInf;
      else w = std::min(index + 251, 0x7FFF);
      break;
    default: (void)MG_FAILURE("SetPlotAttrIndex: an unknown attribute"); return;
  }
  // The chosen item never makes an impossible word, but the stored word's other half may be one
  // (a damaged panel): that half is read as the menus show it, no bars or no base.
  if (w < kPlotFillToPlot) {
    const int32 base = w & kFillBaseMask;
    if ((w & kBarMask) == kBarMask) {
      DbgPrintf("SetPlotAttrIndex: a stored fill word with both bar kinds (0x%lx)", long(w));
      w &= ~(kBarMask | kBarWidthMask);
    }
    if (base != 0 && base != kFillZero && base != kFillPlusInf && base != kFillMinusInf) {
      DbgPrintf("SetPlotAttrIndex: a stored fill word with an impossible base (0x%lx)", long(w));
      w &= ~kFillBaseMask;
      if (w & kBarMask) w |= kFillZero;  // bars stand on a base
    }
  }
  rec->fill = int16(w);
}

// The inverse of SetPlotAttrIndex: turns a stored word back into the menu item, so both must
// change together.
int32 GetPlotAttrIndex(int32 w, int32 attribute) {
  if (attribute == kPlotAttrBars) {
    if (w >= kPlotFillToPlot) return 0;
    switch (w & kBarMask) {
      case kBarsVertical: return w & kBarWidthMask;
      case kBarsHorizontal: return (w & kBarWidthMask) + 3;
      case 0: return 0;
      default: return 0;  // both bar bits: a word the menus never make, shown as no bars
    }
  }
  if (attribute == kPlotAttrFill) {
    // Item 4 is stored as 255 and comes back as 4.
    if (w >= kPlotFillToPlot) return w - 251;
    switch (w & kFillBaseMask) {
      case kFillZero: return 1;
      case kFillMinusInf: return 2;
      case kFillPlusInf: return 3;
      default: return 0;
    }
  }
  (void)MG_FAILURE("GetPlotAttrIndex: an unknown attribute");
  return 0;
}

// A null result is not a failure by itself: the record of the other plot is returned only for a
// fill between plots, and otherwise the answer is in *baseline. *fillCopy set to 0 tells the
// caller to paint nothing.
PlotRecord* GetFillBaseline(ObjHeap heap, ObjID graph, int32 plot, PlotRecord* rec, const Rect* sample, int32 count,
                            int16* fillCopy, int16* baseline) {
  *baseline = 0;
  if (rec == nullptr || rec->x == nullptr || rec->y == nullptr) {
    (void)MG_FAILURE("GetFillBaseline: a plot record without its pixels");
    return nullptr;
  }
  const int32 w = *fillCopy;
  if (w == 0 || count == 0) return nullptr;
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr) {
    *fillCopy = 0;
    return nullptr;
  }
  if (w >= kPlotFillToPlot) {
    if (sample != nullptr) {
      *baseline = sample->bottom;
      return nullptr;
    }
    int32 records = 0;
    PlotRecord* all = Records(heap, g, &records);
    const int32 j = w - kPlotFillToPlot;
    if (all == nullptr || j >= records) {
      *fillCopy = 0;  // a plot that is not there: nothing is filled
      return nullptr;
    }
    // Points into the graph's own record array; the caller does not own it.
    return &all[j];
  }
  const bool horizontal = (w & kBarMask) == kBarsHorizontal;
  ObjID scale;
  if (horizontal) {
    scale = OFindPart(heap, graph, kPartXScale, 0);
  } else {
    const bool stacked = (g->ddo.hdr.flags & kGraphStackPlots) != 0;
    // Stacked plots have a Y scale each, and a plot number past the end takes the last: plot 5 of
    // 3 uses scale 2. Otherwise all share scale 0.
    scale = OFindPart(heap, graph, kPartYScale, stacked ? std::min(plot, CountGraphPlots(heap, graph) - 1) : 0);
  }
  const ScaleMap* map = scale ? ScaleMapOf(heap, scale) : nullptr;
  if (map == nullptr) {
    (void)MG_FAILURE("GetFillBaseline: no fill scale");
    *fillCopy = 0;
    return nullptr;
  }
  // A scale may run downwards, so the pixel of the smaller value has to be chosen. With 0 at pixel
  // 200 and 10 at pixel 50, minus infinity is 200 and plus infinity 50, whichever of them comes
  // first.
  const bool firstSmaller = map->firstValue < map->lastValue;
  switch (w & kFillBaseMask) {
    case kFillZero:
      if (sample != nullptr) {
        *baseline = int16((sample->top + sample->bottom) / 2);
      } else {
        const double zero = 0;
        MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, scale)->mapOffset, 10, &zero, 8, 1, baseline, 2);
      }
      break;
    case kFillMinusInf: *baseline = sample ? sample->bottom : firstSmaller ? map->firstPixel : map->lastPixel; break;
    case kFillPlusInf: *baseline = sample ? sample->top : firstSmaller ? map->lastPixel : map->firstPixel; break;
    default:
      // No baseline or two of them (a word the menus never make, from a saved plot): no fill.
      *fillCopy = 0;
      break;
  }
  return nullptr;
}

int32 FillPlot(PlotRecord* rec, Rect* sample, const Rect*, ObjHeap heap, ObjID graph, int32 plot) {
  if (rec == nullptr || rec->x == nullptr || rec->y == nullptr) {
    (void)MG_FAILURE("FillPlot: a plot record without its pixels");
    return 0;
  }
  if (rec->fill == 0 || rec->fillColor == kTransparent) return 0;
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr) return 0;
  const int32 kind = g->kind;
  int16 *xs = nullptr, *ys = nullptr;
  int32 n = 0;
  WSavedClip clip{};
  if (sample != nullptr) {
    // The zigzag arrays belong to this function and are freed at its end, unlike the record's
    // pixels used in the other branch.
    if (MakeLegendZigzag(sample, rec->lineWidth, &xs, &ys, &n) != 0) return kPlotMapNoMemory;
    WLimitClip(sample, &clip);
  } else {
    xs = Px(rec->x);
    ys = Px(rec->y);
    const int32 have = std::min(*reinterpret_cast<int32*>(*rec->x), *reinterpret_cast<int32*>(*rec->y));
    // The count is held to what both arrays contain: a count of 100 with arrays of 80 and 90 gives
    // 80, and a negative count gives 0.
    n = std::clamp<int32>(rec->count, 0, std::max(0, have));
  }
  // GetFillBaseline may zero this copy to cancel the fill; the record keeps its setting.
  int16 w = rec->fill, base = 0;
  PlotRecord* target = n > 0 ? GetFillBaseline(heap, graph, plot, rec, sample, n, &w, &base) : nullptr;
  if (n > 0 && w != 0) {
    UseFillPen(rec->fillColor);
    if (w >= kPlotFillToPlot) {
      // Between two plots: not in a legend sample, not on stacked plots (each has its own scale).
      const bool stacked = (g->ddo.hdr.flags & kGraphStackPlots) != 0;
      if (sample == nullptr && !stacked && target != nullptr && target->x != nullptr && target->y != nullptr &&
          rec->interpolation >= 0 && rec->interpolation <= 3 && target->interpolation >= 0 &&
          target->interpolation <= 3) {
        const int32 have = std::min(*reinterpret_cast<int32*>(*target->x), *reinterpret_cast<int32*>(*target->y));
        const int32 m = std::clamp<int32>(target->count, 0, std::max(0, have));
        // An empty target is skipped because FillBetween needs a last point on both plots.
        if (m > 0) FillBetween(xs, ys, n, rec->interpolation, Px(target->x), Px(target->y), m, target->interpolation);
      }
    } else if (w & kBarMask) {
      Bars(rec, xs, ys, n, base, kind, w);
    } else {
      FillToBaseline(rec, xs, ys, n, base, kind);
    }
  }
  if (sample != nullptr) {
    // The clip was limited for the legend sample only and must be put back before later drawing.
    WRestoreClip(&clip);
    AZDisposePtr(reinterpret_cast<Ptr>(xs));
    AZDisposePtr(reinterpret_cast<Ptr>(ys));
  }
  return 0;
}

}  // extern "C"
