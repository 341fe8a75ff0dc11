// Helpers the VI file format needs on the loading side too: the recursion test over a VI's
// callers.
#pragma once

#include "instr.h"

extern "C" {
// 1 when the name is the VI's (case ignored) or, searched through the caller lists from the
// last entry to the first and recursively, one of its callers' names; else 0.
int32 SearchVIHierarchy(VIRecordHandle vi, ConstPStr name);
}
