// Plot data layouts (see plotsupp.h).
#include "plotsupp.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "allocate.h"
#include "blink.h"
#include "data.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "gencode.h"
#include "graphcrs.h"
#include "image.h"
#include "linmap.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "plotsup4.h"
#include "qxinit.h"
#include "resource.h"
#include "scale.h"
#include "scalesup.h"
#include "stdgraph.h"
#include "support.h"
#include "transact.h"
#include "window.h"

namespace {

// The descriptor walkers below accept nothing but these two codes; a null, a foreign code or a
// size that doesn't reach the members answers -1 or null, so their results can be passed into one
// another without a check between.
constexpr uInt8 kCodeArray = 0x40, kCodeCluster = 0x50;

// Signed 16-bit word at a byte offset, copied out because nothing guarantees that the offset is
// aligned. It makes no bounds check of its own: each caller compares the descriptor's size first.
int32 Word(const TypeDescriptor* td, int32 at) {
  int16 v;
  std::memcpy(&v, reinterpret_cast<const uInt8*>(td) + at, 2);
  return v;
}

// The descriptor at the byte offset inside the enclosing one, or null when its head or its own
// size runs past the enclosing size.
const TypeDescriptor* Inside(const TypeDescriptor* outer, int32 at) {
  // The size is widened as unsigned, so a descriptor of 32768 bytes or more doesn't become a
  // negative limit.
  const int32 limit = uInt16(outer->size);
  if (at < 0 || at + kTDHeadSize > limit) return nullptr;
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(outer) + at);
  // This read needs the head check above, and the minimum size below guarantees that a walk adding
  // up sizes moves forward at every member.
  const int32 size = uInt16(td->size);
  return size >= kTDHeadSize && at + size <= limit ? td : nullptr;
}

// The dimension count of an array descriptor (-1 for anything else) and its element.
int32 Dims(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kCodeArray || uInt16(td->size) < kTDMembersOffset) return -1;
  return Word(td, kTDHeadSize);
}
const TypeDescriptor* Element(const TypeDescriptor* td) {
  const int32 dims = Dims(td);
  // The element follows one 4-byte entry per dimension: for a 2-D array it starts 8 bytes after
  // kTDMembersOffset. A negative dimension word counts as no array at all.
  return dims < 0 ? nullptr : Inside(td, kTDMembersOffset + 4 * dims);
}

// The member count of a cluster descriptor (-1 for anything else) and its member k.
int32 Members(const TypeDescriptor* td) {
  if (td == nullptr || td->code != kCodeCluster || uInt16(td->size) < kTDMembersOffset) return -1;
  return Word(td, kTDHeadSize);
}
const TypeDescriptor* Member(const TypeDescriptor* td, int32 k) {
  if (k < 0 || k >= Members(td)) return nullptr;
  // There is no table of member offsets, so member k is reached by adding the sizes of those
  // before it. A member that doesn't fit in the cluster ends the walk with null, even when k lies
  // further on.
  int32 at = kTDMembersOffset;
  for (int32 i = 0;; ++i) {
    const TypeDescriptor* m = Inside(td, at);
    if (m == nullptr || i == k) return m;
    at += uInt16(m->size);
  }
}

bool PlotNumeric(const TypeDescriptor* td) { return td != nullptr && IsPlotNumericCode(td->code); }
bool ClusterOf(const TypeDescriptor* td, int32 n) { return Members(td) == n; }

// A cluster whose members are all plot numerics.
bool NumericCluster(const TypeDescriptor* td) {
  const int32 n = Members(td);
  // The sign test has to come first: Members answers -1 for anything but a cluster, and
  // AreMembersNumeric answers 1 for a negative count.
  return n >= 0 && AreMembersNumeric(td, n);
}

// {x0, dx, ...}: the unit check of the first two members. Both without a unit pass; both with
// one pass when they are the same unit.
bool UnitsAgree(const TypeDescriptor* x0, const TypeDescriptor* dx) {
  // Codes 28 to 30 count as having a unit here, although IsPlotNumericCode doesn't take them as
  // plot values.
  const auto hasUnit = [](const TypeDescriptor* t) { return t->code >= 25 && t->code <= 30; };
  if (hasUnit(x0) != hasUnit(dx)) return false;
  if (!hasUnit(x0)) return true;
  if (uInt16(dx->size) < kTDMembersOffset) return false;
  // The word after the head counts the unit's 4-byte entries, and 2 more bytes cover the count
  // itself: 2 entries compare 10 bytes. The count is part of the comparison, so units of different
  // length can't match on a common beginning.
  const int32 bytes = Word(dx, kTDHeadSize) * 4 + 2;
  // Both descriptors must hold all the bytes memcmp will read; a negative count gives fewer than 2
  // bytes and is refused too.
  if (bytes < 2 || kTDHeadSize + bytes > uInt16(x0->size) || kTDHeadSize + bytes > uInt16(dx->size)) return false;
  return std::memcmp(reinterpret_cast<const uInt8*>(x0) + kTDHeadSize, reinterpret_cast<const uInt8*>(dx) + kTDHeadSize,
                     size_t(bytes)) == 0;
}

// {x0, dx, Y} of plot numerics x0 and dx: the third member's layout (10, 12, 13) or 0.
uInt8 WaveformCluster(const TypeDescriptor* c) {
  // Shape is settled first and units last, so UnitsAgree sees none but two existing numeric
  // members. Any mismatch gives kPlotNone, which callers pass on as their answer.
  if (!ClusterOf(c, 3)) return kPlotNone;
  const TypeDescriptor *x0 = Member(c, 0), *dx = Member(c, 1), *y = Member(c, 2);
  if (!PlotNumeric(x0) || !PlotNumeric(dx) || y == nullptr) return kPlotNone;
  uInt8 layout = kPlotNone;
  if (IsNumericArray1D(y)) layout = kPlotWaveform;
  else if (Dims(y) == 1 && ClusterOf(Element(y), 1) && IsNumericArray1D(Member(Element(y), 0)))
    layout = kPlotWaveformArrays;
  else if (IsNumericArray2D(y)) layout = kPlotWaveform2D;
  return layout != kPlotNone && UnitsAgree(x0, dx) ? layout : uInt8(kPlotNone);
}

}  // namespace

extern "C" {

int32 IsPlotNumericCode(int32 code) {
  // The code is cut to its low byte before the test. 25 to 27 are 9 to 11 with a unit, as BaseCode
  // below maps them; 12 to 24 are refused.
  const int32 c = code & 0xFF;
  return (c >= 1 && c <= 11) || (c >= 25 && c <= 27);
}

int32 IsNumericArray1D(const TypeDescriptor* td) { return Dims(td) == 1 && PlotNumeric(Element(td)); }
int32 IsNumericArray2D(const TypeDescriptor* td) { return Dims(td) == 2 && PlotNumeric(Element(td)); }

int32 AreMembersNumeric(const TypeDescriptor* cluster, int32 n) {
  // An empty cluster is not numeric, while a negative count answers 1 without looking at anything.
  // Callers that may hold a non-cluster must therefore test Members for -1 before calling.
  if (n == 0) return 0;
  if (n < 0) return 1;
  for (int32 k = 0; k < n; ++k)
    if (!PlotNumeric(Member(cluster, k))) return 0;
  return 1;
}

int32 PlotArrayDims(const TypeDescriptor* td) { return Dims(td); }
const TypeDescriptor* PlotArrayElement(const TypeDescriptor* td) { return Element(td); }
const TypeDescriptor* PlotClusterMember(const TypeDescriptor* td, int32 k) { return Member(td, k); }

// Names the layout of the wired data for the graph's kind and, on success, moves *desc to the
// anchor: the inner descriptor from which the mapping code reads the data. When no layout fits,
// *desc stays as it was. The same type can give different layouts on different kinds of graph.
uInt8 GetPlotDataInfo(ObjHeap heap, ObjID graph, const TypeDescriptor** desc) {
  if (desc == nullptr) {
    (void)MG_FAILURE("GetPlotDataInfo: no descriptor address");
    return kPlotNone;
  }
  const TypeDescriptor* d = *desc;
  // The object is checked before its kind is read, so an ID that is not in use gives kPlotNone.
  if (d == nullptr || uInt16(d->size) < kTDHeadSize || !ObjIDInUse(heap, graph, kGraphObjectSize)) return kPlotNone;
  int16 kind;
  std::memcpy(&kind, reinterpret_cast<const uInt8*>(PanelObj<PanelObjHeader>(heap, graph)) + kGraphKindOffset, 2);
  // Every answer goes through here so that *desc and the layout stay in step: a kPlotNone or a
  // null anchor leaves the descriptor the caller passed.
  const auto answer = [&](uInt8 layout, const TypeDescriptor* anchor) {
    *desc = layout != kPlotNone && anchor != nullptr ? anchor : d;
    return layout;
  };

  if (kind >= kGraphKindFirstIntensityChart && kind <= kGraphKindLastIntensityChart)
    return IsNumericArray2D(d) ? answer(kPlotIntensityChart, Element(d)) : answer(kPlotNone, nullptr);

  if (kind >= kGraphKindFirstChart && kind <= kGraphKindLastChart) {
    // A chart takes one update or a 1-D array of updates. Peeling off that one array level lets
    // the same tests on e serve both: a numeric is kPlotChartScalar alone and kPlotChartArray
    // inside an array.
    const bool array = Dims(d) == 1;
    const TypeDescriptor* e = array ? Element(d) : d;
    if (e == nullptr) return answer(kPlotNone, nullptr);
    if (PlotNumeric(e)) return answer(array ? kPlotChartArray : kPlotChartScalar, e);
    if (NumericCluster(e)) return answer(array ? kPlotChartClusters : kPlotChartCluster, e);
    if (IsNumericArray2D(e)) return answer(kPlotChart2D, Element(e));
    return answer(kPlotNone, nullptr);
  }

  if (kind == 0 || kind == 201) {
    if (Dims(d) == 1) {
      const TypeDescriptor* c = Element(d);
      const int32 n = Members(c);
      // This must precede AreMembersNumeric, which would answer 1 for the -1 of an element that is
      // no cluster.
      if (n < 0) return answer(kPlotNone, nullptr);
      // With all members numeric, two make an {x, y} point; one, or three and more, has no layout
      // here.
      if (AreMembersNumeric(c, n)) return answer(n == 2 ? kPlotXYPoints : kPlotNone, c);
      // A cluster of one member wraps an array of {x, y} points, one wrapper per plot. The anchor
      // is the point cluster itself, two levels further in.
      if (n == 1) {
        const TypeDescriptor* inner = Member(c, 0);
        const TypeDescriptor* xy = Dims(inner) == 1 ? Element(inner) : nullptr;
        if (ClusterOf(xy, 2) && AreMembersNumeric(xy, 2)) return answer(kPlotXYPlots, xy);
      } else if (n == 2 && IsNumericArray1D(Member(c, 0)) && IsNumericArray1D(Member(c, 1))) {
        return answer(kPlotXYArrayPlots, Member(c, 0));
      }
      return answer(kPlotNone, nullptr);
    }
    // A single plot as two separate arrays. The anchor is the x array's descriptor, and the y
    // array's follows it directly, since cluster members lie one after the other.
    if (ClusterOf(d, 2) && IsNumericArray1D(Member(d, 0)) && IsNumericArray1D(Member(d, 1)))
      return answer(kPlotXYArrays, Member(d, 0));
    return answer(kPlotNone, nullptr);
  }

  if (kind == 3 || kind == 4)
    return IsNumericArray2D(d) ? answer(kPlotIntensity, Element(d)) : answer(kPlotNone, nullptr);

  // Waveform graphs.
  if (IsNumericArray2D(d)) return answer(kPlot2DArray, Element(d));
  if (Dims(d) == 1) {
    const TypeDescriptor* e = Element(d);
    if (PlotNumeric(e)) return answer(kPlotArray, e);
    if (NumericCluster(e)) return answer(kPlotNone, nullptr);
    if (ClusterOf(e, 1) && IsNumericArray1D(Member(e, 0))) return answer(kPlotArrayOfArrays, e);
    // The array's elements must be waveforms with a plain 1-D Y. Clusters with an array of plots
    // or a 2-D Y are accepted on their own below, but not as array elements.
    if (ClusterOf(e, 3) && WaveformCluster(e) == kPlotWaveform) return answer(kPlotWaveforms, e);
    return answer(kPlotNone, nullptr);
  }
  const uInt8 layout = WaveformCluster(d);
  // The anchor is x0 inside its cluster; MapWaveformClusters depends on that and steps over x0 to
  // reach dx, then over dx to reach Y. For a non-cluster Member gives null, and the kPlotNone
  // layout keeps the old descriptor.
  return answer(layout, Member(d, 0));
}

}  // extern "C"

// ---- Plot records and point mapping ----

int32 gChartRangeMovedBack = 0;

namespace {

// Pixel arrays, plot names and the record array all begin with an int32 length, and their data
// starts right after it. An array of 10 pixels thus takes 4 + 20 = 24 bytes.
constexpr int32 kRecordHead = 4;

// The numeric code without its unit bit (25..27 are 9..11 with a unit).
int32 BaseCode(int32 code) { return (code & 0xFF) & ~0x10; }

// Copies the bytes before widening, so elements at odd strides inside clusters can be read without
// an alignment requirement.
template <typename T> floatExt Read(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return floatExt(v);
}

// One plot value, exact for every integer type (a 64-bit mantissa).
floatExt ValueAt(int32 code, const void* p) {
  switch (BaseCode(code)) {
    case 1: return Read<int8>(p);
    case 2: return Read<int16>(p);
    case 3: return Read<int32>(p);
    case 4: return Read<int64>(p);
    case 5: return Read<uInt8>(p);
    case 6: return Read<uInt16>(p);
    case 7: return Read<uInt32>(p);
    case 8: return Read<uInt64>(p);
    case 9: return Read<float32>(p);
    case 10: return Read<float64>(p);
    case 11: return NumToExt(11, p, nullptr);
    // An unknown code reads as NaN, which the searches for extremes skip.
    default: return std::nanl("");
  }
}
bool IsIntegerCode(int32 code) {
  const int32 c = BaseCode(code);
  return c >= 1 && c <= 8;
}
bool IsUnsignedCode(int32 code) {
  const int32 c = BaseCode(code);
  return c >= 5 && c <= 8;
}
bool IsPlotCode(int32 code) {
  const int32 c = BaseCode(code);
  return c >= 1 && c <= 11;
}

uInt32 MapOffsetOf(ObjHeap heap, ObjID scale) {
  // 0 stands for no map: ClipIndexRange tests for it and then shows nothing.
  return ObjIDInUse(heap, scale, int32(sizeof(ScaleObject))) ? PanelObj<ScaleObject>(heap, scale)->mapOffset : 0;
}

// Values to pixels (2-byte destination stride). The scale layer has no rule for 64-bit integers:
// they go through doubles, as extended values do.
void MapRun(ObjHeap heap, uInt32 map, int32 code, const void* src, int32 stride, int32 count, int16* dst) {
  const int32 base = BaseCode(code);
  if (base != 4 && base != 8) {
    MapValuesToPixels(heap, map, code, src, stride, count, dst, 2);
    return;
  }
  // A stack buffer keeps this path free of allocation, at the price of runs of 256: 600 values go
  // out as 256, 256 and 88. Integers beyond 2^53 are rounded to the nearest double on the way.
  double buf[256];
  for (int32 done = 0; done < count;) {
    const int32 n = std::min<int32>(256, count - done);
    for (int32 i = 0; i < n; ++i)
      buf[i] = double(ValueAt(code, static_cast<const uInt8*>(src) + int64(done + i) * stride));
    // Code 10 is float64, the type of the buffer, whatever type the source had.
    MapValuesToPixels(heap, map, 10, buf, 8, n, dst + done, 2);
    done += n;
  }
}

// Points into the handle's block, so the result is good until the handle is resized or moved. The
// mapping functions take it after SizePixels for that reason.
int16* Pixels(Handle h) { return reinterpret_cast<int16*>(*h + kRecordHead); }

// Both pixel arrays sized to n points with their lengths n; false when one is missing or cannot grow.
bool SizePixels(PlotRecord* rec, int32 n) {
  for (Handle h : {rec->x, rec->y}) {
    // On failure the x array may already have its new size while y keeps the old one. HeldCount
    // copes with this by taking the smaller of the two.
    if (h == nullptr || DZSetHandleSize(h, kRecordHead + 2 * n) != kNoErr) return false;
    std::memcpy(*h, &n, 4);
  }
  return true;
}

// Stores the count and shrinks the arrays to it.
int32 FinishPixels(PlotRecord* rec, int32 n) {
  // The count is stored even if the resize fails; drawing holds it to the stored lengths of the
  // arrays.
  rec->count = n;
  return SizePixels(rec, n) ? 0 : kPlotMapNoMemory;
}

// The record's point count held to what both arrays hold.
int32 HeldCount(const PlotRecord* rec) {
  if (rec->x == nullptr || rec->y == nullptr) return 0;
  // Two bytes per pixel after the head: a 24-byte handle holds 10. The inner max keeps the upper
  // bound from falling below 0, which std::clamp requires.
  const int32 held = std::min(DZGetHandleSize(rec->x), DZGetHandleSize(rec->y)) - kRecordHead;
  return std::clamp(rec->count, 0, std::max(held / 2, 0));
}

// True for a plot that fills to another and for a plot another one fills to. The second half
// depends on the flag MarkFillTargets sets, so that must have run before the points are mapped.
bool PlotKeepsEveryPoint(const PlotRecord* rec) { return rec->fill >= kPlotFillToPlot || (rec->flags & kPlotFilledTo); }

// The passes over a plot's doubles run two values at a time in SSE2: this file's x87 code takes
// several times as long for them. Minimum and maximum are exact, so the answers are those of
// the one-at-a-time loops.
#define QX_SSE2 __attribute__((target("sse2")))

QX_SSE2 inline __m128d LoadPair(const uInt8* p, int32 i) {
  // The unaligned load is needed because plot data is not promised to start on a 16-byte boundary.
  // The index i counts doubles, not pairs.
  return _mm_loadu_pd(reinterpret_cast<const double*>(p + 8 * i));
}

// v where it is finite, else other.
QX_SSE2 inline __m128d FiniteOr(__m128d v, __m128d other) {
  // The mask clears the sign bits, so one comparison with DBL_MAX covers both infinities, and a
  // NaN fails it as well.
  const __m128d magnitude = _mm_castsi128_pd(_mm_set_epi32(0x7FFFFFFF, -1, 0x7FFFFFFF, -1));
  const __m128d ok = _mm_cmple_pd(_mm_and_pd(v, magnitude), _mm_set1_pd(DBL_MAX));
  // The comparison gives all ones or all zeros per lane, which makes this a choice without a
  // branch: v where ok is set, other elsewhere.
  return _mm_or_pd(_mm_and_pd(ok, v), _mm_andnot_pd(ok, other));
}

// The smallest and largest of n doubles in a row, NaNs skipped (+inf and -inf when all are NaN).
// Only finite values count when finite is set (then +inf and -inf when there is none).
QX_SSE2 void RowExtremes(const uInt8* p, int32 n, bool finite, double* lo, double* hi) {
  const __m128d up = _mm_set1_pd(HUGE_VAL), down = _mm_set1_pd(-HUGE_VAL);
  // Two independent pairs of running extremes take four values per round; they are folded together
  // after the loop. Starting at +inf and -inf is what leaves lo above hi when no value counts, and
  // FindDataRange tests for exactly that.
  __m128d lo0 = up, lo1 = up, hi0 = down, hi1 = down;
  int32 i = 0;
  if (finite) {
    // Infinities and NaNs become the bound that neither extreme passes.
    for (; i + 4 <= n; i += 4) {
      const __m128d a = LoadPair(p, i), b = LoadPair(p, i + 2);
      lo0 = _mm_min_pd(FiniteOr(a, up), lo0), hi0 = _mm_max_pd(FiniteOr(a, down), hi0);
      lo1 = _mm_min_pd(FiniteOr(b, up), lo1), hi1 = _mm_max_pd(FiniteOr(b, down), hi1);
    }
  } else {
    // A NaN compares false and leaves the extreme as it was.
    for (; i + 4 <= n; i += 4) {
      const __m128d a = LoadPair(p, i), b = LoadPair(p, i + 2);
      // The order of the arguments matters: min and max return their second operand when either is
      // a NaN. With the running extreme in first place, a NaN in the data would replace it.
      lo0 = _mm_min_pd(a, lo0), hi0 = _mm_max_pd(a, hi0);
      lo1 = _mm_min_pd(b, lo1), hi1 = _mm_max_pd(b, hi1);
    }
  }
  double l[2], h[2];
  _mm_storeu_pd(l, _mm_min_pd(lo0, lo1));
  _mm_storeu_pd(h, _mm_max_pd(hi0, hi1));
  double vl = std::min(l[0], l[1]), vh = std::max(h[0], h[1]);
  // Takes the 0 to 3 values left by the loop of four: of 10 values, the last two. NaNs need no
  // test of their own because both comparisons are false for them.
  for (; i < n; ++i) {
    double v;
    std::memcpy(&v, p + 8 * i, 8);
    if (finite && !std::isfinite(v)) continue;
    if (v < vl) vl = v;
    if (v > vh) vh = v;
  }
  *lo = vl, *hi = vh;
}

// The first of n doubles in a row equal to a and the first equal to b (-1 when none is).
QX_SSE2 void FirstEqual(const uInt8* p, int32 n, double a, double b, int32* ia, int32* ib) {
  *ia = *ib = -1;
  const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(b);
  int32 i = 0;
  // Stops as soon as both have been found. A NaN equals nothing, so a row of NaNs alone ends with
  // -1 in both places.
  for (; i + 2 <= n && (*ia < 0 || *ib < 0); i += 2) {
    const __m128d v = LoadPair(p, i);
    const int32 ma = _mm_movemask_pd(_mm_cmpeq_pd(v, va)), mb = _mm_movemask_pd(_mm_cmpeq_pd(v, vb));
    // Bit 0 of the mask is the lower index, so it wins when both lanes match. With i = 4, a mask
    // of 2 means index 5, a mask of 1 or 3 index 4.
    if (*ia < 0 && ma != 0) *ia = i + ((ma & 1) ? 0 : 1);
    if (*ib < 0 && mb != 0) *ib = i + ((mb & 1) ? 0 : 1);
  }
  for (; i < n && (*ia < 0 || *ib < 0); ++i) {
    double v;
    std::memcpy(&v, p + 8 * i, 8);
    if (*ia < 0 && v == a) *ia = i;
    if (*ib < 0 && v == b) *ib = i;
  }
}

// The extremes of one column's y values from..to (inclusive), as the thinning keeps them: NaNs
// skipped (a column begun at a NaN starts again at its first number); *maxLast when the largest
// changed last.
template <typename Get> void ColumnExtremes(Get value, int32 from, int32 to, int32* lo, int32* hi, bool* maxLast) {
  *lo = *hi = from;
  *maxLast = false;
  // Strict comparisons keep the first of equal values. For 3, 9, 1, 5 the largest is set at index
  // 1, then the smallest at index 2, so maxLast ends false and the caller writes 9 before 1, the
  // order in which the data ran. If all are NaN, both indices stay at from.
  auto vlo = value(from), vhi = vlo;
  for (int32 i = from + 1; i <= to; ++i) {
    const auto v = value(i);
    if (std::isnan(v)) continue;
    if (std::isnan(vlo)) {
      *lo = *hi = i;
      vlo = vhi = v;
    } else if (v < vlo) {
      *lo = i, vlo = v, *maxLast = false;
    } else if (v > vhi) {
      *hi = i, vhi = v, *maxLast = true;
    }
  }
}

// MapIndexColumns' answer when the X scale has no usable arithmetic (the caller maps a table).
constexpr int32 kIndexColumnsNoArithmetic = -1;

// Thinned index plots on a linear X scale: the column of element i is the pixel of the value
// start + i x step, mapped alone; where a column ends is estimated from the scale's factor and
// checked (and moved) by mapping the elements at the border, so that the columns are exactly
// those of every element mapped. Each column's extremes are then found by reading the y values in
// place (doubles directly), and only they are mapped.
int32 MapIndexColumns(ObjHeap heap, ObjID xScale, ObjID yScale, PlotRecord* rec, int32 start, int32 step,
                      const uInt8* ys, int32 yStride, int32 count, int32 yCode) {
  const ScaleMap* xm = ScaleMapOf(heap, xScale);
  if (xm == nullptr) return kIndexColumnsNoArithmetic;
  // Pixels per unit of value. A range of zero width gives an infinity or NaN here and is turned
  // away by the next line, so the division by factor further down is always defined.
  const double factor = double(xm->lastPixel - xm->firstPixel) / (xm->lastValue - xm->firstValue);
  if (!std::isfinite(factor) || factor == 0) return kIndexColumnsNoArithmetic;
  // The map's values are copied out before SizePixels resizes memory; xm isn't used after this
  // line.
  const double first = xm->firstValue, firstPx = xm->firstPixel;
  // Room for count points is enough: a column of one element writes one point, and a longer one at
  // most two.
  if (!SizePixels(rec, count)) return kPlotMapNoMemory;
  const uInt32 xmap = MapOffsetOf(heap, xScale), ymap = MapOffsetOf(heap, yScale);
  const auto column = [&](int32 i) {
    // The product is formed in 64 bits, because start + i x step can leave the 32-bit range even
    // when both are small enough to store.
    const double v = double(int64(start) + int64(i) * step);
    int16 p = 0;
    MapValuesToPixels(heap, xmap, 10, &v, 8, 1, &p, 2);
    return p;
  };
  const auto pixelOf = [&](int32 i) {
    int16 p = 0;
    MapRun(heap, ymap, yCode, ys + int64(i) * yStride, yStride, 1, &p);
    return p;
  };
  // Three ways to read y, fastest first: packed doubles with SSE2, doubles at another stride one
  // by one, and every other type through ValueAt. All three must choose the same elements.
  const bool doubles = BaseCode(yCode) == 10, packed = doubles && yStride == 8;
  const auto asDouble = [&](int32 i) {
    double v;
    std::memcpy(&v, ys + int64(i) * yStride, 8);
    return v;
  };
  const auto asValue = [&](int32 i) { return ValueAt(yCode, ys + int64(i) * yStride); };
  // The columns move by one pixel in the direction of the scale.
  const double toward = factor > 0 ? 0.5 : -0.5;
  int16* xs = Pixels(rec->x);
  int16* out = Pixels(rec->y);
  int32 n = 0;
  int16 c = column(0);
  for (int32 i = 0; i < count;) {
    // The last element of column c: the value where the next column begins, as an index.
    const double border = first + (double(c) + toward - firstPx) / factor;
    // An example: with factor 0.5, first and firstPx 0 and c = 10, the border is 10.5 / 0.5 = 21,
    // so for start 0 and step 1 element 21 is tried as the last of its column. The caller
    // guarantees a step above 0, without which the columns would run the other way.
    const double guess = std::floor((border - double(start)) / double(step));
    // The limits are compared as doubles before the cast, so an estimate far outside the data
    // can't overflow int32.
    int32 e = guess >= double(count - 1) ? count - 1 : guess <= double(i) ? i : int32(guess);
    while (e > i && column(e) != c) --e;
    // After the walk back, the element behind e is tested in case the estimate was too low. Both
    // walks rely on columns that change in one direction along the index. At the end of the data
    // next is c, and the count test ends the search.
    int16 next = e + 1 < count ? column(e + 1) : c;
    while (e + 1 < count && next == c) next = ++e + 1 < count ? column(e + 1) : c;
    int32 lo, hi;
    bool maxLast;
    if (packed) {
      // The first smallest and the first largest: where the one-at-a-time walk last moves them.
      double vlo, vhi;
      RowExtremes(ys + int64(i) * 8, e - i + 1, false, &vlo, &vhi);
      // Searching the row a second time for the values found gives their first positions, which
      // the pairwise pass doesn't track.
      FirstEqual(ys + int64(i) * 8, e - i + 1, vlo, vhi, &lo, &hi);
      if (lo < 0) {
        lo = hi = i;  // NaNs only
        maxLast = false;
      } else {
        // Both positions came back relative to the start of the column and are made indices of the
        // whole plot here.
        lo += i, hi += i;
        maxLast = hi > lo;
      }
    } else if (doubles) {
      ColumnExtremes(asDouble, i, e, &lo, &hi, &maxLast);
    } else {
      ColumnExtremes(asValue, i, e, &lo, &hi, &maxLast);
    }
    // The extreme that did not change last first, then the other.
    const int32 one = maxLast ? lo : hi, two = maxLast ? hi : lo;
    // A column therefore costs at most two y mappings, however many elements it has.
    const int16 p1 = pixelOf(one);
    xs[n] = c;
    out[n++] = p1;
    if (two != one) {
      const int16 p2 = pixelOf(two);
      // Different values on the same pixel would give the same point twice, so the second is
      // dropped.
      if (p2 != p1) {
        xs[n] = c;
        out[n++] = p2;
      }
    }
    i = e + 1;
    c = next;
  }
  // MergeCollinearPoints takes its input from rec->count and lowers it, so the count is stored
  // before the call and read again after it.
  rec->count = n;
  MergeCollinearPoints(rec);
  return FinishPixels(rec, rec->count);
}

// The name of plot n from its string list, or the built-in text.
MgErr NamePlot(PlotRecord* rec, int32 n) {
  // Pascal strings: byte 0 is the length and the text follows without a terminator. The zeroed
  // buffer makes an untouched result read as empty, which selects the built-in text.
  uInt8 fmt[256] = {0};
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, fmt, kGraphNamesList, 2) != kNoErr ||
      fmt[0] == 0) {
    static const char kBuiltin[] = "Plot %ld";
    fmt[0] = uInt8(sizeof kBuiltin - 1);
    std::memcpy(fmt + 1, kBuiltin, sizeof kBuiltin - 1);
  }
  uInt8 name[256];
  (void)FormatPasToPasStr(name, fmt, long(n));
  if (rec->name == nullptr) {
    // The stored name has an int32 length instead of the length byte, so the handle is 4 bytes
    // plus the text.
    rec->name = DZNewHandle(kRecordHead + name[0]);
    if (rec->name == nullptr) return kErrMemFull;
  } else if (MgErr e = DZSetHandleSize(rec->name, kRecordHead + name[0]); e != kNoErr) {
    return e;
  }
  const int32 len = name[0];
  std::memcpy(*rec->name, &len, 4);
  std::memcpy(*rec->name + kRecordHead, name + 1, size_t(len));
  return kNoErr;
}

TypeDescriptor* PlotRecordType() {
  // A record's type is the element of the first member of the built-in graph item. A null at any
  // step comes back as null, which EnsurePlotRecords reports as kErrMemFull.
  const TypeDescriptor* info = BuiltinType(kBuiltinGraphItem);
  const TypeDescriptor* array = info != nullptr ? TypeNthElem(info, 0) : nullptr;
  return array != nullptr ? const_cast<TypeDescriptor*>(Element(array)) : nullptr;
}

}  // namespace

extern "C" {

MgErr EnsurePlotRecords(void* plotInfo, int32 plots, int32 legendRows) {
  if (plots < 0 && legendRows < 0) {
    (void)MG_FAILURE("EnsurePlotRecords: no plots");
    return 1;
  }
  // Rows of the legend beyond the plots get records too, so that they have attributes to show. A
  // negative argument leaves the number to the other one.
  const int32 n = std::max(plots, legendRows);
  TypeDescriptor* rt = PlotRecordType();
  if (plotInfo == nullptr || rt == nullptr) return kErrMemFull;
  Handle plots_;
  std::memcpy(&plots_, plotInfo, sizeof plots_);
  int32 old = 0;
  if (plots_ != nullptr && DZGetHandleSize(plots_) >= kRecordHead) std::memcpy(&old, *plots_, 4);
  // With the number unchanged the records aren't touched, so their attributes and pixels survive
  // an ordinary update.
  if (plots_ != nullptr && old == n) return kNoErr;
  // The stored length is held to what the handle has room for. Initialization begins at this
  // index, so records beyond the real end are set up as new ones.
  old = std::clamp(old, 0, plots_ != nullptr ? (DZGetHandleSize(plots_) - kRecordHead) / int32(sizeof(PlotRecord)) : 0);
  MgErr err = SetArraySize(rt, 1, &plots_, n);
  // The handle is written back before the error test, because SetArraySize may have replaced it
  // even when it fails.
  std::memcpy(plotInfo, &plots_, sizeof plots_);
  if (err != kNoErr) return err;
  std::memcpy(*plots_, &n, 4);
  for (int32 i = old; i < n; ++i) {
    // The record's address is worked out anew for every record, since InitData and NamePlot
    // allocate memory.
    PlotRecord* rec = reinterpret_cast<PlotRecord*>(*plots_ + kRecordHead) + i;
    MG_TRY(InitData(rt, rec));
    // Defaults of a new plot: white, straight lines between the points (interpolation 2), width 1,
    // no markers, no fill and no bars.
    rec->lineColor = rec->fillColor = 0x00FFFFFF;
    rec->interpolation = 2;
    rec->pointStyle = rec->fill = rec->lineStyle = 0;
    rec->lineWidth = 1;
    MG_TRY(NamePlot(rec, i));
  }
  return kNoErr;
}

int32 MapIndexedPoints(ObjHeap heap, void* plotInfo, ObjID xScale, ObjID yScale, PlotRecord* rec, const void* x,
                       const void* y, int32 xStride, int32 yStride, int32 count, int32 xCode, int32 yCode) {
  if (rec == nullptr) return kPlotMapNoMemory;
  count = std::max(count, 0);
  if (!SizePixels(rec, count)) return kPlotMapNoMemory;
  rec->count = count;
  if (count == 0) return 0;
  // A caller whose x table could not be allocated passes null and gets the out-of-memory answer
  // from here. An empty plot has already returned 0 above, so null pointers are fine with a count
  // of 0.
  if (x == nullptr || y == nullptr) return kPlotMapNoMemory;
  const ScaleMap* xm = ScaleMapOf(heap, xScale);
  // Thinning starts when the points outnumber the X scale's pixels by more than
  // kPlotThinningDensity to one, and applies to scales of kind 0 alone. The absolute value serves
  // scales that run from right to left.
  bool thin = xm != nullptr && xm->kind == 0 &&
              count > kPlotThinningDensity * std::abs(int32(xm->lastPixel) - int32(xm->firstPixel));
  if (PlotKeepsEveryPoint(rec)) thin = false;
  // The low two bits of fill are the bar width. With markers or bars every point leaves its own
  // mark, so such plots keep all their distinct points and lose just the repeated ones below.
  if (thin && rec->pointStyle == 0 && (rec->fill & 3) == 0)
    return MapColumnExtremes(heap, plotInfo, xScale, yScale, rec, x, y, xStride, yStride, count, xCode, yCode);
  MapRun(heap, MapOffsetOf(heap, xScale), xCode, x, xStride, count, Pixels(rec->x));
  MapRun(heap, MapOffsetOf(heap, yScale), yCode, y, yStride, count, Pixels(rec->y));
  if (thin) RemoveDuplicatePoints(rec);
  return FinishPixels(rec, rec->count);
}

// Reduces each run of points on one x pixel to its smallest and largest y, which draws the same
// vertical stroke as all of them. A column is a run of neighbours: x values that come back later
// to the same pixel open a new one. Needs at least one point; empty plots are handled by the
// callers.
int32 MapColumnExtremes(ObjHeap heap, void*, ObjID xScale, ObjID yScale, PlotRecord* rec, const void* x, const void* y,
                        int32 xStride, int32 yStride, int32 count, int32 xCode, int32 yCode) {
  if (count < 1 || rec == nullptr || x == nullptr || y == nullptr) {
    (void)MG_FAILURE("MapColumnExtremes: no points");
    return kPlotMapNoMemory;
  }
  if (!IsPlotCode(yCode)) {
    (void)MG_FAILURE("MapColumnExtremes: not a plot numeric");
    return kPlotMapNoMemory;
  }
  if (!SizePixels(rec, count)) return kPlotMapNoMemory;
  const uInt32 ymap = MapOffsetOf(heap, yScale);
  // All x pixels are mapped into the record's array first and then overwritten in place. That
  // works because the output never passes the input: n stays at or below the start of the column
  // being read.
  MapRun(heap, MapOffsetOf(heap, xScale), xCode, x, xStride, count, Pixels(rec->x));
  const uInt8* ys = static_cast<const uInt8*>(y);
  const auto value = [&](int32 i) { return ValueAt(yCode, ys + int64(i) * yStride); };
  const auto pixelOf = [&](int32 i) {
    int16 p = 0;
    MapRun(heap, ymap, yCode, ys + int64(i) * yStride, yStride, 1, &p);
    return p;
  };
  int16* xs = Pixels(rec->x);
  int16* out = Pixels(rec->y);
  int32 n = 0, start = 0, lo = 0, hi = 0;
  bool maxLast = false;
  floatExt vlo = value(0), vhi = vlo;
  // Runs one step past the last point so that the final column is written as well; the conditions
  // on i < count keep that extra step from reading data.
  for (int32 i = 1; i <= count; ++i) {
    if (i < count && xs[i] == xs[start]) {
      const floatExt v = value(i);
      if (std::isnan(v)) continue;
      if (std::isnan(vlo)) {  // a column begun at a NaN starts again at its first number
        lo = hi = i;
        vlo = vhi = v;
      } else if (v < vlo) {
        lo = i, vlo = v, maxLast = false;
      } else if (v > vhi) {
        hi = i, vhi = v, maxLast = true;
      }
      continue;
    }
    // Write the column: the extreme that did not change last first, then the other.
    const int16 column = xs[start];
    // Keeping the order in which the extremes appeared makes the line leave the column near where
    // the data left it. For y values 3, 9, 1 the pair is 9, then 1.
    const int32 first = maxLast ? lo : hi, second = maxLast ? hi : lo;
    const int16 p1 = pixelOf(first);
    xs[n] = column;
    out[n++] = p1;
    if (second != first) {
      const int16 p2 = pixelOf(second);
      if (p2 != p1) {
        xs[n] = column;
        out[n++] = p2;
      }
    }
    if (n > i) {
      (void)MG_FAILURE("MapColumnExtremes: more points out than in");
      return kPlotMapNoMemory;
    }
    if (i < count) {
      start = lo = hi = i;
      vlo = vhi = value(i);
      maxLast = false;
    }
  }
  rec->count = n;
  MergeCollinearPoints(rec);
  return FinishPixels(rec, rec->count);
}

// Maps y values against an evenly stepped integer x. Long, plain plots go to MapIndexColumns,
// which needs no x array; the rest get a temporary x table and pass through MapIndexedPoints. The
// test for thinning is the same in both, with a positive step required here in addition.
int32 MapIndexRunPoints(ObjHeap heap, void* plotInfo, ObjID xScale, ObjID yScale, PlotRecord* rec, int32 start,
                        int32 step, const void* y, int32 yStride, int32 count, int32 yCode) {
  if (rec == nullptr) return kPlotMapNoMemory;
  count = std::max(count, 0);
  const ScaleMap* xm = ScaleMapOf(heap, xScale);
  const bool thin = xm != nullptr && xm->kind == 0 && y != nullptr && step > 0 && IsPlotCode(yCode) &&
                    count > kPlotThinningDensity * std::abs(int32(xm->lastPixel) - int32(xm->firstPixel)) &&
                    !PlotKeepsEveryPoint(rec) && rec->pointStyle == 0 && (rec->fill & 3) == 0;
  if (thin) {
    const int32 r =
        MapIndexColumns(heap, xScale, yScale, rec, start, step, static_cast<const uInt8*>(y), yStride, count, yCode);
    // kIndexColumnsNoArithmetic means nothing has been written yet, so mapping can begin again
    // with a table. Any other answer, out of memory included, is final.
    if (r != kIndexColumnsNoArithmetic) return r;
  }
  // The x values as a table: 16-bit while they fit.
  const int64 last = int64(start) + int64(std::max(count - 1, 0)) * step;
  // A run is monotonic, so checking its two ends covers all of it. From 0 in steps of 1, 65536
  // points end at 65535 and fit 16 bits; one more point needs the 32-bit table.
  const bool narrow = start >= 0 && last >= 0 && last <= 65535;
  void* table = count == 0 ? nullptr
                : narrow   ? static_cast<void*>(NewIndexTable16(start, step, count))
                           : static_cast<void*>(NewIndexTable32(start, step, count));
  // Without a table the count is passed as 0, which empties the record instead of leaving old
  // points in it; the last line then reports the missing memory. The codes 6 and 3 are uInt16 and
  // int32, matching the strides 2 and 4.
  const int32 r = MapIndexedPoints(heap, plotInfo, xScale, yScale, rec, table, y, narrow ? 2 : 4, yStride,
                                   table != nullptr || count == 0 ? count : 0, narrow ? 6 : 3, yCode);
  if (table != nullptr) AZDisposePtr(static_cast<Ptr>(table));
  return count > 0 && table == nullptr ? kPlotMapNoMemory : r;
}

int32 MapXYPoints(ObjHeap heap, void*, ObjID xScale, ObjID yScale, PlotRecord* rec, const void* x, const void* y,
                  int32 xStride, int32 yStride, int32 count, int32 xCode, int32 yCode) {
  if (rec == nullptr) return kPlotMapNoMemory;
  if (count < 0) {
    (void)MG_FAILURE("MapXYPoints: negative count");
    count = 0;
  }
  if (!SizePixels(rec, count)) return kPlotMapNoMemory;
  rec->count = count;
  if (count == 0) return 0;
  if (x == nullptr || y == nullptr) return kPlotMapNoMemory;
  MapRun(heap, MapOffsetOf(heap, xScale), xCode, x, xStride, count, Pixels(rec->x));
  MapRun(heap, MapOffsetOf(heap, yScale), yCode, y, yStride, count, Pixels(rec->y));
  // XY points can run in any direction and cross themselves, so there is no reduction by column
  // here, just merging of neighbours.
  if (!PlotKeepsEveryPoint(rec)) {
    // Step lines (interpolation 1 and 3) must keep the middle of a straight run: (0,0), (1,1),
    // (2,2) draws two stairs, but without the middle point a single large one. Markers and bars
    // need their points as well.
    if ((rec->fill & 3) == 0 && rec->pointStyle == 0 && rec->interpolation != 1 && rec->interpolation != 3)
      MergeCollinearPoints(rec);
    else RemoveDuplicatePoints(rec);
  }
  return FinishPixels(rec, rec->count);
}

// Maps the newest points of a chart's history, indices first to first + count - 1, and keeps the
// tail of the previous drawing so that the line continues. It also answers how far the X scale
// should move when the data has run past its end. The shifts are reported, not applied, so the
// pixels stay in the scale's old position.
int32 MapChartPoints(ObjHeap heap, ObjID graph, ObjID xScale, ObjID yScale, PlotRecord* rec, const ChartHistory* hist,
                     int32 count, int32 first, const void* firstElem, int32 stride, int32* pixelShift,
                     double* valueShift, int32 shiftAllowed, int32 yCode, int32* changed) {
  if (pixelShift != nullptr) *pixelShift = 0;
  if (valueShift != nullptr) *valueShift = 0;
  if (changed != nullptr) *changed = 0;
  if (count < 1 || rec == nullptr || hist == nullptr) return 0;
  int32 capacity = 0;
  if (hist->buffer != nullptr && DZGetHandleSize(hist->buffer) >= 4) std::memcpy(&capacity, *hist->buffer, 4);
  // A history without room maps nothing (its ring positions would divide by 0).
  if (capacity <= 0 || firstElem == nullptr) return FinishPixels(rec, 0);
  if (count > capacity) {
    (void)MG_FAILURE("MapChartPoints: more points than the history holds");
    count = capacity;
  }
  // The old count must be taken before SizePixels: afterwards both arrays are capacity points long
  // and no longer say how many were held.
  int32 n = HeldCount(rec);
  if (!SizePixels(rec, capacity)) return kPlotMapNoMemory;
  const uInt32 xmap = MapOffsetOf(heap, xScale), ymap = MapOffsetOf(heap, yScale);
  ScaleMap* xm = ScaleMapOf(heap, xScale);
  const int16 kind = ObjIDInUse(heap, graph, kGraphObjectSize) ? PanelObj<GraphObject>(heap, graph)->kind : 0;
  const uInt32 gflags = ObjIDInUse(heap, graph, kGraphObjectSize) ? ObjHdr(heap, graph)->flags : 0;
  if (kind == kGraphKindChartWrap && (gflags & kGraphTracking) == 0 && xm != nullptr && !gChartRangeMovedBack) {
    const double a = xm->firstValue, b = xm->lastValue, w = std::fabs(b - a);
    // The data has started again before the visible range, so the range steps back by its own
    // width. For 1024 to 2047 and first = 1000, w is 1023 and the new range is 1 to 1024. The
    // tests of w against both ends keep a positive range from going below 0. The global flag holds
    // this to one step until it is cleared elsewhere.
    if (first < a && first < b && w <= std::fabs(a) && w <= std::fabs(b)) {
      gChartRangeMovedBack = 1;
      (void)SetScaleRange(heap, xScale, std::min(a, b) - w, std::max(a, b) - w, 1, 0);
    }
  }
  // Taken after SizePixels and the possible range change, and no array is resized from here on.
  int16* xs = Pixels(rec->x);
  int16* ys = Pixels(rec->y);
  // What was drawn before continues into the new points.
  const int32 before = n;
  // The new points replace everything when they fill the history. With one place left, the last
  // old point alone is carried over; otherwise the tail chosen below.
  if (count >= capacity) {
    n = 0;
  } else if (count == capacity - 1) {
    if (n > 0) {
      xs[0] = xs[n - 1], ys[0] = ys[n - 1];
      n = 1;
    }
  } else if (n >= 3) {
    // Two points on the same x pixel are the smallest and largest of a column still being filled.
    // Both are kept, or the widening test in the loop couldn't recognise the column.
    int32 keep = xs[n - 1] == xs[n - 2] ? 2 : 1;
    // A strip chart's points right of its plot area reached the image only as the start of their
    // lines: the line from the last point inside is drawn again into the new columns.
    if (kind == kGraphKindChartStrip) {
      Rect in = GetPlotPartsBounds(heap, graph, nullptr);
      RectInset(&in, 1, 1);
      while (keep < n && (xs[n - keep] < in.left || xs[n - keep] >= in.right)) ++keep;
    }
    // Copies the tail to the front in rising order, which is right for overlapping ranges because
    // each source lies at or behind its target.
    for (int32 k = 0; k < keep; ++k) xs[k] = xs[n - keep + k], ys[k] = ys[n - keep + k];
    n = keep;
  }
  bool moved = n != before;
  const uInt8* elems = static_cast<const uInt8*>(firstElem);
  for (int32 k = 0; k < count; ++k) {
    const int32 index = first + k;
    int32 ring = index % capacity;
    // The remainder of a negative index is negative in C++: index -1 in a history of 1024 becomes
    // position 1023.
    if (ring < 0) ring += capacity;
    int16 px = 0, py = 0;
    MapValuesToPixels(heap, xmap, 3, &index, 4, 1, &px, 2);
    MapRun(heap, ymap, yCode, elems + int64(ring) * stride, stride, 1, &py);
    if (n >= 2 && xs[n - 1] == px && xs[n - 2] == px) {
      // The column pair only widens.
      const int32 up = ys[n - 1] <= ys[n - 2] ? n - 1 : n - 2, down = up == n - 1 ? n - 2 : n - 1;
      if (py < ys[up]) ys[up] = py, moved = true;
      else if (py > ys[down]) ys[down] = py, moved = true;
      continue;
    }
    if (n >= capacity) {
      (void)MG_FAILURE("MapChartPoints: more points than the history holds");
      break;
    }
    xs[n] = px, ys[n] = py;
    ++n;
    moved = true;
  }
  if (changed != nullptr && moved) *changed = 1;
  // The arrays keep their full capacity here, unlike in the other mapping functions, and the count
  // alone marks the end of the points.
  rec->count = n;
  const int32 last = first + count - 1;
  if (shiftAllowed && xm != nullptr && n > 0) {
    const double hiEnd = std::max(xm->firstValue, xm->lastValue), width = std::fabs(xm->lastValue - xm->firstValue);
    if (last > hiEnd) {
      int16 hiPixel = 0;
      MapValuesToPixels(heap, xmap, 10, &hiEnd, 8, 1, &hiPixel, 2);
      if (kind == kGraphKindChartStrip) {
        // A strip chart moves just far enough to bring the newest point to the end of the range.
        // The value shift is mapped back from the whole pixel, so that the scale and the scrolled
        // picture move by the same distance.
        int16 lastPixel = xs[n - 1];
        double at = 0;
        MapPixelsToValues(heap, xmap, 10, &lastPixel, 1, 1, &at, 8);
        if (pixelShift != nullptr) *pixelShift = xs[n - 1] - hiPixel;
        if (valueShift != nullptr) *valueShift = at - hiEnd;
      } else if (width > 0) {
        // Other charts advance by whole widths. For a range of 0 to 100, a last index of 101
        // advances by 100 and one of 250 by 200, which is ceil(1.5) x 100.
        const double advance = std::ceil((last - hiEnd) / width) * width, moved_ = hiEnd + advance;
        int16 movedPixel = 0;
        MapValuesToPixels(heap, xmap, 10, &moved_, 8, 1, &movedPixel, 2);
        if (valueShift != nullptr) *valueShift = advance;
        if (pixelShift != nullptr) *pixelShift = movedPixel - hiPixel;
      }
    }
  }
  return 0;
}

// Works in a fixed order: collect the plots, make their records, autoscale X, clip each plot to
// the visible indices, autoscale Y, then map. Clipping reads the X range, so that must be final
// first; the Y range is taken from the visible part alone and must be set before any y value
// becomes a pixel.
int32 MapWaveformClusters(ObjHeap heap, ObjID xScale, ObjID yScale, void* plotInfo, const TypeDescriptor* anchor,
                          const void* data, int32 layout, uInt32 objFlags, int32 legendRows, uInt32* redraw, int32 kind,
                          int32* drawn) {
  if (drawn != nullptr) *drawn = 0;
  if (anchor == nullptr || data == nullptr || plotInfo == nullptr) return 0;
  // One plot: its values, their stride and count, its own x0 and dx.
  struct Plot {
    // A plot whose array handle is null has a null y and a count of 0. The values are not copied:
    // y points into the caller's data.
    const uInt8* y;
    int32 stride, n;
    double x0, dx;
  };
  std::vector<Plot> plots;
  // Steps from one cluster member to the next by its size. This holds because the anchor from
  // GetPlotDataInfo lies inside its cluster.
  const auto next = [](const TypeDescriptor* td) {
    return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + uInt16(td->size));
  };
  const auto handleAt = [](const uInt8* p) {
    Handle h;
    std::memcpy(&h, p, sizeof h);
    return h;
  };
  // The k-th length word of an array. A null or short handle and a negative length all read as 0,
  // so the loops over them simply don't run.
  const auto length = [](Handle h, int32 k) {
    int32 v = 0;
    if (h != nullptr && DZGetHandleSize(h) >= 4 * (k + 1)) std::memcpy(&v, *h + 4 * k, 4);
    return std::max(v, 0);
  };
  // A NaN or infinite x0 becomes 0, and so does such a dx, which is then turned into a step of 1
  // further down.
  const auto number = [](const TypeDescriptor* td, const uInt8* p) {
    double v = double(ValueAt(td->code, p));
    return std::isfinite(v) ? v : 0.0;
  };
  const TypeDescriptor *x0t = anchor, *dxt = nullptr, *yt = nullptr;
  // For an array of waveforms the anchor is the whole cluster; in the other layouts it is already
  // the x0 member.
  if (layout == kPlotWaveforms) {
    x0t = Member(anchor, 0), dxt = Member(anchor, 1), yt = Member(anchor, 2);
  } else {
    dxt = next(x0t);
    yt = next(dxt);
  }
  if (x0t == nullptr || dxt == nullptr || yt == nullptr) return 0;
  // Offsets into the cluster's data, not its descriptor: each member begins at the next position
  // its own alignment allows after the end of the one before.
  const int32 dxAt = AlignDataOffset(dxt, TypeDataSize(x0t)), yAt = AlignDataOffset(yt, dxAt + TypeDataSize(dxt));
  const uInt8* d = static_cast<const uInt8*>(data);
  const TypeDescriptor* yElem = nullptr;
  int32 common = 0;
  if (layout == kPlotWaveform || layout == kPlotWaveforms) {
    yElem = Element(yt);
    const int32 es = TypeDataSize(yElem);
    const auto add = [&](const uInt8* c) {
      Handle h = handleAt(c + yAt);
      const int32 n = length(h, 0);
      // The values start after the 4-byte length at the element's alignment. A 2-D array has two
      // length words, hence the 8 in its branch.
      plots.push_back({h != nullptr ? reinterpret_cast<const uInt8*>(*h) + AlignDataOffset(yElem, 4) : nullptr, es, n,
                       number(x0t, c), number(dxt, c + dxAt)});
      common = std::max(common, n);
    };
    if (layout == kPlotWaveform) {
      add(d);
    } else {
      Handle arr = handleAt(d);
      const int32 n = length(arr, 0), cs = TypeDataSize(anchor);
      for (int32 p = 0; p < n; ++p) add(reinterpret_cast<const uInt8*>(*arr) + AlignDataOffset(anchor, 4) + p * cs);
    }
  } else if (layout == kPlotWaveformArrays) {
    if (kind != kGraphKindWaveformRows) {
      (void)MG_FAILURE("MapWaveformClusters: plot arrays on a transposed graph");
      return 0;
    }
    const TypeDescriptor* cl = Element(yt);
    const TypeDescriptor* inner = Member(cl, 0);
    yElem = Element(inner);
    Handle outer = handleAt(d + yAt);
    const int32 n = length(outer, 0), cs = TypeDataSize(cl), es = TypeDataSize(yElem);
    for (int32 p = 0; p < n; ++p) {
      Handle h = handleAt(reinterpret_cast<const uInt8*>(*outer) + AlignDataOffset(cl, 4) + p * cs);
      const int32 len = length(h, 0);
      plots.push_back(
          {h != nullptr ? reinterpret_cast<const uInt8*>(*h) + AlignDataOffset(yElem, 4) : nullptr, es, len, 0, 0});
      common = std::max(common, len);
    }
  } else if (layout == kPlotWaveform2D) {
    if (kind != kGraphKindWaveformRows && kind != kGraphKindWaveformColumns) {
      (void)MG_FAILURE("MapWaveformClusters: a 2-D array on a graph of another kind");
      return 0;
    }
    yElem = Element(yt);
    Handle h = handleAt(d + yAt);
    const int32 rows = length(h, 0), cols = length(h, 1), es = TypeDataSize(yElem);
    const uInt8* first = h != nullptr ? reinterpret_cast<const uInt8*>(*h) + AlignDataOffset(yElem, 8) : nullptr;
    // By rows, a plot's values lie side by side; by columns, they are a whole row apart. A 2 x 3
    // array of doubles gives 2 plots at bytes 0 and 24 with stride 8, or 3 plots at 0, 8 and 16
    // with stride 24.
    const bool byRows = kind == kGraphKindWaveformRows;
    const int32 nplots = byRows ? rows : cols;
    common = byRows ? cols : rows;
    for (int32 p = 0; p < nplots; ++p)
      plots.push_back({first + int64(p) * (byRows ? cols * es : es), byRows ? es : cols * es, common, 0, 0});
  } else {
    return 0;
  }
  if (yElem == nullptr) return 0;
  if (plots.empty()) {
    // Nothing to draw; the records keep no stale points.
    if (EnsurePlotRecords(plotInfo, 0, legendRows) != kNoErr) return kPlotMapNoMemory;
  } else if (EnsurePlotRecords(plotInfo, int32(plots.size()), legendRows) != kNoErr) {
    return kPlotMapNoMemory;
  }
  // The layouts other than the array of waveforms have one x0 and dx for all plots; the zeros
  // stored while collecting are replaced here.
  if (layout != kPlotWaveforms) {
    const double x0 = number(x0t, d), dx = number(dxt, d + dxAt);
    for (Plot& p : plots) p.x0 = x0, p.dx = dx;
  }
  // A step of 0 would put all points on one x and is rejected by ClipIndexRange, so it counts as
  // 1.
  for (Plot& p : plots)
    if (p.dx == 0) p.dx = 1.0;
  const bool intX = IsIntegerCode(x0t->code) && IsIntegerCode(dxt->code);
  const uInt32 xmap = MapOffsetOf(heap, xScale);
  const ScaleMap* ym = ScaleMapOf(heap, yScale);
  const bool autoX = (objFlags & kGraphAutoscaleX) != 0;
  if (autoX) {
    bool any = false;
    double lo = 0, hi = 0;
    for (const Plot& p : plots) {
      if (p.n < 1) continue;
      const double a = p.x0, b = p.x0 + double(p.n - 1) * p.dx;
      // Both ends go into the minimum and maximum, so a falling x works too: x0 = 5, dx = -2 and 4
      // points end at -1 and give the range -1 to 5.
      lo = any ? std::min({lo, a, b}) : std::min(a, b);
      hi = any ? std::max({hi, a, b}) : std::max(a, b);
      any = true;
    }
    if (any && redraw != nullptr) *redraw |= uInt32(SetScaleRange(heap, xScale, lo, hi, 0, 0));
    else if (any) (void)SetScaleRange(heap, xScale, lo, hi, 0, 0);
  }
  // The visible part of each plot: its first index, count and first x.
  struct Seen {
    int32 i0, n;
    double x0;
  };
  std::vector<Seen> seen(plots.size());
  for (size_t k = 0; k < plots.size(); ++k) {
    const Plot& p = plots[k];
    // Plots sharing x0 and dx are clipped over the common count.
    int32 n = layout == kPlotWaveforms ? p.n : common;
    double x0 = p.x0;
    const int32 i0 = autoX ? 0 : ClipIndexRange(heap, xmap, &x0, &n, p.dx);
    // A plot shorter than the common count is cut a second time. If clipping shows 30 points from
    // index 40 and this plot has 50, then 10 remain; a plot that ends before the index gets 0.
    seen[k] = {i0, std::max(0, std::min(n, p.n - i0)), x0};
  }
  if ((objFlags & kGraphAutoscaleY) != 0) {
    double lo = 0, hi = 0;
    // Carried through all the plots: FindDataRange sets the range at the first one with usable
    // values and widens it after that. If none has any, the Y scale keeps its range.
    int16 have = 0;
    for (size_t k = 0; k < plots.size(); ++k)
      if (plots[k].y != nullptr)
        FindDataRange(plots[k].y + int64(seen[k].i0) * plots[k].stride, plots[k].stride, seen[k].n, yElem->code, &lo,
                      &hi, &have, ym != nullptr && ym->kind == 1);
    if (have) {
      const int32 r = SetScaleRange(heap, yScale, lo, hi, 0, 0);
      if (redraw != nullptr) *redraw |= uInt32(r);
    }
  }
  int32 result = 0;
  for (size_t k = 0; k < plots.size(); ++k) {
    const Plot& p = plots[k];
    const Seen& s = seen[k];
    void* table = nullptr;
    int32 code = 10, stride = 8;
    const double lastX = s.x0 + double(std::max(s.n - 1, 0)) * p.dx;
    // Integer x values use an integer table, 16-bit when both ends fit, so that the mapping sees
    // the same types an indexed plot would give it. All other x values go through doubles.
    if (intX && s.x0 >= 0 && s.x0 <= 65535 && lastX >= 0 && lastX <= 65535) {
      table = NewIndexTable16(int32(s.x0), int32(p.dx), s.n), code = 6, stride = 2;
    } else if (intX) {
      table = NewIndexTable32(int32(s.x0), int32(p.dx), s.n), code = 3, stride = 4;
    } else {
      table = NewValueTable64(s.x0, p.dx, s.n);
    }
    // The record's address is fetched again for every plot, since mapping resizes handles.
    Handle recs;
    std::memcpy(&recs, plotInfo, sizeof recs);
    PlotRecord* rec = reinterpret_cast<PlotRecord*>(*recs + kRecordHead) + k;
    // One plot's failure is remembered in the result, but the remaining plots are still mapped.
    result |= MapIndexedPoints(heap, plotInfo, xScale, yScale, rec, table,
                               p.y != nullptr ? p.y + int64(s.i0) * p.stride : nullptr, stride, p.stride, s.n, code,
                               yElem->code);
    if (table != nullptr) AZDisposePtr(static_cast<Ptr>(table));
  }
  Handle recs;
  std::memcpy(&recs, plotInfo, sizeof recs);
  int32 total = 0;
  if (recs != nullptr && DZGetHandleSize(recs) >= 4) std::memcpy(&total, *recs, 4);
  // Records past the last plot exist for the legend. Mapping 0 points empties them, so no curve
  // from earlier data stays on the graph.
  for (int32 k = int32(plots.size()); k < total; ++k)
    (void)MapIndexedPoints(heap, plotInfo, xScale, yScale, reinterpret_cast<PlotRecord*>(*recs + kRecordHead) + k,
                           nullptr, nullptr, 0, 0, 0, 10, 10);
  if (drawn != nullptr && !plots.empty()) *drawn = 1;
  return result;
}

// Narrows an evenly stepped run of x values to the part inside the scale's range, with a neighbour
// beyond each cut end so that lines still reach the edge. Returns the first index kept and updates
// *x0 and *count; a run entirely outside gets a count of 0.
int32 ClipIndexRange(ObjHeap heap, uInt32 mapOffset, double* x0, int32* count, double dx) {
  if (*count <= 0) return 0;
  Handle ds = GetFPDataSpace(heap);
  const ScaleMap* map = nullptr;
  if (ds != nullptr && mapOffset != 0 && DZGetHandleSize(ds) >= int32(sizeof(ScaleMap)) &&
      mapOffset <= uInt32(DZGetHandleSize(ds)) - sizeof(ScaleMap))
    map = reinterpret_cast<const ScaleMap*>(*ds + mapOffset);
  if (dx == 0) (void)MG_FAILURE("ClipIndexRange: a step of 0");
  // A stored map whose ends are equal shows nothing.
  if (map == nullptr || dx == 0 || !(map->firstValue != map->lastValue)) {
    *count = 0;
    *x0 = 0;
    return 0;
  }
  const double lo = std::min(map->firstValue, map->lastValue), hi = std::max(map->firstValue, map->lastValue);
  double start = *x0, last = start + double(*count - 1) * dx;
  const bool up = dx > 0;
  if (up ? (start > hi || last < lo) : (last > hi || start < lo)) {
    *count = 0;
    *x0 = 0;
    return 0;
  }
  // Named by the direction of travel: a negative step meets the upper end of the range first. The
  // tests below can then be written once for both directions.
  const double nearEnd = up ? lo : hi, farEnd = up ? hi : lo;
  const auto beyond = [&](double v) { return up ? v > farEnd : v < farEnd; };
  const auto before = [&](double v) { return up ? v < nearEnd : v > nearEnd; };
  bool cut = false;
  int32 i0 = 0;
  // Cuts when even the last point but one lies outside. For x0 = 0, dx = 1, 1000 points and a
  // range of 10.5 to 20.5, last becomes 21 and, in the next step, i0 becomes 10. That leaves the
  // 12 points from 10 to 21.
  if (*count > 1 && beyond(last - dx)) {
    last = start + std::ceil((farEnd - start) / dx) * dx;
    cut = true;
  }
  if (*count > 1 && before(start + dx)) {
    i0 = int32(std::floor((nearEnd - start) / dx));
    start += double(i0) * dx;
    cut = true;
  }
  // The count is rounded, not truncated, because the quotient of doubles can fall just short of
  // the whole number it stands for.
  if (cut) {
    *count = int32(std::nearbyint((last - start) / dx)) + 1;
    *x0 = start;
  }
  return i0;
}

// The caller owns the table and frees it with AZDisposePtr. At least one element is allocated, so
// null means failure and not an empty table. Values are cut to 16 bits, so callers check both ends
// of the run first.
uInt16* NewIndexTable16(int32 start, int32 step, int32 count) {
  if (count < 0 || count > 0x7FFFFFFF / 2) return nullptr;
  auto* t = reinterpret_cast<uInt16*>(AZNewPtr(std::max(count, 1) * 2));
  for (int32 i = 0; t != nullptr && i < count; ++i) t[i] = uInt16(start + i * step);
  return t;
}

int32* NewIndexTable32(int32 start, int32 step, int32 count) {
  if (count < 0 || count > 0x7FFFFFFF / 4) return nullptr;
  auto* t = reinterpret_cast<int32*>(AZNewPtr(std::max(count, 1) * 4));
  // The arithmetic is unsigned because overflow wraps there, while it is undefined for signed
  // integers.
  for (int32 i = 0; t != nullptr && i < count; ++i) t[i] = int32(uInt32(start) + uInt32(i) * uInt32(step));
  return t;
}

double* NewValueTable64(double start, double step, int32 count) {
  if (count < 0 || count > 0x7FFFFFFF / 8) return nullptr;
  auto* t = reinterpret_cast<double*>(AZNewPtr(std::max(count, 1) * 8));
  // Every value is multiplied out from the start instead of adding the step repeatedly, so
  // rounding errors don't build up along the table.
  for (int32 i = 0; t != nullptr && i < count; ++i) t[i] = start + double(i) * step;
  return t;
}

// Compares each point with the last one kept, so a point that returns later stays: (1,1), (1,1),
// (2,3), (1,1) leaves three. It works in place and lowers the count alone; FinishPixels shrinks
// the arrays.
void RemoveDuplicatePoints(PlotRecord* rec) {
  const int32 n = HeldCount(rec);
  if (n < 2) return;
  int16* xs = Pixels(rec->x);
  int16* ys = Pixels(rec->y);
  int32 kept = 1;
  for (int32 i = 1; i < n; ++i) {
    if (xs[i] == xs[kept - 1] && ys[i] == ys[kept - 1]) continue;
    xs[kept] = xs[i], ys[kept] = ys[i];
    ++kept;
  }
  rec->count = kept;
}

// Replaces runs of points on one straight line by their two ends, in place. Vertical and
// horizontal runs may have steps of any length as long as they don't turn back; sloping runs need
// the same step each time, so that no drawn pixel changes. After it, FinishPixels has to shrink
// the arrays.
void MergeCollinearPoints(PlotRecord* rec) {
  const int32 n = HeldCount(rec);
  if (n < 3) return;
  int16* xs = Pixels(rec->x);
  int16* ys = Pixels(rec->y);
  int32 kept = 2;
  // The kept segment's whole step (for the direction tests) and the step of its last point (an
  // equal step continues the same line).
  int32 pdx = xs[1] - xs[0], pdy = ys[1] - ys[0], udx = pdx, udy = pdy;
  for (int32 i = 2; i < n; ++i) {
    const int32 dx = xs[i] - xs[kept - 1], dy = ys[i] - ys[kept - 1];
    bool extend;
    // A vertical run that reverses starts a new segment, since extending it would lose the turning
    // point and with it the tip of a spike. A repeated point is absorbed at any slope.
    if (dx == 0) extend = dy == 0 || (pdx == 0 && ((dy >= 0 && pdy >= 0) || (dy <= 0 && pdy <= 0)));
    else extend = (dy == 0 && pdy == 0 && ((dx >= 0 && pdx >= 0) || (dx <= 0 && pdx <= 0))) || (dx == udx && dy == udy);
    if (extend) {
      // Extending moves the segment's end to the new point. Steps of (1,2) and (1,2) merge into
      // one segment, but (1,2) followed by (2,4) doesn't, though both have the same slope.
      xs[kept - 1] = xs[i], ys[kept - 1] = ys[i];
      pdx += dx, pdy += dy;
      // A repeated point has a step of (0,0); storing it would break a sloping run at the next
      // real step.
      if (dx != 0 || dy != 0) udx = dx, udy = dy;
    } else {
      xs[kept] = xs[i], ys[kept] = ys[i];
      ++kept;
      pdx = udx = dx, pdy = udy = dy;
    }
  }
  rec->count = kept;
}

// Widens the range in *min and *max by one run of values. With *have at 0 the old range is ignored
// and replaced, so a caller can start at 0 and call once per plot. When no value counts, all three
// stay untouched. A logarithmic scale leaves out zero and negative values.
void FindDataRange(const void* values, int32 stride, int32 count, int32 code, double* min, double* max, int16* have,
                   int32 logarithmic) {
  if (!IsPlotCode(code)) {
    (void)MG_FAILURE("FindDataRange: not a plot numeric");
    return;
  }
  if (values == nullptr || count <= 0) return;
  const bool integer = IsIntegerCode(code), unsignedCode = IsUnsignedCode(code);
  bool found = false;
  floatExt lo = 0, hi = 0;
  if (BaseCode(code) == 10 && stride == 8 && !logarithmic) {
    // The first smallest and largest finite values; a zero among them is taken with the sign of
    // its first occurrence by the walk below.
    double dlo, dhi;
    RowExtremes(static_cast<const uInt8*>(values), count, true, &dlo, &dhi);
    // The smallest is above the largest when no value was finite, because both still have their
    // starting bounds.
    if (dlo > dhi) return;
    if (dlo != 0 && dhi != 0) {
      lo = dlo, hi = dhi;
      found = true;
      // Setting the count to 0 makes both loops below do nothing, so control goes straight to the
      // merge at the end.
      count = 0;
    }
  }
  if (BaseCode(code) == 10 && count > 0) {
    // Doubles read in place: the same comparisons without the widening of every value.
    double dlo = 0, dhi = 0;
    for (int32 i = 0; i < count; ++i) {
      double v;
      std::memcpy(&v, static_cast<const uInt8*>(values) + int64(i) * stride, 8);
      if (!std::isfinite(v) || (logarithmic && v <= 0)) continue;
      if (!found) dlo = dhi = v, found = true;
      else if (v > dhi) dhi = v;
      else if (v < dlo) dlo = v;
    }
    lo = dlo, hi = dhi;
    count = 0;
  }
  for (int32 i = 0; i < count; ++i) {
    const floatExt v = ValueAt(code, static_cast<const uInt8*>(values) + int64(i) * stride);
    // Integers need no test for infinities, and the unsigned ones can only fail a logarithmic
    // scale by being 0.
    if (integer ? (logarithmic && (unsignedCode ? v == 0 : v <= 0)) : (!std::isfinite(v) || (logarithmic && v <= 0)))
      continue;
    // Once a first value has been stored, lo is never above hi, so a value above hi can't also be
    // below lo and one else chain is enough.
    if (!found) lo = hi = v, found = true;
    else if (v > hi) hi = v;
    else if (v < lo) lo = v;
  }
  if (!found) return;
  const double a = double(lo), b = double(hi);
  if (*have == 0) {
    *min = a, *max = b;
    *have = 1;
  } else {
    *min = std::min(*min, a);
    *max = std::max(*max, b);
  }
}

}  // extern "C"

// ---- Drawing plot records ----

int32 gPlotBlinkPass = 0;
// Compared by address, so it must hold the record's current place in the plots handle. It has no
// effect while gPlotBlinkPass is 0.
PlotRecord* gPlotBlinkRecord = nullptr;

namespace {

constexpr int32 kLineBatch = 200;  // points of one polyline batch; batches share an end point
constexpr int32 kShortLine = 6;    // fewer points than this go as single segments
constexpr int16 kMarkerWidth[6] = {0, 1, 1, 1, 2, 2};
// The 5 x 5 stamp of point styles 3 to 19: byte k is column x - 2 + k, bit 0x80 row y - 2.
constexpr uInt8 kStamps[17][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x70, 0x88, 0x88, 0x88, 0x70}, {0x70, 0xF8, 0xF8, 0xF8, 0x70},
    {0x70, 0xF8, 0xD8, 0xF8, 0x70}, {0x70, 0x88, 0xA8, 0x88, 0x70}, {0xF8, 0x88, 0x88, 0x88, 0xF8},
    {0xF8, 0xF8, 0xF8, 0xF8, 0xF8}, {0xF8, 0xF8, 0xD8, 0xF8, 0xF8}, {0xF8, 0x88, 0xA8, 0x88, 0xF8},
    {0x00, 0x70, 0x70, 0x70, 0x00}, {0x00, 0x00, 0x20, 0x00, 0x00}, {0x20, 0x20, 0xF8, 0x20, 0x20},
    {0x00, 0x20, 0x70, 0x20, 0x00}, {0x88, 0x50, 0x20, 0x50, 0x88}, {0x00, 0x50, 0x20, 0x50, 0x00},
    {0x20, 0x50, 0x88, 0x50, 0x20}, {0x00, 0x70, 0x50, 0x70, 0x00},
};

// One missing coordinate is enough to break the line here; StepLine alone looks at which of the
// two is missing.
bool Gap(int16 x, int16 y) { return x == kScalePixelNone || y == kScalePixelNone; }

// Sets the shared plot pen's colour, width and style and makes it current.
void UsePlotPen(RGBColor color, int32 width, int32 style) {
  // The state is zeroed and just the three masked fields are applied, so other settings of the
  // shared pen stay as they are.
  PenState s{};
  s.fore = color;
  s.width = uInt16(width);
  s.style = uInt32(style);
  (void)DSetPenState(DPlotPen(), kPenFore | kPenWidth | kPenStyle, &s);
  (void)DSelectPen(DPlotPen(), DStdForeColor(), DStdBackColor());
}

void StraightLine(const int16* xs, const int16* ys, int32 first, int32 n) {
  if (n - first < kShortLine) {
    bool down = false;
    for (int32 i = first; i < n; ++i) {
      if (Gap(xs[i], ys[i])) {
        down = false;
      } else if (down) {
        (void)DLineTo(xs[i], ys[i]);
      } else {
        (void)DMoveTo(xs[i], ys[i]);
        down = true;
      }
    }
    return;
  }
  // A full batch exactly fills this buffer; a gap ends a run early but never makes one longer.
  Point buf[kLineBatch];
  // Advancing by one less than the batch size makes each batch begin with the last point of the
  // one before; otherwise a segment would be missing between them. 500 points go out as 0 to 199,
  // 199 to 398 and 398 to 499.
  for (int32 start = first; start < n - 1; start += kLineBatch - 1) {
    const int32 end = std::min(n, start + kLineBatch);
    int32 run = 0;
    // The loop includes end in order to send the last run, and i == end is tested first so that
    // the arrays aren't read there.
    for (int32 i = start; i <= end; ++i) {
      if (i == end || Gap(xs[i], ys[i])) {
        if (run > 1) (void)DPolyLine(buf, run - 1);
        run = 0;
        continue;
      }
      // A Point holds the vertical coordinate first, so y comes before x.
      buf[run++] = Point{ys[i], xs[i]};
    }
  }
}

// Interpolation 1 rises at the previous x, 3 runs across at the previous y first.
void StepLine(const int16* xs, const int16* ys, int32 first, int32 n, int32 interpolation) {
  // The first point must not be a gap, because the pen is moved there without a test;
  // DrawPlotRecord skips leading gaps before it calls.
  const bool vertical = interpolation == 1;
  (void)DMoveTo(xs[first], ys[first]);
  bool down = true;
  for (int32 i = first + 1; i < n; ++i) {
    const int16 x = xs[i], y = ys[i], px = xs[i - 1], py = ys[i - 1];
    if (Gap(x, y)) {
      // When just one coordinate is missing, the half of the step that needs the other one can
      // still be drawn before the pen lifts.
      if (down) {
        if (vertical && y != kScalePixelNone) (void)DLineTo(px, y);
        if (!vertical && x != kScalePixelNone) (void)DLineTo(x, py);
      }
      down = false;
      continue;
    }
    // The first point after a gap does the reverse: if the previous point had the coordinate this
    // half needs, the second half of the step is drawn. Then the line goes on from the point
    // itself.
    if (!down) {
      if (vertical && px != kScalePixelNone) {
        (void)DMoveTo(px, y);
        (void)DLineTo(x, y);
      } else if (!vertical && py != kScalePixelNone) {
        (void)DMoveTo(x, py);
        (void)DLineTo(x, y);
      }
      (void)DMoveTo(x, y);
      down = true;
      continue;
    }
    (void)DMHLineTo(x, y, vertical ? 1 : 0);
  }
}

void Marker(int32 style, int32 lineWidth, int16 x, int16 y) {
  // The marker grows with the line but is never smaller than s = 2. For width 1, h is 1 and e is
  // 3, so the rectangle runs from y - 2 to y + 3, 5 pixels with the point in the middle. For width
  // 4 it runs from y - 4 to y + 6.
  const int32 s = std::max(2, lineWidth), h = s / 2, e = 3 * s / 2;
  Rect r{int16(y - s), int16(x - s), int16(y + e), int16(x + e)};
  auto line = [](int32 h0, int32 v0, int32 h1, int32 v1) {
    (void)DMoveTo(h0, v0);
    (void)DLineTo(h1, v1);
  };
  switch (style) {
    case 4: (void)DFrameOval(&r); break;
    case 5: (void)DPaintOval(&r); break;
    case 6:
      (void)DFrameOval(&r);
      RectInset(&r, 1, 1);
      (void)DFrameOval(&r);
      break;
    case 7:
      (void)DFrameOval(&r);
      (void)DSetPixel(x, y);
      break;
    case 8: (void)DFrameRect(&r); break;
    case 9: (void)DPaintRect(&r); break;
    case 10:
      (void)DFrameRect(&r);
      RectInset(&r, 1, 1);
      (void)DFrameRect(&r);
      break;
    case 11:
      (void)DFrameRect(&r);
      (void)DSetPixel(x, y);
      break;
    case 12: {
      Rect small{int16(y - h), int16(x - h), int16(y + s), int16(x + s)};
      (void)DPaintRect(&small);
      break;
    }
    case 13: (void)DSetPixel(x, y); break;
    case 14:
    case 15: {
      const int32 d = style == 14 ? s : h;
      line(x - d, y, x + d, y);
      line(x, y - d, x, y + d);
      break;
    }
    case 16:
    case 17: {
      const int32 d = style == 16 ? s : h;
      line(x - d, y - d, x + d, y + d);
      line(x - d, y + d, x + d, y - d);
      break;
    }
    case 18:
      (void)DMoveTo(x, y - s);
      (void)DLineTo(x + s, y);
      (void)DLineTo(x, y + s);
      (void)DLineTo(x - s, y);
      (void)DLineTo(x, y - s);
      break;
    case 19: {
      Rect small{int16(y - h), int16(x - h), int16(y + h), int16(x + h)};
      (void)DFrameRect(&small);
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" {

// The table covers widths 0 to 5 and the tests on either side keep the index inside it: width 3
// gives 1, widths 4 and above give 2.
int32 GetPlotMarkerWidth(int32 lineWidth) { return lineWidth < 0 ? 0 : lineWidth > 5 ? 2 : kMarkerWidth[lineWidth]; }

int32 MakeLegendZigzag(const Rect* sample, int32 lineWidth, int16** xs, int16** ys, int32* count) {
  const int32 lw = std::max(0, lineWidth);
  // Points are 2 x lw + 8 pixels apart, with two extra to pass the right edge: a sample 40 wide
  // with line width 1 has 40 / 10 + 2 = 6. The caller has to clip to the sample, as DrawPlotRecord
  // does, and to free both arrays.
  const int32 n = (sample->right - sample->left) / (2 * lw + 8) + 2;
  *xs = reinterpret_cast<int16*>(AZNewPtr(2 * n));
  *ys = reinterpret_cast<int16*>(AZNewPtr(2 * n));
  if (*xs == nullptr || *ys == nullptr) {
    // Either allocation may have succeeded alone, so each is freed on its own and both pointers go
    // back as null.
    if (*xs) AZDisposePtr(reinterpret_cast<Ptr>(*xs));
    if (*ys) AZDisposePtr(reinterpret_cast<Ptr>(*ys));
    *xs = *ys = nullptr;
    return kPlotMapNoMemory;
  }
  Rect r = *sample;
  RectInset(&r, 2, 2);
  r.right = int16(r.right - 2);
  r.bottom = int16(r.bottom - 3);
  // Points with an even index lie at the bottom and those with an odd index this much higher,
  // which gives the zigzag.
  const int32 height = r.bottom - r.top - 2;
  for (int32 i = 0; i < n; ++i) {
    (*xs)[i] = int16(r.left + 2 * i * (lw + 4));
    (*ys)[i] = int16(r.bottom - 1 - (i % 2 ? height : 0));
  }
  *count = n;
  return 0;
}

void EndPlotBlink(PlotRecord* rec, const Rect* legend, RGBColor lineColor, RGBColor fillColor) {
  // The same conditions under which DrawPlotRecord put in the blink colours, so a record it didn't
  // change is left alone here.
  if (rec == nullptr || legend != nullptr || !gPlotBlinkPass || rec != gPlotBlinkRecord) return;
  rec->lineColor = lineColor;
  rec->fillColor = fillColor;
}

// Draws a plot's line and then its markers, from the record's own pixels or, for the legend, from
// a made-up zigzag. The blink colours are written into the record itself, so every way out after
// that has to pass through EndPlotBlink, or the plot would keep them.
int32 DrawPlotRecord(PlotRecord* rec, const Rect* legend, const Rect* stampClip) {
  if (rec == nullptr || rec->x == nullptr || rec->y == nullptr) {
    (void)MG_FAILURE("DrawPlotRecord: a plot record without its pixels");
    return 0;
  }
  const RGBColor savedLine = rec->lineColor, savedFill = rec->fillColor;
  if (legend == nullptr && gPlotBlinkPass && rec == gPlotBlinkRecord) {
    rec->lineColor = BlinkForeColor();
    rec->fillColor = BlinkBackColor();
  }
  if (rec->lineColor == kTransparent && rec->fillColor == kTransparent) {
    EndPlotBlink(rec, legend, savedLine, savedFill);
    return 0;
  }
  const int32 lineWidth = std::clamp<int32>(rec->lineWidth, 0, 32);
  int16 *xs = nullptr, *ys = nullptr;
  int32 n = 0;
  WSavedClip clip{};
  if (legend != nullptr) {
    // Leaving here without EndPlotBlink is in order, because the blink colours are not used when a
    // legend rectangle is given.
    if (MakeLegendZigzag(legend, lineWidth, &xs, &ys, &n) != 0) return kPlotMapNoMemory;
    WLimitClip(legend, &clip);
  } else {
    xs = Pixels(rec->x);
    ys = Pixels(rec->y);
    // The pixel arrays may be shorter than the count after a failed resize: draw what is there.
    const int32 have = std::min(*reinterpret_cast<int32*>(*rec->x), *reinterpret_cast<int32*>(*rec->y));
    n = std::clamp<int32>(rec->count, 0, std::max(0, have));
  }
  const int32 interp = rec->interpolation;
  if (interp != 0 && n >= 2 && rec->lineColor != kTransparent && interp >= 1 && interp <= 3) {
    // Gaps at the start are skipped because StepLine begins by moving to its first point. If all
    // points are gaps, no line is drawn and the pen isn't changed.
    int32 first = 0;
    while (first < n && Gap(xs[first], ys[first])) ++first;
    if (first < n) {
      UsePlotPen(rec->lineColor, lineWidth, std::clamp<int32>(rec->lineStyle, 0, 4));
      if (interp == 2) StraightLine(xs, ys, first, n);
      else StepLine(xs, ys, first, n, interp);
    }
  }
  // Markers come after the line and so lie on top of it. They use the fill colour, so a
  // transparent fill hides them and leaves the line.
  const int32 style = rec->pointStyle;
  if (style != 0 && rec->fillColor != kTransparent && n > 0) {
    UsePlotPen(rec->fillColor, GetPlotMarkerWidth(lineWidth), 0);
    // With a clip rectangle all markers go out in one call as fixed 5 x 5 stamps, whatever the
    // line width. Without it they are drawn one by one and grow with the line. The lower limit of
    // 3 matches the first entry of the stamp table.
    if (stampClip != nullptr && style >= 3 && style <= 19) {
      Rect bounds = *stampClip;
      uInt8 stamp[5];
      std::memcpy(stamp, kStamps[style - 3], 5);
      std::vector<int16> hs, vs;
      for (int32 i = 0; i < n; ++i)
        if (!Gap(xs[i], ys[i])) {
          hs.push_back(xs[i]);
          vs.push_back(ys[i]);
        }
      if (!hs.empty()) DPolyPatt(stamp, int32(hs.size()), hs.data(), vs.data(), &bounds);
    } else if (style >= 4 && style <= 19) {
      for (int32 i = 0; i < n; ++i)
        if (!Gap(xs[i], ys[i])) Marker(style, lineWidth, xs[i], ys[i]);
    }
  }
  // For a legend the arrays belong to this call. Otherwise xs and ys point into the record's
  // handles and must not be freed.
  if (legend != nullptr) {
    WRestoreClip(&clip);
    AZDisposePtr(reinterpret_cast<Ptr>(xs));
    AZDisposePtr(reinterpret_cast<Ptr>(ys));
  }
  EndPlotBlink(rec, legend, savedLine, savedFill);
  return 0;
}

int32 GetLegendRowCount(ObjHeap heap, ObjID graph) {
  if (!ObjIDInUse(heap, graph, kGraphObjectSize)) return 0;
  const ObjID legend = OFindPart(heap, graph, kPartLegend, 0);
  if (legend == 0) return 0;
  const ObjID label = PanelObj<GraphObject>(heap, graph)->legendLabel;
  const Rect lr = ObjIDInUse(heap, label, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, label)->bounds : Rect{};
  const Rect r = ObjHdr(heap, legend)->bounds;
  // A stored label whose height is -6 or less would leave no row height to divide by.
  const int32 row = lr.bottom - lr.top + 6;
  return row > 0 ? std::max(0, (r.bottom - r.top) / row) : 0;
}

}  // extern "C"

extern "C" {

// Unites the rectangles of all visible plot areas. The count is the highest ordinal plus 1, not
// the number of parts found: areas 0 and 2 give 3, so it can serve as the limit of a loop over
// ordinals.
Rect GetPlotPartsBounds(ObjHeap heap, ObjID graph, int32* count) {
  Rect r{};
  int32 n = 0;
  const ObjID parts =
      ObjIDInUse(heap, graph, int32(sizeof(DataDisplayObject))) ? PanelObj<DataDisplayObject>(heap, graph)->parts : 0;
  for (int32 i = 0, k = parts ? OListCount(heap, parts) : 0; i < k; ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader)))) continue;
    const PanelObjHeader* h = ObjHdr(heap, p);
    if (h->partId != kContentRectID || (h->flags & kObjHidden)) continue;
    RectUnion(&h->bounds, &r);
    n = std::max<int32>(n, h->ordinal + 1);
  }
  if (count) *count = n;
  return r;
}

void MarkFillTargets(Handle* plots) {
  if (plots == nullptr || *plots == nullptr) return;
  const int32 n = *reinterpret_cast<int32*>(**plots);
  PlotRecord* recs = reinterpret_cast<PlotRecord*>(**plots + 4);
  // All flags are cleared in a pass of their own. A plot can fill to one before or after it, so
  // clearing and setting in a single loop would wipe out marks already made.
  for (int32 i = 0; i < n; ++i) recs[i].flags = int16(recs[i].flags & ~kPlotFilledTo);
  for (int32 i = 0; i < n; ++i) {
    const int32 j = recs[i].fill - kPlotFillToPlot;
    // A fill that names a plot beyond the last one marks nothing.
    if (recs[i].fill >= kPlotFillToPlot && j < n) recs[j].flags = int16(recs[j].flags | kPlotFilledTo);
  }
}

// Draws with the x pixels moved by dx and then moves them back, so the record still holds window
// positions afterwards. A negative plot means all of them. DrawStripPixmap uses this to put the
// same points into different columns of its circular image.
void DrawPlotsShifted(void* plotInfo, int32 dx, int32 plot, ObjHeap heap, ObjID graph) {
  Handle plots = plotInfo ? static_cast<PlotInfo*>(plotInfo)->plots : nullptr;
  if (plots == nullptr) return;
  const int32 n = *reinterpret_cast<int32*>(*plots);
  if (plot >= n) return;
  const int32 from = plot < 0 ? 0 : plot, to = plot < 0 ? n - 1 : plot;
  auto shift = [&](int32 by) {
    for (int32 i = from; i <= to; ++i) {
      PlotRecord& r = reinterpret_cast<PlotRecord*>(*plots + 4)[i];
      if (r.x == nullptr) continue;
      int16* xs = Pixels(r.x);
      // Held to the array's own length, since the count can be larger after a failed resize. Gaps
      // aren't shifted: a moved kScalePixelNone would turn into an ordinary pixel.
      const int32 m = std::min(r.count, *reinterpret_cast<int32*>(*r.x));
      for (int32 k = 0; k < m; ++k)
        if (xs[k] != kScalePixelNone) xs[k] = int16(xs[k] + by);
    }
  };
  shift(dx);
  // The records are read again after each call: drawing may move the handle.
  auto rec = [&](int32 i) { return &reinterpret_cast<PlotRecord*>(*plots + 4)[i]; };
  // All fills go first so that none covers another plot's line. Both loops run from the last plot
  // to the first, which leaves the lowest plot number on top.
  for (int32 i = to; i >= from; --i) (void)FillPlot(rec(i), nullptr, nullptr, heap, graph, i);
  for (int32 i = to; i >= from; --i) (void)DrawPlotRecord(rec(i), nullptr, nullptr);
  shift(-dx);
}

// Repaints the plot areas and their grids. With wholeParts the container frame and the areas' own
// pictures are drawn too, under a clip; without it, just the background inside each visible area
// is painted. The parts list is walked from its end, so its first part is drawn last.
void DrawPlotPart(ObjHeap heap, ObjID graph, const Rect* gridHint, const Rect* clip, int32 wholeParts) {
  if (clip != nullptr && RectIsEmpty(clip)) return;
  const ObjID parts =
      ObjIDInUse(heap, graph, int32(sizeof(DataDisplayObject))) ? PanelObj<DataDisplayObject>(heap, graph)->parts : 0;
  if (parts == 0) return;
  WSavedClip saved{};
  // Drawing a whole part doesn't stop at the clip rectangle, so the window's clip is narrowed for
  // it. The background branch cuts its own rectangle instead.
  const bool limited = wholeParts && clip != nullptr;
  if (limited) WLimitClip(clip, &saved);
  const int16 offset = gridHint != nullptr ? gridHint->left : 0;
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(CosmeticObject)))) continue;
    const PanelObjHeader* h = ObjHdr(heap, p);
    const bool frame = h->partId == kPartContainerFrame && wholeParts;
    if (!frame && h->partId != kContentRectID) continue;
    if (h->partId == kContentRectID && (h->flags & kObjHidden)) continue;
    if (h->partId == kContentRectID && wholeParts) {
      // A plot area without a picture of its own draws nothing: its background is painted first.
      const RGBColor back = PanelObj<CosmeticObject>(heap, p)->background;
      Rect r = h->bounds;
      RectInset(&r, 1, 1);
      if (back != kTransparent && (clip == nullptr || RectSect(&r, clip, &r))) {
        (void)DSelectNormPen(back, kWhite);
        (void)DPaintRect(&r);
      }
      (void)ODraw(heap, p, nullptr, 0, kDrawNormal);
    } else {
      Rect r = h->bounds;
      RectInset(&r, 1, 1);
      if (clip == nullptr || RectSect(&r, clip, &r)) {
        (void)DSelectNormPen(PanelObj<CosmeticObject>(heap, p)->background, kWhite);
        (void)DPaintRect(&r);
      }
    }
    // The object may have moved in the heap: read the ordinal again.
    if (!frame) DrawGraphGrids(heap, graph, clip, 0, ObjHdr(heap, p)->ordinal, offset);
  }
  if (limited) WRestoreClip(&saved);
}

uInt32 PlotScaleMapOffset(ObjHeap heap, ObjID scale) { return MapOffsetOf(heap, scale); }

namespace {

PlotRecord* PlotRecordAt(void* plotInfo, int32 i) {
  // The address is formed from the handle at every call, and the drawing loops ask again for each
  // record instead of keeping a pointer across drawing.
  return &reinterpret_cast<PlotRecord*>(*static_cast<PlotInfo*>(plotInfo)->plots + kRecordHead)[i];
}
int32 PlotRecordCount(void* plotInfo) {
  const PlotInfo* info = static_cast<const PlotInfo*>(plotInfo);
  return info != nullptr && info->plots != nullptr ? *reinterpret_cast<int32*>(*info->plots) : 0;
}
// The rectangle of plot area n inset by 1 (empty without the part).
Rect PlotAreaInterior(ObjHeap heap, ObjID graph, int32 n) {
  const ObjID area = OFindPart(heap, graph, kContentRectID, n);
  Rect r{};
  if (area == 0) return r;
  r = ObjHdr(heap, area)->bounds;
  // The inset leaves the area's one-pixel frame out of erasing and plotting.
  RectInset(&r, 1, 1);
  return r;
}
void CopyImage(ImageNumber image, Rect src, Rect dst) {
  if (!RectIsEmpty(&src)) (void)IDraw(image, &src, &dst, kBlack, kWhite, kBlack, kWhite);
}

}  // namespace

// Redraws a graph's content in order: erase with the grids, fills, lines and markers, image to
// window, cursors. bounds is inset by 1 during the call and put back at the end, while interior
// can come back changed on wrapping charts. The answer is kPlotDrawInvalidated when the erased
// part was invalidated instead of painted.
uInt32 DrawOnePlot(ObjHeap heap, ObjID graph, Rect* bounds, Rect* interior, uInt32 flags, void* plotInfo, int32 areas) {
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const int16 kind = g->kind;
  const bool chart = GraphKindIsChart(kind);
  const ImageNumber image = ImageNumber(g->image);
  const bool update = (flags & kPlotDrawUpdatePass) != 0;
  // Painting straight to the window is right when nothing lies over or shows through the graph.
  // During an update pass it is allowed in any case.
  const bool exposed = (flags & (kPlotDrawTransparent | kPlotDrawOverlapped)) == 0 || update;
  RectInset(bounds, 1, 1);
  // The offscreen image is used here for graphs that aren't charts; a strip chart's image is kept
  // by DrawStripPixmap and copied further down. A blink pass draws directly.
  const bool useImage = image != 0 && DIsOnScreen() && !chart && !gPlotBlinkPass &&
                        ((g->ddo.hdr.flags & kGraphSmoothUpdates) || gQXPrefs[kPrefOffscreenUpdates]);
  uInt32 result = 0;
  SavedPort port{};
  // When this answers true, drawing goes into the image until IClose, so every use remembers the
  // answer and closes on the strength of it.
  auto open = [&] { return useImage && IOpen(image, &port) == kNoErr; };

  if (!(flags & kPlotDrawErase)) {
    if (update) DrawGraphGrids(heap, graph, interior, areas, -1, 0);
  } else {
    const bool shifted = (flags & kPlotDrawShifted) != 0;
    // An overlapped page chart whose range hasn't moved gets the same narrow erasing as a wrapping
    // one, so a new point doesn't repaint the whole plot area.
    const bool lateral = (flags & kPlotDrawOverlapped) && !shifted;
    const bool wrap = kind == kGraphKindChartWrap || (kind == kGraphKindChartPage && lateral);
    const bool iwrap = kind == kGraphKindIntensityChartWrap || (kind == kGraphKindIntensityChartPage && lateral);
    if (wrap || iwrap) {
      // Only the columns around the newest points are erased, with the red line after them.
      int32 line;
      if (iwrap) {
        line = bounds->left + 1;
      } else if (interior->left <= interior->right) {
        line = interior->right + 1;
        if (!shifted) interior->left = int16(interior->left + 1);
        interior->right = int16(interior->right + 3);
      } else {
        line = interior->right - 1;
        const int16 oldRight = interior->right;
        interior->right = int16(interior->left + (shifted ? 1 : 0));
        interior->left = int16(oldRight - 2);
      }
      if (exposed) {
        Rect c = *interior;
        WSavedClip saved{};
        // An empty intersection is replaced by an empty rectangle, so the clip lets nothing
        // through instead of whatever RectSect left in c.
        if (!RectSect(&c, bounds, &c)) c = Rect{};
        WLimitClip(&c, &saved);
        if ((flags & (kPlotDrawPlots | kPlotDrawShifted)) && !RectIsEmpty(interior))
          DrawPlotPart(heap, graph, nullptr, interior, 0);
        if (line >= bounds->left && line < bounds->right) {
          (void)DSelectNormPen(kPositionLineColor, kBlack);
          if (areas <= 1) {
            (void)DMoveTo(line, interior->top);
            (void)DLineTo(line, interior->bottom);
          } else {
            for (int32 n = 0; n < areas; ++n) {
              const ObjID area = OFindPart(heap, graph, kContentRectID, n);
              if (area == 0) continue;
              const Rect a = ObjHdr(heap, area)->bounds;
              (void)DMoveTo(line, a.top + 1);
              (void)DLineTo(line, a.bottom - 2);
            }
          }
        }
        WRestoreClip(&saved);
      } else {
        // Something covers the graph or shows through it, so the part is invalidated and painted
        // in an update pass.
        InvalPanelRect(heap, interior);
        result = kPlotDrawInvalidated;
      }
    } else if (exposed) {
      const bool opened = open();
      DrawPlotPart(heap, graph, nullptr, interior, 0);
      if (opened) (void)IClose(image, &port);
    } else {
      InvalPanelRect(heap, interior);
      result = kPlotDrawInvalidated;
    }
  }

  const int32 n = PlotRecordCount(plotInfo);
  if ((flags & kPlotDrawPlots) && !(flags & kPlotDrawStrip)) {
    const bool opened = open();
    const bool clipMarks = (static_cast<PlotInfo*>(plotInfo)->options & kPlotInfoClipMarks) != 0;
    if (areas <= 1) {
      WSavedClip saved{};
      WLimitClip(bounds, &saved);
      const Rect* stamp = clipMarks ? bounds : nullptr;
      for (int32 i = n - 1; i >= 0; --i) (void)FillPlot(PlotRecordAt(plotInfo, i), nullptr, stamp, heap, graph, i);
      for (int32 i = n - 1; i >= 0; --i) (void)DrawPlotRecord(PlotRecordAt(plotInfo, i), nullptr, stamp);
      WRestoreClip(&saved);
    } else {
      // Two passes over all plots, even though each is clipped to its own area: plots beyond the
      // last area share it, and there one plot's fill must not cover another's line.
      for (int32 pass = 0; pass < 2; ++pass) {
        for (int32 i = n - 1; i >= 0; --i) {
          // With 3 areas and 5 plots, plots 2, 3 and 4 all go into area 2.
          Rect r = PlotAreaInterior(heap, graph, std::min(i, areas - 1));
          if (!RectSect(&r, bounds, &r)) r = Rect{};
          WSavedClip saved{};
          WLimitClip(&r, &saved);
          const Rect* stamp = clipMarks ? &r : nullptr;
          if (pass == 0) (void)FillPlot(PlotRecordAt(plotInfo, i), nullptr, stamp, heap, graph, i);
          else (void)DrawPlotRecord(PlotRecordAt(plotInfo, i), nullptr, stamp);
          WRestoreClip(&saved);
        }
      }
    }
    // The image holds the plot areas at their panel places: its frame row stays in the window.
    if (opened) {
      (void)IClose(image, &port);
      CopyImage(image, *bounds, *bounds);
    }
  } else if ((flags & kPlotDrawPlots) && image != 0) {
    // The strip image is circular: its columns from the offset on come first.
    const int32 o = g->stripOffset;
    const int16 l = bounds->left, r = bounds->right;
    if (o <= 0 || o >= r - l) {
      CopyImage(image, *bounds, *bounds);
    } else {
      CopyImage(image, Rect{bounds->top, int16(l + o), bounds->bottom, r},
                Rect{bounds->top, l, bounds->bottom, int16(r - o)});
      CopyImage(image, Rect{bounds->top, l, bounds->bottom, int16(l + o)},
                Rect{bounds->top, int16(r - o), bounds->bottom, r});
    }
  } else if (!(flags & kPlotDrawPlots) && useImage) {
    CopyImage(image, *bounds, *bounds);
  }
  // Cursors go on top, after the image has been copied over the window. Charts have none drawn
  // here.
  if (!chart) DrawGraphCursors(heap, graph);
  RectInset(bounds, -1, -1);
  return result;
}

// Adds the newly exposed columns to a strip chart's circular image and moves its offset, without
// scrolling any pixels. Window column x is image column x + offset, modulo the width w. The plots'
// pixels must still be in the position from before the shift, so for a shift to the left the new
// points lie right of the window. DrawOnePlot then copies the image out by the same rule.
void DrawStripPixmap(ObjHeap heap, ObjID graph, void* plotInfo, int32 shift, int32 areas) {
  if (areas < 1) {
    DBFailure("plotsupp", __LINE__, "DrawStripPixmap: no plot area");
    return;
  }
  GraphObject* g = PanelObj<GraphObject>(heap, graph);
  const ImageNumber image = ImageNumber(g->image);
  SavedPort port{};
  const bool opened = image != 0 && IOpen(image, &port) == kNoErr;
  int32 o = g->stripOffset;
  const int32 n = PlotRecordCount(plotInfo);
  Rect area{};
  RGBColor background = kWhite;
  int32 w = 0;
  bool wide = false;
  // One round is made even without plots, so that the new columns still get their background and
  // grid.
  for (int32 i = 0; i < std::max(n, 1); ++i) {
    // Plots beyond the last area are drawn into it without erasing again, which would remove the
    // plots drawn there before; area keeps the last rectangle for them.
    const bool erase = i < areas;
    if (erase) {
      area = PlotAreaInterior(heap, graph, i);
      const ObjID part = OFindPart(heap, graph, kContentRectID, i);
      if (part != 0) background = PanelObj<CosmeticObject>(heap, part)->background;
    }
    w = area.right - area.left;
    if (w <= 0) continue;
    WSavedClip saved{};
    WLimitClip(&area, &saved);
    // Clears image columns and redraws their grid. A grid line has one place in the circular image
    // but can reach it from a neighbouring period, so the grid is drawn at three offsets, w apart,
    // and the clip rectangle keeps what belongs.
    auto paint = [&](int32 from, int32 to, int32 gridOffset) {
      Rect c{area.top, int16(std::max<int32>(from, area.left)), area.bottom, int16(std::min<int32>(to, area.right))};
      if (RectIsEmpty(&c)) return;
      (void)DSelectNormPen(background, kWhite);
      (void)DPaintRect(&c);
      // The grid of the window columns the image columns stand for, one period either side.
      for (int32 k = -1; k <= 1; ++k)
        DrawGraphGrids(heap, graph, &c, areas, areas > 1 ? i : -1, int16(gridOffset + k * w));
    };
    const int32 plot = areas > 1 ? i : -1;
    const int32 l = area.left, r = area.right;
    // The plots translated by dx into the image columns [from, to) alone: a point beyond the
    // window's columns would otherwise land on image columns of other window columns.
    auto draw = [&](int32 dx, int32 from, int32 to) {
      Rect c{area.top, int16(std::max<int32>(from, l)), area.bottom, int16(std::min<int32>(to, r))};
      if (RectIsEmpty(&c)) return;
      WSavedClip inner{};
      WLimitClip(&c, &inner);
      DrawPlotsShifted(plotInfo, dx, plot, heap, graph);
      WRestoreClip(&inner);
    };
    if (shift > w || shift < -w) {
      // Nothing of the old image stays: it starts again with the window's columns.
      wide = true;
      if (erase) paint(l, r, 0);
      draw(-shift, l, r);
    } else if (shift != 0) {
      // An offset of 0 is taken as w, so the new columns begin at the right edge and wrap to the
      // left one; the first paint and draw are then empty for a positive shift.
      const int32 oo = o == 0 ? w : o;
      if (shift > 0) {
        // The new columns are the image columns [l + oo, l + oo + shift), wrapping at r.
        const int32 from = l + oo, to = from + shift;
        if (erase) {
          paint(from, to, oo + shift - w);
          if (to > r) paint(l, to - w, oo + shift - w);
        }
        // With w = 300, an offset of 250 and a shift of 80, the new window columns 300 to 379 go
        // to image columns 250 to 299 by moving them -50, and the other 30 to columns 0 to 29 by
        // moving them -350. The offset becomes 30.
        draw(oo - w, from, to);
        if (to > r) draw(oo - 2 * w, l, to - w);
      } else {
        // For a shift to the right the new columns lie before the offset. With an offset of 20 and
        // a shift of -50 they are image columns 0 to 19 and 270 to 299, and the offset becomes
        // 270.
        const int32 to = l + oo, from = to + shift;
        if (erase) {
          paint(from, to, oo + shift);
          if (from < l) paint(from + w, r, oo + shift);
        }
        draw(oo, from, to);
        if (from < l) draw(oo + w, from + w, r);
      }
    } else {
      // No shift (the window is not full yet): window column x is image column x + o, modulo w.
      draw(o, l + o, r);
      if (o != 0) draw(o - w, l, l + o);
    }
    WRestoreClip(&saved);
    // With a single area every plot was drawn in this round, so another one would just repeat it.
    if (areas == 1) break;
  }
  if (opened) (void)IClose(image, &port);
  // A wide shift redraws the image in window order: the offset starts again from 0.
  if (wide || w <= 0) {
    o = 0;
  } else {
    o = (shift + o) % w;
    // The remainder keeps the sign of a negative sum, so w is added to bring the offset back to 0
    // up to w - 1.
    if (o < 0) o += w;
  }
  // The graph object is looked up again because drawing may have moved it in the heap since g was
  // read.
  PanelObj<GraphObject>(heap, graph)->stripOffset = o;
}

}  // extern "C"
