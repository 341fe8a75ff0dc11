// Benchmark harness: each case times the project's code and a reference in the same run and
// prints both figures and their ratio. Run by hand, never by CI.
#pragma once

#include <cstdint>

namespace bench {

using Body = void (*)(int64_t iterations);
// One trial of a case that times itself: answers its seconds, or a negative number when it failed.
using Trial = double (*)();

struct Case {
  const char* name;
  Body project;
  Body reference;
  int64_t iterations;
  double goal;  // the ratio the project must stay within, 0 when none is set
  // An optional second reference, timed in the same run and shown on a line of its own.
  const char* name2 = nullptr;
  Body reference2 = nullptr;
  double goal2 = 0;
  // A case that times itself (whole processes, say) sets these instead of project and reference:
  // after one trial of each to warm up, five of each alternate and the best of each is taken.
  Trial projectTrial = nullptr;
  Trial referenceTrial = nullptr;
};

// Registers a case at static initialisation; the harness runs them in registration order.
int Register(const Case& c);

// Keeps a value alive so the optimiser cannot drop the work that made it.
void Sink(const void* p);

}  // namespace bench

#define QX_BENCH_CASE(ident, ...) static const int ident##_registered = bench::Register(bench::Case{__VA_ARGS__})
