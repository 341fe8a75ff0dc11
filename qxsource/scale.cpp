// Scale map access and the display-scale look-up.
#include "scale.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "blink.h"
#include "colorramp.h"
#include "dbgtools.h"
#include "datatype.h"
#include "fpinval.h"
#include "linmap.h"
#include "rangebox.h"
#include "typemgr.h"
#include "drawmgr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "picc.h"
#include "scalesup.h"
#include "support.h"
#include "window.h"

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

namespace {

constexpr int16 kPartRamp = 69, kPartLowColor = 8012, kPartHighColor = 8013;
constexpr double kDegreesPerRadian = 57.2957795;

bool Shown(ObjHeap heap, ObjID part) {
  return part != 0 && ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))) &&
         (ObjHdr(heap, part)->flags & kObjHidden) == 0;
}

// The colour word a colour box of a colour scale shows: the map's low or high colour, the two
// swapped when the scale's values run against its pixels (and again for the low box).
void* ColorBoxWord(ObjHeap heap, ObjID scale, int16 partId) {
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr || (ObjHdr(heap, scale)->flags & 0x100000)) return nullptr;
  bool inverted = (m->firstPixel < m->lastPixel && m->lastValue < m->firstValue) ||
                  (m->firstPixel > m->lastPixel && m->lastValue > m->firstValue);
  if (partId == kPartLowColor) inverted = !inverted;
  uInt8* base = reinterpret_cast<uInt8*>(m);
  return base + (inverted ? offsetof(ScaleMap, lowColor) : offsetof(ScaleMap, highColor));
}

// Draws the shown label and tick parts of one position where they may be seen.
uInt32 DrawTickProc(ObjHeap heap, ObjID, ScaleTickRec* rec) {
  const auto draw = [&](ObjID part) {
    if (Shown(heap, part) && WRectVisible(&ObjHdr(heap, part)->bounds))
      (void)ODraw(heap, part, nullptr, 0, kDrawNormal);
  };
  if (rec->flags & kTickLabel) draw(rec->labelPart);
  if (rec->flags & kTickMinor) draw(rec->minorPart);
  if (rec->flags & kTickMark) draw(rec->majorPart);
  return 0;
}

}  // namespace

extern "C" int32 ScaleODrawMethod(ObjHeap heap, ObjID scale, void* data, ObjID, int32) {
  if (!ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return 0;
  if ((ObjHdr(heap, scale)->flags & kObjHidden) || !WRectVisible(&ObjHdr(heap, scale)->bounds)) return 0;
  Handle labels = nullptr;
  if (data != nullptr) {
    ObjID ml;
    std::memcpy(&ml, data, sizeof ml);
    if (ml != 0 && ObjIDInUse(heap, ml, int32(sizeof(MultiLabelObject))))
      labels = PanelObj<MultiLabelObject>(heap, ml)->itemTexts;
  }
  ObjID major = 0;
  const ObjID parts = PanelObj<ScaleObject>(heap, scale)->word24;
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!Shown(heap, part)) continue;
    switch (const int16 id = ObjHdr(heap, part)->partId) {
      case kPartMajorTick: major = part; break;
      case kPartMinorTick:
      case kPartTickScale: break;
      case kPartRamp:
        if (WRectVisible(&ObjHdr(heap, part)->bounds)) (void)DrawColorRamp(heap, scale, part);
        break;
      case kPartLowColor:
      case kPartHighColor: (void)ODraw(heap, part, ColorBoxWord(heap, scale, id), 0, kDrawNormal); break;
      default: (void)ODraw(heap, part, nullptr, 0, kDrawNormal); break;
    }
  }
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m != nullptr && (flags & kScaleRotary) && (flags & kScaleEndTicks) && major != 0) {
    const int32 code = PictRefToBuiltinId(int32(PanelObj<CosmeticObject>(heap, major)->picture));
    if ((code == 232 || code == 233) && std::isfinite(m->startAngle) && std::isfinite(m->angleSpan)) {
      Rect circle{int16(m->centreV - m->radius), int16(m->centreH - m->radius), int16(m->centreV + m->radius),
                  int16(m->centreH + m->radius)};
      const uInt32 fore = PanelObj<CosmeticObject>(heap, major)->foreground;
      (void)DSelectNormPen(fore, 0);
      (void)DFrameArc(&circle, 90 - int32(std::trunc(m->startAngle * kDegreesPerRadian + 0.5)),
                      int32(std::trunc(m->angleSpan * kDegreesPerRadian + 0.5)));
    }
  }
  (void)ComputeScaleTicks(heap, scale, DrawTickProc, 0, 0, kWalkDrawing, 0, labels);
  return 0;
}

// ---- Slide and knob tracking ----

namespace {

constexpr uInt32 kKnobJumps = 0x1000000;                           // knob: the needle jumps to the pointer
constexpr uInt32 kNeedleTipLeft = 0x2000000, kNeedleTipBottom = 0x1000000;  // needle part: its tip corner

// The knob's drag: the needle's angle at the last step and the grab offset of the press.
double gKnobLastAngle = 0, gKnobGrabOffset = 0;

bool Pressing(const ObjReply* reply) {
  const int32 e = reply->key.event.code;
  return e == weMouseDown || e == weMouseMove || e == weMouseIdle;
}

// The current needle's value: its address inside data and its numeric type code; false (a debug
// line) for a type that is no number or a needle the type does not have.
bool NeedleValue(ObjHeap heap, ObjID obj, void* data, int32 needle, uInt8** at, int32* type) {
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  if (td == nullptr || data == nullptr) return false;
  int32 offset = 0;
  if (td->code == kTDCluster) {
    if (needle < 0 || needle >= SlideNeedleCount(heap, obj)) return false;
    offset = ClusterElemOffset(&td, 0, needle);
  }
  if (td == nullptr || td->code < 1 || td->code > 30) {
    DbgPrintf("a needle whose type is no number");
    return false;
  }
  *at = static_cast<uInt8*>(data) + offset;
  *type = td->code;
  return true;
}

int32 CurrentNeedle(ObjHeap heap, ObjID obj) {
  const int32 n = int32(PanelObj<SlideObject>(heap, obj)->needleIndex), count = SlideNeedleCount(heap, obj);
  return n >= 0 && n < count ? n : 0;
}

// Stores a new needle value when its bytes differ: 1 then (the range checked), else 0.
int32 StoreNeedle(ObjHeap heap, ObjID obj, uInt8* at, const uInt8* value, int32 type) {
  const int32 size = NumTypeSize(type);
  if (size <= 0 || std::memcmp(at, value, size_t(size)) == 0) return 0;
  std::memcpy(at, value, size_t(size));
  (void)CheckDataRange(heap, obj);
  return 1;
}

// The marker records the map's array holds whole (its count word checked against the handle);
// null, with *count 0, when there are none or the count runs past the array.
ScaleMarker* MarkerRecords(const ScaleMap* m, int32* count) {
  *count = 0;
  if (m->markers == nullptr || *m->markers == nullptr || DZGetHandleSize(m->markers) < 4) return nullptr;
  int32 n;
  std::memcpy(&n, *m->markers, 4);
  const int32 room = (DZGetHandleSize(m->markers) - 4) / int32(sizeof(ScaleMarker));
  if (n < 0 || n > room) {
    DbgPrintf("scale markers: count %ld past an array of %ld", long(n), long(room));
    return nullptr;
  }
  *count = n;
  return reinterpret_cast<ScaleMarker*>(*m->markers + 4);
}

}  // namespace

extern "C" {

int32 SlideTrackToValue(ObjHeap heap, ObjID slide, ObjPathFrame* frame, ObjReply* reply, void* data) {
  if (reply == nullptr || !ObjIDInUse(heap, slide, int32(sizeof(SlideObject)))) return 0;
  if (IsKindOfClass(heap, slide, kClassKnob)) return KnobTrackToValue(heap, slide, frame, reply, data);
  if (!Pressing(reply)) return 0;
  const int32 o = CurrentNeedle(heap, slide);
  if (reply->partId == kPartFrame || reply->partId == kPartSlideFill) {
    const ObjID needle = OFindPart(heap, slide, kPartNeedle, o);
    if (needle == 0) return 0;
    if (frame != nullptr) {
      const ObjID parts = PanelObj<DataDisplayObject>(heap, slide)->parts;
      frame->index = uInt32(OListFind(heap, parts, needle));
      frame[1].object = needle;
    }
    reply->partId = kPartNeedle;
    reply->ordinal = o;
  }
  if (reply->partId != kPartNeedle) return 0;
  const ObjID scale = OFindPart(heap, slide, kPartScale, 0);
  if (scale == 0 || ScaleMapOf(heap, scale) == nullptr) return 0;
  uInt8* at = nullptr;
  int32 type = 0;
  if (!NeedleValue(heap, slide, data, o, &at, &type)) return 0;
  Point p;
  std::memcpy(&p, &reply->key.event.data[0], 4);
  int16 pixel = (ObjHdr(heap, slide)->flags & kObjSlideHorizontal) ? p.h : p.v;
  uInt8 value[16] = {};
  MapPixelToValueClamped(heap, PanelObj<ScaleObject>(heap, scale)->mapOffset, type, &pixel, value);
  return StoreNeedle(heap, slide, at, value, type);
}

int32 KnobTrackToValue(ObjHeap heap, ObjID knob, ObjPathFrame*, ObjReply* reply, void* data) {
  if (reply == nullptr || !ObjIDInUse(heap, knob, int32(sizeof(SlideObject)))) return 0;
  const int32 id = reply->partId;
  if (id != kPartNeedle && id != kPartFrame && id != kPartSlideFill) return 0;
  const int32 o = CurrentNeedle(heap, knob);
  const ObjID scale = OFindPart(heap, knob, kPartScale, 0), needle = OFindPart(heap, knob, kPartNeedle, o);
  if (scale == 0 || needle == 0 || ScaleMapOf(heap, scale) == nullptr || !Pressing(reply)) return 0;
  uInt8* at = nullptr;
  int32 type = 0;
  if (!NeedleValue(heap, knob, data, o, &at, &type)) return 0;
  const uInt32 map = PanelObj<ScaleObject>(heap, scale)->mapOffset;
  const bool press = reply->key.event.code == weMouseDown;
  if (press) {
    const PanelObjHeader* n = ObjHdr(heap, needle);
    const Point tip{(n->flags & kNeedleTipBottom) ? n->bounds.bottom : n->bounds.top,
                    (n->flags & kNeedleTipLeft) ? n->bounds.left : n->bounds.right};
    PointToAngle(heap, map, tip, &gKnobLastAngle);
  }
  Point p;
  std::memcpy(&p, &reply->key.event.data[0], 4);
  double a = 0;
  PointToAngle(heap, map, p, &a);
  if ((ObjHdr(heap, knob)->flags & kKnobJumps) == 0) {
    if (press) gKnobGrabOffset = a - gKnobLastAngle;
    a -= gKnobGrabOffset;
    if (a < 0) a += kTwoPi;
    else if (a > kTwoPi) a -= kTwoPi;
  }
  if (a == gKnobLastAngle) return 0;
  gKnobLastAngle = a;
  uInt8 value[16] = {};
  AngleToValue(heap, map, type, a, value);
  return StoreNeedle(heap, knob, at, value, type);
}

ScaleMarker* GetScaleMarkerData(ObjHeap heap, ObjID scale, int32 which) {
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return nullptr;
  if (which == 0 || which == 1) {
    DbgPrintf("asking for data for min or max(%ld)", long(which));
    if ((ObjHdr(heap, scale)->flags & 0x40000) == 0) {
      (void)MG_FAILURE("GetScaleMarkerData: an end asked of a scale without end markers");
      return nullptr;
    }
  }
  int32 n;
  ScaleMarker* records = MarkerRecords(m, &n);
  const int32 k = which == 0 ? n - 1 : which == 1 ? 0 : which - 2;
  if (records == nullptr || which < 0 || k < 0 || k >= n) return nullptr;
  return records + k;
}

int32 SortNewScaleMarker(ScaleMap* map, int32 which) {
  int32 n;
  ScaleMarker* r = MarkerRecords(map, &n);
  int32 k = which - 2;
  if (r == nullptr || n < 2 || k < 0 || k >= n) return which;
  while (k < n - 1 && r[k].value > r[k + 1].value) {
    std::swap(r[k], r[k + 1]);
    ++k;
  }
  while (k > 0 && r[k - 1].value > r[k].value) {
    std::swap(r[k - 1], r[k]);
    --k;
  }
  return k + 2;
}

}  // extern "C"
