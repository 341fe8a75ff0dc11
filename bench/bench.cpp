// Benchmark runner: times every registered case with QueryPerformanceCounter.
#include "bench.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {
namespace {
std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}

double Seconds(Body body, int64_t iterations) {
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  body(iterations / 10 + 1);  // warm caches and the allocator
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    QueryPerformanceCounter(&t0);
    body(iterations);
    QueryPerformanceCounter(&t1);
    double s = double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart);
    if (s < best) best = s;
  }
  return best;
}

// The best of five alternating trials of each side after a warm-up trial of each; a side whose
// trial failed answers a negative number.
void BestTrials(const Case& c, double* project, double* reference) {
  *project = c.projectTrial();
  *reference = c.referenceTrial();
  if (*project < 0 || *reference < 0) return;
  for (int round = 0; round < 5; ++round) {
    double p = c.projectTrial(), r = c.referenceTrial();
    if (p < 0 || r < 0) {
      *project = p;
      *reference = r;
      return;
    }
    if (round == 0 || p < *project) *project = p;
    if (round == 0 || r < *reference) *reference = r;
  }
}
}  // namespace

int Register(const Case& c) {
  Cases().push_back(c);
  return int(Cases().size());
}

// A store the optimiser must keep (the pointer escapes to the caller's view of memory), so the
// measured work that leads to it is kept too.
void Sink(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

}  // namespace bench

// Arguments: a text runs only the cases whose names hold it; --case=NAME runs the one case of that
// name; --list prints the names, one a line; --no-header leaves the column titles out. Each case's
// lines are flushed as it ends; the run ends with the count of goals missed.
int main(int argc, char** argv) {
  const char* only = nullptr;
  const char* exact = nullptr;
  bool list = false, header = true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--list") == 0) list = true;
    else if (strcmp(argv[i], "--no-header") == 0) header = false;
    else if (strncmp(argv[i], "--case=", 7) == 0) exact = argv[i] + 7;
    else only = argv[i];
  }
  auto chosen = [&](const bench::Case& c) {
    return exact ? strcmp(c.name, exact) == 0 : !only || strstr(c.name, only) != nullptr;
  };
  if (list) {
    for (const bench::Case& c : bench::Cases())
      if (chosen(c)) printf("%s\n", c.name);
    return 0;
  }
  if (header) printf("%-40s %14s %14s %8s %8s\n", "case", "project ns/op", "reference", "ratio", "goal");
  fflush(stdout);
  int missed = 0;
  for (const bench::Case& c : bench::Cases()) {
    if (!chosen(c)) continue;
    if (c.projectTrial) {
      double p, r;
      bench::BestTrials(c, &p, &r);
      if (p < 0 || r < 0) {
        ++missed;
        printf("%-40s %s\n", c.name,
               p < 0 ? "FAILED (the project's trial failed)" : "FAILED (the reference's trial failed)");
        fflush(stdout);
        continue;
      }
      double ratio = p / r;
      bool ok = c.goal <= 0 || ratio <= c.goal;
      if (!ok) ++missed;
      printf("%-40s %14.2f %14.2f %8.2f %8.2f%s\n", c.name, p * 1e9, r * 1e9, ratio, c.goal, ok ? "" : "  MISSED");
      fflush(stdout);
      continue;
    }
    double p = bench::Seconds(c.project, c.iterations) * 1e9 / double(c.iterations);
    double r = bench::Seconds(c.reference, c.iterations) * 1e9 / double(c.iterations);
    double ratio = r > 0 ? p / r : 0;
    bool ok = c.goal <= 0 || ratio <= c.goal;
    if (!ok) ++missed;
    printf("%-40s %14.2f %14.2f %8.2f %8.2f%s\n", c.name, p, r, ratio, c.goal, ok ? "" : "  MISSED");
    if (c.reference2) {
      double r2 = bench::Seconds(c.reference2, c.iterations) * 1e9 / double(c.iterations);
      double ratio2 = r2 > 0 ? p / r2 : 0;
      bool ok2 = c.goal2 <= 0 || ratio2 <= c.goal2;
      if (!ok2) ++missed;
      printf("  %-38s %14s %14.2f %8.2f %8.2f%s\n", c.name2, "", r2, ratio2, c.goal2, ok2 ? "" : "  MISSED");
    }
    fflush(stdout);
  }
  printf("goals missed: %d\n", missed);
  fflush(stdout);
  return 0;
}
