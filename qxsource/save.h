// Helpers the VI file format needs on the loading side too: the recursion test over a VI's
// callers.
#pragma once

#include "instr.h"

extern "C" {
// 1 when the name is the VI's (case ignored) or, searched through the caller lists from the
// last entry to the first and recursively, one of its callers' names; else 0.
int32 SearchVIHierarchy(VIRecordHandle vi, ConstPStr name);
}

// Kinds of a template's picture pair (the mode of MapPictId).
constexpr int32 kPictBuiltin = 0;      // a built-in artwork code
constexpr int32 kPictFromCurrent = 1;  // the run-time's current picture (all zero)
constexpr int32 kPictResource = 2;     // a picture of the run-time resource file

extern "C" {
// The picture reference of a default picture: mode 0 built-in code value (high half minus the
// code, low half its image); mode 1 the current-picture record (a reference and 8 bytes, all
// zero here) into *ref and out; mode 2 picture number value of the run-time resource file. Other
// modes are an internal failure (result 0, *ref 0).
MgErr MapPictId(int32 mode, uInt32 value, uInt32* ref, uInt8* out8);
}
