// Support manager's numeric helpers: the Wichmann-Hill random numbers, Log1p, and the stored
// (flattened) form of extended values with the process-wide flags of flattened-data reading.
#pragma once

#include "mgdefs.h"

// The state of a Wichmann-Hill generator; all zero means not yet seeded.
struct MG_PACKED RandomState {
  int32 s1, s2, s3;
};
static_assert(sizeof(RandomState) == 12);

// The two flags of flattened-data reading (one pair per thread), set for one call from an option word
// and cleared after it. oldExtForm: extended values are read in the 12-byte form; evenPadding:
// readers skip a pad byte at odd positions before members and elements.
struct FlattenOptions {
  Bool32 oldExtForm;
  Bool32 evenPadding;
};

// Sizes of the two stored forms of an extended value and of the extended value itself.
constexpr int32 kFlatExtSize = 16;
constexpr int32 kOldFlatExtSize = 12;
constexpr int32 kExtSize = 10;

extern "C" {
// Per thread: both threads flatten, each under its own options.
extern thread_local FlattenOptions gFlattenOptions;

// The next number of the program's own generator, 0 <= x < 1; seeded from MilliTicks.
void RandomUniform(float64* dst);
// The next number of the given state, seeded from seed while its first word is 0.
void WichmannHillNext(float64* dst, RandomState* state, int32 seed);
// ln(1 + x), accurate for small x.
float64 Log1p(float64 x);

// Writes the 16-byte big-endian stored form of the 10-byte extended value at ext.
void ExtToFlat(const void* ext, uInt8* dst);
// Reads the stored form (the 12-byte one while gFlattenOptions.oldExtForm is set) and writes
// the 10-byte extended value at ext.
void FlatToExt(const uInt8* src, void* ext);
// Bytes that FlatToExt reads under the current flags: 16, or 12 in the old form.
int32 FlatExtStoredSize();
}
