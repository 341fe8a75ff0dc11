// The tick walk of scales and the fit of a numeric display's text part (see scalesup.h).
#include "scalesup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "color.h"
#include "data.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "linmap.h"
#include "memory.h"
#include "objlist.h"
#include "panelsup.h"
#include "picc.h"
#include "scale.h"
#include "support.h"

#include "fpinval.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "textmgr.h"

namespace {

constexpr int32 kFmtDateTimeFirst = 0x200, kFmtDateTimeLast = 0x600;
// Both bits are tested after kFmtDateTimeFirst is subtracted, and only the two together ask for a
// second line of text: code 0x224 gives two lines, 0x204 and 0x220 one.
constexpr int32 kFmtShowsTime = 0x04, kFmtShowsDate = 0x20;

bool DateTimeFormat(int32 code) { return code >= kFmtDateTimeFirst && code <= kFmtDateTimeLast; }
TextRecord PartText(ObjHeap heap, ObjID part) {
  if (part == 0 || !ObjIDInUse(heap, part, int32(sizeof(LabelObject)))) return nullptr;
  return reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
}

}  // namespace

extern "C" {

// Leaves a part without a text record alone. FitPartToFormat calls this last, once the part has
// its new bounds.
void SetTextModeForFormat(ObjHeap heap, ObjID part, int16 code) {
  TextRecord rec = PartText(heap, part);
  if (rec == nullptr || *rec == nullptr) return;
  // Only the low four bits of the mode are replaced, by 2 for a date or time code and by 0 for any
  // other; the higher bits stay as the record had them.
  const uInt32 mode = (TGetMode(rec) & ~0xFu) | (DateTimeFormat(code) ? 2u : 0u);
  TSetMode(rec, mode, 0);
}

// Changes the height of the text part by the difference between the lines the format needs and the
// text's present height, then lets the numeric refit itself around the part. The display is
// invalidated before and after, so both the old and the new area are redrawn.
void FitPartToFormat(ObjHeap heap, ObjID obj) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(NumericObject)))) return;
  const ObjID part = OFindPart(heap, obj, kPartTextDisplay, 0);
  if (part == 0) return;
  // A stored text part without its text record has no line to measure: it is left as it is.
  TextRecord rec = PartText(heap, part);
  if (rec == nullptr || *rec == nullptr) {
    DbgPrintf("FitPartToFormat: text part of %lu has no text", (unsigned long)obj);
    return;
  }
  const int32 code = PanelObj<NumericObject>(heap, obj)->displayWord;
  (void)OInval(heap, obj, 0);
  const int32 both = kFmtShowsTime | kFmtShowsDate;
  const int32 lines = DateTimeFormat(code) && ((code - kFmtDateTimeFirst) & both) == both ? 2 : 1;
  Rect b{}, t{};
  (void)OGetBounds(heap, part, &b, kBoundsObject);
  TGetBoundsRect(rec, &t, nullptr);
  // Whatever the call's name says, the answer serves here as the height of one line.
  const int32 h = OPartTextWidth(heap, obj, kPartTextDisplay);
  Rect n = b;
  // The frame around the text is kept and only the text's share changes. With a part from 10 to
  // 26, a text 12 high, a line height of 12 and two lines, the bottom becomes 26 + 24 - 12 = 38.
  const int32 bottom = b.top + (b.bottom - b.top) + lines * h - (t.bottom - t.top);
  // Rectangle sides are 16 bits wide, so the sum is held in range before it is narrowed; otherwise
  // it could wrap to the other sign.
  n.bottom = int16(std::clamp(bottom, -32768, 32767));
  (void)OSetBounds(heap, part, &n, 0);
  (void)OSetBounds(heap, obj, nullptr, int32(kPartTextDisplay));
  SetTextModeForFormat(heap, part, int16(code));
  (void)OInval(heap, obj, 0);
}

void SetPartFormatCode(ObjHeap heap, ObjID obj, int16 code) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(NumericObject)))) return;
  NumericObject* n = PanelObj<NumericObject>(heap, obj);
  if (n->displayWord == code) return;
  // The code must be stored before the fit, because FitPartToFormat reads it back from the object
  // rather than taking it as an argument. An unchanged code has returned above without any refit
  // or redraw.
  n->displayWord = code;
  FitPartToFormat(heap, obj);
}

}  // extern "C"

// ---- The tick walk ----

namespace {

// A relative tolerance: the comparisons below divide one value by the other and look at the
// distance from 1, so it works alike for tiny and huge scale values.
constexpr double kTolerance = 1e-13;
// Limits the tick index, not the number of ticks drawn, for scales whose labels are numbers.
constexpr int32 kWalkMajorLimit = 1000;
// Text labels lift that limit; a corrupt range under text labels still ends its walk here.
constexpr int32 kWalkTextLabelLimit = 65536;
constexpr uInt32 kLabelFollowsText = 0x20000;  // a label part whose rectangle follows its text
constexpr int32 kLineTickUp = 232, kLineTickDown = 233;
// Room for the longest length-prefixed string, 255 bytes, and the closing zero that LabelTextOf
// adds.
constexpr int32 kLabelBytes = 256;
// A corrupt map (an increment far too small for its range) would walk without end: the minor
// ticks of one walk stop after this many.
constexpr int32 kWalkMinorLimit = 100000;

ScaleObject* Scale(ObjHeap heap, ObjID scale) { return PanelObj<ScaleObject>(heap, scale); }
// The words36 array is shared state: words 0 to 3 hold the label and tick bounds stored by
// RecalcScaleLayout, word 5 the count of major positions, word 6 the tick index of the label being
// edited (-1 for none) and word 7 the label format.
int16 EditedLabel(ObjHeap heap, ObjID scale) { return Scale(heap, scale)->words36[6]; }
int16 LabelFormat(ObjHeap heap, ObjID scale) { return Scale(heap, scale)->words36[7]; }
// A reference into the object's own header, so assigning through it moves or resizes the part.
Rect& PartRect(ObjHeap heap, ObjID part) { return ObjHdr(heap, part)->bounds; }
bool Usable(ObjHeap heap, ObjID part) { return part != 0 && ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))); }

// Usable only vouches for the common header, so the size is checked again before the text field is
// read. The answer is null or a handle whose record exists, and callers need no second test.
TextRecord LabelText(ObjHeap heap, ObjID part) {
  if (!Usable(heap, part) || ObjGetSize(heap, part) < int32(sizeof(LabelObject))) return nullptr;
  TextRecord rec = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
  return rec != nullptr && *rec != nullptr ? rec : nullptr;
}

// Tells ticks drawn as the two built-in diagonal line pictures from ticks with a picture of their
// own. PlaceScaleTick stretches the former and only moves the latter.
bool LineTickPart(ObjHeap heap, ObjID part) {
  if (!Usable(heap, part) || ObjGetSize(heap, part) < int32(sizeof(CosmeticObject))) return false;
  const int32 code = PictRefToBuiltinId(int32(PanelObj<CosmeticObject>(heap, part)->picture));
  return code == kLineTickUp || code == kLineTickDown;
}

// The count of a text-label list (an application-zone string list), 0 for none or a malformed one.
int32 LabelCount(Handle labels) {
  if (labels == nullptr || !AZIsHandle(labels) || *labels == nullptr || AZGetHandleSize(labels) < 4) return 0;
  if (StrListValidate(*labels, AZGetHandleSize(labels)) != kNoErr) return 0;
  uInt32 n;
  std::memcpy(&n, *labels, 4);
  return int32(n);
}

// The label text of a position: the value (times multiplier plus offset) in the scale's label
// format, or the text label (index 0 the last string, index i string i - 1).
int32 LabelTextOf(ObjHeap heap, ObjID scale, const ScaleMap& m, double v, int32 index, Handle labels, int32 labelCount,
                  char* buf) {
  buf[0] = 0;
  if (labels == nullptr) {
    // With multiplier 2 and offset 10, the value 5 is shown as 20. The map itself stays in
    // unscaled data values.
    const double shown = v * m.multiplier + m.offset;
    return FormatNumber(&shown, 10, LabelFormat(heap, scale), buf, kLabelBytes);
  }
  // The walk produces the upper end first, hence the odd order. For four strings on a range 0 to 3
  // with increment 1, index 0 (value 3) takes string 3, index 1 (value 0) string 0, index 2 string
  // 1 and index 3 string 2.
  const int32 i = index == 0 ? labelCount - 1 : index - 1;
  if (labelCount == 0 || i < 0 || i >= labelCount) return 0;
  ConstPStr s = StrListGet(labels, i);
  if (s == nullptr) return 0;
  std::memcpy(buf, s + 1, s[0]);
  buf[s[0]] = 0;
  return s[0];
}

// Sets the label part's text; an auto-sized label takes its text's bounds grown by one.
void SetLabel(ObjHeap heap, ObjID label, const char* text, int32 length) {
  TextRecord rec = LabelText(heap, label);
  if (rec == nullptr) return;
  if ((ObjHdr(heap, label)->flags & kLabelFollowsText) == 0) {
    (void)TSetText(rec, reinterpret_cast<const uInt8*>(text), uInt32(length));
    return;
  }
  const uInt32 mode = TGetMode(rec);
  // The mode is changed just for the measurement, with the two low bits set and the next two
  // cleared, and is put back once the bounds are read. GetScaleLabelCapacity measures in the same
  // mode, so both agree on label sizes.
  TSetMode(rec, (mode | 0x3) & ~0xCu, 0);
  (void)TSetText(rec, reinterpret_cast<const uInt8*>(text), uInt32(length));
  Rect b{};
  TGetBoundsRect(rec, nullptr, &b);
  TSetMode(rec, mode, 0);
  // This one-pixel margin is taken off again in the overlap test of ComputeScaleTicks.
  RectInset(&b, -1, -1);
  PartRect(heap, label) = b;
}

// The part's rectangle and its text record keep separate positions, so both must move by the same
// amount.
void MovePart(ObjHeap heap, ObjID part, int32 dh, int32 dv) {
  RectOffset(&PartRect(heap, part), dh, dv);
  // The offset travels as two 16-bit halves, horizontal in the high one. The inner cast keeps the
  // sign bits of a negative dv out of dh's half: dh 2 and dv -3 give 0x0002FFFD.
  if (TextRecord rec = LabelText(heap, part)) TOffset(rec, (uInt32(uInt16(dh)) << 16) | uInt16(dv));
}

// Converting a number that is not finite to an integer is undefined, so such a number gives 0.
int32 Trunc(double x) { return std::isfinite(x) ? int32(std::trunc(x)) : 0; }

// Sets the record's position for the value: the pixel on a straight scale, the angle's sine and
// cosine on a rotary one.
void Position(ObjHeap heap, ObjID scale, const ScaleMap& m, bool rotary, double range, double v, ScaleTickRec* rec) {
  if (!rotary) {
    MapValuesToPixels(heap, Scale(heap, scale)->mapOffset, 10, &v, 8, 1, &rec->pixel, 2);
    return;
  }
  // The distance must be in the same measure as range, which the caller computes as a plain
  // difference or as a logarithm of the ratio. The quotient of the two is then the fraction of the
  // arc.
  const double d = m.kind == 0 ? v - m.firstValue : std::log(v / m.firstValue);
  double a = m.startAngle;
  // Angles fall as values move from firstValue to lastValue, so the scale runs clockwise. On a
  // linear range 0 to 10 the value 5 sits at startAngle minus half of angleSpan. A range of 0
  // leaves the start angle.
  if (range != 0 && std::isfinite(range) && std::isfinite(d)) a = m.startAngle - m.angleSpan * d / range;
  if (!std::isfinite(a)) a = 0;
  rec->sine = std::sin(a);
  rec->cosine = std::cos(a);
}

}  // namespace

extern "C" {

// Against b = 0 there is no ratio to form, so a itself must lie within the tolerance.
int32 NearlyEqual(double a, double b) {
  const double d = b == 0 ? a : a / b - 1;
  return -kTolerance < d && d < kTolerance;
}

// True when a exceeds b by more than rounding noise. Zeros and values of opposite sign are settled
// directly, since their ratio says nothing about closeness.
int32 DefinitelyGreater(double a, double b) {
  if (b == 0) return a > 0;
  if (a == 0) return b < 0;
  const double r = a / b;
  if (r <= 0) return a > b;
  // Dividing by a negative b turns the order round. For a = -1 and b = -2 the ratio is 0.5, which
  // is below 1, and that means a is the greater.
  return b > 0 ? r - 1 >= kTolerance : r - 1 <= -kTolerance;
}

// The counterpart of DefinitelyGreater with the arguments exchanged: values within the tolerance
// count as reached. The tick walk relies on this to stop at its upper end.
int32 GreaterOrNearlyEqual(double a, double b) {
  if (b == 0) return a >= 0;
  if (a == 0) return b <= 0;
  const double r = a / b;
  if (r <= 0) return a > b;
  return b > 0 ? r - 1 > -kTolerance : r - 1 < kTolerance;
}

// Moves the tick part to the position in rec and returns its extent across the scale. On a rotary
// scale that is the signed length along the radius, negative when it points inwards, and the walk
// adds it to the label's distance. A missing part gives 0.
double PlaceScaleTick(ObjHeap heap, ObjID tickPart, ScaleTickRec* rec, const ScaleMap* m, uInt32 flags) {
  if (!Usable(heap, tickPart)) return 0;
  Rect& r = PartRect(heap, tickPart);
  // On a rotary scale the horizontal flag has another meaning: ticks and labels lie inside the arc
  // instead of outside.
  const bool inward = (flags & kScaleHorizontal) != 0;
  if ((flags & kScaleRotary) == 0) {
    if (inward) {
      MovePart(heap, tickPart, rec->pixel - ((r.left + r.right) >> 1), 0);
      return r.bottom - r.top;
    }
    MovePart(heap, tickPart, 0, rec->pixel - ((r.top + r.bottom) >> 1));
    return r.right - r.left;
  }
  const double c = rec->cosine, s = rec->sine;
  if (!LineTickPart(heap, tickPart)) {
    // Projects the tick's box on the radius. A box 10 wide and 4 high counts 10 at angle 0 and 4
    // at a quarter turn; its centre is then put half that length from the arc, so the box touches
    // the arc with its near edge.
    double t = std::fabs(c) * (r.right - r.left) + std::fabs(s) * (r.bottom - r.top);
    if (inward) t = -t;
    const double R = 0.5 * t + m->radius;
    // Pixels grow downwards while the sine grows upwards, so the vertical part is subtracted.
    const int32 h = m->centreH + Trunc(c * R + 0.5), v = m->centreV - Trunc(s * R + 0.5);
    MovePart(heap, tickPart, h - ((r.left + r.right) >> 1), v - ((r.top + r.bottom) >> 1));
    return t;
  }
  // A line tick: the picture that runs along this quadrant's diagonal, from the arc outwards.
  const int32 code = (c > 0) == (s > 0) ? kLineTickDown : kLineTickUp;
  CosmeticObject* cosm = PanelObj<CosmeticObject>(heap, tickPart);
  // The reference packs the negated code in its high half and the looked-up code in its low half.
  // It is rewritten at every position because the matching diagonal changes with the quadrant.
  cosm->picture = (uInt32(-code) << 16) | (uInt32(LookupPictCode(code)) & 0xFFFF);
  // Line ticks have fixed lengths in pixels, 3 for minor and 5 for major. GetScaleLabelCapacity
  // assumes the same 5.
  double L = ObjHdr(heap, tickPart)->partId == kPartMinorTick ? 3 : 5;
  if (inward) L = -L;
  const auto at = [&](double radius) {
    return Point{int16(m->centreV - std::nearbyint(radius * s)), int16(m->centreH + std::nearbyint(radius * c))};
  };
  const Point in = at(m->radius), out = at(m->radius + L);
  // Right and bottom lie outside a rectangle, hence the added 1. With centre (50, 50), radius 20
  // and angle 0, a major tick covers columns 70 to 75 and still has a height of one pixel.
  r = Rect{std::min(in.v, out.v), std::min(in.h, out.h), int16(std::max(in.v, out.v) + 1),
           int16(std::max(in.h, out.h) + 1)};
  return L;
}

// Visits the positions of a scale and calls proc for each: index 0 is the upper end, 1 the lower
// end, then interior ticks from 2 upwards, with minor ticks after the major one they follow.
// Without end labels or end ticks the walk begins at the first interior tick. A nonzero answer
// from proc stops it and is returned.
uInt32 ComputeScaleTicks(ObjHeap heap, ObjID scale, ScaleTickProc proc, uInt32 word2, uInt32 word3, uInt32 mode,
                         uInt32 word1, Handle labels) {
  ScaleMap* mp = ScaleMapOf(heap, scale);
  if (mp == nullptr || proc == nullptr) return 0;
  // This is written to the stored map, not only to the copy below. A zero step would otherwise be
  // a divisor in the minor tick arithmetic.
  if (mp->fineStep == 0) mp->fineStep = 0.5;
  // The walk uses a copy, because the map's address holds only until the data space moves and proc
  // may do anything to the scale.
  const ScaleMap m = *mp;
  uInt32 flags = ObjHdr(heap, scale)->flags;
  if (mode & (kWalkEndTicks | kWalkInteriorTicks | kWalkMinorTicks)) {
    // The tick kinds named in mode replace the scale's own display flags for this walk alone,
    // labels included; the object keeps its flags. This is how RecalcScaleLayout counts positions
    // that are not shown.
    flags &= ~0x1F000000u;
    if (mode & kWalkMinorTicks) flags |= kScaleMinorTicks;
    if (mode & kWalkInteriorTicks) flags |= kScaleInteriorTicks;
    if (mode & kWalkEndTicks) flags |= kScaleEndTicks;
  }
  const bool rotary = (flags & kScaleRotary) != 0, placing = (mode & kWalkPositionsOnly) == 0;
  const bool log = m.kind != 0;
  ScaleTickRec rec{};
  rec.word1 = word1;
  rec.word2 = word2;
  rec.word3 = word3;
  rec.labelPart = OFindPart(heap, scale, kPartTickScale, 0);
  rec.majorPart = OFindPart(heap, scale, kPartMajorTick, 0);
  rec.minorPart = OFindPart(heap, scale, kPartMinorTick, 0);
  const int32 labelCount = LabelCount(labels);
  // An empty or malformed list turns the walk into one with numeric labels.
  if (labelCount == 0) labels = nullptr;

  const double lo = std::fmin(m.firstValue, m.lastValue), hi = std::fmax(m.firstValue, m.lastValue);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return 0;

  // While a label is edited, the label part's rectangle is put back after the walk, and the live
  // text record the edit works on waits in the panel's saved-edit slot while a copy is moved
  // from label to label (a drawing walk leaves the edited label empty).
  const bool labelsShown = (flags & (kScaleEndLabels | kScaleInteriorLabels)) != 0;
  const int16 edited = EditedLabel(heap, scale);
  const bool drawing = (mode & kWalkDrawing) != 0;
  const bool keepLabel = edited != -1 && labelsShown && placing && Usable(heap, rec.labelPart);
  const Rect savedLabel = keepLabel ? PartRect(heap, rec.labelPart) : Rect{};
  TextRecord parked = nullptr;
  // The slot holds one record, so a walk that finds it taken leaves it alone. If the duplicate
  // cannot be made, nothing is parked either and the live record stays in the label.
  if (keepLabel && ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && HeapRoot(heap) != nullptr &&
      HeapRoot(heap)->stashedText == nullptr) {
    if (TextRecord live = LabelText(heap, rec.labelPart)) {
      if (TextRecord copy = TDuplicate(live, 0)) {
        HeapRoot(heap)->stashedText = live;
        PanelObj<LabelObject>(heap, rec.labelPart)->text = copy;
        parked = live;
      }
    }
  }

  uInt32 answer = 0;
  int32 m0 = 2;
  double firstInterior = m.start;
  const ScaleMarker* markers = nullptr;
  int32 markerCount = 0;
  if ((flags & kScaleMarkerSpacing) && m.markers != nullptr && *m.markers != nullptr &&
      DZGetHandleSize(m.markers) >= 4) {
    int32 n;
    std::memcpy(&n, *m.markers, 4);
    const int32 room = (DZGetHandleSize(m.markers) - 4) / int32(sizeof(ScaleMarker));
    // The stored count is not relied on beyond the records the handle has room for: a handle of 40
    // bytes holds three markers, even if its count says five.
    markerCount = n < 0 ? 0 : std::min(n, room);
    markers = reinterpret_cast<const ScaleMarker*>(*m.markers + 4);
  }
  const bool markerScale = (flags & kScaleMarkerSpacing) != 0;
  // Marker k (0 based) is index k + 2; the value past the last marker is hi.
  auto markerAt = [&](int32 k) { return k >= 0 && k < markerCount ? markers[k].value : hi; };
  // Markers at or below the lower end are passed over, as index 1 stands for that end, but they
  // keep their indices. For markers 0, 5 and 10 on a range 0 to 10, one is passed, m0 is 3 and the
  // first interior value is 5, which is record 1, as index minus 2 demands.
  if (markerScale) {
    int32 k = 0;
    while (k < markerCount && markers[k].value <= lo) ++k;
    m0 = 2 + k;
    firstInterior = markerAt(k);
  }
  const double range = log ? std::log(m.lastValue / m.firstValue) : m.lastValue - m.firstValue;
  // Minor ticks are produced on the way from one major value to the next, so they need the
  // interior steps even when interior labels and ticks are off.
  const bool interiorOn = (flags & (kScaleInteriorLabels | kScaleInteriorTicks | kScaleMinorTicks)) != 0;

  int32 i;
  double v;
  if (flags & (kScaleEndLabels | kScaleEndTicks)) {
    i = 0;
    v = hi;
  } else {
    i = m0;
    v = firstInterior;
  }
  Rect upperLabel{}, lastLabel{};
  bool haveUpper = false, haveLast = false;
  double minorStep = m.fineStep;
  int32 minors = 0;
  char text[kLabelBytes];
  for (;;) {
    if ((i >= kWalkMajorLimit && labels == nullptr) || i >= kWalkTextLabelLimit) {
      DbgPrintf("min %{fD}f, max %{fD}f, inc %{fD}f, start %{fD}f", &m.firstValue, &m.lastValue, &m.increment,
                &m.start);
      DbgPrintf("d %{fD}f, mult %{fD}f, off %{fD}f lin %ld", &range, &m.multiplier, &m.offset, long(log ? 0 : 1));
      // At the limit the position jumps to the upper end, so that the step below counts as the
      // last and the loop finishes in the ordinary way.
      v = hi;
    }
    Position(heap, scale, m, rotary, range, v, &rec);
    rec.index = i;
    const bool end = i < 2;
    rec.flags = 0;
    if (flags & (end ? kScaleEndLabels : kScaleInteriorLabels)) rec.flags |= kTickLabel;
    if (flags & (end ? kScaleEndTicks : kScaleInteriorTicks)) rec.flags |= kTickMark;
    if (placing) {
      double radial = PlaceScaleTick(heap, rec.majorPart, &rec, &m, flags);
      const ObjID label = rec.labelPart;
      if (Usable(heap, label)) {
        int32 len = LabelTextOf(heap, scale, m, v, i, labels, labelCount, text);
        // The edited label is drawn empty here; the parked record is drawn in its place after the
        // walk.
        if (parked != nullptr && drawing && i == edited) len = 0;
        SetLabel(heap, label, text, len);
        const Rect& lr = PartRect(heap, label);
        if (!rotary) {
          // Labels of a straight scale move only along it. Their distance across the scale is
          // whatever the label part's rectangle already has.
          if (flags & kScaleHorizontal) MovePart(heap, label, rec.pixel - ((lr.left + lr.right) >> 1), 0);
          else MovePart(heap, label, 0, rec.pixel - ((lr.top + lr.bottom) >> 1));
        } else {
          const bool inward = (flags & kScaleHorizontal) != 0;
          // Half of the label's projection on the radius, as in PlaceScaleTick, so that the near
          // edge rather than the centre keeps clear of the arc or of the tick.
          double t = 0.5 * (std::fabs(rec.cosine) * (lr.right - lr.left) + std::fabs(rec.sine) * (lr.bottom - lr.top));
          if (inward) t = -t;
          double R = m.radius + t;
          if (flags & 0x1A000000u) R += radial;
          const int32 h = m.centreH + Trunc(rec.cosine * R + 0.5), vv = m.centreV - Trunc(rec.sine * R + 0.5);
          MovePart(heap, label, h - ((lr.left + lr.right) >> 1), vv - ((lr.top + lr.bottom) >> 1));
        }
        // Numeric labels that would overlap the upper-end label or the last one shown are hidden.
        if (labels == nullptr && (rec.flags & kTickLabel)) {
          Rect tb = PartRect(heap, label);
          // The upper-end label comes first and so keeps its place against later ones. Clearing
          // the flag here, before proc is called, hides a label from drawing and from the bounds
          // alike.
          RectInset(&tb, 1, 1);
          if ((haveUpper && RectSect(&tb, &upperLabel, nullptr)) || (haveLast && RectSect(&tb, &lastLabel, nullptr))) {
            rec.flags &= ~kTickLabel;
          } else {
            lastLabel = tb;
            haveLast = true;
            if (i == 0) {
              upperLabel = tb;
              haveUpper = true;
            }
          }
        }
      }
    }
    // Leaving by break rather than by return matters: the label and the parked text are put back
    // after the loop.
    if ((answer = proc(heap, scale, &rec)) != 0) break;
    // The next major value; the walk ends after this position once it reaches the upper end,
    // which was produced first.
    double next;
    if (i == 0) {
      next = lo;
    } else if (i == 1) {
      if (!interiorOn) break;
      if (markerScale) next = firstInterior;
      else if (m.start != lo) next = m.start;
      else next = log ? lo * m.increment : lo + m.increment;
    } else {
      // Index i is record i - 2, so the next record is i - 1. Past the last one markerAt answers
      // hi, which ends the walk.
      next = markerScale ? markerAt(i - 1) : log ? v * m.increment : v + m.increment;
    }
    if (next > hi) next = hi;
    // Compared with tolerance because steps are added up: ten steps of 0.1 from 0 give slightly
    // less than 1, and an exact test would add another position on top of the upper end.
    bool last = GreaterOrNearlyEqual(next, hi) != 0;
    // A step that does not advance (a zero or negative increment, not a number) ends the walk.
    if (i >= 2 && !(next > v)) {
      next = hi;
      last = true;
    }
    // The minor ticks between v and the next value.
    if ((flags & kScaleMinorTicks) && i >= 1) {
      double limit, x;
      // Below the first major tick, linear minor ticks are counted back from that tick so that
      // they line up with the later ones. With v = 1, start 5 and a minor step of 2, three
      // candidates are 1, 3 and 5; 1 is dropped as not above v, so only 3 is produced.
      if (m.start > v) {
        limit = m.start;
        if (log) {
          x = minorStep;
        } else {
          x = m.start;
          if (m.start - minorStep > v) {
            x = m.start - std::floor((m.start - v) / minorStep) * minorStep;
            if (!(x > v)) x += minorStep;
          }
        }
      } else {
        limit = next;
        // On a logarithmic scale the minor step also serves as the first minor value of the
        // interval. With start 1, increment 10 and fineStep 1, the ticks are 1, 2 to 9 below 10,
        // then with the step grown to 10 they are 10, 20 to 90 below 100.
        x = log ? minorStep : v + minorStep;
      }
      if (log && x < m.start) {
        // Brings x up to the first tick by whole steps, so the spacing is kept: from x = 3 with
        // step 3 and start 10, three steps give 12.
        const double k = std::ceil((m.start - x) / minorStep);
        if (std::isfinite(k) && k > 0) x += k * minorStep;
      }
      rec.flags = kTickMinor;
      // The count runs over the whole walk and is not reset for each interval.
      while (x < limit && minors < kWalkMinorLimit) {
        ++minors;
        Position(heap, scale, m, rotary, range, x, &rec);
        if (placing) (void)PlaceScaleTick(heap, rec.minorPart, &rec, &m, flags);
        if ((answer = proc(heap, scale, &rec)) != 0) break;
        const double nx = x + minorStep;
        // A step too small to change x in double precision would repeat the same tick until the
        // limit.
        if (!(nx > x)) break;
        x = nx;
      }
      if (answer != 0) break;
      // Each interval is increment times as wide as the one before, so the step grows with it and
      // each interval gets the same number of minor ticks.
      if (log) minorStep = m.increment * minorStep;
    }
    if (last) break;
    // After the lower end the index jumps to m0, past the markers that were skipped, and rises by
    // one from then on.
    i = i == 1 ? m0 : i + 1;
    v = next;
  }
  if (keepLabel) {
    PartRect(heap, rec.labelPart) = savedLabel;
    ObjHeapHdrExtension* root = HeapRoot(heap);
    // The copy that travelled along the scale is disposed of before the live record returns to the
    // label, and the slot is freed for the next walk. A drawing walk whose label has the key focus
    // takes the other branch, which only puts the text bounds back.
    if (parked != nullptr && (root->keyFocus != rec.labelPart || !drawing)) {
      if (TextRecord copy = LabelText(heap, rec.labelPart)) TDispose(copy);
      PanelObj<LabelObject>(heap, rec.labelPart)->text = parked;
      root->stashedText = nullptr;
      // The walk drew nothing for the edited label, so its live text is drawn now.
      if (drawing && root->window != nullptr) (void)TDraw(parked);
    } else if (TextRecord r = LabelText(heap, rec.labelPart)) {
      Rect in = savedLabel;
      RectInset(&in, 1, 1);
      TSetBounds(r, &in);
    }
  }
  return answer;
}

// Estimates how many labels fit along the scale, from the size of the labels at its two ends. The
// answer lies between 2 and 1000000; a scale without a map gives 2.
int32 GetScaleLabelCapacity(ObjHeap heap, ObjID scale, int32 rotary) {
  const ScaleMap* mp = ScaleMapOf(heap, scale);
  if (mp == nullptr) return 2;
  const ScaleMap m = *mp;
  const ObjID label = OFindPart(heap, scale, kPartTickScale, 0);
  Rect r{0, 0, 0, 0};
  if (Usable(heap, label)) r = PartRect(heap, label);
  TextRecord live = LabelText(heap, label);
  if (live != nullptr && (ObjHdr(heap, label)->flags & kLabelFollowsText)) {
    // A label being edited is measured on a copy, so that its text stays as typed.
    const bool edited = HeapRoot(heap)->keyFocus == label && EditedLabel(heap, scale) != -1;
    TextRecord rec = edited ? TDuplicate(live, 0) : live;
    if (rec != nullptr) {
      const uInt32 mode = TGetMode(rec);
      TSetMode(rec, (mode | 0x3) & ~0xCu, 0);
      Rect ends[2]{};
      char text[kLabelBytes];
      const double values[2] = {m.firstValue, m.lastValue};
      for (int32 i = 0; i < 2; ++i) {
        const double shown = values[i] * m.multiplier + m.offset;
        const int32 len = FormatNumber(&shown, 10, LabelFormat(heap, scale), text, kLabelBytes);
        (void)TSetText(rec, reinterpret_cast<const uInt8*>(text), uInt32(len < 0 ? 0 : len));
        TGetBoundsRect(rec, nullptr, &ends[i]);
      }
      TSetMode(rec, mode, 0);
      if (edited) TDispose(rec);
      r = ends[0];
      // The widest and the highest are taken separately, so the box can be larger than either
      // label: 30 by 10 and 20 by 12 give 30 by 12 before the margin.
      r.right = int16(r.left + std::max(ends[0].right - ends[0].left, ends[1].right - ends[1].left));
      r.bottom = int16(r.top + std::max(ends[0].bottom - ends[0].top, ends[1].bottom - ends[1].top));
      RectInset(&r, -1, -1);
    }
  }
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  const bool inward = (flags & kScaleHorizontal) != 0;
  double capacity;
  if (!rotary) {
    RectInset(&r, -2, -2);
    const int32 extent = inward ? r.right - r.left : r.bottom - r.top;
    // The box was grown by two pixels on each side to keep labels apart. A span of 200 pixels and
    // an extent of 16 give 200 / 16 + 1 = 13 in whole numbers. The lower bound of 1 avoids a
    // division by zero.
    capacity = std::abs(int32(m.lastPixel) - int32(m.firstPixel)) / std::max(extent, 1) + 1;
  } else {
    const ObjID tick = OFindPart(heap, scale, kPartMajorTick, 0);
    double t = 5;
    if (Usable(heap, tick) && !LineTickPart(heap, tick)) {
      const Rect& tr = PartRect(heap, tick);
      const double h = tr.bottom - tr.top, w = tr.right - tr.left;
      // A picture tick can stand at any angle, so its diagonal is used as its longest reach.
      t = std::trunc(std::sqrt(h * h + w * w));
    }
    const double R = inward ? m.radius - t : m.radius + t;
    const int32 hw = (r.right - r.left) / 2, hh = (r.bottom - r.top) / 2;
    const int32 sw = inward ? -hw : hw, sh = inward ? -hh : hh;
    constexpr double kTwoPi = 6.283185307179586476925286766559;
    // The angles a label takes up by its width at the top of the arc and by its height at the
    // side; their mean stands for the whole arc. With half sizes 15 and 6, radius 100 and tick 5
    // they are about 0.269 and 0.100, so a span of 4.71 holds 25 labels.
    double a1 = 2 * std::atan(hw / (R + sh)), a2 = 2 * std::atan(hh / (R + sw));
    if (a1 < 0) a1 += kTwoPi;
    if (a2 < 0) a2 += kTwoPi;
    capacity = std::trunc(m.angleSpan / ((a1 + a2) * 0.5));
  }
  // A stored map or label of no sensible size answers the least count.
  if (!(capacity >= 2)) return 2;
  // The cap comes before the conversion, since a double beyond the range of int32 has no defined
  // result.
  return capacity > 1e6 ? 1000000 : int32(capacity);
}

// Adds to a counter in the scale object, so the caller must zero it first, as RecalcScaleLayout
// does. Ends and interior positions count, minor ticks do not.
uInt32 CountMajorTicksProc(ObjHeap heap, ObjID scale, ScaleTickRec* rec) {
  if ((rec->flags & kTickMinor) == 0) ++Scale(heap, scale)->words36[5];
  return 0;
}

uInt32 UnionTickBoundsProc(ObjHeap heap, ObjID, ScaleTickRec* rec) {
  // The walk passes word3 through untouched; here it is the address of the rectangle being grown,
  // which must start out empty or with bounds worth keeping.
  Rect* out = reinterpret_cast<Rect*>(uintptr_t(rec->word3));
  const auto join = [&](ObjID part) {
    if (Usable(heap, part) && (ObjHdr(heap, part)->flags & kObjHidden) == 0) RectUnion(&PartRect(heap, part), out);
  };
  if (rec->flags & kTickMinor) join(rec->minorPart);
  if (rec->flags & kTickMark) join(rec->majorPart);
  // A nonzero word1 is the ticks-only request of CalcScaleLabelBounds. Labels dropped for
  // overlapping have lost their flag and do not enlarge the bounds.
  if ((rec->flags & kTickLabel) && rec->word1 == 0) join(rec->labelPart);
  return 0;
}

void RotaryArcBounds(const ScaleMap* m, Rect* out) {
  const int32 ch = m->centreH, cv = m->centreV, r = m->radius;
  const Rect circle{int16(cv - r), int16(ch - r), int16(cv + r), int16(ch + r)};
  *out = circle;
  constexpr double kTwoPi = 6.283185307179586476925286766559, kHalfPi = kTwoPi / 4;
  // The negated test also sends a span that is not a number to the full circle.
  if (!(m->angleSpan < kTwoPi) || !std::isfinite(m->startAngle)) return;
  const double a0 = m->startAngle;
  double a1 = a0 - m->angleSpan;
  if (a1 < 0) a1 += kTwoPi;
  const auto point = [&](double a) {
    return Point{int16(cv - Trunc(r * std::sin(a) + 0.5)), int16(ch + Trunc(r * std::cos(a) + 0.5))};
  };
  const Point p0 = point(a0), p1 = point(a1);
  Rect b;
  RectFromPoints(p0, p1, &b);
  // With both ends in one quadrant and at most half a turn between them, the arc passes no extreme
  // point and the box of its ends is enough. A longer span with such ends goes nearly all the way
  // round and needs the loop below.
  if (m->angleSpan <= kTwoPi / 2 &&
      PtQuadrant(p0, Point{int16(cv), int16(ch)}) == PtQuadrant(p1, Point{int16(cv), int16(ch)})) {
    *out = b;
    return;
  }
  // The extreme points (right 0, top pi/2, left pi, bottom 3pi/2) the clockwise arc from a0 passes.
  const double span = std::fmax(0.0, m->angleSpan);
  for (int32 k = 0; k < 4; ++k) {
    const double e = k * kHalfPi;
    double d = a0 - e;  // clockwise distance from the start down to the extreme
    // Brings the distance into 0 up to a full turn. For a start at 225 degrees and a span of 270,
    // right is 225 away, top 135 and left 45, so those sides reach the circle; bottom is 315 away
    // and stays at the arc's ends.
    d -= std::floor(d / kTwoPi) * kTwoPi;
    if (d > span) continue;
    switch (k) {
      case 0: b.right = circle.right; break;
      case 1: b.top = circle.top; break;
      case 2: b.left = circle.left; break;
      default: b.bottom = circle.bottom; break;
    }
  }
  // Rounding the end points can put them just outside the circle's box, so the result is cut back
  // to it.
  RectSect(&b, &circle, out);
}

// Leaves an empty rectangle when nothing asked for is shown. Otherwise it starts from the arc, if
// the scale has one with line ticks, and joins each placed part to it. The walk moves the scale's
// tick and label parts as it measures.
void CalcScaleLabelBounds(ObjHeap heap, ObjID scale, Rect* out, int32 ticksOnly) {
  *out = Rect{0, 0, 0, 0};
  if (!ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return;
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  const bool ticks = (flags & (kScaleEndTicks | kScaleInteriorTicks | kScaleMinorTicks)) != 0;
  const bool labels = (flags & (kScaleEndLabels | kScaleInteriorLabels)) != 0;
  if (!ticks && !(ticksOnly == 0 && labels)) return;
  if ((flags & kScaleRotary) && (flags & kScaleEndTicks) &&
      LineTickPart(heap, OFindPart(heap, scale, kPartMajorTick, 0)))
    if (const ScaleMap* m = ScaleMapOf(heap, scale)) RotaryArcBounds(m, out);
  (void)ComputeScaleTicks(heap, scale, UnionTickBoundsProc, 0, uInt32(uintptr_t(out)), 0, uInt32(ticksOnly),
                          ScaleOwnerTextLabels(heap, scale));
}

// Counts the major positions, stores the label and tick bounds in the scale, then adds its other
// parts to get the object's bounds. The pointer returned refers to the header's own rectangle; it
// is null for an object that is no scale.
Rect* RecalcScaleLayout(ObjHeap heap, ObjID scale) {
  if (!ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return nullptr;
  Scale(heap, scale)->words36[5] = 0;
  (void)ComputeScaleTicks(heap, scale, CountMajorTicksProc, 0, 0,
                          kWalkPositionsOnly | kWalkEndTicks | kWalkInteriorTicks, 0,
                          ScaleOwnerTextLabels(heap, scale));
  Rect r;
  CalcScaleLabelBounds(heap, scale, &r, 0);
  // The first four words keep the bounds of labels and ticks alone, before the other parts are
  // joined in.
  std::memcpy(Scale(heap, scale)->words36, &r, sizeof r);
  const ObjID parts = Scale(heap, scale)->word24;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!Usable(heap, part)) continue;
    const int16 id = ObjHdr(heap, part)->partId;
    // These three parts are stamped along the scale, so their rectangles show just the last
    // position of the walk. Their full extent is already in r.
    if (id == kPartTickScale || id == kPartMajorTick || id == kPartMinorTick) continue;
    Rect b{};
    (void)OGetBounds(heap, part, &b, kBoundsObject);
    RectUnion(&b, &r);
  }
  ObjHdr(heap, scale)->bounds = r;
  return &ObjHdr(heap, scale)->bounds;
}

}  // extern "C"

// ---- Ranges and grid lines ----

namespace {

constexpr int32 kMaxLinTicks = 1000, kMaxLogTicks = 100;
constexpr uInt32 kSlideShowsItems = 0x100000;

// The ends of the map in ascending order.
void Ascending(const ScaleMap& m, double* lo, double* hi) {
  *lo = std::fmin(m.firstValue, m.lastValue);
  *hi = std::fmax(m.firstValue, m.lastValue);
}

// How many increments the map's range spans (not finite for an increment that cannot step).
double TickCount(const ScaleMap& m) {
  // For 0 to 10 by 2 this is 5. A zero increment gives an infinity or no number, which the
  // caller's negated comparison catches.
  if (m.kind == 0) return std::fabs(std::trunc((m.lastValue - m.firstValue) / m.increment));
  // Counts the multiplications instead: 1 to 500 with ratio 10 gives 2.
  return std::fabs(std::trunc(std::log(m.lastValue / m.firstValue) / std::log(m.increment)));
}

}  // namespace

extern "C" {

// Asks the scale's owner for its strings and answers null for anything that does not validate as a
// list with entries. The walk takes null to mean numeric labels.
Handle ScaleOwnerTextLabels(ObjHeap heap, ObjID scale) {
  if (!ObjIDInUse(heap, scale, int32(sizeof(PanelObjHeader)))) return nullptr;
  const ObjID owner = ObjHdr(heap, scale)->owner;
  if (owner == 0 || !ObjIDInUse(heap, owner, int32(sizeof(PanelObjHeader)))) return nullptr;
  // Owners that answer something other than a list of strings here give no text labels.
  Handle h = reinterpret_cast<Handle>(uintptr_t(uInt32(OGetData(heap, owner, scale, kGetDataDisplay, 0))));
  if (LabelCount(h) == 0) return nullptr;
  return h;
}

// Widens an ascending range to multiples of the increment, or to its powers on a logarithmic
// scale, and never narrows it. Values or increments it cannot work with leave both ends as they
// are and give 0.
int32 FitRangeToIncrement(double* lo, double* hi, const ScaleMap* m) {
  int32 result = 0;
  const double inc = m->increment;
  if (!std::isfinite(*lo) || !std::isfinite(*hi)) return 0;
  if (m->kind == 0) {
    // An increment that does not step, or ends too far apart for its multiples, leaves the ends.
    if (!(inc > 0) || !std::isfinite(inc)) return 0;
    // Both ends are first rounded down. For 1.2 to 9.5 by 2 this gives 0 and 8; 9.5 lies above 8,
    // so the upper end goes on to 10 and the answer is 1.
    double L = std::floor(*lo / inc) * inc, U = std::floor(*hi / inc) * inc;
    if (!std::isfinite(L) || !std::isfinite(U)) return 0;
    // Rounding down can land above the end only through floating-point error, and one increment
    // less corrects it.
    if (DefinitelyGreater(L, *lo)) {
      L -= inc;
      result = 1;
    }
    if (*lo > L) *lo = L;
    if (DefinitelyGreater(*hi, U)) {
      U += inc;
      result = 1;
    }
    if (*hi < U) *hi = U;
    return result;
  }
  if (!(inc > 1) || !std::isfinite(inc) || !(*lo > 0) || !(*hi > 0)) return 0;
  const double li = std::log10(inc);
  // The largest power of the increment not above x, since li times ln 10 is the natural logarithm
  // of the increment. With ratio 10, the range 50 to 500 gives 10 and 100, and the upper end then
  // goes on to 1000.
  const auto power = [&](double x) { return std::exp(std::floor(std::log10(x) / li) * li * std::log(10.0)); };
  double L = power(*lo), U = power(*hi);
  if (!std::isfinite(L) || !std::isfinite(U) || !(L > 0)) return 0;
  if (DefinitelyGreater(L, *lo)) {
    L /= inc;
    result = 1;
  }
  if (*lo > L) *lo = L;
  if (DefinitelyGreater(*hi, U)) {
    U *= inc;
    result = 1;
  }
  if (*hi < U) *hi = U;
  return result;
}

// Sets the ends of a scale in either order, keeping the direction in which the map already runs,
// and returns 1 when they changed. With force the increment, layout and redraw are redone even for
// equal ends.
int32 SetScaleRange(ObjHeap heap, ObjID scale, double first, double second, int32 noFit, int32 force) {
  if (!ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return 0;
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  if (ClassifyFloat(&first, 10) != 0) first = m->firstValue;
  if (ClassifyFloat(&second, 10) != 0) second = m->lastValue;
  // Stored ends that are not finite either: a range that shows something.
  if (!std::isfinite(first)) first = 0;
  if (!std::isfinite(second)) second = 0;
  // A range needs some width, so equal ends are spread: 5 becomes 4.5 to 5.5, -5 becomes -5.5 to
  // -4.5, and 0 becomes -1 to 1.
  if (first == second) {
    if (first == 0) {
      first = -1;
      second = 1;
    } else if (first > 0) {
      second = 1.1 * first;
      first = 0.9 * first;
    } else {
      second = 0.9 * first;
      first = 1.1 * first;
    }
  }
  if (second < first) std::swap(first, second);
  double lo = first, hi = second;
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  const bool fit = (flags & kScaleRotary) == 0 && noFit == 0 && (flags & kScaleLooseFit) != 0;
  if (fit) (void)FitRangeToIncrement(&lo, &hi, m);

  int32 result = 0;
  // The new ends are in ascending order by now; the stored order decides which of them belongs to
  // the first pixel. The tolerant comparison avoids a redraw for mere rounding differences.
  if (m->lastValue > m->firstValue) {
    if (!(NearlyEqual(m->firstValue, lo) && NearlyEqual(m->lastValue, hi))) {
      m->firstValue = lo;
      m->lastValue = hi;
      result = 1;
    }
  } else if (!(NearlyEqual(m->firstValue, hi) && NearlyEqual(m->lastValue, lo))) {
    m->firstValue = hi;
    m->lastValue = lo;
    result = 1;
  }
  if (result == 0 && force == 0) return 0;

  (void)OInval(heap, scale, 0);
  (void)SetScaleValue(heap, scale, -2, 0, nullptr);
  // Looked up again, because the address may not outlive the calls above.
  m = ScaleMapOf(heap, scale);
  if (m == nullptr) return result;
  // Fitted again with the increment as the map holds it after SetScaleValue. FitRangeToIncrement
  // wants the smaller end first, so a descending map passes its ends exchanged.
  if (fit) {
    double a = m->firstValue, b = m->lastValue;
    int32 moved = 0;
    if (b > a) moved = FitRangeToIncrement(&a, &b, m);
    else if (b < a) moved = FitRangeToIncrement(&b, &a, m);
    m->firstValue = a;
    m->lastValue = b;
    if (moved == 1) m->start = std::fmin(a, b);
  }

  // A range of too many ticks (or an increment that cannot step) is repaired.
  const double n = TickCount(*m);
  // The comparisons are written negated so that a count or increment that is not a number counts
  // as too many. A linear scale with text labels is exempt, as the walk has a higher limit for it.
  const bool tooMany = m->kind == 0 ? (!(m->increment > 0) || !(n <= kMaxLinTicks)) && ScaleOwnerTextLabels(heap, scale) == nullptr
                                    : !(m->increment > 1) || !(n <= kMaxLogTicks);
  m = ScaleMapOf(heap, scale);
  if (m != nullptr && tooMany) {
    const double a = m->firstValue, b = m->lastValue, step = m->increment;
    DbgPrintf("min %{fD}f, max %{fD}f, incr %{fD}f", &a, &b, &step);
    if (m->firstValue == 0 && m->lastValue == 0) m->lastValue = 10;
    // The whole span becomes the increment, so few ticks remain: 0 to 2500 by 1 would need 2500
    // and gets an increment of 2500. A linear span of 0.4 truncates to 0 and is used as it is; a
    // logarithmic range 2 to 2.5 gets the ratio 1.25.
    double inc = std::fabs(std::trunc(m->lastValue - m->firstValue));
    double lo2, hi2;
    Ascending(*m, &lo2, &hi2);
    // A whole-number step is none for a span under 1, and no ratio on a logarithmic scale.
    if (m->kind == 0) {
      if (inc < 1) inc = hi2 - lo2;
    } else if (!(inc > 1)) {
      inc = hi2 / lo2;
    }
    if (m->kind != 0 && !(inc > 1 && std::isfinite(inc))) inc = 10;
    m->increment = inc;
    m->start = m->firstValue;
  }
  (void)RecalcScaleLayout(heap, scale);
  (void)OInval(heap, scale, 0);
  return result;
}

// A tick walk's proc that draws one line across the plot. The walk's words carry the grid colour
// (word1), a shift across the scale in the high half of word2, and the address of the plot
// rectangle (word3). It answers 0, so the walk goes on.
uInt32 DrawScaleGridLine(ObjHeap heap, ObjID scale, ScaleTickRec* rec) {
  const ScaleMap* m = ScaleMapOf(heap, scale);
  const Rect* plot = reinterpret_cast<const Rect*>(uintptr_t(rec->word3));
  if (m == nullptr || plot == nullptr) return 0;
  const RGBColor grid = rec->word1;
  // The drawing layer strokes lines in the pen's colour alone and its grey pen ORs its pattern
  // in: the grey line of a black-and-white port is a one-pixel band greyed out in black (the
  // grey pen's checkerboard).
  bool patterned = false;
  if ((rec->flags & kTickMinor) == 0) {
    (void)DSelectNormPen(grid, kBlack);
  } else if (DIsBlackWhite()) {
    (void)DSelectPen(DGrayPen(), kBlack, kWhite);
    patterned = true;
  } else {
    RGBColor light = grid, dark = grid;
    DGet3DColors(grid, &light, &dark);
    // A colour that does not get darker, such as one already at its darkest, takes the light
    // shade, so minor lines still differ from major ones.
    const RGBColor shade = dark == grid ? light : dark;
    (void)DSelectNormPen(shade, kBlack);
  }
  const int16 p = rec->pixel;
  // Lines at the two end pixels are left out.
  if (p == m->firstPixel || p == m->lastPixel) return 0;
  const int32 offset = int16(rec->word2 >> 16);
  if ((ObjHdr(heap, scale)->flags & kScaleHorizontal) == 0) {
    // Bottom is exclusive, like right in the other branch, so a line on the plot's last pixel is
    // drawn and the next one is not.
    if (p < plot->top || p >= plot->bottom) return 0;
    Rect line{p, int16(plot->left + offset), int16(p + 1), int16(plot->right + offset)};
    if (patterned) {
      (void)DGrayOutRect(&line, kBlack);
      return 0;
    }
    (void)DMoveTo(line.left, p);
    (void)DLine(plot->right - plot->left - 1, 0);
  } else {
    if (p < plot->left || p >= plot->right) return 0;
    Rect line{plot->top, int16(offset + p), plot->bottom, int16(offset + p + 1)};
    if (patterned) {
      (void)DGrayOutRect(&line, kBlack);
      return 0;
    }
    (void)DMoveTo(line.left, plot->top);
    (void)DLine(0, plot->bottom - plot->top - 1);
  }
  return 0;
}

// Matches the scale of a slide that shows text items to their number, then lays out scale and
// slide again. The answer is the same constant in every case.
int32 SetRingScaleRange(ObjHeap heap, ObjID slide) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(PanelObjHeader)))) return int32(kScaleIncrChanged);
  const ObjID scale = OFindPart(heap, slide, kPartScale, 0);
  if (scale == 0 || !ObjIDInUse(heap, scale, int32(sizeof(ScaleObject)))) return int32(kScaleIncrChanged);
  if (ObjHdr(heap, slide)->flags & kSlideShowsItems) {
    const ObjID display = OFindPart(heap, slide, kPartValueDisplay, 0);
    const ObjID items = display != 0 ? OFindPart(heap, display, kPartItemTexts, 0) : 0;
    // The range runs from 0 to the index of the last item, so four items give 0 to 3. One item or
    // none gives 0 to 1, which keeps the ends apart. The range is set without fitting and by
    // force, since the item texts may have changed while their number did not.
    int32 n = 0;
    if (items != 0 && ObjIDInUse(heap, items, int32(sizeof(MultiLabelObject))))
      n = LabelCount(PanelObj<MultiLabelObject>(heap, items)->itemTexts) - 1;
    (void)SetScaleRange(heap, scale, 0, n < 1 ? 1 : n, 1, 1);
  }
  (void)OInval(heap, scale, 0);
  (void)RecalcScaleLayout(heap, scale);
  (void)OInval(heap, scale, 0);
  (void)OSetBounds(heap, slide, nullptr, 0);
  return int32(kScaleIncrChanged);
}

}  // extern "C"
