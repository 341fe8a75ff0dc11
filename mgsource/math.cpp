// Random numbers, Log1p and the stored form of extended values.
#include "math.h"

#include <cmath>
#include <cstring>

#include "bigend.h"
#include "support.h"

extern "C" {
thread_local FlattenOptions gFlattenOptions = {0, 0};
}

namespace {
// The program's own generator; belongs to the user-interface thread.
RandomState gRandomState = {0, 0, 0};
}  // namespace

extern "C" {

void WichmannHillNext(float64* dst, RandomState* state, int32 seed) {
  if (state->s1 == 0) {
    state->s1 = seed & 16383;
    state->s2 = (state->s1 * 8191) & 16383;
    state->s3 = (state->s2 * 8191) & 16383;
  }
  // 64-bit products: a caller's state may hold any words, and must not overflow.
  state->s1 = int32(171 * int64(state->s1) % 30269);
  state->s2 = int32(172 * int64(state->s2) % 30307);
  state->s3 = int32(170 * int64(state->s3) % 30323);
  volatile float64 x = float64(state->s2) / 30307.0;
  x = x + float64(state->s3) / 30323.0;
  x = x + float64(state->s1) / 30269.0;
  volatile float64 r = x - std::floor(x);
  if (r < 0) r = r + 1.0;
  *dst = r;
}

void RandomUniform(float64* dst) {
  int32 seed = int32(MilliTicks());
  if (seed == 0) seed = 1234;
  WichmannHillNext(dst, &gRandomState, seed);
}

float64 Log1p(float64 x) {
  volatile float64 u = 1.0 + x;  // rounded to a double, not kept in an x87 register
  if (u == 1.0) return x;
  if (std::fabs(x) > 0.75) return std::log(u);
  volatile float64 um1 = u - 1.0;
  return std::log(u) * x / um1;
}

void ExtToFlat(const void* ext, uInt8* dst) {
  const uInt8* e = static_cast<const uInt8*>(ext);
  uInt64 mant;
  uInt16 word;
  std::memcpy(&mant, e, 8);
  std::memcpy(&word, e + 8, 2);
  if (word != 0) mant <<= 1;  // the explicit integer bit is dropped
  BEPut16(dst, word);
  BEPut64(dst + 2, mant);
  std::memset(dst + 10, 0, 6);
}

void FlatToExt(const uInt8* src, void* ext) {
  uInt16 word = BEGet16(src);
  uInt64 mant;
  if (gFlattenOptions.oldExtForm) {
    mant = BEGet64(src + 4);
  } else {
    mant = BEGet64(src + 2);
    if (word != 0) mant = mant >> 1 | uInt64(1) << 63;
  }
  uInt8* e = static_cast<uInt8*>(ext);
  std::memcpy(e, &mant, 8);
  std::memcpy(e + 8, &word, 2);
}

int32 FlatExtStoredSize() { return gFlattenOptions.oldExtForm ? kOldFlatExtSize : kFlatExtSize; }

}  // extern "C"
