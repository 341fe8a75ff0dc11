// Helpers of the numeric primitive suites: values of the three widths to and from long double,
// and a result check that knows NaNs, signed zeros and the tolerance of each width.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "datasup2.h"
#include "numkernel.h"
#include "support2.h"

namespace numcheck {

using L = long double;
constexpr L kInf = std::numeric_limits<L>::infinity();
constexpr L kNaN = std::numeric_limits<L>::quiet_NaN();
constexpr L kPi = 3.14159265358979323846264338327950288L;
constexpr L kE = 2.71828182845904523536028747135266250L;
constexpr L kLn2 = 0.693147180559945309417232121458176568L;
constexpr L kLn10 = 2.30258509299404568401799145468436421L;

// Widths a case runs in.
enum : int { kS = 1, kD = 2, kE10 = 4, kAll = 7, kSD = 3, kDE = 6 };

// How a result is matched: kExact by value (zeros by their sign, NaN by NaN); kNear within a few
// units of the width's last place; kTrig the same, but 1e-15 for extended (the emulated unit's
// sine and cosine carry double precision only).
enum class Match { kExact, kNear, kTrig };

template <class S> inline S FromL(L x) { return S(x); }
template <> inline ExtValue FromL<ExtValue>(L x) {
  ExtValue v;
  std::memcpy(v.bytes, &x, sizeof v.bytes);
  return v;
}
inline L ToL(float32 x) { return x; }
inline L ToL(float64 x) { return x; }
inline L ToL(const ExtValue& x) {
  L v = 0;
  std::memcpy(&v, x.bytes, sizeof x.bytes);
  return v;
}
// x rounded to the width of S.
template <class S> inline L Round(L x) { return ToL(FromL<S>(x)); }

template <class S> constexpr L Epsilon() {
  if constexpr (std::is_same_v<S, float32>) return 0x1p-23L;
  else if constexpr (std::is_same_v<S, float64>) return 0x1p-52L;
  else return 0x1p-63L;
}
template <class S> constexpr const char* WidthName() {
  if constexpr (std::is_same_v<S, float32>) return "single";
  else if constexpr (std::is_same_v<S, float64>) return "double";
  else return "extended";
}
template <class S> constexpr int WidthBit() {
  if constexpr (std::is_same_v<S, float32>) return kS;
  else if constexpr (std::is_same_v<S, float64>) return kD;
  else return kE10;
}

inline std::string Show(L x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.21Lg%s", x, (x == 0 && std::signbit(x)) ? " (-0)" : "");
  return b;
}

// The allowed error of a result whose size is scale.
template <class S> L Allowed(Match m, L scale, L ulps) {
  if (m == Match::kTrig && std::is_same_v<S, ExtValue>) return 1e-15L * scale;
  return ulps * Epsilon<S>() * scale;
}

// got against want (want is rounded to the width first). scale: the size the error is measured
// against (the magnitude of a complex result; |want| for a real one when 0 is given).
template <class S> testing::AssertionResult Matches(L got, L want, Match m, L scale = 0, L ulps = 16) {
  want = Round<S>(want);
  bool ok;
  if (std::isnan(want)) ok = std::isnan(got);
  else if (m == Match::kExact || std::isinf(want) || (want == 0 && scale == 0))
    ok = got == want && std::signbit(got) == std::signbit(want);
  else ok = std::fabs(got - want) <= Allowed<S>(m, scale != 0 ? scale : std::fabs(want), ulps);
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << WidthName<S>() << ": got " << Show(got) << ", want " << Show(want);
}

// The bytes of a stored value, for the checks that every bit of it is kept.
template <class S> inline std::string Bytes(const S& v) {
  std::string s;
  const uInt8* p = reinterpret_cast<const uInt8*>(&v);
  char b[4];
  for (size_t i = 0; i < sizeof v; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// Brings the x87 unit to the run-time's control word and sets the support manager's values.
class NumPrimTest : public testing::Test {
 protected:
  void SetUp() override {
    FPUInit();
    ASSERT_EQ(SupportInit(), 0);
  }
};

}  // namespace numcheck
