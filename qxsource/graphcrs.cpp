// Graph cursor records and drawing (see graphcrs.h).
#include "graphcrs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "copy.h"
#include "datatype.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "memory.h"
#include "objlist.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "stdgraph.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

namespace {

// The pointer is null unless ObjIDInUse accepts the id for kGraphObjectSize. HitTestGraphCursors
// reads through it untested because its GetGraphCursors call has already passed the same check.
const GraphObject* Graph(ObjHeap heap, ObjID graph) {
  return ObjIDInUse(heap, graph, kGraphObjectSize) ? PanelObj<GraphObject>(heap, graph) : nullptr;
}

// Screen sums are made in int32 and held to the int16 range here, so a point near the limit does
// not wrap: v = -32768 gives v - 2 = -32770, which is stored as -32768.
int16 Clamp16(int32 v) { return int16(std::clamp<int32>(v, -32768, 32767)); }
Rect R(int32 top, int32 left, int32 bottom, int32 right) {
  return Rect{Clamp16(top), Clamp16(left), Clamp16(bottom), Clamp16(right)};
}

// The label's characters and length; none for a missing or short handle.
uInt32 NameChars(const GraphCursor* c, uInt8** chars) {
  *chars = nullptr;
  Handle h = c->name;
  if (h == nullptr || *h == nullptr) return 0;
  const int32 size = DZGetHandleSize(h);
  int32 n = 0;
  if (size < 4) return 0;
  std::memcpy(&n, *h, 4);
  // A count larger than the handle can hold yields no label at all, not a shortened one: a 10-byte
  // handle has room for 6 characters, so a count of 7 returns 0.
  if (n <= 0 || n > size - 4) return 0;
  *chars = reinterpret_cast<uInt8*>(*h) + 4;
  return uInt32(n);
}

// The areas of a cursor drawing, at most a dozen rectangles.
struct Areas {
  // MovedAreas needs the most, 8: an old and a new rectangle for the marker, the horizontal line,
  // the vertical line and the label.
  Rect r[12];
  int32 n = 0;
  void Add(Rect a) {
    if (n < 12) r[n++] = a;
  }
};

// The box around the point, a row of a line at v and a column at h.
Rect Box(int32 h, int32 v) { return R(v - 2, h - 2, v + 3, h + 3); }
Rect Row(int32 v, int32 left, int32 right) { return R(v, left, v + 1, right); }
Rect Column(int32 h, int32 top, int32 bottom) { return R(top, h, bottom, h + 1); }

// The style p and the bits s come from the caller, not from the record, so a part can be erased
// alone: p = 0 with s = kCursorShowName yields just the label. Positions are still read from c.
Areas StillAreas(const GraphCursor* c, const Rect* plot, int32 p, uInt32 s) {
  Areas a;
  if (p != 0) a.Add(Box(c->h, c->v));
  // A short line covers h - 5 to h + 5, the span that DrawCursorCrosshair strokes, and the right
  // side is exclusive, hence h + 6.
  if (s & kCursorHorizontal)
    a.Add((s & kCursorHorizontalFull) ? Row(c->v, plot->left, plot->right) : Row(c->v, c->h - 5, c->h + 6));
  if (s & kCursorVertical)
    a.Add((s & kCursorVerticalFull) ? Column(c->h, plot->top, plot->bottom) : Column(c->h, c->v - 5, c->v + 6));
  if (s & kCursorShowName) a.Add(CursorLabelRect(c));
  return a;
}

// What the drawing at the old point covered and the new drawing does not; with both, what the
// update has to redraw, old and new.
Areas MovedAreas(const Rect* plot, const GraphCursor* c, int32 dh, int32 dv, bool both) {
  Areas a;
  // The record already holds the new point, so the old one is found by subtracting the move: h =
  // 50 with dh = 3 was at 47.
  const int32 h = c->h, v = c->v, ho = h - dh, vo = v - dv;
  const uInt32 s = c->flags;
  const int32 p = int32(c->pointStyle);
  if (p != 0) {
    a.Add(Box(ho, vo));
    if (both) a.Add(Box(h, v));
  }
  // One line: its rows (or columns) at the old and new place along the other axis.
  const auto line = [&](uInt32 bits, uInt32 full, int32 across, int32 at, int32 atOld, int32 pos, int32 posOld,
                        int32 lo, int32 hi, auto make) {
    if (!(s & bits)) return;
    const bool isShort = !(s & full);
    // A full line that slides along itself (across == 0) keeps its pixels except at the gap around
    // the point. With a marker nothing is added here, since the marker's 5 by 5 box is as wide as
    // that gap.
    if (isShort || across != 0 || p == 0) {
      if (isShort) {
        a.Add(make(atOld, posOld - 5, posOld + 6));
        if (both) a.Add(make(at, pos - 5, pos + 6));
      } else if (across != 0) {
        a.Add(make(atOld, lo, hi));
        if (both) a.Add(make(at, lo, hi));
      } else if (both) {
        // Without a marker the two gaps must be listed themselves: the old one is to be filled
        // with line, the new one cleared.
        a.Add(make(atOld, posOld - 2, posOld + 3));
        a.Add(make(at, pos - 2, pos + 3));
      }
    }
    // Sliding along itself: the new gap falls where the line was drawn.
    if (!both && across == 0) a.Add(make(at, pos - 2, pos + 3));
  };
  // For the horizontal line dv is the move across and h the position along it; the vertical call
  // swaps the two. A move of dh = 4, dv = 0 therefore lists the vertical line's old column but,
  // for a full horizontal line with a marker, just the new gap when both is false.
  line(kCursorHorizontal, kCursorHorizontalFull, dv, v, vo, h, ho, plot->left, plot->right,
       [](int32 at, int32 from, int32 to) { return Row(at, from, to); });
  line(kCursorVertical, kCursorVerticalFull, dh, h, ho, v, vo, plot->top, plot->bottom,
       [](int32 at, int32 from, int32 to) { return Column(at, from, to); });
  if (s & kCursorShowName) {
    // The old label is the new one shifted back, which holds as long as the caller moved labelV
    // and labelH by the same dh and dv and left the label's size alone.
    Rect old = CursorLabelRect(c);
    RectOffset(&old, -dh, -dv);
    a.Add(old);
    if (both) a.Add(CursorLabelRect(c));
  }
  return a;
}

// Each area cut to the plot rectangle, handed to use; 1 when any met it.
template <typename F> int32 EachArea(const Areas& a, const Rect* plot, F use) {
  int32 met = 0;
  for (int32 k = 0; k < a.n; ++k) {
    Rect r;
    if (!RectSect(&a.r[k], plot, &r)) continue;
    met = 1;
    use(r);
  }
  return met;
}
int32 Restore(const Areas& a, const Rect* plot, ImageNumber image) {
  // The same rectangle serves as source and destination, so the plot image has to use the
  // coordinates of the current port.
  return EachArea(a, plot, [&](Rect r) { (void)IDraw(image, &r, &r, kBlack, kWhite, kBlack, kWhite); });
}
int32 Inval(const Areas& a, const Rect* plot) {
  return EachArea(a, plot, [](Rect r) { WInvalRect(kWCurrentWindow, &r); });
}

// The cursors of a graph and their count (see GetGraphCursors); known: the record's descriptor was
// found to keep them by an earlier call of the same drawing, so it is not walked again.
GraphCursor* CursorsOf(ObjHeap heap, ObjID graph, int32* count, bool known) {
  *count = 0;
  const GraphObject* g = Graph(heap, graph);
  if (g == nullptr || g->plotInfoOffset <= 0) return nullptr;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || uInt32(g->plotInfoOffset) > uInt32(DZGetHandleSize(ds)) - sizeof(PlotInfo)) return nullptr;
  if (!known) {
    // The record as the VI's type map lays it out: member 5 must be the array of cursors.
    const TypeDescriptor* rec = MapDescAt(heap, uInt32(g->plotInfoIndex));
    if (rec == nullptr) return nullptr;
    const TypeDescriptor* arr = PlotClusterMember(rec, 4);
    const TypeDescriptor* elem = PlotArrayDims(arr) == 1 ? PlotArrayElement(arr) : nullptr;
    // The records are read through GraphCursor, so the element must have exactly that struct's
    // size, and finding the member at index 19 shows that there are at least 20.
    if (elem == nullptr || elem->code != kTDCluster || TypeDataSize(elem) != kGraphCursorSize ||
        PlotClusterMember(elem, kGraphCursorMembers - 1) == nullptr) {
      DbgPrintf("graph 0x%lx: its record keeps no cursors", long(graph));
      return nullptr;
    }
  }
  Handle h;
  std::memcpy(&h, *ds + g->plotInfoOffset + offsetof(PlotInfo, cursors), sizeof h);
  if (h == nullptr || *h == nullptr) return nullptr;
  const int32 size = DZGetHandleSize(h);
  int32 n = 0;
  if (size < 4) return nullptr;
  std::memcpy(&n, *h, 4);
  if (n <= 0) return nullptr;
  // Dividing the room by the record size avoids the overflow that n * 74 could have. A 152-byte
  // handle holds 148 / 74 = 2 cursors, so a count of 3 is refused.
  if (n > (size - 4) / kGraphCursorSize) {
    DbgPrintf("graph 0x%lx: %ld cursors past their handle", long(graph), long(n));
    return nullptr;
  }
  *count = n;
  return reinterpret_cast<GraphCursor*>(*h + 4);
}

// Whether all a cursor may draw, and every rectangle its drawing tests for visibility, lies in
// the plot: the marker's box, its lines' rows and columns (a vertical line is tested on its whole
// column) and its label, which keeps its height clear of the plot's edges all round (a text laid
// out unclipped may overhang its rectangle).
bool InsidePlot(const GraphCursor* c, const Rect* plot) {
  const int32 h = c->h, v = c->v;
  const uInt32 hs = c->flags & kCursorHorizontal, vs = c->flags & kCursorVertical;
  // Five is the most that can be added: marker, horizontal line, whole column, short column and
  // label.
  Rect parts[5];
  int32 n = 0;
  if (c->pointStyle != 0) parts[n++] = Box(h, v);
  if (hs != 0) parts[n++] = (hs & kCursorHorizontalFull) ? Row(v, plot->left, plot->right) : Row(v, h - 5, h + 6);
  if (vs != 0) {
    parts[n++] = Column(h, plot->top, plot->bottom);
    if (!(vs & kCursorVerticalFull)) parts[n++] = Column(h, v - 5, v + 6);
  }
  if (c->flags & kCursorShowName) {
    Rect label = CursorLabelRect(c);
    // The margin is the label's own height, at least 2: a label 12 high must lie 12 pixels clear
    // of each plot edge, or the clip is limited.
    const int32 m = std::max<int32>(c->labelHeight, 2);
    parts[n++] = R(label.top - m, label.left - m, label.bottom + m, label.right + m);
  }
  for (int32 k = 0; k < n; ++k) {
    const Rect& r = parts[k];
    if (r.top < plot->top || r.left < plot->left || r.bottom > plot->bottom || r.right > plot->right) return false;
  }
  return true;
}

// The plot image when erasing may copy from it, else 0.
ImageNumber UsableImage(ObjHeap heap, ObjID graph, int32 noImage) {
  const GraphObject* g = Graph(heap, graph);
  if (noImage != 0 || g == nullptr) return 0;
  const ObjID area = OFindPart(heap, graph, kContentRectID, 0);
  if (area == 0 || !ObjIDInUse(heap, area, int32(sizeof(CosmeticObject)))) return 0;
  if ((ObjHdr(heap, area)->flags & kPlotAreaNoImage) ||
      PanelObj<CosmeticObject>(heap, area)->background == kTransparent)
    return 0;
  return ImageNumber(g->image);
}

}  // namespace

extern "C" {

// The descriptor is checked on this entry; DrawGraphCursors relies on that when its loop calls
// CursorsOf with known set.
GraphCursor* GetGraphCursors(ObjHeap heap, ObjID graph, int32* count) { return CursorsOf(heap, graph, count, false); }

int32 GetCursorPlotRect(ObjHeap heap, ObjID graph, Rect* r) {
  const ObjID area = Graph(heap, graph) != nullptr ? OFindPart(heap, graph, kContentRectID, 0) : 0;
  if (area == 0) return 0;
  *r = ObjHdr(heap, area)->bounds;
  RectInset(r, 1, 1);
  return 1;
}

Rect CursorLabelRect(const GraphCursor* c) {
  // Integer halves drop the odd pixel, but the full size is added back afterwards: centre 100 and
  // width 41 give left 80 and right 121.
  const int32 left = int32(c->labelH) - c->labelWidth / 2, top = int32(c->labelV) - c->labelHeight / 2;
  return R(top, left, top + c->labelHeight, left + c->labelWidth);
}

void DrawCursorPoint(int32 h, int32 v, int32 style) {
  Rect box = Box(h, v), inner = box, small = R(v - 1, h - 1, v + 2, h + 2);
  RectInset(&inner, 1, 1);
  const auto stroke = [](int32 h0, int32 v0, int32 h1, int32 v1) {
    (void)DMoveTo(h0, v0);
    (void)DLineTo(h1, v1);
  };
  switch (style) {
    case 4: (void)DFrameOval(&box); break;
    case 5: (void)DPaintOval(&box); break;
    case 6:
      (void)DFrameOval(&box);
      (void)DFrameOval(&inner);
      break;
    case 7:
      (void)DFrameOval(&box);
      (void)DSetPixel(h, v);
      break;
    case 8: (void)DFrameRect(&box); break;
    case 9: (void)DPaintRect(&box); break;
    case 10:
      (void)DFrameRect(&box);
      (void)DFrameRect(&inner);
      break;
    case 11:
      (void)DFrameRect(&box);
      (void)DSetPixel(h, v);
      break;
    case 12: (void)DPaintRect(&small); break;
    case 13: (void)DSetPixel(h, v); break;
    case 14:
    case 15: {
      const int32 d = style == 14 ? 2 : 1;
      stroke(h - d, v, h + d, v);
      stroke(h, v - d, h, v + d);
      break;
    }
    case 16:
    case 17: {
      const int32 d = style == 16 ? 2 : 1;
      stroke(h - d, v - d, h + d, v + d);
      stroke(h - d, v + d, h + d, v - d);
      break;
    }
    case 18:
      (void)DMoveTo(h, v - 2);
      (void)DLineTo(h + 2, v);
      (void)DLineTo(h, v + 2);
      (void)DLineTo(h - 2, v);
      (void)DLineTo(h, v - 2);
      break;
    case 19: (void)DFrameRect(&small); break;
    default: break;  // 0 to 3 and above 19: no marker
  }
}

FontNumber GetCursorFont(ObjHeap heap, ObjID graph) {
  // The name field: the fifth control of the cursor list's element cluster, its text part.
  const ObjID list = Graph(heap, graph) != nullptr ? OFindPart(heap, graph, kPartCursorList, 0) : 0;
  // A step that fails leaves its id at 0, and the steps after it are skipped on 0, so a broken
  // chain ends at the application font.
  ObjID cluster = 0, name = 0, text = 0;
  if (list != 0 && ObjIDInUse(heap, list, int32(sizeof(ArrayObject))))
    cluster = PanelObj<ArrayObject>(heap, list)->element;
  if (cluster != 0 && ObjIDInUse(heap, cluster, int32(sizeof(ClusterObject)))) {
    const ObjID elements = PanelObj<ClusterObject>(heap, cluster)->elements;
    if (elements != 0 && OListCount(heap, elements) > 4) name = OListAt(heap, elements, 4);
  }
  if (name != 0) text = OFindPart(heap, name, kPartText, 0);
  if (text != 0 && ObjIDInUse(heap, text, int32(sizeof(LabelObject))) && PanelObj<LabelObject>(heap, text)->text)
    return TGetFontRef(PanelObj<LabelObject>(heap, text)->text);
  return TChangeFont(StandardFontNumbers[kStdAppFont], nullptr, 0, 0, 0, 0);
}

// For each cursor this first tests which of the marker, lines and label are visible, then draws
// just those in the cursor's colour. The font reference and a limited clip are given back after
// the loop, also when it breaks off early.
void DrawGraphCursors(ObjHeap heap, ObjID graph) {
  int32 n = 0;
  Rect plot;
  if (GetGraphCursors(heap, graph, &n) == nullptr || !GetCursorPlotRect(heap, graph, &plot)) return;
  const FontNumber font = GetCursorFont(heap, graph);
  // The clip is limited to the plot only once a cursor reaches out of it: a drawing inside the
  // plot (and the rectangles its visibility is tested on) come out the same either way.
  WSavedClip saved{};
  bool limited = false;
  for (int32 k = n - 1; k >= 0; --k) {
    int32 now = 0;
    // Drawing may move memory, so the array is looked up again on each pass, and the loop stops if
    // it has gone or no longer reaches k.
    const GraphCursor* cs = CursorsOf(heap, graph, &now, true);
    if (cs == nullptr || k >= now) break;
    GraphCursor c;
    std::memcpy(&c, cs + k, sizeof c);
    if (c.colour == kTransparent || ((c.flags & kCursorDrawnBits) == 0 && c.pointStyle == 0)) continue;
    // Once limited, the clip stays so for the remaining cursors. Doing this a single time keeps in
    // saved the clip from before the loop, which the final restore needs.
    if (!limited && !InsidePlot(&c, &plot)) {
      WLimitClip(&plot, &saved);
      limited = true;
    }
    const int32 h = c.h, v = c.v;
    Rect test = R(v - 2, h - 2, v + 2, h + 2), hit;
    const bool marker = c.pointStyle != 0 && RectSect(&test, &plot, &hit) && WRectVisible(&test);
    const uInt32 hs = c.flags & kCursorHorizontal, vs = c.flags & kCursorVertical;
    test = hs == 0 ? Rect{} : (hs & kCursorHorizontalFull) ? Row(v, plot.left, plot.right) : Row(v, h - 5, h + 5);
    const bool hline = hs != 0 && WRectVisible(&test);
    // A short vertical line is tested on the whole column too, which is why InsidePlot lists that
    // column for it.
    test = Column(h, plot.top, plot.bottom);
    const bool vline = vs != 0 && WRectVisible(&test);
    Rect label = CursorLabelRect(&c);
    const bool named = (c.flags & kCursorShowName) && RectSect(&label, &plot, &hit) && WRectVisible(&label);
    if (!marker && !hline && !vline && !named) continue;
    (void)DSelectNormPen(c.colour, kBlack);
    DrawCursorCrosshair((hline ? hs : 0) | (vline ? vs : 0), h, v, &plot);
    if (marker) DrawCursorPoint(h, v, int32(c.pointStyle));
    if (named) {
      uInt8* chars = nullptr;
      const uInt32 len = NameChars(&c, &chars);
      (void)TBox(&label, (c.labelMode & kCursorLabelJustify) | 2, chars, len, font, c.colour, kTransparent, kBlack,
                 kTransparent);
    }
  }
  TDisposeFont(font);
  if (limited) WRestoreClip(&saved);
}

// Each line is drawn as two strokes that start 3 pixels from the point. At h = 100 a short
// horizontal line runs from 97 to 95 and from 103 to 105. Full lines stop at right - 1 and bottom
// - 1 because those edges are exclusive.
void DrawCursorCrosshair(uInt32 flags, int32 h, int32 v, const Rect* plot) {
  const uInt32 hs = flags & kCursorHorizontal, vs = flags & kCursorVertical;
  if (hs != 0) {
    const bool full = (hs & kCursorHorizontalFull) != 0;
    (void)DMoveTo(h - 3, v);
    (void)DLineTo(full ? plot->left : h - 5, v);
    (void)DMoveTo(h + 3, v);
    (void)DLineTo(full ? plot->right - 1 : h + 5, v);
  }
  if (vs != 0) {
    const bool full = (vs & kCursorVerticalFull) != 0;
    (void)DMoveTo(h, v - 3);
    (void)DLineTo(h, full ? plot->top : v - 5);
    (void)DMoveTo(h, v + 3);
    (void)DLineTo(h, full ? plot->bottom - 1 : v + 5);
  }
}

int32 RestoreCursorAreas(const GraphCursor* cursor, const Rect* plot, ImageNumber image, int32 p, uInt32 s) {
  return Restore(StillAreas(cursor, plot, p, s), plot, image);
}

int32 InvalCursorAreas(const GraphCursor* cursor, const Rect* plot, int32 p, uInt32 s) {
  if (p == 0 && (s & kCursorDrawnBits) == 0) return 0;
  return Inval(StillAreas(cursor, plot, p, s), plot);
}

int32 RestoreMovedCursorAreas(const Rect* plot, ImageNumber image, const GraphCursor* cursor, int32 dh, int32 dv) {
  return Restore(MovedAreas(plot, cursor, dh, dv, false), plot, image);
}

// Passing true adds the new position as well, because nothing is drawn on this path and the later
// window update must show the cursor there.
int32 InvalMovedCursorAreas(const Rect* plot, const GraphCursor* cursor, int32 dh, int32 dv) {
  return Inval(MovedAreas(plot, cursor, dh, dv, true), plot);
}

int32 EraseGraphCursor(ObjHeap heap, ObjID graph, const GraphCursor* cursor, int32 p, uInt32 s, int32 redraw,
                       int32 noImage) {
  Rect plot;
  if (!GetCursorPlotRect(heap, graph, &plot)) return 0;
  GraphCursor c;
  std::memcpy(&c, cursor, sizeof c);
  if (const ImageNumber image = UsableImage(heap, graph, noImage); image != 0) {
    const int32 met = RestoreCursorAreas(&c, &plot, image, p, s);
    // Copying the image back can also wipe parts of other cursors that crossed the same areas, so
    // the whole set is drawn again, not just this one.
    if (redraw) DrawGraphCursors(heap, graph);
    return met;
  }
  (void)InvalCursorAreas(&c, &plot, p, s);
  return 0;
}

int32 MoveGraphCursorDrawing(ObjHeap heap, ObjID graph, const GraphCursor* cursor, int32 dh, int32 dv, int32 redraw) {
  Rect plot;
  if ((dh == 0 && dv == 0) || !GetCursorPlotRect(heap, graph, &plot)) return 0;
  GraphCursor c;
  std::memcpy(&c, cursor, sizeof c);
  if (const ImageNumber image = UsableImage(heap, graph, 0); image != 0) {
    (void)RestoreMovedCursorAreas(&plot, image, &c, dh, dv);
    if (redraw) DrawGraphCursors(heap, graph);
    // Here 1 says that the image was used, even if no area met the plot; EraseGraphCursor returns
    // the met result on its image path.
    return 1;
  }
  (void)InvalMovedCursorAreas(&plot, &c, dh, dv);
  return 0;
}

int32 CursorHitDistance(const GraphCursor* cursor, Point point) {
  const uInt32 f = cursor->flags;
  if (f & (kCursorNoDrag | kCursorNoGrab)) return kCursorNoHit;
  const int32 dh = std::abs(int32(cursor->h) - point.h), dv = std::abs(int32(cursor->v) - point.v);
  if ((cursor->pointStyle != 0 || (f & (kCursorVertical | kCursorHorizontal)) != 0) && dh < 6 && dv < 6)
    return std::max(dh, dv);
  // The added 6 places line hits at 6 to 10, behind the centre hits at 0 to 5: 3 pixels beside a
  // full vertical line gives 9. Where both lines are near, the vertical one is taken first.
  if (dh < 5 && (f & kCursorVerticalFull)) return dh + 6;
  if (dv < 5 && (f & kCursorHorizontalFull)) return dv + 6;
  return kCursorNoHit;
}

int32 HitTestGraphCursors(ObjHeap heap, ObjID graph, Point point, uInt32* flags) {
  if (flags != nullptr) *flags = 0;
  int32 n = 0;
  GraphCursor* cs = GetGraphCursors(heap, graph, &n);
  if (cs == nullptr) return -1;
  // Waveform graphs whose cursors stay on one plot's points take a locked cursor only near its
  // vertical line: elsewhere the press belongs to the plot area.
  const int16 kind = Graph(heap, graph)->kind;
  bool restricted = false, anyLocked = false;
  if (kind == kGraphKindWaveformRows || kind == kGraphKindWaveformColumns) {
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(Graph(heap, graph)->ddo.typeId));
    const uInt8 layout = td != nullptr ? GetPlotDataInfo(heap, graph, &td) : uInt8(kPlotNone);
    restricted = true, anyLocked = layout == kPlotArray || layout == kPlotWaveform;
    // Looking up the type and the plot data may have moved the array, so pointer and count are
    // fetched again.
    cs = GetGraphCursors(heap, graph, &n);
    if (cs == nullptr) return -1;
  }
  int32 best = kCursorNoHit, index = -1;
  for (int32 k = 0; k < n; ++k) {
    GraphCursor& c = cs[k];
    // cs[k] is the stored record, so this clears old drag marks on each cursor, including those
    // that cannot be hit.
    c.flags &= ~uInt32(kCursorHoldH | kCursorHoldV);
    const int32 d = CursorHitDistance(&c, point);
    const bool narrow = restricted && (c.flags & kCursorLocked) && (anyLocked || (c.flags & kCursorLockToPlot)) &&
                        std::abs(int32(c.h) - point.h) > 4;
    // The strict comparison keeps the earlier of two equals, and it leaves index at -1 when no
    // distance falls below kCursorNoHit.
    if (d < best && !narrow) best = d, index = k;
  }
  if (index < 0) return -1;
  GraphCursor& c = cs[index];
  // A best above 5 means a line was hit. Testing the horizontal distance first repeats the order
  // of CursorHitDistance, so the mark names the line that gave the distance.
  if (best > 5) c.flags |= std::abs(int32(c.h) - point.h) < 5 ? kCursorHoldV : kCursorHoldH;
  if (flags != nullptr) *flags = c.flags;
  return index;
}

}  // extern "C"
