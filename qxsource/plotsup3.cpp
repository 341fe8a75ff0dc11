// Line width and line style palettes; intensity plots (see plotsup3.h).
#include "plotsup3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "colorramp.h"
#include "datatype.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "kernel.h"
#include "memory.h"
#include "numkernel.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelsup.h"
#include "plotsupp.h"
#include "qxinit.h"
#include "qxpict.h"
#include "scalesup.h"
#include "scroll.h"
#include "support2.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr int32 kFrameGlyph = 64;
// Pixels kept free on each side between the menu rectangle and the bands. The + 4 in
// weMenuCalcSize is twice this value, so change both together.
constexpr int32 kBorder = 2;

// The one difference between the two palettes, handed to each shared helper below. With width
// true, item n draws a line of width n - 1 in style 0; with width false it draws style n - 1 at
// width 1.
struct Kind {
  bool width;
  int16 count;
  const char* title;
};
constexpr Kind kWidths{true, 6, "LineWidth"}, kStyles{false, 5, "Linestyles"};

// The palette's record is a handle kept as an integer in the menu's defData. Null for a null menu
// or an empty defData. The pointer is the handle dereferenced, so take it again after anything
// that could move or free the block.
LinePaletteData* Data(MenuHandle m) {
  Handle h = m ? reinterpret_cast<Handle>(uintptr_t((*m)->defData)) : nullptr;
  return h ? reinterpret_cast<LinePaletteData*>(*h) : nullptr;
}

// The record is made before the menu because the menu is created with it as its definition data.
// From then on it belongs to the menu, until DisposeLinePalette.
MgErr NewPalette(const Kind& k, int32 id, MenuHandle* slot, MenuDefProc proc) {
  // Cleared memory leaves current at 0, so a new palette has no item selected.
  Handle h = AZNewHandleClear(int32(sizeof(LinePaletteData)));
  if (h == nullptr) return kErrMemFull;
  LinePaletteData* d = reinterpret_cast<LinePaletteData*>(*h);
  d->count = k.count;
  d->itemHeight = 20;
  d->itemWidth = 100;
  uInt8 title[32];
  CStrToPasStr(k.title, title);
  if (MgErr err = MNewMenu(slot, title, id, proc, int32(uintptr_t(h))); err != kNoErr) {
    // No menu took the record over, so it would leak if it were not freed here.
    AZDisposeHandle(h);
    return err;
  }
  (**slot)->count = k.count;
  return kNoErr;
}

// The band of item n (1-based) inside the menu rectangle inset by the border.
Rect Band(MenuHandle m, int32 n) {
  // Data is not tested here: callers must have found the record first. With the menu's top at 0
  // and items 20 high, item 2 spans 22 to 42.
  const LinePaletteData* d = Data(m);
  Rect r = (*m)->sizeRect;
  RectInset(&r, kBorder, kBorder);
  r.top = int16(r.top + (n - 1) * d->itemHeight);
  r.bottom = int16(r.top + d->itemHeight);
  return r;
}

// Changes the shared plot pen and leaves it selected, so lines drawn afterwards use it until
// another pen is selected. The mask names exactly the four fields filled in here.
void SetPlotPen(RGBColor fore, RGBColor back, int32 width, int32 style) {
  PenState s{};
  s.fore = fore;
  s.back = back;
  s.width = uInt16(width);
  s.style = uInt32(style);
  (void)DSetPenState(DPlotPen(), kPenFore | kPenBack | kPenWidth | kPenStyle, &s);
  (void)DSelectPen(DPlotPen(), DStdForeColor(), DStdBackColor());
}

void Draw(const Kind& k, MenuHandle m) {
  const LinePaletteData* d = Data(m);
  if (d == nullptr) {
    (void)MG_FAILURE("DrawLinePalette: no menu");
    return;
  }
  // A current item the palette does not have (set from a plot record) selects none.
  const int32 current = d->current >= 0 && d->current <= d->count ? d->current : 0;
  const MSysColors* c = MGetSysColors();
  Rect all = (*m)->sizeRect;
  (void)DSelectNormPen(c->menuBack, kWhite);
  (void)DPaintRect(&all);
  ScrollDrawGlyph(&all, kFrameGlyph);
  for (int32 n = 1; n <= d->count; ++n) {
    Rect band = Band(m, n);
    const bool selected = n == current;
    if (selected) {
      // The fill stays 2 pixels inside the band, so neighbouring items keep a gap between them.
      Rect fill = band;
      RectInset(&fill, 2, 2);
      (void)DSelectNormPen(c->selection, kBlack);
      (void)DPaintRect(&fill);
    }
    const RGBColor fore = selected ? c->selectionText : c->menuText, back = selected ? c->selection : c->menuBack;
    // Items count from 1 but widths and styles from 0: item 3 is width 2 in one palette and style
    // 2 in the other.
    SetPlotPen(fore, back, k.width ? n - 1 : 1, k.width ? 0 : n - 1);
    const int32 mid = (band.top + band.bottom) / 2;
    (void)DMoveTo(band.left + 5, mid);
    if (k.width) (void)DMHLineTo(band.right - 5, mid, 0);
    else (void)DLineTo(band.right - 5, mid);
    // The width 0 item gets two short upright strokes, 5 pixels either side of the centre, so it
    // can be told from the width 1 item below it.
    if (k.width && n == 1) {
      const int32 centre = (band.left + band.right) / 2;
      for (int32 x : {centre - 5, centre + 5}) {
        (void)DMoveTo(x, mid - 4);
        (void)DLineTo(x, mid + 4);
      }
    }
  }
  // The loop ends with the pen at the last item's width, 5, so the current item's width is written
  // back: item 3 gives 2. Without a current item the pen stays as the loop left it.
  if (k.width && current > 0) {  // the pen keeps the chosen width
    PenState s{};
    s.width = uInt16(current - 1);
    (void)DSetPenState(DPlotPen(), kPenWidth, &s);
  }
}

// Answers the item under the point, 1 to count, or 0 outside the bands. hilited must be the
// previous answer, because its frame is the one taken away when the item changes.
int32 Track(const Kind& k, MenuHandle m, Point where, int32 hilited) {
  const LinePaletteData* d = Data(m);
  if (d == nullptr) return 0;
  Rect inner = (*m)->sizeRect;
  RectInset(&inner, kBorder, kBorder);
  int32 item = 0;
  // The bottom and right edges are outside. With inner.top at 2 and items 20 high, v = 41 gives 39
  // / 20 + 1 = 2.
  if (where.v >= inner.top && where.v < inner.bottom && where.h >= inner.left && where.h < inner.right)
    item = (where.v - inner.top) / d->itemHeight + 1;
  // A menu rectangle taller than its items leaves room below the last band, which counts as no
  // item.
  if (item > d->count) item = 0;
  // Nothing is redrawn while the mouse stays on one item.
  if (item == hilited) return item;
  const MSysColors* c = MGetSysColors();
  const int32 dh = k.width ? 2 : 1;
  auto frame = [&](int32 n, RGBColor color) {
    // Item 0 has no band, so entering and leaving the palette can use the same two calls below.
    if (n < 1 || n > d->count) return;
    Rect r = Band(m, n);
    RectInset(&r, dh, 1);
    (void)DSelectNormPen(color, kBlack);
    (void)DFrameRect(&r);
  };
  // The old frame is removed by drawing it again in the menu's background colour.
  frame(hilited, c->menuBack);
  frame(item, c->selection);
  return item;
}

// The message handler behind both palette procs. Messages it does not know are ignored with the
// answer 0.
int32 Proc(const Kind& k, WEvent* e, MenuHandle m) {
  switch (e->code) {
    case weWindDraw: k.width ? DrawLineWidthPalette(m) : DrawLineStylePalette(m); return 0;
    // Word 2 carries the point as four raw bytes. Word 4 carries the previously framed item in and
    // the new one out, which is how Track learns on the next hit which frame to remove.
    case weMenuHit: {
      Point p;
      const uInt32 w = MenuWord(e, 2);
      std::memcpy(&p, &w, 4);
      const int32 item = k.width ? TrackLineWidthPalette(m, p, int32(MenuWord(e, 4)))
                                 : TrackLineStylePalette(m, p, int32(MenuWord(e, 4)));
      SetMenuWord(e, 4, uInt32(item));
      return item;
    }
    case weMenuCheckItem:
      // Stored without a range test or a redraw; Draw shows a number beyond the palette as no
      // selection.
      if (LinePaletteData* d = Data(m)) d->current = int32(MenuWord(e, 3));
      return 0;
    case weMenuCalcSize:
      // With the border on both sides the width palette comes to 104 by 124 and the style palette
      // to 104 by 104.
      if (const LinePaletteData* d = Data(m))
        RectSet(&(*m)->sizeRect, 0, 0, d->itemWidth + 4, d->itemHeight * d->count + 4);
      return 0;
    default: return 0;
  }
}

}  // namespace

extern "C" {

MgErr NewLineWidthPalette(int32 menuId, MenuHandle* slot) {
  return NewPalette(kWidths, menuId, slot, LineWidthPaletteProc);
}
MgErr NewLineStylePalette(int32 menuId, MenuHandle* slot) {
  return NewPalette(kStyles, menuId, slot, LineStylePaletteProc);
}

// Frees the record only when the proc shows that the menu is one of these palettes, as defData
// means something else in another menu. The record goes first because it is reached through the
// menu.
void DisposeLinePalette(MenuHandle menu) {
  if (menu == nullptr) return;
  if ((*menu)->defProc == LineWidthPaletteProc || (*menu)->defProc == LineStylePaletteProc)
    AZDisposeHandle(reinterpret_cast<Handle>(uintptr_t((*menu)->defData)));
  MDisposeMenu(menu);
}

int32 LineWidthPaletteProc(WEvent* record, MenuHandle menu) { return Proc(kWidths, record, menu); }
int32 LineStylePaletteProc(WEvent* record, MenuHandle menu) { return Proc(kStyles, record, menu); }
void DrawLineWidthPalette(MenuHandle menu) { Draw(kWidths, menu); }
void DrawLineStylePalette(MenuHandle menu) { Draw(kStyles, menu); }
int32 TrackLineWidthPalette(MenuHandle menu, Point where, int32 hilited) {
  return Track(kWidths, menu, where, hilited);
}
int32 TrackLineStylePalette(MenuHandle menu, Point where, int32 hilited) {
  return Track(kStyles, menu, where, hilited);
}

}  // extern "C"

// ---- Intensity plots ----

namespace {

// The intensity record at offset, when it lies inside the data space. Valid until the data space moves.
IntensityRecord* RecordAt(ObjHeap heap, int32 offset) {
  Handle ds = GetFPDataSpace(heap);
  // An offset of 0 or less means that there is no record.
  if (ds == nullptr || *ds == nullptr || offset <= 0) return nullptr;
  const int32 size = DZGetHandleSize(ds);
  // The limit is written as a subtraction because offset plus the record size could overflow for a
  // large offset.
  if (size < int32(sizeof(IntensityRecord)) || offset > size - int32(sizeof(IntensityRecord))) return nullptr;
  return reinterpret_cast<IntensityRecord*>(*ds + offset);
}

// The markers of a map, their count held to what the handle holds.
const ScaleMarker* MarkersOf(const ScaleMap* map, int32* count) {
  *count = 0;
  // The handle holds a 4-byte count followed by the markers. A count of 10 in a handle with room
  // for 6 is taken as 6, and a negative one as 0. The answer points into the handle, so it is lost
  // when that moves.
  Handle h = map->markers;
  if (h == nullptr || *h == nullptr) return nullptr;
  const int32 size = DZGetHandleSize(h);
  if (size < 4) return nullptr;
  int32 n;
  std::memcpy(&n, *h, 4);
  const int32 room = (size - 4) / int32(sizeof(ScaleMarker));
  *count = n < 0 ? 0 : n > room ? room : n;
  return reinterpret_cast<const ScaleMarker*>(*h + 4);
}

int32 Clamp(int32 v, int32 lo, int32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// The z mapping set up once per fill: k and 1 - k lo, the range, the markers.
struct ZMapping {
  // The index is z * k + b, which puts lo at 1 and hi at 254. For a range of 0 to 10, k is 25.3
  // and b is 1, so z = 1 gives 26.3, rounded to 26.
  double lo, hi, k, b;
  bool stepped, flat;
  // Borrowed, not copied: the map must outlive the mapping.
  const ScaleMap* map;

  ZMapping(const ScaleMap* m, uInt32 flags) : map(m) {
    // Taking the smaller and larger end makes a scale that runs from 10 down to 0 map like one
    // from 0 to 10.
    lo = std::fmin(m->firstValue, m->lastValue);
    hi = std::fmax(m->firstValue, m->lastValue);
    // Written as a negation so that NaN ends also count as flat, which keeps the division below
    // from being reached.
    flat = !(hi > lo);
    k = flat ? 0 : 253.0 / (hi - lo);
    b = 1 - k * lo;
    stepped = (flags & kScaleNoInterpolation) != 0;
  }

  // Floating-point z, compared and scaled in its own precision; NaN above the range.
  template <typename F> uInt8 Float(F z) const {
    // z != z is true only for NaN. The ends are converted to F because 0.1 as a float is slightly
    // above 0.1 as a double: compared as doubles, a float z equal to the upper end would fall
    // outside the range.
    if (z != z || z > F(hi)) return 255;
    if (z < F(lo)) return 0;
    // Index i is the colour of marker i - 1, matching the order in which BuildIntensityColorTable
    // stores the markers.
    if (stepped) return uInt8(Clamp(MarkerIndexOfValue(double(z), map), 0, 255));
    if (flat) return 1;
    const F v = z * F(k) + F(b);
    // Rounding in a low precision could land just outside, and 0 and 255 are kept for values
    // beyond the range.
    return uInt8(Clamp(int32(std::nearbyint(v)), 1, 254));
  }
  // Integer z: the range test against the rounded ends, the index from the exact ones, held in 1..254.
  uInt8 Integer(double z) const {
    // For a range of 0.4 to 9.6 the tested ends are 0 and 10, so z = 10 is inside. The exact
    // formula gives 10 * 27.5 - 10 = 265 for it, which is held to 254.
    if (z > std::nearbyint(hi)) return 255;
    if (z < std::nearbyint(lo)) return 0;
    if (stepped) return uInt8(Clamp(MarkerIndexOfValue(z, map), 0, 255));
    if (flat) return 1;
    return uInt8(Clamp(int32(std::nearbyint(z * k + b)), 1, 254));
  }
};

// Reading one element of each type; extended values are 10 bytes.
template <typename T> T Load(const uInt8* p) {
  T v;
  // Copied bytewise because an element's address need not be aligned for T.
  std::memcpy(&v, p, sizeof v);
  return v;
}
// A long double usually takes more than 10 bytes in memory, so the general version would read past
// the last element. The bytes not copied stay zero.
template <> long double Load<long double>(const uInt8* p) {
  long double v = 0;
  std::memcpy(&v, p, 10);
  return v;
}

// Where the cells are and how the pixels walk them.
struct CellWalk {
  const uInt8* base;  // the first element
  int32 xStride, yStride, xCount;
  // The cell of the first pixel and the step to the next, +1 or -1; a reversed axis is walked
  // backwards.
  int32 firstX, xDir, firstY, yDir;
  // A run table from MakeCellRunTable. When dense, it has an entry per pixel telling how many
  // cells share it; otherwise an entry per cell telling how many pixels it covers.
  const int16* xt;
  int32 xn;
  bool xDense;
  const int16* yt;
  int32 yn;
  bool yDense;
  // The first pixel, after the bitmap's header. rowBytes can be one more than width, as rows are
  // padded to an even length.
  uInt8* out;
  int32 rows, rowBytes, width;

  // The second modulo is needed because % keeps the sign: with 100 cells, -3 gives 97. This lets x
  // run across the end of a chart's ring. y is not wrapped, so callers must check its range.
  int32 Wrap(int32 x) const { return ((x % xCount) + xCount) % xCount; }
  const uInt8* Cell(int32 x, int32 y) const {
    return base + size_t(Wrap(x)) * size_t(xStride) + size_t(y) * size_t(yStride);
  }
};

// The fill of one element type: per pixel the largest z of its cells (NaN never wins), mapped
// to its colour index. False when a write would pass the bitmap's end.
template <typename T> bool FillCells(const CellWalk& w, const ZMapping& m) {
  int32 yi = w.firstY, r = 0;
  for (int32 ye = 0; ye < w.yn; ++ye) {
    // At most one of the two exceeds 1: either several cells fold into one row of pixels, or one
    // cell is spread over several rows.
    const int32 yCells = w.yDense ? w.yt[ye] : 1, pixelRows = w.yDense ? 1 : w.yt[ye];
    // A cell that got no pixels, being clipped away or too small, is stepped past without moving
    // the output row.
    if (yCells <= 0 || pixelRows <= 0) {
      if (!w.yDense) yi += w.yDir;
      continue;
    }
    // The whole run is tested before any of it is written.
    if (r + pixelRows > w.rows) return false;
    uInt8* row = w.out + size_t(r) * size_t(w.rowBytes);
    int32 xi = w.firstX, c = 0;
    for (int32 xe = 0; xe < w.xn; ++xe) {
      const int32 xCells = w.xDense ? w.xt[xe] : 1, pixels = w.xDense ? 1 : w.xt[xe];
      if (xCells <= 0 || pixels <= 0) {
        if (!w.xDense) xi += w.xDir;
        continue;
      }
      if (c + pixels > w.width) return false;
      T best = Load<T>(w.Cell(xi, yi));
      for (int32 yy = 0; yy < yCells; ++yy)
        for (int32 xx = 0; xx < xCells; ++xx) {
          // With 3 cells across and 2 down to a pixel, six elements are compared. Taking the
          // largest rather than the mean keeps a single high cell visible when many share a pixel.
          const T v = Load<T>(w.Cell(xi + xx * w.xDir, yi + yy * w.yDir));
          if (v > best) best = v;
        }
      uInt8 index;
      // The comparison was made in T, so only the chosen integer passes through double, which is
      // exact for sizes up to 2^53.
      if constexpr (std::is_floating_point_v<T>) index = m.Float(best);
      else index = m.Integer(double(best));
      std::memset(row + c, index, size_t(pixels));
      c += pixels;
      xi += xCells * w.xDir;
    }
    // A tall cell's further rows are copies of its first one. Only width bytes are copied, which
    // leaves the padding byte at zero.
    for (int32 k = 1; k < pixelRows; ++k) MoveBlock(row, row + size_t(k) * size_t(w.rowBytes), w.width);
    r += pixelRows;
    yi += yCells * w.yDir;
  }
  return true;
}

// The element descriptor of the graph's 2-D data (the history's element for a chart), or null.
const TypeDescriptor* GraphElement(ObjHeap heap, ObjID graph) {
  // GetPlotDataInfo replaces d with the descriptor of the element; a layout that is not an
  // intensity one gives null.
  const TypeDescriptor* d = GetTypeDescByID(heap, TypeID(PanelObj<GraphObject>(heap, graph)->ddo.typeId));
  if (d == nullptr) return nullptr;
  const uInt8 layout = GetPlotDataInfo(heap, graph, &d);
  return layout == kPlotIntensity || layout == kPlotIntensityChart ? d : nullptr;
}

bool IsIntensityGraph(ObjHeap heap, ObjID graph) {
  // The order matters: the id and the object's size are proved before its kind is read as a
  // GraphObject field.
  return ObjCheckID(heap, graph) == kNoErr && ObjGetSize(heap, graph) >= kGraphObjectSize &&
         IsKindOfClass(heap, graph, kClassGraphChart) && GraphKindHasIntensity(PanelObj<GraphObject>(heap, graph)->kind);
}

// The dimensions of a 2-D array handle and the bytes it holds; false for a handle that is not one.
bool ArrayDims(Handle h, int32 elemSize, int32 elemOffset, int32* rows, int32* cols) {
  // The two dimensions fill the first 8 bytes, so elements cannot start before that. On false the
  // outputs may already have been written.
  if (h == nullptr || *h == nullptr || elemSize <= 0 || elemOffset < 8) return false;
  const int32 size = DZGetHandleSize(h);
  if (size < elemOffset) return false;
  std::memcpy(rows, *h, 4);
  std::memcpy(cols, *h + 4, 4);
  if (*rows < 0 || *cols < 0) return false;
  // Computed in 64 bits, since 70000 by 70000 elements already pass the range of 32.
  const int64_t bytes = int64_t(*rows) * int64_t(*cols) * int64_t(elemSize);
  return bytes <= int64_t(size) - elemOffset;
}

}  // namespace

extern "C" {

// Fills the 256 slots that ZMapping's indices select: 0 for values below the range, 255 for those
// above, 1 to 254 within it. A table the owner set explicitly is left as it is, and that counts as
// success.
MgErr BuildIntensityColorTable(ObjHeap heap, int32 offset, ObjID colorScale) {
  const uInt32 flags = ObjHdr(heap, colorScale)->flags;
  if (flags & kScaleOwnerColorTable) {
    (void)MG_FAILURE("BuildIntensityColorTable: the table was set explicitly");
    return kNoErr;
  }
  const ScaleMap* map = ScaleMapOf(heap, colorScale);
  IntensityRecord* rec = RecordAt(heap, offset);
  if (map == nullptr || rec == nullptr) return kErrBadArg;
  // Worked on as a copy because the allocation below can move memory and leave map pointing at the
  // old place.
  ScaleMap m;
  std::memcpy(&m, map, sizeof m);
  Handle table = rec->colorTable;
  constexpr int32 kBytes = int32(sizeof(IntensityColorTable));
  if (table == nullptr) {
    table = DZNewHandle(kBytes);
    if (table != nullptr) {
      std::memset(*table, 0, kBytes);
      // The allocation may have moved the data space, so the record is looked up again before the
      // new handle is stored in it.
      rec = RecordAt(heap, offset);
      rec->colorTable = table;
    }
  } else if (DZSetHandleSize(table, kBytes) != kNoErr) {
    // Only the local variable is cleared to reach the shared error return; the record keeps its
    // handle.
    table = nullptr;
  }
  if (table == nullptr) {
    DbgPrintf("Failed allocation for color table of size %ld", long(kBytes));
    return kErrImageNotFound;
  }
  // The table is built in a local copy and written back at the end, so no pointer into the handle
  // is held while colours are computed. Starting from the old contents also keeps the slots that a
  // stepped scale with few markers does not fill.
  IntensityColorTable t;
  std::memcpy(&t, *table, kBytes);
  t.count = kIntensityColors;
  t.colors[0] = m.lowColor;
  t.colors[255] = m.highColor;
  if (flags & kScaleNoInterpolation) {
    int32 n;
    const ScaleMarker* marks = MarkersOf(&m, &n);
    // Marker i goes to slot i + 1. With markers at 0, 5 and 10, z = 7 has index 2, the colour of
    // the marker at 5. The limit of 254 protects the slot for values above the range.
    for (int32 i = 0; i < n && i < 254; ++i) t.colors[1 + i] = marks[i].colour;
  } else {
    const double lo = std::fmin(m.firstValue, m.lastValue), hi = std::fmax(m.firstValue, m.lastValue);
    // Each slot samples the low end of its share of the range. For 0 to 254 the step is 1: slot 1
    // takes the colour at 0 and slot 254 the colour at 253.
    const double step = (hi - lo) / 254;
    double v = lo;
    for (int32 k = 0; k < 254; ++k, v += step) t.colors[k + 1] = ColorRampValueToColor(heap, colorScale, v);
  }
  std::memcpy(*table, &t, kBytes);
  return kNoErr;
}

// Rebuilds the table only when it is missing, too short or has another count, so repeated calls
// cost little. It needs the graph's Z scale, and a table the owner set is not touched.
void EnsureIntensityColorTable(ObjHeap heap, ObjID graph) {
  if (!ObjIDInUse(heap, graph, int32(sizeof(GraphObject))) || !GraphKindHasIntensity(PanelObj<GraphObject>(heap, graph)->kind))
    return;
  const int32 offset = int32(PanelObj<GraphObject>(heap, graph)->intensityOffset);
  const ObjID scale = OFindPart(heap, graph, kPartZScale, 0);
  const IntensityRecord* rec = RecordAt(heap, offset);
  if (rec == nullptr || scale == 0 || (ObjHdr(heap, scale)->flags & kScaleOwnerColorTable)) return;
  Handle t = rec->colorTable;
  // Stays 0 for a missing or short table, which leads on to the rebuild.
  int32 count = 0;
  if (t != nullptr && *t != nullptr && DZGetHandleSize(t) >= int32(sizeof(IntensityColorTable))) std::memcpy(&count, *t, 4);
  if (count == kIntensityColors) return;
  if (BuildIntensityColorTable(heap, offset, scale) != kNoErr)
    DbgPrintf("load: graph 0x%lx: no colour table (its cells draw in black)", graph);
}

// Counts the leading markers that are not above z, so the markers must be in ascending order. With
// markers at 0, 5 and 10, z = 5 gives 2 and z = -1 gives 0.
int32 MarkerIndexOfValue(double z, const ScaleMap* map) {
  int32 n;
  const ScaleMarker* marks = MarkersOf(map, &n);
  int32 i = 0;
  while (i < n && !(marks[i].value > z)) ++i;
  return i;
}

// Sets up the whole mapping for one value, with the rules for floating-point data. Integer data
// near the ends can get another index in a bitmap, because Integer rounds the ends first.
int32 IntensityIndexOfValue(double z, const ScaleMap* map, uInt32 scaleFlags) {
  return ZMapping(map, scaleFlags).Float(z);
}

// Divides cells among pixels along one axis, in one of two forms that *dense tells apart. The
// caller must free the table with AZDisposePtr; null means that the allocation failed.
int16* MakeCellRunTable(int32 cells, int32 clippedStart, int32 clippedEnd, int32 fullStart, int32 fullEnd,
                        int32* dense) {
  const int32 span = clippedEnd - clippedStart;
  const bool d = span < cells;
  if (dense != nullptr) *dense = d;
  const int32 n = d ? (span > 0 ? span : 0) : cells;
  // At least one entry is allocated, so an empty span does not ask for a block of no bytes.
  int16* t = reinterpret_cast<int16*>(AZNewPtrClear(int32(sizeof(int16)) * (n > 0 ? n : 1)));
  if (t == nullptr) return nullptr;
  if (d) {
    // Rounding the running sum instead of each share makes the entries add up to the cell count. 5
    // cells on 2 pixels: the sums 2.5 and 5 round to 2 and 5, so the entries are 2 and 3.
    const double s = double(cells) / double(span);
    double acc = 0;
    int32 prev = 0;
    for (int32 j = 0; j < n; ++j) {
      acc += s;
      const int32 now = int32(std::nearbyint(acc));
      t[j] = int16(now - prev);
      prev = now;
    }
  } else {
    // Steps are measured on the unclipped extent, so clipping does not move the borders between
    // cells. 2 cells over 0 to 10, clipped to 3 to 10, end at 5 and 10 and get 2 and 5 pixels.
    const double step = double(fullEnd - fullStart) / double(cells);
    double p = fullStart;
    int32 reached = clippedStart;
    for (int32 j = 0; j < n; ++j) {
      p += step;
      int32 end = int32(std::nearbyint(p));
      if (end > clippedEnd) end = clippedEnd;
      // A cell that ends before the clipped start gets no pixels, and reached does not move back.
      // 3 cells over 0 to 12, clipped to 5 to 12, end at 4, 8 and 12 and get 0, 3 and 4.
      if (end - reached < 0) {
        t[j] = 0;
      } else {
        t[j] = int16(end - reached);
        reached = end;
      }
    }
  }
  return t;
}

// Sizes and clears the bitmap, builds a run table for each axis, then lets FillCells write a
// colour index per pixel. The cell ranges include both ends, and last may come before first for a
// reversed axis.
MgErr FillIntensityBitmap(ObjHeap heap, ObjID graph, ObjID colorScale, Handle data, int32 firstY, int32 firstX,
                          int32 lastY, int32 lastX, Handle bitmap, const Rect* clipped, const Rect* full,
                          int32 transposed) {
  if (bitmap == nullptr) {
    DbgPrintf("null bmHan");
    return kErrImageNotFound;
  }
  if (!IsIntensityGraph(heap, graph) || clipped == nullptr || full == nullptr) return kErrBadArg;
  const TypeDescriptor* elem = GraphElement(heap, graph);
  const ScaleMap* mp = ScaleMapOf(heap, colorScale);
  if (elem == nullptr || mp == nullptr) return kErrBadArg;
  const int32 elemSize = TypeDataSize(elem), elemOffset = AlignDataOffset(elem, 8);
  int32 rows, cols;
  if (!ArrayDims(data, elemSize, elemOffset, &rows, &cols)) return kErrBadArg;
  const int32 width = clipped->right - clipped->left, height = clipped->bottom - clipped->top;
  if (width < 0 || height < 0) return kErrBadArg;
  // Rows are padded to an even number of bytes: a width of 5 takes 6.
  const int32 rowBytes = (width + 1) & ~1;
  if (DZSetHandleSize(bitmap, kIntensityBitmapHeader + rowBytes * height) != kNoErr) return kErrImageNotFound;
  // The header holds the height and the bytes per row, which MakeIntensityPicture reads back.
  std::memcpy(*bitmap, &height, 4);
  std::memcpy(*bitmap + 4, &rowBytes, 4);
  std::memset(*bitmap + kIntensityBitmapHeader, 0, size_t(rowBytes) * size_t(height));
  // Along x a whole row of the array (one element when transposed), along y the other.
  const int32 xCount = transposed ? cols : rows, yCount = transposed ? rows : cols;
  // Empty data or an empty area is no error: the caller gets a cleared bitmap with a correct
  // header.
  if (xCount == 0 || yCount == 0 || width == 0 || height == 0) return kNoErr;
  // Only y is tested, because CellWalk wraps x into range.
  if (firstY < 0 || lastY < 0 || firstY >= yCount || lastY >= yCount) return kErrBadArg;
  CellWalk w{};
  // For 3 rows by 4 columns of 8-byte elements, a step in x is 32 bytes and one in y is 8;
  // transposed, they change places.
  w.xStride = transposed ? elemSize : cols * elemSize;
  w.yStride = transposed ? cols * elemSize : elemSize;
  w.xCount = xCount;
  w.firstX = firstX, w.xDir = lastX >= firstX ? 1 : -1;
  w.firstY = firstY, w.yDir = lastY >= firstY ? 1 : -1;
  // Both ends count, in either direction: from 9 back to 5 gives -4 * -1 + 1 = 5 cells.
  const int32 xCells = (lastX - firstX) * w.xDir + 1, yCells = (lastY - firstY) * w.yDir + 1;
  int32 xd = 0, yd = 0;
  int16* xt = MakeCellRunTable(xCells, clipped->left, clipped->right, full->left, full->right, &xd);
  int16* yt = MakeCellRunTable(yCells, clipped->top, clipped->bottom, full->top, full->bottom, &yd);
  // Either allocation can fail alone, so the one that succeeded is freed.
  if (xt == nullptr || yt == nullptr) {
    if (xt) AZDisposePtr(reinterpret_cast<Ptr>(xt));
    if (yt) AZDisposePtr(reinterpret_cast<Ptr>(yt));
    return kErrImageNotFound;
  }
  // The number of entries depends on the form: one per pixel when dense, otherwise one per cell.
  w.xt = xt, w.xn = xd ? width : xCells, w.xDense = xd != 0;
  w.yt = yt, w.yn = yd ? height : yCells, w.yDense = yd != 0;
  ScaleMap m;
  // z keeps a pointer to its map, so it is given this local copy, which lasts for the whole fill.
  std::memcpy(&m, mp, sizeof m);
  const ZMapping z(&m, ObjHdr(heap, colorScale)->flags);
  // Both pointers into the handles are taken after the resize and the allocations, which could
  // have moved the blocks.
  w.base = reinterpret_cast<const uInt8*>(*data) + elemOffset;
  w.out = reinterpret_cast<uInt8*>(*bitmap) + kIntensityBitmapHeader;
  w.rows = height, w.rowBytes = rowBytes, w.width = width;
  bool ok = true;
  // Types with a unit are stored like the plain ones and share their case. An element type without
  // a case leaves the bitmap at index 0.
  switch (elem->code) {
    case kTDI8: ok = FillCells<int8>(w, z); break;
    case kTDI16: ok = FillCells<int16>(w, z); break;
    case kTDI32: ok = FillCells<int32>(w, z); break;
    case kTDI64: ok = FillCells<int64_t>(w, z); break;
    case kTDU8: ok = FillCells<uInt8>(w, z); break;
    case kTDU16: ok = FillCells<uInt16>(w, z); break;
    case kTDU32: ok = FillCells<uInt32>(w, z); break;
    case kTDU64: ok = FillCells<uint64_t>(w, z); break;
    case kTDSgl:
    case kTDUnitSgl: ok = FillCells<float>(w, z); break;
    case kTDDbl:
    case kTDUnitDbl: ok = FillCells<double>(w, z); break;
    case kTDExt:
    case kTDUnitExt: ok = FillCells<long double>(w, z); break;
    default: break;
  }
  if (!ok) (void)MG_FAILURE("FillIntensityBitmap: a write past the end of the bitmap");
  AZDisposePtr(reinterpret_cast<Ptr>(xt));
  AZDisposePtr(reinterpret_cast<Ptr>(yt));
  return kNoErr;
}

// Fits the Z scale to the data of the cells in view. Answers what SetScaleRange reports, or 0 when
// there is nothing usable to measure; the scale is then left alone.
int32 AutoscaleIntensityZ(ObjHeap heap, ObjID graph, Handle data, int32 firstY, int32 firstX, int32 lastY,
                          int32 lastX, int32 transposed) {
  if (!IsIntensityGraph(heap, graph)) return 0;
  const TypeDescriptor* elem = GraphElement(heap, graph);
  const ObjID zs = OFindPart(heap, graph, kPartZScale, 0);
  const ScaleMap* mp = zs ? ScaleMapOf(heap, zs) : nullptr;
  if (elem == nullptr || mp == nullptr) return 0;
  const int32 elemSize = TypeDataSize(elem), elemOffset = AlignDataOffset(elem, 8);
  int32 rows, cols;
  if (!ArrayDims(data, elemSize, elemOffset, &rows, &cols) || rows == 0 || cols == 0) return 0;
  const int32 xCount = transposed ? cols : rows, yCount = transposed ? rows : cols;
  if (firstY < 0 || lastY < 0 || firstY >= yCount || lastY >= yCount) return 0;
  const int32 xStride = transposed ? elemSize : cols * elemSize, yStride = transposed ? cols * elemSize : elemSize;
  // Direction does not matter for a minimum and maximum, so y starts at its lower end and is read
  // as one run. x still goes cell by cell, because it may wrap past the end of the ring.
  const int32 xDir = lastX >= firstX ? 1 : -1, yFirst = std::min(firstY, lastY);
  const int32 xCells = (lastX - firstX) * xDir + 1, yCells = std::abs(lastY - firstY) + 1;
  const int32 logarithmic = mp->kind != 0;
  // The range builds up over the calls below. lo and hi mean nothing until have is set.
  double lo = 0, hi = 0;
  int16 have = 0;
  const uInt8* base = reinterpret_cast<const uInt8*>(*data) + elemOffset;
  for (int32 i = 0, x = firstX; i < xCells; ++i, x += xDir) {
    const int32 xi = ((x % xCount) + xCount) % xCount;
    FindDataRange(base + size_t(xi) * size_t(xStride) + size_t(yFirst) * size_t(yStride), yStride, yCells, elem->code,
                  &lo, &hi, &have, logarithmic);
  }
  if (!have) return 0;
  const int32 changed = SetScaleRange(heap, zs, lo, hi, 0, 0);
  // The markers follow the range, so they are moved only when it changed.
  if (changed) RescaleScaleMarkers(heap, zs);
  return changed;
}

// Gives the ring another line length at the same capacity. Its lines are discarded, as they would
// be misread at the new length. Nothing is changed when the new size is refused or cannot be had.
MgErr ResizeIntensityHistory(ObjHeap heap, ObjID graph, ChartHistory* hist, int32 elemSize, int32 elemOffset,
                             int32 lineLength) {
  if (hist == nullptr || hist->buffer == nullptr || *hist->buffer == nullptr || lineLength < 0 || elemSize <= 0)
    return kErrBadArg;
  int32 capacity;
  std::memcpy(&capacity, *hist->buffer, 4);
  // In 64 bits, because a ring of 1000000 lines of 1000 doubles would overflow 32 and pass the
  // test below with a wrong size.
  const int64_t bytes = int64_t(capacity) * lineLength * elemSize + elemOffset;
  if (capacity < 0 || bytes > 0x7FFFFFF0) return kErrMemFull;
  if (DZSetHandleSize(hist->buffer, int32(bytes)) != kNoErr) return kErrMemFull;
  std::memcpy(*hist->buffer + 4, &lineLength, 4);
  hist->total = hist->pending = hist->next = 0;
  // Without a graph only the ring is resized.
  if (graph == 0 || heap == nullptr) return kNoErr;
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  // The picture on screen shows lines that are gone, so the scroll offset is dropped and a full
  // draw requested.
  g->stripOffset = 0;
  ObjHdr(heap, graph)->flags |= kGraphFullChartDraw;
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  const ScaleMap* xm = xs ? ScaleMapOf(heap, xs) : nullptr;
  if (xm == nullptr) return kNoErr;
  // The X scale keeps its width but starts again at 0: 200 to 300 becomes 0 to 100. The width is
  // taken before the layout is recalculated, while xm is known to be current.
  const float width = float(std::fabs(xm->lastValue - xm->firstValue));
  (void)RecalcScaleLayout(heap, xs);
  if (SetScaleRange(heap, xs, 0, double(width), 0, 0)) {
    const ObjID bar = OFindPart(heap, graph, kPartChartScrollBar, 0);
    if (bar) (void)OInval(heap, bar, 0);
  }
  return kNoErr;
}

}  // extern "C"

namespace {

// The checks of an update from compiled code: the graph, its history inside the data space with
// room for capacity x line length elements of the history's size.
bool HistoryFits(ObjHeap heap, ObjID graph, const ChartHistory* hist, int32 elemSize, int32 elemOffset) {
  if (heap == nullptr || !IsIntensityGraph(heap, graph)) return false;
  const GraphObject* g = PanelObj<GraphObject>(heap, graph);
  if (GraphKindFamily(g->kind) != kGraphFamilyIntensityChart) return false;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || *ds == nullptr) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(hist), lo = reinterpret_cast<uintptr_t>(*ds);
  const int32 size = DZGetHandleSize(ds);
  // Compared as integers because hist may point anywhere; its fields are read only after this test
  // has passed.
  if (at < lo || at + sizeof(ChartHistory) > lo + uintptr_t(size)) return false;
  const TypeDescriptor* elem = GraphElement(heap, graph);
  // The copying trusts the caller's element size and offset, so they must equal those of the
  // graph's own type.
  if (elem == nullptr || TypeDataSize(elem) != elemSize || AlignDataOffset(elem, 8) != elemOffset) return false;
  int32 capacity, length;
  // A capacity of at least 1 is needed because ring positions are taken modulo it.
  if (!ArrayDims(hist->buffer, elemSize, elemOffset, &capacity, &length) || capacity < 1) return false;
  return hist->pending >= 0 && hist->next >= 0 && hist->next < capacity;
}

// Appends the update's lines to the ring at next and advances the counters. An empty update
// succeeds and changes nothing, not even the line length.
MgErr UpdateHere(int32 elemSize, int32 elemOffset, ObjHeap heap, ObjID graph, Handle update, ChartHistory* hist,
                 PlotInfo* info) {
  int32 rows, cols;
  if (!HistoryFits(heap, graph, hist, elemSize, elemOffset) ||
      !ArrayDims(update, elemSize, elemOffset, &rows, &cols))
    return kErrBadArg;
  if (rows == 0 || cols == 0) return kNoErr;
  const bool transposed = info != nullptr && (info->options & 1) != 0;
  // A line is a row of the update, or a column when transposed.
  int32 lines = transposed ? cols : rows;
  const int32 length = transposed ? rows : cols;
  int32 capacity, have;
  std::memcpy(&capacity, *hist->buffer, 4);
  std::memcpy(&have, *hist->buffer + 4, 4);
  // A new line length empties the ring first, so this update's lines start at position 0.
  if (length != have) MG_TRY(ResizeIntensityHistory(heap, graph, hist, elemSize, elemOffset, length));
  int32 skip = 0;
  // Only the last capacity lines can survive, but the others still count in total and next. With
  // capacity 100 and next at 90, 250 lines skip 150 and start at 240 % 100 = 40.
  if (lines > capacity) {
    skip = lines - capacity;
    lines = capacity;
    hist->total += skip;
    hist->next = int32((int64_t(hist->next) + skip) % capacity);
  }
  // Taken only now because the resize above may have moved the ring.
  const uInt8* src = reinterpret_cast<const uInt8*>(*update) + elemOffset;
  uInt8* ring = reinterpret_cast<uInt8*>(*hist->buffer) + elemOffset;
  const size_t lineBytes = size_t(length) * size_t(elemSize);
  for (int32 i = 0; i < lines; ++i) {
    // Each line wraps by itself: with capacity 100 and next at 98, three lines go to 98, 99 and 0.
    uInt8* dst = ring + size_t((hist->next + i) % capacity) * lineBytes;
    const int32 line = skip + i;
    if (!transposed) {
      MoveBlock(src + size_t(line) * lineBytes, dst, int32(lineBytes));
    } else {
      // A column is not contiguous in the update, so its elements are gathered one by one, a full
      // row apart.
      for (int32 r = 0; r < length; ++r)
        std::memcpy(dst + size_t(r) * size_t(elemSize), src + (size_t(r) * size_t(cols) + size_t(line)) * size_t(elemSize),
                    size_t(elemSize));
    }
  }
  hist->total += lines;
  hist->next = (hist->next + lines) % capacity;
  // Lines not yet drawn cannot outnumber the ring, since older ones have been overwritten; total
  // goes on counting them.
  hist->pending = std::min(hist->pending + lines, capacity);
  return kNoErr;
}

// One update handed from the execution thread to the user-interface thread.
struct UpdateCall {
  // Lives on the stack of the sending thread, which is possible because that thread waits until
  // the call has been served. err carries the answer back.
  int32 elemSize, elemOffset;
  ObjHeap heap;
  ObjID graph;
  Handle update;
  ChartHistory* hist;
  PlotInfo* info;
  MgErr err;
};

// arg is used as a pointer only when it belongs to a call still in flight and this is the
// user-interface thread. Otherwise 0 is returned and nothing is touched.
intptr_t UpdateOnUIThread(intptr_t arg) {
  if (!WUICallInFlight(UpdateOnUIThread, arg) || KernelOffUIThread()) return 0;
  UpdateCall* c = reinterpret_cast<UpdateCall*>(arg);
  c->err = UpdateHere(c->elemSize, c->elemOffset, c->heap, c->graph, c->update, c->hist, c->info);
  if (gIntensityUpdateServed) gIntensityUpdateServed();
  return 1;
}

}  // namespace

// An optional hook, called on the user-interface thread after an update has been carried out,
// whether it succeeded or not.
void (*gIntensityUpdateServed)() = nullptr;

extern "C" {

// The user-interface thread draws from the ring whose handle an update may move: from the
// execution thread the whole update is handed to it (sent, so this thread waits).
MgErr UpdateIntensityData(int32 elemSize, int32 elemOffset, ObjHeap heap, ObjID graph, Handle update,
                          ChartHistory* hist, PlotInfo* info) {
  // Already on the right thread, so the update is done at once instead of being sent.
  if (!KernelOffUIThread()) {
    const MgErr err = UpdateHere(elemSize, elemOffset, heap, graph, update, hist, info);
    if (gIntensityUpdateServed) gIntensityUpdateServed();
    return err;
  }
  // err starts as a failure and is overwritten only when the update is really carried out.
  UpdateCall call{elemSize, elemOffset, heap, graph, update, hist, info, kErrBadArg};
  if (WHandToUIThread("UpdateIntensityData", UpdateOnUIThread, reinterpret_cast<intptr_t>(&call)) == 0)
    return kErrBadArg;
  return call.err;
}

}  // extern "C"

namespace {

// Big-endian writing into a picture stream whose room was counted beforehand.
struct BEOut {
  // Advances with each write and has no end test, so the size counted in MakeIntensityPicture must
  // match the writes exactly.
  uInt8* p;
  void U16(uInt32 v) { *p++ = uInt8(v >> 8), *p++ = uInt8(v); }
  void U32(uInt32 v) { U16(v >> 16), U16(v & 0xFFFF); }
};

// The union of the graph's plot areas; their count in *n.
Rect PlotAreasUnion(ObjHeap heap, ObjID graph, ObjID* first) {
  Rect u{0, 0, 0, 0};
  *first = OFindPart(heap, graph, kContentRectID, 0);
  // Areas are numbered from 0 without gaps, and the first missing one ends the search. A graph
  // with none gives an empty rectangle and a *first of 0.
  for (int32 k = 0;; ++k) {
    const ObjID a = OFindPart(heap, graph, kContentRectID, k);
    if (a == 0) break;
    const Rect& b = ObjHdr(heap, a)->bounds;
    if (k == 0) u = b;
    else u = {std::min(u.top, b.top), std::min(u.left, b.left), std::max(u.bottom, b.bottom), std::max(u.right, b.right)};
  }
  return u;
}

void PaintIn(RGBColor colour, Rect r) {
  // Empty and inverted rectangles are skipped, so callers can pass strips made with min and max
  // without testing them.
  if (r.right <= r.left || r.bottom <= r.top) return;
  (void)DSelectNormPen(colour, colour);
  (void)DPaintRect(&r);
}

// The X scale moved back by its width for a wrapped copy's grid, and put back after it.
void ShiftXScale(ObjHeap heap, ObjID xs, double width, bool back) {
  // Changes the scale's own map, because the grid drawing reads it from there. Each call with back
  // true must be followed by one with back false and the same width.
  ScaleMap* m = xs ? ScaleMapOf(heap, xs) : nullptr;
  if (m == nullptr) return;
  const double inc = m->increment;
  // With an increment of zero, below zero, infinite or NaN, start is left alone in both
  // directions.
  const bool steps = inc > 0 && std::isfinite(inc);
  if (back) {
    m->firstValue -= width, m->lastValue -= width;
    // start moves by whole increments so that it stays on the grid: a width of 100 with an
    // increment of 30 moves it by 4 * 30 = 120.
    if (steps) m->start -= std::ceil(width / inc) * inc;
  } else {
    m->firstValue += width, m->lastValue += width;
    // Steps start up again until it reaches an end of the range: from -120 by 30 it comes back to
    // 0 for a range starting at 0. The guard ends the loop when an increment is too small to
    // change start.
    if (steps)
      for (int32 guard = 0; guard < 1 << 20 && m->start < m->firstValue && m->start < m->lastValue; ++guard)
        m->start += inc;
  }
}

}  // namespace

extern "C" {

// Packs the bitmap and its colours into a picture of one bit-copy record. The caller disposes of
// the new handle; null means a malformed bitmap or no memory.
Handle MakeIntensityPicture(Handle colorTable, int32 depth, const Rect* rect, Handle bitmap) {
  if (bitmap == nullptr || *bitmap == nullptr || rect == nullptr || DZGetHandleSize(bitmap) < kIntensityBitmapHeader)
    return nullptr;
  int32 rows, rowBytes;
  std::memcpy(&rows, *bitmap, 4);
  std::memcpy(&rowBytes, *bitmap + 4, 4);
  // The header's own figures are tested against the handle's size before they are used to copy
  // pixels.
  if (rows < 0 || rowBytes < 0 || int64_t(rows) * rowBytes > DZGetHandleSize(bitmap) - kIntensityBitmapHeader)
    return nullptr;
  int32 colors = 0;
  if (colorTable != nullptr && *colorTable != nullptr && DZGetHandleSize(colorTable) >= 4) {
    std::memcpy(&colors, *colorTable, 4);
    const int32 room = (DZGetHandleSize(colorTable) - 4) / 4;
    colors = Clamp(colors, 0, std::min(room, kIntensityColors));
  }
  const uInt32 pixelBytes = uInt32(rows) * uInt32(rowBytes);
  // Has to match the writes below field by field, since BEOut does not check. With 256 colours it
  // comes to 24 + 2050 = 2074 bytes plus the pixels.
  const uInt32 data = 4 + 8 + 2 + 8 + 2 + (colors ? 2 + 8 * uInt32(colors) : 0) + pixelBytes;
  if (data > 0x7FFFFF00u) return nullptr;
  Handle pic = AZNewHandleClear(int32(4 + kPictRecordHead + data));
  if (pic == nullptr) return nullptr;
  // The leading length leaves out its own 4 bytes and is stored in the machine's byte order,
  // unlike the big-endian fields after it.
  const uInt32 length = kPictRecordHead + data;
  std::memcpy(*pic, &length, 4);
  BEOut w{reinterpret_cast<uInt8*>(*pic) + 4};
  w.U16(kPictOpCopyBits);
  w.U32(data);
  w.U32(pixelBytes);
  for (int16 v : {rect->top, rect->left, rect->bottom, rect->right}) w.U16(uInt16(v));
  w.U16(uInt16(depth));
  w.U32(0);
  w.U32(0x00FFFFFF);
  // The highest index is stored rather than the count, so 256 colours give 255.
  w.U16(uInt16(colors ? colors - 1 : 0));
  if (colors) {
    w.U16(0x8000);
    const uInt32* t = reinterpret_cast<const uInt32*>(*colorTable + 4);
    for (int32 i = 0; i < colors; ++i) {
      w.U16(0);
      // Multiplying by 0x101 widens a channel to 16 bits over the full range: 0x80 becomes 0x8080
      // and 0xFF becomes 0xFFFF.
      w.U16(((t[i] >> 16) & 0xFF) * 0x101);
      w.U16(((t[i] >> 8) & 0xFF) * 0x101);
      w.U16((t[i] & 0xFF) * 0x101);
    }
  }
  std::memcpy(w.p, *bitmap + kIntensityBitmapHeader, pixelBytes);
  return pic;
}

// Turns the record's bitmap into a temporary image and draws it with the grids on top. Answers 0
// after drawing straight to the window or when there is nothing to draw, and 0x20000 after drawing
// offscreen, when an update must follow.
int32 DrawIntensityPlot(ObjHeap heap, ObjID graph, const Rect* repaintArg, int32 erase) {
  if (gPlotBlinkPass || !IsIntensityGraph(heap, graph)) return 0;
  const IntensityRecord* rp = RecordAt(heap, PanelObj<GraphObject>(heap, graph)->intensityOffset);
  if (rp == nullptr) return 0;
  // A copy, because rp points into the data space, which later calls may move.
  const IntensityRecord rec = *rp;
  Handle pic = MakeIntensityPicture(rec.colorTable, 8, &rec.bitmapRect, rec.bitmap);
  if (pic == nullptr) return kErrImageNotFound;
  ImageNumber image = 0;
  // The image only borrows the picture's data, so the handle must stay until the image has been
  // disposed of. The exits below keep that order.
  if (ICreatePict(gPort.window, &rec.bitmapRect, 8, pic, ImgBorrowedData | 0x20, &image) != kNoErr || image == 0) {
    AZDisposeHandle(pic);
    return kErrImageNotFound;
  }
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const int16 kind = g->kind;
  ObjID area = 0;
  Rect all = PlotAreasUnion(heap, graph, &area);
  // Leaves out the one-pixel frame around the plot areas.
  all = {int16(all.top + 1), int16(all.left + 1), int16(all.bottom - 1), int16(all.right - 1)};
  const int32 width = all.right - all.left;
  const RGBColor background = area ? PanelObj<CosmeticObject>(heap, area)->background : kWhite;
  Rect repaint = repaintArg ? *repaintArg : all;
  const bool wrap = kind == kGraphKindChartWrap || kind == kGraphKindIntensityChartWrap;
  const bool strip = kind == kGraphKindChartStrip || kind == kGraphKindIntensityChartStrip;
  const ImageNumber offscreen = ImageNumber(g->image);
  // Without an offscreen image, or with a transparent background, the plot goes straight to the
  // window, clipped to the repaint rectangle. Otherwise the image is opened as the drawing target.
  // Whichever was set up is undone at the end.
  const bool direct = offscreen == 0 || background == kTransparent;
  WSavedClip clip{};
  SavedPort saved{};
  if (direct) WLimitClip(&repaint, &clip);
  else if (IOpen(offscreen, &saved) != kNoErr) {
    (void)IDispose(image);
    AZDisposeHandle(pic);
    return kErrImageNotFound;
  }
  // Where the bitmap lands after scrolling. With the area 0 to 100 wide and the bitmap at 60 to
  // 80, an offset of 50 gives 110 to 130, which wraps to 10 to 30.
  const auto destination = [&](int32 offset) {
    Rect d = rec.bitmapRect;
    d.left = int16(d.left + offset), d.right = int16(d.right + offset);
    if (d.left >= all.right) d.left = int16(d.left - width), d.right = int16(d.right - width);
    return d;
  };
  Rect dst = destination(g->stripOffset);
  bool eraseNow = false;
  if (!erase) {
    // Without erase, the background above and below the plot is painted only in wrap mode, or in
    // strip mode when a grid is visible.
    eraseNow = wrap || (strip && !(g->xGridColor == kTransparent && g->yGridColor == kTransparent));
  } else {
    eraseNow = true;
    // Erasing starts the strip afresh, so the scroll offset is cleared and the destination worked
    // out again without it.
    if (g->stripOffset != 0) {
      g->stripOffset = 0;
      dst = destination(0);
    }
    // The parts of the repaint rectangle beside the plot get background and grid here, because the
    // image will not cover them.
    const Rect left{repaint.top, repaint.left, repaint.bottom, std::min(repaint.right, dst.left)};
    const Rect right{repaint.top, std::max(repaint.left, dst.right), repaint.bottom, repaint.right};
    for (const Rect& r : {left, right})
      if (r.right > r.left) {
        PaintIn(background, r);
        DrawGraphGrids(heap, graph, &r, 0, -1, 0);
      }
  }
  // Narrowed to the plot's own columns, so the fills above and below it do not paint over the side
  // strips.
  repaint.left = std::max(repaint.left, dst.left), repaint.right = std::min(repaint.right, dst.right);
  if (eraseNow) {
    PaintIn(background, {repaint.top, repaint.left, std::min(repaint.bottom, dst.top), repaint.right});
    PaintIn(background, {std::max(repaint.top, dst.bottom), repaint.left, repaint.bottom, repaint.right});
  }
  // The grid goes over the image, so the order matters. Its last argument is the distance d was
  // moved from the bitmap's place.
  const auto drawAt = [&](Rect d) {
    (void)IDraw(image, nullptr, &d, 0, 0x00FFFFFF, 0, 0x00FFFFFF);
    DrawGraphGrids(heap, graph, &d, 0, -1, int16(d.left - rec.bitmapRect.left));
  };
  const ObjID xs = OFindPart(heap, graph, kPartXScale, 0);
  const ScaleMap* xm = xs ? ScaleMapOf(heap, xs) : nullptr;
  const auto moved = [](Rect d, int32 by) {
    d.left = int16(d.left + by), d.right = int16(d.right + by);
    return d;
  };
  // The part of a scrolled bitmap that hangs over one edge reappears at the other through a second
  // copy one width away. In an area from 0 to 100, a plot at 60 to 110 is also drawn at -40 to 10.
  if (strip) {
    if (dst.right > all.right) drawAt(moved(dst, -width));
    else if (dst.left < all.left) drawAt(moved(dst, width));
  } else if (wrap && xm != nullptr && !(ObjHdr(heap, graph)->flags & kGraphTracking)) {
    const double xw = std::fabs(xm->lastValue - xm->firstValue);
    // Holds only when both ends are at least one range width from zero: 100 to 200 passes, 0 to
    // 100 does not, as no earlier page comes before it.
    const bool fits = !(xw > std::fabs(xm->firstValue)) && !(xw > std::fabs(xm->lastValue));
    int32 by = 0;
    // An image that begins at the left edge but stops short of the right gets its second copy to
    // the right; one that reaches the right edge gets it to the left.
    if (dst.right < all.right && dst.left <= all.left) by = width - 1;
    else if (dst.right >= all.right) by = 1 - width;
    if (by != 0 && fits) {
      // The scale is moved only while the copy is drawn, so that its grid fits the page before. It
      // must be back before the main image and its grid are drawn.
      ShiftXScale(heap, xs, xw, true);
      drawAt(moved(dst, by));
      ShiftXScale(heap, xs, xw, false);
    }
  }
  // Drawn last, so it lies over the second copy where the two meet.
  drawAt(dst);
  if (wrap && xm != nullptr) {
    const ScaleMap* m = ScaleMapOf(heap, xs);
    // True when values grow against the pixel direction. The newest data then ends at the plot's
    // left side, so the red line goes there.
    const bool reversed = m != nullptr && (m->firstPixel < m->lastPixel) != (m->firstValue < m->lastValue);
    const int32 at = reversed ? dst.left - 1 : dst.right;
    // No line is drawn on or beyond the edges of the area.
    if (at > all.left && at < all.right - 1) {
      (void)DSelectNormPen(0xFF0000, 0);
      (void)DMoveTo(at, repaint.top);
      (void)DLineTo(at, repaint.bottom - 1);
    }
  }
  int32 answer = 0;
  if (direct) WRestoreClip(&clip);
  else {
    (void)IClose(offscreen, &saved);
    answer = 0x20000;
  }
  (void)IDispose(image);
  AZDisposeHandle(pic);
  // Unless the preference keeps it, the bitmap shrinks to a header of 0 rows and 0 bytes per row.
  // The handle stays valid and describes an empty bitmap until the next fill.
  if (!gQXPrefs[kPrefKeepIntensityBitmap] && rec.bitmap != nullptr && DZSetHandleSize(rec.bitmap, 8) == kNoErr)
    std::memset(*rec.bitmap, 0, 8);
  return answer;
}

}  // extern "C"
