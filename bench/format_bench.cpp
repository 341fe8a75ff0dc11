// The formatter against snprintf on a mix of integer, floating and string conversions that both
// write byte for byte the same.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "support.h"

namespace {

// The formatter's x is upper-case hexadecimal already; snprintf needs X for the same bytes.
constexpr char kFormat[] = "id=%d count=%5u mask=%x temp=%.3f ratio=%8.2f name=%s tag=%-6s|";
constexpr char kReference[] = "id=%d count=%5u mask=%X temp=%.3f ratio=%8.2f name=%s tag=%-6s|";
constexpr int kValues = 16;

// The fields follow the order of the conversions in both format strings. Their types must also
// match, since variadic arguments are not converted to what a conversion expects.
struct Row {
  int id;
  unsigned count;
  unsigned mask;
  double temp, ratio;
  const char* name;
  const char* tag;
};
Row gRows[kValues];

// FormatCore wants a va_list and an explicit format length, so this wrapper gives it the same call
// shape as snprintf; the terminator is not counted in the length.
int Core(char* dst, int32 cap, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32 n = FormatCore(reinterpret_cast<UPtr>(dst), cap, reinterpret_cast<const uInt8*>(fmt), int32(strlen(fmt)), ap);
  va_end(ap);
  return n;
}

// Fills the rows and formats each one both ways before anything is timed. A single differing byte
// prints both outputs and ends the process, so the two loops are known to do the same work.
void Setup() {
  static const char* names[] = {"alpha", "beta", "gamma", "delta"};
  for (int i = 0; i < kValues; ++i) {
    // The formulas cover both signs: id runs from -50000 and turns positive at row 7, and temp
    // starts at -7.0 and turns positive at row 6.
    gRows[i] = Row{i * 7919 - 50000, unsigned(i * 37), 0xDEAD0000u + unsigned(i), i * 1.2345 - 7.0,
                   1000.0 / (i + 3), names[i % 4],     names[(i + 1) % 4]};
    char a[256], b[256];
    const Row& r = gRows[i];
    int n = Core(a, sizeof a, kFormat, r.id, r.count, r.mask, r.temp, r.ratio, r.name, r.tag);
    int m = snprintf(b, sizeof b, kReference, r.id, r.count, r.mask, r.temp, r.ratio, r.name, r.tag);
    // Lengths are compared first, so memcmp runs only when both outputs have n bytes.
    if (n != m || memcmp(a, b, size_t(n)) != 0) {
      printf("outputs differ:\n  %.*s\n  %.*s\n", n, a, m, b);
      fflush(stdout);
      exit(1);
    }
  }
}

void Project(int64_t iterations) {
  // The static initialiser runs Setup on the first call only; the comma expression just gives it a
  // value to store.
  static bool ready = (Setup(), true);
  (void)ready;
  char buf[256];
  for (int64_t k = 0; k < iterations; ++k) {
    const Row& r = gRows[k % kValues];
    Core(buf, sizeof buf, kFormat, r.id, r.count, r.mask, r.temp, r.ratio, r.name, r.tag);
    bench::Sink(buf);
  }
}

// Does not call Setup itself, so it needs Project to have run first and filled gRows.
void Reference(int64_t iterations) {
  char buf[256];
  for (int64_t k = 0; k < iterations; ++k) {
    const Row& r = gRows[k % kValues];
    snprintf(buf, sizeof buf, kReference, r.id, r.count, r.mask, r.temp, r.ratio, r.name, r.tag);
    bench::Sink(buf);
  }
}

}  // namespace

QX_BENCH_CASE(format_mix, "FormatCore mix vs snprintf", Project, Reference, 200000, 1.5);
