// Bevelled shapes. Bevels are n one-pixel rings of rectilinear lines and arcs drawn with the
// normal pen through the public drawing calls, so every kind of port (screen, offscreen, picture,
// PostScript) reproduces them; nothing is cached.
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dbgtools.h"
#include "drawmgr.h"
#include "qxinit.h"

namespace {

// What the current port reads of a look word.
struct Look {
  // At most one of flat, plain and lowered is set; when none is, the look is raised. The shape
  // routines test these flags instead of the raw bits.
  bool bw, flat, plain, lowered, outline;
  uInt32 nibble;
};
// A look word carries one nibble per kind of port, so the same word may differ between them:
// 0x1200 gives nibble 2, raised, on a colour port and nibble 1, lowered, on a black-and-white one.
// Flat (8) wins over plain (4), and plain over lowered (1). Bit 2 is not tested, since raised is
// what remains.
Look ReadLook(uInt32 look) {
  Look l{};
  l.bw = DIsBlackWhite() != 0;
  l.nibble = l.bw ? (look >> 12) & 0xF : (look >> 8) & 0xF;
  l.flat = (l.nibble & 8) != 0;
  l.plain = !l.flat && (l.nibble & 4) != 0;
  l.lowered = !l.flat && !l.plain && (l.nibble & 1) != 0;
  l.outline = (look & kLookOutline) != 0;
  return l;
}

// The one-colour form passes the same colour for black-and-white ports; the two-colour form below
// is for shaded edges that fall back to the unshaded colour there.
void Pen(RGBColor c) { (void)DSelectNormPen(c, c); }
void Pen(RGBColor c, RGBColor bw) { (void)DSelectNormPen(c, bw); }
void Stipple() { (void)DSelectPen(StandardPenNumber(kStdPenStipple), kBlack, kWhite); }

// (first, second): the edge colours facing up-left and down-right, swapped when lowered.
void Edges(RGBColor c1, bool lowered, RGBColor* first, RGBColor* second) {
  // Both start as c1, so an edge has a usable colour even if the call leaves one of them unset.
  RGBColor light = c1, dark = c1;
  DGet3DColors(c1, &light, &dark);
  *first = lowered ? dark : light;
  *second = lowered ? light : dark;
}

// Inverted rectangles count as empty too, not just those of zero width or height.
bool Empty(const Rect* r) { return r->right <= r->left || r->bottom <= r->top; }
bool EmptyReported(const Rect* r, const char* routine) {
  if (!Empty(r)) return false;
  DbgPrintf("%s empty rect", routine);
  return true;
}

void Grow(Rect* r, int32 n) { RectInset(r, -n, -n); }
// Grow and Shrink with the same n undo each other. The ring loops rely on this to get back to the
// shape's own rectangle.
void Shrink(Rect* r, int32 n) { RectInset(r, n, n); }

Rect MakeRect(int32 left, int32 top, int32 right, int32 bottom) {
  Rect r;
  RectSet(&r, left, top, right, bottom);
  return r;
}

void Line(int32 h1, int32 v1, int32 h2, int32 v2) {
  (void)DMoveTo(h1, v1);
  (void)DLineTo(h2, v2);
}

// Takes a copy and skips empty rectangles, so callers can pass bands that may have shrunk to
// nothing, as DrawRectFrame does when its inset is 0.
void Paint(Rect r) {
  if (!Empty(&r)) (void)DPaintRect(&r);
}

// The direction of the top-right corner, in whole degrees.
int32 DiagonalAngle(const Rect* r) {
  // Angles run clockwise from the top, so this is atan(width / height), cut to whole degrees: a
  // square gives 45, a rectangle 200 wide and 100 high gives 63. Bevels change colour at this
  // angle and at the one 180 degrees on.
  const int32 width = r->right - r->left, height = r->bottom - r->top;
  if (height < 1) return 45;
  return int32(std::atan(double(width) / double(height)) * 57.2957795);
}

// The rectangle is passed by value so that the drawing call gets the address of a copy. A zero
// extent draws nothing.
void Arc(Rect r, int32 start, int32 extent) {
  if (extent != 0) (void)DFrameArc(&r, start, extent);
}

// Compares the working rectangle with the one given after the rings have been grown and shrunk. A
// mismatch is only reported; nothing is put back.
void Check(const Rect* given, const Rect* now, const char* routine) {
  if (!RectEqual(given, now)) DbgPrintf("%s changed its rectangle", routine);
}

// One ring of a rounded rectangle. The corner squares of the outermost ring are k wide and
// those of each ring further in two pixels narrower, so that the corners of the rings share their
// centres; j is the ring's inset from the shape's rectangle. The first set faces up-left, the
// second down-right.
void RndRing(const Rect& r, int32 k, int32 q, int32 j, bool firstSet) {
  // sq is the width of a corner square and qq the straight sides' distance from the corner. With k
  // 20, q 10 and j 3 they are 14 and 7, so the arc's centre lies 3 + 7 = 10 pixels in, as for the
  // outermost ring. Both stop at 0 for rings deeper than the corner.
  const int32 sq = std::max(k - 2 * j, 0), qq = std::max(q - j, 0);
  const Rect tl = MakeRect(r.left, r.top, r.left + sq, r.top + sq);
  const Rect tr = MakeRect(r.right - sq, r.top, r.right, r.top + sq);
  const Rect bl = MakeRect(r.left, r.bottom - sq, r.left + sq, r.bottom);
  const Rect br = MakeRect(r.right - sq, r.bottom - sq, r.right, r.bottom);
  // The two sets meet halfway round the bottom-left and top-right corners, at 225 and 45 degrees,
  // so those two corners are each drawn as two arcs of 45 degrees in different colours.
  if (firstSet) {
    Arc(bl, 225, 45);
    Arc(tl, -90, 90);
    Arc(tr, 0, 45);
    Line(r.left, r.bottom - qq - 1, r.left, r.top + qq);
    Line(r.left + qq, r.top, r.right - qq - 1, r.top);
  } else {
    Arc(tr, 45, 45);
    Arc(br, 90, 90);
    Arc(bl, 180, 45);
    // The limit matters when qq is 0: r.bottom - qq would then be r.bottom, one row past the last
    // row of the ring.
    Line(r.right - 1, r.top + qq, r.right - 1, std::min(r.bottom - qq, r.bottom - 1));  // never below the ring
    Line(r.right - qq - 1, r.bottom - 1, r.left + qq, r.bottom - 1);
  }
}

// The parts of an oblong: its two end squares and the bar between their centres.
struct Oblong {
  // The direction is kept with the parts because the growing and the arcs' angles both depend on
  // it.
  bool vertical;
  Rect end1, end2, middle;
};
// The long side must be longer than the short one, which DrawOblong makes sure of. For a
// horizontal 100 by 20 shape at 0 the ends cover 0 to 20 and 80 to 100 and the bar 10 to 90, from
// centre to centre.
Oblong OblongParts(const Rect* r, bool vertical) {
  Oblong o{vertical, *r, *r, *r};
  if (vertical) {
    const int32 s = r->right - r->left;
    o.end1.bottom = int16(r->top + s);
    o.end2.top = int16(r->bottom - s);
    o.middle.top = int16(r->top + s / 2);
    o.middle.bottom = int16(r->bottom - s / 2);
  } else {
    const int32 s = r->bottom - r->top;
    o.end1.right = int16(r->left + s);
    o.end2.left = int16(r->right - s);
    o.middle.left = int16(r->left + s / 2);
    o.middle.right = int16(r->right - s / 2);
  }
  return o;
}
// Grows the ends and the bar (across only) by d.
void GrowOblong(Oblong& o, int32 d) {
  // The end squares grow about their centres, which stay put, so the bar between the centres keeps
  // its length and changes in thickness alone. Growing by -n and then n times by 1 restores the
  // parts.
  Grow(&o.end1, d);
  Grow(&o.end2, d);
  if (o.vertical) RectInset(&o.middle, -d, 0);
  else RectInset(&o.middle, 0, -d);
}
// One ring: the first set faces up-left, the second down-right; both sets make the outline.
void OblongRing(const Oblong& o, bool firstSet, bool secondSet) {
  const Rect& m = o.middle;
  // The sets split at 45 and 225 degrees. On a vertical oblong the first takes 135 degrees of the
  // top end, 45 of the bottom end and the left side; on a horizontal one, 135 of the left end, 45
  // of the right end and the top side.
  if (firstSet) {
    Arc(o.end1, o.vertical ? -90 : 225, 135);
    Arc(o.end2, o.vertical ? 225 : 0, 45);
    if (o.vertical) Line(m.left, m.top, m.left, m.bottom - 1);
    else Line(m.left, m.top, m.right - 1, m.top);
  }
  if (secondSet) {
    Arc(o.end1, o.vertical ? 45 : 180, 45);
    Arc(o.end2, o.vertical ? 90 : 45, 135);
    if (o.vertical) Line(m.right - 1, m.top, m.right - 1, m.bottom - 1);
    else Line(m.left, m.bottom - 1, m.right - 1, m.bottom - 1);
  }
}

// A side of a triangle moved d pixels towards the inside (negative: outwards).
void OffsetSide(Point a, Point b, const Point* pts, int32 d) {
  // The centroid lies inside the triangle whatever the order of its corners, so it tells which of
  // the side's two normals points inwards.
  const double cx = (pts[0].h + pts[1].h + pts[2].h) / 3.0, cy = (pts[0].v + pts[1].v + pts[2].v) / 3.0;
  double nx = -(b.v - a.v), ny = b.h - a.h;
  const double len = std::sqrt(nx * nx + ny * ny);
  // Two equal corners give a side without a direction, which would divide by zero below.
  if (len == 0) return;
  nx /= len;
  ny /= len;
  // A negative dot product with the way to the centroid means that the normal points outwards, so
  // it is turned round.
  if (nx * (cx - a.h) + ny * (cy - a.v) < 0) {
    nx = -nx;
    ny = -ny;
  }
  // The move is rounded once for the whole side, so both ends shift by the same amount and the
  // line stays parallel to the side.
  const int32 dx = int32(std::lround(nx * d)), dy = int32(std::lround(ny * d));
  // An outward line is kept inside the triangle's bounding box, the rectangle it was made from.
  const int32 left = std::min({pts[0].h, pts[1].h, pts[2].h}), right = std::max({pts[0].h, pts[1].h, pts[2].h});
  const int32 top = std::min({pts[0].v, pts[1].v, pts[2].v}), bottom = std::max({pts[0].v, pts[1].v, pts[2].v});
  double x0 = a.h + dx, y0 = a.v + dy, x1 = b.h + dx, y1 = b.v + dy, t0 = 0, t1 = 1;
  const double ddx = x1 - x0, ddy = y1 - y0;
  // The moved line is clipped as x0 + t * ddx, y0 + t * ddy with t from 0 to 1. Each p and q pair
  // stands for one side of the box, in the order left, right, top, bottom; the line is within that
  // side where t * p <= q.
  const double p[4] = {-ddx, ddx, -ddy, ddy}, q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int32 i = 0; i < 4; ++i) {
    // The line is parallel to this side of the box. It is dropped if it lies beyond it, as a level
    // base moved down out of its box does; otherwise this side sets no limit.
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means the line enters across this side, which raises the start; a positive one
    // means it leaves, which lowers the end. Once the start passes the end, nothing is left
    // inside.
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return;
  }
  Line(int32(std::lround(x0 + t0 * ddx)), int32(std::lround(y0 + t0 * ddy)), int32(std::lround(x0 + t1 * ddx)),
       int32(std::lround(y0 + t1 * ddy)));
}

}  // namespace

int32 InsetRectClamped(Rect* r, int32 n) {
  if (n > 0) {
    // The result is the number of rings that callers may draw outwards to reach the original
    // rectangle again, so they must use it in place of the width they asked for. A 20 by 10
    // rectangle with n 6 has m = 8, so n becomes 4 and the inside 12 by 2. A short side under 4
    // gives 0.
    int32 m = std::min(r->right - r->left, r->bottom - r->top) - 2;
    if (m < 2) return 0;
    if (m % 2) --m;
    n = std::min(n, m / 2);
  }
  RectInset(r, n, n);
  return n;
}

void SelectShadePen(RGBColor c, int32 lighter) {
  // Transparent is passed on as it is, since halving its channels would turn it into some other
  // colour.
  if (c == kTransparent) {
    Pen(kTransparent, kBlack);
    return;
  }
  RGBColor out = c & 0xFF000000;
  // Works on the three low bytes and keeps the top byte. A channel of 101 becomes 50, or 178 when
  // lighter; 255 becomes 127 or 255, so a channel can't carry into the next one.
  for (int32 shift = 0; shift < 24; shift += 8) {
    uInt32 ch = ((c >> shift) & 0xFE) / 2;
    if (lighter) ch += 128;
    out |= ch << shift;
  }
  Pen(out, kBlack);
}

// Tests (dx/a)^2 + (dy/b)^2 <= 1 about the whole-pixel centre, with points on the curve counted as
// inside. In a square from 0 to 10 the point h 5, v 0 gives 25/25 and is in. A rectangle less than
// 2 pixels wide or high has a zero half-axis and holds no point.
bool PtInOval(Point p, const Rect* r) {
  const int32 a = (r->right - r->left) >> 1, b = (r->bottom - r->top) >> 1;
  if (a <= 0 || b <= 0) return false;
  const double dx = p.h - ((r->left + r->right) >> 1), dy = p.v - ((r->top + r->bottom) >> 1);
  return dx * dx / (double(a) * a) + dy * dy / (double(b) * b) <= 1.0;
}

bool PtInConvexPoly(Point p, int32 n, const Point* pts) {
  // The point is inside when it lies on the same side of every edge, so the corners may run either
  // way round. A concave outline would give wrong answers.
  if (n < 2) return true;
  int32 sign = 0;
  for (int32 i = 0; i < n; ++i) {
    // The closing edge first.
    const Point s = i == 0 ? pts[n - 1] : pts[i - 1], e = i == 0 ? pts[0] : pts[i];
    // Differences of 16-bit coordinates reach 65535, and their product would overflow 32 bits.
    const int64_t cross = int64_t(s.h - p.h) * (e.v - p.v) - int64_t(s.v - p.v) * (e.h - p.h);
    // A point on the line through this edge says nothing about its side; the other edges decide.
    if (cross == 0) continue;
    const int32 now = cross > 0 ? 1 : -1;
    if (sign == 0) sign = now;
    else if (now != sign) return false;
  }
  return true;
}

void DrawGrooveLine(const Rect* r, RGBColor c1, RGBColor c2, uInt32 look, uInt32 direction) {
  // A groove needs two lines and a pixel of end on each side of them.
  if (c1 == kTransparent || r->right - r->left < 3 || r->bottom - r->top < 3) return;
  const Look l = ReadLook(look);
  // An exact match with both vertical bits. Any other direction, kDirUp alone included, gives a
  // horizontal line.
  const bool vertical = direction == kDirVertical;
  const int32 mid = vertical ? (r->left + r->right) / 2 : (r->top + r->bottom) / 2;
  // The end point of a line is drawn too, so a farLess of 1 ends on the last pixel inside the
  // rectangle and 2 stops one pixel short of it.
  auto line = [&](int32 at, int32 farLess) {
    if (vertical) Line(at, r->top, at, r->bottom - farLess);
    else Line(r->left, at, r->right - farLess, at);
  };
  // The pair lies on mid - 1 and mid. Lowered puts the dark line first, above or to the left of
  // the light one, and raised the reverse. The other looks, and black-and-white ports, get one
  // line in c1.
  if (!l.bw && !l.plain && !l.flat) {
    RGBColor light = c1, dark = c1;
    DGet3DColors(c1, &light, &dark);
    Pen(l.lowered ? light : dark, c1);
    line(mid, 2);
    Pen(l.lowered ? dark : light, c2);
    line(mid - 1, 2);
  } else {
    Pen(c1);
    line(mid, 1);
  }
}

void DrawRect(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width, uInt32 direction) {
  if (EmptyReported(r, "DrawRect")) return;
  const Rect given = *r;
  const Look l = ReadLook(look);
  Rect a = *r;
  // Flat ends here, before the groove, so a direction has no effect on it. The same holds for a
  // transparent c1 further down.
  if (l.flat) {
    Pen(c1);
    Paint(a);
    return;
  }
  Pen(c2);
  // From here a is the inside. The branches below grow it back to the full rectangle, which Check
  // and the groove line at the end need.
  const int32 n = InsetRectClamped(&a, width);
  Rect face = a;
  const bool bevelled = !l.plain;  // raised or lowered
  // On black-and-white ports the edge is a frame with a stippled shadow drawn over the face, so
  // the face must fill the whole rectangle, not just the inside.
  if (l.bw && bevelled) Grow(&face, n);
  Paint(face);
  if (c1 == kTransparent) return;
  Pen(c1);
  if (l.plain) {
    for (int32 i = 0; i < n; ++i) {
      Grow(&a, 1);
      (void)DFrameRect(&a);
    }
  } else if (l.bw) {
    a = face;
    (void)DFrameRect(&a);
    Stipple();
    // Each stroke is an L one pixel further in: left side and top when lowered, right side and
    // bottom when raised. The counters start at different values so that the first L lies just
    // inside the frame in both cases, and both loops draw n + 1 of them.
    if (l.lowered) {
      for (int32 i = 1; i <= n + 1; ++i) {
        (void)DMoveTo(a.left + i, a.bottom - i - 1);
        (void)DMHLineTo(a.right - i - 1, a.top + i, 1);
      }
    } else {
      for (int32 i = 2; i <= n + 2; ++i) {
        (void)DMoveTo(a.right - i, a.top + i - 1);
        (void)DMHLineTo(a.left + i - 1, a.bottom - i, 1);
      }
    }
  } else {
    // With an outline the bevel starts one pixel in and its n rings reach one pixel over the face;
    // the outermost ring is left for the black frame.
    Grow(&a, l.outline ? n - 1 : n);
    // The top-right and bottom-left pixels belong to neither edge and stay in the plain c1, whose
    // pen is still selected here.
    if (!l.outline) {
      (void)DSetPixel(a.right - 1, a.top);
      (void)DSetPixel(a.left, a.bottom - 1);
    }
    RGBColor first, second;
    Edges(c1, l.lowered, &first, &second);
    Pen(first, c1);
    for (int32 i = 0; i < n; ++i) {
      (void)DMoveTo(a.left + i, a.bottom - 2);
      (void)DMHLineTo(a.right - 2, a.top + i, 1);
    }
    // Must come after the first colour: the strokes of both loops run nearly the full length of
    // the sides and cross near the two shared corners, where the later colour stays on top.
    Pen(second, c1);
    for (int32 i = 1; i <= n; ++i) {
      (void)DMoveTo(a.right - i, a.top + 1);
      (void)DMHLineTo(a.left + 1, a.bottom - i, 1);
    }
    if (l.outline) {
      Pen(kBlack);
      Grow(&a, 1);
      (void)DFrameRect(&a);
    }
  }
  Check(&given, &a, "DrawRect");
  if (direction) DrawGrooveLine(&a, c1, c2, look, direction);
}

void DrawRectFrame(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width) {
  if (EmptyReported(r, "DrawRectFrame")) return;
  const Look l = ReadLook(look);
  const Rect o = *r;
  if (o.right - o.left < 3 || o.bottom - o.top < 3) {
    // No room for an edge and an inside: the frame is the whole rectangle in its colour.
    const RGBColor c = c1 != kTransparent ? c1 : c2;
    if (c != kTransparent) {
      Pen(c);
      Paint(o);
    }
    return;
  }
  Rect in = o;
  (void)InsetRectClamped(&in, width);
  if (l.flat) {
    // Flat fills the whole rectangle with c2 and paints the inside over it in c1, so here, unlike
    // in the other looks, the inside is painted. With a transparent c2 the border keeps what was
    // there.
    if (c2 != kTransparent) {
      Pen(c2);
      Paint(o);
      if (c1 == kTransparent) return;
    }
    Pen(c1);
    Paint(in);
    return;
  }
  // Four bands cover the border between the outer and inner rectangles and leave the inside
  // untouched.
  if (c2 != kTransparent) {
    Pen(c2);
    Paint(MakeRect(o.left, o.top, in.left, o.bottom));
    Paint(MakeRect(o.left, o.top, in.right, in.top));
    Paint(MakeRect(in.right, o.top, o.right, o.bottom));
    Paint(MakeRect(o.left, in.bottom, o.right, o.bottom));
  }
  if (c1 == kTransparent) return;
  Pen(c1);
  // The band stands up as a ridge or sinks as a channel: the outer up-left edge shares its colour
  // with the inner down-right one, and the other two edges share the second colour. The four
  // corner pixels where the colours meet stay in c1.
  if (!l.bw && !l.plain) {
    (void)DSetPixel(o.right - 1, o.top);
    (void)DSetPixel(o.left, o.bottom - 1);
    (void)DSetPixel(in.right - 1, in.top);
    (void)DSetPixel(in.left, in.bottom - 1);
    RGBColor first, second;
    Edges(c1, l.lowered, &first, &second);
    Pen(first, c1);
    (void)DMoveTo(o.left, o.bottom - 2);
    (void)DMHLineTo(o.right - 2, o.top, 1);
    (void)DMoveTo(in.right - 1, in.top + 1);
    (void)DMHLineTo(in.left + 1, in.bottom - 1, 1);
    Pen(second, c1);
    (void)DMoveTo(in.left, in.bottom - 2);
    (void)DMHLineTo(in.right - 2, in.top, 1);
    (void)DMoveTo(o.right - 1, o.top + 1);
    (void)DMHLineTo(o.left + 1, o.bottom - 1, 1);
  } else {
    Rect a = in;
    (void)DFrameRect(&a);
    a = o;
    (void)DFrameRect(&a);
  }
}

void DrawOval(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width) {
  if (EmptyReported(r, "DrawOval")) return;
  const Rect given = *r;
  const Look l = ReadLook(look);
  Rect a = *r;
  if (l.flat) {
    Pen(c1);
    (void)DPaintOval(&a);
    return;
  }
  // The face is painted at full size and the edge drawn over its rim, so a transparent c1 leaves a
  // complete oval.
  Pen(c2);
  (void)DPaintOval(&a);
  if (c1 == kTransparent) return;
  const int32 n = InsetRectClamped(&a, width);
  if (l.plain) {
    Pen(c1);
    for (int32 i = 0; i < n; ++i) {
      Grow(&a, 1);
      (void)DFrameOval(&a);
    }
  } else if (!l.bw) {
    const int32 angle = DiagonalAngle(&a);
    RGBColor first, second;
    Edges(c1, l.lowered, &first, &second);
    // Leaves the outermost ring free for the black outline. The n rings then run from one pixel
    // inside the normal bevel to one pixel inside the rectangle.
    if (l.outline) Shrink(&a, 1);
    Pen(first, c1);
    for (int32 i = 0; i < n; ++i) {
      Grow(&a, 1);
      Arc(a, angle + 180, 180);
    }
    Pen(second, c1);
    // The first loop left a at its outermost ring, so this one draws the other halves from the
    // outside in, and the Grow after it brings a back out.
    for (int32 i = 0; i < n; ++i) {
      Arc(a, angle, 180);
      Shrink(&a, 1);
    }
    Grow(&a, n);
    if (l.outline) {
      Pen(kBlack);
      Grow(&a, 1);
      (void)DFrameOval(&a);
    }
  } else {
    Stipple();
    const int32 angle = DiagonalAngle(&a) + (l.lowered ? 180 : 0);
    Shrink(&a, 1);
    // Draws n + 1 stippled arcs from the inside out, the inner ones shorter, so the shadow tapers
    // like a crescent. With n 2 the extents are 148, 164 and 180 degrees, starting 8, 4 and 0
    // degrees past the angle. From i = 12 on the extent would be negative and is skipped.
    for (int32 i = n; i >= 0; --i) {
      if (180 - 16 * i > 0) Arc(a, angle + 4 * i, 180 - 16 * i);
      Grow(&a, 1);
    }
    Pen(c1);
    (void)DFrameOval(&a);
  }
  Check(&given, &a, "DrawOval");
}

void DrawOvalFrame(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width) {
  if (EmptyReported(r, "DrawOvalFrame")) return;
  const Look l = ReadLook(look);
  Rect o = *r, in = *r;
  const int32 k = InsetRectClamped(&in, width);
  Pen(c2);
  if (l.flat) {
    (void)DPaintOval(&o);
    Pen(c1);
    (void)DPaintOval(&in);
    return;
  }
  if (c2 != kTransparent) {
    // Fills just the rings strictly between the two edge lines; rings 0 and k are left to c1. What
    // is inside the inner oval stays untouched.
    for (int32 i = 1; i < k; ++i) {
      Rect ring = o;
      Shrink(&ring, i);
      (void)DFrameOval(&ring);
    }
  }
  if (c1 == kTransparent) return;
  if (!l.bw && !l.plain) {
    // One angle, taken from the outer oval, serves both ovals, so the colours change at the same
    // direction on each. As in DrawRectFrame, the inner oval has its colours the other way round.
    const int32 angle = DiagonalAngle(&o);
    RGBColor first, second;
    Edges(c1, l.lowered, &first, &second);
    Pen(first, c1);
    Arc(o, angle + 180, 180);
    Arc(in, angle, 180);
    Pen(second, c1);
    Arc(o, angle, 180);
    Arc(in, angle + 180, 180);
  } else {
    Pen(c1);
    (void)DFrameOval(&in);
    (void)DFrameOval(&o);
  }
}

void DrawHalfOval(Rect* ovalRect, RGBColor c1, RGBColor c2, uInt32 look, uInt32 direction) {
  if (EmptyReported(ovalRect, "DrawHalfOval")) return;
  const Look l = ReadLook(look);
  // Several direction bits are resolved in the order up, down, left; with none of these set the
  // half faces right.
  const bool up = direction & kDirUp, down = !up && (direction & kDirDown);
  const bool left = !up && !down && (direction & kDirLeft), right = !up && !down && !left;
  const int32 s = left ? 180 : right ? 0 : up ? 270 : 90;
  Rect a = *ovalRect;
  if (l.flat) {
    Pen(c1);
    (void)DPaintArc(&a, s, 180);
    return;
  }
  Pen(c2);
  // The face lies inside the edge whether the edge is drawn or not (as for the other shapes), so
  // that a transparent edge leaves out pixels and never adds any.
  Rect face = a;
  Shrink(&face, 1);
  (void)DPaintArc(&face, s, 180);
  if (c1 == kTransparent) return;
  if (l.plain) {
    Pen(c1);
    Arc(a, s, 180);
    return;
  }
  const int32 angle = DiagonalAngle(&a);
  // Splits the half at the diagonal into the part facing up-left (s1, e1) and the part facing
  // down-right (s2, e2), which add up to 180. For a left half with angle 45 they are 225 to 360
  // and 180 to 225; for an upper half, 270 to 405 and 45 to 90.
  const int32 s1 = (left || down) ? angle + 180 : s, e1 = (left || up) ? 180 - angle : angle;
  const int32 s2 = (left || down) ? s : angle, e2 = (left || up) ? angle : 180 - angle;
  if (!l.bw) {
    RGBColor first, second;
    Edges(c1, l.lowered, &first, &second);
    Pen(first, c1);
    Arc(a, s1, e1);
    Pen(second, c1);
    Arc(a, s2, e2);
  } else {
    Stipple();
    const int32 st = l.lowered ? s1 : s2, ex = l.lowered ? e1 : e2;
    // The inner shadow arc is 2 degrees shorter at each end; one of 4 degrees or less would have
    // nothing left.
    if (ex > 4) Arc(face, st + 2, ex - 4);
    Arc(a, st, ex);
    Pen(c1);
    Arc(a, s, 180);
  }
}

void DrawRndRect(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width) {
  if (EmptyReported(r, "DrawRndRect")) return;
  const Look l = ReadLook(look);
  // k is the width of the corner ovals and q their radius, both taken from the short side: an 80
  // by 40 rectangle has k 20 and q 10.
  const int32 side = std::min(r->right - r->left, r->bottom - r->top), k = side / 2, q = side / 4;
  Rect a = *r;
  if (l.flat) {
    Pen(c1);
    (void)DPaintRoundRect(&a, k, k);
    return;
  }
  Pen(c2);
  Rect face = a;
  Shrink(&face, 1);
  (void)DPaintRoundRect(&face, k, k);
  if (c1 == kTransparent) return;
  int32 n = InsetRectClamped(&a, width);
  if (l.plain) {
    Pen(c1);
    for (int32 i = 0; i < n; ++i) {
      Grow(&a, 1);
      (void)DFrameRoundRect(&a, k, k);
    }
    return;
  }
  if (!l.bw) {
    RGBColor first, second;
    Edges(c1, l.lowered, &first, &second);
    // Starts one pixel further in and adds a ring, so that the last ring, the one on the rectangle
    // itself, can be black. With n 3 the insets are 3, 2, 1 and 0 instead of 2, 1 and 0.
    if (l.outline) {
      Shrink(&a, 1);
      ++n;
    }
    for (int32 i = 1; i <= n; ++i) {
      Grow(&a, 1);
      const bool black = l.outline && i == n;
      // r is not changed while a grows, so the difference is the inset that RndRing needs to keep
      // the corners concentric.
      const int32 j = a.left - r->left;
      Pen(black ? kBlack : first, black ? kBlack : c1);
      RndRing(a, k, q, j, true);
      Pen(black ? kBlack : second, black ? kBlack : c1);
      RndRing(a, k, q, j, false);
    }
  } else {
    Stipple();
    Shrink(&a, 1);
    for (int32 i = 0; i <= n; ++i) {
      Grow(&a, 1);
      // The shadow lies on the up-left set when lowered and on the down-right set when raised. The
      // outline drawn afterwards covers it on the outermost ring.
      RndRing(a, k, q, a.left - r->left, l.lowered);
    }
    Pen(c1);
    a = *r;
    (void)DFrameRoundRect(&a, 2 * q, 2 * q);
  }
}

void DrawOblong(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, int32 width, uInt32 direction) {
  if (EmptyReported(r, "DrawOblong")) return;
  const bool vertical = (direction & (kDirUp | kDirDown)) != 0;
  const int32 s = vertical ? r->right - r->left : r->bottom - r->top;
  const int32 along = vertical ? r->bottom - r->top : r->right - r->left;
  // A square, or a shape longer across the chosen direction than along it, has no room for a bar
  // between the ends and is drawn as an oval.
  if (along <= s) {
    DrawOval(r, c1, c2, look, width);
    return;
  }
  const Look l = ReadLook(look);
  Oblong o = OblongParts(r, vertical);
  Pen(l.flat ? c1 : c2);
  {
    // Half pies on the two ends and the bar between their centres make up the face. The copies
    // keep o as it is for the rings below.
    Rect e1 = o.end1, e2 = o.end2, m = o.middle;
    (void)DPaintArc(&e1, vertical ? -90 : 180, 180);
    (void)DPaintArc(&e2, vertical ? 90 : 0, 180);
    Paint(m);
  }
  if (l.flat || c1 == kTransparent) return;
  Rect e1 = o.end1;
  // The inset is made on a copy of one end square, just to get the width clamped to what the short
  // side allows; GrowOblong then moves all the parts by it.
  int32 n = InsetRectClamped(&e1, width);
  GrowOblong(o, -n);
  if (l.plain) {
    Pen(c1);
    for (int32 i = 0; i < n; ++i) {
      GrowOblong(o, 1);
      OblongRing(o, true, true);
    }
    return;
  }
  if (!l.bw) {
    RGBColor first, second;
    Edges(c1, l.lowered, &first, &second);
    if (l.outline) {
      GrowOblong(o, -1);
      ++n;
    }
    for (int32 i = 1; i <= n; ++i) {
      GrowOblong(o, 1);
      const bool black = l.outline && i == n;
      Pen(black ? kBlack : first, black ? kBlack : c1);
      OblongRing(o, true, false);
      Pen(black ? kBlack : second, black ? kBlack : c1);
      OblongRing(o, false, true);
    }
  } else {
    Stipple();
    GrowOblong(o, -1);
    for (int32 i = 0; i <= n; ++i) {
      GrowOblong(o, 1);
      OblongRing(o, l.lowered, !l.lowered);
    }
    Pen(c1);
    // Takes fresh parts from r, so the outline follows the full shape whatever the shadow loop did
    // to o.
    OblongRing(OblongParts(r, vertical), true, true);
  }
}

bool MakeTri(const Rect* r, uInt32 direction, Point* pts) {
  if (EmptyReported(r, "MakeTri")) return false;
  auto at = [](int32 v, int32 h) {
    Point p;
    p.v = int16(v);
    p.h = int16(h);
    return p;
  };
  // The corners are pixels to be drawn, so right and bottom less 1 are used. Their order matters
  // to DrawTriangle, which colours sides 0-1 and 1-2 alike and side 2-0 differently. Pointing
  // left, the first two are the right and lower sides, so they come out dark when swap is set.
  const int32 midH = r->left + (r->right - r->left) / 2, midV = r->top + (r->bottom - r->top) / 2;
  if (direction & kDirUp) {
    pts[0] = at(r->bottom - 1, r->left);
    pts[1] = at(r->top, midH);
    pts[2] = at(r->bottom - 1, r->right - 1);
  } else if (direction & kDirDown) {
    pts[0] = at(r->bottom - 1, midH);
    pts[1] = at(r->top, r->left);
    pts[2] = at(r->top, r->right - 1);
  } else if (direction & kDirLeft) {
    pts[0] = at(r->top, r->right - 1);
    pts[1] = at(r->bottom - 1, r->right - 1);
    pts[2] = at(midV, r->left);
  } else {
    pts[0] = at(r->bottom - 1, r->left);
    pts[1] = at(r->top, r->left);
    pts[2] = at(midV, r->right - 1);
  }
  return true;
}

bool MakeRightTri(const Rect* r, uInt32 direction, Point* pts) {
  if (EmptyReported(r, "MakeRightTri")) return false;
  auto at = [](int32 v, int32 h) {
    Point p;
    p.v = int16(v);
    p.h = int16(h);
    return p;
  };
  // The right angle is at the top left for up, the bottom right for down, the bottom left for left
  // and otherwise the top right. Up and down have it at pts[1], so the two straight sides form
  // DrawTriangle's first pair; left has it at pts[0] and right at pts[2].
  const int32 t = r->top, l = r->left, b = r->bottom - 1, rt = r->right - 1;
  if (direction & kDirUp) {
    pts[0] = at(b, l), pts[1] = at(t, l), pts[2] = at(t, rt);
  } else if (direction & kDirDown) {
    pts[0] = at(t, rt), pts[1] = at(b, rt), pts[2] = at(b, l);
  } else if (direction & kDirLeft) {
    pts[0] = at(b, l), pts[1] = at(t, l), pts[2] = at(b, rt);
  } else {
    pts[0] = at(b, rt), pts[1] = at(t, l), pts[2] = at(t, rt);
  }
  return true;
}

void DrawTriangle(Point* pts, RGBColor c1, RGBColor c2, uInt32 look, uInt32 swap) {
  // Closes the outline, so that three segments from pts[0] go all the way round. It is done before
  // any test, so the caller's array changes even if nothing is drawn.
  pts[3] = pts[0];
  const Look l = ReadLook(look);
  if (l.flat) {
    if (c1 == kTransparent) return;
    Pen(c1);
    (void)DPaintPoly(pts, 3, 0);
    (void)DPolyLine(pts, 3);
    return;
  }
  Pen(c2);
  (void)DPaintPoly(pts, 3, 0);
  if (c1 == kTransparent) return;
  if (l.plain) {
    Pen(c1);
    (void)DPolyLine(pts, 3);
  } else if (!l.bw) {
    RGBColor light = c1, dark = c1;
    DGet3DColors(c1, &light, &dark);
    // swap alone chooses which group of sides gets the light colour here.
    Pen(swap ? dark : light, c1);
    (void)DPolyLine(pts, 2);
    Pen(swap ? light : dark, c1);
    (void)DPolyLine(pts + 2, 1);
  } else {
    Pen(c1);
    (void)DPolyLine(pts, 3);
    Stipple();
    const bool inward = l.lowered;
    for (int32 i = 1; i <= 2; ++i) {
      const int32 d = inward ? i : -(3 - i);
      if (swap) {
        OffsetSide(pts[0], pts[1], pts, d);
        OffsetSide(pts[1], pts[2], pts, d);
      } else {
        OffsetSide(pts[2], pts[0], pts, d);
      }
    }
  }
}
