// Host lines and shapes: the host table's procedures that draw pixels, lines, polylines,
// polygons, rectangles, rounded rectangles, ovals, arcs and pies with the current pen, the
// process's one pen position and the point buffer they share.
//
// Every procedure first records its call while the port is a picture, then draws nothing while
// the normal pen was last selected transparent (pen moves still move), and subtracts the port
// origin from every coordinate it hands the host. Lines include both end points.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dbgtools.h"
#include "drawport.h"
#include "memory.h"
#include "qxpict.h"

namespace {

// Picture opcodes of the calls here.
enum : int32 {
  kOpSetPixel = 4,
  kOpMove = 5,
  kOpMoveTo = 6,
  kOpLine = 7,
  kOpLineTo = 8,
  kOpFrameRect = 9,
  kOpPaintRect = 10,
  kOpFrameOval = 11,
  kOpPaintOval = 12,
  kOpFrameArc = 13,
  kOpPaintArc = 14,
  kOpPolyLine = 16,
  kOpPaintPoly = 17,
  kOpFrameRoundRect = 24,
  kOpPaintRoundRect = 25,
  kOpMHLineTo = 34,
};

// Pattern operations of the band-drawn primitives by transfer mode.
constexpr DWORD kRopPatOr = 0xFA0089;      // destination OR pattern
constexpr DWORD kRopPatNotXor = 0xA50065;  // NOT (destination XOR pattern)

int16 gPenH, gPenV;  // port coordinates
Handle gPoints;      // host POINTs
uInt32 gPointCount;

HDC DC() { return static_cast<HDC>(gPort.dc); }
int32 X(int32 h) { return h - gPort.originH; }
int32 Y(int32 v) { return v - gPort.originV; }

DPenInfo CurPen() {
  DPenInfo p;
  DGetCurPenInfo(&p);
  return p;
}

// The band operation of the current pen's mode; failureLine names the caller in the report.
DWORD BandRop(int32 mode, int32 failureLine) {
  switch (mode) {
    case kModeCopy: return PATCOPY;
    case kModeOr: return kRopPatOr;
    case kModeXor: return PATINVERT;
    // Pens of mode 6 can be made by compiled code: their bands mirror their line operation
    // rather than ending the program.
    case kModeNotXor: return kRopPatNotXor;
    default: DBFailure("drawmgr", failureLine, "no band operation for the pen's transfer mode"); return PATCOPY;
  }
}

// A band in device coordinates (left, top, right, bottom exclusive); empty bands paint nothing.
struct Band {
  int32 l, t, r, b;
  bool Empty() const { return r <= l || b <= t; }
};
Band XYWH(int32 x, int32 y, int32 w, int32 h) { return {x, y, x + w, y + h}; }

void Paint(const Band& a, DWORD rop) {
  if (!a.Empty()) PatBlt(DC(), a.l, a.t, a.r - a.l, a.b - a.t, rop);
}

// Paints what of b lies outside a, so that no pixel of the two is painted twice.
void PaintOutside(const Band& b, const Band& a, DWORD rop) {
  if (b.Empty()) return;
  Band i{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
  if (a.Empty() || i.Empty()) {
    Paint(b, rop);
    return;
  }
  Paint({b.l, b.t, b.r, i.t}, rop);
  Paint({b.l, i.b, b.r, b.b}, rop);
  Paint({b.l, i.t, i.l, i.b}, rop);
  Paint({i.r, i.t, b.r, i.b}, rop);
}

// The rectangle in device coordinates.
Band Device(const Rect* r) { return {X(r->left), Y(r->top), X(r->right), Y(r->bottom)}; }

void Inset(Band& a, int32 n) {
  a.l += n;
  a.t += n;
  a.r -= n;
  a.b -= n;
}

// Frames, ovals and arcs: a wide pen's rectangle is inset by half its width; the frames then
// take one more pixel at the right and bottom, where the host leaves the pen's outer half.
Band ShapeBand(const Rect* r, bool grow) {
  Band a = Device(r);
  int32 w = CurPen().width;
  if (w != 1) {
    if (w / 2) Inset(a, w / 2);
    if (grow) {
      ++a.r;
      ++a.b;
    }
  }
  return a;
}

// Selects the null brush for a frame; answers the brush to put back.
HGDIOBJ NullBrushIn(int32 failureLine) {
  HGDIOBJ old = SelectObject(DC(), static_cast<HGDIOBJ>(DNullBrushObject()));
  if (!old) DBFailure("drawmgr", failureLine, "the null brush cannot be selected");
  return old;
}
void BrushBack(HGDIOBJ old, int32 failureLine) {
  if (old && !SelectObject(DC(), old)) DBFailure("drawmgr", failureLine, "the brush cannot be selected again");
}

// A line from the pen position to (h, v) (port coordinates), both end points included.
void LineFromPen(int32 h, int32 v) {
  HDC dc = DC();
  MoveToEx(dc, X(gPenH), Y(gPenV), nullptr);
  if (h == gPenH) {
    LineTo(dc, X(h), Y(v) + (v < gPenV ? -1 : 1));
  } else if (v == gPenV) {
    LineTo(dc, X(h) + (h < gPenH ? -1 : 1), Y(v));
  } else {
    LineTo(dc, X(h), Y(v));
    LineTo(dc, X(h) + 1, Y(v));
  }
}

// The point buffer holds n + 1 points; the count is checked before it can wrap.
bool PointsFor(int32 segments) {
  int64_t points = int64_t(segments) + 1;
  if (points > int64_t(INT32_MAX) / int64_t(sizeof(POINT))) {
    (void)DSetPointBufferSize(UINT32_MAX);
    return false;
  }
  return uInt32(points) == gPointCount || DSetPointBufferSize(uInt32(points)) == kNoErr;
}

POINT* FillPoints(const Point* pts, int32 segments) {
  POINT* b = reinterpret_cast<POINT*>(*gPoints);
  for (int32 i = 0; i <= segments; ++i) b[i] = {X(pts[i].h), Y(pts[i].v)};
  return b;
}

void ArcPoints(const Band& a, int32 start, int32 extent, POINT* first, POINT* second) {
  Rect r;
  r.left = int16(a.l);
  r.top = int16(a.t);
  r.right = int16(a.r);
  r.bottom = int16(a.b);
  int16 h1, v1, h2, v2;
  DArcPoint(&r, int16(start % 360), &h1, &v1);
  DArcPoint(&r, int16((start + extent) % 360), &h2, &v2);
  *first = {h1, v1};
  *second = {h2, v2};
  if (extent > 0) std::swap(*first, *second);
}

}  // namespace

// A move only sets the pen position: every procedure that draws from it moves the host there
// first, and nothing reads the host's own position.
int32 HostDMoveTo(int32 h, int32 v) {
  if (gPort.recording) return RecordPictOp(kOpMoveTo, h, v);
  gPenH = int16(h);
  gPenV = int16(v);
  return 0;
}

int32 HostDMove(int32 dh, int32 dv) {
  if (gPort.recording) return RecordPictOp(kOpMove, dh, dv);
  gPenH = int16(gPenH + dh);
  gPenV = int16(gPenV + dv);
  return 0;
}

int32 HostDSetPixel(int32 h, int32 v) {
  if (gPort.recording) return RecordPictOp(kOpSetPixel, h, v);
  if (DPenTransparent()) return HostDMoveTo(h, v);
  gPenH = int16(h);
  gPenV = int16(v);
  DPenInfo pen = CurPen();
  if (pen.mode == kModeCopy) SetPixelV(DC(), X(h), Y(v), pen.hostFore);
  else Paint(XYWH(X(h), Y(v), 1, 1), BandRop(pen.mode, 1367));
  MoveToEx(DC(), X(h), Y(v), nullptr);
  return 0;
}

int32 HostDLineTo(int32 h, int32 v) {
  if (gPort.recording) return RecordPictOp(kOpLineTo, h, v);
  if (DPenTransparent()) return HostDMoveTo(h, v);
  LineFromPen(h, v);
  gPenH = int16(h);
  gPenV = int16(v);
  return 0;
}

int32 HostDLine(int32 dh, int32 dv) {
  if (gPort.recording) return RecordPictOp(kOpLine, dh, dv);
  int32 h = int16(gPenH + dh), v = int16(gPenV + dv);
  if (DPenTransparent()) return HostDMoveTo(h, v);
  LineFromPen(h, v);
  gPenH = int16(h);
  gPenV = int16(v);
  return 0;
}

int32 HostDMHLine(int32 dh, int32 dv, int32 verticalFirst) { return DMHLineTo(gPenH + dh, gPenV + dv, verticalFirst); }

int32 HostDMHLineTo(int32 h, int32 v, int32 verticalFirst) {
  if (gPort.recording) return RecordPictOp(kOpMHLineTo, h, v, verticalFirst);
  if (DPenTransparent()) return HostDMoveTo(h, v);
  const int32 ph = gPenH, pv = gPenV, dh = h - ph, dv = v - pv;
  DPenInfo pen = CurPen();
  HDC dc = DC();
  if (pen.exactSolid) {
    // Host lines leave out their last pixel: the second leg goes one further (forward when it
    // has no length) unless the pen is wide.
    int32 ch = verticalFirst ? ph : h, cv = verticalFirst ? v : pv;
    MoveToEx(dc, X(ph), Y(pv), nullptr);
    LineTo(dc, X(ch), Y(cv));
    int32 eh = h, ev = v;
    if (pen.width <= 1) {
      if (verticalFirst) eh += dh < 0 ? -1 : 1;
      else ev += dv < 0 ? -1 : 1;
    }
    LineTo(dc, X(eh), Y(ev));
  } else {
    const int32 w = std::max(pen.width, 1);
    const int32 x = X(ph), y = Y(pv), ex = X(h), ey = Y(v);
    Band first{}, second{};
    auto vertical = [&](int32 col) {
      return dv > 0 ? XYWH(col, y, w, dv + 1) : dv < 0 ? XYWH(col, ey, w, 1 - dv) : Band{};
    };
    auto horizontal = [&](int32 row) {
      return dh > 0 ? XYWH(x, row, dh + 1, w) : dh < 0 ? XYWH(ex, row, 1 - dh, w) : Band{};
    };
    if (verticalFirst) {
      first = vertical(x);
      second = horizontal(ey);
    } else {
      first = horizontal(y);
      second = vertical(ex);
    }
    DWORD rop = BandRop(pen.mode, 1367);
    Paint(first, rop);
    // The legs meet at the corner: it is painted once, by the first.
    PaintOutside(second, first, rop);
  }
  gPenH = int16(h);
  gPenV = int16(v);
  MoveToEx(dc, X(gPenH), Y(gPenV), nullptr);
  return 0;
}

int32 HostDPolyLine(Point* points, int32 segments) {
  if (gPort.recording) return RecordPictOp(kOpPolyLine, points, segments);
  if (segments < 1 || !points) return 0;
  if (DPenTransparent()) return HostDMoveTo(points[segments].h, points[segments].v);
  if (!PointsFor(segments)) return 0;
  const Point last = points[segments];
  POINT* b = FillPoints(points, segments);
  HDC dc = DC();
  Polyline(dc, b, segments + 1);
  MoveToEx(dc, b[segments].x, b[segments].y, nullptr);
  LineTo(dc, b[segments].x + 1, b[segments].y);
  gPenH = last.h;
  gPenV = last.v;
  return 0;
}

int32 HostDPaintPoly(Point* points, int32 segments, int32 extra) {
  if (gPort.recording) return RecordPictOp(kOpPaintPoly, points, segments, extra);
  if (segments < 1 || !points || DPenTransparent()) return 0;
  if (!PointsFor(segments)) return 0;
  Polygon(DC(), FillPoints(points, segments), segments + 1);
  return 0;
}

int32 HostDFrameRect(Rect* r) {
  if (gPort.recording) return RecordPictOp(kOpFrameRect, r);
  if (DPenTransparent() || !r || r->right <= r->left || r->bottom <= r->top) return 0;
  DPenInfo pen = CurPen();
  const DWORD rop = BandRop(pen.mode, 1210);
  const int32 w = std::max(pen.width, 1);
  const Band a = Device(r);
  const int32 width = a.r - a.l, height = a.b - a.t;
  if (2 * w > width || 2 * w > height) {
    // The bands would overlap: the frame is the whole rectangle.
    Paint(a, rop);
    return 0;
  }
  if (w == 1 && pen.mode == kModeCopy && pen.exactSolid && pen.hostPen && gPort.depth > 8 &&
      DPenEntry(pen.pen)->style == PS_SOLID) {
    // A one-pixel solid pen of a true-colour port paints what its brush paints: the four edges as
    // one closed host line (each pixel once, the end point being the start), one call for four.
    const POINT edge[5] = {{a.l, a.t}, {a.r - 1, a.t}, {a.r - 1, a.b - 1}, {a.l, a.b - 1}, {a.l, a.t}};
    Polyline(DC(), edge, 5);
    return 0;
  }
  Paint(XYWH(a.l, a.t, width - w, w), rop);
  Paint(XYWH(a.r - w, a.t, w, height - w), rop);
  Paint(XYWH(a.l + w, a.b - w, width - w, w), rop);
  Paint(XYWH(a.l, a.t + w, w, height - w), rop);
  return 0;
}

int32 HostDPaintRect(Rect* r) {
  if (gPort.recording) return RecordPictOp(kOpPaintRect, r);
  if (DPenTransparent() || !r) return 0;
  if (r->left > r->right || r->bottom < r->top) {
    DbgPrintf("DPaintRect: reversed rectangle (%ld, %ld, %ld, %ld) not painted", long(r->left), long(r->top),
              long(r->right), long(r->bottom));
    return 0;
  }
  DPenInfo pen = CurPen();
  Band a = Device(r);
  if (pen.width / 2) Inset(a, pen.width / 2);
  Paint(a, BandRop(pen.mode, 1460));
  return 0;
}

int32 HostDFrameRoundRect(Rect* r, int32 ovalWidth, int32 ovalHeight) {
  if (gPort.recording) return RecordPictOp(kOpFrameRoundRect, r, ovalWidth, ovalHeight);
  if (DPenTransparent() || !r) return 0;
  Band a = ShapeBand(r, true);
  HGDIOBJ old = NullBrushIn(1564);
  RoundRect(DC(), a.l, a.t, a.r, a.b, ovalWidth, ovalHeight);
  BrushBack(old, 1567);
  return 0;
}

int32 HostDPaintRoundRect(Rect* r, int32 ovalWidth, int32 ovalHeight) {
  if (gPort.recording) return RecordPictOp(kOpPaintRoundRect, r, ovalWidth, ovalHeight);
  if (DPenTransparent() || !r) return 0;
  Band a = ShapeBand(r, false);
  RoundRect(DC(), a.l, a.t, a.r, a.b, ovalWidth, ovalHeight);
  return 0;
}

int32 HostDFrameOval(Rect* r) {
  if (gPort.recording) return RecordPictOp(kOpFrameOval, r);
  if (DPenTransparent() || !r) return 0;
  Band a = ShapeBand(r, true);
  HGDIOBJ old = NullBrushIn(1700);
  Ellipse(DC(), a.l, a.t, a.r, a.b);
  BrushBack(old, 1702);
  return 0;
}

int32 HostDPaintOval(Rect* r) {
  if (gPort.recording) return RecordPictOp(kOpPaintOval, r);
  if (DPenTransparent() || !r) return 0;
  Band a = ShapeBand(r, true);
  Ellipse(DC(), a.l, a.t, a.r, a.b);
  return 0;
}

int32 HostDFrameArc(Rect* r, int32 startAngle, int32 extent) {
  if (gPort.recording) return RecordPictOp(kOpFrameArc, r, startAngle, extent);
  // No sweep draws nothing (the host would take equal end points for the whole oval).
  if (DPenTransparent() || !r || extent == 0) return 0;
  Band a = Device(r);
  int32 w = CurPen().width;
  if (w > 1) Inset(a, w / 2);
  POINT first, second;
  ArcPoints(a, startAngle, extent, &first, &second);
  Arc(DC(), a.l, a.t, a.r, a.b, first.x, first.y, second.x, second.y);
  return 0;
}

int32 HostDPaintArc(Rect* r, int32 startAngle, int32 extent) {
  if (gPort.recording) return RecordPictOp(kOpPaintArc, r, startAngle, extent);
  if (DPenTransparent() || !r || extent == 0) return 0;
  Band a = Device(r);
  DPenInfo pen = CurPen();
  // The pie is outlined one pixel wide; the pen gets its own width back after.
  PenState saved{};
  bool narrowed = false;
  if (pen.width != 1) {
    if (pen.pen >= 2 && DGetPenState(pen.pen, kPenWidth, &saved) == kNoErr) {
      PenState one = saved;
      one.width = 1;
      narrowed = DSetPenState(pen.pen, kPenWidth, &one) == kNoErr;
    }
    Inset(a, 1);
  }
  POINT first, second;
  ArcPoints(a, startAngle, extent, &first, &second);
  Pie(DC(), a.l, a.t, a.r, a.b, first.x, first.y, second.x, second.y);
  if (narrowed) (void)DSetPenState(pen.pen, kPenWidth, &saved);
  return 0;
}

void HostDrawFinish() { (void)DSetPointBufferSize(0); }

extern "C" {

MgErr DSetPointBufferSize(uInt32 points) {
  if (points == 0) {
    if (gPoints) AZDisposeHandle(gPoints);
    gPoints = nullptr;
    gPointCount = 0;
    return kNoErr;
  }
  MgErr err = kErrMemFull;
  if (points <= uInt32(INT32_MAX) / sizeof(POINT)) {
    const int32 bytes = int32(points * sizeof(POINT));
    if (!gPoints) {
      gPoints = AZNewHandle(bytes);
      err = gPoints ? kNoErr : kErrMemFull;
    } else {
      err = AZSetHandleSize(gPoints, bytes);
    }
  }
  if (err != kNoErr) {
    static const char kText[] = "WPoint memory allocation failed";
    uInt8 text[sizeof kText];
    text[0] = uInt8(sizeof kText - 1);
    memcpy(text + 1, kText, sizeof kText - 1);
    (void)WAlert(text);
    return err;
  }
  gPointCount = points;
  return kNoErr;
}

void DArcPoint(const Rect* r, int16 angle, int16* h, int16* v) {
  int32 a = angle % 360;
  if (a < 0) a += 360;
  const int32 cH = (r->left + r->right) / 2, cV = (r->top + r->bottom) / 2;
  const double halfW = (r->right - r->left) / 2, halfH = (r->bottom - r->top) / 2;
  auto t = [](int32 k) { return DTangent(k); };
  // A computed coordinate is taken one pixel in, truncated towards zero.
  auto c = [](double x) { return int16(int32(x - 1.0)); };
  int16 rh = 0, rv = 0;
  if (a <= 45) {
    rh = c(cH + t(a) * halfH);
    rv = r->top;
  } else if (a <= 90) {
    rh = r->right;
    rv = c(cV - t(90 - a) * halfW);
  } else if (a <= 135) {
    rh = r->right;
    rv = c(cV + t(a - 90) * halfW);
  } else if (a <= 180) {
    rh = c(cH + t(180 - a) * halfH);
    rv = r->bottom;
  } else if (a <= 225) {
    rh = c(cH - t(a - 180) * halfH);
    rv = r->bottom;
  } else if (a <= 270) {
    rh = r->left;
    rv = c(cV + t(270 - a) * halfW);
  } else if (a <= 315) {
    rh = r->left;
    rv = c(cV - t(a - 270) * halfW);
  } else {
    rh = c(cH - t(360 - a) * halfH);
    rv = r->top;
  }
  *h = rh;
  *v = rv;
}

void DGetPenPosition(int16* h, int16* v) {
  *h = gPenH;
  *v = gPenV;
}

}  // extern "C"
