// Scale map access and the display-scale look-up.
#include "scale.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "blink.h"
#include "cmenu.h"
#include "colorramp.h"
#include "copy.h"
#include "ctrlop.h"
#include "fppopup.h"
#include "fpselect.h"
#include "keytrans.h"
#include "listmenu.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "panel2.h"
#include "setstate.h"
#include "support2.h"
#include "textmgr.h"
#include "transact.h"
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

// The pointer leads straight into the data space's block, so it holds only until that handle moves
// or is resized; fetch it again after a call that may do so, as DragScaleValue does. Offset 0
// means the scale has no map yet. Callers get null for a dead scale, a missing data space or an
// offset that does not leave room for a whole map.
ScaleMap* ScaleMapOf(ObjHeap heap, ObjID scale) {
  if (!ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return nullptr;
  const uInt32 off = PanelObj<ScaleObject>(heap, scale)->mapOffset;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || off == 0) return nullptr;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  // The size is tested first because the subtraction is unsigned: in a data space smaller than one
  // map it would wrap to a huge number and let a bad offset through.
  if (size < sizeof(ScaleMap) || off > size - sizeof(ScaleMap)) {
    DbgPrintf("ScaleMapOf: map at %lu outside the data space (%lu bytes)", (unsigned long)off, (unsigned long)size);
    return nullptr;
  }
  return reinterpret_cast<ScaleMap*>(*ds + off);
}

// Each output pointer may be null when the caller does not want that limit. With no scale part or
// no map the outputs are left untouched and the result is 0, which is also a valid answer, so a
// caller that must tell the two apart has to preset its variables.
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
  // The result is 1 when values grow leftward on a horizontal scale or downward on a vertical one.
  // A vertical scale with pixels 100 to 10 and values 0 to 10 has agree false and horizontal
  // false, giving 0; with pixels 10 to 100 agree is true and the result is 1.
  const bool agree = (m->firstPixel < m->lastPixel) == (m->firstValue < m->lastValue);
  const bool horizontal = (ObjHdr(heap, scale)->flags & kScaleHorizontal) != 0;
  return agree != horizontal ? 1 : 0;
}

// Starts from a part, steps up to its owner and down again through the owner's first value display
// to that display's item texts. A result of 0 covers each way this can stop: a dead object, an
// owner that is neither slide nor colour ramp, the flag not set, or a missing part.
// GetScaleTextLabels builds on this to decide whether a scale shows texts or numbers.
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
  // The map is copied out rather than pointed to, so the arc calculations can go on calling
  // conversions without holding an address inside the data space.
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr) return false;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  if (size < sizeof(ScaleMap) || off > size - sizeof(ScaleMap)) return false;
  std::memcpy(m, *ds + off, sizeof *m);
  return true;
}

// The value measure S of the arc and the position P of x on it.
double ArcMeasure(const ScaleMap& m) {
  // A map of kind 0 is linear and measured by difference; otherwise the measure is in decades.
  // Ends 1 and 1000 give log10(1000) = 3. Ends that have no logarithm yield a value that is not
  // finite, which the callers test for.
  return m.kind == 0 ? m.lastValue - m.firstValue : std::log10(m.lastValue / m.firstValue);
}
// Counted in the same unit as ArcMeasure, so the quotient of the two is the fraction of the arc
// covered: on a logarithmic 1 to 1000 scale, 10 lies at 1 of 3.
double ArcPosition(const ScaleMap& m, double x) {
  return m.kind == 0 ? x - m.firstValue : std::log10(x / m.firstValue);
}

}  // namespace

extern "C" {

// Finds where a value sits on a rotary scale; AngleToValue goes the other way. Values outside the
// range are pinned to the nearer end, and radius 0 stands for the map's own radius. If the map
// cannot be read, *point is not written.
void ValueToArcPoint(ObjHeap heap, uInt32 mapOffset, int32 typeCode, int32 radius, const void* value, Point* point) {
  ScaleMap m;
  if (!MapAt(heap, mapOffset, &m)) return;
  double x = 0;
  NumConvert(typeCode & ~0x10, value, 10, &x);
  // The ends may run in either direction, so they are ordered before clamping; comparing with
  // firstValue and lastValue directly would fail on a scale whose first value is the larger.
  const double lo = std::fmin(m.firstValue, m.lastValue), hi = std::fmax(m.firstValue, m.lastValue);
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  const double r = radius != 0 ? radius : m.radius;
  const double s = ArcMeasure(m);
  // Angles are in radians, counterclockwise from the right, and fall as the value moves from the
  // first end to the last, so the scale runs clockwise on the screen. On a linear 0 to 10 map the
  // value 5 gives startAngle minus half of angleSpan.
  double angle = m.startAngle;
  // Equal ends leave no measure to divide by: the value sits at the arc's start.
  if (s != 0 && std::isfinite(s)) angle = m.startAngle - (m.angleSpan / s) * ArcPosition(m, x);
  // A NaN value passes both clamps, since comparisons with NaN are false, and a logarithm may fail
  // as well. Falling back to the start angle keeps a non-finite number out of the int16
  // conversions below.
  if (!std::isfinite(angle)) angle = m.startAngle;
  point->h = int16(std::trunc(r * std::cos(angle) + m.centreH + 0.5));
  // Screen rows grow downward while the sine grows upward, hence the subtraction here and the
  // addition for the column. Adding 0.5 before truncation rounds a positive coordinate to the
  // nearest pixel.
  point->v = int16(std::trunc(m.centreV - r * std::sin(angle) + 0.5));
}

// Gives the direction from the arc's centre to the point, regardless of distance. The centre
// itself has no direction and answers 0. *angle stays as the caller set it when the map cannot be
// read.
void PointToAngle(ObjHeap heap, uInt32 mapOffset, Point point, double* angle) {
  ScaleMap m;
  if (!MapAt(heap, mapOffset, &m)) return;
  if (point.v == m.centreV && point.h == m.centreH) {
    *angle = 0;
    return;
  }
  // The vertical difference is taken as centre minus point so that up is positive. A point
  // straight above the centre gives a quarter turn; one straight below gives minus a quarter turn
  // from atan2, which becomes three quarters after the next line.
  double a = std::atan2(double(m.centreV - point.v), double(point.h - m.centreH));
  if (a < 0) a += kTwoPi;
  *angle = a;
}

// Turns an angle into a value, splitting the part of the circle that the scale does not cover
// between its two ends. The angle is expected in the form PointToAngle delivers, 0 up to a full
// turn. Without a readable map *value is not written.
void AngleToValue(ObjHeap heap, uInt32 mapOffset, int32 typeCode, double angle, void* value) {
  ScaleMap m;
  if (!MapAt(heap, mapOffset, &m)) return;
  const double w = m.angleSpan, a0 = m.startAngle;
  const double gap = kTwoPi - w;
  // d is the counterclockwise distance from the start of the scale. The scale itself runs
  // clockwise, so going this way crosses the uncovered gap first and then reaches the last end.
  double d = angle - a0;
  if (d < 0) d += kTwoPi;
  double v;
  const double s = ArcMeasure(m);
  // The near half of the gap belongs to the first value and the far half to the last. With a span
  // of 270 degrees the gap is 90: d = 30 gives the first value, d = 60 the last, and from 90 on
  // the angle lies on the arc. A range without a usable measure also answers the first value,
  // because no fraction of it can be formed.
  if (d < gap / 2 || s == 0 || !std::isfinite(s)) {
    v = m.firstValue;
  } else if (d < gap) {
    v = m.lastValue;
  } else {
    double alpha = angle;
    // Bringing the angle to the start angle or below makes a0 - alpha the clockwise distance along
    // the arc. With a start of 225 degrees and a span of 270, an angle of 337.5 becomes -22.5, so
    // the distance is 247.5 and t is 11/12 of the measure.
    if (a0 < alpha) alpha -= kTwoPi;
    const double t = (a0 - alpha) / w * s;
    // The logarithmic case adds in decades and converts back: a first value of 1 and t = 1.5 give
    // 10 to the power 1.5, about 31.6.
    v = m.kind == 0 ? m.firstValue + t : std::pow(10.0, std::log10(m.firstValue) + t);
  }
  NumConvert(10, &v, typeCode & ~0x10, value);
}

}  // extern "C"

// Quadrants are numbered counterclockwise from the upper right, a smaller v being higher on the
// screen. Points on an axis get a fixed side: straight above is 1, straight left is 2, while
// straight right, straight below and the centre itself are 4.
extern "C" int16 PtQuadrant(Point p, Point centre) {
  if (p.h < centre.h) return p.v <= centre.v ? 2 : 3;
  return p.v < centre.v ? 1 : 4;
}

namespace {

constexpr double kDegreesPerRadian = 57.2957795;

bool Shown(ObjHeap heap, ObjID part) {
  return part != 0 && ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))) &&
         (ObjHdr(heap, part)->flags & kObjHidden) == 0;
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
  // Zero means nothing to report. HitTestTickProc, run by the same walk, returns a non-zero word
  // for the position it finds.
  return 0;
}

}  // namespace

// Draws the parts that have one fixed place first, then the ticks and labels through the tick
// walk. When data is given, it holds the id of a multi-label object whose texts take the place of
// the numbers; a null, zero or dead id leaves the labels numeric.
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
  // Runs from the end of the list to its start, so earlier entries are painted over later ones.
  // ScaleOEventMethod walks the list forward, which means the part painted on top is asked first;
  // keep the two directions opposite.
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!Shown(heap, part)) continue;
    switch (ObjHdr(heap, part)->partId) {
      // Tick and label parts are left to ComputeScaleTicks at the end, which places them position
      // by position. The major tick is remembered because its picture and colour decide on the rim
      // below; a hidden one was skipped above, so it brings no rim.
      case kPartMajorTick: major = part; break;
      case kPartMinorTick:
      case kPartTickScale: break;
      case kPartColorRamp:
        if (WRectVisible(&ObjHdr(heap, part)->bounds)) (void)DrawColorRamp(heap, scale, part);
        break;
      case kPartLowColorBox:
      case kPartHighColorBox: {
        void* word = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, scale, part, 0, nullptr))));
        (void)ODraw(heap, part, word, 0, kDrawNormal);
        break;
      }
      default: (void)ODraw(heap, part, nullptr, 0, kDrawNormal); break;
    }
  }
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  const ScaleMap* m = ScaleMapOf(heap, scale);
  // A rotary scale with end ticks gets an arc drawn along its rim, but just for two of the
  // built-in tick pictures. The finite tests come before the angles are turned into integers.
  if (m != nullptr && (flags & kScaleRotary) && (flags & kScaleEndTicks) && major != 0) {
    const int32 code = PictRefToBuiltinId(int32(PanelObj<CosmeticObject>(heap, major)->picture));
    if ((code == 232 || code == 233) && std::isfinite(m->startAngle) && std::isfinite(m->angleSpan)) {
      // The square around the full circle; the arc call gets it with whole degrees. Subtracting
      // from 90 changes an angle counted counterclockwise from the right into one counted
      // clockwise from straight up: a start of 225 degrees becomes -135, the lower left in both.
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

constexpr uInt32 kKnobJumps = 0x1000000;                                    // knob: the needle jumps to the pointer
constexpr uInt32 kNeedleTipLeft = 0x2000000, kNeedleTipBottom = 0x1000000;  // needle part: its tip corner

// The knob's drag: the needle's angle at the last step and the grab offset of the press.
double gKnobLastAngle = 0, gKnobGrabOffset = 0;

// A mouse-up is not among these, so releasing the button changes no needle: the value stays as the
// last press, move or idle step left it.
bool Pressing(const ObjReply* reply) {
  const int32 e = reply->key.event.code;
  return e == weMouseDown || e == weMouseMove || e == weMouseIdle;
}

// The current needle's value: its address inside data and its numeric type code; false (a debug
// line) for a type that is no number or a needle the type does not have.
bool NeedleValue(ObjHeap heap, ObjID obj, void* data, int32 needle, uInt8** at, int32* type) {
  // With one needle the data is a plain number at offset 0, and the needle index plays no part.
  // With several the data is a cluster holding one number per needle. The caller may use *at and
  // *type only after a true result.
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  if (td == nullptr || data == nullptr) return false;
  int32 offset = 0;
  if (td->code == kTDCluster) {
    if (needle < 0 || needle >= SlideNeedleCount(heap, obj)) return false;
    // The descriptor goes in by address and comes back as that of the element, which is why it is
    // tested for null again below and why its code is then the needle's numeric type.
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

// A stored index that no longer matches the number of needles falls back to needle 0, so tracking
// has a valid needle number even after needles were removed.
int32 CurrentNeedle(ObjHeap heap, ObjID obj) {
  const int32 n = int32(PanelObj<SlideObject>(heap, obj)->needleIndex), count = SlideNeedleCount(heap, obj);
  return n >= 0 && n < count ? n : 0;
}

// Stores a new needle value when its bytes differ: 1 then (the range checked), else 0.
int32 StoreNeedle(ObjHeap heap, ObjID obj, uInt8* at, const uInt8* value, int32 type) {
  // Values are compared as raw bytes of the needle's type, so a pointer move that leads to the
  // same stored number reports no change. The range check follows the copy because it is given the
  // object, not the value.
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
  // The array is an int32 count followed by the records from byte 4. Fewer than 4 bytes cannot
  // even hold the count.
  if (m->markers == nullptr || *m->markers == nullptr || DZGetHandleSize(m->markers) < 4) return nullptr;
  int32 n;
  std::memcpy(&n, *m->markers, 4);
  const int32 room = (DZGetHandleSize(m->markers) - 4) / int32(sizeof(ScaleMarker));
  if (n < 0 || n > room) {
    DbgPrintf("scale markers: count %ld past an array of %ld", long(n), long(room));
    return nullptr;
  }
  *count = n;
  // An empty but valid array gives a non-null pointer with a count of 0, unlike a missing or
  // damaged one. Callers that read a record therefore test the count too. The pointer is good
  // until the array is resized.
  return reinterpret_cast<ScaleMarker*>(*m->markers + 4);
}

}  // namespace

extern "C" {

// Moves the current needle to the pointer while the button is down. Knobs go to their own method
// because they track by angle. The result is 1 when the stored value changed, and 0 for each
// refusal as well as for an unchanged value.
int32 SlideTrackToValue(ObjHeap heap, ObjID slide, ObjPathFrame* frame, ObjReply* reply, void* data) {
  if (reply == nullptr || !ObjIDInUse(heap, slide, int32(sizeof(SlideObject)))) return 0;
  if (IsKindOfClass(heap, slide, kClassKnob)) return KnobTrackToValue(heap, slide, frame, reply, data);
  if (!Pressing(reply)) return 0;
  const int32 o = CurrentNeedle(heap, slide);
  // A press on the frame or the fill counts as a press on the current needle. The path is
  // rewritten to name the needle and the reply its part id and ordinal, so the caller sees the
  // needle as the part being tracked.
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
  // Only the coordinate along the slide matters, so the pointer may stray sideways during the
  // drag.
  int16 pixel = (ObjHdr(heap, slide)->flags & kObjSlideHorizontal) ? p.h : p.v;
  uInt8 value[16] = {};
  // The clamped conversion writes in the needle's own numeric type, so the result can be compared
  // and copied without another conversion; the zeroed buffer is large enough to hold 16 bytes.
  MapPixelToValueClamped(heap, PanelObj<ScaleObject>(heap, scale)->mapOffset, type, &pixel, value);
  return StoreNeedle(heap, slide, at, value, type);
}

// Works in angles: the press notes where the needle points, and each later step turns the
// pointer's angle into a value. The two globals carry that state between calls, so a weMouseDown
// has to come before the moves that belong to it.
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
    // The needle's present angle is read from its drawn rectangle: the two flags tell which corner
    // of the bounds is the tip, with top right when neither is set.
    const PanelObjHeader* n = ObjHdr(heap, needle);
    const Point tip{(n->flags & kNeedleTipBottom) ? n->bounds.bottom : n->bounds.top,
                    (n->flags & kNeedleTipLeft) ? n->bounds.left : n->bounds.right};
    PointToAngle(heap, map, tip, &gKnobLastAngle);
  }
  Point p;
  std::memcpy(&p, &reply->key.event.data[0], 4);
  double a = 0;
  PointToAngle(heap, map, p, &a);
  // Without the jump flag the needle keeps its distance from the pointer. If it stands at 90
  // degrees and is grabbed at 120, the offset is 30, and moving the pointer to 130 brings the
  // needle to 100 instead of under the pointer.
  if ((ObjHdr(heap, knob)->flags & kKnobJumps) == 0) {
    if (press) gKnobGrabOffset = a - gKnobLastAngle;
    a -= gKnobGrabOffset;
    // Taking off the offset can leave the circle's range. A needle at 350 degrees grabbed at 10
    // has offset -340; a pointer at 30 then gives 370, which comes back to 10.
    if (a < 0) a += kTwoPi;
    else if (a > kTwoPi) a -= kTwoPi;
  }
  if (a == gKnobLastAngle) return 0;
  gKnobLastAngle = a;
  uInt8 value[16] = {};
  AngleToValue(heap, map, type, a, value);
  return StoreNeedle(heap, knob, at, value, type);
}

// Markers go by number: 0 is the last record, 1 the first, and from 2 on the record at number
// minus 2. With five records, 0 gives index 4, 1 and 2 both give index 0, and 3 gives index 1.
// Null is returned for negative numbers and for those past the array; the pointer must not be kept
// across a resize.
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

// Puts one marker back in order after its value changed or it was appended, and returns its new
// number. The other markers must already be sorted, since it is moved only by swaps with its
// neighbours. Values 1, 5, 3 with marker 4 (index 2) become 1, 3, 5 and the answer is 3. Equal
// values are not swapped, and numbers 0 and 1 come back unchanged.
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

// ---- Operating a scale: hit test, events, commands, style ----

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32 kStyleHidden = 6;
constexpr uInt32 kStyleBits =
    kScaleEndLabels | kScaleEndTicks | kScaleInteriorLabels | kScaleInteriorTicks | kScaleMinorTicks;
// Cursors of a tick that can be dragged: around a knob, along a horizontal or vertical scale.
constexpr int32 kCursorRotary = 64, kCursorHorizontal = 46, kCursorVertical = 47;
constexpr ResType kTagScale = MakeResType("SCLE");
// Pop-up items (their texts' numbers are their commands) and the menus the scale serves.
constexpr int32 kItemRamp = 171, kItemInterpolate = 184, kItemSpacing = 266, kItemAddMarker = 267,
                kItemDeleteMarker = 268, kItemMarkerColor = 269;
constexpr int32 kMenuMarkerSpacing = 98, kMenuStyle = 69, kMenuMapping = 59;
constexpr RGBColor kMarkerColorSecond = 0xEF4BF;
constexpr uInt32 kMarkerColorOptions = 0x8900;
constexpr int32 kMarkerColorDepth = 8;
constexpr uInt32 kModScale = kModPanelValue;

ScaleObject* Obj(ObjHeap heap, ObjID scale) { return PanelObj<ScaleObject>(heap, scale); }
uInt32 Flags(ObjHeap heap, ObjID scale) { return ObjHdr(heap, scale)->flags; }
bool Live(ObjHeap heap, ObjID scale) { return scale != 0 && ObjIDInUse(heap, scale, int32(sizeof(ScaleObject))); }
// The words36 array packs several things: the tick rectangle in its first words, the major tick
// count in 5, the tick whose label is being edited in 6, where -1 means none, and the label format
// in 7. These small accessors keep the index numbers in one place.
int16 EditedLabel(ObjHeap heap, ObjID scale) { return Obj(heap, scale)->words36[6]; }
void SetEditedLabel(ObjHeap heap, ObjID scale, int32 tick) { Obj(heap, scale)->words36[6] = int16(tick); }
int16 MajorTickCount(ObjHeap heap, ObjID scale) { return Obj(heap, scale)->words36[5]; }
int16 LabelFormat(ObjHeap heap, ObjID scale) { return Obj(heap, scale)->words36[7]; }
Rect TickBounds(ObjHeap heap, ObjID scale) {
  Rect r;
  std::memcpy(&r, &Obj(heap, scale)->words36[0], sizeof r);
  return r;
}
ObjID PartsOf(ObjHeap heap, ObjID scale) {
  const ObjID parts = Obj(heap, scale)->word24;
  return parts != 0 && ObjIDInUse(heap, parts, 4) ? parts : 0;
}
bool Usable(ObjHeap heap, ObjID part) { return part != 0 && ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))); }

VIRecordHandle HeapVI(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}
void MarkModified(ObjHeap heap, uInt32 kind) {
  if (VIRecordHandle vi = HeapVI(heap)) MarkDocModified(vi, reinterpret_cast<Handle>(heap), kind);
}

// Invalidated, laid out again (the new rectangle invalidated too).
void Relayout(ObjHeap heap, ObjID scale) {
  InvalObjRect(heap, scale);
  (void)RecalcScaleLayout(heap, scale);
  InvalObjRect(heap, scale);
}

// The label's text is being edited: the panel's key focus is the label, or its owner the scale
// editing the label's text.
bool LabelHasFocus(ObjHeap heap, ObjID scale, ObjID label) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->keyFocus == 0) return false;
  if (root->keyFocus == label) return true;
  return root->keyFocus == scale && Usable(heap, label) && ObjGetSize(heap, label) >= int32(sizeof(LabelObject)) &&
         root->focusText != nullptr && root->focusText == PanelObj<LabelObject>(heap, label)->text;
}
// True for the scale itself and for its direct parts. ScaleODoitMethod uses it so that ending an
// operation does not take the key focus from some other object.
bool FocusOnScale(ObjHeap heap, ObjID scale) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->keyFocus == 0) return false;
  if (root->keyFocus == scale) return true;
  return Usable(heap, root->keyFocus) && ObjHdr(heap, root->keyFocus)->owner == scale;
}

// A point travels through the tick walk's plain word argument. This and PointWord copy the bytes
// in opposite directions, so the byte order of the machine does not matter.
Point WordPoint(uInt32 w) {
  Point p;
  std::memcpy(&p, &w, sizeof p);
  return p;
}
uInt32 PointWord(Point p) {
  uInt32 w;
  std::memcpy(&w, &p, sizeof w);
  return w;
}

// A straight scale's thin tick is hit one pixel beyond each end along the scale.
bool TickHolds(ObjHeap heap, ObjID part, Point p, uInt32 scaleFlags) {
  if (!Usable(heap, part)) return false;
  // The rectangle is a copy, so widening it for the test leaves the tick's real bounds alone.
  // Ticks of a rotary scale are tested as they are.
  Rect r = ObjHdr(heap, part)->bounds;
  if ((scaleFlags & kScaleRotary) == 0) {
    if (scaleFlags & kScaleHorizontal) {
      if (r.right - r.left < 3) RectInset(&r, -1, 0);
    } else if (r.bottom - r.top < 3) {
      RectInset(&r, 0, -1);
    }
  }
  return RectHasPoint(p, &r) != 0;
}

}  // namespace

extern "C" {

// Called for one position at a time. The label is asked before the major tick and that before the
// minor one, so the label wins where they overlap.
uInt32 HitTestTickProc(ObjHeap heap, ObjID scale, ScaleTickRec* rec) {
  const Point p = WordPoint(rec->word2);
  const uInt32 flags = Flags(heap, scale);
  int32 id = 0;
  if ((rec->flags & kTickLabel) && Usable(heap, rec->labelPart) &&
      RectHasPoint(p, &ObjHdr(heap, rec->labelPart)->bounds)) {
    id = kPartTickScale;
  } else if ((rec->flags & kTickMark) && TickHolds(heap, rec->majorPart, p, flags)) {
    id = kPartMajorTick;
  } else if ((rec->flags & kTickMinor) && TickHolds(heap, rec->minorPart, p, flags)) {
    id = kPartMinorTick;
  }
  // Both answers fit in one word: the part id in the high half, the tick index in the low half. A
  // non-zero id keeps the word non-zero even for index 0, so a hit on the first position is not
  // mistaken for no hit.
  return id == 0 ? 0 : (uInt32(id) << 16) | (uInt32(rec->index) & 0xFFFF);
}

// Returns the id of the part under the point and its tick in *index, or 0 and -1. The labels must
// be the ones used for drawing, as the walk is given them in both cases.
int32 ScaleHitTest(ObjHeap heap, ObjID scale, Point where, Handle labels, int32* index) {
  if (index != nullptr) *index = -1;
  if (!Live(heap, scale) || ScaleMapOf(heap, scale) == nullptr) return 0;
  const uInt32 hit = ComputeScaleTicks(heap, scale, HitTestTickProc, PointWord(where), 0, 0, 0, labels);
  if (hit == 0) return 0;
  // Going through int16 restores the sign of the index: a low half of 0xFFFF comes back as -1, not
  // 65535.
  if (index != nullptr) *index = int16(hit & 0xFFFF);
  return int32(hit >> 16);
}

// Passes the event to the label part and then bends the answer to the scale's needs. One label
// part stands for the labels of all positions, so the tick number has to be carried beside it, in
// the path frame and in the edited-label word.
int32 ScaleLabelEvent(ObjHeap heap, ObjID scale, ObjID label, int32 tick, ObjEvent* event, ObjPathFrame* frame,
                      ObjReply* reply, Handle labels) {
  const uInt32 mode = event->mode;
  // The label is being edited at another tick. That edit is ended first, and the click counts as a
  // plain hit; starting a new edit at once would reuse the same label part while its old text is
  // still being taken over.
  if ((mode == kObjEventClick || mode == 6) && LabelHasFocus(heap, scale, label) && EditedLabel(heap, scale) != tick) {
    (void)ForceEndKeyFocus(heap);
    SetEditedLabel(heap, scale, -1);
    return kCmdHit;
  }
  int32 r = OEvent(heap, label, event, frame, reply);
  // The frame's index normally set by the label is replaced by the tick number, which
  // ScaleODoitMethod reads back from frame[1].index.
  frame->index = uInt32(tick);
  // A label offers no menu of its own: the scale's opens over it.
  if (r == 11 || (mode == kObjEventPopup && r == kCmdPopup)) r = kCmdHit;
  // The two conditions block different things: an indicator refuses clicks and idle feedback but
  // lets modes 6 and 7 through, while a type definition context refuses those as well. The
  // text-item case is tested earlier, so items can be picked even on an indicator.
  const bool lock = gTypeDefContext != 0, indicator = (Flags(heap, scale) & kObjIndicator) != 0;
  if (labels != nullptr && mode == kObjEventIdle) {
    reply->idle.cursor = 0;
  } else if (labels != nullptr && mode == kObjEventClick && r == kCmdText) {
    // A text item is not edited here: the pointer picks the item under it.
    reply->key.owner = 0;
    reply->key.text = nullptr;
    // The click is turned into a drag command whose mode tells DragScaleValue to report an item
    // number instead of moving a tick. The drag fields lie over the same reply, so they are filled
    // in after the key fields are cleared.
    r = kCmdTrack;
    ScaleDragView(reply)->dragIndex = int16(tick);
    ScaleDragView(reply)->dragMode = kScaleDragTextLabel;
  } else if (((mode == kObjEventClick || mode == kObjEventIdle) && (lock || indicator)) ||
             ((mode == 6 || mode == 7) && lock)) {
    r = kCmdHit;
  }
  // Remembers which tick the edit belongs to. The test at the top compares against it on the next
  // click, and ScaleODoitMethod sets it back to -1 when the operation ends.
  if ((mode & 1) == 0 && r == kCmdText) SetEditedLabel(heap, scale, tick);
  return r;
}

int32 ScaleTickEvent(ObjHeap heap, ObjID scale, ObjID tickPart, int32 tick, ObjEvent* event, ObjPathFrame* frame,
                     ObjReply* reply, Handle labels) {
  const uInt32 mode = event->mode;
  int32 r = OEvent(heap, tickPart, event, frame, reply);
  frame->index = uInt32(tick);
  // Acting on a tick ends the edited-label record, so a later click on a label starts afresh.
  if ((mode & 1) == 0) SetEditedLabel(heap, scale, -1);
  if (mode == kObjEventPopup && r == kCmdPopup) r = kCmdHit;  // a tick offers no menu of its own
  // Minor ticks cannot be dragged: the part's answer goes back without a drag set up and without a
  // special cursor.
  if (ObjHdr(heap, tickPart)->partId == kPartMinorTick) return r;
  const uInt32 flags = Flags(heap, scale);
  const bool lock = gTypeDefContext != 0, indicator = (flags & kObjIndicator) != 0;
  // The drag cursor is offered just where a drag could follow: not over text items, in a type
  // definition context or on an indicator.
  if (r == kCmdIdle && mode == kObjEventIdle && labels == nullptr && !lock && !indicator) {
    reply->idle.cursor = (flags & kScaleRotary)       ? kCursorRotary
                         : (flags & kScaleHorizontal) ? kCursorHorizontal
                                                      : kCursorVertical;
  }
  if (r == kCmdTrack) {
    ObjReplyScaleDrag* drag = ScaleDragView(reply);
    drag->dragIndex = int16(tick);
    // A refused drag becomes a plain hit on the scale, so the caller treats the click as one on
    // the object as a whole.
    if (lock || indicator || (mode == kObjEventClick && labels != nullptr) ||
        (mode == 4 && (flags & kScaleRotary) && (flags & kScaleLooseFit)))
      return kCmdHit;
    drag->dragMode = kScaleDragValue;
    // On a rotary scale the modifier bit asks for steps of an eighth of pi, 22.5 degrees; 0 means
    // the angle is free.
    if (flags & kScaleRotary) drag->angleStep = (event->modifiers & 2) ? kPi / 8 : 0;
  }
  return r;
}

// Finds what an event hit and builds the path to it, one frame for the scale and the next for the
// part. The point is tested against ticks and labels once, up front; the loop then offers the
// event to the parts in list order and stops at the first that answers.
int32 ScaleOEventMethod(ObjHeap heap, ObjID scale, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply) {
  if (!Live(heap, scale) || event == nullptr || frame == nullptr || reply == nullptr) return 0;
  const uInt32 flags = Flags(heap, scale);
  if ((flags & kObjHidden) || !RectHasPoint(event->where, &ObjHdr(heap, scale)->bounds)) return 0;
  if (!PutPathFrame(frame, scale, kTagScale, kPathToPart, 0)) return 0;
  const Handle labels = GetScaleTextLabels(heap, scale);
  int32 tick = -1;
  const int32 hit = ScaleHitTest(heap, scale, event->where, labels, &tick);
  const ObjID parts = PartsOf(heap, scale);
  int32 result = 0;
  for (int32 i = 0, n = OListCount(heap, parts); i < n && result == 0; ++i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!Usable(heap, part)) continue;
    const int16 id = ObjHdr(heap, part)->partId;
    frame->index = uInt32(i);
    // The flag is saved and put back rather than cleared, because this method may itself run
    // inside another object's part message.
    const int32 saved = gInPartMessage;
    gInPartMessage = 1;
    if (id == kPartTickScale) {
      if (hit == kPartTickScale) result = ScaleLabelEvent(heap, scale, part, tick, event, frame + 1, reply, labels);
    } else if (id == kPartMajorTick || id == kPartMinorTick) {
      // Ticks and labels are asked only if the hit test named their kind, since a part's own
      // rectangle does not tell which position was hit.
      if (hit == id) result = ScaleTickEvent(heap, scale, part, tick, event, frame + 1, reply, labels);
    } else {
      result = OEvent(heap, part, event, frame + 1, reply);
      // -2 is no tick number, so a menu opened by one of these parts cannot be taken for a click
      // on a marker: the marker commands want 2 or more, or at least 0 for the colour.
      if (result == kCmdPopup) reply->popup.word36 = -2;
    }
    gInPartMessage = saved;
    if (result != 0 && Usable(heap, part)) {
      reply->partId = ObjHdr(heap, part)->partId;
      reply->ordinal = ObjHdr(heap, part)->ordinal;
    }
  }
  // A pop-up click between the ticks still offers the scale's menu there (Add Marker).
  if (result == 0 && event->mode == kObjEventPopup) result = kCmdHit;
  if (result == kCmdHit) {
    // The event belongs to the scale as a whole, so the path is cut here. Clearing the next
    // frame's kind removes what a part may have written there while it was being asked.
    frame->state = kPathEnd;
    frame->index = 0;
    frame[1].kind = 0;
    if (event->mode == kObjEventPopup && (flags & (kObjIndicator | kObjNoPopup)) == 0) {
      // Carries the tick under the pointer, or -1, to BuildPopup and CarryOut, which need it to
      // know the marker meant.
      reply->popup.word36 = tick;
      reply->popup.kind = kTagScale;
      (void)OPopup(heap, scale, reply);
      result = kCmdPopup;
    }
  }
  if (result == kCmdColor) {
    const int32 id = reply->partId;
    if ((id == kPartColorRamp || id == kPartLowColorBox || id == kPartHighColorBox) &&
        (reply->color.flags & 0x8000) == 0)
      reply->color.flags = 0x100;
  }
  return result;
}

}  // extern "C"

namespace {

// The characters of a label part's text (at most 255), copied out.
int32 LabelChars(ObjHeap heap, ObjID label, uInt8* out) {
  // The text is stored as a 4-byte length and then the characters. The length is cut to what the
  // handle holds and then to 255, so the caller's buffer needs 255 bytes. No closing zero is
  // added, and 0 is returned when there is no text to read.
  if (!Usable(heap, label) || ObjGetSize(heap, label) < int32(sizeof(LabelObject))) return 0;
  TextRecord rec = PanelObj<LabelObject>(heap, label)->text;
  if (rec == nullptr || *rec == nullptr) return 0;
  Handle text = TGetText(rec);
  if (text == nullptr || *text == nullptr || AZGetHandleSize(text) < 4) return 0;
  uInt32 n;
  std::memcpy(&n, *text, 4);
  const uInt32 room = uInt32(AZGetHandleSize(text) - 4);
  if (n > room) n = room;
  if (n > 255) n = 255;
  std::memcpy(out, *text + 4, n);
  return int32(n);
}

// A committed label text: a number sets that end or tick; a text item replaces its string.
uInt32 CommitLabel(ObjHeap heap, ObjID scale, ObjID label, int32 tick, Handle labels) {
  uInt8 chars[256];
  const int32 n = LabelChars(heap, label, chars);
  uInt32 r = 0;
  if (labels == nullptr) {
    double v = 0;
    // Text that does not read as a number sets nothing, but the scale is still invalidated below,
    // so the rejected text gives way to the real value.
    if (TextToNumeric(chars, n, kTDDbl, &v, LabelFormat(heap, scale), 0, nullptr) != 0) {
      // The setter redraws the scale: the edit's text record must not be the focus meanwhile.
      ObjHeapHdrExtension* root = HeapRoot(heap);
      const ObjID focus = root->keyFocus;
      root->keyFocus = 0;
      r |= SetScaleValue(heap, scale, tick, v, nullptr);
      // The root is fetched again instead of reusing the pointer, because setting the value may
      // have moved the heap's contents.
      HeapRoot(heap)->keyFocus = focus;
    }
    InvalObjRect(heap, scale);
  } else {
    // Tick 0 means the last position. With four major ticks it gives item 3, tick 1 gives item 0
    // and tick 2 item 1. A count of 0 gives -1, which is skipped below.
    const int32 index = (tick == 0 ? MajorTickCount(heap, scale) : tick) - 1;
    uInt8 s[256];
    // The string list takes a length byte followed by the characters; LabelChars returns at most
    // 255, so the length fits and so does the buffer.
    s[0] = uInt8(n);
    std::memcpy(s + 1, chars, size_t(n));
    if (index >= 0 && StrListSet(labels, s, index) != kNoErr) r |= kResNoMemory;
  }
  return r;
}

}  // namespace

extern "C" {

// Carries out the command that ScaleOEventMethod answered, along the path it built. A path that
// ends here concerns the scale's own menu; otherwise the command goes to the part, and tick drags
// and finished label edits are handled by the scale. Everything after the two branches runs for
// both and tidies up once the operation no longer asks to go on.
uInt32 ScaleODoitMethod(ObjHeap heap, ObjID scale, ObjPathFrame* frame, int32 command, ObjReply* reply) {
  if (!Live(heap, scale) || frame == nullptr || reply == nullptr) return 0;
  uInt32 r = 0;
  if (frame->state != kPathToPart) {
    if (frame->state == kPathEnd && command == kCmdPopup) {
      r = uInt32(OPopup(heap, scale, reply));
      if ((r & kResGoOn) && OMakePartReply(heap, scale, frame, reply) != 0) r &= ~uInt32(kResGoOn);
    }
    r = uInt32(DDOCheckReplyScale(heap, scale, 0, reply->partId, int32(r)));
  } else {
    const ObjID parts = PartsOf(heap, scale);
    const ObjID part = OListAt(heap, parts, int32(frame->index));
    if (!Usable(heap, part)) return 0;
    const int16 id = ObjHdr(heap, part)->partId;
    const int32 tick = int32(frame[1].index);
    const Handle labels = GetScaleTextLabels(heap, scale);
    const int32 saved = gInPartMessage;
    gInPartMessage = 1;
    if (id == kPartTickScale) {
      const bool key = reply->key.event.code == weKey || reply->key.event.code == weKeyRepeat;
      if (command == kCmdTrack) {
        r = DragScaleValue(heap, scale, reply);
      } else if (command == kCmdText && key && labels == nullptr &&
                 NumTextIsValid(reply, kTDDbl, LabelFormat(heap, scale)) == 0) {
        // This early return has to restore the flag itself, and it leaves before the clean-up at
        // the end, which would drop the key focus and with it the open edit.
        gInPartMessage = saved;
        return kResGoOn;  // the edit stays open
      } else {
        r = uInt32(ODoit(heap, part, frame + 1, command, reply));
        if (r & kResTextChanged) {
          r |= CommitLabel(heap, scale, part, tick, labels);
          // A new end value leaves the colour markers spread over the old range, so they are
          // stretched to the new one.
          if ((r & kResItemAdded) && (Flags(heap, scale) & kScaleColorMarkers)) RescaleScaleMarkers(heap, scale);
        } else {
          // While the text is unchanged the label's own wish for a new layout is dropped, since
          // nothing about the scale has changed.
          r &= ~uInt32(kResRelayout);
        }
      }
    } else if (id == kPartMajorTick || id == kPartMinorTick) {
      r = command == kCmdTrack ? DragScaleValue(heap, scale, reply)
                               : uInt32(ODoit(heap, part, frame + 1, command, reply));
    } else {
      r = uInt32(ODoit(heap, part, frame + 1, command, reply));
      if (command == kCmdColor && (id == kPartLowColorBox || id == kPartHighColorBox) && (reply->color.flags & 0x10000))
        r |= kResItemAdded;
    }
    gInPartMessage = saved;
    // The command may have removed the scale, so it is looked up again before its header is
    // touched.
    if (!Live(heap, scale)) return r;
    if (Usable(heap, part)) {
      reply->partId = ObjHdr(heap, part)->partId;
      reply->ordinal = ObjHdr(heap, part)->ordinal;
    }
    r = uInt32(DDOCheckReplyScale(heap, scale, 0, reply->partId, int32(r)));
    if (r & kResColors) {
      (void)OSetColors(heap, scale, reply->partId, reply->ordinal, reply->color.foreground, reply->color.background,
                       reply->color.flags);
      // Ticks and labels are drawn by the walk at many positions, so a new colour needs the whole
      // scale redrawn, not just the one part's rectangle.
      if (id == kPartTickScale || id == kPartMajorTick || id == kPartMinorTick) InvalObjRect(heap, scale);
    }
  }
  if (command == 28 && r == 0) {
    (void)OSetBounds(heap, scale, nullptr, 0);
    (void)SetScaleValue(heap, scale, -2, 0, nullptr);
    r = kResRelayout;
  }
  // Without kResGoOn the operation is over: no label counts as edited, and the key focus is
  // dropped if it was on the scale or one of its parts.
  if (!(r & kResGoOn)) {
    SetEditedLabel(heap, scale, -1);
    if (FocusOnScale(heap, scale)) {
      HeapRoot(heap)->keyFocus = 0;
      HeapRoot(heap)->focusText = nullptr;
    }
  }
  if (r & kResRelayout) Relayout(heap, scale);
  return r;
}

// Handles messages sent to the current selection. A scale that is not selected passes them to its
// parts; a selected one acts on sub-message 12, which either copies it, when words[6] names a
// destination heap, or moves it. Here words[0] is the container, words[2] the transfer bits and
// words[3] the offset.
uInt32 ScaleOSelMsgMethod(ObjHeap heap, ObjID scale, int32 sub, ObjReply* record) {
  if (!Live(heap, scale) || record == nullptr) return 0;
  const bool selected = IsSelected(heap, scale) != 0;
  if (!selected || (sub == 32 && record->words[0] != 0)) {
    // The ids are copied out first because a message may change the part list while it is being
    // worked through; parts that are gone by their turn are skipped.
    std::vector<ObjID> parts;
    const ObjID list = PartsOf(heap, scale);
    for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) parts.push_back(OListAt(heap, list, i));
    // The record is shared by the whole selection, so the bit added for the parts must not reach
    // the next object.
    const uInt32 savedWord = record->words[0];
    if (selected) record->words[0] |= 0x10;
    uInt32 r = 0;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      if (!Usable(heap, *it)) continue;
      const uInt32 one = uInt32(OSelect(heap, *it, sub, record));
      r |= uInt32(DDOCheckReplyScale(heap, scale, 0, record->partId, int32(one)));
    }
    record->words[0] = savedWord;
    return r;
  }
  uInt32 r = 0;
  // The link field shows whether this scale was dealt with: a copy leaves its id there and a move
  // sets the scale's own id. Without the test an object reached twice would be moved or copied
  // twice.
  if (sub == 12 && ObjBlockOf(heap, scale)->link == 0) {
    const uInt32 flags = Flags(heap, scale);
    const ObjID owner = ObjHdr(heap, scale)->owner;
    ObjID container = record->words[0];
    const uInt32 transfer = record->words[2], offset = record->words[3];
    ObjHeap dst = reinterpret_cast<ObjHeap>(uintptr_t(record->words[6]));
    if (dst != nullptr) {
      if (!(flags & kObjNotOnPanelYet) || (transfer & 0x100000)) {
        // With no container named, the copy goes beside the original. A data controller is stepped
        // over, because what is wanted is the object holding it.
        if (container == 0) {
          container = owner;
          if (Usable(heap, owner) && IsKindOfClass(heap, owner, kClassFPDataController))
            container = ObjHdr(heap, owner)->owner;
        }
        if (OCopy(heap, scale, dst, offset, dst != heap ? kCopyToOtherPanel : 0) != 0) return kResNoMemory;
        const ObjID copy = ObjBlockOf(heap, scale)->link;
        if (copy == 0 || !Usable(dst, copy)) return kResNoMemory;
        // Only a front panel takes objects; a copy bound for a control stays free.
        if (Usable(dst, container) && IsKindOfClass(dst, container, kClassFrontPanel))
          (void)OAddObject(dst, container, copy, kOListAppend);
        InvalObjRect(dst, copy);
        if (dst == heap) {
          // Within one panel the copy takes the original's place in the selection, so the copy is
          // what stays selected. In another panel it is added to that panel's selection.
          const ObjID sel = HeapRoot(heap)->selection;
          const int32 at = OListFind(heap, sel, scale);
          if (at >= 0) PanelObj<ObjList>(heap, sel)->entries[at] = copy;
          else r |= AddToSelection(dst, copy);
        } else {
          r |= AddToSelection(dst, copy);
        }
        r |= kResBounds;
        MarkModified(dst, kModNewObject);
      }
    } else {
      // The old place is invalidated before the move and the new one after it; with one of them
      // missing, a stale image or a gap would stay on the screen.
      InvalObjRect(heap, scale);
      const bool stays = (flags & kObjNotOnPanelYet) || (Usable(heap, owner) && Usable(heap, container) &&
                                                         IsKindOfClass(heap, owner, kClassFPDataController) &&
                                                         IsKindOfClass(heap, container, kClassFrontPanel));
      if (container != 0 && container != owner && !stays) {
        if (!Usable(heap, container) || !IsKindOfClass(heap, container, kClassFrontPanel) ||
            OAddObject(heap, container, scale, kOListAppend) == 0) {
          WBeep();
          return 0;
        }
      }
      const ObjID where = container != 0 ? container : owner;
      // Inside an array or a refnum the offset is not applied.
      if (!Usable(heap, where) ||
          (!IsKindOfClass(heap, where, kClassArray) && !IsKindOfClass(heap, where, kClassRefNum))) {
        (void)OOffset(heap, scale, offset);
        InvalObjRect(heap, scale);
      }
      ObjBlockOf(heap, scale)->link = scale;
      r = kResRelayout;
      MarkModified(heap, 0x80001000u);
    }
  }
  record->partId = ObjHdr(heap, scale)->partId;
  record->ordinal = ObjHdr(heap, scale)->ordinal;
  return r;
}

}  // extern "C"

namespace {

// The owner's colour table of an intensity plot, the first member of its intensity record: a
// handle of its count word and 256 colours; null when the table is not there whole. Valid until
// the table's handle moves.
uInt32* OwnerColorTable(ObjHeap heap, ObjID scale) {
  const ObjID owner = ObjHdr(heap, scale)->owner;
  if (!Usable(heap, owner) || ObjGetSize(heap, owner) < int32(sizeof(GraphObject)) ||
      !IsKindOfClass(heap, owner, kClassGraphChart))
    return nullptr;
  const uInt32 off = PanelObj<GraphObject>(heap, owner)->intensityOffset;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || off == 0) return nullptr;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  if (size < sizeof(Handle) || off > size - sizeof(Handle)) return nullptr;
  Handle table;
  std::memcpy(&table, *ds + off, sizeof table);
  // One count word and 256 colours of 4 bytes each: 4 + 1024 = 1028 bytes. Both the handle's size
  // and the stored count must reach that before entries 0 and 255 may be used.
  constexpr int32 kTableBytes = 4 + 256 * 4;
  if (table == nullptr || *table == nullptr || DZGetHandleSize(table) < kTableBytes) return nullptr;
  int32 count;
  std::memcpy(&count, *table, 4);
  if (count < 256) return nullptr;
  return reinterpret_cast<uInt32*>(*table + 4);
}

}  // namespace

extern "C" {

// Tells where the colours behind the low and high colour boxes are stored, so reading and writing
// a box works on the map itself or on the owner's table. Other parts, and calls that ask for the
// flag, get 0.
int32 ScaleODataLocMethod(ObjHeap heap, ObjID scale, ObjID part, int32, Handle* flag) {
  if (flag != nullptr || !Live(heap, scale) || !Usable(heap, part)) return 0;
  const int16 id = ObjHdr(heap, part)->partId;
  if (id != kPartLowColorBox && id != kPartHighColorBox) return 0;
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  // The boxes trade places when pixels and values run in opposite directions. With pixels 0 to 100
  // and values 0 to 10 nothing is inverted: the high box gets highColor or table entry 255, the
  // low box lowColor or entry 0.
  bool inverted = (m->firstPixel < m->lastPixel && m->lastValue < m->firstValue) ||
                  (m->firstPixel > m->lastPixel && m->lastValue > m->firstValue);
  if (id == kPartLowColorBox) inverted = !inverted;
  if (Flags(heap, scale) & kScaleOwnerColorTable) {
    uInt32* table = OwnerColorTable(heap, scale);
    return table == nullptr ? 0 : int32(uintptr_t(table + (inverted ? 0 : 255)));
  }
  return int32(uintptr_t(inverted ? &m->lowColor : &m->highColor));
}

// Reads the style when newStyle is null and sets it otherwise. Styles form a grid: within each
// group of three come all labels, end labels only, no labels; 1 to 3 have ticks, 4 to 6 none, and
// 7 to 9 add minor ticks. The result is 0 for a dead scale or a number outside 1 to 9, and nothing
// changes then.
int32 GetScaleStyle(ObjHeap heap, ObjID scale, int32* style, int32* newStyle) {
  if (!Live(heap, scale)) return 0;
  uInt32 flags = ObjHdr(heap, scale)->flags;
  if (newStyle == nullptr) {
    int32 s;
    if (flags & kObjHidden) {
      s = kStyleHidden;
    } else {
      // End labels with end and minor ticks give 2 + 6 = 8. No labels and no ticks give 3 + 3 = 6,
      // the same number as a hidden scale, since neither shows anything along the scale.
      s = (flags & kScaleInteriorLabels) ? 1 : (flags & kScaleEndLabels) ? 2 : 3;
      if (!(flags & kScaleEndTicks)) s += 3;
      else if (flags & kScaleMinorTicks) s += 6;
    }
    if (style != nullptr) *style = s;
    return 1;
  }
  const int32 n = *newStyle;
  if (n < 1 || n > 9) return 0;
  if (n == kStyleHidden) {
    // The other style bits are kept, so hiding does not wipe out how the scale looked.
    ObjHdr(heap, scale)->flags = flags | kObjHidden;
    return 1;
  }
  flags &= ~(kObjHidden | kStyleBits);
  if (n % 3 == 1) flags |= kScaleEndLabels | kScaleInteriorLabels;
  else if (n % 3 == 2) flags |= kScaleEndLabels;
  // Style 2 is the one with ticks at the ends alone; the others that have ticks get interior ones
  // too. Style 8 sets end labels, both kinds of major tick and the minor ticks, and reads back as
  // 8.
  if (n < 4 || n > 6) flags |= n == 2 ? kScaleEndTicks : kScaleEndTicks | kScaleInteriorTicks;
  if (n > 6) flags |= kScaleMinorTicks;
  ObjHdr(heap, scale)->flags = flags;
  return 1;
}

// Answers 1 unless the scale is the X or Y scale of a graph whose kind rules it out. The ranges
// differ by axis: for kind 101 the X scale gives 0 and the Y scale 1, while kinds 104 to 106 give
// 0 for both.
int32 IsValueScale(ObjHeap heap, ObjID scale) {
  if (!Usable(heap, scale)) return 1;
  const ObjID owner = ObjHdr(heap, scale)->owner;
  if (!Usable(heap, owner) || !IsKindOfClass(heap, owner, kClassGraphChart) ||
      ObjGetSize(heap, owner) < int32(sizeof(GraphObject)))
    return 1;
  const int32 kind = PanelObj<GraphObject>(heap, owner)->kind;
  const int16 id = ObjHdr(heap, scale)->partId;
  if (id == kPartXScale && (kind == 3 || kind == 4 || (kind >= 101 && kind <= 199))) return 0;
  if (id == kPartYScale && (kind == 3 || kind == 4 || (kind >= 104 && kind <= 106))) return 0;
  return 1;
}

// A non-null result switches the scale from numbers to text items, so the list is fully checked
// here: the callers index it by tick without a further test of its structure.
Handle GetScaleTextLabels(ObjHeap heap, ObjID scale) {
  const ObjID items = GetDisplayScaleObj(heap, scale);
  if (items == 0 || !ObjIDInUse(heap, items, int32(sizeof(MultiLabelObject)))) return nullptr;
  Handle h = PanelObj<MultiLabelObject>(heap, items)->itemTexts;
  if (h == nullptr || !AZIsHandle(h) || *h == nullptr || StrListValidate(*h, AZGetHandleSize(h)) != kNoErr)
    return nullptr;
  return h;
}

}  // extern "C"

// ---- Markers and value dragging ----

namespace {

// An empty array counts as sorted and its pointer is not touched, so a scale without markers can
// pass null. Equal neighbours are allowed, as a duplicated marker has the same value as its
// source.
bool Sorted(const ScaleMarker* r, int32 n) {
  for (int32 k = 1; k < n; ++k)
    if (r[k - 1].value > r[k].value) return false;
  return true;
}

void Ends(const ScaleMap* m, double* lo, double* hi) {
  *lo = std::fmin(m->firstValue, m->lastValue);
  *hi = std::fmax(m->firstValue, m->lastValue);
}

// The drag in progress: one at a time, process-wide; a new press overwrites it.
struct ScaleDrag {
  ObjHeap heap;
  ObjID scale;
  double saved;  // the increment of a uniform scale, the dragged marker's or end's value
  // Kept with the increment for uniform spacing, so that both can be put back if a step was not
  // accepted.
  double savedStart;
  double last;  // the last value set (displayed units)
  // For a straight scale the coordinate across it is zeroed before it is stored, so movement
  // across the scale is not taken as a step.
  Point lastPoint;
} gScaleDrag;

}  // namespace

extern "C" {

ScaleMarkerColorData gScaleMarkerColor;

// Makes or resizes the array and writes its count; creating and growing go through the same call.
// The limit on n keeps the byte size within int32. The count is written last, so a failed resize
// leaves the old array consistent. Filling a new record is up to the caller.
MgErr ResizeScaleMarkers(ScaleMap* map, int32 n) {
  if (map == nullptr || n < 0 || n > (0x7FFFFFFF - 4) / int32(sizeof(ScaleMarker))) return kErrBadArg;
  const int32 size = 4 + n * int32(sizeof(ScaleMarker));
  if (map->markers == nullptr) {
    Handle h = DZNewHandleClear(size);
    if (h == nullptr) return kErrMemFull;
    map->markers = h;
  } else if (MgErr e = DZSetHandleSize(map->markers, size); e != kNoErr) {
    return e;
  }
  std::memcpy(*map->markers, &n, 4);
  return kNoErr;
}

uInt32 AddScaleMarker(ObjHeap heap, ObjID scale, double* value) {
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr || value == nullptr || !std::isfinite(*value)) return 0;
  int32 n = 0;
  ScaleMarker* r = MarkerRecords(m, &n);
  // A handle without readable records is damage, while no handle at all is just an empty scale.
  // The order is checked because SortNewScaleMarker can place a new value only among sorted ones.
  if ((m->markers != nullptr && r == nullptr) || !Sorted(r, n)) return 0;  // a damaged array stays as it is
  // The colour is looked up before the array grows, while each record it counts is still filled
  // in.
  const uInt32 colour = (Flags(heap, scale) & kScaleColorMarkers) ? ColorRampValueToColor(heap, scale, *value) : 0;
  if (ResizeScaleMarkers(m, n + 1) != kNoErr) return kResNoMemory;
  // The resize may have moved the block, so the record pointer is formed again before the new last
  // record is written.
  r = reinterpret_cast<ScaleMarker*>(*m->markers + 4);
  r[n] = ScaleMarker{*value, colour};
  (void)SortNewScaleMarker(m, n + 2);
  return kScaleEndChanged;
}

// Numbers 0 and 1 lead to a negative index and are refused, so an end can be removed only through
// its number from 2 up. With four records, marker 3 is index 1, and the two records after it move
// down by one.
uInt32 DeleteScaleMarker(ObjHeap heap, ObjID scale, int32 which) {
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  int32 n = 0;
  ScaleMarker* r = MarkerRecords(m, &n);
  const int32 k = which - 2;
  if (r == nullptr || k < 0 || k >= n) return 0;
  std::memmove(r + k, r + k + 1, size_t(n - k - 1) * sizeof(ScaleMarker));
  // If the shrink fails the marker is removed all the same: the count is lowered and the array
  // keeps one spare record, which MarkerRecords accepts because it only refuses counts that are
  // too large.
  if (ResizeScaleMarkers(m, n - 1) != kNoErr) {
    DbgPrintf("Scale marker array is now bigger than my array");
    const int32 count = n - 1;
    std::memcpy(*m->markers, &count, 4);
  }
  return kScaleEndChanged;
}

// Doubles a record in place and returns the number of the copy to be dragged, or -5 on failure.
// Moving the records from p on up by one leaves the original at p and its twin at p + 1, so the
// order holds. With three records, number 0 copies index 2 and returns 5, the new last record.
int32 DuplicateScaleMarker(ScaleMap* map, int32 which) {
  int32 n = 0;
  if (map == nullptr || MarkerRecords(map, &n) == nullptr) return -5;
  const int32 p = which == 0 ? n - 1 : which == 1 ? 0 : which - 2;
  if (p < 0 || p >= n || ResizeScaleMarkers(map, n + 1) != kNoErr) return -5;
  ScaleMarker* r = reinterpret_cast<ScaleMarker*>(*map->markers + 4);
  std::memmove(r + p + 1, r + p, size_t(n - p) * sizeof(ScaleMarker));
  return which == 0 ? n + 2 : which == 1 ? 2 : which;
}

int32 CompareMarkerValues(const void* a, const void* b) {
  double va, vb;
  std::memcpy(&va, a, sizeof va);
  std::memcpy(&vb, b, sizeof vb);
  // The sign is returned rather than the difference cast to int32, which would make 0.3 count as
  // equal. Reading a double from the start of each element relies on the value being the record's
  // first member.
  const double d = va - vb;
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int32 SortScaleMarkers(ObjHeap heap, ObjID scale) {
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  int32 n = 0;
  ScaleMarker* r = MarkerRecords(m, &n);
  if (r == nullptr || n == 0) return 0;
  SortArray(r, n, int32(sizeof(ScaleMarker)), CompareMarkerValues);
  // A scale that draws on its owner's colour table keeps its range; for the rest the range becomes
  // that of the first and last marker.
  if (Flags(heap, scale) & kScaleOwnerColorTable) return 0;
  const double first = r[0].value, last = r[n - 1].value;
  return SetScaleRange(heap, scale, first, last, 1, 0);
}

// Spreads the markers over the scale's present range in proportion. Markers 0, 5 and 10 on a scale
// from 20 to 40 become 20, 30 and 40. The records must be sorted, because the first and last are
// taken as their extremes.
void RescaleScaleMarkers(ObjHeap heap, ObjID scale) {
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return;
  int32 n = 0;
  ScaleMarker* r = MarkerRecords(m, &n);
  if (r == nullptr || n == 0) return;
  const double m0 = r[0].value, m1 = r[n - 1].value, span = m1 - m0;
  double lo, hi;
  Ends(m, &lo, &hi);
  const double range = std::fabs(m->lastValue - m->firstValue);
  // Markers without a span of their own have nothing to stretch.
  if (span == 0 || !std::isfinite(span) || !std::isfinite(range)) return;
  // m0 and the span were saved beforehand, since the first pass of the loop already overwrites
  // record 0.
  for (int32 k = 0; k < n; ++k) r[k].value = (r[k].value - m0) / span * range + lo;
}

// Called by the colour menu with the colour under the pointer and again at the end; data is the
// address of gScaleMarkerColor. A last call without a choice changes nothing. The marker is looked
// up anew each time, since the scale or the marker may have gone since the menu was built.
int32 MarkerColorProc(RGBColor colour, RGBColor, uInt32 flags, uInt32 data) {
  const ScaleMarkerColorData* t = reinterpret_cast<const ScaleMarkerColorData*>(uintptr_t(data));
  if (t == nullptr || ((flags & kCMenuLastCall) && !(flags & kCMenuChosen))) return 0;
  if (!Live(t->heap, t->scale)) return 0;
  ScaleMarker* marker = GetScaleMarkerData(t->heap, t->scale, t->tick);
  if (marker == nullptr) return 0;
  if (marker->colour != colour) {
    marker->colour = colour;
    InvalObjRect(t->heap, t->scale);
    return int32(kResInvalidated | kResItemAdded);
  }
  return (flags & kCMenuLastCall) ? int32(kResItemAdded) : 0;
}

// One call per mouse event: the press records the starting state in gScaleDrag, each move sets the
// value under the pointer, and the release lays the scale out again. kResGoOn in the result asks
// for further events. dragIndex is written back each time, because a marker can change its number
// as it passes others.
uInt32 DragScaleValue(ObjHeap heap, ObjID scale, ObjReply* reply) {
  if (!Live(heap, scale) || reply == nullptr) return 0;
  ObjReplyScaleDrag* drag = ScaleDragView(reply);
  const int32 phase = drag->event.code;
  if (drag->dragMode == kScaleDragTextLabel) {
    // Picking a text item needs no map: the tick is turned into an item index, tick 0 being the
    // last item as in CommitLabel.
    drag->stringIndex = uInt32((drag->dragIndex == 0 ? MajorTickCount(heap, scale) : drag->dragIndex) - 1);
    SetEditedLabel(heap, scale, -1);
    return phase == weMouseUp ? uInt32(kResDataChanged) : uInt32(kResDataChanged | kResGoOn);
  }
  const uInt32 flags = Flags(heap, scale);
  const bool rotary = (flags & kScaleRotary) != 0, marker = (flags & kScaleMarkerSpacing) != 0;
  if (rotary && drag->dragMode == 0) return kResGoOn;
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  const uInt32 mapOffset = Obj(heap, scale)->mapOffset;
  Point p;
  std::memcpy(&p, &drag->event.data[0], sizeof p);
  // The coordinate across a straight scale is zeroed so that the comparison with the last point
  // sees movement along the scale only.
  if (!rotary) {
    if (flags & kScaleHorizontal) p.v = 0;
    else p.h = 0;
  }
  double lo, hi;
  Ends(m, &lo, &hi);
  int32 index = drag->dragIndex;
  uInt32 r = kResGoOn;
  if (phase == weMouseDown) {
    // The press starts a new drag; one that cannot start leaves none behind.
    gScaleDrag = ScaleDrag{};
    ScaleDrag press{heap, scale, 0, 0, 0, p};
    if (!marker) {
      // With uniform spacing any tick grabbed is treated as number 2. The increment and start are
      // saved because setting the value can alter them.
      index = 2;
      press.saved = m->increment;
      press.savedStart = m->start;
    } else {
      int32 n = 0;
      const ScaleMarker* records = MarkerRecords(m, &n);
      if (records == nullptr || !Sorted(records, n)) return 0;  // a damaged array is not dragged
      if (index == 0 || index == 1) {
        press.saved = index == 0 ? hi : lo;
      } else if (index - 2 >= 0 && index - 2 < n) {
        press.saved = records[index - 2].value;
      } else {
        return 0;
      }
      // Dragging an end, or pressing with the modifier, drags a copy and leaves the original where
      // it is. The ends must stay because the range is bound to them.
      if ((drag->event.data[2] & 1) || index < 2) {
        const int32 copy = DuplicateScaleMarker(m, index);
        if (copy == -5) return kResNoMemory;
        index = copy;
      }
    }
    // Kept in displayed units, value times multiplier plus offset, the form in which each step is
    // compared and handed to SetScaleValue. A stored 2 with multiplier 10 and offset 5 is
    // displayed as 25.
    press.last = press.saved * m->multiplier + m->offset;
    gScaleDrag = press;
  } else if (phase == weMouseMove || phase == weMouseIdle || phase == weMouseUp) {
    // A step of a drag that this scale did not start changes nothing.
    if (gScaleDrag.heap != heap || gScaleDrag.scale != scale) return 0;
    if (p.v != gScaleDrag.lastPoint.v || p.h != gScaleDrag.lastPoint.h) {
      double v = 0;
      if (rotary) {
        double a = 0;
        PointToAngle(heap, mapOffset, p, &a);
        AngleToValue(heap, mapOffset, kTDDbl, a, &v);
      } else {
        int16 pixel = (flags & kScaleHorizontal) ? p.h : p.v;
        MapPixelsToValues(heap, mapOffset, kTDDbl, &pixel, 1, 1, &v, int32(sizeof v));
      }
      // A marker pulled past either end goes back to the value it had at the press. The test is
      // made before the conversion to displayed units, because lo and hi are stored values.
      if (marker && (v < lo || v > hi)) v = gScaleDrag.saved;
      m = ScaleMapOf(heap, scale);
      v = v * m->multiplier + m->offset;
      if (v != gScaleDrag.last) {
        gScaleDrag.last = v;
        // The index goes in as the tick to set and comes back as its number afterwards, so the
        // next event follows the same marker even if sorting moved it.
        const uInt32 bits = SetScaleValue(heap, scale, index, v, &index);
        m = ScaleMapOf(heap, scale);
        // No result bits means the step was not taken, yet the increment may have been changed on
        // the way; the pair saved at the press is put back.
        if (bits == 0 && !marker && m != nullptr && m->increment != gScaleDrag.saved) {
          m->increment = gScaleDrag.saved;
          m->start = gScaleDrag.savedStart;
        }
      }
      // During the drag just the tick area is repainted; the full layout waits for the release.
      const Rect ticks = TickBounds(heap, scale);
      InvalPanelRect(heap, &ticks);
      r = kResInvalidated | kScaleEndChanged | kResGoOn;
    }
    if (phase == weMouseUp) {
      index = -1;
      Relayout(heap, scale);
      r = kResInvalidated | kScaleEndChanged;
    }
  } else {
    return 0;
  }
  drag->dragIndex = int16(index);
  gScaleDrag.lastPoint = p;
  return r;
}

// Gives each value display of the object the same texts: the one with the given ordinal is the
// model, and its items are copied to the others before their text parts are flagged and redrawn.
// Without a model display nothing happens.
void MarkScaleTextParts(ObjHeap heap, ObjID obj, int32 ordinal) {
  if (!Usable(heap, obj) || ObjGetSize(heap, obj) < int32(sizeof(DataDisplayObject))) return;
  const ObjID model = OFindPart(heap, obj, kPartValueDisplay, ordinal);
  if (model == 0) return;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID display = OListAt(heap, parts, i);
    if (!Usable(heap, display) || ObjHdr(heap, display)->partId != kPartValueDisplay) continue;
    if (ObjHdr(heap, display)->ordinal != ordinal) (void)OCopyItems(heap, model, heap, display);
    const ObjID text = OFindPart(heap, display, kPartItemTexts, 0);
    if (text == 0) continue;
    ObjHdr(heap, text)->flags |= 0x80000;
    InvalObjRect(heap, text);
  }
}

}  // extern "C"

// ---- The scale's pop-up ----

namespace {

MenuHandle MenuAt(const ObjReply* reply, int32 i) { return reinterpret_cast<MenuHandle>(reply->popup.menus[i]); }

int32 AddItem(uInt32 owner, MenuHandle menu, int32 text) {
  uInt8 s[256];
  GetPopupString(text, s);
  // The text's number also serves as the item's command, which is why CarryOut can switch on the
  // same constants.
  return AddMenuItemRecord(owner, menu, s, text, -1);
}

void Enable(MenuHandle menu, int32 item, bool on) {
  // AddItem's result can be passed on unchecked: an item that could not be added, or was not
  // wanted, has a number of 0 or less and is ignored here.
  if (item <= 0) return;
  if (on) MEnableItem(menu, item);
  else MDisableItem(menu, item);
}

// The submenu attached to the item and bound to the scale's level.
void Attach(uInt32 owner, MenuHandle menu, int32 item, MenuHandle submenu) {
  if (item <= 0 || submenu == nullptr) return;
  MenuHandle bound = AddMenuOwner(owner, submenu, menu, item);
  LMSetSubmenu(menu, item, bound != nullptr ? bound : submenu);
}

// Adds the scale's items to the shared pop-up and sets their state from the flags and the tick
// clicked. The items are always added and then disabled where they do not apply, apart from the
// colour items, which appear only on scales with colour markers.
void BuildPopup(ObjHeap heap, ObjID scale, ObjReply* reply, MenuHandle menu, uInt32 owner) {
  const uInt32 flags = Flags(heap, scale);
  const bool colour = (flags & kScaleColorMarkers) != 0, marker = (flags & kScaleMarkerSpacing) != 0;
  const int32 tick = reply->popup.word36;
  if (colour && MenuAt(reply, 2) != nullptr) {
    MenuHandle third = MenuAt(reply, 2);
    const int32 ramp = AddItem(owner, third, kItemRamp);
    if (ramp > 0) MCheckItem(third, ramp, PartsAllHidden(heap, scale, kPartColorRamp) ? 0 : 1);
  }
  const int32 spacing = AddItem(owner, menu, kItemSpacing);
  if (MenuHandle sub = GetMenuByID(kMenuMarkerSpacing); sub != nullptr && spacing > 0) {
    // The two spacing items exclude each other, so both marks are set each time: the submenu is
    // shared and may still show the state of another scale.
    MCheckItem(sub, 1, marker ? 0 : 1);
    MCheckItem(sub, 2, marker ? 1 : 0);
    Attach(owner, menu, spacing, sub);
  }
  Enable(menu, spacing, GetScaleTextLabels(heap, scale) == nullptr);
  const int32 add = AddItem(owner, menu, kItemAddMarker), del = AddItem(owner, menu, kItemDeleteMarker);
  int32 markerColour = 0;
  if (colour) {
    markerColour = AddItem(owner, menu, kItemMarkerColor);
    const int32 interpolate = AddItem(owner, menu, kItemInterpolate);
    if (interpolate > 0) MCheckItem(menu, interpolate, (flags & kScaleNoInterpolation) ? 0 : 1);
  }
  // With uniform spacing there are no markers to work on. On a scale without colour markers
  // markerColour is still 0, which Enable ignores.
  if (!marker) {
    Enable(menu, add, false);
    Enable(menu, del, false);
    Enable(menu, markerColour, false);
    return;
  }
  // Ticks 0 and 1 are the ends and -1 is a click beside the ticks, so deletion is offered from 2
  // on.
  Enable(menu, del, tick >= 2);
  if (markerColour <= 0) return;
  const ScaleMarker* hit = tick >= 0 ? GetScaleMarkerData(heap, scale, tick) : nullptr;
  if (hit == nullptr) {
    Enable(menu, markerColour, false);
    return;
  }
  // A global because the menu calls MarkerColorProc after this function has returned; a local
  // record would be gone by then. It holds ids, not the marker's address, which could become
  // stale.
  gScaleMarkerColor = ScaleMarkerColorData{heap, scale, tick};
  (void)CMenuSetup(hit->colour, kMarkerColorSecond, kMarkerColorOptions, kMarkerColorDepth, MarkerColorProc,
                   uInt32(uintptr_t(&gScaleMarkerColor)));
  Attach(owner, menu, markerColour, gColorMenu);
}

// The value under the pop-up click.
double ClickedValue(ObjHeap heap, ObjID scale, Point where) {
  const uInt32 mapOffset = Obj(heap, scale)->mapOffset;
  double v = 0;
  if (Flags(heap, scale) & kScaleRotary) {
    double a = 0;
    PointToAngle(heap, mapOffset, where, &a);
    AngleToValue(heap, mapOffset, kTDDbl, a, &v);
  } else {
    // Uses the same conversion as a drag, so a marker added from the menu lands where a dragged
    // one would at that pixel.
    int16 pixel = (Flags(heap, scale) & kScaleHorizontal) ? where.h : where.v;
    MapPixelsToValues(heap, mapOffset, kTDDbl, &pixel, 1, 1, &v, int32(sizeof v));
  }
  return v;
}

// Runs the chosen item. Submenus are told apart by their menu id first, since their items are
// numbered from 1, and only then is the item read as one of the scale's own commands. The result
// is 0 when nothing changed, which spares the caller a new layout.
uInt32 CarryOut(ObjHeap heap, ObjID scale, ObjReply* reply) {
  const int32 menu = reply->popup.chosenMenu, item = reply->popup.chosenItem;
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  if (menu == kColorMenuID) return uInt32(CMenuEvent(menu, item));
  if (menu == kMenuMarkerSpacing) {
    if (item != 1 && item != 2) return 0;
    const bool arbitrary = item == 2;
    // Choosing the spacing already in force changes nothing; past this test the flag is known to
    // differ, so toggling it sets the chosen state.
    if (arbitrary == ((flags & kScaleMarkerSpacing) != 0)) return 0;
    ObjHdr(heap, scale)->flags = flags ^ kScaleMarkerSpacing;
    if (arbitrary) {
      (void)RecalcScaleLayout(heap, scale);
      int32 one = 1;
      (void)GetScaleStyle(heap, scale, nullptr, &one);
    }
    return kResElementSize | kScaleEndChanged;
  }
  if (menu == kMenuStyle) {
    int32 now = 0, n = item;
    (void)GetScaleStyle(heap, scale, &now, nullptr);
    if (n < 1 || n > 9 || n == now) return 0;
    InvalObjRect(heap, scale);
    (void)RecalcScaleLayout(heap, scale);
    InvalObjRect(heap, scale);
    (void)GetScaleStyle(heap, scale, nullptr, &n);
    MarkModified(heap, kModScale);
    return kResRelayout;
  }
  if (menu == kMenuMapping) {
    ScaleMap* m = ScaleMapOf(heap, scale);
    // Item 1 is kind 0, the linear mapping, and item 2 is kind 1, the logarithmic one that
    // ArcMeasure handles. The current kind is refused, so choosing it does not mark the document
    // as modified.
    if (m == nullptr || item < 1 || item > 2 || m->kind == item - 1) return 0;
    m->kind = int16(item - 1);
    (void)SetScaleValue(heap, scale, -2, 0, nullptr);
    MarkModified(heap, kModScale);
    return kScaleEndChanged;
  }
  switch (item) {
    case kItemRamp: {
      // If any of the three parts is visible, all of them are hidden; they are shown only when all
      // are hidden, so they end up in the same state.
      const bool hidden = PartsAllHidden(heap, scale, kPartColorRamp) &&
                          PartsAllHidden(heap, scale, kPartLowColorBox) &&
                          PartsAllHidden(heap, scale, kPartHighColorBox);
      for (int16 id : {kPartColorRamp, kPartLowColorBox, kPartHighColorBox})
        (void)SetPartsVisible(heap, scale, id, hidden ? 1 : 0);
      MarkModified(heap, kModScale);
      return kResRelayout;
    }
    case kItemInterpolate: {
      // The ramp is repainted with the scale, which the pop-up invalidates after a change.
      ObjHdr(heap, scale)->flags = flags ^ kScaleNoInterpolation;
      return kResElementSize | kResItemAdded;
    }
    case kItemAddMarker: {
      double v = ClickedValue(heap, scale, reply->where);
      return AddScaleMarker(heap, scale, &v);
    }
    case kItemDeleteMarker: return reply->popup.word36 >= 2 ? DeleteScaleMarker(heap, scale, reply->popup.word36) : 0;
    default: return 0;
  }
}

}  // namespace

// Called twice for one menu: with selector 0 or 1 while it is being built, and with another
// selector to carry out the choice.
extern "C" uInt32 ScaleOPopupMethod(ObjHeap heap, ObjID scale, ObjReply* reply) {
  if (!Live(heap, scale) || reply == nullptr) return 0;
  // The level is counted before the early returns, so each object on the path counts even when it
  // adds nothing. The items are bound to this number, and on carrying out, level 0 marks the
  // object whose item was chosen.
  ++reply->popup.level;
  if (reply->popup.restriction != 0 || gTypeDefContext != 0) return 0;
  const int32 selector = reply->popup.selector;
  if (selector == 0 || selector == 1) {
    if (MenuHandle menu = MenuAt(reply, selector); menu != nullptr)
      BuildPopup(heap, scale, reply, menu, uInt32(reply->popup.level));
    return 0;
  }
  if (reply->popup.level != 0) return 0;
  const uInt32 r = CarryOut(heap, scale, reply);
  // Carrying out a command can remove the scale, so it is checked once more before the reply is
  // filled in and the scale laid out.
  if (r != 0 && Live(heap, scale)) {
    reply->partId = ObjHdr(heap, scale)->partId;
    reply->ordinal = ObjHdr(heap, scale)->ordinal;
    Relayout(heap, scale);
  }
  return r;
}
