// Error clusters filled when a diagram primitive fails (code, status and a source text naming the
// primitive and the chain of calling VIs), and the two profiling entries of the routine table.
#pragma once

#include "mgdefs.h"

struct DataSpace;

// The error cluster as compiled code lays it out (packed).
struct MG_PACKED ErrorCluster {
  uInt16 status;  // 0x8000 an error, 0 none
  int32 code;
  Handle source;  // data-zone string handle {i32 length, bytes}
};
static_assert(sizeof(ErrorCluster) == 10);

extern "C" {
// The names of ds's VI and its callers up to the top level into *array (a data-zone array of
// string handles, made when null). 1 when ds or array is missing (count 0).
[[nodiscard]] MgErr GetCallChain(DataSpace* ds, Handle* array, int32* count, int32* total);
// The chain of the current queue element's data space.
[[nodiscard]] MgErr CurrentCallChain(Handle* array);
// The chain's names joined by "->" into *out (made or resized); 0 and *out unchanged when the
// chain cannot be built.
[[nodiscard]] MgErr JoinCallChain(DataSpace* ds, Handle* out);
[[nodiscard]] MgErr GetErrorChainText(ErrorCluster* cluster, int32 status, int32 code, ConstPStr text, DataSpace* ds);
[[nodiscard]] MgErr GetPrimErrorText(ErrorCluster* cluster, int32 status, int32 code, int32 listID, DataSpace* ds);
[[nodiscard]] MgErr GetPrimArgErrorText(ErrorCluster* cluster, int32 status, int32 code, int32 listID, int32 arg,
                                        DataSpace* ds);
uInt32 SwapProfileFlag(uInt32 value);
void ProfileNoOp();
}
