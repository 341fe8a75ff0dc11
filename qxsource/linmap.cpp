// Scale map conversions. These run for every plotted point: one type dispatch per call, the
// values read in place with the caller's strides, nothing allocated. The file is compiled for
// SSE2 arithmetic so that every step rounds to double as the exact cases expect.
#include "linmap.h"

#include <cmath>
#include <cstring>

#include "dbgtools.h"
#include "memory.h"
#include "panelsup.h"
#include "scale.h"
#include "support.h"

namespace {

// A copy of the map's fields the conversions read; false when the map lies outside the data space.
struct MapView {
  double first, last;
  int32 firstPx, lastPx;
  bool log;
};

bool ReadMap(ObjHeap heap, uInt32 off, MapView* v) {
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr) return false;
  const uInt32 size = uInt32(DZGetHandleSize(ds));
  if (size < sizeof(ScaleMap) || off > size - sizeof(ScaleMap)) return false;
  ScaleMap m;
  std::memcpy(&m, *ds + off, sizeof m);
  *v = MapView{m.firstValue, m.lastValue, m.firstPixel, m.lastPixel, m.kind != 0};
  return true;
}

enum class Kind { kI8, kI16, kI32, kU8, kU16, kU32, kF32, kF64, kExt, kBad };

Kind KindOf(int32 code) {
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
  std::memcpy(&v, p, sizeof v);
  return double(v);
}

double ReadExtValue(const uInt8* p) {
  double d;
  NumConvert(11, p, 10, &d);
  return d;
}

int16 PixelOf(double p) {
  if (std::isnan(p)) return kScalePixelNone;
  if (p > kScalePixelMax) return kScalePixelMax;
  if (p < -kScalePixelMax) return -kScalePixelMax;
  return int16(p > 0 ? std::trunc(p + 0.5) : std::trunc(p - 0.5));
}

template <typename Loader>
void ToPixels(const MapView& m, double lo, double factor, Loader load, const uInt8* src, int32 srcStride, int32 count,
              uInt8* dst, int32 dstStride) {
  for (int32 i = 0; i < count; ++i, src += srcStride, dst += dstStride) {
    double x = load(src);
    if (m.log) x = x > 0 ? std::log10(x) : -HUGE_VAL;
    const int16 px = PixelOf((x - lo) * factor + double(m.firstPx));
    std::memcpy(dst, &px, 2);
  }
}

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
    if (p == m.firstPx) x = lo;
    else if (p == m.lastPx) x = hi;
    else x = double(p - m.firstPx) * factor + lo;
    // The ends come back as stored, not through 10 to the power of their logarithm.
    double value = !m.log ? x : p == m.firstPx ? m.first : p == m.lastPx ? m.last : std::pow(10.0, x);
    Store(k, value, d);
  }
}

void MapValueToPixelClamped(ObjHeap heap, uInt32 mapOffset, int32 typeCode, const void* value, int16* pixel) {
  int16 p = *pixel;
  MapValuesToPixels(heap, mapOffset, typeCode, value, 0, 1, &p, 0);
  MapView m;
  if (KindOf(typeCode) == Kind::kBad || !ReadMap(heap, mapOffset, &m)) return;
  const int32 lo = m.firstPx < m.lastPx ? m.firstPx : m.lastPx, hi = m.firstPx < m.lastPx ? m.lastPx : m.firstPx;
  *pixel = int16(p > hi ? hi : p < lo ? lo : p);
}

void MapPixelToValueClamped(ObjHeap heap, uInt32 mapOffset, int32 typeCode, int16* pixel, void* value) {
  MapView m;
  if (KindOf(typeCode) != Kind::kBad && ReadMap(heap, mapOffset, &m)) {
    const int32 lo = m.firstPx < m.lastPx ? m.firstPx : m.lastPx, hi = m.firstPx < m.lastPx ? m.lastPx : m.firstPx;
    *pixel = int16(*pixel > hi ? hi : *pixel < lo ? lo : *pixel);
  }
  MapPixelsToValues(heap, mapOffset, typeCode, pixel, 0, 1, value, 0);
}

}  // extern "C"
