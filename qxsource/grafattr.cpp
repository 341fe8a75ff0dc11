// Attributes of graphs and charts: the four dispatchers, numbered by graph kind, and the blocks
// they share with slides, knobs and colour ramps. A block is a cluster whose members are
// addressed by index (0 the whole, nested clusters counting one index before their members): a
// request's value is first matched against the block's shape, member by member, so that a value
// that does not fit changes nothing; then every member given is read or written.
#include "grafattr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "blink.h"
#include "data.h"
#include "dbgtools.h"
#include "fpinval.h"
#include "graphcr2.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsup2.h"
#include "plotsup3.h"
#include "plotsupp.h"
#include "scale.h"
#include "scalesup.h"
#include "linmap.h"
#include "arrays.h"
#include "oheapmgr.h"
#include "stdgraph.h"
#include "support.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {

// ---- Block shapes ----

enum Kind : uInt8 { kC, kU8, kI16, kI32, kU32, kF64, kBool, kStr, kMarkers };
// Upper bound of every shape below; the colour scale of a graph uses all 20. Slots is indexed by
// member number and Walk checks a number against the shape's own n alone, so a shape that outgrows
// 20 needs this raised with it.
constexpr int32 kMaxMembers = 20;

// The members of an attribute cluster: each one's kind and width, and how many there are.
struct Members {
  const Kind* kind;
  // Gives the step from a member to its next sibling. A plain member has width 1.
  const uInt8* width;  // 1 + the indexes a member cluster holds
  int32 n;
};

// The scale cluster: style, {format, precision}, {minimum, maximum, increment}, inverted,
// mapping, operable.
constexpr Kind kScaleKinds[] = {kC, kU8, kC, kU8, kU8, kC, kF64, kF64, kF64, kBool, kU8, kBool};
// Member 2 has width 3, covering itself, format (3) and precision (4), so its sibling is member 5.
// Kinds and widths are parallel arrays: an entry added to one needs its partner in the other, and
// the width of each enclosing cluster has to grow too.
constexpr uInt8 kScaleWidths[] = {12, 1, 3, 1, 1, 4, 1, 1, 1, 1, 1, 1};
// A graph's scale block: autoscale, {offset, multiplier}, then the scale cluster's members.
constexpr Kind kGScaleKinds[] = {kC, kU8, kC, kF64, kF64, kU8, kC, kU8, kU8, kC, kF64, kF64, kF64, kBool, kU8, kBool};
// Members 5 to 15 repeat members 1 to 11 of the scale cluster in the same order. That is why
// ReadGraphScale and WriteGraphScale can hand their slots to the plain scale functions with base +
// 4: format is member 3 there and 7 here.
constexpr uInt8 kGScaleWidths[] = {16, 1, 3, 1, 1, 1, 3, 1, 1, 4, 1, 1, 1, 1, 1, 1};
// The active plot: index, name, {colour, interpolation, point style, line style, fill colour,
// line width, bar style, fill baseline}.
constexpr Kind kPlotKinds[] = {kI32, kStr, kC, kU32, kU8, kU8, kU8, kU32, kU8, kU8, kI16};
// There is no enclosing cluster in this shape. Member 0 is the plot index itself, so a request
// carries either the index, the name, or members of the cluster at 2, whose width 9 spans members
// 2 to 10.
constexpr uInt8 kPlotWidths[] = {1, 1, 9, 1, 1, 1, 1, 1, 1, 1, 1};
// A colour scale: interpolation, low and high colour, markers, then the graph scale block (the
// Z scale, part 68) or the scale cluster (a colour ramp's part 17).
constexpr Kind kZScaleKinds[] = {kC, kBool, kU32, kU32, kMarkers, kU8,  kC,   kF64,  kF64, kU8,
                                 kC, kU8,   kU8,  kC,   kF64,     kF64, kF64, kBool, kU8,  kBool};
// Members 5 to 19 line up with members 1 to 15 of the graph scale block, so ColorScale passes base
// 4. The nested scale cluster then starts from base 8: style is member 9 and minimum is member 14.
constexpr uInt8 kZScaleWidths[] = {20, 1, 1, 1, 1, 1, 3, 1, 1, 1, 3, 1, 1, 4, 1, 1, 1, 1, 1, 1};
constexpr Kind kRampKinds[] = {kC,  kBool, kU32, kU32, kMarkers, kU8,   kC,  kU8,
                               kU8, kC,    kF64, kF64, kF64,     kBool, kU8, kBool};
// From member 5 on this is the plain scale cluster shifted by 4, without autoscale, offset and
// multiplier. ColorScale can therefore use base 4 for both shapes and only choose between
// WriteGraphScale and WriteScale.
constexpr uInt8 kRampWidths[] = {16, 1, 1, 1, 1, 1, 3, 1, 1, 4, 1, 1, 1, 1, 1, 1};

constexpr Members kScaleMembers{kScaleKinds, kScaleWidths, 12};
constexpr Members kGScaleMembers{kGScaleKinds, kGScaleWidths, 16};
constexpr Members kPlotMembers{kPlotKinds, kPlotWidths, 11};
constexpr Members kZScaleMembers{kZScaleKinds, kZScaleWidths, 20};
constexpr Members kRampMembers{kRampKinds, kRampWidths, 16};

// The caller's descriptor and data of each member index given.
struct Slots {
  // A null descriptor means that the request did not give the member. Walk fills in plain members
  // only, so the index of a nested cluster stays null even when the whole cluster was given. The
  // data pointers lead into the caller's own value, which is read or written in place.
  const TypeDescriptor* td[kMaxMembers] = {};
  Ptr p[kMaxMembers] = {};
  bool Has(int32 i) const { return i >= 0 && i < kMaxMembers && td[i] != nullptr; }
};

// A range test on the type code, so it relies on the numeric codes lying together between these
// two. NumConvert is called only on types that passed it, which is how a caller may use any
// numeric type for a numeric member.
bool IsNum(uInt8 code) { return code >= kTDI8 && code <= kTDCExt; }

// The count is a 16-bit word straight after the descriptor's head. It is copied out bytewise, so
// the descriptor needs no particular alignment. The caller must know already that the type is a
// cluster, as the same bytes mean something else in other types.
int16 ClusterCount(const TypeDescriptor* td) {
  int16 c;
  std::memcpy(&c, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return c;
}
int16 ArrayDims(const TypeDescriptor* td) {
  int16 d;
  std::memcpy(&d, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return d;
}
// The element's descriptor follows the 16-bit dimension count and 4 bytes for each dimension: head
// + 6 for a 1-D array, head + 10 for a 2-D one. Valid for array descriptors only.
const TypeDescriptor* ArrayElem(const TypeDescriptor* td) {
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize + 2 +
                                                 4 * ArrayDims(td));
}

bool Member(const TypeDescriptor* td, Ptr data, int32 n, const TypeDescriptor** mtd, Ptr* mp) {
  return AttrMemberAt(td, data, n, mtd, mp);
}

// A 1-D array of {number, number}: the markers' value.
bool IsMarkerArray(const TypeDescriptor* td) {
  if (td->code != kTDArray || ArrayDims(td) != 1) return false;
  const TypeDescriptor* e = ArrayElem(td);
  // Both elements may be of any numeric type; ReadMarkers and WriteMarkers convert them to and
  // from double and U32.
  if (e->code != kTDCluster || ClusterCount(e) != 2) return false;
  return IsNum(TypeNthElem(e, 0)->code) && IsNum(TypeNthElem(e, 1)->code);
}

// Matches the value against member m of the block, recording every member it gives.
bool Walk(const Members& s, int32 m, const TypeDescriptor* td, Ptr p, Slots* out) {
  // A null descriptor or a member number outside the shape is a mismatch, which Match logs. This
  // also stops a recursion that a wrong width table would send past the shape's end.
  if (m < 0 || m >= s.n || td == nullptr) return false;
  switch (s.kind[m]) {
    case kC: {
      if (td->code != kTDCluster) return false;
      int32 k = 0;
      // sub walks the shape's numbering while k counts the caller's elements. For the scale
      // cluster sub goes 1, 2, 5, 9, 10, 11 as k goes 0 to 5, since the nested clusters at 2 and 5
      // are stepped over whole and handled by the recursion.
      for (int32 sub = m + 1; sub < m + s.width[m]; sub += s.width[sub], ++k) {
        const TypeDescriptor* mtd;
        Ptr mp;
        if (!Member(td, p, k, &mtd, &mp) || !Walk(s, sub, mtd, mp, out)) return false;
      }
      // The caller's cluster must hold exactly as many elements as the shape. The loop has found
      // the first k of them; a longer cluster is refused here.
      return k == ClusterCount(td);
    }
    case kBool:
      if (td->code != kTDBoolean) return false;
      break;
    case kStr:
      if (td->code != kTDString) return false;
      break;
    case kMarkers:
      if (!IsMarkerArray(td)) return false;
      break;
    default:
      if (!IsNum(td->code)) return false;
  }
  // Only plain members arrive here, as the cluster case returns above. Nothing is copied or
  // converted yet, so a mismatch found later in the walk has changed no data.
  out->td[m] = td;
  out->p[m] = p;
  return true;
}

// After a false answer the slots may be partly filled from the members that did fit, so they must
// not be used. The callers return 0 at that point, which reports no change, and the log line is
// the only sign of the refusal.
bool Match(const Members& s, int32 m, const TypeDescriptor* td, Ptr p, Slots* out, const char* what) {
  if (Walk(s, m, td, p, out)) return true;
  DbgPrintf("%s: the value does not fit member %ld", what, long(m));
  return false;
}

// The default stands for the double members. Booleans are handled before this is asked, and
// strings and markers have their own readers and writers.
int32 NumTypeOf(Kind k) {
  switch (k) {
    case kU8: return kNumU8;
    case kI16: return kNumI16;
    case kI32: return kNumI32;
    case kU32: return kNumU32;
    default: return kNumDbl;
  }
}

// The given member as the block's own representation, widened to a double (Booleans 1 or 0).
double In(const Slots& s, const Members& members, int32 i) {
  // Needs a member that was given, so callers test Has first. Going through the block's own type
  // before widening means that range checks and comparisons see the value the field could hold,
  // not the caller's original: a fraction given for a U8 member has already become a whole number.
  const Kind k = members.kind[i];
  if (k == kBool) {
    // A Boolean is a 16-bit word with its truth in bit 15; the other bits are ignored here and
    // written as zero by Out.
    uInt16 w;
    std::memcpy(&w, s.p[i], 2);
    return (w & 0x8000) ? 1 : 0;
  }
  uInt8 buf[16] = {};
  const int32 t = NumTypeOf(k);
  NumConvert(s.td[i]->code, s.p[i], t, buf);
  double d;
  NumConvert(t, buf, kNumDbl, &d);
  return d;
}
void Out(const Slots& s, const Members& members, int32 i, double v) {
  // Skipping members that were not given lets the readers compute a full table of values and offer
  // all of it. The zeros they put at cluster indexes are dropped by this same test.
  if (!s.Has(i)) return;
  if (members.kind[i] == kBool) {
    const uInt16 w = v != 0 ? 0x8000 : 0;
    std::memcpy(s.p[i], &w, 2);
    return;
  }
  NumConvert(kNumDbl, &v, s.td[i]->code, s.p[i]);
}

Handle DataSpace(ObjHeap heap) { return GetFPDataSpace(heap); }

// A record of `size` bytes at the data-space offset, or null when it does not lie inside.
template <typename T> T* DSRecord(ObjHeap heap, int32 offset) {
  Handle ds = DataSpace(heap);
  // The lower limit rejects offset 0, which stands for no record, together with anything inside
  // the data space's header.
  if (ds == nullptr || *ds == nullptr || offset < kDataSpaceHeaderSize) return nullptr;
  // Comparing with the size minus the record avoids adding to an offset that may be damaged. The
  // pointer returned leads into the handle's block, so it has to be fetched again after an
  // allocation that may move the data space, as ColorTable does.
  if (offset > DZGetHandleSize(ds) - int32(sizeof(T))) return nullptr;
  return reinterpret_cast<T*>(*ds + offset);
}

// Checks that the ID is in use with room for a whole GraphObject before the class is read, so a
// knob, a slide or a stale ID gives null instead of a misread record. RebuildColorTable depends on
// this, since a scale's owner need not be a graph.
GraphObject* GraphOf(ObjHeap heap, ObjID id) {
  if (!ObjIDInUse(heap, id, int32(sizeof(GraphObject))) || ObjClassOf(heap, id) != kClassGraphChart) return nullptr;
  return PanelObj<GraphObject>(heap, id);
}

// The colour table of the colour scale's intensity graph built again from its range and markers:
// 0, or 0x10 without memory. A scale of no intensity graph has no table to build.
uInt32 RebuildColorTable(ObjHeap heap, ObjID scale) {
  const GraphObject* g = GraphOf(heap, ObjHdr(heap, scale)->owner);
  if (g == nullptr || g->intensityOffset == 0 || DSRecord<Handle>(heap, g->intensityOffset) == nullptr) return 0;
  return BuildIntensityColorTable(heap, int32(g->intensityOffset), scale) == kNoErr ? 0 : kAttrNoMemory;
}

// The plot records of a graph and their count (0 and null when there are none).
PlotRecord* PlotRecords(ObjHeap heap, ObjID graph, int32* count) {
  *count = 0;
  // The handle holds a 32-bit count and then the records. The pointer returned leads into that
  // block, so callers ask again after allocating or resizing anything, as ReadPlot and WritePlot
  // do around the plot's name.
  const GraphObject* g = GraphOf(heap, graph);
  const PlotInfo* info = g != nullptr ? DSRecord<PlotInfo>(heap, g->plotInfoOffset) : nullptr;
  if (info == nullptr || info->plots == nullptr || *info->plots == nullptr) return nullptr;
  int32 n;
  std::memcpy(&n, *info->plots, 4);
  const int32 room = (DZGetHandleSize(info->plots) - 4) / int32(sizeof(PlotRecord));
  // The count is limited to the whole records the handle has room for. With a stored count of 8
  // and space for 5, callers see 5; a negative count becomes 0.
  n = std::clamp(n, 0, std::max(room, 0));
  *count = n;
  return n > 0 ? reinterpret_cast<PlotRecord*>(*info->plots + 4) : nullptr;
}

// The active plot clamped to the records; -1 when there is none.
int32 ActivePlot(ObjHeap heap, ObjID graph) {
  int32 n;
  (void)PlotRecords(heap, graph, &n);
  if (n == 0) return -1;
  // blinkPlot may hold any number, because WritePlot stores the index as given. With 3 records a
  // stored 7 acts as plot 2 and a stored -1 as plot 0.
  return std::clamp(PanelObj<GraphObject>(heap, graph)->blinkPlot, 0, n - 1);
}

// The value address the graph's value parts show.
void* GraphData(ObjHeap heap, ObjID graph) {
  return reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, graph, 0, 2, nullptr))));
}

void InvalPart(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal = 0) {
  // A part that the object lacks is passed over silently, so callers need not test for optional
  // parts such as the autoscale buttons.
  if (ObjID p = OFindPart(heap, obj, partId, ordinal); p != 0) (void)OInval(heap, p, 0);
}

// Any part other than the X and Y scales maps to the Z bit, so this is meant only for scales of a
// graph.
uInt32 AutoscaleBit(int32 partId) {
  if (partId == kPartXScale) return kGraphAutoscaleX;
  return partId == kPartYScale ? uInt32(kGraphAutoscaleY) : uInt32(kGraphAutoscaleZ);
}

// The numeric representation the scale's values have: its owner's data (a cluster's first
// member), doubles for graph scales.
int32 ScaleNumType(ObjHeap heap, ObjID scale) {
  const ObjID owner = ObjHdr(heap, scale)->owner;
  // A scale without an owner counts as double too. The type matters only to WriteScale, which uses
  // it to refuse a display format that does not suit the values.
  if (owner == 0 || ObjClassOf(heap, owner) == kClassGraphChart) return kNumDbl;
  const uInt32 typeId = PanelObj<DataDisplayObject>(heap, owner)->typeId;
  const TypeDescriptor* td = typeId != 0 ? GetTypeDescByID(heap, typeId) : nullptr;
  if (td != nullptr && td->code == kTDCluster && ClusterCount(td) > 0) td = TypeNthElem(td, 0);
  return td != nullptr && IsNum(td->code) ? int32(td->code) : int32(kNumDbl);
}

int16 ScaleFormatCode(ObjHeap heap, ObjID scale) { return PanelObj<ScaleObject>(heap, scale)->words36[7]; }

// On a linear map the stored increment is in unscaled units and only the multiplier applies, as an
// offset cancels out of a difference: increment 5 with multiplier 2 shows as 10. On the other
// mapping the increment is a factor between steps, which scaling leaves alone.
double DisplayedIncrement(const ScaleMap* m) { return m->kind == 0 ? m->increment * m->multiplier : m->increment; }

// The scale is invalidated before and after the new layout, so that both the area it leaves and
// the area it comes to occupy are drawn again.
void Relayout(ObjHeap heap, ObjID scale) {
  (void)OInval(heap, scale, 0);
  (void)RecalcScaleLayout(heap, scale);
  (void)OInval(heap, scale, 0);
}
// A new format, offset or multiplier: the increment is chosen again around a fresh layout.
void RechooseIncrement(ObjHeap heap, ObjID scale) {
  (void)OInval(heap, scale, 0);
  (void)RecalcScaleLayout(heap, scale);
  (void)SetScaleValue(heap, scale, -2, 0, nullptr);
  (void)RecalcScaleLayout(heap, scale);
  (void)OInval(heap, scale, 0);
}

// ---- The scale cluster (members base + 1 .. base + 11 of the slots) ----

void ReadScale(ObjHeap heap, ObjID scale, const Slots& s, const Members& members, int32 base) {
  const ScaleMap* map = ScaleMapOf(heap, scale);
  // A scale without a map leaves the caller's value as it was.
  if (map == nullptr) return;
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  // Stays 1, shown as style 0, if the call below does not set it.
  int32 style = 1;
  (void)GetScaleStyle(heap, scale, &style, nullptr);
  uInt16 kind = 0, prec = 0;
  (void)PlotStyleCodeToKind(ScaleFormatCode(heap, scale), &kind, &prec);
  double mn, mx;
  GetScaleDisplayRange(map, &mn, &mx);
  // Indexed by member number of the scale cluster, with 0 at the cluster positions 0, 2 and 5.
  // Style is stored from 1 and shown from 0. The order must follow kScaleKinds, because the loop
  // below pairs values[k] with member base + k.
  const double values[12] = {0,
                             double(style - 1),
                             0,
                             double(kind),
                             double(prec),
                             0,
                             mn,
                             mx,
                             DisplayedIncrement(map),
                             double(ScaleIsInverted(map, flags)),
                             double(map->kind != 0 ? 1 : 0),
                             double((flags & 1) == 0)};
  for (int32 k = 1; k <= 11; ++k) Out(s, members, base + k, values[k]);
}

// Applies the given members in a fixed order and gathers what happened as result bits for the
// caller. A member that is absent, out of range or already in force mostly changes nothing. The
// order matters: the increment is measured from the displayed minimum, so it has to follow the
// range. The map is looked up again in each step instead of being held across the setters.
uInt32 WriteScale(ObjHeap heap, ObjID scale, const Slots& s, const Members& members, int32 base) {
  if (ScaleMapOf(heap, scale) == nullptr) return 0;
  auto has = [&](int32 k) { return s.Has(base + k); };
  auto in = [&](int32 k) { return In(s, members, base + k); };
  uInt32 r = 0;
  // 1. Style.
  if (has(1)) {
    // The attribute counts styles from 0 and the scale from 1, so 0 to 8 are accepted as 1 to 9.
    // GetScaleStyle reads through its third argument and sets through its fourth.
    int32 cur = 0, v = int32(in(1)) + 1;
    (void)GetScaleStyle(heap, scale, &cur, nullptr);
    if (v != cur && v >= 1 && v <= 9) {
      (void)OInval(heap, scale, 0);
      if (GetScaleStyle(heap, scale, nullptr, &v) != 0) {
        (void)RecalcScaleLayout(heap, scale);
        (void)OInval(heap, scale, 0);
        r |= 0x20080;
      }
    }
  }
  // 2. Format and precision: the join must give a code the split reads back as asked.
  if (has(3) || has(4)) {
    const int16 code = ScaleFormatCode(heap, scale);
    uInt16 kind = 0, prec = 0;
    (void)PlotStyleCodeToKind(code, &kind, &prec);
    // When only one of the two is given, the other is taken from the present code, so changing the
    // precision keeps the format and the reverse.
    const int32 nk = has(3) ? int32(in(3)) : kind, np = has(4) ? int32(in(4)) : prec;
    if (nk != kind || np != prec) {
      uInt16 joined = uInt16(code);
      uInt16 bk = 0, bp = 0;
      // The joined code is split again because some pairs may have no code of their own; storing
      // such a code would read back as something the caller did not ask for. A pair that fails
      // this or does not suit the scale's numeric type leaves the format as it was.
      if (PlotStyleKindToCode(&joined, int16(nk), int16(np)) != 0 && int16(joined) != code &&
          PlotStyleCodeToKind(int16(joined), &bk, &bp) != 0 && bk == nk && bp == np &&
          AttrFormatFitsType(ScaleNumType(heap, scale), int16(joined)) != 0) {
        PanelObj<ScaleObject>(heap, scale)->words36[7] = int16(joined);
        RechooseIncrement(heap, scale);
        r |= 0x20080;
      }
    }
  }
  // 3. The range; one end alone over the other is moved past it.
  if (has(6) || has(7)) {
    const ScaleMap* map = ScaleMapOf(heap, scale);
    double mn, mx;
    GetScaleDisplayRange(map, &mn, &mx);
    // NaN and infinity are ignored, so that end keeps its present value.
    if (has(6) && std::isfinite(in(6))) mn = in(6);
    if (has(7) && std::isfinite(in(7))) mx = in(7);
    // Applies only when one end was given; two ends given together go on as they are. Minimum 20
    // alone on a range 0 to 10 makes the maximum 22, and maximum 0 alone on 5 to 10 makes the
    // minimum -1. Equal ends count as crossed, since the test asks for a maximum strictly above
    // the minimum.
    if (!(mx > mn) && has(6) != has(7)) {
      if (has(6)) mx = mn == 0 ? 1.0 : mn + std::fabs(mn * 0.1);
      else mn = mx == 0 ? -1.0 : mx - std::fabs(mx * 0.1);
    }
    const double off = map->offset, mul = map->multiplier;
    // The request speaks in displayed values, the map holds unscaled ones: with offset 10 and
    // multiplier 2, a displayed 30 is stored as 10. The division relies on a multiplier other than
    // 0, and WriteGraphScale refuses to store 0.
    if (SetScaleRange(heap, scale, (mn - off) / mul, (mx - off) / mul, 1, 0) != 0) r |= 0x20280;
  }
  // 4. Increment, on scales that show interior or end labels.
  if (has(8)) {
    const ScaleMap* map = ScaleMapOf(heap, scale);
    const double v = in(8);
    const uInt32 flags = ObjHdr(heap, scale)->flags;
    if (std::isfinite(v) && v != DisplayedIncrement(map) && (flags & (kScaleEndLabels | kScaleInteriorLabels))) {
      double mn;
      GetScaleDisplayRange(map, &mn, nullptr);
      // The increment is set by placing the first step after the minimum. On a linear scale that
      // is minimum plus increment (0 and 5 give 5), on the other mapping minimum times increment
      // (10 and 10 give 100).
      if (SetScaleValue(heap, scale, -1, map->kind == 0 ? mn + v : mn * v, nullptr) != 0) {
        Relayout(heap, scale);
        r |= 0x20280;
      }
    }
  }
  // 5. Inverted: the ends' values change places.
  if (has(9)) {
    ScaleMap* map = ScaleMapOf(heap, scale);
    const bool v = in(9) != 0;
    if (v != (ScaleIsInverted(map, ObjHdr(heap, scale)->flags) != 0)) {
      // Laying out before the exchange settles the old picture and invalidates it; the second call
      // does the same for the new one. The map is fetched again in between.
      Relayout(heap, scale);
      map = ScaleMapOf(heap, scale);
      // Only the values at the two ends change places; the pixels stay. ScaleIsInverted compares
      // the two directions, so this alone turns its answer round: 0 to 10 becomes 10 to 0 over the
      // same pixels.
      const double first = map->firstValue;
      map->firstValue = map->lastValue;
      map->lastValue = first;
      Relayout(heap, scale);
      r |= 0x20280;
    }
  }
  // 6. Mapping; scales that count data points stay linear.
  if (has(10)) {
    ScaleMap* map = ScaleMapOf(heap, scale);
    const double v = in(10);
    // Values other than 0 and 1 are ignored. Going back to 0 is allowed on any scale, while 1
    // needs IsValueScale to agree.
    if ((v == 0 || v == 1) && int32(v) != (map->kind != 0 ? 1 : 0) && (v == 0 || IsValueScale(heap, scale) != 0)) {
      // The old increment has no meaning under the new mapping, as it changes between a difference
      // and a factor, so it is chosen again before the layout.
      map->kind = int16(v);
      (void)SetScaleValue(heap, scale, -2, 0, nullptr);
      (void)RecalcScaleLayout(heap, scale);
      (void)OInval(heap, scale, 0);
      r |= 0x20280;
    }
  }
  // 7. Operable: bit 0 marks an indicator scale.
  if (has(11)) {
    const bool operable = in(11) != 0;
    PanelObjHeader* h = ObjHdr(heap, scale);
    // Operable corresponds to a clear bit, so the flag is wrong exactly when operable equals the
    // bit's state, and flipping it then corrects it. No result bit is raised and nothing is
    // invalidated.
    if (operable == ((h->flags & 1) != 0)) h->flags ^= 1;
  }
  return r;
}

// ---- A graph's scale block ----

void ReadGraphScale(ObjHeap heap, ObjID graph, ObjID scale, const Slots& s, const Members& members, int32 base) {
  const ScaleMap* map = ScaleMapOf(heap, scale);
  if (map == nullptr) return;
  const uInt32 bit = AutoscaleBit(ObjHdr(heap, scale)->partId);
  // Reads as 2 for on and 0 for off. A written 1 is a single pass that leaves no lasting mode, so
  // it is not read back.
  Out(s, members, base + 1, (ObjHdr(heap, graph)->flags & bit) ? 2 : 0);
  Out(s, members, base + 3, map->offset);
  Out(s, members, base + 4, map->multiplier);
  // The shift by 4 turns members 5 to 15 of this block into 1 to 11 of the scale cluster.
  ReadScale(heap, scale, s, members, base + 4);
}

// Works in the order autoscale, offset and multiplier, then the scale cluster. A range given in
// the same request is in displayed units, and WriteScale converts it with the map's offset and
// multiplier, so the new ones have to be stored first.
uInt32 WriteGraphScale(ObjHeap heap, ObjID graph, ObjID scale, const Slots& s, const Members& members, int32 base,
                       int32 drawNow, int32 hidden, int32 deferred) {
  if (ScaleMapOf(heap, scale) == nullptr) return 0;
  const int32 partId = ObjHdr(heap, scale)->partId;
  const uInt32 bit = AutoscaleBit(partId);
  uInt32 r = 0;
  if (s.Has(base + 1)) {
    const int32 v = int32(In(s, members, base + 1));
    PanelObjHeader* gh = ObjHdr(heap, graph);
    const bool on = (gh->flags & bit) != 0;
    // The autoscale buttons are redrawn only on a real change between off and on. The Z scale has
    // no such buttons here, and the single pass leaves their state alone.
    if ((partId == kPartXScale || partId == kPartYScale) && ((v == 2 && !on) || (v == 0 && on))) {
      InvalPart(heap, graph, partId == kPartXScale ? kPartAutoscaleXOnce : kPartAutoscaleYOnce);
      InvalPart(heap, graph, partId == kPartXScale ? kPartAutoscaleXLock : kPartAutoscaleYLock);
    }
    if (v == 0) {
      gh->flags &= ~bit;
    } else if (v == 2) {
      gh->flags |= bit;
      // Switching on redraws the plots so that the scale can fit its data. Switching off above
      // changes only the flag and leaves the present range standing.
      r |= RedrawGraphPlots(heap, graph, drawNow, hidden, deferred);
    } else if (v == 1) {
      // One pass with this scale alone autoscaling; the modes are as they were afterwards.
      const uInt32 saved = gh->flags;
      // The other two autoscale bits are cleared for the pass so that their scales keep their
      // ranges.
      gh->flags = (saved & ~(kGraphAutoscaleX | kGraphAutoscaleY | kGraphAutoscaleZ)) | bit | kGraphTracking;
      // Asks for drawing at once whatever drawNow says. The flags are put back on the next line,
      // so a draw left to a later update would no longer find this scale autoscaling.
      r |= RedrawGraphPlots(heap, graph, 1, hidden, deferred);
      // The header is looked up again, not reached through gh, because the drawing in between may
      // have moved it.
      ObjHdr(heap, graph)->flags = saved;
    }
  }
  if (s.Has(base + 3) || s.Has(base + 4)) {
    ScaleMap* map = ScaleMapOf(heap, scale);
    double off = map->offset, mul = map->multiplier;
    if (s.Has(base + 3) && std::isfinite(In(s, members, base + 3))) off = In(s, members, base + 3);
    if (s.Has(base + 4)) {
      const double m = In(s, members, base + 4);
      // A multiplier of 0 is ignored: it would collapse the displayed range to one point and make
      // the conversion back to map units divide by zero.
      if (std::isfinite(m) && m != 0) mul = m;
    }
    if (off != map->offset || mul != map->multiplier) {
      map->offset = off;
      map->multiplier = mul;
      RechooseIncrement(heap, scale);
      r |= 0x20280;
    }
  }
  bool scaleGiven = false;
  // Tests members 5 to 15, the ones WriteScale knows as 1 to 11. The cluster indexes among them
  // are never set in the slots and do no harm here.
  for (int32 k = 5; k <= 15; ++k) scaleGiven |= s.Has(base + k);
  if (scaleGiven) {
    uInt32 sr = WriteScale(heap, scale, s, members, base + 4);
    if (partId == kPartXScale || partId == kPartYScale) sr &= ~kAttrRelayout;
    // With no immediate drawing, a chart whose range changed must be drawn in full at the next
    // update, because what it shows was plotted against the old range.
    if ((sr & kAttrRangeChanged) && drawNow == 0) {
      ObjHdr(heap, graph)->flags |= kGraphFullChartDraw;
      (void)OInval(heap, graph, 1);
      sr |= kAttrInvalidated;
    }
    r |= sr;
  }
  return r;
}

// ---- Colour scales ----

// The intensity record's colour table: {count, entries}; at least `need` entries when asked
// (grown with zeros; the count follows the growth).
uInt32* ColorTable(ObjHeap heap, ObjID graph, int32* count, int32 need) {
  *count = 0;
  // The slot lies in the data space and the table is a handle of its own: a 32-bit count, then one
  // 32-bit colour per entry. Null comes back for an object that is no graph, without an intensity
  // record or without memory.
  const GraphObject* g = GraphOf(heap, graph);
  Handle* slot = g != nullptr ? DSRecord<Handle>(heap, g->intensityOffset) : nullptr;
  if (slot == nullptr) return nullptr;
  Handle h = *slot;
  int32 n = 0;
  if (h != nullptr && *h != nullptr) {
    std::memcpy(&n, *h, 4);
    // Limits the count to the entries the handle really has room for, so callers can index below
    // it freely.
    n = std::clamp(n, 0, std::max((DZGetHandleSize(h) - 4) / 4, 0));
  }
  // With need 0 this is never true, so a plain read does not allocate or grow the table.
  if (n < need) {
    if (h == nullptr) {
      h = DZNewHandleClear(4 + 4 * need);
      if (h == nullptr) return nullptr;
      // The allocation above may have moved the data space, and slot points into it, so it is
      // found again before the new handle is stored.
      slot = DSRecord<Handle>(heap, g->intensityOffset);
      *slot = h;
    } else if (DZSetHandleSizeClear(h, 4 + 4 * need) != kNoErr) {
      return nullptr;
    }
    // Clears from the old count on, which also covers bytes the handle already had beyond its
    // count and which the resize would not have cleared. With 10 entries and a need of 256,
    // entries 10 to 255 become 0.
    std::memset(*h + 4 + 4 * n, 0, size_t(4 * (need - n)));
    n = need;
    std::memcpy(*h, &n, 4);
  }
  *count = n;
  return h != nullptr && *h != nullptr ? reinterpret_cast<uInt32*>(*h + 4) : nullptr;
}

// A view into the scale's marker handle, not a copy. It holds only until that handle is resized or
// moved, so it is taken again after such calls. Without a handle it is null with count 0.
struct MarkerList {
  ScaleMarker* at = nullptr;
  int32 count = 0;
};
MarkerList Markers(const ScaleMap* map) {
  MarkerList m;
  if (map == nullptr || map->markers == nullptr || *map->markers == nullptr) return m;
  std::memcpy(&m.count, *map->markers, 4);
  const int32 room = (DZGetHandleSize(map->markers) - 4) / int32(sizeof(ScaleMarker));
  // The stored count is cut down to the markers that fit in the handle.
  m.count = std::clamp(m.count, 0, std::max(room, 0));
  m.at = reinterpret_cast<ScaleMarker*>(*map->markers + 4);
  return m;
}

uInt32 ReadMarkers(ObjHeap heap, ObjID scale, const TypeDescriptor* td, Ptr p) {
  const MarkerList m = Markers(ScaleMapOf(heap, scale));
  const TypeDescriptor* elem = ArrayElem(td);
  Handle* slot = reinterpret_cast<Handle*>(p);
  // The caller's array is sized by its own element type, which may differ in width and layout from
  // ScaleMarker; hence the member by member conversion below.
  if (SetArraySize(elem, 1, slot, m.count) != kNoErr) return kAttrNoMemory;
  std::memcpy(**slot, &m.count, 4);
  // Taken again because sizing the caller's array may have moved memory; m.at is not used after
  // that point, only its count.
  const ScaleMarker* src = Markers(ScaleMapOf(heap, scale)).at;
  // first is where element 0 starts: the 4-byte count rounded up to the element's alignment. esize
  // then steps from one element to the next.
  const int32 esize = TypeDataSize(elem), first = AlignDataOffset(elem, 4);
  for (int32 i = 0; i < m.count; ++i) {
    Ptr e = **slot + first + i * esize;
    const TypeDescriptor *vt, *ct;
    Ptr vp, cp;
    (void)Member(elem, e, 0, &vt, &vp);
    (void)Member(elem, e, 1, &ct, &cp);
    const double v = src[i].value;
    const uInt32 c = src[i].colour;
    NumConvert(kNumDbl, &v, vt->code, vp);
    NumConvert(kNumU32, &c, ct->code, cp);
  }
  return 0;
}

// 1 when the markers changed; 0x10 when they could not be resized (left as they were).
uInt32 WriteMarkers(ObjHeap heap, ObjID scale, const TypeDescriptor* td, Ptr p, bool* changed) {
  // The return value carries a failure only. Whether the markers differ goes into *changed, which
  // keeps the caller's value on an early return, so callers must initialise it.
  Handle given = *reinterpret_cast<Handle*>(p);
  const TypeDescriptor* elem = ArrayElem(td);
  const int32 esize = TypeDataSize(elem), first = AlignDataOffset(elem, 4);
  int32 n = 0;
  if (given != nullptr && *given != nullptr) {
    std::memcpy(&n, *given, 4);
    // Dividing the space by the element size avoids the overflow that multiplying an untested
    // count could bring, and esize is tested first so that the division is defined. A count that
    // does not fit leaves the scale's markers untouched.
    if (n < 0 || esize <= 0 || n > (DZGetHandleSize(given) - first) / esize) {
      DbgPrintf("markers: the array's count does not fit its handle");
      return 0;
    }
  }
  ScaleMap* map = ScaleMapOf(heap, scale);
  // The scale is kept at two markers or more. When 0 or 1 are given, the loop below fills only
  // those and the rest hold what ResizeScaleMarkers leaves in them.
  const int32 m = std::max(n, 2);
  const MarkerList old = Markers(map);
  // A copy, because the resize and the loop below work on the same handle. It is what the result
  // is compared with at the end.
  std::vector<ScaleMarker> before(old.at, old.at + old.count);
  if (ResizeScaleMarkers(map, m) != kNoErr) return kAttrNoMemory;
  map = ScaleMapOf(heap, scale);
  ScaleMarker* dst = Markers(map).at;
  for (int32 i = 0; i < n; ++i) {
    Ptr e = *given + first + i * esize;
    const TypeDescriptor *vt, *ct;
    Ptr vp, cp;
    (void)Member(elem, e, 0, &vt, &vp);
    (void)Member(elem, e, 1, &ct, &cp);
    double v;
    uInt32 c;
    NumConvert(vt->code, vp, kNumDbl, &v);
    NumConvert(ct->code, cp, kNumU32, &c);
    dst[i].value = v;
    // Only the 24 bits of colour are kept.
    dst[i].colour = c & 0xFFFFFF;
  }
  (void)SortScaleMarkers(heap, scale);
  // The colour table of a Z scale derives from the markers unless kScaleOwnerColorTable says it
  // was supplied as an array; then it is left alone. SetIntensityColorArray sets that flag and
  // ColorMode turns it either way.
  if (ObjHdr(heap, scale)->partId == kPartZScale && !(ObjHdr(heap, scale)->flags & kScaleOwnerColorTable))
    if (const uInt32 r = RebuildColorTable(heap, scale); r != 0) return r;
  // Compared after sorting, so the same markers in another order can count as no change. The byte
  // comparison runs only when the counts agree, which keeps it inside both arrays.
  const MarkerList now = Markers(ScaleMapOf(heap, scale));
  *changed =
      now.count != int32(before.size()) || std::memcmp(now.at, before.data(), before.size() * sizeof(ScaleMarker)) != 0;
  if (*changed) (void)OInval(heap, scale, 0);
  return 0;
}

// The block of a colour scale: reads (get) or writes the slots.
uInt32 ColorScale(ObjHeap heap, ObjID obj, ObjID scale, const Slots& s, const Members& members, bool get, int32 hidden,
                  int32 deferred) {
  // One function serves both owners. A graph's Z scale keeps its low and high colours in the
  // colour table, a ramp keeps them in the scale's own map, and most branches below follow from
  // that difference.
  const bool z = ObjHdr(heap, scale)->partId == kPartZScale;
  PanelObjHeader* sh = ObjHdr(heap, scale);
  int32 tableCount = 0;
  // The table grows to its 256 entries only when a colour is written into it.
  uInt32* table = z ? ColorTable(heap, obj, &tableCount, 0) : nullptr;
  ScaleMap* map = ScaleMapOf(heap, scale);
  if (map == nullptr) return 0;
  // Entry 0 of the table is the low colour and entry 255 the high one. A table too short for an
  // entry reads as 0 there.
  uInt32 low = z ? (tableCount > 0 ? table[0] : 0) : map->lowColor;
  uInt32 high = z ? (tableCount > 255 ? table[255] : 0) : map->highColor;
  if (get) {
    // The stored flag means no interpolation, while the attribute is true for interpolation, so
    // the sense is turned round on reading and in the comparison on writing.
    Out(s, members, 1, (sh->flags & kScaleNoInterpolation) == 0);
    Out(s, members, 2, low);
    Out(s, members, 3, high);
    if (s.Has(4) && ReadMarkers(heap, scale, s.td[4], s.p[4]) != 0) return kAttrNoMemory;
    if (z) ReadGraphScale(heap, obj, scale, s, members, 4);
    else ReadScale(heap, scale, s, members, 4);
    return 0;
  }
  bool interp = false, colour = false, markers = false, range = false;
  if (s.Has(1) && (In(s, members, 1) != 0) != ((sh->flags & kScaleNoInterpolation) == 0)) {
    sh->flags ^= kScaleNoInterpolation;
    interp = true;
  }
  for (int32 k = 2; k <= 3; ++k) {
    if (!s.Has(k)) continue;
    const uInt32 c = uInt32(In(s, members, k)) & 0xFFFFFF;
    // A reference to low or high, so that the stores below can write both colours even if only one
    // was given; the other keeps what was read above.
    uInt32& cur = k == 2 ? low : high;
    if (c == cur) continue;
    cur = c;
    colour = true;
  }
  if (colour) {
    if (z) {
      // A table too short for entry 255 grows to 256 entries here. The pointer taken at the start
      // may be out of date after that, so it is replaced.
      table = ColorTable(heap, obj, &tableCount, 256);
      if (table == nullptr) return kAttrNoMemory;
      table[0] = low;
      table[255] = high;
    } else {
      map->lowColor = low;
      map->highColor = high;
    }
  }
  if (s.Has(4)) {
    // The markers are written before the scale members, so that a new range given in the same
    // request also rescales the new markers.
    const uInt32 m = WriteMarkers(heap, scale, s.td[4], s.p[4], &markers);
    if (m != 0) return m;
  }
  bool rest = false;
  // Members 5 and up belong to the scale part, whose length differs between the two shapes, hence
  // the bound from members.n.
  for (int32 k = 5; k < members.n; ++k) rest |= s.Has(k);
  if (rest) {
    const uInt32 r = z ? WriteGraphScale(heap, obj, scale, s, members, 4, 1, hidden, deferred)
                       : WriteScale(heap, scale, s, members, 4);
    // After a range change the markers are adjusted to it by RescaleScaleMarkers. The flag also
    // brings the ramp and both colour boxes into the redraw below.
    if (r & kAttrRangeChanged) {
      RescaleScaleMarkers(heap, scale);
      range = true;
    }
  }
  if (colour || range) {
    InvalPart(heap, scale, kPartHighColorBox);
    InvalPart(heap, scale, kPartLowColorBox);
  }
  if (interp || colour || markers || range) {
    InvalPart(heap, scale, kPartColorRamp);
    if (z) ObjHdr(heap, obj)->flags |= kGraphFullChartDraw;
    (void)OInval(heap, obj, 1);
  }
  // A successful write answers 0 as well. The redraw has been arranged here by invalidation, and
  // Serve leaves the reply part alone when it sees 0.
  return 0;
}

// ---- The active plot ----

Handle* StringSlot(Ptr p) { return reinterpret_cast<Handle*>(p); }

uInt32 ReadName(Handle name, Ptr p) {
  // A plot without a name reads as an empty string.
  int32 len = 0;
  if (name != nullptr && *name != nullptr) {
    std::memcpy(&len, *name, 4);
    len = std::clamp(len, 0, std::max(DZGetHandleSize(name) - 4, 0));
  }
  Handle* slot = StringSlot(p);
  // The caller's slot may be empty, in which case a handle is made and left in it; otherwise the
  // existing handle is resized and keeps its identity.
  if (*slot == nullptr) {
    *slot = DZNewHandle(len + 4);
    if (*slot == nullptr) return kAttrNoMemory;
  } else if (DZSetHandleSize(*slot, len + 4) != kNoErr) {
    return kAttrNoMemory;
  }
  std::memcpy(**slot, &len, 4);
  // *name is read here, after the allocation, so that a block that moved is still found.
  if (len > 0) std::memcpy(**slot + 4, *name + 4, size_t(len));
  return 0;
}

// The caller's string bytes (null and 0 for an empty or unfitting string).
const uInt8* GivenString(Ptr p, int32* len) {
  // The pointer leads into the caller's handle and lasts only until memory moves. WritePlot asks
  // for it a second time after resizing the name for this reason.
  Handle h = *StringSlot(p);
  *len = 0;
  if (h == nullptr || *h == nullptr) return nullptr;
  std::memcpy(len, *h, 4);
  if (*len < 0 || *len > DZGetHandleSize(h) - 4) {
    *len = 0;
    return nullptr;
  }
  return reinterpret_cast<const uInt8*>(*h + 4);
}

// The fill word of a plot record: bar style in bits 0..3, the baseline in 0x10..0x40, or from 255
// the plot filled to. Bar style 0 none, 1..3 vertical bars, 4..6 horizontal bars.
constexpr int32 kBarBits = 0xC, kBarsVert = 0x8, kBarsHoriz = 0x4, kBarWidth = 0x3, kBaseBits = 0x70, kBaseZero = 0x10,
                kBasePlusInf = 0x20, kBaseMinusInf = 0x40;
// Example: 0x1A has 0x8 in the direction bits and 2 in the width bits, so it is style 2; 0x16 has
// 0x4 and 2, which gives horizontal style 5. A plot filled to another has no bars.
int32 BarStyleOf(int32 w) {
  if (w >= kPlotFillToPlot) return 0;
  if ((w & kBarBits) == kBarsVert) return w & kBarWidth;
  if ((w & kBarBits) == kBarsHoriz) return (w & kBarWidth) + 3;
  return 0;
}
// Bars and filling to another plot exclude each other, so a fill-to-plot word is dropped first.
// Style 5 on an empty word gives 0x6 for the bars and then 0x16.
int32 WithBarStyle(int32 w, int32 bars) {
  if (w >= kPlotFillToPlot) w = 0;
  w &= ~0xF;
  if (bars >= 1 && bars <= 3) w |= bars + kBarsVert;
  else if (bars >= 4) w |= (bars - 3) + kBarsHoriz;
  // Bars need a baseline to grow from, so zero is chosen when there is none. A baseline already
  // set is kept.
  if (bars != 0 && (w & kBaseBits) == 0) w |= kBaseZero;
  return w;
}
// The baseline as the attribute shows it: -1 none, -2 zero, -3 minus infinity, -4 plus
// infinity, else the plot filled to.
int32 BaselineOf(int32 w) {
  // Words from kPlotFillToPlot up carry a plot index: kPlotFillToPlot + 2 reads as 2. They are
  // tested first because their low bits would otherwise be taken for baseline flags.
  if (w >= kPlotFillToPlot) return w - kPlotFillToPlot;
  switch (w & kBaseBits) {
    case kBaseZero: return -2;
    case kBaseMinusInf: return -3;
    case kBasePlusInf: return -4;
    default: return -1;
  }
}
// A plot index replaces the whole word, bar style included, and is capped at the largest 16-bit
// value. A special baseline keeps the bars: -3 on 0x1A clears 0x10, sets 0x40 and gives 0x4A.
int32 WithBaseline(int32 w, int32 base) {
  if (base >= 0) return std::min(base + kPlotFillToPlot, 0x7FFF);
  if (w >= kPlotFillToPlot) w = 0;
  w &= ~kBaseBits;
  // No baseline clears the whole word, bars too, in keeping with the rule that bars have one.
  if (base == -1) return 0;
  return w | (base == -2 ? kBaseZero : base == -3 ? kBaseMinusInf : kBasePlusInf);
}

void ReadPlot(ObjHeap heap, ObjID graph, const Slots& s, int32 plot, uInt32* r) {
  // The index is reported as stored, without the clamping of ActivePlot, and before the range
  // test, so it can be read from a graph without plots.
  Out(s, kPlotMembers, 0, PanelObj<GraphObject>(heap, graph)->blinkPlot);
  int32 n;
  PlotRecord* recs = PlotRecords(heap, graph, &n);
  if (plot < 0 || plot >= n) return;
  const PlotRecord& p = recs[plot];
  if (s.Has(1)) *r |= ReadName(p.name, s.p[1]);
  // ReadName may allocate and move memory, so the record is looked up again and p is not used from
  // here on.
  const PlotRecord& q = PlotRecords(heap, graph, &n)[plot];
  // Indexed by member number; entries 0 to 2 are placeholders that the loop skips. Point styles
  // are stored 3 higher than shown, except 0: a stored 4 reads as 1 and a stored 19 as 16.
  const double values[11] = {0,
                             0,
                             0,
                             double(q.lineColor),
                             double(q.interpolation),
                             double(q.pointStyle == 0 ? 0 : q.pointStyle - 3),
                             double(q.lineStyle),
                             double(q.fillColor),
                             double(q.lineWidth),
                             double(BarStyleOf(q.fill)),
                             double(BaselineOf(q.fill))};
  for (int32 k = 3; k <= 10; ++k) Out(s, kPlotMembers, k, values[k]);
}

uInt32 WritePlot(ObjHeap heap, ObjID graph, const Slots& s, int32 plot, int32 drawNow, int32 hidden, int32 deferred) {
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  uInt32 r = 0;
  // Stored without a range check; ActivePlot clamps it whenever it is used. Nothing is redrawn,
  // since the index only selects which plot later requests address.
  if (s.Has(0)) g->blinkPlot = int32(In(s, kPlotMembers, 0));
  int32 n;
  PlotRecord* recs = PlotRecords(heap, graph, &n);
  if (plot < 0 || plot >= n) return r;
  if (s.Has(1)) {
    int32 len;
    const uInt8* text = GivenString(s.p[1], &len);
    Handle name = recs[plot].name;
    int32 curLen = 0;
    if (name != nullptr && *name != nullptr) std::memcpy(&curLen, *name, 4);
    // A plot with no name handle counts as different even when the given name is empty, so it
    // receives a handle of its own. A given string that does not fit its handle arrives as length
    // 0.
    const bool same = name != nullptr && curLen == len && (len == 0 || std::memcmp(*name + 4, text, size_t(len)) == 0);
    if (!same) {
      if (name == nullptr) {
        name = DZNewHandle(len + 4);
        if (name == nullptr) return kAttrNoMemory;
        // The new handle is stored through a fresh lookup, as the allocation may have moved the
        // records that recs points to.
        PlotRecords(heap, graph, &n)[plot].name = name;
      } else if (DZSetHandleSize(name, len + 4) != kNoErr) {
        return kAttrNoMemory;
      }
      std::memcpy(*name, &len, 4);
      if (len > 0) std::memcpy(*name + 4, GivenString(s.p[1], &len), size_t(len));
      // Bit 1 of the mask redraws only the name in the legend. The plots do not show the name, so
      // no plot redraw follows from it.
      InvalLegendRow(heap, graph, plot, 1);
      r |= kAttrHandled;
    }
  }
  // Fetched after the name step, which may have moved the records. The setters below assign
  // through this reference.
  PlotRecord& p = PlotRecords(heap, graph, &n)[plot];
  bool changed = false;
  // Leaves *v alone when the member is absent, so the range tests in the calls below run only
  // after a true answer.
  auto given = [&](int32 k, double* v) {
    if (!s.Has(k)) return false;
    *v = In(s, kPlotMembers, k);
    return true;
  };
// Stores an accepted value that differs (the packed fields are assigned, never bound).
#define QX_SET_PLOT_FIELD(field, value)                               \
  do {                                                                \
    const double nv = (value);                                        \
    if (double(p.field) != nv) {                                      \
      p.field = static_cast<std::remove_cv_t<decltype(p.field)>>(nv); \
      changed = true;                                                 \
    }                                                                 \
  } while (0)
  double v;
  // The value has been through U32 already, so it cannot be negative and an upper limit is enough.
  // The limit admits the 24-bit colours and 0x1000000 itself. A value beyond the limit is ignored,
  // as in the tests that follow.
  if (given(3, &v) && v <= 0x1000000) QX_SET_PLOT_FIELD(lineColor, v);
  if (given(4, &v) && v <= 3) QX_SET_PLOT_FIELD(interpolation, v);
  if (given(5, &v)) {
    // Undoes the shift made in ReadPlot: 1 is stored as 4 and 16 as 19, while 17 would be 20 and
    // is refused.
    const double code = v == 0 ? 0 : v + 3;
    if (code <= 19) QX_SET_PLOT_FIELD(pointStyle, code);
  }
  if (given(6, &v) && v <= 4) QX_SET_PLOT_FIELD(lineStyle, v);
  if (given(7, &v) && v <= 0x1000000) QX_SET_PLOT_FIELD(fillColor, v);
  if (given(8, &v) && v <= 5) QX_SET_PLOT_FIELD(lineWidth, v);
  // Styles 4 to 6, the horizontal bars, are accepted on XY graphs only.
  if (given(9, &v) && v <= (g->kind == kGraphKindXY ? 6 : 3)) QX_SET_PLOT_FIELD(fill, WithBarStyle(p.fill, int32(v)));
  // Comes after the bar style so that the baseline is applied to the new fill word. The reverse
  // order would let a bar style discard a fill-to-plot baseline from the same request.
  if (given(10, &v)) {
    const int32 b = int32(v);
    const bool stacked = (ObjHdr(heap, graph)->flags & kGraphStackPlots) != 0;
    // Accepts the four special baselines and the index of another existing plot. With 3 records,
    // plot 1 may fill to 0 or 2 but not to itself or to 3. Stacked plots do not share an area, so
    // none of them can fill to another.
    if (b >= -4 && b < n && b != plot && !(stacked && b >= 0)) QX_SET_PLOT_FIELD(fill, WithBaseline(p.fill, b));
  }
#undef QX_SET_PLOT_FIELD
  // A request that repeats the present values costs no redraw; only what the name step reported
  // goes back.
  if (!changed) return r;
  ObjHdr(heap, graph)->flags |= kGraphFullChartDraw;
  r |= kAttrHandled | RedrawGraphPlots(heap, graph, drawNow, hidden, deferred);
  InvalLegendRow(heap, graph, plot, 2);
  return r;
}

// ---- Chart history ----

struct History {
  ChartHistory* rec = nullptr;
  const TypeDescriptor* elem = nullptr;
  // row is the number of elements in one ring row, 1 for a 1-D history; first is the offset of the
  // ring's data in its handle. rec points into the data space, so the whole structure is filled in
  // again after calls that may move memory.
  int32 dims = 0, capacity = 0, row = 1, esize = 0, first = 0;
};

// The chart's history record and ring, checked against their handles; false when there is none
// (or a ring of no capacity).
bool HistoryOf(ObjHeap heap, ObjID graph, History* h) {
  const GraphObject* g = GraphOf(heap, graph);
  if (g == nullptr || g->historyTypeID == 0) return false;
  const TypeDescriptor* ht = GetTypeDescByID(heap, TypeID(g->historyTypeID));
  // The history's type must be a cluster of four whose last element is the ring array. Its
  // dimensions and element type are what a caller's value is compared with.
  if (ht == nullptr || ht->code != kTDCluster || ClusterCount(ht) != 4) return false;
  const TypeDescriptor* at = TypeNthElem(ht, 3);
  if (at->code != kTDArray) return false;
  h->dims = ArrayDims(at);
  h->elem = ArrayElem(at);
  h->rec = DSRecord<ChartHistory>(heap, g->historyOffset);
  if (h->rec == nullptr || h->rec->buffer == nullptr || *h->rec->buffer == nullptr || (h->dims != 1 && h->dims != 2))
    return false;
  Handle b = h->rec->buffer;
  std::memcpy(&h->capacity, *b, 4);
  if (h->dims == 2) std::memcpy(&h->row, *b + 4, 4);
  h->esize = TypeDataSize(h->elem);
  // Two dimension sizes take 8 bytes, while a single one takes 4 and is padded to the element's
  // alignment.
  h->first = h->dims == 2 ? 8 : AlignDataOffset(h->elem, 4);
  if (h->capacity <= 0 || h->row <= 0 || h->esize <= 0) return false;
  // Worked out in 64 bits, since the product of damaged sizes could overflow 32. A ring of 1024
  // elements of 8 bytes with first at 8 needs 8200 bytes; a smaller handle is treated as no
  // history.
  const int64_t need = int64_t(h->first) + int64_t(h->capacity) * h->row * h->esize;
  return need <= DZGetHandleSize(b);
}

// The caller's array fits the history: dimensions, element type, handle.
bool ValueFitsHistory(const History& h, const TypeDescriptor* td) {
  // No conversion takes place here: unlike the scale members, the elements are copied bytewise, so
  // the types have to agree.
  return td->code == kTDArray && ArrayDims(td) == h.dims && TypeCompare(ArrayElem(td), h.elem) == 0;
}

// The colour-scale block of part 68 (intensity kinds) or 17 (colour ramps), either way.
uInt32 ColorScaleAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                      Ptr data, bool get, int32 hidden, int32 deferred) {
  const ObjID scale = OFindPart(heap, obj, partId, ordinal);
  // An object without the part is left alone without a message.
  if (scale == 0) return 0;
  const Members& members = partId == kPartZScale ? kZScaleMembers : kRampMembers;
  if (member >= members.n) {
    DbgPrintf("colour scale attribute: member %ld has no target", long(member));
    return 0;
  }
  Slots s;
  if (!Match(members, member, td, data, &s, "colour scale attribute")) return 0;
  return ColorScale(heap, obj, scale, s, members, get, hidden, deferred);
}

}  // namespace

extern "C" {

// Displayed values are value * multiplier + offset, put in ascending order whichever way the scale
// runs. First 0, last 10, multiplier -2 and offset 5 give ends 5 and -15, so the minimum is -15.
// Either result pointer may be null.
void GetScaleDisplayRange(const ScaleMap* map, double* minimum, double* maximum) {
  const double a = map->firstValue * map->multiplier + map->offset, b = map->lastValue * map->multiplier + map->offset;
  if (minimum != nullptr) *minimum = a <= b ? a : b;
  if (maximum != nullptr) *maximum = a <= b ? b : a;
}

int32 ScaleIsInverted(const ScaleMap* map, uInt32 partFlags) {
  bool inv;
  if (partFlags & kScaleRotary) {
    inv = map->lastValue < map->firstValue;
  } else {
    // Pixels count downwards, so a vertical scale is normal when values fall as pixels rise:
    // pixels 100 to 0 with values 0 to 10 are not inverted. A horizontal scale runs the other way,
    // hence the turn below: pixels 0 to 100 with 0 to 10 are normal.
    inv = (map->firstPixel < map->lastPixel) == (map->firstValue < map->lastValue);
    if (partFlags & kScaleHorizontal) inv = !inv;
  }
  // A negative multiplier reverses what the reader sees without touching the map's ends, so it
  // reverses the answer too.
  if (map->multiplier < 0) inv = !inv;
  return inv ? 1 : 0;
}

uInt32 RedrawGraphPlots(ObjHeap heap, ObjID graph, int32 drawNow, int32 hidden, int32 deferred) {
  // A hidden graph is neither drawn nor invalidated, but the change still counts as handled.
  if (hidden != 0 || (ObjHdr(heap, graph)->flags & kObjHidden)) return kAttrHandled;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  WindowRef w = root != nullptr ? root->window : nullptr;
  void* value = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, graph, 0, kGetDataValue, nullptr))));
  // Drawing at once needs all of it: the request, nothing that defers it, a window and a value to
  // plot. If one is missing the graph is invalidated instead, and kAttrInvalidated tells the
  // caller so.
  if (drawNow != 0 && deferred == 0 && w != nullptr && value != nullptr) {
    WindowRec** saved = nullptr;
    // WSetup and WDone form a pair around the drawing; the saved port must be given back on the
    // way out.
    WSetup(w, &saved);
    const uInt32 r = DrawPlots(heap, graph, value, 0, 0, BlinkState(heap, graph, kDrawNormal));
    WDone(saved);
    return r | kAttrHandled;
  }
  // The plots are drawn by the window's next update.
  (void)OInval(heap, graph, 1);
  return kAttrHandled | kAttrInvalidated;
}

void InvalLegendRow(ObjHeap heap, ObjID graph, int32 plot, int32 mask) {
  const ObjID legend = OFindPart(heap, graph, kPartLegend, 0);
  // Without a legend, with it hidden or with no window there is nothing on the screen to refresh.
  if (legend == 0 || PartsAllHidden(heap, graph, kPartLegend) || HeapRoot(heap)->window == nullptr) return;
  Rect sample{}, name{};
  GetLegendRowRects(heap, graph, plot, &sample, &name);
  // Bit 1 stands for the plot's name, bit 2 for its line sample; WritePlot uses 1 after a new name
  // and 2 after a new look.
  if (mask & 1) InvalPanelRect(heap, &name);
  if (mask & 2) InvalPanelRect(heap, &sample);
}

uInt32 SetGridColors(ObjHeap heap, ObjID graph, int32 member, const TypeDescriptor* td, Ptr data, ObjAttrRequest* req) {
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  uInt32 x = g->xGridColor, y = g->yGridColor;
  uInt32 gx = x, gy = y;
  const TypeDescriptor *m0 = td, *m1 = td;
  Ptr p0 = data, p1 = data;
  // For member 0 the value is a cluster of two colours. For 1 (X) or 2 (Y) it is the number
  // itself, and m1 stays equal to m0 so that the type test below passes for both.
  if (member == 0 && (!Member(td, data, 0, &m0, &p0) || !Member(td, data, 1, &m1, &p1) || ClusterCount(td) != 2)) {
    DbgPrintf("grid colors: the value does not fit");
    return 0;
  }
  if (!IsNum(m0->code) || !IsNum(m1->code)) {
    DbgPrintf("grid colors: the value does not fit");
    return 0;
  }
  if (member != 2) NumConvert(m0->code, p0, kNumU32, &gx);
  if (member == 2) NumConvert(m0->code, p0, kNumU32, &gy);
  if (member == 0) NumConvert(m1->code, p1, kNumU32, &gy);
  // A colour above the limit is ignored and the present one kept, independently for X and Y.
  if (gx <= 0x1000000) x = gx;
  if (gy <= 0x1000000) y = gy;
  if (x == g->xGridColor && y == g->yGridColor) return 0;
  g->xGridColor = x;
  g->yGridColor = y;
  // The reply names part 0, the graph itself, and only once a change is certain.
  req->replyPartId = 0;
  req->replyPartOrd = 0;
  ObjHdr(heap, graph)->flags |= kGraphFullChartDraw;
  return RedrawGraphPlots(heap, graph, req->updateNow, int32(req->hiddenOnPath), int32(req->greyedOnPath)) |
         kAttrColorChanged;
}

// Answers 1 when the table changed and 0 otherwise; ColorArray redraws only on 1. A shorter array
// replaces just the leading entries, and entries after the 256th are ignored.
int32 SetIntensityColorArray(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data) {
  if (td->code != kTDArray || ArrayDims(td) != 1 || !IsNum(ArrayElem(td)->code)) {
    DbgPrintf("colour array: the value does not fit");
    return 0;
  }
  const TypeDescriptor* elem = ArrayElem(td);
  Handle given = *reinterpret_cast<Handle*>(data);
  int32 n = 0;
  const int32 esize = TypeDataSize(elem), first = AlignDataOffset(elem, 4);
  if (given != nullptr && *given != nullptr) {
    std::memcpy(&n, *given, 4);
    if (n < 0 || n > (DZGetHandleSize(given) - first) / esize) {
      DbgPrintf("colour array: the count does not fit its handle");
      return 0;
    }
  }
  n = std::min(n, 256);
  uInt32 colours[256];
  for (int32 i = 0; i < n; ++i) NumConvert(elem->code, *given + first + i * esize, kNumU32, &colours[i]);
  int32 count;
  uInt32* table = ColorTable(heap, graph, &count, n);
  // With an empty array the comparison covers 0 bytes and finds no difference, so the table and
  // its flag stay as they are.
  if (table == nullptr || std::memcmp(table, colours, size_t(n) * 4) == 0) return 0;
  for (int32 i = 0; i < n; ++i) table[i] = colours[i] & 0xFFFFFF;
  // From now on the table belongs to the caller: WriteMarkers checks this flag and no longer
  // rebuilds it from the markers.
  if (ObjID z = OFindPart(heap, graph, kPartZScale, 0); z != 0) ObjHdr(heap, z)->flags |= kScaleOwnerColorTable;
  return 1;
}

// After a history write: the X scale moved to end at the newest point when both its ends lie
// below the total, then the chart drawn again (an intensity chart in full, at its next update).
uInt32 FollowNewestHistory(ObjHeap heap, ObjID graph, int32 total, ObjAttrRequest* req) {
  if (const ObjID xs = OFindPart(heap, graph, kPartXScale, 0); xs != 0) {
    const ScaleMap* map = ScaleMapOf(heap, xs);
    // Example: a scale from 0 to 99 with a total of 500 moves to 400 to 499, keeping its span of
    // 99. If either end already reaches the total, the newest point is not past the scale and it
    // stays put.
    if (map != nullptr && map->firstValue < total && map->lastValue < total) {
      const double span = std::fabs(std::trunc(map->firstValue - map->lastValue));
      (void)SetScaleRange(heap, xs, total - 1 - span, total - 1, 1, 0);
    }
  }
  if (GraphKindFamily(PanelObj<GraphObject>(heap, graph)->kind) == kGraphFamilyIntensityChart) {
    ObjHdr(heap, graph)->flags |= kGraphFullChartDraw;
    (void)OInval(heap, graph, 1);
    return kAttrInvalidated;
  }
  return RedrawGraphPlots(heap, graph, req->updateNow, int32(req->hiddenOnPath), int32(req->greyedOnPath));
}

uInt32 SetChartHistory(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, ObjAttrRequest* req) {
  History h;
  if (!HistoryOf(heap, graph, &h)) {
    DbgPrintf("chart history: the chart keeps no history to write");
    return 0;
  }
  // Elements that contain handles are refused because the ring is filled with memcpy, which would
  // leave two owners for one handle.
  if (!ValueFitsHistory(h, td) || TypeHandleKind(h.elem) != 0) {
    DbgPrintf("chart history: the value is not of the chart's history type");
    return 0;
  }
  Handle given = *reinterpret_cast<Handle*>(data);
  int32 n = 0;
  if (h.dims == 2) {
    // Rows (or columns when transposed) go into the emptied ring as an update does.
    ClearChartHistory(heap, graph);
    (void)HistoryOf(heap, graph, &h);
    const GraphObject* g = GraphOf(heap, graph);
    PlotInfo* info = g->plotInfoOffset != 0 ? DSRecord<PlotInfo>(heap, g->plotInfoOffset) : nullptr;
    if (given != nullptr && *given != nullptr) {
      // Fills the ring from the caller's 2-D array and keeps the record's counters itself, which
      // is why the total is read from the record afterwards.
      const MgErr err = UpdateIntensityData(h.esize, AlignDataOffset(h.elem, 8), heap, graph, given, h.rec, info);
      if (err == kErrMemFull) return kAttrNoMemory;
      if (err != kNoErr) {
        DbgPrintf("chart history: the value does not fit the chart's history");
        return 0;
      }
    }
    (void)HistoryOf(heap, graph, &h);
    return FollowNewestHistory(heap, graph, h.rec->total, req);
  }
  if (given != nullptr && *given != nullptr) {
    std::memcpy(&n, *given, 4);
    // The count is tested by division before the ring is cleared, so a value that does not fit
    // leaves the old history in place.
    if (n < 0 || n > (DZGetHandleSize(given) - h.first) / h.esize) {
      DbgPrintf("chart history: the value's count does not fit its handle");
      return 0;
    }
  }
  ClearChartHistory(heap, graph);
  (void)HistoryOf(heap, graph, &h);
  const int32 c = h.capacity, total = n;
  // Only the newest c elements can be kept. With 2500 values and a capacity of 1024, 1476 are
  // skipped, 1024 are copied, total is 2500 and next becomes 2500 % 1024 = 452.
  const int32 skip = n > c ? n - c : 0;
  n -= skip;
  h.rec->total = total;
  h.rec->pending = n;
  h.rec->next = total % c;
  if (n > 0) {
    // Element g of the series lands in slot g mod c.
    Ptr ring = *h.rec->buffer + h.first;
    const Ptr src = *given + h.first + skip * h.esize;
    // s is the slot of the first element kept, e the one after the last. In the same example both
    // are 452, so the else branch copies 572 elements to slots 452 to 1023 and the other 452 to
    // the start. With exactly c values s and e are 0 and the second copy is empty.
    const int32 s = skip % c, e = (s + n) % c;
    if (s < e) {
      std::memcpy(ring + s * h.esize, src, size_t(n) * h.esize);
    } else {
      const int32 head = c - s;
      std::memcpy(ring + s * h.esize, src, size_t(head) * h.esize);
      std::memcpy(ring, src + head * h.esize, size_t(n - head) * h.esize);
    }
  }
  return FollowNewestHistory(heap, graph, total, req);
}

uInt32 ReadChartHistory(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data) {
  History h;
  if (!HistoryOf(heap, graph, &h)) {
    DbgPrintf("chart history: the chart keeps no history to read");
    return 0;
  }
  if (!ValueFitsHistory(h, td) || TypeHandleKind(h.elem) != 0) {
    DbgPrintf("chart history: the value is not of the chart's history type");
    return 0;
  }
  const int32 c = h.capacity, total = std::max(h.rec->total, 0);
  // The ring holds at most its capacity, however many points the chart has received in total.
  const int32 held = std::max(std::min(total, c), 0);
  const int32 rowSize = h.esize * h.row;
  bool transpose = false;
  if (h.dims == 2) {
    const PlotInfo* info = DSRecord<PlotInfo>(heap, PanelObj<GraphObject>(heap, graph)->plotInfoOffset);
    transpose = info != nullptr && (info->options & 1) != 0;
  }
  Handle* slot = reinterpret_cast<Handle*>(data);
  // Room is made before the copying, and the history is looked up again after it, as the
  // allocation may move the data space or the ring.
  if (SetArraySize(h.elem, h.dims, slot, held * h.row) != kNoErr) return kAttrNoMemory;
  const int32 dims[2] = {held, h.row};
  std::memcpy(**slot, dims, size_t(4 * h.dims));
  (void)HistoryOf(heap, graph, &h);
  const Ptr ring = *h.rec->buffer + h.first;
  Ptr dst = **slot + (h.dims == 2 ? 8 : AlignDataOffset(h.elem, 4));
  // Turns the ring back into time order. With a total of 2500 and a capacity of 1024 the oldest
  // element kept is number 1476, in slot 452; 572 rows run from there to the ring's end and the
  // other 452 follow from slot 0.
  const int32 oldest = (total - held) % c;
  const int32 headRows = std::min(held, c - oldest);
  std::memcpy(dst, ring + oldest * rowSize, size_t(headRows) * rowSize);
  if (held > headRows) std::memcpy(dst + headRows * rowSize, ring, size_t(held - headRows) * rowSize);
  // The ring is copied in its own layout first and then turned, in the caller's handle, when
  // option bit 0 is set. The scratch handle serves only this call and is disposed of whether or
  // not it succeeded.
  if (transpose && held > 0) {
    Handle scratch = DZNewHandle(8);
    if (scratch == nullptr) return kAttrNoMemory;
    const MgErr err = TransposeArray(*slot, &scratch, h.esize, 8);
    DZDisposeHandle(scratch);
    if (err != kNoErr) return kAttrNoMemory;
  }
  return 0;
}

uInt32 GetScaleAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                    Ptr data) {
  const ObjID scale = OFindPart(heap, obj, partId, ordinal);
  Slots s;
  // A missing part is ignored silently, while a value of the wrong shape is logged by Match. The
  // same holds for the other scale entries below.
  if (scale == 0 || !Match(kScaleMembers, member, td, data, &s, "scale attribute")) return 0;
  ReadScale(heap, scale, s, kScaleMembers, 0);
  return 0;
}

uInt32 SetScaleAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                    Ptr data) {
  const ObjID scale = OFindPart(heap, obj, partId, ordinal);
  Slots s;
  if (scale == 0 || !Match(kScaleMembers, member, td, data, &s, "scale attribute")) return 0;
  return WriteScale(heap, scale, s, kScaleMembers, 0);
}

uInt32 GetGraphScaleAttr(ObjHeap heap, ObjID graph, int32 member, const TypeDescriptor* td, Ptr data, int32 partId,
                         int32 ordinal) {
  const ObjID scale = OFindPart(heap, graph, partId, ordinal);
  Slots s;
  if (scale == 0 || !Match(kGScaleMembers, member, td, data, &s, "graph scale attribute")) return 0;
  // Base 0, as the graph scale block is the whole value here; ColorScale calls the same reader
  // with base 4 for its nested copy.
  ReadGraphScale(heap, graph, scale, s, kGScaleMembers, 0);
  return 0;
}

uInt32 SetGraphScaleAttr(ObjHeap heap, ObjID graph, int32 member, const TypeDescriptor* td, Ptr data, int32 partId,
                         int32 ordinal, int32 drawNow, int32 hidden, int32 deferred) {
  const ObjID scale = OFindPart(heap, graph, partId, ordinal);
  Slots s;
  if (scale == 0 || !Match(kGScaleMembers, member, td, data, &s, "graph scale attribute")) return 0;
  return WriteGraphScale(heap, graph, scale, s, kGScaleMembers, 0, drawNow, hidden, deferred);
}

uInt32 GetActivePlotAttr(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 member, int32 plot) {
  Slots s;
  if (!Match(kPlotMembers, member, td, data, &s, "active plot attribute")) return 0;
  // Member 0 is the plot index, which exists without plot records. The other members need a record
  // to act on.
  if (member != 0 && plot < 0) {
    DbgPrintf("active plot attribute: the graph has no plot record");
    return 0;
  }
  uInt32 r = 0;
  ReadPlot(heap, graph, s, plot, &r);
  return r;
}

uInt32 SetActivePlotAttr(ObjHeap heap, ObjID graph, const TypeDescriptor* td, Ptr data, int32 member, int32 plot,
                         int32 drawNow, int32 hidden, int32 deferred) {
  Slots s;
  if (!Match(kPlotMembers, member, td, data, &s, "active plot attribute")) return 0;
  if (member != 0 && plot < 0) {
    DbgPrintf("active plot attribute: the graph has no plot record");
    return 0;
  }
  // plot comes clamped from the dispatcher, whereas the index that WritePlot may store is kept as
  // given.
  return WritePlot(heap, graph, s, plot, drawNow, hidden, deferred);
}

uInt32 GetGraphPartAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                        Ptr data) {
  // A read never draws, so the hidden and deferred arguments are just 0.
  return ColorScaleAttr(heap, obj, partId, ordinal, member, td, data, true, 0, 0);
}

uInt32 SetGraphPartAttr(ObjHeap heap, ObjID obj, int32 partId, int32 ordinal, int32 member, const TypeDescriptor* td,
                        Ptr data, int32 hidden, int32 deferred) {
  return ColorScaleAttr(heap, obj, partId, ordinal, member, td, data, false, hidden, deferred);
}

}  // extern "C"

// ---- The dispatchers ----

namespace {

// Names for what an index range stands for, shared by the four tables below, so that one Serve
// covers all graph kinds although their numbering differs.
enum Attr : uInt8 {
  kAtSize,
  kAtLegend,
  kAtZScaleShown,
  kAtPalette,
  kAtTransposed,
  kAtSmooth,
  kAtScrollBar,
  kAtDigital,
  kAtTransposeFlag,
  kAtPlotColors,
  kAtGrid,
  kAtXScale,
  kAtYScale,
  kAtActivePlot,
  kAtZScale,
  kAtColorMode,
  kAtColorArray,
  kAtUpdateMode,
  kAtHistory,
};
// A run of attribute indexes: first to first + count - 1 go to attr, with the distance from first
// as the member. Index 32 of a plain graph falls in the Y scale's run from 29, so it is member 3,
// the offset. The count must equal the size of the matching shape, 16 for a graph scale.
struct Row {
  int16 first, count;
  Attr attr;
};
// clang-format off
constexpr Row kGraphRows[] = {
    {0, 3, kAtSize}, {3, 1, kAtLegend}, {4, 1, kAtPalette}, {5, 1, kAtTransposed}, {6, 1, kAtSmooth},
    {7, 3, kAtPlotColors}, {10, 3, kAtGrid}, {13, 16, kAtXScale}, {29, 16, kAtYScale}, {45, 11, kAtActivePlot}};
// Each table's runs join without gaps or overlap. The index comes from the caller, so putting a
// row in the middle shifts the numbers of all that follow.
constexpr Row kChartRows[] = {
    {0, 3, kAtSize}, {3, 1, kAtLegend}, {4, 1, kAtPalette}, {5, 1, kAtScrollBar}, {6, 1, kAtDigital},
    {7, 1, kAtTransposeFlag}, {8, 3, kAtPlotColors}, {11, 3, kAtGrid}, {14, 16, kAtXScale}, {30, 16, kAtYScale},
    {46, 11, kAtActivePlot}, {57, 1, kAtUpdateMode}, {58, 1, kAtHistory}};
// Intensity graphs have the 20-member colour scale at 45, where the other kinds have the active
// plot.
constexpr Row kIGraphRows[] = {
    {0, 3, kAtSize}, {3, 1, kAtZScaleShown}, {4, 1, kAtPalette}, {5, 1, kAtTransposed}, {6, 1, kAtSmooth},
    {7, 3, kAtPlotColors}, {10, 3, kAtGrid}, {13, 16, kAtXScale}, {29, 16, kAtYScale}, {45, 20, kAtZScale},
    {65, 1, kAtColorMode}, {66, 1, kAtColorArray}};
constexpr Row kIChartRows[] = {
    {0, 3, kAtSize}, {3, 1, kAtZScaleShown}, {4, 1, kAtPalette}, {5, 1, kAtScrollBar}, {6, 1, kAtTransposeFlag},
    {7, 3, kAtPlotColors}, {10, 3, kAtGrid}, {13, 16, kAtXScale}, {29, 16, kAtYScale}, {45, 20, kAtZScale},
    {65, 1, kAtColorMode}, {66, 1, kAtColorArray}, {67, 1, kAtUpdateMode}, {68, 1, kAtHistory}};
// clang-format on

struct Req {
  // Bundles one request with its decoded type, so that the handlers need a single argument. It
  // holds IDs, not the object's address: g() looks the graph up on each call.
  ObjHeap heap;
  ObjID id;
  ObjAttrRequest* req;
  const TypeDescriptor* td;
  int32 active;  // the active plot clamped to the records, -1 without records
  bool get() const { return req->get != 0; }
  int32 hidden() const { return int32(req->hiddenOnPath); }
  int32 deferred() const { return int32(req->greyedOnPath); }
  GraphObject* g() const { return PanelObj<GraphObject>(heap, id); }
  int16 kind() const { return g()->kind; }
  // False means the value had another type; that is logged and *v is not set, so handlers return
  // without changing anything.
  bool Bool(bool* v) const {
    if (td->code != kTDBoolean) {
      DbgPrintf("graph attribute %ld: the value is no Boolean", long(req->index));
      return false;
    }
    uInt16 w;
    std::memcpy(&w, req->data, 2);
    *v = (w & 0x8000) != 0;
    return true;
  }
  void PutBool(bool v) const {
    if (td->code != kTDBoolean) {
      DbgPrintf("graph attribute %ld: the value is no Boolean", long(req->index));
      return;
    }
    const uInt16 w = v ? 0x8000 : 0;
    std::memcpy(req->data, &w, 2);
  }
  bool Num(int32 type, void* out) const {
    if (!IsNum(td->code)) {
      DbgPrintf("graph attribute %ld: the value is no number", long(req->index));
      return false;
    }
    NumConvert(td->code, req->data, type, out);
    return true;
  }
  void PutNum(int32 type, const void* in) const {
    if (!IsNum(td->code)) {
      DbgPrintf("graph attribute %ld: the value is no number", long(req->index));
      return;
    }
    NumConvert(type, in, td->code, req->data);
  }
};

uInt32 PlotAreaSize(const Req& q, int32 which) {
  int32 ordinal = 0;
  // In a chart with stacked plots the area asked for is that of the active plot. Without plot
  // records active is -1, which is raised to 0; otherwise the ordinal stays 0, the one shared
  // area.
  if (GraphKindIsChart(q.kind()) && (ObjHdr(q.heap, q.id)->flags & kGraphStackPlots)) {
    ordinal = std::min(CountGraphPlots(q.heap, q.id), std::max(q.active, 0));
    if (OFindPart(q.heap, q.id, kContentRectID, ordinal) == 0) {
      DbgPrintf("plot area size: the chart has no plot area %ld", long(ordinal));
      return 0;
    }
  }
  if (q.get()) {
    AttrGetPartSize(q.heap, q.id, kContentRectID, ordinal, which, q.td, q.req->data);
    return 0;
  }
  return AttrSetPartSizeOrdinal(q.heap, q.id, kContentRectID, ordinal, which, q.td, q.req->data);
}

uInt32 Visibility(const Req& q, Attr a) {
  const int32 shownPart = a == kAtLegend      ? int32(kPartLegend)
                          : a == kAtPalette   ? int32(kPartGraphPalette)
                          : a == kAtScrollBar ? int32(kPartChartScrollBar)
                          : a == kAtDigital   ? int32(kPartValueDisplay)
                                              : int32(kPartZRamp);
  // For the Z scale the colour ramp stands for the whole group on reading, although writing below
  // covers four parts.
  const bool shown = PartsAllHidden(q.heap, q.id, shownPart) == 0;
  if (q.get()) {
    q.PutBool(shown);
    return 0;
  }
  bool v;
  if (!q.Bool(&v)) return 0;
  // The part setters take the Boolean in its stored 16-bit form, so it is rebuilt as 0x8000 or 0
  // instead of passing on stray low bits.
  const uInt16 w = v ? 0x8000 : 0;
  if (a == kAtPalette) {
    const int16 sw = int16(w);
    return SetGraphPaletteVisible(q.heap, q.id, &sw);
  }
  if (a == kAtZScaleShown) {
    uInt32 r = 0;
    for (int32 p : {int32(kPartZRamp), int32(kPartZHighColor), int32(kPartZLowColor), int32(kPartZScale)})
      r |= AttrSetPartVisible(q.heap, q.id, p, &w);
    return r;
  }
  // Runs only when the display goes from hidden to shown, and before the part becomes visible.
  if (a == kAtDigital && v && !shown) (void)ChartCheckDataType(q.heap, q.id, 0, 1);
  return AttrSetPartVisible(q.heap, q.id, shownPart, &w);
}

uInt32 DataTransposed(const Req& q) {
  const bool intensity = GraphKindFamily(q.kind()) == kGraphFamilyIntensity;
  // live tells whether turning the data has any meaning: for intensity graphs it does, for
  // waveform graphs only when their data is a 2-D array or a 2-D waveform. Otherwise the attribute
  // reads false and a write is ignored.
  bool live = intensity;
  if (!intensity && (q.kind() == kGraphKindWaveformRows || q.kind() == kGraphKindWaveformColumns)) {
    const uInt32 typeId = q.g()->ddo.typeId;
    const TypeDescriptor* desc = typeId != 0 ? GetTypeDescByID(q.heap, typeId) : nullptr;
    const uInt8 layout = desc != nullptr ? GetPlotDataInfo(q.heap, q.id, &desc) : 0;
    live = layout == kPlot2DArray || layout == kPlotWaveform2D;
  }
  const bool cur = live && (q.kind() == kGraphKindWaveformColumns || q.kind() == kGraphKindIntensityTransposed);
  if (q.get()) {
    q.PutBool(cur);
    return 0;
  }
  bool v;
  if (!q.Bool(&v) || !live || v == cur) return 0;
  GraphObject* g = q.g();
  if (intensity) {
    // The orientation is not a flag but part of the graph's kind, so setting it exchanges one kind
    // for its counterpart.
    g->kind = v ? kGraphKindIntensityTransposed : kGraphKindIntensity;
    (void)OInval(q.heap, q.id, 1);
    return kAttrHandled | kAttrInvalidated;
  }
  g->kind = v ? kGraphKindWaveformColumns : kGraphKindWaveformRows;
  return RedrawGraphPlots(q.heap, q.id, q.req->updateNow, q.hidden(), q.deferred());
}

uInt32 TransposeFlag(const Req& q) {
  PlotInfo* info = DSRecord<PlotInfo>(q.heap, q.g()->plotInfoOffset);
  if (info == nullptr) return 0;
  const bool ichart = GraphKindFamily(q.kind()) == kGraphFamilyIntensityChart;
  const bool set = (info->options & 1) != 0;
  // The same option bit is shown with opposite sense: an intensity chart reads true when it is
  // set, the other charts when it is clear. A write therefore compares in the shown sense and then
  // just flips the bit.
  const bool cur = ichart ? set : !set;
  if (q.get()) {
    q.PutBool(cur);
    return 0;
  }
  bool v;
  if (!q.Bool(&v) || v == cur) return 0;
  info->options ^= 1;
  // Data gathered so far is not turned to the new orientation; the chart starts again empty.
  ClearGraphData(q.heap, q.id, GraphData(q.heap, q.id));
  return 0;
}

uInt32 UpdateMode(const Req& q) {
  if (q.get()) {
    int32 mode;
    switch (q.kind()) {
      case kGraphKindChartStrip:
      case kGraphKindIntensityChartStrip: mode = 0; break;
      case kGraphKindChartPage:
      case kGraphKindIntensityChartPage: mode = 1; break;
      case kGraphKindChartWrap:
      case kGraphKindIntensityChartWrap: mode = 2; break;
      default: (void)MG_FAILURE("update mode: a chart of no known kind"); return 0;
    }
    const uInt8 m = uInt8(mode);
    q.PutNum(kNumU8, &m);
    return 0;
  }
  int32 v;
  // Modes outside 0 to 2 are ignored.
  if (!q.Num(kNumI32, &v) || v < 0 || v > 2) return 0;
  // The setter counts the modes from 1, so 0, 1 and 2 are passed as 1, 2 and 3.
  return SetChartUpdateMode(q.heap, q.id, v + 1, q.hidden(), q.deferred());
}

uInt32 ColorMode(const Req& q) {
  const ObjID z = OFindPart(q.heap, q.id, kPartZScale, 0);
  // z is used without a test: this attribute occurs only in the two intensity tables, and for
  // those Dispatch has checked that the scale exists.
  PanelObjHeader* zh = ObjHdr(q.heap, z);
  const bool cur = (zh->flags & kScaleOwnerColorTable) != 0;
  if (q.get()) {
    q.PutBool(cur);
    return 0;
  }
  bool v;
  if (!q.Bool(&v) || v == cur) return 0;
  zh->flags ^= kScaleOwnerColorTable;
  if (!v) {
    // The markers decide the colours again, the range from the first to the last.
    const MarkerList m = Markers(ScaleMapOf(q.heap, z));
    // Switching to true keeps the present table, while switching to false makes the markers decide
    // again. The first and last marker give the range because WriteMarkers keeps the list sorted
    // by SortScaleMarkers.
    if (m.count > 0) (void)SetScaleRange(q.heap, z, m.at[0].value, m.at[m.count - 1].value, 1, 0);
    if (RebuildColorTable(q.heap, z) != 0) DbgPrintf("colour mode: no memory for the colour table");
  }
  if (GraphKindFamily(q.kind()) == kGraphFamilyIntensityChart) ObjHdr(q.heap, q.id)->flags |= kGraphFullChartDraw;
  else (void)OInval(q.heap, z, 0);
  (void)OInval(q.heap, q.id, 1);
  return kAttrHandled | kAttrInvalidated;
}

uInt32 ColorArray(const Req& q) {
  if (q.get()) {
    if (q.td->code != kTDArray || ArrayDims(q.td) != 1 || !IsNum(ArrayElem(q.td)->code)) {
      DbgPrintf("colour array: the value does not fit");
      return 0;
    }
    const TypeDescriptor* elem = ArrayElem(q.td);
    Handle* slot = reinterpret_cast<Handle*>(q.req->data);
    // The answer has 256 entries whatever the table's length; entries past its end read as 0.
    if (SetArraySize(elem, 1, slot, 256) != kNoErr) return kAttrNoMemory;
    const int32 n = 256, esize = TypeDataSize(elem), first = AlignDataOffset(elem, 4);
    std::memcpy(**slot, &n, 4);
    int32 count;
    // Need 0, so that reading does not enlarge the table.
    const uInt32* table = ColorTable(q.heap, q.id, &count, 0);
    for (int32 i = 0; i < 256; ++i) {
      const uInt32 c = i < count ? table[i] : 0;
      NumConvert(kNumU32, &c, elem->code, **slot + first + i * esize);
    }
    return 0;
  }
  // The same colours again, a value that does not fit, or an empty array end here without a
  // redraw.
  if (SetIntensityColorArray(q.heap, q.id, q.td, q.req->data) == 0) return 0;
  q.req->replyPartId = 0;
  q.req->replyPartOrd = 0;
  if (GraphKindFamily(q.kind()) == kGraphFamilyIntensityChart) {
    ObjHdr(q.heap, q.id)->flags |= kGraphFullChartDraw;
    (void)OInval(q.heap, q.id, 1);
  } else {
    // The plot again in the new colours, through its kept bitmap when it has one.
    (void)RedrawIntensityAfterAttr(q.heap, q.id, q.req, 0, q.req->hiddenOnPath != 0 ? 1 : 0,
                                   q.req->updateNow == 0 ? 1 : 0);
  }
  InvalPart(q.heap, q.id, kPartZScale);
  return kAttrHandled | kAttrInvalidated;
}

uInt32 Serve(const Req& q, Attr a, int32 sub) {
  ObjAttrRequest* req = q.req;
  switch (a) {
    case kAtSize: return PlotAreaSize(q, sub);
    case kAtLegend:
    case kAtZScaleShown:
    case kAtPalette:
    case kAtScrollBar:
    case kAtDigital: return Visibility(q, a);
    case kAtTransposed: return DataTransposed(q);
    case kAtSmooth: {
      PanelObjHeader* h = ObjHdr(q.heap, q.id);
      if (q.get()) {
        q.PutBool((h->flags & kGraphSmoothUpdates) != 0);
        return 0;
      }
      bool v;
      // Changes only the flag; how the next updates are drawn depends on it, so nothing is redrawn
      // now.
      if (q.Bool(&v)) h->flags = v ? h->flags | kGraphSmoothUpdates : h->flags & ~kGraphSmoothUpdates;
      return 0;
    }
    case kAtTransposeFlag: return TransposeFlag(q);
    case kAtPlotColors:
      if (q.get()) {
        AttrGetPartColors(q.heap, q.id, kContentRectID, 0, sub, q.td, req->data);
        return 0;
      }
      return AttrSetPartColors(q.heap, q.id, kContentRectID, 0, sub, q.td, req->data, req);
    case kAtGrid:
      if (q.get()) {
        const GraphObject* g = q.g();
        const uInt32 c[2] = {g->xGridColor, g->yGridColor};
        const TypeDescriptor *m0 = q.td, *m1 = nullptr;
        Ptr p0 = req->data, p1 = nullptr;
        // The whole is a cluster of two colours, whereas members 1 and 2 are single numbers that
        // arrive in q.td itself.
        if (sub == 0 && (ClusterCount(q.td) != 2 || !Member(q.td, req->data, 0, &m0, &p0) ||
                         !Member(q.td, req->data, 1, &m1, &p1) || !IsNum(m1->code))) {
          DbgPrintf("grid colors: the value does not fit");
          return 0;
        }
        if (!IsNum(m0->code)) {
          DbgPrintf("grid colors: the value does not fit");
          return 0;
        }
        // Member 2 takes the Y colour; the whole and member 1 begin with X, and the whole then
        // adds Y below.
        NumConvert(kNumU32, &c[sub == 2 ? 1 : 0], m0->code, p0);
        if (sub == 0) NumConvert(kNumU32, &c[1], m1->code, p1);
        return 0;
      }
      return SetGridColors(q.heap, q.id, sub, q.td, req->data, req);
    case kAtXScale:
    case kAtYScale:
    case kAtZScale: {
      const int32 part = a == kAtXScale ? int32(kPartXScale) : a == kAtYScale ? int32(kPartYScale) : int32(kPartZScale);
      uInt32 r;
      if (a == kAtZScale) {
        r = q.get() ? GetGraphPartAttr(q.heap, q.id, part, 0, sub, q.td, req->data)
                    : SetGraphPartAttr(q.heap, q.id, part, 0, sub, q.td, req->data, q.hidden(), q.deferred());
      } else {
        r = q.get() ? GetGraphScaleAttr(q.heap, q.id, sub, q.td, req->data, part, 0)
                    : SetGraphScaleAttr(q.heap, q.id, sub, q.td, req->data, part, 0, req->updateNow, q.hidden(),
                                        q.deferred());
      }
      // The reply names the scale's part only when something was reported. A read answers 0 unless
      // memory ran out, and the colour scale arranges its own redraw, so those leave the reply
      // alone.
      if (r != 0) {
        req->replyPartId = part;
        req->replyPartOrd = 0;
      }
      return r;
    }
    case kAtActivePlot:
      return q.get() ? GetActivePlotAttr(q.heap, q.id, q.td, req->data, sub, q.active)
                     : SetActivePlotAttr(q.heap, q.id, q.td, req->data, sub, q.active, req->updateNow, q.hidden(),
                                         q.deferred());
    case kAtColorMode: return ColorMode(q);
    case kAtColorArray: return ColorArray(q);
    case kAtUpdateMode: return UpdateMode(q);
    case kAtHistory:
      return q.get() ? ReadChartHistory(q.heap, q.id, q.td, req->data)
                     : SetChartHistory(q.heap, q.id, q.td, req->data, req);
  }
  return 0;
}

template <size_t N>
uInt32 Dispatch(ObjHeap heap, ObjID id, ObjAttrRequest* req, const Row (&rows)[N], const char* name, bool zScale) {
  // An ID that is no graph or chart is turned away before the request or its type is looked at.
  if (GraphOf(heap, id) == nullptr) return 0;
  Req q{heap, id, req, reinterpret_cast<const TypeDescriptor*>(*req->typeBlock + req->typeOffset),
        ActivePlot(heap, id)};
  // Checked once here for both intensity kinds, so the handlers behind their tables can use the Z
  // scale directly.
  if (zScale && OFindPart(heap, id, kPartZScale, 0) == 0) {
    (void)MG_FAILURE("intensity attribute: the graph has no Z scale");
    return 0;
  }
  const int32 i = req->index;
  for (const Row& r : rows) {
    if (i >= r.first && i < r.first + r.count) return Serve(q, r.attr, i - r.first);
  }
  // Reached only when no run covers the index, since the loop returns from the first match.
  DbgPrintf("bad index in %s %ld", name, long(i));
  (void)MG_FAILURE("grafattr: bad index");
  return 0;
}

}  // namespace

extern "C" {

uInt32 graphattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  return Dispatch(heap, id, req, kGraphRows, "graphattr", false);
}
uInt32 chartattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  return Dispatch(heap, id, req, kChartRows, "chartattr", false);
}
uInt32 igraphattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  return Dispatch(heap, id, req, kIGraphRows, "igraphattr", true);
}
uInt32 ichartattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  return Dispatch(heap, id, req, kIChartRows, "ichartattr", true);
}

// Cursors have their own indexes and access functions, so this entry does without the row tables
// and only checks the range, finds the type and settles the active cursor.
uInt32 cursattr(ObjHeap heap, ObjID id, ObjAttrRequest* req) {
  if (GraphOf(heap, id) == nullptr) return 0;
  const int32 i = req->index;
  if (i < 0 || i >= kCursorAttrCount) {
    DbgPrintf("bad index in cursattr %ld", long(i));
    (void)MG_FAILURE("grafattr: bad index");
    return 0;
  }
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(*req->typeBlock + req->typeOffset);
  // Stays -1 when the graph's plot record cannot be reached in the data space; otherwise the
  // active cursor comes from that record and is passed on unclamped.
  int32 active = -1;
  Handle ds = GetFPDataSpace(heap);
  const int32 at = GraphOf(heap, id)->plotInfoOffset;
  if (ds != nullptr && at > 0 && uInt32(at) <= uInt32(DZGetHandleSize(ds)) - sizeof(PlotInfo))
    active = reinterpret_cast<const PlotInfo*>(*ds + at)->word8;
  if (req->get) return uInt32(CursorAttrAccess(heap, id, td, req->data, i, active));
  return uInt32(SetCursorAttr(heap, id, td, req->data, i, active, req->hiddenOnPath != 0, req->greyedOnPath != 0));
}

}  // extern "C"
