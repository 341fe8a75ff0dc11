// Scale map access and the display-scale look-up.
#include "scale.h"

#include <cmath>
#include <cstring>

#include "dbgtools.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "support.h"

extern "C" {

ScaleMap* ScaleMapOf(ObjHeap heap, ObjID scale) {
  if (!ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return nullptr;
  const uInt32 off = PanelObj<ScaleObject>(heap, scale)->mapOffset;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || off == 0) return nullptr;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  if (size < sizeof(ScaleMap) || off > size - sizeof(ScaleMap)) {
    DbgPrintf("ScaleMapOf: map at %lu outside the data space (%lu bytes)", (unsigned long)off, (unsigned long)size);
    return nullptr;
  }
  return reinterpret_cast<ScaleMap*>(*ds + off);
}

int32 GetScaleLimits(ObjHeap heap, ObjID obj, double* firstValue, double* lastValue, int16* firstPixel,
                     int16* lastPixel) {
  ObjID scale = OFindPart(heap, obj, kPartScale, 0);
  if (scale == 0) return 0;
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  if (firstValue != nullptr) *firstValue = m->firstValue;
  if (lastValue != nullptr) *lastValue = m->lastValue;
  if (firstPixel != nullptr) *firstPixel = m->firstPixel;
  if (lastPixel != nullptr) *lastPixel = m->lastPixel;
  const bool agree = (m->firstPixel < m->lastPixel) == (m->firstValue < m->lastValue);
  const bool horizontal = (ObjHdr(heap, scale)->flags & kScaleHorizontal) != 0;
  return agree != horizontal ? 1 : 0;
}

ObjID GetDisplayScaleObj(ObjHeap heap, ObjID part) {
  if (!ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader)))) return 0;
  const ObjID obj = ObjHdr(heap, part)->owner;
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  if (!IsKindOfClass(heap, obj, kClassSlide) && !IsKindOfClass(heap, obj, kClassColorRamp)) return 0;
  if ((ObjHdr(heap, obj)->flags & kObjShowsScale) == 0) return 0;
  ObjID display = OFindPart(heap, obj, kPartValueDisplay, 0);
  return display != 0 ? OFindPart(heap, display, kPartItemTexts, 0) : 0;
}

}  // extern "C"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// A copy of the map at the data offset; false when it lies outside the data space.
bool MapAt(ObjHeap heap, uInt32 off, ScaleMap* m) {
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr) return false;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  if (size < sizeof(ScaleMap) || off > size - sizeof(ScaleMap)) return false;
  std::memcpy(m, *ds + off, sizeof *m);
  return true;
}

// The value measure S of the arc and the position P of x on it.
double ArcMeasure(const ScaleMap& m) {
  return m.kind == 0 ? m.lastValue - m.firstValue : std::log10(m.lastValue / m.firstValue);
}
double ArcPosition(const ScaleMap& m, double x) {
  return m.kind == 0 ? x - m.firstValue : std::log10(x / m.firstValue);
}

}  // namespace

extern "C" {

void ValueToArcPoint(ObjHeap heap, uInt32 mapOffset, int32 typeCode, int32 radius, const void* value, Point* point) {
  ScaleMap m;
  if (!MapAt(heap, mapOffset, &m)) return;
  double x = 0;
  NumConvert(typeCode & ~0x10, value, 10, &x);
  const double lo = std::fmin(m.firstValue, m.lastValue), hi = std::fmax(m.firstValue, m.lastValue);
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  const double r = radius != 0 ? radius : m.radius;
  const double s = ArcMeasure(m);
  double angle = m.startAngle;
  // Equal ends leave no measure to divide by: the value sits at the arc's start.
  if (s != 0 && std::isfinite(s)) angle = m.startAngle - (m.angleSpan / s) * ArcPosition(m, x);
  if (!std::isfinite(angle)) angle = m.startAngle;
  point->h = int16(std::trunc(r * std::cos(angle) + m.centreH + 0.5));
  point->v = int16(std::trunc(m.centreV - r * std::sin(angle) + 0.5));
}

void PointToAngle(ObjHeap heap, uInt32 mapOffset, Point point, double* angle) {
  ScaleMap m;
  if (!MapAt(heap, mapOffset, &m)) return;
  if (point.v == m.centreV && point.h == m.centreH) {
    *angle = 0;
    return;
  }
  double a = std::atan2(double(m.centreV - point.v), double(point.h - m.centreH));
  if (a < 0) a += kTwoPi;
  *angle = a;
}

void AngleToValue(ObjHeap heap, uInt32 mapOffset, int32 typeCode, double angle, void* value) {
  ScaleMap m;
  if (!MapAt(heap, mapOffset, &m)) return;
  const double w = m.angleSpan, a0 = m.startAngle;
  const double gap = kTwoPi - w;
  double d = angle - a0;
  if (d < 0) d += kTwoPi;
  double v;
  const double s = ArcMeasure(m);
  if (d < gap / 2 || s == 0 || !std::isfinite(s)) {
    v = m.firstValue;
  } else if (d < gap) {
    v = m.lastValue;
  } else {
    double alpha = angle;
    if (a0 < alpha) alpha -= kTwoPi;
    const double t = (a0 - alpha) / w * s;
    v = m.kind == 0 ? m.firstValue + t : std::pow(10.0, std::log10(m.firstValue) + t);
  }
  NumConvert(10, &v, typeCode & ~0x10, value);
}

}  // extern "C"

extern "C" int16 PtQuadrant(Point p, Point centre) {
  if (p.h < centre.h) return p.v <= centre.v ? 2 : 3;
  return p.v < centre.v ? 1 : 4;
}
