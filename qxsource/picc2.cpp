// The process-control decorations of codes 304 to 362: valves, tees, elbows, pipes, pumps,
// motors, bars, arrow heads, hoppers, tanks and line symbols. Most pair a builder, which turns
// the rectangle and the direction into polygons and rectangles, with a painter, which draws them
// plain (c2 fills, c1 outlines), stippled (black-and-white ports) or shaded as lit cylinders with
// lightness gradients in the hue-lightness-saturation model.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dbgtools.h"
#include "drawmgr.h"
#include "picc.h"
#include "qxinit.h"

namespace {

Rect MakeRect(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}
// Takes the vertical coordinate first, the reverse of Line, which takes horizontal first. Both
// values are cut to 16 bits, so anything outside -32768 to 32767 wraps.
Point P(int32 v, int32 h) {
  Point p;
  p.v = int16(v);
  p.h = int16(h);
  return p;
}
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
int32 Width(const Rect& r) { return r.right - r.left; }
int32 Height(const Rect& r) { return r.bottom - r.top; }
// The low word is the vertical coordinate and the high word the horizontal one, each read as
// signed: 0x00050003 gives v 3 and h 5, and a low word of 0xFFFF gives v -1.
Point Unpack(uInt32 pt) { return P(int16(pt & 0xFFFF), int16(pt >> 16)); }
bool In(Point p, const Rect& r) { return RectHasPoint(p, &r) != 0; }

// The normal pen in c, bw on black-and-white ports; a transparent c stays transparent there too.
void Pen(RGBColor c, RGBColor bw) { (void)DSelectNormPen(c, c == kTransparent ? kTransparent : bw); }
// Fills turn white and ink turns black on black-and-white ports, whichever colours the caller
// passes. A painter therefore needs no port test of its own for the plain looks.
void FillPen(RGBColor c2) { Pen(c2, kWhite); }
void InkPen(RGBColor c1) { Pen(c1, kBlack); }
void Stipple() { (void)DSelectPen(StandardPenNumber(kStdPenStipple), kBlack, kWhite); }
void Line(int32 h1, int32 v1, int32 h2, int32 v2) {
  (void)DMoveTo(h1, v1);
  (void)DLineTo(h2, v2);
}
// Skipping empty rectangles matters to the gradient code, which cuts bands in two and can be left
// with a half that has no pixels.
void PaintR(Rect r) {
  if (!Empty(r)) (void)DPaintRect(&r);
}
// A closed polygon of n distinct points (pts has room for n + 1) filled in c2 and outlined in c1.
void PlainPoly(Point* pts, int32 n, RGBColor c1, RGBColor c2) {
  // Writes one slot past the n points. Builder outlines are therefore copied into a local array
  // with a spare slot, or already carry a closing point that this overwrites with the same value.
  pts[n] = pts[0];
  // The fill goes first so that the outline drawn afterwards stays visible along the border.
  FillPen(c2);
  (void)DPaintPoly(pts, n, 0);
  InkPen(c1);
  (void)DPolyLine(pts, n);
}
void PlainOval(Rect r, RGBColor c1, RGBColor c2) {
  if (Empty(r)) return;
  FillPen(c2);
  (void)DPaintOval(&r);
  InkPen(c1);
  (void)DFrameOval(&r);
}

// How a painter reads the look word on the current port.
struct Look {
  // The flags are not exclusive. On a colour port a look of 0x500 sets both plain and shaded, so
  // the order in which a painter tests them decides what is drawn.
  bool bw, plain, shaded, stippled, flat;
};
// Which bits count depends on the port. A look of 0x100 gives shaded on a colour port, but on a
// black-and-white one shaded stays false and stippled is set instead, since neither 0x400 nor
// 0x800 is present. The flat bit is 0x8000 in black and white and 0x800 in colour, and 0x800 also
// sets plain.
Look ReadLook(uInt32 look) {
  Look l{};
  l.bw = DIsBlackWhite() != 0;
  l.plain = (look & 0xC00) != 0;
  l.shaded = !l.bw && (look & 0x300) != 0;
  l.stippled = l.bw && !l.plain;
  l.flat = (look & (l.bw ? 0x8000u : 0x800u)) != 0;
  return l;
}

float Lightness(RGBColor c) {
  float h, l, s;
  RGBToHSL(c, &h, &l, &s);
  return l;
}
// Lightness is clamped because the gradients build it up by repeated float additions, which can
// carry it slightly past 0 or 1. The result starts as 0 in case the conversion leaves it unset.
RGBColor FromHSL(float h, float l, float s) {
  RGBColor out = 0;
  (void)HSLToRGB(h, std::clamp(l, 0.0f, 1.0f), s, &out);
  return out;
}

// The light, middle and dark colours of a shaded painter, from c2.
struct Shades {
  RGBColor light, mid, dark;
};
// Light and dark come either from halving the channels or from the drawing library, and mid is
// then averaged from the two in hue, lightness and saturation. A transparent c2 gives three
// transparent shades, which the shading routines test for before they draw.
Shades ShadesOf(RGBColor c2) {
  if (c2 == kTransparent) return {kTransparent, kTransparent, kTransparent};
  RGBColor light = c2, dark = c2;
  if (DGetDepth() == 4) {
    light = dark = 0;
    for (int32 shift = 0; shift < 24; shift += 8) {
      // Clearing the low bit of the channel and halving leaves at most 127, so adding 128 cannot
      // carry into the next channel. A channel of 200 becomes 100 in dark and 228 in light.
      const uInt32 ch = ((c2 >> shift) & 0xFE) / 2;
      light |= (ch + 128) << shift;
      dark |= ch << shift;
    }
  } else {
    DGet3DColors(c2, &light, &dark);
  }
  float h1, l1, s1, h2, l2, s2;
  RGBToHSL(light, &h1, &l1, &s1);
  RGBToHSL(dark, &h2, &l2, &s2);
  // A grey has no hue (-1): take the other's.
  const float hue = h1 < 0 ? h2 : h2 < 0 ? h1 : (h1 + h2) / 2;
  Shades s;
  s.mid = FromHSL(hue, (l1 + l2) / 2, (s1 + s2) / 2);
  s.light = FromHSL(h1, l1, s1);
  s.dark = FromHSL(h2, l2, s2);
  return s;
}

// Rounds down: 31 gives 4 and 32 gives 5. Zero and negative numbers give 0 because the loop never
// starts.
int32 FloorLog2(int32 n) {
  int32 k = 0;
  while (n > 1) n >>= 1, ++k;
  return k;
}
// The gradient shift of the pipe-work: at most 5, so at most 32 bands across a piece.
int32 PipeShift(const Rect& r) { return std::min(FloorLog2(std::max(std::min(Width(r), Height(r)), 1)), 5); }

// ---- Placing a builder's parts: each shape is worked out in one orientation on a local frame of
// its own and then turned (axes swapped) and mirrored into the rectangle. Points are pixels
// (0 .. extent - 1), rectangles end one past their last pixel. ----
struct Frame {
  Rect r;  // the rectangle drawn into
  // With swap set, W() is the rectangle's height and H() its width, so a builder can lay out one
  // orientation and use the same formulas for a sideways shape.
  bool swap = false;
  bool mirrorH = false, mirrorV = false;  // in the rectangle's own axes, after the swap
  // The local frame's extents.
  int32 W() const { return swap ? Height(r) : Width(r); }
  int32 H() const { return swap ? Width(r) : Height(r); }
  // The swap must come before the mirrors, because the mirrors count in the rectangle's own width
  // and height. In a 32-pixel-wide rectangle at left 10, top 20, a mirrorH turns local column 5
  // into 31 - 5 = 26, which is column 36 on the port.
  Point Map(Point p) const {
    int32 v = p.v, h = p.h;
    if (swap) std::swap(v, h);
    if (mirrorH) h = Width(r) - 1 - h;
    if (mirrorV) v = Height(r) - 1 - v;
    return P(r.top + v, r.left + h);
  }
  // Maps the first and last pixels, not the exclusive end, because mirroring an exclusive end
  // would shift the result by one. With width 32 and mirrorH, columns 0 to 4 (exclusive) have the
  // end pixels 0 and 3, which become 31 and 28, giving 28 to 32. Min and max put the corners back
  // in order after a mirror.
  Rect Map(Rect q) const {
    if (Empty(q)) return MakeRect(0, 0, 0, 0);
    const Point a = Map(P(q.top, q.left)), b = Map(P(q.bottom - 1, q.right - 1));
    return MakeRect(std::min(a.h, b.h), std::min(a.v, b.v), std::max(a.h, b.h) + 1, std::max(a.v, b.v) + 1);
  }
  void Map(Point* pts, int32 n) const {
    for (int32 i = 0; i < n; ++i) pts[i] = Map(pts[i]);
  }
};

bool PtInTriangle(Point p, const Point* t) { return PtInConvexPoly(p, 3, t); }

}  // namespace

// ---- Shading routines ----

void RectShrinkBR(Rect* r, int32 dh, int32 dv) {
  // The sides are changed before the check, so an emptied rectangle is reported but not put back.
  // DrawPipe turns away anything under two pixels either way before it shrinks by one.
  r->right = int16(r->right - dh);
  r->bottom = int16(r->bottom - dv);
  if (Empty(*r)) DBFailure("picc2", __LINE__, "RectShrinkBR: the rectangle became empty");
}

// Undoes RectShrinkBR when called with the same amounts, which is how DrawPipe hands its rectangle
// back unchanged.
void RectGrowBR(Rect* r, int32 dh, int32 dv) {
  r->right = int16(r->right + dh);
  r->bottom = int16(r->bottom + dv);
  if (Empty(*r)) DBFailure("picc2", __LINE__, "RectGrowBR: the rectangle became empty");
}

void PaintFramedRect(Rect* r, RGBColor frame, RGBColor fill) {
  if (Empty(*r)) return;
  // A rectangle one pixel wide or high is all border, so the fill is left out and the frame alone
  // is drawn.
  if (Width(*r) >= 2 && Height(*r) >= 2) {
    FillPen(fill);
    (void)DPaintRect(r);
  }
  InkPen(frame);
  (void)DFrameRect(r);
}

// Chooses a dither density from how close two colour distances are, measured on the packed 24-bit
// values and not channel by channel. With distances 16 and 64 the ratio is 0.25 and the 25 pen is
// taken; two zero distances count as ratio 1 and take the 75 pen. The pen number is returned even
// when it is 0, and callers must test for that before selecting it.
int32 SelectDitherPen(RGBColor a, RGBColor b, RGBColor c, RGBColor d) {
  const int32 x = std::abs(int32(a & 0xFFFFFF) - int32(b & 0xFFFFFF));
  const int32 y = std::abs(int32(c & 0xFFFFFF) - int32(d & 0xFFFFFF));
  const int32 lo = std::min(x, y), hi = std::max(x, y);
  const double ratio = hi == 0 ? 1.0 : double(lo) / double(hi);
  const int32 which = ratio <= 0.25 ? kStdPenDither25 : ratio <= 0.5 ? kStdPenDither50 : kStdPenDither75;
  const int32 pen = StandardPenNumber(which);
  if (pen) {
    // The pair with the smaller distance supplies the foreground: c when y is below x, otherwise
    // a, with the other as background. A tie goes to a.
    PenState s{};
    s.fore = y < x ? c : a;
    s.back = y < x ? a : c;
    (void)DSetPenState(pen, kPenFore | kPenBack, &s);
  }
  return pen;
}

void PaintDitherBand(Rect* band, RGBColor newPalette, RGBColor current, RGBColor oldPalette, RGBColor start,
                     uInt32 progression) {
  if (Empty(*band)) return;
  // The first pair measures how far the exact colour lies from its palette entry, the second how
  // far the stripe's entry has moved from the gradient's start. SelectDitherPen sets the pen's
  // colours here, but the pen itself is selected only after the near half is painted.
  const int32 pen = SelectDitherPen(newPalette, current, oldPalette, start);
  Rect near = *band, far = *band;
  if (progression == kDirVertical) {  // from the bottom up: the bottom half is nearer
    // Rounding up gives an odd pixel to the near half. Five rows split into three solid and two
    // dithered, and a single row is all solid with an empty far half that PaintR skips.
    const int32 cut = band->bottom - (Height(*band) + 1) / 2;
    near.top = int16(cut);
    far.bottom = int16(cut);
  } else {
    const int32 cut = band->left + (Width(*band) + 1) / 2;
    near.right = int16(cut);
    far.left = int16(cut);
  }
  Pen(oldPalette, oldPalette);
  PaintR(near);
  if (pen) (void)DSelectPen(pen, kBlack, kWhite);
  else Pen(newPalette, newPalette);
  PaintR(far);
}

// Runs from left to right, or from the bottom up when progression is vertical. Hue and saturation
// come from the first colour throughout, and only the lightness moves towards that of the second.
// Nothing is drawn when either colour is transparent.
void ShadeRectGradient(Rect* r, RGBColor from, RGBColor to, uInt32 progression, int32 shift) {
  if (Empty(*r) || from == kTransparent || to == kTransparent) return;
  const bool up = progression == kDirVertical;
  const int32 depth = DGetDepth();
  float hue, l1, sat;
  RGBToHSL(from, &hue, &l1, &sat);
  const float l2 = Lightness(to);
  const int32 len = up ? Height(*r) : Width(*r);
  const float step = (l2 - l1) / float(len);
  // The shift sets the number of bands, and a negative one, which ShadeCylinder passes when its
  // own shift is 0, counts as 0 and gives one band. A length of 100 with shift 3 gives bands of 12
  // pixels, so nine bands with the last one only 4 wide. The minimum of one pixel keeps the loops
  // moving.
  const int32 band = std::max(len >> std::max(shift, 0), 1);
  // The part of r from pos to end along the progression (from its start edge).
  auto span = [&](int32 pos, int32 end) {
    // Positions count from the gradient's start edge, so in the upward case position 0 is the
    // bottom of the rectangle. The end is clipped to len because the last band can run over it.
    Rect q = *r;
    end = std::min(end, len);
    if (up) {
      q.bottom = int16(r->bottom - pos);
      q.top = int16(r->bottom - end);
    } else {
      q.left = int16(r->left + pos);
      q.right = int16(r->left + end);
    }
    return q;
  };
  float l = l1;
  if (depth >= 9) {
    for (int32 pos = 0; pos < len; pos += band) {
      Pen(FromHSL(hue, l, sat), kWhite);
      PaintR(span(pos, pos + band));
      // Each band has the lightness of its start, so the target is approached but not reached.
      // From 0.3 to 0.7 over 100 pixels in bands of 12, each band adds 0.048 and the ninth is
      // painted at 0.684.
      l += float(band) * step;
    }
    return;
  }
  // Palette ports: bands that fall on one palette entry make one stripe; each change of entry
  // paints the stripe so far, softened towards the next entry by a dither pen.
  RGBColor oldPalette = from;
  // From here on, index and oldPalette describe the stripe that is waiting to be painted, while
  // stripeStart marks how far painting has got. All three must change together when the entry
  // changes.
  int32 index = DColorToIndex(from, depth, &oldPalette);
  int32 stripeStart = 0, stripeEnd = 0;
  for (int32 pos = 0; pos < len; pos += band) {
    const RGBColor colour = FromHSL(hue, l, sat);
    RGBColor palette = colour;
    const int32 i = DColorToIndex(colour, depth, &palette);
    if (i == index) {
      stripeEnd = std::min(pos + band, len);
    } else {
      // The band that causes a change is not yet counted in stripeEnd. With bands of 10, a change
      // at 10 paints 0 to 10 and leaves the stripe empty; a second change at 20 first extends it
      // to 20, so that 10 to 20 is painted in its own entry.
      if (stripeEnd == stripeStart) stripeEnd = std::min(stripeEnd + band, len);
      Rect q = span(stripeStart, stripeEnd);
      PaintDitherBand(&q, palette, colour, oldPalette, from, progression);
      oldPalette = palette;
      index = i;
      stripeStart = stripeEnd;
    }
    l += float(band) * step;
  }
  // No change of entry follows the last stripe, so it is still waiting when the loop ends. Passing
  // the same colour as new, current and old gives the dither pen equal foreground and background,
  // since there is no next entry to blend into.
  if (stripeStart < len) {
    Rect q = span(stripeStart, len);
    PaintDitherBand(&q, oldPalette, oldPalette, oldPalette, from, progression);
  }
}

// The first edge colour lies at the left or the bottom, the second at the right or the top. That
// is why callers pass mid, light, dark for a vertical axis but dark, light, mid for a horizontal
// one: both put the dark side at the right or the bottom. Each half is given shift - 1, so the two
// together have about as many bands as the shift asks for.
void ShadeCylinder(Rect* r, RGBColor edge1, RGBColor middle, RGBColor edge2, uInt32 axis, int32 shift) {
  if (Empty(*r)) return;
  if (axis == kDirVertical) {
    const int32 cx = (r->left + r->right) / 2;
    Rect a = *r, b = *r;
    // The halves share cx as an exclusive end and a start, so no column is painted twice. A piece
    // one pixel wide has an empty first half, which ShadeRectGradient ignores.
    a.right = int16(cx);
    b.left = int16(cx);
    ShadeRectGradient(&a, edge1, middle, kDirHorizontal, shift - 1);
    ShadeRectGradient(&b, middle, edge2, kDirHorizontal, shift - 1);
  } else {
    const int32 cy = (r->top + r->bottom) / 2;
    Rect bottom = *r, top = *r;
    bottom.top = int16(cy);
    top.bottom = int16(cy);
    if (bottom.top < r->top || bottom.bottom > r->bottom || top.top < r->top || top.bottom > r->bottom)
      DBFailure("picc2", __LINE__, "ShadeCylinder: a half lies outside its rectangle");
    ShadeRectGradient(&bottom, edge1, middle, kDirVertical, shift - 1);
    ShadeRectGradient(&top, middle, edge2, kDirVertical, shift - 1);
  }
}

// Shades a triangle by drawing one line from its apex to each pixel of its base, changing
// lightness from band to band along the base. The lines meet at the apex, so the bands narrow
// towards it as on a cone.
void ShadeTriangleFan(Point* triangle, uInt32 direction, RGBColor start, RGBColor middle, RGBColor end, int32 shift) {
  if (start == kTransparent) return;
  Point apex, b0, b1;
  // The apex sits in a different slot for each direction, so the direction must match the order in
  // which the points were stored. The remaining two points are taken so that the walk along the
  // base starts at the end that gets the start colour.
  if (direction & kDirUp) apex = triangle[1], b0 = triangle[0], b1 = triangle[2];
  else if (direction & kDirDown) apex = triangle[0], b0 = triangle[1], b1 = triangle[2];
  else if (direction & kDirLeft) apex = triangle[2], b0 = triangle[1], b1 = triangle[0];
  else apex = triangle[2], b0 = triangle[0], b1 = triangle[1];
  const int32 dh = b1.h - b0.h, dv = b1.v - b0.v;
  // Counts pixels, not distance: a base from column 0 to column 32 has 33. With shift 3 that gives
  // bands of 4 and a half of 16, so four bands bring the lightness exactly to the middle colour
  // before step2 takes over at pixel 16.
  const int32 len = std::max(std::abs(dh), std::abs(dv)) + 1;
  const int32 half = std::max(len / 2, 1);
  const int32 band = std::max(len >> std::max(shift, 0), 1);
  float hue, l, sat;
  RGBToHSL(start, &hue, &l, &sat);
  const float step1 = (Lightness(middle) - l) / float(half), step2 = (Lightness(end) - Lightness(middle)) / float(half);
  // The walk moves by whole pixels in each axis, so it follows the base only when that is
  // horizontal, vertical or at 45 degrees. On another slope the points drift off the base, and the
  // test below stops the fan.
  const int32 sh = dh > 0 ? 1 : dh < 0 ? -1 : 0, sv = dv > 0 ? 1 : dv < 0 ? -1 : 0;
  for (int32 i = 0; i < len; i += band) {
    Pen(FromHSL(hue, l, sat), kBlack);
    for (int32 j = i; j < std::min(i + band, len); ++j) {
      const Point q = P(b0.v + sv * j, b0.h + sh * j);
      if (!PtInTriangle(q, triangle)) {
        DBFailure("picc2", __LINE__, "ShadeTriangleFan: a point lies outside its triangle");
        return;
      }
      Line(apex.h, apex.v, q.h, q.v);
    }
    l += float(band) * (i < half ? step1 : step2);
  }
}

// Paints quarter pies over each other, from the full size inwards, so that what stays visible of
// each is a ring. The outer ring has the from colour and the lightness moves towards the to colour
// at the centre. On palette ports both end colours are first replaced by their palette matches.
void ShadeQuarterDisc(Rect* r, RGBColor from, RGBColor to, int32 startAngle, int32 shift) {
  if (Empty(*r) || from == kTransparent) return;
  const int32 depth = DGetDepth();
  const bool palette = depth <= 8;
  if (palette) {
    (void)DColorToIndex(from, depth, &from);
    (void)DColorToIndex(to, depth, &to);
  }
  float hue, l, sat;
  RGBToHSL(from, &hue, &l, &sat);
  const int32 radius = std::max(std::max(Width(*r), Height(*r)) / 2, 1);
  const float step = (Lightness(to) - l) / float(radius);
  // The ring width is at least 2 because the palette path insets in two parts, k / 2 and k - k /
  // 2, and both must be more than zero to make room for the dithered half. A width of 5 is split
  // into 2 and 3.
  const int32 k = std::max(radius >> std::max(shift, 0), 2);
  Rect q = *r;
  // The first pie covers the whole quarter, each next one a ring further in.
  bool first = true;
  // The first pie is drawn however small the quarter is. After that a ring is added only while the
  // box would still have pixels left after another inset of k on both sides.
  while (first || std::min(Width(q), Height(q)) - 2 * k > 0) {
    first = false;
    RGBColor colour = FromHSL(hue, l, sat);
    if (!palette) {
      Pen(colour, kWhite);
      (void)DPaintArc(&q, startAngle, 90);
      RectInset(&q, k, k);
      l += float(k) * step;
      continue;
    }
    RGBColor pal = colour;
    (void)DColorToIndex(colour, depth, &pal);
    Pen(pal, kWhite);
    (void)DPaintArc(&q, startAngle, 90);
    RectInset(&q, k / 2, k / 2);
    l += float(k) * step;
    const RGBColor next = FromHSL(hue, l, sat);
    RGBColor nextPal = next;
    (void)DColorToIndex(next, depth, &nextPal);
    // The pie for the next ring's transition is dithered over the inner part of this ring, and the
    // following solid pie then covers its centre. Only the strip between the two insets keeps the
    // dither.
    const int32 pen = SelectDitherPen(nextPal, next, pal, from);
    if (pen && !Empty(q)) {
      (void)DSelectPen(pen, kBlack, kWhite);
      (void)DPaintArc(&q, startAngle, 90);
    }
    RectInset(&q, k - k / 2, k - k / 2);
  }
}

// Paints a staircase of horizontal bands in which each band is one step shorter than the last, so
// that the shading turns a corner. The flags choose whether the bands start at the top or the
// bottom and which end gets shorter.
void ShadeCornerBlock(Rect* r, RGBColor a, RGBColor b, RGBColor c, int32 shift, uInt32 flags) {
  if (Empty(*r) || a == kTransparent) return;
  const int32 cx = (r->left + r->right) / 2;
  const float la = Lightness(a), lb = Lightness(b), lc = Lightness(c);
  const float step1 = (lb - la) / float(std::max(cx - r->left, 1));
  const float step2 = (lc - lb) / float(std::max(r->right - cx, 1));
  const int32 bh = std::max(Height(*r) >> std::max(shift, 0), 1), bw = std::max(Width(*r) >> std::max(shift, 0), 1);
  const bool fromTop = (flags & kDirHorizontal) != 0;
  const bool leftward = (flags & 0x10) != 0;
  Rect band = *r;
  if (fromTop) band.bottom = int16(std::min(r->top + bh, int32(r->bottom)));
  else band.top = int16(std::max(r->bottom - bh, int32(r->top)));
  // The current colour belongs to the edge that moves. It starts as a when the left edge moves in
  // and as c when the right edge does, and its lightness is stepped with that edge so that each
  // shorter band begins where the gradient has got to.
  RGBColor current = leftward ? a : c;
  float hue, l, sat;
  RGBToHSL(current, &hue, &l, &sat);
  // The loop ends when the band has lost its whole width or when the next step would leave the
  // rectangle. With 20 by 20 pixels and shift 2 the steps are 5 both ways, so four bands are
  // worked through.
  while (!Empty(band) && band.top >= r->top && band.bottom <= r->bottom) {
    if (leftward) {
      if (band.left < cx) {
        Rect part = band;
        part.right = int16(cx);
        ShadeRectGradient(&part, current, b, kDirHorizontal, shift - 1);
        l += float(bw) * step1;
      } else {
        l += float(bw) * step2;
      }
      band.left = int16(band.left + bw);
    } else {
      if (band.right > cx) {
        Rect part = band;
        part.left = int16(cx);
        ShadeRectGradient(&part, b, current, kDirHorizontal, shift - 1);
        l -= float(bw) * step2;
      } else {
        l -= float(bw) * step1;
      }
      band.right = int16(band.right - bw);
    }
    RectOffset(&band, 0, fromTop ? bh : -bh);
    current = FromHSL(hue, l, sat);
  }
}

// ---- Builders ----
//
// The outlines of the tee, elbow, pump, motor and hoppers, in the local frame of the shape's
// first orientation (w and h are the worked rectangle's last column and row, f the flange
// thickness, d the pipe's inner width, cx the centre column, bl/br the branch's sides):
//
//   tee, branch up (10 points and the closing one):
//     (h-f, f) (h-f-d, f) (h-f-d, bl-f) (h-2f-d, bl) (f, bl) (f, br) (h-2f-d, br) (h-f-d, br+f)
//     (h-f-d, w-f) (h-f, w-f); flanges [0, f] x [h-2f-d, h], [w-f, w] x the same, [bl-f, br+f] x [0, f]
//   elbow, bend at the bottom right (7 points and the closing one), ex = w-f-d, ey = h-f-d:
//     (f, ex) (f, w-f) (ey, w-f) (h-f, ex) (h-f, f) (ey, f) (ey, ex);
//     arc box [ex-d, w-f] x [ey-d, h-f]; flanges [ex-f, w] x [0, f] and [0, f] x [ey-f, h]
//   pump, casing at the right: casing [w-s, w] x [0, h-h8], stub [0, casing's centre] x
//     [0, h/4+h8], base the upward triangle of [casing's sides] x [h8, h]
//   motor (the whole rectangle): body [q, W-q) x [0, H-q), ends 4q wide, foot
//     (H-q-1, 2e+e/2) (H-q-1, W-2e-e/2-1) (H-1, W-e-e/2-1) (H-1, e+e/2)
//   hopper: (0, 0) (0, w) (h-h/4, w-w/4) (h, w-w/4) (h, w/4) (h-h/4, w/4)
//   bin:    (0, 0) (0, w) (h/2, w) (h, w-w/4) (h, w/4) (h/2, 0)

namespace {

// The flange thickness and inner width of tees and elbows on the worked extents.
void TeeProportions(int32 w, int32 h, int32* f, int32* d) {
  *f = std::min({std::max((w + 1) / 16, 1), std::max((h + 1) / 16, 1), 30});
  *d = std::min(w / 2, h / 2) - 2 * *f;
}

// The worked rectangle of a builder: r less its last row and column; false (and the builder's
// debug line) when r is empty.
bool StartWorked(Rect* r, const char* routine) {
  if (Empty(*r)) {
    DbgPrintf("%s empty rect", routine);
    return false;
  }
  return true;
}

}  // namespace

// Lays the valve out with its actuator at the top and lets Frame turn it. On 32 by 32 the body is
// two triangles that meet at column 16, row 24, with outer sides from row 16 to 31. The stem takes
// columns 15 and 16 from row 7, and the actuator of kind 0x100 takes rows 0 to 7. Kind 0x200 puts
// it 4 rows lower, so that its middle falls where the stem begins.
bool DrawValve(Rect* r, uInt32 direction, uInt32 actuatorKind, Point body[6], Rect* actuator, Rect* stem) {
  if (Empty(*r)) {
    DbgPrintf("DrawValve empty rect");
    return false;
  }
  Frame fr;
  fr.r = *r;
  fr.swap = (direction & kDirHorizontal) != 0;
  fr.mirrorV = (direction & kDirDown) != 0;
  fr.mirrorH = (direction & kDirRight) != 0;
  const int32 W = fr.W(), H = fr.H();
  const int32 w2 = W / 2, h2 = H / 2, h4 = H / 4, cx = W / 2;
  // Half the stem's width, roughly 3/32 of half the width and then halved again once it reaches 2.
  // A width of 128 gives (8 + 4) / 2 = 6, then 3, so the stem is 6 pixels wide; small valves keep
  // 1, which makes 2.
  int32 t = std::max((w2 / 8 + w2 / 16) / 2, 1);
  if (t >= 2) t /= 2;
  const int32 apex = h2 + h4;
  body[0] = P(h2, 0);
  // The crossing point is stored twice, here and in slot 4, so that one closed polygon passes
  // through it and forms both triangles.
  body[1] = P(apex, cx);
  body[2] = P(h2, W - 1);
  body[3] = P(H - 1, W - 1);
  body[4] = P(apex, cx);
  body[5] = P(H - 1, 0);
  Rect s = MakeRect(cx - t, std::max(h4 - 1, 0), cx + t, apex + 1);
  Rect a = actuatorKind == 0x200 ? MakeRect(cx - w2 / 2, h2 / 4, cx - w2 / 2 + w2, h2 / 4 + h4)
                                 : MakeRect(cx - w2 / 2, 0, cx - w2 / 2 + w2, h4);
  const Rect local = MakeRect(0, 0, W, H);
  if (!RectContainsRect(&s, &local) || !RectContainsRect(&a, &local))
    DBFailure("picc2", __LINE__, "DrawValve: the actuator or stem lies outside the rectangle");
  fr.Map(body, 6);
  *stem = fr.Map(s);
  *actuator = fr.Map(a);
  return true;
}

// Works on a tee whose branch points up; Frame turns it afterwards. On 32 by 32 the last column
// and row are 31, f is 2 and d is 11, which puts the branch at columns 10 to 21, the main pipe at
// rows 18 to 29 and the side flanges at rows 16 to 31. The flanges stand f pixels out beyond the
// pipe.
bool DrawTee(Rect* r, uInt32 direction, Point outline[11], Rect* flange1, Rect* flange2, Rect* flange3) {
  if (!StartWorked(r, "DrawTee")) return false;
  Frame fr;
  fr.r = *r;
  fr.swap = (direction & kDirHorizontal) != 0;
  fr.mirrorV = (direction & kDirDown) != 0;
  fr.mirrorH = (direction & kDirRight) != 0;
  const int32 w = fr.W() - 1, h = fr.H() - 1;
  int32 f, d;
  TeeProportions(w, h, &f, &d);
  // On small rectangles the flanges would use up the whole pipe, so one pixel is forced and the
  // flange is cut to what is left. At 6 by 6 the extents are 5, d comes out as 0 and is set to 1,
  // and f stays 1, which places the main pipe at rows 3 and 4.
  if (d < 1) d = 1, f = std::max(std::min(f, (std::min(w, h) - 1) / 4), 0);
  const int32 cx = w / 2, bl = cx - d / 2, br = bl + d, mt = h - f - d;
  const Point pts[11] = {P(h - f, f),   P(mt, f),      P(mt, bl - f), P(mt - f, bl),   P(f, bl),   P(f, br),
                         P(mt - f, br), P(mt, br + f), P(mt, w - f),  P(h - f, w - f), P(h - f, f)};
  std::copy(pts, pts + 11, outline);
  fr.Map(outline, 11);
  *flange1 = fr.Map(MakeRect(0, mt - f, f + 1, h + 1));
  *flange2 = fr.Map(MakeRect(w - f, mt - f, w + 1, h + 1));
  *flange3 = fr.Map(MakeRect(bl - f, 0, br + f + 1, f + 1));
  return true;
}

bool DrawPipe(Rect* r, uInt32 direction, Rect* body, Rect* flange1, Rect* flange2) {
  if (!StartWorked(r, "DrawPipe")) return false;
  // Below two pixels either way there is no room for parts, and shrinking by one would empty the
  // rectangle. All three parts become the rectangle itself.
  if (Width(*r) < 2 || Height(*r) < 2) {
    *body = *flange1 = *flange2 = *r;
    return true;
  }
  // While the rectangle is shrunk, its right and bottom are the last pixel column and row, and the
  // + 1 terms below turn them into exclusive ends. On 16 by 32, vertical, the body gets columns 2
  // to 13 and rows 2 to 29. The flanges get rows 0 to 2 and 29 to 31, sharing one row each with
  // the body so that the outlines join.
  RectShrinkBR(r, 1, 1);
  const int32 width = Width(*r), height = Height(*r);
  const int32 e8w = std::max((width + 1) / 8, 1), e8h = std::max((height + 1) / 8, 1);
  if (direction == kDirVertical) {
    const int32 f = std::min(std::max(e8h / 2, 1), 20);
    *body = MakeRect(r->left + e8w, r->top + f, r->right - e8w + 1, r->bottom - f + 1);
    *flange1 = MakeRect(r->left, r->top, r->right + 1, body->top + 1);
    *flange2 = MakeRect(r->left, body->bottom - 1, r->right + 1, r->bottom + 1);
  } else {
    const int32 f = std::min(std::max(e8w / 2, 1), 20);
    *body = MakeRect(r->left + f, r->top + e8h, r->right - f + 1, r->bottom - e8h + 1);
    *flange1 = MakeRect(r->left, r->top, body->left + 1, r->bottom + 1);
    *flange2 = MakeRect(body->right - 1, r->top, r->right + 1, r->bottom + 1);
  }
  // The painter receives the same rectangle and works out its band count from it, so the shrink
  // must be undone before returning.
  RectGrowBR(r, 1, 1);
  return true;
}

// Builds the bend at the bottom right and mirrors it into the other corners: 0x20000 flips it
// sideways, 0x40000 upside down and 0x80000 both ways. The start angle is chosen from the same
// bits and is not mapped by Frame, so the two must agree.
bool DrawElbow(Rect* r, uInt32 direction, Point outline[8], Rect* arcBox, int32* startAngle, Rect* flange1,
               Rect* flange2) {
  if (!StartWorked(r, "DrawElbow")) return false;
  Frame fr;
  fr.r = *r;
  fr.mirrorH = (direction & (0x20000 | 0x80000)) != 0;
  fr.mirrorV = (direction & (0x40000 | 0x80000)) != 0;
  *startAngle = direction & 0x20000 ? 180 : direction & 0x40000 ? 0 : direction & 0x80000 ? 270 : 90;
  const int32 w = fr.W() - 1, h = fr.H() - 1;
  int32 f, d;
  TeeProportions(w, h, &f, &d);
  if (d < 1) d = 1, f = std::max(std::min(f, (std::min(w, h) - 1) / 4), 0);
  // This is the bend's inner corner, and the arc box is centred on it so that a quarter pie rounds
  // the outer side. On 32 by 32, f is 2 and d is 11, so the corner is at 18, 18 and the box runs
  // from 7 to 29 in both axes.
  const int32 ex = w - f - d, ey = h - f - d;
  const Point pts[8] = {P(f, ex), P(f, w - f), P(ey, w - f), P(h - f, ex), P(h - f, f), P(ey, f), P(ey, ex), P(f, ex)};
  std::copy(pts, pts + 8, outline);
  fr.Map(outline, 8);
  *arcBox = fr.Map(MakeRect(std::max(ex - d, 0), std::max(ey - d, 0), w - f + 1, h - f + 1));
  *flange1 = fr.Map(MakeRect(std::max(ex - f, 0), 0, w + 1, f + 1));
  *flange2 = fr.Map(MakeRect(0, std::max(ey - f, 0), f + 1, h + 1));
  return true;
}

// The casing is a box almost as wide as the shorter side, set against the right edge, and the stub
// runs from the left edge to the casing's centre. On 32 by 32 the casing takes columns 4 to 31 and
// rows 0 to 28, the stub columns 0 to 17 and rows 0 to 9, and the base rows 3 to 31.
bool DrawPump(Rect* r, uInt32 direction, Rect* stub, Rect* casing, Point base[3], int32* arcStart) {
  if (!StartWorked(r, "DrawPump")) return false;
  Frame fr;
  fr.r = *r;
  fr.mirrorH = (direction & kDirRight) != 0;  // the casing against the left edge
  const int32 w = fr.W() - 1, h = fr.H() - 1;
  const int32 h8 = h / 8, shorter = std::min(w, h), s = std::max(shorter - shorter / 8, 1);
  const Rect c = MakeRect(w + 1 - s, 0, w + 1, std::max(h + 1 - h8, 1));
  const int32 centre = (c.left + c.right) / 2;
  const Rect st = MakeRect(0, 0, centre, std::max(h / 4 + h8, 1));
  Rect baseRect = MakeRect(c.left, std::min(h8, h), c.right, h + 1);
  *casing = fr.Map(c);
  *stub = fr.Map(st);
  // The rectangle is mirrored before the triangle is made from it, not after. The triangle then
  // points up with its points in the usual order in both directions, which ShadeTriangleFan
  // depends on to find the apex.
  Rect mapped = fr.Map(baseRect);
  (void)MakeTri(&mapped, kDirUp, base);
  *arcStart = fr.mirrorH ? 90 : -90;
  return true;
}

// On 32 by 32, e is 4 and q is 6, so the body takes columns 6 to 25 and rows 0 to 25. The foot
// widens from columns 10 to 21 at row 25 to columns 6 to 25 at row 31. The two ends are 16 wide
// and reach under the body, so the painter must draw the body after them or trim them.
bool DrawMotor(Rect* r, Point foot[4], Rect* body, Rect* leftEnd, Rect* rightEnd) {
  if (Empty(*r)) {
    DbgPrintf("DrawMotor empty rect");
    return false;
  }
  const int32 W = Width(*r), H = Height(*r);
  const int32 e = W < 8 ? 0 : W / 8;
  const int32 q = std::min((H / 4 + H / 8) / 2, W / 4);
  const int32 endW = std::min(4 * q, W / 2);
  const int32 l = r->left, t = r->top, rt = r->right, b = r->bottom;
  *body = MakeRect(l + q, t, rt - q, std::max(b - q, t + 1));
  *leftEnd = MakeRect(l, t, l + endW, body->bottom);
  *rightEnd = MakeRect(rt - endW, t, rt, body->bottom);
  const int32 footTop = std::max(b - q - 1, int32(t));
  // The min and max here and below hold each foot point inside the rectangle when it is only a few
  // pixels wide.
  foot[0] = P(footTop, std::min(l + 2 * e + e / 2, rt - 1));
  foot[1] = P(footTop, std::max(rt - 2 * e - e / 2 - 1, int32(l)));
  foot[2] = P(b - 1, std::max(rt - e - e / 2 - 1, int32(l)));
  foot[3] = P(b - 1, std::min(l + e + e / 2, rt - 1));
  return true;
}

// The sides slope at once and end in a straight spout. On 32 by 32 the slope runs from the full
// width at row 0 to columns 7 to 24 at row 24, and the spout goes on to row 31.
bool MakeHopper(Rect* r, Point outline[7]) {
  if (!StartWorked(r, "MakeHopper")) return false;
  const int32 w = Width(*r) - 1, h = Height(*r) - 1, l = r->left, t = r->top;
  const Point pts[7] = {P(t, l),
                        P(t, l + w),
                        P(t + h - h / 4, l + w - w / 4),
                        P(t + h, l + w - w / 4),
                        P(t + h, l + w / 4),
                        P(t + h - h / 4, l + w / 4),
                        P(t, l)};
  std::copy(pts, pts + 7, outline);
  return true;
}

// The sides stay straight for the upper half and slope only below it, with no spout. On 32 by 32
// they turn in at row 15 and reach columns 7 to 24 at row 31.
bool MakeHopper2(Rect* r, Point outline[7]) {
  if (!StartWorked(r, "MakeHopper")) return false;
  const int32 w = Width(*r) - 1, h = Height(*r) - 1, l = r->left, t = r->top;
  const Point pts[7] = {P(t, l),         P(t, l + w), P(t + h / 2, l + w), P(t + h, l + w - w / 4), P(t + h, l + w / 4),
                        P(t + h / 2, l), P(t, l)};
  std::copy(pts, pts + 7, outline);
  return true;
}

bool MakeOpenTank(Rect* r, Point outline[9]) {
  if (Empty(*r)) {
    DbgPrintf("Make Open Tank empty rect");
    return false;
  }
  const int32 t = r->top, l = r->left, rt = r->right - 1, b = r->bottom - 1;
  // Walls and floor are two pixels thick but give way on small tanks so that the inner sides do
  // not cross. With four columns the last is 3, the wall becomes 1, and the inner sides stand at
  // columns 1 and 2.
  const int32 wall = std::min(2, std::max((rt - l) / 2, 0)), floor = std::min(2, std::max(b - t, 0));
  const Point pts[9] = {
      P(t, l), P(t, l + wall), P(b - floor, l + wall), P(b - floor, rt - wall), P(t, rt - wall), P(t, rt), P(b, rt),
      P(b, l), P(t, l)};
  std::copy(pts, pts + 9, outline);
  return true;
}

// ---- Painters ----

namespace {

// The stipple lines of a straight piece: lines parallel to its shadowed edge (the bottom edge of
// a horizontal piece, the right one of a vertical piece), the first a pixel inside it.
void StippleLines(const Rect& piece, int32 count) {
  if (Empty(piece)) return;
  // The orientation is read from the piece's shape and not from the direction, so a piece that is
  // as wide as it is high gets horizontal lines.
  const bool horizontal = Width(piece) >= Height(piece);
  for (int32 i = 1; i <= count; ++i) {
    if (horizontal) {
      const int32 v = piece.bottom - 1 - i;
      // Stops before the far edge, so a large count on a thin piece cannot draw over the outline
      // or outside the piece.
      if (v <= piece.top) break;
      Line(piece.left + 1, v, piece.right - 2, v);
    } else {
      const int32 h = piece.right - 1 - i;
      if (h <= piece.left) break;
      Line(h, piece.top + 1, h, piece.bottom - 2);
    }
  }
}
// The count grows with the shorter side: 32 pixels give one line, 100 give 6 + 3 = 9, and anything
// under 17 gives none.
int32 StippleCount(const Rect& r) {
  const int32 g = (std::min(Width(r), Height(r)) - 1) / 16;
  return g + g / 2;
}

}  // namespace

// The parts are painted stem, body, actuator, and each may cover the one before. The colour-edged
// look is the plain drawing with its inner edges drawn over again.
void PaintValve(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, uInt32 actuatorKind, Point body[6],
                Rect* actuator, Rect* stem) {
  (void)r;
  (void)direction;
  const Look l = ReadLook(look);
  PaintFramedRect(stem, c1, c2);
  Point pts[7];
  std::copy(body, body + 6, pts);
  PlainPoly(pts, 6, c1, c2);
  if (actuatorKind == 0x200) {
    Rect oval = *actuator;
    DrawHalfOval(&oval, c1, c2, 0x4400, direction);
    // The line across its flat middle.
    InkPen(c1);
    if (direction & kDirVertical) {
      const int32 v = (actuator->top + actuator->bottom) / 2;
      Line(actuator->left, v, actuator->right - 1, v);
    } else {
      const int32 h = (actuator->left + actuator->right) / 2;
      Line(h, actuator->top, h, actuator->bottom - 1);
    }
  } else {
    Rect a = *actuator;
    DrawRect(&a, c1, c2, 0x4400, 1, 0);
  }
  if (!l.shaded || c2 == kTransparent) return;
  // Edges facing up and left in the light companion of c2, the others in the dark one.
  RGBColor light = c2, dark = c2;
  DGet3DColors(c2, &light, &dark);
  // Runs one pixel inside the outline, so a part needs at least three pixels each way to have an
  // inner edge. The stem of a 32 by 32 valve is two pixels wide and is passed over.
  auto retrace = [&](const Rect& q) {
    if (Width(q) < 3 || Height(q) < 3) return;
    Pen(light, kBlack);
    Line(q.left + 1, q.bottom - 2, q.left + 1, q.top + 1);
    Line(q.left + 1, q.top + 1, q.right - 2, q.top + 1);
    Pen(dark, kBlack);
    Line(q.right - 2, q.top + 2, q.right - 2, q.bottom - 2);
    Line(q.right - 2, q.bottom - 2, q.left + 2, q.bottom - 2);
  };
  retrace(*stem);
  if (actuatorKind != 0x200) retrace(*actuator);
}

void PaintTee(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Point outline[11], Rect* flange1,
              Rect* flange2, Rect* flange3) {
  const Look l = ReadLook(look);
  // The straight pieces: the main pipe between the side flanges and the branch up to its flange.
  const bool horizontalMain = (direction & kDirVertical) != 0;
  Rect main, branch;
  {
    // Points 0, 1, 8, 9 bound the main pipe; 4, 5 and the shoulders' inner ends the branch.
    auto box = [](Point a, Point b, Point c, Point d) {
      const int32 l1 = std::min({a.h, b.h, c.h, d.h}), t1 = std::min({a.v, b.v, c.v, d.v});
      const int32 r1 = std::max({a.h, b.h, c.h, d.h}) + 1, b1 = std::max({a.v, b.v, c.v, d.v}) + 1;
      return MakeRect(l1, t1, r1, b1);
    };
    main = box(outline[0], outline[1], outline[8], outline[9]);
    branch = box(outline[3], outline[4], outline[5], outline[6]);
  }
  if (l.plain || l.stippled || !l.shaded) {
    Point pts[11];
    std::copy(outline, outline + 10, pts);
    if (l.stippled) PlainPoly(pts, 10, kBlack, kWhite);
    else PlainPoly(pts, 10, c1, c2);
    for (Rect* fl : {flange1, flange2, flange3}) {
      if (l.stippled) PaintFramedRect(fl, kBlack, kWhite);
      else PaintFramedRect(fl, c1, c2);
    }
    if (l.stippled) {
      Stipple();
      const int32 n = StippleCount(*r);
      StippleLines(main, n);
      StippleLines(branch, n);
    }
    return;
  }
  const Shades s = ShadesOf(c2);
  const int32 shift = PipeShift(*r);
  // The colour order changes with the axis so that light seems to come from the upper left on both
  // pipes. No outline is drawn in this look, so c1 has no effect on it.
  auto cylinder = [&](Rect q, bool horizontal) {
    if (horizontal) ShadeCylinder(&q, s.dark, s.light, s.mid, kDirHorizontal, shift);
    else ShadeCylinder(&q, s.mid, s.light, s.dark, kDirVertical, shift);
  };
  cylinder(main, horizontalMain);
  cylinder(branch, !horizontalMain);
  // The side flanges stand across the main pipe and are shaded along their own length, like the
  // branch. The third flange lies across the branch and is shaded like the main pipe.
  cylinder(*flange1, !horizontalMain);
  cylinder(*flange2, !horizontalMain);
  cylinder(*flange3, horizontalMain);
}

void PaintPipe(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Rect* body, Rect* flange1,
               Rect* flange2) {
  const Look l = ReadLook(look);
  // The test is for equality, not for a bit, so a direction with further bits set is turned away.
  // PiccPipe reduces its parameter to one of these two values before it calls.
  if (direction != kDirVertical && direction != kDirHorizontal) {
    DBFailure("picc2", __LINE__, "PaintPipe: a direction that is neither vertical nor horizontal");
    return;
  }
  const bool vertical = direction == kDirVertical;
  if (l.plain) {
    PaintFramedRect(body, c1, c2);
    PaintFramedRect(flange1, c1, c2);
    PaintFramedRect(flange2, c1, c2);
  } else if (l.shaded) {
    const Shades s = ShadesOf(c2);
    const int32 shift = PipeShift(*r);
    for (Rect* q : {body, flange1, flange2}) {
      if (vertical) ShadeCylinder(q, s.mid, s.light, s.dark, kDirVertical, shift);
      else ShadeCylinder(q, s.dark, s.light, s.mid, kDirHorizontal, shift);
    }
  } else {
    Rect b = *body;
    InkPen(c1);
    DrawRect(&b, c1, c2, 0x4400, 1, 0);
    Stipple();
    // The stipple covers about a quarter of the body along its right side, or its top when
    // horizontal, one pixel inside the frame. A body at columns 2 to 13 gets a strip at columns 10
    // to 12. The flanges are drawn last because they share a row or column with the body.
    Rect strip = *body;
    if (vertical) {
      strip.top = int16(body->top + 1);
      strip.bottom = int16(body->bottom - 1);
      strip.left = int16(body->right - 1 - Width(*body) / 4);
      strip.right = int16(body->right - 1);
    } else {
      strip.left = int16(body->left + 1);
      strip.right = int16(body->right - 1);
      strip.top = int16(body->top + 1);
      strip.bottom = int16(body->top + 1 + Height(*body) / 4);
    }
    PaintR(strip);
    PaintFramedRect(flange1, c1, c2);
    PaintFramedRect(flange2, c1, c2);
  }
}

// Splits the mapped outline into two straight pieces and a joint, so the same shading serves the
// bend in all four corners. Shaded drawing starts with the rounded bend, then the pieces and
// flanges, and puts the joint's staircase on top.
void PaintElbow(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Point outline[8], Rect* arcBox,
                int32 startAngle, Rect* flange1, Rect* flange2) {
  const Look l = ReadLook(look);
  auto box = [](std::initializer_list<Point> ps) {
    int32 l1 = 32767, t1 = 32767, r1 = -32768, b1 = -32768;
    for (Point p : ps) {
      l1 = std::min<int32>(l1, p.h), t1 = std::min<int32>(t1, p.v);
      r1 = std::max<int32>(r1, p.h + 1), b1 = std::max<int32>(b1, p.v + 1);
    }
    return MakeRect(l1, t1, r1, b1);
  };
  // Points 0, 1, 2, 6 bound the vertical piece, 3, 4, 5, 6 the horizontal one, 2, 3, 6 the joint.
  const Rect vertical = box({outline[0], outline[1], outline[2], outline[6]});
  const Rect horizontal = box({outline[3], outline[4], outline[5], outline[6]});
  const Rect joint = box({outline[2], outline[3], outline[6]});
  if (!l.shaded) {
    const RGBColor ink = l.stippled ? kBlack : c1, face = l.stippled ? kWhite : c2;
    Rect a = *arcBox;
    FillPen(face);
    (void)DPaintArc(&a, startAngle, 90);
    InkPen(ink);
    (void)DFrameArc(&a, startAngle, 90);
    Point pts[8];
    std::copy(outline, outline + 7, pts);
    PlainPoly(pts, 7, ink, face);
    PaintFramedRect(flange1, ink, face);
    PaintFramedRect(flange2, ink, face);
    if (l.stippled) {
      Stipple();
      const int32 n = StippleCount(*r);
      StippleLines(vertical, n);
      StippleLines(horizontal, n);
    }
    return;
  }
  const Shades s = ShadesOf(c2);
  const int32 shift = PipeShift(*r);
  Rect a = *arcBox;
  ShadeQuarterDisc(&a, s.mid, s.light, startAngle, shift - 2);
  Rect v = vertical, h = horizontal, f1 = *flange1, f2 = *flange2, j = joint;
  ShadeCylinder(&v, s.mid, s.light, s.dark, kDirVertical, shift - 1);
  // Each flange is shaded with the same axis and colours as the pipe it closes, so the highlight
  // runs on through it. This differs from the tee, where a flange is shaded along its own length.
  ShadeCylinder(&f1, s.mid, s.light, s.dark, kDirVertical, shift - 1);
  ShadeCylinder(&h, s.dark, s.light, s.mid, kDirHorizontal, shift - 1);
  ShadeCylinder(&f2, s.dark, s.light, s.mid, kDirHorizontal, shift - 1);
  // The joint's staircase starts at the bend's inner corner.
  const uInt32 flags = ((direction & (0x40000 | 0x80000)) ? kDirVertical : kDirHorizontal) |
                       ((direction & (0x20000 | 0x80000)) ? 1u : 0x10u);
  ShadeCornerBlock(&j, s.mid, s.light, s.dark, shift - 2, flags);
}

void PaintPump(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Rect* stub, Rect* casing,
               Point base[3], int32 arcStart) {
  (void)r;
  (void)direction;
  const Look l = ReadLook(look);
  // Here the port decides which bit means plain: 0x4000 in black and white, and 0x400 or 0x800 in
  // colour.
  const bool plain = l.bw ? (look & 0x4000) != 0 : l.plain;
  Point tri[4] = {base[0], base[1], base[2], base[0]};
  if (plain) {
    // The casing comes last because the base reaches up behind it and the stub runs as far as its
    // centre.
    DrawTriangle(tri, c1, c2, 0x4400, 0);
    PaintFramedRect(stub, c1, c2);
    PlainOval(*casing, c1, c2);
    return;
  }
  if (!l.shaded) return;
  const Shades s = ShadesOf(c2);
  ShadeTriangleFan(tri, kDirUp, s.mid, s.light, s.dark, 3);
  Rect st = *stub;
  ShadeCylinder(&st, s.dark, s.light, s.mid, kDirHorizontal, 3);
  if (s.mid == kTransparent) return;
  Rect c = *casing;
  Pen(s.mid, kWhite);
  (void)DPaintOval(&c);
  // The casing is built from nested discs. On a casing 28 pixels wide this inset takes 3 from each
  // side and leaves 22 for the light and dark arcs. The next takes 2 more, and the last disc
  // covers the middle, so only a ring 2 pixels wide keeps the arcs.
  RectInset(&c, Width(c) / 8, Height(c) / 8);
  if (Empty(c)) return;
  Pen(s.light, kWhite);
  (void)DPaintArc(&c, arcStart, 135);
  Pen(s.dark, kWhite);
  (void)DPaintArc(&c, arcStart == -90 ? 100 : -100 - 120, 120);
  RectInset(&c, Width(c) / 8, Height(c) / 8);
  if (Empty(c)) return;
  Pen(s.mid, kWhite);
  (void)DPaintOval(&c);
}

void PaintMotor(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, Point foot[4], Rect* body, Rect* leftEnd,
                Rect* rightEnd) {
  const Look l = ReadLook(look);
  // Black-and-white ports have no shading, so the shaded bits also lead to the plain drawing
  // there.
  const bool plain = l.plain || (l.bw && (look & 0x300) != 0);
  if (plain) {
    Rect le = *leftEnd, re = *rightEnd;
    if (!Empty(le)) DrawHalfOval(&le, c1, c2, 0x4400, kDirLeft);
    if (!Empty(re)) DrawHalfOval(&re, c1, c2, 0x4400, kDirRight);
    Point pts[5];
    std::copy(foot, foot + 4, pts);
    PlainPoly(pts, 4, c1, c2);
    Rect b = *body;
    if (!Empty(b)) DrawRect(&b, c1, c2, 0x4400, 1, 0);
    return;
  }
  if (!l.shaded) return;
  const Shades s = ShadesOf(c2);
  // The foot: an upward triangle from the centre row to the bottom under the body.
  Rect footRect = MakeRect(body->left, (r->top + r->bottom) / 2, body->right, r->bottom);
  Point tri[4];
  // The triangle reaches from the middle row to the bottom, and the body's cylinder is painted
  // over its upper part. Only the foot below the body stays visible, so this order must be kept.
  if (!Empty(footRect) && MakeTri(&footRect, kDirUp, tri)) ShadeTriangleFan(tri, kDirUp, s.mid, s.light, s.dark, 3);
  Rect b = *body;
  ShadeCylinder(&b, s.dark, s.light, s.mid, kDirHorizontal, 3);
  Rect le = *leftEnd, re = *rightEnd;
  // Unlike the plain look, the ends are cut back to the body's sides before shading, since a fan
  // drawn over its whole box would run under the body. On 32 by 32 the left end shrinks from 16
  // columns to 6.
  le.right = int16(std::min(int32(le.right), int32(body->left)));
  re.left = int16(std::max(int32(re.left), int32(body->right)));
  if (!Empty(le) && MakeTri(&le, kDirLeft, tri)) ShadeTriangleFan(tri, kDirLeft, s.dark, s.light, s.mid, 3);
  if (!Empty(re) && MakeTri(&re, kDirRight, tri)) ShadeTriangleFan(tri, kDirRight, s.dark, s.light, s.mid, 3);
}

namespace {

// The shaded hoppers: the central column as a vertical cylinder, the sides' slopes as fans whose
// lightness goes on from the cylinder's edges (mid at its left, dark at its right).
void ShadeHopperSides(const Rect& r, int32 slopeTop, RGBColor c2) {
  const Shades s = ShadesOf(c2);
  const int32 w = Width(r) - 1, h = Height(r) - 1, l = r.left, t = r.top;
  // The column takes the middle half of the width over the full height, for 32 pixels the columns
  // 7 to 24. A hopper's spout therefore needs no painting of its own.
  Rect column = MakeRect(l + w / 4, t, l + w - w / 4 + 1, t + h + 1);
  ShadeCylinder(&column, s.mid, s.light, s.dark, kDirVertical, PipeShift(column));
  // Under four pixels of worked width the sides have no columns, and the column alone covers the
  // shape.
  if (w / 4 < 1) return;
  const int32 bottom = t + h - h / 4;  // where the slope meets the column
  // A slope that starts below the top marks a bin, with straight sides above it; PaintHopper
  // passes the top itself and so skips this.
  if (slopeTop > t) {
    // The bin's straight sides above its slope.
    Rect leftBox = MakeRect(l, t, l + w / 4, slopeTop + 1),
         rightBox = MakeRect(l + w - w / 4 + 1, t, l + w + 1, slopeTop + 1);
    ShadeRectGradient(&leftBox, s.dark, s.mid, kDirHorizontal, 3);
    ShadeRectGradient(&rightBox, s.dark, s.dark, kDirHorizontal, 3);
  }
  // A bin's slope runs to the last row, a hopper's ends where the spout begins. On 32 by 32 the
  // points are at row 31 with the slope starting at row 15, and at row 24 with the slope starting
  // at row 0.
  const int32 apexV = slopeTop > t ? t + h : bottom;
  // The apex is stored first, which is where ShadeTriangleFan looks for it with a downward
  // direction, and the base runs from left to right along one row, as the fan's pixel walk needs.
  Point left[4] = {P(apexV, l + w / 4), P(slopeTop, l), P(slopeTop, l + w / 4), P(apexV, l + w / 4)};
  Point right[4] = {P(apexV, l + w - w / 4), P(slopeTop, l + w - w / 4), P(slopeTop, l + w), P(apexV, l + w - w / 4)};
  ShadeTriangleFan(left, kDirDown, s.dark, s.mid, s.mid, 3);
  ShadeTriangleFan(right, kDirDown, s.dark, s.dark, s.dark, 3);
}

}  // namespace

void PaintHopper(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, Point outline[7]) {
  const Look l = ReadLook(look);
  if (l.plain || (l.bw && (look & 0x300) != 0)) {
    Point pts[7];
    std::copy(outline, outline + 6, pts);
    PlainPoly(pts, 6, c1, c2);
  } else if (l.shaded) {
    ShadeHopperSides(*r, r->top, c2);
  }
}

void PaintHopper2(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, Point outline[7]) {
  const Look l = ReadLook(look);
  if (l.plain || (l.bw && (look & 0x300) != 0)) {
    Point pts[7];
    std::copy(outline, outline + 6, pts);
    PlainPoly(pts, 6, c1, c2);
  } else if (l.shaded) {
    // Point 2 is the lower end of the straight right side, so its row tells the shading where the
    // slope begins.
    ShadeHopperSides(*r, outline[2].v, c2);
  }
}

namespace {

Rect Bounds(int32 width, int32 height) { return MakeRect(0, 0, width, height); }
bool Horizontal(uInt32 param) { return (param & kPiccDirection) == kDirHorizontal; }
uInt32 Dir(uInt32 param) { return param & kPiccDirection; }
uInt32 LookOf(uInt32 param) { return param & kPiccLook; }

// The protocol shared by every decoration: selector 2 the natural bounds, 1 the hit test, 0 the
// drawing; the rectangle is always left as it was.
template <typename DrawFn, typename HitFn>
int32 Protocol(int32 sel, Rect* r, uInt32 pt, Rect natural, DrawFn draw, HitFn hit) {
  // Nothing is kept between calls. Drawing and hit testing each run the builder again from the
  // same rectangle, so a change to a builder reaches both, while the hit polygons picked by point
  // number must be kept in step by hand.
  switch (sel) {
    case 0: {
      if (!r || Empty(*r)) return 0;
      // The callbacks hold the same pointer and may change the rectangle while they work, as
      // DrawPipe does, so the copy is written back before returning.
      const Rect given = *r;
      draw();
      *r = given;
      return 0;
    }
    case 1: {
      if (!r || Empty(*r)) return 0;
      const Rect given = *r;
      const int32 answer = hit(Unpack(pt)) ? 1 : 0;
      *r = given;
      return answer;
    }
    // Writes through the pointer without testing it or reading what is there. Callers must pass a
    // real rectangle for selector 2, but it may be empty or unset.
    case 2: *r = natural; return 0;
    default: return 0;
  }
}

// The buffer holds eight points, so no caller may list more. The points must form a convex shape,
// which is why shapes with inward corners are passed in as several pieces.
bool InPoly(Point p, std::initializer_list<Point> pts) {
  Point buf[8];
  int32 n = 0;
  for (Point q : pts) buf[n++] = q;
  return PtInConvexPoly(p, n, buf);
}

// The oval of the zigzag and cross ovals: r less its last row and column, inset by an eighth.
Rect SymbolOval(const Rect& r) {
  // On 32 by 32 the last column is 31, the inset is 4, and the result runs from 4 to 28 exclusive,
  // so it is 24 pixels wide. When the inset leaves nothing, as on 2 by 2, the whole rectangle is
  // used instead.
  Rect o = r;
  o.right = int16(o.right - 1);
  o.bottom = int16(o.bottom - 1);
  RectInset(&o, std::max(1, Width(r) / 8), std::max(1, Height(r) / 8));
  o.right = int16(o.right + 1);
  o.bottom = int16(o.bottom + 1);
  return Empty(o) || !RectContainsRect(&o, &r) ? r : o;
}

// Pictures too small for flanges, stems and actuators (under 6 pixels either way) are drawn as
// a framed rectangle and hit as one.
bool Tiny(const Rect* r) { return r && !Empty(*r) && (Width(*r) < 6 || Height(*r) < 6); }
// Reads the rectangle without a test of its own, because Tiny has already turned away null and
// empty ones. Those go on to Protocol, which answers 0 for them.
int32 TinyProc(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt) {
  if (sel == 0) {
    Rect q = *r;
    PaintFramedRect(&q, c1, c2);
  }
  return sel == 1 && In(Unpack(pt), *r) ? 1 : 0;
}

// Black-and-white ports draw the plain looks in black on white whatever the colours.
void BWColours(int32 sel, RGBColor* c1, RGBColor* c2) {
  // Bounds and hit tests do not use the colours, so the port is asked only when drawing.
  if (sel != 0 || !DIsBlackWhite()) return;
  if (*c1 != kTransparent) *c1 = kBlack;
  if (*c2 != kTransparent) *c2 = kWhite;
}

bool NullRect(const Rect* r, const char* routine) {
  // Returns true after reporting, and the caller then leaves with 0. Callers skip it for selector
  // 2.
  if (r) return false;
  DBFailure("picc1", __LINE__, routine);
  return true;
}

}  // namespace

namespace {

int32 ValveProc(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param, uInt32 kind) {
  BWColours(sel, &c1, &c2);
  // Selector 2 must bypass the size test, because the rectangle it passes is only a place for the
  // answer and its contents mean nothing yet.
  if (sel != 2 && Tiny(r)) return TinyProc(sel, r, c1, c2, pt);
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        Point body[6];
        Rect actuator, stem;
        if (DrawValve(r, Dir(param), kind, body, &actuator, &stem))
          PaintValve(r, c1, c2, Dir(param), LookOf(param), kind, body, &actuator, &stem);
      },
      [&](Point p) {
        Point body[6];
        Rect actuator, stem;
        if (!DrawValve(r, Dir(param), kind, body, &actuator, &stem)) return false;
        if (In(p, actuator) && (kind != 0x200 || PtInOval(p, &actuator))) return true;
        // The body is pinched in the middle and so not convex. It is tested as its two triangles,
        // which share the crossing point stored in slots 1 and 4.
        return In(p, stem) || InPoly(p, {body[0], body[1], body[5]}) || InPoly(p, {body[2], body[3], body[4]});
      });
}

}  // namespace

extern "C" {

int32 PiccValve(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  return ValveProc(sel, r, c1, c2, pt, param, 0x100);
}

int32 PiccDiaphragmValve(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  return ValveProc(sel, r, c1, c2, pt, param, 0x200);
}

int32 PiccTee(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  if (sel != 2 && Tiny(r)) return TinyProc(sel, r, c1, c2, pt);
  Point o[11];
  Rect f1, f2, f3;
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (DrawTee(r, Dir(param), o, &f1, &f2, &f3)) PaintTee(r, c1, c2, Dir(param), LookOf(param), o, &f1, &f2, &f3);
      },
      [&](Point p) {
        if (!DrawTee(r, Dir(param), o, &f1, &f2, &f3)) return false;
        // The tee's outline has inward corners where the branch meets the main pipe, so the hit
        // test is put together from convex pieces besides the three flanges.
        return In(p, f1) || In(p, f2) || In(p, f3) || InPoly(p, {o[0], o[1], o[8], o[9]}) ||
               InPoly(p, {o[4], o[5], P(o[7].v, o[6].h), P(o[2].v, o[3].h)}) ||
               InPoly(p, {o[2], o[3], P(o[2].v, o[3].h)}) || InPoly(p, {o[6], o[7], P(o[7].v, o[6].h)});
      });
}

int32 PiccElbow(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  if (sel != 2 && Tiny(r)) return TinyProc(sel, r, c1, c2, pt);
  Point o[8];
  Rect arc, f1, f2;
  int32 start = 0;
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (DrawElbow(r, Dir(param), o, &arc, &start, &f1, &f2))
          PaintElbow(r, c1, c2, Dir(param), LookOf(param), o, &arc, start, &f1, &f2);
      },
      [&](Point p) {
        if (!DrawElbow(r, Dir(param), o, &arc, &start, &f1, &f2)) return false;
        // The outline turns inward at point 6, so it is split there into the two straight pieces
        // and the corner triangle, which meet the rounded bend.
        return In(p, f1) || In(p, f2) || (In(p, arc) && PtInOval(p, &arc)) || InPoly(p, {o[0], o[1], o[2], o[6]}) ||
               InPoly(p, {o[6], o[3], o[4], o[5]}) || InPoly(p, {o[6], o[2], o[3]});
      });
}

int32 PiccPipe(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  Rect body, f1, f2;
  // PaintPipe accepts exactly two directions, so anything that is not vertical becomes horizontal
  // here, for the drawing and the hit test alike.
  const uInt32 dir = Dir(param) == kDirVertical ? kDirVertical : kDirHorizontal;
  return Protocol(
      sel, r, pt, Horizontal(param) ? Bounds(32, 16) : Bounds(16, 32),
      [&] {
        if (DrawPipe(r, dir, &body, &f1, &f2)) PaintPipe(r, c1, c2, dir, LookOf(param), &body, &f1, &f2);
      },
      [&](Point p) { return DrawPipe(r, dir, &body, &f1, &f2) && (In(p, body) || In(p, f1) || In(p, f2)); });
}

int32 PiccPump(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  if (sel != 2 && Tiny(r)) return TinyProc(sel, r, c1, c2, pt);
  Rect stub, casing;
  Point base[4];
  int32 arc = 0;
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (DrawPump(r, Dir(param), &stub, &casing, base, &arc))
          PaintPump(r, c1, c2, Dir(param), LookOf(param), &stub, &casing, base, arc);
      },
      [&](Point p) {
        if (!DrawPump(r, Dir(param), &stub, &casing, base, &arc)) return false;
        return In(p, stub) || PtInConvexPoly(p, 3, base) || (In(p, casing) && PtInOval(p, &casing));
      });
}

int32 PiccMotor(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  Point foot[4];
  Rect body, le, re;
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (DrawMotor(r, foot, &body, &le, &re)) PaintMotor(r, c1, c2, LookOf(param), foot, &body, &le, &re);
      },
      [&](Point p) {
        if (!DrawMotor(r, foot, &body, &le, &re)) return false;
        // The foot's four points are tested as two triangles that share the diagonal from point 0
        // to point 2.
        return InPoly(p, {foot[0], foot[1], foot[2]}) || InPoly(p, {foot[0], foot[2], foot[3]}) || In(p, body) ||
               (In(p, le) && PtInOval(p, &le)) || (In(p, re) && PtInOval(p, &re));
      });
}

int32 PiccBar(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  return Protocol(
      sel, r, pt, Horizontal(param) ? Bounds(32, 2) : Bounds(2, 32),
      [&] {
        // The flat look is a solid block of c1, and c2 plays no part in it.
        if (ReadLook(param).flat) {
          InkPen(c1);
          (void)DPaintRect(r);
        } else {
          PaintFramedRect(r, c1, c2);
        }
      },
      [&](Point p) { return In(p, *r); });
}

int32 PiccArrowHead(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  Point tri[4];
  return Protocol(
      sel, r, pt, Bounds(8, 8),
      [&] {
        // The triangle builder can refuse the rectangle, in which case nothing is drawn and,
        // below, nothing is hit.
        if (!MakeTri(r, Dir(param), tri)) return;
        tri[3] = tri[0];
        // The flat look draws the border as well as the filled polygon, both in c1, so the head
        // covers the same pixels as the outlined one.
        if (ReadLook(param).flat) {
          InkPen(c1);
          (void)DPaintPoly(tri, 3, 0);
          (void)DPolyLine(tri, 3);
        } else {
          PlainPoly(tri, 3, c1, c2);
        }
      },
      [&](Point p) { return MakeTri(r, Dir(param), tri) && PtInConvexPoly(p, 3, tri); });
}

int32 PiccHopper(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  Point o[7];
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (MakeHopper(r, o)) PaintHopper(r, c1, c2, LookOf(param), o);
      },
      [&](Point p) {
        if (!MakeHopper(r, o)) return false;
        // The column spans the spout's width over the full height, columns 7 to 24 on 32 by 32.
        // What remains is one triangle on each side, between the column, the top edge and the
        // slope.
        const Rect column = MakeRect(o[5].h, o[0].v, o[2].h + 1, o[3].v + 1);
        return In(p, column) || InPoly(p, {o[0], o[5], P(o[0].v, o[5].h)}) ||
               InPoly(p, {o[1], P(o[1].v, o[2].h), o[2]});
      });
}

int32 PiccCentreBar(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  auto bar = [&] {
    // Takes a quarter and an eighth off each side, rounded separately. A width of 32 loses 8 + 4
    // on each side and leaves columns 12 to 19, while widths under 4 lose nothing.
    const int32 w = Width(*r);
    return MakeRect(r->left + w / 4 + w / 8, r->top, r->right - w / 4 - w / 8, r->bottom);
  };
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        Rect b = bar();
        if (Empty(b)) return;
        if (ReadLook(param).flat) {
          InkPen(c1);
          (void)DPaintRect(&b);
        } else {
          PaintFramedRect(&b, c1, c2);
        }
      },
      [&](Point p) { return In(p, bar()); });
}

int32 PiccHopper2(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  Point o[7];
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (MakeHopper2(r, o)) PaintHopper2(r, c1, c2, LookOf(param), o);
      },
      [&](Point p) {
        if (!MakeHopper2(r, o)) return false;
        // The bin is tested as the full-width upper half, the column below it, and the triangle
        // left on each side under the turn at points 5 and 2.
        const Rect box = MakeRect(o[0].h, o[0].v, o[2].h + 1, o[2].v + 1);
        const Rect column = MakeRect(o[4].h, o[2].v, o[3].h + 1, o[3].v + 1);
        return In(p, box) || In(p, column) || InPoly(p, {o[5], P(o[5].v, o[4].h), o[4]}) ||
               InPoly(p, {o[2], o[3], P(o[2].v, o[3].h)});
      });
}

int32 PiccOpenTank(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  Point o[9];
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (!MakeOpenTank(r, o)) return;
        // The bits are read straight from the parameter and not through ReadLook, so both port
        // variants of each look count on either port. The flat bits win when both groups are set,
        // and with neither nothing is drawn.
        if (param & 0x8800) {
          InkPen(c1);
          (void)DPaintPoly(o, 8, 0);
          (void)DPolyLine(o, 8);
        } else if (param & 0x4400) {
          PlainPoly(o, 8, c1, c2);
        }
      },
      [&](Point p) { return In(p, *r); });
}

int32 PiccZigzagOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  if (sel != 2 && NullRect(r, "PiccZigzagOval: no rectangle")) return 0;
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (!ReadLook(param).plain) return;
        const Rect o = SymbolOval(*r);
        PlainOval(o, c1, c2);
        // On 32 by 32 the oval runs from 4 to 27 and the middle row is 15. The line enters at
        // column 4, rises to column 9, row 9, falls to column 21, row 21, and leaves from column
        // 27 on the middle row again.
        const int32 mid = (r->top + r->bottom - 1) / 2, cx = (o.left + o.right - 1) / 2;
        const int32 ol = o.left, orr = o.right - 1;
        InkPen(c1);
        (void)DMoveTo(r->left, mid);
        (void)DLineTo(ol, mid);
        (void)DLineTo((ol + cx) / 2, (o.top + mid) / 2);
        (void)DLineTo((cx + orr) / 2, (mid + o.bottom - 1) / 2);
        (void)DLineTo(orr, mid);
        (void)DLineTo(r->right - 1, mid);
      },
      [&](Point p) {
        const Rect o = SymbolOval(*r);
        return In(p, o) && PtInOval(p, &o);
      });
}

int32 PiccNeckTank(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  if (sel != 2 && NullRect(r, "PiccNeckTank: no rectangle")) return 0;
  // The outline on the rectangle's own pixels: its last column and row are right - 1, bottom - 1.
  auto outline = [&](Point* o) {
    const int32 w = Width(*r), h = Height(*r), cx = (r->left + r->right) / 2;
    const int32 t = r->top, l = r->left, rt = r->right - 1, b = r->bottom - 1, mid = (r->top + r->bottom) / 2;
    const Point pts[8] = {P(t, cx - w / 4),
                          P(t, std::min(cx + w / 4, rt)),
                          P(t + h / 4, std::min(cx + w / 4, rt)),
                          P(mid, rt),
                          P(b, rt),
                          P(b, l),
                          P(mid, l),
                          P(t + h / 4, cx - w / 4)};
    std::copy(pts, pts + 8, o);
  };
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (!ReadLook(param).plain) return;
        Point o[9];
        outline(o);
        PlainPoly(o, 8, c1, c2);
      },
      [&](Point p) {
        Point o[9];
        outline(o);
        return PtInConvexPoly(p, 8, o);
      });
}

int32 PiccTwoRollers(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  (void)param;
  if (sel != 2 && NullRect(r, "PiccTwoRollers: no rectangle")) return 0;
  auto parts = [&](Rect* left, Rect* right, Rect* between) {
    // The rollers are square boxes so that their ovals are circles, limited by the height and by
    // half the width so that they do not overlap. On 64 by 16 they are 16 wide, and the part
    // between them runs from centre to centre, columns 8 to 55.
    const int32 s = std::min(Height(*r), Width(*r) / 2 > 0 ? Width(*r) / 2 : 1);
    *left = MakeRect(r->left, r->top, r->left + s, r->top + s);
    *right = MakeRect(r->right - s, r->top, r->right, r->top + s);
    *between = MakeRect(r->left + s / 2, r->top, r->right - s / 2, r->bottom);
  };
  return Protocol(
      sel, r, pt, Bounds(64, 16),
      [&] {
        Rect a, b, m;
        parts(&a, &b, &m);
        const int32 k = std::max(Height(*r) / 4, 1);
        // The two strips are a quarter of the height each, rows 0 to 3 and 12 to 15 at natural
        // size. They end at the rollers' centres, and the rollers are painted afterwards to cover
        // those ends.
        Rect top = MakeRect(m.left, r->top, m.right, r->top + k),
             bottom = MakeRect(m.left, r->bottom - k, m.right, r->bottom);
        PaintFramedRect(&top, c1, c2);
        PaintFramedRect(&bottom, c1, c2);
        PlainOval(a, c1, c2);
        PlainOval(b, c1, c2);
      },
      [&](Point p) {
        Rect a, b, m;
        parts(&a, &b, &m);
        return In(p, m) || (In(p, a) && PtInOval(p, &a)) || (In(p, b) && PtInOval(p, &b));
      });
}

int32 PiccCrossOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  if (sel != 2 && NullRect(r, "PiccCrossOval: no rectangle")) return 0;
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (!ReadLook(param).plain) return;
        PlainOval(SymbolOval(*r), c1, c2);
        // The lines cross the whole rectangle and so stick out beyond the oval, which is inset by
        // an eighth. They are drawn after it because its fill would hide them.
        const int32 cx = (r->left + r->right - 1) / 2, cy = (r->top + r->bottom - 1) / 2;
        InkPen(c1);
        Line(cx, r->top, cx, r->bottom - 1);
        Line(r->left, cy, r->right - 1, cy);
      },
      [&](Point p) {
        const Rect o = SymbolOval(*r);
        return In(p, o) && PtInOval(p, &o);
      });
}

int32 PiccBowTie(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  if (sel != 2 && NullRect(r, "PiccBowTie: no rectangle")) return 0;
  if (sel != 2 && Tiny(r)) return TinyProc(sel, r, c1, c2, pt);
  struct Parts {
    Point left[4], right[4];
    Rect leftEnd, rightEnd;
    Point meet;
  };
  auto parts = [&] {
    Parts q;
    // On 32 by 32, k is 4, so the upright sides stand at columns 4 and 27 from row 16 to 31, and
    // the triangles meet at column 15, row 23. Each end box is 2k wide, 8 columns, and straddles
    // its triangle's upright side.
    const int32 w = Width(*r), k = std::max(1, w / 8), mid = (r->top + r->bottom) / 2, b = r->bottom - 1;
    const int32 cx = (r->left + r->right - 1) / 2, lh = r->left + k, rh = r->right - 1 - k;
    q.meet = P((mid + b) / 2, cx);
    q.left[0] = P(mid, lh), q.left[1] = P(b, lh), q.left[2] = q.meet, q.left[3] = q.left[0];
    q.right[0] = P(mid, rh), q.right[1] = P(b, rh), q.right[2] = q.meet, q.right[3] = q.right[0];
    q.leftEnd = MakeRect(r->left, mid, std::min(r->left + 2 * k, int32(r->right)), r->bottom);
    q.rightEnd = MakeRect(std::max(r->right - 2 * k, int32(r->left)), mid, r->right, r->bottom);
    return q;
  };
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (!ReadLook(param).plain) return;
        Parts q = parts();
        FillPen(c2);
        (void)DPaintPoly(q.left, 3, 0);
        (void)DPaintPoly(q.right, 3, 0);
        InkPen(c1);
        (void)DPolyLine(q.right, 3);
        (void)DMoveTo(q.left[1].h, q.left[1].v);
        (void)DLineTo(q.meet.h, q.meet.v);
        (void)DLineTo(q.left[0].h, q.left[0].v);
        // The half discs bulge outwards: a pie on the rectangle doubled towards the middle.
        Rect lo = q.leftEnd, ro = q.rightEnd;
        lo.right = int16(lo.right + Width(q.leftEnd));
        ro.left = int16(ro.left - Width(q.rightEnd));
        FillPen(c2);
        (void)DPaintArc(&lo, 180, 180);
        (void)DPaintArc(&ro, 0, 180);
        InkPen(c1);
        (void)DFrameArc(&lo, 180, 180);
        (void)DFrameArc(&ro, 0, 180);
        // The stem runs from the top edge down to the point where the triangles meet.
        Line(q.meet.h, r->top, q.meet.h, q.meet.v);
      },
      [&](Point p) {
        Parts q = parts();
        return PtInConvexPoly(p, 3, q.left) || PtInConvexPoly(p, 3, q.right) || In(p, q.leftEnd) || In(p, q.rightEnd);
      });
}

int32 PiccTaper(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  auto quad = [&](Point* o) {
    // The inset is an eighth of the width and at least 2, but never past the middle, so the left
    // side cannot cross the right. At width 32 the sides stand at columns 4 and 27; at width 4 the
    // inset drops to 1 and they stand at 1 and 2.
    const int32 w = Width(*r), h = Height(*r), k = std::min(std::max(2, w / 8), std::max((w - 1) / 2, 0));
    const int32 t = r->top, b = r->bottom - 1, l = r->left + k, rt = r->right - 1 - k;
    o[0] = P(t, l), o[1] = P(t + h / 4, rt), o[2] = P(b - h / 4, rt), o[3] = P(b, l);
  };
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        if (!ReadLook(param).plain) return;
        const int32 mid = (r->top + r->bottom - 1) / 2;
        InkPen(c1);
        // The line goes the full width and is drawn first, so the filled shape hides its middle
        // and only the ends show at each side.
        Line(r->left, mid, r->right - 1, mid);
        Point o[5];
        quad(o);
        PlainPoly(o, 4, c1, c2);
      },
      [&](Point p) {
        // Four slots are enough here because the hit test needs no closing point, while the
        // drawing above keeps a fifth for PlainPoly to write.
        Point o[4];
        quad(o);
        return PtInConvexPoly(p, 4, o);
      });
}

int32 PiccZigzagLine(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param) {
  BWColours(sel, &c1, &c2);
  (void)c2;
  (void)param;
  return Protocol(
      sel, r, pt, Bounds(32, 32),
      [&] {
        // At width 32 the inset is 8, so the stroke goes up column 8, slants down to column 23 and
        // goes up again, with a short lead at row 15 on each side. The upper limit keeps the two
        // uprights from changing places on narrow rectangles.
        const int32 w = Width(*r), k = std::min(std::max(2, w / 4), std::max((w - 1) / 2, 0));
        const int32 t = r->top, b = r->bottom - 1, mid = (r->top + r->bottom - 1) / 2;
        const int32 l = r->left + k, rt = r->right - 1 - k;
        InkPen(c1);
        Line(r->left, mid, l, mid);
        (void)DMoveTo(l, b);
        (void)DLineTo(l, t);
        (void)DLineTo(rt, b);
        (void)DLineTo(rt, t);
        Line(r->right - 1, mid, rt, mid);
      },
      [&](Point p) { return In(p, *r); });
}

}  // extern "C"
