// Memory manager against the host allocator: handle and pointer churn, and growing resizes.
#include <cstdlib>

#include "bench.h"
#include "memory.h"

namespace {

constexpr int32 kSmall = 32;

void HandleNewDispose(int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    Handle h = AZNewHandle(kSmall);
    bench::Sink(h);
    AZDisposeHandle(h);
  }
}

void MallocFree(int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    void* p = malloc(kSmall);
    bench::Sink(p);
    free(p);
  }
}

void PtrNewDispose(int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    Ptr p = AZNewPtr(kSmall);
    bench::Sink(p);
    AZDisposePtr(p);
  }
}

// One block grown 64 bytes at a time to 16 KiB, then released; n counts the resizes.
constexpr int32 kGrowStep = 64;
constexpr int32 kGrowSteps = 256;

void HandleGrow(int64_t n) {
  for (int64_t done = 0; done < n; done += kGrowSteps) {
    Handle h = DZNewHandle(0);
    for (int32 s = 1; s <= kGrowSteps; ++s) (void)DZSetHandleSize(h, s * kGrowStep);
    bench::Sink(*h);
    DZDisposeHandle(h);
  }
}

void ReallocGrow(int64_t n) {
  for (int64_t done = 0; done < n; done += kGrowSteps) {
    void* p = malloc(1);
    for (int32 s = 1; s <= kGrowSteps; ++s) p = realloc(p, size_t(s * kGrowStep));
    bench::Sink(p);
    free(p);
  }
}

}  // namespace

QX_BENCH_CASE(handle_new_dispose, "memory: handle new+dispose / malloc+free", HandleNewDispose, MallocFree, 2000000,
              2.0);
QX_BENCH_CASE(handle_grow, "memory: growing resize / realloc", HandleGrow, ReallocGrow, 256000, 0);
QX_BENCH_CASE(ptr_new_dispose, "memory: pointer new+dispose / malloc+free", PtrNewDispose, MallocFree, 2000000, 1.3);
