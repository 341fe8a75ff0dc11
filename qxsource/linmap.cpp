// Scale map conversions, and the setters of a scale's ends, increment and markers with the
// search for round tick increments. The conversions run for every plotted point: one type
// dispatch per call, the values read in place with the caller's strides, nothing allocated. The
// file is compiled for SSE2 arithmetic so that every step rounds to double as the exact cases
// and the 1e-13 comparisons of the increment search expect.
#include "linmap.h"

#include <cmath>
#include <cstring>

#include "dbgtools.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panelsup.h"
#include "scale.h"
#include "scalesup.h"
#include "stdgraph.h"
#include "support.h"

namespace {

// A copy of the map's fields the conversions read; false when the map lies outside the data space.
struct MapView {
  double first, last;
  int32 firstPx, lastPx;
  bool log;
};

// Fails, leaving *v untouched, when the heap has no data space or the map would not fit whole at
// off. Callers then leave their output as it was.
bool ReadMap(ObjHeap heap, uInt32 off, MapView* v) {
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr) return false;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  // The size is compared first because the subtraction is unsigned: with a block smaller than a
  // ScaleMap it would wrap and let a bad offset through.
  if (size < sizeof(ScaleMap) || off > size - sizeof(ScaleMap)) return false;
  ScaleMap m;
  // Copying the map out means off need not be aligned, and no pointer into the block is kept while
  // the points are converted.
  std::memcpy(&m, *ds + off, sizeof m);
  *v = MapView{m.firstValue, m.lastValue, m.firstPixel, m.lastPixel, m.kind != 0};
  return true;
}

enum class Kind { kI8, kI16, kI32, kU8, kU16, kU32, kF32, kF64, kExt, kBad };

Kind KindOf(int32 code) {
  // Bit 0x10 is ignored, so 17 selects the same type as 1 and 26 the same as 10. A code outside
  // the list gives kBad, which the callers test before touching data.
  switch (code & ~0x10) {
    case 1: return Kind::kI8;
    case 2: return Kind::kI16;
    case 3: return Kind::kI32;
    case 5: return Kind::kU8;
    case 6: return Kind::kU16;
    case 7: return Kind::kU32;
    case 9: return Kind::kF32;
    case 10: return Kind::kF64;
    case 11: return Kind::kExt;
    default: return Kind::kBad;
  }
}

template <typename T> double Load(const uInt8* p) {
  T v;
  // The caller's strides may put a value at any address, so it is copied rather than read through
  // a typed pointer.
  std::memcpy(&v, p, sizeof v);
  return double(v);
}

double ReadExtValue(const uInt8* p) {
  double d;
  NumConvert(11, p, 10, &d);
  return d;
}

// Rounds to the nearest pixel with halves going away from zero: 2.5 gives 3 and -2.5 gives -3. NaN
// must be tested first since it fails both limit comparisons, and the limits must come before the
// cast, which is undefined for a double outside int16.
int16 PixelOf(double p) {
  if (std::isnan(p)) return kScalePixelNone;
  if (p > kScalePixelMax) return kScalePixelMax;
  if (p < -kScalePixelMax) return -kScalePixelMax;
  return int16(p > 0 ? std::trunc(p + 0.5) : std::trunc(p - 0.5));
}

// On a logarithmic map lo and factor are already in log10 units, so only the value itself is left
// to convert. Both strides count bytes, and a stride of 0 stays on the same element.
template <typename Loader>
void ToPixels(const MapView& m, double lo, double factor, Loader load, const uInt8* src, int32 srcStride, int32 count,
              uInt8* dst, int32 dstStride) {
  for (int32 i = 0; i < count; ++i, src += srcStride, dst += dstStride) {
    double x = load(src);
    // A value of 0 or less has no logarithm and becomes minus infinity, which PixelOf holds at one
    // of its limits; the sign of factor decides which. NaN also fails x > 0 and goes the same way.
    if (m.log) x = x > 0 ? std::log10(x) : -HUGE_VAL;
    const int16 px = PixelOf((x - lo) * factor + double(m.firstPx));
    std::memcpy(dst, &px, 2);
  }
}

// Saturates instead of wrapping: 300 stored as uInt8 becomes 255 and -5 becomes 0. NaN is stored
// as 0. The limits are checked before rounding so that the narrowing cast only sees values inside
// them.
template <typename T> void StoreInt(double x, double lo, double hi, uInt8* p) {
  T v;
  if (std::isnan(x)) v = 0;
  else if (x >= hi) v = T(hi);
  else if (x <= lo) v = T(lo);
  else v = T(RoundToInt64(x));
  std::memcpy(p, &v, sizeof v);
}

void Store(Kind k, double x, uInt8* p) {
  switch (k) {
    case Kind::kI8: StoreInt<int8>(x, -128, 127, p); break;
    case Kind::kI16: StoreInt<int16>(x, -32768, 32767, p); break;
    case Kind::kI32: StoreInt<int32>(x, -2147483648.0, 2147483647.0, p); break;
    case Kind::kU8: StoreInt<uInt8>(x, 0, 255, p); break;
    case Kind::kU16: StoreInt<uInt16>(x, 0, 65535, p); break;
    case Kind::kU32: {
      // The upper limit is checked before rounding, so 4294967295 and everything above it,
      // infinity included, store the largest uInt32.
      uInt32 v = std::isnan(x) ? 0 : x >= 4294967295.0 ? 0xFFFFFFFFu : RoundToUInt32(x);
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::kF32: {
      float v = float(x);
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::kF64: std::memcpy(p, &x, 8); break;
    case Kind::kExt: NumConvert(10, &x, 11, p); break;
    case Kind::kBad: break;
  }
}

}  // namespace

extern "C" {

// The destination stays unwritten when the type is bad, count is not positive or the map cannot be
// read. Only the bad type is reported.
void MapValuesToPixels(ObjHeap heap, uInt32 mapOffset, int32 typeCode, const void* src, int32 srcStride, int32 count,
                       void* dst, int32 dstStride) {
  const Kind k = KindOf(typeCode);
  if (k == Kind::kBad) {
    (void)MG_FAILURE("MapValuesToPixels: not a scale's numeric type");
    return;
  }
  MapView m;
  if (count <= 0 || !ReadMap(heap, mapOffset, &m)) return;
  const double span = double(m.lastPx - m.firstPx);
  const double lo = m.log ? std::log10(m.first) : m.first;
  const double range = (m.log ? std::log10(m.last) : m.last) - lo;
  // Pixels per unit, or per decade on a logarithmic map: ends 1 and 1000 over pixels 0 to 300 give
  // 300 / 3 = 100, so the value 10 lands on pixel 100. With equal ends the factor is not finite; a
  // value on the end then comes out as NaN and gets kScalePixelNone.
  const double factor = span / range;
  auto s = static_cast<const uInt8*>(src);
  auto d = static_cast<uInt8*>(dst);
  switch (k) {
    case Kind::kI8: ToPixels(m, lo, factor, &Load<int8>, s, srcStride, count, d, dstStride); break;
    case Kind::kI16: ToPixels(m, lo, factor, &Load<int16>, s, srcStride, count, d, dstStride); break;
    case Kind::kI32: ToPixels(m, lo, factor, &Load<int32>, s, srcStride, count, d, dstStride); break;
    case Kind::kU8: ToPixels(m, lo, factor, &Load<uInt8>, s, srcStride, count, d, dstStride); break;
    case Kind::kU16: ToPixels(m, lo, factor, &Load<uInt16>, s, srcStride, count, d, dstStride); break;
    case Kind::kU32: ToPixels(m, lo, factor, &Load<uInt32>, s, srcStride, count, d, dstStride); break;
    case Kind::kF32: ToPixels(m, lo, factor, &Load<float>, s, srcStride, count, d, dstStride); break;
    case Kind::kF64: ToPixels(m, lo, factor, &Load<double>, s, srcStride, count, d, dstStride); break;
    case Kind::kExt: ToPixels(m, lo, factor, &ReadExtValue, s, srcStride, count, d, dstStride); break;
    case Kind::kBad: break;
  }
}

// The inverse of MapValuesToPixels, with the same silent return on an unreadable map. src is an
// int16 pointer, so srcStride counts pixels, whereas dstStride counts bytes.
void MapPixelsToValues(ObjHeap heap, uInt32 mapOffset, int32 typeCode, const int16* src, int32 srcStride, int32 count,
                       void* dst, int32 dstStride) {
  const Kind k = KindOf(typeCode);
  if (k == Kind::kBad) {
    (void)MG_FAILURE("MapPixelsToValues: not a scale's numeric type");
    return;
  }
  MapView m;
  if (count <= 0 || !ReadMap(heap, mapOffset, &m)) return;
  const double lo = m.log ? std::log10(m.first) : m.first;
  const double hi = m.log ? std::log10(m.last) : m.last;
  const double factor = (hi - lo) / double(m.lastPx - m.firstPx);
  auto d = static_cast<uInt8*>(dst);
  for (int32 i = 0; i < count; ++i, src += srcStride, d += dstStride) {
    int16 p;
    std::memcpy(&p, src, 2);
    double x;
    // The two end pixels are matched exactly so that they give the end values without rounding
    // error. When both ends share one pixel the first end wins, and the infinite factor is not
    // used for it.
    if (p == m.firstPx) x = lo;
    else if (p == m.lastPx) x = hi;
    else x = double(p - m.firstPx) * factor + lo;
    // The ends come back as stored, not through 10 to the power of their logarithm.
    double value = !m.log ? x : p == m.firstPx ? m.first : p == m.lastPx ? m.last : std::pow(10.0, x);
    Store(k, value, d);
  }
}

// Gives a pixel between the map's two end pixels. Starting from *pixel and returning early on a
// bad type or unreadable map leaves the caller's pixel unchanged in those cases.
void MapValueToPixelClamped(ObjHeap heap, uInt32 mapOffset, int32 typeCode, const void* value, int16* pixel) {
  int16 p = *pixel;
  MapValuesToPixels(heap, mapOffset, typeCode, value, 0, 1, &p, 0);
  MapView m;
  if (KindOf(typeCode) == Kind::kBad || !ReadMap(heap, mapOffset, &m)) return;
  // The first pixel may be the larger one, as on an axis that runs upwards, so the two are ordered
  // before clamping.
  const int32 lo = m.firstPx < m.lastPx ? m.firstPx : m.lastPx, hi = m.firstPx < m.lastPx ? m.lastPx : m.firstPx;
  *pixel = int16(p > hi ? hi : p < lo ? lo : p);
}

// The clamped pixel is written back to the caller before it is converted, so pixel and value agree
// afterwards. A bad type skips the clamp and is reported by MapPixelsToValues.
void MapPixelToValueClamped(ObjHeap heap, uInt32 mapOffset, int32 typeCode, int16* pixel, void* value) {
  MapView m;
  if (KindOf(typeCode) != Kind::kBad && ReadMap(heap, mapOffset, &m)) {
    const int32 lo = m.firstPx < m.lastPx ? m.firstPx : m.lastPx, hi = m.firstPx < m.lastPx ? m.lastPx : m.firstPx;
    *pixel = int16(*pixel > hi ? hi : *pixel < lo ? lo : *pixel);
  }
  MapPixelsToValues(heap, mapOffset, typeCode, pixel, 0, 1, value, 0);
}

}  // extern "C"

// ---- Tick increments ----

const double LinStepTable[10][8] = {
    {1, 2, 2.5, 5, 10, 20, 25, 50},                                                 // decimal
    {1, 2, 4, 8, 16, 32, 40, 48},                                                   // hexadecimal
    {1, 2, 4, 8, 16, 24, 32, 40},                                                   // octal
    {1, 2, 4, 6, 8, 16, 24, 32},                                                    // binary
    {1, 2, 3, 5, 10, 15, 20, 30},                                                   // seconds
    {60, 120, 180, 300, 600, 900, 1200, 1800},                                      // minutes
    {3600, 7200, 10800, 14400, 21600, 43200, 43200, 43200},                         // hours
    {86400, 172800, 259200, 432000, 604800, 864000, 1296000, 1296000},              // days
    {2592000, 5184000, 7776000, 10368000, 15552000, 31536000, 31536000, 31536000},  // 30-day months
    {1, 2, 2.5, 5, 10, 20, 25, 50},                                                 // decimal of a time power
};

// Candidate ratios between neighbouring ticks, by stage; PickLogStep multiplies them by a power of
// the base. Rows 0 to 3 follow the bases FormatBaseStage returns, and rows 4 to 6 serve relative
// times. Row 6 is plain decimal because its multiplier already contains 3600.
const double LogStepTable[7][3] = {
    {1, 10, 100}, {1, 16, 256}, {1, 8, 64}, {1, 2, 4}, {1, 60, 3600}, {60, 3600, 216000}, {1, 10, 100},
};

namespace {

constexpr double kSnap = 1e-13;
constexpr double kSecondsPerHour = 3600, kSecondsPerYear = 31536000;

bool RelativeTimeCode(int32 code) { return code >= 200 && code <= 299; }
bool AbsoluteTimeCode(int32 code) { return code >= 512 && code <= 1536; }

// A step that fits the range exactly: an integer when it lies within 1e-13 of one.
double SnapStep(double step) {
  DbgPrintf("tst %{fD}f", &step);
  // Steps that do not fit an int32 are returned as they are, since the cast below would be
  // undefined for them. The negated test catches NaN too.
  if (step < kSnap || !(step < 2147483648.0)) return step;
  const double t = double(int32(step));
  return std::fabs(t - step) < kSnap ? t : step;
}

}  // namespace

extern "C" {

// The logarithm of b to the base a: LogOfBase(10, 1000) is 3.
double LogOfBase(double a, double b) { return std::log10(b) / std::log10(a); }

// Works by repeated multiplication or division, so small whole powers stay exact where they can
// be. The cost grows with k; the callers in this file hold it within 1100 either way.
double IntPower(double x, int32 k) {
  double r = 1.0;
  if (k >= 0) {
    for (int32 i = 0; i < k; ++i) r *= x;
  } else {
    for (int32 i = 0; i < -int64(k); ++i) r /= x;
  }
  return r;
}

// Finds the largest power of base not above step, then raises it where needed. With d of 0 or more
// the exponent is at least -d: a step of 0.003 with d = 2 gives 0.01, not 0.001. A negative d sets
// no such limit.
double PowerStepBelow(double base, double step, double reference, int32 d, int32* exponent) {
  double e = std::floor(LogOfBase(base, step));
  if (d >= 0 && e < -d) e = -d;
  const double eref = reference == 0 ? e : std::floor(LogOfBase(base, std::fabs(reference)));
  // Keeps the power within 14 places of the reference's own, near the precision of a double, so
  // that ticks next to a large end remain distinct. For a reference of 1e6 the exponent cannot go
  // below 6 - 14 = -8.
  if (e - eref < -14) e = eref - 14;
  // An exponent far outside any double's range (a step of 0 or not finite) is held at the range.
  const int32 k = std::isfinite(e) ? int32(std::fmax(-1100.0, std::fmin(1100.0, e))) : 0;
  const double r = IntPower(base, k);
  // A power such as 10 to the -1100 underflows to 0, and every candidate step built on it would
  // then be 0.
  if (r == 0) (void)MG_FAILURE("PowerStepBelow: the power is 0");
  if (exponent != nullptr) *exponent = k;
  return r;
}

// Tries a row's steps in rising order and takes the first that divides the range into fewer than n
// whole parts; failing that, the smallest step whose rounded count is below n; failing that, 0. A
// range of 12 with n = 5 and r = 1 rejects 1, 2 and 2.5, notes 5 (2.4 rounds to 2 parts), finds no
// exact fit and returns 5.
double PickLinStep(int32 stage, double r, double range, int32 n, int32 fineAllowed) {
  double best = 0;
  for (int32 i = 0; i < 8; ++i) {
    // In the decimal rows entry 2 is 2.5, which needs one more digit than 1, 2 and 5. The callers
    // turn it off only for those rows.
    if (i == 2 && !fineAllowed) continue;
    const double step = LinStepTable[stage][i] * r;
    const double count = std::floor(range / step + 0.5);
    // Written as a negation so that a NaN count is rejected as well.
    if (!(count < n)) continue;
    if (NearlyEqual(step * count, range)) return SnapStep(step);
    if (best == 0) best = step;
  }
  return best;
}

// Works on the logarithm of the ratio between the ends, which the caller gets back for
// PickLogStep. A ratio of 1e6 with base 10 and n = 4 gives 6 / 3 = 2, so the result is 100. n must
// be above 1; ChooseLogIncr returns earlier for n up to 2.
double LogPowerStep(double base, double ratio, int32 n, double* logarithm) {
  const double L = LogOfBase(base, ratio);
  if (logarithm != nullptr) *logarithm = L;
  const double e = std::floor(L / (n - 1));
  return IntPower(base, std::isfinite(e) ? int32(std::fmax(-1100.0, std::fmin(1100.0, e))) : 0);
}

// The counterpart of PickLinStep for ratios, comparing logarithms in place of lengths. For ends 1
// and 1000 with n = 5 the power is 1: the ratio 1 is rejected, and 10 gives 3 parts, an exact fit.
double PickLogStep(int32 stage, double r, double base, double logarithm, int32 n) {
  double best = 0;
  for (int32 i = 0; i < 3; ++i) {
    const double m = LogStepTable[stage][i] * r;
    const double s = LogOfBase(base, m);
    // A ratio of 1 has logarithm 0 and would never leave the first tick, so its count is set to n
    // and the next line rejects it.
    const double count = s == 0 ? double(n) : std::floor(logarithm / s + 0.5);
    if (!(count < n)) continue;
    if (NearlyEqual(count * s, logarithm)) return SnapStep(m);
    if (best == 0) best = m;
  }
  return best;
}

// Returns the base for the powers and sets the table row that goes with it. Codes other than hex,
// octal and binary are treated as decimal.
double FormatBaseStage(int32 code, int32* stage) {
  switch (code) {
    case kFmtHex: *stage = 1; return 16;
    case kFmtOct: *stage = 2; return 8;
    case kFmtBin: *stage = 3; return 2;
    default: *stage = 0; return 10;
  }
}

// Picks the finest table row a time format may use. A relative time with d = 0 starts at whole
// seconds and otherwise at decimal fractions; an absolute time starts at days, decimals, seconds
// or minutes according to its flag bits.
int32 FormatStartStage(int32 code, int32 d) {
  if (RelativeTimeCode(code)) return d == 0 ? 4 : 0;
  const int32 f = code - 512;
  if ((f & 0x4) == 0) return 7;
  if ((f & 0x3) != 0) return 0;
  return (f & 0x10) != 0 ? 4 : 5;
}

double ChooseNiceIncr(double a, double b, int32 n, int16 d, int32 code) {
  if (!(b > a)) (void)MG_FAILURE("ChooseNiceIncr: the upper end is not above the lower");
  const double range = b - a;
  // Two ticks or fewer leave one interval at most, so the whole range is the step. This also keeps
  // n - 1 from being 0 below.
  if (n <= 2) return range;
  const double step0 = range / (n - 1);
  if (RelativeTimeCode(code) || AbsoluteTimeCode(code)) {
    const int32 last = AbsoluteTimeCode(code) ? 9 : 6;
    double best = 0;
    // Each stage offers its best step and the smallest one found is kept. After the decimal stage
    // the search jumps to minutes, since the decimal row already reaches 50 seconds.
    for (int32 stage = FormatStartStage(code, d); stage <= last;) {
      double r = 1;
      int32 e = 0;
      const int32 at = stage;
      if (stage == 0) {
        // The power is held at 1 so that the decimal row stays at or below 50 seconds; longer
        // steps come from the minute and later rows, which are not multiples of ten.
        r = std::fmin(PowerStepBelow(10, step0, b, d, &e), 1.0);
      } else if (stage == 6 && RelativeTimeCode(code)) {
        r = PowerStepBelow(kSecondsPerHour, step0, b, 0, nullptr);
        // Relative times use decimal multiples of a power of 3600 here in place of the hours row.
        // Moving stage to 9 selects that row and also ends the loop, as the next stage is past
        // last.
        stage = 9;
      } else if (stage == 9) {
        r = PowerStepBelow(kSecondsPerYear, step0, b, 0, nullptr);
      }
      // Once the power has used up all d digits, 2.5 times it would need another: with d = 2 and a
      // power of 0.01, 0.025 cannot be shown. Only the decimal stage is limited this way.
      const bool fine = !(at == 0 && d >= 0 && -e >= d);
      const double c = PickLinStep(stage, r, range, n, fine);
      if (c != 0 && (best == 0 || c < best)) best = c;
      stage = stage == 0 ? 5 : stage + 1;
    }
    return best != 0 ? best : range;
  }
  int32 stage;
  const double base = FormatBaseStage(code, &stage);
  int32 e = 0;
  const double r = PowerStepBelow(base, step0, b, d, &e);
  const bool fine = !(base == 10 && d >= 0 && -e >= d);
  const double c = PickLinStep(stage, r, range, n, fine);
  return c != 0 ? c : range;
}

double CalcNiceIncr(double a, double b, int32 n, int16 d, int32 code) {
  if (b < a) std::swap(a, b);
  double r = ChooseNiceIncr(a, b, n, d, code);
  // A step too small to change a when added would leave every tick in one place. Near 1e17
  // neighbouring doubles are 16 apart, so a step of 5 is lost and the whole range is used.
  if (r + a == a) r = b - a;
  return r;
}

// Returns a ratio between ticks, not a difference. Both ends must be positive, which LogIncrement
// checks before calling.
double ChooseLogIncr(double lo, double hi, int32 n, int32 code) {
  if (hi < lo) std::swap(lo, hi);
  if (!(hi > lo)) (void)MG_FAILURE("ChooseLogIncr: the upper end is not above the lower");
  const double ratio = hi / lo;
  if (n <= 2) return ratio;
  if (RelativeTimeCode(code)) {
    double best = 0;
    // The stages run 0, 4, 5, 6, or start at 4 when the format shows no decimals, and the smallest
    // ratio found is kept.
    for (int32 stage = FormatCodePrecision(code) == 0 ? 4 : 0; stage <= 6;) {
      double base, r = 1, L;
      if (stage == 0) {
        base = 10;
        r = std::fmin(LogPowerStep(10, ratio, n, &L), 1.0);
      } else if (stage == 6) {
        base = kSecondsPerHour;
        r = LogPowerStep(kSecondsPerHour, ratio, n, &L) * kSecondsPerHour;
      } else {
        base = 60;
        L = LogOfBase(60, ratio);
      }
      const double c = PickLogStep(stage, r, base, L, n);
      if (c != 0 && (best == 0 || c < best)) best = c;
      stage = stage == 0 ? 4 : stage + 1;
    }
    return best != 0 ? best : ratio;
  }
  int32 stage;
  const double base = FormatBaseStage(code, &stage);
  double L;
  const double r = LogPowerStep(base, ratio, n, &L);
  const double c = PickLogStep(stage, r, base, L, n);
  return c != 0 ? c : ratio;
}

}  // extern "C"

// ---- Scale ends, increments and markers ----

namespace {

// The values of which: 0 sets the maximum, 1 the minimum and -2 asks for a new automatic
// increment. From 2 up it names a marker, whose position sets the spacing.
constexpr int32 kWhichMax = 0, kWhichMin = 1, kWhichIncrement = -2, kWhichFirstMarker = 2;
constexpr uInt32 kScaleEndMarkers = 0x40000;
constexpr int32 kStartSteps = 11;

ScaleObject* ScaleOf(ObjHeap heap, ObjID scale) { return PanelObj<ScaleObject>(heap, scale); }
int32 ScaleFormat(ObjHeap heap, ObjID scale) { return ScaleOf(heap, scale)->words36[7]; }

void Ends(const ScaleMap* m, double* lo, double* hi) {
  *lo = std::fmin(m->firstValue, m->lastValue);
  *hi = std::fmax(m->firstValue, m->lastValue);
}

// Writes lo and hi back in the map's own orientation (decided before the call); true when an end
// changed.
bool PutEnds(ScaleMap* m, bool ascending, double lo, double hi) {
  const double first = ascending ? lo : hi, last = ascending ? hi : lo;
  if (first == m->firstValue && last == m->lastValue) return false;
  m->firstValue = first;
  m->lastValue = last;
  return true;
}

// LinIncrement and PlaceStart divide by the multiplier, so it must not be 0 by the time they run.
void RepairMultiplier(ScaleMap* m) {
  if (m->multiplier == 0) {
    DbgPrintf("multiplier is messed up, fixing it");
    m->multiplier = 1.0;
  }
}

// The digit limit the linear search is given: none for exponent and engineering codes.
int16 DigitLimit(int32 code) {
  int32 d = FormatCodePrecision(code);
  // A digit count says nothing about the size of a step in these formats. PowerStepBelow takes -1
  // as no limit.
  if (((code >= 1 && code <= 63) || (code >= 100 && code <= 162)) && d >= 0) d = -1;
  return int16(d);
}

// Stores a new increment when it is a usable one that differs; true when stored.
bool StoreIncrement(ScaleMap* m, double inc) {
  // Rejecting 0 here matters because LinIncrement and LogIncrement return 0 when they find no
  // usable step; the old increment then stays.
  if (!std::isfinite(inc) || !(inc > 0) || inc == m->increment) return false;
  m->increment = inc;
  return true;
}

// The search runs in displayed units, value * multiplier + offset, so that the labels come out
// round, and the result is scaled back to data units. Ends 0 and 5 with multiplier 2 are shown as
// 0 to 10; a displayed step of 2 is stored as 1. A negative multiplier is allowed, hence the
// absolute value.
double LinIncrement(const ScaleMap* m, int32 n, int32 code) {
  double lo, hi;
  Ends(m, &lo, &hi);
  const double a = m->multiplier * lo + m->offset, b = m->multiplier * hi + m->offset;
  if (!std::isfinite(a) || !std::isfinite(b) || !(a != b)) return 0;
  return std::fabs(CalcNiceIncr(a, b, n, DigitLimit(code), code) / m->multiplier);
}

// Ratios are chosen from the data values themselves; multiplier and offset play no part here.
double LogIncrement(const ScaleMap* m, int32 n, int32 code) {
  double lo, hi;
  Ends(m, &lo, &hi);
  if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi)) return 0;
  return ChooseLogIncr(lo, hi, n, code);
}

// The number of markers the handle holds whole, or -1 when its count word runs past it (or is
// negative); 0 for no handle.
int32 MarkerCount(const ScaleMap* m) {
  if (m->markers == nullptr) return 0;
  if (*m->markers == nullptr || DZGetHandleSize(m->markers) < 4) return -1;
  int32 n;
  std::memcpy(&n, *m->markers, 4);
  const int32 room = (DZGetHandleSize(m->markers) - 4) / int32(sizeof(ScaleMarker));
  return n < 0 || n > room ? -1 : n;
}

// Why a stored map cannot be set, or null when it can.
const char* CorruptMap(const ScaleMap* m) {
  if (m->kind != 0 && m->kind != 1) return "the map's kind is neither linear nor logarithmic";
  if (!std::isfinite(m->firstValue) || !std::isfinite(m->lastValue)) return "an end is not finite";
  if (m->firstValue == m->lastValue) return "the two ends are equal";
  if (!std::isfinite(m->increment) || m->increment == 0) return "the increment is 0 or not finite";
  if (!std::isfinite(m->multiplier) || !std::isfinite(m->offset)) return "the multiplier or offset is not finite";
  if (MarkerCount(m) < 0) return "the marker count runs past its array";
  return nullptr;
}

// Puts the first tick on the lowest multiple of the increment, in displayed units, that is not
// below the minimum. With minimum 3 and increment 5 the floor gives 0, and one step up gives 5.
// The increment must be final and not 0.
void PlaceStart(ObjHeap heap, ObjID scale, ScaleMap* m, bool rotary) {
  double lo, hi;
  Ends(m, &lo, &hi);
  const double A = m->multiplier * lo + m->offset, I = m->multiplier * m->increment;
  m->start = (std::floor(A / I) * I - m->offset) / m->multiplier;
  for (int32 k = 0; m->start < lo; ++k) {
    // An increment too small to move start would loop for ever, so after 11 steps the minimum
    // itself becomes the start.
    if (k == kStartSteps) {
      DbgPrintf("really bad start");
      m->start = lo;
      break;
    }
    m->start += m->increment;
  }
  // Comes last because CalcScaleFineStep reads start and increment back from the scale's map.
  m->fineStep = CalcScaleFineStep(heap, scale, rotary ? 1 : 0);
  if (m->start < lo) (void)MG_FAILURE("SetLinScaleValue: the start lies below the minimum");
}

}  // namespace

extern "C" {

// Picks a round step that divides the first tick interval into parts of about 5 pixels. For 200
// pixels, ends 0 and 10 and increment 2 there are 5 intervals of 40 pixels, so count is 8 + 2 =
// 10, and a decimal search over 0 to 2 gives 0.25. A rotary scale takes a quarter of the increment
// instead.
double CalcScaleFineStep(ObjHeap heap, ObjID scale, int32 rotary) {
  const ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0.5;
  if (rotary) return m->increment * 0.25;
  double lo, hi;
  Ends(m, &lo, &hi);
  const int32 pixels = std::abs(int32(m->lastPixel) - int32(m->firstPixel));
  if (m->kind > 1) (void)MG_FAILURE("CalcScaleFineStep: the map's kind is neither linear nor logarithmic");
  // The number of whole increments in the range; one under half an increment still counts one.
  const double q = m->kind == 0 ? (hi - lo) / m->increment : std::fabs(std::log10(hi / lo) / std::log10(m->increment));
  const double x = m->kind == 0 ? m->start + m->increment : m->start * m->increment;
  int64 k = std::isfinite(q) ? RoundToInt64(q) : 1;
  if (k < 1) k = 1;
  // The 2 is added because the search only accepts steps that give fewer parts than the count it
  // is passed.
  int64 count = RoundToInt64(double(pixels) / (5.0 * double(k))) + 2;
  if (count < 0) count = 0;
  if (m->kind != 0 && count > 15) count = 15;
  const double a = m->multiplier * m->start + m->offset, b = m->multiplier * x + m->offset;
  if (!std::isfinite(a) || !std::isfinite(b) || a == b) {
    DbgPrintf("CalcScaleFineStep: no first tick interval (start %{fD}f)", &m->start);
    return std::fabs(m->increment);
  }
  // The cap keeps the count within int32 for the cast, and the division turns the displayed step
  // back into data units.
  return std::fabs(CalcNiceIncr(a, b, int32(std::min<int64>(count, 1 << 20)), -1, ScaleFormat(heap, scale)) /
                   m->multiplier);
}

// Changes m and returns which part changed, or 0. value is in data units, and an n below 2 means
// the scale's own label capacity is used.
uInt32 SetLinScaleValue(ObjHeap heap, ObjID scale, ScaleMap* m, int32 which, double value, int32 n) {
  const bool rotary = (ObjHdr(heap, scale)->flags & kScaleRotary) != 0;
  const bool own = n < 2;
  if (own) n = GetScaleLabelCapacity(heap, scale, rotary ? 1 : 0);
  double lo, hi;
  Ends(m, &lo, &hi);
  RepairMultiplier(m);
  const int32 code = ScaleFormat(heap, scale);
  uInt32 result = 0;
  if (which == kWhichIncrement) {
    if (StoreIncrement(m, LinIncrement(m, n, code))) result = kScaleIncrChanged;
  } else if (which == kWhichMin || which == kWhichMax) {
    if (which == kWhichMin) {
      // Setting the minimum onto the maximum would empty the range, so the old minimum takes the
      // other end. On a scale from 0 to 10, a minimum of 10 leaves the ends at 10 and 0, which
      // reverses it.
      if (NearlyEqual(value, hi)) hi = lo;
      lo = value;
    } else {
      if (NearlyEqual(value, lo)) lo = hi;
      hi = value;
    }
    if (PutEnds(m, m->lastValue > m->firstValue, lo, hi)) {
      result = kScaleEndChanged;
      (void)StoreIncrement(m, LinIncrement(m, n, code));
      // The capacity is asked for again because the new ends and increment may alter it. One more
      // pass is made at most, and none when the caller gave n.
      if (own) {
        const int32 n2 = GetScaleLabelCapacity(heap, scale, rotary ? 1 : 0);
        if (n2 != n) (void)StoreIncrement(m, LinIncrement(m, n2, code));
      }
    }
  } else {
    // Any other which is a marker dragged to value: its distance from the minimum becomes the
    // increment, provided it lies in the range and gives fewer than n intervals. On 0 to 10 a
    // marker at 2 gives 5 intervals.
    const double step = value - lo;
    if (value <= hi && step > 0 && (hi - lo) / step < n) {
      m->increment = step;
      result = kScaleIncrChanged;
    } else {
      DbgPrintf("Invalid Increment %{fD}f &&&&&&&&&&&&&", &step);
    }
  }
  // An increment request places the start again even if the increment stayed the same, so start
  // and fine step always match the map after it.
  if (result != 0 || which == kWhichIncrement) PlaceStart(heap, scale, m, rotary);
  return result;
}

uInt32 SetLogScaleValue(ObjHeap heap, ObjID scale, ScaleMap* m, int32 which, double value, int32 n) {
  // A logarithmic scale cannot hold 0 or a negative value. An increment request ignores value, so
  // it is let through.
  if (value <= 0 && which != kWhichIncrement) return 0;
  const bool rotary = (ObjHdr(heap, scale)->flags & kScaleRotary) != 0;
  const bool ascending = m->lastValue > m->firstValue;
  double lo, hi;
  Ends(m, &lo, &hi);
  // Ends that are not positive are replaced before any logarithm is taken: the minimum becomes a
  // thousandth of the maximum, so a maximum of 100 gives 0.1. This repair alone does not count as
  // a change in the result.
  if (lo <= 0) {
    if (hi <= 0) hi = 10;
    lo = hi * 0.001;
    (void)PutEnds(m, ascending, lo, hi);
  }
  if (m->start <= 0) m->start = m->firstValue;
  if (n < 2) n = GetScaleLabelCapacity(heap, scale, rotary ? 1 : 0);
  const int32 code = ScaleFormat(heap, scale);
  uInt32 result = 0;
  if (which == kWhichIncrement) {
    RepairMultiplier(m);
    if (StoreIncrement(m, LogIncrement(m, n, code))) result = kScaleIncrChanged;
  } else if (which == kWhichMin || which == kWhichMax) {
    if (which == kWhichMin) {
      if (value == hi) hi = lo;
      lo = value;
    } else {
      if (value == lo) lo = hi;
      hi = value;
    }
    if (PutEnds(m, ascending, lo, hi)) {
      result = kScaleEndChanged;
      (void)StoreIncrement(m, LogIncrement(m, n, code));
    }
  } else {
    // The marker's ratio to the minimum becomes the increment: on 1 to 1000 a marker at 10 gives a
    // ratio of 10 and 3 intervals. Requiring value > lo keeps the logarithm of the ratio above 0.
    const double ratio = value / lo;
    if (value <= hi && value > lo && std::log10(hi / lo) / std::log10(ratio) < n) {
      m->increment = ratio;
      result = kScaleIncrChanged;
    } else {
      DbgPrintf("Invalid Log Increment %{fD}f &&&&&&&&&&&&&", &ratio);
    }
  }
  if (result != 0 || which == kWhichIncrement) {
    Ends(m, &lo, &hi);
    // Ticks start at the minimum itself and are not moved to a round power as on a linear scale.
    m->start = lo;
    m->fineStep = CalcScaleFineStep(heap, scale, rotary ? 1 : 0);
  }
  return result;
}

// Takes value in displayed units and returns 0 when nothing was changed or the request was
// refused. *out receives the marker's number after sorting, and in every other case which itself.
uInt32 SetScaleValue(ObjHeap heap, ObjID scale, int32 which, double value, int32* out) {
  if (out != nullptr) *out = which;
  ScaleMap* m = ScaleMapOf(heap, scale);
  if (m == nullptr) {
    DbgPrintf("SetScaleValue: scale %lu has no map", (unsigned long)scale);
    return 0;
  }
  if (const char* why = CorruptMap(m)) {
    DbgPrintf("SetScaleValue: %s", why);
    return 0;
  }
  const ObjID owner = ObjHdr(heap, scale)->owner;
  if (owner != 0 && ObjIDInUse(heap, owner, int32(sizeof(PanelObjHeader))) && OGetData(heap, owner, scale, 0, 0) != 0) {
    // The scale follows another scale: its own map goes back to the linear defaults.
    m = ScaleMapOf(heap, scale);
    if (m == nullptr) return 0;
    // The two ends and their pixels are kept; only the spacing, the conversion and the kind are
    // reset.
    m->start = 0;
    m->increment = 1;
    m->fineStep = 0.5;
    m->multiplier = 1;
    m->offset = 0;
    m->kind = 0;
    return 0;
  }
  if (ClassifyFloat(&value, 10) != 0) {
    (void)OInval(heap, scale, 1);
    return 0;
  }
  m = ScaleMapOf(heap, scale);
  if (m == nullptr) return 0;
  if (which != kWhichIncrement) {
    // A value cannot be turned into data units through a zero multiplier.
    if (m->multiplier == 0) {
      DbgPrintf("SetScaleValue: the multiplier is 0");
      return 0;
    }
    // Undoes the displayed conversion: with multiplier 2 and offset 10, an entered 30 becomes 10.
    // An increment request skips this because it does not use value.
    value = (value - m->offset) / m->multiplier;
    if (!std::isfinite(value)) {
      DbgPrintf("SetScaleValue: the value has no place in data units");
      return 0;
    }
  }
  const uInt32 flags = ObjHdr(heap, scale)->flags;
  // With this flag the markers hold their own positions, so only the marker's value is written and
  // the increment stays. Sorting may give it a new number, which the caller must use from then on.
  if ((flags & kScaleMarkerSpacing) && which >= kWhichFirstMarker) {
    ScaleMarker* mk = GetScaleMarkerData(heap, scale, which);
    if (mk == nullptr) return 0;
    mk->value = value;
    const int32 number = SortNewScaleMarker(m, which);
    if (out != nullptr) *out = number;
    return (flags & kScaleEndMarkers) ? kScaleEndChanged : kScaleIncrChanged;
  }
  // Passing 0 for n makes the setter measure the label capacity itself.
  return m->kind == 0 ? SetLinScaleValue(heap, scale, m, which, value, 0)
                      : SetLogScaleValue(heap, scale, m, which, value, 0);
}

}  // extern "C"
