// Flattened data against memcpy of the same bytes: an array of 1 000 000 doubles (goal: within
// 3x including the byte swap), an array of 100 000 short strings, and a cluster of mixed scalars.
#include <cstring>
#include <vector>

#include "bench.h"
#include "data.h"
#include "memory.h"

namespace {

// Host-order descriptors: double[*], string[*], {i8, i16, i32, double, single, u16}.
alignas(4) uint8_t kDblArray[] = {14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x0A, 0};
alignas(4) uint8_t kStrArray[] = {14, 0, 0x40, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x30, 0};
alignas(4) uint8_t kMixed[] = {30, 0, 0x50, 0, 6, 0, 4, 0, 1, 0, 4, 0, 2, 0, 4, 0, 3, 0,
                               4, 0, 0x0A, 0, 4, 0, 9, 0, 4, 0, 6, 0};
TypeDescriptor* TD(uint8_t* p) { return reinterpret_cast<TypeDescriptor*>(p); }

struct Fixture {
  Handle dbl = nullptr, strs = nullptr, image = nullptr;
  uint8_t mixed[21] = {1, 2, 0, 3, 0, 0, 0};
  std::vector<uint8_t> src, dst;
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
void UnflattenDoubles(int64_t iters) {
  (void)FlattenToString(F().image, TD(kDblArray), &F().dbl);
  Handle out = nullptr;
  for (int64_t i = 0; i < iters; ++i) (void)UnflattenData(F().image, 4, TD(kDblArray), &out, 8000004);
  (void)DisposeData(TD(kDblArray), &out, &out + 1);
}
void CopyDoubles(int64_t iters) { Copy(iters, 8000004); }

void FlattenStrings(int64_t iters) {
  for (int64_t i = 0; i < iters; ++i) (void)FlattenToString(F().image, TD(kStrArray), &F().strs);
}
void UnflattenStrings(int64_t iters) {
  (void)FlattenToString(F().image, TD(kStrArray), &F().strs);
  Handle out = nullptr;
  for (int64_t i = 0; i < iters; ++i) (void)UnflattenData(F().image, 4, TD(kStrArray), &out, 1200004);
  (void)DisposeData(TD(kStrArray), &out, &out + 1);
}
void CopyStrings(int64_t iters) { Copy(iters, 1200004); }

void FlattenMixed(int64_t iters) {
  uint8_t buf[32];
  for (int64_t i = 0; i < iters; ++i) {
    bench::Sink(FlattenData(buf, TD(kMixed), F().mixed));
  }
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

QX_BENCH_CASE(FlattenDoubles, "flatten 1e6 doubles vs memcpy", FlattenDoubles, CopyDoubles, 20, 3.0);
QX_BENCH_CASE(UnflattenDoubles, "unflatten 1e6 doubles vs memcpy", UnflattenDoubles, CopyDoubles, 20, 3.0);
QX_BENCH_CASE(FlattenStrings, "flatten 1e5 short strings vs memcpy", FlattenStrings, CopyStrings, 20, 0);
QX_BENCH_CASE(UnflattenStrings, "unflatten 1e5 short strings vs memcpy", UnflattenStrings, CopyStrings, 20, 0);
QX_BENCH_CASE(FlattenMixed, "flatten a mixed cluster vs memcpy", FlattenMixed, CopyMixed, 1000000, 0);
QX_BENCH_CASE(UnflattenMixed, "unflatten a mixed cluster vs memcpy", UnflattenMixed, CopyMixed, 1000000, 0);
