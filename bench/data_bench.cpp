// Flattened data against memcpy of the same bytes: an array of 1 000 000 doubles (goal: within
// 3x including the byte swap), an array of 100 000 short strings, and a cluster of mixed scalars.
// The arrays have a second reference, the cost of the format itself: a plain loop writing the
// same image (byte-swapped values, length-prefixed strings) into a buffer allocated beforehand,
// and for unflattening the loop back into the host form (goals: 1.5x for the doubles, 4x for
// the strings).
#include <cstring>
#include <vector>

#include "bench.h"
#include "data.h"
#include "memory.h"

namespace {

// Host-order descriptors: double[*], string[*], {i8, i16, i32, double, single, u16}.
alignas(4) uint8_t kDblArray[] = {14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x0A, 0};
alignas(4) uint8_t kStrArray[] = {14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x30, 0};
alignas(4) uint8_t kMixed[] = {30, 0, 0x50, 0, 6, 0,    4, 0, 1, 0, 4, 0, 2, 0, 4,
                               0,  3, 0,    4, 0, 0x0A, 0, 4, 0, 9, 0, 4, 0, 6, 0};
TypeDescriptor* TD(uint8_t* p) { return reinterpret_cast<TypeDescriptor*>(p); }

struct Fixture {
  Handle dbl = nullptr, strs = nullptr, image = nullptr;
  uint8_t mixed[21] = {1, 2, 0, 3, 0, 0, 0};
  std::vector<uint8_t> src, dst, host;
  Fixture() {
    const int32 n = 1000000;
    (void)SetArraySize(TD(kDblArray + 10), 1, &dbl, n);
    std::memcpy(*dbl, &n, 4);
    for (int32 i = 0; i < n; ++i) {
      double v = i * 0.5;
      std::memcpy(*dbl + 4 + 8 * i, &v, 8);
    }
    const int32 m = 100000;
    (void)SetArraySize(TD(kStrArray + 10), 1, &strs, m);
    std::memcpy(*strs, &m, 4);
    for (int32 i = 0; i < m; ++i) {
      Handle s = DZNewHandle(12);
      int32 len = 8;
      std::memcpy(*s, &len, 4);
      std::memcpy(*s + 4, "abcdefgh", 8);
      std::memcpy(*strs + 4 + 4 * i, &s, 4);
    }
    image = DZNewHandle(4);
    src.resize(8000004);
    dst.resize(8000004);
    host.resize(8000004);
  }
};
Fixture& F() {
  static Fixture f;
  return f;
}

void Copy(int64_t iters, size_t bytes) {
  for (int64_t i = 0; i < iters; ++i) {
    std::memcpy(F().dst.data(), F().src.data(), bytes);
    bench::Sink(F().dst.data());
  }
}

void FlattenDoubles(int64_t iters) {
  for (int64_t i = 0; i < iters; ++i) (void)FlattenToString(F().image, TD(kDblArray), &F().dbl);
}
// Unflattening reads into data that already holds an array of the size (the warm-up made it), as
// the reference loops write into blocks allocated beforehand.
void UnflattenDoubles(int64_t iters) {
  static Handle image = [] {
    Handle h = DZNewHandle(4);
    (void)FlattenToString(h, TD(kDblArray), &F().dbl);
    return h;
  }();
  static Handle out = nullptr;
  for (int64_t i = 0; i < iters; ++i) (void)UnflattenData(image, 4, TD(kDblArray), &out, 8000004);
}
void CopyDoubles(int64_t iters) { Copy(iters, 8000004); }

void PutBE32(uint8_t* d, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(d, &v, 4);
}
uint32_t GetBE32(const uint8_t* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  return __builtin_bswap32(v);
}

// The count word and each double byte-swapped, from one block into another.
void SwapDoubles(const uint8_t* s, uint8_t* d, int32 n) {
  PutBE32(d, uint32_t(n));
  for (int32 i = 0; i < n; ++i) {
    uint64_t v;
    std::memcpy(&v, s + 4 + 8 * size_t(i), 8);
    v = __builtin_bswap64(v);
    std::memcpy(d + 4 + 8 * size_t(i), &v, 8);
  }
}
void SwapLoopFlattenDoubles(int64_t iters) {
  for (int64_t i = 0; i < iters; ++i) {
    SwapDoubles(reinterpret_cast<const uint8_t*>(*F().dbl), F().dst.data(), 1000000);
    bench::Sink(F().dst.data());
  }
}
void SwapLoopUnflattenDoubles(int64_t iters) {
  SwapDoubles(reinterpret_cast<const uint8_t*>(*F().dbl), F().src.data(), 1000000);
  for (int64_t i = 0; i < iters; ++i) {
    SwapDoubles(F().src.data(), F().host.data(), int32(GetBE32(F().src.data())));
    bench::Sink(F().host.data());
  }
}

void FlattenStrings(int64_t iters) {
  for (int64_t i = 0; i < iters; ++i) (void)FlattenToString(F().image, TD(kStrArray), &F().strs);
}
void UnflattenStrings(int64_t iters) {
  static Handle image = [] {
    Handle h = DZNewHandle(4);
    (void)FlattenToString(h, TD(kStrArray), &F().strs);
    return h;
  }();
  static Handle out = nullptr;
  for (int64_t i = 0; i < iters; ++i) (void)UnflattenData(image, 4, TD(kStrArray), &out, 1200004);
}
void CopyStrings(int64_t iters) { Copy(iters, 1200004); }

// The image of the strings written from their handles: the count, then each length and its bytes.
void LoopFlattenStrings(int64_t iters) {
  for (int64_t k = 0; k < iters; ++k) {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(*F().strs);
    int32 n;
    std::memcpy(&n, a, 4);
    uint8_t* d = F().dst.data();
    PutBE32(d, uint32_t(n));
    d += 4;
    for (int32 i = 0; i < n; ++i) {
      Handle s;
      std::memcpy(&s, a + 4 + 4 * size_t(i), 4);
      int32 len;
      std::memcpy(&len, *s, 4);
      PutBE32(d, uint32_t(len));
      std::memcpy(d + 4, *s + 4, size_t(len));
      d += 4 + len;
    }
    bench::Sink(F().dst.data());
  }
}
// The image read back: each length-prefixed string into a host-order length and its bytes, in
// blocks laid out beforehand as the strings' handles are.
void LoopUnflattenStrings(int64_t iters) {
  LoopFlattenStrings(1);
  for (int64_t k = 0; k < iters; ++k) {
    const uint8_t* s = F().dst.data();
    int32 n = int32(GetBE32(s));
    s += 4;
    uint8_t* d = F().host.data();
    for (int32 i = 0; i < n; ++i) {
      int32 len = int32(GetBE32(s));
      std::memcpy(d, &len, 4);
      std::memcpy(d + 4, s + 4, size_t(len));
      s += 4 + len;
      d += 16;
    }
    bench::Sink(F().host.data());
  }
}

void FlattenMixed(int64_t iters) {
  uint8_t buf[32];
  for (int64_t i = 0; i < iters; ++i) { bench::Sink(FlattenData(buf, TD(kMixed), F().mixed)); }
}
void UnflattenMixed(int64_t iters) {
  (void)FlattenToString(F().image, TD(kMixed), F().mixed);
  uint8_t out[21];
  for (int64_t i = 0; i < iters; ++i) {
    (void)UnflattenData(F().image, 4, TD(kMixed), out, 21);
    bench::Sink(out);
  }
}
void CopyMixed(int64_t iters) {
  uint8_t out[21];
  for (int64_t i = 0; i < iters; ++i) {
    std::memcpy(out, F().mixed, 21);
    bench::Sink(out);
  }
}

}  // namespace

QX_BENCH_CASE(FlattenDoubles, "flatten 1e6 doubles vs memcpy", FlattenDoubles, CopyDoubles, 20, 3.0,
              "vs a byte-swap loop", SwapLoopFlattenDoubles, 1.5);
QX_BENCH_CASE(UnflattenDoubles, "unflatten 1e6 doubles vs memcpy", UnflattenDoubles, CopyDoubles, 20, 3.0,
              "vs a byte-swap loop", SwapLoopUnflattenDoubles, 1.5);
QX_BENCH_CASE(FlattenStrings, "flatten 1e5 short strings vs memcpy", FlattenStrings, CopyStrings, 20, 0,
              "vs a length-prefix loop", LoopFlattenStrings, 4.0);
QX_BENCH_CASE(UnflattenStrings, "unflatten 1e5 short strings vs memcpy", UnflattenStrings, CopyStrings, 20, 0,
              "vs a length-prefix loop", LoopUnflattenStrings, 4.0);
QX_BENCH_CASE(FlattenMixed, "flatten a mixed cluster vs memcpy", FlattenMixed, CopyMixed, 1000000, 0);
QX_BENCH_CASE(UnflattenMixed, "unflatten a mixed cluster vs memcpy", UnflattenMixed, CopyMixed, 1000000, 0);
