// Colour ramps: value to colour through a scale's markers, and the ramp strip.
#include "colorramp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "color.h"
#include "drawmgr.h"
#include "linmap.h"
#include "memory.h"
#include "objlist.h"
#include "panelobj.h"
#include "panelsup.h"
#include "scale.h"
#include "support2.h"

namespace {

// Turns a scale's values into colours and paints the ramp strip row by row. Both painters read the
// scale's map from the data space; one asks the markers for the colour of a row's value, the other
// takes the colours from the owner's table, in even bands or stepped at the markers. The frame is
// drawn before the map is looked up, so a scale without a map still leaves a framed, empty part.
// Counts read from handles are cut to what the handle holds before they are used as indexes.
constexpr int32 kMarkerBytes = int32(sizeof(ScaleMarker));

// The markers of a ramp, read only inside their handle (a count past it is cut to what the
// handle holds, a negative one is none).
std::vector<ScaleMarker> Markers(const ScaleMap& m) {
  std::vector<ScaleMarker> out;
  Handle h = m.markers;
  if (h == nullptr || !DZIsHandle(h) || *h == nullptr) return out;
  const int32 size = DZGetHandleSize(h);
  if (size < 4) return out;
  int32 count = 0;
  std::memcpy(&count, *h, 4);
  const int32 room = (size - 4) / kMarkerBytes;
  if (count < 0) count = 0;
  if (count > room) count = room;
  out.resize(size_t(count));
  if (count > 0) std::memcpy(out.data(), *h + 4, size_t(count) * sizeof(ScaleMarker));
  return out;
}

// Gives the caller its own copy of the map, so that no pointer into the data space is kept across
// later calls. Neither output is written when the scale has no map.
bool MapOf(ObjHeap heap, ObjID scale, ScaleMap* m, uInt32* offset) {
  const ScaleMap* p = ScaleMapOf(heap, scale);
  if (p == nullptr) return false;
  std::memcpy(m, p, sizeof *m);
  *offset = PanelObj<ScaleObject>(heap, scale)->mapOffset;
  return true;
}

uInt32 ScaleFlags(ObjHeap heap, ObjID scale) { return ObjHdr(heap, scale)->flags; }

// The colour table of the scale's owner, the first member of its intensity record: a handle of
// {count, entries}, entries read only inside the handle.
std::vector<uInt32> OwnerColorTable(ObjHeap heap, ObjID scale) {
  std::vector<uInt32> out;
  const ObjID owner = ObjHdr(heap, scale)->owner;
  if (owner == 0 || !ObjIDInUse(heap, owner, int32(sizeof(GraphObject)))) return out;
  const uInt32 off = PanelObj<GraphObject>(heap, owner)->intensityOffset;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || off == 0) return out;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  // The size is tested against 4 first, because the unsigned subtraction would wrap for a smaller
  // data space and let a bad offset through.
  if (size < 4 || off > size - 4) return out;
  Handle table;
  std::memcpy(&table, *ds + off, sizeof table);
  if (table == nullptr || *table == nullptr) return out;
  const int32 tsize = DZGetHandleSize(table);
  if (tsize < 4) return out;
  int32 count = 0;
  std::memcpy(&count, *table, 4);
  // A table handle of 20 bytes has room for (20 - 4) / 4 = 4 colours, so a stored count of 9
  // becomes 4 and a negative one 0.
  count = std::clamp(count, 0, (tsize - 4) / 4);
  out.resize(size_t(count));
  if (count > 0) std::memcpy(out.data(), *table + 4, size_t(count) * 4);
  return out;
}

// A transparent colour word paints white.
RGBColor Paintable(uInt32 c) { return c >= kTransparent ? kWhite : RGBColor(c); }

double ValueAt(ObjHeap heap, uInt32 mapOffset, int16 y) {
  double v = 0;
  MapPixelsToValues(heap, mapOffset, 10, &y, 1, 1, &v, 8);
  return v;
}
int16 PixelOf(ObjHeap heap, uInt32 mapOffset, double v) {
  int16 p = 0;
  MapValuesToPixels(heap, mapOffset, 10, &v, 8, 1, &p, 2);
  return p;
}

// The bottom row is exclusive, as in a Rect: top 12 and bottom 14 paint rows 12 and 13, and an
// empty range paints nothing.
void PaintRows(Rect inner, int32 top, int32 bottom, RGBColor c) {
  if (bottom <= top) return;
  Rect r{int16(top), inner.left, int16(bottom), inner.right};
  (void)DSelectNormPen(c, c);
  (void)DPaintRect(&r);
}

// Frames the part in its foreground colour (black when it has none) and answers the inside.
Rect FrameRamp(ObjHeap heap, ObjID part) {
  Rect r = ObjHdr(heap, part)->bounds;
  RGBColor fg = kBlack;
  if (ObjIDInUse(heap, part, int32(sizeof(CosmeticObject))))
    fg = Paintable(PanelObj<CosmeticObject>(heap, part)->foreground);
  (void)DSelectNormPen(fg, kBlack);
  (void)DFrameRect(&r);
  // The inset keeps the strip off the one-pixel frame just drawn.
  RectInset(&r, 1, 1);
  return r;
}

// Paints the rows from the bottom up in runs of one colour; every row shows its own colour.
template <typename ColourOfRow> void PaintRowRuns(Rect inner, ColourOfRow colourOf) {
  // Rows 10 to 13 (top 10, bottom 14) with 13 and 12 red and 11 and 10 blue: the change seen at y
  // = 11 paints red from 12 to 14, and the last call paints blue from 10 to 12.
  if (inner.bottom <= inner.top) return;
  int32 runBottom = inner.bottom;
  uInt32 run = colourOf(int16(inner.bottom - 1));
  for (int32 y = inner.bottom - 2; y >= inner.top; --y) {
    const uInt32 c = colourOf(int16(y));
    if (c == run) continue;
    PaintRows(inner, y + 1, runBottom, Paintable(run));
    runBottom = y + 1;
    run = c;
  }
  // The loop paints a run when the colour changes, so the topmost run is still owed here.
  PaintRows(inner, inner.top, runBottom, Paintable(run));
}

bool UsablePart(ObjHeap heap, ObjID part) { return part != 0 && ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))); }

}  // namespace

extern "C" {

uInt32 InterpolateRampColor(uInt32 c0, uInt32 c1, double v0, double v1, double x) {
  double t = v1 != v0 ? (x - v0) / (v1 - v0) : 0.0;
  if (!(t >= 0.0)) t = 0.0;  // a NaN as well: the start colour
  if (t > 1.0) t = 1.0;
  const int32 r0 = int32((c0 >> 16) & 0xFF), g0 = int32((c0 >> 8) & 0xFF), b0 = int32(c0 & 0xFF);
  const int32 r1 = int32((c1 >> 16) & 0xFF), g1 = int32((c1 >> 8) & 0xFF), b1 = int32(c1 & 0xFF);
  // Red and green cut the difference towards zero, blue cuts the sum. Halfway from 0xFFFFFF to 0,
  // red and green give 255 - 127 = 128 and blue gives 127, so the result is 0x80807F.
  const int32 red = r0 + int32(std::trunc(double(r1 - r0) * t));
  const int32 green = g0 + int32(std::trunc(double(g1 - g0) * t));
  const int32 blue = int32(std::trunc(double(b0) + double(b1 - b0) * t));
  return uInt32(red) << 16 | uInt32(green) << 8 | uInt32(blue);
}

uInt32 ColorRampValueToColor(ObjHeap heap, ObjID scale, double x) {
  ScaleMap m;
  uInt32 offset = 0;
  if (!MapOf(heap, scale, &m, &offset)) return 0;
  const std::vector<ScaleMarker> mk = Markers(m);
  const size_t n = mk.size();
  if (n == 0 || x < mk[0].value) return m.lowColor & 0xFFFFFF;
  for (size_t i = 1; i < n; ++i) {
    // The first marker above x closes the interval. With markers at 0, 10 and 20, x = 10 passes
    // marker 1 and is found below marker 2, where t = 0 gives the colour of marker 1.
    if (!(x < mk[i].value)) continue;
    if (ScaleFlags(heap, scale) & kRampStepped) return mk[i - 1].colour & 0xFFFFFF;
    return InterpolateRampColor(mk[i - 1].colour, mk[i].colour, mk[i - 1].value, mk[i].value, x);
  }
  // This word goes out unmasked, so bits above the 24 colour bits reach the caller here, while the
  // other paths clear them.
  if (x == mk[n - 1].value) return mk[n - 1].colour;
  return m.highColor & 0xFFFFFF;
}

int32 DrawColorRamp(ObjHeap heap, ObjID scale, ObjID part) {
  if (!UsablePart(heap, part) || (ObjHdr(heap, part)->flags & kObjHidden)) return 0;
  if (ObjIDInUse(heap, scale, int32(sizeof(ScaleObject))) && (ScaleFlags(heap, scale) & kRampFromTable)) {
    (void)DrawColorTableRamp(heap, scale, part);
    return 1;
  }
  const Rect inner = FrameRamp(heap, part);
  ScaleMap m;
  uInt32 offset = 0;
  if (!MapOf(heap, scale, &m, &offset)) return 1;
  PaintRowRuns(inner, [&](int16 y) { return ColorRampValueToColor(heap, scale, ValueAt(heap, offset, y)); });
  return 1;
}

int32 DrawColorTableRamp(ObjHeap heap, ObjID scale, ObjID part) {
  if (!UsablePart(heap, part)) return 0;
  const Rect inner = FrameRamp(heap, part);
  ScaleMap m;
  uInt32 offset = 0;
  if (!MapOf(heap, scale, &m, &offset)) return 1;
  const std::vector<uInt32> table = OwnerColorTable(heap, scale);
  if (!(ScaleFlags(heap, scale) & kRampStepped)) {
    const double lo = m.firstValue < m.lastValue ? m.firstValue : m.lastValue;
    const double hi = m.firstValue < m.lastValue ? m.lastValue : m.firstValue;
    // The factor is 1/254, so band k runs from lo + (k - 1) * step to lo + k * step and the last
    // band ends at hi.
    const double step = (hi - lo) * 0.003937007874015748;
    // True when larger values lie higher on the screen: pixels 100 to 0 with values 0 to 10 give
    // true, and swapping one of the pairs gives false.
    const bool growsUp = (m.firstPixel > m.lastPixel) == (m.lastValue > m.firstValue);
    const int16 p0 = PixelOf(heap, offset, lo);
    // The extra 1 makes the row of the lowest value part of band 1. Growing up from pixel 100 with
    // the band's end at 98 paints 98 to 101, and the next band ends at 98, without gap or overlap.
    int32 near = growsUp ? p0 + 1 : p0;
    for (int32 k = 1; k <= kRampTableBands; ++k) {
      const int16 p = PixelOf(heap, offset, lo + double(k) * step);
      const int32 far = growsUp ? p : p + 1;
      int32 top = growsUp ? far : near, bottom = growsUp ? near : far;
      // Moved on before the empty-band test, so a skipped band does not shift the start of the
      // next one.
      near = far;
      if (top < inner.top) top = inner.top;
      if (bottom <= top) continue;
      PaintRows(inner, top, bottom, Paintable(size_t(k) < table.size() ? table[size_t(k)] : kTransparent));
    }
    return 1;
  }
  const std::vector<ScaleMarker> mk = Markers(m);
  const size_t n = mk.size();
  // A row takes the entry of the first marker at or above its value. With markers at 0, 10 and 20,
  // the value 10 uses entry 1, 15 uses entry 2 and 25 the over colour; a NaN passes all markers
  // and ends there too.
  PaintRowRuns(inner, [&](int16 y) -> uInt32 {
    const double v = ValueAt(heap, offset, y);
    size_t i = 0;
    while (i < n && !(v <= mk[i].value)) ++i;
    if (i == 0) return m.lowColor;
    if (i == n) return m.highColor;
    return i < table.size() ? table[i] : kTransparent;
  });
  return 1;
}

}  // extern "C"
